#include <algorithm>

#include "Quillon.Container.h"
#include "Quillon.CssProperties.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.RenderItem.h"

namespace {

bool IsSet(const TQuillonCssLength& l) { return !l.IsPredefined(); }

bool IsTable(const TQuillonRenderItem* w)
{
  const uint8_t d = w->GetDisplay();
  return d == DisplayTable || d == DisplayInlineTable;
}

// A replaced box and a table keep the size of their content whatever room their offsets leave
// (a table is never stretched); their auto margins take what is left over.
bool KeepsContentSize(const TQuillonRenderItem* w) { return w->Element->IsReplaced() || IsTable(w); }

// One axis of an absolutely positioned box.
struct TAxis {
  const TQuillonCssLength *Start, *End, *Size, *Max, *MarginStart, *MarginEnd;
  float* MStart;
  float* MEnd;
  float PadBorderStart, PadBorderEnd;
  float* Coord;
  float* Extent;
  float CbSize, Static;
  bool Horizontal;
  // Content widths that a min-width and a max-width of fit-content, min-content or max-content
  // give the box; negative when the limit is no such keyword.
  float KeywordMin = -1, KeywordMax = -1;
  // The size that a width of fit-content, min-content or max-content gives the box (its
  // content's, with paddings and borders for border-box sizing); negative for any other width.
  float KeywordSize = -1;
};

float Clamp(const TQuillonRenderItem* w, const TAxis& a, float h)
{
  if (!a.Horizontal)
    return w->ClampedOuterHeight(h, a.CbSize);
  if (a.KeywordMin < 0 && a.KeywordMax < 0)
    return w->ClampedOuterWidth(h, a.CbSize);
  // The keywords' widths are content widths; a border-box width counts paddings and borders too.
  const TQuillonCssProperties& css = w->Css();
  const double extra = css.BoxSizing == BoxSizingBorderBox ? w->HorizontalPaddingsAndBorders() : 0.0;
  double v = h;
  if (a.KeywordMax >= 0)
    v = std::min(v, a.KeywordMax + extra);
  else if (!css.MaxWidth.IsPredefined())
    v = std::min(v, static_cast<double>(css.MaxWidth.CalcPercent(a.CbSize)));
  if (a.KeywordMin >= 0)
    v = std::max(v, a.KeywordMin + extra);
  else if (!css.MinWidth.IsPredefined())
    v = std::max(v, static_cast<double>(css.MinWidth.CalcPercent(a.CbSize)));
  return static_cast<float>(std::max(v - extra, 0.0) + w->HorizontalEdges());
}

// Answers whether the content size changed.
bool SolveAxis(const TQuillonRenderItem* w, TAxis a)
{
  const bool t = IsSet(*a.Start), b = IsSet(*a.End), hs = IsSet(*a.Size) || a.KeywordSize >= 0;
  const bool autoS = IsAutoLength(*a.MarginStart), autoE = IsAutoLength(*a.MarginEnd);
  const int n = (autoS ? 1 : 0) + (autoE ? 1 : 0);
  auto edges = [&]() { return SumLengths({*a.MStart, *a.MEnd, a.PadBorderStart, a.PadBorderEnd}); };
  auto zeroAutoMargins = [&]() {
    if (autoS)
      *a.MStart = 0;
    if (autoE)
      *a.MEnd = 0;
  };
  const float T = t ? a.Start->CalcPercent(a.CbSize) : 0;
  const float B = b ? a.End->CalcPercent(a.CbSize) : 0;
  const float H = a.KeywordSize >= 0 ? a.KeywordSize : hs ? a.Size->CalcPercent(a.CbSize) : 0;
  const float oldExtent = *a.Extent;
  double top = 0, h = 0;
  auto current = [&]() { return SumLengths({edges(), *a.Extent}); };
  auto staticTop = [&]() { return SumLengths({a.Static, -*a.MStart, -a.PadBorderStart}); };
  if (t && b && hs) {
    h = Clamp(w, a, H);
    top = T;
    const double d = static_cast<double>(a.CbSize) - h - T - B;
    if (autoS && autoE) {
      *a.MStart = static_cast<float>(d * 0.5);
      *a.MEnd = static_cast<float>(d - *a.MStart);
      if (a.Horizontal && *a.MStart < 0) {
        *a.MStart = 0;
        *a.MEnd = static_cast<float>(d);
      }
      h += d;
    } else if (autoS) {
      *a.MStart = static_cast<float>(d);
      h += d;
    } else if (autoE) {
      *a.MEnd = static_cast<float>(d);
      h += d;
    }
  } else {
    zeroAutoMargins();
    if (!t && b && !hs) {
      h = current();
      top = static_cast<double>(a.CbSize) - h - B;
    } else if (!t && !b && hs) {
      top = staticTop();
      h = Clamp(w, a, H);
    } else if (t && !b && !hs) {
      h = current();
      top = T;
    } else if (t && b && !hs) {
      top = T;
      if (KeepsContentSize(w)) {
        const double d = static_cast<double>(a.CbSize) - T - B - *a.Extent - edges();
        if ((a.Horizontal ? d != 0 : d > 0) && n > 0) {
          if (autoS)
            *a.MStart = static_cast<float>(d / n);
          if (autoE)
            *a.MEnd = static_cast<float>(d / n);
        }
        h = static_cast<double>(edges()) + *a.Extent;
      } else {
        // The content size is never negative, whatever the offsets and edges.
        h = std::max(static_cast<double>(a.CbSize) - T - B, static_cast<double>(edges()));
        if (!a.Max->IsPredefined() || a.KeywordMax >= 0) {
          const double max = a.KeywordMax >= 0 ? a.KeywordMax : a.Max->CalcPercent(a.CbSize);
          if (h - edges() > max) {
            const double d = h - edges() - max;
            if (n > 0) {
              if (autoS)
                *a.MStart = static_cast<float>(d / n);
              if (autoE)
                *a.MEnd = static_cast<float>(d / n);
            }
            h = edges() + max;
          }
        }
      }
    } else if (t && !b && hs) {
      h = Clamp(w, a, H);
      top = T;
    } else if (!t && b && hs) {
      h = Clamp(w, a, H);
      top = static_cast<double>(a.CbSize) - h - B;
    } else {
      h = current();
      top = staticTop();
    }
  }
  *a.Coord = SumLengths({top, *a.MStart, a.PadBorderStart});
  *a.Extent = static_cast<float>(h - edges());
  return *a.Extent != oldExtent;
}

thread_local uint64_t positionedWalkVisits = 0;

// Whether box a comes before box b in the order of a walk of the tree (parents before their
// children, siblings in order).
bool WalkedBefore(const TQuillonRenderBox* a, const TQuillonRenderBox* b)
{
  std::vector<const TQuillonRenderBox*> upA, upB;
  for (const TQuillonRenderBox* x = a; x != nullptr; x = x->Parent)
    upA.push_back(x);
  for (const TQuillonRenderBox* x = b; x != nullptr; x = x->Parent)
    upB.push_back(x);
  size_t i = upA.size(), j = upB.size();
  while (i > 0 && j > 0 && upA[i - 1] == upB[j - 1])
    --i, --j;
  if (i == 0)  // a holds b, or is b
    return j != 0;
  if (j == 0)  // b holds a
    return false;
  const TQuillonRenderBox* parent = upA[i - 1]->Parent;
  if (parent == nullptr)
    return false;
  for (const auto& child : parent->Children) {
    if (child.get() == upA[i - 1])
      return true;
    if (child.get() == upB[j - 1])
      return false;
  }
  return false;
}

}  // namespace

