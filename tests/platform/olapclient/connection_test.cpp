// The connection URI class: its grammar, the XML of its items, the COM objects,
// activation, the connection test and the fault hooks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "atl/atlcomcli.h"
#include "com/activation.h"
#include "com/errorinfo.h"
#include "msxml/msxml.h"
#include "olapclient/connection.h"
#include "win/codepage.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using olapclient::ConnectionUri;
using olapclient::UriItem;

namespace {

// Tests the connection URI parser and writer, the XML that describes a URI's items, and the COM
// helper objects built on them. Grammar tests send text through ParseConnectionUri and back
// through WriteConnectionUri. XML tests check WriteParametersXml both through the MSXML DOM and as
// an exact string. Fixture tests create the helper with CoCreateInstance, set a URI, reach items
// through IConnectionParameters, and check Open, GetState and Close against the DataSources list.
// Faults() and DataSources() are process-wide state, so the fixture clears both around every test
// to keep armed hooks and listed sources from leaking between tests.
std::string Narrow(std::u16string_view text) { return win::ToUtf8(text); }

// A nullopt value stands for a name written with no '=' at all, which differs from an empty value:
// Item(u"USESAPLOGON") versus Item(u"USER", u"").
UriItem Item(std::u16string name) { return UriItem{std::move(name), std::nullopt}; }
UriItem Item(std::u16string name, std::u16string value) { return UriItem{std::move(name), std::move(value)}; }

class ConnectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        olapclient::Faults().Reset();
        olapclient::DataSources().Clear();
    }
    // Clearing again after the test means a test that fails midway still leaves no armed faults or
    // listed sources behind.
    void TearDown() override
    {
        olapclient::Faults().Reset();
        olapclient::DataSources().Clear();
    }

    // EXPECT is used instead of ASSERT because gtest's ASSERT only works in functions returning
    // void. A null uri skips SetUri so the object stays fresh, and a failed creation returns a
    // null pointer.
    CComPtr<IConnectionUriHelper> Create(const char16_t* uri)
    {
        CComPtr<IConnectionUriHelper> helper;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_ConnectionUriHelper, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IConnectionUriHelper, reinterpret_cast<void**>(&helper)));
        if (helper && uri != nullptr) {
            EXPECT_EQ(S_OK, helper->SetUri(CComBSTR(uri)));
        }
        return helper;
    }

    static std::u16string Uri(IConnectionUriHelper* helper)
    {
        CComBSTR text;
        EXPECT_EQ(S_OK, helper->GetUri(&text));
        return std::u16string(text.View());
    }

    // The item is looked up by a VARIANT holding the name. Passing expected lets a test check a
    // failure code, and the returned pointer is then null.
    static CComPtr<IConnectionParameter> Parameter(IConnectionUriHelper* helper, const char16_t* name,
                                                   HRESULT expected = S_OK)
    {
        CComPtr<IConnectionParameters> parameters;
        EXPECT_EQ(S_OK, helper->GetParameters(&parameters));
        CComPtr<IConnectionParameter> item;
        EXPECT_EQ(expected, parameters->GetParameter(CComVariant(name), &item));
        return item;
    }
};

// ------------------------------------------------------------------ grammar

