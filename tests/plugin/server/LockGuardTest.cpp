/*
 * Tests LockGuard over three lock kinds: a Win32 critical section, a JTCMonitor and a
 * JTCRecursiveMutex. Each kind is wrapped in a LockUnderTest that builds a guard and probes the
 * lock by trying it from a new thread. A try from the same thread could succeed on a lock it
 * already holds. The tests check that a guard reports its kind, holds the lock for its scope and
 * releases it on an exception. They also check that an early Release is not repeated when the
 * guard is destroyed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "server/LockGuard.h"

namespace lock_guard_test {

using Etc1001204::JTCMonitor;
using Etc1001204::JTCRecursiveMutex;

// One lock of each kind behind a common face: make a guard, try the lock from another thread.
struct LockUnderTest {
    const char* name;
    std::function<std::unique_ptr<LockGuard>()> guard;
    // True means the lock was free: another thread took it and gave it back.
    std::function<bool()> otherThreadCanTake;
    LockGuard::Kind kind;
};

// Runs tryTake on a new thread and joins before returning, which keeps taken and tryTake alive for
// the thread's whole run and stops the probe overlapping the caller's next step.
template <class TryTake>
bool FromOtherThread(TryTake tryTake)
{
    bool taken = false;
    std::thread([&] { taken = tryTake(); }).join();
    return taken;
}

class LockGuardTest : public ::testing::Test {
protected:
    // The critical section is initialised and deleted for each test; the monitor and mutex are
    // plain members.
    void SetUp() override { InitializeCriticalSection(&m_cs); }
    void TearDown() override { DeleteCriticalSection(&m_cs); }

    // The lambdas capture this, so the returned list must not outlive the fixture.
    std::vector<LockUnderTest> Locks()
    {
        return {
            {"critical section", [this] { return std::make_unique<LockGuard>(&m_cs); },
             [this] {
                 return FromOtherThread([this] {
                     // Leaving right after a successful try puts the lock back as it was, so a
                     // probe has no lasting effect.
                     if (!TryEnterCriticalSection(&m_cs)) return false;
                     LeaveCriticalSection(&m_cs);
                     return true;
                 });
             },
             LockGuard::kCriticalSection},
            {"monitor", [this] { return std::make_unique<LockGuard>(&m_monitor); },
             [this] {
                 return FromOtherThread([this] {
                     if (!m_monitor.trylock()) return false;
                     m_monitor.unlock();
                     return true;
                 });
             },
             LockGuard::kMonitor},
            {"recursive mutex", [this] { return std::make_unique<LockGuard>(&m_mutex); },
             [this] {
                 return FromOtherThread([this] {
                     if (!m_mutex.trylock()) return false;
                     m_mutex.unlock();
                     return true;
                 });
             },
             LockGuard::kRecursiveMutex},
        };
    }

    CRITICAL_SECTION m_cs;
    JTCMonitor m_monitor;
    JTCRecursiveMutex m_mutex;
};

TEST_F(LockGuardTest, HoldsTheLockForTheScopeAndReleasesItOnAnException)
{
    for (const auto& lock : Locks()) {
        bool heldInside = false;
        try {
            auto guard = lock.guard();
            EXPECT_EQ(guard->GetKind(), lock.kind) << lock.name;
            // Probes while the guard is alive; the throw then leaves the scope through the guard's
            // destructor.
            heldInside = !lock.otherThreadCanTake();
            throw std::runtime_error("leave the scope");
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(heldInside) << lock.name;
        EXPECT_TRUE(lock.otherThreadCanTake()) << lock.name;
    }
}

TEST_F(LockGuardTest, EarlyReleaseIsNotRepeatedAtTheEnd)
{
    // The thread holds each lock once on its own; a guard that released twice
    // would give that hold away too.
    for (const auto& lock : Locks()) {
        auto outer = lock.guard();
        {
            auto inner = lock.guard();
            inner->Release();
            // outer still holds the lock after inner's early release.
            EXPECT_FALSE(lock.otherThreadCanTake()) << lock.name;
        }
        EXPECT_FALSE(lock.otherThreadCanTake()) << lock.name;
        outer.reset();
        // Only once outer is gone is the lock free.
        EXPECT_TRUE(lock.otherThreadCanTake()) << lock.name;
    }
}

}  // namespace lock_guard_test
