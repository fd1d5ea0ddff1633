// Desktop pages that answer XML: the save-view request (997) and the report's
// connection document (998). Both answers go out as UTF-8 bytes with an XML
// content type.
#include <string>
#include <string_view>
#include <vector>

#include "server/AnalysisPlugin.h"
#include "desktop/CachedReport.h"
#include "desktop/DesktopRequest.h"
#include "server/ExtendedComError.h"
#include "server/ServerSettings.h"
#include "atl/atlcomcli.h"
#include "com/activation.h"
#include "com/comerror.h"
#include "msxml/msxml.h"
#include "olapdoc/ConnectionUriHelper.h"
#include "olapdoc/UriScrambler.h"
#include "reportserver/request.h"
#include "win/codepage.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using namespace desktop;

namespace {

constexpr const OLECHAR* kXmlContentType = u"text/xml; charset=utf-8";
constexpr UINT kUtf8CodePage = 65001;

// The XML replies carry stored documents and names that others chose: a browser
// that is sent to one shows no script of it and takes it for what it says it is.
constexpr const OLECHAR* kXmlReplyHeaders[] = {
    u"Content-Security-Policy: sandbox",
    u"X-Content-Type-Options: nosniff",
    u"Content-Disposition: attachment",
};

// The text with every character that XML 1.0 forbids (controls other than tab,
// line feed and carriage return, U+FFFE, U+FFFF, a lone surrogate) replaced by
// U+FFFD, so that the reply stays well-formed whatever a message holds.
std::u16string XmlCharacters(std::u16string_view text)
{
    std::u16string result(text);
    for (std::size_t i = 0; i < result.size(); ++i) {
        const char16_t c = result[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < result.size() && result[i + 1] >= 0xDC00 &&
            result[i + 1] <= 0xDFFF) {
            ++i;  // a pair
            continue;
        }
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c < 0xD800) ||
                             (c >= 0xE000 && c <= 0xFFFD);
        if (!allowed) result[i] = 0xFFFD;
    }
    return result;
}

// The stored connection with its credentials blanked, scrambled as it is
// stored; the failure of any step is thrown.
std::u16string StoredUriWithoutCredentials(BSTR uri)
{
    ConnectionUriHelper connection;
    ClearCredentialItems(ConnectionParameters(connection, uri));
    CComBSTR blanked;
    blanked.Attach(connection.GetUri());
    if (!blanked.m_str) Throw(E_FAIL);
    // What is sent must hold no credential: read it back and check.
    ConnectionUriHelper check;
    CComPtr<IConnectionParameters> checked = ConnectionParameters(check, blanked);
    for (const OLECHAR* name : {u"USER", u"PWD", u"PASSWD"}) {
        CComPtr<IConnectionParameter> item;
        if (FAILED(checked->GetParameter(CComVariant(name), &item)) || !item) continue;
        CComVariant value;
        ThrowIfFailed(item->get_Value(&value));
        if (value.vt == VT_BSTR && SysStringLen(value.bstrVal) > 0) Throw(E_FAIL);
        if (value.vt != VT_BSTR && value.vt != VT_NULL && value.vt != VT_EMPTY) Throw(E_FAIL);
    }
    CComBSTR scrambled;
    ScrambleUri(blanked, &scrambled);
    return Text(scrambled);
}

}  // namespace

// ---------------------------------------------------------------------------
// The reply document of a save: Errors with an Error or Warning per message.

CAnalysisPlugin::XMLErrorReporter::XMLErrorReporter()
{
    m_document = NewDocument();
    ThrowIfFailed(m_document->createElement(CComBSTR(u"Errors"), &m_errors));
    if (!m_errors) Throw(E_POINTER);
    ThrowIfFailed(m_document->putref_documentElement(m_errors));
}

CAnalysisPlugin::XMLErrorReporter::~XMLErrorReporter() = default;

void CAnalysisPlugin::XMLErrorReporter::ReportError(BSTR text) { Append(u"Error", text); }

void CAnalysisPlugin::XMLErrorReporter::ReportWarning(BSTR text) { Append(u"Warning", text); }

