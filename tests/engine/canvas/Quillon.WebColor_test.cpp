// Web colours: hex and named forms, "currentcolor", HSL and mixing; checked against the CSS
// Color 3 keyword, syntax and HSL files of css-parsing-tests where they apply.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "Base.SysUtils.h"
#include "CanvasTestValues.h"
#include "JsonLite.h"
#include "Quillon.WebColor.h"
#include "TestSupport.h"

namespace {

// Shows the four channels in decimal and adds the current-colour mark, because "currentcolor" and
// opaque black have equal channels and a failure message would otherwise print the same text on
// both sides.
std::string ShowColor(const TQuillonWebColor& c)
{
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%d, %d, %d, %d%s)", c.R, c.G, c.B, c.A, c.IsCurrentColor ? ", current" : "");
  return buf;
}

::testing::AssertionResult Same(const TQuillonWebColor& got, const TQuillonWebColor& want)
{
  // Compares the fields one by one instead of calling Equals, which ignores IsCurrentColor; a
  // parser that returned plain black for "currentcolor" would pass with Equals and fails here.
  if (got.R == want.R && got.G == want.G && got.B == want.B && got.A == want.A &&
      got.IsCurrentColor == want.IsCurrentColor)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << ShowColor(got) << ", want " << ShowColor(want);
}

}  // namespace

TEST(WebColor, ConstantsAndEquality)
{
  EXPECT_TRUE(Same(TQuillonWebColor::Transparent(), C(0, 0, 0, 0)));
  EXPECT_TRUE(Same(TQuillonWebColor::Black(), C(0, 0, 0, 255)));
  EXPECT_TRUE(Same(TQuillonWebColor::White(), C(255, 255, 255, 255)));
  const TQuillonWebColor cur = TQuillonWebColor::CurrentColor();
  EXPECT_TRUE(cur.IsCurrentColor);
  // The flag is not compared: "currentcolor" equals opaque black.
  EXPECT_TRUE(TQuillonWebColor::Equals(cur, TQuillonWebColor::Black()));
  EXPECT_TRUE(TQuillonWebColor::NotEquals(C(1, 2, 3, 4), C(1, 2, 3, 5)));
  EXPECT_FALSE(TQuillonWebColor::NotEquals(C(1, 2, 3, 4), C(1, 2, 3, 4)));
  // Takes R, G and B from the source and replaces alpha. Same looks at the flag too, so this also
  // pins down what becomes of the current-colour mark when an alpha is put on it.
  EXPECT_TRUE(Same(TQuillonWebColor::CreateWithAlpha(cur, 7), C(0, 0, 0, 7)));
  EXPECT_TRUE(Same(TQuillonWebColor::CreateWithAlpha(C(9, 8, 7, 6), 255), C(9, 8, 7, 255)));
}

// Digits are upper case in the order red, green, blue, alpha. Six digits stand for alpha 0 here,
// while TryParseHexColor reads six digits as opaque, so the text of a fully transparent colour
// does not read back as transparent.
TEST(WebColor, ToHexDropsAlphaOnlyWhenItIsZero)
{
  EXPECT_EQ(C(0, 0, 0, 0).ToHex(), "000000");
  EXPECT_EQ(C(0, 0, 0, 255).ToHex(), "000000FF");
  EXPECT_EQ(C(255, 0, 0, 255).ToHex(), "FF0000FF");
  EXPECT_EQ(C(255, 0, 0, 0).ToHex(), "FF0000");
  EXPECT_EQ(C(0xAB, 0xCD, 0xEF, 0x01).ToHex(), "ABCDEF01");
}

// An optional single '#' is followed by 3, 4, 6 or 8 digits in either case. The short forms double
// each digit, so "#0008" gives alpha 0x88 and "beef" gives BB EE EE FF; without alpha digits the
// colour is opaque. Other lengths, signs, a second '#' and trailing blanks are refused.
TEST(WebColor, HexForms)
{
  struct Case {
    const char* text;
    bool ok;
    TQuillonWebColor color;
  } cases[] = {
      {"#FFF", true, C(255, 255, 255, 255)},  {"#0008", true, C(0, 0, 0, 0x88)},
      {"#abc", true, C(0xAA, 0xBB, 0xCC, 255)}, {"abc", true, C(0xAA, 0xBB, 0xCC, 255)},
      {"beef", true, C(0xBB, 0xEE, 0xEE, 0xFF)}, {"#12345678", true, C(0x12, 0x34, 0x56, 0x78)},
      {"#A1b2C3", true, C(0xA1, 0xB2, 0xC3, 255)}, {"#12345", false, {}}, {"#ggg", false, {}},
      {"#", false, {}}, {"", false, {}}, {"##fff", false, {}}, {"#fff ", false, {}},
      {"#1234567", false, {}}, {"#123456789", false, {}}, {"+fff", false, {}},
  };
  for (const Case& c : cases) {
    TQuillonWebColor got;
    ASSERT_EQ(TryParseHexColor(c.text, got), c.ok) << c.text;
    if (c.ok) {
      EXPECT_TRUE(Same(got, c.color)) << c.text;
    }
  }
}

