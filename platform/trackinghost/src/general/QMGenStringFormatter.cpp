/*
 * Formats printf-style into a std::string, always under the "C" locale for the calling thread.
 * Because of that, numbers such as doubles always use '.' whatever locale the process has set.
 * Format only wraps FormatV, and FormatV first tries a 256-byte stack buffer and formats a second
 * time into a heap buffer when the text is longer.
 */
#include "general/QMGenStringFormatter.h"

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <vector>

namespace {

// The "C" locale, made once and kept for the life of the process.
locale_t CLocale()
{
    // Made once and never freed. If newlocale fails this stays null, and formatting then runs
    // under the thread's own locale.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// Switches the calling thread to the "C" locale for one formatting call.
class CLocaleScope {
public:
    // uselocale returns the thread's previous locale, which the destructor puts back when the call
    // ends.
    CLocaleScope() : m_previous(CLocale() ? uselocale(CLocale()) : static_cast<locale_t>(0)) {}
    ~CLocaleScope()
    {
        // When no switch was made, nothing is restored.
        if (m_previous) uselocale(m_previous);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_previous;
};

}  // namespace

std::string QMGenStringFormatter::Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatV(format, arguments);
    va_end(arguments);
    return text;
}

std::string QMGenStringFormatter::FormatV(const char* format, va_list arguments)
{
    // A null format gives an empty string.
    if (!format) return std::string();
    CLocaleScope scope;
    char small[256];
    va_list copy;
    // vsnprintf uses up the argument list, so the first pass works on a copy and the original
    // stays intact for a second pass.
    va_copy(copy, arguments);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // A negative result is a formatting error and gives an empty string.
    if (needed < 0) return std::string();
    // needed counts characters without the NUL: 255 still fits in 256 bytes, while 256 needs the
    // second pass with 257 bytes.
    if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, static_cast<std::size_t>(needed));
    std::vector<char> large(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(large.data(), large.size(), format, arguments);
    return std::string(large.data(), static_cast<std::size_t>(needed));
}
