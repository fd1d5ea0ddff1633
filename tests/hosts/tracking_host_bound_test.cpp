// The heaviest experiments the reader accepts (HeaviestExperiments.h) run
// within the 2 GB it promises: each shape holds the reader's counts at their
// limits (a shape one step beyond each is refused), and tracking-host runs it
// with its memory limited to 2 GB through the steps a user takes (open,
// calculate, sort, and the export in both forms, one with rows and columns
// swapped), ending with status 0 and each exported file whole.
//
// The memory's peak is the run's, so one run of each shape takes every step:
// a run within the limit shows that each step keeps within it, after the
// others. The host's description of each shape (tracking-host experiment) is
// a run of its own within the limit, and so is the reading of the largest
// hostile files, which the host refuses naming the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ExperimentRefusal.h"
#include "ExportForms.h"
#include "HeaviestExperiments.h"
#include "HostRun.h"
#include "HostileExperiments.h"
#include "experiment/QMVExperiment.h"
#include "trackinghost/ExperimentFile.h"
#include "win/codepage.h"
#include "win/paths.h"

namespace {

using heaviest_experiments::Beyond;
using heaviest_experiments::EverythingAtOnce;
using heaviest_experiments::MostColumns;
using heaviest_experiments::MostRows;
using heaviest_experiments::MostSampleValues;
using heaviest_experiments::MostSystemValues;
using heaviest_experiments::UnconvertedNames;
using testsupport::ExperimentRefusal;
using testsupport::HostRun;
using testsupport::ScratchDirectory;

// The promise, in megabytes.
constexpr unsigned kPromisedMegabytes = 2048;

// How long a run may take: a shape's run takes up to about nine minutes under the sanitizers, beyond the limit of an
// ordinary host run, on a machine whose other cores run other tests (CTest ends the case at 15).
constexpr std::chrono::minutes kRunTimeLimit{12};

// The host run with its memory limited to the promise. The host is this build's own (TRACKING_HOST_OF_THIS_BUILD), or
// that of a build without the sanitizers, whose every allocation counts against its address space, the C libraries'
// too, as in a user's release build.
HostRun RunWithinThePromise(const std::vector<std::string>& command)
{
#if TRACKING_HOST_OF_THIS_BUILD
    return testsupport::RunProgramWithThrowingAllocation(MEMORY_LIMIT_LIBRARY, kPromisedMegabytes, command,
                                                         kRunTimeLimit);
#else
    return testsupport::RunProgramWithAddressSpaceOf(kPromisedMegabytes, command, kRunTimeLimit);
#endif
}

// How often each part occurs in the file, read a block at a time (an export of these shapes runs to a gigabyte;
// the C library's search keeps the count quick in a build without optimisation).
std::vector<std::size_t> Occurrences(const std::filesystem::path& file, const std::vector<std::string_view>& parts)
{
    std::size_t longest = 0;
    for (std::string_view part : parts) longest = std::max(longest, part.size());
    std::vector<std::size_t> counts(parts.size(), 0);
    std::ifstream in(file, std::ios::binary);
    std::string buffer;  // what was read and not yet searched to its end: a part may start in it
    std::vector<char> block(std::size_t(4) << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        buffer.append(block.data(), static_cast<std::size_t>(in.gcount()));
        // Parts that start in the last longest - 1 bytes may end in the next block: searched with it.
        const std::size_t searched = in ? buffer.size() - std::min(buffer.size(), longest - 1) : buffer.size();
        const char* const end = buffer.data() + buffer.size();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // (memmem would be quicker, but the address sanitizer checks all that is left at each call.)
            const std::string_view part = parts[i];
            for (const char* at = buffer.data();
                 (at = static_cast<const char*>(std::memchr(at, part[0], static_cast<std::size_t>(end - at))));) {
                if (static_cast<std::size_t>(at - buffer.data()) >= searched) break;
                if (static_cast<std::size_t>(end - at) >= part.size() && std::memcmp(at, part.data(), part.size()) == 0) {
                    ++counts[i];
                    at += part.size();
                } else {
                    ++at;
                }
            }
        }
        buffer.erase(0, searched);
    }
    return counts;
}

