// The logon rules of an analysis report's OLAP connection, around one object of
// the OLAP client's connection URI class (olapclient/connection.h): which
// authentication type a report uses, how stored credentials are blanked, and
// how a connection to an "sap" data source is rewritten to log on with the
// user's platform session. The plug-in never parses a connection URI itself.
//
// Like the rest of the OLAP document functions, these report a failing HRESULT
// by throwing it as a `long`; each function says whether it lets one out.
//
// Authentication types (the report's "SI_AUTHENTICATION_TYPE", VT_I4):
//   0 none could be derived (the parameter XML does not parse)
//   1 use the credentials saved in the connection
//   2 prompt the user for credentials
//   3 do not prompt
#pragma once

#include "atl/atlcomcli.h"
#include "com/oleauto.h"
#include "olapclient/connection.h"
#include "reportserver/objectmodel.h"

inline constexpr LONG kAuthenticationNone = 0;
inline constexpr LONG kAuthenticationSavedCredentials = 1;
inline constexpr LONG kAuthenticationPrompt = 2;
inline constexpr LONG kAuthenticationNoPrompt = 3;

// The results of ConnectionUriHelper::BuildSessionLogonUri.
inline constexpr LONG kSessionLogonFailed = 0;
inline constexpr LONG kSessionLogonRefused = 2;
inline constexpr LONG kSessionLogonBuilt = 3;

// Holds one connection object for one page operation; releases it at its end.
class ConnectionUriHelper {
public:
    ConnectionUriHelper() = default;
    ConnectionUriHelper(const ConnectionUriHelper&) = delete;
    ConnectionUriHelper& operator=(const ConnectionUriHelper&) = delete;

    // Creates a connection object (in-process, handler or local server) in place
    // of any held one and hands it the URI (SetUri; its failure is not reported).
    // S_OK, or the creation's failing HRESULT (the holder then keeps what it had).
    HRESULT Create(BSTR uri);

    // Hands the URI to the object; a null URI, a missing object and a failure do nothing.
    void SetUri(BSTR uri);
    // A new BSTR with the object's current URI (the caller frees it); null when
    // there is no object or it fails.
    BSTR GetUri();
    // True when the object's provider name equals text exactly (VarBstrCmp,
    // user default locale, no flags). A name the object cannot give counts as
    // empty, so then only a null or empty text matches.
    bool IsProvider(const OLECHAR* text);

    // The type the connection itself implies: 1 when its parameter XML has an
    // Item with paramName "USER" and a value attribute (even empty), else 3 for
    // the provider "odbo" and 2 for any other; 0 when the XML does not parse.
    // Throws E_POINTER without an object, and the failing HRESULT of getting the
    // parameters, their XML, the DOM document or of loadXML.
    LONG GetDefaultAuthenticationType();

    // The report's authentication type: 0 for a null info object; else its
    // "SI_AUTHENTICATION_TYPE" converted to VT_I4 (0 when it does not convert)
    // when that reads with S_OK; else 2 when "OLAPLogonRequired" reads with S_OK
    // and its boolean field is VARIANT_TRUE; else GetDefaultAuthenticationType,
    // which is put as "SI_AUTHENTICATION_TYPE" and, when the put answers S_OK,
    // committed through the repository of the info object's parent collection
    // (the commit's result is not looked at). Throws E_POINTER without an object
    // and what GetDefaultAuthenticationType and the commit's preparation throw
    // (a missing parent collection or repository: E_POINTER).
    LONG ResolveAuthenticationType(ISInfoObject* info);

    // Rewrites the connection to log on with the platform session: for the
    // provider "sap" resets "USESAPLOGON" (when present), clears the credential
    // items and puts sessionId into "SESSIONID" (when present); for every
    // provider asks the object to rebuild (Open with an empty VARIANT and 1).
    // 3 with the new URI in *out; 2 when the object refused to rebuild; 0 without
    // an object or when a step failed (*out untouched then). Nothing is thrown.
    LONG BuildSessionLogonUri(BSTR sessionId, BSTR* out);

    // The held object (null before a successful Create), for the pages that use
    // its methods directly.
    IConnectionUriHelper* get() const noexcept { return m_helper; }
    IConnectionUriHelper* operator->() const noexcept { return m_helper; }
    explicit operator bool() const noexcept { return m_helper != nullptr; }

private:
    ATL::CComPtr<IConnectionUriHelper> m_helper;
};

// Resets the items "USER", "PWD" and "PASSWD", in this order, where the
// collection has them. A null collection does nothing; nothing is thrown.
void ClearCredentialItems(IConnectionParameters* parameters);
