// The report's frames: its frameset, the tab frameset, the redirect to the
// properties page and the logon token.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AdminPageFixture.h"
#include "pages/BasicPage.h"
#include "qorlib/SAssert.h"

namespace report_frames_test {

using admin_fixture::Count;
using admin_fixture::InHouse;
using admin_fixture::PagePtr;
using testsupport::Narrow;

// Replaces every occurrence of key. The search resumes after the inserted value, so a value that
// contains the key is not replaced again. Example: "a{id}b{id}" with "7" gives "a7b7".
std::u16string Replace(std::u16string text, std::u16string_view key, const std::u16string& value)
{
    for (auto at = text.find(key); at != std::u16string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

class ReportFramesTest : public AdminPageFixture {
protected:
    // The message page of the text, as the framework writes it for a request like ours.
    std::u16string MessagePage(const char16_t* text)
    {
        auto other = PageRequest();
        CBasicPage::DisplayHTMLMessage(other->Object(), text);
        return other->Text();
    }

    // The report's id as text, used to fill the {id} placeholders.
    std::u16string Id() const { return ToText(report); }
};

// The frames as the script writes them: each URL HTML-encoded, then script-encoded.
constexpr const char16_t* kReportFrameset = uR"(<!DOCTYPE html>
<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8">
<script type="text/javascript">
// The report's admin frameset: the breadcrumb above the report's tabs.
var rows = document.layers ? "65, *" : "50, *";
document.write('<frameset name="ReportTaskPad" rows="' + rows + '" frameborder="0" border="0" framespacing="0">');
document.write('<frame name="ReportBreadCrumb" src="/zelmont/web.dll\\admin\\reports\\infoobject.zpg?server=\x26amp;service=ZRDAdmin\x26amp;page=Folders\x26amp;cmd=path2\x26amp;id={id}\x26amp;action=-10005" frameborder="0" scrolling="no" marginwidth="0" marginheight="0" noresize>');
document.write('<frame name="ReportTabs" src="/zelmont/web.dll\\admin\\reports\\infoobject.zpg?server=\x26amp;service=ZRDAdmin\x26amp;page=Folders\x26amp;cmd=tabf\x26amp;id={id}\x26amp;tab={tab}\x26amp;action=-10005" frameborder="0" scrolling="no" marginwidth="0" marginheight="0">');
document.write('</frameset>');
</script>
</head>
</html>
)";

// In these raw strings the backslashes are literal, so the page must emit the script escapes
// itself; "\x26amp;" becomes "&amp;" only when the browser runs document.write. The frameset here
// is the properties tab's, with withColHead false.
constexpr const char16_t* kTabFrameset = uR"(<!DOCTYPE html>
<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8">
<script type="text/javascript">
// A tab of the report: the tab strip above the tab's work area. A tab whose
// work area has a column heading row gets the taller strip.
var withColHead = false;
var rows = "50, *";
if (withColHead) rows = document.layers ? "75, *" : "60, *";
document.write('<frameset name="ReportTabFrame" rows="' + rows + '" frameborder="0" border="0" framespacing="0">');
document.write('<frame name="ReportTabs" src="/zelmont/web.dll\\admin\\reports\\infoobject.zpg?server=\x26amp;service=ZRDAdmin\x26amp;page=Folders\x26amp;cmd=prop_tab\x26amp;id={id}\x26amp;logon=1\x26amp;prompt=1\x26amp;sf=1\x26amp;action=-10005" frameborder="0" scrolling="no" marginwidth="0" marginheight="0" noresize>');
document.write('<frame name="ReportWorkArea" src="/zelmont/web.dll\\admin\\reports\\infoobject.zpg?server=\x26amp;service=ZRDAdmin\x26amp;page=Folders\x26amp;cmd=prop\x26amp;id={id}\x26amp;logon=1\x26amp;prompt=1\x26amp;sf=1\x26amp;action=-10005" frameborder="0" scrolling="auto" marginwidth="0" marginheight="0">');
document.write('</frameset>');
</script>
</head>
</html>
)";

// A tab that is not posted, or posted empty, opens "prop". Any other tab is percent-encoded, so
// "a&b c" becomes "a%26b%20c".
TEST_F(ReportFramesTest, TheReportFramesetIsExactAndOpensThePostedTab)
{
    struct Case {
        const char16_t* tab;  // null: not posted
        const char16_t* opened;
    } const cases[] = {{nullptr, u"prop"}, {u"", u"prop"}, {u"savedview", u"savedview"}, {u"a&b c", u"a%26b%20c"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab ? Narrow(c.tab) : "no tab");
        auto request = PageRequest();
        if (c.tab) request->SetPostValue(u"tab", c.tab);
        PagePtr page = NewPage();
        EXPECT_EQ(page->HandleOpenReport(request->Object(), nullptr, -1), 1);
        // The id placeholder is filled first, then the tab placeholder.
        EXPECT_EQ(request->Text(), Replace(Replace(kReportFrameset, u"{id}", Id()), u"{tab}", c.opened));
        // Besides the page itself, the frameset sends two no-cache headers and sets a data date.
        EXPECT_EQ(request->HeaderLines(), (std::vector<std::u16string>{u"Pragma: No-cache", u"Cache-Control: no-cache"}));
        EXPECT_TRUE(request->DataDate().has_value());
    }
}

TEST_F(ReportFramesTest, TheTabFramesetIsExact)
{
    auto request = PageRequest();
    request->SetPostValue(u"tab", u"prop");
    PagePtr page = NewPage();
    EXPECT_EQ(page->HandleGetTabFrame(request->Object(), nullptr, nullptr), 1);
    EXPECT_EQ(request->Text(), Replace(kTabFrameset, u"{id}", Id()));
}

// The tab name picks both the taller strip and the work-area command. Matching is case-sensitive:
// "Rights" is passed through like any unknown tab, with the short strip and its own commands.
TEST_F(ReportFramesTest, TheTabChoosesTheStripRowsAndTheWorkArea)
{
    // Written as an ordinary string literal, so "\\\\" is the two characters of a script-escaped
    // backslash. The rights work area uses admin.zpg with page=report instead of a "cmd=rights"
    // frame on infoobject.zpg.
    const std::u16string rights = u"src=\"/zelmont/web.dll\\\\admin\\\\reports\\\\admin.zpg?server=\\x26amp;service=ZRDAdmin"
                                  u"\\x26amp;page=report\\x26amp;cmd=rights\\x26amp;id=" + Id() + u"\" frameborder";
    struct Case {
        const char16_t* posted;  // null: not posted
        const char16_t* heading;
        std::u16string strip;
        std::u16string workArea;
    } const cases[] = {
        {nullptr, u"false", u"cmd=prop_tab\\x26amp;", u"cmd=prop\\x26amp;"},
        {u"", u"false", u"cmd=prop_tab\\x26amp;", u"cmd=prop\\x26amp;"},
        {u"prop", u"false", u"cmd=prop_tab\\x26amp;", u"cmd=prop\\x26amp;"},
        {u"inst", u"true", u"cmd=inst_tab\\x26amp;", u"cmd=inst\\x26amp;"},
        {u"rights", u"true", u"cmd=rights_tab\\x26amp;", rights},
        {u"savedview", u"true", u"cmd=savedview_tab\\x26amp;", u"cmd=savedview\\x26amp;"},
        {u"cubeprop", u"false", u"cmd=cubeprop_tab\\x26amp;", u"cmd=cubeprop\\x26amp;"},
        {u"Rights", u"false", u"cmd=Rights_tab\\x26amp;", u"cmd=Rights\\x26amp;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posted ? Narrow(c.posted) : "not posted");
        auto request = PageRequest();
        if (c.posted) request->SetPostValue(u"tab", c.posted);
        PagePtr page = NewPage();
        EXPECT_EQ(page->HandleGetTabFrame(request->Object(), nullptr, nullptr), 1);
        const std::u16string text = request->Text();
        EXPECT_NE(text.find(u"var withColHead = " + std::u16string(c.heading) + u";"), std::u16string::npos);
        const auto strip = text.find(u"name=\"ReportTabs\"");
        const auto work = text.find(u"name=\"ReportWorkArea\"");
        ASSERT_NE(strip, std::u16string::npos);
        ASSERT_NE(work, std::u16string::npos);
        // The strip's command is searched only between the two frame names, so it must belong to
        // the strip frame rather than to the work area.
        EXPECT_NE(text.substr(strip, work - strip).find(c.strip), std::u16string::npos) << Narrow(text);
        EXPECT_NE(text.substr(work).find(c.workArea), std::u16string::npos) << Narrow(text);
    }

    // The desktop's two-argument call is the rights tab, whatever is posted.
    auto request = PageRequest();
    request->SetPostValue(u"tab", u"prop");
    PagePtr page = NewPage();
    // The two-argument overload ignores the posted "prop" and builds the rights tab.
    EXPECT_EQ(page->HandleGetTabFrame(request->Object(), nullptr), 1);
    EXPECT_NE(request->Text().find(u"var withColHead = true;"), std::u16string::npos);
    EXPECT_NE(request->Text().find(u"cmd=rights_tab"), std::u16string::npos);
    EXPECT_NE(request->Text().find(rights), std::u16string::npos);
}

// Both the missing id and the empty id give the id message from HandleOpenReport. Only
// HandleGetTabFrame tells them apart, writing its frameset with an empty id when the id is posted
// empty.
TEST_F(ReportFramesTest, AMissingIdIsAMessagePageAnEmptyOneOnlyForTheFrameset)
{
    for (const bool posted : {false, true}) {
        SCOPED_TRACE(posted ? "empty id" : "no id");
        auto request = PageRequest();
        if (posted) request->SetPostValue(u"id", u"");
        else request->RemovePostValue(u"id");
        PagePtr page = NewPage();
        EXPECT_EQ(page->HandleOpenReport(request->Object(), nullptr, -1), 1);
        EXPECT_EQ(request->Text(), MessagePage(u"id"));

        auto tabs = PageRequest();
        if (posted) tabs->SetPostValue(u"id", u"");
        else tabs->RemovePostValue(u"id");
        EXPECT_EQ(page->HandleGetTabFrame(tabs->Object(), nullptr, nullptr), 1);
        if (posted)
            EXPECT_NE(tabs->Text().find(u"cmd=prop_tab\\x26amp;id=\\x26amp;logon=1"), std::u16string::npos);
        else
            EXPECT_EQ(tabs->Text(), MessagePage(u"id"));
    }

    // An id given by the caller stands for itself.
    auto request = PageRequest();
    request->RemovePostValue(u"id");
    PagePtr page = NewPage();
    // The id 42 passed by the caller is used with no id posted; both frame URLs carry it.
    EXPECT_EQ(page->HandleOpenReport(request->Object(), nullptr, 42), 1);
    EXPECT_EQ(Count(request->Text(), u"id=42\\x26amp;"), 2u);
}

TEST_F(ReportFramesTest, ARightsUrlThatCannotBeBuiltShowsTheVariableThatFailed)
{
    auto inner = PageRequest();
    // Output still lands in the inner request; the wrapper only makes the path-information reads
    // fail from the second one on.
    admin_fixture::WrappedRequest request(inner->Object());
    // The strip's URL reads the path information first; the rights URL's read fails.
    request.FailPathInfoFrom(2);
    PagePtr page = NewPage();
    // The two-argument call builds the rights URL, so its failed read produces a message page
    // naming PATH_INFO.
    EXPECT_EQ(page->HandleGetTabFrame(&request, nullptr), 1);
    EXPECT_EQ(inner->Text(), MessagePage(u"PATH_INFO"));
}

TEST_F(ReportFramesTest, AMissingFacetOrARefusedPageIsReportedToTheRequestsLog)
{
    struct Case {
        const char* what;
        std::function<int(CAnalysisAdminPage&, IUnknown*, ErrorLog*)> run;
        std::u16string function;
    };
    // All four entry points are run against a missing PageOutput, a missing ClientData, and a
    // WriteText that always fails. Each must return 0 and log exactly one entry naming itself,
    // with a location starting ".\AnalysisAdminPage(".
    const std::vector<Case> cases = {
        {"frameset", [](CAnalysisAdminPage& p, IUnknown* r, ErrorLog* l) { return p.HandleOpenReport(r, l, -1); },
         u"CAnalysisAdminPage::HandleOpenReport"},
        {"tab frame", [](CAnalysisAdminPage& p, IUnknown* r, ErrorLog* l) { return p.HandleGetTabFrame(r, l, nullptr); },
         u"CAnalysisAdminPage::HandleGetTabFrame"},
        {"rights tab frame", [](CAnalysisAdminPage& p, IUnknown* r, ErrorLog* l) { return p.HandleGetTabFrame(r, l); },
         u"CAnalysisAdminPage::HandleGetTabFrame"},
        {"redirect", [](CAnalysisAdminPage& p, IUnknown* r, ErrorLog* l) { return p.RedirectToPropertiesPage(r, l, 7); },
         u"CAnalysisAdminPage::RedirectToPropertiesPage"},
    };
    for (const Case& c : cases) {
        // A null entry stands for the refused-page case. The cast lets the braced list deduce
        // const IID* for all three elements.
        for (const IID* missing : {&IID_PageOutput, &IID_ClientData, static_cast<const IID*>(nullptr)}) {
            SCOPED_TRACE(testing::Message() << c.what << (missing == &IID_PageOutput   ? ", no PageOutput"
                                                          : missing == &IID_ClientData ? ", no ClientData"
                                                                                       : ", refused page"));
            auto request = PageRequest();
            ATL::CComPtr<ErrorLog> log = request->Facet<ErrorLog>();
            if (missing) request->faults().DisableInterface(*missing);
            else request->faults().FailCall("PageOutput::WriteText", E_FAIL, -1);
            PagePtr page = NewPage();
            // The rights form asks the request for its log; the others are handed it.
            const bool asks = std::string(c.what) == "rights tab frame";
            EXPECT_EQ(c.run(*page, request->Object(), asks ? nullptr : log.p), 0);
            const auto entries = request->ErrorLogEntries();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].function, c.function);
            // A missing interface and a refused write are logged with different in-house texts.
            EXPECT_EQ(entries[0].text, InHouse(missing ? 42254 : 47369));
            EXPECT_FALSE(entries[0].text.empty());
            EXPECT_EQ(entries[0].location.rfind(u".\\AnalysisAdminPage(", 0), 0u);
        }
    }
}

