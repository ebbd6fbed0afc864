// The drawing walk, seen through a renderer that records every operation it is sent: containers,
// use and symbol, switch, nested viewports, the shapes, and the bounds on hostile documents.
#include "Quillon.SvgRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// Turns each drawing call of the base class into a short token in one log, so that a test can
// compare a whole walk with a single string. Coordinates are logged as they arrive; a transform
// shows only as its own T token and is not applied to the points after it.
class TRecorder : public TQuillonSvgRendererBase {
public:
  std::ostringstream Log;
  // Counts paint calls, for tests whose log would be too long to compare. Walk clears the log but
  // not this, so a fresh recorder is needed for each count.
  int Paints = 0;
  // Deepest nesting of saved states seen so far; Depth is the nesting at the moment.
  int MaxDepth = 0;
  int Depth = 0;

  // Rounds to three decimals, so that float noise does not break the string comparison: 0.33333 is
  // logged as 0.333. A tiny negative value comes out as "-0", which differs from "0" in a
  // comparison.
  static std::string N(float v)
  {
    std::ostringstream s;
    s << std::round(v * 1000) / 1000;
    return s.str();
  }
  void MoveTo(float x, float y) override { Log << "M" << N(x) << "," << N(y) << " "; }
  void LineTo(float x, float y) override { Log << "L" << N(x) << "," << N(y) << " "; }
  // Only the end point is logged, so the expected strings do not pin the control points of a
  // curve.
  void CubicTo(float, float, float, float, float x, float y) override { Log << "C" << N(x) << "," << N(y) << " "; }
  void ClosePath() override { Log << "Z "; }
  void SaveState() override
  {
    Log << "[ ";
    // Depth is raised before the comparison, so the frame just opened counts.
    MaxDepth = std::max(MaxDepth, ++Depth);
  }
  void RestoreState() override
  {
    Log << "] ";
    --Depth;
  }
  void ConcatTransform(const TQuillonMatrix& m) override
  {
    Log << "T(" << N(m.A) << " " << N(m.B) << " " << N(m.C) << " " << N(m.D) << " " << N(m.E) << " " << N(m.F) << ") ";
  }
  void PaintPath(const TQuillonSvgState& s) override
  {
    ++Paints;
    // "Pf" is a fill, "Ps" a stroke, "Pfs" both.
    Log << "P" << (s.HasFill ? "f" : "") << (s.HasStroke ? "s" : "") << " ";
  }
  void PushOpacity(float o) override { Log << "O" << N(o) << " "; }
  void PopOpacity() override { Log << "o "; }
  void ClipToPath(bool) override { Log << "K "; }
  void DrawImage(const std::string& href, float x, float y, float w, float h) override
  {
    Log << "I" << href << "@" << N(x) << "," << N(y) << "," << N(w) << "," << N(h) << " ";
  }
  // Logs x, y and angle of the start, then of the end. The angles are in degrees with y pointing
  // down: a line from 0,0 to 0,10 gives 90 at both ends.
  void DrawMarkers(const TDOMElement*, const TQuillonSvgState&, float sx, float sy, float ex, float ey, float sa,
                   float ea) override
  {
    Log << "m" << N(sx) << "," << N(sy) << "," << N(sa) << ";" << N(ex) << "," << N(ey) << "," << N(ea) << " ";
  }
};

// Loads and draws once with the caller's recorder, whose counters can be read afterwards. A failed
// load is reported but does not stop the test.
std::string Walk(TRecorder& r, const std::string& svg)
{
  float w = 0, h = 0;
  EXPECT_TRUE(r.LoadFromString(svg, w, h));
  // Drops what an earlier walk or the loading may have logged, so that the result holds the
  // drawing alone.
  r.Log.str("");
  r.RenderDocument();
  std::string s = r.Log.str();
  // Each token ends in a space, and the last one is cut. A document that draws nothing leaves an
  // empty string, on which pop_back would be undefined.
  if (!s.empty())
    s.pop_back();
  return s;
}

std::string Walk(const std::string& svg)
{
  TRecorder r;
  return Walk(r, svg);
}

TEST(SvgWalk, ShapesAndFrames)
{
  // The rounded rectangle of 50 by 20 with rx 100 shows the order of the rules: the absent ry
  // takes 100 from rx, then each radius is cut to half its side, giving 25 and 10. The top edge
  // thus shrinks to the point 25,0. In the polyline, the odd last number is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"<svg><rect x='1' y='2' width='3' height='4'/></svg>", "[ M1,2 L4,2 L4,6 L1,6 Z Pf ]"},
      {"<svg><rect width='50' height='20' rx='100'/></svg>",
       "[ M25,0 L25,0 C50,10 L50,10 C25,20 L25,20 C0,10 L0,10 C25,0 Z Pf ]"},
      // A negative radius counts as absent: the other one applies to both; both negative, none.
      {"<svg><rect width='50' height='40' rx='10' ry='-5'/></svg>",
       "[ M10,0 L40,0 C50,10 L50,30 C40,40 L10,40 C0,30 L0,10 C10,0 Z Pf ]"},
      {"<svg><rect width='50' height='40' rx='-5' ry='8'/></svg>",
       "[ M8,0 L42,0 C50,8 L50,32 C42,40 L8,40 C0,32 L0,8 C8,0 Z Pf ]"},
      {"<svg><rect width='50' height='40' rx='-5' ry='-8'/></svg>", "[ M0,0 L50,0 L50,40 L0,40 Z Pf ]"},
      {"<svg><rect width='0' height='5'/><circle r='0'/><circle r='-1'/><ellipse rx='5'/></svg>", ""},
      {"<svg><circle cx='5' cy='5' r='2'/></svg>", "[ M5,3 C7,5 C5,7 C3,5 C5,3 Z Pf ]"},
      {"<svg><line x2='10'/></svg>", ""},  // no stroke: nothing, no markers
      {"<svg stroke='red'><line x1='0' y1='0' x2='0' y2='10'/></svg>", "[ M0,0 L0,10 Ps m0,0,90;0,10,90 ]"},
      {"<svg><polyline points='0 0 10 0 10 10 5'/></svg>", "[ M0,0 L10,0 L10,10 Pf m0,0,0;10,10,90 ]"},
      {"<svg><polygon points='0 0 10 0 10 10'/><polygon points='1 2'/></svg>", "[ M0,0 L10,0 L10,10 Z Pf ]"},
      {"<svg><path d='L 10 0'/></svg>", "[ L10,0 Pf m0,0,0;10,0,0 ]"},
      {"<svg><path d=''/></svg>", ""},
      {"<svg><g opacity='0.5' transform='translate(3 4)'><rect width='1' height='1'/></g></svg>",
       "[ T(1 0 0 1 3 4) O0.5 [ M0,0 L1,0 L1,1 L0,1 Z Pf ] o ]"},
      {"<svg transform='scale(9)' opacity='0.1'><path d='M0 0 h 1'/></svg>", "[ M0,0 L1,0 Pf m0,0,0;1,0,0 ]"},
      {"<svg><image href='a.png' width='5' height='6'/><image href='b.png' width='5'/></svg>", "[ Ia.png@0,0,5,6 ]"},
      {"<svg><title>t</title><desc/><marker><rect width='1' height='1'/></marker><style>x{}</style></svg>", ""},
  };
  for (const auto& [svg, expected] : cases)
    EXPECT_EQ(Walk(svg), expected) << svg;
}

TEST(SvgWalk, DisplayAndVisibility)
{
  EXPECT_EQ(Walk("<svg><style>.gone{display:none}</style><g class='gone'><rect width='1' height='1'/></g></svg>"), "");
  EXPECT_EQ(Walk("<svg><g style='display:none'><rect width='1' height='1'/></g></svg>"), "");
  // A hidden group still opens its frame, because a child may turn visible again. The hidden
  // rectangle itself leaves no trace, not even a frame.
  EXPECT_EQ(Walk("<svg><g visibility='hidden'><rect width='1' height='1'/>"
                 "<rect width='2' height='2' visibility='visible'/></g></svg>"),
            "[ [ M0,0 L2,0 L2,2 L0,2 Z Pf ] ]");
}

TEST(SvgWalk, UseAndSymbol)
{
  EXPECT_EQ(Walk("<svg><defs><rect id='r' width='1' height='1'/></defs><use href='#r' x='5'/></svg>"),
            "[ T(1 0 0 1 5 0) [ M0,0 L1,0 L1,1 L0,1 Z Pf ] ]");
  // A use of its own parent group draws nothing.
  EXPECT_EQ(Walk("<svg><g id='g'><use href='#g'/></g></svg>"), "[ ]");
  // A symbol with viewBox 0 0 10 10 at 100 × 100 is scaled ten times; without a size, unscaled.
  EXPECT_EQ(Walk("<svg><symbol id='s' viewBox='0 0 10 10'><rect width='1' height='1'/></symbol>"
                 "<use xlink:href='#s' width='100' height='100'/><use href='#s'/></svg>"),
            "[ T(10 0 0 10 0 0) [ M0,0 L1,0 L1,1 L0,1 Z Pf ] ] [ [ M0,0 L1,0 L1,1 L0,1 Z Pf ] ]");
  // A missing target, a reference without "#" and a symbol that no use names leave nothing in the
  // log, not even an empty frame.
  EXPECT_EQ(Walk("<svg><use href='#missing'/><use href='r'/><symbol id='s'><rect width='1' height='1'/></symbol></svg>"), "");

  // A chain of uses: five deep draws; eleven deep stops at the tenth.
  auto chain = [](int n) {
    // Builds n uses on top of the rectangle u0, and the body adds one more: chain(4) nests five
    // uses, chain(9) ten.
    std::string s = "<svg><defs><rect id='u0' width='1' height='1'/>";
    for (int i = 1; i <= n; ++i)
      s += "<use id='u" + std::to_string(i) + "' href='#u" + std::to_string(i - 1) + "'/>";
    return s + "</defs><use href='#u" + std::to_string(n) + "'/></svg>";
  };
  TRecorder five;
  Walk(five, chain(4));
  EXPECT_EQ(five.Paints, 1);
  TRecorder eleven;
  Walk(eleven, chain(10));
  EXPECT_EQ(eleven.Paints, 0);
  // Together with the case of eleven this pins the limit exactly: ten nested uses still paint, one
  // more paints nothing.
  TRecorder ten;
  Walk(ten, chain(9));
  EXPECT_EQ(ten.Paints, 1);
}

TEST(SvgWalk, SwitchAndNestedSvg)
{
  EXPECT_EQ(Walk("<svg><switch><rect systemLanguage='fr' width='1' height='1'/><rect width='2' height='2'/></switch></svg>"),
            "[ [ M0,0 L2,0 L2,2 L0,2 Z Pf ] ]");
  // The switch does not simply take the first child that qualifies: a language match wins over an
  // earlier child without a condition. Case and the space after the comma do not matter.
  EXPECT_EQ(Walk("<svg><switch><rect width='2' height='2'/><rect systemLanguage='de, EN' width='1' height='1'/></switch></svg>"),
            "[ [ M0,0 L1,0 L1,1 L0,1 Z Pf ] ]");
  // With no child chosen, the frame of the switch itself remains.
  EXPECT_EQ(Walk("<svg><switch><rect requiredFeatures='x' width='2' height='2'/></switch></svg>"), "[ ]");
  TRecorder r;
  float w, h;
  ASSERT_TRUE(r.LoadFromString("<svg/>", w, h));
  // One match in the list is enough, but a tag must match as a whole: neither the longer "en-US"
  // nor the prefix "e" counts as "en".
  EXPECT_TRUE(r.MatchesLanguage("fr, en"));
  EXPECT_FALSE(r.MatchesLanguage("en-US"));
  EXPECT_FALSE(r.MatchesLanguage("e"));

  // The viewport's rectangle is sent as a path and clipped to after the translation, so it starts
  // at 0,0 in the moved system. With overflow visible, path and clip are both left out.
  EXPECT_EQ(Walk("<svg><svg x='1' width='50' height='50'><rect width='1' height='1'/></svg></svg>"),
            "[ T(1 0 0 1 1 0) M0,0 L50,0 L50,50 L0,50 Z K [ M0,0 L1,0 L1,1 L0,1 Z Pf ] ]");
  EXPECT_EQ(Walk("<svg><svg width='50' height='50' overflow='visible'><rect width='1' height='1'/></svg></svg>"),
            "[ [ M0,0 L1,0 L1,1 L0,1 Z Pf ] ]");
  // Percentages inside a nested viewport refer to its viewBox.
  EXPECT_EQ(Walk("<svg width='1000' height='1000'><svg width='400' height='100' viewBox='0 0 200 100' overflow='visible'>"
                 "<rect width='50%' height='50%'/></svg></svg>"),
            "[ T(2 0 0 1 0 0) [ M0,0 L100,0 L100,50 L0,50 Z Pf ] ]");
}

