// GUID, IID and CLSID, with compile-time parsing of the registry form.
#pragma once

#include <cstring>
#include <string_view>

#include "win/types.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
    friend constexpr bool operator<(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
        if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
        if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
        return false;
    }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;

inline constexpr GUID GUID_NULL{};
inline constexpr bool InlineIsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

namespace com::detail {
constexpr unsigned HexDigit(char c)
{
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    throw "not a hexadecimal digit";
}
constexpr unsigned long long Hex(std::string_view s, std::size_t pos, std::size_t n)
{
    unsigned long long v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 4) | HexDigit(s[pos + i]);
    return v;
}
}  // namespace com::detail

// A GUID from "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces.
// Used at compile time for the fixed ids; a malformed text does not compile.
constexpr GUID MakeGuid(std::string_view s)
{
    if (!s.empty() && s.front() == '{') s = s.substr(1, s.size() - 2);
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "malformed GUID text";
    GUID g{};
    g.Data1 = static_cast<DWORD>(com::detail::Hex(s, 0, 8));
    g.Data2 = static_cast<WORD>(com::detail::Hex(s, 9, 4));
    g.Data3 = static_cast<WORD>(com::detail::Hex(s, 14, 4));
    g.Data4[0] = static_cast<BYTE>(com::detail::Hex(s, 19, 2));
    g.Data4[1] = static_cast<BYTE>(com::detail::Hex(s, 21, 2));
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<BYTE>(com::detail::Hex(s, 24 + 2 * i, 2));
    return g;
}

// The interface id of an interface type: every interface declares `static constexpr IID kIID`.
template <class T>
constexpr const IID& uuidof()
{
    return T::kIID;
}
