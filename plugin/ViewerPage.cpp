// The viewer page of a report (desktop pages 0 and -10000).
#include "AnalysisPlugin.h"
#include "ExtendedComError.h"

void CAnalysisPlugin::ViewReport(IUnknown*) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::RememberPreviewFlag(IUnknown*) { ThrowIfFailed(E_NOTIMPL); }
bool CAnalysisPlugin::UsesActiveXViewer() { return false; }
void CAnalysisPlugin::BuildActiveXViewerPage(BSTR*) { ThrowIfFailed(E_NOTIMPL); }
bool CAnalysisPlugin::NeedsLogonPrompt(IUnknown*, ClientData*) { return false; }
void CAnalysisPlugin::BuildLogonRedirectPage(IUnknown*, ClientData*, BSTR*) { ThrowIfFailed(E_NOTIMPL); }
HRESULT CAnalysisPlugin::ReadStoredConnectionUri(IXMLDOMDocument*, BSTR*) { return E_NOTIMPL; }
bool CAnalysisPlugin::UriHasUser(BSTR) { return false; }
void CAnalysisPlugin::RenderViewer(IUnknown*, ClientData*, BSTR*) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::BuildViewerPage(IUnknown*, IXMLDOMDocument*, LONG, BSTR*) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::BuildViewerPageBody(IUnknown*, ClientData*, IXMLDOMDocument*, IXMLDOMElement*, LONG, bool, BSTR*)
{
    ThrowIfFailed(E_NOTIMPL);
}
void CAnalysisPlugin::LoadApplicationStylesheet(int, IXMLDOMDocument**) { ThrowIfFailed(E_NOTIMPL); }
bool CAnalysisPlugin::IsXmlRequested(ClientData*) { return false; }
void CAnalysisPlugin::BuildServerRootUrl(IUnknown*, BSTR*) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::BuildHostAndPort(IUnknown*, BSTR*) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::BuildRequestUrl(IUnknown*, BSTR*) { ThrowIfFailed(E_NOTIMPL); }
