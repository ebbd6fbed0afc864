// A test program whose cases end each way a process of grouped cases can end, for the check of
// how CTest reports such a process (TestGroupsCheck.cmake).
#include <cstdlib>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(Passes, A) {}
TEST(Passes, B) {}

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
