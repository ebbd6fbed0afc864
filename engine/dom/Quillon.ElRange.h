// The range slider: its numbers are read once, when the element is made, and changed by the
// pointer and the keys; it takes keyboard focus.
#pragma once

#include "Quillon.HtmlTag.h"

class TQuillonElRange : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  float Min = 0, Max = 0, Step = 0, Value = 0;
  bool StepAny = false;

  bool IsReplaced() const override { return true; }
  bool IsFocusable() const override { return !IsDisabled(); }
  void ReadInitialState() override;
  void ParseOwnAttributes() override;
  void GetContentSize(TQuillonSizeF& size, float availableWidth) override;
  void Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box) override;
  bool OnLButtonDown() override;
  bool OnMouseDrag(float x, float y) override;
  bool OnKeyDown(int32_t key, uint32_t shift) override;
  std::unique_ptr<TQuillonRenderBox> CreateRenderItem(TQuillonRenderBox* parentBox) override;
  std::string GetDebugName() const override { return "input type=\"range\""; }

  void SnapValue();
  float GetKeyStep() const;
  float ToLocalX(float x) const;
  void SetValueFromX(float lx);
};
