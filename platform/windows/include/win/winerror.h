// HRESULT and Win32 error values, as Windows defines them.
#pragma once

#include "win/types.h"

// Only the sign bit decides, so S_FALSE and any other non-negative value count as success.
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Severity goes in bit 31, the facility from bit 16 and the code in the low 16 bits. For example,
// MAKE_HRESULT(1, 4, 0x200) is 0x80040200, which is SELFREG_E_TYPELIB. The facility is not masked,
// so it must fit in bits 16 to 30.
inline constexpr HRESULT MAKE_HRESULT(unsigned sev, unsigned fac, unsigned code)
{
    return static_cast<HRESULT>((static_cast<std::uint32_t>(sev) << 31) | (static_cast<std::uint32_t>(fac) << 16) |
                                static_cast<std::uint32_t>(code & 0xFFFF));
}
// Zero, and anything already negative as a LONG, passes through unchanged. Any other code keeps
// its low 16 bits under facility 7 with the severity bit set. For example, ERROR_ACCESS_DENIED (5)
// becomes 0x80070005, which is E_ACCESSDENIED.
inline constexpr HRESULT HRESULT_FROM_WIN32(DWORD err)
{
    return static_cast<LONG>(err) <= 0 ? static_cast<HRESULT>(err)
                                       : static_cast<HRESULT>((err & 0x0000FFFF) | (7u << 16) | 0x80000000u);
}

namespace win::detail {
// The literals above INT32_MAX convert to int32 by wrapping, so 0x80004005 becomes a negative
// HRESULT and FAILED holds for it.
constexpr HRESULT hr(std::uint32_t v) { return static_cast<HRESULT>(v); }
}

// Success codes.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;

// Generic failures.
inline constexpr HRESULT E_NOTIMPL = win::detail::hr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = win::detail::hr(0x80004002);
inline constexpr HRESULT E_POINTER = win::detail::hr(0x80004003);
inline constexpr HRESULT E_ABORT = win::detail::hr(0x80004004);
inline constexpr HRESULT E_FAIL = win::detail::hr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = win::detail::hr(0x8000FFFF);
inline constexpr HRESULT E_BOUNDS = win::detail::hr(0x8000000B);
// These four equal HRESULT_FROM_WIN32 of error 5, 6, 14 and 87.
inline constexpr HRESULT E_ACCESSDENIED = win::detail::hr(0x80070005);
inline constexpr HRESULT E_HANDLE = win::detail::hr(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = win::detail::hr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = win::detail::hr(0x80070057);

// Class activation and registration.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = win::detail::hr(0x80040110);
// These are facility 4 codes, so FAILED holds for each of them.
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = win::detail::hr(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = win::detail::hr(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = win::detail::hr(0x80040151);
inline constexpr HRESULT REGDB_E_KEYMISSING = win::detail::hr(0x80040152);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = win::detail::hr(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = win::detail::hr(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = win::detail::hr(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = win::detail::hr(0x800401F9);
inline constexpr HRESULT SELFREG_E_TYPELIB = win::detail::hr(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = win::detail::hr(0x80040201);

// Automation.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = win::detail::hr(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = win::detail::hr(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = win::detail::hr(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = win::detail::hr(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = win::detail::hr(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = win::detail::hr(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = win::detail::hr(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = win::detail::hr(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = win::detail::hr(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = win::detail::hr(0x8002000B);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = win::detail::hr(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = win::detail::hr(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = win::detail::hr(0x8002000F);
inline constexpr HRESULT DISP_E_BADCALLEE = win::detail::hr(0x80020010);
// These are facility 2 codes, the same facility as the DISP_E values above.
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = win::detail::hr(0x8002801D);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = win::detail::hr(0x80029C4A);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = win::detail::hr(0x8002802B);

// Win32 error codes (GetLastError and the registry functions).
inline constexpr LONG ERROR_SUCCESS = 0;
// Win32 errors are positive LONGs. The registry functions return them directly and GetLastError
// reports them. Use HRESULT_FROM_WIN32 to turn one into an HRESULT.
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LONG ERROR_INVALID_DATA = 13;
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_BAD_LENGTH = 24;
// CreateFileW gives this with CREATE_NEW when the name already exists.
inline constexpr LONG ERROR_FILE_EXISTS = 80;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr LONG ERROR_MOD_NOT_FOUND = 126;
inline constexpr LONG ERROR_PROC_NOT_FOUND = 127;
inline constexpr LONG ERROR_ALREADY_EXISTS = 183;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADKEY = 1010;
inline constexpr LONG ERROR_CANTOPEN = 1011;
inline constexpr LONG ERROR_CANTREAD = 1012;
inline constexpr LONG ERROR_CANTWRITE = 1013;
// Open handles to keys of a registry that Load replaced or Clear emptied answer this.
inline constexpr LONG ERROR_KEY_DELETED = 1018;
// GetFinalPathNameByHandleW and the code-page conversions set this when a text cannot be
// converted.
inline constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr LONG ERROR_DLL_INIT_FAILED = 1114;
// PostMessageA sets this for a window handle that is not alive.
inline constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;
