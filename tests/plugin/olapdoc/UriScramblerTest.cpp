#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "olapdoc/UriScrambler.h"

namespace uri_scrambler_test {

using UriScrambler::Byte;
using UriScrambler::kNewerMode;
using UriScrambler::kOlderMode;
using UriScrambler::PrintableSize;
using UriScrambler::Scramble;
using UriScrambler::Unscramble;
using UriScrambler::PrintableEncode;
using UriScrambler::PrintableDecode;
using UriScrambler::EncodeStoredText;
using UriScrambler::DecodeStoredText;

struct BstrFree {
    void operator()(OLECHAR* b) const { SysFreeString(b); }
};
using OwnedBstr = std::unique_ptr<OLECHAR, BstrFree>;

// nullopt for a null BSTR.
std::optional<std::u16string> Text(const OwnedBstr& b)
{
    if (!b) return std::nullopt;
    return std::u16string(b.get(), SysStringLen(b.get()));
}

std::optional<std::u16string> Scramble(const std::u16string& uri)
{
    BSTR out = nullptr;
    ScrambleUri(uri.c_str(), &out);
    return Text(OwnedBstr(out));
}

std::optional<std::u16string> Unscramble(const std::u16string& stored)
{
    BSTR out = reinterpret_cast<BSTR>(1);  // must be overwritten, also with null
    UnscrambleUri(stored.c_str(), &out);
    return Text(OwnedBstr(out));
}

std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

bool AllInAlphabet(std::u16string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'o'; });
}

// The marker layer's output for a payload, as the current generation's inner text.
std::string EncodeStored(const std::vector<Byte>& payload)
{
    std::vector<char> out(PrintableSize(payload.size()) + 8, '\0');
    std::size_t size = out.size();
    EXPECT_EQ(1, EncodeStoredText(payload.data(), payload.size(), out.data(), size));
    return std::string(out.data(), size);
}

TEST(UriScrambler, EveryUriReadsBackAsWritten)
{
    std::u16string everyUnit;  // every code unit but NUL, lone surrogates included
    for (char32_t c = 1; c <= 0xFFFF; ++c) everyUnit.push_back(static_cast<char16_t>(c));

    const std::vector<std::u16string> uris = {
        u"",
        u"a",
        u"ab",
        u"Provider=odbo;Data Source=cube01;Initial Catalog=Sales",
        u"Provider=msolap;User ID=alice;Password=\"p;w=d\"",
        u"http://olap.example/xmla?cube=Ventes&user=r\u00e9my&pwd=\u00e4\u00f6\u00fc\u00df",
        u"Provider=odbo;User ID=\u7530\u4e2d;Password=\u5bc6\u7801",
        u"Data Source=\U0001F511\U0001D11E\U00010348;x=\U0010FFFF",
        u"lone \xD800 high, lone \xDC00 low, reversed \xDC00\xD800",
        u"zz0000 looks stored",
        std::u16string(200, u'x'),     // header above one byte
        everyUnit,
    };
    for (const auto& uri : uris) {
        SCOPED_TRACE(testing::Message() << "length " << uri.size());
        const auto stored = Scramble(uri);
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->size(), 2 + PrintableSize(2 * uri.size() + 2));
        EXPECT_EQ(u"zz", stored->substr(0, 2));
        EXPECT_TRUE(AllInAlphabet(std::u16string_view(*stored).substr(2)));
        EXPECT_EQ(uri, Unscramble(*stored));
    }
}

