// The report's connection settings: reading the URI from its CubeWrapper or
// the web session, writing it back scrambled, the authentication type and the
// logon items.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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

// Three URIs: one kept plain in a URI attribute, one kept scrambled in EncryptedURI, and one that
// a web session records as tested for a report.
constexpr const char16_t* kPlain = u"odbo://SERVER=plain;DATABASE=Sales";
constexpr const char16_t* kStored = u"odbo://SERVER=scrambled;USER=bob;PWD=x";
constexpr const char16_t* kTested = u"odbo://SERVER=tested";

// Builds pages on connection reports from DataSourceFixture; the helpers here read XML documents
// and the parameters behind a URI helper.
class ConnectionSettingsTest : public DataSourceFixture {
protected:
    // A connection's items by name, as the rebuilt URI shows them.
    static std::u16string Rebuilt(IConnectionUriHelper* helper)
    {
        CComBSTR uri;
        EXPECT_EQ(S_OK, helper->GetUri(&uri));
        return std::u16string(uri.View());
    }

    // The parameter collection of the helper's URI. Changes made through it show up in
    // UriOf(*helper), which the clearing and applying tests rely on.
    static CComPtr<IConnectionParameters> Parameters(ConnectionUriHelper& helper)
    {
        CComPtr<IConnectionParameters> parameters;
        EXPECT_EQ(S_OK, helper->GetParameters(&parameters));
        return parameters;
    }

    // Creates an in-process MSXML 4.0 DOM document and loads the given text into it.
    static CComPtr<IXMLDOMDocument> Document(const char16_t* xml)
    {
        CComPtr<IXMLDOMDocument> document;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                         reinterpret_cast<void**>(&document)));
        VARIANT_BOOL loaded = VARIANT_FALSE;
        EXPECT_EQ(S_OK, document->loadXML(CComBSTR(xml), &loaded));
        return document;
    }

    static CComPtr<IXMLDOMElement> Root(IXMLDOMDocument* document)
    {
        CComPtr<IXMLDOMElement> root;
        EXPECT_EQ(S_OK, document->get_documentElement(&root));
        return root;
    }

    // Gives nullopt unless the attribute holds a BSTR. MSXML's getAttribute gives VT_NULL for a
    // missing attribute, so a missing attribute stays distinct from an empty one.
    static std::optional<std::u16string> RootAttribute(IXMLDOMDocument* document, const char16_t* name)
    {
        CComVariant value;
        Root(document)->getAttribute(CComBSTR(name), &value);
        if (value.vt != VT_BSTR) return std::nullopt;
        // Built from the BSTR's stored length, so the whole value is kept.
        return std::u16string(value.bstrVal, SysStringLen(value.bstrVal));
    }

    // The type as committed in the stored report, not as set on the page's info object; nullopt
    // when none is stored.
    std::optional<LONG> StoredType(LONG id) const { return StoredNumber(id, u"SI_AUTHENTICATION_TYPE"); }
};

