/*
 * Compiles SVG animation elements into lists of values with key times and works out what they give
 * at a point in time. Prepare has each added animation compiled, sorts the usable ones into groups
 * by element and attribute, and fetches the base values that additive ones build on. SetTime then
 * fills every group's value, and the lookups by element read it, with text written only when asked
 * for. So the order is Add, Prepare, SetTime, then the lookups. Those share a one-element cache
 * and a cursor that runs along the animated elements in order. CreateTimeline turns the same
 * compiled data into a separate object that tells when the picture next changes.
 */
#include "Quillon.SvgAnimation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "Base.SysUtils.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Limit for clock values and repeat counts. "indefinite" is not cut to it but stays a true
// infinity, which later code tests with isfinite.
constexpr double kMaxSeconds = 10000000.0;
constexpr int kMaxListItems = 1024;
// Begin and end lists keep only this many of their earliest times.
constexpr int kMaxTimes = 16;
constexpr size_t kMaxNumbersPerValue = 4096;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool EndsWithNoCase(std::string_view s, std::string_view suffix)
{
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

// ParseAnimValue cuts or pads each transform value to this length: x and y for translate and
// scale, angle and centre for rotate, one angle for the skews.
int TransformParamCount(TQuillonSvgTransformType t)
{
  switch (t) {
  case TQuillonSvgTransformType::sttTranslate:
  case TQuillonSvgTransformType::sttScale:
    return 2;
  case TQuillonSvgTransformType::sttRotate:
    return 3;
  default:
    return 1;
  }
}

// Paced and spline count as interpolating like linear: paced differs only in its key times, spline
// only in how far along a segment the value is.
bool IsInterpolating(TQuillonSvgCalcMode m) { return m != TQuillonSvgCalcMode::scmDiscrete; }

TQuillonSvgAnimValue FreshValue(std::string_view text)
{
  TQuillonSvgAnimValue v;
  v.Text = std::string(text);
  return v;
}

// Bézier coordinate of a cubic from 0 to 1 with the two inner control values.
double Bezier(double t, double c1, double c2)
{
  const double u = 1 - t;
  return t * t * t + 3 * t * t * u * c2 + 3 * t * u * u * c1;
}

}  // namespace

// NaN and both infinities become 0, not the nearest limit: 1e300 gives 1e15, but an infinity gives
// 0. Sums and products of animated numbers pass through here so that they stay finite.
double ClampAnimNumber(double x)
{
  if (!std::isfinite(x))
    return 0;
  return std::clamp(x, -1e15, 1e15);
}

// Length of the longest number beginning at the 1-based position, 0 when there is none. Leading
// blanks are not skipped.
int ScanNumberLength(std::string_view text, int position)
{
  if (position < 1 || static_cast<size_t>(position) > text.size())
    return 0;
  const size_t start = static_cast<size_t>(position) - 1;
  size_t i = start;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-'))
    ++i;
  size_t digits = 0;
  while (i < n && IsDigit(text[i])) {
    ++i;
    ++digits;
  }
  if (i < n && text[i] == '.') {
    size_t j = i + 1;
    size_t frac = 0;
    while (j < n && IsDigit(text[j])) {
      ++j;
      ++frac;
    }
    // A dot belongs to the number when a digit stands on either side: "5." and ".5" both have
    // length 2, a lone "." has 0.
    if (digits + frac > 0) {
      i = j;
      digits += frac;
    }
  }
  if (digits == 0)
    return 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-'))
      ++j;
    // The exponent is taken only when a digit follows. In "2em" the number therefore ends after
    // the 2, and "em" is left over to be read as the unit.
    if (j < n && IsDigit(text[j])) {
      while (j < n && IsDigit(text[j]))
        ++j;
      i = j;
    }
  }
  return static_cast<int>(i - start);
}

// The whole text must be one number, without blanks or unit. On failure x keeps its old value.
bool TryParseAnimNumber(std::string_view text, double& x)
{
  if (text.empty() || text.size() > 64)
    return false;
  if (static_cast<size_t>(ScanNumberLength(text, 1)) != text.size())
    return false;
  // The part after the "e", sign included, may have at most four characters: "1e-300" passes,
  // "1e+0300" does not.
  const size_t e = text.find_last_of("eE");
  if (e != std::string_view::npos && text.size() - e - 1 > 4)
    return false;
  std::string_view body = text;
  // std::from_chars accepts a leading minus but no leading plus.
  if (body.front() == '+')
    body.remove_prefix(1);
  double v = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  // Both directions of overflow report the same error, so the sign of the exponent decides:
  // "1e-999" becomes 0, "1e999" is refused.
  if (ec == std::errc::result_out_of_range) {
    // Too small to represent is zero; too large is no number at all.
    if (e == std::string_view::npos || text[e + 1] != '-')
      return false;
    v = 0;
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return false;
  }
  x = ClampAnimNumber(v);
  return true;
}

// Reads numbers that all carry the same unit: "10px, 20px" gives 10 and 20 with unit "px".
// Separators are optional before a sign, so "10-5" is 10 and -5. The value is reset at the start,
// and on failure it may hold the numbers read so far, so a caller that goes on after a failure has
// to clear them.
bool ParseAnimNumberList(std::string_view text, TQuillonSvgAnimValue& value)
{
  value = FreshValue(text);
  static constexpr std::string_view units[] = {"%", "px", "pt", "pc", "mm", "cm", "in", "em", "rem", "deg"};
  size_t i = 0;
  const size_t n = text.size();
  bool first = true;
  for (;;) {
    while (i < n && (text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == ' ' || text[i] == ','))
      ++i;
    if (i >= n)
      return !value.Numbers.empty();
    const int len = ScanNumberLength(text, static_cast<int>(i) + 1);
    if (len == 0)
      return false;
    double x = 0;
    if (!TryParseAnimNumber(text.substr(i, static_cast<size_t>(len)), x))
      return false;
    i += static_cast<size_t>(len);
    const size_t unitStart = i;
    while (i < n && (IsLetter(text[i]) || text[i] == '%'))
      ++i;
    const std::string unit = LowerCase(text.substr(unitStart, i - unitStart));
    if (!unit.empty() && std::find(std::begin(units), std::end(units), unit) == std::end(units))
      return false;
    // The first number sets the unit for the list, and having none counts as a unit too: "0 10px"
    // fails.
    if (first) {
      value.Unit = unit;
      first = false;
    } else if (unit != value.Unit) {
      return false;
    }
    if (value.Numbers.size() >= kMaxNumbersPerValue)
      return false;
    value.Numbers.push_back(x);
  }
}

