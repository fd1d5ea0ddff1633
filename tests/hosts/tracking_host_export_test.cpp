// The tracking host's export as a program: whatever the form, swapped or not,
// the export takes no memory that grows with the table (it runs within a fixed
// allowance over what calculating the table takes); and a table whose file is
// not in its place (a write, the close or the move onto the file failed) is
// reported, with no success shown, no other component told of a file, and the
// file of an earlier export left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ExportForms.h"
#include "HostRun.h"
#include "TrackingFixture.h"
#include "TrackingHost.h"

namespace {

using export_forms::Form;
using export_forms::kForms;
using testsupport::HostRun;
using tracking_test::ScratchDirectory;

// One track of 100 s cut into 50,000 bins, a sample in each, and its distance to six points with all six
// statistics: a table of 50,000 rows of 36 values, 15 MB at eight bytes a value, so that an export that held the
// whole table at once (a swapped one read back in one piece, say) would not keep within the allowance below.
constexpr int kBins = 50000;
constexpr int kValuesPerRow = 36;

std::string LongTrack()
{
    std::string text = "experiment \"Long\"\ntrial 1 \"T\"\narena 1 \"A\"\nsubject 1 \"S\"\ntrack 1 1 1 duration 100\n";
    char sample[64];
    for (int i = 0; i < kBins; ++i) {
        if (i % 50 == 0) text += i ? "\nsamples" : "samples";
        std::snprintf(sample, sizeof sample, " %.3f %d %d", i * 0.002, (i * 7) % 100, (i * 13) % 100);
        text += sample;
    }
    text +=
        "\ninput-profile 1 \"Raw\"\ndata-profile 1 \"D\"\nresult 1 \"R\" interval 0.002\n"
        "parameter-profile 1 \"P\"\nparameter 0 distance-to-point \"To\" statistics total,mean,sd,min,max,count "
        "point \"P0\" 0 0 point \"P1\" 10 90 point \"P2\" 50 50 point \"P3\" 90 10 point \"P4\" 0 90 "
        "point \"P5\" 90 0\n"
        "current input 1 data 1 parameter 1\n";
    return text;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The most that the live objects of the program held at once, in bytes, as memory_limit_library.cpp counts them.
std::size_t PeakOf(const std::vector<std::string>& command, const ScratchDirectory& scratch)
{
    const std::string file = scratch.File("peak.txt");
    const HostRun run = testsupport::RunProgramWithThrowingNew(MEMORY_LIMIT_LIBRARY, 1 << 20, command,
                                                               {"ANALYSIS_MEMORY_PEAK_FILE=" + file});
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
    return std::stoull("0" + testsupport::ReadFile(file));
}

// The export's own memory, beyond what calculating the table takes: buffers for the files, a band of a swapped
// table's columns (8 MB at most), a count for each line.
constexpr std::size_t kAllowanceMegabytes = 12;

TEST(TrackingHostExport, TheExportTakesNoMemoryThatGrowsWithTheTable)
{
    ScratchDirectory scratch;
    const std::string experiment = scratch.File("long.exp");
    std::ofstream(experiment, std::ios::binary) << LongTrack();
    // Calculating once: each export below calculates the table again before it writes it, which takes no more
    // than the first calculation did.
    const std::size_t calculated = PeakOf({TRACKING_HOST, "run", "--experiment", experiment, "calculate"}, scratch);

    std::vector<std::string> command = {TRACKING_HOST, "run", "--experiment", experiment};
    for (const Form& form : kForms) command.insert(command.end(), {"--script", export_forms::Script(form, scratch.Windows())});
    for (std::size_t i = 0; i < std::size(kForms); ++i) command.insert(command.end(), {"command", "33051"});
    const unsigned limit = static_cast<unsigned>(calculated >> 20) + kAllowanceMegabytes;
    const HostRun run = testsupport::RunProgramWithThrowingNew(MEMORY_LIMIT_LIBRARY, limit, command);
    ASSERT_EQ(run.status, 0) << "within " << limit << " MB: " << run.err.substr(0, 2000);
    EXPECT_EQ(Count(run.out, "text \"The table was exported.\""), std::size(kForms)) << run.out;

    // Each file is the whole table: a line per row (and four of labels: parameter, pin, statistic, unit) of a value
    // per column (and two of labels: trial, time bin), or the same swapped.
    constexpr std::size_t kLines = kBins + 4, kValues = kValuesPerRow + 2;
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        const std::string file = testsupport::ReadFile(scratch.File(form.file));
        const std::size_t lines = form.swap ? kValues : kLines, values = form.swap ? kLines : kValues;
        if (export_forms::IsText(form)) {
            EXPECT_EQ(Count(file, "\r\n"), lines);
            EXPECT_EQ(Count(file, "\t"), lines * (values - 1));
        } else {
            EXPECT_EQ(Count(file, "<Row>"), lines);
            EXPECT_EQ(Count(file, "<Cell"), lines * values);
        }
    }
}

// A write that fails (here beyond the largest file the process may write, as on a full disk) is reported with the
// export service's text; no success is shown, and the file of an earlier export stays as it was, with nothing
// beside it.
TEST(TrackingHostExport, AWriteThatFailsIsReportedAndLeavesTheEarlierFile)
{
    ScratchDirectory scratch;
    const std::string experiment = scratch.File("fine.exp");
    std::string text = testsupport::ReadFile(tracking_host::DefaultExperimentFile());
    const std::string whole = "result 1 \"All tracks\"\n";
    text.replace(text.find(whole), whole.size(), "result 1 \"All tracks\" interval 0.06\n");  // about 1 MB exported
    std::ofstream(experiment, std::ios::binary) << text;
    const std::filesystem::path out = std::filesystem::path(scratch.Native()) / "out";
    std::filesystem::create_directory(out);
    const std::string earlier = (out / "Open field.txt").string();
    std::ofstream(earlier, std::ios::binary) << "earlier";

    // Files of at most 64 KB (128 blocks of 512 bytes), a write beyond failing instead of ending the program.
    const HostRun run = testsupport::RunProgram(
        {"/bin/sh", "-c", "trap '' XFSZ && ulimit -f 128 && exec \"$@\"", "sh", TRACKING_HOST, "run", "--experiment",
         experiment, "--export-directory", out.string(), "--answer", "9004=yes", "--script", "14020=ok", "command",
         "33051"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("error 0xE02A38A7 .\\Implementation\\QMVAnaExporter 142 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Open field.txt cannot be written (File too large)."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("The table was exported."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("component-notify"), std::string::npos) << run.out;
    EXPECT_EQ(testsupport::ReadFile(earlier), "earlier");
    EXPECT_EQ(testsupport::EntryNames(out), std::vector<std::string>{"Open field.txt"});
}

struct UnplacedCase {
    const char* name;
    std::size_t nameLength;  // of the experiment's name, which names the file; 0: the sample's own
    const char* fail;        // --fail, or null
    const char* error;       // the end of the error line
};

class TrackingHostUnplacedExport : public ::testing::TestWithParam<UnplacedCase> {};

// A table whose file the export could not put in its place (the close failed, the name is too long for the file
// system) is reported, and no other component is told of it: the run prints no component notification.
TEST_P(TrackingHostUnplacedExport, IsReportedAndAnnouncedToNoComponent)
{
    const UnplacedCase& c = GetParam();
    ScratchDirectory scratch;
    std::string text = testsupport::ReadFile(tracking_host::DefaultExperimentFile());
    const std::string sampleName = "experiment \"Open field\"\n";
    const std::string name = c.nameLength ? std::string(c.nameLength, 'n') : "Open field";
    text.replace(text.find(sampleName), sampleName.size(), "experiment \"" + name + "\"\n");
    const std::string experiment = scratch.File("named.exp");
    std::ofstream(experiment, std::ios::binary) << text;
    const std::filesystem::path out = std::filesystem::path(scratch.Native()) / "out";
    std::filesystem::create_directory(out);

    std::vector<std::string> command = {TRACKING_HOST, "run", "--experiment", experiment, "--export-directory",
                                        out.string(), "--script", "14020=ok"};
    if (c.fail) command.insert(command.end(), {"--fail", c.fail});
    command.insert(command.end(), {"command", "33051"});
    const HostRun run = testsupport::RunProgram(command);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string error = "error 0xE02A38A7 .\\Implementation\\QMVAnaExporter 142 ";
    const std::size_t at = run.out.find(error);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(run.out.find('\n', at) - std::strlen(c.error), std::strlen(c.error)), c.error)
        << run.out;
    EXPECT_EQ(run.out.find("The table was exported."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("component-notify"), std::string::npos) << run.out;
    EXPECT_TRUE(testsupport::EntryNames(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, TrackingHostUnplacedExport,
                         ::testing::Values(UnplacedCase{"CloseFails", 0, "close", "\\Open field.txt\""},
                                           UnplacedCase{"NameTooLong", 300, nullptr,
                                                        "nnn.txt cannot be written (File name too long).\""}),
                         [](const ::testing::TestParamInfo<UnplacedCase>& info) { return std::string(info.param.name); });

}  // namespace
