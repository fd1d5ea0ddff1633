// The stylesheets of the sections that one viewer page uses: each section's
// own, loaded once for the page. The process keeps them with every file that
// they read (xsl:import and xsl:include, at any depth): a page renders what a
// process of its own renders from the files as they are, and one whose files
// are all as they were compiles nothing.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DesktopFixture.h"
#include "NarrowText.h"
#include "OwnStylesheetDirectory.h"
#include "desktop/PageStylesheets.h"
#include "win/kernel.h"
#include "win/paths.h"

namespace {

// How many stylesheets this process has compiled.
std::atomic<long> g_compilations{0};

// What a test does at each compilation just before the processor reads the
// files that the stylesheet imports or includes, and just after; set only
// while no other thread compiles.
std::function<void()> g_beforeCompiling;
std::function<void()> g_afterCompiling;

// The files that the process opens for reading through the Windows calls (which the DOM does not use: what
// opens and reads them is the watch of the kept stylesheets), each by the file system path that its name led to.
struct FileReads {
    std::mutex mutex;
    std::map<std::string, int> opened;  // how many times each was opened for reading
    std::map<std::string, int> read;    // how many times each was read from
    int openedNoFile = 0;                // pipes and devices opened for reading
    // Called with the name of each file before it is opened for reading; set only while no other thread opens.
    std::function<void(const std::u16string&)> beforeOpening;
};
FileReads g_fileReads;

// The file system path of an open handle's file; its name as given when it has none.
std::string NativePathOf(HANDLE handle, LPCWSTR name)
{
    WCHAR path[4096];
    const DWORD length = GetFinalPathNameByHandleW(handle, path, 4096, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    std::u16string windows = length > 4 && length < 4096 ? std::u16string(path + 4, length - 4) : std::u16string();
    if (windows.empty() && name) windows = name;
    return win::paths::ToNative(windows).value_or(std::string());
}

std::mutex g_handlesMutex;
std::map<HANDLE, std::string> g_handles;  // the handles open for reading, and their files

}  // namespace

extern "C" HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE model)
{
    using Create = HANDLE (*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "CreateFileW"));
    const bool reading = (access & GENERIC_READ) != 0;
    if (reading && name && g_fileReads.beforeOpening) g_fileReads.beforeOpening(name);
    const HANDLE handle = next(name, access, share, security, disposition, flags, model);
    if (reading && handle != INVALID_HANDLE_VALUE) {
        const std::string file = NativePathOf(handle, name);
        const bool noFile = GetFileType(handle) != FILE_TYPE_DISK;
        {
            std::lock_guard<std::mutex> guard(g_fileReads.mutex);
            ++g_fileReads.opened[file];
            g_fileReads.openedNoFile += noFile ? 1 : 0;
        }
        std::lock_guard<std::mutex> guard(g_handlesMutex);
        g_handles[handle] = file;
    }
    return handle;
}

extern "C" BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped)
{
    using Read = BOOL (*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    static const Read next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "ReadFile"));
    std::string name;
    {
        std::lock_guard<std::mutex> guard(g_handlesMutex);
        const auto found = g_handles.find(file);
        if (found != g_handles.end()) name = found->second;
    }
    if (!name.empty()) {
        std::lock_guard<std::mutex> guard(g_fileReads.mutex);
        ++g_fileReads.read[name];
    }
    return next(file, buffer, size, read, overlapped);
}

extern "C" BOOL CloseHandle(HANDLE handle)
{
    using Close = BOOL (*)(HANDLE);
    static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "CloseHandle"));
    {
        std::lock_guard<std::mutex> guard(g_handlesMutex);
        g_handles.erase(handle);
    }
    return next(handle);
}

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
        // It names a file of this directory by an absolute URL (which a process of its own in another directory
        // does not read).
        bool absoluteUrl = false;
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
        EXPECT_EQ(compiled, 0);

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
        if (!c.absoluteUrl) {
            EXPECT_EQ(second, Fresh(files, id));
        }
        reportserver::WebSession other;
        EXPECT_EQ(View(NewPlugin(id), other, id, &compiled), second);
        EXPECT_EQ(compiled, 0);
        EXPECT_EQ(View(plugin, web, id, &compiled), second);
        EXPECT_EQ(compiled, 0);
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

