// The report admin page's dispatcher: the posted "cmd" chooses one page.
//
// A page of a later piece of work plugs in by defining its member of
// CAnalysisAdminPage (declared in AnalysisAdminPage.h, defined in the file its
// group names there): the table below already routes its word to it.
#include "admin/CommandDispatcher.h"

#include <iterator>

#include "admin/AdminPageParts.h"
#include "server/StringUtils.h"

using ATL::CComBSTR;
using ATL::CComPtr;

namespace admin {

namespace {

// The handler's own result is the dispatcher's.
template <auto Handler>
int Run(CAnalysisAdminPage& page, IUnknown* request, ErrorLog* errorLog)
{
    return (page.*Handler)(request, errorLog);
}

// The handler writes its page (or its error page); the dispatcher gives 1 whatever it returns.
template <auto Handler>
int RunThenDone(CAnalysisAdminPage& page, IUnknown* request, ErrorLog* errorLog)
{
    (page.*Handler)(request, errorLog);
    return 1;
}

int RunTabFrame(CAnalysisAdminPage& page, IUnknown* request, ErrorLog* errorLog)
{
    page.HandleGetTabFrame(request, errorLog, nullptr);
    return 1;
}

int RunCorporateCategoryTab(CAnalysisAdminPage& page, IUnknown* request, ErrorLog* errorLog)
{
    return page.HandleGetCategoryTab(request, errorLog, u"corporate");
}

int RunPersonalCategoryTab(CAnalysisAdminPage& page, IUnknown* request, ErrorLog* errorLog)
{
    return page.HandleGetCategoryTab(request, errorLog, u"personal");
}

using Page = CAnalysisAdminPage;

constexpr AdminCommand kCommands[] = {
    {u"path2", "HandleGetBreadCrumb2", &RunThenDone<&Page::HandleGetBreadCrumb2>},
    {u"tabf", "HandleGetTabFrame", &RunTabFrame},
    {u"refresh", "HandleRefreshReport", &Run<&Page::HandleRefreshReport>},
    {u"rights_tab", "HandleGetRightsTab", &Run<&Page::HandleGetRightsTab>},
    {u"prop", "HandleGetProperties", &Run<&Page::HandleGetProperties>},
    {u"odbologon", "HandleGetODBOLogon", &Run<&Page::HandleGetODBOLogon>},
    {u"savedview", "HandleGetSavedViews", &Run<&Page::HandleGetSavedViews>},
    {u"savedview_tab", "HandleGetSavedViewsTab", &Run<&Page::HandleGetSavedViewsTab>},
    {u"updateprop", "HandleUpdateReportInfo", &Run<&Page::HandleUpdateReportInfo>},
    {u"prop_tab", "HandleGetPropTab", &Run<&Page::HandleGetPropTab>},
    {u"refreshsaved", "HandleGetSavedViews", &Run<&Page::HandleGetSavedViews>},
    {u"thumbnail", "HandleGetThumbnail", &Run<&Page::HandleGetThumbnail>},
    {u"odbologon_tab", "HandleGetODBOLogonTab", &Run<&Page::HandleGetODBOLogonTab>},
    {u"cubeprop_tab", "HandleGetCubePropsTab", &Run<&Page::HandleGetCubePropsTab>},
    {u"cubeprop", "HandleGetCubeProps", &Run<&Page::HandleGetCubeProps>},
    {u"updatecube", "HandleUpdateCube", &Run<&Page::HandleUpdateCube>},
    {u"delete_view", "HandleDeleteViewCommand", &Run<&Page::HandleDeleteViewCommand>},
    {u"newp", "HandleGetNewObjectPath", &Run<&Page::HandleGetNewObjectPath>},
    {u"newl", "HandleGetNewObjectLocation", &Run<&Page::HandleGetNewObjectLocation>},
    {u"new_obj", "HandleCreateNewObject", &Run<&Page::HandleCreateNewObject>},
    {u"newbot", "HandleGetNewObjectBottomFrame", &Run<&Page::HandleGetNewObjectBottomFrame>},
    {u"newc", "GetNewObjectCategoryProperties", &Run<&Page::GetNewObjectCategoryProperties>},
    {u"corpcat_tab", "HandleGetCategoryTab(corporate)", &RunCorporateCategoryTab},
    {u"corpcat", "HandleGetCorporateCategories", &Run<&Page::HandleGetCorporateCategories>},
    {u"perscat_tab", "HandleGetCategoryTab(personal)", &RunPersonalCategoryTab},
    {u"perscat", "HandleGetPersonalCategories", &Run<&Page::HandleGetPersonalCategories>},
    {u"tmpinstprop", "HandleGetInstanceProperty", &Run<&Page::HandleGetInstanceProperty>},
};
static_assert(std::size(kCommands) == 27);

}  // namespace

std::span<const AdminCommand> AdminCommands() { return kCommands; }

const AdminCommand* FindAdminCommand(BSTR word)
{
    if (SysStringLen(word) == 0) return nullptr;
    for (const AdminCommand& command : kCommands) {
        CComBSTR candidate(command.word);
        if (BstrEquals(word, candidate)) return &command;
    }
    return nullptr;
}

}  // namespace admin

int CAnalysisAdminPage::HandleRequest(IUnknown* request, ErrorLog* errorLog)
{
    // Every reference below is held by a smart pointer, so a handler that
    // throws leaves none behind.
    CComPtr<ErrorLog> requestLog;
    errorLog = admin::RequestErrorLog(request, errorLog, requestLog);

    admin::PageFacets facets;
    if (!admin::AskPageFacets(request, errorLog, "CAnalysisAdminPage::HandleRequest", __LINE__, facets)) return 0;

    CComBSTR word;
    if (FAILED(facets.client->GetPostValue(CComBSTR(u"cmd"), &word))) return HandleOpenReport(request, errorLog, -1);

    const admin::AdminCommand* command = admin::FindAdminCommand(word);
    if (!command) return 1;
    return command->run(*this, request, errorLog);
}

int CAnalysisAdminPage::HandleDeleteViewCommand(IUnknown* request, ErrorLog* errorLog)
{
    // The table is shown whatever the deletion did: the user sees the views that remain.
    HandleDeleteSavedViews(request, errorLog);
    return HandleGetSavedViews(request, errorLog);
}
