// The desktop-action classes served for one Platform: while a registration
// stands, CoCreateInstance(CLSID_DesktopActionCollection or CLSID_DesktopAction,
// ...) makes the objects of that platform, as the report server's own classes
// would. The classes are installed system classes (win/registry.h) whose
// library is this one: CoCreateInstance finds them through the registry, loads
// the library when needed and asks its DllGetClassObject, which answers
// CLASS_E_CLASSNOTAVAILABLE while no registration stands.
//
//   reportserver::Platform platform;
//   auto classes = reportserver::RegisterClasses(platform);   // revoked when destroyed
//
// Creation records the call "DesktopActionCollection::CreateInstance" or
// "DesktopAction::CreateInstance" with the platform's faults, so a test can
// make a creation fail (FailCall). An outer object is refused
// (CLASS_E_NOAGGREGATION). The registration must end before the platform does.
#pragma once

#include <memory>

#include "reportserver/platform.h"

namespace reportserver {

class ClassRegistration {
public:
    explicit ClassRegistration(Platform& platform);
    ~ClassRegistration();
    ClassRegistration(const ClassRegistration&) = delete;
    ClassRegistration& operator=(const ClassRegistration&) = delete;

    // S_OK, or E_OUTOFMEMORY (nothing stays registered then).
    HRESULT Result() const noexcept { return result_; }

private:
    HRESULT result_ = S_OK;
    DWORD cookies_[2] = {0, 0};
};

// Registers both classes for the platform. While two registrations of the
// classes stand, the newer one answers until it is revoked.
std::unique_ptr<ClassRegistration> RegisterClasses(Platform& platform);

}  // namespace reportserver
