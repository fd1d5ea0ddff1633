// The report's frames: the frameset of breadcrumb and tabs, the tab frameset,
// the redirect to the properties page, and the user's logon token.
#include "admin/AnalysisAdminPage.h"

int CAnalysisAdminPage::HandleOpenReport(IUnknown* /*request*/, ErrorLog* /*errorLog*/, LONG /*objectId*/)
{
    return E_NOTIMPL;
}

int CAnalysisAdminPage::HandleGetTabFrame(IUnknown* /*request*/, ErrorLog* /*errorLog*/, const OLECHAR* /*tab*/)
{
    return E_NOTIMPL;
}

int CAnalysisAdminPage::RedirectToPropertiesPage(IUnknown* /*request*/, ErrorLog* /*errorLog*/, LONG /*objectId*/)
{
    return E_NOTIMPL;
}

QorLib301::SWCharString CAnalysisAdminPage::GetLogonToken() { return {}; }
