/*
 * Builds one line of inline content from left to right. AddItem puts an item at Left plus Width
 * and then grows Width without checking the room; CanHold answers that beforehand, and PullBackRun
 * takes back placed words that must not be parted from the next one. The word searches stop at
 * BreakStart, an index into Items, so RemoveItemsFrom resets it. Markers hold a position of their
 * own, while box items use that of their render box.
 */
#include "Quillon.LineBox.h"

#include <algorithm>

#include "Quillon.CssProperties.h"
#include "Quillon.Element.h"
#include "Quillon.RenderItem.h"
#include "Quillon.StringId.h"

namespace {

bool IsBreakClearNone(const TQuillonElement* e) { return e && e->IsBreak() && e->Css->Clear == 0; }

}  // namespace

float BoxLeftEdges(const TQuillonRenderItem& box) { return SumLengths({box.Margins.Left, box.Borders.Left, box.Paddings.Left}); }

float BoxRightEdges(const TQuillonRenderItem& box)
{
  return SumLengths({box.Margins.Right, box.Borders.Right, box.Paddings.Right});
}

float BoxTopEdges(const TQuillonRenderItem& box) { return SumLengths({box.Margins.Top, box.Borders.Top, box.Paddings.Top}); }

float BoxBottomEdges(const TQuillonRenderItem& box)
{
  return SumLengths({box.Margins.Bottom, box.Borders.Bottom, box.Paddings.Bottom});
}

// Box items.

TQuillonElement* TQuillonLineBoxItem::GetElement() const { return Box ? Box->Element : nullptr; }

TQuillonPosition& TQuillonLineBoxItem::GetPos() { return Box->Pos; }

// Takes the corner of the margin box, whereas Pos is the corner of the content. With a left margin
// of 5, border 1 and padding 4, x = 20 stores Pos.X = 30, and Left() takes the 10 off again.
void TQuillonLineBoxItem::PlaceAt(float x, float y)
{
  Box->Pos.X = SumLengths({x, BoxLeftEdges(*Box)});
  Box->Pos.Y = SumLengths({y, BoxTopEdges(*Box)});
}

float TQuillonLineBoxItem::Width() const { return Box->MarginBox().Width; }

float TQuillonLineBoxItem::Height() const { return Box->MarginBox().Height; }

float TQuillonLineBoxItem::Top() const { return SumLengths({Box->Pos.Y, -static_cast<double>(BoxTopEdges(*Box))}); }

float TQuillonLineBoxItem::Bottom() const { return SumLengths({Top(), Height()}); }

float TQuillonLineBoxItem::Right() const { return SumLengths({Left(), Width()}); }

float TQuillonLineBoxItem::Left() const { return SumLengths({Box->Pos.X, -static_cast<double>(BoxLeftEdges(*Box))}); }

void TQuillonLineBoxItem::ShiftY(float dy) { Box->ShiftY(dy); }

float TQuillonLineBoxItem::GetLayoutWidth() const { return Box->GetLayoutWidth(); }

void TQuillonLineBoxItem::UpdateExtent(float top, float bottom)
{
  ExtentTop = std::min(ExtentTop, top);
  ExtentBottom = std::max(ExtentBottom, bottom);
}

// Markers.

TQuillonLbiStart::TQuillonLbiStart(TQuillonRenderItem* box) : TQuillonLineBoxItem(box)
{
  // A marker keeps its own position because start, continue and end markers can share one box,
  // which placing them must not move.
  Pos = TQuillonPosition::Create(0, 0, 0, 0);
  if (box && box->Element && box->Element->Css)
    Pos.Height = box->Element->Css->FontMetrics.Height;
  if (box)
    Pos.Width = BoxLeftEdges(*box);
}

// Pos.X is put past the left edges, where the content begins, so Left() subtracts them and Right()
// is Pos.X itself. The top edges are left out: y is stored as given.
void TQuillonLbiStart::PlaceAt(float x, float y)
{
  Pos.X = SumLengths({x, BoxLeftEdges(*Box)});
  Pos.Y = y;
}

float TQuillonLbiStart::Bottom() const { return SumLengths({Pos.Y, Pos.Height}); }

float TQuillonLbiStart::Left() const { return SumLengths({Pos.X, -static_cast<double>(BoxLeftEdges(*Box))}); }

void TQuillonLbiStart::ShiftY(float dy) { Pos.Y = SumLengths({Pos.Y, dy}); }

TQuillonLbiEnd::TQuillonLbiEnd(TQuillonRenderItem* box) : TQuillonLbiStart(box)
{
  // The base constructor has stored the left edges here; a closing marker takes up the right ones.
  Pos.Width = box ? BoxRightEdges(*box) : 0;
}

void TQuillonLbiEnd::PlaceAt(float x, float y)
{
  Pos.X = x;
  Pos.Y = y;
}

