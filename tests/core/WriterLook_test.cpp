// The look for another process copying a file over the database: a descriptor is told by the
// lines of its fdinfo (or, on a kernel without the inode line, by its link's text), never by the
// file its link leads to, and the look runs on a thread of its own, so that nobody who takes the
// database waits for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>

#include "Core.Storage.h"
#include "General.SQLiteDB.h"
#include "CoreTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A folder laid out as /proc is: self/mountinfo, and <pid>/fd/<n> links beside <pid>/fdinfo/<n>.
class TFakeProc {
public:
  explicit TFakeProc(const fs::path& root) : root_(root)
  {
    fs::create_directories(root_ / "self");
    std::ofstream(root_ / "self" / "mountinfo") << "77 1 0:99 / / rw - ext4 /dev/a rw\n"
                                                   "78 77 0:99 /sub /mnt/sub rw - ext4 /dev/a rw\n"
                                                   "79 77 0:98 / /other rw - ext4 /dev/b rw\n";
  }
  void Descriptor(int pid, int fd, const std::string& link, const std::string& fdinfo)
  {
    const fs::path process = root_ / std::to_string(pid);
    fs::create_directories(process / "fd");
    fs::create_directories(process / "fdinfo");
    fs::create_symlink(link, process / "fd" / std::to_string(fd));
    std::ofstream(process / "fdinfo" / std::to_string(fd)) << fdinfo;
  }
  std::string Root() const { return root_.string(); }

private:
  fs::path root_;
};

std::string Fdinfo(const char* flags, const char* mount, const char* inode)
{
  std::string text = std::string("pos:\t0\nflags:\t") + flags + "\n";
  if (mount)
    text += std::string("mnt_id:\t") + mount + "\n";
  if (inode)
    text += std::string("ino:\t") + inode + "\n";
  return text;
}

constexpr const char* WriteOnly = "0100001";
constexpr const char* ReadWrite = "0100002";

}  // namespace

// Each descriptor of a fake process folder, its link leading nowhere (a path on no file system
// this machine has), told by its fdinfo alone: only a write-only descriptor of the file's inode
// through one of its mounts is a copy under way; without the inode line, the link's text must
// be the file's path. Nothing is followed to the file.
TEST(WriterLook, TellsADescriptorWithoutReachingItsFile)
{
  const std::string nowhere = "/nonexistent-wardlight-mount/Wardlight.db";
  struct TCase {
    const char* Name;
    std::string Link;
    std::string Info;
    bool Writing;
  };
  const TCase cases[] = {
      {"write-only, the file's inode and mount", nowhere, Fdinfo(WriteOnly, "77", "1234"), true},
      {"through a bind mount of the same file system", nowhere, Fdinfo(WriteOnly, "78", "1234"), true},
      {"read and write (a database engine)", nowhere, Fdinfo(ReadWrite, "77", "1234"), false},
      {"another inode", nowhere, Fdinfo(WriteOnly, "77", "1235"), false},
      {"the same inode on another file system", nowhere, Fdinfo(WriteOnly, "79", "1234"), false},
      {"no inode line, the file's path", "/data/Wardlight.db", Fdinfo(WriteOnly, "77", nullptr), true},
      {"no inode line, another path", nowhere, Fdinfo(WriteOnly, "77", nullptr), false},
      {"a pipe", "pipe:[1234]", Fdinfo(WriteOnly, "77", "1234"), false},
  };
  TSQLiteDB::TWrittenFile file;
  file.Inode = 1234;
  file.Path = "/data/Wardlight.db";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    wltest::TempDir dir;
    TFakeProc proc(dir.Path());
    proc.Descriptor(4001, 0, "/dev/null", Fdinfo(ReadWrite, "77", "5"));
    proc.Descriptor(4001, 3, c.Link, c.Info);
    ASSERT_FALSE(fs::exists(c.Link));
    TSQLiteDB::TWrittenFile told = file;
    told.MountIds = {77, 78};
    EXPECT_EQ(TSQLiteDB::OpenForWritingElsewhere(told, proc.Root(), std::chrono::steady_clock::time_point::max()),
              std::optional<bool>(c.Writing));
  }
}

