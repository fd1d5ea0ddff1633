// The desktop request dispatcher of the plug-in object and the small desktop
// pages it writes itself: the rename form, the delete confirmation, the
// replies of the delete and rename actions and the notice for a saved view;
// the hand-offs to the report's admin page; and the request operations that
// the other desktop pages share (logon token, view URL, logon redirect,
// repository).
#include "admin/AnalysisAdminPage.h"
#include "server/AnalysisPlugin.h"
#include "desktop/CachedReport.h"
#include "desktop/DesktopRequest.h"
#include "server/EntryPoint.h"
#include "server/PageLanguage.h"
#include "server/PluginResources.h"
#include "server/StringUtils.h"
#include "atl/atlcomcli.h"
#include "com/activation.h"
#include "msxml/msxml.h"
#include "qorlib/SResString.h"
#include "reportserver/pageclasses.h"
#include "reportserver/request.h"
#include "win/kernel.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using namespace desktop;

namespace {

// The one name under which the logon token is read from a post, kept in the session value and
// written into the view and logon URLs.
constexpr const OLECHAR* kLogonTokenName = u"PXNLOGONTOKEN";
// The reply after a delete or rename: it reloads the window that opened this one and closes
// itself.
constexpr const OLECHAR* kReloadAndCloseScript = u"<SCRIPT>window.opener.location.reload();window.close()</SCRIPT>";
// Resource ids in the Analysis collection: a template and the string that ShowAdminPage puts into
// it for a saved view.
constexpr UINT kTemplateCentredNotice = 2014;
constexpr UINT kStringSavedViewNoAdmin = 1342;
constexpr const OLECHAR* kAnalysisCollection = u"Analysis";

}  // namespace

// ---------------------------------------------------------------------------
// The dispatcher.

HRESULT CAnalysisPlugin::DispatchDesktopPage(IUnknown* request, LONG page, LONG extra)
{
    return GuardEntryPoint(kPluginErrorPrefix, kDispatchDesktopPageLine, [&]() -> HRESULT {
        // Holds a reference to the request while the page runs.
        CComPtr<IUnknown> hold(request);
        // The report documents that this request is handed, with what is kept beside their cached originals.
        RequestReports reports;
        // The RequestReports is opened before any page runs, so every copy that LoadReportXml
        // hands out during this request is added to it and lives until the lambda returns.
        SetupRequestLanguage(request);
        switch (page) {
        case 0:
        case -10000: ViewReport(request); break;
        case -1: ShowDeletePage(request); break;
        case -4: ShowRenamePage(request); break;
        case -7: HandleNewReportPage(request, extra); break;
        // This page writes nothing; only the language setup runs.
        case -10003: break;
        case -10005: ShowAdminPage(request); break;
        case -10007: ShowRightsTabFrame(request); break;
        case 997: HandleXmlRequest(request); break;
        case 998: ShowConnectionDocument(request); break;
        case 999: ShowSavedViews(request); break;
        default: HandleDesktopAction(request, page, extra); break;
        }
        // Each case that returns without throwing answers S_OK; an unknown page number goes to
        // HandleDesktopAction instead of failing.
        return S_OK;
    });
}

