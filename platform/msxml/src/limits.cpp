/*
 * Counts the attributes of start tags in a document's raw bytes before any parsing. Detect picks
 * how the bytes are read: from an imposed encoding, a byte-order mark, the first bytes of "<?xml"
 * in a wider encoding, or the encoding the XML declaration names. Count then reads the bytes as
 * units of that width through Reader and runs FirstOverLimit over them. Bytes take a bulk
 * overload, and every wider kind takes the template that walks one unit at a time. The result is
 * the first tag over the limit, with its line and byte offset, or a fault for an encoding that
 * cannot be counted.
 */
#include "limits.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string_view>

namespace msxml::detail {
namespace {

// How the bytes of a document are read as characters for the count.
enum class Units { Bytes, Utf16LE, Utf16BE, Ucs4LE, Ucs4BE, Unreadable };

// Bytes are cast to unsigned char first, because std::tolower on a negative char is undefined;
// encoding names then compare without regard to case.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The encoding that the XML declaration at the start of ASCII-compatible bytes names; empty when none.
std::string DeclaredEncoding(const unsigned char* p, std::size_t n)
{
    // Only the first 1024 bytes are searched, and the declaration must start at byte 0.
    const std::string_view text(reinterpret_cast<const char*>(p), std::min<std::size_t>(n, 1024));
    if (text.substr(0, 5) != "<?xml") return {};
    // With no "?>", end is npos and the declaration runs to the end of the window.
    const std::size_t end = text.find("?>");
    const std::string_view declaration = text.substr(0, end);
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return {};
    // Skips the word "encoding"; the loop below then skips any mix of blanks and '=', as in
    // "encoding = 'x'".
    at += 8;
    while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '\t' ||
                                       declaration[at] == '\r' || declaration[at] == '\n' || declaration[at] == '='))
        ++at;
    // An unquoted value gives no name, which Detect reads as bytes.
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
    const char quote = declaration[at++];
    const std::size_t close = declaration.find(quote, at);
    if (close == std::string_view::npos) return {};
    // For encoding="UTF-8" this yields "utf-8".
    return Lower(declaration.substr(at, close - at));
}

// Encodings whose bytes below 0x80 are always those ASCII characters (or, for the UTF-16 and UCS-2 names, that
// the parser reads as UTF-8 when the bytes do not start as UTF-16).
bool KeepsAsciiBytes(const std::string& name)
{
    // A name is kept when it starts with any of these, so "windows-1252" matches "windows-" and
    // "iso-8859-1" matches "iso-8859-".
    static constexpr std::array<std::string_view, 27> kPrefixes = {
        "utf-8",     "utf8",      "us-ascii", "ascii",   "iso-8859-", "iso8859-", "iso_8859-", "iso-latin-", "latin",
        "windows-",  "cp125",     "cp932",    "cp936",   "cp949",     "cp950",    "shift_jis", "shift-jis",  "sjis",
        "ms_kanji",  "euc-",      "euc",      "gb2312",  "gbk",       "gb18030",  "big5",      "koi8-",      "utf-16",
    };
    // rfind(x, 0) == 0 is a starts-with test: it only looks for x at position 0.
    if (name.rfind("ucs-2", 0) == 0) return true;
    return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                       [&](std::string_view prefix) { return name.rfind(prefix, 0) == 0; });
}

Units Detect(const unsigned char* p, std::size_t n, const char* imposed)
{
    // An imposed encoding decides alone: it is read only as bytes or refused, never as UTF-16 or
    // UCS-4 units.
    if (imposed != nullptr) return KeepsAsciiBytes(Lower(imposed)) ? Units::Bytes : Units::Unreadable;
    // True when the data begins with exactly these bytes; false when there are fewer bytes than
    // the pattern.
    const auto starts = [&](std::initializer_list<unsigned> bytes) {
        if (n < bytes.size()) return false;
        std::size_t i = 0;
        for (unsigned b : bytes)
            if (p[i++] != b) return false;
        return true;
    };
    if (starts({0xEF, 0xBB, 0xBF})) return Units::Bytes;
    // The four-byte patterns come before the two-byte ones because FF FE 00 00 begins with the
    // UTF-16LE mark FF FE; in the other order a UCS-4LE document would be read as UTF-16LE.
    if (starts({0x00, 0x00, 0xFE, 0xFF}) || starts({0x00, 0x00, 0x00, 0x3C})) return Units::Ucs4BE;
    if (starts({0xFF, 0xFE, 0x00, 0x00}) || starts({0x3C, 0x00, 0x00, 0x00})) return Units::Ucs4LE;
    // A four-byte '<' in either of the two mixed byte orders is refused.
    if (starts({0x00, 0x00, 0x3C, 0x00}) || starts({0x00, 0x3C, 0x00, 0x00})) return Units::Unreadable;
    if (starts({0xFF, 0xFE}) || starts({0x3C, 0x00, 0x3F, 0x00})) return Units::Utf16LE;
    if (starts({0xFE, 0xFF}) || starts({0x00, 0x3C, 0x00, 0x3F})) return Units::Utf16BE;
    if (starts({0x4C, 0x6F, 0xA7, 0x94})) return Units::Unreadable;  // EBCDIC
    // With no mark, the declared name decides; no declaration, or no name found in it, counts as
    // bytes.
    const std::string name = DeclaredEncoding(p, n);
    return name.empty() || KeepsAsciiBytes(name) ? Units::Bytes : Units::Unreadable;
}

