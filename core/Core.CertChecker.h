// Probing a host and judging its TLS set-up: the certificate checker with its status rules, and
// the grade letter with the translated line that explains it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base.SysUtils.h"
#include "Common.Types.h"

// 'A' (best) to 'D', 'F' for a failed verdict, '-' for a host without one. daysLeft is
// THost::DaysLeft, -1 when the certificate's end is unknown.
char ComputeGrade(const TCertificateInfo& info, TCertStatus status, int32_t daysLeft);
// "Grade X", followed by ": " and the reasons when there are any. Explains the grade given; it
// does not judge again.
std::string GetGradeExplanation(char grade, const TCertificateInfo& info, TCertStatus status, int32_t daysLeft);

// 'A' for "TLS 1.3" down to 'D' for "TLS 1.0"; 'F' for any other text.
char BaseGradeForVersion(const std::string& version);
// The worse of the two letters: a cap never improves a grade.
char CapGrade(char grade, char cap);
// Down by steps letters, past 'D' to 'F'; a letter other than 'A' to 'D' gives 'F'.
char LowerGrade(char grade, int32_t steps);
bool HasWeakKey(const TCertificateInfo& info);
bool HasWeakSignature(const TCertificateInfo& info);

// ---- The certificate checker ----

class TCorvaneX509TrustAnchors;
class TCorvaneX509Certificate;
class TCorvaneX509Chain;
class TCorvaneTlsClient;

// What one handshake yields.
struct TTlsCapture {
  std::vector<TBytes> Certificates;  // DER as the server sent them, leaf first
  std::string TLSVersion;
  std::string CipherSuite;
};

// Probes one host and judges what it presents. One checker serves one pass over the hosts, so
// its issuer cache fetches each issuer address at most once per pass, failures included. Used
// by one thread at a time.
class TCertChecker {
public:
  // With ownsAnchors false the caller keeps the anchors alive for the checker's life.
  TCertChecker(TCorvaneX509TrustAnchors* anchors, bool ownsAnchors);
  ~TCertChecker();
  TCertChecker(const TCertChecker&) = delete;
  TCertChecker& operator=(const TCertChecker&) = delete;

  // Raises nothing: every failure of the probe becomes a status and an error text.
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
  std::map<std::string, TBytes> issuerCache_;  // exact address text; empty = fetched, gave nothing
  int32_t fetchCount_ = 0;
};
