// Code pages convert as Windows converts them, with the Windows length rules.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "win/windows.h"

namespace {

// Converts in two passes, as Windows callers do: first with no buffer to learn the length in
// UTF-16 units, then filling a string of that size. The second call must report the same count. A
// size of 0 (failure or empty input) gives an empty string and no second call.
std::u16string ToWide(UINT codePage, std::string_view bytes, DWORD flags = 0)
{
    const int size = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(size), u'\0');
    if (size > 0) {
        EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size),
                  size);
    }
    return wide;
}

// Uses the same two passes for WideCharToMultiByte. The default character and the usedDefault
// pointer go to both calls, so usedDefault ends up as set by the filling call.
std::string ToBytes(UINT codePage, std::u16string_view wide, BOOL* usedDefault = nullptr, LPCSTR defaultChar = nullptr)
{
    const int size = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         defaultChar, usedDefault);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (size > 0) {
        EXPECT_EQ(WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size,
                                      defaultChar, usedDefault),
                  size);
    }
    return bytes;
}

// One row of the round-trip table: bytes in the code page and the UTF-16 text they must convert
// to, and back from.
struct Conversion {
    const char* name;
    UINT codePage;
    std::string bytes;
    std::u16string wide;
};

// Names the case in test output.
void PrintTo(const Conversion& c, std::ostream* os) { *os << c.name; }

class CodePageRoundTrip : public ::testing::TestWithParam<Conversion> {};

// Every row must convert both ways to exactly the other column. The undefined-bytes row maps each
// of those bytes to the C1 control of the same value and back. The NUL row is built with explicit
// lengths, so its NUL is not taken as the end.
const Conversion kConversions[] = {
    {"AnsiAscii", CP_ACP, "Hello, world", u"Hello, world"},
    {"AnsiEuro", CP_ACP, "\x80", u"\u20AC"},
    {"AnsiQuotesAndDashes", CP_WINDOWS_1252, "\x82\x84\x91\x92\x93\x94\x96\x97", u"\u201A\u201E\u2018\u2019\u201C\u201D\u2013\u2014"},
    {"AnsiLettersOfTheC1Range", CP_WINDOWS_1252, "\x83\x8A\x8C\x8E\x9A\x9C\x9E\x9F", u"\u0192\u0160\u0152\u017D\u0161\u0153\u017E\u0178"},
    {"AnsiEllipsisAndTrademark", CP_ACP, "\x85\x99", u"\u2026\u2122"},
    {"AnsiUndefinedBytes", CP_ACP, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
    {"AnsiLatin1", CP_ACP, "\xA0\xE9\xFC\xDF\xFF", u"\u00A0\u00E9\u00FC\u00DF\u00FF"},
    {"AnsiNul", CP_ACP, std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"Utf8Ascii", CP_UTF8, "plain", u"plain"},
    {"Utf8Euro", CP_UTF8, "\xE2\x82\xAC", u"\u20AC"},
    {"Utf8TwoBytes", CP_UTF8, "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
    {"Utf8SurrogatePair", CP_UTF8, "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"Utf8ByteOrderMark", CP_UTF8, "\xEF\xBB\xBFx", u"\uFEFFx"},
    {"ShiftJis", CP_SHIFT_JIS, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
    {"ShiftJisHalfWidthKatakana", CP_SHIFT_JIS, "\xB1", u"\uFF71"},
    // Windows' 932 keeps the backslash and the tilde ASCII; its full-width backslash is a character of its own.
    {"ShiftJisBackslashAndTilde", CP_SHIFT_JIS, "C:\\~1\\a", u"C:\\~1\\a"},
    {"ShiftJisFullWidthBackslash", CP_SHIFT_JIS, "\x81\x5F", u"\uFF3C"},
};

}  // namespace

TEST_P(CodePageRoundTrip, ConvertsBothWays)
{
    const Conversion& c = GetParam();
    EXPECT_EQ(ToWide(c.codePage, c.bytes), c.wide);
    // usedDefault starts as TRUE, so the check below proves the call wrote FALSE rather than
    // leaving it alone.
    BOOL usedDefault = TRUE;
    // With UTF-8 no usedDefault pointer is passed, because Windows refuses one for CP_UTF8, as
    // BadArgumentsAreRefused checks.
    EXPECT_EQ(ToBytes(c.codePage, c.wide, c.codePage == CP_UTF8 ? nullptr : &usedDefault), c.bytes);
    if (c.codePage != CP_UTF8) {
        EXPECT_EQ(usedDefault, FALSE);
    }
}

// The lambda names each instance after its row, so a failing row shows by name in the output.
INSTANTIATE_TEST_SUITE_P(Table, CodePageRoundTrip, ::testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

// Every byte of the ANSI code page, the five that Windows-1252 leaves undefined included.
TEST(CodePage, TheAnsiCodePageGivesWhatFromAnsiGives)
{
    std::string bytes;
    // Bytes 1 to 255; 0 is left out. Given the explicit length, one UTF-16 unit comes out per
    // byte.
    for (int byte = 1; byte < 256; ++byte) bytes.push_back(static_cast<char>(byte));
    const int size = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    ASSERT_EQ(size, 255);
    std::u16string wide(static_cast<std::size_t>(size), u'\0');
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size), size);
    EXPECT_EQ(wide, win::FromAnsi(bytes));
    // The string starts at byte 1, so byte b sits at index b - 1: 0x80 is at index 0x7F.
    EXPECT_EQ(wide[0x80 - 1], u'\u20AC');
    EXPECT_EQ(wide[0x81 - 1], u'\u0081');
}

TEST(CodePage, LengthMinusOneIncludesTheNul)
{
    // With -1 the count includes the terminating NUL: the three-byte euro and "ab" give 3 units,
    // or 4 with the NUL. With an explicit length of 5, only those five bytes are read, giving 3.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE2\x82\xAC" "ab", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE2\x82\xAC" "ab", 5, nullptr, 0), 3);
    WCHAR wide[8];
    std::fill(std::begin(wide), std::end(wide), u'#');
    // The NUL is written as well, and nothing beyond it: wide[3] keeps its '#'.
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x80x", -1, wide, 8), 3);
    EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"\u20ACx\0", 3));
    EXPECT_EQ(wide[3], u'#');

    // In UTF-8 the euro takes 3 bytes, so 3 + 2 + 1 = 6. In the ANSI code page it takes one byte,
    // giving 4.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20ACab", -1, nullptr, 0, nullptr, nullptr), 6);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20ACab", -1, nullptr, 0, nullptr, nullptr), 4);
    char bytes[8];
    std::fill(std::begin(bytes), std::end(bytes), '#');
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20ACab", -1, bytes, 8, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(bytes, 4), std::string("\x80" "ab\0", 4));
    EXPECT_EQ(bytes[4], '#');
    // An empty input with -1 still converts its NUL, which gives 1.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"", -1, bytes, 8, nullptr, nullptr), 1) << "just the NUL";
}

