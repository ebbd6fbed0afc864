// The SVG renderer that paints on the engine canvas. It records the current path (so that a fill
// and a separate stroke can both consume it), tracks its bounds for bounding-box paint servers,
// caches one font and every image it loads, and keeps the stack of image masks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Quillon.Canvas.h"
#include "Quillon.GradientLayer.h"
#include "Quillon.SvgRenderer.h"

enum class TPathOp : uint8_t { poMoveTo, poLineTo, poCurveTo, poClosePath };

struct TPathEntry {
  TPathOp Op = TPathOp::poMoveTo;
  float V[6] = {0, 0, 0, 0, 0, 0};
};

class TQuillonSvgCanvasRenderer : public TQuillonSvgRendererBase {
public:
  // The canvas is not owned and must outlive the renderer (the font is freed through it).
  explicit TQuillonSvgCanvasRenderer(TQuillonCanvas* canvas);
  ~TQuillonSvgCanvasRenderer() override;

  // Paints the loaded document fitted uniformly and centred into the rectangle.
  void Draw(float x, float y, float w, float h);

  void MoveTo(float x, float y) override;
  void LineTo(float x, float y) override;
  void CubicTo(float x1, float y1, float x2, float y2, float x, float y) override;
  void ClosePath() override;
  void SaveState() override;
  void RestoreState() override;
  void ConcatTransform(const TQuillonMatrix& m) override;
  void PaintPath(const TQuillonSvgState& state) override;
  void PushOpacity(float opacity) override;
  void PushOpacityWithin(float opacity, const TQuillonPosition& bounds) override;
  void PopOpacity() override;
  void ClipToPath(bool evenOdd) override;
  void PushMaskImage(const std::string& href, float x, float y, float w, float h) override;
  void PopMaskImage() override;
  void DrawTextRun(const std::string& text, float x, float y, const TQuillonSvgState& state) override;
  float MeasureText(const std::string& text, const TQuillonSvgState& state) override;
  void DrawImage(const std::string& href, float x, float y, float w, float h) override;
  void ReleaseImages() override;
  void Clear() override;

  // ---- gradient paints of the current path ----
  void FillPathWithGradient(const TQuillonSvgState& state, bool evenOdd);
  void StrokePathWithGradient(const TQuillonSvgState& state);
  static void AddGradientStops(TQuillonGradientBase& layer, const TQuillonSvgGradient& g, float opacity);
  static void AddSpreadGradientStops(TQuillonLinearGradientLayer& layer, const TQuillonSvgGradient& g, float p1x,
                                     float p1y, float p2x, float p2y, float bx, float by, float bw, float bh,
                                     float opacity);
  // ---- pattern paint of the current path ----
  // Clips to the path and repeats the tile over its bounds: vector content captured once into a
  // bitmap when it covers more than 4 tiles, else drawn tile by tile; deeper than 3 nested
  // patterns, or without content, the pattern's first image.
  void FillPathWithPattern(const TQuillonSvgState& state, bool evenOdd);
  void RenderPatternContent(const TDOMElement* content);
  // The bounds of the rectangle mapped through the inverse of m (unchanged when m is singular).
  static void InverseTransformBounds(const TQuillonMatrix& m, float& x, float& y, float& w, float& h);
  // The colour of the gradient's first stop; transparent when it resolves to nothing.
  TQuillonWebColor GetGradientFirstColor(const std::string& id);

  // The short dictionary key of an image reference (long data URIs are hashed).
  static std::string ImageCacheKey(const std::string& href);
  TQuillonImageHandle GetImage(const std::string& href);

  TQuillonCanvas* FCanvas = nullptr;
  TQuillonFontHandle FFont = 0;
  TQuillonFontMetrics FFontMetrics;
  std::string FFontFamily;
  float FFontSize = 0;
  int32_t FFontWeight = 0;
  bool FFontItalic = false;
  float FPathMinX = 0, FPathMinY = 0, FPathMaxX = 0, FPathMaxY = 0;
  bool FHasPathBounds = false;
  std::unique_ptr<std::unordered_map<std::string, TQuillonImageHandle>> FImages;
  int32_t FPatternDepth = 0;
  std::vector<bool> FMaskStack;
  int32_t FMaskCount = 0;
  std::vector<TPathEntry> FPath;

private:
  void ExtendBounds(float x, float y);
  void ResetPath();
  void ReplayPath();
  void EnsureFont(const TQuillonSvgState& state);
  void StrokeByState(const TQuillonSvgState& state, const TQuillonWebColor& strokeColor, bool strokeByRef);
};
