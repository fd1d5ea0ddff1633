// The fragments that the sections' stylesheets render for transition buttons
// and labels are kept beside the session's cached report: a later page of the
// session transforms only what it has not transformed before (another
// definition, another value of the request or of the placement), the fragments
// go with the cached document, and a stylesheet that may read other files is
// applied anew every time. The request's own logon token and posted id are
// filled into a kept button on each page, never kept under a key of their own,
// and everything kept counts against its bound. The page reads the object's id
// once, however many buttons it places.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DesktopFixture.h"
#include "NarrowText.h"
#include "desktop/CachedReport.h"
#include "../../../bench/support/LargeReport.h"
#include "win/paths.h"

namespace {

// How many XSLT transformations this process has run.
std::atomic<long> g_transformations{0};

}  // namespace

// Every transformation of this program passes here first (the program exports
// its symbols, so the DOM's calls come here too), then goes on to libxslt's own.
extern "C" void* xsltApplyStylesheetUser(void* style, void* doc, const char** params, const char* output,
                                         FILE* profile, void* userCtxt)
{
    using Apply = void* (*)(void*, void*, const char**, const char*, FILE*, void*);
    static const Apply next = reinterpret_cast<Apply>(dlsym(RTLD_NEXT, "xsltApplyStylesheetUser"));
    ++g_transformations;
    return next(style, doc, params, output, profile, userCtxt);
}

namespace {

namespace fs = std::filesystem;

class KeptFragmentsTest : public DesktopFixture {
protected:
    // The transformations that viewing the page made, and the page.
    long Transformations(const desktop_fixture::PluginHold& plugin, const reportserver::WebSession& web, LONG id,
                         LONG page, std::u16string* text = nullptr, bool saveViews = false)
    {
        auto request = DesktopServer::NewRequest(web, id);
        request->SetPostValue(u"Page", ToText(page));
        if (saveViews) request->SetPostValue(u"saveviews", u"true");
        const long before = g_transformations;
        EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 0, 0), S_OK);
        if (text) *text = request->Text();
        return g_transformations - before;
    }

    std::size_t Calls(const std::string& name)
    {
        const auto calls = platform.faults().Calls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
    }
};

// Each page of the generated report places two labels and two transition buttons among its 20 components. A
// button is rendered twice when it is first kept: for the request, and with the view URL's markers in the place of
// the request's own values (the fragment that is kept, with holes there).
constexpr long kRenderedPerPage = 4;
constexpr long kFirstKeptPerPage = 6;

TEST_F(KeptFragmentsTest, ALaterPageTransformsOnlyWhatItHasNotTransformedBefore)
{
    const LONG id = AddReport(u"Report", large_report::Generate(3, large_report::kComponentsPerPage));
    auto plugin = NewPlugin(id);
    EXPECT_EQ(Transformations(plugin, session, id, 1), kFirstKeptPerPage);
    EXPECT_EQ(Transformations(plugin, session, id, 1), 0);
    // Another plug-in object of the session shares the cached report.
    EXPECT_EQ(Transformations(NewPlugin(id), session, id, 1), 0);
    // Other definitions.
    EXPECT_EQ(Transformations(plugin, session, id, 2), kFirstKeptPerPage);
    EXPECT_EQ(Transformations(plugin, session, id, 2), 0);
    // Another view URL (beyond the request's own values in it) enters the buttons, not the labels.
    std::u16string saving;
    EXPECT_EQ(Transformations(plugin, session, id, 1, &saving, true), 4);
    EXPECT_NE(saving.find(u"saveviews=true"), std::u16string::npos);
    EXPECT_EQ(Transformations(plugin, session, id, 1, nullptr, true), 0);
    EXPECT_EQ(Transformations(plugin, session, id, 1), 0);

    // Another web session caches the report anew, and the fragments with it.
    reportserver::WebSession other;
    EXPECT_EQ(Transformations(plugin, other, id, 1), kFirstKeptPerPage);
    EXPECT_EQ(Transformations(plugin, other, id, 1), 0);
    // A reload replaces the cached document, and its fragments go with it.
    {
        auto request = NewRequest(id);
        ATL::CComPtr<IXMLDOMDocument> reloaded;
        EXPECT_EQ(desktop_fixture::Thrown([&] { plugin->LoadReportXml(request->Object(), &reloaded, true); }), S_OK);
    }
    EXPECT_EQ(Transformations(plugin, session, id, 1), kFirstKeptPerPage);
    EXPECT_EQ(Transformations(plugin, session, id, 1), 0);
}

