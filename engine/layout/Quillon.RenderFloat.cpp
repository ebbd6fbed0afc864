/*
 * Places a floated box within its containing block and records it in the formatting context that
 * later placement consults. PlaceFloat asks the context for the cleared height and the free range
 * at that height, renders the box at its used width, and moves it down when the range is too
 * narrow. Only then does it add the record from MakeFloatedBox, so the recorded margin box must be
 * final by that point.
 */
#include <algorithm>

#include "Quillon.CssProperties.h"
#include "Quillon.Element.h"
#include "Quillon.FormattingContext.h"
#include "Quillon.RenderItem.h"

namespace {

TQuillonFloatedBox MakeFloatedBox(TQuillonRenderItem* box, const TQuillonContainingBlock& cb, float usedWidth)
{
  TQuillonFloatedBox fb;
  // The margin box is copied as it stands now, so PlaceFloat has to refresh it whenever it moves
  // the box afterwards.
  fb.Position = box->MarginBox();
  fb.FloatSide = static_cast<TQuillonElementFloat>(box->Css().Float);
  fb.ClearSide = static_cast<TQuillonElementClear>(box->Css().Clear);
  fb.RenderBox = box;
  fb.ContextIndex = cb.ContextIndex;
  fb.MinWidth = usedWidth;
  return fb;
}

}  // namespace

float TQuillonRenderBlock::PlaceFloat(TQuillonRenderItem* box, float y, const TQuillonContainingBlock& cb,
                                      TQuillonFormattingContext* context)
{
  const TQuillonCssProperties& css = box->Css();
  const auto side = static_cast<TQuillonElementFloat>(css.Float);
  const float right = cb.RenderWidth.Value;
  const float y1 = context->ClearY(static_cast<TQuillonElementClear>(css.Clear), side, y);
  float left = 0, rightEdge = 0;
  context->GetLineLimits(y1, right, left, rightEdge);
  // Shrink to fit: an auto width takes the width its content fits in within the containing
  // block, and the box is laid out once at it.
  const bool shrinks = IsAutoLength(css.Width) && !box->Element->IsReplaced();
  const float used = shrinks ? box->FitContentWidth(right, cb, context)
                             : box->Render(left, y1, cb.NewWidth(rightEdge, 0), context, 0);
  // A shrinking box has not been rendered yet; a replaced one is rendered again only if it came
  // out wider than the width it reported. With used 220, edges of 20 and a border-box max-width of
  // 150, w goes from 200 to 130 and 150 is imposed. The minimum is applied last, so it wins over
  // the maximum.
  if (shrinks || (IsAutoLength(css.Width) && used < box->MarginBox().Width)) {
    const double sizing = css.BoxSizing == BoxSizingBorderBox ? box->HorizontalPaddingsAndBorders() : 0.0;
    double w = static_cast<double>(used) - box->HorizontalEdges();
    if (!css.MaxWidth.IsPredefined())
      w = std::min(w, static_cast<double>(css.MaxWidth.CalcPercent(right)) - sizing);
    if (!css.MinWidth.IsPredefined())
      w = std::max(w, static_cast<double>(css.MinWidth.CalcPercent(right)) - sizing);
    w = std::max(w, 0.0);
    box->Render(left, y1, cb.NewWidth(static_cast<float>(w + sizing), SizeModeWidthImposed), context, 0);
  }

  TQuillonFloatedBox fb = MakeFloatedBox(box, cb, used);
  float result = 0;
  const TQuillonPosition mb = box->MarginBox();
  const float leftEdges = SumLengths({box->Margins.Left, box->Borders.Left, box->Paddings.Left});
  const float topEdges = SumLengths({box->Margins.Top, box->Borders.Top, box->Paddings.Top});
  if (side == TQuillonElementFloat::efLeft) {
    if (rightEdge < mb.Right()) {
      const float y2 = context->FindFitY(mb.Y, mb.Width, right);
      box->Pos.X = SumLengths({context->GetLeftEdge(y2), leftEdges});
      box->Pos.Y = SumLengths({y2, topEdges});
      fb.Position = box->MarginBox();
    }
    context->AddFloat(fb);
    OnFloatPlaced(TQuillonElementFloat::efLeft, cb, context);
    // The result is the line's new left edge at y1, even if the float itself ended up lower.
    result = context->GetLeftFloatsWidth(y1, cb.ContextIndex);
  } else {
    if (static_cast<double>(rightEdge) >= static_cast<double>(left) + mb.Width) {
      box->Pos.X = SumLengths({leftEdges, rightEdge, -mb.Width});
    } else {
      const float y2 = context->FindFitY(mb.Y, mb.Width, right);
      box->Pos.X = SumLengths({leftEdges, context->GetRightEdge(y2, right), -mb.Width});
      box->Pos.Y = SumLengths({topEdges, y2});
    }
    fb.Position = box->MarginBox();
    context->AddFloat(fb);
    OnFloatPlaced(TQuillonElementFloat::efRight, cb, context);
    result = SumLengths({right, -context->GetRightFloatsWidth(y1, right, cb.ContextIndex)});
  }
  // The relative shift comes after AddFloat, so the recorded position stays the unshifted one.
  if (css.Position == PositionRelative)
    box->ApplyRelativeOffset(cb);
  return result;
}
