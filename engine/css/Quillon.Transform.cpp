/*
 * Reads the text of transform and transform-origin into operations, lengths and angles.
 * ParseTransform walks the lower-cased text one function at a time, cuts its argument list with
 * SplitArguments and hands the pieces to the length, number or angle reader, which rest on
 * TryParseFloat. Bad input raises no error: an unreadable number counts as 0, and an unknown
 * function is left out while those around it stay. ParseTransformOrigin uses the same length
 * reader for its words. No state is kept between calls.
 */
#include "Quillon.Transform.h"

#include <charconv>
#include <algorithm>
#include <cmath>

#include "Quillon.FontDescription.h"

namespace transformtext {

namespace {

constexpr std::string_view Blanks = " \t\n\r\f";

std::string Trimmed(std::string_view s)
{
  return TrimCharSet(s, Blanks);
}

bool IsDigit(char c)
{
  return c >= '0' && c <= '9';
}

// Within the range of Single, so that converting never overflows.
float ToSingle(double v)
{
  // The largest float is about 3.4e38. A value such as 1e300 comes out as 3.0e38; casting it
  // without the clamp would be undefined.
  constexpr double limit = 3.0e38;
  return static_cast<float>(std::clamp(v, -limit, limit));
}

TQuillonCssLength Px(float v)
{
  return TQuillonCssLength::Create(v, TQuillonCssUnits::cssUnitsPx);
}

TQuillonCssLength Percent(float v)
{
  return TQuillonCssLength::Create(v, TQuillonCssUnits::cssUnitsPercentage);
}

}  // namespace

// Writes value on success alone, so a caller's default outlives a failure.
bool TryParseFloat(std::string_view text, double& value)
{
  std::string s = Trimmed(text);
  if (s.empty())
    return false;
  // The digit test below would refuse ".5", so a zero is put in: ".5" becomes "0.5" and "-.5"
  // becomes "-0.5".
  if (s[0] == '.')
    s.insert(0, "0");
  else if ((s[0] == '-' || s[0] == '+') && s.size() > 1 && s[1] == '.')
    s.insert(1, "0");
  size_t start = 0;
  // from_chars takes no leading plus, so reading starts after it. "+-5" is refused here, as
  // skipping the plus would let it pass as -5.
  if (s[0] == '+') {
    if (s.size() > 1 && s[1] == '-')
      return false;
    start = 1;
  }
  // from_chars reads "inf" and "nan" too; a decimal number starts with a digit.
  const size_t first = (s[start] == '-') ? start + 1 : start;
  if (first >= s.size() || !IsDigit(s[first]))
    return false;
  double v = 0;
  const char* begin = s.data() + start;
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(begin, end, v, std::chars_format::general);
  // A rest after the number fails as well: for "5px" ptr stops at the p, short of end.
  if (ec != std::errc() || ptr != end || !std::isfinite(v))
    return false;
  value = v;
  return true;
}

// Cuts by characters and does not check the number: "1.2.3" goes whole into number, and
// TryParseFloat refuses it later.
void SplitNumberUnit(std::string_view text, std::string& number, std::string& unit)
{
  const std::string s = Trimmed(text);
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    ++i;
  while (i < s.size() && (IsDigit(s[i]) || s[i] == '.'))
    ++i;
  // An e belongs to the number only if digits follow, perhaps after a sign: "1e3px" gives "1e3"
  // and "px", while "2em" keeps its e and gives "2" and "em".
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-'))
      ++j;
    if (j < s.size() && IsDigit(s[j])) {
      while (j < s.size() && IsDigit(s[j]))
        ++j;
      i = j;
    }
  }
  number = s.substr(0, i);
  unit = AsciiLowerCase(Trimmed(std::string_view(s).substr(i)));
}

// Text without a readable number gives 0 px. A number with no unit, or with one that is not in the
// list, is taken as pixels.
TQuillonCssLength ParseTransformLength(std::string_view text)
{
  std::string number, unit;
  SplitNumberUnit(text, number, unit);
  double v = 0;
  if (!TryParseFloat(number, v))
    return Px(0);
  const float f = ToSingle(v);
  if (unit == "%")
    return Percent(f);
  if (!unit.empty()) {
    // The position in CssUnitNames is cast straight to the enumeration, so both must keep the same
    // order. Position 0 and the -1 default fall through to pixels.
    const int index = IndexOfDelimited(unit, CssUnitNames, -1, ';');
    if (index > 0)
      return TQuillonCssLength::Create(f, static_cast<TQuillonCssUnits>(index));
  }
  return Px(f);
}

