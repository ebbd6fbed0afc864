/*
 * Computes an element's style record from its declared values and its parent's computed record,
 * which must be ready first. Compute runs in a fixed order: color and keywords, display
 * correction, fonts, deferred calc() values, then lengths, borders, background, flex and grid,
 * because later steps read fields set by earlier ones. For the length of one computation, a
 * thread-local table speeds up lookups of declared values and LengthContext holds the viewport and
 * root font size. Clone, SameAs, ShareHash and Shareable let elements with identical results share
 * one record.
 */
#include "Quillon.CssProperties.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>

#include "Quillon.Container.h"
#include "Quillon.FontDescription.h"
#include "Quillon.StringId.h"

namespace cssgetters {

namespace {

// While one element's style is computed, its declared values by property id. The values live in
// separately allocated hash nodes spread over the heap, and a computation looks up well over a
// hundred properties, present or not: the table is filled by one pass over the buckets, whose
// memory loads overlap, and each lookup is then one array read.
struct TDeclaredIndex {
  const TQuillonStyleElement* Element = nullptr;
  const TQuillonCssProperties* ParentStyle = nullptr;  // the parent's computed style, or nullptr
  const TQuillonStyle* Style = nullptr;
  size_t Count = 0;  // the number of declared values when filled: a value added since refills it
  // Entries point at the values inside the style's hash nodes, which stay in place when the table
  // rehashes. Null means the property is not declared. The array has no initial contents, so it
  // must not be read before Fill.
  const TQuillonPropertyValue* ById[qsid__count];

  void Fill(const TQuillonStyle& style)
  {
    Style = &style;
    Count = style.Values.size();
    const auto& values = style.Values;
    // First ask for every bucket's first node, which lets the loads overlap; the walk below
    // then finds them near at hand.
    for (size_t n = 0, buckets = values.bucket_count(); n < buckets; ++n) {
      const auto it = values.begin(n);
      if (it != values.end(n)) {
        const char* node = reinterpret_cast<const char*>(&*it);
        // Two 64-byte steps cover the start of the node. A prefetch does not fault, so reaching
        // past the end of a small node does no harm.
        __builtin_prefetch(node);
        __builtin_prefetch(node + 64);
      }
    }
    // A refill reuses the array, so entries from the previous pass have to be cleared first.
    std::fill(std::begin(ById), std::end(ById), nullptr);
    // Walks the buckets in the same order as the prefetch loop. Ids outside the array are left out
    // here, and Declared looks them up in the style directly.
    for (size_t n = 0, buckets = values.bucket_count(); n < buckets; ++n)
      for (auto it = values.begin(n); it != values.end(n); ++it)
        if (it->first >= 0 && it->first < qsid__count)
          ById[it->first] = &it->second;
  }
};

// Points into a TDeclaredIndexScope on this thread's stack, or is null when no computation is
// running. Each thread has its own, so computations on different threads do not see each other's
// table.
thread_local TDeclaredIndex* CurrentIndex = nullptr;

// Puts the element's table in place for the length of a computation; inner scopes over the same
// element keep the outer table.
class TDeclaredIndexScope {
public:
  // When the element has no declared style, the outer table stays current. That is harmless,
  // because readers compare Element before they use a table and fall back to the element itself.
  explicit TDeclaredIndexScope(const TQuillonStyleElement& element) : saved_(CurrentIndex)
  {
    if (saved_ != nullptr && saved_->Element == &element)
      return;
    const TQuillonStyle* style = element.DeclaredStyle();
    if (style == nullptr)
      return;
    index_.Element = &element;
    const TQuillonStyleElement* parent = element.ParentElement();
    // Fetched once here and reused by InheritFrom for the whole scope, so the parent's computed
    // style must not be replaced while the scope lives.
    index_.ParentStyle = parent ? parent->ComputedStyle() : nullptr;
    index_.Fill(*style);
    CurrentIndex = &index_;
  }
  // Scopes nest like a stack, so putting back the saved pointer is right in each case, also when
  // the constructor returned early and changed nothing.
  ~TDeclaredIndexScope() { CurrentIndex = saved_; }
  // A copy would hold a second table while CurrentIndex still pointed into the first.
  TDeclaredIndexScope(const TDeclaredIndexScope&) = delete;
  TDeclaredIndexScope& operator=(const TDeclaredIndexScope&) = delete;

private:
  TDeclaredIndex* saved_;
  TDeclaredIndex index_;
};

}  // namespace

// Returns a reference to the declared value, or to a shared empty value when there is none, so
// callers can test Kind without a null check. The reference is good only as long as the style
// keeps that value.
const TQuillonPropertyValue& Declared(const TQuillonStyleElement& element, int propertyId)
{
  static const TQuillonPropertyValue none;
  TDeclaredIndex* index = CurrentIndex;
  if (index != nullptr && index->Element == &element && propertyId >= 0 && propertyId < qsid__count) {
    // A changed number of values means the style gained or lost entries since the fill, so the
    // pointers are collected again. A value overwritten in its node is seen through the existing
    // pointer and needs no refill.
    if (index->Count != index->Style->Values.size())
      index->Fill(*index->Style);
    const TQuillonPropertyValue* v = index->ById[propertyId];
    return v != nullptr ? *v : none;
  }
  const TQuillonStyle* style = element.DeclaredStyle();
  return style ? style->GetProperty(propertyId) : none;
}

// Gives the record to inherit from, or null when the property's default applies. For an inherited
// property it answers with the parent even if a value is declared, so the caller must look at the
// declared value first. The root has no parent and gets null.
const TQuillonCssProperties* InheritFrom(const TQuillonStyleElement& element, const TQuillonPropertyValue& value,
                                         bool inherited)
{
  if (!inherited && value.Kind != TQuillonValueKind::vkInherit)
    return nullptr;
  if (const TDeclaredIndex* index = CurrentIndex; index != nullptr && index->Element == &element)
    return index->ParentStyle;
  const TQuillonStyleElement* parent = element.ParentElement();
  return parent ? parent->ComputedStyle() : nullptr;
}

}  // namespace cssgetters

using cssgetters::Declared;

// Does not inherit: a value of any other kind, vkInherit included, gives def. The pointer refers
// to the declared list itself, so a caller that wants to convert the lengths must copy it first.
const std::vector<TQuillonCssLength>* GetValueListProperty(const TQuillonStyleElement& element, int propertyId,
                                                           const std::vector<TQuillonCssLength>* def)
{
  const TQuillonPropertyValue& v = Declared(element, propertyId);
  if (v.Kind == TQuillonValueKind::vkLengthList && v.LengthList)
    return v.LengthList.get();
  return def;
}

// ---------------------------------------------------------------------------------------------
// Lengths

TQuillonLengthContext InitLengthContext(const TQuillonStyleElement* element)
{
  // The root font size comes from the container's default, or 16 without a container, and is
  // replaced by the root element's computed size when there is one above zero.
  TQuillonLengthContext context;
  context.Container = element ? element->GetContainer() : nullptr;
  context.MediaFeatures.Clear();
  if (context.Container) {
    context.Container->GetMediaFeatures(context.MediaFeatures);
    context.RootFontSize = context.Container->GetDefaultFontSize();
  } else {
    context.RootFontSize = 16;
  }
  if (element) {
    const TQuillonStyleElement* top = element;
    while (const TQuillonStyleElement* parent = top->ParentElement())
      top = parent;
    // The root cannot use its own size for rem, because that size is still being computed. With a
    // default of 16, "2rem" on the root gives 32px; on a descendant of a 20px root it gives 40px.
    if (top != element) {
      const TQuillonCssProperties* style = top->ComputedStyle();
      if (style && style->FontSize.GetValue() > 0)
        context.RootFontSize = style->FontSize.GetValue();
    }
  }
  return context;
}

float LengthToPixels(const TQuillonCssLength& length, const TQuillonFontMetrics& metrics,
                     const TQuillonLengthContext& context)
{
  if (length.IsPredefined())
    return 0;
  const double v = length.GetValue();
  const double vw = context.MediaFeatures.Width, vh = context.MediaFeatures.Height;
  double result = v;
  using U = TQuillonCssUnits;
  switch (length.GetUnits()) {
  case U::cssUnitsEm: result = v * metrics.FontSize; break;
  case U::cssUnitsEx: result = v * metrics.XHeight; break;
  case U::cssUnitsCh: result = v * metrics.ChWidth; break;
  case U::cssUnitsRem: result = v * context.RootFontSize; break;
  // Container units count against the viewport here. Only the font size, in ComputeFonts, looks
  // for an ancestor's width.
  case U::cssUnitsVw:
  case U::cssUnitsCqw:
  case U::cssUnitsCqi: result = v * vw / 100; break;
  case U::cssUnitsVh:
  case U::cssUnitsCqh:
  case U::cssUnitsCqb: result = v * vh / 100; break;
  case U::cssUnitsVmin:
  case U::cssUnitsCqmin: result = v * std::min(vw, vh) / 100; break;
  case U::cssUnitsVmax:
  case U::cssUnitsCqmax: result = v * std::max(vw, vh) / 100; break;
  case U::cssUnitsIn:
  case U::cssUnitsCm:
  case U::cssUnitsMm:
  case U::cssUnitsPt:
  case U::cssUnitsPc: {
    float px = 0;
    CssAbsoluteToPixels(length.GetValue(), length.GetUnits(), px);
    result = px;
    break;
  }
  default: break;
  }
  return ClampLengthValue(result);
}

