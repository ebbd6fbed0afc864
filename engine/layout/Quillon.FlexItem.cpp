#include "Quillon.FlexItem.h"

#include <algorithm>
#include <cmath>

#include "Quillon.CssProperties.h"
#include "Quillon.FormattingContext.h"
#include "Quillon.RenderItemBase.h"

namespace {

constexpr int32_t BasisAuto = 0, BasisContent = 1, BasisFitContent = 2, BasisMinContent = 3, BasisMaxContent = 4;

int32_t Factor(float f, int32_t negative)
{
  if (!std::isfinite(f))
    return f > 0 ? 1000000000 : negative;
  const double r = std::nearbyint(static_cast<double>(f) * 1000.0);
  if (r < 0)
    return negative;
  return static_cast<int32_t>(std::min(r, 1000000000.0));
}

// An outer width within the item's min-width and max-width, resolved in the container's content
// box as the item's own layout there resolves them: a percentage counts only against a width the
// container has, none while the container's own width is measured.
float ClampedToLimits(const TQuillonRenderItem& box, float outer, const TQuillonContainingBlock& cb)
{
  const TQuillonContainingBlock limits = box.ComputeContainingBlock(cb);
  const double edges = box.HorizontalEdges();
  double content = outer - edges;
  if (limits.MaxWidth.Kind != TypedSizeNone)
    content = std::min(content, static_cast<double>(limits.MaxWidth.Value));
  if (limits.MinWidth.Kind != TypedSizeNone)
    content = std::max(content, static_cast<double>(limits.MinWidth.Value));
  return SumLengths({content, edges});
}

}  // namespace

// Shared measures.

float TQuillonFlexItem::EdgesX() const { return Box->HorizontalEdges(); }
float TQuillonFlexItem::EdgesY() const { return Box->VerticalEdges(); }
float TQuillonFlexItem::SizingEdgesX() const
{
  return Box->Css().BoxSizing == BoxSizingBorderBox ? SumLengths({Box->Margins.Left, Box->Margins.Right}) : EdgesX();
}
float TQuillonFlexItem::SizingEdgesY() const
{
  return Box->Css().BoxSizing == BoxSizingBorderBox ? SumLengths({Box->Margins.Top, Box->Margins.Bottom}) : EdgesY();
}
float TQuillonFlexItem::OuterWidth() const { return SumLengths({Box->Pos.Width, EdgesX()}); }
float TQuillonFlexItem::OuterHeight() const { return SumLengths({Box->Pos.Height, EdgesY()}); }
float TQuillonFlexItem::LeftEdges() const { return SumLengths({Box->Margins.Left, Box->Paddings.Left, Box->Borders.Left}); }
float TQuillonFlexItem::TopEdges() const { return SumLengths({Box->Margins.Top, Box->Paddings.Top, Box->Borders.Top}); }
float TQuillonFlexItem::BorderBoxExtraX() const
{
  return Box->Css().BoxSizing == BoxSizingBorderBox ? Box->HorizontalPaddingsAndBorders() : 0.0f;
}
float TQuillonFlexItem::BorderBoxExtraY() const
{
  return Box->Css().BoxSizing == BoxSizingBorderBox ? Box->VerticalPaddingsAndBorders() : 0.0f;
}

float TQuillonFlexItem::RenderBox(float x, float y, const TQuillonContainingBlock& cb,
                                  TQuillonFormattingContext* context)
{
  // In the container's final layout the item's percentage spacing resolves against the
  // container's content width whatever width the item gets; its auto margins are the
  // container's to share out and stay as it set them.
  TQuillonContainingBlock c = cb;
  if (!SpacingWidth.IsDefault())
    c.SpacingBasis = SpacingWidth.Value();
  const TQuillonMargins margins = Box->Margins;
  const float result = Box->Render(x, y, c, context, 0);
  const float left = LeftEdges(), top = TopEdges();
  const auto& css = Box->Css().Margins;
  if (IsAutoLength(css.Left))
    Box->Margins.Left = margins.Left;
  if (IsAutoLength(css.Right))
    Box->Margins.Right = margins.Right;
  if (IsAutoLength(css.Top))
    Box->Margins.Top = margins.Top;
  if (IsAutoLength(css.Bottom))
    Box->Margins.Bottom = margins.Bottom;
  Box->Pos.X = SumLengths({Box->Pos.X, LeftEdges(), -static_cast<double>(left)});
  Box->Pos.Y = SumLengths({Box->Pos.Y, TopEdges(), -static_cast<double>(top)});
  return result;
}

