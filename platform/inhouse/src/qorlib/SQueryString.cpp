/*
 * Escapes text for query strings: one method doubles each single quote, the other wraps each %, _
 * and [ in brackets.
 */
#include "qorlib/SQueryString.h"

#include <string>

namespace QorLib301 {

bool SInfoQueryString::ValidateAStringValue(SWCharString& text)
{
    // With no quote, text is left as it is and the result is false; "O'Neil" becomes "O''Neil" and
    // true.
    if (text.view().find(u'\'') == std::u16string_view::npos) return false;
    std::u16string out;
    out.reserve(text.getNChars() + 8);
    for (OLECHAR c : text.view()) {
        out += c;
        if (c == u'\'') out += u'\'';
    }
    text = SWCharString(std::move(out));
    return true;
}

SWCharString SQueryString::WrapWildCardCharsFromString(const SWCharString& text)
{
    std::u16string out;
    out.reserve(text.getNChars());
    for (OLECHAR c : text.view()) {
        // "50%_x" becomes "50[%][_]x"; a closing bracket is copied as it stands.
        if (c == u'%' || c == u'_' || c == u'[') {
            out += u'[';
            out += c;
            out += u']';
        } else {
            out += c;
        }
    }
    return SWCharString(std::move(out));
}

}  // namespace QorLib301