TEST(UriScrambler, SizesOfTheEncodings)
{
    // Empty URI: its NUL alone is the payload, header plus one padded group.
    const auto empty = Scramble(u"");
    ASSERT_TRUE(empty);
    EXPECT_EQ(10u, empty->size());
    EXPECT_EQ(u"", Unscramble(*empty));

    const Byte bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    struct Case {
        std::size_t n;
        std::size_t chars;
    };
    for (const Case c : {Case{0, 4}, Case{1, 8}, Case{2, 8}, Case{3, 8}, Case{4, 12}, Case{6, 12}, Case{7, 16}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(c.chars, PrintableSize(c.n));
        std::vector<char> out(32, '#');
        std::size_t size = out.size();
        ASSERT_EQ(1, PrintableEncode(bytes, c.n, out.data(), size));
        EXPECT_EQ(c.chars, size);
        EXPECT_EQ('#', out[size]) << "no terminator, nothing written past the text";

        Byte back[16] = {};
        std::size_t room = sizeof back;
        ASSERT_EQ(1, PrintableDecode(out.data(), size, back, room));
        EXPECT_EQ(c.n, room);
        EXPECT_EQ(0, std::memcmp(bytes, back, c.n));
    }
}

TEST(UriScrambler, GroupBitLayoutIsFixed)
{
    // Header 0,0,3 then the group C1 5A 83: c0 = low 6 of b0, c1 = top 2 of b0 over low 4 of b1,
    // c2 = top 2 of b2 over high 4 of b1, c3 = low 6 of b2.
    const Byte bytes[3] = {0xC1, 0x5A, 0x83};
    char out[8];
    std::size_t size = sizeof out;
    ASSERT_EQ(1, PrintableEncode(bytes, 3, out, size));
    EXPECT_EQ("00031jU3", std::string(out, size));

    // The header holds the length as 3 bytes, high to low, in one group.
    std::vector<Byte> many(0x012345, Byte{0});
    std::vector<char> text(PrintableSize(many.size()));
    size = text.size();
    ASSERT_EQ(1, PrintableEncode(many.data(), many.size(), text.data(), size));
    // 01 23 45: c0 = 0x01, c1 = 0 over 0x3, c2 = 0x45's top bits (1) over 0x2, c3 = 0x05.
    EXPECT_EQ("13B5", std::string(text.data(), 4));
}

TEST(UriScrambler, TooSmallBuffersNameTheRoomAndWriteNothing)
{
    const Byte bytes[4] = {9, 8, 7, 6};

    std::vector<char> out(11, '#');
    std::size_t size = out.size();
    EXPECT_EQ(0, PrintableEncode(bytes, 4, out.data(), size));
    EXPECT_EQ(12u, size);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return c == '#'; }));

    size = PrintableSize(4) + 3;
    EXPECT_EQ(0, EncodeStoredText(bytes, 4, out.data(), size));
    EXPECT_EQ(PrintableSize(4) + 4, size);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return c == '#'; }));

    // An empty payload writes a single zero byte and succeeds with size 0.
    size = out.size();
    EXPECT_EQ(1, EncodeStoredText(bytes, 0, out.data(), size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ('\0', out[0]);

    // Decoding needs n + 3 bytes of room (whole groups are written); a marked text that is
    // short of room is not retried without its marker.
    const std::string stored = EncodeStored({1, 2, 3, 4});
    Byte back[6] = {};
    size = sizeof back;
    EXPECT_EQ(0, DecodeStoredText(stored.data(), stored.size(), back, size));
    EXPECT_EQ(7u, size);
    size = 7;
    Byte enough[7] = {};
    ASSERT_EQ(1, DecodeStoredText(stored.data(), stored.size(), enough, size));
    EXPECT_EQ(4u, size);
    EXPECT_EQ(0, std::memcmp(enough, "\1\2\3\4", 4));
}

TEST(UriScrambler, ScramblingIsItsOwnInverseAndDependsOnTheMode)
{
    std::vector<Byte> plain(300);  // more than one round of the table
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<Byte>(i * 7);

    for (const std::uint32_t mode : {kNewerMode, kOlderMode}) {
        std::vector<Byte> copy(plain.size());
        ASSERT_EQ(1, UriScrambler::Scramble(copy.data(), plain.data(), plain.size(), mode));
        EXPECT_NE(plain, copy);
        std::vector<Byte> inPlace = plain;
        ASSERT_EQ(1, UriScrambler::Scramble(inPlace.data(), inPlace.data(), inPlace.size(), mode));
        EXPECT_EQ(copy, inPlace);
        ASSERT_EQ(1, Unscramble(inPlace.data(), inPlace.data(), inPlace.size(), mode));
        EXPECT_EQ(plain, inPlace);
    }
    std::vector<Byte> newer = plain, older = plain;
    UriScrambler::Scramble(newer.data(), newer.data(), newer.size(), kNewerMode);
    UriScrambler::Scramble(older.data(), older.data(), older.size(), kOlderMode);
    EXPECT_NE(newer, older);
    // No byte stays as it was in either mode (the table has no zero entry).
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_NE(plain[i], newer[i]) << i;
        EXPECT_NE(plain[i], older[i]) << i;
    }
}

// Stored texts pinned as written: a change of table, index function, modes, alphabet or
// layout makes these fail, and with them every report already stored.
TEST(UriScrambler, PinnedTextsOfEveryGeneration)
{
    struct Case {
        const char* what;
        std::u16string stored;
        std::u16string uri;
    };
    const std::u16string odbo = u"Provider=odbo;Data Source=cube01;User ID=alice;Password=s3cr\u00e9t";
    const std::u16string http = u"http://olap/x?a=1&b=\u00c4\u00d6\u00dc";
    const Case cases[] = {
        // Oldest: no marker, Windows-1252 payload, older mode.
        {"oldest odbo",
         Widen(R"(000n;hb5VKW3ceIYW@74XSWMW[:6JP6IcbSJD71[AB^_F?lLicEgn]H?RZ5D6En^YnfX`UE[cI=MogFO=QWE3170)"), odbo},
        {"oldest http", Widen(R"(000GcnbNPHb8iX8hYDF9oWWhknN1HnPb@L90)"), http},
        {"oldest ab", u"0002jh30", u"ab"},
        {"oldest abc", u"0003jhc9", u"abc"},
        {"oldest empty", u"0000", u""},
        // Middle: one marker, Windows-1252 payload, newer mode.
        {"middle odbo",
         Widen(R"(z000nFe@o_c4D2_ggkbP53aZ2n9]<C<2JMkXbYlD7TTd<>bNDSafU<fQ_;H3BPcha9Sh=\BBgQ\j;n2NSjdh2>800)"), odbo},
        {"middle http", Widen(R"(z000G^c@TY`AO8bVVefa8DeZWRLi;ABTanE20)"), http},
        {"middle ab", u"z0002We10", u"ab"},
        {"middle abc", u"z0003WeAc", u"abc"},
        {"middle empty", u"z0000", u""},
        // Current: two markers, UTF-16LE payload with its NUL, newer mode.
        {"current empty", u"zz00026W70", u""},
        {"current a", u"zz0004Wg7@IP00", u"a"},
        {"current wide",
         Widen(R"(zz00@0FgGRIUD`A]PSDR`W9jYdO@i]LO7AX[iASa7OAcWY=S=:fPV0NVS_?1DcaZNk\eiCf1EDFd[in?=]9jMXfa:8[`00)"),
         u"Provider=odbo;User ID=\u00e9\u4e2d;Pwd=\U0001F511"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.uri, Unscramble(c.stored));
        if (c.stored.starts_with(u"zz")) {
            EXPECT_EQ(c.stored, Scramble(c.uri));
        }
    }

    // The mode belongs to the generation: the same printable text read as the other
    // generation gives other bytes.
    EXPECT_NE(std::optional<std::u16string>(u"ab"), Unscramble(u"0002We10"));
    EXPECT_NE(std::optional<std::u16string>(u"ab"), Unscramble(u"z0002jh30"));
}

