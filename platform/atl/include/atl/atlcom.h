// The ATL object family: the object root with its interface map, the object
// wrappers (plain, aggregated, contained, cached), creators, the class factory,
// the coclass base, IDispatchImpl, ISupportErrorInfoImpl and CComEnum.
#pragma once

#include <cstring>
#include <new>
#include <string>

#include "atl/atlcomcli.h"
#include "atl/atlcore.h"
#include "atl/atlmodule.h"
#include "com/activation.h"
#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "com/typeinfo.h"

namespace ATL {

inline void _AtlModuleLock() noexcept
{
    if (_pAtlModule) _pAtlModule->Lock();
}
inline void _AtlModuleUnlock() noexcept
{
    if (_pAtlModule) _pAtlModule->Unlock();
}

// ---------------------------------------------------------------------------------------------------------------
// Interface maps

// Answers riid for the object pThis (the class that declares the map) with the entry's data dw.
using _ATL_CREATORARGFUNC = HRESULT WINAPI(void* pThis, REFIID riid, LPVOID* ppv, DWORD_PTR dw);

// One line of an interface map.
struct _ATL_INTMAP_ENTRY {
    enum Kind {
        End,        // ends the map
        Simple,     // piid answered by pfnCast(pThis)
        Function,   // piid answered by pFunc; its failure is the answer
        Blind,      // every IID offered to pFunc; its failure lets the search go on
    };
    Kind kind;
    const IID* piid;
    void* (*pfnCast)(void* pThis);
    _ATL_CREATORARGFUNC* pFunc;
    DWORD_PTR dw;
};

// Walks an interface map. IID_IUnknown is answered by the first entry, which must be a simple one.
HRESULT AtlInternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid, void** ppvObject);

// Delegates riid to an aggregated inner object: dw is a function that reads the inner IUnknown from the object.
HRESULT WINAPI _AtlDelegate(void* pThis, REFIID riid, LPVOID* ppv, DWORD_PTR dw);
// Like _AtlDelegate for any IID the inner object answers.
inline HRESULT WINAPI _AtlDelegateBlind(void* pThis, REFIID riid, LPVOID* ppv, DWORD_PTR dw)
{
    return _AtlDelegate(pThis, riid, ppv, dw);
}

// ---------------------------------------------------------------------------------------------------------------
// The object root

class CComObjectRootBase {
public:
    // The reference count of a plain object; an aggregated (contained) object uses m_pOuterUnknown instead.
    LONG m_dwRef = 0;
    IUnknown* m_pOuterUnknown = nullptr;

    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    void InternalFinalConstructAddRef() {}
    void InternalFinalConstructRelease() {}
    void SetVoid(void*) {}
    static void WINAPI ObjectMain(bool) {}

    ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
    ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
    HRESULT OuterQueryInterface(REFIID iid, void** ppvObject) { return m_pOuterUnknown->QueryInterface(iid, ppvObject); }

    static HRESULT WINAPI InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid,
                                                 void** ppvObject)
    {
        return AtlInternalQueryInterface(pThis, pEntries, iid, ppvObject);
    }
};

template <class ThreadModel>
class CComObjectRootEx;

// Holds an object's lock for one scope.
template <class ThreadModel>
class CComObjectLockT {
public:
    explicit CComObjectLockT(CComObjectRootEx<ThreadModel>* p) : m_p(p)
    {
        if (m_p) m_p->Lock();
    }
    ~CComObjectLockT()
    {
        if (m_p) m_p->Unlock();
    }
    CComObjectLockT(const CComObjectLockT&) = delete;
    CComObjectLockT& operator=(const CComObjectLockT&) = delete;

private:
    CComObjectRootEx<ThreadModel>* m_p;
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
public:
    using _ThreadModel = ThreadModel;
    using _CritSec = typename ThreadModel::AutoCriticalSection;
    using ObjectLock = CComObjectLockT<ThreadModel>;

    ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
    ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }
    void Lock() { m_critsec.Lock(); }
    void Unlock() { m_critsec.Unlock(); }

    // The object's lock: a recursive critical section for the multi-threaded model, none for the single one.
    _CritSec m_critsec;
};

using CComObjectRoot = CComObjectRootEx<CComObjectThreadModel>;

// ---------------------------------------------------------------------------------------------------------------
// Object wrappers

// A class T in its plain form: counts its own references and locks the module while it lives.
namespace detail {
// Runs a new object's FinalConstruct under a temporary reference; an object whose
// FinalConstruct fails is deleted and the failure given back.
template <class T>
HRESULT FinishConstruction(T* p, void* pv)
{
    p->SetVoid(pv);
    p->InternalFinalConstructAddRef();
    const HRESULT hr = p->FinalConstruct();
    p->InternalFinalConstructRelease();
    if (FAILED(hr)) delete p;
    return hr;
}
}  // namespace detail

template <class Base>
class CComObject : public Base {
public:
    using _BaseClass = Base;

    explicit CComObject(void* = nullptr) { _AtlModuleLock(); }
    virtual ~CComObject()
    {
        this->m_dwRef = 1;  // a FinalRelease that takes and drops a reference must not delete twice
        this->FinalRelease();
        _AtlModuleUnlock();
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return this->InternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG l = this->InternalRelease();
        if (l == 0) delete this;
        return l;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppvObject) override
    {
        return this->_InternalQueryInterface(iid, ppvObject);
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp)
    {
        return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
    }

    // A new object with reference count 0 (FinalConstruct already run), or the failure.
    static HRESULT WINAPI CreateInstance(CComObject<Base>** pp);
};

template <class Base>
HRESULT WINAPI CComObject<Base>::CreateInstance(CComObject<Base>** pp)
{
    if (!pp) return E_POINTER;
    *pp = nullptr;
    auto* p = new (std::nothrow) CComObject<Base>();
    if (!p) return E_OUTOFMEMORY;
    const HRESULT hr = detail::FinishConstruction(p, nullptr);
    if (SUCCEEDED(hr)) *pp = p;
    return hr;
}

// Like CComObject, without locking the module.
template <class Base>
class CComObjectNoLock : public Base {
public:
    using _BaseClass = Base;

    explicit CComObjectNoLock(void* = nullptr) {}
    virtual ~CComObjectNoLock()
    {
        this->m_dwRef = 1;
        this->FinalRelease();
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return this->InternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG l = this->InternalRelease();
        if (l == 0) delete this;
        return l;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppvObject) override
    {
        return this->_InternalQueryInterface(iid, ppvObject);
    }
};

// An object kept in a cache (the module's class factories): the cache's own reference does not lock the
// module; every further reference does.
template <class Base>
class CComObjectCached : public Base {
public:
    using _BaseClass = Base;

    explicit CComObjectCached(void* = nullptr) {}
    virtual ~CComObjectCached()
    {
        this->m_dwRef = 1;
        this->FinalRelease();
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        CComCritSecLock<CComAutoCriticalSection> guard(m_csCached);
        ULONG l = this->InternalAddRef();
        if (l == 2) _AtlModuleLock();
        return l;
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG l;
        {
            CComCritSecLock<CComAutoCriticalSection> guard(m_csCached);
            l = this->InternalRelease();
            if (l == 1) _AtlModuleUnlock();
        }
        if (l == 0) delete this;
        return l;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppvObject) override
    {
        return this->_InternalQueryInterface(iid, ppvObject);
    }

private:
    CComAutoCriticalSection m_csCached;
};

// The class T inside an aggregate: every IUnknown call goes to the outer object.
template <class Base>
class CComContainedObject : public Base {
public:
    using _BaseClass = Base;

    explicit CComContainedObject(void* pv) { this->m_pOuterUnknown = static_cast<IUnknown*>(pv); }

    ULONG STDMETHODCALLTYPE AddRef() override { return this->OuterAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return this->OuterRelease(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppvObject) override
    {
        return this->OuterQueryInterface(iid, ppvObject);
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp)
    {
        return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
    }
    IUnknown* GetControllingUnknown() { return this->m_pOuterUnknown; }
};

// The class T in its aggregated form: this object is the inner, non-delegating IUnknown that the outer object
// holds; every other interface is the contained object's, which speaks for the outer object.
template <class contained>
class CComAggObject : public IUnknown, public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> {
public:
    using _BaseClass = contained;

    explicit CComAggObject(void* pv) : m_contained(pv) { _AtlModuleLock(); }
    virtual ~CComAggObject()
    {
        this->m_dwRef = 1;
        FinalRelease();
        _AtlModuleUnlock();
    }

    void SetVoid(void* pv) { m_contained.SetVoid(pv); }
    void InternalFinalConstructAddRef() { this->InternalAddRef(); }
    void InternalFinalConstructRelease() { this->InternalRelease(); }
    HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
    void FinalRelease() { m_contained.FinalRelease(); }

    ULONG STDMETHODCALLTYPE AddRef() override { return this->InternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG l = this->InternalRelease();
        if (l == 0) delete this;
        return l;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppvObject) override
    {
        if (!ppvObject) return E_POINTER;
        *ppvObject = nullptr;
        if (InlineIsEqualGUID(iid, IID_IUnknown)) {
            *ppvObject = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_contained._InternalQueryInterface(iid, ppvObject);
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp)
    {
        return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
    }

    static HRESULT WINAPI CreateInstance(LPUNKNOWN pUnkOuter, CComAggObject<contained>** pp);

    CComContainedObject<contained> m_contained;
};

template <class contained>
HRESULT WINAPI CComAggObject<contained>::CreateInstance(LPUNKNOWN pUnkOuter, CComAggObject<contained>** pp)
{
    if (!pp) return E_POINTER;
    *pp = nullptr;
    auto* p = new (std::nothrow) CComAggObject<contained>(pUnkOuter);
    if (!p) return E_OUTOFMEMORY;
    const HRESULT hr = detail::FinishConstruction(p, nullptr);
    if (SUCCEEDED(hr)) *pp = p;
    return hr;
}

// ---------------------------------------------------------------------------------------------------------------
// Creators

template <class T1>
class CComCreator {
public:
    static HRESULT WINAPI CreateInstance(void* pv, REFIID riid, LPVOID* ppv)
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        T1* p = new (std::nothrow) T1(pv);
        if (!p) return E_OUTOFMEMORY;
        HRESULT hr = detail::FinishConstruction(p, pv);
        if (FAILED(hr)) return hr;
        hr = p->QueryInterface(riid, ppv);
        if (FAILED(hr)) delete p;
        return hr;
    }
};

template <HRESULT hr>
class CComFailCreator {
public:
    static HRESULT WINAPI CreateInstance(void*, REFIID, LPVOID* ppv)
    {
        if (ppv) *ppv = nullptr;
        return hr;
    }
};

// creator1 without an outer object, creator2 with one.
template <class creator1, class creator2>
class CComCreator2 {
public:
    static HRESULT WINAPI CreateInstance(void* pv, REFIID riid, LPVOID* ppv)
    {
        return pv == nullptr ? creator1::CreateInstance(nullptr, riid, ppv) : creator2::CreateInstance(pv, riid, ppv);
    }
};

// ---------------------------------------------------------------------------------------------------------------
// The class factory

class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComGlobalsThreadModel> {
public:
    using _ComMapClass = CComClassFactory;
    static const _ATL_INTMAP_ENTRY* WINAPI _GetEntries();
    HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject)
    {
        return InternalQueryInterface(this, _GetEntries(), iid, ppvObject);
    }
    IUnknown* _GetRawUnknown() { return static_cast<IClassFactory*>(this); }
    IUnknown* GetUnknown() { return _GetRawUnknown(); }

    // With an outer object only IID_IUnknown may be asked for (CLASS_E_NOAGGREGATION otherwise).
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) override
    {
        if (!ppvObj) return E_POINTER;
        *ppvObj = nullptr;
        if (!m_pfnCreateInstance) return E_UNEXPECTED;
        if (pUnkOuter != nullptr && !InlineIsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        return m_pfnCreateInstance(pUnkOuter, riid, ppvObj);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override
    {
        if (fLock)
            _AtlModuleLock();
        else
            _AtlModuleUnlock();
        return S_OK;
    }
    void SetVoid(void* pv) { m_pfnCreateInstance = reinterpret_cast<_ATL_CREATORFUNC*>(pv); }

    _ATL_CREATORFUNC* m_pfnCreateInstance = nullptr;
};

}  // namespace ATL

// ---------------------------------------------------------------------------------------------------------------
// Interface-map macros

#define BEGIN_COM_MAP(x)                                                                                  \
public:                                                                                                   \
    using _ComMapClass = x;                                                                               \
    HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject)                                         \
    {                                                                                                     \
        return this->InternalQueryInterface(this, _GetEntries(), iid, ppvObject);                         \
    }                                                                                                     \
    IUnknown* _GetRawUnknown()                                                                            \
    {                                                                                                     \
        return static_cast<IUnknown*>(_GetEntries()[0].pfnCast(this));                                    \
    }                                                                                                     \
    IUnknown* GetUnknown() { return _GetRawUnknown(); }                                                   \
    IUnknown* GetControllingUnknown() { return this->m_pOuterUnknown ? this->m_pOuterUnknown : GetUnknown(); } \
    static const ATL::_ATL_INTMAP_ENTRY* WINAPI _GetEntries()                                             \
    {                                                                                                     \
        static const ATL::_ATL_INTMAP_ENTRY _entries[] = {

// The interface x of the class under the interface's own IID.
#define COM_INTERFACE_ENTRY(x) COM_INTERFACE_ENTRY_IID(x::kIID, x)
// The interface x of the class under the IID iid.
#define COM_INTERFACE_ENTRY_IID(iid, x)                                                                         \
    {ATL::_ATL_INTMAP_ENTRY::Simple, &(iid),                                                                   \
     [](void* pThis) -> void* { return static_cast<x*>(static_cast<_ComMapClass*>(pThis)); }, nullptr, 0},
// The interface x reached through the base x2 (x is reachable by more than one path).
#define COM_INTERFACE_ENTRY2(x, x2)                                                                         \
    {ATL::_ATL_INTMAP_ENTRY::Simple, &x::kIID,                                                              \
     [](void* pThis) -> void* {                                                                             \
         return static_cast<x*>(static_cast<x2*>(static_cast<_ComMapClass*>(pThis)));                       \
     },                                                                                                     \
     nullptr, 0},
#define COM_INTERFACE_ENTRY2_IID(iid, x, x2)                                                                \
    {ATL::_ATL_INTMAP_ENTRY::Simple, &(iid),                                                                \
     [](void* pThis) -> void* {                                                                             \
         return static_cast<x*>(static_cast<x2*>(static_cast<_ComMapClass*>(pThis)));                       \
     },                                                                                                     \
     nullptr, 0},
// The IID iid answered by the aggregated inner object whose IUnknown the member punk holds.
#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk)                                                            \
    {ATL::_ATL_INTMAP_ENTRY::Function, &(iid), nullptr, ATL::_AtlDelegate,                                  \
     reinterpret_cast<DWORD_PTR>(+[](void* pThis) -> IUnknown* {                                            \
         return static_cast<IUnknown*>(static_cast<_ComMapClass*>(pThis)->punk);                            \
     })},
// Every IID that the aggregated inner object punk answers.
#define COM_INTERFACE_ENTRY_AGGREGATE_BLIND(punk)                                                           \
    {ATL::_ATL_INTMAP_ENTRY::Blind, nullptr, nullptr, ATL::_AtlDelegateBlind,                               \
     reinterpret_cast<DWORD_PTR>(+[](void* pThis) -> IUnknown* {                                            \
         return static_cast<IUnknown*>(static_cast<_ComMapClass*>(pThis)->punk);                            \
     })},
// iid answered by func(pThis, riid, ppv, dw); pThis is the object as the class that declares the map
// (static_cast<_ComMapClass*>(pThis)). The function's answer, failure included, is final.
#define COM_INTERFACE_ENTRY_FUNC(iid, dw, func) {ATL::_ATL_INTMAP_ENTRY::Function, &(iid), nullptr, func, dw},
// Every IID not answered before is offered to func; its failure lets the search go on.
#define COM_INTERFACE_ENTRY_FUNC_BLIND(dw, func) {ATL::_ATL_INTMAP_ENTRY::Blind, nullptr, nullptr, func, dw},
// Every IID not answered before is looked up in the map of the base class classname.
#define COM_INTERFACE_ENTRY_CHAIN(classname)                                                                \
    {ATL::_ATL_INTMAP_ENTRY::Blind, nullptr, nullptr,                                                       \
     [](void* pThis, REFIID riid, LPVOID* ppv, DWORD_PTR) -> HRESULT {                                      \
         classname* base = static_cast<classname*>(static_cast<_ComMapClass*>(pThis));                     \
         return ATL::AtlInternalQueryInterface(base, classname::_GetEntries(), riid, ppv);                  \
     },                                                                                                     \
     0},
#define END_COM_MAP()                                                 \
    {ATL::_ATL_INTMAP_ENTRY::End, nullptr, nullptr, nullptr, 0}       \
    }                                                                 \
    ;                                                                 \
    return _entries;                                                  \
    }

