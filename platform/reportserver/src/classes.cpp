// Class factories over one Platform: the desktop-action classes, and the
// registration that the page classes share.
#include "reportserver/classes.h"

#include "com/activation.h"
#include "internal.h"

namespace reportserver {

namespace {

class Factory final : public com::RefCounted<IClassFactory> {
public:
    Factory(Platform& platform, const PlatformClass& kind) : platform_(platform), kind_(kind) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IClassFactory::kIID) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        if (HRESULT hr = platform_.faults().Enter(kind_.name, "CreateInstance"); FAILED(hr)) return hr;
        return kind_.create(platform_, iid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    Platform& platform_;
    const PlatformClass kind_;
};

constexpr PlatformClass kActionClasses[] = {
    {&CLSID_DesktopActionCollection, "DesktopActionCollection",
     [](Platform& platform, REFIID iid, void** out) {
         return platform.NewDesktopActionCollection()->QueryInterface(iid, out);
     }},
    {&CLSID_DesktopAction, "DesktopAction",
     [](Platform& platform, REFIID iid, void** out) { return platform.NewDesktopAction()->QueryInterface(iid, out); }},
};

}  // namespace

HRESULT RegisterPlatformClasses(Platform& platform, std::span<const PlatformClass> classes, std::span<DWORD> cookies)
{
    if (cookies.size() < classes.size()) return E_INVALIDARG;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        CComPtr<IClassFactory> factory = Make<IClassFactory, Factory>(platform, classes[i]);
        // The class table holds its own reference.
        const HRESULT hr =
            CoRegisterClassObject(*classes[i].clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookies[i]);
        if (FAILED(hr)) {
            cookies[i] = 0;
            RevokePlatformClasses(cookies.first(i));
            for (std::size_t j = 0; j < i; ++j) cookies[j] = 0;
            return hr;
        }
    }
    return S_OK;
}

void RevokePlatformClasses(std::span<const DWORD> cookies)
{
    for (DWORD cookie : cookies)
        if (cookie) CoRevokeClassObject(cookie);
}

ClassRegistration::ClassRegistration(Platform& platform)
{
    result_ = RegisterPlatformClasses(platform, kActionClasses, cookies_);
}

ClassRegistration::~ClassRegistration() { RevokePlatformClasses(cookies_); }

std::unique_ptr<ClassRegistration> RegisterClasses(Platform& platform)
{
    return std::make_unique<ClassRegistration>(platform);
}

}  // namespace reportserver