uint64_t TQuillonRenderItem::PositionedWalkVisits() { return positionedWalkVisits; }

bool TQuillonRenderItem::CollectPositionedBoxes()
{
  ClearPositionedBoxes();
  bool any = false;
  for (auto& childBox : Children) {
    ++positionedWalkVisits;
    TQuillonRenderItem* child = AsItem(childBox.get());
    if (!child || !child->Element)
      continue;
    const uint8_t position = child->Css().Position;
    child->IsPositionedBox = position != PositionStatic;
    if (child->IsPositionedBox)
      AddPositionedBox(child);
    any = any || position == PositionAbsolute || position == PositionFixed;
    any = child->CollectPositionedBoxes() || any;
  }
  if (!any && !Parent)
    ReleaseHeldPass();  // no positioned pass follows: the layout's pass is over
  return any;
}

bool TQuillonRenderItem::CollectAppendedPositionedBoxes(const std::vector<TQuillonRenderBox*>& appended,
                                                        bool positioned)
{
  // The walk would list no box of the appended subtrees but their relative and sticky ones (an
  // absolute or fixed one needs the whole positioned pass), so every other list stays as it is.
  // Those are listed where the walk would list them among what their holders list.
  std::vector<TQuillonRenderItem*> relative;
  std::vector<TQuillonRenderBox*> stack(appended.rbegin(), appended.rend());
  while (!stack.empty()) {
    TQuillonRenderBox* box = stack.back();
    stack.pop_back();
    ++positionedWalkVisits;
    auto* item = dynamic_cast<TQuillonRenderItem*>(box);
    if (item == nullptr)
      return false;
    if (item->Element && item->Css().Position != PositionStatic) {
      if (item->Css().Position == PositionAbsolute || item->Css().Position == PositionFixed)
        return false;
      relative.push_back(item);
    }
    for (auto child = box->Children.rbegin(); child != box->Children.rend(); ++child)
      stack.push_back(child->get());
  }
  for (TQuillonRenderItem* item : relative)
    if (AsItem(item->Parent) == nullptr)
      return false;
  for (TQuillonRenderItem* item : relative) {
    TQuillonRenderItem* parent = AsItem(item->Parent);
    item->IsPositionedBox = true;
    parent->AddPositionedBox(item);
    // Moved from the end of its holder's list to its place in the walk's order.
    std::vector<TQuillonRenderItem*>& list = *item->PositionedHolder->PositionedBoxes;
    auto at = std::find(list.begin(), list.end(), item);
    auto place = at;
    while (place != list.begin() && WalkedBefore(item, *(place - 1)))
      --place;
    std::rotate(place, at, at + 1);
  }
  if (!positioned && !Parent)
    ReleaseHeldPass();  // no positioned pass follows: the layout's pass is over
  return true;
}

void TQuillonRenderItem::AddPositionedBox(TQuillonRenderItem* box)
{
  TQuillonRenderItem* target = this;
  while (target->Parent && !(target->Element && target->Css().Position != PositionStatic)) {
    TQuillonRenderItem* parent = AsItem(target->Parent);
    if (!parent)
      break;
    target = parent;
  }
  if (!target->PositionedBoxes)
    target->PositionedBoxes = std::make_unique<std::vector<TQuillonRenderItem*>>();
  if (box->PositionedHolder && box->PositionedHolder != target && box->PositionedHolder->PositionedBoxes) {
    auto& old = *box->PositionedHolder->PositionedBoxes;
    old.erase(std::remove(old.begin(), old.end(), box), old.end());
  }
  if (box->PositionedHolder != target || std::find(target->PositionedBoxes->begin(), target->PositionedBoxes->end(),
                                                   box) == target->PositionedBoxes->end())
    target->PositionedBoxes->push_back(box);
  box->PositionedHolder = target;
}

void TQuillonRenderItem::ClearPositionedBoxes()
{
  if (!PositionedBoxes)
    return;
  for (TQuillonRenderItem* box : *PositionedBoxes)
    if (box->PositionedHolder == this)
      box->PositionedHolder = nullptr;
  PositionedBoxes->clear();
}

float TQuillonRenderItem::ClampedOuterHeight(float h, float cbh) const
{
  const TQuillonCssProperties& css = Css();
  double v = h;
  if (!css.MaxHeight.IsPredefined())
    v = std::min(v, static_cast<double>(css.MaxHeight.CalcPercent(cbh)));
  if (!css.MinHeight.IsPredefined())
    v = std::max(v, static_cast<double>(css.MinHeight.CalcPercent(cbh)));
  if (css.BoxSizing == BoxSizingBorderBox)
    v -= VerticalPaddingsAndBorders();
  return static_cast<float>(std::max(v, 0.0) + VerticalEdges());
}

float TQuillonRenderItem::ClampedOuterWidth(float w, float cbw) const
{
  const TQuillonCssProperties& css = Css();
  double v = w;
  if (!css.MaxWidth.IsPredefined())
    v = std::min(v, static_cast<double>(css.MaxWidth.CalcPercent(cbw)));
  if (!css.MinWidth.IsPredefined())
    v = std::max(v, static_cast<double>(css.MinWidth.CalcPercent(cbw)));
  if (css.BoxSizing == BoxSizingBorderBox)
    v -= HorizontalPaddingsAndBorders();
  return static_cast<float>(std::max(v, 0.0) + HorizontalEdges());
}