// Creation and registration declarations of a class.
#define DECLARE_PROTECT_FINAL_CONSTRUCT()                        \
    void InternalFinalConstructAddRef() { this->InternalAddRef(); } \
    void InternalFinalConstructRelease() { this->InternalRelease(); }
#define DECLARE_CLASSFACTORY_EX(cf) using _ClassFactoryCreatorClass = ATL::CComCreator<ATL::CComObjectCached<cf>>;
#define DECLARE_CLASSFACTORY() DECLARE_CLASSFACTORY_EX(ATL::CComClassFactory)
#define DECLARE_AGGREGATABLE(x) \
    using _CreatorClass =       \
        ATL::CComCreator2<ATL::CComCreator<ATL::CComObject<x>>, ATL::CComCreator<ATL::CComAggObject<x>>>;
#define DECLARE_NOT_AGGREGATABLE(x) \
    using _CreatorClass =           \
        ATL::CComCreator2<ATL::CComCreator<ATL::CComObject<x>>, ATL::CComFailCreator<CLASS_E_NOAGGREGATION>>;
#define DECLARE_ONLY_AGGREGATABLE(x) \
    using _CreatorClass =            \
        ATL::CComCreator2<ATL::CComFailCreator<E_FAIL>, ATL::CComCreator<ATL::CComAggObject<x>>>;
// The class's registration runs the script in the module's resource id (type "REGISTRY").
#define DECLARE_REGISTRY_RESOURCEID(id)                                                           \
    static HRESULT WINAPI UpdateRegistry(BOOL bRegister)                                          \
    {                                                                                             \
        return ATL::_pAtlModule ? ATL::_pAtlModule->UpdateRegistryFromResource(id, bRegister) : E_UNEXPECTED; \
    }
#define DECLARE_NO_REGISTRY() \
    static HRESULT WINAPI UpdateRegistry(BOOL) { return S_OK; }