// Which URI the pages read: the report's own (URI before EncryptedURI) for the
// form, and for the update the one tested last in the session, when it was
// this report's.
TEST_F(ConnectionSettingsTest, TheUriComesFromTheFileOrFromTheLastTestOfThisReport)
{
    // One CubeWrapper setup: its attributes, and own, the URI that ReadConnectionUri should give.
    // The "both" row shows that the plain URI is preferred over the scrambled one.
    struct Wrapper {
        const char* name;
        std::string attributes;
        std::u16string own;  // what ReadConnectionUri gives
    };
    const Wrapper wrappers[] = {
        {"URI", "URI=\"" + Narrow(kPlain) + "\"", kPlain},
        {"EncryptedURI", EncryptedAttribute(kStored), kStored},
        {"both", EncryptedAttribute(kStored) + " URI=\"" + Narrow(kPlain) + "\"", kPlain},
        {"neither", "", u""},
    };
    // One session state. value is the session entry under kStoredUriName (nullopt for none), and
    // used says whether ReadStoredConnectionUri should take the tested URI from it.
    struct Session {
        const char* name;
        std::optional<std::u16string> value;  // "%" stands for the report's id
        bool used;
    };
    // An entry is taken only in the form "<id>:<uri>", with this report's id and a non-empty URI.
    // An empty URI after the colon, another report's id or a bare URI all fall back to the
    // report's own.
    const Session sessions[] = {
        {"nothing", std::nullopt, false},
        {"this report's", u"%:" + std::u16string(kTested), true},
        {"this report's, empty", u"%:", false},
        {"another report's", u"1:" + std::u16string(kTested), false},
        {"a plain URI of old", std::u16string(kTested), false},
    };
    for (const Wrapper& w : wrappers) {
        // Each wrapper gets a new report, so the id put in place of "%" differs from row to row.
        const LONG report = AddConnectionReport(w.attributes);
        for (const Session& s : sessions) {
            SCOPED_TRACE(std::string(w.name) + " / " + s.name);
            reportserver::WebSession web;
            if (s.value) {
                std::u16string value = *s.value;
                if (const auto at = value.find(u'%'); at != std::u16string::npos)
                    value.replace(at, 1, ToText(report));
                web.SetValue(admin::kStoredUriName, CComVariant(value.c_str()));
            }
            reportserver::WebRequest request(web);
            auto page = NewPage(report);

            // ReadConnectionUri depends only on the file; the session never changes its answer.
            CComBSTR own;
            EXPECT_EQ(S_OK, page->ReadConnectionUri(&own));
            EXPECT_EQ(w.own, own.View());

            CComBSTR uri;
            // Worked case: wrapper "neither" with session "another report's" has no entry to take
            // and no own URI, so the call gives E_UNEXPECTED. With session "this report's" it
            // gives kTested whatever the file holds.
            const HRESULT hr = page->ReadStoredConnectionUri(&uri, request.Facet<SessionData>());
            if (s.used) {
                EXPECT_EQ(S_OK, hr);
                EXPECT_EQ(kTested, uri.View());
            } else if (w.own.empty()) {
                EXPECT_EQ(E_UNEXPECTED, hr);
            } else {
                EXPECT_EQ(S_OK, hr);
                EXPECT_EQ(w.own, uri.View());
            }
            // The session entry stays in place after reading, whether it was used or not.
            EXPECT_EQ(s.value.has_value(), web.Value(admin::kStoredUriName).has_value());  // never consumed here

            // The same answer from the reading that hands out the report's document, which it does on S_OK.
            CComBSTR again;
            CComPtr<IXMLDOMDocument> document;
            // The overload that hands out the parsed report document gives the same result and the
            // same URI.
            EXPECT_EQ(hr, page->ReadStoredConnectionUri(&again, request.Facet<SessionData>(), document));
            EXPECT_EQ(uri.View(), again.View());
            // The document comes back only on S_OK; on E_UNEXPECTED it stays null.
            EXPECT_EQ(hr == S_OK, document != nullptr);
        }
    }
}

