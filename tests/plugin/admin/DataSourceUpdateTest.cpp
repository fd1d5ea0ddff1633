// The command "updatecube": the posted logon and data-source forms stored into
// the report, the connection test, and the frameset that follows either.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DataSourceFixture.h"
#include "admin/ConnectionSettings.h"
#include "qorlib/GetCOMError.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using datasource_fixture::EncryptedAttribute;
using datasource_fixture::Narrow;
using datasource_fixture::Unscrambled;
using desktop_fixture::Thrown;

namespace {

constexpr const char16_t* kToken = u"LOGON-TOKEN-42";
constexpr const char16_t* kFrameset = u"<frameset name=\"ReportTaskPad\"";
constexpr const char16_t* kConnected = u"<script type=\"text/javascript\">alert(\"Connected Successfully\");</script>";
constexpr const char16_t* kFailed = u"<script type=\"text/javascript\">alert(\"Connection Failed\");</script>";

class DataSourceUpdateTest : public DataSourceFixture {
protected:
    void SetUp() override
    {
        DataSourceFixture::SetUp();
        platform.SetLogonToken(desktop_fixture::kUserId, kToken);
    }

    // The report's connection as its file keeps it now.
    std::u16string StoredUri(LONG report)
    {
        CComBSTR uri;
        EXPECT_EQ(S_OK, NewPage(report)->ReadConnectionUri(&uri));
        return std::u16string(uri.View());
    }

    std::u16string CredentialsFlag(LONG report)
    {
        const std::string file = StoredFile(report);
        const auto at = file.find("UriIncludesCredentials=\"");
        if (at == std::string::npos) return u"(none)";
        const auto start = at + 24;
        return win::FromUtf8(file.substr(start, file.find('"', start) - start));
    }

