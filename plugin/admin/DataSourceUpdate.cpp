// The update of the report's data-source settings and the connection test.
//
// Not served yet: answers E_NOTIMPL, which fails the request (the platform
// shows its own error, never an empty page).
#include "admin/AnalysisAdminPage.h"

int CAnalysisAdminPage::HandleUpdateCube(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }
