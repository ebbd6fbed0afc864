// The value readers of declarations: lengths, calc() and its kin, angles, colours, URLs,
// positions, sizes, borders, fonts and grid tracks.
#include <algorithm>
#include <cmath>

#include "Base.SysUtils.h"
#include "Quillon.FontDescription.h"
#include "Quillon.StringId.h"
#include "Quillon.Style.h"

namespace {

// Turns CSS tokens into typed values. Readers that take one token return false when it does not
// fit, so a caller can try another reader on it; readers that take a list and an index move the
// index past what they consumed. Math functions run through ParseCalcSum, ParseCalcProduct and
// ParseCalcTerm, which reduce an expression to a px part plus a percent part. Font and viewport
// units in that arithmetic are resolved through the shared CalcContext, which has to be set
// beforehand. ContainsVarFunction and ContainsRelativeCalc scan a list for var() and for math that
// depends on that context.
constexpr const char* DimensionUnits = "%;in;cm;mm;em;ex;pt;pc;px;vw;vh;vmin;vmax;rem;ch;fr;cqw;cqh;cqi;cqb;cqmin;cqmax";
// The order must match the Pos constants below and the table in KeywordToPercent, because a
// keyword is stored as its index here.
constexpr const char* PositionKeywords = "left;right;top;bottom;center";
// ParseBorderParts stores the index as the style, so "none" must stay first to match its default
// of 0.
constexpr const char* BorderStyles = "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset";
constexpr int PosLeft = 0, PosRight = 1, PosTop = 2, PosBottom = 3, PosCenter = 4;
// Well inside the float range, so narrowing a clamped result cannot overflow to infinity. Products
// are formed in double first: 1E30 * 1E30 is 1E60, which a double still holds.
constexpr double CalcLimit = 1E30;

double ClampMagnitude(double x, double limit)
{
  if (x > limit)
    return limit;
  if (x < -limit)
    return -limit;
  return x;  // NaN stays NaN
}

float CalcClamp(double x) { return static_cast<float>(ClampMagnitude(x, CalcLimit)); }

// A delimiter token carries its character code as its Kind. The null check lets callers pass a
// token they have not tested.
bool IsDelim(const TQuillonCssToken* t, char c) { return t && t->Kind == static_cast<unsigned char>(c); }

bool IsFunction(const TQuillonCssToken* t, std::string_view name)
{
  return t && t->Kind == cssTokFunctionValue && SameText(t->Value, name);
}

// May leave index equal to list.Count(), so callers must test the bound before they read the next
// token.
void SkipWs(const TQuillonCssTokenList& list, int& index)
{
  while (index < list.Count() && list[index]->Kind == cssTokWhitespace)
    ++index;
}

// Declared ahead because the grammar is recursive: a product reads terms, and a parenthesised term
// reads a whole sum again.
bool ParseCalcTerm(const TQuillonCssTokenList& list, int& index, TQuillonCalcValue& value);

// Folds factors into left from left to right. It stops with true at the first token that is
// neither * nor /, leaving index on that token for ParseCalcSum to judge. An operator without a
// valid term after it fails the whole product.
bool ParseCalcProduct(const TQuillonCssTokenList& list, int& index, TQuillonCalcValue& left)
{
  if (!ParseCalcTerm(list, index, left))
    return false;
  for (;;) {
    SkipWs(list, index);
    if (index >= list.Count())
      return true;
    const TQuillonCssToken* op = list[index];
    if (!IsDelim(op, '*') && !IsDelim(op, '/'))
      return true;
    ++index;
    TQuillonCalcValue right;
    if (!ParseCalcTerm(list, index, right))
      return false;
    if (IsDelim(op, '*')) {
      // A plain number scales both parts of the other side. left keeps its own IsNumber, so number
      // times number stays a number and length times number stays a length.
      if (right.IsNumber) {
        left.Px = CalcClamp(static_cast<double>(left.Px) * right.Px);
        left.Percent = CalcClamp(static_cast<double>(left.Percent) * right.Px);
      } else if (left.IsNumber) {
        // Saved first because left.Px is overwritten before the percent part needs it. For 2 * 3px
        // the factor is 2, Px becomes 6 and the result turns from a number into a length.
        const double factor = left.Px;
        left.Px = CalcClamp(right.Px * factor);
        left.Percent = CalcClamp(right.Percent * factor);
        left.IsNumber = false;
      } else {
        // Length times length has no CSS meaning, so the expression is rejected.
        return false;
      }
    } else {
      // Only a non-zero plain number may divide: 10px / 4 gives 2.5px, while 10px / 2px and 10px /
      // 0 fail.
      if (!right.IsNumber || right.Px == 0)
        return false;
      left.Px = CalcClamp(static_cast<double>(left.Px) / right.Px);
      left.Percent = CalcClamp(static_cast<double>(left.Percent) / right.Px);
    }
  }
}

bool ParseCalcTerm(const TQuillonCssTokenList& list, int& index, TQuillonCalcValue& value)
{
  SkipWs(list, index);
  if (index >= list.Count())
    return false;
  const TQuillonCssToken* t = list[index];
  if (IsFunction(t, "calc") || t->Kind == cssTokParenBlock) {
    // The children form their own list and need their own index. The outer index then moves by
    // one, past the whole bracketed token.
    int inner = 0;
    if (!ParseCalcSum(*t->Children, inner, value))
      return false;
    ++index;
    return true;
  }
  if (!CalcTermValue(t, value))
    return false;
  ++index;
  return true;
}

// The (px, percent) pairs of min()/max()/clamp() arguments.
struct TPair {
  // The two parts are added together: 10% + 5px is held as Px 5 and Percent 10.
  float Px, Percent;
};

}  // namespace

