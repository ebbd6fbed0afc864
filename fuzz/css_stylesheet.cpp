// A whole style sheet: parsed (with a font-face registry and a media attribute), sorted, indexed
// and evaluated under two feature sets.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Quillon.Stylesheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  TQuillonFontFaceRegistry registry;
  TQuillonStylesheet sheet;
  sheet.FontFaces = &registry.Entries;
  auto* media = new TQuillonMediaQueryListList;
  media->Add(ParseMediaQueryList("screen").release());
  sheet.Parse(text, "http://example.org/", static_cast<uint8_t>(size % 3), media, true);
  sheet.SortSelectors();
  TQuillonMediaFeatures a, b;
  a.MediaType = b.MediaType = 3;
  a.Width = 800;
  a.Height = 600;
  b.Width = 300;
  b.Height = 900;
  b.PrefersDark = 1;
  sheet.ApplyMediaFeatures(a);
  sheet.IsMediaChanged(a, b);
  sheet.ApplyMediaFeatures(b);
  sheet.GetUnindexedSelectors();
  return 0;
}