TEST(WebColor, WebColorTrimsAndPrefersHexOverNames)
{
  TQuillonWebColor got;
  ASSERT_TRUE(TryParseWebColor("  CurrentColor\n", got));
  EXPECT_TRUE(Same(got, TQuillonWebColor::CurrentColor()));
  EXPECT_FALSE(TryParseWebColor("currentcolour", got));
  for (const char* red : {"RED", "Red", "red", "\t red \f"}) {
    ASSERT_TRUE(TryParseWebColor(red, got)) << red;
    EXPECT_TRUE(Same(got, C(255, 0, 0, 255))) << red;
  }
  ASSERT_TRUE(TryParseWebColor("transparent", got));
  EXPECT_TRUE(Same(got, C(0, 0, 0, 0)));
  // These four letters are also valid hex digits, so the text is read as a short hex colour with
  // alpha and not looked up as a name.
  ASSERT_TRUE(TryParseWebColor("beef", got));
  EXPECT_TRUE(Same(got, C(0xBB, 0xEE, 0xEE, 0xFF)));
  EXPECT_FALSE(TryParseWebColor("", got));
  EXPECT_FALSE(TryParseWebColor("   \r\n", got));
  EXPECT_FALSE(TryParseWebColor("re d", got));
  EXPECT_FALSE(TryParseWebColor("red;", got));
  EXPECT_FALSE(TryParseWebColor("\xC2\xA0red", got));  // only ASCII blanks are trimmed
}

