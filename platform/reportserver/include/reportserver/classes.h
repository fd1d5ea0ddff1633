// The desktop-action classes in the process class table, so that
// CoCreateInstance(CLSID_DesktopActionCollection or CLSID_DesktopAction, ...)
// makes the objects of one Platform, as the report server's own classes would.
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

    // S_OK, or the failure of the first CoRegisterClassObject (nothing stays registered then).
    HRESULT Result() const noexcept { return result_; }

private:
    HRESULT result_ = S_OK;
    DWORD cookies_[2] = {0, 0};
};

// Registers both classes for the platform. While two registrations of the
// classes stand, the earlier one answers; keep one at a time.
std::unique_ptr<ClassRegistration> RegisterClasses(Platform& platform);

}  // namespace reportserver
