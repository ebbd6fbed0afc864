// Selector lists of any shape: parsed with every flag combination, with and without quirks, then
// specificity and the cascade sort.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Quillon.CssSelector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (uint8_t flags = 0; flags < 4; ++flags) {
    auto list = ParseSelectorText(text, flags, (flags & 1) != 0);
    int order = static_cast<int>(list.size());
    for (auto& s : list) {
      s->Order = --order;
      s->CalcSpecificity();
      s->HasCondition(TQuillonSelectorKind::skPseudoClass, "hover");
    }
    SortCssSelectors(list);
  }
  ParseAnB(text);
  return 0;
}
