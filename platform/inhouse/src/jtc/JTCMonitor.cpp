#include "jtc/JTCMonitor.h"

#include <chrono>

namespace Etc1001204::detail {

void RecursiveLockCore::lock()
{
    const auto me = std::this_thread::get_id();
    std::unique_lock<std::mutex> state(m_state);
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
    if (--m_depth == 0) {
        m_owner = std::thread::id();
        state.unlock();
        m_free.notify_one();
    }
}

bool RecursiveLockCore::heldByCaller() const
{
    std::lock_guard<std::mutex> state(m_state);
    return m_depth > 0 && m_owner == std::this_thread::get_id();
}

}  // namespace Etc1001204::detail

namespace Etc1001204 {

void JTCMonitor::wait() { waitImpl(-1); }

bool JTCMonitor::wait(long timeoutMs) { return waitImpl(timeoutMs < 0 ? 0 : timeoutMs); }

bool JTCMonitor::waitImpl(long timeoutMs)
{
    const auto me = std::this_thread::get_id();
    std::unique_lock<std::mutex> state(m_state);
    if (m_depth == 0 || m_owner != me)
        throw JTCIllegalMonitorStateException("wait on a monitor that the calling thread does not hold");

    // Give the lock up completely; the state mutex stays held until the wait
    // starts, so no notification can slip in between.
    const std::size_t depth = m_depth;
    m_depth = 0;
    m_owner = std::thread::id();
    m_free.notify_one();

    bool woken = true;
    if (timeoutMs < 0)
        m_signal.wait(state);
    else
        woken = m_signal.wait_for(state, std::chrono::milliseconds(timeoutMs)) == std::cv_status::no_timeout;

    m_free.wait(state, [this] { return m_depth == 0; });
    m_owner = me;
    m_depth = depth;
    return woken;
}

void JTCMonitor::notify()
{
    std::lock_guard<std::mutex> state(m_state);
    if (m_depth == 0 || m_owner != std::this_thread::get_id())
        throw JTCIllegalMonitorStateException("notify on a monitor that the calling thread does not hold");
    m_signal.notify_one();
}

void JTCMonitor::notifyAll()
{
    std::lock_guard<std::mutex> state(m_state);
    if (m_depth == 0 || m_owner != std::this_thread::get_id())
        throw JTCIllegalMonitorStateException("notifyAll on a monitor that the calling thread does not hold");
    m_signal.notify_all();
}

}  // namespace Etc1001204
