// The viewer page of a report (desktop pages 0 and -10000): the script page in
// its HTML and XML forms, the choice between the script viewer, the ActiveX
// viewer and the logon redirect, and the encoding of every outside value.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "DesktopFixture.h"
#include "com/comerror.h"
#include "com/errorinfo.h"
#include "olapdoc/UriScrambler.h"
#include "win/codepage.h"

namespace viewer_page_test {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using desktop_fixture::Text;
using desktop_fixture::Thrown;

constexpr const char16_t* kOdboUri = u"odbo://SERVER=olap1;DATABASE=Sales";
// Registry subkey under HKEY_LOCAL_MACHINE that holds the CLASSID and CODEBASE values of the
// ActiveX page. The key is machine-wide, so TearDown and each EdgeCases case delete it; otherwise
// a value from one test would change the ActiveX page of the next.
constexpr const char16_t* kRichClientKey = u"SOFTWARE\\Tarrowin\\Suite 11.5\\Quenvari\\Rich Client";
// The class id the ActiveX page carries unless the key gives both CLASSID and CODEBASE. EdgeCases
// shows that a key with only CLASSID still yields this default.
constexpr const char16_t* kDefaultClassId = u"CLSID:7998D133-B866-4EB7-8C5A-0DDDE0BAB32A";
// The code base the ActiveX page carries under the same rule as kDefaultClassId: it is replaced
// only when the key holds both values.
constexpr const char16_t* kDefaultCodeBase = u"/analysisviewer/VaActXViewer.cab";

// Used both to build the fixture's UTF-8 report text and to print UTF-16 values in gtest failure
// messages.
std::string Utf8(std::u16string_view text) { return win::ToUtf8(text); }

// Text for an attribute value of the fixture's XML.
std::string Xml(std::u16string_view text)
{
    // Escapes the five XML special characters byte by byte over the UTF-8 form. Every byte of a
    // multi-byte sequence lies outside ASCII and falls to the default branch, so non-ASCII text
    // passes through unchanged. For example, u"a<b'c" becomes "a&lt;b&apos;c".
    std::string out;
    for (char c : Utf8(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// The stored form of a connection URI (CubeWrapper/@EncryptedURI).
std::string StoredUri(const std::u16string& uri)
{
    // ScrambleUri allocates the BSTR. Its text is copied into a std::string before SysFreeString,
    // so the result does not depend on the freed string.
    BSTR stored = nullptr;
    ScrambleUri(uri.c_str(), &stored);
    std::string text = Utf8(Text(stored));
    SysFreeString(stored);
    return text;
}

// What varies between the reports of these tests.
struct ReportShape {
    // Written as both the opening and the closing tag of the report. "OLAPView" yields the notice
    // page and "Workbook" fails the page.
    std::u16string root = u"OLAPApplication";
    // "True" makes the page keep the script viewer even when the desktop settings ask for the
    // ActiveX one (first EdgeCases case).
    std::u16string webGenerated = u"False";
    // Scrambled by StoredUri into CubeWrapper/@EncryptedURI. LogonCheck varies it to decide
    // whether a logon is asked for.
    std::u16string uri = kOdboUri;
    // Reaches the page only as the argument of OLAP.CheckParameters, in a JavaScript string.
    std::u16string defaultViewpoint = u"Sales by region";
    // Used three times by SmallReport, in the placed Component, the Table definition and the
    // Link's SourceName. Changing it keeps all three in step.
    std::u16string tableName = u"T1";
    // Refused values fail the page; the table's top must be a whole number, since "1.5" fails even
    // though decimals are accepted for width, height and left.
    std::u16string tableTop = u"10";
    std::u16string tableWidth = u"200";
    std::u16string tableHeight = u"100";
    std::u16string tableLeft = u"5";
    // Also reaches the label's inner STYLE, so a bad width there would show up in two places.
    std::u16string labelWidth = u"120";
    // Names both the placed Component and the Label definition; the page joins the two by name.
    std::u16string labelName = u"L1";
    std::u16string labelCaption = u"Hello";
    std::u16string buttonCaption = u"Next";
    // Matched against page titles. "Details" is the title of page 3, which becomes Page=3 in the
    // button's data-url; a title no page has fails the page.
    std::u16string buttonTarget = u"Details";
    // The Link runs from the table to this name. Anything other than "B1" leaves the button
    // without a link, and the page fails.
    std::u16string linkDestination = u"B1";
    // false leaves G1 placed on page 1 with no definition, which fails the page.
    bool defineGauge = true;
};

// A small report: page 1 places a component of every kind (and holds a comment
// and an element that is no component), page 3 places nothing.
std::string SmallReport(const ReportShape& shape = {})
{
    // Every outside value passes through Xml, so the report text stays well-formed whatever the
    // shape holds.
    const std::string root = Utf8(shape.root);
    // The Title becomes the HTML page's TITLE element.
    std::string xml = "<" + root + " Title=\"Sales\">";
    xml += "<Style WebGenerated=\"" + Xml(shape.webGenerated) + "\"/>";
    xml += "<Pages>";
    xml += "<Page Position=\"1\" Title=\"Overview\" DefaultViewpoint=\"" + Xml(shape.defaultViewpoint) + "\">";
    // A comment node among the placed components; the expected page shows that it produces
    // nothing.
    xml += "<!-- placed components -->";
    // The table sits at top 10; the expected DIV has top 40 because the toolbar's 30 pixels are
    // added.
    xml += "<Component Name=\"" + Xml(shape.tableName) + "\" Top=\"" + Xml(shape.tableTop) +
           "\" Height=\"" + Xml(shape.tableHeight) + "\" Width=\"" + Xml(shape.tableWidth) + "\" Left=\"" +
           Xml(shape.tableLeft) + "\"/>";
    // W1 has no BorderStyle, and C1 below has BorderStyle 0. Neither gets the border class; only
    // T1's BorderStyle 1 does.
    xml += "<Component Name=\"W1\" Top=\"120\" Height=\"100\" Width=\"200\" Left=\"5\"/>";
    xml += "<Component Name=\"C1\" Top=\"10\" Height=\"210\" Width=\"300\" Left=\"210\"/>";
    xml += "<Component Name=\"D1\" Top=\"230\" Height=\"50\" Width=\"100\" Left=\"5\"/>";
    xml += "<Component Name=\"F1\" Top=\"230\" Height=\"50\" Width=\"100\" Left=\"110\"/>";
    xml += "<Component Name=\"N1\" Top=\"290\" Height=\"20\" Width=\"100\" Left=\"5\"/>";
    xml += "<Component Name=\"S1\" Top=\"290\" Height=\"20\" Width=\"100\" Left=\"110\"/>";
    // G1 is defined as a Gauge below. The expected page gives it an empty DIV and the XML form
    // gives it no view call.
    xml += "<Component Name=\"G1\" Top=\"320\" Height=\"20\" Width=\"100\" Left=\"5\"/>";
    xml += "<Component Name=\"" + Xml(shape.labelName) + "\" Top=\"0\" Height=\"20\" Width=\"" +
           Xml(shape.labelWidth) + "\" Left=\"5\"/>";
    // A negative left (-5) is written unchanged into the expected DIV.
    xml += "<Component Name=\"B1\" Top=\"350\" Height=\"24\" Width=\"80\" Left=\"-5\"/>";
    // Not a Component element, even though it shares the table's name. The expected page holds
    // only one T1 DIV, so only Component children are placed.
    xml += "<Placeholder Name=\"T1\" Top=\"0\" Height=\"1\" Width=\"1\" Left=\"0\"/>";
    xml += "</Page>";
    // Page 3 places nothing and gives the button its target title. No page 2 exists, so posting
    // Page=2 triggers the bad-page redirect.
    xml += "<Page Position=\"3\" Title=\"Details\" DefaultViewpoint=\"Detail\"/>";
    xml += "</Pages>";
    // This link supplies the button's data-viewpoint: its SourceName (T1 by default) is what the
    // expected page shows.
    xml += "<Links><Link SourceName=\"" + Xml(shape.tableName) + "\" DestinationName=\"" + Xml(shape.linkDestination) +
           "\"/></Links>";
    xml += "<Components>";
    xml += "<Table Name=\"" + Xml(shape.tableName) + "\" BorderStyle=\"1\"/>";
    xml += "<Worksheet Name=\"W1\"/>";
    xml += "<Chart Name=\"C1\" BorderStyle=\"0\"/>";
    xml += "<DimensionExplorer Name=\"D1\"/>";
    xml += "<FieldPicker Name=\"F1\"/>";
    xml += "<Navigator Name=\"N1\"/>";
    xml += "<SectionNavigator Name=\"S1\"/>";
    // Skipping the definition while keeping the placement is what the "placed component without
    // definition" failure case relies on.
    if (shape.defineGauge) xml += "<Gauge Name=\"G1\"/>";
    xml += "<Label Name=\"" + Xml(shape.labelName) + "\" Caption=\"" + Xml(shape.labelCaption) + "\"/>";
    xml += "<TransitionButtonCtl Name=\"B1\" PageToGoto=\"" + Xml(shape.buttonTarget) + "\" Caption=\"" +
           Xml(shape.buttonCaption) + "\"/>";
    // The URI is stored scrambled; StoredUri's output goes into the attribute as it stands.
    xml += "<CubeWrapper Name=\"Cube\" EncryptedURI=\"" + StoredUri(shape.uri) + "\"/>";
    xml += "</Components>";
    xml += "</" + root + ">";
    return xml;
}

// std::to_string yields only ASCII digits and '-', so widening each char to char16_t is exact. For
// example, -5 becomes u"-5".
std::u16string Decimal(LONG number)
{
    const std::string digits = std::to_string(number);
    return std::u16string(digits.begin(), digits.end());
}

// --- The expected page, from the page's literals.

// A component's view call.
std::u16string View(const std::u16string& name, const std::u16string& part, const std::u16string& viewId, bool xml)
{
    // Each view call is guarded by redraw, which OLAP.HandleCommands sets earlier in the page. The
    // xml flag only swaps "text/html" for "text/enc-html". For example, View(u"C1", u"Chart",
    // u"Chart", false) gives <% if(redraw){Response.Write(OLAP.GetView("C1", "Chart", "text/html",
    // "Chart"))}%>.
    return u"<% if(redraw){Response.Write(OLAP.GetView(\"" + name + u"\", \"" + part +
           (xml ? u"\", \"text/enc-html\", \"" : u"\", \"text/html\", \"") + viewId + u"\"))}%>";
}

// A placed component's DIV (top already moved down by the toolbar's 30 pixels).
std::u16string Div(const std::u16string& name, const std::u16string& width, const std::u16string& height,
                   const std::u16string& top, const std::u16string& left, bool border, const std::u16string& inner)
{
    // The text must match the page byte for byte, including the missing blank before ID and the
    // blank after the border class. Callers pass top with the 30 toolbar pixels already added.
    return u"<DIV STYLE=\"position:absolute;width:" + width + u"px; height:" + height + u"px;top:" + top +
           u"px;left:" + left + u"px;" + u"\"ID=\"" + name + u"_div\" " + (border ? u"class=\"PM-CompBorder\" " : u"") +
           u">" + inner + u"</DIV>";
}

struct Expected {
    // The report's id. It appears in the logon redirect, SaveView, FetchProjectForObject2, the
    // form's lastrequest, the parameter dialog and the button's data-url and data-project.
    LONG id = 0;
    bool xml = false;
    // false for a page shown again, whose page omits the ClearUndoStacks block.
    bool clearUndo = true;
};

std::u16string ExpectedViewerPage(const Expected& e)
{
    const std::u16string id = Decimal(e.id);
    // \x26 is the JavaScript escape for '&' inside the script string, so the id and token stay a
    // single query string without a raw ampersand in the server block.
    const std::u16string redirect =
        u"Response.Redirect(\"seclogonform.tkp?id=" + id + u"\\x26PXNLOGONTOKEN=TOKEN-1\" );";
    std::u16string page;
    // The XML form wraps everything in a components element and never writes HTML, HEAD or BODY.
    if (e.xml) page += u"<?xml version=\"1.0\" encoding=\"utf-8\"?><components>";
    page += u"<% @language=JavaScript codepage=65001%><% Response.Expires = 0;";
    page += u"var OLAP = Server.CreateObject(\"Tarrowin115.Qvri.Manager.1\");";
    page += u"Session.CodePage = 65001;%>";
    if (!e.xml) {
        page += u"<% Response.ContentType = \"text/html; CHARSET=utf-8\"%>";
        page += u"<HTML>";
        page += u"<HEAD><TITLE>Sales</TITLE><NOSCRIPT>This application requires scripting to be enabled in your "
                u"browser.</NOSCRIPT><% OLAP.RenderIncludes(\"\") %>";
        page += u"<script language=\"JavaScript\">function SaveView(){ showSaveViewDialog('en','TOKEN-1'," + id +
                u"); }</script>";
        page += u"</HEAD>";
        page += u"<BODY>";
        page += u"<div id=\"LoadingScreen\" style=\"z-index:99;position:absolute;width:10000px;height:100%;"
                u"background-color:white;visibility:visible;cursor:wait\"></div>";
    } else {
        page += u"<% Response.ContentType = \"text/xml; CHARSET=utf-8\"%>";
    }
    // If FetchProjectForObject2 reports that a logon is needed, the page redirects to the logon
    // form. Everything after this opens the else block, which the final <% }; %> closes.
    page += u"<% var needLogon = OLAP.FetchProjectForObject2(" + id + u",'TOKEN-1'); if(needLogon) {" + redirect +
            u" }else{%>";
    page += u"\r\n";
    // The parameter check exists only in the HTML form. MoreNeeded writes a posting form and opens
    // the parameter dialog, Error redirects to the missing-parameters page, and AllOK renders the
    // components.
    if (!e.xml) {
        page += u"<% \t\t\t\t\t\tvar coHandleParamAllOK = 0; \t\t\t\t\t\tvar coHandleParamMoreNeeded = 1; "
                u"\t\t\t\t\t\tvar coHandleParamError = 2;  \t\t\t\t\t\tvar handleParamStatus = "
                u"OLAP.CheckParameters('Sales by region'); if( handleParamStatus == coHandleParamMoreNeeded){ %>";
        // lastrequest is the request URL rebuilt from the server root, the script name and the
        // query string given by ViewRequest, with '&' written as &amp; in the attribute.
        page += u"<FORM METHOD=\"POST\" ID=\"Submit\" NAME=\"Submit\" ACTION=\"\"> \t         "
                u"<INPUT ID=\"call\" NAME=\"call\" TYPE=\"hidden\"></INPUT> \t\t\t "
                u"<INPUT ID=\"call_id\" NAME=\"call_id\" TYPE=\"hidden\" VALUE=\"0\"></INPUT> \t\t\t "
                u"<INPUT ID=\"lastrequest\" NAME=\"lastrequest\" TYPE=\"hidden\" "
                u"VALUE=\"http://localhost/tarrowin/infoobject.zpg?action=0&amp;id=" +
                id +
                u"\"></INPUT> \t\t\t <INPUT TYPE='HIDDEN' NAME='PXNLOGONTOKEN' VALUE=\"TOKEN-1\"></INPUT></FORM>";
        page += u"<script language='JavaScript'> InvokeSetParametersDialog(" + id + u"); </script>";
        page += u"<%} else if(handleParamStatus == coHandleParamError){";
        page += u"Response.Redirect(\"http://localhost/styles/shared/paramsmissing_en.html\");";
        page += u"} else if( handleParamStatus == coHandleParamAllOK){ %>";
    }
    // redraw is set here, before any component's view call tests it.
    page += u"<% var redraw = OLAP.HandleCommands() %>";
    // ChangePage(1) because no Page was posted, and the first page by position is page 1.
    page += u"\r\n<% if( OLAP(\"Application\") ) { OLAP(\"Application\").ChangePage(1) } %>\r\n";
    // The undo stacks are cleared only when this view shows a page other than the one last shown
    // for the object; EdgeCases checks first views, repeats and changes of page.
    const std::u16string clear =
        e.clearUndo ? u"\r\n<% if( OLAP(\"Application\") ) { OLAP(\"Application\").ClearUndoStacks() } %>\r\n" : u"";
    if (!e.xml) {
        page += u"<div id=\"Application_div\" style=\"display:none\"><%Response.Write(OLAP.GetView(\"Application\", "
                u"\"Application\", \"text/html\", \"Application\"))%>\r\n</div>";
        page += clear;
        page += u"<div id=\"ToolBar_div\" style=\"height: 30px\"><%Response.Write(OLAP.GetView(\"ToolBar\", "
                u"\"application\", \"text/html\", \"toolbar\"))%></div>";
        // T1: top 10 + 30 = 40 and a border because of BorderStyle 1. The Table and Worksheet view
        // ids here match W1's, so only the name tells the two apart.
        page += Div(u"T1", u"200", u"100", u"40", u"5", true, View(u"T1", u"Table", u"Worksheet", false));
        page += Div(u"W1", u"200", u"100", u"150", u"5", false, View(u"W1", u"Table", u"Worksheet", false));
        page += Div(u"C1", u"300", u"210", u"40", u"210", false, View(u"C1", u"Chart", u"Chart", false));
        page += Div(u"D1", u"100", u"50", u"260", u"5", false,
                    View(u"D1", u"DimensionExplorer", u"DimensionExplorer", false));
        // Only the field picker's view is wrapped in an extra inner DIV.
        page += Div(u"F1", u"100", u"50", u"260", u"110", false,
                    u"<DIV>" + View(u"F1", u"FieldPicker", u"FieldPicker", false) + u"</DIV>");
        page += Div(u"N1", u"100", u"20", u"320", u"5", false, View(u"N1", u"Orientation", u"Navigator", false));
        page += Div(u"S1", u"100", u"20", u"320", u"110", false,
                    View(u"S1", u"Orientation", u"SectionNavigator", false));
        page += Div(u"G1", u"100", u"20", u"350", u"5", false, u"");
        // The label sits at top 0, giving 30. Its inner text is the label stylesheet's output,
        // with the placed width and height in its style.
        page += Div(u"L1", u"120", u"20", u"30", u"5", false,
                    u"<DIV CLASS=\"PM-Label\" ID=\"L1_label\" STYLE=\"overflow:hidden;width:120px;height:20px;\">"
                    u"Hello</DIV>");
        // B1: top 350 + 30 = 380. Page=3 comes from PageToGoto "Details", data-viewpoint from the
        // link's source T1, and data-project is the id.
        page += Div(u"B1", u"80", u"24", u"380", u"-5", false,
                    u"<BUTTON TYPE=\"button\" CLASS=\"PM-TransitionButton\" ID=\"B1_button\" TITLE=\"Details\" "
                    u"data-url=\"infoobject.zpg?action=0&amp;id=" +
                        id + u"&amp;PXNLOGONTOKEN=TOKEN-1&amp;Page=3\" data-viewpoint=\"T1\" data-project=\"" + id +
                        u"\" onclick=\"window.location.href = this.getAttribute('data-url');\">Next</BUTTON>");
        // finalize runs RepositionForTitle and then whatever window.onload held before, so an
        // earlier onload handler is chained rather than lost.
        page += u"<script language=\"JavaScript\">function finalize() {\t\t\t\t\t\t\tRepositionForTitle();"
                u"\t\t\t\t\t\t\tif (PageInit) PageInit();\t\t\t};";
        page += u"PageInit = window.onload; window.onload = finalize;</script>";
        // The first <% }; %> closes the AllOK branch of the parameter check and the second closes
        // the needLogon else.
        page += u"<% }; %><% }; %>";
        page += u"</BODY></HTML>";
    } else {
        // The XML form has view calls only. There is no hidden Application DIV or toolbar DIV, and
        // nothing for the gauge, label or button, which are rendered by stylesheets.
        page += u"<%Response.Write(OLAP.GetView(\"Application\", \"Application\", \"text/enc-html\", "
                u"\"Application\"))%>\r\n";
        page += clear;
        page += u"<%Response.Write(OLAP.GetView(\"ToolBar\", \"application\", \"text/enc-html\", \"toolbar\"))%>";
        page += View(u"T1", u"Table", u"Worksheet", true);
        page += View(u"W1", u"Table", u"Worksheet", true);
        page += View(u"C1", u"Chart", u"Chart", true);
        page += View(u"D1", u"DimensionExplorer", u"DimensionExplorer", true);
        page += View(u"F1", u"FieldPicker", u"FieldPicker", true);
        page += View(u"N1", u"Orientation", u"Navigator", true);
        page += View(u"S1", u"Orientation", u"SectionNavigator", true);
        // A single closer, because there is no parameter block to close here.
        page += u"<% }; %>";
        page += u"</components>";
    }
    return page;
}

std::size_t Count(std::u16string_view text, std::u16string_view part)
{
    // Counts non-overlapping occurrences because each search resumes after the match.
    // Count(u"<%<%", u"<%") is 2, while Count(u"aaa", u"aa") is 1.
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::u16string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Quotes that end or begin something: not preceded by an odd run of backslashes.
std::size_t UnescapedQuotes(std::u16string_view text, char16_t quote)
{
    // A quote preceded by an odd run of backslashes is escaped and not counted. In \" there is one
    // backslash, so the quote is not counted; in \\" there are two, so it is.
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != quote) continue;
        std::size_t backslashes = 0;
        while (backslashes < i && text[i - 1 - backslashes] == u'\\') ++backslashes;
        if (backslashes % 2 == 0) ++count;
    }
    return count;
}

class ViewerPageTest : public DesktopFixture {
protected:
    void TearDown() override
    {
        // The key is deleted before the fixture's own teardown, so the ActiveX choice of a later
        // test starts from the defaults.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRichClientKey);
        DesktopFixture::TearDown();
    }

    void SetDesktopSettings(std::optional<std::u16string> settings)
    {
        // The fixture's user is registered as an administrator named ann. A desktopsettings entry
        // exists only when settings is given, which lets a test cover the case with no settings at
        // all.
        reportserver::UserData user;
        user.id = desktop_fixture::kUserId;
        user.name = u"ann";
        user.administrator = true;
        if (settings) user.settings[u"desktopsettings"] = *settings;
        platform.AddUser(user);
    }

    void SetRichClient(std::optional<std::u16string> classId, std::optional<std::u16string> codeBase)
    {
        HKEY key = nullptr;
        // On failure the ASSERT returns from this void helper before any value is written.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRichClientKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        // The byte size includes the terminating null: "/viewer/Other.cab" has 17 characters,
        // giving (17 + 1) * 2 = 36 bytes.
        auto put = [&](const char16_t* name, const std::u16string& value) {
            RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
        };
        // Only the given values are written. A key holding just CLASSID is one of the cases
        // EdgeCases checks.
        if (classId) put(u"CLASSID", *classId);
        if (codeBase) put(u"CODEBASE", *codeBase);
        RegCloseKey(key);
    }

    void SetObjectProperty(LONG id, const char16_t* name, const CComVariant& value)
    {
        // The stored object is copied, changed and stored back. The id must already exist, since
        // Find's result is dereferenced without a check.
        reportserver::ObjectData object = *platform.Find(id);
        object.properties->Set(name, value);
        platform.Store(object);
    }

    // A request for the view of the object, as the desktop sends it.
    std::unique_ptr<reportserver::WebRequest> ViewRequest(LONG id)
    {
        auto request = NewRequest(id);
        request->SetScriptName(u"/tarrowin/infoobject.zpg");
        request->SetQueryString(u"action=0&id=" + ToText(id));
        return request;
    }

    // The page that viewing the object writes; the dispatcher's result must be expected.
    std::u16string View(desktop_fixture::PluginHold& plugin, reportserver::WebRequest& request,
                        HRESULT expected = S_OK)
    {
        // Page 0 is the viewer page. The text is returned even when the HRESULT differs, so
        // callers can still compare the output.
        EXPECT_EQ(plugin->DispatchDesktopPage(request.Object(), 0, 0), expected);
        return request.Text();
    }
};

// ---------------------------------------------------------------------------
// The script page.

TEST_F(ViewerPageTest, HtmlPageOfTheSmallReportIsExact)
{
    // A fresh report and plugin give the default view: page 1, HTML, script viewer, first view.
    const LONG id = AddReport(u"Sales", SmallReport());
    auto plugin = NewPlugin(id);
    auto request = ViewRequest(id);
    EXPECT_EQ(View(plugin, *request), ExpectedViewerPage({.id = id}));
    // Nothing posted "preview", so the session flag is written as false.
    EXPECT_EQ(session.Value(u"preview")->boolVal, VARIANT_FALSE);
}

TEST_F(ViewerPageTest, XmlPageOfTheSmallReportIsExact)
{
    const LONG id = AddReport(u"Sales", SmallReport());
    auto plugin = NewPlugin(id);
    auto request = ViewRequest(id);
    // The "xml" post value selects the XML form of the same page.
    request->SetPostValue(u"xml", u"true");
    const std::u16string page = View(plugin, *request);
    EXPECT_EQ(page, ExpectedViewerPage({.id = id, .xml = true}));
    // Guards against any HTML-only piece leaking into the XML form, on top of the exact
    // comparison.
    for (const char16_t* html : {u"<HTML", u"<HEAD", u"<DIV", u"<div", u"CheckParameters", u"\"text/html\""})
        EXPECT_EQ(page.find(html), std::u16string::npos) << Utf8(html);
}

TEST_F(ViewerPageTest, PageMinus10000IsPageZero)
{
    const LONG id = AddReport(u"Sales", SmallReport());
    auto plugin = NewPlugin(id);
    auto request = ViewRequest(id);
    // Page -10000 writes the same text as page 0 and succeeds the same way.
    EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), -10000, 0), S_OK);
    EXPECT_EQ(request->Text(), ExpectedViewerPage({.id = id}));
}