TEST_F(ReportFramesTest, HostileUrlPartsStayInsideTheirScriptStringsAndAttributes)
{
    auto request = PageRequest();
    // The script name, id and server carry quotes, markup, an ampersand and a backslash. The
    // script name must come out HTML-encoded and then script-escaped, and the query values
    // percent-encoded.
    request->SetScriptName(u"/a'b\"<c>&\\d");
    request->SetPostValue(u"id", u"1'\"><script>x</script>");
    request->SetPostValue(u"server", u"s'\"");
    PagePtr page = NewPage();
    EXPECT_EQ(page->HandleOpenReport(request->Object(), nullptr, -1), 1);
    const std::u16string text = request->Text();
    EXPECT_NE(text.find(u"src=\"/a\\x26#39;b\\x26quot;\\x26lt;c\\x26gt;\\x26amp;\\\\d\\\\admin"), std::u16string::npos)
        << Narrow(text);
    EXPECT_NE(text.find(u"?server=s%27%22\\x26amp;"), std::u16string::npos);
    EXPECT_NE(text.find(u"id=1%27%22%3E%3Cscript%3Ex%3C%2Fscript%3E\\x26amp;"), std::u16string::npos);

    // The script strings hold no quote or markup of their own: as many as with plain values.
    auto plain = PageRequest();
    EXPECT_EQ(page->HandleOpenReport(plain->Object(), nullptr, -1), 1);
    // Counting quotes and angle brackets against a run with plain values shows that the hostile
    // values added none of their own.
    for (const char16_t* part : {u"'", u"\"", u"<", u">"})
        EXPECT_EQ(Count(text, part), Count(plain->Text(), part)) << Narrow(part);
}

