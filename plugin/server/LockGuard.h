// LockGuard: holds one lock from its construction to its end, on every way out
// of the scope. The lock is a Win32 critical section (what the plug-in uses) or
// one of the threads library's locks.
#pragma once

#include "jtc/JTCMonitor.h"
#include "win/kernel.h"
#include "win/types.h"

class LockGuard {
public:
    enum Kind : LONG { kMonitor = 0, kCriticalSection = 1, kRecursiveMutex = 2 };

    explicit LockGuard(CRITICAL_SECTION* criticalSection) : m_criticalSection(criticalSection), m_kind(kCriticalSection)
    {
        EnterCriticalSection(m_criticalSection);
        m_held = true;
    }
    explicit LockGuard(Etc1001204::JTCMonitor* monitor) : m_monitor(monitor), m_kind(kMonitor)
    {
        m_monitor->lock();
        m_held = true;
    }
    explicit LockGuard(Etc1001204::JTCRecursiveMutex* mutex) : m_recursiveMutex(mutex), m_kind(kRecursiveMutex)
    {
        m_recursiveMutex->lock();
        m_held = true;
    }
    ~LockGuard() { Release(); }

    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

    // Gives the lock back before the scope ends; the guard's end then does nothing.
    void Release() noexcept
    {
        if (!m_held) return;
        m_held = false;
        switch (m_kind) {
            case kMonitor: m_monitor->unlock(); break;
            case kCriticalSection: LeaveCriticalSection(m_criticalSection); break;
            case kRecursiveMutex: m_recursiveMutex->unlock(); break;
        }
    }

    Kind GetKind() const noexcept { return m_kind; }

private:
    Etc1001204::JTCMonitor* m_monitor = nullptr;
    CRITICAL_SECTION* m_criticalSection = nullptr;
    Etc1001204::JTCRecursiveMutex* m_recursiveMutex = nullptr;
    Kind m_kind;
    bool m_held = false;
};
