// Class factories of the desktop-action classes over one Platform.
#include "reportserver/classes.h"

#include <atomic>

#include "com/activation.h"

namespace reportserver {

namespace {

class Factory final : public IClassFactory {
public:
    enum class Kind { Collection, Action };
    Factory(Platform& platform, Kind kind) : platform_(platform), kind_(kind) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IClassFactory::kIID) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG count = --references_;
        if (count == 0) delete this;
        return count;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        const bool collection = kind_ == Kind::Collection;
        const HRESULT hr =
            platform_.faults().Enter(collection ? "DesktopActionCollection" : "DesktopAction", "CreateInstance");
        if (FAILED(hr)) return hr;
        if (collection) return platform_.NewDesktopActionCollection()->QueryInterface(iid, object);
        return platform_.NewDesktopAction()->QueryInterface(iid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    ~Factory() = default;
    Platform& platform_;
    Kind kind_;
    std::atomic<ULONG> references_{0};
};

HRESULT Register(Platform& platform, Factory::Kind kind, const CLSID& clsid, DWORD* cookie)
{
    IUnknown* factory = new Factory(platform, kind);
    factory->AddRef();
    const HRESULT hr = CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, cookie);
    factory->Release();  // the class table holds its own reference
    return hr;
}

}  // namespace

ClassRegistration::ClassRegistration(Platform& platform)
{
    result_ = Register(platform, Factory::Kind::Collection, CLSID_DesktopActionCollection, &collectionCookie_);
    if (FAILED(result_)) {
        collectionCookie_ = 0;
        return;
    }
    result_ = Register(platform, Factory::Kind::Action, CLSID_DesktopAction, &actionCookie_);
    if (FAILED(result_)) {
        actionCookie_ = 0;
        CoRevokeClassObject(collectionCookie_);
        collectionCookie_ = 0;
    }
}

ClassRegistration::~ClassRegistration()
{
    if (actionCookie_) CoRevokeClassObject(actionCookie_);
    if (collectionCookie_) CoRevokeClassObject(collectionCookie_);
}

std::unique_ptr<ClassRegistration> RegisterClasses(Platform& platform)
{
    return std::make_unique<ClassRegistration>(platform);
}

}  // namespace reportserver