TEST(ConnectionUriGrammar, ValidUrisParseIntoProviderAndItems)
{
    struct Case {
        std::u16string text;
        ConnectionUri parsed;
    };
    // Each case pairs input text with the provider and items it must parse into, in their written
    // order.
    const Case cases[] = {
        {u"sap://", {u"sap", {}}},
        {u"odbo://SERVER=olap1;DATABASE=Sales;CUBE=Ventes",
         {u"odbo", {Item(u"SERVER", u"olap1"), Item(u"DATABASE", u"Sales"), Item(u"CUBE", u"Ventes")}}},
        // Names are ASCII case-insensitive and kept upper-case; the provider keeps its case.
        {u"ODBO://server=x;User=alice", {u"ODBO", {Item(u"SERVER", u"x"), Item(u"USER", u"alice")}}},
        // Items without a value, an empty value, one trailing separator.
        {u"sap://USESAPLOGON;USER=;PWD=\"\";", {u"sap", {Item(u"USESAPLOGON"), Item(u"USER", u""), Item(u"PWD", u"")}}},
        // Blanks around names, '=' and values are dropped; inside a bare value they stay.
        {u"sap:// SERVER = bw 1 \t; USER\t=\talice ", {u"sap", {Item(u"SERVER", u"bw 1"), Item(u"USER", u"alice")}}},
        // Quoted values hold the separators, quotes (doubled), blanks at their ends and tabs.
        {u"sap://PWD=\"p;w=d\";X=\"say \"\"hi\"\"\";Y=\"  pad \";Z=\"a\tb\"",
         {u"sap", {Item(u"PWD", u"p;w=d"), Item(u"X", u"say \"hi\""), Item(u"Y", u"  pad "), Item(u"Z", u"a\tb")}}},
        // '=' after the first one belongs to a bare value.
        {u"sap://FILTER=a=b", {u"sap", {Item(u"FILTER", u"a=b")}}},
        // Non-ASCII values, surrogate pairs included.
        {u"sap://USER=r\u00e9my;PWD=\u5bc6\u7801\U0001F511;LANG=\u0414",
         {u"sap", {Item(u"USER", u"r\u00e9my"), Item(u"PWD", u"\u5bc6\u7801\U0001F511"), Item(u"LANG", u"\u0414")}}},
        {u"my-prov.2_x://A.B-C_1=v", {u"my-prov.2_x", {Item(u"A.B-C_1", u"v")}}},
    };
    for (const auto& c : cases) {
        // Labels any failure in the loop with the input text in UTF-8.
        SCOPED_TRACE(Narrow(c.text));
        ConnectionUri parsed;
        std::u16string error;
        // The parser's error text is streamed only if the assertion fails.
        ASSERT_EQ(S_OK, olapclient::ParseConnectionUri(c.text, &parsed, &error)) << Narrow(error);
        EXPECT_EQ(c.parsed, parsed);
        // The canonical text reads back to the same items.
        ConnectionUri again;
        ASSERT_EQ(S_OK, olapclient::ParseConnectionUri(olapclient::WriteConnectionUri(parsed), &again));
        EXPECT_EQ(parsed, again);
    }
}

TEST(ConnectionUriGrammar, CanonicalTextQuotesOnlyWhereNeeded)
{
    const ConnectionUri uri{u"sap",
                            {Item(u"SERVER", u"bw1"), Item(u"USESAPLOGON"), Item(u"USER", u""), Item(u"PWD", u"p;w=d"),
                             Item(u"X", u"say \"hi\""), Item(u"Y", u" pad"), Item(u"Z", u"r\u00e9my")}};
    EXPECT_EQ(u"sap://SERVER=bw1;USESAPLOGON;USER=\"\";PWD=\"p;w=d\";X=\"say \"\"hi\"\"\";Y=\" pad\";Z=r\u00e9my",
              olapclient::WriteConnectionUri(uri));
}

