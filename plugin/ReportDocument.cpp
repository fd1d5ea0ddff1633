// The report document of a desktop request: loading it (and keeping it in the
// web session), the lookups the viewer makes in it, and the start page.
#include "AnalysisPlugin.h"
#include "ExtendedComError.h"

void CAnalysisPlugin::LoadReportXml(IUnknown*, IXMLDOMDocument**, bool) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::LoadObjectFileXml(ISInfoObject*, IXMLDOMDocument**) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::FetchParentReportObject(ISInfoObject**) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::BuildReportCacheKey(IUnknown*, BSTR*) { ThrowIfFailed(E_NOTIMPL); }
bool CAnalysisPlugin::FindPageByPosition(IXMLDOMDocument*, LONG, IXMLDOMElement**) { return false; }
void CAnalysisPlugin::FindLinkSource(BSTR, IXMLDOMDocument*, BSTR*) { ThrowIfFailed(E_NOTIMPL); }
LONG CAnalysisPlugin::FindPagePositionByTitle(BSTR, IXMLDOMDocument*) { ThrowIfFailed(E_NOTIMPL); return 0; }
void CAnalysisPlugin::FindComponent(IXMLDOMDocument*, BSTR, IXMLDOMElement**) { ThrowIfFailed(E_NOTIMPL); }
bool CAnalysisPlugin::IsWebGenerated(IUnknown*) { return false; }
HRESULT CAnalysisPlugin::DetermineStartPage(IXMLDOMDocument*, IUnknown*, BSTR*) { return E_NOTIMPL; }
HRESULT CAnalysisPlugin::ReadPageParamValue(IUnknown*, VARIANT*) { return E_NOTIMPL; }
HRESULT CAnalysisPlugin::StorePageParamValue(IUnknown*, VARIANT) { return E_NOTIMPL; }
HRESULT CAnalysisPlugin::GetRequestValue(IUnknown*, BSTR, BSTR*, bool*) { return E_NOTIMPL; }
HRESULT CAnalysisPlugin::FindParameterOfKind(IOlapParameterSet*, IOlapParameter**, LONG) { return E_NOTIMPL; }
void CAnalysisPlugin::MakeSessionKeyBase(BSTR*) { ThrowIfFailed(E_NOTIMPL); }