// A look that runs out of its time before it has looked at every process tells nothing, however
// slowly the machine runs: it looks at one process at least, and the next look goes on after
// it, in the order of the processes' numbers (not of the folder's names). Only the look that
// finds the writer, or reaches the last process, answers.
TEST(WriterLook, ALookCutShortTellsNothingAndTheNextGoesOn)
{
  const std::string path = "/data/Wardlight.db";
  TSQLiteDB::TWrittenFile file;
  file.Inode = 1234;
  file.MountIds = {77};
  file.Path = path;
  const int processes[] = {9, 80, 700};
  for (const bool written : {true, false}) {
    SCOPED_TRACE(written ? "the last process copies the file in" : "nobody writes it");
    wltest::TempDir dir;
    TFakeProc proc(dir.Path());
    for (const int pid : processes)
      proc.Descriptor(pid, 3, path, Fdinfo(pid == 700 && written ? WriteOnly : ReadWrite, "77", "1234"));
    uint64_t lookedUpTo = 0;
    const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    EXPECT_EQ(TSQLiteDB::OpenForWritingElsewhere(file, proc.Root(), past, nullptr, &lookedUpTo), std::nullopt);
    EXPECT_EQ(lookedUpTo, 9u);
    EXPECT_EQ(TSQLiteDB::OpenForWritingElsewhere(file, proc.Root(), past, nullptr, &lookedUpTo), std::nullopt);
    EXPECT_EQ(lookedUpTo, 80u);
    EXPECT_EQ(TSQLiteDB::OpenForWritingElsewhere(file, proc.Root(), past, nullptr, &lookedUpTo),
              std::optional<bool>(written));
    // A look asked to stop tells nothing either.
    const std::atomic<bool> stop{true};
    EXPECT_EQ(TSQLiteDB::OpenForWritingElsewhere(file, proc.Root(), std::chrono::steady_clock::time_point::max(), &stop),
              std::nullopt);
  }
}

// A copy under way in another process, on a machine so busy that no look gets through every
// process in its time (here: each look's time is none, so each looks at one process): the file is
// neither tried nor refused, however far the clock moves, while the looks go on from one to the
// next; once they have found the writer, the file stays awaited while it writes. Once it has let
// go, the file is judged: a file that is no database is then refused.
TEST(WriterLook, AFileIsNotJudgedWhileLooksCutShortHaveNotLookedAtEveryProcess)
{
  wltest::TempDir dir;
  const std::string file = (dir.Path() / "Wardlight.db").string();
  const std::string other = (dir.Path() / "other.bin").string();
  TLightwardDB db{file};
  std::ofstream(other, std::ios::binary) << std::string(32 * 1024, 'x');
  struct statx st {};
  ASSERT_EQ(statx(AT_FDCWD, other.c_str(), 0, STATX_INO | STATX_MNT_ID, &st), 0);
  if ((st.stx_mask & STATX_MNT_ID) == 0) {
    GTEST_SKIP() << "the kernel gives no mount ID";
  }
  const std::string mount = std::to_string(st.stx_mnt_id), inode = std::to_string(st.stx_ino);
  TFakeProc proc(dir.Path() / "proc");
  constexpr int Processes = 4, Writer = 1000 + Processes;
  for (int pid = 1001; pid <= Writer; ++pid)
    proc.Descriptor(pid, 3, file, Fdinfo(pid == Writer ? WriteOnly : ReadWrite, mount.c_str(), inode.c_str()));
  db.ProcFolder = proc.Root();
  db.LookTime = std::chrono::milliseconds(0);
  db.HoldSettleClock();
  fs::rename(other, file);

  auto ask = [&] {
    { TSQLiteLock lock(db); }
    db.MoveHeldClock(3 * TSQLiteDB::SettleTime);
  };
  EXPECT_TRUE(wltest::WaitUntilTrue([&] {
    ask();
    EXPECT_EQ(db.RefusedCount.load(), 0u) << "refused while its writer was not yet looked at";
    return db.FileLookedAt() || db.RefusedCount.load() != 0;
  }));
  for (int i = 0; i < 3 * Processes; ++i) {
    ask();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // pacing only: the looks go on meanwhile
  }
  EXPECT_EQ(db.RefusedCount.load(), 0u) << "refused while it was still written";
  EXPECT_EQ(db.ReplacedCount.load(), 0u);
  EXPECT_TRUE(db.FileSettling());

  // The writer lets it go.
  fs::remove(dir.Path() / "proc" / std::to_string(Writer) / "fd" / "3");
  EXPECT_TRUE(wltest::WaitUntilTrue([&] {
    ask();
    return db.RefusedCount.load() == 1;
  }));
  EXPECT_EQ(db.ReplacedCount.load(), 0u);
}

