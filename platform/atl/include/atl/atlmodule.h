// The COM module of an in-process server: its object map, its lock count and
// what the four exported functions of the library forward to.
//
//     BEGIN_OBJECT_MAP(ObjectMap)
//         OBJECT_ENTRY(CLSID_Thing, CThing)
//     END_OBJECT_MAP()
//     CComModule _Module;                      // one per library
//     DllMain: _Module.Init(ObjectMap, hInstance, &LIBID_ThingLib); ... _Module.Term();
//     DllGetClassObject -> _Module.DllGetClassObject(rclsid, riid, ppv), and so on.
#pragma once

#include <mutex>

#include "atl/atlcore.h"

namespace ATL {

// Creates an object (or a class factory) for the outer object (or creator function) pv.
using _ATL_CREATORFUNC = HRESULT WINAPI(void* pv, REFIID riid, LPVOID* ppv);

// One class of the object map.
struct _ATL_OBJMAP_ENTRY {
    const CLSID* pclsid;                          // null ends the map
    HRESULT(WINAPI* pfnUpdateRegistry)(BOOL bRegister);
    _ATL_CREATORFUNC* pfnGetClassObject;          // creates the class factory, given pfnCreateInstance
    _ATL_CREATORFUNC* pfnCreateInstance;          // creates the object, given the outer object or null
    IUnknown* pCF;                                // the cached class factory, created on first request
    DWORD dwRegister;
};

// A replacement of a registration script: %szKey% stands for szData.
struct _ATL_REGMAP_ENTRY {
    LPCOLESTR szKey;   // null ends a map
    LPCOLESTR szData;
};

class CComModule {
public:
    CComModule() noexcept { _pAtlModule = this; }
    ~CComModule()
    {
        if (_pAtlModule == this) _pAtlModule = nullptr;
    }
    CComModule(const CComModule&) = delete;
    CComModule& operator=(const CComModule&) = delete;

    // Takes the object map (ended by an entry with a null CLSID), the library's instance handle and its type
    // library's id (may be null).
    HRESULT Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* plibid = nullptr);
    // Releases every cached class factory and forgets the map.
    void Term();

    LONG Lock() noexcept { return InterlockedIncrement(&m_nLockCnt); }
    LONG Unlock() noexcept { return InterlockedDecrement(&m_nLockCnt); }
    LONG GetLockCount() const noexcept { return m_nLockCnt; }

    HINSTANCE GetModuleInstance() const noexcept { return m_hInst; }
    HINSTANCE GetResourceInstance() const noexcept { return m_hInstResource; }
    HINSTANCE GetTypeLibInstance() const noexcept { return m_hInstTypeLib; }

    // The class factory of a class in the map; CLASS_E_CLASSNOTAVAILABLE for any other CLSID.
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
    // Each entry's UpdateRegistry(TRUE) in map order (only pCLSID's when given), then the type library when
    // bRegTypeLib; the first failure is returned and the remaining steps are skipped.
    HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = nullptr);
    // The same in unregister mode.
    HRESULT UnregisterServer(BOOL bUnRegTypeLib = FALSE, const CLSID* pCLSID = nullptr);
    HRESULT RegisterTypeLib();
    HRESULT UnRegisterTypeLib();

    // Runs the registration script held in the resource nResID (type "REGISTRY") of the resource module, with
    // MODULE (the library's full path) and the given replacements.
    HRESULT UpdateRegistryFromResource(UINT nResID, BOOL bRegister, _ATL_REGMAP_ENTRY* pMapEntries = nullptr);
    HRESULT UpdateRegistryFromResourceD(UINT nResID, BOOL bRegister, _ATL_REGMAP_ENTRY* pMapEntries = nullptr)
    {
        return UpdateRegistryFromResource(nResID, bRegister, pMapEntries);
    }

    // The four exports of an in-process server.
    HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) { return GetClassObject(rclsid, riid, ppv); }
    HRESULT DllCanUnloadNow() const noexcept { return GetLockCount() == 0 ? S_OK : S_FALSE; }
    HRESULT DllRegisterServer(BOOL bRegTypeLib = TRUE) { return RegisterServer(bRegTypeLib); }
    HRESULT DllUnregisterServer(BOOL bUnRegTypeLib = TRUE) { return UnregisterServer(bUnRegTypeLib); }

    _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;
    HINSTANCE m_hInst = nullptr;
    HINSTANCE m_hInstResource = nullptr;
    HINSTANCE m_hInstTypeLib = nullptr;
    const GUID* m_plibid = nullptr;
    LONG m_nLockCnt = 0;

private:
    std::recursive_mutex m_csObjMap;
};

}  // namespace ATL

#define BEGIN_OBJECT_MAP(x) static ATL::_ATL_OBJMAP_ENTRY x[] = {
#define OBJECT_ENTRY(clsid, class_)                                                                               \
    {&clsid, class_::UpdateRegistry, class_::_ClassFactoryCreatorClass::CreateInstance,                           \
     class_::_CreatorClass::CreateInstance, nullptr, 0},
#define END_OBJECT_MAP()                     \
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0} \
    }                                        \
    ;
