/*
 * Checks that GuardEntryPoint turns whatever a body returns or throws into the HRESULT a COM entry
 * point gives back, and writes the matching event-log text. A table pairs each body with the
 * HRESULT it must end in, whether the prefix-and-line text is logged, and any text the thrown
 * error carries itself. The parameterised test runs the whole table once per error prefix, first
 * with the Logging switch on and then off. The log is cleared before each run, so only that call's
 * strings are compared. A separate test checks the void-body form and that each call logs its own
 * line.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "server/EntryPoint.h"
#include "EventLogFixture.h"

namespace entry_point_test {

// Failure code distinct from E_FAIL, so the ExtendedComError row shows the thrown code is passed
// through rather than mapped.
constexpr HRESULT kOwnHr = static_cast<HRESULT>(0x80070002u);  // what a language-file reader might throw
// Line number given to every guarded call; the unexpected-error text ends in these digits, e.g.
// the prefix followed by 441.
constexpr LONG kLine = 441;

// One row: the body run inside the guard, and what the guard must return and log for it.
struct ThrowCase {
    const char* name;
    std::function<HRESULT()> body;
    HRESULT expected;
    bool logsUnexpected;     // the prefix and the entry point's line
    std::u16string ownText;  // else this text, or nothing when empty
};

// Appends the decimal line to the prefix, widening each char, which works because to_string gives
// only ASCII digits and '-'; Text(p, 441) gives p followed by u"441".
std::u16string Text(const OLECHAR* prefix, LONG line)
{
    std::u16string text = prefix;
    for (char c : std::to_string(line)) text += static_cast<char16_t>(c);
    return text;
}

const std::vector<ThrowCase>& Cases()
{
    // Function-local static, so the lambdas are built once and shared by both parameterised runs.
    // Only the ExtendedComError row keeps its own HRESULT; every other thrown value, including a
    // _com_error from ThrowIfFailed, is expected to become E_FAIL with the prefix-and-line text
    // logged.
    static const std::vector<ThrowCase> cases = {
        {"returns normally", [] { return S_FALSE; }, S_FALSE, false, u""},
        {"ExtendedComError keeps its HRESULT and text",
         []() -> HRESULT { throw ExtendedComError(kOwnHr, u"Cannot read language file at line: ", 77); }, kOwnHr,
         false, u"Cannot read language file at line: 77"},
        {"_com_error from ThrowIfFailed is not returned as its own HRESULT",
         []() -> HRESULT {
             // Throws before the return, so S_OK is never reached; the expected E_FAIL shows the
             // guard does not hand back E_ACCESSDENIED.
             ThrowIfFailed(E_ACCESSDENIED);
             return S_OK;
         },
         E_FAIL, true, u""},
        {"HRESULT thrown as a long", []() -> HRESULT { throw static_cast<long>(E_POINTER); }, E_FAIL, true, u""},
        {"std::exception", []() -> HRESULT { throw std::runtime_error("boom"); }, E_FAIL, true, u""},
        {"an int", []() -> HRESULT { throw 5; }, E_FAIL, true, u""},
        {"a text", []() -> HRESULT { throw "text"; }, E_FAIL, true, u""},
    };
    return cases;
}

class EntryPointTest : public EventLogFixture, public ::testing::WithParamInterface<const OLECHAR*> {};
class EntryPointLineTest : public EventLogFixture {};

TEST_P(EntryPointTest, EachThrownValueEndsInItsHresultAndLogLine)
{
    const OLECHAR* prefix = GetParam();
    for (const auto& c : Cases()) {
        // Cleared per row because the fixture clears only in SetUp and TearDown, not between rows.
        win::eventlog::Clear();
        SetLogging(1);
        EXPECT_EQ(GuardEntryPoint(prefix, kLine, c.body), c.expected) << c.name;
        std::vector<std::u16string> expected;
        // Expected order is the unexpected-error text first, then the error's own text; no row in
        // the table sets both.
        if (c.logsUnexpected) expected.push_back(Text(prefix, kLine));
        if (!c.ownText.empty()) expected.push_back(c.ownText);
        EXPECT_EQ(LoggedTexts(), expected) << c.name;

        // With logging off the result is the same and nothing is written.
        win::eventlog::Clear();
        // Writing 0 leaves bit 0 of the Logging value clear, which ExtendedComErrorTest shows is
        // the bit that enables writing.
        SetLogging(0);
        EXPECT_EQ(GuardEntryPoint(prefix, kLine, c.body), c.expected) << c.name;
        EXPECT_TRUE(win::eventlog::Events().empty()) << c.name;
    }
}

// The name generator compares pointers, not text, which matches because Values holds the two
// constants themselves.
INSTANTIATE_TEST_SUITE_P(BothPrefixes, EntryPointTest, ::testing::Values(kPluginErrorPrefix, kHelperErrorPrefix),
                         [](const ::testing::TestParamInfo<const OLECHAR*>& info) {
                             return info.param == kPluginErrorPrefix ? "PluginObject" : "HelperObject";
                         });

TEST(EntryPointPrefixes, AreTheFixedTexts)
{
    EXPECT_EQ(std::u16string(kPluginErrorPrefix), u"Analysis Plugin: Unexpected Error at line: ");
    EXPECT_EQ(std::u16string(kHelperErrorPrefix), u"Analysis Plugin Helper: Unexpected Error at line: ");
}

TEST_F(EntryPointLineTest, VoidBodyGivesSOkAndEachEntryPointLogsItsOwnLine)
{
    SetLogging(1);
    EXPECT_EQ(GuardEntryPoint(kPluginErrorPrefix, 10, [] {}), S_OK);
    EXPECT_EQ(GuardEntryPoint(kPluginErrorPrefix, 12, [] { ThrowIfFailed(E_NOINTERFACE); }), E_FAIL);
    EXPECT_EQ(GuardEntryPoint(kHelperErrorPrefix, 13, [] { ThrowIfFailed(E_NOINTERFACE); }), E_FAIL);
    EXPECT_EQ(LoggedTexts(), (std::vector<std::u16string>{u"Analysis Plugin: Unexpected Error at line: 12",
                                                          u"Analysis Plugin Helper: Unexpected Error at line: 13"}));
}

}  // namespace entry_point_test
