// The look for another process copying a file over the database: a descriptor is told by the
// lines of its fdinfo (or, on a kernel without the inode line, by its link's text) and by the
// mount table of its process's mount namespace, never by the file its link leads to, and the look
// runs on a thread of its own, so that nobody who takes the database waits for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "Core.Storage.h"
#include "General.SQLiteDB.h"
#include "CoreTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A folder laid out as /proc is: self/mountinfo, <pid>/fd/<n> links beside <pid>/fdinfo/<n>, and
// where a case gives them, the ns/mnt links and the mount tables of self and of the processes.
class TFakeProc {
public:
  explicit TFakeProc(const fs::path& root) : root_(root)
  {
    fs::create_directories(root_ / "self");
    std::ofstream(root_ / "self" / "mountinfo") << "77 1 0:99 / / rw - ext4 /dev/a rw\n"
                                                   "78 77 0:99 /sub /mnt/sub rw - ext4 /dev/a rw\n"
                                                   "79 77 0:98 / /other rw - ext4 /dev/b rw\n";
  }
  // A process's mount namespace, as the text its "ns/mnt" link reads ("mnt:[4026531840]"), and
  // its mount table; "self" for the program's own.
  void Namespace(const std::string& process, const std::string& text)
  {
    fs::create_directories(root_ / process / "ns");
    fs::create_symlink(text, root_ / process / "ns" / "mnt");
  }
  void MountTable(const std::string& process, const std::string& text)
  {
    fs::create_directories(root_ / process);
    std::ofstream(root_ / process / "mountinfo") << text;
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

// The bytes of a database of the program holding one host, "backup.example": what a backup
// copied over the database holds.
std::string BackupBytes(const fs::path& folder)
{
  const std::string made = (folder / "backup.db").string();
  {
    TLightwardDB source{made};
    TSQLiteLock lock(source);
    source.Exec("INSERT INTO HOST (ID, ADDRESS) VALUES (1, 'backup.example')");
  }
  std::ifstream in(made, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  fs::remove(made);
  return bytes;
}

std::string FileBytes(const std::string& fileName)
{
  std::ifstream in(fileName, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

std::string DeviceText(dev_t device)
{
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// A copy of a backup over the database, in place, by a writer that holds the file open for
// writing only and has written the first part of it: the program takes the database and tries
// a change in it, as a check's result is saved, the settle clock moved well past every wait at
// each turn. While the writer holds the file, it is neither tried nor refused, and nothing is
// written into it, once a look has answered and for some turns after; the writer then writes the
// rest and lets go (letGo), and the file is read.
void ExpectHeldCopyAwaited(TLightwardDB& db, const std::string& file, const std::string& written,
                           const std::function<void()>& letGo)
{
  auto ask = [&] {
    {
      TSQLiteLock lock(db);
      try {
        db.BeginTransaction();
        try {
          db.Exec("INSERT INTO HOST (ADDRESS) VALUES ('written.example')");
          db.Commit();
        } catch (const ESQLiteException&) {
          if (db.InTransaction)
            db.Rollback();
          throw;
        }
      } catch (const ESQLiteException&) {
        // Refused (a file not read), or a file that is no database yet.
      }
    }
    db.MoveHeldClock(3 * TSQLiteDB::SettleTime);
  };
  ASSERT_TRUE(wltest::WaitUntilTrue([&] {
    ask();
    EXPECT_EQ(db.RefusedCount.load(), 0u) << "the copy under way refused";
    EXPECT_EQ(db.ReplacedCount.load(), 0u) << "the copy under way taken up";
    return db.FileLookedAt() || db.RefusedCount.load() != 0 || db.ReplacedCount.load() != 0;
  }));
  for (int i = 0; i < 5; ++i)
    ask();
  EXPECT_EQ(db.WriterOfFile(), std::optional<bool>(true)) << "the writer not seen";
  EXPECT_EQ(db.RefusedCount.load(), 0u) << "the copy under way refused";
  EXPECT_EQ(db.ReplacedCount.load(), 0u) << "the copy under way taken up";
  EXPECT_TRUE(db.FileSettling());
  EXPECT_TRUE(FileBytes(file) == written) << "written into while its writer held it";

  letGo();
  EXPECT_TRUE(wltest::WaitUntilTrue([&] {
    ask();
    return db.ReplacedCount.load() == 1 || db.RefusedCount.load() != 0;
  }));
  EXPECT_EQ(db.RefusedCount.load(), 0u);
  EXPECT_EQ(db.ReplacedCount.load(), 1u);
  EXPECT_EQ(wltest::QueryText(db, "SELECT ADDRESS FROM HOST WHERE ID = 1"), "backup.example");
}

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

// A writer in another mount namespace (a sandboxed backup tool, a service with mounts of its own,
// a copy from a container) sees the file through mounts of its own, whose IDs are none of ours:
// its descriptor is told by the device its own mount table gives that mount, with the inode. A
// mount ID of ours says nothing of a descriptor in another namespace; where no namespace can be
// told, a mount of ours is the file's file system as before.
TEST(WriterLook, TellsADescriptorThroughItsProcesssOwnMountTable)
{
  const std::string ours = "mnt:[4026531840]", theirs = "mnt:[4026532999]";
  const std::string theirTable = "1201 1200 0:99 /home /home rw - ext4 /dev/a rw\n"
                                 "1202 1200 0:98 / / rw - ext4 /dev/b rw\n"
                                 "77 1200 0:98 /x /x rw - ext4 /dev/b rw\n";
  const std::string ourTableSince = "77 1 0:99 / / rw - ext4 /dev/a rw\n"
                                    "80 77 0:99 /sub /mnt/new rw - ext4 /dev/a rw\n";
  struct TCase {
    const char* Name;
    std::string Namespace;  // the writer's; none to read when empty
    std::string Table;      // the writer's mount table; none to read when empty
    const char* Mount;
    bool Writing;
  };
  const TCase cases[] = {
      {"another namespace, its own mount of the file's file system", theirs, theirTable, "1201", true},
      {"another namespace, the same inode on another file system", theirs, theirTable, "1202", false},
      {"another namespace, one of our mount IDs on another file system there", theirs, theirTable, "77", false},
      {"another namespace, a mount its table does not list", theirs, theirTable, "1203", false},
      {"another namespace, no mount table to read", theirs, "", "1201", false},
      {"our namespace, one of our mounts", ours, "", "78", true},
      {"our namespace, a mount of the file's file system made since", ours, ourTableSince, "80", true},
      {"no namespace to tell, one of our mounts", "", "", "78", true},
      {"no namespace to tell, its own mount of the file's file system", "", theirTable, "1201", true},
  };
  TSQLiteDB::TWrittenFile file;
  file.Inode = 1234;
  file.MountIds = {77, 78};
  file.Devices = {"0:99"};
  file.Path = "/data/Wardlight.db";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    wltest::TempDir dir;
    TFakeProc proc(dir.Path());
    proc.Namespace("self", ours);
    if (!c.Namespace.empty())
      proc.Namespace("4001", c.Namespace);
    if (!c.Table.empty())
      proc.MountTable("4001", c.Table);
    proc.Descriptor(4001, 3, "/nonexistent-wardlight-mount/Wardlight.db", Fdinfo(WriteOnly, c.Mount, "1234"));
    EXPECT_EQ(TSQLiteDB::OpenForWritingElsewhere(file, proc.Root(), std::chrono::steady_clock::time_point::max()),
              std::optional<bool>(c.Writing));
  }
}

// A copy over the database from another mount namespace, stalled half-way, its writer seen
// through a processes folder laid out as /proc: the writer's mount of the file has an ID of its
// own namespace, which its mount table gives the file's device.
TEST(WriterLook, ACopyFromAnotherMountNamespaceIsAwaitedWhileItsWriterHoldsIt)
{
  wltest::TempDir dir;
  const std::string backup = BackupBytes(dir.Path());
  const std::string file = (dir.Path() / "Wardlight.db").string();
  TLightwardDB db{file};
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  TFakeProc proc(dir.Path() / "proc");
  proc.Namespace("self", "mnt:[4026531840]");
  proc.Namespace("3001", "mnt:[4026532999]");
  proc.MountTable("3001", "4240 4239 0:1 / / rw - overlay overlay rw\n4242 4240 " + DeviceText(st.st_dev) +
                              " / /data rw - ext4 /dev/a rw\n");
  proc.Descriptor(3001, 5, "/data/Wardlight.db", Fdinfo(WriteOnly, "4242", std::to_string(st.st_ino).c_str()));
  db.ProcFolder = proc.Root();
  db.HoldSettleClock();

  const std::string half = backup.substr(0, backup.size() / 2);
  const int out = open(file.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(out, 0);
  ASSERT_EQ(write(out, half.data(), half.size()), static_cast<ssize_t>(half.size()));
  ExpectHeldCopyAwaited(db, file, half, [&] {
    ASSERT_EQ(pwrite(out, backup.data() + half.size(), backup.size() - half.size(), static_cast<off_t>(half.size())),
              static_cast<ssize_t>(backup.size() - half.size()));
    fs::remove(dir.Path() / "proc" / "3001" / "fd" / "5");
  });
  close(out);
}

// The same with a real writer: a process in a mount namespace of its own (as unshare -m makes
// one) copies a backup over the database, in place, and holds it, stalled half-way or with the
// whole copy written, until the test lets it go.
TEST(WriterLook, ARealWriterInAnotherMountNamespaceIsSeen)
{
  wltest::TempDir backupDir;
  const std::string backup = BackupBytes(backupDir.Path());
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "the whole copy written, the file still held" : "the copy stalled half-way");
    wltest::TempDir dir;
    const std::string file = (dir.Path() / "Wardlight.db").string();
    TLightwardDB db{file};
    db.HoldSettleClock();
    const size_t first = whole ? backup.size() : backup.size() / 2;
    struct TNote {
      int Stage = 0;  // 1: in its namespace, 2: the file opened and the first part written
      int Error = 0;
      int Fd = -1;
    };
    int opened[2], release[2];
    ASSERT_EQ(pipe(opened), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      TNote note;
      const int flags = geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
      if (unshare(flags) != 0) {
        note.Error = errno;
      } else {
        note.Stage = 1;
        note.Fd = open(file.c_str(), O_WRONLY | O_TRUNC);
        if (note.Fd < 0)
          note.Error = errno;
        else if (write(note.Fd, backup.data(), first) != static_cast<ssize_t>(first))
          note.Error = EIO;
        else
          note.Stage = 2;
      }
      if (write(opened[1], &note, sizeof note) != sizeof note || note.Stage != 2)
        _exit(1);
      char go = 0;
      if (read(release[0], &go, 1) != 1)
        _exit(1);
      const ssize_t rest = static_cast<ssize_t>(backup.size() - first);
      if (pwrite(note.Fd, backup.data() + first, static_cast<size_t>(rest), static_cast<off_t>(first)) != rest)
        _exit(1);
      close(note.Fd);
      _exit(0);
    }
    close(opened[1]);
    close(release[0]);
    // Let go of and waited for however the case ends: without the note to go on, it ends.
    int status = -1;
    auto reap = [&, reaped = false]() mutable {
      if (!reaped) {
        close(release[1]);
        waitpid(writer, &status, 0);
        reaped = true;
      }
      return status;
    };
    const auto reaper = std::shared_ptr<void>(nullptr, [&](void*) { reap(); });
    TNote note;
    const bool told = read(opened[0], &note, sizeof note) == sizeof note;
    close(opened[0]);
    if (told && note.Stage == 0)
      GTEST_SKIP() << "a mount namespace of its own was refused here: " << std::strerror(note.Error);
    ASSERT_TRUE(told && note.Stage == 2) << "the writer could not copy the file: " << std::strerror(note.Error);
    // The writer is what it should be: in another namespace, through a mount that is none of ours.
    char ourNamespace[64] = {}, itsNamespace[64] = {};
    ASSERT_GT(readlink("/proc/self/ns/mnt", ourNamespace, sizeof ourNamespace - 1), 0);
    ASSERT_GT(readlink(("/proc/" + std::to_string(writer) + "/ns/mnt").c_str(), itsNamespace, sizeof itsNamespace - 1), 0);
    EXPECT_STRNE(ourNamespace, itsNamespace);
    TSQLiteDB::TWrittenFile ours;
    ASSERT_TRUE(TSQLiteDB::WrittenFileOf(file, "/proc", ours));
    const std::string info = FileBytes("/proc/" + std::to_string(writer) + "/fdinfo/" + std::to_string(note.Fd));
    const size_t at = info.find("mnt_id:");
    if (at != std::string::npos) {
      const uint64_t itsMount = std::strtoull(info.c_str() + at + 7, nullptr, 10);
      EXPECT_EQ(std::find(ours.MountIds.begin(), ours.MountIds.end(), itsMount), ours.MountIds.end())
          << "the writer's mount is one of ours";
    }

    ExpectHeldCopyAwaited(db, file, backup.substr(0, first), [&] {
      ASSERT_EQ(write(release[1], "r", 1), 1);
      reap();
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    });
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
  EXPECT_NE(std::find(told.Devices.begin(), told.Devices.end(), DeviceText(st.st_dev)), told.Devices.end());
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
  if (TSQLiteDB::WrittenFileOf(file, "/proc", byStatx)) {
    EXPECT_EQ(byFdinfo.MountIds, byStatx.MountIds);
    EXPECT_EQ(byFdinfo.Devices, byStatx.Devices);
  }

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
  EXPECT_EQ(byDevice.Devices, std::vector<std::string>{device});
  const std::string inode = std::to_string(st.st_ino);
  TFakeProc proc(procRoot);
  proc.Descriptor(4001, 3, "/nonexistent-wardlight-mount/Wardlight.db", Fdinfo(WriteOnly, "92", inode.c_str()));
  EXPECT_EQ(TSQLiteDB::OpenForWritingElsewhere(byDevice, proc.Root(), std::chrono::steady_clock::time_point::max()),
            std::optional<bool>(true));
}

// On some file systems (a btrfs subvolume, an overlay) stat gives a file another device than the
// mount table gives its mount: the file is known by both, so that a writer in another mount
// namespace, whose table names its mount as ours does, is seen.
TEST(WriterLook, TellsTheFileByTheDeviceOfItsMountAsWellAsByStat)
{
  wltest::TempDir dir;
  const std::string file = (dir.Path() / "Wardlight.db").string();
  std::ofstream(file) << "partly copied";
  struct statx st {};
  ASSERT_EQ(statx(AT_FDCWD, file.c_str(), 0, STATX_INO | STATX_MNT_ID, &st), 0);
  if ((st.stx_mask & STATX_MNT_ID) == 0) {
    GTEST_SKIP() << "the kernel gives no mount ID";
  }
  const std::string byStat = std::to_string(st.stx_dev_major) + ":" + std::to_string(st.stx_dev_minor);
  const std::string byTable = byStat == "0:4077" ? "0:4078" : "0:4077";
  TFakeProc proc(dir.Path() / "proc");
  proc.MountTable("self", std::to_string(st.stx_mnt_id) + " 1 " + byTable + " /@home /home rw - btrfs /dev/a rw\n");
  TSQLiteDB::TWrittenFile told;
  ASSERT_TRUE(TSQLiteDB::WrittenFileOf(file, proc.Root(), told));
  EXPECT_EQ(told.Devices, (std::vector<std::string>{byStat, byTable}));

  proc.Namespace("self", "mnt:[4026531840]");
  proc.Namespace("4001", "mnt:[4026532999]");
  proc.MountTable("4001", "1301 1300 " + byTable + " /@home /home rw - btrfs /dev/a rw\n");
  proc.Descriptor(4001, 3, "/home/Wardlight.db", Fdinfo(WriteOnly, "1301", std::to_string(st.stx_ino).c_str()));
  EXPECT_EQ(TSQLiteDB::OpenForWritingElsewhere(told, proc.Root(), std::chrono::steady_clock::time_point::max()),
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
