// Value parsing, path data, arcs and transform lists of the renderer base, seen through a renderer
// that records what it is sent.
#include "Quillon.SvgRenderer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cmath>
#include <numbers>
#include <sstream>

namespace {

// Checks how the renderer base turns attribute text into numbers, colours, matrices and path
// commands, and how it turns those commands into drawing calls. Parsers are compared by their
// results. For geometry, ParsePathData feeds BuildPath or BuildPathMapped, and the recording
// renderer stores each call as one of these entries, with P filled from the front and the rest
// left zero. Text() then writes the entries as a short string to compare, while arcs are measured
// against an ellipse calculated separately. The locale test changes state of the whole process and
// puts it back before checking anything.
struct TOp {
  char Kind;  // M, L, C, Z, T
  float P[6];
};

// Overrides just the path calls and the matrix call. Entries pile up in call order over the
// object's life, so a test uses a fresh object or clears Ops between shapes.
class TRecordingRenderer : public TQuillonSvgRendererBase {
public:
  std::vector<TOp> Ops;

  void MoveTo(float x, float y) override { Ops.push_back({'M', {x, y}}); }
  void LineTo(float x, float y) override { Ops.push_back({'L', {x, y}}); }
  void CubicTo(float x1, float y1, float x2, float y2, float x, float y) override
  {
    Ops.push_back({'C', {x1, y1, x2, y2, x, y}});
  }
  void ClosePath() override { Ops.push_back({'Z', {}}); }
  void ConcatTransform(const TQuillonMatrix& m) override { Ops.push_back({'T', {m.A, m.B, m.C, m.D, m.E, m.F}}); }

  // "M 10 20 L 30 40 Z" with numbers rounded to 4 decimals.
  std::string Text() const
  {
    std::ostringstream s;
    for (const TOp& op : Ops) {
      // tellp() is still 0 before the first entry, so blanks come only between entries.
      s << (s.tellp() > 0 ? " " : "") << op.Kind;
      // Curves and matrices carry six numbers, a close none, and moves and lines two.
      const int n = op.Kind == 'C' || op.Kind == 'T' ? 6 : op.Kind == 'Z' ? 0 : 2;
      for (int i = 0; i < n; ++i)
        s << ' ' << std::round(op.P[i] * 10000) / 10000;
    }
    return s.str();
  }
};

// Absolute units are turned into pixels at 96 to the inch: 72pt is 96, 2pc is 2 * 16 = 32 and 12mm
// is 12 * 96 / 25.4 = 45.354. A percentage becomes a fraction, while em and rem leave the number
// as it is. Huge values are held at 1e15 in either direction, and malformed text or a unit in
// capitals gives 0.
TEST(SvgValues, ParseLength)
{
  TQuillonSvgRendererBase r;
  const std::pair<const char*, float> cases[] = {
      {"10", 10},     {"10px", 10},   {"1in", 96},      {"72pt", 96},     {"2pc", 32},
      {"2.54cm", 96}, {"50%", 0.5f},  {" 12mm ", 45.354332f}, {"px", 0}, {"10PX", 0},
      {"1e3", 1000},  {"1e31", 1e15f}, {"-1e40", -1e15f}, {"1e-70", 0},    {"abc", 0},
      {"", 0},        {"2em", 2},     {"3rem", 3},      {"+.5", 0.5f},    {"1.", 1},
      {"1 2", 0},     {"12px5", 0},   {"-0", 0},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_FLOAT_EQ(r.ParseLength(text), expected) << text;
  // Unlike ParseLength, this takes a bare number, so a unit makes the whole text invalid.
  EXPECT_EQ(ParseSvgNumber("12px"), 0);
  EXPECT_EQ(ParseSvgNumber("-123456789012345678901234567890123"), -1e15f);
  // Long digit strings must be judged by value and not by length: 33 zeros are still 0, while the
  // 33 digits above hit the limit.
  EXPECT_EQ(ParseSvgNumber("000000000000000000000000000000000"), 0);
  EXPECT_EQ(ParseSvgNumber("1e-61"), 0);
  EXPECT_FLOAT_EQ(ParseSvgNumber("1e-30"), 1e-30f);
  // Short decimals take a quicker road; it must round exactly like the general conversion.
  for (const char* t : {"0.1", "-0.3", "123456.789012345", "999999999999999", ".000000000000001", "7.", "16777217",
                        "0.333333333333333", "-2.675", "1.0000000000000", "+4.35"}) {
    // Compared exactly, because a difference in the last bit is what matters here. 16777217 is
    // 2^24 + 1, which a float cannot hold, so both roads must round it to 16777216.
    EXPECT_EQ(ParseSvgNumber(t), static_cast<float>(std::strtod(t, nullptr))) << t;
  }

  r.FViewportWidth = 300;
  r.FViewportHeight = 400;
  // The percentage is taken of the reference passed in, not of the viewport set above; a plain
  // number ignores the reference.
  EXPECT_FLOAT_EQ(r.ParseLengthPct("50%", 200), 100);
  EXPECT_FLOAT_EQ(r.ParseLengthPct("5", 200), 5);
  EXPECT_FLOAT_EQ(r.ParseLengthPct("%", 200), 0);
  // The root of half the sum of squares: sqrt((90000 + 160000) / 2), about 353.55.
  EXPECT_FLOAT_EQ(r.DiagonalReference(), std::sqrt((300.0f * 300 + 400 * 400) / 2));

  // Starts at a value no case gives, so the check below proves that a failed parse writes 0.
  float v = 7;
  EXPECT_FALSE(r.TryParseLength("inherit", v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(r.TryParseLength(" .5", v));
  EXPECT_FLOAT_EQ(v, 0.5f);
  EXPECT_FALSE(r.TryParseLength("  ", v));

  EXPECT_FLOAT_EQ(r.ParseFontRelativeLength("2em", 16), 32);
  EXPECT_FLOAT_EQ(r.ParseFontRelativeLength("150%", 10), 15);
  EXPECT_FLOAT_EQ(r.ParseFontRelativeLength("12", 16), 12);
  // Here rem multiplies the size passed in, just as em does: 1.5 * 20 = 30.
  EXPECT_FLOAT_EQ(r.ParseFontRelativeLength("1.5rem", 20), 30);
  // A lone "m" must not pass for "em"; case and trailing blanks do not matter.
  EXPECT_FALSE(EndsWithPercentOrEm("m"));
  EXPECT_TRUE(EndsWithPercentOrEm("2EM  "));

  float a, b, c, d;
  r.ParseFourNumbers("0,0 100px\t50", a, b, c, d);
  EXPECT_EQ((std::vector<float>{a, b, c, d}), (std::vector<float>{0, 0, 100, 50}));
  // Numbers that are absent are set to 0, so no old value survives in c and d.
  r.ParseFourNumbers("1 2", a, b, c, d);
  EXPECT_EQ((std::vector<float>{a, b, c, d}), (std::vector<float>{1, 2, 0, 0}));
}

TEST(SvgValues, ListsColoursAndUrls)
{
  TQuillonSvgRendererBase r;
  TQuillonSingleArray n;
  // A minus sign starts a new number without any separator, and so does a second decimal point in
  // the next list.
  r.ParseNumberList("10,20 30-40", n);
  EXPECT_EQ(n, (TQuillonSingleArray{10, 20, 30, -40}));
  r.ParseNumberList("1e2 .5.5", n);
  EXPECT_EQ(n, (TQuillonSingleArray{100, 0.5f, 0.5f}));
  // A sign with no digit right after it is dropped and gives no number.
  r.ParseNumberList("+ 5", n);
  EXPECT_EQ(n, (TQuillonSingleArray{5}));
  r.ParseNumberList("10px 20", n);
  EXPECT_EQ(n, (TQuillonSingleArray{10, 20}));
  // Exponents are read with either letter case and with a sign, while a stray letter such as x
  // only separates: 1e+2 is 100 and 3E-1 is 0.3.
  r.ParseNumberList("1e+2x3E-1", n);
  EXPECT_EQ(n, (TQuillonSingleArray{100, 0.3f}));
  // An odd list is repeated once so that dashes and gaps keep alternating.
  r.ParseDashArray("5 3 2", n);
  EXPECT_EQ(n, (TQuillonSingleArray{5, 3, 2, 5, 3, 2}));
  // A pattern of total length 0 or with a negative entry comes back empty, which means no dashes.
  r.ParseDashArray("0 0", n);
  EXPECT_TRUE(n.empty());
  r.ParseDashArray("5 -1", n);
  EXPECT_TRUE(n.empty());

  // Channels are clamped, so 300 becomes 255 and -5 becomes 0. Half opacity is 127.5 and rounds up
  // to 128. A var() yields its fallback, nested ones included, and fails without one. The numbers
  // of failing rows are not compared.
  const struct {
    const char* Text;
    bool Ok;
    uint8_t R, G, B, A;
  } colours[] = {
      {"rgb(255, 0, 0)", true, 255, 0, 0, 255},
      {"rgba(0,0,255,0.5)", true, 0, 0, 255, 128},
      {"rgb(100%, 50%, 0%)", true, 255, 128, 0, 255},
      {"rgb(0 0 0 / 50%)", true, 0, 0, 0, 128},
      {"rgb(300,-5,0)", true, 255, 0, 0, 255},
      {"RGB(1,2,3)", true, 1, 2, 3, 255},
      {"rgb(1,2)", false, 0, 0, 0, 0},
      {"var(--accent, #00ff00)", true, 0, 255, 0, 255},
      {"var(--a, var(--b, rgb(1,2,3)))", true, 1, 2, 3, 255},
      {"var(--accent)", false, 0, 0, 0, 0},
      {"none", false, 0, 0, 0, 0},
      {"  ", false, 0, 0, 0, 0},
      {"#F00", true, 255, 0, 0, 255},
      {"red", true, 255, 0, 0, 255},
      {"notacolour", false, 0, 0, 0, 0},
  };
  for (const auto& c : colours) {
    // Filled with 9s so that a parser that reports success without writing the colour is caught.
    TQuillonWebColor color = TQuillonWebColor::Create(9, 9, 9, 9);
    EXPECT_EQ(r.ParseColor(c.Text, color), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ((std::vector<int>{color.R, color.G, color.B, color.A}), (std::vector<int>{c.R, c.G, c.B, c.A}))
          << c.Text;
    }
  }
  TQuillonWebColor current;
  ASSERT_TRUE(r.ParseColor("currentColor", current));
  // The keyword succeeds but comes back as a flag, leaving the real colour to whoever uses the
  // value.
  EXPECT_TRUE(current.IsCurrentColor);

  EXPECT_EQ(ExtractUrlId("url(#grad1)"), "grad1");
  EXPECT_EQ(ExtractUrlId("url( #a )"), "a");
  EXPECT_EQ(ExtractUrlId("url(#c) red"), "c");
  // What stands before the # is ignored, so a reference into another document yields just the id.
  EXPECT_EQ(ExtractUrlId("url(file.svg#d)"), "d");
  EXPECT_EQ(ExtractUrlId("url(#'e')"), "e");
  EXPECT_EQ(ExtractUrlId("url(\"#f\")"), "f\"");
  EXPECT_EQ(ExtractUrlId("none"), "");
}

// Number text must not follow the process locale: under German "0,5" would be the number.
TEST(SvgValues, SameUnderGermanLocale)
{
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The text returned by setlocale belongs to the C library and may be overwritten by the next
  // call, so it is copied before the locale changes.
  const std::string saved = old ? old : "C";
  // A failed call leaves the locale unchanged, so skipping here has nothing to restore.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
    GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
  TQuillonSvgRendererBase r;
  // Results are only collected while the German locale is set; the checks come after it is
  // restored.
  const float length = r.ParseLength("0.5px");
  const float number = ParseSvgNumber("2.25e1");
  TQuillonSingleArray list;
  r.ParseNumberList("1.5,2.5", list);
  TQuillonWebColor c;
  const bool colour = r.ParseColor("rgba(0,0,0,0.5)", c);
  TQuillonMatrix m;
  TQuillonSvgRendererBase::ParseTransformList(m, "translate(1.5 2.5)");
  const auto path = TQuillonSvgRendererBase::ParsePathData("M0.5 1.5");
  // Must come before the checks: a failing ASSERT returns at once and would leave later tests
  // running under the German locale.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(length, 0.5f);
  EXPECT_EQ(number, 22.5f);
  EXPECT_EQ(list, (TQuillonSingleArray{1.5f, 2.5f}));
  EXPECT_TRUE(colour);
  EXPECT_EQ(c.A, 128);
  EXPECT_EQ(m.E, 1.5f);
  EXPECT_EQ(m.F, 2.5f);
  ASSERT_EQ(path.size(), 1u);
  EXPECT_EQ(path[0].Numbers, (TQuillonSingleArray{0.5f, 1.5f}));
}

// Runs path text through parsing and building on a fresh recorder, so no entries carry over from
// the case before.
std::string Built(const char* d)
{
  TRecordingRenderer r;
  r.BuildPath(TQuillonSvgRendererBase::ParsePathData(d));
  return r.Text();
}

TEST(SvgPaths, DataAndCommands)
{
  // Extra pairs after a move become lines, incomplete arguments are dropped, and after z the
  // current point is the subpath's start. A quadratic becomes a cubic with control points two
  // thirds of the way to its own: (0,0) towards (10,0) gives 6.6667. T mirrors the last control
  // point, (10,0) about (10,10) to (10,20), hence 16.6667. After a command that is not a curve, S
  // and T use the current point instead.
  const std::pair<const char*, const char*> cases[] = {
      {"M10 20 30 40", "M 10 20 L 30 40"},
      {"M0,0L10-5", "M 0 0 L 10 -5"},
      {"M.5.5", "M 0.5 0.5"},
      {"M1e2 0", "M 100 0"},
      {"M0 0 C 1 2 3", "M 0 0"},
      {"m10 10 20 0 l 0 5 h -5 v 5 H 0 V 0 z l 1 1", "M 10 10 L 30 10 L 30 15 L 25 15 L 25 20 L 0 20 L 0 0 Z L 11 11"},
      {"M0 0 Q 10 0 10 10", "M 0 0 C 6.6667 0 10 3.3333 10 10"},
      {"M0 0 Q 10 0 10 10 T 20 20", "M 0 0 C 6.6667 0 10 3.3333 10 10 C 10 16.6667 13.3333 20 20 20"},
      {"M0 0 T 10 10", "M 0 0 C 0 0 3.3333 3.3333 10 10"},
      {"M0 0 C 0 10 10 10 10 0 S 20 -10 20 0 s 10 10 10 0",
       "M 0 0 C 0 10 10 10 10 0 C 10 -10 20 -10 20 0 C 20 10 30 10 30 0"},
      {"M0 0 L 5 5 S 10 10 20 0", "M 0 0 L 5 5 C 5 5 10 10 20 0"},
      {"10 10 M 1 2 x 3 4 L 5 6", "M 1 2 L 5 6"},
      {"M0 0 A 5 5 0 0 1 0 0", "M 0 0"},       // ends where it starts: nothing
      {"M0 0 A 0 5 0 0 1 10 0", "M 0 0 L 10 0"},  // rx = 0: a line
      {"M 1 1 L 2 2 3", "M 1 1 L 2 2"},
  };
  for (const auto& [d, expected] : cases)
    EXPECT_EQ(Built(d), expected) << d;

  // Arc flags may be written without separators.
  const auto arc = TQuillonSvgRendererBase::ParsePathData("M0 0 A10 10 0 1110 10");
  ASSERT_EQ(arc.size(), 2u);
  // Each flag is a single digit, so "1110 10" reads as 1, 1, 10 and 10.
  EXPECT_EQ(arc[1].Numbers, (TQuillonSingleArray{10, 10, 0, 1, 1, 10, 10}));
  // The second point and the minus sign each start a new number, so four numbers come out of two
  // groups.
  const auto two = TQuillonSvgRendererBase::ParsePathData("M0.5.5-1e+2 1e1e1");
  EXPECT_EQ(two[0].Numbers, (TQuillonSingleArray{0.5f, 0.5f, -100, 0}));  // a malformed number reads 0
}

// Start and First give the direction at the beginning of the path, Last and End the direction at
// its end.
TEST(SvgPaths, MarkerInfo)
{
  auto info = TQuillonSvgRendererBase::ComputeMarkerInfo(TQuillonSvgRendererBase::ParsePathData("M 10 20 L 30 20 L 30 50"));
  EXPECT_EQ((std::vector<float>{info.StartX, info.StartY, info.FirstX, info.FirstY, info.LastX, info.LastY, info.EndX, info.EndY}),
            (std::vector<float>{10, 20, 30, 20, 30, 20, 30, 50}));
  EXPECT_TRUE(info.HasFirst);
  // A path without a leading move starts at the origin.
  info = TQuillonSvgRendererBase::ComputeMarkerInfo(TQuillonSvgRendererBase::ParsePathData("L 5 5"));
  EXPECT_EQ(info.StartX, 0);
  EXPECT_EQ(info.StartY, 0);
  // For a curve, First is its first control point. The close moves End back to the start, so Last
  // is the curve's end (5,6) and the final direction is that of the closing line.
  info = TQuillonSvgRendererBase::ComputeMarkerInfo(TQuillonSvgRendererBase::ParsePathData("M0 0 C 1 2 3 4 5 6 Z"));
  EXPECT_EQ((std::vector<float>{info.FirstX, info.FirstY, info.LastX, info.LastY, info.EndX, info.EndY}),
            (std::vector<float>{1, 2, 5, 6, 0, 0}));
  info = TQuillonSvgRendererBase::ComputeMarkerInfo(TQuillonSvgRendererBase::ParsePathData("M 1 1"));
  // A lone move has no second point and therefore no direction.
  EXPECT_FALSE(info.HasFirst);
}

// The ellipse an arc must lie on, worked out independently in double precision from the
// endpoint-to-centre conversion.
struct TEllipse {
  // The radii are those after any enlargement, and Phi is in radians.
  double Cx, Cy, Rx, Ry, Phi;
};

// Needs two different end points and radii other than zero; otherwise the divisions below have a
// zero divisor.
TEllipse ArcEllipse(double x0, double y0, double rx, double ry, double angleDeg, bool largeArc, bool sweep, double x,
                    double y)
{
  const double phi = angleDeg * std::numbers::pi / 180;
  const double c = std::cos(phi), s = std::sin(phi);
  const double mx = (x0 - x) / 2, my = (y0 - y) / 2;
  // Half the chord, turned into the ellipse's own axes.
  const double xp = c * mx + s * my, yp = -s * mx + c * my;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  // Above 1 the radii cannot span the chord. Growing both by the root makes the chord a diameter:
  // radius 1 over a distance of 10 gives 25, so the radius becomes 5.
  const double big = xp * xp / (rx * rx) + yp * yp / (ry * ry);
  if (big > 1) {
    rx *= std::sqrt(big);
    ry *= std::sqrt(big);
  }
  const double num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
  const double den = rx * rx * yp * yp + ry * ry * xp * xp;
  // After enlargement the numerator should be 0 but may round slightly below it, which would make
  // the root NaN.
  double f = std::sqrt(std::max(0.0, num / den));
  // Two ellipses of this size pass through both points; the sign picks the centre that fits the
  // two flags.
  if (largeArc == sweep)
    f = -f;
  const double cxp = f * rx * yp / ry, cyp = -f * ry * xp / rx;
  // Turns the centre back out of the ellipse's axes and moves it by the chord's midpoint.
  return {c * cxp - s * cyp + (x0 + x) / 2, s * cxp + c * cyp + (y0 + y) / 2, rx, ry, phi};
}

TEST(SvgPaths, ArcsLieOnTheirEllipse)
{
  const struct {
    float X0, Y0, Rx, Ry, Angle;
    bool Large, Sweep;
    float X, Y;
  } arcs[] = {
      {0, 0, 50, 30, 0, false, false, 60, 20},  {0, 0, 50, 30, 0, false, true, 60, 20},
      {0, 0, 50, 30, 0, true, false, 60, 20},   {0, 0, 50, 30, 0, true, true, 60, 20},
      {10, -5, 40, 15, 30, true, true, -20, 25}, {10, -5, 40, 15, -75, false, true, -20, 25},
      {0, 0, 1, 1, 0, false, true, 10, 0},       // radii too small: enlarged to a half circle
      {0, 0, 2, 1, 45, true, false, 100, 100},   // enlarged, rotated
      {5, 5, 0.002f, 0.002f, 0, false, true, 5.003f, 5},  // tiny radii, enlarged to reach
      {0, 0, 100, 100, 0, true, true, 0.01f, 0},  // nearly a full circle
  };
  for (const auto& a : arcs) {
    TRecordingRenderer r;
    r.AddArc(a.X0, a.Y0, a.Rx, a.Ry, a.Angle, a.Large, a.Sweep, a.X, a.Y);
    // Without any entry the loop below would check nothing and the error would stay 0.
    ASSERT_FALSE(r.Ops.empty());
    const TEllipse e = ArcEllipse(a.X0, a.Y0, a.Rx, a.Ry, a.Angle, a.Large, a.Sweep, a.X, a.Y);
    // A cubic does not store its own start, so the pen position is carried from one entry to the
    // next.
    double px = a.X0, py = a.Y0;
    double worst = 0;
    for (const TOp& op : r.Ops) {
      ASSERT_EQ(op.Kind, 'C');
      for (int i = 0; i <= 16; ++i) {
        const double t = i / 16.0, u = 1 - t;
        // The cubic's Bernstein form at t, sampled at 17 evenly spaced values per segment.
        const double bx = u * u * u * px + 3 * u * u * t * op.P[0] + 3 * u * t * t * op.P[2] + t * t * t * op.P[4];
        const double by = u * u * u * py + 3 * u * u * t * op.P[1] + 3 * u * t * t * op.P[3] + t * t * t * op.P[5];
        const double dx = bx - e.Cx, dy = by - e.Cy;
        // Undoes the ellipse's rotation, after which dividing by the radii maps the curve onto the
        // unit circle.
        const double ex = std::cos(e.Phi) * dx + std::sin(e.Phi) * dy;
        const double ey = -std::sin(e.Phi) * dx + std::cos(e.Phi) * dy;
        // Radial error relative to the ellipse's radius in that direction.
        worst = std::max(worst, std::fabs(std::hypot(ex / e.Rx, ey / e.Ry) - 1));
      }
      px = op.P[4];
      py = op.P[5];
    }
    EXPECT_LT(worst, 0.001) << a.X0 << "," << a.Y0 << " -> " << a.X << "," << a.Y;
    // The last segment has to end at the requested point. The tolerance grows with the radius, as
    // float rounding does.
    EXPECT_NEAR(px, a.X, 1e-3 * std::max(1.0, e.Rx));
    EXPECT_NEAR(py, a.Y, 1e-3 * std::max(1.0, e.Rx));
  }
  // The sweep flag decides the side: from (0,0) to (10,0) with radius 5, sweep 1 passes through
  // y = -5 (the top in SVG's y-down space) and sweep 0 through y = 5.
  TRecordingRenderer up, down;
  up.AddArc(0, 0, 5, 5, 0, false, true, 10, 0);
  down.AddArc(0, 0, 5, 5, 0, false, false, 10, 0);
  // The half circle is split in two, so the first cubic ends at its middle, the point farthest
  // from the chord.
  EXPECT_NEAR(up.Ops[0].P[5], -5, 1e-4);
  EXPECT_NEAR(down.Ops[0].P[5], 5, 1e-4);
  TRecordingRenderer bad;
  bad.AddArc(0, 0, NAN, 5, 0, false, true, 10, 0);
  // A radius that is not a number falls back to a straight line.
  EXPECT_EQ(bad.Text(), "L 10 0");
  bad.Ops.clear();
  bad.AddArc(0, 0, 5, 5, 0, false, true, 2e9f, 0);
  // An end point this far out, 2e9, emits nothing at all, not even a line.
  EXPECT_EQ(bad.Text(), "");
}

// Clip geometry under a matrix: a relative path with an arc, sent through the matrix point by
// point, must be exactly the absolute path's output mapped afterwards.
TEST(SvgPaths, MappedPathMapsEveryPoint)
{
  // Uneven scaling followed by a turn changes an arc's radii and its angle, which a plain shift or
  // an even scale would not reveal.
  TQuillonMatrix m = TQuillonMatrix::Multiply(TQuillonMatrix::Translate(5, -3),
                                              TQuillonMatrix::Multiply(TQuillonMatrix::Rotate(30), TQuillonMatrix::Scale(2, 0.5f)));
  // Relative and smooth commands depend on the current point and the last control point, so these
  // must be tracked before mapping; mapping them twice would show up here.
  const char* d = "m 10 10 l 20 0 h 5 v 5 c 1 2 3 4 5 6 s 5 5 10 0 q 5 5 10 0 t 10 0 a 10 5 20 0 1 10 10 z";
  TRecordingRenderer plain, mapped;
  const auto cmds = TQuillonSvgRendererBase::ParsePathData(d);
  plain.BuildPath(cmds);
  mapped.BuildPathMapped(cmds, m);
  ASSERT_EQ(plain.Ops.size(), mapped.Ops.size());
  for (size_t i = 0; i < plain.Ops.size(); ++i) {
    ASSERT_EQ(plain.Ops[i].Kind, mapped.Ops[i].Kind);
    // Points per entry: three for a curve, none for a close and one for the rest.
    const int n = plain.Ops[i].Kind == 'C' ? 3 : plain.Ops[i].Kind == 'Z' ? 0 : 1;
    for (int k = 0; k < n; ++k) {
      float x, y;
      TQuillonMatrix::Apply(m, plain.Ops[i].P[2 * k], plain.Ops[i].P[2 * k + 1], x, y);
      // Allows a small difference because the two sides round at different stages.
      EXPECT_NEAR(mapped.Ops[i].P[2 * k], x, 1e-3) << i;
      EXPECT_NEAR(mapped.Ops[i].P[2 * k + 1], y, 1e-3) << i;
    }
  }
  // The arc's radii are scaled and turned too: its middle lies on the mapped ellipse, which is
  // not what mapping the end point alone would give.
  EXPECT_GT(plain.Ops.size(), 8u);
}

// The last function in a list acts on the point first: (1,1) is doubled and then shifted to
// (12,22). Turning (50,0) by 90 degrees about (50,50) gives (100,50), while a centre with only one
// coordinate is ignored. A matrix with too few numbers and unknown functions have no effect,
// surplus numbers are dropped, and the closing bracket may be absent.
TEST(SvgTransforms, Lists)
{
  auto apply = [](const char* text, float x, float y) {
    TQuillonMatrix m;
    TQuillonSvgRendererBase::ParseTransformList(m, text);
    float ox, oy;
    TQuillonMatrix::Apply(m, x, y, ox, oy);
    return std::pair<float, float>{ox, oy};
  };
  const struct {
    const char* Text;
    float X, Y, Ex, Ey;
  } cases[] = {
      {"translate(10)", 1, 1, 11, 1},
      {"scale(2)", 3, 4, 6, 8},
      {"rotate(90 50 50)", 50, 0, 100, 50},
      {"rotate(45 10)", 1, 0, 0.70710677f, 0.70710677f},
      {"translate(10,20) scale(2)", 1, 1, 12, 22},
      {"skewX(45)", 0, 1, 1, 1},
      {"SKEWY(45)", 1, 0, 1, 1},
      {"matrix(1 0 0 1 5)", 1, 1, 1, 1},
      {"translate(1,1) foo(3) translate(1,1)", 0, 0, 2, 2},
      {"matrix(2,0,0,2,1,1 9 9)", 1, 1, 3, 3},
      {"translate(1e1-5)", 0, 0, 10, -5},
      {"", 4, 5, 4, 5},
      {"translate(3 4", 0, 0, 3, 4},
  };
  for (const auto& c : cases) {
    const auto [x, y] = apply(c.Text, c.X, c.Y);
    EXPECT_NEAR(x, c.Ex, 1e-4) << c.Text;
    EXPECT_NEAR(y, c.Ey, 1e-4) << c.Text;
  }
}

TEST(SvgTransforms, Ellipse)
{
  TRecordingRenderer r;
  // Four quarter curves starting at the top. Each control point lies about 0.5523 of the radius
  // from its end point: 4 * 0.5523 = 2.2091 gives x = 12.2091, and 2 * 0.5523 = 1.1046 gives y =
  // 20 - 1.1046 = 18.8954.
  r.EmitEllipse(10, 20, 4, 2);
  EXPECT_EQ(r.Text(), "M 10 18 C 12.2091 18 14 18.8954 14 20 C 14 21.1046 12.2091 22 10 22 "
                      "C 7.7909 22 6 21.1046 6 20 C 6 18.8954 7.7909 18 10 18");
}

}  // namespace
