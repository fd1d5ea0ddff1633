// QorLib301 registry keys: a key path that values are read from, and the maker's company key.
//
// The company key is HKEY_LOCAL_MACHINE "SOFTWARE\Tarrowin" (CompanyRegistry's flag true) or the same
// path under HKEY_CURRENT_USER (flag false); the key word names the product key below it. So
// CompanyRegistry(u"Zelmont", true) with appendKey(u"Admin Plugins") and appendKey(u"VantorZelmont.KSRAdmin")
// reads HKEY_LOCAL_MACHINE\SOFTWARE\Tarrowin\Zelmont\Admin Plugins\VantorZelmont.KSRAdmin.
//
// Nothing is opened until a value is read; each read opens the key, reads and closes it again.
#pragma once

#include "qorlib/SWCharString.h"
#include "win/registry.h"

namespace QorLib301 {

class Registry {
public:
    // A key path below a root key ("SOFTWARE\Tarrowin"); backslashes separate the keys.
    Registry(HKEY root, const SWCharString& keyPath);
    virtual ~Registry() = default;

    // Appends a sub-key to the path (backslashes around it are dropped; an empty one changes nothing).
    void appendKey(const SWCharString& subKey);

    // The value as text: REG_SZ and REG_EXPAND_SZ as stored (without terminating NULs, no expansion),
    // REG_DWORD as its unsigned decimal text. A missing key or value, or a value of another type, gives
    // the default.
    SWCharString ReadValue(const SWCharString& name, const SWCharString& defaultValue) const;

    HKEY getRoot() const noexcept { return m_root; }
    const SWCharString& getKeyPath() const noexcept { return m_keyPath; }

private:
    HKEY m_root;
    SWCharString m_keyPath;
};

class CompanyRegistry : public Registry {
public:
    // The company key below HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
    static constexpr const OLECHAR* kCompanyKey = u"SOFTWARE\\Tarrowin";

    // The company key, then the key word (none when empty); machineWide chooses HKEY_LOCAL_MACHINE,
    // else HKEY_CURRENT_USER.
    CompanyRegistry(const SWCharString& word, bool machineWide);
};

}  // namespace QorLib301
