// A declaration block of any shape into a style: every grammar, every shorthand, merging,
// deferred calc resolved with metrics, and the values read back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Quillon.StringId.h"
#include "Quillon.Style.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  TQuillonStyle style;
  style.Parse(text, "base/");

  TQuillonStyle merged;
  merged.Parse("color: red; margin: 1px !important", "");
  merged.Combine(style);
  merged.Combine(style);

  TQuillonCalcContext context;
  context.Em = 16;
  context.Rem = 16;
  context.Ex = 8;
  context.Ch = 0;  // unknown: calc() with ch fails
  context.ViewportWidth = 800;
  context.ViewportHeight = 600;
  merged.ResolveDeferredProperties(context);

  size_t checksum = 0;
  for (const auto& [id, value] : merged.Values) {
    TQuillonPropertyValue copy = TQuillonPropertyValue::Copy(value);
    checksum += static_cast<size_t>(id) + static_cast<size_t>(copy.Kind) + (copy.TokenList ? 1 : 0);
  }
  // The same text as a single presentational value of a few properties.
  style.AddPropertyText(qsid_width, text, "", false);
  style.AddPropertyText(qsid_background, text, "", true);
  style.AddPropertyText(qsid_font, text, "", false);
  style.Clear();
  return checksum == 1 ? 1 : 0;
}