TEST(CodePage, ASmallBufferFails)
{
    WCHAR wide[2];
    SetLastError(0);
    // "abc" with -1 needs 4 units but the buffer holds 2, so the call returns 0 with
    // ERROR_INSUFFICIENT_BUFFER. With length 2 the output fits exactly.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 2, wide, 2), 2) << "exactly enough";

    char bytes[3];
    SetLastError(0);
    // The euro needs three UTF-8 bytes, so two bytes of room fail and three succeed.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, bytes, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, bytes, 3, nullptr, nullptr), 3);
}

TEST(CodePage, BadArgumentsAreRefused)
{
    WCHAR wide[4];
    char bytes[4];
    struct Call {
        const char* what;
        int result;
    };
    // Each call runs in the initializer, and its result is kept beside its description. A zero
    // input length is refused, unlike -1.
    const Call calls[] = {
        {"unknown code page", MultiByteToWideChar(12345, 0, "a", 1, wide, 4)},
        {"no input", MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, wide, 4)},
        {"zero input length", MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 4)},
        {"negative input length", MultiByteToWideChar(CP_UTF8, 0, "a", -2, wide, 4)},
        {"negative output size", MultiByteToWideChar(CP_UTF8, 0, "a", 1, wide, -1)},
        {"no output buffer", MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 4)},
        {"unknown code page (wide)", WideCharToMultiByte(12345, 0, u"a", 1, bytes, 4, nullptr, nullptr)},
        {"no input (wide)", WideCharToMultiByte(CP_UTF8, 0, nullptr, 1, bytes, 4, nullptr, nullptr)},
        {"zero input length (wide)", WideCharToMultiByte(CP_UTF8, 0, u"a", 0, bytes, 4, nullptr, nullptr)},
        {"default char with UTF-8", WideCharToMultiByte(CP_UTF8, 0, u"a", 1, bytes, 4, "?", nullptr)},
    };
    for (const Call& call : calls) EXPECT_EQ(call.result, 0) << call.what;
    // The error code is cleared first, so the check below proves this very call set it.
    SetLastError(0);
    MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, wide, 4);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    BOOL used = FALSE;
    SetLastError(0);
    // A usedDefault pointer with CP_UTF8 is refused, just like a default character.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, bytes, 4, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

