/*
 * Handles the host's Windows-style paths: it splits them into drive, directory, name and
 * extension, and it joins those parts again. For file-system work it converts them to native paths
 * through win::paths::ToNative. Both '\' and '/' count as separators, but joining always adds '\'.
 * The directory functions work only on the converted path, and an empty result of that conversion
 * counts as a failure. GetDirectoryListing reads a directory through opendir/readdir. It keeps
 * only the names that convert to narrow text and back without loss, matches them against a
 * wildcard pattern without regard to case, and returns them sorted.
 */
#include "general/QMGenFileUtils.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <filesystem>
#include <system_error>

#include "trackinghost/Hooks.h"
#include "win/codepage.h"
#include "win/paths.h"

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::size_t LastSeparator(const std::string& path)
{
    // Returns npos when the path holds neither kind of separator.
    const std::size_t pos = path.find_last_of("\\/");
    return pos;
}

bool HasDrive(const std::string& path)
{
    // Only an ASCII letter followed by a colon counts as a drive, as in "C:" or "d:".
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

char LowerAnsi(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') return static_cast<char>(u - 'A' + 'a');
    // Windows-1252 upper-case letters of the Latin-1 range.
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return static_cast<char>(u + 0x20);
    return c;
}

// The UTF-8 name of a directory entry, in Windows-1252; false when it has no such form.
bool AnsiName(const std::string& utf8, std::string& ansi)
{
    std::u16string wide = win::FromUtf8(utf8);
    ansi = win::ToAnsi(wide);
    // The name counts only if converting its narrow form back to wide gives the same text. A name
    // that the narrow code page cannot hold fails this test, and the listing skips it.
    return win::FromAnsi(ansi) == wide;
}

}  // namespace

void QMGenFileUtils::ExtractComponents(const std::string& path, std::string& drive, std::string& directory,
                                       std::string& name, std::string& extension)
{
    std::string rest = path;
    drive.clear();
    // The drive is removed first, so a separator right after it belongs to the directory.
    if (HasDrive(rest)) {
        drive = rest.substr(0, 2);
        rest.erase(0, 2);
    }
    const std::size_t sep = LastSeparator(rest);
    if (sep == std::string::npos) {
        directory.clear();
    } else {
        // The directory keeps its trailing separator: "C:\dir\file.tar.gz" gives drive "C:",
        // directory "\dir\", name "file.tar" and extension "gz".
        directory = rest.substr(0, sep + 1);
        rest.erase(0, sep + 1);
    }
    // Only the last dot splits, so ".profile" gives an empty name with extension "profile", and
    // "a.b.c" gives name "a.b" with extension "c".
    const std::size_t dot = rest.find_last_of('.');
    if (dot == std::string::npos) {
        name = rest;
        extension.clear();
    } else {
        name = rest.substr(0, dot);
        extension = rest.substr(dot + 1);
    }
}

std::string QMGenFileUtils::MakeNamePath(const std::string& drive, const std::string& directory,
                                         const std::string& name, const std::string& extension)
{
    std::string path = drive + directory;
    // A separator is added only between a non-empty directory and the name, so an empty directory
    // gives "C:" + "file", that is "C:file".
    if (!directory.empty() && !IsSeparator(directory.back())) path += '\\';
    path += name;
    // The dot is added only for a non-empty extension.
    if (!extension.empty()) path += '.' + extension;
    return path;
}

std::string QMGenFileUtils::MakeNamePath(const std::string& directory, const std::string& name)
{
    // With an empty directory the name is returned unchanged, leading separators included.
    if (directory.empty()) return name;
    std::string path = directory;
    if (!IsSeparator(path.back())) path += '\\';
    std::size_t skip = 0;
    while (skip < name.size() && IsSeparator(name[skip])) ++skip;
    // Leading separators of the name are dropped so that none is doubled: ("C:\a", "\b") gives
    // "C:\a\b".
    return path + name.substr(skip);
}

