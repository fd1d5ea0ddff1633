// Reading the registry back in tests.
#pragma once

#include <optional>
#include <string>

#include "win/registry.h"

namespace atltest {

// Only whether the key opens for reading counts: a key that exists but cannot be opened with
// KEY_READ reports false, and the handle is closed at once.
inline bool KeyExists(HKEY root, const std::u16string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A text value of a key (the default value for an empty name); nothing when the key or value is missing.
inline std::optional<std::u16string> ReadText(HKEY root, const std::u16string& path, const std::u16string& name = u"")
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    char16_t buf[1024] = {};
    // One unit is kept back, so at most 1023 units (2046 bytes) are read; a longer value makes the
    // query fail and the function returns nothing.
    DWORD cb = sizeof(buf) - sizeof(char16_t);
    LONG err = RegQueryValueExW(key, name.empty() ? nullptr : name.c_str(), nullptr, &type,
                                reinterpret_cast<BYTE*>(buf), &cb);
    RegCloseKey(key);
    // Only REG_SZ is accepted, so an expandable or multi-string value also gives nothing.
    if (err != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    // cb is the byte count the query wrote: a stored "ab" with its terminator gives 6 bytes, 3
    // units, and the loop below trims it to "ab".
    std::u16string text(buf, cb / sizeof(char16_t));
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

inline std::optional<DWORD> ReadDword(HKEY root, const std::u16string& path, const std::u16string& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    DWORD value = 0;
    DWORD cb = sizeof(value);
    LONG err = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &cb);
    RegCloseKey(key);
    if (err != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return value;
}

// Names of the direct sub-keys of a key.
inline int SubKeyCount(HKEY root, const std::u16string& path)
{
    HKEY key = nullptr;
    // -1 tells a key that cannot be opened apart from a key with no sub-keys, which gives 0.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
    int n = 0;
    for (;;) {
        char16_t name[256];
        DWORD cch = 256;
        // Indices are asked for from 0 upward, and the first failing one ends the count.
        if (RegEnumKeyExW(key, static_cast<DWORD>(n), name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        ++n;
    }
    RegCloseKey(key);
    return n;
}

inline void WriteText(HKEY root, const std::u16string& path, const std::u16string& name, const std::u16string& text)
{
    HKEY key = nullptr;
    // An empty name below writes the key's default value.
    RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
    RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

}  // namespace atltest
