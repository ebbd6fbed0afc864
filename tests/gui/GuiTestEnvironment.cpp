// The settings store and the database are process-wide: for these tests they live in a temporary
// data folder, and the system theme comes from the window colour alone (an unreachable session
// bus address keeps a desktop portal out).
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestSupport.h"

namespace {

class GuiTestEnvironment : public ::testing::Environment {
public:
  void SetUp() override
  {
    home_ = std::make_unique<wltest::TempDir>();
    setenv("XDG_DATA_HOME", home_->Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home_->Path().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wardlight-test-bus", 1);
  }

private:
  std::unique_ptr<wltest::TempDir> home_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment);

}  // namespace
