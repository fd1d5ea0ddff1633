// The plug-in library as a library: the process-wide language helper, created
// while the library loads and deleted when it unloads. Both run inside DllMain,
// under the loader's lock, before the first object of the library exists and
// after the last has gone, so that the helper's readers take no lock. The
// plug-in object reads the helper that these hand to it
// (CAnalysisPlugin::SetSupportedLanguages).
#pragma once

#include "win/types.h"

// Creates the language helper from the stylesheet directory unless it exists.
// S_OK; on a failure the helper stays null, the failure is written to the event
// log naming kCreateLanguageHelperLine, and its HRESULT is returned (E_FAIL for
// anything but an ExtendedComError).
HRESULT CreateLanguageHelper() noexcept;
// Deletes the language helper and sets it back to null. S_OK; failures follow
// the same convention with kDestroyLanguageHelperLine.
HRESULT DestroyLanguageHelper() noexcept;

// The source lines that the two name in their event-log reports.
inline constexpr LONG kCreateLanguageHelperLine = 349;
inline constexpr LONG kDestroyLanguageHelperLine = 359;
