// The viewer page of a report (desktop pages 0 and -10000).
#include "AnalysisPlugin.h"
#include "ExtendedComError.h"
#include "PageLanguage.h"
#include "atl/atlcomcli.h"
#include "com/activation.h"
#include "msxml/msxml.h"
#include "olapdoc/UriScrambler.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;

namespace {

// Throws the HRESULT as a plain long, so a caller that catches long gets the code itself.
[[noreturn]] void Throw(HRESULT hr) { throw static_cast<long>(hr); }

// The sections of the stylesheet directory's "Application" folder, by number.
constexpr const OLECHAR* kApplicationSections[] = {
    u"/Application/Transition", u"/Application/ApplicationHeader", u"/Application/SavedViews",
    u"/Application/Label",      u"/Application/toolbar",
};

}  // namespace

void CAnalysisPlugin::ViewReport(IUnknown*) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::RememberPreviewFlag(IUnknown*) { ThrowIfFailed(E_NOTIMPL); }
bool CAnalysisPlugin::UsesActiveXViewer() { return false; }
void CAnalysisPlugin::BuildActiveXViewerPage(BSTR*) { ThrowIfFailed(E_NOTIMPL); }
bool CAnalysisPlugin::NeedsLogonPrompt(IUnknown*, ClientData*) { return false; }
void CAnalysisPlugin::BuildLogonRedirectPage(IUnknown*, ClientData*, BSTR*) { ThrowIfFailed(E_NOTIMPL); }
// Reads the EncryptedURI attribute of the first CubeWrapper element anywhere in the document and
// hands it to UnscrambleUri with uri. A document without any CubeWrapper returns E_FAIL instead of
// throwing.
HRESULT CAnalysisPlugin::ReadStoredConnectionUri(IXMLDOMDocument* document, BSTR* uri)
{
    // Both pointers are required; *uri is cleared before any lookup, so the E_FAIL return leaves
    // it null.
    if (!document || !uri) Throw(E_POINTER);
    *uri = nullptr;
    CComPtr<IXMLDOMNodeList> wrappers;
    ThrowIfFailed(document->getElementsByTagName(CComBSTR(u"CubeWrapper"), &wrappers));
    LONG count = 0;
    // A missing list, a failed length and zero matches are all treated as no wrapper.
    if (!wrappers || FAILED(wrappers->get_length(&count)) || count == 0) return E_FAIL;
    CComPtr<IXMLDOMNode> first;
    ThrowIfFailed(wrappers->get_item(0, &first));
    CComPtr<IXMLDOMElement> element;
    // The first match must be an element, since getAttribute is on IXMLDOMElement; anything else
    // throws E_UNEXPECTED.
    if (!first || FAILED(first->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element))) || !element)
        Throw(E_UNEXPECTED);
    CComVariant stored;
    ThrowIfFailed(element->getAttribute(CComBSTR(u"EncryptedURI"), &stored));
    // An absent EncryptedURI comes back as a non-string VARIANT, so a wrapper without the
    // attribute throws E_UNEXPECTED rather than giving an empty URI.
    if (stored.vt != VT_BSTR) Throw(E_UNEXPECTED);
    UnscrambleUri(stored.bstrVal, uri);
    return S_OK;
}
bool CAnalysisPlugin::UriHasUser(BSTR) { return false; }
void CAnalysisPlugin::RenderViewer(IUnknown*, ClientData*, BSTR*) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::BuildViewerPage(IUnknown*, IXMLDOMDocument*, LONG, BSTR*) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::BuildViewerPageBody(IUnknown*, ClientData*, IXMLDOMDocument*, IXMLDOMElement*, LONG, bool, BSTR*)
{
    ThrowIfFailed(E_NOTIMPL);
}
// Loads one Application stylesheet from the stylesheet directory, with section choosing the file:
// for example, 1 gives directory + "/Application/ApplicationHeader.xslt". On any throw,
// *stylesheet stays null and the document made so far is released.
void CAnalysisPlugin::LoadApplicationStylesheet(int section, IXMLDOMDocument** stylesheet)
{
    if (!stylesheet) Throw(E_POINTER);
    *stylesheet = nullptr;
    CComBSTR directory;
    ThrowIfFailed(GetStylesheetPath(&directory));
    // A null directory BSTR has length 0, so it becomes an empty path.
    std::u16string path(directory.m_str ? directory.m_str : u"", directory.Length());
    // A section outside 0 to 4 adds nothing: -1, for example, loads directory + ".xslt".
    if (section >= 0 && section < static_cast<int>(std::size(kApplicationSections))) path += kApplicationSections[section];
    path += u".xslt";
    CComPtr<IXMLDOMDocument> document;
    ThrowIfFailed(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                   reinterpret_cast<void**>(&document)));
    // With a synchronous load, load returns only after parsing, so loaded is final when it is
    // checked.
    ThrowIfFailed(document->put_async(VARIANT_FALSE));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ThrowIfFailed(document->load(CComVariant(path.c_str()), &loaded));
    // A missing or malformed file leaves loaded false and throws E_FAIL; only a loaded document is
    // detached, and the caller then owns that reference.
    if (loaded == VARIANT_FALSE) Throw(E_FAIL);
    *stylesheet = document.Detach();
}
bool CAnalysisPlugin::IsXmlRequested(ClientData*) { return false; }
void CAnalysisPlugin::BuildServerRootUrl(IUnknown*, BSTR*) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::BuildHostAndPort(IUnknown*, BSTR*) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::BuildRequestUrl(IUnknown*, BSTR*) { ThrowIfFailed(E_NOTIMPL); }