void TQuillonFlexItem::Init(const TQuillonContainingBlock& cb, TQuillonFormattingContext* context, uint32_t alignItems)
{
  const TQuillonCssProperties& css = Box->Css();
  Grow = Factor(css.FlexGrow, 0);
  Shrink = Factor(css.FlexShrink, 1000);
  // While the container is measured the item's percentage spacing counts as nothing, as it does
  // in the item's own layouts there; it resolves against the container's final width.
  Box->ComputeBoxSpacing((cb.SizeMode & SizeModeMeasuring) ? 0.0f : cb.RenderWidth.Value);
  if (!(cb.SizeMode & SizeModeMeasuring))
    SpacingWidth.Assign(cb.RenderWidth.Value);
  Order = css.Order;
  Align = css.AlignSelf != ItemAlignAuto ? css.AlignSelf : alignItems;
  DirectionInit(cb, context);
  if (BaseSize < MinSize)
    MainSize = MinSize;
  else if (!MaxSize.IsDefault() && MaxSize.Value() < BaseSize)
    MainSize = MaxSize.Value();
  else
    MainSize = BaseSize;
  Frozen = false;
}

bool TQuillonFlexItem::HasOwnWidth() const { return !Box->Css().Width.IsPredefined(); }

bool TQuillonFlexItem::StretchesCross() const
{
  if (AutoMarginCrossStart || AutoMarginCrossEnd)
    return false;
  const bool stretch = Align != ItemAlignBaseline && Align != ItemAlignCenter && Align != ItemAlignStart &&
                       Align != ItemAlignEnd && Align != ItemAlignFlexStart && Align != ItemAlignFlexEnd;
  return stretch && IsAutoLength(Box->Css().Width);
}

void TQuillonFlexItem::Place(TQuillonFlexLine& line, float mainPos, const TQuillonContainingBlock& cb,
                             TQuillonFormattingContext* context)
{
  ApplyMainAutoMargins();
  SetMainPosition(mainPos);
  if (ApplyCrossAutoMargins(line.CrossStart, line.CrossSize))
    return;
  if (Align == ItemAlignBaseline || Align == ItemAlignCenter || Align == ItemAlignStart || Align == ItemAlignEnd ||
      Align == ItemAlignFlexStart || Align == ItemAlignFlexEnd)
    AlignOther(line, cb, context);
  const float outer = GetOuterCrossSize();
  const float start = line.CrossStart, end = SumLengths({line.CrossStart, line.CrossSize, -static_cast<double>(outer)});
  switch (Align) {
  case ItemAlignBaseline: AlignBaseline(line, cb, context); break;
  case ItemAlignCenter:
    SetCrossPosition(SumLengths({line.CrossStart, line.CrossSize * 0.5, -outer * 0.5}));
    break;
  case ItemAlignStart: SetCrossPosition(start); break;
  case ItemAlignEnd: SetCrossPosition(end); break;
  case ItemAlignFlexStart: SetCrossPosition(line.ReverseCross ? end : start); break;
  case ItemAlignFlexEnd: SetCrossPosition(line.ReverseCross ? start : end); break;
  default: AlignStretch(line, cb, context); break;
  }
}

// Row items: the main axis is horizontal.

void TQuillonFlexItemRow::ApplyMainAutoMargins()
{
  if (!AutoMarginMainStart.IsDefault()) {
    Box->Pos.X = SumLengths({Box->Pos.X, AutoMarginMainStart.Value(), -static_cast<double>(Box->Margins.Left)});
    Box->Margins.Left = AutoMarginMainStart.Value();
  }
  if (!AutoMarginMainEnd.IsDefault())
    Box->Margins.Right = AutoMarginMainEnd.Value();
}

bool TQuillonFlexItemRow::ApplyCrossAutoMargins(float crossStart, float crossSize)
{
  if (!AutoMarginCrossStart && !AutoMarginCrossEnd)
    return false;
  const int k = (AutoMarginCrossStart ? 1 : 0) + (AutoMarginCrossEnd ? 1 : 0);
  const float m = std::max(0.0f, static_cast<float>((static_cast<double>(crossSize) - OuterHeight()) / k));
  if (AutoMarginCrossStart)
    Box->Margins.Top = m;
  if (AutoMarginCrossEnd)
    Box->Margins.Bottom = m;
  Box->Pos.Y = SumLengths({crossStart, Box->Margins.Top, Box->Paddings.Top, Box->Borders.Top});
  return true;
}

void TQuillonFlexItemRow::SetMainPosition(float pos) { Box->Pos.X = SumLengths({pos, LeftEdges()}); }

void TQuillonFlexItemRow::SetCrossPosition(float pos) { Box->Pos.Y = SumLengths({pos, TopEdges()}); }

