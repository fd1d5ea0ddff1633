// The module: object map, class factories, server registration.
#include "atl/atlmodule.h"

#include "atl/atlregistrar.h"
#include "atl/atltypelib.h"

namespace ATL {

// All three instance handles start out as h. Walks over the map stop at the first entry whose
// pclsid is null.
HRESULT CComModule::Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* plibid)
{
    std::lock_guard<std::recursive_mutex> guard(m_csObjMap);
    m_pObjMap = p;
    m_hInst = m_hInstResource = m_hInstTypeLib = h;
    m_plibid = plibid;
    // Calling Init again discards any outstanding Lock counts.
    m_nLockCnt = 0;
    if (m_pObjMap)
        for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid; ++e) {
            // Clearing the cache here means the first GetClassObject for this class creates a
            // fresh factory.
            e->pCF = nullptr;
            e->dwRegister = 0;
        }
    return S_OK;
}

void CComModule::Term()
{
    std::lock_guard<std::recursive_mutex> guard(m_csObjMap);
    if (m_pObjMap)
        for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid; ++e) {
            // pCF is cleared before Release. A reentrant call made during Release on the same
            // thread is allowed by the recursive mutex, and it then sees no cached factory.
            if (IUnknown* cf = e->pCF) {
                e->pCF = nullptr;
                cf->Release();
            }
            e->dwRegister = 0;
        }
    m_pObjMap = nullptr;
}

// The factory is created lazily under the map lock and cached in pCF. Later requests for the same
// CLSID get that same factory through QueryInterface. The cached reference is held until Term.
HRESULT CComModule::GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    std::lock_guard<std::recursive_mutex> guard(m_csObjMap);
    if (!m_pObjMap) return CLASS_E_CLASSNOTAVAILABLE;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid; ++e) {
        if (!InlineIsEqualGUID(rclsid, *e->pclsid)) continue;
        if (!e->pCF) {
            if (!e->pfnGetClassObject) return CLASS_E_CLASSNOTAVAILABLE;
            // The creator function travels through the void* parameter, so the factory creator
            // receives pfnCreateInstance as its pv. The factory is requested as IUnknown so it can
            // be cached.
            HRESULT hr = e->pfnGetClassObject(reinterpret_cast<void*>(e->pfnCreateInstance), IID_IUnknown,
                                              reinterpret_cast<void**>(&e->pCF));
            if (FAILED(hr)) return hr;
        }
        // QueryInterface adds the caller's reference; the cache keeps its own.
        return e->pCF->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CComModule::RegisterServer(BOOL bRegTypeLib, const CLSID* pCLSID)
{
    if (m_pObjMap)
        for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid; ++e) {
            // When pCLSID is given, only the matching entry runs. Entries without an
            // UpdateRegistry function are always skipped.
            if (pCLSID && !InlineIsEqualGUID(*pCLSID, *e->pclsid)) continue;
            if (!e->pfnUpdateRegistry) continue;
            HRESULT hr = e->pfnUpdateRegistry(TRUE);
            if (FAILED(hr)) return hr;
        }
    // The type library is registered only after every selected class has succeeded.
    if (bRegTypeLib) return RegisterTypeLib();
    return S_OK;
}

HRESULT CComModule::UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID)
{
    if (m_pObjMap)
        for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid; ++e) {
            if (pCLSID && !InlineIsEqualGUID(*pCLSID, *e->pclsid)) continue;
            if (!e->pfnUpdateRegistry) continue;
            HRESULT hr = e->pfnUpdateRegistry(FALSE);
            if (FAILED(hr)) return hr;
        }
    if (bUnRegTypeLib) return UnRegisterTypeLib();
    return S_OK;
}

HRESULT CComModule::RegisterTypeLib() { return AtlRegisterTypeLib(m_hInstTypeLib, nullptr); }

HRESULT CComModule::UnRegisterTypeLib() { return AtlUnRegisterTypeLib(m_hInstTypeLib, nullptr); }

HRESULT CComModule::UpdateRegistryFromResource(UINT nResID, BOOL bRegister, _ATL_REGMAP_ENTRY* pMapEntries)
{
    // MODULE is the path of the library itself, also when its resources come from another module.
    CRegObject ro;
    std::u16string path = AtlGetModulePath(m_hInst);
    // MODULE is added first. A map entry keyed MODULE in any letter case therefore replaces it,
    // because AddReplacement replaces keys ignoring case.
    HRESULT hr = ro.AddReplacement(u"MODULE", path.c_str());
    if (FAILED(hr)) return hr;
    // The map ends at a null szKey; a null szData counts as empty text.
    if (pMapEntries)
        for (_ATL_REGMAP_ENTRY* e = pMapEntries; e->szKey; ++e) {
            hr = ro.AddReplacement(e->szKey, e->szData);
            if (FAILED(hr)) return hr;
        }
    return ro.RunResource(m_hInstResource, nResID, u"REGISTRY", bRegister != FALSE);
}

}  // namespace ATL
