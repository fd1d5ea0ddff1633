// Cases that skip themselves: the CTest entry that runs one must fail, as
// every entry of a case that does not run (GoogleTest counts a skip as
// passed), whether the case has an entry of its own or runs with the others of
// its program. The entries' results are inverted (WILL_FAIL), so that each
// passes exactly when the skip fails it.
#include <gtest/gtest.h>

namespace {

TEST(SkipCheck, ACaseRunAloneThatSkipsItselfFailsItsEntry) { GTEST_SKIP() << "skipped on purpose"; }

TEST(SkipCheck, ACaseRunWithTheOthersThatSkipsItselfFailsTheirEntry) { GTEST_SKIP() << "skipped on purpose"; }

}  // namespace
