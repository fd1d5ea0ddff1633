// user32 as far as the libraries call it.
#pragma once

#include "win/types.h"

extern "C" {
// Lower-cases cchLength UTF-16 units in place and gives their number (0 for a null buffer).
// Mapped: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and the full-width Latin letters;
// every other unit (surrogates included) stays as it is. The result does not depend on the
// process locale.
DWORD CharLowerBuffW(LPWSTR lpsz, DWORD cchLength);
}
