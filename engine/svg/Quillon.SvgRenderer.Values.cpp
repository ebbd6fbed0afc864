// Numbers, lengths, lists, colours and url references of SVG attributes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Base.SysUtils.h"
#include "Quillon.SvgRenderer.h"

namespace {

// The cast keeps bytes above 127, as in UTF-8 text, from comparing as negative and passing for
// blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSeparator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; }

// Exactly one number: sign, digits with an optional fraction (or a fraction alone), optional
// exponent.
bool IsPlainNumber(std::string_view s)
{
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    ++i;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i]))
    ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i]))
      ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "-" do not.
  if (digits == 0)
    return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
      ++i;
    size_t exp = 0;
    while (i < s.size() && IsDigit(s[i]))
      ++i, ++exp;
    if (exp == 0)
      return false;
  }
  return i == s.size();
}

// NaN is handled first because clamp gives no useful result for it. The limit of 1e15 keeps the
// narrowing to float finite.
float ClampToSingle(double v)
{
  if (std::isnan(v))
    return 0;
  return static_cast<float>(std::clamp(v, -1e15, 1e15));
}

}  // namespace

float ParseSvgNumber(std::string_view text)
{
  // Most numbers are short decimals without exponent: at most 15 digits form an exact integer
  // and a power of ten up to 1e15 is exact, so one division gives the correctly rounded double
  // that the general conversion below would give.
  {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
      ++i;
    // A long digit string may wrap this unsigned value; the result is then discarded by the limit
    // of 15 digits below.
    uint64_t mantissa = 0;
    int digits = 0, fraction = 0;
    bool dot = false, simple = i < text.size();
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (IsDigit(c)) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
        ++digits;
        if (dot)
          ++fraction;
      } else if (c == '.' && !dot) {
        dot = true;
      } else {
        simple = false;
        break;
      }
    }
    // The fraction count is at most the digit count, so it stays inside the table. "-12.5" gives
    // mantissa 125 and fraction 1, so 125 / 10, negated.
    if (simple && digits > 0 && digits <= 15) {
      const double v = static_cast<double>(mantissa) / kPow10[fraction];
      return static_cast<float>(negative ? -v : v);
    }
  }
  // The slow path first estimates the magnitude from the integer digits and the exponent, so that
  // huge values saturate instead of failing in from_chars.
  int intDigits = 0;
  bool nonZero = false;
  bool inFraction = false;
  int exponent = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      inFraction = true;
    } else if (IsDigit(c)) {
      if (!inFraction)
        ++intDigits;
      if (c != '0')
        nonZero = true;
    } else if (c == 'e' || c == 'E') {
      int32_t e = 0;
      // Reads at most six characters after the e; an exponent that does not parse counts as 0 for
      // this estimate.
      exponent = TryStrToInt(text.substr(i + 1, 6), e) ? e : 0;
      break;
    }
  }
  // "1e400" gives 1 + 400, above 30, and returns 1e15, while "0e400" has no nonzero digit and
  // returns 0. "1e29" gives exactly 30, is converted normally and is clamped at the end.
  if (static_cast<int64_t>(intDigits) + exponent > 30) {
    if (!nonZero)
      return 0;
    return !text.empty() && text.front() == '-' ? -1e15f : 1e15f;
  }
  if (exponent < -60)
    return 0;
  if (!IsPlainNumber(text))
    return 0;
  std::string_view body = text;
  // from_chars accepts a leading minus but no plus. The body is not empty here, since
  // IsPlainNumber requires a digit.
  if (body.front() == '+')
    body.remove_prefix(1);
  double v = 0;
  const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range)
    return 0;  // only tiny values get here: large ones were caught above
  if (ec != std::errc() || ptr != body.data() + body.size())
    return 0;
  return ClampToSingle(v);
}

