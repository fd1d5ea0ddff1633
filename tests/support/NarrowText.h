// Wide texts in test messages: ASCII as it is, anything else as '?'.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

inline std::string Narrow(std::u16string_view text)
{
    std::string out;
    for (const char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace testsupport