void TQuillonRenderItem::GetContainingBlockOffset(const TQuillonRenderItem* w, float& ox, float& oy) const
{
  const bool fixed = w->Css().Position == PositionFixed;
  const TQuillonRenderBox* target = this;
  if (fixed)
    while (target->Parent)
      target = target->Parent;
  double x = 0, y = 0;
  for (const TQuillonRenderBox* p = w->Parent; p && p != target; p = p->Parent) {
    x += p->Pos.X;
    y += p->Pos.Y;
  }
  const bool positioned = Element && Css().Position != PositionStatic;
  if (!fixed && (Parent || positioned)) {
    x += Paddings.Left;
    y += Paddings.Top;
  } else {
    x += target->Pos.X;
    y += target->Pos.Y;
  }
  ox = static_cast<float>(x);
  oy = static_cast<float>(y);
}

void TQuillonRenderItem::LayoutPositionedBoxes(TQuillonRenderBox*)
{
  // The positioned pass goes on with the pass of the root's layout (Render holds it open): a box
  // laid out again at its final size lays out the positioned boxes inside it in the flow once
  // more (for their static positions and sizes), and each of those is laid out again at its own
  // final size afterwards. Within one pass the layouts and measures that those repeat answer
  // from the memos, so every box is laid out a bounded number of times however deep the
  // positioned boxes nest; as passes of their own each box was laid out again by every
  // positioned box around it.
  const uint64_t held = Parent ? 0 : HeldPass;
  HeldPass = 0;
  const TQuillonLayoutPassHold pass(held);
  PlacePositionedBoxes();
  if (pass.Began()) {
    SettleLayouts();
    DropMemo();
  }
}

