// The report's tab strip with Categories selected: the corporate and personal
// sub-tabs, and the buttons of the category picker below it (frame
// "ReportWorkArea").
#include "admin/AdminPageParts.h"
#include "admin/AnalysisAdminPage.h"
#include "qorlib/SResString.h"
#include "server/StringUtils.h"

using QorLib301::SResString;
using QorLib301::SWCharString;

namespace {

constexpr UINT kTemplateCategoryTab = 2062;
constexpr const char* kFunction = "CAnalysisAdminPage::HandleGetCategoryTab";

}  // namespace

int CAnalysisAdminPage::HandleGetCategoryTab(IUnknown* request, ErrorLog* errorLog, SWCharString kind)
{
    admin::PageStart start;
    int result = 0;
    if (!admin::StartPage(request, errorLog, kFunction, __LINE__, start, result)) return result;

    using Strip = admin::TabStrip;
    const Strip strip(request, start.id);
    // "clsSubTabs" marks the selected sub-tab.
    const bool personal = kind.view() == u"personal";

    SResString page(admin::PluginTemplate(kTemplateCategoryTab));
    for (const OLECHAR* tab : {u"prop", u"rights", u"cubeprop", u"odbologon", u"savedview"}) page << strip.Link(tab);
    for (const UINT id : {1312u, 1313u, 1314u, 1315u, 1310u}) page << Strip::Label(id);
    page << EncodeForHTML(start.directory) << Strip::Label(1365) << strip.Link(u"corpcat") << strip.Link(u"perscat")
         << Strip::Label(1367) << Strip::Label(1368) << (personal ? u"clsSubTab" : u"clsSubTabs")
         << (personal ? u"clsSubTabs" : u"clsSubTab") << Strip::Label(1366) << Strip::Label(1339);
    return admin::WritePage(start.facets.output, page.getString(), errorLog, kFunction, __LINE__);
}