void TQuillonFlexItemRow::DirectionInit(const TQuillonContainingBlock& cb, TQuillonFormattingContext* context)
{
  const TQuillonCssProperties& css = Box->Css();
  const float w = cb.RenderWidth.Value;
  if (IsAutoLength(css.Margins.Left))
    AutoMarginMainStart.Assign(0);
  if (IsAutoLength(css.Margins.Right))
    AutoMarginMainEnd.Assign(0);
  AutoMarginCrossStart = IsAutoLength(css.Margins.Top);
  AutoMarginCrossEnd = IsAutoLength(css.Margins.Bottom);

  // The item's min-content and max-content widths, measured once in the pass whatever the width
  // the container has; the room the container gives takes its edges off first.
  const TQuillonRenderItem::TIntrinsicWidths& in = Box->IntrinsicWidths(cb, context);
  const float edges = EdgesX();
  auto fitContent = [&](float room) {
    return SumLengths({std::min(in.Max, std::max(in.Min, SumLengths({room, -static_cast<double>(edges)}))), edges});
  };
  const float minContent = SumLengths({in.Min, edges});
  // While the container's own width is measured, percentages of it are not known: a percentage
  // width or basis sizes the item as auto does, a percentage minimum or maximum is none.
  const bool measured = (cb.SizeMode & SizeModeMeasuredWidth) != 0;
  auto given = [measured](const TQuillonCssLength& l) { return !l.IsPredefined() && !(measured && l.HasPercentPart()); };
  const bool widthAuto = !given(css.Width);
  // A width, min-width or max-width of min-content, max-content or fit-content: the item's
  // content width that way, with its edges; negative for any other length.
  auto keyword = [&](const TQuillonCssLength& l) -> float {
    if (!IsContentKeyword(l))
      return -1;
    if (l.GetPredef() == IntrinsicKeywordMinContent)
      return minContent;
    if (l.GetPredef() == IntrinsicKeywordMaxContent)
      return SumLengths({in.Max, edges});
    return fitContent(w);
  };
  const float keywordWidth = keyword(css.Width);
  if (const float k = keyword(css.MinWidth); k >= 0) {
    MinSize = k;
  } else if (given(css.MinWidth)) {
    MinSize = SumLengths({css.MinWidth.CalcPercent(w), SizingEdgesX()});
  } else if (css.Overflow != OverflowVisible || css.OverflowX != OverflowVisible) {
    // A box that clips its content has no automatic minimum.
    MinSize = SizingEdgesX();
  } else {
    MinSize = SumLengths({in.MinLayoutWidth, edges});
    // A width of its own does not raise the automatic minimum above what the content needs.
    if (!widthAuto)
      if (auto* block = dynamic_cast<TQuillonRenderBlock*>(Box)) {
        TQuillonContainingBlock inner = Box->ComputeContainingBlock(cb.NewWidth(EdgesX(), SizeModeMeasuring));
        inner.Width = inner.RenderWidth = MakeTypedSize(0, TypedSizeAuto);
        TQuillonFormattingContext own;
        const float content = block->LayoutContent(0, 0, 0, inner, &own);
        MinSize = std::min(MinSize, SumLengths({content, EdgesX()}));
        Box->ForgetContentLayout();
      }
    // Nor above the width it is given.
    if (!widthAuto)
      MinSize = std::min(MinSize, SumLengths({std::max(css.Width.CalcPercent(w), BorderBoxExtraX()), SizingEdgesX()}));
  }
  if (const float k = keyword(css.MaxWidth); k >= 0)
    MaxSize.Assign(k);
  else if (given(css.MaxWidth))
    MaxSize.Assign(SumLengths({css.MaxWidth.CalcPercent(w), SizingEdgesX()}));
  if (css.MinWidth.IsPredefined() && css.MinWidth.GetPredef() == 0)
    MaxSize.ClampMax(MinSize);
  // An automatic minimum is no more than the width a keyword gives the item.
  if (keywordWidth >= 0 && css.MinWidth.IsPredefined() && css.MinWidth.GetPredef() == 0)
    MinSize = std::min(MinSize, keywordWidth);

  // Outer widths: the sizing edges are already in them.
  const TQuillonCssLength& basis = css.FlexBasis;
  const bool basisLength = given(basis) && basis.GetValue() >= 0;
  const int32_t k = basisLength ? -1 : (basis.IsPredefined() ? basis.GetPredef() : BasisAuto);
  // A border-box basis or width is never less than the item's paddings and borders.
  if (basisLength) {
    BaseSize = SumLengths({std::max(basis.CalcPercent(w), BorderBoxExtraX()), SizingEdgesX()});
  } else if (k == BasisAuto && !widthAuto) {
    BaseSize = SumLengths({std::max(css.Width.CalcPercent(w), BorderBoxExtraX()), SizingEdgesX()});
  } else if (k == BasisAuto && keywordWidth >= 0) {
    BaseSize = keywordWidth;
  } else if (k == BasisAuto || k == BasisMaxContent || k == BasisContent) {
    // A basis of content is the content's size: its max-content width.
    BaseSize = SumLengths({in.Max, edges});
  } else if (k == BasisFitContent || k == BasisMinContent) {
    BaseSize = minContent;
  } else {
    BaseSize = 0;
  }
  // What the row needs of the item: its content sized to fit the width there is (its
  // min-content width where there is no room, its max-content width where there is all).
  const bool contentSized = !basisLength && (k == BasisAuto || k == BasisMaxContent || k == BasisContent) &&
                            widthAuto && keywordWidth < 0;
  HintSize = contentSized ? fitContent(w) : BaseSize;
  Contribution = HintSize;
  // A basis of its own does not make the content narrower than it is: the row needs the width
  // of the item's content (a box of auto width sized to its content in the width there is).
  if (basisLength && widthAuto) {
    Contribution = std::max(fitContent(w), MinSize);
    if (!MaxSize.IsDefault())
      Contribution = std::min(Contribution, MaxSize.Value());
  }
  ScaledShrink = static_cast<float>(static_cast<double>(Shrink) * (static_cast<double>(BaseSize) - SizingEdgesX()));
}

