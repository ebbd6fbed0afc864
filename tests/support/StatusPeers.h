// Certificates and loopback peers for the tests that check real servers (the certificate
// checker's, the worker's and the whole program's): the certificates are made by
// peers/make_status_certs.sh with dates relative to now, and kept in the build tree for the
// test processes that follow (see StatusCertificates); the peers are openssl
// s_server, python3 -m http.server and the SMTP test server of the tls tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base.SysUtils.h"
#include "ChromiumExpectations.h"
#include "Corvane.X509.Chain.h"
#include "Corvane.X509.h"
#include "TestSupport.h"

namespace wltest {

inline std::filesystem::path StatusPeersDir() { return SourceDir() / "tests" / "support" / "peers"; }
inline std::filesystem::path SmtpPeerScript() { return SourceDir() / "tests" / "tls" / "peers" / "smtp_peer.py"; }

// The generated certificates, and the port their caIssuers address names. Making a set takes
// some seventy openssl runs (seconds, more on a loaded machine) and CTest runs each case in a
// process of its own, so a set is kept in a slot of the build tree's test cache for the cases
// that follow: a process takes a slot no other process holds (and with it the slot's caIssuers
// port), makes the set again when it is an hour old, came from another version of the script
// or its port is taken now, and works on a copy of its own (the tests write their peers' logs
// beside the certificates).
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
  // How long a kept set serves: its dates are relative to the moment it was made.
  static constexpr long long MaxAgeSeconds = 3600;

  StatusCertificates()
  {
    if (!HaveProgram("openssl"))
      return;
    const std::filesystem::path script = StatusPeersDir() / "make_status_certs.sh";
    if (!slot_.Take("status-certificates")) {
      issuerPort_ = FreeTcpPort();
      ok_ = Make(script, dir_.Path(), issuerPort_);
      return;
    }
    // The stamp: the script's digest, the caIssuers port and when the set was made.
    const auto text = ReadFileBytes(script);
    const std::string digest = Sha256Hex(text);
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const std::filesystem::path set = slot_.Path() / "set";
    const std::filesystem::path stamp = slot_.Path() / "stamp";
    std::string keptDigest;
    long long made = 0;
    if (!ReadStamp(stamp, keptDigest, issuerPort_, made) || keptDigest != digest || now - made > MaxAgeSeconds ||
        now < made || !TcpPortFree(issuerPort_)) {
      std::error_code ec;
      std::filesystem::remove(stamp, ec);
      std::filesystem::remove_all(set, ec);
      std::filesystem::create_directories(set, ec);
      issuerPort_ = FreePortNoOtherSlotHolds();
      if (!Make(script, set, issuerPort_))
        return;
      FILE* out = std::fopen(stamp.c_str(), "w");
      if (out == nullptr)
        return;
      std::fprintf(out, "%s %d %lld\n", digest.c_str(), issuerPort_, now);
      std::fclose(out);
    }
    std::error_code ec;
    std::filesystem::copy(set, dir_.Path(), std::filesystem::copy_options::recursive, ec);
    ok_ = !ec;
  }

