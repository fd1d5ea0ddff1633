/*
 * Converts seconds to a QMGenTimeDiff counted in whole microseconds, and prints such a span
 * through a pattern. FromSeconds rounds to the nearest microsecond, clamps the result to the
 * 64-bit range, and turns NaN into the default span. The formatter replaces runs of 'H', 'm', 's'
 * and 'f' with hours, minutes, seconds and fraction digits; a unit missing from the pattern is
 * folded into the next smaller unit that is present. Every other character is copied as it is, and
 * the result is cut to the maximum length.
 */
#include "general/QMGenTime.h"

#include <cmath>
#include <cstdio>

QMGenTimeDiff QMGenTimeDiff::FromSeconds(double seconds)
{
    // std::round rounds halves away from zero: 1.5e-6 s gives 2 µs, and -1.5e-6 s gives -2 µs.
    const double microseconds = std::round(seconds * 1e6);
    if (std::isnan(microseconds)) return QMGenTimeDiff();
    // 2^63, the first microsecond count beyond the spans kept; -2^63 is the smallest span.
    constexpr double kBeyond = 9223372036854775808.0;
    // Values beyond the range clamp to its ends; infinities land here as well.
    if (microseconds >= kBeyond) return QMGenTimeDiff(INT64_MAX);
    if (microseconds < -kBeyond) return QMGenTimeDiff(INT64_MIN);
    return QMGenTimeDiff(static_cast<int64_t>(microseconds));
}

QMGenTimeStringFormatter::QMGenTimeStringFormatter(std::string pattern, std::size_t maxLength)
    : m_pattern(std::move(pattern)), m_maxLength(maxLength)
{
}

namespace {

std::string Padded(uint64_t value, std::size_t width)
{
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

}  // namespace

std::string QMGenTimeStringFormatter::Format(const QMGenTimeDiff& diff, int leadType) const
{
    const int64_t us = diff.GetMicroseconds();
    // The magnitude, without overflowing on the most negative value.
    const uint64_t total = us < 0 ? uint64_t(0) - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    const bool hasHours = m_pattern.find('H') != std::string::npos;
    const bool hasMinutes = m_pattern.find('m') != std::string::npos;
    const uint64_t wholeSeconds = total / 1000000;
    const uint64_t fraction = total % 1000000;

    std::string text;
    // Only leadType 1 prints the sign; any other value prints the magnitude alone.
    if (us < 0 && leadType == 1) text += '-';
    for (std::size_t i = 0; i < m_pattern.size();) {
        const char c = m_pattern[i];
        std::size_t run = 1;
        while (i + run < m_pattern.size() && m_pattern[i + run] == c) ++run;
        switch (c) {
        case 'H':
            text += Padded(wholeSeconds / 3600, run);
            break;
        case 'm':
            // Worked example, 3725.25 s with "HH:mm:ss.ff": H=3725/3600=1 gives "01",
            // m=(3725/60)%60=2 gives "02", s=3725%60=5 gives "05", and f gives "25", so the text
            // is "01:02:05.25". Without 'H', "mm:ss" gives "62:05".
            text += Padded(hasHours ? (wholeSeconds / 60) % 60 : wholeSeconds / 60, run);
            break;
        case 's':
            // With neither 'H' nor 'm' in the pattern, 's' shows all the seconds, so 3725.25 s
            // with "s" gives "3725".
            text += Padded(hasHours || hasMinutes ? wholeSeconds % 60 : wholeSeconds, run);
            break;
        case 'f': {
            const std::size_t digits = run > 6 ? 6 : run;
            uint64_t scaled = fraction;
            // The fraction is cut, not rounded: 0.999999 s with "ff" gives "99". Runs longer than
            // six use up all their letters but print six digits.
            for (std::size_t k = digits; k < 6; ++k) scaled /= 10;
            text += Padded(scaled, digits);
            break;
        }
        default:
            text.append(run, c);
            break;
        }
        i += run;
    }
    // The cut can fall in the middle of a field.
    if (text.size() > m_maxLength) text.resize(m_maxLength);
    return text;
}
