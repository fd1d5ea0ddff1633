// Dates: moments, wall-clock fields, OLE DATEs and format patterns.
#include "qorlib/SDateTime.h"

#include <chrono>
#include <cmath>

#include "qorlib/SLocale.h"

namespace QorLib301 {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kDate0 = -25'569;  // 1899-12-30 in days since 1970-01-01

constexpr LCID kEnglish = 0x0409;  // the language of month and day names in date texts

// Division rounding toward negative infinity, so a negative millisecond count lands on the earlier
// day or second. For FloorDiv(-7, 2), q is -3, the remainder is nonzero and the signs differ, so
// the result is -4. b must not be zero.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d)
{
    // Years are counted from March, so February with its leap day is the last month of a year.
    // January and February belong to the year before: 2000-02-29 is handled as month index 11 of
    // 1999.
    y -= m <= 2;
    // era is the 400-year cycle and yoe the year within it, 0..399; FloorDiv keeps yoe
    // non-negative for years before 0.
    const std::int64_t era = FloorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: z = 0 gives 1970-01-01 and z = -1 gives 1969-12-31. The same
// March-based year is used, so January and February add one to the year at the end.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int DaysInMonth(int y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2000 is a leap year and 1900 is not. m must be 1..12; FromFields checks
    // the month before calling.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Wall-clock milliseconds (since 1970-01-01 00:00 of the wall clock) of the years 100 to 9999.
const std::int64_t kFirstLocalMs = DaysFromCivil(100, 1, 1) * kMsPerDay;
// Exclusive bound: the first millisecond of the year 10000.
const std::int64_t kEndLocalMs = DaysFromCivil(10000, 1, 1) * kMsPerDay;

// Only the whole seconds go through the zone, and the millisecond remainder is added back.
// FloorDiv keeps that remainder in 0..999, so -1500 ms splits into -2 s and 500 ms.
std::int64_t ToUtcMs(std::int64_t localMs, const STimeZone& zone)
{
    const std::int64_t seconds = FloorDiv(localMs, 1000);
    return zone.toUTC(seconds) * 1000 + (localMs - seconds * 1000);
}

// The zone's offset is looked up at the UTC second and is given in seconds, so it is scaled to
// milliseconds.
std::int64_t ToLocalMs(std::int64_t utcMs, const STimeZone& zone)
{
    return utcMs + static_cast<std::int64_t>(zone.offsetAt(FloorDiv(utcMs, 1000))) * 1000;
}

// The fields of a wall-clock time, with its weekday (0 = Sunday .. 6 = Saturday).
struct LocalFields : SDateTimeFields {
    // Defaults to Thursday, the weekday of day 0.
    int dayOfWeek = 4;
};

LocalFields FieldsOfLocal(std::int64_t localMs)
{
    LocalFields f;
    // Floor division keeps rest in 0..86'399'999 for times before 1970, so the hour, minute and
    // second fields never go negative.
    const std::int64_t days = FloorDiv(localMs, kMsPerDay);
    std::int64_t rest = localMs - days * kMsPerDay;
    CivilFromDays(days, f.year, f.month, f.day);
    f.hour = static_cast<int>(rest / 3'600'000);
    rest %= 3'600'000;
    f.minute = static_cast<int>(rest / 60'000);
    rest %= 60'000;
    f.second = static_cast<int>(rest / 1000);
    f.millisecond = static_cast<int>(rest % 1000);
    // A floor modulo of days + 4 by 7. Day 0 gives 4 (Thursday); day -5 gives -1, FloorDiv(-1, 7)
    // = -1, so 7 - 1 = 6 (Saturday).
    f.dayOfWeek = static_cast<int>(FloorDiv(days + 4, 7) * -7 + days + 4);  // 1970-01-01 was a Thursday
    return f;
}

// Writes value in decimal, zero-padded to at least width digits, with the minus sign ahead of the
// padding. -5 with width 3 gives "-005"; 2024 with width 2 stays "2024".
void AppendNumber(std::u16string& out, std::int64_t value, int width)
{
    std::u16string digits;
    const bool negative = value < 0;
    std::uint64_t v = negative ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
        v /= 10;
    } while (v != 0);
    while (static_cast<int>(digits.size()) < width) digits.insert(digits.begin(), u'0');
    if (negative) out += u'-';
    out += digits;
}

// A name written by a pattern letter repeated count times: whole from four on, else its first three letters.
std::u16string Abbreviated(const SWCharString& name, std::size_t count)
{
    return std::u16string(name.view().substr(0, count >= 4 ? std::u16string_view::npos : 3));
}

// Only ASCII letters are pattern letters; every other character outside quotes is copied as it
// stands.
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Expands a date pattern for a wall-clock time. A run of one letter is one field, and the run's
// length sets its width or form. Text in single quotes is copied, a doubled quote writes one
// quote, and a quote left open runs to the end of the pattern. offsetSeconds is used only by Z.
std::u16string FormatLocal(std::int64_t localMs, std::int32_t offsetSeconds, std::u16string_view pattern)
{
    const LocalFields f = FieldsOfLocal(localMs);
    std::u16string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char16_t c = pattern[i];
        if (c == u'\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                out += u'\'';
                i += 2;
                continue;
            }
            ++i;
            while (i < pattern.size()) {
                if (pattern[i] == u'\'') {
                    if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                        out += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += pattern[i++];
            }
            continue;
        }
        if (!IsLetter(c)) {
            out += c;
            ++i;
            continue;
        }
        // n is the length of the run of the same letter, e.g. 4 for "yyyy".
        std::size_t n = 1;
        while (i + n < pattern.size() && pattern[i + n] == c) ++n;
        const int w = static_cast<int>(n);
        switch (c) {
        case u'y':
            // "yy" gives the last two digits (2024 gives "24"). Any other count gives the whole
            // year padded to the count, so "y" gives "2024".
            if (n == 2)
                AppendNumber(out, f.year % 100, 2);
            else
                AppendNumber(out, f.year, w);
            break;
        case u'M':
            // "MMM" and longer use the English month name, cut as Abbreviated describes; "M" and
            // "MM" give the number.
            if (n >= 3)
                out += Abbreviated(SLocale::GetMonthString(f.month, kEnglish), n);
            else
                AppendNumber(out, f.month, w);
            break;
        case u'd': AppendNumber(out, f.day, w); break;
        // GetWeekdayString counts from 1 = Sunday, while dayOfWeek counts from 0 = Sunday.
        case u'E': out += Abbreviated(SLocale::GetWeekdayString(f.dayOfWeek + 1, kEnglish), n); break;
        case u'H': AppendNumber(out, f.hour, w); break;
        // 12-hour clock: hours 0 and 12 both show as 12.
        case u'h': AppendNumber(out, f.hour % 12 == 0 ? 12 : f.hour % 12, w); break;
        case u'a': out += f.hour < 12 ? u"AM" : u"PM"; break;
        case u'm': AppendNumber(out, f.minute, w); break;
        case u's': AppendNumber(out, f.second, w); break;
        // Milliseconds are padded to three digits first and then cut to n. 45 gives "0" for S,
        // "04" for SS and "045" for three or more letters.
        case u'S': {
            std::u16string ms;
            AppendNumber(ms, f.millisecond, 3);
            out += n >= 3 ? ms : ms.substr(0, n);
            break;
        }
        // Z writes the sign, then the hours and minutes of the offset, with a colon from ZZ on.
        // -19800 s gives "-0530" for Z and "-05:30" for ZZ.
        case u'Z': {
            const std::int32_t a = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
            out += offsetSeconds < 0 ? u'-' : u'+';
            AppendNumber(out, a / 3600, 2);
            if (n >= 2) out += u':';
            AppendNumber(out, a / 60 % 60, 2);
            break;
        }
        // Letters without a meaning are copied as often as they appear.
        default: out.append(n, c); break;
        }
        i += n;
    }
    return out;
}

}  // namespace

