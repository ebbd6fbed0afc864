// Progress bars and meters: display-only bars that read their attributes at every paint, so an
// attribute changed later shows at the next paint.
#pragma once

#include <string_view>

#include "Quillon.HtmlTag.h"

// A number attribute: its leading run of digits and dots after trimming white space, the
// default when there is none or it does not read; read tells whether a number was read.
float ReadNumberAttr(const TQuillonElement& element, std::string_view name, float def, bool* read = nullptr);

class TQuillonElProgress : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  bool IsReplaced() const override { return true; }
  void GetContentSize(TQuillonSizeF& size, float availableWidth) override;
  void Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box) override;
  std::unique_ptr<TQuillonRenderBox> CreateRenderItem(TQuillonRenderBox* parentBox) override;
  std::string GetDebugName() const override { return "progress"; }
};

class TQuillonElMeter : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  bool IsReplaced() const override { return true; }
  void GetContentSize(TQuillonSizeF& size, float availableWidth) override;
  void Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box) override;
  std::unique_ptr<TQuillonRenderBox> CreateRenderItem(TQuillonRenderBox* parentBox) override;
  std::string GetDebugName() const override { return "meter"; }
};

// The colour class of a meter's value: 0 green, 1 yellow, 2 red.
int GetMeterColorClass(float value, float low, float high, float optimum);
