#include "olapdoc/UriScrambler.h"

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "win/codepage.h"
#include "win/winerror.h"

namespace UriScrambler {

namespace {

// Fixed for good: stored texts in reports and the OLAP client depend on these values.
constexpr std::array<Byte, 128> kTable = {
    0x3E, 0x7F, 0xC3, 0xED, 0x71, 0xD3, 0xCA, 0xA8, 0x20, 0xB0, 0xE6, 0xC9, 0x2F, 0x5F, 0x0D, 0x9A,
    0x76, 0x71, 0x2A, 0xCB, 0x26, 0xDF, 0x12, 0xB9, 0xEA, 0xE7, 0x92, 0x94, 0xDF, 0x54, 0x86, 0x61,
    0x48, 0xD6, 0xFE, 0x51, 0x2C, 0x0D, 0x05, 0x70, 0xC7, 0x97, 0x67, 0x39, 0x40, 0x9D, 0x24, 0xEC,
    0xB6, 0x99, 0xBE, 0x77, 0x54, 0xEE, 0x48, 0x52, 0xBA, 0xEA, 0xF9, 0x73, 0xD1, 0xE5, 0x6F, 0x84,
    0x12, 0xCB, 0x08, 0x84, 0xD9, 0x0F, 0x33, 0x36, 0x8D, 0x79, 0x26, 0x0F, 0x9B, 0x92, 0xE7, 0x7B,
    0x14, 0x80, 0xC6, 0xB6, 0x67, 0x9B, 0x8C, 0xE9, 0x18, 0x86, 0x5A, 0x42, 0x96, 0xD3, 0x66, 0xA9,
    0xCC, 0xB8, 0x75, 0x8D, 0x55, 0x80, 0x04, 0x44, 0xAA, 0xD1, 0xE7, 0x71, 0xE7, 0x0B, 0xAD, 0x4C,
    0x2A, 0x27, 0xB8, 0xA8, 0xF1, 0xD1, 0x10, 0xA8, 0x80, 0x18, 0xAC, 0xAB, 0x06, 0xEB, 0x8C, 0x7C,
};

// The table index of the byte at a position: a step through the table per byte,
// offset by one of the mode's four bytes in turn and by the number of full 128-byte
// rounds, so that neither a repeat of the table nor a repeat of the mode lines up.
constexpr std::size_t TableIndex(std::size_t position, std::uint32_t mode)
{
    const std::uint32_t modeByte = (mode >> ((position & 3u) * 8u)) & 0xFFu;
    return (position * 29u + modeByte + (position >> 7)) & 0x7Fu;
}

constexpr bool InAlphabet(unsigned char c) { return c >= kFirstPrintable && c <= kLastPrintable; }

constexpr char ToChar(unsigned value) { return static_cast<char>(kFirstPrintable + (value & 0x3Fu)); }

void EncodeGroup(Byte b0, Byte b1, Byte b2, char* out)
{
    out[0] = ToChar(b0 & 0x3Fu);
    out[1] = ToChar(((b0 >> 6) << 4) | (b1 & 0x0Fu));
    out[2] = ToChar(((b2 >> 6) << 4) | (b1 >> 4));
    out[3] = ToChar(b2 & 0x3Fu);
}

// False when a character lies outside the alphabet.
bool DecodeGroup(const char* in, Byte* out)
{
    unsigned v[4];
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (!InAlphabet(c)) return false;
        v[i] = c - static_cast<unsigned char>(kFirstPrintable);
    }
    out[0] = static_cast<Byte>(v[0] | ((v[1] >> 4) << 6));
    out[1] = static_cast<Byte>((v[1] & 0x0Fu) | ((v[2] & 0x0Fu) << 4));
    out[2] = static_cast<Byte>(v[3] | ((v[2] >> 4) << 6));
    return true;
}

}  // namespace

int Scramble(Byte* output, const Byte* input, std::size_t length, std::uint32_t mode)
{
    if (length == 0) return 1;
    if (!output || !input) return 0;
    if (output != input) std::memmove(output, input, length);
    for (std::size_t i = 0; i < length; ++i) output[i] ^= kTable[TableIndex(i, mode)];
    return 1;
}

int Unscramble(Byte* output, const Byte* input, std::size_t length, std::uint32_t mode)
{
    return Scramble(output, input, length, mode);
}

int PrintableEncode(const Byte* bytes, std::size_t n, char* output, std::size_t& size)
{
    const std::size_t required = PrintableSize(n);
    if (size < required || !output || (n != 0 && !bytes)) {
        size = required;
        return 0;
    }
    EncodeGroup(static_cast<Byte>(n >> 16), static_cast<Byte>(n >> 8), static_cast<Byte>(n), output);
    char* out = output + 4;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3, out += 4) EncodeGroup(bytes[i], bytes[i + 1], bytes[i + 2], out);
    if (i < n) EncodeGroup(bytes[i], i + 1 < n ? bytes[i + 1] : Byte{0}, Byte{0}, out);
    size = required;
    return 1;
}

