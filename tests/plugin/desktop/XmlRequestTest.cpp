// The pages that answer XML: saving a posted view (997) with its reply of
// errors and warnings, the report's connection document (998), and the reply
// routine that both share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DesktopFixture.h"
#include "com/comerror.h"
#include "olapdoc/UriScrambler.h"
#include "reportserver/settings.h"
#include "win/codepage.h"

namespace xml_request_test {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using desktop_fixture::Text;
using desktop_fixture::Thrown;
using desktop_fixture::kReportXml;
using desktop_fixture::kOtherUserId;

constexpr const char* kView = "<OLAPSavedView><Components><Grid Name=\"g\"/></Components></OLAPSavedView>";
constexpr HRESULT kNotThrown = S_OK;

// Encodes in two passes: the first call, given a null buffer, returns the byte count needed, and
// the second writes into a string of exactly that size. Empty input returns before either call, so
// a zero length is never passed in.
std::string Utf8(const std::u16string& text)
{
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(65001, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(65001, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// Text for an XML attribute value in double quotes.
std::string EscapeAttribute(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Copies the bytes one to one with no decoding, so a reply can be compared with a literal that
// holds raw UTF-8 bytes.
std::string AsString(const std::vector<BYTE>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A DOM document parsed from bytes (null when they do not parse).
CComPtr<IXMLDOMDocument> Parse(const std::vector<BYTE>& bytes)
{
    CComPtr<IXMLDOMDocument> document;
    EXPECT_EQ(msxml::CreateDocument(IID_IXMLDOMDocument, reinterpret_cast<void**>(&document)), S_OK);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(data));
    SafeArrayUnaccessData(array);
    CComVariant source;
    source.vt = VT_ARRAY | VT_UI1;
    source.parray = array;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    document->load(source, &loaded);
    // Returning null on a failed load lets callers use ASSERT_TRUE to stop before they dereference
    // the document.
    return loaded == VARIANT_TRUE ? document : nullptr;
}

// The DOM's own XML text of a document parsed from text: what the reply of an unchanged document must be.
std::string DomWritten(std::string_view xml)
{
    CComPtr<IXMLDOMDocument> document = Parse(desktop_fixture::Bytes(xml));
    EXPECT_TRUE(document);
    if (!document) return {};
    CComBSTR text;
    document->get_xml(&text);
    return Utf8(Text(text));
}

// The children of an element as (name, text) pairs.
std::vector<std::pair<std::u16string, std::u16string>> Children(IXMLDOMNode* parent)
{
    std::vector<std::pair<std::u16string, std::u16string>> result;
    CComPtr<IXMLDOMNodeList> list;
    parent->get_childNodes(&list);
    LONG count = 0;
    list->get_length(&count);
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> node;
        list->get_item(i, &node);
        CComBSTR name, text;
        node->get_nodeName(&name);
        node->get_text(&text);
        result.emplace_back(Text(name), Text(text));
    }
    return result;
}

std::u16string Attribute(IXMLDOMDocument* document, const OLECHAR* path, const OLECHAR* name)
{
    CComPtr<IXMLDOMNode> node;
    document->selectSingleNode(CComBSTR(path), &node);
    CComPtr<IXMLDOMElement> element;
    if (!node || FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element)))) return u"<none>";
    CComVariant value;
    element->getAttribute(CComBSTR(name), &value);
    return value.vt == VT_BSTR ? Text(value.bstrVal) : u"<none>";
}

// The connection that an answer of page 998 carries, unscrambled.
std::u16string AnsweredUri(IXMLDOMDocument* answer)
{
    CComBSTR uri;
    // The path takes the first CubeWrapper under any Components element, which is where
    // AddConnectedReport puts the connection.
    UnscrambleUri(Attribute(answer, u"//Components/CubeWrapper", u"EncryptedURI").c_str(), &uri);
    return Text(uri);
}

// One reported message. The warning flag tells ReportWarning apart from ReportError, and the
// defaulted equality lets whole vectors be compared.
struct Message {
    bool warning;
    std::u16string text;
    friend bool operator==(const Message&, const Message&) = default;
};

// Keeps every message in call order, so the SaveView tests can assert that a failed save reported
// nothing.
class RecordingReporter : public CAnalysisPlugin::ErrorReporter {
public:
    void ReportError(BSTR text) override { messages.push_back({false, Text(text)}); }
    void ReportWarning(BSTR text) override { messages.push_back({true, Text(text)}); }
    std::vector<Message> messages;
};

class XmlRequestTest : public DesktopFixture {
protected:
    void SetUp() override
    {
        // Base setup runs first, so that the fixture's platform and session exist before the temp
        // folder and the environment are changed.
        DesktopFixture::SetUp();
        // A temp folder of the test's own, so that a left-over view file shows.
        const char* old = std::getenv("TMPDIR");
        // Whether TMPDIR existed is recorded apart from its value, so TearDown can unset it
        // instead of leaving it set to an empty string.
        if (old) savedTmp = old;
        hadTmp = old != nullptr;
        // The pid and test name keep the folders of parallel runs and of different tests apart.
        // remove_all clears anything an earlier interrupted run left, so TempFolderIsEmpty starts
        // true.
        tempFolder = std::filesystem::temp_directory_path() /
                     ("xmlrequest-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(tempFolder);
        std::filesystem::create_directories(tempFolder);
        ::setenv("TMPDIR", tempFolder.c_str(), 1);
        // Failure rules on the connection classes are process-wide. Resetting them here, and again
        // in TearDown, keeps one test's rules from reaching the next.
        olapclient::Faults().Reset();
    }

    void TearDown() override
    {
        // The size-limit test writes a server setting under this key. Deleting it here keeps a
        // 1000-byte limit from reaching later tests even when that test stops early at an ASSERT.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, reportserver::kWebServerKeyPath);
        olapclient::Faults().Reset();
        // The environment is restored before the folder is removed and before the base teardown
        // runs.
        if (hadTmp)
            ::setenv("TMPDIR", savedTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::filesystem::remove_all(tempFolder);
        DesktopFixture::TearDown();
    }

    // The folder must still exist, since std::filesystem::is_empty throws when the path is
    // missing.
    bool TempFolderIsEmpty() const { return std::filesystem::is_empty(tempFolder); }

    // The stored object answers neither its viewer page nor its connection document, and writes nothing.
    void ExpectNoPageOf(LONG objectId)
    {
        // Page 0 is the viewer and 998 the connection document. Each page gets a fresh plug-in and
        // request, so the first refusal cannot affect the second.
        for (const LONG page : {0, 998}) {
            SCOPED_TRACE(page);
            auto plugin = NewPlugin(objectId);
            auto request = NewRequest(objectId);
            EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), page, 0), E_FAIL);
            EXPECT_TRUE(request->Output().empty());
        }
    }

