/*
 * Turns media query text or tokens into a tree of queries, conditions and features, and evaluates
 * that tree against the features of a device. Parsing cleans a copy of the tokens, splits it at
 * commas and gives each part to a parser, which tries a bare condition before a media type; a part
 * that fails becomes a query that cannot match. Lengths, resolutions, ratios and keywords all end
 * as one float, so evaluation needs just numeric comparison. Results are three-valued up to the
 * query list, where unknown counts as no match. Range names and values keep their source order
 * through matching operators, flipped where only one value precedes the name.
 */
#include "Quillon.MediaQuery.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "Quillon.CssParser.h"
#include "Quillon.FontDescription.h"
#include "Quillon.StringId.h"

namespace {

struct TMfInfo {
  uint8_t FeatureType = 0;  // 0 range, 1 discrete
  uint8_t ValueType = 0;    // 0 length, 1 ratio, 2 resolution, 3 integer, 4 keyword
  std::vector<int32_t> Keywords;
  // Stays false in a default-made entry, which is how a failed lookup is told from a real feature.
  bool Valid = false;
};

// A value as read from the tokens, before the feature is known. Its meaning is settled later by
// ParseMfValue, because in forms such as "400px < width" the value comes before the name.
struct TMfVal {
  int32_t Kind = 0;
  float Number = 0;
  bool RealNumber = true;
  std::string Unit;
  std::string Text;
};

// Built once, on first use. Keywords are stored as string ids so that a parsed keyword and the
// device's actual value can be compared as numbers.
const std::unordered_map<std::string, TMfInfo>& FeatureTable()
{
  static const std::unordered_map<std::string, TMfInfo> table = [] {
    std::unordered_map<std::string, TMfInfo> t;
    auto add = [&](const char* name, uint8_t featureType, uint8_t valueType,
                   std::initializer_list<const char*> keywords = {}) {
      TMfInfo info;
      info.FeatureType = featureType;
      info.ValueType = valueType;
      for (const char* k : keywords)
        info.Keywords.push_back(GetStringId(k));
      info.Valid = true;
      t.emplace(name, std::move(info));
    };
    add("width", 0, 0);
    add("height", 0, 0);
    add("aspect-ratio", 0, 1);
    add("orientation", 1, 4, {"portrait", "landscape"});
    add("prefers-color-scheme", 1, 4, {"light", "dark"});
    add("hover", 1, 4, {"none", "hover"});
    add("any-hover", 1, 4, {"none", "hover"});
    add("pointer", 1, 4, {"none", "coarse", "fine"});
    add("any-pointer", 1, 4, {"none", "coarse", "fine"});
    add("prefers-reduced-motion", 1, 4, {"no-preference", "reduce"});
    add("resolution", 0, 2);
    add("color", 0, 3);
    add("color-index", 0, 3);
    add("monochrome", 0, 3);
    add("device-width", 0, 0);
    add("device-height", 0, 0);
    add("device-aspect-ratio", 0, 1);
    return t;
  }();
  return table;
}

// Returns a copy; an unknown name gives an entry with Valid false. The "min-" and "max-" prefixes
// are not in the table, so ParseFeature strips them and looks up again.
TMfInfo LookupFeature(const std::string& name)
{
  const auto& table = FeatureTable();
  auto it = table.find(name);
  return it == table.end() ? TMfInfo{} : it->second;
}

// The order matters: ParseQuery stores the position plus one as MediaType, so all is 1, print 2
// and screen 3, the numbers TQuillonMediaQuery::Evaluate tests. The types after screen are
// recognised but evaluate to false before any negation.
const char* const kMediaTypes = "all;print;screen;tty;tv;projection;handheld;braille;embossed;aural;speech";

// Picks the whitespace to be kept during clean-up. Without it "< =" would collapse into the two
// adjacent tokens that ReadComparison takes for "<=".
bool KeepBetweenOperators(const TQuillonCssToken* before, const TQuillonCssToken* after)
{
  return before && after && (before->Kind == '<' || before->Kind == '>') && after->Kind == '=';
}

bool IsIdent(const TQuillonCssToken* t, const char* lowered)
{
  return t && t->Kind == cssTokIdent && t->GetIdent() == lowered;
}

bool IsParenBlock(const TQuillonCssToken* t)
{
  return t && t->Kind == cssTokParenBlock;
}

// Holds a reference to the token list, not a copy, so the list must outlive the parser.
class MediaParser {
public:
  explicit MediaParser(const TQuillonCssTokenList& tokens) : t_(tokens) {}
  std::unique_ptr<TQuillonMediaQuery> ParseQuery();
  static std::unique_ptr<TQuillonMediaCondition> ParseConditionOf(const TQuillonCssTokenList& tokens, bool allowOr,
                                                                  bool& complete);

private:
  // Gives null outside the list, so callers can look ahead to index + 1 without a bounds check;
  // IsIdent and ParseInParens both accept null.
  const TQuillonCssToken* Tok(int k) const { return k >= 0 && k < t_.Count() ? t_[k] : nullptr; }
  std::unique_ptr<TQuillonMediaCondition> ParseCondition(int& index, bool allowOr);
  static std::unique_ptr<TQuillonMediaInParens> ParseInParens(const TQuillonCssToken* t);

