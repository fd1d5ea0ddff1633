// PublishSettings: whether new reports may be published, read from the
// property "SI_ENABLE_PUBLISH_VA" of a platform object.
#pragma once

#include "com/oleauto.h"

inline constexpr const OLECHAR* kEnablePublishProperty = u"SI_ENABLE_PUBLISH_VA";

class PublishSettings {
public:
    // Reads the object's "SI_ENABLE_PUBLISH_VA" into enable, which starts as
    // VARIANT_TRUE and stays so unless the property holds a value:
    // - E_FAIL for a null enable, E_POINTER for a null object;
    // - the failure of getting the object's property bag (the object must
    //   answer ISInfoObject: E_NOINTERFACE otherwise), of looking the property
    //   up (the platform's "not found" included), or of reading its value;
    // - S_OK otherwise: the value read (a VT_BOOL as stored; another type
    //   converted to VT_BOOL, whose failure is returned with enable still true).
    // Never throws.
    HRESULT GetEnablePublish(VARIANT_BOOL* enable, IUnknown* object) const noexcept;
};
