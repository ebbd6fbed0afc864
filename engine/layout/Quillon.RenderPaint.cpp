/*
 * Paints a render tree through its container and finds the element under a point, both by one
 * stacking order. Phase 1 covers blocks in the flow, 2 floats, 3 inline content and 4 positioned
 * boxes of one z-index; DrawStacked sets their order and Draw walks the children for a single
 * phase. The hit search runs phases and children backwards, so what is painted last answers first.
 * It relies on the lists of positioned boxes that layout collects and on the sticky offsets that
 * phase 4 painting stores. A separate search finds text by distance, without phases.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "Quillon.Background.h"
#include "Quillon.Container.h"
#include "Quillon.CssProperties.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.RenderItem.h"
#include "Quillon.ScrollView.h"

namespace {

// Null when the box has no element, the element no document or the document no container, so
// callers test the result before using it.
TQuillonContainer* ContainerOf(const TQuillonRenderItem& box)
{
  return box.Element && box.Element->Document ? box.Element->Document->Container : nullptr;
}

// These paint their whole content as one unit in phase 3. An inline table is not among them: like
// a plain inline box, it is descended into in every phase.
bool IsAtomicInline(uint8_t d) { return d == DisplayInlineBlock || d == DisplayInlineFlex || d == DisplayInlineGrid; }

bool IsPositioned(const TQuillonRenderItem& r) { return r.Css().Position != PositionStatic; }

// The distinct z-index values of a positioned list, ascending.
std::vector<int32_t> ZValues(const std::vector<TQuillonRenderItem*>& list)
{
  // A set, because boxes sharing a z-index must give one value: a value listed twice would make
  // phase 4 paint those boxes twice. The values 5, -1, 5 become -1, 5.
  std::set<int32_t> values;
  for (const TQuillonRenderItem* box : list)
    values.insert(box->Css().GetZIndex());
  return {values.begin(), values.end()};
}

// Walks up the Parent links, starting above the box, so a box is not its own ancestor.
bool HasAncestor(const TQuillonRenderBox* box, const TQuillonRenderBox* ancestor)
{
  for (const TQuillonRenderBox* p = box->Parent; p; p = p->Parent)
    if (p == ancestor)
      return true;
  return false;
}

bool Accepts(const TQuillonBoxFilter* filter, const TQuillonRenderItem& box) { return !filter || (*filter)(box); }

}  // namespace

// Paints what is inside this box; Draw has a child's element draw the child itself before calling
// this. With z-index values -1, 0 and 5 the order is phase 4 at -1, phases 1 to 3, phase 4 at 0,
// then phase 4 at 5.
void TQuillonRenderItem::DrawStacked(void* hdc, float x, float y, const TQuillonPosition* clip, bool withPositioned)
{
  if (Skip || !Element || GetDisplay() == DisplayNone)
    return;
  // Floats and atomic inline boxes pass false: the positioned boxes inside them are reached by the
  // phase 4 descent of an enclosing box, and painting them here too would paint them twice.
  if (!withPositioned || !PositionedBoxes) {
    for (uint8_t phase = 1; phase <= 3; ++phase)
      Draw(hdc, x, y, clip, phase, 0);
    return;
  }
  const std::vector<int32_t> zs = ZValues(*PositionedBoxes);
  for (int32_t z : zs)
    if (z < 0)
      Draw(hdc, x, y, clip, 4, z);
  for (uint8_t phase = 1; phase <= 3; ++phase)
    Draw(hdc, x, y, clip, phase, 0);
  // Zero has this pass whether or not the list holds it, which is why both loops leave it out.
  Draw(hdc, x, y, clip, 4, 0);
  for (int32_t z : zs)
    if (z > 0)
      Draw(hdc, x, y, clip, 4, z);
}

// Handles one phase for all children. A child is drawn as a unit, drawn and then descended into,
// or only descended into, depending on its kind and the phase. zIndex matters in phase 4 alone.
void TQuillonRenderItem::Draw(void* hdc, float x, float y, const TQuillonPosition* clip, uint8_t phase, int32_t zIndex)
{
  const TQuillonCssProperties& css = Css();
  TQuillonContainer* container = ContainerOf(*this);
  const float scrollX = ScrollView ? ScrollView->GetScrollX() : 0, scrollY = ScrollView ? ScrollView->GetScrollY() : 0;
  // Origin for the children: this box's content origin, moved back by the scrolled distance. With
  // x 10, Pos.X 5 and a scroll of 20 they start from -5.
  const float ox = SumLengths({x, Pos.X, -scrollX}), oy = SumLengths({y, Pos.Y, -scrollY});
  const bool clips = (css.Overflow != OverflowVisible || css.OverflowX != OverflowVisible) && css.Display != DisplayInline;
  if (clips && container) {
    // The clip is the padding box, placed without the scroll offset: the window stays where it is
    // while the content moves behind it.
    TQuillonPosition r = Pos;
    r.Inflate(Paddings);
    r.X = SumLengths({r.X, x});
    r.Y = SumLengths({r.Y, y});
    TQuillonBorderRadiuses radii;
    // Percentage radii resolve against the border box; taking the borders off then gives the curve
    // of the inner edge, where the content is cut.
    if (css.Overflow != OverflowVisible) {
      const TQuillonPosition border = BorderBox();
      radii = css.Borders.Radius.CalcPercents(border.Width, border.Height);
      radii.SubtractMargins(Borders);
    } else {
      // With only overflow-x set the clip must bind sideways alone, so it reaches a million pixels
      // above the box and is two million high.
      r.Y = SumLengths({r.Y, -1000000.0});
      r.Height = 2000000;
    }
    container->PushClip(r, radii);
  }
  for (auto& childBox : Children) {
    TQuillonRenderItem* child = AsItem(childBox.get());
    if (!child || !child->Element || child->Skip || child->GetDisplay() == DisplayNone)
      continue;
    // A subtree that cannot touch the clip is passed by in every phase.
    if (!child->MayPaintInto(ox, oy, clip))
      continue;
    TQuillonRenderItem& r = *child;
    const TQuillonCssProperties& rc = r.Css();
    const bool visible = r.IsVisible();
    const bool inlineLevel = r.Element->IsInlineLevel();
    const bool floating = r.Element->IsFloating();
    const bool positioned = IsPositioned(r);
    const bool fixed = rc.Position == PositionFixed;
    // A translucent block in the flow is painted whole in phase 1 under one opacity layer, with
    // the positioned boxes inside it. Spread over the phases, its overlapping parts would show
    // through each other.
    const bool group = rc.Opacity < 1 && !inlineLevel && !floating && !positioned;
    float sdx = 0, sdy = 0;
    // The shift is added to Pos only while this child is handled. StickyX and StickyY keep it for
    // the hit search, which works with the unshifted Pos.
    if (phase == 4 && rc.Position == PositionSticky) {
      r.GetStickyOffset(ox, oy, sdx, sdy);
      r.StickyX = sdx;
      r.StickyY = sdy;
      r.Pos.X = SumLengths({r.Pos.X, sdx});
      r.Pos.Y = SumLengths({r.Pos.Y, sdy});
    }
    bool transformed = false, degenerate = false;
    TQuillonMatrix m;
    // A fixed box is placed from the client area's origin, so its matrix starts from 0, 0 instead
    // of the scrolled origin. With a degenerate matrix nothing of the subtree is painted.
    if (r.GetTransformMatrix(fixed ? 0 : ox, fixed ? 0 : oy, m)) {
      degenerate = IsDegenerateMatrix(m);
      if (!degenerate && container && container->SupportsTransforms()) {
        container->SaveState();
        container->ConcatTransform(m.A, m.B, m.C, m.D, m.E, m.F);
        transformed = true;
      }
    }
    if (!degenerate) {
      // The clip is in untransformed coordinates: a transformed subtree is painted whole.
      const TQuillonPosition* childClip = transformed ? nullptr : clip;
      bool unit = false;
      bool layer = false;
      if (group) {
        if (phase == 1) {
          if (container)
            container->PushOpacity(rc.Opacity);
          if (visible)
            r.Element->Draw(hdc, ox, oy, childClip, &r);
          r.DrawGroup(hdc, ox, oy, childClip);
          if (container)
            container->PopOpacity();
        }
        // Set in the other phases too, so that none of them descends into a group that phase 1
        // paints in full.
        unit = true;
      } else if (phase == 1 && !inlineLevel && !floating && !positioned) {
        if (visible)
          r.Element->Draw(hdc, ox, oy, childClip, &r);
      } else if (phase == 2 && floating && !positioned) {
        if (rc.Opacity < 1 && container)
          container->PushOpacity(rc.Opacity);
        if (visible)
          r.Element->Draw(hdc, ox, oy, childClip, &r);
        r.DrawStacked(hdc, ox, oy, childClip, false);
        if (rc.Opacity < 1 && container)
          container->PopOpacity();
        unit = true;
      } else if (phase == 3 && inlineLevel && !floating && !positioned) {
        // The layer outlives this branch: a plain inline box paints its inline children in the
        // descent below, and they must fade with it. It is closed after that descent.
        layer = rc.Opacity < 1 && container;
        if (layer)
          container->PushOpacity(rc.Opacity);
        if (visible)
          r.Element->Draw(hdc, ox, oy, childClip, &r);
        if (IsAtomicInline(rc.Display)) {
          r.DrawStacked(hdc, ox, oy, childClip, false);
          unit = true;
        }
      } else if (phase == 4 && positioned && rc.GetZIndex() == zIndex) {
        if (rc.Opacity < 1 && container)
          container->PushOpacity(rc.Opacity);
        // PlacePositionedBoxes leaves a fixed box's Pos in client coordinates, so no parent origin
        // is added.
        const float px = fixed ? 0 : ox, py = fixed ? 0 : oy;
        if (visible)
          r.Element->Draw(hdc, px, py, childClip, &r);
        r.DrawStacked(hdc, px, py, childClip, true);
        if (rc.Opacity < 1 && container)
          container->PopOpacity();
        unit = true;
      }
      // Phase 4 also enters floats and atomic inline boxes, whose own DrawStacked left their
      // positioned boxes out. The other phases stay out of them, because those boxes run phases 1
      // to 3 over their content themselves.
      if (!unit) {
        if (phase == 4) {
          if (!positioned)
            r.Draw(hdc, ox, oy, childClip, 4, zIndex);
        } else if (!floating && !IsAtomicInline(rc.Display) && !positioned) {
          r.Draw(hdc, ox, oy, childClip, phase, 0);
        }
      }
      if (layer && container)
        container->PopOpacity();
    }
    if (transformed)
      container->RestoreState();
    // Pos is the layout's result; if the shift stayed in it, it would add up with every phase 4
    // pass.
    if (sdx != 0 || sdy != 0) {
      r.Pos.X = SumLengths({r.Pos.X, -sdx});
      r.Pos.Y = SumLengths({r.Pos.Y, -sdy});
    }
  }
  if (clips && container)
    container->PopClip();
  // Drawn after the clip is popped and from the unscrolled origin, so the bars lie over the
  // content and do not move with it.
  if (phase == 3 && ScrollView)
    DrawScrollbars(hdc, TQuillonPosition::Create(SumLengths({x, Pos.X}), SumLengths({y, Pos.Y}), Pos.Width, Pos.Height));
}

// Draws one thumb for each axis with a maximum scroll above 0. rect is the content box in painting
// coordinates.
void TQuillonRenderItem::DrawScrollbars(void* hdc, const TQuillonPosition& rect) const
{
  const auto* view = dynamic_cast<const TQuillonLayoutScrollView*>(ScrollView.get());
  TQuillonContainer* container = ContainerOf(*this);
  if (!view || !container)
    return;
  auto fill = [&](const TQuillonPosition& thumb) {
    TQuillonBackgroundLayerPaint layer;
    layer.Init();
    layer.Box = layer.ClipBox = thumb;
    // Half the thumb's thickness of 6, which makes its ends round.
    layer.Radii.TopLeftX = layer.Radii.TopLeftY = layer.Radii.TopRightX = layer.Radii.TopRightY = 3;
    layer.Radii.BottomRightX = layer.Radii.BottomRightY = layer.Radii.BottomLeftX = layer.Radii.BottomLeftY = 3;
    container->DrawSolidFill(hdc, layer, TQuillonWebColor::Create(128, 128, 128, 160));
  };
  float length = 0, position = 0;
  if (const float max = view->GetMaxScrollY(); max > 0) {
    ScrollbarThumb(rect.Height, max, view->GetScrollY(), length, position);
    // Starting 8 before the edge with a thickness of 6 leaves a gap of 2.
    fill(TQuillonPosition::Create(SumLengths({rect.Right(), -8.0}), SumLengths({rect.Y, position}), 6, length));
  }
  if (const float max = view->GetMaxScrollX(); max > 0) {
    ScrollbarThumb(rect.Width, max, view->GetScrollX(), length, position);
    fill(TQuillonPosition::Create(SumLengths({rect.X, position}), SumLengths({rect.Bottom(), -8.0}), length, 6));
  }
}

// Gives an unpositioned box a stacking order of its own. Its positioned descendants are listed by
// the nearest positioned ancestor or the root, where AddPositionedBox puts them, so that holder is
// looked up first and its list narrowed to the boxes inside this one.
void TQuillonRenderItem::DrawGroup(void* hdc, float x, float y, const TQuillonPosition* clip)
{
  TQuillonRenderItem* s = AsItem(Parent);
  while (s && s->Parent && !(s->Element && IsPositioned(*s)))
    s = AsItem(s->Parent);
  std::vector<TQuillonRenderItem*> mine;
  if (s && s->PositionedBoxes)
    for (TQuillonRenderItem* box : *s->PositionedBoxes)
      if (HasAncestor(box, this))
        mine.push_back(box);
  const std::vector<int32_t> zs = ZValues(mine);
  // x and y are the origin of this box's parent's content box, as Draw takes them.
  const float px = x, py = y;
  for (int32_t z : zs)
    if (z < 0)
      Draw(hdc, px, py, clip, 4, z);
  for (uint8_t phase = 1; phase <= 3; ++phase)
    Draw(hdc, px, py, clip, phase, 0);
  // Zero belongs here, since no separate pass for it runs as in DrawStacked.
  for (int32_t z : zs)
    if (z >= 0)
      Draw(hdc, px, py, clip, 4, z);
}

// Works out the shift that keeps the margin box at its set offsets from the client area's edges
// without pushing it out of its parent. Pos must be unshifted when this is called.
void TQuillonRenderItem::GetStickyOffset(float originX, float originY, float& dx, float& dy) const
{
  dx = dy = 0;
  if (!Parent || !Element)
    return;
  const TQuillonCssOffsets& o = Css().Offsets;
  TQuillonPosition client;
  if (TQuillonContainer* container = ContainerOf(*this))
    container->GetClientRect(client);
  TQuillonPosition mb = MarginBox();
  mb.X = SumLengths({mb.X, originX});
  mb.Y = SumLengths({mb.Y, originY});
  const float parentTop = originY, parentBottom = SumLengths({originY, Parent->Pos.Height});
  const float parentLeft = originX, parentRight = SumLengths({originX, Parent->Pos.Width});
  auto axis = [](const TQuillonCssLength& start, const TQuillonCssLength& end, float mbStart, float mbEnd, float pStart,
                 float pEnd, float clientSize) {
    double d = 0;
    // The end offset is looked at only when the start one asks for no shift. An offset of 10 and a
    // margin box starting at -30 give 40; with just 25 left before the parent's end the shift is
    // 25, and with no room it is 0.
    if (!start.IsPredefined() && start.GetValue() > mbStart) {
      d = static_cast<double>(start.GetValue()) - mbStart;
      d = std::min(d, static_cast<double>(pEnd) - mbEnd);
      d = std::max(d, 0.0);
    } else if (!end.IsPredefined()) {
      // The mirror case: a client size of 600, an offset of 10 and a margin box ending at 650 give
      // 590 - 650 = -60, cut short where the box would start before its parent.
      const double v = static_cast<double>(clientSize) - end.GetValue();
      if (v < mbEnd) {
        d = v - mbEnd;
        d = std::max(d, static_cast<double>(pStart) - mbStart);
        d = std::min(d, 0.0);
      }
    }
    return static_cast<float>(d);
  };
  dy = axis(o.Top, o.Bottom, mb.Y, mb.Bottom(), parentTop, parentBottom, client.Height);
  dx = axis(o.Left, o.Right, mb.X, mb.Right(), parentLeft, parentRight, client.Width);
}

// The thumb takes the visible share of the content. A track of 200 and a maximum scroll of 300
// give 200 * 200 / 500 = 80, and an offset of 150 puts it at 120 * 150 / 300 = 60.
void TQuillonRenderItem::ScrollbarThumb(float track, float max, float offset, float& length, float& position)
{
  const double t = track;
  double l = t * t / (static_cast<double>(max) + t);
  // At least 24 long, but no longer than the track: a track of 20 gives a thumb of 20, which has
  // no way to travel and stays at 0.
  l = std::min(std::max(l, 24.0), t);
  length = static_cast<float>(l);
  position = t - l <= 0 || max <= 0 ? 0.0f : static_cast<float>((t - l) * offset / max);
}

TQuillonElement* TQuillonRenderItem::ElementAtPoint(float x, float y, float clientX, float clientY)
{
  return ElementAtPoint(x, y, clientX, clientY, nullptr);
}

// Runs the order of DrawStacked backwards and tries the box itself last, as it lies under its
// content. x and y are in the space of this box's Pos; clientX and clientY go down unconverted,
// for the fixed boxes met on the way.
TQuillonElement* TQuillonRenderItem::ElementAtPoint(float x, float y, float clientX, float clientY,
                                                    const TQuillonBoxFilter* filter, bool withPositioned)
{
  if (Skip || !Element || GetDisplay() == DisplayNone)
    return nullptr;
  const std::vector<int32_t> zs =
      PositionedBoxes && withPositioned ? ZValues(*PositionedBoxes) : std::vector<int32_t>{};
  TQuillonElement* found = nullptr;
  for (auto it = zs.rbegin(); it != zs.rend() && !found; ++it)
    if (*it >= 1)
      found = ElementAtPointInPhase(x, y, clientX, clientY, 4, *it, filter);
  if (!found && withPositioned)
    found = ElementAtPointInPhase(x, y, clientX, clientY, 4, 0, filter);
  // The phase is unsigned, so the count down relies on stopping at 0.
  for (uint8_t phase = 3; phase >= 1 && !found; --phase)
    found = ElementAtPointInPhase(x, y, clientX, clientY, phase, 0, filter);
  for (auto it = zs.rbegin(); it != zs.rend() && !found; ++it)
    if (*it < 0)
      found = ElementAtPointInPhase(x, y, clientX, clientY, 4, *it, filter);
  if (found)
    return found;
  const bool fixed = Css().Position == PositionFixed;
  if ((fixed ? ContainsPoint(clientX, clientY) : ContainsPoint(x, y)) && Accepts(filter, *this))
    return Element;
  return nullptr;
}

// Searches the children for one phase, the last child first, since later siblings are painted over
// earlier ones. A point that this box clips away ends the search for the whole subtree.
TQuillonElement* TQuillonRenderItem::ElementAtPointInPhase(float x, float y, float clientX, float clientY,
                                                           uint8_t phase, int32_t zIndex, const TQuillonBoxFilter* filter)
{
  ++HitSearches;
  if (IsPointClipped(x, y))
    return nullptr;
  const float scrollX = ScrollView ? ScrollView->GetScrollX() : 0, scrollY = ScrollView ? ScrollView->GetScrollY() : 0;
  // The reverse of the origin in Draw: scrolling is added here. With x 10, Pos.X 5 and a scroll of
  // 20 the point becomes 25 for the children.
  const float lx = SumLengths({x, -Pos.X, scrollX}), ly = SumLengths({y, -Pos.Y, scrollY});
  for (auto it = Children.rbegin(); it != Children.rend(); ++it) {
    TQuillonRenderItem* child = AsItem(it->get());
    if (!child || !child->Element || child->Skip || child->GetDisplay() == DisplayNone ||
        child->HasDegenerateTransform() || !child->MayHoldPoint(lx, ly))
      continue;
    if (child->GetDisplay() == DisplayInlineText) {
      // A word answers for the element that holds it, also where it overflows that element's box.
      if (phase == 3 && child->ContainsPoint(lx, ly) && Accepts(filter, *this))
        return Element;
      continue;
    }
    TQuillonRenderItem& r = *child;
    const TQuillonCssProperties& rc = r.Css();
    const bool inlineLevel = r.Element->IsInlineLevel();
    const bool floating = r.Element->IsFloating();
    const bool positioned = IsPositioned(r);
    const bool fixed = rc.Position == PositionFixed;
    float px = lx, py = ly;
    // These offsets come from the last phase 4 painting, so the point is matched with where the
    // box was painted.
    if (rc.Position == PositionSticky) {
      px = SumLengths({px, -r.StickyX});
      py = SumLengths({py, -r.StickyY});
    }
    if (!fixed)
      r.ToLocalPoint(px, py);
    TQuillonElement* found = nullptr;
    if (phase == 1 && !inlineLevel && !floating && !positioned) {
      // Descendants are asked before the block, because they are painted over it.
      found = r.ElementAtPointInPhase(px, py, clientX, clientY, 1, 0, filter);
      if (!found && r.ContainsPoint(px, py) && Accepts(filter, r))
        found = r.Element;
    } else if (phase == 2 && floating && !positioned) {
      // Hit as painted: the float's own phases; the positioned boxes inside it are tried in the
      // phase 4 that paints them, and trying them here too would search each of them once more
      // for every float around it.
      found = r.ElementAtPoint(px, py, clientX, clientY, filter, false);
      if (!found && r.ContainsPoint(px, py) && Accepts(filter, r))
        found = r.Element;
    } else if (phase == 3 && inlineLevel && !floating && !positioned) {
      // An atomic inline box is hit as a unit, as it is painted; an inline box and an inline
      // table are painted by the descent of every phase, so their content is tried here in the
      // inline phase alone, the other phases reaching it as they reach any box in the flow.
      const uint8_t d = rc.Display;
      if (IsAtomicInline(d))
        found = r.ElementAtPoint(px, py, clientX, clientY, filter, false);
      else if (d == DisplayInline || d == DisplayInlineTable)
        found = r.ElementAtPointInPhase(px, py, clientX, clientY, 3, 0, filter);
      if (!found && r.ContainsPoint(px, py) && Accepts(filter, r))
        found = r.Element;
    } else if (phase == 4 && positioned && rc.GetZIndex() == zIndex) {
      if (fixed) {
        found = r.ElementAtPoint(clientX, clientY, clientX, clientY, filter);
        if (!found && r.ContainsPoint(clientX, clientY) && Accepts(filter, r))
          found = r.Element;
      } else {
        found = r.ElementAtPoint(px, py, clientX, clientY, filter);
        if (!found && r.ContainsPoint(px, py) && Accepts(filter, r))
          found = r.Element;
      }
    } else if (!positioned) {
      if (phase == 4)
        found = r.ElementAtPointInPhase(px, py, clientX, clientY, 4, zIndex, filter);
      else if (!floating && !IsAtomicInline(rc.Display))
        found = r.ElementAtPointInPhase(px, py, clientX, clientY, phase, 0, filter);
      // A box refused by the filter also hides whatever was found by passing through it.
      if (found && !Accepts(filter, r))
        found = nullptr;
    }
    if (found)
      return found;
  }
  return nullptr;
}

// An invisible box holds no point. An inline box or a table row is tested piece by piece, so the
// empty space beside a short last line is no hit, although one rectangle around all lines would
// include it.
bool TQuillonRenderItem::ContainsPoint(float x, float y) const
{
  if (!IsVisible())
    return false;
  const uint8_t d = GetDisplay();
  if (d == DisplayInline || d == DisplayTableRow) {
    std::vector<TQuillonPosition> boxes;
    GetBoxes(boxes);
    return std::any_of(boxes.begin(), boxes.end(), [&](const TQuillonPosition& b) { return b.IsPointInside(x, y); });
  }
  return BorderBox().IsPointInside(x, y);
}

namespace {
thread_local uint64_t textSearchVisits = 0;

// The least score (dy x 10000 + dx) a text inside the box may have from the point, the point in
// the space the box's paint bounds are in; 0 when the box may paint anywhere. The distances are
// taken a hundredth of a pixel short, so that rounding in the walk down never makes it more than
// a text's own.
double LeastTextScore(TQuillonRenderItem& box, float x, float y)
{
  double l = 0, t = 0, r = 0, b = 0;
  // Zero never exceeds a best distance, so a box without usable bounds is searched, not skipped.
  if (!box.GetPaintBounds(l, t, r, b) || !std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) ||
      !std::isfinite(b) || !std::isfinite(x) || !std::isfinite(y))
    return 0;
  // Zero within the bounds, else the distance to the nearer edge. Bounds from 100 to 200 downwards
  // and a point at 250, within their width, give a score of 49.99 * 10000 = 499900.
  const double dx = x < l ? l - x : (x > r ? x - r : 0.0);
  const double dy = y < t ? t - y : (y > b ? y - b : 0.0);
  return std::max(dy - 0.01, 0.0) * 10000 + std::max(dx - 0.01, 0.0);
}

bool IsTableGroup(const TQuillonRenderItem& box)
{
  const uint8_t d = box.GetDisplay();
  return d == DisplayTableRowGroup || d == DisplayTableHeaderGroup || d == DisplayTableFooterGroup;
}
}  // namespace

uint64_t TQuillonRenderItem::TextSearchVisits() { return textSearchVisits; }

// A depth-first walk from the last child back, without phases or z-index. It returns the text's
// own element, whereas ElementAtPointInPhase answers with the element that holds the text.
TQuillonElement* TQuillonRenderItem::TextElementAtPoint(float x, float y)
{
  ++textSearchVisits;
  if (Skip || !Element || GetDisplay() == DisplayNone || IsPointClipped(x, y))
    return nullptr;
  const float lx = SumLengths({x, -Pos.X}), ly = SumLengths({y, -Pos.Y});
  for (auto it = Children.rbegin(); it != Children.rend(); ++it) {
    TQuillonRenderItem* r = AsItem(it->get());
    if (!r || !r->Element || r->Skip || r->GetDisplay() == DisplayNone || r->HasDegenerateTransform())
      continue;
    float px = lx, py = ly;
    r->ToLocalPoint(px, py);
    if (r->GetDisplay() == DisplayInlineText) {
      if (r->ContainsPoint(px, py))
        return r->Element;
    } else if (TQuillonElement* found = r->TextElementAtPoint(px, py)) {
      return found;
    }
  }
  return nullptr;
}

namespace {

// Keeps the text with the lowest score, dy * 10000 + dx, so the line counts before the column: a
// text 300 to the side scores 300, one just 1 above scores 10000. best and bestDistance pass
// through the whole recursion, so that an early find lets later boxes be skipped. nearRows is a
// table's row list, handed to its row groups.
void NearestText(TQuillonRenderItem& box, float x, float y, TQuillonElement*& best, double& bestDistance,
                 const std::vector<const TQuillonRenderItem*>* nearRows = nullptr)
{
  ++textSearchVisits;
  if (box.Skip || !box.Element || box.GetDisplay() == DisplayNone || box.IsPointClipped(x, y))
    return;
  // A table's row groups and rows place their children in the table's space.
  const bool own = box.PlacesChildrenInItsOwnSpace();
  const float lx = own ? x : SumLengths({x, -box.Pos.X}), ly = own ? y : SumLengths({y, -box.Pos.Y});
  // In a table of unscrolled content, with a text found already: only the rows whose boxes may
  // reach as near as that text are searched (the rows of a long table away from the point).
  std::vector<const TQuillonRenderItem*> rows;
  const std::vector<const TQuillonRenderItem*>* near = nullptr;
  if (auto* table = dynamic_cast<TQuillonRenderTable*>(&box)) {
    // A text dy away scores at least dy * 10000, so beyond bestDistance / 10000 none can win. A
    // best of 35000 gives 3.5, plus 1 as a margin. The band is set once on entry; a nearer text
    // found later only makes it wider than needed.
    const double reach = bestDistance / 10000 + 1;
    if (best && !table->ScrollView && std::isfinite(reach) && std::isfinite(ly)) {
      table->RowBoxesInBand(ly - reach, ly + reach, rows);
      // The binary search below needs the row addresses in order.
      std::sort(rows.begin(), rows.end());
      near = &rows;
    }
  } else if (own && box.GetDisplay() != DisplayTableRow) {
    near = nearRows;  // a row group of the table
  }
  for (auto& c : box.Children) {
    TQuillonRenderItem* r = AsItem(c.get());
    if (!r || !r->Element || r->Skip || r->GetDisplay() == DisplayNone || r->HasDegenerateTransform())
      continue;
    if (near && r->GetDisplay() == DisplayTableRow && !std::binary_search(near->begin(), near->end(), r))
      continue;
    // A box whose every text lies farther than the nearest found so far is passed over: only a
    // text strictly nearer takes the place of the one found.
    if (r->GetDisplay() != DisplayInlineText && best && LeastTextScore(*r, lx, ly) > bestDistance)
      continue;
    float px = lx, py = ly;
    r->ToLocalPoint(px, py);
    if (r->GetDisplay() != DisplayInlineText) {
      // Only a row group gets the list; a nested table works out its own.
      NearestText(*r, px, py, best, bestDistance, near && IsTableGroup(*r) ? near : nullptr);
      continue;
    }
    if (!r->IsVisible())
      continue;
    const TQuillonPosition b = r->BorderBox();
    const double dx = px < b.X ? b.X - px : (px > b.Right() ? px - b.Right() : 0.0);
    const double dy = py < b.Y ? b.Y - py : (py > b.Bottom() ? py - b.Bottom() : 0.0);
    const double d = dy * 10000 + dx;
    if (d < bestDistance) {
      bestDistance = d;
      best = r->Element;
    }
  }
}

}  // namespace

TQuillonElement* TQuillonRenderItem::NearestTextElement(float x, float y)
{
  TQuillonElement* best = nullptr;
  // Starting from infinity, any finite score wins, and no box is skipped before a first text is
  // found. Without a visible text in reach the answer is null.
  double distance = std::numeric_limits<double>::infinity();
  NearestText(*this, x, y, best, distance);
  return best;
}
