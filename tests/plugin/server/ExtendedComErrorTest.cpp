/*
 * Tests ExtendedComError, ThrowIfFailed and ReportToEventLog. ExtendedComError builds its
 * description from a message and a decimal line, carries no IErrorInfo, and each copy owns a
 * separate description. ThrowIfFailed throws a plain _com_error only for failing codes. The
 * logging tests use the fixture's registry and event log to show that an event is written only
 * when a REG_DWORD Logging value has bit 0 set. They also show that the event has fixed source,
 * type, category and ID, and that each report leaves no event source open, even from many threads
 * at once.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EventLogFixture.h"
#include "com/errorinfo.h"

namespace extended_com_error_test {

// Copies the description by its BSTR length rather than up to the first NUL.
std::u16string Description(const ExtendedComError& e)
{
    BSTR d = e.GetDescription();
    return std::u16string(d, SysStringLen(d));
}

class LoggingTest : public EventLogFixture {};

TEST(ExtendedComError, DescriptionIsTheMessageAndTheDecimalLine)
{
    struct Case {
        const OLECHAR* message;
        LONG line;
        std::u16string expected;
    };
    // Edge rows: INT32_MIN shows the minus sign and all ten digits, an empty message gives just
    // the digits, and a null message acts as an empty one.
    const Case cases[] = {
        {u"Analysis Plugin: Unexpected Error at line: ", 441, u"Analysis Plugin: Unexpected Error at line: 441"},
        {u"at line: ", 0, u"at line: 0"},
        {u"at line: ", -12, u"at line: -12"},
        {u"", INT32_MIN, u"-2147483648"},
        {u"x", INT32_MAX, u"x2147483647"},
        {nullptr, 5, u"5"},
    };
    for (const auto& c : cases) {
        ExtendedComError e(E_INVALIDARG, c.message, c.line);
        EXPECT_EQ(Description(e), c.expected);
        EXPECT_EQ(e.Error(), E_INVALIDARG);
    }
}

TEST(ExtendedComError, CarriesNoErrorObjectEvenWhenTheThreadHasOne)
{
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    IErrorInfo* info = nullptr;
    create->QueryInterface(uuidof<IErrorInfo>(), reinterpret_cast<void**>(&info));
    // An error object is set on the thread first, so a null ErrorInfo below shows the constructor
    // does not pick it up.
    SetErrorInfo(0, info);
    info->Release();
    create->Release();

    ExtendedComError e(E_FAIL, u"m", 1);
    EXPECT_EQ(e.ErrorInfo(), nullptr);
    // Clears the thread's error object so it does not reach later tests.
    SetErrorInfo(0, nullptr);
}

TEST(ExtendedComError, CopyOwnsItsOwnDescription)
{
    std::optional<ExtendedComError> original(std::in_place, E_OUTOFMEMORY, u"line: ", 3);
    ExtendedComError copy(*original);
    ExtendedComError assigned(E_FAIL, u"other", 9);
    assigned = *original;
    // Different BSTR pointers show that copy construction and assignment each allocate their own
    // description; the checks after reset confirm the text outlives the original.
    EXPECT_NE(copy.GetDescription(), original->GetDescription());
    EXPECT_NE(assigned.GetDescription(), original->GetDescription());
    original.reset();  // frees the original's description

    EXPECT_EQ(copy.Error(), E_OUTOFMEMORY);
    EXPECT_EQ(Description(copy), u"line: 3");
    EXPECT_EQ(assigned.Error(), E_OUTOFMEMORY);
    EXPECT_EQ(Description(assigned), u"line: 3");

    const ExtendedComError& self = assigned;
    // Self-assignment through a reference must not free the description before copying it.
    assigned = self;  // self-assignment keeps the text
    EXPECT_EQ(Description(assigned), u"line: 3");
}

TEST(ThrowIfFailed, SuccessCodesReturnFailuresThrowAPlainComError)
{
    EXPECT_NO_THROW(ThrowIfFailed(S_OK));
    EXPECT_NO_THROW(ThrowIfFailed(S_FALSE));
    // 0x7FFFFFFF has the severity bit clear, so it counts as success and returns.
    EXPECT_NO_THROW(ThrowIfFailed(0x7FFFFFFF));

    // 0x80000000 is the smallest value with the failure bit set; together with an unnamed code it
    // shows any failing value throws, not only named ones.
    for (HRESULT hr : {E_FAIL, E_POINTER, static_cast<HRESULT>(0x80042A2Fu), static_cast<HRESULT>(0x80000000u)}) {
        try {
            ThrowIfFailed(hr);
            ADD_FAILURE() << "no throw for " << hr;
        } catch (const ExtendedComError&) {
            ADD_FAILURE() << "ExtendedComError for " << hr;
        } catch (const _com_error& e) {
            EXPECT_EQ(e.Error(), hr);
            EXPECT_EQ(e.ErrorInfo(), nullptr);
        }
    }
}

TEST_F(LoggingTest, LoggingSettingDecidesWhetherTheEventIsWritten)
{
    struct Case {
        const char* name;
        std::function<void()> setup;
        bool written;
    };
    // Only a REG_DWORD with bit 0 set enables writing: 2 stays off, 3 and 0xFFFFFFFF are on, and
    // text or binary values holding 1 stay off.
    const Case cases[] = {
        {"key missing", [] {}, false},
        {"value missing", [] { RegCloseKey(CreateLoggingKey()); }, false},
        {"0", [] { SetLogging(0); }, false},
        {"1", [] { SetLogging(1); }, true},
        {"2 (bit 0 clear)", [] { SetLogging(2); }, false},
        {"3", [] { SetLogging(3); }, true},
        {"0xFFFFFFFF", [] { SetLogging(0xFFFFFFFFu); }, true},
        {"REG_SZ \"1\"", [] { SetLoggingValue(REG_SZ, {'1', 0, 0, 0}); }, false},
        {"REG_BINARY 1", [] { SetLoggingValue(REG_BINARY, {1, 0, 0, 0}); }, false},
        {"REG_EXPAND_SZ \"1\"", [] { SetLoggingValue(REG_EXPAND_SZ, {'1', 0, 0, 0}); }, false},
    };
    for (const auto& c : cases) {
        // Each row starts from an empty registry and log, because the fixture clears only around
        // the whole test.
        win::registry::Clear();
        win::eventlog::Clear();
        c.setup();
        ExtendedComError(E_FAIL, u"text ", 1).ReportToEventLog();
        EXPECT_EQ(win::eventlog::Events().size(), c.written ? 1u : 0u) << c.name;
        // No open source after any row shows the source is closed whether or not an event was
        // written.
        EXPECT_EQ(win::eventlog::OpenSources(), 0u) << c.name;
    }
}

TEST_F(LoggingTest, TheEventHasTheFixedFieldsAndTheDescription)
{
    SetLogging(1);
    ExtendedComError error(E_FAIL, u"Analysis Plugin: Unexpected Error at line: ", 441);
    EXPECT_EQ(error.ReportToEventLog(), ERROR_SUCCESS);

    const auto events = win::eventlog::Events();
    ASSERT_EQ(events.size(), 1u);
    const auto& e = events[0];
    EXPECT_EQ(e.server, u"");
    EXPECT_EQ(e.source, u"Vantor OLAP Client");
    EXPECT_EQ(e.type, EVENTLOG_ERROR_TYPE);
    // Pins the numeric value of the event type as well as the named constant.
    EXPECT_EQ(e.type, 1);
    EXPECT_EQ(e.category, 513);
    EXPECT_EQ(e.eventId, 0xC2011000u);
    EXPECT_FALSE(e.hasUserSid);
    EXPECT_EQ(e.strings, (std::vector<std::u16string>{u"Analysis Plugin: Unexpected Error at line: 441"}));
    EXPECT_TRUE(e.data.empty());
    EXPECT_EQ(win::eventlog::OpenSources(), 0u);  // the source was deregistered
}

TEST_F(LoggingTest, MissingKeyGivesTheOpenErrorAndWritesNothing)
{
    // Without SetLogging the key does not exist, so the failure to open it is returned instead of
    // ERROR_SUCCESS.
    EXPECT_NE(ExtendedComError(E_FAIL, u"x", 1).ReportToEventLog(), ERROR_SUCCESS);
    EXPECT_TRUE(win::eventlog::Events().empty());
}

TEST_F(LoggingTest, ManyThreadsReportAtOnce)
{
    SetLogging(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // t * 100 + i gives each report its own line number; 8 threads of 20 reports must all
            // land, 160 events in all.
            for (int i = 0; i < 20; ++i) ExtendedComError(E_FAIL, u"line: ", t * 100 + i).ReportToEventLog();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(win::eventlog::Events().size(), 160u);
    EXPECT_EQ(win::eventlog::OpenSources(), 0u);
}

}  // namespace extended_com_error_test