// ---------------------------------------------------------------------------
// What the watch reads

// What the files that the process opened and read through the Windows calls while a call ran, by the file system
// path that each one's name led to.
struct Reads {
    std::map<std::string, int> opened;  // opened for reading, so many times
    std::map<std::string, int> read;    // read from, in so many calls
    int openedNoFile = 0;               // pipes and devices opened for reading
};

template <class Call>
auto Recording(Reads& reads, Call&& call)
{
    {
        std::lock_guard<std::mutex> guard(g_fileReads.mutex);
        g_fileReads.opened.clear();
        g_fileReads.read.clear();
        g_fileReads.openedNoFile = 0;
    }
    auto result = call();
    std::lock_guard<std::mutex> guard(g_fileReads.mutex);
    reads.opened = g_fileReads.opened;
    reads.read = g_fileReads.read;
    reads.openedNoFile = g_fileReads.openedNoFile;
    return result;
}

// The files that lie outside the folder (as the file system resolves its path).
std::vector<std::string> Outside(const std::map<std::string, int>& files, const std::filesystem::path& folder)
{
    const std::string inside = std::filesystem::canonical(folder).string() + "/";
    std::vector<std::string> outside;
    for (const auto& [file, times] : files)
        if (file.rfind(inside, 0) != 0) outside.push_back(file);
    return outside;
}

class WatchedFilesTest : public StylesheetReadsTest {
protected:
    // What the call gives, within a deadline: a call that does not end in time fails the test (and the pipes then
    // get a writer, which lets a read that waits for one go on).
    static Rendered Within(const std::function<Rendered()>& call, const std::vector<std::filesystem::path>& pipes)
    {
        std::future<Rendered> rendered = std::async(std::launch::async, call);
        if (rendered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the page does not end";
            for (const std::filesystem::path& pipe : pipes) {
                const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) ::close(writer);
            }
        }
        return rendered.get();
    }

    // Page 1 as a process of its own renders it from a stylesheet directory that `make` fills.
    Rendered FreshOf(const std::function<void(const OwnStylesheetDirectory&)>& make,
                     const OwnStylesheetDirectory& files, LONG id)
    {
        Rendered rendered;
        {
            const OwnStylesheetDirectory fresh;
            make(fresh);
            fresh.Use();
            reportserver::WebSession alone;
            rendered = View(NewPlugin(id), alone, id);
        }
        files.Use();
        return rendered;
    }
};

// What stands at a path of the stylesheet directory's Application folder (the folder of the stylesheets, from
// which the processor reads what they import or include).
enum class Standing { LinkInside, LinkOutside, LinkToDevice, Pipe, LinkToPipeOutside, DanglingLink, Folder };

// Puts what stands at the path, a file that holds the text when it leads to one; the pipes it made in `pipes`.
void Put(const OwnStylesheetDirectory& files, Standing standing, const std::string& at, const std::string& text,
         std::vector<std::filesystem::path>& pipes)
{
    const std::filesystem::path path = files.Application() / at;
    const std::filesystem::path outside = files.Application().parent_path() / ("outside-" + at);
    files.Remove(at);
    switch (standing) {
    case Standing::LinkInside:
        files.Write("targets/" + at, text);
        std::filesystem::create_symlink("targets/" + at, path);
        break;
    case Standing::LinkOutside: {
        std::ofstream(outside, std::ios::binary) << text;
        std::filesystem::create_symlink(outside, path);
        break;
    }
    case Standing::LinkToDevice: std::filesystem::create_symlink("/dev/zero", path); break;
    case Standing::Pipe:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        pipes.push_back(path);
        break;
    case Standing::LinkToPipeOutside:
        std::filesystem::remove(outside);
        ASSERT_EQ(::mkfifo(outside.c_str(), 0600), 0);
        pipes.push_back(outside);
        std::filesystem::create_symlink(outside, path);
        break;
    case Standing::DanglingLink: std::filesystem::create_symlink("nowhere", path); break;
    case Standing::Folder: std::filesystem::create_directories(path); break;
    }
}

