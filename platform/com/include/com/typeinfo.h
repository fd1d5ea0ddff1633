// Type information (oleaut32): a library's type library, read from its "TYPELIB" resource (see
// com/typelibdesc.h for the text form), seen through ITypeLib and ITypeInfo, and the calls that dispatch
// through it: ITypeInfo::GetIDsOfNames and ITypeInfo::Invoke, DispGetIDsOfNames, DispInvoke and DispCallFunc.
//
// An interface's methods stand in its type information in the order of its method table, each with its
// dispatch id, its invoke kind and its table offset (FUNCDESC::oVft): Invoke converts the VARIANT arguments to
// the declared parameter types (VariantChangeType) and calls the method at that offset of the object's table,
// as Windows does.
#pragma once

#include "com/dispatch.h"

using HREFTYPE = DWORD;

enum TYPEKIND {
    TKIND_ENUM,
    TKIND_RECORD,
    TKIND_MODULE,
    TKIND_INTERFACE,
    TKIND_DISPATCH,
    TKIND_COCLASS,
    TKIND_ALIAS,
    TKIND_UNION,
    TKIND_MAX
};

enum FUNCKIND { FUNC_VIRTUAL, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };

enum INVOKEKIND {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8,
};

enum CALLCONV { CC_FASTCALL = 0, CC_CDECL = 1, CC_MSCPASCAL = 2, CC_PASCAL = 2, CC_MACPASCAL = 3, CC_STDCALL = 4 };

enum SYSKIND { SYS_WIN16, SYS_WIN32, SYS_MAC, SYS_WIN64 };

inline constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

// Parameter flags (PARAMDESC::wParamFlags).
inline constexpr USHORT PARAMFLAG_NONE = 0x00;
inline constexpr USHORT PARAMFLAG_FIN = 0x01;
inline constexpr USHORT PARAMFLAG_FOUT = 0x02;
inline constexpr USHORT PARAMFLAG_FLCID = 0x04;
inline constexpr USHORT PARAMFLAG_FRETVAL = 0x08;
inline constexpr USHORT PARAMFLAG_FOPT = 0x10;

// Type flags (TYPEATTR::wTypeFlags).
inline constexpr WORD TYPEFLAG_FCANCREATE = 0x0002;
inline constexpr WORD TYPEFLAG_FHIDDEN = 0x0010;
inline constexpr WORD TYPEFLAG_FDUAL = 0x0040;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x0100;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

// Function flags (FUNCDESC::wFuncFlags).
inline constexpr WORD FUNCFLAG_FRESTRICTED = 0x0001;
inline constexpr WORD FUNCFLAG_FHIDDEN = 0x0040;

// Implemented-interface flags of a coclass.
inline constexpr INT IMPLTYPEFLAG_FDEFAULT = 0x1;

// A type: a VARTYPE, or VT_PTR to the type lptdesc points at, or VT_USERDEFINED for the type that GetRefTypeInfo
// gives for hreftype.
struct TYPEDESC {
    union {
        TYPEDESC* lptdesc;
        HREFTYPE hreftype;
    };
    VARTYPE vt;
};

struct PARAMDESC {
    void* pparamdescex;  // default values are not described: always null
    USHORT wParamFlags;
};

struct IDLDESC {
    ULONG_PTR dwReserved;
    USHORT wIDLFlags;
};

struct ELEMDESC {
    TYPEDESC tdesc;
    union {
        IDLDESC idldesc;
        PARAMDESC paramdesc;
    };
};

struct FUNCDESC {
    MEMBERID memid;
    SCODE* lprgscode;
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    SHORT cParams;
    SHORT cParamsOpt;
    SHORT oVft;  // byte offset of the method in the interface's table
    SHORT cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
};

struct VARDESC;

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;  // bytes of the interface's whole table, inherited methods included
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
    IDLDESC idldescType;
};

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

struct ITypeComp;
struct ITypeLib;