namespace {

struct InvalidUtf8 {
    const char* name;
    std::string bytes;
    std::u16string replaced;  // what comes out
};

// Names the case in test output.
void PrintTo(const InvalidUtf8& c, std::ostream* os) { *os << c.name; }

class CodePageInvalidUtf8 : public ::testing::TestWithParam<InvalidUtf8> {};

// Per the table, each byte of an ill-formed or cut-off sequence gets its own U+FFFD. The overlong
// pair gives two, the encoded surrogate three, and the sequence beyond U+10FFFF four.
const InvalidUtf8 kInvalidUtf8[] = {
    {"LoneContinuation", "a\x80" "b", u"a\uFFFDb"},
    {"ByteFF", "\xFF", u"\uFFFD"},
    {"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"EncodedSurrogate", "x\xED\xA0\x80", u"x\uFFFD\uFFFD\uFFFD"},
    {"BeyondUnicode", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"CutOffAtTheEnd", "ab\xE2\x82", u"ab\uFFFD\uFFFD"},
    {"CutOffInTheMiddle", "\xE2\x82" "c", u"\uFFFD\uFFFDc"},
};

}  // namespace

TEST_P(CodePageInvalidUtf8, IsReplacedOrRefused)
{
    const InvalidUtf8& c = GetParam();
    EXPECT_EQ(ToWide(CP_UTF8, c.bytes), c.replaced);
    EXPECT_EQ(win::FromUtf8(c.bytes), c.replaced);

    // FromCodeSet is strict: on invalid input it returns false and leaves out as it was.
    std::u16string out = u"untouched";
    EXPECT_FALSE(win::FromCodeSet(c.bytes, "UTF-8", out));
    EXPECT_EQ(out, u"untouched");
}

INSTANTIATE_TEST_SUITE_P(Table, CodePageInvalidUtf8, ::testing::ValuesIn(kInvalidUtf8),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodePage, UnmappableCharactersBecomeTheDefaultCharacter)
{
    BOOL used = FALSE;
    // Characters outside the code page become '?' and set used. A default character that is passed
    // in, such as "*", is used instead.
    EXPECT_EQ(ToBytes(CP_ACP, u"A\u0100B\u65E5", &used), "A?B?");
    EXPECT_EQ(used, TRUE);
    used = FALSE;
    EXPECT_EQ(ToBytes(CP_ACP, u"x\u4E00", &used, "*"), "x*");
    EXPECT_EQ(used, TRUE);
    // A surrogate pair counts as one character, so it gives one '?', not two.
    EXPECT_EQ(ToBytes(CP_ACP, u"\U0001F600", &used), "?") << "a surrogate pair is one character";
    EXPECT_EQ(win::ToAnsi(u"\u20AC \u0100"), "\x80 ?");
    EXPECT_EQ(ToBytes(CP_SHIFT_JIS, u"\u00E9", &used), "?");
}

TEST(CodePage, UnpairedSurrogatesDoNotBreakAnything)
{
    // The cases are a lone high surrogate, a lone low surrogate, a high surrogate at the end, and
    // a low surrogate placed before a high one.
    const std::u16string lone[] = {
        std::u16string(u"a\xD800" u"b"), std::u16string(u"a\xDC00" u"b"), std::u16string(u"ab\xD83D"),
        std::u16string(u"\xDE00\xD83D" u"b"),
    };
    for (const std::u16string& text : lone) {
        SCOPED_TRACE(text.size());
        // Each lone unit becomes U+FFFD (three UTF-8 bytes), which decodes back to one unit, so
        // the length in units is kept.
        const std::string utf8 = win::ToUtf8(text);
        EXPECT_NE(utf8.find("\xEF\xBF\xBD"), std::string::npos) << "replaced by U+FFFD";
        EXPECT_EQ(win::FromUtf8(utf8).size(), text.size());
        EXPECT_EQ(ToBytes(CP_UTF8, text), utf8);

        char bytes[32];
        SetLastError(0);
        // With WC_ERR_INVALID_CHARS the same text is refused instead, with
        // ERROR_NO_UNICODE_TRANSLATION.
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), bytes,
                                      32, nullptr, nullptr),
                  0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

