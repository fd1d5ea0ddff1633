// QorLib301 dates and times.
//
// SDateTime is a moment, kept as milliseconds since 1970-01-01 00:00:00.000 UTC; it has no zone of
// its own. A zone (STimeZone) comes in only where a moment meets a wall-clock time: formatting, and
// the conversions from and to an OLE DATE.
//
// An OLE DATE is a double of days since 1899-12-30 00:00 of a wall clock: the integer part counts
// days, the fraction is the time of day. Before 1899-12-30 the integer part counts backwards but the
// fraction still is the time of day after that day begins: -1.25 is 1899-12-29 06:00 and -2.75 is
// 1899-12-28 18:00. Values between -1 and 0 therefore mean day 0 (-0.25 is 1899-12-30 06:00, the same
// as 0.25). The conversions keep milliseconds (a DATE is rounded to the nearest millisecond) and the
// years 100 to 9999, the range of an OLE DATE.
//
// Format patterns (SDateTime::Format): letters stand for fields of the wall-clock time in the given
// zone, repeated to choose the width; every other character is copied; text in single quotes is copied
// as it is, and '' is one quote.
//   yyyy year (4 digits)          yy year mod 100 (2 digits)     y  year
//   MMMM month name (English)     MMM month abbreviation         MM month 01-12    M month 1-12
//   dd   day 01-31                d  day 1-31
//   EEEE weekday name (English)   EEE (or E, EE) weekday abbreviation
//   HH   hour 00-23               H  hour 0-23
//   hh   hour 01-12               h  hour 1-12                   a  AM/PM
//   mm   minute 00-59             m  minute 0-59
//   ss   second 00-59             s  second 0-59
//   SSS  millisecond 000-999      (S and SS: the first one or two digits of it)
//   Z    offset from UTC "+0200"  ZZZ (or ZZ) "+02:00"
// Any other letter is copied as it is. "yyyy-MM-dd HH:mm:ss.SSS" gives "2004-05-06 07:08:09.010".
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

#include "com/oleauto.h"
#include "qorlib/STimeZone.h"
#include "qorlib/SWCharString.h"
#include "win/types.h"

namespace QorLib301 {

// A length of time in milliseconds (may be negative).
class STimeSpan {
public:
    constexpr STimeSpan() = default;
    constexpr explicit STimeSpan(std::int64_t milliseconds) : m_ms(milliseconds) {}
    constexpr std::int64_t getMilliseconds() const noexcept { return m_ms; }

    friend constexpr STimeSpan operator+(STimeSpan a, STimeSpan b) { return STimeSpan(a.m_ms + b.m_ms); }
    friend constexpr STimeSpan operator-(STimeSpan a, STimeSpan b) { return STimeSpan(a.m_ms - b.m_ms); }
    friend constexpr STimeSpan operator-(STimeSpan a) { return STimeSpan(-a.m_ms); }
    friend constexpr bool operator==(STimeSpan, STimeSpan) = default;
    friend constexpr auto operator<=>(STimeSpan, STimeSpan) = default;

private:
    std::int64_t m_ms = 0;
};

// A wall-clock time of some calendar, as its fields.
struct SDateTimeFields {
    int year = 1970;         // 100..9999
    int month = 1;           // 1..12
    int day = 1;             // 1..31
    int hour = 0;            // 0..23
    int minute = 0;          // 0..59
    int second = 0;          // 0..59
    int millisecond = 0;     // 0..999
};

class SDateTime {
public:
    // 1970-01-01 00:00:00.000 UTC.
    constexpr SDateTime() = default;
    static constexpr SDateTime FromUnixMilliseconds(std::int64_t ms) { return SDateTime(ms); }
    // The system clock, to the millisecond.
    static SDateTime GetCurrentDateTime();
    // The moment of a wall-clock time in a zone (see STimeZone::toUTC for times that occur twice or
    // never); nothing when a field is out of its range.
    static std::optional<SDateTime> FromFields(const SDateTimeFields& fields, const STimeZone& zone);

    constexpr std::int64_t getUnixMilliseconds() const noexcept { return m_ms; }
    // The wall-clock time in a zone written by a pattern (see above).
    SWCharString Format(const SWCharString& pattern, const STimeZone& zone) const;

    SDateTime& operator+=(STimeSpan span)
    {
        m_ms += span.getMilliseconds();
        return *this;
    }
    SDateTime& operator-=(STimeSpan span)
    {
        m_ms -= span.getMilliseconds();
        return *this;
    }
    friend SDateTime operator+(SDateTime t, STimeSpan span) { return t += span; }
    friend SDateTime operator-(SDateTime t, STimeSpan span) { return t -= span; }
    friend STimeSpan operator-(SDateTime a, SDateTime b) { return STimeSpan(a.m_ms - b.m_ms); }
    friend constexpr bool operator==(SDateTime, SDateTime) = default;
    friend constexpr auto operator<=>(SDateTime, SDateTime) = default;

private:
    constexpr explicit SDateTime(std::int64_t ms) : m_ms(ms) {}
    std::int64_t m_ms = 0;
};

// The OLE DATE of a moment as a wall-clock time of the zone (to the millisecond).
DATE sicSDateTimeToDATE(const SDateTime& dateTime, const STimeZone& zone = STimeZone::TZ_Local);
// The moment of an OLE DATE read as a wall-clock time of the zone. A DATE that is not a number or lies
// outside the years 100 to 9999 gives false and leaves the result as it was.
bool sicDATEToSDateTime(DATE date, SDateTime& result, const STimeZone& zone = STimeZone::TZ_Local);

// The text of a date value: a VARIANT holding a DATE (or anything VariantChangeType turns into one,
// also through VT_BYREF) is written "yyyy-MM-dd HH:mm:ss" as the wall-clock time it holds, seconds
// rounded to the nearest; an empty, null or unconvertible value (or a null pointer) gives an empty text.
SWCharString sicVariantDateToSString(const VARIANT& value);
SWCharString sicVariantDateToSString(const VARIANT* value);

// English day names of the in-house date texts.
class SDateTimeString {
public:
    // 0 = "Sunday" .. 6 = "Saturday"; any other number gives an empty text.
    static SWCharString GetLongDay(int day);
};

}  // namespace QorLib301
