// QorLib301::SInfoQueryString and SQueryString: making texts safe in the
// repository's query language, where texts stand between single quotes and
// LIKE patterns use % (any run), _ (any character) and [...] (a character set).
#pragma once

#include "qorlib/SWCharString.h"

namespace QorLib301 {

class SInfoQueryString {
public:
    // Makes the text safe between single quotes: every single quote is doubled
    // ("O'Brien" becomes "O''Brien", "''" becomes "''''"), always, also when the
    // text was passed before. Gives whether the text changed.
    static bool ValidateAStringValue(SWCharString& text);
};

class SQueryString {
public:
    // Makes the LIKE wildcards of the text literal by putting each in a one-character
    // set: % becomes [%], _ becomes [_] and [ becomes [[]. Quotes are not touched (that
    // is ValidateAStringValue's part; the two may run in either order).
    static SWCharString WrapWildCardCharsFromString(const SWCharString& text);
};

}  // namespace QorLib301
