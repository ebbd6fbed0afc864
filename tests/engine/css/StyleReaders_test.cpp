// The value readers: lengths, calc() and its kin, angles, colours, positions, fonts.
#include <gtest/gtest.h>

#include "Quillon.CssParser.h"
#include "Quillon.Style.h"
#include "StyleDump.h"

using styletest::ColorText;
using styletest::LengthText;

namespace {

// The component values of a text, whitespace removed, as the declaration parser sees them.
std::unique_ptr<TQuillonCssTokenList> Values(const std::string& text)
{
  // Nesting puts a function's arguments inside the function's token, so "calc(1px + 2px)" counts
  // as one value.
  return ParseCssTokens(text, cpfNest | cpfRemoveWhitespace);
}

// What ParseLength makes of one component value, or "fail".
std::string Length(const std::string& text, int flags, const char* keywords = "")
{
  // The text must come down to exactly one component value, otherwise the answer is "fail" without
  // asking the reader. Keywords are a semicolon-separated list whose matching index comes back as
  // "preN".
  auto list = Values(text);
  TQuillonCssLength l;
  if (list->Count() != 1 || !ParseLength((*list)[0], flags, keywords, l))
    return "fail";
  return LengthText(l);
}

// Unlike Values, this keeps the whitespace tokens, so the space-separated cases also show that
// ParseColor copes with whitespace between the components.
std::string Color(const std::string& text)
{
  auto list = ParseCssTokens(text, cpfNest);
  TQuillonCssToken* t = list->Count() == 1 ? (*list)[0] : nullptr;
  TQuillonWebColor c;
  if (!ParseColor(t, c))
    return "fail";
  return ColorText(c);
}

// The usual case of a property that takes lengths and percentages but no plain numbers.
constexpr int lfLen = lfDimension | lfPercent;

// The flags say which token types are accepted, and the table covers both sides of them: 12 passes
// with lfNumber and fails without, while a bare 0 becomes 0px. Under lfInteger even 0.0 fails,
// since the way the number is written counts and not its value. Sizes are clamped to 1e7 and plain
// numbers to 1e9, instead of being refused.
TEST(StyleReaders, ParseLength)
{
  // A negative result of calc() under lfNonNegative becomes 0px, where a literal -3px fails; 10% -
  // 50px is kept, since its sign depends on what the percentage resolves to. In min() and max()
  // the arguments without a percentage fold into one term: min(10px, 20px, 5%) keeps 10px and 5%.
  // Three terms fit and a fourth that cannot be folded fails. The absolute units add up as 96 +
  // 1.3333 + 16 + 37.7953 + 3.7795 = 154.9081px.
  const struct {
    const char* text;
    int flags;
    const char* expected;
  } cases[] = {
      {"0", lfDimension, "0px"},
      {"12", lfDimension, "fail"},
      {"12", lfDimension | lfNumber, "12"},
      {"1.5", lfDimension | lfInteger, "fail"},
      {"0.0", lfDimension | lfInteger, "fail"},
      {"3", lfInteger, "3"},
      {"5PX", lfDimension, "5px"},
      {"5Q", lfDimension, "fail"},
      {"-3px", lfDimension | lfNonNegative, "fail"},
      {"-3px", lfDimension, "-3px"},
      {"1e9px", lfDimension, "1e+07px"},
      {"1e12", lfNumber, "1e+09"},
      {"-1e12", lfNumber, "-1e+09"},
      {"5%", lfDimension, "fail"},
      {"5%", lfPercent, "5%"},
      {"-5%", lfPercent | lfNonNegative, "fail"},
      {"1e9%", lfPercent, "1e+07%"},
      {"5px", lfPercent, "fail"},
      {"2fr", lfDimension, "2fr"},
      {"3cqmax", lfDimension, "3cqmax"},
      {"'a'", lfLen, "fail"},
      {"calc(1px)", lfNumber, "fail"},
      {"calc(100% - 20px)", lfLen, "100%+-20px"},
      {"calc(2 * 3px)", lfLen, "6px"},
      {"calc(3px * 2)", lfLen, "6px"},
      {"calc(3px * 2px)", lfLen, "fail"},
      {"calc(10px / 0)", lfLen, "fail"},
      {"calc(10px / 4)", lfLen, "2.5px"},
      {"calc(10% / 4)", lfLen, "2.5%"},
      {"calc(1 + 2)", lfLen | lfNumber, "3"},
      {"calc(1 + 2)", lfLen, "fail"},
      {"calc(0 + 5px)", lfLen, "5px"},
      {"calc(2 + 5px)", lfLen, "fail"},
      {"calc(10px 20px)", lfLen, "10px"},
      {"calc((1px + 2px) * 3)", lfLen, "9px"},
      {"calc(calc(1px + 2px) * 3)", lfLen, "9px"},
      {"calc(min(1px, 2px))", lfLen, "fail"},
      {"calc(1in + 1pt + 1pc + 1cm + 1mm)", lfLen, "154.9081px"},
      {"calc(-5px)", lfLen | lfNonNegative, "0px"},
      {"calc(10% - 50px)", lfLen | lfNonNegative, "10%+-50px"},
      {"calc(2em)", lfLen, "fail"},
      {"calc(1fr)", lfLen, "fail"},
      {"calc()", lfLen, "fail"},
      {"calc(1e30px * 1e30)", lfLen, "1e+07px"},
      {"calc(1e30px * 1e30 - 1e30px * 1e30)", lfLen, "0px"},
      {"calc(1px +)", lfLen, "fail"},
      {"min(10px, 20px, 5%)", lfLen, "min(10px+0%,0px+5%)"},
      {"max(10px + 5%, 1px)", lfLen, "max(10px+5%,1px+0%)"},
      {"min(1px + 1%, 2px + 2%, 3px + 3%, 4px)", lfLen, "fail"},
      {"min(1px + 1%, 2px + 2%, 3px + 3%)", lfLen, "min(1px+1%,2px+2%,3px+3%)"},
      {"clamp(1px, 2px)", lfLen, "fail"},
      {"clamp(1px, 50%, 20px)", lfLen, "clamp(1px+0%,0px+50%,20px+0%)"},
      {"MAX(3, 7)", lfLen, "max(7px+0%)"},
      {"min(1px 2px)", lfLen, "fail"},
      {"min()", lfLen, "fail"},
      {"foo(1px)", lfLen, "fail"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Length(c.text, c.flags), c.expected) << c.text << " flags " << c.flags;
  EXPECT_EQ(Length("AUTO", lfLen, "none;auto"), "pre1");
  // The whole word has to match; a keyword that is merely a prefix of the text does not count.
  EXPECT_EQ(Length("autox", lfLen, "none;auto"), "fail");
  EXPECT_EQ(Length("auto", lfLen), "fail");
}

// With a context set, font and viewport units inside calc() resolve to pixels at once; without
// one, calc(2em) fails, as the ParseLength table expects.
TEST(StyleReaders, CalcWithMetrics)
{
  TQuillonCalcContext context;
  context.Em = 10;
  context.Rem = 20;
  context.Ch = 8;
  context.ViewportWidth = 1000;
  context.ViewportHeight = 500;
  // CalcContext is a global that points at a local here, so it must be cleared before the test
  // ends. The checks in between use EXPECT, which does not return early, so the reset is reached
  // even when one of them fails.
  CalcContext = &context;
  EXPECT_EQ(Length("calc(2em)", lfLen), "20px");
  EXPECT_EQ(Length("calc(1rem + 1ch)", lfLen), "28px");
  // No ex size was put into the context, and a unit without a metric makes the whole calc() fail.
  EXPECT_EQ(Length("calc(1ex)", lfLen), "fail");
  // vmin is one percent of the smaller side and vmax of the larger: 10 * 5 + 10 * 10 = 150.
  EXPECT_EQ(Length("calc(10vmin + 10vmax)", lfLen), "150px");
  // 1vw is 10px and 1vh is 5px; both are plain pixels by now, so they fold into a single term.
  EXPECT_EQ(Length("min(1vw, 1vh)", lfLen), "min(5px+0%)");
  CalcContext = nullptr;
}

// Results are in degrees: 100grad is a quarter turn, thus 90, and 25% of 360 is also 90 where
// percentages are allowed. A number without a unit passes only as zero.
TEST(StyleReaders, ParseAngle)
{
  const struct {
    const char* text;
    bool percent;
    const char* expected;
  } cases[] = {
      {"100grad", false, "90"}, {"0", false, "0"},           {"5", false, "fail"},
      {"0.5turn", false, "180"}, {"3.14159265rad", false, "180"}, {"-90DEG", false, "-90"},
      {"25%", true, "90"},       {"25%", false, "fail"},      {"1px", false, "fail"},
  };
  for (const auto& c : cases) {
    auto list = Values(c.text);
    float degrees = 0;
    // Num rounds to seven digits, so the slightly short value of pi in the table still prints as
    // 180.
    std::string got = ParseAngle((*list)[0], c.percent, degrees) ? styletest::Num(degrees) : "fail";
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

// Channels are clamped and then rounded: 300 gives 255, -5 gives 0, 2.5 gives 2, and half alpha is
// 127.5, stored as 128. Hues wrap around the circle, so -120 is 240 (blue) and 720 is 0 (red).
// Short hex digits are doubled, which makes "a" 0xaa, or 170.
TEST(StyleReaders, ParseColor)
{
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"rgb(255 0 0 / 50%)", "rgba(255,0,0,128)"},
      {"rgb(100%, 0%, 0%)", "rgba(255,0,0,255)"},
      {"rgba(0,0,0,0.5)", "rgba(0,0,0,128)"},
      {"rgb(1, 2)", "fail"},
      {"rgb(1px, 2, 3)", "fail"},
      {"rgb(1, 2, 3, 4, 5)", "fail"},
      {"rgb(none 2 3)", "fail"},
      {"rgb()", "fail"},
      {"rgb(300, -5, 2.5)", "rgba(255,0,2,255)"},
      {"hsl(120, 100%, 50%)", "rgba(0,255,0,255)"},
      {"hsl(-120deg 100% 50%)", "rgba(0,0,255,255)"},
      {"hsl(0.5turn, 100%, 50%)", "rgba(0,255,255,255)"},
      {"hsla(720, 100%, 50%, 0)", "rgba(255,0,0,0)"},
      {"hsl(120px, 100%, 50%)", "fail"},
      {"#abc", "rgba(170,187,204,255)"},
      {"#abcd", "rgba(170,187,204,221)"},
      {"#abcde", "fail"},
      {"CurrentColor", "currentcolor"},
      {"Transparent", "rgba(0,0,0,0)"},
      {"rebeccapurple", "rgba(102,51,153,255)"},
      {"bogus", "fail"},
      {"'red'", "fail"},
      {"lab(1 2 3)", "fail"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Color(c.text), c.expected) << c.text;
  // The same token goes through both readers: "auto" is no colour for ParseColor, while
  // ParseColorOrAuto accepts it and reports it as currentColor.
  auto list = Values("auto");
  TQuillonWebColor color;
  EXPECT_FALSE(ParseColor((*list)[0], color));
  ASSERT_TRUE(ParseColorOrAuto((*list)[0], color));
  EXPECT_TRUE(color.IsCurrentColor);
}

// The reader takes at most two values and leaves the rest to its caller, so "10px 20% 30px"
// succeeds with an index of 2. Two keywords may come in either order, but a keyword next to a
// length must stand in its own axis's place: "left 10px" passes and "10px left" fails. A lone
// value centres the other axis. Without toPercent the keywords stay as indexes.
TEST(StyleReaders, ParsePosition)
{
  const struct {
    const char* text;
    bool toPercent;
    const char* expected;  // x y and how far the index moved
  } cases[] = {
      {"top center", true, "50% 0% +2"},
      {"left 10px", true, "0% 10px +2"},
      {"10px left", true, "fail"},
      {"bottom", false, "pre4 pre3 +1"},
      {"bottom", true, "50% 100% +1"},
      {"right bottom", true, "100% 100% +2"},
      {"bottom right", true, "100% 100% +2"},
      {"top top", true, "fail"},
      {"left right", true, "fail"},
      {"10px 20% 30px", true, "10px 20% +2"},
      {"10px red", true, "10px 50% +1"},
      {"red", true, "fail"},
  };
  for (const auto& c : cases) {
    auto list = Values(c.text);
    int index = 0;
    TQuillonCssLength x, y;
    // The index is looked at only after success; the table makes no statement about where a failed
    // read leaves it.
    std::string got = ParsePosition(*list, index, c.toPercent, x, y)
                          ? LengthText(x) + " " + LengthText(y) + " +" + std::to_string(index)
                          : "fail";
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

TEST(StyleReaders, FontsAndBorders)
{
  // Unquoted words of one name are joined by a single space, quotes are dropped, and names are
  // separated by a comma without a space. A CSS-wide keyword in the list, a trailing comma or an
  // empty name rejects the whole list.
  std::string families;
  auto list = Values("Times New Roman, 'Courier New', serif");
  ASSERT_TRUE(ParseFontFamilyList(*list, 0, families));
  EXPECT_EQ(families, "Times New Roman,Courier New,serif");
  list = Values("Arial, inherit");
  EXPECT_FALSE(ParseFontFamilyList(*list, 0, families));
  list = Values("Arial,");
  EXPECT_FALSE(ParseFontFamilyList(*list, 0, families));
  list = Values("''");
  EXPECT_FALSE(ParseFontFamilyList(*list, 0, families));

  TQuillonCssLength weight;
  // 1000 is accepted and kept as a plain number, while 0 is refused.
  list = Values("1000");
  EXPECT_TRUE(ParseFontWeight((*list)[0], weight));
  EXPECT_EQ(LengthText(weight), "1000");
  list = Values("0");
  EXPECT_FALSE(ParseFontWeight((*list)[0], weight));

  TQuillonCssLength width;
  // Starts at -1, a value the reader has to overwrite, so the 0 expected below proves that a
  // missing style is set to its default and not just left alone.
  int32_t style = -1;
  TQuillonWebColor color;
  list = Values("red thin");
  ASSERT_TRUE(ParseBorderParts(*list, width, style, color));
  EXPECT_EQ(LengthText(width), "1px");
  EXPECT_EQ(style, 0);
  EXPECT_EQ(ColorText(color), "rgba(255,0,0,255)");
  // Each part may be given once; a second colour finds no free place and fails the whole value.
  list = Values("red blue");
  EXPECT_FALSE(ParseBorderParts(*list, width, style, color));
}

// Whitespace around the address is trimmed, inside quotes too, and the function name ignores case.
// "none" is a success with an empty address, which callers must tell apart from a failure; a
// second argument fails.
TEST(StyleReaders, UrlsAndImages)
{
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"url( a.png )", "a.png"},
      {"url(\"  b.png\t\")", "b.png"},
      {"URL('c.png')", "c.png"},
      {"src('d.png')", "d.png"},
      {"url('a' 'b')", "fail"},
      {"none", ""},
      {"image('a')", "fail"},
  };
  for (const auto& c : cases) {
    auto list = ParseCssTokens(c.text, cpfNest | cpfRemoveWhitespace);
    std::string url;
    EXPECT_EQ(ParseImageUrl((*list)[0], url) ? url : "fail", c.expected) << c.text;
  }
  auto gradient = Values("repeating-conic-gradient(red, blue)");
  EXPECT_TRUE(IsBackgroundImageToken((*gradient)[0]));
  auto other = Values("element(#a)");
  EXPECT_FALSE(IsBackgroundImageToken((*other)[0]));
}

}  // namespace
