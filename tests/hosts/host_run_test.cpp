// The program runs of the host tests: a program that does not end by itself
// is ended at the time limit, with what it wrote, so that a hung host fails
// its test instead of holding up the test program.
#include <gtest/gtest.h>

#include <chrono>

#include "HostRun.h"

namespace {

TEST(HostRun, AProgramThatDoesNotEndIsKilledAtTheTimeLimitWithWhatItWrote)
{
    const testsupport::HostRun run = testsupport::RunProgram(
        {"/bin/sh", "-c", "echo started; echo waiting >&2; exec sleep 600"}, {}, std::chrono::milliseconds(1000));
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.out, "started\n");
    EXPECT_EQ(run.err, "waiting\n/bin/sh did not end within 1000 ms and was killed\n");
}

TEST(HostRun, AProgramThatEndsInTimeGivesItsStatusAndOutput)
{
    const testsupport::HostRun run =
        testsupport::RunProgram({"/bin/sh", "-c", "echo done; exit 3"}, {}, std::chrono::seconds(60));
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "done\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
