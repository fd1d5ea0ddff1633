// The report's frames: the frameset of breadcrumb and tabs, the tab frameset,
// the redirect to the properties page, and the user's logon token.
//
// The framesets are written by a script (document.write), so each URL stands
// in a script string that becomes an attribute: it is HTML-encoded, then
// script-encoded.
#include <string_view>

#include "admin/AdminPageParts.h"
#include "admin/AnalysisAdminPage.h"
#include "pages/AdminUrls.h"
#include "qorlib/SAssert.h"
#include "qorlib/SResString.h"
#include "server/RequestHelpers.h"
#include "server/StringUtils.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using QorLib301::SResString;
using QorLib301::SWCharString;

namespace {

constexpr UINT kTemplateReportFrameset = 2029;
constexpr UINT kTemplateTabFrameset = 2015;
constexpr UINT kTemplateRedirect = 2055;

constexpr const OLECHAR* kDefaultTab = u"prop";
constexpr const OLECHAR* kRightsTab = u"rights";

// The posted tab, "prop" when absent or empty.
SWCharString PostedTab(ClientData* client)
{
    SWCharString tab;
    // Both a missing and an empty "tab" field give the default tab.
    if (!admin::ReadPostValue(client, u"tab", tab) || tab.isEmpty()) tab = kDefaultTab;
    return tab;
}

// The tabs whose work area has a column heading row.
bool HasColumnHeading(const SWCharString& tab)
{
    // Only these three tabs get "true" in the tab frameset; every other tab, the default "prop"
    // included, gets "false".
    return tab.view() == u"inst" || tab.view() == u"rights" || tab.view() == u"savedview";
}

}  // namespace

int CAnalysisAdminPage::HandleOpenReport(IUnknown* request, ErrorLog* errorLog, LONG objectId)
{
    constexpr const char* kFunction = "CAnalysisAdminPage::HandleOpenReport";
    admin::PageFacets facets;
    int result = 0;
    if (!admin::StartPageWithHeaders(request, errorLog, kFunction, __LINE__, facets, result)) return result;

    SWCharString id;
    // -1 means the caller has no id to give, so the posted id is used; here an empty posted id is
    // refused, while HandleGetTabFrame accepts one.
    if (objectId == -1) {
        if (!admin::ReadPostValue(facets.client, u"id", id) || id.isEmpty())
            return admin::Shown(DisplayHTMLMessage(request, u"id"));
    } else {
        // A given id is appended as a decimal number, e.g. 42 becomes "42".
        id << objectId;
    }
    const SWCharString tab = PostedTab(facets.client);

    const SWCharString idParameter = SWCharString(u"id=") + EncodeForURL(id);
    // For id 42 and tab "prop" this gives "id=42&tab=prop"; the breadcrumb frame gets only the id,
    // the tab frame both.
    const SWCharString tabParameters = idParameter + SWCharString(u"&tab=") + EncodeForURL(tab);
    SResString page(admin::PluginTemplate(kTemplateReportFrameset));
    page << EncodeForJavaScript(EncodeForHTML(BuildAdminActionURL(request, u"path2", idParameter.c_str())))
         << EncodeForJavaScript(EncodeForHTML(BuildAdminActionURL(request, u"tabf", tabParameters.c_str())));
    return admin::WritePage(facets.output, page.getString(), errorLog, kFunction, __LINE__);
}

