// The category pages of a report through report-host admin, over the sample
// repository: the report's corporate and personal categories, the category
// chooser of the new-report wizard, on the admin page and on the wizard's
// page -7, with the repository's batch size of --batch-size.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReportHostFixture.h"

namespace {

using hosttest::ErrLine;
using hosttest::HostRun;
using hosttest::ReportHostTest;

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class ReportHostCategoriesTest : public ReportHostTest {
protected:
    void SetUp() override
    {
        ReportHostTest::SetUp();
        ASSERT_EQ(Run({"register", ANALYSIS_LIBRARY, "--registry", Registry()}).status, 0);
    }
    HostRun Admin(std::vector<std::string> more)
    {
        std::vector<std::string> args = {"admin", "--registry", Registry(), "--report", SAMPLE_REPORT};
        args.insert(args.end(), more.begin(), more.end());
        return Run(args);
    }
};

void ExpectServed(const HostRun& run)
{
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ErrLine(run.err, "result"), "0x00000000") << run.err;
    EXPECT_FALSE(ErrLine(run.err, "error-log")) << run.err;
    EXPECT_EQ(Count(run.out, "<html>"), 1u) << run.out;
}

TEST_F(ReportHostCategoriesTest, EachWordOnTheAdminPageAndOnTheWizardsPage)
{
    for (const std::string page : {"-10005", "-7"}) {
        SCOPED_TRACE(page);
        const HostRun chooser = Admin({"--page", page, "--cmd", "newc", "--post", "obtype=VantorZelmont.Analysis"});
        ExpectServed(chooser);
        EXPECT_NE(chooser.out.find("var depth = 0;"), std::string::npos);
        EXPECT_NE(chooser.out.find("var currentCategory = 45;"), std::string::npos);
        EXPECT_NE(chooser.out.find("browseCats[0] = new CategoryInfo(430, \"Finance\""), std::string::npos)
            << chooser.out;
        EXPECT_NE(chooser.out.find("obtype=VantorZelmont.Analysis\\x26id=0\\x26cmd=newc\";"), std::string::npos);

        // Without the kind of the new object: the message page.
        const HostRun bare = Admin({"--page", page, "--cmd", "newc"});
        ExpectServed(bare);
        EXPECT_NE(bare.out.find("<td class=\"clsMessageText\">obtype</td>"), std::string::npos);

        // The wizard's page stands on a new report, which is in no category yet.
        if (page == "-7") continue;
        const HostRun corporate = Admin({"--page", page, "--cmd", "corpcat"});
        ExpectServed(corporate);
        EXPECT_EQ(Count(corporate.out, "<tr class=\"clsListRow\">"), 3u) << corporate.out;
        for (const char* row : {">Dashboards</a>", ">Finance</a>", ">R&amp;D &#39;Europe&#39;</a>"})
            EXPECT_NE(corporate.out.find(row), std::string::npos) << row;
        EXPECT_NE(corporate.out.find("<td>Regions/Europe</td>"), std::string::npos);
        // The page's own URL, in its script.
        EXPECT_NE(corporate.out.find("cmd=corpcat\\x26id=1000\";"), std::string::npos);

        const HostRun personal = Admin({"--page", page, "--cmd", "perscat"});
        ExpectServed(personal);
        EXPECT_EQ(Count(personal.out, "<tr class=\"clsListRow\">"), 1u);
        EXPECT_NE(personal.out.find(">To review</a>"), std::string::npos);
        EXPECT_NE(personal.out.find("<td>My work/Drafts</td>"), std::string::npos);
    }
}

TEST_F(ReportHostCategoriesTest, TwoAPageGiveAnIndexOfTwoPages)
{
    const HostRun run = Admin({"--cmd", "corpcat", "--setting", "PXN_ADMIN_OBJSPERPAGE=2"});
    ExpectServed(run);
    EXPECT_EQ(Count(run.out, "<tr class=\"clsListRow\">"), 2u);
    EXPECT_EQ(Count(run.out, "<span class=\"clsPageIndexCurrent\">1</span>"), 1u);
    EXPECT_EQ(Count(run.out, "javascript:gotoPage("), 1u);
    EXPECT_NE(run.out.find(">3 categories<"), std::string::npos);

    // Descending, embedded: the first two from the other end, without links.
    const HostRun reversed = Admin({"--cmd", "corpcat", "--setting", "PXN_ADMIN_OBJSPERPAGE=2", "--cookie",
                                    "sortingOrder=DESC", "--cookie", "EMBED=1"});
    ExpectServed(reversed);
    EXPECT_LT(reversed.out.find("<td>R&amp;D &#39;Europe&#39;</td>"), reversed.out.find("<td>Finance</td>"));
    EXPECT_EQ(reversed.out.find("javascript:openCategory("), std::string::npos);
}

TEST_F(ReportHostCategoriesTest, TheBatchSizeOfTheRepository)
{
    const HostRun run = Admin({"--cmd", "newc", "--post", "obtype=VantorZelmont.Analysis", "--batch-size", "1"});
    ExpectServed(run);
    EXPECT_EQ(Count(run.out, "\nbrowseCats["), 1u);
    EXPECT_NE(run.out.find("href=\"javascript:getNextPage()\""), std::string::npos);

    for (const std::string bad : {"0", "-3", "x"}) {
        const HostRun refused = Admin({"--cmd", "newc", "--batch-size", bad});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find("--batch-size needs a whole number"), std::string::npos) << refused.err;
    }
}

}  // namespace