// Tells ParseFontRelativeLength whether the number is a multiple of the font size. Trailing blanks
// are ignored because ParseLength trims them as well.
bool EndsWithPercentOrEm(std::string_view text)
{
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  if (text.empty())
    return false;
  if (text.back() == '%')
    return true;
  return text.size() >= 2 && (text[text.size() - 2] == 'e' || text[text.size() - 2] == 'E') &&
         (text.back() == 'm' || text.back() == 'M');
}

// Takes what lies between the first # and the next closing parenthesis, so both "url(#a)" and "#a"
// give "a". Without a # the result is empty.
std::string ExtractUrlId(std::string_view text)
{
  const size_t hash = text.find('#');
  if (hash == std::string_view::npos)
    return std::string();
  std::string_view rest = text.substr(hash + 1);
  const size_t close = rest.find(')');
  if (close != std::string_view::npos)
    rest = rest.substr(0, close);
  rest = TrimView(rest);
  if (rest.size() > 1 && rest.front() == '\'')
    rest = rest.substr(1, rest.size() - 2);
  return std::string(rest);
}

// Percentages and em come back as bare factors, "50%" as 0.5 and "2em" as 2, and the caller must
// scale them. Absolute units convert at 96 per inch, so "10mm" is about 37.8. Text that does not
// parse gives 0.
float TQuillonSvgRendererBase::ParseLength(std::string_view text) const
{
  text = TrimView(text);
  if (text.empty())
    return 0;
  if (text.size() >= 2 && text.back() == '%')
    return static_cast<float>(static_cast<double>(ParseSvgNumber(text.substr(0, text.size() - 1))) / 100.0);
  float factor = 1;
  // Must come before the table: there "2rem" would match "em", leaving "2r", which parses as 0.
  if (text.size() >= 3 && text.substr(text.size() - 3) == "rem") {
    text.remove_suffix(3);
  } else if (text.size() >= 3) {
    static const struct {
      std::string_view Unit;
      float Factor;
    } units[] = {{"px", 1.0f},        {"cm", 37.795277f}, {"mm", 3.7795277f}, {"in", 96.0f},
                 {"pt", 1.3333334f}, {"pc", 16.0f},      {"em", 1.0f}};
    const std::string_view last = text.substr(text.size() - 2);
    for (const auto& u : units) {
      if (last == u.Unit) {
        factor = u.Factor;
        text.remove_suffix(2);
        break;
      }
    }
  }
  // The number may already be at the 1e15 limit, so the product is clamped again.
  return ClampToSingle(static_cast<double>(ParseSvgNumber(text)) * factor);
}

// Gives the value that formatting x as text and parsing it back would give, but skips the text in
// the usual case.
float TQuillonSvgRendererBase::AnimatedNumber(double x) const
{
  x = ClampAnimNumber(x);
  if (std::fabs(x) < 1e-9)
    return 0;  // the text says "0"
  // The text keeps nine significant digits, so it lies within 5e-9·|x| of x, and reads back as
  // the Single nearest to it. That is the Single nearest x unless a boundary between two Singles
  // lies that close to x.
  const float nearest = static_cast<float>(x);
  const double f = nearest;
  // Halfway points to the neighbouring Singles; a value between them rounds to nearest. The sums
  // are done in double, where these points are exact.
  const double above = (f + std::nextafter(nearest, std::numeric_limits<float>::infinity())) / 2;
  const double below = (f + std::nextafter(nearest, -std::numeric_limits<float>::infinity())) / 2;
  // Twice the error bound given above, which leaves room for rounding in the comparison itself.
  const double margin = std::fabs(x) * 1e-8;
  if (x + margin < above && x - margin > below)
    return nearest;
  // Too close to a halfway point to decide by arithmetic, so the digits of the text settle it.
  return ParseLength(FormatAnimNumber(x));
}

// Scales a percentage by the reference, so "25%" of 200 is 50. Other text goes to ParseLength
// unscaled, and "2em" still comes back as 2.
float TQuillonSvgRendererBase::ParseLengthPct(std::string_view text, float reference) const
{
  const std::string_view t = TrimView(text);
  if (t.size() < 2 || t.back() != '%')
    return ParseLength(t);
  return static_cast<float>(static_cast<double>(reference) *
                            (static_cast<double>(ParseSvgNumber(t.substr(0, t.size() - 1))) / 100.0));
}

