/*
 * Percent-encodes text for URLs. The text is converted to the bytes of a chosen code set, and
 * every byte except the unreserved ASCII letters, digits and - _ . ~ becomes %HH, with a space
 * optionally written as '+'. When the whole text will not convert, each character is converted
 * alone, so only the ones the code set lacks become '?'.
 */
#include "qorlib/CNameValuePairs.h"

#include <string>
#include <string_view>

#include "win/codepage.h"

namespace QorLib301 {
namespace {

bool IsUnreserved(unsigned char b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '_' ||
           b == '.' || b == '~';
}

// One character (a surrogate pair kept whole) at a time: what the code set lacks becomes '?'.
std::string ToCodeSetByCharacter(std::u16string_view text, const char* codeSet)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        // A high surrogate followed by a low one is converted as one character; an unpaired
        // surrogate is converted alone and becomes '?' if that fails.
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            n = 2;
        std::string one;
        if (win::ToCodeSet(text.substr(i, n), codeSet, one))
            bytes += one;
        else
            bytes += '?';
        i += n;
    }
    return bytes;
}

// Appends the bytes to out, each but the unreserved as %HH.
void PercentEncodeBytes(std::string_view bytes, bool spaceAsPlus, std::u16string& out)
{
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    out.reserve(out.size() + bytes.size() * 3);
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (IsUnreserved(b)) {
            out += static_cast<char16_t>(b);
        } else if (b == ' ' && spaceAsPlus) {
            out += u'+';
        } else {
            out += u'%';
            // The high nibble comes first, then the low one: byte 0xE9 gives "%E9", and a space
            // without spaceAsPlus gives "%20".
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
}

// The iconv name of a code set.
const char* CodeSetName(int codeSet) noexcept
{
    switch (codeSet) {
    case CNameValuePairs::kCodeSetWindows1252: return win::CodeSetOf(CP_WINDOWS_1252);
    case CNameValuePairs::kCodeSetShiftJIS: return win::CodeSetOf(CP_SHIFT_JIS);
    // Any value not matched above selects UTF-8.
    default: return win::CodeSetOf(CP_UTF8);
    }
}

}  // namespace

SWCharString CNameValuePairs::URLStrEncode(const SWCharString& text)
{
    return URLStrEncodeBytewise(text, kCodeSetUTF8, false);
}

SWCharString CNameValuePairs::URLStrEncodeBytewise(const SWCharString& text, int codeSet, bool spaceAsPlus)
{
    const char* name = CodeSetName(codeSet);
    std::string bytes;
    // When the name is "UTF-8" the text is converted directly; for other code sets a failed
    // whole-text conversion falls back to one character at a time.
    if (name == std::string_view("UTF-8"))
        bytes = win::ToUtf8(text.view());
    else if (!win::ToCodeSet(text.view(), name, bytes))
        bytes = ToCodeSetByCharacter(text.view(), name);
    std::u16string out;
    PercentEncodeBytes(bytes, spaceAsPlus, out);
    return SWCharString(std::move(out));
}

}  // namespace QorLib301
