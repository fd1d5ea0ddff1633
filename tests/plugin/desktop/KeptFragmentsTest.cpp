// The fragments that the sections' stylesheets render for transition buttons
// and labels are kept beside the session's cached report: a later page of the
// session transforms only what it has not transformed before (another
// definition, another value of the request or of the placement), the fragments
// go with the cached document, and a stylesheet that may read other files or
// make ids is applied anew every time, however it is written. A kept fragment is exactly what a session of its
// own renders for the request, whatever a site's stylesheet does with the view
// URL (the request's logon token and posted id in it), and everything kept,
// keys included, counts against its bound. The page reads the object's id
// once, however many buttons it places.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DesktopFixture.h"
#include "NarrowText.h"
#include "OwnStylesheetDirectory.h"
#include "desktop/CachedReport.h"
#include "msxml/faults.h"
#include "../../../bench/support/LargeReport.h"

namespace {

// How many XSLT transformations this process has run.
std::atomic<long> g_transformations{0};
// How many of the next transformations fail as libxslt fails them (with no result).
std::atomic<long> g_failingTransformations{0};

}  // namespace

// Every transformation of this program passes here first (the program exports
// its symbols, so the DOM's calls come here too), then goes on to libxslt's own.
extern "C" void* xsltApplyStylesheetUser(void* style, void* doc, const char** params, const char* output,
                                         FILE* profile, void* userCtxt)
{
    using Apply = void* (*)(void*, void*, const char**, const char*, FILE*, void*);
    static const Apply next = reinterpret_cast<Apply>(dlsym(RTLD_NEXT, "xsltApplyStylesheetUser"));
    using Root = void* (*)(void*);
    static const Root root = reinterpret_cast<Root>(dlsym(RTLD_DEFAULT, "xmlDocGetRootElement"));
    // A stylesheet applied to an empty document renders nothing: the process does so only to have a stylesheet
    // compiled while it makes the one that it keeps. Neither counted nor failed.
    if (root(doc) == nullptr) return next(style, doc, params, output, profile, userCtxt);
    ++g_transformations;
    for (long failing = g_failingTransformations; failing > 0;)
        if (g_failingTransformations.compare_exchange_weak(failing, failing - 1)) return nullptr;
    return next(style, doc, params, output, profile, userCtxt);
}

