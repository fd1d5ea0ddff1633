// The report's breadcrumb.
#include "admin/AnalysisAdminPage.h"

int CAnalysisAdminPage::HandleGetBreadCrumb2(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }
