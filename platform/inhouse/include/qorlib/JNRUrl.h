// QorLib301::JNRUrl: the URL of a file in the report server's file repository.
//
// Form (the scheme is matched ignoring case, everything else exactly):
//
//   repository://<area>/<folder>/.../<file name>        e.g. repository://Input/a_123/456/789/report.zqt
//
//   - <area> names the repository area ("Input", "Output"): one or more letters, digits, '_' or '-';
//   - then one or more segments separated by single slashes, the last being the file name; a segment
//     is not empty, is not "." or "..", and holds no backslash, no colon and no control character.
//
// Any other text (empty, another scheme, a missing area or file name, "//", a trailing slash, ...)
// is no file-repository URL: the constructor throws JNRUrlException and builds nothing.
#pragma once

#include <exception>
#include <string>

#include "qorlib/SWCharString.h"

namespace QorLib301 {

class JNRUrlException : public std::exception {
public:
    explicit JNRUrlException(const SWCharString& url);
    // "Not a file repository URL: " followed by the text.
    const SWCharString& getMessage() const noexcept { return m_message; }
    const SWCharString& getUrl() const noexcept { return m_url; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    SWCharString m_url;
    SWCharString m_message;
    std::string m_what;  // UTF-8 form of the message
};

class JNRUrl {
public:
    explicit JNRUrl(const SWCharString& url);

    // The URL as given.
    const SWCharString& GetUrl() const noexcept { return m_url; }
    // "Input" of repository://Input/a_123/456/789/report.zqt.
    const SWCharString& GetArea() const noexcept { return m_area; }
    // The folders within the area, without slashes around them: "a_123/456/789" (empty for a file
    // directly in the area).
    const SWCharString& GetDirectory() const noexcept { return m_directory; }
    // The path within the area: "a_123/456/789/report.zqt".
    const SWCharString& GetPath() const noexcept { return m_path; }
    // The last segment: "report.zqt".
    const SWCharString& GetFilename() const noexcept { return m_filename; }

private:
    SWCharString m_url, m_area, m_directory, m_path, m_filename;
};

}  // namespace QorLib301
