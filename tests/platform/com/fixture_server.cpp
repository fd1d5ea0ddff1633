// A plain C++ in-process server: the fixture of the activation tests.
#include <atomic>
#include <new>

#include "fixture_server.h"

namespace {

// What keeps the server loaded: live widgets, references to the class object, LockServer.
std::atomic<LONG> g_objects{0};
// g_locks counts references to the single factory as well as LockServer locks, so either one keeps
// the server loaded.
std::atomic<LONG> g_locks{0};

// A new widget starts with the one reference of its creator from RefCounted.
class Widget final : public com::RefCounted<IFixtureWidget> {
public:
    Widget() { ++g_objects; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        if (riid != IID_IUnknown && riid != IFixtureWidget::kIID) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IFixtureWidget*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT GetOrigin(LONG* origin) override
    {
        if (!origin) return E_POINTER;
        *origin = kServerOrigin;
        return S_OK;
    }

private:
    // The destructor is private, so a widget is deleted only by its last Release, which also takes
    // it out of g_objects.
    ~Widget() override { --g_objects; }
};

class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    // The factory is a static object and is never deleted; AddRef and Release only move g_locks.
    ULONG AddRef() override { return static_cast<ULONG>(++g_locks); }
    ULONG Release() override { return static_cast<ULONG>(--g_locks); }
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter) return CLASS_E_NOAGGREGATION;
        auto* widget = new (std::nothrow) Widget;
        if (!widget) return E_OUTOFMEMORY;
        // The query adds the caller's reference and Release drops the creator's, so a success
        // leaves exactly one reference, while an unknown riid takes the count to zero, which
        // deletes the widget and undoes its g_objects count.
        const HRESULT hr = widget->QueryInterface(riid, ppv);
        widget->Release();
        return hr;
    }
    HRESULT LockServer(BOOL fLock) override
    {
        if (fLock)
            ++g_locks;
        else
            --g_locks;
        return S_OK;
    }
};

Factory g_factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_FixtureWidget) return CLASS_E_CLASSNOTAVAILABLE;
    // Handing out the factory through QueryInterface adds a reference that is counted in g_locks.
    return g_factory.QueryInterface(riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    // The server can unload only when no widget is alive and no factory reference or lock is left.
    return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}
