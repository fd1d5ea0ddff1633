/*
 * Assembles admin-page URLs from the request's script name, path information and posted server
 * value. Each builder reads these once per call into a RequestUrl through
 * CBasicPage::GetInfoFromURL. The bool builders append a query head to the caller's text. The
 * text-returning builders start from them and add a cmd pair and an optional extra pair.
 * Report-page URLs start from the script name plus PathInfoDirectory's part of the path
 * information. Custom admin URLs pick a Java or .NET page from the web session's id, and the .NET
 * page is rooted in the parent admin URL.
 */
#include "pages/AdminUrls.h"

#include <string_view>

#include "pages/BasicPage.h"
#include "pages/Facets.h"
#include "pages/PluginAdminPage.h"
#include "qorlib/CNameValuePairs.h"
#include "qorlib/SAssert.h"
#include "qorlib/SWebEncode.h"
#include "server/PluginResources.h"
#include "vyxolib/VyxoaNames.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using QorLib301::SWCharString;

namespace {

// The plug-in's string of the page word "Folders".
constexpr UINT kStringFolders = 1362;

// The URL parts of the request: {script}{pathinfo} and the posted server.
struct RequestUrl {
    // ReadRequestUrl fills all three together; server is empty when the request posted no "server"
    // field.
    SWCharString script;
    SWCharString pathInfo;
    SWCharString server;
};

// When it returns false the parts may be partly filled, because PATH_INFO is read before
// SCRIPT_NAME. failedVariable is set only when a variable read fails, not when the request or its
// facets are missing.
bool ReadRequestUrl(IUnknown* request, RequestUrl& parts, SWCharString& failedVariable)
{
    return CBasicPage::GetInfoFromURL(request, parts.script, parts.pathInfo, parts.server, failedVariable);
}

// "&" + extra when there is one.
void AppendExtra(SWCharString& url, const OLECHAR* extra)
{
    // A null extra adds nothing, so no lone "&" ends the URL.
    if (!extra) return;
    url += u"&";
    url += extra;
}

// url := {script}{dir}admin.zpg?server=&service={service}&page=report&cmd={command}&id={id}, then tail.
bool BuildReportPageURL(IUnknown* request, const OLECHAR* command, LONG id, const OLECHAR* tail, SWCharString& url,
                        SWCharString& failedVariable)
{
    // The URL is built in a local and copied only on success, so url stays unchanged on failure.
    // The server value is always left empty here. Example: command "rights", id 42 and an empty
    // tail end the URL with "cmd=rights&id=42".
    SWCharString base;
    if (!BuildAdminURLBase(request, base, failedVariable)) return false;
    base << u"admin.zpg?" << u"server" << u"=" << u"&" << u"service" << u"=" << Vyxoa_ZRDAdmin << u"&" << u"page"
         << u"=" << u"report" << u"&" << u"cmd" << u"=" << command << u"&" << u"id" << u"=" << id << tail;
    url = base;
    return true;
}

// The kinds that the platform administers itself.
constexpr std::u16string_view kPlatformKinds[] = {
    // platform objects
    u"VantorZelmont.Report", u"VantorZelmont.Folder", u"VantorZelmont.Shortcut", u"VantorZelmont.Server",
    u"VantorZelmont.ServerGroup", u"VantorZelmont.FavoritesFolder", u"VantorZelmont.User",
    u"VantorZelmont.UserGroup", u"VantorZelmont.Event", u"VantorZelmont.Calendar", u"VantorZelmont.LicenseKey",
    // documents
    u"VantorZelmont.Txt", u"VantorZelmont.Excel", u"VantorZelmont.Word", u"VantorZelmont.Pdf", u"VantorZelmont.Rtf",
    u"VantorZelmont.Connection", u"VantorZelmont.Analysis", u"VantorZelmont.ObjectPackage", u"VantorZelmont.AdHoc",
    u"VantorZelmont.KMX", u"VantorZelmont.Quivette", u"VantorZelmont.Lumisk", u"VantorZelmont.Program",
    u"VantorZelmont.Powerpoint", u"VantorZelmont.Hyperlink",
    // security providers
    u"secZelmont", u"secLDAP", u"secWindowsNT", u"secWinAD",
    // others
    u"VantorZelmont.QXDashboardPage", u"VantorZelmont.Workloom.AnalysisProcess",
};

}  // namespace

