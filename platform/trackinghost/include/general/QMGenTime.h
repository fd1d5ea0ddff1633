// Time differences of the general library, and their text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A signed span of time in microseconds.
class QMGenTimeDiff {
public:
    QMGenTimeDiff() = default;
    static QMGenTimeDiff FromMicroseconds(int64_t microseconds) { return QMGenTimeDiff(microseconds); }
    // Rounded to the nearest microsecond.
    static QMGenTimeDiff FromSeconds(double seconds);

    int64_t GetMicroseconds() const { return m_us; }
    double GetSeconds() const { return static_cast<double>(m_us) / 1e6; }
    bool IsZero() const { return m_us == 0; }

    QMGenTimeDiff operator+(QMGenTimeDiff other) const { return QMGenTimeDiff(m_us + other.m_us); }
    QMGenTimeDiff operator-(QMGenTimeDiff other) const { return QMGenTimeDiff(m_us - other.m_us); }
    QMGenTimeDiff& operator+=(QMGenTimeDiff other)
    {
        m_us += other.m_us;
        return *this;
    }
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
