// What the whole-program tests share: a new user's home (XDG data, config, cache and runtime
// folders in one temporary folder, the test root in the program's trusted-roots.pem), the
// screenshot folder, the X screen's picture, and the rule that a filter naming no test fails the
// run (CTest names each case by a filter).
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "StatusPeers.h"
#include "TestSupport.h"

namespace e2e {

namespace fs = std::filesystem;

// A filter that names no test is a slip in the test list, not a pass: the run ends with a
// failure before it starts. (An environment's set-up cannot say so: it only runs when some test
// is selected.)
class RequireSelectedTests : public ::testing::EmptyTestEventListener {
public:
  void OnTestIterationStart(const ::testing::UnitTest& unit, int /*iteration*/) override
  {
    if (unit.test_to_run_count() == 0) {
      std::fprintf(stderr, "no test matches the filter\n");
      std::fflush(stderr);
      std::_Exit(1);
    }
  }
};
[[maybe_unused]] inline const bool requireSelected = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new RequireSelectedTests);
  return true;
}();

class UserHome {
public:
  UserHome()
  {
    for (const fs::path& folder : {Data(), Config(), Cache(), Runtime()})
      fs::create_directories(folder);
    chmod(Runtime().c_str(), 0700);
  }
  fs::path Root() const { return dir_.Path(); }
  fs::path Data() const { return dir_ / "data"; }
  fs::path Config() const { return dir_ / "config"; }
  fs::path Cache() const { return dir_ / "cache"; }
  fs::path Runtime() const { return dir_ / "runtime"; }
  // The program's own folder below the data home, where its database and root file live.
  fs::path ProductData() const { return Data() / "Brisvale" / "Wardlight"; }
  fs::path Database() const { return ProductData() / "Wardlight.db"; }

  // The loopback servers' root as the user's one trusted root of their own.
  bool TrustTestRoot() const
  {
    const wltest::StatusCertificates& certs = wltest::StatusCertificates::Get();
    if (!certs.Ok())
      return false;
    fs::create_directories(ProductData());
    std::ofstream out(ProductData() / "trusted-roots.pem");
    out << wltest::ReadFileText(certs / "root.pem");
    return static_cast<bool>(out);
  }

  // NAME=value pairs for a process living in this home. The session bus address leads nowhere,
  // so no desktop portal answers for the theme.
  std::vector<std::string> Environment() const
  {
    return {"HOME=" + Root().string(),
            "XDG_DATA_HOME=" + Data().string(),
            "XDG_CONFIG_HOME=" + Config().string(),
            "XDG_CACHE_HOME=" + Cache().string(),
            "XDG_RUNTIME_DIR=" + Runtime().string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/wardlight-test-bus"};
  }
  // Moves this process into the home (before the program's first settings access).
  void Enter() const
  {
    for (const std::string& pair : Environment()) {
      const size_t eq = pair.find('=');
      setenv(pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str(), 1);
    }
  }

private:
  wltest::TempDir dir_;
};

// The folder of the pictures for people, below the build tree's screenshots folder; the tests
// run from the build tree's top.
inline fs::path ScreenshotDir(const std::string& group)
{
  const fs::path dir = fs::path("screenshots") / group;
  fs::create_directories(dir);
  return dir;
}

// True when the test runs inside an X session (x-session); the pictures of the whole screen
// are taken there.
inline bool OnX11()
{
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const char* display = std::getenv("DISPLAY");
  return platform && std::string(platform) == "xcb" && display && *display;
}

// The whole X screen as the user sees it (ImageMagick's import), into file.
inline bool GrabRootWindow(const fs::path& file)
{
  if (!OnX11() || !wltest::HaveProgram("import"))
    return false;
  return std::system(("import -window root '" + file.string() + "' >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace e2e