// The transition stylesheet, or a file that it imports, is a link (into the folder or out of it, to a device, a
// pipe or nothing), a pipe or a folder. The watch of the kept stylesheets reads what the processor's loader reads
// (a file, at the path that its name leads to, inside the stylesheet's folder) and nothing else: no page waits,
// none reads a file outside the folder (the loader refuses it), opens a pipe or a device for reading or reads a
// file more than twice; each page is what a process of its own renders, and a change of a file that a link leads
// to shows in the next page.
TEST_F(WatchedFilesTest, APageReadsOnlyWhatTheProcessorReadsAndNeverWaits)
{
    struct Shape {
        const char* name;
        Standing standing;
        bool asItself;  // a page renders with it as the transition stylesheet
        bool imported;  // a page renders with it as an imported file
    };
    const Shape shapes[] = {
        {"a link to a file inside the folder", Standing::LinkInside, true, true},
        {"a link to a file outside the folder", Standing::LinkOutside, true, false},
        {"a link to a device", Standing::LinkToDevice, false, false},
        {"a pipe", Standing::Pipe, false, false},
        {"a link to a pipe outside the folder", Standing::LinkToPipeOutside, false, false},
        {"a dangling link", Standing::DanglingLink, false, false},
        {"a folder", Standing::Folder, false, false},
    };
    for (const Shape& shape : shapes)
        for (const bool itself : {true, false}) {
            SCOPED_TRACE(std::string(shape.name) + (itself ? ", the stylesheet itself" : ", an imported file"));
            const std::string at = itself ? "Transition.xslt" : "caption.xslt";
            const auto text = [&](const std::string& caption) {
                return itself ? Transition("", caption) : Part(caption);
            };
            std::vector<std::filesystem::path> pipes;
            const auto make = [&](const std::string& caption) {
                return [&, caption](const OwnStylesheetDirectory& files) {
                    if (!itself)
                        files.Write("Transition.xslt", Transition("<xsl:import href=\"caption.xslt\"/>", kCallCaption));
                    Put(files, shape.standing, at, text(caption), pipes);
                };
            };
            OwnStylesheetDirectory files;
            make("first")(files);
            files.Use();
            const LONG id = AddReport(u"Report", kButtonReport);
            auto plugin = NewPlugin(id);
            reportserver::WebSession web;
            const bool renders = itself ? shape.asItself : shape.imported;
            const auto view = [&](Reads& reads) {
                return Within([&] { return Recording(reads, [&] { return View(plugin, web, id); }); }, pipes);
            };
            const auto fresh = [&](const std::string& caption) {
                return Within([&] { return FreshOf(make(caption), files, id); }, pipes);
            };
            // Files just written are read again after the stylesheet is compiled; a page that compiles nothing
            // reads each once.
            const auto readsAsTheProcessor = [&](const Reads& reads, int most) {
                EXPECT_EQ(Outside(reads.read, files.Application()), std::vector<std::string>());
                EXPECT_EQ(Outside(reads.opened, files.Application()), std::vector<std::string>());
                EXPECT_EQ(reads.openedNoFile, 0);
                for (const auto& [file, times] : reads.opened) EXPECT_LE(times, most) << file;
            };

            Reads reads;
            const Rendered first = view(reads);
            readsAsTheProcessor(reads, 2);
            EXPECT_EQ(SUCCEEDED(first.result), renders);
            EXPECT_EQ(first.page.find(u"<B>first</B>") != std::u16string::npos, renders)
                << testsupport::Narrow(first.page);
            EXPECT_EQ(first, fresh("first"));
            EXPECT_EQ(view(reads), first);
            readsAsTheProcessor(reads, 1);
            if (!renders) continue;

            // The file that the link leads to changes.
            const std::filesystem::path outside = files.Application().parent_path() / ("outside-" + at);
            if (shape.standing == Standing::LinkInside)
                files.Write("targets/" + at, text("second"));
            else
                std::ofstream(outside, std::ios::binary) << text("second");
            const Rendered second = view(reads);
            readsAsTheProcessor(reads, 2);
            EXPECT_NE(second.page.find(u"<B>second</B>"), std::u16string::npos) << testsupport::Narrow(second.page);
            EXPECT_EQ(second, fresh("second"));
        }
}