std::string QMGenFileUtils::ExtractDirectory(const std::string& path)
{
    const std::size_t sep = LastSeparator(path);
    // With no separator, "C:b" gives "C:" and "b" gives an empty string.
    if (sep == std::string::npos) return HasDrive(path) ? path.substr(0, 2) : std::string();
    // The root of a drive (or of the file system) keeps its separator.
    if (sep == 0 || (sep == 2 && HasDrive(path))) return path.substr(0, sep + 1);
    return path.substr(0, sep);
}

std::string QMGenFileUtils::ExtractFileName(const std::string& path)
{
    std::size_t start = LastSeparator(path);
    // With no separator the name follows the drive, so "C:b" gives "b". A plain "b" is returned
    // whole.
    if (start == std::string::npos) start = HasDrive(path) ? 1 : std::string::npos;
    return start == std::string::npos ? path : path.substr(start + 1);
}

std::string QMGenFileUtils::ToNativePath(const std::string& path)
{
    if (path.empty()) return std::string();
    // A path that ToNative cannot convert gives an empty string, and every caller takes that as a
    // failure.
    return win::paths::ToNative(win::FromAnsi(path)).value_or(std::string());
}

bool QMGenFileUtils::DirectoryExists(const std::string& directory)
{
    const std::string native = ToNativePath(directory);
    std::error_code ec;
    // The error_code form means a missing or unreadable path gives false instead of throwing.
    return !native.empty() && fs::is_directory(native, ec);
}

bool QMGenFileUtils::Create_Directory(const std::string& directory)
{
    // A fault injected through the hooks makes this call fail before the file system is touched.
    if (trackinghost::hooks::HasFault(trackinghost::hooks::Fault::CreateDirectory)) return false;
    const std::string native = ToNativePath(directory);
    if (native.empty()) return false;
    std::error_code ec;
    // The result of create_directories is not checked. Success is judged by whether a directory
    // exists afterwards, so a directory that is already there also gives true.
    fs::create_directories(native, ec);
    return fs::is_directory(native, ec);
}

bool QMGenFileUtils::MatchesPattern(const std::string& name, const std::string& pattern)
{
    // Iterative wildcard match with one back-track point for the last '*'.
    std::size_t n = 0, p = 0, star = std::string::npos, mark = 0;
    // Example with name "abcd" and pattern "a*d": 'a' matches; '*' records star=1 and mark=1; 'd'
    // fails against 'b', 'c' and 'd'... each failure retries with mark one further on, until 'd'
    // meets 'd' and the whole name is used up.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || LowerAnsi(pattern[p]) == LowerAnsi(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string::npos) {
            // Only the latest '*' is retried, with one more character of the name swallowed by it,
            // which is enough for patterns made of '*' and '?'.
            p = star + 1;
            n = ++mark;
        } else {
            // A mismatch with no '*' before it ends the match at once.
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool QMGenFileUtils::GetDirectoryListing(const std::string& directory, const std::string& pattern,
                                         std::vector<std::string>& names)
{
    names.clear();
    const std::string native = ToNativePath(directory);
    std::error_code ec;
    // A missing directory, or one whose path cannot be converted, gives false with the list left
    // empty.
    if (native.empty() || !fs::is_directory(native, ec)) return false;
    // Read with the system's calls: the library's directory iterator ends the program when memory runs out
    // while it opens the directory.
    DIR* entries = ::opendir(native.c_str());
    if (!entries) return false;
    struct Closer {
        DIR* entries;
        // The directory is closed on every way out of the function, early returns included.
        ~Closer() { ::closedir(entries); }
    } closer{entries};
    // errno is cleared before each readdir, so a null result with errno still 0 means the end of
    // the directory and not a read error.
    for (errno = 0; const dirent* entry = ::readdir(entries); errno = 0) {
        const std::string_view file = entry->d_name;
        if (file == "." || file == "..") continue;
        std::string name;
        // Names with no faithful narrow form are skipped and never reach the pattern.
        if (!AnsiName(std::string(file), name)) continue;
        if (MatchesPattern(name, pattern)) names.push_back(name);
    }
    // A read error clears any names already collected, so a partial listing is never returned.
    if (errno != 0) {
        names.clear();
        return false;
    }
    // The sort compares bytes, so it is case-sensitive: "B" comes before "a".
    std::sort(names.begin(), names.end());
    return true;
}