// Reads "indefinite" as infinity, plain numbers as seconds, numbers with h, min, s or ms, and
// colon forms: "1.5min" and "01:30" are both 90, "1:00:05" is 3605. The output is written only on
// success.
bool ParseClockValue(std::string_view text, double& seconds)
{
  std::string_view s = TrimView(text);
  if (s.empty())
    return false;
  if (SameText(s, "indefinite")) {
    seconds = kInfinity;
    return true;
  }
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
      s.remove_prefix(1);
    if (s.empty())
      return false;
  }
  double result = 0;
  if (s.find(':') == std::string_view::npos) {
    double factor = 1;
    std::string_view rest = s;
    // "ms" has to be tested before the single "s", or "250ms" would leave "250m" and fail. The
    // length checks ask for at least one character before the unit.
    if (s.size() > 2 && EndsWithNoCase(s, "ms")) {
      factor = 0.001;
      rest = s.substr(0, s.size() - 2);
    } else if (s.size() > 3 && EndsWithNoCase(s, "min")) {
      factor = 60;
      rest = s.substr(0, s.size() - 3);
    } else if (s.size() > 1 && (s.back() == 'h' || s.back() == 'H')) {
      factor = 3600;
      rest = s.substr(0, s.size() - 1);
    } else if (s.size() > 1 && (s.back() == 's' || s.back() == 'S')) {
      rest = s.substr(0, s.size() - 1);
    }
    // The sign was already taken off above; a second one, as in "+-5s", is refused here because
    // the number parser would accept it.
    if (rest.empty() || rest.front() == '+' || rest.front() == '-')
      return false;
    double x = 0;
    if (!TryParseAnimNumber(rest, x))
      return false;
    result = x * factor;
  } else {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
      const size_t colon = s.find(':', start);
      parts.push_back(s.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
      if (colon == std::string_view::npos)
        break;
      if (parts.size() > 3)
        return false;
      start = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 3)
      return false;
    double nums[3] = {0, 0, 0};
    for (size_t k = 0; k < parts.size(); ++k) {
      // Only the last field may have a fraction. The fields have no upper range, so "0:90" is
      // simply 90 seconds.
      if (k + 1 < parts.size() && parts[k].find('.') != std::string_view::npos)
        return false;
      if (!TryParseAnimNumber(parts[k], nums[k]) || nums[k] < 0)
        return false;
    }
    if (parts.size() == 2)
      result = nums[0] * 60 + nums[1];
    else
      result = (nums[0] * 60 + nums[1]) * 60 + nums[2];
  }
  // Cut before the sign is put back, so finite results lie within plus and minus kMaxSeconds.
  result = std::min(result, kMaxSeconds);
  seconds = negative ? -result : result;
  return true;
}

// An empty result means either an empty text or too many items, and callers treat both alike. One
// trailing semicolon is forgiven: "a;b;" gives two items, while "a;;b" keeps its empty middle one.
void SplitSemicolonList(std::string_view text, int maxItems, TQuillonSvgStringArray& items)
{
  items.clear();
  size_t start = 0;
  for (;;) {
    const size_t semi = text.find(';', start);
    const std::string_view item =
        text.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    items.emplace_back(TrimView(item));
    if (semi == std::string_view::npos)
      break;
    // One past the limit plus a possibly empty last item is as far as it can matter.
    if (items.size() > static_cast<size_t>(maxItems) + 1) {
      items.clear();
      return;
    }
    start = semi + 1;
  }
  if (!items.empty() && items.back().empty())
    items.pop_back();
  if (items.size() > static_cast<size_t>(std::max(maxItems, 0)))
    items.clear();
}

// Gives the usable times in ascending order, duplicates kept. Unreadable and indefinite items are
// skipped, so one bad entry does not spoil the list; false means that nothing was left.
bool ParseTimeList(std::string_view text, TQuillonSvgNumberArray& times)
{
  times.clear();
  TQuillonSvgStringArray items;
  SplitSemicolonList(text, kMaxListItems, items);
  for (const std::string& item : items) {
    double t = 0;
    if (!ParseClockValue(item, t) || !std::isfinite(t))
      continue;
    // FindIntervalIndex searches the list by halves and IntervalLength stops at the first later
    // end, so both need it sorted. Over the limit, the latest time drops out.
    times.insert(std::upper_bound(times.begin(), times.end(), t), t);
    if (times.size() > static_cast<size_t>(kMaxTimes))
      times.pop_back();
  }
  return !times.empty();
}

namespace {

// Appends what FormatAnimNumber answers, without a text of its own.
void AppendAnimNumber(std::string& s, double x)
{
  x = ClampAnimNumber(x);
  // Also turns a negative zero into a plain one, so "-0" is never written.
  if (std::fabs(x) < 1e-9)
    x = 0;
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 9);
  if (ec != std::errc())
    s += '0';
  else
    s.append(buf, ptr);
}

void AppendInteger(std::string& s, int value)
{
  char buf[16];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  s.append(buf, ec == std::errc() ? ptr : buf);
}

}  // namespace

std::string FormatAnimNumber(double x)
{
  std::string s;
  AppendAnimNumber(s, x);
  return s;
}

namespace {

// The unit is repeated after each number, so 10 and 20 with "px" become "10px 20px", a form
// ParseAnimNumberList can read back.
void AppendAnimValue(std::string& s, const TQuillonSvgAnimValue& value, TQuillonSvgValueKind kind)
{
  switch (kind) {
  case TQuillonSvgValueKind::svkNumbers:
    for (size_t i = 0; i < value.Numbers.size(); ++i) {
      if (i > 0)
        s += ' ';
      AppendAnimNumber(s, value.Numbers[i]);
      s += value.Unit;
    }
    return;
  case TQuillonSvgValueKind::svkColor:
    s += "rgba(";
    AppendInteger(s, value.Color.R);
    s += ',';
    AppendInteger(s, value.Color.G);
    s += ',';
    AppendInteger(s, value.Color.B);
    s += ',';
    // Alpha goes from a byte to the range 0 to 1: 128 is written as 0.501960784.
    AppendAnimNumber(s, value.Color.A / 255.0);
    s += ')';
    return;
  default:
    s += value.Text;
  }
}

}  // namespace

std::string FormatAnimValue(const TQuillonSvgAnimValue& value, TQuillonSvgValueKind kind)
{
  std::string s;
  AppendAnimValue(s, value, kind);
  return s;
}

// Compares exactly, so the name must already be in lower case.
bool IsColorAttribute(std::string_view name)
{
  return name == "fill" || name == "stroke" || name == "stop-color" || name == "color" || name == "flood-color" ||
         name == "lighting-color";
}

// Maps linear progress to eased progress: finds the curve parameter whose x coordinate is the
// given one, then answers the y coordinate there. The y control values are not limited, so the
// result may lie below 0 or above 1.
double EvaluateSpline(const TQuillonSvgSpline& spline, double x)
{
  if (std::isnan(x) || x <= 0)
    return 0;
  if (x >= 1)
    return 1;
  double lo = 0, hi = 1, t = x;
  for (int step = 0; step < 40; ++step) {
    // Bisection with x itself as the first guess. It relies on the x coordinate never falling as t
    // grows, which holds while X1 and X2 lie within 0 to 1; CompileAnimation clamps them for that.
    const double bx = Bezier(t, spline.X1, spline.X2);
    if (std::fabs(bx - x) < 1e-7)
      break;
    if (bx < x)
      lo = t;
    else
      hi = t;
    t = (lo + hi) / 2;
  }
  return ClampAnimNumber(Bezier(t, spline.Y1, spline.Y2));
}

TQuillonSvgAnimValue InterpolateAnimValues(const TQuillonSvgAnimValue& from, const TQuillonSvgAnimValue& to, double t,
                                           TQuillonSvgValueKind kind)
{
  TQuillonSvgAnimValue r;
  InterpolateAnimValuesInto(from, to, t, kind, r);
  return r;
}

