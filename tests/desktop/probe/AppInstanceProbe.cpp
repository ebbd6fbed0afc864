// A tiny program that runs the single-instance gate the way the real program does, for the tests
// that need several processes. It reports on stdout, one line each, prefixed with its process id:
//   "<pid> PRIMARY" / "<pid> SECONDARY" at start,
//   "<pid> LISTENING" once it owns the socket (at once, or after a restart wait),
//   "<pid> MSG <n> <hex>…" for each received command line (each text hex-encoded).
// A received command line that holds "--probe-exit" ends it with _exit(0); one that holds
// "--probe-restart" makes it start itself again with "/restart"; one that holds "--probe-release"
// makes it give the gate up as the program does when it ends ("<pid> RELEASED") and then live on,
// as a copy that is still finishing its work.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "General.AppInstance.h"
#include "OSUtil.h"

namespace {

std::mutex gQueueLock;
std::condition_variable gQueueSignal;
std::deque<std::function<void()>> gQueue;

void Say(const std::string& line)
{
  const std::string out = std::to_string(getpid()) + " " + line + "\n";
  (void)!write(1, out.data(), out.size());
}

// With WL_PROBE_TIMES set, appends "<pid> <event> <monotonic ms>" to that file, so a test can
// time events by the processes' own clocks rather than by when it got round to noticing them.
void Stamp(const char* event)
{
  const char* file = std::getenv("WL_PROBE_TIMES");
  if (!file)
    return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::string line = std::to_string(getpid()) + " " + event + " " +
                           std::to_string(int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000) + "\n";
  const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)!write(fd, line.data(), line.size());
    close(fd);
  }
}

std::string Hex(const std::string& s)
{
  static const char* digits = "0123456789abcdef";
  std::string h = "x";  // keeps an empty text visible
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

}  // namespace

int main()
{
  // The main thread plays the GUI thread: received command lines are run here, and the listener
  // waits until they have been. The poster is there before the gate starts, so no command line
  // is dropped for arriving before it.
  SetAppInstancePoster([](const std::function<void()>& call) {
    bool done = false;
    std::condition_variable finished;
    std::unique_lock<std::mutex> lock(gQueueLock);
    gQueue.push_back([&] {
      call();
      std::lock_guard<std::mutex> l(gQueueLock);
      done = true;
      finished.notify_all();
    });
    gQueueSignal.notify_all();
    finished.wait(lock, [&] { return done; });
  });
  TAppInstance& gate = InitAppInstance();
  if (!gate.IsPrimary) {
    Say("SECONDARY");
    DoneAppInstance();
    return 0;
  }
  Say("PRIMARY");

  bool release = false;
  gate.OnParams = [&release](TAppInstance*, const std::vector<std::string>& params) {
    std::string line = "MSG " + std::to_string(params.size());
    bool exitNow = false, restart = false;
    for (const auto& p : params) {
      line += " " + Hex(p);
      exitNow |= p == "--probe-exit";
      restart |= p == "--probe-restart";
      release |= p == "--probe-release";
    }
    Say(line);
    if (restart) {
      Stamp("EXIT");
      GetOSUtil().RestartApplication();
    }
    if (exitNow) {
      Stamp("EXIT");
      _exit(0);
    }
  };

  bool listening = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (!listening && gate.IsListening()) {
      listening = true;
      Stamp("LISTENING");
      Say("LISTENING");
    }
    std::function<void()> call;
    {
      std::unique_lock<std::mutex> lock(gQueueLock);
      gQueueSignal.wait_for(lock, std::chrono::milliseconds(5), [] { return !gQueue.empty(); });
      if (gQueue.empty())
        continue;
      call = std::move(gQueue.front());
      gQueue.pop_front();
    }
    call();
    if (release) {
      // As the program does once its message loop has ended: no more calls are run here.
      release = false;
      SetAppInstancePoster(nullptr);
      gate.Release();
      Say("RELEASED");
    }
  }
  SetAppInstancePoster(nullptr);
  DoneAppInstance();
  return 0;
}
