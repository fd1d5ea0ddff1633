// The report's breadcrumb: Home, Folders, the folders above the report's
// folder from the top down, the report's folder itself, and below them the
// report's title.
#include <algorithm>
#include <optional>

#include "admin/AdminPageParts.h"
#include "admin/AnalysisAdminPage.h"
#include "qorlib/SAssert.h"
#include "qorlib/SResString.h"
#include "server/RequestHelpers.h"
#include "server/StringUtils.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SResString;
using QorLib301::SWCharString;

namespace {

constexpr UINT kTemplateBreadCrumb = 2030;
constexpr UINT kStringFolders = 1362;
constexpr UINT kStringHome = 1372;
constexpr UINT kStringProductName = 2035;
constexpr const char* kFunction = "CAnalysisAdminPage::HandleGetBreadCrumb2";

// A value of the path bag as text; an unreadable one is asserted and empty.
SWCharString PathText(PropertyBag* path, const SWCharString& name)
{
    CComVariant value;
    std::optional<SWCharString> text;
    if (SUCCEEDED(GetPropValue(path, name, &value))) text = admin::VariantText(value);
    if (!text) QorLib301::SAssert(__FILE__, __LINE__, "CAnalysisAdminPage::HandleGetBreadCrumb2: a value of SI_PATH");
    return text.value_or(SWCharString());
}

// One crumb: a link into the parent window, then the separator. The link is
// built from the folder's id as a whole number; both texts are HTML-encoded.
void AppendCrumb(SWCharString& crumbs, LONG id, const OLECHAR* command, const SWCharString& name)
{
    SWCharString link(u"infoobject.zpg?action=-10005&id=");
    link << id;
    if (command) link << u"&cmd=" << command;
    crumbs << u"<a target=\"_parent\" class=\"header\" href=\"" << EncodeForHTML(link) << u"\">" << EncodeForHTML(name)
           << u"</a> <span class=\"clsPathSeparator\"> &gt; </span>";
}

}  // namespace

int CAnalysisAdminPage::HandleGetBreadCrumb2(IUnknown* request, ErrorLog* errorLog)
{
    admin::PageFacets facets;
    if (!admin::AskPageFacets(request, errorLog, kFunction, __LINE__, facets, /*clientFirst=*/true)) return 0;
    if (!SetPageTimeout(request, errorLog, true)) return admin::Shown(DisplayHTMLGeneralError(request));
    SWCharString directory;
    SWCharString failed;
    if (!GetRequestDirectory(request, directory, failed)) return admin::Shown(DisplayHTMLMessage(request, failed));
    // The id is required, though the crumbs describe the page's own report.
    SWCharString id;
    if (!admin::ReadPostValue(facets.client, u"id", id)) return admin::Shown(DisplayHTMLMessage(request, u"id"));

    SWCharString title;
    CComBSTR reportTitle;
    if (m_pInfoObj && SUCCEEDED(m_pInfoObj->get_Title(&reportTitle)))
        title = SWCharString(static_cast<const OLECHAR*>(reportTitle.m_str), reportTitle.Length());
    else
        title = admin::PluginString(kStringProductName);

    CComPtr<ISInfoObjects> parents;
    CComPtr<IDepotix> repository;
    if (m_pInfoObj && SUCCEEDED(m_pInfoObj->get_ParentInfoObjects(&parents)) && parents)
        parents->get_Depotix(&repository);
    if (!repository) return 0;

    SWCharString crumbs;
    LONG parentId = 0;
    // A parent that cannot be named gives no trail.
    if (SUCCEEDED(m_pInfoObj->get_ParentID(&parentId))) {
        SWCharString query(u"SELECT SI_PATH, SI_OBTYPE FROM CI_INFOOBJECTS WHERE SI_ID = ");
        query << parentId;
        CComPtr<ISInfoObjects> result;
        HRESULT hr = repository->Query(CComBSTR(query.c_str()), &result);
        if (SUCCEEDED(hr) && !result) hr = E_POINTER;
        LONG count = 0;
        if (SUCCEEDED(hr)) hr = result->get_Count(&count);
        if (FAILED(hr)) {
            SWCharString message;
            ReportCOMError(errorLog, hr, admin::kAdminPageFile, __LINE__, kFunction, message);
            return admin::Shown(DisplayHTMLError(request, message));
        }
        CComPtr<ISInfoObject> parent;
        if (count >= 1 && SUCCEEDED(result->get_Item(CComVariant(1L), &parent)) && parent) {
            CComPtr<PropertyBag> path;
            if (FAILED(GetPropertyBag(parent, CComVariant(u"SI_PATH"), &path)) || !path) {
                ReportError(errorLog, admin::kAdminPageFile, __LINE__, kFunction,
                            admin::PluginMessage(kMsgServiceUnavailable));
                return admin::Shown(DisplayHTMLGeneralError(request));
            }
            LONG folders = server::ParseWholeNumber(PathText(path, u"SI_NUM_FOLDERS").view()).value_or(0);
            // Each folder has a name and an id in the bag: no more folders than that.
            LONG entries = 0;
            if (SUCCEEDED(path->get_Count(&entries))) folders = std::min(folders, entries / 2);
            for (LONG k = folders; k >= 1; --k) {
                SWCharString nameKey(u"SI_FOLDER_NAME");
                SWCharString idKey(u"SI_FOLDER_ID");
                nameKey << k;
                idKey << k;
                const SWCharString name = PathText(path, nameKey);
                const std::optional<LONG> folderId = server::ParseWholeNumber(PathText(path, idKey).view());
                if (folderId) AppendCrumb(crumbs, *folderId, nullptr, name);
            }
            CComBSTR parentTitle;
            parent->get_Title(&parentTitle);
            AppendCrumb(crumbs, parentId, u"rpttp",
                        SWCharString(static_cast<const OLECHAR*>(parentTitle.m_str), parentTitle.Length()));
        }
    }

    SResString page(admin::PluginTemplate(kTemplateBreadCrumb));
    page << EncodeForHTML(directory) << EncodeForHTML(title) << EncodeForHTML(admin::PluginString(kStringFolders))
         << crumbs << EncodeForHTML(admin::PluginString(kStringHome));
    return admin::WritePage(facets.output, page.getString(), errorLog, kFunction, __LINE__);
}