    // A save request of the fixture's session: the view posted as the body with its fields.
    std::unique_ptr<reportserver::WebRequest> SaveRequest(LONG objectId, std::u16string_view name,
                                                          std::string_view body = kView,
                                                          std::u16string_view description = u"first quarter")
    {
        // The view goes in as the raw request body, while name and description are posted fields.
        // Any id field comes from NewRequest or from the caller.
        auto request = NewRequest(objectId);
        request->SetPostValue(u"name", name);
        request->SetPostValue(u"description", description);
        request->SetBody(body);
        return request;
    }

    // The report's children: (id, name), in the repository's order.
    std::vector<std::pair<LONG, std::u16string>> ChildrenOf(LONG reportId)
    {
        std::vector<std::pair<LONG, std::u16string>> result;
        CComPtr<IDepotix> depotix = platform.OpenDepotix(desktop_fixture::kUserId);
        CComPtr<ISInfoObjects> found;
        // Runs as the fixture's main user. The collection is indexed from 1 to count, which is why
        // the loop starts at 1.
        const std::u16string query = u"select SI_ID, SI_NAME from CI_INFOOBJECTS where SI_PARENTID = " + ToText(reportId);
        EXPECT_EQ(depotix->Query(CComBSTR(query.c_str()), &found), S_OK);
        LONG count = 0;
        found->get_Count(&count);
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> child;
            found->get_Item(CComVariant(i), &child);
            LONG id = 0;
            child->get_ID(&id);
            CComBSTR title;
            child->get_Title(&title);
            result.emplace_back(id, Text(title));
        }
        return result;
    }

    // Drops the ids, leaving names in the same repository order, for tests that compare only
    // names.
    std::vector<std::u16string> ChildNames(LONG reportId)
    {
        std::vector<std::u16string> names;
        for (const auto& child : ChildrenOf(reportId)) names.push_back(child.second);
        return names;
    }

    // A report whose connection is stored scrambled in its CubeWrapper, with an authentication type.
    LONG AddConnectedReport(std::u16string_view uri, LONG authenticationType, std::string* xmlOut = nullptr)
    {
        CComBSTR scrambled;
        // The scrambled form may hold characters that are special in XML, so it is escaped before
        // it goes into the attribute. The page title holds non-ASCII UTF-8 bytes, so the reply's
        // encoding is exercised too.
        ScrambleUri(std::u16string(uri).c_str(), &scrambled);
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OLAPApplication Version=\"2\">"
                                "<Components><CubeWrapper Name=\"Cube\" EncryptedURI=\"" +
                                EscapeAttribute(Utf8(Text(scrambled))) +
                                "\"/></Components><Pages><Page Position=\"1\" Title=\"Ums\xC3\xA4tze\"/></Pages>"
                                "</OLAPApplication>";
        const LONG id = AddReport(u"Connected", xml);
        // The stored object is copied, given the authentication type and stored back, because
        // AddReport takes no properties. xmlOut hands back the exact text, so DomWritten can
        // compute the expected reply.
        reportserver::ObjectData report = *platform.Find(id);
        report.properties->Set(u"SI_AUTHENTICATION_TYPE", CComVariant(authenticationType));
        platform.Store(report);
        if (xmlOut) *xmlOut = xml;
        return id;
    }

    // Set by SetUp and read by TearDown to put TMPDIR back as it was.
    std::string savedTmp;
    bool hadTmp = false;
    std::filesystem::path tempFolder;
};

// ---------------------------------------------------------------------------
// Page 997.

TEST_F(XmlRequestTest, SaveWithoutProblemsStoresTheViewAndAnswersAnEmptyErrorsDocument)
{
    // Beyond the reply, this checks the stored child: its name, its description, and a single file
    // whose Grid Name reads back as "g".
    const LONG report = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(report);
    auto request = SaveRequest(report, u"Q1");

    ASSERT_EQ(plugin->DispatchDesktopPage(request->Object(), 997, 0), S_OK);

    EXPECT_EQ(request->MimeType(), std::u16string(u"text/xml; charset=utf-8"));
    const std::vector<BYTE> bytes = request->Bytes();
    // The empty errors document is written as bytes ending in CRLF. Text() being empty shows that
    // nothing went through the request's text output.
    EXPECT_EQ(AsString(bytes), "<Errors/>\r\n");
    EXPECT_TRUE(request->Text().empty());

    const auto children = ChildrenOf(report);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].second, u"Q1");
    const reportserver::ObjectData stored = *platform.Find(children[0].first);
    EXPECT_EQ(stored.Text(reportserver::kSI_DESCRIPTION), u"first quarter");
    ASSERT_EQ(stored.files.size(), 1u);
    CComPtr<IXMLDOMDocument> file = Parse(stored.files[0].bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(Attribute(file, u"/OLAPSavedView/Components/Grid", u"Name"), u"g");
    // The temporary copy of the view is gone.
    EXPECT_TRUE(TempFolderIsEmpty());
}

// The posted id names another report, yet the view lands under the report the plug-in was opened
// on, and the other report gains nothing.
TEST_F(XmlRequestTest, ViewIsStoredUnderThisReportWhateverIdIsPosted)
{
    const LONG report = AddReport(u"Sales", kReportXml);
    const LONG other = AddReport(u"Costs", kReportXml);
    auto plugin = NewPlugin(report);
    auto request = SaveRequest(report, u"Q1");
    request->SetPostValue(u"id", ToText(other));

    ASSERT_EQ(plugin->DispatchDesktopPage(request->Object(), 997, 0), S_OK);
    EXPECT_EQ(ChildNames(report), std::vector<std::u16string>{u"Q1"});
    EXPECT_TRUE(ChildNames(other).empty());
}

