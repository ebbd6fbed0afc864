// The look for another process still writing the database file (a copy under way), and the clock
// the wait for a file to hold still reads. The database's wrapper asks the look before it opens,
// judges or writes a file put in the database's place; the look reads only the processes folder,
// never the file a descriptor leads to, and runs on a thread of its own so that nobody waits
// for it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A file as it stood when it was stamped: which file it is, and its change time and size.
struct TFileStamp {
  uint64_t Device = 0, Inode = 0;
  int64_t ChangeSeconds = 0, ChangeNanoseconds = 0;
  int64_t Size = 0;
  bool operator==(const TFileStamp&) const = default;
};

// The steady clock, or, once a test holds it, the time it was held at, moved on only by Move
// (which moves no clock not held); so that a test of the wait never races a busy machine.
class TSettleClock {
public:
  std::chrono::steady_clock::time_point Now() const;
  void Hold();
  void Move(std::chrono::steady_clock::duration by);
  void LetGo();

private:
  std::atomic<std::chrono::steady_clock::rep> Held{0};  // since the clock's epoch; 0: not held
};

class TWriterLook {
public:
  TWriterLook() = default;
  ~TWriterLook();
  TWriterLook(const TWriterLook&) = delete;
  TWriterLook& operator=(const TWriterLook&) = delete;

  // The file a look compares every descriptor with, without touching the file a descriptor
  // leads to: its inode, as the "ino" line of /proc/<pid>/fdinfo/<n> gives it; the mounts it is
  // seen through in this process's mount namespace, as the "mnt_id" line gives them; the devices
  // its file system is known by ("major:minor", as a mount table's third field gives it, and as
  // stat gives it, which differ on some file systems), for a mount of another namespace; and its
  // path, as the descriptor's link reads where the kernel gives no "ino" line.
  struct TWrittenFile {
    uint64_t Inode = 0;
    std::vector<uint64_t> MountIds;
    std::vector<std::string> Devices;
    std::string Path;
  };
  // The file as seen from this process, through the processes folder (its "self/mountinfo");
  // false when it cannot be told.
  static bool WrittenFileOf(const std::string& fileName, const std::string& procFolder, TWrittenFile& file);
  // The same where the kernel's statx gives no mount ID (before Linux 5.8): the mount from the
  // fdinfo of a descriptor of the path (which reads nothing of the file), or else every mount of
  // the file's device in the mount table.
  static bool WrittenFileThroughProc(const std::string& fileName, const std::string& procFolder, TWrittenFile& file);
  // Whether a process other than this one, under the processes folder, holds the file open for
  // writing only. Each descriptor is told by its fdinfo and its link's text, and its mount by
  // the mount table of its process's own mount namespace (a mount ID names a mount of one
  // namespace), so no look waits for another file system. The processes are looked at in the
  // order of their numbers, from the one after lookedUpTo (when given). A look that reaches the
  // deadline (asked after each process, so that every look looks at one at least) or is stopped
  // before it has looked at every process tells nothing: it answers none, and sets lookedUpTo to
  // the last process it looked at, where the next look goes on. Only a look that found a writer,
  // or went through to the last process, answers.
  static std::optional<bool> OpenForWritingElsewhere(const TWrittenFile& file, const std::string& procFolder,
                                                     std::chrono::steady_clock::time_point deadline,
                                                     const std::atomic<bool>* stop = nullptr,
                                                     uint64_t* lookedUpTo = nullptr);

  // Whether another process holds the file at the path, as stamped, open for writing only, as the
  // last look found it; none while no look has answered for this file yet, or when the last look
  // found no writer and the file has changed since it began. A look reads every process's
  // descriptors: it runs on a thread of its own, started once a second at most by this question,
  // and nobody waits for it. A look that runs out of its time (lookTime) before it has looked at
  // every process answers nothing; the next goes on from where it stopped.
  std::optional<bool> WrittenElsewhere(const std::string& fileName, const std::string& procFolder,
                                       std::chrono::milliseconds lookTime, const TFileStamp& stamp);
  // What the last look answered, while it still holds for the file as stamped; starts no look.
  std::optional<bool> Seen(const TFileStamp& stamp) const;

private:
  struct TWriterSeen {
    TFileStamp Stamp;  // the file as it was when the look began
    bool Writing = false;
    bool Answered = false;
  };
  TWriterSeen WriterSeen;  // under Guard
  // Whether what the last look saw still holds for the file as stamped (under Guard).
  bool WriterSeenHolds(const TFileStamp& stamp) const;
  // The file the last look started was asked for, and when it started.
  struct TLastLook {
    uint64_t Device = 0, Inode = 0;
    std::chrono::steady_clock::time_point At;
  };
  TLastLook LastLook;  // under Guard
  // The file as stamped that looks cut short by their time were looking at, and the last
  // process they looked at: the next look goes on after it.
  struct TLookGoingOn {
    TFileStamp Stamp;
    uint64_t LookedUpTo = 0;
  };
  TLookGoingOn LookGoesOn;  // under Guard
  // The look under way, if any, and whether it has ended (under Guard); asked to stop when the
  // look goes.
  std::thread Looker;
  bool LookerDone = true;  // stays so when no thread could be started for a look
  std::atomic<bool> LookerStop{false};
  mutable std::mutex Guard;
};
