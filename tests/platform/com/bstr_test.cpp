// BSTR: the Windows layout (32-bit byte length before the characters, NUL after them) and its functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_objects.h"

using comtest::Bstr;

namespace {

UINT StoredLength(BSTR b)
{
    UINT bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const char*>(b) - sizeof(UINT), sizeof bytes);
    return bytes;
}

TEST(Bstr, NullAllocatesNullAndReadsAsEmpty)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, KeepsTheByteLengthBeforeTheCharactersAndANulAfterThem)
{
    Bstr text(SysAllocString(u"report"));
    ASSERT_NE(text.b, nullptr);
    EXPECT_EQ(StoredLength(text.b), 12u);
    EXPECT_EQ(SysStringLen(text.b), 6u);
    EXPECT_EQ(SysStringByteLen(text.b), 12u);
    EXPECT_EQ(text.b[6], u'\0');
    EXPECT_EQ(text.str(), u"report");
}

TEST(Bstr, EmptyTextIsNotNull)
{
    Bstr text(SysAllocString(u""));
    ASSERT_NE(text.b, nullptr);
    EXPECT_EQ(SysStringLen(text.b), 0u);
    EXPECT_EQ(text.b[0], u'\0');
}

TEST(Bstr, EmbeddedNulsKeepTheLength)
{
    const char16_t chars[] = {u'a', u'\0', u'b', u'\0', u'c'};
    Bstr text(SysAllocStringLen(chars, 5));
    EXPECT_EQ(SysStringLen(text.b), 5u);
    EXPECT_EQ(text.str(), std::u16string(chars, 5));
    EXPECT_EQ(text.b[5], u'\0');
}

TEST(Bstr, AllocStringLenWithoutTextGivesZeroedCharacters)
{
    Bstr text(SysAllocStringLen(nullptr, 3));
    EXPECT_EQ(SysStringLen(text.b), 3u);
    EXPECT_EQ(text.str(), std::u16string(3, u'\0'));
}

// A BSTR of an odd byte length is still read as wide text by most callers: scanning it for its terminating wide
// NUL must end inside the string's own block, on the character that holds the last byte.
TEST(Bstr, OddByteLengthsEndInAWholeWideNul)
{
    const std::string bytes = "abcdefgh";
    for (UINT n = 1; n < bytes.size(); n += 2) {
        Bstr text(SysAllocStringByteLen(bytes.data(), n));
        ASSERT_NE(text.b, nullptr);
        EXPECT_EQ(SysStringByteLen(text.b), n);
        EXPECT_EQ(SysStringLen(text.b), n / 2);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.b), n), bytes.substr(0, n));
        EXPECT_EQ(std::char_traits<char16_t>::length(text.b), (n + 1) / 2) << n << " bytes";
        Bstr copy(SysAllocString(text.b));
        EXPECT_EQ(SysStringLen(copy.b), (n + 1) / 2) << n << " bytes";
    }
}

TEST(Bstr, ByteLenWithoutBytesGivesZeroedBytes)
{
    Bstr bytes(SysAllocStringByteLen(nullptr, 5));
    EXPECT_EQ(SysStringByteLen(bytes.b), 5u);
    EXPECT_EQ(std::memcmp(bytes.b, "\0\0\0\0\0", 5), 0);
}

TEST(Bstr, ALengthBeyond32BitsIsRefused)
{
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

}  // namespace
