// Style sheets and style attributes come from any SVG picture: the sheet parser and the state
// computation over a small tree must end on every input. The input is cut at the first NUL into
// a style sheet and a style attribute.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Quillon.SvgRenderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 16)
    return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string sheet = input.substr(0, nul);
  const std::string style = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  TQuillonSvgRendererBase r;
  float w = 0, h = 0;
  if (!r.LoadFromString("<svg><g id='g' class='a b'><rect id='r' class='warn'/><text id='t'>x</text></g></svg>", w, h))
    return 0;
  r.ParseStyleSheet(sheet);
  TDOMElement* rect = r.FIds->at("r");
  rect->AttrNames.push_back("style");
  rect->AttrValues.push_back(style);
  TQuillonSvgState g, s, t;
  r.ApplyStyle(g, r.FIds->at("g"), r.FRootState);
  r.ApplyStyle(s, rect, g);
  r.ApplyStyle(t, r.FIds->at("t"), s);
  std::string base;
  r.GetBaseValue(base, rect, "fill");
  return 0;
}
