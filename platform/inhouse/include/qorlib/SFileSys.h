// QorLib301::SFileSys: file operations on Windows paths.
//
// Paths are Windows paths as the host hands them over ("D:\upload\Sales.zqt"); they reach the file
// system through the path mapping of the platform (win::paths::ToNative), so a path on an unmapped
// drive names no file.
#pragma once

#include <stdexcept>

#include "qorlib/SWCharString.h"

namespace QorLib301 {

class SFileSysException : public std::runtime_error {
public:
    SFileSysException(const SWCharString& path, int error, const char* what);
    // The path the failure concerns, and the errno value of the failure (0 when none applies).
    const SWCharString& getPath() const noexcept { return m_path; }
    int getError() const noexcept { return m_error; }

private:
    SWCharString m_path;
    int m_error;
};

class SFileSys {
public:
    // True when the path names a regular file (also through a symbolic link); false for a directory,
    // a missing file or an unmapped drive.
    static bool isFile(const SWCharString& path);

    // Copies the contents and permission bits of the regular file source to destination. Throws
    // SFileSysException when the source is missing or no regular file (a directory is never copied,
    // nor copied into), when the destination is a directory, when the destination exists and overwrite
    // is false (checked and created in one step, so a file appearing meanwhile is not overwritten
    // either), or when reading or writing fails. An existing destination is replaced only by a complete
    // copy (written beside it and renamed over it), so a failed copy leaves it as it was; a failed copy
    // to a new destination leaves no file behind.
    static void copyFile(const SWCharString& source, const SWCharString& destination, bool overwrite);

    // The path with every symbolic link and every "." and ".." step resolved, as a Windows path of the
    // file system root (drive Z:, as win::paths::FromNative gives it); a folder's path has no separator
    // at its end. Throws SFileSysException when the path names nothing (or an unmapped drive).
    static SWCharString getRealPath(const SWCharString& path);

    // Creates a new folder directly in parent that only its owner may read, write or enter (mode 0700),
    // named prefix followed by six letters or digits, and gives its path: parent (without separators at
    // its end), a backslash and the name. The name is one that did not exist: an existing folder or file
    // is never taken over. Throws SFileSysException when the prefix holds a slash, a backslash or a NUL,
    // or when the folder cannot be created.
    static SWCharString makePrivateDirectory(const SWCharString& parent, const SWCharString& prefix);

    // Removes an empty folder. Throws SFileSysException when the path names no folder (a symbolic link
    // is not followed, and a link to a folder is not removed) or when the folder is not empty.
    static void removeEmptyDirectory(const SWCharString& path);
};

}  // namespace QorLib301