void TQuillonRenderItem::PlacePositionedBoxes()
{
  InvalidatePaintGeometry();
  if (!PositionedBoxes)
    return;
  TQuillonDocument* doc = Element ? Element->Document : nullptr;
  TQuillonPosition client;
  if (doc && doc->Container)
    doc->Container->GetClientRect(client);
  const bool positioned = Element && Css().Position != PositionStatic;
  // Indexed, not iterated: a box freed meanwhile leaves the list (it is never one of this list's
  // own, which lie outside the boxes laid out here, but the list must not be read past its end).
  for (size_t i = 0; i < PositionedBoxes->size(); ++i) {
    TQuillonRenderItem* w = (*PositionedBoxes)[i];
    const TQuillonCssProperties& css = w->Css();
    if (css.Display == DisplayNone || (css.Position != PositionAbsolute && css.Position != PositionFixed))
      continue;
    TQuillonContainingBlock cb;
    cb.Init();
    if (css.Position == PositionAbsolute && (Parent || positioned)) {
      cb.Width = cb.RenderWidth = MakeTypedSize(SumLengths({Pos.Width, Paddings.Left, Paddings.Right}), 0);
      cb.Height = MakeTypedSize(SumLengths({Pos.Height, Paddings.Top, Paddings.Bottom}), 0);
    } else {
      cb.Width = cb.RenderWidth = MakeTypedSize(client.Width, 0);
      cb.Height = MakeTypedSize(client.Height, 0);
    }
    // The box's percentage spacing resolves against its containing block's width, whatever the
    // layouts in the flow before (measures of the boxes around it among them) left on it; its
    // static position stays where that layout put its margin box.
    const double leftEdges = SumLengths({w->Margins.Left, w->Paddings.Left, w->Borders.Left});
    const double topEdges = SumLengths({w->Margins.Top, w->Paddings.Top, w->Borders.Top});
    w->ComputeBoxSpacing(cb.Width.Value);
    w->Pos.X = SumLengths({w->Pos.X, w->Margins.Left, w->Paddings.Left, w->Borders.Left, -leftEdges});
    w->Pos.Y = SumLengths({w->Pos.Y, w->Margins.Top, w->Paddings.Top, w->Borders.Top, -topEdges});
    float ox = 0, oy = 0;
    GetContainingBlockOffset(w, ox, oy);
    const float staticX = SumLengths({ox, w->Pos.X}), staticY = SumLengths({oy, w->Pos.Y});
    const TAxis vertical{&css.Offsets.Top, &css.Offsets.Bottom, &css.Height, &css.MaxHeight, &css.Margins.Top,
                         &css.Margins.Bottom, &w->Margins.Top, &w->Margins.Bottom,
                         SumLengths({w->Paddings.Top, w->Borders.Top}), SumLengths({w->Paddings.Bottom, w->Borders.Bottom}),
                         &w->Pos.Y, &w->Pos.Height, cb.Height.Value, staticY, false};
    const bool heightChanged = SolveAxis(w, vertical);
    TAxis horizontal{&css.Offsets.Left, &css.Offsets.Right, &css.Width, &css.MaxWidth, &css.Margins.Left,
                     &css.Margins.Right, &w->Margins.Left, &w->Margins.Right,
                     SumLengths({w->Paddings.Left, w->Borders.Left}), SumLengths({w->Paddings.Right, w->Borders.Right}),
                     &w->Pos.X, &w->Pos.Width, cb.Width.Value, staticX, true};
    // Content keywords in min-width and max-width of a box of a width of its own: fit-content
    // fits the room its offsets leave (from its static position when both are auto).
    // A box of auto width takes them, and a content keyword as its width, from its intrinsic
    // widths.
    // The room the offsets leave for the content box, from the static position when both are
    // auto; margins that are not auto are taken off too.
    const auto OffsetRoom = [&]() -> float {
      const double start = IsSet(css.Offsets.Left)    ? css.Offsets.Left.CalcPercent(cb.Width.Value)
                           : IsSet(css.Offsets.Right) ? 0.0
                                                      : SumLengths({staticX, -w->Margins.Left, -w->Paddings.Left,
                                                                    -w->Borders.Left});
      const double end = IsSet(css.Offsets.Right) ? css.Offsets.Right.CalcPercent(cb.Width.Value) : 0.0;
      return SumLengths({cb.Width.Value, -start, -end, IsAutoLength(css.Margins.Left) ? 0 : -w->Margins.Left,
                         IsAutoLength(css.Margins.Right) ? 0 : -w->Margins.Right,
                         -static_cast<double>(w->HorizontalPaddingsAndBorders())});
    };
    bool measured = false;
    const bool keywords = IsContentKeyword(css.Width) || IsContentKeyword(css.MinWidth) || IsContentKeyword(css.MaxWidth);
    if (auto* block = dynamic_cast<TQuillonRenderBlock*>(w); block && (IsSet(css.Width) || keywords)) {
      const float room = OffsetRoom();
      horizontal.KeywordMin = block->ContentKeywordLimit(css.MinWidth, w->Pos.Width, room, cb);
      horizontal.KeywordMax = block->ContentKeywordLimit(css.MaxWidth, w->Pos.Width, room, cb);
      if (const float k = block->KeywordWidth(css.Width, room, cb); k >= 0)
        horizontal.KeywordSize =
            SumLengths({k, css.BoxSizing == BoxSizingBorderBox ? w->HorizontalPaddingsAndBorders() : 0.0f});
      measured = horizontal.KeywordMin >= 0 || horizontal.KeywordMax >= 0 || horizontal.KeywordSize >= 0;
    }
    // A box of auto width that has not both a left and a right offset shrinks to fit the room
    // its offsets leave: its max-content width, but no less than its min-content width. The
    // layout in the flow that ran last (a measure of a box around it among them) left some width
    // on it that depends on what that layout was for.
    if (auto* block = dynamic_cast<TQuillonRenderBlock*>(w);
        block && !KeepsContentSize(w) && !IsSet(css.Width) && horizontal.KeywordSize < 0 &&
        !(IsSet(css.Offsets.Left) && IsSet(css.Offsets.Right))) {
      const float room = OffsetRoom();
      const TQuillonRenderItem::TIntrinsicWidths& in = block->IntrinsicWidths(cb, nullptr);
      const float fit = std::min(in.Max, std::max(in.Min, room));
      horizontal.KeywordSize =
          SumLengths({fit, css.BoxSizing == BoxSizingBorderBox ? w->HorizontalPaddingsAndBorders() : 0.0f});
      measured = true;
    }
    // Measuring the content leaves it laid out at the measured widths (max-content last), whatever
    // width the box ends up with: it is laid out again at that width, even an unchanged one.
    const bool widthChanged = SolveAxis(w, horizontal) || measured;
    if (css.Position != PositionFixed) {
      w->Pos.X = SumLengths({w->Pos.X, -ox});
      w->Pos.Y = SumLengths({w->Pos.Y, -oy});
    }
    if (widthChanged || heightChanged) {
      TQuillonPosition saved = w->Pos;
      const bool borderBox = css.BoxSizing == BoxSizingBorderBox;
      const float w2 = borderBox ? SumLengths({w->Pos.Width, w->HorizontalPaddingsAndBorders()}) : w->Pos.Width;
      const float h2 = borderBox ? SumLengths({w->Pos.Height, w->VerticalPaddingsAndBorders()}) : w->Pos.Height;
      // A box whose height is its content's takes the height its content has at the new width,
      // and is placed vertically again with it; a table's height is its content's even between
      // a top and a bottom offset.
      const bool heightFollows =
          widthChanged && !IsSet(css.Height) &&
          (!(IsSet(css.Offsets.Top) && IsSet(css.Offsets.Bottom)) || IsTable(w));
      const uint64_t changes = RenderBoxChanges();
      const TQuillonContainingBlock cb2 =
          heightFollows ? cb.NewWidth(w2, SizeModeWidthImposed)
                        : cb.NewWidthHeight(w2, h2, SizeModeWidthImposed | SizeModeHeightImposed);
      w->Render(SumLengths({w->Pos.X, -w->Margins.Left, -w->Paddings.Left, -w->Borders.Left}),
                SumLengths({w->Pos.Y, -w->Margins.Top, -w->Paddings.Top, -w->Borders.Top}), cb2, nullptr, 1);
      if (heightFollows) {
        const float height = w->Pos.Height;
        const float dy = css.Position != PositionFixed ? oy : 0;
        w->Pos = saved;
        w->Pos.Height = height;
        w->Pos.Y = SumLengths({w->Pos.Y, dy});
        SolveAxis(w, vertical);
        w->Pos.Y = SumLengths({w->Pos.Y, -dy});
        saved = w->Pos;
      }
      // The boxes inside are left as a layout of their own would leave them before the positioned
      // boxes among them are placed; their memos stay for the layouts to come in the pass.
      w->SettleLayouts(false);
      w->Pos = saved;
      // The layout may have freed boxes inside and made others (a word cut into other pieces):
      // the lists of the positioned boxes inside are then those of the boxes now in the tree.
      if (RenderBoxChanges() != changes)
        w->CollectPositionedBoxes();
    }
    if (css.Position == PositionFixed && doc) {
      TQuillonPosition r = w->Pos;
      GetBoundingRect(w, r, 0, 0);
      doc->AddFixedBox(r);
    }
  }
  for (size_t i = 0; i < PositionedBoxes->size(); ++i)
    (*PositionedBoxes)[i]->PlacePositionedBoxes();
  auto& list = *PositionedBoxes;
  for (size_t i = 1; i < list.size(); ++i)
    for (size_t j = i; j > 0 && list[j]->Css().GetZIndex() < list[j - 1]->Css().GetZIndex(); --j)
      std::swap(list[j], list[j - 1]);
}