namespace {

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

// Each page of the generated report places two labels and two transition buttons among its 20 components.
constexpr long kRenderedPerPage = 4;

// The ids of the page's B elements (which the test's stylesheets write), in page order; an empty ID is none.
std::vector<std::u16string> IdsOfBs(const std::u16string& page)
{
    std::vector<std::u16string> ids;
    const std::u16string start = u"<B ID=\"";
    for (auto at = page.find(start); at != std::u16string::npos; at = page.find(start, at)) {
        at += start.size();
        const std::u16string id = page.substr(at, page.find(u'"', at) - at);
        if (!id.empty()) ids.push_back(id);
    }
    return ids;
}

// A page's placement of the named component, 20 pixels high.
std::string Placed(const char* name, int top, int width)
{
    return "<Component Name=\"" + std::string(name) + "\" Top=\"" + std::to_string(top) + "\" Left=\"0\" Width=\"" +
           std::to_string(width) + "\" Height=\"20\"/>";
}

bool AllDifferent(const std::vector<std::u16string>& ids)
{
    return std::set<std::u16string>(ids.begin(), ids.end()).size() == ids.size();
}

TEST_F(KeptFragmentsTest, ALaterPageTransformsOnlyWhatItHasNotTransformedBefore)
{
    const LONG id = AddReport(u"Report", large_report::Generate(3, large_report::kComponentsPerPage));
    auto plugin = NewPlugin(id);
    EXPECT_EQ(Transformations(plugin, session, id, 1), kRenderedPerPage);
    EXPECT_EQ(Transformations(plugin, session, id, 1), 0);
    // Another plug-in object of the session shares the cached report.
    EXPECT_EQ(Transformations(NewPlugin(id), session, id, 1), 0);
    // Other definitions.
    EXPECT_EQ(Transformations(plugin, session, id, 2), kRenderedPerPage);
    EXPECT_EQ(Transformations(plugin, session, id, 2), 0);
    // Another view URL enters the buttons, not the labels.
    std::u16string saving;
    EXPECT_EQ(Transformations(plugin, session, id, 1, &saving, true), 2);
    EXPECT_NE(saving.find(u"saveviews=true"), std::u16string::npos);
    EXPECT_EQ(Transformations(plugin, session, id, 1, nullptr, true), 0);
    EXPECT_EQ(Transformations(plugin, session, id, 1), 0);

    // Another web session caches the report anew, and the fragments with it.
    reportserver::WebSession other;
    EXPECT_EQ(Transformations(plugin, other, id, 1), kRenderedPerPage);
    EXPECT_EQ(Transformations(plugin, other, id, 1), 0);
    // A reload replaces the cached document, and its fragments go with it.
    {
        auto request = NewRequest(id);
        ATL::CComPtr<IXMLDOMDocument> reloaded;
        EXPECT_EQ(desktop_fixture::Thrown([&] { plugin->LoadReportXml(request->Object(), &reloaded, true); }), S_OK);
    }
    EXPECT_EQ(Transformations(plugin, session, id, 1), kRenderedPerPage);
    EXPECT_EQ(Transformations(plugin, session, id, 1), 0);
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
    {
        m_files.Write("Transition.xslt", transition);
        m_files.Write("Beside.xsl", beside);
        m_files.Use();
    }

private:
    desktop_fixture::OwnStylesheetDirectory m_files;
};

// A stylesheet that may read other files, or make what its input does not hold, is applied for every page,
// however it is written: its calls of generate-id() and document() in any attribute, with character references
// or an entity between the name and "(", or its import and include elements under any prefix of the XSLT
// namespace. One that only mentions them in a comment or a text is kept. Either way, the first and the second page
// of a session are the first page of a session of its own, and the two buttons of a page have ids of their own.
TEST_F(KeptFragmentsTest, AStylesheetThatMayReadOtherFilesOrMakeIdsIsAppliedEveryTime)
{
    const std::string xslt = "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"";
    const std::string output = "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>";
    // A transition stylesheet: a document type (or none), `top`, then a template of `match` writing `body`.
    const auto sheet = [&](const std::string& doctype, const std::string& top, const std::string& match,
                           const std::string& body) {
        return doctype + "<xsl:stylesheet version=\"1.0\" " + xslt + ">" + top + output + "<xsl:template match=\"" +
               match + "\">" + body + "</xsl:template></xsl:stylesheet>";
    };
    const std::string caption = "<B><xsl:value-of select=\"@Caption\"/></B>";
    const std::string callCaption = "<B><xsl:call-template name=\"caption\"/></B>";
    const std::string beside =
        "<xsl:stylesheet version=\"1.0\" " + xslt + "><xsl:template name=\"caption\"><I>beside</I></xsl:template>"
        "</xsl:stylesheet>";
    // Whether the buttons carry ids that generate-id() made.
    enum class Ids {
        None,
        Made,
        // Made when the processor reads the entity that names the function where it stands: then the
        // stylesheet is applied every time, else its buttons are kept.
        AsTheEntityIsRead,
    };
    struct Case {
        const char* name;
        std::string transition;
        long warm;  // transformations of the second view: the two buttons, or none
        Ids ids;
    };
    const Case cases[] = {
        {"a stylesheet of its own", sheet("", "", "/*", caption), 0, Ids::None},
        {"the names in a comment and a text only",
         sheet("", "<!-- generate-id(.), document('Beside.xsl'), <xsl:import href=\"Beside.xsl\"/> -->", "/*",
               "<B><xsl:text>generate-id(.) document (</xsl:text></B>"),
         0, Ids::None},
        {"document(), even in a branch never taken",
         sheet("", "", "/*",
               "<B><xsl:if test=\"false()\"><xsl:value-of select=\"document ('Beside.xsl')\"/></xsl:if>"
               "<xsl:value-of select=\"@Caption\"/></B>"),
         2, Ids::None},
        {"document() after a line feed written as a reference",
         sheet("", "", "/*",
               "<B><xsl:if test=\"false()\"><xsl:value-of select=\"document&#10;('Beside.xsl')\"/></xsl:if></B>"),
         2, Ids::None},
        {"xsl:include", sheet("", "<xsl:include href=\"Beside.xsl\"/>", "/*", callCaption), 2, Ids::None},
        {"xsl:import", sheet("", "<xsl:import href=\"Beside.xsl\"/>", "/*", callCaption), 2, Ids::None},
        {"an import under another prefix",
         "<t:stylesheet version=\"1.0\" xmlns:t=\"http://www.w3.org/1999/XSL/Transform\"><t:import "
         "href=\"Beside.xsl\"/><t:output method=\"xml\" omit-xml-declaration=\"yes\"/><t:template match=\"/*\"><B>"
         "<t:call-template name=\"caption\"/></B></t:template></t:stylesheet>",
         2, Ids::None},
        {"an include in the XSLT namespace as the default one",
         "<stylesheet version=\"1.0\" xmlns=\"http://www.w3.org/1999/XSL/Transform\"><include href=\"Beside.xsl\"/>"
         "<output method=\"xml\" omit-xml-declaration=\"yes\"/><template match=\"/*\"><B xmlns=\"\">"
         "<call-template xmlns=\"http://www.w3.org/1999/XSL/Transform\" name=\"caption\"/></B></template>"
         "</stylesheet>",
         2, Ids::None},
        {"generate-id()", sheet("", "", "/*", "<B ID=\"{generate-id(.)}\">x</B>"), 2, Ids::Made},
        {"generate-id() of the definition", sheet("", "", "/", "<B ID=\"{generate-id(*)}\">x</B>"), 2, Ids::Made},
        {"generate-id() after a line feed written as a reference",
         sheet("", "", "/", "<B ID=\"{generate-id&#10;(*)}\">x</B>"), 2, Ids::Made},
        {"generate-id() after a carriage return written as a reference",
         sheet("", "", "/", "<B ID=\"{generate-id&#13;(*)}\">x</B>"), 2, Ids::Made},
        {"generate-id() after a tab written as a hexadecimal reference",
         sheet("", "", "/", "<B ID=\"{generate-id&#x9;(*)}\">x</B>"), 2, Ids::Made},
        {"generate-id() after white space of every kind",
         sheet("", "", "/*", "<B ID=\"{generate-id &#x20;&#9;&#xA;&#xd;(.)}\">x</B>"), 2, Ids::Made},
        {"generate-id() beside an xsl:message",
         sheet("", "", "/", "<xsl:message>made</xsl:message><B ID=\"{generate-id&#10;(*)}\">x</B>"), 2, Ids::Made},
        {"generate-id() in a variable written into an xsl:attribute",
         sheet("", "", "/*",
               "<xsl:variable name=\"made\" select=\"generate-id&#13;(.)\"/><B><xsl:attribute name=\"ID\">"
               "<xsl:value-of select=\"$made\"/></xsl:attribute>x</B>"),
         2, Ids::Made},
        {"generate-id() under another prefix of the XSLT namespace",
         "<t:stylesheet version=\"1.0\" xmlns:t=\"http://www.w3.org/1999/XSL/Transform\"><t:output method=\"xml\" "
         "omit-xml-declaration=\"yes\"/><t:template match=\"/*\"><B><t:attribute name=\"ID\"><t:value-of "
         "select=\"generate-id&#10;()\"/></t:attribute>x</B></t:template></t:stylesheet>",
         2, Ids::Made},
        {"generate-id() named by an entity",
         sheet("<!DOCTYPE xsl:stylesheet [<!ENTITY made \"generate-id\">]>", "", "/*", "<B ID=\"{&made;(.)}\">x</B>"),
         -1, Ids::AsTheEntityIsRead},
        {"generate-id() in an entity of markup",
         sheet("<!DOCTYPE xsl:stylesheet [<!ENTITY made '<xsl:attribute name=\"ID\"><xsl:value-of "
               "select=\"generate-id(.)\"/></xsl:attribute>'>]>",
               "", "/*", "<B>&made;x</B>"),
         -1, Ids::AsTheEntityIsRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnTransitionStylesheet styles(c.transition, beside);
        const LONG id = AddReport(u"Report", large_report::Generate(3, large_report::kComponentsPerPage));
        auto plugin = NewPlugin(id);
        reportserver::WebSession web;
        std::u16string first;
        // The first view reads a stylesheet with a document type in a copy that the processor makes.
        const long cold = Transformations(plugin, web, id, 1, &first);
        EXPECT_GE(cold, kRenderedPerPage);
        EXPECT_LE(cold, kRenderedPerPage + 1);
        EXPECT_NE(first.find(u"<B"), std::u16string::npos);
        const bool made = !IdsOfBs(first).empty();
        if (c.ids != Ids::AsTheEntityIsRead) {
            EXPECT_EQ(IdsOfBs(first).size(), c.ids == Ids::Made ? 2u : 0u);
        }
        std::u16string second;
        EXPECT_EQ(Transformations(plugin, web, id, 1, &second), c.warm >= 0 ? c.warm : made ? 2 : 0);
        reportserver::WebSession alone;
        std::u16string fresh;
        Transformations(NewPlugin(id), alone, id, 1, &fresh);
        EXPECT_EQ(desktop_fixture::WithoutUndoStackClearing(first), desktop_fixture::WithoutUndoStackClearing(fresh));
        EXPECT_EQ(desktop_fixture::WithoutUndoStackClearing(second), desktop_fixture::WithoutUndoStackClearing(fresh));
        // Each button is a transformation of a definition of its own: the ids of the two differ.
        EXPECT_TRUE(AllDifferent(IdsOfBs(second)));
    }
}

// Each button and label of a page is a transformation of its own definition: the ids that generate-id() makes in
// them differ from one to another (two buttons, two labels, one label placed twice at two sizes, and a label and a
// button each placed twice alike), and every page of a session, the tenth as the first, is the page of a session of
// its own, whatever the process rendered before.
TEST_F(KeptFragmentsTest, IdsThatTheStylesheetsMakeAreEachButtonsAndLabelsOwnOnEveryPage)
{
    desktop_fixture::OwnStylesheetDirectory files;
    const auto writingIds = [](const std::string& kind) {
        return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output "
               "method=\"xml\" omit-xml-declaration=\"yes\"/><xsl:template match=\"/\"><B ID=\"{generate-id(*)}\">" +
               kind + "</B></xsl:template></xsl:stylesheet>";
    };
    files.Write("Transition.xslt", writingIds("button"));
    files.Write("Label.xslt", writingIds("label"));
    files.Use();
    const std::string report =
        "<OLAPApplication><Style WebGenerated=\"True\"/><Pages><Page Position=\"1\" Title=\"One\">" + Placed("Go", 0, 90) +
        Placed("Back", 30, 90) + Placed("L", 60, 100) + Placed("L", 90, 250) + Placed("M", 120, 100) +
        Placed("L", 150, 100) + Placed("Go", 180, 90) + "</Page><Page Position=\"2\" Title=\"Two\">" +
        Placed("Go", 0, 90) + Placed("M", 30, 100) + Placed("M", 60, 100) + Placed("M", 60, 100) +
        "</Page></Pages><Links><Link SourceName=\"Chart\" DestinationName=\"Go\"/><Link SourceName=\"Chart\" "
        "DestinationName=\"Back\"/></Links><Components><TransitionButtonCtl Name=\"Go\" PageToGoto=\"Two\" "
        "Caption=\"Next\"/><TransitionButtonCtl Name=\"Back\" PageToGoto=\"One\" Caption=\"Back\"/><Label Name=\"L\" "
        "Caption=\"Hello\"/><Label Name=\"M\" Caption=\"Hello\"/></Components></OLAPApplication>";
    const LONG id = AddReport(u"Report", report);
    const auto view = [&](const reportserver::WebSession& web, LONG page) {
        std::u16string text;
        Transformations(NewPlugin(id), web, id, page, &text);
        return desktop_fixture::WithoutUndoStackClearing(text);
    };
    const std::size_t placements[] = {7, 4};
    std::u16string expected[2];
    for (LONG page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        reportserver::WebSession alone;
        expected[page - 1] = view(alone, page);
        const std::vector<std::u16string> ids = IdsOfBs(expected[page - 1]);
        EXPECT_EQ(ids.size(), placements[page - 1]);
        EXPECT_TRUE(AllDifferent(ids));
    }
    reportserver::WebSession web;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(view(web, i % 2 + 1), expected[i % 2]);
    }
    reportserver::WebSession alone;
    EXPECT_EQ(view(alone, 1), expected[0]);
}

// A page that places a label twice at one size, or a button twice, renders each placement of its own, and keeps
// each: the later placement's rendering is not the first one's, even where the stylesheet tells them apart and is
// kept. A later page of the session takes each from what is kept, and gives what a session of its own gives.
TEST_F(KeptFragmentsTest, EachPlacementOfADefinitionWithTheSameValuesIsARenderingOfItsOwn)
{
    desktop_fixture::OwnStylesheetDirectory files;
    // Writes how many nodes the document that it renders holds at its top.
    const auto counting = [](const std::string& kind) {
        return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output "
               "method=\"xml\" omit-xml-declaration=\"yes\"/><xsl:template match=\"/\"><B>" + kind +
               " <xsl:value-of select=\"count(/node())\"/></B></xsl:template></xsl:stylesheet>";
    };
    files.Write("Transition.xslt", counting("button"));
    files.Write("Label.xslt", counting("label"));
    files.Use();
    const std::string report =
        "<OLAPApplication><Style WebGenerated=\"True\"/><Pages><Page Position=\"1\" Title=\"One\">" +
        Placed("Go", 0, 90) + Placed("L", 30, 90) + Placed("Go", 60, 90) + Placed("L", 90, 90) + Placed("L", 120, 90) +
        "</Page><Page Position=\"2\" Title=\"Two\"/></Pages><Links><Link SourceName=\"Chart\" "
        "DestinationName=\"Go\"/></Links><Components><TransitionButtonCtl Name=\"Go\" PageToGoto=\"Two\"/>"
        "<Label Name=\"L\" Caption=\"Hello\"/></Components></OLAPApplication>";
    const LONG id = AddReport(u"Report", report);
    auto plugin = NewPlugin(id);
    std::u16string first;
    EXPECT_EQ(Transformations(plugin, session, id, 1, &first), 5);
    // The first of each renders the definition alone; a later one, the definition and the comment that numbers it.
    std::vector<std::u16string> shown;
    const std::u16string start = u"<B>";
    for (auto at = first.find(start); at != std::u16string::npos; at = first.find(start, at)) {
        at += start.size();
        shown.push_back(first.substr(at, first.find(u"</B>", at) - at));
    }
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"button 1", u"label 1", u"button 2", u"label 2", u"label 2"}));
    std::u16string second;
    EXPECT_EQ(Transformations(plugin, session, id, 1, &second), 0);
    EXPECT_EQ(desktop_fixture::WithoutUndoStackClearing(second), desktop_fixture::WithoutUndoStackClearing(first));
    reportserver::WebSession alone;
    std::u16string fresh;
    Transformations(NewPlugin(id), alone, id, 1, &fresh);
    EXPECT_EQ(desktop_fixture::WithoutUndoStackClearing(fresh), desktop_fixture::WithoutUndoStackClearing(first));
}

