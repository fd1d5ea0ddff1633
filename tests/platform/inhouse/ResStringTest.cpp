/*
 * Tests SResString, which fills a template's numbered placeholders (a marker character followed by
 * a decimal number) with values streamed in through <<. The n-th value fills every occurrence of
 * number n. The tests pin down a single left-to-right pass in which inserted text is never scanned
 * again, markers that start no placeholder are kept, unmatched numbers or values are handled, a
 * text can be loaded by string id, and text can be read before every value has arrived. The same
 * file tests DHTMLString's conversion of a BSTR into exact UTF-8 bytes, including the failure
 * result when the buffer is too small or null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com/oleauto.h"
#include "dhtml/DHTMLString.h"
#include "qorlib/SResManager.h"
#include "qorlib/SResString.h"
#include "win/codepage.h"

using QorLib301::SResManager;
using QorLib301::SResString;
using QorLib301::SWCharString;

namespace {

// Builds an SResString with '%' as marker and streams the values in list order, so the first value
// is %1, the second %2, and so on.
SWCharString Fill(const char16_t* templ, std::initializer_list<const char16_t*> values)
{
    SResString s(SWCharString(templ), u'%');
    for (const char16_t* v : values) s << v;
    return s;
}

}  // namespace

TEST(SResString, FillsPlaceholdersInOnePass)
{
    struct Case {
        const char16_t* templ;
        std::initializer_list<const char16_t*> values;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"%1 and %2", {u"a", u"b"}, u"a and b"},
        {u"%2 before %1, %1 again", {u"a", u"b"}, u"b before a, a again"},
        // %10..%12 are numbers of their own, never %1 followed by a digit.
        {u"%1|%10|%11|%12", {u"v1", u"v2", u"v3", u"v4", u"v5", u"v6", u"v7", u"v8", u"v9", u"v10", u"v11", u"v12"},
         u"v1|v10|v11|v12"},
        // An inserted value is never scanned again.
        {u"%1-%2", {u"%2", u"x"}, u"%2-x"},
        {u"%1", {u"%1%1"}, u"%1%1"},
        // A marker that starts no placeholder stays.
        {u"100% of %1", {u"a"}, u"100% of a"},
        {u"%2b", {u"x", u"y"}, u"yb"},
        {u"%x %0 %01 % %", {u"a"}, u"%x %0 %01 % %"},
        {u"%%1%", {u"a"}, u"%a%"},
        // A number without a value stays; a value for a number the text lacks is dropped.
        {u"%1 %3", {u"a"}, u"a %3"},
        {u"only %1", {u"a", u"dropped", u"also dropped"}, u"only a"},
        {u"%99999999999999999999", {u"a"}, u"%99999999999999999999"},
        {u"", {u"a"}, u""},
    };
    // The template goes into the failure message as UTF-8, since gtest cannot print char16_t
    // strings directly.
    for (const Case& c : cases) EXPECT_EQ(Fill(c.templ, c.values), c.expected) << win::ToUtf8(c.templ);
}

TEST(SResString, TenToNineteenInOneTemplate)
{
    std::u16string templ;
    std::u16string expected;
    // The template runs from %19 down to %1 ("%19;%18;...;%1;") while values arrive as <1> to
    // <19>. One- and two-digit numbers therefore share a template, and %1 must not claim the start
    // of %19 or %10.
    for (int n = 19; n >= 1; --n) {
        for (char ch : "%" + std::to_string(n) + ";") templ += static_cast<char16_t>(ch);
        for (char ch : "<" + std::to_string(n) + ">;") expected += static_cast<char16_t>(ch);
    }
    SResString s(SWCharString(templ), u'%');
    for (int n = 1; n <= 19; ++n) {
        SWCharString value(u"<");
        // Streaming an int into SWCharString appends its decimal text, so value 7 becomes "<7>".
        value << n << u">";
        s << value;
    }
    EXPECT_EQ(s.getString(), expected);
}

TEST(SResString, NumbersFillAsDecimalTextInCallOrder)
{
    SResString s(SWCharString(u"%3/%2/%1"), u'%');
    // Values of different types fill in call order: 7 fills %1, -12L fills %2 and "t" fills %3, so
    // "%3/%2/%1" becomes "t/-12/7".
    s << 7 << -12L << SWCharString(u"t");
    EXPECT_EQ(s.getString(), u"t/-12/7");
    // Values can still be added after the text was taken.
    SResString more(SWCharString(u"%1 %2"), u'%');
    more << u"a";
    EXPECT_EQ(more.getString(), u"a %2");
    more << u"b";
    EXPECT_EQ(more.getString(), u"a b");
}

TEST(SResString, OtherMarkerCharacter)
{
    // With '$' as marker, "5%" is plain text and only $1 and $2 are filled.
    SResString s(SWCharString(u"$1 costs 5% or $2"), u'$');
    s << u"x" << u"y";
    EXPECT_EQ(s.getString(), u"x costs 5% or y");
}

TEST(SResString, StringIdLoadsFromTheLibrary)
{
    // The id constructor yields the same text as LoadStringW with language 0. An id with no string
    // gives empty text, and streaming values into it leaves it empty.
    SResString loaded(42254u, u'%');
    EXPECT_EQ(loaded.getString(), SResManager::LoadStringW(42254, 0));
    EXPECT_FALSE(loaded.getString().isEmpty());
    SResString missing(4000000000u, u'%');
    missing << u"value";
    EXPECT_TRUE(missing.getString().isEmpty());
}

TEST(DHTMLString, GivesTheExactUtf8BytesWithoutTerminator)
{
    // The text needs two-, three- and four-byte UTF-8 sequences. The last character is a surrogate
    // pair of two UTF-16 units.
    const std::u16string text = u"<a>caf\u00e9 \u65e5 \U0001F600</a>";
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    dhtml::DHTMLString s;
    s.fillFromBSTR(b);
    SysFreeString(b);
    // Four bytes per UTF-16 unit covers every encoding: one unit becomes at most 3 bytes and a
    // surrogate pair of two units becomes 4. The buffer is prefilled with '#' so that any byte
    // written beyond the count would show.
    std::string buffer(4 * text.size() + 1, '#');
    const int n = s.toUTF8(buffer.data(), static_cast<int>(4 * text.size()));
    const std::string expected = "<a>caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80</a>";
    ASSERT_EQ(n, static_cast<int>(expected.size()));
    EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(n)), expected);
    EXPECT_EQ(buffer[static_cast<std::size_t>(n)], '#');  // no terminating zero written

    char small[4] = {'#', '#', '#', '#'};
    // A buffer too small for the whole text gives -1 and receives no bytes, not a truncated
    // prefix. A null buffer gives -1 as well.
    EXPECT_EQ(s.toUTF8(small, 4), -1);
    EXPECT_EQ(small[0], '#');
    EXPECT_EQ(s.toUTF8(nullptr, 100), -1);
}

TEST(DHTMLString, NullBstrAndEmbeddedNul)
{
    dhtml::DHTMLString s;
    // A null BSTR reads as empty text, so zero bytes are written and the call succeeds.
    s.fillFromBSTR(nullptr);
    char c = '#';
    EXPECT_EQ(s.toUTF8(&c, 1), 0);
    BSTR b = SysAllocStringLen(u"a\0b", 3);
    s.fillFromBSTR(b);
    SysFreeString(b);
    // The embedded NUL survives because the BSTR's stored length is used, not a terminator search.
    EXPECT_EQ(s.toUTF8(), std::string("a\0b", 3));
}
