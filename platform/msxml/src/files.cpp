#include "files.h"

#include <libxml/uri.h>
#include <libxml/xmlmemory.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "win/codepage.h"
#include "win/paths.h"

namespace msxml::detail {

bool ReadFileBytes(const std::string& nativePath, std::string& out)
{
    // Opened without waiting (a pipe would wait for a writer), and read only when it is a file: a pipe or a device
    // is no document.
    const int fd = ::open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    std::string bytes;
    char buffer[65536];
    // A read interrupted by a signal is retried; any other failure ends the loop with ok false,
    // and out is assigned only after the whole file was read.
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (ok) out = std::move(bytes);
    return ok;
}

bool ResolveLocalPath(std::u16string_view path, std::string& native, std::string& reason)
{
    std::string utf8 = win::ToUtf8(path);
    auto schemeEnd = utf8.find("://");
    if (schemeEnd != std::string::npos) {
        std::string scheme = utf8.substr(0, schemeEnd);
        for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme != "file") {
            reason = "network access is not allowed: " + utf8;
            return false;
        }
        std::string rest = utf8.substr(schemeEnd + 3);
        // Anything but '/' right after "://" is a drive letter or a host name.
        if (!rest.empty() && rest[0] != '/') {
            // file://host/path or file://C:/path
            if (rest.size() > 1 && rest[1] == ':') {
                auto mapped = win::paths::ToNative(rest);
                if (!mapped) {
                    reason = "the drive of " + utf8 + " is not mapped";
                    return false;
                }
                native = *mapped;
                return true;
            }
            if (rest.rfind("localhost/", 0) != 0) {
                reason = "network access is not allowed: " + utf8;
                return false;
            }
            // Drops "localhost" but keeps its slash, so "localhost/tmp/a.xml" becomes
            // "/tmp/a.xml".
            rest = rest.substr(9);
        }
        // Decodes escapes such as "%20"; when decoding yields null, the text is kept as written.
        char* unescaped = xmlURIUnescapeString(rest.c_str(), 0, nullptr);
        native = unescaped != nullptr ? unescaped : rest;
        xmlFree(unescaped);
        // file:///C:/dir/file
        if (native.size() > 2 && native[0] == '/' && native[2] == ':') {
            auto mapped = win::paths::ToNative(native.substr(1));
            if (!mapped) {
                reason = "the drive of " + utf8 + " is not mapped";
                return false;
            }
            native = *mapped;
        }
        return true;
    }
    // Two leading backslashes name a share on another machine.
    if (utf8.rfind("\\\\", 0) == 0) {
        reason = "network access is not allowed: " + utf8;
        return false;
    }
    auto mapped = win::paths::ToNative(path);
    if (!mapped) {
        reason = "the path " + utf8 + " has no mapped drive";
        return false;
    }
    native = *mapped;
    return true;
}

}  // namespace msxml::detail
