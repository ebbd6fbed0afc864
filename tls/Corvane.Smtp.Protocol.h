// The pieces of the SMTP client that need no connection: a reply parser that cuts received bytes
// into complete replies under fixed limits (a hostile server must not make us buffer without
// end), the EHLO capability list, and the SASL encodings of the mechanisms we speak.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Base.SysUtils.h"
#include "Corvane.Sys.Types.h"

// A reply the client did not expect; ReplyCode is the server's code, the inherited Code stays 0.
class ECorvaneSmtpError : public ECorvaneException {
public:
  ECorvaneSmtpError(int32_t replyCode, const std::string& text);
  static ECorvaneSmtpError CreateReply(int32_t replyCode, const std::string& text)
  {
    return ECorvaneSmtpError(replyCode, text);
  }
  int32_t ReplyCode = 0;
};

// One complete reply: its code and the text of each line after the code and separator.
class TCorvaneSmtpReply {
public:
  TCorvaneSmtpReply(int32_t code, std::vector<std::string> lines) : Code(code), Lines(std::move(lines)) {}
  // Every line followed by CR LF.
  std::string GetText() const;

  int32_t Code = 0;
  std::vector<std::string> Lines;
};

class TCorvaneSmtpReplyParser {
public:
  static constexpr int32_t MaxLineLength = 8192;
  static constexpr int32_t MaxReplySize = 65536;
  static constexpr int32_t MaxBuffered = 73728;
  static constexpr int32_t MaxLines = 256;

  // Appends received bytes; raises EArgumentException "SMTP input" for a missing buffer with a
  // positive count, and keeps nothing of bytes that would overflow the buffer.
  void Feed(const void* data, int32_t count);
  // True with a new reply when one is complete; bytes after it stay buffered. A false return
  // keeps the partial reply for the next call.
  bool TryReadReply(std::unique_ptr<TCorvaneSmtpReply>& reply);
  void Reset();
  // Received bytes not yet taken as lines.
  int32_t BufferedCount() const { return static_cast<int32_t>(buffer_.size() - head_); }

private:
  bool TryReadLine(std::string& line);
  bool AcceptLine(const std::string& line);

  TBytes buffer_;
  size_t head_ = 0;  // bytes before head_ are taken; compacted on the next Feed
  int32_t currentCode_ = 0;
  int32_t replyByteCount_ = 0;
  std::vector<std::string> lines_;
};

// The code of a line: its first three characters as a number in 100..599, else 0.
int32_t ParseSmtpReplyCode(const std::string& line);
// The text of a line whose code belongs to the reply.
std::string SmtpReplyLineText(const std::string& line);
// A capability line up to its first space or "=".
std::string SmtpCapabilityKeyword(const std::string& line);

enum class TCorvaneSmtpAuthMechanism : uint8_t {
  amAuto = 0,
  amNone = 1,
  amXOAuth2 = 2,
  amCramSha1 = 3,
  amCramMd5 = 4,
  amLogin = 5,
  amPlain = 6,
};

// A set of mechanisms, one bit per value.
struct TCorvaneSmtpAuthMechanisms {
  uint8_t Bits = 0;

  TCorvaneSmtpAuthMechanisms() = default;
  TCorvaneSmtpAuthMechanisms(std::initializer_list<TCorvaneSmtpAuthMechanism> items)
  {
    for (TCorvaneSmtpAuthMechanism m : items)
      Include(m);
  }
  void Include(TCorvaneSmtpAuthMechanism m) { Bits = static_cast<uint8_t>(Bits | Bit(m)); }
  void Exclude(TCorvaneSmtpAuthMechanism m) { Bits = static_cast<uint8_t>(Bits & ~Bit(m)); }
  bool Has(TCorvaneSmtpAuthMechanism m) const { return (Bits & Bit(m)) != 0; }
  bool operator==(const TCorvaneSmtpAuthMechanisms&) const = default;

private:
  static unsigned Bit(TCorvaneSmtpAuthMechanism m) { return 1u << (static_cast<unsigned>(m) & 7u); }
};

// The protocol name; empty for amAuto, amNone and values outside the enumeration.
std::string SmtpAuthMechanismName(TCorvaneSmtpAuthMechanism mechanism);

// The capability lines of the last EHLO reply, in the order received.
class TCorvaneSmtpCapabilities {
public:
  // Every line but the first (the server's domain), trimmed; empty lines dropped. A missing
  // reply leaves the list empty.
  void LoadFromReply(const TCorvaneSmtpReply* reply);
  void Clear() { Lines.clear(); }
  // ASCII case-insensitive keyword match.
  bool Has(const std::string& keyword) const;
  // True when an AUTH line (either form) lists the mechanism's name.
  bool SupportsAuth(TCorvaneSmtpAuthMechanism mechanism) const;

  std::vector<std::string> Lines;
};

// The requested mechanism when allowed and offered; for amAuto and amNone the strongest of
// CRAM-SHA1, CRAM-MD5, LOGIN, PLAIN that is both; amNone when nothing fits. XOAUTH2 needs a
// token only the caller can have, so it is never picked on its own.
TCorvaneSmtpAuthMechanism ChooseSmtpAuthMechanism(const TCorvaneSmtpCapabilities& capabilities,
                                                  TCorvaneSmtpAuthMechanisms allowed,
                                                  TCorvaneSmtpAuthMechanism requested);
// The text sent with the AUTH command (XOAUTH2 and PLAIN), else empty.
std::string SmtpAuthInitialResponse(TCorvaneSmtpAuthMechanism mechanism, const std::string& username,
                                    const std::string& password);
// The answer to a 334 challenge; index counts the challenges already answered, from 0.
std::string SmtpAuthChallengeResponse(TCorvaneSmtpAuthMechanism mechanism, int32_t index,
                                      const std::string& challenge, const std::string& username,
                                      const std::string& password);
// The command followed by CR LF; a command holding a line break raises.
TBytes SmtpCommandBytes(const std::string& command);
// Raises ECorvaneException what + " contains a line break" for NUL, CR or LF in the text, which
// would let a value smuggle a command of its own onto the wire.
void CheckNoLineBreak(const std::string& text, const std::string& what);

std::string SmtpBase64Encode(const TBytes& data);
std::string SmtpBase64EncodeText(const std::string& text);
// Strict decoder for server challenges: surrounding blanks ignored, padding only at the end.
TBytes SmtpBase64Decode(const std::string& challenge);
std::string SmtpHexLower(const TBytes& data);
