// Compares the declarations an element's presentational attributes produced with those a CSS
// text declares, over the properties the presentational attributes can touch: a missing or extra
// declaration shows as a difference.
#pragma once

#include <cstdio>
#include <string>

#include "Quillon.HtmlTag.h"
#include "Quillon.StringId.h"
#include "Quillon.Style.h"

namespace domtest {

inline std::string ValueText(const TQuillonPropertyValue& v)
{
  char buf[160];
  std::snprintf(buf, sizeof buf, "kind %d int %d len %g/%d color %s str '%s'", static_cast<int>(v.Kind), v.IntValue,
                static_cast<double>(v.LengthValue.GetValue()), static_cast<int>(v.LengthValue.GetUnits()),
                v.ColorValue.ToHex().c_str(), v.StringValue.c_str());
  return buf;
}

// Empty when the declarations agree; otherwise one line per differing property.
inline std::string DeclarationDifferences(const TQuillonHtmlTag& e, const std::string& expectedCss)
{
  TQuillonStyle expected;
  expected.Parse(expectedCss, std::string());
  static const int ids[] = {
      qsid_background_color, qsid_background_image, qsid_color, qsid_text_align, qsid_font_family, qsid_font_size,
      qsid_list_style_type, qsid_border_top_style, qsid_border_right_style, qsid_border_bottom_style,
      qsid_border_left_style, qsid_border_top_color, qsid_border_bottom_color, qsid_border_top_width,
      qsid_border_right_width, qsid_border_bottom_width, qsid_border_left_width, qsid_height, qsid_width,
      qsid_margin_left, qsid_margin_right, qsid__quillon_border_spacing_x, qsid__quillon_border_spacing_y,
      qsid_border_collapse, qsid_padding_top, qsid_padding_left, qsid_vertical_align};
  std::string differences;
  for (int id : ids) {
    const std::string got = ValueText(e.Declared->GetProperty(id));
    const std::string want = ValueText(expected.GetProperty(id));
    if (got != want)
      differences += StringIdToName(id) + ": got " + got + ", want " + want + "\n";
  }
  return differences;
}

}  // namespace domtest
