// A case that skips itself, given a CTest entry of its own: that entry must
// fail, as every entry of a case that does not run (GoogleTest counts a skip
// as passed). Its entry's result is inverted (WILL_FAIL), so that it passes
// exactly when the skip fails it.
#include <gtest/gtest.h>

namespace {

TEST(SkipCheck, ACaseRunAloneThatSkipsItselfFailsItsEntry) { GTEST_SKIP() << "skipped on purpose"; }

}  // namespace
