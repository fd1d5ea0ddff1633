// QorLib301::SStrTok: splits a text at a separator character.
//
// Runs of the separator count as one and separators at either end are
// skipped, so Next never gives an empty piece before the end: "a,,b," with
// ',' gives "a", "b", then "".
#pragma once

#include <cstddef>

#include "qorlib/SWCharString.h"

namespace QorLib301 {

class SStrTok {
public:
    SStrTok(const SWCharString& text, OLECHAR separator);

    // The next piece; empty when there is none left.
    SWCharString Next();

private:
    std::size_t SkipSeparators(std::size_t from) const;
    bool IsSeparator(OLECHAR c) const;

    SWCharString m_text;
    SWCharString m_separators;
    std::size_t m_position = 0;
};

}  // namespace QorLib301
