// The data-source logon and data-source tabs: their tab strips and their forms,
// the connection's Properties document rendered through the XSLT templates.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "SingleInterfaceObject.h"
#include "DataSourceFixture.h"
#include "admin/ConnectionSettings.h"
#include "com/serverclass.h"

using admin_fixture::Count;
using admin_fixture::InHouse;
using admin_fixture::Tab;
using admin_fixture::Tabs;
using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using datasource_fixture::EncryptedAttribute;
using datasource_fixture::Narrow;
using desktop_fixture::Thrown;

namespace {

constexpr const char16_t* kDirectory = admin_fixture::kDirectory;
// The directory as the forms' URLs begin with it.
constexpr const char16_t* kLinkPrefix = u"/admin/reports/";

// A text as it stands in an HTML attribute.
std::u16string Html(std::u16string_view text)
{
    std::u16string out;
    for (char16_t c : text) {
        if (c == u'&') out += u"&amp;";
        else out += c;
    }
    return out;
}

// --------------------------------------------------------------------------
// A connection class that stands in for the OLAP client's while a test keeps
// it registered: its objects are the client's, except that the parameter list
// is the text of g_listedXml (by default the empty text, as another
// implementation of the class may give it).

std::u16string g_listedXml;

template <class I>
using HandMade = testsupport::SingleInterfaceObject<I>;

class FixedListParameters final : public HandMade<IConnectionParameters> {
public:
    explicit FixedListParameters(CComPtr<IConnectionParameters> inner) : inner_(std::move(inner)) {}
    HRESULT GetParameter(VARIANT name, IConnectionParameter** item) override { return inner_->GetParameter(name, item); }
    HRESULT GetParametersXml(BSTR* xml) override
    {
        *xml = SysAllocStringLen(g_listedXml.data(), static_cast<UINT>(g_listedXml.size()));
        return S_OK;
    }
    HRESULT get_Count(LONG* count) override { return inner_->get_Count(count); }
    HRESULT get_Item(LONG index, IConnectionParameter** item) override { return inner_->get_Item(index, item); }

private:
    CComPtr<IConnectionParameters> inner_;
};

class FixedListConnection final : public HandMade<IConnectionUriHelper> {
public:
    explicit FixedListConnection(CComPtr<IConnectionUriHelper> inner) : inner_(std::move(inner)) {}
    HRESULT GetUri(BSTR* uri) override { return inner_->GetUri(uri); }
    HRESULT SetUri(BSTR uri) override { return inner_->SetUri(uri); }
    HRESULT Open(VARIANT options, LONG mode) override { return inner_->Open(options, mode); }
    HRESULT Close() override { return inner_->Close(); }
    HRESULT GetState(LONG* state) override { return inner_->GetState(state); }
    HRESULT GetParameters(IConnectionParameters** parameters) override
    {
        CComPtr<IConnectionParameters> inner;
        const HRESULT hr = inner_->GetParameters(&inner);
        if (FAILED(hr)) return hr;
        *parameters = new FixedListParameters(inner);
        (*parameters)->AddRef();
        return S_OK;
    }
    HRESULT GetProviderName(BSTR* provider) override { return inner_->GetProviderName(provider); }

private:
    CComPtr<IConnectionUriHelper> inner_;
};

HRESULT CreateFixedListConnection(REFIID iid, void** out)
{
    CComPtr<IConnectionUriHelper> inner;
    const HRESULT hr = olapclient::CreateConnectionUriHelper(IID_IConnectionUriHelper, reinterpret_cast<void**>(&inner));
    if (FAILED(hr)) return hr;
    const CComPtr<FixedListConnection> object(new FixedListConnection(inner));
    return object->QueryInterface(iid, out);
}

// The class of a creation function in the process's class table, ahead of the
// installed class of that id, from Register until the object ends.
class ShadowClass {
public:
    ShadowClass(const CLSID& clsid, HRESULT (*create)(REFIID, void**)) : clsid_(clsid), create_(create) {}
    ShadowClass(const ShadowClass&) = delete;
    ShadowClass& operator=(const ShadowClass&) = delete;
    ~ShadowClass()
    {
        if (cookie_ != 0) CoRevokeClassObject(cookie_);
    }

