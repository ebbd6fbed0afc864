// The fixture of the SMTP tests over real TLS: a chain openssl makes in a folder of the test's
// own (peers/make_chain.sh) and the standard-library Python server (peers/smtp_peer.py) on
// loopback presenting it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base.SysUtils.h"
#include "Corvane.Smtp.Sync.h"
#include "Corvane.Tls.h"
#include "TestSupport.h"

namespace wltest {

inline std::filesystem::path SmtpPeers()
{
  return std::filesystem::path(__FILE__).parent_path() / "peers";
}

inline TBytes FileBytes(const std::filesystem::path& path)
{
  auto bytes = ReadFileBytes(path);
  return TBytes(bytes.begin(), bytes.end());
}

class SmtpPeerTest : public ::testing::Test {
protected:
  // Root, intermediate and leaf in the test's folder; the leaf's caIssuers address names
  // 127.0.0.1 at the given port.
  void MakeChain(int caIssuersPort)
  {
    const std::string command = "sh '" + (SmtpPeers() / "make_chain.sh").string() + "' '" + dir_.Path().string() +
                                "' " + std::to_string(caIssuersPort);
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // The SMTP server with the leaf alone (full = false) or leaf and intermediate.
  void StartSmtp(std::vector<std::string> options, bool full = false)
  {
    smtpPort_ = smtp_.StartOnFreePort(
        [&](int port) {
          std::vector<std::string> argv{"python3", (SmtpPeers() / "smtp_peer.py").string(), std::to_string(port),
                                        (dir_ / "log").string(),
                                        "cert=" + (dir_ / (full ? "chain.pem" : "leaf.pem")).string(),
                                        "key=" + (dir_ / "leaf.key").string()};
          argv.insert(argv.end(), options.begin(), options.end());
          return argv;
        },
        dir_ / "smtp.err");
    ASSERT_NE(smtpPort_, 0);
  }

  std::unique_ptr<TCorvaneSmtpClient> Client(TCorvaneSmtpTlsMode mode)
  {
    auto c = std::make_unique<TCorvaneSmtpClient>();
    c->Host = "localhost";
    c->Port = static_cast<uint16_t>(smtpPort_);
    c->TlsMode = mode;
    c->HeloName = "client.test";
    c->IoTimeout = 5000;
    c->ConnectTimeout = 5000;
    return c;
  }

  static std::vector<TBytes> Certificates(TCorvaneTlsClient& client)
  {
    std::vector<TBytes> list;
    for (int i = 0; i < client.GetPeerCertificateCount(); ++i)
      list.push_back(client.GetPeerCertificate(i));
    return list;
  }

  TempDir dir_;
  PeerProcess smtp_;
  int smtpPort_ = 0;
};

}  // namespace wltest