int CAnalysisAdminPage::HandleGetTabFrame(IUnknown* request, ErrorLog* errorLog, const OLECHAR* fixedTab)
{
    constexpr const char* kFunction = "CAnalysisAdminPage::HandleGetTabFrame";
    CComPtr<ErrorLog> requestLog;
    // requestLog holds the reference to whatever log this returns for the rest of the method, and
    // all later errors go to that log.
    errorLog = admin::RequestErrorLog(request, errorLog, requestLog);
    admin::PageFacets facets;
    int result = 0;
    if (!admin::StartPageWithHeaders(request, errorLog, kFunction, __LINE__, facets, result)) return result;

    SWCharString id;
    if (!admin::ReadPostValue(facets.client, u"id", id)) return admin::Shown(DisplayHTMLMessage(request, u"id"));
    // A fixed tab from the caller wins over the posted one.
    const SWCharString tab = fixedTab ? SWCharString(fixedTab) : PostedTab(facets.client);

    // The strip and the work area get the report's id and the saved-views tab's flags.
    SWCharString extra(u"id=");
    // For id 42 this gives "id=42&logon=1&prompt=1&sf=1"; the strip and the ordinary work area
    // both get it.
    extra << EncodeForURL(id) << u"&logon=1&prompt=1&sf=1";
    const SWCharString tabCommand = EncodeForURL(tab);
    // The strip's command is the tab name with "_tab" appended, e.g. "prop_tab"; the work area's
    // command is the tab name itself.
    const SWCharString strip = BuildAdminActionURL(request, (tabCommand + SWCharString(u"_tab")).c_str(), extra.c_str());
    SWCharString workArea;
    // The rights work area is built from the report's own id, not the posted one.
    if (tab.view() == kRightsTab) {
        LONG reportId = 0;
        // A missing info object or failed get_ID only asserts; the rights URL is then built with
        // id 0.
        if (!m_pInfoObj || FAILED(m_pInfoObj->get_ID(&reportId)))
            QorLib301::SAssert(__FILE__, __LINE__, "CAnalysisAdminPage::HandleGetTabFrame: get_ID");
        SWCharString failed;
        // When the rights URL cannot be built, the message page names what failed instead of the
        // frameset.
        if (!BuildRightsURL(request, reportId, workArea, failed))
            return admin::Shown(DisplayHTMLMessage(request, failed));
    } else {
        workArea = BuildAdminActionURL(request, tabCommand.c_str(), extra.c_str());
    }

    SResString page(admin::PluginTemplate(kTemplateTabFrameset));
    // The first slot takes the literal text "true" or "false", so the template receives it as a
    // script boolean.
    page << (HasColumnHeading(tab) ? u"true" : u"false") << EncodeForJavaScript(EncodeForHTML(strip))
         << EncodeForJavaScript(EncodeForHTML(workArea));
    return admin::WritePage(facets.output, page.getString(), errorLog, kFunction, __LINE__);
}

int CAnalysisAdminPage::RedirectToPropertiesPage(IUnknown* request, ErrorLog* errorLog, LONG objectId)
{
    constexpr const char* kFunction = "CAnalysisAdminPage::RedirectToPropertiesPage";
    admin::PageFacets facets;
    if (!admin::AskPageFacets(request, errorLog, kFunction, __LINE__, facets)) return 0;

    SWCharString parameter(u"id=");
    // The object id is appended as a decimal number, so 42 gives "id=42".
    parameter << objectId;
    SResString page(admin::PluginTemplate(kTemplateRedirect));
    page << EncodeForHTML(BuildInfoObjectURL(-10005, parameter));
    return admin::WritePage(facets.output, page.getString(), errorLog, kFunction, __LINE__);
}

SWCharString CAnalysisAdminPage::GetLogonToken()
{
    // Each failed step asserts with its own name and yields empty text, so callers always get a
    // string, never an error.
    const auto missing = [](const char* step) {
        QorLib301::SAssert(__FILE__, __LINE__, step);
        return SWCharString();
    };
    if (!m_pInfoObj) return missing("CAnalysisAdminPage::GetLogonToken: no info object");
    CComPtr<ISInfoObjects> parents;
    // Info object, parent collection, repository, session, token and its text are fetched in that
    // order; each needs the one before it, and a success that yields no pointer counts as missing.
    if (FAILED(m_pInfoObj->get_ParentInfoObjects(&parents)) || !parents)
        return missing("CAnalysisAdminPage::GetLogonToken: get_ParentInfoObjects");
    CComPtr<IDepotix> repository;
    if (FAILED(parents->get_Depotix(&repository)) || !repository)
        return missing("CAnalysisAdminPage::GetLogonToken: get_Depotix");
    CComPtr<ISZelmontSession> session;
    if (FAILED(repository->get_Session(&session)) || !session)
        return missing("CAnalysisAdminPage::GetLogonToken: get_Session");
    CComPtr<ISLogonToken> token;
    if (FAILED(session->get_LogonToken(&token)) || !token)
        return missing("CAnalysisAdminPage::GetLogonToken: get_LogonToken");
    CComBSTR text;
    if (FAILED(token->get_TokenText(&text))) return missing("CAnalysisAdminPage::GetLogonToken: get_TokenText");
    // Copies the token text by its length, as TextOf does in the properties page.
    return SWCharString(static_cast<const OLECHAR*>(text.m_str), text.Length());
}
