/*
 * Checks BasicThreadCallScope, a guard whose constructor adopts the thread, asks the object for
 * its locale and opens a resource-manager thread scope with it. Its destructor closes that scope,
 * then ends the adoption. Recording types replace the adoption and resource manager and log each
 * step into g_calls, so the whole order can be compared at once, also when the body throws. The
 * last test uses the real ThreadCallScope and checks the thread's locale, adoption and scope depth
 * during and after the call.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "server/ThreadCallScope.h"
#include "qorlib/SAssert.h"

namespace thread_call_scope_test {

using Etc1001204::JTCThread;
using QorLib301::SResManager;

// Shared by the recording types because their static members cannot hold per-test state; SetUp
// clears both.
std::vector<std::string> g_calls;
HRESULT g_initializeResult = S_OK;

struct RecordingAdoption {
    RecordingAdoption() { g_calls.push_back("adopt"); }
    ~RecordingAdoption() { g_calls.push_back("adoption end"); }
};

struct RecordingResourceManager {
    static HRESULT ThreadInitialize(LCID locale, DWORD* cookie)
    {
        g_calls.push_back("scope open " + std::to_string(locale));
        // A failure returns before the cookie is written, so the scope has nothing to close.
        if (FAILED(g_initializeResult)) return g_initializeResult;
        *cookie = 77;
        return S_OK;
    }
    static HRESULT ThreadUninitialize(DWORD cookie)
    {
        g_calls.push_back("scope close " + std::to_string(cookie));
        return S_OK;
    }
};

using RecordingScope = BasicThreadCallScope<RecordingAdoption, RecordingResourceManager>;

struct LocaleObject {
    LCID locale;
    LCID GetObjectLocale()
    {
        g_calls.push_back("GetObjectLocale");
        return locale;
    }
};

class ThreadCallScopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_initializeResult = S_OK;
        QorLib301::SAssertLog::Reset();
        QorLib301::SAssertLog::StartRecording();
    }
};

TEST_F(ThreadCallScopeTest, AdoptsOpensRunsClosesAndEndsInThatOrder)
{
    const std::vector<std::string> expected = {"adopt",       "GetObjectLocale", "scope open 1031",
                                               "body",        "scope close 77",  "adoption end"};
    LocaleObject object{1031};
    {
        RecordingScope scope(object);
        g_calls.push_back("body");
    }
    EXPECT_EQ(g_calls, expected);

    g_calls.clear();
    try {
        // The pointer form of the constructor gives the same sequence. Its destructor runs while
        // the exception unwinds, so close and end still follow body.
        RecordingScope scope(&object);
        g_calls.push_back("body");
        throw std::runtime_error("body fails");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(g_calls, expected);
}

TEST_F(ThreadCallScopeTest, ScopeThatDidNotOpenIsNotClosed)
{
    // When the open fails, the close step is skipped, but adoption still ends.
    g_initializeResult = E_POINTER;
    LocaleObject object{1033};
    {
        RecordingScope scope(object);
    }
    EXPECT_EQ(g_calls, (std::vector<std::string>{"adopt", "GetObjectLocale", "scope open 1033", "adoption end"}));
}

TEST_F(ThreadCallScopeTest, RealScopeSetsTheThreadsLocaleAndAdoptionForTheCall)
{
    struct Object {
        LCID GetObjectLocale() const { return 0x0407; }
    } object;

    DWORD outer = 0;
    // An outer scope opened first shows that the call's scope nests: afterwards the locale returns
    // to the outer one and the depth is back to 1.
    ASSERT_EQ(SResManager::ThreadInitialize(0x040C, &outer), S_OK);
    for (bool throws : {false, true}) {
        try {
            ThreadCallScope scope(object);
            EXPECT_TRUE(JTCThread::isAdopted());
            EXPECT_EQ(SResManager::GetThreadLocale(), 0x0407u);
            LCID otherThreadLocale = 0;
            // The locale is per thread, so a new thread still sees the default.
            std::thread([&] { otherThreadLocale = SResManager::GetThreadLocale(); }).join();
            EXPECT_EQ(otherThreadLocale, SResManager::kDefaultLocale);
            if (throws) throw 1;
        } catch (int) {
        }
        EXPECT_FALSE(JTCThread::isAdopted()) << throws;
        EXPECT_EQ(SResManager::GetThreadLocale(), 0x040Cu) << throws;
        EXPECT_EQ(SResManager::ThreadScopeDepth(), 1u) << throws;
    }
    EXPECT_EQ(SResManager::ThreadUninitialize(outer), S_OK);
    // No failed assertion was recorded along the way.
    EXPECT_TRUE(QorLib301::SAssertLog::Records().empty());
}

}  // namespace thread_call_scope_test
