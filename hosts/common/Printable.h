// What a host prints from its input (names, messages, paths) goes to a terminal:
// its control characters (U+0000-U+001F, U+007F and U+0080-U+009F) are written
// as \xHH, so that no byte of a file or a request can move the cursor, change
// the window's title or clear the screen.
#pragma once

#include <string>
#include <string_view>

namespace hosts {

// UTF-8 of a wide text, its control characters written as \xHH.
std::string Printable(std::u16string_view text);
// The same of a UTF-8 text (a byte sequence that is no UTF-8 comes out as the
// converter reads it, never as a raw control character).
std::string PrintableUtf8(std::string_view utf8);

}  // namespace hosts
