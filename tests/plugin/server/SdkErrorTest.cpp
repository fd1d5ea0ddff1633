/*
 * Checks that ReportSdkError turns an SDK error code, a string resource and an optional single
 * argument into exactly one recorded report, and returns the HRESULT it reported. The fixture
 * clears and starts recording reports before each test. Afterwards it stops, clears again and
 * drops the thread's error info, so no report or error object carries into the next test.
 */
#include <gtest/gtest.h>

#include "server/SdkError.h"
#include "com/errorinfo.h"
#include "vyxolib/ReportBrackwellError.h"

namespace sdk_error_test {

using namespace Vyxolibhelper301;
class SdkErrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before recording starts, so reports left by earlier code are not counted here.
        ClearBrackwellReports();
        StartRecordingBrackwellReports();
    }
    void TearDown() override
    {
        StopRecordingBrackwellReports();
        ClearBrackwellReports();
        // Clears any error info set on the thread during the test.
        SetErrorInfo(0, nullptr);
    }
};

TEST_F(SdkErrorTest, NullArgumentPassesAnEmptyArray)
{
    // A null argument gives a report with no arguments at all. Compare the test below, where an
    // empty string still becomes one element.
    EXPECT_EQ(ReportSdkError(E_SDK_NULL_POINTER, IDS_SDK_NULL_POINTER, nullptr, kIID_ISObjectRelativeIDs), E_POINTER);
    const auto reports = BrackwellReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].source, MakeGuid("{7BD02233-D4D4-48C3-9EFF-92D4CEDED711}"));
    EXPECT_EQ(reports[0].iid, MakeGuid("{67D8F0B0-F9A5-41DA-BE3F-D23EEEF5D27B}"));
    EXPECT_EQ(reports[0].resourceId, 42505u);
    EXPECT_TRUE(reports[0].args.empty());
    EXPECT_EQ(reports[0].hr, E_POINTER);
}

TEST_F(SdkErrorTest, ArgumentPassesAsTheOneElement)
{
    const IID otherIid = MakeGuid("{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(ReportSdkError(E_SDK_ITEM_NOT_FOUND, IDS_SDK_ITEM_NOT_FOUND, u"12", otherIid),
              static_cast<HRESULT>(0x80042A37u));
    const auto reports = BrackwellReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].iid, otherIid);
    EXPECT_EQ(reports[0].resourceId, 42208u);
    EXPECT_EQ(reports[0].args, (std::vector<std::u16string>{u"12"}));
    EXPECT_EQ(reports[0].hr, static_cast<HRESULT>(0x80042A37u));
}

TEST_F(SdkErrorTest, EmptyArgumentIsStillAnArgument)
{
    ReportSdkError(E_SDK_ITEM_NOT_FOUND, IDS_SDK_ITEM_NOT_FOUND, u"", kIID_ISObjectRelativeIDs);
    const auto reports = BrackwellReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].args, (std::vector<std::u16string>{u""}));
}

}  // namespace sdk_error_test
