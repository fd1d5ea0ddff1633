/*
 * Checks the SDK tracing helpers. SdkTraceIn and SdkTraceOut write one line per call with the
 * method, the object's address and each traced value in brackets. SdkTraceWarning writes a message
 * formatted from %n placeholders at level 0. SDK_CHECK records conditions that turned out false.
 * Lines appear only when both the trace level and the per-file filter allow them. The fixture
 * resets the logger and the assert log before and after each test, so their static state does not
 * leak between tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/SdkTrace.h"
#include "win/winerror.h"

namespace sdk_trace_test {

using namespace QorLib301;

class SdkTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SLogger::Reset();
        SAssertLog::Reset();
        SAssertLog::StartRecording();
    }
    void TearDown() override
    {
        SLogger::Reset();
        SAssertLog::Reset();
    }

    std::vector<std::u16string> Lines()
    {
        std::vector<std::u16string> texts;
        for (const auto& r : SLogger::Records()) texts.push_back(r.text);
        return texts;
    }

    // Any object will do, since only its address appears in the lines. m_address is initialized
    // after m_object because members are built in declaration order.
    const int m_object = 0;
    const std::u16string m_address = SPtrToString(&m_object).str();
};

TEST_F(SdkTraceTest, EntryAndExitLinesHaveTheFixedFormat)
{
    SLogger::SetTraceLevel(3);
    // Every line shares the same head: method, then the address, then the traced values. On entry
    // the last bracket is [-]. On exit it is the last value passed, so S_OK prints 0, S_FALSE
    // prints 1 and E_POINTER prints as the signed -2147467261.
    const std::u16string head = u"]\t[" + m_address + u"]\t";

    SdkTraceIn("unit.cpp", 10, "IEnumTypesImpl::Reset", &m_object);
    SdkTraceOut("unit.cpp", 11, "IEnumTypesImpl::Reset", &m_object, S_OK);
    SdkTraceIn("unit.cpp", 12, "IEnumTypesImpl::Skip", &m_object, 5u);
    SdkTraceOut("unit.cpp", 13, "IEnumTypesImpl::Skip", &m_object, 5u, S_FALSE);
    SdkTraceIn("unit.cpp", 14, "IEnumTypesImpl::Next", &m_object, 2, u"v");
    SdkTraceOut("unit.cpp", 15, "IEnumTypesImpl::Next", &m_object, 2, u"v", E_POINTER);
    // The last value is traced as the result whatever its type: here 1, after the extra value w.
    SdkTraceOut("unit.cpp", 16, "IEnumTypesImpl::Next", &m_object, 2, u"v", u"w", 1);

    const std::vector<std::u16string> expected = {
        u"IN:\t[IEnumTypesImpl::Reset" + head + u"[-]\t",
        u"OUT:\t[IEnumTypesImpl::Reset" + head + u"[0]\t",
        u"IN:\t[IEnumTypesImpl::Skip" + head + u"[5]\t[-]",
        u"OUT:\t[IEnumTypesImpl::Skip" + head + u"[5]\t[1]",
        u"IN:\t[IEnumTypesImpl::Next" + head + u"[2]\t[v] [-]",
        u"OUT:\t[IEnumTypesImpl::Next" + head + u"[2]\t[v] [-2147467261]",
        u"OUT:\t[IEnumTypesImpl::Next" + head + u"[2]\t[v] [w] [1]",
    };
    EXPECT_EQ(Lines(), expected);

    const auto records = SLogger::Records();
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].level, 3);
        EXPECT_EQ(records[i].file, "unit.cpp");
        // Each record keeps the level, file and line passed in; the lines run 10 to 16 in call
        // order.
        EXPECT_EQ(records[i].line, static_cast<int>(10 + i));
    }
}

TEST_F(SdkTraceTest, TracedValuesAreNotScannedForPlaceholders)
{
    SLogger::SetTraceLevel(3);
    // Text that looks like placeholders in a traced value is printed as is. Only a warning's
    // format string is expanded.
    SdkTraceIn("unit.cpp", 1, "IObjectRelatives::Add", &m_object, u"%2 and %1");
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"IN:\t[IObjectRelatives::Add]\t[" + m_address +
                                                    u"]\t[%2 and %1]\t[-]"}));
}

TEST_F(SdkTraceTest, NothingIsWrittenWhenEitherGateIsClosed)
{
    // Default: nothing traced.
    SdkTraceIn("unit.cpp", 1, "C::M", &m_object, 1);
    // Even a level-0 warning is left out at the default setting.
    SdkTraceWarning("unit.cpp", SWCharString(u"warning %1"), 1);
    // Level below 3: entry and exit lines stay out, warnings (level 0) get in.
    SLogger::SetTraceLevel(2);
    SdkTraceOut("unit.cpp", 2, "C::M", &m_object, 1, S_OK);
    // The per-file gate closed while the level allows.
    SLogger::SetTraceLevel(3);
    SLogger::SetTraceFileFilter("another.cpp");
    SdkTraceOut("unit.cpp", 3, "C::M", &m_object, 1, S_OK);
    // The file filter holds back warnings too, not only entry and exit lines.
    SdkTraceWarning("unit.cpp", SWCharString(u"warning %1"), 2);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(SdkTraceTest, WarningsAreWrittenAtLevelZero)
{
    SLogger::SetTraceLevel(0);
    // %1 and %2 take the values after the format in order, here a string and a number.
    SdkTraceWarning("unit.cpp", SWCharString(u"bag %1 has %2 entries"), u"SI_CORPORATE_CATEGORIES", 3);
    const auto records = SLogger::Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 0);
    EXPECT_EQ(records[0].text, u"bag SI_CORPORATE_CATEGORIES has 3 entries");
}

TEST_F(SdkTraceTest, ChecksReportFailedAssumptionsAndGiveTheCondition)
{
    const void* ppIIOb = nullptr;
    const int m_ObjectLocale = 0;
    // The line of the first SDK_CHECK, which its record must carry.
    const int line = __LINE__ + 1;
    EXPECT_FALSE(SDK_CHECK(ppIIOb != NULL));
    // A narrow string as second argument goes to className, while a u"" string goes to message.
    EXPECT_FALSE(SDK_CHECK(m_ObjectLocale != 0, "SComObjectBase"));
    EXPECT_FALSE(SDK_CHECK(m_ObjectLocale != 0, u"no locale"));
    EXPECT_TRUE(SDK_CHECK(m_ObjectLocale == 0));

    const auto records = SAssertLog::Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].file, __FILE__);
    EXPECT_EQ(records[0].line, line);
    EXPECT_EQ(records[0].condition, "ppIIOb != NULL");
    EXPECT_EQ(records[1].condition, "m_ObjectLocale != 0");
    EXPECT_EQ(records[1].className, "SComObjectBase");
    EXPECT_EQ(records[2].message, u"no locale");

    SAssertLog::ClearRecords();
    SAssertLog::SetEnabled(false);
    // With the log disabled, SDK_CHECK still returns the condition's value; only the record is
    // skipped.
    EXPECT_FALSE(SDK_CHECK(ppIIOb != NULL));  // still the condition's value
    EXPECT_TRUE(SAssertLog::Records().empty());
}

}  // namespace sdk_trace_test
