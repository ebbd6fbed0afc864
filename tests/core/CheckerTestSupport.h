// Certificates and loopback peers for the certificate checker's tests: the certificates are made
// once per test process by peers/make_status_certs.sh, with dates relative to now; the peers are
// openssl s_server, python3 -m http.server and the SMTP test server of the tls tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base.SysUtils.h"
#include "Corvane.X509.Chain.h"
#include "Corvane.X509.h"
#include "TestSupport.h"

namespace wltest {

inline std::filesystem::path CorePeers() { return std::filesystem::path(__FILE__).parent_path() / "peers"; }
inline std::filesystem::path SmtpPeerScript()
{
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "tls" / "peers" / "smtp_peer.py";
}

// The generated certificates, and the port their caIssuers address names.
class StatusCertificates {
public:
  static StatusCertificates& Get()
  {
    static StatusCertificates instance;
    return instance;
  }
  bool Ok() const { return ok_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  const std::filesystem::path& Dir() const { return dir_.Path(); }
  int IssuerPort() const { return issuerPort_; }
  TBytes Der(const std::string& name) const
  {
    auto bytes = ReadFileBytes(dir_ / (name + ".der"));
    return TBytes(bytes.begin(), bytes.end());
  }
  std::unique_ptr<TCorvaneX509Certificate> Certificate(const std::string& name) const
  {
    return std::make_unique<TCorvaneX509Certificate>(Der(name));
  }
  std::unique_ptr<TCorvaneX509TrustAnchors> Anchors() const
  {
    auto anchors = std::make_unique<TCorvaneX509TrustAnchors>();
    anchors->Add(Der("root"));
    return anchors;
  }

private:
  StatusCertificates()
  {
    if (!HaveProgram("openssl"))
      return;
    issuerPort_ = FreeTcpPort();
    const std::string command = "bash '" + (CorePeers() / "make_status_certs.sh").string() + "' '" +
                                dir_.Path().string() + "' " + std::to_string(issuerPort_) + " >/dev/null 2>&1";
    ok_ = std::system(command.c_str()) == 0;
  }
  TempDir dir_;
  int issuerPort_ = 0;
  bool ok_ = false;
};

#define WL_REQUIRE_STATUS_CERTIFICATES()                                      \
  do {                                                                        \
    if (!::wltest::StatusCertificates::Get().Ok())                            \
      GTEST_SKIP() << "openssl is needed to make the test certificates";      \
  } while (0)

// Waits until something accepts connections on [::1]:port.
inline bool WaitForPort6(int port, int timeoutMs = 10000)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// openssl s_server with NAME.pem and NAME.key on a free port of 127.0.0.1 (or ::1), sending
// NAME-chain.pem after the leaf when there is one and sendChain holds.
inline int StartTlsServer(PeerProcess& peer, const std::string& name, const std::vector<std::string>& options,
                          bool ipv6 = false, bool sendChain = true)
{
  const StatusCertificates& certs = StatusCertificates::Get();
  const int port = FreeTcpPort();
  std::vector<std::string> argv{"openssl", "s_server", "-quiet", "-accept",
                                (ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port), "-cert",
                                (certs / (name + ".pem")).string(), "-key", (certs / (name + ".key")).string()};
  if (sendChain && std::filesystem::exists(certs / (name + "-chain.pem"))) {
    argv.push_back("-cert_chain");
    argv.push_back((certs / (name + "-chain.pem")).string());
  }
  argv.insert(argv.end(), options.begin(), options.end());
  if (!peer.Start(argv, certs / ("s_server-" + std::to_string(port) + ".log")))
    return 0;
  if (!(ipv6 ? WaitForPort6(port) : peer.WaitForPort(port)))
    return 0;
  return port;
}

// python3 -m http.server over the certificate folder on the caIssuers port.
inline bool StartIssuerServer(PeerProcess& peer)
{
  const StatusCertificates& certs = StatusCertificates::Get();
  const int port = certs.IssuerPort();
  return peer.Start({"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", certs.Dir().string(),
                     std::to_string(port)},
                    certs / "http.log") &&
         peer.WaitForPort(port);
}

}  // namespace wltest
