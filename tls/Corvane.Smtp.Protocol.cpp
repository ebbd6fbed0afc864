/*
 * Turns received bytes into SMTP replies, reads the server's capabilities out of such a reply, and
 * builds the texts that authenticate the client. Feed appends bytes and TryReadReply takes lines
 * from them until AcceptLine sees a final one; a partial reply stays in the parser between calls.
 * The capability list and the caller's allowed set decide the mechanism in
 * ChooseSmtpAuthMechanism, and that value then selects the initial response and the answers to
 * challenges. Malformed replies or challenges and exceeded limits raise exceptions.
 */
#include "Corvane.Smtp.Protocol.h"

#include <algorithm>
#include <cstring>

#include "Corvane.Crypto.h"
#include "Corvane.X509.Windows.h"

namespace {

// Being noreturn lets a function that returns a value end in a call to this, as
// SmtpAuthChallengeResponse does.
[[noreturn]] void Fail(const char* message)
{
  throw ECorvaneException(message, 0);
}

std::string TrimLeft(const std::string& text)
{
  size_t i = 0;
  // The cast keeps bytes from 0x80 up, such as UTF-8 text, from comparing as negative where char
  // is signed and being trimmed as blanks. Control characters are trimmed along with spaces.
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ')
    ++i;
  return text.substr(i);
}

// A line of the reply's own code ends the reply unless a hyphen follows the code.
bool LineEndsReply(const std::string& line)
{
  // AcceptLine calls this only for lines that start with a valid code, so line[3] exists whenever
  // the size is not 3. On a later line, "250Xtext" leaves the reply open, since only a space or a
  // bare code ends it.
  return line.size() == 3 || line[3] == ' ';
}

// Wipes a text that held a credential before its memory goes back to the heap.
void WipeText(std::string& text)
{
  if (!text.empty())
    CryptoWipeMemory(text.data(), text.size());
  text.clear();
}

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c)
{
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  // Padding also lands here, so the decoder has to test for '=' before it treats -1 as an error.
  return -1;
}

}  // namespace

ECorvaneSmtpError::ECorvaneSmtpError(int32_t replyCode, const std::string& text)
    : ECorvaneException(Format("SMTP %d: %s", {replyCode, text}), 0), ReplyCode(replyCode)
{
}

