// kernel32 odds and ends: the last error, critical sections, the temp path,
// files.
#pragma once

#include <memory>
#include <mutex>

#include "win/types.h"

// A critical section is recursive, as on Windows.
struct CRITICAL_SECTION {
    std::recursive_mutex* lock = nullptr;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

// Files (CreateFileW, ReadFile, the file information calls). A Windows path
// reaches the file system through the path mapping (win/paths.h).
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
inline constexpr DWORD FILE_SHARE_DELETE = 0x00000004;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
// What GetFileType tells of an open handle.
inline constexpr DWORD FILE_TYPE_UNKNOWN = 0x0000;
inline constexpr DWORD FILE_TYPE_DISK = 0x0001;
inline constexpr DWORD FILE_TYPE_CHAR = 0x0002;
inline constexpr DWORD FILE_TYPE_PIPE = 0x0003;
// GetFinalPathNameByHandleW's flags: the normalized name with its drive.
inline constexpr DWORD FILE_NAME_NORMALIZED = 0x0;
inline constexpr DWORD VOLUME_NAME_DOS = 0x0;

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
using LPBY_HANDLE_FILE_INFORMATION = BY_HANDLE_FILE_INFORMATION*;

enum FILE_INFO_BY_HANDLE_CLASS { FileBasicInfo = 0 };

// Times in 100-nanosecond intervals since 1601-01-01 (UTC).
struct FILE_BASIC_INFO {
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    DWORD FileAttributes;
};

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

extern "C" {
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// The folder for temporary files, as a Windows path ending in a backslash.
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
BOOL DeleteFileW(LPCWSTR lpFileName);

// Opens a file (OPEN_EXISTING) or creates a new one (CREATE_NEW: fails with
// ERROR_FILE_EXISTS when anything of that name exists, a dangling link
// included). A folder opens only with FILE_FLAG_BACKUP_SEMANTICS; without it,
// opening one fails with ERROR_ACCESS_DENIED. Links are followed. No access
// asked (0) opens an existing file (or folder) for its status and name only:
// such a handle reads nothing. An open never waits: a pipe opens whether or not
// anything writes to it. The share mode, the other flags and attributes and the
// template are not looked at; a created file is its owner's alone.
// INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Reads synchronously (lpOverlapped must be null); at the end of the file it
// succeeds with no byte read.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
// The volume serial number is the file system's device number, the file index
// its inode number, and the creation time the last write time (the file system
// keeps no creation time).
BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation);
// FileBasicInfo only.
BOOL GetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                  LPVOID lpFileInformation, DWORD dwBufferSize);
// FILE_TYPE_DISK for a file or a folder, FILE_TYPE_CHAR for a device,
// FILE_TYPE_PIPE for a pipe or a socket; FILE_TYPE_UNKNOWN (with the last error
// set) for what is not an open file handle.
DWORD GetFileType(HANDLE hFile);
// The path of the open file or folder, links resolved, as "\\?\" and its
// Windows path (a file system path gets drive Z:); the length without the
// terminating NUL, or, when the buffer is too small, the size that it needs
// with the NUL. 0 on failure: ERROR_NO_UNICODE_TRANSLATION when no Windows
// path leads to the file system path (its names are no UTF-8 text, or hold a
// backslash). Only FILE_NAME_NORMALIZED | VOLUME_NAME_DOS.
DWORD GetFinalPathNameByHandleW(HANDLE hFile, LPWSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags);
BOOL CloseHandle(HANDLE hObject);

LONG InterlockedIncrement(LONG volatile* addend);
LONG InterlockedDecrement(LONG volatile* addend);
DWORD GetCurrentThreadId();
// Suspends the calling thread for at least dwMilliseconds.
void Sleep(DWORD dwMilliseconds);
}