TEST_F(ViewerPageTest, PreviewFlagIsRememberedOnEveryView)
{
    const LONG id = AddReport(u"Sales", SmallReport());
    auto plugin = NewPlugin(id);
    // Only the exact text "true" sets the flag; "TRUE" and a missing value clear it. The last step
    // shows that the flag is written on every view and never kept from the previous one.
    for (const auto& [posted, expected] : std::vector<std::pair<std::optional<std::u16string>, VARIANT_BOOL>>{
             {u"true", VARIANT_TRUE},
             {u"TRUE", VARIANT_FALSE},
             {std::nullopt, VARIANT_FALSE},
             {u"true", VARIANT_TRUE}}) {
        auto request = ViewRequest(id);
        if (posted) request->SetPostValue(u"preview", *posted);
        View(plugin, *request);
        const auto flag = session.Value(u"preview");
        ASSERT_TRUE(flag.has_value());
        EXPECT_EQ(flag->vt, VT_BOOL);
        EXPECT_EQ(flag->boolVal, expected);
    }
}

// ---------------------------------------------------------------------------
// The edge cases of choosing and writing the page, one view each (after an
// optional earlier view of the same object in the same session).

struct EdgeCase {
    // Passed to SCOPED_TRACE so that a failure names its case.
    const char* name = "";
    ReportShape report{};
    std::optional<std::u16string> desktopSettings{};
    // The Rich Client key is created only when either value is set; otherwise the case runs with
    // the key deleted.
    std::optional<std::u16string> classId{};   // "Rich Client" key values; the key exists when either is set
    std::optional<std::u16string> codeBase{};
    // Viewed first, in the same plugin and session, so the case can see what the object last
    // showed.
    std::optional<std::u16string> earlierPage{};  // a view of this page first
    std::optional<std::u16string> page{};         // the posted "Page"
    // Together with secure, decides the server root seen in the bad-page redirect: port 80 is left
    // out, other ports are kept.
    LONG port = 80;
    bool secure = false;
    // Substrings that must appear in the page, and substrings in absent that must not.
    std::vector<std::u16string> present{};
    std::vector<std::u16string> absent{};
};

