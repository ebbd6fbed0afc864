#include <algorithm>

#include "Quillon.CssProperties.h"
#include "Quillon.Element.h"
#include "Quillon.FormattingContext.h"
#include "Quillon.LineBox.h"
#include "Quillon.RenderItem.h"

namespace {

float OuterBoxHeight(const TQuillonRenderBox& c)
{
  return SumLengths({c.Margins.Top, c.Margins.Bottom, c.Pos.Height, c.Paddings.Top, c.Paddings.Bottom, c.Borders.Top,
              c.Borders.Bottom});
}

bool IsOutOfFlowPosition(uint8_t position) { return position == PositionAbsolute || position == PositionFixed; }

}  // namespace

float TQuillonRenderBlockContext::LayoutContent(float, float, uint8_t flags, const TQuillonContainingBlock& cb,
                                                TQuillonFormattingContext* context)
{
  float y = 0, pending = 0, contentWidth = 0;
  bool first = true;
  TQuillonRenderItem* last = nullptr;
  float ownTop = Margins.Top;
  const bool collapsesTop = CanCollapseTopMargin();
  const float available = cb.RenderWidth.Value;

  for (auto& childBox : Children) {
    auto* c = dynamic_cast<TQuillonRenderItem*>(childBox.get());
    if (!c || !c->Element)
      continue;
    const TQuillonCssProperties& css = c->Css();
    if (flags != 0 && IsOutOfFlowPosition(css.Position)) {
      // The positioned pass lays the absolute box out itself, but from the static position this
      // layout gives it: the lines above it are those of the box's final width, where a measure
      // of the box that ran last left them at another.
      c->Pos.X = SumLengths({c->Margins.Left, c->Paddings.Left, c->Borders.Left});
      c->Pos.Y = SumLengths({y, c->Margins.Top, c->Paddings.Top, c->Borders.Top});
      continue;
    }
    if (c->Element->IsFloating()) {
      contentWidth = std::max(contentWidth, PlaceFloat(c, y, cb, context));
      continue;
    }
    if (css.Display == DisplayNone)
      continue;
    if (IsOutOfFlowPosition(css.Position)) {
      // An absolute box of auto width shrinks to fit the room: laid out once, at the width its
      // intrinsic widths give there within its min-width and max-width.
      // When this box is its containing block, percentages of the absolute box's spacing resolve
      // against its padding box, and the room is what the padding box leaves right of the static
      // position.
      TQuillonContainingBlock own = cb;
      float room = cb.RenderWidth.Value;
      if (!(cb.SizeMode & SizeModeMeasuring) && Parent && Css().Position != PositionStatic) {
        own.SpacingBasis = SumLengths({cb.RenderWidth.Value, Paddings.Left, Paddings.Right});
        room = SumLengths({cb.RenderWidth.Value, Paddings.Right});
      }
      if (IsAutoLength(css.Width) && !c->Element->IsReplaced()) {
        const double fit = c->FitContentWidth(room, own, context);
        const double sizing = css.BoxSizing == BoxSizingBorderBox ? c->HorizontalPaddingsAndBorders() : 0.0;
        double w = fit - c->HorizontalEdges();
        if (!css.MaxWidth.IsPredefined())
          w = std::min(w, static_cast<double>(css.MaxWidth.CalcPercent(room)) - sizing);
        if (!css.MinWidth.IsPredefined())
          w = std::max(w, static_cast<double>(css.MinWidth.CalcPercent(room)) - sizing);
        w = std::max(w, 0.0);
        c->Render(0, y, own.NewWidth(static_cast<float>(w + sizing), SizeModeWidthImposed), context, 0);
      } else {
        c->Render(0, y, own, context, 0);
      }
      continue;
    }

    y = context->ClearY(static_cast<TQuillonElementClear>(css.Clear), TQuillonElementFloat::efNone, y);
    float cx = 0, width = available, right = available;
    c->ComputeBoxSpacing(cb.Width.Value);
    const bool avoidsFloats =
        c->Element->IsReplaced() || c->Element->EstablishesFormattingContext() || css.Display == DisplayTable;

    const float savedTop = c->Margins.Top, savedY = y;
    if (first && collapsesTop) {
      if (c->Margins.Top > 0) {
        y = SumLengths({y, -c->Margins.Top});
        ownTop = std::max(ownTop, c->Margins.Top);
      }
    } else if (c->Margins.Top > 0) {
      y = SumLengths({y, -std::min(pending, c->Margins.Top)});
    }

    // The floats a box must not overlap are those beside its border box, which starts below its
    // collapsed top margin: a float that ends within the margin leaves the box the whole width.
    if (avoidsFloats) {
      float left = 0;
      context->GetLineLimits(SumLengths({y, c->Margins.Top}), available, left, right);
      if (left != 0)
        cx = SumLengths({left, -c->Margins.Left});
      if (right != available)
        right = SumLengths({right, c->Margins.Right});
      if (IsAutoLength(css.Width))
        width = SumLengths({right, -left});
    }

    float w = c->Render(cx, y, cb.NewWidth(width, 0), context, 0);
    if (css.Display == DisplayTable && IsAutoLength(css.Width) && w < width)
      w = c->Render(cx, y, cb.NewWidth(w, 0), context, 0);

    if (c->Margins.Top > savedTop) {
      if (first && collapsesTop) {
        const float d = SumLengths({c->Margins.Top, -savedTop});
        c->Pos.Y = SumLengths({c->Pos.Y, -d});
        y = SumLengths({y, -d});
        ownTop = std::max(ownTop, c->Margins.Top);
      } else if (!first) {
        const float d =
            SumLengths({std::min(pending, c->Margins.Top), -(savedTop > 0 ? std::min(pending, savedTop) : 0.0f)});
        if (d > 0) {
          c->Pos.Y = SumLengths({c->Pos.Y, -d});
          y = SumLengths({y, -d});
        }
      }
    }

    if (avoidsFloats) {
      const TQuillonPosition mb = c->MarginBox();
      if (mb.Right() > right) {
        // The box does not fit beside the floats where its margin box starts: its border box
        // goes to the first place at or below where its top margin puts it that leaves the room,
        // so that the margin reaches into the floats' height rather than adding to it.
        const float top = SumLengths({y, c->Margins.Top});
        float left2 = 0, right2 = 0;
        context->GetLineLimits(top, mb.Width, left2, right2);
        const float y2 = static_cast<double>(right2) - left2 >= mb.Width ? top : context->FindFitY(top, mb.Width, mb.Width);
        if (y2 != top || mb.X != 0) {
          context->GetLineLimits(y2, mb.Width, left2, right2);
          y = SumLengths({y2, -c->Margins.Top});
          c->Pos.X = SumLengths({c->Pos.X, left2, -mb.X});
          c->Pos.Y = SumLengths({c->Pos.Y, y, -mb.Y});
          if (first && collapsesTop)
            ownTop = Margins.Top;
        }
      }
    }

    // The box moves by as much as its left margin changed: a margin that -webkit alignment
    // replaces is not counted twice.
    const float oldLeft = c->Margins.Left;
    c->ComputeAutoMargins(width);
    if (c->Margins.Left != oldLeft)
      c->Pos.X = SumLengths({c->Pos.X, c->Margins.Left, -oldLeft});
    // A box beside floats needs their room too, so that a box that shrinks to its content keeps
    // it beside them: the floats on its left lie before its margin box, those on its right after.
    double need = w;
    if (avoidsFloats) {
      const TQuillonPosition mb = c->MarginBox();
      float left = 0, right2 = available;
      context->GetLineLimits(mb.Y, available, left, right2);
      need = std::max(static_cast<double>(w), static_cast<double>(mb.X) + w);
      // Floats that end within the box's top margin leave its border box the whole width, but
      // still count before it where the room holds both, as they do beside it.
      if (left > mb.X && static_cast<double>(left) + w <= static_cast<double>(available) + 0.5)
        need = std::max(need, static_cast<double>(left) + w);
      if (right2 < available && need <= static_cast<double>(right2) + 0.5)
        need += static_cast<double>(available) - right2;
    }
    contentWidth = std::max(contentWidth, SumLengths({need}));
    Margins.Top = ownTop;

    const bool empty = c->Pos.Height == 0 && c->Paddings.Height() == 0 && c->Borders.Height() == 0;
    if (empty) {
      // Margins collapse through an empty box, which takes no room; a larger margin of its own
      // joins the margin the running position holds.
      y = savedY;
      const float own = std::max(c->Margins.Top, c->Margins.Bottom);
      if (first && collapsesTop) {
        if (own > ownTop) {
          ownTop = own;
          Margins.Top = ownTop;
        }
      } else if (own > pending) {
        y = SumLengths({y, own, -pending});
        pending = own;
      }
    } else {
      y = SumLengths({y, OuterBoxHeight(*c)});
      pending = c->Margins.Bottom;
      last = c;
      first = false;
    }
    if (css.Position == PositionRelative)
      c->ApplyRelativeOffset(cb);
  }

  if (cb.Height.Kind != TypedSizeAuto && cb.Height.Value > 0 && Css().Display != DisplayTableCell) {
    Pos.Height = cb.Height.Value;
  } else {
    Pos.Height = y;
    if (CanCollapseBottomMargin()) {
      Pos.Height = SumLengths({Pos.Height, -pending});
      Margins.Bottom = std::max(Margins.Bottom, pending);
      if (last)
        last->Margins.Bottom = 0;
    }
  }
  return contentWidth;
}