void TQuillonFlexItemRow::AlignStretch(TQuillonFlexLine& line, const TQuillonContainingBlock& cb,
                                       TQuillonFormattingContext* context)
{
  // An item with a height of its own is not stretched and sits at the line's cross start, which
  // is its bottom in a wrap-reverse container.
  SetCrossPosition(line.ReverseCross ? SumLengths({line.CrossStart, line.CrossSize,
                                                   -static_cast<double>(GetOuterCrossSize())})
                                     : line.CrossStart);
  if (IsAutoLength(Box->Css().Height)) {
    SetCrossPosition(line.CrossStart);
    const float x = SumLengths({Box->Pos.X, -static_cast<double>(LeftEdges())});
    const float y = SumLengths({Box->Pos.Y, -static_cast<double>(TopEdges())});
    RenderBox(x, y,
              cb.NewWidthHeight(SumLengths({Box->Pos.Width, BorderBoxExtraX()}),
                                SumLengths({line.CrossSize, -static_cast<double>(EdgesY()), BorderBoxExtraY()}),
                                SizeModeWidthImposed | SizeModeHeightImposed),
              context);
    ApplyMainAutoMargins();
  }
}

void TQuillonFlexItemRow::AlignBaseline(TQuillonFlexLine& line, const TQuillonContainingBlock&,
                                        TQuillonFormattingContext*)
{
  SetCrossPosition(SumLengths({line.CrossStart, line.FirstBaseline.OffsetFromTop(line.CrossSize),
                        -static_cast<double>(Box->LayoutFirstBaseline())}));
}

// Column items: the main axis is vertical.

void TQuillonFlexItemColumn::ApplyMainAutoMargins()
{
  if (!AutoMarginMainStart.IsDefault()) {
    Box->Pos.Y = SumLengths({Box->Pos.Y, AutoMarginMainStart.Value(), -static_cast<double>(Box->Margins.Top)});
    Box->Margins.Top = AutoMarginMainStart.Value();
  }
  if (!AutoMarginMainEnd.IsDefault())
    Box->Margins.Bottom = AutoMarginMainEnd.Value();
}

bool TQuillonFlexItemColumn::ApplyCrossAutoMargins(float crossStart, float crossSize)
{
  if (!AutoMarginCrossStart && !AutoMarginCrossEnd)
    return false;
  const int k = (AutoMarginCrossStart ? 1 : 0) + (AutoMarginCrossEnd ? 1 : 0);
  const float m = std::max(0.0f, static_cast<float>((static_cast<double>(crossSize) - OuterWidth()) / k));
  if (AutoMarginCrossStart)
    Box->Margins.Left = m;
  if (AutoMarginCrossEnd)
    Box->Margins.Right = m;
  Box->Pos.X = SumLengths({crossStart, Box->Margins.Left, Box->Paddings.Left, Box->Borders.Left});
  return true;
}

void TQuillonFlexItemColumn::SetMainPosition(float pos) { Box->Pos.Y = SumLengths({pos, TopEdges()}); }

void TQuillonFlexItemColumn::SetCrossPosition(float pos) { Box->Pos.X = SumLengths({pos, LeftEdges()}); }

void TQuillonFlexItemColumn::DirectionInit(const TQuillonContainingBlock& cb, TQuillonFormattingContext* context)
{
  const TQuillonCssProperties& css = Box->Css();
  const bool heightAuto = cb.Height.Kind == TypedSizeAuto;
  const float h = cb.Height.Value;
  if (IsAutoLength(css.Margins.Top))
    AutoMarginMainStart.Assign(0);
  if (IsAutoLength(css.Margins.Bottom))
    AutoMarginMainEnd.Assign(0);
  AutoMarginCrossStart = IsAutoLength(css.Margins.Left);
  AutoMarginCrossEnd = IsAutoLength(css.Margins.Right);

  if (!css.MinHeight.IsPredefined() && css.MinHeight.HasPercentPart() && heightAuto) {
    // A percentage of an auto height sets no least height: the value that such a height carries
    // down differs from layout to layout, and taken as the basis it would make every layout of
    // the item one of its own, the items inside laid out again for each of them.
    MinSize = SumLengths({css.MinHeight.CalcPercent(0), SizingEdgesY()});
  } else if (!css.MinHeight.IsPredefined()) {
    MinSize = SumLengths({css.MinHeight.CalcPercent(h), SizingEdgesY()});
  } else {
    // The content's height at the width the item is laid out at: a measuring layout sizes
    // some content (a grid's flexible columns) to its narrowest and would floor the final
    // height at a height the item never has.
    RenderBox(0, 0, CrossBlock(cb, context), context);
    MinSize = OuterHeight();
  }
  if (!css.MaxHeight.IsPredefined() && !(css.MaxHeight.HasPercentPart() && heightAuto))
    MaxSize.Assign(SumLengths({css.MaxHeight.CalcPercent(h), SizingEdgesY()}));
  if (css.MinHeight.IsPredefined() && css.MinHeight.GetPredef() == 0)
    MaxSize.ClampMax(MinSize);

  const TQuillonCssLength& basis = css.FlexBasis;
  bool basisLength = !basis.IsPredefined() && basis.GetValue() >= 0;
  int32_t k = basis.IsPredefined() ? basis.GetPredef() : BasisAuto;
  if (basisLength && heightAuto && (basis.HasPercentPart() || basis.GetValue() == 0)) {
    basisLength = false;
    k = BasisFitContent;
  }
  if (!basisLength && k == BasisAuto &&
      (css.Height.IsPredefined() || (css.Height.HasPercentPart() && heightAuto)))
    k = BasisFitContent;
  if (basisLength && basis.HasPercentPart()) {
    BaseSize = SumLengths({basis.CalcPercent(h), SizingEdgesY()});
  } else if (basisLength) {
    BaseSize = SumLengths({std::nearbyint(basis.GetValue()), SizingEdgesY()});
  } else if (k == BasisAuto) {
    BaseSize = SumLengths({css.Height.CalcPercent(h), SizingEdgesY()});
  } else if (k == BasisMinContent) {
    BaseSize = MinSize;
  } else if (k == BasisContent || k == BasisFitContent || k == BasisMaxContent) {
    RenderBox(0, 0, CrossBlock(cb, context), context);
    BaseSize = OuterHeight();
  } else {
    BaseSize = 0;
  }
  ScaledShrink = static_cast<float>(static_cast<double>(Shrink) * (static_cast<double>(BaseSize) - SizingEdgesY()));
}

