// The upload of a new report: the uploaded file taken over into the new object.
#include "AnalysisPlugin.h"

HRESULT CAnalysisPlugin::OnHTMLCreateNew(IUnknown*, QorLib301::SWCharString& localCopy)
{
    localCopy.empty();
    return E_NOTIMPL;
}
void CAnalysisPlugin::RemoveLocalCopy(const QorLib301::SWCharString&) noexcept {}
