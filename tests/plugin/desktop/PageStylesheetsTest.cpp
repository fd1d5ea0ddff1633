// The stylesheets of the sections that one viewer page uses: each section's
// own, loaded once for the page. The process keeps them with every file that
// they read (xsl:import and xsl:include, at any depth): a page renders what a
// process of its own renders from the files as they are, and one whose files
// are all as they were compiles nothing.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DesktopFixture.h"
#include "NarrowText.h"
#include "OwnStylesheetDirectory.h"
#include "desktop/PageStylesheets.h"
#include "win/paths.h"

namespace {

// How many stylesheets this process has compiled.
std::atomic<long> g_compilations{0};

// What a test does at each compilation just before the processor reads the
// files that the stylesheet imports or includes, and just after; set only
// while no other thread compiles.
std::function<void()> g_beforeCompiling;
std::function<void()> g_afterCompiling;

}  // namespace

// Every stylesheet that the DOM compiles passes here first (the program exports
// its symbols, so the DOM's calls come here too), then goes on to libxslt.
extern "C" void* xsltParseStylesheetDoc(void* doc)
{
    using Parse = void* (*)(void*);
    static const Parse next = reinterpret_cast<Parse>(dlsym(RTLD_NEXT, "xsltParseStylesheetDoc"));
    ++g_compilations;
    if (g_beforeCompiling) g_beforeCompiling();
    void* compiled = next(doc);
    if (g_afterCompiling) g_afterCompiling();
    return compiled;
}

namespace {

using ATL::CComBSTR;
using ATL::CComPtr;

class PageStylesheetsTest : public DesktopFixture {};

std::u16string XmlOf(IXMLDOMDocument* document)
{
    CComBSTR xml;
    EXPECT_EQ(document->get_xml(&xml), S_OK);
    return desktop_fixture::Text(xml);
}

TEST_F(PageStylesheetsTest, EachSectionHasItsOwnStylesheetLoadedOnce)
{
    desktop::PageStylesheets stylesheets;
    // Asked in an order that puts other sections between the same ones.
    for (const int section : {3, 0, 4, 1, 2, 0, 3, 4}) {
        SCOPED_TRACE(section);
        IXMLDOMDocument* stylesheet = stylesheets.Stylesheet(section);
        ASSERT_NE(stylesheet, nullptr);
        CComPtr<IXMLDOMDocument> expected;
        CAnalysisPlugin::LoadApplicationStylesheet(section, &expected);
        EXPECT_EQ(XmlOf(stylesheet), XmlOf(expected));
        EXPECT_EQ(stylesheets.Stylesheet(section), stylesheet);  // kept for the page
    }
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b) EXPECT_NE(XmlOf(stylesheets.Stylesheet(a)), XmlOf(stylesheets.Stylesheet(b)));
}

// Pages on eight threads at once find their sections' stylesheets for the first
// time (a stylesheet directory of which the process keeps nothing yet): each
// page gets each section's stylesheet, and a later page the version that the
// process kept last.
TEST_F(PageStylesheetsTest, PagesOnEightThreadsFindTheStylesheetsOfANewDirectoryAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kSections = 5;
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("page-stylesheets-threads-" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::copy(std::string(ANALYSIS_SOURCE_DIR) + "/platform/reportserver/stylesheets", directory,
                          std::filesystem::copy_options::recursive);
    desktop_fixture::SetStylesheetDirectory(win::paths::FromNative(directory.string()));

    std::vector<std::array<std::u16string, kSections>> texts(kThreads);
    std::vector<std::array<std::uint64_t, kSections>> versions(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            desktop::PageStylesheets page;
            for (int section = 0; section < kSections; ++section) {
                const int asked = (section + t) % kSections;
                texts[t][asked] = XmlOf(page.Stylesheet(asked));
                versions[t][asked] = page.KeepingVersion(asked).value_or(0);
            }
        });
    for (std::thread& thread : threads) thread.join();

    desktop::PageStylesheets later;
    for (int section = 0; section < kSections; ++section) {
        SCOPED_TRACE(section);
        CComPtr<IXMLDOMDocument> expected;
        CAnalysisPlugin::LoadApplicationStylesheet(section, &expected);
        std::uint64_t newest = 0;
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(texts[t][section], XmlOf(expected)) << "thread " << t;
            newest = std::max(newest, versions[t][section]);
        }
        EXPECT_EQ(later.KeepingVersion(section).value_or(0), newest);
    }
    std::filesystem::remove_all(directory);
}

