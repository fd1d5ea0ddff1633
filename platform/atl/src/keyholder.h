// A registry key closed at the end of its scope.
#pragma once

#include "win/registry.h"

namespace ATL::detail {

class KeyHolder {
public:
    KeyHolder() = default;
    ~KeyHolder()
    {
        if (m_key) RegCloseKey(m_key);
    }
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    HKEY* operator&() { return &m_key; }
    operator HKEY() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

}  // namespace ATL::detail
