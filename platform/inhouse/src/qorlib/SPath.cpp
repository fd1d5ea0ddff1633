// Path splitting and separator unification.
#include "qorlib/SPath.h"

#include <algorithm>
#include <string_view>

namespace QorLib301 {
namespace {

// The parts are views into the split path and stay valid only while the path's characters do.
struct PathParts {
    std::u16string_view drive, directory, name, extension;
};

// Splits into drive, folder with its trailing separator, name, and extension with its dot, using
// only the given separator. "C:\a\b.tar.gz" gives "C:", "\a\", "b.tar" and ".gz".
PathParts Split(std::u16string_view path, OLECHAR separator)
{
    PathParts parts;
    const bool letter = !path.empty() && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    // A drive is taken only when the separator is a backslash.
    if (separator == u'\\' && letter && path.size() >= 2 && path[1] == u':') {
        parts.drive = path.substr(0, 2);
        path.remove_prefix(2);
    }
    const std::size_t lastSeparator = path.rfind(separator);
    std::u16string_view file = path;
    if (lastSeparator != std::u16string_view::npos) {
        parts.directory = path.substr(0, lastSeparator + 1);
        file = path.substr(lastSeparator + 1);
    }
    // The last dot splits the file name, so ".profile" gives an empty name and the extension
    // ".profile".
    const std::size_t dot = file.rfind(u'.');
    if (dot == std::u16string_view::npos) {
        parts.name = file;
    } else {
        parts.name = file.substr(0, dot);
        parts.extension = file.substr(dot);
    }
    return parts;
}

// A null buffer wants no part and always fits. Otherwise there must be room for the part and its
// terminator, so size 3 fits "C:".
bool Fits(const OLECHAR* buffer, std::size_t size, std::u16string_view part)
{
    return !buffer || part.size() < size;
}

void Put(OLECHAR* buffer, std::u16string_view part)
{
    if (!buffer) return;
    std::copy(part.begin(), part.end(), buffer);
    buffer[part.size()] = u'\0';
}

void Clear(OLECHAR* buffer, std::size_t size)
{
    if (buffer && size > 0) buffer[0] = u'\0';
}

}  // namespace

bool SplitPath(const OLECHAR* path, OLECHAR* drive, std::size_t driveSize, OLECHAR* directory,
               std::size_t directorySize, OLECHAR* name, std::size_t nameSize, OLECHAR* extension,
               std::size_t extensionSize, OLECHAR separator)
{
    // All parts are checked before any is written. On failure, including a null path, every buffer
    // with room is emptied and the result is false.
    const PathParts parts = Split(path ? std::u16string_view(path) : std::u16string_view(), separator);
    if (!path || !Fits(drive, driveSize, parts.drive) || !Fits(directory, directorySize, parts.directory) ||
        !Fits(name, nameSize, parts.name) || !Fits(extension, extensionSize, parts.extension)) {
        Clear(drive, driveSize);
        Clear(directory, directorySize);
        Clear(name, nameSize);
        Clear(extension, extensionSize);
        return false;
    }
    Put(drive, parts.drive);
    Put(directory, parts.directory);
    Put(name, parts.name);
    Put(extension, parts.extension);
    return true;
}

void SplitPathEx(const SWCharString& path, SWCharString& folder, SWCharString& name, SWCharString& extension,
                 OLECHAR separator)
{
    const PathParts parts = Split(path.view(), separator);
    // The folder output joins drive and directory.
    std::u16string folderText(parts.drive);
    folderText += parts.directory;
    // The parts view the path, which may be one of the outputs: copy them all before writing.
    std::u16string nameText(parts.name), extensionText(parts.extension);
    folder = SWCharString(std::move(folderText));
    name = SWCharString(std::move(nameText));
    extension = SWCharString(std::move(extensionText));
}

SWCharString& UnifyAllSlashes(SWCharString& text, OLECHAR separator)
{
    std::u16string unified = text.str();
    // Both slash kinds become separator; text itself is changed and returned for chaining.
    std::replace_if(unified.begin(), unified.end(), [](char16_t c) { return c == u'/' || c == u'\\'; }, separator);
    text = SWCharString(std::move(unified));
    return text;
}

}  // namespace QorLib301
