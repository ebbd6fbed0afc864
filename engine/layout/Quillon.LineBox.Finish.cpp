// Finishing a line: trimming its end, horizontal alignment, the line's height and baseline from
// the items' vertical-align, the items' vertical positions and the fragments of the inline boxes.
#include <algorithm>
#include <cmath>

#include "Quillon.CssProperties.h"
#include "Quillon.Element.h"
#include "Quillon.LineBox.h"
#include "Quillon.RenderItem.h"

namespace {

bool IsAtomic(const TQuillonElement* e)
{
  const uint8_t d = e->Css->Display;
  return d != DisplayInline && d != DisplayInlineText;
}

// A fragment of an inline box still open on the line. Its start marker gives X, Y and height; the
// width waits for Close.
struct TInlineItemBox {
  TQuillonRenderItem* Box = nullptr;
  TQuillonPosition Rect;
  float Dx = 0, Dy = 0;  // the box's relative offset, added when the fragment is closed

  void Close(float right)
  {
    // The width is taken before X moves by Dx: from X 10 to a right edge of 60 with Dx 5 it is 50,
    // and X becomes 15.
    Rect.Width = SumLengths({right, -static_cast<double>(Rect.X)});
    Rect.X = SumLengths({Rect.X, Dx});
    Rect.Y = SumLengths({Rect.Y, Dy});
    Box->AddBox(Rect);
  }
};

}  // namespace

// Answers the baseline y, growing downwards, of a child with font metrics fm inside the box this
// context describes.
float TVaContext::CalcBaseline(uint8_t va, const TQuillonFontMetrics& fm, float top, float bottom) const
{
  switch (va) {
  case VerticalAlignSub: return SumLengths({Baseline, Fm.SubShift});
  case VerticalAlignSuper: return SumLengths({Baseline, -static_cast<double>(Fm.SuperShift)});
  case VerticalAlignTop: return SumLengths({top, fm.Height, -static_cast<double>(fm.Descent)});
  case VerticalAlignTextTop:
    return SumLengths({Baseline, -(static_cast<double>(Fm.Height) - Fm.Descent), fm.Height, -static_cast<double>(fm.Descent)});
  // The middle of the child's font box at the parent's baseline raised by half its x-height.
  case VerticalAlignMiddle:
    // With Baseline 0, an x-height of 8 and a child font 20 high with descent 4, this gives 2: the
    // child's font box runs from -14 to 6, centred on -4.
    return SumLengths({Baseline, -static_cast<double>(Fm.XHeight) * 0.5, fm.Height, -static_cast<double>(fm.Descent),
                -static_cast<double>(fm.Height) * 0.5});
  case VerticalAlignBottom: return SumLengths({bottom, -static_cast<double>(fm.Descent)});
  case VerticalAlignTextBottom: return SumLengths({Baseline, Fm.Descent, -static_cast<double>(fm.Descent)});
  default: return Baseline;
  }
}

void TQuillonLineExtent::Add(const TQuillonLineBoxItem& item)
{
  Top = std::min(Top, item.Top());
  Bottom = std::max(Bottom, item.Bottom());
  MaxHeight = std::max(MaxHeight, item.Height());
  ++Count;
}

// Works in two passes, because top and bottom aligned items can be placed only once the first pass
// has given the line its height. Returns what the next line has to begin with: a continue marker
// for each inline box still open, then the start markers trimmed off this line's end. An empty
// line returns early with the trimmed markers alone.
TQuillonLineItems TQuillonLineBox::Finish(bool lastBox, const TQuillonContainingBlock& cb)
{
  TQuillonLineItems carried;
  bool noJustify = lastBox || NoJustify;
  if (TextAlign == TextAlignJustify && !noJustify)
    for (const auto& item : Items)
      if (item->GetType() == LineItemBox && item->GetElement()->IsBreak() && item->GetElement()->Css->Clear == 0)
        noJustify = true;

  // Trim the end of the line.
  if (!lastBox) {
    // Breaks and collapsible spaces at the end are dropped and their boxes marked Skip. A start
    // marker there has no content left on this line, so it moves on to the next and its width
    // leaves this one.
    TQuillonLineItems startMarkers;
    while (!Items.empty()) {
      TQuillonLineBoxItem& last = *Items.back();
      const TQuillonElement* e = last.GetElement();
      if (last.GetType() == LineItemBox && (e->IsBreak() || e->IsCollapsibleSpace())) {
        Width = SumLengths({Width, -static_cast<double>(last.Width())});
        last.Box->Skip = true;
        Items.pop_back();
      } else if (last.GetType() == LineItemStart) {
        Width = SumLengths({Width, -static_cast<double>(last.Width())});
        startMarkers.push_back(std::move(Items.back()));
        Items.pop_back();
      } else {
        break;
      }
    }
    // Taken from the end, they go to the next line in their own order.
    for (auto it = startMarkers.rbegin(); it != startMarkers.rend(); ++it)
      carried.push_back(std::move(*it));
  } else {
    // On the last line the markers stay, so a space before them is cut out and whatever follows
    // moves left: with a space 4 wide gone, an end marker at 54 goes to 50.
    for (size_t j = Items.size(); j-- > 0;) {
      TQuillonLineBoxItem& item = *Items[j];
      if (item.IsMarker())
        continue;
      if (!item.GetElement()->IsCollapsibleSpace())
        break;
      item.Box->Skip = true;
      const float w = item.Width();
      Width = SumLengths({Width, -static_cast<double>(w)});
      for (size_t k = j + 1; k < Items.size(); ++k) {
        TQuillonPosition& p = Items[k]->GetPos();
        p.X = SumLengths({p.X, -static_cast<double>(w)});
      }
      Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(j));
    }
  }

  if (IsEmpty()) {
    Height = LineHeightPx;
    Baseline = FontMetrics.Descent;
    // In this mode a line without content takes no height, unless it holds a break, whose own
    // line-height and descent then count.
    if (CellQuirks) {
      Height = 0;
      Baseline = 0;
      for (const auto& item : Items) {
        const TQuillonElement* e = item->GetElement();
        if (item->GetType() == LineItemBox && e->IsBreak()) {
          Height = e->Css->LineHeightPx;
          Baseline = e->Css->FontMetrics.Descent;
          break;
        }
      }
    }
    return carried;
  }

  // Horizontal alignment.
  const double avail = static_cast<double>(Right) - Left;
  double shift = 0, extra = 0;
  switch (TextAlign) {
  case TextAlignRight:
  case TextAlignWebkitRightIndex:
    if (Width < avail)
      shift = avail - Width;
    break;
  case TextAlignCenter:
  case TextAlignWebkitCenterIndex:
    if (Width < avail)
      shift = (avail - Width) * 0.5;
    break;
  case TextAlignJustify:
    if (Width < avail && !noJustify) {
      extra = avail - Width;
      // A line that would have to grow by more than a quarter of its width is left unjustified: at
      // width 400, 80 is spread and 120 is not.
      if (extra > static_cast<double>(Width) * 0.25)
        extra = 0;
    }
    break;
  default: break;
  }
  // Justification opens a gap before every item but inside a word: from a word's piece to the
  // next piece it continues (H<sub>2</sub>O, or a word cut after a hyphen), the markers between
  // them included.
  std::vector<bool> inWord(Items.size(), false);
  size_t openings = Items.size() >= 2 ? Items.size() - 1 : 0;
  if (extra != 0) {
    const TQuillonLineBoxItem* piece = nullptr;
    size_t pieceAt = 0;
    for (size_t j = 0; j < Items.size(); ++j) {
      const TQuillonLineBoxItem& item = *Items[j];
      if (item.IsMarker())
        continue;
      const TQuillonElement* e = item.GetElement();
      // For the pieces H, 2 and O with markers on both sides of the 2 there are 4 openings;
      // reaching the 2 removes two and reaching the O the other two, which leaves none.
      if (piece && e && piece->GetElement()->IsWordContinuedBy(e))
        for (size_t k = pieceAt + 1; k <= j; ++k)
          if (!inWord[k]) {
            inWord[k] = true;
            --openings;
          }
      piece = e && e->IsText() ? &item : nullptr;
      pieceAt = j;
    }
    // A line that is one word stays as it is.
    if (openings == 0)
      extra = 0;
  }
  const double gap = openings > 0 ? extra / static_cast<double>(openings) : 0.0;

  bool lhSet = !LineHeight.IsPredefined();
  float lh = lhSet ? LineHeightPx : 0;

  // First pass: positions relative to the line's baseline.
  TVaContext ctx{LineHeightPx, 0, FontMetrics, nullptr};
  std::vector<TVaContext> stack;
  // J collects the items that are not atomic inlines and M those that are, both measured from the
  // line's baseline. K and L take the items aligned to the line's top and bottom, along with the
  // contents of inline boxes aligned that way, since their place depends on the finished height.
  TQuillonLineExtent J, K, L, M;
  bool hasInlineBox = false;
  float acc = 0;
  RenderedWidth = 0;
  for (size_t j = 0; j < Items.size(); ++j) {
    TQuillonLineBoxItem& item = *Items[j];
    TQuillonElement* e = item.GetElement();
    const TQuillonCssProperties& css = *e->Css;
    const int32_t type = item.GetType();
    RenderedWidth = SumLengths({RenderedWidth, item.GetRenderedWidth()});
    TQuillonPosition& pos = item.GetPos();
    if (j > 0 && extra != 0) {
      if (!inWord[j])
        acc = static_cast<float>(static_cast<double>(acc) + gap);
      // The running sum is cut to a whole number for each item: 10 over 3 openings gives moves of
      // 3 and 6. Items inside a word share the move of the piece before them.
      pos.X = SumLengths({pos.X, std::trunc(acc)});
    }
    // Setting the last item against the right edge absorbs what the cutting lost. One that
    // continues a word keeps that word's move instead, so the word is not torn apart.
    if (j + 1 == Items.size() && ((TextAlign == TextAlignRight && shift != 0) || (extra != 0 && !inWord[j]))) {
      // The item's own right edge goes to the line's right edge.
      pos.X = SumLengths({pos.X, Right, -static_cast<double>(item.Right())});
    } else if (shift != 0) {
      pos.X = SumLengths({pos.X, shift});
    }
    if (type == LineItemStart || type == LineItemContinue) {
      stack.push_back(ctx);
      // A top or bottom aligned box starts a baseline of its own at 0. Its contents are measured
      // around that and gathered in the start item's extent, which the second pass uses to place
      // them.
      if (css.VerticalAlign == VerticalAlignTop || css.VerticalAlign == VerticalAlignBottom) {
        ctx.Baseline = 0;
        ctx.StartItem = &item;
        item.ClearExtent();
      } else {
        const float top = ctx.StartItem ? ctx.StartItem->Top() : 0;
        const float bottom = ctx.StartItem ? ctx.StartItem->Bottom() : 0;
        ctx.Baseline = ctx.CalcBaseline(css.VerticalAlign, css.FontMetrics, top, bottom);
      }
      // The baseline above is worked out from the parent's metrics, so ctx may take the box's own
      // only now.
      ctx.Fm = css.FontMetrics;
      ctx.LineHeight = css.LineHeightPx;
    }
    float u = ctx.Baseline, v = 0;
    bool topBottom = false, placed = false;
    if (IsAtomic(e)) {
      v = BoxTopEdges(*item.Box);
      const float mbh = item.Box->MarginBox().Height;
      switch (css.VerticalAlign) {
      case VerticalAlignTop:
      case VerticalAlignBottom:
        u = 0;
        topBottom = true;
        break;
      case VerticalAlignTextTop:
        pos.Y = SumLengths({v, u, -static_cast<double>(ctx.Fm.Ascent)});
        placed = true;
        break;
      case VerticalAlignMiddle:
        if (e->IsReplaced()) {
          // A replaced element is centred without its margins: with u at 0, an x-height of 8, a
          // margin box 50 high and a top margin of 10 alone, b is 40 and it runs from -24 to 16
          // around -4. Other boxes are centred with their margins.
          const double b = static_cast<double>(mbh) - item.Box->Margins.Top - item.Box->Margins.Bottom;
          pos.Y = SumLengths({v, u, -static_cast<double>(ctx.Fm.XHeight) * 0.5, -b * 0.5,
                       -static_cast<double>(item.Box->Margins.Top)});
        } else {
          pos.Y = SumLengths({v, u, -static_cast<double>(ctx.Fm.XHeight) * 0.5, -static_cast<double>(mbh) * 0.5});
        }
        placed = true;
        break;
      case VerticalAlignTextBottom:
        pos.Y = SumLengths({v, u, ctx.Fm.Descent, -static_cast<double>(mbh)});
        placed = true;
        break;
      default: u = ctx.CalcBaseline(css.VerticalAlign, css.FontMetrics, 0, 0); break;
      }
    }
    if (!placed)
      pos.Y = SumLengths({v, u, -static_cast<double>(item.Box->LayoutLastBaseline())});

    if (topBottom) {
      (css.VerticalAlign == VerticalAlignTop ? K : L).Add(item);
    } else if (!ctx.StartItem) {
      if (!e->IsAtomicInline()) {
        J.Add(item);
        if (type == LineItemBox)
          hasInlineBox = true;
      } else {
        M.Add(item);
      }
    } else {
      ctx.StartItem->UpdateExtent(item.Top(), item.Bottom());
      (ctx.StartItem->GetElement()->Css->VerticalAlign == VerticalAlignTop ? K : L).Add(item);
    }
    // The largest set line-height among the block and its items other than atomic inlines decides
    // the height; with none set, the extents do.
    if (!e->IsAtomicInline() && !css.LineHeight.IsPredefined()) {
      if (!lhSet) {
        lh = css.LineHeightPx;
        lhSet = true;
      } else {
        lh = std::max(lh, css.LineHeightPx);
      }
    }
    if (type == LineItemEnd && !stack.empty()) {
      ctx = stack.back();
      stack.pop_back();
    }
  }

  // Height and baseline.
  double baselineY = 0;
  if (!lhSet) {
    if (!CellQuirks || hasInlineBox || M.Count == 0) {
      J.Top = std::min(J.Top, M.Top);
      J.Bottom = std::max(J.Bottom, M.Bottom);
      Height = std::max({L.Height(), K.Height(), J.Height()});
      // With text from -16 to 4 and a bottom aligned item 30 high, the line is 30 high and its
      // baseline lies 26 down, so the line grows upwards.
      baselineY = -std::min(static_cast<double>(J.Bottom) - L.Height(), static_cast<double>(J.Top));
      Baseline = J.Bottom;
    } else {
      Height = std::max({L.Height(), K.Height(), M.Height()});
      baselineY = std::fabs(M.Top);
      Baseline = M.Bottom;
    }
  } else {
    Height = lh;
    if (J.Count == 0 || (!hasInlineBox && CellQuirks)) {
      if (M.Count == 0) {
        baselineY = 0;
      } else if (!CellQuirks) {
        // With a line-height of 30 and a font 20 high, ascent 16 and descent 4, half is 5 and the
        // font claims 21 above the baseline and 9 below. A box from -40 to 0 raises the first to
        // 40, and Height becomes 49.
        const double half = (static_cast<double>(lh) - FontMetrics.Height) * 0.5;
        baselineY = std::max(static_cast<double>(std::fabs(M.Top)), half + FontMetrics.Ascent);
        Baseline = static_cast<float>(std::max(static_cast<double>(M.Bottom), half + FontMetrics.Descent));
        Height = static_cast<float>(Baseline + baselineY);
      } else {
        baselineY = std::fabs(M.Top);
        Baseline = M.Bottom;
        Height = static_cast<float>(Baseline + baselineY);
      }
    } else {
      const double hj = J.Height();
      // The line-height is spread evenly around the text: from -16 to 4 in a line-height of 30, 5
      // is left on each side and the baseline lies 21 down. When lh is less than the text's
      // height, half is negative and the text sticks out.
      const double half = (static_cast<double>(lh) - hj) * 0.5;
      Baseline = static_cast<float>(static_cast<double>(J.Bottom) + (lh - (hj + half)));
      baselineY = half + std::fabs(J.Top);
      if (M.Count > 0) {
        const double d1 = std::fabs(M.Top) - std::fabs(baselineY);
        if (d1 > 0) {
          Height = static_cast<float>(Height + d1);
          baselineY += d1;
          Baseline = static_cast<float>(Baseline + d1);
        }
        const double d2 = static_cast<double>(M.Bottom) - (half + J.Bottom);
        if (d2 > 0)
          Height = static_cast<float>(Height + d2);
      }
    }
    const float tb = std::max(K.MaxHeight, L.MaxHeight);
    if (Height < tb) {
      if (L.Count > 0)
        baselineY = static_cast<double>(L.Height()) + baselineY - Height;
      Height = tb;
    }
  }

  // Second pass: line coordinates, relative offsets and fragments.
  ctx = TVaContext{ctx.LineHeight, 0, FontMetrics, nullptr};
  stack.clear();
  std::vector<TInlineItemBox> open;
  for (auto& itemPtr : Items) {
    TQuillonLineBoxItem& item = *itemPtr;
    TQuillonElement* e = item.GetElement();
    const TQuillonCssProperties& css = *e->Css;
    const int32_t type = item.GetType();
    if (type == LineItemStart || type == LineItemContinue) {
      stack.push_back(ctx);
      ctx.Fm = css.FontMetrics;
      if (css.VerticalAlign == VerticalAlignTop) {
        // Moves the box's contents so that their highest point meets the line's top: an ExtentTop
        // of -16 with Top at 100 puts the baseline at 116.
        ctx.Baseline = SumLengths({Top, -static_cast<double>(item.ExtentTop)});
        ctx.StartItem = &item;
      } else if (css.VerticalAlign == VerticalAlignBottom) {
        ctx.Baseline = SumLengths({Top, Height, -static_cast<double>(item.ExtentBottom)});
        ctx.StartItem = &item;
      }
    } else if (type == LineItemEnd && !stack.empty()) {
      ctx = stack.back();
      stack.pop_back();
    }
    TQuillonPosition& pos = item.GetPos();
    if (ctx.StartItem) {
      pos.Y = SumLengths({BoxTopEdges(*item.Box), ctx.Baseline, -static_cast<double>(item.Box->LayoutLastBaseline())});
    } else if (type == LineItemBox && css.VerticalAlign == VerticalAlignTop) {
      pos.Y = SumLengths({Top, BoxTopEdges(*item.Box)});
    } else if (type == LineItemBox && css.VerticalAlign == VerticalAlignBottom) {
      pos.Y = SumLengths({Top, Height, -(static_cast<double>(item.Bottom()) - item.Top()), BoxTopEdges(*item.Box)});
    } else {
      // The first pass left Y relative to the baseline: -16, with the baseline 21 down a line at
      // 100, becomes 105.
      pos.Y = SumLengths({baselineY, Top, pos.Y});
    }
    // A word's copied relative offset is already carried by its parent's box, which painting and
    // hit testing add; applying it again would move the word twice.
    if (css.Display != DisplayInlineText)
      item.Box->ApplyRelativeOffset(cb);
    if (type == LineItemStart || type == LineItemContinue) {
      // The fragment is cut from the unmoved items and moved by the offset as a whole, so that the
      // closing end, which does not move, keeps its width.
      TInlineItemBox r;
      r.Box = item.Box;
      r.Rect = TQuillonPosition::Create(
          item.Left(), SumLengths({item.Top(), -static_cast<double>(BoxTopEdges(*item.Box))}), 0,
          SumLengths({item.Bottom(), -static_cast<double>(item.Top()), BoxTopEdges(*item.Box), BoxBottomEdges(*item.Box)}));
      item.Box->GetRelativeOffset(cb, r.Dx, r.Dy);
      pos.X = SumLengths({pos.X, r.Dx});
      pos.Y = SumLengths({pos.Y, r.Dy});
      // Only the start marker clears the box's fragments; on later lines a continue marker adds to
      // those already there.
      if (type == LineItemStart)
        item.Box->ClearBoxes();
      open.push_back(r);
    } else if (type == LineItemEnd && !open.empty()) {
      TInlineItemBox r = open.back();
      open.pop_back();
      r.Close(item.Right());
    }
  }
  const float lineEnd = Items.empty() ? 0 : Items.back()->Right();
  // A box still open runs on: its fragment ends at the last item and a continue marker goes to the
  // front of carried. The innermost box is taken first, so the outer ones end up before it, and
  // all of them before the trimmed start markers.
  while (!open.empty()) {
    TInlineItemBox r = open.back();
    open.pop_back();
    r.Close(lineEnd);
    carried.insert(carried.begin(), std::make_unique<TQuillonLbiContinue>(r.Box));
  }
  return carried;
}
