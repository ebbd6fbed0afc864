/*
 * Parses CSS gradients and images, then resolves a parsed gradient against real sizes. An image
 * token is tried as none, as a url and as a gradient function; the function's arguments are split
 * at commas into an optional prelude and a list of colour stops. Stops keep their CSS lengths or
 * angles until BuildColorPoints gets a line length and turns them into ordered offsets, where 0
 * and 1 are the ends of the line or turn. The geometry functions give the line, centre and radii
 * for a box; the radii need the centre in the same coordinates as the box.
 */
#include "Quillon.Gradient.h"

#include <algorithm>
#include <cmath>

#include "Quillon.CssParser.h"
#include "Quillon.CssTokenizer.h"
#include "Quillon.FontDescription.h"
#include "Quillon.StringId.h"
#include "Quillon.Style.h"

// With neither HasLength nor HasAngle set, the stop has no position of its own, and
// BuildColorPoints works one out from its neighbours.
TQuillonGradientColorStop TQuillonGradientColorStop::CreateColor(const TQuillonWebColor& color)
{
  TQuillonGradientColorStop s;
  s.Color = color;
  return s;
}

TQuillonGradientColorStop TQuillonGradientColorStop::CreateLength(const TQuillonWebColor& color,
                                                                  const TQuillonCssLength& position)
{
  TQuillonGradientColorStop s = CreateColor(color);
  s.Position = position;
  s.HasLength = true;
  return s;
}

TQuillonGradientColorStop TQuillonGradientColorStop::CreateAngle(const TQuillonWebColor& color, float degrees)
{
  TQuillonGradientColorStop s = CreateColor(color);
  s.AnglePosition = degrees;
  s.HasAngle = true;
  return s;
}

// A hint carries no colour of its own. BuildColorPoints stores its position in the colour point
// before it.
TQuillonGradientColorStop TQuillonGradientColorStop::CreateLengthHint(const TQuillonCssLength& position)
{
  TQuillonGradientColorStop s;
  s.IsHint = true;
  s.Position = position;
  s.HasLength = true;
  return s;
}

TQuillonGradientColorStop TQuillonGradientColorStop::CreateAngleHint(float degrees)
{
  TQuillonGradientColorStop s;
  s.IsHint = true;
  s.AnglePosition = degrees;
  s.HasAngle = true;
  return s;
}

bool TQuillonGradient::IsLinear() const
{
  return Kind == qsid_linear_gradient || Kind == qsid_repeating_linear_gradient;
}

bool TQuillonGradient::IsRadial() const
{
  return Kind == qsid_radial_gradient || Kind == qsid_repeating_radial_gradient;
}

bool TQuillonGradient::IsConic() const
{
  return Kind == qsid_conic_gradient || Kind == qsid_repeating_conic_gradient;
}

bool TQuillonGradient::IsRepeating() const
{
  return Kind == qsid_repeating_linear_gradient || Kind == qsid_repeating_radial_gradient ||
         Kind == qsid_repeating_conic_gradient;
}

bool TQuillonImage::IsEmpty() const
{
  // A gradient kind without a gradient object counts as empty, and so does any kind other than url
  // and gradient.
  switch (Kind) {
  case ImageUrl: return Url.empty();
  case ImageGradient: return !Gradient || Gradient->IsEmpty();
  default: return true;
  }
}

// ---------------------------------------------------------------------------------------------
// Parsing

namespace {

// The order matters: the position plus one is what ParseInterpolation stores, and it takes 12 and
// up (hsl, hwb, lch, oklch) as the spaces with a hue. A new space without a hue must go before
// hsl, and that limit must move with it.
constexpr const char* ColorSpaces =
    "srgb;srgb-linear;display-p3;a98-rgb;prophoto-rgb;rec2020;lab;oklab;xyz;xyz-d50;xyz-d65;hsl;hwb;lch;oklch";
constexpr const char* HueMethods = "shorter;longer;increasing;decreasing";
// The position plus one becomes the gradient's Size, so this order must stay in step with the size
// constants that RadialGradientRadii switches on.
constexpr const char* RadialSizes = "closest-corner;closest-side;farthest-corner;farthest-side";

using TGroup = TQuillonCssTokenList;

// The parsers below look ahead past the end of a group and count on getting a word that matches
// nothing. They also step from token to token without skipping whitespace, so a group must not
// contain any.
std::string IdentAt(const TGroup& g, int i)
{
  return TokenIdentOf(CssTokenAt(g, i));
}

// On success i moves past what was read; on failure it stays put, so the caller can try something
// else at the same place.
bool ParseInterpolation(const TGroup& g, int& i, TQuillonGradient& gradient)
{
  if (i < 0 || IdentAt(g, i) != "in")
    return false;
  const int space = IndexOfDelimited(IdentAt(g, i + 1), ColorSpaces, -1, ';');
  if (space < 0)
    return false;
  gradient.ColorSpace = static_cast<uint8_t>(space + 1);
  i += 2;
  // For "in oklch longer hue", oklch is at index 14 and is stored as 15, longer is stored as 2,
  // and i ends at 4. A method without the word hue is left unread, which makes the prelude fail
  // its final count check.
  if (gradient.ColorSpace >= 12) {
    const int method = IndexOfDelimited(IdentAt(g, i), HueMethods, -1, ';');
    if (method >= 0 && IdentAt(g, i + 1) == "hue") {
      gradient.HueMethod = static_cast<uint8_t>(method + 1);
      i += 2;
    }
  }
  return true;
}

bool ParseLinearDirection(const TGroup& g, int& i, TQuillonGradient& gradient)
{
  float degrees = 0;
  // An angle stands alone; the keyword form needs "to" and one or two sides.
  if (ParseAngle(CssTokenAt(g, i), false, degrees)) {
    gradient.Angle = degrees;
    ++i;
    return true;
  }
  if (IdentAt(g, i) != "to")
    return false;
  auto side = [](const std::string& word) -> uint32_t {
    if (word == "left")
      return GradientLeft;
    if (word == "right")
      return GradientRight;
    if (word == "top")
      return GradientTop;
    if (word == "bottom")
      return GradientBottom;
    return 0;
  };
  const uint32_t first = side(IdentAt(g, i + 1));
  if (first == 0)
    return false;
  const uint32_t second = side(IdentAt(g, i + 2));
  if (second == 0) {
    // These angles agree with LinearGradientLine, where 0 runs upward and 90 runs to the right.
    gradient.Angle = first == GradientTop ? 0 : first == GradientRight ? 90 : first == GradientBottom ? 180 : 270;
    i += 2;
    return true;
  }
  const uint32_t horizontal = GradientLeft | GradientRight;
  // One side must be horizontal and the other vertical, so "to left right" and "to top top" are
  // both refused.
  if (((first & horizontal) != 0) == ((second & horizontal) != 0))
    return false;
  // The angle towards a corner depends on the shape of the box, which is not known while parsing,
  // so the two sides are kept as flags and Angle is not touched.
  gradient.Flags = first | second;
  i += 3;
  return true;
}

// Direction and interpolation may come in either order, and the second is optional, so its result
// is ignored. The count check at the end catches leftovers: "45deg red" stops at 1 of 2 tokens and
// is no prelude.
bool ParseLinearPrelude(const TGroup& g, TQuillonGradient& gradient)
{
  int i = 0;
  if (ParseLinearDirection(g, i, gradient)) {
    ParseInterpolation(g, i, gradient);
  } else if (ParseInterpolation(g, i, gradient)) {
    ParseLinearDirection(g, i, gradient);
  } else {
    return false;
  }
  return i == g.Count();
}

bool ParseGradientPosition(const TGroup& g, int& i, TQuillonGradient& gradient)
{
  TQuillonCssLength x, y;
  // The position is read with a copy of the index, so a failure leaves both i and the gradient as
  // they were.
  int index = i;
  if (!ParsePosition(g, index, false, x, y))
    return false;
  // This clears the centre flags that ParseGradient sets by default; otherwise they would stay
  // mixed with the position read here.
  gradient.Flags = 0;
  if (x.IsPredefined()) {
    // Value 4 is the centre. Any other predefined value v becomes bit 1 << v, so 3 gives 8, and
    // the numbering must match the side flags that GradientCenter tests.
    gradient.Flags |= x.GetPredef() == 4 ? GradientCenterX : (1u << x.GetPredef());
  } else {
    gradient.Flags |= GradientLengthX;
    gradient.PositionX = x;
  }
  if (y.IsPredefined()) {
    gradient.Flags |= y.GetPredef() == 4 ? GradientCenterY : (1u << y.GetPredef());
  } else {
    gradient.Flags |= GradientLengthY;
    gradient.PositionY = y;
  }
  i = index;
  return true;
}

bool ParseAtPosition(const TGroup& g, int& i, TQuillonGradient& gradient)
{
  if (IdentAt(g, i) != "at")
    return false;
  // When the position is bad, i stays on the word "at", and the prelude then fails because the
  // group was not used up.
  int j = i + 1;
  if (!ParseGradientPosition(g, j, gradient))
    return false;
  i = j;
  return true;
}

bool ParseRadialSize(const TGroup& g, int& i, TQuillonGradient& gradient)
{
  const int keyword = IndexOfDelimited(IdentAt(g, i), RadialSizes, -1, ';');
  if (keyword >= 0) {
    gradient.Size = static_cast<uint8_t>(keyword + 1);
    ++i;
    return true;
  }
  TQuillonCssLength a, b;
  if (!ParseLength(CssTokenAt(g, i), lfDimension | lfPercent | lfNonNegative, "", a))
    return false;
  // Two lengths are the horizontal and vertical radius. With one length RadiusY keeps its
  // predefined default, which later code reads as "only one radius given".
  if (ParseLength(CssTokenAt(g, i + 1), lfDimension | lfPercent | lfNonNegative, "", b)) {
    gradient.Size = GradientExplicitSize;
    gradient.RadiusX = a;
    gradient.RadiusY = b;
    i += 2;
    return true;
  }
  // A lone radius describes a circle, which has no single box side for a percentage to refer to.
  // So "50%" is refused, while "50% 20px" has been accepted above.
  if (a.GetUnits() == TQuillonCssUnits::cssUnitsPercentage || a.HasPercentPart())
    return false;
  gradient.Size = GradientExplicitSize;
  gradient.RadiusX = a;
  ++i;
  return true;
}

// Shape and size in either order, each optional, then "at" and a position; false when nothing
// was read.
bool ParseShapeSizePosition(const TGroup& g, int& i, TQuillonGradient& gradient)
{
  const int start = i;
  bool haveShape = false, haveSize = false;
  uint8_t shape = 0;
  // Two rounds allow both orders. The two flags stop a repeated shape or size from being taken, so
  // the second word of "circle circle" stays unread.
  for (int round = 0; round < 2; ++round) {
    const std::string word = IdentAt(g, i);
    if (!haveShape && (word == "circle" || word == "ellipse")) {
      shape = word == "circle" ? GradientCircle : GradientEllipse;
      haveShape = true;
      ++i;
    } else if (!haveSize && ParseRadialSize(g, i, gradient)) {
      haveSize = true;
    }
  }
  // Explicit radii must agree with the shape: an ellipse needs two, a circle takes one. Without a
  // shape word the count decides, so "40px" makes a circle and "40px 20px" an ellipse. A refusal
  // here leaves i and the gradient already changed, so the caller must give up on the whole
  // prelude.
  if (haveSize && gradient.Size == GradientExplicitSize) {
    const bool two = !gradient.RadiusY.IsPredefined();
    if (shape == GradientEllipse && !two)
      return false;
    if (shape == GradientCircle && two)
      return false;
    if (shape == 0)
      shape = two ? GradientEllipse : GradientCircle;
  }
  // With no shape word and no explicit radii, Shape keeps its default.
  if (shape != 0)
    gradient.Shape = shape;
  ParseAtPosition(g, i, gradient);
  return i > start;
}

bool ParseRadialPrelude(const TGroup& g, TQuillonGradient& gradient)
{
  int i = 0;
  if (ParseInterpolation(g, i, gradient)) {
    // Once the interpolation has been read, the rest of the group has to be a shape, size or
    // position; an empty rest is fine.
    if (i < g.Count() && !ParseShapeSizePosition(g, i, gradient))
      return false;
  } else if (ParseShapeSizePosition(g, i, gradient)) {
    ParseInterpolation(g, i, gradient);
  } else {
    return false;
  }
  return i == g.Count();
}

bool ParseConicFromAt(const TGroup& g, int& i, TQuillonGradient& gradient)
{
  const int start = i;
  if (IdentAt(g, i) == "from") {
    float degrees = 0;
    if (!ParseAngle(CssTokenAt(g, i + 1), false, degrees))
      return false;
    // The starting angle is kept apart from the stops: BuildColorPoints does not add it to the
    // offsets.
    gradient.FromAngle = degrees;
    i += 2;
  }
  ParseAtPosition(g, i, gradient);
  return i > start;
}

bool ParseConicPrelude(const TGroup& g, TQuillonGradient& gradient)
{
  int i = 0;
  // The order rules are those of the radial prelude, with "from" and "at" in place of shape and
  // size.
  if (ParseInterpolation(g, i, gradient)) {
    if (i < g.Count() && !ParseConicFromAt(g, i, gradient))
      return false;
  } else if (ParseConicFromAt(g, i, gradient)) {
    ParseInterpolation(g, i, gradient);
  } else {
    return false;
  }
  return i == g.Count();
}

bool ParseStopPosition(const TQuillonCssToken* token, bool angular, TQuillonGradientColorStop& stop)
{
  if (angular) {
    float degrees = 0;
    if (!ParseAngle(token, true, degrees))
      return false;
    stop.AnglePosition = degrees;
    stop.HasAngle = true;
    return true;
  }
  TQuillonCssLength length;
  // Unlike the radii, stop positions may be negative, as a stop may lie before the start of the
  // line.
  if (!ParseLength(token, lfDimension | lfPercent, "", length))
    return false;
  stop.Position = length;
  stop.HasLength = true;
  return true;
}

bool ParseColorStop(const TGroup& g, bool angular, std::vector<TQuillonGradientColorStop>& stops)
{
  if (g.Count() < 1 || g.Count() > 3)
    return false;
  TQuillonWebColor color;
  if (!ParseColor(g[0], color))
    return false;
  TQuillonGradientColorStop stop = TQuillonGradientColorStop::CreateColor(color);
  if (g.Count() == 1) {
    stops.push_back(stop);
    return true;
  }
  // The copy is taken before a position is read, so the two stops share only the colour. "red 10%
  // 30%" gives red at 10% and red at 30%. Nothing is added to the list until the whole group has
  // been read.
  TQuillonGradientColorStop second = stop;
  if (!ParseStopPosition(g[1], angular, stop))
    return false;
  if (g.Count() == 3 && !ParseStopPosition(g[2], angular, second))
    return false;
  stops.push_back(stop);
  if (g.Count() == 3)
    stops.push_back(second);
  return true;
}

bool ParseHint(const TGroup& g, bool angular, std::vector<TQuillonGradientColorStop>& stops)
{
  // A hint is a lone position. A group that doesn't parse as one is left for the caller to read as
  // the next colour.
  if (g.Count() != 1)
    return false;
  TQuillonGradientColorStop hint;
  hint.IsHint = true;
  if (!ParseStopPosition(g[0], angular, hint))
    return false;
  stops.push_back(hint);
  return true;
}

bool ParseColorStopList(const std::vector<std::unique_ptr<TGroup>>& groups, size_t first, bool angular,
                        std::vector<TQuillonGradientColorStop>& stops)
{
  // At least two groups are needed after the prelude, so a single "red 10% 30%" is refused
  // although it would give two stops.
  if (groups.size() - first < 2)
    return false;
  size_t i = first;
  while (i < groups.size()) {
    if (!ParseColorStop(*groups[i], angular, stops))
      return false;
    ++i;
    // A hint must stand between two colours. The loop begins with a colour and demands one after
    // each hint, so "50%, red", "red, 50%" and two hints in a row all fail.
    if (i < groups.size() && ParseHint(*groups[i], angular, stops)) {
      ++i;
      if (i >= groups.size())
        return false;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<TQuillonGradient> ParseGradient(const TQuillonCssToken* token)
{
  if (!token || token->Kind != cssTokFunctionValue || !token->Children)
    return nullptr;
  static const struct {
    const char* Name;
    int Id;
  } kinds[] = {{"linear-gradient", qsid_linear_gradient},
               {"repeating-linear-gradient", qsid_repeating_linear_gradient},
               {"radial-gradient", qsid_radial_gradient},
               {"repeating-radial-gradient", qsid_repeating_radial_gradient},
               {"conic-gradient", qsid_conic_gradient},
               {"repeating-conic-gradient", qsid_repeating_conic_gradient}};
  int kind = 0;
  for (const auto& k : kinds)
    if (SameTextAscii(token->Value, k.Name))
      kind = k.Id;
  if (kind == 0 || token->Children->Empty())
    return nullptr;
  auto gradient = std::make_unique<TQuillonGradient>(kind);
  // Radial and conic gradients are centred unless an "at" position replaces these flags.
  if (gradient->IsRadial() || gradient->IsConic())
    gradient->Flags = GradientCenterX | GradientCenterY;
  const auto groups = SplitCssTokensByComma(*token->Children);
  bool prelude = false;
  {
    // The prelude parsers write fields as they go, even when they fail later. Working on a trial
    // object means that a failed attempt is thrown away whole, and the first group is then read as
    // a colour stop.
    TQuillonGradient trial(kind);
    trial.Flags = gradient->Flags;
    if (trial.IsLinear())
      prelude = ParseLinearPrelude(*groups[0], trial);
    else if (trial.IsRadial())
      prelude = ParseRadialPrelude(*groups[0], trial);
    else
      prelude = ParseConicPrelude(*groups[0], trial);
    if (prelude)
      *gradient = std::move(trial);
  }
  // In "to right, red, blue" the stops start at group 1, in "red, blue" at group 0. Only conic
  // gradients take angles as stop positions.
  if (!ParseColorStopList(groups, prelude ? 1 : 0, gradient->IsConic(), gradient->ColorStops))
    return nullptr;
  return gradient;
}

std::unique_ptr<TQuillonImage> ParseImage(const TQuillonCssToken* token)
{
  if (!token)
    return nullptr;
  auto image = std::make_unique<TQuillonImage>();
  // The keyword none gives an image object that holds neither url nor gradient, whereas null means
  // that the token is no image. The size test spares other identifiers the lowered copy.
  if (token->Kind == cssTokIdent && token->Value.size() == 4 && token->GetIdent() == "none")
    return image;
  std::string url;
  if (ParseUrlToken(token, url)) {
    image->Kind = ImageUrl;
    image->Url = std::move(url);
    return image;
  }
  image->Gradient = ParseGradient(token);
  if (!image->Gradient)
    return nullptr;
  image->Kind = ImageGradient;
  return image;
}

// ---------------------------------------------------------------------------------------------
// Colour points

float StopPositionToFraction(const TQuillonCssLength& position, float lineLength)
{
  // On a line of 200, 50px gives 0.25, and a sum of 10px and 25% gives 0.05 + 0.25 = 0.3. The calc
  // and sum forms are tested before the units, because a single value and unit cannot describe
  // them. On a line of length zero those two give 0, while a plain length keeps its bare number.
  const double l = lineLength;
  if (position.IsPredefined())
    return 0;
  if (position.IsCalcFunction())
    return l == 0 ? 0 : static_cast<float>(position.CalcPercent(lineLength) / l);
  if (position.IsPxPercentSum())
    return l == 0 ? 0 : static_cast<float>(position.GetValue() / l + position.GetPercent() / 100.0);
  if (position.GetUnits() == TQuillonCssUnits::cssUnitsPercentage)
    return static_cast<float>(position.GetValue() / 100.0);
  const double v = position.GetValue();
  return l == 0 ? static_cast<float>(v) : static_cast<float>(v / l);
}

namespace {

// Offsets are kept in Single; anything beyond this range only pushes a stop off the line.
float FiniteOrZero(double v)
{
  // The clamp also keeps the conversion within the range of a float.
  if (!std::isfinite(v))
    return 0;
  return static_cast<float>(std::clamp(v, -1e30, 1e30));
}

}  // namespace

TQuillonWebColor AverageColor(const std::vector<TQuillonColorPoint>& points, float period)
{
  if (points.empty())
    return TQuillonWebColor::Transparent();
  if (points.size() == 1)
    return points[0].Color;
  // Without a usable period the segments can't be weighed by their length, so each counts the
  // same.
  const bool even = !(period > 0) || !std::isfinite(period);
  double total = 0, r = 0, g = 0, b = 0;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    // Each segment adds half its weight from either end, and colours are weighted by alpha so that
    // transparent ends add no tint. Opaque red to fully transparent gives a total of 0.5, which
    // comes out as pure red with alpha 128.
    const double w = even ? 1.0 / static_cast<double>(points.size() - 1)
                          : (static_cast<double>(points[i + 1].Offset) - points[i].Offset) / period;
    for (const TQuillonColorPoint* p : {&points[i], &points[i + 1]}) {
      const double a = p->Color.A / 255.0 * w / 2;
      total += a;
      r += a * p->Color.R;
      g += a * p->Color.G;
      b += a * p->Color.B;
    }
  }
  // With no visible colour the total is 0, and the divisions below would have no result.
  if (!(total > 0))
    return TQuillonWebColor::Transparent();
  auto channel = [](double v) {
    const double n = std::nearbyint(v);
    return static_cast<uint8_t>(std::clamp(n, 0.0, 255.0));
  };
  return TQuillonWebColor::Create(channel(r / total), channel(g / total), channel(b / total), channel(total * 255));
}

void RepeatColorPoints(std::vector<TQuillonColorPoint>& points, float lineLength)
{
  if (points.empty())
    return;
  const double l = lineLength > 0 ? lineLength : 6283;
  const double f = points.front().Offset, t = points.back().Offset;
  const double period = t - f;
  // A pattern this short would need a huge number of copies, so it is replaced by its average
  // colour. The test also keeps a period of zero away from the divisions below.
  if (l * period < 0.01 || !std::isfinite(period)) {
    const TQuillonWebColor average = AverageColor(points, static_cast<float>(period));
    points = {TQuillonColorPoint::Create(0, average), TQuillonColorPoint::Create(1, average)};
    return;
  }
  if (f <= 0 && t >= 1)
    return;
  // Points from 0.25 to 0.5 have a period of 0.25, so k0 is -1, k1 is 2 and four copies are made,
  // starting at 0, 0.25, 0.5 and 0.75.
  const double k0 = std::floor(-f / period);
  const double k1 = std::ceil((1 - t) / period);
  const double limit = std::max(1.0, std::floor(static_cast<double>(MaxRepeatedColorPoints) / points.size()));
  // The clamp comes before the conversion to an integer, since a very large double would not fit.
  // When the limit cuts in, copies at the far end are the ones left out.
  const double copies = std::clamp(k1 - k0 + 1, 1.0, limit);
  const size_t n = static_cast<size_t>(copies);
  std::vector<TQuillonColorPoint> result;
  result.reserve(n * points.size());
  for (size_t j = 0; j < n; ++j) {
    const double shift = (k0 + static_cast<double>(j)) * period;
    // The last point of one copy and the first of the next share an offset, which gives the hard
    // edge between repeats.
    for (const TQuillonColorPoint& p : points) {
      TQuillonColorPoint q = p;
      q.Offset = FiniteOrZero(p.Offset + shift);
      if (q.HasHint)
        q.HintOffset = FiniteOrZero(p.HintOffset + shift);
      result.push_back(q);
    }
  }
  points = std::move(result);
}

bool BuildColorPoints(TQuillonGradientBase& layer, float lineLength, int32_t kind, const TQuillonGradient& gradient,
                      const TQuillonWebColor& currentColor)
{
  // The kind argument decides, not gradient.Kind; the probe exists only to ask the Is... questions
  // about it. An unknown kind returns false with the layer untouched.
  TQuillonGradient probe(kind);
  if (!probe.IsLinear() && !probe.IsRadial() && !probe.IsConic())
    return false;
  std::vector<TQuillonColorPoint> points;
  std::vector<bool> positioned;
  bool transparent = false;
  auto fraction = [&](const TQuillonGradientColorStop& s) -> double {
    if (s.HasLength)
      return StopPositionToFraction(s.Position, lineLength);
    if (s.HasAngle)
      return static_cast<double>(s.AnglePosition) / 360;
    return 0;
  };
  for (const TQuillonGradientColorStop& s : gradient.ColorStops) {
    if (s.IsHint) {
      const double h = fraction(s);
      // A hint before the first colour has no point to belong to and is dropped.
      if (!points.empty() && std::isfinite(h) && (s.HasLength || s.HasAngle)) {
        points.back().HintOffset = FiniteOrZero(h);
        points.back().HasHint = true;
      }
      continue;
    }
    TQuillonColorPoint p;
    // The current colour is filled in here, and the flag is cleared so that the finished points
    // hold plain colours.
    p.Color = s.Color.IsCurrentColor ? currentColor : s.Color;
    p.Color.IsCurrentColor = false;
    const bool has = s.HasLength || s.HasAngle;
    p.Offset = has ? FiniteOrZero(fraction(s)) : 0;
    if (p.Color.A == 0)
      transparent = true;
    points.push_back(p);
    positioned.push_back(has);
  }
  if (points.empty())
    return false;
  // The first point already has offset 0 when it had no position, so marking it is enough. This
  // comes before the test of the last point, so a lone unplaced point stays at 0 instead of moving
  // to 1.
  positioned.front() = true;
  if (!positioned.back()) {
    points.back().Offset = 1;
    positioned.back() = true;
  }
  // Positions may not run backwards: 0.6 followed by 0.3 becomes 0.6 and 0.6. This must come
  // before the gaps are filled, because the filling starts from these values.
  float largest = points.front().Offset;
  for (size_t i = 0; i < points.size(); ++i) {
    if (!positioned[i])
      continue;
    if (points[i].Offset < largest)
      points[i].Offset = largest;
    largest = points[i].Offset;
  }
  for (size_t i = 0; i < points.size();) {
    if (positioned[i]) {
      ++i;
      continue;
    }
    // The first and last points are positioned by now, so i - 1 exists and the search for j ends
    // inside the list. Two unplaced points between 0 and 0.75 get 0.25 and 0.5.
    size_t j = i;
    while (!positioned[j])
      ++j;
    const double a = points[i - 1].Offset, b = points[j].Offset;
    const double k = static_cast<double>(j - i);
    for (size_t m = i; m < j; ++m)
      points[m].Offset = static_cast<float>(a + static_cast<double>(m - i + 1) * (b - a) / (k + 1));
    i = j;
  }
  // Hints are limited only once the offsets are final, and the clamp needs those in rising order.
  // A hint on the last point has no segment to act on and is removed.
  for (size_t i = 0; i < points.size(); ++i) {
    if (!points[i].HasHint)
      continue;
    if (i + 1 == points.size()) {
      points[i].HasHint = false;
      points[i].HintOffset = 0;
    } else {
      points[i].HintOffset = std::clamp(points[i].HintOffset, points[i].Offset, points[i + 1].Offset);
    }
  }
  // Points are added so that the colours reach both ends of the line. A repeating gradient must
  // not get them, as its first and last points define the period.
  if (!probe.IsRepeating()) {
    if (points.front().Offset > 0)
      points.insert(points.begin(), TQuillonColorPoint::Create(0, points.front().Color));
    if (points.back().Offset < 1)
      points.push_back(TQuillonColorPoint::Create(1, points.back().Color));
  }
  // The points have to be in the layer before its method is called, and the repeats come last so
  // that the copies are made from the resolved points.
  layer.ColorPoints = std::move(points);
  if (transparent)
    layer.ResolveTransparentStops();
  if (probe.IsRepeating())
    RepeatColorPoints(layer.ColorPoints, lineLength);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Geometry

void LinearGradientLine(float angle, float width, float height, TQuillonPointF& start, TQuillonPointF& end)
{
  // fmod keeps the sign, so -90 stays negative and is turned into 270 below. An infinite or NaN
  // angle falls back to 180, from top to bottom.
  double a = std::fmod(static_cast<double>(angle), 360.0);
  if (!std::isfinite(a))
    a = 180;
  if (a < 0)
    a += 360;
  const float w = width, h = height;
  // Right angles are set exactly, without the small residues of sine and cosine. These lines run
  // along an edge instead of through the centre, which changes nothing, since the colour varies
  // only along the line.
  if (a == 0) {
    start = MakePoint(0, h);
    end = MakePoint(0, 0);
  } else if (a == 90) {
    start = MakePoint(0, 0);
    end = MakePoint(w, 0);
  } else if (a == 180) {
    start = MakePoint(0, 0);
    end = MakePoint(0, h);
  } else if (a == 270) {
    start = MakePoint(w, 0);
    end = MakePoint(0, 0);
  } else {
    const double r = a * M_PI / 180;
    const double s = std::sin(r), c = std::cos(r);
    // Half the length of the box measured along the gradient's direction, so that the corners
    // furthest along it fall on 0 and 1. A 100 by 100 box at 45 degrees gives about 70.7, with the
    // line from (0, 100) to (100, 0). The cosine is subtracted for the end because y grows
    // downward.
    const double half = (std::fabs(w * s) + std::fabs(h * c)) / 2;
    const double cx = w / 2.0, cy = h / 2.0;
    start = MakePoint(static_cast<float>(cx - s * half), static_cast<float>(cy + c * half));
    end = MakePoint(static_cast<float>(cx + s * half), static_cast<float>(cy - c * half));
  }
}

TQuillonPointF GradientCenter(const TQuillonGradient& gradient, const TQuillonPosition& box)
{
  // A side flag wins over a length, and without either the middle of the box stays. The box origin
  // is added at the end, so the result is in the coordinates of the box itself.
  const uint32_t f = gradient.Flags;
  float x = box.Width / 2, y = box.Height / 2;
  if (f & GradientLeft)
    x = 0;
  else if (f & GradientRight)
    x = box.Width;
  else if (f & GradientLengthX)
    x = gradient.PositionX.CalcPercent(box.Width);
  if (f & GradientTop)
    y = 0;
  else if (f & GradientBottom)
    y = box.Height;
  else if (f & GradientLengthY)
    y = gradient.PositionY.CalcPercent(box.Height);
  return MakePoint(box.X + x, box.Y + y);
}

void RadialGradientRadii(const TQuillonGradient& gradient, const TQuillonPosition& box, const TQuillonPointF& center,
                         float& rx, float& ry)
{
  // The centre is taken back to box coordinates. It may lie outside the box, hence the absolute
  // distances.
  const double cx = center.X - box.X, cy = center.Y - box.Y;
  const double dl = std::fabs(cx), dr = std::fabs(box.Width - cx);
  const double dt = std::fabs(cy), db = std::fabs(box.Height - cy);
  const bool circle = gradient.Shape == GradientCircle;
  double x = 0, y = 0;
  auto corner = [&](bool nearest) {
    const double corners[4][2] = {{cx, cy}, {box.Width - cx, cy}, {box.Width - cx, box.Height - cy},
                                  {cx, box.Height - cy}};
    double bx = corners[0][0], by = corners[0][1];
    double best = std::hypot(bx, by);
    for (int i = 1; i < 4; ++i) {
      const double d = std::hypot(corners[i][0], corners[i][1]);
      if (nearest ? d < best : d > best) {
        best = d;
        bx = corners[i][0];
        by = corners[i][1];
      }
    }
    if (circle) {
      x = y = best;
      return;
    }
    // The ellipse keeps the proportions it would have if it ended at the sides, enlarged to pass
    // through the chosen corner. In a centred 200 by 100 box q is 2, so x is about 141.4 and y
    // about 70.7. A side distance near zero makes q 1, which avoids dividing by zero.
    const double sx = nearest ? std::min(dl, dr) : std::max(dl, dr);
    const double sy = nearest ? std::min(dt, db) : std::max(dt, db);
    const double q = (sx <= 0.01 || sy <= 0.01) ? 1 : sx / sy;
    x = std::sqrt(bx * bx + (q * by) * (q * by));
    y = x / q;
  };
  switch (gradient.Size) {
  case GradientClosestSide:
    if (circle)
      x = y = std::min({dl, dr, dt, db});
    else {
      x = std::min(dl, dr);
      y = std::min(dt, db);
    }
    break;
  case GradientFarthestSide:
    if (circle)
      x = y = std::max({dl, dr, dt, db});
    else {
      x = std::max(dl, dr);
      y = std::max(dt, db);
    }
    break;
  case GradientClosestCorner: corner(true); break;
  case GradientFarthestCorner: corner(false); break;
  default: break;
  }
  // Explicit radii replace whatever the size keyword gave. With only the first one present, both
  // radii are equal.
  if (!gradient.RadiusX.IsPredefined()) {
    x = gradient.RadiusX.CalcPercent(box.Width);
    if (gradient.RadiusY.IsPredefined())
      y = x;
  }
  if (!gradient.RadiusY.IsPredefined())
    y = gradient.RadiusY.CalcPercent(box.Height);
  auto finish = [](double v) {
    // The comparison is written so that NaN also ends up at the minimum; neither radius can come
    // out as zero or negative.
    if (!(v > 0.01))
      return 0.01f;
    return static_cast<float>(std::min(v, 1e30));
  };
  rx = finish(x);
  ry = finish(y);
}
