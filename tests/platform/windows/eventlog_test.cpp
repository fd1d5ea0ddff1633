// The event log keeps every field of every reported event.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "win/windows.h"

namespace {

// Each test starts from an empty list of recorded events, because the log is shared by the whole
// process and earlier events would shift the counts and indexes checked below. Clear leaves
// registered sources usable, so the number of open sources is compared with a starting value
// rather than with zero.
class EventLog : public ::testing::Test {
protected:
    void SetUp() override { win::eventlog::Clear(); }
};

}  // namespace

TEST_F(EventLog, ReportedEventsKeepEveryField)
{
    // Other code may already hold sources, so the count is read here first. Registering must raise
    // it by exactly one, and deregistering must bring it back.
    const std::size_t open = win::eventlog::OpenSources();
    HANDLE source = RegisterEventSourceW(nullptr, u"Vantor OLAP Client");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(win::eventlog::OpenSources(), open + 1);

    // The strings are an ordinary message, an empty string and one with a character outside ASCII.
    // The recorded copies must keep the empty entry and every UTF-16 unit.
    LPCWSTR strings[] = {u"Analysis Plugin: Unexpected Error at line: 441", u"", u"second \u20AC"};
    // The payload holds a zero byte, so it has to be stored by its given size (4) and not cut off
    // at the first zero.
    BYTE data[] = {0xDE, 0xAD, 0x00, 0xBE};
    // The test checks only that passing a non-null SID pointer sets hasUserSid.
    int sid = 0;
    ASSERT_EQ(ReportEventW(source, EVENTLOG_ERROR_TYPE, 513, 0xC2011000, &sid, 3, sizeof data, strings, data), TRUE);
    // The second report has no strings, no data and a null SID. It covers the empty case and
    // checks that events stay in report order, at index 0 and then 1.
    ASSERT_EQ(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 7, nullptr, 0, 0, nullptr, nullptr), TRUE);
    EXPECT_EQ(DeregisterEventSource(source), TRUE);
    EXPECT_EQ(win::eventlog::OpenSources(), open);

    const std::vector<win::eventlog::Event> events = win::eventlog::Events();
    ASSERT_EQ(events.size(), 2u);
    const win::eventlog::Event& error = events[0];
    // A null server name given at registration is recorded as an empty string.
    EXPECT_EQ(error.server, u"");
    EXPECT_EQ(error.source, u"Vantor OLAP Client");
    EXPECT_EQ(error.type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(error.category, 513);
    EXPECT_EQ(error.eventId, 0xC2011000u);
    EXPECT_TRUE(error.hasUserSid);
    EXPECT_EQ(error.strings, (std::vector<std::u16string>{strings[0], strings[1], strings[2]}));
    EXPECT_EQ(error.data, (std::vector<BYTE>{0xDE, 0xAD, 0x00, 0xBE}));

    const win::eventlog::Event& info = events[1];
    EXPECT_EQ(info.type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(info.eventId, 7u);
    EXPECT_FALSE(info.hasUserSid);
    EXPECT_TRUE(info.strings.empty());
    EXPECT_TRUE(info.data.empty());
}

TEST_F(EventLog, TheServerNameIsRecorded)
{
    // The server name is recorded exactly as given, leading backslashes included.
    HANDLE source = RegisterEventSourceW(u"\\\\reports", u"Source");
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(ReportEventW(source, EVENTLOG_WARNING_TYPE, 1, 2, nullptr, 0, 0, nullptr, nullptr), TRUE);
    DeregisterEventSource(source);
    ASSERT_EQ(win::eventlog::Events().size(), 1u);
    EXPECT_EQ(win::eventlog::Events()[0].server, u"\\\\reports");
}

TEST_F(EventLog, InvalidOrDeregisteredHandlesRecordNothing)
{
    HANDLE source = RegisterEventSourceW(nullptr, u"Source");
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(DeregisterEventSource(source), TRUE);
    LPCWSTR strings[] = {u"lost"};
    // A deregistered handle, a null handle and INVALID_HANDLE_VALUE must each be refused the same
    // way.
    for (HANDLE handle : {source, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        // The last error is reset before each call, so ERROR_INVALID_HANDLE must come from this
        // failing call and not an earlier one.
        SetLastError(0);
        EXPECT_EQ(ReportEventW(handle, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr), FALSE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    SetLastError(0);
    EXPECT_EQ(DeregisterEventSource(source), FALSE) << "deregistered twice";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // Handle values are not given out again, so the stale handle stays invalid even after a new
    // registration.
    HANDLE next = RegisterEventSourceW(nullptr, u"Source");
    EXPECT_NE(next, source) << "a handle value is not given out again";
    EXPECT_EQ(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr), FALSE);
    DeregisterEventSource(next);
    // None of the refused reports may leave an event behind.
    EXPECT_TRUE(win::eventlog::Events().empty());
}

TEST_F(EventLog, MissingArgumentsAreRefused)
{
    SetLastError(0);
    // A null source name is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(RegisterEventSourceW(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    HANDLE source = RegisterEventSourceW(nullptr, u"Source");
    LPCWSTR withNull[] = {u"a", nullptr};
    // Three malformed reports follow: a count of 2 with a null string array, an array holding a
    // null entry, and a data size of 4 with null data. Only the last call's error code is checked.
    EXPECT_EQ(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 2, 0, nullptr, nullptr), FALSE);
    EXPECT_EQ(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 2, 0, withNull, nullptr), FALSE);
    EXPECT_EQ(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 0, 4, nullptr, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DeregisterEventSource(source);
    EXPECT_TRUE(win::eventlog::Events().empty());
}

TEST_F(EventLog, ClearForgetsEventsButNotSources)
{
    HANDLE source = RegisterEventSourceW(nullptr, u"Source");
    ASSERT_EQ(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr), TRUE);
    win::eventlog::Clear();
    EXPECT_TRUE(win::eventlog::Events().empty());
    // The handle registered before Clear still reports, so Clear drops only the recorded events.
    EXPECT_EQ(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 2, nullptr, 0, 0, nullptr, nullptr), TRUE);
    EXPECT_EQ(win::eventlog::Events().size(), 1u);
    DeregisterEventSource(source);
}

TEST_F(EventLog, ManyThreadsReportAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kEvents = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread stores its index in the category and its loop counter in eventId, so the
        // interleaved log can be sorted back out per thread.
        threads.emplace_back([t] {
            for (int i = 0; i < kEvents; ++i) {
                HANDLE source = RegisterEventSourceW(nullptr, u"Threads");
                ReportEventW(source, EVENTLOG_ERROR_TYPE, static_cast<WORD>(t), static_cast<DWORD>(i), nullptr, 0, 0,
                             nullptr, nullptr);
                DeregisterEventSource(source);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::vector<win::eventlog::Event> events = win::eventlog::Events();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kThreads * kEvents));
    // next[t] is the eventId expected next from thread t, and the category picks t. Each thread's
    // ids must appear as 0, 1, …, 99 in order, among 8 × 100 = 800 events, so no report is lost or
    // reordered within its thread.
    std::vector<int> next(kThreads, 0);
    for (const win::eventlog::Event& event : events) {
        EXPECT_EQ(event.eventId, static_cast<DWORD>(next[event.category]++)) << "each thread's events in its order";
    }
}
