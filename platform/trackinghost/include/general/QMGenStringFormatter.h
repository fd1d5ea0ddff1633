// The general library's printf-style string formatter. It formats in the "C"
// locale whatever the process locale is, so that numbers read the same on every
// machine: "%.4G" of 0.123456 is "0.1235", of 123456 is "1.235E+05".
#pragma once

#include <cstdarg>
#include <string>

class QMGenStringFormatter {
public:
    // The text of format filled with the arguments, as vsnprintf fills it.
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static std::string FormatV(const char* format, va_list arguments);
};
