// Windows paths mapped to file system paths and back.
//
//   Z:\a\b            -> /a/b            (Z: is always the file system root)
//   C:\a\b            -> <root of C:>/a/b, or nothing while C: is unmapped
//   /tmp/x, rel\file  -> /tmp/x, rel/file (no drive: only the slashes change)
//
// The root of a drive other than Z: comes from the environment variable
// ANALYSIS_DRIVE_<letter> (letter in upper case), read each time a path is
// mapped. Drive letters are case-insensitive.
#include "win/paths.h"

#include <algorithm>
#include <cstdlib>

#include "win/codepage.h"

namespace {

constexpr char kRootDrive = 'Z';

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::optional<std::string> RootOf(char drive)
{
    drive = Upper(drive);
    if (drive == kRootDrive) return std::string("/");
    const std::string variable = std::string("ANALYSIS_DRIVE_") + drive;
    if (const char* root = std::getenv(variable.c_str()); root && *root) return std::string(root);
    return std::nullopt;
}

}  // namespace

namespace win::paths {

std::optional<std::string> ToNative(std::u16string_view windowsPath) { return ToNative(ToUtf8(windowsPath)); }

// The narrow form takes UTF-8 text.
std::optional<std::string> ToNative(std::string_view windowsPath)
{
    std::string path(windowsPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.size() < 2 || path[1] != ':' || !IsLetter(path[0])) return path;

    std::optional<std::string> root = RootOf(path[0]);
    if (!root) return std::nullopt;
    std::string rest = path.substr(2);
    while (!root->empty() && root->back() == '/') root->pop_back();
    if (rest.empty() || rest.front() != '/') rest.insert(rest.begin(), '/');
    return *root + rest;
}

std::u16string FromNative(std::string_view nativePath)
{
    std::u16string path = FromUtf8(nativePath);
    std::replace(path.begin(), path.end(), u'/', u'\\');
    if (!path.empty() && path.front() == u'\\') path.insert(0, u"Z:");
    return path;
}

}  // namespace win::paths
