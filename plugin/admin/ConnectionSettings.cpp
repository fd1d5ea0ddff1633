// The report's connection settings: the CubeWrapper of its file, its
// authentication type and the logon items of its connection.
#include "admin/ConnectionSettings.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "admin/AnalysisAdminPage.h"
#include "com/activation.h"
#include "dhtml/DHTMLString.h"
#include "olapdoc/UriScrambler.h"
#include "qorlib/GetCOMError.h"
#include "qorlib/SAssert.h"
#include "server/ExtendedComError.h"
#include "server/RequestHelpers.h"
#include "server/ServerSettings.h"
#include "server/StringUtils.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using server::Throw;

namespace admin {

// Builds the session value as the decimal id, a colon, then the URI: report 42 and URI "a:b" give
// "42:a:b". ParseStoredUri splits at the first colon, and the id has none, so colons inside the
// URI survive the round trip.
std::u16string MakeStoredUri(LONG reportId, std::u16string_view uri)
{
    std::u16string value = server::Decimal(reportId);
    value += u':';
    value += uri;
    return value;
}

// Any value that is not a BSTR gives nothing, and so does a text whose part before the first colon
// is not a whole number. Everything after that colon is kept as the URI, even when it is empty.
// The caller rejects an empty URI.
std::optional<StoredUri> ParseStoredUri(const VARIANT& value)
{
    if (value.vt != VT_BSTR) return std::nullopt;
    const std::u16string_view text = server::View(value.bstrVal);
    const std::size_t colon = text.find(u':');
    if (colon == std::u16string_view::npos) return std::nullopt;
    const std::optional<LONG> id = server::ParseWholeNumber(text.substr(0, colon));
    if (!id) return std::nullopt;
    return StoredUri{*id, std::u16string(text.substr(colon + 1))};
}

// StoreAuthenticationType reads these names back from the document. The empty name returned for an
// unknown type matches neither prompt name there, so it is read back as saved credentials.
std::u16string_view AuthenticationTypeName(LONG type)
{
    switch (type) {
    case 0:
    case kAuthenticationPrompt: return u"atPromptForCredentials";
    case kAuthenticationSavedCredentials: return u"atUseSavedCredentials";
    case kAuthenticationNoPrompt: return u"atDoNotPromptForCredentials";
    default: return u"";
    }
}

// Loading is made synchronous because LoadReportFile reads the success flag as soon as load
// returns.
CComPtr<IXMLDOMDocument> NewSyncDocument()
{
    CComPtr<IXMLDOMDocument> document;
    ThrowIfFailed(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                   reinterpret_cast<void**>(&document)));
    if (!document) Throw(E_POINTER);
    ThrowIfFailed(document->put_async(VARIANT_FALSE));
    LimitToMaxDocumentBytes(document);
    return document;
}

}  // namespace admin

namespace {

constexpr const OLECHAR* kAuthenticationTypeProperty = u"SI_AUTHENTICATION_TYPE";

// The report's first file loaded into a new document; loaded tells whether it
// was XML. The document's size limit is the server's.
CComPtr<IXMLDOMDocument> LoadReportFile(ISInfoObject* info, bool& loaded)
{
    // A null info object, a failing call or a missing file collection throws. A file that is not
    // XML still returns its document, with loaded false, and each caller decides what that means.
    if (!info) Throw(E_POINTER);
    CComPtr<ISFiles> files;
    ThrowIfFailed(info->get_Files(&files));
    if (!files) Throw(E_POINTER);
    CComVariant contents;
    // Files are addressed from 1. WriteConnectionUri later replaces the same file 1 through
    // GetFileInfo and Add.
    ThrowIfFailed(files->GetContents(CComVariant(static_cast<LONG>(1), VT_I4), &contents));
    // Only a byte array is accepted; any other variant throws E_UNEXPECTED before a document is
    // made.
    if (contents.vt != (VT_ARRAY | VT_UI1)) ThrowIfFailed(E_UNEXPECTED);

    CComPtr<IXMLDOMDocument> document = admin::NewSyncDocument();
    VARIANT_BOOL success = VARIANT_FALSE;
    ThrowIfFailed(document->load(contents, &success));
    loaded = success == VARIANT_TRUE;
    return document;
}

// The first CubeWrapper element in document order; E_POINTER is thrown when there is none.
CComPtr<IXMLDOMElement> FirstCubeWrapper(IXMLDOMDocument* document)
{
    CComPtr<IXMLDOMNodeList> wrappers;
    // The search covers the whole document, so a CubeWrapper anywhere counts. WriteConnectionUri,
    // by contrast, only takes one under a Components element.
    ThrowIfFailed(document->getElementsByTagName(CComBSTR(u"CubeWrapper"), &wrappers));
    if (!wrappers) Throw(E_POINTER);
    CComPtr<IXMLDOMNode> node;
    // For an empty list this gives a null node, which reaches the E_POINTER throw below.
    ThrowIfFailed(wrappers->get_item(0, &node));
    CComPtr<IXMLDOMElement> element;
    if (node) node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
    if (!element) Throw(E_POINTER);
    return element;
}

// The attribute's text, or nothing when the element does not have it.
std::optional<std::u16string> ReadAttribute(IXMLDOMElement* element, const OLECHAR* name)
{
    CComVariant value;
    ThrowIfFailed(element->getAttribute(CComBSTR(name), &value));
    // An absent attribute comes back as a non-text variant and gives nothing. An attribute that is
    // present but empty gives an empty text.
    if (value.vt != VT_BSTR) return std::nullopt;
    return server::Text(value.bstrVal);
}

std::u16string Unscrambled(const std::u16string& stored)
{
    // The pointer starts null so that Take, which takes ownership of the result, never receives an
    // uninitialised value if UnscrambleUri sets nothing.
    BSTR uri = nullptr;
    UnscrambleUri(stored.c_str(), &uri);
    return server::Take(uri);
}

void CopyOut(const std::u16string& text, BSTR* out)
{
    if (!out) Throw(E_POINTER);
    *out = server::Allocate(text);
}

// The report's parent collection and its repository; a failing call is
// asserted, a missing object throws E_POINTER.
void ParentRepository(ISInfoObject* info, CComPtr<ISInfoObjects>& parent, CComPtr<IDepotix>& depotix)
{
    if (!info) Throw(E_POINTER);
    // A failing call is only asserted. The null checks that follow are what stop the function.
    if (FAILED(info->get_ParentInfoObjects(&parent)))
        QorLib301::SAssert(__FILE__, __LINE__, "get_ParentInfoObjects");
    if (!parent) Throw(E_POINTER);
    if (FAILED(parent->get_Depotix(&depotix))) QorLib301::SAssert(__FILE__, __LINE__, "get_Depotix");
    if (!depotix) Throw(E_POINTER);
}

// The UTF-8 bytes of the document's `xml`, nothing before or after them, as a
// byte array (lower bound 0) in contents. False when the buffer for the bytes
// cannot be had; a failure of `xml` is thrown, an array that cannot be made
// throws E_UNEXPECTED.
bool Utf8BytesOfXml(IXMLDOMDocument* document, CComVariant& contents)
{
    CComBSTR xml;
    ThrowIfFailed(document->get_xml(&xml));
    dhtml::DHTMLString text;
    text.fillFromBSTR(xml);
    xml.Empty();
    // Four bytes for each UTF-16 unit are more than any text needs.
    const std::size_t room = text.length() * 4;
    // toUTF8 takes an int size, so a buffer larger than an int can hold is refused. For example, a
    // 1000-unit text gets 4000 bytes.
    if (room > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    // One byte is allocated for an empty text so that the pointer is never null merely because the
    // text is empty.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[room == 0 ? 1 : room]);
    if (!buffer) return false;
    const int size = text.toUTF8(buffer.get(), static_cast<int>(room));
    if (size < 0) return false;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    if (!array) Throw(E_UNEXPECTED);
    // The old value is cleared before the array is attached. From then on contents owns the array,
    // so a later throw frees it along with contents.
    contents.Clear();
    contents.vt = VT_ARRAY | VT_UI1;
    contents.parray = array;
    void* data = nullptr;
    // For an empty document (size 0), a null data pointer is accepted; it only throws when there
    // are bytes to copy.
    if (FAILED(SafeArrayAccessData(array, &data)) || (!data && size > 0)) Throw(E_UNEXPECTED);
    if (size > 0) std::memcpy(data, buffer.get(), static_cast<std::size_t>(size));
    SafeArrayUnaccessData(array);
    return true;
}

// The item of that name, or null when the connection has none.
CComPtr<IConnectionParameter> FindItem(IConnectionParameters* parameters, const OLECHAR* name)
{
    CComPtr<IConnectionParameter> item;
    // A name that the connection lacks gives null, so callers skip that name instead of failing.
    if (FAILED(parameters->GetParameter(CComVariant(name), &item))) item.Release();
    return item;
}

}  // namespace

int CAnalysisAdminPage::CreateReportDocument(IXMLDOMDocument** document)
{
    // The output is set to null first, so a return of 1 (the file is not XML) or a later throw
    // leaves no stale pointer. On 0, Detach hands the caller the single reference.
    if (!document) Throw(E_POINTER);
    *document = nullptr;
    bool loaded = false;
    CComPtr<IXMLDOMDocument> report = LoadReportFile(m_pInfoObj, loaded);
    if (!loaded) return 1;
    *document = report.Detach();
    return 0;
}

HRESULT CAnalysisAdminPage::ReadConnectionUri(BSTR* uri)
{
    bool loaded = false;
    CComPtr<IXMLDOMDocument> document = LoadReportFile(m_pInfoObj, loaded);
    CComPtr<IXMLDOMElement> wrapper = FirstCubeWrapper(document);
    std::u16string text;
    // The plain URI wins over the scrambled one. When neither attribute exists, the result is the
    // empty text with S_OK.
    if (auto plain = ReadAttribute(wrapper, u"URI")) text = *plain;
    else if (auto stored = ReadAttribute(wrapper, u"EncryptedURI")) text = Unscrambled(*stored);
    CopyOut(text, uri);
    return S_OK;
}

HRESULT CAnalysisAdminPage::ReadStoredConnectionUri(BSTR* uri, SessionData* session)
{
    CComPtr<IXMLDOMDocument> unused;
    return ReadStoredConnectionUri(uri, session, unused);
}

// report is released first, so it stays null on every path except S_OK. A caller can then pass it
// to WriteConnectionUri instead of reading the file again.
HRESULT CAnalysisAdminPage::ReadStoredConnectionUri(BSTR* uri, SessionData* session, CComPtr<IXMLDOMDocument>& report)
{
    report.Release();
    if (!session) Throw(E_POINTER);
    bool loaded = false;
    CComPtr<IXMLDOMDocument> document = LoadReportFile(m_pInfoObj, loaded);
    // A file that is not XML gives E_FAIL.
    if (!loaded) return E_FAIL;
    CComPtr<IXMLDOMElement> wrapper = FirstCubeWrapper(document);

    // The URI of the last connection test, when it was this report's.
    LONG reportId = 0;
    CComVariant stored;
    if (SUCCEEDED(m_pInfoObj->get_ID(&reportId)) &&
        SUCCEEDED(session->GetValue(CComBSTR(admin::kStoredUriName), &stored))) {
        const std::optional<admin::StoredUri> tested = admin::ParseStoredUri(stored);
        // The tested URI is used only for the same report and only when it is non-empty. For a
        // session value of "42:uri", report 42 gets "uri" while report 43 falls through to the
        // file.
        if (tested && tested->reportId == reportId && !tested->uri.empty()) {
            CopyOut(tested->uri, uri);
            report = document;
            return S_OK;
        }
    }

    const std::optional<std::u16string> scrambled = ReadAttribute(wrapper, u"EncryptedURI");
    const std::optional<std::u16string> plain = ReadAttribute(wrapper, u"URI");
    // The order is plain URI, then scrambled URI; when neither attribute exists the result is
    // E_UNEXPECTED.
    if (plain) CopyOut(*plain, uri);
    else if (scrambled) CopyOut(Unscrambled(*scrambled), uri);
    else return E_UNEXPECTED;
    report = document;
    return S_OK;
}

int CAnalysisAdminPage::WriteConnectionUri(PageOutput* output, ConnectionUriHelper* helper, bool prompt)
{
    // A null document makes the writer read the file anew.
    return WriteConnectionUri(output, helper, prompt, nullptr);
}

int CAnalysisAdminPage::WriteConnectionUri(PageOutput* output, ConnectionUriHelper* helper, bool prompt,
                                           IXMLDOMDocument* report)
{
    // Both the helper and the object it wraps must be non-null.
    if (!output || !helper || !*helper) Throw(E_POINTER);
    CComPtr<ISInfoObjects> parent;
    CComPtr<IDepotix> depotix;
    ParentRepository(m_pInfoObj, parent, depotix);
    // A commit that fails shows its reason; the result is then whether that page was written.
    auto showFailure = [&](HRESULT hr) { return SUCCEEDED(DisplayHTMLNoticeText(output, QorLib301::GetCOMError(hr))) ? 1 : 0; };
    // The changes made so far (the authentication type) reach the repository first.
    HRESULT committed = depotix->Commit(parent);
    // A failing first commit returns before the file is touched, so the repository keeps its old
    // file.
    if (FAILED(committed)) return showFailure(committed);

    CComBSTR uri;
    ThrowIfFailed((*helper)->GetUri(&uri));
    // The document that this request read from the file already, or the file read now.
    CComPtr<IXMLDOMDocument> document(report);
    // A file that is not XML gives a non-zero result from CreateReportDocument, which throws
    // E_POINTER here.
    if (!document && CreateReportDocument(&document) != 0) Throw(E_POINTER);
    CComPtr<IXMLDOMNode> node;
    ThrowIfFailed(document->selectSingleNode(CComBSTR(u"//Components/CubeWrapper"), &node));
    CComPtr<IXMLDOMElement> wrapper;
    if (node) node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&wrapper));
    if (!wrapper) Throw(E_POINTER);

    CComBSTR scrambled;
    // A null URI is scrambled as the empty text.
    ScrambleUri(uri.m_str ? uri.m_str : u"", &scrambled);
    wrapper->setAttribute(CComBSTR(u"EncryptedURI"), CComVariant(scrambled));
    // The attribute is "False" when credentials are prompted for, and "true" otherwise.
    wrapper->setAttribute(CComBSTR(u"UriIncludesCredentials"), CComVariant(prompt ? u"False" : u"true"));
    // The plain URI goes: readers prefer it, so it would hide the new connection,
    // and it would keep the old credentials in the clear.
    wrapper->removeAttribute(CComBSTR(u"URI"));

    // The file is exactly the UTF-8 bytes of the document's `xml`.
    CComVariant contents;
    // When no buffer is available, this returns before anything is written to the files.
    if (!Utf8BytesOfXml(document, contents)) return E_FAIL;

    CComPtr<ISFiles> files;
    ThrowIfFailed(m_pInfoObj->get_Files(&files));
    if (!files) Throw(E_POINTER);
    CComBSTR fileName;
    LONG size = 0;
    // The file name is read only so that Add replaces file 1 under that same name; the size is not
    // used.
    ThrowIfFailed(files->GetFileInfo(1, &fileName, &size));
    ThrowIfFailed(files->Add(CComVariant(fileName), 1, contents, 0));

    // The second commit stores the new file. Its own success code is then the result.
    committed = depotix->Commit(parent);
    if (FAILED(committed)) return showFailure(committed);
    return committed;
}

void CAnalysisAdminPage::SetAuthenticationTypeAttribute(IXMLDOMDocument* document, LONG type)
{
    if (!document) Throw(E_POINTER);
    CComPtr<IXMLDOMElement> root;
    ThrowIfFailed(document->get_documentElement(&root));
    if (!root) Throw(E_POINTER);
    // A type with no name writes the empty text onto the root element.
    const std::u16string name(admin::AuthenticationTypeName(type));
    ThrowIfFailed(root->setAttribute(CComBSTR(u"AuthenticationType"), CComVariant(name.c_str())));
}

void CAnalysisAdminPage::PutAuthenticationTypeAttribute(IXMLDOMDocument* document, ConnectionUriHelper* helper)
{
    if (!document || !helper || !*helper) Throw(E_POINTER);
    CComBSTR uri;
    ThrowIfFailed((*helper)->GetUri(&uri));
    // Prompting is the fallback both when the URI cannot be parsed and when the resolved type is
    // kAuthenticationNone.
    LONG type = kAuthenticationPrompt;
    ConnectionUriHelper resolver;
    if (SUCCEEDED(resolver.Create(uri))) {
        type = resolver.ResolveAuthenticationType(m_pInfoObj);
        if (type == kAuthenticationNone) type = kAuthenticationPrompt;
    }
    SetAuthenticationTypeAttribute(document, type);
}