// The output must not be the same object as the from-value, which would be overwritten before it
// is read.
void InterpolateAnimValuesInto(const TQuillonSvgAnimValue& from, const TQuillonSvgAnimValue& to, double t,
                               TQuillonSvgValueKind kind, TQuillonSvgAnimValue& out)
{
  switch (kind) {
  case TQuillonSvgValueKind::svkNumbers: {
    // Starting from the to-value gives the result its unit and any numbers beyond the shorter
    // list. For numbers t is not clamped: 1.1 between 0 and 100 gives 110, which lets a spline
    // overshoot.
    out = to;
    const size_t n = std::min(from.Numbers.size(), to.Numbers.size());
    for (size_t i = 0; i < n; ++i)
      out.Numbers[i] = ClampAnimNumber(from.Numbers[i] + (to.Numbers[i] - from.Numbers[i]) * t);
    return;
  }
  case TQuillonSvgValueKind::svkColor: {
    out = to;
    // Colours cannot overshoot, so t is held within 0 to 1 here, and NaN counts as 0.
    const double c = std::isnan(t) ? 0 : std::clamp(t, 0.0, 1.0);
    out.Color = MixWebColors(from.Color, to.Color, static_cast<float>(c));
    return;
  }
  default:
    out = t < 1 ? from : to;
  }
}

// Compares only the part the kind uses, and exactly: for BuildTiming even a tiny difference
// between two numbers means that the value moves.
bool AnimValuesEqual(const TQuillonSvgAnimValue& a, const TQuillonSvgAnimValue& b, TQuillonSvgValueKind kind)
{
  switch (kind) {
  case TQuillonSvgValueKind::svkNumbers:
    return a.Numbers == b.Numbers && a.Unit == b.Unit;
  case TQuillonSvgValueKind::svkColor:
    return TQuillonWebColor::Equals(a.Color, b.Color);
  default:
    return a.Text == b.Text;
  }
}

// Straight-line distance, used to space paced key times. Colours count red, green and blue but not
// alpha, units are ignored, and texts have distance 0.
double AnimValueDistance(const TQuillonSvgAnimValue& a, const TQuillonSvgAnimValue& b, TQuillonSvgValueKind kind,
                         bool firstOnly)
{
  double sum = 0;
  switch (kind) {
  case TQuillonSvgValueKind::svkNumbers: {
    size_t n = std::min(a.Numbers.size(), b.Numbers.size());
    if (firstOnly && n > 0)
      n = 1;
    for (size_t i = 0; i < n; ++i) {
      const double d = a.Numbers[i] - b.Numbers[i];
      sum += d * d;
    }
    break;
  }
  case TQuillonSvgValueKind::svkColor: {
    const double dr = double(a.Color.R) - b.Color.R, dg = double(a.Color.G) - b.Color.G,
                 db = double(a.Color.B) - b.Color.B;
    sum = dr * dr + dg * dg + db * db;
    break;
  }
  default:
    return 0;
  }
  return ClampAnimNumber(std::sqrt(sum));
}

// Index of the last begin not later than t, or -1 before the first. With begins 0, 2 and 5, t = 2
// and t = 4.9 both give 1. Of equal begins the last one is found.
int FindIntervalIndex(const TQuillonSvgNumberArray& times, double t)
{
  const auto it = std::upper_bound(times.begin(), times.end(), t);
  return static_cast<int>(it - times.begin()) - 1;
}

// ---- one animation ----

bool TQuillonSvgAnimation::ParseAnimValue(TQuillonSvgAnimationSet& set, std::string_view text,
                                          TQuillonSvgValueKind kind, TQuillonSvgAnimValue& value)
{
  value = FreshValue(text);
  bool ok = false;
  switch (kind) {
  case TQuillonSvgValueKind::svkNumbers:
    ok = ParseAnimNumberList(text, value);
    break;
  case TQuillonSvgValueKind::svkColor:
    ok = set.ParseColor && set.ParseColor(text, value.Color);
    break;
  default:
    ok = true;
    break;
  }
  if (!ok)
    return false;
  if (Source.Kind == TQuillonSvgAnimKind::sakAnimateTransform) {
    // A single scale factor applies to both axes. This must happen before the padding below, which
    // would otherwise make the vertical factor 0.
    if (TransformType == TQuillonSvgTransformType::sttScale && value.Numbers.size() == 1)
      value.Numbers.push_back(value.Numbers[0]);
    // Missing parameters become 0 and surplus ones are dropped: translate "5" is 5, 0 and rotate
    // "45" is 45, 0, 0.
    value.Numbers.resize(static_cast<size_t>(TransformParamCount(TransformType)), 0.0);
    value.Unit.clear();
  }
  // The budget is shared by all animations of the set and refilled by Prepare. Once it is below
  // zero every further value fails, colours and texts included, although they use up nothing
  // themselves.
  set.NumberBudget -= static_cast<int>(value.Numbers.size());
  return set.NumberBudget >= 0;
}

bool TQuillonSvgAnimation::CompileAnimation(TQuillonSvgAnimationSet& set)
{
  // On false the fields may be half filled. Prepare then empties Values, which EvaluateAt takes as
  // having no effect.
  const TQuillonSvgAnimSource& src = Source;
  // 1. Target and name.
  if (Target == nullptr)
    return false;
  AttributeName = std::string(TrimView(src.AttributeName));
  const std::string n = LowerCase(AttributeName);
  // The check runs on the lower-case copy, so "OnClick" is refused like "onclick", while
  // AttributeName keeps the spelling of the source.
  if (n.empty() || n == "id" || n == "class" || n == "style" || n == "href" || n.starts_with("on"))
    return false;
  // 2. What may be animated.
  if (src.Kind == TQuillonSvgAnimKind::sakAnimateTransform) {
    if (n != "transform" && n != "gradienttransform" && n != "patterntransform")
      return false;
    const std::string type = LowerCase(TrimView(src.AnimType));
    if (type.empty() || type == "translate")
      TransformType = TQuillonSvgTransformType::sttTranslate;
    else if (type == "scale")
      TransformType = TQuillonSvgTransformType::sttScale;
    else if (type == "rotate")
      TransformType = TQuillonSvgTransformType::sttRotate;
    else if (type == "skewx")
      TransformType = TQuillonSvgTransformType::sttSkewX;
    else if (type == "skewy")
      TransformType = TQuillonSvgTransformType::sttSkewY;
    else
      return false;
  } else if (src.Kind == TQuillonSvgAnimKind::sakAnimate && n == "transform") {
    return false;
  }
  // 3. Simple duration.
  if (!ParseClockValue(src.Dur, Dur))
    Dur = kInfinity;
  // An unreadable duration became infinite above, so this refuses zero, negative and very short
  // ones. EvaluateAt and NextChangeFor divide by a finite Dur and need it positive.
  if (!(Dur >= 0.001))
    return false;
  // 4. Repetition.
  const std::string_view repeatCount = TrimView(src.RepeatCount);
  double x = 0;
  // 0 stands for a count that is missing or unreadable, which ActiveDuration treats as not given.
  // A readable count of zero or less drops the whole animation instead. RepeatDur below follows
  // the same rule.
  RepeatCount = 0;
  if (SameText(repeatCount, "indefinite")) {
    RepeatCount = kInfinity;
  } else if (TryParseAnimNumber(repeatCount, x)) {
    if (x <= 0)
      return false;
    RepeatCount = std::min(x, kMaxSeconds);
  }
  RepeatDur = 0;
  if (ParseClockValue(src.RepeatDur, x)) {
    if (x <= 0)
      return false;
    RepeatDur = x;
  }
  // 5. Begin and end lists.
  if (TrimView(src.Begin).empty()) {
    // A missing begin means time 0, but a list without one usable time refuses the animation
    // rather than starting it at 0.
    Begins = {0.0};
  } else if (!ParseTimeList(TrimView(src.Begin), Begins)) {
    return false;
  }
  // The result is ignored on purpose: without a usable end the interval is just not cut short.
  ParseTimeList(src.End, Ends);
  // 6. Flags.
  Freeze = SameText(TrimView(src.Fill), "freeze");
  Additive = SameText(TrimView(src.Additive), "sum");
  Accumulate = SameText(TrimView(src.Accumulate), "sum");
  // 7. The value texts.
  const bool isTransform = src.Kind == TQuillonSvgAnimKind::sakAnimateTransform;
  TQuillonSvgStringArray texts;
  // A values list wins over to, and to wins over by. The flags record which end has to be
  // supplied: a to-animation lacks its start, a by-animation adds onto the base, and from-by gets
  // its end as a sum.
  bool isTo = false, isBy = false, isFromBy = false;
  if (src.Kind == TQuillonSvgAnimKind::sakSet) {
    if (src.To.empty())
      return false;
    texts = {src.To};
    Additive = Accumulate = false;
  } else if (!TrimView(src.Values).empty()) {
    SplitSemicolonList(TrimView(src.Values), kMaxListItems, texts);
    if (texts.empty())
      return false;
  } else if (!src.To.empty()) {
    texts = {src.From, src.To};
    if (src.From.empty()) {
      isTo = true;
      if (src.Kind == TQuillonSvgAnimKind::sakAnimate && set.GetBaseValue)
        set.GetBaseValue(texts[0], Target, AttributeName);
      // A to-animation already starts from the current value, so adding or accumulating on top of
      // it is switched off.
      Additive = Accumulate = false;
    }
  } else {
    if (src.By.empty())
      return false;
    texts = {src.From, src.By};
    if (!src.From.empty()) {
      isFromBy = true;
    } else {
      isBy = true;
      Additive = true;
    }
  }
  // In both cases the first text is empty. It is not parsed, and step 11 fills the first value.
  const bool skipFirst = isBy || (isTo && isTransform);
  const bool baseFirst = isTo && !isTransform;  // the first text is the current value
  // 8. The kind of value.
  if (src.Kind == TQuillonSvgAnimKind::sakSet) {
    ValueKind = TQuillonSvgValueKind::svkText;
  } else if (isTransform) {
    ValueKind = TQuillonSvgValueKind::svkNumbers;
  } else {
    // The current value does not take part in choosing the kind, so an odd base text cannot turn a
    // numeric to-animation into a text one.
    const size_t firstChecked = (skipFirst || baseFirst) ? 1 : 0;
    bool allColors = IsColorAttribute(n) && static_cast<bool>(set.ParseColor);
    for (size_t i = firstChecked; allColors && i < texts.size(); ++i) {
      TQuillonWebColor c;
      allColors = set.ParseColor(texts[i], c);
    }
    if (allColors) {
      ValueKind = TQuillonSvgValueKind::svkColor;
    } else {
      // Every value must have the same count and unit as the one before. "0;10px" therefore
      // becomes text and switches in steps instead of moving smoothly.
      bool allNumbers = true;
      size_t count = 0;
      std::string unit;
      for (size_t i = firstChecked; allNumbers && i < texts.size(); ++i) {
        TQuillonSvgAnimValue v;
        allNumbers = ParseAnimNumberList(texts[i], v);
        if (allNumbers && i > firstChecked)
          allNumbers = v.Numbers.size() == count && v.Unit == unit;
        count = v.Numbers.size();
        unit = v.Unit;
      }
      ValueKind = allNumbers ? TQuillonSvgValueKind::svkNumbers : TQuillonSvgValueKind::svkText;
    }
  }
  // 9. By-animations need something to add.
  if (isFromBy && ValueKind != TQuillonSvgValueKind::svkNumbers)
    return false;
  // A colour by-value passes because EvaluateGroup can add it onto the base colour. From-by needs
  // the sum in step 12, which exists only for numbers.
  if (isBy && ValueKind == TQuillonSvgValueKind::svkText)
    return false;
  // 10. Parse.
  Values.assign(texts.size(), TQuillonSvgAnimValue{});
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i == 0 && skipFirst)
      continue;
    if (!ParseAnimValue(set, texts[i], ValueKind, Values[i])) {
      // Only the fetched base value may be unreadable. It is kept as text without numbers, so that
      // for numeric kinds the count differs and step 11 replaces it; a spent budget still ends the
      // compilation.
      if (!(i == 0 && baseFirst))
        return false;
      Values[0] = FreshValue(texts[0]);
      Values[0].Numbers.clear();
      Values[0].Color = TQuillonWebColor::Transparent();
      if (set.NumberBudget < 0)
        return false;
    }
  }
  // 11. A zero from-value where there is none to start from.
  const bool zeroFrom = isBy || (isTo && isTransform) ||
                        (baseFirst && ValueKind == TQuillonSvgValueKind::svkNumbers &&
                         Values[0].Numbers.size() != Values[1].Numbers.size());
  if (zeroFrom) {
    const double fill = (isTo && isTransform && TransformType == TQuillonSvgTransformType::sttScale) ? 1.0 : 0.0;
    // Copying the end value first gives the start the same count and unit. With to "10px 20px" and
    // a base of "5" the animation runs from 0px 0px. A to-animation of scale starts at 1 instead,
    // the unchanged size.
    Values[0] = Values[1];
    std::fill(Values[0].Numbers.begin(), Values[0].Numbers.end(), fill);
    Values[0].Color = TQuillonWebColor::Transparent();
  }
  // 12. From-by adds the by-value onto the from-value.
  if (isFromBy) {
    const size_t m = std::min(Values[0].Numbers.size(), Values[1].Numbers.size());
    // From 10 by 5 becomes a plain run from 10 to 15.
    for (size_t i = 0; i < m; ++i)
      Values[1].Numbers[i] = ClampAnimNumber(Values[0].Numbers[i] + Values[1].Numbers[i]);
  }
  // 13. Calculation mode.
  const size_t count = Values.size();
  // With a single value forced to discrete, every interpolating mode below has at least two
  // values, so the divisions by count - 1 are never by zero.
  if (ValueKind == TQuillonSvgValueKind::svkText || count == 1) {
    CalcMode = TQuillonSvgCalcMode::scmDiscrete;
  } else {
    const std::string mode = LowerCase(TrimView(src.CalcMode));
    if (mode == "discrete")
      CalcMode = TQuillonSvgCalcMode::scmDiscrete;
    else if (mode == "paced")
      CalcMode = TQuillonSvgCalcMode::scmPaced;
    else if (mode == "spline")
      CalcMode = TQuillonSvgCalcMode::scmSpline;
    else
      CalcMode = TQuillonSvgCalcMode::scmLinear;
  }
  // 14. Key times.
  KeyTimes.assign(count, 0.0);
  const std::string_view keyTimesText = TrimView(src.KeyTimes);
  if (CalcMode == TQuillonSvgCalcMode::scmPaced) {
    // For rotations only the angle sets the pace; a moving centre does not count.
    const bool firstOnly = isTransform && TransformType == TQuillonSvgTransformType::sttRotate;
    std::vector<double> cumulative(count, 0.0);
    for (size_t i = 1; i < count; ++i)
      cumulative[i] = ClampAnimNumber(cumulative[i - 1] + AnimValueDistance(Values[i - 1], Values[i], ValueKind, firstOnly));
    const double total = cumulative[count - 1];
    // Each key time is the share of the path covered so far: values 0, 10 and 40 get 0, 0.25 and
    // 1. If nothing moves the total is 0 and the times are spread evenly. A keyTimes text is
    // ignored in this mode.
    for (size_t i = 0; i < count; ++i)
      KeyTimes[i] = total > 0 ? cumulative[i] / total : static_cast<double>(i) / static_cast<double>(count - 1);
  } else if (!keyTimesText.empty()) {
    TQuillonSvgStringArray items;
    SplitSemicolonList(keyTimesText, kMaxListItems, items);
    if (items.size() != count)
      return false;
    for (size_t i = 0; i < count; ++i) {
      double k = 0;
      // Times must lie within 0 to 1 and never fall, but equal neighbours are allowed and make a
      // jump. ValueAtProgress counts on this order.
      if (!TryParseAnimNumber(items[i], k) || k < 0 || k > 1 || (i > 0 && k < KeyTimes[i - 1]))
        return false;
      KeyTimes[i] = k;
    }
    if (KeyTimes[0] != 0)
      return false;
    // A discrete animation may end its list before 1, since its last value stays until the end of
    // the iteration.
    if (CalcMode != TQuillonSvgCalcMode::scmDiscrete && KeyTimes[count - 1] != 1)
      return false;
  } else {
    // Three values get 0, 0.5 and 1 when interpolated, but 0, 1/3 and 2/3 when discrete, so that
    // the last one is shown for its share of the time too.
    for (size_t i = 0; i < count; ++i)
      KeyTimes[i] = IsInterpolating(CalcMode) ? static_cast<double>(i) / static_cast<double>(count - 1)
                                              : static_cast<double>(i) / static_cast<double>(count);
  }
  // 15. Key splines.
  KeySplines.clear();
  if (CalcMode == TQuillonSvgCalcMode::scmSpline) {
    TQuillonSvgStringArray items;
    SplitSemicolonList(src.KeySplines, kMaxListItems, items);
    if (items.size() != count - 1)
      return false;
    for (const std::string& item : items) {
      TQuillonSvgAnimValue v;
      if (!ParseAnimNumberList(item, v) || v.Numbers.size() != 4 || !v.Unit.empty())
        return false;
      // One spline belongs to each gap between two values. Only the x control values are clamped,
      // which EvaluateSpline's search needs; y may go outside to overshoot.
      KeySplines.push_back({std::clamp(v.Numbers[0], 0.0, 1.0), v.Numbers[1], std::clamp(v.Numbers[2], 0.0, 1.0),
                            v.Numbers[3]});
    }
  }
  return true;
}