using Export = export_forms::Form;
using export_forms::kForms;

// Checks that the exported file holds the whole table: lines of values each, as laid out (swapped: values lines of
// lines each).
void ExpectWhole(const std::filesystem::path& file, const Export& form, std::size_t lines, std::size_t values)
{
    SCOPED_TRACE(form.name);
    if (form.swap) std::swap(lines, values);
    if (export_forms::IsText(form)) {
        const std::vector<std::size_t> counts = Occurrences(file, {"\r\n", "\t"});
        EXPECT_EQ(counts[0], lines);
        EXPECT_EQ(counts[1], lines * (values - 1));
    } else {
        const std::vector<std::size_t> counts = Occurrences(file, {"<Row", "<Cell", "</Workbook>\n"});
        EXPECT_EQ(counts[0], lines);
        EXPECT_EQ(counts[1], lines * values);
        EXPECT_EQ(counts[2], 1u);
    }
}

struct Shape {
    const char* name;
    std::string (*text)(Beyond);
    // The counts it holds at their limits.
    std::vector<Beyond> atLimits;
    // The steps after opening (closing is the run's own); "export" stands for an export of the next form.
    std::vector<std::string> steps;
    std::vector<Export> exports;
    // The calculations the steps complete.
    int calculations;
    // The exported table as laid out: its lines (the column headers' and the data rows'), the values of each
    // (the row headers' and the data columns').
    std::size_t lines, values;
    // The lines of the host's description of it, and their bytes besides those of the lines of its directories
    // (which name the file's folder).
    std::size_t described, describedBytes;
};