  const TQuillonCssTokenList& t_;
};

std::unique_ptr<TQuillonMediaFeature> ParseFeature(const TQuillonCssTokenList& c);

// Parses a condition from the first token and reports through complete whether it used up the
// list. A condition can be returned with complete false, so callers must test both.
std::unique_ptr<TQuillonMediaCondition> MediaParser::ParseConditionOf(const TQuillonCssTokenList& tokens,
                                                                      bool allowOr, bool& complete)
{
  MediaParser p(tokens);
  int index = 0;
  auto cond = p.ParseCondition(index, allowOr);
  complete = cond && index == tokens.Count();
  return cond;
}

// Reads "not X", or a chain of items joined by one kind of operator, and leaves index at the first
// token not used. A trailing keyword without a valid item is not an error here; it stays unread
// and the caller rejects it by comparing index with the token count.
std::unique_ptr<TQuillonMediaCondition> MediaParser::ParseCondition(int& index, bool allowOr)
{
  auto cond = std::make_unique<TQuillonMediaCondition>();
  if (IsIdent(Tok(index), "not")) {
    auto item = ParseInParens(Tok(index + 1));
    if (!item)
      return nullptr;
    cond->Operator = qsid_not;
    cond->Items.push_back(std::move(item));
    index += 2;
    return cond;
  }
  auto first = ParseInParens(Tok(index));
  if (!first)
    return nullptr;
  // A single item is stored as an "and" of one, which evaluates to the item itself.
  cond->Operator = qsid_and;
  cond->Items.push_back(std::move(first));
  ++index;
  bool allowAnd = true;
  for (;;) {
    const TQuillonCssToken* kw = Tok(index);
    int32_t op;
    if (allowAnd && IsIdent(kw, "and"))
      op = qsid_and;
    else if (allowOr && IsIdent(kw, "or"))
      op = qsid_or;
    else
      break;
    auto item = ParseInParens(Tok(index + 1));
    if (!item)
      break;
    cond->Operator = op;
    // The first operator rules out the other one. In "(a) and (b) or (c)" the loop stops at "or"
    // with index 3 of 5, so the whole is refused as incomplete.
    if (op == qsid_and)
      allowOr = false;
    else
      allowAnd = false;
    cond->Items.push_back(std::move(item));
    index += 2;
  }
  return cond;
}

// The order of attempts decides the kind: 1 for a nested condition, 0 for a feature, 2 for content
// that is well formed but not understood. Kind 2 evaluates to unknown instead of making the query
// invalid, while null makes the enclosing condition fail.
std::unique_ptr<TQuillonMediaInParens> MediaParser::ParseInParens(const TQuillonCssToken* t)
{
  if (!t)
    return nullptr;
  auto item = std::make_unique<TQuillonMediaInParens>();
  if (t->Kind == cssTokFunctionValue) {
    if (t->Children->Empty() || IsValidCssValue(*t->Children)) {
      item->Kind = 2;
      return item;
    }
    return nullptr;
  }
  if (!IsParenBlock(t))
    return nullptr;
  bool complete = false;
  // Nested parentheses start a fresh condition, so "or" is allowed again here even when the outer
  // level forbids it.
  auto cond = ParseConditionOf(*t->Children, true, complete);
  if (cond && complete) {
    item->Kind = 1;
    item->Condition = std::move(cond);
    return item;
  }
  if (auto feature = ParseFeature(*t->Children)) {
    item->Kind = 0;
    item->Feature = std::move(feature);
    return item;
  }
  if (t->Children->Empty() || IsValidCssValue(*t->Children)) {
    item->Kind = 2;
    return item;
  }
  return nullptr;
}

std::unique_ptr<TQuillonMediaQuery> MediaParser::ParseQuery()
{
  if (t_.Empty())
    return nullptr;
  bool complete = false;
  auto cond = ParseConditionOf(t_, true, complete);
  auto query = std::make_unique<TQuillonMediaQuery>();
  // A condition that takes every token stands for media type all. "not (hover)" ends here, with
  // the negation inside the condition; "not screen" fails as a condition, since screen is not in
  // parentheses, and goes on to the media type path.
  if (cond && complete) {
    query->Negated = false;
    query->MediaType = 1;
    query->Condition = std::move(cond);
    return query;
  }
  int k = 0;
  query->Negated = false;
  if (IsIdent(Tok(k), "not")) {
    query->Negated = true;
    ++k;
  } else if (IsIdent(Tok(k), "only")) {
    ++k;
  }
  const TQuillonCssToken* type = Tok(k);
  if (!type || type->Kind != cssTokIdent)
    return nullptr;
  const std::string name = type->GetIdent();
  // These words are reserved, so they cannot serve as media type names and the query is invalid.
  if (name == "only" || name == "not" || name == "and" || name == "or" || name == "layer")
    return nullptr;
  query->MediaType = IndexOfDelimited(name, kMediaTypes, -1, ';') + 1;
  ++k;
  if (k == t_.Count())
    return query;
  if (!IsIdent(Tok(k), "and"))
    return nullptr;
  ++k;
  // After a media type "or" is not allowed at the top level: "screen and (a) or (b)" leaves tokens
  // unread and fails the check below.
  query->Condition = ParseCondition(k, false);
  if (!query->Condition || k != t_.Count())
    return nullptr;
  return query;
}

// One value at c[k]: a number, dimension or identifier, or a ratio of two numbers.
bool ReadMfValue(const TQuillonCssTokenList& c, int& k, TMfVal& v, bool& hasDenominator, float& denominator)
{
  // On success k moves past the value, by three tokens for a ratio such as 16/9 and by one
  // otherwise. If a slash is not followed by a non-negative number, only the first number is
  // taken, and the caller finds the leftover tokens.
  hasDenominator = false;
  if (k >= c.Count())
    return false;
  const TQuillonCssToken* t = c[k];
  if (t->Kind != cssTokNumber && t->Kind != cssTokDimension && t->Kind != cssTokIdent)
    return false;
  v.Kind = t->Kind;
  v.Text = t->Value;
  if (t->Kind != cssTokIdent) {
    v.Number = t->Number;
    v.RealNumber = t->RealNumber;
  }
  if (t->Kind == cssTokDimension)
    v.Unit = t->Value;
  if (t->Kind == cssTokNumber && t->Number >= 0 && k + 2 < c.Count() && c[k + 1]->Kind == '/' &&
      c[k + 2]->Kind == cssTokNumber && c[k + 2]->Number >= 0) {
    hasDenominator = true;
    denominator = c[k + 2]->Number;
    k += 3;
    return true;
  }
  ++k;
  return true;
}

// Converts a read value to the single float stored in the feature, according to the feature's
// value type. False means the value does not suit the feature, for instance a ratio given for
// width.
bool ParseMfValue(const TMfInfo& info, const TMfVal& v, bool hasDenominator, float denominator, float& out)
{
  if (hasDenominator && info.ValueType != 1)
    return false;
  switch (info.ValueType) {
  case 0: {  // length
    // Zero is the one length allowed without a unit.
    if (v.Kind == cssTokNumber)
      return v.Number == 0 ? (out = 0, true) : false;
    if (v.Kind != cssTokDimension)
      return false;
    const std::string unit = AsciiLowerCase(v.Unit);
    // Lengths are reduced to CSS pixels, so 2in becomes 192. Font-relative units use fixed
    // factors, with 16 pixels to the em, and do not look at any element's font.
    double factor;
    if (unit == "in")
      factor = 96;
    else if (unit == "cm")
      factor = 37.79527559055118;
    else if (unit == "mm")
      factor = 3.7795275590551185;
    else if (unit == "em" || unit == "rem")
      factor = 16;
    else if (unit == "ex" || unit == "ch")
      factor = 8;
    else if (unit == "pt")
      factor = 1.3333333333333333;
    else if (unit == "pc")
      factor = 16;
    else if (unit == "px" || unit == "vw" || unit == "vh" || unit == "vmin" || unit == "vmax")
      factor = 1;
    else
      return false;
    out = static_cast<float>(static_cast<double>(v.Number) * factor);
    return true;
  }
  case 1:  // ratio
    if (v.Kind != cssTokNumber || v.Number < 0)
      return false;
    if (!hasDenominator)
      out = v.Number;
    else if (denominator == 0)
      out = std::numeric_limits<float>::infinity();
    else
      out = static_cast<float>(static_cast<double>(v.Number) / denominator);
    return true;
  case 2: {  // resolution
    if (v.Kind == cssTokIdent)
      return EqualsLowerCase(AsciiLowerCase(v.Text), "infinite") ? (out = std::numeric_limits<float>::infinity(), true)
                                                                  : false;
    if (v.Kind != cssTokDimension || v.Number < 0)
      return false;
    const std::string unit = AsciiLowerCase(v.Unit);
    // Resolutions are reduced to dots per inch, so 2dppx becomes 192, and the device's Resolution
    // has to be in the same unit.
    double factor;
    if (unit == "dpi")
      factor = 1;
    else if (unit == "dpcm")
      factor = 2.54;
    else if (unit == "dppx" || unit == "x")
      factor = 96;
    else
      return false;
    out = static_cast<float>(static_cast<double>(v.Number) * factor);
    return true;
  }
  case 3:  // integer
    if (v.Kind != cssTokNumber)
      return false;
    out = v.Number;
    return true;
  case 4: {  // keyword
    if (v.Kind != cssTokIdent)
      return false;
    const int32_t id = GetStringId(v.Text);
    // Only keywords listed for this feature are accepted. The id goes through the same cast to
    // float as the actual value in Evaluate, so equal keywords compare equal.
    for (int32_t k : info.Keywords)
      if (k == id) {
        out = static_cast<float>(id);
        return true;
      }
    return false;
  }
  default:
    return false;
  }
}

// "infinite" is a resolution value, not a name. Without this exception "infinite = resolution"
// would be taken as name, operator, value and fail at the lookup, instead of reaching the form
// with the value first.
bool IsFeatureName(const TQuillonCssToken* t)
{
  return t && t->Kind == cssTokIdent && t->GetIdent() != "infinite";
}

// A comparison at c[k]: "=", "<", "<=", ">", ">=".
bool ReadComparison(const TQuillonCssTokenList& c, int& k, int32_t& op)
{
  // The tokenizer's "<" and "=" are separate tokens, so a two-character operator moves k by two.
  // On failure k and op are left untouched.
  if (k >= c.Count())
    return false;
  const TQuillonCssTokenKind kind = c[k]->Kind;
  const bool nextIsEquals = k + 1 < c.Count() && c[k + 1]->Kind == '=';
  if (kind == '=') {
    op = MqEqual;
    ++k;
  } else if (kind == '<') {
    op = nextIsEquals ? MqLessEqual : MqLess;
    k += nextIsEquals ? 2 : 1;
  } else if (kind == '>') {
    op = nextIsEquals ? MqGreaterEqual : MqGreater;
    k += nextIsEquals ? 2 : 1;
  } else {
    return false;
  }
  return true;
}

struct RangeValue {
  TMfVal Val;
  bool HasDenominator = false;
  float Denominator = 0;
};

// Tries the forms in turn: a bare name, "name: value", then the range comparisons. Each must
// consume all the tokens, and null tells ParseInParens to fall back to its unknown kind.
std::unique_ptr<TQuillonMediaFeature> ParseFeature(const TQuillonCssTokenList& c)
{
  const int n = c.Count();
  auto feature = std::make_unique<TQuillonMediaFeature>();
  if (n == 1 && c[0]->Kind == cssTokIdent) {
    feature->Name = c[0]->GetIdent();
    const TMfInfo info = LookupFeature(feature->Name);
    if (!info.Valid)
      return nullptr;
    // A bare name asks whether the feature differs from its "off" value: 0 for numbers, none or
    // no-preference for keywords. So "(color)" is true when Color is not 0, and
    // "(prefers-color-scheme)" is true for both light and dark.
    feature->Operator = MqNotEqual;
    feature->Value = 0;
    if (info.ValueType == 4) {
      const int32_t noPreference = GetStringId("no-preference");
      bool hasNoPreference = false;
      for (int32_t k : info.Keywords)
        hasNoPreference |= k == noPreference;
      feature->Value = static_cast<float>(hasNoPreference ? noPreference : qsid_none);
    }
    return feature;
  }
  if (n >= 2 && c[0]->Kind == cssTokIdent && c[1]->Kind == ':') {
    int k = 2;
    RangeValue v;
    if (!ReadMfValue(c, k, v.Val, v.HasDenominator, v.Denominator) || k != n)
      return nullptr;
    std::string name = c[0]->GetIdent();
    TMfInfo info = LookupFeature(name);
    if (info.Valid) {
      feature->Operator = MqEqual;
    } else if (name.size() >= 5 && (name.compare(0, 4, "min-") == 0 || name.compare(0, 4, "max-") == 0)) {
      // The second letter tells "min-" from "max-". "min-width: 600px" becomes width >= 600, and
      // both bounds are inclusive. The prefixes are refused on discrete features.
      feature->Operator = name[1] == 'i' ? MqGreaterEqual : MqLessEqual;
      name = name.substr(4);
      info = LookupFeature(name);
      if (!info.Valid || info.FeatureType != 0)
        return nullptr;
    } else {
      return nullptr;
    }
    feature->Name = name;
    if (!ParseMfValue(info, v.Val, v.HasDenominator, v.Denominator, feature->Value))
      return nullptr;
    return feature;
  }
  if (n < 3)
    return nullptr;
  // The range forms, each of which must take every token.
  std::string name;
  RangeValue v1, v2;
  bool twoValues = false;
  bool parsed = false;
  {  // name op value
    int k = 0;
    int32_t op;
    if (IsFeatureName(c[0]) && (++k, ReadComparison(c, k, op)) &&
        ReadMfValue(c, k, v1.Val, v1.HasDenominator, v1.Denominator) && k == n) {
      name = c[0]->GetIdent();
      feature->Operator = op;
      parsed = true;
    }
  }
  if (!parsed) {  // value op name
    int k = 0;
    int32_t op;
    // The failed attempt above may have filled v1 in part, so it starts afresh.
    v1 = RangeValue{};
    if (ReadMfValue(c, k, v1.Val, v1.HasDenominator, v1.Denominator) && ReadComparison(c, k, op) && k == n - 1 &&
        IsFeatureName(c[k])) {
      name = c[k]->GetIdent();
      // Stored as if the name came first: "400px <= width" becomes width >= 400.
      feature->Operator = FlipMediaOperator(op);
      parsed = true;
    }
  }
  // Both operators must point the same way, so "400px < width > 100px" fits neither pass, and "="
  // is not accepted in this form.
  for (int pass = 0; pass < 2 && !parsed; ++pass) {  // value1 lt name lt value2, then gt
    const bool less = pass == 0;
    auto fits = [&](int32_t op) {
      return less ? (op == MqLess || op == MqLessEqual) : (op == MqGreater || op == MqGreaterEqual);
    };
    int k = 0;
    int32_t op1, op2;
    v1 = RangeValue{};
    v2 = RangeValue{};
    if (ReadMfValue(c, k, v1.Val, v1.HasDenominator, v1.Denominator) && ReadComparison(c, k, op1) && fits(op1) &&
        k < n && IsFeatureName(c[k])) {
      const int nameIndex = k++;
      if (ReadComparison(c, k, op2) && fits(op2) && ReadMfValue(c, k, v2.Val, v2.HasDenominator, v2.Denominator) &&
          k == n) {
        name = c[nameIndex]->GetIdent();
        // Unlike the form with one value, op1 is not flipped; Evaluate puts Value on the left of
        // it.
        feature->Operator = op1;
        feature->Operator2 = op2;
        twoValues = true;
        parsed = true;
      }
    }
  }
  if (!parsed)
    return nullptr;
  const TMfInfo info = LookupFeature(name);
  // Comparison operators apply to range features only, so "orientation = portrait" is refused.
  if (!info.Valid || info.FeatureType != 0)
    return nullptr;
  feature->Name = name;
  if (!ParseMfValue(info, v1.Val, v1.HasDenominator, v1.Denominator, feature->Value))
    return nullptr;
  if (twoValues && !ParseMfValue(info, v2.Val, v2.HasDenominator, v2.Denominator, feature->Value2))
    return nullptr;
  return feature;
}

// A zero height with a positive width gives a very large ratio instead of a division by zero. With
// both zero there is no ratio, and the caller treats the feature as false.
bool AspectRatio(float width, float height, float& ratio)
{
  if (height == 0) {
    if (width > 0) {
      ratio = 1e9f;
      return true;
    }
    return false;
  }
  ratio = static_cast<float>(static_cast<double>(width) / height);
  return true;
}

}  // namespace

