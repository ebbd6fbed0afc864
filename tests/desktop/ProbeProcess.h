// A helper program of the desktop tests, started with its standard output on a pipe that the
// test reads line by line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace wltest {

using namespace std::chrono_literals;

// How long a line or an exit is waited for before the test gives up: only a guard against one
// that never comes, which leaves a busy machine minutes to start and run the probe.
constexpr std::chrono::milliseconds kProbeGuard = 3min;

// One copy of the probe program with its standard output on a pipe. Copies the probe started in
// turn (a restart) write to the same pipe, so every line carries the writer's process id.
class Probe {
public:
  Probe(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        const std::string& exe)
  {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      return;
    out_ = fds[0];
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> av;
    for (auto& a : argv)
      av.push_back(a.data());
    av.push_back(nullptr);
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      const std::string kv(*e);
      const auto name = kv.substr(0, kv.find('='));
      if (!env.count(name))
        envs.push_back(kv);
    }
    for (auto& [k, v] : env)
      envs.push_back(k + "=" + v);
    std::vector<char*> ev;
    for (auto& e : envs)
      ev.push_back(e.data());
    ev.push_back(nullptr);
    if (posix_spawn(&pid_, exe.c_str(), &fa, nullptr, av.data(), ev.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
  }
  ~Probe()
  {
    Kill();
    if (out_ >= 0)
      close(out_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  pid_t Pid() const { return pid_; }

  // The next line (without the process id and blank), or "" after the time-out or at the end.
  std::string Line(std::chrono::milliseconds timeout = kProbeGuard, pid_t* from = nullptr)
  {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        const auto sp = line.find(' ');
        if (from)
          *from = pid_t(std::stol(line.substr(0, sp)));
        return line.substr(sp + 1);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      // One look at the pipe even when the time is up, so a tiny time-out still reads.
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, int(std::max<long long>(left, 0))) <= 0) {
        if (left <= 0)
          return {};
        continue;
      }
      char buf[65536];
      const ssize_t n = read(out_, buf, sizeof(buf));
      if (n <= 0)
        return {};
      buffer_.append(buf, size_t(n));
    }
  }

  // Exit code, or -1 when it has not ended within the time.
  int Wait(std::chrono::milliseconds timeout = kProbeGuard)
  {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  }

  void Kill(int sig = SIGKILL)
  {
    if (pid_ > 0) {
      kill(pid_, sig);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace wltest
