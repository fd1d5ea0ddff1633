/*
 * Checks two parts of the in-house thread library. Adopting the calling thread lasts for the scope
 * of a JTCAdoptCurrentThread and is seen only by that thread. JTCRecursiveMutex and JTCMonitor
 * both behave as a recursive lock owned by one thread. Each probe runs on a second std::thread
 * that is joined before the check, because both adoption and ownership belong to a thread.
 */
#include <gtest/gtest.h>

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
            EXPECT_TRUE(JTCThread::isAdopted());
        }
        // Leaving the inner scope keeps the outer adoption, so adoptions nest and the inner
        // destructor does not clear the state.
        EXPECT_TRUE(JTCThread::isAdopted());
    }
    EXPECT_FALSE(JTCThread::isAdopted());
}

namespace {
template <class Lock>
bool OtherThreadCanTake(Lock& lock)
{
    bool taken = false;
    // The probe runs on a fresh thread and is joined before returning. A successful trylock is
    // undone at once, so the lock is left as it was.
    std::thread([&] {
        taken = lock.trylock();
        if (taken) lock.unlock();
    }).join();
    return taken;
}
}  // namespace

// The monitor's lock behaves as the recursive mutex does.
template <class Lock>
class RecursiveLock : public ::testing::Test {};
using RecursiveLocks = ::testing::Types<JTCRecursiveMutex, JTCMonitor>;
TYPED_TEST_SUITE(RecursiveLock, RecursiveLocks);

TYPED_TEST(RecursiveLock, OwnerMayLockAgainAndOthersWaitForTheLastUnlock)
{
    TypeParam mutex;
    mutex.lock();
    mutex.lock();
    // trylock by the owner succeeds and adds a third level, so three unlocks are needed before
    // another thread can take the lock.
    EXPECT_TRUE(mutex.trylock());
    EXPECT_FALSE(OtherThreadCanTake(mutex));
    mutex.unlock();
    mutex.unlock();
    EXPECT_FALSE(OtherThreadCanTake(mutex));
    mutex.unlock();
    EXPECT_TRUE(OtherThreadCanTake(mutex));
}

TYPED_TEST(RecursiveLock, UnlockByAThreadThatDoesNotHoldItThrowsAndKeepsTheLock)
{
    TypeParam mutex;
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