namespace ATL {

inline const _ATL_INTMAP_ENTRY* WINAPI CComClassFactory::_GetEntries()
{
    static const _ATL_INTMAP_ENTRY entries[] = {
        {_ATL_INTMAP_ENTRY::Simple, &IID_IClassFactory,
         [](void* pThis) -> void* { return static_cast<IClassFactory*>(static_cast<CComClassFactory*>(pThis)); },
         nullptr, 0},
        {_ATL_INTMAP_ENTRY::End, nullptr, nullptr, nullptr, 0},
    };
    return entries;
}

// ---------------------------------------------------------------------------------------------------------------
// The coclass base: the class factory, the creators (aggregatable by default) and the CLSID.
template <class T, const CLSID* pclsid = &GUID_NULL>
class CComCoClass {
public:
    DECLARE_CLASSFACTORY()
    DECLARE_AGGREGATABLE(T)

    static const CLSID& WINAPI GetObjectCLSID() { return *pclsid; }
    static LPCOLESTR WINAPI GetObjectDescription() { return nullptr; }

    template <class Q>
    static HRESULT CreateInstance(IUnknown* punkOuter, Q** pp)
    {
        return T::_CreatorClass::CreateInstance(punkOuter, uuidof<Q>(), reinterpret_cast<void**>(pp));
    }
    template <class Q>
    static HRESULT CreateInstance(Q** pp)
    {
        return T::_CreatorClass::CreateInstance(nullptr, uuidof<Q>(), reinterpret_cast<void**>(pp));
    }
};

// ---------------------------------------------------------------------------------------------------------------
// The type information of one dual interface, loaded from its registered type library on first use and kept
// until the holder goes (a failure to load is tried again on the next call). Thread-safe.
class CComTypeInfoHolder {
public:
    CComTypeInfoHolder(const GUID* pguid, const GUID* plibid, WORD wMajor, WORD wMinor) noexcept
        : m_pguid(pguid), m_plibid(plibid), m_wMajor(wMajor), m_wMinor(wMinor)
    {
    }
    ~CComTypeInfoHolder();
    CComTypeInfoHolder(const CComTypeInfoHolder&) = delete;
    CComTypeInfoHolder& operator=(const CComTypeInfoHolder&) = delete;

    // The interface's type information (index 0 only: DISP_E_BADINDEX otherwise), with a reference added.
    HRESULT GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo** pptinfo);
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgdispid);
    // Calls the method of pThis, the object's pointer of the interface, that the type information names.
    HRESULT Invoke(void* pThis, DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pdispparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr);

private:
    HRESULT GetTI(LCID lcid, ITypeInfo** pptinfo);

    const GUID* m_pguid;
    const GUID* m_plibid;
    WORD m_wMajor;
    WORD m_wMinor;
    CComAutoCriticalSection m_lock;
    ITypeInfo* m_pInfo = nullptr;
};

// IDispatch of the dual interface T, answered from T's type information in the type library *plibid (version
// wMajor.wMinor): GetIDsOfNames gives the dispatch ids the library declares, and Invoke converts the arguments
// to the declared types and calls the method at its place in T's method table.
template <class T, const IID* piid = &T::kIID, const GUID* plibid = &GUID_NULL, WORD wMajor = 1, WORD wMinor = 0,
          class tihclass = CComTypeInfoHolder>
class IDispatchImpl : public T {
public:
    using _tihclass = tihclass;

    virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo)
    {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo** pptinfo)
    {
        return _tih().GetTypeInfo(itinfo, lcid, pptinfo);
    }
    virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                                    DISPID* rgdispid)
    {
        return _tih().GetIDsOfNames(riid, rgszNames, cNames, lcid, rgdispid);
    }
    virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags,
                                             DISPPARAMS* pdispparams, VARIANT* pvarResult, EXCEPINFO* pexcepinfo,
                                             UINT* puArgErr)
    {
        return _tih().Invoke(static_cast<T*>(this), dispidMember, riid, lcid, wFlags, pdispparams, pvarResult,
                             pexcepinfo, puArgErr);
    }

