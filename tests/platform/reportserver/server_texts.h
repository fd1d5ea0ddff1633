// What the report-server tests read back as text, and the administrator of their repositories.
#pragma once

#include <string>

#include "com/oleauto.h"

namespace rs_test {

// Every repository the tests build has its administrator under this id.
constexpr LONG kAdmin = 1;

inline std::u16string Text(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

inline std::u16string Text(const VARIANT& v)
{
    return v.vt == VT_BSTR && v.bstrVal ? std::u16string(v.bstrVal) : std::u16string();
}

inline std::u16string Decimal(long long n)
{
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace rs_test
