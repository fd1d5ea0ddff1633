/*
 * Replaces substrings in place and reports how many were replaced.
 */
#include "qorlib/SStringHelper.h"

#include <string>

namespace QorLib301 {

// Matches are taken left to right without overlap, so key "aa" matches once in "aaa". An empty
// key, or no match, leaves text untouched and returns 0.
std::size_t SStringHelper::replaceSubString(SWCharString& text, const SWCharString& key, const SWCharString& value)
{
    if (key.isEmpty()) return 0;
    const std::u16string_view in = text.view();
    std::u16string out;
    std::size_t count = 0;
    std::size_t from = 0;
    for (std::size_t at = in.find(key.view()); at != std::u16string_view::npos; at = in.find(key.view(), from)) {
        out.append(in.substr(from, at - from));
        out.append(value.view());
        from = at + key.getNChars();
        ++count;
    }
    if (count == 0) return 0;
    out.append(in.substr(from));
    text = SWCharString(std::move(out));
    return count;
}

}  // namespace QorLib301
