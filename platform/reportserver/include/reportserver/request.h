// The facets of a page request. The platform's web page server hands each page
// request to the plug-in as one COM object; the plug-in reaches its facets by
// QueryInterface with the ids below. Each facet derives from IUnknown and its
// methods stand in the platform's order (the plug-in calls them by position),
// so only methods may be appended, never inserted or reordered. A failure code
// is all that a caller tests.
#pragma once

#include "com/oleauto.h"

// The response body.
struct PageOutput : IUnknown {
    static constexpr IID kIID = MakeGuid("638E21E3-3A20-11D3-9038-00A0C9DAC8C2");
    // The text is (a part of) the response body.
    virtual HRESULT WriteText(BSTR text) = 0;
    // The bytes (a SAFEARRAY of VT_UI1) are the response body.
    virtual HRESULT WriteBytes(SAFEARRAY* bytes) = 0;

protected:
    ~PageOutput() = default;
};

// The request itself: no methods are called on it; the object a page writer
// holds is asked for it in order to reach ClientData and ErrorLog.
struct PageRequest : IUnknown {
    static constexpr IID kIID = MakeGuid("638E21E1-3A20-11D3-9038-00A0C9DAC8C2");

protected:
    ~PageRequest() = default;
};

// Fields and the parts of the request URL.
struct ClientData : IUnknown {
    static constexpr IID kIID = MakeGuid("3D6D2500-4C26-11D3-A6AA-00A0C9EE6E6B");
    // A form or query field; a failure when the field is absent.
    virtual HRESULT GetPostValue(BSTR name, BSTR* value) = 0;
    // "http" or "https" (a caller appends "://").
    virtual HRESULT GetProtocol(BSTR* protocol) = 0;
    virtual HRESULT GetServerName(BSTR* name) = 0;
    // Port 80 is left out of rebuilt URLs by the callers.
    virtual HRESULT GetServerPort(LONG* port) = 0;
    // The server variable SCRIPT_NAME.
    virtual HRESULT GetScriptName(BSTR* name) = 0;
    // The query string without "?".
    virtual HRESULT GetQueryString(BSTR* query) = 0;
    // The server variable PATH_INFO.
    virtual HRESULT GetPathInfo(BSTR* pathInfo) = 0;

protected:
    ~ClientData() = default;
};

// More of the request: the browser's languages, the raw body, its code page.
struct ClientDataEx : IUnknown {
    static constexpr IID kIID = MakeGuid("29636490-4C26-11D3-A6AA-00A0C9EE6E6B");
    // As ClientData::GetPostValue.
    virtual HRESULT GetPostValue(BSTR name, BSTR* value) = 0;
    // The Accept-Language header as the browser sent it ("de-de,en;q=0.5").
    virtual HRESULT GetAcceptLanguage(BSTR* languages) = 0;
    // The raw posted body as a SAFEARRAY of VT_UI1.
    virtual HRESULT GetPostData(SAFEARRAY** data) = 0;
    // The code page of the request; -1 for the user's default.
    virtual HRESULT GetCodePage(LONG* codePage) = 0;

protected:
    ~ClientDataEx() = default;
};

// Response headers.
struct HttpHeader : IUnknown {
    static constexpr IID kIID = MakeGuid("35FED810-5404-11D3-A6AE-00A0C9EE6E6B");
    virtual HRESULT SetMimeType(BSTR mimeType) = 0;
    virtual HRESULT SetDataDate(DATE date) = 0;
    virtual HRESULT SetDataExpiry(DATE expiry) = 0;
    // One whole header line, such as "Pragma: No-cache".
    virtual HRESULT AddHeader(BSTR line) = 0;

protected:
    ~HttpHeader() = default;
};

// The web page server's error log.
struct ErrorLog : IUnknown {
    static constexpr IID kIID = MakeGuid("63082DC0-5404-11D3-A6AE-00A0C9EE6E6B");
    // Callers pass level 2.
    virtual HRESULT LogMessage(LONG level, BSTR text) = 0;
    virtual HRESULT ReportError(BSTR location, BSTR function, BSTR message) = 0;

protected:
    ~ErrorLog() = default;
};

// Values of the user's web session: they live as long as the session and are
// shared by all requests of that session.
struct SessionData : IUnknown {
    static constexpr IID kIID = MakeGuid("436D03F0-5404-11D3-A6AE-00A0C9EE6E6B");
    virtual HRESULT SetValue(BSTR name, VARIANT value) = 0;
    // A failure when the value is not set.
    virtual HRESULT GetValue(BSTR name, VARIANT* value) = 0;
    virtual HRESULT RemoveValue(BSTR name) = 0;
    virtual HRESULT GetSessionId(BSTR* id) = 0;

protected:
    ~SessionData() = default;
};

// The request's cookies.
struct CookieData : IUnknown {
    static constexpr IID kIID = MakeGuid("45190820-51C9-11D3-A6AE-00A0C9EE6E6B");
    // A failure when there is no such cookie.
    virtual HRESULT GetCookie(BSTR name, BSTR* value) = 0;

protected:
    ~CookieData() = default;
};

// The web server's variables.
struct ServerVariables : IUnknown {
    static constexpr IID kIID = MakeGuid("03AECC35-70F0-43C9-96AD-ADDE583B7A3B");
    virtual HRESULT GetVariable(BSTR name, BSTR* value) = 0;

protected:
    ~ServerVariables() = default;
};

inline constexpr const IID& IID_PageOutput = PageOutput::kIID;
inline constexpr const IID& IID_PageRequest = PageRequest::kIID;
inline constexpr const IID& IID_ClientData = ClientData::kIID;
inline constexpr const IID& IID_ClientDataEx = ClientDataEx::kIID;
inline constexpr const IID& IID_HttpHeader = HttpHeader::kIID;
inline constexpr const IID& IID_ErrorLog = ErrorLog::kIID;
inline constexpr const IID& IID_SessionData = SessionData::kIID;
inline constexpr const IID& IID_CookieData = CookieData::kIID;
inline constexpr const IID& IID_ServerVariables = ServerVariables::kIID;
