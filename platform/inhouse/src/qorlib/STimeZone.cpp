// Time zones on the C library's zone database.
//
// A named zone is a TZif file under $TZDIR (else /usr/share/zoneinfo). Its offsets are read with
// localtime_r while TZ names that file (":/usr/share/zoneinfo/Europe/Berlin"); TZ is put back and
// tzset() called again before the lock is released, so the local zone is the process's own again.
#include "qorlib/STimeZone.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "win/codepage.h"

namespace QorLib301 {
namespace {

// One mutex covers every use of TZ and tzset, because the environment and the C library's zone
// state are shared by the whole process.
std::mutex& ZoneLock()
{
    static std::mutex& lock = *new std::mutex;  // usable during static destruction
    return lock;
}

// Only ASCII a to z are folded; every other unit must match exactly.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
        if (x != y) return false;
    }
    return true;
}

std::string ZoneDirectory()
{
    // An empty TZDIR counts as unset.
    if (const char* dir = std::getenv("TZDIR"); dir && *dir) return dir;
    return "/usr/share/zoneinfo";
}

// The TZif file of a database name, or nothing.
std::optional<std::string> ZoneFile(std::u16string_view name)
{
    if (name.empty() || name.size() > 128) return std::nullopt;
    std::string ascii;
    std::size_t segmentStart = 0;
    // The loop runs one past the end with a virtual '/', so the last segment is checked like the
    // others. "Europe/Berlin" passes. "/UTC", "a//b", "a/" and "../x" are refused, because one of
    // their segments is empty, "." or "..".
    for (std::size_t i = 0; i <= name.size(); ++i) {
        const char16_t c = i < name.size() ? name[i] : u'/';
        if (c == u'/') {
            const std::string_view segment = std::string_view(ascii).substr(segmentStart);
            if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
            if (i < name.size()) ascii += '/';
            segmentStart = ascii.size();
            continue;
        }
        // Only ASCII letters, digits and _ - + . are accepted, so the cast to char keeps each
        // unit's value.
        const bool allowed = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                             c == u'_' || c == u'-' || c == u'+' || c == u'.';
        if (!allowed) return std::nullopt;
        ascii += static_cast<char>(c);
    }
    std::string file = ZoneDirectory() + "/" + ascii;
    struct stat info {};
    // The path must be a regular file whose first four bytes are "TZif".
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return std::nullopt;
    char magic[4] = {};
    const bool isTZif = std::fread(magic, 1, 4, f) == 4 && magic[0] == 'T' && magic[1] == 'Z' && magic[2] == 'i' &&
                        magic[3] == 'f';
    std::fclose(f);
    if (!isTZif) return std::nullopt;
    return file;
}

// "+hh", "+hh:mm", "-hhmm" after "UTC"/"GMT": seconds east of UTC, or nothing.
std::optional<std::int32_t> FixedOffset(std::u16string_view text)
{
    if (text.size() < 2 || (text[0] != u'+' && text[0] != u'-')) return std::nullopt;
    const int sign = text[0] == u'-' ? -1 : 1;
    std::u16string_view rest = text.substr(1);
    auto digits = [](std::u16string_view s, std::size_t n, int& value) {
        if (s.size() < n) return false;
        value = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (s[i] < u'0' || s[i] > u'9') return false;
            value = value * 10 + (s[i] - u'0');
        }
        return true;
    };
    int hours = 0, minutes = 0;
    // One hour digit is read when it is the last unit or the unit after it is not a digit. So "+5"
    // gives 18000, "+5:30" gives 19800, and "-0800" gives -28800.
    if (rest.size() == 1 || (rest.size() >= 2 && (rest[1] < u'0' || rest[1] > u'9'))) {
        if (!digits(rest, 1, hours)) return std::nullopt;
        rest = rest.substr(1);
    } else {
        if (!digits(rest, 2, hours)) return std::nullopt;
        rest = rest.substr(2);
    }
    // After the hours, only an optional colon followed by exactly two digits may remain; "+05:3"
    // and "+0530x" are refused.
    if (!rest.empty()) {
        if (rest[0] == u':') rest = rest.substr(1);
        if (rest.size() != 2 || !digits(rest, 2, minutes)) return std::nullopt;
    }
    // "+14:01", "+15" and any minutes over 59 are refused.
    if (minutes > 59 || hours * 60 + minutes > 14 * 60) return std::nullopt;
    return sign * (hours * 3600 + minutes * 60);
}

std::u16string OffsetName(std::int32_t seconds)
{
    // Example: -19800 gives "UTC-05:30".
    const std::int32_t a = seconds < 0 ? -seconds : seconds;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "UTC%c%02d:%02d", seconds < 0 ? '-' : '+', static_cast<int>(a / 3600),
                  static_cast<int>(a / 60 % 60));
    return win::FromUtf8(buffer);
}

