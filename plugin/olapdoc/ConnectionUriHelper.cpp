/*
 * Wraps one connection-URI helper COM object, kept in m_helper, and answers questions about its
 * provider and logon. Create must run first: every other method returns early, returns false,
 * returns null or throws E_POINTER while m_helper is null. Check and Throw raise failures as
 * exceptions. Create and BuildSessionLogonUri turn these into results, while
 * GetDefaultAuthenticationType and ResolveAuthenticationType let them reach the caller. The
 * authentication type comes from the info object's stored property when there is one, and
 * otherwise from the parameter XML that the helper gives.
 */
#include "olapdoc/ConnectionUriHelper.h"

#include <new>
#include <string_view>

#include "com/activation.h"
#include "msxml/msxml.h"
#include "olapdoc/ThrowHResult.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using olapdoc::Check;
using olapdoc::Throw;

namespace {

constexpr DWORD kCreateContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// The item of that name, or null when the lookup fails or gives none.
CComPtr<IConnectionParameter> FindItem(IConnectionParameters* parameters, const OLECHAR* name)
{
    CComPtr<IConnectionParameter> item;
    // Releases anything written on failure, so a failed lookup gives null.
    if (FAILED(parameters->GetParameter(CComVariant(name), &item))) item.Release();
    return item;
}

// Whether an element of the parameter document has the paramName "USER" (exactly).
bool IsUserItem(IXMLDOMNode* node)
{
    CComPtr<IXMLDOMElement> element;
    if (FAILED(node->QueryInterface(&element)) || !element) return false;
    CComVariant name;
    // MSXML gives S_FALSE for an absent attribute, so only S_OK with a string counts; the match is
    // case-sensitive.
    if (element->getAttribute(CComBSTR(u"paramName"), &name) != S_OK || name.vt != VT_BSTR) return false;
    return std::u16string_view(name.bstrVal, SysStringLen(name.bstrVal)) == u"USER";
}

// The first Item element (in document order) whose paramName is "USER", or null.
// The elements are walked; no outside text goes into an expression.
CComPtr<IXMLDOMElement> FindUserItem(IXMLDOMDocument* document)
{
    CComPtr<IXMLDOMNodeList> items;
    if (document->getElementsByTagName(CComBSTR(u"Item"), &items) != S_OK || !items) return nullptr;
    LONG count = 0;
    if (FAILED(items->get_length(&count))) return nullptr;
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> node;
        if (items->get_item(i, &node) != S_OK || !node) continue;
        if (!IsUserItem(node)) continue;
        CComPtr<IXMLDOMElement> element;
        node->QueryInterface(&element);
        return element;
    }
    return nullptr;
}

// The boolean field of a value; types whose field holds a pointer count as false.
bool BooleanFieldIsTrue(const VARIANT& value)
{
    // A by-reference or array value keeps a pointer in the union, so its boolVal bits mean
    // nothing.
    if ((value.vt & (VT_BYREF | VT_ARRAY)) != 0) return false;
    switch (value.vt) {
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return false;
    default:
        // Only bits equal to VARIANT_TRUE (-1) count as true, so a VT_BOOL of VARIANT_FALSE (0)
        // gives false.
        return value.boolVal == VARIANT_TRUE;
    }
}

}  // namespace

HRESULT ConnectionUriHelper::Create(BSTR uri)
{
    try {
        CComPtr<IConnectionUriHelper> created;
        HRESULT hr = CoCreateInstance(CLSID_ConnectionUriHelper, nullptr, kCreateContext, IID_IConnectionUriHelper,
                                      reinterpret_cast<void**>(&created));
        Check(hr);
        m_helper = created;
        SetUri(uri);
        return S_OK;
    } catch (long hr) {
        return static_cast<HRESULT>(hr);
    }
}

void ConnectionUriHelper::SetUri(BSTR uri)
{
    // A null URI leaves the helper's current URI unchanged.
    if (uri == nullptr || !m_helper) return;
    m_helper->SetUri(uri);  // a URI the object cannot use is the caller's to find out
}

BSTR ConnectionUriHelper::GetUri()
{
    if (!m_helper) return nullptr;
    BSTR uri = nullptr;
    if (FAILED(m_helper->GetUri(&uri))) {
        // Frees anything the helper may have written before it failed. On success the caller owns
        // the returned BSTR.
        SysFreeString(uri);
        return nullptr;
    }
    return uri;
}

