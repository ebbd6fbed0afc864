// Shared helpers of the test executables: where the public test suites are, temporary folders,
// free loopback ports, peer processes and lists of cases the program does not meet by design.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace wltest {

// The path an environment variable names, else the fallback.
std::filesystem::path PathFromEnvironment(const char* name, const char* fallback);

// The folder of the public test suites (WARDLIGHT_TESTDATA, else the build's default).
std::filesystem::path TestDataDir();

// A path below the test data folder.
std::filesystem::path TestData(const std::string& relative);

// Skips the current test when a test-data file or folder is absent.
#define WL_REQUIRE_TESTDATA(relative)                                                     \
  do {                                                                                    \
    if (!std::filesystem::exists(::wltest::TestData(relative)))                           \
      GTEST_SKIP() << "test data absent: " << ::wltest::TestData(relative).string();      \
  } while (0)

std::string ReadFileText(const std::filesystem::path& path);
std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path);

// A fresh folder removed with its contents when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

// A small file system of its own (tmpfs) in a fresh folder, for real full-disk failures; unmounted
// and removed when the object goes. Mounting needs root, or, for any other user, a user and mount
// namespace of the process's own, in which the user is root: the process enters one where the
// kernel lets it (it must not yet run other threads), and stays in it. Tests skip with Why()
// when Mounted() is false; a test program runs each such case in a process of its own.
class SmallDisk {
public:
  explicit SmallDisk(size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }
  // Why the file system could not be mounted.
  const std::string& Why() const { return why_; }
  const std::filesystem::path& Path() const { return dir_.Path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  // Takes every free byte with a filler file, so the next write that needs room fails with
  // ENOSPC; Free removes the filler again.
  void Fill();
  void Free();

private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

// The folder of a database file, made read-only and writable again: as root, a small file system
// of its own mounted on the folder and remounted read-only; otherwise the file's write permission.
// (SmallDisk mounts on a folder of its own, and enters a namespace of its own when not root, which
// a process running other threads cannot.)
class ReadOnlyFolder {
public:
  explicit ReadOnlyFolder(const std::filesystem::path& file);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  // False when root could not mount the file system.
  bool Ready() const { return mounted_ || !root_; }
  bool SetWritable(bool writable);

private:
  std::filesystem::path file_, folder_;
  bool root_;
  bool mounted_ = false;
};

// Enters a mount namespace of the process's own (and, when not root, a user namespace of its
// own, which a process running other threads cannot) and bind-mounts the file over /etc/hosts
// there: the resolver then finds the names the test gives, and nobody else sees them. Threads
// started afterwards share the namespace; a test program runs each such case in a process of
// its own. Returns why not, or "" once in place.
std::string UsePrivateHostsFile(const std::filesystem::path& hosts);

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeTcpPort();
// A TCP port on 127.0.0.1 that refuses every connection for as long as this lives: bound and
// never listening, so that no server of another test takes it meanwhile, as one may take a port
// that FreeTcpPort found free.
class ClosedTcpPort {
public:
  ClosedTcpPort();
  ~ClosedTcpPort();
  ClosedTcpPort(const ClosedTcpPort&) = delete;
  ClosedTcpPort& operator=(const ClosedTcpPort&) = delete;
  int Port() const { return port_; }

private:
  int fd_ = -1;
  int port_ = -1;
};
// True when a listening socket could bind 127.0.0.1:port now (with SO_REUSEADDR, as servers do).
bool TcpPortFree(int port);

// The build tree the tests were built in (WARDLIGHT_BUILD_DIR, else the build's default); empty
// when unknown.
std::filesystem::path BuildDir();

// One of the numbered slots of a cache below the build tree (test-cache/NAME/0, 1, ...), held by
// this process alone until it ends: a lock the system drops with the process, even a crashed
// one. CTest runs each case in a process of its own; a slot hands what one case made to the
// cases after it, and no two processes use one slot at the same time.
class CacheSlot {
public:
  CacheSlot() = default;
  ~CacheSlot();
  CacheSlot(const CacheSlot&) = delete;
  CacheSlot& operator=(const CacheSlot&) = delete;

  // Takes the first slot no other process holds; false when there is no build tree to write to
  // or every slot is held.
  bool Take(const std::string& name, int slots = 32);
  // The slot's folder (the caller's to fill); empty until taken.
  const std::filesystem::path& Path() const { return path_; }
  // The other slots' folders of the same cache, held or not.
  std::vector<std::filesystem::path> Others() const;

private:
  std::filesystem::path path_;
  int lock_ = -1;
};

// True when an executable of this name is on PATH.
bool HaveProgram(const std::string& name);

// Runs a shell command and returns its standard output.
std::string RunCommand(const std::string& command);

// A child process the test started and reaps itself: its exit status (or 128 + the signal that
// ended it) once it ended within the limit, and the pid becomes -1; nothing while it still runs.
// It is looked at once at least, so a limit of 0 asks whether it has ended.
std::optional<int> WaitForChild(pid_t& pid, std::chrono::milliseconds limit);
// Kills a child that leads a process group of its own, with all it started, and reaps it; the
// pid becomes -1. Nothing happens when the pid is not above 0.
void KillChildGroup(pid_t& pid);

// Runs the function in a child process without root's rights: as root, the child becomes the
// user "nobody" (its own group, no others) after the folder, with all it holds, was given to that
// user, so the function can write there; as any other user the child keeps that user. Answers
// the text the function returned, or nothing when the child could not drop root, raised, or did
// not end within a minute, with the reason in `why`. The function runs without GoogleTest: it
// reports what it saw in its text, and the caller checks that.
std::optional<std::string> RunUnprivileged(const std::filesystem::path& folder,
                                           const std::function<std::string()>& function, std::string& why);

// A child process (a loopback peer such as openssl s_server), killed when the object goes.
class PeerProcess {
public:
  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Starts argv[0] with the arguments; output goes to the given log file (or /dev/null).
  bool Start(const std::vector<std::string>& argv, const std::filesystem::path& log = {});
  // Starts the command that `argv` gives for a port on a free TCP port of the loopback, and waits
  // until this process listens there and has answered a connection (as WaitForPort makes). A port
  // that another process took between the choice and the start is given up for another (up to
  // three times). The port, or 0.
  int StartOnFreePort(const std::function<std::vector<std::string>(int port)>& argv,
                      const std::filesystem::path& log = {}, int timeoutMs = 30000);
  // Waits until something accepts TCP connections on 127.0.0.1:port.
  bool WaitForPort(int port, int timeoutMs = 30000) const;
  // Waits until this process itself listens on the TCP port (on any local address, IPv4 or
  // IPv6): false at the time-out or as soon as the process has ended, as a server does whose
  // port another process holds.
  bool WaitUntilListening(int port, int timeoutMs = 30000) const;
  void Stop();
  bool Running() const;
  int Pid() const { return pid_; }

private:
  int pid_ = -1;
  mutable bool reaped_ = false;  // the process has ended and been waited for
};

// Cases of an external suite that the program deliberately does not meet. A listed case that
// fails is recorded as expected; a listed case that passes is reported, so the list stays true.
class ExpectedFailures {
public:
  explicit ExpectedFailures(std::map<std::string, std::string> reasons);
  // Call once per case with whether it passed. Unlisted cases must pass.
  void Check(const std::string& id, bool passed, const std::string& detail = {});
  int ExpectedCount() const { return expected_; }

private:
  std::map<std::string, std::string> reasons_;
  int expected_ = 0;
};

}  // namespace wltest

namespace wltest {

// The exit status of a test program none of whose cases failed and some of which skipped, so that
// a skip is seen even among passes. CTest reports such a process skipped (SKIP_RETURN_CODE) from
// its status alone: whatever the program printed, a failure later on (a leak report at exit, a
// crash, a sanitizer's report) ends it with another status, and CTest reports it failed.
constexpr int kCasesSkipped = 77;

// Runs the cases GoogleTest was asked for: 0 when they passed, kCasesSkipped when none failed and
// some skipped, 1 when any failed.
int RunAllTests();

}  // namespace wltest
