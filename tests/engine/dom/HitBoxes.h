// Stub boxes that hit-test: the deepest box whose rectangle (in document coordinates) holds the
// point answers its element; text hit tests answer text elements, and the nearest text element
// when none holds the point. Rectangles are given by hand as each box's Pos relative to its
// parent box, as the layout would leave them.
#pragma once

#include <cmath>
#include <limits>

#include "StubBoxes.h"

namespace domtest {

class HitBox : public StubBox {
public:
  using StubBox::StubBox;

  TQuillonElement* ElementAtPoint(float x, float y, float clientX, float clientY) override
  {
    TQuillonPosition r;
    GetAbsolutePosition(r);
    for (auto it = Children.rbegin(); it != Children.rend(); ++it)
      if (TQuillonElement* e = (*it)->ElementAtPoint(x, y, clientX, clientY))
        return e;
    return r.IsPointInside(x, y) ? Element : nullptr;
  }
  TQuillonElement* TextElementAtPoint(float x, float y) override
  {
    for (auto it = Children.rbegin(); it != Children.rend(); ++it)
      if (TQuillonElement* e = (*it)->TextElementAtPoint(x, y))
        return e;
    TQuillonPosition r;
    GetAbsolutePosition(r);
    return Element && Element->IsText() && r.IsPointInside(x, y) ? Element : nullptr;
  }
  TQuillonElement* NearestTextElement(float x, float y) override
  {
    TQuillonElement* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    Nearest(x, y, best, bestDistance);
    return best;
  }

private:
  void Nearest(float x, float y, TQuillonElement*& best, float& bestDistance)
  {
    if (Element && Element->IsText()) {
      TQuillonPosition r;
      GetAbsolutePosition(r);
      const float dx = x < r.X ? r.X - x : (x > r.Right() ? x - r.Right() : 0);
      const float dy = y < r.Y ? r.Y - y : (y > r.Bottom() ? y - r.Bottom() : 0);
      const float d = std::hypot(dx, dy);
      if (d < bestDistance) {
        bestDistance = d;
        best = Element;
      }
    }
    for (auto& child : Children)
      static_cast<HitBox*>(child.get())->Nearest(x, y, best, bestDistance);
  }
};

// A vertical and horizontal scroll position within a content extent.
class StubScrollView : public TQuillonScrollView {
public:
  StubScrollView(float maxX, float maxY) : MaxX(maxX), MaxY(maxY) {}
  float X = 0, Y = 0, MaxX, MaxY;
  float GetScrollX() const override { return X; }
  float GetScrollY() const override { return Y; }
  bool CanScrollXBy(float d) const override { return std::fmin(std::fmax(X + d, 0.0f), MaxX) != X; }
  bool CanScrollYBy(float d) const override { return std::fmin(std::fmax(Y + d, 0.0f), MaxY) != Y; }
  float ScrollXBy(float d) override
  {
    const float old = X;
    X = std::fmin(std::fmax(X + d, 0.0f), MaxX);
    return X - old;
  }
  float ScrollYBy(float d) override
  {
    const float old = Y;
    Y = std::fmin(std::fmax(Y + d, 0.0f), MaxY);
    return Y - old;
  }
};

inline std::unique_ptr<TQuillonRenderBox> MakeHitBox(TQuillonRenderBoxClass boxClass, TQuillonElement* element)
{
  return std::make_unique<HitBox>(boxClass, element);
}

struct HitBoxFactory {
  HitBoxFactory() { SetRenderBoxFactory(MakeHitBox); }
  ~HitBoxFactory() { SetRenderBoxFactory(nullptr); }
  HitBoxFactory(const HitBoxFactory&) = delete;
  HitBoxFactory& operator=(const HitBoxFactory&) = delete;
};

// Lays the boxes out as rows: every box with a text element is one em per byte wide and one line
// high, placed left to right; every other box stacks its children vertically, one row per block
// child. Good enough for the pointer tests' small pages.
inline void PlaceBoxes(TQuillonRenderBox* box, float em)
{
  float x = 0, y = 0, rowHeight = 0;
  for (auto& child : box->Children) {
    TQuillonElement* e = child->Element;
    if (e && e->IsText()) {
      std::string text;
      e->GetText(text);
      child->Pos = TQuillonPosition::Create(x, y, em * static_cast<float>(text.size()), em);
      x += child->Pos.Width;
      rowHeight = std::max(rowHeight, em);
      continue;
    }
    PlaceBoxes(child.get(), em);
    float w = 0, h = 0;
    for (auto& g : child->Children) {
      w = std::max(w, g->Pos.Right());
      h = std::max(h, g->Pos.Bottom());
    }
    if (child->GetDisplay() == DisplayBlock) {
      y += rowHeight;
      x = 0;
      rowHeight = 0;
      child->Pos = TQuillonPosition::Create(0, y, std::max(w, 1.0f), std::max(h, em));
      y += child->Pos.Height;
    } else {
      child->Pos = TQuillonPosition::Create(x, y, w, std::max(h, em));
      x += w;
      rowHeight = std::max(rowHeight, child->Pos.Height);
    }
  }
  if (box->Pos.Width == 0 && box->Pos.Height == 0)
    box->Pos = TQuillonPosition::Create(0, 0, 800, y + rowHeight);
}

}  // namespace domtest
