// Feeds arbitrary bytes to the HTTP response parser the way the client does: split at a point the
// input chooses, body pieces copied out, and the peer's close at the end. The first byte picks
// the request method and a small body limit so that both framing and limits get exercised.
#include <cstdint>
#include <cstring>
#include <string>

#include "Corvane.Http.Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const uint8_t control = data[0];
  ++data;
  --size;
  TCorvaneHttpResponseParser parser;
  parser.Reset((control & 1) ? "HEAD" : "GET");
  parser.MaxBodySize = (control & 2) ? 64 : 16777216;
  if (control & 4) {
    parser.MaxLineLength = 32;
    parser.MaxHeaderBlock = 128;
    parser.MaxHeaderFields = 4;
  }
  const size_t step = 1 + (control >> 3);  // 1..32 bytes per read
  std::string buffer;
  std::string body;
  size_t fed = 0;
  for (;;) {
    int consumed = 0;
    TCorvaneHttpFeedResult r =
        parser.Feed(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<int>(buffer.size()), consumed);
    if (consumed < 0 || static_cast<size_t>(consumed) > buffer.size())
      __builtin_trap();
    if (r == TCorvaneHttpFeedResult::frBody) {
      if (parser.DataLength <= 0 && !buffer.empty() && consumed == 0)
        __builtin_trap();
      body.append(reinterpret_cast<const char*>(parser.Data), static_cast<size_t>(parser.DataLength));
    }
    buffer.erase(0, static_cast<size_t>(consumed));
    if (r == TCorvaneHttpFeedResult::frHeaders || r == TCorvaneHttpFeedResult::frBody)
      continue;
    if (r != TCorvaneHttpFeedResult::frNeedMore)
      break;
    if (fed >= size) {
      parser.Finish();
      break;
    }
    size_t n = std::min(step, size - fed);
    buffer.append(reinterpret_cast<const char*>(data) + fed, n);
    fed += n;
  }
  if (parser.MaxBodySize > 0 && static_cast<int64_t>(body.size()) > parser.MaxBodySize)
    __builtin_trap();
  return 0;
}
