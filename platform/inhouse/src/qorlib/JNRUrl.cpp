// File-repository URLs.
#include "qorlib/JNRUrl.h"

#include <string_view>

#include "win/codepage.h"

namespace QorLib301 {
namespace {

constexpr std::u16string_view kScheme = u"repository://";

bool SchemeMatches(std::u16string_view text)
{
    if (text.size() < kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kScheme[i]) return false;
    }
    return true;
}

bool IsAreaCharacter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'-';
}

// A path segment must be non-empty, must not be "." or "..", and must contain no control
// character, backslash or colon.
bool IsSegment(std::u16string_view segment)
{
    if (segment.empty() || segment == u"." || segment == u"..") return false;
    for (char16_t c : segment)
        if (c < 0x20 || c == 0x7F || c == u'\\' || c == u':') return false;
    return true;
}

}  // namespace

// m_what holds the same message converted to UTF-8.
JNRUrlException::JNRUrlException(const SWCharString& url)
    : m_url(url), m_message(std::u16string(u"Not a file repository URL: ") + url.str()),
      m_what(win::ToUtf8(m_message.view()))
{
}

JNRUrl::JNRUrl(const SWCharString& url) : m_url(url)
{
    std::u16string_view text = url.view();
    if (!SchemeMatches(text)) throw JNRUrlException(url);
    text.remove_prefix(kScheme.size());
    const std::size_t areaEnd = text.find(u'/');
    if (areaEnd == 0 || areaEnd == std::u16string_view::npos) throw JNRUrlException(url);
    const std::u16string_view area = text.substr(0, areaEnd);
    for (char16_t c : area)
        if (!IsAreaCharacter(c)) throw JNRUrlException(url);
    const std::u16string_view path = text.substr(areaEnd + 1);
    std::size_t start = 0;
    std::size_t lastStart = 0;
    // Checks each '/'-separated segment of the path; an empty path, a trailing '/' or a doubled
    // '/' yields an empty segment and is refused.
    while (true) {
        const std::size_t end = path.find(u'/', start);
        const std::u16string_view segment = path.substr(start, end == std::u16string_view::npos ? end : end - start);
        if (!IsSegment(segment)) throw JNRUrlException(url);
        if (end == std::u16string_view::npos) {
            lastStart = start;
            break;
        }
        start = end + 1;
    }
    m_area = SWCharString(area);
    m_path = SWCharString(path);
    m_filename = SWCharString(path.substr(lastStart));
    m_directory = SWCharString(lastStart == 0 ? std::u16string_view() : path.substr(0, lastStart - 1));
}

}  // namespace QorLib301