// The suffix is the first free number counting up from 1, not one past the highest: with Q1 and
// Q1(2) taken, Q1(1) is chosen. The warning's exact wording, its two spaces included, is part of
// the reply.
TEST_F(XmlRequestTest, TakenNameIsNumberedAndReportedAsOneWarning)
{
    struct Case {
        std::vector<std::u16string> existing;
        std::u16string asked;
        std::u16string stored;
    };
    const Case cases[] = {
        {{u"Q1"}, u"Q1", u"Q1(1)"},
        {{u"Q1", u"Q1(1)"}, u"Q1", u"Q1(2)"},
        {{u"Q1", u"Q1(2)"}, u"Q1", u"Q1(1)"},
        {{u"q1"}, u"Q1", u"Q1(1)"},  // the platform compares names without regard to case
        {{u"Ums\u00e4tze"}, u"Ums\u00e4tze", u"Ums\u00e4tze(1)"},
    };
    // A new report for each case keeps the names of one case from counting as taken in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.stored));
        const LONG report = AddReport(u"Sales", kReportXml);
        for (const auto& name : c.existing) AddSavedView(report, name, kView);
        auto plugin = NewPlugin(report);
        auto request = SaveRequest(report, c.asked);

        ASSERT_EQ(plugin->DispatchDesktopPage(request->Object(), 997, 0), S_OK);

        // The new child is expected after the existing ones, in the repository's order.
        std::vector<std::u16string> expectedNames = c.existing;
        expectedNames.push_back(c.stored);
        EXPECT_EQ(ChildNames(report), expectedNames);
        const std::u16string warning = u"A view with the name \"" + c.asked +
                                       u"\" already exists.  Your view has been renamed to \"" + c.stored + u"\"";
        EXPECT_EQ(AsString(request->Bytes()), "<Errors><Warning>" + Utf8(warning) + "</Warning></Errors>\r\n");
        EXPECT_TRUE(TempFolderIsEmpty());
    }
}

// The saved view's title carries <, &, > and quotes, so it must arrive as plain text. The reply is
// parsed and its text compared rather than its bytes, so that escaping is left to the DOM.
TEST_F(XmlRequestTest, SavingFromASavedViewAnswersOneErrorAndStoresNothing)
{
    const LONG report = AddReport(u"Sales", kReportXml);
    const LONG view = AddSavedView(report, u"North <&> \"best\"", kView);
    auto plugin = NewPlugin(view);
    auto request = SaveRequest(view, u"Q1");
    // Counting every object, not just the view's children, shows that nothing was stored anywhere.
    const std::size_t objects = platform.ObjectCount();

    ASSERT_EQ(plugin->DispatchDesktopPage(request->Object(), 997, 0), S_OK);

    EXPECT_EQ(platform.ObjectCount(), objects);
    EXPECT_TRUE(ChildNames(view).empty());
    EXPECT_EQ(request->MimeType(), std::u16string(u"text/xml; charset=utf-8"));
    CComPtr<IXMLDOMDocument> reply = Parse(request->Bytes());
    ASSERT_TRUE(reply);
    CComPtr<IXMLDOMElement> root;
    reply->get_documentElement(&root);
    ASSERT_TRUE(root);
    const auto children = Children(root);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].first, u"Error");
    EXPECT_EQ(children[0].second, u"Cannot save a view of \"North <&> \"best\"\" as it is a saved view itself.");
}

TEST_F(XmlRequestTest, BodiesAndStoredDocumentsPastTheAttributeLimitFailAndStoreNothing)
{
    // An element with this many attributes: the XML stand-in refuses more than 1,000 before it parses.
    const auto withAttributes = [](const char* root, int count) {
        // The element gets Name plus a1 up to a(count-1), so the attribute total equals count. For
        // 1001 that is Name and a1..a1000, one over the limit.
        std::string xml = std::string("<") + root + " Name=\"v\"";
        for (int i = 1; i < count; ++i) xml += " a" + std::to_string(i) + "=\"1\"";
        return xml + "><Components/></" + root + ">";
    };
    const LONG report = AddReport(u"Sales", kReportXml);
    // 1001 is just past the limit, and 200000 checks that a far larger count fails the same way.
    for (const int count : {1001, 200000}) {
        SCOPED_TRACE(count);
        auto plugin = NewPlugin(report);
        auto request = SaveRequest(report, u"Q1", withAttributes("OLAPSavedView", count));
        EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 997, 0), E_FAIL);
        EXPECT_TRUE(request->Output().empty());
        EXPECT_TRUE(ChildNames(report).empty());
        EXPECT_TRUE(TempFolderIsEmpty());
    }
    // A stored report of that kind answers neither its viewer page nor its connection document.
    ExpectNoPageOf(AddReport(u"Wide", withAttributes("OLAPApplication", 60000)));
}

TEST_F(XmlRequestTest, BodiesAndStoredDocumentsPastTheServersSizeLimitFailAndStoreNothing)
{
    // A saved view of exactly this many bytes.
    const auto viewOf = [](std::size_t bytes) {
        // The comment is filled with 'x' so the total length is exact. The opening part is 32
        // characters and the closing 19, so viewOf(1000) holds 949 x's.
        const std::string open = "<OLAPSavedView><Components/><!--", close = "--></OLAPSavedView>";
        return open + std::string(bytes - open.size() - close.size(), 'x') + close;
    };
    const LONG report = AddReport(u"Sales", kReportXml);
    // A reply must be written exactly when the dispatch returns S_OK, so a failure can never leave
    // half an answer behind.
    const auto save = [&](const std::string& body) {
        auto plugin = NewPlugin(report);
        auto request = SaveRequest(report, u"Q1", body);
        const HRESULT hr = plugin->DispatchDesktopPage(request->Object(), 997, 0);
        EXPECT_EQ(hr == S_OK, !request->Bytes().empty());
        return hr;
    };

    // Without the setting the limit is 16 MB.
    EXPECT_EQ(save(viewOf(16u * 1024u * 1024u + 1u)), E_FAIL);
    EXPECT_TRUE(ChildNames(report).empty());

    // The limit is a DWORD under the web server key. 1001 bytes fails and 1000 succeeds, so a
    // document exactly at the limit is allowed.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, reportserver::kWebServerKeyPath, 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const DWORD limit = 1000;
    ASSERT_EQ(RegSetValueExW(key, reportserver::kMaxDocumentBytesValue, 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&limit), sizeof limit),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(save(viewOf(1001)), E_FAIL);
    EXPECT_TRUE(ChildNames(report).empty());
    EXPECT_TRUE(TempFolderIsEmpty());
    EXPECT_EQ(save(viewOf(1000)), S_OK);
    EXPECT_EQ(ChildNames(report), std::vector<std::u16string>{u"Q1"});

    // A stored report past the limit answers neither its viewer page nor its connection document.
    std::string stored = "<OLAPApplication><Pages><Page Position=\"1\"/></Pages><!--";
    stored += std::string(1001 - stored.size() - 21, 'x') + "--></OLAPApplication>";
    ASSERT_EQ(stored.size(), 1001u);
    ExpectNoPageOf(AddReport(u"Large", stored));
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, reportserver::kWebServerKeyPath);
}

