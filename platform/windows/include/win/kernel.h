// kernel32 odds and ends: the last error, critical sections, the temp path.
#pragma once

#include <memory>
#include <mutex>

#include "win/types.h"

// A critical section is recursive, as on Windows.
struct CRITICAL_SECTION {
    std::recursive_mutex* lock = nullptr;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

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

LONG InterlockedIncrement(LONG volatile* addend);
LONG InterlockedDecrement(LONG volatile* addend);
DWORD GetCurrentThreadId();
// Suspends the calling thread for at least dwMilliseconds.
void Sleep(DWORD dwMilliseconds);
}
