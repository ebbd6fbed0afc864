// Transform text: the operation list, the origin, the number routines, composition into one
// matrix checked against headless Chromium's DOMMatrix, and reading under a decimal-comma locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "ChromiumExpectations.h"
#include "Quillon.Transform.h"
#include "Quillon.Types.h"
#include "TestSupport.h"

namespace {

using transformtext::ParseAngle;
using transformtext::ParseTransformLength;
using transformtext::TryParseFloat;

// Writes a length as number and unit for the tables below. A unit missing from the switch prints
// "?", so it fails the comparison instead of passing for another unit.
std::string LengthText(const TQuillonCssLength& l)
{
  char buf[64];
  const char* unit = "?";
  switch (l.GetUnits()) {
  case TQuillonCssUnits::cssUnitsPx: unit = "px"; break;
  case TQuillonCssUnits::cssUnitsPercentage: unit = "%"; break;
  case TQuillonCssUnits::cssUnitsEm: unit = "em"; break;
  case TQuillonCssUnits::cssUnitsIn: unit = "in"; break;
  case TQuillonCssUnits::cssUnitsRem: unit = "rem"; break;
  case TQuillonCssUnits::cssUnitsNone: unit = ""; break;
  default: break;
  }
  std::snprintf(buf, sizeof buf, "%g%s", static_cast<double>(l.GetValue()), unit);
  return buf;
}

// One line per operation: "t 10px 0px", "s 2 3", "r 45", "k 10 20", "m 1 2 3 4 5 6".
std::string OpsText(const TQuillonTransformOps& ops)
{
  std::string s;
  char buf[160];
  for (const TQuillonTransformOp& op : ops) {
    // The separator goes in front of every operation but the first, so an empty list gives "".
    if (!s.empty())
      s += " | ";
    const float* v = op.Values;
    switch (op.Kind) {
    case TransformTranslate: s += "t " + LengthText(op.TranslateX) + " " + LengthText(op.TranslateY); break;
    case TransformScale: std::snprintf(buf, sizeof buf, "s %g %g", double(v[0]), double(v[1])); s += buf; break;
    // Five significant digits absorb the rounding of angle conversions: 3.14159rad is about
    // 179.9998 degrees and prints as 180.
    case TransformRotate: std::snprintf(buf, sizeof buf, "r %.5g", double(v[0])); s += buf; break;
    case TransformSkew: std::snprintf(buf, sizeof buf, "k %g %g", double(v[0]), double(v[1])); s += buf; break;
    default:
      std::snprintf(buf, sizeof buf, "m %g %g %g %g %g %g", double(v[0]), double(v[1]), double(v[2]), double(v[3]),
                    double(v[4]), double(v[5]));
      s += buf;
    }
  }
  return s;
}

// Whatever CssAbsoluteToPixels does not convert is treated as a percentage of base, so 50% against
// 200 gives 100. Use it for absolute lengths and percentages only.
float ResolveAgainst(const TQuillonCssLength& l, float base)
{
  float px = 0;
  if (CssAbsoluteToPixels(l.GetValue(), l.GetUnits(), px))
    return px;
  return l.CalcPercent(base);
}

// The box's matrix as the layout engine composes it: translate(origin) x T1 x ... x Tn x
// translate(-origin), origin resolved against the border box.
TQuillonMatrix Compose(const TQuillonTransformOps& ops, const TQuillonCssLength& ox, const TQuillonCssLength& oy,
                       float width, float height)
{
  const float x = ResolveAgainst(ox, width), y = ResolveAgainst(oy, height);
  TQuillonMatrix m = TQuillonMatrix::Translate(x, y);
  for (const TQuillonTransformOp& op : ops) {
    TQuillonMatrix t = TQuillonMatrix::Identity();
    switch (op.Kind) {
    case TransformTranslate:
      // Horizontal percentages refer to the width and vertical ones to the height, as with the
      // origin.
      t = TQuillonMatrix::Translate(ResolveAgainst(op.TranslateX, width), ResolveAgainst(op.TranslateY, height));
      break;
    case TransformScale: t = TQuillonMatrix::Scale(op.Values[0], op.Values[1]); break;
    case TransformRotate: {
      const double r = static_cast<double>(op.Values[0]) * M_PI / 180;
      // The six values are in the order of CSS matrix(): 90 degrees gives 0, 1, -1, 0, 0, 0, which
      // sends (x, y) to (-y, x).
      t = {float(std::cos(r)), float(std::sin(r)), float(-std::sin(r)), float(std::cos(r)), 0, 0};
      break;
    }
    // Skew takes the angles in degrees as they were parsed; only the rotation above needs radians.
    case TransformSkew: t = TQuillonMatrix::Skew(op.Values[0], op.Values[1]); break;
    default:
      t = {op.Values[0], op.Values[1], op.Values[2], op.Values[3], op.Values[4], op.Values[5]};
    }
    // Each operation is multiplied on the right, so the last one written acts on a point first.
    // Swapping the arguments would reverse the list.
    m = TQuillonMatrix::Multiply(m, t);
  }
  return TQuillonMatrix::Multiply(m, TQuillonMatrix::Translate(-x, -y));
}

TEST(Transform, OperationTable)
{
  struct Case {
    // A bad argument does not cancel its function: an unknown unit counts as px and an unreadable
    // length as 0, so "translate(abc, 5)" moves by 0 and 5px. An unknown function is skipped and
    // its neighbours are kept, while a matrix with too few numbers yields no operation.
    const char* text;
    // The expected OpsText. Rotations out of the plane become scales: rotateX(60deg) shrinks y by
    // cos 60 = 0.5. From matrix3d, the values at places 1, 2, 5, 6, 13 and 14 of the sixteen are
    // kept.
    const char* ops;
  } cases[] = {
      {"translate(10px)", "t 10px 0px"},
      {"translateY(50%)", "t 0px 50%"},
      {"TRANSLATEX(2em)", "t 2em 0px"},
      {"translate3d(1px, 2px, 3px)", "t 1px 2px"},
      {"translate(10foo)", "t 10px 0px"},
      {"translate(abc, 5)", "t 0px 5px"},
      {"translate()", "t 0px 0px"},
      {"scale(2)", "s 2 2"},
      {"scale(2, 3)", "s 2 3"},
      {"scaleX(2)", "s 2 1"},
      {"scaleY(3)", "s 1 3"},
      {"scale3d(2, 3, 4)", "s 2 3"},
      {"scale(x)", "s 0 0"},
      {"rotate(0.5turn)", "r 180"},
      {"rotate(3.14159rad)", "r 180"},
      {"rotate(100grad)", "r 90"},
      {"rotate(45)", "r 45"},
      {"rotateZ(-30deg)", "r -30"},
      {"rotate3d(0, 0, -1, 30deg)", "r -30"},
      {"rotate3d(0, 0, 1, 30deg)", "r 30"},
      {"rotate3d(1, 0, 0, 30deg)", ""},
      {"rotate3d(0, 0, 1)", ""},
      {"rotateX(60deg)", "s 1 0.5"},
      {"rotateY(60deg)", "s 0.5 1"},
      {"skew(10deg, 20deg)", "k 10 20"},
      {"skewX(10deg)", "k 10 0"},
      {"skewY(0.25turn)", "k 0 90"},
      {"matrix(1, 0, 0)", ""},
      {"matrix(1, 2, 3, 4, 5, 6)", "m 1 2 3 4 5 6"},
      {"matrix3d(1,2,0,0, 3,4,0,0, 0,0,1,0, 5,6,7,1)", "m 1 2 3 4 5 6"},
      {"matrix3d(1,2,3)", ""},
      {"foo(1) scale(2)", "s 2 2"},
      {"translate(10px, 20px) rotate(45deg)", "t 10px 20px | r 45"},
      {"scale(2),rotate(10deg)", "s 2 2 | r 10"},
      {"scale(2) none", "s 2 2"},
      {"none", ""},
      {"", ""},
      {"scale(2", "s 2 2"},
      {"translate(calc(1px + (2px)), 3px)", "t 0px 3px"},
      {"scale(1e-1) rotate(+.5turn)", "s 0.1 0.1 | r 180"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OpsText(ParseTransform(c.text)), c.ops) << c.text;
}

TEST(Transform, OriginTable)
{
  // An axis without a value is 50%, so "top" alone leaves x centred. A keyword fixes its own axis
  // wherever it stands: "20% right" gives x 100% and y 20%. A third value is ignored.
  struct Case {
    const char* text;
    const char* x;
    const char* y;
  } cases[] = {
      {"bottom right", "100%", "100%"}, {"top", "50%", "0%"},          {"10px", "10px", "50%"},
      {"left 20%", "0%", "20%"},        {"", "50%", "50%"},            {"right", "100%", "50%"},
      {"top left", "0%", "0%"},         {"center bottom", "50%", "100%"}, {"20% right", "100%", "20%"},
      {"1px  \t 2px 3px", "1px", "2px"}, {"CENTER", "50%", "50%"},     {"10foo 5em", "10px", "5em"},
  };
  for (const Case& c : cases) {
    TQuillonCssLength x, y;
    ParseTransformOrigin(c.text, x, y);
    EXPECT_EQ(LengthText(x), c.x) << c.text;
    EXPECT_EQ(LengthText(y), c.y) << c.text;
  }
}

TEST(Transform, NumberRoutines)
{
  // Starts at a value that none of the parses should give, so the first check proves that v was
  // written.
  double v = -1;
  EXPECT_TRUE(TryParseFloat(".5", v));
  EXPECT_EQ(v, 0.5);
  EXPECT_TRUE(TryParseFloat("-.5", v));
  EXPECT_EQ(v, -0.5);
  EXPECT_TRUE(TryParseFloat(" +.5 ", v));
  EXPECT_EQ(v, 0.5);
  EXPECT_TRUE(TryParseFloat("1e3", v));
  EXPECT_EQ(v, 1000);
  // The whole text must be one finite decimal number, with spaces allowed only around it. Forms
  // that strtod would accept, such as "inf", "nan" and "0x10", are refused, and so is "1e999",
  // which overflows a double.
  for (const char* bad : {"", " ", "1x", "inf", "nan", "+", "-", "1e999", "0x10", "1,5", "--1", "+-1"})
    EXPECT_FALSE(TryParseFloat(bad, v)) << bad;

  std::string number, unit;
  // Outer spaces go, the exponent stays with the number and the unit comes back in lower case.
  transformtext::SplitNumberUnit(" -1.5e+2PX ", number, unit);
  EXPECT_EQ(number, "-1.5e+2");
  EXPECT_EQ(unit, "px");
  // An "e" with no exponent digits after it starts the unit, so "10em" is not cut after the "e".
  transformtext::SplitNumberUnit("10em", number, unit);
  EXPECT_EQ(number, "10");
  EXPECT_EQ(unit, "em");
  EXPECT_EQ(LengthText(ParseTransformLength("3rem")), "3rem");
  // "none" is not read as a unit name here; like any unknown unit it falls back to px.
  EXPECT_EQ(LengthText(ParseTransformLength("3none")), "3px");
  EXPECT_EQ(LengthText(ParseTransformLength("px")), "0px");
  EXPECT_NEAR(ParseAngle("-0.25turn"), -90, 1e-4);
  EXPECT_EQ(ParseAngle("deg"), 0);
  // Only commas outside parentheses separate arguments. Pieces are trimmed, and the empty one
  // between the two commas is dropped.
  EXPECT_EQ(transformtext::SplitArguments(" a , (b, c) ,, d(e,f) "),
            (TQuillonArgArray{"a", "(b, c)", "d(e,f)"}));
}

// Qt sets the user's locale at start-up; under a decimal comma the C library's strtod stops at
// the ".", so every fraction must still be read by the locale-independent converter.
TEST(Transform, ReadsFractionsUnderADecimalCommaLocale)
{
  // Copied into a string because a later setlocale call may overwrite the text it returned.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  // The same locale is spelled differently between systems, so both names are tried. A failed
  // setlocale changes nothing, so skipping needs no restore.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
    GTEST_SKIP() << "no German locale installed";
  const TQuillonTransformOps ops = ParseTransform("rotate(0.5turn) scale(1.5, 0.25) translate(2.5px, .5%)");
  TQuillonCssLength x, y;
  ParseTransformOrigin("12.5% 0.75px", x, y);
  std::setlocale(LC_ALL, previous.c_str());  // the expectations are written in the C locale
  EXPECT_EQ(OpsText(ops), "r 180 | s 1.5 0.25 | t 2.5px 0.5%");
  EXPECT_EQ(LengthText(x), "12.5%");
  EXPECT_EQ(LengthText(y), "0.75px");
}

TEST(Transform, OriginAndPercentagesInTheComposedMatrix)
{
  TQuillonCssLength ox, oy;
  // An empty text gives the default origin, 50% 50%, which is the point (50, 25) in the 100 x 50
  // box.
  ParseTransformOrigin("", ox, oy);
  // rotate(90deg) about the centre of a 100 x 50 box maps its top-left corner (0,0) to (75,-25).
  const TQuillonMatrix m = Compose(ParseTransform("rotate(90deg)"), ox, oy, 100, 50);
  float x2 = 0, y2 = 0;
  // Step by step, (0, 0) becomes (-50, -25) relative to the origin, the rotation turns that into
  // (25, -50), and adding the origin back gives (75, -25).
  TQuillonMatrix::Apply(m, 0, 0, x2, y2);
  EXPECT_NEAR(x2, 75, 1e-4);
  EXPECT_NEAR(y2, -25, 1e-4);
  // translate(50%, 10%) moves by half the width and a tenth of the height.
  const TQuillonMatrix t = Compose(ParseTransform("translate(50%, 10%)"), ox, oy, 200, 40);
  // For a pure translation the two origin shifts cancel, leaving 50% of 200 and 10% of 40.
  EXPECT_NEAR(t.E, 100, 1e-4);
  EXPECT_NEAR(t.F, 4, 1e-4);
}

TEST(Transform, MatchesChromiumDomMatrix)
{
  // Lists both accept, whose matrices differ, with the reason.
  wltest::ExpectedFailures expected({
      {"rotate3d(1, 0, 0, 30deg)", "rotation about another axis is dropped; Chromium projects it"},
      {"rotate3d(0, 1, 0, 30deg)", "rotation about another axis is dropped; Chromium projects it"},
      {"rotate3d(1, 1, 0, 45deg)", "rotation about another axis is dropped; Chromium projects it"},
      {"rotateY(45deg) rotateX(45deg)", "two 3-D rotations: z terms of the product are lost"},
      {"rotate(calc(10deg + 5deg))", "transform text does not evaluate calc()"},
      {"translate(calc(10px + 5px))", "transform text does not evaluate calc()"},
      {"scale(calc(2 * 3))", "transform text does not evaluate calc()"},
  });
  // Pages that fail to load are skipped without an error, so the count checked at the end keeps
  // the test from passing with little or nothing compared.
  int compared = 0;
  for (const std::string& page : wltest::ChromiumFixturePages("css", "transforms")) {
    wltest::JsonValue runs;
    if (!wltest::LoadChromiumExpectations(page, runs))
      continue;
    for (const auto& [variant, result] : runs.Object) {
      for (const wltest::JsonValue& answer : result.Array) {
        const std::string text = answer[0].String;
        const TQuillonTransformOps ops = ParseTransform(text);
        // Compared only when Chromium gave a matrix and at least one operation was read here.
        if (answer[1].IsNull() || ops.empty())
          continue;
        ++compared;
        // With a zero origin both origin shifts are identity, so the matrix is the product of the
        // operations alone.
        TQuillonCssLength zero = TQuillonCssLength::Create(0, TQuillonCssUnits::cssUnitsPx);
        const TQuillonMatrix m = Compose(ops, zero, zero, 0, 0);
        const float ours[6] = {m.A, m.B, m.C, m.D, m.E, m.F};
        bool same = true;
        std::string detail = "chromium";
        for (size_t i = 0; i < 6; ++i) {
          const double theirs = answer[1][i].Number;
          detail += " " + std::to_string(theirs);
          // The tolerance is absolute up to 1 and relative above it: 0.0001 for an expected 0.5,
          // but 0.1 for 1000.
          if (std::fabs(ours[i] - theirs) > 1e-4 * std::max(1.0, std::fabs(theirs)))
            same = false;
        }
        detail += ", ours";
        for (float v : ours)
          detail += " " + std::to_string(v);
        // Matches are reported as well as differences, each with both matrices spelled out in
        // detail.
        expected.Check(text, same, detail);
      }
    }
  }
  EXPECT_GT(compared, 60);
}

}  // namespace
