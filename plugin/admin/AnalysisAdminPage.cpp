#include "admin/AnalysisAdminPage.h"

#include <algorithm>
#include <string>

#include "qorlib/SResManager.h"
#include "server/RequestHelpers.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SWCharString;

namespace {

constexpr const char* kThisFile = ".\\AnalysisAdminPage";

// The most "delete_entry" fields that one request is read for.
constexpr long long kMaxDeleteEntries = 10000;

// The ids of a report's children: the query text ends in the report's id.
constexpr const OLECHAR* kChildIdsQuery = u"select SI_ID from CI_INFOOBJECTS where SI_PARENTID =";

// The posted count of ids to delete: a whole number, else 0.
long long ReadDeleteCount(ClientData* client)
{
    CComBSTR text;
    if (FAILED(client->GetPostValue(CComBSTR(u"delete"), &text))) return 0;
    long long count = 0;
    if (!QorLib301::SWCharStringConv::FromString(SWCharString(server::Text(text)), count, 10)) return 0;
    return count;
}

// The children of the info object (its saved views) with their ids, fresh from
// its repository; null when the object, its repository or the query fails.
CComPtr<ISInfoObjects> QueryChildIds(ISInfoObject* report)
{
    if (!report) return {};
    LONG reportId = 0;
    if (FAILED(report->get_ID(&reportId))) return {};
    CComPtr<ISInfoObjects> parent;
    if (FAILED(report->get_ParentInfoObjects(&parent)) || !parent) return {};
    CComPtr<IDepotix> depotix;
    if (FAILED(parent->get_Depotix(&depotix)) || !depotix) return {};
    SWCharString query(kChildIdsQuery);
    query << reportId;
    CComPtr<ISInfoObjects> children;
    if (FAILED(depotix->Query(CComBSTR(query.c_str()), &children))) return {};
    return children;
}

LONG CountOf(ISInfoObjects* objects)
{
    LONG count = 0;
    if (!objects || FAILED(objects->get_Count(&count)) || count < 0) return 0;
    return count;
}

}  // namespace

CAnalysisAdminPage::CAnalysisAdminPage(ISInfoObject* infoObject) : CObjectAdminPage(infoObject) {}

int CAnalysisAdminPage::HandleDeleteSavedViews(IUnknown* request, ErrorLog* errorLog)
{
    CComPtr<ErrorLog> requestLog;
    if (!errorLog) {
        requestLog = server::AskFacet<ErrorLog>(request);
        errorLog = requestLog;
    }
    CComPtr<ClientData> client = server::AskFacet<ClientData>(request);
    CComPtr<PageOutput> output = client ? server::AskFacet<PageOutput>(request) : CComPtr<PageOutput>();
    if (!client || !output) {
        ReportError(errorLog, kThisFile, __LINE__, "CAnalysisAdminPage::HandleDeleteSavedViews",
                    QorLib301::SResManager::LoadStringW(kMsgServiceUnavailable, 0));
        return 0;
    }

    const long long requested = ReadDeleteCount(client);
    if (requested <= 0) return 0;
    // Every index that the posted count names is read, up to a fixed bound: a
    // stale or repeated id early in the list never hides a later valid one.
    // Only children of this report are deleted (DeleteSavedView).
    const long long limit = std::min<long long>(requested, kMaxDeleteEntries);

    int result = 0;
    for (long long index = 0; index < limit; ++index) {
        SWCharString name(u"delete_entry");
        name << index;
        CComBSTR id;
        if (FAILED(client->GetPostValue(CComBSTR(name.c_str()), &id))) continue;
        result = DeleteSavedView(id) ? 1 : 0;
    }
    return result;
}

bool CAnalysisAdminPage::DeleteSavedView(BSTR id)
{
    CComPtr<ISInfoObjects> children = QueryChildIds(m_pInfoObj);
    const LONG count = CountOf(children);
    const std::u16string wanted = server::Text(id);
    for (LONG position = 1; position <= count; ++position) {
        CComPtr<ISInfoObject> child;
        if (FAILED(children->get_Item(CComVariant(position), &child)) || !child) continue;
        CComVariant value;
        if (FAILED(child->get_Property(CComBSTR(u"SI_ID"), &value))) continue;
        CComVariant text;
        if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) continue;
        if (server::Text(text.bstrVal) != wanted) continue;

        // The child's position names it in the collection that the commit writes.
        if (FAILED(children->Delete(CComVariant(position)))) return false;
        CComPtr<IDepotix> depotix;
        if (FAILED(children->get_Depotix(&depotix)) || !depotix) return false;
        return SUCCEEDED(depotix->Commit(children));
    }
    return false;
}
