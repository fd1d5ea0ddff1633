// Stand-ins for the page framework's object pages that the report's
// dispatcher reaches: the instance properties page.
//
// They answer E_NOTIMPL, which fails the request (the platform shows its own
// error, never an empty page), until CObjectAdminPage has the member of the
// same name. Then the stand-in and its declaration in AnalysisAdminPage.h go:
// the dispatcher's table names the handler through CAnalysisAdminPage and
// reaches the inherited member without a change of its own.
#include "admin/AnalysisAdminPage.h"

int CAnalysisAdminPage::HandleGetInstanceProperty(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }
