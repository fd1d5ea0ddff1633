#include "QMVAnaStatValue.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "experiment/QMVAnas.h"
#include "general/QMGenStringFormatter.h"

QMVAnaStatValue::QMVAnaStatValue(const QMVAnasStatistics& statistics, Pars::StatisticsType statistic, LONG pin,
                                 int64_t bin, double factor)
{
    const auto [ok, value] = statistics.Get(statistic, pin, bin);
    m_valid = ok;
    if (!ok) return;
    m_value = value * factor;
    // A total beyond a double in the host's unit may still be one in the display unit (metres of
    // centimetres): it is then the mean, which the host keeps in range, converted first and times
    // the count. An infinite mean means an infinite value, which stays the infinity.
    if (statistic == Pars::StatTotal && std::isinf(value) && std::isfinite(factor) && std::fabs(factor) < 1.0) {
        const auto [meanOk, mean] = statistics.Get(Pars::StatMean, pin, bin);
        const auto [countOk, count] = statistics.Get(Pars::StatCount, pin, bin);
        if (meanOk && countOk && std::isfinite(mean)) m_value = mean * factor * count;
    }
}

std::string QMVAnaStatValue::GetText() const
{
    return m_valid ? FormatNumber(m_value) : std::string(QMVAnasDelimiters::ms_szCannotCalculate);
}

std::string QMVAnaStatValue::FormatNumber(double value)
{
    // The C library writes a NaN with its sign bit ("-NAN"); a value that is no number has no sign.
    if (std::isnan(value)) return "NAN";
    return QMGenStringFormatter::Format("%.4G", value);
}

std::size_t QMVAnaStatValue::WriteNumber(double value, char (&buffer)[kNumberTextSize])
{
    if (std::isnan(value)) {
        std::memcpy(buffer, "NAN", 3);
        return 3;
    }
    // printf's "%.4g" in the "C" locale, then in capitals as "%G" writes it ("1.235E+05", "INF").
    const auto result = std::to_chars(buffer, buffer + kNumberTextSize, value, std::chars_format::general, 4);
    const auto length = static_cast<std::size_t>(result.ptr - buffer);
    for (std::size_t i = 0; i < length; ++i)
        if (buffer[i] >= 'a' && buffer[i] <= 'z') buffer[i] = static_cast<char>(buffer[i] - 'a' + 'A');
    return length;
}
