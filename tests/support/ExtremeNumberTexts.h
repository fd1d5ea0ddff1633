// Texts of numbers at and beyond the limits of 32 and 64 bits, and texts that
// only look like numbers: what a posted numeric field is tried with. Each text
// comes with what it is as a 32-bit decimal long, or nothing when it is none.
#pragma once

#include <cstdint>
#include <optional>

namespace testsupport {

struct NumberText {
    const char16_t* text;
    std::optional<std::int32_t> value;
};

inline constexpr NumberText kExtremeNumberTexts[] = {
    {u"0", 0},
    {u"-0", 0},
    {u"1", 1},
    {u"-1", -1},
    {u"2147483647", 2147483647},
    {u"+2147483647", 2147483647},
    {u"-2147483648", -2147483647 - 1},
    {u"2147483648", std::nullopt},
    {u"-2147483649", std::nullopt},
    {u"4294967295", std::nullopt},
    {u"4294967296", std::nullopt},
    {u"4294967297", std::nullopt},
    {u"9223372036854775807", std::nullopt},
    {u"-9223372036854775808", std::nullopt},
    {u"9223372036854775808", std::nullopt},
    {u"18446744073709551616", std::nullopt},
    {u"99999999999999999999999999999999999999", std::nullopt},
    {u"0x7fffffff", std::nullopt},
    {u"1e9", std::nullopt},
    {u"12abc", std::nullopt},
    {u"", std::nullopt},
};

}  // namespace testsupport