// ---------------------------------------------------------------------------
// What the stylesheets read

using desktop_fixture::OwnStylesheetDirectory;

// A report whose page 1 places one transition button.
constexpr const char* kButtonReport =
    "<OLAPApplication><Style WebGenerated=\"True\"/><Pages>"
    "<Page Position=\"1\" Title=\"One\"><Component Name=\"Go\" Top=\"0\" Left=\"0\" Width=\"90\" Height=\"20\"/>"
    "</Page><Page Position=\"2\" Title=\"Two\"/></Pages>"
    "<Links><Link SourceName=\"Chart\" DestinationName=\"Go\"/></Links><Components>"
    "<TransitionButtonCtl Name=\"Go\" PageToGoto=\"Two\" Caption=\"Next\"/></Components></OLAPApplication>";

constexpr const char* kXslt = "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"";

// A transition stylesheet: `top` before its output and template, which writes `body` into a B element.
std::string Transition(const std::string& top, const std::string& body)
{
    return std::string("<xsl:stylesheet version=\"1.0\" ") + kXslt + ">" + top +
           "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/><xsl:template match=\"/*\"><B>" + body +
           "</B></xsl:template></xsl:stylesheet>";
}

// A stylesheet to import or include: a template "caption" that writes `caption`.
std::string Part(const std::string& caption)
{
    return std::string("<xsl:stylesheet version=\"1.0\" ") + kXslt + "><xsl:template name=\"caption\">" + caption +
           "</xsl:template></xsl:stylesheet>";
}

const std::string kCallCaption = "<xsl:call-template name=\"caption\"/>";

// What a page request gave.
struct Rendered {
    HRESULT result = S_OK;
    std::u16string page;
    bool operator==(const Rendered&) const = default;
};

class StylesheetReadsTest : public DesktopFixture {
protected:
    // Page 1 of the report in the web session; the compilations it made in `compiled`.
    Rendered View(const desktop_fixture::PluginHold& plugin, const reportserver::WebSession& web, LONG id,
                  long* compiled = nullptr)
    {
        auto request = DesktopServer::NewRequest(web, id);
        request->SetPostValue(u"Page", u"1");
        const long before = g_compilations;
        Rendered rendered;
        rendered.result = plugin->DispatchDesktopPage(request->Object(), 0, 0);
        rendered.page = desktop_fixture::WithoutUndoStackClearing(request->Text());
        if (compiled) *compiled = g_compilations - before;
        return rendered;
    }

    // Page 1 as a process of its own renders it from the files of the directory as they are: the same files in
    // a directory of which the process keeps nothing, in a web session of its own.
    Rendered Fresh(const OwnStylesheetDirectory& files, LONG id)
    {
        Rendered rendered;
        {
            const OwnStylesheetDirectory fresh;
            std::filesystem::remove_all(fresh.Application());
            std::filesystem::copy(files.Application(), fresh.Application(), std::filesystem::copy_options::recursive);
            fresh.Use();
            reportserver::WebSession alone;
            rendered = View(NewPlugin(id), alone, id);
        }
        files.Use();
        return rendered;
    }
};

