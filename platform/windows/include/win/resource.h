// Module resources. A library's resources are files embedded at build time
// (cmake/EmbedResources.cmake); the library exports the function
// "ResourceTable", through which the loader finds them by module handle, the
// way Windows finds a module's resource section.
#pragma once

#include "win/types.h"

struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;

// A resource name or type is either a text or a small integer id, as on Windows.
inline LPCWSTR MAKEINTRESOURCEW(ULONG_PTR id) { return reinterpret_cast<LPCWSTR>(id); }
inline bool IS_INTRESOURCE(LPCWSTR p) { return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0; }

#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_HTML MAKEINTRESOURCEW(23)

// One embedded resource. A type or name given as text has its id 0; one given as a number has a null text.
struct ResourceEntry {
    const char16_t* typeName;
    WORD typeId;
    const char16_t* name;
    WORD nameId;
    const BYTE* data;
    DWORD size;
};

// What a module exports as "ResourceTable": its entries and their count.
using ResourceTableProc = const ResourceEntry* (*)(DWORD* count);

extern "C" {
HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
// A string of the module's string table (type RT_STRING, one entry per id, UTF-16 text).
// With cchBufferMax 0 the buffer receives a read-only pointer to the text and the length is returned.
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
}
