/*
 * Runs a blocking SMTP session from connection through login to a polite close. Connect builds the
 * transport, takes the greeting and says hello; Login may wrap that same transport in TLS, say
 * hello again and run AUTH. Commands pass through SendCommand, which writes one line, waits for
 * one reply and keeps it in LastReply, where later steps look up the code and text. Connect, Login
 * and Quit each start a new deadline, and the time left goes to the transport before reads and
 * writes.
 */
#include "Corvane.Smtp.Sync.h"

#include <algorithm>
#include <climits>

#include "Base.Sync.h"
#include "Corvane.Crypto.h"
#include "Corvane.Sys.h"
#include "Corvane.Tls.h"

namespace {

// The constructor sizes readBuffer_ with this and ReadReply passes it as the read limit, so the
// two must stay equal.
constexpr int kReadBufferSize = 16384;

const char kNotActive[] = "SMTP connection is not active";
const char kClearTextCredentials[] = "SMTP credentials are not sent over an unencrypted connection";

// Mechanisms that put the password (or the bearer token) itself on the wire, readable by anyone
// on the path unless the session is encrypted. CRAM sends only a keyed digest of a challenge.
bool RevealsSecret(TCorvaneSmtpAuthMechanism m)
{
  return m == TCorvaneSmtpAuthMechanism::amPlain || m == TCorvaneSmtpAuthMechanism::amLogin ||
         m == TCorvaneSmtpAuthMechanism::amXOAuth2;
}

void WipeText(std::string& text)
{
  // The bytes are overwritten before clear(), which resets the length but need not erase the
  // characters.
  if (!text.empty())
    CryptoWipeMemory(text.data(), text.size());
  text.clear();
}

}  // namespace

uint16_t SmtpDefaultPort(TCorvaneSmtpTlsMode mode)
{
  switch (mode) {
  case TCorvaneSmtpTlsMode::stmStartTls:
  case TCorvaneSmtpTlsMode::stmRequireStartTls:
    return 587;
  case TCorvaneSmtpTlsMode::stmImplicitTls:
    return 465;
  default:
    return 25;
  }
}

std::string SmtpLocalHostName()
{
  std::string name;
  if (SysGetHostName(name) != TSysResult::srOk || Trim(name).empty())
    return "localhost";
  return name;
}

TCorvaneSmtpClient::TCorvaneSmtpClient() : readBuffer_(kReadBufferSize) {}

TCorvaneSmtpClient::~TCorvaneSmtpClient()
{
  // Quit can wait for the server's answer, so destroying a connected client may block up to the
  // time limits.
  Quit();
  WipeText(Password);
}

bool TCorvaneSmtpClient::IsConnected() const
{
  return transport_ && transport_->GetConnected();
}

bool TCorvaneSmtpClient::IsSecure() const
{
  return transport_ && transport_->IsSecured();
}

TCorvaneTlsClient* TCorvaneSmtpClient::GetTlsClient()
{
  // A dynamic_cast of a null pointer gives null, so this also covers a client that has no
  // transport.
  if (auto* tls = dynamic_cast<TCorvaneTlsTransport*>(transport_.get()))
    return &tls->Client();
  return nullptr;
}

void TCorvaneSmtpClient::SecureTransport()
{
  // The TLS transport takes the plain one only once its engine exists; until then a failure
  // leaves the connection as it was.
  auto tls = std::make_unique<TCorvaneTlsTransport>(std::move(transport_), Host);
  // Moving the unique_ptr leaves the object where it is, so this reference stays valid. The move
  // into transport_ must come before ApplyTimeout, which acts on transport_, so that the handshake
  // runs under a limit.
  TCorvaneTlsTransport& session = *tls;
  transport_ = std::move(tls);
  ApplyTimeout();
  session.Handshake();
}

// ---- time limits ----

void TCorvaneSmtpClient::StartDeadline()
{
  // An absolute tick in milliseconds: with TotalTimeout 30000 at tick 1000000 the deadline is
  // 1030000. Zero stands for no deadline.
  deadline_ = TotalTimeout > 0 ? GetTickCount64() + static_cast<uint64_t>(TotalTimeout) : 0;
}