// A stylesheet with a document type is read in a copy that the processor makes: when that copy cannot be had,
// what the stylesheet reads cannot be told, and every page loads it anew, so that a change of a file that it
// imports shows in the next page as it does in a process of its own.
TEST_F(KeptFragmentsTest, AStylesheetWhoseReadsCannotBeToldIsLoadedForEveryPage)
{
    desktop_fixture::OwnStylesheetDirectory files;
    files.Write("Transition.xslt",
                "<!DOCTYPE xsl:stylesheet [<!ENTITY space \"&#160;\">]><xsl:stylesheet version=\"1.0\" "
                "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:import href=\"caption.xslt\"/><xsl:output "
                "method=\"xml\" omit-xml-declaration=\"yes\"/><xsl:template match=\"/*\"><B>&space;<xsl:call-template "
                "name=\"caption\"/></B></xsl:template></xsl:stylesheet>");
    const auto caption = [](const std::string& text) {
        return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:template "
               "name=\"caption\">" +
               text + "</xsl:template></xsl:stylesheet>";
    };
    files.Write("caption.xslt", caption("first"));
    files.Use();
    const LONG id = AddReport(u"Report", large_report::Generate(1, 1, large_report::Mix::AllButtons));
    auto plugin = NewPlugin(id);
    // The first transformation of the first page is the copy of the transition stylesheet.
    g_failingTransformations = 1;
    std::u16string page;
    Transformations(plugin, session, id, 1, &page);
    EXPECT_EQ(g_failingTransformations, 0);
    EXPECT_NE(page.find(u"<B>\u00A0first</B>"), std::u16string::npos);
    files.Write("caption.xslt", caption("second"));
    Transformations(plugin, session, id, 1, &page);
    EXPECT_NE(page.find(u"<B>\u00A0second</B>"), std::u16string::npos);
}

