// The report's saved-views table and its tab strip.
//
// Not served yet: each answers E_NOTIMPL, which fails the request (the
// platform shows its own error, never an empty page).
#include "admin/AnalysisAdminPage.h"

int CAnalysisAdminPage::HandleGetSavedViews(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }

int CAnalysisAdminPage::HandleGetSavedViewsTab(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }
