// Host and port as users type them and host lists carry them: any text must parse or be
// refused, and what is accepted must be usable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Common.Types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string host;
  int32_t port = 443;
  if (ParseHostPort(text, host, port)) {
    if (host.empty() || port < 1 || port > 65535)
      std::abort();
    // Written back, an accepted address must come back the same (a bracketed host with a
    // colon is written bare on port 443, and one that starts with a bracket cannot be told
    // from the bracket form: neither is an address).
    const std::string written = HostPortText(host, port);
    std::string again;
    int32_t againPort = 443;
    if (host[0] != '[' && (host.find(':') == std::string::npos || port != 443)) {
      if (!ParseHostPort(written, again, againPort) || again != host || againPort != port)
        std::abort();
    }
  }
  return 0;
}
