// One value of the host's calculated statistics, read for a statistic, pin and
// time bin and scaled into the display unit, and its text in the grid: up to
// four significant digits ("%.4G" in the "C" locale, so the same on every
// machine), or the host's text for a value it cannot calculate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "experiment/QMVPars.h"
#include "win/types.h"

class QMVAnasStatistics;

class QMVAnaStatValue {
public:
    QMVAnaStatValue() = default;
    // The value of the statistic at the pin and bin, times factor; invalid when the host has none.
    // A total that only the host's unit cannot hold is the mean times factor times the count.
    QMVAnaStatValue(const QMVAnasStatistics& statistics, Pars::StatisticsType statistic, LONG pin, int64_t bin,
                    double factor);

    bool IsValid() const { return m_valid; }
    // The value; 0 when not valid.
    double GetValue() const { return m_valid ? m_value : 0.0; }
    // The number's text, or the host's cannot-calculate text.
    std::string GetText() const;

    // A number as the grid writes it: "%.4G" in the "C" locale (0.1235, 1234,
    // 1.235E+05, 1E-05), "INF" and "-INF", and "NAN" for any NaN.
    static std::string FormatNumber(double value);
    // The same text written into buffer, without the host's formatter; its length.
    static constexpr std::size_t kNumberTextSize = 32;
    static std::size_t WriteNumber(double value, char (&buffer)[kNumberTextSize]);

private:
    bool m_valid = false;
    double m_value = 0.0;
};