protected:
    static _tihclass& _tih()
    {
        static _tihclass holder(piid, plibid, wMajor, wMinor);
        return holder;
    }
};

// Error information is supported by the one interface *piid.
template <const IID* piid>
class ISupportErrorInfoImpl : public ISupportErrorInfo {
public:
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override
    {
        return InlineIsEqualGUID(riid, *piid) ? S_OK : S_FALSE;
    }
};

// ---------------------------------------------------------------------------------------------------------------
// Element copy policies of the enumerators.

template <class T>
class _Copy;

template <>
class _Copy<VARIANT> {
public:
    static HRESULT copy(VARIANT* p1, const VARIANT* p2)
    {
        p1->vt = VT_EMPTY;
        return VariantCopy(p1, p2);
    }
    static void init(VARIANT* p) { p->vt = VT_EMPTY; }
    static void destroy(VARIANT* p) { VariantClear(p); }
};

// ---------------------------------------------------------------------------------------------------------------
// Enumerators

enum CComEnumFlags {
    AtlFlagNoCopy = 0,         // the enumerator reads the caller's array, which outlives it
    AtlFlagTakeOwnership = 2,  // the enumerator takes over an array allocated with new[]
    AtlFlagCopy = 3,           // the enumerator copies the elements into an array of its own
};

template <class Base, const IID* piid, class T, class Copy>
class CComEnumImpl : public Base {
public:
    CComEnumImpl() = default;
    CComEnumImpl(const CComEnumImpl&) = delete;
    CComEnumImpl& operator=(const CComEnumImpl&) = delete;
    ~CComEnumImpl()
    {
        if (m_dwFlags & BitOwn) {
            if (m_dwFlags & BitCopy)
                for (T* p = m_begin; p != m_end; ++p) Copy::destroy(p);
            delete[] m_begin;
        }
    }

    // Enumerates [begin, end); pUnk is an owner object the enumerator keeps alive (may be null).
    HRESULT Init(T* begin, T* end, IUnknown* pUnk, CComEnumFlags flags = AtlFlagNoCopy);

    // Copies up to celt elements; S_FALSE when fewer than celt were left.
    HRESULT STDMETHODCALLTYPE Next(ULONG celt, T* rgelt, ULONG* pceltFetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override;
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_iter = m_begin;
        return S_OK;
    }
    // A new enumerator over the same elements, at the same position.
    HRESULT STDMETHODCALLTYPE Clone(Base** ppEnum) override;

    CComPtr<IUnknown> m_spUnk;
    T* m_begin = nullptr;
    T* m_end = nullptr;
    T* m_iter = nullptr;
    DWORD m_dwFlags = 0;

protected:
    enum FlagBits { BitCopy = 1, BitOwn = 2 };
    // Implemented by CComEnum: the object's own IUnknown, and the creation of a sibling.
    virtual IUnknown* EnumOwnerUnknown() = 0;
    virtual HRESULT CreateSibling(CComEnumImpl** ppImpl, IUnknown** ppUnk) = 0;
};

template <class Base, const IID* piid, class T, class Copy>
HRESULT CComEnumImpl<Base, piid, T, Copy>::Init(T* begin, T* end, IUnknown* pUnk, CComEnumFlags flags)
{
    if (begin == nullptr && end != nullptr) return E_INVALIDARG;
    if (end < begin) return E_INVALIDARG;
    if (flags == AtlFlagCopy) {
        const std::size_t n = static_cast<std::size_t>(end - begin);
        T* copy = new (std::nothrow) T[n > 0 ? n : 1];
        if (!copy) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < n; ++i) Copy::init(&copy[i]);
        for (std::size_t i = 0; i < n; ++i) {
            HRESULT hr = Copy::copy(&copy[i], &begin[i]);
            if (FAILED(hr)) {
                for (std::size_t j = 0; j < n; ++j) Copy::destroy(&copy[j]);
                delete[] copy;
                return hr;
            }
        }
        m_begin = copy;
        m_end = copy + n;
    } else {
        m_begin = begin;
        m_end = end;
    }
    m_iter = m_begin;
    m_spUnk = pUnk;
    m_dwFlags = static_cast<DWORD>(flags);
    return S_OK;
}