TEST_F(ViewerPageTest, EdgeCases)
{
    // Marks the script viewer's page; the ActiveX page lacks it.
    const std::u16string script = u"Server.CreateObject(\"Tarrowin115.Qvri.Manager.1\")";
    // Marks the ActiveX page, which carries the class id in getCLASSID.
    const std::u16string activeX = u"function getCLASSID() { return '";
    const std::u16string clearUndo = u"OLAP(\"Application\").ClearUndoStacks()";
    const std::u16string notice =
        u"<% response.write \"<DIV Style='font-weight:bold' class='PM-Font'>This is a view created by a previous "
        u"version of Quenvari. See your administrator about getting it updated.</DIV>\" %>";
    // The bad-page redirect text, built on the server root. Only the root varies between the cases
    // that use it.
    auto badPage = [](const std::u16string& root) {
        return u"<% Response.Clear(); Response.Redirect(\"" + root +
               u"/styles/shared/incorrectpageno_en.html\");Response.End(); %>";
    };
    ReportShape webGenerated;
    webGenerated.webGenerated = u"True";
    ReportShape oldView;
    oldView.root = u"OLAPView";

    // Cases with page 2 rely on SmallReport having pages 1 and 3 only. The ActiveX cases check
    // that both template placeholders, %1 and %2, are replaced.
    const std::vector<EdgeCase> cases = {
        {.name = "web-generated report ignores the ActiveX choice", .report = webGenerated,
         .desktopSettings = u"a=1&Quenvari_vwr=0", .present = {script}, .absent = {activeX}},
        {.name = "Quenvari_vwr=0 chooses the ActiveX viewer", .desktopSettings = u"a=1&Quenvari_vwr=0",
         .present = {u"<%@ Language=VBScript CodePage=65001 %>",
                     activeX + kDefaultClassId + u"'; }",
                     u"function getCODEBASE() { return '" + std::u16string(kDefaultCodeBase) + u"'; }"},
         .absent = {script, u"%1", u"%2"}},
        {.name = "Quenvari_vwr=1 keeps the script viewer", .desktopSettings = u"a=1&Quenvari_vwr=1",
         .present = {script}, .absent = {activeX}},
        {.name = "no Quenvari_vwr pair keeps the script viewer", .desktopSettings = u"a=1",
         .present = {script}, .absent = {activeX}},
        {.name = "no desktop settings keep the script viewer", .present = {script}, .absent = {activeX}},
        {.name = "Rich Client key with only CLASSID keeps both defaults", .desktopSettings = u"Quenvari_vwr=0",
         .classId = u"CLSID:11111111-2222-3333-4444-555555555555",
         .present = {activeX + kDefaultClassId + u"'; }", std::u16string(kDefaultCodeBase)},
         .absent = {u"11111111"}},
        {.name = "Rich Client key with both values replaces both", .desktopSettings = u"Quenvari_vwr=0",
         .classId = u"CLSID:11111111-2222-3333-4444-555555555555", .codeBase = u"/viewer/Other.cab",
         .present = {activeX + u"CLSID:11111111-2222-3333-4444-555555555555'; }",
                     u"function getCODEBASE() { return '/viewer/Other.cab'; }"},
         .absent = {kDefaultClassId}},
        {.name = "OLAPView root gives only the notice", .report = oldView, .page = u"3", .present = {notice},
         .absent = {script}},
        {.name = "page 2 of pages 1 and 3 redirects on port 80 without the port", .page = u"2",
         .present = {badPage(u"http://localhost")}, .absent = {u"<HTML>", u"ChangePage"}},
        {.name = "page 2 on port 8080", .page = u"2", .port = 8080, .present = {badPage(u"http://localhost:8080")}},
        {.name = "page 2 on a secure port 443", .page = u"2", .port = 443, .secure = true,
         .present = {badPage(u"https://localhost:443")}},
        {.name = "a page that is not a whole number redirects", .page = u"1x",
         .present = {badPage(u"http://localhost")}, .absent = {u"ChangePage"}},
        {.name = "page 3 shown first clears the undo stacks", .page = u"3",
         .present = {u"ChangePage(3)", clearUndo}},
        {.name = "page 3 shown again does not", .earlierPage = u"3", .page = u"3", .present = {u"ChangePage(3)"},
         .absent = {clearUndo}},
        {.name = "coming from page 1 to page 3 does", .earlierPage = u"1", .page = u"3", .present = {clearUndo}},
        {.name = "BorderStyle 1 gets the border class, 0 and none do not",
         .present = {u"ID=\"T1_div\" class=\"PM-CompBorder\" >", u"ID=\"C1_div\" >", u"ID=\"W1_div\" >"},
         .absent = {u"ID=\"C1_div\" class", u"ID=\"W1_div\" class"}},
    };

    // One fixture serves every case, so the settings, the registry key, the report and the plugin
    // are reset for each. A new report per case means that the only earlier view of the object is
    // the one earlierPage asks for.
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetDesktopSettings(c.desktopSettings);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRichClientKey);
        if (c.classId || c.codeBase) SetRichClient(c.classId, c.codeBase);
        const LONG id = AddReport(u"Sales", SmallReport(c.report));
        auto plugin = NewPlugin(id);
        if (c.earlierPage) {
            auto earlier = ViewRequest(id);
            earlier->SetPostValue(u"Page", *c.earlierPage);
            View(plugin, *earlier);
        }
        auto request = ViewRequest(id);
        if (c.page) request->SetPostValue(u"Page", *c.page);
        request->SetServerPort(c.port);
        // A secure request turns the root into https and keeps port 443, as the third page-2 case
        // expects.
        if (c.secure) request->SetServerVariable(u"HTTPS", u"on");
        const std::u16string page = View(plugin, *request);
        for (const std::u16string& part : c.present)
            EXPECT_NE(page.find(part), std::u16string::npos) << "missing: " << Utf8(part) << "\nin: " << Utf8(page);
        for (const std::u16string& part : c.absent)
            EXPECT_EQ(page.find(part), std::u16string::npos) << "present: " << Utf8(part);
    }
}

