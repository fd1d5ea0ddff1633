// Files: CreateFileW over the path mapping, ReadFile, the file information
// calls (GetFileType and GetFinalPathNameByHandleW among them) and
// CloseHandle. A file handle is a number of our own that stands for an open
// descriptor; handle values are never reused, so a closed handle stays
// invalid.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "win/kernel.h"
#include "win/paths.h"
#include "win/winerror.h"

namespace {

// The mutex guards both the handle-to-descriptor map and the counter, which advances by one per
// opened file.
struct Files {
    std::mutex mutex;
    std::unordered_map<ULONG_PTR, int> open;  // handle value -> descriptor
    // Far from the small values of the other handles and from INVALID_HANDLE_VALUE.
    ULONG_PTR nextHandle = 0x46000000;
};

Files& TheFiles()
{
    static Files files;
    return files;
}

ULONG_PTR KeyOf(HANDLE handle) { return reinterpret_cast<ULONG_PTR>(handle); }

// The descriptor of an open file handle; ERROR_INVALID_HANDLE when it is none.
std::optional<int> DescriptorOf(HANDLE handle)
{
    Files& files = TheFiles();
    std::lock_guard<std::mutex> guard(files.mutex);
    const auto found = files.open.find(KeyOf(handle));
    if (found == files.open.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    return found->second;
}

DWORD ErrorOfOpen(int error, DWORD disposition)
{
    switch (error) {
    case EEXIST: return ERROR_FILE_EXISTS;
    // With CREATE_NEW, O_CREAT makes the file itself, so ENOENT can only mean a missing parent
    // folder; with OPEN_EXISTING it means the file is missing.
    case ENOENT: return disposition == CREATE_NEW ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_ACCESS_DENIED;  // EACCES, EPERM, EROFS, EISDIR, ...
    }
}

// 100-nanosecond intervals since 1601-01-01.
LONGLONG Intervals(const timespec& time)
{
    constexpr LONGLONG kSecondsFrom1601To1970 = 11644473600LL;
    // Example: tv_sec 0 and tv_nsec 1500 give 11644473600 * 10,000,000 + 15 = 116444736000000015;
    // any remainder below 100 ns is dropped.
    return (static_cast<LONGLONG>(time.tv_sec) + kSecondsFrom1601To1970) * 10'000'000LL + time.tv_nsec / 100;
}

FILETIME FileTime(const timespec& time)
{
    const auto intervals = static_cast<ULONGLONG>(Intervals(time));
    // The 64-bit count is split into its low and high 32-bit halves.
    return FILETIME{static_cast<DWORD>(intervals & 0xFFFFFFFFu), static_cast<DWORD>(intervals >> 32)};
}

LARGE_INTEGER Large(LONGLONG value)
{
    LARGE_INTEGER large;
    large.QuadPart = value;
    return large;
}

DWORD AttributesOf(const struct stat& status)
{
    if (S_ISDIR(status.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    // Directories report only the directory attribute; other files are read-only when the owner
    // write bit is clear, so mode 0444 gives READONLY and 0644 gives NORMAL.
    return (status.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// The status of an open file handle; the last error when there is none.
std::optional<struct stat> StatusOf(HANDLE handle)
{
    const std::optional<int> fd = DescriptorOf(handle);
    if (!fd) return std::nullopt;
    struct stat status {};
    // A failing fstat is reported as ERROR_ACCESS_DENIED whatever its errno.
    if (::fstat(*fd, &status) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    return status;
}

}  // namespace

extern "C" HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                              DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE)
{
    // Only the generic read and write bits count; any other access bits are ignored.
    const DWORD access = dwDesiredAccess & (GENERIC_READ | GENERIC_WRITE);
    // No access is asked only of what exists.
    if (!lpFileName || (access == 0 && dwCreationDisposition != OPEN_EXISTING) ||
        (dwCreationDisposition != CREATE_NEW && dwCreationDisposition != OPEN_EXISTING)) {
        // Only CREATE_NEW and OPEN_EXISTING are accepted, and CREATE_NEW with neither read nor
        // write access is refused.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::optional<std::string> native = win::paths::ToNative(std::u16string_view(lpFileName));
    if (!native) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    int flags = O_CLOEXEC;
    if (access == 0)
        flags |= O_PATH;
    else
        // A pipe opens at once, whether or not anything writes to it (reads wait for data again once it is open).
        flags |= O_NONBLOCK |
                 (access == (GENERIC_READ | GENERIC_WRITE) ? O_RDWR : access == GENERIC_WRITE ? O_WRONLY : O_RDONLY);
    // O_EXCL with O_CREAT never follows a link: a dangling one counts as existing.
    if (dwCreationDisposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
    int fd = -1;
    do {
        // Mode 0600 only applies when CREATE_NEW makes the file; the call is retried while a
        // signal interrupts it.
        fd = ::open(native->c_str(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetLastError(ErrorOfOpen(errno, dwCreationDisposition));
        return INVALID_HANDLE_VALUE;
    }
    struct stat status {};
    // Any failure here closes the descriptor before returning, so no handle is made: fstat
    // failing, a directory opened without FILE_FLAG_BACKUP_SEMANTICS, or O_NONBLOCK failing to
    // clear, which is cleared so later reads block.
    if (::fstat(fd, &status) != 0 ||
        (S_ISDIR(status.st_mode) && !(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) ||
        (access != 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    Files& files = TheFiles();
    std::lock_guard<std::mutex> guard(files.mutex);
    // The handle is assigned under the lock only after the descriptor is fully checked.
    const ULONG_PTR handle = files.nextHandle++;
    files.open.emplace(handle, fd);
    return reinterpret_cast<HANDLE>(handle);
}

extern "C" BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                         LPOVERLAPPED lpOverlapped)
{
    // The count is zeroed first, so every failing call that was given a count pointer leaves it at
    // 0.
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    if (lpOverlapped || !lpNumberOfBytesRead || (!lpBuffer && nNumberOfBytesToRead > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::optional<int> fd = DescriptorOf(hFile);
    if (!fd) return FALSE;
    ssize_t n = -1;
    do {
        // Reads may return fewer bytes than asked, and 0 at end of file; the result fits a DWORD
        // since it never exceeds the requested count.
        n = ::read(*fd, lpBuffer, nNumberOfBytesToRead);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // EBADF comes from descriptors not opened for reading, such as write-only ones or those
        // opened with no access under O_PATH.
        SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_INVALID_DATA);
        return FALSE;
    }
    *lpNumberOfBytesRead = static_cast<DWORD>(n);
    return TRUE;
}

extern "C" BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation)
{
    if (!lpFileInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::optional<struct stat> status = StatusOf(hFile);
    if (!status) return FALSE;
    // Example: a 5 GiB file, 0x140000000 bytes, gives nFileSizeHigh 1 and nFileSizeLow 0x40000000.
    const auto size = static_cast<std::uint64_t>(status->st_size);
    const auto index = static_cast<std::uint64_t>(status->st_ino);
    BY_HANDLE_FILE_INFORMATION& info = *lpFileInformation;
    info.dwFileAttributes = AttributesOf(*status);
    // The creation time is taken from the modification time, as in the extended call below.
    info.ftCreationTime = FileTime(status->st_mtim);
    info.ftLastAccessTime = FileTime(status->st_atim);
    info.ftLastWriteTime = FileTime(status->st_mtim);
    // The device number keeps only its low 32 bits.
    info.dwVolumeSerialNumber = static_cast<DWORD>(status->st_dev);
    info.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    info.nNumberOfLinks = static_cast<DWORD>(status->st_nlink);
    info.nFileIndexHigh = static_cast<DWORD>(index >> 32);
    info.nFileIndexLow = static_cast<DWORD>(index & 0xFFFFFFFFu);
    return TRUE;
}

extern "C" BOOL GetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                             LPVOID lpFileInformation, DWORD dwBufferSize)
{
    // FileBasicInfo is the only supported class; the buffer size is checked only after the class
    // and pointer.
    if (FileInformationClass != FileBasicInfo || !lpFileInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (dwBufferSize < sizeof(FILE_BASIC_INFO)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    const std::optional<struct stat> status = StatusOf(hFile);
    if (!status) return FALSE;
    FILE_BASIC_INFO& info = *static_cast<FILE_BASIC_INFO*>(lpFileInformation);
    info.CreationTime = Large(Intervals(status->st_mtim));
    info.LastAccessTime = Large(Intervals(status->st_atim));
    info.LastWriteTime = Large(Intervals(status->st_mtim));
    // ChangeTime comes from st_ctim, the status change time, unlike the creation time.
    info.ChangeTime = Large(Intervals(status->st_ctim));
    info.FileAttributes = AttributesOf(*status);
    return TRUE;
}

extern "C" DWORD GetFileType(HANDLE hFile)
{
    const std::optional<struct stat> status = StatusOf(hFile);
    if (!status) return FILE_TYPE_UNKNOWN;
    // The last error is cleared on success so callers can tell a real result from failure, which
    // returns FILE_TYPE_UNKNOWN with an error set.
    SetLastError(ERROR_SUCCESS);
    if (S_ISREG(status->st_mode) || S_ISDIR(status->st_mode)) return FILE_TYPE_DISK;
    if (S_ISFIFO(status->st_mode) || S_ISSOCK(status->st_mode)) return FILE_TYPE_PIPE;
    return FILE_TYPE_CHAR;  // a character or block device
}

extern "C" DWORD GetFinalPathNameByHandleW(HANDLE hFile, LPWSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags)
{
    // Only the normalized DOS-volume form is supported, and a null buffer is allowed only with a
    // zero size to query the length.
    if (dwFlags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS) || (!lpszFilePath && cchFilePath > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::optional<int> fd = DescriptorOf(hFile);
    if (!fd) return 0;
    // The path that the descriptor was opened at, as the file system resolved it.
    std::string native(4096, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(*fd);
    const ssize_t length = ::readlink(link.c_str(), native.data(), native.size());
    // This rejects readlink failures, results that fill the whole buffer and may be truncated, and
    // link texts not starting with a slash, such as those of anonymous pipes and sockets.
    if (length <= 0 || static_cast<std::size_t>(length) >= native.size() || native[0] != '/') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    native.resize(static_cast<std::size_t>(length));
    const std::u16string windows = win::paths::FromNative(native);
    // The Windows form must map back to exactly the same native path, otherwise the name cannot be
    // represented.
    if (win::paths::ToNative(windows) != native) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    const std::u16string path = u"\\\\?\\" + windows;
    // Example: a 10-character result and cchFilePath 10 returns 11, the size needed with the
    // terminator; cchFilePath 11 copies it and returns 10, without the terminator.
    if (cchFilePath <= path.size()) return static_cast<DWORD>(path.size() + 1);
    std::copy(path.begin(), path.end(), lpszFilePath);
    lpszFilePath[path.size()] = u'\0';
    return static_cast<DWORD>(path.size());
}

extern "C" BOOL CloseHandle(HANDLE hObject)
{
    int fd = -1;
    {
        Files& files = TheFiles();
        std::lock_guard<std::mutex> guard(files.mutex);
        const auto found = files.open.find(KeyOf(hObject));
        if (found == files.open.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        fd = found->second;
        // The entry is erased under the lock so other threads see the handle as invalid at once,
        // while the descriptor is closed after the lock is released.
        files.open.erase(found);
    }
    ::close(fd);
    return TRUE;
}
