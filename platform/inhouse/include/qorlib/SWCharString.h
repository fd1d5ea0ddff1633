// QorLib301::SWCharString: the wide string of the in-house library (UTF-16).
// Empty by default; built from a wide C string or a BSTR, where null gives an
// empty string.
#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

#include "win/types.h"

namespace QorLib301 {

class SWCharString {
public:
    SWCharString() = default;
    // A wide C string or a BSTR; null gives an empty string.
    SWCharString(const OLECHAR* text) : m_text(text ? text : u"") {}
    SWCharString(const OLECHAR* text, std::size_t length) : m_text(text ? std::u16string(text, length) : std::u16string()) {}
    SWCharString(std::u16string text) : m_text(std::move(text)) {}
    explicit SWCharString(std::u16string_view text) : m_text(text) {}

    const OLECHAR* c_str() const noexcept { return m_text.c_str(); }
    const std::u16string& str() const noexcept { return m_text; }
    std::u16string_view view() const noexcept { return m_text; }
    std::size_t getNChars() const noexcept { return m_text.size(); }
    std::size_t length() const noexcept { return m_text.size(); }
    bool isEmpty() const noexcept { return m_text.empty(); }

    // 0 when equal (exact comparison), negative or positive by code unit order otherwise.
    int compare(const SWCharString& other) const noexcept
    {
        const int c = m_text.compare(other.m_text);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }

    SWCharString& operator+=(const SWCharString& other)
    {
        m_text += other.m_text;
        return *this;
    }
    SWCharString& operator+=(const OLECHAR* other)
    {
        if (other) m_text += other;
        return *this;
    }
    SWCharString& operator+=(const std::u16string& other)
    {
        m_text += other;
        return *this;
    }
    SWCharString& operator+=(std::u16string_view other)
    {
        m_text += other;
        return *this;
    }
    SWCharString& operator+=(OLECHAR c)
    {
        m_text += c;
        return *this;
    }
    friend SWCharString operator+(SWCharString a, const SWCharString& b)
    {
        a += b;
        return a;
    }

    friend bool operator==(const SWCharString& a, const SWCharString& b) noexcept { return a.m_text == b.m_text; }
    friend bool operator==(const SWCharString& a, const OLECHAR* b) noexcept { return a.m_text == (b ? b : u""); }
    friend bool operator==(const SWCharString& a, const std::u16string& b) noexcept { return a.m_text == b; }
    friend std::strong_ordering operator<=>(const SWCharString& a, const SWCharString& b) noexcept
    {
        return a.m_text <=> b.m_text;
    }

private:
    std::u16string m_text;
};

}  // namespace QorLib301
