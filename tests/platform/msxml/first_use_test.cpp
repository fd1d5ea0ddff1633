// XML used for the first time on many threads at once, in a process of its own (first_use.cpp): the DOM library
// starts libxml2 and libxslt as it is loaded, once, before any thread uses them, whether the threads go through
// the DOM or use the libraries themselves (a process that has only loaded it finds libxslt started). A start on
// two threads at once (libxslt's, libxml2's, the catalogs' that a document's processing instruction names) loses
// one start's tables, which AddressSanitizer's leak check finds in a part of the runs only: each process runs
// many times.
#include <gtest/gtest.h>

#include <string>

#include "HostRun.h"

namespace {

constexpr int kRuns = 25;

TEST(FirstUse, ThreadsThatUseXmlFirstAllAtOnceFindTheLibrariesStarted)
{
    std::string expected;
    for (int t = 0; t < 8; ++t) expected += "first " + std::to_string(t) + "\n";
    for (const char* mode : {"documents", "libraries"}) {
        for (int run = 0; run < kRuns; ++run) {
            const testsupport::HostRun ran = testsupport::RunProgram({MSXML_FIRST_USE, mode});
            ASSERT_EQ(ran.status, 0) << mode << ", run " << run << ":\n" << ran.out << ran.err.substr(0, 4000);
            EXPECT_EQ(ran.out, expected) << mode;
            EXPECT_EQ(ran.err, "") << mode;
        }
    }
}

}  // namespace