int PrintableDecode(const char* text, std::size_t length, Byte* output, std::size_t& size)
{
    Byte header[3];
    if (!text || length < 4 || !DecodeGroup(text, header)) {
        size = 0;
        return 0;
    }
    const std::size_t n = (std::size_t{header[0]} << 16) | (std::size_t{header[1]} << 8) | header[2];
    if (length != PrintableSize(n)) {
        size = 0;
        return 0;
    }
    if (size < n + 3 || !output) {
        size = n + 3;
        return 0;
    }
    // length - 4 is a multiple of 4 and the groups give at most n + 2 bytes: all within n + 3.
    Byte* out = output;
    for (std::size_t at = 4; at < length; at += 4, out += 3) {
        if (!DecodeGroup(text + at, out)) {
            size = 0;
            return 0;
        }
    }
    size = n;
    return 1;
}

int EncodeStoredText(const Byte* payload, std::size_t n, char* output, std::size_t& size)
{
    if (n == 0) {
        if (output && size > 0) output[0] = '\0';
        size = 0;
        return 1;
    }
    const std::size_t required = PrintableSize(n) + 4;
    if (size < required || !output || !payload) {
        size = required;
        return 0;
    }
    std::vector<Byte> scrambled(size, Byte{0});
    Scramble(scrambled.data(), payload, n, kNewerMode);
    output[0] = kMarker;
    std::size_t room = size - 1;
    const int done = PrintableEncode(scrambled.data(), n, output + 1, room);
    size = 1 + room;
    return done;
}

int DecodeStoredText(const char* text, std::size_t length, Byte* output, std::size_t& size)
{
    if (!text) {
        size = 0;
        return 0;
    }
    const std::size_t given = size;
    if (length > 0 && text[0] == kMarker) {
        if (PrintableDecode(text + 1, length - 1, output, size)) {
            Unscramble(output, output, size, kNewerMode);
            return 1;
        }
        if (size != 0) return 0;  // well formed, but the buffer is too small
        size = given;
    }
    if (PrintableDecode(text, length, output, size)) {
        Unscramble(output, output, size, kOlderMode);
        return 1;
    }
    return 0;
}

}  // namespace UriScrambler

namespace {

using UriScrambler::Byte;

BSTR Allocate(const OLECHAR* text, std::size_t length)
{
    BSTR result = SysAllocStringLen(text, static_cast<UINT>(length));
    if (!result) throw static_cast<long>(E_OUTOFMEMORY);
    return result;
}

std::size_t WideLength(const OLECHAR* text)
{
    return std::char_traits<char16_t>::length(text);
}

}  // namespace

void ScrambleUri(const OLECHAR* uri, BSTR* text)
{
    if (!text) return;
    if (!uri) {
        *text = nullptr;
        return;
    }
    const std::size_t units = WideLength(uri) + 1;  // with the NUL
    std::vector<Byte> payload(units * 2);
    for (std::size_t i = 0; i < units; ++i) {
        payload[2 * i] = static_cast<Byte>(uri[i] & 0xFFu);
        payload[2 * i + 1] = static_cast<Byte>(uri[i] >> 8);
    }
    std::vector<char> buffer(payload.size() * 2 + 10, '\0');
    std::size_t size = buffer.size();
    UriScrambler::EncodeStoredText(payload.data(), payload.size(), buffer.data(), size);
    // "z" before the marker layer's "z": the second "z" tells the current generation apart.
    std::u16string stored(1, static_cast<char16_t>(UriScrambler::kMarker));
    stored.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
    *text = Allocate(stored.data(), stored.size());
}

void UnscrambleUri(const OLECHAR* text, BSTR* uri)
{
    if (!uri) return;
    *uri = nullptr;
    if (!text) return;

    std::u16string_view stored(text, WideLength(text));
    // Only the current generation has the marker in second place ("z" is outside the alphabet).
    const bool utf16 = stored.size() >= 2 && stored[0] == UriScrambler::kMarker && stored[1] == UriScrambler::kMarker;
    if (utf16) stored.remove_prefix(1);

    // A stored text is ASCII; anything else cannot be one (and would narrow to "?", a
    // character of the alphabet).
    std::string narrow;
    narrow.reserve(stored.size());
    for (char16_t c : stored) {
        if (c >= 0x80) return;
        narrow.push_back(static_cast<char>(c));
    }

    std::vector<Byte> buffer(narrow.size() + 1, Byte{0});
    std::size_t size = narrow.size();
    if (!UriScrambler::DecodeStoredText(narrow.data(), narrow.size(), buffer.data(), size)) return;

    // The payload ends at its length even when it lacks its NUL.
    if (utf16) {
        std::u16string result;
        for (std::size_t i = 0; i + 1 < size; i += 2) {
            const auto unit = static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
            if (unit == 0) break;
            result.push_back(unit);
        }
        *uri = Allocate(result.data(), result.size());
        return;
    }
    // Code-page text: the ANSI code page's characters, converted as Windows converts them.
    const auto bytes = reinterpret_cast<const char*>(buffer.data());
    const int length = static_cast<int>(strnlen(bytes, size));
    std::u16string result;
    if (length > 0) {
        const int units = MultiByteToWideChar(CP_ACP, 0, bytes, length, nullptr, 0);
        if (units <= 0) return;
        result.resize(static_cast<std::size_t>(units));
        if (MultiByteToWideChar(CP_ACP, 0, bytes, length, result.data(), units) != units) return;
    }
    *uri = Allocate(result.data(), result.size());
}
