#include "Printable.h"

#include "win/codepage.h"

namespace hosts {

std::string Printable(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t plain = 0;  // start of the run of characters not yet written
    auto flush = [&](std::size_t end) {
        if (end > plain) out += win::ToUtf8(text.substr(plain, end - plain));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            flush(i);
            // (Written digit by digit: a description of millions of them is written at the speed of the others.)
            static constexpr char kDigits[] = "0123456789ABCDEF";
            out += "\\x";
            out += kDigits[c >> 4];
            out += kDigits[c & 0xF];
            plain = i + 1;
        }
    }
    flush(text.size());
    return out;
}

std::string PrintableUtf8(std::string_view utf8)
{
    // Plain ASCII without control characters, the common case, stays as it is.
    bool plain = true;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            plain = false;
            break;
        }
    }
    if (plain) return std::string(utf8);
    return Printable(win::FromUtf8(utf8));
}

}  // namespace hosts