// Unknown stays unknown when negated, so a query that is not understood cannot be made to match by
// putting "not" before it.
uint8_t MqNot(uint8_t a)
{
  return a == MqFalse ? MqTrue : (a == MqTrue ? MqFalse : MqUnknown);
}

// One false operand settles the result even if the other is unknown.
uint8_t MqAnd(uint8_t a, uint8_t b)
{
  if (a == MqFalse || b == MqFalse)
    return MqFalse;
  return a == MqTrue && b == MqTrue ? MqTrue : MqUnknown;
}

// One true operand settles the result even if the other is unknown.
uint8_t MqOr(uint8_t a, uint8_t b)
{
  if (a == MqTrue || b == MqTrue)
    return MqTrue;
  return a == MqFalse && b == MqFalse ? MqFalse : MqUnknown;
}

bool CompareMediaValues(float a, int32_t op, float b)
{
  const double x = a, y = b;
  if (std::isnan(x) || std::isnan(y))
    return op == MqNotEqual;
  // The tolerance absorbs rounding in converted lengths and ratios, and only the non-strict and
  // equality operators use it. For two equal infinities the difference is NaN and close is false,
  // which is why the direct comparison is still needed beside it.
  const bool close = std::fabs(x - y) < 1e-5;
  switch (op) {
  case MqLessEqual:
    return close || x <= y;
  case MqGreaterEqual:
    return close || x >= y;
  case MqEqual:
    return close || x == y;
  case MqNotEqual:
    return !close && x != y;
  case MqLess:
    return x < y;
  case MqGreater:
    return x > y;
  default:
    return false;
  }
}