// Length of all repeats together, possibly infinite. With Dur 2, a count of 3 and a RepeatDur of 5
// it is min(6, 5) = 5. With only a RepeatDur the repeats go on until that time is up, and with
// neither there is one run.
double TQuillonSvgAnimation::ActiveDuration() const
{
  double d = Dur;
  if (RepeatCount > 0)
    d = Dur * RepeatCount;
  else if (RepeatDur > 0)
    d = kInfinity;
  if (RepeatDur > 0)
    d = std::min(d, RepeatDur);
  return d;
}

// An interval is cut by the next begin, which restarts the animation, and by the first end after
// its own begin. With begins 0 and 3, an active duration of 5 and an end at 4, the lengths are 3
// and 1. An index out of range gives 0.
double TQuillonSvgAnimation::IntervalLength(int index) const
{
  if (index < 0 || static_cast<size_t>(index) >= Begins.size())
    return 0;
  const double begin = Begins[static_cast<size_t>(index)];
  double l = ActiveDuration();
  if (static_cast<size_t>(index) + 1 < Begins.size())
    l = std::min(l, Begins[static_cast<size_t>(index) + 1] - begin);
  for (double e : Ends) {
    if (e > begin) {
      l = std::min(l, e - begin);
      break;
    }
  }
  return l;
}

// False means that the animation has no effect at t, and the value is then left untouched. Nothing
// is remembered between calls, so times may come in any order.
bool TQuillonSvgAnimation::EvaluateAt(double t, TQuillonSvgAnimValue& value) const
{
  if (Values.empty() || std::isnan(t))
    return false;
  const int i = FindIntervalIndex(Begins, t);
  if (i < 0)
    return false;
  const double l = IntervalLength(i);
  if (l <= 0)
    return false;
  double local = t - Begins[static_cast<size_t>(i)];
  const bool over = local >= l;
  // After its end an animation stops applying unless it is frozen; then it stays at its state of
  // that moment until the next begin.
  if (over) {
    if (!Freeze)
      return false;
    local = l;
  }
  double iteration = 0;
  double progress = 0;
  // With an indefinite duration there is no progress to speak of: both stay 0 and the first value
  // is shown.
  if (std::isfinite(Dur)) {
    iteration = std::trunc(local / Dur);
    double rem = local - iteration * Dur;
    // A freeze at the exact end of an iteration must show the last value, not the first one of a
    // further run. With Dur 2 and three repeats, local 6 gives iteration 3 and rest 0, which is
    // changed to iteration 2 and rest 2, so progress is 1.
    if (over && rem < 1e-9 && iteration > 0) {
      iteration -= 1;
      rem = Dur;
    }
    progress = std::clamp(rem / Dur, 0.0, 1.0);
  }
  ValueAtProgress(progress, value);
  if (Accumulate && ValueKind == TQuillonSvgValueKind::svkNumbers && iteration > 0) {
    const TQuillonSvgAnimValue& first = Values.front();
    const TQuillonSvgAnimValue& last = Values.back();
    const size_t m = std::min({first.Numbers.size(), last.Numbers.size(), value.Numbers.size()});
    // Each finished iteration adds the full change of one run. For 0 to 10, halfway through the
    // third run, this is 5 + 10 * 2 = 25.
    for (size_t k = 0; k < m; ++k)
      value.Numbers[k] = ClampAnimNumber(value.Numbers[k] + (last.Numbers[k] - first.Numbers[k]) * iteration);
  }
  return true;
}

void TQuillonSvgAnimation::ValueAtProgress(double p, TQuillonSvgAnimValue& value) const
{
  const size_t n = Values.size();
  if (n == 0) {
    value = TQuillonSvgAnimValue{};
    return;
  }
  if (IsInterpolating(CalcMode) && n >= 2) {
    size_t s = n - 2;
    for (size_t i = 0; i + 1 < n; ++i) {
      // Takes the first segment that ends at or after p. On a shared key time the left segment
      // therefore wins, at its end value: with times 0, 0.5, 0.5, 1 progress 0.5 still shows the
      // second value.
      if (KeyTimes[i + 1] >= p) {
        s = i;
        break;
      }
    }
    // A segment without length has no progress to divide by, so it shows its end value.
    double local = 1;
    if (KeyTimes[s + 1] > KeyTimes[s])
      local = std::clamp((p - KeyTimes[s]) / (KeyTimes[s + 1] - KeyTimes[s]), 0.0, 1.0);
    if (CalcMode == TQuillonSvgCalcMode::scmSpline && s < KeySplines.size())
      local = EvaluateSpline(KeySplines[s], local);
    InterpolateAnimValuesInto(Values[s], Values[s + 1], local, ValueKind, value);
    return;
  }
  // The last key time not after p decides. The first one is 0 in a compiled animation, so index 0
  // is a valid start.
  size_t found = 0;
  for (size_t i = 0; i < n; ++i) {
    if (KeyTimes[i] <= p)
      found = i;
    else
      break;
  }
  value = Values[found];
}

// ---- the timeline ----

