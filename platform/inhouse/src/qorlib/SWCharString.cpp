/*
 * String helpers that fold case with CharLowerBuffW for comparison and search, turn find positions
 * into iterators, and convert integers to and from text in radixes 2 to 36.
 */
#include "qorlib/SWCharString.h"

#include <algorithm>

#include "win/user.h"

namespace QorLib301 {
namespace {

std::u16string Lower(std::u16string_view text)
{
    std::u16string lower(text);
    CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
    return lower;
}

// A miss passes npos unchanged into the iterator.
SWCharStringIterator At(std::size_t position) { return SWCharStringIterator(position); }

int DigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    // 99 exceeds every radix up to 36, so any unit that is not a letter or digit is rejected as a
    // digit.
    return 99;
}

// Reads the digits of the whole text as a magnitude no larger than limit.
bool ReadMagnitude(std::u16string_view digits, int radix, unsigned long long limit, unsigned long long& magnitude)
{
    if (digits.empty()) return false;
    unsigned long long value = 0;
    for (char16_t c : digits) {
        const int d = DigitValue(c);
        if (d >= radix) return false;
        const auto digit = static_cast<unsigned long long>(d);
        // Checks that value * radix + digit <= limit without overflow. Example with radix 10 and
        // limit 127, and value 12 so far: "8" fails because (127 - 8) / 10 is 11, while "7" passes
        // because (127 - 7) / 10 is 12. The first test keeps limit - digit from wrapping.
        if (digit > limit || value > (limit - digit) / static_cast<unsigned long long>(radix)) return false;
        value = value * static_cast<unsigned long long>(radix) + digit;
    }
    magnitude = value;
    return true;
}

SWCharString Digits(unsigned long long value, int radix, bool negative)
{
    static constexpr char16_t kDigits[] = u"0123456789abcdefghijklmnopqrstuvwxyz";
    if (radix < 2 || radix > 36) return SWCharString();
    std::u16string text;
    // The do loop makes 0 come out as "0". Digits are built least significant first, so the '-'
    // appended last ends up in front after the reverse. An invalid radix gives an empty string.
    do {
        text += kDigits[value % static_cast<unsigned long long>(radix)];
        value /= static_cast<unsigned long long>(radix);
    } while (value != 0);
    if (negative) text += u'-';
    std::reverse(text.begin(), text.end());
    return SWCharString(std::move(text));
}

}  // namespace

int SWCharString::compareNoCase(const SWCharString& other) const
{
    const int c = Lower(m_text).compare(Lower(other.m_text));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

SWCharString& SWCharString::toLower()
{
    CharLowerBuffW(m_text.data(), static_cast<DWORD>(m_text.size()));
    return *this;
}

SWCharString::iterator SWCharString::find(const SWCharString& text, std::size_t from) const noexcept
{
    return At(m_text.find(text.m_text, from));
}

SWCharString::iterator SWCharStringCI::find(const SWCharString& text, std::size_t from) const
{
    return At(Lower(m_text).find(Lower(text.view()), from));
}

SWCharString SWCharStringConv::ToString(long long number, int radix)
{
    const bool negative = number < 0;
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(number) : static_cast<unsigned long long>(number);
    return Digits(magnitude, radix, negative);
}

SWCharString SWCharStringConv::ToString(unsigned long long number, int radix) { return Digits(number, radix, false); }

bool SWCharStringConv::ParseSigned(std::u16string_view text, long long& value, int radix, long long min, long long max)
{
    if (radix < 2 || radix > 36 || text.empty()) return false;
    const bool negative = text.front() == u'-';
    if (negative || text.front() == u'+') text.remove_prefix(1);
    // The limit is the magnitude of min after a '-' and max otherwise, so "-128" with min -128 is
    // accepted. A bare sign leaves no digits and fails, and value is only written on success.
    const unsigned long long limit =
        negative ? 0ULL - static_cast<unsigned long long>(min) : static_cast<unsigned long long>(max);
    unsigned long long magnitude = 0;
    if (!ReadMagnitude(text, radix, limit, magnitude)) return false;
    value = negative ? static_cast<long long>(0ULL - magnitude) : static_cast<long long>(magnitude);
    return true;
}

}  // namespace QorLib301