// The page for a token and a posted id (the posted text as it is) in a web session, and the transformations it
// made; the page's result in `hr` (without it, the page must succeed).
std::u16string ViewWith(const desktop_fixture::PluginHold& plugin, const reportserver::WebSession& web, LONG id,
                        const std::u16string& token, const std::u16string& postedId, long* transformations,
                        HRESULT* hr = nullptr)
{
    auto request = DesktopServer::NewRequest(web, id);
    request->SetPostValue(u"Page", u"1");
    request->SetPostValue(u"PXNLOGONTOKEN", token);
    request->SetPostValue(u"id", postedId);
    const long before = g_transformations;
    const HRESULT result = plugin->DispatchDesktopPage(request->Object(), 0, 0);
    if (hr)
        *hr = result;
    else
        EXPECT_EQ(result, S_OK);
    if (transformations) *transformations = g_transformations - before;
    return desktop_fixture::WithoutUndoStackClearing(request->Text());
}

// What one web session keeps beside the cached report of the object.
const desktop::KeptFragments* KeptIn(const reportserver::WebSession& web, LONG id)
{
    const auto value = web.Value(u"ReportXMLKept:" + DesktopServer::ToText(id));
    if (!value || value->vt != VT_UNKNOWN || !value->punkVal) return nullptr;
    ATL::CComPtr<ICachedReport> report;
    value->punkVal->QueryInterface(ICachedReport::kIID, reinterpret_cast<void**>(&report));
    return report ? &static_cast<CCachedReport*>(report.p)->Fragments() : nullptr;
}