TEST_F(ReportFramesTest, TheRedirectGoesToThePropertiesPageOfTheObject)
{
    auto request = PageRequest();
    PagePtr page = NewPage();
    // The redirect is a meta refresh carrying the given id in its URL.
    EXPECT_EQ(page->RedirectToPropertiesPage(request->Object(), nullptr, 1234), 1);
    EXPECT_NE(request->Text().find(u"<meta http-equiv=\"refresh\" content=\"0;URL=infoobject.zpg?action=-10005&amp;id=1234\">"),
              std::u16string::npos)
        << Narrow(request->Text());
    // No headers of its own.
    EXPECT_TRUE(request->HeaderLines().empty());
}

TEST_F(ReportFramesTest, TheLogonTokenIsTheSessionsOrEmptyWhenAStepFails)
{
    PagePtr page = NewPage();
    // The token comes through a chain of five calls, from the parent objects to the token text,
    // and changes when the session's token changes.
    EXPECT_EQ(page->GetLogonToken().str(), u"LT-1");
    platform.SetLogonToken(desktop_fixture::kUserId, u"token <&>");
    EXPECT_EQ(page->GetLogonToken().str(), u"token <&>");

    // The assert log is cleared and recorded, so each failed step can be checked to leave exactly
    // one record. Reset runs again at the end so later tests start clean.
    QorLib301::SAssertLog::Reset();
    QorLib301::SAssertLog::StartRecording();
    for (const char* step : {"ISInfoObject::get_ParentInfoObjects", "ISInfoObjects::get_Depotix",
                             "IDepotix::get_Session", "ISSession::get_LogonToken", "ISLogonToken::get_TokenText"}) {
        SCOPED_TRACE(step);
        QorLib301::SAssertLog::ClearRecords();
        // When any step fails the token is empty with one assert record, and the next call returns
        // the real token again.
        platform.faults().FailCall(step, E_FAIL);
        EXPECT_EQ(page->GetLogonToken().str(), u"");
        EXPECT_EQ(QorLib301::SAssertLog::Records().size(), 1u);
        EXPECT_EQ(page->GetLogonToken().str(), u"token <&>");
    }
    QorLib301::SAssertLog::ClearRecords();
    // A page built with no info object also gives an empty token and one assert record.
    admin_fixture::PagePtr none(new CAnalysisAdminPage(nullptr));
    EXPECT_EQ(none->GetLogonToken().str(), u"");
    EXPECT_EQ(QorLib301::SAssertLog::Records().size(), 1u);
    QorLib301::SAssertLog::Reset();
}

}  // namespace report_frames_test