// The URL ends at "page=" so the caller appends the page name. The posted server value is
// URL-encoded because it is request data, while the script name and path information go in as
// read.
bool BuildAdminServiceURL(IUnknown* request, SWCharString& url, SWCharString& failedVariable)
{
    RequestUrl parts;
    if (!ReadRequestUrl(request, parts, failedVariable)) return false;
    url << parts.script << parts.pathInfo << u"?" << u"server" << u"="
        << QorLib301::SWebEncode::URLEncodeSimple(parts.server) << u"&" << u"service" << u"=" << Vyxoa_ZRDAdmin << u"&"
        << u"page" << u"=";
    return true;
}

// kind is appended as given, without URL-encoding.
bool BuildObjTypeActionURL(IUnknown* request, const OLECHAR* kind, SWCharString& url, SWCharString& failedVariable)
{
    RequestUrl parts;
    if (!ReadRequestUrl(request, parts, failedVariable)) return false;
    url << parts.script << parts.pathInfo << u"?" << u"action" << u"=-7" << u"&" << u"obtype" << u"=" << kind;
    return true;
}

// Example: script "/s" and path information "/p" give "/s/p?action=-10005", to which the command
// builders add "&cmd=...".
bool CPluginAdminPage::BuildBasicURL(IUnknown* request, SWCharString& url, SWCharString& error)
{
    RequestUrl parts;
    if (!ReadRequestUrl(request, parts, error)) return false;
    url << parts.script << parts.pathInfo << u"?" << u"action" << u"=-10005";
    return true;
}

// Example: command "open" and extra "x=1" give "{script}{pathinfo}?action=-7&obtype={the Analysis
// kind}&cmd=open&x=1".
SWCharString BuildAnalysisCmdURL(IUnknown* request, const OLECHAR* command, const OLECHAR* extra)
{
    SWCharString url;
    SWCharString failedVariable;
    BuildObjTypeActionURL(request, u"VantorZelmont.Analysis", url, failedVariable);
    url << u"&" << u"cmd" << u"=" << command;
    AppendExtra(url, extra);
    return url;
}

// The loaded Folders word, encoded with URLStrEncode, becomes the page name right after "page=".
// "&action=-10005" comes last, after the optional extra. Example: command "list" with no extra
// ends "...page={Folders}&cmd=list&action=-10005".
SWCharString BuildAdminActionURL(IUnknown* request, const OLECHAR* command, const OLECHAR* extra)
{
    SWCharString url;
    SWCharString failedVariable;
    BuildAdminServiceURL(request, url, failedVariable);
    SWCharString folders;
    LoadResourceString(folders, u"Analysis", kStringFolders, 0);
    url << QorLib301::CNameValuePairs::URLStrEncode(folders) << u"&" << u"cmd" << u"=" << command;
    AppendExtra(url, extra);
    url << u"&action=-10005";
    return url;
}

// Unlike the two builders above, a failure here is asserted; the "&cmd=" pair and the extra are
// still appended afterwards.
SWCharString BuildCommandURL(IUnknown* request, const OLECHAR* command, const OLECHAR* extra)
{
    SWCharString url;
    SWCharString error;
    if (!CPluginAdminPage::BuildBasicURL(request, url, error))
        QorLib301::SAssert(__FILE__, __LINE__, "CPluginAdminPage::BuildBasicURL");
    url << u"&" << u"cmd" << u"=" << command;
    AppendExtra(url, extra);
    return url;
}

// base is assigned only on success, to the script name followed by PathInfoDirectory's part of the
// path information.
bool BuildAdminURLBase(IUnknown* request, SWCharString& base, SWCharString& failedVariable)
{
    RequestUrl parts;
    if (!ReadRequestUrl(request, parts, failedVariable)) return false;
    base = parts.script + PathInfoDirectory(parts.pathInfo);
    return true;
}

bool CBasicPage::BuildRightsURL(IUnknown* request, const LONG& id, SWCharString& url, SWCharString& failedVariable)
{
    return BuildReportPageURL(request, u"rights", id, u"", url, failedVariable);
}

// The two category frame URLs share the acfrm command and differ only in the accorp flag: true for
// corporate categories, false for personal ones.
bool CBasicPage::BuildCorporateCategoryFrameURL(IUnknown* request, const LONG& id, SWCharString& url,
                                                SWCharString& failedVariable)
{
    return BuildReportPageURL(request, u"acfrm", id, u"&accorp=true", url, failedVariable);
}

