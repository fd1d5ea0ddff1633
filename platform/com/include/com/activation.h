// Class activation (ole32): CoCreateInstance looks first at the classes
// registered in this process, then at the registry's InprocServer32 entry,
// which it loads through the loader and asks through DllGetClassObject.
//
// The platform's own classes (the DOM document, the OLAP client's and the
// report server's classes) are found the second way, as installed system
// classes: every registry the process opens holds them (win/registry.h), each
// naming the platform library that serves it, and that library is loaded on
// the first creation when the process has not loaded it yet.
#pragma once

#include <functional>

#include "com/oleauto.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_INPROC = 0x3;
inline constexpr DWORD CLSCTX_SERVER = 0x15;
inline constexpr DWORD CLSCTX_ALL = 0x17;


inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;

// Marshaling destination contexts.
inline constexpr DWORD MSHCTX_LOCAL = 0;
inline constexpr DWORD MSHCTX_NOSHAREDMEM = 1;
inline constexpr DWORD MSHCTX_DIFFERENTMACHINE = 2;
inline constexpr DWORD MSHCTX_INPROC = 3;
inline constexpr DWORD MSHCTX_CROSSCTX = 4;

// The class that unmarshals what the free-threaded marshaler marshals within the process.
inline constexpr CLSID CLSID_InProcFreeMarshaler = MakeGuid("0000033A-0000-0000-C000-000000000046");

struct IMarshal : IUnknown {
    static constexpr IID kIID = MakeGuid("00000003-0000-0000-C000-000000000046");
    virtual HRESULT GetUnmarshalClass(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                      DWORD mshlflags, CLSID* pCid) = 0;
    virtual HRESULT GetMarshalSizeMax(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                      DWORD mshlflags, DWORD* pSize) = 0;
    virtual HRESULT MarshalInterface(IUnknown* pStm, REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                     DWORD mshlflags) = 0;
    virtual HRESULT UnmarshalInterface(IUnknown* pStm, REFIID riid, void** ppv) = 0;
    virtual HRESULT ReleaseMarshalData(IUnknown* pStm) = 0;
    virtual HRESULT DisconnectObject(DWORD dwReserved) = 0;

protected:
    ~IMarshal() = default;
};

inline constexpr const IID& IID_IMarshal = IMarshal::kIID;

extern "C" {
// The class table (CoRegisterClassObject) is consulted first, then the registry:
// HKEY_CLASSES_ROOT\CLSID\{CLSID}\InprocServer32 names the module to load.
// REGDB_E_CLASSNOTREG for a class found in neither; CO_E_DLLNOTFOUND when the module
// does not load, CO_E_ERRORINDLL when it lacks DllGetClassObject. A loaded server stays
// loaded until CoFreeUnusedLibraries finds its DllCanUnloadNow answering S_OK.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags, LPDWORD lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);
// HKEY_CLASSES_ROOT\<ProgID>\CLSID; CO_E_CLASSSTRING when there is none.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// The braced form only; a null or empty text gives GUID_NULL; CO_E_CLASSSTRING for anything else.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hexadecimal; free with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
LPVOID CoTaskMemAlloc(SIZE_T cb);
void CoTaskMemFree(LPVOID pv);
// An inner object for the aggregate punkOuter that answers IMarshal; *ppunkMarshal is its non-delegating IUnknown.
// Marshaling is in-process only: GetUnmarshalClass and GetMarshalSizeMax answer for MSHCTX_INPROC and
// MSHCTX_CROSSCTX, everything else answers E_NOTIMPL.
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal);
HRESULT CoFreeUnusedLibraries();
}
