// QorLib301::SWCharString: the wide string of the in-house library (UTF-16).
// Empty by default; built from a wide C string or a BSTR, where null gives an
// empty string. SAnsiString is its 8-bit sibling, SWCharStringCI the variant
// whose searches ignore case, SWCharMapStringCI a case-insensitive map key.
//
// Case-insensitive operations lower-case both sides with CharLowerBuffW (one
// UTF-16 unit at a time, independent of the process locale).
#pragma once

#include <compare>
#include <concepts>
#include <limits>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "win/types.h"

namespace QorLib301 {

// The position of a search result; it tests as true when something was found.
class SWCharStringIterator {
public:
    static constexpr std::size_t npos = std::u16string::npos;

    SWCharStringIterator() = default;
    explicit SWCharStringIterator(std::size_t position) noexcept : m_position(position) {}

    bool isFound() const noexcept { return m_position != npos; }
    explicit operator bool() const noexcept { return isFound(); }
    // The index of the first character of what was found (npos when nothing was).
    std::size_t getPosition() const noexcept { return m_position; }
    std::size_t operator*() const noexcept { return m_position; }

    friend bool operator==(const SWCharStringIterator&, const SWCharStringIterator&) = default;

private:
    std::size_t m_position = npos;
};

class SWCharString {
public:
    using iterator = SWCharStringIterator;
    static constexpr std::size_t npos = std::u16string::npos;

    SWCharString() = default;
    // A wide C string or a BSTR; null gives an empty string.
    SWCharString(const OLECHAR* text) : m_text(text ? text : u"") {}
    SWCharString(const OLECHAR* text, std::size_t length) : m_text(text ? std::u16string(text, length) : std::u16string()) {}
    SWCharString(std::u16string text) : m_text(std::move(text)) {}
    explicit SWCharString(std::u16string_view text) : m_text(text) {}

    const OLECHAR* c_str() const noexcept { return m_text.c_str(); }
    operator const OLECHAR*() const noexcept { return m_text.c_str(); }
    const std::u16string& str() const noexcept { return m_text; }
    std::u16string_view view() const noexcept { return m_text; }
    std::size_t getNChars() const noexcept { return m_text.size(); }
    std::size_t length() const noexcept { return m_text.size(); }
    bool isEmpty() const noexcept { return m_text.empty(); }
    void empty() noexcept { m_text.clear(); }

