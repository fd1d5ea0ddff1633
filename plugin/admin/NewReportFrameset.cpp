// The new-report wizard's frameset: the upload form, the folder and category
// choosers and the buttons, each a command of this page for the kind's
// new-object URL. Written by a script, so each URL is HTML-encoded, then
// script-encoded.
#include "admin/AdminPageParts.h"
#include "admin/AnalysisAdminPage.h"
#include "pages/AdminUrls.h"
#include "qorlib/SResString.h"
#include "server/StringUtils.h"

using ATL::CComPtr;
using QorLib301::SResString;
using QorLib301::SWCharString;

namespace {

constexpr UINT kTemplateWizardFrameset = 2037;
constexpr const char* kFunction = "CAnalysisAdminPage::HandleGetNewObjectFrmset";

}  // namespace

int CAnalysisAdminPage::HandleGetNewObjectFrmset(IUnknown* request, ErrorLog* errorLog)
{
    CComPtr<ErrorLog> requestLog;
    errorLog = admin::RequestErrorLog(request, errorLog, requestLog);
    admin::PageFacets facets;
    int result = 0;
    if (!admin::StartPageWithHeaders(request, errorLog, kFunction, __LINE__, facets, result)) return result;

    // The folder where the chooser starts: the top level when none is posted.
    SWCharString id;
    if (!admin::ReadPostValue(facets.client, u"id", id)) id = u"0";
    const SWCharString extra = SWCharString(u"id=") + EncodeForURL(id);
    const auto frame = [&](const OLECHAR* command) {
        return EncodeForJavaScript(EncodeForHTML(BuildAnalysisCmdURL(request, command, extra.c_str())));
    };

    SResString page(admin::PluginTemplate(kTemplateWizardFrameset));
    page << frame(u"newp") << frame(u"newl") << frame(u"newc") << frame(u"newbot");
    return admin::WritePage(facets.output, page.getString(), errorLog, kFunction, __LINE__) == 1 ? S_OK : E_FAIL;
}