// Reads the system clock, truncated to whole milliseconds since 1970-01-01 UTC.
SDateTime SDateTime::GetCurrentDateTime()
{
    const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    return SDateTime(now.time_since_epoch().count());
}

// Rejects any field out of range. This includes a day past the month's end, such as 2023-02-29,
// and a year outside 100..9999. It then converts the wall-clock time through the zone to UTC
// milliseconds.
std::optional<SDateTime> SDateTime::FromFields(const SDateTimeFields& f, const STimeZone& zone)
{
    if (f.year < 100 || f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1 ||
        f.day > DaysInMonth(f.year, f.month) || f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 ||
        f.second < 0 || f.second > 59 || f.millisecond < 0 || f.millisecond > 999)
        return std::nullopt;
    const std::int64_t localMs = DaysFromCivil(f.year, f.month, f.day) * kMsPerDay +
                                 ((f.hour * 60 + f.minute) * 60 + f.second) * std::int64_t{1000} + f.millisecond;
    return SDateTime(ToUtcMs(localMs, zone));
}

SWCharString SDateTime::Format(const SWCharString& pattern, const STimeZone& zone) const
{
    // The offset at this moment both shifts the time to the wall clock and is what Z shows.
    const std::int32_t offset = zone.offsetAt(FloorDiv(m_ms, 1000));
    return SWCharString(FormatLocal(m_ms + std::int64_t{offset} * 1000, offset, pattern.view()));
}

