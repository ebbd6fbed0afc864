// Whole handshakes of the TLS transport against openssl s_server and gnutls-serv on loopback,
// with certificates made for the run: every version, every offered suite family, the
// ServerKeyExchange signature kinds, retry requests, leaf key kinds and a server that asks for a
// client certificate; then the failures a probe meets in the field.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "Corvane.Transport.Sync.h"
#include "LoopbackPeer.h"
#include "TestSupport.h"
#include "TlsTestUtil.h"

namespace {

// Which program plays the server; Start builds a different command line for each.
enum class Peer { OpenSsl, GnuTls };

// Leaf certificates made on first use, with their DER for comparison.
class Certificates {
public:
  // One instance serves the whole test process, so each kind of key is generated once however many
  // cases use it. Slow kinds such as rsa4096 make that worthwhile.
  static Certificates& Get()
  {
    static Certificates instance;
    return instance;
  }

  // kind: rsa2048, rsa4096, p256, p384, p521, ed25519.
  std::filesystem::path Pem(const std::string& kind) { return Make(kind) / "cert.pem"; }
  std::filesystem::path Key(const std::string& kind) { return Make(kind) / "key.pem"; }
  // The exact bytes that a client should report as the peer's certificate, since the PEM given to
  // the server and this DER hold the same certificate.
  TBytes Der(const std::string& kind)
  {
    const auto bytes = wltest::ReadFileBytes(Make(kind) / "cert.der");
    return TBytes(bytes.begin(), bytes.end());
  }

private:
  std::filesystem::path Make(const std::string& kind)
  {
    // Held while openssl runs, so a second caller asking for the same kind waits for the finished
    // files instead of generating over them.
    std::lock_guard<std::mutex> lock(mutex_);
    // One folder per kind. The DER file is the last one written, so its presence stands for the
    // whole set, and a run that stopped before it is repeated on the next call.
    const auto folder = dir_.Path() / kind;
    if (std::filesystem::exists(folder / "cert.der"))
      return folder;
    std::filesystem::create_directories(folder);
    std::string key;
    if (kind == "rsa2048")
      key = "-newkey rsa:2048";
    else if (kind == "rsa4096")
      key = "-newkey rsa:4096";
    else if (kind == "ed25519")
      key = "-newkey ed25519";
    else
      key = "-newkey ec -pkeyopt ec_paramgen_curve:" + std::string(kind == "p256" ? "P-256" : kind == "p384" ? "P-384" : "P-521");
    const std::string f = folder.string();
    // The certificate is self-signed, which is why the servers below present a chain of exactly
    // one. The -nodes option leaves the key unencrypted, so a server can load it without asking
    // for a passphrase. The second command only re-encodes the certificate and runs only if the
    // first succeeded.
    tlstest::RunCommand("openssl req -x509 " + key + " -nodes -days 2 -subj /CN=localhost -keyout " + f +
                        "/key.pem -out " + f + "/cert.pem 2>/dev/null && openssl x509 -in " + f +
                        "/cert.pem -outform DER -out " + f + "/cert.der 2>/dev/null");
    return folder;
  }

  wltest::TempDir dir_;
  // Guards the look-up and creation of the files in Make.
  std::mutex mutex_;
};

// A loopback server for one case, stopped when the object goes.
class Server {
public:
  // Launches the chosen program with the given leaf and returns whether it got a port. The case's
  // options go in as separate arguments, with no shell in between, so cipher strings and
  // priorities need no quoting.
  bool Start(Peer peer, const std::string& leaf, const std::vector<std::string>& options)
  {
    auto& certs = Certificates::Get();
    // Made before the process starts because the server's output goes into a file in this folder;
    // Log reads it back for failure messages.
    log_ = std::make_unique<wltest::TempDir>();
    port_ = process_.StartOnFreePort(
        [&](int port) {
          std::vector<std::string> argv;
          if (peer == Peer::OpenSsl) {
            // With -www the server answers a request with a status page, as --http does for
            // gnutls-serv, so StatusLine and the session test have something to read.
            argv = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                    certs.Pem(leaf).string(), "-key", certs.Key(leaf).string(), "-www"};
          } else {
            // gnutls-serv has no listen address of its own; the tests reach it on 127.0.0.1 only.
            argv = {"gnutls-serv", "--port", std::to_string(port), "--x509certfile", certs.Pem(leaf).string(),
                    "--x509keyfile", certs.Key(leaf).string(), "--http"};
          }
          // Case options come after the common ones, so a row can pin versions, suites, groups or
          // signature algorithms without repeating the certificate arguments.
          argv.insert(argv.end(), options.begin(), options.end());
          return argv;
        },
        log_->Path() / "server.log");
    return port_ != 0;
  }
  int Port() const { return port_; }
  // Empty until Start has run, so a message may ask for the log of a server that was never
  // started.
  std::string Log() const { return log_ ? wltest::ReadFileText(log_->Path() / "server.log") : std::string(); }

private:
  wltest::PeerProcess process_;
  std::unique_ptr<wltest::TempDir> log_;
  int port_ = 0;
};

