#include "Core.CertChecker.h"

#include <algorithm>
#include <cstdint>

#include "Base.DateUtils.h"
#include "Base.Sync.h"
#include "Base.SysUtils.h"
#include "Core.TestHooks.h"
#include "Corvane.Http.Sync.h"
#include "Corvane.Smtp.Sync.h"
#include "Corvane.Sync.h"
#include "Corvane.Sys.Types.h"
#include "Corvane.Tls.h"
#include "Corvane.Tls.Types.h"
#include "Corvane.Transport.Sync.h"
#include "Corvane.X509.Chain.h"
#include "Corvane.X509.h"
#include "General.Lang.h"
#include "NetUtil.h"

namespace {

bool IsJudged(TCertStatus status) { return status == TCertStatus::csOK || status == TCertStatus::csExpiring; }

}  // namespace

char BaseGradeForVersion(const std::string& version)
{
  if (version == "TLS 1.3")
    return 'A';
  if (version == "TLS 1.2")
    return 'B';
  if (version == "TLS 1.1")
    return 'C';
  if (version == "TLS 1.0")
    return 'D';
  return 'F';
}

char CapGrade(char grade, char cap) { return grade > cap ? grade : cap; }

char LowerGrade(char grade, int32_t steps)
{
  if (grade < 'A' || grade > 'D')
    return 'F';
  const int64_t rank = static_cast<int64_t>(grade - 'A') + steps;
  if (rank < 0)
    return 'A';
  return rank <= 3 ? static_cast<char>('A' + rank) : 'F';
}

bool HasWeakKey(const TCertificateInfo& info)
{
  if (info.KeyAlgorithm == "RSA")
    return info.KeySize >= 1 && info.KeySize <= 2047;
  if (info.KeyAlgorithm == "EC")
    return info.KeySize >= 1 && info.KeySize <= 255;
  return info.KeyAlgorithm == "DSA";
}

bool HasWeakSignature(const TCertificateInfo& info)
{
  const std::string name = LowerCase(info.SignatureAlgorithm);
  for (const char* weak : {"sha1", "md5", "md2", "md4"})
    if (name.find(weak) != std::string::npos)
      return true;
  return false;
}

char ComputeGrade(const TCertificateInfo& info, TCertStatus status, int32_t daysLeft)
{
  switch (status) {
    case TCertStatus::csExpired:
    case TCertStatus::csChainError:
    case TCertStatus::csMismatch:
      return 'F';
    case TCertStatus::csOK:
    case TCertStatus::csExpiring:
      break;
    default:
      return '-';
  }
  const TExpiryThresholds thresholds = GetExpiryThresholds(CertificateValidityDays(info));
  if (daysLeft >= 0 && daysLeft < thresholds.CriticalDays)
    return 'F';
  char grade = BaseGradeForVersion(info.TLSVersion);
  if (grade == 'F')
    return grade;
  if (info.IsSelfSigned)
    grade = CapGrade(grade, 'B');
  if (info.MissingIntermediates)
    grade = CapGrade(grade, 'B');
  if (HasWeakKey(info))
    grade = CapGrade(grade, 'C');
  if (HasWeakSignature(info))
    grade = CapGrade(grade, 'C');
  if (daysLeft >= 0 && daysLeft <= thresholds.PenaltyDays)
    grade = LowerGrade(grade, 2);
  else if (daysLeft >= 0 && daysLeft <= thresholds.WarnDays)
    grade = LowerGrade(grade, 1);
  return grade;
}

