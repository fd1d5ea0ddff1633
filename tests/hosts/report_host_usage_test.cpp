// report-host's usage as a person meets it, the program run with its arguments:
// --help and help print the usage and succeed; a usage error is one line on
// standard error that names the problem and points at --help, with status 2.
// A run whose memory runs out ends with one line and status 1, never an abort.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "HostRun.h"

namespace {

using testsupport::Has;
using testsupport::HostRun;

class ReportHostUsageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir_ = std::make_unique<testsupport::ScratchDirectory>("report-host-usage"); }
    static void TearDownTestSuite() { dir_.reset(); }

    // Runs report-host with the arguments and a registry of the suite's own (which a usage error never reads).
    static HostRun Host(std::vector<std::string> args)
    {
        args.insert(args.begin(), REPORT_HOST);
        args.insert(args.end(), {"--registry", Registry()});
        return testsupport::RunProgram(args);
    }
    static std::string Registry() { return (dir_->Path() / "registry.txt").string(); }

    static std::unique_ptr<testsupport::ScratchDirectory> dir_;
};

std::unique_ptr<testsupport::ScratchDirectory> ReportHostUsageTest::dir_;

std::size_t LineCount(const std::string& text)
{
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n';
    return lines;
}

TEST_F(ReportHostUsageTest, HelpPrintsTheUsageOnStandardOutput)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"help"}, {"page", "--report", SAMPLE_REPORT, "--help"}}) {
        const HostRun run = Host(args);
        EXPECT_EQ(run.status, 0) << ::testing::PrintToString(args) << "\n" << run.err;
        EXPECT_EQ(run.out.rfind("usage: report-host COMMAND", 0), 0u) << run.out;
        EXPECT_TRUE(Has(run.out, "  page --report FILE --page ID")) << run.out;
        EXPECT_EQ(run.err, "") << ::testing::PrintToString(args);
    }
    // Without any argument the usage goes to standard error, as bad usage.
    const HostRun bare = testsupport::RunProgram({REPORT_HOST});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err.rfind("usage: report-host COMMAND", 0), 0u) << bare.err;
}

TEST_F(ReportHostUsageTest, EachUsageErrorIsOneLineThatNamesItsProblem)
{
    const std::string report = SAMPLE_REPORT;
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    const Case cases[] = {
        // Commands.
        {{"pgae", "--report", report, "--page", "0"}, "unknown command pgae"},
        {{"--instance"}, "no command"},
        // Arguments missing or extra.
        {{"exports"}, "exports needs LIBRARY"},
        {{"exports", "a.so", "b.so"}, "exports takes LIBRARY: b.so is one argument too many"},
        {{"register", "a.so", "b.so"}, "register takes [LIBRARY]: b.so is one argument too many"},
        {{"events", "x"}, "events takes no argument x"},
        {{"registry", "x"}, "registry takes no argument x"},
        {{"set", "HKLM\\SOFTWARE\\Kept", "N"}, "set needs KEY NAME TEXT"},
        {{"set-dword", "HKLM\\SOFTWARE\\Kept", "N", "1", "2"}, "set-dword takes KEY NAME N: 2 is one argument too many"},
        {{"object"}, "object needs --report FILE"},
        {{"object", "extra", "--report", report}, "object takes no argument extra"},
        {{"page", "--page", "0"}, "page needs --report FILE"},
        {{"page", "--report", report}, "page needs --page ID"},
        {{"page", "--report", report, "--page", "0", "--then", "--extra", "1"},
         "page needs --page ID in every request: request 2 has none"},
        {{"page", "--report", report, "--page", "0", "stray"}, "page takes no argument stray"},
        {{"admin"}, "admin needs --report FILE"},
        {{"admin", "--report", report, "stray"}, "admin takes no argument stray"},
        {{"admin", "--report", report, "--page", "0"}, "admin serves the pages -10005, -10007 and -7, not 0; desktop pages go through page"},
        // Options unknown, without their value, or of another command.
        {{"admin", "--report", report, "--bogus"}, "unknown option --bogus"},
        {{"admin", "--report", report, "--cmd", ""}, "--cmd needs a word"},
        {{"page", "--report", report, "--page", "zero"}, "--page needs a whole number (32 bits), not zero"},
        {{"object", "--report", report, "--page", "0"}, "object takes no option --page"},
        {{"object", "--report", report, "--then"}, "object takes no option --then"},
        {{"registry", "--view", report}, "registry takes no option --view"},
        {{"events", "--instance"}, "events takes no option --instance"},
        {{"page", "--report", report, "--page", "0", "--cmd", "x"},
         "--cmd, --repository and --folder belong to admin; page posts fields with --post"},
        {{"page", "--report", report, "--page", "0", "--upload", report},
         "--upload belongs to the new-object page, --page -7"},
        // Found once the command runs.
        {{"set", "HKEY_NOWHERE\\SOFTWARE", "N", "x"},
         "HKEY_NOWHERE\\SOFTWARE is no registry key: it starts with HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT or "
         "HKEY_CURRENT_USER and names a key below it"},
        {{"set-dword", "HKLM\\SOFTWARE\\Kept", "N", "12abc"}, "12abc is no DWORD number"},
    };
    for (const Case& c : cases) {
        const HostRun run = Host(c.args);
        const std::string what = ::testing::PrintToString(c.args) + "\n" + run.err;
        EXPECT_EQ(run.status, 2) << what;
        EXPECT_EQ(run.out, "") << what;
        EXPECT_EQ(run.err, "report-host: " + c.problem + " (report-host --help shows the usage)\n") << what;
    }
}

