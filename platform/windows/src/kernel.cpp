// kernel32 odds and ends: the last error, critical sections, the temp path,
// file deletion, interlocked counters, thread ids.
#include "win/kernel.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "win/paths.h"
#include "win/winerror.h"

namespace {
// Each thread keeps its own last error, starting at ERROR_SUCCESS; the calls below set it only on
// failure, so a success leaves the earlier code in place.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

extern "C" DWORD GetLastError() { return t_lastError; }

extern "C" void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

extern "C" void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    // Initialize must come first: it allocates the recursive mutex that Enter, TryEnter and Leave
    // use, so one thread may enter again and needs one Leave per Enter.
    lpCriticalSection->lock = new std::recursive_mutex;
}

extern "C" void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { lpCriticalSection->lock->lock(); }

extern "C" BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    return lpCriticalSection->lock->try_lock() ? TRUE : FALSE;
}

extern "C" void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { lpCriticalSection->lock->unlock(); }

extern "C" void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    // Frees the mutex; the section needs Initialize again before any further use.
    delete lpCriticalSection->lock;
    lpCriticalSection->lock = nullptr;
}

extern "C" DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer)
{
    const char* dir = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp, and a path starting with a slash becomes
    // Z:\..., so TMPDIR=/var/tmp gives Z:\var\tmp\, 11 units.
    std::u16string path = win::paths::FromNative(dir && *dir ? dir : "/tmp");
    if (path.empty() || path.back() != u'\\') path += u'\\';
    const auto length = static_cast<DWORD>(path.size());
    // Too small (or no buffer): the size needed, with the NUL.
    if (!lpBuffer || nBufferLength <= length) return length + 1;
    // Copies without the NUL, then writes it; the count returned leaves it out, 11 in that
    // example, against 12 when the buffer is too small.
    path.copy(lpBuffer, path.size());
    lpBuffer[length] = 0;
    return length;
}

extern "C" BOOL DeleteFileW(LPCWSTR lpFileName)
{
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::optional<std::string> native = win::paths::ToNative(std::u16string_view(lpFileName));
    if (!native) {
        // An unmapped drive letter gives no native path.
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (::unlink(native->c_str()) == 0) return TRUE;
    // Other errno values all map to ERROR_ACCESS_DENIED.
    switch (errno) {
    case ENOENT:
        SetLastError(ERROR_FILE_NOT_FOUND);
        break;
    case ENOTDIR:
    case ENAMETOOLONG:
        SetLastError(ERROR_PATH_NOT_FOUND);
        break;
    default:  // EACCES, EPERM, EISDIR, EROFS, EBUSY
        SetLastError(ERROR_ACCESS_DENIED);
        break;
    }
    return FALSE;
}

// The GCC/Clang atomic built-ins work on volatile objects and wrap on overflow.
extern "C" LONG InterlockedIncrement(LONG volatile* addend) { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); }

// Returns the value after the change, e.g. 1 gives 0.
extern "C" LONG InterlockedDecrement(LONG volatile* addend) { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); }

extern "C" DWORD GetCurrentThreadId() { return static_cast<DWORD>(::gettid()); }

extern "C" void Sleep(DWORD dwMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds)); }
