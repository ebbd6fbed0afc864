// The monitoring core's shared vocabulary: host statuses and the view groups they fall in, the
// grade letter, the expiry windows that depend on a certificate's validity length, the records
// that describe a certificate, a chain element, a probe's outcome and a history row, and the
// small routines that turn them into display text and colours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base.DateUtils.h"
#include "General.Lang.h"

// Stored by its ordinal in the database; keep the order.
enum class TCertStatus : uint8_t {
  csOK,
  csExpiring,
  csExpired,
  csChainError,
  csMismatch,
  csUnreachable,
  csTLSError,
  csPending,
  csChecking,
};

enum class TStatusGroup : uint8_t { sgAll, sgOK, sgExpiring, sgProblem, sgUnreachable };

// Day counts derived from a certificate's validity length: at or below WarnDays the status is
// csExpiring and the grade loses a letter, at or below PenaltyDays it loses two, below
// CriticalDays it is forced to 'F'.
struct TExpiryThresholds {
  int32_t WarnDays = 0;
  int32_t PenaltyDays = 0;
  int32_t CriticalDays = 0;
};

// The description of a server's leaf certificate. Validity times are the certificate's own UTC
// times.
struct TCertificateInfo {
  std::string SubjectCN;           // common name, else the subject's text, else the first alt name
  std::string Issuer;              // the issuer's distinguished name as text
  std::string SerialNumber;        // upper-case hex, two digits per byte, no separators
  TDateTime NotBefore = 0;         // UTC, as in the certificate; 0 = unknown
  TDateTime NotAfter = 0;          // UTC, as in the certificate; 0 = unknown
  std::string SANs;                // the alternative names, comma-separated, quoted where needed
  std::string Fingerprint;         // SHA-256 of the DER, upper-case hex pairs separated by ":"
  std::string KeyAlgorithm;        // "RSA", "DSA", "EC", "Ed25519", "Ed448"; empty = unknown
  int32_t KeySize = 0;             // bits; 0 = unknown
  std::string SignatureAlgorithm;  // the signature algorithm's name, e.g. "sha256WithRSAEncryption"
  bool IsSelfSigned = false;
  bool MissingIntermediates = false;  // the server sent no intermediates; they were fetched
  std::string TLSVersion;          // "TLS 1.0" to "TLS 1.3"; empty = no handshake
  std::string CipherSuite;         // e.g. "ECDHE_RSA_AES_128_GCM_SHA256" (no "TLS_", no "WITH"); empty = none
};

// One certificate of the built chain; element 0 is the leaf.
struct TCertChainItem {
  std::string Subject;       // distinguished name as text
  std::string Issuer;        // distinguished name as text
  TDateTime NotBefore = 0;   // UTC
  TDateTime NotAfter = 0;    // UTC
  bool IsSelfSigned = false;
  std::string SerialNumber;  // upper-case hex, no separators
};

using TCertChain = std::vector<TCertChainItem>;

// One history row as the detail panel shows it; FirstSeen and LastSeen are local times.
struct TCheckHistoryRecord {
  TDateTime FirstSeen = 0;
  TDateTime LastSeen = 0;
  int32_t CheckCount = 0;
  TCertStatus Status = TCertStatus::csPending;
  char Grade = '-';
  std::string SubjectCN;
  std::string Fingerprint;
  std::string ErrorMessage;
  std::string Issuer;
  std::string SerialNumber;
  std::string SANs;
  TDateTime NotBefore = 0;
  TDateTime NotAfter = 0;
  std::string KeyAlgorithm;
  int32_t KeySize = 0;
  std::string SignatureAlgorithm;
  bool IsSelfSigned = false;
  std::string TLSVersion;
  std::string CipherSuite;
};

// Where a history read in parts goes on: after the row last read (newest first); empty before
// the first part.
struct THistoryCursor {
  std::string FirstSeen;
  int64_t Row = 0;
  size_t Read = 0;  // rows read so far
};

// The outcome of one probe. Chain is filled even for a failed probe, as far as it was built.
struct TCertCheckResult {
  bool Success = false;
  TCertStatus Status = TCertStatus::csPending;
  TCertificateInfo CertInfo;
  TCertChain Chain;
  uint8_t ChainFlags = 0;
  std::string ErrorMessage;
};

void ClearCertificateInfo(TCertificateInfo& info);
// Whole days from NotBefore to NotAfter; 0 when either is missing or they are not in order.
int32_t CertificateValidityDays(const TCertificateInfo& info);

// Whole days from nowUtc to the UTC time notAfter: the absolute difference truncated (after
// adding half a millisecond), negative when nowUtc is past notAfter; -1 when notAfter is 0.
// Both times must be UTC: comparing local time with a certificate's UTC time would show a
// certificate as expired hours early or hours late, depending on the time zone.
int32_t DaysLeftAt(TDateTime notAfterUtc, TDateTime nowUtc);

std::string StatusText(TCertStatus status);
// Window-system colours, $00BBGGRR.
uint32_t StatusColor(TCertStatus status);
uint32_t GradeColor(char grade);
// "#RRGGBB" of a $00BBGGRR colour.
std::string ColorToHtml(uint32_t color);
TStatusGroup StatusGroupOf(TCertStatus status);
bool IsInStatusGroup(TCertStatus status, TStatusGroup group);
TExpiryThresholds GetExpiryThresholds(int32_t validityDays);

// "Expired", "Today" or the counted "%d days".
std::string DaysText(int32_t days);
// Day, month name and year through the month's translated pattern.
std::string DateText(TDateTime date);
// DateText, a blank and the 24-hour time "hh:nn".
std::string DateTimeText(TDateTime dateTime);

// The host alone on port 443; IPv6 literals in brackets before ":port".
std::string HostPortText(std::string_view host, int32_t port);
// Splits "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 literal. The port is written
// only when the text carries one, so callers preset it to their default. True when the host is
// not empty and the port lies in 1..65535.
bool ParseHostPort(std::string_view text, std::string& host, int32_t& port);
// 25 and 587 are probed with SMTP and STARTTLS.
bool IsSmtpPort(int32_t port);
