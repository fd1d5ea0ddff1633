// Code-page conversion (kernel32). CP_ACP is Windows-1252; conversions go through iconv.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr UINT CP_WINDOWS_1252 = 1252;
inline constexpr UINT CP_SHIFT_JIS = 932;

inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

extern "C" {
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);
}

// The one place where wide text meets UTF-8 and the ANSI code page.
namespace win {
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);
std::string ToAnsi(std::u16string_view text);     // Windows-1252; unmappable characters become '?'
std::u16string FromAnsi(std::string_view text);   // Windows-1252
// The iconv name of a Windows code page (CP_ACP, 1252, 65001, 932); nullptr for one we do not convert.
const char* CodeSetOf(UINT codePage);
// Conversion between UTF-16 and any iconv code set name; false when the text does not convert.
bool ToCodeSet(std::u16string_view text, const char* codeSet, std::string& out);
bool FromCodeSet(std::string_view bytes, const char* codeSet, std::u16string& out);
}  // namespace win