float TQuillonLbiEnd::Right() const { return SumLengths({Pos.X, Pos.Width}); }

TQuillonLbiContinue::TQuillonLbiContinue(TQuillonRenderItem* box) : TQuillonLbiStart(box) { Pos.Width = 0; }

void TQuillonLbiContinue::PlaceAt(float x, float y)
{
  Pos.X = x;
  Pos.Y = y;
}

// The line.

TQuillonLineBox::TQuillonLineBox(float top, float left, float right, const TQuillonCssLength& lineHeight,
                                 float lineHeightPx, const TQuillonFontMetrics& fontMetrics, uint8_t textAlign,
                                 bool cellQuirks)
    : Top(top), Left(left), Right(right), LineHeight(lineHeight), LineHeightPx(lineHeightPx),
      FontMetrics(fontMetrics), TextAlign(textAlign), CellQuirks(cellQuirks)
{
}

const TQuillonLineBoxItem* TQuillonLineBox::LastBoxItem() const
{
  // Searched from the back because markers may follow the last word, as when an inline box closes
  // right after it.
  for (auto it = Items.rbegin(); it != Items.rend(); ++it)
    if ((*it)->GetType() == LineItemBox)
      return it->get();
  return nullptr;
}

void TQuillonLineBox::AddItem(std::unique_ptr<TQuillonLineBoxItem> item)
{
  TQuillonRenderItem* box = item->Box;
  // An earlier layout may have collapsed this box, so the flag is decided afresh.
  box->Skip = false;
  const TQuillonElement* e = item->GetElement();
  if (item->GetType() == LineItemBox && e && e->IsCollapsibleSpace() && (IsEmpty() || EndsWithSpaceOrBreak())) {
    // Collapsed away, it still stands where the line has got to, not where an earlier layout
    // (one measuring the content, say) left it.
    item->PlaceAt(SumLengths({Left, Width}), Top);
    box->Skip = true;
    return;  // the item is freed here
  }
  item->PlaceAt(SumLengths({Left, Width}), Top);
  Width = SumLengths({Width, item->Width()});
  Height = std::max(Height, box->MarginBox().Height);
  Items.push_back(std::move(item));
}

// The order of the tests matters: a line without box items accepts the item before its width is
// looked at, so a word wider than the line still gets placed, while a break that clears is refused
// even there.
bool TQuillonLineBox::CanHold(const TQuillonLineBoxItem& item, uint8_t whiteSpace) const
{
  const TQuillonElement* e = item.GetElement();
  if (!e || !e->IsInlineLevel())
    return false;
  if (item.IsMarker())
    return true;
  if (e->IsBreak() && e->Css->Clear != 0)
    return false;
  const TQuillonLineBoxItem* last = LastBoxItem();
  if (!last)
    return true;
  if (IsBreakClearNone(last->GetElement()))
    return false;
  if (e->IsBreak())
    return true;
  if (whiteSpace == WhiteSpaceNowrapIndex || whiteSpace == WhiteSpacePreIndex)
    return true;
  if (whiteSpace == WhiteSpacePreWrapIndex && e->IsSpace())
    return true;
  // With Left 0, Width 90 and Right 100, an item 10.4 wide fits (100.4 against 100.5) and one of
  // 10.6 does not.
  return Fits(item.Width());
}

bool TQuillonLineBox::MayBeContinuedBy(const TQuillonElement* e) const
{
  // Markers other than wbr are looked through, so the nearest box item decides; reaching
  // BreakStart without one answers true.
  for (int64_t i = static_cast<int64_t>(Items.size()) - 1; i >= BreakStart; --i) {
    const TQuillonLineBoxItem& it = *Items[static_cast<size_t>(i)];
    const TQuillonElement* earlier = it.GetElement();
    if (it.IsMarker()) {
      if (earlier && earlier->GetTagId() == qsid_wbr)
        return false;
      continue;
    }
    return earlier && e && earlier->IsContinuedBy(e);
  }
  return true;
}

