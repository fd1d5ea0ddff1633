/*
 * Escapes text unit by unit for HTML, for JavaScript string literals and for URLs (through
 * CNameValuePairs::URLStrEncode), and turns spaces into non-breaking spaces. Each function builds
 * a new string and leaves its input unchanged.
 */
#include "qorlib/SWebEncode.h"

#include <string>

#include "qorlib/CNameValuePairs.h"

namespace QorLib301 {
namespace {

constexpr char16_t kHex[] = u"0123456789ABCDEF";

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Only the low eight bits are written. That covers every unit passed here: the three markup
// characters, controls below 0x20, and 0x7F.
void AppendHexEscape(std::u16string& out, char16_t c)
{
    out += u"\\x";
    out += kHex[(c >> 4) & 0xF];
    out += kHex[c & 0xF];
}

void AppendUnicodeEscape(std::u16string& out, char16_t c)
{
    out += u"\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
}

}  // namespace

// One pass, so text that is already escaped is escaped again: "&amp;" becomes "&amp;amp;".
SWCharString SWebEncode::HTMLEncode(const SWCharString& text)
{
    std::u16string out;
    out.reserve(text.getNChars());
    for (char16_t c : text.view()) {
        switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&#39;"; break;
        default: out += c; break;
        }
    }
    return SWCharString(std::move(out));
}

SWCharString SWebEncode::JavaScriptEncode(const SWCharString& text)
{
    const std::u16string_view in = text.view();
    std::u16string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char16_t c = in[i];
        switch (c) {
        case u'\\': out += u"\\\\"; continue;
        case u'"': out += u"\\\""; continue;
        case u'\'': out += u"\\'"; continue;
        case u'\r': out += u"\\r"; continue;
        case u'\n': out += u"\\n"; continue;
        case u'\t': out += u"\\t"; continue;
        case u'<':
        case u'>':
        // Hex escapes keep text such as "</script>" from closing an enclosing script element.
        case u'&': AppendHexEscape(out, c); continue;
        case 0x2028:
        // U+2028 and U+2029 end a line inside string literals in older JavaScript engines, so they
        // are escaped.
        case 0x2029: AppendUnicodeEscape(out, c); continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            AppendHexEscape(out, c);
        } else if (IsHighSurrogate(c) && i + 1 < in.size() && IsLowSurrogate(in[i + 1])) {
            out += c;
            out += in[++i];
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            // Unpaired: the script sees the same unit, the page stays valid UTF-8.
            AppendUnicodeEscape(out, c);
        } else {
            out += c;
        }
    }
    return SWCharString(std::move(out));
}

SWCharString SWebEncode::URLEncodeSimple(const SWCharString& text) { return CNameValuePairs::URLStrEncode(text); }

SWCharString SWebEncode::HTMLNonBreakableSpace(const SWCharString& html)
{
    // Empty input gives one "&nbsp;", so the result is never empty. Only U+0020 is replaced.
    if (html.isEmpty()) return SWCharString(u"&nbsp;");
    std::u16string out;
    out.reserve(html.getNChars());
    for (char16_t c : html.view()) {
        if (c == u' ')
            out += u"&nbsp;";
        else
            out += c;
    }
    return SWCharString(std::move(out));
}

}  // namespace QorLib301
