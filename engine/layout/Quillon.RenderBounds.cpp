// The area painting a box and its subtree may touch, so that painting can pass by whole subtrees
// that lie outside the rectangle being repainted. The bounds are generous: whatever they leave
// out must never paint.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Quillon.CssProperties.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.RenderItem.h"
#include "Quillon.ScrollView.h"

namespace {

// What every box may paint beyond its border box: pixel snapping and antialiased edges.
constexpr double EdgeSlack = 4;

struct TExtent {
  bool Finite = true;
  bool Empty = true;
  double Left = 0, Top = 0, Right = 0, Bottom = 0;

  void Unbound() { Finite = false; }
  void Add(double l, double t, double r, double b)
  {
    if (!Finite)
      return;
    if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) || !std::isfinite(b)) {
      Finite = false;
      return;
    }
    if (l > r)
      std::swap(l, r);
    if (t > b)
      std::swap(t, b);
    if (Empty) {
      Left = l, Top = t, Right = r, Bottom = b;
      Empty = false;
      return;
    }
    Left = std::min(Left, l);
    Top = std::min(Top, t);
    Right = std::max(Right, r);
    Bottom = std::max(Bottom, b);
  }
  void Add(const TQuillonPosition& p, double slack)
  {
    Add(static_cast<double>(p.X) - slack, static_cast<double>(p.Y) - slack,
        static_cast<double>(p.X) + p.Width + slack, static_cast<double>(p.Y) + p.Height + slack);
  }
};

bool FiniteLength(float v) { return std::isfinite(v); }

}  // namespace

bool TQuillonRenderItem::GetPaintBounds(double& left, double& top, double& right, double& bottom)
{
  if (PaintBounds.Generation != GetPaintGeometryGeneration())
    ComputePaintBounds();
  left = PaintBounds.Left;
  top = PaintBounds.Top;
  right = PaintBounds.Right;
  bottom = PaintBounds.Bottom;
  return PaintBounds.Finite;
}

bool TQuillonRenderItem::MayPaintInto(float x, float y, const TQuillonPosition* clip)
{
  if (!clip)
    return true;
  double l = 0, t = 0, r = 0, b = 0;
  if (!GetPaintBounds(l, t, r, b))
    return true;
  const double cl = clip->X, ct = clip->Y, cr = static_cast<double>(clip->X) + clip->Width,
               cb = static_cast<double>(clip->Y) + clip->Height;
  if (!std::isfinite(cl) || !std::isfinite(ct) || !std::isfinite(cr) || !std::isfinite(cb) || !std::isfinite(x) ||
      !std::isfinite(y))
    return true;
  l += x, r += x, t += y, b += y;
  // Touching counts: the painters' own tests keep rectangles that only touch the clip.
  return l <= cr && cl <= r && t <= cb && ct <= b;
}

bool TQuillonRenderItem::MayHoldPoint(float x, float y)
{
  double l = 0, t = 0, r = 0, b = 0;
  if (!GetPaintBounds(l, t, r, b) || !std::isfinite(x) || !std::isfinite(y))
    return true;
  return l <= x && x <= r && t <= y && y <= b;
}

namespace {
thread_local uint64_t paintBoundsWalks = 0;
}  // namespace

uint64_t TQuillonRenderItem::PaintBoundsWalks() { return paintBoundsWalks; }