// Walks back while each word is continued by the one after it, leaving found at the run's first
// word. With items a, space, b and a new c that continues b, where b does not continue the space,
// the walk stops at the space and b moves into run.
bool TQuillonLineBox::PullBackRun(const TQuillonLineBoxItem& item, TQuillonLineItems& run)
{
  run.clear();
  if (item.IsMarker())
    return false;
  int64_t found = -1;
  const TQuillonElement* later = item.GetElement();
  int64_t i = static_cast<int64_t>(Items.size()) - 1;
  for (; i >= BreakStart; --i) {
    const TQuillonLineBoxItem& it = *Items[static_cast<size_t>(i)];
    const TQuillonElement* e = it.GetElement();
    if (it.IsMarker()) {
      if (e && e->GetTagId() == qsid_wbr)
        break;
      continue;
    }
    // The earlier word is asked whether the later one continues it.
    if (!e || !later || !e->IsContinuedBy(later))
      break;
    found = i;
    later = e;
  }
  if (found < 0)
    return false;
  bool boxBefore = false;
  for (int64_t j = 0; j < found; ++j)
    boxBefore = boxBefore || Items[static_cast<size_t>(j)]->GetType() == LineItemBox;
  // There is no earlier place to break: the walk ran down to BreakStart, or no box item precedes
  // the run. The words stay, and moving BreakStart to the end keeps later searches from going back
  // over them.
  if (i < BreakStart || !boxBefore) {
    BreakStart = static_cast<int32_t>(Items.size());
    return true;
  }
  // Must come before RemoveItemsFrom, which leaves Width alone and empties these slots. Markers
  // after the run's first word move too, so their widths come off as well.
  for (size_t j = static_cast<size_t>(found); j < Items.size(); ++j)
    Width = SumLengths({Width, -static_cast<double>(Items[j]->Width())});
  RemoveItemsFrom(static_cast<size_t>(found), run);
  return true;
}

void TQuillonLineBox::RemoveItemsFrom(size_t index, TQuillonLineItems& target)
{
  for (size_t j = index; j < Items.size(); ++j)
    target.push_back(std::move(Items[j]));
  if (index < Items.size())
    Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(index), Items.end());
  // The old index may lie past the end of the shortened list.
  BreakStart = 0;
}

void TQuillonLineBox::UpdateTopLeftRight(float top, float left, float right)
{
  Top = top;
  Left = left;
  Right = right;
  float x = Left;
  for (auto& item : Items) {
    item->PlaceAt(x, Top);
    x = SumLengths({x, item->Width()});
  }
}

TQuillonLineItems TQuillonLineBox::UpdateLeftRight(float left, float right)
{
  TQuillonLineItems moved;
  const float d = static_cast<float>(static_cast<double>(left) - Left);
  if (d == 0)
    return moved;
  Left = left;
  Right = right;
  Width = 0;
  for (size_t j = 0; j < Items.size(); ++j) {
    TQuillonLineBoxItem& item = *Items[j];
    if (item.Box->Skip)
      continue;
    // The first item stays however narrow the line gets. When Left goes from 0 to 30 with Right at
    // 100 and two boxes 40 wide, the second would reach 110, so it goes to moved with whatever
    // follows it.
    if (j > 0 && static_cast<double>(Left) + Width + item.Width() > static_cast<double>(Right) + 0.5) {
      RemoveItemsFrom(j, moved);
      break;
    }
    TQuillonPosition& p = item.GetPos();
    p.X = SumLengths({p.X, d});
    Width = SumLengths({Width, item.Box->MarginBox().Width});
  }
  return moved;
}

void TQuillonLineBox::ShiftY(float dy)
{
  Top = SumLengths({Top, dy});
  for (auto& item : Items)
    item->ShiftY(dy);
}

// Breaks and skipped boxes count as nothing, so a line holding just a break is empty here, while
// HasOnlyBreaks answers true for it.
bool TQuillonLineBox::IsEmpty() const
{
  for (const auto& item : Items) {
    if (item->IsMarker())
      continue;
    if (!item->Box->Skip && !(item->GetElement() && item->GetElement()->IsBreak()))
      return false;
  }
  return true;
}

bool TQuillonLineBox::HasOnlyBreaks() const
{
  bool anyBreak = false;
  for (const auto& item : Items) {
    if (item->IsMarker())
      continue;
    if (item->GetElement() && item->GetElement()->IsBreak())
      anyBreak = true;
    else if (!item->Box->Skip)
      return false;
  }
  return anyBreak;
}

bool TQuillonLineBox::EndsWithSpaceOrBreak() const
{
  const TQuillonLineBoxItem* last = LastBoxItem();
  const TQuillonElement* e = last ? last->GetElement() : nullptr;
  return e && (e->IsCollapsibleSpace() || e->IsBreak());
}

bool TQuillonLineBox::EndsWithBreak() const
{
  const TQuillonLineBoxItem* last = LastBoxItem();
  return last && IsBreakClearNone(last->GetElement());
}

TQuillonRenderItem* TQuillonLineBox::FirstBox() const
{
  for (const auto& item : Items)
    if (item->GetType() == LineItemBox)
      return item->Box;
  return nullptr;
}

TQuillonRenderItem* TQuillonLineBox::LastBox() const
{
  const TQuillonLineBoxItem* last = LastBoxItem();
  return last ? last->Box : nullptr;
}

float TQuillonLineBox::LayoutWidthSum() const
{
  // Summed in double and rounded to float once, at the end; markers add the width of their edges.
  double s = 0;
  for (const auto& item : Items)
    s += item->GetLayoutWidth();
  return static_cast<float>(s);
}
