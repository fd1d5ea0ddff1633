#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "jtc/jtc.h"

using namespace Etc1001204;

TEST(JTCAdoptCurrentThread, AdoptsTheCallingThreadForItsLifetimeAndNests)
{
    EXPECT_FALSE(JTCThread::isAdopted());
    {
        JTCAdoptCurrentThread outer;
        EXPECT_TRUE(JTCThread::isAdopted());
        bool otherAdopted = true;
        std::thread([&] { otherAdopted = JTCThread::isAdopted(); }).join();
        EXPECT_FALSE(otherAdopted);
        {
            JTCAdoptCurrentThread inner;
            EXPECT_EQ(JTCThread::adoptionDepth(), 2u);
        }
        EXPECT_TRUE(JTCThread::isAdopted());
    }
    EXPECT_FALSE(JTCThread::isAdopted());
}

namespace {
template <class Lock>
bool OtherThreadCanTake(Lock& lock)
{
    bool taken = false;
    std::thread([&] {
        taken = lock.trylock();
        if (taken) lock.unlock();
    }).join();
    return taken;
}
}  // namespace

TEST(JTCRecursiveMutex, OwnerMayLockAgainAndOthersWaitForTheLastUnlock)
{
    JTCRecursiveMutex mutex;
    mutex.lock();
    mutex.lock();
    EXPECT_TRUE(mutex.trylock());
    EXPECT_FALSE(OtherThreadCanTake(mutex));
    mutex.unlock();
    mutex.unlock();
    EXPECT_FALSE(OtherThreadCanTake(mutex));
    mutex.unlock();
    EXPECT_TRUE(OtherThreadCanTake(mutex));
}

TEST(JTCRecursiveMutex, UnlockByAThreadThatDoesNotHoldItThrowsAndKeepsTheLock)
{
    JTCRecursiveMutex mutex;
    EXPECT_THROW(mutex.unlock(), JTCIllegalMonitorStateException);
    mutex.lock();
    bool threw = false;
    std::thread([&] {
        try {
            mutex.unlock();
        } catch (const JTCIllegalMonitorStateException&) {
            threw = true;
        }
    }).join();
    EXPECT_TRUE(threw);
    EXPECT_FALSE(OtherThreadCanTake(mutex));
    mutex.unlock();
    EXPECT_TRUE(OtherThreadCanTake(mutex));
}

TEST(JTCMonitor, WaitGivesUpEveryLevelOfTheLockAndTakesThemBack)
{
    JTCMonitor monitor;
    bool ready = false;
    std::atomic<bool> waiting{false};

    std::thread notifier([&] {
        while (!waiting.load()) std::this_thread::yield();
        monitor.lock();  // possible only while the waiter waits
        ready = true;
        monitor.notify();
        monitor.unlock();
    });

    monitor.lock();
    monitor.lock();
    waiting = true;
    while (!ready) monitor.wait();
    notifier.join();

    // Both levels are held again.
    EXPECT_FALSE(OtherThreadCanTake(monitor));
    monitor.unlock();
    EXPECT_FALSE(OtherThreadCanTake(monitor));
    monitor.unlock();
    EXPECT_TRUE(OtherThreadCanTake(monitor));
    EXPECT_THROW(monitor.unlock(), JTCIllegalMonitorStateException);
}

TEST(JTCMonitor, NotifyAllWakesEveryWaiter)
{
    JTCMonitor monitor;
    bool go = false;
    int done = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            monitor.lock();
            while (!go) monitor.wait();
            ++done;
            monitor.unlock();
        });
    monitor.lock();
    go = true;
    monitor.notifyAll();
    monitor.unlock();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(done, 3);
}

TEST(JTCMonitor, TimedWaitReturnsFalseWhenNobodyNotifies)
{
    JTCMonitor monitor;
    monitor.lock();
    EXPECT_FALSE(monitor.wait(10));
    EXPECT_FALSE(OtherThreadCanTake(monitor));  // held again after the timeout
    monitor.unlock();
}

TEST(JTCMonitor, WaitAndNotifyWithoutTheLockThrow)
{
    JTCMonitor monitor;
    EXPECT_THROW(monitor.wait(), JTCIllegalMonitorStateException);
    EXPECT_THROW(monitor.wait(1), JTCIllegalMonitorStateException);
    EXPECT_THROW(monitor.notify(), JTCIllegalMonitorStateException);
    EXPECT_THROW(monitor.notifyAll(), JTCIllegalMonitorStateException);
    EXPECT_TRUE(OtherThreadCanTake(monitor));
}