// Base for percentages tied to neither width nor height, as SVG defines it: a viewport of 300 by
// 400 gives sqrt(125000), about 353.6, and a square one gives its side.
float TQuillonSvgRendererBase::DiagonalReference() const
{
  const double w = FViewportWidth, h = FViewportHeight;
  return static_cast<float>(std::sqrt((w * w + h * h) / 2));
}

// Tells a length from a keyword by the first nonblank character alone: "auto" returns false and
// leaves value at 0.
bool TQuillonSvgRendererBase::TryParseLength(std::string_view text, float& value) const
{
  value = 0;
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i]))
    ++i;
  if (i >= text.size())
    return false;
  const char c = text[i];
  if (c != '+' && c != '-' && c != '.' && !IsDigit(c))
    return false;
  value = ParseLength(text);
  return true;
}

// With font size 20, "150%" gives 30 and "2em" gives 40, while "5px" stays 5.
float TQuillonSvgRendererBase::ParseFontRelativeLength(std::string_view text, float fontSize) const
{
  if (EndsWithPercentOrEm(text))
    return static_cast<float>(static_cast<double>(ParseLength(text)) * fontSize);
  return ParseLength(text);
}

// Splits at blanks and commas and reads each piece with ParseLength, so units are allowed. Absent
// values stay 0: "10,20" gives 10, 20, 0, 0.
void TQuillonSvgRendererBase::ParseFourNumbers(std::string_view text, float& a, float& b, float& c, float& d) const
{
  float* out[] = {&a, &b, &c, &d};
  a = b = c = d = 0;
  size_t i = 0;
  for (float* slot : out) {
    while (i < text.size() && IsSeparator(text[i]))
      ++i;
    const size_t start = i;
    while (i < text.size() && !IsSeparator(text[i]))
      ++i;
    *slot = ParseLength(text.substr(start, i - start));
  }
}

// Numbers need no separator when a sign or a second point starts the next one: "10-5" gives 10 and
// -5, "1.5.5" gives 1.5 and .5. Characters that cannot start a number are skipped. The previous
// contents of numbers are dropped.
void TQuillonSvgRendererBase::ParseNumberList(std::string_view text, TQuillonSingleArray& numbers) const
{
  numbers.clear();
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && IsSeparator(text[i]))
      ++i;
    if (i >= n)
      break;
    const size_t start = i;
    size_t j = i;
    if (text[j] == '+' || text[j] == '-')
      ++j;
    bool dot = false;
    // The length cap bounds the token handed to the number parser; digits beyond it start a new
    // token.
    while (j < n && j - start < 200 && (IsDigit(text[j]) || (text[j] == '.' && !dot))) {
      if (text[j] == '.')
        dot = true;
      ++j;
    }
    if (j < n && (text[j] == 'e' || text[j] == 'E')) {
      size_t k = j + 1;
      if (k < n && (text[k] == '+' || text[k] == '-'))
        ++k;
      // The e belongs to the number only if a digit follows, after an optional sign. Otherwise the
      // token ends in front of it.
      if (k < n && IsDigit(text[k])) {
        while (k < n && IsDigit(text[k]) && k - start < 200)
          ++k;
        j = k;
      }
    }
    const std::string_view token = text.substr(start, j - start);
    // Nothing was consumed, so step over this character; without that the loop would not advance.
    if (token.empty()) {
      ++i;
      continue;
    }
    i = j;
    if (token == "+" || token == "-" || token == ".")
      continue;
    numbers.push_back(ParseSvgNumber(token));
  }
}