// Gives an empty string for a null token, which lets callers compare against keywords without a
// null check.
std::string TokenIdentOf(const TQuillonCssToken* token) { return token ? token->GetIdent() : std::string(); }

// Reduces one operand to the px and percent form. value is reset first, so it is zeroed even when
// the call fails.
bool CalcTermValue(const TQuillonCssToken* token, TQuillonCalcValue& value)
{
  value = {};
  if (!token)
    return false;
  if (token->Kind == cssTokPercentage) {
    value.Percent = token->Number;
    return true;
  }
  if (token->Kind == cssTokNumber) {
    // A plain number shares the Px field with lengths; IsNumber is the only thing that tells 5
    // from 5px.
    value.Px = token->Number;
    value.IsNumber = true;
    return true;
  }
  if (token->Kind != cssTokDimension)
    return false;
  const std::string unit = AsciiLowerCase(token->Value);
  const double v = token->Number;
  // Absolute units rest on 96 px to the inch: 12pt is 12 * 96 / 72 = 16 px, and 2.54cm is 96 px.
  double px;
  if (unit == "px")
    px = v;
  else if (unit == "pt")
    px = v * 96 / 72;
  else if (unit == "in")
    px = v * 96;
  else if (unit == "cm")
    px = v * 96 / 2.54;
  else if (unit == "mm")
    px = v * 96 / 25.4;
  else if (unit == "pc")
    px = v * 96 / 6;
  else {
    // All remaining units depend on the element's font or the viewport. Without a context they
    // fail, and the whole expression fails with them. With a ViewportWidth of 800, 50vw becomes
    // 400 px.
    const TQuillonCalcContext* c = CalcContext;
    if (!c)
      return false;
    if (unit == "em")
      px = v * c->Em;
    else if (unit == "rem")
      px = v * c->Rem;
    else if (unit == "ex") {
      // A zero Ex makes the term fail rather than collapse to a zero length; ch below is treated
      // the same way.
      if (c->Ex == 0)
        return false;
      px = v * c->Ex;
    } else if (unit == "ch") {
      if (c->Ch == 0)
        return false;
      px = v * c->Ch;
    } else if (unit == "vw")
      px = v * c->ViewportWidth / 100;
    else if (unit == "vh")
      px = v * c->ViewportHeight / 100;
    else if (unit == "vmin")
      px = v * std::min(c->ViewportWidth, c->ViewportHeight) / 100;
    else if (unit == "vmax")
      px = v * std::max(c->ViewportWidth, c->ViewportHeight) / 100;
    else
      return false;
  }
  value.Px = CalcClamp(px);
  return true;
}

// Reads products joined by + or -, applied from left to right. It returns true at the first token
// that is no such operator and leaves index there; EvaluateMinMaxClamp relies on this to find the
// comma between its arguments.
bool ParseCalcSum(const TQuillonCssTokenList& list, int& index, TQuillonCalcValue& value)
{
  SkipWs(list, index);
  if (!ParseCalcProduct(list, index, value))
    return false;
  for (;;) {
    const int remembered = index;
    SkipWs(list, index);
    if (index >= list.Count())
      return true;
    const TQuillonCssToken* op = list[index];
    if (!IsDelim(op, '+') && !IsDelim(op, '-')) {
      index = remembered;
      return true;
    }
    ++index;
    SkipWs(list, index);
    TQuillonCalcValue right;
    if (!ParseCalcProduct(list, index, right))
      return false;
    // A number and a length can only be added when the number is zero: 0 + 10px is 10px, but 5 +
    // 10px fails. The result then counts as a length.
    if (value.IsNumber != right.IsNumber) {
      const TQuillonCalcValue& number = value.IsNumber ? value : right;
      if (number.Px != 0)
        return false;
      value.IsNumber = false;
    }
    // The px and percent parts are summed separately, since the percentage base is unknown here.
    // 100% - 20px ends as Percent 100 and Px -20.
    const double sign = IsDelim(op, '+') ? 1 : -1;
    value.Px = CalcClamp(value.Px + sign * right.Px);
    value.Percent = CalcClamp(value.Percent + sign * right.Percent);
  }
}

// Writes length only on success, so a caller's earlier value survives a failed expression.
bool EvaluateCalc(const TQuillonCssTokenList& arguments, bool nonNegative, bool allowNumber, TQuillonCssLength& length)
{
  if (arguments.Empty())
    return false;
  int index = 0;
  TQuillonCalcValue v;
  if (!ParseCalcSum(arguments, index, v))
    return false;
  // The same limit ParseLength puts on plain dimensions and percentages.
  float px = static_cast<float>(ClampMagnitude(v.Px, 1E7));
  float pct = static_cast<float>(ClampMagnitude(v.Percent, 1E7));
  // Raised to zero only when neither part is positive: 10px - 30px becomes 0. A mixed value such
  // as 100% - 20px is kept, because its sign depends on the size the percentage refers to.
  if (nonNegative && px <= 0 && pct <= 0) {
    px = 0;
    pct = 0;
  }
  // A non-zero unitless result, such as 6 from 2 * 3, is valid only where the property takes
  // numbers. A zero result falls through and becomes a zero length.
  if (v.IsNumber && px != 0) {
    if (!allowNumber)
      return false;
    length = TQuillonCssLength::Create(px, TQuillonCssUnits::cssUnitsNone);
    return true;
  }
  length = TQuillonCssLength::CreatePxPercent(px, pct);
  return true;
}

// Keeps the function as up to three px and percent pairs to be compared later, since px and
// percent cannot be compared until the percentage base is known.
bool EvaluateMinMaxClamp(std::string_view name, const TQuillonCssTokenList& arguments, TQuillonCssLength& length)
{
  TQuillonMathKind kind;
  if (SameText(name, "min"))
    kind = TQuillonMathKind::mkMin;
  else if (SameText(name, "max"))
    kind = TQuillonMathKind::mkMax;
  else if (SameText(name, "clamp"))
    kind = TQuillonMathKind::mkClamp;
  else
    return false;
  if (arguments.Empty())
    return false;
  std::vector<TPair> args;
  int index = 0;
  for (;;) {
    TQuillonCalcValue v;
    if (!ParseCalcSum(arguments, index, v))
      return false;
    args.push_back({v.Px, v.Percent});
    SkipWs(arguments, index);
    if (index >= arguments.Count())
      break;
    if (!IsDelim(arguments[index], ','))
      return false;
    ++index;
  }
  // Three slots are the most a math length gets here; both branches below check their count before
  // they fill them.
  float px[3], pct[3];
  int count = 0;
  // clamp() needs exactly three arguments, and their order is kept because each position has its
  // own meaning.
  if (kind == TQuillonMathKind::mkClamp) {
    if (args.size() != 3)
      return false;
    for (const TPair& a : args) {
      px[count] = a.Px;
      pct[count] = a.Percent;
      ++count;
    }
  } else {
    // Arguments of pure px can be compared with each other at once, and so can pure percentages;
    // only mixed ones must stay separate. min(10px, 50%, 20px, 30%) shrinks to the two pairs 10px
    // and 30%.
    const bool isMin = kind == TQuillonMathKind::mkMin;
    auto better = [isMin](float a, float b) { return isMin ? a < b : a > b; };
    bool havePx = false, havePct = false;
    float bestPx = 0, bestPct = 0;
    std::vector<TPair> separate;
    for (const TPair& a : args) {
      if (a.Percent == 0) {
        if (!havePx || better(a.Px, bestPx))
          bestPx = a.Px;
        havePx = true;
      } else if (a.Px == 0) {
        if (!havePct || better(a.Percent, bestPct))
          bestPct = a.Percent;
        havePct = true;
      } else {
        separate.push_back(a);
      }
    }
    if (havePx)
      separate.push_back({bestPx, 0});
    if (havePct)
      separate.push_back({0, bestPct});
    // More than three pairs left after merging cannot be stored, for example three mixed arguments
    // plus a pure px one.
    if (separate.empty() || separate.size() > 3)
      return false;
    for (const TPair& a : separate) {
      px[count] = a.Px;
      pct[count] = a.Percent;
      ++count;
    }
  }
  length = TQuillonCssLength::CreateCalc(kind, px, pct, count);
  return true;
}

