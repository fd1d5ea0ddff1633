/*
 * Tests SDateTime, an instant counted in Unix milliseconds, together with STimeZone, which maps
 * instants to wall clocks. Much of the file concerns conversion to and from OLE DATE, where the
 * integer part counts days from 1899-12-30, the fraction is the time of day, and the value is read
 * or written as a wall clock in a given zone. Other tests cover Format patterns, STimeSpan
 * arithmetic, field validation, zone-name parsing with its exception, TZ_Local following the
 * process TZ variable across threads, and VARIANT-to-text conversion. The helper At builds
 * instants from fields, and Utc prints any instant in one fixed UTC form, so results compare as
 * plain text whatever zone produced them. ScopedTZ pins TZ so that TZ_Local gives fixed offsets.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "com/oleauto.h"
#include "qorlib/SDateTime.h"
#include "qorlib/STimeZone.h"

using namespace QorLib301;

namespace {

// Fields are a wall clock in the given zone. Invalid fields record a test failure but still return
// a default SDateTime, so the calling test runs on instead of stopping.
SDateTime At(const STimeZone& zone, int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    SDateTimeFields f;
    f.year = y;
    f.month = mo;
    f.day = d;
    f.hour = h;
    f.minute = mi;
    f.second = s;
    f.millisecond = ms;
    std::optional<SDateTime> t = SDateTime::FromFields(f, zone);
    EXPECT_TRUE(t.has_value());
    return t.value_or(SDateTime());
}

// Prints the instant as a UTC wall clock with milliseconds. Two instants are therefore equal
// exactly when their Utc strings are.
std::u16string Utc(const SDateTime& t) { return t.Format(u"yyyy-MM-dd HH:mm:ss.SSS", STimeZone::TZ_UTC).str(); }

const STimeZone& Berlin()
{
    // A function-local static is constructed once, on the first call, and every call returns the
    // same object. This is why the round-trip test can recognise Berlin by its address.
    static const STimeZone zone(SWCharString(u"Europe/Berlin"));
    return zone;
}

// Sets TZ for one test and puts it back.
class ScopedTZ {
public:
    explicit ScopedTZ(const char* value)
    {
        // The old value is copied into a string before setenv, because setenv may overwrite or
        // free the text that getenv pointed at.
        if (const char* old = std::getenv("TZ")) m_old = old;
        ::setenv("TZ", value, 1);
    }
    ~ScopedTZ()
    {
        // Restores the earlier TZ, or removes it if there was none before, so later tests see the
        // environment as they found it.
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
    }

private:
    std::optional<std::string> m_old;
};

}  // namespace

TEST(SDateTimeDATE, ReadsDaysAndTimeOfDayIncludingDaysBefore1899)
{
    struct Case {
        DATE date;
        // The integer part is the day counted from 1899-12-30. Below zero the fraction still adds
        // time forward from that day, so -1.25 is day -1 (12-29) plus 6 hours, not 1.25 days back
        // (which would be 12-28 18:00). 2958465.9999999884 is 86,399,998.998 ms into the day, and
        // .999 is expected, so the fraction is not simply cut off.
        const char16_t* expected;  // wall clock of the DATE (read in UTC)
    } const cases[] = {
        {0.0, u"1899-12-30 00:00:00.000"},   {1.5, u"1899-12-31 12:00:00.000"},
        {2.0, u"1900-01-01 00:00:00.000"},   {36526.0, u"2000-01-01 00:00:00.000"},
        {45000.25, u"2023-03-15 06:00:00.000"},
        // Before day 0 the fraction is still the time of day after the (backwards) day.
        {-1.0, u"1899-12-29 00:00:00.000"},  {-1.25, u"1899-12-29 06:00:00.000"},
        {-2.75, u"1899-12-28 18:00:00.000"}, {-0.25, u"1899-12-30 06:00:00.000"},
        {-657434.0, u"0100-01-01 00:00:00.000"}, {2958465.9999999884, u"9999-12-31 23:59:59.999"},
    };
    for (const Case& c : cases) {
        SDateTime t;
        // The DATE is read in UTC, so its wall clock and the instant have the same numbers.
        ASSERT_TRUE(sicDATEToSDateTime(c.date, t, STimeZone::TZ_UTC)) << c.date;
        EXPECT_EQ(Utc(t), c.expected) << c.date;
    }
}

TEST(SDateTimeDATE, WritesDaysBefore1899WithTheTimeOfDayAsFraction)
{
    struct Case {
        int y, mo, d, h, mi;
        // Writing reverses the reading: 1899-12-28 18:00 is day -2 with 0.75 of a day, stored as
        // -2.75.
        DATE expected;
    } const cases[] = {
        {1899, 12, 30, 0, 0, 0.0},   {1899, 12, 30, 6, 0, 0.25},  {1899, 12, 29, 0, 0, -1.0},
        {1899, 12, 29, 6, 0, -1.25}, {1899, 12, 28, 18, 0, -2.75}, {1900, 1, 1, 12, 0, 2.5},
        {2000, 1, 1, 18, 0, 36526.75},
    };
    for (const Case& c : cases) {
        const DATE d = sicSDateTimeToDATE(At(STimeZone::TZ_UTC, c.y, c.mo, c.d, c.h, c.mi), STimeZone::TZ_UTC);
        // Exact double comparison works here because every expected value is a whole number of
        // quarter days, which binary floating point holds exactly.
        EXPECT_EQ(d, c.expected) << c.y << "-" << c.mo << "-" << c.d << " " << c.h;
    }
}

TEST(SDateTimeDATE, RoundTripsMillisecondsInPinnedZones)
{
    // Pinning TZ to Tokyo gives TZ_Local a fixed +9 hours with no daylight-saving change, so the
    // local zone's round trip is predictable.
    ScopedTZ tz("Asia/Tokyo");
    const STimeZone newYork(SWCharString(u"America/New_York"));
    const STimeZone* zones[] = {&STimeZone::TZ_UTC, &Berlin(), &newYork, &STimeZone::TZ_Local};
    std::vector<SDateTime> moments = {
        At(STimeZone::TZ_UTC, 2024, 3, 31, 0, 59, 59, 999),  // Berlin: just before the change to summer time
        At(STimeZone::TZ_UTC, 2024, 3, 31, 1, 0, 0, 1),      // just after
        At(STimeZone::TZ_UTC, 2024, 10, 27, 0, 30, 0, 7),    // Berlin: first 02:30 of the repeated hour
        At(STimeZone::TZ_UTC, 2024, 10, 27, 1, 30, 0, 993),  // second 02:30: not representable as wall clock
        At(STimeZone::TZ_UTC, 1899, 12, 29, 7, 8, 9, 10),
        At(STimeZone::TZ_UTC, 1850, 6, 1, 23, 59, 59, 999),
        At(STimeZone::TZ_UTC, 2004, 5, 6, 7, 8, 9, 10),
        At(STimeZone::TZ_UTC, 9999, 12, 30, 12, 0, 0, 1),
        At(STimeZone::TZ_UTC, 100, 1, 2, 0, 0, 0, 1),
    };
    for (const STimeZone* zone : zones) {
        for (const SDateTime& moment : moments) {
            const DATE d = sicSDateTimeToDATE(moment, *zone);
            SDateTime back;
            ASSERT_TRUE(sicDATEToSDateTime(d, back, *zone));
            // A DATE holds only a wall clock, so Berlin's second 02:30 on the October change
            // cannot come back. It reads as the first 02:30, one hour earlier in UTC, and every
            // other pair must round-trip to the millisecond.
            const bool repeatedHour = zone == &Berlin() && moment == moments[3];
            if (repeatedHour) {
                // The wall clock 02:30 occurs twice; a DATE means the first one.
                EXPECT_EQ(Utc(back), u"2024-10-27 00:30:00.993");
            } else {
                // The zone name goes into the message one code unit per char, which is readable
                // for these ASCII names.
                EXPECT_EQ(Utc(back), Utc(moment)) << std::string(zone->getName().str().begin(),
                                                                 zone->getName().str().end());
            }
        }
    }
}

TEST(SDateTimeDATE, WallClockOfBerlinAcrossDaylightSavingChanges)
{
    struct Case {
        int mo, d, h, mi;
        const char16_t* utc;
    } const cases[] = {
        {1, 15, 12, 0, u"2024-01-15 11:00:00.000"},   // winter, +1
        {7, 15, 12, 0, u"2024-07-15 10:00:00.000"},   // summer, +2
        {3, 31, 1, 59, u"2024-03-31 00:59:00.000"},   // before the jump
        {3, 31, 3, 0, u"2024-03-31 01:00:00.000"},    // after it
        {3, 31, 2, 30, u"2024-03-31 01:30:00.000"},   // skipped: read with the offset before, as 03:30
        {10, 27, 2, 30, u"2024-10-27 00:30:00.000"},  // repeated: the first one
        {10, 27, 3, 0, u"2024-10-27 02:00:00.000"},
    };
    for (const Case& c : cases) {
        const SDateTime t = At(Berlin(), 2024, c.mo, c.d, c.h, c.mi);
        EXPECT_EQ(Utc(t), c.utc) << c.mo << "-" << c.d << " " << c.h << ":" << c.mi;
        SDateTime viaDate;
        // Building the DATE through UTC makes it carry exactly the wall-clock numbers c.h:c.mi.
        // Reading it in Berlin must then give the same instant as FromFields with Berlin.
        const DATE d = sicSDateTimeToDATE(At(STimeZone::TZ_UTC, 2024, c.mo, c.d, c.h, c.mi), STimeZone::TZ_UTC);
        ASSERT_TRUE(sicDATEToSDateTime(d, viaDate, Berlin()));
        EXPECT_EQ(viaDate, t);
    }
}

TEST(SDateTimeDATE, TimestampOfADateTwoHoursEastOfUTC)
{
    const DATE local = sicSDateTimeToDATE(At(STimeZone::TZ_UTC, 2004, 5, 6, 9, 8, 9, 10), STimeZone::TZ_UTC);
    SDateTime t;
    ASSERT_TRUE(sicDATEToSDateTime(local, t, Berlin()));
    // Read in Berlin in May (+2), the wall clock 09:08 is 07:08 UTC. A fixed UTC+02:00 zone turns
    // it back into 09:08.
    EXPECT_EQ(t.Format(u"yyyy-MM-dd HH:mm:ss.SSS", STimeZone::TZ_UTC).str(), u"2004-05-06 07:08:09.010");
    EXPECT_EQ(t.Format(u"yyyy-MM-dd HH:mm:ss.SSS", STimeZone(SWCharString(u"UTC+02:00"))).str(),
              u"2004-05-06 09:08:09.010");
}

TEST(SDateTimeDATE, RefusesDatesThatAreNoNumberOrOutsideItsYears)
{
    // The refused values are NaN, both infinities, one day past 9999-12-31 (2958466.0), one day
    // before 0100-01-01 (-657435.0), and magnitudes far beyond any day count.
    const DATE bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 2958466.0, -657435.0, 1e300, -1e300};
    const SDateTime kept = At(STimeZone::TZ_UTC, 2020, 2, 29, 1, 2, 3, 4);
    for (DATE d : bad) {
        // The result is prefilled so that each failed read can be seen to leave its output
        // untouched.
        SDateTime result = kept;
        EXPECT_FALSE(sicDATEToSDateTime(d, result, STimeZone::TZ_UTC)) << d;
        EXPECT_EQ(result, kept);
    }
}

TEST(SDateTimeFormat, PatternsWriteTheWallClockOfTheZone)
{
    const SDateTime t = At(STimeZone::TZ_UTC, 2004, 5, 6, 7, 8, 9, 10);  // a Thursday
    struct Case {
        const char16_t* pattern;
        const STimeZone* zone;
        const char16_t* expected;
    } const cases[] = {
        {u"yyyy-MM-dd HH:mm:ss.SSS", &STimeZone::TZ_UTC, u"2004-05-06 07:08:09.010"},
        {u"yyyy-MM-dd HH:mm:ss.SSS", &Berlin(), u"2004-05-06 09:08:09.010"},
        {u"yyyy-MM-dd-HH-mm-ss", &Berlin(), u"2004-05-06-09-08-09"},
        {u"yy/M/d H:m:s", &STimeZone::TZ_UTC, u"04/5/6 7:8:9"},
        {u"EEEE, d MMMM yyyy", &STimeZone::TZ_UTC, u"Thursday, 6 May 2004"},
        {u"EEE dd MMM", &STimeZone::TZ_UTC, u"Thu 06 May"},
        {u"hh:mm a", &STimeZone::TZ_UTC, u"07:08 AM"},
        {u"h a", &Berlin(), u"9 AM"},
        {u"S SS SSS", &STimeZone::TZ_UTC, u"0 01 010"},
        {u"Z ZZZ", &Berlin(), u"+0200 +02:00"},
        {u"Z", &STimeZone::TZ_UTC, u"+0000"},
        {u"'at' HH 'o''clock' ''", &STimeZone::TZ_UTC, u"at 07 o'clock '"},
        {u"'unterminated", &STimeZone::TZ_UTC, u"unterminated"},
        {u"q T x", &STimeZone::TZ_UTC, u"q T x"},
        {u"", &STimeZone::TZ_UTC, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.Format(SWCharString(c.pattern), *c.zone).str(), c.expected) << std::u16string(c.pattern).size();

    const SDateTime pm = At(STimeZone::TZ_UTC, 2004, 5, 6, 0, 5);
    // A 12-hour clock shows midnight as 12 AM and noon as 12 PM, never as 00.
    EXPECT_EQ(pm.Format(u"hh:mm a", STimeZone::TZ_UTC).str(), u"12:05 AM");
    EXPECT_EQ((pm + STimeSpan(12 * 3600000LL)).Format(u"hh:mm a", STimeZone::TZ_UTC).str(), u"12:05 PM");
    const SDateTime newYork = At(STimeZone::TZ_UTC, 2024, 1, 1, 3, 0);
    // New York is at -5 in January, so 03:00 UTC is 22:00 on the previous day.
    EXPECT_EQ(newYork.Format(u"yyyy-MM-dd HH:mm Z", STimeZone(SWCharString(u"America/New_York"))).str(),
              u"2023-12-31 22:00 -0500");
}

TEST(SDateTimeArithmetic, SpansComparisonsAndTheCurrentTime)
{
    // Both bounds are cut to whole milliseconds, the resolution of getUnixMilliseconds. The
    // reading taken between them must therefore fall within them.
    const auto before = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const SDateTime now = SDateTime::GetCurrentDateTime();
    const auto after = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    EXPECT_GE(now.getUnixMilliseconds(), before.time_since_epoch().count());
    EXPECT_LE(now.getUnixMilliseconds(), after.time_since_epoch().count());

    // STimeSpan counts milliseconds, so 86'400'000 is exactly 24 hours of elapsed time.
    const SDateTime yesterday = now - STimeSpan(86'400'000);
    EXPECT_LT(yesterday, now);
    EXPECT_EQ(now - yesterday, STimeSpan(86'400'000));
    EXPECT_EQ(yesterday + STimeSpan(86'400'000), now);
    EXPECT_NE(yesterday, now);

    // One day back across the change to summer time is 23 wall-clock hours in Berlin.
    const SDateTime monday = At(Berlin(), 2024, 4, 1, 0, 0);
    // Monday 00:00 in Berlin (+2) is 03-31 22:00 UTC, and 24 hours earlier is 03-30 22:00 UTC.
    // Back in winter time (+1) that shows as 23:00, not midnight.
    EXPECT_EQ((monday - STimeSpan(86'400'000)).Format(u"yyyy-MM-dd HH:mm", Berlin()).str(), u"2024-03-30 23:00");
}

TEST(SDateTimeFields, RejectsFieldsOutOfRange)
{
    SDateTimeFields f;
    f.year = 2023;
    f.month = 2;
    f.day = 29;
    // 2023 is not a leap year, so February 29 is refused. The same fields with 2024 are accepted.
    EXPECT_FALSE(SDateTime::FromFields(f, STimeZone::TZ_UTC));
    f.year = 2024;
    EXPECT_TRUE(SDateTime::FromFields(f, STimeZone::TZ_UTC));
    SDateTimeFields g;
    g.hour = 24;
    // Hour 24 is refused rather than rolled over into the next day. Year 10000 is beyond the
    // supported range.
    EXPECT_FALSE(SDateTime::FromFields(g, STimeZone::TZ_UTC));
    g.hour = 0;
    g.year = 10000;
    EXPECT_FALSE(SDateTime::FromFields(g, STimeZone::TZ_UTC));
    EXPECT_EQ(At(STimeZone::TZ_UTC, 2024, 3, 31).Format(u"EEEE", STimeZone::TZ_UTC).str(), u"Sunday");
    EXPECT_EQ(At(STimeZone::TZ_UTC, 1899, 12, 30).Format(u"EEEE", STimeZone::TZ_UTC).str(), u"Saturday");
}

TEST(STimeZoneNames, AcceptsDatabaseNamesUtcAndFixedOffsets)
{
    struct Case {
        const char16_t* text;
        // Offsets are in seconds east of UTC, and are checked in winter and summer to show
        // daylight-saving changes.
        std::int32_t januaryOffset;
        std::int32_t julyOffset;
    } const cases[] = {
        {u"Europe/Berlin", 3600, 7200},   {u"America/New_York", -18000, -14400}, {u"Asia/Tokyo", 32400, 32400},
        {u"UTC", 0, 0},                   {u"gmt", 0, 0},                        {u"Etc/UTC", 0, 0},
        {u"UTC+02:00", 7200, 7200},       {u"GMT-0530", -19800, -19800},        {u"UTC+2", 7200, 7200},
        {u"utc-14:00", -50400, -50400},   {u"UTC+00:00", 0, 0},
    };
    // offsetAt takes Unix seconds, so the milliseconds are divided by 1000.
    const std::int64_t january = At(STimeZone::TZ_UTC, 2024, 1, 15).getUnixMilliseconds() / 1000;
    const std::int64_t july = At(STimeZone::TZ_UTC, 2024, 7, 15).getUnixMilliseconds() / 1000;
    for (const Case& c : cases) {
        const STimeZone zone{SWCharString(c.text)};
        EXPECT_EQ(zone.offsetAt(january), c.januaryOffset) << std::u16string(c.text).size();
        EXPECT_EQ(zone.offsetAt(july), c.julyOffset) << std::u16string(c.text).size();
    }
    EXPECT_TRUE(STimeZone(SWCharString(u"Local")).isLocal());
    EXPECT_TRUE(STimeZone(SWCharString(u"UTC")).isUTC());
    // A fixed-offset zone reports its name in one normal form, "UTC-05:30", whichever spelling
    // created it.
    EXPECT_EQ(STimeZone(SWCharString(u"GMT-0530")).getName().str(), u"UTC-05:30");
}

TEST(STimeZoneNames, UnknownTextIsAClearFailure)
{
    const char16_t* bad[] = {
        u"",  u"Mars/Olympus_Mons", u"Europe/Berlinx", u"Europe", u"../../etc/passwd", u"Europe/../../../etc/passwd",
        u"/etc/localtime", u"Europe//Berlin", u"zone.tab", u"tzdata.zi", u"UTC+15", u"UTC+02:60", u"UTC+", u"GMT+1:5",
        u"Europe/Berlin\n", u"W. Europe Standard Time", u"Eur\u00f6pe/Berlin",
    };
    for (const char16_t* text : bad) {
        // FromName reports failure as an empty optional, while the constructor throws. Both paths
        // are checked for every bad text.
        EXPECT_FALSE(STimeZone::FromName(SWCharString(text)).has_value()) << std::u16string(text).size();
        try {
            STimeZone zone{SWCharString(text)};
            // This point is reached only if construction did not throw.
            ADD_FAILURE() << "accepted a zone of " << std::u16string(text).size() << " characters";
        } catch (const STimeZoneException& e) {
            // The exception carries the original text and a message containing "unknown time
            // zone".
            EXPECT_EQ(e.getZoneText().str(), text);
            EXPECT_NE(std::string(e.what()).find("unknown time zone"), std::string::npos);
        }
    }
}

TEST(STimeZoneLocal, FollowsTheProcessZoneAndSurvivesNamedConversions)
{
    ScopedTZ tz("Asia/Tokyo");
    const std::int64_t t = At(STimeZone::TZ_UTC, 2024, 7, 1).getUnixMilliseconds() / 1000;
    // TZ_Local follows the pinned TZ at +9. Asking a named zone like Berlin in between must not
    // change that answer or the process TZ variable.
    EXPECT_EQ(STimeZone::TZ_Local.offsetAt(t), 32400);
    EXPECT_EQ(Berlin().offsetAt(t), 7200);
    EXPECT_EQ(STimeZone::TZ_Local.offsetAt(t), 32400);
    EXPECT_STREQ(std::getenv("TZ"), "Asia/Tokyo");

    // Conversions on many threads in different zones keep their own answers.
    std::vector<std::thread> threads;
    // Each thread counts only into its own element, so no two threads write the same int.
    std::vector<int> wrong(8, 0);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([i, t, &wrong] {
            const STimeZone newYork(SWCharString(u"America/New_York"));
            for (int n = 0; n < 200; ++n) {
                // i % 3 picks the zone for each thread. In July, Tokyo is at +9 hours, Berlin at
                // +2 and New York at -4 (summer time).
                const std::int32_t got = i % 3 == 0   ? STimeZone::TZ_Local.offsetAt(t)
                                         : i % 3 == 1 ? Berlin().offsetAt(t)
                                                      : newYork.offsetAt(t);
                const std::int32_t expected = i % 3 == 0 ? 32400 : i % 3 == 1 ? 7200 : -14400;
                if (got != expected) ++wrong[static_cast<std::size_t>(i)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int w : wrong) EXPECT_EQ(w, 0);
}

TEST(SDateTimeVariant, WritesOneFixedFormatAndEmptyForNoDate)
{
    VARIANT v;
    VariantInit(&v);
    // An empty VARIANT, a null pointer and VT_NULL all give empty text instead of a date.
    EXPECT_EQ(sicVariantDateToSString(v).str(), u"");
    EXPECT_EQ(sicVariantDateToSString(nullptr).str(), u"");

    v.vt = VT_NULL;
    EXPECT_EQ(sicVariantDateToSString(v).str(), u"");

    v.vt = VT_DATE;
    v.date = sicSDateTimeToDATE(At(STimeZone::TZ_UTC, 2004, 5, 6, 9, 8, 9, 400), STimeZone::TZ_UTC);
    // Text is given to whole seconds: 400 ms rounds down to :09, while 23:59:59.600 rounds up into
    // the next day.
    EXPECT_EQ(sicVariantDateToSString(v).str(), u"2004-05-06 09:08:09");
    v.date = sicSDateTimeToDATE(At(STimeZone::TZ_UTC, 2004, 5, 6, 23, 59, 59, 600), STimeZone::TZ_UTC);
    EXPECT_EQ(sicVariantDateToSString(v).str(), u"2004-05-07 00:00:00");
    v.date = -1.25;
    // A negative DATE is read day first, then time of day, as in the DATE tests: -1.25 is
    // 1899-12-29 06:00.
    EXPECT_EQ(sicVariantDateToSString(v).str(), u"1899-12-29 06:00:00");
    v.date = 36526.0;
    EXPECT_EQ(sicVariantDateToSString(v).str(), u"2000-01-01 00:00:00");

    DATE byRef = 2.5;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_DATE | VT_BYREF;
    ref.pdate = &byRef;
    // VT_BYREF is followed through pdate, so 2.5 reads as 1900-01-01 12:00.
    EXPECT_EQ(sicVariantDateToSString(ref).str(), u"1900-01-01 12:00:00");

    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"2004-05-06 09:08:09");
    // A BSTR that parses as a date is printed in the same fixed form. Unparsable text gives empty
    // output and leaves the VARIANT's type and value unchanged.
    EXPECT_EQ(sicVariantDateToSString(text).str(), u"2004-05-06 09:08:09");
    VariantClear(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"no date");
    EXPECT_EQ(sicVariantDateToSString(text).str(), u"");
    EXPECT_EQ(text.vt, VT_BSTR);  // the value itself is left alone
    VariantClear(&text);
}

TEST(SDateTimeString, LongDays)
{
    const char16_t* names[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
    // Index 0 is Sunday through 6 Saturday. Indexes outside 0..6 give empty text.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(SDateTimeString::GetLongDay(i).str(), names[i]);
    EXPECT_TRUE(SDateTimeString::GetLongDay(-1).isEmpty());
    EXPECT_TRUE(SDateTimeString::GetLongDay(7).isEmpty());
}
