// Statistic values: read from the host's statistics, scaled, and written in
// one number form on every machine and locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "QMVAnaStatValue.h"
#include "experiment/QMVAnas.h"

namespace {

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
    }
}

TEST(StatValue, TheNumberFormIgnoresTheProcessLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            switched = true;
            break;
        }
    EXPECT_EQ(QMVAnaStatValue::FormatNumber(0.123456), "0.1235");
    EXPECT_EQ(QMVAnaStatValue::FormatNumber(1.5e-9), "1.5E-09");
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
}

TEST(StatValue, AValueIsReadScaledAndWrittenOrMarkedNotCalculable)
{
    // One pin, one bin: 0.5 and 0.75 make a mean of 0.625; one value has no standard deviation.
    QMVAnasStatistics statistics(1, 1);
    statistics.Add(0, 0, 0.5);
    statistics.Add(0, 0, 0.75);

    const QMVAnaStatValue mean(statistics, Pars::StatMean, 0, 0, 2.0);
    EXPECT_TRUE(mean.IsValid());
    EXPECT_DOUBLE_EQ(mean.GetValue(), 1.25);
    EXPECT_EQ(mean.GetText(), "1.25");

    QMVAnasStatistics single(1, 1);
    single.Add(0, 0, 0.5);
    EXPECT_EQ(QMVAnaStatValue(single, Pars::StatMean, 0, 0, 2.0).GetText(), "1");
    const QMVAnaStatValue deviation(single, Pars::StatStandardDeviation, 0, 0, 2.0);
    EXPECT_FALSE(deviation.IsValid());
    EXPECT_EQ(deviation.GetValue(), 0.0);
    EXPECT_EQ(deviation.GetText(), QMVAnasDelimiters::ms_szCannotCalculate);

    const QMVAnaStatValue outside(statistics, Pars::StatTotal, 3, 9, 1.0);
    EXPECT_FALSE(outside.IsValid());
    EXPECT_EQ(outside.GetValue(), 0.0);

    const QMVAnaStatValue none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetValue(), 0.0);
    EXPECT_EQ(none.GetText(), QMVAnasDelimiters::ms_szCannotCalculate);
}

}  // namespace