void TQuillonRenderItem::ComputePaintBounds()
{
  ++paintBoundsWalks;
  // Read the generation first: computing the children's bounds does not move it, but a change
  // made meanwhile must not be hidden by a stale result.
  const uint64_t generation = GetPaintGeometryGeneration();
  TExtent e;
  if (Element && Element->Css) {
    const TQuillonCssProperties& css = Css();
    const uint8_t display = css.Display;
    // Fixed boxes paint in the view's coordinates, sticky ones are moved while painting, and
    // transforms move the box anywhere.
    if (css.Position == PositionFixed || css.Position == PositionSticky || css.HasTransform())
      e.Unbound();
    if (display == DisplayInlineText) {
      // Glyphs and decorations may leave the word's box by about its height.
      e.Add(Pos, std::max(0.0, static_cast<double>(Pos.Height)) + EdgeSlack);
    } else {
      const double outline = FiniteLength(css.OutlineWidth) ? std::fabs(css.OutlineWidth) : 0;
      const double slack = outline + EdgeSlack;
      e.Add(BorderBox(), slack);
      if (display == DisplayInline || display == DisplayTableRow) {
        std::vector<TQuillonPosition> fragments;
        GetBoxes(fragments);
        const double font = std::max({0.0, static_cast<double>(css.GetLineHeight()),
                                      static_cast<double>(css.FontMetrics.Height)});
        for (const TQuillonPosition& f : fragments)
          e.Add(f, slack + font);
      }
      if (display == DisplayListItem && (css.ListStyleType != ListStyleNone || !css.ListStyleImage.empty())) {
        if (!css.ListStyleImage.empty()) {
          e.Unbound();
        } else {
          // A marker sits beside the first line, outside the box when outside, at most a few lines
          // of its own font from the box.
          const double font = 2 * std::max({0.0, static_cast<double>(css.GetLineHeight()),
                                             static_cast<double>(css.FontMetrics.Height),
                                             static_cast<double>(css.GetFontSize())});
          const TQuillonPosition border = BorderBox();
          e.Add(-1e30, static_cast<double>(border.Y) - font, 1e30, static_cast<double>(border.Bottom()) + font);
        }
      }
    }
    if (e.Finite) {
      double dx = 0, dy = 0, extendX = 0, extendY = 0;
      if (!PlacesChildrenInItsOwnSpace()) {
        dx = Pos.X;
        dy = Pos.Y;
      }
      if (ScrollView) {
        // A scroll position anywhere in its range brings the content up to the range in.
        if (const auto* view = dynamic_cast<const TQuillonLayoutScrollView*>(ScrollView.get())) {
          extendX = std::max(0.0, static_cast<double>(view->GetMaxScrollX()));
          extendY = std::max(0.0, static_cast<double>(view->GetMaxScrollY()));
          const double sx = view->GetScrollX(), sy = view->GetScrollY();
          // A position outside the range (set before a relayout) is painted as it is.
          if (!(sx >= 0 && sx <= extendX && sy >= 0 && sy <= extendY))
            e.Unbound();
        } else {
          e.Unbound();
        }
      }
      // The children's union: its part over the first children is kept where the box around
      // answers them steady since (rows a table appended others after).
      TQuillonRenderItem* holder = AsItem(Parent);
      const TQuillonDocument* doc = Element->Document;
      const bool keeps = e.Finite && holder != nullptr && doc != nullptr && dx == 0 && dy == 0 && extendX == 0 &&
                         extendY == 0;
      TExtent kids;
      size_t from = 0;
      if (keeps && KeptChildBounds.Count > 0 && KeptChildBounds.Count <= Children.size() &&
          KeptChildBounds.Change == doc->ChangeCount && KeptChildBounds.Count <= holder->SteadyChildren(*this)) {
        kids.Finite = KeptChildBounds.Finite;
        kids.Empty = KeptChildBounds.Empty;
        kids.Left = KeptChildBounds.Left, kids.Top = KeptChildBounds.Top;
        kids.Right = KeptChildBounds.Right, kids.Bottom = KeptChildBounds.Bottom;
        from = KeptChildBounds.Count;
      }
      // The box around may know the rest of the children's union (a table whose rows only moved).
      double ul = 0, ut = 0, ur = 0, ub = 0;
      bool uFinite = true, uEmpty = true;
      if (keeps && e.Finite && kids.Finite && holder->ChildrenBoundsFrom(*this, from, ul, ut, ur, ub, uFinite, uEmpty)) {
        if (!uFinite)
          kids.Unbound();
        else if (!uEmpty)
          kids.Add(ul, ut, ur, ub);
        from = Children.size();
      }
      for (size_t i = from; i < Children.size() && e.Finite && kids.Finite; ++i) {
        auto* child = dynamic_cast<TQuillonRenderItem*>(Children[i].get());
        double l = 0, t = 0, r = 0, b = 0;
        if (!child || !child->GetPaintBounds(l, t, r, b)) {
          kids.Unbound();
          break;
        }
        kids.Add(l + dx - extendX, t + dy - extendY, r + dx, b + dy);
      }
      if (keeps) {
        KeptChildBounds.Count = Children.size();
        KeptChildBounds.Change = doc->ChangeCount;
        KeptChildBounds.Finite = kids.Finite;
        KeptChildBounds.Empty = kids.Empty;
        KeptChildBounds.Left = kids.Left, KeptChildBounds.Top = kids.Top;
        KeptChildBounds.Right = kids.Right, KeptChildBounds.Bottom = kids.Bottom;
        holder->ChildBoundsKept(*this);
      }
      // The union of rectangles added one by one or as the union of some of them is the same.
      if (!kids.Finite)
        e.Unbound();
      else if (!kids.Empty)
        e.Add(kids.Left, kids.Top, kids.Right, kids.Bottom);
    }
  } else {
    // A box without an element paints nothing itself, but its children may.
    for (auto& childBox : Children) {
      auto* child = dynamic_cast<TQuillonRenderItem*>(childBox.get());
      double l = 0, t = 0, r = 0, b = 0;
      if (!child || !child->GetPaintBounds(l, t, r, b)) {
        e.Unbound();
        break;
      }
      e.Add(l + Pos.X, t + Pos.Y, r + Pos.X, b + Pos.Y);
    }
  }
  PaintBounds.Generation = generation;
  PaintBounds.Finite = e.Finite;
  if (e.Finite && e.Empty) {
    // Nothing to paint: a point at the box.
    PaintBounds.Left = PaintBounds.Right = Pos.X;
    PaintBounds.Top = PaintBounds.Bottom = Pos.Y;
    return;
  }
  PaintBounds.Left = e.Left;
  PaintBounds.Top = e.Top;
  PaintBounds.Right = e.Right;
  PaintBounds.Bottom = e.Bottom;
}
