// The look for a process copying a file over the database, over a process folder laid out as
// /proc is, with no processes and with 2,000 idle processes of 30 descriptors each (sockets,
// pipes, anonymous files and a few files read): how long one look takes on its own thread, and
// how long whoever takes the database waits (the window's ticks ask FileReplaced and take the
// lock) while a file put in the database's place is awaited and looked at again every second.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Core.Storage.h"
#include "General.SQLiteDB.h"

namespace {

namespace fs = std::filesystem;

class TBenchFolder {
public:
  TBenchFolder()
  {
    char name[] = "/tmp/wl-writerlook-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TBenchFolder()
  {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

private:
  fs::path path_;
};

// A process folder of `processes` processes of 30 descriptors each, none writing the file.
std::string FakeProc(const fs::path& root, int processes)
{
  fs::create_directories(root / "self");
  std::ofstream(root / "self" / "mountinfo") << "77 1 0:99 / / rw - ext4 /dev/a rw\n";
  for (int p = 0; p < processes; ++p) {
    const fs::path process = root / std::to_string(10000 + p);
    fs::create_directories(process / "fd");
    fs::create_directories(process / "fdinfo");
    for (int fd = 0; fd < 30; ++fd) {
      std::string link;
      switch (fd % 6) {
        case 0: link = "socket:[" + std::to_string(p * 30 + fd) + "]"; break;
        case 1: link = "pipe:[" + std::to_string(p * 30 + fd) + "]"; break;
        case 2: link = "anon_inode:[eventfd]"; break;
        case 3: link = "/dev/null"; break;
        case 4: link = "socket:[" + std::to_string(p * 31 + fd) + "]"; break;
        default: link = "/usr/share/idle/file" + std::to_string(fd) + ".dat"; break;
      }
      fs::create_symlink(link, process / "fd" / std::to_string(fd));
      std::ofstream(process / "fdinfo" / std::to_string(fd))
          << "pos:\t0\nflags:\t0100000\nmnt_id:\t77\nino:\t" << (p * 30 + fd + 100) << "\n";
    }
  }
  return root.string();
}

void BM_OneLook(benchmark::State& state)
{
  TBenchFolder folder;
  const std::string proc = FakeProc(folder.Path() / "proc", static_cast<int>(state.range(0)));
  TSQLiteDB::TWrittenFile file;
  file.Inode = 5;
  file.MountIds = {77};
  file.Path = "/data/Wardlight.db";
  for (auto _ : state)
    benchmark::DoNotOptimize(
        TSQLiteDB::OpenForWritingElsewhere(file, proc, std::chrono::steady_clock::now() + std::chrono::seconds(60)).value_or(true));
  state.counters["descriptors"] = static_cast<double>(state.range(0) * 30);
}

// A file that is no database put in the database's place and written a byte at a time now and
// then, so that it is awaited (and looked at every second) for the whole run; the window's
// question and a lock are timed 20 times a second for three seconds.
void BM_WindowWaitWhileLooking(benchmark::State& state)
{
  TBenchFolder folder;
  const std::string proc = FakeProc(folder.Path() / "proc", static_cast<int>(state.range(0)));
  const std::string file = (folder.Path() / "Wardlight.db").string();
  double longest = 0;
  int64_t looks = 0;
  for (auto _ : state) {
    TLightwardDB db{file};
    db.ProcFolder = proc;
    const std::string other = (folder.Path() / "other.bin").string();
    std::ofstream(other) << std::string(4096, 'x');
    fs::rename(other, file);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      while (!stop.load()) {
        std::ofstream(file, std::ios::app) << 'y';
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
      const auto start = std::chrono::steady_clock::now();
      db.FileReplaced();
      { TSQLiteLock lock(db); }
      const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      longest = std::max(longest, waited);
      looks += db.FileLookedAt() ? 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop = true;
    writer.join();
  }
  state.counters["longest wait ms"] = longest;
  state.counters["asks answered"] = static_cast<double>(looks);
}

}  // namespace

BENCHMARK(BM_OneLook)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WindowWaitWhileLooking)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