void CAnalysisPlugin::WriteDesktopPage(IUnknown* request, BSTR text)
{
    CComPtr<IResponseWriter> writer;
    ThrowIfFailed(CoCreateInstance(CLSID_ResponseWriter, nullptr, 0x17, IID_IResponseWriter,
                                   reinterpret_cast<void**>(&writer)));
    // A success that leaves no writer is turned into E_UNEXPECTED, so the calls below never run on
    // a null writer.
    if (!writer) ThrowIfFailed(E_UNEXPECTED);
    // The variant owns the reference that QueryInterface added and releases it when it goes out of
    // scope; a null request is attached as a null dispatch pointer.
    CComVariant attached;
    attached.vt = VT_DISPATCH;
    if (request) {
        IDispatch* dispatch = nullptr;
        ThrowIfFailed(request->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
        attached.pdispVal = dispatch;
    } else {
        attached.pdispVal = nullptr;
    }
    ThrowIfFailed(writer->put_Request(attached));
    // The write's result is kept and thrown only after the request is detached, so the writer does
    // not hold the request when the write fails.
    const HRESULT written = writer->Write(text);
    ThrowIfFailed(writer->put_Request(CComVariant()));
    ThrowIfFailed(written);
}

// ---------------------------------------------------------------------------
// The admin routes.

void CAnalysisPlugin::ShowRightsTabFrame(IUnknown* request)
{
    AdminPageHold page(m_pInfoObject);
    const int result = page->HandleGetTabFrame(request, nullptr);
    // The admin page answers an int; only a negative one is taken as a failing HRESULT, and any
    // other value is ignored.
    if (result < 0) ThrowIfFailed(static_cast<HRESULT>(result));
}

void CAnalysisPlugin::ShowAdminPage(IUnknown* request)
{
    // A saved view gets a centred notice instead of the admin page; the string is streamed into
    // the template.
    if (IsSavedView()) {
        QorLib301::SResString notice(LoadResourceTemplate(kAnalysisCollection, kTemplateCentredNotice, 0));
        notice << LoadResourceString(kAnalysisCollection, kStringSavedViewNoAdmin, 0);
        CComBSTR text(notice.getString().c_str());
        WriteDesktopPage(request, text);
        return;
    }
    AdminPageHold page(m_pInfoObject);
    const int result = page->HandleRequest(request, nullptr);
    if (result < 0) ThrowIfFailed(static_cast<HRESULT>(result));
}

void CAnalysisPlugin::HandleNewReportPage(IUnknown* request, LONG extra)
{
    AdminPageHold page(m_pInfoObject);
    CComPtr<ClientData> client = RequireFacet<ClientData>(request);
    CComBSTR command;
    // A posted cmd means the new-object form was submitted; without it the frameset of that form
    // is written.
    if (SUCCEEDED(client->GetPostValue(CComBSTR(u"cmd"), &command))) {
        // Declared before the guard so that it still exists when the guard's destructor reads it.
        QorLib301::SWCharString localCopy;
        // The local copy of the upload goes, whatever the upload or the admin page does.
        struct RemoveCopy {
            QorLib301::SWCharString& path;
            ~RemoveCopy()
            {
                if (!path.isEmpty()) RemoveLocalCopy(path);
            }
        } removeCopy{localCopy};
        // Only a non-zero extra makes a local copy of the upload; the admin page then handles the
        // post either way.
        if (extra != 0) ThrowIfFailed(OnHTMLCreateNew(request, localCopy));
        const int result = page->HandleRequest(request, nullptr);
        if (result < 0) ThrowIfFailed(static_cast<HRESULT>(result));
    } else {
        const int result = page->HandleGetNewObjectFrmset(request, nullptr);
        if (result < 0) ThrowIfFailed(static_cast<HRESULT>(result));
    }
}

bool CAnalysisPlugin::IsSavedView()
{
    // No info object, or no readable SI_SAVED_VIEW property, counts as not a saved view.
    if (!m_pInfoObject) return false;
    CComVariant value;
    if (FAILED(m_pInfoObject->get_Property(CComBSTR(u"SI_SAVED_VIEW"), &value))) return false;
    switch (value.vt) {
    case VT_BOOL: return value.boolVal != VARIANT_FALSE;
    case VT_I1: return value.cVal != 0;
    case VT_UI1: return value.bVal != 0;
    case VT_I2: return value.iVal != 0;
    case VT_UI2: return value.uiVal != 0;
    case VT_I4:
    case VT_INT: return value.lVal != 0;
    case VT_UI4:
    case VT_UINT: return value.ulVal != 0;
    case VT_I8: return value.llVal != 0;
    case VT_UI8: return value.ullVal != 0;
    case VT_R4: return value.fltVal != 0;
    case VT_R8: return value.dblVal != 0;
    default: {
        // Text and the rest: whatever converts to a non-zero truth value.
        CComVariant converted;
        // A value that cannot be converted counts as false rather than failing.
        if (FAILED(VariantChangeType(&converted, &value, 0, VT_BOOL))) return false;
        return converted.boolVal != VARIANT_FALSE;
    }
    }
}

// ---------------------------------------------------------------------------
// Rename and delete forms.

void CAnalysisPlugin::ShowRenamePage(IUnknown* request)
{
    CComBSTR url;
    BuildViewUrl(request, &url);
    CComBSTR form;
    BuildRenameForm(url, &form);
    WriteDesktopPage(request, form);
}

void CAnalysisPlugin::ShowDeletePage(IUnknown* request)
{
    CComBSTR url;
    BuildViewUrl(request, &url);
    CComBSTR form;
    BuildDeleteForm(url, &form);
    WriteDesktopPage(request, form);
}

desktop::ViewUrlValues desktop::ReadViewUrlValues(CAnalysisPlugin& plugin, IUnknown* request)
{
    CComPtr<ClientData> client = RequireFacet<ClientData>(request);
    ViewUrlValues values;
    CComBSTR id;
    // The id is optional and stays empty when not posted; it is URL-encoded here, so ViewUrlOf
    // joins it as it stands.
    if (SUCCEEDED(client->GetPostValue(CComBSTR(u"id"), &id))) values.postedId = Take(EncodeForURL(id));
    CComBSTR token;
    // The token is required: GetLogonToken answers E_FAIL for an empty token, so this throws when
    // none is found.
    ThrowIfFailed(plugin.GetLogonToken(request, &token));
    values.logonToken = Take(EncodeForURL(token));
    CComBSTR saveViews;
    // Only the presence of saveviews matters; any posted value, even "false", sets the flag.
    values.saveViews = SUCCEEDED(client->GetPostValue(CComBSTR(u"saveviews"), &saveViews));
    return values;
}

std::u16string desktop::ViewUrlOf(std::u16string_view postedId, std::u16string_view logonToken, bool saveViews)
{
    // With id "12", token "ab" and saveViews the result is
    // "infoobject.zpg?action=0&id=12&PXNLOGONTOKEN=ab&saveviews=true".
    std::u16string text = u"infoobject.zpg?action=0&id=";
    text += postedId;
    text += u"&PXNLOGONTOKEN=";
    text += logonToken;
    if (saveViews) text += u"&saveviews=true";
    return text;
}

void CAnalysisPlugin::BuildViewUrl(IUnknown* request, BSTR* url)
{
    if (!url) Throw(E_POINTER);
    *url = nullptr;
    const ViewUrlValues values = ReadViewUrlValues(*this, request);
    *url = Allocate(ViewUrlOf(values.postedId, values.logonToken, values.saveViews));
}

void CAnalysisPlugin::ReplaceUrlAction(BSTR url, BSTR action, BSTR* result)
{
    if (!result) Throw(E_POINTER);
    *result = nullptr;
    const std::u16string_view whole = View(url);
    const int length = static_cast<int>(whole.size());
    // The query is everything after the first '?'; without one there is none.
    const int question = FindCharFrom(url, u'?', 0);
    // Without a '?' the query start is the end of the text, so the loop does not run and the
    // action is appended after the loop.
    const int queryStart = question < 0 ? length : question + 1;
    const CComBSTR actionPrefix(u"action=");

    // Everything up to and including the '?' is copied unchanged.
    std::u16string text(whole.substr(0, static_cast<std::size_t>(queryStart)));
    bool replaced = false;
    bool first = true;
    // The check on queryStart stops an empty query from yielding one empty parameter; start
    // reaches length + 1 after the last parameter.
    for (int start = queryStart; queryStart < length && start <= length;) {
        int end = FindCharFrom(url, u'&', start);
        if (end < 0) end = length;
        const std::u16string_view parameter = whole.substr(static_cast<std::size_t>(start),
                                                           static_cast<std::size_t>(end - start));
        // A parameter counts as the action when it is exactly "action" or begins with "action=";
        // "actions=1" does not.
        const bool isAction = parameter == u"action" || FindSubstring(CComBSTR(parameter), actionPrefix) == 0;
        // The first action parameter takes the new value; any further one is dropped.
        if (!isAction || !replaced) {
            if (!first) text += u'&';
            if (isAction) {
                text += actionPrefix.m_str;
                text += View(action);
                replaced = true;
            } else {
                text += parameter;
            }
            first = false;
        }
        start = end + 1;
    }
    // For "a.zpg?x=1&action=2&action=3" and action "5" the loop gives "a.zpg?x=1&action=5", and
    // this branch is skipped; it runs only when no action parameter was found.
    if (!replaced) {
        text += u'&';
        text += actionPrefix.m_str;
        text += View(action);
    }
    *result = Allocate(text);
}

namespace {

// A form page: the scripts, then a form that posts to the view URL with its
// action set to the action id (the URL HTML-encoded in the attribute),
// holding the body that the form's stylesheet made.
std::u16string FormPage(std::u16string_view scripts, BSTR viewUrl, const OLECHAR* actionId, BSTR body)
{
    CComBSTR action;
    // The form posts to the view URL with its action swapped, e.g. "infoobject.zpg?action=0&id=12"
    // with "-4004" becomes "infoobject.zpg?action=-4004&id=12".
    CAnalysisPlugin::ReplaceUrlAction(viewUrl, CComBSTR(actionId), &action);
    std::u16string text(scripts);
    text += u"<FORM id=\"nameForm\" method=\"Post\" action=\"";
    // The URL holds '&' between its parameters, so it is HTML-encoded before it goes into the
    // attribute.
    text += Take(EncodeForHTML(action));
    text += u"\">";
    text += Text(body);
    text += u"</FORM>";
    return text;
}

// Shared by the rename and delete forms: cancel() closes the window without posting.
constexpr const OLECHAR* kCancelScript = u"<SCRIPT>function cancel(){window.close();}</SCRIPT>";

}  // namespace

void CAnalysisPlugin::BuildRenameForm(BSTR viewUrl, BSTR* form)
{
    if (!form) Throw(E_POINTER);
    *form = nullptr;
    CComPtr<IXMLDOMDocument> params;
    BuildObjectParamsDocument(&params);
    CComBSTR body;
    TransformRenameForm(params, &body);
    // The new name is URL-encoded before it joins the action URL, so that
    // "&", "#", "+" and "%" in a name arrive as they were typed.
    std::u16string scripts =
        u"<SCRIPT>function doScript(){nameForm.action += \"&name=\"; nameForm.action += "
        u"encodeURIComponent(document.all.newName.value); }</SCRIPT>";
    // -4004 and -4001 below are the page numbers that HandleDesktopAction takes for rename and
    // delete.
    scripts += kCancelScript;
    *form = Allocate(FormPage(scripts, viewUrl, u"-4004", body));
}

void CAnalysisPlugin::BuildDeleteForm(BSTR viewUrl, BSTR* form)
{
    if (!form) Throw(E_POINTER);
    *form = nullptr;
    CComPtr<IXMLDOMDocument> params;
    BuildObjectParamsDocument(&params);
    CComBSTR body;
    TransformDeleteForm(params, &body);
    *form = Allocate(FormPage(kCancelScript, viewUrl, u"-4001", body));
}

void CAnalysisPlugin::BuildObjectParamsDocument(IXMLDOMDocument** document)
{
    if (!document) Throw(E_POINTER);
    *document = nullptr;
    // The title of the info object is needed, so without one nothing is built.
    if (!m_pInfoObject) Throw(E_FAIL);
    CComPtr<IXMLDOMDocument> created = NewDocument();
    CComPtr<IXMLDOMElement> element;
    ThrowIfFailed(created->createElement(CComBSTR(u"ObjectParams"), &element));
    if (!element) Throw(E_POINTER);
    ThrowIfFailed(created->putref_documentElement(element));
    CComBSTR title;
    ThrowIfFailed(m_pInfoObject->get_Title(&title));
    // A null title is stored as an empty Name attribute.
    ThrowIfFailed(element->setAttribute(CComBSTR(u"Name"), CComVariant(title.m_str ? title.m_str : u"")));
    ThrowIfFailed(element->setAttribute(CComBSTR(u"Lang"), CComVariant(u"en")));
    *document = created.Detach();
}

namespace {

void TransformWithObjectStylesheet(IXMLDOMDocument* params, const OLECHAR* file, BSTR* body)
{
    if (!body) Throw(E_POINTER);
    *body = nullptr;
    if (!params) Throw(E_POINTER);
    // The stylesheet turns the ObjectParams document into the form's body text.
    ThrowIfFailed(params->transformNode(LoadStylesheet(file), body));
}

}  // namespace

void CAnalysisPlugin::TransformRenameForm(IXMLDOMDocument* params, BSTR* body)
{
    TransformWithObjectStylesheet(params, u"\\Object\\Rename.xslt", body);
}

void CAnalysisPlugin::TransformDeleteForm(IXMLDOMDocument* params, BSTR* body)
{
    TransformWithObjectStylesheet(params, u"\\Object\\Delete.xslt", body);
}

// ---------------------------------------------------------------------------
// The delete and rename actions.

void CAnalysisPlugin::HandleDesktopAction(IUnknown* request, LONG page, LONG /*extra*/)
{
    CComPtr<ClientData> client = RequireFacet<ClientData>(request);
    CComBSTR action;
    // The action field is required; without one nothing is handled and the failure is thrown.
    ThrowIfFailed(client->GetPostValue(CComBSTR(u"action"), &action));
    auto equals = [&](const OLECHAR* word) {
        // With flags of 0 the comparison is case-sensitive, so "ConfirmDelete" does not match.
        return VarBstrCmp(action, CComBSTR(word), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
    };
    // Either the posted word or the page number selects the action, and delete is checked first;
    // when neither matches, nothing is written.
    if (equals(u"confirmdelete") || page == -4001) {
        DeleteObject(request);
    } else if (equals(u"putname") || page == -4004) {
        RenameObject(request);
    }
}

namespace {

// The repository and the collection that holds the object; a failure, or
// none given, is thrown.
void RepositoryAndCollection(CAnalysisPlugin& plugin, ISInfoObject* object, CComPtr<IDepotix>& depotix,
                             CComPtr<ISInfoObjects>& collection)
{
    // GetRepository answers E_FAIL for a missing info object, so that case is thrown before object
    // is used.
    ThrowIfFailed(plugin.GetRepository(&depotix));
    if (!depotix) Throw(E_UNEXPECTED);
    ThrowIfFailed(object->get_ParentInfoObjects(&collection));
    if (!collection) Throw(E_UNEXPECTED);
}

}  // namespace

void CAnalysisPlugin::DeleteObject(IUnknown* request)
{
    CComPtr<IDepotix> depotix;
    CComPtr<ISInfoObjects> collection;
    RepositoryAndCollection(*this, m_pInfoObject, depotix, collection);
    CComVariant object(static_cast<IDispatch*>(m_pInfoObject.p));
    // The deletion is staged in the collection and takes effect only when the repository commits
    // it.
    ThrowIfFailed(collection->Delete(object));
    ThrowIfFailed(depotix->Commit(collection));
    WriteDesktopPage(request, CComBSTR(kReloadAndCloseScript));
}

void CAnalysisPlugin::RenameObject(IUnknown* request)
{
    CComPtr<IDepotix> depotix;
    CComPtr<ISInfoObjects> collection;
    RepositoryAndCollection(*this, m_pInfoObject, depotix, collection);
    CComPtr<ClientData> client = RequireFacet<ClientData>(request);
    CComBSTR name;
    ThrowIfFailed(client->GetPostValue(CComBSTR(u"name"), &name));
    // A name is stored whole or not at all: one holding a NUL (which would cut
    // it short) or another control character is refused. An empty name stays allowed.
    if (HoldsControlCharacter(View(name))) Throw(E_INVALIDARG);
    // A missing name is stored as an empty title.
    ThrowIfFailed(m_pInfoObject->put_Property(CComBSTR(u"SI_TITLE"), CComVariant(name.m_str ? name.m_str : u"")));
    ThrowIfFailed(depotix->Commit(collection));
    WriteDesktopPage(request, CComBSTR(kReloadAndCloseScript));
}

// ---------------------------------------------------------------------------
// Shared request operations.

HRESULT CAnalysisPlugin::GetLogonToken(IUnknown* request, BSTR* token)
{
    if (!token) return E_POINTER;
    *token = nullptr;
    CComBSTR found;
    // The lambda runs through GuardEntryPoint, so this method answers an HRESULT instead of
    // throwing.
    const HRESULT hr = GuardEntryPoint(kPluginErrorPrefix, kGetLogonTokenLine, [&]() -> HRESULT {
        CComPtr<ClientDataEx> clientEx = RequireFacet<ClientDataEx>(request);
        CComPtr<SessionData> session = RequireFacet<SessionData>(request);
        CComPtr<ClientData> client = RequireFacet<ClientData>(request);
        CComBSTR named;
        // A token that the request names is kept for the session; an empty one
        // is never stored (it would hide the session's own token).
        if (SUCCEEDED(clientEx->GetPostValue(CComBSTR(kLogonTokenName), &named)) && named.Length() > 0) {
            ThrowIfFailed(session->SetValue(CComBSTR(kLogonTokenName), CComVariant(named.m_str)));
            found = named;
            return S_OK;
        }
        CComVariant stored;
        if (SUCCEEDED(session->GetValue(CComBSTR(kLogonTokenName), &stored))) {
            // A session value of another type is converted to text, and if it cannot be converted
            // the plain post value is tried.
            if (stored.vt == VT_BSTR) {
                found = stored.bstrVal;
                return S_OK;
            }
            CComVariant converted;
            if (SUCCEEDED(VariantChangeType(&converted, &stored, 0, VT_BSTR))) {
                found = converted.bstrVal;
                return S_OK;
            }
        }
        CComBSTR posted;
        if (SUCCEEDED(client->GetPostValue(CComBSTR(kLogonTokenName), &posted))) found = posted;
        return S_OK;
    });
    *token = found.Detach();
    if (FAILED(hr)) return hr;
    // Whatever was found is handed out even on failure; an empty or missing token makes the result
    // E_FAIL.
    return (*token && SysStringLen(*token) > 0) ? S_OK : E_FAIL;
}

void CAnalysisPlugin::BuildLogonRedirect(IUnknown* request, ClientData* client, BSTR* line)
{
    if (!line) Throw(E_POINTER);
    *line = nullptr;
    if (!client) Throw(E_POINTER);
    CComBSTR token;
    ThrowIfFailed(GetLogonToken(request, &token));
    CComBSTR id;
    // The id is required here, unlike in ReadViewUrlValues.
    ThrowIfFailed(client->GetPostValue(CComBSTR(u"id"), &id));
    // The id and the token are URL-encoded for the URL, then the URL is
    // JavaScript-encoded for the script string it stands in.
    std::u16string url = u"seclogonform.tkp?id=";
    url += Take(EncodeForURL(id));
    url += u"&PXNLOGONTOKEN=";
    url += Take(EncodeForURL(token));
    std::u16string text = u"Response.Redirect(\"";
    // The result is one script line of the form
    // Response.Redirect("seclogonform.tkp?id=…&PXNLOGONTOKEN=…" );.
    text += EncodeForJavaScript(url).str();
    text += u"\" );";
    *line = Allocate(text);
}

HRESULT CAnalysisPlugin::GetRepository(IDepotix** depotix)
{
    if (!depotix) return E_POINTER;
    *depotix = nullptr;
    // The repository is reached through the collection that holds the info object, so without one
    // there is none.
    if (!m_pInfoObject) return E_FAIL;
    CComPtr<ISInfoObjects> collection;
    HRESULT hr = m_pInfoObject->get_ParentInfoObjects(&collection);
    if (FAILED(hr)) return hr;
    // A successful call that leaves no collection is turned into E_UNEXPECTED.
    if (!collection) return E_UNEXPECTED;
    return collection->get_Depotix(depotix);
}

HRESULT CAnalysisPlugin::GetRepositorySession(ISZelmontSession** session)
{
    if (!session) return E_POINTER;
    *session = nullptr;
    CComPtr<IDepotix> depotix;
    HRESULT hr = GetRepository(&depotix);
    if (FAILED(hr)) return hr;
    // Same as above: a success with no repository becomes E_UNEXPECTED before the session is asked
    // for.
    if (!depotix) return E_UNEXPECTED;
    return depotix->get_Session(session);
}
