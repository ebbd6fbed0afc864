/*
 * Drives TAutoStart against a real file tree: the fixture points XDG_CONFIG_HOME at a temporary
 * folder, so entries are written, read back and deleted there and not in the user's own
 * configuration. The tests follow one entry from enabling to disabling, then pin the escaping of
 * its Exec value and the message raised when the folder, the write or the delete fails.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdlib>
#include <fstream>

#include "Core.AutoStart.h"
#include "TestSupport.h"

namespace {

class AutoStartTest : public ::testing::Test {
protected:
  void SetUp() override { setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
  wltest::TempDir config;
};

TEST_F(AutoStartTest, EnableWritesTheEntryAndDisableRemovesIt)
{
  TAutoStart autoStart("/opt/Wardlight/wardlight");
  EXPECT_FALSE(autoStart.IsEnabled());
  autoStart.SetEnabled(false);  // already off: nothing happens, nothing raises
  autoStart.SetEnabled(true);
  EXPECT_TRUE(autoStart.IsEnabled());
  auto entry = config.Path() / "autostart" / "brisvale-wardlight.desktop";
  EXPECT_EQ(TAutoStart::EntryPath(), entry);
  EXPECT_EQ(wltest::ReadFileText(entry), "[Desktop Entry]\nType=Application\nName=Wardlight\n"
                                         "Exec=\"/opt/Wardlight/wardlight\"\nX-GNOME-Autostart-enabled=true\n");
  autoStart.SetEnabled(false);
  EXPECT_FALSE(autoStart.IsEnabled());
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(AutoStartTest, AnEntryOfAnOlderCopyCountsAsEnabled)
{
  std::filesystem::create_directories(config.Path() / "autostart");
  auto entry = TAutoStart::EntryPath();
  std::ofstream(entry) << "[Desktop Entry]\nExec=\"/old/place/wardlight\"\n";
  TAutoStart autoStart("/new/place/wardlight");
  EXPECT_TRUE(autoStart.IsEnabled());
  autoStart.SetEnabled(true);
  // Enabling while an entry exists leaves it untouched: the old path is still in the file, not the
  // new one.
  EXPECT_NE(wltest::ReadFileText(entry).find("/old/place/"), std::string::npos);
}

TEST_F(AutoStartTest, ExecValueEscaping)
{
  // The expected text carries two layers of escaping: quoting puts one backslash before a quote,
  // dollar, backtick or backslash, then every backslash is doubled. So $ gains two backslashes,
  // and a single backslash grows to two and then four. A percent sign is doubled instead.
  struct Case {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/usr/bin/wardlight", "\"/usr/bin/wardlight\""},
      {"/home/a b/wardlight", "\"/home/a b/wardlight\""},
      {"/tmp/100%/w", "\"/tmp/100%%/w\""},
      {"/tmp/$HOME/w", "\"/tmp/\\\\$HOME/w\""},
      {"/tmp/q\"uote", "\"/tmp/q\\\\\"uote\""},
      {"/tmp/back\\slash", "\"/tmp/back\\\\\\\\slash\""},
      {"/tmp/`x`", "\"/tmp/\\\\`x\\\\`\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TAutoStart::ExecValue(c.path), c.exec) << c.path;
}

TEST_F(AutoStartTest, FailuresNameTheFile)
{
  // A file where the folder should be makes the folder impossible to create.
  std::ofstream(config.Path() / "autostart") << "in the way";
  TAutoStart autoStart("/usr/bin/wardlight");
  try {
    autoStart.SetEnabled(true);
    FAIL();
  } catch (const EAutoStartError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create autostart folder: " + (config.Path() / "autostart").string());
  }
}

TEST_F(AutoStartTest, WriteAndDeleteFailuresNameTheEntry)
{
  TAutoStart autoStart("/usr/bin/wardlight");
  // A file size limit of zero makes the write fail, for root too.
  signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the test
  // process.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit none = old;
  // Lowering only the soft limit lets an unprivileged process raise it again afterwards.
  none.rlim_cur = 0;
  setrlimit(RLIMIT_FSIZE, &none);
  // Stays empty if nothing is raised, which makes the comparison below fail.
  std::string message;
  try {
    autoStart.SetEnabled(true);
  } catch (const EAutoStartError& e) {
    message = e.what();
  }
  // The limit covers the whole process, so it is restored before anything else needs to write a
  // file.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(message, "Cannot write autostart entry: " + TAutoStart::EntryPath().string());
  // A failed write must not leave a partial entry that counts as enabled.
  EXPECT_FALSE(autoStart.IsEnabled());

  // A folder in the entry's place cannot be unlinked.
  std::filesystem::create_directories(TAutoStart::EntryPath() / "x");
  try {
    // The child "x" keeps the folder non-empty, so even a removal that accepts empty folders
    // fails.
    autoStart.SetEnabled(false);
    FAIL();
  } catch (const EAutoStartError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot delete autostart entry: " + TAutoStart::EntryPath().string());
  }
}

}  // namespace