// The template of the ActiveX viewer's page, as the library carries it.
std::u16string ActiveXTemplate()
{
    // Read as raw bytes and decoded from UTF-8. A missing file yields empty text, after which
    // Replace reports each placeholder it cannot find.
    std::ifstream file(std::string(ANALYSIS_SOURCE_DIR) + "/plugin/resources/templates/2023.html", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return win::FromUtf8(text);
}

std::u16string Replace(std::u16string text, std::u16string_view what, std::u16string_view with)
{
    // Replaces the first occurrence only. A missing placeholder is reported, and the text is
    // returned unchanged, so the following comparison fails as well.
    const std::size_t at = text.find(what);
    EXPECT_NE(at, std::u16string::npos) << Utf8(what);
    if (at != std::u16string::npos) text.replace(at, what.size(), with);
    return text;
}

TEST_F(ViewerPageTest, ActiveXPageIsTheTemplateWithTheControlsClassAndCodeBase)
{
    SetDesktopSettings(u"Quenvari_vwr=0");
    const LONG id = AddReport(u"Sales", SmallReport());
    auto plugin = NewPlugin(id);
    auto request = ViewRequest(id);
    // The quoted placeholders '%1' and '%2' are replaced, quotes included, by the default class id
    // and code base, since the key does not exist yet.
    EXPECT_EQ(View(plugin, *request),
              Replace(Replace(ActiveXTemplate(), u"'%1'", u"'" + std::u16string(kDefaultClassId) + u"'"), u"'%2'",
                      u"'" + std::u16string(kDefaultCodeBase) + u"'"));

    // Values of the registry stand in script strings: they are JavaScript-encoded.
    SetRichClient(u"CLSID:1'); alert(1); </script><% x %>", u"/a\\b.cab");
    // The key values are now JavaScript-encoded: ' becomes \', < and > become \x3C and \x3E, and
    // the single backslash of /a\b.cab is doubled.
    auto configured = ViewRequest(id);
    EXPECT_EQ(View(plugin, *configured),
              Replace(Replace(ActiveXTemplate(), u"'%1'", u"'CLSID:1\\'); alert(1); \\x3C/script\\x3E\\x3C% x %\\x3E'"),
                      u"'%2'", u"'/a\\\\b.cab'"));
}

TEST_F(ViewerPageTest, ActiveXPageNeedsALogonToken)
{
    SetDesktopSettings(u"Quenvari_vwr=0");
    const LONG id = AddReport(u"Sales", SmallReport());
    auto plugin = NewPlugin(id);
    auto request = ViewRequest(id);
    // The token is removed from both the post and the session, so no source of a token remains.
    request->RemovePostValue(u"PXNLOGONTOKEN");
    session.RemoveValue(u"PXNLOGONTOKEN");
    // Without a token the ActiveX page fails and writes nothing at all.
    EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 0, 0), E_FAIL);
    EXPECT_TRUE(request->Output().empty());
}

TEST_F(ViewerPageTest, OldViewNoticeIsTheWholePage)
{
    ReportShape shape;
    shape.root = u"OLAPView";
    const LONG id = AddReport(u"Sales", SmallReport(shape));
    auto plugin = NewPlugin(id);
    auto request = ViewRequest(id);
    // The notice is the entire output, without even the script preamble.
    EXPECT_EQ(View(plugin, *request),
              u"<% response.write \"<DIV Style='font-weight:bold' class='PM-Font'>This is a view created by a previous "
              u"version of Quenvari. See your administrator about getting it updated.</DIV>\" %>");
}

TEST_F(ViewerPageTest, XmlModeWithABadPageHasNoClosingElement)
{
    const LONG id = AddReport(u"Sales", SmallReport());
    auto plugin = NewPlugin(id);
    auto request = ViewRequest(id);
    request->SetPostValue(u"xml", u"true");
    request->SetPostValue(u"Page", u"2");
    // The redirect ends the response, so the XML form is left without its closing components
    // element.
    EXPECT_EQ(View(plugin, *request),
              u"<?xml version=\"1.0\" encoding=\"utf-8\"?><components>"
              u"<% @language=JavaScript codepage=65001%><% Response.Expires = 0;"
              u"var OLAP = Server.CreateObject(\"Tarrowin115.Qvri.Manager.1\");Session.CodePage = 65001;%>"
              u"<% Response.Clear(); Response.Redirect(\"http://localhost/styles/shared/incorrectpageno_en.html\");"
              u"Response.End(); %>");
}

TEST_F(ViewerPageTest, CredentialsSuppliedFetchesWithoutAskingForALogon)
{
    const LONG id = AddReport(u"Sales", SmallReport());
    // With this property set, the page declares needLogon false and calls FetchProjectForObject
    // with no logon check.
    SetObjectProperty(id, u"OLAPCredentialsSupplied", CComVariant(u"true"));
    auto plugin = NewPlugin(id);
    auto request = ViewRequest(id);
    const std::u16string page = View(plugin, *request);
    EXPECT_NE(page.find(u"<% var needLogon = false; OLAP.FetchProjectForObject(" + Decimal(id) + u",'TOKEN-1');"),
              std::u16string::npos);
    EXPECT_EQ(page.find(u"FetchProjectForObject2"), std::u16string::npos);
}

// ---------------------------------------------------------------------------
// Failures: nothing is written and the request fails.

TEST_F(ViewerPageTest, BadPlacesAndMissingPartsFailTheWholePage)
{
    // Each case changes one field of a default shape, so any failure is caused by that change
    // alone.
    struct Case {
        const char* name;
        std::function<void(ReportShape&)> change;
    };
    // Tops must be whole numbers, widths plain numbers, every placed component must have a
    // definition, every button must have a link and an existing target page, and the root must be
    // one of the known kinds.
    const std::vector<Case> cases = {
        {"Top with a fraction", [](ReportShape& r) { r.tableTop = u"1.5"; }},
        {"Top with a blank", [](ReportShape& r) { r.tableTop = u" 10"; }},
        {"Top that is empty", [](ReportShape& r) { r.tableTop = u""; }},
        {"Width with a unit", [](ReportShape& r) { r.tableWidth = u"200px"; }},
        {"Width that breaks out of the style", [](ReportShape& r) { r.tableWidth = u"1;background:url(x)"; }},
        {"a placed component without definition", [](ReportShape& r) { r.defineGauge = false; }},
        {"a transition button without its link", [](ReportShape& r) { r.linkDestination = u"X9"; }},
        {"a transition button to a page that does not exist", [](ReportShape& r) { r.buttonTarget = u"Nowhere"; }},
        {"a root of another kind", [](ReportShape& r) { r.root = u"Workbook"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportShape shape;
        c.change(shape);
        const LONG id = AddReport(u"Sales", SmallReport(shape));
        auto plugin = NewPlugin(id);
        auto request = ViewRequest(id);
        // A failure leaves the output empty, so no partial page reaches the client.
        EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 0, 0), E_FAIL);
        EXPECT_TRUE(request->Output().empty());
    }
}

TEST_F(ViewerPageTest, SizesAndLeftAreDecimalNumbersWrittenAsGiven)
{
    struct Case {
        const char16_t* width;
        const char16_t* height;
        const char16_t* left;
    };
    // Decimals, a leading '-', a leading or trailing '.', leading zeros and values past the 32-bit
    // range are all accepted and written exactly as given; "007" stays "007".
    const Case accepted[] = {
        {u"10.5", u"7.25", u"-3"},
        {u"0.5", u"-0.5", u"-12.75"},
        {u".5", u"10.", u"0"},
        {u"4294967496", u"007", u"-4294967496.5"},
    };
    for (const Case& c : accepted) {
        SCOPED_TRACE(Utf8(c.width) + " " + Utf8(c.height) + " " + Utf8(c.left));
        ReportShape shape;
        shape.tableWidth = c.width;
        shape.tableHeight = c.height;
        shape.tableLeft = c.left;
        // The label gets the same width, because its inner STYLE repeats the width and must take
        // it as written.
        shape.labelWidth = c.width;
        const LONG id = AddReport(u"Sales", SmallReport(shape));
        auto plugin = NewPlugin(id);
        auto request = ViewRequest(id);
        ASSERT_EQ(plugin->DispatchDesktopPage(request->Object(), 0, 0), S_OK);
        const std::u16string page = request->Text();
        // The table's top stays at 10, so the DIV's top is 40 in every case.
        const std::u16string div = u"<DIV STYLE=\"position:absolute;width:" + std::u16string(c.width) + u"px; height:" +
                                   c.height + u"px;top:40px;left:" + c.left + u"px;\"ID=\"T1_div\" ";
        EXPECT_NE(page.find(div), std::u16string::npos) << Utf8(page);
        // The label's stylesheet is given the width as it stands.
        EXPECT_NE(page.find(u"ID=\"L1_label\" STYLE=\"overflow:hidden;width:" + std::u16string(c.width) + u"px;"),
                  std::u16string::npos);
    }

    // Anything else fails the page, so that no other text enters the style.
    const char16_t* refused[] = {u"",          u"-",       u".",         u"-.",       u"1.2.3",        u"+5",
                                 u" 5",        u"5 ",      u"1e3",       u"0x10",     u"10px",         u"--5",
                                 u"5-",        u"1,5",     u"\u0661\u0662", u"5;color:red", u"5\"><script>x()</script>"};
    // Each refused value is tried as width, height and left in turn, with every other field at its
    // default, so the failure comes from that value alone.
    for (const char16_t* value : refused) {
        for (int attribute = 0; attribute < 3; ++attribute) {
            SCOPED_TRACE(Utf8(value) + " as attribute " + std::to_string(attribute));
            ReportShape shape;
            (attribute == 0 ? shape.tableWidth : attribute == 1 ? shape.tableHeight : shape.tableLeft) = value;
            const LONG id = AddReport(u"Sales", SmallReport(shape));
            auto plugin = NewPlugin(id);
            auto request = ViewRequest(id);
            EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 0, 0), E_FAIL);
            EXPECT_TRUE(request->Output().empty());
        }
    }
}