float TQuillonFlexItemColumn::HypotheticalCross(const TQuillonContainingBlock& cb, TQuillonFormattingContext* context,
                                                bool ownWidth)
{
  const TQuillonCssLength& width = Box->Css().Width;
  if (ownWidth && HasOwnWidth()) {
    // Its own width, resolved in the container's as its own layout there resolves it; an auto
    // margin across takes nothing before the line is known.
    RenderBox(0, 0, cb, context);
    const auto& margins = Box->Css().Margins;
    return SumLengths({Box->Pos.Width, Box->HorizontalPaddingsAndBorders(), IsAutoLength(margins.Left) ? 0.0 : Box->Margins.Left,
                       IsAutoLength(margins.Right) ? 0.0 : Box->Margins.Right});
  }
  float outer = -1;
  if (ownWidth && IsContentKeyword(width)) {
    Box->ResolveSpacing(cb);
    const float room = SumLengths({cb.RenderWidth.Value, -static_cast<double>(EdgesX())});
    if (const float k = Box->KeywordWidth(width, room, cb); k >= 0)
      outer = SumLengths({k, EdgesX()});
  }
  if (outer < 0)
    outer = Box->FitContentWidth(cb.RenderWidth.Value, cb, context);
  return ClampedToLimits(*Box, outer, cb);
}

bool TQuillonFlexItem::PlacedByLine() const
{
  if (AutoMarginCrossStart || AutoMarginCrossEnd)
    return false;
  const bool stretch = Align != ItemAlignBaseline && Align != ItemAlignCenter && Align != ItemAlignStart &&
                       Align != ItemAlignEnd && Align != ItemAlignFlexStart && Align != ItemAlignFlexEnd;
  return stretch || HasOwnWidth();
}

TQuillonContainingBlock TQuillonFlexItemColumn::CrossBlock(const TQuillonContainingBlock& cb,
                                                           TQuillonFormattingContext* context)
{
  // The item's heights are those at the width it ends up with: the container's when it is
  // stretched across it, else the width it takes on its line.
  // An item of a width of its own resolves it, and its limits, in the container's width.
  if ((StretchesCross() || HasOwnWidth()) && !(cb.SizeMode & SizeModeMeasuring)) {
    // A stretched table is as wide as the container from the start: laid out at the width of its
    // columns first, its cells' content would be laid out at one more width at every level.
    if (StretchesCross() && Box->GetDisplay() == DisplayTable)
      return cb.NewWidth(ImposedWidth(ClampedToLimits(*Box, cb.RenderWidth.Value, cb)), SizeModeWidthImposed);
    return cb;
  }
  return cb.NewWidth(ImposedWidth(HypotheticalCross(cb, context, true)), SizeModeWidthImposed);
}

float TQuillonFlexItemColumn::ImposedWidth(float outer) const
{
  // An imposed width is that of the content box, or of the border box for a box that sizes that.
  return SumLengths({outer, -static_cast<double>(EdgesX()), BorderBoxExtraX()});
}

TQuillonContainingBlock TQuillonFlexItemColumn::StretchedBlock(const TQuillonContainingBlock& cb, float crossSize,
                                                               float h) const
{
  // Stretched, the item fills the line as a block fills its container, within its min-width and
  // max-width; a width of its own and the limits' percentages resolve against the container's
  // content width.
  const bool autoWidth = IsAutoLength(Box->Css().Width);
  const float container = SpacingWidth.IsDefault() ? cb.RenderWidth.Value : SpacingWidth.Value();
  // A table sizes itself to its columns unless its width is imposed; a line narrower or wider
  // than the container is filled, the limits resolved in the container.
  const bool table = Box->GetDisplay() == DisplayTable;
  if (autoWidth && (crossSize != container || table)) {
    return cb.NewWidthHeight(ImposedWidth(ClampedToLimits(*Box, crossSize, cb)), h,
                             SizeModeWidthImposed | SizeModeHeightImposed);
  }
  return cb.NewWidthHeight(autoWidth ? crossSize : container, h, SizeModeHeightImposed);
}

