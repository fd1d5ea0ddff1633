// Time differences of the general library, and their text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A signed span of time in microseconds. Its arithmetic never wraps: a sum or
// difference beyond the 64 bits stops at the largest or smallest span.
class QMGenTimeDiff {
public:
    QMGenTimeDiff() = default;
    static QMGenTimeDiff FromMicroseconds(int64_t microseconds) { return QMGenTimeDiff(microseconds); }
    // Rounded to the nearest microsecond; seconds beyond the spans kept give the largest or smallest
    // span, and a NaN gives none.
    static QMGenTimeDiff FromSeconds(double seconds);

    int64_t GetMicroseconds() const { return m_us; }
    double GetSeconds() const { return static_cast<double>(m_us) / 1e6; }
    bool IsZero() const { return m_us == 0; }

    QMGenTimeDiff operator+(QMGenTimeDiff other) const
    {
        int64_t sum = 0;
        if (__builtin_add_overflow(m_us, other.m_us, &sum)) sum = other.m_us > 0 ? INT64_MAX : INT64_MIN;
        return QMGenTimeDiff(sum);
    }
    QMGenTimeDiff operator-(QMGenTimeDiff other) const
    {
        int64_t difference = 0;
        if (__builtin_sub_overflow(m_us, other.m_us, &difference)) difference = other.m_us < 0 ? INT64_MAX : INT64_MIN;
        return QMGenTimeDiff(difference);
    }
    QMGenTimeDiff& operator+=(QMGenTimeDiff other) { return *this = *this + other; }
    auto operator<=>(const QMGenTimeDiff&) const = default;

private:
    explicit QMGenTimeDiff(int64_t us) : m_us(us) {}
    int64_t m_us = 0;
};

// Writes a time difference after a pattern. Pattern letters: H hours (as many
// digits as needed), HH at least two digits; m, mm minutes; s, ss seconds; f to
// ffffff fractions of a second (truncated). Minutes and seconds run 0-59 when
// hours are in the pattern, minutes carry all whole minutes when they lead the
// pattern. Any other character is copied. The text is cut to the maximum length
// given at construction.
class QMGenTimeStringFormatter {
public:
    QMGenTimeStringFormatter(std::string pattern, std::size_t maxLength);
    // leadType 1 writes a negative difference with a leading "-"; 0 writes its absolute value.
    std::string Format(const QMGenTimeDiff& diff, int leadType) const;

private:
    std::string m_pattern;
    std::size_t m_maxLength;
};