void TQuillonRenderBlockContext::AfterLayout()
{
  double bottom = 0;
  for (const auto& c : Children)  // the bottom margin edge: Pos.Y is the top of the content box
    bottom = std::max(bottom, static_cast<double>(c->Pos.Y) + c->Pos.Height + c->Paddings.Bottom + c->Borders.Bottom +
                                  c->Margins.Bottom);
  if (bottom >= Pos.Height)
    return;
  double shift = 0;
  if (Css().VerticalAlign == VerticalAlignMiddle)
    shift = (Pos.Height - bottom) * 0.5;
  else if (Css().VerticalAlign == VerticalAlignBottom)
    shift = Pos.Height - bottom;
  if (shift == 0)
    return;
  for (auto& c : Children)
    if (auto* item = dynamic_cast<TQuillonRenderItem*>(c.get()))
      item->ShiftY(static_cast<float>(shift));
}

namespace {

const TQuillonRenderItem* BaselineChild(const TQuillonRenderBox& box, bool last)
{
  const TQuillonRenderItem* found = nullptr;
  for (const auto& c : box.Children) {
    const auto* item = dynamic_cast<const TQuillonRenderItem*>(c.get());
    if (!item || !item->Element || item->GetDisplay() == DisplayNone || IsOutOfFlowPosition(item->Css().Position))
      continue;
    found = item;
    if (!last)
      break;
  }
  return found;
}

}  // namespace

float TQuillonRenderBlockContext::GetFirstBaseline() const
{
  const TQuillonRenderItem* c = BaselineChild(*this, false);
  if (!c)
    return TQuillonRenderItem::GetFirstBaseline();
  return SumLengths({c->MarginBox().Y, Margins.Top, Paddings.Top, Borders.Top, c->LayoutFirstBaseline()});
}

float TQuillonRenderBlockContext::GetLastBaseline() const
{
  const TQuillonRenderItem* c = BaselineChild(*this, true);
  if (!c)
    return TQuillonRenderItem::GetFirstBaseline();
  return SumLengths({c->MarginBox().Y, Margins.Top, Paddings.Top, Borders.Top, c->LayoutLastBaseline()});
}
