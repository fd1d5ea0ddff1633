/*
 * Serves class objects from a table of classes. GetServerClassObject finds the first entry whose
 * CLSID matches, wraps that entry's create function in a new reference-counted Factory and hands
 * the factory out through its QueryInterface. The factory's CreateInstance refuses aggregation and
 * otherwise passes the IID and out pointer to that create function.
 */
#include "com/serverclass.h"

#include <new>

namespace com {

namespace {

class Factory final : public RefCounted<IClassFactory> {
public:
    explicit Factory(HRESULT (*create)(REFIID, void**)) : m_create(create) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return m_create(riid, ppv);
    }
    // Locking and unlocking are both accepted and do nothing.
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    ~Factory() override = default;

    HRESULT (*const m_create)(REFIID, void**);
};

}  // namespace

HRESULT GetServerClassObject(std::span<const ServerClass> classes, REFCLSID clsid, REFIID riid, void** ppv) noexcept
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The first entry with a matching CLSID wins, so later duplicates are never reached.
    for (const ServerClass& served : classes) {
        if (*served.clsid != clsid) continue;
        auto* factory = new (std::nothrow) Factory(served.create);
        // A failed allocation leaves *ppv null, as set above.
        if (!factory) return E_OUTOFMEMORY;
        const HRESULT hr = factory->QueryInterface(riid, ppv);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace com
