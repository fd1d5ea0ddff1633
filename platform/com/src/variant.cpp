// VARIANT life cycle: what a VARIANT owns (a BSTR, an interface reference, an array) is freed by
// VariantClear and duplicated by VariantCopy; a VT_BYREF VARIANT owns nothing.
#include "com/dispatch.h"
#include "internal.h"

namespace {

constexpr VARTYPE kFlags = VT_ARRAY | VT_BYREF;

bool IsValidBaseType(VARTYPE base)
{
    return base <= VT_DECIMAL || (base >= VT_I1 && base <= VT_UINT);
}

}  // namespace

bool com::detail::IsValidVartype(VARTYPE vt)
{
    const VARTYPE base = vt & VT_TYPEMASK;
    const VARTYPE flags = vt & ~VT_TYPEMASK;
    if ((flags & ~kFlags) != 0 || !IsValidBaseType(base)) return false;
    if (flags == 0) return base != VT_VARIANT;
    // EMPTY and NULL stand alone; a VARIANT is only ever referred to or held in an array.
    return base != VT_EMPTY && base != VT_NULL;
}

extern "C" {

void VariantInit(VARIANTARG* pvarg)
{
    if (!pvarg) return;
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
    pvarg->llVal = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg)
{
    if (!pvarg) return E_INVALIDARG;
    const VARTYPE vt = pvarg->vt;
    if (!com::detail::IsValidVartype(vt)) return DISP_E_BADVARTYPE;
    if (vt & VT_ARRAY && !(vt & VT_BYREF)) {
        // A locked array stays, and so does the VARIANT that holds it.
        const HRESULT hr = SafeArrayDestroy(pvarg->parray);
        if (FAILED(hr)) return hr;
    }
    VARIANT old = *pvarg;
    VariantInit(pvarg);
    // Released after the VARIANT is emptied: a Release may reach this VARIANT again.
    switch (old.vt) {
    case VT_BSTR: SysFreeString(old.bstrVal); break;
    case VT_UNKNOWN:
        if (old.punkVal) old.punkVal->Release();
        break;
    case VT_DISPATCH:
        if (old.pdispVal) old.pdispVal->Release();
        break;
    default: break;
    }
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc)
{
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    if (pvargDest == pvargSrc) return S_OK;
    const VARTYPE vt = pvargSrc->vt;
    if (!com::detail::IsValidVartype(vt)) return DISP_E_BADVARTYPE;

    VARIANT copy = *pvargSrc;
    if (vt & VT_BYREF) {
        // The pointer itself is the value.
    } else if (vt & VT_ARRAY) {
        if (pvargSrc->parray) {
            const HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
            if (FAILED(hr)) return hr;
        }
    } else if (vt == VT_BSTR) {
        bool ok = true;
        copy.bstrVal = com::detail::CopyBstr(pvargSrc->bstrVal, ok);
        if (!ok) return E_OUTOFMEMORY;
    } else if (vt == VT_UNKNOWN && copy.punkVal) {
        copy.punkVal->AddRef();
    } else if (vt == VT_DISPATCH && copy.pdispVal) {
        copy.pdispVal->AddRef();
    }
    // The copy owns its value before the destination lets go of what it holds, which may be the same object.
    const HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvargDest = copy;
    return S_OK;
}

}  // extern "C"