// Sorting is a right click on the first data row (row 5, below three column headers and the units row) and a pick
// of its menu; columns 1-5 hold the row labels, then come the variables (the duration's column hidden, as the
// variable is not ticked: selecting it colours cells its rows do not hold yet). An export calculates the table
// again before it writes it (so that an export before the sort calculates what the sort orders). It writes the row
// labels that tell the rows apart (the trial, a subject of several, the time bin), the ticked variable and the
// statistics, below four lines of column headers.
//
// Each shape is exported in both forms, rows and columns swapped in one of them, and each form is exported swapped
// and not among the shapes (the swapped text of the most rows has the longest lines, of 1,537,104 values): an
// export of these tables takes up to two minutes under the sanitizers, so that all four forms of each would add
// some ten minutes of the two cores the tests have. Each shape is a case of its own, which CTest runs beside the
// others.
const Shape kShapes[] = {
    {"EverythingAtOnce",
     EverythingAtOnce,
     {Beyond::Cells, Beyond::Bins, Beyond::Statistics, Beyond::Labels, Beyond::Objects, Beyond::Bytes},
     {"calculate", "current", "input", "I2", "calculate", "current", "input", "I3", "export", "menu", "5", "7", "33901",
      "export"},
     {kForms[0], kForms[3]},
     4,
     100004,
     195,
     100001,
     2692184},
    {"MostRows",
     MostRows,
     {Beyond::Cells, Beyond::Labels},
     {"menu", "5", "6", "33902", "export", "export"},
     {kForms[1], kForms[2]},
     2,
     1537104,
     10,
     89,
     2946},
    {"MostColumns",
     MostColumns,
     {Beyond::Columns, Beyond::Labels},
     {"export", "menu", "5", "7", "33901", "export"},
     {kForms[0], kForms[3]},
     2,
     199,
     99992,
     14,
     141293},
    // The shapes of the longest description, the longest texts converted and the most sample values are opened
    // and described. (A calculation of the most sample values holds no more memory than its reading, but takes
    // some four minutes under the sanitizers: its time is the tracking benchmark's.)
    {"MostSystemValues", MostSystemValues, {Beyond::SystemValues}, {}, {}, 0, 0, 0, 10015, 600389312},
    {"UnconvertedNames", UnconvertedNames, {Beyond::Bytes}, {}, {}, 0, 0, 0, 14, 71000405},
    {"MostSampleValues", MostSampleValues, {Beyond::SampleValues}, {}, {}, 0, 0, 0, 53, 4086},
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

class TrackingHostBound : public ::testing::TestWithParam<Shape> {};

TEST_P(TrackingHostBound, TheHeaviestExperimentsRunWithinThePromisedMemory)
{
    const Shape& shape = GetParam();
    for (Beyond beyond : shape.atLimits) {
        // The count grown names itself in the refusal.
        static const std::map<Beyond, std::string> kCounts = {
            {Beyond::Cells, " cells ("}, {Beyond::Bins, " time bins, more"}, {Beyond::Statistics, " statistics ("},
            {Beyond::Labels, " characters of labels"}, {Beyond::Objects, " objects ("},
            {Beyond::Bytes, " bytes, more"}, {Beyond::Columns, " columns ("},
            {Beyond::SystemValues, " characters of values of system variables"},
            {Beyond::SampleValues, " values (each sample"}};
        const std::string refusal = ExperimentRefusal(shape.text(beyond));
        EXPECT_NE(refusal.find(kCounts.at(beyond)), std::string::npos) << refusal;
    }

    // The shape itself is read by the host (a file it refused would end the run with status 1).
    ScratchDirectory scratch("bound");
    const std::string file = (scratch.Path() / "shape.exp").string();
    std::ofstream(file, std::ios::binary) << shape.text(Beyond::Nothing);
    const std::string directory = win::ToAnsi(win::paths::FromNative(scratch.Path().string()));
    std::vector<std::string> command = {TRACKING_HOST, "run", "--experiment", file};
    for (const Export& form : shape.exports) command.insert(command.end(), {"--script", export_forms::Script(form, directory)});
    for (const std::string& step : shape.steps) {
        if (step == "export")
            command.insert(command.end(), {"command", "33051"});
        else
            command.push_back(step);
    }
    const HostRun run = RunWithinThePromise(command);
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
    EXPECT_EQ(run.err, "");
    int calculated = 0, exported = 0;
    for (const std::string& line : run.OutLines()) {
        calculated += line == "notify 1002" ? 1 : 0;
        exported += line == "message-box 9003 14044 flags 64,1 -> ok text \"The table was exported.\"" ? 1 : 0;
    }
    EXPECT_EQ(calculated, shape.calculations) << run.out.substr(0, 2000);
    EXPECT_EQ(exported, static_cast<int>(shape.exports.size())) << run.out.substr(0, 2000);
    for (const Export& form : shape.exports) ExpectWhole(scratch.Path() / form.file, form, shape.lines, shape.values);

    // The host's description of the same file, written as it is made.
    const HostRun described = RunWithinThePromise({TRACKING_HOST, "experiment", "--experiment", file});
    EXPECT_EQ(described.status, 0) << described.err.substr(0, 2000);
    EXPECT_EQ(described.err, "");
    std::size_t lines = 0, bytes = 0;
    for (std::size_t start = 0, end = 0; start < described.out.size(); start = end + 1, ++lines) {
        end = std::min(described.out.find('\n', start), described.out.size());
        if (described.out.compare(start, 10, "directory ") != 0) bytes += end + 1 - start;
    }
    EXPECT_EQ(lines, shape.described);
    EXPECT_EQ(bytes, shape.describedBytes);
}

// The largest hostile files are refused naming the line, within the promise too.
TEST(TrackingHostBoundOfRefusals, TheLargestHostileFilesAreRefusedWithinThePromisedMemory)
{
    ScratchDirectory scratch("bound");
    for (const hostile_experiments::HostileFile& hostile : hostile_experiments::LargeHostileFiles()) {
        const std::string file = (scratch.Path() / hostile.name).string();
        std::ofstream(file, std::ios::binary) << hostile.text;
        const HostRun run = RunWithinThePromise({TRACKING_HOST, "experiment", "--experiment", file});
        EXPECT_EQ(run.status, 1) << hostile.name;
        EXPECT_EQ(run.err, "tracking-host: bad experiment " + file + ":" + std::to_string(hostile.line) + ": " +
                               hostile.refusal + "\n");
        EXPECT_EQ(run.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TrackingHostBound, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

}  // namespace