TEST_F(XmlRequestTest, NameWithAControlCharacterIsRefusedBeforeAnythingIsStored)
{
    // The names cover an embedded NUL (built with an explicit length so the string keeps it), C0
    // codes, tab and newline, unit separator, DEL and the C1 code U+0085. Tab and newline are
    // refused even though XML allows them.
    const std::u16string names[] = {
        std::u16string(u"Q1\0x", 4), u"Q\u0001", u"tab\there", u"line\nbreak", u"\u001f", u"del\u007f", u"c1\u0085",
    };
    for (const std::u16string& name : names) {
        SCOPED_TRACE(Utf8(name));
        const LONG report = AddReport(u"Sales", kReportXml);
        // The name is taken too: nothing may be numbered and stored either.
        AddSavedView(report, name, kView);
        auto plugin = NewPlugin(report);
        auto request = SaveRequest(report, name);
        const std::size_t objects = platform.ObjectCount();

        // The page still answers S_OK, with the refusal carried as an Error in the reply rather
        // than as a failed result.
        ASSERT_EQ(plugin->DispatchDesktopPage(request->Object(), 997, 0), S_OK);

        // The name was already taken, so a save that numbered the name would add an object. An
        // unchanged count shows the refusal comes first.
        EXPECT_EQ(platform.ObjectCount(), objects);
        EXPECT_EQ(AsString(request->Bytes()),
                  "<Errors><Error>The name of a view cannot contain control characters.</Error></Errors>\r\n");
        EXPECT_TRUE(TempFolderIsEmpty());
    }
}

TEST_F(XmlRequestTest, ReplyNeverCarriesACharacterThatXmlForbids)
{
    // What a message may hold: a title that the repository gave (a saved view's), or any other text.
    static constexpr char16_t kTitle[] = u"a\u0001b\u001fc\ufffe\uffff\xd800" u"d\xdc00" u"\U0001F600\t\n";
    // The length is given explicitly, minus the terminator, so the string holds the whole title.
    const std::u16string title(kTitle, std::size(kTitle) - 1);
    const LONG report = AddReport(u"Sales", kReportXml);
    const LONG view = AddSavedView(report, title, kView);
    auto plugin = NewPlugin(view);
    auto request = SaveRequest(view, u"Q1");

    ASSERT_EQ(plugin->DispatchDesktopPage(request->Object(), 997, 0), S_OK);

    CComPtr<IXMLDOMDocument> reply = Parse(request->Bytes());
    ASSERT_TRUE(reply) << AsString(request->Bytes());
    CComPtr<IXMLDOMElement> root;
    reply->get_documentElement(&root);
    ASSERT_TRUE(root);
    const auto children = Children(root);
    ASSERT_EQ(children.size(), 1u);
    // Each of the seven forbidden units becomes U+FFFD (two C0 codes, two noncharacters, two lone
    // surrogates, counted in order), while the pair, tab and newline stay as they are.
    const std::u16string shown = u"a\ufffdb\ufffdc\ufffd\ufffd\ufffdd\ufffd\U0001F600\t\n";
    EXPECT_EQ(children[0].second, u"Cannot save a view of \"" + shown + u"\" as it is a saved view itself.");

    // The reporter keeps what XML allows as it is, and replaces a NUL like any other forbidden character.
    CAnalysisPlugin::XMLErrorReporter reporter;
    reporter.ReportWarning(CComBSTR(u"\u00e9\U0001F600\ufffd\t"));
    static constexpr char16_t kWithNul[] = u"x\0y";
    CComBSTR withNul;
    // SysAllocStringLen with length 3 keeps the NUL and the y after it. A constructor that takes
    // only a pointer would stop at the NUL.
    withNul.Attach(SysAllocStringLen(kWithNul, 3));
    reporter.ReportError(withNul);
    CComPtr<IXMLDOMDocument> document;
    reporter.GetDocument(&document);
    CComBSTR xml;
    document->get_xml(&xml);
    EXPECT_EQ(Text(xml),
              u"<Errors><Warning>\u00e9\U0001F600\ufffd\t</Warning><Error>x\ufffdy</Error></Errors>\r\n");
}

TEST_F(XmlRequestTest, XmlRepliesAreSandboxedNotSniffedAndDownloaded)
{
    // The three header lines must appear in this order, and they are the same for both XML pages.
    const std::vector<std::u16string> expected = {u"Content-Security-Policy: sandbox", u"X-Content-Type-Options: nosniff",
                                                  u"Content-Disposition: attachment"};
    const LONG report = AddConnectedReport(u"odbo://SERVER=cube1", 3);
    for (const LONG page : {997, 998}) {
        SCOPED_TRACE(page);
        auto plugin = NewPlugin(report);
        // Page 997 needs a posted view, so it gets a save request named "Q997". Page 998 needs
        // only the plain request.
        auto request = page == 997 ? SaveRequest(report, u"Q" + ToText(page)) : NewRequest(report);
        ASSERT_EQ(plugin->DispatchDesktopPage(request->Object(), page, 0), S_OK);
        EXPECT_EQ(request->MimeType(), std::u16string(u"text/xml; charset=utf-8"));
        EXPECT_EQ(request->HeaderLines(), expected);
        EXPECT_FALSE(request->Bytes().empty());
    }
    // A header that cannot be set fails the reply before anything is written.
    auto plugin = NewPlugin(report);
    auto request = NewRequest(report);
    // This failure is injected into the 998 request only. The test checks that a header failure
    // makes the page fail with no output.
    request->faults().FailCall("HttpHeader::AddHeader", E_ACCESSDENIED);
    EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 998, 0), E_FAIL);
    EXPECT_TRUE(request->Output().empty());
}

