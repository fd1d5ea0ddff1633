// IDispatchImpl's type information: loaded once from the registered type library, then asked for names and
// calls.
#include "atl/atlcom.h"

namespace ATL {

// Releases the type information only if GetTI has loaded it.
CComTypeInfoHolder::~CComTypeInfoHolder()
{
    if (m_pInfo) m_pInfo->Release();
}

// The type information is loaded once, under m_lock, so concurrent callers share one load. A
// failed load leaves m_pInfo null, so the next call tries again. Every success hands out its own
// AddRef'd reference, which the caller must Release.
HRESULT CComTypeInfoHolder::GetTI(LCID lcid, ITypeInfo** pptinfo)
{
    *pptinfo = nullptr;
    CComCritSecLock<CComAutoCriticalSection> guard(m_lock);
    if (!m_pInfo) {
        ITypeLib* lib = nullptr;
        HRESULT hr = LoadRegTypeLib(*m_plibid, m_wMajor, m_wMinor, lcid, &lib);
        if (FAILED(hr)) return hr;
        hr = lib->GetTypeInfoOfGuid(*m_pguid, &m_pInfo);
        // The library reference is dropped whether or not the lookup succeeded. Only the type
        // information is kept.
        lib->Release();
        if (FAILED(hr)) return hr;
    }
    *pptinfo = m_pInfo;
    m_pInfo->AddRef();
    return S_OK;
}

HRESULT CComTypeInfoHolder::GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo** pptinfo)
{
    if (!pptinfo) return E_POINTER;
    *pptinfo = nullptr;
    // Only index 0 exists, because the holder describes a single interface.
    if (itinfo != 0) return DISP_E_BADINDEX;
    return GetTI(lcid, pptinfo);
}

HRESULT CComTypeInfoHolder::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgdispid)
{
    // Only GUID_NULL is accepted as riid; any other value is rejected before the type information
    // is loaded.
    if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    CComPtr<ITypeInfo> info;
    HRESULT hr = GetTI(lcid, &info);
    if (FAILED(hr)) return hr;
    // The CComPtr releases the reference that GetTI added when it goes out of scope.
    return DispGetIDsOfNames(info, rgszNames, cNames, rgdispid);
}

HRESULT CComTypeInfoHolder::Invoke(void* pThis, DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pdispparams, VARIANT* pvarResult, EXCEPINFO* pexcepinfo,
                                   UINT* puArgErr)
{
    if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    CComPtr<ITypeInfo> info;
    HRESULT hr = GetTI(lcid, &info);
    if (FAILED(hr)) return hr;
    return DispInvoke(pThis, info, dispidMember, wFlags, pdispparams, pvarResult, pexcepinfo, puArgErr);
}

}  // namespace ATL
