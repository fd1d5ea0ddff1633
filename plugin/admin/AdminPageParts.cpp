/*
 * Shared helpers for the admin page handlers: resource text, the request's PageOutput and
 * ClientData facets, posted fields, writing the finished page, and tab-strip links. A handler
 * opens with StartPage or StartPageWithHeaders. When either gives false, the failure has already
 * been reported or shown, and result holds what the handler returns. WritePage ends a handler with
 * 1 when PageOutput took the page, or 0 after reporting the refusal. TabStrip builds its link
 * parameters once from the id and appends each tab word per link.
 */
#include "admin/AdminPageParts.h"

#include "pages/AdminUrls.h"
#include "pages/BasicPage.h"
#include "qorlib/SResManager.h"
#include "server/PluginResources.h"
#include "server/RequestHelpers.h"
#include "server/StringUtils.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using QorLib301::SWCharString;

namespace admin {

SWCharString PluginString(UINT id)
{
    SWCharString text;
    LoadResourceString(text, kAnalysisCollection, id, 0);
    return text;
}

SWCharString PluginTemplate(UINT id)
{
    SWCharString text;
    LoadResourceTemplate(text, kAnalysisCollection, id, 0);
    return text;
}

SWCharString PluginMessage(UINT id) { return PluginString(id); }

SWCharString InHouseMessage(UINT id) { return QorLib301::SResManager::LoadStringW(id, 0); }

bool AskPageFacets(IUnknown* request, ErrorLog* errorLog, const char* function, int line, PageFacets& facets,
                   bool clientFirst)
{
    // Cleared first, so facets the caller still held are released; the second facet is asked for
    // only when the first one arrived.
    facets = PageFacets{};
    if (clientFirst) {
        facets.client = server::AskFacet<ClientData>(request);
        if (facets.client) facets.output = server::AskFacet<PageOutput>(request);
    } else {
        facets.output = server::AskFacet<PageOutput>(request);
        if (facets.output) facets.client = server::AskFacet<ClientData>(request);
    }
    if (facets.output && facets.client) return true;
    // Drops the one facet that may have arrived, so false always leaves both null.
    facets = PageFacets{};
    // Reported under kAdminPageFile with the caller's function and line, using the in-house
    // service-unavailable text.
    CBasicPage::ReportError(errorLog, kAdminPageFile, line, function, InHouseMessage(kMsgServiceUnavailable));
    return false;
}

bool StartPageWithHeaders(IUnknown* request, ErrorLog* errorLog, const char* function, int line, PageFacets& facets,
                          int& result)
{
    // The result stays 0 when facets are missing, because AskPageFacets has already reported that.
    result = 0;
    if (!AskPageFacets(request, errorLog, function, line, facets)) return false;
    // A failed timeout setting ends the handler with the general error page; Shown turns whether
    // that page was written into 1 or 0.
    if (!CBasicPage::SetPageTimeout(request, errorLog, true)) {
        result = Shown(CBasicPage::DisplayHTMLGeneralError(request));
        return false;
    }
    return true;
}

bool StartPage(IUnknown* request, ErrorLog* errorLog, const char* function, int line, PageStart& start, int& result)
{
    if (!StartPageWithHeaders(request, errorLog, function, line, start.facets, result)) return false;
    SWCharString failed;
    // On failure, failed holds the name of the variable that could not be read, and that name is
    // the message shown.
    if (!GetRequestDirectory(request, start.directory, failed)) {
        result = Shown(CBasicPage::DisplayHTMLMessage(request, failed));
        return false;
    }
    // The posted id lands in start.id; the facets and directory stay filled even when this step
    // fails.
    if (!ReadPostValue(start.facets.client, u"id", start.id)) {
        result = Shown(CBasicPage::DisplayHTMLMessage(request, u"id"));
        return false;
    }
    return true;
}

ErrorLog* RequestErrorLog(IUnknown* request, ErrorLog* log, CComPtr<ErrorLog>& holder)
{
    // A given log wins and holder is left untouched; otherwise holder keeps the request's log
    // alive while the returned pointer is in use.
    if (log) return log;
    holder = server::AskFacet<ErrorLog>(request);
    return holder;
}

bool ReadPostValue(ClientData* client, const OLECHAR* name, SWCharString& value)
{
    CComBSTR text;
    if (!client || FAILED(client->GetPostValue(CComBSTR(name), &text))) return false;
    // The value is copied with the BSTR's own length, so it is not cut at an embedded null.
    value = SWCharString(static_cast<const OLECHAR*>(text.m_str), text.Length());
    return true;
}

int WritePage(PageOutput* output, const SWCharString& page, ErrorLog* errorLog, const char* function, int line,
              const SWCharString& message)
{
    // The page is copied into a BSTR of exactly its length, and that copy is what PageOutput
    // receives.
    CComBSTR text(static_cast<int>(page.length()), page.c_str());
    if (SUCCEEDED(output->WriteText(text))) return 1;
    CBasicPage::ReportError(errorLog, kAdminPageFile, line, function, message);
    return 0;
}

int WritePage(PageOutput* output, const SWCharString& page, ErrorLog* errorLog, const char* function, int line)
{
    // Uses the plug-in's page-not-sent message as the report text.
    return WritePage(output, page, errorLog, function, line, PluginMessage(kMsgPageNotSent));
}

SWCharString TabLinkParameters(const SWCharString& id)
{
    // TabLink appends the tab word after the trailing "&tab=", giving for example "id=" + the
    // encoded id + "&tab=prop".
    SWCharString parameters(u"id=");
    parameters += EncodeForURL(id);
    parameters += u"&tab=";
    return parameters;
}

SWCharString TabLink(IUnknown* request, const SWCharString& parameters, const OLECHAR* tab)
{
    // The URL is rebuilt on each call from the stored parameters plus the tab word, under the
    // admin action "tabf".
    return BuildAdminActionURL(request, u"tabf", (parameters + SWCharString(tab)).c_str());
}

// The request pointer is stored without AddRef, so the request must outlive the strip; the
// parameters are built once here.
TabStrip::TabStrip(IUnknown* request, const SWCharString& id) : m_request(request), m_parameters(TabLinkParameters(id))
{
}

// The whole URL is HTML-encoded because it goes into an attribute, where "&" must be escaped.
SWCharString TabStrip::Link(const OLECHAR* tab) const { return EncodeForHTML(TabLink(m_request, m_parameters, tab)); }

SWCharString TabStrip::Label(UINT id) { return EncodeForHTML(PluginString(id)); }

std::optional<SWCharString> VariantText(const VARIANT& value)
{
    ATL::CComVariant text;
    // A VARIANT that cannot be converted to a string gives nullopt; text frees the converted BSTR
    // at scope end, after the copy has been made.
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return std::nullopt;
    return SWCharString(text.bstrVal, SysStringLen(text.bstrVal));
}

}  // namespace admin
