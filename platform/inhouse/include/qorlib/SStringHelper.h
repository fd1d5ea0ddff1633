// QorLib301::SStringHelper: text editing helpers.
#pragma once

#include <cstddef>

#include "qorlib/SWCharString.h"

namespace QorLib301 {

class SStringHelper {
public:
    // Replaces every occurrence of key in text by value, left to right, in one
    // pass: a value that contains the key is never replaced again. An empty key
    // changes nothing. Gives the number of replacements.
    static std::size_t replaceSubString(SWCharString& text, const SWCharString& key, const SWCharString& value);
};

}  // namespace QorLib301