TEST_F(XmlRequestTest, BodyThatIsNotWellFormedEndsTheRequestBeforeTheFieldsAreRead)
{
    // The bodies are empty, an unclosed root, plain text, and mismatched tags.
    const std::string bodies[] = {"", "<OLAPSavedView>", "not xml at all", "<a></b>"};
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        const LONG report = AddReport(u"Sales", kReportXml);
        auto plugin = NewPlugin(report);
        auto request = SaveRequest(report, u"Q1", body);
        // Recording covers both calls below on the same request, so the loop at the end proves
        // that no posted field was read in either of them.
        request->faults().StartRecording();

        // HandleXmlRequest throws its result, while the dispatcher turns the same refusal into a
        // returned E_FAIL. Neither sets a MIME type.
        EXPECT_EQ(Thrown([&] { plugin->HandleXmlRequest(request->Object()); }), E_FAIL);
        EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 997, 0), E_FAIL);

        EXPECT_TRUE(ChildNames(report).empty());
        EXPECT_TRUE(request->Output().empty());
        EXPECT_FALSE(request->MimeType().has_value());
        for (const std::string& call : request->faults().Calls()) EXPECT_NE(call, "ClientData::GetPostValue");
    }
}

TEST_F(XmlRequestTest, BodyWithADoctypeNeverReachesOutsideFilesOrExpandsWithoutLimit)
{
    // The file lives inside the test's own temp folder, so TearDown removes it, and the final
    // directory check can expect it as the only entry.
    const std::filesystem::path secret = tempFolder / "secret.txt";
    std::ofstream(secret) << "TOP-SECRET-MARKER";
    const std::string fileUrl = "file://" + secret.string();
    std::string laughs = "<!DOCTYPE OLAPSavedView [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    char previous = 'a';
    // Entities b through k each hold ten references to the one before, so k would expand to 10^10
    // copies of a's text.
    for (char name = 'b'; name <= 'k'; ++name) {
        laughs += std::string("<!ENTITY ") + name + " \"";
        for (int i = 0; i < 10; ++i) laughs += std::string("&") + previous + ";";
        laughs += "\">";
        previous = name;
    }
    laughs += "]><OLAPSavedView><Components/><Note>&k;</Note></OLAPSavedView>";
    const std::string bodies[] = {
        "<!DOCTYPE OLAPSavedView [<!ENTITY s SYSTEM \"" + fileUrl +
            "\">]><OLAPSavedView><Components/><Note>&s;</Note></OLAPSavedView>",
        "<!DOCTYPE OLAPSavedView SYSTEM \"" + fileUrl + "\"><OLAPSavedView><Components/></OLAPSavedView>",
        laughs,
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body.substr(0, 80));
        const LONG report = AddReport(u"Sales", kReportXml);
        auto plugin = NewPlugin(report);
        auto request = SaveRequest(report, u"Q1", body);

        // Either outcome is accepted: the body is refused outright, or it is stored without any
        // entity ever being resolved.
        const HRESULT hr = Thrown([&] { plugin->HandleXmlRequest(request->Object()); });
        const auto children = ChildrenOf(report);
        if (FAILED(hr)) {
            // Refused: nothing stored, nothing answered.
            EXPECT_TRUE(children.empty());
            EXPECT_TRUE(request->Output().empty());
        } else {
            // Kept inert: the stored view holds neither the outside file nor an expansion.
            ASSERT_EQ(children.size(), 1u);
            const std::vector<BYTE> stored = platform.Find(children[0].first)->files.at(0).bytes;
            EXPECT_EQ(AsString(stored).find("TOP-SECRET-MARKER"), std::string::npos);
            // Even one level of full expansion would far exceed 64 KiB, so a small stored file
            // shows that &k; was never expanded.
            EXPECT_LT(stored.size(), 64u * 1024u);
        }
        // No temporary view file is left beside the outside file.
        for (const auto& entry : std::filesystem::directory_iterator(tempFolder)) EXPECT_EQ(entry.path(), secret);
    }
}

TEST_F(XmlRequestTest, PostedIdMustBeAWholeNumber)
{
    struct Case {
        std::u16string id;
        HRESULT expected;
    };
    // An empty id gives E_UNEXPECTED. Trailing text, a decimal, a leading space, a lone sign and
    // an exponent each give a type mismatch. Values past the 32-bit range overflow, and 2147483648
    // is one past the largest LONG.
    const Case cases[] = {
        {u"", E_UNEXPECTED},
        {u"12abc", DISP_E_TYPEMISMATCH},
        {u"1.5", DISP_E_TYPEMISMATCH},
        {u" 12", DISP_E_TYPEMISMATCH},
        {u"-", DISP_E_TYPEMISMATCH},
        {u"1e3", DISP_E_TYPEMISMATCH},
        {u"99999999999", DISP_E_OVERFLOW},
        {u"2147483648", DISP_E_OVERFLOW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.id));
        const LONG report = AddReport(u"Sales", kReportXml);
        auto plugin = NewPlugin(report);
        auto request = SaveRequest(report, u"Q1");
        request->SetPostValue(u"id", c.id);

        EXPECT_EQ(Thrown([&] { plugin->HandleXmlRequest(request->Object()); }), c.expected);
        EXPECT_TRUE(ChildNames(report).empty());
        EXPECT_TRUE(request->Output().empty());
    }
    // The edges of the range are accepted (the view still goes under this report).
    for (const std::u16string id : {u"2147483647", u"-2147483648", u"0"}) {
        const LONG report = AddReport(u"Sales", kReportXml);
        auto plugin = NewPlugin(report);
        auto request = SaveRequest(report, u"Q" + id);
        request->SetPostValue(u"id", id);
        EXPECT_EQ(Thrown([&] { plugin->HandleXmlRequest(request->Object()); }), kNotThrown);
        EXPECT_EQ(ChildNames(report).size(), 1u);
    }
}

TEST_F(XmlRequestTest, MissingFieldsOrFacetsEndTheRequestWithoutAReply)
{
    const LONG report = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(report);
    // Removing any one of the three fields ends the request with a failed result and no output.
    // The plug-in is reused for each request.
    for (const char16_t* field : {u"name", u"description", u"id"}) {
        SCOPED_TRACE(Utf8(field));
        auto request = SaveRequest(report, u"Q1");
        request->RemovePostValue(field);
        EXPECT_TRUE(FAILED(Thrown([&] { plugin->HandleXmlRequest(request->Object()); })));
        EXPECT_TRUE(request->Output().empty());
    }
    // When either request interface cannot be obtained, the request fails with E_NOINTERFACE
    // before anything is written.
    for (const IID* facet : {&IID_ClientDataEx, &IID_ClientData}) {
        auto request = SaveRequest(report, u"Q1");
        request->faults().DisableInterface(*facet);
        EXPECT_EQ(Thrown([&] { plugin->HandleXmlRequest(request->Object()); }), E_NOINTERFACE);
        EXPECT_TRUE(request->Output().empty());
    }
    // Checked once, after every case, to show that no attempt stored a view.
    EXPECT_TRUE(ChildNames(report).empty());
}