HRESULT CAnalysisAdminPage::StoreAuthenticationType(IXMLDOMElement* root, IConnectionParameters* parameters,
                                                    bool& changed, bool& prompt)
{
    if (!root || !parameters) Throw(E_POINTER);
    CComVariant chosen;
    ThrowIfFailed(root->getAttribute(CComBSTR(u"AuthenticationType"), &chosen));
    const BSTR name = chosen.vt == VT_BSTR ? chosen.bstrVal : nullptr;
    // The two prompt names clear the logon items. Any other name, including none at all, means
    // saved credentials, and the root's attributes are then copied into the connection.
    prompt = false;
    LONG type = kAuthenticationSavedCredentials;
    if (BstrEquals(name, CComBSTR(u"atPromptForCredentials"))) {
        ClearLogonItems(parameters);
        type = kAuthenticationPrompt;
        prompt = true;
    } else if (BstrEquals(name, CComBSTR(u"atDoNotPromptForCredentials"))) {
        ClearLogonItems(parameters);
        type = kAuthenticationNoPrompt;
    } else {
        ApplyParameterAttributes(root, parameters);
    }

    if (!m_pInfoObj) Throw(E_POINTER);
    CComVariant stored;
    CComVariant storedNumber;
    // lVal is read only when the conversion succeeded, because of the short-circuit. A stored
    // property that is missing or not numeric counts as a change: a stored "3" against saved
    // credentials gives changed true.
    changed = FAILED(m_pInfoObj->get_Property(CComBSTR(kAuthenticationTypeProperty), &stored)) ||
              FAILED(VariantChangeType(&storedNumber, &stored, 0, VT_I4)) || storedNumber.lVal != type;
    // The type is written whether it changed or not. A failed write is only asserted, and the
    // result is always S_OK.
    if (FAILED(m_pInfoObj->put_Property(CComBSTR(kAuthenticationTypeProperty), CComVariant(type, VT_I4))))
        QorLib301::SAssert(__FILE__, __LINE__, "put_Property SI_AUTHENTICATION_TYPE");
    return S_OK;
}

