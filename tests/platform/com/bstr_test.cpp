// BSTR: the Windows layout (32-bit byte length before the characters, NUL after them) and its functions.
#include <gtest/gtest.h>

#include <cstring>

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

TEST(Bstr, OddByteLengthsAreKeptWithTwoNulBytesAfter)
{
    Bstr bytes(SysAllocStringByteLen("abc", 3));
    ASSERT_NE(bytes.b, nullptr);
    EXPECT_EQ(SysStringByteLen(bytes.b), 3u);
    EXPECT_EQ(SysStringLen(bytes.b), 1u);
    const auto* raw = reinterpret_cast<const char*>(bytes.b);
    EXPECT_EQ(std::string(raw, 3), "abc");
    EXPECT_EQ(raw[3], '\0');
    EXPECT_EQ(raw[4], '\0');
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
