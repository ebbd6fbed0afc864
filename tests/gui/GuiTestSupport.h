// What the GUI tests share: one widget application for the process, and a host list as text.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core.Host.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "Corvane.X509.Chain.h"
#include "GUI.Main.h"
#include "TestSupport.h"

namespace guitest {

inline void EnsureApp()
{
  static int argc = 1;
  static char name[] = "tests_gui";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr)
    new QApplication(argc, argv);  // lives until the process ends
}

// Lets the window's events run until `done` says so. The limit is a guard against a hang, not a
// measure: on a loaded machine a pass over a thousand hosts under the sanitizers takes a minute.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(300))
{
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    QTest::qWait(20);
  }
  return true;
}

// "address:port=display name" for each host of the manager, in list order.
inline std::vector<std::string> HostsText(THostManager& manager)
{
  THostManagerLock lock(manager);
  std::vector<std::string> out;
  for (int32_t i = 0; i < manager.GetHostCount(); ++i) {
    const THost* h = manager.GetHost(i);
    out.push_back(h->Address + ":" + std::to_string(h->Port) + "=" + h->DisplayName);
  }
  return out;
}

// The hosts the database holds, read by a fresh manager.
inline std::vector<std::string> StoredHostsText(TLightwardDB& db, TSettingsManager& settings)
{
  THostManager fresh(db, settings);
  fresh.LoadHosts();
  return HostsText(fresh);
}

// Empties the database's hosts and their history, and reads the manager's list anew from it: the
// manager is one for the process, and the cases that run after a case in the same process must
// meet neither its hosts (listed or only stored) nor a list it left read from another file.
inline void RemoveAllHosts(THostManager& manager)
{
  {
    TSQLiteLock lock(DB());
    DB().Exec("DELETE FROM CHECK_HISTORY");
    DB().Exec("DELETE FROM HOST");
  }
  manager.LoadHosts();
}

// The program's database, opened once per process: where no case opened it yet, it is opened
// in the process's own data folder. A case that points the data folder elsewhere for a while
// calls this first, so that the database the cases after it meet is not gone with that folder.
// Its looks for a process copying a file in over it read a process folder of the tests' own,
// laid out as /proc is: this process (self, the real one) and only the processes a case puts
// there (TProcessShown). A look at the real folder reads every process of the machine, and on a
// machine running thousands of them, or busy, may not answer for minutes: no case whose subject
// is not the machine's processes waits for that.
inline TLightwardDB& ProcessDatabase()
{
  std::filesystem::create_directories(std::filesystem::path(TLightwardDB::DefaultFileName()).parent_path());
  TLightwardDB& db = DB();
  // Set before any file is put in the database's place, so before any look reads it.
  static const wltest::TempDir processes;
  static const bool pointed = [&db] {
    std::filesystem::create_directory_symlink("/proc/self", processes / "self");
    db.ProcFolder = processes.Path().string();
    return true;
  }();
  (void)pointed;
  return db;
}

// A real process of the case's own shown in the tests' process folder (under its number, as the
// real folder shows it) while the object lives.
class TProcessShown {
public:
  explicit TProcessShown(pid_t pid)
      : Link(std::filesystem::path(ProcessDatabase().ProcFolder) / std::to_string(pid))
  {
    std::filesystem::create_directory_symlink("/proc/" + std::to_string(pid), Link);
  }
  ~TProcessShown() { std::filesystem::remove(Link); }
  TProcessShown(const TProcessShown&) = delete;
  TProcessShown& operator=(const TProcessShown&) = delete;

private:
  const std::filesystem::path Link;
};

// How long a case waits for a file put in the database's place to be looked at and taken up or
// refused: a look at the tests' own process folder (ProcessDatabase) answers within the second,
// and a file that cannot be opened yet must then hold still for the settle time, or twice the
// longest pause of its copy, a few seconds; the rest is room for a machine busy with other work.
// A run that never gets there fails after this, not after many minutes.
inline constexpr std::chrono::seconds FileTakenUp{60};

// Once a file was put in the database's place: takes the database until the connection has
// moved to it (once the look for a process still copying it in has answered), then reads the
// settings and the host list from it, as the window does, so that it may be written into.
inline bool TakeUpFilePutInPlace(uint64_t replacedBefore)
{
  TLightwardDB& db = ProcessDatabase();
  const auto until = std::chrono::steady_clock::now() + FileTakenUp;
  while (db.ReplacedCount.load() == replacedBefore) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    try {
      TSQLiteLock lock(db);
    } catch (const std::exception&) {
    }
    if (db.ReplacedCount.load() == replacedBefore)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Settings().Load();
  HostManager().LoadHosts();
  return true;
}

// For a case that needs what only a new process has (no application yet, a database never
// opened), or leaves behind what no later case may meet (the dark look): true when this process
// runs that case alone, and the case runs here. Otherwise the case runs again, alone, in a new
// process of this program, whose failures are this case's, and false.
inline bool RunsInANewProcess()
{
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1 ||
      std::getenv("WARDLIGHT_TEST_CASE_ALONE") != nullptr)
    return true;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  const std::string command = "WARDLIGHT_TEST_CASE_ALONE=1 '" + std::filesystem::read_symlink("/proc/self/exe").string() +
                              "' '--gtest_filter=" + name + "' 2>&1";
  std::string output;
  int status = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
      output.append(buffer, n);
    status = pclose(pipe);
  }
  EXPECT_EQ(status, 0) << name << " in a new process:\n" << output;
  EXPECT_TRUE(output.find("[  PASSED  ] 1 test.") != std::string::npos ||
              output.find("[  SKIPPED ] 1 test") != std::string::npos)
      << name << " in a new process:\n" << output;
  return false;
}

// The program's start-up function finds every host unreachable: no network is needed.
inline void UseQuietProbe()
{
  TCheckWorkerOptions options;
  options.LoadAnchors = [] { return std::make_unique<TCorvaneX509TrustAnchors>(); };
  options.Probe = [](TCertChecker&, TCertCheckResult& result, const std::string&, int32_t, int32_t) {
    result.Status = TCertStatus::csUnreachable;
    result.ErrorMessage = "refused";
  };
  SetStartupWorkerOptions(options);
}

}  // namespace guitest
