/*
 * Turns colour text into RGBA values and back, converts HSL and mixes colours. TryParseWebColor is
 * the widest entry: it trims, tests for "currentcolor", then tries TryParseHexColor and
 * TryParseNamedColor in turn. Names are looked up in a map built from the constant rows on first
 * use and unchanged afterwards. The parsers write the result only on success, so a caller's
 * default survives a failed parse.
 */
#include "Quillon.WebColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "Base.SysUtils.h"

std::string TQuillonWebColor::ToHex() const
{
  // Room for eight digits and the closing zero.
  char buf[9];
  // The lengths keep the two cases apart: transparent black is "000000", opaque black "000000FF".
  // The short form does not parse back to the same colour, because TryParseHexColor reads six
  // digits as opaque. IsCurrentColor plays no part, in line with Equals.
  if (A == 0)
    std::snprintf(buf, sizeof buf, "%.2X%.2X%.2X", R, G, B);
  else
    std::snprintf(buf, sizeof buf, "%.2X%.2X%.2X%.2X", R, G, B, A);
  return buf;
}

namespace {

// Name must be in lower case, because the lookup lower-cases its input and compares exactly. Hex
// is six or eight valid digits without "#"; the table builder does not check them.
struct TNamedColorRow {
  const char* Name;
  const char* Hex;
};

// CSS Color 4, with both spellings of gray.
constexpr TNamedColorRow NamedColorRows[] = {
    {"aliceblue", "f0f8ff"},
    {"antiquewhite", "faebd7"},
    {"aqua", "00ffff"},
    {"aquamarine", "7fffd4"},
    {"azure", "f0ffff"},
    {"beige", "f5f5dc"},
    {"bisque", "ffe4c4"},
    {"black", "000000"},
    {"blanchedalmond", "ffebcd"},
    {"blue", "0000ff"},
    {"blueviolet", "8a2be2"},
    {"brown", "a52a2a"},
    {"burlywood", "deb887"},
    {"cadetblue", "5f9ea0"},
    {"chartreuse", "7fff00"},
    {"chocolate", "d2691e"},
    {"coral", "ff7f50"},
    {"cornflowerblue", "6495ed"},
    {"cornsilk", "fff8dc"},
    {"crimson", "dc143c"},
    {"cyan", "00ffff"},
    {"darkblue", "00008b"},
    {"darkcyan", "008b8b"},
    {"darkgoldenrod", "b8860b"},
    {"darkgray", "a9a9a9"},
    {"darkgreen", "006400"},
    {"darkgrey", "a9a9a9"},
    {"darkkhaki", "bdb76b"},
    {"darkmagenta", "8b008b"},
    {"darkolivegreen", "556b2f"},
    {"darkorange", "ff8c00"},
    {"darkorchid", "9932cc"},
    {"darkred", "8b0000"},
    {"darksalmon", "e9967a"},
    {"darkseagreen", "8fbc8f"},
    {"darkslateblue", "483d8b"},
    {"darkslategray", "2f4f4f"},
    {"darkslategrey", "2f4f4f"},
    {"darkturquoise", "00ced1"},
    {"darkviolet", "9400d3"},
    {"deeppink", "ff1493"},
    {"deepskyblue", "00bfff"},
    {"dimgray", "696969"},
    {"dimgrey", "696969"},
    {"dodgerblue", "1e90ff"},
    {"firebrick", "b22222"},
    {"floralwhite", "fffaf0"},
    {"forestgreen", "228b22"},
    {"fuchsia", "ff00ff"},
    {"gainsboro", "dcdcdc"},
    {"ghostwhite", "f8f8ff"},
    {"gold", "ffd700"},
    {"goldenrod", "daa520"},
    {"gray", "808080"},
    {"green", "008000"},
    {"greenyellow", "adff2f"},
    {"grey", "808080"},
    {"honeydew", "f0fff0"},
    {"hotpink", "ff69b4"},
    {"indianred", "cd5c5c"},
    {"indigo", "4b0082"},
    {"ivory", "fffff0"},
    {"khaki", "f0e68c"},
    {"lavender", "e6e6fa"},
    {"lavenderblush", "fff0f5"},
    {"lawngreen", "7cfc00"},
    {"lemonchiffon", "fffacd"},
    {"lightblue", "add8e6"},
    {"lightcoral", "f08080"},
    {"lightcyan", "e0ffff"},
    {"lightgoldenrodyellow", "fafad2"},
    {"lightgray", "d3d3d3"},
    {"lightgreen", "90ee90"},
    {"lightgrey", "d3d3d3"},
    {"lightpink", "ffb6c1"},
    {"lightsalmon", "ffa07a"},
    {"lightseagreen", "20b2aa"},
    {"lightskyblue", "87cefa"},
    {"lightslategray", "778899"},
    {"lightslategrey", "778899"},
    {"lightsteelblue", "b0c4de"},
    {"lightyellow", "ffffe0"},
    {"lime", "00ff00"},
    {"limegreen", "32cd32"},
    {"linen", "faf0e6"},
    {"magenta", "ff00ff"},
    {"maroon", "800000"},
    {"mediumaquamarine", "66cdaa"},
    {"mediumblue", "0000cd"},
    {"mediumorchid", "ba55d3"},
    {"mediumpurple", "9370db"},
    {"mediumseagreen", "3cb371"},
    {"mediumslateblue", "7b68ee"},
    {"mediumspringgreen", "00fa9a"},
    {"mediumturquoise", "48d1cc"},
    {"mediumvioletred", "c71585"},
    {"midnightblue", "191970"},
    {"mintcream", "f5fffa"},
    {"mistyrose", "ffe4e1"},
    {"moccasin", "ffe4b5"},
    {"navajowhite", "ffdead"},
    {"navy", "000080"},
    {"oldlace", "fdf5e6"},
    {"olive", "808000"},
    {"olivedrab", "6b8e23"},
    {"orange", "ffa500"},
    {"orangered", "ff4500"},
    {"orchid", "da70d6"},
    {"palegoldenrod", "eee8aa"},
    {"palegreen", "98fb98"},
    {"paleturquoise", "afeeee"},
    {"palevioletred", "db7093"},
    {"papayawhip", "ffefd5"},
    {"peachpuff", "ffdab9"},
    {"peru", "cd853f"},
    {"pink", "ffc0cb"},
    {"plum", "dda0dd"},
    {"powderblue", "b0e0e6"},
    {"purple", "800080"},
    {"rebeccapurple", "663399"},
    {"red", "ff0000"},
    {"rosybrown", "bc8f8f"},
    {"royalblue", "4169e1"},
    {"saddlebrown", "8b4513"},
    {"salmon", "fa8072"},
    {"sandybrown", "f4a460"},
    {"seagreen", "2e8b57"},
    {"seashell", "fff5ee"},
    {"sienna", "a0522d"},
    {"silver", "c0c0c0"},
    {"skyblue", "87ceeb"},
    {"slateblue", "6a5acd"},
    {"slategray", "708090"},
    {"slategrey", "708090"},
    {"snow", "fffafa"},
    {"springgreen", "00ff7f"},
    {"steelblue", "4682b4"},
    {"tan", "d2b48c"},
    {"teal", "008080"},
    {"thistle", "d8bfd8"},
    {"tomato", "ff6347"},
    {"turquoise", "40e0d0"},
    {"violet", "ee82ee"},
    {"wheat", "f5deb3"},
    {"white", "ffffff"},
    {"whitesmoke", "f5f5f5"},
    {"yellow", "ffff00"},
    {"yellowgreen", "9acd32"},
    {"transparent", "00000000"},
};

using TNamedColors = std::unordered_map<std::string, TQuillonWebColor>;

const TNamedColors& NamedColors()
{
  // A local static is initialised once, even when several threads make the first call together.
  static const TNamedColors colors = [] {
    TNamedColors map;
    for (const TNamedColorRow& row : NamedColorRows) {
      const std::string_view hex = row.Hex;
      // Joins two digits into a byte: in "f0f8ff", byte(2) reads "f8" and gives 15 * 16 + 8 = 248.
      auto byte = [&](size_t i) { return static_cast<uint8_t>(HexDigitValue(hex[i]) * 16 + HexDigitValue(hex[i + 1])); };
      // Only "transparent" carries eight digits, and its alpha comes out as 0; the other rows are
      // opaque.
      const uint8_t a = hex.size() == 8 ? byte(6) : 255;
      // The first row of a name wins.
      map.emplace(row.Name, TQuillonWebColor::Create(byte(0), byte(2), byte(4), a));
    }
    return map;
  }();
  return colors;
}

}  // namespace

