// Class factories over one Platform: the desktop-action classes, the
// registration that the page classes share, and the library's
// DllGetClassObject that serves the registered classes.
#include "reportserver/classes.h"

#include <algorithm>
#include <mutex>
#include <vector>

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

// The classes this library serves now: which platform makes the objects of a
// class. The newest registration of a class stands in front of older ones until
// it is revoked.
struct Served {
    DWORD cookie;
    PlatformClass kind;
    Platform* platform;
};

struct ServedClasses {
    std::mutex lock;
    std::vector<Served> classes;
    DWORD nextCookie = 1;
};

ServedClasses& Serving()
{
    static ServedClasses& serving = *new ServedClasses;  // a registration may end while the process does
    return serving;
}

}  // namespace

HRESULT RegisterPlatformClasses(Platform& platform, std::span<const PlatformClass> classes, std::span<DWORD> cookies)
{
    if (cookies.size() < classes.size()) return E_INVALIDARG;
    try {
        ServedClasses& serving = Serving();
        std::lock_guard hold(serving.lock);
        serving.classes.reserve(serving.classes.size() + classes.size());
        for (std::size_t i = 0; i < classes.size(); ++i) {
            cookies[i] = serving.nextCookie++;
            serving.classes.push_back(Served{cookies[i], classes[i], &platform});
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        for (std::size_t i = 0; i < classes.size(); ++i) cookies[i] = 0;
        return E_OUTOFMEMORY;
    }
}

void RevokePlatformClasses(std::span<const DWORD> cookies)
{
    ServedClasses& serving = Serving();
    std::lock_guard hold(serving.lock);
    std::erase_if(serving.classes, [&](const Served& served) {
        return std::find(cookies.begin(), cookies.end(), served.cookie) != cookies.end();
    });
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

// CoCreateInstance finds the report server's classes through the registry
// (installed system classes, win/registry.h) and asks this library: a class
// object that makes the objects of the platform of the newest registration of
// the class; CLASS_E_CLASSNOTAVAILABLE while no registration of it stands.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    using namespace reportserver;
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    try {
        CComPtr<IClassFactory> factory;
        {
            ServedClasses& serving = Serving();
            std::lock_guard hold(serving.lock);
            const auto served = std::find_if(serving.classes.rbegin(), serving.classes.rend(),
                                             [&](const Served& s) { return *s.kind.clsid == rclsid; });
            if (served == serving.classes.rend()) return CLASS_E_CLASSNOTAVAILABLE;
            factory = Make<IClassFactory, Factory>(*served->platform, served->kind);
        }
        return factory->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