        // ToAnsi gives one '?' per lone surrogate unit, so the byte count equals the unit count.
        const std::string ansi = win::ToAnsi(text);
        EXPECT_EQ(ansi.size(), text.size());
        EXPECT_NE(ansi.find('?'), std::string::npos);
        std::string out = "untouched";
        EXPECT_FALSE(win::ToCodeSet(text, "UTF-8", out));
        EXPECT_EQ(out, "untouched");
    }
    EXPECT_EQ(win::ToUtf8(std::u16string(u"a\xD800" u"b")), "a\xEF\xBF\xBD" "b");
}

TEST(CodePage, TheHelpersConvert)
{
    EXPECT_EQ(win::ToUtf8(u"\u00E9t\u00E9 \u20AC \U0001F600"), "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(win::FromUtf8("\xC3\xA9t\xC3\xA9"), u"\u00E9t\u00E9");
    EXPECT_EQ(win::ToAnsi(u"\u00E9t\u00E9 \u20AC"), "\xE9t\xE9 \x80");
    EXPECT_EQ(win::FromAnsi("\xE9t\xE9 \x80\x81"), u"\u00E9t\u00E9 \u20AC\u0081");
    EXPECT_EQ(win::ToUtf8(u""), "");
    EXPECT_EQ(win::FromAnsi(""), u"");
    // An explicit length is used, so the embedded NUL is converted rather than ending the text.
    EXPECT_EQ(win::ToUtf8(std::u16string(u"a\0b", 3)), std::string("a\0b", 3)) << "a NUL is a character";

    std::string bytes;
    // ToCodeSet and FromCodeSet take iconv code-set names. In ISO-8859-15 the euro converts to the
    // single byte A4 and back.
    ASSERT_TRUE(win::ToCodeSet(u"\u20AC", "ISO-8859-15", bytes));
    EXPECT_EQ(bytes, "\xA4");
    std::u16string wide;
    ASSERT_TRUE(win::FromCodeSet("\xA4", "ISO-8859-15", wide));
    EXPECT_EQ(wide, u"\u20AC");
    EXPECT_FALSE(win::ToCodeSet(u"\u65E5", "ISO-8859-1", bytes)) << "not in the code set";
    EXPECT_FALSE(win::ToCodeSet(u"x", "NO-SUCH-CODESET", bytes));
    EXPECT_FALSE(win::FromCodeSet("x", "NO-SUCH-CODESET", wide));
    // A null code-set name is refused like an unknown one.
    EXPECT_FALSE(win::ToCodeSet(u"x", nullptr, bytes));
}

// What iconv itself makes of the input, one conversion from a code set to another; nullopt where it refuses the
// input.
template <typename Out, typename In>
std::optional<Out> ThroughIconv(const char* to, const char* from, const In& input)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // The input is handed to iconv as raw bytes, its length counted in bytes from the size of its
    // units.
    char* in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
    std::size_t inLeft = input.size() * sizeof(typename In::value_type);
    char buffer[64];
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    // The second call, with no input, flushes any pending state. The conversion counts as done
    // only if both calls succeed.
    const bool done = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) &&
                      iconv(cd, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!done) return std::nullopt;
    using Unit = typename Out::value_type;
    // The unit count is the number of bytes written divided by the size of one unit.
    return Out(reinterpret_cast<const Unit*>(buffer), static_cast<std::size_t>(out - buffer) / sizeof(Unit));
}

bool IsUndefinedAnsiByte(unsigned value)
{
    return value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D;
}

