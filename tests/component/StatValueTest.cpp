// Statistic values: read from the host's statistics, scaled, and written in
// one number form on every machine and locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "QMVAnaStatValue.h"
#include "experiment/QMVAnas.h"

namespace {

// The expected texts show the form used. A value switches to E notation with a signed,
// at-least-two-digit exponent when four digits cannot hold it: 123456 becomes 1.235E+05, but
// 1234.5 stays 1234. Trailing zeros are dropped, so 99995 rounds up to 1E+05. Zero keeps its sign,
// and NaN drops its sign.
TEST(StatValue, NumbersAreWrittenWithFourSignificantDigits)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.123456, "0.1235"},
        {12.0, "12"},
        {1234.5, "1234"},
        {99995.0, "1E+05"},
        {123456.0, "1.235E+05"},
        {0.000123456, "0.0001235"},
        {1.23456e-5, "1.235E-05"},
        {1e100, "1E+100"},
        {-2.5e-7, "-2.5E-07"},
        {0.0, "0"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {-std::numeric_limits<double>::quiet_NaN(), "NAN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QMVAnaStatValue::FormatNumber(c.value), c.text);
        // WriteNumber writes into a caller buffer of kNumberTextSize chars and returns the length.
        // The string is built from that length rather than from a terminator.
        char buffer[QMVAnaStatValue::kNumberTextSize];
        EXPECT_EQ(std::string(buffer, QMVAnaStatValue::WriteNumber(c.value, buffer)), c.text);
    }
}

// The grid writes its numbers without the host's formatter: the same texts, whatever the number.
TEST(StatValue, NumbersWrittenIntoABufferAreTheFormattersTexts)
{
    // Fixed values sit on rounding ties, exponent switch points, subnormals and the limits of
    // double.
    std::vector<double> values = {9999.5, 9998.5, 0.00009999, 0.000099995, 1e-5, 99999.5, 1e15, 1e16,
                                  123456789.0, 5e-324, std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min(), -std::numeric_limits<double>::max()};
    // Digits on both sides of every rounding step and exponent switch, and values of every size.
    uint64_t seed = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        // The low bits give a mantissa of up to eight decimal digits, bits 32 and up give a power
        // of ten from -20 to 19, and the top bit gives the sign.
        const double mantissa = static_cast<double>(seed % 100000000) / 1e4;  // 0 .. 9999.9999
        const int exponent = static_cast<int>((seed >> 32) % 40) - 20;
        values.push_back((seed >> 63 ? -1.0 : 1.0) * mantissa * std::pow(10.0, exponent));
    }
    for (double value : values) {
        char buffer[QMVAnaStatValue::kNumberTextSize];
        // ASSERT stops at the first mismatch and prints the value that caused it.
        ASSERT_EQ(std::string(buffer, QMVAnaStatValue::WriteNumber(value, buffer)), QMVAnaStatValue::FormatNumber(value))
            << value;
    }
}

TEST(StatValue, TheNumberFormIgnoresTheProcessLocale)
{
    // The process's number form again when the test ends, however it ends.
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    struct Restore {
        std::string saved;
        // The destructor restores the locale even when an ASSERT below returns early.
        ~Restore() { std::setlocale(LC_NUMERIC, saved.c_str()); }
    } const restore{current ? current : "C"};
    // A locale with a decimal comma (scripts/install-deps generates de_DE.UTF-8).
    bool switched = false;
    // The first of these locale names that is installed is used.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            switched = true;
            break;
        }
    ASSERT_TRUE(switched) << "no locale with a decimal comma installed (scripts/install-deps generates de_DE.UTF-8)";
    // Confirms the switched locale really uses a decimal comma, so the expectations below test
    // something.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(QMVAnaStatValue::FormatNumber(0.123456), "0.1235");
    EXPECT_EQ(QMVAnaStatValue::FormatNumber(1.5e-9), "1.5E-09");
    char buffer[QMVAnaStatValue::kNumberTextSize];
    EXPECT_EQ(std::string(buffer, QMVAnaStatValue::WriteNumber(0.123456, buffer)), "0.1235");
}