// A new stylesheet directory under the temporary directory (name + the process id) with the source tree's
// transition stylesheet in its Application folder.
std::filesystem::path StylesheetDirectoryWithTransition(const std::string& name)
{
    // The process id in the name keeps concurrent test processes apart. The source Transition.xslt
    // is copied so the button still renders while a test supplies its own label stylesheet, and
    // overwrite_existing covers a directory left behind by an earlier run.
    const std::filesystem::path directory = std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()));
    std::filesystem::create_directories(directory / "Application");
    std::filesystem::copy_file(std::string(ANALYSIS_SOURCE_DIR) +
                                   "/platform/reportserver/stylesheets/Application/Transition.xslt",
                               directory / "Application" / "Transition.xslt",
                               std::filesystem::copy_options::overwrite_existing);
    return directory;
}

TEST_F(ViewerPageTest, FragmentThatCouldOpenAServerBlockFailsThePage)
{
    // A stylesheet directory whose label stylesheet writes text unescaped.
    const std::filesystem::path directory = StylesheetDirectoryWithTransition("viewer-styles-");
    // disable-output-escaping copies the caption as it stands, so a server block inside the
    // caption reaches the fragment unescaped.
    std::ofstream(directory / "Application" / "Label.xslt")
        << "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:output method=\"html\"/><xsl:template match=\"/*\"><div>"
           "<xsl:value-of select=\"@Caption\" disable-output-escaping=\"yes\"/></div></xsl:template>"
           "</xsl:stylesheet>";
    desktop_fixture::SetStylesheetDirectory(win::paths::FromNative(directory.string()));

    ReportShape shape;
    // A caption that would open a server block writing the session's token.
    shape.labelCaption = u"<% Response.Write(Session(\"PXNLOGONTOKEN\")) %>";
    const LONG id = AddReport(u"Sales", SmallReport(shape));
    auto plugin = NewPlugin(id);
    auto request = ViewRequest(id);
    // The fragment would open a server block, so the whole page fails and nothing is written.
    EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 0, 0), E_FAIL);
    EXPECT_TRUE(request->Output().empty());

    // The same caption through the stylesheet of the source tree is text.
    desktop_fixture::SetStylesheetDirectory(desktop_fixture::SourceStylesheetDirectory());
    auto again = ViewRequest(id);
    const std::u16string page = View(plugin, *again);
    EXPECT_NE(page.find(u">&lt;% Response.Write(Session(\"PXNLOGONTOKEN\")) %&gt;</DIV>"), std::u16string::npos);
    std::filesystem::remove_all(directory);
}

// A stylesheet directory of the test's own, in place of the source tree's while it lives.
class StylesheetDirectory {
public:
    // Sections 0 (transition buttons) and 3 (labels) by their stylesheets' text.
    StylesheetDirectory(const std::string& transition, const std::string& label)
        : m_path(std::filesystem::temp_directory_path() / ("viewer-own-styles-" + std::to_string(::getpid())))
    {
        // The directory name depends only on the process id, so two live instances would share it.
        // Each test here creates one at a time.
        std::filesystem::create_directories(m_path / "Application");
        std::ofstream(m_path / "Application" / "Transition.xslt") << transition;
        std::ofstream(m_path / "Application" / "Label.xslt") << label;
        // Every later stylesheet load reads from this directory until the destructor points back
        // at the source tree.
        desktop_fixture::SetStylesheetDirectory(win::paths::FromNative(m_path.string()));
    }
    // Copying is deleted, so only one owner restores the directory and removes the path.
    StylesheetDirectory(const StylesheetDirectory&) = delete;
    StylesheetDirectory& operator=(const StylesheetDirectory&) = delete;
    ~StylesheetDirectory()
    {
        // The source directory is restored before the files are removed, so no load is left
        // pointing at a missing directory.
        desktop_fixture::SetStylesheetDirectory(desktop_fixture::SourceStylesheetDirectory());
        std::filesystem::remove_all(m_path);
    }

private:
    std::filesystem::path m_path;
};

// A stylesheet that writes out the very document it is given.
constexpr const char* kCopyStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\" encoding=\"UTF-8\"/>"
    "<xsl:template match=\"/\"><xsl:copy-of select=\".\"/></xsl:template></xsl:stylesheet>";

// A report whose page 1 places the label L1 and the transition button B1 (to page 3, linked from T1), with
// the definitions given.
std::string ReportDefining(const std::string& label, const std::string& button)
{
    // Page 1 places the label and the button but no T1, yet the Link still names T1 as the source.
    // The button's viewpoint comes from that link, not from a placed table.
    return "<OLAPApplication Title=\"Sales\"><Style WebGenerated=\"False\"/><Pages>"
           "<Page Position=\"1\" Title=\"Overview\" DefaultViewpoint=\"Sales by region\">"
           "<Component Name=\"L1\" Top=\"0\" Height=\"20\" Width=\"120\" Left=\"5\"/>"
           "<Component Name=\"B1\" Top=\"350\" Height=\"24\" Width=\"80\" Left=\"-5\"/></Page>"
           "<Page Position=\"3\" Title=\"Details\"/></Pages>"
           "<Links><Link SourceName=\"T1\" DestinationName=\"B1\"/></Links><Components>" +
           label + button + "<CubeWrapper Name=\"Cube\" EncryptedURI=\"" + StoredUri(kOdboUri) +
           "\"/></Components></OLAPApplication>";
}

// What a stylesheet makes of a definition's own text, loaded into a document of its own and completed with the
// attributes of one rendering.
std::u16string TransformedText(IXMLDOMDocument* report, const char16_t* path,
                               const std::vector<std::pair<const char16_t*, CComVariant>>& attributes, int section)
{
    // Rebuilds, apart from the page, what a stylesheet should make of one definition. The
    // definition is serialised, loaded into a new document, given the rendering's attributes on
    // its root and transformed. An empty result means the EXPECTs above have already failed.
    CComPtr<IXMLDOMNode> definition;
    EXPECT_EQ(report->selectSingleNode(CComBSTR(path), &definition), S_OK);
    if (!definition) return {};
    CComBSTR xml;
    EXPECT_EQ(definition->get_xml(&xml), S_OK);
    CComPtr<IXMLDOMDocument> alone;
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                               reinterpret_cast<void**>(&alone)),
              S_OK);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // The definition's own text is loaded, so any namespaces declared on it come along with it.
    EXPECT_EQ(alone->loadXML(xml, &loaded), S_OK);
    CComPtr<IXMLDOMElement> root;
    EXPECT_EQ(alone->get_documentElement(&root), S_OK);
    if (!root) return {};
    // setAttribute replaces attributes that the definition already has, so the output shows the
    // rendering's values in their place.
    for (const auto& [name, value] : attributes) EXPECT_EQ(root->setAttribute(CComBSTR(name), value), S_OK);
    CComPtr<IXMLDOMDocument> stylesheet;
    // Section 3 is the label stylesheet and section 0 the transition button's, as the
    // StylesheetDirectory constructor notes.
    CAnalysisPlugin::LoadApplicationStylesheet(section, &stylesheet);
    CComBSTR output;
    EXPECT_EQ(alone->transformNode(stylesheet, &output), S_OK);
    return Text(output);
}