std::unique_ptr<TCorvaneTlsTransport> Connect(int port, const std::string& host = "localhost", int timeoutMs = 20000)
{
  auto socket = std::make_unique<TCorvaneTcpSocket>();
  socket->SetConnectTimeout(5000);
  socket->Connect("127.0.0.1", static_cast<uint16_t>(port));
  // The transport takes ownership of the socket, so its time-out is set through the transport from
  // here on.
  auto transport = std::make_unique<TCorvaneTlsTransport>(std::move(socket), host);
  transport->SetTimeout(timeoutMs);
  return transport;
}

// Sends an HTTP request through the session and reads the status line back.
std::string StatusLine(TCorvaneTlsTransport& transport)
{
  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  transport.Write(request.data(), static_cast<int>(request.size()));
  std::string response;
  char buffer[4096];
  // A read may bring only part of the line, so reading goes on until a line end arrives or the
  // server stops sending.
  while (response.find("\r\n") == std::string::npos) {
    const int n = transport.Read(buffer, sizeof buffer);
    if (n <= 0)
      break;
    response.append(buffer, static_cast<size_t>(n));
  }
  // If the peer closed before a line end, find gives npos and substr returns everything received,
  // which then shows up in the failed comparison.
  return response.substr(0, response.find("\r\n"));
}

// One row of the interop table: how to start the server, and the version and suite the client must
// end up with.
struct InteropCase {
  const char* name;
  Peer peer;
  const char* leaf;
  // Appended to the server's command line. They narrow what the server accepts; the client is set
  // up the same way in every row.
  std::vector<std::string> options;
  TCorvaneTlsVersion version;
  // The registered suite number as it appears in the ServerHello, for example 0xC02F for ECDHE-RSA
  // with AES-128-GCM and SHA-256.
  uint16_t suite;
};

// Lets GoogleTest print a parameter as its name; without it a failure would show the struct as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const InteropCase& c) { return os << c.name; }

using V = TCorvaneTlsVersion;

// For OpenSSL, -cipher governs TLS 1.2 and below, while TLS 1.3 suites are set with -ciphersuites.
// That is why the TLS 1.3 rows spell out their options.
std::vector<std::string> Tls12(const std::string& cipher) { return {"-tls1_2", "-cipher", cipher}; }
// The -a option stops gnutls-serv from asking for a client certificate, which it does by default.
// The rows that want the request leave this helper out and pass --priority themselves.
std::vector<std::string> Gnutls(const std::string& priority) { return {"-a", "--priority", priority}; }

