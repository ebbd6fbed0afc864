// Raw loopback listeners for the socket and HTTP tests: bound to 127.0.0.1 or ::1 on a port the
// system picks, optionally answered by a thread that runs a script against each connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace wltest {

class LoopbackListener {
public:
  explicit LoopbackListener(bool ipv6 = false, int backlog = 16, const char* address = nullptr)
  {
    fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ipv6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      inet_pton(AF_INET6, address ? address : "::1", &a.sin6_addr);
      ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      socklen_t len = sizeof a;
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin6_port);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      inet_pton(AF_INET, address ? address : "127.0.0.1", &a.sin_addr);
      ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      socklen_t len = sizeof a;
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
    ok_ = ok_ && listen(fd_, backlog) == 0;
  }

  ~LoopbackListener()
  {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    for (int c : held_)
      close(c);
    close(fd_);
  }

  bool Ok() const { return ok_; }
  int Port() const { return port_; }
  int Fd() const { return fd_; }

  // Accepts connections one after another and runs the script on each (the script owns
  // nothing: the connection is closed after it returns unless the script keeps it with Hold).
  void Serve(std::function<void(int fd)> script)
  {
    thread_ = std::thread([this, script] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
          continue;
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0)
          continue;
        script(c);
        if (!kept_)
          close(c);
        kept_ = false;
      }
    });
  }

  // Keeps the current connection open until the listener goes.
  void Hold(int fd)
  {
    held_.push_back(fd);
    kept_ = true;
  }

  bool Stopping() const { return stop_; }

private:
  int fd_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  bool kept_ = false;
  std::vector<int> held_;
  std::thread thread_;
};

// Reads what arrives until the header block's empty line (or the peer stops), with a limit.
inline std::string ReadRequestHead(int fd, int timeoutMs = 5000)
{
  std::string data;
  char buf[4096];
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (data.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0)
      continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
      break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

inline void SendAll(int fd, const std::string& text)
{
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0)
      return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace wltest