// A file that the watch found inside the folder, which becomes a link out of it before the watch opens it to read
// it: the watch reads nothing of what the link leads to, and the page is what a process of its own renders.
TEST_F(WatchedFilesTest, AFileThatBecomesALinkOutOfTheFolderBeforeItIsReadIsNotRead)
{
    OwnStylesheetDirectory files;
    const auto make = [](const OwnStylesheetDirectory& files) {
        files.Write("Transition.xslt", Transition("<xsl:import href=\"caption.xslt\"/>", kCallCaption));
        files.Write("caption.xslt", Part("inside"));
    };
    make(files);
    const std::filesystem::path outside = files.Application().parent_path() / "outside.xslt";
    std::ofstream(outside, std::ios::binary) << Part("outside");
    const auto linkOut = [&](const OwnStylesheetDirectory& to) {
        to.Remove("caption.xslt");
        std::filesystem::create_symlink(outside, to.Application() / "caption.xslt");
    };
    files.Use();
    const LONG id = AddReport(u"Report", kButtonReport);
    auto plugin = NewPlugin(id);
    reportserver::WebSession web;
    bool swapped = false;
    g_fileReads.beforeOpening = [&](const std::u16string& name) {
        if (!swapped && name.ends_with(u"caption.xslt")) {
            swapped = true;
            linkOut(files);
        }
    };
    Reads reads;
    const Rendered rendered = Recording(reads, [&] { return View(plugin, web, id); });
    g_fileReads.beforeOpening = nullptr;
    EXPECT_TRUE(swapped);
    EXPECT_EQ(Outside(reads.read, files.Application()), std::vector<std::string>());
    EXPECT_EQ(rendered, FreshOf(
                            [&](const OwnStylesheetDirectory& fresh) {
                                make(fresh);
                                linkOut(fresh);
                            },
                            files, id));
    EXPECT_TRUE(FAILED(rendered.result));
}

// A page reads each file that a kept stylesheet reads at most once, and none whose status tells that it is as it
// was: only a file written within the last few seconds (whose status may not show a write within the same tick of
// the file system's clock) is read again once the stylesheet has been compiled.
TEST_F(WatchedFilesTest, APageReadsAFileOnceAndNoneThatIsAsItWas)
{
    OwnStylesheetDirectory files;
    files.Write("Transition.xslt", Transition("<xsl:import href=\"caption.xslt\"/>", kCallCaption));
    files.Write("caption.xslt", Part("first"));
    // Past the time after which a file's status is trusted to show a later write.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    files.Use();
    const LONG id = AddReport(u"Report", kButtonReport);
    auto plugin = NewPlugin(id);
    reportserver::WebSession web;
    const std::string transition = std::filesystem::canonical(files.Application() / "Transition.xslt").string();
    const std::string caption = std::filesystem::canonical(files.Application() / "caption.xslt").string();
    const auto opened = [&] {
        Reads reads;
        EXPECT_EQ(Recording(reads, [&] { return View(plugin, web, id); }).result, S_OK);
        return reads.opened;
    };
    using Opened = std::map<std::string, int>;
    EXPECT_EQ(opened(), (Opened{{caption, 1}, {transition, 1}}));
    EXPECT_EQ(opened(), Opened{});
    files.Write("caption.xslt", Part("second"));
    EXPECT_EQ(opened(), (Opened{{caption, 2}, {transition, 1}}));
    EXPECT_EQ(opened(), (Opened{{caption, 1}}));
}

