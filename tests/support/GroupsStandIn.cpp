// A test program whose cases end each way a process of grouped cases can end, for the check of
// how CTest reports such a process (TestGroupsCheck.cmake).
#include <cstdlib>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(Passes, A) {}
TEST(Passes, B) {}

// One case skips among passes: the process is reported skipped, not passed.
TEST(SkippedAmongPasses, A) {}
TEST(SkippedAmongPasses, B) { GTEST_SKIP() << "nothing to check here"; }
TEST(SkippedAmongPasses, C) {}

// The same, the case that skips registered to run in a process of its own: it alone is reported
// skipped, the others passed.
TEST(SkipApart, A) {}
TEST(SkipApart, B) { GTEST_SKIP() << "nothing to check here"; }
TEST(SkipApart, C) {}

TEST(AllSkipped, A) { GTEST_SKIP() << "nothing to check here"; }
TEST(AllSkipped, B) { GTEST_SKIP() << "nothing to check here"; }

// Every case skips, then the process ends badly once GoogleTest's summary is printed, as a leak
// check at exit would, with nothing more printed.
TEST(AllSkippedThenExits, A) {
  std::atexit([] { _exit(3); });
  GTEST_SKIP() << "nothing to check here";
}

TEST(AllSkippedThenCrashes, A) {
  std::atexit([] { std::abort(); });
  GTEST_SKIP() << "nothing to check here";
}

}  // namespace