TEST_F(XmlRequestTest, FailedStoreEndsTheRequestWithoutAReply)
{
    const LONG report = AddReport(u"Sales", kReportXml);
    reportserver::UserData user;
    user.id = kOtherUserId;
    user.name = u"bob";
    platform.AddUser(user);
    // Bob may see the report but not add to it.
    auto plugin = NewPlugin(report, kOtherUserId);
    auto request = SaveRequest(report, u"Q1");

    // The repository's refusal comes back unchanged as the thrown result. The temporary view file
    // is removed on this path as well.
    EXPECT_EQ(Thrown([&] { plugin->HandleXmlRequest(request->Object()); }), E_ACCESSDENIED);
    EXPECT_TRUE(ChildNames(report).empty());
    EXPECT_TRUE(request->Output().empty());
    EXPECT_FALSE(request->MimeType().has_value());
    EXPECT_TRUE(TempFolderIsEmpty());
}

// ---------------------------------------------------------------------------
// The save-view operation on its own.

TEST_F(XmlRequestTest, SaveViewGivesUpAfterNinetyNineNumberedNames)
{
    const LONG report = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(report);
    // The count -1, paired with the 100 stores counted below, has every store report the name
    // taken. That is the asked name plus Q1(1) through Q1(99), after which the last result is
    // returned.
    platform.faults().FailCall("SavedViewWriter::Store", SAVEDVIEW_E_NAMETAKEN, -1);
    platform.faults().StartRecording();
    CComPtr<IXMLDOMDocument> view = Parse(desktop_fixture::Bytes(kView));
    RecordingReporter reporter;

    EXPECT_EQ(plugin->SaveView(CComBSTR(u"Q1"), CComBSTR(u""), view, report, reporter), SAVEDVIEW_E_NAMETAKEN);

    int stores = 0;
    for (const std::string& call : platform.faults().Calls()) stores += call == "SavedViewWriter::Store";
    EXPECT_EQ(stores, 100);
    // Nothing is reported, because no renamed save ever succeeded for a warning to describe.
    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_TRUE(ChildNames(report).empty());
    EXPECT_TRUE(TempFolderIsEmpty());
}

TEST_F(XmlRequestTest, SaveViewStopsAtAFailureOtherThanATakenName)
{
    const LONG report = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(report);
    CComPtr<IXMLDOMDocument> view = Parse(desktop_fixture::Bytes(kView));
    struct Case {
        const char* name;
        int expectedStores;
    };
    // The first store fails outright, or finds the name taken and the renamed store fails.
    for (const Case c : {Case{"first", 1}, Case{"renamed", 2}}) {
        SCOPED_TRACE(c.name);
        if (c.expectedStores == 2) platform.faults().FailCall("SavedViewWriter::Store", SAVEDVIEW_E_NAMETAKEN, 1);
        platform.faults().FailCall("Store", E_ACCESSDENIED, 1);
        platform.faults().StartRecording();
        RecordingReporter reporter;

        EXPECT_EQ(plugin->SaveView(CComBSTR(u"Q1"), CComBSTR(u""), view, report, reporter), E_ACCESSDENIED);

        int stores = 0;
        for (const std::string& call : platform.faults().Calls()) stores += call == "SavedViewWriter::Store";
        EXPECT_EQ(stores, c.expectedStores);
        EXPECT_TRUE(reporter.messages.empty());
        EXPECT_TRUE(ChildNames(report).empty());
        EXPECT_TRUE(TempFolderIsEmpty());
    }
}

TEST_F(XmlRequestTest, SaveViewReportsTheThreadsErrorDescriptionOfAFailedStep)
{
    const LONG report = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(report);
    CComPtr<IXMLDOMDocument> view = Parse(desktop_fixture::Bytes(kView));

    // A step that fails without error information: the result only.
    {
        // This step fails without setting any error information, so only the HRESULT comes back
        // and the reporter stays empty.
        platform.faults().FailCall("SavedViewWriter::putref_Session", E_INVALIDARG, 1);
        RecordingReporter reporter;
        EXPECT_EQ(plugin->SaveView(CComBSTR(u"Q1"), CComBSTR(u""), view, report, reporter), E_INVALIDARG);
        EXPECT_TRUE(reporter.messages.empty());
    }
    // No temporary file can be made (the temp folder is missing): the save fails and nothing is written.
    {
        // Failure rules are cleared so that only the missing temp folder fails the save.
        platform.faults().ClearFailures();
        ::setenv("TMPDIR", (tempFolder / "missing").c_str(), 1);
        RecordingReporter reporter;
        const HRESULT hr = plugin->SaveView(CComBSTR(u"Q1"), CComBSTR(u""), view, report, reporter);
        ::setenv("TMPDIR", tempFolder.c_str(), 1);
        // TMPDIR is restored before the checks, so the later blocks use the real folder. The save
        // reports the path error and does not create the missing folder.
        EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
        EXPECT_TRUE(reporter.messages.empty());
        EXPECT_FALSE(std::filesystem::exists(tempFolder / "missing"));
    }
    // Error information left on the thread by an earlier call is not taken for the save's.
    {
        // The stale description is set on the thread before the save. A reporter that read the
        // thread's error information after a failed step without clearing it first would pick this
        // up.
        CComPtr<ICreateErrorInfo> create;
        ASSERT_EQ(CreateErrorInfo(&create), S_OK);
        create->SetDescription(const_cast<LPOLESTR>(u"stale"));
        CComPtr<IErrorInfo> info;
        create->QueryInterface(IErrorInfo::kIID, reinterpret_cast<void**>(&info));
        SetErrorInfo(0, info);
        platform.faults().FailCall("SavedViewWriter::putref_Session", E_INVALIDARG, 1);
        RecordingReporter reporter;
        EXPECT_EQ(plugin->SaveView(CComBSTR(u"Q1"), CComBSTR(u""), view, report, reporter), E_INVALIDARG);
        EXPECT_TRUE(reporter.messages.empty());
    }
    EXPECT_TRUE(ChildNames(report).empty());
    EXPECT_TRUE(TempFolderIsEmpty());
}

