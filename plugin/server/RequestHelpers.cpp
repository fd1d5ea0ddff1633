/*
 * Converts between BSTRs, UTF-16 strings and whole numbers, with ParseWholeNumber and
 * RequireWholeNumber sharing one strict decimal reader.
 */
#include "server/RequestHelpers.h"

namespace server {

namespace {

// The whole number of the text: S_OK, DISP_E_TYPEMISMATCH for a text that is
// none, DISP_E_OVERFLOW for one beyond 32 bits (whichever the text shows first).
HRESULT ReadWholeNumber(std::u16string_view text, LONG& number)
{
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == u'-';
    if (negative) at = 1;
    // An empty text or a lone minus sign is no number.
    if (at == text.size()) return DISP_E_TYPEMISMATCH;
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at];
        if (c < u'0' || c > u'9') return DISP_E_TYPEMISMATCH;
        value = value * 10 + (c - u'0');
        // This bound lets "-2147483648" through, while "2147483648" fails the test after negation;
        // stopping early also keeps value far from the 64-bit limit.
        if (value > 2147483648LL) return DISP_E_OVERFLOW;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return DISP_E_OVERFLOW;
    number = static_cast<LONG>(value);
    return S_OK;
}

}  // namespace

std::u16string Take(BSTR text)
{
    // The text is copied before the BSTR is freed, so the caller must not use it afterwards.
    std::u16string result = Text(text);
    SysFreeString(text);
    return result;
}

BSTR Allocate(std::u16string_view text)
{
    BSTR result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!result) Throw(E_OUTOFMEMORY);
    return result;
}

std::u16string Decimal(std::int64_t number)
{
    const std::string digits = std::to_string(number);
    // to_string yields only ASCII digits and a minus sign, so widening each char is exact: -42
    // gives u"-42".
    return std::u16string(digits.begin(), digits.end());
}

std::optional<LONG> ParseWholeNumber(std::u16string_view text)
{
    LONG number = 0;
    if (FAILED(ReadWholeNumber(text, number))) return std::nullopt;
    return number;
}

LONG RequireWholeNumber(std::u16string_view text)
{
    LONG number = 0;
    const HRESULT hr = ReadWholeNumber(text, number);
    if (FAILED(hr)) Throw(hr);
    return number;
}

}  // namespace server
