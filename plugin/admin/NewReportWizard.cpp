// The new-report wizard's frames and its create step.
//
// Not served yet: each answers E_NOTIMPL, which fails the request (the
// platform shows its own error, never an empty page).
#include "admin/AnalysisAdminPage.h"

int CAnalysisAdminPage::HandleGetNewObjectPath(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }

int CAnalysisAdminPage::HandleGetNewObjectLocation(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }

int CAnalysisAdminPage::HandleCreateNewObject(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }

int CAnalysisAdminPage::HandleGetNewObjectBottomFrame(IUnknown* /*request*/, ErrorLog* /*errorLog*/)
{
    return E_NOTIMPL;
}
