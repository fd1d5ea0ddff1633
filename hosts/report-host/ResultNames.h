// The names of the results that the plug-in and the platform give, for the
// host's lines: "0x80004005 (E_FAIL)".
#pragma once

#include <cstdint>
#include <string>

namespace reporthost {

// The result's name ("E_FAIL", "HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)"), or
// "" for S_OK and for a code that has none here. A code that two names share
// gives both ("E_SDK_ITEM_NOT_FOUND or SI_E_PROPERTY_NOT_FOUND").
std::string ResultName(int32_t hr);

// The result as 0x%08X, followed by its name in brackets when it has one:
// S_OK stays "0x00000000".
std::string ResultText(int32_t hr);

}  // namespace reporthost