TEST_F(XmlRequestTest, ErrorReporterKeepsMessagesInOrderAsText)
{
    CAnalysisPlugin::XMLErrorReporter reporter;
    // The text holds <, >, & and quotes, which must come back as the same text once the DOM has
    // escaped them.
    reporter.ReportWarning(CComBSTR(u"first <warning> & \"more\""));
    reporter.ReportError(CComBSTR(u"then an error"));
    // A null message still adds an Error element, one with empty text.
    reporter.ReportError(nullptr);
    CComPtr<IXMLDOMDocument> document;
    reporter.GetDocument(&document);
    ASSERT_TRUE(document);
    CComPtr<IXMLDOMElement> root;
    document->get_documentElement(&root);
    ASSERT_TRUE(root);
    CComBSTR name;
    root->get_tagName(&name);
    EXPECT_EQ(Text(name), u"Errors");
    const std::vector<std::pair<std::u16string, std::u16string>> expected = {
        {u"Warning", u"first <warning> & \"more\""}, {u"Error", u"then an error"}, {u"Error", u""}};
    EXPECT_EQ(Children(root), expected);
    // GetDocument throws E_POINTER for a null out pointer instead of writing through it.
    EXPECT_EQ(Thrown([&] { reporter.GetDocument(nullptr); }), E_POINTER);
}

// ---------------------------------------------------------------------------
// The reply routine.

TEST_F(XmlRequestTest, ReplyIsTheDomTextInUtf8WithoutATrailingNul)
{
    // The text holds UTF-8 sequences of two, three and four bytes, in both an attribute and
    // element text, so any mistake in the byte count would show.
    const std::string xml = "<?xml version=\"1.0\"?><r a=\"\xE2\x82\xAC\">Gr\xC3\xBC\xC3\x9F\xF0\x9F\x98\x80</r>";
    CComPtr<IXMLDOMDocument> document = Parse(desktop_fixture::Bytes(xml));
    ASSERT_TRUE(document);
    reportserver::WebRequest request;
    EXPECT_EQ(CAnalysisPlugin::SendXmlReply(request.Object(), document), S_OK);
    const std::vector<BYTE> bytes = request.Bytes();
    ASSERT_FALSE(bytes.empty());
    // A trailing string terminator would appear as a final 0 byte.
    EXPECT_NE(bytes.back(), 0);
    EXPECT_EQ(AsString(bytes), DomWritten(xml));
    EXPECT_EQ(request.MimeType(), std::u16string(u"text/xml; charset=utf-8"));
}

TEST_F(XmlRequestTest, ReplyFailuresAreResultsAndWriteNothing)
{
    CComPtr<IXMLDOMDocument> document = Parse(desktop_fixture::Bytes("<r/>"));
    struct Case {
        const char* name;
        std::function<void(reportserver::WebRequest&)> arrange;
        HRESULT expected;
    };
    // A missing interface gives E_NOINTERFACE, and a refused MIME type is passed back as it is. A
    // failed write, however, is returned as E_FAIL rather than the call's own E_ACCESSDENIED.
    const Case cases[] = {
        {"no headers", [](reportserver::WebRequest& r) { r.faults().DisableInterface(IID_HttpHeader); }, E_NOINTERFACE},
        {"no output", [](reportserver::WebRequest& r) { r.faults().DisableInterface(IID_PageOutput); }, E_NOINTERFACE},
        {"type refused", [](reportserver::WebRequest& r) { r.faults().FailCall("HttpHeader::SetMimeType", E_ACCESSDENIED); },
         E_ACCESSDENIED},
        {"output fails", [](reportserver::WebRequest& r) { r.faults().FailCall("PageOutput::WriteBytes", E_ACCESSDENIED); },
         E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reportserver::WebRequest request;
        c.arrange(request);
        EXPECT_EQ(CAnalysisPlugin::SendXmlReply(request.Object(), document), c.expected);
        EXPECT_TRUE(request.Output().empty());
    }
    // A null document or a null request gives E_POINTER.
    reportserver::WebRequest request;
    EXPECT_EQ(CAnalysisPlugin::SendXmlReply(request.Object(), nullptr), E_POINTER);
    EXPECT_EQ(CAnalysisPlugin::SendXmlReply(nullptr, document), E_POINTER);
}

// ---------------------------------------------------------------------------
// Page 998.

constexpr const char16_t* kSapUri = u"sap://SERVER=bw1;SYSNR=00;USER=alice;PWD=secret;SESSIONID=old";

TEST_F(XmlRequestTest, ConnectionDocumentIsTheStoredDocumentUnlessSapWithoutPrompt)
{
    struct Case {
        const char16_t* uri;
        LONG type;
    };
    // These four cases come back as the stored document, unchanged. kSapUri with type 3, which is
    // left out here, is the case that the tests below see rewritten.
    const Case cases[] = {
        {u"odbo://SERVER=cube1;USER=alice;PWD=secret", 3},
        {kSapUri, 1},
        {kSapUri, 2},
        {u"SAP://SERVER=bw1;USER=alice;PWD=secret", 3},  // the provider name is compared exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.uri) + " type " + std::to_string(c.type));
        std::string xml;
        const LONG report = AddConnectedReport(c.uri, c.type, &xml);
        auto plugin = NewPlugin(report);
        auto request = NewRequest(report);

        ASSERT_EQ(plugin->DispatchDesktopPage(request->Object(), 998, 0), S_OK);

        EXPECT_EQ(request->MimeType(), std::u16string(u"text/xml; charset=utf-8"));
        const std::vector<BYTE> bytes = request->Bytes();
        ASSERT_FALSE(bytes.empty());
        EXPECT_NE(bytes.back(), 0);
        EXPECT_EQ(AsString(bytes), DomWritten(xml));
    }
}

// The answer's connection gets the session id TOKEN-1, and the user and password taken from the
// stored URI are absent. The answer has no UriIncludesCredentials attribute at all.
TEST_F(XmlRequestTest, SapWithoutPromptLogsOnWithTheSessionInTheAnswerOnly)
{
    std::string xml;
    const LONG report = AddConnectedReport(kSapUri, 3, &xml);
    const std::vector<BYTE> storedBytes = platform.Find(report)->files.at(0).bytes;
    auto plugin = NewPlugin(report);
    auto request = NewRequest(report);

    ASSERT_EQ(plugin->DispatchDesktopPage(request->Object(), 998, 0), S_OK);

    CComPtr<IXMLDOMDocument> answer = Parse(request->Bytes());
    ASSERT_TRUE(answer);
    const std::u16string rebuilt = AnsweredUri(answer);
    EXPECT_NE(rebuilt.find(u"SESSIONID=TOKEN-1"), std::u16string::npos) << Utf8(rebuilt);
    EXPECT_EQ(rebuilt.find(u"secret"), std::u16string::npos) << Utf8(rebuilt);
    EXPECT_EQ(rebuilt.find(u"alice"), std::u16string::npos) << Utf8(rebuilt);
    EXPECT_EQ(Attribute(answer, u"//Components/CubeWrapper", u"UriIncludesCredentials"), u"<none>");

    // The repository and the session's cached copy keep the stored connection.
    EXPECT_EQ(platform.Find(report)->files.at(0).bytes, storedBytes);
    // The session keeps the parsed report as a DOM document under "ReportXMLCached:" followed by
    // the report id, in a VT_UNKNOWN variant.
    const auto cached = session.Value(u"ReportXMLCached:" + ToText(report));
    ASSERT_TRUE(cached.has_value());
    ASSERT_EQ(cached->vt, VT_UNKNOWN);
    CComPtr<IXMLDOMDocument> cachedDocument;
    ASSERT_EQ(cached->punkVal->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(&cachedDocument)), S_OK);
    CComBSTR cachedUri;
    UnscrambleUri(Attribute(cachedDocument, u"//Components/CubeWrapper", u"EncryptedURI").c_str(), &cachedUri);
    EXPECT_EQ(Text(cachedUri), kSapUri);
}