    // Runs "updatecube" with the posted xml; the response and the commits made.
    struct Outcome {
        int result = 0;
        std::u16string page;
        long commits = 0;
    };
    Outcome Update(LONG report, const std::u16string& xml)
    {
        auto request = PageRequest(report);
        request->SetPostValue(u"xml", xml);
        platform.faults().StartRecording();
        Outcome outcome;
        outcome.result = NewPage(report)->HandleUpdateCube(request->Object(), request->Facet<ErrorLog>());
        const auto calls = platform.faults().Calls();
        outcome.commits = std::count(calls.begin(), calls.end(), "IDepotix::Commit");
        platform.faults().StopRecording();
        outcome.page = request->Text();
        return outcome;
    }
};

// The three choices of the logon form and the data-source form: what each
// stores, and how many commits it takes.
TEST_F(DataSourceUpdateTest, TheFormsStoreTheConnectionAndTheType)
{
    constexpr const char16_t* kUri = u"odbo://SERVER=olap1;DATABASE=Sales;USER=bob;PWD=old;LANG=de";
    struct Case {
        const char* name;
        const char16_t* xml;
        LONG type;              // stored afterwards
        const char16_t* uri;    // stored afterwards
        const char16_t* flag;   // UriIncludesCredentials
        long commits;
    };
    const Case cases[] = {
        {"prompt", u"<x tab=\"datasource_logon_tab\" AuthenticationType=\"atPromptForCredentials\" USER=\"eve\"/>", 2,
         u"odbo://SERVER=olap1;DATABASE=Sales;USER;PWD;LANG", u"False", 3},
        {"do not prompt",
         u"<x tab=\"datasource_logon_tab\" AuthenticationType=\"atDoNotPromptForCredentials\" USER=\"eve\"/>", 3,
         u"odbo://SERVER=olap1;DATABASE=Sales;USER;PWD;LANG", u"true", 3},
        {"saved credentials",
         u"<x tab=\"datasource_logon_tab\" AuthenticationType=\"atUseSavedCredentials\" USER=\"eve\" PWD=\"new\"/>", 1,
         u"odbo://SERVER=olap1;DATABASE=Sales;USER=eve;PWD=new;LANG=de", u"true", 2},
        {"data source", u"<x DATABASE=\"Finance\" CUBE=\"Budget\" AuthenticationType=\"atPromptForCredentials\"/>", 1,
         u"odbo://SERVER=olap1;DATABASE=Finance;USER=bob;PWD=old;LANG=de", u"true", 2},
        {"data source, other tab", u"<x tab=\"cubeprop\" test=\"false\" SERVER=\"olap2\"/>", 1,
         u"odbo://SERVER=olap2;DATABASE=Sales;USER=bob;PWD=old;LANG=de", u"true", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LONG report = AddConnectionReport(EncryptedAttribute(kUri) + " UriIncludesCredentials=\"False\"");
        StoreProperty(report, u"SI_AUTHENTICATION_TYPE", CComVariant(1, VT_I4));
        const Outcome outcome = Update(report, c.xml);
        EXPECT_EQ(1, outcome.result);
        EXPECT_EQ(0u, outcome.page.find(u"<!DOCTYPE html>")) << Narrow(outcome.page);  // the frameset alone
        EXPECT_NE(std::u16string::npos, outcome.page.find(kFrameset));
        EXPECT_EQ(c.commits, outcome.commits);
        EXPECT_EQ(c.type, StoredNumber(report, u"SI_AUTHENTICATION_TYPE"));
        EXPECT_EQ(c.uri, StoredUri(report));
        EXPECT_EQ(c.flag, CredentialsFlag(report));
        EXPECT_EQ(std::string::npos, StoredFile(report).find(" URI=\""));
        EXPECT_TRUE(olapclient::DataSources().Opened().empty());
        EXPECT_EQ(std::string::npos, StoredFile(report).find("SESSIONID"));
    }
}

// The Test button tests the stored connection (not the form's values), with
// the user's logon token; the alert comes before the frameset in one response.
TEST_F(DataSourceUpdateTest, TheTestAlertsItsOutcomeAndKeepsTheTestedUri)
{
    constexpr const char16_t* kUri = u"sap://SERVER=bw1;USER=alice;SESSIONID";
    olapclient::DataSources().Add({u"sap", u"bw1", std::nullopt, std::nullopt, {}, false});
    const LONG report = AddConnectionReport(EncryptedAttribute(kUri));
    const std::string file = StoredFile(report);
    const Outcome outcome = Update(report, u"<x test=\"true\" SERVER=\"elsewhere\"/>");
    EXPECT_EQ(1, outcome.result);
    EXPECT_EQ(0u, outcome.page.find(kConnected)) << Narrow(outcome.page);
    EXPECT_NE(std::u16string::npos, outcome.page.find(kFrameset));
    EXPECT_EQ(0, outcome.commits);
    EXPECT_EQ(file, StoredFile(report));

    // The token went to the data source only.
    const std::vector<std::u16string> opened = {u"sap://SERVER=bw1;USER=alice;SESSIONID=" + std::u16string(kToken)};
    EXPECT_EQ(opened, olapclient::DataSources().Opened());
    const auto stored = session.Value(admin::kStoredUriName);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(ToText(report) + u":" + kUri, std::u16string(stored->bstrVal));
    EXPECT_EQ(std::u16string::npos, outcome.page.find(kToken));

    // The next update of this report works on the tested connection.
    session.SetValue(admin::kStoredUriName, CComVariant((ToText(report) + u":sap://SERVER=tested").c_str()));
    EXPECT_EQ(1, Update(report, u"<x CLIENT=\"100\"/>").result);
    EXPECT_EQ(u"sap://SERVER=tested", StoredUri(report));
}

// Storing a form ends what the last test of the report stood for: the next
// request starts from what was stored. Another report's test stays for that
// report; a test keeps its own.
TEST_F(DataSourceUpdateTest, AStoredFormForgetsTheReportsLastTest)
{
    const LONG report = AddConnectionReport(EncryptedAttribute(u"odbo://SERVER=olap1;DATABASE=Sales"));
    const LONG other = AddConnectionReport(EncryptedAttribute(u"odbo://SERVER=other"));
    const CComVariant tested((ToText(report) + u":odbo://SERVER=olap1;DATABASE=Sales").c_str());
    const CComVariant otherTested((ToText(other) + u":odbo://SERVER=tested").c_str());
    for (const char16_t* form : {u"<x SERVER=\"olap2\"/>",
                                 u"<x tab=\"datasource_logon_tab\" AuthenticationType=\"atPromptForCredentials\"/>"}) {
        SCOPED_TRACE(Narrow(form));
        session.SetValue(admin::kStoredUriName, tested);
        EXPECT_EQ(1, Update(report, form).result);
        EXPECT_FALSE(session.Value(admin::kStoredUriName).has_value());

        session.SetValue(admin::kStoredUriName, otherTested);
        EXPECT_EQ(1, Update(report, form).result);
        ASSERT_TRUE(session.Value(admin::kStoredUriName).has_value());
        EXPECT_EQ(std::u16string(otherTested.bstrVal), std::u16string(session.Value(admin::kStoredUriName)->bstrVal));
    }
    // Test, change, logon form: the change stays.
    session.SetValue(admin::kStoredUriName, tested);
    EXPECT_EQ(1, Update(report, u"<x SERVER=\"olap3\"/>").result);
    EXPECT_EQ(1, Update(report, u"<x tab=\"datasource_logon_tab\" AuthenticationType=\"atDoNotPromptForCredentials\"/>")
                     .result);
    EXPECT_EQ(u"odbo://SERVER=olap3;DATABASE=Sales", StoredUri(report));
    EXPECT_EQ(3, StoredNumber(report, u"SI_AUTHENTICATION_TYPE"));

    // A session that cannot give up the value fails the request; nothing is stored.
    session.SetValue(admin::kStoredUriName, tested);
    const std::string file = StoredFile(report);
    auto request = PageRequest(report);
    request->SetPostValue(u"xml", u"<x SERVER=\"olap4\"/>");
    request->faults().FailCall("SessionData::RemoveValue", E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED,
              Thrown([&] { NewPage(report)->HandleUpdateCube(request->Object(), request->Facet<ErrorLog>()); }));
    EXPECT_EQ(file, StoredFile(report));
    EXPECT_TRUE(session.Value(admin::kStoredUriName).has_value());
}

TEST_F(DataSourceUpdateTest, AFailedTestSaysConnectionFailedAndClosesTheConnection)
{
    olapclient::DataSources().Add({u"odbo", u"down", std::nullopt, std::nullopt, {}, true});
    const LONG down = AddConnectionReport(EncryptedAttribute(u"odbo://SERVER=down"));
    EXPECT_EQ(0u, Update(down, u"<x test=\"true\"/>").page.find(kFailed));
    const LONG unknown = AddConnectionReport(EncryptedAttribute(u"odbo://SERVER=unknown"));
    EXPECT_EQ(0u, Update(unknown, u"<x test=\"true\"/>").page.find(kFailed));

    // A connection that fails to open: the failure alert, then Close, twice
    // (once after the failure, once at the end).
    const LONG report = AddConnectionReport(EncryptedAttribute(u"odbo://SERVER=olap1"));
    olapclient::DataSources().Add({u"odbo", u"olap1", std::nullopt, std::nullopt, {}, false});
    olapclient::Faults().StartRecording();
    olapclient::Faults().FailCall("IConnectionUriHelper::Open", E_FAIL);
    const Outcome failed = Update(report, u"<x test=\"true\"/>");
    EXPECT_EQ(0u, failed.page.find(kFailed));
    EXPECT_NE(std::u16string::npos, failed.page.find(kFrameset));
    const auto calls = olapclient::Faults().Calls();
    EXPECT_EQ(2, std::count(calls.begin(), calls.end(), "IConnectionUriHelper::Close"));
    EXPECT_EQ(0, std::count(calls.begin(), calls.end(), "IConnectionUriHelper::GetState"));

    // A Close that fails at the end ends the request.
    olapclient::Faults().FailCall("IConnectionUriHelper::Close", E_UNEXPECTED, -1);
    auto request = PageRequest(report);
    request->SetPostValue(u"xml", u"<x test=\"true\"/>");
    EXPECT_EQ(E_UNEXPECTED,
              Thrown([&] { NewPage(report)->HandleUpdateCube(request->Object(), request->Facet<ErrorLog>()); }));
}

TEST_F(DataSourceUpdateTest, AnEmptyXmlChangesNothingAndShowsTheFrameset)
{
    const LONG report = AddConnectionReport(EncryptedAttribute(u"odbo://SERVER=olap1"));
    const std::string file = StoredFile(report);
    const Outcome outcome = Update(report, u"");
    EXPECT_EQ(1, outcome.result);
    EXPECT_EQ(0u, outcome.page.find(u"<!DOCTYPE html>"));
    EXPECT_NE(std::u16string::npos, outcome.page.find(kFrameset));
    EXPECT_EQ(0, outcome.commits);
    EXPECT_EQ(file, StoredFile(report));
}

// What ends the request without a page: a post without "xml", a text that is
// no XML, a report without a connection, and through the plug-in object the
// request fails.
TEST_F(DataSourceUpdateTest, AMissingOrBrokenPostFailsTheRequest)
{
    const LONG report = AddConnectionReport(EncryptedAttribute(u"odbo://SERVER=olap1"));
    const LONG bare = AddConnectionReport("");
    struct Case {
        const char* name;
        LONG report;
        std::optional<std::u16string> xml;
        HRESULT thrown;
    };
    const Case cases[] = {
        {"no xml", report, std::nullopt, E_FAIL},
        {"not xml", report, u"<x test=\"true\"", E_FAIL},
        {"no connection", bare, u"<x/>", E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = PageRequest(c.report);
        if (c.xml) request->SetPostValue(u"xml", *c.xml);
        EXPECT_EQ(c.thrown,
                  Thrown([&] { NewPage(c.report)->HandleUpdateCube(request->Object(), request->Facet<ErrorLog>()); }));
        EXPECT_TRUE(request->Text().empty());

        auto plugin = NewPlugin(c.report);
        auto desktop = PageRequest(c.report);
        desktop->SetPostValue(u"cmd", u"updatecube");
        if (c.xml) desktop->SetPostValue(u"xml", *c.xml);
        EXPECT_EQ(E_FAIL, plugin->DispatchDesktopPage(desktop->Object(), -10005, 0));
        EXPECT_TRUE(desktop->Text().empty());
    }
    // A missing facet is reported, without a page.
    for (const IID* facet : {&IID_PageOutput, &IID_ClientDataEx, &IID_SessionData}) {
        auto request = PageRequest(report);
        request->SetPostValue(u"xml", u"");
        request->faults().DisableInterface(*facet);
        EXPECT_EQ(0, NewPage(report)->HandleUpdateCube(request->Object(), request->Facet<ErrorLog>()));
        EXPECT_TRUE(request->Output().empty());
        ASSERT_EQ(1u, request->ErrorLogEntries().size());
        EXPECT_EQ(u"CAnalysisAdminPage::HandleUpdateCube", request->ErrorLogEntries()[0].function);
    }
}

// A commit that is refused shows its notice; the frameset still follows.
TEST_F(DataSourceUpdateTest, ARefusedCommitShowsTheNoticeBeforeTheFrameset)
{
    const LONG report = AddConnectionReport(EncryptedAttribute(u"odbo://SERVER=olap1"));
    const std::string file = StoredFile(report);
    platform.faults().FailCall("IDepotix::Commit", E_ACCESSDENIED);
    const Outcome outcome = Update(report, u"<x SERVER=\"olap2\"/>");
    EXPECT_EQ(1, outcome.result);
    const auto frameset = outcome.page.find(kFrameset);
    ASSERT_NE(std::u16string::npos, frameset);
    EXPECT_LT(outcome.page.find(QorLib301::GetCOMError(E_ACCESSDENIED).str()), frameset);
    EXPECT_EQ(file, StoredFile(report));
}

}  // namespace
