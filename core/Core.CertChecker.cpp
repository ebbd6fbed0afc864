/*
 * Probes one host and judges the certificate it presents. Check picks a direct TLS or an SMTP
 * probe by port; both return a capture of the peer's certificates, protocol version and cipher
 * suite. A chain is built from that capture and, while it is incomplete, lengthened with issuers
 * downloaded from the addresses the certificates name. The finished chain is then described and
 * reduced to a single status, and exceptions from the probe end up as a status and a text in the
 * result. Downloaded issuers stay in a cache that later checks by the same object share.
 */
#include "Core.CertChecker.h"

#include <algorithm>
#include <cstdint>

#include "Base.DateUtils.h"
#include "Base.Sync.h"
#include "Base.SysUtils.h"
#include "Core.Host.h"
#include "Corvane.Http.Sync.h"
#include "Corvane.Smtp.Sync.h"
#include "Corvane.Sync.h"
#include "Corvane.Sys.Types.h"
#include "Corvane.Tls.h"
#include "Corvane.Tls.Types.h"
#include "Corvane.Transport.Sync.h"
#include "Corvane.X509.Chain.h"
#include "Corvane.X509.h"
#include "NetUtil.h"

// ---- The certificate checker ----

namespace {

// The limit counts issuers added to one chain, whether they were downloaded or came from the
// cache.
constexpr int32_t MaxIssuerFetches = 3;
constexpr int64_t MaxIssuerSize = 65536;
constexpr int32_t SmtpQuitTimeout = 5000;

// Masks over the byte that the chain's Status().Byte() returns, so they have to agree with the
// chain builder's bits. The same byte is handed on in ChainFlags.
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

// One trailing dot, the DNS root, is dropped, so "Example.com." and "example.com" compare equal. A
// lone "." is left as it is.
std::string NormalisedDnsName(const std::string& text)
{
  std::string s = LowerCase(Trim(text));
  if (s.size() > 1 && s.back() == '.')
    s.pop_back();
  return s;
}

}  // namespace

// With ownsAnchors false the caller keeps ownership and must keep the anchors alive as long as the
// checker, since chain builds use the pointer. An extraSmtpPort of 0 means there is none.
TCertChecker::TCertChecker(TCorvaneX509TrustAnchors* anchors, bool ownsAnchors, int32_t extraSmtpPort)
    : anchors_(anchors), ownsAnchors_(ownsAnchors), extraSmtpPort_(extraSmtpPort)
{
}

TCertChecker::~TCertChecker()
{
  if (ownsAnchors_)
    delete anchors_;
}

void TCertChecker::Check(TCertCheckResult& result, const std::string& typedAddress, int32_t port, int32_t timeoutMs)
{
  result = TCertCheckResult();
  // The name as it is looked up, sent as the server name and matched against the certificate:
  // "bücher.example" is "xn--bcher-kva.example" on the wire. An address the host rule refuses is
  // never probed by the worker; given here, it goes as it is to a resolver that refuses numbers.
  const std::string lookupName = HostLookupName(typedAddress);
  const std::string& address = lookupName.empty() ? typedAddress : lookupName;
  try {
    TTlsCapture capture = IsSmtpPort(port) || (extraSmtpPort_ != 0 && port == extraSmtpPort_)
                              ? ProbeSmtp(address, port, timeoutMs)
                              : ProbeTls(address, port, timeoutMs);
    // Returning here leaves Success false and skips the renaming at the end, which this text does
    // not need because it names no host.
    if (capture.Certificates.empty()) {
      result.Status = TCertStatus::csTLSError;
      result.ErrorMessage = "TLS handshake completed but no certificate received";
      return;
    }
    // Chain building, validity and expiry are all judged in UTC, the certificates' own time.
    const TDateTime checkTime = NowUTC();
    // The rebuilds in CompleteChain get the same checkTime, so the chain's validity is judged at
    // one moment however long the downloads take.
    std::unique_ptr<TCorvaneX509Chain> chain = TCorvaneX509Chain::Build(capture.Certificates, anchors_, checkTime);
    // This has to be noted before CompleteChain replaces the chain. A server that sent just its
    // leaf, for which an issuer was then fetched, counts as missing its intermediates; one whose
    // first chain already had two elements does not.
    const bool firstChainLeafOnly = chain->GetCount() == 1;
    const int32_t fetched = CompleteChain(capture, chain, checkTime, timeoutMs);
    // The reference points into the chain, so it is taken after CompleteChain, which destroys the
    // earlier one.
    const TCorvaneX509Certificate& leaf = *chain->GetCertificate(0);
    DescribeLeaf(leaf, result.CertInfo);
    result.CertInfo.MissingIntermediates = fetched > 0 && firstChainLeafOnly;
    result.CertInfo.TLSVersion = capture.TLSVersion;
    result.CertInfo.CipherSuite = capture.CipherSuite;
    result.ChainFlags = chain->Status().Byte();
    DescribeChain(*chain, result.Chain);
    const bool loneSelfSigned = chain->GetCount() == 1 && leaf.IsSelfSigned();
    result.Status = ComputeStatus(result.CertInfo, leaf, result.ChainFlags, loneSelfSigned, address, NowUTC());
    // Kept in English like every probe's text; the window shows it translated.
    if (capture.ClientCertificateRequired)
      result.ErrorMessage = ClientCertificateRequiredText;
    // Success means that the probe and the description went through, not that the certificate is
    // good: the status may be csExpired or csMismatch. ErrorMessage can be filled here as well,
    // when the server demanded a client certificate.
    result.Success = true;
  } catch (const ECorvaneResolveError& e) {
    // Handlers are tried in order, so the three network failures stand before the general ones,
    // which would report csTLSError. A used-up SMTP deadline also ends as csUnreachable, through
    // the time-out handler.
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
  // The error texts name the host as every view shows it (ShownHostAddress): "bücher.example"
  // as typed, a name that would read as another ("ѕсоре.example" in Cyrillic letters) in its
  // "xn--" form, never in letters that pass for another name. The text is kept in the history.
  const std::string shownAddress = ShownHostAddress(typedAddress, false);
  // The search goes on behind the inserted text. Otherwise a shown name that contains the
  // looked-up one would be found and replaced again without end.
  if (address != shownAddress)
    for (size_t at = result.ErrorMessage.find(address); at != std::string::npos;
         at = result.ErrorMessage.find(address, at + shownAddress.size()))
      result.ErrorMessage.replace(at, address.size(), shownAddress);
}

TTlsCapture TCertChecker::ProbeTls(const std::string& address, int32_t port, int32_t timeoutMs)
{
  // The range is tested before the cast to 16 bits, which would turn 65979 into 443.
  if (port < 1 || port > 65535)
    throw ECorvaneConnectError(Format("connect %s:%d: invalid port", {address, port}), 0);
  auto socket = std::make_unique<TCorvaneTcpSocket>();
  socket->SetConnectTimeout(timeoutMs);
  socket->SetIoTimeout(timeoutMs);
  socket->Connect(address, static_cast<uint16_t>(port));
  // The transport takes over the socket, and the address goes along as the server's name.
  TCorvaneTlsTransport transport(std::move(socket), address);
  transport.SetTimeout(timeoutMs);
  try {
    transport.Handshake();
  } catch (const ECorvaneException&) {
    // A server that asks every client for a certificate still showed its own, and proved it.
    if (!transport.Client().ClientCertificateRequired())
      throw;
    TTlsCapture capture = CaptureTlsSession(transport.Client());
    capture.ClientCertificateRequired = true;
    transport.Close();
    return capture;
  }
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
  // Gives the milliseconds left for the next step: with a limit of 10000 and 4000 spent on
  // connecting, Login gets 6000. With a deadline set it throws rather than return 0, because 0 is
  // the value for having no limit.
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
  // The limit is set anew before each call, so that time spent in Connect is taken off what Login
  // may use.
  client.TotalTimeout = remaining();
  client.Login();
  TCorvaneTlsClient* tls = client.GetTlsClient();
  // Without a TLS session there is no certificate to judge; the exception ends as csTLSError in
  // Check.
  if (!tls)
    throw ECorvaneException("SMTP server does not advertise required STARTTLS", 0);
  // The session belongs to the client, so it is read before Quit ends the conversation. A time-out
  // while closing then costs nothing and is swallowed below.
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

// Works on the caller's objects: fetched issuers are appended to capture, and chain is replaced by
// each rebuild. The result is the number of issuers added.
int32_t TCertChecker::CompleteChain(TTlsCapture& capture, std::unique_ptr<TCorvaneX509Chain>& chain,
                                    TDateTime checkTimeUtc, int32_t timeoutMs)
{
  // The downloads get a time limit of their own, counted from here and shared by all rounds, on
  // top of what the probe used. With a limit of 0 or less, just issuers already in the cache can
  // be added.
  const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  int32_t fetched = 0;
  while ((chain->Status().Byte() & FlagIncomplete) != 0 && fetched < MaxIssuerFetches) {
    // The last element is the one whose issuer is still wanted.
    TBytes issuer = FetchIssuer(*chain->GetCertificate(chain->GetCount() - 1), deadline);
    if (issuer.empty())
      break;
    capture.Certificates.push_back(std::move(issuer));
    ++fetched;
    const int32_t before = chain->GetCount();
    chain.reset();
    chain = TCorvaneX509Chain::Build(capture.Certificates, anchors_, checkTimeUtc);
    // If the chain did not grow, its last element may be the same as before, and the next round
    // would fetch the same issuer from the cache again.
    if (chain->GetCount() <= before)
      break;
  }
  return fetched;
}

// Tries the certificate's issuer addresses in order and returns the first that yields a
// certificate. Empty means that none did or that the time ran out.
TBytes TCertChecker::FetchIssuer(const TCorvaneX509Certificate& certificate, uint64_t deadline)
{
  for (int32_t i = 0; i < certificate.GetCaIssuerUrlCount(); ++i) {
    const std::string url = certificate.GetCaIssuerUrl(i);
    if (!StartsWithHttp(url))
      continue;
    TBytes der;
    // A cached answer is used even after the deadline, since it takes no waiting.
    if (auto cached = issuerCache_.find(url); cached != issuerCache_.end()) {
      der = cached->second;
    } else {
      const uint64_t now = GetTickCount64();
      if (now >= deadline)
        return {};
      // The cap keeps the remaining time within the 32-bit parameter.
      const uint64_t left = std::min<uint64_t>(deadline - now, 0x7FFFFFFF);
      ++fetchCount_;
      der = FetchCertificate(url, static_cast<int32_t>(left));
      // An empty answer is stored too, so an address that gave no certificate is not asked again
      // by this checker; the loop moves on to the next address.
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
  // Parsing serves as a test here: a body that is no certificate is refused before it can enter
  // the cache. The raw bytes are returned because the chain builder takes encoded certificates.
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

// The order of the tests is the order of precedence. The leaf's own expiry comes first so that it
// shows as csExpired and not as a chain error, and a name mismatch outranks an approaching expiry.
TCertStatus TCertChecker::ComputeStatus(const TCertificateInfo& info, const TCorvaneX509Certificate& leaf,
                                        uint8_t chainFlags, bool loneSelfSigned, const std::string& address,
                                        TDateTime nowUtc)
{
  if (info.NotAfter != 0 && nowUtc > info.NotAfter)
    return TCertStatus::csExpired;
  if ((chainFlags & FlagOutsideValidity) != 0)
    return TCertStatus::csChainError;
  // A self-signed certificate standing alone is excused from the trust, signature and issuer
  // tests, so it can still reach csOK. It is not excused from the validity test above.
  // FlagIncomplete by itself does not change the status.
  if (!loneSelfSigned && (chainFlags & (FlagUntrusted | FlagBadSignature | FlagIssuerConstraint)) != 0)
    return TCertStatus::csChainError;
  if (!MatchesHostName(leaf, address))
    return TCertStatus::csMismatch;
  // A 90-day certificate has a WarnDays of 30. With 30 days and 23 hours left the count truncates
  // to 30, so csExpiring already applies.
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
  // A colon marks an IPv6 literal. Its zone names an interface of this machine and cannot match a
  // certificate, so "fe80::1%eth0" is compared as "fe80::1".
  if (host.find(':') != std::string::npos) {
    const size_t zone = host.find('%');
    if (zone != std::string::npos)
      host.erase(zone);
  }
  TIpAddress ip;
  const bool isIp = ParseIpAddress(host, ip);
  // Records whether an alternative name of the wanted kind was present at all, matching or not.
  bool counted = false;
  for (int32_t i = 0; i < leaf.GetAltNameCount(); ++i) {
    const TCorvaneX509GeneralName name = leaf.GetAltName(i);
    if (isIp) {
      if (name.Kind != TCorvaneX509GeneralNameKind::gnIpAddress)
        continue;
      counted = true;
      TIpAddress entry;
      // Addresses are compared in parsed form, so "::1" matches "0:0:0:0:0:0:0:1".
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
  // The common name is a fallback for host names when the certificate lists no DNS names. One that
  // lists "a.example" does not match "b.example" through its common name, and an IP address does
  // not get the fallback.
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