// Swaps the direction for exchanged operands; equality operators are symmetric and pass through.
int32_t FlipMediaOperator(int32_t op)
{
  switch (op) {
  case MqLess:
    return MqGreater;
  case MqGreater:
    return MqLess;
  case MqLessEqual:
    return MqGreaterEqual;
  case MqGreaterEqual:
    return MqLessEqual;
  default:
    return op;
  }
}

// Fetches the device's value by name, in the units ParseMfValue produced, then compares. Hover,
// pointer and reduced motion are fixed answers that do not depend on the device features passed
// in.
bool TQuillonMediaFeature::Evaluate(const TQuillonMediaFeatures& f) const
{
  float actual = 0;
  const std::string& n = Name;
  if (n == "width")
    actual = f.Width;
  else if (n == "height")
    actual = f.Height;
  else if (n == "device-width")
    actual = f.DeviceWidth;
  else if (n == "device-height")
    actual = f.DeviceHeight;
  else if (n == "orientation")
    actual = static_cast<float>(GetStringId(f.Width <= f.Height ? "portrait" : "landscape"));
  else if (n == "prefers-color-scheme")
    actual = static_cast<float>(GetStringId(f.PrefersDark ? "dark" : "light"));
  else if (n == "hover" || n == "any-hover")
    actual = static_cast<float>(qsid_hover);
  else if (n == "pointer" || n == "any-pointer")
    actual = static_cast<float>(GetStringId("fine"));
  else if (n == "prefers-reduced-motion")
    actual = static_cast<float>(GetStringId("no-preference"));
  else if (n == "aspect-ratio") {
    if (!AspectRatio(f.Width, f.Height, actual))
      return false;
  } else if (n == "device-aspect-ratio") {
    if (!AspectRatio(f.DeviceWidth, f.DeviceHeight, actual))
      return false;
  } else if (n == "color")
    actual = static_cast<float>(f.Color);
  else if (n == "color-index")
    actual = static_cast<float>(f.ColorIndex);
  else if (n == "monochrome")
    actual = static_cast<float>(f.Monochrome);
  else if (n == "resolution")
    actual = f.Resolution;
  else
    return false;
  // An Operator2 of 0 marks a single comparison. Otherwise both sides must hold: for "400px <=
  // width < 800px" a width of 400 passes 400 <= 400 and 400 < 800, while 800 fails the second
  // test.
  if (Operator2 == 0)
    return CompareMediaValues(actual, Operator, Value);
  return CompareMediaValues(Value, Operator, actual) && CompareMediaValues(actual, Operator2, Value2);
}