// Whatever file of a transition stylesheet changes between two requests of one process (the stylesheet's own,
// one that it imports or includes, one that such a file includes, one found through xml:base, a file: URL, a
// name with escapes, a query or a fragment, or under another prefix of the XSLT namespace), the next page of the
// session, and of any other session, shows the change, as a process of its own does; a request whose files are
// all as they were compiles nothing.
TEST_F(StylesheetReadsTest, AChangeOfAnyFileThatAStylesheetReadsShowsInTheNextPage)
{
    struct File {
        std::string path;  // under the stylesheet directory's Application folder
        std::string text;
    };
    struct Case {
        const char* name;
        std::vector<File> files;  // written first; the one named `edited` holds "first"
        std::string edited;
        // It names a file by an absolute URL, which may stand for a file of any folder: what it reads is not
        // known, and every page loads and compiles it.
        bool everyPage = false;
    };
    // Stands for the absolute path of the directory's Application folder.
    const std::string absolute = "@APPLICATION@";
    const Case cases[] = {
        {"the stylesheet itself", {{"Transition.xslt", Transition("", "first")}}, "Transition.xslt"},
        {"an imported file",
         {{"Transition.xslt", Transition("<xsl:import href=\"caption.xslt\"/>", kCallCaption)},
          {"caption.xslt", Part("first")}},
         "caption.xslt"},
        {"an included file",
         {{"Transition.xslt", Transition("<xsl:include href=\"caption.xslt\"/>", kCallCaption)},
          {"caption.xslt", Part("first")}},
         "caption.xslt"},
        {"a file that an imported file includes, in a folder of its own",
         {{"Transition.xslt", Transition("<xsl:import href=\"parts/outer.xslt\"/>", kCallCaption)},
          {"parts/outer.xslt",
           std::string("<xsl:stylesheet version=\"1.0\" ") + kXslt +
               "><xsl:include href=\"inner/caption.xslt\"/></xsl:stylesheet>"},
          {"parts/inner/caption.xslt", Part("first")}},
         "parts/inner/caption.xslt"},
        {"an imported file in a folder that xml:base names",
         {{"Transition.xslt", Transition("<xsl:import xml:base=\"parts/\" href=\"caption.xslt\"/>", kCallCaption)},
          {"caption.xslt", Part("not read")},
          {"parts/caption.xslt", Part("first")}},
         "parts/caption.xslt"},
        {"an imported file named with dot segments and an escape",
         {{"Transition.xslt", Transition("<xsl:import href=\"parts/../my%2Dcaption.xslt\"/>", kCallCaption)},
          {"my-caption.xslt", Part("first")}},
         "my-caption.xslt"},
        {"an imported file named with an escaped space, beside a file named by the text as written",
         {{"Transition.xslt", Transition("<xsl:import href=\"my%20caption.xslt\"/>", kCallCaption)},
          {"my%20caption.xslt", Part("not read")},
          {"my caption.xslt", Part("first")}},
         "my caption.xslt"},
        {"an imported file named with a query and a fragment, beside a file named by the text as written",
         {{"Transition.xslt", Transition("<xsl:import href=\"caption.xslt?v=2#top\"/>", kCallCaption)},
          {"caption.xslt?v=2#top", Part("not read")},
          {"caption.xslt", Part("first")}},
         "caption.xslt"},
        {"an imported file named by a file: URL",
         {{"Transition.xslt", Transition("<xsl:import href=\"file://" + absolute + "/caption.xslt\"/>", kCallCaption)},
          {"caption.xslt", Part("first")}},
         "caption.xslt", true},
        {"a file that an imported file names by a file: URL",
         {{"Transition.xslt", Transition("<xsl:import href=\"outer.xslt\"/>", kCallCaption)},
          {"outer.xslt", std::string("<xsl:stylesheet version=\"1.0\" ") + kXslt + "><xsl:include href=\"file://" +
                             absolute + "/caption.xslt\"/></xsl:stylesheet>"},
          {"caption.xslt", Part("first")}},
         "caption.xslt", true},
        {"an imported file of a stylesheet that writes the XSLT namespace with another prefix",
         {{"Transition.xslt",
           "<t:stylesheet version=\"1.0\" xmlns:t=\"http://www.w3.org/1999/XSL/Transform\">"
           "<t:import href=\"caption.xslt\"/><t:output method=\"xml\" omit-xml-declaration=\"yes\"/>"
           "<t:template match=\"/*\"><B><t:call-template name=\"caption\"/></B></t:template></t:stylesheet>"},
          {"caption.xslt", Part("first")}},
         "caption.xslt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnStylesheetDirectory files;
        const auto written = [&](std::string text) {
            for (std::size_t at = text.find(absolute); at != std::string::npos; at = text.find(absolute, at + 1))
                text.replace(at, absolute.size(), files.Application().string());
            return text;
        };
        for (const File& file : c.files) files.Write(file.path, written(file.text));
        files.Use();
        const LONG id = AddReport(u"Report", kButtonReport);
        auto plugin = NewPlugin(id);
        reportserver::WebSession web;
        long compiled = 0;
        const Rendered first = View(plugin, web, id);
        ASSERT_EQ(first.result, S_OK);
        EXPECT_NE(first.page.find(u"<B>first</B>"), std::u16string::npos) << testsupport::Narrow(first.page);
        EXPECT_EQ(View(plugin, web, id, &compiled), first);
        const long warm = c.everyPage ? 1 : 0;
        EXPECT_EQ(compiled, warm);

        const auto edited = std::find_if(c.files.begin(), c.files.end(),
                                         [&](const File& file) { return file.path == c.edited; });
        ASSERT_NE(edited, c.files.end());
        std::string text = written(edited->text);
        text.replace(text.find("first"), 5, "second");
        files.Write(c.edited, text);
        const Rendered second = View(plugin, web, id, &compiled);
        EXPECT_NE(second.page.find(u"<B>second</B>"), std::u16string::npos) << testsupport::Narrow(second.page);
        EXPECT_EQ(compiled, 1);
        // A file: URL names this directory's file, which a stylesheet of another directory may not read.
        if (!c.everyPage) {
            EXPECT_EQ(second, Fresh(files, id));
        }
        reportserver::WebSession other;
        EXPECT_EQ(View(NewPlugin(id), other, id, &compiled), second);
        EXPECT_EQ(compiled, warm);
        EXPECT_EQ(View(plugin, web, id, &compiled), second);
        EXPECT_EQ(compiled, warm);
    }
}

// A file that a stylesheet reads that disappears, becomes unreadable or comes back gives the next page what a
// process of its own gives from the files as they are then: the page fails while a file is missing, and shows
// what the file holds once it is there again.
TEST_F(StylesheetReadsTest, AFileThatDisappearsOrBecomesUnreadableGivesWhatAProcessOfItsOwnGives)
{
    const std::string outer = std::string("<xsl:stylesheet version=\"1.0\" ") + kXslt +
                              "><xsl:include href=\"caption.xslt\"/></xsl:stylesheet>";
    // The file that goes, and what it holds when it comes back.
    const std::pair<const char*, std::string> goes[] = {
        {"Transition.xslt", Transition("", "back")},
        {"parts/outer.xslt", Part("back")},
        {"parts/caption.xslt", Part("back")},
    };
    for (const auto& [gone, back] : goes) {
        SCOPED_TRACE(gone);
        OwnStylesheetDirectory files;
        files.Write("Transition.xslt", Transition("<xsl:import href=\"parts/outer.xslt\"/>", kCallCaption));
        files.Write("parts/outer.xslt", outer);
        files.Write("parts/caption.xslt", Part("first"));
        files.Use();
        const LONG id = AddReport(u"Report", kButtonReport);
        auto plugin = NewPlugin(id);
        reportserver::WebSession web;
        const Rendered first = View(plugin, web, id);
        ASSERT_EQ(first.result, S_OK);
        EXPECT_NE(first.page.find(u"<B>first</B>"), std::u16string::npos);

        const std::pair<const char*, std::function<void()>> changes[] = {
            {"removed", [&] { files.Remove(gone); }},
            {"back", [&] { files.Write(gone, back); }},
            {"unreadable", [&] { files.MakeUnreadable(gone); }},
            {"back again", [&] { files.Write(gone, back); }},
        };
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(name);
            change();
            const Rendered expected = Fresh(files, id);
            EXPECT_EQ(View(plugin, web, id), expected);
            EXPECT_EQ(View(plugin, web, id), expected);
            const bool there = std::string(name).rfind("back", 0) == 0;
            EXPECT_EQ(SUCCEEDED(expected.result), there);
            EXPECT_EQ(expected.page.find(u"<B>back</B>") != std::u16string::npos, there);
        }
    }
}

