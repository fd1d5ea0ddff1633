#include "files.h"

#include <libxml/uri.h>
#include <libxml/xmlmemory.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "win/codepage.h"
#include "win/paths.h"

namespace msxml::detail {

bool ReadFileBytes(const std::string& nativePath, std::string& out)
{
    std::ifstream in(nativePath, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    out = std::move(buffer).str();
    return true;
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
            rest = rest.substr(9);
        }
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