TEST(ConnectionUriGrammar, HostileUrisFailWithoutTouchingTheResult)
{
    // The 11-unit prefix plus kMaxUriLength characters passes the length limit by 11.
    std::u16string hugeValue = u"sap://USER=" + std::u16string(olapclient::kMaxUriLength, u'x');
    std::u16string manyItems = u"sap://";
    // The loop runs while i <= kMaxItems, so this builds kMaxItems + 1 items, one over the limit;
    // the accepting test below stops at i < kMaxItems.
    for (std::size_t i = 0; i <= olapclient::kMaxItems; ++i) manyItems += u"N" + win::FromUtf8(std::to_string(i)) + u";";
    // After X=, the first quote opens the value and the other 100000 form 50000 doubled quotes, so
    // no closing quote is left.
    std::u16string deepQuotes = u"sap://X=" + std::u16string(100001, u'"');
    // The list covers a missing or malformed scheme, bad provider characters, 65-character
    // providers and names, empty items, blanks inside names, non-ASCII names, broken quoting,
    // names repeated in another case, PROVIDER used as an item, line breaks, NUL, lone surrogates
    // and U+FFFF. The NUL case is built with an explicit length of 18 so the embedded NUL is not
    // cut off by the pointer constructor.
    const std::vector<std::u16string> bad = {
        u"",
        u"sap",
        u"sap:",
        u"sap:/SERVER=x",
        u"://SERVER=x",
        u"1sap://SERVER=x",
        u"s\u00e4p://SERVER=x",
        u" sap://SERVER=x",
        std::u16string(65, u'p') + u"://",
        u"sap://;",
        u"sap://SERVER=x;;USER=y",
        u"sap://=x",
        u"sap://SERVER=x;=y",
        u"sap:// ",
        u"sap://US ER=x",
        u"sap://US\u00c9R=x",
        u"sap://SERVER=\"unbalanced",
        u"sap://SERVER=\"x\"y",
        u"sap://SERVER=x\"y",
        u"sap://SERVER=\"x\"\"",
        u"sap://SERVER=x;server=y",
        u"sap://PROVIDER=odbo",
        u"sap://SERVER=line\nbreak",
        u"sap://SERVER=\"line\r\nbreak\"",
        std::u16string(u"sap://SERVER=nul\0x", 18),
        u"sap://SERVER=lone\xD800",
        u"sap://SERVER=\"lone\xDC00\"",
        u"sap://SERVER=\xFFFF",
        u"sap://" + std::u16string(65, u'N') + u"=x",
        hugeValue,
        manyItems,
        deepQuotes,
    };
    for (const auto& text : bad) {
        // The trace keeps only the first 60 code units, so the huge inputs do not flood the
        // output.
        SCOPED_TRACE(Narrow(text.substr(0, 60)));
        // The result starts filled with a sentinel so the next checks can show a failed parse
        // leaves it exactly as it was.
        ConnectionUri parsed{u"kept", {Item(u"A", u"1")}};
        std::u16string error;
        EXPECT_EQ(OLAPCLIENT_E_BADURI, olapclient::ParseConnectionUri(text, &parsed, &error));
        EXPECT_EQ((ConnectionUri{u"kept", {Item(u"A", u"1")}}), parsed);
        EXPECT_TRUE(error.starts_with(u"position ")) << Narrow(error);
    }
}

TEST(ConnectionUriGrammar, ErrorsNameThePlace)
{
    ConnectionUri parsed;
    std::u16string error;
    EXPECT_EQ(OLAPCLIENT_E_BADURI, olapclient::ParseConnectionUri(u"sap://A=1;B=\"open", &parsed, &error));
    EXPECT_EQ(u"position 12: unbalanced quote", error);
    EXPECT_EQ(OLAPCLIENT_E_BADURI, olapclient::ParseConnectionUri(u"sap://A=1;a=2", &parsed, &error));
    EXPECT_EQ(u"position 10: the item A stands twice", error);
}

TEST(ConnectionUriGrammar, ItemsUpToTheLimitsAreRead)
{
    std::u16string text = u"sap://";
    // Exactly kMaxItems items, with a trailing separator, are still accepted.
    for (std::size_t i = 0; i < olapclient::kMaxItems; ++i) text += u"N" + win::FromUtf8(std::to_string(i)) + u";";
    ConnectionUri parsed;
    ASSERT_EQ(S_OK, olapclient::ParseConnectionUri(text, &parsed));
    EXPECT_EQ(olapclient::kMaxItems, parsed.items.size());

    std::u16string longest = u"sap://USER=";
    // The text is padded to exactly kMaxUriLength code units.
    longest += std::u16string(olapclient::kMaxUriLength - longest.size(), u'x');
    ASSERT_EQ(S_OK, olapclient::ParseConnectionUri(longest, &parsed));
    EXPECT_EQ(olapclient::kMaxUriLength - 11, parsed.items.at(0).value->size());
}

// ------------------------------------------------------------------ XML of the items