// The file as this process sees it, and a real process holding it open for writing only: seen
// while it holds it, and not once it has let it go.
TEST(WriterLook, FindsARealProcessCopyingTheFileIn)
{
  wltest::TempDir dir;
  const std::string file = (dir.Path() / "Wardlight.db").string();
  std::ofstream(file) << "partly copied";
  TSQLiteDB::TWrittenFile told;
  ASSERT_TRUE(TSQLiteDB::WrittenFileOf(file, "/proc", told));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(told.Inode, static_cast<uint64_t>(st.st_ino));
  EXPECT_FALSE(told.MountIds.empty());
  EXPECT_EQ(told.Path, fs::canonical(file).string());
  const auto forever = std::chrono::steady_clock::time_point::max();
  EXPECT_EQ(TSQLiteDB::OpenForWritingElsewhere(told, "/proc", forever), std::optional<bool>(false));

  int opened[2], release[2];
  ASSERT_EQ(pipe(opened), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int out = open(file.c_str(), O_WRONLY | O_APPEND);
    if (out < 0 || write(opened[1], "o", 1) != 1)
      _exit(1);
    char note = 0;
    (void)!read(release[0], &note, 1);
    close(out);
    _exit(0);
  }
  close(opened[1]);
  close(release[0]);
  char note = 0;
  ASSERT_EQ(read(opened[0], &note, 1), 1);
  EXPECT_EQ(TSQLiteDB::OpenForWritingElsewhere(told, "/proc", forever), std::optional<bool>(true));
  ASSERT_EQ(write(release[1], "r", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_EQ(TSQLiteDB::OpenForWritingElsewhere(told, "/proc", forever), std::optional<bool>(false));
  close(opened[0]);
  close(release[1]);
}

// Where the kernel gives no mount ID through statx, the file is told through the processes
// folder: by the fdinfo of a descriptor of its path, as statx tells it, or, with no such fdinfo,
// by every mount of its device in the mount table; a copy through one of them is then seen.
TEST(WriterLook, TellsTheFileWhereTheKernelGivesNoMountId)
{
  wltest::TempDir dir;
  const std::string file = (dir.Path() / "Wardlight.db").string();
  std::ofstream(file) << "partly copied";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);

  TSQLiteDB::TWrittenFile byStatx, byFdinfo;
  ASSERT_TRUE(TSQLiteDB::WrittenFileThroughProc(file, "/proc", byFdinfo));
  EXPECT_EQ(byFdinfo.Inode, static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(byFdinfo.Path, fs::canonical(file).string());
  ASSERT_FALSE(byFdinfo.MountIds.empty());
  if (TSQLiteDB::WrittenFileOf(file, "/proc", byStatx))
    EXPECT_EQ(byFdinfo.MountIds, byStatx.MountIds);

  // A processes folder whose mount table lists the file's device twice, and no fdinfo of its own.
  const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  const fs::path procRoot = dir.Path() / "proc";
  fs::create_directories(procRoot / "self");
  std::ofstream(procRoot / "self" / "mountinfo") << "91 1 " << device << " / / rw - ext4 /dev/a rw\n"
                                                 << "92 91 " << device << " /sub /mnt/sub rw - ext4 /dev/a rw\n"
                                                 << "93 91 4095:4095 / /other rw - ext4 /dev/b rw\n";
  TSQLiteDB::TWrittenFile byDevice;
  ASSERT_TRUE(TSQLiteDB::WrittenFileThroughProc(file, procRoot.string(), byDevice));
  EXPECT_EQ(byDevice.Inode, static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(byDevice.MountIds, (std::vector<uint64_t>{91, 92}));
  const std::string inode = std::to_string(st.st_ino);
  TFakeProc proc(procRoot);
  proc.Descriptor(4001, 3, "/nonexistent-wardlight-mount/Wardlight.db", Fdinfo(WriteOnly, "92", inode.c_str()));
  EXPECT_EQ(TSQLiteDB::OpenForWritingElsewhere(byDevice, proc.Root(), std::chrono::steady_clock::time_point::max()),
            std::optional<bool>(true));
}

// A file refused as no database, which no process wrote when it was looked at; then another
// process starts copying a database over it in place (the same inode), and the next look is slow
// to answer (held up here on its mount table). That nobody wrote the file before it changed says
// nothing of the copy now under way: the half-copied file is neither tried nor refused again,
// however far the clock moves, until a look answers for the file as it is; once the copy is
// whole and let go, it is read.
TEST(WriterLook, NoWriterSeenBeforeAFileChangedSaysNothingOfTheCopyUnderWay)
{
  wltest::TempDir dir;
  const std::string file = (dir.Path() / "Wardlight.db").string();
  const std::string other = (dir.Path() / "other.bin").string();
  std::string backup;
  {
    const std::string made = (dir.Path() / "backup.db").string();
    {
      TLightwardDB source{made};
      TSQLiteLock lock(source);
      source.Exec("INSERT INTO HOST (ID, ADDRESS) VALUES (1, 'backup.example')");
    }
    std::ifstream in(made, std::ios::binary);
    backup.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(backup.size(), 4096u);
  }
  TLightwardDB db{file};
  std::ofstream(other, std::ios::binary) << std::string(32 * 1024, 'x');
  struct statx st {};
  ASSERT_EQ(statx(AT_FDCWD, other.c_str(), 0, STATX_INO | STATX_MNT_ID, &st), 0);
  if ((st.stx_mask & STATX_MNT_ID) == 0) {
    GTEST_SKIP() << "the kernel gives no mount ID";
  }
  const fs::path procRoot = dir.Path() / "proc";
  TFakeProc proc(procRoot);
  const std::string mount = std::to_string(st.stx_mnt_id), inode = std::to_string(st.stx_ino);
  proc.Descriptor(2001, 3, file, Fdinfo(ReadWrite, mount.c_str(), inode.c_str()));
  db.ProcFolder = proc.Root();
  db.HoldSettleClock();
  fs::rename(other, file);
  auto ask = [&] {
    { TSQLiteLock lock(db); }
    db.MoveHeldClock(3 * TSQLiteDB::SettleTime);
  };
  ASSERT_TRUE(wltest::WaitUntilTrue([&] {
    ask();
    return db.RefusedCount.load() == 1;
  }));

  // The looks from here on are held up on the mount table until the test lets one through.
  const fs::path mountinfo = procRoot / "self" / "mountinfo", fifo = procRoot / "self" / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(link(fifo.c_str(), (procRoot / "self" / "held").c_str()), 0);
  fs::rename(procRoot / "self" / "held", mountinfo);
  // Another process truncates the file and writes the first part of the copy, and holds it.
  {
    const int out = open(file.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(out, 0);
    ASSERT_EQ(write(out, std::string(backup.size() / 2, '\0').data(), backup.size() / 2),
              static_cast<ssize_t>(backup.size() / 2));
    close(out);
  }
  proc.Descriptor(2002, 4, file, Fdinfo(WriteOnly, mount.c_str(), inode.c_str()));
  int letThrough = -1;
  ASSERT_TRUE(wltest::WaitUntilTrue([&] {
    ask();
    EXPECT_EQ(db.RefusedCount.load(), 1u) << "the copy under way refused";
    letThrough = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    return letThrough >= 0;  // a look waits on the mount table
  }));
  for (int i = 0; i < 5; ++i)
    ask();
  EXPECT_EQ(db.RefusedCount.load(), 1u) << "the copy under way refused";
  EXPECT_EQ(db.ReplacedCount.load(), 0u);
  EXPECT_TRUE(db.FileSettling());

  // The mount table reads as it did; the held look goes on, and finds the writer.
  std::ofstream(procRoot / "self" / "table") << "";
  fs::rename(procRoot / "self" / "table", mountinfo);
  close(letThrough);
  ASSERT_TRUE(wltest::WaitUntilTrue([&] {
    ask();
    return db.FileLookedAt();
  }));
  for (int i = 0; i < 5; ++i)
    ask();
  EXPECT_EQ(db.RefusedCount.load(), 1u) << "the copy under way refused";
  EXPECT_EQ(db.ReplacedCount.load(), 0u);

  // The copy ends and the process lets the file go.
  {
    const int out = open(file.c_str(), O_WRONLY);
    ASSERT_GE(out, 0);
    ASSERT_EQ(pwrite(out, backup.data(), backup.size(), 0), static_cast<ssize_t>(backup.size()));
    close(out);
  }
  fs::remove(procRoot / "2002" / "fd" / "4");
  EXPECT_TRUE(wltest::WaitUntilTrue([&] {
    ask();
    return db.ReplacedCount.load() == 1;
  }));
  EXPECT_EQ(db.RefusedCount.load(), 1u);
  EXPECT_EQ(wltest::QueryText(db, "SELECT ADDRESS FROM HOST"), "backup.example");
}

// Whoever takes the database while a file put in its place is looked at never waits for the
// look: a look held up for good (its process folder's mount table a pipe nobody writes) leaves
// the lock and the window's question free, the file awaited as one that may still be arriving;
// once the look can end, the file is taken.
TEST(WriterLook, NobodyWhoTakesTheDatabaseWaitsForTheLook)
{
  wltest::TempDir dir;
  const std::string file = (dir.Path() / "Wardlight.db").string();
  const std::string other = (dir.Path() / "other.db").string();
  {
    TLightwardDB db{other};
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO HOST (ID, ADDRESS) VALUES (1, 'other.example')");
  }
  TLightwardDB db{file};
  const fs::path proc = dir.Path() / "proc";
  fs::create_directories(proc / "self");
  const std::string mountinfo = (proc / "self" / "mountinfo").string();
  ASSERT_EQ(mkfifo(mountinfo.c_str(), 0600), 0);
  db.ProcFolder = proc.string();
  fs::rename(other, file);

  EXPECT_FALSE(db.FileReplaced()) << "taken before any look answered";
  { TSQLiteLock lock(db); }
  EXPECT_TRUE(db.FileSettling());
  EXPECT_EQ(db.ReplacedCount, 0u);
  { TSQLiteLock lock(db); }
  EXPECT_EQ(db.ReplacedCount, 0u);

  // The look goes on: the mount table opens empty, the folder has no process.
  const int writer = open(mountinfo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  close(writer);
  EXPECT_TRUE(wltest::WaitUntilTrue([&] {
    { TSQLiteLock lock(db); }
    return db.ReplacedCount.load() == 1;
  }));
  EXPECT_EQ(wltest::QueryText(db, "SELECT ADDRESS FROM HOST"), "other.example");
}


// A look that cannot start, no thread to be had (the user's processes at their limit), throws
// nothing at whoever asked and is started by a later question once a thread can be had: the file
// put in place is looked at, not awaited for good. Run in a child process as an unprivileged
// user, whose limit on processes the kernel holds it to.
TEST(WriterLook, ALookThatCannotStartIsStartedLater)
{
  wltest::TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  const std::string file = (dir.Path() / "Wardlight.db").string();
  const std::string other = (dir.Path() / "other.db").string();
  enum : int { Looked = 0, Threw = 2, NeverLooked = 3, CannotTell = 77 };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      _exit(CannotTell);
    if (access(dir.Path().c_str(), W_OK | X_OK) != 0)
      _exit(CannotTell);
    try {
      {
        TLightwardDB made{other};
        TSQLiteLock lock(made);
        made.Exec("INSERT INTO HOST (ID, ADDRESS) VALUES (1, 'other.example')");
      }
      TLightwardDB db{file};
      if (rename(other.c_str(), file.c_str()) != 0)
        _exit(CannotTell);
      rlimit limit {};
      if (getrlimit(RLIMIT_NPROC, &limit) != 0)
        _exit(CannotTell);
      const rlimit none{1, limit.rlim_max};
      if (setrlimit(RLIMIT_NPROC, &none) != 0)
        _exit(CannotTell);
      try {
        std::thread([] {}).join();
        _exit(CannotTell);  // the limit does not hold here
      } catch (const std::system_error&) {
      }
      try {
        (void)db.FileReplaced();
      } catch (...) {
        _exit(Threw);
      }
      if (setrlimit(RLIMIT_NPROC, &limit) != 0)
        _exit(CannotTell);
      const bool looked = wltest::WaitUntilTrue(
          [&] {
            (void)db.FileReplaced();
            return db.FileLookedAt();
          },
          std::chrono::seconds(120));
      _exit(looked ? Looked : NeverLooked);
    } catch (...) {
      _exit(CannotTell);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == CannotTell)
    GTEST_SKIP() << "no limit on threads can be set here";
  EXPECT_NE(WEXITSTATUS(status), Threw) << "the failed start thrown at whoever asked";
  EXPECT_NE(WEXITSTATUS(status), NeverLooked) << "never looked at once a thread could be had";
  EXPECT_EQ(WEXITSTATUS(status), Looked);
}