HRESULT CAnalysisAdminPage::ClearLogonItems(IConnectionParameters* parameters)
{
    if (!parameters) Throw(E_POINTER);
    // Every password item goes, so that no saved password outlives the choice
    // to prompt or not to prompt.
    for (const OLECHAR* name : {u"USER", u"PWD", u"PASSWD", u"LANG"})
        if (CComPtr<IConnectionParameter> item = FindItem(parameters, name)) item->ResetValue();
    return S_OK;
}

HRESULT CAnalysisAdminPage::ApplyParameterAttributes(IXMLDOMElement* root, IConnectionParameters* parameters)
{
    if (!root || !parameters) Throw(E_POINTER);
    CComPtr<IXMLDOMNamedNodeMap> attributes;
    ThrowIfFailed(root->get_attributes(&attributes));
    if (!attributes) Throw(E_POINTER);
    LONG count = 0;
    ThrowIfFailed(attributes->get_length(&count));
    // Every attribute of the root is tried as a parameter name, AuthenticationType included, but
    // only names the connection has receive a value.
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> node;
        ThrowIfFailed(attributes->get_item(i, &node));
        CComPtr<IXMLDOMAttribute> attribute;
        if (node) node->QueryInterface(IID_IXMLDOMAttribute, reinterpret_cast<void**>(&attribute));
        if (!attribute) Throw(E_POINTER);
        CComBSTR name;
        ThrowIfFailed(attribute->get_name(&name));
        CComVariant value;
        ThrowIfFailed(attribute->get_value(&value));
        CComVariant text;
        // A value that cannot be turned into text is skipped, not thrown.
        if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) continue;
        if (CComPtr<IConnectionParameter> item = FindItem(parameters, name)) item->PutValue(text.bstrVal);
    }
    return S_OK;
}