// Turns a length into px in place. Plain numbers, percentages, fr and calc() stay as they are,
// since what they relate to is not known here. A second call changes nothing, as the result is
// already px.
void ComputeLength(TQuillonCssLength& length, const TQuillonFontMetrics& metrics, const TQuillonLengthContext& context)
{
  if (length.IsPredefined())
    return;
  using U = TQuillonCssUnits;
  const U units = length.GetUnits();
  // Px lengths return just below without passing through LengthToPixels, so out-of-range, infinite
  // and NaN values have to be clamped here.
  if (units == U::cssUnitsPx && (!std::isfinite(length.Value) || std::fabs(length.Value) > 10000000))
    length.Value = ClampLengthValue(length.Value);
  if (units == U::cssUnitsNone || units == U::cssUnitsPercentage || units == U::cssUnitsPx ||
      units == U::cssUnitsFr || units == U::cssUnitsCalc)
    return;
  length = TQuillonCssLength::Create(LengthToPixels(length, metrics, context), U::cssUnitsPx);
}

// ---------------------------------------------------------------------------------------------
// The record

namespace {

TQuillonCssLength Px(float v)
{
  return TQuillonCssLength::Create(v, TQuillonCssUnits::cssUnitsPx);
}

TQuillonCssLength Number(float v)
{
  return TQuillonCssLength::Create(v, TQuillonCssUnits::cssUnitsNone);
}

TQuillonCssLength Predef(int32_t v)
{
  return TQuillonCssLength::CreatePredefined(v);
}

// Null for the root and for a parent without a computed style; callers then use their defaults.
const TQuillonCssProperties* ParentStyle(const TQuillonStyleElement& element)
{
  const TQuillonStyleElement* parent = element.ParentElement();
  return parent ? parent->ComputedStyle() : nullptr;
}

// Blockification of an element that is positioned, floated or the root.
uint8_t Blockify(uint8_t display, bool root)
{
  if (display == DisplayInlineTable)
    return DisplayTable;
  // The range test depends on the table display constants lying next to each other in the
  // enumeration, from caption to row group.
  if (display == DisplayInline || display == DisplayInlineBlock ||
      (display >= DisplayTableCaption && display <= DisplayTableRowGroup))
    return DisplayBlock;
  // A list item keeps its display when it is floated or positioned, and becomes a block only as
  // the root.
  if (root && display == DisplayListItem)
    return DisplayBlock;
  return display;
}

// Blockification of a flex or grid item.
uint8_t BlockifyItem(uint8_t display, bool grid)
{
  if (display == DisplayInline || display == DisplayInlineBlock)
    return DisplayBlock;
  if (display == DisplayInlineTable)
    return DisplayTable;
  if (display == DisplayInlineFlex)
    return DisplayFlex;
  if (grid && display == DisplayInlineGrid)
    return DisplayGrid;
  return display;
}

// Reads integer properties in a fixed order of preference: a declared keyword, then the parent's
// value if the property inherits or says so, then the default. The caller supplies parentValue
// already guarded against a null parent.
int32_t DeclaredInt(const TQuillonStyleElement& element, int id, bool inherited, int32_t def, int32_t parentValue,
                    const TQuillonCssProperties* parent)
{
  const TQuillonPropertyValue& v = Declared(element, id);
  if (v.Kind == TQuillonValueKind::vkKeyword)
    return v.IntValue;
  if ((inherited || v.Kind == TQuillonValueKind::vkInherit) && parent)
    return parentValue;
  return def;
}

float RoundHalfEven(double v)
{
  // With the default rounding mode, ties go to the even neighbour: 12.5 becomes 12 and 13.5
  // becomes 14.
  return static_cast<float>(std::nearbyint(v));
}

}  // namespace

// The background record is created up front because ComputeBackground and Clone write into it
// without allocating one.
TQuillonCssProperties::TQuillonCssProperties() : Background(std::make_unique<TQuillonBackground>()) {}

// The record keeps percentage radii as declared, so they are resolved here against the box size
// the caller passes. An element without a computed style gets default radii.
TQuillonBorderRadiuses ComputedBorderRadii(const TQuillonStyleElement& element, float width, float height)
{
  const TQuillonCssProperties* style = element.ComputedStyle();
  return style ? style->Borders.Radius.CalcPercents(width, height) : TQuillonBorderRadiuses{};
}

// A keyword gives 0, and other values are rounded to the nearest integer.
int32_t TQuillonCssProperties::GetZIndex() const
{
  if (ZIndex.IsPredefined())
    return 0;
  const double v = ZIndex.GetValue();
  // NaN fails both range comparisons below and would reach the cast, so it is handled first. The
  // limits are needed because casting an out-of-range double to an integer is undefined: 3e9 gives
  // 2147483647.
  if (std::isnan(v))
    return 0;
  if (v >= 2147483648.0)
    return 2147483647;
  if (v <= -2147483648.0)
    return -2147483647;
  return static_cast<int32_t>(std::nearbyint(v));
}

// Replaces currentcolor by this record's Color, so Color must be computed before this is called.
// Compute clears the flag on Color, which makes the substituted value final.
TQuillonWebColor TQuillonCssProperties::GetColorOrCurrent(const TQuillonStyleElement& element, int propertyId,
                                                          bool inherited, const TQuillonWebColor& def,
                                                          TQuillonWebColor TQuillonCssProperties::*field) const
{
  TQuillonWebColor c;
  GetColorProperty(element, c, propertyId, inherited, def, field);
  if (c.IsCurrentColor)
    c = Color;
  return c;
}

// During Compute the shared context is returned. Otherwise a new one is built in own, which the
// caller provides so that the reference outlives this call. Reusing the shared context saves a
// walk to the root and a query to the container.
const TQuillonLengthContext& TQuillonCssProperties::Context(const TQuillonStyleElement& element,
                                                            TQuillonLengthContext& own) const
{
  if (LengthContext)
    return *LengthContext;
  own = InitLengthContext(&element);
  return own;
}

// Adjusts Display and Float to each other once both and Position have been read. ComputeFonts
// tests all three, so this has to run before it.
void TQuillonCssProperties::DisplayFixup(const TQuillonStyleElement& element)
{
  // An element that is not displayed keeps that value; the early return stops it from being turned
  // into a block.
  if (Display == DisplayNone) {
    Float = 0;
    return;
  }
  // Position is tested before Float because these two positions switch floating off. The order
  // also means that a floated root is treated as a float, not as the root.
  if (Position == 2 || Position == 3) {
    Float = 0;
    Display = Blockify(Display, false);
  } else if (Float != 0) {
    Display = Blockify(Display, false);
  } else if (!element.ParentElement()) {
    Display = Blockify(Display, true);
  } else if (element.IsReplaced() && Display == DisplayInline) {
    Display = DisplayInlineBlock;
  }
}

// Resolves family, size, weight, decoration and emphasis in that order, then asks the document for
// a matching font. Color, Display, Float and Position must be set already. The metrics it leaves
// behind are the base for the font-relative lengths computed afterwards.
void TQuillonCssProperties::ComputeFonts(const TQuillonStyleElement& element)
{
  TQuillonLengthContext own;
  const TQuillonLengthContext& context = Context(element, own);
  const TQuillonCssProperties* parent = ParentStyle(element);
  TQuillonContainer* container = context.Container;
  const float D = container ? container->GetDefaultFontSize() : 16;
  GetStringProperty(element, FontFamily, qsid_font_family, true,
                    container ? container->GetDefaultFontName() : std::string("serif"),
                    &TQuillonCssProperties::FontFamily);
  // The parent's size is the base for em and percentage font sizes; the root uses the default
  // size.
  const double P = parent ? parent->FontSize.GetValue() : D;
  const float vw = context.MediaFeatures.Width, vh = context.MediaFeatures.Height;
  TQuillonStyle* declared = element.DeclaredStyle();
  if (declared) {
    const TQuillonPropertyValue& v = declared->GetProperty(qsid_font_size);
    // The font size is resolved ahead of the other deferred values because em means the parent's
    // size here and the element's own size elsewhere. Under a 20px parent, calc(1em + 2px) gives
    // 22px. The element's own metrics do not exist yet, so only em, rem and the viewport are
    // filled in.
    if (v.Kind == TQuillonValueKind::vkTokens && v.CalcDeferred) {
      TQuillonCalcContext calc;
      calc.Em = static_cast<float>(P);
      calc.Rem = context.RootFontSize;
      calc.ViewportWidth = vw;
      calc.ViewportHeight = vh;
      declared->ResolveDeferredProperty(qsid_font_size, calc);
    }
  }
  TQuillonCssLength size;
  // With nothing declared and no parent, keyword 3 applies, the middle of the absolute sizes. An
  // inherited size arrives as a plain number.
  GetLengthProperty(element, size, qsid_font_size, true, Predef(3),
                    [](const TQuillonCssProperties& p) { return p.FontSize; });
  double px = P;
  const bool keyword = size.IsPredefined();
  using U = TQuillonCssUnits;
  const U units = size.GetUnits();
  // The size of an absolute-size keyword (0 xx-small .. 6 xx-large) for a family kind.
  const auto keywordSize = [D](int k, bool mono) {
    const double B = mono ? 13 : D;
    // The table has one row for each base size from 9 to 16, and other bases are multiplied by a
    // factor. A base of 16 picks the last row, where keyword 3 gives 16; the monospace base of 13
    // picks row 4, where it gives 13. A base of 20 lies outside, so keyword 4 gives 20 * 6/5 = 24.
    const double R = std::nearbyint(B - 9);
    static const int table[8][7] = {{9, 9, 9, 9, 11, 14, 18},    {9, 9, 9, 10, 12, 15, 20},
                                    {9, 9, 9, 11, 13, 17, 22},   {9, 9, 10, 12, 14, 18, 24},
                                    {9, 9, 10, 13, 16, 20, 26},  {9, 9, 11, 14, 17, 21, 28},
                                    {9, 10, 12, 15, 17, 23, 30}, {9, 10, 13, 16, 18, 24, 32}};
    static const double factors[7] = {3.0 / 5, 3.0 / 4, 8.0 / 9, 1, 6.0 / 5, 3.0 / 2, 2};
    return (R >= 0 && R <= 7) ? table[static_cast<int>(R)][k] : B * factors[k];
  };
  // Whether the size stems from an explicit length somewhere up the chain (then a change of
  // family kind keeps it) and which keyword gave it, if any (then the keyword is looked up again).
  const TQuillonPropertyValue& declaredSize = Declared(element, qsid_font_size);
  const bool setHere = declaredSize.Kind != TQuillonValueKind::vkNone && declaredSize.Kind != TQuillonValueKind::vkInherit;
  bool absolute = parent ? parent->FontSizeAbsolute : false;
  int keywordIndex = parent ? parent->FontSizeKeyword : -1;
  // A size declared here cuts the link to an ancestor's keyword; the keyword branch below sets the
  // index again if the new size is one of the keywords 0 to 6.
  if (setHere)
    keywordIndex = -1;
  // Sizes relative to the parent do not set the flag but keep the inherited one. Under a 20px
  // parent, 0.8em therefore still counts as explicit and is not rescaled for a monospace family.
  if (!keyword && setHere && units != U::cssUnitsPercentage && units != U::cssUnitsEm && units != U::cssUnitsEx &&
      units != U::cssUnitsCh)
    absolute = true;
  if (keyword) {
    const int k = size.GetPredef();
    // These keywords do not depend on the parent, so they also end an inherited explicit size.
    // Keywords 7 and 8 step from the parent's size by a factor of 1.2: from 12px down to 10px or
    // up to 14.4px.
    if (k >= 0 && k <= 6) {
      px = keywordSize(k, IsMonospaceFamily(FontFamily));
      absolute = false;
      keywordIndex = k;
    } else if (k == 7)
      px = P / 1.2;
    else if (k == 8)
      px = P * 1.2;
    else
      px = P;
  } else if (units == U::cssUnitsPercentage) {
    px = P * size.GetValue() / 100;
  } else if (units >= U::cssUnitsCqw && units <= U::cssUnitsCqmax) {
    double W = 0;
    for (const TQuillonStyleElement* a = element.ParentElement(); a; a = a->ParentElement()) {
      const TQuillonCssProperties* s = a->ComputedStyle();
      if (!s)
        continue;
      if (!s->Width.IsPredefined() && s->Width.GetUnits() == U::cssUnitsPx) {
        W = s->Width.GetValue();
        break;
      }
      if (!s->MaxWidth.IsPredefined() && s->MaxWidth.GetUnits() == U::cssUnitsPx && s->MaxWidth.GetValue() > 0) {
        W = s->MaxWidth.GetValue();
        break;
      }
    }
    // Written as a negated comparison so that NaN also falls back to the viewport width, as do
    // zero and negative widths.
    if (!(W > 0))
      W = vw;
    const double H = vh, v = size.GetValue();
    if (units == U::cssUnitsCqw || units == U::cssUnitsCqi)
      px = v * W / 100;
    else if (units == U::cssUnitsCqh || units == U::cssUnitsCqb)
      px = v * H / 100;
    else if (units == U::cssUnitsCqmin)
      px = v * std::min(W, H) / 100;
    else
      px = v * std::max(W, H) / 100;
  } else if (units == U::cssUnitsCalc) {
    // The percent part of a calc() size counts against the parent's size.
    px = size.CalcPercent(static_cast<float>(P));
  } else {
    // The parent's size stands in for the metrics the element does not have yet: 1.5em under a
    // 20px parent gives 30px. An inherited size has no unit and passes through unchanged.
    TQuillonFontMetrics m;
    m.FontSize = static_cast<float>(P);
    m.XHeight = static_cast<float>(P);
    px = LengthToPixels(size, m, context);
  }
  // A size that stems from the default or a keyword follows a change between monospace and
  // the other families; an explicit length keeps its size, also when an ancestor set it, as
  // browsers keep it. Looking only at the element's own font-size shrank
  // <div style="font-size:20px"><code> to 16.25px where 20px was asked for.
  if (parent && !keyword && !absolute) {
    const bool mono = IsMonospaceFamily(FontFamily), parentMono = IsMonospaceFamily(parent->FontFamily);
    if (mono != parentMono) {
      // A code element that inherits keyword 3 at a base of 16 is looked up again and gets 13px.
      // If it declares 2em instead, the keyword link is gone and 32px is scaled by 13/16 to 26px.
      // Leaving monospace scales by 16/13.
      if (keywordIndex >= 0)
        px = keywordSize(keywordIndex, mono);
      else
        px *= mono ? 13 * 0.0625 : 16.0 / 13;
    }
  }
  // Both fields exist for the children, whose own computation starts from them.
  FontSizeAbsolute = absolute;
  FontSizeKeyword = static_cast<int8_t>(keywordIndex);
  // From here on the size is a number between 0 and 10000.
  if (std::isnan(px) || px < 0)
    px = 0;
  if (px > 10000)
    px = 10000;
  // Stored without a unit, so a child that inherits it gets the number back unchanged and is not
  // mistaken for one with a declared px size.
  FontSize = Number(static_cast<float>(px));

  TQuillonCssLength weight;
  GetLengthProperty(element, weight, qsid_font_weight, true, Predef(0),
                    [](const TQuillonCssProperties& p) { return p.FontWeight; });
  if (weight.IsPredefined()) {
    const double w = parent ? parent->FontWeight.GetValue() : 400;
    // Cases 2 and 3 step from the parent's weight, or from 400 without a parent. A parent at 700
    // gives 900 for case 2 and 400 for case 3; a parent at 400 gives 700 and 100. The result is a
    // number in each case, which is what children compare against.
    switch (weight.GetPredef()) {
    case 1: weight = Number(700); break;
    case 2: weight = Number(w < 400 ? 400 : w < 600 ? 700 : 900); break;
    case 3: weight = Number(w < 600 ? 100 : w < 800 ? 400 : 700); break;
    default: weight = Number(400); break;
    }
  }
  FontWeight = weight;
  FontStyle = GetKeywordProperty(element, qsid_font_style, true, 0, &TQuillonCssProperties::FontStyle);
  FontVariant = GetKeywordProperty(element, qsid_font_variant, true, 0, &TQuillonCssProperties::FontVariant);

  // Decoration lines of the parent do not continue into inline-level boxes with their own layout,
  // floats, or positions 2 and 3. Float and Position need their own tests because DisplayFixup has
  // already turned such elements into plain blocks.
  const bool propagates = !(Display == DisplayInlineBlock || Display == DisplayInlineTable ||
                            Display == DisplayInlineFlex || Float != 0 || Position == 2 || Position == 3);
  TextDecorationLine = static_cast<uint32_t>(DeclaredInt(element, qsid_text_decoration_line, propagates, 0,
                                                         parent ? static_cast<int32_t>(parent->TextDecorationLine) : 0,
                                                         parent));
  // The lines are bits, and the parent's are added to the element's own. With 1 on the parent and
  // 2 here the result is 3, and a declared value of 0 does not remove the parent's lines.
  if (propagates && parent)
    TextDecorationLine |= parent->TextDecorationLine;
  if (TextDecorationLine != 0) {
    GetLengthProperty(element, TextDecorationThickness, qsid_text_decoration_thickness, propagates, Predef(0),
                      [](const TQuillonCssProperties& p) { return p.TextDecorationThickness; });
    TextDecorationStyle = GetKeywordProperty(element, qsid_text_decoration_style, propagates, 0,
                                             &TQuillonCssProperties::TextDecorationStyle);
    TextDecorationColor = GetColorOrCurrent(element, qsid_text_decoration_color, propagates,
                                            TQuillonWebColor::CurrentColor(), &TQuillonCssProperties::TextDecorationColor);
  } else {
    TextDecorationThickness = Predef(0);
    TextDecorationColor = Color;
  }

  GetStringProperty(element, TextEmphasisStyle, qsid_text_emphasis_style, true, std::string(),
                    &TQuillonCssProperties::TextEmphasisStyle);
  TextEmphasisPosition = static_cast<uint32_t>(DeclaredInt(
      element, qsid_text_emphasis_position, true, 0, parent ? static_cast<int32_t>(parent->TextEmphasisPosition) : 0,
      parent));
  TextEmphasisColor = GetColorOrCurrent(element, qsid_text_emphasis_color, true, TQuillonWebColor::CurrentColor(),
                                        &TQuillonCssProperties::TextEmphasisColor);
  if (parent) {
    if (TextEmphasisStyle.empty() || TextEmphasisStyle == "initial" || TextEmphasisStyle == "unset")
      TextEmphasisStyle = parent->TextEmphasisStyle;
    if (TQuillonWebColor::Equals(TextEmphasisColor, TQuillonWebColor::Black()))
      TextEmphasisColor = parent->TextEmphasisColor;
    TextEmphasisPosition |= parent->TextEmphasisPosition;
  }

  TQuillonFontDescription description;
  description.Family = FontFamily;
  // The font is requested in whole pixels, while FontSize keeps its fraction: a 13.5px element
  // asks for 14.
  description.Size = RoundHalfEven(px);
  description.Style = FontStyle;
  description.Variant = FontVariant;
  // The clamp keeps the rounded weight inside the range of a 32-bit integer before the cast.
  description.Weight = static_cast<int32_t>(RoundHalfEven(std::clamp<double>(FontWeight.GetValue(), -1e9, 1e9)));
  description.Decoration = static_cast<int32_t>(TextDecorationLine);
  description.DecorationThickness = TextDecorationThickness;
  description.DecorationStyle = TextDecorationStyle;
  description.DecorationColor = TextDecorationColor;
  description.EmphasisStyle = TextEmphasisStyle;
  description.EmphasisColor = TextEmphasisColor;
  description.EmphasisPosition = static_cast<int32_t>(TextEmphasisPosition);
  TQuillonFontMetrics metrics;
  void* font = nullptr;
  // If the document has no font to offer, the metrics are estimated so that lengths still resolve:
  // at 20px the line height is 20 and both the x-height and the character width are 10.
  if (element.GetDocumentFont(description, metrics, font)) {
    Font = font;
    FontMetrics = metrics;
  } else {
    Font = nullptr;
    FontMetrics = TQuillonFontMetrics{};
    FontMetrics.FontSize = FontMetrics.Height = static_cast<float>(px);
    FontMetrics.XHeight = FontMetrics.ChWidth = static_cast<float>(px * 0.5);
  }
}

namespace {

// A computation writes most of the record and of its background lists; asking for those lines
// up front lets their loads overlap with the work instead of each write waiting in turn.
void TouchForWriting(const void* p, size_t bytes)
{
  // Steps through the memory in 64-byte lines; the second argument of the prefetch announces a
  // write. Nothing is read or changed.
  const char* at = static_cast<const char*>(p);
  for (size_t i = 0; i < bytes; i += 64)
    __builtin_prefetch(at + i, 1);
}

}  // namespace

// Fills the record of one element. The steps pass results on through the fields: DisplayFixup
// needs Position and Float, ComputeFonts needs Color and the corrected Display, and the lengths
// need the font metrics. Moving a step means checking which fields it reads.
void TQuillonCssProperties::Compute(const TQuillonStyleElement& element)
{
  TouchForWriting(this, sizeof(*this));
  if (const TQuillonBackground* bg = Background.get()) {
    TouchForWriting(bg, sizeof(*bg));
    // Only the first line of each buffer is requested, as these lists are usually short. An empty
    // list may have no buffer and is passed over.
    for (const void* list : {static_cast<const void*>(bg->Attachments.data()),
                             static_cast<const void*>(bg->PositionsX.data()),
                             static_cast<const void*>(bg->PositionsY.data()), static_cast<const void*>(bg->Sizes.data()),
                             static_cast<const void*>(bg->Repeats.data()), static_cast<const void*>(bg->Clips.data()),
                             static_cast<const void*>(bg->Origins.data())})
      if (list != nullptr)
        __builtin_prefetch(list, 1);
  }
  // Must stand before the first property lookup and live to the end, since Declared and
  // InheritFrom find the table only while the scope exists.
  const cssgetters::TDeclaredIndexScope declaredIndex(element);
  const TQuillonLengthContext context = InitLengthContext(&element);
  // Points at a local variable, so it has to be cleared before this method returns. The helper
  // steps pick it up through Context.
  LengthContext = &context;
  const TQuillonCssProperties* parent = ParentStyle(element);
  using P = TQuillonCssProperties;

  // Color comes before the other colors, which may refer to it as currentcolor.
  GetColorProperty(element, Color, qsid_color, true, TQuillonWebColor::Black(), &P::Color);
  // Without this, a color declared as currentcolor would keep the flag, and the fields that
  // substitute Color would still look unresolved.
  Color.IsCurrentColor = false;

  Position = GetKeywordProperty(element, qsid_position, false, 0, &P::Position);
  Display = GetKeywordProperty(element, qsid_display, false, DisplayInline, &P::Display);
  Visibility = GetKeywordProperty(element, qsid_visibility, true, 0, &P::Visibility);
  UserSelect = GetKeywordProperty(element, qsid_user_select, true, 0, &P::UserSelect);
  Float = GetKeywordProperty(element, qsid_float, false, 0, &P::Float);
  Clear = GetKeywordProperty(element, qsid_clear, false, 0, &P::Clear);
  Appearance = GetKeywordProperty(element, qsid_appearance, false, 0, &P::Appearance);
  BoxSizing = GetKeywordProperty(element, qsid_box_sizing, false, 0, &P::BoxSizing);
  Overflow = GetKeywordProperty(element, qsid_overflow, false, 0, &P::Overflow);
  // Uses Overflow as its default, so that field has to be read first.
  OverflowX = GetKeywordProperty(element, qsid_overflow_x, false, Overflow, &P::OverflowX);
  TextAlign = GetKeywordProperty(element, qsid_text_align, true, 0, &P::TextAlign);
  VerticalAlign = GetKeywordProperty(element, qsid_vertical_align, false, 0, &P::VerticalAlign);
  TextTransform = GetKeywordProperty(element, qsid_text_transform, true, 0, &P::TextTransform);
  WhiteSpace = GetKeywordProperty(element, qsid_white_space, true, 0, &P::WhiteSpace);
  OverflowWrap = GetKeywordProperty(element, qsid_overflow_wrap, true, 0, &P::OverflowWrap);
  CaptionSide = GetKeywordProperty(element, qsid_caption_side, true, 0, &P::CaptionSide);

  // The order matters: font computation decides from the corrected Display and Float whether
  // decorations continue from the parent.
  DisplayFixup(element);
  ComputeFonts(element);

  // Runs once the element's own font is known and before any length is read. Here em is the
  // element's own size: at 20px, calc(2em + 5px) gives 45px. The results go into the declared
  // style, where the lookups below find them.
  if (TQuillonStyle* declared = element.DeclaredStyle(); declared && declared->HasDeferredCalc) {
    TQuillonCalcContext calc;
    calc.Em = FontSize.GetValue();
    calc.Rem = context.RootFontSize;
    calc.Ex = FontMetrics.XHeight;
    calc.Ch = FontMetrics.ChWidth;
    calc.ViewportWidth = context.MediaFeatures.Width;
    calc.ViewportHeight = context.MediaFeatures.Height;
    declared->ResolveDeferredProperties(calc);
  }

  const TQuillonFontMetrics& m = FontMetrics;
  // Reads one length and converts it to px. The field argument names the member of the parent's
  // record that supplies the value on inheritance.
  auto length = [&](TQuillonCssLength& target, int id, bool inherited, const TQuillonCssLength& def, auto field,
                    bool convert = true) {
    GetLengthProperty(element, target, id, inherited, def, field);
    if (convert)
      ComputeLength(target, m, context);
  };
  // Percentages and calc() values come through unresolved here and in the margins and paddings,
  // because the containing size is not known while styles are computed.
  length(Width, qsid_width, false, Predef(0), [](const P& p) { return p.Width; });
  length(Height, qsid_height, false, Predef(0), [](const P& p) { return p.Height; });
  length(MinWidth, qsid_min_width, false, Predef(0), [](const P& p) { return p.MinWidth; });
  length(MinHeight, qsid_min_height, false, Predef(0), [](const P& p) { return p.MinHeight; });
  length(MaxWidth, qsid_max_width, false, Predef(0), [](const P& p) { return p.MaxWidth; });
  length(MaxHeight, qsid_max_height, false, Predef(0), [](const P& p) { return p.MaxHeight; });

  length(Margins.Left, qsid_margin_left, false, Px(0), [](const P& p) { return p.Margins.Left; });
  length(Margins.Right, qsid_margin_right, false, Px(0), [](const P& p) { return p.Margins.Right; });
  length(Margins.Top, qsid_margin_top, false, Px(0), [](const P& p) { return p.Margins.Top; });
  length(Margins.Bottom, qsid_margin_bottom, false, Px(0), [](const P& p) { return p.Margins.Bottom; });
  length(Paddings.Left, qsid_padding_left, false, Px(0), [](const P& p) { return p.Paddings.Left; });
  length(Paddings.Right, qsid_padding_right, false, Px(0), [](const P& p) { return p.Paddings.Right; });
  length(Paddings.Top, qsid_padding_top, false, Px(0), [](const P& p) { return p.Paddings.Top; });
  length(Paddings.Bottom, qsid_padding_bottom, false, Px(0), [](const P& p) { return p.Paddings.Bottom; });

  struct TSide {
    TQuillonCssBorder P::*Border;
    int ColorId, StyleId, WidthId;
  };
  static const TSide sides[4] = {
      {nullptr, qsid_border_left_color, qsid_border_left_style, qsid_border_left_width},
      {nullptr, qsid_border_right_color, qsid_border_right_style, qsid_border_right_width},
      {nullptr, qsid_border_top_color, qsid_border_top_style, qsid_border_top_width},
      {nullptr, qsid_border_bottom_color, qsid_border_bottom_style, qsid_border_bottom_width},
  };
  // The sides are in the order left, right, top, bottom in all three arrays, and the loop pairs
  // them by index. Changing one order without the others would mix up sides.
  TQuillonCssBorder* targets[4] = {&Borders.Left, &Borders.Right, &Borders.Top, &Borders.Bottom};
  const TQuillonCssBorder* parents[4] = {nullptr, nullptr, nullptr, nullptr};
  // Without a parent the pointers stay null, and an explicit inherit falls back to the default.
  if (parent) {
    parents[0] = &parent->Borders.Left;
    parents[1] = &parent->Borders.Right;
    parents[2] = &parent->Borders.Top;
    parents[3] = &parent->Borders.Bottom;
  }
  for (int i = 0; i < 4; ++i) {
    TQuillonCssBorder& b = *targets[i];
    const TSide& side = sides[i];
    {
      const TQuillonPropertyValue& v = Declared(element, side.ColorId);
      // The element's text color is the default. It also replaces a declared currentcolor.
      TQuillonWebColor c = Color;
      if (v.Kind == TQuillonValueKind::vkColor)
        c = v.ColorValue;
      else if (v.Kind == TQuillonValueKind::vkInherit && parents[i])
        c = parents[i]->Color;
      b.Color = c.IsCurrentColor ? Color : c;
    }
    {
      const TQuillonPropertyValue& v = Declared(element, side.StyleId);
      if (v.Kind == TQuillonValueKind::vkKeyword)
        b.Style = static_cast<uint8_t>(v.IntValue);
      else if (v.Kind == TQuillonValueKind::vkInherit && parents[i])
        b.Style = parents[i]->Style;
      else
        b.Style = 0;
    }
    {
      // A side with neither a declared nor an inherited width gets 3px, which the next step
      // reduces to 0 unless the side also has a visible style.
      const TQuillonPropertyValue& v = Declared(element, side.WidthId);
      if (v.Kind == TQuillonValueKind::vkLength)
        b.Width = v.LengthValue;
      else if (v.Kind == TQuillonValueKind::vkInherit && parents[i])
        b.Width = parents[i]->Width;
      else
        b.Width = Px(3);
    }
    // A side that draws no line takes up no room, whatever width is declared. This needs the style
    // and the width to be settled first.
    if (b.Style == BorderStyleNone || b.Style == BorderStyleHidden)
      b.Width = Number(0);
    if (!b.Width.IsPredefined() && b.Width.GetUnits() != TQuillonCssUnits::cssUnitsPercentage) {
      double w = LengthToPixels(b.Width, m, context);
      // Widths are cut to whole pixels, but a thin line stays visible: 2.7 becomes 2, 0.4 becomes
      // 1 and 0 stays 0.
      w = (w > 0 && w < 1) ? 1 : std::floor(w);
      b.Width = Px(static_cast<float>(w));
    }
  }
  {
    struct TCorner {
      int Id;
      TQuillonCssLength TQuillonCssBorderRadius::*Field;
    };
    static const TCorner corners[8] = {
        {qsid_border_top_left_radius_x, &TQuillonCssBorderRadius::TopLeftX},
        {qsid_border_top_left_radius_y, &TQuillonCssBorderRadius::TopLeftY},
        {qsid_border_top_right_radius_x, &TQuillonCssBorderRadius::TopRightX},
        {qsid_border_top_right_radius_y, &TQuillonCssBorderRadius::TopRightY},
        {qsid_border_bottom_right_radius_x, &TQuillonCssBorderRadius::BottomRightX},
        {qsid_border_bottom_right_radius_y, &TQuillonCssBorderRadius::BottomRightY},
        {qsid_border_bottom_left_radius_x, &TQuillonCssBorderRadius::BottomLeftX},
        {qsid_border_bottom_left_radius_y, &TQuillonCssBorderRadius::BottomLeftY},
    };
    // Each corner has separate horizontal and vertical radii, reached through member pointers so
    // that one loop serves all eight. Percentages stay in the record until ComputedBorderRadii
    // knows the box size.
    for (const TCorner& c : corners) {
      auto field = c.Field;
      length(Borders.Radius.*field, c.Id, false, Px(0), [field](const P& p) { return p.Borders.Radius.*field; });
    }
  }

  OutlineStyle = GetKeywordProperty(element, qsid_outline_style, false, 0, &P::OutlineStyle);
  // As with borders, a style that draws nothing forces the width to 0. The outline width is a bare
  // pixel number and, unlike a border width, keeps its fraction.
  if (OutlineStyle == BorderStyleNone || OutlineStyle == BorderStyleHidden) {
    OutlineWidth = 0;
  } else {
    const TQuillonPropertyValue& v = Declared(element, qsid_outline_width);
    if (v.Kind == TQuillonValueKind::vkLength)
      OutlineWidth = LengthToPixels(v.LengthValue, m, context);
    else if (v.Kind == TQuillonValueKind::vkInherit && parent)
      OutlineWidth = parent->OutlineWidth;
    else
      OutlineWidth = 3;
  }
  // The default is the text color, and a declared currentcolor resolves to the same.
  OutlineColor = GetColorOrCurrent(element, qsid_outline_color, false, Color, &P::OutlineColor);

  BorderCollapse = GetKeywordProperty(element, qsid_border_collapse, true, 1, &P::BorderCollapse);
  TableLayout = GetKeywordProperty(element, qsid_table_layout, false, 0, &P::TableLayout);
  length(BorderSpacingX, qsid__quillon_border_spacing_x, true, Px(0), [](const P& p) { return p.BorderSpacingX; });
  length(BorderSpacingY, qsid__quillon_border_spacing_y, true, Px(0), [](const P& p) { return p.BorderSpacingY; });

  length(Offsets.Left, qsid_left, false, Predef(0), [](const P& p) { return p.Offsets.Left; });
  length(Offsets.Right, qsid_right, false, Predef(0), [](const P& p) { return p.Offsets.Right; });
  length(Offsets.Top, qsid_top, false, Predef(0), [](const P& p) { return p.Offsets.Top; });
  length(Offsets.Bottom, qsid_bottom, false, Predef(0), [](const P& p) { return p.Offsets.Bottom; });
  // The last argument turns off conversion, as this is a plain number or a keyword; GetZIndex
  // makes the integer.
  length(ZIndex, qsid_z_index, false, Predef(0), [](const P& p) { return p.ZIndex; }, false);

  GetStringProperty(element, Content, qsid_content, false, std::string(), &P::Content);
  GetStringProperty(element, Cursor, qsid_cursor, true, std::string("auto"), &P::Cursor);
  // The parsed forms depend on the text alone: a restyle that keeps the text keeps them.
  {
    // Where the text comes from, as GetStringProperty picks it, compared before any copy.
    static const std::string empty;
    // Returns a reference to the declared text, the parent's text or the static empty string, so
    // unchanged text is compared without a copy. The empty string is static because the reference
    // outlives the lambda call.
    auto source = [&](int id, std::string P::*field) -> const std::string& {
      const TQuillonPropertyValue& v = Declared(element, id);
      if (v.Kind == TQuillonValueKind::vkString)
        return v.StringValue;
      if (const TQuillonCssProperties* from = cssgetters::InheritFrom(element, v, false))
        return from->*field;
      return empty;
    };
    const std::string& transform = source(qsid_transform, &P::TransformText);
    // The flag forces the first parse. A new record has empty text, so without the flag an element
    // with no transform would match at once and its parsed form would never be set up.
    if (transform != TransformText || !transformParsed_) {
      TransformText = transform;
      Transform = ParseTransform(TransformText);
    }
    const std::string& origin = source(qsid_transform_origin, &P::TransformOriginText);
    if (origin != TransformOriginText || !transformParsed_) {
      TransformOriginText = origin;
      ParseTransformOrigin(TransformOriginText, TransformOriginX, TransformOriginY);
    }
    // Set only after both texts have been handled, because both tests above read it.
    transformParsed_ = true;
  }

  length(TextIndent, qsid_text_indent, true, Px(0), [](const P& p) { return p.TextIndent; });

  {
    // A plain number stays a factor in LineHeight and is applied to each element's own size: 1.5
    // gives 30px at 20px, and a child at 10px that inherits it gets 15px.
    GetLengthProperty(element, LineHeight, qsid_line_height, true, Predef(0),
                      [](const P& p) { return p.LineHeight; });
    const double S = FontSize.GetValue();
    if (LineHeight.IsPredefined()) {
      LineHeightPx = FontMetrics.Height;
    } else if (LineHeight.GetUnits() == TQuillonCssUnits::cssUnitsNone) {
      LineHeightPx = ClampLengthValue(LineHeight.GetValue() * S);
    } else if (LineHeight.GetUnits() == TQuillonCssUnits::cssUnitsPercentage) {
      LineHeightPx = ClampLengthValue(LineHeight.GetValue() / 100.0 * S);
      LineHeight = Px(LineHeightPx);
    } else {
      LineHeightPx = LengthToPixels(LineHeight, m, context);
      LineHeight = Px(LineHeightPx);
    }
  }

  ListStyleType = GetKeywordProperty(element, qsid_list_style_type, true, 2, &P::ListStyleType);
  ListStylePosition = GetKeywordProperty(element, qsid_list_style_position, true, 1, &P::ListStylePosition);
  GetStringProperty(element, ListStyleImage, qsid_list_style_image, true, std::string(), &P::ListStyleImage);
  GetStringProperty(element, ListStyleImageBaseUrl, qsid_list_style_image_baseurl, true, std::string(),
                    &P::ListStyleImageBaseUrl);
  // The image is requested from the container while the style is computed, so a repeated
  // computation asks again.
  if (!ListStyleImage.empty() && context.Container)
    context.Container->LoadImage(ListStyleImage, ListStyleImageBaseUrl);

  Order = DeclaredInt(element, qsid_order, false, 0, parent ? parent->Order : 0, parent);
  Opacity = GetNumberProperty(element, qsid_opacity, false, 1.0f, &P::Opacity);
  {
    float ratio = GetNumberProperty(element, qsid_aspect_ratio, false, 0.0f, &P::AspectRatio);
    // The negated comparison also catches NaN, which becomes 0 like zero and negative ratios; 0 is
    // also the value with nothing declared. Other ratios are kept between 0.001 and 1000, so 5000
    // becomes 1000.
    if (!(ratio > 0))
      ratio = 0;
    else if (ratio < 0.001f)
      ratio = 0.001f;
    else if (ratio > 1000)
      ratio = 1000;
    AspectRatio = ratio;
  }

  ComputeBackground(element);
  ComputeFlex(element);
  ComputeGrid(element);
  // The context is a local variable about to go out of scope. Shareable also refuses a record in
  // which this pointer is still set.
  LengthContext = nullptr;
}

// Rebuilds the background from the declared values. Apart from the color, an explicit inherit is
// not followed and gives the default. The lists keep the lengths they were declared with, and
// nothing here evens them out to one entry per image.
void TQuillonCssProperties::ComputeBackground(const TQuillonStyleElement& element)
{
  TQuillonLengthContext own;
  const TQuillonLengthContext& context = Context(element, own);
  TQuillonBackground& bg = *Background;
  const TQuillonCssProperties* parent = ParentStyle(element);
  {
    const TQuillonPropertyValue& v = Declared(element, qsid_background_color);
    if (v.Kind == TQuillonValueKind::vkColor)
      bg.Color = v.ColorValue.IsCurrentColor ? Color : v.ColorValue;
    else if (v.Kind == TQuillonValueKind::vkInherit && parent)
      bg.Color = parent->Background->Color;
    else
      bg.Color = TQuillonWebColor::Transparent();
  }
  // The declared list is copied before its lengths are converted. Converting in place would write
  // this element's px values into the declared style, where a later computation with another font
  // size would find them.
  auto lengths = [&](int id, std::vector<TQuillonCssLength>& target) {
    const TQuillonPropertyValue& v = Declared(element, id);
    if (v.Kind == TQuillonValueKind::vkLengthList && v.LengthList)
      target = *v.LengthList;
    else
      target = {TQuillonCssLength::Create(0, TQuillonCssUnits::cssUnitsPercentage)};
    for (TQuillonCssLength& l : target)
      ComputeLength(l, FontMetrics, context);
  };
  lengths(qsid_background_position_x, bg.PositionsX);
  lengths(qsid_background_position_y, bg.PositionsY);
  {
    const TQuillonPropertyValue& v = Declared(element, qsid_background_size);
    if (v.Kind == TQuillonValueKind::vkSizeList && v.SizeList)
      bg.Sizes = *v.SizeList;
    else
      bg.Sizes = {TQuillonCssSize::Create(Predef(0), Predef(0))};
    for (TQuillonCssSize& s : bg.Sizes) {
      ComputeLength(s.Width, FontMetrics, context);
      ComputeLength(s.Height, FontMetrics, context);
    }
  }
  auto keywords = [&](int id, std::vector<int32_t>& target, int32_t def) {
    const TQuillonPropertyValue& v = Declared(element, id);
    if (v.Kind == TQuillonValueKind::vkKeywordList && v.IntList)
      target = *v.IntList;
    else
      target = {def};
  };
  keywords(qsid_background_attachment, bg.Attachments, 0);
  keywords(qsid_background_repeat, bg.Repeats, 0);
  keywords(qsid_background_clip, bg.Clips, BackgroundBorderBox);
  keywords(qsid_background_origin, bg.Origins, BackgroundPaddingBox);
  {
    const TQuillonPropertyValue& v = Declared(element, qsid_background_image_baseurl);
    bg.BaseUrl = v.Kind == TQuillonValueKind::vkString ? v.StringValue : std::string();
  }
  // The record can be computed more than once, so images from an earlier run must go before new
  // ones are appended.
  bg.Images.clear();
  {
    const TQuillonPropertyValue& v = Declared(element, qsid_background_image);
    if (v.Kind == TQuillonValueKind::vkTokens && v.TokenList)
      for (const TQuillonCssToken* token : *v.TokenList)
        if (auto image = ParseImage(token))
          bg.Images.push_back(std::move(image));
  }
  // A url() image is requested relative to BaseUrl, which has to be set by now. In a gradient the
  // center, the radii and those color stops that carry a length are converted to px; percentages
  // stay for when the painted size is known.
  for (auto& image : bg.Images) {
    if (image->Kind == ImageUrl && !image->Url.empty() && context.Container) {
      context.Container->LoadImage(image->Url, bg.BaseUrl);
    } else if (image->Kind == ImageGradient && image->Gradient) {
      TQuillonGradient& g = *image->Gradient;
      ComputeLength(g.PositionX, FontMetrics, context);
      ComputeLength(g.PositionY, FontMetrics, context);
      ComputeLength(g.RadiusX, FontMetrics, context);
      ComputeLength(g.RadiusY, FontMetrics, context);
      for (TQuillonGradientColorStop& s : g.ColorStops)
        if (s.HasLength)
          ComputeLength(s.Position, FontMetrics, context);
    }
  }
}

// Handles two separate roles: the element as a flex container, decided by its own Display, and as
// a flex item, decided by its parent's. An element can have both.
void TQuillonCssProperties::ComputeFlex(const TQuillonStyleElement& element)
{
  TQuillonLengthContext own;
  const TQuillonLengthContext& context = Context(element, own);
  using P = TQuillonCssProperties;
  if (Display == DisplayFlex || Display == DisplayInlineFlex) {
    FlexDirection = GetKeywordProperty(element, qsid_flex_direction, false, 0, &P::FlexDirection);
    FlexWrap = GetKeywordProperty(element, qsid_flex_wrap, false, 0, &P::FlexWrap);
    JustifyContent = GetKeywordProperty(element, qsid_justify_content, false, 1, &P::JustifyContent);
    AlignItems = GetKeywordProperty(element, qsid_align_items, false, 1, &P::AlignItems);
    AlignContent = GetKeywordProperty(element, qsid_align_content, false, 7, &P::AlignContent);
    GetLengthProperty(element, RowGap, qsid_row_gap, false, Px(0), [](const P& p) { return p.RowGap; });
    ComputeLength(RowGap, FontMetrics, context);
    GetLengthProperty(element, ColumnGap, qsid_column_gap, false, Px(0), [](const P& p) { return p.ColumnGap; });
    ComputeLength(ColumnGap, FontMetrics, context);
  }
  // Read for each element, whatever its parent is. ComputeGrid reads it again for grid items with
  // the same result.
  AlignSelf = GetKeywordProperty(element, qsid_align_self, false, 0, &P::AlignSelf);
  const TQuillonCssProperties* parent = ParentStyle(element);
  if (parent && (parent->Display == DisplayFlex || parent->Display == DisplayInlineFlex)) {
    FlexGrow = GetNumberProperty(element, qsid_flex_grow, false, 0.0f, &P::FlexGrow);
    FlexShrink = GetNumberProperty(element, qsid_flex_shrink, false, 1.0f, &P::FlexShrink);
    GetLengthProperty(element, FlexBasis, qsid_flex_basis, false, Predef(0), [](const P& p) { return p.FlexBasis; });
    // A bare number other than 0 is not a length and falls back to the keyword: "5" is replaced,
    // "0" stays.
    if (!FlexBasis.IsPredefined() && FlexBasis.GetUnits() == TQuillonCssUnits::cssUnitsNone &&
        FlexBasis.GetValue() != 0)
      FlexBasis = Predef(0);
    ComputeLength(FlexBasis, FontMetrics, context);
    // Items of a flex container are block-level, so an inline-flex item becomes flex. The parent's
    // Display is final by now because the parent was computed first.
    Display = BlockifyItem(Display, false);
  }
}

// Mirrors ComputeFlex with a container role and an item role. Alignment and gap fields are shared
// between the two methods without conflict, because an element's Display makes it either a flex or
// a grid container.
void TQuillonCssProperties::ComputeGrid(const TQuillonStyleElement& element)
{
  TQuillonLengthContext own;
  const TQuillonLengthContext& context = Context(element, own);
  using P = TQuillonCssProperties;
  if (Display == DisplayGrid || Display == DisplayInlineGrid) {
    auto tracks = [&](int id, std::unique_ptr<std::vector<TQuillonCssLength>>& target) {
      const std::vector<TQuillonCssLength>* list = GetValueListProperty(element, id, nullptr);
      if (!list)
        return;
      // A copy again, so that conversion leaves the declared tracks alone. Tracks in fr and
      // percentages pass through unconverted and wait for the grid's size.
      target = std::make_unique<std::vector<TQuillonCssLength>>(*list);
      for (TQuillonCssLength& l : *target)
        ComputeLength(l, FontMetrics, context);
    };
    tracks(qsid_grid_template_columns, GridTemplateColumns);
    tracks(qsid_grid_template_rows, GridTemplateRows);
    JustifyItems = GetKeywordProperty(element, qsid_justify_items, false, 1, &P::JustifyItems);
    AlignItems = GetKeywordProperty(element, qsid_align_items, false, 1, &P::AlignItems);
    AlignContent = GetKeywordProperty(element, qsid_align_content, false, 7, &P::AlignContent);
    JustifyContent = GetKeywordProperty(element, qsid_justify_content, false, 1, &P::JustifyContent);
    GetLengthProperty(element, RowGap, qsid_row_gap, false, Px(0), [](const P& p) { return p.RowGap; });
    ComputeLength(RowGap, FontMetrics, context);
    GetLengthProperty(element, ColumnGap, qsid_column_gap, false, Px(0), [](const P& p) { return p.ColumnGap; });
    ComputeLength(ColumnGap, FontMetrics, context);
  }
  const TQuillonCssProperties* parent = ParentStyle(element);
  if (parent && (parent->Display == DisplayGrid || parent->Display == DisplayInlineGrid)) {
    // Grid lines are positions, not distances, so the four values are stored as declared without
    // conversion to px.
    GetLengthProperty(element, GridColumnStart, qsid_grid_column_start, false, Predef(0),
                      [](const P& p) { return p.GridColumnStart; });
    GetLengthProperty(element, GridColumnEnd, qsid_grid_column_end, false, Predef(0),
                      [](const P& p) { return p.GridColumnEnd; });
    GetLengthProperty(element, GridRowStart, qsid_grid_row_start, false, Predef(0),
                      [](const P& p) { return p.GridRowStart; });
    GetLengthProperty(element, GridRowEnd, qsid_grid_row_end, false, Predef(0),
                      [](const P& p) { return p.GridRowEnd; });
    AlignSelf = GetKeywordProperty(element, qsid_align_self, false, 0, &P::AlignSelf);
    JustifySelf = GetKeywordProperty(element, qsid_justify_self, false, 0, &P::JustifySelf);
    // Besides the changes made for a flex item, an inline grid becomes a grid here.
    Display = BlockifyItem(Display, true);
  }
}

// ---------------------------------------------------------------------------------------------
// Copies, comparison and sharing of computed styles

namespace {

// Floats compare by their bits: a style is shared only with one that reads the same in every
// respect, -0 and NaN included.
bool SameFloat(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Also compares parts that the current unit may not use. Two lengths that act alike can therefore
// count as different, which only costs a chance to share.
bool SameLength(const TQuillonCssLength& a, const TQuillonCssLength& b)
{
  return SameFloat(a.Value, b.Value) && SameFloat(a.Percent, b.Percent) && a.Predef == b.Predef &&
         a.Units == b.Units && a.FIsPredefined == b.FIsPredefined && a.MathKind == b.MathKind &&
         a.TermCount == b.TermCount && SameFloat(a.TermPx[0], b.TermPx[0]) && SameFloat(a.TermPx[1], b.TermPx[1]) &&
         SameFloat(a.TermPercent[0], b.TermPercent[0]) && SameFloat(a.TermPercent[1], b.TermPercent[1]);
}

bool SameLengths(const std::vector<TQuillonCssLength>& a, const std::vector<TQuillonCssLength>& b)
{
  // The form with both end iterators also compares the sizes, so lists of different length are
  // unequal and neither is read past its end.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameLength);
}

bool SameColor(const TQuillonWebColor& a, const TQuillonWebColor& b)
{
  return a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A && a.IsCurrentColor == b.IsCurrentColor;
}

bool SameBox(const TQuillonCssMargins& a, const TQuillonCssMargins& b)
{
  return SameLength(a.Left, b.Left) && SameLength(a.Right, b.Right) && SameLength(a.Top, b.Top) &&
         SameLength(a.Bottom, b.Bottom);
}

bool SameOffsets(const TQuillonCssOffsets& a, const TQuillonCssOffsets& b)
{
  return SameLength(a.Left, b.Left) && SameLength(a.Top, b.Top) && SameLength(a.Right, b.Right) &&
         SameLength(a.Bottom, b.Bottom);
}

bool SameBorder(const TQuillonCssBorder& a, const TQuillonCssBorder& b)
{
  return SameLength(a.Width, b.Width) && a.Style == b.Style && SameColor(a.Color, b.Color);
}

bool SameBorders(const TQuillonCssBorders& a, const TQuillonCssBorders& b)
{
  const TQuillonCssBorderRadius &r = a.Radius, &s = b.Radius;
  return SameBorder(a.Left, b.Left) && SameBorder(a.Top, b.Top) && SameBorder(a.Right, b.Right) &&
         SameBorder(a.Bottom, b.Bottom) && SameLength(r.TopLeftX, s.TopLeftX) && SameLength(r.TopLeftY, s.TopLeftY) &&
         SameLength(r.TopRightX, s.TopRightX) && SameLength(r.TopRightY, s.TopRightY) &&
         SameLength(r.BottomRightX, s.BottomRightX) && SameLength(r.BottomRightY, s.BottomRightY) &&
         SameLength(r.BottomLeftX, s.BottomLeftX) && SameLength(r.BottomLeftY, s.BottomLeftY);
}

bool SameMetrics(const TQuillonFontMetrics& a, const TQuillonFontMetrics& b)
{
  return SameFloat(a.FontSize, b.FontSize) && SameFloat(a.Height, b.Height) && SameFloat(a.Ascent, b.Ascent) &&
         SameFloat(a.Descent, b.Descent) && SameFloat(a.XHeight, b.XHeight) && SameFloat(a.ChWidth, b.ChWidth) &&
         SameFloat(a.SubShift, b.SubShift) && SameFloat(a.SuperShift, b.SuperShift) && a.DrawSpaces == b.DrawSpaces;
}

bool SameSizes(const std::vector<TQuillonCssSize>& a, const std::vector<TQuillonCssSize>& b)
{
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TQuillonCssSize& x, const TQuillonCssSize& y) {
    return SameLength(x.Width, y.Width) && SameLength(x.Height, y.Height);
  });
}

// Gradients are objects of their own: a background that holds one is never taken for another's.
// `none` and url() images are their kind and address alone.
bool HoldsImages(const TQuillonBackground* bg)
{
  return bg != nullptr && std::any_of(bg->Images.begin(), bg->Images.end(),
                                      [](const auto& i) { return i != nullptr && i->Gradient != nullptr; });
}

bool SameImages(const TQuillonBackground& a, const TQuillonBackground& b)
{
  // A gradient on either side makes the lists unequal, even when both gradients have the same
  // contents. Otherwise kind and address decide, in list order.
  return std::equal(a.Images.begin(), a.Images.end(), b.Images.begin(), b.Images.end(),
                    [](const auto& x, const auto& y) {
                      if (x == nullptr || y == nullptr)
                        return x == y;
                      return x->Kind == y->Kind && x->Url == y->Url && x->Gradient == nullptr && y->Gradient == nullptr;
                    });
}

bool SameBackground(const TQuillonBackground* a, const TQuillonBackground* b)
{
  // Two missing backgrounds are equal; a missing one never equals a present one.
  if (a == nullptr || b == nullptr)
    return a == b;
  return SameImages(*a, *b) && a->BaseUrl == b->BaseUrl &&
         SameColor(a->Color, b->Color) && a->Attachments == b->Attachments && SameLengths(a->PositionsX, b->PositionsX) &&
         SameLengths(a->PositionsY, b->PositionsY) && SameSizes(a->Sizes, b->Sizes) && a->Repeats == b->Repeats &&
         a->Clips == b->Clips && a->Origins == b->Origins;
}

bool SameTransform(const TQuillonTransformOps& a, const TQuillonTransformOps& b)
{
  // Operations must match in number and order, since the order of transforms changes the result.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TQuillonTransformOp& x, const TQuillonTransformOp& y) {
    for (int i = 0; i < 6; ++i)
      if (!SameFloat(x.Values[i], y.Values[i]))
        return false;
    return x.Kind == y.Kind && SameLength(x.TranslateX, y.TranslateX) && SameLength(x.TranslateY, y.TranslateY);
  });
}

bool SameTracks(const std::unique_ptr<std::vector<TQuillonCssLength>>& a,
                const std::unique_ptr<std::vector<TQuillonCssLength>>& b)
{
  // Without a track list on both sides the records agree only if both lack it; a missing list is
  // not the same as an empty one.
  if (a == nullptr || b == nullptr)
    return a == b;
  return SameLengths(*a, *b);
}

std::unique_ptr<std::vector<TQuillonCssLength>> CopyTracks(const std::unique_ptr<std::vector<TQuillonCssLength>>& t)
{
  // The list has a single owner, so the copy needs one of its own; a missing list stays missing.
  return t ? std::make_unique<std::vector<TQuillonCssLength>>(*t) : nullptr;
}

void Mix(size_t& h, size_t v) { MixStyleHash(h, v); }

}  // namespace

// Every field is copied and compared below: a field added to the record must be added there too.
#if defined(__x86_64__) && defined(__GLIBCXX__)
static_assert(sizeof(TQuillonCssProperties) == 2200, "copy and compare the new field in CopyFrom and SameAs");
#endif