  static bool Make(const std::filesystem::path& script, const std::filesystem::path& folder, int port)
  {
    const std::string command =
        "bash '" + script.string() + "' '" + folder.string() + "' " + std::to_string(port) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  static bool ReadStamp(const std::filesystem::path& stamp, std::string& digest, int& port, long long& made)
  {
    FILE* in = std::fopen(stamp.c_str(), "r");
    if (in == nullptr)
      return false;
    char text[80] = {};
    const bool read = std::fscanf(in, "%64s %d %lld", text, &port, &made) == 3;
    std::fclose(in);
    digest = text;
    return read && port > 0;
  }

  // A free port that no other slot's set names (their processes may not have started their
  // issuer server yet).
  int FreePortNoOtherSlotHolds() const
  {
    std::vector<int> taken;
    for (const std::filesystem::path& other : slot_.Others()) {
      std::string digest;
      int port = 0;
      long long made = 0;
      if (ReadStamp(other / "stamp", digest, port, made))
        taken.push_back(port);
    }
    int port = FreeTcpPort();
    for (int tries = 0; tries < 50 && std::find(taken.begin(), taken.end(), port) != taken.end(); ++tries)
      port = FreeTcpPort();
    return port;
  }

  CacheSlot slot_;
  TempDir dir_;
  int issuerPort_ = 0;
  bool ok_ = false;
};

#define WL_REQUIRE_STATUS_CERTIFICATES()                                      \
  do {                                                                        \
    if (!::wltest::StatusCertificates::Get().Ok())                            \
      GTEST_SKIP() << "openssl is needed to make the test certificates";      \
  } while (0)

// The command line of openssl s_server with NAME.pem and NAME.key on the port of 127.0.0.1 (or
// ::1), sending NAME-chain.pem after the leaf when there is one and sendChain holds.
inline std::vector<std::string> TlsServerCommand(const std::string& name, const std::vector<std::string>& options,
                                                 int port, bool ipv6 = false, bool sendChain = true)
{
  const StatusCertificates& certs = StatusCertificates::Get();
  std::vector<std::string> argv{"openssl", "s_server", "-quiet", "-accept",
                                (ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port), "-cert",
                                (certs / (name + ".pem")).string(), "-key", (certs / (name + ".key")).string()};
  if (sendChain && std::filesystem::exists(certs / (name + "-chain.pem"))) {
    argv.push_back("-cert_chain");
    argv.push_back((certs / (name + "-chain.pem")).string());
  }
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

// That server started on a free port; the port once it listens there, else 0.
inline int StartTlsServer(PeerProcess& peer, const std::string& name, const std::vector<std::string>& options,
                          bool ipv6 = false, bool sendChain = true)
{
  static std::atomic<int> started{0};
  return peer.StartOnFreePort([&](int port) { return TlsServerCommand(name, options, port, ipv6, sendChain); },
                              StatusCertificates::Get() /
                                  ("s_server-" + name + "-" + std::to_string(++started) + ".log"));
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

// The command line of the SMTP test server offering STARTTLS with the valid leaf and its chain on
// the port of 127.0.0.1, logging the conversation to the file.
inline std::vector<std::string> SmtpServerCommand(int port, const std::filesystem::path& log)
{
  const StatusCertificates& certs = StatusCertificates::Get();
  const std::filesystem::path full = certs / "valid-full.pem";
  if (!std::filesystem::exists(full)) {
    const std::string both = ReadFileText(certs / "valid.pem") + ReadFileText(certs / "int.pem");
    FILE* out = std::fopen(full.c_str(), "wb");
    if (out != nullptr) {
      std::fwrite(both.data(), 1, both.size(), out);
      std::fclose(out);
    }
  }
  return {"python3", SmtpPeerScript().string(), std::to_string(port), log.string(), "cert=" + full.string(),
          "key=" + (certs / "valid.key").string()};
}

// One server of every kind a user meets, each on its own port of 127.0.0.1 (the host name to
// use is "localhost", which the leaves name), started together and stopped when the set goes.
// SMTP answers on an arbitrary port: a program probes it with STARTTLS only where that port is
// made an SMTP port.
class StatusPeerSet {
public:
  enum TKind { Valid, Expiring, Expired, SelfSigned, WrongName, MissingIntermediate, PlainHttp, ClosedPort, Smtp,
               KindCount };
  static const char* Name(TKind kind)
  {
    static const char* const names[] = {"valid", "expiring", "expired", "self-signed", "wrong-name",
                                        "missing-intermediate", "plain-http", "closed-port", "smtp"};
    return names[kind];
  }

  // Starts every server; false (with Error() saying which) when one does not come up. Each has a
  // port of its own: a server whose port another took meanwhile (it ends at once) is started again
  // on another.
  bool Start(const std::filesystem::path& workFolder)
  {
    if (!StatusCertificates::Get().Ok())
      return Fail("the test certificates could not be made (openssl missing?)");
    if (!HaveProgram("python3"))
      return Fail("python3 is needed for the HTTP and SMTP peers");
    const StatusCertificates& certs = StatusCertificates::Get();
    std::filesystem::create_directories(workFolder);
    std::filesystem::create_directories(workFolder / "http-root");
    // The closed port is held bound for as long as the set lives, so that no server takes it.
    ports_[ClosedPort] = closed_.Port();
    // Every server is started first and then waited for: they come up side by side.
    for (int kind = 0; kind < KindCount; ++kind)
      if (kind != ClosedPort && !StartOne(static_cast<TKind>(kind), workFolder))
        return Fail(std::string("no ") + Name(static_cast<TKind>(kind)) + " server");
    if (!issuer_.Start({"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", certs.Dir().string(),
                        std::to_string(certs.IssuerPort())},
                       workFolder / "issuer.log"))
      return Fail("no issuer server");
    // Python takes its time to start on a busy machine. A server whose port another process took
    // meanwhile has ended: it is started again on another port.
    constexpr int wait = 60000;
    for (int kind = 0; kind < KindCount; ++kind) {
      if (kind == ClosedPort)
        continue;
      const TKind k = static_cast<TKind>(kind);
      bool up = peers_[k].WaitUntilListening(ports_[k], wait);
      for (int again = 0; again < 2 && !up && !peers_[k].Running(); ++again)
        up = StartOne(k, workFolder) && peers_[k].WaitUntilListening(ports_[k], wait);
      if (!up)
        return Fail(std::string("the ") + Name(k) + " server does not answer");
    }
    if (!issuer_.WaitForPort(certs.IssuerPort(), wait))
      return Fail("the issuer server does not answer");
    return true;
  }
  int Port(TKind kind) const { return ports_[kind]; }
  // Takes one server away (its port then refuses connections).
  void Stop(TKind kind) { peers_[kind].Stop(); }
  const std::string& Error() const { return error_; }

private:
  bool Fail(const std::string& why)
  {
    error_ = why;
    return false;
  }
  // A free port that no other server of the set has.
  int DistinctPort() const
  {
    for (;;) {
      const int port = FreeTcpPort();
      if (port <= 0 || port == StatusCertificates::Get().IssuerPort())
        continue;
      if (std::find(std::begin(ports_), std::end(ports_), port) == std::end(ports_))
        return port;
    }
  }
  // Starts the server of that kind on a port of its own (a new one each time).
  bool StartOne(TKind kind, const std::filesystem::path& workFolder)
  {
    peers_[kind].Stop();
    ports_[kind] = 0;
    const int port = DistinctPort();
    ports_[kind] = port;
    const std::string log = std::string(Name(kind)) + ".log";
    switch (kind) {
    case PlainHttp:
      return peers_[kind].Start({"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                 (workFolder / "http-root").string(), std::to_string(port)},
                                workFolder / "http.log");
    case Smtp:
      return peers_[kind].Start(SmtpServerCommand(port, workFolder / "smtp.log"));
    default: {
      const bool chain = kind != MissingIntermediate;
      const char* certificate = kind == Expiring     ? "expiring"
                                : kind == Expired    ? "expired"
                                : kind == SelfSigned ? "selfsigned"
                                : kind == WrongName  ? "wrongname"
                                                     : "valid";
      return peers_[kind].Start(TlsServerCommand(certificate, {"-tls1_3"}, port, false, chain), workFolder / log);
    }
    }
  }
  ClosedTcpPort closed_;
  PeerProcess peers_[KindCount];
  PeerProcess issuer_;
  int ports_[KindCount] = {};
  std::string error_;
};

}  // namespace wltest