// The marked-up text of a transition stylesheet whose template writes `body` into a B element.
std::string TransitionWriting(const std::string& body)
{
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/><xsl:template match=\"/*\"><B>" +
           body + "</B></xsl:template></xsl:stylesheet>";
}

// A kept button is the button that a session of its own renders for the request, whatever the stylesheet reads
// of the view URL (the request's logon token and posted id in it: its length, a threshold of it, its characters,
// or the text itself) and whatever the session's first request was, texts that look like what a renderer might
// stand in for a request's values among them. A second page with the same values takes the kept buttons.
TEST_F(KeptFragmentsTest, AKeptButtonIsTheButtonOfTheRequestWhateverItsStylesheetReadsOfTheViewUrl)
{
    struct Request {
        std::u16string token;
        std::u16string postedId;  // "" stands for the object's id
    };
    struct Case {
        const char* name;
        std::string body;      // what the button's stylesheet writes
        Request first, later;  // the session's first request, and the one compared with its own session
    };
    const std::u16string longToken(120, u'L');
    const std::string length = "<xsl:value-of select=\"string-length(@ApplicationURL)\"/>";
    const Case cases[] = {
        {"the URL's length, after values as long as stand-ins would be", length,
         {std::u16string(20, u'T'), std::u16string(18, u'1')}, {u"T", u""}},
        {"the URL's length, after values of other lengths", length, {u"Qz7LogonTokenHoleX4k", u"Qz7PostedIdHoleX4k"},
         {u"T", u""}},
        {"the URL's length, after values of the same lengths", length, {u"AAAAA", u""}, {u"BBBBB", u""}},
        {"a mark beyond 100 characters of URL",
         "<xsl:if test=\"string-length(@ApplicationURL) &gt; 100\">long</xsl:if>", {u"T", u""}, {longToken, u""}},
        {"a mark under 100 characters of URL",
         "<xsl:if test=\"string-length(@ApplicationURL) &lt;= 100\">short</xsl:if>", {longToken, u""}, {u"T", u""}},
        {"whether the URL holds %", "<xsl:value-of select=\"contains(@ApplicationURL, '%')\"/>", {u"T", u""},
         {u"a b", u""}},
        {"the URL's characters translated",
         "<xsl:value-of select=\"translate(@ApplicationURL, 'abcdefghijklmnopqrstuvwxyz', "
         "'ZYXWVUTSRQPONMLKJIHGFEDCBA')\"/>",
         {u"token", u""}, {u"other", u"12"}},
        {"the URL itself, after a first request of marker-like values", "<xsl:value-of select=\"@ApplicationURL\"/>",
         {u"Qz7LogonTokenHoleX4k", u"Qz7PostedIdHoleX4k"}, {u"T", u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnTransitionStylesheet styles(TransitionWriting(c.body), "<x/>");
        const LONG id = AddReport(u"Report", large_report::Generate(2, large_report::kComponentsPerPage));
        auto plugin = NewPlugin(id);
        const auto posted = [&](const Request& request) {
            return request.postedId.empty() ? ToText(id) : request.postedId;
        };
        reportserver::WebSession web;
        long transformations = 0;
        ViewWith(plugin, web, id, c.first.token, posted(c.first), &transformations);
        EXPECT_EQ(transformations, kRenderedPerPage);
        reportserver::WebSession alone;
        const std::u16string expected = ViewWith(plugin, alone, id, c.later.token, posted(c.later), nullptr);
        EXPECT_NE(expected.find(u"<B>"), std::u16string::npos);
        EXPECT_EQ(ViewWith(plugin, web, id, c.later.token, posted(c.later), nullptr), expected);
        EXPECT_EQ(ViewWith(plugin, web, id, c.later.token, posted(c.later), &transformations), expected);
        EXPECT_EQ(transformations, 0);
        // The first request's own page is still its own.
        reportserver::WebSession firstAlone;
        EXPECT_EQ(ViewWith(plugin, web, id, c.first.token, posted(c.first), &transformations),
                  ViewWith(plugin, firstAlone, id, c.first.token, posted(c.first), nullptr));
        EXPECT_EQ(transformations, 0);
    }
}

// With the sample stylesheets, the pages of one session for many logon tokens and posted ids (hostile texts
// among them) are each the page that a session of its own writes; a token and id seen before transform nothing.
TEST_F(KeptFragmentsTest, EveryTokenAndIdGetsThePageOfASessionOfItsOwn)
{
    const LONG id = AddReport(u"Report", large_report::Generate(2, large_report::kComponentsPerPage));
    auto plugin = NewPlugin(id);
    long transformations = 0;
    ViewWith(plugin, session, id, u"TOKEN-1", ToText(id), &transformations);
    EXPECT_EQ(transformations, kRenderedPerPage);
    const std::u16string id7 = ToText(id);
    const std::vector<std::pair<std::u16string, std::u16string>> variants = {
        {u"TOKEN-1", id7},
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
            SCOPED_TRACE(testsupport::Narrow(token) + " / " + testsupport::Narrow(postedId) + " round " +
                         std::to_string(round));
            reportserver::WebSession alone;
            const std::u16string expected = ViewWith(plugin, alone, id, token, postedId, nullptr);
            EXPECT_NE(expected.find(u"PXNLOGONTOKEN="), std::u16string::npos);
            EXPECT_EQ(ViewWith(plugin, session, id, token, postedId, &transformations), expected);
            // The buttons of a new token or id are rendered once; the labels never depend on them.
            EXPECT_EQ(transformations, round == 0 && (token != u"TOKEN-1" || postedId != id7) ? 2 : 0);
        }
}

// The keys of the buttons hold the request's own values: what they hold counts against the bound. Tokens of
// 100,000 characters fill it within a few requests; beyond it the pages are still the requests' own, rendered
// for them.
TEST_F(KeptFragmentsTest, KeysOfTheRequestsOwnValuesCountAgainstTheBound)
{
    const LONG id = AddReport(u"Report", large_report::Generate(2, large_report::kComponentsPerPage));
    auto plugin = NewPlugin(id);
    ViewWith(plugin, session, id, u"T", ToText(id), nullptr);
    const desktop::KeptFragments* kept = KeptIn(session, id);
    ASSERT_NE(kept, nullptr);
    constexpr std::size_t kKeyBytes = 100'000 * sizeof(char16_t);
    std::size_t held = kept->HeldBytes();
    // The token and id of the first page whose two buttons were not both kept.
    std::optional<std::pair<std::u16string, std::u16string>> unkept;
    for (int i = 0; i < 60 && !unkept; ++i) {
        const std::u16string token(kKeyBytes / sizeof(char16_t), static_cast<char16_t>(u'A' + i % 26));
        const std::u16string postedId = ToText(i);
        long transformations = 0;
        const std::u16string page = ViewWith(plugin, session, id, token, postedId, &transformations);
        EXPECT_NE(page.find(token), std::u16string::npos);
        EXPECT_EQ(transformations, 2);
        const std::size_t now = kept->HeldBytes();
        EXPECT_LE(now, desktop::KeptFragments::kMaxBytes);
        // A button kept counts at least its key: the token, two bytes a character.
        EXPECT_TRUE(now == held || now - held >= kKeyBytes);
        if (now - held < 2 * kKeyBytes) unkept.emplace(token, postedId);
        held = now;
    }
    ASSERT_TRUE(unkept);
    EXPECT_GT(held, desktop::KeptFragments::kMaxBytes / 2);
    // Beyond the bound, what was not kept is rendered for each page, and each page is its own.
    for (int round = 0; round < 2; ++round) {
        long transformations = 0;
        reportserver::WebSession alone;
        const std::u16string expected = ViewWith(plugin, alone, id, unkept->first, unkept->second, nullptr);
        EXPECT_EQ(ViewWith(plugin, session, id, unkept->first, unkept->second, &transformations), expected);
        EXPECT_GE(transformations, 1);
        EXPECT_EQ(kept->HeldBytes(), held);
    }
}

// A write of a button's attribute that fails leaves the attribute out of that page's button, and such a rendering
// is not kept: when the write fails once, the next page of the session with the same values has the attribute,
// exactly as a session of its own renders it, and that rendering is kept.
TEST_F(KeptFragmentsTest, AButtonRenderedWithoutAnAttributeIsNotKept)
{
    struct HooksOff {
        ~HooksOff() { msxml::testing::Faults().Reset(); }
    } off;
    com::TestHooks& faults = msxml::testing::Faults();
    // The button writes which of its four attributes it has, 1 or 0 each.
    const OwnTransitionStylesheet styles(
        TransitionWriting("<xsl:value-of select=\"concat(count(@PagePosition), count(@ApplicationURL), "
                          "count(@SourceViewpoint), count(@project))\"/>"),
        "<x/>");
    const std::string report =
        "<OLAPApplication><Style WebGenerated=\"True\"/><Pages>"
        "<Page Position=\"1\" Title=\"One\"><Component Name=\"Go\" Top=\"0\" Left=\"0\" Width=\"90\" "
        "Height=\"20\"/></Page><Page Position=\"2\" Title=\"Two\"/></Pages>"
        "<Links><Link SourceName=\"Chart\" DestinationName=\"Go\"/></Links><Components>"
        "<TransitionButtonCtl Name=\"Go\" PageToGoto=\"Two\" Caption=\"Next\"/></Components></OLAPApplication>";
    const std::u16string writes[] = {u"PagePosition", u"ApplicationURL", u"SourceViewpoint", u"project"};
    const std::u16string without[] = {u"<B>0111</B>", u"<B>1011</B>", u"<B>1101</B>", u"<B>1110</B>"};
    for (int failed = 0; failed < 4; ++failed) {
        SCOPED_TRACE(testsupport::Narrow(writes[failed]));
        const LONG id = AddReport(u"Report", report);
        auto plugin = NewPlugin(id);
        reportserver::WebSession web;
        faults.StartRecording();
        faults.FailCallAfter("IXMLDOMElement::setAttribute", failed, E_OUTOFMEMORY);
        long transformations = 0;
        const std::u16string lacking = ViewWith(plugin, web, id, u"T", ToText(id), &transformations);
        EXPECT_EQ(faults.CallTexts("IXMLDOMElement::setAttribute"), std::vector<std::u16string>(writes, writes + 4));
        faults.Reset();
        EXPECT_EQ(transformations, 1);
        EXPECT_NE(lacking.find(without[failed]), std::u16string::npos);

        reportserver::WebSession alone;
        const std::u16string expected = ViewWith(plugin, alone, id, u"T", ToText(id), nullptr);
        EXPECT_NE(expected.find(u"<B>1111</B>"), std::u16string::npos);
        EXPECT_EQ(ViewWith(plugin, web, id, u"T", ToText(id), &transformations), expected);
        EXPECT_EQ(transformations, 1);
        EXPECT_EQ(ViewWith(plugin, web, id, u"T", ToText(id), &transformations), expected);
        EXPECT_EQ(transformations, 0);
    }
}

// A button whose rendering would open a server-script block for one request ("<" written unescaped before the
// token, whose URL-encoded form starts with "%") fails that request's page, in a session that kept the button
// of an earlier request, and only that page.
TEST_F(KeptFragmentsTest, AButtonThatWouldOpenAServerBlockForALaterRequestFailsItsPage)
{
    const OwnTransitionStylesheet styles(
        TransitionWriting("<xsl:text disable-output-escaping=\"yes\">&lt;</xsl:text><xsl:value-of "
                          "select=\"substring-after(@ApplicationURL, 'PXNLOGONTOKEN=')\" "
                          "disable-output-escaping=\"yes\"/>"),
        "<x/>");
    const LONG id = AddReport(u"Report", large_report::Generate(2, large_report::kComponentsPerPage));
    auto plugin = NewPlugin(id);
    const std::u16string first = ViewWith(plugin, session, id, u"T", ToText(id), nullptr);
    EXPECT_NE(first.find(u"<B><T</B>"), std::u16string::npos);
    for (const std::u16string token : {u"%", u"%>", u"<%"}) {
        SCOPED_TRACE(testsupport::Narrow(token));
        HRESULT hr = S_OK;
        const std::u16string page = ViewWith(plugin, session, id, token, ToText(id), nullptr, &hr);
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(page.find(u"<B><%"), std::u16string::npos);
    }
    long transformations = 0;
    EXPECT_EQ(ViewWith(plugin, session, id, u"T", ToText(id), &transformations), first);
    EXPECT_EQ(transformations, 0);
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
