// The text of a BSTR that a call handed out (a null BSTR is the empty text).
#pragma once

#include <string>

#include "com/oleauto.h"

namespace testsupport {

inline std::u16string Text(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

}  // namespace testsupport