// Makes an independent copy field by field, because the uniquely owned members rule out the
// implicit copy. Track lists, images and gradients are duplicated, while Font and LengthContext
// are copied as pointers and refer to the same objects.
std::shared_ptr<TQuillonCssProperties> TQuillonCssProperties::Clone() const
{
  auto c = std::make_shared<TQuillonCssProperties>();
  TQuillonCssProperties& d = *c;
  d.Position = Position, d.Display = Display, d.Visibility = Visibility, d.UserSelect = UserSelect;
  d.TextAlign = TextAlign, d.Overflow = Overflow, d.OverflowX = OverflowX, d.WhiteSpace = WhiteSpace;
  d.Appearance = Appearance, d.BoxSizing = BoxSizing, d.VerticalAlign = VerticalAlign, d.Float = Float;
  d.Clear = Clear, d.TextTransform = TextTransform, d.OverflowWrap = OverflowWrap, d.BorderCollapse = BorderCollapse;
  d.TableLayout = TableLayout, d.CaptionSide = CaptionSide, d.ListStyleType = ListStyleType;
  d.ListStylePosition = ListStylePosition, d.FontStyle = FontStyle, d.FontVariant = FontVariant;
  d.FlexDirection = FlexDirection, d.FlexWrap = FlexWrap, d.JustifyContent = JustifyContent;
  d.AlignItems = AlignItems, d.AlignSelf = AlignSelf, d.AlignContent = AlignContent, d.JustifyItems = JustifyItems;
  d.JustifySelf = JustifySelf;
  d.Width = Width, d.Height = Height, d.MinWidth = MinWidth, d.MinHeight = MinHeight, d.MaxWidth = MaxWidth;
  d.MaxHeight = MaxHeight, d.TextIndent = TextIndent, d.BorderSpacingX = BorderSpacingX;
  d.BorderSpacingY = BorderSpacingY, d.FontSize = FontSize, d.FontSizeAbsolute = FontSizeAbsolute;
  d.FontSizeKeyword = FontSizeKeyword, d.FontWeight = FontWeight, d.TextDecorationThickness = TextDecorationThickness;
  d.ZIndex = ZIndex, d.FlexBasis = FlexBasis, d.RowGap = RowGap, d.ColumnGap = ColumnGap;
  d.GridTemplateColumns = CopyTracks(GridTemplateColumns), d.GridTemplateRows = CopyTracks(GridTemplateRows);
  d.GridColumnStart = GridColumnStart, d.GridColumnEnd = GridColumnEnd, d.GridRowStart = GridRowStart;
  d.GridRowEnd = GridRowEnd, d.Margins = Margins, d.Paddings = Paddings, d.Borders = Borders, d.Offsets = Offsets;
  d.OutlineWidth = OutlineWidth, d.OutlineStyle = OutlineStyle, d.OutlineColor = OutlineColor, d.Color = Color;
  d.TextDecorationColor = TextDecorationColor, d.TextEmphasisColor = TextEmphasisColor, d.Opacity = Opacity;
  d.FlexGrow = FlexGrow, d.FlexShrink = FlexShrink, d.AspectRatio = AspectRatio;
  d.TextDecorationLine = TextDecorationLine, d.Order = Order, d.Font = Font, d.FontFamily = FontFamily;
  d.FontMetrics = FontMetrics, d.TextDecorationStyle = TextDecorationStyle, d.TextEmphasisStyle = TextEmphasisStyle;
  d.TextEmphasisPosition = TextEmphasisPosition;
  if (Background) {
    // The new record already has an empty background from its constructor, so this part only fills
    // it.
    TQuillonBackground& b = *d.Background;
    const TQuillonBackground& s = *Background;
    // Null entries are copied as null, which keeps the image positions the same as in the source.
    for (const auto& image : s.Images) {
      std::unique_ptr<TQuillonImage> copy;
      if (image) {
        copy = std::make_unique<TQuillonImage>();
        copy->Kind = image->Kind;
        copy->Url = image->Url;
        if (image->Gradient)
          copy->Gradient = std::make_unique<TQuillonGradient>(*image->Gradient);
      }
      b.Images.push_back(std::move(copy));
    }
    b.BaseUrl = s.BaseUrl, b.Color = s.Color, b.Attachments = s.Attachments, b.PositionsX = s.PositionsX;
    b.PositionsY = s.PositionsY, b.Sizes = s.Sizes, b.Repeats = s.Repeats, b.Clips = s.Clips, b.Origins = s.Origins;
  } else {
    // Drops the background made by the constructor, so that the copy of a record without one also
    // compares equal to it.
    d.Background.reset();
  }
  d.ListStyleImage = ListStyleImage, d.ListStyleImageBaseUrl = ListStyleImageBaseUrl, d.Content = Content;
  d.Cursor = Cursor, d.TransformText = TransformText, d.TransformOriginText = TransformOriginText;
  d.Transform = Transform, d.TransformOriginX = TransformOriginX, d.TransformOriginY = TransformOriginY;
  d.LineHeight = LineHeight, d.LineHeightPx = LineHeightPx, d.LengthContext = LengthContext;
  // Goes together with the texts and parsed forms copied above: the copy can then skip parsing on
  // its next computation if the texts are unchanged.
  d.transformParsed_ = transformParsed_;
  return c;
}

// Strict equality for sharing: a false result may come from a difference nobody would see, but a
// true one means the records can replace each other. Fonts are compared by pointer.
bool TQuillonCssProperties::SameAs(const TQuillonCssProperties& o) const
{
  // More than a shortcut: a record with a gradient would fail the image comparison even against
  // itself.
  if (this == &o)
    return true;
  return Position == o.Position && Display == o.Display && Visibility == o.Visibility && UserSelect == o.UserSelect &&
         TextAlign == o.TextAlign && Overflow == o.Overflow && OverflowX == o.OverflowX && WhiteSpace == o.WhiteSpace &&
         Appearance == o.Appearance && BoxSizing == o.BoxSizing && VerticalAlign == o.VerticalAlign &&
         Float == o.Float && Clear == o.Clear && TextTransform == o.TextTransform && OverflowWrap == o.OverflowWrap &&
         BorderCollapse == o.BorderCollapse && TableLayout == o.TableLayout && CaptionSide == o.CaptionSide &&
         ListStyleType == o.ListStyleType && ListStylePosition == o.ListStylePosition && FontStyle == o.FontStyle &&
         FontVariant == o.FontVariant && FlexDirection == o.FlexDirection && FlexWrap == o.FlexWrap &&
         JustifyContent == o.JustifyContent && AlignItems == o.AlignItems && AlignSelf == o.AlignSelf &&
         AlignContent == o.AlignContent && JustifyItems == o.JustifyItems && JustifySelf == o.JustifySelf &&
         SameLength(Width, o.Width) && SameLength(Height, o.Height) && SameLength(MinWidth, o.MinWidth) &&
         SameLength(MinHeight, o.MinHeight) && SameLength(MaxWidth, o.MaxWidth) && SameLength(MaxHeight, o.MaxHeight) &&
         SameLength(TextIndent, o.TextIndent) && SameLength(BorderSpacingX, o.BorderSpacingX) &&
         SameLength(BorderSpacingY, o.BorderSpacingY) && SameLength(FontSize, o.FontSize) &&
         FontSizeAbsolute == o.FontSizeAbsolute && FontSizeKeyword == o.FontSizeKeyword &&
         SameLength(FontWeight, o.FontWeight) && SameLength(TextDecorationThickness, o.TextDecorationThickness) &&
         SameLength(ZIndex, o.ZIndex) && SameLength(FlexBasis, o.FlexBasis) && SameLength(RowGap, o.RowGap) &&
         SameLength(ColumnGap, o.ColumnGap) && SameTracks(GridTemplateColumns, o.GridTemplateColumns) &&
         SameTracks(GridTemplateRows, o.GridTemplateRows) && SameLength(GridColumnStart, o.GridColumnStart) &&
         SameLength(GridColumnEnd, o.GridColumnEnd) && SameLength(GridRowStart, o.GridRowStart) &&
         SameLength(GridRowEnd, o.GridRowEnd) && SameBox(Margins, o.Margins) && SameBox(Paddings, o.Paddings) &&
         SameBorders(Borders, o.Borders) && SameOffsets(Offsets, o.Offsets) && SameFloat(OutlineWidth, o.OutlineWidth) &&
         OutlineStyle == o.OutlineStyle && SameColor(OutlineColor, o.OutlineColor) && SameColor(Color, o.Color) &&
         SameColor(TextDecorationColor, o.TextDecorationColor) && SameColor(TextEmphasisColor, o.TextEmphasisColor) &&
         SameFloat(Opacity, o.Opacity) && SameFloat(FlexGrow, o.FlexGrow) && SameFloat(FlexShrink, o.FlexShrink) &&
         SameFloat(AspectRatio, o.AspectRatio) && TextDecorationLine == o.TextDecorationLine && Order == o.Order &&
         Font == o.Font && FontFamily == o.FontFamily && SameMetrics(FontMetrics, o.FontMetrics) &&
         TextDecorationStyle == o.TextDecorationStyle && TextEmphasisStyle == o.TextEmphasisStyle &&
         TextEmphasisPosition == o.TextEmphasisPosition && SameBackground(Background.get(), o.Background.get()) &&
         ListStyleImage == o.ListStyleImage && ListStyleImageBaseUrl == o.ListStyleImageBaseUrl &&
         Content == o.Content && Cursor == o.Cursor && TransformText == o.TransformText &&
         TransformOriginText == o.TransformOriginText && SameTransform(Transform, o.Transform) &&
         SameLength(TransformOriginX, o.TransformOriginX) && SameLength(TransformOriginY, o.TransformOriginY) &&
         SameLength(LineHeight, o.LineHeight) && SameFloat(LineHeightPx, o.LineHeightPx) &&
         LengthContext == o.LengthContext && transformParsed_ == o.transformParsed_;
}

// Picks out a few fields that tend to differ between elements; SameAs settles the rest. Records
// that are equal under SameAs must hash alike, so a field added here must be compared there by the
// same bits, as the floats are.
size_t TQuillonCssProperties::ShareHash() const
{
  size_t h = Display;
  Mix(h, std::hash<const void*>()(Font));
  // Packs the four channels into one word: R 255, G 0, B 0, A 255 gives 0xFF0000FF. Widening to
  // size_t before the shift keeps a channel above 127 from overflowing a signed int.
  Mix(h, (size_t(Color.R) << 24) | (size_t(Color.G) << 16) | (size_t(Color.B) << 8) | Color.A);
  Mix(h, std::bit_cast<uint32_t>(FontSize.Value));
  Mix(h, std::bit_cast<uint32_t>(LineHeightPx));
  Mix(h, std::bit_cast<uint32_t>(Width.Value));
  Mix(h, std::bit_cast<uint32_t>(Paddings.Left.Value));
  Mix(h, std::bit_cast<uint32_t>(Paddings.Top.Value));
  Mix(h, std::bit_cast<uint32_t>(Margins.Top.Value));
  // Four small keyword fields share one word in the same way, each in its own eight bits.
  Mix(h, (size_t(TextAlign) << 24) | (size_t(VerticalAlign) << 16) | (size_t(WhiteSpace) << 8) | Position);
  Mix(h, std::hash<std::string>()(Cursor));
  // A record without a background adds nothing to the hash here.
  if (Background)
    Mix(h, (size_t(Background->Color.R) << 24) | (size_t(Background->Color.G) << 16) |
               (size_t(Background->Color.B) << 8) | Background->Color.A);
  return h;
}

// A gradient background would never match another record in SameAs, and a set LengthContext
// belongs to a computation still in progress, so neither kind is offered for sharing.
bool TQuillonCssProperties::Shareable() const { return !HoldsImages(Background.get()) && LengthContext == nullptr; }