// Reads characters of one kind of units; what a count needs of them.
template <Units kind>
struct Reader {
    // Unit width in bytes: 1 for bytes, 2 for UTF-16, 4 for UCS-4.
    static constexpr std::size_t kWidth = kind == Units::Bytes ? 1 : (kind == Units::Utf16LE || kind == Units::Utf16BE) ? 2 : 4;
    const unsigned char* p;
    // For example, 10 bytes of UTF-16 give a count of 5.
    std::size_t count;  // in units
    // Assembles unit i in its byte order: UTF-16LE bytes 3C 00 give 0x3C, '<'. Surrogate pairs are
    // not combined; a surrogate unit never equals an ASCII value.
    std::uint32_t At(std::size_t i) const
    {
        const unsigned char* u = p + i * kWidth;
        switch (kind) {
        case Units::Utf16LE: return u[0] | (u[1] << 8);
        case Units::Utf16BE: return (u[0] << 8) | u[1];
        // The top byte is widened before the 24-bit shift so the shift is not done in int.
        case Units::Ucs4LE: return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<std::uint32_t>(u[3]) << 24);
        case Units::Ucs4BE: return (static_cast<std::uint32_t>(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
        default: return u[0];
        }
    }
    bool Matches(std::size_t i, std::string_view ascii) const
    {
        // A match that would run past the last unit fails.
        if (i + ascii.size() > count) return false;
        for (std::size_t k = 0; k < ascii.size(); ++k)
            if (At(i + k) != static_cast<unsigned char>(ascii[k])) return false;
        return true;
    }
    // The index just after the first `end` from i on, or count.
    std::size_t After(std::size_t i, std::string_view end) const
    {
        for (; i < count; ++i)
            if (Matches(i, end)) return i + end.size();
        // Not found: the rest of the document is skipped.
        return count;
    }
};

LimitFault OverLimit(std::size_t maxAttributes, LONG tagLine, std::size_t tagOffset)
{
    LimitFault fault;
    fault.reason = "an element has more than " + std::to_string(maxAttributes) + " attributes";
    fault.line = tagLine;
    // Byte offset from the start of the data, clamped to the largest LONG.
    fault.filepos = static_cast<LONG>(std::min<std::size_t>(tagOffset, 0x7FFFFFFF));
    return fault;
}

// The first '<' whose run to the next '<' holds more '=' than the limit (comments, CDATA sections and processing
// instructions skipped), with its line; nothing when none does.
template <Units kind>
std::optional<LimitFault> FirstOverLimit(const Reader<kind>& in, std::size_t maxAttributes)
{
    // Lines count '\n' only.
    LONG line = 1;
    LONG tagLine = 0;
    std::size_t tagStart = 0;
    std::size_t equals = 0;
    bool inTag = false;
    for (std::size_t i = 0; i < in.count;) {
        const std::uint32_t c = in.At(i);
        if (c == '\n') ++line;
        if (c == '<') {
            std::size_t skipTo = 0;
            // The close is searched for after the opener, so "<!-->" does not close itself.
            if (in.Matches(i, "<!--"))
                skipTo = in.After(i + 4, "-->");
            else if (in.Matches(i, "<![CDATA["))
                skipTo = in.After(i + 9, "]]>");
            else if (in.Matches(i, "<?"))
                skipTo = in.After(i + 2, "?>");
            // Skip targets are never 0 when an opener matched, so 0 means an ordinary '<'.
            if (skipTo != 0) {
                for (std::size_t k = i; k < skipTo; ++k)
                    if (in.At(k) == '\n') ++line;
                // A skipped section ends the current tag's run; '=' after it is not counted.
                inTag = false;
                i = skipTo;
                continue;
            }
            // Every other '<', including "</" and "<!DOCTYPE", starts a new run with the count
            // reset.
            inTag = true;
            tagStart = i;
            tagLine = line;
            equals = 0;
        } else if (c == '=' && inTag && ++equals > maxAttributes) {
            // Unit index times width gives the byte offset: UTF-16 unit 7 is byte 14.
            return OverLimit(maxAttributes, tagLine, tagStart * Reader<kind>::kWidth);
        }
        ++i;
    }
    return std::nullopt;
}

// The same count over bytes, the common case: the runs between one '<' and the next are searched and counted
// in bulk rather than a character at a time.
std::optional<LimitFault> FirstOverLimit(const Reader<Units::Bytes>& in, std::size_t maxAttributes)
{
    // Being a non-template function, this overload is chosen over the template for
    // Reader<Units::Bytes>.
    const std::string_view text(reinterpret_cast<const char*>(in.p), in.count);
    const auto count = [&](std::size_t from, std::size_t to, char c) {
        return static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                                                   text.begin() + static_cast<std::ptrdiff_t>(to), c));
    };
    // The index just after the first `end` from `from` on, or the end of the text.
    const auto after = [&](std::size_t from, std::string_view end) {
        // A start past the end finds nothing.
        const std::size_t at = from <= text.size() ? text.find(end, from) : std::string_view::npos;
        return at == std::string_view::npos ? text.size() : at + end.size();
    };
    LONG line = 1;
    LONG tagLine = 0;
    std::size_t tagStart = 0;
    std::size_t equals = 0;
    bool inTag = false;
    for (std::size_t i = 0; i < text.size();) {
        // The next '<', or the end of the text when there is none.
        const std::size_t open = std::min(text.find('<', i), text.size());
        if (inTag) {
            // The '=' of a whole run are added at once. Since i is just after the tag's '<', the
            // run covers the tag and any text up to the next '<'.
            equals += count(i, open, '=');
            if (equals > maxAttributes) return OverLimit(maxAttributes, tagLine, tagStart);
        }
        // Lines are added after the check, so tagLine, set when the tag opened, is not disturbed.
        line += static_cast<LONG>(count(i, open, '\n'));
        if (open == text.size()) break;
        const std::string_view rest = text.substr(open);
        std::size_t skipTo = 0;
        if (rest.starts_with("<!--"))
            skipTo = after(open + 4, "-->");
        else if (rest.starts_with("<![CDATA["))
            skipTo = after(open + 9, "]]>");
        else if (rest.starts_with("<?"))
            skipTo = after(open + 2, "?>");
        if (skipTo != 0) {
            line += static_cast<LONG>(count(open, skipTo, '\n'));
            inTag = false;
            i = skipTo;
            continue;
        }
        inTag = true;
        tagStart = open;
        tagLine = line;
        equals = 0;
        // Past this '<', so the next search finds the following one.
        i = open + 1;
    }
    return std::nullopt;
}