TEST_F(ConnectionSettingsTest, AFileThatIsNoXmlOrHasNoConnectionFailsBeforeTheSession)
{
    // The elements are left unclosed, so this file does not parse. noWrapper parses but has no
    // CubeWrapper.
    const LONG broken = AddReport(u"Broken", "<OLAPApplication><Components>");
    const LONG noWrapper = AddReport(u"Bare", "<OLAPApplication><Components/></OLAPApplication>");
    reportserver::WebSession web;
    // The session even holds a tested URI for the broken report, yet it is never read.
    web.SetValue(admin::kStoredUriName, CComVariant((ToText(broken) + u":" + kTested).c_str()));
    reportserver::WebRequest request(web);
    // Recording starts now, so any call on the request's session would show up below.
    request.faults().StartRecording();

    CComBSTR uri;
    // The file is parsed before the session is asked, so the broken file fails with E_FAIL and the
    // recording stays empty.
    EXPECT_EQ(E_FAIL, NewPage(broken)->ReadStoredConnectionUri(&uri, request.Facet<SessionData>()));
    EXPECT_TRUE(request.faults().Calls().empty());  // the session was not asked
    CComPtr<IXMLDOMDocument> document;
    // CreateReportDocument returns 1 for a file it cannot load and leaves the document null; on
    // success it returns 0 and a document, as checked below.
    EXPECT_EQ(1, NewPage(broken)->CreateReportDocument(&document));
    EXPECT_FALSE(document);
    // ReadConnectionUri throws rather than returning a code, here E_POINTER for the broken file.
    EXPECT_EQ(E_POINTER, Thrown([&] { NewPage(broken)->ReadConnectionUri(&uri); }));

    // A file without a CubeWrapper throws E_POINTER from both readings.
    EXPECT_EQ(E_POINTER, Thrown([&] { NewPage(noWrapper)->ReadConnectionUri(&uri); }));
    EXPECT_EQ(E_POINTER, Thrown([&] { NewPage(noWrapper)->ReadStoredConnectionUri(&uri, request.Facet<SessionData>()); }));
    const LONG good = AddConnectionReport("URI=\"odbo://SERVER=a\"");
    // A missing session facet throws E_POINTER even with a good file.
    EXPECT_EQ(E_POINTER, Thrown([&] { NewPage(good)->ReadStoredConnectionUri(&uri, nullptr); }));
    EXPECT_EQ(0, NewPage(good)->CreateReportDocument(&document));
    EXPECT_TRUE(document);

    // A platform that cannot give the file: its failure is thrown.
    platform.faults().FailCall("ISFiles::GetContents", E_ACCESSDENIED);
    // A platform failure is thrown with its own code, not turned into E_POINTER.
    EXPECT_EQ(E_ACCESSDENIED, Thrown([&] { NewPage(good)->ReadConnectionUri(&uri); }));
}

// Names of the types on the logon page, and back from what it posts.
TEST_F(ConnectionSettingsTest, AuthenticationTypesAreNamedAndReadBack)
{
    // 0 and 2 both show as prompt. 4 and -1 write the attribute empty rather than leaving it out:
    // compared with an optional, a missing attribute would not equal u"".
    const std::pair<LONG, const char16_t*> names[] = {
        {0, u"atPromptForCredentials"},     {1, u"atUseSavedCredentials"}, {2, u"atPromptForCredentials"},
        {3, u"atDoNotPromptForCredentials"}, {4, u""},                      {-1, u""},
    };
    const LONG report = AddConnectionReport("URI=\"odbo://SERVER=a\"");
    for (const auto& [type, name] : names) {
        auto document = Document(u"<Properties/>");
        // Written on the document's root element.
        NewPage(report)->SetAuthenticationTypeAttribute(document, type);
        EXPECT_EQ(std::u16string(name), RootAttribute(document, u"AuthenticationType")) << type;
    }
    // A null document throws E_POINTER.
    EXPECT_EQ(E_POINTER, Thrown([&] { NewPage(report)->SetAuthenticationTypeAttribute(nullptr, 1); }));

    // One post: the posted root's attributes, the type expected on the info object, the prompt
    // flag expected back, and the connection afterwards.
    struct Posted {
        const char16_t* attribute;  // the posted root's attributes
        LONG type;
        bool prompt;
        const char16_t* uri;  // the connection afterwards
    };
    // Every row starts from this connection, which has credentials, a language and a cube.
    const char16_t* connection = u"odbo://SERVER=a;USER=bob;PWD=old;PASSWD=older;LANG=de;CUBE=Sales";
    // Prompt (2) and do-not-prompt (3) both clear USER, PWD, PASSWD and LANG to bare names and
    // ignore the posted USER; they differ only in the prompt flag. Saved (1) applies the posted
    // items and ignores tab. A missing, empty or differently cased type is stored as 1: the
    // uppercase row still applies its CUBE, and the empty row has nothing else to apply.
    const Posted posted[] = {
        {u"AuthenticationType=\"atPromptForCredentials\" USER=\"eve\"", 2, true,
         u"odbo://SERVER=a;USER;PWD;PASSWD;LANG;CUBE=Sales"},
        {u"AuthenticationType=\"atDoNotPromptForCredentials\" USER=\"eve\"", 3, false,
         u"odbo://SERVER=a;USER;PWD;PASSWD;LANG;CUBE=Sales"},
        {u"AuthenticationType=\"atUseSavedCredentials\" USER=\"eve\" PWD=\"new\" tab=\"datasource_logon_tab\"", 1,
         false, u"odbo://SERVER=a;USER=eve;PWD=new;PASSWD=older;LANG=de;CUBE=Sales"},
        {u"USER=\"eve\"", 1, false, u"odbo://SERVER=a;USER=eve;PWD=old;PASSWD=older;LANG=de;CUBE=Sales"},
        {u"AuthenticationType=\"ATPROMPTFORCREDENTIALS\" CUBE=\"Returns\"", 1, false,
         u"odbo://SERVER=a;USER=bob;PWD=old;PASSWD=older;LANG=de;CUBE=Returns"},
        {u"AuthenticationType=\"\"", 1, false, connection},
    };
    for (const Posted& p : posted) {
        SCOPED_TRACE(Narrow(p.attribute));
        auto page = NewPage(report);
        // A new helper for each row, so one row's changes cannot carry into the next.
        auto helper = Helper(connection);
        auto document = Document((u"<x " + std::u16string(p.attribute) + u"/>").c_str());
        // prompt starts opposite to its expected value, so the check below proves the call wrote
        // it.
        bool changed = false, prompt = !p.prompt;
        EXPECT_EQ(S_OK, page->StoreAuthenticationType(Root(document), Parameters(*helper), changed, prompt));
        EXPECT_EQ(p.prompt, prompt);
        EXPECT_EQ(p.uri, UriOf(*helper));
        CComVariant stored;
        // The type is set on the info object as a VT_I4.
        ASSERT_EQ(S_OK, info->get_Property(CComBSTR(u"SI_AUTHENTICATION_TYPE"), &stored));
        EXPECT_EQ(VT_I4, stored.vt);
        EXPECT_EQ(p.type, stored.lVal);
        // changed is true in every row because this report has no stored type to match.
        EXPECT_TRUE(changed);  // the report had no type
        // StoreAuthenticationType does not commit: the stored report still lacks the type.
        EXPECT_EQ(std::nullopt, StoredType(report));  // not committed here
    }
}

TEST_F(ConnectionSettingsTest, ChangedTellsWhetherTheStoredTypeWasAnother)
{
    const LONG report = AddConnectionReport("URI=\"odbo://SERVER=a\"");
    // One case: the value stored before the call, the posted type name, and the expected changed
    // flag.
    struct Case {
        CComVariant stored;
        const char16_t* posted;
        bool changed;
    };
    // changed compares the number the posted name stands for with the stored value. Stored 0 with
    // prompt posted is a change, because prompt stores 2. A stored string is read as its number,
    // so "3" matches do-not-prompt and "three" does not.
    const Case cases[] = {
        {CComVariant(0, VT_I4), u"atPromptForCredentials", true},  // shown as prompt, stored as 2
        {CComVariant(2, VT_I4), u"atPromptForCredentials", false},
        {CComVariant(u"3"), u"atDoNotPromptForCredentials", false},
        {CComVariant(u"three"), u"atDoNotPromptForCredentials", true},
        {CComVariant(1, VT_I4), u"atDoNotPromptForCredentials", true},
    };
    for (const Case& c : cases) {
        // The same report is reused, with its stored type replaced for each case.
        StoreProperty(report, u"SI_AUTHENTICATION_TYPE", c.stored);
        auto helper = Helper(u"odbo://SERVER=a");
        auto document = Document((u"<x AuthenticationType=\"" + std::u16string(c.posted) + u"\"/>").c_str());
        // changed starts opposite to the expectation, so the call must set it whichever way it
        // goes.
        bool changed = !c.changed, prompt = false;
        NewPage(report)->StoreAuthenticationType(Root(document), Parameters(*helper), changed, prompt);
        EXPECT_EQ(c.changed, changed) << Narrow(c.posted);
    }
}

TEST_F(ConnectionSettingsTest, ClearingLogonItemsResetsEveryCredentialAndTheLanguage)
{
    // USER, PWD, PASSWD and LANG keep their names but lose their values. Other items such as
    // SERVER and SESSIONID stay, and absent items are not added, as the last two rows show.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"sap://SERVER=bw;USER=a;PWD=b;PASSWD=c;LANG=d;SESSIONID=e", u"sap://SERVER=bw;USER;PWD;PASSWD;LANG;SESSIONID=e"},
        {u"sap://SERVER=bw;PASSWD=c", u"sap://SERVER=bw;PASSWD"},
        {u"sap://SERVER=bw", u"sap://SERVER=bw"},
    };
    for (const auto& [before, after] : cases) {
        auto helper = Helper(before);
        EXPECT_EQ(S_OK, CAnalysisAdminPage::ClearLogonItems(Parameters(*helper)));
        EXPECT_EQ(after, UriOf(*helper));
    }
    // A null collection throws E_POINTER.
    EXPECT_EQ(E_POINTER, Thrown([] { CAnalysisAdminPage::ClearLogonItems(nullptr); }));
}

TEST_F(ConnectionSettingsTest, PostedAttributesGoIntoTheItemsOfTheirNameOnly)
{
    auto helper = Helper(u"odbo://SERVER=a;DATABASE=d;PWD=x");
    // Only attributes naming an existing item are applied, and names match regardless of case, so
    // server sets SERVER. tab, test, PROVIDER and Extra name no item and are ignored.
    auto document = Document(
        u"<Page tab=\"cubeprop\" test=\"false\" server=\"b;c\" PWD=\"p&quot;;'\" PROVIDER=\"sap\" Extra=\"1\"/>");
    EXPECT_EQ(S_OK, CAnalysisAdminPage::ApplyParameterAttributes(Root(document), Parameters(*helper)));
    // A value holding a semicolon or a quote is written in double quotes, with inner quotes
    // doubled: b;c becomes "b;c" and p";' becomes "p"";'". DATABASE was not posted and keeps d.
    EXPECT_EQ(u"odbo://SERVER=\"b;c\";DATABASE=d;PWD=\"p\"\";'\"", UriOf(*helper));
    // A null collection throws E_POINTER.
    EXPECT_EQ(E_POINTER, Thrown([&] { CAnalysisAdminPage::ApplyParameterAttributes(Root(document), nullptr); }));
}

// Writing the connection: two commits around the new file; a failed commit
// shows its reason and leaves the file as it was.
TEST_F(ConnectionSettingsTest, WritingStoresTheUriScrambledWithoutThePlainOne)
{
    // Both prompt values must produce the same file apart from UriIncludesCredentials.
    for (const bool prompt : {true, false}) {
        SCOPED_TRACE(prompt);
        // The file starts with both a scrambled URI and a plain one that holds credentials, so the
        // test shows that the plain one is dropped.
        const LONG report = AddConnectionReport(EncryptedAttribute(u"odbo://SERVER=old") +
                                                " URI=\"odbo://SERVER=old;USER=u;PWD=p\" UriIncludesCredentials=\"true\"");
        auto request = NewRequest(report);
        auto page = NewPage(report);
        // The é checks that a non-ASCII character survives scrambling and the UTF-8 file.
        auto helper = Helper(u"odbo://SERVER=new;DATABASE=Sales;USER=\u00e9ve");
        // Recording starts after setup, so only the write's own calls are counted.
        platform.faults().StartRecording();
        EXPECT_EQ(S_OK, page->WriteConnectionUri(request->Facet<PageOutput>(), helper.get(), prompt));
        const auto calls = platform.faults().Calls();
        // Exactly two commits are made.
        EXPECT_EQ(2, std::count(calls.begin(), calls.end(), "IDepotix::Commit"));
        // A successful write puts nothing on the page.
        EXPECT_TRUE(request->Text().empty());

        const std::string file = StoredFile(report);
        CComPtr<IXMLDOMDocument> stored;
        ASSERT_EQ(0, NewPage(report)->CreateReportDocument(&stored));
        CComPtr<IXMLDOMNode> node;
        ASSERT_EQ(S_OK, stored->selectSingleNode(CComBSTR(u"//Components/CubeWrapper"), &node));
        CComPtr<IXMLDOMElement> wrapper;
        node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&wrapper));
        CComPtr<IXMLDOMNamedNodeMap> attributes;
        wrapper->get_attributes(&attributes);
        LONG count = 0;
        attributes->get_length(&count);
        // Any attribute beyond these three, such as a leftover URI, would raise the count.
        EXPECT_EQ(3, count) << file;  // Name, EncryptedURI, UriIncludesCredentials
        CComVariant name, encrypted, credentials, plain;
        wrapper->getAttribute(CComBSTR(u"Name"), &name);
        wrapper->getAttribute(CComBSTR(u"EncryptedURI"), &encrypted);
        wrapper->getAttribute(CComBSTR(u"UriIncludesCredentials"), &credentials);
        // MSXML's getAttribute gives S_FALSE for a missing attribute, so the plain URI is gone.
        EXPECT_EQ(S_FALSE, wrapper->getAttribute(CComBSTR(u"URI"), &plain));
        EXPECT_EQ(std::u16string(u"SalesCube"), name.bstrVal);
        EXPECT_EQ(u"odbo://SERVER=new;DATABASE=Sales;USER=\u00e9ve", Unscrambled(encrypted.bstrVal));
        // With prompt the value is written "False", without it "true"; the two spellings also
        // differ in case.
        EXPECT_EQ(std::u16string(prompt ? u"False" : u"true"), credentials.bstrVal);
        // Nothing else changed, and the file is exactly the document's UTF-8 text.
        EXPECT_NE(std::string::npos, file.find("<Pages><Page Position=\"1\"/></Pages>"));
        // The new URI appears in the file only scrambled, never as plain text.
        EXPECT_EQ(std::string::npos, file.find("SERVER=new"));
        // rfind at position 0 can only match at the start, so the file begins with the XML
        // declaration.
        EXPECT_EQ(0u, file.rfind("<?xml version=\"1.0\"?>", 0)) << file;
        CComBSTR read;
        // With no URI attribute left, the reading falls back to EncryptedURI and gives back the
        // new URI.
        EXPECT_EQ(S_OK, NewPage(report)->ReadConnectionUri(&read));
        EXPECT_EQ(u"odbo://SERVER=new;DATABASE=Sales;USER=\u00e9ve", read.View());
    }
}

// The update writes on the document that its reading of the connection handed out: the file stored is exactly
// the one that a write reading the file itself stores, and a refused first commit still leaves the file alone.
TEST_F(ConnectionSettingsTest, WritingOnTheDocumentReadAlreadyStoresTheSameFile)
{
    // The same starting attributes as in the previous test.
    const std::string attributes = EncryptedAttribute(u"odbo://SERVER=old") +
                                   " URI=\"odbo://SERVER=old;USER=u;PWD=p\" UriIncludesCredentials=\"true\"";
    // Reads the connection through the overload that hands out the document, then writes with that
    // document passed in. Returns the write's result and the page text.
    const auto writeOnDocumentRead = [&](LONG report, bool prompt, ConnectionUriHelper* helper) {
        auto request = NewRequest(report);
        auto page = NewPage(report);
        CComBSTR uri;
        CComPtr<IXMLDOMDocument> document;
        EXPECT_EQ(S_OK, page->ReadStoredConnectionUri(&uri, request->Facet<SessionData>(), document));
        EXPECT_TRUE(document);
        const int written = page->WriteConnectionUri(request->Facet<PageOutput>(), helper, prompt, document);
        return std::make_pair(written, request->Text());
    };
    for (const bool prompt : {true, false}) {
        SCOPED_TRACE(prompt);
        auto helper = Helper(u"odbo://SERVER=new;DATABASE=Sales;USER=\u00e9ve");
        // Two identical reports: fresh is written the plain way, and reused is written through the
        // document read first. Their stored files must be equal byte for byte.
        const LONG fresh = AddConnectionReport(attributes);
        const LONG reused = AddConnectionReport(attributes);
        auto request = NewRequest(fresh);
        EXPECT_EQ(S_OK, NewPage(fresh)->WriteConnectionUri(request->Facet<PageOutput>(), helper.get(), prompt));
        const auto [written, page] = writeOnDocumentRead(reused, prompt, helper.get());
        EXPECT_EQ(S_OK, written);
        EXPECT_TRUE(page.empty());
        EXPECT_EQ(StoredFile(fresh), StoredFile(reused));
        // The prompt flag also reaches the file on the reused path.
        EXPECT_NE(std::string::npos, StoredFile(reused).find("UriIncludesCredentials=\"" + std::string(prompt ? "False" : "true")));
    }

    const LONG report = AddConnectionReport(attributes);
    const std::string before = StoredFile(report);
    auto helper = Helper(u"odbo://SERVER=new");
    // Commit is refused with E_ACCESSDENIED for the write on the document read first.
    platform.faults().FailCall("IDepotix::Commit", E_ACCESSDENIED);
    platform.faults().StartRecording();
    const auto [written, page] = writeOnDocumentRead(report, false, helper.get());
    // A refused first commit gives 1 and shows the COM error text for E_ACCESSDENIED on the page.
    EXPECT_EQ(1, written);
    EXPECT_NE(std::u16string::npos, page.find(QorLib301::GetCOMError(E_ACCESSDENIED).str()));
    const auto calls = platform.faults().Calls();
    // No file was added and the stored file is unchanged.
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "ISFiles::Add"));
    EXPECT_EQ(before, StoredFile(report));
}

TEST_F(ConnectionSettingsTest, AFailedCommitShowsItsReasonAndLeavesTheFile)
{
    // This report starts with a plain URI only.
    const LONG report = AddConnectionReport("URI=\"odbo://SERVER=old\"");
    const std::string before = StoredFile(report);
    auto helper = Helper(u"odbo://SERVER=new");

    // The first commit is refused: nothing is written.
    auto request = NewRequest(report);
    platform.faults().FailCall("IDepotix::Commit", E_ACCESSDENIED);
    platform.faults().StartRecording();
    // Result 1 comes with the access-denied message written to the page.
    EXPECT_EQ(1, NewPage(report)->WriteConnectionUri(request->Facet<PageOutput>(), helper.get(), false));
    EXPECT_NE(std::u16string::npos, request->Text().find(QorLib301::GetCOMError(E_ACCESSDENIED).str()));
    const auto calls = platform.faults().Calls();
    // The first commit fails before ISFiles::Add, so no file is added and the stored one stays as
    // it was.
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "ISFiles::Add"));
    EXPECT_EQ(before, StoredFile(report));

    // An output that refuses the notice gives 0.
    auto refusing = NewRequest(report);
    // With the notice refused as well the result is 0, so 1 means the error was shown.
    refusing->faults().FailCall("PageOutput::WriteText", E_FAIL);
    platform.faults().FailCall("IDepotix::Commit", E_ACCESSDENIED);
    EXPECT_EQ(0, NewPage(report)->WriteConnectionUri(refusing->Facet<PageOutput>(), helper.get(), false));

    // A user who may only view the report passes the first commit (nothing has
    // changed yet) and is refused the second: the file stays as it was.
    reportserver::UserData viewer;
    viewer.id = 7;
    viewer.name = u"viewer";
    platform.AddUser(viewer);
    // The viewer gets only the view right on this report.
    platform.Grant(viewer.id, report, reportserver::kRightView);
    // info now stands for the viewer, so the page built on it acts as that user.
    info = platform.GetInfoObject(viewer.id, report);
    datasource_fixture::PagePtr viewerPage(new CAnalysisAdminPage(info));
    auto second = NewRequest(report);
    // The result is 1, with the same access-denied text as for a refused first commit.
    EXPECT_EQ(1, viewerPage->WriteConnectionUri(second->Facet<PageOutput>(), helper.get(), false));
    EXPECT_NE(std::u16string::npos, second->Text().find(QorLib301::GetCOMError(E_ACCESSDENIED).str()));
    EXPECT_EQ(before, StoredFile(report));

    // A null helper throws E_POINTER.
    EXPECT_EQ(E_POINTER,
              Thrown([&] { NewPage(report)->WriteConnectionUri(request->Facet<PageOutput>(), nullptr, false); }));
    // A default-constructed helper, which has no URI, also throws E_POINTER.
    ConnectionUriHelper empty;
    EXPECT_EQ(E_POINTER,
              Thrown([&] { NewPage(report)->WriteConnectionUri(request->Facet<PageOutput>(), &empty, false); }));
    // A null output throws E_POINTER too.
    EXPECT_EQ(E_POINTER, Thrown([&] { NewPage(report)->WriteConnectionUri(nullptr, helper.get(), false); }));
}

// The logon page's type: the report's own, or the default that the connection
// implies, which is then stored.
TEST_F(ConnectionSettingsTest, TheLogonPageShowsTheReportsTypeOrStoresItsDefault)
{
    // One case: the stored type or none, the URI whose default applies, the type name shown, and
    // the type stored afterwards.
    struct Case {
        std::optional<LONG> stored;
        const char16_t* uri;
        const char16_t* shown;
        std::optional<LONG> storedAfter;
    };
    const Case cases[] = {
        {1, u"odbo://SERVER=a", u"atUseSavedCredentials", 1},
        {0, u"odbo://SERVER=a", u"atPromptForCredentials", 0},
        {std::nullopt, u"odbo://SERVER=a;USER=bob", u"atUseSavedCredentials", 1},
        {std::nullopt, u"odbo://SERVER=a", u"atDoNotPromptForCredentials", 3},
        {std::nullopt, u"sap://SERVER=a", u"atPromptForCredentials", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.uri));
        // Every report's file holds the same odbo URI, so the default comes from the helper's URI:
        // the sap row gets 2 even though the file is odbo.
        const LONG report = AddConnectionReport("URI=\"odbo://SERVER=a\"");
        if (c.stored) StoreProperty(report, u"SI_AUTHENTICATION_TYPE", CComVariant(*c.stored, VT_I4));
        auto document = Document(u"<Properties/>");
        auto helper = Helper(c.uri);
        // Writes the attribute on the document's root and, when the report has no type, stores the
        // default.
        NewPage(report)->PutAuthenticationTypeAttribute(document, helper.get());
        EXPECT_EQ(std::u16string(c.shown), RootAttribute(document, u"AuthenticationType"));
        // Unlike StoreAuthenticationType, this call commits: the stored report holds the type
        // afterwards.
        EXPECT_EQ(c.storedAfter, StoredType(report));
    }
}

}  // namespace