std::string TCorvaneSmtpReply::GetText() const
{
  std::string text;
  for (const std::string& line : Lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// ---- reply parser ----

void TCorvaneSmtpReplyParser::Feed(const void* data, int32_t count)
{
  if (count <= 0)
    return;
  if (data == nullptr)
    throw EArgumentException("SMTP input");
  // The sum is widened to 64 bits so that a large count cannot overflow it. The limit of 73728
  // equals MaxReplySize plus one MaxLineLength.
  if (static_cast<int64_t>(BufferedCount()) + count > MaxBuffered)
    Fail("SMTP reply exceeds its size limit");
  // Lines are taken by advancing head_ alone; the used bytes are erased here, once per Feed,
  // rather than shifting the buffer for every line.
  if (head_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  buffer_.insert(buffer_.end(), p, p + count);
}

bool TCorvaneSmtpReplyParser::TryReadLine(std::string& line)
{
  if (BufferedCount() == 0)
    return false;
  const uint8_t* begin = buffer_.data() + head_;
  const uint8_t* end = buffer_.data() + buffer_.size();
  const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(begin, '\n', static_cast<size_t>(end - begin)));
  if (lf == nullptr) {
    // One byte of slack for the CR of a maximal line whose LF has not arrived yet.
    if (BufferedCount() > MaxLineLength + 1)
      Fail("SMTP reply line is too long");
    return false;
  }
  size_t length = static_cast<size_t>(lf - begin);
  // Counts the line ending too, while length loses it: "250 OK\r\n" removes 8 bytes and yields 6
  // characters. A bare LF also ends a line.
  const size_t removed = length + 1;
  if (length > 0 && begin[length - 1] == '\r')
    --length;
  if (length > static_cast<size_t>(MaxLineLength))
    Fail("SMTP reply line is too long");
  line.assign(reinterpret_cast<const char*>(begin), length);
  head_ += removed;
  // Adds up over all lines of the open reply, so many short lines meet the size limit just as one
  // long line would.
  replyByteCount_ += static_cast<int32_t>(removed);
  if (replyByteCount_ > MaxReplySize)
    Fail("SMTP reply exceeds its size limit");
  return true;
}

bool TCorvaneSmtpReplyParser::AcceptLine(const std::string& line)
{
  const int32_t code = ParseSmtpReplyCode(line);
  bool complete = false;
  // Zero means that no reply is open. The first line must carry a valid code and separator, while
  // later lines are judged more loosely: "250-a", "stray", "250 b" give one reply with the lines
  // a, stray and b.
  if (currentCode_ == 0) {
    if (code == 0)
      Fail("SMTP reply has an invalid code");
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-')
      Fail("SMTP reply has an invalid separator");
    currentCode_ = code;
    lines_.push_back(SmtpReplyLineText(line));
    complete = LineEndsReply(line);
  } else if (code != 0 && code == currentCode_) {
    lines_.push_back(SmtpReplyLineText(line));
    complete = LineEndsReply(line);
  } else {
    // A stray line inside a multi-line reply is kept as text rather than ending the reply.
    lines_.push_back(TrimLeft(line));
  }
  if (lines_.size() > static_cast<size_t>(MaxLines))
    Fail("SMTP reply has too many lines");
  return complete;
}

bool TCorvaneSmtpReplyParser::TryReadReply(std::unique_ptr<TCorvaneSmtpReply>& reply)
{
  std::string line;
  while (TryReadLine(line)) {
    if (AcceptLine(line)) {
      reply = std::make_unique<TCorvaneSmtpReply>(currentCode_, std::move(lines_));
      // Clears the per-reply state before returning, so that the next buffered reply starts with
      // its own code and byte count. The explicit clear of lines_ is needed because a moved-from
      // vector has no specified content.
      currentCode_ = 0;
      replyByteCount_ = 0;
      lines_.clear();
      return true;
    }
  }
  return false;
}

// Also the way back after TryReadReply has raised, because an exception leaves what was gathered
// of the broken reply in place. Unread bytes are dropped too.
void TCorvaneSmtpReplyParser::Reset()
{
  buffer_.clear();
  head_ = 0;
  currentCode_ = 0;
  replyByteCount_ = 0;
  lines_.clear();
}

int32_t ParseSmtpReplyCode(const std::string& line)
{
  if (line.size() < 3)
    return 0;
  int32_t value = 0;
  for (int i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9')
      return 0;
    value = value * 10 + (line[i] - '0');
  }
  // Zero can stand for "no code" because it lies outside the range; "099" and "600" give 0 as
  // well.
  return (value >= 100 && value <= 599) ? value : 0;
}

std::string SmtpReplyLineText(const std::string& line)
{
  // "250-SIZE" gives "SIZE" and "250 " gives an empty text. A line with another fourth character
  // falls through and keeps its code.
  if (line.size() >= 4 && (line[3] == ' ' || line[3] == '-'))
    return line.substr(4);
  if (line.size() == 3)
    return std::string();
  return TrimLeft(line);
}

std::string SmtpCapabilityKeyword(const std::string& line)
{
  // The "=" matters for the older form: "AUTH=LOGIN" yields "AUTH", just as "AUTH LOGIN" does.
  const size_t end = line.find_first_of(" =");
  return end == std::string::npos ? line : line.substr(0, end);
}

// ---- capabilities and mechanisms ----

std::string SmtpAuthMechanismName(TCorvaneSmtpAuthMechanism mechanism)
{
  switch (mechanism) {
  case TCorvaneSmtpAuthMechanism::amXOAuth2:
    return "XOAUTH2";
  case TCorvaneSmtpAuthMechanism::amCramSha1:
    return "CRAM-SHA1";
  case TCorvaneSmtpAuthMechanism::amCramMd5:
    return "CRAM-MD5";
  case TCorvaneSmtpAuthMechanism::amLogin:
    return "LOGIN";
  case TCorvaneSmtpAuthMechanism::amPlain:
    return "PLAIN";
  default:
    return std::string();
  }
}

void TCorvaneSmtpCapabilities::LoadFromReply(const TCorvaneSmtpReply* reply)
{
  Lines.clear();
  if (reply == nullptr)
    return;
  for (size_t i = 1; i < reply->Lines.size(); ++i) {
    std::string line = Trim(reply->Lines[i]);
    if (!line.empty())
      Lines.push_back(std::move(line));
  }
}

bool TCorvaneSmtpCapabilities::Has(const std::string& keyword) const
{
  for (const std::string& line : Lines)
    if (SameText(SmtpCapabilityKeyword(line), keyword))
      return true;
  return false;
}

bool TCorvaneSmtpCapabilities::SupportsAuth(TCorvaneSmtpAuthMechanism mechanism) const
{
  const std::string name = SmtpAuthMechanismName(mechanism);
  if (name.empty())
    return false;
  for (const std::string& line : Lines) {
    if (!SameText(SmtpCapabilityKeyword(line), "AUTH"))
      continue;
    // The keyword match guarantees four characters, so scanning starts right after "AUTH". For
    // "AUTH=LOGIN PLAIN" it starts at 5 and compares LOGIN, then PLAIN. Names are compared whole,
    // so a longer name that merely contains the wanted one does not match. Later AUTH lines are
    // searched too.
    size_t i = 4;
    if (line.size() > 4 && line[4] == '=')
      i = 5;  // the obsolete AUTH=... form some servers still send
    while (i < line.size()) {
      while (i < line.size() && line[i] == ' ')
        ++i;
      const size_t start = i;
      while (i < line.size() && line[i] != ' ')
        ++i;
      if (i > start && SameText(std::string_view(line).substr(start, i - start), name))
        return true;
    }
  }
  return false;
}

TCorvaneSmtpAuthMechanism ChooseSmtpAuthMechanism(const TCorvaneSmtpCapabilities& capabilities,
                                                  TCorvaneSmtpAuthMechanisms allowed,
                                                  TCorvaneSmtpAuthMechanism requested)
{
  using M = TCorvaneSmtpAuthMechanism;
  // An explicit request has no fallback: if it is not allowed or not offered, the result is amNone
  // rather than another mechanism.
  if (requested != M::amAuto && requested != M::amNone)
    return (allowed.Has(requested) && capabilities.SupportsAuth(requested)) ? requested : M::amNone;
  // The order of this list is the order of preference.
  for (M m : {M::amCramSha1, M::amCramMd5, M::amLogin, M::amPlain})
    if (allowed.Has(m) && capabilities.SupportsAuth(m))
      return m;
  return M::amNone;
}

// ---- SASL encodings ----

void CheckNoLineBreak(const std::string& text, const std::string& what)
{
  // The length is given because the set begins with NUL; taken as a plain C string it would be
  // empty and match nothing.
  if (text.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos)
    throw ECorvaneException(what + " contains a line break", 0);
}

TBytes SmtpCommandBytes(const std::string& command)
{
  CheckNoLineBreak(command, "SMTP command");
  TBytes bytes(command.begin(), command.end());
  bytes.push_back('\r');
  bytes.push_back('\n');
  return bytes;
}

std::string SmtpBase64Encode(const TBytes& data)
{
  return EncodeBase64(data);
}

std::string SmtpBase64EncodeText(const std::string& text)
{
  return EncodeBase64(text.data(), text.size());
}

TBytes SmtpBase64Decode(const std::string& challenge)
{
  const std::string text = Trim(challenge);
  TBytes out;
  // An empty challenge is valid and decodes to no bytes.
  if (text.empty())
    return out;
  if (text.size() % 4 != 0)
    Fail("invalid SMTP base64 challenge");
  out.reserve(text.size() / 4 * 3);
  for (size_t g = 0; g < text.size(); g += 4) {
    const int a = Base64Value(text[g]);
    const int b = Base64Value(text[g + 1]);
    if (a < 0 || b < 0)
      Fail("invalid SMTP base64 challenge");
    const char c3 = text[g + 2];
    const char c4 = text[g + 3];
    int c = -1;
    int d = -1;
    // With '=' in third place the fourth must be '=' too, so "TQ==" passes and "TQ=x" is refused.
    // In the first two places '=' fails as an invalid character.
    if (c3 == '=') {
      if (c4 != '=')
        Fail("invalid SMTP base64 padding");
    } else {
      c = Base64Value(c3);
      if (c < 0)
        Fail("invalid SMTP base64 challenge");
      if (c4 != '=') {
        d = Base64Value(c4);
        if (d < 0)
          Fail("invalid SMTP base64 challenge");
      }
    }
    // A negative c or d can only mean padding here, since invalid characters have already raised,
    // and padding is accepted in the last group alone.
    const bool padded = c < 0 || d < 0;
    if (padded && g + 4 != text.size())
      Fail("invalid SMTP base64 padding");
    // Four 6-bit values make up to three bytes. "TWE=" gives 19, 22, 4 and no d: the first byte is
    // 76 | 1 = 77, the second 96 | 1 = 97, and the third is left out, which yields "Ma".
    out.push_back(static_cast<uint8_t>((a << 2) | (b >> 4)));
    if (c >= 0)
      out.push_back(static_cast<uint8_t>(((b & 15) << 4) | (c >> 2)));
    if (d >= 0)
      out.push_back(static_cast<uint8_t>(((c & 3) << 6) | d));
  }
  return out;
}

std::string SmtpHexLower(const TBytes& data)
{
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(data.size() * 2);
  for (uint8_t b : data) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

namespace {

// NUL matters as much as CR and LF here, because PLAIN uses it to separate the fields.
void CheckCredentials(const std::string& username, const std::string& password)
{
  CheckNoLineBreak(username, "SMTP username");
  CheckNoLineBreak(password, "SMTP password");
}

std::string PlainResponse(const std::string& username, const std::string& password)
{
  std::string message;
  // Reserving the full size, with 2 for the NULs, keeps the appends from reallocating and leaving
  // a copy of the password in freed memory that WipeText would not reach.
  message.reserve(username.size() + password.size() + 2);
  // The leading NUL leaves the authorization identity empty, so the server derives it from the
  // username.
  message += '\0';
  message += username;
  message += '\0';
  message += password;
  std::string encoded = SmtpBase64EncodeText(message);
  WipeText(message);
  return encoded;
}

}  // namespace

std::string SmtpAuthInitialResponse(TCorvaneSmtpAuthMechanism mechanism, const std::string& username,
                                    const std::string& password)
{
  CheckCredentials(username, password);
  if (mechanism == TCorvaneSmtpAuthMechanism::amXOAuth2) {
    // The literal is split after \x01 because the "a" of "auth" is a hex digit and would otherwise
    // become part of the escape. The password argument carries the bearer token.
    std::string message = "user=" + username + "\x01" "auth=Bearer " + password + "\x01\x01";
    std::string encoded = SmtpBase64EncodeText(message);
    WipeText(message);
    return encoded;
  }
  if (mechanism == TCorvaneSmtpAuthMechanism::amPlain)
    return PlainResponse(username, password);
  return std::string();
}

std::string SmtpAuthChallengeResponse(TCorvaneSmtpAuthMechanism mechanism, int32_t index,
                                      const std::string& challenge, const std::string& username,
                                      const std::string& password)
{
  using M = TCorvaneSmtpAuthMechanism;
  CheckCredentials(username, password);
  switch (mechanism) {
  case M::amXOAuth2:
    // The server's second step is an error report in JSON; an empty line ends the exchange.
    if (index != 0)
      Fail("SMTP AUTH sent too many challenges");
    return std::string();
  case M::amCramSha1:
  case M::amCramMd5: {
    if (index != 0)
      Fail("SMTP CRAM sent too many challenges");
    // Decoded before the key is copied, so a malformed challenge raises while no extra copy of the
    // password exists.
    const TBytes message = SmtpBase64Decode(challenge);
    TBytes key(password.begin(), password.end());
    TBytes digest = CryptoHmac(mechanism == M::amCramSha1 ? TCorvaneCryptoHashKind::hkSHA1
                                                         : TCorvaneCryptoHashKind::hkMD5,
                               key, message);
    CryptoWipeBytes(key);
    // The answer is the username, a space and the digest in lowercase hex, 32 digits for MD5 or 40
    // for SHA-1, all encoded together.
    std::string response = SmtpBase64EncodeText(username + " " + SmtpHexLower(digest));
    CryptoWipeBytes(digest);
    return response;
  }
  case M::amLogin:
    // Servers word the prompts differently (and some localise them), so only their order counts.
    if (index == 0)
      return SmtpBase64EncodeText(username);
    if (index == 1)
      return SmtpBase64EncodeText(password);
    // Does not return, so control never runs on into the PLAIN case.
    Fail("SMTP LOGIN sent too many challenges");
  case M::amPlain:
    // Gives the same text as the initial response, for an exchange in which the server asks for it
    // with a challenge.
    if (index != 0)
      Fail("SMTP AUTH sent too many challenges");
    return PlainResponse(username, password);
  // amAuto and amNone end here, so the caller must first resolve them to a concrete mechanism.
  default:
    Fail("SMTP authentication mechanism is invalid");
  }
}