// flags say which kinds of token are allowed, and keywords is a list separated by semicolons.
// length is written only on success, which ParseBorderParts needs when it tries several readers on
// one token.
bool ParseLength(const TQuillonCssToken* token, int flags, std::string_view keywords, TQuillonCssLength& length)
{
  if (!token)
    return false;
  switch (token->Kind) {
    case cssTokIdent: {
      if (keywords.empty())
        return false;
      int index = IndexOfDelimited(token->GetIdent(), keywords, -1, ';');
      if (index < 0)
        return false;
      // The keyword's position becomes the stored value, so reordering a caller's keyword list
      // changes what its lengths mean. In "auto;cover;contain", cover is 1.
      length = TQuillonCssLength::CreatePredefined(index);
      return true;
    }
    case cssTokNumber:
      if ((flags & lfNonNegative) && token->Number < 0)
        return false;
      if ((flags & lfInteger) && token->RealNumber)
        return false;
      // A unitless zero is a valid length everywhere, so it is accepted without lfNumber or
      // lfInteger and stored as 0 px.
      if (token->Number == 0) {
        length = TQuillonCssLength::Create(0, TQuillonCssUnits::cssUnitsPx);
        return true;
      }
      if (!(flags & (lfNumber | lfInteger)))
        return false;
      length = TQuillonCssLength::Create(static_cast<float>(ClampMagnitude(token->Number, 1E9)),
                                         TQuillonCssUnits::cssUnitsNone);
      return true;
    case cssTokPercentage:
      if (!(flags & lfPercent))
        return false;
      if ((flags & lfNonNegative) && token->Number < 0)
        return false;
      length = TQuillonCssLength::Create(static_cast<float>(ClampMagnitude(token->Number, 1E7)),
                                         TQuillonCssUnits::cssUnitsPercentage);
      return true;
    case cssTokDimension: {
      if (!(flags & lfDimension))
        return false;
      if ((flags & lfNonNegative) && token->Number < 0)
        return false;
      int index = IndexOfDelimited(AsciiLowerCase(token->Value), DimensionUnits, -1, ';');
      if (index < 0)
        return false;
      // The cast ties the order of DimensionUnits to TQuillonCssUnits, shifted by one: px has
      // index 8 and becomes enum value 9. A new unit has to go into both at the same position.
      length = TQuillonCssLength::Create(static_cast<float>(ClampMagnitude(token->Number, 1E7)),
                                         static_cast<TQuillonCssUnits>(index + 1));
      return true;
    }
    case cssTokFunctionValue:
      if (!(flags & (lfDimension | lfPercent)))
        return false;
      // A calc() that cannot be evaluated falls through to EvaluateMinMaxClamp, which does not
      // know that name and returns false.
      if (SameText(token->Value, "calc") &&
          EvaluateCalc(*token->Children, (flags & lfNonNegative) != 0, (flags & (lfNumber | lfInteger)) != 0, length))
        return true;
      return EvaluateMinMaxClamp(token->Value, *token->Children, length);
    default:
      return false;
  }
}

// Converts to degrees without wrapping into one turn, so 2turn gives 720. Percentages count as a
// share of the full circle, 25% being 90, and only where allowPercent is set.
bool ParseAngle(const TQuillonCssToken* token, bool allowPercent, float& degrees)
{
  if (!token)
    return false;
  if (token->Kind == cssTokPercentage && allowPercent) {
    degrees = static_cast<float>(static_cast<double>(token->Number) / 100 * 360);
    return true;
  }
  if (token->Kind == cssTokDimension) {
    const std::string unit = AsciiLowerCase(token->Value);
    const double v = token->Number;
    if (unit == "deg")
      degrees = static_cast<float>(v);
    else if (unit == "grad")
      degrees = static_cast<float>(v * 0.9);
    else if (unit == "rad")
      degrees = static_cast<float>(v * 180 / M_PI);
    else if (unit == "turn")
      degrees = static_cast<float>(v * 360);
    else
      return false;
    return true;
  }
  // Zero is the one number accepted without a unit.
  if (token->Kind == cssTokNumber && token->Number == 0) {
    degrees = 0;
    return true;
  }
  return false;
}

namespace {

uint8_t RoundByte(double v)
{
  // std::clamp would let NaN through to the integer conversion, so it is turned into 0 first.
  if (std::isnan(v))
    return 0;
  return static_cast<uint8_t>(RoundToInt32(std::clamp(v, 0.0, 255.0)));
}

// Commas, slashes and whitespace are all skipped as separators, so "1, 2, 3" and "1 2 3 / 50%"
// take the same path. Three components are required and a fourth is the alpha.
bool ParseColorFunction(const std::string& name, const TQuillonCssTokenList& arguments, TQuillonWebColor& color)
{
  const bool hsl = SameText(name, "hsl") || SameText(name, "hsla");
  // Red, green, blue and alpha are held on a 0 to 255 scale; for hsl the first three are degrees
  // and two values from 0 to 100. Alpha starts at 255, so a colour without one is opaque.
  double c[4] = {0, 0, 0, 255};
  int count = 0;
  for (const TQuillonCssToken* t : arguments) {
    if (t->Kind == cssTokWhitespace || IsDelim(t, ',') || IsDelim(t, '/'))
      continue;
    if (count >= 4)
      return false;
    const bool numeric = t->Kind == cssTokNumber || t->Kind == cssTokPercentage;
    double v;
    if (count == 3) {
      if (!numeric)
        return false;
      // Both spellings of alpha reach the same scale: 0.5 and 50% each give 127.5 before rounding.
      v = t->Kind == cssTokPercentage ? t->Number / 100.0 * 255 : t->Number * 255.0;
      v = std::clamp(v, 0.0, 255.0);
    } else if (hsl && count == 0) {
      if (numeric) {
        v = t->Number;
      } else if (t->Kind == cssTokDimension) {
        float degrees;
        if (!ParseAngle(t, false, degrees))
          return false;
        v = degrees;
      } else {
        return false;
      }
    } else if (hsl) {
      if (!numeric)
        return false;
      v = std::clamp(static_cast<double>(t->Number), 0.0, 100.0);
    } else {
      if (!numeric)
        return false;
      v = t->Kind == cssTokPercentage ? t->Number / 100.0 * 255 : t->Number;
      v = std::clamp(v, 0.0, 255.0);
    }
    c[count++] = v;
  }
  if (count < 3)
    return false;
  if (hsl) {
    double hue = c[0];
    if (std::isnan(hue))
      hue = 0;
    // Brings the hue into one turn: 750 loses two turns and becomes 30. The remainder keeps its
    // sign, so -30 stays -30 here and the next step lifts it to 330.
    hue = hue - 360 * std::trunc(hue / 360);
    if (hue < 0)
      hue += 360;
    float r, g, b;
    HslToRgb(static_cast<float>(hue), static_cast<float>(c[1]), static_cast<float>(c[2]), r, g, b);
    color = TQuillonWebColor::Create(RoundByte(r * 255.0), RoundByte(g * 255.0), RoundByte(b * 255.0), RoundByte(c[3]));
  } else {
    color = TQuillonWebColor::Create(RoundByte(c[0]), RoundByte(c[1]), RoundByte(c[2]), RoundByte(c[3]));
  }
  return true;
}

}  // namespace

