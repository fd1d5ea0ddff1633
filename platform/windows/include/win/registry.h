// The registry (advapi32): an in-process tree of keys and values that a host can
// load from and save to a text file.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"
#include "win/winerror.h"

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM DELETE_ACCESS = 0x00010000;  // DELETE
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = 0x20019;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

extern "C" {
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition);
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData);
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPWSTR lpClass,
                   LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
LONG RegCloseKey(HKEY hKey);
}

// Not part of Windows: the host's hold on the whole registry.
namespace win::registry {
// The file is named by a file system path (not mapped); its format is described in
// src/registry.cpp. Open handles to keys of a replaced or cleared registry answer
// ERROR_KEY_DELETED.
//
// Every registry the process opens holds the installed system classes and type
// libraries (below): the one it starts with, one that Clear empties and one that
// Load reads.
//
// Replaces the whole registry with the contents of a file written by Save, then
// installs the system classes and type libraries over what the file says of them
// (the rest of the file stays as it is). A missing file gives an empty registry
// with them and true; a malformed one leaves the registry unchanged and gives false.
bool Load(const std::string& path);
// Writes the whole registry, the installed entries included, to a text file; false
// when the file cannot be written.
bool Save(const std::string& path);
// Empties the registry: all three roots stay, and the system classes and type
// libraries are installed again; nothing else is left.
void Clear();

// The installed system classes: the platform's own COM classes (the DOM document,
// the OLAP client's classes, the report server's classes), installed in every
// registry the process opens as a Windows installation has the classes of its
// system libraries. For each class, under HKEY_CLASSES_ROOT:
//
//   CLSID\{clsid}                  @ = the description
//   CLSID\{clsid}\InprocServer32   @ = the Windows path of the library, ThreadingModel = "Both"
//   CLSID\{clsid}\ProgID           @ = the ProgID
//   PROGID                         @ = the description
//   PROGID\CLSID                   @ = {clsid}
//
// The library is the platform library of that file name in the folder of this
// one (libplatform_windows.so), where the build puts them all. CoCreateInstance
// finds a class there like any other, loads the library when the process has not
// loaded it yet and asks its DllGetClassObject; no class depends on which
// libraries a program happens to be linked with.
struct InstalledClass {
    std::u16string_view clsid;  // braced, upper-case hexadecimal
    std::u16string_view progId;
    std::u16string_view description;
    std::string_view library;   // the file name of the platform library that serves it
};
std::span<const InstalledClass> InstalledClasses();

// The installed type libraries: the platform's own (the report server's object
// model and its desktop plug-in manager), installed beside the classes so that any
// program's late-bound calls find them, with the keys a type library's registration
// writes. For each, under HKEY_CLASSES_ROOT:
//
//   TypeLib\{libid}\VERSION                 @ = the help string
//   TypeLib\{libid}\VERSION\LCID\win32      @ = the Windows path of the library, followed by "\"
//                                           and the number of its TYPELIB resource unless it is 1
//   TypeLib\{libid}\VERSION\FLAGS           @ = "0"
//   TypeLib\{libid}\VERSION\HELPDIR         @ = the Windows path of the libraries' folder
//
// (LoadRegTypeLib and QueryPathOfRegTypeLib read them; no HKCR\Interface keys,
// which nothing here reads.)
struct InstalledTypeLibrary {
    std::u16string_view libid;        // braced, upper-case hexadecimal
    std::u16string_view version;      // "major.minor", hexadecimal
    std::u16string_view lcid;         // hexadecimal
    std::u16string_view description;  // the library's help string
    std::string_view library;         // the file name of the platform library that holds it
    unsigned resource;                // its TYPELIB resource number
};
std::span<const InstalledTypeLibrary> InstalledTypeLibraries();

// The Windows path of a file in the folder of the platform libraries, and of the
// folder itself.
std::u16string PlatformLibraryPath(std::string_view fileName);
std::u16string PlatformLibraryFolder();

// A copy of the whole registry for a host to show: every key from its root
// ("HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker"), parents before children, keys and values in
// name order (ignoring case). The roots themselves are listed only when they hold values.
struct ValueEntry {
    std::u16string name;  // "" for the default value
    DWORD type = 0;
    std::vector<BYTE> data;
};
struct KeyEntry {
    std::u16string path;
    std::vector<ValueEntry> values;
};
std::vector<KeyEntry> Snapshot();
}  // namespace win::registry
