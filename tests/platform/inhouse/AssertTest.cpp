/*
 * SAssert reports are stored in SAssertLog only while recording is on, and each record holds the
 * file, line, condition and an optional class name or wide message. Reset empties the log, stops
 * recording and switches ShouldAssert back on. The fixture calls Reset before and after each test,
 * so every test starts with recording off and asserting enabled, and leaves nothing behind for the
 * next one.
 */
#include <gtest/gtest.h>

#include "qorlib/SAssert.h"

using namespace QorLib301;

namespace {
class AssertTest : public ::testing::Test {
protected:
    // Reset at both ends keeps state from leaking between tests, because the log is shared across
    // the process.
    void SetUp() override { SAssertLog::Reset(); }
    void TearDown() override { SAssertLog::Reset(); }
};
}  // namespace

TEST_F(AssertTest, ReportsAreRecordedAndTheProgramGoesOn)
{
    SAssertLog::StartRecording();
    ASSERT_TRUE(ShouldAssert("unit.cpp"));

    // Three overloads: no fourth argument leaves the class name and the message empty, a narrow
    // fourth argument becomes className, and a UTF-16 one becomes message.
    SAssert("unit.cpp", 10, "ppIIOb != NULL");
    SAssert("unit.cpp", 11, "m_ObjectLocale!=0", "SComObjectBase");
    SAssert("unit.cpp", 12, "hr == S_OK", u"wide message");

    const auto records = SAssertLog::Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].file, "unit.cpp");
    EXPECT_EQ(records[0].line, 10);
    EXPECT_EQ(records[0].condition, "ppIIOb != NULL");
    EXPECT_TRUE(records[0].message.empty());
    EXPECT_TRUE(records[0].className.empty());
    EXPECT_EQ(records[1].className, "SComObjectBase");
    EXPECT_TRUE(records[1].message.empty());
    EXPECT_EQ(records[2].message, u"wide message");
}

TEST_F(AssertTest, NothingIsKeptUntilATestStartsRecording)
{
    // A program that never turns recording on keeps no report.
    for (int i = 0; i < 10000; ++i) SAssert("unit.cpp", 10, "ppIIOb != NULL");
    // Ten thousand unrecorded reports leave the log empty, so a program that never records does
    // not grow it.
    EXPECT_TRUE(SAssertLog::Records().empty());

    // Kept from StartRecording until Reset.
    SAssertLog::StartRecording();
    SAssert("unit.cpp", 11, "kept");
    ASSERT_EQ(SAssertLog::Records().size(), 1u);
    EXPECT_EQ(SAssertLog::Records()[0].condition, "kept");
    // After Reset, reports are no longer kept until StartRecording is called again.
    SAssertLog::Reset();
    SAssert("unit.cpp", 13, "after a reset");
    EXPECT_TRUE(SAssertLog::Records().empty());
}

TEST_F(AssertTest, ShouldAssertCanBeSwitchedOff)
{
    // SetEnabled(false) makes ShouldAssert return false, and Reset turns it back on.
    SAssertLog::SetEnabled(false);
    EXPECT_FALSE(ShouldAssert("unit.cpp"));
    SAssertLog::Reset();
    EXPECT_TRUE(ShouldAssert("unit.cpp"));
}

TEST_F(AssertTest, NullTextsAreRecordedEmpty)
{
    SAssertLog::StartRecording();
    // Null file, condition and message pointers are stored as empty strings, not left unset.
    SAssert(nullptr, 1, nullptr, static_cast<const OLECHAR*>(nullptr));
    SAssert("f", 2, "c", static_cast<const char*>(nullptr));
    const auto records = SAssertLog::Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].file, "");
    EXPECT_EQ(records[0].condition, "");
    EXPECT_EQ(records[1].className, "");
}