bool ParseColor(const TQuillonCssToken* token, TQuillonWebColor& color)
{
  if (!token)
    return false;
  // The hash token holds its text without the # that TryParseHexColor is given, so it is put back.
  if (token->Kind == cssTokHash)
    return TryParseHexColor("#" + token->Value, color);
  if (token->Kind == cssTokIdent) {
    const std::string word = token->GetIdent();
    // Kept as a marker rather than a fixed colour, since the element's own text colour is not
    // known while parsing.
    if (word == "currentcolor") {
      color = TQuillonWebColor::CurrentColor();
      return true;
    }
    return TryParseNamedColor(word, color);
  }
  if (token->Kind == cssTokFunctionValue && !token->Children->Empty() &&
      (SameText(token->Value, "rgb") || SameText(token->Value, "rgba") || SameText(token->Value, "hsl") ||
       SameText(token->Value, "hsla")))
    return ParseColorFunction(token->Value, *token->Children, color);
  return false;
}

// "auto" is stored as the current colour, so later code cannot tell the two apart.
bool ParseColorOrAuto(const TQuillonCssToken* token, TQuillonWebColor& color)
{
  if (ParseColor(token, color))
    return true;
  const std::string word = TokenIdentOf(token);
  if (word == "auto" || word == "currentcolor") {
    color = TQuillonWebColor::CurrentColor();
    return true;
  }
  return false;
}

// Stores base plus the position in the list: with base 3 the second keyword gives 4. index is left
// alone when nothing matches.
bool ParseKeywordIndex(const TQuillonCssToken* token, std::string_view keywords, int base, int32_t& index)
{
  const int i = IndexOfDelimited(TokenIdentOf(token), keywords, -1, ';');
  if (i < 0)
    return false;
  index = base + i;
  return true;
}

// Accepts a ready URL token, or url() or src() holding exactly one string. Blanks around the
// address are trimmed, and url is written only on success.
bool ParseUrlToken(const TQuillonCssToken* token, std::string& url)
{
  if (!token)
    return false;
  if (token->Kind == cssTokUrl) {
    url = token->Value;
  } else if (token->Kind == cssTokFunctionValue && (SameText(token->Value, "url") || SameText(token->Value, "src")) &&
             token->Children->Count() == 1 && (*token->Children)[0]->Kind == cssTokString) {
    url = (*token->Children)[0]->Value;
  } else {
    return false;
  }
  auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; };
  size_t start = 0, end = url.size();
  while (start < end && blank(url[start]))
    ++start;
  while (end > start && blank(url[end - 1]))
    --end;
  url = url.substr(start, end - start);
  return true;
}

// "none" succeeds with an empty url, so an empty result means no image and not a failure.
bool ParseImageUrl(const TQuillonCssToken* token, std::string& url)
{
  if (TokenIdentOf(token) == "none") {
    url.clear();
    return true;
  }
  return ParseUrlToken(token, url);
}

// Gradients are recognised by function name alone; their arguments are not examined, so a true
// result does not promise that the gradient can be parsed.
bool IsBackgroundImageToken(const TQuillonCssToken* token)
{
  if (!token)
    return false;
  if (TokenIdentOf(token) == "none")
    return true;
  std::string url;
  if (ParseUrlToken(token, url))
    return true;
  return token->Kind == cssTokFunctionValue &&
         IndexOfDelimited(AsciiLowerCase(token->Value),
                          "linear-gradient;repeating-linear-gradient;radial-gradient;repeating-radial-gradient;"
                          "conic-gradient;repeating-conic-gradient",
                          -1, ';') >= 0;
}

namespace {

bool IsKeyword(const TQuillonCssLength& l) { return l.IsPredefined(); }
// b defaults to -1, which equals no index ParseLength stores for a keyword, so the call can test
// for a single keyword.
bool IsKeyword(const TQuillonCssLength& l, int a, int b = -1)
{
  return l.IsPredefined() && (l.GetPredef() == a || l.GetPredef() == b);
}

TQuillonCssLength KeywordToPercent(const TQuillonCssLength& l)
{
  if (!l.IsPredefined())
    return l;
  // Indexed by the Pos constants: left and top are 0, right and bottom 100, center 50.
  static const float percents[5] = {0, 100, 0, 100, 50};
  int p = l.GetPredef();
  return TQuillonCssLength::Create(p >= 0 && p < 5 ? percents[p] : 0, TQuillonCssUnits::cssUnitsPercentage);
}

}  // namespace

