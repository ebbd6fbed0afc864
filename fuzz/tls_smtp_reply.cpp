// Feeds arbitrary bytes to the SMTP reply parser the way the client does, in pieces whose size
// the first byte picks, and checks what comes out against the parser's limits. A parser fault
// resets the parser and the rest of the input carries on, as a fresh connection would.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "Corvane.Smtp.Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const size_t step = 1 + (data[0] & 63);
  ++data;
  --size;
  TCorvaneSmtpReplyParser parser;
  TCorvaneSmtpCapabilities caps;
  for (size_t fed = 0; fed < size;) {
    const size_t n = std::min(step, size - fed);
    try {
      parser.Feed(data + fed, static_cast<int32_t>(n));
      std::unique_ptr<TCorvaneSmtpReply> reply;
      while (parser.TryReadReply(reply)) {
        if (reply->Code < 100 || reply->Code > 599 || reply->Lines.empty() ||
            reply->Lines.size() > static_cast<size_t>(TCorvaneSmtpReplyParser::MaxLines))
          __builtin_trap();
        for (const std::string& line : reply->Lines)
          if (line.size() > static_cast<size_t>(TCorvaneSmtpReplyParser::MaxLineLength))
            __builtin_trap();
        caps.LoadFromReply(reply.get());
        caps.Has("STARTTLS");
        caps.SupportsAuth(TCorvaneSmtpAuthMechanism::amPlain);
        if (!reply->Lines.empty()) {
          try {
            SmtpBase64Decode(reply->Lines[0]);
          } catch (const ECorvaneException&) {
          }
        }
      }
    } catch (const ECorvaneException&) {
      parser.Reset();
    }
    if (parser.BufferedCount() > TCorvaneSmtpReplyParser::MaxBuffered)
      __builtin_trap();
    fed += n;
  }
  return 0;
}
