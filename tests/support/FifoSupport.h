// A named pipe in a file's place, as a user may choose one by mistake: nothing ever writes to it,
// so a reader that waits for a writer waits for good. RunAgainstFifo gives a call a generous
// while to return; should it still be waiting then, the pipe gets a writer that closes at once
// (the reader then sees its end), so that a failing test ends instead of hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace wltest {

// Makes the named pipe; false when the file system has none.
inline bool MakeFifo(const std::filesystem::path& path)
{
  return mkfifo(path.c_str(), 0600) == 0;
}

// True when the call returned without the pipe's help.
inline bool RunAgainstFifo(const std::filesystem::path& fifo, const std::function<void()>& call,
                           std::chrono::seconds patience = std::chrono::seconds(20))
{
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(patience) == std::future_status::ready) {
    done.get();
    return true;
  }
  // Unblocks a reader stuck in open() or read(), again and again until the call returns.
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
      close(fd);
  }
  try {
    done.get();
  } catch (...) {
  }
  return false;
}

// For calls that must stay on the calling thread (the GUI's): while the object lives, a thread
// waits a generous while and then gives the pipe writers that close at once until the object
// goes, noting that it had to.
class TFifoWatchdog {
public:
  explicit TFifoWatchdog(std::filesystem::path fifo, std::chrono::seconds patience = std::chrono::seconds(20))
      : fifo_(std::move(fifo)), thread_([this, patience] { Watch(patience); })
  {
  }
  ~TFifoWatchdog()
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  TFifoWatchdog(const TFifoWatchdog&) = delete;
  TFifoWatchdog& operator=(const TFifoWatchdog&) = delete;
  // True when the pipe had to be given a writer for the call to go on.
  bool HadToUnblock() const { return unblocked_.load(); }

private:
  void Watch(std::chrono::seconds patience)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, patience, [this] { return done_; }))
      return;
    while (!wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; })) {
      const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        unblocked_ = true;
        close(fd);
      }
    }
  }

  std::filesystem::path fifo_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> unblocked_{false};
  std::thread thread_;
};

}  // namespace wltest