// Positions as on Windows. Not described here, and answering E_NOTIMPL: GetTypeComp, GetDllEntry,
// AddressOfMember and GetMops (nothing of this system has modules or bound names). A type has no variables
// (GetVarDesc: TYPE_E_ELEMENTNOTFOUND).
struct ITypeInfo : IUnknown {
    static constexpr IID kIID = MakeGuid("00020401-0000-0000-C000-000000000046");
    virtual HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;                                            // 3
    virtual HRESULT GetTypeComp(ITypeComp** ppTComp) = 0;                                              // 4
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) = 0;                                // 5
    virtual HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) = 0;                                   // 6
    virtual HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;    // 7
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) = 0;                          // 8
    virtual HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) = 0;                             // 9
    virtual HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;             // 10
    virtual HRESULT Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;            // 11
    virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                     DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;                  // 12
    virtual HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName,
                                WORD* pwOrdinal) = 0;                                                  // 13
    virtual HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;                        // 14
    virtual HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND invKind, PVOID* ppv) = 0;               // 15
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) = 0;               // 16
    virtual HRESULT GetMops(MEMBERID memid, BSTR* pBstrMops) = 0;                                      // 17
    virtual HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) = 0;                         // 18
    virtual void ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;                                             // 19
    virtual void ReleaseFuncDesc(FUNCDESC* pFuncDesc) = 0;                                             // 20
    virtual void ReleaseVarDesc(VARDESC* pVarDesc) = 0;                                                // 21

protected:
    ~ITypeInfo() = default;
};

// Positions as on Windows; GetTypeComp and FindName answer E_NOTIMPL.
struct ITypeLib : IUnknown {
    static constexpr IID kIID = MakeGuid("00020402-0000-0000-C000-000000000046");
    virtual UINT GetTypeInfoCount() = 0;                                                               // 3
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;                                  // 4
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) = 0;                                 // 5
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) = 0;                          // 6
    virtual HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) = 0;                                             // 7
    virtual HRESULT GetTypeComp(ITypeComp** ppTComp) = 0;                                              // 8
    virtual HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                     BSTR* pBstrHelpFile) = 0;                                         // 9
    virtual HRESULT IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) = 0;                      // 10
    virtual HRESULT FindName(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                             USHORT* pcFound) = 0;                                                     // 11
    virtual void ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;                                             // 12

protected:
    ~ITypeLib() = default;
};

inline constexpr const IID& IID_ITypeInfo = ITypeInfo::kIID;
inline constexpr const IID& IID_ITypeLib = ITypeLib::kIID;

extern "C" {
// Reads the type library of a module: szFile is the module's full path, followed by "\N" for its TYPELIB
// resource N (1 when not given). A module that is not loaded is loaded for the time of the reading.
// TYPE_E_CANTLOADLIBRARY when there is no such module or resource, or the description is malformed.
HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);
// The registered path of a type library: the given major version, the highest registered minor version not
// below wMin, and the locale lcid, its primary language, or 0. TYPE_E_LIBNOTREGISTERED when there is none.
HRESULT QueryPathOfRegTypeLib(REFGUID guid, USHORT wMaj, USHORT wMin, LCID lcid, BSTR* lpbstrPathName);
// LoadTypeLib of the registered path; TYPE_E_LIBNOTREGISTERED when the library read is another one.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib);

// Calls the method at byte offset oVft of pvInstance's method table (cc CC_STDCALL or CC_CDECL) with the
// cActuals arguments prgpvarg, each read as its prgvt type (VT_VARIANT passes the VARIANT itself by value;
// VT_BYREF types, VT_PTR, VT_BSTR and interfaces pass the pointer). The result, of type vtReturn (VT_ERROR or
// VT_HRESULT for an HRESULT, VT_EMPTY for none), lands in *pvargResult. DISP_E_BADVARTYPE for a type it cannot
// pass; E_INVALIDARG for a null instance.
HRESULT DispCallFunc(void* pvInstance, ULONG_PTR oVft, CALLCONV cc, VARTYPE vtReturn, UINT cActuals,
                     VARTYPE* prgvt, VARIANTARG** prgpvarg, VARIANT* pvargResult);

// ptinfo->GetIDsOfNames and ptinfo->Invoke.
HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames, DISPID* rgdispid);
HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags, DISPPARAMS* pparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr);
}