float ParseNumber(std::string_view text)
{
  double v = 0;
  return TryParseFloat(text, v) ? ToSingle(v) : 0.0f;
}

// "0.5turn" gives 180 and "100grad" gives 90. The sum is done in double and narrowed once at the
// end.
float ParseAngle(std::string_view text)
{
  std::string number, unit;
  SplitNumberUnit(text, number, unit);
  double v = 0;
  if (!TryParseFloat(number, v))
    return 0;
  if (unit == "rad")
    v = v * 180 / M_PI;
  else if (unit == "turn")
    v *= 360;
  else if (unit == "grad")
    v *= 0.9;
  return ToSingle(v);
}

// Only commas outside brackets part the arguments: "1px, f(2, 3)" gives "1px" and "f(2, 3)".
TQuillonArgArray SplitArguments(std::string_view text)
{
  TQuillonArgArray result;
  int depth = 0;
  size_t start = 0;
  auto take = [&](size_t end) {
    std::string piece = Trimmed(text.substr(start, end - start));
    // Empty pieces are dropped, so the arguments after one move up: ", 5px" has "5px" as its first
    // argument.
    if (!piece.empty())
      result.push_back(std::move(piece));
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // A stray closing bracket must not take depth below 0, or later commas would no longer
      // split.
      if (depth > 0)
        --depth;
    } else if (c == ',' && depth == 0) {
      take(i);
      start = i + 1;
    }
  }
  take(text.size());
  return result;
}

// Compares lower-case words; ParseTransformOrigin lowers its text before it calls. Other words are
// read as lengths.
TQuillonCssLength ParseOriginComponent(std::string_view word)
{
  if (word == "left" || word == "top")
    return Percent(0);
  if (word == "right" || word == "bottom")
    return Percent(100);
  if (word == "center")
    return Percent(50);
  return ParseTransformLength(word);
}

}  // namespace transformtext

using namespace transformtext;

