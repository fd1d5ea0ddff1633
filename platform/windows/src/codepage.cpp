// Code-page conversion through iconv. UTF-16 on the iconv side is "UTF-16LE",
// written straight into char16_t storage (the build is little-endian).
#include "win/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "win/kernel.h"
#include "win/winerror.h"

static_assert(std::endian::native == std::endian::little, "UTF-16LE is stored directly in char16_t");

namespace {

constexpr const char* kUtf16 = "UTF-16LE";
constexpr const char* kAnsi = "WINDOWS-1252";
constexpr char16_t kReplacement = u'\uFFFD';
constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";  // U+FFFD

// iconv descriptors are costly to open and may not be shared between threads:
// each thread keeps the ones it has used.
class Converters {
public:
    Converters() = default;
    Converters(const Converters&) = delete;
    Converters& operator=(const Converters&) = delete;
    ~Converters()
    {
        for (auto& [names, cd] : m_open) iconv_close(cd);
    }

    // A descriptor in its initial state; nullptr when iconv does not know the code sets.
    iconv_t Get(const char* to, const char* from)
    {
        auto key = std::make_pair(std::string(to), std::string(from));
        auto it = m_open.find(key);
        if (it == m_open.end()) {
            iconv_t cd = iconv_open(to, from);
            if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
            it = m_open.emplace(std::move(key), cd).first;
        }
        iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

private:
    std::map<std::pair<std::string, std::string>, iconv_t> m_open;
};

iconv_t Converter(const char* to, const char* from)
{
    thread_local Converters converters;
    return converters.Get(to, from);
}

// The five bytes that Windows-1252 leaves undefined; Windows maps them to the
// C1 controls of the same value, glibc refuses them.
bool IsAnsiHole(unsigned value)
{
    return value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D;
}

enum class Outcome { Done, Invalid, UnknownCodeSet };

// Windows-1252 is converted through a table, a character at a time, rather than through iconv: iconv stops at
// every character the code page lacks, and a text of many would be converted a restart at a time. The table gives
// what iconv gives (its tests compare every byte and every UTF-16 unit). Bytes 0x00-0x7F and 0xA0-0xFF are the
// characters of the same value; 0x80-0x9F these, 0 for the five bytes the code page leaves undefined.
constexpr char16_t kAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsAnsiCodeSet(const char* codeSet) { return std::string_view(codeSet) == kAnsi; }

// The character of an ANSI byte; 0 for an undefined one.
char16_t AnsiToUnit(unsigned char byte) { return byte >= 0x80 && byte < 0xA0 ? kAnsiHigh[byte - 0x80] : byte; }

// The ANSI byte of a UTF-16 unit, or -1 when the code page lacks it.
int UnitToAnsi(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
    // The byte of each unit, 0 for none (no unit but U+0000 is byte 0).
    static const std::array<unsigned char, 0x10000> kBytes = [] {
        std::array<unsigned char, 0x10000> bytes{};
        for (unsigned i = 0; i < 32; ++i)
            if (kAnsiHigh[i] != 0) bytes[kAnsiHigh[i]] = static_cast<unsigned char>(0x80 + i);
        return bytes;
    }();
    return kBytes[unit] == 0 ? -1 : kBytes[unit];
}

// What to do with input that does not convert.
struct Policy {
    bool fail = false;            // stop with Outcome::Invalid
    bool ansiHoles = false;       // the input or output is the ANSI code page (see IsAnsiHole)
    std::string_view substitute;  // bytes written instead of an unmappable character (encoding)
    bool* usedSubstitute = nullptr;
};

// Runs iconv over the whole input; onInvalid(position, out) is called for input
// that iconv refuses and answers how many input bytes to skip (0: give up).
template <typename Unit, typename OnInvalid>
Outcome Run(iconv_t cd, const char* input, std::size_t inputBytes, std::basic_string<Unit>& out, OnInvalid onInvalid)
{
    out.clear();
    std::size_t used = 0;  // units of out written
    out.resize(inputBytes / sizeof(Unit) + 16);
    char* in = const_cast<char*>(input);
    std::size_t inLeft = inputBytes;
    bool flushing = false;
    for (;;) {
        char* dst = reinterpret_cast<char*>(out.data() + used);
        std::size_t dstLeft = (out.size() - used) * sizeof(Unit);
        const std::size_t before = dstLeft;
        const std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft) : iconv(cd, &in, &inLeft, &dst, &dstLeft);
        used += (before - dstLeft) / sizeof(Unit);
        if (r != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;  // stateful code sets return to their initial shift state
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        // EILSEQ, or EINVAL for a sequence cut off at the end of the input.
        const std::size_t offset = static_cast<std::size_t>(in - input);
        const std::size_t skip = onInvalid(offset, out, used);
        if (skip == 0) return Outcome::Invalid;
        in += skip;
        inLeft -= skip < inLeft ? skip : inLeft;
    }
    out.resize(used);
    return Outcome::Done;
}

template <typename Unit>
void Put(std::basic_string<Unit>& out, std::size_t& used, std::basic_string_view<Unit> units)
{
    if (out.size() < used + units.size()) out.resize(used + units.size() + 16);
    std::copy(units.begin(), units.end(), out.begin() + static_cast<std::ptrdiff_t>(used));
    used += units.size();
}

Outcome DecodeAnsi(std::string_view bytes, const Policy& policy, std::u16string& out)
{
    out.clear();
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        char16_t unit = AnsiToUnit(byte);
        if (unit == 0 && byte != 0) {
            if (policy.ansiHoles)
                unit = byte;
            else if (policy.fail)
                return Outcome::Invalid;
            else
                unit = kReplacement;
        }
        out += unit;
    }
    return Outcome::Done;
}

// The length of the well-formed UTF-8 sequence at the start of the bytes (one to four), 0 when none starts there:
// a byte that starts none, a sequence cut short, an overlong form, a surrogate or a character beyond U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view bytes)
{
    const auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto follows = [&](std::size_t i, unsigned low, unsigned high) {
        return i < bytes.size() && at(i) >= low && at(i) <= high;
    };
    const unsigned lead = at(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return follows(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// UTF-8 is decoded here rather than through iconv, for the same reason as Windows-1252: a text of many bytes that
// are not UTF-8 would be decoded a restart at a time. Each byte that starts no well-formed sequence is replaced
// (or refused), as iconv refuses it.
Outcome DecodeUtf8(std::string_view bytes, const Policy& policy, std::u16string& out)
{
    out.clear();
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8SequenceLength(bytes.substr(i));
        if (length == 0) {
            if (policy.fail) return Outcome::Invalid;
            out += kReplacement;
            ++i;
            continue;
        }
        char32_t c = static_cast<unsigned char>(bytes[i]);
        if (length > 1) {
            c &= 0x7Fu >> length;
            for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3Fu);
        }
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        i += length;
    }
    return Outcome::Done;
}

Outcome Decode(std::string_view bytes, const char* codeSet, const Policy& policy, std::u16string& out)
{
    if (IsAnsiCodeSet(codeSet)) return DecodeAnsi(bytes, policy, out);
    if (std::string_view(codeSet) == "UTF-8") return DecodeUtf8(bytes, policy, out);
    iconv_t cd = Converter(kUtf16, codeSet);
    if (!cd) return Outcome::UnknownCodeSet;
    return Run(cd, bytes.data(), bytes.size(), out, [&](std::size_t at, std::u16string& o, std::size_t& used) -> std::size_t {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (policy.ansiHoles && IsAnsiHole(byte)) {
            const char16_t unit = byte;
            Put(o, used, std::u16string_view(&unit, 1));
            return 1;
        }
        if (policy.fail) return 0;
        Put(o, used, std::u16string_view(&kReplacement, 1));
        return 1;
    });
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

Outcome EncodeAnsi(std::u16string_view text, const Policy& policy, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const int byte = UnitToAnsi(unit);
        if (byte >= 0) {
            out += static_cast<char>(byte);
        } else if (policy.ansiHoles && IsAnsiHole(unit)) {
            out += static_cast<char>(unit);
        } else if (policy.fail) {
            return Outcome::Invalid;
        } else {
            // A whole surrogate pair is one character: it is replaced once.
            if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
            out += policy.substitute;
            if (policy.usedSubstitute) *policy.usedSubstitute = true;
        }
    }
    return Outcome::Done;
}

Outcome Encode(std::u16string_view text, const char* codeSet, const Policy& policy, std::string& out)
{
    if (IsAnsiCodeSet(codeSet)) return EncodeAnsi(text, policy, out);
    iconv_t cd = Converter(codeSet, kUtf16);
    if (!cd) return Outcome::UnknownCodeSet;
    const char* input = reinterpret_cast<const char*>(text.data());
    return Run(cd, input, text.size() * sizeof(char16_t), out, [&](std::size_t at, std::string& o, std::size_t& used) -> std::size_t {
        const std::size_t index = at / sizeof(char16_t);
        if (index >= text.size()) return 0;
        const char16_t unit = text[index];
        if (policy.ansiHoles && IsAnsiHole(unit)) {
            const char byte = static_cast<char>(unit);
            Put(o, used, std::string_view(&byte, 1));
            return sizeof(char16_t);
        }
        if (policy.fail) return 0;
        // A whole surrogate pair is one character: it is replaced once.
        const bool pair = IsHighSurrogate(unit) && index + 1 < text.size() && IsLowSurrogate(text[index + 1]);
        Put(o, used, policy.substitute);
        if (policy.usedSubstitute) *policy.usedSubstitute = true;
        return (pair ? 2 : 1) * sizeof(char16_t);
    });
}

bool IsAnsi(UINT codePage) { return codePage == CP_ACP || codePage == CP_WINDOWS_1252; }

// Copies a converted text into a caller's buffer with the Windows size rules:
// a zero capacity asks for the size, a capacity too small fails.
template <typename Unit>
int Deliver(const std::basic_string<Unit>& text, Unit* buffer, int capacity)
{
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const int needed = static_cast<int>(text.size());
    if (capacity == 0) return needed;
    if (capacity < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), buffer);
    return needed;
}

}  // namespace

