/*
 * Tests the SWebEncode escapers and the CNameValuePairs URL encoders in two ways. Fixed tables
 * compare each input with its exact output. Property checks over kHostile verify that the output
 * holds no character that could end its context and that it decodes back to the input. The local
 * decoders read the output as a browser or script engine would, so each property check is a round
 * trip, and Narrow turns inputs into UTF-8 for failure messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qorlib/CNameValuePairs.h"
#include "qorlib/SWebEncode.h"
#include "win/codepage.h"

using QorLib301::CNameValuePairs;
using QorLib301::SWCharString;
using QorLib301::SWebEncode;

namespace {

struct EncodeCase {
    std::u16string in;
    std::u16string out;
};

std::string Narrow(const std::u16string& s) { return win::ToUtf8(s); }

// Texts that try to break out of where an encoded value lands.
const std::vector<std::u16string> kHostile = {
    u"",
    u"plain",
    u"\"double\" 'single'",
    u"back\\slash\\",
    u"line\r\nbreak\n",
    u"sep\u2028par\u2029",
    u"</script><script>alert(1)</script>",
    u"<% Response.Write(1) %>",
    u"<!-- -->",
    u"&amp; &#39; &lt;",
    u"caf\u00e9 \u65e5\u672c",
    u"\U0001F600 pair",
    std::u16string(u"lone \xD800 high"),
    std::u16string(u"lone \xDC00 low"),
    std::u16string(u"end \xD83D"),
    std::u16string(u"ctl \x01\x1F\x7F\t"),
    u"\\'; alert(1); //",
    u"\\\"",
};

// Decodes a JavaScript string literal body as a script engine would.
std::u16string DecodeJs(const std::u16string& s)
{
    // A non-hex digit records a failure but returns 0, so decoding goes on and the mismatch shows
    // up in the round-trip check.
    auto hex = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        ADD_FAILURE() << "bad hex digit";
        return 0;
    };
    std::u16string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != u'\\') {
            out += s[i];
            continue;
        }
        // The character after a backslash picks the escape. n, r, t, x and u are expanded; any
        // other character, such as a quote or a second backslash, stands for itself.
        const char16_t e = s[++i];
        switch (e) {
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        // An x escape takes exactly two hex digits and a u escape exactly four. i is advanced past
        // them so that the loop's ++i lands on the next character.
        case u'x': out += static_cast<char16_t>(hex(s[i + 1]) * 16 + hex(s[i + 2])); i += 2; break;
        case u'u': {
            int v = 0;
            for (int k = 1; k <= 4; ++k) v = v * 16 + hex(s[i + k]);
            out += static_cast<char16_t>(v);
            i += 4;
            break;
        }
        default: out += e; break;
        }
    }
    return out;
}

std::u16string DecodeHtml(std::u16string s)
{
    const std::pair<std::u16string, std::u16string> entities[] = {
        {u"&lt;", u"<"}, {u"&gt;", u">"}, {u"&quot;", u"\""}, {u"&#39;", u"'"}, {u"&amp;", u"&"}};
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        bool matched = false;
        // Each position is matched once and replacements are never rescanned, so only one level of
        // encoding is undone: &amp;lt; becomes &lt;, not <.
        for (const auto& [entity, ch] : entities) {
            if (s.compare(i, entity.size(), entity) == 0) {
                out += ch;
                i += entity.size();
                matched = true;
                break;
            }
        }
        if (!matched) out += s[i++];
    }
    return out;
}

std::string DecodePercent(const std::u16string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'%') {
            // Each %HH yields one byte from its two hex digits. Other characters are narrowed by a
            // cast, which relies on them being ASCII, as the allowed-character check before the
            // decode requires.
            out += static_cast<char>(std::stoi(Narrow(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += static_cast<char>(s[i]);
        }
    }
    return out;
}

}  // namespace

TEST(SWebEncode, HTMLEncodeTable)
{
    const EncodeCase cases[] = {
        {u"", u""},
        {u"a & b", u"a &amp; b"},
        {u"<b>\"x\" 'y'</b>", u"&lt;b&gt;&quot;x&quot; &#39;y&#39;&lt;/b&gt;"},
        {u"</script>", u"&lt;/script&gt;"},
        {u"<% x %>", u"&lt;% x %&gt;"},
        {u"&amp;", u"&amp;amp;"},  // encoded text is encoded again
        {u"back\\slash\r\n", u"back\\slash\r\n"},
        {u"caf\u00e9 \u2028 \U0001F600", u"caf\u00e9 \u2028 \U0001F600"},
    };
    // Only &, <, > and both quotes change; backslashes, line breaks and non-ASCII text pass
    // through unchanged.
    for (const EncodeCase& c : cases) EXPECT_EQ(SWebEncode::HTMLEncode(SWCharString(c.in)), c.out) << Narrow(c.in);
}

TEST(SWebEncode, HTMLEncodedTextCannotLeaveTextOrAttributes)
{
    for (const std::u16string& in : kHostile) {
        const std::u16string out = SWebEncode::HTMLEncode(SWCharString(in)).str();
        // None of these four characters may remain, so the text can end neither an element nor a
        // quoted attribute value of either quote kind.
        EXPECT_EQ(out.find_first_of(u"<>\"'"), std::u16string::npos) << Narrow(in);
        EXPECT_EQ(DecodeHtml(out), in) << Narrow(in);
    }
}

TEST(SWebEncode, JavaScriptEncodeTable)
{
    const EncodeCase cases[] = {
        {u"", u""},
        {u"it's \"q\"", u"it\\'s \\\"q\\\""},
        {u"a\\b", u"a\\\\b"},
        {u"l1\r\nl2", u"l1\\r\\nl2"},
        {u"\u2028\u2029", u"\\u2028\\u2029"},
        {u"</script>", u"\\x3C/script\\x3E"},
        {u"<%=x%>", u"\\x3C%=x%\\x3E"},
        {u"a&b", u"a\\x26b"},
        {u"caf\u00e9 \u65e5", u"caf\u00e9 \u65e5"},
        {u"\U0001F600", u"\U0001F600"},
        {std::u16string(u"x\xD800y"), u"x\\uD800y"},
        {std::u16string(u"\xDC00\xD800"), u"\\uDC00\\uD800"},  // reversed pair: both unpaired
        {std::u16string(u"\x01\x7F\t"), u"\\x01\\x7F\\t"},
    };
    for (const EncodeCase& c : cases)
        EXPECT_EQ(SWebEncode::JavaScriptEncode(SWCharString(c.in)), c.out) << Narrow(c.in);
}

TEST(SWebEncode, JavaScriptEncodedTextStaysInsideEitherStringAndScriptBlock)
{
    for (const std::u16string& in : kHostile) {
        const std::u16string out = SWebEncode::JavaScriptEncode(SWCharString(in)).str();
        // A raw CR, LF, U+2028 or U+2029 would end a string literal as a line terminator, so none
        // of them may appear alongside the characters that could end the script block.
        EXPECT_EQ(out.find_first_of(u"<>&\r\n\u2028\u2029"), std::u16string::npos) << Narrow(in);
        EXPECT_EQ(out.find(u"%>"), std::u16string::npos);
        // Every quote is escaped: an odd run of backslashes stands before it.
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (out[i] != u'"' && out[i] != u'\'') continue;
            std::size_t slashes = 0;
            while (slashes < i && out[i - 1 - slashes] == u'\\') ++slashes;
            // For example, one backslash before a quote escapes it, but two backslashes escape
            // each other and leave the quote bare.
            EXPECT_EQ(slashes % 2, 1u) << Narrow(in);
        }
        // The string ends with no dangling escape and the script reads back the text.
        std::size_t trailing = 0;
        while (trailing < out.size() && out[out.size() - 1 - trailing] == u'\\') ++trailing;
        // An odd count would escape the closing quote that the page puts after the value.
        EXPECT_EQ(trailing % 2, 0u) << Narrow(in);
        EXPECT_EQ(DecodeJs(out), in) << Narrow(in);
        // What is written to the page is valid UTF-8 (no unpaired surrogate left).
        std::u16string back;
        // As the table shows, an unpaired surrogate appears in out only as a u escape, so out
        // converts to UTF-8 and back unchanged.
        EXPECT_TRUE(win::FromCodeSet(win::ToUtf8(out), "UTF-8", back));
        EXPECT_EQ(back, out);
    }
}

TEST(SWebEncode, URLEncodeSimpleTable)
{
    // The unreserved set A-Z, a-z, 0-9 and - _ . ~ passes through. Every other character is
    // percent-encoded as UTF-8 bytes: four bytes for a surrogate pair and the three bytes of
    // U+FFFD for an unpaired surrogate.
    const EncodeCase cases[] = {
        {u"", u""},
        {u"AZaz09-_.~", u"AZaz09-_.~"},
        {u"a b+c", u"a%20b%2Bc"},
        {u"\"'<>&=?#%/\\", u"%22%27%3C%3E%26%3D%3F%23%25%2F%5C"},
        {u"\r\n", u"%0D%0A"},
        {u"\u00e9", u"%C3%A9"},
        {u"\u65e5", u"%E6%97%A5"},
        {u"\u2028", u"%E2%80%A8"},
        {u"\U0001F600", u"%F0%9F%98%80"},
        {std::u16string(u"\xD800"), u"%EF%BF%BD"},  // unpaired: U+FFFD
    };
    for (const EncodeCase& c : cases) {
        // Both encoders must give the same output for every row.
        EXPECT_EQ(SWebEncode::URLEncodeSimple(SWCharString(c.in)), c.out) << Narrow(c.in);
        EXPECT_EQ(CNameValuePairs::URLStrEncode(SWCharString(c.in)), c.out) << Narrow(c.in);
    }
}

TEST(SWebEncode, URLEncodedTextIsOnlyUnreservedAndEscapes)
{
    for (const std::u16string& in : kHostile) {
        const std::u16string out = SWebEncode::URLEncodeSimple(SWCharString(in)).str();
        for (char16_t c : out) {
            const bool allowed = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                                 c == u'-' || c == u'_' || c == u'.' || c == u'~' || c == u'%';
            EXPECT_TRUE(allowed) << Narrow(in);
        }
        // The comparison expects win::ToUtf8 to write an unpaired surrogate as the same U+FFFD
        // bytes that the encoder uses.
        EXPECT_EQ(DecodePercent(out), win::ToUtf8(in)) << Narrow(in);
    }
}

TEST(SWebEncode, HTMLNonBreakableSpaceReplacesSpacesOfEncodedText)
{
    // Empty text still gives one &nbsp;, and each space becomes its own entity.
    EXPECT_EQ(SWebEncode::HTMLNonBreakableSpace(SWCharString(u"")), u"&nbsp;");
    EXPECT_EQ(SWebEncode::HTMLNonBreakableSpace(SWCharString(u"Page 1")), u"Page&nbsp;1");
    EXPECT_EQ(SWebEncode::HTMLNonBreakableSpace(SWCharString(u"  ")), u"&nbsp;&nbsp;");
    // Already encoded text is not encoded again.
    EXPECT_EQ(SWebEncode::HTMLNonBreakableSpace(SWebEncode::HTMLEncode(SWCharString(u"a & <b>"))),
              u"a&nbsp;&amp;&nbsp;&lt;b&gt;");
}

TEST(CNameValuePairs, URLStrEncodeBytewiseInEachCodeSet)
{
    struct Case {
        std::u16string in;
        int codeSet;
        bool plus;
        std::u16string out;
    };
    // The code set decides the bytes: U+00E9 is two bytes in UTF-8 but one in Windows-1252.
    // kCodeSetDefault and the unknown 99 both give UTF-8. With plus set, a space becomes + and +
    // itself becomes %2B. A surrogate pair counts as one character, so it turns into a single ?,
    // written as %3F.
    const Case cases[] = {
        {u"\u00e9", CNameValuePairs::kCodeSetUTF8, false, u"%C3%A9"},
        {u"\u00e9", CNameValuePairs::kCodeSetWindows1252, false, u"%E9"},
        {u"\u20ac", CNameValuePairs::kCodeSetWindows1252, false, u"%80"},
        {u"\u3042", CNameValuePairs::kCodeSetShiftJIS, false, u"%82%A0"},
        {u"\u65e5\u672c", CNameValuePairs::kCodeSetShiftJIS, false, u"%93%FA%96%7B"},
        {u"a\\b", CNameValuePairs::kCodeSetShiftJIS, false, u"a%5Cb"},  // backslash stays 0x5C
        {u"\u00e9", CNameValuePairs::kCodeSetDefault, false, u"%C3%A9"},
        {u"\u00e9", 99, false, u"%C3%A9"},
        {u"a b", CNameValuePairs::kCodeSetUTF8, false, u"a%20b"},
        {u"a b+", CNameValuePairs::kCodeSetWindows1252, true, u"a+b%2B"},
        // What the code set lacks becomes '?'; the rest is kept.
        {u"\u65e5\u00e9", CNameValuePairs::kCodeSetWindows1252, false, u"%3F%E9"},
        {u"x\U0001F600y", CNameValuePairs::kCodeSetShiftJIS, false, u"x%3Fy"},
        {std::u16string(u"x\xD800"), CNameValuePairs::kCodeSetWindows1252, false, u"x%3F"},
        {u"\"'<>&", CNameValuePairs::kCodeSetShiftJIS, false, u"%22%27%3C%3E%26"},
    };
    // The failure message names the code set, because the same text is tried in several code sets.
    for (const Case& c : cases)
        EXPECT_EQ(CNameValuePairs::URLStrEncodeBytewise(SWCharString(c.in), c.codeSet, c.plus), c.out)
            << Narrow(c.in) << " in code set " << c.codeSet;
}
