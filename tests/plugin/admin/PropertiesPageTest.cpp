// The report's properties form and the commands that change the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "AdminPageFixture.h"
#include "pages/BasicPage.h"
#include "qorlib/GetCOMError.h"

namespace properties_page_test {

using admin_fixture::InHouse;
using admin_fixture::PagePtr;
using ATL::CComVariant;
using testsupport::Narrow;

// Used both as the viewer's user id in SetUp and as the logon that the commit test expects to be
// refused.
constexpr LONG kEditor = 2;  // may view the reports, not change them

// Every test here works on the fixture's report and also on a second report, `other`, which lets
// the tests show that only the page's own report is changed.
class PropertiesPageTest : public AdminPageFixture {
protected:
    // The base setup runs first, and the rest adds to the platform it prepared: a view-only user
    // and the second report.
    void SetUp() override
    {
        AdminPageFixture::SetUp();
        reportserver::UserData viewer;
        viewer.id = kEditor;
        viewer.name = u"viewer";
        platform.AddUser(viewer);
        // The viewer gets only the view right, so a commit made under this user is refused in
        // AFailedOrRefusedCommitShowsTheNoticeAndStoresNothing.
        platform.Grant(kEditor, samples, reportserver::kRightView);
        // The title "Costs" is checked after updates to prove this report was left untouched.
        other = AddReport(u"Costs", admin_fixture::kReportXml, europe);
    }

    // Reads a stored property back as text: "<absent>" when the object or the property is missing,
    // "<not text>" when the value is not a BSTR.
    std::u16string Stored(LONG id, const char16_t* name) const
    {
        const auto object = platform.Find(id);
        const auto* property = object ? object->properties->Find(name) : nullptr;
        if (!property) return u"<absent>";
        // The length comes from SysStringLen rather than the first null character, so the whole
        // stored string is compared.
        return property->value.vt == VT_BSTR ? std::u16string(property->value.bstrVal, SysStringLen(property->value.bstrVal))
                                             : u"<not text>";
    }

    // The page a framework writer writes for a request like ours.
    template <class Write>
    std::u16string FrameworkPage(Write write)
    {
        // A fresh request of the same kind gets the expected page written by the framework call,
        // and the tests then compare it whole with what the page under test wrote.
        auto request = PageRequest();
        write(request->Object());
        return request->Text();
    }

    // A null title or description leaves that field unposted, while an empty string posts an empty
    // value; the missing-field test relies on the difference.
    std::unique_ptr<reportserver::WebRequest> UpdateRequest(const char16_t* title, const char16_t* desc)
    {
        auto request = PageRequest();
        if (title) request->SetPostValue(u"title", title);
        if (desc) request->SetPostValue(u"desc", desc);
        return request;
    }

