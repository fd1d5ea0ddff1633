/*
 * Implements a recursive lock on a mutex and a condition variable: the owning thread's id and a
 * depth count record who holds it and how often. JTCRecursiveMutex and JTCMonitor only forward to
 * it.
 */
#include "jtc/JTCMonitor.h"

namespace Etc1001204::detail {

void RecursiveLockCore::lock()
{
    const auto me = std::this_thread::get_id();
    std::unique_lock<std::mutex> state(m_state);
    // Re-entry by the owner only deepens the count; any other thread waits until the depth is back
    // to zero.
    if (m_depth > 0 && m_owner == me) {
        ++m_depth;
        return;
    }
    m_free.wait(state, [this] { return m_depth == 0; });
    m_owner = me;
    m_depth = 1;
}

bool RecursiveLockCore::tryLock()
{
    const auto me = std::this_thread::get_id();
    std::lock_guard<std::mutex> state(m_state);
    if (m_depth > 0 && m_owner != me) return false;
    m_owner = me;
    ++m_depth;
    return true;
}

void RecursiveLockCore::unlock()
{
    std::unique_lock<std::mutex> state(m_state);
    if (m_depth == 0 || m_owner != std::this_thread::get_id())
        throw JTCIllegalMonitorStateException("unlock of a lock that the calling thread does not hold");
    // Only the last unlock frees the lock; the state mutex is released before notifying, so the
    // woken waiter can take it at once.
    if (--m_depth == 0) {
        m_owner = std::thread::id();
        state.unlock();
        m_free.notify_one();
    }
}

}  // namespace Etc1001204::detail

namespace Etc1001204 {

void JTCRecursiveMutex::lock() { m_core.lock(); }
bool JTCRecursiveMutex::trylock() { return m_core.tryLock(); }
void JTCRecursiveMutex::unlock() { m_core.unlock(); }

void JTCMonitor::lock() { RecursiveLockCore::lock(); }
bool JTCMonitor::trylock() { return RecursiveLockCore::tryLock(); }
void JTCMonitor::unlock() { RecursiveLockCore::unlock(); }

}  // namespace Etc1001204
