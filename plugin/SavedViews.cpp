// The saved views of a report: the desktop list (page 999) and the save-view
// operation of the XML request.
#include "AnalysisPlugin.h"
#include "ExtendedComError.h"

void CAnalysisPlugin::ShowSavedViews(IUnknown*) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::BuildSavedViewsPage(IUnknown*, BSTR*) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::FillSavedViewStrings(IXMLDOMElement*) { ThrowIfFailed(E_NOTIMPL); }
HRESULT CAnalysisPlugin::SaveView(BSTR, BSTR, IXMLDOMDocument*, LONG, ErrorReporter&) { return E_NOTIMPL; }
