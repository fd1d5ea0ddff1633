// Windows paths on this system. A Windows path is kept as the host hands it
// over; it is mapped to a file system path only when a file is touched:
// backslashes become slashes and a drive letter becomes a configured folder.
// Drive Z: is the file system root; another drive is mapped by the environment
// variable ANALYSIS_DRIVE_<letter> (the letter in upper case), else unmapped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "win/types.h"

namespace win::paths {
// The file system path of a Windows path; nothing when its drive is not mapped.
// The narrow form takes UTF-8 text. "C:" alone is the root folder of the drive.
std::optional<std::string> ToNative(std::u16string_view windowsPath);
std::optional<std::string> ToNative(std::string_view windowsPath);
// The Windows form of a file system path (an absolute path gets drive Z:).
std::u16string FromNative(std::string_view nativePath);
}  // namespace win::paths