void TQuillonFlexItemColumn::AlignStretch(TQuillonFlexLine& line, const TQuillonContainingBlock& cb,
                                          TQuillonFormattingContext* context)
{
  const float y = SumLengths({Box->Pos.Y, -static_cast<double>(TopEdges())});
  const float h = SumLengths({MainSize, -static_cast<double>(EdgesY()), BorderBoxExtraY()});
  if (cb.SizeMode & SizeModeMeasuring) {
    const uint32_t mode = IsAutoLength(Box->Css().Width) ? SizeModeWidthImposed | SizeModeHeightImposed
                                                         : SizeModeHeightImposed;
    RenderBox(line.CrossStart, y,
              cb.NewWidthHeight(SumLengths({line.CrossSize, -static_cast<double>(EdgesX()), BorderBoxExtraX()}), h,
                                mode),
              context);
  } else {
    RenderBox(line.CrossStart, y, StretchedBlock(cb, line.CrossSize, h), context);
  }
  ApplyMainAutoMargins();
  // An item with a width of its own is not stretched: it sits at the line's cross start, its
  // right in a wrap-reverse container.
  if (line.ReverseCross && !IsAutoLength(Box->Css().Width))
    SetCrossPosition(SumLengths({line.CrossStart, line.CrossSize, -static_cast<double>(OuterWidth())}));
}

void TQuillonFlexItemColumn::AlignBaseline(TQuillonFlexLine& line, const TQuillonContainingBlock&,
                                           TQuillonFormattingContext*)
{
  // A column has no baselines across its lines: the item keeps to the line's left, the start of
  // its own line direction, also in a wrap-reverse container.
  SetCrossPosition(line.CrossStart);
}

void TQuillonFlexItemColumn::AlignOther(TQuillonFlexLine& line, const TQuillonContainingBlock& cb,
                                        TQuillonFormattingContext* context)
{
  if (Box->Css().Width.IsPredefined())
    return;
  // In the final layout a width of its own resolves against the container's content width, as
  // it did when the line was sized, not against what the item's edges leave of it.
  const float w = SpacingWidth.IsDefault()
                      ? SumLengths({line.CrossSize, -static_cast<double>(EdgesX()), BorderBoxExtraX()})
                      : SpacingWidth.Value();
  RenderBox(SumLengths({Box->Pos.X, -static_cast<double>(LeftEdges())}), SumLengths({Box->Pos.Y, -static_cast<double>(TopEdges())}),
            cb.NewWidthHeight(w, SumLengths({MainSize, -static_cast<double>(EdgesY()), BorderBoxExtraY()}),
                              SizeModeHeightImposed),
            context);
}

// Lines.

float TQuillonFlexLine::GapTotal() const
{
  return Gap > 0 && Items.size() >= 2 ? static_cast<float>((static_cast<double>(Items.size()) - 1) * Gap) : 0.0f;
}

void TQuillonFlexLine::ResolveFlexibleLengths(float space)
{
  if (space > SumLengths({MainSize, -static_cast<double>(GapTotal())}))
    GrowItems(space);
  else
    ShrinkItems(space);
}

namespace {

double FreeSpace(const std::vector<std::unique_ptr<TQuillonFlexItem>>& items, float space)
{
  double used = 0;
  for (const auto& item : items)
    used += item->Frozen ? item->MainSize : item->BaseSize;
  return space - used;
}

}  // namespace

void TQuillonFlexLine::GrowItems(float space)
{
  bool any = false;
  for (auto& item : Items) {
    if (item->Grow == 0 || item->MainSize < item->BaseSize) {
      item->Frozen = true;
      item->Violation = 1;
    } else {
      any = true;
    }
  }
  const double initial = FreeSpace(Items, space);
  if (!any)
    return;
  for (;;) {
    int64_t g = 0;
    for (const auto& item : Items)
      if (!item->Frozen)
        g += item->Grow;
    double r = FreeSpace(Items, space);
    if (g < 1000 && static_cast<double>(g) * initial / 1000.0 < r)
      r = static_cast<double>(g) * initial / 1000.0;
    if (r != 0 && g > 0)
      for (auto& item : Items)
        if (!item->Frozen)
          item->MainSize = static_cast<float>(item->BaseSize + static_cast<double>(item->Grow) * r / g);
    if (FixViolations())
      break;
  }
}

void TQuillonFlexLine::ShrinkItems(float space)
{
  for (auto& item : Items)
    if (item->Shrink == 0 || item->BaseSize < item->MainSize) {
      item->Frozen = true;
      item->Violation = 1;
    }
  const double initial = FreeSpace(Items, space);
  for (;;) {
    int64_t s = 0;
    double w = 0;
    for (const auto& item : Items)
      if (!item->Frozen) {
        s += item->Shrink;
        w += item->ScaledShrink;
      }
    double r = FreeSpace(Items, space);
    if (s < 1000 && r < static_cast<double>(s) * initial / 1000.0)
      r = static_cast<double>(s) * initial / 1000.0;
    if (r != 0 && w != 0)
      for (auto& item : Items)
        if (!item->Frozen)
          item->MainSize = static_cast<float>(item->BaseSize + item->ScaledShrink * r / w);
    if (FixViolations())
      break;
  }
}

bool TQuillonFlexLine::FixViolations()
{
  double t = 0;
  for (auto& item : Items) {
    if (item->Frozen)
      continue;
    if (item->MainSize < item->MinSize) {
      t += static_cast<double>(item->MinSize) - item->MainSize;
      item->MainSize = item->MinSize;
      item->Violation = 2;
    } else if (!item->MaxSize.IsDefault() && item->MaxSize.Value() < item->MainSize) {
      t += static_cast<double>(item->MaxSize.Value()) - item->MainSize;
      item->MainSize = item->MaxSize.Value();
      item->Violation = 3;
    }
  }
  if (t == 0) {
    for (auto& item : Items)
      item->Frozen = true;
    return true;
  }
  const uint8_t target = t > 0 ? 2 : 3;
  bool done = true;
  for (auto& item : Items) {
    if (item->Frozen)
      continue;
    if (item->Violation == target) {
      item->Frozen = true;
    } else {
      item->Violation = 0;
      done = false;
    }
  }
  return done;
}

void TQuillonFlexLine::SizeItems(float containerMain, bool skipFlexing, bool isRow, bool singleLine,
                                 const TQuillonContainingBlock& cb, TQuillonFormattingContext* context)
{
  if (!skipFlexing)
    ResolveFlexibleLengths(SumLengths({containerMain, -static_cast<double>(GapTotal())}));
  CrossSize = MainSize = 0;
  FirstBaseline.Clear();
  LastBaseline.Clear();
  double main = 0;
  if (isRow) {
    bool limited = false;
    float limit = 0;
    if (cb.Height.Kind != TypedSizeAuto) {
      limit = cb.Height.Value;
      limited = true;
    }
    if (cb.MaxHeight.Kind != TypedSizeNone) {
      limit = limited ? std::min(limit, cb.MaxHeight.Value) : cb.MaxHeight.Value;
      limited = true;
    }
    if (limited && cb.MinHeight.Kind != TypedSizeNone)
      limit = std::max(limit, cb.MinHeight.Value);
    float ascent = 0, descent = 0, tallest = 0;
    bool baseline = false;
    for (auto& item : Items) {
      TQuillonRenderItem* box = item->Box;
      item->RenderBox(0, 0, cb.NewWidth(SumLengths({item->MainSize, -static_cast<double>(item->SizingEdgesX())}), 1),
                      context);
      const float outerH = SumLengths({box->Pos.Height, box->VerticalEdges()});
      if (item->Align == ItemAlignBaseline) {
        if (!baseline)
          FirstBaseline.Kind = ReverseCross ? 2 : 1;
        baseline = true;
        const float b = box->LayoutFirstBaseline();
        ascent = std::max(ascent, b);
        descent = std::max(descent, SumLengths({outerH, -static_cast<double>(b)}));
      } else {
        tallest = std::max(tallest, outerH);
      }
      main += SumLengths({box->Pos.Width, box->HorizontalEdges()});
    }
    CrossSize = std::max(SumLengths({ascent, descent}), tallest);
    if (limited && limit < CrossSize)
      CrossSize = limit;
    if (baseline)
      FirstBaseline.Calc(-ascent, descent);
  } else {
    bool limited = false;
    float limit = 0;
    if (cb.Width.Kind != TypedSizeAuto) {
      limit = cb.Width.Value;
      limited = true;
    }
    if (cb.MaxWidth.Kind != TypedSizeNone) {
      limit = limited ? std::min(limit, cb.MaxWidth.Value) : cb.MaxWidth.Value;
      limited = true;
    }
    // An item sized to its content takes its fit-content width in the container's width; one
    // stretched in a container whose width is its own takes that width whatever its content
    // (the line's cross size is the container's then), and only its content's need counts for
    // the width the container reports.
    const bool definite = singleLine && !(cb.SizeMode & SizeModeMeasuring);
    for (auto& item : Items) {
      TQuillonRenderItem* box = item->Box;
      const bool stretched = item->StretchesCross() && definite;
      // A stretched item was laid out in the container's width for its height already: that
      // layout answers what its content needs.
      // An item of a width of its own takes that width, resolved in the container's.
      const bool own = definite && item->HasOwnWidth();
      if (stretched || own) {
        // Both take their width as a block in the container's width does (a width of their own,
        // or the container's less their margins, within their limits), at the main size that
        // flexing gave them: the layout the line's placement asks for again, so that one layout
        // at the final size serves both; imposing the width its content answers would lay the
        // content out once more at a width it never ends up with, at every level of nesting.
        auto* column = static_cast<TQuillonFlexItemColumn*>(item.get());
        const float need = box->GetDisplay() == DisplayTable && stretched
                               ? box->FitContentWidth(cb.RenderWidth.Value, cb, context)
                               : item->RenderBox(0, 0, cb, context);
        const float h = SumLengths({item->MainSize, -static_cast<double>(box->VerticalEdges()), item->BorderBoxExtraY()});
        item->RenderBox(0, 0, column->StretchedBlock(cb, cb.RenderWidth.Value, h), context);
        main += SumLengths({box->Pos.Height, box->VerticalEdges()});
        CrossSize = std::max(CrossSize, stretched ? need : SumLengths({box->Pos.Width, box->HorizontalEdges()}));
        continue;
      }
      // The width the item takes on the line: a stretched one its content's, to be stretched to
      // the line's once the lines are known.
      auto* column = static_cast<TQuillonFlexItemColumn*>(item.get());
      const float need = column->HypotheticalCross(cb, context, !item->StretchesCross());
      if (item->PlacedByLine()) {
        // Placing it lays it out at its final width and main size; its height is that main size.
        main += item->MainSize;
        CrossSize = std::max(CrossSize, need);
        continue;
      }
      item->RenderBox(0, 0,
                      cb.NewWidthHeight(column->ImposedWidth(need),
                                        SumLengths({item->MainSize, -static_cast<double>(box->VerticalEdges())}), 3),
                      context);
      main += SumLengths({box->Pos.Height, box->VerticalEdges()});
      CrossSize = std::max(CrossSize, SumLengths({box->Pos.Width, box->HorizontalEdges()}));
    }
    if (limited && limit < CrossSize)
      CrossSize = limit;
  }
  MainSize = static_cast<float>(main);
}

