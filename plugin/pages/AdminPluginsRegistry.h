// Registry keys of the admin plug-ins: the maker's company key, then
// "Zelmont", then a sub-key. The paging settings of the admin pages live under
// AdminPluginsRegistry(u"VantorZelmont.KSRAdmin"), that is
// HKEY_LOCAL_MACHINE\SOFTWARE\Tarrowin\Zelmont\Admin Plugins\VantorZelmont.KSRAdmin.
#pragma once

#include "qorlib/Registry.h"
#include "qorlib/SWCharString.h"

namespace QorLib301 {

// The company key, "Zelmont" and, when not empty, the sub-key; machineWide
// chooses HKEY_LOCAL_MACHINE over HKEY_CURRENT_USER.
class ZelmontRegistry : public CompanyRegistry {
public:
    ZelmontRegistry(bool machineWide, const SWCharString& subKey);
};

}  // namespace QorLib301

// company key\Zelmont\Admin Plugins\sub-key (machine-wide).
class AdminPluginsRegistry : public QorLib301::ZelmontRegistry {
public:
    explicit AdminPluginsRegistry(const QorLib301::SWCharString& subKey);
};
