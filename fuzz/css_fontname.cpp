// Font data of any shape into the family-name reader: it must never read outside the data and
// must always give well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Quillon.FontDescription.h"
#include "Quillon.FontFace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> copy(data, data + size);
  const std::string name = ReadFontFamilyName(copy.data(), copy.size());
  if (!IsWellFormedUtf8(name))
    std::abort();
  return 0;
}
