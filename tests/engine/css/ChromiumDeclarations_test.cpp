// Headless Chromium as the oracle for declarations: a fixture page sets each declaration on an
// element's style and records the longhands Chromium then holds (see
// tests/engine/css/chromium/declarations). Here every declaration is parsed into a block, the
// stored longhands are written back as CSS text under Chromium's longhand names, and both sides
// must agree: a declaration Chromium drops is dropped here too, and each longhand stored here
// has Chromium's value. Longhands Chromium also resets that the engine has no use for are
// ignored; the departures the engine makes on purpose are listed with their reasons.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <fstream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "ChromiumExpectations.h"
#include "JsonLite.h"
#include "Quillon.FontDescription.h"
#include "Quillon.StringId.h"
#include "Quillon.Style.h"
#include "StyleDump.h"
#include "TestSupport.h"

namespace {

using Longhands = std::map<std::string, std::string>;

// Runs the declaration parser against recorded Chromium results and against itself. For each
// recorded case WriteBack turns the stored values into CSS text, NormaliseTheirs brings Chromium's
// text to the same spelling, and the two maps are compared by longhand name, with blanks and quote
// style evened out. Declarations listed in Departures are handed over as known differences. The
// two conversions must stay in step: a new spelling on one side needs its match on the other.
// Further tests cover the loader of the recordings and the agreement between the two ways of
// parsing a block.
const char* const Page = "tests/engine/css/chromium/declarations/corpus.html";

// Six significant digits, which hides float noise: 0.1f comes out as "0.1".
std::string Num(double v)
{
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Keywords of the lengths a property stores as a predefined value.
std::string LengthKeywords(const std::string& name)
{
  // The position of a word is the number GetPredef returns, so the order has to follow the
  // engine's own numbering. "track" is not a property but the name GridTracksCss passes for the
  // sizes in a track list.
  static const std::map<std::string, std::string> keywords = {
      {"z-index", "auto"},
      {"width", "auto;fit-content;min-content;max-content"},
      {"height", "auto;fit-content;min-content;max-content"},
      {"min-width", "auto;fit-content;min-content;max-content"},
      {"min-height", "auto;fit-content;min-content;max-content"},
      {"max-width", "none;fit-content;min-content;max-content"},
      {"max-height", "none;fit-content;min-content;max-content"},
      {"line-height", "normal"},
      {"font-size", "xx-small;x-small;small;medium;large;x-large;xx-large;smaller;larger"},
      {"text-decoration-thickness", "auto;from-font"},
      {"flex-basis", "auto;content;fit-content;min-content;max-content"},
      {"row-gap", "normal"},
      {"column-gap", "normal"},
      {"font-weight", "normal;bold;bolder;lighter"},
      {"top", "auto"}, {"right", "auto"}, {"bottom", "auto"}, {"left", "auto"},
      {"margin-top", "auto"}, {"margin-right", "auto"}, {"margin-bottom", "auto"}, {"margin-left", "auto"},
      {"track", "auto;min-content;max-content"},
  };
  auto it = keywords.find(name);
  // An unknown name gives an empty list, from which Item then returns "?".
  return it == keywords.end() ? std::string() : it->second;
}

std::string Item(const std::string& list, int index)
{
  std::vector<std::string> items;
  std::stringstream s(list);
  std::string item;
  while (std::getline(s, item, ';'))
    items.push_back(item);
  // Item("auto;cover;contain", 1) is "cover". An index out of range gives "?", which shows up as a
  // mismatch in the report instead of a crash.
  return index >= 0 && index < static_cast<int>(items.size()) ? items[static_cast<size_t>(index)] : "?";
}

std::string PxPct(float px, float pct)
{
  // Tested first, so a length that is zero in both parts is written "0px" and not "0%".
  if (pct == 0)
    return Num(px) + "px";
  if (px == 0)
    return Num(pct) + "%";
  // The sign is written as the operator and the amount without it: -5 and 100 give "calc(100% -
  // 5px)", percent first.
  return "calc(" + Num(pct) + "% " + (px < 0 ? "- " : "+ ") + Num(std::fabs(px)) + "px)";
}

std::string LengthCss(const TQuillonCssLength& l, const std::string& keywordsOf)
{
  // Checked before the other forms, since a predefined value holds a keyword number and no length
  // to print.
  if (l.IsPredefined())
    return Item(LengthKeywords(keywordsOf), l.GetPredef());
  if (l.IsCalcFunction()) {
    // min() or max() of one term equals that term, so it is written without the function. clamp()
    // is left out of this shortcut.
    if (l.TermCount == 1 && l.MathKind != TQuillonMathKind::mkClamp)
      return PxPct(l.Value, l.Percent);
    // Indexed by MathKind, so the order must match the enum.
    static const char* names[] = {"", "min", "max", "clamp"};
    std::string s = std::string(names[static_cast<int>(l.MathKind)]) + "(";
    for (int i = 0; i < l.TermCount; ++i) {
      s += i ? ", " : "";
      // The first term sits in Value and Percent, the later ones in the Term arrays from index 0.
      // For min(10px, 50%) that is Value 10, then TermPercent[0] 50.
      s += i == 0 ? PxPct(l.Value, l.Percent) : PxPct(l.TermPx[i - 1], l.TermPercent[i - 1]);
    }
    return s + ")";
  }
  if (l.IsPxPercentSum())
    return PxPct(l.Value, l.Percent);
  return Num(l.Value) + styletest::UnitName(l.Units);
}

std::string ColorCss(const TQuillonWebColor& c)
{
  // Comes first because the channels do not say that a colour is currentcolor.
  if (c.IsCurrentColor)
    return "currentcolor";
  // Alpha is written as a byte from 0 to 255, not as CSS's fraction; NormaliseColour converts
  // Chromium's colours to the same form.
  return "rgba(" + std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) + "," +
         std::to_string(c.A) + ")";
}

std::string TokensCss(const TQuillonCssTokenList& list, const char* separator)
{
  std::string s, piece;
  for (int i = 0; i < list.Count(); ++i) {
    CssTokenToText(list[i], piece, true);
    // The separator goes between top-level tokens. WriteBack passes a comma for background-image,
    // where the tokens are layers, and a blank elsewhere.
    s += (i ? separator : "") + piece;
  }
  return s;
}

std::string KeywordName(int id, int index)
{
  // The outline style is looked up in the keyword list of the border styles.
  if (id == qsid_outline_style)
    id = qsid_border_top_style;
  return Item(std::string(GetKeywordList(id)), index);
}

std::string AlignmentCss(int32_t v)
{
  // The low byte is an index into the align-items keywords and the bits above it are flags. 1024
  // plus the index of center gives "unsafe center", whereas the two baseline flags replace the
  // word altogether.
  const std::string word = Item(std::string(GetKeywordList(qsid_align_items)), v & 255);
  if (v & 256)
    return "baseline";
  if (v & 512)
    return "last baseline";
  if (v & 1024)
    return "unsafe " + word;
  if (v & 2048)
    return "safe " + word;
  return word;
}

std::string GridLineCss(const TQuillonCssLength& l)
{
  if (l.IsPredefined())
    return "auto";
  // A span is stored as a negative plain number: -2 is "span 2", while 3 is line "3".
  if (l.Units == TQuillonCssUnits::cssUnitsNone && l.Value < 0)
    return "span " + Num(-l.Value);
  return Num(l.Value);
}

std::string GridTracksCss(const TQuillonPropertyValue& v)
{
  // A single length in place of a list means there are no tracks.
  if (v.Kind == TQuillonValueKind::vkLength)
    return "none";
  std::string s;
  const auto& list = *v.LengthList;
  for (size_t i = 0; i < list.size(); ++i) {
    s += s.empty() ? "" : " ";
    // minmax() takes three entries: the marker, the minimum and the maximum. Marker, 100px, auto
    // becomes "minmax(100px, auto)". The size check keeps the two reads inside the list.
    if (list[i].IsPredefined() && list[i].GetPredef() == MinMaxTrackMarker && i + 2 < list.size()) {
      s += "minmax(" + LengthCss(list[i + 1], "track") + ", " + LengthCss(list[i + 2], "track") + ")";
      // With the loop's own step this passes all three entries; otherwise the two sizes would be
      // written again as separate tracks.
      i += 2;
    } else {
      s += LengthCss(list[i], "track");
    }
  }
  return s;
}

// The stored longhands of a block written back as CSS under Chromium's longhand names.
Longhands WriteBack(const TQuillonStyle& style)
{
  Longhands out;
  // The engine stores the two radii of a corner under separate ids, Chromium one longhand per
  // corner. Halves are gathered here and joined after the loop, as they need not arrive together.
  std::map<std::string, std::string> radiusX, radiusY;
  for (const auto& [id, v] : style.Values) {
    std::string name = StringIdToName(id);
    std::string css;
    if (v.Kind == TQuillonValueKind::vkInherit) {
      css = "inherit";
    } else if (v.Kind == TQuillonValueKind::vkTokens) {
      if (const std::vector<int>* longhands = GetShorthandLonghands(id)) {
        // A shorthand waiting for var(): its longhands have no value of their own yet.
        for (int longhand : *longhands)
          out[StringIdToName(longhand)] = "";
        // The shorthand's own name must not get into the result, as Chromium's side lists
        // longhands.
        continue;
      }
      css = v.TokenList ? TokensCss(*v.TokenList, " ") : "";
      if (id == qsid_background_image)
        css = TokensCss(*v.TokenList, ", ");
    } else {
      switch (v.Kind) {
        case TQuillonValueKind::vkKeyword:
          if (id == qsid_align_items || id == qsid_align_self || id == qsid_justify_items || id == qsid_justify_self) {
            css = AlignmentCss(v.IntValue);
          } else if (id == qsid_text_decoration_line) {
            // One bit per word, from the lowest: 5 gives "underline line-through", 0 gives "none".
            static const char* words[] = {"underline", "overline", "line-through"};
            for (int b = 0; b < 3; ++b)
              if (v.IntValue & (1 << b))
                css += (css.empty() ? "" : " ") + std::string(words[b]);
            if (css.empty())
              css = "none";
          } else if (id == qsid_text_emphasis_position) {
            // The top bit is over, 1 is under, 2 is left and 4 is right; 0x80000000 with 4 gives
            // "over right". A part that was not given is left out, with its blank.
            const uint32_t bits = static_cast<uint32_t>(v.IntValue);
            css = (bits & 0x80000000u) ? "over" : (bits & 1u) ? "under" : "";
            const char* side = (bits & 2u) ? "left" : (bits & 4u) ? "right" : "";
            css += (css.empty() || !*side ? "" : " ") + std::string(side);
          } else if (id == qsid_order) {
            // order stores its integer under the keyword kind, so the number is printed and not
            // looked up in a list.
            css = std::to_string(v.IntValue);
          } else {
            css = KeywordName(id, v.IntValue);
          }
          break;
        case TQuillonValueKind::vkKeywordList:
          for (size_t i = 0; i < v.IntList->size(); ++i)
            css += (i ? ", " : "") + KeywordName(id, (*v.IntList)[i]);
          break;
        // A template with a single length means none. The range test on the grid line ids relies
        // on the ids from qsid_grid_column_start to qsid_grid_row_end being consecutive.
        case TQuillonValueKind::vkLength:
          if (id == qsid_grid_template_columns || id == qsid_grid_template_rows)
            css = "none";
          else if (id >= qsid_grid_column_start && id <= qsid_grid_row_end)
            css = GridLineCss(v.LengthValue);
          else
            css = LengthCss(v.LengthValue, name);
          break;
        case TQuillonValueKind::vkLengthList:
          if (id == qsid_grid_template_columns || id == qsid_grid_template_rows) {
            css = GridTracksCss(v);
          } else {
            for (size_t i = 0; i < v.LengthList->size(); ++i)
              css += (i ? ", " : "") + LengthCss((*v.LengthList)[i], name);
          }
          break;
        case TQuillonValueKind::vkNumber:
          css = Num(v.NumberValue);
          break;
        case TQuillonValueKind::vkColor:
          css = ColorCss(v.ColorValue);
          break;
        case TQuillonValueKind::vkString:
          // For list-style-image the string is the address itself: empty means none, anything else
          // is wrapped in url() without quotes, the form NormaliseTheirs produces too.
          css = v.StringValue;
          if (id == qsid_list_style_image)
            css = css.empty() ? "none" : "url(" + css + ")";
          break;
        case TQuillonValueKind::vkStringList:
          for (size_t i = 0; i < v.StringList->size(); ++i)
            css += (i ? " " : "") + (*v.StringList)[i];
          break;
        case TQuillonValueKind::vkSizeList:
          for (size_t i = 0; i < v.SizeList->size(); ++i) {
            const TQuillonCssSize& size = (*v.SizeList)[i];
            static const char* keywords = "auto;cover;contain";
            // Size keywords have their own list here, which is why LengthCss is called without a
            // property name.
            auto part = [&](const TQuillonCssLength& l) {
              return l.IsPredefined() ? Item(keywords, l.GetPredef()) : LengthCss(l, "");
            };
            std::string w = part(size.Width), h = part(size.Height);
            // Equal keywords are written once, so "auto auto" becomes "auto", but equal lengths
            // keep both: "50% 50%" stays as it is.
            css += (i ? ", " : "") + ((w == h && (w == "auto" || w == "cover" || w == "contain")) ? w : w + " " + h);
          }
          break;
        // Other kinds leave the text empty, which the comparison then shows against Chromium's
        // value.
        default:
          break;
      }
    }
    // Chromium's names for what the engine stores under its own ids.
    if (name == "background-image-baseurl" || name == "list-style-image-baseurl")
      continue;
    if (name.size() > 9 && name.find("-radius-") != std::string::npos) {
      // Cuts off the last two characters, "-x" or "-y", so both halves share the corner's name as
      // their key.
      const std::string corner = name.substr(0, name.size() - 2);
      (name.back() == 'x' ? radiusX : radiusY)[corner] = css;
      continue;
    }
    if (name == "white-space") {
      // Two parallel tables indexed by the stored white-space keyword, since Chromium splits it
      // into two longhands. Index 3 gives "preserve-breaks" and "wrap". A keyword added to the
      // engine's list needs an entry in both.
      static const char* collapse[] = {"collapse", "collapse", "preserve", "preserve-breaks", "preserve"};
      static const char* wrap[] = {"wrap", "nowrap", "nowrap", "wrap", "wrap"};
      if (v.Kind == TQuillonValueKind::vkKeyword) {
        out["white-space-collapse"] = collapse[v.IntValue];
        out["text-wrap-mode"] = wrap[v.IntValue];
      }
      continue;
    }
    // The engine keeps one overflow value, compared here as overflow-y. These names must match
    // Chromium's exactly, because the comparison looks values up by name.
    if (name == "overflow")
      name = "overflow-y";
    else if (name == "font-variant")
      name = "font-variant-caps";
    else if (name == "-quillon-border-spacing-x")
      name = "-webkit-border-horizontal-spacing";
    else if (name == "-quillon-border-spacing-y")
      name = "-webkit-border-vertical-spacing";
    out[name] = css;
  }
  for (const auto& [corner, x] : radiusX) {
    // A corner without a vertical radius uses the horizontal one. Equal radii are written once,
    // "10px", and different ones as "10px 5px".
    const std::string y = radiusY.count(corner) ? radiusY[corner] : x;
    out[corner] = x == y ? x : x + " " + y;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Chromium's side

const std::map<std::string, std::string>& InitialValues()
{
  // Chromium may report "initial" for a longhand that a shorthand resets, where the engine stores
  // the real value. An initial for a name not listed here stays as it is and shows up as a
  // difference.
  static const std::map<std::string, std::string> initial = {
      {"background-image", "none"},        {"background-position-x", "0%"},
      {"background-position-y", "0%"},     {"background-size", "auto"},
      {"background-repeat", "repeat"},     {"background-attachment", "scroll"},
      {"background-origin", "padding-box"}, {"background-clip", "border-box"},
      {"background-color", "rgba(0,0,0,0)"}, {"list-style-position", "outside"},
      {"list-style-image", "none"},        {"list-style-type", "disc"},
      {"text-decoration-thickness", "auto"}, {"text-decoration-style", "solid"},
      {"text-decoration-color", "currentcolor"}, {"outline-color", "currentcolor"},
      {"flex-grow", "0"},                  {"flex-shrink", "1"},
      {"flex-basis", "auto"},              {"display", "inline"},
      {"visibility", "visible"},
  };
  return initial;
}

// Longhands that Chromium resets with shorthands the engine reads, and the engine has no use for.
bool IgnoredLonghand(const std::string& name)
{
  // Filtered on Chromium's side alone: if the engine began to store one of these, it would count
  // as an extra longhand and fail the case.
  static const std::set<std::string> ignored = {
      "border-image-source", "border-image-slice", "border-image-width", "border-image-outset",
      "border-image-repeat", "font-variant-ligatures", "font-variant-numeric", "font-variant-east-asian",
      "font-variant-alternates", "font-variant-position", "font-variant-emoji", "font-size-adjust",
      "font-language-override", "font-kerning", "font-optical-sizing", "font-feature-settings",
      "font-variation-settings", "font-stretch"};
  return ignored.count(name) != 0;
}

std::vector<std::string> SplitList(const std::string& s)
{
  std::vector<std::string> parts;
  // Commas inside parentheses do not split: "red, rgb(1, 2, 3)" has two parts.
  int depth = 0;
  std::string current;
  for (char c : s) {
    if (c == '(')
      ++depth;
    if (c == ')')
      --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  // The last part has no comma after it. An empty text therefore gives one empty part, not none.
  parts.push_back(current);
  for (auto& p : parts) {
    while (!p.empty() && p.front() == ' ')
      p.erase(p.begin());
    while (!p.empty() && p.back() == ' ')
      p.pop_back();
  }
  return parts;
}

std::string JoinList(const std::vector<std::string>& parts)
{
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i)
    s += (i ? ", " : "") + parts[i];
  return s;
}

std::string NormaliseColour(const std::string& value)
{
  std::smatch m;
  static const std::regex rgb(R"(rgba?\((\d+), (\d+), (\d+)(?:, ([0-9.]+))?\))");
  if (std::regex_match(value, m, rgb)) {
    // Fraction to byte: 0.5 * 255 = 127.5 rounds to 128. A colour without alpha is opaque, 255.
    // Text that does not match, such as currentcolor, is returned unchanged.
    int a = m[4].matched ? static_cast<int>(std::nearbyint(std::stod(m[4]) * 255)) : 255;
    return "rgba(" + std::string(m[1]) + "," + std::string(m[2]) + "," + std::string(m[3]) + "," +
           std::to_string(a) + ")";
  }
  return value;
}

std::string ExpandRepeats(std::string value)
{
  // The repeated text may hold no parentheses, so an inner repeat() is expanded before the one
  // around it. "repeat(2, 10px auto)" becomes "10px auto 10px auto".
  static const std::regex repeat(R"(repeat\((\d+), ([^()]*)\))");
  std::smatch m;
  while (std::regex_search(value, m, repeat)) {
    std::string expanded;
    for (int i = 0; i < std::stoi(m[1]); ++i)
      expanded += (i ? " " : "") + std::string(m[2]);
    // m points into value, so the new text is put together in full before value is overwritten.
    value = std::string(m.prefix()) + expanded + std::string(m.suffix());
  }
  return value;
}

std::string NormaliseTheirs(const std::string& name, std::string value)
{
  // Single-term calc() and plain values are one and the same.
  static const std::regex calcOne(R"(calc\((-?[0-9.e+]+[a-z%]*)\))");
  // Turns "calc(5px)" into "5px"; a sum such as "calc(50% + 5px)" does not match and is kept.
  value = std::regex_replace(value, calcOne, "$1");
  std::vector<std::string> parts = SplitList(value);
  for (std::string& part : parts) {
    // Done per list item, since one layer of a background list may be initial while its neighbours
    // have values.
    if (part == "initial" && InitialValues().count(name))
      part = InitialValues().at(name);
    if (name == "background-position-x" || name == "background-position-y") {
      // The engine stores these positions as percentages, so center has to read 50%.
      static const std::map<std::string, std::string> percent = {
          {"left", "0%"}, {"top", "0%"}, {"center", "50%"}, {"right", "100%"}, {"bottom", "100%"}};
      if (percent.count(part))
        part = percent.at(part);
    }
  }
  // The parts replace the text except for font families, grid properties and values with the named
  // functions, which keep their original spelling.
  if (name != "font-family" && name.find("grid") == std::string::npos && name.find("calc") == std::string::npos &&
      value.find("min(") == std::string::npos && value.find("max(") == std::string::npos &&
      value.find("clamp(") == std::string::npos && value.find("gradient") == std::string::npos)
    value = JoinList(parts);
  if (name.size() >= 5 && name.compare(name.size() - 5, 5, "color") == 0)
    value = NormaliseColour(value);
  if (name == "color" && value == "currentcolor")
    value = "inherit";  // the same thing for colour itself
  // The engine holds these three border widths as pixels. Other properties ending in -width pass
  // through, as they do not take these words.
  if ((name.size() >= 6 && name.compare(name.size() - 6, 6, "-width") == 0)) {
    if (value == "thin")
      value = "1px";
    else if (value == "medium")
      value = "3px";
    else if (value == "thick")
      value = "5px";
  }
  // A longhand waiting for var() has an empty value, on which stod would throw.
  if (name == "opacity" && !value.empty())
    value = Num(std::clamp(std::stod(value), 0.0, 1.0));  // limited when read here, when computed there
  if (name == "aspect-ratio") {
    std::smatch m;
    // An auto beside the ratio is dropped and the two numbers are divided: "auto 16 / 9" becomes
    // 1.77778. A single number is divided by 1.
    static const std::regex ratio(R"((?:auto )?([0-9.]+)(?: / ([0-9.]+))?(?: auto)?)");
    if (std::regex_match(value, m, ratio))
      value = Num(static_cast<float>(std::stod(m[1]) / (m[2].matched ? std::stod(m[2]) : 1.0)));
  }
  // Only the family names are compared, not whether Chromium quoted them.
  if (name == "font-family")
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
  if (name.find("grid-template") == 0)
    value = ExpandRepeats(value);
  // Matches double-quoted addresses and drops the quotes, as WriteBack writes url() without them.
  static const std::regex quotedUrl(R"re(url\("([^"]*)"\))re");
  value = std::regex_replace(value, quotedUrl, "url($1)");
  return value;
}

std::string Squeeze(std::string s)
{
  // Applied to both sides just before comparing, so differences in spacing and in the kind of
  // quotes cannot fail a case.
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  std::replace(s.begin(), s.end(), '\'', '"');
  return s;
}

std::string Describe(const Longhands& l)
{
  std::string s;
  for (const auto& [k, v] : l)
    s += k + "=" + v + "; ";
  return s.empty() ? "(nothing)" : s;
}

// Where the engine reads a declaration differently on purpose.
std::map<std::string, std::string> Departures()
{
  const char* const wideKeywords = "of the CSS-wide keywords only inherit is read, and initial for display, "
                                   "visibility and flex";
  const char* const unsupported = "values the engine does not support are dropped";
  const char* const textDecorationNone = "text-decoration: none gives inherit colour, thickness and style";
  const char* const systemFont = "a system font name is kept as the family, with every other font default";
  const char* const clampedAtParse = "non-negative properties clamp a negative calc() result when it is read";
  const char* const ratio = "aspect-ratio keeps one ratio above 0; a lone auto and degenerate ratios are dropped";
  const char* const counters = "counter lists are kept as written, without Chromium's default counts";
  const char* const alignmentOrder = "baseline may come before or after first/last";
  // The keys are whole declarations, spelled as in the recorded corpus, because the test hands
  // over that text to find them.
  return {
      {"display: unset", wideKeywords},
      {"position: initial", wideKeywords},
      {"width: 5Q", unsupported},
      {"width: calc(10px / 0)", "a division by zero fails the calc() instead of giving infinity"},
      {"width: calc(-5px)", clampedAtParse},
      {"text-decoration: none", textDecorationNone},
      {"font: caption", systemFont},
      {"aspect-ratio: 0", ratio},
      {"aspect-ratio: auto", ratio},
      {"aspect-ratio: 1 / 0", ratio},
      {"counter-reset: a 1 b", counters},
      {"counter-increment: x", counters},
      {"align-self: baseline last", alignmentOrder},
      {"font-style: oblique", "oblique is read as italic"},
      {"text-emphasis: 'x'", "text-emphasis stores only the parts it is given, a string's text without quotes"},
      {"width: calc(0 + 5px)", "a zero number in a calc() sum counts as a length"},
      {"width: calc(10px 20px)", "what follows a complete calc() sum is ignored"},
  };
}

TEST(ChromiumDeclarations, StoredLonghandsMatchChromium)
{
  wltest::JsonValue runs;
  ASSERT_TRUE(wltest::LoadChromiumExpectations(Page, runs));
  const wltest::JsonValue* cases = runs.Find("default");
  ASSERT_TRUE(cases && cases->IsArray());
  // Keeps a truncated recording from passing with just a few cases.
  ASSERT_GT(cases->Size(), 290u);
  // Lives outside the loop so that one object sees the result of every case.
  wltest::ExpectedFailures departures(Departures());
  int compared = 0, dropped = 0;
  for (const wltest::JsonValue& c : cases->Array) {
    const std::string declaration = c["declaration"].String;
    Longhands theirs;
    for (const auto& [name, value] : c["longhands"].Object)
      if (!IgnoredLonghand(name))
        theirs[name] = NormaliseTheirs(name, value.String);
    TQuillonStyle style;
    // Parsed without a base address; the base address entries a block may store are skipped in
    // WriteBack, having no counterpart in Chromium.
    style.Parse(declaration, "");
    Longhands ours = WriteBack(style);

    // Equal sizes together with finding each of our names among theirs means the same set of
    // names, so a longhand the engine fails to store is noticed too.
    bool passed = ours.size() == theirs.size();
    for (const auto& [name, value] : ours) {
      auto it = theirs.find(name);
      if (it == theirs.end() || Squeeze(it->second) != Squeeze(value))
        passed = false;
    }
    // No longhands at all means Chromium rejected the declaration. The check after the loop makes
    // sure the corpus holds more than 50 of these, so rejection is really exercised.
    if (theirs.empty())
      ++dropped;
    ++compared;
    departures.Check(declaration, passed, "engine: " + Describe(ours) + " chromium: " + Describe(theirs));
  }
  EXPECT_GT(dropped, 50);
  EXPECT_EQ(compared, static_cast<int>(cases->Size()));
}

}  // namespace

namespace {

// The helper that loads recorded expectations must refuse a page edited after its JSON was made.
TEST(ChromiumExpectationsHelper, RefusesChangedPages)
{
  // The published SHA-256 digests of "abc" and of empty input.
  EXPECT_EQ(wltest::Sha256Hex({'a', 'b', 'c'}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(wltest::Sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Longer than one 64-byte hash block; here just the length of the hex text is checked.
  std::vector<unsigned char> long1000(1000, 'x');
  EXPECT_EQ(wltest::Sha256Hex(long1000).size(), 64u);

  wltest::TempDir dir;
  const std::string page = "<body data-result='1'></body>\n";
  {
    std::ofstream(dir / "p.html") << page;
    // The streams are temporaries, closed at the end of their statements, so both files are
    // complete before loading. The recorded hash is taken from the same characters as the page.
    std::ofstream(dir / "p.json") << "{\"sha256\": \""
                                  << wltest::Sha256Hex(std::vector<unsigned char>(page.begin(), page.end()))
                                  << "\", \"runs\": {\"default\": 1}}";
  }
  wltest::JsonValue runs;
  EXPECT_TRUE(wltest::LoadChromiumExpectations((dir / "p.html").string(), runs));
  EXPECT_EQ(runs["default"].Number, 1);

  // Changes the page but not the hash stored in the JSON, so the next load must report a change.
  std::ofstream(dir / "p.html", std::ios::app) << "<!-- edited -->";
  // Passes when the call raises one non-fatal failure whose message contains the given text, so
  // the wording in the helper matters here.
  EXPECT_NONFATAL_FAILURE(wltest::LoadChromiumExpectations((dir / "p.html").string(), runs), "changed since");
  EXPECT_NONFATAL_FAILURE(wltest::LoadChromiumExpectations((dir / "missing.html").string(), runs), "missing");
}

TEST(ChromiumExpectationsHelper, FindsTheFixturePagesOfAMode)
{
  const auto pages = wltest::ChromiumFixturePages("css", "declarations");
  ASSERT_EQ(pages.size(), 1u);
  // Ties the directory search to the path the tests above load.
  EXPECT_EQ(pages[0], Page);
}

}  // namespace

namespace {

// Parse reads a text's plain tokens; style sheets hand over component values. Both must store
// the same, over the whole corpus and over blocks with nesting, comments and !important.
TEST(ChromiumDeclarations, TextAndComponentValuesStoreTheSame)
{
  wltest::JsonValue runs;
  ASSERT_TRUE(wltest::LoadChromiumExpectations(Page, runs));
  std::vector<std::string> blocks;
  for (const wltest::JsonValue& c : runs["default"].Array)
    blocks.push_back(c["declaration"].String);
  // These blocks have no recorded Chromium result and are compared between the two parsers alone.
  // They add a nested rule between declarations, a custom property with nested brackets,
  // upper-case !IMPORTANT and stray semicolons.
  blocks.push_back("color: red !important; margin: 1px /* c */ 2px; a:hover { color: blue } width: 1px");
  blocks.push_back("--x: { a ( b [ c ] ) }; background: url( x.png ) , none; font: 12px/1 'A B', serif !IMPORTANT");
  blocks.push_back("width: calc( (1px + 2px) * 3 ); @media print { color: red } height: 2px;; ;");
  for (const std::string& block : blocks) {
    TQuillonStyle fromText, fromValues;
    // Both blocks get the same base address, as a different one could show up in the dump as a
    // difference that has nothing to do with parsing.
    fromText.Parse(block, "b/");
    auto values = ParseCssTokens(block, cpfNest);
    fromValues.ParseDeclarations(*values, "b/");
    EXPECT_EQ(styletest::Dump(fromText), styletest::Dump(fromValues)) << block;
  }
}

}  // namespace