    // Id of the second report, set in SetUp.
    LONG other = 0;
};

// Each value goes where its context needs it: entities in attributes and element text, an escaped
// closing tag in the textarea, percent-encoding in URLs, and dates formatted from VT_DATE.
TEST_F(PropertiesPageTest, TheFormShowsTheReportsValuesEachEncodedForItsPlace)
{
    // The stored object is copied, loaded with markup, quotes and a newline, and stored back, so
    // the page reads hostile values through the platform.
    reportserver::ObjectData stored = *platform.Find(report);
    stored.properties->Set(reportserver::kSI_NAME, CComVariant(u"<Sales> \"Q1\" & 'x'"));
    stored.properties->Set(reportserver::kSI_DESCRIPTION, CComVariant(u"two\nlines</textarea><script>"));
    stored.properties->Set(u"SI_CREATION_TIME", CComVariant(45000.25, VT_DATE));
    stored.properties->Set(u"SI_UPDATE_TS", CComVariant(45001.5, VT_DATE));
    stored.files[0].name = u"r&d <1>.zqt";
    platform.Store(stored);
    platform.SetLogonToken(desktop_fixture::kUserId, u"tok\"en");

    auto request = PageRequest();
    // The posted id must come out as 7%20%228%22 inside URLs and as 7 &quot;8&quot; in the hidden
    // input.
    request->SetPostValue(u"id", u"7 \"8\"");
    PagePtr page = NewPage();
    EXPECT_EQ(page->HandleGetProperties(request->Object(), nullptr), 1);
    const std::u16string text = request->Text();

    // The expected dates are formatted the same way the test converts them, VariantChangeType to
    // BSTR, so the check does not fix a date format.
    const auto asText = [](double date) {
        CComVariant value(date, VT_DATE);
        CComVariant converted;
        EXPECT_EQ(VariantChangeType(&converted, &value, 0, VT_BSTR), S_OK);
        return std::u16string(converted.bstrVal);
    };
    // Query separators appear as &amp; because the URL sits inside an HTML attribute.
    const std::u16string action = u"/zelmont/web.dll\\admin\\reports\\infoobject.zpg?server=&amp;service=ZRDAdmin&amp;"
                                  u"page=Folders&amp;cmd=";
    const std::u16string parts[] = {
        u"<input type=\"text\" name=\"title\" size=\"40\" value=\"&lt;Sales&gt; &quot;Q1&quot; &amp; &#39;x&#39;\">",
        u"<td class=\"clsText\">r&amp;d &lt;1&gt;.zqt</td>",
        u"wrap=\"soft\">two\nlines&lt;/textarea&gt;&lt;script&gt;</textarea>",
        u"<td class=\"clsText\">" + asText(45000.25) + u"</td>",
        u"<td class=\"clsText\">" + asText(45001.5) + u"</td>",
        u"<input type=\"hidden\" name=\"id\" value=\"7 &quot;8&quot;\">",
        u"<img src=\"" + action + u"thumbnail&amp;id=7%20%228%22&amp;action=-10005\" width=\"160\" height=\"172\"",
        u"<a class=\"clsButton\" href=\"" + action + u"refresh&amp;id=7%20%228%22&amp;action=-10005\" target=\"_parent\"",
        u"action=\"\\admin\\reports\\infoobject.zpg?action=0&amp;id=7%20%228%22&amp;preview=true\" target=\"_blank\"",
        u"<input type=\"hidden\" name=\"PXNLOGONTOKEN\" value=\"tok&quot;en\">",
        u"alert('Please enter a report title.');",
        u"<div style=\"display:block\">",
        u"<form name=\"reportprop\" method=\"get\" action=\"\\admin\\reports\\infoobject.zpg\" target=\"_parent\">",
        u">Report Title<", u">File Name<", u">Description<", u">Created<", u">Last Modified<", u">Preview<",
        u">Refresh<", u">Update<", u">Reset<",
    };
    // Each part is searched for on its own, and the failure message names the part that is
    // missing.
    for (const std::u16string& part : parts) EXPECT_NE(text.find(part), std::u16string::npos) << Narrow(part);
    // The created time stands before the modified one.
    EXPECT_LT(text.find(asText(45000.25)), text.find(asText(45001.5)));
}

TEST_F(PropertiesPageTest, ValuesThatCannotBeReadShowAsBlanks)
{
    // The title, the files and the property reads all fail. The page must still succeed, with
    // empty fields and no log entry.
    platform.faults().FailCall("ISInfoObject::get_Title", E_FAIL);
    platform.faults().FailCall("ISInfoObject::get_Files", E_FAIL);
    platform.faults().FailCall("ISInfoObject::get_Property", E_FAIL, -1);
    auto request = PageRequest();
    PagePtr page = NewPage();
    EXPECT_EQ(page->HandleGetProperties(request->Object(), nullptr), 1);
    const std::u16string text = request->Text();
    EXPECT_NE(text.find(u"name=\"title\" size=\"40\" value=\"\">"), std::u16string::npos);
    EXPECT_NE(text.find(u"wrap=\"soft\"></textarea>"), std::u16string::npos);
    // The three empty cells are the file name, the created time and the last-modified time.
    EXPECT_EQ(admin_fixture::Count(text, u"<td class=\"clsText\"></td>"), 3u);
    EXPECT_TRUE(request->ErrorLogEntries().empty());
    // Faults are cleared so that the second half stores and reads normally.
    platform.faults().Reset();

    // A report without files or times shows them empty too.
    reportserver::ObjectData stored = *platform.Find(report);
    // Clearing the files, with no times set on this report, empties the same three cells with no
    // injected failure.
    stored.files.clear();
    platform.Store(stored);
    auto bare = PageRequest();
    page = NewPage();
    EXPECT_EQ(page->HandleGetProperties(bare->Object(), nullptr), 1);
    EXPECT_EQ(admin_fixture::Count(bare->Text(), u"<td class=\"clsText\"></td>"), 3u);
}

TEST_F(PropertiesPageTest, UpdateStoresTitleAndDescriptionThenAnswersTheFrameset)
{
    // The cases cover an ordinary value, empty strings, and markup with a newline. Each is stored
    // verbatim, not encoded.
    struct Case {
        const char16_t* title;
        const char16_t* desc;
    } const cases[] = {{u"New", u"D"}, {u"", u""}, {u"<b>&'\"", u"x\ny"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.title));
        auto request = UpdateRequest(c.title, c.desc);
        // The posted id names another report: only the page's own report changes.
        request->SetPostValue(u"id", ToText(other));
        PagePtr page = NewPage();
        EXPECT_EQ(page->HandleUpdateReportInfo(request->Object(), nullptr), 1);
        EXPECT_EQ(Stored(report, u"SI_NAME"), c.title);
        EXPECT_EQ(Stored(report, u"SI_DESCRIPTION"), c.desc);
        EXPECT_EQ(Stored(other, u"SI_NAME"), u"Costs");
        // The report's frameset, for the posted id, as a request without "cmd" gets it.
        EXPECT_NE(request->Text().find(u"name=\"ReportTaskPad\""), std::u16string::npos);
        // Two matches: the breadcrumb and tab-strip frame URLs both carry the posted id, ending
        // with the script-encoded "\x26amp;".
        EXPECT_EQ(admin_fixture::Count(request->Text(), u"id=" + ToText(other) + u"\\x26amp;"), 2u);
    }
}