    HRESULT Register()
    {
        const com::ServerClass classes[] = {{&clsid_, create_}};
        CComPtr<IUnknown> factory;
        const HRESULT hr = com::GetServerClassObject(classes, clsid_, IUnknown::kIID, reinterpret_cast<void**>(&factory));
        if (FAILED(hr)) return hr;
        return CoRegisterClassObject(clsid_, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
    }

private:
    CLSID clsid_;
    HRESULT (*create_)(REFIID, void**);
    DWORD cookie_ = 0;
};

// --------------------------------------------------------------------------

class DataSourcePagesTest : public DataSourceFixture {
protected:
    // The page of one handler for a report of that connection.
    std::u16string Page(int (CAnalysisAdminPage::*handler)(IUnknown*, ErrorLog*), LONG report,
                        int expected = 1)
    {
        auto request = PageRequest(report);
        EXPECT_EQ(expected, (NewPage(report).get()->*handler)(request->Object(), nullptr));
        return request->Text();
    }
    std::u16string Logon(LONG report) { return Page(&CAnalysisAdminPage::HandleGetODBOLogon, report); }
    std::u16string Cube(LONG report) { return Page(&CAnalysisAdminPage::HandleGetCubeProps, report); }

    LONG UriReport(std::u16string_view uri) { return AddConnectionReport(EncryptedAttribute(uri)); }
};

std::vector<Tab> ExpectedTabs(LONG report, const char16_t* selected)
{
    const std::u16string id = DesktopServer::ToText(report);
    auto link = [&](const char16_t* tab) {
        return Html(admin_fixture::kActionBase) + u"tabf&amp;id=" + id + u"&amp;tab=" + tab + u"&amp;action=-10005";
    };
    std::vector<Tab> tabs = {{u"Properties", link(u"prop")},      {u"Data Source", link(u"cubeprop")},
                             {u"Data Source Logon", link(u"odbologon")}, {u"Saved Views", link(u"savedview")},
                             {u"Categories", link(u"corpcat")},  {u"Rights", link(u"rights")}};
    for (Tab& tab : tabs)
        if (tab.label == selected) tab.href.clear();
    return tabs;
}

TEST_F(DataSourcePagesTest, TabStripsSelectTheirTabAndLinkTheOthers)
{
    const LONG report = UriReport(u"odbo://SERVER=olap1");
    const std::u16string logon = Page(&CAnalysisAdminPage::HandleGetODBOLogonTab, report);
    EXPECT_EQ(ExpectedTabs(report, u"Data Source Logon"), Tabs(logon));
    const std::u16string cube = Page(&CAnalysisAdminPage::HandleGetCubePropsTab, report);
    EXPECT_EQ(ExpectedTabs(report, u"Data Source"), Tabs(cube));
    EXPECT_NE(std::u16string::npos, cube.find(u"href=\"" + std::u16string(kDirectory) + u"css/default.css\""));

    // A missing id: the message page "id"; a hostile one stays inside its link.
    auto missing = PageRequest(report);
    missing->RemovePostValue(u"id");
    EXPECT_EQ(1, NewPage(report)->HandleGetCubePropsTab(missing->Object(), nullptr));
    EXPECT_TRUE(Tabs(missing->Text()).empty());
    EXPECT_NE(std::u16string::npos, missing->Text().find(u"id"));
    auto hostile = PageRequest(report);
    hostile->SetPostValue(u"id", u"1\"><script>x</script>&tab=rights");
    NewPage(report)->HandleGetODBOLogonTab(hostile->Object(), nullptr);
    EXPECT_EQ(std::u16string::npos, hostile->Text().find(u"<script>x"));
    EXPECT_NE(std::u16string::npos, hostile->Text().find(u"id=1%22%3E%3Cscript%3Ex%3C%2Fscript%3E%26tab%3Drights"));
}

// The logon form offers the choice not to prompt for sap and odbo only, with
// the label that says whose credentials are used.
TEST_F(DataSourcePagesTest, TheLogonFormOffersWhatTheProviderSupports)
{
    struct Case {
        const char16_t* uri;
        const char16_t* pxn;  // null: not offered
    };
    const Case cases[] = {
        {u"sap://SERVER=bw1;USER=alice", u"Log on using Zelmont session credentials."},
        {u"odbo://SERVER=olap1", u"Log on using process account credentials."},
        {u"xmla://SERVER=olap1", nullptr},
        {u"ODBO://SERVER=olap1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.uri));
        const std::u16string page = Logon(UriReport(c.uri));
        EXPECT_EQ(c.pxn != nullptr, page.find(u"id=\"atDoNotPromptForCredentials\"") != std::u16string::npos);
        if (c.pxn) {
            EXPECT_NE(std::u16string::npos, page.find(c.pxn));
        }
        for (const char16_t* label : {u"Prompt for a user name and password.", u"Logon using specific credentials"})
            EXPECT_NE(std::u16string::npos, page.find(label));
        EXPECT_NE(std::u16string::npos, page.find(u"RequiredInput = 'The following field must have a value:';"));
        EXPECT_NE(std::u16string::npos, page.find(u"href=\"" + std::u16string(kLinkPrefix) + u"css/default.css\""));
        EXPECT_NE(std::u16string::npos, page.find(u"doSubmitForm('','logonprop')"));
    }
}

// Showing the logon page stores the default type of a report that has none;
// the item values are shown only while saved credentials are used.
TEST_F(DataSourcePagesTest, TheLogonFormShowsTheReportsTypeAndStoresTheDefault)
{
    const LONG saved = UriReport(u"odbo://SERVER=olap1;USER=alice");
    EXPECT_EQ(std::nullopt, StoredNumber(saved, u"SI_AUTHENTICATION_TYPE"));
    std::u16string page = Logon(saved);
    EXPECT_EQ(1, StoredNumber(saved, u"SI_AUTHENTICATION_TYPE"));
    EXPECT_NE(std::u16string::npos, page.find(u"elements['atUseSavedCredentials']"));
    EXPECT_NE(std::u16string::npos, page.find(u"name=\"USER\" id=\"item3\" onchange=\"InputChanged(this, 'item3')\" "
                                              u"type=\"text\" value=\"alice\""));

    StoreProperty(saved, u"SI_AUTHENTICATION_TYPE", CComVariant(0, VT_I4));
    page = Logon(saved);
    EXPECT_EQ(0, StoredNumber(saved, u"SI_AUTHENTICATION_TYPE"));
    EXPECT_NE(std::u16string::npos, page.find(u"elements['atPromptForCredentials']"));
    EXPECT_EQ(std::u16string::npos, page.find(u"value=\"alice\""));
    EXPECT_NE(std::u16string::npos, page.find(u"'USER', \"User name\", 'alice'"));  // the script item keeps it
}

// A connection the class cannot read: the Error document, without the
// directory prefix of a Properties page, and without any form.
TEST_F(DataSourcePagesTest, AConnectionThatCannotBeReadShowsConnectionFailed)
{
    for (const char* attributes : {"URI=\"not a uri\"", ""}) {
        const LONG report = AddConnectionReport(attributes);
        for (auto handler : {&CAnalysisAdminPage::HandleGetODBOLogon, &CAnalysisAdminPage::HandleGetCubeProps}) {
            const std::u16string page = Page(handler, report);
            EXPECT_NE(std::u16string::npos, page.find(u"<p class=\"clsError\">Connection Failed</p>"));
            EXPECT_NE(std::u16string::npos, page.find(u"src=\"images/error.gif\""));
            EXPECT_NE(std::u16string::npos, page.find(u"href=\"css/default.css\""));
            EXPECT_EQ(std::u16string::npos, page.find(kLinkPrefix));
            EXPECT_EQ(std::u16string::npos, page.find(u"<form"));
            EXPECT_EQ(std::u16string::npos, page.find(u"<script"));
        }
    }
    // The connection class failing to list the items is the same failure.
    const LONG report = UriReport(u"odbo://SERVER=olap1");
    olapclient::Faults().FailCall("IConnectionParameters::GetParametersXml", E_OUTOFMEMORY);
    EXPECT_NE(std::u16string::npos, Cube(report).find(u"Connection Failed"));
}

// A class that lists no parameters: the logon form still offers the choices;
// the data-source page has no document to show and reports it.
TEST_F(DataSourcePagesTest, AnEmptyParameterListGivesTheChoicesOrNoPage)
{
    const LONG report = UriReport(u"odbo://SERVER=olap1;USER=alice");
    ShadowClass shadow(CLSID_ConnectionUriHelper, &CreateFixedListConnection);
    ASSERT_EQ(S_OK, shadow.Register());

    const std::u16string logon = Logon(report);
    EXPECT_NE(std::u16string::npos, logon.find(u"id=\"atUseSavedCredentials\""));
    EXPECT_NE(std::u16string::npos, logon.find(u"var specifics = new Array('');"));
    EXPECT_EQ(std::u16string::npos, logon.find(u"alice"));

    auto request = PageRequest(report);
    EXPECT_EQ(0, NewPage(report)->HandleGetCubeProps(request->Object(), request->Facet<ErrorLog>()));
    EXPECT_TRUE(request->Text().empty());
    const auto entries = request->ErrorLogEntries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(u"CAnalysisAdminPage::HandleGetCubeProps", entries[0].function);
    EXPECT_EQ(InHouse(kMsgServiceUnavailable), entries[0].text);
}

// The data-source page lists the cubes of the source that answers, and
// otherwise says why it cannot.
TEST_F(DataSourcePagesTest, TheDataSourceFormListsTheCubesOfTheSource)
{
    olapclient::DataSources().Add({u"odbo", u"olap1", std::nullopt, std::nullopt,
                                   {{u"Sales", {u"Sales", u"Returns"}}, {u"Finance", {u"Budget"}}}, false});
    const LONG report = UriReport(u"odbo://SERVER=olap1;DATABASE=Sales;CUBE=Returns");
    std::u16string page = Cube(report);
    EXPECT_NE(std::u16string::npos,
              page.find(u"new group('Returns', new Array(new radiodata('choice1', 'CUBE', 'Sales', new Array('')), "
                        u"new radiodata('choice2', 'CUBE', 'Returns', new Array('')), ''))"));
    EXPECT_NE(std::u16string::npos, page.find(u"name=\"CUBE\" id=\"choice2\" value=\"Returns\" "
                                              u"onclick=\"InputChanged(this, 'choice2')\" checked"));
    EXPECT_EQ(std::u16string::npos, page.find(u"Budget"));
    EXPECT_NE(std::u16string::npos, page.find(u"action=\"" + std::u16string(kLinkPrefix) +
                                              u"infoobject.zpg?action=-10005&amp;cmd=updatecube&amp;tab=cubeprop&amp;id=" +
                                              ToText(report) + u"\""));
    EXPECT_NE(std::u16string::npos, page.find(u"doSubmitForm('TestConnection','cubeprop')"));
    EXPECT_NE(std::u16string::npos, page.find(u"name=\"PROVIDER\" id=\"item1\" onchange=\"InputChanged(this, "
                                              u"'item1')\" type=\"text\" disabled value=\"odbo\""));

    olapclient::DataSources().Clear();
    page = Cube(report);
    EXPECT_NE(std::u16string::npos, page.find(u"The cubes cannot be listed: the data source does not answer."));
    EXPECT_NE(std::u16string::npos, page.find(u"name=\"CUBE\" id=\"item4\""));
    // The logon form shows the note as a row of its own, and leaves the
    // data-source items (and the note) out of its script.
    const std::u16string logon = Logon(report);
    EXPECT_NE(std::u16string::npos,
              logon.find(u"<tr><td colspan=\"2\">The cubes cannot be listed: the data source does not answer.</td></tr>"))
        << Narrow(logon);
    EXPECT_EQ(1u, Count(logon, u"cannot be listed"));
    EXPECT_EQ(std::u16string::npos, logon.find(u"name=\"CUBE\""));
}

// The rows of the logon form: one per logon item in document order (those of
// the selected choice included), the text of an action's Else element as a
// row of text, any other element's name; texts land as text.
TEST_F(DataSourcePagesTest, TheLogonFormRowsOfItemsActionsAndOtherElements)
{
    const LONG report = UriReport(u"odbo://SERVER=olap1;USER=alice");
    StoreProperty(report, u"SI_AUTHENTICATION_TYPE", CComVariant(1, VT_I4));
    g_listedXml =
        u"<Properties version=\"1.0\">"
        u"<Item paramName=\"SERVER\" paramType=\"DATASOURCE\" type=\"STRING\" caption=\"Server\" value=\"olap1\"/>"
        u"<Item paramName=\"USER\" paramType=\"LOGON\" type=\"STRING\" caption=\"User &lt;name&gt;\" value=\"alice\"/>"
        u"<Action paramName=\"SERVER\"><If>not shown</If><Else>Note: <b>&lt;script&gt;alert(1)&lt;/script&gt;</b>"
        u"<Error caption=\"no error page\"/><Properties AppID=\"no form\"/><!-- no comment --> &amp; \"done\"</Else>"
        u"</Action>"
        u"<Choices paramName=\"MODE\" selected=\"b\"><Choice name=\"a\"><Item paramName=\"A\" paramType=\"LOGON\" "
        u"caption=\"Not chosen\"/></Choice><Choice name=\"b\"><Item paramName=\"PWD\" paramType=\"LOGON\" "
        u"type=\"PASSWORD\" caption=\"Password\"/><Action><Else>In the choice</Else></Action></Choice></Choices>"
        u"<Odd/>"
        u"</Properties>";
    ShadowClass shadow(CLSID_ConnectionUriHelper, &CreateFixedListConnection);
    ASSERT_EQ(S_OK, shadow.Register());
    const std::u16string page = Logon(report);
    g_listedXml.clear();

    std::vector<std::u16string> rows;
    const std::size_t form = page.find(u"style=\"margin-left: 25px;\">");
    ASSERT_NE(std::u16string::npos, form) << Narrow(page);
    const std::size_t end = page.find(u"</table>", form);
    for (std::size_t at = page.find(u"<tr>", form); at < end; at = page.find(u"<tr>", at + 1))
        rows.push_back(page.substr(at, page.find(u"</tr>", at) + 5 - at));
    ASSERT_EQ(5u, rows.size()) << Narrow(page);
    EXPECT_NE(std::u16string::npos, rows[0].find(u"User &lt;name&gt;"));
    EXPECT_NE(std::u16string::npos, rows[0].find(u"name=\"USER\""));
    EXPECT_EQ(u"<tr><td colspan=\"2\">Note: &lt;script&gt;alert(1)&lt;/script&gt; &amp; \"done\"</td></tr>", rows[1]);
    EXPECT_NE(std::u16string::npos, rows[2].find(u"type=\"password\""));
    EXPECT_EQ(u"<tr><td colspan=\"2\">In the choice</td></tr>", rows[3]);
    EXPECT_EQ(u"<tr><td colspan=\"2\">Odd</td></tr>", rows[4]);
    EXPECT_EQ(0u, Count(page, u"<b>"));
    EXPECT_EQ(1u, Count(page, u"<form name=\"logonprop\""));
    EXPECT_EQ(std::u16string::npos, page.find(u"no error page"));
    EXPECT_EQ(std::u16string::npos, page.find(u"no comment"));
    EXPECT_EQ(std::u16string::npos, page.find(u"Not chosen"));
    // The script holds the logon items only: no action's text.
    const std::size_t script = page.find(u"var specifics");
    const std::u16string array = page.substr(script, page.find(u";", script) - script);
    EXPECT_NE(std::u16string::npos, array.find(u"'USER'"));
    EXPECT_NE(std::u16string::npos, array.find(u"'PWD'"));
    EXPECT_EQ(std::u16string::npos, array.find(u"Note"));
    EXPECT_EQ(std::u16string::npos, array.find(u"In the choice"));
}

// The connection of this report's last test is shown once; one of another
// report stays for that report.
TEST_F(DataSourcePagesTest, TheTestedConnectionIsShownOnceAndOnlyForItsReport)
{
    const LONG report = UriReport(u"odbo://SERVER=own");
    const LONG other = UriReport(u"odbo://SERVER=other");
    session.SetValue(admin::kStoredUriName, CComVariant((ToText(report) + u":odbo://SERVER=tested").c_str()));
    EXPECT_EQ(std::u16string::npos, Cube(other).find(u"tested"));
    EXPECT_TRUE(session.Value(admin::kStoredUriName).has_value());

    EXPECT_NE(std::u16string::npos, Cube(report).find(u"value=\"tested\""));
    EXPECT_FALSE(session.Value(admin::kStoredUriName).has_value());
    EXPECT_NE(std::u16string::npos, Cube(report).find(u"value=\"own\""));

    // An empty or unreadable value is taken away and ignored.
    for (const CComVariant& junk : {CComVariant((ToText(report) + u":").c_str()), CComVariant(u""), CComVariant(3)}) {
        session.SetValue(admin::kStoredUriName, junk);
        EXPECT_NE(std::u16string::npos, Cube(report).find(u"value=\"own\""));
        EXPECT_FALSE(session.Value(admin::kStoredUriName).has_value());
    }
    // A session that cannot give up the value fails the request.
    session.SetValue(admin::kStoredUriName, CComVariant((ToText(report) + u":odbo://SERVER=tested").c_str()));
    auto request = PageRequest(report);
    request->faults().FailCall("SessionData::RemoveValue", E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, Thrown([&] { NewPage(report)->HandleGetCubeProps(request->Object(), nullptr); }));
    EXPECT_TRUE(request->Text().empty());
}

// No stored password, in a value attribute or a script string, ever reaches
// the page, whatever the authentication type.
TEST_F(DataSourcePagesTest, NoStoredPasswordReachesEitherForm)
{
    const LONG report = UriReport(u"sap://SERVER=bw1;USER=alice;PWD=s3cr3t;PASSWD=0ther;SESSIONID=t0ken;LANG=de");
    for (const LONG type : {1, 2, 3}) {
        StoreProperty(report, u"SI_AUTHENTICATION_TYPE", CComVariant(type, VT_I4));
        for (const std::u16string& page : {Logon(report), Cube(report)}) {
            for (const char16_t* secret : {u"s3cr3t", u"0ther", u"t0ken"})
                EXPECT_EQ(std::u16string::npos, page.find(secret)) << Narrow(secret) << " type " << type;
        }
    }
    EXPECT_NE(std::u16string::npos, Logon(report).find(u"type=\"password\""));
}

// Texts of the connection and of the data source land as text: in markup,
// attributes and script strings alike.
TEST_F(DataSourcePagesTest, HostileTextsInTheConnectionAreInert)
{
    const std::u16string evil = u"</script><script>alert(1)</script>\"'\\\u2028<b>&amp;";
    olapclient::DataSources().Add({u"odbo", u"olap1", std::nullopt, std::nullopt, {{u"d", {evil, u"x"}}}, false});
    std::u16string quoted;
    for (char16_t c : evil) {
        if (c == u'"') quoted += u'"';
        quoted += c;
    }
    const LONG report = UriReport(u"odbo://SERVER=olap1;CUBE=\"" + quoted + u"\";USER=\"" + quoted +
                                  u"\";FILTER=\"" + quoted + u"\"");
    StoreProperty(report, u"SI_AUTHENTICATION_TYPE", CComVariant(1, VT_I4));
    auto request = PageRequest(report);
    request->SetPostValue(u"id", u"1'\"><script>alert(2)</script>");
    for (auto handler : {&CAnalysisAdminPage::HandleGetODBOLogon, &CAnalysisAdminPage::HandleGetCubeProps}) {
        request->ClearResponse();
        ASSERT_EQ(1, (NewPage(report).get()->*handler)(request->Object(), nullptr));
        const std::u16string page = request->Text();
        EXPECT_EQ(5u, Count(page, u"<script"));  // the page's own
        EXPECT_EQ(5u, Count(page, u"</script>"));
        EXPECT_EQ(0u, Count(page, u"<b>"));
        const std::size_t script = page.find(u"window.onload");
        EXPECT_EQ(std::u16string::npos, page.substr(script, page.find(u"</script>", script) - script).find(u"\u2028"));
        EXPECT_NE(std::u16string::npos,
                  page.find(u"\\u003C/script\\u003E\\u003Cscript\\u003Ealert(1)\\u003C/script\\u003E\\\"\\'\\\\"
                            u"\\u2028\\u003Cb\\u003E\\u0026amp;"));
        EXPECT_NE(std::u16string::npos, page.find(u"id=1%27%22%3E%3Cscript%3Ealert%282%29%3C%2Fscript%3E\""));
    }
}

TEST_F(DataSourcePagesTest, MissingFacetsAreReportedWithoutAPage)
{
    const LONG report = UriReport(u"odbo://SERVER=olap1");
    struct Case {
        int (CAnalysisAdminPage::*handler)(IUnknown*, ErrorLog*);
        const char16_t* name;
        std::vector<const IID*> facets;
    };
    const Case cases[] = {
        {&CAnalysisAdminPage::HandleGetODBOLogon, u"HandleGetODBOLogon", {&IID_PageOutput, &IID_ClientData}},
        {&CAnalysisAdminPage::HandleGetCubeProps, u"HandleGetCubeProps",
         {&IID_PageOutput, &IID_ClientData, &IID_SessionData}},
        {&CAnalysisAdminPage::HandleGetODBOLogonTab, u"HandleGetODBOLogonTab", {&IID_PageOutput, &IID_ClientData}},
        {&CAnalysisAdminPage::HandleGetCubePropsTab, u"HandleGetCubePropsTab", {&IID_PageOutput, &IID_ClientData}},
    };
    for (const Case& c : cases) {
        for (const IID* facet : c.facets) {
            SCOPED_TRACE(Narrow(c.name));
            auto request = PageRequest(report);
            request->faults().DisableInterface(*facet);
            CComPtr<ErrorLog> log = request->Facet<ErrorLog>();
            EXPECT_EQ(0, (NewPage(report).get()->*c.handler)(request->Object(), log));
            EXPECT_TRUE(request->Output().empty());
            const auto entries = request->ErrorLogEntries();
            ASSERT_EQ(1u, entries.size());
            EXPECT_EQ(u"CAnalysisAdminPage::" + std::u16string(c.name), entries[0].function);
        }
    }
    // A page the output refuses is reported.
    auto request = PageRequest(report);
    request->faults().FailCall("PageOutput::WriteText", E_FAIL);
    EXPECT_EQ(0, NewPage(report)->HandleGetODBOLogon(request->Object(), request->Facet<ErrorLog>()));
    EXPECT_EQ(1u, request->ErrorLogEntries().size());
}

}  // namespace