// Reads one or two neighbouring tokens as a position. A token that is no position part, whitespace
// included, ends it after the first value. On failure index, x and y keep their values.
bool ParsePosition(const TQuillonCssTokenList& list, int& index, bool toPercent, TQuillonCssLength& x,
                   TQuillonCssLength& y)
{
  TQuillonCssLength first, second;
  if (!ParseLength(CssTokenAt(list, index), lfDimension | lfPercent, PositionKeywords, first))
    return false;
  const bool two =
      index + 1 < list.Count() && ParseLength(list[index + 1], lfDimension | lfPercent, PositionKeywords, second);
  if (!two) {
    // A missing second value means center. A lone "top" or "bottom" belongs to the vertical axis,
    // so it moves to y and x becomes center.
    second = TQuillonCssLength::CreatePredefined(PosCenter);
    if (IsKeyword(first, PosTop, PosBottom)) {
      second = first;
      first = TQuillonCssLength::CreatePredefined(PosCenter);
    }
    index += 1;
  } else {
    // Two keywords may come in either order, so "top left" and "center left" are swapped to put
    // the horizontal one first. With a length involved the order is fixed, and "top 10px" is not
    // swapped.
    if ((IsKeyword(first, PosTop, PosBottom) && IsKeyword(second)) ||
        (IsKeyword(first) && IsKeyword(second, PosLeft, PosRight)))
      std::swap(first, second);
    // Whatever still sits on the wrong axis is invalid: "top 10px", "10px left", and pairs on one
    // axis such as "left right".
    if (IsKeyword(first, PosTop, PosBottom) || IsKeyword(second, PosLeft, PosRight))
      return false;
    index += 2;
  }
  if (toPercent) {
    first = KeywordToPercent(first);
    second = KeywordToPercent(second);
  }
  x = first;
  y = second;
  return true;
}

bool ParseBackgroundSizeValue(const TQuillonCssTokenList& list, int& index, TQuillonCssSize& size)
{
  constexpr int flags = lfDimension | lfPercent | lfNonNegative;
  TQuillonCssLength first, second;
  if (!ParseLength(CssTokenAt(list, index), flags, "auto;cover;contain", first))
    return false;
  // Indexes 1 and 2 are cover and contain. They describe the whole size, so they stand alone and
  // fill both fields.
  if (IsKeyword(first, 1, 2)) {
    size = TQuillonCssSize::Create(first, first);
    index += 1;
    return true;
  }
  if (index + 1 < list.Count() && ParseLength(list[index + 1], flags, "auto", second)) {
    index += 2;
  } else {
    // A missing height is auto, index 0. In "100px cover" the second word is not accepted as a
    // height, so it is left unread for the caller.
    second = TQuillonCssLength::CreatePredefined(0);
    index += 1;
  }
  size = TQuillonCssSize::Create(first, second);
  return true;
}

bool ParsePositionAndSize(const TQuillonCssTokenList& list, int& index, TQuillonCssLength& x, TQuillonCssLength& y,
                          TQuillonCssSize& size)
{
  if (!ParsePosition(list, index, true, x, y))
    return false;
  if (index < list.Count() && IsDelim(list[index], '/')) {
    ++index;
    if (!ParseBackgroundSizeValue(list, index, size)) {
      // Steps back onto the slash. By then x and y already hold the parsed position, so a caller
      // must not treat them as untouched after a failure.
      --index;
      return false;
    }
    return true;
  }
  size = TQuillonCssSize::Create(TQuillonCssLength::CreatePredefined(0), TQuillonCssLength::CreatePredefined(0));
  return true;
}

// Bare numbers other than zero and percentages are refused. The keywords are turned into 1, 3 and
// 5 px at once, so callers never get a keyword back.
bool ParseBorderWidth(const TQuillonCssToken* token, TQuillonCssLength& width)
{
  if (!ParseLength(token, lfDimension | lfNonNegative, "thin;medium;thick", width))
    return false;
  if (width.IsPredefined()) {
    static const float pixels[3] = {1, 3, 5};
    width = TQuillonCssLength::Create(pixels[std::clamp(width.GetPredef(), 0, 2)], TQuillonCssUnits::cssUnitsPx);
  }
  return true;
}

bool ParseBorderParts(const TQuillonCssTokenList& list, TQuillonCssLength& width, int32_t& style, TQuillonWebColor& color)
{
  // Parts left out of the shorthand fall back to these defaults, so they are set before any token
  // is read. An empty list therefore succeeds with 3 px, none and the current colour.
  width = TQuillonCssLength::Create(3, TQuillonCssUnits::cssUnitsPx);
  style = 0;
  color = TQuillonWebColor::CurrentColor();
  bool haveWidth = false, haveStyle = false, haveColor = false;
  for (const TQuillonCssToken* t : list) {
    // The parts may come in any order but each only once. A second width skips this branch, fits
    // neither of the other readers and fails the shorthand.
    if (!haveWidth && ParseBorderWidth(t, width)) {
      haveWidth = true;
    } else if (!haveStyle && ParseKeywordIndex(t, BorderStyles, 0, style)) {
      haveStyle = true;
    } else if (!haveColor && ParseColor(t, color)) {
      haveColor = true;
    } else {
      return false;
    }
  }
  return true;
}

