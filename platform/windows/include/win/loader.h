// The loader (kernel32): shared libraries opened as Windows opens a DLL, with
// DllMain called on process attach and detach.
#pragma once

#include "win/types.h"

// The entry routine a library may export under the name "DllMain".
using DllMainProc = BOOL (*)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

extern "C" {
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
BOOL FreeLibrary(HMODULE hLibModule);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
BOOL DisableThreadLibraryCalls(HMODULE hLibModule);
}

namespace win::loader {
// True when DisableThreadLibraryCalls was called for the module.
bool ThreadCallsDisabled(HMODULE module);
}  // namespace win::loader