bool TryParseHexColor(std::string_view s, TQuillonWebColor& color)
{
  // One "#" at most is dropped; a second one fails as a digit below.
  if (!s.empty() && s[0] == '#')
    s.remove_prefix(1);
  if (s.size() != 3 && s.size() != 4 && s.size() != 6 && s.size() != 8)
    return false;
  // The digits are all checked before color is touched. Eight places are enough because the length
  // test has already run.
  int d[8];
  for (size_t i = 0; i < s.size(); ++i)
    if ((d[i] = HexDigitValue(s[i])) < 0)
      return false;
  // Alpha starts at 255 and stays so for the forms with three or six digits.
  uint8_t c[4] = {0, 0, 0, 255};
  if (s.size() <= 4) {
    // Times 17 doubles the digit, as f * 17 = ff: "f80" gives 255, 136, 0.
    for (size_t i = 0; i < s.size(); ++i)
      c[i] = static_cast<uint8_t>(d[i] * 17);
  } else {
    // Two digits make one channel, so six digits fill three channels and eight fill the alpha too.
    for (size_t i = 0; i < s.size() / 2; ++i)
      c[i] = static_cast<uint8_t>(d[2 * i] * 16 + d[2 * i + 1]);
  }
  color = TQuillonWebColor::Create(c[0], c[1], c[2], c[3]);
  return true;
}

