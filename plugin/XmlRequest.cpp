// Desktop pages that answer XML: the save-view request (997) and the report's
// connection document (998).
#include "AnalysisPlugin.h"
#include "ExtendedComError.h"
#include "msxml/msxml.h"

CAnalysisPlugin::XMLErrorReporter::XMLErrorReporter() {}
CAnalysisPlugin::XMLErrorReporter::~XMLErrorReporter() = default;
void CAnalysisPlugin::XMLErrorReporter::ReportError(BSTR) {}
void CAnalysisPlugin::XMLErrorReporter::ReportWarning(BSTR) {}
void CAnalysisPlugin::XMLErrorReporter::GetDocument(IXMLDOMDocument**) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::XMLErrorReporter::Append(const OLECHAR*, BSTR) noexcept {}
void CAnalysisPlugin::HandleXmlRequest(IUnknown*) { ThrowIfFailed(E_NOTIMPL); }
void CAnalysisPlugin::ShowConnectionDocument(IUnknown*) { ThrowIfFailed(E_NOTIMPL); }
HRESULT CAnalysisPlugin::SendXmlReply(IUnknown*, IXMLDOMDocument*) { return E_NOTIMPL; }