template <Units kind>
std::optional<LimitFault> Count(const unsigned char* p, std::size_t size, std::size_t maxAttributes)
{
    // A trailing partial unit is dropped: 7 bytes of UTF-16 give 3 units.
    const Reader<kind> in{p, size / Reader<kind>::kWidth};
    return FirstOverLimit(in, maxAttributes);
}

}  // namespace

std::optional<LimitFault> CheckAttributeCount(const char* data, std::size_t size, const char* encoding,
                                              std::size_t maxAttributes)
{
    // A limit of 0 means any number; empty data has no tags.
    if (maxAttributes == 0 || size == 0) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    switch (Detect(p, size, encoding)) {
    case Units::Bytes: return Count<Units::Bytes>(p, size, maxAttributes);
    case Units::Utf16LE: return Count<Units::Utf16LE>(p, size, maxAttributes);
    case Units::Utf16BE: return Count<Units::Utf16BE>(p, size, maxAttributes);
    case Units::Ucs4LE: return Count<Units::Ucs4LE>(p, size, maxAttributes);
    case Units::Ucs4BE: return Count<Units::Ucs4BE>(p, size, maxAttributes);
    case Units::Unreadable: break;
    }
    // A refused encoding has no tag, so line and filepos stay 0.
    LimitFault fault;
    fault.reason = "the document's encoding is not one whose attributes can be counted against the limit of " +
                   std::to_string(maxAttributes);
    return fault;
}

bool TextKeepsAttributeCount(const unsigned char* text, std::size_t maxAttributes)
{
    if (maxAttributes == 0 || text == nullptr) return true;
    // Counted up to the first NUL, as bytes, since the replacement text is UTF-8.
    const std::size_t size = std::char_traits<char>::length(reinterpret_cast<const char*>(text));
    return !Count<Units::Bytes>(text, size, maxAttributes).has_value();
}

}  // namespace msxml::detail
