#include "AnalysisAdminPage.h"

CAnalysisAdminPage::CAnalysisAdminPage(ISInfoObject* infoObject) : CObjectAdminPage(infoObject) {}

// The report's admin pages come with the admin-pages work; until then every
// route answers a failure, which ends the desktop request.
int CAnalysisAdminPage::HandleRequest(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }

int CAnalysisAdminPage::HandleGetTabFrame(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }

int CAnalysisAdminPage::HandleGetNewObjectFrmset(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }

int CAnalysisAdminPage::HandleDeleteSavedViews(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return 0; }

bool CAnalysisAdminPage::DeleteSavedView(BSTR /*id*/) { return false; }
