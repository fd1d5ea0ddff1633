// The report's saved-views tab: its tab strip with the Delete and Refresh
// buttons, and the table of the report's children (the saved views) with a
// check box each. The deletion itself is HandleDeleteSavedViews
// (admin/AnalysisAdminPage.cpp).
#include <algorithm>
#include <utility>
#include <vector>

#include "admin/AdminPageParts.h"
#include "admin/AnalysisAdminPage.h"
#include "pages/BasicPage.h"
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

constexpr UINT kTemplateTab = 2016;
constexpr UINT kTemplateHead = 2017;
constexpr UINT kTemplateRow = 2018;
constexpr UINT kTemplateEnd = 2019;

// The report's children with the columns of the table; the query text ends in the report's id.
constexpr const OLECHAR* kViewsQuery =
    u"select SI_ID, SI_NAME, SI_CREATION_TIME, SI_OWNER, SI_DESCRIPTION from CI_INFOOBJECTS where SI_PARENTID =";

// The report's children, fresh from its repository; null when a step fails
// (the table is then empty).
CComPtr<ISInfoObjects> QueryViews(ISInfoObject* report)
{
    LONG reportId = 0;
    if (!report || FAILED(report->get_ID(&reportId))) return {};
    CComPtr<ISInfoObjects> parent;
    if (FAILED(report->get_ParentInfoObjects(&parent)) || !parent) return {};
    CComPtr<IDepotix> depotix;
    if (FAILED(parent->get_Depotix(&depotix)) || !depotix) return {};
    const std::u16string query = kViewsQuery + server::Decimal(reportId);
    CComPtr<ISInfoObjects> views;
    if (FAILED(depotix->Query(CComBSTR(query.c_str()), &views))) return {};
    return views;
}

SWCharString PropertyText(ISInfoObject* object, const OLECHAR* name)
{
    CComVariant value;
    if (FAILED(object->get_Property(CComBSTR(name), &value))) return {};
    return admin::VariantText(value).value_or(SWCharString());
}

// The pieces one after another in one new BSTR.
CComBSTR Joined(const std::vector<SWCharString>& pieces)
{
    std::size_t length = 0;
    for (const SWCharString& piece : pieces) length += piece.length();
    CComBSTR text;
    if (length > 0x7FFFFFFF) return text;  // no BSTR holds it: nothing is written
    text.Attach(SysAllocStringLen(nullptr, static_cast<UINT>(length)));
    if (!text) return text;
    OLECHAR* at = text.m_str;
    for (const SWCharString& piece : pieces) at = std::copy(piece.view().begin(), piece.view().end(), at);
    return text;
}

}  // namespace

int CAnalysisAdminPage::HandleGetSavedViewsTab(IUnknown* request, ErrorLog* errorLog)
{
    constexpr const char* kFunction = "CAnalysisAdminPage::HandleGetSavedViewsTab";
    admin::PageFacets facets;
    int result = 0;
    if (!admin::StartPageWithHeaders(request, errorLog, kFunction, __LINE__, facets, result)) return result;
    SWCharString directory, failed;
    if (!GetRequestDirectory(request, directory, failed)) return admin::Shown(DisplayHTMLMessage(request, failed));
    // The tab frame always sends these; the id is the only one used.
    SWCharString id, unused;
    const std::pair<const OLECHAR*, SWCharString*> fields[] = {
        {u"id", &id}, {u"sf", &unused}, {u"logon", &unused}, {u"prompt", &unused}};
    for (const auto& [field, value] : fields) {
        if (admin::ReadPostValue(facets.client, field, *value)) continue;
        QorLib301::SAssert(__FILE__, __LINE__, "a field of the tab frame is missing", field);
        return admin::Shown(DisplayHTMLMessage(request, field));
    }

    using Strip = admin::TabStrip;
    const Strip strip(request, id);
    SResString page(admin::PluginTemplate(kTemplateTab));
    for (const OLECHAR* tab : {u"prop", u"rights", u"cubeprop", u"odbologon"}) page << strip.Link(tab);
    for (const UINT label : {1312u, 1313u, 1314u, 1315u, 1310u}) page << Strip::Label(label);
    page << EncodeForHTML(directory) << EncodeForJavaScript(directory)
         << EncodeForJavaScript(EncodeForURL(id)) << Strip::Label(1300) << Strip::Label(1339)
         << EncodeForJavaScript(admin::PluginString(1351))
         << EncodeForJavaScript(admin::PluginString(1352)) << strip.Link(u"corpcat") << Strip::Label(1365);
    return admin::WritePage(facets.output, page.getString(), errorLog, kFunction, __LINE__);
}

int CAnalysisAdminPage::HandleGetSavedViews(IUnknown* request, ErrorLog* errorLog)
{
    constexpr const char* kFunction = "CAnalysisAdminPage::HandleGetSavedViews";
    admin::PageFacets facets;
    if (!admin::AskPageFacets(request, errorLog, kFunction, __LINE__, facets)) return 0;
    SWCharString directory, failed;
    if (!GetRequestDirectory(request, directory, failed)) return admin::Shown(DisplayHTMLMessage(request, failed));

    SResString head(admin::PluginTemplate(kTemplateHead));
    head << EncodeForHTML(directory);
    for (const UINT label : {1316u, 1319u, 1349u, 1350u, 2061u}) head << EncodeForHTML(admin::PluginString(label));

    // The page's pieces are kept apart and joined once into the text handed
    // over, allocated at its full length: a table of thousands of rows is
    // neither grown step by step nor copied again into the BSTR.
    std::vector<SWCharString> pieces;
    pieces.push_back(head.getString());
    const SResString row(admin::PluginTemplate(kTemplateRow));
    CComPtr<ISInfoObjects> views = QueryViews(m_pInfoObj);
    LONG count = 0;
    if (views && FAILED(views->get_Count(&count))) count = 0;
    for (LONG position = 1; position <= count; ++position) {
        CComPtr<ISInfoObject> view;
        if (FAILED(views->get_Item(CComVariant(position), &view)) || !view) continue;
        SResString filled(row);
        for (const OLECHAR* name : {u"SI_NAME", u"SI_DESCRIPTION", u"SI_CREATION_TIME", u"SI_OWNER", u"SI_ID"})
            filled << EncodeForHTML(PropertyText(view, name));
        pieces.push_back(filled.getString());
    }
    views.Release();
    pieces.push_back(admin::PluginTemplate(kTemplateEnd));
    facets.output->WriteText(Joined(pieces));
    return 1;
}