std::string GetGradeExplanation(char grade, const TCertificateInfo& info, TCertStatus status, int32_t daysLeft)
{
  const TLanguage& language = Language();
  std::vector<std::string> reasons;
  switch (status) {
    case TCertStatus::csExpired:
      reasons.push_back(language.Translate("Certificate has expired"));
      break;
    case TCertStatus::csChainError:
      reasons.push_back(language.Translate("Certificate chain validation failed"));
      break;
    case TCertStatus::csMismatch:
      reasons.push_back(language.Translate("Hostname does not match certificate"));
      break;
    case TCertStatus::csUnreachable:
      reasons.push_back(language.Translate("Host is unreachable"));
      break;
    case TCertStatus::csTLSError:
      reasons.push_back(language.Translate("TLS handshake failed"));
      break;
    default:
      break;
  }
  if (IsJudged(status)) {
    const TExpiryThresholds thresholds = GetExpiryThresholds(CertificateValidityDays(info));
    reasons.push_back(Format(language.Translate("TLS version: %s"), {info.TLSVersion}));
    if (info.IsSelfSigned)
      reasons.push_back(language.Translate("Self-signed certificate (capped at B)"));
    if (info.MissingIntermediates)
      reasons.push_back(language.Translate("Server does not send intermediate certificates (capped at B)"));
    if (HasWeakKey(info))
      reasons.push_back(
          Format(language.Translate("Weak key: %s %d-bit (capped at C)"), {info.KeyAlgorithm, info.KeySize}));
    if (HasWeakSignature(info))
      reasons.push_back(Format(language.Translate("Weak signature: %s (capped at C)"), {info.SignatureAlgorithm}));
    if (daysLeft >= 0 && daysLeft < thresholds.CriticalDays)
      reasons.push_back(
          language.FormatPlural("Expires in %d day (forced F)", "Expires in %d days (forced F)", daysLeft));
    else if (daysLeft >= 0 && daysLeft <= thresholds.PenaltyDays)
      reasons.push_back(language.FormatPlural("Expires in %d day (-2 grade penalty)",
                                              "Expires in %d days (-2 grade penalty)", daysLeft));
    else if (daysLeft >= 0 && daysLeft <= thresholds.WarnDays)
      reasons.push_back(language.FormatPlural("Expires in %d day (-1 grade penalty)",
                                              "Expires in %d days (-1 grade penalty)", daysLeft));
  }
  std::string text = Format(language.Translate("Grade %s"), {std::string(1, grade)});
  if (!reasons.empty()) {
    text += ": ";
    for (size_t i = 0; i < reasons.size(); ++i) {
      if (i > 0)
        text += "; ";
      text += reasons[i];
    }
  }
  return text;
}

// ---- The certificate checker ----

namespace {

constexpr int32_t MaxIssuerFetches = 3;
constexpr int64_t MaxIssuerSize = 65536;
constexpr int32_t SmtpQuitTimeout = 5000;

constexpr uint8_t FlagUntrusted = 0x01;
constexpr uint8_t FlagOutsideValidity = 0x02;
constexpr uint8_t FlagBadSignature = 0x04;
constexpr uint8_t FlagIssuerConstraint = 0x08;
constexpr uint8_t FlagIncomplete = 0x10;

bool StartsWithHttp(const std::string& url) { return url.size() >= 7 && SameText(url.substr(0, 7), "http://"); }

std::string KeyAlgorithmText(TCorvaneX509KeyKind kind)
{
  switch (kind) {
    case TCorvaneX509KeyKind::kkRsa:
      return "RSA";
    case TCorvaneX509KeyKind::kkDsa:
      return "DSA";
    case TCorvaneX509KeyKind::kkEc:
      return "EC";
    case TCorvaneX509KeyKind::kkEd25519:
      return "Ed25519";
    case TCorvaneX509KeyKind::kkEd448:
      return "Ed448";
    default:
      return {};
  }
}

std::string NormalisedDnsName(const std::string& text)
{
  std::string s = LowerCase(Trim(text));
  if (s.size() > 1 && s.back() == '.')
    s.pop_back();
  return s;
}

}  // namespace

TCertChecker::TCertChecker(TCorvaneX509TrustAnchors* anchors, bool ownsAnchors)
    : anchors_(anchors), ownsAnchors_(ownsAnchors)
{
}

TCertChecker::~TCertChecker()
{
  if (ownsAnchors_)
    delete anchors_;
}

void TCertChecker::Check(TCertCheckResult& result, const std::string& address, int32_t port, int32_t timeoutMs)
{
  result = TCertCheckResult();
  try {
    TTlsCapture capture = IsSmtpPort(port) || CoreTestHooks::IsSmtpTestPort(port)
                              ? ProbeSmtp(address, port, timeoutMs)
                              : ProbeTls(address, port, timeoutMs);
    if (capture.Certificates.empty()) {
      result.Status = TCertStatus::csTLSError;
      result.ErrorMessage = "TLS handshake completed but no certificate received";
      return;
    }
    // Chain building, validity and expiry are all judged in UTC, the certificates' own time.
    const TDateTime checkTime = NowUTC();
    std::unique_ptr<TCorvaneX509Chain> chain = TCorvaneX509Chain::Build(capture.Certificates, anchors_, checkTime);
    const bool firstChainLeafOnly = chain->GetCount() == 1;
    const int32_t fetched = CompleteChain(capture, chain, checkTime, timeoutMs);
    const TCorvaneX509Certificate& leaf = *chain->GetCertificate(0);
    DescribeLeaf(leaf, result.CertInfo);
    result.CertInfo.MissingIntermediates = fetched > 0 && firstChainLeafOnly;
    result.CertInfo.TLSVersion = capture.TLSVersion;
    result.CertInfo.CipherSuite = capture.CipherSuite;
    result.ChainFlags = chain->Status().Byte();
    DescribeChain(*chain, result.Chain);
    const bool loneSelfSigned = chain->GetCount() == 1 && leaf.IsSelfSigned();
    result.Status = ComputeStatus(result.CertInfo, leaf, result.ChainFlags, loneSelfSigned, address, NowUTC());
    result.Success = true;
  } catch (const ECorvaneResolveError& e) {
    result.Success = false;
    result.Status = TCertStatus::csUnreachable;
    result.ErrorMessage = e.what();
  } catch (const ECorvaneConnectError& e) {
    result.Success = false;
    result.Status = TCertStatus::csUnreachable;
    result.ErrorMessage = e.what();
  } catch (const ECorvaneTimeoutError& e) {
    result.Success = false;
    result.Status = TCertStatus::csUnreachable;
    result.ErrorMessage = e.what();
  } catch (const std::exception& e) {
    result.Success = false;
    result.Status = TCertStatus::csTLSError;
    result.ErrorMessage = e.what();
  } catch (...) {
    result.Success = false;
    result.Status = TCertStatus::csTLSError;
    result.ErrorMessage = "Unknown error";
  }
}

TTlsCapture TCertChecker::ProbeTls(const std::string& address, int32_t port, int32_t timeoutMs)
{
  if (port < 1 || port > 65535)
    throw ECorvaneConnectError(Format("connect %s:%d: invalid port", {address, port}), 0);
  auto socket = std::make_unique<TCorvaneTcpSocket>();
  socket->SetConnectTimeout(timeoutMs);
  socket->SetIoTimeout(timeoutMs);
  socket->Connect(address, static_cast<uint16_t>(port));
  TCorvaneTlsTransport transport(std::move(socket), address);
  transport.SetTimeout(timeoutMs);
  transport.Handshake();
  TTlsCapture capture = CaptureTlsSession(transport.Client());
  transport.Close();
  return capture;
}

TTlsCapture TCertChecker::ProbeSmtp(const std::string& address, int32_t port, int32_t timeoutMs)
{
  if (port < 1 || port > 65535)
    throw ECorvaneConnectError(Format("connect %s:%d: invalid port", {address, port}), 0);
  // One deadline for the whole probe: connect, greeting, EHLO, STARTTLS and the handshake. The
  // client's own total limit starts again with each of its calls, and a per-read limit alone
  // lets a server that sends a byte at a time hold the check (and the worker's pass) for as long
  // as it likes.
  const uint64_t deadline = timeoutMs > 0 ? GetTickCount64() + static_cast<uint64_t>(timeoutMs) : 0;
  auto remaining = [deadline]() -> int32_t {
    if (deadline == 0)
      return 0;
    const uint64_t now = GetTickCount64();
    if (now >= deadline)
      throw ECorvaneTimeoutError("SMTP check exceeded its time-out", 0);
    return static_cast<int32_t>(std::min<uint64_t>(deadline - now, INT32_MAX));
  };
  TCorvaneSmtpClient client;
  client.Host = address;
  client.Port = static_cast<uint16_t>(port);
  client.TlsMode = TCorvaneSmtpTlsMode::stmRequireStartTls;
  client.ConnectTimeout = timeoutMs;
  client.IoTimeout = timeoutMs;
  client.TotalTimeout = remaining();
  client.Connect();
  client.TotalTimeout = remaining();
  client.Login();
  TCorvaneTlsClient* tls = client.GetTlsClient();
  if (!tls)
    throw ECorvaneException("SMTP server does not advertise required STARTTLS", 0);
  TTlsCapture capture = CaptureTlsSession(*tls);
  // The polite close counts against the same deadline; past it the connection is just dropped.
  client.IoTimeout = std::min(timeoutMs, SmtpQuitTimeout);
  try {
    client.TotalTimeout = remaining();
    client.Quit();
  } catch (const ECorvaneTimeoutError&) {
  }
  return capture;
}

TTlsCapture TCertChecker::CaptureTlsSession(const TCorvaneTlsClient& client)
{
  TTlsCapture capture;
  for (int32_t i = 0; i < client.GetPeerCertificateCount(); ++i)
    capture.Certificates.push_back(client.GetPeerCertificate(i));
  capture.TLSVersion = TlsVersionName(client.Version());
  capture.CipherSuite = TlsCipherSuiteName(client.CipherSuite());
  return capture;
}

int32_t TCertChecker::CompleteChain(TTlsCapture& capture, std::unique_ptr<TCorvaneX509Chain>& chain,
                                    TDateTime checkTimeUtc, int32_t timeoutMs)
{
  const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  int32_t fetched = 0;
  while ((chain->Status().Byte() & FlagIncomplete) != 0 && fetched < MaxIssuerFetches) {
    TBytes issuer = FetchIssuer(*chain->GetCertificate(chain->GetCount() - 1), deadline);
    if (issuer.empty())
      break;
    capture.Certificates.push_back(std::move(issuer));
    ++fetched;
    const int32_t before = chain->GetCount();
    chain.reset();
    chain = TCorvaneX509Chain::Build(capture.Certificates, anchors_, checkTimeUtc);
    if (chain->GetCount() <= before)
      break;
  }
  return fetched;
}

TBytes TCertChecker::FetchIssuer(const TCorvaneX509Certificate& certificate, uint64_t deadline)
{
  for (int32_t i = 0; i < certificate.GetCaIssuerUrlCount(); ++i) {
    const std::string url = certificate.GetCaIssuerUrl(i);
    if (!StartsWithHttp(url))
      continue;
    TBytes der;
    if (auto cached = issuerCache_.find(url); cached != issuerCache_.end()) {
      der = cached->second;
    } else {
      const uint64_t now = GetTickCount64();
      if (now >= deadline)
        return {};
      const uint64_t left = std::min<uint64_t>(deadline - now, 0x7FFFFFFF);
      ++fetchCount_;
      der = FetchCertificate(url, static_cast<int32_t>(left));
      issuerCache_[url] = der;
    }
    if (!der.empty())
      return der;
  }
  return {};
}

TBytes TCertChecker::FetchCertificate(const std::string& url, int32_t timeoutMs)
{
  TCorvaneHttpClient client;
  client.ConnectTimeout = timeoutMs;
  client.IoTimeout = timeoutMs;
  client.TotalTimeout = timeoutMs;
  client.MaxBodySize = MaxIssuerSize;
  if (!client.Request("GET", url) || client.GetStatusCode() != 200)
    return {};
  std::unique_ptr<TCorvaneX509Certificate> parsed;
  std::string error;
  if (!TCorvaneX509Certificate::TryParse(client.Body, parsed, error))
    return {};
  return client.Body;
}