bool ConnectionUriHelper::IsProvider(const OLECHAR* text)
{
    try {
        CComBSTR wanted(text);
        // A non-null text whose copy came back null means the allocation failed, so the answer is
        // false instead of matching an empty name.
        if (text != nullptr && !wanted) return false;
        CComBSTR name;
        // With no name, an empty one is compared. VarBstrCmp with flags 0 does not ignore case, so
        // "ODBO" does not match "odbo".
        if (!m_helper || FAILED(m_helper->GetProviderName(&name))) name.Empty();
        return VarBstrCmp(name, wanted, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
    } catch (...) {
        return false;
    }
}

LONG ConnectionUriHelper::GetDefaultAuthenticationType()
{
    if (!m_helper) Throw(E_POINTER);

    CComPtr<IConnectionParameters> parameters;
    Check(m_helper->GetParameters(&parameters));
    if (!parameters) Throw(E_POINTER);
    CComBSTR xml;
    Check(parameters->GetParametersXml(&xml));

    CComPtr<IXMLDOMDocument> document;
    Check(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                    reinterpret_cast<void**>(&document)));
    if (!document) Throw(E_POINTER);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    Check(document->loadXML(xml, &loaded));
    // Parameter XML that does not parse gives no authentication.
    if (loaded != VARIANT_TRUE) return kAuthenticationNone;

    if (CComPtr<IXMLDOMElement> user = FindUserItem(document)) {
        CComVariant value;
        user->getAttribute(CComBSTR(u"value"), &value);
        // An absent value attribute reads as VT_NULL. Any present value, even an empty string,
        // means credentials are saved.
        if (value.vt != VT_NULL) return kAuthenticationSavedCredentials;
    }
    return IsProvider(u"odbo") ? kAuthenticationNoPrompt : kAuthenticationPrompt;
}

LONG ConnectionUriHelper::ResolveAuthenticationType(ISInfoObject* info)
{
    if (!m_helper) Throw(E_POINTER);
    if (info == nullptr) return kAuthenticationNone;

    CComVariant stored;
    if (info->get_Property(CComBSTR(u"SI_AUTHENTICATION_TYPE"), &stored) == S_OK) {
        CComVariant converted;
        // A stored value that cannot become VT_I4 gives no authentication instead of a guessed
        // type.
        if (FAILED(VariantChangeType(&converted, &stored, 0, VT_I4))) return kAuthenticationNone;
        return converted.lVal;
    }

    CComVariant logonRequired;
    if (info->get_Property(CComBSTR(u"OLAPLogonRequired"), &logonRequired) == S_OK &&
        BooleanFieldIsTrue(logonRequired))
        return kAuthenticationPrompt;

    // Reached only when nothing is stored and no logon is required. The computed type is written
    // back so later calls read it.
    const LONG type = GetDefaultAuthenticationType();
    CComVariant value(static_cast<int>(type), VT_I4);
    if (info->put_Property(CComBSTR(u"SI_AUTHENTICATION_TYPE"), value) == S_OK) {
        CComPtr<ISInfoObjects> collection;
        Check(info->get_ParentInfoObjects(&collection));
        if (!collection) Throw(E_POINTER);
        CComPtr<IDepotix> depotix;
        Check(collection->get_Depotix(&depotix));
        if (!depotix) Throw(E_POINTER);
        // Reached only when the property was set. The commit goes through the depot of the info
        // object's parent collection.
        depotix->Commit(collection);  // not stored: computed again next time
    }
    return type;
}

LONG ConnectionUriHelper::BuildSessionLogonUri(BSTR sessionId, BSTR* out)
{
    if (!m_helper) return kSessionLogonFailed;
    try {
        // Only an SAP provider gets its SAP-logon flag reset, its credentials cleared and the
        // session id set before opening.
        if (IsProvider(u"sap")) {
            CComPtr<IConnectionParameters> parameters;
            Check(m_helper->GetParameters(&parameters));
            if (!parameters) Throw(E_POINTER);
            if (CComPtr<IConnectionParameter> sapLogon = FindItem(parameters, u"USESAPLOGON")) sapLogon->ResetValue();
            ClearCredentialItems(parameters);
            if (CComPtr<IConnectionParameter> session = FindItem(parameters, u"SESSIONID"))
                Check(session->PutValue(sessionId));
        }
        // A refused Open is reported apart from a thrown error, which gives kSessionLogonFailed.
        if (FAILED(m_helper->Open(CComVariant(), 1))) return kSessionLogonRefused;
        // A null out pointer is found only after Open, and it throws, so the result is
        // kSessionLogonFailed.
        if (out == nullptr) Throw(E_POINTER);
        *out = GetUri();
        return kSessionLogonBuilt;
    } catch (...) {
        return kSessionLogonFailed;
    }
}

void ClearCredentialItems(IConnectionParameters* parameters)
{
    if (parameters == nullptr) return;
    try {
        // Each of the three names that is present has its value reset, and absent ones are
        // skipped.
        for (const OLECHAR* name : {u"USER", u"PWD", u"PASSWD"})
            if (CComPtr<IConnectionParameter> item = FindItem(parameters, name)) item->ResetValue();
    } catch (...) {
        // Only an allocation can fail here; the items stay as they are.
    }
}
