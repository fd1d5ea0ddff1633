// Encoding a text for where it lands in a page, beyond the in-house encoders.
#pragma once

#include "qorlib/SWCharString.h"

namespace pages {

// A text for a script string (in single or double quotes) inside an HTML
// attribute, such as an argument of href="javascript:f('...')" or of an
// onclick handler: script-encoded, each '%' as \x25 (a javascript: URL is
// percent-decoded before it runs), then HTML-encoded. The browser, decoding
// the attribute and then the script string, gets the text itself back.
QorLib301::SWCharString ScriptInAttribute(const QorLib301::SWCharString& text);

}  // namespace pages