TEST(WebColor, AllNamedColors)
{
  struct Case {
    const char* name;
    // Packed as 0xRRGGBB without alpha, which is why transparent is not in the table and gets its
    // own check after the loop.
    uint32_t rgb;
  } cases[] = {
      {"aliceblue", 0xF0F8FF}, {"antiquewhite", 0xFAEBD7}, {"aqua", 0x00FFFF}, {"aquamarine", 0x7FFFD4},
      {"azure", 0xF0FFFF}, {"beige", 0xF5F5DC}, {"bisque", 0xFFE4C4}, {"black", 0x000000},
      {"blanchedalmond", 0xFFEBCD}, {"blue", 0x0000FF}, {"blueviolet", 0x8A2BE2}, {"brown", 0xA52A2A},
      {"burlywood", 0xDEB887}, {"cadetblue", 0x5F9EA0}, {"chartreuse", 0x7FFF00}, {"chocolate", 0xD2691E},
      {"coral", 0xFF7F50}, {"cornflowerblue", 0x6495ED}, {"cornsilk", 0xFFF8DC}, {"crimson", 0xDC143C},
      {"cyan", 0x00FFFF}, {"darkblue", 0x00008B}, {"darkcyan", 0x008B8B}, {"darkgoldenrod", 0xB8860B},
      {"darkgray", 0xA9A9A9}, {"darkgreen", 0x006400}, {"darkgrey", 0xA9A9A9}, {"darkkhaki", 0xBDB76B},
      {"darkmagenta", 0x8B008B}, {"darkolivegreen", 0x556B2F}, {"darkorange", 0xFF8C00},
      {"darkorchid", 0x9932CC}, {"darkred", 0x8B0000}, {"darksalmon", 0xE9967A}, {"darkseagreen", 0x8FBC8F},
      {"darkslateblue", 0x483D8B}, {"darkslategray", 0x2F4F4F}, {"darkslategrey", 0x2F4F4F},
      {"darkturquoise", 0x00CED1}, {"darkviolet", 0x9400D3}, {"deeppink", 0xFF1493},
      {"deepskyblue", 0x00BFFF}, {"dimgray", 0x696969}, {"dimgrey", 0x696969}, {"dodgerblue", 0x1E90FF},
      {"firebrick", 0xB22222}, {"floralwhite", 0xFFFAF0}, {"forestgreen", 0x228B22}, {"fuchsia", 0xFF00FF},
      {"gainsboro", 0xDCDCDC}, {"ghostwhite", 0xF8F8FF}, {"gold", 0xFFD700}, {"goldenrod", 0xDAA520},
      {"gray", 0x808080}, {"green", 0x008000}, {"greenyellow", 0xADFF2F}, {"grey", 0x808080},
      {"honeydew", 0xF0FFF0}, {"hotpink", 0xFF69B4}, {"indianred", 0xCD5C5C}, {"indigo", 0x4B0082},
      {"ivory", 0xFFFFF0}, {"khaki", 0xF0E68C}, {"lavender", 0xE6E6FA}, {"lavenderblush", 0xFFF0F5},
      {"lawngreen", 0x7CFC00}, {"lemonchiffon", 0xFFFACD}, {"lightblue", 0xADD8E6}, {"lightcoral", 0xF08080},
      {"lightcyan", 0xE0FFFF}, {"lightgoldenrodyellow", 0xFAFAD2}, {"lightgray", 0xD3D3D3},
      {"lightgreen", 0x90EE90}, {"lightgrey", 0xD3D3D3}, {"lightpink", 0xFFB6C1}, {"lightsalmon", 0xFFA07A},
      {"lightseagreen", 0x20B2AA}, {"lightskyblue", 0x87CEFA}, {"lightslategray", 0x778899},
      {"lightslategrey", 0x778899}, {"lightsteelblue", 0xB0C4DE}, {"lightyellow", 0xFFFFE0},
      {"lime", 0x00FF00}, {"limegreen", 0x32CD32}, {"linen", 0xFAF0E6}, {"magenta", 0xFF00FF},
      {"maroon", 0x800000}, {"mediumaquamarine", 0x66CDAA}, {"mediumblue", 0x0000CD},
      {"mediumorchid", 0xBA55D3}, {"mediumpurple", 0x9370DB}, {"mediumseagreen", 0x3CB371},
      {"mediumslateblue", 0x7B68EE}, {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC},
      {"mediumvioletred", 0xC71585}, {"midnightblue", 0x191970}, {"mintcream", 0xF5FFFA},
      {"mistyrose", 0xFFE4E1}, {"moccasin", 0xFFE4B5}, {"navajowhite", 0xFFDEAD}, {"navy", 0x000080},
      {"oldlace", 0xFDF5E6}, {"olive", 0x808000}, {"olivedrab", 0x6B8E23}, {"orange", 0xFFA500},
      {"orangered", 0xFF4500}, {"orchid", 0xDA70D6}, {"palegoldenrod", 0xEEE8AA}, {"palegreen", 0x98FB98},
      {"paleturquoise", 0xAFEEEE}, {"palevioletred", 0xDB7093}, {"papayawhip", 0xFFEFD5},
      {"peachpuff", 0xFFDAB9}, {"peru", 0xCD853F}, {"pink", 0xFFC0CB}, {"plum", 0xDDA0DD},
      {"powderblue", 0xB0E0E6}, {"purple", 0x800080}, {"rebeccapurple", 0x663399}, {"red", 0xFF0000},
      {"rosybrown", 0xBC8F8F}, {"royalblue", 0x4169E1}, {"saddlebrown", 0x8B4513}, {"salmon", 0xFA8072},
      {"sandybrown", 0xF4A460}, {"seagreen", 0x2E8B57}, {"seashell", 0xFFF5EE}, {"sienna", 0xA0522D},
      {"silver", 0xC0C0C0}, {"skyblue", 0x87CEEB}, {"slateblue", 0x6A5ACD}, {"slategray", 0x708090},
      {"slategrey", 0x708090}, {"snow", 0xFFFAFA}, {"springgreen", 0x00FF7F}, {"steelblue", 0x4682B4},
      {"tan", 0xD2B48C}, {"teal", 0x008080}, {"thistle", 0xD8BFD8}, {"tomato", 0xFF6347},
      {"turquoise", 0x40E0D0}, {"violet", 0xEE82EE}, {"wheat", 0xF5DEB3}, {"white", 0xFFFFFF},
      {"whitesmoke", 0xF5F5F5}, {"yellow", 0xFFFF00}, {"yellowgreen", 0x9ACD32},
  };
  ASSERT_EQ(std::size(cases), 148u);
  // One more than the table: transparent counts as a named colour, while currentcolor does not and
  // is refused below.
  EXPECT_EQ(NamedColorCount(), 149u);
  for (const Case& c : cases) {
    TQuillonWebColor got;
    ASSERT_TRUE(TryParseNamedColor(c.name, got)) << c.name;
    // Unpacks from the top byte down: coral, 0xFF7F50, gives 255, 127, 80.
    EXPECT_TRUE(Same(got, C(c.rgb >> 16, (c.rgb >> 8) & 0xFF, c.rgb & 0xFF, 255))) << c.name;
    // Subtracting 32 turns ASCII a to z into A to Z and is right for no other character, so a name
    // with a digit or hyphen could not go through this loop unchanged.
    std::string upper = c.name;
    for (char& ch : upper)
      ch = static_cast<char>(ch - 32);
    ASSERT_TRUE(TryParseNamedColor(upper, got)) << upper;
  }
  TQuillonWebColor got;
  ASSERT_TRUE(TryParseNamedColor("Transparent", got));
  EXPECT_TRUE(Same(got, C(0, 0, 0, 0)));
  // The lookup takes bare names only: "currentcolor", hex digits and surrounding blanks are left
  // to TryParseWebColor, which accepts such texts in the test above.
  EXPECT_FALSE(TryParseNamedColor("currentcolor", got));
  EXPECT_FALSE(TryParseNamedColor("fff", got));
  EXPECT_FALSE(TryParseNamedColor(" red", got));
  EXPECT_FALSE(TryParseNamedColor("blac\xE2\x84\xAA", got));  // KELVIN SIGN does not fold to k
}

// Plain-letter keywords of the CSS Color 3 keyword file; escaped forms need the CSS tokenizer.
TEST(WebColor, Color3KeywordsSuite)
{
  WL_REQUIRE_TESTDATA("css-parsing-tests/color3_keywords.json");
  const auto json = wltest::ParseJson(wltest::ReadFileText(wltest::TestData("css-parsing-tests/color3_keywords.json")));
  int checked = 0;
  // The file is one flat array of pairs, input text then expected result; the i + 1 bound keeps an
  // unpaired last entry from being read as a pair.
  for (size_t i = 0; i + 1 < json.Size(); i += 2) {
    const std::string& text = json[i].String;
    if (text.find('\\') != std::string::npos)
      continue;
    const auto& want = json[i + 1];
    TQuillonWebColor got;
    const bool ok = TryParseNamedColor(text, got);
    // A null result marks a text that is no colour keyword, so the suite tests refusals as well as
    // matches.
    ASSERT_EQ(ok, !want.IsNull()) << text;
    if (ok) {
      // In this file red, green and blue are already 0 to 255 and only alpha is a fraction, so
      // only alpha is scaled: 1 becomes 255.
      EXPECT_TRUE(Same(got, C(static_cast<uint8_t>(want[0].Number), static_cast<uint8_t>(want[1].Number),
                              static_cast<uint8_t>(want[2].Number), static_cast<uint8_t>(Round(want[3].Number * 255)))))
          << text;
    }
    ++checked;
  }
  EXPECT_GT(checked, 400);
}

// The hex, keyword and currentColor inputs of the CSS Color 3 syntax file (not functions, not
// comments, which belong to the CSS parser).
TEST(WebColor, Color3SyntaxSuiteForHexAndKeywords)
{
  WL_REQUIRE_TESTDATA("css-parsing-tests/color3.json");
  const auto json = wltest::ParseJson(wltest::ReadFileText(wltest::TestData("css-parsing-tests/color3.json")));
  int checked = 0;
  for (size_t i = 0; i + 1 < json.Size(); i += 2) {
    const std::string& text = json[i].String;
    if (text.find('(') != std::string::npos || text.find("/*") != std::string::npos)
      continue;
    const auto& want = json[i + 1];
    TQuillonWebColor got;
    const bool ok = TryParseWebColor(text, got);
    ASSERT_EQ(ok, !want.IsNull()) << text;
    // A string as the expected value means currentColor, which has no channels to compare, so only
    // the flag is checked.
    if (want.IsString()) {
      EXPECT_TRUE(got.IsCurrentColor) << text;
    } else if (ok) {
      // Here all four channels are fractions of 1, unlike the keyword file: 0.2 becomes 51 and 1
      // becomes 255.
      auto byte = [](const wltest::JsonValue& v) { return static_cast<uint8_t>(Round(v.Number * 255)); };
      EXPECT_TRUE(Same(got, C(byte(want[0]), byte(want[1]), byte(want[2]), byte(want[3])))) << text;
    }
    ++checked;
  }
  EXPECT_GT(checked, 25);
}

