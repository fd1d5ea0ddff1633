// Finding a module's embedded resources through its exported "ResourceTable".
#include "win/resource.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "win/kernel.h"
#include "win/loader.h"
#include "win/winerror.h"

namespace {

// Entries and count as the module's ResourceTable export reports them; a default Table is empty,
// so lookups over it find nothing.
struct Table {
    const ResourceEntry* entries = nullptr;
    DWORD count = 0;
};

// A null module means the process's own executable, as GetModuleHandleW(nullptr) gives. A module
// without the export yields an empty Table.
Table TableOf(HMODULE module)
{
    if (!module) module = GetModuleHandleW(nullptr);
    auto proc = reinterpret_cast<ResourceTableProc>(GetProcAddress(module, "ResourceTable"));
    Table t;
    if (proc) t.entries = proc(&t.count);
    return t;
}

// Resource names and types compare as ids when given as numbers and
// case-insensitively when given as text, as on Windows.
bool Matches(const char16_t* text, WORD id, LPCWSTR wanted)
{
    // An integer name such as MAKEINTRESOURCEW(5) matches only an entry with no text and id 5. A
    // text name never matches a numeric entry.
    if (IS_INTRESOURCE(wanted)) return !text && id == static_cast<WORD>(reinterpret_cast<ULONG_PTR>(wanted));
    if (!text) return false;
    std::u16string_view a(text), b(wanted);
    if (a.size() != b.size()) return false;
    // Only ASCII A..Z fold, so any other letters must match exactly.
    auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

}  // namespace

extern "C" {

HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType)
{
    if (!lpName || !lpType) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Table t = TableOf(hModule);
    for (DWORD i = 0; i < t.count; ++i) {
        const ResourceEntry& e = t.entries[i];
        // The first entry in table order whose type and name both match wins, and the HRSRC is
        // that entry's address.
        if (Matches(e.typeName, e.typeId, lpType) && Matches(e.name, e.nameId, lpName))
            return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(&e));
    }
    SetLastError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC hResInfo)
{
    if (!hResInfo) return nullptr;
    // The handle is the entry itself, so the module argument goes unused. The pointer handed back
    // points at the entry's own data rather than at a copy.
    return const_cast<BYTE*>(reinterpret_cast<const ResourceEntry*>(hResInfo)->data);
}

LPVOID LockResource(HGLOBAL hResData) { return hResData; }

DWORD SizeofResource(HMODULE, HRSRC hResInfo)
{
    return hResInfo ? reinterpret_cast<const ResourceEntry*>(hResInfo)->size : 0;
}

int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax)
{
    if (!lpBuffer) return 0;
    HRSRC res = FindResourceW(hInstance, MAKEINTRESOURCEW(uID), RT_STRING);
    if (!res) {
        if (cchBufferMax > 0) lpBuffer[0] = 0;
        return 0;
    }
    const auto* text = reinterpret_cast<const WCHAR*>(LoadResource(hInstance, res));
    const int length = static_cast<int>(SizeofResource(hInstance, res) / sizeof(WCHAR));
    // With a zero size, the buffer receives a pointer to the resource text itself, and the whole
    // length is returned.
    if (cchBufferMax == 0) {
        *reinterpret_cast<const WCHAR**>(lpBuffer) = text;
        return length;
    }
    // Text is cut to leave room for the terminating NUL: a 10-character string into an 8-slot
    // buffer copies 7.
    const int n = std::min(length, cchBufferMax - 1);
    std::memcpy(lpBuffer, text, static_cast<std::size_t>(n) * sizeof(WCHAR));
    lpBuffer[n] = 0;
    return n;
}

}  // extern "C"
