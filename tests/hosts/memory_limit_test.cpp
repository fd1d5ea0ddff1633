// The memory limit library (memory_limit_library.cpp) the host tests give
// their programs memory with: an allocation beyond the limit is refused, and
// with ANALYSIS_MEMORY_SHORT_FOR=N memory stays short for exactly the N
// allocations asked for next, whatever their size; the rest are given again.
// With ANALYSIS_MEMORY_PEAK_FILE it tells the most the live objects held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostRun.h"

namespace {

struct ShortCase {
    std::vector<std::string> settings;
    const char* answers;  // the probe's line: the block of 2 MB, then eight of 16 bytes
};

TEST(MemoryLimitLibrary, KeepsMemoryShortForTheAllocationsItIsToldAndNoMore)
{
    const ShortCase cases[] = {
        {{}, "-++++++++\n"},
        {{"ANALYSIS_MEMORY_SHORT_FOR=0"}, "-++++++++\n"},
        {{"ANALYSIS_MEMORY_SHORT_FOR=1"}, "--+++++++\n"},
        {{"ANALYSIS_MEMORY_SHORT_FOR=3"}, "----+++++\n"},
        {{"ANALYSIS_MEMORY_SHORT_FOR=8"}, "---------\n"},
        {{"ANALYSIS_MEMORY_SHORT_FOR=100"}, "---------\n"},
    };
    for (const ShortCase& c : cases) {
        const std::string settings = c.settings.empty() ? "none" : c.settings[0];
        const testsupport::HostRun run =
            testsupport::RunProgramWithThrowingNew(MEMORY_LIMIT_LIBRARY, 1, {MEMORY_LIMIT_PROBE, "2", "8"}, c.settings);
        EXPECT_EQ(run.status, 0) << settings << ": " << run.err;
        EXPECT_EQ(run.out, c.answers) << settings;
    }
    // Within the limit nothing is refused, and memory never runs short.
    const testsupport::HostRun within = testsupport::RunProgramWithThrowingNew(
        MEMORY_LIMIT_LIBRARY, 4, {MEMORY_LIMIT_PROBE, "2", "8"}, {"ANALYSIS_MEMORY_SHORT_FOR=3"});
    EXPECT_EQ(within.out, "+++++++++\n") << within.err;
}

TEST(MemoryLimitLibrary, WritesTheMostTheLiveObjectsHeld)
{
    const testsupport::ScratchDirectory scratch("memory-limit");
    const std::string peak = (scratch.Path() / "peak").string();
    const testsupport::HostRun run = testsupport::RunProgramWithThrowingNew(
        MEMORY_LIMIT_LIBRARY, 16, {MEMORY_LIMIT_PROBE, "3", "8"}, {"ANALYSIS_MEMORY_PEAK_FILE=" + peak});
    EXPECT_EQ(run.out, "+++++++++\n") << run.err;
    const std::size_t bytes = std::stoull("0" + testsupport::ReadFile(peak));
    EXPECT_GE(bytes, std::size_t{3} << 20);
    EXPECT_LT(bytes, std::size_t{4} << 20);
}

}  // namespace
