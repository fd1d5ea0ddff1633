// The report's properties tab: its tab strip, the form, its update and refresh.
#include "admin/AnalysisAdminPage.h"

int CAnalysisAdminPage::HandleGetPropTab(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }

int CAnalysisAdminPage::HandleGetProperties(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }

int CAnalysisAdminPage::HandleUpdateReportInfo(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }

int CAnalysisAdminPage::HandleRefreshReport(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }
