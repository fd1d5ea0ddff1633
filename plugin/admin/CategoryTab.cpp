// The report's categories tab strip.
#include "admin/AnalysisAdminPage.h"

int CAnalysisAdminPage::HandleGetCategoryTab(IUnknown* /*request*/, ErrorLog* /*errorLog*/,
                                             QorLib301::SWCharString /*kind*/)
{
    return E_NOTIMPL;
}