uint8_t TQuillonMediaInParens::Evaluate(const TQuillonMediaFeatures& features) const
{
  if (Kind == 0 && Feature)
    return Feature->Evaluate(features) ? MqTrue : MqFalse;
  if (Kind == 1 && Condition)
    return Condition->Evaluate(features);
  // Content that parsed but was not understood ends here.
  return MqUnknown;
}

TQuillonMediaCondition::TQuillonMediaCondition() : Operator(qsid_and) {}

uint8_t TQuillonMediaCondition::Evaluate(const TQuillonMediaFeatures& features) const
{
  // The parser gives a "not" condition exactly one item, so only the first is looked at.
  if (Operator == qsid_not)
    return Items.empty() ? MqUnknown : MqNot(Items[0]->Evaluate(features));
  if (Operator == qsid_and) {
    // True is the neutral start for "and", so a condition without items holds. The loop ends at
    // the first false, which nothing later can change; an unknown does not end it.
    uint8_t r = MqTrue;
    for (const auto& item : Items) {
      r = MqAnd(r, item->Evaluate(features));
      if (r == MqFalse)
        break;
    }
    return r;
  }
  if (Operator == qsid_or) {
    uint8_t r = MqFalse;
    for (const auto& item : Items) {
      r = MqOr(r, item->Evaluate(features));
      if (r == MqTrue)
        break;
    }
    return r;
  }
  return MqFalse;
}