TEST(SvgWalk, HostileDocumentsStayBounded)
{
  {  // Groups that use each other ten times over, eight levels deep: 10^8 without the budget.
    std::string s = "<svg><defs><g id='l0'><rect width='1' height='1'/></g>";
    for (int i = 1; i <= 8; ++i) {
      s += "<g id='l" + std::to_string(i) + "'>";
      for (int k = 0; k < 10; ++k)
        s += "<use href='#l" + std::to_string(i - 1) + "'/>";
      s += "</g>";
    }
    s += "</defs><use href='#l8'/></svg>";
    TRecorder r;
    Walk(r, s);
    // The lower bound shows that much is drawn before the walk gives up, the upper one that it
    // stops far short of the full expansion.
    EXPECT_GT(r.Paints, 1000);
    EXPECT_LT(r.Paints, 100000);
  }
  {  // 256-deep groups reached through ten levels of use.
    std::string s = "<svg><defs><g id='u0'>";
    for (int i = 0; i < 250; ++i)
      s += "<g>";
    s += "<rect width='1' height='1'/>";
    for (int i = 0; i < 250; ++i)
      s += "</g>";
    s += "</g>";
    // Nine groups with a use each, plus the use in the body, make ten nested uses, the most that
    // UseAndSymbol shows to be drawn. Each level refers to the next just once, so a single
    // rectangle is painted.
    for (int i = 1; i <= 9; ++i)
      s += "<g id='u" + std::to_string(i) + "'><use href='#u" + std::to_string(i - 1) + "'/></g>";
    s += "</defs><use href='#u9'/></svg>";
    TRecorder r;
    Walk(r, s);
    EXPECT_EQ(r.Paints, 1);
    EXPECT_GT(r.MaxDepth, 250);  // the whole chain was walked, frame inside frame
  }
}

TEST(SvgWalk, AnimatedValuesReachTheDrawing)
{
  TRecorder r;
  float w, h;
  // Loaded once and drawn twice by hand, since Walk would load the document again for each
  // drawing.
  ASSERT_TRUE(r.LoadFromString("<svg><rect width='10' height='10'>"
                               "<animate attributeName='width' values='0;20' dur='2s'/></rect></svg>", w, h));
  // A quarter of the two seconds has passed, so the width is a quarter of the way from 0 to 20,
  // which is 5.
  r.SetAnimationTime(0.5);
  r.Log.str("");
  r.RenderDocument();
  // The raw log is compared here, so the expected string keeps the trailing space that Walk cuts
  // off.
  EXPECT_EQ(r.Log.str(), "[ M0,0 L5,0 L5,10 L0,10 Z Pf ] ");
  r.SetAnimationTime(5);  // over: the attribute again
  r.Log.str("");
  r.RenderDocument();
  EXPECT_EQ(r.Log.str(), "[ M0,0 L10,0 L10,10 L0,10 Z Pf ] ");
}

}  // namespace
