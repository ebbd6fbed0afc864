#include "Core.Host.h"

#include "Base.Unicode.h"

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

THostTextFault HostTextFault(std::string_view text, size_t maxBytes)
{
  if (text.size() > maxBytes)
    return THostTextFault::htfTooLong;
  if (!IsValidUtf8(text))
    return THostTextFault::htfEncoding;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = DecodeUtf8(text, pos);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
      return THostTextFault::htfControl;
  }
  return THostTextFault::htfNone;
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
    case THostTextFault::htfNone:
      break;
  }
  switch (HostTextFault(displayName, MaxDisplayNameBytes)) {
    case THostTextFault::htfTooLong:
      return "The display name is longer than 1024 bytes.";
    case THostTextFault::htfEncoding:
      return "The display name is not valid UTF-8 text.";
    case THostTextFault::htfControl:
      return "The display name holds a control character.";
    case THostTextFault::htfNone:
      break;
  }
  return {};
}