TEST_F(XmlRequestTest, FailedRebuildSendsTheConnectionWithoutItsCredentials)
{
    struct Case {
        const char* name;
        std::u16string token;       // posted by the requester
        const char* failingCall;    // of the connection class, or null
    };
    // Two tokens carry characters that could add items to the connection text, one with a line
    // break followed by an extra USER item. The third case makes the connection class refuse to
    // rebuild.
    const Case cases[] = {
        {"a token with a control character", u"T\u0001K", nullptr},
        {"a token with a line break", u"TOKEN\r\nUSER=mallory", nullptr},
        {"the connection refuses to rebuild", u"TOKEN-1", "IConnectionUriHelper::Open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LONG report = AddConnectedReport(kSapUri, 3);
        auto plugin = NewPlugin(report);
        // A request on a new session, with only the id and the token posted.
        auto request = std::make_unique<reportserver::WebRequest>(reportserver::WebSession());
        request->SetPostValue(u"id", ToText(report));
        request->SetPostValue(u"PXNLOGONTOKEN", c.token);
        if (c.failingCall) olapclient::Faults().FailCall(c.failingCall, E_FAIL, -1);

        ASSERT_EQ(plugin->DispatchDesktopPage(request->Object(), 998, 0), S_OK);
        // TearDown also resets the rules, which covers the path where the ASSERT above returns
        // early.
        olapclient::Faults().Reset();

        const std::string bytes = AsString(request->Bytes());
        CComPtr<IXMLDOMDocument> answer = Parse(request->Bytes());
        ASSERT_TRUE(answer);
        // The page still answers, but UriIncludesCredentials is "False". The server is kept, while
        // the stored user and password, and any user taken from the token, are gone.
        EXPECT_EQ(Attribute(answer, u"//Components/CubeWrapper", u"UriIncludesCredentials"), u"False");
        const std::u16string sent = AnsweredUri(answer);
        EXPECT_NE(sent.find(u"SERVER=bw1"), std::u16string::npos) << Utf8(sent);
        EXPECT_EQ(sent.find(u"alice"), std::u16string::npos) << Utf8(sent);
        EXPECT_EQ(sent.find(u"secret"), std::u16string::npos) << Utf8(sent);
        EXPECT_EQ(sent.find(u"mallory"), std::u16string::npos) << Utf8(sent);
        // The raw bytes are searched as well, so the user name cannot appear anywhere outside the
        // scrambled attribute either.
        EXPECT_EQ(bytes.find("alice"), std::string::npos);
    }
}

TEST_F(XmlRequestTest, ConnectionThatCannotBeBlankedFailsTheRequest)
{
    const LONG report = AddConnectedReport(kSapUri, 3);
    auto plugin = NewPlugin(report);
    auto request = NewRequest(report);
    // Neither the rebuild nor the blanking can reset the credential items.
    olapclient::Faults().FailCall("IConnectionParameter::ResetValue", E_FAIL, -1);
    olapclient::Faults().FailCall("IConnectionUriHelper::Open", E_FAIL, -1);
    EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 998, 0), E_FAIL);
    olapclient::Faults().Reset();
    EXPECT_TRUE(request->Output().empty());
}

TEST_F(XmlRequestTest, ConnectionDocumentAlwaysReadsTheRepository)
{
    std::string xml;
    const LONG report = AddConnectedReport(u"odbo://SERVER=cube1", 3, &xml);
    auto plugin = NewPlugin(report);
    auto first = NewRequest(report);
    ASSERT_EQ(plugin->DispatchDesktopPage(first->Object(), 998, 0), S_OK);

    // An administrator changes the report in between.
    reportserver::ObjectData changed = *platform.Find(report);
    std::string changedXml = xml;
    // The length 11 is exactly the length of Version="2", so only the version value changes.
    changedXml.replace(changedXml.find("Version=\"2\""), 11, "Version=\"3\"");
    changed.files.at(0).bytes = desktop_fixture::Bytes(changedXml);
    platform.Store(changed);

    // The platform hands the next request a new plug-in object on the changed
    // report; the web session still holds the old document.
    auto next = NewPlugin(report);
    auto second = NewRequest(report);
    ASSERT_EQ(next->DispatchDesktopPage(second->Object(), 998, 0), S_OK);
    // The first reply is read after the change, to show it kept the old text, while the second
    // reflects the repository even though the session still caches the old document.
    EXPECT_EQ(AsString(first->Bytes()), DomWritten(xml));
    EXPECT_EQ(AsString(second->Bytes()), DomWritten(changedXml));
}

TEST_F(XmlRequestTest, ConnectionDocumentWithoutALogonTokenWritesNothing)
{
    const LONG report = AddConnectedReport(kSapUri, 3);
    auto plugin = NewPlugin(report);
    // Only the id is posted, with no PXNLOGONTOKEN, so the connection cannot get a session id and
    // the page fails with no output.
    auto request = std::make_unique<reportserver::WebRequest>(reportserver::WebSession());
    request->SetPostValue(u"id", ToText(report));

    EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), 998, 0), E_FAIL);
    EXPECT_TRUE(request->Output().empty());
}

}  // namespace xml_request_test
