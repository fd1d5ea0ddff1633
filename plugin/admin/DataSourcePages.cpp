// The data-source logon and cube pages of the report and their tab strips.
//
// Not served yet: each answers E_NOTIMPL, which fails the request (the
// platform shows its own error, never an empty page).
#include "admin/AnalysisAdminPage.h"

int CAnalysisAdminPage::HandleGetODBOLogon(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }

int CAnalysisAdminPage::HandleGetODBOLogonTab(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }

int CAnalysisAdminPage::HandleGetCubePropsTab(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }

int CAnalysisAdminPage::HandleGetCubeProps(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }
