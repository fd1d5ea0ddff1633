// The new-report wizard's frameset.
#include "admin/AnalysisAdminPage.h"

int CAnalysisAdminPage::HandleGetNewObjectFrmset(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }
