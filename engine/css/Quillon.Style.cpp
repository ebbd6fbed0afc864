/*
 * Parses CSS declarations into typed values and keeps one winning value per property id. Text is
 * tokenized, each declaration passes through AddProperty, a dispatch table picks its grammar, and
 * the results reach SetValue, which settles conflicts by importance and then by order. A value
 * with var() or a context-dependent calc is stored as raw tokens; the deferred calc is parsed
 * again later with a context, under the order it first had. Cloning, comparing and hashing let
 * callers copy a block or recognise an equal one. The lookup tables are built on first use and
 * stay unchanged afterwards.
 */
#include "Quillon.Style.h"

#include <algorithm>
#include <bit>
#include <array>
#include <cmath>

#include "Base.SysUtils.h"
#include "Quillon.FontDescription.h"
#include "Quillon.StringId.h"

// ---------------------------------------------------------------------------------------------
// Property values

TQuillonPropertyValue TQuillonPropertyValue::CreateInherit(bool important)
{
  // Carries no payload, since the kind alone holds the meaning; readers must test Kind before they
  // use a value field.
  TQuillonPropertyValue v;
  v.Kind = TQuillonValueKind::vkInherit;
  v.Important = important;
  return v;
}

// The integer is normally a position in the property's semicolon-separated keyword list. The order
// property stores its own number here instead, so the meaning of IntValue depends on the property
// id.
TQuillonPropertyValue TQuillonPropertyValue::CreateKeyword(int32_t value, bool important)
{
  TQuillonPropertyValue v;
  v.Kind = TQuillonValueKind::vkKeyword;
  v.IntValue = value;
  v.Important = important;
  return v;
}

TQuillonPropertyValue TQuillonPropertyValue::CreateLength(const TQuillonCssLength& value, bool important)
{
  TQuillonPropertyValue v;
  v.Kind = TQuillonValueKind::vkLength;
  v.LengthValue = value;
  v.Important = important;
  return v;
}

TQuillonPropertyValue TQuillonPropertyValue::CreateNumber(float value, bool important)
{
  TQuillonPropertyValue v;
  v.Kind = TQuillonValueKind::vkNumber;
  v.NumberValue = value;
  v.Important = important;
  return v;
}

TQuillonPropertyValue TQuillonPropertyValue::CreateColor(const TQuillonWebColor& value, bool important)
{
  TQuillonPropertyValue v;
  v.Kind = TQuillonValueKind::vkColor;
  v.ColorValue = value;
  v.Important = important;
  return v;
}

TQuillonPropertyValue TQuillonPropertyValue::CreateString(std::string value, bool important)
{
  TQuillonPropertyValue v;
  v.Kind = TQuillonValueKind::vkString;
  v.StringValue = std::move(value);
  v.Important = important;
  return v;
}

// Takes ownership of the list, as the other list factories do, so the caller's pointer is empty
// afterwards.
TQuillonPropertyValue TQuillonPropertyValue::CreateKeywordList(std::unique_ptr<std::vector<int32_t>> list, bool important)
{
  TQuillonPropertyValue v;
  v.Kind = TQuillonValueKind::vkKeywordList;
  v.IntList = std::move(list);
  v.Important = important;
  return v;
}

TQuillonPropertyValue TQuillonPropertyValue::CreateLengthList(std::unique_ptr<std::vector<TQuillonCssLength>> list,
                                                              bool important)
{
  TQuillonPropertyValue v;
  v.Kind = TQuillonValueKind::vkLengthList;
  v.LengthList = std::move(list);
  v.Important = important;
  return v;
}

TQuillonPropertyValue TQuillonPropertyValue::CreateStringList(std::unique_ptr<std::vector<std::string>> list,
                                                              bool important)
{
  TQuillonPropertyValue v;
  v.Kind = TQuillonValueKind::vkStringList;
  v.StringList = std::move(list);
  v.Important = important;
  return v;
}

TQuillonPropertyValue TQuillonPropertyValue::CreateSizeList(std::unique_ptr<std::vector<TQuillonCssSize>> list,
                                                            bool important)
{
  TQuillonPropertyValue v;
  v.Kind = TQuillonValueKind::vkSizeList;
  v.SizeList = std::move(list);
  v.Important = important;
  return v;
}

// hasVar marks tokens that still wait for var() substitution. Custom properties and deferred calc
// values pass false; the deferred ones get CalcDeferred set by the caller afterwards, and
// AddProperty also puts the base URL into StringValue.
TQuillonPropertyValue TQuillonPropertyValue::CreateTokens(std::unique_ptr<TQuillonCssTokenList> list, bool important,
                                                          bool hasVar)
{
  TQuillonPropertyValue v;
  v.Kind = TQuillonValueKind::vkTokens;
  v.TokenList = std::move(list);
  v.Important = important;
  v.HasVar = hasVar;
  return v;
}

// Deep copy, needed because the lists sit behind unique pointers and so cannot be copied by plain
// assignment. A field added to the value has to be added here and in SameValue as well; otherwise
// clones lose it, or blocks that differ in it compare as equal.
TQuillonPropertyValue TQuillonPropertyValue::Copy(const TQuillonPropertyValue& source)
{
  TQuillonPropertyValue v;
  v.Kind = source.Kind;
  v.Important = source.Important;
  v.HasVar = source.HasVar;
  v.CalcDeferred = source.CalcDeferred;
  v.Order = source.Order;
  v.IntValue = source.IntValue;
  v.NumberValue = source.NumberValue;
  v.LengthValue = source.LengthValue;
  v.ColorValue = source.ColorValue;
  v.StringValue = source.StringValue;
  // A null list stays null in the copy, which matters because SameList tells a missing list from
  // an empty one.
  if (source.IntList)
    v.IntList = std::make_unique<std::vector<int32_t>>(*source.IntList);
  if (source.LengthList)
    v.LengthList = std::make_unique<std::vector<TQuillonCssLength>>(*source.LengthList);
  if (source.StringList)
    v.StringList = std::make_unique<std::vector<std::string>>(*source.StringList);
  if (source.SizeList)
    v.SizeList = std::make_unique<std::vector<TQuillonCssSize>>(*source.SizeList);
  if (source.TokenList) {
    v.TokenList = std::make_unique<TQuillonCssTokenList>(true);
    CloneCssTokens(*source.TokenList, *v.TokenList);
  }
  return v;
}

// Leaves Kind as it was, so a list kind can now come with a null list. Code that reads a list must
// test the pointer too, as ResolveDeferredProperty does for its tokens.
void TQuillonPropertyValue::FreeLists()
{
  IntList.reset();
  LengthList.reset();
  StringList.reset();
  SizeList.reset();
  TokenList.reset();
}

// ---------------------------------------------------------------------------------------------
// Keyword and shorthand tables

namespace {

// A keyword is stored as its zero-based position in such a list: in this one "none" is 0 and
// "solid" is 4. New words may therefore only go at the end.
constexpr const char* BorderStyleKeywords = "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset";
constexpr const char* OverflowKeywords = "visible;hidden;scroll;auto;no-display;no-content";
constexpr const char* BoxKeywords = "border-box;padding-box;content-box";
constexpr const char* AlignmentKeywords =
    "auto;normal;stretch;baseline;center;start;end;self-start;self-end;flex-start;flex-end";

// The keyword bytes are shared with the computed style and the layout engine: the rows, their
// order and every list are fixed.
const std::array<TQuillonKeywordRow, 41> KeywordRows = {{
    {qsid_display, "none;block;inline;inline-block;inline-table;list-item;table;table-caption;table-cell;"
                   "table-column;table-column-group;table-footer-group;table-header-group;table-row;"
                   "table-row-group;inline-text;flex;inline-flex;grid;inline-grid;flow-root"},
    {qsid_visibility, "visible;hidden;collapse"},
    {qsid_user_select, "auto;text;none;all"},
    {qsid_position, "static;relative;absolute;fixed;sticky"},
    {qsid_float, "none;left;right"},
    {qsid_clear, "none;left;right;both"},
    {qsid_overflow, OverflowKeywords},
    {qsid_overflow_x, OverflowKeywords},
    {qsid_appearance, "none;auto;menulist-button;textfield;button;checkbox;listbox;menulist;meter;progress-bar;"
                      "push-button;radio;searchfield;slider-horizontal;square-button;textarea"},
    {qsid_box_sizing, "content-box;border-box"},
    {qsid_text_align, "left;right;center;justify;-webkit-center;-webkit-left;-webkit-right"},
    {qsid_vertical_align, "baseline;sub;super;top;text-top;middle;bottom;text-bottom"},
    {qsid_text_transform, "none;capitalize;uppercase;lowercase"},
    {qsid_white_space, "normal;nowrap;pre;pre-line;pre-wrap"},
    {qsid_font_style, "normal;italic"},
    {qsid_font_variant, "normal;small-caps;all-small-caps;petite-caps;all-petite-caps;unicase;titling-caps"},
    {qsid_font_weight, "normal;bold;bolder;lighter"},
    {qsid_list_style_type, "none;circle;disc;square;armenian;cjk-ideographic;decimal;decimal-leading-zero;georgian;"
                           "hebrew;hiragana;hiragana-iroha;katakana;katakana-iroha;lower-alpha;lower-greek;"
                           "lower-latin;lower-roman;upper-alpha;upper-latin;upper-roman"},
    {qsid_list_style_position, "inside;outside"},
    {qsid_border_left_style, BorderStyleKeywords},
    {qsid_border_right_style, BorderStyleKeywords},
    {qsid_border_top_style, BorderStyleKeywords},
    {qsid_border_bottom_style, BorderStyleKeywords},
    {qsid_border_collapse, "collapse;separate"},
    {qsid_table_layout, "auto;fixed"},
    {qsid_background_attachment, "scroll;fixed"},
    {qsid_background_repeat, "repeat;repeat-x;repeat-y;no-repeat"},
    {qsid_background_clip, BoxKeywords},
    {qsid_background_origin, BoxKeywords},
    {qsid_flex_direction, "row;row-reverse;column;column-reverse"},
    {qsid_flex_wrap, "nowrap;wrap;wrap-reverse"},
    {qsid_justify_content,
     "normal;flex-start;flex-end;center;space-between;space-around;start;end;left;right;space-evenly;stretch"},
    {qsid_align_content, "flex-start;start;flex-end;end;center;space-between;space-around;stretch;space-evenly"},
    {qsid_align_items, AlignmentKeywords},
    {qsid_align_self, AlignmentKeywords},
    {qsid_justify_items, AlignmentKeywords},
    {qsid_justify_self, AlignmentKeywords},
    {qsid_caption_side, "top;bottom"},
    {qsid_overflow_wrap, "normal;break-word;anywhere"},
    {qsid_text_decoration_style, "solid;double;dotted;dashed;wavy"},
    {qsid_text_emphasis_position, "over;under;left;right"},
}};

// Lookup tables indexed directly by string id, which works because the fixed ids run from 0 to
// qsid__count - 1. An id registered at run time lies beyond these arrays, so each accessor checks
// the range first.
struct TTables {
  std::vector<TQuillonKeywordRow> keywordRows;
  std::array<const char*, qsid__count> keywordById{};
  std::vector<TQuillonShorthandRow> shorthandRows;
  std::array<int, qsid__count> shorthandIndex{};

  TTables()
  {
    keywordRows.assign(KeywordRows.begin(), KeywordRows.end());
    for (const auto& row : keywordRows)
      keywordById[static_cast<size_t>(row.PropertyId)] = row.Keywords;
    // Each row lists the longhands that AddInherit writes when the shorthand is set to inherit.
    // Box rows run top, right, bottom, left.
    shorthandRows = {
        {qsid_font, {qsid_font_style, qsid_font_variant, qsid_font_weight, qsid_font_size, qsid_line_height, qsid_font_family}},
        {qsid_background,
         {qsid_background_color, qsid_background_position_x, qsid_background_position_y, qsid_background_repeat,
          qsid_background_attachment, qsid_background_image, qsid_background_size, qsid_background_origin,
          qsid_background_clip}},
        {qsid_list_style, {qsid_list_style_image, qsid_list_style_image_baseurl, qsid_list_style_position, qsid_list_style_type}},
        {qsid_margin, {qsid_margin_top, qsid_margin_right, qsid_margin_bottom, qsid_margin_left}},
        {qsid_padding, {qsid_padding_top, qsid_padding_right, qsid_padding_bottom, qsid_padding_left}},
        {qsid_border_width, {qsid_border_top_width, qsid_border_right_width, qsid_border_bottom_width, qsid_border_left_width}},
        {qsid_border_style, {qsid_border_top_style, qsid_border_right_style, qsid_border_bottom_style, qsid_border_left_style}},
        {qsid_border_color, {qsid_border_top_color, qsid_border_right_color, qsid_border_bottom_color, qsid_border_left_color}},
        {qsid_border_top, {qsid_border_top_width, qsid_border_top_style, qsid_border_top_color}},
        {qsid_border_right, {qsid_border_right_width, qsid_border_right_style, qsid_border_right_color}},
        {qsid_border_bottom, {qsid_border_bottom_width, qsid_border_bottom_style, qsid_border_bottom_color}},
        {qsid_border_left, {qsid_border_left_width, qsid_border_left_style, qsid_border_left_color}},
        {qsid_border,
         {qsid_border_top_width, qsid_border_right_width, qsid_border_bottom_width, qsid_border_left_width,
          qsid_border_top_style, qsid_border_right_style, qsid_border_bottom_style, qsid_border_left_style,
          qsid_border_top_color, qsid_border_right_color, qsid_border_bottom_color, qsid_border_left_color}},
        {qsid_flex, {qsid_flex_grow, qsid_flex_shrink, qsid_flex_basis}},
        {qsid_flex_flow, {qsid_flex_direction, qsid_flex_wrap}},
        {qsid_gap, {qsid_row_gap, qsid_column_gap}},
        {qsid_grid_column, {qsid_grid_column_start, qsid_grid_column_end}},
        {qsid_grid_row, {qsid_grid_row_start, qsid_grid_row_end}},
        {qsid_outline, {qsid_outline_width, qsid_outline_style, qsid_outline_color}},
        {qsid_text_decoration,
         {qsid_text_decoration_color, qsid_text_decoration_line, qsid_text_decoration_style, qsid_text_decoration_thickness}},
        {qsid_text_emphasis, {qsid_text_emphasis_style, qsid_text_emphasis_color}},
    };
    // Index 0 is a real row (font), so "not a shorthand" needs its own marker, -1. The array has
    // to be filled before the loop enters the rows.
    shorthandIndex.fill(-1);
    for (size_t i = 0; i < shorthandRows.size(); ++i)
      shorthandIndex[static_cast<size_t>(shorthandRows[i].ShorthandId)] = static_cast<int>(i);
  }
};

// The function-local static is built once, on the first call. References and pointers into it that
// the accessors hand out therefore stay valid until the program ends.
const TTables& Tables()
{
  static const TTables tables;
  return tables;
}

// Never returns null: an unknown id or a property without a keyword list gives "", so callers can
// build a string view from the result directly.
const char* KeywordsOf(int id)
{
  if (id < 0 || id >= qsid__count)
    return "";
  const char* k = Tables().keywordById[static_cast<size_t>(id)];
  return k ? k : "";
}

// Callers pass 2 to recognise the bare "--" as well, and 3 to demand at least one character after
// the dashes, which AddProperty requires before it stores a custom property.
bool IsCustomName(std::string_view name, size_t minLength)
{
  return name.size() >= minLength && name[0] == '-' && name[1] == '-';
}

}  // namespace

std::string_view GetKeywordList(int propertyId) { return KeywordsOf(propertyId); }

const std::vector<TQuillonKeywordRow>& KeywordTableRows() { return Tables().keywordRows; }

const std::vector<TQuillonShorthandRow>& ShorthandTableRows() { return Tables().shorthandRows; }

// Null means that the property is not in the shorthand table, and AddInherit then treats it as a
// single property. The pointer refers to the static table and must not be freed.
const std::vector<int>* GetShorthandLonghands(int propertyId)
{
  if (propertyId < 0 || propertyId >= qsid__count)
    return nullptr;
  int index = Tables().shorthandIndex[static_cast<size_t>(propertyId)];
  return index < 0 ? nullptr : &Tables().shorthandRows[static_cast<size_t>(index)].Longhands;
}

// Maps three vendor spellings to the standard name and returns other names unchanged. The
// comparison is case-sensitive, so the caller lowers the name first.
std::string NormalizePropertyName(std::string name)
{
  if (name == "-webkit-user-select" || name == "-moz-user-select" || name == "-ms-user-select")
    return "user-select";
  return name;
}

// ---------------------------------------------------------------------------------------------
// The block

namespace {

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

bool SameLengthValue(const TQuillonCssLength& a, const TQuillonCssLength& b)
{
  return SameBits(a.Value, b.Value) && SameBits(a.Percent, b.Percent) && a.Predef == b.Predef && a.Units == b.Units &&
         a.FIsPredefined == b.FIsPredefined && a.MathKind == b.MathKind && a.TermCount == b.TermCount &&
         SameBits(a.TermPx[0], b.TermPx[0]) && SameBits(a.TermPx[1], b.TermPx[1]) &&
         SameBits(a.TermPercent[0], b.TermPercent[0]) && SameBits(a.TermPercent[1], b.TermPercent[1]);
}

template <typename V, typename Same>
bool SameList(const std::unique_ptr<std::vector<V>>& a, const std::unique_ptr<std::vector<V>>& b, Same same)
{
  // With one side null the lists are equal only if both are, so a missing list never equals an
  // empty one.
  if (a == nullptr || b == nullptr)
    return a == b;
  return std::equal(a->begin(), a->end(), b->begin(), b->end(), same);
}

// Walks both lists in step and descends into Children, so functions and blocks are compared with
// their whole contents. Null slots match only null slots.
bool SameTokens(const TQuillonCssTokenList* a, const TQuillonCssTokenList* b)
{
  if (a == nullptr || b == nullptr)
    return a == b;
  if (a->Count() != b->Count())
    return false;
  for (int i = 0; i < a->Count(); ++i) {
    const TQuillonCssToken *x = (*a)[i], *y = (*b)[i];
    if (x == nullptr || y == nullptr) {
      if (x != y)
        return false;
      continue;
    }
    if (x->Kind != y->Kind || x->Value != y->Value || !SameBits(x->Number, y->Number) ||
        x->RealNumber != y->RealNumber || x->IsIdHash != y->IsIdHash || x->Text != y->Text ||
        !SameTokens(x->Children, y->Children))
      return false;
  }
  return true;
}

// Compares the fields of every kind, not just the one that Kind selects. That is simple and can
// only err towards "different": two values that differ in an unused field do not count as the
// same. Order is included, because equal values with different orders behave differently once more
// declarations are merged.
bool SameValue(const TQuillonPropertyValue& a, const TQuillonPropertyValue& b)
{
  return a.Kind == b.Kind && a.Important == b.Important && a.HasVar == b.HasVar && a.CalcDeferred == b.CalcDeferred &&
         a.Order == b.Order && a.IntValue == b.IntValue && SameBits(a.NumberValue, b.NumberValue) &&
         SameLengthValue(a.LengthValue, b.LengthValue) && a.ColorValue.R == b.ColorValue.R &&
         a.ColorValue.G == b.ColorValue.G && a.ColorValue.B == b.ColorValue.B && a.ColorValue.A == b.ColorValue.A &&
         a.ColorValue.IsCurrentColor == b.ColorValue.IsCurrentColor && a.StringValue == b.StringValue &&
         SameList(a.IntList, b.IntList, std::equal_to<int32_t>()) && SameList(a.LengthList, b.LengthList, SameLengthValue) &&
         SameList(a.StringList, b.StringList, std::equal_to<std::string>()) &&
         SameList(a.SizeList, b.SizeList,
                  [](const TQuillonCssSize& x, const TQuillonCssSize& y) {
                    return SameLengthValue(x.Width, y.Width) && SameLengthValue(x.Height, y.Height);
                  }) &&
         SameTokens(a.TokenList.get(), b.TokenList.get());
}

}  // namespace

// Updates h in place, and the result depends on the sequence of calls. Two hashes are comparable
// only if they mixed the same fields in the same order.
void MixStyleHash(size_t& h, size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }

// Copies the values straight into the new map instead of going through SetValue, which keeps their
// orders and leaves the counters to be copied below. The clone shares no lists with the original.
std::shared_ptr<TQuillonStyle> TQuillonStyle::Clone() const
{
  auto copy = std::make_shared<TQuillonStyle>();
  for (const auto& [id, value] : Values)
    copy->Values.emplace(id, TQuillonPropertyValue::Copy(value));
  copy->DeclarationCount = DeclarationCount;
  copy->FixedOrder = FixedOrder;
  copy->HasVarReferences = HasVarReferences;
  copy->HasDeferredCalc = HasDeferredCalc;
  return copy;
}

bool TQuillonStyle::SameAs(const TQuillonStyle& other) const
{
  if (this == &other)
    return true;
  // The cheap fields go first, so most unequal blocks never reach the value loop. The size check
  // is also needed for correctness: the loop looks up only this block's ids and would miss extra
  // entries in the other one.
  if (DeclarationCount != other.DeclarationCount || FixedOrder != other.FixedOrder ||
      HasVarReferences != other.HasVarReferences || HasDeferredCalc != other.HasDeferredCalc ||
      Values.size() != other.Values.size())
    return false;
  for (const auto& [id, value] : Values) {
    const auto it = other.Values.find(id);
    if (it == other.Values.end() || !SameValue(value, it->second))
      return false;
  }
  return true;
}

// Meant to pair with SameAs: whatever is mixed in here is also compared there, so equal blocks get
// equal hashes. Strings, lists and percentages are left out, so two blocks that differ only in a
// font family collide and SameAs has to tell them apart.
size_t TQuillonStyle::ShareHash() const
{
  // Independent of the map's order: a sum over the declarations.
  size_t sum = 0;
  for (const auto& [id, value] : Values) {
    // Starting from the id keeps the same value on two properties apart, for example 5px as
    // margin-top and 5px as margin-left.
    size_t h = size_t(id);
    MixStyleHash(h, size_t(value.Kind) | (size_t(value.Order) << 8));
    // The integer takes the low half and the length's bits the high half, which relies on a 64-bit
    // size_t. The cast to uint32_t stops a negative integer from spreading its sign over the upper
    // half.
    MixStyleHash(h, size_t(uint32_t(value.IntValue)) | (size_t(std::bit_cast<uint32_t>(value.LengthValue.Value)) << 32));
    MixStyleHash(h, (size_t(value.ColorValue.R) << 24) | (size_t(value.ColorValue.G) << 16) |
                        (size_t(value.ColorValue.B) << 8) | value.ColorValue.A);
    sum += h;
  }
  MixStyleHash(sum, size_t(DeclarationCount) | (size_t(uint32_t(FixedOrder)) << 32));
  return sum;
}

// A block with var() or deferred calc depends on where it is used, and ResolveDeferredProperties
// rewrites the block itself for one context, so it must not serve several users. The answer leans
// towards no: the flags stay set after the value that raised them has been replaced, so "color:
// var(--x); color: red" is not shareable.
bool TQuillonStyle::Shareable() const
{
  if (HasVarReferences || HasDeferredCalc)
    return false;
  for (const auto& [id, value] : Values)
    if (value.HasVar || value.CalcDeferred)
      return false;
  return true;
}

// Resetting the count makes the next declaration start again at order 1.
void TQuillonStyle::Clear()
{
  Values.clear();
  DeclarationCount = 0;
  HasVarReferences = false;
  HasDeferredCalc = false;
}

// Adds to what the block already holds. Call Clear first to start afresh.
void TQuillonStyle::Parse(std::string_view text, const std::string& baseUrl)
{
  // The declaration list parser builds functions and blocks from plain tokens itself, exactly as
  // nesting them first would: parsing the tokens directly spares copying every token once.
  auto list = TQuillonCssTokenizer::Tokenize(text);
  ParseDeclarations(*list, baseUrl);
}

void TQuillonStyle::ParseDeclarations(const TQuillonCssTokenList& list, const std::string& baseUrl)
{
  TQuillonCssRawDeclarationList declarations;
  TQuillonCssRawRuleList rules;
  ParseCssDeclarationList(list, declarations, rules);
  // Nested rules found between the declarations are dropped, as a block keeps declarations only.
  rules.clear();
  for (auto& declaration : declarations) {
    // An invalid declaration is skipped alone; those after it still count.
    if (!declaration.IsValid() || !declaration.Value)
      continue;
    // The grammars test token counts and fixed positions, so whitespace has to go first. With it,
    // the value of "opacity: 0.5 " could count as more than one token and be refused.
    RemoveCssWhitespace(*declaration.Value);
    // Raw declaration names come lowered already, except custom property names, which keep
    // their case: the exact lookup gives the same ids as lowering again would.
    const std::string& name = declaration.Name;
    // A cheap test for a vendor prefix that spares ordinary names the lowering and comparing.
    // "-user-select" has 12 characters, so the longer "-moz-user-select" passes while plain
    // "user-select", with 11, does not. A custom property such as "--my-user-select" is excluded
    // and keeps its own name.
    const bool prefixed = !IsCustomName(name, 2) && name.size() > 12 && name.compare(name.size() - 12, 12, "-user-select") == 0;
    const int id = prefixed ? GetStringId(NormalizePropertyName(AsciiLowerCase(name))) : GetOrAddStringId(name);
    AddProperty(id, *declaration.Value, baseUrl, declaration.Important);
  }
}

// Entry point for a single value given as text. The flags ask for nested functions and no
// whitespace, the form in which AddProperty expects its tokens.
void TQuillonStyle::AddPropertyText(int propertyId, std::string_view text, const std::string& baseUrl, bool important)
{
  auto list = ParseCssTokens(text, cpfNest | cpfRemoveWhitespace);
  AddProperty(propertyId, *list, baseUrl, important);
}

// A property that is not set gives a shared default value instead of an error, so the result can
// always be read. The reference points into the block: do not hold it across Clear or across
// adding further values, which may overwrite the entry.
const TQuillonPropertyValue& TQuillonStyle::GetProperty(int propertyId) const
{
  static const TQuillonPropertyValue none;
  auto it = Values.find(propertyId);
  return it == Values.end() ? none : it->second;
}

// Gives the value its place in the cascade. Normally each call takes the next number, so a
// shorthand uses up several: "margin: 0" in an empty block gives its four sides the orders 1 to 4.
// While FixedOrder is set, its number is used instead and the counter stands still. Counting
// starts at 1, which leaves 0 free to mean "no fixed order".
void TQuillonStyle::AddValue(int propertyId, TQuillonPropertyValue&& value)
{
  int32_t order;
  if (FixedOrder != 0) {
    order = FixedOrder;
  } else {
    // Stops at the maximum instead of overflowing. Later values then share one order, and since
    // SetValue lets an equal order replace, the last one written still wins.
    if (DeclarationCount < INT32_MAX)
      ++DeclarationCount;
    order = DeclarationCount;
  }
  SetValue(propertyId, std::move(value), order);
}

// The single place where declarations compete. An important value beats a normal one whatever
// their orders; with equal importance the higher order wins. With "color: red !important; color:
// blue" red stays, although blue has order 2.
void TQuillonStyle::SetValue(int propertyId, TQuillonPropertyValue&& value, int32_t order)
{
  value.Order = order;
  // The flags are raised even if the value loses below, and are never lowered here. They mean "may
  // contain", so a false flag can be relied on while a true one still calls for a look at the
  // values.
  if (value.HasVar)
    HasVarReferences = true;
  if (value.CalcDeferred)
    HasDeferredCalc = true;
  auto it = Values.find(propertyId);
  if (it == Values.end()) {
    Values.emplace(propertyId, std::move(value));
    return;
  }
  TQuillonPropertyValue& existing = it->second;
  if (existing.Important && !value.Important)
    return;
  // Strictly greater, so that an equal order replaces. A deferred calc depends on this: its parsed
  // result comes back with the order of the tokens it has to overwrite.
  if (existing.Important == value.Important && existing.Order > value.Order)
    return;
  existing = std::move(value);
}

void TQuillonStyle::AddInherit(int propertyId, bool important)
{
  // Expands a shorthand into its longhands, because the cascade works on longhand ids. After
  // "margin: inherit; margin-left: 0" the later margin-left replaces just its own side.
  if (const std::vector<int>* longhands = GetShorthandLonghands(propertyId)) {
    for (int id : *longhands)
      AddValue(id, TQuillonPropertyValue::CreateInherit(important));
    return;
  }
  AddValue(propertyId, TQuillonPropertyValue::CreateInherit(important));
}

// Appends the other block as if its declarations had been written after this one's. Its orders are
// shifted by this block's count: with 3 declarations here, the other's order 2 becomes 5. Its
// values then win against normal ones here, while an important value here still holds against a
// normal one from there.
void TQuillonStyle::Combine(const TQuillonStyle& other)
{
  const int64_t base = DeclarationCount;
  // Adds in 64 bits and caps the sum, so two large counts cannot wrap to a negative order and lose
  // to older values.
  auto orderOf = [base](int32_t order) {
    return static_cast<int32_t>(std::min<int64_t>(base + order, INT32_MAX));
  };
  for (const auto& [id, value] : other.Values)
    SetValue(id, TQuillonPropertyValue::Copy(value), orderOf(value.Order));
  // Moves the counter past the merged orders, so that declarations added later rank above both
  // blocks.
  DeclarationCount = orderOf(other.DeclarationCount);
}

// If the token does not parse, nothing is stored and an earlier valid declaration stays in force.
// The other grammars keep the same rule.
void TQuillonStyle::AddLength(int propertyId, const TQuillonCssToken* token, std::string_view keywords, int flags,
                              bool important)
{
  TQuillonCssLength length;
  if (ParseLength(token, flags, keywords, length))
    AddValue(propertyId, TQuillonPropertyValue::CreateLength(length, important));
}

// ---------------------------------------------------------------------------------------------
// Deferred calc

const TQuillonCalcContext* CalcContext = nullptr;

// Parses the stored tokens of one property again, now with a context for relative units.
// CalcContext is a plain global that tells AddProperty not to defer a second time, so only one
// resolution may run at a time. Properties that are missing or hold no deferred tokens are left
// alone.
void TQuillonStyle::ResolveDeferredProperty(int propertyId, const TQuillonCalcContext& context)
{
  auto it = Values.find(propertyId);
  if (it == Values.end())
    return;
  const TQuillonPropertyValue& stored = it->second;
  if (!stored.CalcDeferred || stored.Kind != TQuillonValueKind::vkTokens || !stored.TokenList)
    return;
  // The new values may replace the stored one while the parser still reads the tokens: parse a
  // copy.
  TQuillonCssTokenList tokens(true);
  CloneCssTokens(*stored.TokenList, tokens);
  // Copied out for the same reason as the tokens: the stored value is a reference into the map and
  // may be overwritten during AddProperty.
  const std::string baseUrl = stored.StringValue;
  const bool important = stored.Important;
  CalcContext = &context;
  // The result must compete from the place where the declaration stood, not as the newest one.
  // Take "margin: calc(1em + 2px); margin-left: 5px" with orders 1 and 2: the resolved sides come
  // in with order 1, so margin-left keeps its 5px and the other three sides are filled.
  FixedOrder = stored.Order;
  AddProperty(propertyId, tokens, baseUrl, important);
  // Both must be reset here. Otherwise later declarations would all take this order, and calc
  // values would be parsed with a context that is no longer the right one.
  FixedOrder = 0;
  CalcContext = nullptr;
}

void TQuillonStyle::ResolveDeferredProperties(const TQuillonCalcContext& context)
{
  if (!HasDeferredCalc)
    return;
  // Collects the ids first, because resolving a shorthand inserts longhands into Values, which
  // must not happen while iterating over it. The new entries need no visit: with a context set,
  // they are never deferred. The order of the ids does not matter, as each value brings its own
  // cascade order.
  std::vector<int> ids;
  ids.reserve(Values.size());
  for (const auto& entry : Values)
    ids.push_back(entry.first);
  for (int id : ids)
    ResolveDeferredProperty(id, context);
}

// ---------------------------------------------------------------------------------------------
// The declaration parser

namespace {

// Which grammar a property takes.
enum class TGrammar : uint8_t {
  None,
  Keyword,
  Length,
  Color,
  // For the color property, where currentcolor can only refer to the parent's colour and is
  // therefore stored as inherit.
  ColorCurrentInherit,
  ColorOrAuto,
  BorderWidth,
  OutlineStyle,
  FontWeight,
  FontFamily,
  ListStyleImage,
  CornerRadius,
  BorderSpacing,
  // One to four lengths for a single axis of the four corners, as opposed to CornerRadius, which
  // takes both axes of a single corner.
  RadiusAxis,
  FlexFactor,
  Opacity,
  AspectRatio,
  // An integer stored through the keyword kind; there is no word list behind it.
  Order,
  GridLine,
  // Accepts whatever tokens come and keeps them as text, so a value of this grammar has not been
  // validated here.
  Text,
  TextList,
  Margin,
  Padding,
  BorderWidths,
  BorderStyles,
  BorderColors,
  Border,
  BorderSide,
  Outline,
  BorderRadius,
  Background,
  BackgroundImage,
  BackgroundPosition,
  BackgroundSize,
  BackgroundKeywordList,
  ListStyle,
  Font,
  TextDecoration,
  TextDecorationLine,
  TextEmphasis,
  TextEmphasisPosition,
  Flex,
  FlexFlow,
  Gap,
  Alignment,
  GridTemplate,
  GridLinePair,
};

// Flags and Keywords are read only by the grammars that parse lengths; Keyword properties find
// their words through KeywordsOf. A Length, Margin, Padding or Gap row without words needs "" and
// not nullptr, because the pointer is turned into a string view.
struct TDispatchRow {
  int Id;
  TGrammar Grammar;
  int Flags;
  const char* Keywords;
};

// lfLength suits properties that may go negative, such as margins and offsets; lfSize is for those
// that may not, such as padding and width. Neither includes lfNumber, which line-height adds for
// its unitless factor.
constexpr int lfLength = lfDimension | lfPercent;
constexpr int lfSize = lfDimension | lfPercent | lfNonNegative;

const TDispatchRow DispatchRows[] = {
    {qsid_display, TGrammar::Keyword, 0, nullptr},
    {qsid_visibility, TGrammar::Keyword, 0, nullptr},
    {qsid_user_select, TGrammar::Keyword, 0, nullptr},
    {qsid_position, TGrammar::Keyword, 0, nullptr},
    {qsid_float, TGrammar::Keyword, 0, nullptr},
    {qsid_clear, TGrammar::Keyword, 0, nullptr},
    {qsid_appearance, TGrammar::Keyword, 0, nullptr},
    {qsid_box_sizing, TGrammar::Keyword, 0, nullptr},
    {qsid_overflow, TGrammar::Keyword, 0, nullptr},
    {qsid_overflow_x, TGrammar::Keyword, 0, nullptr},
    {qsid_text_align, TGrammar::Keyword, 0, nullptr},
    {qsid_vertical_align, TGrammar::Keyword, 0, nullptr},
    {qsid_text_transform, TGrammar::Keyword, 0, nullptr},
    {qsid_white_space, TGrammar::Keyword, 0, nullptr},
    {qsid_font_style, TGrammar::Keyword, 0, nullptr},
    {qsid_font_variant, TGrammar::Keyword, 0, nullptr},
    {qsid_text_decoration_style, TGrammar::Keyword, 0, nullptr},
    {qsid_list_style_type, TGrammar::Keyword, 0, nullptr},
    {qsid_list_style_position, TGrammar::Keyword, 0, nullptr},
    {qsid_border_top_style, TGrammar::Keyword, 0, nullptr},
    {qsid_border_right_style, TGrammar::Keyword, 0, nullptr},
    {qsid_border_bottom_style, TGrammar::Keyword, 0, nullptr},
    {qsid_border_left_style, TGrammar::Keyword, 0, nullptr},
    {qsid_border_collapse, TGrammar::Keyword, 0, nullptr},
    {qsid_table_layout, TGrammar::Keyword, 0, nullptr},
    {qsid_flex_direction, TGrammar::Keyword, 0, nullptr},
    {qsid_flex_wrap, TGrammar::Keyword, 0, nullptr},
    {qsid_justify_content, TGrammar::Keyword, 0, nullptr},
    {qsid_align_content, TGrammar::Keyword, 0, nullptr},
    {qsid_caption_side, TGrammar::Keyword, 0, nullptr},
    {qsid_overflow_wrap, TGrammar::Keyword, 0, nullptr},
    {qsid_z_index, TGrammar::Length, lfInteger, "auto"},
    {qsid_text_indent, TGrammar::Length, lfLength, ""},
    {qsid_padding_top, TGrammar::Length, lfSize, ""},
    {qsid_padding_right, TGrammar::Length, lfSize, ""},
    {qsid_padding_bottom, TGrammar::Length, lfSize, ""},
    {qsid_padding_left, TGrammar::Length, lfSize, ""},
    {qsid_top, TGrammar::Length, lfLength, "auto"},
    {qsid_right, TGrammar::Length, lfLength, "auto"},
    {qsid_bottom, TGrammar::Length, lfLength, "auto"},
    {qsid_left, TGrammar::Length, lfLength, "auto"},
    {qsid_margin_top, TGrammar::Length, lfLength, "auto"},
    {qsid_margin_right, TGrammar::Length, lfLength, "auto"},
    {qsid_margin_bottom, TGrammar::Length, lfLength, "auto"},
    {qsid_margin_left, TGrammar::Length, lfLength, "auto"},
    {qsid_width, TGrammar::Length, lfSize, "auto;fit-content;min-content;max-content"},
    {qsid_height, TGrammar::Length, lfSize, "auto;fit-content;min-content;max-content"},
    {qsid_min_width, TGrammar::Length, lfSize, "auto;fit-content;min-content;max-content"},
    {qsid_min_height, TGrammar::Length, lfSize, "auto;fit-content;min-content;max-content"},
    {qsid_max_width, TGrammar::Length, lfSize, "none;fit-content;min-content;max-content"},
    {qsid_max_height, TGrammar::Length, lfSize, "none;fit-content;min-content;max-content"},
    {qsid_line_height, TGrammar::Length, lfSize | lfNumber, "normal"},
    {qsid_font_size, TGrammar::Length, lfSize, "xx-small;x-small;small;medium;large;x-large;xx-large;smaller;larger"},
    {qsid_text_decoration_thickness, TGrammar::Length, lfSize, "auto;from-font"},
    {qsid_flex_basis, TGrammar::Length, lfSize, "auto;content;fit-content;min-content;max-content"},
    {qsid_row_gap, TGrammar::Length, lfSize, "normal"},
    {qsid_column_gap, TGrammar::Length, lfSize, "normal"},
    {qsid_color, TGrammar::ColorCurrentInherit, 0, nullptr},
    {qsid_background_color, TGrammar::Color, 0, nullptr},
    {qsid_outline_color, TGrammar::Color, 0, nullptr},
    {qsid_border_top_color, TGrammar::Color, 0, nullptr},
    {qsid_border_right_color, TGrammar::Color, 0, nullptr},
    {qsid_border_bottom_color, TGrammar::Color, 0, nullptr},
    {qsid_border_left_color, TGrammar::Color, 0, nullptr},
    {qsid_text_decoration_color, TGrammar::ColorOrAuto, 0, nullptr},
    {qsid_text_emphasis_color, TGrammar::ColorOrAuto, 0, nullptr},
    {qsid_border_top_width, TGrammar::BorderWidth, 0, nullptr},
    {qsid_border_right_width, TGrammar::BorderWidth, 0, nullptr},
    {qsid_border_bottom_width, TGrammar::BorderWidth, 0, nullptr},
    {qsid_border_left_width, TGrammar::BorderWidth, 0, nullptr},
    {qsid_outline_width, TGrammar::BorderWidth, 0, nullptr},
    {qsid_outline_style, TGrammar::OutlineStyle, 0, nullptr},
    {qsid_font_weight, TGrammar::FontWeight, 0, nullptr},
    {qsid_font_family, TGrammar::FontFamily, 0, nullptr},
    {qsid_list_style_image, TGrammar::ListStyleImage, 0, nullptr},
    {qsid_border_top_left_radius, TGrammar::CornerRadius, lfSize, nullptr},
    {qsid_border_top_right_radius, TGrammar::CornerRadius, lfSize, nullptr},
    {qsid_border_bottom_right_radius, TGrammar::CornerRadius, lfSize, nullptr},
    {qsid_border_bottom_left_radius, TGrammar::CornerRadius, lfSize, nullptr},
    {qsid_border_spacing, TGrammar::BorderSpacing, lfDimension | lfNonNegative, nullptr},
    {qsid_border_radius_x, TGrammar::RadiusAxis, lfSize, nullptr},
    {qsid_border_radius_y, TGrammar::RadiusAxis, lfSize, nullptr},
    {qsid_flex_grow, TGrammar::FlexFactor, 0, nullptr},
    {qsid_flex_shrink, TGrammar::FlexFactor, 0, nullptr},
    {qsid_opacity, TGrammar::Opacity, 0, nullptr},
    {qsid_aspect_ratio, TGrammar::AspectRatio, 0, nullptr},
    {qsid_order, TGrammar::Order, 0, nullptr},
    {qsid_grid_column_start, TGrammar::GridLine, 0, nullptr},
    {qsid_grid_column_end, TGrammar::GridLine, 0, nullptr},
    {qsid_grid_row_start, TGrammar::GridLine, 0, nullptr},
    {qsid_grid_row_end, TGrammar::GridLine, 0, nullptr},
    {qsid_text_emphasis_style, TGrammar::Text, 0, nullptr},
    {qsid_content, TGrammar::Text, 0, nullptr},
    {qsid_cursor, TGrammar::Text, 0, nullptr},
    {qsid_transform, TGrammar::Text, 0, nullptr},
    {qsid_transform_origin, TGrammar::Text, 0, nullptr},
    {qsid_fill, TGrammar::Text, 0, nullptr},
    {qsid_stroke, TGrammar::Text, 0, nullptr},
    {qsid_stroke_width, TGrammar::Text, 0, nullptr},
    {qsid_fill_opacity, TGrammar::Text, 0, nullptr},
    {qsid_stroke_opacity, TGrammar::Text, 0, nullptr},
    {qsid_fill_rule, TGrammar::Text, 0, nullptr},
    {qsid_counter_reset, TGrammar::TextList, 0, nullptr},
    {qsid_counter_increment, TGrammar::TextList, 0, nullptr},
    {qsid_margin, TGrammar::Margin, lfLength, "auto"},
    {qsid_padding, TGrammar::Padding, lfSize, ""},
    {qsid_border_width, TGrammar::BorderWidths, 0, nullptr},
    {qsid_border_style, TGrammar::BorderStyles, 0, nullptr},
    {qsid_border_color, TGrammar::BorderColors, 0, nullptr},
    {qsid_border, TGrammar::Border, 0, nullptr},
    {qsid_border_top, TGrammar::BorderSide, 0, nullptr},
    {qsid_border_right, TGrammar::BorderSide, 0, nullptr},
    {qsid_border_bottom, TGrammar::BorderSide, 0, nullptr},
    {qsid_border_left, TGrammar::BorderSide, 0, nullptr},
    {qsid_outline, TGrammar::Outline, 0, nullptr},
    {qsid_border_radius, TGrammar::BorderRadius, 0, nullptr},
    {qsid_background, TGrammar::Background, 0, nullptr},
    {qsid_background_image, TGrammar::BackgroundImage, 0, nullptr},
    {qsid_background_position, TGrammar::BackgroundPosition, 0, nullptr},
    {qsid_background_size, TGrammar::BackgroundSize, 0, nullptr},
    {qsid_background_repeat, TGrammar::BackgroundKeywordList, 0, nullptr},
    {qsid_background_attachment, TGrammar::BackgroundKeywordList, 0, nullptr},
    {qsid_background_origin, TGrammar::BackgroundKeywordList, 0, nullptr},
    {qsid_background_clip, TGrammar::BackgroundKeywordList, 0, nullptr},
    {qsid_list_style, TGrammar::ListStyle, 0, nullptr},
    {qsid_font, TGrammar::Font, 0, nullptr},
    {qsid_text_decoration, TGrammar::TextDecoration, 0, nullptr},
    {qsid_text_decoration_line, TGrammar::TextDecorationLine, 0, nullptr},
    {qsid_text_emphasis, TGrammar::TextEmphasis, 0, nullptr},
    {qsid_text_emphasis_position, TGrammar::TextEmphasisPosition, 0, nullptr},
    {qsid_flex, TGrammar::Flex, 0, nullptr},
    {qsid_flex_flow, TGrammar::FlexFlow, 0, nullptr},
    {qsid_gap, TGrammar::Gap, lfSize, "normal"},
    {qsid_align_items, TGrammar::Alignment, 0, nullptr},
    {qsid_align_self, TGrammar::Alignment, 0, nullptr},
    {qsid_justify_items, TGrammar::Alignment, 0, nullptr},
    {qsid_justify_self, TGrammar::Alignment, 0, nullptr},
    {qsid_grid_template_columns, TGrammar::GridTemplate, 0, nullptr},
    {qsid_grid_template_rows, TGrammar::GridTemplate, 0, nullptr},
    {qsid_grid_column, TGrammar::GridLinePair, 0, nullptr},
    {qsid_grid_row, TGrammar::GridLinePair, 0, nullptr},
};

// Turns the row list into a direct lookup by id. A null entry means the property has no grammar of
// its own. Should an id appear twice in the list, the later row would win.
struct TDispatch {
  std::array<const TDispatchRow*, qsid__count> byId{};
  TDispatch()
  {
    for (const TDispatchRow& row : DispatchRows)
      byId[static_cast<size_t>(row.Id)] = &row;
  }
};

// Ids beyond the fixed range, custom properties among them, give null, and AddProperty then
// decides whether to store the raw tokens.
const TDispatchRow* DispatchRowOf(int id)
{
  static const TDispatch dispatch;
  if (id < 0 || id >= qsid__count)
    return nullptr;
  return dispatch.byId[static_cast<size_t>(id)];
}

// Older or alternative names share the storage of the name they stand for, so both compete in one
// cascade: after "word-wrap: normal; overflow-wrap: anywhere" there is one value, the later one.
// The aliases have no row in DispatchRows, so the mapping has to come before the lookup.
int AliasOf(int id)
{
  switch (id) {
    case qsid_word_wrap: return qsid_overflow_wrap;
    case qsid_grid_gap: return qsid_gap;
    case qsid_grid_row_gap: return qsid_row_gap;
    case qsid_grid_column_gap: return qsid_column_gap;
    case qsid_font_variant_caps: return qsid_font_variant;
    default: return id;
  }
}

// The default stands for the bottom-left corner, so pass nothing but the four corner ids. The
// CornerRadius rows in the dispatch table are exactly those.
int CornerRadiusX(int id)
{
  switch (id) {
    case qsid_border_top_left_radius: return qsid_border_top_left_radius_x;
    case qsid_border_top_right_radius: return qsid_border_top_right_radius_x;
    case qsid_border_bottom_right_radius: return qsid_border_bottom_right_radius_x;
    default: return qsid_border_bottom_left_radius_x;
  }
}

int CornerRadiusY(int id)
{
  switch (id) {
    case qsid_border_top_left_radius: return qsid_border_top_left_radius_y;
    case qsid_border_top_right_radius: return qsid_border_top_right_radius_y;
    case qsid_border_bottom_right_radius: return qsid_border_bottom_right_radius_y;
    default: return qsid_border_bottom_left_radius_y;
  }
}

// A delimiter token has its character code as Kind. The cast to unsigned char keeps a character
// above 127 from turning negative where char is signed. Null is simply not a delimiter.
bool IsDelimiter(const TQuillonCssToken* t, char c) { return t && t->Kind == static_cast<unsigned char>(c); }

}  // namespace

// Stores the word's position in the property's keyword list and answers whether a value was added.
// A false result leaves the block untouched.
bool TQuillonStyle::ParseKeywordProperty(int id, const TQuillonCssToken* t, bool important)
{
  const std::string word = TokenIdentOf(t);
  if (word.empty())
    return false;
  int index = IndexOfDelimited(word, KeywordsOf(id), -1, ';');
  if (index < 0) {
    // Words the lists do not contain are mapped to the position of an equivalent: "initial" gives
    // inline (2) for display and visible (0) for visibility, and "oblique" gives italic (1).
    if (word == "initial" && id == qsid_display)
      index = 2;
    else if (word == "initial" && id == qsid_visibility)
      index = 0;
    else if (word == "oblique" && id == qsid_font_style)
      index = 1;
    else
      return false;
  }
  // The longer list makes the other caps variants valid, but they are all stored as small-caps:
  // "unicase" is found at 5 and becomes 1.
  if (id == qsid_font_variant && index > 1)
    index = 1;
  AddValue(id, TQuillonPropertyValue::CreateKeyword(index, important));
  return true;
}

// Numbers and percentages both end up in the range 0 to 1. The percentage is clamped before the
// division, so 150% becomes 100 and then 1, and 50% becomes 0.5.
void TQuillonStyle::ParseOpacity(const TQuillonCssToken* t, bool important)
{
  if (!t)
    return;
  if (t->Kind == cssTokNumber)
    AddValue(qsid_opacity, TQuillonPropertyValue::CreateNumber(std::clamp(t->Number, 0.0f, 1.0f), important));
  else if (t->Kind == cssTokPercentage)
    AddValue(qsid_opacity, TQuillonPropertyValue::CreateNumber(std::clamp(t->Number, 0.0f, 100.0f) / 100.0f, important));
}

// Accepts a number or "width / height", with "auto" allowed before or after it and then ignored.
// In "auto 16 / 9" there are four tokens, first moves to 1, last is 3, and the ratio is about
// 1.778.
void TQuillonStyle::ParseAspectRatio(const TQuillonCssTokenList& value, bool important)
{
  int first = 0;
  int last = value.Count() - 1;
  // A lone "auto" must not be cut off, or the range would be empty. It stays, is not a number, and
  // so nothing is stored.
  if (last > 0) {
    if (TokenIdentOf(value[0]) == "auto")
      first = 1;
    else if (TokenIdentOf(value[last]) == "auto")
      last = last - 1;
  }
  // Zero doubles as "no valid ratio". A zero or negative number, or a pair with such a part,
  // therefore fails the test below and adds nothing.
  double ratio = 0;
  if (first == last && value[first]->Kind == cssTokNumber) {
    ratio = value[first]->Number;
  } else if (first + 2 == last && value[first]->Kind == cssTokNumber && value[first]->Number > 0 &&
             IsDelimiter(value[first + 1], '/') && value[last]->Kind == cssTokNumber && value[last]->Number > 0) {
    ratio = static_cast<double>(value[first]->Number) / static_cast<double>(value[last]->Number);
  }
  if (ratio > 0)
    AddValue(qsid_aspect_ratio,
             TQuillonPropertyValue::CreateNumber(static_cast<float>(std::clamp(ratio, 1.0000000116860974E-7, 1E7)), important));
}

void TQuillonStyle::ParseGridLineValue(int id, const TQuillonCssTokenList& value, bool important)
{
  auto isInteger = [](const TQuillonCssToken* t) { return t->Kind == cssTokNumber && !t->RealNumber; };
  if (value.Count() == 1) {
    const TQuillonCssToken* t = value[0];
    if (TokenIdentOf(t) == "auto") {
      AddValue(id, TQuillonPropertyValue::CreateLength(TQuillonCssLength::CreatePredefined(0), important));
    } else if (isInteger(t) && t->Number > 0) {
      AddValue(id, TQuillonPropertyValue::CreateLength(
                       TQuillonCssLength::Create(t->Number, TQuillonCssUnits::cssUnitsNone), important));
    } else if (isInteger(t) && t->Number < 0) {
      AddValue(id, TQuillonPropertyValue::CreateLength(
                       TQuillonCssLength::Create(t->Number, TQuillonCssUnits::cssUnitsFr), important));
    }
  } else if (value.Count() == 2 && TokenIdentOf(value[0]) == "span" && isInteger(value[1]) && value[1]->Number > 0) {
    AddValue(id, TQuillonPropertyValue::CreateLength(
                     TQuillonCssLength::Create(-value[1]->Number, TQuillonCssUnits::cssUnitsNone), important));
  }
}