DATE sicSDateTimeToDATE(const SDateTime& dateTime, const STimeZone& zone)
{
    const std::int64_t localMs = ToLocalMs(dateTime.getUnixMilliseconds(), zone);
    // day is the floor, so the fraction is the time of day in [0, 1).
    const std::int64_t day = FloorDiv(localMs, kMsPerDay);
    const double fraction = static_cast<double>(localMs - day * kMsPerDay) / static_cast<double>(kMsPerDay);
    // Days are counted from kDate0. 06:00 on the day before it gives dateDay -1 and fraction 0.25,
    // so the result is -1.25.
    const std::int64_t dateDay = day - kDate0;
    // Before day 0 the integer part counts backwards and the fraction still adds the time of day.
    return dateDay >= 0 ? static_cast<double>(dateDay) + fraction : static_cast<double>(dateDay) - fraction;
}

bool sicDATEToSDateTime(DATE date, SDateTime& result, const STimeZone& zone)
{
    // Non-finite and very large values are refused before the cast to a 64-bit integer and the
    // millisecond arithmetic.
    if (!std::isfinite(date) || date <= -1e7 || date >= 1e7) return false;
    const double whole = std::trunc(date);
    const std::int64_t day = static_cast<std::int64_t>(whole);
    // The absolute value of the fraction is the time of day, matching sicSDateTimeToDATE. -1.25
    // gives day -1 and 21'600'000 ms (06:00). llround rounds to the nearest millisecond.
    const std::int64_t timeMs = std::llround(std::fabs(date - whole) * static_cast<double>(kMsPerDay));
    const std::int64_t localMs = (day + kDate0) * kMsPerDay + timeMs;
    // Only wall-clock times of the years 100 to 9999 are accepted, as in FromFields. On false,
    // result is left unchanged.
    if (localMs < kFirstLocalMs || localMs >= kEndLocalMs) return false;
    result = SDateTime::FromUnixMilliseconds(ToUtcMs(localMs, zone));
    return true;
}

SWCharString sicVariantDateToSString(const VARIANT* value)
{
    // A missing, empty or null variant gives an empty string, as does a value that cannot be
    // changed to a date.
    if (!value || value->vt == VT_EMPTY || value->vt == VT_NULL) return SWCharString();
    VARIANT date;
    VariantInit(&date);
    if (FAILED(VariantChangeType(&date, value, 0, VT_DATE)) || date.vt != VT_DATE) {
        VariantClear(&date);
        return SWCharString();
    }
    const DATE d = date.date;
    VariantClear(&date);
    SDateTime moment;
    // UTC has no offset, so the moment keeps the DATE's wall-clock value unchanged.
    if (!sicDATEToSDateTime(d, moment, STimeZone::TZ_UTC)) return SWCharString();
    const std::int64_t ms = moment.getUnixMilliseconds();
    // Rounds to the nearest second, with halves going up: 1'499 ms gives 1'000 and 1'500 gives
    // 2'000. FloorDiv keeps this right before 1970.
    const std::int64_t rounded = FloorDiv(ms + 500, 1000) * 1000;
    return SWCharString(FormatLocal(rounded, 0, u"yyyy-MM-dd HH:mm:ss"));
}

// Reference form of the pointer overload.
SWCharString sicVariantDateToSString(const VARIANT& value) { return sicVariantDateToSString(&value); }

SWCharString SDateTimeString::GetLongDay(int day)
{
    // day counts from 0 = Sunday; a day out of range gives an empty string.
    if (day < 0 || day > 6) return SWCharString();
    return SLocale::GetWeekdayString(day + 1, kEnglish);
}

}  // namespace QorLib301
