// OLE Automation (oleaut32): BSTR, VARIANT and SAFEARRAY.
#pragma once

#include "com/unknown.h"

// A BSTR points at the characters; a 32-bit byte length stands before them and
// a NUL after them. A null BSTR reads as "".
using BSTR = OLECHAR*;
using LPBSTR = BSTR*;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    // Types that only type information uses.
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_USERDEFINED = 29,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct IDispatch;

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};
using LPSAFEARRAYBOUND = SAFEARRAYBOUND*;

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

struct VARIANT;
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
    };
};

// VariantChangeType flags.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;

// SAFEARRAY features.
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

extern "C" {
// SysAllocString(nullptr) gives a null BSTR.
BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
void SysFreeString(BSTR bstrString);
UINT SysStringLen(BSTR pbstr);
UINT SysStringByteLen(BSTR bstr);

void VariantInit(VARIANTARG* pvarg);
HRESULT VariantClear(VARIANTARG* pvarg);
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// Converts *pvarSrc (dereferenced when VT_BYREF) to vt into *pvargDest, which may be pvarSrc itself.
// On failure *pvargDest is left as it was. The rules:
// - the same type is copied (VariantCopy); EMPTY gives 0, "", false or the date 0, and any value but
//   NULL, ERROR and objects converts to EMPTY;
// - NULL converts only to NULL and ERROR only to ERROR, each DISP_E_TYPEMISMATCH otherwise;
// - UNKNOWN and DISPATCH convert to each other through QueryInterface (DISP_E_TYPEMISMATCH when the object
//   lacks the interface; a null pointer stays null) and to nothing else (DISP_E_TYPEMISMATCH);
// - numbers: a real rounds half to even on its way to an integer type; a value outside the target's range
//   (or a DATE outside the years 100 to 9999) gives DISP_E_OVERFLOW; BOOL is -1 or 0, and VARIANT_TRUE to an
//   unsigned type keeps its bits (255 for VT_UI1); any non-zero number is true;
// - to text, in the "C" locale: integers in decimal, R8 with up to 15 significant digits and R4 with up to 7
//   ("0.1", "1E+20"), BOOL as "-1"/"0" or "True"/"False" with VARIANT_ALPHABOOL, DATE as "YYYY-MM-DD" when it
//   has no time of day and "YYYY-MM-DD hh:mm:ss" otherwise (seconds rounded);
// - from text: the whole text, white space around it allowed, must be a decimal number ("-1.5e3"), else
//   DISP_E_TYPEMISMATCH; BOOL also accepts "True" and "False" in any case; DATE accepts "YYYY-MM-DD", with an
//   optional time "h:mm" or "h:mm:ss" after a space or "T", or a time alone (on day 0);
// - VT_ARRAY|VT_UI1 and BSTR convert to each other byte for byte;
// - targets other than EMPTY, NULL, I1, I2, I4, I8, UI1, UI2, UI4, INT, UINT, R4, R8, BOOL, BSTR, DATE,
//   UNKNOWN, DISPATCH, ERROR and VT_ARRAY|VT_UI1, and sources of other types, give DISP_E_BADVARTYPE.
// VARIANT_NOVALUEPROP has no effect: an object's value property is never read.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);

// Arrays have one dimension (SafeArrayCreate refuses any other count). Elements of VT_BSTR, VT_UNKNOWN,
// VT_DISPATCH and VT_VARIANT are owned by the array: put and get copy them, destroy frees them.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
UINT SafeArrayGetDim(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

// Compares two BSTRs over their stored lengths; a null BSTR compares as "". The order is the same in
// every locale: first the texts lower-cased (CharLowerBuffW) by code unit, then, for texts that differ
// only in case, at the first such difference the lower-case character first ("a" < "A" < "b").
// NORM_IGNORECASE keeps only the first step. Gives VARCMP_LT, VARCMP_EQ or VARCMP_GT; VARCMP_NULL is
// never given since null is the empty text.
HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID lcid, ULONG dwFlags);
}

inline constexpr HRESULT VARCMP_LT = 0;
inline constexpr HRESULT VARCMP_EQ = 1;
inline constexpr HRESULT VARCMP_GT = 2;
inline constexpr HRESULT VARCMP_NULL = 3;
inline constexpr ULONG NORM_IGNORECASE = 0x00000001;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