// What happens at each compilation while it lives.
class WhileCompiling {
public:
    WhileCompiling(std::function<void()> before, std::function<void()> after)
    {
        g_beforeCompiling = std::move(before);
        g_afterCompiling = std::move(after);
    }
    WhileCompiling(const WhileCompiling&) = delete;
    WhileCompiling& operator=(const WhileCompiling&) = delete;
    ~WhileCompiling()
    {
        g_beforeCompiling = nullptr;
        g_afterCompiling = nullptr;
    }
};

// A file that a stylesheet reads, written while the processor compiles the stylesheet (after the process looked
// at the file for the stylesheet it keeps), then written back as it was: each page, the one that compiled and
// every later one, gives what a process of its own gives from the files as they are then.
TEST_F(StylesheetReadsTest, AFileWrittenWhileTheStylesheetCompilesGivesWhatAProcessOfItsOwnGives)
{
    enum class Compiling {
        Written,          // the file holds "second" from the first compilation on
        WrittenAndBack,   // the first compilation reads "second"; the file holds "first" again, of another time, after it
        WrittenEachTime,  // every compilation reads the other text than the last one
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // path, text; `edited` holds a Part
        std::string edited;
        Compiling compiling;
    };
    const std::vector<std::pair<std::string, std::string>> imported = {
        {"Transition.xslt", Transition("<xsl:import href=\"caption.xslt\"/>", kCallCaption)},
        {"caption.xslt", Part("zero")}};
    const std::vector<std::pair<std::string, std::string>> deeper = {
        {"Transition.xslt", Transition("<xsl:import href=\"parts/outer.xslt\"/>", kCallCaption)},
        {"parts/outer.xslt", std::string("<xsl:stylesheet version=\"1.0\" ") + kXslt +
                                 "><xsl:include href=\"inner/caption.xslt\"/></xsl:stylesheet>"},
        {"parts/inner/caption.xslt", Part("zero")}};
    const Case cases[] = {
        {"an imported file, written", imported, "caption.xslt", Compiling::Written},
        {"a file that an imported file includes, written", deeper, "parts/inner/caption.xslt", Compiling::Written},
        {"an imported file, written and written back", imported, "caption.xslt", Compiling::WrittenAndBack},
        {"an imported file, written at every compilation", imported, "caption.xslt", Compiling::WrittenEachTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnStylesheetDirectory files;
        for (const auto& [path, text] : c.files) files.Write(path, text);
        files.Use();
        const LONG id = AddReport(u"Report", kButtonReport);
        auto plugin = NewPlugin(id);
        reportserver::WebSession web;
        // Every other stylesheet of the page compiled and kept first: the page below compiles only this one.
        ASSERT_EQ(View(plugin, web, id).result, S_OK);

        std::string holds;
        const auto write = [&](const std::string& text) {
            files.Write(c.edited, Part(text));
            holds = text;
        };
        write("first");
        int compilations = 0;
        Rendered first;
        {
            const WhileCompiling hooks(
                [&] {
                    if (c.compiling == Compiling::WrittenEachTime)
                        write(holds == "first" ? "second" : "first");
                    else if (compilations == 0)
                        write("second");
                },
                [&] {
                    if (c.compiling == Compiling::WrittenAndBack && compilations == 0) {
                        write("first");
                        const std::filesystem::path file = files.Application() / c.edited;
                        std::filesystem::last_write_time(
                            file, std::filesystem::last_write_time(file) - std::chrono::hours(1));
                    }
                    ++compilations;
                });
            first = View(plugin, web, id);
        }
        ASSERT_EQ(first.result, S_OK);
        EXPECT_GT(compilations, 0);
        EXPECT_EQ(first, Fresh(files, id)) << testsupport::Narrow(first.page);

        // Back to each text in turn, from what the file holds now.
        const std::string other = holds == "first" ? "second" : "first";
        for (const std::string& text : {other, std::string(holds)}) {
            SCOPED_TRACE(text);
            write(text);
            const Rendered expected = Fresh(files, id);
            EXPECT_NE(expected.page.find(u"<B>" + std::u16string(text.begin(), text.end()) + u"</B>"),
                      std::u16string::npos);
            EXPECT_EQ(View(plugin, web, id), expected) << testsupport::Narrow(expected.page);
            reportserver::WebSession another;
            EXPECT_EQ(View(NewPlugin(id), another, id), expected);
        }
    }
}

// References resolve as URI references against the file that holds them.
TEST(StylesheetReferences, ResolveAgainstTheFileThatHoldsThem)
{
    struct Case {
        std::u16string base, reference;
        std::optional<std::u16string> file;
    };
    const Case cases[] = {
        {u"Z:\\styles\\Application/Transition.xslt", u"caption.xslt", u"Z:/styles/Application/caption.xslt"},
        {u"Z:\\styles\\Application/Transition.xslt", u"parts/../../x.xslt", u"Z:/styles/x.xslt"},
        {u"Z:\\styles/T.xslt", u"../../../x.xslt", u"Z:/x.xslt"},
        {u"Z:/styles/T.xslt", u"./a/./b/../c.xslt", u"Z:/styles/a/c.xslt"},
        {u"Z:/styles/T.xslt", u"a\\b.xslt", u"Z:/styles/a/b.xslt"},
        {u"Z:/styles/T.xslt", u"parts/", u"Z:/styles/parts/"},
        {u"Z:/styles/parts/", u"c.xslt", u"Z:/styles/parts/c.xslt"},
        {u"Z:/styles/T.xslt", u"c.xslt?v=2#top", u"Z:/styles/c.xslt"},
        {u"Z:/styles/T.xslt", u"my%20caption%2Exslt", u"Z:/styles/my caption.xslt"},
        {u"Z:/styles/T.xslt", u"%C3%A9t%C3%A9.xslt", u"Z:/styles/\u00E9t\u00E9.xslt"},
        {u"Z:/styles/T.xslt", u"%FF%2.xslt", u"Z:/styles/%FF%2.xslt"},
        {u"Z:/styles/T.xslt", u"/other/c.xslt", u"/other/c.xslt"},
        {u"/styles/T.xslt", u"c.xslt", u"/styles/c.xslt"},
        {u"Z:/styles/T.xslt", u"C:\\other\\c.xslt", u"C:/other/c.xslt"},
        {u"Z:/styles/T.xslt", u"file:///C:/other/c.xslt", u"C:/other/c.xslt"},
        {u"Z:/styles/T.xslt", u"FILE://localhost/srv/c%20d.xslt", u"/srv/c d.xslt"},
        {u"Z:/styles/T.xslt", u"file:/srv/c.xslt", u"/srv/c.xslt"},
        {u"Z:/styles/T.xslt", u"file://server/share/c.xslt", std::nullopt},
        {u"Z:/styles/T.xslt", u"//server/share/c.xslt", std::nullopt},
        {u"Z:/styles/T.xslt", u"http://example.org/c.xslt", std::nullopt},
        {u"Z:/styles/T.xslt", u"", u"Z:/styles/T.xslt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::Narrow(c.base) + " + " + testsupport::Narrow(c.reference));
        EXPECT_EQ(desktop::ResolveStylesheetReference(c.base, c.reference), c.file);
    }
}

}  // namespace