// Each of id, title and desc is removed in turn. The reply must be exactly the message page naming
// that field, and the base title "Sales overview" must remain.
TEST_F(PropertiesPageTest, AMissingFieldIsAMessagePageAndNothingIsStored)
{
    struct Case {
        const char16_t* missing;
    } const cases[] = {{u"id"}, {u"title"}, {u"desc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.missing));
        auto request = UpdateRequest(u"Changed", u"Changed");
        request->RemovePostValue(c.missing);
        PagePtr page = NewPage();
        EXPECT_EQ(page->HandleUpdateReportInfo(request->Object(), nullptr), 1);
        EXPECT_EQ(request->Text(), FrameworkPage([&](IUnknown* r) { CBasicPage::DisplayHTMLMessage(r, c.missing); }));
        EXPECT_EQ(Stored(report, u"SI_NAME"), u"Sales overview");
    }
}

TEST_F(PropertiesPageTest, AFailedOrRefusedCommitShowsTheNoticeAndStoresNothing)
{
    // The notice text is computed from E_ACCESSDENIED rather than written out, so it matches
    // whatever GetCOMError produces.
    const std::u16string refused = QorLib301::GetCOMError(E_ACCESSDENIED).str();
    for (const bool viewer : {false, true}) {
        SCOPED_TRACE(viewer ? "a user without the edit right" : "an injected failure");
        // In the injected case the platform's Commit fails. In the viewer case nothing is
        // injected, and the refusal comes from the viewer having only the view right.
        if (!viewer) platform.faults().FailCall("IDepotix::Commit", E_ACCESSDENIED);
        auto request = UpdateRequest(u"Changed", u"Changed");
        // The page is built directly on an info object fetched as the chosen user, so the commit
        // runs with that user's rights.
        info = platform.GetInfoObject(viewer ? kEditor : desktop_fixture::kUserId, report);
        PagePtr page(new CAnalysisAdminPage(info));
        EXPECT_EQ(page->HandleUpdateReportInfo(request->Object(), nullptr), 1);
        EXPECT_EQ(request->Text(),
                  FrameworkPage([&](IUnknown* r) { CBasicPage::DisplayHTMLNoticeText(r, refused.c_str()); }));
        EXPECT_EQ(Stored(report, u"SI_NAME"), u"Sales overview");
        // The description stays absent, showing that neither half of the update was stored.
        EXPECT_EQ(Stored(report, u"SI_DESCRIPTION"), u"<absent>");

        // "refresh" alike.
        if (!viewer) platform.faults().FailCall("IDepotix::Commit", E_ACCESSDENIED);
        auto refresh = PageRequest();
        EXPECT_EQ(page->HandleRefreshReport(refresh->Object(), nullptr), 1);
        EXPECT_EQ(refresh->Text(),
                  FrameworkPage([&](IUnknown* r) { CBasicPage::DisplayHTMLNoticeText(r, refused.c_str()); }));
    }
}

// Refresh must commit exactly once, leave the title and file bytes as they were, and answer with
// the tab frameset for the properties tab.
TEST_F(PropertiesPageTest, RefreshCommitsTheReportUnchangedThenAnswersTheTabFrame)
{
    const reportserver::ObjectData before = *platform.Find(report);
    auto request = PageRequest();
    PagePtr page = NewPage();
    // Recording collects the platform calls, so the number of Commit calls can be counted
    // afterwards.
    platform.faults().StartRecording();
    EXPECT_EQ(page->HandleRefreshReport(request->Object(), nullptr), 1);
    const auto calls = platform.faults().Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "IDepotix::Commit"), 1);
    EXPECT_EQ(Stored(report, u"SI_NAME"), u"Sales overview");
    EXPECT_EQ(platform.Find(report)->files[0].bytes, before.files[0].bytes);
    EXPECT_NE(request->Text().find(u"name=\"ReportTabFrame\""), std::u16string::npos);
    EXPECT_NE(request->Text().find(u"cmd=prop_tab\\x26amp;"), std::u16string::npos);

    // A title that cannot be read is an error page with the failure's text; nothing is committed.
    platform.faults().StartRecording();
    platform.faults().FailCall("ISInfoObject::get_Title", E_OUTOFMEMORY);
    auto failing = PageRequest();
    EXPECT_EQ(page->HandleRefreshReport(failing->Object(), nullptr), 1);
    const auto failedCalls = platform.faults().Calls();
    EXPECT_EQ(std::count(failedCalls.begin(), failedCalls.end(), "IDepotix::Commit"), 0);
    // The expected error page comes from DisplayHTMLError with the text for E_OUTOFMEMORY.
    EXPECT_EQ(failing->Text(), FrameworkPage([&](IUnknown* r) {
                  CBasicPage::DisplayHTMLError(r, QorLib301::GetCOMError(E_OUTOFMEMORY));
              }));
}