namespace {

// End of the hold that covers p, or p itself when the value is moving there. A hold's end does not
// belong to it, and its start does only if the value has not just jumped.
double HoldEnd(const TQuillonSvgAnimTiming& timing, double p)
{
  for (const TQuillonSvgHold& h : timing.Holds) {
    if ((h.Start < p || (h.Start == p && !h.StartJumps)) && p < h.End)
      return h.End;
  }
  return p;
}

// Answers t itself while the value is moving, a later time while it stands still, and infinity
// when nothing more will happen.
double NextChangeFor(const TQuillonSvgAnimTiming& timing, double t)
{
  if (timing.Begins.empty())
    return kInfinity;
  const int i = FindIntervalIndex(timing.Begins, t);
  if (i < 0)
    return timing.Begins[0];
  const size_t k = static_cast<size_t>(i);
  const double nextBegin = k + 1 < timing.Begins.size() ? timing.Begins[k + 1] : kInfinity;
  const double l = k < timing.IntervalLengths.size() ? timing.IntervalLengths[k] : 0;
  if (l <= 0)
    return nextBegin;
  const double local = t - timing.Begins[k];
  // Past its end the animation is either gone or frozen, so only the next begin can change
  // anything.
  if (local >= l)
    return nextBegin;
  const double end = timing.Begins[k] + l;
  if (!std::isfinite(timing.Dur) || timing.Dur <= 0)
    return end;
  double iteration = std::trunc(local / timing.Dur);
  // Share of the current iteration that has passed, on the same scale as the key times and holds.
  const double p = (local - iteration * timing.Dur) / timing.Dur;
  double h = HoldEnd(timing, p);
  if (h <= p)
    return t;
  // The value stays the same across the start of the next iteration, so the hold there is looked
  // up too. If that one also lasts a whole iteration, nothing changes before the interval ends.
  if (h >= 1 && timing.HoldWraps) {
    h = HoldEnd(timing, 0);
    iteration += 1;
    if (h >= 1)
      return end;
  }
  // With Dur 4 and two discrete values, t = 1 lies at 0.25 in a hold up to 0.5, so the next change
  // comes at 2.
  return std::min(end, timing.Begins[k] + (iteration + h) * timing.Dur);
}

// Collects the holds, the stretches of one iteration in which the value stands still. Discrete
// values each hold until the next key time; interpolated ones hold only between two equal
// neighbours. Adjoining holds of equal values are merged into one.
TQuillonSvgAnimTiming BuildTiming(const TQuillonSvgAnimation& a)
{
  TQuillonSvgAnimTiming timing;
  timing.Begins = a.Begins;
  for (size_t i = 0; i < a.Begins.size(); ++i)
    timing.IntervalLengths.push_back(a.IntervalLength(static_cast<int>(i)));
  timing.Dur = a.Dur;
  const size_t n = a.Values.size();
  const bool interpolating = IsInterpolating(a.CalcMode) && n >= 2;
  bool continuing = false;
  size_t lastHoldIndex = 0;
  for (size_t i = 0; i < n; ++i) {
    double e = 0;
    if (interpolating) {
      if (i + 1 == n || !AnimValuesEqual(a.Values[i], a.Values[i + 1], a.ValueKind)) {
        continuing = false;
        continue;
      }
      e = a.KeyTimes[i + 1];
    } else {
      e = i + 1 < n ? a.KeyTimes[i + 1] : 1.0;
    }
    bool placed = false;
    if (continuing && !timing.Holds.empty()) {
      timing.Holds.back().End = e;
      placed = true;
    } else if (e > a.KeyTimes[i]) {
      TQuillonSvgAnimValue v;
      a.ValueAtProgress(a.KeyTimes[i], v);
      // Where key times coincide, the value shown at that very moment can still be the one before.
      // The flag marks this, so that HoldEnd does not count the starting point as still.
      timing.Holds.push_back({a.KeyTimes[i], e, !AnimValuesEqual(v, a.Values[i], a.ValueKind)});
      lastHoldIndex = i;
      placed = true;
    }
    // A hold carries on into the next value only when it was placed for this one.
    continuing = placed && (interpolating || (i + 1 < n && AnimValuesEqual(a.Values[i], a.Values[i + 1], a.ValueKind)));
  }
  if (!timing.Holds.empty() && timing.Holds.back().End >= 1) {
    TQuillonSvgAnimValue atStart;
    a.ValueAtProgress(0, atStart);
    // A hold at the end runs on into the next iteration only if that one starts with the same
    // value, and, when accumulating, only if a run adds nothing because its first and last values
    // are equal.
    timing.HoldWraps = AnimValuesEqual(a.Values[lastHoldIndex], atStart, a.ValueKind) &&
                       (!a.Accumulate || AnimValuesEqual(a.Values.back(), a.Values.front(), a.ValueKind));
  }
  return timing;
}

}  // namespace

// Earliest change over all animations, infinity when none is left. The microsecond taken off puts
// the answer just before the change; within that last microsecond the answer is t itself.
double TQuillonSvgAnimTimeline::NextChangeTime(double t) const
{
  double best = kInfinity;
  for (const TQuillonSvgAnimTiming& timing : Timings) {
    const double next = NextChangeFor(timing, t) - 1e-6;
    if (next < best)
      best = next;
    if (best <= t)
      return t;
  }
  return best;
}

// ---- the set ----

TQuillonSvgAnimation* TQuillonSvgAnimationSet::Add(const TDOMElement* target, const std::string& targetId,
                                                   const TQuillonSvgAnimSource& source)
{
  if (Animations.size() >= static_cast<size_t>(MaxAnimations))
    return nullptr;
  auto a = std::make_unique<TQuillonSvgAnimation>();
  a->Target = target;
  a->TargetId = targetId;
  a->Source = source;
  Animations.push_back(std::move(a));
  // The set owns the animation. The pointer stays valid while more are added, because the list
  // holds pointers and not the objects.
  return Animations.back().get();
}

void TQuillonSvgAnimationSet::Prepare(TQuillonSvgParseColorEvent parseColor,
                                      TQuillonSvgGetBaseValueEvent getBaseValue)
{
  ParseColor = std::move(parseColor);
  GetBaseValue = std::move(getBaseValue);
  NumberBudget = InitialNumberBudget;
  cacheValid_ = false;
  for (const auto& owned : Animations) {
    TQuillonSvgAnimation* a = owned.get();
    if (!a->CompileAnimation(*this)) {
      // The refused animation stays in the list but joins no group, so it plays no part in values
      // or timeline.
      a->Values.clear();
      continue;
    }
    std::vector<TQuillonSvgAnimGroup*>& list = NodeGroups[a->Target];
    TQuillonSvgAnimGroup* group = nullptr;
    for (TQuillonSvgAnimGroup* g : list) {
      // Compares with case, so "fill" and "Fill" on one element form two groups with the same
      // LowerName.
      if (g->AttributeName == a->AttributeName) {
        group = g;
        break;
      }
    }
    if (group == nullptr) {
      auto g = std::make_unique<TQuillonSvgAnimGroup>();
      g->Node = a->Target;
      g->AttributeName = a->AttributeName;
      g->LowerName = LowerCase(a->AttributeName);
      // Lookups ask for the exact spelling or the lower-case one, so both must pass the name
      // filter.
      NoteName(g->AttributeName);
      NoteName(g->LowerName);
      group = g.get();
      Groups.push_back(std::move(g));
      list.push_back(group);
    }
    const double firstBegin = a->Begins.front();
    // Sorted by first begin, with ties in the order of adding. EvaluateGroup walks the list in
    // this order, so a later start overrides an earlier one.
    auto pos = std::upper_bound(group->Animations.begin(), group->Animations.end(), firstBegin,
                                [](double b, const TQuillonSvgAnimation* x) { return b < x->Begins.front(); });
    group->Animations.insert(pos, a);
  }
  for (const auto& g : Groups) {
    bool needsBase = false;
    // Transforms fetch the base even when not additive; for the others only additive ones read it,
    // so the lookup is saved.
    for (const TQuillonSvgAnimation* a : g->Animations)
      needsBase = needsBase || a->Additive || a->Source.Kind == TQuillonSvgAnimKind::sakAnimateTransform;
    if (!needsBase)
      continue;
    g->BaseText.clear();
    if (GetBaseValue)
      GetBaseValue(g->BaseText, g->Node, g->AttributeName);
    if (!ParseAnimNumberList(g->BaseText, g->BaseValue)) {
      g->BaseValue = FreshValue(g->BaseText);
      g->BaseValue.Numbers.clear();
    }
    TQuillonWebColor c;
    // The base is tried as a colour whatever the number parser said; without a readable colour,
    // additive colours start from transparent.
    g->BaseValue.Color = (ParseColor && ParseColor(g->BaseText, c)) ? c : TQuillonWebColor::Transparent();
  }
  ordered_.clear();
  orderIndex_.clear();
  for (const auto& a : Animations) {
    // Built only after the last group was made: the entries keep raw pointers into NodeGroups and
    // its lists, which further insertions could move. An element with several animations gets one
    // entry, at the place of its first.
    const auto it = NodeGroups.find(a->Target);
    if (it != NodeGroups.end() && orderIndex_.emplace(a->Target, ordered_.size()).second)
      ordered_.push_back({a->Target, &it->second, it->second.data(), it->second.size()});
  }
  cursor_ = 0;
  // Base-value lookups may have cached an element before its groups existed.
  cacheValid_ = false;
}

