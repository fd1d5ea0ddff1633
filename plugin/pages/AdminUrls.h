// The URLs that admin pages write into links, form actions and frame sources:
// every one points back into the web page server's request pages ("admin.zpg",
// "infoobject.zpg") or into the admin page of a kind that the platform does not
// administer itself.
//
// The builders return raw URLs: the script name, the path information, the
// command and the extra part stand in them as the request and the caller gave
// them (only the posted "server" value, the adminUrl of a custom admin page and
// the "Folders" page word are URL-encoded). Whoever writes a URL into a page
// encodes the whole URL for where it lands (HTML-encoded in an attribute,
// script-encoded in a script string).
//
// Page ids in URLs: -10005 the admin page of an object, -7 the new-object wizard
// of a kind. The CBasicPage members among the builders (rights, category
// frames) are declared with the class in pages/BasicPage.h, and
// CPluginAdminPage::BuildBasicURL in pages/PluginAdminPage.h.
#pragma once

#include "com/oleauto.h"
#include "qorlib/SWCharString.h"

// --- builders that append to url ({script}{pathinfo}?...). They read the
// request's URL parts with CBasicPage::GetInfoFromURL; when that fails they
// give false and leave url as it was (failedVariable names the variable).

// {script}{pathinfo}?server={server, URL-encoded}&service=ZRDAdmin&page=
bool BuildAdminServiceURL(IUnknown* request, QorLib301::SWCharString& url, QorLib301::SWCharString& failedVariable);
// {script}{pathinfo}?action=-7&obtype={kind}
bool BuildObjTypeActionURL(IUnknown* request, const OLECHAR* kind, QorLib301::SWCharString& url,
                           QorLib301::SWCharString& failedVariable);

// --- builders that start from an empty text and go on when the request cannot
// give its URL parts (the result then starts with "&cmd="). extra may be null.

// BuildObjTypeActionURL for "VantorZelmont.Analysis", then &cmd={command}[&{extra}].
QorLib301::SWCharString BuildAnalysisCmdURL(IUnknown* request, const OLECHAR* command, const OLECHAR* extra);
// BuildAdminServiceURL, then {"Folders", URL-encoded}&cmd={command}[&{extra}]&action=-10005.
QorLib301::SWCharString BuildAdminActionURL(IUnknown* request, const OLECHAR* command, const OLECHAR* extra);
// CPluginAdminPage::BuildBasicURL, then &cmd={command}[&{extra}]; a request
// without URL parts is asserted.
QorLib301::SWCharString BuildCommandURL(IUnknown* request, const OLECHAR* command, const OLECHAR* extra);

// base := {script}{directory of the path information}; false, base untouched,
// when the request cannot give its URL parts.
bool BuildAdminURLBase(IUnknown* request, QorLib301::SWCharString& base, QorLib301::SWCharString& failedVariable);

// The admin page of a kind that the platform does not administer itself, on a
// Java or .NET web server (told apart by the web session's id):
//   Java: url += {custom path}{javaPage}
//   .NET: url := adminUrl cut after the "/" that begins its first "/admin/",
//         then {custom path}{dotnetPage}
// then ?parenturl={adminUrl, URL-encoded}, and &id={id} when id > 0. A kind
// that the platform administers gives an empty url and S_OK without reading the
// request. The failure of reading the session id or the custom path
// (KMX_CUSTOMURL_PATH) is returned with url untouched.
HRESULT BuildCustomAdminURL(IUnknown* request, const QorLib301::SWCharString& kind,
                            const QorLib301::SWCharString& adminUrl, const LONG& id,
                            const QorLib301::SWCharString& javaPage, const QorLib301::SWCharString& dotnetPage,
                            QorLib301::SWCharString& url);
// BuildCustomAdminURL with the pages "AdminFrameset.jsp" and "Common/admin.aspx".
HRESULT BuildAdminFramesetURL(IUnknown* request, const QorLib301::SWCharString& kind,
                              const QorLib301::SWCharString& adminUrl, const LONG& id, QorLib301::SWCharString& url);

// --- builders without the request

// "infoobject.zpg?action={action}", then &{extra} when extra is not empty.
QorLib301::SWCharString BuildInfoObjectURL(LONG action, const QorLib301::SWCharString& extra);
// CNameValuePairs::URLStrEncodeBytewise(text, codeSet, spaceAsPlus); the code
// set is what CheckClientCodePage gives for the request.
QorLib301::SWCharString URLEncodeBytewise(QorLib301::SWCharString text, int codeSet, bool spaceAsPlus);
// False exactly for the kinds that the platform administers itself (exact,
// case-sensitive names); true for every other text.
bool IsCustomObjectKind(const QorLib301::SWCharString& kind);

// --- request values of BuildCustomAdminURL

// The web-server variable KMX_CUSTOMURL_PATH (ServerVariables::GetVariable).
HRESULT GetCustomURLPath(IUnknown* request, QorLib301::SWCharString& path);
// The web session's id (SessionData::GetSessionId).
HRESULT GetWebSessionId(IUnknown* request, QorLib301::SWCharString& id);
