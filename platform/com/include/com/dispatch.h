// Automation interfaces (oleaut32): IDispatch and IEnumVARIANT, with the types
// their methods take. Type information (ITypeInfo) is in com/typeinfo.h.
#pragma once

#include "com/oleauto.h"

using DISPID = LONG;
using MEMBERID = DISPID;

// The id GetIDsOfNames conventionally reports for a name it does not know.
inline constexpr DISPID DISPID_UNKNOWN = -1;
// The default member, used when an object is invoked without naming a member.
inline constexpr DISPID DISPID_VALUE = 0;
// Listed in rgdispidNamedArgs to mark the argument that holds the value a property put assigns.
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
// The member that returns an enumerator, usually an IEnumVARIANT, over a collection.
inline constexpr DISPID DISPID_NEWENUM = -4;

// Invoke flags.
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// The arguments of Invoke, in reverse order of the call's argument list.
struct DISPPARAMS {
    // The named arguments come first, matching rgdispidNamedArgs entry by entry. Positional
    // arguments are reversed, so a call f(a, b) puts b in rgvarg[0] and a in rgvarg[1].
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    // Counts every argument, named ones included, so cNamedArgs is at most cArgs.
    UINT cArgs;
    UINT cNamedArgs;
};

// What Invoke reports with DISP_E_EXCEPTION.
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    // When it is set, the caller invokes it to fill in the remaining fields before reading them.
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

struct ITypeInfo;

struct IDispatch : IUnknown {
    static constexpr IID kIID = MakeGuid("00020400-0000-0000-C000-000000000046");
    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;

protected:
    // The protected destructor stops objects from being deleted through an interface pointer;
    // their lifetime goes through Release.
    ~IDispatch() = default;
};
using LPDISPATCH = IDispatch*;

struct IEnumVARIANT : IUnknown {
    static constexpr IID kIID = MakeGuid("00020404-0000-0000-C000-000000000046");
    virtual HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** ppEnum) = 0;

protected:
    ~IEnumVARIANT() = default;
};

inline constexpr const IID& IID_IDispatch = IDispatch::kIID;
inline constexpr const IID& IID_IEnumVARIANT = IEnumVARIANT::kIID;