// The logon token and the posted id of a request stand in the view URL that the buttons link to, but a kept
// button is not kept again for each of them: it is kept once, and each page fills in its own. Every page is the
// page that a session of its own (which renders for that request alone) writes, and what the session keeps does
// not grow.
TEST_F(KeptFragmentsTest, TheRequestsOwnTokenAndIdAreFilledIntoOneKeptFragment)
{
    const LONG id = AddReport(u"Report", large_report::Generate(2, large_report::kComponentsPerPage));
    auto plugin = NewPlugin(id);
    // The page for a token and a posted id (the posted text as it is), and the transformations it made.
    const auto view = [&](const reportserver::WebSession& web, const std::u16string& token,
                          const std::u16string& postedId, long* transformations) {
        auto request = DesktopServer::NewRequest(web, id);
        request->SetPostValue(u"Page", u"1");
        request->SetPostValue(u"PXNLOGONTOKEN", token);
        request->SetPostValue(u"id", postedId);
        const long before = g_transformations;
        EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 0, 0), S_OK);
        if (transformations) *transformations = g_transformations - before;
        return desktop_fixture::WithoutUndoStackClearing(request->Text());
    };
    long transformations = 0;
    view(session, u"TOKEN-1", ToText(id), &transformations);
    EXPECT_EQ(transformations, kFirstKeptPerPage);
    const auto kept = [&]() -> desktop::KeptFragments* {
        const auto value = session.Value(u"ReportXMLKept:" + ToText(id));
        if (!value || value->vt != VT_UNKNOWN || !value->punkVal) return nullptr;
        ATL::CComPtr<ICachedReport> report;
        value->punkVal->QueryInterface(ICachedReport::kIID, reinterpret_cast<void**>(&report));
        return report ? &static_cast<CCachedReport*>(report.p)->Fragments() : nullptr;
    };
    ASSERT_NE(kept(), nullptr);
    const std::size_t held = kept()->HeldBytes();
    EXPECT_GT(held, 0u);

    const std::u16string id7 = ToText(id);
    const std::vector<std::pair<std::u16string, std::u16string>> variants = {
        {u"TOKEN-2", id7},
        {u"a much longer token: with & and % and \u00E9 and <%= x %>", id7},
        {u"TOKEN-1", u"000" + id7},
        {u"TOKEN-1", id7 + u" "},
        {u"TOKEN-1", u"not a number"},
        {u"TOKEN-1", u"%3C%25"},
        {u"Qz7LogonTokenHoleX4k", u"Qz7PostedIdHoleX4k"},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& [token, postedId] : variants) {
            SCOPED_TRACE(testsupport::Narrow(token) + " / " + testsupport::Narrow(postedId));
            reportserver::WebSession alone;
            const std::u16string expected = view(alone, token, postedId, nullptr);
            EXPECT_NE(expected.find(u"PXNLOGONTOKEN="), std::u16string::npos);
            EXPECT_EQ(view(session, token, postedId, &transformations), expected);
            EXPECT_EQ(transformations, 0);
            EXPECT_EQ(kept()->HeldBytes(), held);
        }
}

// A label's placement enters its rendering: two pages that place one label at
// two sizes get a rendering each, kept each.
TEST_F(KeptFragmentsTest, ALabelPlacedAtAnotherSizeIsRenderedForIt)
{
    const std::string report =
        "<OLAPApplication><Style WebGenerated=\"True\"/><Pages>"
        "<Page Position=\"1\"><Component Name=\"L\" Top=\"0\" Left=\"0\" Width=\"100\" Height=\"20\"/></Page>"
        "<Page Position=\"2\"><Component Name=\"L\" Top=\"0\" Left=\"0\" Width=\"250\" Height=\"20\"/></Page>"
        "</Pages><Components><Label Name=\"L\" Caption=\"Hello\"/></Components></OLAPApplication>";
    const LONG id = AddReport(u"Report", report);
    auto plugin = NewPlugin(id);
    std::u16string narrow;
    std::u16string wide;
    EXPECT_EQ(Transformations(plugin, session, id, 1, &narrow), 1);
    EXPECT_EQ(Transformations(plugin, session, id, 2, &wide), 1);
    EXPECT_NE(narrow.find(u"width:100px;"), std::u16string::npos);
    EXPECT_NE(wide.find(u"width:250px;"), std::u16string::npos);
    EXPECT_EQ(Transformations(plugin, session, id, 1), 0);
    EXPECT_EQ(Transformations(plugin, session, id, 2), 0);
}