TQuillonTransformOps ParseTransform(std::string_view source)
{
  TQuillonTransformOps ops;
  const std::string text = AsciiLowerCase(std::string(source));
  size_t pos = 0;
  const size_t n = text.size();
  while (true) {
    while (pos < n && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == ','))
      ++pos;
    if (pos >= n)
      break;
    const size_t open = text.find('(', pos);
    // Text without a bracket, such as "none", ends the walk, and the operations read so far are
    // returned.
    if (open == std::string::npos)
      break;
    // The skipping above passes blanks, tabs and commas but not line ends; the trim takes those
    // off the name.
    const std::string name = TrimCharSet(std::string_view(text).substr(pos, open - pos), " \t\n\r\f");
    size_t close = open + 1;
    int depth = 1;
    // Looks for the bracket that closes this function, counting the nested ones. Without it close
    // ends at n and the arguments run to the end of the text: "translate(5px" still gives "5px".
    while (close < n) {
      if (text[close] == '(') {
        ++depth;
      } else if (text[close] == ')') {
        if (--depth == 0)
          break;
      }
      ++close;
    }
    const std::string_view argText = std::string_view(text).substr(open + 1, close - open - 1);
    pos = close < n ? close + 1 : n;
    const TQuillonArgArray args = SplitArguments(argText);
    const size_t count = args.size();
    TQuillonTransformOp op;
    bool keep = true;
    // Both axes are set first, so an argument that is left out means no movement on its axis.
    auto translate = [&]() {
      op.Kind = TransformTranslate;
      op.TranslateX = TQuillonCssLength::Create(0, TQuillonCssUnits::cssUnitsPx);
      op.TranslateY = op.TranslateX;
    };
    // Scaling starts at 1, not at the 0 of a new operation, so scalex leaves y as it is.
    auto scale = [&]() {
      op.Kind = TransformScale;
      op.Values[0] = 1;
      op.Values[1] = 1;
    };
    if (name == "translate") {
      translate();
      if (count >= 1)
        op.TranslateX = ParseTransformLength(args[0]);
      if (count >= 2)
        op.TranslateY = ParseTransformLength(args[1]);
    } else if (name == "translatex") {
      translate();
      if (count >= 1)
        op.TranslateX = ParseTransformLength(args[0]);
    } else if (name == "translatey") {
      translate();
      if (count >= 1)
        op.TranslateY = ParseTransformLength(args[0]);
    } else if (name == "translate3d") {
      translate();
      if (count >= 1)
        op.TranslateX = ParseTransformLength(args[0]);
      if (count >= 2)
        op.TranslateY = ParseTransformLength(args[1]);
    } else if (name == "scale" || name == "scale3d") {
      scale();
      if (count >= 1)
        op.Values[0] = ParseNumber(args[0]);
      // One factor serves both axes: scale(2) gives 2 and 2. Without arguments both stay 1.
      op.Values[1] = count >= 2 ? ParseNumber(args[1]) : op.Values[0];
    } else if (name == "scalex") {
      scale();
      if (count >= 1)
        op.Values[0] = ParseNumber(args[0]);
    } else if (name == "scaley") {
      scale();
      if (count >= 1)
        op.Values[1] = ParseNumber(args[0]);
    } else if (name == "rotate" || name == "rotatez") {
      op.Kind = TransformRotate;
      if (count >= 1)
        op.Values[0] = ParseAngle(args[0]);
    } else if (name == "rotate3d") {
      // Kept only for a turn about the z axis, which stays in the plane. A negative z reverses it:
      // (0, 0, -1, 30deg) becomes -30 degrees.
      keep = false;
      if (count >= 4) {
        const float x = ParseNumber(args[0]), y = ParseNumber(args[1]), z = ParseNumber(args[2]);
        if (x == 0 && y == 0 && z != 0) {
          keep = true;
          op.Kind = TransformRotate;
          const float angle = ParseAngle(args[3]);
          op.Values[0] = z < 0 ? -angle : angle;
        }
      }
    } else if (name == "rotatex" || name == "rotatey") {
      scale();
      // Seen flat, a turn about one axis shortens the other by the cosine: rotatex(60deg) scales y
      // by 0.5 and leaves x at 1.
      const float c = static_cast<float>(std::cos(static_cast<double>(count >= 1 ? ParseAngle(args[0]) : 0) * M_PI / 180));
      op.Values[name == "rotatex" ? 1 : 0] = c;
    } else if (name == "skew") {
      op.Kind = TransformSkew;
      if (count >= 1)
        op.Values[0] = ParseAngle(args[0]);
      if (count >= 2)
        op.Values[1] = ParseAngle(args[1]);
    } else if (name == "skewx") {
      op.Kind = TransformSkew;
      if (count >= 1)
        op.Values[0] = ParseAngle(args[0]);
    } else if (name == "skewy") {
      op.Kind = TransformSkew;
      if (count >= 1)
        op.Values[1] = ParseAngle(args[0]);
    } else if (name == "matrix") {
      keep = count >= 6;
      op.Kind = TransformMatrix;
      for (size_t i = 0; keep && i < 6; ++i)
        op.Values[i] = ParseNumber(args[i]);
    } else if (name == "matrix3d") {
      keep = count >= 16;
      op.Kind = TransformMatrix;
      // The sixteen numbers come column by column; these places hold a, b, c, d and the x and y
      // shift.
      static const size_t picks[6] = {0, 1, 4, 5, 12, 13};
      for (size_t i = 0; keep && i < 6; ++i)
        op.Values[i] = ParseNumber(args[picks[i]]);
    } else {
      keep = false;
    }
    if (keep)
      ops.push_back(op);
  }
  return ops;
}

void ParseTransformOrigin(std::string_view source, TQuillonCssLength& x, TQuillonCssLength& y)
{
  x = TQuillonCssLength::Create(50, TQuillonCssUnits::cssUnitsPercentage);
  y = x;
  const std::string text = AsciiLowerCase(TrimCharSet(source, " \t\n\r\f"));
  std::vector<std::string> words;
  SplitString(text, words, " \t", "", "");
  if (words.empty())
    return;
  if (words.size() == 1) {
    // A single vertical word moves y and leaves x at 50%; another single word sets x.
    if (words[0] == "top" || words[0] == "bottom")
      y = ParseOriginComponent(words[0]);
    else
      x = ParseOriginComponent(words[0]);
    return;
  }
  // One word that fits only the other axis is enough to swap: "top left" and "center left" are
  // read as y, x, but "10px 20px" as x, y. Words after the second are ignored.
  const bool swap = words[0] == "top" || words[0] == "bottom" || words[1] == "left" || words[1] == "right";
  if (swap) {
    y = ParseOriginComponent(words[0]);
    x = ParseOriginComponent(words[1]);
  } else {
    x = ParseOriginComponent(words[0]);
    y = ParseOriginComponent(words[1]);
  }
}
