// Image values and gradients: parsing, the gradient line and radial sizes against the CSS
// Images definitions, and colour points with hints, double positions, repeats and transparency.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Quillon.Background.h"
#include "Quillon.CssParser.h"
#include "Quillon.Gradient.h"
#include "Quillon.StringId.h"

namespace {

// With whitespace removed and brackets nested, a whole gradient is one function token with its
// arguments beneath it.
std::unique_ptr<TQuillonCssTokenList> Tokens(const std::string& text)
{
  return ParseCssTokens(text, cpfNest | cpfRemoveWhitespace);
}

// Returns null both for a text that is not exactly one token and for a gradient that does not
// parse. The tokens are freed on return, so the gradient must not refer to them.
std::unique_ptr<TQuillonGradient> Gradient(const std::string& text)
{
  auto list = Tokens(text);
  if (list->Count() != 1)
    return nullptr;
  return ParseGradient((*list)[0]);
}

// Four significant digits hide float rounding, so 0.1f prints as 0.1 and the tables can compare
// plain text.
std::string Num(double v)
{
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

std::string LengthText(const TQuillonCssLength& l)
{
  if (l.IsPredefined())
    return "-";
  if (l.GetUnits() == TQuillonCssUnits::cssUnitsPercentage)
    return Num(l.GetValue()) + "%";
  if (l.GetUnits() == TQuillonCssUnits::cssUnitsCalc)
    return "calc";
  return Num(l.GetValue()) + "px";
}

// "angle flags shape size rx ry from space hue | stops", stops as colour@position or ^hint.
std::string Describe(const TQuillonGradient& g)
{
  // Shape and size stand side by side without a separator, so s23 is shape 2 with size 3, and
  // cs12/2 is colour space 12 with hue method 2.
  std::string s = "a" + Num(g.Angle) + " f" + std::to_string(g.Flags) + " s" + std::to_string(g.Shape) +
                  std::to_string(g.Size) + " r" + LengthText(g.RadiusX) + "," + LengthText(g.RadiusY) + " p" +
                  LengthText(g.PositionX) + "," + LengthText(g.PositionY) + " from" + Num(g.FromAngle) + " cs" +
                  std::to_string(g.ColorSpace) + "/" + std::to_string(g.HueMethod) + " |";
  for (const TQuillonGradientColorStop& stop : g.ColorStops) {
    s += " ";
    if (stop.IsHint)
      s += "^";
    else
      s += stop.Color.IsCurrentColor ? "cur" : std::to_string(stop.Color.R) + "." + std::to_string(stop.Color.G) + "." +
                                                   std::to_string(stop.Color.B) + "." + std::to_string(stop.Color.A);
    // Linear and radial stops carry a length and conic stops an angle. A stop without a position
    // prints neither; it gets its place when the colour points are built.
    if (stop.HasLength)
      s += "@" + LengthText(stop.Position);
    if (stop.HasAngle)
      s += "@" + Num(stop.AnglePosition) + "deg";
  }
  return s;
}

// A side such as "to left" becomes an angle, 270, but a corner is kept in Flags with Angle left at
// 180, because its angle depends on the proportions of the box. f48 is what a missing centre
// gives, and f192 a centre given as two lengths. A unitless 0 is taken as an angle and a unitless
// 1 is not.
TEST(Gradient, ParseTable)
{
  // A gradient needs two colours, and a hint must stand alone between two of them. One colour with
  // two positions makes two stops. A circle takes one length, not a percentage, and an ellipse
  // takes two radii. Conic positions are turned into degrees: 50% is 180, 0.25turn is 90 and 10%
  // is 36.
  struct Case {
    const char* text;
    const char* expected;  // "fail" when the value does not parse
  } cases[] = {
      {"linear-gradient(red, blue)", "a180 f0 s23 r-,- p-,- from0 cs8/1 | 255.0.0.255 0.0.255.255"},
      {"linear-gradient(45deg, red, blue)", "a45 f0 s23 r-,- p-,- from0 cs8/1 | 255.0.0.255 0.0.255.255"},
      {"linear-gradient(to left, red, blue)", "a270 f0 s23 r-,- p-,- from0 cs8/1 | 255.0.0.255 0.0.255.255"},
      {"linear-gradient(to top right, red, blue)", "a180 f6 s23 r-,- p-,- from0 cs8/1 | 255.0.0.255 0.0.255.255"},
      {"linear-gradient(to right top, red, blue)", "a180 f6 s23 r-,- p-,- from0 cs8/1 | 255.0.0.255 0.0.255.255"},
      {"linear-gradient(to left right, red, blue)", "fail"},
      {"linear-gradient(0, red, blue)", "a0 f0 s23 r-,- p-,- from0 cs8/1 | 255.0.0.255 0.0.255.255"},
      {"linear-gradient(1, red, blue)", "fail"},
      {"linear-gradient(45deg in hsl longer hue, red, blue)",
       "a45 f0 s23 r-,- p-,- from0 cs12/2 | 255.0.0.255 0.0.255.255"},
      {"linear-gradient(in hsl longer hue 45deg, red, blue)",
       "a45 f0 s23 r-,- p-,- from0 cs12/2 | 255.0.0.255 0.0.255.255"},
      {"linear-gradient(in srgb longer hue, red, blue)", "fail"},
      {"linear-gradient(in srgb, red, blue)", "a180 f0 s23 r-,- p-,- from0 cs1/1 | 255.0.0.255 0.0.255.255"},
      {"linear-gradient(red)", "fail"},
      {"linear-gradient(red, 30%)", "fail"},
      {"linear-gradient(red, 30%, 40%, blue)", "fail"},
      {"linear-gradient()", "fail"},
      {"linear-gradient(red 10% 40%, blue)", "a180 f0 s23 r-,- p-,- from0 cs8/1 | 255.0.0.255@10% 255.0.0.255@40% 0.0.255.255"},
      {"linear-gradient(red, 25%, currentcolor 10px)", "a180 f0 s23 r-,- p-,- from0 cs8/1 | 255.0.0.255 ^@25% cur@10px"},
      {"linear-gradient(red 1% 2% 3%, blue)", "fail"},
      {"LINEAR-GRADIENT(RED, Blue)", "a180 f0 s23 r-,- p-,- from0 cs8/1 | 255.0.0.255 0.0.255.255"},
      {"radial-gradient(circle 10px 20px, red, blue)", "fail"},
      {"radial-gradient(ellipse 10px, red, blue)", "fail"},
      {"radial-gradient(10px, red, blue)", "a180 f48 s10 r10px,- p-,- from0 cs8/1 | 255.0.0.255 0.0.255.255"},
      {"radial-gradient(10px 20%, red, blue)", "a180 f48 s20 r10px,20% p-,- from0 cs8/1 | 255.0.0.255 0.0.255.255"},
      {"radial-gradient(10%, red, blue)", "fail"},
      {"radial-gradient(circle at left top, red, blue)", "a180 f5 s13 r-,- p-,- from0 cs8/1 | 255.0.0.255 0.0.255.255"},
      {"radial-gradient(closest-side circle, red, blue)", "a180 f48 s12 r-,- p-,- from0 cs8/1 | 255.0.0.255 0.0.255.255"},
      {"radial-gradient(at 10px 30%, red, blue)", "a180 f192 s23 r-,- p10px,30% from0 cs8/1 | 255.0.0.255 0.0.255.255"},
      {"radial-gradient(at, red, blue)", "fail"},
      {"radial-gradient(in oklch, red, blue)", "a180 f48 s23 r-,- p-,- from0 cs15/1 | 255.0.0.255 0.0.255.255"},
      {"radial-gradient(ellipse farthest-side at right in lab, red, blue)",
       "a180 f34 s24 r-,- p-,- from0 cs7/1 | 255.0.0.255 0.0.255.255"},
      {"conic-gradient(from 90deg at 25% 50%, red, blue 50%)",
       "a180 f192 s23 r-,- p25%,50% from90 cs8/1 | 255.0.0.255 0.0.255.255@180deg"},
      {"conic-gradient(red 0.25turn, 10%, blue)", "a180 f48 s23 r-,- p-,- from0 cs8/1 | 255.0.0.255@90deg ^@36deg 0.0.255.255"},
      {"conic-gradient(red 10px, blue)", "fail"},
      {"repeating-linear-gradient(red 0px, blue 10px)", "a180 f0 s23 r-,- p-,- from0 cs8/1 | 255.0.0.255@0px 0.0.255.255@10px"},
      {"linear-gradient(red calc(10% + 5px), blue)", "a180 f0 s23 r-,- p-,- from0 cs8/1 | 255.0.0.255@calc 0.0.255.255"},
      {"foo-gradient(red, blue)", "fail"},
  };
  for (const Case& c : cases) {
    const auto g = Gradient(c.text);
    EXPECT_EQ(g ? Describe(*g) : std::string("fail"), c.expected) << c.text;
  }
}

TEST(Gradient, ImageValues)
{
  // Gives -1 for a null image, which keeps a refused value apart from "none", since that parses to
  // an image of its own kind. An empty token list passes null to ParseImage instead of being
  // indexed.
  auto kind = [](const std::string& text) -> int {
    auto list = Tokens(text);
    const auto image = ParseImage(list->Count() ? (*list)[0] : nullptr);
    return image ? image->Kind : -1;
  };
  EXPECT_EQ(kind("none"), ImageNone);
  EXPECT_EQ(kind("NONE"), ImageNone);
  EXPECT_EQ(kind("nonee"), -1);
  EXPECT_EQ(kind("url(a.png)"), ImageUrl);
  EXPECT_EQ(kind("url('b c.png')"), ImageUrl);
  EXPECT_EQ(kind("linear-gradient(red, blue)"), ImageGradient);
  EXPECT_EQ(kind("linear-gradient(red)"), -1);
  EXPECT_EQ(kind("12px"), -1);
  auto list = Tokens("url(a.png)");
  EXPECT_EQ(ParseImage((*list)[0])->Url, "a.png");
  TQuillonImage empty;
  EXPECT_TRUE(empty.IsEmpty());
  // Kind alone does not make an image: with no Url or gradient behind it, it still counts as
  // empty.
  empty.Kind = ImageUrl;
  EXPECT_TRUE(empty.IsEmpty());
  empty.Kind = ImageGradient;
  EXPECT_TRUE(empty.IsEmpty());
}

// The gradient line of the CSS Images standard: through the box centre, length
// |W sin A| + |H cos A|, from start to end in the direction of A.
TEST(Gradient, LinearLineMatchesTheStandardFormula)
{
  const float boxes[][2] = {{200, 100}, {100, 200}, {50, 50}, {300, 10}, {1, 400}, {0, 80}};
  for (const auto& box : boxes) {
    // Steps of 7.5 are exact in floating point, so the loop lands precisely on the multiples of
    // 90, and it also covers negative angles and more than a full turn.
    for (double angle = -720; angle <= 720; angle += 7.5) {
      TQuillonPointF start, end;
      LinearGradientLine(static_cast<float>(angle), box[0], box[1], start, end);
      const double r = angle * M_PI / 180;
      const double length = std::fabs(box[0] * std::sin(r)) + std::fabs(box[1] * std::cos(r));
      const double cx = box[0] / 2.0, cy = box[1] / 2.0;
      const std::string where = std::to_string(angle) + " in " + std::to_string(box[0]) + "x" + std::to_string(box[1]);
      // What painting depends on: the line runs in the direction of A with that length, and
      // its ends project onto the centre line at -length/2 and +length/2 (the four axis angles
      // put the line on a box edge, which paints the same).
      const double dx = std::sin(r), dy = -std::cos(r);
      EXPECT_NEAR(std::hypot(end.X - start.X, end.Y - start.Y), length, 1e-3) << where;
      // The dot product with the direction gives the position along the line, measured from the
      // centre. Angle 0 points up and y grows downwards, which makes the direction (sin, -cos). In
      // a 200x100 box at 90 degrees the length is 200 and the ends project to -100 and 100.
      EXPECT_NEAR((start.X - cx) * dx + (start.Y - cy) * dy, -length / 2, 1e-3) << where;
      EXPECT_NEAR((end.X - cx) * dx + (end.Y - cy) * dy, length / 2, 1e-3) << where;
      EXPECT_NEAR((end.X - start.X) * dy - (end.Y - start.Y) * dx, 0, 1e-3) << where;
    }
  }
}

TEST(Gradient, CornerAngles)
{
  TQuillonBackground bg;
  // In the 200x100 box atan2(200, 100) is 63.43 degrees, so "to top right" is 26.57, steeper than
  // the line to the corner itself. In the narrow 30x300 box "to left top" is 90 - 174.29 = -84.29,
  // almost flat.
  struct Case {
    const char* direction;
    float w, h;
    double angle;
  } cases[] = {
      {"to top right", 200, 100, 90 - std::atan2(200, 100) * 180 / M_PI},
      {"to bottom right", 200, 100, 90 - std::atan2(-200, 100) * 180 / M_PI},
      {"to bottom left", 200, 100, 90 - std::atan2(-200, -100) * 180 / M_PI},
      {"to top left", 200, 100, 90 - std::atan2(200, -100) * 180 / M_PI},
      {"to left top", 30, 300, 90 - std::atan2(30, -300) * 180 / M_PI},
  };
  for (const Case& c : cases) {
    // The background is reused, so the old image has to go first; the gradient under test is then
    // layer 0.
    bg.Images.clear();
    auto list = Tokens(std::string("linear-gradient(") + c.direction + ", red, blue)");
    bg.Images.push_back(ParseImage((*list)[0]));
    TQuillonBackgroundLayerPaint paint;
    // The origin box is away from 0,0 to show that the layer's points include its position:
    // LinearGradientLine works from the corner of the box, and 10 and 20 are added to its result
    // below.
    paint.OriginBox = TQuillonPosition::Create(10, 20, c.w, c.h);
    const auto layer = bg.BuildLinearLayer(0, paint, TQuillonWebColor::Black());
    ASSERT_TRUE(layer) << c.direction;
    TQuillonPointF start, end;
    LinearGradientLine(static_cast<float>(c.angle), c.w, c.h, start, end);
    EXPECT_NEAR(layer->StartX, 10 + start.X, 1e-3) << c.direction;
    EXPECT_NEAR(layer->StartY, 20 + start.Y, 1e-3) << c.direction;
    EXPECT_NEAR(layer->EndX, 10 + end.X, 1e-3) << c.direction;
    EXPECT_NEAR(layer->EndY, 20 + end.Y, 1e-3) << c.direction;
  }
  // The corner direction's line is perpendicular to the other diagonal (the "magic corners").
  EXPECT_NEAR(90 - std::atan2(200, 100) * 180 / M_PI, 26.57, 0.01);
}

// Radial sizes by the standard's definitions, centre anywhere in the box.
TEST(Gradient, RadialSizeKeywords)
{
  const TQuillonPosition box = TQuillonPosition::Create(0, 0, 200, 100);
  // The centres at 0,0 and 50,100 lie on the edge of the box, where the nearest distance is 0 and
  // the lower limit on radii comes into play.
  struct Centre {
    float x, y;
  } centres[] = {{100, 50}, {30, 20}, {0, 0}, {180, 90}, {50, 100}};
  for (const Centre& c : centres) {
    const double dl = c.x, dr = 200 - c.x, dt = c.y, db = 100 - c.y;
    const double corners[4] = {std::hypot(dl, dt), std::hypot(dr, dt), std::hypot(dr, db), std::hypot(dl, db)};
    const double nearest = *std::min_element(corners, corners + 4), farthest = *std::max_element(corners, corners + 4);
    // Makes a fresh gradient for each call, checks that its centre is found where it was put, and
    // hands back the radii. Both length flags are set because X and Y are given in pixels and not
    // as keywords.
    auto radii = [&](uint8_t shape, uint8_t size, float& rx, float& ry) {
      TQuillonGradient g(qsid_radial_gradient);
      g.Shape = shape;
      g.Size = size;
      g.Flags = GradientLengthX | GradientLengthY;
      g.PositionX = TQuillonCssLength::Create(c.x, TQuillonCssUnits::cssUnitsPx);
      g.PositionY = TQuillonCssLength::Create(c.y, TQuillonCssUnits::cssUnitsPx);
      const TQuillonPointF centre = GradientCenter(g, box);
      EXPECT_FLOAT_EQ(centre.X, c.x);
      EXPECT_FLOAT_EQ(centre.Y, c.y);
      RadialGradientRadii(g, box, centre, rx, ry);
    };
    // Radii do not go below 0.01, so a distance of 0 is expected as that. The farthest distances
    // need no limit, being at least 50 for these centres.
    const auto clamp = [](double v) { return std::max(v, 0.01); };
    const std::string where = std::to_string(c.x) + "," + std::to_string(c.y);
    float rx = 0, ry = 0;
    radii(GradientCircle, GradientClosestSide, rx, ry);
    // For the centre 30,20 the sides are 30, 170, 20 and 80 away. A circle's closest side is then
    // 20, its farthest side 170, its closest corner hypot(30, 20) = 36.06 and its farthest corner
    // hypot(170, 80) = 187.88.
    EXPECT_NEAR(rx, clamp(std::min({dl, dr, dt, db})), 1e-3) << where;
    EXPECT_EQ(rx, ry);
    radii(GradientCircle, GradientFarthestSide, rx, ry);
    EXPECT_NEAR(rx, std::max({dl, dr, dt, db}), 1e-3) << where;
    radii(GradientCircle, GradientClosestCorner, rx, ry);
    EXPECT_NEAR(rx, clamp(nearest), 1e-3) << where;
    radii(GradientCircle, GradientFarthestCorner, rx, ry);
    EXPECT_NEAR(rx, farthest, 1e-3) << where;
    radii(GradientEllipse, GradientClosestSide, rx, ry);
    EXPECT_NEAR(rx, clamp(std::min(dl, dr)), 1e-3) << where;
    EXPECT_NEAR(ry, clamp(std::min(dt, db)), 1e-3) << where;
    radii(GradientEllipse, GradientFarthestSide, rx, ry);
    EXPECT_NEAR(rx, std::max(dl, dr), 1e-3) << where;
    EXPECT_NEAR(ry, std::max(dt, db), 1e-3) << where;
    // The farthest-corner ellipse keeps the farthest-side aspect ratio and passes through the
    // farthest corner: (dx/rx)^2 + (dy/ry)^2 = 1.
    radii(GradientEllipse, GradientFarthestCorner, rx, ry);
    const double fx = std::max(dl, dr), fy = std::max(dt, db);
    if (fx > 0.01 && fy > 0.01) {
      // The two conditions together make each radius the side distance times the square root of 2:
      // for the centre 30,20 the distances 170 and 80 become 240.4 and 113.1.
      EXPECT_NEAR(rx / ry, fx / fy, 1e-3) << where;
      EXPECT_NEAR((fx / rx) * (fx / rx) + (fy / ry) * (fy / ry), 1, 1e-3) << where;
    }
    radii(GradientEllipse, GradientClosestCorner, rx, ry);
    const double nx = std::min(dl, dr), ny = std::min(dt, db);
    // With the centre on an edge one of these distances is 0 and the ratios below would mean
    // nothing, so they are skipped.
    if (nx > 0.01 && ny > 0.01) {
      EXPECT_NEAR(rx / ry, nx / ny, 1e-3) << where;
      EXPECT_NEAR((nx / rx) * (nx / rx) + (ny / ry) * (ny / ry), 1, 1e-3) << where;
    }
  }
  // Explicit radii: percentages against the box; one radius sets both.
  TQuillonGradient g(qsid_radial_gradient);
  g.Size = GradientExplicitSize;
  // 10% of the box's width of 200 is 20, and RadiusY, not set yet, takes over the same value.
  g.RadiusX = TQuillonCssLength::Create(10, TQuillonCssUnits::cssUnitsPercentage);
  float rx = 0, ry = 0;
  RadialGradientRadii(g, box, GradientCenter(g, box), rx, ry);
  EXPECT_FLOAT_EQ(rx, 20);
  EXPECT_FLOAT_EQ(ry, 20);
  g.RadiusY = TQuillonCssLength::Create(0, TQuillonCssUnits::cssUnitsPx);
  RadialGradientRadii(g, box, GradientCenter(g, box), rx, ry);
  EXPECT_FLOAT_EQ(ry, 0.01f);
}

std::string Points(const TQuillonGradientBase& layer)
{
  std::string s;
  for (const TQuillonColorPoint& p : layer.ColorPoints) {
    if (!s.empty())
      s += " ";
    s += Num(p.Offset) + ":" + std::to_string(p.Color.R) + "." + std::to_string(p.Color.G) + "." +
         std::to_string(p.Color.B) + "." + std::to_string(p.Color.A);
    // A hint is stored on the colour point before it, so "red, 30%, blue" prints ^0.3 after red.
    if (p.HasHint)
      s += "^" + Num(p.HintOffset);
  }
  return s;
}

// Two different failure texts tell whether parsing or building went wrong. The length turns pixel
// positions into fractions of the line: 20px of 200 is 0.1.
std::string Build(const std::string& text, float length, const TQuillonWebColor& current = TQuillonWebColor::Black())
{
  const auto g = Gradient(text);
  if (!g)
    return "parse failed";
  TQuillonLinearGradientLayer layer;
  if (!BuildColorPoints(layer, length, g->Kind, *g, current))
    return "build failed";
  return Points(layer);
}

TEST(Gradient, ColorPoints)
{
  // Points at 0 and 1 are added where the stops leave room, and stops outside that range are kept
  // as they are. A position behind an earlier one is raised to it, so blue at 20% after red at 50%
  // lands on 0.5. Stops without a position are spread evenly: green between 0 and 0.8 goes to 0.4.
  // With a length of 0 pixels are not divided, which gives 20 and 60.
  struct Case {
    const char* text;
    float length;
    const char* points;
  } cases[] = {
      {"linear-gradient(red 10% 40%, blue)", 100, "0:255.0.0.255 0.1:255.0.0.255 0.4:255.0.0.255 1:0.0.255.255"},
      {"linear-gradient(red 50%, blue 20%)", 100, "0:255.0.0.255 0.5:255.0.0.255 0.5:0.0.255.255 1:0.0.255.255"},
      {"linear-gradient(red, green, blue 80%)", 100, "0:255.0.0.255 0.4:0.128.0.255 0.8:0.0.255.255 1:0.0.255.255"},
      {"linear-gradient(red, lime, blue, white, black)", 100,
       "0:255.0.0.255 0.25:0.255.0.255 0.5:0.0.255.255 0.75:255.255.255.255 1:0.0.0.255"},
      {"linear-gradient(red 20px, blue 60px)", 200, "0:255.0.0.255 0.1:255.0.0.255 0.3:0.0.255.255 1:0.0.255.255"},
      {"linear-gradient(red 20px, blue 60px)", 0, "0:255.0.0.255 20:255.0.0.255 60:0.0.255.255"},
      {"linear-gradient(red calc(10% + 10px), blue)", 100, "0:255.0.0.255 0.2:255.0.0.255 1:0.0.255.255"},
      {"linear-gradient(red, 30%, blue)", 100, "0:255.0.0.255^0.3 1:0.0.255.255"},
      {"linear-gradient(red 40%, 10%, blue 60%)", 100,
       "0:255.0.0.255 0.4:255.0.0.255^0.4 0.6:0.0.255.255 1:0.0.255.255"},
      {"linear-gradient(currentcolor, blue)", 100, "0:1.2.3.255 1:0.0.255.255"},
      {"conic-gradient(red 90deg, blue 50%)", 0, "0:255.0.0.255 0.25:255.0.0.255 0.5:0.0.255.255 1:0.0.255.255"},
      {"linear-gradient(red -50%, blue 150%)", 100, "-0.5:255.0.0.255 1.5:0.0.255.255"},
      // A transparent stop between red and blue becomes transparent red and transparent blue.
      {"linear-gradient(red, transparent, blue)", 100,
       "0:255.0.0.255 0.5:255.0.0.0 0.5:0.0.255.0 1:0.0.255.255"},
      {"linear-gradient(transparent, blue)", 100, "0:0.0.255.0 1:0.0.255.255"},
      // A period of 0 paints the average colour.
      {"repeating-linear-gradient(red 10px, blue 10px)", 100, "0:128.0.128.255 1:128.0.128.255"},
      {"repeating-linear-gradient(red 0%, blue 50%)", 100, "0:255.0.0.255 0.5:0.0.255.255 0.5:255.0.0.255 1:0.0.255.255"},
      {"repeating-linear-gradient(red -10%, blue 110%)", 100, "-0.1:255.0.0.255 1.1:0.0.255.255"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Build(c.text, c.length, TQuillonWebColor::Create(1, 2, 3, 255)), c.points) << c.text;
}

TEST(Gradient, RepeatingCopiesCoverTheLine)
{
  const auto g = Gradient("repeating-linear-gradient(red 0px, blue 10px)");
  ASSERT_TRUE(g);
  TQuillonLinearGradientLayer layer;
  ASSERT_TRUE(BuildColorPoints(layer, 100, g->Kind, *g, TQuillonWebColor::Black()));
  // Each copy is a red and a blue point, and ten copies of a 10px period are needed to fill 100px,
  // so at least 20 points are due.
  ASSERT_EQ(layer.ColorPoints.size() % 2, 0u);
  ASSERT_GE(layer.ColorPoints.size(), 20u);
  for (size_t i = 0; i < layer.ColorPoints.size(); i += 2) {
    EXPECT_NEAR(layer.ColorPoints[i].Offset, 0.1 * static_cast<double>(i / 2), 1e-5);
    EXPECT_NEAR(layer.ColorPoints[i + 1].Offset - layer.ColorPoints[i].Offset, 0.1, 1e-5);
  }
  EXPECT_LE(layer.ColorPoints.front().Offset, 0);
  EXPECT_GE(layer.ColorPoints.back().Offset, 1);
  // Hints move with their points.
  const auto h = Gradient("repeating-linear-gradient(red 10%, 15%, blue 30%)");
  TQuillonLinearGradientLayer hinted;
  ASSERT_TRUE(BuildColorPoints(hinted, 100, h->Kind, *h, TQuillonWebColor::Black()));
  // The red points sit at even indexes and carry the hint. It stays 15% - 10% = 0.05 after its
  // point in every copy, while the copies themselves are 0.2 apart.
  for (size_t i = 0; i < hinted.ColorPoints.size(); i += 2) {
    ASSERT_TRUE(hinted.ColorPoints[i].HasHint);
    EXPECT_NEAR(hinted.ColorPoints[i].HintOffset - hinted.ColorPoints[i].Offset, 0.05, 1e-5);
  }
}

TEST(Gradient, RepeatCapAndAverage)
{
  // A period of 1e-6 over a line of 1e6 px would need a million copies of each point: the
  // copies stop at the cap.
  std::vector<TQuillonColorPoint> points;
  for (int i = 0; i < 4; ++i)
    points.push_back(TQuillonColorPoint::Create(0.5f + static_cast<float>(i) * 1e-6f, TQuillonWebColor::Black()));
  RepeatColorPoints(points, 1e6f);
  EXPECT_LE(points.size(), static_cast<size_t>(MaxRepeatedColorPoints));
  // Each copy adds four points, so the total may stop up to four short of the cap.
  EXPECT_GE(points.size(), static_cast<size_t>(MaxRepeatedColorPoints) - 4);
  for (const TQuillonColorPoint& p : points)
    ASSERT_TRUE(std::isfinite(p.Offset));

  // More points than the cap: still one copy.
  std::vector<TQuillonColorPoint> many(MaxRepeatedColorPoints + 2, TQuillonColorPoint::Create(0.2f, TQuillonWebColor::Black()));
  // Moving the last point gives the list a period of 0.2 to repeat. Even so it must come back at
  // its full size, neither cut to the cap nor added to.
  many.back().Offset = 0.4f;
  RepeatColorPoints(many, 100);
  EXPECT_EQ(many.size(), static_cast<size_t>(MaxRepeatedColorPoints) + 2);

  const TQuillonWebColor red = TQuillonWebColor::Create(255, 0, 0, 255), blue = TQuillonWebColor::Create(0, 0, 255, 255);
  // Weighted by segment length: red for 3/4 of the period, the blue end only at its edge.
  std::vector<TQuillonColorPoint> abc = {TQuillonColorPoint::Create(0, red), TQuillonColorPoint::Create(0.75f, red),
                                         TQuillonColorPoint::Create(1, blue)};
  // The segment from 0 to 0.75 is pure red and the last quarter averages half red, half blue. That
  // leaves 0.125 of blue, and 0.125 x 255 = 31.9 rounds to 32.
  const TQuillonWebColor avg = AverageColor(abc, 1);
  EXPECT_EQ(avg.R, 223);  // (0.75 + 0.125) / 1 x 255
  EXPECT_EQ(avg.B, 32);
  EXPECT_EQ(avg.A, 255);
  // Alpha weights the channels; a period of 0 weighs segments equally.
  std::vector<TQuillonColorPoint> fading = {TQuillonColorPoint::Create(0.5f, TQuillonWebColor::Create(255, 0, 0, 255)),
                                            TQuillonColorPoint::Create(0.5f, TQuillonWebColor::Create(0, 0, 255, 0))};
  // Blue has an alpha of 0 and so adds nothing to the colour, which stays pure red, while alpha
  // itself is the plain mean of the two.
  const TQuillonWebColor f = AverageColor(fading, 0);
  EXPECT_EQ(f.R, 255);
  EXPECT_EQ(f.B, 0);
  EXPECT_EQ(f.A, 128);  // 0.5 x 255 = 127.5, halves to even
  EXPECT_EQ(AverageColor({TQuillonColorPoint::Create(0, blue)}, 0).B, 255);
  std::vector<TQuillonColorPoint> clear = {TQuillonColorPoint::Create(0, TQuillonWebColor::Transparent()),
                                           TQuillonColorPoint::Create(1, TQuillonWebColor::Transparent())};
  // With no alpha at all there is no weight to divide the channels by, so the average has to come
  // out as transparent without that division.
  EXPECT_EQ(AverageColor(clear, 1).A, 0);
}

TEST(Gradient, FractionsAndFailures)
{
  // A percentage needs no line length and gives 0.25 even for a length of 0, whereas pixels are
  // divided by the length. When both are mixed a length of 0 gives 0, and over 100px 10px + 20% is
  // 30px, or 0.3.
  EXPECT_FLOAT_EQ(StopPositionToFraction(TQuillonCssLength::Create(25, TQuillonCssUnits::cssUnitsPercentage), 0), 0.25f);
  EXPECT_FLOAT_EQ(StopPositionToFraction(TQuillonCssLength::Create(25, TQuillonCssUnits::cssUnitsPx), 100), 0.25f);
  EXPECT_FLOAT_EQ(StopPositionToFraction(TQuillonCssLength::CreatePxPercent(10, 20), 0), 0);
  EXPECT_FLOAT_EQ(StopPositionToFraction(TQuillonCssLength::CreatePxPercent(10, 20), 100), 0.3f);
  // The pairs are pixels and percent, so this is max(10px, 50%): over 100px the second side wins
  // with 50px, or 0.5.
  EXPECT_FLOAT_EQ(StopPositionToFraction(TQuillonCssLength::CreateCalc(TQuillonMathKind::mkMax, {10, 0}, {0, 50}), 100), 0.5f);
  EXPECT_FLOAT_EQ(StopPositionToFraction(TQuillonCssLength::CreateCalc(TQuillonMathKind::mkMax, {10, 0}, {0, 50}), 0), 0);
  TQuillonGradient empty(qsid_linear_gradient);
  TQuillonLinearGradientLayer layer;
  EXPECT_FALSE(BuildColorPoints(layer, 100, empty.Kind, empty, TQuillonWebColor::Black()));
  const auto g = Gradient("linear-gradient(red, blue)");
  EXPECT_FALSE(BuildColorPoints(layer, 100, qsid_color, *g, TQuillonWebColor::Black()));
  // A huge stop keeps the offsets finite.
  TQuillonGradient big(qsid_linear_gradient);
  // 1e30px over a line of 1e-30px would be 1e60, far beyond the largest float, and a NaN hint
  // would spread to whatever is calculated from it. Building still has to succeed with finite
  // offsets.
  big.ColorStops.push_back(TQuillonGradientColorStop::CreateLength(TQuillonWebColor::Black(),
                                                                   TQuillonCssLength::Create(1e30f, TQuillonCssUnits::cssUnitsPx)));
  big.ColorStops.push_back(TQuillonGradientColorStop::CreateLengthHint(TQuillonCssLength::Create(NAN, TQuillonCssUnits::cssUnitsPx)));
  big.ColorStops.push_back(TQuillonGradientColorStop::CreateColor(TQuillonWebColor::White()));
  ASSERT_TRUE(BuildColorPoints(layer, 1e-30f, big.Kind, big, TQuillonWebColor::Black()));
  for (const TQuillonColorPoint& p : layer.ColorPoints)
    EXPECT_TRUE(std::isfinite(p.Offset));
}

}  // namespace