bool CBasicPage::BuildPersonalCategoryFrameURL(IUnknown* request, const LONG& id, SWCharString& url,
                                               SWCharString& failedVariable)
{
    return BuildReportPageURL(request, u"acfrm", id, u"&accorp=false", url, failedVariable);
}

// path is assigned only when the variable read succeeds. The HRESULT of the first failing step,
// facet or read, is returned unchanged.
HRESULT GetCustomURLPath(IUnknown* request, SWCharString& path)
{
    CComPtr<ServerVariables> variables;
    HRESULT hr = server::QueryFacet(request, variables);
    if (FAILED(hr)) return hr;
    CComBSTR name(u"KMX_CUSTOMURL_PATH");
    CComBSTR value;
    hr = variables->GetVariable(name, &value);
    if (SUCCEEDED(hr)) path = SWCharString(static_cast<const OLECHAR*>(value.m_str));
    return hr;
}

// id is assigned only when GetSessionId succeeds; the facet's or the call's failure HRESULT is
// returned unchanged.
HRESULT GetWebSessionId(IUnknown* request, SWCharString& id)
{
    CComPtr<SessionData> session;
    HRESULT hr = server::QueryFacet(request, session);
    if (FAILED(hr)) return hr;
    CComBSTR value;
    hr = session->GetSessionId(&value);
    if (SUCCEEDED(hr)) id = SWCharString(static_cast<const OLECHAR*>(value.m_str));
    return hr;
}

HRESULT BuildCustomAdminURL(IUnknown* request, const SWCharString& kind, const SWCharString& adminUrl, const LONG& id,
                            const SWCharString& javaPage, const SWCharString& dotnetPage, SWCharString& url)
{
    // A platform kind assigns an empty url, even though the other branches append to it, and reads
    // nothing from the request.
    if (!IsCustomObjectKind(kind)) {
        url = SWCharString();
        return S_OK;
    }
    SWCharString sessionId;
    HRESULT hr = GetWebSessionId(request, sessionId);
    if (FAILED(hr)) return hr;
    // The id is lower-cased first so both markers match in any case. The ASP.NET marker is tested
    // first, so an id holding both counts as .NET.
    sessionId.toLower();
    const bool dotNet = sessionId.find(u"asp.net_sessionid").isFound();
    const bool java = !dotNet && sessionId.find(u"jsessionid").isFound();

    SWCharString path;
    hr = GetCustomURLPath(request, path);
    if (FAILED(hr)) return hr;

    // The Java branch appends to what url already held; the .NET branch below replaces it.
    if (java) {
        url << path << javaPage;
    } else {
        // A server that is neither Java nor .NET is asserted and then handled as .NET.
        if (!dotNet) QorLib301::SAssert(__FILE__, __LINE__, "web server is neither Java nor .NET");
        SWCharString start = adminUrl;
        if (const auto admin = start.find(u"/admin/")) start = start.left(admin.getPosition() + 1);
        url = start;
        url << path << dotnetPage;
    }
    // adminUrl is encoded because it becomes a single query value; an id of 0 or below leaves the
    // id pair out.
    url << u"?" << u"parenturl" << u"=" << QorLib301::SWebEncode::URLEncodeSimple(adminUrl);
    if (id > 0) url << u"&" << u"id" << u"=" << id;
    return S_OK;
}

HRESULT BuildAdminFramesetURL(IUnknown* request, const SWCharString& kind, const SWCharString& adminUrl,
                              const LONG& id, SWCharString& url)
{
    return BuildCustomAdminURL(request, kind, adminUrl, id, u"AdminFrameset.jsp", u"Common/admin.aspx", url);
}

// Builds a relative URL with no script name. Example: action -10005 and extra "id=7" give
// "infoobject.zpg?action=-10005&id=7".
SWCharString BuildInfoObjectURL(LONG action, const SWCharString& extra)
{
    SWCharString url(u"infoobject.zpg?action=");
    url << action;
    if (!extra.isEmpty()) url << u"&" << extra;
    return url;
}

SWCharString URLEncodeBytewise(SWCharString text, int codeSet, bool spaceAsPlus)
{
    return QorLib301::CNameValuePairs::URLStrEncodeBytewise(text, codeSet, spaceAsPlus);
}

// A linear scan of kPlatformKinds with exact comparison; an empty text matches none of the kinds
// and so counts as custom.
bool IsCustomObjectKind(const SWCharString& kind)
{
    for (const std::u16string_view platformKind : kPlatformKinds)
        if (kind.view() == platformKind) return false;
    return true;
}
