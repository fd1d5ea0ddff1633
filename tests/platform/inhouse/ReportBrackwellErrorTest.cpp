/*
 * ReportBrackwellError returns the HRESULT it was given and sets the thread's COM error object.
 * That object's GUID is the IID, and its description is "Error <id>", followed by ": " and the
 * arguments joined by ", " when there are any. Each call is also added to a list, but only between
 * StartRecordingBrackwellReports and StopRecordingBrackwellReports. The fixture clears that list
 * and the thread's error object before and after each test, so what a test reads comes only from
 * its own calls.
 */
#include <gtest/gtest.h>

#include "com/errorinfo.h"
#include "vyxolib/ReportBrackwellError.h"

using QorLib301::SIArray;
using QorLib301::SWCharString;
using namespace Vyxolibhelper301;

namespace {

constexpr GUID kSource = MakeGuid("{7BD02233-D4D4-48C3-9EFF-92D4CEDED711}");
constexpr IID kIid = MakeGuid("{67D8F0B0-F9A5-41DA-BE3F-D23EEEF5D27B}");

class ReportBrackwellErrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearBrackwellReports();
        // Clears any error object left on this thread, so GetErrorInfo sees only this test's
        // report.
        SetErrorInfo(0, nullptr);
    }
    void TearDown() override
    {
        StopRecordingBrackwellReports();
        ClearBrackwellReports();
        SetErrorInfo(0, nullptr);
    }
};

// Copies the BSTR by its stored length and then frees it, because the caller of GetDescription
// owns the returned string. A null BSTR gives an empty string.
std::u16string Take(BSTR b)
{
    std::u16string s = b ? std::u16string(b, SysStringLen(b)) : std::u16string();
    SysFreeString(b);
    return s;
}

}  // namespace

TEST_F(ReportBrackwellErrorTest, RecordsItsArgumentsAndGivesBackTheHresult)
{
    StartRecordingBrackwellReports();
    SIArray<SWCharString> args;
    args.add(SWCharString(u"7"));
    args.add(SWCharString(u"key"));
    const HRESULT hr = static_cast<HRESULT>(0x80042A37u);
    // The HRESULT comes back unchanged, so a caller can return the call's result directly.
    EXPECT_EQ(ReportBrackwellError(kSource, kIid, 42208, args, hr), hr);

    const auto reports = BrackwellReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].source, kSource);
    EXPECT_EQ(reports[0].iid, kIid);
    EXPECT_EQ(reports[0].resourceId, 42208u);
    EXPECT_EQ(reports[0].args, (std::vector<std::u16string>{u"7", u"key"}));
    EXPECT_EQ(reports[0].hr, hr);
}

TEST_F(ReportBrackwellErrorTest, NothingIsKeptUntilATestStartsRecording)
{
    for (int i = 0; i < 10000; ++i)
        EXPECT_EQ(ReportBrackwellError(kSource, kIid, 42208, SIArray<SWCharString>(), E_FAIL), E_FAIL);
    EXPECT_TRUE(BrackwellReports().empty());

    StartRecordingBrackwellReports();
    ReportBrackwellError(kSource, kIid, 42209, SIArray<SWCharString>(), E_FAIL);
    // Stopping differs from clearing: the report already kept stays, and later calls are not
    // added.
    StopRecordingBrackwellReports();
    ReportBrackwellError(kSource, kIid, 42210, SIArray<SWCharString>(), E_FAIL);
    ASSERT_EQ(BrackwellReports().size(), 1u);
    EXPECT_EQ(BrackwellReports()[0].resourceId, 42209u);
}

TEST_F(ReportBrackwellErrorTest, SetsTheThreadsErrorObject)
{
    SIArray<SWCharString> args;
    args.add(SWCharString(u"7"));
    ReportBrackwellError(kSource, kIid, 42208, args, E_FAIL);

    IErrorInfo* info = nullptr;
    // GetErrorInfo hands over the thread's error object and clears it, so each check below follows
    // its own ReportBrackwellError call.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    ASSERT_NE(info, nullptr);
    GUID guid{};
    info->GetGUID(&guid);
    // The object carries the IID, not the source GUID.
    EXPECT_EQ(guid, kIid);
    BSTR description = nullptr;
    info->GetDescription(&description);
    EXPECT_EQ(Take(description), u"Error 42208: 7");
    // Releases the reference that GetErrorInfo added.
    info->Release();

    // No arguments: the id alone.
    ReportBrackwellError(kSource, kIid, 42505, SIArray<SWCharString>(), E_POINTER);
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    ASSERT_NE(info, nullptr);
    info->GetDescription(&description);
    EXPECT_EQ(Take(description), u"Error 42505");
    info->Release();

    // Several arguments: joined in order.
    ReportBrackwellError(kSource, kIid, 42230, SIArray<SWCharString>{SWCharString(u"a"), SWCharString(u"b c")}, E_FAIL);
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    ASSERT_NE(info, nullptr);
    info->GetDescription(&description);
    EXPECT_EQ(Take(description), u"Error 42230: a, b c");
    info->Release();
}