// A single value is used for both; any count other than one or two fails.
bool ParseLengthPair(const TQuillonCssTokenList& list, int flags, TQuillonCssLength& first, TQuillonCssLength& second)
{
  if (list.Count() < 1 || list.Count() > 2)
    return false;
  if (!ParseLength(list[0], flags, "", first))
    return false;
  if (list.Count() == 1) {
    second = first;
    return true;
  }
  return ParseLength(list[1], flags, "", second);
}

// Returns how many values were read, with 0 meaning failure, and leaves spreading them over the
// four sides to the caller. "10px 20px" returns 2 and fills the first two entries. lengths needs
// room for four, and entries read before a failure stay overwritten.
int ParseBoxLengths(const TQuillonCssTokenList& list, int flags, std::string_view keywords, TQuillonCssLength* lengths)
{
  if (list.Count() < 1 || list.Count() > 4)
    return 0;
  for (int i = 0; i < list.Count(); ++i)
    if (!ParseLength(list[i], flags, keywords, lengths[i]))
      return 0;
  return list.Count();
}

// Counts and fails like ParseBoxLengths; indexes needs room for four and receives positions in
// keywords.
int ParseBoxKeywords(const TQuillonCssTokenList& list, std::string_view keywords, int32_t* indexes)
{
  if (list.Count() < 1 || list.Count() > 4)
    return 0;
  for (int i = 0; i < list.Count(); ++i)
    if (!ParseKeywordIndex(list[i], keywords, 0, indexes[i]))
      return 0;
  return list.Count();
}

// One invalid colour makes the result 0, although the entries before it have already been written.
int ParseBoxColors(const TQuillonCssTokenList& list, TQuillonWebColor* colors)
{
  if (list.Count() < 1 || list.Count() > 4)
    return 0;
  for (int i = 0; i < list.Count(); ++i)
    if (!ParseColor(list[i], colors[i]))
      return 0;
  return list.Count();
}

// Separate from ParseBoxLengths so that keywords arrive as pixels: "thin thick" returns 2 with 1
// px and 5 px.
int ParseBoxBorderWidths(const TQuillonCssTokenList& list, TQuillonCssLength* widths)
{
  if (list.Count() < 1 || list.Count() > 4)
    return 0;
  for (int i = 0; i < list.Count(); ++i)
    if (!ParseBorderWidth(list[i], widths[i]))
      return 0;
  return list.Count();
}

// Keywords are stored as indexes 0 to 3 and numeric weights as unitless values, so a reader of
// weight must check which form it has. Numbers outside 1 to 1000 fail.
bool ParseFontWeight(const TQuillonCssToken* token, TQuillonCssLength& weight)
{
  if (!token)
    return false;
  const int index = IndexOfDelimited(TokenIdentOf(token), "normal;bold;bolder;lighter", -1, ';');
  if (index >= 0) {
    weight = TQuillonCssLength::CreatePredefined(index);
    return true;
  }
  if (token->Kind == cssTokNumber && token->Number >= 1 && token->Number <= 1000) {
    weight = TQuillonCssLength::Create(token->Number, TQuillonCssUnits::cssUnitsNone);
    return true;
  }
  return false;
}

// Reads the optional words before the size in a font shorthand and leaves index on the first token
// it does not know. "italic bold 12px" gives style 1 and weight index 1, and stops at 12px. It
// cannot fail; the caller has to check what follows.
void ParseFontPrefix(const TQuillonCssTokenList& list, int& index, int32_t& style, int32_t& variant,
                     TQuillonCssLength& weight)
{
  style = 0;
  variant = 0;
  weight = TQuillonCssLength::CreatePredefined(0);
  bool haveStyle = false, haveVariant = false, haveWeight = false;
  const std::string_view variants = GetKeywordList(qsid_font_variant);
  for (int looked = 0; looked < 3 && index < list.Count(); ++looked) {
    const TQuillonCssToken* t = list[index];
    const std::string word = TokenIdentOf(t);
    int32_t k;
    // "normal" could belong to any of the three properties. As all of them already hold their
    // normal value, it is only consumed and counts towards the three tokens looked at.
    if (word == "normal") {
    } else if (!haveStyle && ParseKeywordIndex(t, "normal;italic", 0, k)) {
      style = k;
      haveStyle = true;
    } else if (!haveStyle && word == "oblique") {
      // Oblique shares the index of italic, so the two are not told apart afterwards.
      style = 1;
      haveStyle = true;
    } else if (!haveVariant && ParseKeywordIndex(t, variants, 0, k)) {
      // Every variant keyword past the first is reduced to index 1.
      variant = std::min(k, 1);
      haveVariant = true;
    } else if (!haveWeight && ParseFontWeight(t, weight)) {
      haveWeight = true;
    } else {
      break;
    }
    ++index;
  }
}

