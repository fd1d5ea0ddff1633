// Favourites folder, kind icons in the web session, rights checks, the client's
// code set and the small encoders that admin pages share.
#include "pages/PageHelpers.h"

#include "pages/AdminUrls.h"
#include "pages/BasicPage.h"
#include "pages/Facets.h"
#include "pages/PageValues.h"
#include "qorlib/CNameValuePairs.h"
#include "qorlib/SAssert.h"
#include "qorlib/SResManager.h"
#include "qorlib/SWebEncode.h"
#include "server/StringUtils.h"
#include "vyxolib/VyxoaNames.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SWCharString;
using pages::TextOf;

namespace {

// Source-file tag handed to the error reporters together with the line and the function name, so
// each logged error points back into this file.
constexpr const char* kThisFile = ".\\PageHelpers";

// The favourites root folder of the platform.
constexpr LONG kFavouritesRoot = pages::kFavouritesRootFolder;
// The picture type of a kind's GIF.
constexpr LONG kPictureGif = 2;

// {base}admin.zpg?server=&service=ZRDAdmin&page=report&cmd=getgif&obtype={progID}
SWCharString GifURL(SWCharString base, BSTR progID)
{
    // The server parameter is left empty and the fixed parts are written as they are; only the
    // prog ID is URL-encoded. base is taken by value, so the caller's base text is not changed.
    base << u"admin.zpg?" << u"server" << u"=" << u"&" << u"service" << u"=" << Vyxoa_ZRDAdmin << u"&" << u"page"
         << u"=" << u"report" << u"&" << u"cmd" << u"=" << u"getgif" << u"&" << u"obtype" << u"="
         << QorLib301::SWebEncode::URLEncodeSimple(TextOf(progID));
    return base;
}

// Logs the resource message for a missing facet under the caller's line and function. Callers
// ignore this result and return the HRESULT of their own failed facet query.
HRESULT ReportMissingService(ErrorLog* errorLog, int line, const char* function)
{
    return CBasicPage::ReportError(errorLog, kThisFile, line, function,
                                   QorLib301::SResManager::LoadStringW(kMsgServiceUnavailable, 0));
}

// The id of the session's user.
HRESULT CurrentUserId(ISZelmontSession* session, LONG& userId)
{
    // When the session yields no user info, the HRESULT of GetUserInfo is returned and userId is
    // left as it was.
    CComPtr<ISZelmontUserInfo> user;
    const HRESULT hr = pages::GetUserInfo(session, user);
    if (FAILED(hr)) return hr;
    return user->get_UserId(&userId);
}

// The owner id of the object (SI_OWNERID asked for, then read from its bag).
HRESULT OwnerOf(ISInfoObject* object, LONG& ownerId)
{
    // SI_OWNERID has to be requested before it can be read from the property bag; the same variant
    // names the property in both calls.
    CComVariant name(u"SI_OWNERID");
    HRESULT hr = object->RequestProperty(name);
    if (FAILED(hr)) return hr;
    CComPtr<ISProperties> properties;
    hr = object->get_Properties(&properties);
    // A call that succeeds but gives no bag counts as E_POINTER, so the read below never works on
    // a null pointer.
    if (SUCCEEDED(hr) && !properties) hr = E_POINTER;
    if (FAILED(hr)) return hr;
    CComVariant value;
    hr = GetPropValue(properties, name, &value);
    if (FAILED(hr)) return hr;
    // Any other type is asserted and then coerced; a value that cannot become VT_I4 fails the
    // whole lookup. ownerId is written only on success.
    if (value.vt != VT_I4) {
        QorLib301::SAssert(__FILE__, __LINE__, "SI_OWNERID is VT_I4");
        hr = value.ChangeType(VT_I4);
        if (FAILED(hr)) return hr;
    }
    ownerId = value.lVal;
    return S_OK;
}

// The text of a property, converted; the empty text when it cannot be read.
SWCharString PropertyText(ISInfoObject* object, const OLECHAR* property)
{
    // A failed read and a failed conversion to text take the same branch, so the caller cannot
    // tell a missing property from one that cannot be converted; both give the empty text.
    CComVariant value;
    if (FAILED(object->get_Property(CComBSTR(property), &value)) || FAILED(value.ChangeType(VT_BSTR))) {
        QorLib301::SAssert(__FILE__, __LINE__, "property read as text");
        return SWCharString();
    }
    return TextOf(value.bstrVal);
}

}  // namespace

