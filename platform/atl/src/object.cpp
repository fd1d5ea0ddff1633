// Interface-map lookup and the comparison of CComVariant.
#include <cstring>

#include "atl/atlcom.h"

namespace ATL {

// The map is walked until its End entry. IUnknown is always served by the first entry, which must
// be Simple, so every request for IUnknown yields the same pointer. Simple entries cast pThis and
// AddRef the result. Function entries are called only when the iid matches. Blind entries are
// called for every iid that reaches them.
HRESULT AtlInternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid, void** ppvObject)
{
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (!pThis || !pEntries) return E_UNEXPECTED;
    if (InlineIsEqualGUID(iid, IID_IUnknown)) {
        // A map whose first entry is not Simple cannot answer IUnknown.
        if (pEntries->kind != _ATL_INTMAP_ENTRY::Simple) return E_NOINTERFACE;
        auto* unk = static_cast<IUnknown*>(pEntries->pfnCast(pThis));
        unk->AddRef();
        *ppvObject = unk;
        return S_OK;
    }
    for (const _ATL_INTMAP_ENTRY* e = pEntries; e->kind != _ATL_INTMAP_ENTRY::End; ++e) {
        switch (e->kind) {
        case _ATL_INTMAP_ENTRY::Simple:
            if (InlineIsEqualGUID(iid, *e->piid)) {
                auto* unk = static_cast<IUnknown*>(e->pfnCast(pThis));
                unk->AddRef();
                *ppvObject = unk;
                return S_OK;
            }
            break;
        case _ATL_INTMAP_ENTRY::Function:
            if (InlineIsEqualGUID(iid, *e->piid)) return e->pFunc(pThis, iid, ppvObject, e->dw);
            break;
        case _ATL_INTMAP_ENTRY::Blind: {
            HRESULT hr = e->pFunc(pThis, iid, ppvObject, e->dw);
            // Only an exact S_OK ends the search. Any other result, including S_FALSE, resets the
            // output and moves on to the next entry.
            if (hr == S_OK) return hr;
            *ppvObject = nullptr;
            break;
        }
        case _ATL_INTMAP_ENTRY::End:
            break;
        }
    }
    return E_NOINTERFACE;
}

// dw holds a function that reads the inner object from pThis. A null inner object means no
// interface; otherwise the inner QueryInterface result is returned unchanged.
HRESULT WINAPI _AtlDelegate(void* pThis, REFIID riid, LPVOID* ppv, DWORD_PTR dw)
{
    auto reader = reinterpret_cast<IUnknown* (*)(void*)>(dw);
    IUnknown* inner = reader(pThis);
    if (!inner) return E_NOINTERFACE;
    return inner->QueryInterface(riid, ppv);
}

// A variant always equals itself. Different vt values are never equal, so 1 as VT_I4 differs from
// 1 as VT_I2. Any vt not listed below compares unequal unless both sides are the same object.
bool CComVariant::operator==(const VARIANT& var) const noexcept
{
    if (static_cast<const VARIANT*>(this) == &var) return true;
    if (vt != var.vt) return false;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
        return true;
    case VT_BOOL:
        return boolVal == var.boolVal;
    case VT_UI1:
        return bVal == var.bVal;
    case VT_I1:
        return cVal == var.cVal;
    case VT_I2:
        return iVal == var.iVal;
    case VT_UI2:
        return uiVal == var.uiVal;
    case VT_I4:
    case VT_INT:
        return lVal == var.lVal;
    case VT_UI4:
    case VT_UINT:
        return ulVal == var.ulVal;
    case VT_I8:
        return llVal == var.llVal;
    case VT_UI8:
        return ullVal == var.ullVal;
    case VT_R4:
        return fltVal == var.fltVal;
    case VT_R8:
        // This is ordinary floating-point comparison: NaN never equals itself, and +0 equals -0.
        return dblVal == var.dblVal;
    case VT_DATE:
        return date == var.date;
    case VT_ERROR:
        return scode == var.scode;
    case VT_BSTR: {
        // Strings are compared by byte length and then byte by byte. A null BSTR has length 0, so
        // it equals an empty one, and the n == 0 test keeps null pointers away from memcmp.
        const UINT n = SysStringByteLen(bstrVal);
        return n == SysStringByteLen(var.bstrVal) && (n == 0 || std::memcmp(bstrVal, var.bstrVal, n) == 0);
    }
    case VT_UNKNOWN:
        // Interface pointers are compared by address only, not by COM identity.
        return punkVal == var.punkVal;
    case VT_DISPATCH:
        return pdispVal == var.pdispVal;
    default:
        return false;
    }
}

}  // namespace ATL