uint8_t TQuillonMediaQuery::Evaluate(const TQuillonMediaFeatures& features) const
{
  uint8_t r;
  if (MediaType == 1)
    r = MqTrue;
  else if (MediaType == 2 || MediaType == 3)
    r = MediaType == features.MediaType ? MqTrue : MqFalse;
  else
    r = MqFalse;
  if (r == MqTrue && Condition)
    r = MqAnd(r, Condition->Evaluate(features));
  // Negation comes last and covers the type and the condition together: "not screen and (color)"
  // means not (screen and color).
  return Negated ? MqNot(r) : r;
}

bool TQuillonMediaQueryList::Matches(const TQuillonMediaFeatures& features) const
{
  // An empty list sets no restriction, so it matches every device.
  if (Queries.empty())
    return true;
  uint8_t r = MqFalse;
  for (const auto& q : Queries) {
    r = MqOr(r, q->Evaluate(features));
    if (r == MqTrue)
      return true;
  }
  // Reached when the queries gave only false or unknown, so unknown counts as no match at this
  // level.
  return false;
}

// The lists are raw pointers, deleted here only when OwnsLists is set; otherwise they must be
// freed elsewhere and outlive this object.
TQuillonMediaQueryListList::~TQuillonMediaQueryListList()
{
  if (OwnsLists)
    for (TQuillonMediaQueryList* list : Lists)
      delete list;
}