// A stylesheet directory of the test's own, whose transition stylesheet is
// given, in place of the source tree's while it lives.
class OwnTransitionStylesheet {
public:
    OwnTransitionStylesheet(const std::string& transition, const std::string& beside)
        : m_path(fs::temp_directory_path() / ("kept-fragments-styles-" + std::to_string(::getpid())))
    {
        const fs::path application = m_path / "Application";
        fs::create_directories(application);
        const fs::path source = fs::path(ANALYSIS_SOURCE_DIR) / "platform/reportserver/stylesheets/Application";
        fs::copy_file(source / "Label.xslt", application / "Label.xslt", fs::copy_options::overwrite_existing);
        std::ofstream(application / "Transition.xslt") << transition;
        std::ofstream(application / "Beside.xsl") << beside;
        desktop_fixture::SetStylesheetDirectory(win::paths::FromNative(m_path.string()));
    }
    OwnTransitionStylesheet(const OwnTransitionStylesheet&) = delete;
    OwnTransitionStylesheet& operator=(const OwnTransitionStylesheet&) = delete;
    ~OwnTransitionStylesheet()
    {
        desktop_fixture::SetStylesheetDirectory(desktop_fixture::SourceStylesheetDirectory());
        fs::remove_all(m_path);
    }

private:
    fs::path m_path;
};

TEST_F(KeptFragmentsTest, AStylesheetThatMayReadOtherFilesIsAppliedEveryTime)
{
    const std::string open = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";
    const std::string output = "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>";
    const std::string beside = open + "<xsl:template name=\"caption\"><I>beside</I></xsl:template></xsl:stylesheet>";
    struct Case {
        const char* name;
        std::string transition;
        long warm;  // transformations of the second view: the two buttons, or none
    };
    const Case cases[] = {
        {"a stylesheet of its own", open + output + "<xsl:template match=\"/*\"><B><xsl:value-of select=\"@Caption\"/>"
                                    "</B></xsl:template></xsl:stylesheet>",
         0},
        {"document(), even in a branch never taken",
         open + output + "<xsl:template match=\"/*\"><B><xsl:if test=\"false()\"><xsl:value-of "
                         "select=\"document ('Beside.xsl')\"/></xsl:if><xsl:value-of select=\"@Caption\"/></B>"
                         "</xsl:template></xsl:stylesheet>",
         2},
        {"xsl:include", open + "<xsl:include href=\"Beside.xsl\"/>" + output +
                            "<xsl:template match=\"/*\"><B><xsl:call-template name=\"caption\"/></B></xsl:template>"
                            "</xsl:stylesheet>",
         2},
        {"xsl:import", open + "<xsl:import href=\"Beside.xsl\"/>" + output +
                           "<xsl:template match=\"/*\"><B><xsl:call-template name=\"caption\"/></B></xsl:template>"
                           "</xsl:stylesheet>",
         2},
        {"generate-id()", open + output + "<xsl:template match=\"/*\"><B id=\"{generate-id(.)}\">x</B></xsl:template>"
                                          "</xsl:stylesheet>",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnTransitionStylesheet styles(c.transition, beside);
        const LONG id = AddReport(u"Report", large_report::Generate(3, large_report::kComponentsPerPage));
        auto plugin = NewPlugin(id);
        reportserver::WebSession web;
        std::u16string page;
        EXPECT_EQ(Transformations(plugin, web, id, 1, &page), c.warm == 0 ? kFirstKeptPerPage : kRenderedPerPage);
        EXPECT_NE(page.find(u"<B"), std::u16string::npos);
        EXPECT_EQ(Transformations(plugin, web, id, 1), c.warm);
    }
}

// A stylesheet whose buttons depend on the request's own values in the view URL otherwise than by writing them
// (by their length; or failing for the markers that stand for them in the rendering that is kept) renders each of
// its buttons for each page, and each page is the page of the request.
TEST_F(KeptFragmentsTest, AButtonThatDependsOnTheRequestsOwnValuesIsRenderedForEachPage)
{
    const std::string open = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                             "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/><xsl:template match=\"/*\"><B>";
    const std::string close = "</B></xsl:template></xsl:stylesheet>";
    const std::string transitions[] = {
        open + "<xsl:value-of select=\"string-length(@ApplicationURL)\"/>" + close,
        open + "<xsl:if test=\"contains(@ApplicationURL, 'HoleX4k')\"><xsl:message terminate=\"yes\">no</xsl:message>"
               "</xsl:if><xsl:value-of select=\"@ApplicationURL\"/>" + close,
    };
    for (const std::string& transition : transitions) {
        SCOPED_TRACE(transition);
        const OwnTransitionStylesheet styles(transition, "<x/>");
        const LONG id = AddReport(u"Report", large_report::Generate(2, large_report::kComponentsPerPage));
        auto plugin = NewPlugin(id);
        reportserver::WebSession web;
        const auto view = [&](const reportserver::WebSession& in, const std::u16string& token, long* transformations) {
            auto request = DesktopServer::NewRequest(in, id);
            request->SetPostValue(u"Page", u"1");
            request->SetPostValue(u"PXNLOGONTOKEN", token);
            const long before = g_transformations;
            EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 0, 0), S_OK);
            *transformations = g_transformations - before;
            return desktop_fixture::WithoutUndoStackClearing(request->Text());
        };
        long transformations = 0;
        view(web, u"T", &transformations);
        EXPECT_EQ(transformations, kFirstKeptPerPage);
        for (const std::u16string token : {u"T", u"TOKEN", u"A LONGER TOKEN"}) {
            reportserver::WebSession alone;
            long first = 0;
            const std::u16string expected = view(alone, token, &first);
            EXPECT_NE(expected.find(u"<B>"), std::u16string::npos);
            EXPECT_EQ(view(web, token, &transformations), expected);
            EXPECT_EQ(transformations, 2);  // the two buttons; the labels are kept
        }
    }
}

