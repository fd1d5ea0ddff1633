/*
 * Tests the trace helpers: STraceHelper's placeholder filling, STraceParam and SPtrToString's
 * conversion of values to text, and SLogger's gates and record store. SLogger holds global state,
 * so the fixture resets it before and after each test. The level gate is checked through both
 * SLogger::ShouldTrace and the free ShouldTrace, and only the free one also applies the file
 * filter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qorlib/STrace.h"

using namespace QorLib301;

namespace {

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override { SLogger::Reset(); }
    void TearDown() override { SLogger::Reset(); }
};

struct FillCase {
    const char* name;
    std::u16string format;
    std::vector<std::u16string> params;
    std::u16string expected;
};

// Builds the twelve arguments STraceHelper takes. Slots past the case's values stay
// default-constructed, unset params, which is why a placeholder such as %3 given one value inserts
// nothing.
SWCharString Fill(const FillCase& c)
{
    std::vector<STraceParam> p(12);
    for (std::size_t i = 0; i < c.params.size(); ++i) p[i] = STraceParam(c.params[i]);
    return STraceHelper(SWCharString(c.format), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10],
                        p[11]);
}

const std::vector<std::u16string> kTwelve = {u"a", u"b", u"c", u"d", u"e", u"f",
                                             u"g", u"h", u"i", u"j", u"k", u"l"};

}  // namespace

TEST(STraceHelper, FillsPlaceholdersInOnePass)
{
    // The failure message names each row. %10 to %12 are read as two-digit numbers, so showing
    // them needs all twelve values from kTwelve; for example %10 gives the tenth value, j.
    const FillCase cases[] = {
        {"in order", u"%1 and %2", {u"x", u"y"}, u"x and y"},
        {"out of order and repeated", u"%2%1%2", {u"x", u"y"}, u"yxy"},
        {"two digits are one number", u"%10|%1|%11|%12", kTwelve, u"j|a|k|l"},
        {"%10 without a tenth value is not %1 and 0", u"[%10]", {u"x"}, u"[]"},
        {"no placeholder 13", u"%13", kTwelve, u"%13"},
        {"no placeholder 0", u"%0 %05", kTwelve, u"%0 %05"},
        {"percent before a non-digit stays", u"100% %x %", {u"x"}, u"100% %x %"},
        {"double percent stays", u"%%1", {u"x"}, u"%x"},
        {"inserted text is not scanned again", u"%1-%2", {u"%2", u"y"}, u"%2-y"},
        {"inserted percent digit is not scanned again", u"%1", {u"%1%1"}, u"%1%1"},
        {"a missing value inserts nothing", u"[%3]", {u"x"}, u"[]"},
        {"tabs and brackets pass", u"[%1]\t[%2]", {u"1", u"-"}, u"[1]\t[-]"},
        {"empty format", u"", {u"x"}, u""},
    };
    for (const auto& c : cases) EXPECT_EQ(Fill(c), c.expected) << c.name;
}

TEST(STraceParam, WritesValuesAsText)
{
    EXPECT_EQ(STraceParam(-5).text(), u"-5");
    EXPECT_EQ(STraceParam(static_cast<DWORD>(0xFFFFFFFFu)).text(), u"4294967295");
    // The HRESULT's bit pattern is printed as a signed number: 0x80004005 minus 2^32 is
    // -2147467259.
    EXPECT_EQ(STraceParam(static_cast<HRESULT>(0x80004005u)).text(), u"-2147467259");
    EXPECT_EQ(STraceParam(static_cast<const OLECHAR*>(nullptr)).text(), u"(null)");
    EXPECT_EQ(STraceParam(u"wide").text(), u"wide");
    EXPECT_EQ(STraceParam(true).text(), u"true");
    EXPECT_FALSE(STraceParam().isSet());
}

TEST(SPtrToString, WritesTheAddressInFixedWidthHex)
{
    const std::u16string zeros(2 * sizeof(void*), u'0');
    EXPECT_EQ(SPtrToString(nullptr), u"0x" + zeros);
    const void* p = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0x12FF7C));
    // The address is padded to 2 * sizeof(void*) digits. On a 64-bit build that is 16 digits: ten
    // zeros from substr(6) plus the six digits 12FF7C.
    std::u16string expected = u"0x" + zeros.substr(6) + u"12FF7C";
    EXPECT_EQ(SPtrToString(p), expected);
    EXPECT_EQ(STraceParam(p).text(), expected);
}

TEST_F(TraceTest, NothingIsTracedByDefault)
{
    for (int level = 0; level <= 5; ++level) {
        EXPECT_FALSE(SLogger::ShouldTrace(level, __FILE__)) << level;
        EXPECT_FALSE(ShouldTrace(level, __FILE__)) << level;
    }
}

TEST_F(TraceTest, LevelAllowsItselfAndBelow)
{
    SLogger::SetTraceLevel(3);
    EXPECT_TRUE(SLogger::ShouldTrace(0, __FILE__));
    // Allowed levels run from 0 up to the set level. With a level of 3, levels 0 to 3 pass, while
    // 4 and the negative -1 fail.
    EXPECT_TRUE(ShouldTrace(3, __FILE__));
    EXPECT_FALSE(ShouldTrace(4, __FILE__));
    EXPECT_FALSE(ShouldTrace(-1, __FILE__));
    SLogger::SetTraceLevel(SLogger::kTraceNothing);
    EXPECT_FALSE(ShouldTrace(0, __FILE__));
}

TEST_F(TraceTest, FileFilterClosesOnlyTheSecondGate)
{
    SLogger::SetTraceLevel(3);
    SLogger::SetTraceFileFilter("SomeOtherUnit.cpp");
    EXPECT_TRUE(SLogger::ShouldTrace(3, __FILE__));
    // This file's name does not match the filter, a path ending in the filtered name does, and a
    // null file never matches.
    EXPECT_FALSE(ShouldTrace(3, __FILE__));
    EXPECT_TRUE(ShouldTrace(3, "src/SomeOtherUnit.cpp"));
    EXPECT_FALSE(ShouldTrace(3, nullptr));
}

TEST_F(TraceTest, WrittenLinesAreRecordedAndHandedToTheSink)
{
    std::vector<STraceRecord> seen;
    SLogger::SetSink([&](const STraceRecord& r) { seen.push_back(r); });

    // Both lines are recorded even though the level was never raised from its reset state, so
    // writing a line does not consult the gates. STrace records at level 0 after filling %1 and
    // %2.
    STraceMsg(3, "unit.cpp", 42, SWCharString(u"line one"));
    STrace(SWCharString(u"warning %1 of %2"), 1, u"two");

    const auto records = SLogger::Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, 3);
    EXPECT_EQ(records[0].file, "unit.cpp");
    EXPECT_EQ(records[0].line, 42);
    EXPECT_EQ(records[0].text, u"line one");
    EXPECT_EQ(records[1].level, 0);
    EXPECT_EQ(records[1].text, u"warning 1 of two");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].text, u"warning 1 of two");

    SLogger::ClearRecords();
    EXPECT_TRUE(SLogger::Records().empty());
}
