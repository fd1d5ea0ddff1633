// QorLib301::SWebEncode: encoders for text that goes into a web page.
#pragma once

#include "qorlib/SWCharString.h"

namespace QorLib301 {

class SWebEncode {
public:
    // For HTML text and attribute values in either kind of quotes: & < > " '
    // become &amp; &lt; &gt; &quot; &#39;. Everything else stays.
    static SWCharString HTMLEncode(const SWCharString& text);

    // For the inside of a script string literal in single or double quotes, in a
    // page or a server-script template: backslash and both quotes get a backslash,
    // CR, LF and tab become \r \n \t, other control characters \xHH, U+2028,
    // U+2029 and unpaired surrogates \uHHHH, and < > & become \x3C \x3E \x26, so
    // that neither "</script>", "<!--", "<%" nor "%>" can appear. Other non-ASCII
    // characters (paired surrogates included) stay.
    static SWCharString JavaScriptEncode(const SWCharString& text);

    // For a URL query value or path segment: the UTF-8 bytes of the text, each as
    // %HH (upper-case hex), except the unreserved A-Z a-z 0-9 - _ . ~. An unpaired
    // surrogate counts as U+FFFD.
    static SWCharString URLEncodeSimple(const SWCharString& text);

    // For an HTML text that is already encoded and must not break across lines:
    // every space becomes &nbsp;, and an empty text gives "&nbsp;" so that a table
    // cell or link is never empty. The text is not encoded again.
    static SWCharString HTMLNonBreakableSpace(const SWCharString& html);
};

}  // namespace QorLib301
