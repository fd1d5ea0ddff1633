// The report's thumbnail picture.
#include "admin/AnalysisAdminPage.h"

int CAnalysisAdminPage::HandleGetThumbnail(IUnknown* /*request*/, ErrorLog* /*errorLog*/) { return E_NOTIMPL; }