// The XML parses, and every item's name and value read back exactly through the DOM.
TEST(ConnectionUriXml, ValuesThatNeedEscapingReadBackThroughTheDom)
{
    // The values hold markup, a CDATA end marker, both quote kinds, entity-like text that must
    // come back literally, a tab, doubled blanks and a surrogate pair. An XML parser normalises a
    // raw tab in an attribute to a space, so the tab only reads back if it is written as a
    // character reference.
    const ConnectionUri uri{u"odbo",
                            {Item(u"SERVER", u"<a & b>"), Item(u"USER", u"\"quoted\" 'single'"),
                             Item(u"PWD", u"]]></Item><Item paramName=\"USER\" value=\"x\"/>"),
                             Item(u"LANG", u"tab\there  two  blanks"), Item(u"CUBE", u"\u00e9\U0001F511&#38;"),
                             Item(u"USESAPLOGON")}};
    const std::u16string xml = olapclient::WriteParametersXml(uri);

    CComPtr<IXMLDOMDocument> document;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                     reinterpret_cast<void**>(&document)));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // loadXML's HRESULT and the loaded flag are checked separately, and on failure the XML text is
    // shown.
    ASSERT_EQ(S_OK, document->loadXML(CComBSTR(xml), &loaded));
    ASSERT_EQ(VARIANT_TRUE, loaded) << Narrow(xml);

    CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(S_OK, document->get_documentElement(&root));
    CComBSTR rootName;
    root->get_tagName(&rootName);
    EXPECT_EQ(u"Properties", rootName.View());

    CComPtr<IXMLDOMNodeList> items;
    ASSERT_EQ(S_OK, root->getElementsByTagName(CComBSTR(u"Item"), &items));
    LONG count = 0;
    items->get_length(&count);
    // The writer emits one more Item than the URI holds, because the provider comes first as its
    // own item.
    ASSERT_EQ(static_cast<LONG>(uri.items.size()) + 1, count);  // the provider first
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> node;
        ASSERT_EQ(S_OK, items->get_item(i, &node));
        CComPtr<IXMLDOMElement> element;
        ASSERT_EQ(S_OK, node->QueryInterface(&element));
        CComVariant name, value;
        element->getAttribute(CComBSTR(u"paramName"), &name);
        element->getAttribute(CComBSTR(u"value"), &value);
        ASSERT_EQ(VT_BSTR, name.vt);
        if (i == 0) {
            EXPECT_EQ(std::u16string(u"PROVIDER"), name.bstrVal);
            EXPECT_EQ(std::u16string(u"odbo"), value.bstrVal);
            continue;
        }
        const UriItem& expected = uri.items[static_cast<std::size_t>(i - 1)];
        // The length comes from SysStringLen, so the comparison covers the whole BSTR rather than
        // stopping at an embedded NUL.
        EXPECT_EQ(expected.name, std::u16string(name.bstrVal, SysStringLen(name.bstrVal)));
        if (expected.value) {
            ASSERT_EQ(VT_BSTR, value.vt) << Narrow(expected.name);
            EXPECT_EQ(*expected.value, std::u16string(value.bstrVal, SysStringLen(value.bstrVal)));
        } else {
            // A valueless item has no value attribute at all, so getAttribute yields VT_NULL
            // instead of an empty string.
            EXPECT_EQ(VT_NULL, value.vt) << Narrow(expected.name);
        }
    }
}

TEST(ConnectionUriXml, ItemsCarryTheirKindForThePages)
{
    // PWD has no value here, and OTHER is a name with no known kind.
    const ConnectionUri uri{u"sap", {Item(u"SERVER", u"bw1"), Item(u"USER", u"alice"), Item(u"PWD"), Item(u"OTHER", u"1")}};
    // Kinds depend on the name. SERVER is a DATASOURCE item that may not be empty. USER and PWD
    // are LOGON items, and only PWD has type PASSWORD. The unknown OTHER takes its own name as
    // caption, DATASOURCE as kind, and allows empty. The valueless PWD omits its value attribute.
    EXPECT_EQ(u"<Properties version=\"1.0\">"
              u"<Item paramName=\"PROVIDER\" paramType=\"PROVIDER\" type=\"STRING\" caption=\"Provider\" value=\"sap\" allowEmpty=\"false\"/>"
              u"<Item paramName=\"SERVER\" paramType=\"DATASOURCE\" type=\"STRING\" caption=\"Server\" value=\"bw1\" allowEmpty=\"false\"/>"
              u"<Item paramName=\"USER\" paramType=\"LOGON\" type=\"STRING\" caption=\"User name\" value=\"alice\" allowEmpty=\"true\"/>"
              u"<Item paramName=\"PWD\" paramType=\"LOGON\" type=\"PASSWORD\" caption=\"Password\" allowEmpty=\"true\"/>"
              u"<Item paramName=\"OTHER\" paramType=\"DATASOURCE\" type=\"STRING\" caption=\"OTHER\" value=\"1\" allowEmpty=\"true\"/>"
              u"</Properties>",
              olapclient::WriteParametersXml(uri));
}

// ------------------------------------------------------------------ the COM objects

TEST_F(ConnectionTest, CoCreateInstanceFindsTheClassInEveryContextThePlugInAsksFor)
{
    // Each context set, up to CLSCTX_ALL, must give an object that answers for
    // IConnectionUriHelper.
    for (DWORD context : {CLSCTX_INPROC_SERVER, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                          CLSCTX_ALL}) {
        CComPtr<IUnknown> object;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_ConnectionUriHelper, nullptr, context, IID_IUnknown,
                                         reinterpret_cast<void**>(&object)));
        CComPtr<IConnectionUriHelper> helper;
        EXPECT_EQ(S_OK, object.QueryInterface(&helper));
    }
    // A second helper serves only as the controlling unknown. Aggregation asks for IID_IUnknown,
    // as COM requires, and must be refused with CLASS_E_NOAGGREGATION.
    CComPtr<IUnknown> outer, object;
    CoCreateInstance(CLSID_ConnectionUriHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                     reinterpret_cast<void**>(&outer));
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_ConnectionUriHelper, outer, CLSCTX_INPROC_SERVER,
                                                      IID_IUnknown, reinterpret_cast<void**>(&object)));
}

// A fresh object has an empty URI, an empty provider and empty XML with not even the Properties
// root, and Open reports OLAPCLIENT_E_NOURI.
TEST_F(ConnectionTest, AFreshObjectHoldsNoUri)
{
    auto helper = Create(nullptr);
    EXPECT_EQ(u"", Uri(helper));
    CComBSTR provider;
    EXPECT_EQ(S_OK, helper->GetProviderName(&provider));
    EXPECT_EQ(0u, provider.Length());
    CComPtr<IConnectionParameters> parameters;
    ASSERT_EQ(S_OK, helper->GetParameters(&parameters));
    CComBSTR xml;
    EXPECT_EQ(S_OK, parameters->GetParametersXml(&xml));
    EXPECT_EQ(0u, xml.Length());
    EXPECT_EQ(OLAPCLIENT_E_NOURI, helper->Open(CComVariant(), 1));
}

TEST_F(ConnectionTest, AnUnusableUriFailsAndKeepsWhatTheObjectHeld)
{
    auto helper = Create(u"sap://SERVER=bw1;USER=alice");
    // A null pointer gives a null BSTR, which is refused like the empty string. After every
    // refusal the earlier URI must still be readable.
    for (const char16_t* bad : {u"sap://SERVER=\"open", u"", u"garbage", static_cast<const char16_t*>(nullptr)}) {
        EXPECT_EQ(OLAPCLIENT_E_BADURI, helper->SetUri(CComBSTR(bad)));
        EXPECT_EQ(u"sap://SERVER=bw1;USER=alice", Uri(helper));
    }
    // The failure explains itself through the error information.
    helper->SetUri(CComBSTR(u"sap://A=1;B=\"open"));
    // The failed SetUri leaves an error object that GetErrorInfo(0, ...) takes. Its description is
    // the parser's message behind a fixed prefix.
    CComPtr<IErrorInfo> info;
    ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
    CComBSTR description;
    info->GetDescription(&description);
    EXPECT_EQ(u"The connection URI cannot be read: position 12: unbalanced quote", description.View());
}

TEST_F(ConnectionTest, ItemChangesShowInTheRebuiltUriAndTheXml)
{
    // Items keep their order after edits, and "user" is written back as USER. ResetValue leaves an
    // item in place without a value rather than removing it. New values with separators or quotes
    // are quoted, and SESSIONID gains a value it never had.
    auto helper = Create(u"sap://SERVER=bw1;USESAPLOGON=1;user=alice;PWD=secret;SESSIONID");
    Parameter(helper, u"USER")->ResetValue();
    Parameter(helper, u"pwd")->PutValue(CComBSTR(u"new;\"one\""));
    Parameter(helper, u"SESSIONID")->PutValue(CComBSTR(u"token=42"));
    Parameter(helper, u"USESAPLOGON")->ResetValue();
    EXPECT_EQ(u"sap://SERVER=bw1;USESAPLOGON;USER;PWD=\"new;\"\"one\"\"\";SESSIONID=\"token=42\"", Uri(helper));

    CComVariant value;
    // A valueless item answers S_FALSE with VT_NULL, while an item with a value answers S_OK with
    // a BSTR.
    EXPECT_EQ(S_FALSE, Parameter(helper, u"USER")->get_Value(&value));
    EXPECT_EQ(VT_NULL, value.vt);
    EXPECT_EQ(S_OK, Parameter(helper, u"PWD")->get_Value(&value));
    EXPECT_EQ(std::u16string(u"new;\"one\""), value.bstrVal);

    CComPtr<IConnectionParameters> parameters;
    helper->GetParameters(&parameters);
    CComBSTR xml;
    parameters->GetParametersXml(&xml);
    // In the XML the double quotes become &quot;, while ';' stays as written.
    EXPECT_NE(std::u16string::npos, xml.View().find(u"paramName=\"PWD\" paramType=\"LOGON\" type=\"PASSWORD\" "
                                                    u"caption=\"Password\" value=\"new;&quot;one&quot;\""));
    // With no value attribute, allowEmpty directly follows the caption.
    EXPECT_NE(std::u16string::npos, xml.View().find(u"paramName=\"USER\" paramType=\"LOGON\" type=\"STRING\" "
                                                    u"caption=\"User name\" allowEmpty"));
}