bool TryParseNamedColor(std::string_view s, TQuillonWebColor& color)
{
  const TNamedColors& colors = NamedColors();
  auto it = colors.find(LowerCase(s));
  if (it == colors.end())
    return false;
  color = it->second;
  return true;
}

bool TryParseWebColor(std::string_view s, TQuillonWebColor& color)
{
  // CSS white space only, so a colour with a trailing control byte stays invalid.
  constexpr std::string_view kSpace = " \n\r\t\f";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos)
    return false;
  // The search from the end must succeed, since a character that is not white space was found
  // above. For "  red " first is 2 and the last is 4, which gives a length of 3.
  const std::string_view t = s.substr(first, s.find_last_not_of(kSpace) - first + 1);
  if (SameText(t, "currentcolor")) {
    color = TQuillonWebColor::CurrentColor();
    return true;
  }
  // Because "#" is optional, "fff" is a colour here. Trying hex first hides no name: none in the
  // table consists of hex digits alone.
  return TryParseHexColor(t, color) || TryParseNamedColor(t, color);
}

// Builds the map if this is the first use; a name with several rows would count once.
size_t NamedColorCount() { return NamedColors().size(); }

void HslToRgb(float h, float s, float l, float& r, float& g, float& b)
{
  // Infinity also fails the range test, so the hue below is a finite number.
  if (std::isnan(h) || std::fabs(h) > 1e9f)
    h = 0;
  // Brings the hue into one turn: -90 / 360 has the floor -1, so it becomes 270.
  h = h - std::floor(h / 360.0f) * 360.0f;
  if (h < 0)
    h += 360.0f;
  // min first, then max: a NaN percentage becomes 1.
  auto unit = [](float v) {
    v = v / 100.0f;
    v = v < 1.0f ? v : 1.0f;
    return 0.0f > v ? 0.0f : v;
  };
  const float sat = unit(s), light = unit(l);
  // The greatest distance a channel can lie from the lightness; it is 0 for black, white and
  // greys.
  const float a = sat * std::min(light, 1.0f - light);
  // k is the hue's place on a twelve-part circle, shifted by n for each channel. For h = 120, s =
  // 100, l = 50, a is 0.5: channel(0) has k = 4 and gives 0, channel(8) has k = 0 and gives 1,
  // channel(4) has k = 8 and gives 0, which is pure green.
  auto channel = [&](float n) {
    float k = n + h / 30.0f;
    k = k - std::floor(k / 12.0f) * 12.0f;
    return light - a * std::max(-1.0f, std::min({k - 3.0f, 9.0f - k, 1.0f}));
  };
  r = channel(0);
  g = channel(8);
  b = channel(4);
}

TQuillonWebColor MixWebColors(const TQuillonWebColor& c1, const TQuillonWebColor& c2, float t)
{
  if (t < 0)
    t = 0;
  if (t > 1)
    t = 1;
  // The difference is taken in double, so it may be negative. From 0 to 5 at t = 0.5 the value 2.5
  // rounds to the even 2.
  auto mix = [t](uint8_t a, uint8_t b) {
    return static_cast<uint8_t>(Round(a + (static_cast<double>(b) - a) * static_cast<double>(t)));
  };
  // Alpha is mixed like the colours, without premultiplying. The result is a plain colour; a
  // "currentcolor" input takes part with its placeholder black, so it has to be resolved
  // beforehand.
  return TQuillonWebColor::Create(mix(c1.R, c2.R), mix(c1.G, c2.G), mix(c1.B, c2.B), mix(c1.A, c2.A));
}