void TQuillonSvgAnimationSet::EvaluateGroup(TQuillonSvgAnimGroup& group, double t)
{
  // The result is built in the group's own value, emptied first, so that a frame reuses the
  // buffers of the last one.
  TQuillonSvgAnimValue& r = group.Value;
  r.Numbers.clear();
  r.Unit.clear();
  r.Color = TQuillonWebColor::Black();
  r.Text.clear();
  TQuillonSvgValueKind k = TQuillonSvgValueKind::svkText;
  TQuillonMatrix m = TQuillonMatrix::Identity();
  bool hasValue = false, isTransform = false, transformAdditive = false;
  TQuillonSvgAnimValue& v = scratch_;
  // Each active animation either replaces the result so far or adds to it. With a base of 10,
  // additive values of 5 and 3 give 18, and a non-additive 7 after them gives 7.
  for (const TQuillonSvgAnimation* a : group.Animations) {
    if (!a->EvaluateAt(t, v))
      continue;
    if (a->Source.Kind == TQuillonSvgAnimKind::sakAnimateTransform) {
      isTransform = true;
      auto num = [&v](size_t i) { return i < v.Numbers.size() ? static_cast<float>(v.Numbers[i]) : 0.0f; };
      TQuillonMatrix nm;
      switch (a->TransformType) {
      case TQuillonSvgTransformType::sttTranslate:
        nm = TQuillonMatrix::Translate(num(0), num(1));
        break;
      case TQuillonSvgTransformType::sttScale:
        nm = TQuillonMatrix::Scale(num(0), num(1));
        break;
      case TQuillonSvgTransformType::sttRotate:
        nm = TQuillonMatrix::RotateAround(num(0), num(1), num(2));
        break;
      case TQuillonSvgTransformType::sttSkewX:
        nm = TQuillonMatrix::Skew(num(0), 0);
        break;
      case TQuillonSvgTransformType::sttSkewY:
        nm = TQuillonMatrix::Skew(0, num(0));
        break;
      }
      // Adding to an earlier transform multiplies the matrices. Otherwise the result starts
      // afresh, and the flag notes whether the element's own transform has to stay in front of it.
      if (hasValue && a->Additive) {
        m = TQuillonMatrix::Multiply(m, nm);
      } else {
        m = nm;
        transformAdditive = a->Additive;
      }
    } else if (a->Additive && a->ValueKind != TQuillonSvgValueKind::svkText) {
      // The base comes in only for the first contribution, or when the kind changes and the result
      // so far cannot be added to.
      if (!hasValue || a->ValueKind != k)
        r = group.BaseValue;
      if (a->ValueKind == TQuillonSvgValueKind::svkColor) {
        // Channel sums stop at 255 instead of wrapping round in the byte.
        r.Color.R = static_cast<uint8_t>(std::min(255, r.Color.R + v.Color.R));
        r.Color.G = static_cast<uint8_t>(std::min(255, r.Color.G + v.Color.G));
        r.Color.B = static_cast<uint8_t>(std::min(255, r.Color.B + v.Color.B));
        r.Color.A = static_cast<uint8_t>(std::min(255, r.Color.A + v.Color.A));
      } else if (r.Numbers.size() == v.Numbers.size()) {
        for (size_t i = 0; i < r.Numbers.size(); ++i)
          r.Numbers[i] = ClampAnimNumber(r.Numbers[i] + v.Numbers[i]);
      } else {
        // Lists of different length, or a base without numbers, cannot be added, so the animated
        // numbers stand alone.
        r.Numbers = v.Numbers;
      }
      r.Unit = v.Unit;
    } else {
      r = v;
    }
    k = a->ValueKind;
    hasValue = true;
  }
  group.HasValue = hasValue;
  group.IsTransform = hasValue && isTransform;
  group.Kind = k;
  // Readers that take the value typed (the renderer takes matrices, colours and plain numbers)
  // never have its text written.
  group.TextPending = hasValue;
  if (isTransform) {
    group.Matrix = m;
    group.TransformAdditive = transformAdditive;
  }
}

// Writes the text at the first request after an evaluation and then returns the same string. For a
// group without a value it may still be the text of an earlier time, so callers check HasValue
// first.
const std::string& TQuillonSvgAnimGroup::GetValueText()
{
  if (!TextPending)
    return ValueText;
  TextPending = false;
  // Written into the old text's room: a frame makes one per animated attribute.
  ValueText.clear();
  if (!IsTransform) {
    AppendAnimValue(ValueText, Value, Kind);
    return ValueText;
  }
  // An additive transform follows the element's own one, as in "rotate(45) matrix(...)".
  if (TransformAdditive && !BaseText.empty()) {
    ValueText += BaseText;
    ValueText += ' ';
  }
  ValueText += "matrix(";
  for (const float n : {Matrix.A, Matrix.B, Matrix.C, Matrix.D, Matrix.E, Matrix.F}) {
    AppendAnimNumber(ValueText, n);
    ValueText += ' ';
  }
  // Turns the blank after the sixth number into the closing bracket.
  ValueText.back() = ')';
  return ValueText;
}

// Answers what GetValueText().empty() would, without writing the text. The cases must match those
// of AppendAnimValue.
bool TQuillonSvgAnimGroup::HasEmptyText() const
{
  if (!TextPending)
    return ValueText.empty();
  if (IsTransform)
    return false;
  switch (Kind) {
  case TQuillonSvgValueKind::svkNumbers:
    return Value.Numbers.empty();
  case TQuillonSvgValueKind::svkColor:
    return false;
  default:
    return Value.Text.empty();
  }
}

// A new frame walks the elements from the start again, so the cursor goes back. The one-element
// cache may stay, because only the values inside the groups change, not the groups themselves.
void TQuillonSvgAnimationSet::SetTime(double seconds)
{
  cursor_ = 0;
  for (const auto& g : Groups)
    EvaluateGroup(*g, seconds);
}

