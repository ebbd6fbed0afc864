/*
 * Turns a computed style into a map from CSS property names to text, so that it can be compared
 * with text from elsewhere. Enumerated properties are looked up by index in semicolon-separated
 * keyword lists, lengths and colours have formatters of their own, and the remaining numbers share
 * one short format. A value with no known text still yields something visible, such as its bare
 * index or a question mark for the unit. Nothing is kept between calls, and the style is only
 * read.
 */
#include "ComputedStyleDump.h"

#include <cmath>
#include <cstdio>

#include "Quillon.StringId.h"
#include "Quillon.Style.h"

namespace wltest {

namespace {

// Six significant digits without trailing zeros: 1.50 gives "1.5" and a third gives "0.333333".
// Differences beyond the sixth digit vanish, and 1234567 comes out as "1.23457e+06".
std::string Number(double v)
{
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// Walks the property's list to the item at index. In "a;bb;c", index 1 starts at 2, ends at the
// next semicolon at 4, and gives "bb".
std::string Keyword(int propertyId, int index)
{
  const std::string list(GetKeywordList(propertyId));
  int i = 0;
  size_t start = 0;
  // The <= lets an empty list count as one empty item; after the last item start is size + 1,
  // which ends the loop.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos)
      end = list.size();
    if (i == index)
      return list.substr(start, end - start);
    ++i;
    start = end + 1;
  }
  // An index outside the list is shown as a number, so it stands out in a comparison.
  return std::to_string(index);
}

}  // namespace

// The order of keywords is part of the contract: a predefined length holds an index into it. With
// "auto;fit-content;min-content", value 2 gives "min-content", and a value past the end gives
// "predefined N". With an empty list, predefined 0 gives an empty text.
std::string ComputedLengthText(const TQuillonCssLength& length, const std::string& keywords)
{
  if (length.IsPredefined()) {
    int i = 0;
    size_t start = 0;
    while (start <= keywords.size()) {
      size_t end = keywords.find(';', start);
      if (end == std::string::npos)
        end = keywords.size();
      if (i == length.GetPredef())
        return keywords.substr(start, end - start);
      ++i;
      start = end + 1;
    }
    return "predefined " + std::to_string(length.GetPredef());
  }
  switch (length.GetUnits()) {
  case TQuillonCssUnits::cssUnitsPx: return Number(length.GetValue()) + "px";
  case TQuillonCssUnits::cssUnitsPercentage: return Number(length.GetValue()) + "%";
  case TQuillonCssUnits::cssUnitsNone: return Number(length.GetValue());
  case TQuillonCssUnits::cssUnitsFr: return Number(length.GetValue()) + "fr";
  case TQuillonCssUnits::cssUnitsCalc:
    // A sum of 50% and 10px gives "calc(50% + 10px)". Other calc values all read "calc()", so two
    // different ones can't be told apart here.
    if (length.IsPxPercentSum())
      return "calc(" + Number(length.GetPercent()) + "% + " + Number(length.GetValue()) + "px)";
    return "calc()";
  // The question mark shows that the unit has no text here.
  default: return Number(length.GetValue()) + "?";
  }
}

// An opaque colour is written as rgb() without alpha, any other as rgba().
std::string ComputedColorText(const TQuillonWebColor& c)
{
  const std::string rgb = std::to_string(c.R) + ", " + std::to_string(c.G) + ", " + std::to_string(c.B);
  if (c.A == 255)
    return "rgb(" + rgb + ")";
  std::string alpha;
  // Finds the fewest decimals that round back to the same alpha byte. For 128, "0.5" gives 127.5,
  // which rounds to 128, so one digit is enough. For 127, "0.5" and "0.50" both lead to 128, and
  // only "0.498" comes back to 127. Three digits suffice for each byte, as their error is at most
  // 0.1275 of a step.
  for (int digits = 1; digits <= 4; ++digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.*f", digits, c.A / 255.0);
    if (std::lround(std::atof(buf) * 255) == c.A) {
      alpha = buf;
      break;
    }
  }
  // Makes "0.0" for a fully transparent colour into "0": first the zero goes, then the point. The
  // search for a point keeps the loop from eating digits of a whole number.
  while (alpha.size() > 1 && alpha.find('.') != std::string::npos && (alpha.back() == '0' || alpha.back() == '.'))
    alpha.pop_back();
  return "rgba(" + rgb + ", " + alpha + ")";
}

// Each entry is formatted on its own, so a property added to the style appears only once it gets a
// line here. The keys are the CSS names, and the map keeps them sorted.
std::map<std::string, std::string> DumpComputedStyle(const TQuillonCssProperties& s)
{
  std::map<std::string, std::string> d;
  // Takes the key and the keyword list from the same id, so it suits only properties that have a
  // list under their own name; the others are written out below.
  auto kw = [&](int id, uint8_t value) { d[StringIdToName(id)] = Keyword(id, value); };
  kw(qsid_position, s.Position);
  kw(qsid_display, s.Display);
  kw(qsid_visibility, s.Visibility);
  kw(qsid_text_align, s.TextAlign);
  kw(qsid_overflow_x, s.OverflowX);
  // The vertical value sits in the field Overflow and uses the list of the shorthand, so key and
  // id differ and kw does not fit.
  d["overflow-y"] = Keyword(qsid_overflow, s.Overflow);
  kw(qsid_white_space, s.WhiteSpace);
  kw(qsid_box_sizing, s.BoxSizing);
  kw(qsid_vertical_align, s.VerticalAlign);
  kw(qsid_float, s.Float);
  kw(qsid_clear, s.Clear);
  kw(qsid_text_transform, s.TextTransform);
  kw(qsid_overflow_wrap, s.OverflowWrap);
  kw(qsid_border_collapse, s.BorderCollapse);
  kw(qsid_table_layout, s.TableLayout);
  kw(qsid_caption_side, s.CaptionSide);
  kw(qsid_list_style_type, s.ListStyleType);
  kw(qsid_list_style_position, s.ListStylePosition);
  kw(qsid_font_style, s.FontStyle);
  kw(qsid_flex_direction, s.FlexDirection);
  kw(qsid_flex_wrap, s.FlexWrap);
  kw(qsid_justify_content, s.JustifyContent);
  kw(qsid_align_items, s.AlignItems);
  kw(qsid_align_self, s.AlignSelf);
  kw(qsid_align_content, s.AlignContent);
  // Position in these lists is the predefined value, so a keyword may be added at the end but not
  // moved. The maximum sizes need their own list, because their value 0 means "none" where the
  // others have "auto".
  const std::string sizeKeywords = "auto;fit-content;min-content;max-content";
  d["width"] = ComputedLengthText(s.Width, sizeKeywords);
  d["height"] = ComputedLengthText(s.Height, sizeKeywords);
  d["min-width"] = ComputedLengthText(s.MinWidth, sizeKeywords);
  d["min-height"] = ComputedLengthText(s.MinHeight, sizeKeywords);
  d["max-width"] = ComputedLengthText(s.MaxWidth, "none;fit-content;min-content;max-content");
  d["max-height"] = ComputedLengthText(s.MaxHeight, "none;fit-content;min-content;max-content");
  d["margin-left"] = ComputedLengthText(s.Margins.Left, "auto");
  d["margin-right"] = ComputedLengthText(s.Margins.Right, "auto");
  d["margin-top"] = ComputedLengthText(s.Margins.Top, "auto");
  d["margin-bottom"] = ComputedLengthText(s.Margins.Bottom, "auto");
  d["padding-left"] = ComputedLengthText(s.Paddings.Left, "");
  d["padding-right"] = ComputedLengthText(s.Paddings.Right, "");
  d["padding-top"] = ComputedLengthText(s.Paddings.Top, "");
  d["padding-bottom"] = ComputedLengthText(s.Paddings.Bottom, "");
  d["left"] = ComputedLengthText(s.Offsets.Left, "auto");
  d["top"] = ComputedLengthText(s.Offsets.Top, "auto");
  d["right"] = ComputedLengthText(s.Offsets.Right, "auto");
  d["bottom"] = ComputedLengthText(s.Offsets.Bottom, "auto");
  d["text-indent"] = ComputedLengthText(s.TextIndent, "");
  // The unit is not looked at: the font size is taken to be in pixels already.
  d["font-size"] = Number(s.FontSize.GetValue()) + "px";
  d["font-weight"] = Number(s.FontWeight.GetValue());
  d["font-family"] = s.FontFamily;
  // Any predefined line height reads "normal", whatever its index; z-index below treats "auto" the
  // same way.
  d["line-height"] = s.LineHeight.IsPredefined() ? "normal" : ComputedLengthText(s.LineHeight, "normal");
  d["z-index"] = s.ZIndex.IsPredefined() ? "auto" : std::to_string(s.GetZIndex());
  d["opacity"] = Number(s.Opacity);
  d["order"] = std::to_string(s.Order);
  d["flex-grow"] = Number(s.FlexGrow);
  d["flex-shrink"] = Number(s.FlexShrink);
  d["flex-basis"] = ComputedLengthText(s.FlexBasis, "auto;content;fit-content;min-content;max-content");
  d["row-gap"] = ComputedLengthText(s.RowGap, "normal");
  d["column-gap"] = ComputedLengthText(s.ColumnGap, "normal");
  d["color"] = ComputedColorText(s.Color);
  d["background-color"] = ComputedColorText(s.Background->Color);
  // Holds pointers into s, so the borders are not copied; the table lives no longer than this
  // call.
  const struct {
    const char* side;
    const TQuillonCssBorder* border;
  } sides[] = {{"left", &s.Borders.Left}, {"top", &s.Borders.Top}, {"right", &s.Borders.Right}, {"bottom", &s.Borders.Bottom}};
  for (const auto& side : sides) {
    const std::string prefix = std::string("border-") + side.side;
    d[prefix + "-width"] = ComputedLengthText(side.border->Width, "");
    // All four sides, and the outline below, share the keyword list of the left border, so their
    // style values must be numbered alike.
    d[prefix + "-style"] = Keyword(qsid_border_left_style, side.border->Style);
    d[prefix + "-color"] = ComputedColorText(side.border->Color);
  }
  d["text-emphasis-color"] = ComputedColorText(s.TextEmphasisColor);
  d["outline-width"] = Number(s.OutlineWidth) + "px";
  d["outline-style"] = Keyword(qsid_border_left_style, s.OutlineStyle);
  d["outline-color"] = ComputedColorText(s.OutlineColor);
  d["cursor"] = s.Cursor;
  // Zero or less stands for no ratio.
  d["aspect-ratio"] = s.AspectRatio > 0 ? Number(s.AspectRatio) : "auto";
  std::string lines;
  // The lines are bits that may be combined, written in this fixed order: 5 is 1 + 4 and gives
  // "underline line-through".
  for (const auto& [bit, name] : {std::pair{1u, "underline"}, std::pair{2u, "overline"}, std::pair{4u, "line-through"}})
    if (s.TextDecorationLine & bit)
      lines += (lines.empty() ? "" : " ") + std::string(name);
  d["text-decoration-line"] = lines.empty() ? "none" : lines;
  return d;
}

}  // namespace wltest
