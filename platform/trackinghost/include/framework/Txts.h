// The host's text service: texts by id, in the narrow text of the component
// (Windows-1252); an unknown id gives "".
#pragma once

#include <string>

#include "win/types.h"

namespace Txts {
std::string GetString(UINT id);
}  // namespace Txts