// All the lists must match, and no lists at all means a match.
bool TQuillonMediaQueryListList::MatchesAll(const TQuillonMediaFeatures& features) const
{
  for (const TQuillonMediaQueryList* list : Lists)
    if (!list->Matches(features))
      return false;
  return true;
}

// Stores the new state in IsUsed and returns whether it changed, not whether the lists match.
bool TQuillonMediaQueryListList::ApplyMediaFeatures(const TQuillonMediaFeatures& features)
{
  const bool used = MatchesAll(features);
  const bool changed = used != IsUsed;
  IsUsed = used;
  return changed;
}

std::unique_ptr<TQuillonMediaQueryList> ParseMediaQueryListTokens(const TQuillonCssTokenList& tokens)
{
  auto result = std::make_unique<TQuillonMediaQueryList>();
  // Clean-up changes the list, so it works on a copy and the caller's tokens stay as they were.
  TQuillonCssTokenList copy(true);
  CloneCssTokens(tokens, copy);
  PostProcessCssTokens(copy, cpfNest | cpfRemoveWhitespace, KeepBetweenOperators);
  if (copy.Empty())
    return result;
  for (const auto& part : SplitCssTokensByComma(copy)) {
    MediaParser parser(*part);
    auto query = parser.ParseQuery();
    if (!query) {
      // An invalid part becomes the equivalent of "not all", which evaluates to false. The other
      // parts of the list still count, so one bad query does not spoil its neighbours, and the
      // list does not turn empty and match everything.
      query = std::make_unique<TQuillonMediaQuery>();
      query->Negated = true;
      query->MediaType = 1;
    }
    result->Queries.push_back(std::move(query));
  }
  return result;
}

std::unique_ptr<TQuillonMediaQueryList> ParseMediaQueryList(std::string_view text)
{
  auto tokens = TQuillonCssTokenizer::Tokenize(text);
  return ParseMediaQueryListTokens(*tokens);
}