TEST_F(ViewerPageTest, DefinitionsReachTheirStylesheetsAsTheirOwnTextAndStayAsLoaded)
{
    // With copying stylesheets, each component's fragment is exactly its definition plus the
    // rendering's attributes, which makes it comparable with TransformedText.
    const StylesheetDirectory copies(kCopyStylesheet, kCopyStylesheet);
    struct Case {
        const char* name;
        std::string label;
        std::string button;
    };
    const Case cases[] = {
        {"plain definitions", "<Label Name=\"L1\" Caption=\"Hello\"/>",
         "<TransitionButtonCtl Name=\"B1\" PageToGoto=\"Details\" Caption=\"Next\"/>"},
        {"children, text, CDATA, comments and processing instructions",
         "<Label Name=\"L1\"><!-- note --><Caption>Hi &amp; <![CDATA[<there>]]></Caption><?pi data?>"
         "<Font Face=\"Arial\" Size=\"12\"/></Label>",
         "<TransitionButtonCtl Name=\"B1\" PageToGoto=\"Details\"><Text>Go</Text><!--x--><Appearance "
         "Face=\"Arial\"><Shape>Rounded</Shape></Appearance></TransitionButtonCtl>"},
        {"namespaces declared on the definitions",
         "<Label Name=\"L1\" xmlns:p=\"urn:p\" p:size=\"3\"><p:Caption>x</p:Caption></Label>",
         "<TransitionButtonCtl Name=\"B1\" PageToGoto=\"Details\" xmlns=\"urn:d\"><Appearance "
         "Face=\"Arial\"/></TransitionButtonCtl>"},
        {"the rendering's attributes already defined",
         "<Label Name=\"L1\" Height=\"999\" LabelName=\"other\" Width=\"1\"/>",
         "<TransitionButtonCtl Name=\"B1\" PageToGoto=\"Details\" PagePosition=\"77\" project=\"x\" "
         "SourceViewpoint=\"old\" ApplicationURL=\"javascript:x()\"/>"},
        {"text beyond ASCII and characters that need references",
         "<Label Name=\"L1\" Caption=\"Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9D\x84\x9E &quot;&lt;&gt;&apos;\"/>",
         "<TransitionButtonCtl Name=\"B1\" PageToGoto=\"Details\" Caption=\"&#xA0;&#x9;tab\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LONG id = AddReport(u"Sales", ReportDefining(c.label, c.button));
        auto plugin = NewPlugin(id);
        auto request = ViewRequest(id);
        CComPtr<IXMLDOMDocument> document;
        // Thrown turns an exception from the call into its HRESULT, so a throw fails the ASSERT
        // instead of ending the test.
        ASSERT_EQ(Thrown([&] { plugin->LoadReportXml(request->Object(), &document, false); }), S_OK);
        CComBSTR before;
        ASSERT_EQ(document->get_xml(&before), S_OK);

        CComBSTR page;
        // Page 1 is built directly from the loaded document, so that the document can be checked
        // afterwards.
        ASSERT_EQ(Thrown([&] { plugin->BuildViewerPage(request->Object(), document, 1, &page); }), S_OK);
        const std::u16string label = TransformedText(
            document, u"/OLAPApplication/Components/*[@Name='L1']",
            {{u"Height", CComVariant(u"20")}, {u"Width", CComVariant(u"120")}, {u"LabelName", CComVariant(u"L1")}},
            3);
        // Written with a plain '&'; the DOM escapes it to &amp; when the copied attribute is
        // serialised.
        const std::u16string url = u"infoobject.zpg?action=0&id=" + Decimal(id) + u"&PXNLOGONTOKEN=TOKEN-1";
        const std::u16string button =
            TransformedText(document, u"/OLAPApplication/Components/*[@Name='B1']",
                            {{u"PagePosition", CComVariant(static_cast<LONG>(3))},
                             {u"ApplicationURL", CComVariant(url.c_str())},
                             {u"SourceViewpoint", CComVariant(u"T1")},
                             {u"project", CComVariant(static_cast<LONG>(id))}},
                            0);
        EXPECT_NE(label.find(u"LabelName=\"L1\""), std::u16string::npos) << Utf8(label);
        EXPECT_NE(button.find(u"project=\"" + Decimal(id) + u"\""), std::u16string::npos) << Utf8(button);
        const std::u16string text = Text(page);
        // The label sits at top 0, which gives 30, and its fragment is the copied definition.
        EXPECT_NE(text.find(Div(u"L1", u"120", u"20", u"30", u"5", false, label)), std::u16string::npos)
            << Utf8(text) << "\n" << Utf8(label);
        EXPECT_NE(text.find(Div(u"B1", u"80", u"24", u"380", u"-5", false, button)), std::u16string::npos)
            << Utf8(text) << "\n" << Utf8(button);

        // Neither the request's copy nor the cached document took the rendering's attributes.
        CComBSTR after;
        // Building the page must not leave the rendering's attributes on the caller's document.
        ASSERT_EQ(document->get_xml(&after), S_OK);
        EXPECT_EQ(Text(after), Text(before));
        CComPtr<IXMLDOMDocument> again;
        // Loading again returns the kept copy, which must also be unchanged.
        ASSERT_EQ(Thrown([&] { plugin->LoadReportXml(request->Object(), &again, false); }), S_OK);
        CComBSTR cached;
        ASSERT_EQ(again->get_xml(&cached), S_OK);
        EXPECT_EQ(Text(cached), Text(before));
    }
}

TEST_F(ViewerPageTest, AStylesheetThatFailsOrRejectsADefinitionFailsThePage)
{
    // Renders a SPAN with the caption, except that a caption of 'reject' stops the transformation
    // through a terminating xsl:message.
    const std::string kRejecting =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/><xsl:template match=\"/\">"
        "<xsl:if test=\"*/@Caption = 'reject'\"><xsl:message terminate=\"yes\">rejected</xsl:message></xsl:if>"
        "<SPAN><xsl:value-of select=\"*/@Caption\"/></SPAN></xsl:template></xsl:stylesheet>";
    // Well-formed XML that is not a stylesheet, while kNotXml does not even parse.
    const std::string kNoXslt = "<html><body>not a stylesheet</body></html>";
    const std::string kNotXml = "<xsl:stylesheet";
    struct Case {
        const char* name;
        std::string transition;
        std::string label;
        std::string labelCaption;
        HRESULT expected;
    };
    const Case cases[] = {
        {"both stylesheets render", kRejecting, kRejecting, "fine", S_OK},
        {"the label's stylesheet rejects its definition", kRejecting, kRejecting, "reject", E_FAIL},
        {"the label's stylesheet is no XSLT", kRejecting, kNoXslt, "fine", E_FAIL},
        {"the button's stylesheet is no XSLT", kNoXslt, kRejecting, "fine", E_FAIL},
        {"the button's stylesheet is no XML", kNotXml, kRejecting, "fine", E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, removed at the end of the iteration, so the next case
        // loads its own stylesheets.
        const StylesheetDirectory styles(c.transition, c.label);
        const LONG id = AddReport(u"Sales", ReportDefining("<Label Name=\"L1\" Caption=\"" + c.labelCaption + "\"/>",
                                                           "<TransitionButtonCtl Name=\"B1\" PageToGoto=\"Details\" "
                                                           "Caption=\"Next\"/>"));
        auto plugin = NewPlugin(id);
        auto request = ViewRequest(id);
        EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 0, 0), c.expected);
        if (FAILED(c.expected)) {
            EXPECT_TRUE(request->Output().empty());
        } else {
            const std::u16string page = request->Text();
            // The button's caption is "Next", and the same stylesheet serves both components here.
            EXPECT_NE(page.find(u"<SPAN>fine</SPAN>"), std::u16string::npos) << Utf8(page);
            EXPECT_NE(page.find(u"<SPAN>Next</SPAN>"), std::u16string::npos) << Utf8(page);
        }
    }
}

// A report that declares an entity for its label's caption, in the attribute and in the element, is viewed with
// the whole caption in both places, through the site's stylesheets and through one that declares an entity of its
// own for attribute values; so is the next view, from what the first one kept.
TEST_F(ViewerPageTest, InternalEntitiesOfReportsAndStylesheetsReachThePageWhole)
{
    // The entity's replacement text is "Acme & Co"; the page writes it escaped as "Acme &amp; Co".
    const std::string report =
        "<!DOCTYPE OLAPApplication [<!ENTITY co \"Acme &amp; Co\">]>" +
        ReportDefining("<Label Name=\"L1\" Caption=\"Sales of &co;\"><Caption>Sales of &co;</Caption></Label>",
                       "<TransitionButtonCtl Name=\"B1\" PageToGoto=\"Details\" Caption=\"Next for &co;\"/>");
    const LONG id = AddReport(u"Sales", report);
    auto plugin = NewPlugin(id);
    // The second view uses what the first one kept, and must still show the entity expanded.
    for (int view = 1; view <= 2; ++view) {
        SCOPED_TRACE(view);
        auto request = ViewRequest(id);
        const std::u16string page = View(plugin, *request);
        EXPECT_NE(page.find(u"height:20px;\">Sales of Acme &amp; Co</DIV>"), std::u16string::npos) << Utf8(page);
        EXPECT_NE(page.find(u">Next for Acme &amp; Co</BUTTON>"), std::u16string::npos) << Utf8(page);
    }

    // The stylesheet declares entities of its own and uses them in an attribute value template as
    // well as in text. Its TITLE becomes "L1 | PM-Label".
    const std::string label =
        "<!DOCTYPE xsl:stylesheet [<!ENTITY cls \"PM-Label\"><!ENTITY sep \" | \">]>"
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/><xsl:template match=\"/*\">"
        "<SPAN CLASS=\"&cls;\" TITLE=\"{@LabelName}&sep;&cls;\"><xsl:value-of select=\"@Caption\"/>&sep;"
        "<xsl:value-of select=\"Caption/text()\"/></SPAN></xsl:template></xsl:stylesheet>";
    const StylesheetDirectory styles(kCopyStylesheet, label);
    // A new plugin, created after the directory changed, so the label comes from this stylesheet.
    auto again = NewPlugin(id);
    for (int view = 1; view <= 2; ++view) {
        SCOPED_TRACE(view);
        auto request = ViewRequest(id);
        const std::u16string page = View(again, *request);
        EXPECT_NE(page.find(u"<SPAN CLASS=\"PM-Label\" TITLE=\"L1 | PM-Label\">Sales of Acme &amp; Co | Sales of "
                            u"Acme &amp; Co</SPAN>"),
                  std::u16string::npos)
            << Utf8(page);
    }
}

// A section's stylesheet is kept for later pages, but a page after its file
// changed uses the new one (even one of the same size written at the same
// time), and a page after it was removed fails as it always did.
TEST_F(ViewerPageTest, ALaterPageReadsAStylesheetFileThatChanged)
{
    const std::filesystem::path directory = StylesheetDirectoryWithTransition("viewer-kept-styles-");
    const std::filesystem::path label = directory / "Application" / "Label.xslt";
    // A label stylesheet that writes one word; the words are of one length.
    auto writeLabel = [&](const char* word) {
        // The three words are five letters each, so every version of the file has the same size.
        std::ofstream(label, std::ios::trunc)
            << "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
               "<xsl:output method=\"html\"/><xsl:template match=\"/*\"><b>"
            << word << "</b></xsl:template></xsl:stylesheet>";
    };
    desktop_fixture::SetStylesheetDirectory(win::paths::FromNative(directory.string()));
    const LONG id = AddReport(u"Sales", SmallReport());
    auto plugin = NewPlugin(id);
    // Returns the five characters after "<b>", which are the word the label stylesheet wrote, or
    // "none" when the page has no label.
    auto labelOf = [&](HRESULT expected = S_OK) {
        auto request = ViewRequest(id);
        EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 0, 0), expected);
        const std::u16string page = request->Text();
        const auto at = page.find(u"<b>");
        return at == std::u16string::npos ? std::u16string(u"none") : page.substr(at + 3, 5);
    };

    writeLabel("first");
    const auto written = std::filesystem::last_write_time(label);
    EXPECT_EQ(labelOf(), u"first");
    // The second view uses the kept stylesheet and must give the same word.
    EXPECT_EQ(labelOf(), u"first");
    writeLabel("again");
    std::filesystem::last_write_time(label, written);  // the same size and the same time: the bytes tell
    EXPECT_EQ(labelOf(), u"again");
    std::filesystem::remove(label);
    // Without the file the page fails, with no label, instead of falling back to the kept copy.
    EXPECT_EQ(labelOf(E_FAIL), u"none");
    writeLabel("third");
    // Writing the file again makes pages succeed once more.
    EXPECT_EQ(labelOf(), u"third");

    // Restores the source stylesheets before removing the directory, so later tests do not load
    // from a missing path.
    desktop_fixture::SetStylesheetDirectory(desktop_fixture::SourceStylesheetDirectory());
    std::filesystem::remove_all(directory);
}

