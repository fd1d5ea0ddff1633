/*
 * Publishes a creation function as a class object: Factory wraps the function as an IClassFactory,
 * and ProcessClass holds one reference to that factory for its whole life. Register hands the
 * factory to CoRegisterClassObject at most once, under m_lock. The destructor revokes that
 * registration before dropping its reference.
 */
#include "com/processclass.h"

namespace com {

class ProcessClass::Factory final : public RefCounted<IClassFactory> {
public:
    explicit Factory(CreateFunction create) : m_create(create) {}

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
        // Aggregation is refused; otherwise riid and ppv go straight to the creation function.
        if (outer) return CLASS_E_NOAGGREGATION;
        return m_create(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    ~Factory() override = default;

    const CreateFunction m_create;
};

ProcessClass::ProcessClass(const CLSID& clsid, CreateFunction create, DWORD context)
    : m_clsid(clsid), m_context(context), m_factory(new Factory(create))
{
}

ProcessClass::~ProcessClass()
{
    {
        std::lock_guard hold(m_lock);
        if (m_registered) CoRevokeClassObject(m_cookie);
        m_registered = false;
    }
    m_factory->Release();
}

HRESULT ProcessClass::Register()
{
    std::lock_guard hold(m_lock);
    if (m_registered) return S_OK;
    const HRESULT hr = CoRegisterClassObject(m_clsid, m_factory, m_context, REGCLS_MULTIPLEUSE, &m_cookie);
    // A failed registration leaves m_registered false, so Register may be called again.
    if (SUCCEEDED(hr)) m_registered = true;
    return hr;
}

}  // namespace com
