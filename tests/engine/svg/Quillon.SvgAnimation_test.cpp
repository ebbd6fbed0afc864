// SMIL timing and interpolation, checked against values worked out by hand from the timing and
// interpolation rules (begin lists, simple and active durations, key times, splines, the additive
// sandwich), not from the code.
#include "Quillon.SvgAnimation.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <map>

// The cases name only the attributes they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Stands for "without end" in two places here: the seconds that ParseClockValue gives for
// "indefinite", and the answer of NextChangeTime when nothing will change any more.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Stand-in elements: the set only compares their addresses.
int elementStorage[4];
const TDOMElement* const E1 = reinterpret_cast<const TDOMElement*>(&elementStorage[0]);
const TDOMElement* const E2 = reinterpret_cast<const TDOMElement*>(&elementStorage[1]);

using Src = TQuillonSvgAnimSource;
constexpr auto kAnimate = TQuillonSvgAnimKind::sakAnimate;
constexpr auto kTransform = TQuillonSvgAnimKind::sakAnimateTransform;
constexpr auto kSet = TQuillonSvgAnimKind::sakSet;

// The un-animated values of the stand-in element.
const std::map<std::string, std::string> kBase = {
    {"x", "10"}, {"pair", "1 2"}, {"opacity", "0.5"}, {"fill", "#c80000"}, {"transform", "translate(10,20)"},
};

// Gives the set the two things it asks its owner for: a colour parser and the un-animated text of
// an attribute. The tests call it after their last Add and before the first SetTime or
// CreateTimeline.
void Prepare(TQuillonSvgAnimationSet& set)
{
  set.Prepare([](std::string_view text, TQuillonWebColor& c) { return TryParseWebColor(text, c); },
              [](std::string& text, const TDOMElement*, const std::string& name) {
                // The element is ignored, so E1 and E2 have the same base values. The name must
                // match a key of kBase exactly; one that is not there, such as "width" or "Fill",
                // has the empty text as its base.
                const auto it = kBase.find(name);
                text = it == kBase.end() ? "" : it->second;
              });
}

// Numbers in the text become "#" and are compared apart, within a small tolerance, so that
// matrices built in single precision can be checked against double-precision hand values.
void ExpectSameValue(const std::string& actual, const std::string& expected, const std::string& context)
{
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // Cuts a text into its numbers and a skeleton: "matrix(1 0 0 1 20 0)" gives "matrix(# # # # #
  // #)" and the numbers 1, 0, 0, 1, 20, 0. Names, units, blanks and brackets stay in the skeleton
  // and so must match exactly.
  auto split = [&](const std::string& s, std::vector<double>& nums) {
    std::string skeleton;
    size_t i = 0;
    while (i < s.size()) {
      const size_t start = i;
      size_t j = i;
      if (j < s.size() && (s[j] == '-' || s[j] == '+'))
        ++j;
      const size_t digitsFrom = j;
      while (j < s.size() && (isDigit(s[j]) || s[j] == '.'))
        ++j;
      // A sign or a dot with no digit is plain text. Only one character is copied before trying
      // again, so a number that starts at the next character is still found.
      if (j == digitsFrom || (j == digitsFrom + 1 && s[digitsFrom] == '.')) {
        skeleton += s[i++];
        continue;
      }
      // The exponent is taken only when a digit follows it. "1e+15" is therefore one number, while
      // in "1em" the number is 1 and "em" stays in the skeleton as a unit.
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < s.size() && (s[k] == '-' || s[k] == '+'))
          ++k;
        if (k < s.size() && isDigit(s[k])) {
          while (k < s.size() && isDigit(s[k]))
            ++k;
          j = k;
        }
      }
      nums.push_back(std::stod(s.substr(start, j - start)));
      skeleton += '#';
      i = j;
    }
    return skeleton;
  };
  std::vector<double> a, e;
  const std::string sa = split(actual, a), se = split(expected, e);
  // A difference has to leave the function here, because the loop below uses the length of a to
  // index e. The assertion ends only this helper; the caller goes on with its next sample.
  ASSERT_EQ(sa, se) << context << ": got \"" << actual << "\", expected \"" << expected << "\"";
  // The allowance has a fixed and a relative part: about 0.0001 for the sine and cosine entries of
  // a matrix, and 0.0011 for an offset of 1000.
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_NEAR(a[i], e[i], 1e-4 + 1e-6 * std::fabs(e[i])) << context << ": got \"" << actual << "\"";
}

struct Sample {
  double Time;
  const char* Expected;  // nullptr: no effect at that time
};

// One row of the table below. The source is written with designated initializers, which must
// follow the order in which the fields are declared.
struct Case {
  const char* Name;
  Src Source;
  std::vector<Sample> Samples;
};

std::string Describe(const Case& c, double t) { return std::string(c.Name) + " @" + std::to_string(t); }

// Runs one animation alone on E1 and compares its value at each sample time. The result of Add is
// not looked at, so a source refused by Add and one dropped later look alike: a row that expects
// nullptr only says that there is no value.
void RunCase(const Case& c)
{
  TQuillonSvgAnimationSet set;
  set.Add(E1, "", c.Source);
  Prepare(set);
  // The samples share one set, so each SetTime must also replace what the sample before it left,
  // including a value that has since ended.
  for (const Sample& s : c.Samples) {
    set.SetTime(s.Time);
    std::string value;
    // The name is looked up just as the source spells it, because TryGetValue compares case. That
    // is how the row for "Fill" finds its value.
    const bool has = set.TryGetValue(E1, c.Source.AttributeName, value);
    if (s.Expected == nullptr) {
      EXPECT_FALSE(has) << Describe(c, s.Time) << " gave \"" << value << "\"";
    } else {
      EXPECT_TRUE(has) << Describe(c, s.Time);
      ExpectSameValue(value, s.Expected, Describe(c, s.Time));
    }
  }
}

