// Probing a host and judging its TLS set-up: the certificate checker with its status rules. The
// grade it leads to is in Core.Grading.h, included here for the checker's callers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base.SysUtils.h"
#include "Common.Types.h"
#include "Core.Grading.h"

// ---- The certificate checker ----

class TCorvaneX509TrustAnchors;
class TCorvaneX509Certificate;
class TCorvaneX509Chain;
class TCorvaneTlsClient;

// What one handshake yields.
// The error text of a host whose server requires a client certificate.
inline constexpr const char* ClientCertificateRequiredText = "The server requires a client certificate";

struct TTlsCapture {
  std::vector<TBytes> Certificates;  // DER as the server sent them, leaf first
  std::string TLSVersion;
  std::string CipherSuite;
  // The server would not finish the handshake without a client certificate, after it had sent
  // and proven its own.
  bool ClientCertificateRequired = false;
};

// Probes one host and judges what it presents. One checker serves one pass over the hosts, so
// its issuer cache fetches each issuer address at most once per pass, failures included. Used
// by one thread at a time.
class TCertChecker {
public:
  // With ownsAnchors false the caller keeps the anchors alive for the checker's life.
  // extraSmtpPort: one more port probed as ports 25 and 587 are (through STARTTLS), so that a
  // mail server on any port can be checked; 0 for none.
  TCertChecker(TCorvaneX509TrustAnchors* anchors, bool ownsAnchors, int32_t extraSmtpPort = 0);
  ~TCertChecker();
  TCertChecker(const TCertChecker&) = delete;
  TCertChecker& operator=(const TCertChecker&) = delete;

  // Raises nothing: every failure of the probe becomes a status and an error text. The address
  // is the host's as the user wrote it; its lookup name (HostLookupName) is what is probed, and
  // the error text names it as shown (ShownHostAddress).
  void Check(TCertCheckResult& result, const std::string& address, int32_t port, int32_t timeoutMs);

  // The steps of Check, open for the tests.
  TTlsCapture ProbeTls(const std::string& address, int32_t port, int32_t timeoutMs);
  TTlsCapture ProbeSmtp(const std::string& address, int32_t port, int32_t timeoutMs);
  static TTlsCapture CaptureTlsSession(const TCorvaneTlsClient& client);
  // Fetches missing issuers into the capture and rebuilds the chain; returns how many it fetched.
  int32_t CompleteChain(TTlsCapture& capture, std::unique_ptr<TCorvaneX509Chain>& chain, TDateTime checkTimeUtc,
                        int32_t timeoutMs);
  // Empty when no "http://" caIssuers address of the certificate yields one before the deadline
  // (a GetTickCount64 value).
  TBytes FetchIssuer(const TCorvaneX509Certificate& certificate, uint64_t deadline);
  static TBytes FetchCertificate(const std::string& url, int32_t timeoutMs);
  static void DescribeLeaf(const TCorvaneX509Certificate& leaf, TCertificateInfo& info);
  static void DescribeChain(const TCorvaneX509Chain& chain, TCertChain& items);
  // Expiry is judged at nowUtc against the certificate's own UTC validity.
  static TCertStatus ComputeStatus(const TCertificateInfo& info, const TCorvaneX509Certificate& leaf,
                                   uint8_t chainFlags, bool loneSelfSigned, const std::string& address,
                                   TDateTime nowUtc);
  static bool MatchesHostName(const TCorvaneX509Certificate& leaf, const std::string& address);
  static bool MatchDnsName(const std::string& pattern, const std::string& name);

  // How many issuer addresses went to the network; for the tests of the per-pass cache.
  int32_t FetchCount() const { return fetchCount_; }

private:
  TCorvaneX509TrustAnchors* anchors_;
  bool ownsAnchors_;
  int32_t extraSmtpPort_;
  std::map<std::string, TBytes> issuerCache_;  // exact address text; empty = fetched, gave nothing
  int32_t fetchCount_ = 0;
};