TEST(StatValue, AValueIsReadScaledAndWrittenOrMarkedNotCalculable)
{
    // One pin, one bin: 0.5 and 0.75 make a mean of 0.625; one value has no standard deviation.
    QMVAnasStatistics statistics(1, 1);
    statistics.Add(0, 0, 0.5);
    statistics.Add(0, 0, 0.75);

    // The mean 0.625 times factor 2.0 gives 1.25, which is written as "1.25".
    const QMVAnaStatValue mean(statistics, Pars::StatMean, 0, 0, 2.0);
    EXPECT_TRUE(mean.IsValid());
    EXPECT_DOUBLE_EQ(mean.GetValue(), 1.25);
    EXPECT_EQ(mean.GetText(), "1.25");

    QMVAnasStatistics single(1, 1);
    single.Add(0, 0, 0.5);
    // A single value of 0.5 scaled by 2.0 is exactly 1, so no decimals are written.
    EXPECT_EQ(QMVAnaStatValue(single, Pars::StatMean, 0, 0, 2.0).GetText(), "1");
    const QMVAnaStatValue deviation(single, Pars::StatStandardDeviation, 0, 0, 2.0);
    // Standard deviation needs more than one value, so the result is invalid: its value reads as
    // 0.0 and its text is the cannot-calculate marker.
    EXPECT_FALSE(deviation.IsValid());
    EXPECT_EQ(deviation.GetValue(), 0.0);
    EXPECT_EQ(deviation.GetText(), QMVAnasDelimiters::ms_szCannotCalculate);

    // Pin 3 and bin 9 lie outside a 1×1 statistics object, which also gives an invalid value of 0.
    const QMVAnaStatValue outside(statistics, Pars::StatTotal, 3, 9, 1.0);
    EXPECT_FALSE(outside.IsValid());
    EXPECT_EQ(outside.GetValue(), 0.0);

    // A default-constructed value behaves like any other invalid one.
    const QMVAnaStatValue none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetValue(), 0.0);
    EXPECT_EQ(none.GetText(), QMVAnasDelimiters::ms_szCannotCalculate);
}

TEST(StatValue, ATotalBeyondADoubleOnlyInTheHostsUnitIsShownInTheDisplayUnit)
{
    // Two moves of 1.5e308 cm: 3e308 cm is no double, but 3e306 m is.
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> twoHuge{1.5e308, 1.5e308};
    struct Case {
        const char* name;
        std::vector<double> values;
        double factor;
        double total;
        // Cases marked exact must match the plain sum-times-factor bit for bit. The rescued case
        // is only checked to a relative 1e-15, because its path need not round the same way.
        bool exact;  // to the bit, as the plain product gives it
    };
    const Case cases[] = {
        {"metres of centimetres", twoHuge, 0.01, 3e306, false},
        {"millimetres: beyond a double in the display unit too", twoHuge, 10.0, inf, true},
        {"the host's own unit", twoHuge, 1.0, inf, true},
        {"beyond a double in the display unit as well", std::vector<double>(20, 1.5e308), 0.9, inf, true},
        {"an infinite value stays infinite", {1.0, inf}, 0.01, inf, true},
        {"a sum that a double holds is the sum times the factor", {0.1, 0.2}, 0.01, (0.1 + 0.2) * 0.01, true},
    };
    for (const Case& c : cases) {
        QMVAnasStatistics statistics(1, 1);
        for (double value : c.values) statistics.Add(0, 0, value);
        const QMVAnaStatValue total(statistics, Pars::StatTotal, 0, 0, c.factor);
        ASSERT_TRUE(total.IsValid()) << c.name;
        if (c.exact)
            EXPECT_EQ(total.GetValue(), c.total) << c.name;
        else
            EXPECT_NEAR(total.GetValue() / c.total, 1.0, 1e-15) << c.name;
    }
    QMVAnasStatistics statistics(1, 1);
    for (double value : twoHuge) statistics.Add(0, 0, value);
    // The rescued total is written in E form like any other large number.
    EXPECT_EQ(QMVAnaStatValue(statistics, Pars::StatTotal, 0, 0, 0.01).GetText(), "3E+306");
}

}  // namespace