// The groups of an element, or null when it has none; the null is cached as well, so repeated
// questions about a plain element cost no search.
const std::vector<TQuillonSvgAnimGroup*>* TQuillonSvgAnimationSet::Lookup(const TDOMElement* element)
{
  if (cacheValid_ && element == cachedNode_)
    return cachedGroups_;
  cachedNode_ = element;
  cacheValid_ = true;
  // When elements are asked for in the order of their first animations, the next entry matches and
  // the map search is skipped.
  if (cursor_ < ordered_.size() && ordered_[cursor_].Element == element) {
    cachedGroups_ = ordered_[cursor_++].Groups;
    // The next animated elements are drawn soon: fetch the list and the groups of the next one
    // (both lines of each that style computation reads) and the group list of the one after.
    if (cursor_ < ordered_.size()) {
      const TOrderedEntry& next = ordered_[cursor_];
      __builtin_prefetch(next.Groups);
      for (size_t i = 0; i < next.Count; ++i) {
        __builtin_prefetch(next.First[i]);
        __builtin_prefetch(reinterpret_cast<const char*>(next.First[i]) + 64);
      }
      if (cursor_ + 1 < ordered_.size())
        __builtin_prefetch(ordered_[cursor_ + 1].First);
    }
    return cachedGroups_;
  }
  const auto it = NodeGroups.find(element);
  cachedGroups_ = it == NodeGroups.end() ? nullptr : &it->second;
  if (cachedGroups_ != nullptr) {
    // An animated element asked for out of order moves the cursor behind it, so that the fast path
    // works again from there. Plain elements leave the cursor where it is.
    const auto at = orderIndex_.find(element);
    if (at != orderIndex_.end())
      cursor_ = at->second + 1;
  }
  return cachedGroups_;
}

bool TQuillonSvgAnimationSet::IsAnimated(const TDOMElement* element)
{
  const auto* groups = Lookup(element);
  return groups != nullptr && !groups->empty();
}

void TQuillonSvgAnimationSet::NoteName(std::string_view name)
{
  // Sets two bits in a 256-bit filter, chosen by the two lowest bytes of the hash: a byte of 200
  // sets bit 8 of word 3. Different names can share bits, so a hit is no proof and lookups go on
  // to compare the names.
  const uint32_t h = NameHash(name);
  nameBits_[(h & 255) >> 6] |= uint64_t{1} << (h & 63);
  nameBits_[(h >> 8 & 255) >> 6] |= uint64_t{1} << (h >> 8 & 63);
}

// The name is compared with case. The output is cleared even when the answer is false, and an
// empty text counts as no value.
bool TQuillonSvgAnimationSet::TryGetValue(const TDOMElement* element, std::string_view name, std::string& value)
{
  value.clear();
  if (!MayBeAnimated(name))
    return false;
  const auto* groups = Lookup(element);
  if (groups == nullptr)
    return false;
  for (TQuillonSvgAnimGroup* g : *groups) {
    if (!g->HasValue || g->AttributeName != name)
      continue;
    if (const std::string& text = g->GetValueText(); !text.empty()) {
      value = text;
      return true;
    }
  }
  return false;
}

// The pointer leads into the group's own text, which is rewritten after the next SetTime, so it
// should not be kept beyond that.
const std::string* TQuillonSvgAnimationSet::FindStyleValue(const TDOMElement* element, std::string_view lowerName)
{
  if (!MayBeAnimated(lowerName))
    return nullptr;
  const auto* groups = Lookup(element);
  return groups == nullptr ? nullptr : FindStyleValue(*groups, lowerName);
}

namespace {

// The last group of the lower-case name with a non-empty value that is no transform, as
// ApplyValues leaves it.
TQuillonSvgAnimGroup* LastStyleGroup(const std::vector<TQuillonSvgAnimGroup*>& groups, std::string_view lowerName)
{
  TQuillonSvgAnimGroup* found = nullptr;
  for (TQuillonSvgAnimGroup* g : groups)
    if (g->HasValue && !g->IsTransform && g->LowerName == lowerName && !g->HasEmptyText())
      found = g;
  return found;
}

}  // namespace

const std::string* TQuillonSvgAnimationSet::FindStyleValue(const std::vector<TQuillonSvgAnimGroup*>& groups,
                                                           std::string_view lowerName)
{
  TQuillonSvgAnimGroup* g = LastStyleGroup(groups, lowerName);
  return g == nullptr ? nullptr : &g->GetValueText();
}

// Hands out the group instead of its text, so a caller can read the typed value and the text need
// not be written.
TQuillonSvgAnimGroup* TQuillonSvgAnimationSet::FindStyleGroup(const std::vector<TQuillonSvgAnimGroup*>& groups,
                                                              std::string_view lowerName) const
{
  return MayBeAnimated(lowerName) ? LastStyleGroup(groups, lowerName) : nullptr;
}

// Only the matrix alone is given. If the element's own transform belongs in front, the answer is
// false and the full result is found in the text from TryGetValue. On false the output is left
// untouched.
bool TQuillonSvgAnimationSet::TryGetMatrix(const TDOMElement* element, std::string_view name, TQuillonMatrix& m)
{
  if (!MayBeAnimated(name))
    return false;
  const auto* groups = Lookup(element);
  if (groups == nullptr)
    return false;
  for (TQuillonSvgAnimGroup* g : *groups) {
    if (!g->HasValue || g->AttributeName != name)
      continue;
    if (!g->IsTransform || (g->TransformAdditive && !g->BaseText.empty()))
      return false;  // the text holds more than the matrix
    // Each number as its text would read back: clamped, tiny values as 0; nine significant
    // digits give every Single back exactly.
    auto number = [](float v) {
      double x = ClampAnimNumber(v);
      if (std::fabs(x) < 1e-9)
        x = 0;
      return static_cast<float>(x);
    };
    const TQuillonMatrix& t = g->Matrix;
    m = {number(t.A), number(t.B), number(t.C), number(t.D), number(t.E), number(t.F)};
    return true;
  }
  return false;
}

// Overwrites declarations under the lower-case name, transforms included. Where two groups share
// that name, the later one with a text wins.
void TQuillonSvgAnimationSet::ApplyValues(const TDOMElement* element,
                                          std::unordered_map<std::string, std::string>& declarations)
{
  const auto* groups = Lookup(element);
  if (groups == nullptr)
    return;
  for (TQuillonSvgAnimGroup* g : *groups) {
    if (!g->HasValue)
      continue;
    if (const std::string& text = g->GetValueText(); !text.empty())
      declarations[g->LowerName] = text;
  }
}

// Like ApplyValues but without transforms, whose text is not even written here.
void TQuillonSvgAnimationSet::ApplyStyleValues(const TDOMElement* element,
                                               std::unordered_map<std::string, std::string>& declarations)
{
  const auto* groups = Lookup(element);
  if (groups == nullptr)
    return;
  for (TQuillonSvgAnimGroup* g : *groups) {
    if (g->HasValue && !g->IsTransform && !g->HasEmptyText())
      declarations[g->LowerName] = g->GetValueText();
  }
}

// The timings hold copies of begins, lengths and holds, so asking them for the next change does
// not touch the set. Every compiled animation is included, even one that another covers, so a
// reported change may turn out not to be visible.
std::unique_ptr<TQuillonSvgAnimTimeline> TQuillonSvgAnimationSet::CreateTimeline() const
{
  auto timeline = std::make_unique<TQuillonSvgAnimTimeline>();
  for (const auto& g : Groups)
    for (const TQuillonSvgAnimation* a : g->Animations)
      timeline->Timings.push_back(BuildTiming(*a));
  return timeline;
}
