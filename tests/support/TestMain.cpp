// The test programs' main: GoogleTest's own, but a process whose cases skipped says so by its
// exit status (see RunAllTests).
#include "TestSupport.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return wltest::RunAllTests();
}
