// QorLib301::STimeZone: a time zone of the system's zone database.
//
// A zone is one of
//   - STimeZone::TZ_Local: the process's local zone (the TZ environment variable, else /etc/localtime);
//   - STimeZone::TZ_UTC: Coordinated Universal Time;
//   - a zone of the system's zone database named by its text, such as "Europe/Berlin",
//     "America/New_York", "Asia/Tokyo", "UTC" (read from the TZif files under $TZDIR, else
//     /usr/share/zoneinfo, through the C library);
//   - a fixed offset written "UTC+hh", "UTC+hh:mm", "UTC-hh:mm" (also with "GMT" in place of "UTC";
//     "UTC" and "GMT" alone are UTC), at most 14 hours either way, without daylight saving time.
// "Local" names the local zone. A text that names none of these is no zone: the constructor throws
// STimeZoneException and FromName gives nothing.
//
// The offsets of the local and the named zones come from the C library (localtime_r). For a named
// zone the TZ variable is set for the duration of one conversion under a process-wide lock; code
// outside this library that calls localtime_r on another thread at that moment may see that zone.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "qorlib/SWCharString.h"

namespace QorLib301 {

class STimeZoneException : public std::runtime_error {
public:
    explicit STimeZoneException(const SWCharString& zoneText);
    // The zone text that named no zone.
    const SWCharString& getZoneText() const noexcept { return m_zoneText; }

private:
    SWCharString m_zoneText;
};

class STimeZone {
public:
    static const STimeZone TZ_Local;
    static const STimeZone TZ_UTC;

    // The local zone.
    STimeZone();
    // The zone named by the text (see above); throws STimeZoneException for an unknown text.
    explicit STimeZone(const SWCharString& zoneText);
    // The zone named by the text, or nothing.
    static std::optional<STimeZone> FromName(const SWCharString& zoneText);

    // The zone's name: "Local", "UTC", the database name, or the fixed offset as "UTC+hh:mm".
    const SWCharString& getName() const noexcept { return m_name; }
    bool isLocal() const noexcept { return m_kind == Kind::Local; }
    bool isUTC() const noexcept { return m_kind == Kind::UTC; }

    // Seconds east of UTC in force at the moment given as seconds since 1970-01-01 00:00 UTC.
    std::int32_t offsetAt(std::int64_t utcSeconds) const;
    // The moment (seconds since 1970-01-01 UTC) of a wall-clock time of this zone, the wall-clock
    // time given as seconds since 1970-01-01 00:00 of the zone's own calendar. A time that occurs
    // twice (the hour after a change back to standard time) is the first one; a time that does not
    // occur (skipped by a change to daylight saving time) is read with the offset before the change,
    // so 02:30 on a day that jumps from 02:00 to 03:00 is 03:30.
    std::int64_t toUTC(std::int64_t localSeconds) const;

    friend bool operator==(const STimeZone& a, const STimeZone& b) noexcept
    {
        return a.m_kind == b.m_kind && a.m_fixedOffset == b.m_fixedOffset && a.m_file == b.m_file;
    }

private:
    enum class Kind { Local, UTC, Fixed, Named };
    STimeZone(Kind kind, SWCharString name, std::int32_t fixedOffset, std::string file);
    static std::optional<STimeZone> Parse(const SWCharString& zoneText);

    Kind m_kind = Kind::Local;
    SWCharString m_name;
    std::int32_t m_fixedOffset = 0;
    std::string m_file;  // TZif file of a named zone
};

}  // namespace QorLib301