    // 0 when equal (exact comparison), negative or positive by code unit order otherwise.
    int compare(const SWCharString& other) const noexcept
    {
        const int c = m_text.compare(other.m_text);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // As compare, on both texts lower-cased.
    int compareNoCase(const SWCharString& other) const;

    // Lower-cases the string in place and gives it.
    SWCharString& toLower();

    // Searches from the index `from` on; an empty text is found at `from` (when within the string).
    iterator find(const SWCharString& text, std::size_t from = 0) const noexcept;
    // The first and the last occurrence of a text or a character.
    iterator findFirst(const SWCharString& text) const noexcept { return find(text, 0); }

    // Cuts; counts beyond the string are clamped.
    SWCharString left(std::size_t count) const { return SWCharString(m_text.substr(0, count)); }
    SWCharString right(std::size_t count) const
    {
        return count >= m_text.size() ? *this : SWCharString(m_text.substr(m_text.size() - count));
    }
    SWCharString mid(std::size_t start, std::size_t count = npos) const
    {
        return start >= m_text.size() ? SWCharString() : SWCharString(m_text.substr(start, count));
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
    friend SWCharString operator+(SWCharString a, const OLECHAR* b)
    {
        a += b;
        return a;
    }
    friend SWCharString operator+(const OLECHAR* a, const SWCharString& b)
    {
        SWCharString r(a);
        r += b;
        return r;
    }

    friend bool operator==(const SWCharString& a, const SWCharString& b) noexcept { return a.m_text == b.m_text; }
    friend bool operator==(const SWCharString& a, const OLECHAR* b) noexcept { return a.m_text == (b ? b : u""); }
    friend bool operator==(const SWCharString& a, const std::u16string& b) noexcept { return a.m_text == b; }
    friend std::strong_ordering operator<=>(const SWCharString& a, const SWCharString& b) noexcept
    {
        return a.m_text <=> b.m_text;
    }

protected:
    std::u16string m_text;
};

// Integer types that `<<` writes as decimal numbers (characters and bool excluded).
template <class N>
concept SDecimalNumber = std::integral<N> && !std::same_as<N, bool> && !std::same_as<N, char> &&
                         !std::same_as<N, char16_t> && !std::same_as<N, char32_t> && !std::same_as<N, wchar_t> &&
                         !std::same_as<N, char8_t>;

// Appends text, or a number as decimal text.
inline SWCharString& operator<<(SWCharString& s, const SWCharString& text) { return s += text; }
inline SWCharString& operator<<(SWCharString& s, const OLECHAR* text) { return s += text; }
inline SWCharString& operator<<(SWCharString& s, OLECHAR c) { return s += c; }
template <SDecimalNumber N>
SWCharString& operator<<(SWCharString& s, N number)
{
    const std::string digits = std::to_string(number);
    for (char c : digits) s += static_cast<OLECHAR>(c);
    return s;
}

// A wide string whose searches ignore case.
class SWCharStringCI : public SWCharString {
public:
    using SWCharString::SWCharString;
    SWCharStringCI() = default;
    SWCharStringCI(const SWCharString& s) : SWCharString(s) {}

    iterator find(const SWCharString& text, std::size_t from = 0) const;
    iterator findFirst(const SWCharString& text) const { return find(text, 0); }
};

// A map key that ignores case: shorter texts order first, texts of equal length
// by compareNoCase. Two texts that differ only in case are the same key.
class SWCharMapStringCI : public SWCharString {
public:
    using SWCharString::SWCharString;
    SWCharMapStringCI() = default;
    SWCharMapStringCI(const SWCharString& s) : SWCharString(s) {}

    friend bool operator<(const SWCharMapStringCI& a, const SWCharMapStringCI& b)
    {
        if (a.getNChars() != b.getNChars()) return a.getNChars() < b.getNChars();
        return a.compareNoCase(b) < 0;
    }
    friend bool operator==(const SWCharMapStringCI& a, const SWCharMapStringCI& b)
    {
        return a.getNChars() == b.getNChars() && a.compareNoCase(b) == 0;
    }
};

// The 8-bit string of the in-house library (bytes; the plug-in keeps ASCII in it:
// source file and function names).
class SAnsiString {
public:
    SAnsiString() = default;
    SAnsiString(const char* text) : m_text(text ? text : "") {}
    SAnsiString(std::string text) : m_text(std::move(text)) {}

    const char* c_str() const noexcept { return m_text.c_str(); }
    operator const char*() const noexcept { return m_text.c_str(); }
    const std::string& str() const noexcept { return m_text; }
    std::size_t getNChars() const noexcept { return m_text.size(); }
    bool isEmpty() const noexcept { return m_text.empty(); }
    int compare(const SAnsiString& other) const noexcept
    {
        const int c = m_text.compare(other.m_text);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Each byte widened to one UTF-16 unit (Latin-1), enough for ASCII names.
    SWCharString toWide() const
    {
        std::u16string wide;
        wide.reserve(m_text.size());
        for (char c : m_text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
        return SWCharString(std::move(wide));
    }

    SAnsiString& operator+=(const SAnsiString& other)
    {
        m_text += other.m_text;
        return *this;
    }
    SAnsiString& operator+=(const char* other)
    {
        if (other) m_text += other;
        return *this;
    }
    friend SAnsiString operator+(SAnsiString a, const SAnsiString& b)
    {
        a += b;
        return a;
    }
    friend bool operator==(const SAnsiString& a, const SAnsiString& b) noexcept { return a.m_text == b.m_text; }
    friend bool operator==(const SAnsiString& a, const char* b) noexcept { return a.m_text == (b ? b : ""); }

    template <SDecimalNumber N>
    friend SAnsiString& operator<<(SAnsiString& s, N number)
    {
        s.m_text += std::to_string(number);
        return s;
    }
    friend SAnsiString& operator<<(SAnsiString& s, const char* text) { return s += text; }
    friend SAnsiString& operator<<(SAnsiString& s, const SAnsiString& text) { return s += text; }

private:
    std::string m_text;
};

// Conversion between numbers and text.
class SWCharStringConv {
public:
    // The number in the radix (2..36, lower-case digits, '-' for negatives); empty for another radix.
    static SWCharString ToString(long long number, int radix = 10);
    static SWCharString ToString(unsigned long long number, int radix = 10);
    template <SDecimalNumber N>
    static SWCharString ToString(N number, int radix = 10)
    {
        if constexpr (std::is_signed_v<N>)
            return ToString(static_cast<long long>(number), radix);
        else
            return ToString(static_cast<unsigned long long>(number), radix);
    }

    // Reads the whole text as a number: an optional '+' or '-' and at least one digit of the radix
    // (2..36, letters in either case), nothing else: no white space, no trailing characters. False,
    // with number unchanged, for any other text, a value out of the range of N, or a bad radix.
    template <SDecimalNumber N>
        requires std::is_signed_v<N>
    static bool FromString(const SWCharString& text, N& number, int radix = 10)
    {
        long long value = 0;
        if (!ParseSigned(text.view(), value, radix, static_cast<long long>(std::numeric_limits<N>::min()),
                         static_cast<long long>(std::numeric_limits<N>::max())))
            return false;
        number = static_cast<N>(value);
        return true;
    }

private:
    static bool ParseSigned(std::u16string_view text, long long& value, int radix, long long min, long long max);
};

}  // namespace QorLib301
