// The loader (kernel32): shared libraries opened as Windows opens a DLL, with
// DllMain called on process attach and detach.
#pragma once

#include "win/types.h"

// The entry routine a library may export under the name "DllMain".
using DllMainProc = BOOL (*)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

extern "C" {
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
BOOL FreeLibrary(HMODULE hLibModule);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, lpModuleName is an address inside the module wanted
// (a library can find its own handle so); a library the program was linked with is found too.
BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
BOOL DisableThreadLibraryCalls(HMODULE hLibModule);
}

namespace win::loader {
// True when DisableThreadLibraryCalls was called for the module.
bool ThreadCallsDisabled(HMODULE module);
}  // namespace win::loader
