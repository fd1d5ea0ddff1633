// File operations on mapped Windows paths.
#include "qorlib/SFileSys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "win/codepage.h"
#include "win/paths.h"

namespace QorLib301 {
namespace {

// Owns one file descriptor and closes it on destruction. It cannot be copied, so each descriptor
// is closed once.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes; false when closing reported an error (a late write error).
    bool reset()
    {
        // -1 marks no descriptor, so a second reset does nothing and reports success.
        if (m_fd < 0) return true;
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0;
    }

private:
    int m_fd;
};

// Maps a Windows path to a native one. An empty path, or one without a native form, throws ENOENT
// with the message what.
std::string Native(const SWCharString& path, const char* what)
{
    if (path.isEmpty()) throw SFileSysException(path, ENOENT, what);
    std::optional<std::string> native = win::paths::ToNative(path.view());
    if (!native) throw SFileSysException(path, ENOENT, what);
    return *native;
}

// Copies until read returns 0. An interrupted read or write is retried, and a short write
// continues where it stopped. On false, errno holds the failing call's error.
bool CopyContents(int from, int to)
{
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += put;
        }
    }
}

}  // namespace

// The message is what, a colon and the path in UTF-8.
SFileSysException::SFileSysException(const SWCharString& path, int error, const char* what)
    : std::runtime_error(std::string(what) + ": " + win::ToUtf8(path.view())), m_path(path), m_error(error)
{
}

// Never throws: an empty or unmappable path, a failed stat or anything but a regular file gives
// false. stat follows symbolic links.
bool SFileSys::isFile(const SWCharString& path)
{
    if (path.isEmpty()) return false;
    const std::optional<std::string> native = win::paths::ToNative(path.view());
    if (!native) return false;
    struct stat info {};
    return ::stat(native->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void SFileSys::copyFile(const SWCharString& source, const SWCharString& destination, bool overwrite)
{
    const std::string from = Native(source, "copy source not found");
    const std::string to = Native(destination, "copy destination not reachable");

    // The source is opened first and checked through its descriptor, so the checks apply to the
    // very file that is read.
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throw SFileSysException(source, errno, "copy source cannot be opened");
    struct stat sourceInfo {};
    if (::fstat(in.get(), &sourceInfo) != 0) throw SFileSysException(source, errno, "copy source cannot be read");
    if (!S_ISREG(sourceInfo.st_mode)) throw SFileSysException(source, EISDIR, "copy source is no file");
    // Keeps the permission, set-id and sticky bits of the source for the copy; on the create path
    // the process umask still applies.
    const mode_t mode = sourceInfo.st_mode & 07777;

    struct stat destinationInfo {};
    const bool exists = ::stat(to.c_str(), &destinationInfo) == 0;
    if (exists && S_ISDIR(destinationInfo.st_mode))
        throw SFileSysException(destination, EISDIR, "copy destination is a directory");

    // Without overwrite, or with no file there yet, the destination is created new.
    if (!overwrite || !exists) {
        // Created in one step with the check, so an existing file is never written.
        Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (out.get() < 0) {
            // Starting over lets stat see the new file, so the copy then goes to the replace path
            // below.
            if (errno == EEXIST && overwrite) return copyFile(source, destination, overwrite);  // appeared meanwhile
            throw SFileSysException(destination, errno,
                                    errno == EEXIST ? "copy destination exists" : "copy destination cannot be created");
        }
        // reset reports errors that close found, so a failed close also counts as a failed copy.
        // The partly written file is then removed.
        if (!CopyContents(in.get(), out.get()) || !out.reset()) {
            const int error = errno;
            ::unlink(to.c_str());
            throw SFileSysException(destination, error, "copy failed");
        }
        return;
    }

    // Replace: write a complete copy beside the destination, then rename it over.
    std::string temporary = to + ".XXXXXX";
    // mkstemp fills in the six X characters and creates the file beside the destination, so rename
    // stays within one file system and replaces the destination in one step.
    Descriptor out(::mkstemp(temporary.data()));
    if (out.get() < 0) throw SFileSysException(destination, errno, "copy destination cannot be created");
    // mkstemp creates the file with mode 0600, so the source's mode is set on it explicitly.
    const bool copied = CopyContents(in.get(), out.get()) && ::fchmod(out.get(), mode) == 0;
    // errno is saved before reset, because its close may change errno. error comes from the copy
    // when the copy failed, and from close otherwise.
    const int copyError = errno;
    if (!out.reset() || !copied) {
        const int error = copied ? errno : copyError;
        ::unlink(temporary.c_str());
        throw SFileSysException(destination, error, "copy failed");
    }
    // Until rename succeeds, the old destination stays whole; on failure the temporary file is
    // removed.
    if (::rename(temporary.c_str(), to.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw SFileSysException(destination, error, "copy destination cannot be replaced");
    }
}

// The path must exist. realpath resolves links and relative parts and allocates its result, which
// is freed with free once copied, before mapping back to Windows form.
SWCharString SFileSys::getRealPath(const SWCharString& path)
{
    const std::string native = Native(path, "path not found");
    char* resolved = ::realpath(native.c_str(), nullptr);
    if (!resolved) throw SFileSysException(path, errno, "path cannot be resolved");
    const std::string real(resolved);
    std::free(resolved);
    return SWCharString(win::paths::FromNative(real));
}

SWCharString SFileSys::makePrivateDirectory(const SWCharString& parent, const SWCharString& prefix)
{
    // The prefix must be a single name: a separator would place the folder elsewhere, and a NUL
    // would cut the pattern.
    for (const OLECHAR c : prefix.view())
        if (c == u'\\' || c == u'/' || c == 0) throw SFileSysException(prefix, EINVAL, "folder prefix is no name");
    std::string native = Native(parent, "parent folder not found");
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    std::string pattern = native + (native.back() == '/' ? "" : "/") + win::ToUtf8(prefix.view()) + "XXXXXX";
    // mkdtemp makes the folder with mode 0700 and never reuses an existing name.
    if (!::mkdtemp(pattern.data())) throw SFileSysException(parent, errno, "private folder cannot be created");

    // The result is built from the caller's own parent text, not the native one. Parent "C:\tmp\"
    // and prefix "job" give "C:\tmp\job" followed by the six characters mkdtemp chose.
    std::u16string folder = parent.str();
    while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
    folder += u'\\';
    folder += prefix.str();
    for (std::size_t i = pattern.size() - 6; i < pattern.size(); ++i) folder += static_cast<OLECHAR>(pattern[i]);
    return SWCharString(std::move(folder));
}

void SFileSys::removeEmptyDirectory(const SWCharString& path)
{
    const std::string native = Native(path, "folder not found");
    struct stat info {};
    // lstat does not follow links, so a link to a folder counts as no folder and nothing is
    // removed through it.
    if (::lstat(native.c_str(), &info) != 0) throw SFileSysException(path, errno, "folder not found");
    if (!S_ISDIR(info.st_mode)) throw SFileSysException(path, ENOTDIR, "path is no folder");
    // rmdir fails for a folder that still has entries, so only empty folders are removed.
    if (::rmdir(native.c_str()) != 0) throw SFileSysException(path, errno, "folder cannot be removed");
}

}  // namespace QorLib301
