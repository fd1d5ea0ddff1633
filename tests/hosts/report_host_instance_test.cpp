// report-host admin --cmd tmpinstprop over the console sample's instances: the
// program run as a person runs it, in a registry of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "HostRun.h"
#include "qorlib/SResManager.h"
#include "win/codepage.h"

namespace {

using testsupport::Has;
using testsupport::HostRun;

// A text of the in-house strings, as UTF-8.
std::string InHouse(unsigned id) { return win::ToUtf8(QorLib301::SResManager::LoadStringW(id, 0).str()); }

class ReportHostInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<testsupport::ScratchDirectory>("report-host-instances");
        const HostRun registered = Host({"register"});
        ASSERT_EQ(registered.status, 0) << registered.err;
    }
    static void TearDownTestSuite() { dir_.reset(); }

    // Runs report-host with the arguments and the suite's registry.
    static HostRun Host(std::vector<std::string> args)
    {
        args.insert(args.begin(), REPORT_HOST);
        args.insert(args.end(), {"--registry", (dir_->Path() / "registry.txt").string()});
        return testsupport::RunProgram(args);
    }
    static HostRun Instance(const std::vector<std::string>& extra)
    {
        std::vector<std::string> args = {"admin", "--report", SAMPLE_REPORT, "--cmd", "tmpinstprop"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Host(args);
    }

    static std::unique_ptr<testsupport::ScratchDirectory> dir_;
};

std::unique_ptr<testsupport::ScratchDirectory> ReportHostInstanceTest::dir_;

TEST_F(ReportHostInstanceTest, ARecurringInstanceShowsItsScheduleGroupAndEvents)
{
    const HostRun run = Instance({"--post", "iid=603"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "result: 0x00000000")) << run.err;
    EXPECT_TRUE(Has(run.out, "Recurring"));
    EXPECT_TRUE(Has(run.out, "Every 1 day(s), 6 hour(s) and 15 minute(s)")) << run.out;
    EXPECT_TRUE(Has(run.out, "<a href=javascript:window.top.goEvent(630);>Warehouse loaded</a> , "
                             "<a href=javascript:window.top.goEvent(631);>Month closed</a> , " +
                                 InHouse(49867)))
        << run.out;
    EXPECT_TRUE(Has(run.err, "error-log: message 2 " + InHouse(49866) + "Monthly sales\n")) << run.err;
}

// An error-log line quotes the instance's title from the repository: its control characters come
// out as \xHH, as everything the host prints from its input.
TEST_F(ReportHostInstanceTest, AnErrorLogLineWritesTheTitlesControlCharactersEscaped)
{
    namespace fs = std::filesystem;
    const fs::path samples = fs::path(SAMPLE_REPORT).parent_path().parent_path() / "repository";
    std::string text = testsupport::ReadFile(samples / "console.txt");
    const std::string line = "object 603 600 VantorZelmont115.Analysis.1 \"Monthly sales\"";
    ASSERT_NE(text.find(line), std::string::npos);
    text.replace(text.find(line), line.size(), "object 603 600 VantorZelmont115.Analysis.1 \"Monthly\x1B[2J sales\"");
    const testsupport::ScratchDirectory scratch("report-host-titles");
    std::ofstream(scratch.Path() / "console.txt", std::ios::binary) << text;
    for (const char* folder : {"icons", "output"})
        fs::create_directory_symlink(samples / folder, scratch.Path() / folder);
    const HostRun run = Instance({"--post", "iid=603", "--repository", (scratch.Path() / "console.txt").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "error-log: message 2 " + InHouse(49866) + "Monthly\\x1B[2J sales\n")) << run.err;
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << run.err;
}

TEST_F(ReportHostInstanceTest, ASucceededInstanceShowsItsFileAndFtpName)
{
    const HostRun run = Instance({"--post", "iid=601"});
    EXPECT_TRUE(Has(run.err, "result: 0x00000000")) << run.err;
    EXPECT_TRUE(Has(run.out, "repository://Output/a_601/monthly-sales.pdf")) << run.out;
    EXPECT_TRUE(Has(run.out, "/out/")) << run.out;
    EXPECT_TRUE(Has(run.out, "Monthly sales-2024-03-05-09-30-00.pdf")) << run.out;
}

// Every sample instance has its page; each status shows its text.
TEST_F(ReportHostInstanceTest, EverySampleInstanceHasItsPage)
{
    const std::pair<int, unsigned> statuses[] = {{601, 47500}, {602, 47501}, {603, 47208}, {604, 47504},
                                                 {605, 47208}, {606, 47208}, {607, 47502}, {608, 49860}};
    for (const auto& [iid, status] : statuses) {
        SCOPED_TRACE(iid);
        const HostRun run = Instance({"--post", "iid=" + std::to_string(iid)});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Has(run.err, "result: 0x00000000")) << run.err;
        EXPECT_TRUE(Has(run.out, "<td>" + InHouse(status) + "</td>")) << run.out;
        EXPECT_TRUE(Has(run.out, "Destination:")) << run.out;
    }
    EXPECT_TRUE(Has(Instance({"--post", "iid=608"}).out, InHouse(45058)));
    EXPECT_TRUE(Has(Instance({"--post", "iid=606"}).out, InHouse(60318)));
}

TEST_F(ReportHostInstanceTest, AnIdThatNamesNothingOrNoIdAtAll)
{
    HostRun run = Instance({"--post", "iid=999999"});
    EXPECT_TRUE(Has(run.err, "result: 0x00000000")) << run.err;
    EXPECT_TRUE(Has(run.out, "999999")) << run.out;
    EXPECT_FALSE(Has(run.out, "Destination:"));

    run = Instance({});
    EXPECT_TRUE(Has(run.err, "result: 0x00000000")) << run.err;
    EXPECT_TRUE(Has(run.out, ">iid<")) << run.out;
    EXPECT_TRUE(Has(run.err, InHouse(47414) + "iid")) << run.err;
}

}  // namespace