// Each stylesheet handed out is a document of its own: a change of one is not
// seen in the next.
TEST_F(ViewerPageTest, EachLoadedStylesheetIsADocumentOfItsOwn)
{
    ATL::CComPtr<IXMLDOMDocument> first, second;
    CAnalysisPlugin::LoadApplicationStylesheet(3, &first);
    CAnalysisPlugin::LoadApplicationStylesheet(3, &second);
    ASSERT_TRUE(first && second);
    // Two loads of the same section give two distinct documents.
    EXPECT_NE(first.p, second.p);
    ATL::CComBSTR before;
    ASSERT_EQ(second->get_xml(&before), S_OK);
    ATL::CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(first->get_documentElement(&root), S_OK);
    // Changing the first document must affect neither the second nor a load made after the change.
    ASSERT_EQ(root->setAttribute(ATL::CComBSTR(u"changed"), ATL::CComVariant(u"yes")), S_OK);
    ATL::CComPtr<IXMLDOMDocument> third;
    CAnalysisPlugin::LoadApplicationStylesheet(3, &third);
    for (IXMLDOMDocument* unchanged : {second.p, third.p}) {
        ATL::CComBSTR xml;
        ASSERT_EQ(unchanged->get_xml(&xml), S_OK);
        EXPECT_EQ(std::u16string(xml.m_str, xml.Length()), std::u16string(before.m_str, before.Length()));
    }
}

// ---------------------------------------------------------------------------
// The logon check.

TEST_F(ViewerPageTest, LogonCheck)
{
    struct Case {
        const char* name = "";
        std::u16string uri{};
        // Written to the object only when set. The type numbers are checked only through what the
        // page does.
        std::optional<LONG> storedType{};      // SI_AUTHENTICATION_TYPE of the object
        bool logonRequired = false;            // OLAPLogonRequired of the object
        // Sets the session's "justSaved" value. In the shown case this suppresses the prompt and
        // no AuthenticationType is written.
        bool justSaved = false;
        std::optional<std::u16string> user{};  // the session's "OLAPUser:<id>"
        bool prompt = false;
        // The AuthenticationType the session must hold after the view; nullopt means none was
        // written.
        std::optional<LONG> authenticationType{};  // the session value written, when one is
    };
    // Among the cases: a non-empty USER in the URI, or a session user for the object, avoids the
    // prompt; an empty USER does not. OLAPLogonRequired prompts even without a stored type.
    const std::vector<Case> cases = {
        {.name = "type 2 with a USER in the URI", .uri = u"sap://SERVER=bw1;USER=alice;PWD=secret", .storedType = 2,
         .prompt = false, .authenticationType = 2},
        {.name = "type 2 without a USER", .uri = u"sap://SERVER=bw1", .storedType = 2, .prompt = true,
         .authenticationType = 2},
        {.name = "type 2 with an empty USER", .uri = u"sap://SERVER=bw1;USER=", .storedType = 2, .prompt = true,
         .authenticationType = 2},
        {.name = "type 2 without a USER but with the session's user", .uri = u"sap://SERVER=bw1", .storedType = 2,
         .user = u"bob", .prompt = false, .authenticationType = 2},
        {.name = "type 2 right after saving", .uri = u"sap://SERVER=bw1", .storedType = 2, .justSaved = true,
         .prompt = false},
        {.name = "a logon the object requires", .uri = u"sap://SERVER=bw1", .logonRequired = true, .prompt = true,
         .authenticationType = 2},
        {.name = "odbo without USER does not prompt", .uri = kOdboUri, .prompt = false, .authenticationType = 3},
        {.name = "saved credentials", .uri = u"sap://SERVER=bw1;USER=alice", .prompt = false,
         .authenticationType = 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportShape shape;
        shape.uri = c.uri;
        const LONG id = AddReport(u"Sales", SmallReport(shape));
        if (c.storedType) SetObjectProperty(id, u"SI_AUTHENTICATION_TYPE", CComVariant(*c.storedType));
        if (c.logonRequired) SetObjectProperty(id, u"OLAPLogonRequired", CComVariant(true));
        // The session is shared by all cases, so every value the check reads or writes is reset
        // here.
        session.RemoveValue(u"AuthenticationType");
        if (c.justSaved)
            session.SetValue(u"justSaved", CComVariant(true));
        else
            session.RemoveValue(u"justSaved");
        if (c.user) session.SetValue(u"OLAPUser:" + ToText(id), CComVariant(c.user->c_str()));
        // A password is always in the session; the last check shows the plugin does not keep it.
        session.SetValue(u"OLAPPwd:" + ToText(id), CComVariant(u"pw"));
        auto plugin = NewPlugin(id);
        auto request = ViewRequest(id);
        const std::u16string page = View(plugin, *request);
        if (c.prompt) {
            // The prompt page is the preamble and the redirect to the logon form, with nothing
            // after Response.End.
            EXPECT_EQ(page, u"<% @language=JavaScript codepage=65001%><% Response.Clear(); "
                            u"Response.Redirect(\"seclogonform.tkp?id=" +
                                ToText(id) + u"\\x26PXNLOGONTOKEN=TOKEN-1\" ); Response.End(); %>");
        } else {
            EXPECT_NE(page.find(u"Tarrowin115.Qvri.Manager.1"), std::u16string::npos);
        }
        const auto written = session.Value(u"AuthenticationType");
        ASSERT_EQ(written.has_value(), c.authenticationType.has_value());
        if (written) {
            EXPECT_EQ(written->vt, VT_I4);
            EXPECT_EQ(written->lVal, *c.authenticationType);
        }
        if (c.user) {
            // A session user for the object becomes the plugin's logon user.
            EXPECT_EQ(Text(plugin->LogonUser), *c.user);
        }
        // The password is not kept.
        EXPECT_EQ(static_cast<BSTR>(plugin->LogonPassword), nullptr);
    }
}

TEST_F(ViewerPageTest, UriHasUserNeedsANonEmptyUser)
{
    // USER= with no value and a bare USER both count as no user. The lowercase "user=x" in the
    // last case counts as a user.
    for (const auto& [uri, expected] : std::vector<std::pair<std::u16string, bool>>{
             {u"sap://SERVER=bw1;USER=alice", true},
             {u"sap://SERVER=bw1;USER=", false},
             {u"sap://SERVER=bw1;USER", false},
             {u"sap://SERVER=bw1", false},
             {u"odbo://user=x", true}}) {
        SCOPED_TRACE(Utf8(uri));
        EXPECT_EQ(CAnalysisPlugin::UriHasUser(CComBSTR(uri.c_str())), expected);
    }
}

TEST_F(ViewerPageTest, StoredConnectionIsReadFromTheFirstCubeWrapper)
{
    CComPtr<IXMLDOMDocument> document;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                               reinterpret_cast<void**>(&document)),
              S_OK);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    const std::string xml = "<A><CubeWrapper EncryptedURI=\"" + StoredUri(u"odbo://SERVER=one") +
                            "\"/><CubeWrapper EncryptedURI=\"" + StoredUri(u"odbo://SERVER=two") + "\"/></A>";
    ASSERT_EQ(document->loadXML(CComBSTR(win::FromUtf8(xml).c_str()), &loaded), S_OK);
    CComBSTR uri;
    // With two CubeWrapper elements, the first one's URI is returned.
    EXPECT_EQ(CAnalysisPlugin::ReadStoredConnectionUri(document, &uri), S_OK);
    EXPECT_EQ(Text(uri), u"odbo://SERVER=one");

    ASSERT_EQ(document->loadXML(CComBSTR(u"<A><B/></A>"), &loaded), S_OK);
    CComBSTR none;
    // No CubeWrapper at all gives E_FAIL.
    EXPECT_EQ(CAnalysisPlugin::ReadStoredConnectionUri(document, &none), E_FAIL);

    ASSERT_EQ(document->loadXML(CComBSTR(u"<A><CubeWrapper/></A>"), &loaded), S_OK);
    CComBSTR missing;
    // A CubeWrapper without EncryptedURI throws E_UNEXPECTED, which Thrown captures.
    EXPECT_EQ(Thrown([&] { CAnalysisPlugin::ReadStoredConnectionUri(document, &missing); }), E_UNEXPECTED);
}

// ---------------------------------------------------------------------------
// Hostile values stay inert in every place of the page.

