#include "QMVAnaStatValue.h"

#include <cmath>

#include "experiment/QMVAnas.h"
#include "general/QMGenStringFormatter.h"

QMVAnaStatValue::QMVAnaStatValue(const QMVAnasStatistics& statistics, Pars::StatisticsType statistic, LONG pin,
                                 int64_t bin, double factor)
{
    const auto [ok, value] = statistics.Get(statistic, pin, bin);
    m_valid = ok;
    if (ok) m_value = value * factor;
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