TEST_F(ConnectionTest, UnknownItemsAndBadValuesAreRefusedAndChangeNothing)
{
    auto helper = Create(u"odbo://SERVER=olap1;USER=alice");
    // SESSIONID is not in this URI, and PROVIDER is not reachable as a parameter even though the
    // XML lists it.
    EXPECT_EQ(nullptr, Parameter(helper, u"SESSIONID", OLAPCLIENT_E_NOSUCHPARAMETER));
    EXPECT_EQ(nullptr, Parameter(helper, u"PROVIDER", OLAPCLIENT_E_NOSUCHPARAMETER));
    CComPtr<IConnectionParameters> parameters;
    helper->GetParameters(&parameters);
    CComPtr<IConnectionParameter> item;
    // An item can only be named by a string; a number in the VARIANT gives E_INVALIDARG.
    EXPECT_EQ(E_INVALIDARG, parameters->GetParameter(CComVariant(1), &item));

    auto user = Parameter(helper, u"USER");
    // A line break, a lone surrogate and the DEL control character are each refused, and the URI
    // stays as it was.
    for (const char16_t* bad : {u"line\nbreak", u"lone \xD800", u"\x7F"})
        EXPECT_EQ(OLAPCLIENT_E_BADVALUE, user->PutValue(CComBSTR(bad)));
    EXPECT_EQ(u"odbo://SERVER=olap1;USER=alice", Uri(helper));
    // An item whose name a new URI drops answers that it is gone.
    ASSERT_EQ(S_OK, helper->SetUri(CComBSTR(u"odbo://SERVER=olap2")));
    // The parameter object outlives its item. Once a new URI drops USER, the old pointer reports
    // OLAPCLIENT_E_NOSUCHPARAMETER and does not add the item back.
    EXPECT_EQ(OLAPCLIENT_E_NOSUCHPARAMETER, user->PutValue(CComBSTR(u"bob")));
    EXPECT_EQ(u"odbo://SERVER=olap2", Uri(helper));
}

TEST_F(ConnectionTest, TheProviderNameIsKeptAsWritten)
{
    for (const char16_t* provider : {u"sap", u"odbo", u"ODBO", u"Sap"}) {
        auto helper = Create((std::u16string(provider) + u"://SERVER=x").c_str());
        CComBSTR name;
        EXPECT_EQ(S_OK, helper->GetProviderName(&name));
        EXPECT_EQ(std::u16string(provider), name.View());
    }
}