TEST_F(ViewerPageTest, HostileValuesStayInTheirPlaces)
{
    // Each value tries to end its string, attribute, element, script and server block.
    const std::u16string evil = u"x\\'y\"z</script><%=EVIL%>-->&{w}<!-- <% EVIL %> -->";
    // Both renders use the same structure, so every count of markup tokens in the benign page is
    // the count the hostile page must match.
    auto render = [&](bool hostile) {
        ReportShape shape;
        if (hostile) {
            shape.defaultViewpoint = u"vp" + evil;
            shape.tableName = u"T" + evil;
            shape.labelName = u"L" + evil;
            shape.labelCaption = u"Hi" + evil;
            shape.buttonCaption = u"Go" + evil;
        }
        // The hostile value also enters the report's title, which ends up in the TITLE element.
        const LONG id = AddReport(hostile ? u"Sales" + evil : u"Sales", SmallReport(shape));
        auto plugin = NewPlugin(id);
        auto request = ViewRequest(id);
        if (hostile) {
            // A posted id that is no number and carries script. The expected places show it leaves
            // the numeric slots empty.
            request->SetPostValue(u"id", ToText(id) + u");alert(1);//" + evil);
            request->SetPostValue(u"PXNLOGONTOKEN", u"TOKEN" + evil);
            request->SetServerName(u"host" + evil);
            request->SetQueryString(u"action=0&q=" + evil);
            request->SetPathInfo(u"/p" + evil);
            session.SetValue(u"BrowserLanguage", CComVariant((u"en" + evil).c_str()));
        } else {
            session.SetValue(u"BrowserLanguage", CComVariant(u"en"));
        }
        // The session's token is removed, so the token comes from the hostile post value.
        session.RemoveValue(u"PXNLOGONTOKEN");
        return View(plugin, *request);
    };
    const std::u16string benign = render(false);
    const std::u16string hostile = render(true);
    ASSERT_FALSE(benign.empty());
    ASSERT_FALSE(hostile.empty());

    // Every opening and closing of markup, script and server blocks is the page's own.
    for (const char16_t* token : {u"<", u">", u"<%", u"%>", u"</script>", u"<!--"})
        EXPECT_EQ(Count(hostile, token), Count(benign, token)) << Utf8(token);
    EXPECT_EQ(hostile.find(u"EVIL %>"), std::u16string::npos);
    EXPECT_EQ(hostile.find(u"alert(1)"), std::u16string::npos);

    // The values arrived, encoded for their places: HTML in markup and attributes ...
    const std::u16string html =
        u"x\\&#39;y&quot;z&lt;/script&gt;&lt;%=EVIL%&gt;--&gt;&amp;{w}&lt;!-- &lt;% EVIL %&gt; --&gt;";
    // ... JavaScript in script strings ...
    const std::u16string script =
        u"x\\\\\\'y\\\"z\\x3C/script\\x3E\\x3C%=EVIL%\\x3E--\\x3E\\x26{w}\\x3C!-- \\x3C% EVIL %\\x3E --\\x3E";
    // ... URL-encoded in URLs ...
    const std::u16string url =
        u"x%5C%27y%22z%3C%2Fscript%3E%3C%25%3DEVIL%25%3E--%3E%26%7Bw%7D%3C%21--%20%3C%25%20EVIL%20%25%3E%20--%3E";
    // ... and in the stylesheets' output, text and attribute values serialised as XML.
    const std::u16string xmlText =
        u"x\\'y\"z&lt;/script&gt;&lt;%=EVIL%&gt;--&gt;&amp;{w}&lt;!-- &lt;% EVIL %&gt; --&gt;";
    const std::u16string xmlAttribute =
        u"x\\'y&quot;z&lt;/script&gt;&lt;%=EVIL%&gt;--&gt;&amp;{w}&lt;!-- &lt;% EVIL %&gt; --&gt;";
    // Each place ties one value to the encoding it must receive. The language enters both SaveView
    // and the missing-parameters file name, and the server name, path info and query all enter
    // lastrequest.
    const std::vector<std::u16string> places = {
        u"<TITLE>Sales" + html + u"</TITLE>",
        u"showSaveViewDialog('en" + script + u"','TOKEN" + script + u"',); }",
        u"OLAP.FetchProjectForObject2(",
        u",'TOKEN" + script + u"'); if(needLogon)",
        u"Response.Redirect(\"seclogonform.tkp?id=",
        u"OLAP.CheckParameters('vp" + script + u"');",
        u"VALUE=\"http://host" + html + u"/tarrowin/infoobject.zpg/p" + html + u"?action=0&amp;q=" + html + u"\">",
        u"NAME='PXNLOGONTOKEN' VALUE=\"TOKEN" + html + u"\">",
        u"InvokeSetParametersDialog(); </script>",
        u"Response.Redirect(\"http://host" + script + u"/styles/shared/paramsmissing_en" + url + u".html\");",
        u"\"ID=\"T" + html + u"_div\" ",
        u"OLAP.GetView(\"T" + script + u"\", \"Table\"",
        u"\"ID=\"L" + html + u"_div\" ",
        u"ID=\"L" + xmlAttribute + u"_label\"",
        u">Hi" + xmlText + u"</DIV>",
        u"data-url=\"infoobject.zpg?action=0&amp;id=",
        u"&amp;PXNLOGONTOKEN=TOKEN" + url + u"&amp;Page=3\"",
        u"data-viewpoint=\"T" + xmlAttribute + u"\"",
        u">Go" + xmlText + u"</BUTTON>",
    };
    for (const std::u16string& place : places)
        EXPECT_NE(hostile.find(place), std::u16string::npos) << Utf8(place);

    // Quotes that could end a string or an attribute are the page's own too. The
    // stylesheets write a double quote of a text as it is (it ends nothing in
    // element text), so the two captions are left out of the count.
    auto withoutCaptions = [](std::u16string page, const std::u16string& label, const std::u16string& button) {
        // Only the first occurrence of each caption is removed; the label's and the button's
        // captions each appear once.
        for (const std::u16string& caption : {label, button}) {
            const std::size_t at = page.find(caption);
            if (at != std::u16string::npos) page.erase(at, caption.size());
        }
        return page;
    };
    const std::u16string hostileOutsideCaptions =
        withoutCaptions(hostile, u">Hi" + xmlText + u"</DIV>", u">Go" + xmlText + u"</BUTTON>");
    const std::u16string benignOutsideCaptions = withoutCaptions(benign, u">Hello</DIV>", u">Next</BUTTON>");
    // Matching quote counts outside the captions mean no value ended a string or an attribute.
    EXPECT_EQ(UnescapedQuotes(hostileOutsideCaptions, u'"'), UnescapedQuotes(benignOutsideCaptions, u'"'));
    EXPECT_EQ(UnescapedQuotes(hostileOutsideCaptions, u'\''), UnescapedQuotes(benignOutsideCaptions, u'\''));
}

TEST_F(ViewerPageTest, TransitionButtonLinksOnlyToWebAddresses)
{
    CComPtr<IXMLDOMDocument> stylesheet;
    // Section 0 is loaded directly, so the transition stylesheet is tested without building a
    // page.
    CAnalysisPlugin::LoadApplicationStylesheet(0, &stylesheet);
    ASSERT_TRUE(stylesheet);
    struct Case {
        std::u16string url;
        std::u16string position;
        bool linked;
    };
    // Relative URLs and http or https in any case get a data-url. javascript: (even with a leading
    // blank or a tab inside), data: and an empty URL do not, and neither does a position that is
    // not a whole number; -2 is accepted.
    for (const Case& c : std::vector<Case>{{u"infoobject.zpg?action=0&id=5", u"3", true},
                                           {u"http://server/x", u"3", true},
                                           {u"HTTPS://server/x?a=1", u"-2", true},
                                           {u"javascript:alert(1)", u"3", false},
                                           {u" JavaScript:alert(1)", u"3", false},
                                           {u"java\tscript:alert(1)", u"3", false},
                                           {u"data:text/html,<b>", u"3", false},
                                           {u"infoobject.zpg?a=1", u"3');alert(1);//", false},
                                           {u"infoobject.zpg?a=1", u"1.5", false},
                                           {u"", u"3", false}}) {
        SCOPED_TRACE(Utf8(c.url + u" / " + c.position));
        CComPtr<IXMLDOMDocument> definition;
        ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                   reinterpret_cast<void**>(&definition)),
                  S_OK);
        VARIANT_BOOL loaded = VARIANT_FALSE;
        ASSERT_EQ(definition->loadXML(CComBSTR(u"<TransitionButtonCtl Name=\"B\"/>"), &loaded), S_OK);
        CComPtr<IXMLDOMElement> root;
        ASSERT_EQ(definition->get_documentElement(&root), S_OK);
        // Attributes are set as strings, as the page passes them to the stylesheet.
        root->setAttribute(CComBSTR(u"ApplicationURL"), CComVariant(c.url.c_str()));
        root->setAttribute(CComBSTR(u"PagePosition"), CComVariant(c.position.c_str()));
        CComBSTR output;
        ASSERT_EQ(definition->transformNode(stylesheet, &output), S_OK);
        const std::u16string text = Text(output);
        EXPECT_EQ(text.find(u"data-url") != std::u16string::npos, c.linked) << Utf8(text);
        // A button without a link is written disabled, so data-url and disabled never appear
        // together.
        EXPECT_EQ(text.find(u"disabled") == std::u16string::npos, c.linked) << Utf8(text);
        EXPECT_EQ(text.find(u"<b>"), std::u16string::npos);
    }
}

TEST_F(ViewerPageTest, ApplicationStylesheetsEscapeWhatTheyPlace)
{
    const std::u16string evil = u"\"'<%=EVIL%><!-- <% EVIL %> -->&{x}</DIV>";
    // Xml escapes the hostile value so the definition loads; the stylesheet then receives the
    // hostile text itself in every attribute.
    const std::u16string definition = u"<Def Name=\"n\" Title=\"" + win::FromUtf8(Xml(evil)) + u"\" Caption=\"" +
                                      win::FromUtf8(Xml(evil)) + u"\" LabelName=\"" + win::FromUtf8(Xml(evil)) +
                                      u"\"><Tool Name=\"" + win::FromUtf8(Xml(evil)) + u"\" Command=\"" +
                                      win::FromUtf8(Xml(evil)) + u"\" ToolTip=\"" + win::FromUtf8(Xml(evil)) +
                                      u"\"/></Def>";
    // Sections 0, 1, 3 and 4 are each given the same definition, including a Tool child with Name,
    // Command and ToolTip.
    for (int section : {0, 1, 3, 4}) {
        SCOPED_TRACE(section);
        CComPtr<IXMLDOMDocument> stylesheet;
        CAnalysisPlugin::LoadApplicationStylesheet(section, &stylesheet);
        ASSERT_TRUE(stylesheet);
        CComPtr<IXMLDOMDocument> document;
        ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                   reinterpret_cast<void**>(&document)),
                  S_OK);
        VARIANT_BOOL loaded = VARIANT_FALSE;
        ASSERT_EQ(document->loadXML(CComBSTR(definition.c_str()), &loaded), S_OK);
        ASSERT_EQ(loaded, VARIANT_TRUE);
        CComBSTR output;
        ASSERT_EQ(document->transformNode(stylesheet, &output), S_OK);
        const std::u16string text = Text(output);
        EXPECT_FALSE(text.empty());
        // No server block, comment or early closing DIV may come from the definition's values; the
        // escaped form must appear instead.
        EXPECT_EQ(text.find(u"<%"), std::u16string::npos) << Utf8(text);
        EXPECT_EQ(text.find(u"<!--"), std::u16string::npos) << Utf8(text);
        EXPECT_EQ(text.find(u"</DIV></"), std::u16string::npos) << Utf8(text);
        EXPECT_NE(text.find(u"&lt;%=EVIL%&gt;"), std::u16string::npos) << Utf8(text);
    }
}

// ---------------------------------------------------------------------------
// The request's URLs.

TEST_F(ViewerPageTest, ServerRootAndRequestUrls)
{
    const LONG id = AddReport(u"Sales", SmallReport());
    auto plugin = NewPlugin(id);
    struct Case {
        bool secure;
        LONG port;
        std::u16string query;
        std::u16string root;
        std::u16string requestUrl;
    };
    for (const Case& c : std::vector<Case>{
             {false, 80, u"", u"http://localhost", u"http://localhost/s/p"},
             {false, 8080, u"a=1", u"http://localhost:8080", u"http://localhost:8080/s/p?a=1"},
             {true, 443, u"a=1", u"https://localhost:443", u"https://localhost:443/s/p?a=1"},
             {true, 80, u"", u"https://localhost", u"https://localhost/s/p"}}) {
        reportserver::WebRequest request(session);
        request.SetServerVariable(u"HTTPS", c.secure ? u"on" : u"off");
        request.SetServerPort(c.port);
        request.SetScriptName(u"/s");
        request.SetPathInfo(u"/p");
        request.SetQueryString(c.query);
        CComBSTR root;
        plugin->BuildServerRootUrl(request.Object(), &root);
        EXPECT_EQ(Text(root), c.root);
        CComBSTR url;
        plugin->BuildRequestUrl(request.Object(), &url);
        EXPECT_EQ(Text(url), c.requestUrl);
    }

    // Without ClientData the root is empty.
    reportserver::WebRequest request(session);
    // With the ClientData interface disabled the root cannot be built, and the result is empty
    // text.
    request.faults().DisableInterface(IID_ClientData);
    CComBSTR root;
    plugin->BuildServerRootUrl(request.Object(), &root);
    EXPECT_EQ(Text(root), u"");
}

}  // namespace viewer_page_test
