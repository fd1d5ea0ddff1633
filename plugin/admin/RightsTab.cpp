// The report's tab strip with Rights selected. The rights work happens in the
// platform's rights page below it (frame "ReportWorkArea"): the strip's
// buttons call that page's functions.
#include "admin/AdminPageParts.h"
#include "admin/AnalysisAdminPage.h"
#include "pages/AdminUrls.h"
#include "qorlib/SResString.h"
#include "server/StringUtils.h"

using QorLib301::SResString;
using QorLib301::SWCharString;

namespace {

constexpr UINT kTemplateRightsTab = 2001;
constexpr const char* kFunction = "CAnalysisAdminPage::HandleGetRightsTab";

}  // namespace

int CAnalysisAdminPage::HandleGetRightsTab(IUnknown* request, ErrorLog* errorLog)
{
    admin::PageStart start;
    int result = 0;
    if (!admin::StartPage(request, errorLog, kFunction, __LINE__, start, result)) return result;

    const admin::TabStrip strip(request, start.id);
    // The whole admin window reloads with the rights tab's platform command.
    const SWCharString relocate = BuildAdminActionURL(request, u"artp", strip.Parameters().c_str());
    const SWCharString directory = EncodeForHTML(start.directory);

    SResString page(admin::PluginTemplate(kTemplateRightsTab));
    page << strip.Link(u"prop") << EncodeForJavaScript(relocate) << strip.Link(u"cubeprop")
         << strip.Link(u"odbologon") << strip.Link(u"savedview");
    for (const UINT id : {1312u, 1313u, 1314u, 1315u, 1310u, 1317u, 1318u, 1319u, 1320u, 1321u})
        page << admin::TabStrip::Label(id);
    page << directory << directory << directory;
    for (const UINT id : {1346u, 1340u, 1341u, 1339u}) page << admin::TabStrip::Label(id);
    page << strip.Link(u"corpcat") << admin::TabStrip::Label(1365) << admin::TabStrip::Label(1369);
    return admin::WritePage(start.facets.output, page.getString(), errorLog, kFunction, __LINE__);
}