float TQuillonFlexLine::ArrangeItems(float containerMain, uint32_t j, bool isRow, const TQuillonContainingBlock& cb,
                                     TQuillonFormattingContext* context)
{
  double f = static_cast<double>(containerMain) - MainSize - GapTotal();
  const int32_t autoMargins = AutoMarginsAtStart + AutoMarginsAtEnd;
  if (f > 0 && autoMargins > 0) {
    const float share = static_cast<float>(f / autoMargins);
    for (auto& item : Items) {
      if (!item->AutoMarginMainStart.IsDefault()) {
        item->AutoMarginMainStart.Assign(share);
        item->MainSize = SumLengths({item->MainSize, share});
      }
      if (!item->AutoMarginMainEnd.IsDefault()) {
        item->AutoMarginMainEnd.Assign(share);
        item->MainSize = SumLengths({item->MainSize, share});
      }
    }
    MainSize = static_cast<float>(MainSize + f);
    f = static_cast<double>(containerMain) - MainSize - GapTotal();
  }
  const size_t n = Items.size();
  const float F = static_cast<float>(f);
  if ((j == JustifySpaceBetween && (n == 1 || F < 0)))
    j = JustifyFlexStart;
  if ((j == JustifySpaceAround || j == JustifySpaceEvenly) && (n == 1 || F < 0))
    j = JustifyCenter;
  if (!isRow && (j == JustifyLeft || j == JustifyRight))
    j = JustifyStart;
  float s = 0, b = 0, a = 0, r = 0;
  switch (j) {
  case JustifyFlexEnd: s = ReverseMain ? 0 : F; break;
  case JustifyCenter: s = F * 0.5f; break;
  case JustifySpaceBetween:
    a = F / static_cast<float>(n - 1);
    r = F - static_cast<float>(n - 1) * a;
    break;
  case JustifySpaceAround:
    a = F / static_cast<float>(2 * n);
    b = a;
    r = F - static_cast<float>(n) * a * 2;
    break;
  case JustifyStart:
  case JustifyLeft: s = 0; break;
  case JustifyEnd:
  case JustifyRight: s = F; break;
  case JustifySpaceEvenly:
    b = F / static_cast<float>(n + 1);
    r = F - static_cast<float>(n + 1) * b;
    break;
  default: s = ReverseMain ? F : 0; break;
  }
  float p = s;
  float extent = 0;
  for (size_t i = 0; i < n; ++i) {
    TQuillonFlexItem& item = *Items[i];
    p = SumLengths({p, b});
    if (i > 0 && Gap > 0)
      p = SumLengths({p, Gap});
    if (b > 0 && r > 0) {
      p = SumLengths({p, 1.0});
      r -= 1;
    }
    item.Place(*this, p, cb, context);
    p = SumLengths({p, item.GetOuterMainSize(), a});
    TQuillonRenderItem* box = item.Box;
    extent = std::max(extent, SumLengths({box->Pos.Y, -static_cast<double>(box->Margins.Top), -static_cast<double>(box->Paddings.Top),
                                   -static_cast<double>(box->Borders.Top), box->Pos.Height, box->VerticalEdges()}));
    if (a > 0 && r > 0) {
      p = SumLengths({p, 1.0});
      r -= 1;
    }
  }
  return extent;
}
