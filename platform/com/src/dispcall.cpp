// DispCallFunc: a call of a method by its offset in an object's method table, with arguments given as VARIANTs.
// An interface pointer points at the table's address; the method is called with the pointer first, as a C++
// virtual function is. libffi lays out the arguments as the platform's calling convention wants them.
#include <ffi.h>

#include <cstring>
#include <new>
#include <vector>

#include "com/typeinfo.h"

namespace {

// VARIANT by value: four 16-bit fields, then the 8-byte value (integer class: it may hold a pointer).
ffi_type* VariantType()
{
    static ffi_type* elements[] = {&ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16,
                                   &ffi_type_uint64, nullptr};
    // Size and alignment given, so that libffi never fills them in (no write to a shared object on a call).
    static_assert(sizeof(VARIANT) == 16 && alignof(VARIANT) == 8);
    static ffi_type type = {16, 8, FFI_TYPE_STRUCT, elements};
    return &type;
}

// The libffi type of an argument or result of VARTYPE vt, and where its value stands in the VARIANT holding it.
ffi_type* TypeOf(VARTYPE vt)
{
    if (vt & VT_BYREF) return &ffi_type_pointer;
    switch (vt) {
    case VT_I1: return &ffi_type_sint8;
    case VT_UI1: return &ffi_type_uint8;
    case VT_I2:
    case VT_BOOL: return &ffi_type_sint16;
    case VT_UI2: return &ffi_type_uint16;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
    case VT_HRESULT: return &ffi_type_sint32;
    case VT_UI4:
    case VT_UINT: return &ffi_type_uint32;
    case VT_I8: return &ffi_type_sint64;
    case VT_UI8: return &ffi_type_uint64;
    case VT_R4: return &ffi_type_float;
    case VT_R8:
    case VT_DATE: return &ffi_type_double;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
    case VT_PTR: return &ffi_type_pointer;
    case VT_VARIANT: return VariantType();
    case VT_EMPTY:
    case VT_VOID: return &ffi_type_void;
    default: return nullptr;
    }
}

// The address of an argument's value: the VARIANT itself for VT_VARIANT, else the start of its value (all
// values start at the union's first byte).
void* ValueOf(VARTYPE vt, VARIANTARG* arg) { return vt == VT_VARIANT ? static_cast<void*>(arg) : &arg->llVal; }

}  // namespace

extern "C" HRESULT DispCallFunc(void* pvInstance, ULONG_PTR oVft, CALLCONV cc, VARTYPE vtReturn, UINT cActuals,
                                VARTYPE* prgvt, VARIANTARG** prgpvarg, VARIANT* pvargResult)
{
    if (!pvInstance || (oVft % sizeof(void*)) != 0 || (cActuals && (!prgvt || !prgpvarg)) || !pvargResult)
        return E_INVALIDARG;
    if (cc != CC_STDCALL && cc != CC_CDECL) return E_INVALIDARG;
    try {
        std::vector<ffi_type*> types(cActuals + 1);
        std::vector<void*> values(cActuals + 1);
        types[0] = &ffi_type_pointer;
        values[0] = &pvInstance;
        for (UINT i = 0; i < cActuals; ++i) {
            types[i + 1] = TypeOf(prgvt[i]);
            if (!types[i + 1] || types[i + 1] == &ffi_type_void || !prgpvarg[i]) return DISP_E_BADVARTYPE;
            values[i + 1] = ValueOf(prgvt[i], prgpvarg[i]);
        }
        ffi_type* result = TypeOf(vtReturn);
        if (!result || vtReturn == VT_VARIANT) return DISP_E_BADVARTYPE;
        ffi_cif cif;
        if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, cActuals + 1, result, types.data()) != FFI_OK) return E_INVALIDARG;

        void* const* table = *static_cast<void* const* const*>(pvInstance);
        void* method = table[oVft / sizeof(void*)];
        // libffi widens integer results to a whole register.
        alignas(8) unsigned char out[sizeof(ffi_arg) > 8 ? sizeof(ffi_arg) : 8] = {};
        ffi_call(&cif, reinterpret_cast<void (*)()>(method), out, values.data());

        VariantInit(pvargResult);
        if (vtReturn == VT_EMPTY || vtReturn == VT_VOID) return S_OK;
        pvargResult->vt = vtReturn == VT_HRESULT ? static_cast<VARTYPE>(VT_ERROR) : vtReturn;
        if (result->type == FFI_TYPE_FLOAT || result->type == FFI_TYPE_DOUBLE || result->type == FFI_TYPE_POINTER ||
            result->size == 8) {
            std::memcpy(&pvargResult->llVal, out, result->size);
        } else {
            // An integer narrower than a register comes back widened in an ffi_arg.
            ffi_arg wide = 0;
            std::memcpy(&wide, out, sizeof wide);
            switch (result->size) {
            case 1: pvargResult->bVal = static_cast<BYTE>(wide); break;
            case 2: pvargResult->uiVal = static_cast<USHORT>(wide); break;
            default: pvargResult->ulVal = static_cast<ULONG>(wide); break;
            }
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