void TQuillonSvgRendererBase::ParseDashArray(std::string_view text, TQuillonSingleArray& dashes) const
{
  ParseNumberList(text, dashes);
  const bool negative = std::any_of(dashes.begin(), dashes.end(), [](float v) { return v < 0; });
  // Also true for an empty list. An empty result therefore covers missing, all-zero and negative
  // patterns alike.
  const bool allZero = std::all_of(dashes.begin(), dashes.end(), [](float v) { return v == 0; });
  if (negative || allZero) {
    dashes.clear();
    return;
  }
  // Dashes and gaps alternate, so an odd list is repeated to make pairs: "5 3 2" becomes 5 3 2 5 3
  // 2.
  if (dashes.size() % 2 == 1) {
    // The count is fixed beforehand because the loop grows the array it reads.
    const size_t n = dashes.size();
    for (size_t i = 0; i < n; ++i)
      dashes.push_back(dashes[i]);
  }
}

bool TQuillonSvgRendererBase::ParseColor(std::string_view text, TQuillonWebColor& color) const
{
  std::string s(TrimView(text));
  if (s.empty() || s == "none")
    return false;
  s = LowerCase(s);
  // var(--x, fallback): custom properties are never looked up; only the fallback counts.
  for (int guard = 0; s.starts_with("var(") && guard < 1000; ++guard) {
    int depth = 1;
    size_t i = 4;
    size_t comma = std::string::npos;
    for (; i < s.size(); ++i) {
      if (s[i] == '(') {
        ++depth;
      } else if (s[i] == ')') {
        if (--depth == 0)
          break;
      } else if (s[i] == ',' && depth == 1) {
        // The first comma outside inner parentheses ends the property name; later commas, as in
        // rgb(1,2,3), belong to the fallback.
        comma = i;
        break;
      }
    }
    if (comma == std::string::npos)
      return false;
    std::string fallback(TrimView(std::string_view(s).substr(comma + 1)));
    // Drops one parenthesis, the one closing var itself, so "rgb(1,2,3))" becomes "rgb(1,2,3)".
    if (!fallback.empty() && fallback.back() == ')') {
      fallback.pop_back();
      fallback = std::string(TrimView(fallback));
    }
    s = std::move(fallback);
  }
  if (!s.starts_with("rgb(") && !s.starts_with("rgba("))
    return TryParseWebColor(s, color);
  double values[4] = {0, 0, 0, 0};
  bool alphaPercent = false;
  int count = 0;
  size_t i = s.find('(') + 1;
  while (count < 4) {
    // Slash and comma both count as separators, so "1 2 3 / 50%" and "1,2,3,0.5" are read alike.
    while (i < s.size() && (s[i] == '\t' || s[i] == ' ' || s[i] == ',' || s[i] == '/'))
      ++i;
    if (i >= s.size() || s[i] == ')')
      break;
    const size_t start = i;
    while (i < s.size() && (s[i] == '-' || s[i] == '.' || IsDigit(s[i])))
      ++i;
    if (i == start)
      break;
    double v = ParseSvgNumber(std::string_view(s).substr(start, i - start));
    if (i < s.size() && s[i] == '%') {
      // A color percentage is scaled to 255 at once. For alpha only the unit is noted, because a
      // plain alpha runs from 0 to 1 and needs another factor.
      if (count < 3)
        v = v * 255 / 100;
      else
        alphaPercent = true;
      ++i;
    }
    values[count++] = v;
  }
  if (count < 3)
    return false;
  // Clamps before narrowing, so 300 becomes 255 and -5 becomes 0 instead of wrapping around.
  auto channel = [](double v) { return static_cast<uint8_t>(std::clamp<int64_t>(Round(v), 0, 255)); };
  uint8_t alpha = 255;
  // Alpha may be given in rgb as well as rgba and is opaque when absent. "50%" and "0.5" both
  // reach channel as 127.5.
  if (count == 4)
    alpha = channel(alphaPercent ? values[3] * 255 / 100 : values[3] * 255);
  color = TQuillonWebColor::Create(channel(values[0]), channel(values[1]), channel(values[2]), alpha);
  return true;
}