template <class Base, const IID* piid, class T, class Copy>
HRESULT CComEnumImpl<Base, piid, T, Copy>::Next(ULONG celt, T* rgelt, ULONG* pceltFetched)
{
    if (pceltFetched) *pceltFetched = 0;
    if (rgelt == nullptr || (celt != 1 && pceltFetched == nullptr)) return E_POINTER;
    if (m_begin == nullptr && m_end != nullptr) return E_FAIL;
    const ULONG nRem = static_cast<ULONG>(m_end - m_iter);
    const HRESULT hrDone = nRem < celt ? S_FALSE : S_OK;
    const ULONG nMin = nRem < celt ? nRem : celt;
    for (ULONG i = 0; i < nMin; ++i) {
        HRESULT hr = Copy::copy(&rgelt[i], m_iter);
        if (FAILED(hr)) {
            for (ULONG j = 0; j < i; ++j) Copy::destroy(&rgelt[j]);
            m_iter -= i;
            return hr;
        }
        ++m_iter;
    }
    if (pceltFetched) *pceltFetched = nMin;
    return hrDone;
}

template <class Base, const IID* piid, class T, class Copy>
HRESULT CComEnumImpl<Base, piid, T, Copy>::Skip(ULONG celt)
{
    const ULONG nRem = static_cast<ULONG>(m_end - m_iter);
    if (celt <= nRem) {
        m_iter += celt;
        return S_OK;
    }
    m_iter = m_end;
    return S_FALSE;
}

template <class Base, const IID* piid, class T, class Copy>
HRESULT CComEnumImpl<Base, piid, T, Copy>::Clone(Base** ppEnum)
{
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    CComEnumImpl* impl = nullptr;
    CComPtr<IUnknown> unk;
    HRESULT hr = CreateSibling(&impl, &unk);
    if (FAILED(hr)) return hr;
    // The clone reads this enumerator's elements and keeps their owner alive: this enumerator when it owns
    // them, else the object it was given.
    IUnknown* owner = (m_dwFlags & BitOwn) ? EnumOwnerUnknown() : static_cast<IUnknown*>(m_spUnk);
    hr = impl->Init(m_begin, m_end, owner, AtlFlagNoCopy);
    if (FAILED(hr)) return hr;
    impl->m_iter = m_iter;
    return unk->QueryInterface(*piid, reinterpret_cast<void**>(ppEnum));
}

template <class Base, const IID* piid, class T, class Copy, class ThreadModel = CComObjectThreadModel>
class CComEnum : public CComEnumImpl<Base, piid, T, Copy>, public CComObjectRootEx<ThreadModel> {
public:
    using _CComEnumBase = CComEnumImpl<Base, piid, T, Copy>;
    using _CComEnum = CComEnum<Base, piid, T, Copy, ThreadModel>;

    BEGIN_COM_MAP(_CComEnum)
    COM_INTERFACE_ENTRY_IID(*piid, _CComEnumBase)
    END_COM_MAP()

protected:
    IUnknown* EnumOwnerUnknown() override { return GetUnknown(); }
    HRESULT CreateSibling(_CComEnumBase** ppImpl, IUnknown** ppUnk) override
    {
        CComObject<_CComEnum>* p = nullptr;
        HRESULT hr = CComObject<_CComEnum>::CreateInstance(&p);
        if (FAILED(hr)) return hr;
        *ppUnk = p->GetUnknown();
        (*ppUnk)->AddRef();
        *ppImpl = p;
        return S_OK;
    }
};

}  // namespace ATL
