// A registry key closed at the end of its scope, and the HRESULT of a registry call's result.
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

inline HRESULT FromWin32(LONG err) { return HRESULT_FROM_WIN32(static_cast<DWORD>(err)); }

}  // namespace ATL::detail
