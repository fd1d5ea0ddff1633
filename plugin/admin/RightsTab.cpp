// The report's rights tab strip.
#include "admin/AnalysisAdminPage.h"

int CAnalysisAdminPage::HandleGetRightsTab(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }
