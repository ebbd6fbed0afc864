// A blocking SMTP client that connects, greets, switches to TLS (STARTTLS or TLS from the first
// byte), authenticates when credentials are set and says QUIT. It sends no mail: the monitoring
// core uses it to reach the certificate of a mail server.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "Base.SysUtils.h"
#include "Corvane.Smtp.Protocol.h"
#include "Corvane.Transport.Sync.h"

class TCorvaneTlsClient;

enum class TCorvaneSmtpTlsMode : uint8_t {
  stmNone = 0,             // plain SMTP (port 25)
  stmStartTls = 1,         // STARTTLS when offered, else plain (port 587)
  stmRequireStartTls = 2,  // STARTTLS or fail (port 587)
  stmImplicitTls = 3,      // TLS from the first byte (port 465)
};

// The mode's default port; 25 for values outside the enumeration.
uint16_t SmtpDefaultPort(TCorvaneSmtpTlsMode mode);
// The machine's host name for EHLO/HELO, or "localhost" when there is none.
std::string SmtpLocalHostName();

class TCorvaneSmtpClient {
public:
  TCorvaneSmtpClient();
  virtual ~TCorvaneSmtpClient();
  TCorvaneSmtpClient(const TCorvaneSmtpClient&) = delete;
  TCorvaneSmtpClient& operator=(const TCorvaneSmtpClient&) = delete;

  // Connects, reads the greeting and says EHLO (or HELO). Raises on every failure and is closed
  // after any failure past the host check.
  void Connect();
  // STARTTLS as the mode asks, then AUTH when credentials are set. Returns true or raises.
  bool Login();
  // Polite close; never raises.
  void Quit();
  // The TLS session of the connection once it is encrypted, else none. It stays owned by the
  // connection and is valid until the connection closes.
  TCorvaneTlsClient* GetTlsClient();

  bool IsConnected() const;
  bool IsSecure() const;
  int32_t LastReplyCode() const { return LastReply ? LastReply->Code : 0; }
  std::string LastReplyText() const { return LastReply ? LastReply->GetText() : std::string(); }

  std::string Host;
  uint16_t Port = 0;  // 0 = the mode's default
  TCorvaneSmtpTlsMode TlsMode = TCorvaneSmtpTlsMode::stmNone;
  int32_t IoTimeout = 10000;
  int32_t ConnectTimeout = 10000;
  int32_t TotalTimeout = 0;  // for one whole Connect, Login or Quit; 0 = none
  std::string HeloName;      // empty = the machine's host name
  std::string Username;
  std::string Password;      // the bearer token for XOAUTH2
  bool UseEhlo = true;
  TCorvaneSmtpAuthMechanisms AllowedMechanisms{TCorvaneSmtpAuthMechanism::amXOAuth2,
                                               TCorvaneSmtpAuthMechanism::amCramSha1,
                                               TCorvaneSmtpAuthMechanism::amCramMd5,
                                               TCorvaneSmtpAuthMechanism::amLogin,
                                               TCorvaneSmtpAuthMechanism::amPlain};
  TCorvaneSmtpAuthMechanism Mechanism = TCorvaneSmtpAuthMechanism::amAuto;

  // Read-only for callers: what the last EHLO announced, the last reply and the login state.
  TCorvaneSmtpCapabilities Capabilities;
  std::unique_ptr<TCorvaneSmtpReply> LastReply;
  bool Authenticated = false;

protected:
  // Puts the current transport inside a TLS session for Host and completes the handshake under
  // the client's time limits.
  virtual void SecureTransport();
  // Hands the running operation's time limit to the transport.
  void ApplyTimeout();

  std::unique_ptr<TCorvaneStreamTransport> transport_;

private:
  void StartDeadline();
  uint32_t RemainingTime() const;
  void CloseConnection();
  std::unique_ptr<TCorvaneSmtpReply> ReadReply();
  void SendBytes(const TBytes& bytes);
  int32_t SendCommand(const std::string& text, std::initializer_list<int32_t> expected);
  void CheckReply(const TCorvaneSmtpReply& reply, std::initializer_list<int32_t> expected);
  void Hello();
  void StartTls();
  bool Authenticate(TCorvaneSmtpAuthMechanism mechanism);
  std::string FirstReplyLine() const;

  TCorvaneSmtpReplyParser parser_;
  TBytes readBuffer_;
  uint64_t deadline_ = 0;
};