// Requests of one session on many threads render and keep the fragments of
// its cached report at once: each page is the page of a session of its own.
TEST_F(KeptFragmentsTest, RequestsOnManyThreadsKeepAndTakeTheSameFragments)
{
    const LONG id = AddReport(u"Report", large_report::Generate(4, large_report::kComponentsPerPage));
    const auto view = [&](const desktop_fixture::PluginHold& plugin, const reportserver::WebSession& web, LONG page) {
        std::u16string text;
        Transformations(plugin, web, id, page, &text);
        return desktop_fixture::WithoutUndoStackClearing(text);
    };
    std::vector<std::u16string> expected;
    for (LONG page = 1; page <= 4; ++page) {
        reportserver::WebSession alone;
        expected.push_back(view(NewPlugin(id), alone, page));
    }
    const std::vector<desktop_fixture::PluginHold> plugins = ExpectSamePagesOnEightThreads(
        id, expected, 8, [&](const desktop_fixture::PluginHold& plugin, LONG page) { return view(plugin, session, page); });
    // Everything is kept now.
    for (LONG page = 1; page <= 4; ++page) EXPECT_EQ(Transformations(plugins[0], session, id, page), 0);
}

TEST_F(KeptFragmentsTest, ThePageReadsTheObjectsIdOnceHoweverManyButtonsItPlaces)
{
    std::size_t reads[2] = {0, 0};
    const int buttons[2] = {1, 12};
    for (int i = 0; i < 2; ++i) {
        const LONG id = AddReport(u"Report", large_report::Generate(2, buttons[i], large_report::Mix::AllButtons));
        auto plugin = NewPlugin(id);
        reportserver::WebSession web;
        std::u16string page;
        Transformations(plugin, web, id, 1);
        platform.faults().StartRecording();
        Transformations(plugin, web, id, 1, &page);
        reads[i] = Calls("ISInfoObject::get_ID");
        EXPECT_NE(page.find(u"data-project=\"" + ToText(id) + u"\""), std::u16string::npos);
    }
    EXPECT_GE(reads[0], 1u);
    EXPECT_EQ(reads[1], reads[0]);
}