// Windows-1252 converts by a table of its own: for each of the 256 bytes and each of the 65,536 UTF-16 units it
// gives what iconv gives, the five undefined bytes (which iconv refuses) mapped to the C1 controls of the same
// value as Windows maps them, and every other character iconv refuses replaced or refused.
TEST(CodePage, TheAnsiCodePageConvertsAsIconvDoes)
{
    // For each byte, the expected text is what iconv gives. For one of the five undefined bytes it
    // is instead the unit of the same value, which ToWide and FromAnsi must both give. The strict
    // FromCodeSet must refuse those bytes and leave its output untouched.
    for (unsigned value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        const std::string byte(1, static_cast<char>(value));
        const std::optional<std::u16string> expected = ThroughIconv<std::u16string>("UTF-16LE", "WINDOWS-1252", byte);
        EXPECT_EQ(expected.has_value(), !IsUndefinedAnsiByte(value));
        const std::u16string wide = expected.value_or(std::u16string(1, static_cast<char16_t>(value)));
        EXPECT_EQ(ToWide(CP_WINDOWS_1252, byte), wide);
        EXPECT_EQ(win::FromAnsi(byte), wide);
        std::u16string strict = u"untouched";
        EXPECT_EQ(win::FromCodeSet(byte, "WINDOWS-1252", strict), expected.has_value());
        EXPECT_EQ(strict, expected.value_or(u"untouched"));
    }
    // Every UTF-16 unit is checked, lone surrogates included. The expected bytes are iconv's
    // output when it converts the unit, the same-value byte for the five C1 controls, and '?'
    // otherwise. Only in the '?' case must usedDefault be TRUE. With "*" as the default, each
    // unmapped unit becomes "*".
    for (unsigned value = 0; value < 0x10000; ++value) {
        SCOPED_TRACE(value);
        const std::u16string unit(1, static_cast<char16_t>(value));
        const std::optional<std::string> expected = ThroughIconv<std::string>("WINDOWS-1252", "UTF-16LE", unit);
        const bool undefined = IsUndefinedAnsiByte(value);
        // iconv never maps these five controls, so expected and undefined can never both hold.
        EXPECT_FALSE(expected && undefined);
        const std::string bytes = expected ? *expected : undefined ? std::string(1, static_cast<char>(value)) : "?";
        BOOL used = TRUE;
        EXPECT_EQ(ToBytes(CP_WINDOWS_1252, unit, &used), bytes);
        EXPECT_EQ(used, expected || undefined ? FALSE : TRUE);
        EXPECT_EQ(ToBytes(CP_ACP, unit, nullptr, "*"), expected || undefined ? bytes : "*");
        EXPECT_EQ(win::ToAnsi(unit), bytes);
        std::string strict = "untouched";
        EXPECT_EQ(win::ToCodeSet(unit, "WINDOWS-1252", strict), expected.has_value());
        EXPECT_EQ(strict, expected.value_or("untouched"));
    }
    // A surrogate pair is one character the code page lacks, replaced once; a lone surrogate is one too.
    BOOL used = FALSE;
    // Each of the two supplementary characters becomes a single '?', giving "a?b?".
    EXPECT_EQ(ToBytes(CP_ACP, u"a\U0001F600b\U00010000", &used), "a?b?");
    EXPECT_EQ(used, TRUE);
    // The second high surrogate pairs with the low one after it. That leaves a lone high, the
    // pair, a lone low, 'a' and a lone high: four '?' in all around the 'a'.
    EXPECT_EQ(win::ToAnsi(std::u16string(u"\xD83D\xD83D\xDE00\xDE00" u"a\xD800", 6)), "???a?");
    std::string strict;
    EXPECT_FALSE(win::ToCodeSet(u"\U0001F600", "WINDOWS-1252", strict));
}