// Central entry for one declaration. The checks run from the general to the specific: tokens that
// cannot be parsed yet, then inherit, then aliases and overflow, then the property's grammar. The
// value must be free of whitespace and have its functions nested. Invalid input adds nothing and
// raises no error.
void TQuillonStyle::AddProperty(int propertyId, const TQuillonCssTokenList& value, const std::string& baseUrl,
                                bool important)
{
  int id = propertyId;
  // Only names outside the fixed ids can be custom property names.
  std::string customName;
  // Fixed ids skip the name lookup, which spares a string copy for ordinary properties. customName
  // stays empty unless the name starts with two dashes.
  if (id >= qsid__count) {
    customName = StringIdToName(id);
    if (!IsCustomName(customName, 2))
      customName.clear();
  }
  // An empty value is legal for a custom property but makes any other declaration invalid.
  if (value.Empty() && customName.empty())
    return;

  // With var() inside, the value's final shape is unknown, so no grammar can judge it yet. The
  // whole token list is stored under the id as given, even for a shorthand. The tokens are cloned
  // because the value stays with the caller, and the base URL goes along for URLs parsed later.
  if (ContainsVarFunction(value)) {
    auto copy = std::make_unique<TQuillonCssTokenList>(true);
    CloneCssTokens(value, *copy);
    TQuillonPropertyValue v = TQuillonPropertyValue::CreateTokens(std::move(copy), important, true);
    v.StringValue = baseUrl;
    AddValue(id, std::move(v));
    return;
  }
  // Without a context a relative calc cannot be computed, so its tokens wait for
  // ResolveDeferredProperty. During that call CalcContext is set, this test fails, and the value
  // goes on to its grammar. The var() test has to come first, so deferred tokens never contain
  // var().
  if (!CalcContext && ContainsRelativeCalc(value)) {
    auto copy = std::make_unique<TQuillonCssTokenList>(true);
    CloneCssTokens(value, *copy);
    TQuillonPropertyValue v = TQuillonPropertyValue::CreateTokens(std::move(copy), important, false);
    v.CalcDeferred = true;
    v.StringValue = baseUrl;
    AddValue(id, std::move(v));
    return;
  }

  // Null unless the value is exactly one token. Single-token grammars work on t alone, so
  // "display: block flex" is not mistaken for its first word.
  const TQuillonCssToken* t = value.Count() == 1 ? value[0] : nullptr;
  const std::string word = TokenIdentOf(t);
  // Handled ahead of the dispatch, so the grammars do not need to know the word.
  if (word == "inherit") {
    AddInherit(id, important);
    return;
  }

  id = AliasOf(id);
  // qsid_overflow doubles as the storage of the vertical axis, while the horizontal one has its
  // own id. The original property has to be remembered before overflow-y is mapped onto it,
  // because only the real shorthand may touch overflow-x.
  const bool wasOverflow = id == qsid_overflow;
  if (id == qsid_overflow_y)
    id = qsid_overflow;
  // A single word sets both axes: the horizontal one is stored here, and the vertical one follows
  // through the Keyword grammar below.
  if (wasOverflow && value.Count() == 1) {
    int index = IndexOfDelimited(word, OverflowKeywords, -1, ';');
    if (index >= 0)
      AddValue(qsid_overflow_x, TQuillonPropertyValue::CreateKeyword(index, important));
  }
  // Two words give the horizontal axis first: "overflow: hidden scroll" stores 1 in overflow-x and
  // 2 in overflow. If either word is unknown, neither axis changes. Two words on overflow-y are
  // invalid and end here as well.
  if (id == qsid_overflow && value.Count() == 2) {
    if (wasOverflow) {
      int x = IndexOfDelimited(TokenIdentOf(value[0]), OverflowKeywords, -1, ';');
      int y = IndexOfDelimited(TokenIdentOf(value[1]), OverflowKeywords, -1, ';');
      if (x >= 0 && y >= 0) {
        AddValue(qsid_overflow_x, TQuillonPropertyValue::CreateKeyword(x, important));
        AddValue(qsid_overflow, TQuillonPropertyValue::CreateKeyword(y, important));
      }
    }
    return;
  }

  const TDispatchRow* row = DispatchRowOf(id);
  // Custom properties keep their tokens unparsed, as their meaning depends on where var() uses
  // them. An empty list is stored too, since "--x:" is a valid declaration. Other names without a
  // grammar are ignored.
  if (!row) {
    if (IsCustomName(customName, 3) && (value.Empty() || IsValidDeclarationValue(value, 0))) {
      auto copy = std::make_unique<TQuillonCssTokenList>(true);
      CloneCssTokens(value, *copy);
      TQuillonPropertyValue v = TQuillonPropertyValue::CreateTokens(std::move(copy), important, false);
      v.StringValue = baseUrl;
      AddValue(id, std::move(v));
    }
    return;
  }

  // Each case stores a value only when its parser accepts the input, so a bad declaration never
  // disturbs an earlier good one.
  switch (row->Grammar) {
    case TGrammar::None:
      break;
    case TGrammar::Keyword:
      ParseKeywordProperty(id, t, important);
      break;
    case TGrammar::Length:
      AddLength(id, t, row->Keywords, row->Flags, important);
      break;
    case TGrammar::ColorCurrentInherit: {
      TQuillonWebColor c;
      // Defining color by currentcolor would refer to itself; CSS gives it the parent's colour,
      // which is what inherit does.
      if (word == "currentcolor")
        AddInherit(qsid_color, important);
      else if (ParseColor(t, c))
        AddValue(id, TQuillonPropertyValue::CreateColor(c, important));
      break;
    }
    case TGrammar::Color: {
      TQuillonWebColor c;
      if (ParseColor(t, c))
        AddValue(id, TQuillonPropertyValue::CreateColor(c, important));
      break;
    }
    case TGrammar::ColorOrAuto: {
      TQuillonWebColor c;
      if (ParseColorOrAuto(t, c))
        AddValue(id, TQuillonPropertyValue::CreateColor(c, important));
      break;
    }
    case TGrammar::BorderWidth: {
      TQuillonCssLength w;
      if (ParseBorderWidth(t, w))
        AddValue(id, TQuillonPropertyValue::CreateLength(w, important));
      break;
    }
    // outline-style has no row in KeywordRows, so it cannot go through ParseKeywordProperty and is
    // given the border style list directly.
    case TGrammar::OutlineStyle: {
      int32_t index;
      if (ParseKeywordIndex(t, BorderStyleKeywords, 0, index))
        AddValue(id, TQuillonPropertyValue::CreateKeyword(index, important));
      break;
    }
    case TGrammar::FontWeight: {
      TQuillonCssLength w;
      if (ParseFontWeight(t, w))
        AddValue(id, TQuillonPropertyValue::CreateLength(w, important));
      break;
    }
    case TGrammar::FontFamily: {
      std::string families;
      if (ParseFontFamilyList(value, 0, families))
        AddValue(id, TQuillonPropertyValue::CreateString(std::move(families), important));
      break;
    }
    // The base URL is stored as a property of its own, right after the image and with the same
    // importance. That way the two win or lose together, and a relative URL keeps the base it was
    // written against.
    case TGrammar::ListStyleImage: {
      std::string url;
      if (ParseImageUrl(t, url)) {
        AddValue(qsid_list_style_image, TQuillonPropertyValue::CreateString(std::move(url), important));
        AddValue(qsid_list_style_image_baseurl, TQuillonPropertyValue::CreateString(baseUrl, important));
      }
      break;
    }
    // One corner is split into a horizontal and a vertical radius, each stored under its own id.
    case TGrammar::CornerRadius: {
      TQuillonCssLength a, b;
      if (ParseLengthPair(value, row->Flags, a, b)) {
        AddValue(CornerRadiusX(id), TQuillonPropertyValue::CreateLength(a, important));
        AddValue(CornerRadiusY(id), TQuillonPropertyValue::CreateLength(b, important));
      }
      break;
    }
    // The two lengths go to internal properties, horizontal first, so border-spacing itself is
    // never stored as a parsed length.
    case TGrammar::BorderSpacing: {
      TQuillonCssLength a, b;
      if (ParseLengthPair(value, row->Flags, a, b)) {
        AddValue(qsid__quillon_border_spacing_x, TQuillonPropertyValue::CreateLength(a, important));
        AddValue(qsid__quillon_border_spacing_y, TQuillonPropertyValue::CreateLength(b, important));
      }
      break;
    }
    case TGrammar::RadiusAxis: {
      TQuillonCssLength lengths[4];
      int count = ParseBoxLengths(value, row->Flags, "", lengths);
      // Only the first corner's id is passed on. The four corner ids of an axis follow one another
      // in the id list, clockwise from top left, and that order must stay as it is. The same holds
      // for the box sides further down.
      if (count > 0)
        AddBoxLengths(id == qsid_border_radius_x ? qsid_border_top_left_radius_x : qsid_border_top_left_radius_y,
                      lengths, count, important);
      break;
    }
    // Negative factors are invalid and dropped, not clamped to 0.
    case TGrammar::FlexFactor:
      if (t && t->Kind == cssTokNumber && t->Number >= 0)
        AddValue(id, TQuillonPropertyValue::CreateNumber(t->Number, important));
      break;
    case TGrammar::Opacity:
      ParseOpacity(t, important);
      break;
    case TGrammar::AspectRatio:
      ParseAspectRatio(value, important);
      break;
    // Only whole numbers qualify; 1.5 is flagged as a real number and ignored.
    case TGrammar::Order:
      // Clamped to the 32-bit range before rounding: the number can be as large as 1e30.
      if (t && t->Kind == cssTokNumber && !t->RealNumber)
        AddValue(id, TQuillonPropertyValue::CreateKeyword(RoundToInt32(std::clamp(static_cast<double>(t->Number), -2147483648.0, 2147483647.0)), important));
      break;
    case TGrammar::GridLine:
      ParseGridLineValue(id, value, important);
      break;
    case TGrammar::Text: {
      std::string text;
      CssTokensToText(text, value, 0, -1, true);
      AddValue(id, TQuillonPropertyValue::CreateString(std::move(text), important));
      break;
    }
    // Keeps one list entry per top-level token.
    case TGrammar::TextList: {
      auto list = std::make_unique<std::vector<std::string>>();
      std::string text;
      for (const TQuillonCssToken* item : value) {
        CssTokenToText(item, text, true);
        list->push_back(text);
      }
      AddValue(id, TQuillonPropertyValue::CreateStringList(std::move(list), important));
      break;
    }
    // Both share one path and differ in their table row: margins accept "auto" and negative
    // lengths, padding neither. A count of 0 means the value was invalid.
    case TGrammar::Margin:
    case TGrammar::Padding: {
      TQuillonCssLength lengths[4];
      int count = ParseBoxLengths(value, row->Flags, row->Keywords, lengths);
      if (count > 0)
        AddBoxLengths(row->Grammar == TGrammar::Margin ? qsid_margin_top : qsid_padding_top, lengths, count, important);
      break;
    }
    case TGrammar::BorderWidths: {
      TQuillonCssLength widths[4];
      int count = ParseBoxBorderWidths(value, widths);
      if (count > 0)
        AddBoxLengths(qsid_border_top_width, widths, count, important);
      break;
    }
    case TGrammar::BorderStyles: {
      int32_t styles[4];
      int count = ParseBoxKeywords(value, BorderStyleKeywords, styles);
      if (count > 0)
        AddBoxKeywords(qsid_border_top_style, styles, count, important);
      break;
    }
    case TGrammar::BorderColors: {
      TQuillonWebColor colors[4];
      int count = ParseBoxColors(value, colors);
      if (count > 0)
        AddBoxColors(qsid_border_top_color, colors, count, important);
      break;
    }
    case TGrammar::Border:
      ParseBorder(value, important);
      break;
    case TGrammar::BorderSide:
      ParseBorderSide(id, value, important);
      break;
    case TGrammar::Outline:
      ParseOutline(value, important);
      break;
    case TGrammar::BorderRadius:
      ParseBorderRadius(value, important);
      break;
    // The image-bearing grammars receive the base URL as well, since a relative image address
    // means nothing without it.
    case TGrammar::Background:
      ParseBackground(value, baseUrl, important);
      break;
    case TGrammar::BackgroundImage:
      ParseBackgroundImage(value, baseUrl, important);
      break;
    case TGrammar::BackgroundPosition:
      ParseBackgroundPosition(value, important);
      break;
    case TGrammar::BackgroundSize:
      ParseBackgroundSize(value, important);
      break;
    // Four properties share this parser, and the id tells it which one is meant; each has its own
    // list in KeywordRows.
    case TGrammar::BackgroundKeywordList:
      ParseBackgroundKeywordList(id, value, important);
      break;
    case TGrammar::ListStyle:
      ParseListStyle(value, baseUrl, important);
      break;
    case TGrammar::Font:
      ParseFont(value, important);
      break;
    case TGrammar::TextDecoration:
      ParseTextDecoration(value, important);
      break;
    case TGrammar::TextDecorationLine:
      ParseTextDecorationLine(value, important);
      break;
    case TGrammar::TextEmphasis:
      ParseTextEmphasis(value, important);
      break;
    case TGrammar::TextEmphasisPosition:
      ParseTextEmphasisPosition(value, important);
      break;
    case TGrammar::Flex:
      ParseFlex(value, important);
      break;
    case TGrammar::FlexFlow:
      ParseFlexFlow(value, important);
      break;
    // The first length is the row gap and the second the column gap; a single one serves both.
    // "gap: 10px 20px" stores 10px for rows and 20px for columns, "gap: 10px" stores 10px twice.
    case TGrammar::Gap: {
      TQuillonCssLength lengths[4];
      int count = ParseBoxLengths(value, row->Flags, row->Keywords, lengths);
      if (count > 0) {
        AddValue(qsid_row_gap, TQuillonPropertyValue::CreateLength(lengths[0], important));
        AddValue(qsid_column_gap, TQuillonPropertyValue::CreateLength(count >= 2 ? lengths[1] : lengths[0], important));
      }
      break;
    }
    // The four properties with this grammar share one keyword list, so the id only decides where
    // the result is stored.
    case TGrammar::Alignment:
      ParseAlignment(id, value, important);
      break;
    case TGrammar::GridTemplate:
      ParseGridTemplate(id, value, important);
      break;
    case TGrammar::GridLinePair:
      ParseGridLine(id, value, important);
      break;
  }
}