// What is kept follows the newest version of each section's stylesheet, and
// stays within its bound.
TEST(KeptFragments, KeepTheNewestVersionOfASectionWithinTheirBound)
{
    using Fragment = desktop::KeptFragments::Fragment;
    const auto text = [](std::u16string value) {
        auto fragment = std::make_shared<desktop::FragmentText>();
        fragment->text = std::move(value);
        return Fragment(std::move(fragment));
    };
    desktop::KeptFragments kept;
    kept.Keep(0, 5, u"a", text(u"A5"));
    kept.Keep(3, 1, u"a", text(u"label"));
    ASSERT_TRUE(kept.Find(0, 5, u"a"));
    EXPECT_EQ(kept.Find(0, 5, u"a")->text, u"A5");
    EXPECT_FALSE(kept.Find(0, 4, u"a"));
    EXPECT_FALSE(kept.Find(0, 5, u"b"));
    // A fragment kept under a key before stays.
    kept.Keep(0, 5, u"a", text(u"other"));
    EXPECT_EQ(kept.Find(0, 5, u"a")->text, u"A5");
    // An older version keeps nothing; a newer one forgets the older one's, of its own section only.
    kept.Keep(0, 4, u"b", text(u"B4"));
    EXPECT_FALSE(kept.Find(0, 4, u"b"));
    EXPECT_FALSE(kept.Find(0, 5, u"b"));
    kept.Keep(0, 6, u"b", text(u"B6"));
    EXPECT_FALSE(kept.Find(0, 5, u"a"));
    EXPECT_EQ(kept.Find(0, 6, u"b")->text, u"B6");
    EXPECT_EQ(kept.Find(3, 1, u"a")->text, u"label");
    // Beyond the bound nothing more is kept; what the forgotten version held counts no more.
    const std::size_t half = desktop::KeptFragments::kMaxBytes / sizeof(char16_t) / 2;
    kept.Keep(3, 1, u"big", text(std::u16string(2 * half, u'x')));
    EXPECT_FALSE(kept.Find(3, 1, u"big"));
    kept.Keep(3, 1, u"half", text(std::u16string(half - 16, u'x')));
    EXPECT_TRUE(kept.Find(3, 1, u"half"));
    kept.Keep(3, 1, u"more", text(std::u16string(half - 16, u'x')));
    EXPECT_FALSE(kept.Find(3, 1, u"more"));
    kept.Keep(3, 2, u"more", text(std::u16string(half - 16, u'x')));
    EXPECT_TRUE(kept.Find(3, 2, u"more"));
    EXPECT_EQ(kept.Find(3, 2, u"absent"), Fragment());
    EXPECT_LE(kept.HeldBytes(), desktop::KeptFragments::kMaxBytes);
}

// The bound counts all that an entry holds: many empty fragments under short keys fill it as well as a few long
// ones, and what is held is the sum of its entries.
TEST(KeptFragments, TheBoundCountsEveryEntryWhole)
{
    using Fragment = desktop::KeptFragments::Fragment;
    const Fragment empty = std::make_shared<desktop::FragmentText>();
    desktop::KeptFragments kept;
    const auto keyOf = [](int i) {
        const std::string digits = std::to_string(i);
        return std::u16string(digits.begin(), digits.end());
    };
    const int tries = static_cast<int>(desktop::KeptFragments::kMaxBytes / 64);
    std::size_t entries = 0;
    std::size_t counted = 0;
    for (int i = 0; i < tries; ++i) kept.Keep(0, 1, keyOf(i), empty);
    for (int i = 0; i < tries; ++i)
        if (kept.Find(0, 1, keyOf(i))) {
            ++entries;
            counted += desktop::KeptFragments::EntryBytes(keyOf(i), *empty);
        }
    EXPECT_GT(entries, 0u);
    EXPECT_LT(entries, static_cast<std::size_t>(tries));
    EXPECT_GE(desktop::KeptFragments::EntryBytes(u"", *empty), 4 * sizeof(void*));
    EXPECT_LE(kept.HeldBytes(), desktop::KeptFragments::kMaxBytes);
    EXPECT_GE(kept.HeldBytes(), counted);
    // Once full, an entry of a new section does not fit either.
    kept.Keep(1, 1, u"x", empty);
    EXPECT_FALSE(kept.Find(1, 1, u"x"));
}

}  // namespace