void TCertChecker::DescribeLeaf(const TCorvaneX509Certificate& leaf, TCertificateInfo& info)
{
  info.SubjectCN = leaf.GetDisplayName();
  info.Issuer = leaf.GetIssuerText();
  // The certificate's own UTC times; the local copies are for display elsewhere only.
  info.NotBefore = leaf.NotBefore();
  info.NotAfter = leaf.NotAfter();
  info.SerialNumber = leaf.SerialNumber();
  info.IsSelfSigned = leaf.IsSelfSigned();
  info.SANs = leaf.GetAltNamesText();
  info.Fingerprint = UpperCase(leaf.Fingerprint());
  info.KeyAlgorithm = KeyAlgorithmText(leaf.KeyKind());
  info.KeySize = leaf.KeyBits();
  info.SignatureAlgorithm = leaf.SignatureAlgorithm();
}

void TCertChecker::DescribeChain(const TCorvaneX509Chain& chain, TCertChain& items)
{
  items.clear();
  for (int32_t i = 0; i < chain.GetCount(); ++i) {
    const TCorvaneX509Certificate& certificate = *chain.GetCertificate(i);
    TCertChainItem item;
    item.Subject = certificate.GetSubjectText();
    item.Issuer = certificate.GetIssuerText();
    item.NotBefore = certificate.NotBefore();
    item.NotAfter = certificate.NotAfter();
    item.IsSelfSigned = certificate.IsSelfSigned();
    item.SerialNumber = certificate.SerialNumber();
    items.push_back(std::move(item));
  }
}

TCertStatus TCertChecker::ComputeStatus(const TCertificateInfo& info, const TCorvaneX509Certificate& leaf,
                                        uint8_t chainFlags, bool loneSelfSigned, const std::string& address,
                                        TDateTime nowUtc)
{
  if (info.NotAfter != 0 && nowUtc > info.NotAfter)
    return TCertStatus::csExpired;
  if ((chainFlags & FlagOutsideValidity) != 0)
    return TCertStatus::csChainError;
  if (!loneSelfSigned && (chainFlags & (FlagUntrusted | FlagBadSignature | FlagIssuerConstraint)) != 0)
    return TCertStatus::csChainError;
  if (!MatchesHostName(leaf, address))
    return TCertStatus::csMismatch;
  if (info.NotAfter != 0 &&
      DaysLeftAt(info.NotAfter, nowUtc) <= GetExpiryThresholds(CertificateValidityDays(info)).WarnDays)
    return TCertStatus::csExpiring;
  return TCertStatus::csOK;
}

bool TCertChecker::MatchesHostName(const TCorvaneX509Certificate& leaf, const std::string& address)
{
  std::string host = Trim(address);
  if (host.empty())
    return false;
  if (host.find(':') != std::string::npos) {
    const size_t zone = host.find('%');
    if (zone != std::string::npos)
      host.erase(zone);
  }
  TIpAddress ip;
  const bool isIp = ParseIpAddress(host, ip);
  bool counted = false;
  for (int32_t i = 0; i < leaf.GetAltNameCount(); ++i) {
    const TCorvaneX509GeneralName name = leaf.GetAltName(i);
    if (isIp) {
      if (name.Kind != TCorvaneX509GeneralNameKind::gnIpAddress)
        continue;
      counted = true;
      TIpAddress entry;
      if (ParseIpAddress(name.Value, entry) && CompareIpAddresses(entry, ip) == 0)
        return true;
    } else {
      if (name.Kind != TCorvaneX509GeneralNameKind::gnDnsName)
        continue;
      counted = true;
      if (MatchDnsName(name.Value, host))
        return true;
    }
  }
  if (counted || isIp)
    return false;
  const std::string commonName = leaf.GetSubjectCommonName();
  return !commonName.empty() && MatchDnsName(commonName, host);
}

bool TCertChecker::MatchDnsName(const std::string& pattern, const std::string& name)
{
  const std::string p = NormalisedDnsName(pattern);
  const std::string n = NormalisedDnsName(name);
  if (p == n)
    return true;
  if (p.size() > 2 && p.compare(0, 2, "*.") == 0) {
    const size_t dot = n.find('.');
    return dot != std::string::npos && n.compare(dot, std::string::npos, p, 1, std::string::npos) == 0;
  }
  return false;
}
