// File utilities of the general library on Windows paths. Paths are narrow
// Windows-1252 texts as the host hands them over ("Z:\data\out\name.txt");
// they are mapped to this machine's files only when a file is touched
// (win::paths). Both '\' and '/' separate folders.
#pragma once

#include <string>
#include <vector>

class QMGenFileUtils {
public:
    // Splits a path as _splitpath does: drive ("C:" or ""), directory (with its
    // trailing separator, "\a\b\"), name ("file") and extension without its dot ("txt").
    static void ExtractComponents(const std::string& path, std::string& drive, std::string& directory,
                                  std::string& name, std::string& extension);
    // drive + directory (a separator added when missing) + name + "." + extension
    // (no dot when the extension is empty).
    static std::string MakeNamePath(const std::string& drive, const std::string& directory, const std::string& name,
                                    const std::string& extension);
    // directory and name joined with one separator.
    static std::string MakeNamePath(const std::string& directory, const std::string& name);
    // Everything before the last separator ("C:\a\b" of "C:\a\b\c.txt"; "C:\" of "C:\c.txt"; "" without one).
    static std::string ExtractDirectory(const std::string& path);
    // Everything after the last separator ("c.txt").
    static std::string ExtractFileName(const std::string& path);

    static bool DirectoryExists(const std::string& directory);
    // Creates the directory and any missing parent; true when it exists afterwards.
    // Fails (false) when the hooks inject a directory-creation fault.
    static bool Create_Directory(const std::string& directory);
    // The names of the directory's entries that match pattern ('*' any run of
    // characters, '?' one character, letters compared without case, as on
    // Windows), sorted; false when the directory cannot be read.
    static bool GetDirectoryListing(const std::string& directory, const std::string& pattern,
                                    std::vector<std::string>& names);

    // The file-system path of a Windows path; "" when its drive is not mapped.
    static std::string ToNativePath(const std::string& path);
    // Whether a name matches a wildcard pattern, as GetDirectoryListing matches.
    static bool MatchesPattern(const std::string& name, const std::string& pattern);
};