extern "C" int MultiByteToWideChar(UINT CodePage, DWORD /*dwFlags: none taken*/, LPCSTR lpMultiByteStr, int cbMultiByte,
                                   LPWSTR lpWideCharStr, int cchWideChar)
{
    const char* codeSet = win::CodeSetOf(CodePage);
    if (!codeSet || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr) ||
        (cchWideChar > 0 && static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A length of -1 takes the text up to and including its NUL, which converts to a NUL.
    const std::size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
    try {
        Policy policy;
        policy.ansiHoles = IsAnsi(CodePage);
        std::u16string wide;
        if (Decode(std::string_view(lpMultiByteStr, length), codeSet, policy, wide) != Outcome::Done) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        return Deliver(wide, lpWideCharStr, cchWideChar);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

extern "C" int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                   LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar)
{
    const char* codeSet = win::CodeSetOf(CodePage);
    const bool utf8 = CodePage == CP_UTF8;
    if (!codeSet || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr) ||
        (cbMultiByte > 0 && static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr)) ||
        (utf8 && (lpDefaultChar || lpUsedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t length = 0;
    if (cchWideChar == -1) {
        while (lpWideCharStr[length] != 0) ++length;
        ++length;
    } else {
        length = static_cast<std::size_t>(cchWideChar);
    }
    try {
        Policy policy;
        policy.fail = utf8 && (dwFlags & WC_ERR_INVALID_CHARS) != 0;
        policy.ansiHoles = IsAnsi(CodePage);
        policy.substitute = utf8 ? kUtf8Replacement : std::string_view(lpDefaultChar ? lpDefaultChar : "?", 1);
        bool used = false;
        policy.usedSubstitute = &used;
        std::string bytes;
        if (Encode(std::u16string_view(lpWideCharStr, length), codeSet, policy, bytes) != Outcome::Done) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        if (lpUsedDefaultChar) *lpUsedDefaultChar = used ? TRUE : FALSE;
        return Deliver(bytes, lpMultiByteStr, cbMultiByte);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

const char* win::CodeSetOf(UINT codePage)
{
    switch (codePage) {
    case CP_ACP:
    case CP_WINDOWS_1252:
        return kAnsi;
    case CP_UTF8:
        return "UTF-8";
    case CP_SHIFT_JIS:
        // Windows' 932, whose 0x5C and 0x7E stay the backslash and the tilde (glibc's strict "SHIFT_JIS" makes
        // them the yen sign and the overline).
        return "CP932";
    default:
        return nullptr;
    }
}

namespace win {

std::string ToUtf8(std::u16string_view text)
{
    // Plain ASCII (most names and markup) needs no conversion.
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; }))
        return std::string(text.begin(), text.end());
    Policy policy;
    policy.substitute = kUtf8Replacement;
    std::string out;
    Encode(text, "UTF-8", policy, out);
    return out;
}

std::u16string FromUtf8(std::string_view text)
{
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::u16string(text.begin(), text.end());
    std::u16string out;
    Decode(text, "UTF-8", Policy{}, out);
    return out;
}

std::string ToAnsi(std::u16string_view text)
{
    Policy policy;
    policy.ansiHoles = true;
    policy.substitute = "?";
    std::string out;
    Encode(text, kAnsi, policy, out);
    return out;
}

std::u16string FromAnsi(std::string_view text)
{
    Policy policy;
    policy.ansiHoles = true;
    std::u16string out;
    Decode(text, kAnsi, policy, out);
    return out;
}

bool ToCodeSet(std::u16string_view text, const char* codeSet, std::string& out)
{
    if (!codeSet) return false;
    Policy policy;
    policy.fail = true;
    std::string converted;
    if (Encode(text, codeSet, policy, converted) != Outcome::Done) return false;
    out = std::move(converted);
    return true;
}

bool FromCodeSet(std::string_view bytes, const char* codeSet, std::u16string& out)
{
    if (!codeSet) return false;
    Policy policy;
    policy.fail = true;
    std::u16string converted;
    if (Decode(bytes, codeSet, policy, converted) != Outcome::Done) return false;
    out = std::move(converted);
    return true;
}

}  // namespace win
