#include "Core.Host.h"

#include <QChar>

#include <cctype>

#include "Base.SysUtils.h"
#include "Base.Unicode.h"
#include "NetUtil.h"

THost::THost() : CreatedAt(Now()) {}

void THost::SetStatus(TCertStatus status)
{
  Status = status;
  if (status != TCertStatus::csChecking)
    LastStatus = status;
}

int32_t THost::DaysLeft() const
{
  return DaysLeft(NowUTC());
}

bool IsInvisibleCharacter(char32_t c)
{
  return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

THostTextFault HostTextFault(std::string_view text, size_t maxBytes)
{
  if (text.size() > maxBytes)
    return THostTextFault::htfTooLong;
  if (!IsValidUtf8(text))
    return THostTextFault::htfEncoding;
  THostTextFault fault = THostTextFault::htfNone;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = DecodeUtf8(text, pos);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
      return THostTextFault::htfControl;
    if (IsInvisibleCharacter(c))
      fault = THostTextFault::htfInvisible;  // a control character further on is named first
  }
  return fault;
}

namespace {

bool IsIPv6Literal(std::string_view address)
{
  std::string_view body = address;
  if (const size_t percent = address.find('%'); percent != std::string_view::npos) {
    const std::string_view zone = address.substr(percent + 1);
    if (zone.empty())
      return false;
    for (char c : zone)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
        return false;
    body = address.substr(0, percent);
  }
  for (char c : body)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
      return false;
  uint8_t bytes[16];
  return TryParseIPv6(std::string(body), bytes);
}

bool IsLabelCharacter(char32_t c)
{
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  // Internationalised names: letters of any script with their combining marks, and digits.
  return QChar::isLetter(c) || QChar::isMark(c) || QChar::isDigit(c);
}

}  // namespace

bool IsHostAddress(std::string_view address)
{
  if (address.find(':') != std::string_view::npos)
    return IsIPv6Literal(address);
  std::string_view name = address;
  if (!name.empty() && name.back() == '.')
    name.remove_suffix(1);  // the root of a fully qualified name
  if (name.empty())
    return false;
  bool labelStart = true;
  for (size_t pos = 0; pos < name.size();) {
    const char32_t c = DecodeUtf8(name, pos);
    if (c == '.') {
      if (labelStart)
        return false;  // an empty label: "..", or a leading dot
      labelStart = true;
    } else if (IsLabelCharacter(c)) {
      labelStart = false;
    } else {
      return false;
    }
  }
  return !labelStart;
}

std::string HostTextsProblem(std::string_view address, std::string_view displayName)
{
  switch (HostTextFault(address, MaxAddressBytes)) {
    case THostTextFault::htfTooLong:
      return "The address is longer than 253 bytes.";
    case THostTextFault::htfEncoding:
      return "The address is not valid UTF-8 text.";
    case THostTextFault::htfControl:
      return "The address holds a control character.";
    case THostTextFault::htfInvisible:
      return "The address holds an invisible or text-direction character.";
    case THostTextFault::htfNone:
      break;
  }
  if (!IsHostAddress(address))
    return NotHostAddressText;
  switch (HostTextFault(displayName, MaxDisplayNameBytes)) {
    case THostTextFault::htfTooLong:
      return "The display name is longer than 1024 bytes.";
    case THostTextFault::htfEncoding:
      return "The display name is not valid UTF-8 text.";
    case THostTextFault::htfControl:
      return "The display name holds a control character.";
    case THostTextFault::htfInvisible:
      return "The display name holds an invisible or text-direction character.";
    case THostTextFault::htfNone:
      break;
  }
  return {};
}

std::string HostProblem(std::string_view address, int32_t port, std::string_view displayName)
{
  std::string problem = HostTextsProblem(address, displayName);
  if (problem.empty() && (port < 1 || port > 65535))
    problem = PortRangeText;
  return problem;
}

std::string VisibleHostText(std::string_view text, size_t maxBytes)
{
  if (HostTextFault(text, maxBytes) == THostTextFault::htfNone)
    return std::string(text);
  const bool cut = text.size() > maxBytes;
  if (cut) {
    size_t end = maxBytes;
    // Back to the start of the character the bound falls into.
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back)
      --end;
    text = text.substr(0, end);
  }
  std::string out;
  out.reserve(text.size() + 3);
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = DecodeUtf8(text, pos);  // U+FFFD for a byte that starts no character
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || IsInvisibleCharacter(c))
      c = 0xFFFD;
    AppendUtf8(out, c);
  }
  if (cut)
    out += "\xE2\x80\xA6";
  return out;
}

namespace {

// The port a URL's scheme stands for, for the TLS services the program probes; 0 for others.
int32_t SchemePort(std::string_view scheme)
{
  static const struct {
    const char* Name;
    int32_t Port;
  } Schemes[] = {{"https", 443}, {"smtp", 25}, {"smtps", 465}, {"imaps", 993}, {"pop3s", 995}, {"mqtts", 8883}};
  for (const auto& s : Schemes)
    if (SameText(scheme, s.Name))
      return s.Port;
  return 0;
}

}  // namespace

bool SplitHostInput(std::string_view text, std::string& address, int32_t& port)
{
  std::string_view hostText = text;
  if (const size_t scheme = hostText.find("://"); scheme != std::string_view::npos) {
    const int32_t schemePort = SchemePort(hostText.substr(0, scheme));
    if (schemePort != 0)
      port = schemePort;
    hostText.remove_prefix(scheme + 3);
    hostText = hostText.substr(0, hostText.find_first_of("/?#"));
  } else {
    hostText = hostText.substr(0, hostText.find('/'));
  }
  return ParseHostPort(hostText, address, port);
}