void CAnalysisPlugin::XMLErrorReporter::GetDocument(IXMLDOMDocument** document)
{
    if (!document) Throw(E_POINTER);
    *document = nullptr;
    if (!m_document) Throw(E_UNEXPECTED);
    ThrowIfFailed(m_document.CopyTo(document));
}

void CAnalysisPlugin::XMLErrorReporter::Append(const OLECHAR* elementName, BSTR text) noexcept
{
    // A message that cannot be added is dropped; the save goes on.
    try {
        if (!m_document || !m_errors) return;
        CComBSTR name(elementName);
        CComPtr<IXMLDOMElement> element;
        if (FAILED(m_document->createElement(name, &element)) || !element) return;
        CComBSTR content(XmlCharacters(View(text)).c_str());
        if (FAILED(element->put_text(content))) return;
        CComPtr<IXMLDOMNode> appended;
        m_errors->appendChild(element, &appended);
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Page 997: save the posted view, answer its errors and warnings.

void CAnalysisPlugin::HandleXmlRequest(IUnknown* request)
{
    CComPtr<ClientDataEx> clientEx = RequireFacet<ClientDataEx>(request);
    SAFEARRAY* bytes = nullptr;
    ThrowIfFailed(clientEx->GetPostData(&bytes));
    CComVariant body;
    if (bytes) {
        body.vt = VT_ARRAY | VT_UI1;
        body.parray = bytes;  // the variant owns the array from here on
    }

    // The view document. The DOM loads no external entity or DTD: only the entities declared inside it expand.
    CComPtr<IXMLDOMDocument> view = NewDocument();
    LimitToMaxDocumentBytes(view);
    ThrowIfFailed(view->put_async(VARIANT_FALSE));
    ThrowIfFailed(view->put_validateOnParse(VARIANT_FALSE));
    ThrowIfFailed(view->put_resolveExternals(VARIANT_FALSE));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ThrowIfFailed(view->load(body, &loaded));
    if (loaded != VARIANT_TRUE) Throw(E_FAIL);

    CComPtr<ClientData> client = RequireFacet<ClientData>(request);
    CComBSTR name;
    ThrowIfFailed(client->GetPostValue(CComBSTR(u"name"), &name));
    CComBSTR description;
    ThrowIfFailed(client->GetPostValue(CComBSTR(u"description"), &description));
    CComBSTR postedId;
    ThrowIfFailed(client->GetPostValue(CComBSTR(u"id"), &postedId));
    if (postedId.Length() == 0) Throw(E_UNEXPECTED);
    // The posted id must be a whole number, but the view is always stored
    // under this object: a request cannot put a view under another report.
    RequireWholeNumber(View(postedId));
    LONG reportId = 0;
    ThrowIfFailed(get_ID(&reportId));

    XMLErrorReporter reporter;
    ThrowIfFailed(SaveView(name, description, view, reportId, reporter));

    CComPtr<IXMLDOMDocument> reply;
    reporter.GetDocument(&reply);
    ThrowIfFailed(SendXmlReply(request, reply));
}

// ---------------------------------------------------------------------------
// Page 998: the report's document, fresh from the repository.

void CAnalysisPlugin::ShowConnectionDocument(IUnknown* request)
{
    // The document is this request's own copy: what is changed below shows in
    // the answer only, never in the repository or the session's cached copy.
    CComPtr<IXMLDOMDocument> document;
    LoadReportXml(request, &document, true);
    if (!document) Throw(E_UNEXPECTED);

    CComBSTR token;
    ThrowIfFailed(GetLogonToken(request, &token));

    CComBSTR uri;
    ThrowIfFailed(ReadStoredConnectionUri(document, &uri));
    ConnectionUriHelper connection;
    ThrowIfFailed(connection.Create(uri));

    const LONG authentication = connection.ResolveAuthenticationType(m_pInfoObject);
    if (authentication == kAuthenticationNoPrompt && connection.IsProvider(u"sap")) {
        // What is changed below is no longer what the cached document's lookups know: the change goes through
        // the one way to change a request's report document.
        RequestReports::Change(document, [&](IXMLDOMDocument* changed) {
            CComPtr<IXMLDOMNode> node;
            ThrowIfFailed(changed->selectSingleNode(CComBSTR(u"//Components/CubeWrapper"), &node));
            if (node) {
                CComPtr<IXMLDOMElement> wrapper;
                ThrowIfFailed(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&wrapper)));
                if (!wrapper) Throw(E_NOINTERFACE);
                CComBSTR rebuilt;
                if (connection.BuildSessionLogonUri(token, &rebuilt) == kSessionLogonBuilt) {
                    CComBSTR scrambled;
                    ScrambleUri(rebuilt.m_str ? rebuilt.m_str : u"", &scrambled);
                    ThrowIfFailed(wrapper->setAttribute(CComBSTR(u"EncryptedURI"),
                                                        CComVariant(scrambled.m_str ? scrambled.m_str : u"")));
                } else {
                    // Not rebuilt: the answer still carries the stored connection,
                    // whose credentials are only scrambled. They are blanked as a
                    // rebuild would blank them, or the request fails.
                    const std::u16string blanked = StoredUriWithoutCredentials(uri);
                    ThrowIfFailed(wrapper->setAttribute(CComBSTR(u"EncryptedURI"), CComVariant(blanked.c_str())));
                    ThrowIfFailed(wrapper->setAttribute(CComBSTR(u"UriIncludesCredentials"), CComVariant(u"False")));
                }
            }
        });
    }

    ThrowIfFailed(SendXmlReply(request, document));
}