// Seconds east of UTC by the C library, with TZ as it is (file empty) or naming a file.
std::int32_t CLibraryOffset(const std::string& file, std::int64_t utcSeconds)
{
    const std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm fields{};
    std::lock_guard<std::mutex> guard(ZoneLock());
    // With no file, tzset rereads the current TZ, so each call follows the process's own zone
    // setting.
    if (file.empty()) {
        ::tzset();
        if (!::localtime_r(&t, &fields)) return 0;
        return static_cast<std::int32_t>(fields.tm_gmtoff);
    }
    // TZ is copied into a string before setenv, because setenv may invalidate the pointer that
    // getenv returned.
    const char* previous = std::getenv("TZ");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("TZ", (":" + file).c_str(), 1);
    ::tzset();
    const bool ok = ::localtime_r(&t, &fields) != nullptr;
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    // If localtime_r failed, TZ has still been restored and the result is 0.
    return ok ? static_cast<std::int32_t>(fields.tm_gmtoff) : 0;
}

}  // namespace

STimeZoneException::STimeZoneException(const SWCharString& zoneText)
    : std::runtime_error("unknown time zone: " + win::ToUtf8(zoneText.view())), m_zoneText(zoneText)
{
}

const STimeZone STimeZone::TZ_Local;
const STimeZone STimeZone::TZ_UTC(STimeZone::Kind::UTC, SWCharString(u"UTC"), 0, std::string());

STimeZone::STimeZone() : m_kind(Kind::Local), m_name(u"Local") {}

STimeZone::STimeZone(Kind kind, SWCharString name, std::int32_t fixedOffset, std::string file)
    : m_kind(kind), m_name(std::move(name)), m_fixedOffset(fixedOffset), m_file(std::move(file))
{
}

// Throws STimeZoneException for any text that Parse rejects; FromName returns an empty optional
// instead.
STimeZone::STimeZone(const SWCharString& zoneText)
{
    std::optional<STimeZone> zone = Parse(zoneText);
    if (!zone) throw STimeZoneException(zoneText);
    *this = std::move(*zone);
}

std::optional<STimeZone> STimeZone::FromName(const SWCharString& zoneText) { return Parse(zoneText); }

// The order is "Local", then "UTC" or "GMT", then either prefix followed by an offset, then a
// database name; keywords ignore ASCII case. Example: "gmt+1" becomes a fixed zone named
// "UTC+01:00" with offset 3600, and "UTC+00:00" becomes TZ_UTC.
std::optional<STimeZone> STimeZone::Parse(const SWCharString& zoneText)
{
    const std::u16string_view text = zoneText.view();
    if (EqualsNoCase(text, u"Local")) return STimeZone();
    if (EqualsNoCase(text, u"UTC") || EqualsNoCase(text, u"GMT")) return TZ_UTC;
    // If the text after the prefix is not a valid offset, the whole text still goes on to the file
    // lookup.
    if (text.size() > 3 && (EqualsNoCase(text.substr(0, 3), u"UTC") || EqualsNoCase(text.substr(0, 3), u"GMT"))) {
        if (const auto offset = FixedOffset(text.substr(3))) {
            if (*offset == 0) return TZ_UTC;
            return STimeZone(Kind::Fixed, SWCharString(OffsetName(*offset)), *offset, std::string());
        }
    }
    // A named zone keeps the caller's text as its name.
    if (auto file = ZoneFile(text)) return STimeZone(Kind::Named, zoneText, 0, std::move(*file));
    return std::nullopt;
}

// Local and named zones ask the C library on every call, and each call takes ZoneLock.
std::int32_t STimeZone::offsetAt(std::int64_t utcSeconds) const
{
    switch (m_kind) {
    case Kind::UTC: return 0;
    case Kind::Fixed: return m_fixedOffset;
    case Kind::Local: return CLibraryOffset(std::string(), utcSeconds);
    case Kind::Named: return CLibraryOffset(m_file, utcSeconds);
    }
    return 0;
}

// Each candidate offset turns local time into a UTC guess, which fits only if the zone has that
// offset at the guess. When a zone goes from +2h to +1h at 01:00 UTC, local 02:30 fits both 00:30
// and 01:30 UTC, and the earlier one is returned. When a zone goes from +1h to +2h at 01:00 UTC,
// 02:30 fits neither, and the result is 01:30 UTC.
std::int64_t STimeZone::toUTC(std::int64_t localSeconds) const
{
    if (m_kind == Kind::UTC) return localSeconds;
    if (m_kind == Kind::Fixed) return localSeconds - m_fixedOffset;
    // The offsets a day before and a day after bracket at most one change (zones change far less often).
    constexpr std::int64_t kDay = 86400;
    const std::int32_t before = offsetAt(localSeconds - kDay);
    const std::int32_t after = offsetAt(localSeconds + kDay);
    const std::int64_t withBefore = localSeconds - before;
    const std::int64_t withAfter = localSeconds - after;
    const bool beforeFits = offsetAt(withBefore) == before;
    const bool afterFits = offsetAt(withAfter) == after;
    if (beforeFits && afterFits) return withBefore < withAfter ? withBefore : withAfter;
    if (beforeFits) return withBefore;
    if (afterFits) return withAfter;
    return withBefore;  // skipped by a change: read with the offset before it
}

}  // namespace QorLib301
