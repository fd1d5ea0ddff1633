/*
 * Tests SResManager's per-thread locale scopes and its nested Initialize/Terminate count, with
 * SAssertLog recording each reported misuse so a test can count the reports. Each ThreadInitialize
 * pushes a locale onto the calling thread's own stack and hands back a cookie. ThreadUninitialize
 * accepts only the cookie of the innermost open scope, so scopes must close in reverse order of
 * opening. A refused close returns E_INVALIDARG, logs one record and leaves the stack as it was.
 * Each test starts with an empty log and an empty stack on its thread, checked by the fixture.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "qorlib/SAssert.h"
#include "qorlib/SResManager.h"

using QorLib301::SAssertLog;
using QorLib301::SResManager;

namespace {

constexpr LCID kGerman = 0x0407;
constexpr LCID kFrench = 0x040C;
constexpr LCID kJapanese = 0x0411;

// Clears the assertion log before and after each test, so a record counted in one test always
// comes from that test.
class ResManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SAssertLog::Reset();
        SAssertLog::StartRecording();
        // A nonzero depth means an earlier test on this thread left a scope open. Asserting in
        // SetUp stops this test before its body runs, instead of letting it fail for a reason that
        // is not its own.
        ASSERT_EQ(SResManager::ThreadScopeDepth(), 0u);
    }
    void TearDown() override { SAssertLog::Reset(); }
};

}  // namespace

TEST_F(ResManagerTest, NestedScopesRestoreTheOuterLocale)
{
    EXPECT_EQ(SResManager::GetThreadLocale(), SResManager::kDefaultLocale);
    DWORD outer = 0, inner = 0;
    ASSERT_EQ(SResManager::ThreadInitialize(kGerman, &outer), S_OK);
    EXPECT_EQ(SResManager::GetThreadLocale(), kGerman);
    ASSERT_EQ(SResManager::ThreadInitialize(kFrench, &inner), S_OK);
    // Nested scopes get distinct cookies, which lets ThreadUninitialize tell which scope a close
    // refers to.
    EXPECT_NE(inner, outer);
    EXPECT_EQ(SResManager::GetThreadLocale(), kFrench);

    // Closing the innermost scope pops one level, so the locale goes back to the outer scope's
    // German and not to the default.
    EXPECT_EQ(SResManager::ThreadUninitialize(inner), S_OK);
    EXPECT_EQ(SResManager::GetThreadLocale(), kGerman);
    EXPECT_EQ(SResManager::ThreadUninitialize(outer), S_OK);
    EXPECT_EQ(SResManager::GetThreadLocale(), SResManager::kDefaultLocale);
    // Opening and closing in strict reverse order must produce no assertion records at all.
    EXPECT_TRUE(SAssertLog::Records().empty());
}

TEST_F(ResManagerTest, ThreadsHaveIndependentStacks)
{
    // Both threads hold a scope at the same time; neither sees the other's.
    std::barrier bothOpen(2);
    // The second barrier holds back the other thread's second read until the main thread has
    // closed its own scope. That read then shows the close did not reach into the other thread's
    // stack.
    std::barrier firstClosed(2);
    LCID seenByOther = 0, seenByOtherAfterFirstClosed = 0;
    std::thread other([&] {
        DWORD cookie = 0;
        SResManager::ThreadInitialize(kJapanese, &cookie);
        bothOpen.arrive_and_wait();
        seenByOther = SResManager::GetThreadLocale();
        firstClosed.arrive_and_wait();
        seenByOtherAfterFirstClosed = SResManager::GetThreadLocale();
        SResManager::ThreadUninitialize(cookie);
    });

    DWORD cookie = 0;
    SResManager::ThreadInitialize(kGerman, &cookie);
    bothOpen.arrive_and_wait();
    EXPECT_EQ(SResManager::GetThreadLocale(), kGerman);
    EXPECT_EQ(SResManager::ThreadUninitialize(cookie), S_OK);
    firstClosed.arrive_and_wait();
    other.join();

    EXPECT_EQ(seenByOther, kJapanese);
    // Still Japanese after the main thread closed its German scope, so each thread pops only its
    // own stack.
    EXPECT_EQ(seenByOtherAfterFirstClosed, kJapanese);
    EXPECT_EQ(SResManager::GetThreadLocale(), SResManager::kDefaultLocale);
    EXPECT_TRUE(SAssertLog::Records().empty());
}

TEST_F(ResManagerTest, ClosingAScopeThatIsNotTheInnermostIsReportedAndChangesNothing)
{
    DWORD outer = 0, inner = 0;
    SResManager::ThreadInitialize(kGerman, &outer);
    SResManager::ThreadInitialize(kFrench, &inner);

    // The cookie comes from a scope that is opened and closed on a short-lived thread, so it was
    // really handed out, but never on this thread.
    DWORD foreign = 0;  // a cookie of another thread's scope
    std::thread([&] {
        SResManager::ThreadInitialize(kJapanese, &foreign);
        SResManager::ThreadUninitialize(foreign);
    }).join();

    struct Case {
        const char* name;
        DWORD cookie;
    };
    // The three refused closes are: the outer scope while the inner one is still open, a cookie
    // from another thread, and 0, which was never issued.
    const Case cases[] = {{"outer before inner", outer}, {"another thread's cookie", foreign},
                          {"never handed out", 0}};
    for (const auto& c : cases) {
        // The log is cleared per case so that "exactly one record" belongs to that case alone.
        SAssertLog::ClearRecords();
        EXPECT_EQ(SResManager::ThreadUninitialize(c.cookie), E_INVALIDARG) << c.name;
        EXPECT_EQ(SAssertLog::Records().size(), 1u) << c.name;
        // Depth stays 2 and the locale stays French, so a refused close pops nothing.
        EXPECT_EQ(SResManager::ThreadScopeDepth(), 2u) << c.name;
        EXPECT_EQ(SResManager::GetThreadLocale(), kFrench) << c.name;
    }

    // The stack is intact: the scopes still close in order.
    EXPECT_EQ(SResManager::ThreadUninitialize(inner), S_OK);
    EXPECT_EQ(SResManager::GetThreadLocale(), kGerman);
    EXPECT_EQ(SResManager::ThreadUninitialize(outer), S_OK);

    SAssertLog::ClearRecords();
    // Closing a cookie a second time after the stack is empty is refused, and the depth stays at 0
    // rather than going below it.
    EXPECT_EQ(SResManager::ThreadUninitialize(outer), E_INVALIDARG);  // closed twice
    EXPECT_EQ(SAssertLog::Records().size(), 1u);
    EXPECT_EQ(SResManager::ThreadScopeDepth(), 0u);
}

TEST_F(ResManagerTest, NullCookieIsRefused)
{
    // Without somewhere to write the cookie the call returns E_POINTER and pushes nothing, so no
    // scope is left open that could never be closed.
    EXPECT_EQ(SResManager::ThreadInitialize(kGerman, nullptr), E_POINTER);
    EXPECT_EQ(SResManager::ThreadScopeDepth(), 0u);
    EXPECT_EQ(SResManager::GetThreadLocale(), SResManager::kDefaultLocale);
}

TEST_F(ResManagerTest, InitializeAndTerminateNest)
{
    // Two Initialize calls need two Terminate calls. A balanced sequence logs nothing.
    SResManager::Initialize();
    SResManager::Initialize();
    SResManager::Terminate();
    SResManager::Terminate();
    EXPECT_TRUE(SAssertLog::Records().empty());

    SResManager::Terminate();  // one too many: reported, count stays 0
    EXPECT_EQ(SAssertLog::Records().size(), 1u);
    // The extra Terminate left the count at 0 instead of going negative, so this pair balances
    // again and adds no second record.
    SResManager::Initialize();
    SResManager::Terminate();
    EXPECT_EQ(SAssertLog::Records().size(), 1u);
}
