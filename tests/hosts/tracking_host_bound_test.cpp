// The heaviest experiments the reader accepts (HeaviestExperiments.h) run
// within the 2 GB it promises: each shape holds the reader's counts at their
// limits (a shape one step beyond each is refused), and tracking-host runs it
// with its memory limited to 2 GB through the steps a user takes (open,
// calculate, sort), ending with status 0.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "HeaviestExperiments.h"
#include "HostRun.h"
#include "experiment/QMVExperiment.h"
#include "trackinghost/ExperimentFile.h"

namespace {

using heaviest_experiments::Beyond;
using heaviest_experiments::EverythingAtOnce;
using heaviest_experiments::MostColumns;
using heaviest_experiments::MostRows;
using testsupport::HostRun;
using testsupport::ScratchDirectory;

// The promise, in megabytes.
constexpr unsigned kPromisedMegabytes = 2048;

// The host run with its memory limited to the promise.
HostRun RunWithinThePromise(const std::vector<std::string>& command)
{
    return testsupport::RunProgramWithThrowingAllocation(MEMORY_LIMIT_LIBRARY, kPromisedMegabytes, command);
}

// Why the reader refuses the text ("read" when it does not).
std::string Refusal(const std::string& text)
{
    try {
        trackinghost::ReadExperimentText(text);
    } catch (const trackinghost::ExperimentFileError& error) {
        return error.what();
    }
    return "read";
}

struct Shape {
    const char* name;
    std::string (*text)(Beyond);
    // The counts it holds at their limits.
    std::vector<Beyond> atLimits;
    // The run's options and steps after the file (opening and closing are the run's own).
    std::vector<std::string> options;
    std::vector<std::string> steps;
    // The calculations the steps complete.
    int calculations;
};

TEST(TrackingHostBound, TheHeaviestExperimentsRunWithinThePromisedMemory)
{
    // Sorting is a right click on the first data row (row 5, below three column headers and the units row)
    // and a pick of its menu; columns 1-5 hold the row labels, then come the variables (the duration's column
    // hidden, as the variable is not ticked: selecting it colours cells its rows do not hold yet).
    const Shape shapes[] = {
        {"everything at once",
         EverythingAtOnce,
         {Beyond::Cells, Beyond::Bins, Beyond::Statistics, Beyond::Labels, Beyond::Objects, Beyond::Bytes},
         {},
         {"calculate", "current", "input", "I2", "calculate", "current", "input", "I3", "calculate", "menu", "5", "7",
          "33901"},
         3},
        {"most rows", MostRows, {Beyond::Cells, Beyond::Labels}, {}, {"menu", "5", "6", "33902"}, 0},
        {"most columns", MostColumns, {Beyond::Columns, Beyond::Labels}, {}, {"calculate", "menu", "5", "7", "33901"}, 1},
    };
    ScratchDirectory scratch("bound");
    for (const Shape& shape : shapes) {
        const std::string text = shape.text(Beyond::Nothing);
        ASSERT_EQ(Refusal(text), "read") << shape.name;
        for (Beyond beyond : shape.atLimits) {
            // The count grown names itself in the refusal.
            static const std::map<Beyond, std::string> kCounts = {
                {Beyond::Cells, " cells ("}, {Beyond::Bins, " time bins, more"}, {Beyond::Statistics, " statistics ("},
                {Beyond::Labels, " characters of labels"}, {Beyond::Objects, " objects ("},
                {Beyond::Bytes, " bytes, more"}, {Beyond::Columns, " columns ("}};
            const std::string refusal = Refusal(shape.text(beyond));
            EXPECT_NE(refusal.find(kCounts.at(beyond)), std::string::npos) << shape.name << ": " << refusal;
        }

        const std::string file = (scratch.Path() / "shape.exp").string();
        std::ofstream(file, std::ios::binary) << text;
        std::vector<std::string> command = {TRACKING_HOST, "run", "--experiment", file};
        command.insert(command.end(), shape.options.begin(), shape.options.end());
        command.insert(command.end(), shape.steps.begin(), shape.steps.end());
        const HostRun run = RunWithinThePromise(command);
        EXPECT_EQ(run.status, 0) << shape.name << ": " << run.err.substr(0, 2000);
        EXPECT_EQ(run.err, "") << shape.name;
        int calculated = 0;
        for (const std::string& line : run.OutLines()) calculated += line == "notify 1002" ? 1 : 0;
        EXPECT_EQ(calculated, shape.calculations) << shape.name << ": " << run.out.substr(0, 2000);
    }
}

}  // namespace