// The connection test answers only for listed data sources, with matching credentials.
TEST_F(ConnectionTest, OpenAnswersForListedDataSources)
{
    // The odbo source lists no credentials, so any user matches it, while the sap source needs
    // alice with secret.
    olapclient::DataSources().Add({u"odbo", u"olap1", std::nullopt, std::nullopt, {}});
    olapclient::DataSources().Add({u"sap", u"bw1", u"alice", u"secret", {}});
    struct Case {
        const char16_t* uri;
        LONG state;
    };
    // The server name matches in any case (OLAP1), but the provider must match in case (ODBO
    // fails). Only SERVER names the server, and a valueless SERVER fails. PASSWD stands for PWD. A
    // wrong or missing password, or a valueless USER, gives state 0.
    const Case cases[] = {
        {u"odbo://SERVER=olap1", 1},
        {u"odbo://SERVER=OLAP1;USER=anyone", 1},
        {u"odbo://SERVER=olap2", 0},
        {u"ODBO://SERVER=olap1", 0},
        {u"odbo://DATABASE=olap1", 0},
        {u"odbo://SERVER", 0},
        {u"sap://SERVER=bw1;USER=alice;PWD=secret", 1},
        {u"sap://SERVER=bw1;USER=alice;PASSWD=secret", 1},
        {u"sap://SERVER=bw1;USER=alice;PWD=wrong", 0},
        {u"sap://SERVER=bw1;USER=alice", 0},
        {u"sap://SERVER=bw1;USER;PWD=secret", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.uri));
        auto helper = Create(c.uri);
        // Starting at -1 shows that GetState really writes its result.
        LONG state = -1;
        EXPECT_EQ(S_OK, helper->GetState(&state));
        EXPECT_EQ(0, state);
        // Open succeeds even when the connection test does not match; only the state tells 1 from
        // 0.
        EXPECT_EQ(S_OK, helper->Open(CComVariant(), 1));
        EXPECT_EQ(S_OK, helper->GetState(&state));
        EXPECT_EQ(c.state, state);
        EXPECT_EQ(S_OK, helper->Close());
        EXPECT_EQ(S_OK, helper->GetState(&state));
        EXPECT_EQ(0, state);
    }
    auto helper = Create(u"odbo://SERVER=olap1");
    // In these cases only an empty VARIANT and option 1 are accepted.
    EXPECT_EQ(E_INVALIDARG, helper->Open(CComVariant(u"x"), 1));
    EXPECT_EQ(E_INVALIDARG, helper->Open(CComVariant(), 2));
    EXPECT_EQ(S_OK, helper->Close());  // closing a closed connection is fine
}

TEST_F(ConnectionTest, UntouchedHooksKeepNoCalls)
{
    // A program that never turns the hooks on pays nothing for them: however
    // many calls the connection class serves, none is kept.
    auto helper = Create(u"sap://SERVER=bw1;USER=alice");
    // 20000 calls give the hooks ample chance to record something if recording were on by default.
    for (int i = 0; i < 20000; ++i) {
        CComBSTR uri;
        ASSERT_EQ(S_OK, helper->GetUri(&uri));
    }
    // Recording was never started, so the list stays empty.
    EXPECT_TRUE(olapclient::Faults().Calls().empty());
}

TEST_F(ConnectionTest, FaultHooksFailCallsRecordThemAndSwitchOffInterfaces)
{
    auto helper = Create(u"sap://SERVER=bw1");
    // Recording starts after Create, so the creation and SetUri calls are not in the list.
    olapclient::Faults().StartRecording();
    // With no count given, the fault fires on the next matching call only.
    olapclient::Faults().FailCall("IConnectionUriHelper::GetUri", E_ACCESSDENIED);
    CComBSTR uri;
    EXPECT_EQ(E_ACCESSDENIED, helper->GetUri(&uri));
    EXPECT_EQ(S_OK, helper->GetUri(&uri));  // once only
    // A count of -1 keeps the fault armed for every call, and the short name "ResetValue" matches
    // IConnectionParameter::ResetValue.
    olapclient::Faults().FailCall("ResetValue", E_FAIL, -1);
    auto server = Parameter(helper, u"SERVER");
    EXPECT_EQ(E_FAIL, server->ResetValue());
    EXPECT_EQ(E_FAIL, server->ResetValue());
    // The failed resets left the value in place. This read through Uri is the last entry recorded.
    EXPECT_EQ(u"sap://SERVER=bw1", Uri(helper));
    // Failed calls are recorded too. The Parameter helper itself adds GetParameters and
    // GetParameter.
    EXPECT_EQ((std::vector<std::string>{"IConnectionUriHelper::GetUri", "IConnectionUriHelper::GetUri",
                                        "IConnectionUriHelper::GetParameters", "IConnectionParameters::GetParameter",
                                        "IConnectionParameter::ResetValue", "IConnectionParameter::ResetValue",
                                        "IConnectionUriHelper::GetUri"}),
              olapclient::Faults().Calls());

    // Once the interface is switched off, creation asking for it fails with E_NOINTERFACE and
    // leaves the output null. TearDown resets this for later tests.
    olapclient::Faults().DisableInterface(IID_IConnectionUriHelper);
    CComPtr<IConnectionUriHelper> refused;
    EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(CLSID_ConnectionUriHelper, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IConnectionUriHelper, reinterpret_cast<void**>(&refused)));
    EXPECT_EQ(nullptr, refused);
}

}  // namespace
