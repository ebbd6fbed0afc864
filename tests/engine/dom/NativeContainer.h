// A canvas-giving container for the DOM's tests: the fixed metrics and records of the test
// container, and a canvas that inline SVG paints on.
#pragma once

#include "Quillon.Container.h"
#include "TestContainer.h"

namespace domtest {

// Holds a test container in Inner instead of deriving from it, because the engine asks for a
// TQuillonCanvasContainer here. Apart from GetCanvas and GetCaretVisible, each override hands its
// arguments to the same method of Inner and passes any result back unchanged, so whatever a test
// wants to check afterwards is found in Inner.
class TestNativeContainer : public TQuillonCanvasContainer {
public:
  // The canvas is borrowed: this class never deletes it, so it has to outlive the container. One
  // made by CreatePixelCanvas is still released by its maker through FreePixelCanvas.
  explicit TestNativeContainer(TQuillonCanvas* canvas) : Canvas(canvas) {}
  wltest::TestContainer Inner;
  TQuillonCanvas* Canvas = nullptr;

  TQuillonCanvas* GetCanvas() override { return Canvas; }
  // Answers true on every call, so the caret has no off phase and what is painted does not depend
  // on when a test runs.
  bool GetCaretVisible() override { return true; }

  // Handles given out here belong to Inner, which is why measuring, drawing and DeleteFont must go
  // to the same Inner and not to Canvas.
  TQuillonFontHandle CreateFont(const TQuillonFontDescription& d, TQuillonDocument* doc,
                                TQuillonFontMetrics& m) override
  {
    return Inner.CreateFont(d, doc, m);
  }
  void DeleteFont(TQuillonFontHandle f) override { Inner.DeleteFont(f); }
  float TextWidth(const std::string& t, TQuillonFontHandle f) override { return Inner.TextWidth(t, f); }
  // Goes to Inner and not to Canvas: text drawn through the container puts nothing on the canvas
  // from here. The same holds for the fills, gradients, images and borders below.
  void DrawText(TQuillonDrawHandle h, const std::string& t, TQuillonFontHandle f, const TQuillonWebColor& c,
                const TQuillonPosition& p) override
  {
    Inner.DrawText(h, t, f, c, p);
  }
  float PointsToPixels(float pt) override { return Inner.PointsToPixels(pt); }
  float GetDefaultFontSize() override { return Inner.GetDefaultFontSize(); }
  std::string GetDefaultFontName() override { return Inner.GetDefaultFontName(); }
  void DrawListMarker(TQuillonDrawHandle h, const TQuillonListMarker& m) override { Inner.DrawListMarker(h, m); }
  TQuillonImageHandle LoadImage(const std::string& u, const std::string& b) override { return Inner.LoadImage(u, b); }
  void GetImageSize(const std::string& u, const std::string& b, TQuillonSizeF& s) override
  {
    Inner.GetImageSize(u, b, s);
  }
  void DrawImage(TQuillonDrawHandle h, const TQuillonBackgroundLayerPaint& l, const std::string& u,
                 const std::string& b, TQuillonImageHandle i, double t) override
  {
    Inner.DrawImage(h, l, u, b, i, t);
  }
  void DrawSolidFill(TQuillonDrawHandle h, const TQuillonBackgroundLayerPaint& l, const TQuillonWebColor& c) override
  {
    Inner.DrawSolidFill(h, l, c);
  }
  void DrawLinearGradient(TQuillonDrawHandle h, const TQuillonBackgroundLayerPaint& l,
                          const TQuillonGradientBase& g) override
  {
    Inner.DrawLinearGradient(h, l, g);
  }
  void DrawRadialGradient(TQuillonDrawHandle h, const TQuillonBackgroundLayerPaint& l,
                          const TQuillonGradientBase& g) override
  {
    Inner.DrawRadialGradient(h, l, g);
  }
  void DrawConicGradient(TQuillonDrawHandle h, const TQuillonBackgroundLayerPaint& l,
                         const TQuillonGradientBase& g) override
  {
    Inner.DrawConicGradient(h, l, g);
  }
  void DrawBorders(TQuillonDrawHandle h, const TQuillonBorders& b, const TQuillonPosition& p, bool root) override
  {
    Inner.DrawBorders(h, b, p, root);
  }
  void SetCaption(const std::string& c) override { Inner.SetCaption(c); }
  void SetBaseUrl(const std::string& b) override { Inner.SetBaseUrl(b); }
  void OnLink(TQuillonDocument* d, TQuillonElement* e) override { Inner.OnLink(d, e); }
  void OnAnchorClick(const std::string& u, TQuillonElement* e) override { Inner.OnAnchorClick(u, e); }
  void OnHoverChange(TQuillonElement* e, bool l) override { Inner.OnHoverChange(e, l); }
  void SetCursor(const std::string& c) override { Inner.SetCursor(c); }
  // The text is changed in place through the reference, so the caller's own string must be handed
  // on, not a copy. ImportCss does the same with its text and base URL.
  void TransformText(std::string& t, uint8_t tr) override { Inner.TransformText(t, tr); }
  void ImportCss(std::string& t, const std::string& u, std::string& b) override { Inner.ImportCss(t, u, b); }
  void SplitText(const std::string& t, const TQuillonSplitTextCallback& c, void* u) override
  {
    Inner.SplitText(t, c, u);
  }
  void PushClip(const TQuillonPosition& p, const TQuillonBorderRadiuses& r) override { Inner.PushClip(p, r); }
  void PopClip() override { Inner.PopClip(); }
  void SaveState() override { Inner.SaveState(); }
  void RestoreState() override { Inner.RestoreState(); }
  void ConcatTransform(float a, float b, float c, float d, float e, float f) override
  {
    Inner.ConcatTransform(a, b, c, d, e, f);
  }
  // Asks the object that also receives ConcatTransform, so the answer and the behaviour cannot
  // drift apart.
  bool SupportsTransforms() override { return Inner.SupportsTransforms(); }
  void GetClientRect(TQuillonPosition& r) override { Inner.GetClientRect(r); }
  void GetMediaFeatures(TQuillonMediaFeatures& f) override { Inner.GetMediaFeatures(f); }
  void GetLanguage(std::string& l, std::string& c) override { Inner.GetLanguage(l, c); }
  // The pointer Inner answers, null included, goes back to the caller untouched.
  TQuillonElement* CreateElement(const std::string& t, const std::vector<TQuillonHtmlAttribute>& a,
                                 TQuillonDocument* d) override
  {
    return Inner.CreateElement(t, a, d);
  }
};

}  // namespace domtest