// Each row isolates one rule of timing or interpolation, and nullptr marks a time at which the
// animation must not touch the attribute. That is different from giving the base value: a row
// whose effect happens to equal the base would still expect text.
TEST(SvgAnimationValues, SingleAnimationsAtSampledTimes)
{
  // Some rows worked through. For linear keyTimes, 1.5 s of 10 s is 0.15, halfway from 0 to 0.3,
  // so the value is halfway from 0 to 30: 15. For paced, half the time lies a quarter of the way
  // from 1/3 to 1, so 10 + 20 / 4 = 15. The clock value begin starts at 1 s and lasts 90 s, so at
  // 46 s half has passed: 45. The spline overshoot is 1/8 + 3/4 + 3/4 = 1.625, so 162.5. The
  // fraction 2.5 freezes halfway through its third run, at 5.
  const std::vector<Case> cases = {
      // Begin lists: items that are no clock value are dropped, the rest sorted: 0.5, 1, 2.
      // Each interval is cut to the next begin: [0.5, 1) lasts 0.5 s.
      {"begin list", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "1s", .Begin = "2s; 1s; click; 500ms"},
       {{0.4, nullptr}, {0.75, "2.5"}, {1.5, "5"}, {2.25, "2.5"}, {3.5, nullptr}}},
      {"begin event only", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "1s", .Begin = "click"},
       {{0, nullptr}, {0.5, nullptr}}},
      {"begin indefinite", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "1s", .Begin = "indefinite"},
       {{0.5, nullptr}}},
      {"late begin", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "2s", .Begin = "5s"},
       {{4.9, nullptr}, {6, "5"}}},
      {"clock value begin", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;90", .Dur = "01:30", .Begin = "0:01"},
       {{0.5, nullptr}, {46, "45"}}},
      {"end list cuts", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "4s", .End = "1s; 3s"},
       {{0.5, "1.25"}, {1.5, nullptr}}},
      // Durations.
      {"dur zero", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "0s"}, {{0.5, nullptr}}},
      {"dur negative", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "-1s"}, {{0.5, nullptr}}},
      {"dur missing holds the first value", {.Kind = kAnimate, .AttributeName = "x", .Values = "3;7"},
       {{0, "3"}, {100, "3"}}},
      {"dur unparseable holds the first value", {.Kind = kAnimate, .AttributeName = "x", .Values = "3;7", .Dur = "soon"},
       {{50, "3"}}},
      // Repetition: 2.5 × 2 s is active for 5 s.
      {"repeatCount fraction", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "2s", .RepeatCount = "2.5"},
       {{4.5, "2.5"}, {5.5, nullptr}}},
      {"repeatCount fraction frozen", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "2s", .RepeatCount = "2.5", .Fill = "freeze"},
       {{6, "5"}}},
      {"repeatDur alone", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "2s", .RepeatDur = "3s"},
       {{2.5, "2.5"}, {3.1, nullptr}}},
      {"repeatCount zero", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "2s", .RepeatCount = "0"},
       {{0.5, nullptr}}},
      {"repeatCount indefinite", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "2s", .RepeatCount = "indefinite"},
       {{1001, "5"}}},
      // Frozen at the very end of an iteration: the last value, not the first.
      {"freeze at iteration end", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "2s", .RepeatCount = "2", .Fill = "freeze"},
       {{10, "10"}}},
      {"freeze once", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "2s", .Fill = " FREEZE "},
       {{1, "5"}, {3, "10"}}},
      {"fill remove", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "2s", .Fill = "remove"},
       {{3, nullptr}}},
      // Accumulation: 0→10, 10→20, 20→30; 5→10, 10→15, 15→20.
      {"accumulate from 0", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "1s", .RepeatCount = "3", .Fill = "freeze", .Accumulate = "sum"},
       {{0.5, "5"}, {1.5, "15"}, {2.5, "25"}, {5, "30"}}},
      {"accumulate from 5", {.Kind = kAnimate, .AttributeName = "x", .Values = "5;10", .Dur = "1s", .RepeatCount = "3", .Accumulate = "sum"},
       {{0.5, "7.5"}, {1.5, "12.5"}, {2.5, "17.5"}, {3, nullptr}}},
      // from, to and by.
      {"from-to", {.Kind = kAnimate, .AttributeName = "x", .From = "10", .To = "20", .Dur = "4s"}, {{1, "12.5"}}},
      {"to from the base value", {.Kind = kAnimate, .AttributeName = "x", .To = "20", .Dur = "4s"}, {{1, "12.5"}}},
      {"to over another count starts at 0", {.Kind = kAnimate, .AttributeName = "pair", .To = "20", .Dur = "4s"},
       {{1, "5"}}},
      {"to ignores additive", {.Kind = kAnimate, .AttributeName = "x", .To = "20", .Dur = "4s", .Additive = "sum"},
       {{1, "12.5"}}},
      {"by adds onto the base", {.Kind = kAnimate, .AttributeName = "x", .By = "8", .Dur = "4s"}, {{1, "12"}}},
      {"from-by", {.Kind = kAnimate, .AttributeName = "x", .From = "10", .By = "8", .Dur = "4s"}, {{2, "14"}}},
      {"units carried", {.Kind = kAnimate, .AttributeName = "width", .Values = "10px;20px", .Dur = "2s"},
       {{1, "15px"}}},
      {"number lists", {.Kind = kAnimate, .AttributeName = "viewBox", .Values = "0 0 10 10;10,20,30,40", .Dur = "2s"},
       {{1, "5 10 20 25"}}},
      {"mixed units become text", {.Kind = kAnimate, .AttributeName = "width", .Values = "10px;20%", .Dur = "2s"},
       {{0.5, "10px"}, {1.5, "20%"}}},
      // set.
      {"set", {.Kind = kSet, .AttributeName = "fill", .To = "blue", .Begin = "1s"},
       {{0.5, nullptr}, {1.5, "blue"}, {100, "blue"}}},
      {"set with dur", {.Kind = kSet, .AttributeName = "visibility", .To = "hidden", .Dur = "1s"},
       {{0.5, "hidden"}, {1.5, nullptr}}},
      // Calculation modes.
      {"discrete text", {.Kind = kAnimate, .AttributeName = "visibility", .Values = "a;b;c", .Dur = "3s"},
       {{0.5, "a"}, {1.5, "b"}, {2.9, "c"}}},
      {"discrete numbers", {.Kind = kAnimate, .AttributeName = "x", .Values = "1;2;3;4", .Dur = "4s", .CalcMode = "discrete"},
       {{0.9, "1"}, {1.5, "2"}, {3.5, "4"}}},
      {"linear keyTimes", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;30;100", .Dur = "10s", .KeyTimes = "0;0.3;1"},
       {{1.5, "15"}, {6.5, "65"}}},
      {"keyTimes not from 0", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;30;100", .Dur = "10s", .KeyTimes = "0.1;0.5;1"},
       {{1, nullptr}}},
      {"keyTimes not to 1 linear", {.Kind = kAnimate, .AttributeName = "x", .Values = "1;2;3", .Dur = "10s", .KeyTimes = "0;0.5;0.9"},
       {{1, nullptr}}},
      {"keyTimes not to 1 discrete", {.Kind = kAnimate, .AttributeName = "x", .Values = "1;2;3", .Dur = "10s", .CalcMode = "discrete", .KeyTimes = "0;0.5;0.9"},
       {{4, "1"}, {6, "2"}, {9.5, "3"}}},
      {"keyTimes count", {.Kind = kAnimate, .AttributeName = "x", .Values = "1;2;3", .Dur = "10s", .KeyTimes = "0;1"},
       {{1, nullptr}}},
      {"keyTimes decreasing", {.Kind = kAnimate, .AttributeName = "x", .Values = "1;2;3", .Dur = "10s", .KeyTimes = "0;0.6;0.5"},
       {{1, nullptr}}},
      // Paced: distances 10 and 20 give key times 0, 1/3, 1.
      {"paced", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10;30", .Dur = "3s", .CalcMode = "paced"},
       {{1.5, "15"}}},
      {"paced ignores keyTimes", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10;30", .Dur = "3s", .CalcMode = "paced", .KeyTimes = "0;0.9;1"},
       {{1.5, "15"}}},
      {"paced rotate by angle only", {.Kind = kTransform, .AttributeName = "transform", .AnimType = "rotate", .Values = "0 0 0;90 500 500;270 0 0", .Dur = "3s", .CalcMode = "paced"},
       // angle distances 90 and 180: key times 0, 1/3, 1; at 1 s the second value exactly
       {{1, "matrix(0 1 -1 0 1000 0)"}}},
      // Splines: 0 0 1 1 is linear; 0.42 0 0.58 1 is symmetric about the middle; X1 = 1/3,
      // X2 = 2/3 make x(t) = t, so y at 0.5 is 1/8 + 3/8·Y1 + 3/8·Y2.
      {"spline linear", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;100", .Dur = "1s", .CalcMode = "spline", .KeySplines = "0 0 1 1"},
       {{0.25, "25"}, {0.75, "75"}}},
      {"spline ease-in-out middle", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;100", .Dur = "1s", .CalcMode = "spline", .KeySplines = "0.42 0 0.58 1"},
       {{0.5, "50"}}},
      {"spline overshoot", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;100", .Dur = "1s", .CalcMode = "spline", .KeySplines = "0.333333333333333333 2 0.666666666666666667 2"},
       {{0.5, "162.5"}}},
      {"spline count", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;50;100", .Dur = "1s", .CalcMode = "spline", .KeySplines = "0 0 1 1"},
       {{0.5, nullptr}}},
      {"spline with unit", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;100", .Dur = "1s", .CalcMode = "spline", .KeySplines = "0 0 1px 1"},
       {{0.5, nullptr}}},
      // Colours: red to blue halfway mixes to 127.5, rounded half to even.
      {"colour", {.Kind = kAnimate, .AttributeName = "fill", .From = "red", .To = "blue", .Dur = "2s"},
       {{1, "rgba(128,0,128,1)"}}},
      {"colour saturates additively", {.Kind = kAnimate, .AttributeName = "fill", .Values = "#640000;#640000", .Dur = "2s", .Additive = "sum"},
       {{1, "rgba(255,0,0,1)"}}},
      {"colour by", {.Kind = kAnimate, .AttributeName = "fill", .By = "#000064", .Dur = "2s"},
       // from transparent to #000064: blue 50, alpha 127.5 → 128; added onto #c80000
       {{1, "rgba(200,0,50,1)"}}},
      {"colour attribute in another case", {.Kind = kAnimate, .AttributeName = "Fill", .From = "red", .To = "blue", .Dur = "2s"},
       {{1, "rgba(128,0,128,1)"}}},
      // Additive onto the base value.
      {"additive opacity", {.Kind = kAnimate, .AttributeName = "opacity", .From = "0", .To = "0.5", .Dur = "1s", .Additive = "sum"},
       {{0, "0.5"}, {0.5, "0.75"}}},
      // Transforms (angles in degrees; rotate about a centre).
      {"translate one number", {.Kind = kTransform, .AttributeName = "transform", .AnimType = "translate", .Values = "10;30", .Dur = "2s"},
       {{1, "matrix(1 0 0 1 20 0)"}}},
      {"scale one number", {.Kind = kTransform, .AttributeName = "transform", .AnimType = "scale", .Values = "2;3", .Dur = "2s"},
       {{1, "matrix(2.5 0 0 2.5 0 0)"}}},
      {"scale to from 1", {.Kind = kTransform, .AttributeName = "transform", .AnimType = "scale", .To = "3", .Dur = "2s"},
       {{1, "matrix(2 0 0 2 0 0)"}}},
      {"rotate about a centre", {.Kind = kTransform, .AttributeName = "transform", .AnimType = "rotate", .From = "0 50 50", .To = "90 50 50", .Dur = "2s"},
       {{1, "matrix(0.707106781 0.707106781 -0.707106781 0.707106781 50 -20.7106781)"}}},
      {"skewX", {.Kind = kTransform, .AttributeName = "transform", .AnimType = "skewX", .Values = "0;45", .Dur = "2s"},
       {{1, "matrix(1 0 0.414213562 1 0 0)"}}},
      {"skewY", {.Kind = kTransform, .AttributeName = "transform", .AnimType = "SkewY", .From = "0", .To = "45", .Dur = "2s", .Fill = "freeze"},
       {{3, "matrix(1 1 0 1 0 0)"}}},
      {"rotate additive onto the base", {.Kind = kTransform, .AttributeName = "transform", .AnimType = "rotate", .Values = "0;90", .Dur = "2s", .Additive = "sum"},
       {{1, "translate(10,20) matrix(0.707106781 0.707106781 -0.707106781 0.707106781 0 0)"}}},
      {"gradientTransform", {.Kind = kTransform, .AttributeName = "gradientTransform", .AnimType = "translate", .Values = "0 0;4 8", .Dur = "2s"},
       {{1, "matrix(1 0 0 1 2 4)"}}},
      // Rejections.
      {"empty name", {.Kind = kAnimate, .AttributeName = " ", .Values = "0;1", .Dur = "1s"}, {{0.5, nullptr}}},
      {"event handler", {.Kind = kSet, .AttributeName = "onclick", .To = "alert(1)"}, {{0.5, nullptr}}},
      {"href", {.Kind = kSet, .AttributeName = "href", .To = "#a"}, {{0.5, nullptr}}},
      {"id", {.Kind = kSet, .AttributeName = "ID", .To = "b"}, {{0.5, nullptr}}},
      {"animate transform", {.Kind = kAnimate, .AttributeName = "transform", .Values = "0;1", .Dur = "1s"}, {{0.5, nullptr}}},
      {"animateTransform of x", {.Kind = kTransform, .AttributeName = "x", .Values = "0;1", .Dur = "1s"}, {{0.5, nullptr}}},
      {"animateTransform matrix", {.Kind = kTransform, .AttributeName = "transform", .AnimType = "matrix", .Values = "0;1", .Dur = "1s"}, {{0.5, nullptr}}},
      {"set without to", {.Kind = kSet, .AttributeName = "fill", .Values = "red"}, {{0.5, nullptr}}},
      {"nothing to animate to", {.Kind = kAnimate, .AttributeName = "x", .From = "1", .Dur = "1s"}, {{0.5, nullptr}}},
      {"from-by of colours", {.Kind = kAnimate, .AttributeName = "fill", .From = "red", .By = "blue", .Dur = "1s"}, {{0.5, nullptr}}},
      {"by of text", {.Kind = kAnimate, .AttributeName = "visibility", .By = "hidden", .Dur = "1s"}, {{0.5, nullptr}}},
      {"negative repeatCount", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;1", .Dur = "1s", .RepeatCount = "-1"}, {{0.5, nullptr}}},
      {"zero repeatDur", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;1", .Dur = "1s", .RepeatDur = "0s"}, {{0.5, nullptr}}},
      {"unknown unit", {.Kind = kAnimate, .AttributeName = "x", .From = "1foo", .To = "2foo", .Dur = "2s"},
       {{0.5, "1foo"}}},  // not numbers: a text animation, discrete
  };
  // Each case gets a new set, so rows do not influence one another and can be added in any order.
  // A failing row does not stop the rest; the messages carry its name and time.
  for (const Case& c : cases)
    RunCase(c);
}

// Covers the written forms of a time: two or three fields with colons, a number with a unit, and a
// bare number of seconds. "1:02:03.5" is 3600 + 120 + 3.5 = 3723.5.
TEST(SvgAnimationValues, ClockValues)
{
  // Some limits are easy to miss. Seconds may go beyond 59, so "10:75" is 600 + 75 = 675, but a
  // fraction in the minutes ("1.5:00") is refused. Blanks are allowed around the text and after a
  // sign, but not between number and unit. "99999999" is cut to ten million.
  const struct {
    const char* Text;
    bool Ok;
    double Seconds;
  } cases[] = {
      {"01:30", true, 90},   {"1:02:03.5", true, 3723.5}, {"2.5min", true, 150}, {"-2s", true, -2},
      {"1.5:00", false, 0},  {"1:2:3:4", false, 0},       {"500ms", true, 0.5},  {"500MS", true, 0.5},
      {"2h", true, 7200},    {"  3  ", true, 3},          {"+ 4s", true, 4},     {"s", false, 0},
      {"1e3s", true, 1000},  {"--1", false, 0},           {"99999999", true, 1e7}, {"10:75", true, 675},
      {"", false, 0},        {"-", false, 0},             {"1:-2", false, 0},    {"1 s", false, 0},
      {"ms", false, 0},      {"min", false, 0},           {"1:", false, 0},      {"0.25", true, 0.25},
  };
  for (const auto& c : cases) {
    // No row expects -99, so a parser that reports success without writing the result is caught.
    // After a refusal the value is not checked, and callers should not count on it.
    double s = -99;
    EXPECT_EQ(ParseClockValue(c.Text, s), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(s, c.Seconds) << c.Text;
    }
  }
  double s = 0;
  // The word is accepted in any mix of case here and counts as a successful parse, so a caller
  // that needs a finite time has to test for infinity itself.
  ASSERT_TRUE(ParseClockValue("Indefinite", s));
  EXPECT_EQ(s, kInf);
}

// Goes from the scanner that measures a number, through the parser of a single number, to the
// lists built from them: numbers with a unit, semicolon lists and time lists.
TEST(SvgAnimationValues, NumbersAndLists)
{
  // The length covers only what belongs to the number. An exponent without digits is left out, so
  // "1e+" has length 1, while "1e+5" has 4. "12.5.5" stops before its second dot, and a text with
  // no digits, such as "+", gives 0.
  const struct {
    const char* Text;
    int Length;
  } scans[] = {{"1e", 1}, {"1e+", 1}, {"1e+5", 4}, {".5", 2}, {"-.5x", 3}, {"+", 0}, {"5.", 2}, {"e5", 0}, {"12.5.5", 4}};
  for (const auto& c : scans)
    EXPECT_EQ(ScanNumberLength(c.Text, 1), c.Length) << c.Text;
  // The second argument is a position counted from 1: the third character of "ab12" is the "1". A
  // position past the end gives 0 rather than reading beyond the text.
  EXPECT_EQ(ScanNumberLength("ab12", 3), 2);
  EXPECT_EQ(ScanNumberLength("ab", 3), 0);

  double x = 0;
  // "1e+308" fits a double but is pulled back to 1e15, the same ceiling that FormatAnimNumber
  // shows below.
  EXPECT_TRUE(TryParseAnimNumber("1e+308", x));
  EXPECT_EQ(x, 1e15);  // clamped
  EXPECT_FALSE(TryParseAnimNumber("1e00001", x));  // five characters after the exponent letter
  EXPECT_FALSE(TryParseAnimNumber("1e1000", x));   // beyond double range: no number
  // The sign counts towards the characters after the exponent letter: "-1000" has five and is
  // refused, while "-999" has four, is accepted and runs down to 0.
  EXPECT_FALSE(TryParseAnimNumber("1e-1000", x));
  EXPECT_TRUE(TryParseAnimNumber("1e-999", x));
  EXPECT_EQ(x, 0);
  // 64 characters are the longest number text that is accepted; the next line but one checks the
  // limit itself from the inside.
  EXPECT_FALSE(TryParseAnimNumber(std::string(65, '1'), x));
  EXPECT_TRUE(TryParseAnimNumber(std::string(64, '1'), x));
  // Blanks are not skipped at this level, so the caller has to trim the text or step over them
  // first.
  EXPECT_FALSE(TryParseAnimNumber(" 1", x));
  EXPECT_TRUE(TryParseAnimNumber("+2.5", x));
  EXPECT_EQ(x, 2.5);

  TQuillonSvgAnimValue v;
  // The value has a single Unit for the whole list, kept in lower case. All the numbers must
  // therefore carry the same one: "10px 20" is refused because its second number has none.
  ASSERT_TRUE(ParseAnimNumberList("10PX, 20px", v));
  EXPECT_EQ(v.Numbers, (std::vector<double>{10, 20}));
  EXPECT_EQ(v.Unit, "px");
  EXPECT_FALSE(ParseAnimNumberList("10px 20", v));
  EXPECT_FALSE(ParseAnimNumberList("10 foo", v));
  EXPECT_FALSE(ParseAnimNumberList("", v));
  EXPECT_FALSE(ParseAnimNumberList(" , ", v));
  // Commas, tabs and blanks separate numbers, and so does a minus sign, which starts a new number:
  // "3-4" reads as 3 and -4.
  ASSERT_TRUE(ParseAnimNumberList("1,2\t3-4", v));
  EXPECT_EQ(v.Numbers, (std::vector<double>{1, 2, 3, -4}));
  ASSERT_TRUE(ParseAnimNumberList("50%", v));
  EXPECT_EQ(v.Unit, "%");
  std::string many;
  // One list of 4097 numbers is too long. The budget test further down uses values of 4096 numbers
  // each.
  for (int i = 0; i < 4097; ++i)
    many += "1 ";
  EXPECT_FALSE(ParseAnimNumberList(many, v));

  TQuillonSvgStringArray items;
  // The items are trimmed, and a semicolon at the very end adds no empty item. An empty item
  // between two semicolons is kept, so that later items do not shift against a list that runs
  // parallel to it.
  SplitSemicolonList("a; b ;", 10, items);
  EXPECT_EQ(items, (TQuillonSvgStringArray{"a", "b"}));
  SplitSemicolonList("a;;b", 10, items);
  EXPECT_EQ(items, (TQuillonSvgStringArray{"a", "", "b"}));
  // Too many items empty the whole list instead of cutting it at the limit. The three items left
  // by the previous call must be gone too.
  SplitSemicolonList("a;b;c", 2, items);
  EXPECT_TRUE(items.empty());
  // The limit counts items, not semicolons, so the closing one does not push this list over 2.
  SplitSemicolonList("a;b;", 2, items);
  EXPECT_EQ(items.size(), 2u);

  TQuillonSvgNumberArray times;
  // Times come back sorted, and an item that is no clock value is dropped without spoiling the
  // others.
  ASSERT_TRUE(ParseTimeList("2s; 1s; click; 500ms", times));
  EXPECT_EQ(times, (TQuillonSvgNumberArray{0.5, 1, 2}));
  std::string twenty;
  // Written from 20 s down to 1 s. Keeping 1 to 16 shows that the list is sorted before it is cut
  // to 16 entries; cutting first would leave 5 to 20.
  for (int i = 20; i >= 1; --i)
    twenty += std::to_string(i) + "s;";
  ASSERT_TRUE(ParseTimeList(twenty, times));
  ASSERT_EQ(times.size(), 16u);
  EXPECT_EQ(times.front(), 1);
  EXPECT_EQ(times.back(), 16);
  // With no usable time left the answer is false. "indefinite" is a clock value to ParseClockValue
  // but not a begin time here.
  EXPECT_FALSE(ParseTimeList("indefinite; click", times));
}

// Numbers are written with nine significant digits. 123456789 still fits as it stands, while
// 1234567891 needs an exponent and loses its last digit.
TEST(SvgAnimationValues, Formatting)
{
  EXPECT_EQ(FormatAnimNumber(1.0 / 3.0), "0.333333333");
  EXPECT_EQ(FormatAnimNumber(1e-10), "0");
  // A tiny negative number must come out as "0", not as "-0" or with an exponent.
  EXPECT_EQ(FormatAnimNumber(-1e-10), "0");
  EXPECT_EQ(FormatAnimNumber(1e20), "1e+15");
  // NaN has no number text that an attribute could use, so it is written as 0.
  EXPECT_EQ(FormatAnimNumber(std::nan("")), "0");
  EXPECT_EQ(FormatAnimNumber(-0.5), "-0.5");
  EXPECT_EQ(FormatAnimNumber(123456789), "123456789");
  EXPECT_EQ(FormatAnimNumber(1234567891), "1.23456789e+09");
  TQuillonSvgAnimValue v;
  v.Numbers = {1.5, 2};
  v.Unit = "px";
  // The unit is stored once but written after each number.
  EXPECT_EQ(FormatAnimValue(v, TQuillonSvgValueKind::svkNumbers), "1.5px 2px");
  // Alpha is a byte in the colour and a fraction in the text: 51 / 255 = 0.2. The numbers set
  // above stay in v and are ignored, since the kind passed in decides which part is written.
  v.Color = TQuillonWebColor::Create(1, 2, 3, 51);
  EXPECT_EQ(FormatAnimValue(v, TQuillonSvgValueKind::svkColor), "rgba(1,2,3,0.2)");
  EXPECT_TRUE(IsColorAttribute("stop-color"));
  // The name has to be in lower case already. A set still treats "Fill" as a colour, as the table
  // above shows, so that tolerance does not come from this function.
  EXPECT_FALSE(IsColorAttribute("Stroke"));
}

// Number text must not follow the process locale: under German "0,5" would be the number.
TEST(SvgAnimationValues, LocaleIndependent)
{
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The text behind the pointer may be overwritten by the next setlocale call, so it is copied
  // before the locale changes.
  const std::string saved = old ? old : "C";
  // When setlocale fails it leaves the locale as it was, so the skip has nothing to restore.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
    GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
  double x = 0;
  const bool parsed = TryParseAnimNumber("0.5", x);
  const std::string text = FormatAnimNumber(2.25);
  double clock = 0;
  const bool clockParsed = ParseClockValue("1.5s", clock);
  // The results are gathered first and the locale is put back before anything is checked, so the
  // checks and the tests that follow run under the saved locale.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_TRUE(parsed);
  EXPECT_EQ(x, 0.5);
  EXPECT_EQ(text, "2.25");
  EXPECT_TRUE(clockParsed);
  EXPECT_EQ(clock, 1.5);
}

TEST(SvgAnimationValues, SplineAndInterpolation)
{
  // Progress outside 0 to 1 is held at the nearer end, and NaN counts as 0, so the caller gets a
  // usable number even from a bad time.
  EXPECT_EQ(EvaluateSpline({0, 0, 1, 1}, -1), 0);
  EXPECT_EQ(EvaluateSpline({0, 0, 1, 1}, std::nan("")), 0);
  EXPECT_EQ(EvaluateSpline({0, 0, 1, 1}, 2), 1);
  EXPECT_NEAR(EvaluateSpline({0, 0, 1, 1}, 0.3), 0.3, 1e-6);

  TQuillonSvgAnimationSet set;
  // The four numbers are X1, Y1, X2, Y2. X1 = 2 is pulled back to 1 and X2 = -1 to 0, which keeps
  // the curve a function of time. Y is free to leave that range: the overshoot row above uses 2
  // for both.
  Src s{.Kind = kAnimate, .AttributeName = "x", .Values = "0;1", .Dur = "1s", .CalcMode = "spline", .KeySplines = "2 0 -1 1"};
  // The pointer is read again after Prepare, so preparing must leave the animation where Add put
  // it.
  TQuillonSvgAnimation* a = set.Add(E1, "", s);
  Prepare(set);
  ASSERT_EQ(a->KeySplines.size(), 1u);
  EXPECT_EQ(a->KeySplines[0].X1, 1);
  EXPECT_EQ(a->KeySplines[0].X2, 0);

  TQuillonSvgAnimValue from, to;
  from.Text = "a";
  to.Text = "b";
  // Text cannot be mixed: the first value holds until the progress reaches 1, and only then does
  // the second one take over.
  EXPECT_EQ(InterpolateAnimValues(from, to, 0.99, TQuillonSvgValueKind::svkText).Text, "a");
  EXPECT_EQ(InterpolateAnimValues(from, to, 1, TQuillonSvgValueKind::svkText).Text, "b");
  // Lists of different length are mixed as far as both go: 0 and 10 give 5 at the middle. The 7
  // has no partner and is taken over unchanged.
  from.Numbers = {0};
  to.Numbers = {10, 7};
  EXPECT_EQ(InterpolateAnimValues(from, to, 0.5, TQuillonSvgValueKind::svkNumbers).Numbers,
            (std::vector<double>{5, 7}));
  // The result is the index of the last entry that is not greater than the value. Of two equal
  // entries the later one is chosen, so 2 in {1, 2, 2, 3} gives 2. An empty list, or a value
  // before the first entry, gives -1.
  EXPECT_EQ(FindIntervalIndex({}, 1), -1);
  EXPECT_EQ(FindIntervalIndex({1, 2, 2, 3}, 2), 2);
  EXPECT_EQ(FindIntervalIndex({1, 2}, 0.5), -1);
}

std::string ValueAt(TQuillonSvgAnimationSet& set, double t, const TDOMElement* e, const char* name)
{
  set.SetTime(t);
  std::string v;
  return set.TryGetValue(e, name, v) ? v : "<none>";
}

TEST(SvgAnimationSet, AdditiveSandwich)
{
  TQuillonSvgAnimationSet set;
  set.Add(E1, "", {.Kind = kAnimate, .AttributeName = "x", .Values = "10;20", .Dur = "2s"});
  // At 0.4 s of 2 s the first animation stands at 10 + 10 × 0.2 = 12, and this one adds its 1 to
  // make 13. Added onto the base it would be 11.
  set.Add(E1, "", {.Kind = kAnimate, .AttributeName = "x", .Values = "1;1", .Dur = "2s", .Additive = "sum"});
  // This one replaces instead of adding, so while it runs, from 0.5 s to 2.5 s, nothing below it
  // in the group shows through.
  set.Add(E1, "", {.Kind = kAnimate, .AttributeName = "x", .Values = "100;100", .Dur = "2s", .Begin = "0.5s"});
  Prepare(set);
  // The additive one adds onto the first one's 15, not onto the base 10.
  EXPECT_EQ(ValueAt(set, 0.4, E1, "x"), "13");
  // From 0.5 s the later replacing animation wins over both.
  EXPECT_EQ(ValueAt(set, 1, E1, "x"), "100");
  // Everything over: no value at all.
  EXPECT_EQ(ValueAt(set, 5, E1, "x"), "<none>");
}

// The order within a group decides who wins, since each replacing animation covers those before
// it. An earlier first begin goes first; document order settles a tie.
TEST(SvgAnimationSet, GroupsOrderByFirstBeginThenDocument)
{
  TQuillonSvgAnimationSet set;
  // Written first but begins later: it comes last in the group and wins while both run.
  set.Add(E1, "", {.Kind = kSet, .AttributeName = "fill", .To = "red", .Begin = "1s"});
  set.Add(E1, "", {.Kind = kSet, .AttributeName = "fill", .To = "blue"});
  // Blue and green both begin at 0, so green wins at 0.5 s only because it was added later. With
  // no Dur, all three last for good, and red covers green from 1 s on.
  set.Add(E1, "", {.Kind = kSet, .AttributeName = "fill", .To = "green"});
  Prepare(set);
  EXPECT_EQ(ValueAt(set, 0.5, E1, "fill"), "green");
  EXPECT_EQ(ValueAt(set, 1.5, E1, "fill"), "red");
}

TEST(SvgAnimationSet, TwoTransformsMultiply)
{
  TQuillonSvgAnimationSet set;
  set.Add(E1, "", {.Kind = kTransform, .AttributeName = "transform", .AnimType = "translate", .Values = "10 0;10 0", .Dur = "2s"});
  // The order of the product shows in the offset: translate then scale keeps it at 10, while the
  // other way round the scale would double it to 20. Both animations hold constant values, so the
  // sample time only has to lie within the 2 s.
  set.Add(E1, "", {.Kind = kTransform, .AttributeName = "transform", .AnimType = "scale", .Values = "2;2", .Dur = "2s", .Additive = "sum"});
  Prepare(set);
  // first × second: the scale applies inside the translation; the first replaces the base.
  EXPECT_EQ(ValueAt(set, 1, E1, "transform"), "matrix(2 0 0 2 10 0)");
}

// Checks who counts as animated, how names are matched, and how the current values are written
// over a map of declarations.
TEST(SvgAnimationSet, LookupsAndApply)
{
  TQuillonSvgAnimationSet set;
  set.Add(E1, "", {.Kind = kSet, .AttributeName = "Fill", .To = "red"});
  set.Add(E1, "", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "1s"});
  // An animation whose target was never found keeps a null element. Asking about nullptr below
  // must still answer no and not match this entry.
  set.Add(nullptr, "later", {.Kind = kSet, .AttributeName = "fill", .To = "red"});  // never resolved
  Prepare(set);
  set.SetTime(0.5);
  EXPECT_TRUE(set.IsAnimated(E1));
  EXPECT_FALSE(set.IsAnimated(E2));
  EXPECT_FALSE(set.IsAnimated(nullptr));
  std::string v;
  EXPECT_FALSE(set.TryGetValue(E1, "fill", v));  // names compare case-sensitively
  EXPECT_TRUE(set.TryGetValue(E1, "Fill", v));
  EXPECT_EQ(v, "red");
  // ApplyValues writes under lower-case names, unlike TryGetValue: the animation of "Fill"
  // replaces "fill", "x" is added with half of 0 to 10, and "y" is not animated and stays.
  std::unordered_map<std::string, std::string> decl{{"fill", "blue"}, {"y", "3"}};
  set.ApplyValues(E1, decl);
  EXPECT_EQ(decl["fill"], "red");
  EXPECT_EQ(decl["x"], "5");
  EXPECT_EQ(decl["y"], "3");
  // E2 has no animations, so the map must keep its three entries.
  set.ApplyValues(E2, decl);
  EXPECT_EQ(decl.size(), 3u);
}

// The readers that skip the value text answer what the text says: a style value is the one
// ApplyValues leaves (the last group of a lower-case name, transforms left out), a transform
// matrix is the one its text spells out, and the text is still written when it is asked for.
TEST(SvgAnimationSet, InPlaceReadersAgreeWithTheValueText)
{
  TQuillonSvgAnimationSet set;
  set.Add(E1, "", {.Kind = kSet, .AttributeName = "fill", .To = "blue"});
  // "fill" and "Fill" form two groups but come down to the same style name. The later group wins,
  // so the readers below must give red and not blue.
  set.Add(E1, "", {.Kind = kSet, .AttributeName = "Fill", .To = "red"});
  set.Add(E1, "", {.Kind = kTransform, .AttributeName = "transform", .AnimType = "rotate", .From = "0 5 5", .To = "360 5 5", .Dur = "1s"});
  set.Add(E2, "", {.Kind = kTransform, .AttributeName = "transform", .AnimType = "scale", .Values = "2;2", .Dur = "1s", .Additive = "sum"});
  Prepare(set);
  // A quarter of the one-second turn, 90 degrees, is a handy sample: cosine 0 and sine 1 make the
  // matrix entries easy to work out by hand.
  set.SetTime(0.25);
  const std::string* fill = set.FindStyleValue(E1, "fill");
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(*fill, "red");
  // A running transform is not a style value and has its own reader, TryGetMatrix. A name with no
  // animation, and an element without that name, give nullptr in the same way.
  EXPECT_EQ(set.FindStyleValue(E1, "transform"), nullptr);
  EXPECT_EQ(set.FindStyleValue(E1, "stroke"), nullptr);
  EXPECT_EQ(set.FindStyleValue(E2, "fill"), nullptr);
  std::unordered_map<std::string, std::string> decl;
  set.ApplyStyleValues(E1, decl);
  // The whole map is compared, so a stray "transform" or a second spelling of fill would fail the
  // test.
  EXPECT_EQ(decl, (std::unordered_map<std::string, std::string>{{"fill", "red"}}));
  TQuillonMatrix m;
  ASSERT_TRUE(set.TryGetMatrix(E1, "transform", m));
  // Turning by 90 degrees about (5, 5) moves the origin to (10, 0): E is 5 + 5 and F is 5 - 5. The
  // offsets get a wider tolerance than the entries of the turn.
  EXPECT_NEAR(m.A, 0, 1e-6);  // a quarter turn about (5, 5)
  EXPECT_NEAR(m.B, 1, 1e-6);
  EXPECT_NEAR(m.E, 10, 1e-5);
  EXPECT_NEAR(m.F, 0, 1e-5);
  std::string text;
  // Asking for the text after the matrix shows that reading the matrix did not use up or suppress
  // the text.
  ASSERT_TRUE(set.TryGetValue(E1, "transform", text));
  EXPECT_EQ(text.rfind("matrix(", 0), 0u);
  // Added to the attribute's own text, the matrix alone is not the value: the text is read.
  EXPECT_TRUE(set.TryGetValue(E2, "transform", text));
  EXPECT_EQ(text, "translate(10,20) matrix(2 0 0 2 0 0)");
  // The base here is text, "translate(10,20)", that the set only puts in front of its own matrix.
  // No single matrix stands for the whole value, so the reader has to refuse and leave the caller
  // to parse the text.
  EXPECT_FALSE(set.TryGetMatrix(E2, "transform", m));
  set.SetTime(5);  // the turn has ended without freezing; the sets last
  EXPECT_FALSE(set.TryGetMatrix(E1, "transform", m));
  EXPECT_FALSE(set.TryGetValue(E1, "transform", text));
  ASSERT_NE(set.FindStyleValue(E1, "fill"), nullptr);
  EXPECT_EQ(*set.FindStyleValue(E1, "fill"), "red");
}

TEST(SvgAnimationSet, LimitsOfAnimationsAndNumbers)
{
  TQuillonSvgAnimationSet set;
  // The loop asserts instead of expecting, so a lower limit fails once and not thousands of times.
  for (int i = 0; i < 4096; ++i)
    ASSERT_NE(set.Add(E1, "", {.Kind = kSet, .AttributeName = "fill", .To = "red"}), nullptr);
  // Past 4096 animations Add returns nullptr and stores nothing, so callers have to check the
  // pointer before they use it.
  EXPECT_EQ(set.Add(E1, "", {.Kind = kSet, .AttributeName = "fill", .To = "red"}), nullptr);
  EXPECT_EQ(set.Animations.size(), 4096u);

  // 300 values of 4096 numbers overdraw the budget of a million: the animation has no effect.
  std::string value;
  for (int i = 0; i < 4096; ++i)
    value += "1 ";
  std::string values;
  // 300 × 4096 = 1,228,800 numbers, which is over the budget although each value on its own is
  // within the limit for one list.
  for (int i = 0; i < 300; ++i)
    values += value + ";";
  TQuillonSvgAnimationSet big;
  big.Add(E1, "", {.Kind = kAnimate, .AttributeName = "points", .Values = values, .Dur = "1s"});
  Prepare(big);
  EXPECT_EQ(ValueAt(big, 0.5, E1, "points"), "<none>");
  // A budget below zero shows that the numbers were counted and were the reason for the missing
  // value, not some other refusal. The animation is dropped as a whole instead of running with the
  // values read before the budget ran out.
  EXPECT_LT(big.NumberBudget, 0);
}

// Takes a fresh timeline for each question. The answer is t itself while a value is moving, a
// later time while everything holds still, and infinity when nothing will change again.
double Next(const TQuillonSvgAnimationSet& set, double t) { return set.CreateTimeline()->NextChangeTime(t); }

TEST(SvgAnimationTimeline, NextChangeTimes)
{
  {  // Discrete a;b;c over 3 s: changes at 1 s and 2 s, then the end of the active duration.
    TQuillonSvgAnimationSet set;
    set.Add(E1, "", {.Kind = kAnimate, .AttributeName = "visibility", .Values = "a;b;c", .Dur = "3s"});
    Prepare(set);
    // The answer lies one microsecond before the change at 1 s. The tolerance of 1e-9 is much
    // smaller than that margin, so an answer of exactly 1 would fail.
    EXPECT_NEAR(Next(set, 0), 1 - 1e-6, 1e-9);
    EXPECT_NEAR(Next(set, 1.2), 2 - 1e-6, 1e-9);
    EXPECT_NEAR(Next(set, 2.5), 3 - 1e-6, 1e-9);
    // Without a freeze the end at 3 s is itself a change, because the attribute goes back to its
    // base. After it nothing is left to wait for.
    EXPECT_EQ(Next(set, 3.5), kInf);
  }
  {  // 1;1;2 over 2 s stands still for the first second.
    TQuillonSvgAnimationSet set;
    // Three values make two intervals of 1 s. The first goes from 1 to 1 and can be slept through;
    // in the second the number moves all the time, so asking at 1.2 s gives 1.2 back.
    set.Add(E1, "", {.Kind = kAnimate, .AttributeName = "x", .Values = "1;1;2", .Dur = "2s"});
    Prepare(set);
    EXPECT_NEAR(Next(set, 0.2), 1 - 1e-6, 1e-9);
    EXPECT_EQ(Next(set, 1.2), 1.2);
  }
  {  // Frozen after its last interval: nothing changes any more.
    TQuillonSvgAnimationSet set;
    set.Add(E1, "", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "1s", .Fill = "freeze"});
    Prepare(set);
    // While the number still moves the answer is the time asked. At 2 s the frozen 10 stays for
    // good, so unlike an animation that is still running it needs no further wake-up.
    EXPECT_EQ(Next(set, 0.5), 0.5);
    EXPECT_EQ(Next(set, 2), kInf);
  }
  {  // A late begin sleeps until it starts.
    TQuillonSvgAnimationSet set;
    set.Add(E1, "", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;10", .Dur = "1s", .Begin = "5s"});
    Prepare(set);
    EXPECT_NEAR(Next(set, 0), 5 - 1e-6, 1e-9);
  }
  {  // 1;2;1 repeating: the last value equals the first, so the hold runs on into the next
     // iteration: from 2.5 s the next change is at 3 s + 1 s.
    TQuillonSvgAnimationSet set;
    // Each value holds for 1 s. At 2.5 s the third value, 1, is showing, and the next run starts
    // with 1 again at 3 s, so the wake-up at 3 s has to be skipped in favour of the 2 that appears
    // at 4 s.
    set.Add(E1, "", {.Kind = kAnimate, .AttributeName = "x", .Values = "1;2;1", .Dur = "3s", .RepeatCount = "indefinite", .CalcMode = "discrete"});
    Prepare(set);
    EXPECT_NEAR(Next(set, 2.5), 4 - 1e-6, 1e-9);
    EXPECT_NEAR(Next(set, 0.5), 1 - 1e-6, 1e-9);
  }
  {  // A constant set: one change at its begin, nothing after.
    TQuillonSvgAnimationSet set;
    set.Add(E1, "", {.Kind = kSet, .AttributeName = "fill", .To = "red", .Begin = "2s"});
    Prepare(set);
    EXPECT_NEAR(Next(set, 0), 2 - 1e-6, 1e-9);
    EXPECT_EQ(Next(set, 2.5), kInf);
  }
  {  // A spinner is always changing.
    TQuillonSvgAnimationSet set;
    // Even at the seam between two turns there is no pause, so a time far into the repetition
    // gives itself back just like one in the first turn.
    set.Add(E1, "", {.Kind = kTransform, .AttributeName = "transform", .AnimType = "rotate", .From = "0 16 16", .To = "360 16 16", .Dur = "1.6s", .RepeatCount = "indefinite"});
    Prepare(set);
    EXPECT_EQ(Next(set, 0.4), 0.4);
    EXPECT_EQ(Next(set, 1000.4), 1000.4);
  }
  // A timeline built without a set has no timings, which must mean "never" and not "now".
  TQuillonSvgAnimTimeline empty;
  EXPECT_EQ(empty.NextChangeTime(3), kInf);
}

TEST(SvgAnimationTimeline, NeverEarlierThanAsked)
{
  TQuillonSvgAnimationSet set;
  // Mixes holds, restarts and cuts. One run lasts 1.7 × 2.5 = 4.25 s, so the one begun at 0.3 s
  // would reach 4.55 s but is cut by the begin at 4 s; the second run goes on to 8.25 s.
  set.Add(E1, "", {.Kind = kAnimate, .AttributeName = "visibility", .Values = "a;a;b;c;c", .Dur = "1.7s", .Begin = "0.3s; 4s", .RepeatCount = "2.5"});
  // The value holds for the first 0.2 and the last 0.3 of each 0.9 s run and moves between them,
  // until the end at 6 s cuts it off in the middle of a run.
  set.Add(E2, "", {.Kind = kAnimate, .AttributeName = "x", .Values = "0;0;5;5", .Dur = "0.9s", .Begin = "1s", .End = "6s", .RepeatCount = "indefinite", .KeyTimes = "0;0.2;0.7;1"});
  set.Add(E2, "", {.Kind = kSet, .AttributeName = "fill", .To = "red", .Dur = "1s", .Begin = "7s"});
  Prepare(set);
  auto timeline = set.CreateTimeline();
  ASSERT_EQ(timeline->Timings.size(), 3u);
  // The steps run from before the first begin to well after the last end at 8.25 s, and some of
  // them land on or very near a change.
  for (double t = -1; t < 12; t += 0.01) {
    const double next = timeline->NextChangeTime(t);
    // Answers are given a microsecond early, so close to a change the plain result could fall
    // before t. The rule is that a caller is never sent back in time; equal to t is allowed and
    // means "now".
    ASSERT_GE(next, t) << "at " << t;
  }
  // The timeline is a snapshot: it outlives the set.
  auto kept = set.CreateTimeline();
  // Emptying both lists while the timeline is still held shows that it has copied the timings and
  // does not point into the set. A renderer may therefore keep asking it after the set has
  // changed.
  set.Animations.clear();
  set.Groups.clear();
  EXPECT_GE(kept->NextChangeTime(2), 2);
}

}  // namespace
