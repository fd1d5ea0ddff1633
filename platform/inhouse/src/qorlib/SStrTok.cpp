/*
 * Splits a text into tokens at one separator character, one token per call to Next, and keeps the
 * read position between calls.
 */
#include "qorlib/SStrTok.h"

namespace QorLib301 {

SStrTok::SStrTok(const SWCharString& text, OLECHAR separator) : m_text(text), m_separators(std::u16string(1, separator)) {}

bool SStrTok::IsSeparator(OLECHAR c) const { return m_separators.view().find(c) != std::u16string_view::npos; }

std::size_t SStrTok::SkipSeparators(std::size_t from) const
{
    const std::u16string_view text = m_text.view();
    while (from < text.size() && IsSeparator(text[from])) ++from;
    return from;
}

// Runs of separators are skipped, so "a,,b" gives "a" and then "b". Once the text is used up, each
// call returns an empty string.
SWCharString SStrTok::Next()
{
    const std::u16string_view text = m_text.view();
    const std::size_t start = SkipSeparators(m_position);
    std::size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    m_position = end;
    return SWCharString(text.substr(start, end - start));
}

}  // namespace QorLib301