// What iconv makes of UTF-8 bytes when each byte it refuses is replaced by U+FFFD and skipped; whether it refused
// none.
std::pair<std::u16string, bool> Utf8ThroughIconv(iconv_t cd, std::string_view bytes)
{
    // Resets the descriptor's state, because one descriptor serves every call.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Each input byte yields at most one unit, and a replacement takes the place of one byte, so
    // bytes.size() units are always enough. The 8 extra are slack.
    std::u16string wide(bytes.size() + 8, u'\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* out = reinterpret_cast<char*>(wide.data());
    std::size_t outLeft = wide.size() * sizeof(char16_t);
    bool whole = true;
    // Whenever iconv stops on a byte it refuses, or on a sequence cut off at the end, U+FFFD is
    // written and that one byte is skipped. iconv then resumes from the next byte, until it gets
    // through the rest.
    while (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
        whole = false;
        const char16_t replacement = u'\uFFFD';
        std::memcpy(out, &replacement, sizeof replacement);
        out += sizeof replacement;
        outLeft -= sizeof replacement;
        ++in;
        --inLeft;
    }
    // Trims the string to the units actually written.
    wide.resize(wide.size() - outLeft / sizeof(char16_t));
    return {wide, whole};
}

// UTF-8 decodes by a decoder of its own: for every sequence of one and two bytes, and for sequences of three and
// four bytes of every lead and second byte (and the third and fourth bytes at the edges of their ranges), it gives
// what iconv gives, each byte that starts no well-formed sequence replaced by U+FFFD or refused.
TEST(CodePage, Utf8DecodesAsIconvDoes)
{
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::vector<std::string> sequences;
    for (unsigned first = 0; first < 256; ++first) {
        sequences.push_back(std::string(1, static_cast<char>(first)));
        for (unsigned second = 0; second < 256; ++second) {
            const std::string two = {static_cast<char>(first), static_cast<char>(second)};
            sequences.push_back(two);
            // Three-byte sequences are built only for leads from E0 up, and four-byte ones only
            // for leads from F0 up. The later bytes are sampled at the edges of the continuation
            // range 80 to BF.
            if (first < 0xE0) continue;
            for (const unsigned char third : {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF}) {
                sequences.push_back(two + static_cast<char>(third));
                if (first < 0xF0) continue;
                for (const unsigned char fourth : {0x41, 0x80, 0xBF, 0xC0})
                    sequences.push_back(two + static_cast<char>(third) + static_cast<char>(fourth));
            }
        }
    }
    // One mixed text joins four-, three- and two-byte characters with an invalid byte and an
    // encoded surrogate.
    sequences.push_back("a\xF0\x9F\x98\x80\xE2\x82\xAC\xC3\xA9\xFF\xED\xA0\x80z");
    for (const std::string& bytes : sequences) {
        const auto [expected, whole] = Utf8ThroughIconv(cd, bytes);
        std::u16string wide = win::FromUtf8(bytes);
        // On a mismatch the other checks for these bytes are skipped, so one disagreement reports
        // once.
        if (wide != expected) {
            ADD_FAILURE() << "the bytes " << ::testing::PrintToString(bytes) << " decode otherwise than through iconv";
            continue;
        }
        EXPECT_EQ(ToWide(CP_UTF8, bytes), expected);
        std::u16string strict = u"untouched";
        // FromCodeSet must succeed exactly when iconv refused no byte, and only then fill its
        // output.
        EXPECT_EQ(win::FromCodeSet(bytes, "UTF-8", strict), whole);
        EXPECT_EQ(strict, whole ? expected : u"untouched");
    }
    iconv_close(cd);
}

TEST(CodePage, LongTextsConvert)
{
    std::u16string wide;
    // Each repeat is the euro (3 UTF-8 bytes, 1 ANSI byte), an emoji (4 bytes, one '?') and 'a'.
    // That makes 8 UTF-8 bytes and 3 ANSI bytes per repeat.
    for (int i = 0; i < 50000; ++i) wide += u"\u20AC\U0001F600a";
    const std::string utf8 = win::ToUtf8(wide);
    EXPECT_EQ(utf8.size(), 50000u * 8);
    EXPECT_EQ(win::FromUtf8(utf8), wide);
    const std::string ansi = win::ToAnsi(wide);
    EXPECT_EQ(ansi.size(), 50000u * 3);
    EXPECT_EQ(ansi.substr(0, 3), "\x80?a");
}

TEST(CodePage, ThreadsConvertAtOnce)
{
    std::vector<std::thread> threads;
    // Each thread has its own failure counter, so no two threads write the same element.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                // The number makes each text unique to its thread and iteration. Every character
                // is in Windows-1252, so the ANSI round trip must also give the text back.
                const std::u16string text = u"\u00E9\u20AC " + win::FromUtf8(std::to_string(t * 10000 + i));
                if (win::FromUtf8(win::ToUtf8(text)) != text || win::FromAnsi(win::ToAnsi(text)) != text) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}