// A row that names a single suite leaves the server no choice; in the rows built on NORMAL the
// server picks from what the client offers, so the expected suite depends on both sides'
// preferences. SECLEVEL=0 is needed where OpenSSL's default level would refuse SHA-1 signatures or
// TLS 1.0 and 1.1. The lower-case -verify asks for a client certificate but accepts none. The
// %NO_SESSION_HASH rows turn off the extended master secret, so the older key derivation is used.
// Names become test names, so they must be unique and hold only letters, digits and underscores.
const InteropCase kCases[] = {
    // TLS 1.3: the three suites over x25519, then P-256 and P-384 through a retry request.
    {"tls13_aes128gcm", Peer::OpenSsl, "rsa2048", {"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"}, V::tvTls13, 0x1301},
    {"tls13_aes256gcm", Peer::OpenSsl, "rsa2048", {"-tls1_3", "-ciphersuites", "TLS_AES_256_GCM_SHA384"}, V::tvTls13, 0x1302},
    {"tls13_chacha20", Peer::OpenSsl, "rsa2048", {"-tls1_3", "-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256"}, V::tvTls13, 0x1303},
    {"tls13_retry_p256", Peer::OpenSsl, "rsa2048", {"-tls1_3", "-groups", "P-256", "-ciphersuites", "TLS_AES_256_GCM_SHA384"}, V::tvTls13, 0x1302},
    {"tls13_retry_p384", Peer::OpenSsl, "rsa2048", {"-tls1_3", "-groups", "P-384", "-ciphersuites", "TLS_AES_128_GCM_SHA256"}, V::tvTls13, 0x1301},
    {"tls13_leaf_rsa4096", Peer::OpenSsl, "rsa4096", {"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"}, V::tvTls13, 0x1301},
    {"tls13_leaf_p256", Peer::OpenSsl, "p256", {"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"}, V::tvTls13, 0x1301},
    {"tls13_leaf_p384", Peer::OpenSsl, "p384", {"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"}, V::tvTls13, 0x1301},
    {"tls13_leaf_p521", Peer::OpenSsl, "p521", {"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"}, V::tvTls13, 0x1301},
    {"tls13_client_certificate_requested", Peer::OpenSsl, "rsa2048", {"-tls1_3", "-verify", "1", "-ciphersuites", "TLS_AES_128_GCM_SHA256"}, V::tvTls13, 0x1301},
    {"tls13_gnutls_aes128gcm", Peer::GnuTls, "p256", Gnutls("NONE:+VERS-TLS1.3:+AES-128-GCM:+AEAD:+SIGN-ALL:+GROUP-ALL"), V::tvTls13, 0x1301},
    {"tls13_gnutls_chacha20_retry_p384", Peer::GnuTls, "rsa2048", Gnutls("NONE:+VERS-TLS1.3:+CHACHA20-POLY1305:+AEAD:+SIGN-ALL:+GROUP-SECP384R1"), V::tvTls13, 0x1303},
    {"tls13_gnutls_client_certificate_requested", Peer::GnuTls, "rsa2048", {"--priority", "NORMAL:-VERS-ALL:+VERS-TLS1.3"}, V::tvTls13, 0x1301},
    // TLS 1.2 with an RSA leaf: ECDHE, DHE and RSA key exchange.
    {"tls12_ecdhe_rsa_aes128gcm", Peer::OpenSsl, "rsa2048", Tls12("ECDHE-RSA-AES128-GCM-SHA256"), V::tvTls12, 0xC02F},
    {"tls12_ecdhe_rsa_aes256gcm", Peer::OpenSsl, "rsa2048", Tls12("ECDHE-RSA-AES256-GCM-SHA384"), V::tvTls12, 0xC030},
    {"tls12_ecdhe_rsa_chacha20", Peer::OpenSsl, "rsa2048", Tls12("ECDHE-RSA-CHACHA20-POLY1305"), V::tvTls12, 0xCCA8},
    {"tls12_ecdhe_rsa_aes128cbc_sha256", Peer::OpenSsl, "rsa2048", Tls12("ECDHE-RSA-AES128-SHA256"), V::tvTls12, 0xC027},
    {"tls12_ecdhe_rsa_aes256cbc_sha384", Peer::OpenSsl, "rsa2048", Tls12("ECDHE-RSA-AES256-SHA384"), V::tvTls12, 0xC028},
    {"tls12_ecdhe_rsa_aes128cbc_sha", Peer::OpenSsl, "rsa2048", Tls12("ECDHE-RSA-AES128-SHA"), V::tvTls12, 0xC013},
    {"tls12_ecdhe_rsa_aes256cbc_sha", Peer::OpenSsl, "rsa2048", Tls12("ECDHE-RSA-AES256-SHA"), V::tvTls12, 0xC014},
    {"tls12_dhe_rsa_aes128gcm", Peer::OpenSsl, "rsa2048", Tls12("DHE-RSA-AES128-GCM-SHA256"), V::tvTls12, 0x009E},
    {"tls12_dhe_rsa_aes256gcm", Peer::OpenSsl, "rsa2048", Tls12("DHE-RSA-AES256-GCM-SHA384"), V::tvTls12, 0x009F},
    {"tls12_dhe_rsa_aes128cbc_sha256", Peer::OpenSsl, "rsa2048", Tls12("DHE-RSA-AES128-SHA256"), V::tvTls12, 0x0067},
    {"tls12_dhe_rsa_aes256cbc_sha256", Peer::OpenSsl, "rsa2048", Tls12("DHE-RSA-AES256-SHA256"), V::tvTls12, 0x006B},
    {"tls12_dhe_rsa_aes128cbc_sha", Peer::OpenSsl, "rsa2048", Tls12("DHE-RSA-AES128-SHA"), V::tvTls12, 0x0033},
    {"tls12_dhe_rsa_aes256cbc_sha", Peer::OpenSsl, "rsa2048", Tls12("DHE-RSA-AES256-SHA"), V::tvTls12, 0x0039},
    {"tls12_rsa_aes128gcm", Peer::OpenSsl, "rsa2048", Tls12("AES128-GCM-SHA256"), V::tvTls12, 0x009C},
    {"tls12_rsa_aes256gcm", Peer::OpenSsl, "rsa2048", Tls12("AES256-GCM-SHA384"), V::tvTls12, 0x009D},
    {"tls12_rsa_aes128cbc_sha256", Peer::OpenSsl, "rsa2048", Tls12("AES128-SHA256"), V::tvTls12, 0x003C},
    {"tls12_rsa_aes256cbc_sha256", Peer::OpenSsl, "rsa2048", Tls12("AES256-SHA256"), V::tvTls12, 0x003D},
    {"tls12_rsa_aes128cbc_sha", Peer::OpenSsl, "rsa2048", Tls12("AES128-SHA"), V::tvTls12, 0x002F},
    {"tls12_rsa_aes256cbc_sha", Peer::OpenSsl, "rsa2048", Tls12("AES256-SHA"), V::tvTls12, 0x0035},
    // TLS 1.2 with an EC leaf.
    {"tls12_ecdhe_ecdsa_aes128gcm", Peer::OpenSsl, "p256", Tls12("ECDHE-ECDSA-AES128-GCM-SHA256"), V::tvTls12, 0xC02B},
    {"tls12_ecdhe_ecdsa_aes256gcm", Peer::OpenSsl, "p384", Tls12("ECDHE-ECDSA-AES256-GCM-SHA384"), V::tvTls12, 0xC02C},
    {"tls12_ecdhe_ecdsa_chacha20", Peer::OpenSsl, "p256", Tls12("ECDHE-ECDSA-CHACHA20-POLY1305"), V::tvTls12, 0xCCA9},
    {"tls12_ecdhe_ecdsa_aes128cbc_sha256", Peer::OpenSsl, "p256", Tls12("ECDHE-ECDSA-AES128-SHA256"), V::tvTls12, 0xC023},
    {"tls12_ecdhe_ecdsa_aes256cbc_sha384", Peer::OpenSsl, "p384", Tls12("ECDHE-ECDSA-AES256-SHA384"), V::tvTls12, 0xC024},
    {"tls12_ecdhe_ecdsa_aes128cbc_sha", Peer::OpenSsl, "p256", Tls12("ECDHE-ECDSA-AES128-SHA"), V::tvTls12, 0xC009},
    {"tls12_ecdhe_ecdsa_aes256cbc_sha", Peer::OpenSsl, "p384", Tls12("ECDHE-ECDSA-AES256-SHA"), V::tvTls12, 0xC00A},
    // 3DES, which OpenSSL no longer offers.
    {"tls12_rsa_3des", Peer::GnuTls, "rsa2048", Gnutls("NONE:+VERS-TLS1.2:+RSA:+3DES-CBC:+SHA1:+SIGN-ALL:+COMP-NULL"), V::tvTls12, 0x000A},
    {"tls12_ecdhe_rsa_3des", Peer::GnuTls, "rsa2048", Gnutls("NONE:+VERS-TLS1.2:+ECDHE-RSA:+3DES-CBC:+SHA1:+SIGN-ALL:+COMP-NULL:+GROUP-ALL"), V::tvTls12, 0xC012},
    {"tls12_ecdhe_ecdsa_3des", Peer::GnuTls, "p256", Gnutls("NONE:+VERS-TLS1.2:+ECDHE-ECDSA:+3DES-CBC:+SHA1:+SIGN-ALL:+COMP-NULL:+GROUP-ALL"), V::tvTls12, 0xC008},
    {"tls12_dhe_rsa_3des", Peer::GnuTls, "rsa2048", Gnutls("NONE:+VERS-TLS1.2:+DHE-RSA:+3DES-CBC:+SHA1:+SIGN-ALL:+COMP-NULL:+GROUP-ALL"), V::tvTls12, 0x0016},
    // ServerKeyExchange signatures and ECDHE groups.
    {"tls12_ske_rsa_pkcs1_sha1", Peer::OpenSsl, "rsa2048", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256:@SECLEVEL=0", "-sigalgs", "RSA+SHA1"}, V::tvTls12, 0xC02F},
    {"tls12_ske_rsa_pkcs1_sha256", Peer::OpenSsl, "rsa2048", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256", "-sigalgs", "RSA+SHA256"}, V::tvTls12, 0xC02F},
    {"tls12_ske_rsa_pkcs1_sha384", Peer::OpenSsl, "rsa2048", {"-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256", "-sigalgs", "RSA+SHA384"}, V::tvTls12, 0x009E},
    {"tls12_ske_rsa_pkcs1_sha512", Peer::OpenSsl, "rsa2048", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256", "-sigalgs", "RSA+SHA512"}, V::tvTls12, 0xC02F},
    {"tls12_ske_rsa_pss", Peer::OpenSsl, "rsa2048", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256", "-sigalgs", "rsa_pss_rsae_sha384"}, V::tvTls12, 0xC02F},
    {"tls12_ske_ecdsa_sha1", Peer::OpenSsl, "p256", {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256:@SECLEVEL=0", "-sigalgs", "ECDSA+SHA1"}, V::tvTls12, 0xC02B},
    {"tls12_ske_ecdsa_sha512", Peer::OpenSsl, "p256", {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256", "-sigalgs", "ECDSA+SHA512"}, V::tvTls12, 0xC02B},
    {"tls12_group_p256", Peer::OpenSsl, "rsa2048", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256", "-groups", "P-256"}, V::tvTls12, 0xC02F},
    {"tls12_group_p384", Peer::OpenSsl, "rsa2048", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256", "-groups", "P-384"}, V::tvTls12, 0xC02F},
    {"tls12_leaf_rsa4096", Peer::OpenSsl, "rsa4096", Tls12("ECDHE-RSA-AES256-GCM-SHA384"), V::tvTls12, 0xC030},
    {"tls12_client_certificate_requested", Peer::OpenSsl, "rsa2048", {"-tls1_2", "-verify", "1", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, V::tvTls12, 0xC02F},
    {"tls12_gnutls_client_certificate_requested", Peer::GnuTls, "p256", {"--priority", "NORMAL:-VERS-ALL:+VERS-TLS1.2"}, V::tvTls12, 0xC02B},
    {"tls12_no_extended_master_secret", Peer::GnuTls, "rsa2048", Gnutls("NORMAL:-VERS-ALL:+VERS-TLS1.2:%NO_SESSION_HASH"), V::tvTls12, 0xC02F},
    {"tls12_no_extended_master_secret_dhe_cbc", Peer::GnuTls, "rsa2048", Gnutls("NONE:+VERS-TLS1.2:+DHE-RSA:+AES-128-CBC:+SHA1:+SIGN-ALL:+COMP-NULL:+GROUP-ALL:%NO_SESSION_HASH"), V::tvTls12, 0x0033},
    // TLS 1.1 and 1.0.
    {"tls11_ecdhe_rsa_aes128cbc", Peer::OpenSsl, "rsa2048", {"-tls1_1", "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"}, V::tvTls11, 0xC013},
    {"tls11_rsa_aes256cbc", Peer::OpenSsl, "rsa2048", {"-tls1_1", "-cipher", "AES256-SHA:@SECLEVEL=0"}, V::tvTls11, 0x0035},
    {"tls10_ecdhe_rsa_aes256cbc", Peer::OpenSsl, "rsa2048", {"-tls1", "-cipher", "ECDHE-RSA-AES256-SHA:@SECLEVEL=0"}, V::tvTls10, 0xC014},
    {"tls10_dhe_rsa_aes128cbc", Peer::OpenSsl, "rsa2048", {"-tls1", "-cipher", "DHE-RSA-AES128-SHA:@SECLEVEL=0"}, V::tvTls10, 0x0033},
    {"tls10_rsa_aes128cbc", Peer::OpenSsl, "rsa2048", {"-tls1", "-cipher", "AES128-SHA:@SECLEVEL=0"}, V::tvTls10, 0x002F},
    {"tls10_ecdhe_ecdsa_aes128cbc", Peer::OpenSsl, "p256", {"-tls1", "-cipher", "ECDHE-ECDSA-AES128-SHA:@SECLEVEL=0"}, V::tvTls10, 0xC009},
    {"tls10_gnutls_ecdhe_rsa_3des", Peer::GnuTls, "rsa2048", Gnutls("NONE:+VERS-TLS1.0:+ECDHE-RSA:+3DES-CBC:+SHA1:+SIGN-ALL:+COMP-NULL:+GROUP-ALL"), V::tvTls10, 0xC012},
};

class TlsInterop : public ::testing::TestWithParam<InteropCase> {};

}  // namespace

// Runs a row from start to close: handshake, negotiated version and suite, the certificate as
// sent, then one HTTP exchange. The exchange matters because a handshake can succeed while the
// keys for application data are wrong in one direction.
TEST_P(TlsInterop, HandshakeAndData)
{
  const InteropCase& c = GetParam();
  const char* program = c.peer == Peer::OpenSsl ? "openssl" : "gnutls-serv";
  // Decided per row, so a machine with only one of the two programs still runs that program's
  // rows.
  if (!wltest::HaveProgram(program))
    GTEST_SKIP() << program << " is not installed";
  Server server;
  ASSERT_TRUE(server.Start(c.peer, c.leaf, c.options)) << server.Log();
  auto transport = Connect(server.Port());
  // Caught here so that the server's log, which often names the reason for a refusal, stands
  // beside the client's message.
  try {
    transport->Handshake();
  } catch (const std::exception& e) {
    FAIL() << e.what() << "\n" << server.Log();
  }
  // A reference into the transport; it is used again after Close, so the transport must stay alive
  // until the last check.
  TCorvaneTlsClient& client = transport->Client();
  // Names are compared instead of numbers so that a mismatch can be read in the output.
  EXPECT_EQ(TlsVersionName(client.Version()), TlsVersionName(c.version));
  EXPECT_EQ(TlsCipherSuiteName(client.CipherSuite()), TlsCipherSuiteName(c.suite));
  EXPECT_TRUE(transport->IsSecured());
  // Only the self-signed leaf is configured, so a second entry would mean the chain was parsed
  // wrongly.
  ASSERT_EQ(transport->GetPeerCertificateCount(), 1);
  TBytes leaf;
  transport->GetPeerCertificate(leaf, 0);
  EXPECT_EQ(leaf, Certificates::Get().Der(c.leaf));
  // The first 12 characters are exactly "HTTP/1.0 200", which leaves the wording after the status
  // code open.
  EXPECT_EQ(StatusLine(*transport).substr(0, 12), "HTTP/1.0 200") << server.Log();
  transport->Close();
  EXPECT_TRUE(client.CloseNotifySent());
}

// The row's name becomes the end of the test name, so a single case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Servers, TlsInterop, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InteropCase>& info) { return std::string(info.param.name); });

namespace {

// What a handshake raised: the class family and the message.
struct Failure {
  // One of timeout, disconnected, tls, network, other, or none when the handshake went through.
  std::string kind;
  std::string message;
};

// Turns whatever Handshake raises into values that a test can compare. The narrower classes are
// caught before the general ones, since the first matching handler wins.
Failure HandshakeFailure(TCorvaneTlsTransport& transport)
{
  try {
    transport.Handshake();
  } catch (const ECorvaneTimeoutError& e) {
    return {"timeout", e.what()};
  } catch (const ECorvaneDisconnected& e) {
    return {"disconnected", e.what()};
  } catch (const ECorvaneException& e) {
    // The exact type decides: a protocol failure is raised as ECorvaneException itself, while a
    // class derived from it stands for trouble on the network side.
    return {typeid(e) == typeid(ECorvaneException) ? "tls" : "network", e.what()};
  } catch (const std::exception& e) {
    return {"other", e.what()};
  }
  // A handshake that succeeds against expectation then fails the comparison of kinds instead of
  // passing unnoticed.
  return {"none", ""};
}

}  // namespace

TEST(TlsInteropFailures, NoCommonGroup)
{
  if (!wltest::HaveProgram("openssl"))
    GTEST_SKIP();
  Server server;
  // The retry rows above cover x25519, P-256 and P-384; a server limited to P-521 has no group in
  // common with the client, so there is nothing to retry with.
  ASSERT_TRUE(server.Start(Peer::OpenSsl, "rsa2048", {"-tls1_3", "-groups", "P-521"}));
  auto transport = Connect(server.Port());
  const Failure f = HandshakeFailure(*transport);
  EXPECT_EQ(f.kind, "tls");
  // Alert 40 is handshake_failure. The number comes from the server, so the text shows that its
  // alert was read before the connection closed.
  EXPECT_EQ(f.message, "TLS: Peer sent TLS alert 40");
}

TEST(TlsInteropFailures, Ed25519Leaf)
{
  if (!wltest::HaveProgram("openssl"))
    GTEST_SKIP();
  // The client offers no Ed25519 signature scheme, so a real server refuses before it sends
  // the certificate.
  Server server;
  ASSERT_TRUE(server.Start(Peer::OpenSsl, "ed25519", {"-tls1_3"}));
  auto transport = Connect(server.Port());
  const Failure f = HandshakeFailure(*transport);
  EXPECT_EQ(f.kind, "tls");
  EXPECT_EQ(f.message, "TLS: Peer sent TLS alert 40");
}

namespace {

// A TLS 1.2 ServerHello for the suite followed by a Certificate carrying the DER, as one flight.
TBytes LegacyFlight(uint16_t suite, const TBytes& der)
{
  // The ServerHello body: version 0x0303 for TLS 1.2, 32 random bytes, an empty session id, the
  // suite in big-endian order and null compression. No extensions follow.
  TBytes hello = tlstest::Hex("0303");
  const TBytes random = tlstest::Seq(32, 0x40);
  hello.insert(hello.end(), random.begin(), random.end());
  hello.insert(hello.end(), {0, static_cast<uint8_t>(suite >> 8), static_cast<uint8_t>(suite), 0});
  TBytes list;
  const uint32_t n = static_cast<uint32_t>(der.size());
  // Two nested three-byte lengths: the whole list, then the single certificate in it. The outer
  // one also counts the inner length field, hence n + 3. For a DER of 800 bytes they are 00 03 23
  // (803) and 00 03 20 (800).
  list.insert(list.end(), {static_cast<uint8_t>((n + 3) >> 16), static_cast<uint8_t>((n + 3) >> 8), static_cast<uint8_t>(n + 3),
                           static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  list.insert(list.end(), der.begin(), der.end());
  TBytes messages, message;
  // Handshake type 2 is ServerHello and 11 is Certificate. The buffer is used for both, so the
  // first message is copied out before the second is built.
  TlsBuildHandshakeMessage(message, 2, hello);
  messages = message;
  TlsBuildHandshakeMessage(message, 11, list);
  messages.insert(messages.end(), message.begin(), message.end());
  // The header of one handshake record (type 22, version 3.3) with a two-byte length. Both
  // messages must fit into a single record, which TLS limits to 16384 bytes of plaintext; one
  // small leaf stays well below that.
  TBytes record{22, 3, 3, static_cast<uint8_t>(messages.size() >> 8), static_cast<uint8_t>(messages.size())};
  record.insert(record.end(), messages.begin(), messages.end());
  return record;
}

}  // namespace

// Feeds made-up server flights straight into the engine, without a socket, because a real server
// would not pair these keys and suites. The openssl program is needed only to make the
// certificates.
TEST(TlsInteropFailures, UnusableLeafKeys)
{
  if (!wltest::HaveProgram("openssl"))
    GTEST_SKIP();
  // 0xC02F needs an RSA leaf and 0xC02B an ECDSA one, so the last two rows cross them. The Ed25519
  // row fails earlier, on the key algorithm itself, and so has another message and alert: 42 is
  // bad_certificate, 47 is illegal_parameter.
  const struct {
    const char* leaf;
    uint16_t suite;
    const char* message;
    uint8_t alert;
  } cases[] = {
      {"ed25519", 0xC02F, "Invalid server certificate: Unsupported certificate public-key algorithm", 42},
      {"rsa2048", 0xC02B, "Certificate key does not match the selected cipher suite", 47},
      {"p256", 0xC02F, "Certificate key does not match the selected cipher suite", 47},
  };
  for (const auto& c : cases) {
    // Each row needs a new client, since the previous one has ended in failure. StartHandshake
    // comes first because the flight is an answer to the client's hello.
    TCorvaneTlsClient client("localhost");
    client.StartHandshake();
    const TBytes flight = LegacyFlight(c.suite, Certificates::Get().Der(c.leaf));
    EXPECT_EQ(client.ProcessInput(flight, 0, static_cast<int32_t>(flight.size())), TCorvaneTlsInputResult::irFailed);
    EXPECT_EQ(client.FailureMessage(), c.message) << c.leaf;
    EXPECT_EQ(client.FailureAlert(), c.alert) << c.leaf;
    // What the server sent stays readable for the caller's report.
    ASSERT_EQ(client.GetPeerCertificateCount(), 1) << c.leaf;
    EXPECT_EQ(client.GetPeerCertificate(0), Certificates::Get().Der(c.leaf));
  }
}

TEST(TlsInteropFailures, UnrecognizedNameWarningIsIgnored)
{
  if (!wltest::HaveProgram("openssl"))
    GTEST_SKIP();
  auto& certs = Certificates::Get();
  Server server;
  // The client asks for localhost while the server's extra name is other.example, so s_server
  // sends an unrecognized_name warning and carries on. TLS 1.2 is pinned because OpenSSL sends no
  // such warning under TLS 1.3.
  ASSERT_TRUE(server.Start(Peer::OpenSsl, "rsa2048",
                           {"-tls1_2", "-servername", "other.example", "-cert2", certs.Pem("p256").string(), "-key2",
                            certs.Key("p256").string()}));
  auto transport = Connect(server.Port(), "localhost");
  ASSERT_NO_THROW(transport->Handshake()) << server.Log();
  TBytes leaf;
  transport->GetPeerCertificate(leaf, 0);
  // The second certificate has a different key kind, so this shows that the server stayed with its
  // default one after the name did not match.
  EXPECT_EQ(leaf, certs.Der("rsa2048"));
  EXPECT_EQ(transport->Client().Version(), TCorvaneTlsVersion::tvTls12);
}

// A server that requires a client certificate ends the TLS 1.0-1.2 handshake with alert 40 once
// our flight comes without one. The engine reports that as a server requiring a client
// certificate only when the server signed its (EC)DHE key exchange with the leaf's key: under RSA
// key transport it has proven nothing by then, and a server that sends a chain whose key it does
// not hold (the keyless peer) looks exactly like a real one.
TEST(TlsInteropFailures, ClientCertificateRequiredOnlyOnceTheServerProvedItsKey)
{
  if (!wltest::HaveProgram("openssl"))
    GTEST_SKIP();
  wltest::LoopbackListener keyless;
  ASSERT_TRUE(keyless.Ok());
  const TBytes der = Certificates::Get().Der("rsa2048");
  // Serves the last row only, but is started once up front. It presents the same RSA certificate
  // that the real servers use, so the certificate check at the end of the loop holds for it too.
  wltest::ServeKeylessTls12Server(keyless, {der});
  // No row uses TLS 1.3, where the client has finished its side of the handshake before the
  // server's refusal can arrive.
  const struct {
    const char* name;
    const char* leaf;
    std::vector<std::string> options;  // empty: the keyless peer
    // True exactly for the rows with an ephemeral key exchange, whatever the version; the RSA key
    // transport rows and the keyless peer expect false.
    bool required;
  } cases[] = {
      {"ECDHE RSA", "rsa2048", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, true},
      {"ECDHE ECDSA", "p256", {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256"}, true},
      {"DHE RSA", "rsa2048", {"-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256"}, true},
      {"TLS 1.0 ECDHE RSA", "rsa2048", {"-tls1", "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"}, true},
      {"RSA key transport", "rsa2048", {"-tls1_2", "-cipher", "AES128-GCM-SHA256"}, false},
      {"TLS 1.1 RSA key transport", "rsa2048", {"-tls1_1", "-cipher", "AES256-SHA:@SECLEVEL=0"}, false},
      {"TLS 1.0 RSA key transport", "rsa2048", {"-tls1", "-cipher", "AES128-SHA:@SECLEVEL=0"}, false},
      {"keyless peer", "rsa2048", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server server;
    // Stays in force when the row has no options; the Server object is then never started and its
    // log reads as empty.
    int port = keyless.Port();
    if (!c.options.empty()) {
      std::vector<std::string> options = c.options;
      // The capital -Verify makes the certificate mandatory, unlike the -verify of the interop
      // table, which lets a client without one through.
      options.insert(options.end(), {"-Verify", "1"});
      ASSERT_TRUE(server.Start(Peer::OpenSsl, c.leaf, options)) << server.Log();
      port = server.Port();
    }
    auto transport = Connect(port);
    const Failure f = HandshakeFailure(*transport);
    // The message is the same in every row, so ClientCertificateRequired is what tells a real
    // demand from an unproven one.
    EXPECT_EQ(f.message, "TLS: Peer sent TLS alert 40") << server.Log();
    const TCorvaneTlsClient& client = transport->Client();
    EXPECT_EQ(client.ClientCertificateRequired(), c.required);
    ASSERT_GE(client.GetPeerCertificateCount(), 1);
    EXPECT_EQ(client.GetPeerCertificate(0), Certificates::Get().Der(c.leaf));
  }
}

TEST(TlsInteropFailures, PlainHttpPeer)
{
  wltest::LoopbackListener listener;
  ASSERT_TRUE(listener.Ok());
  // The client's hello is read before the reply is sent, because closing a socket with unread
  // input can reset the connection and lose the reply.
  listener.Serve([](int fd) {
    char buffer[1024];
    (void)!recv(fd, buffer, sizeof buffer, 0);
    const std::string reply = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  });
  auto transport = Connect(listener.Port());
  const Failure f = HandshakeFailure(*transport);
  EXPECT_EQ(f.kind, "tls");
  // The client reads the first five bytes, "HTTP/", as a record header. The last two, 0x50 and
  // 0x2F, give a length of 20527, which is over the limit for a TLS record, so size is what gets
  // reported.
  EXPECT_EQ(f.message, "TLS: TLS record is too large");
}

TEST(TlsInteropFailures, PeerClosesMidHandshake)
{
  wltest::LoopbackListener listener;
  ASSERT_TRUE(listener.Ok());
  // The record header announces 0x40, or 64, bytes of body, but only two follow, so the client is
  // still waiting for the rest when the connection ends.
  listener.Serve([](int fd) {
    char buffer[1024];
    (void)!recv(fd, buffer, sizeof buffer, 0);
    // Half a ServerHello record, then an orderly close.
    const uint8_t partial[] = {0x16, 0x03, 0x03, 0x00, 0x40, 0x02, 0x00};
    (void)!send(fd, partial, sizeof partial, MSG_NOSIGNAL);
  });
  auto transport = Connect(listener.Port());
  const Failure f = HandshakeFailure(*transport);
  // An orderly close during the handshake is reported as a TLS failure and not as a lost
  // connection; the reset in the next test is the opposite case.
  EXPECT_EQ(f.kind, "tls");
  EXPECT_EQ(f.message, "TLS: the peer closed during the handshake");
}

TEST(TlsInteropFailures, PeerResetsMidHandshake)
{
  wltest::LoopbackListener listener;
  ASSERT_TRUE(listener.Ok());
  listener.Serve([](int fd) {
    char buffer[1024];
    (void)!recv(fd, buffer, sizeof buffer, 0);
    // Lingering with a time of zero makes the close send a reset instead of an orderly end, so the
    // client's receive fails with a connection error.
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  });
  auto transport = Connect(listener.Port());
  const Failure f = HandshakeFailure(*transport);
  EXPECT_EQ(f.kind, "disconnected") << f.message;
}

TEST(TlsInteropFailures, PeerSendsNothing)
{
  // No Serve call follows: the kernel completes the TCP connection by itself, so Connect succeeds
  // and only the handshake has to wait.
  wltest::LoopbackListener listener;
  ASSERT_TRUE(listener.Ok());
  // Accepted by the backlog and never answered.
  auto transport = Connect(listener.Port(), "localhost", 300);
  // The 300 milliseconds given to Connect replace its default of 20 seconds, so the wait for the
  // first server bytes ends quickly.
  const Failure f = HandshakeFailure(*transport);
  EXPECT_EQ(f.kind, "timeout") << f.message;
}

TEST(TlsInteropSession, ReadsUntilTheServerCloses)
{
  if (!wltest::HaveProgram("openssl"))
    GTEST_SKIP();
  // Both versions are run because they differ after the handshake: under TLS 1.3 the server sends
  // session tickets among the application data, and Read must not take them for the end of the
  // stream.
  for (const char* version : {"-tls1_3", "-tls1_2"}) {
    Server server;
    ASSERT_TRUE(server.Start(Peer::OpenSsl, "rsa2048", {version}));
    auto transport = Connect(server.Port());
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    // Handshake has not been called, so this first Write has to carry it out before the request
    // can go.
    transport->Write(request.data(), static_cast<int>(request.size()));
    std::string response;
    // Small on purpose of the loop: a page longer than 512 bytes takes several reads, with what is
    // left of a decrypted record kept between them.
    char buffer[512];
    // Ends on 0, which Read returns once the server has closed; an error would leave as an
    // exception and fail the test.
    while (int n = transport->Read(buffer, sizeof buffer))
      response.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(response.substr(0, 12), "HTTP/1.0 200") << version;
    // The closing tag stands at the end of the page, so finding it shows that the tail was not
    // lost when the server closed.
    EXPECT_NE(response.find("</HTML>"), std::string::npos) << version;
    EXPECT_TRUE(transport->Client().PeerClosed()) << version;
    EXPECT_FALSE(transport->GetConnected()) << version;
    // Reading past the end gives 0 again instead of waiting or raising an error.
    EXPECT_EQ(transport->Read(buffer, sizeof buffer), 0) << version;
    transport->Close();
  }
}