TEST(WebColor, HslEdgeCases)
{
  float r, g, b, r2, g2, b2;
  // Hue wraps around the circle: -120 + 360 = 240. The comparison is exact, so both hues must end
  // in the same float values, and the three checks after it fix that value as pure blue.
  HslToRgb(-120, 100, 50, r, g, b);
  HslToRgb(240, 100, 50, r2, g2, b2);
  EXPECT_EQ(r, r2);
  EXPECT_EQ(g, g2);
  EXPECT_EQ(b, b2);
  EXPECT_FLOAT_EQ(r, 0);
  EXPECT_FLOAT_EQ(g, 0);
  EXPECT_FLOAT_EQ(b, 1);
  HslToRgb(1e10f, 100, 50, r, g, b);  // hue treated as 0: red
  EXPECT_FLOAT_EQ(r, 1);
  EXPECT_FLOAT_EQ(g, 0);
  EXPECT_FLOAT_EQ(b, 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  HslToRgb(nan, 100, 50, r, g, b);
  EXPECT_FLOAT_EQ(r, 1);
  EXPECT_FLOAT_EQ(g, 0);
  // 840 less two full turns is 120, pure green. Without the clamp, saturation 200% would push
  // green to 1.5 and red to -0.5.
  HslToRgb(720 + 120, 200, 50, r, g, b);  // saturation clamped to 100%
  EXPECT_FLOAT_EQ(r, 0);
  EXPECT_FLOAT_EQ(g, 1);
  EXPECT_FLOAT_EQ(b, 0);
  HslToRgb(0, 0, nan, r, g, b);  // a NaN lightness becomes 100%
  EXPECT_FLOAT_EQ(r, 1);
  EXPECT_FLOAT_EQ(g, 1);
  EXPECT_FLOAT_EQ(b, 1);
  HslToRgb(0, 50, -10, r, g, b);
  EXPECT_FLOAT_EQ(r, 0);
}

TEST(WebColor, Color3HslSuite)
{
  WL_REQUIRE_TESTDATA("css-parsing-tests/color3_hsl.json");
  const auto json = wltest::ParseJson(wltest::ReadFileText(wltest::TestData("css-parsing-tests/color3_hsl.json")));
  int checked = 0;
  for (size_t i = 0; i + 1 < json.Size(); i += 2) {
    const std::string& text = json[i].String;
    float h, s, l;
    // The second pattern is tried when the first does not convert all three numbers; an "hsla("
    // text fails the first at the letter a, before a number is stored. Both stop after the
    // lightness, so an alpha value in the text is not read, and texts of another shape are
    // skipped.
    if (std::sscanf(text.c_str(), "hsl(%f, %f%%, %f%%)", &h, &s, &l) != 3 &&
        std::sscanf(text.c_str(), "hsla(%f, %f%%, %f%%", &h, &s, &l) != 3)
      continue;
    const auto& want = json[i + 1];
    ASSERT_TRUE(want.IsArray()) << text;
    float r, g, b;
    HslToRgb(h, s, l, r, g, b);
    EXPECT_NEAR(r, want[0].Number, 1e-5) << text;
    EXPECT_NEAR(g, want[1].Number, 1e-5) << text;
    EXPECT_NEAR(b, want[2].Number, 1e-5) << text;
    ++checked;
  }
  EXPECT_GT(checked, 3000);
}

TEST(WebColor, MixRoundsHalfToEvenAndClampsT)
{
  const TQuillonWebColor black = TQuillonWebColor::Black(), white = TQuillonWebColor::White();
  EXPECT_TRUE(Same(MixWebColors(black, white, 0.5f), C(128, 128, 128, 255)));  // 127.5 -> 128
  // t is limited to 0..1, so 2 gives the second colour and -1 the first, with no overshoot.
  EXPECT_TRUE(Same(MixWebColors(black, white, 2), white));
  EXPECT_TRUE(Same(MixWebColors(black, white, -1), black));
  // Channels are mixed straight, without weighting by alpha: 5 still counts for half although the
  // other colour is fully transparent. Alpha follows the same rule, 127.5 to 128. Rounding halves
  // up would give 3, 2, 1 for the colours.
  EXPECT_TRUE(Same(MixWebColors(C(0, 0, 0, 0), C(5, 3, 1, 255), 0.5f), C(2, 2, 0, 128)));  // 2.5->2, 1.5->2, 0.5->0
  // At t = 0 the result equals the first input, yet the mark is not carried over: a mix is a plain
  // colour even when both sides are currentcolor.
  const TQuillonWebColor mixed = MixWebColors(TQuillonWebColor::CurrentColor(), TQuillonWebColor::CurrentColor(), 0);
  EXPECT_FALSE(mixed.IsCurrentColor);
}