// An import named with escapes reads the file that the processor reads: the escapes decoded, each a byte (a file
// whose name is no UTF-8 text too, which no wide path names: nothing is kept of a stylesheet that imports one).
// However it is named, a change of the file shows in the next page of the session as in a process of its own, and
// a file named by the reference as it is written is never taken for it.
TEST_F(StylesheetReadsTest, AnImportNamedWithEscapesIsTheFileThatTheProcessorReads)
{
    struct Case {
        const char* name;
        std::string href;
        std::string file;  // the name that the processor reads, as the file system holds it
        bool imports;      // the processor reads it (else the page fails)
        bool kept;         // the stylesheet is kept (else every page compiles it)
    };
    const Case cases[] = {
        {"an escape of a byte that is no UTF-8 text", "%E9.xslt", "\xE9.xslt", true, false},
        {"escapes of UTF-8 text", "%C3%A9t%C3%A9.xslt", "\xC3\xA9t\xC3\xA9.xslt", true, true},
        {"an escaped slash", "parts%2Fcaption.xslt", "parts/caption.xslt", true, true},
        {"an escaped percent sign", "100%25.xslt", "100%.xslt", true, true},
        {"an escaped escape", "%2541.xslt", "%41.xslt", true, true},
        {"an escape that is none", "%2.xslt", "%2.xslt", false, false},
        {"an escaped NUL", "caption.xslt%00.xslt", "caption.xslt", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnStylesheetDirectory files;
        files.Write("Transition.xslt", Transition("<xsl:import href=\"" + c.href + "\"/>", kCallCaption));
        files.Write(c.file, Part("first"));
        if (c.href != c.file) files.Write(c.href, Part("as written"));
        files.Use();
        const LONG id = AddReport(u"Report", kButtonReport);
        auto plugin = NewPlugin(id);
        reportserver::WebSession web;
        const Rendered first = View(plugin, web, id);
        EXPECT_EQ(SUCCEEDED(first.result), c.imports);
        EXPECT_EQ(first.page.find(u"<B>first</B>") != std::u16string::npos, c.imports)
            << testsupport::Narrow(first.page);
        long compiled = 0;
        EXPECT_EQ(View(plugin, web, id, &compiled), first);
        EXPECT_EQ(compiled, c.kept ? 0 : 1);

        files.Write(c.file, Part("second"));
        const Rendered second = View(plugin, web, id);
        EXPECT_EQ(second.page.find(u"<B>second</B>") != std::u16string::npos, c.imports)
            << testsupport::Narrow(second.page);
        EXPECT_EQ(second, Fresh(files, id));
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
        {u"Z:/styles/T.xslt", u"a%2Fb%25c.xslt", u"Z:/styles/a/b%c.xslt"},
        {u"Z:/styles/T.xslt", u"a%2F%2E%2E%2Fc.xslt", u"Z:/styles/c.xslt"},
        // Escapes that are none, or bytes that no wide path names.
        {u"Z:/styles/T.xslt", u"%FF%2.xslt", std::nullopt},
        {u"Z:/styles/T.xslt", u"%G1.xslt", std::nullopt},
        {u"Z:/styles/T.xslt", u"c.xslt%", std::nullopt},
        {u"Z:/styles/T.xslt", u"%E9.xslt", std::nullopt},
        {u"Z:/styles/T.xslt", u"%C3.xslt", std::nullopt},
        {u"Z:/styles/T.xslt", u"c.xslt%00.xslt", std::nullopt},
        {u"Z:/styles/T.xslt", u"file:///srv/%E9.xslt", std::nullopt},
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
