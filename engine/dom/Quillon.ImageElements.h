// Replaced picture elements: img, and video and audio, which show a still image (the source or
// the poster). Pictures are loaded, measured and painted through the container, which also runs
// their animations; without a picture the alternative text is shown, wrapped at blanks.
#pragma once

#include <string>

#include "Quillon.HtmlTag.h"

class TQuillonAnimationCursorBase;

class TQuillonElImage : public TQuillonHtmlTag {
public:
  explicit TQuillonElImage(TQuillonDocument* document);
  ~TQuillonElImage() override;

  std::string Source;
  std::string AltText;
  TQuillonAnimationCursorBase* Animation = nullptr;  // the container's; not owned
  std::string AnimatedSource;

  bool IsReplaced() const override { return true; }
  void ParseOwnAttributes() override;
  void ComputeStyles(bool recursive) override;
  void GetContentSize(TQuillonSizeF& size, float availableWidth) override;
  void Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box) override;
  std::unique_ptr<TQuillonRenderBox> CreateRenderItem(TQuillonRenderBox* parentBox) override;
  std::string GetDebugName() const override;

  void StopAnimation();
  void UpdateAnimation();
  // The alternative text broken at blanks into lines (joined by LF) no wider than maximum; a
  // word wider than that stays alone on its line.
  void WrapAltText(std::string& text, TQuillonContainer& container, float maximum, int32_t& lineCount) const;
};

class TQuillonElVideo : public TQuillonElImage {
public:
  using TQuillonElImage::TQuillonElImage;
  void ParseOwnAttributes() override;
  std::string GetDebugName() const override;
};

void RegisterImageElements();