void TQuillonRenderItem::GetBoundingRect(const TQuillonRenderItem* box, TQuillonPosition& r, float x, float y)
{
  if (box->Skip || !box->Element || box->GetDisplay() == DisplayNone)
    return;
  TQuillonPosition area = box->BorderBox();
  area.X = SumLengths({area.X, x});
  area.Y = SumLengths({area.Y, y});
  if (box->Css().Overflow == OverflowVisible) {
    const float cx = SumLengths({x, box->Pos.X}), cy = SumLengths({y, box->Pos.Y});
    for (const auto& c : box->Children) {
      const TQuillonRenderItem* child = dynamic_cast<const TQuillonRenderItem*>(c.get());
      if (child && child->Element && child->Css().Position != PositionFixed)
        GetBoundingRect(child, area, cx, cy);
    }
  }
  TQuillonMatrix m;
  if (box->GetTransformMatrix(x, y, m)) {
    if (IsDegenerateMatrix(m))
      return;
    float xs[4], ys[4];
    TQuillonMatrix::Apply(m, area.X, area.Y, xs[0], ys[0]);
    TQuillonMatrix::Apply(m, area.Right(), area.Y, xs[1], ys[1]);
    TQuillonMatrix::Apply(m, area.X, area.Bottom(), xs[2], ys[2]);
    TQuillonMatrix::Apply(m, area.Right(), area.Bottom(), xs[3], ys[3]);
    const float l = *std::min_element(xs, xs + 4), t = *std::min_element(ys, ys + 4);
    area = TQuillonPosition::Create(l, t, *std::max_element(xs, xs + 4) - l, *std::max_element(ys, ys + 4) - t);
  }
  const float left = std::min(r.X, area.X), top = std::min(r.Y, area.Y);
  const float right = std::max(r.Right(), area.Right()), bottom = std::max(r.Bottom(), area.Bottom());
  r = TQuillonPosition::Create(left, top, right - left, bottom - top);
}
