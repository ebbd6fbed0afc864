// The colour suites of css-parsing-tests, each input tokenised and read by ParseColor. The
// reader is lenient on purpose where the suite's older colour syntax is strict: separators may
// stand anywhere, numbers and percentages may be mixed, the component count alone decides
// between three and four, alpha may be a percentage and the hue an angle. Every such case is
// listed by name with its reason and asserted to be accepted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "JsonLite.h"
#include "Quillon.CssParser.h"
#include "Quillon.Style.h"
#include "TestSupport.h"

namespace {

using wltest::JsonValue;

// The reader's answer in the suite's terms: "null", "currentColor" or four channel bytes.
std::string ReadColor(const std::string& input, TQuillonWebColor& color)
{
  auto list = ParseCssTokens(input, cpfNest | cpfRemoveWhitespace);
  if (list->Count() != 1 || !ParseColor((*list)[0], color))
    return "null";
  return color.IsCurrentColor ? "currentColor" : "rgba";
}

// The suites give channels as fractions, except the keyword suite, whose red, green and blue
// are bytes already.
int ExpectedByte(double channel, bool bytes)
{
  if (bytes)
    return static_cast<int>(std::nearbyint(std::fmin(255.0, std::fmax(0.0, channel))));
  return static_cast<int>(std::nearbyint(std::fmin(1.0, std::fmax(0.0, channel)) * 255.0));
}

struct SuiteCounts {
  int colours = 0, rejected = 0, lenient = 0;
};

void RunSuite(const std::string& file, bool rgbBytes, const std::map<std::string, std::string>& lenient,
              SuiteCounts& counts)
{
  const JsonValue suite = wltest::ParseJson(wltest::ReadFileText(wltest::TestData("css-parsing-tests/" + file)));
  ASSERT_TRUE(suite.IsArray());
  ASSERT_EQ(suite.Size() % 2, 0u);
  wltest::ExpectedFailures expected(lenient);
  const bool listMismatches = std::getenv("WL_LIST_COLOR_MISMATCHES") != nullptr;
  for (size_t i = 0; i < suite.Size(); i += 2) {
    const std::string input = suite[i].String;
    const JsonValue& want = suite[i + 1];
    TQuillonWebColor color;
    const std::string got = ReadColor(input, color);
    if (want.IsNull()) {
      ++counts.rejected;
      const bool passed = got == "null";
      if (!passed && lenient.count(input))
        ++counts.lenient;
      if (!passed && listMismatches)
        std::printf("LENIENT %s\n", input.c_str());
      expected.Check(input, passed, "accepted as " + got);
    } else if (want.IsString()) {
      ++counts.colours;
      EXPECT_EQ(got, "currentColor") << file << ": " << input;
    } else {
      ++counts.colours;
      ASSERT_EQ(want.Size(), 4u);
      ASSERT_EQ(got, "rgba") << file << ": " << input;
      const int bytes[4] = {color.R, color.G, color.B, color.A};
      for (size_t c = 0; c < 4; ++c)
        EXPECT_LE(std::abs(bytes[c] - ExpectedByte(want[c].Number, rgbBytes && c < 3)), 1)
            << file << ": " << input << " channel " << c << " got " << bytes[c];
    }
  }
}

const char* const MixedUnits = "numbers and percentages may be mixed among the channels";
const char* const Separators = "commas and slashes may stand anywhere, or be left out";
const char* const ComponentCount = "rgb() and hsl() take an optional fourth component, rgba() and hsla() may omit it";
const char* const HslUnits = "hsl() saturation and lightness may be plain numbers, the hue a percentage";
const char* const AlphaPercent = "alpha may be a percentage";
const char* const HueAngle = "the hue may carry an angle unit";

TEST(StyleColorSuite, Color3)
{
  WL_REQUIRE_TESTDATA("css-parsing-tests/color3.json");
  SuiteCounts counts;
  RunSuite("color3.json", false,
           {
               {"rgb(10%, 50%, 0)", MixedUnits},
               {"rgb(255, 50%, 0%)", MixedUnits},
               {"rgba(10%, 50%, 0, 1)", MixedUnits},
               {"rgba(255, 50%, 0%, 1)", MixedUnits},
               {"rgb(0, 0 0)", Separators},
               {"rgba(0, 0, 0 0)", Separators},
               {"hsl(0, 0% 0%)", Separators},
               {"hsla(0, 0% 0%, 1)", Separators},
               {"rgb(0, 0, 0, 0)", ComponentCount},
               {"rgb(0%, 0%, 0%, 0%)", ComponentCount},
               {"rgb(0%, 0%, 0%, 0)", ComponentCount},
               {"rgba(0, 0, 0)", ComponentCount},
               {"rgba(0%, 0%, 0%)", ComponentCount},
               {"hsl(0, 0%, 0%, 0%)", ComponentCount},
               {"rgba(255, 255, 255, 0%)", AlphaPercent},
               {"rgba(0%, 0%, 0%, 0%)", AlphaPercent},
               {"hsla(0, 0%, 0%, 50%)", AlphaPercent},
               {"hsl(10, 50%, 0)", HslUnits},
               {"hsl(50%, 50%, 0%)", HslUnits},
               {"hsla(10, 50%, 0, 1)", HslUnits},
               {"hsla(50%, 50%, 0%, 1)", HslUnits},
               {"hsl(30deg, 100%, 100%)", HueAngle},
               {"hsla(30deg, 100%, 100%, 1)", HueAngle},
           },
           counts);
  EXPECT_GT(counts.colours, 0);
  EXPECT_GT(counts.rejected, 0);
}

TEST(StyleColorSuite, Color3Hsl)
{
  WL_REQUIRE_TESTDATA("css-parsing-tests/color3_hsl.json");
  SuiteCounts counts;
  RunSuite("color3_hsl.json", false, {}, counts);
  EXPECT_GT(counts.colours, 3000);
}

TEST(StyleColorSuite, Color3Keywords)
{
  WL_REQUIRE_TESTDATA("css-parsing-tests/color3_keywords.json");
  SuiteCounts counts;
  RunSuite("color3_keywords.json", true, {}, counts);
  EXPECT_GT(counts.colours, 100);
}

}  // namespace
