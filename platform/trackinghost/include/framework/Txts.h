// The host's text service: texts by id, in the narrow text of the component
// (Windows-1252). A text may take one argument, which replaces its "%s"
// ("%%" stands for "%"; any other "%" stays as it is); an unknown id gives "".
#pragma once

#include <string>

#include "win/types.h"

namespace Txts {
std::string GetString(UINT id);
std::string GetString(UINT id, const std::string& argument);
// Fills a text's "%s" with an argument as GetString does.
std::string Fill(const std::string& text, const std::string& argument);
}  // namespace Txts
