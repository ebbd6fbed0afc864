// Test helpers for declaration blocks: parse a block and write its stored values as one line of
// text, ordered by declaration order, so that a table of cases can state what a block holds.
#pragma once

#include <cstdio>
#include <string>
#include <vector>
#include <algorithm>

#include "Quillon.StringId.h"
#include "Quillon.Style.h"

namespace styletest {

// Seven significant digits hide the noise of a float widened to double, and "%g" drops trailing
// zeros, so 2.50 prints as "2.5". From ten million upwards the text turns to exponent form, which
// is why tables expect "1e+07".
inline std::string Num(double v)
{
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

inline std::string UnitName(TQuillonCssUnits u)
{
  if (u == TQuillonCssUnits::cssUnitsNone)
    return "";
  if (u == TQuillonCssUnits::cssUnitsCalc)
    return "calc";
  // Indexed by the enumerator's value, so the entries must keep the order of TQuillonCssUnits; a
  // unit added there needs its name at the same place here.
  static const char* names[] = {"",   "%",  "in",   "cm",   "mm",  "em", "ex",  "pt",  "pc",  "px",  "vw",   "vh",
                                "vmin", "vmax", "rem", "ch", "fr", "cqw", "cqh", "cqi", "cqb", "cqmin", "cqmax"};
  return names[static_cast<int>(u)];
}

// The tests run from the most special form to the plainest, because a predefined keyword or a
// function must not be printed as an ordinary value with a unit. A keyword prints as "pre" and its
// index, so "auto" looked up in "none;auto" gives "pre1".
inline std::string LengthText(const TQuillonCssLength& l)
{
  if (l.IsPredefined())
    return "pre" + std::to_string(l.GetPredef());
  if (l.IsCalcFunction()) {
    static const char* kinds[] = {"", "min", "max", "clamp"};
    std::string s = std::string(kinds[static_cast<int>(l.MathKind)]) + "(";
    // The first term sits in the length's own Value and Percent, the later ones in the Term arrays
    // from index 0, hence i - 1.
    for (int i = 0; i < l.TermCount; ++i) {
      float px = i == 0 ? l.Value : l.TermPx[i - 1];
      float pct = i == 0 ? l.Percent : l.TermPercent[i - 1];
      if (i)
        s += ",";
      s += Num(px) + "px+" + Num(pct) + "%";
    }
    return s + ")";
  }
  if (l.IsPxPercentSum())
    return Num(l.Percent) + "%+" + Num(l.Value) + "px";
  return Num(l.Value) + UnitName(l.Units);
}

inline std::string ColorText(const TQuillonWebColor& c)
{
  if (c.IsCurrentColor)
    return "currentcolor";
  return "rgba(" + std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) + "," +
         std::to_string(c.A) + ")";
}

// Each kind gets its own mark, such as "#" for a keyword or "n" for a number, so a value stored
// under the wrong kind fails a comparison even when its digits agree. A list kind without a list
// prints as empty brackets.
inline std::string ValueText(const TQuillonPropertyValue& v)
{
  std::string s;
  switch (v.Kind) {
    case TQuillonValueKind::vkNone: s = "none"; break;
    case TQuillonValueKind::vkInherit: s = "inherit"; break;
    case TQuillonValueKind::vkKeyword: s = "#" + std::to_string(v.IntValue); break;
    case TQuillonValueKind::vkKeywordList:
      s = "#[";
      for (size_t i = 0; v.IntList && i < v.IntList->size(); ++i)
        s += (i ? "," : "") + std::to_string((*v.IntList)[i]);
      s += "]";
      break;
    case TQuillonValueKind::vkLength: s = LengthText(v.LengthValue); break;
    case TQuillonValueKind::vkLengthList:
      s = "[";
      for (size_t i = 0; v.LengthList && i < v.LengthList->size(); ++i)
        s += (i ? "," : "") + LengthText((*v.LengthList)[i]);
      s += "]";
      break;
    case TQuillonValueKind::vkNumber: s = "n" + Num(v.NumberValue); break;
    case TQuillonValueKind::vkColor: s = ColorText(v.ColorValue); break;
    case TQuillonValueKind::vkString: s = "'" + v.StringValue + "'"; break;
    case TQuillonValueKind::vkStringList:
      s = "'[";
      for (size_t i = 0; v.StringList && i < v.StringList->size(); ++i)
        s += (i ? "|" : "") + (*v.StringList)[i];
      s += "]'";
      break;
    case TQuillonValueKind::vkSizeList:
      s = "[";
      for (size_t i = 0; v.SizeList && i < v.SizeList->size(); ++i)
        s += (i ? "," : "") + LengthText((*v.SizeList)[i].Width) + " " + LengthText((*v.SizeList)[i].Height);
      s += "]";
      break;
    case TQuillonValueKind::vkTokens: {
      std::string text;
      if (v.TokenList)
        CssTokensToText(text, *v.TokenList, 0, -1, true);
      s = std::string(v.HasVar ? "var" : "") + (v.CalcDeferred ? "calc" : "") + "{" + text + "}";
      break;
    }
  }
  if (v.Important)
    s += "!";
  return s;
}

// "name=value; name=value" in declaration order (ties by name).
inline std::string Dump(const TQuillonStyle& style)
{
  std::vector<std::pair<int32_t, std::string>> items;
  for (const auto& [id, v] : style.Values)
    items.push_back({v.Order, StringIdToName(id) + "=" + ValueText(v)});
  // Pairs compare by Order first, so the result does not depend on how Values iterates.
  std::sort(items.begin(), items.end());
  std::string s;
  for (const auto& item : items)
    s += (s.empty() ? "" : "; ") + item.second;
  return s;
}

// The fixed base URL "base:" shows up in the dump wherever a property stores its base, and a block
// that stores nothing gives an empty text.
inline std::string DumpOf(const std::string& block)
{
  TQuillonStyle style;
  style.Parse(block, "base:");
  return Dump(style);
}

}  // namespace styletest
