// Embedded resources are found by module handle, by numeric or text name and type.
#include <gtest/gtest.h>

#include <string>

#include "win/windows.h"
#include "win/resource.h"

namespace {

class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // LoadLibraryW takes UTF-16, so the UTF-8 fixture path is widened first; the ASSERT in
        // SetUp ends the test before its body runs when the library cannot be loaded.
        m_module = LoadLibraryW(win::FromUtf8(WINDOWS_FIXTURE_RESOURCES).c_str());
        ASSERT_NE(m_module, nullptr);
    }
    void TearDown() override { FreeLibrary(m_module); }

    std::string Bytes(LPCWSTR name, LPCWSTR type)
    {
        HRSRC res = FindResourceW(m_module, name, type);
        if (!res) return "<missing>";
        const auto* data = static_cast<const char*>(LockResource(LoadResource(m_module, res)));
        return std::string(data, SizeofResource(m_module, res));
    }

    // LoadStringW returns the number of characters copied, without the terminator; a missing id
    // gives 0 and an empty string, and text longer than 255 characters is cut to fit the
    // 256-character buffer.
    std::u16string String(UINT id)
    {
        WCHAR buffer[256];
        const int n = LoadStringW(m_module, id, buffer, 256);
        return std::u16string(buffer, static_cast<std::size_t>(n));
    }

    HMODULE m_module = nullptr;
};

TEST_F(ResourceTest, BinaryResourcesKeepEveryByte)
{
    // Ten bytes, two of them zero: std::string's pointer-and-length constructor keeps them.
    EXPECT_EQ(Bytes(MAKEINTRESOURCEW(2034), u"GIF"), std::string("GIF89a\0\x01\0\xff", 10));
    EXPECT_EQ(Bytes(MAKEINTRESOURCEW(2034), u"gif"), Bytes(MAKEINTRESOURCEW(2034), u"GIF")) << "type names ignore case";
    EXPECT_EQ(Bytes(MAKEINTRESOURCEW(5), RT_RCDATA), "");
    EXPECT_EQ(Bytes(u"WELCOME", RT_HTML), "Line one\r\nA \"quoted\" word; and a semicolon \xe2\x82\xac\n");
}

TEST_F(ResourceTest, WhatIsNotThereIsNotFound)
{
    EXPECT_EQ(FindResourceW(m_module, MAKEINTRESOURCEW(2035), u"GIF"), nullptr);
    EXPECT_EQ(FindResourceW(m_module, MAKEINTRESOURCEW(2034), RT_RCDATA), nullptr);
    EXPECT_EQ(FindResourceW(m_module, u"2034", u"GIF"), nullptr) << "a text name is not a number";
    EXPECT_EQ(FindResourceW(m_module, nullptr, u"GIF"), nullptr);
    WCHAR buffer[8] = u"x";
    // The buffer starts as "x" to show that a failed load still writes a terminator into it.
    EXPECT_EQ(LoadStringW(m_module, 99, buffer, 8), 0);
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(ResourceTest, StringsComeFromSingleFilesAndFromStringTables)
{
    // A single string resource loses its final line break, nothing else.
    EXPECT_EQ(String(7), u"Line one\r\nA \"quoted\" word; and a semicolon \u20ac");
    EXPECT_EQ(String(100), u"Plain text");
    EXPECT_EQ(String(101), u"Tab\there, newline\nthere, a backslash \\ and \"quotes\"; semicolons; &nbsp;");
    EXPECT_EQ(String(102), u"\u00dcn\u00efc\u00f6d\u00e9 \u20ac and \U0001D11E");
}

TEST_F(ResourceTest, LoadStringTruncatesOrLendsTheText)
{
    WCHAR small[6];
    // Room for 6 characters holds 5 plus the terminator, so "Plain text" (10) comes back as
    // "Plain" with a count of 5.
    EXPECT_EQ(LoadStringW(m_module, 100, small, 6), 5);
    EXPECT_EQ(std::u16string(small), u"Plain");

    const WCHAR* lent = nullptr;
    // With a size of 0, LoadStringW stores a pointer to the resource's own text in the buffer and
    // returns its length. That text has no terminator, so the length 10 bounds the copy.
    EXPECT_EQ(LoadStringW(m_module, 100, reinterpret_cast<LPWSTR>(&lent), 0), 10);
    EXPECT_EQ(std::u16string(lent, 10), u"Plain text");
}

}  // namespace
