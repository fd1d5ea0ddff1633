// Local files: their bytes, and the native path of a Windows path or "file://" URL.
#pragma once

#include <string>
#include <string_view>

namespace msxml::detail {

// The bytes of a local file; false when it cannot be read, or is no file (a folder, a pipe, a device).
bool ReadFileBytes(const std::string& nativePath, std::string& out);
// Native path of a Windows path or "file://" URL; false (with a reason) for a network URL or an unmapped drive.
bool ResolveLocalPath(std::u16string_view path, std::string& native, std::string& reason);

}  // namespace msxml::detail