// ---------------------------------------------------------------------------
// Favourites folder

HRESULT CBasicPage::CheckAndGetFavouriteFolder(IDepotix* repository, IUnknown* request, bool& found, LONG& folderId,
                                               SWCharString& name, SWCharString& description, SWCharString& iconUrl)
{
    // One query returns the fixed favourites root together with the user's own folder under it,
    // and the folder's name, description and icon URL are filled from it. When only the root comes
    // back, the result is S_OK with found false and folderId 0. E_FAIL with folderId -1 means the
    // user's id could not be read or no row came back.
    static constexpr const char* kFunction = "CBasicPage::CheckAndGetFavouriteFolder";
    CComPtr<ErrorLog> errorLog;
    // With no error log nothing can be reported, so this failure returns at once without a
    // message.
    HRESULT hr = server::QueryFacet(request, errorLog);
    if (FAILED(hr)) return hr;
    CComPtr<PageOutput> output;
    CComPtr<ClientData> client;
    hr = server::QueryFacet(request, output);
    if (SUCCEEDED(hr)) hr = server::QueryFacet(request, client);
    // If either the output or the client facet is missing, one service-unavailable message is
    // logged.
    if (FAILED(hr)) {
        ReportMissingService(errorLog, __LINE__, kFunction);
        return hr;
    }

    // Reset first, so the early error returns below leave 0; only the no-user-id and no-row paths
    // set -1.
    folderId = 0;
    CComPtr<ISZelmontSession> session;
    // A null repository becomes E_POINTER here, and so does a success that gives no session; both
    // show the general error page.
    hr = repository ? repository->get_Session(&session) : E_POINTER;
    if (SUCCEEDED(hr) && !session) hr = E_POINTER;
    if (FAILED(hr)) {
        SWCharString message;
        ReportCOMError(errorLog, hr, kThisFile, __LINE__, kFunction, message);
        DisplayHTMLGeneralError(request);
        return hr;
    }
    CComPtr<ISZelmontUserInfo> user;
    hr = pages::GetUserInfo(session, user);
    if (FAILED(hr)) {
        DisplayHTMLGeneralError(request);
        return hr;
    }
    LONG userId = 0;
    if (FAILED(user->get_UserId(&userId))) {
        // Without the user's id any folder found would be another user's.
        QorLib301::SAssert(__FILE__, __LINE__, "get_UserId");
        found = false;
        folderId = -1;
        return E_FAIL;
    }

    SWCharString text(u"SELECT SI_ID, SI_NAME, SI_DESCRIPTION, SI_PROGID FROM CI_INFOOBJECTS WHERE (SI_PARENTID=");
    // With kFavouritesRoot 18 and userId 7 the text ends "WHERE (SI_PARENTID=18 AND SI_OWNERID=7)
    // OR SI_ID = 18", so the root's row comes back alongside the user's folder.
    text << kFavouritesRoot << u" AND SI_OWNERID=" << userId << u") OR SI_ID = " << kFavouritesRoot;
    CComPtr<ISInfoObjects> result;
    hr = repository->Query(CComBSTR(text.c_str()), &result);
    if (SUCCEEDED(hr) && !result) hr = E_POINTER;
    if (FAILED(hr)) {
        SWCharString message;
        ReportCOMError(errorLog, hr, kThisFile, __LINE__, kFunction, message);
        DisplayHTMLError(request, message);
        return hr;
    }

    LONG count = 0;
    // An unreadable count is asserted and treated as 0, which leads to the not-found return below.
    if (FAILED(result->get_Count(&count))) {
        QorLib301::SAssert(__FILE__, __LINE__, "get_Count");
        count = 0;
    }
    // More than the root plus one folder is asserted but still processed; each later non-root
    // object overwrites the outputs, so the last one fetched wins.
    if (count > 2) QorLib301::SAssert(__FILE__, __LINE__, "count <= 2");
    if (count < 1) {
        found = false;
        folderId = -1;
        return E_FAIL;
    }

    found = false;
    // Objects are fetched one at a time until none is left. A fetch error shows the general error
    // page and returns its HRESULT, even after a folder has already been taken.
    for (;;) {
        CComPtr<ISInfoObject> object;
        LONG fetched = 0;
        hr = result->FetchNext(1, &object, &fetched);
        if (FAILED(hr)) {
            DisplayHTMLGeneralError(request);
            return hr;
        }
        if (fetched < 1 || !object) break;

        LONG id = 0;
        if (FAILED(object->get_ID(&id))) QorLib301::SAssert(__FILE__, __LINE__, "get_ID");
        // The root comes in the same result; the user's folder may come after it.
        if (id == kFavouritesRoot) continue;

        found = true;
        folderId = id;
        CComBSTR title;
        if (FAILED(object->get_Title(&title))) QorLib301::SAssert(__FILE__, __LINE__, "get_Title");
        name = TextOf(title);
        description = PropertyText(object, u"SI_DESCRIPTION");
        CComVariant progId;
        // A missing prog ID, or one that is not text, is asserted and replaced by the empty text,
        // so the icon calls below still get a BSTR.
        if (FAILED(object->get_Property(CComBSTR(u"SI_PROGID"), &progId)) || progId.vt != VT_BSTR) {
            QorLib301::SAssert(__FILE__, __LINE__, "SI_PROGID is VT_BSTR");
            progId = u"";
        }
        CComVariant icon;
        // The icon is cached in the web session under the prog ID. When it is not there yet, it is
        // stored from this object, and only when both steps fail is an assert raised.
        if (FAILED(RetrieveObjectGIF(request, errorLog, progId.bstrVal, &icon)) &&
            FAILED(StoreObjectGIF(request, errorLog, object)))
            QorLib301::SAssert(__FILE__, __LINE__, "StoreObjectGIF", u"Could not store object GIF");
        SWCharString failedVariable;
        // The result is ignored: with no cached icon iconUrl becomes empty, and without URL parts
        // it is left as it was.
        BuildCachedGIFURL(request, progId.bstrVal, iconUrl, failedVariable);
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// Kind icons in the web session

HRESULT CBasicPage::StoreObjectGIF(IUnknown* request, ErrorLog* errorLog, ISInfoObject* object)
{
    // Caches the object's GIF picture in the SessionData facet, keyed by the object's prog ID,
    // where RetrieveObjectGIF and BuildCachedGIFURL look for it. A missing facet and a failed
    // picture read are both reported; a null object gives E_POINTER without a report.
    static constexpr const char* kFunction = "CBasicPage::StoreObjectGIF";
    CComPtr<SessionData> session;
    HRESULT hr = server::QueryFacet(request, session);
    if (FAILED(hr)) {
        ReportMissingService(errorLog, __LINE__, kFunction);
        return hr;
    }
    if (!object) return E_POINTER;
    CComBSTR progId;
    // An unreadable prog ID is only asserted; the picture is still stored under whatever progId
    // holds.
    if (FAILED(object->get_ProgID(&progId))) QorLib301::SAssert(__FILE__, __LINE__, "get_ProgID");
    CComVariant picture;
    hr = object->get_Picture(kPictureGif, &picture);
    if (FAILED(hr)) {
        SWCharString message;
        ReportCOMError(errorLog, hr, kThisFile, __LINE__, kFunction, message);
        return hr;
    }
    return session->SetValue(progId, picture);
}

HRESULT CBasicPage::RetrieveObjectGIF(IUnknown* request, ErrorLog* errorLog, BSTR progID, VARIANT* icon)
{
    // The session's GetValue result tells whether an icon is held. CheckAndGetFavouriteFolder
    // relies on that failure to decide whether to store one.
    CComPtr<SessionData> session;
    const HRESULT hr = server::QueryFacet(request, session);
    if (FAILED(hr)) {
        ReportMissingService(errorLog, __LINE__, "CBasicPage::RetrieveObjectGIF");
        return hr;
    }
    return session->GetValue(progID, icon);
}

HRESULT CBasicPage::FetchObjectGIF(IUnknown* request, ErrorLog* errorLog, IDepotix* repository, const CComBSTR& progID)
{
    // Creates a new object of the kind in a new collection, through the plug-in manager's
    // description, only to store its picture with StoreObjectGIF. A null repository gives
    // E_POINTER; any other call that succeeds but gives a null result gives E_FAIL.
    if (!repository) return E_POINTER;
    CComPtr<ISPluginManager> manager;
    HRESULT hr = repository->get_PluginManager(&manager);
    if (FAILED(hr)) return hr;
    if (!manager) return E_FAIL;
    CComPtr<ISPluginInfo> description;
    hr = manager->GetPluginInfo(CComVariant(progID.m_str), &description);
    if (FAILED(hr)) return hr;
    if (!description) return E_FAIL;  // a kind the plug-in manager does not know
    CComPtr<ISInfoObjects> objects;
    hr = repository->NewInfoObjects(&objects);
    if (FAILED(hr)) return hr;
    if (!objects) return E_FAIL;
    CComPtr<ISInfoObject> object;
    hr = objects->AddNewObject(description, &object);
    if (FAILED(hr)) return hr;
    if (!object) return E_FAIL;
    return StoreObjectGIF(request, errorLog, object);
}

HRESULT CBasicPage::BuildGetGIFURL(IUnknown* request, ErrorLog* errorLog, IDepotix* repository,
                                   const CComBSTR& progID, SWCharString& url, SWCharString& failedVariable)
{
    // Unlike BuildCachedGIFURL, a missing icon is fetched and stored before the URL is built, and
    // the URL is built even when that fetch fails; the fetch's HRESULT is returned.
    CComPtr<SessionData> session;
    HRESULT hr = server::QueryFacet(request, session);
    if (FAILED(hr)) return hr;
    CComVariant icon;
    hr = session->GetValue(progID, &icon);
    // Only a failed lookup triggers a fetch, so an icon already in the session is not read again
    // from a new object.
    if (FAILED(hr)) hr = FetchObjectGIF(request, errorLog, repository, progID);
    SWCharString base;
    // When the URL base cannot be built, url stays untouched. A fetch failure is still returned;
    // any success code becomes S_OK, so callers learn of the missing base only through
    // failedVariable.
    if (!BuildAdminURLBase(request, base, failedVariable)) return FAILED(hr) ? hr : S_OK;
    url = GifURL(base, progID);
    return hr;
}

bool BuildCachedGIFURL(IUnknown* request, BSTR progID, SWCharString& url, SWCharString& failedVariable)
{
    // Only reads the session: without the facet or without a cached icon, url becomes empty and
    // true is returned.
    CComPtr<SessionData> session;
    CComVariant icon;
    if (FAILED(server::QueryFacet(request, session)) || FAILED(session->GetValue(progID, &icon))) {
        url = SWCharString();
        return true;
    }
    SWCharString base;
    if (!BuildAdminURLBase(request, base, failedVariable)) return false;
    url = GifURL(base, progID);
    return true;
}

// ---------------------------------------------------------------------------
// Rights

HRESULT CBasicPage::CheckSecurity(ErrorLog* errorLog, ISZelmontSession* session, LONG right, LONG objectId,
                                  const CComBSTR& kind, bool& granted, SWCharString& message)
{
    // granted is cleared first, so every failure path leaves it false. The object is named to
    // CheckRight as "#" followed by its id, e.g. objectId 1234 gives "#1234"; only an answer of
    // exactly 1 counts as granted.
    static constexpr const char* kFunction = "CBasicPage::CheckSecurity";
    granted = false;
    CComPtr<ISSecurityInfo> security;
    HRESULT hr = session ? session->get_SecurityInfo(&security) : E_POINTER;
    if (SUCCEEDED(hr) && !security) hr = E_POINTER;
    if (FAILED(hr)) {
        ReportCOMError(errorLog, hr, kThisFile, __LINE__, kFunction, message);
        return hr;
    }
    SWCharString key(u"#");
    key << objectId;
    LONG answer = 0;
    hr = security->CheckRight(right, CComBSTR(key.c_str()), kind, &answer);
    if (FAILED(hr)) {
        ReportCOMError(errorLog, hr, kThisFile, __LINE__, kFunction, message);
        return hr;
    }
    granted = answer == 1;
    return S_OK;
}

bool HasObjectRight(ISInfoObject* object, LONG right, bool requireOwner)
{
    // The right is checked first through the object's own security info. The owner test runs only
    // with requireOwner and needs the object's session, that session's user id and SI_OWNERID; any
    // failure along the way gives false.
    if (!object) return false;
    CComPtr<ISSecurityInfo> security;
    if (FAILED(object->get_SecurityInfo(&security)) || !security) return false;
    VARIANT_BOOL granted = VARIANT_FALSE;
    if (FAILED(security->HasRight(right, &granted)) || granted == VARIANT_FALSE) return false;
    if (!requireOwner) return true;

    CComPtr<ISZelmontSession> session;
    LONG userId = 0;
    if (FAILED(pages::GetObjectSession(object, session)) || FAILED(CurrentUserId(session, userId))) return false;
    LONG ownerId = 0;
    if (FAILED(OwnerOf(object, ownerId))) return false;
    return ownerId == userId;
}

// ---------------------------------------------------------------------------
// Client code set and encoders

int CheckClientCodePage(IUnknown* request)
{
    // Without the ClientDataEx facet the default code set is returned at once. If GetCodePage
    // fails, codePage stays -1 and falls to the default without the unknown-code-page assert.
    CComPtr<ClientDataEx> client;
    if (FAILED(server::QueryFacet(request, client))) return QorLib301::CNameValuePairs::kCodeSetDefault;
    LONG codePage = -1;
    if (FAILED(client->GetCodePage(&codePage))) QorLib301::SAssert(__FILE__, __LINE__, "GetCodePage");
    switch (codePage) {
    case 65001: return QorLib301::CNameValuePairs::kCodeSetUTF8;
    case 1252: return QorLib301::CNameValuePairs::kCodeSetWindows1252;
    case 932: return QorLib301::CNameValuePairs::kCodeSetShiftJIS;
    default:
        if (codePage != -1) QorLib301::SAssert(__FILE__, __LINE__, "codePage", u"Unknown codepage!");
        return QorLib301::CNameValuePairs::kCodeSetDefault;
    }
}

// The backslashes are added after JavaScriptEncode, so they are not escaped again. A script string
// reads \/, \< and \> as the plain characters, while a closing script tag no longer appears
// literally in the page.
SWCharString SafeJavaScriptEncode(const SWCharString& text)
{
    const SWCharString encoded = QorLib301::SWebEncode::JavaScriptEncode(text);
    SWCharString safe;
    for (const char16_t c : encoded.view()) {
        if (c == u'/' || c == u'<' || c == u'>') safe += u'\\';
        safe += c;
    }
    return safe;
}

bool IsConnectionProvider(IConnectionUriHelper* connection, BSTR provider)
{
    if (!connection) return false;
    CComBSTR name;
    if (FAILED(connection->GetProviderName(&name))) return false;
    return BstrEquals(name, provider);
}
