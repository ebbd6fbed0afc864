// An inline svg subtree: turned back into SVG markup and handed to the SVG renderer, which
// measures it and paints it on the canvas of a container that has one.
#pragma once

#include <memory>
#include <string>

#include "Quillon.HtmlTag.h"

class TQuillonAnimationCursorBase;
class TQuillonCanvas;
class TQuillonSvgAnimTimeline;

// The SVG renderer as the element uses it; the renderer's unit lives with the canvas types.
class TQuillonInlineSvgPicture {
public:
  virtual ~TQuillonInlineSvgPicture() = default;
  virtual bool HasAnimations() const = 0;
  // A new timeline the caller owns.
  virtual TQuillonSvgAnimTimeline* CreateAnimationTimeline() const = 0;
  virtual void SetCurrentColor(const TQuillonWebColor& color) = 0;
  virtual void SetAnimationTime(double seconds) = 0;
  virtual void Draw(float x, float y, float w, float h) = 0;
};
// The markup loaded for painting on the canvas; null when it does not load.
std::unique_ptr<TQuillonInlineSvgPicture> LoadInlineSvgPicture(TQuillonCanvas* canvas, const std::string& markup,
                                                               float& width, float& height);

class TQuillonElSvg : public TQuillonHtmlTag {
public:
  explicit TQuillonElSvg(TQuillonDocument* document);
  ~TQuillonElSvg() override;

  std::unique_ptr<TQuillonInlineSvgPicture> Renderer;
  float IntrinsicWidth = 0, IntrinsicHeight = 0;
  bool Tried = false;
  TQuillonAnimationCursorBase* Animation = nullptr;  // the container's; not owned

  bool IsReplaced() const override { return true; }
  void GetContentSize(TQuillonSizeF& size, float availableWidth) override;
  void Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box) override;
  std::unique_ptr<TQuillonRenderBox> CreateRenderItem(TQuillonRenderBox* parentBox) override;

  void EnsureRenderer();
  static void SerializeNode(const TQuillonElement* node, std::string& markup);
  static void SerializeChildren(const TQuillonElement* node, std::string& markup);
};

void EscapeXml(std::string& result, std::string_view text);

void RegisterSvgElements();
