// Media query lists of any shape, evaluated under a few feature sets.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Quillon.MediaQuery.h"

// The results of Matches are dropped, so a run fails only by crashing or by a sanitizer's report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto list = ParseMediaQueryList(text);
  TQuillonMediaFeatures f;
  const float sizes[][2] = {{800, 600}, {0, 0}, {600, 600}, {1e30f, 1}};
  for (const auto& s : sizes) {
    f.MediaType = static_cast<uint8_t>(size % 4);
    f.Width = f.DeviceWidth = s[0];
    f.Height = f.DeviceHeight = s[1];
    f.Color = 8;
    f.Resolution = 96;
    // The feature set is kept across passes, so this flips the preference for each size in turn.
    f.PrefersDark = !f.PrefersDark;
    list->Matches(f);
  }
  return 0;
}