uint32_t TCorvaneSmtpClient::RemainingTime() const
{
  if (deadline_ == 0)
    return 0;
  const uint64_t now = GetTickCount64();
  // Zero already means "no limit" to callers, so a deadline that has passed raises instead of
  // returning 0.
  if (now >= deadline_)
    throw ECorvaneTimeoutError("SMTP operation exceeded its total timeout", 0);
  // The cap keeps the value positive when callers cast it to int32_t.
  return static_cast<uint32_t>(std::min<uint64_t>(deadline_ - now, INT32_MAX));
}

void TCorvaneSmtpClient::ApplyTimeout()
{
  if (!transport_)
    return;
  if (deadline_ == 0) {
    transport_->SetTimeout(IoTimeout);
    return;
  }
  // The shorter limit wins: with IoTimeout 10000, 3000 ms left gives 3000 and 20000 ms left gives
  // 10000. The time left shrinks, so this has to run again before each read or write.
  uint32_t value = RemainingTime();
  if (IoTimeout > 0 && static_cast<uint32_t>(IoTimeout) < value)
    value = static_cast<uint32_t>(IoTimeout);
  transport_->SetTimeout(static_cast<int32_t>(value));
}

// ---- connection ----

void TCorvaneSmtpClient::CloseConnection()
{
  // Drops what belongs to one connection, including unread parser bytes that would otherwise pass
  // for the next server's reply. LastReply is kept, so the reason for a failure can still be read
  // after the close.
  transport_.reset();
  parser_.Reset();
  Capabilities.Clear();
  Authenticated = false;
}

std::unique_ptr<TCorvaneSmtpReply> TCorvaneSmtpClient::ReadReply()
{
  for (;;) {
    std::unique_ptr<TCorvaneSmtpReply> reply;
    // The parser is asked before the socket, because one read may have brought more than one
    // reply; waiting first could block on data already here.
    if (parser_.TryReadReply(reply))
      return reply;
    if (!IsConnected())
      throw ECorvaneDisconnected(kNotActive, 0);
    ApplyTimeout();
    const int n = transport_->Read(readBuffer_.data(), kReadBufferSize);
    if (n <= 0) {
      CloseConnection();
      throw ECorvaneDisconnected("SMTP server closed before completing its reply", 0);
    }
    parser_.Feed(readBuffer_.data(), n);
  }
}

void TCorvaneSmtpClient::SendBytes(const TBytes& bytes)
{
  if (!IsConnected())
    throw ECorvaneDisconnected(kNotActive, 0);
  if (bytes.empty())
    return;
  ApplyTimeout();
  transport_->Write(bytes.data(), static_cast<int>(bytes.size()));
}

void TCorvaneSmtpClient::CheckReply(const TCorvaneSmtpReply& reply, std::initializer_list<int32_t> expected)
{
  // Tested before the expected codes, so even a caller that passes an empty list gets an exception
  // for 421.
  if (reply.Code == 421) {
    // The server is going away; whatever else it sends is not worth waiting for.
    CloseConnection();
    throw ECorvaneSmtpError::CreateReply(reply.Code, reply.GetText());
  }
  // An empty list means the caller judges the code itself, as Hello, StartTls and Authenticate do.
  if (expected.size() == 0)
    return;
  if (std::find(expected.begin(), expected.end(), reply.Code) == expected.end())
    throw ECorvaneSmtpError::CreateReply(reply.Code, reply.GetText());
}

int32_t TCorvaneSmtpClient::SendCommand(const std::string& text, std::initializer_list<int32_t> expected)
{
  TBytes bytes = SmtpCommandBytes(text);
  try {
    SendBytes(bytes);
  } catch (...) {
    CryptoWipeBytes(bytes);  // authentication lines carry credentials
    throw;
  }
  CryptoWipeBytes(bytes);
  // Assigned only once a reply is complete; if ReadReply raises, LastReply still holds the
  // previous one.
  LastReply = ReadReply();
  CheckReply(*LastReply, expected);
  return LastReply->Code;
}

std::string TCorvaneSmtpClient::FirstReplyLine() const
{
  if (!LastReply || LastReply->Lines.empty())
    return std::string();
  return Trim(LastReply->Lines[0]);
}

void TCorvaneSmtpClient::Connect()
{
  if (IsConnected())
    throw ECorvaneException("SMTP client is already connected", 0);
  // A transport can remain after its connection was lost; its leftovers are cleared before a new
  // start.
  if (transport_)
    CloseConnection();
  if (Trim(Host).empty())
    throw ECorvaneException("SMTP host name is empty", 0);
  StartDeadline();
  const uint16_t port = Port != 0 ? Port : SmtpDefaultPort(TlsMode);
  try {
    auto socket = std::make_unique<TCorvaneTcpSocket>();
    socket->SetIoTimeout(IoTimeout);
    int32_t connectTimeout = ConnectTimeout;
    if (deadline_ != 0) {
      const uint32_t remaining = RemainingTime();
      // A connect time-out of 0 or less sets no limit of its own, so the remaining time takes
      // over. With ConnectTimeout 10000 and 4000 ms left, the socket gets 4000.
      if (connectTimeout <= 0 || static_cast<uint32_t>(connectTimeout) > remaining)
        connectTimeout = static_cast<int32_t>(remaining);
    }
    socket->SetConnectTimeout(connectTimeout);
    socket->Connect(Host, port);
    transport_ = std::make_unique<TCorvaneSocketTransport>(std::move(socket));
    if (TlsMode == TCorvaneSmtpTlsMode::stmImplicitTls)
      SecureTransport();
    LastReply = ReadReply();
    CheckReply(*LastReply, {220});
    Hello();
    Authenticated = false;
  } catch (...) {
    CloseConnection();
    throw;
  }
}

void TCorvaneSmtpClient::Hello()
{
  // Nothing announced earlier may survive a new greeting. After a HELO the set stays empty, so
  // neither STARTTLS nor an AUTH mechanism is found in it.
  Capabilities.Clear();
  std::string name = Trim(HeloName);
  if (name.empty())
    name = SmtpLocalHostName();
  // Any answer other than 250 falls through to HELO, except 421, which raises in CheckReply.
  if (UseEhlo && SendCommand("EHLO " + name, {}) == 250) {
    Capabilities.LoadFromReply(LastReply.get());
    return;
  }
  SendCommand("HELO " + name, {250});
}

void TCorvaneSmtpClient::StartTls()
{
  using T = TCorvaneSmtpTlsMode;
  // The IsSecure test also lets Login be called again after a refused password without a second
  // STARTTLS.
  if (IsSecure() || TlsMode == T::stmNone || TlsMode == T::stmImplicitTls)
    return;
  const bool required = TlsMode == T::stmRequireStartTls;
  if (!Capabilities.Has("STARTTLS")) {
    if (!required)
      return;
    CloseConnection();
    throw ECorvaneException("SMTP server does not advertise required STARTTLS", 0);
  }
  const int32_t code = SendCommand("STARTTLS", {});
  if (code != 220) {
    if (!required)
      return;
    const std::string text = LastReplyText();
    CloseConnection();
    throw ECorvaneSmtpError::CreateReply(code, text);
  }
  // Anything already buffered was sent before the handshake and would later pass for data the
  // TLS session vouches for (the STARTTLS command injection of CVE-2011-0411).
  if (parser_.BufferedCount() != 0) {
    CloseConnection();
    throw ECorvaneException("SMTP server sent plaintext after accepting STARTTLS", 0);
  }
  SecureTransport();
  // The greeting is repeated because what the server announced before encryption no longer counts;
  // AUTH must be chosen from the list sent inside TLS.
  Hello();
}

// Returns true on 235 and false on another refusal, whose reply stays in LastReply for Login to
// report. Transport failures and 421 raise.
bool TCorvaneSmtpClient::Authenticate(TCorvaneSmtpAuthMechanism mechanism)
{
  std::string initial = SmtpAuthInitialResponse(mechanism, Username, Password);
  std::string command = "AUTH " + SmtpAuthMechanismName(mechanism);
  if (!initial.empty())
    command += " " + initial;
  WipeText(initial);
  int32_t code;
  try {
    code = SendCommand(command, {});
  } catch (...) {
    WipeText(command);
    throw;
  }
  WipeText(command);
  if (code == 235)
    return true;
  // The index tells the response builder how many challenges were answered before. Replies 334,
  // 334, 235 use indexes 0 and 1 and then succeed; the bound of four ends an exchange in which the
  // server keeps sending 334.
  for (int32_t answered = 0; code == 334 && answered < 4; ++answered) {
    std::string response = SmtpAuthChallengeResponse(mechanism, answered, FirstReplyLine(), Username, Password);
    try {
      code = SendCommand(response, {});
    } catch (...) {
      WipeText(response);
      throw;
    }
    WipeText(response);
    if (code == 235)
      return true;
  }
  return false;
}

bool TCorvaneSmtpClient::Login()
{
  using M = TCorvaneSmtpAuthMechanism;
  if (!IsConnected())
    throw ECorvaneDisconnected("SMTP client is not connected", 0);
  StartDeadline();
  if (Authenticated)
    return true;
  StartTls();
  // Without credentials the login counts as done although no AUTH was sent. StartTls has run by
  // then, so the session is still encrypted where the mode allows it.
  if ((Username.empty() && Password.empty()) || Mechanism == M::amNone) {
    Authenticated = true;
    return true;
  }

  // A mechanism named by the caller is tried alone, with no fallback to another.
  if (Mechanism != M::amAuto) {
    const M m = ChooseSmtpAuthMechanism(Capabilities, AllowedMechanisms, Mechanism);
    if (m == M::amNone)
      throw ECorvaneException("requested SMTP AUTH mechanism is not advertised", 0);
    if (RevealsSecret(m) && !IsSecure())
      throw ECorvaneException(kClearTextCredentials, 0);
    Authenticated = Authenticate(m);
    if (!Authenticated) {
      if (LastReplyCode() == 0)
        throw ECorvaneException("SMTP authentication failed", 0);
      throw ECorvaneSmtpError::CreateReply(LastReplyCode(), LastReplyText());
    }
    return true;
  }

  bool remembered = false;
  int32_t failedCode = 0;
  std::string failedText;
  bool withheld = false;  // a mechanism was passed over because the session is not encrypted
  // Tried in this order, digests before mechanisms that reveal the password. amXOAuth2 is not in
  // the list, so the automatic choice leaves it out even when it is allowed and advertised.
  for (M m : {M::amCramSha1, M::amCramMd5, M::amLogin, M::amPlain}) {
    if (!AllowedMechanisms.Has(m) || !Capabilities.SupportsAuth(m))
      continue;
    if (RevealsSecret(m) && !IsSecure()) {
      withheld = true;
      continue;
    }
    if (Authenticate(m)) {
      Authenticated = true;
      break;
    }
    // The first refusal is the one reported, unless a 535 below replaces it: CRAM-MD5 refused with
    // 504 and then LOGIN with 535 raises 535.
    if (!remembered) {
      remembered = true;
      failedCode = LastReplyCode();
      failedText = LastReplyText();
    }
    if (!IsConnected())
      break;
    // 535 to a mechanism that carried the password itself means the password is wrong; trying
    // the next one would only count as another failed attempt against the account.
    if ((m == M::amLogin || m == M::amPlain) && LastReplyCode() == 535) {
      failedCode = LastReplyCode();
      failedText = LastReplyText();
      break;
    }
  }
  if (!Authenticated) {
    // A refusal by the server is reported ahead of a withheld mechanism, as it shows what was
    // really tried.
    if (remembered)
      throw ECorvaneSmtpError::CreateReply(failedCode, failedText);
    if (withheld)
      throw ECorvaneException(kClearTextCredentials, 0);
    throw ECorvaneException("SMTP server advertises no supported authentication mechanism", 0);
  }
  return true;
}

void TCorvaneSmtpClient::Quit()
{
  if (IsConnected()) {
    try {
      // A fresh deadline, so that one used up by Login does not stop the QUIT from being sent.
      StartDeadline();
      SendCommand("QUIT", {221});
    } catch (const std::exception&) {
      // The connection closes below whatever the server said.
    }
  }
  // Runs even when the peer has already gone, to clear the state that connection left.
  CloseConnection();
}
