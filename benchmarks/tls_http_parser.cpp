// Throughput of the HTTP response parser on a 64 KiB body, framed by length and chunked, fed
// in 32 KiB reads as the client does.
#include <benchmark/benchmark.h>

#include <string>

#include "Corvane.Http.Protocol.h"

namespace {

// Two builders make a complete response in memory, and one loop feeds it to a single reused
// parser, advancing by what the parser consumed, until a result is neither headers nor body.
std::string LengthResponse()
{
  return "HTTP/1.1 200 OK\r\nContent-Type: application/pkix-cert\r\nContent-Length: 65536\r\n\r\n" + std::string(65536, 'x');
}

std::string ChunkedResponse()
{
  std::string r = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Chunk sizes are hexadecimal: 400 is 1024 bytes, and 64 such chunks make 65536, the same body
  // as the other response.
  for (int i = 0; i < 64; ++i)
    r += "400\r\n" + std::string(1024, 'x') + "\r\n";
  return r + "0\r\n\r\n";
}

void Parse(benchmark::State& state, const std::string& response)
{
  TCorvaneHttpResponseParser parser;
  for (auto _ : state) {
    parser.Reset("GET");
    size_t pos = 0;
    int64_t body = 0;
    for (;;) {
      // The slice is an upper limit; bytes left unconsumed are offered again on the next pass.
      int count = static_cast<int>(std::min<size_t>(32768, response.size() - pos));
      int consumed = 0;
      auto r = parser.Feed(reinterpret_cast<const uint8_t*>(response.data() + pos), count, consumed);
      pos += static_cast<size_t>(consumed);
      if (r == TCorvaneHttpFeedResult::frBody)
        body += parser.DataLength;
      else if (r != TCorvaneHttpFeedResult::frHeaders)
        break;
    }
    benchmark::DoNotOptimize(body);
  }
  // Counts the whole response, framing included: each 1024-byte chunk adds 1031 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(response.size()));
}

void BM_HttpParseContentLength(benchmark::State& state) { Parse(state, LengthResponse()); }
void BM_HttpParseChunked(benchmark::State& state) { Parse(state, ChunkedResponse()); }

}  // namespace

BENCHMARK(BM_HttpParseContentLength);
BENCHMARK(BM_HttpParseChunked);