// Each of the three request interfaces is disabled in turn. The handler must return 0, write
// nothing, log one entry naming itself and store nothing.
TEST_F(PropertiesPageTest, AMissingRequestInterfaceIsReportedAndChangesNothing)
{
    for (const IID* missing : {&IID_ClientData, &IID_PageOutput, &IID_ClientDataEx}) {
        auto request = UpdateRequest(u"Changed", u"Changed");
        // The log is taken before the interface is disabled and is handed to the handler, so the
        // page has somewhere to report.
        ATL::CComPtr<ErrorLog> log = request->Facet<ErrorLog>();
        request->faults().DisableInterface(*missing);
        PagePtr page = NewPage();
        EXPECT_EQ(page->HandleUpdateReportInfo(request->Object(), log), 0);
        EXPECT_TRUE(request->Output().empty());
        ASSERT_EQ(request->ErrorLogEntries().size(), 1u);
        // The same in-house text is expected whichever interface is missing.
        EXPECT_EQ(request->ErrorLogEntries()[0].text, InHouse(42254));
        EXPECT_EQ(request->ErrorLogEntries()[0].function, u"CAnalysisAdminPage::HandleUpdateReportInfo");
        EXPECT_EQ(Stored(report, u"SI_NAME"), u"Sales overview");
    }
}

}  // namespace properties_page_test
