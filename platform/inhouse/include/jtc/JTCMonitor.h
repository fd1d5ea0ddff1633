// The threads library (Etc1001204): locks.
//
// JTCRecursiveMutex: a lock that its owner may take again; it is free once
// every lock has been matched by an unlock.
// JTCMonitor: the monitor's lock, recursive in the same way.
//
// Unlocking without holding the lock throws JTCIllegalMonitorStateException and
// leaves the lock as it was.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Etc1001204 {

class JTCIllegalMonitorStateException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

namespace detail {
// Owner and depth of a recursive lock, with the mutex and condition that guard them.
class RecursiveLockCore {
public:
    void lock();
    bool tryLock();
    void unlock();

private:
    std::mutex m_state;
    std::condition_variable m_free;
    std::thread::id m_owner;
    std::size_t m_depth = 0;
};
}  // namespace detail

class JTCRecursiveMutex {
public:
    JTCRecursiveMutex() = default;
    JTCRecursiveMutex(const JTCRecursiveMutex&) = delete;
    JTCRecursiveMutex& operator=(const JTCRecursiveMutex&) = delete;

    void lock();
    bool trylock();
    void unlock();

private:
    detail::RecursiveLockCore m_core;
};

class JTCMonitor : private detail::RecursiveLockCore {
public:
    JTCMonitor() = default;
    JTCMonitor(const JTCMonitor&) = delete;
    JTCMonitor& operator=(const JTCMonitor&) = delete;

    void lock();
    bool trylock();
    void unlock();
};

}  // namespace Etc1001204
