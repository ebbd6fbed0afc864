// Host-list lines as files bring them: any line parses or is refused, an accepted one names a
// host and a port in range with texts that can be stored as they are, and the fields never hold
// a quote that was not doubled inside quotes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core.Host.h"
#include "GUI.Main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string line(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields;
  std::string address, name;
  int32_t port = 0;
  if (ParseImportLine(line, fields, address, port, name)) {
    if (address.empty() || port < 1 || port > 65535 || fields.empty())
      std::abort();
    if (!HostTextsProblem(address, name).empty() || address.size() > MaxAddressBytes ||
        name.size() > MaxDisplayNameBytes)
      std::abort();
  }
  for (char separator : {',', '\t', ';', '\0'}) {
    SplitImportFields(line, separator, fields);
    if (fields.empty())
      std::abort();
    size_t quotes = 0;
    for (char c : line)
      quotes += c == '"';
    size_t kept = 0;
    for (const std::string& f : fields) {
      for (char c : f)
        kept += c == '"';
      if (!f.empty() && (static_cast<unsigned char>(f.front()) < 33 || static_cast<unsigned char>(f.back()) < 33))
        std::abort();
    }
    if (kept * 2 > quotes)
      std::abort();
  }
  return 0;
}
