// Raw loopback listeners for the socket, HTTP and TLS tests: bound to 127.0.0.1 or ::1 on a port
// the system picks, optionally answered by a thread that runs a script against each connection;
// and one such script, a TLS server that shows a certificate chain whose key it does not hold.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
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

// Reads one whole TLS record (header and body) within the time limit; false when the peer
// stops first.
inline bool ReadTlsRecord(int fd, unsigned char& type, std::vector<unsigned char>& body, int timeoutMs = 5000)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto read = [&](size_t n, std::vector<unsigned char>& out) {
    out.clear();
    while (out.size() < n) {
      if (std::chrono::steady_clock::now() >= end)
        return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0)
        continue;
      unsigned char buffer[4096];
      const ssize_t got = recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
      if (got <= 0)
        return false;
      out.insert(out.end(), buffer, buffer + got);
    }
    return true;
  };
  std::vector<unsigned char> header;
  if (!read(5, header))
    return false;
  type = header[0];
  return read(static_cast<size_t>(header[3] << 8 | header[4]), body);
}

// A TLS 1.0-1.2 server that holds a certificate chain but not its key, posing as a server that
// requires a client certificate: it picks an RSA key transport suite, sends the chain, a
// CertificateRequest and ServerHelloDone, reads the client's whole flight (its Certificate,
// ClientKeyExchange, ChangeCipherSpec and Finished) and answers with a fatal handshake_failure
// alert, as a real server does when the flight holds no certificate. It never shows that it
// holds the key: the premaster secret it was sent stays unread.
inline void ServeKeylessTls12Server(LoopbackListener& listener, const std::vector<std::vector<unsigned char>>& chain,
                                    uint16_t version = 0x0303, uint16_t suite = 0x009C)
{
  using Bytes = std::vector<unsigned char>;
  auto u8 = [](size_t n) { return static_cast<unsigned char>(n); };
  auto handshake = [&](unsigned char type, const Bytes& body) {
    Bytes out{type, u8(body.size() >> 16), u8(body.size() >> 8), u8(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  Bytes hello{u8(version >> 8), u8(version)};
  for (int i = 0; i < 32; ++i)
    hello.push_back(u8(0x40 + i));
  hello.insert(hello.end(), {0x00, u8(suite >> 8), u8(suite), 0x00});
  Bytes list;
  for (const Bytes& der : chain) {
    list.insert(list.end(), {u8(der.size() >> 16), u8(der.size() >> 8), u8(der.size())});
    list.insert(list.end(), der.begin(), der.end());
  }
  Bytes certificate{u8(list.size() >> 16), u8(list.size() >> 8), u8(list.size())};
  certificate.insert(certificate.end(), list.begin(), list.end());
  // rsa_sign, then (TLS 1.2 only) rsa_pkcs1_sha256, and no authorities.
  const Bytes request =
      version == 0x0303 ? Bytes{0x01, 0x01, 0x00, 0x02, 0x04, 0x01, 0x00, 0x00} : Bytes{0x01, 0x01, 0x00, 0x00};
  Bytes flight;
  for (const Bytes& message :
       {handshake(2, hello), handshake(11, certificate), handshake(13, request), handshake(14, {})})
    flight.insert(flight.end(), message.begin(), message.end());
  Bytes records;
  for (size_t at = 0; at < flight.size(); at += 16384) {
    const size_t n = std::min<size_t>(16384, flight.size() - at);
    records.insert(records.end(), {0x16, u8(version >> 8), u8(version), u8(n >> 8), u8(n)});
    records.insert(records.end(), flight.begin() + static_cast<long>(at), flight.begin() + static_cast<long>(at + n));
  }
  const Bytes alert{0x15, u8(version >> 8), u8(version), 0x00, 0x02, 0x02, 0x28};
  listener.Serve([&listener, records, alert](int fd) {
    unsigned char type = 0;
    Bytes body;
    if (!ReadTlsRecord(fd, type, body) || type != 0x16)
      return;
    SendAll(fd, std::string(records.begin(), records.end()));
    // Certificate, ClientKeyExchange, ChangeCipherSpec, then the protected Finished.
    bool changed = false;
    while (ReadTlsRecord(fd, type, body)) {
      if (changed && type == 0x16) {
        SendAll(fd, std::string(alert.begin(), alert.end()));
        listener.Hold(fd);
        return;
      }
      changed = changed || type == 0x14;
    }
  });
}

}  // namespace wltest
