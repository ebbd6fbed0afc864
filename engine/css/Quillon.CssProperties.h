// The computed style of one element: every property the engine uses, resolved into the form
// layout and painting read directly from the fields. Compute fills it from the element's
// declared style and its parent's computed style, from the root down.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Quillon.Background.h"
#include "Quillon.Borders.h"
#include "Quillon.CssLength.h"
#include "Quillon.Style.h"
#include "Quillon.StyleElement.h"
#include "Quillon.Transform.h"
#include "Quillon.Types.h"
#include "Quillon.WebColor.h"

class TQuillonContainer;

struct TQuillonCssMargins {
  TQuillonCssLength Left, Right, Top, Bottom;
};

struct TQuillonCssOffsets {
  TQuillonCssLength Left, Top, Right, Bottom;
};

// What relative lengths resolve against while a style is computed.
struct TQuillonLengthContext {
  TQuillonContainer* Container = nullptr;
  float RootFontSize = 16;
  TQuillonMediaFeatures MediaFeatures;
};

TQuillonLengthContext InitLengthContext(const TQuillonStyleElement* element);
// A length in pixels against the font metrics and the context; predefined values give 0.
float LengthToPixels(const TQuillonCssLength& length, const TQuillonFontMetrics& metrics,
                     const TQuillonLengthContext& context);
// Converts every unit but none, %, px, fr and calc into px, in place.
void ComputeLength(TQuillonCssLength& length, const TQuillonFontMetrics& metrics, const TQuillonLengthContext& context);

// Display keyword bytes.
constexpr uint8_t DisplayNone = 0;
constexpr uint8_t DisplayBlock = 1;
constexpr uint8_t DisplayInline = 2;
constexpr uint8_t DisplayInlineBlock = 3;
constexpr uint8_t DisplayInlineTable = 4;
constexpr uint8_t DisplayListItem = 5;
constexpr uint8_t DisplayTable = 6;
constexpr uint8_t DisplayTableCaption = 7;
constexpr uint8_t DisplayTableRowGroup = 14;
constexpr uint8_t DisplayInlineText = 15;
constexpr uint8_t DisplayFlex = 16;
constexpr uint8_t DisplayInlineFlex = 17;
constexpr uint8_t DisplayGrid = 18;
constexpr uint8_t DisplayInlineGrid = 19;
constexpr uint8_t DisplayFlowRoot = 20;

class TQuillonCssProperties {
public:
  TQuillonCssProperties();
  ~TQuillonCssProperties() = default;
  TQuillonCssProperties(const TQuillonCssProperties&) = delete;
  TQuillonCssProperties& operator=(const TQuillonCssProperties&) = delete;

  // Keyword bytes.
  uint8_t Position = 0, Display = DisplayInline, Visibility = 0, UserSelect = 0, TextAlign = 0, Overflow = 0,
          OverflowX = 0, WhiteSpace = 0, Appearance = 0, BoxSizing = 0, VerticalAlign = 0, Float = 0, Clear = 0,
          TextTransform = 0, OverflowWrap = 0, BorderCollapse = 1, TableLayout = 0, CaptionSide = 0,
          ListStyleType = 0, ListStylePosition = 1, FontStyle = 0, FontVariant = 0, FlexDirection = 0, FlexWrap = 0,
          JustifyContent = 1, AlignItems = 2, AlignSelf = 0, AlignContent = 7, JustifyItems = 1, JustifySelf = 0;

  TQuillonCssLength Width, Height, MinWidth, MinHeight, MaxWidth, MaxHeight;
  TQuillonCssLength TextIndent, BorderSpacingX, BorderSpacingY;
  TQuillonCssLength FontSize;    // pixels, unitless
  bool FontSizeAbsolute = false;  // the size stems from an explicit length
  int8_t FontSizeKeyword = -1;    // the absolute-size keyword the size stems from, -1 none
  TQuillonCssLength FontWeight;  // unitless
  TQuillonCssLength TextDecorationThickness;
  TQuillonCssLength ZIndex;
  TQuillonCssLength FlexBasis, RowGap, ColumnGap;
  std::unique_ptr<std::vector<TQuillonCssLength>> GridTemplateColumns, GridTemplateRows;
  TQuillonCssLength GridColumnStart, GridColumnEnd, GridRowStart, GridRowEnd;
  TQuillonCssMargins Margins;
  TQuillonCssMargins Paddings;
  TQuillonCssBorders Borders;
  TQuillonCssOffsets Offsets;
  float OutlineWidth = 0;
  uint8_t OutlineStyle = 0;
  TQuillonWebColor OutlineColor;
  TQuillonWebColor Color;
  TQuillonWebColor TextDecorationColor;
  TQuillonWebColor TextEmphasisColor;
  float Opacity = 1;
  float FlexGrow = 0;
  float FlexShrink = 1;
  float AspectRatio = 0;
  uint32_t TextDecorationLine = 0;
  int32_t Order = 0;
  void* Font = nullptr;  // the document's cached font handle; not owned
  std::string FontFamily;
  TQuillonFontMetrics FontMetrics;
  uint8_t TextDecorationStyle = 0;
  std::string TextEmphasisStyle;
  uint32_t TextEmphasisPosition = 0;
  std::unique_ptr<TQuillonBackground> Background;
  std::string ListStyleImage;
  std::string ListStyleImageBaseUrl;
  std::string Content;
  std::string Cursor;
  std::string TransformText;
  std::string TransformOriginText;
  TQuillonTransformOps Transform;
  TQuillonCssLength TransformOriginX, TransformOriginY;
  TQuillonCssLength LineHeight;
  float LineHeightPx = 0;
  const TQuillonLengthContext* LengthContext = nullptr;  // only while Compute runs

  // A record of its own with every field of this one; Compute on it gives what Compute on this one
  // would.
  std::shared_ptr<TQuillonCssProperties> Clone() const;
  // Every field reads the same (floats bit for bit), so that either record may stand for the other.
  bool SameAs(const TQuillonCssProperties& other) const;
  // A hash of some fields, equal for records that are the same.
  size_t ShareHash() const;
  // Whether the record may be shared with other elements: its background holds no image objects
  // of its own.
  bool Shareable() const;

  // Computes the whole record for the element; fonts come from the element's document when it
  // has one.
  void Compute(const TQuillonStyleElement& element);
  void ComputeFonts(const TQuillonStyleElement& element);
  void ComputeBackground(const TQuillonStyleElement& element);
  void ComputeFlex(const TQuillonStyleElement& element);
  void ComputeGrid(const TQuillonStyleElement& element);

  bool HasTransform() const { return !Transform.empty(); }
  int32_t GetZIndex() const;
  float GetFontSize() const { return FontSize.GetValue(); }
  void SetFontSize(float pixels) { FontSize = TQuillonCssLength::Create(pixels, TQuillonCssUnits::cssUnitsNone); }
  float GetLineHeight() const { return std::max(FontMetrics.Height, LineHeightPx); }

  // A colour through the colour getter, the current colour replaced by Color.
  TQuillonWebColor GetColorOrCurrent(const TQuillonStyleElement& element, int propertyId, bool inherited,
                                     const TQuillonWebColor& def, TQuillonWebColor TQuillonCssProperties::*field) const;

private:
  void DisplayFixup(const TQuillonStyleElement& element);
  bool transformParsed_ = false;
  // The context of the running computation, or a new one kept in `own`.
  const TQuillonLengthContext& Context(const TQuillonStyleElement& element, TQuillonLengthContext& own) const;
};

using TQuillonComputedStyles = TQuillonSharedStyles<TQuillonCssProperties>;

// ---------------------------------------------------------------------------------------------
// Declared-value getters. Each answers the element's declared value when it is of the getter's
// kind; else, for an inherited property or a declared inherit, the parent's computed value of
// the field; else the default. The field is read from the parent's computed style.

namespace cssgetters {

const TQuillonPropertyValue& Declared(const TQuillonStyleElement& element, int propertyId);
// The parent's computed style when the value is to be inherited; nullptr otherwise.
const TQuillonCssProperties* InheritFrom(const TQuillonStyleElement& element, const TQuillonPropertyValue& value,
                                         bool inherited);

}  // namespace cssgetters

template <typename Field>
uint8_t GetKeywordProperty(const TQuillonStyleElement& element, int propertyId, bool inherited, uint8_t def, Field field)
{
  const TQuillonPropertyValue& v = cssgetters::Declared(element, propertyId);
  if (v.Kind == TQuillonValueKind::vkKeyword)
    return static_cast<uint8_t>(v.IntValue);
  if (const TQuillonCssProperties* parent = cssgetters::InheritFrom(element, v, inherited))
    return static_cast<uint8_t>(parent->*field);
  return def;
}

template <typename Field>
void GetLengthProperty(const TQuillonStyleElement& element, TQuillonCssLength& result, int propertyId, bool inherited,
                       const TQuillonCssLength& def, Field field)
{
  const TQuillonPropertyValue& v = cssgetters::Declared(element, propertyId);
  if (v.Kind == TQuillonValueKind::vkLength)
    result = v.LengthValue;
  else if (const TQuillonCssProperties* parent = cssgetters::InheritFrom(element, v, inherited))
    result = field(*parent);
  else
    result = def;
}

template <typename Field>
void GetColorProperty(const TQuillonStyleElement& element, TQuillonWebColor& result, int propertyId, bool inherited,
                      const TQuillonWebColor& def, Field field)
{
  const TQuillonPropertyValue& v = cssgetters::Declared(element, propertyId);
  if (v.Kind == TQuillonValueKind::vkColor)
    result = v.ColorValue;
  else if (const TQuillonCssProperties* parent = cssgetters::InheritFrom(element, v, inherited))
    result = parent->*field;
  else
    result = def;
}

template <typename Field>
void GetStringProperty(const TQuillonStyleElement& element, std::string& result, int propertyId, bool inherited,
                       const std::string& def, Field field)
{
  const TQuillonPropertyValue& v = cssgetters::Declared(element, propertyId);
  if (v.Kind == TQuillonValueKind::vkString)
    result = v.StringValue;
  else if (const TQuillonCssProperties* parent = cssgetters::InheritFrom(element, v, inherited))
    result = parent->*field;
  else
    result = def;
}

template <typename Field>
float GetNumberProperty(const TQuillonStyleElement& element, int propertyId, bool inherited, float def, Field field)
{
  const TQuillonPropertyValue& v = cssgetters::Declared(element, propertyId);
  if (v.Kind == TQuillonValueKind::vkNumber)
    return v.NumberValue;
  if (const TQuillonCssProperties* parent = cssgetters::InheritFrom(element, v, inherited))
    return static_cast<float>(parent->*field);
  return def;
}

// The declared length list, or the default; never inherited.
const std::vector<TQuillonCssLength>* GetValueListProperty(const TQuillonStyleElement& element, int propertyId,
                                                           const std::vector<TQuillonCssLength>* def);