TEST(UriScrambler, TextsThatAreNoStoredUriGiveNull)
{
    const std::u16string good = *Scramble(u"Provider=odbo;User ID=bob");
    std::u16string badHeader = good;
    badHeader[5] = static_cast<char16_t>(badHeader[5] == u'1' ? u'2' : u'1');  // n no longer fits the length
    std::u16string outsideInGroup = good;
    outsideInGroup[9] = u'p';  // just above the alphabet
    std::u16string belowInGroup = good;
    belowInGroup[13] = u'/';  // just below it
    std::u16string markerInGroup = good;
    markerInGroup[17] = u'z';
    std::u16string nonAscii = good;
    nonAscii[11] = u'\u0141';  // its low byte "A" and the ANSI "?" are both in the alphabet
    std::u16string wrongFirst = good;
    wrongFirst[0] = u'0';  // second "z" without the first

    const std::pair<const char*, std::u16string> cases[] = {
        {"empty", u""},
        {"z", u"z"},
        {"zz alone", u"zz"},
        {"zzz", u"zzz"},
        {"short header", u"000"},
        {"header outside alphabet", u"00p0"},
        {"header says 1 byte, no group", u"0001"},
        {"header says 0, a group follows", u"00000000"},
        {"one character short", good.substr(0, good.size() - 1)},
        {"one character more", good + u"0"},
        {"one group more", good + u"0000"},
        {"header length disagrees", badHeader},
        {"character above the alphabet", outsideInGroup},
        {"character below the alphabet", belowInGroup},
        {"marker inside a group", markerInGroup},
        {"non-ASCII character", nonAscii},
        {"marker only in second place", wrongFirst},
        {"three markers", u"z" + good},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(std::nullopt, Unscramble(text));
    }
}

TEST(UriScrambler, NullArguments)
{
    ScrambleUri(u"abc", nullptr);  // does nothing
    UnscrambleUri(u"zz00026W70", nullptr);

    BSTR out = reinterpret_cast<BSTR>(1);
    ScrambleUri(nullptr, &out);
    EXPECT_EQ(nullptr, out);
    out = reinterpret_cast<BSTR>(1);
    UnscrambleUri(nullptr, &out);
    EXPECT_EQ(nullptr, out);
}

TEST(UriScrambler, UnicodePayloadEndsAtItsLengthWithoutItsNul)
{
    // Current-generation payloads as another writer might leave them: no NUL code unit,
    // an odd byte at the end, a NUL in the middle. ASan watches the reads.
    struct Case {
        std::vector<Byte> payload;
        std::u16string uri;
    };
    const Case cases[] = {
        {{'a', 0, 'b', 0}, u"ab"},
        {{'a', 0, 'b', 0, 'c'}, u"ab"},
        {{'a', 0, 0, 0, 'b', 0}, u"a"},
        {{0x3D, 0xD8, 0x11, 0xDD}, u"\U0001F511"},
        {{'x'}, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.uri));
        const std::string stored = "z" + EncodeStored(c.payload);
        EXPECT_EQ(c.uri, Unscramble(Widen(stored)));
    }
}

TEST(UriScrambler, AnsiGenerationsAreWidenedFromWindows1252)
{
    // Bytes 0x80 (euro sign) and 0x9F (Y with diaeresis) differ from Latin-1; a NUL ends the text.
    const std::vector<Byte> ansi = {'E', 0x80, ' ', 0x9F, 0xE9, 0, 'x'};
    const std::string middle = EncodeStored(ansi);
    EXPECT_EQ(u"E\u20ac \u0178\u00e9", Unscramble(Widen(middle)));
}

}  // namespace uri_scrambler_test
