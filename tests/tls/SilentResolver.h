// A name server that never answers, for a process started in private user, mount and network
// namespaces: there the loopback interface is up, a UDP socket bound to 127.0.0.1:53 takes the
// queries and answers none, and the given resolv.conf is bind-mounted over /etc/resolv.conf. A
// name outside /etc/hosts then stays in resolution for as long as the resolver's configuration
// lets it wait. The starting process keeps the silent socket, so it sees when a query came.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace wltest {

class SilentResolverProcess {
public:
  // The silent socket's number in the started process when it is asked to keep it.
  static constexpr int KeptSocket = 200;

  SilentResolverProcess() = default;
  SilentResolverProcess(const SilentResolverProcess&) = delete;
  SilentResolverProcess& operator=(const SilentResolverProcess&) = delete;
  ~SilentResolverProcess()
  {
    Kill();
    if (silent_ >= 0)
      close(silent_);
  }

  // Writes a resolv.conf that sends every query to the silent server.
  static void WriteResolvConf(const std::filesystem::path& file, const std::string& options)
  {
    std::ofstream out(file);
    out << "nameserver 127.0.0.1\n";
    if (!options.empty())
      out << "options " << options << "\n";
  }

  // Starts argv with env in the namespaces, in a process group of its own, its output to the
  // log (when given). False with the reason when the namespaces cannot be made here (no user
  // namespaces for this user, say) or the program did not start.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::filesystem::path& resolvConf, const std::filesystem::path& log, bool keepSocket,
             std::string& whyNot)
  {
    int channel[2];  // the silent socket comes back over it
    int status[2];   // what failed before exec; closed by a successful exec
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0 || pipe2(status, O_CLOEXEC) != 0) {
      whyNot = std::string("socketpair/pipe: ") + std::strerror(errno);
      return false;
    }
    // Everything the child needs is made before the fork: after it, only system calls.
    std::vector<std::string> args = argv, vars = env;
    std::vector<char*> argp, envp;
    for (std::string& a : args)
      argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& v : vars)
      envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string uidMap = "0 " + std::to_string(getuid()) + " 1\n";
    const std::string gidMap = "0 " + std::to_string(getgid()) + " 1\n";
    const std::string conf = resolvConf.string();
    const std::string deny = "deny";
    const int out = log.empty() ? -1 : open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    pid_ = fork();
    if (pid_ < 0) {
      whyNot = std::string("fork: ") + std::strerror(errno);
      return false;
    }
    if (pid_ == 0) {
      close(channel[0]);
      close(status[0]);
      auto fail = [&](const char* step) {
        const int error = errno;
        (void)!write(status[1], step, std::strlen(step));
        (void)!write(status[1], ": ", 2);
        const char* text = strerror(error);
        (void)!write(status[1], text, std::strlen(text));
        _exit(127);
      };
      setpgid(0, 0);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0)
        fail("unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET)");
      auto writeFile = [&](const char* path, const std::string& text) {  // no copy: no allocation
        const int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
          fail(path);
        close(fd);
      };
      writeFile("/proc/self/setgroups", deny);
      writeFile("/proc/self/uid_map", uidMap);
      writeFile("/proc/self/gid_map", gidMap);
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail("making the mounts private");
      if (mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        fail("bind-mounting resolv.conf");
      const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      ifreq request{};
      std::strcpy(request.ifr_name, "lo");
      if (control < 0 || ioctl(control, SIOCGIFFLAGS, &request) != 0)
        fail("reading the loopback interface");
      request.ifr_flags |= IFF_UP;
      if (ioctl(control, SIOCSIFFLAGS, &request) != 0)
        fail("bringing the loopback interface up");
      close(control);
      const int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(53);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (silent < 0 || bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fail("binding 127.0.0.1:53");
      DescriptorMessage handed;
      cmsghdr* header = CMSG_FIRSTHDR(&handed.message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &silent, sizeof(int));
      if (sendmsg(channel[1], &handed.message, 0) != 1)
        fail("handing the silent socket back");
      if (keepSocket && dup2(silent, KeptSocket) < 0)  // dup2 clears close-on-exec
        fail("keeping the silent socket");
      execve(argp[0], argp.data(), envp.data());
      fail(argp[0]);
    }
    if (out >= 0)
      close(out);
    close(channel[1]);
    close(status[1]);
    DescriptorMessage handed;
    if (recvmsg(channel[0], &handed.message, MSG_CMSG_CLOEXEC) == 1) {
      cmsghdr* header = CMSG_FIRSTHDR(&handed.message);
      if (header && header->cmsg_type == SCM_RIGHTS)
        std::memcpy(&silent_, CMSG_DATA(header), sizeof(int));
    }
    close(channel[0]);
    char text[512];
    const ssize_t n = read(status[0], text, sizeof text - 1);
    close(status[0]);
    if (n > 0) {
      whyNot = std::string(text, static_cast<size_t>(n));
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return false;
    }
    return silent_ >= 0;
  }

  pid_t Pid() const { return pid_; }

  // True once a query reached the silent server within the limit (the query is left unread).
  bool QueryArrived(int limitMs) const { return silent_ >= 0 && QueryArrived(silent_, limitMs); }
  // The same for a silent socket of one's own (KeptSocket in the started process).
  static bool QueryArrived(int silent, int limitMs)
  {
    pollfd item{silent, POLLIN, 0};
    return poll(&item, 1, limitMs) == 1 && (item.revents & POLLIN) != 0;
  }

  // The exit status (or 128 + signal) once the process ended within the limit; -1 otherwise.
  int WaitForExit(int limitMs)
  {
    if (pid_ > 0) {
      const std::optional<int> status = WaitForChild(pid_, std::chrono::milliseconds(limitMs));
      if (!status)
        return -1;
      exitStatus_ = *status;
    }
    return exitStatus_;
  }

  void Kill() { KillChildGroup(pid_); }

private:
  // One byte with room for one descriptor beside it, as the silent socket is handed back.
  struct DescriptorMessage {
    DescriptorMessage()
    {
      message.msg_iov = &iov;
      message.msg_iovlen = 1;
      message.msg_control = space;
      message.msg_controllen = sizeof space;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;

    char byte = 0;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
  };

  pid_t pid_ = -1;
  int silent_ = -1;
  int exitStatus_ = -1;
};

}  // namespace wltest
