// The files this process writes limited to a size for as long as the object
// lives: a write beyond it fails (EFBIG), as a write to a full disk does,
// instead of ending the process (SIGXFSZ is ignored meanwhile). A child
// process started meanwhile inherits both.
//
//   testsupport::FileSizeLimit limit(100000);
//   ... a write that passes 100,000 bytes of a file fails ...
//
// Header-only.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <system_error>

namespace testsupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &m_previous) != 0)
            throw std::system_error(errno, std::generic_category(), "getrlimit");
        m_handler = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited{bytes, m_previous.rlim_max};
        if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) {
            ::signal(SIGXFSZ, m_handler);
            throw std::system_error(errno, std::generic_category(), "setrlimit");
        }
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        ::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_handler)(int) = SIG_DFL;
};

}  // namespace testsupport
