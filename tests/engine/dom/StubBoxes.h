// Render boxes for the DOM's own tests: each remembers its class, lays nothing out and paints its
// tree by calling every element's Draw, children after parents. Tests give boxes their rectangles
// and line fragments by hand.
#pragma once

#include <string>
#include <vector>

#include "Quillon.Element.h"
#include "Quillon.RenderBox.h"

namespace domtest {

class StubBox : public TQuillonRenderBox {
public:
  StubBox(TQuillonRenderBoxClass boxClass, TQuillonElement* element) : TQuillonRenderBox(element), Class(boxClass) {}

  TQuillonRenderBoxClass Class;
  std::vector<TQuillonPosition> Fragments;
  float TopCaptions = 0, BottomCaptions = 0;
  float Baseline = -1;  // the first baseline; the default rule when negative
  float RenderedWidth = 0;

  float Render(float, float, const TQuillonContainingBlock& cb, TQuillonFormattingContext*, uint8_t) override
  {
    RenderedWidth = cb.Width.Value;
    return RenderedWidth;
  }
  void CalcContentSize(TQuillonSizeF& size, float x, float y) override
  {
    const TQuillonPosition r = TQuillonPosition::Create(x + Pos.X, y + Pos.Y, Pos.Width, Pos.Height);
    size.Width = std::max(size.Width, r.Right());
    size.Height = std::max(size.Height, r.Bottom());
    for (auto& child : Children)
      child->CalcContentSize(size, r.X, r.Y);
  }
  void DrawStacked(void* hdc, float x, float y, const TQuillonPosition* clip, bool) override
  {
    for (auto& child : Children) {
      if (child->Element && child->Element->Css->Display != DisplayNone)
        child->Element->Draw(hdc, x + Pos.X, y + Pos.Y, clip, child.get());
      child->DrawStacked(hdc, x + Pos.X, y + Pos.Y, clip, true);
    }
  }
  void GetBoxes(std::vector<TQuillonPosition>& boxes) const override
  {
    boxes.insert(boxes.end(), Fragments.begin(), Fragments.end());
  }
  float GetFirstBaseline() const override { return Baseline < 0 ? TQuillonRenderBox::GetFirstBaseline() : Baseline; }
  float GetTopCaptionsHeight() const override { return TopCaptions; }
  float GetBottomCaptionsHeight() const override { return BottomCaptions; }
};

inline std::unique_ptr<TQuillonRenderBox> MakeStubBox(TQuillonRenderBoxClass boxClass, TQuillonElement* element)
{
  return std::make_unique<StubBox>(boxClass, element);
}

// Installs the stub factory for the life of the object.
struct StubBoxFactory {
  StubBoxFactory() { SetRenderBoxFactory(MakeStubBox); }
  ~StubBoxFactory() { SetRenderBoxFactory(nullptr); }
  StubBoxFactory(const StubBoxFactory&) = delete;
  StubBoxFactory& operator=(const StubBoxFactory&) = delete;
};

// The box tree as text: a letter for the class (Block, Inline, Table, table Part, Row, Flex, Grid,
// iMage, iNput), then the element: its tag name, "anon" for anonymous elements, or the quoted
// text of a text element, "_" for a space element; children in parentheses. Space elements are left out when
// spaces is false.
inline std::string BoxTree(const TQuillonRenderBox* box, bool spaces = false)
{
  if (!box)
    return "-";
  static const char letters[] = "BITPRFGMN";
  std::string s(1, letters[static_cast<int>(static_cast<const StubBox*>(box)->Class)]);
  s += ':';
  const TQuillonElement* e = box->Element;
  if (e->IsAnonymous) {
    s += "anon";
  } else if (e->IsSpace()) {
    s += "_";
  } else if (e->GetTagId() == -1) {
    std::string text;
    e->GetText(text);
    s += "'" + text + "'";
  } else {
    s += e->GetTagName();
  }
  std::string inner;
  for (const auto& child : box->Children) {
    if (!spaces && child->Element && child->Element->IsSpace())
      continue;
    if (!inner.empty())
      inner += ' ';
    inner += BoxTree(child.get(), spaces);
  }
  if (!inner.empty())
    s += "(" + inner + ")";
  return s;
}

}  // namespace domtest