TEST_F(ReportHostUsageTest, AProblemQuotesNoControlCharacter)
{
    const HostRun run = Host({"pg\x1b]0;title\x07", "x"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(LineCount(run.err), 1u) << run.err;
    EXPECT_TRUE(Has(run.err, "unknown command pg\\x1B]0;title\\x07")) << run.err;
    EXPECT_FALSE(Has(run.err, "\x1b")) << run.err;
}

// The program run with its memory limited to megabytes, an allocation beyond failing with std::bad_alloc as in a
// release build: its address space limited, or, under AddressSanitizer, its live objects, by the operator new of
// memory_limit_library.cpp loaded before the sanitizer.
HostRun RunWithMemory(unsigned megabytes, const std::vector<std::string>& command)
{
    return testsupport::RunProgramWithThrowingAllocation(MEMORY_LIMIT_LIBRARY, megabytes, command);
}

std::string FileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A report file larger than the memory the host is given (4 GB, of which the disk holds nothing) is read until
// the memory runs out: the run ends with one line and status 1, and leaves the registry as it was.
TEST_F(ReportHostUsageTest, MemoryThatRunsOutInARunEndsItWithAMessage)
{
    const std::filesystem::path registry = dir_->Path() / "memory-registry.txt";
    const HostRun registered = testsupport::RunProgram({REPORT_HOST, "register", "--registry", registry.string()});
    ASSERT_EQ(registered.status, 0) << registered.err;
    const std::string before = FileText(registry);
    const std::filesystem::path huge = dir_->Path() / "huge.zqt";
    std::ofstream(huge, std::ios::binary).close();
    std::filesystem::resize_file(huge, std::uintmax_t{4} << 30);

    const HostRun run = RunWithMemory(250, {REPORT_HOST, "object", "--report", huge.string(), "--registry",
                                            registry.string()});
    EXPECT_EQ(run.status, 1) << run.err.substr(0, 2000);
    EXPECT_EQ(run.err, "report-host: out of memory\n") << run.err.substr(0, 2000);
    EXPECT_EQ(FileText(registry), before);
    // The sample runs within that memory.
    const HostRun sample = RunWithMemory(250, {REPORT_HOST, "object", "--report", SAMPLE_REPORT, "--registry",
                                               registry.string()});
    EXPECT_EQ(sample.status, 0) << sample.err.substr(0, 2000);
    EXPECT_EQ(sample.err, "");
}

}  // namespace