// The words that CSS reserves cannot be part of an unquoted family name. A quoted name is not
// checked here, so a family may carry such a word as a string.
bool IsFamilyIdent(const TQuillonCssToken* token)
{
  if (!token || token->Kind != cssTokIdent)
    return false;
  const std::string word = token->GetIdent();
  return word != "default" && word != "initial" && word != "inherit" && word != "unset";
}

bool ParseFontFamilyList(const TQuillonCssTokenList& list, int start, std::string& families)
{
  // rest holds the same token pointers as list, which still owns them, so this temporary list must
  // not free them.
  TQuillonCssTokenList rest(false);
  for (int i = std::max(start, 0); i < list.Count(); ++i)
    rest.Add(list[i]);
  auto parts = SplitCssTokensByComma(rest);
  families.clear();
  bool first = true;
  for (const auto& part : parts) {
    std::string name;
    if (part->Count() == 1 && (*part)[0]->Kind == cssTokString) {
      name = (*part)[0]->Value;
    } else {
      int idents = 0;
      // Unquoted words are joined with single spaces however they were spaced in the source, so
      // Times New Roman becomes one name.
      for (const TQuillonCssToken* t : *part) {
        if (t->Kind == cssTokWhitespace)
          continue;
        if (!IsFamilyIdent(t))
          return false;
        if (idents++ > 0)
          name += ' ';
        name += t->Value;
      }
      if (idents == 0)
        return false;
    }
    // The result is a comma-separated string, so a name that contains a comma or a quote is
    // wrapped in quotes with inner quotes doubled: a"b becomes "a""b". Otherwise its comma would
    // read as a separator.
    if (name.find(',') != std::string::npos || name.find('"') != std::string::npos) {
      std::string quoted = "\"";
      for (char c : name) {
        quoted += c;
        if (c == '"')
          quoted += '"';
      }
      name = quoted + "\"";
    }
    if (!first)
      families += ',';
    families += name;
    first = false;
  }
  return !families.empty();
}

// Appends one entry for a simple track but three for minmax(): the marker, the minimum and the
// maximum. Code that walks tracks must step over all three. On failure nothing is appended.
bool ParseGridTrack(const TQuillonCssToken* token, std::vector<TQuillonCssLength>& tracks)
{
  constexpr int flags = lfDimension | lfPercent | lfNonNegative;
  constexpr const char* keywords = "auto;min-content;max-content";
  if (IsFunction(token, "minmax")) {
    const TQuillonCssTokenList& args = *token->Children;
    int comma = -1;
    for (int i = 0; i < args.Count(); ++i)
      if (IsDelim(args[i], ',')) {
        comma = i;
        break;
      }
    // Requires at least one token on each side of the comma, which also keeps the index comma + 1
    // within the list.
    if (comma < 1 || comma >= args.Count() - 1)
      return false;
    TQuillonCssLength min, max;
    // Both bounds are read before anything is pushed, so tracks never holds a marker without its
    // two values.
    if (!ParseLength(args[0], flags, keywords, min) || !ParseLength(args[comma + 1], flags, keywords, max))
      return false;
    tracks.push_back(TQuillonCssLength::CreatePredefined(MinMaxTrackMarker));
    tracks.push_back(min);
    tracks.push_back(max);
    return true;
  }
  TQuillonCssLength length;
  if (!ParseLength(token, flags, keywords, length))
    return false;
  tracks.push_back(length);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Deferred values

bool ContainsVarFunction(const TQuillonCssTokenList& list)
{
  for (const TQuillonCssToken* t : list) {
    if (t->Kind == cssTokFunctionValue && SameText(t->Value, "var"))
      return true;
    if (t->HasChildren() && ContainsVarFunction(*t->Children))
      return true;
  }
  return false;
}

namespace {

// These are the units CalcTermValue resolves through CalcContext. The two lists must agree, or a
// dependent expression would go unnoticed.
bool IsRelativeUnit(const std::string& unit)
{
  return IndexOfDelimited(AsciiLowerCase(unit), "em;rem;ex;ch;vw;vh;vmin;vmax", -1, ';') >= 0;
}

bool IsMathFunction(const TQuillonCssToken* t)
{
  return t->Kind == cssTokFunctionValue && (SameText(t->Value, "calc") || SameText(t->Value, "min") ||
                                           SameText(t->Value, "max") || SameText(t->Value, "clamp"));
}

// insideMath stays set for everything below a math function, brackets included. Only there is a
// relative unit reported: a plain 1em keeps its unit in ParseLength, while the one in calc(1em +
// 2px) is turned into pixels when it is parsed.
bool ContainsRelativeCalcIn(const TQuillonCssTokenList& list, bool insideMath)
{
  for (const TQuillonCssToken* t : list) {
    if (insideMath && t->Kind == cssTokDimension && IsRelativeUnit(t->Value))
      return true;
    if (t->HasChildren() && ContainsRelativeCalcIn(*t->Children, insideMath || IsMathFunction(t)))
      return true;
  }
  return false;
}

}  // namespace

// Starts outside any math function, so units at the top level of the declaration do not count.
bool ContainsRelativeCalc(const TQuillonCssTokenList& list) { return ContainsRelativeCalcIn(list, false); }