// ---------------------------------------------------------------------------
// The reply: the document's XML text as UTF-8 bytes, without a trailing NUL.

HRESULT CAnalysisPlugin::SendXmlReply(IUnknown* request, IXMLDOMDocument* document)
{
    try {
        if (!request || !document) Throw(E_POINTER);
        CComPtr<HttpHeader> header;
        if (FAILED(request->QueryInterface(IID_HttpHeader, reinterpret_cast<void**>(&header))) || !header)
            _com_issue_error(E_NOINTERFACE);
        ThrowIfFailed(header->SetMimeType(CComBSTR(kXmlContentType)));
        for (const OLECHAR* line : kXmlReplyHeaders) ThrowIfFailed(header->AddHeader(CComBSTR(line)));

        CComBSTR xml;
        ThrowIfFailed(document->get_xml(&xml));
        CComPtr<PageOutput> output;
        if (FAILED(request->QueryInterface(IID_PageOutput, reinterpret_cast<void**>(&output))) || !output)
            _com_issue_error(E_NOINTERFACE);
        if (!xml.m_str) _com_issue_error(E_UNEXPECTED);

        // The text with its terminating NUL; the NUL is not sent.
        const int characters = static_cast<int>(xml.Length()) + 1;
        const int size = WideCharToMultiByte(kUtf8CodePage, 0, xml.m_str, characters, nullptr, 0, nullptr, nullptr);
        if (size <= 0) _com_issue_error(E_FAIL);
        std::vector<char> buffer;
        try {
            buffer.resize(static_cast<std::size_t>(size));
        } catch (...) {
            _com_issue_error(E_FAIL);
        }
        if (WideCharToMultiByte(kUtf8CodePage, 0, xml.m_str, characters, buffer.data(), size, nullptr, nullptr) !=
            size)
            _com_issue_error(E_FAIL);

        const ULONG count = static_cast<ULONG>(size - 1);
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, count);
        if (!array) _com_issue_error(E_FAIL);
        HRESULT written = S_OK;
        if (count > 0) {
            void* data = nullptr;
            written = SafeArrayAccessData(array, &data);
            if (SUCCEEDED(written)) {
                std::copy(buffer.begin(), buffer.begin() + count, static_cast<char*>(data));
                SafeArrayUnaccessData(array);
            }
        }
        if (SUCCEEDED(written)) written = output->WriteBytes(array);
        SafeArrayDestroy(array);
        if (FAILED(written)) _com_issue_error(E_FAIL);
        return S_OK;
    } catch (const _com_error& error) {
        return error.Error();
    } catch (long hr) {
        return static_cast<HRESULT>(hr);
    } catch (...) {
        return E_FAIL;
    }
}
