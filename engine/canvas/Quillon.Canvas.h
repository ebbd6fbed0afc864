// The drawing interface of the whole engine: a pixel surface that can be shown in a window, and
// the abstract canvas with every operation the engine paints, measures and loads through. The
// canvas also keeps what every implementation shares: per-font caches of text widths, fonts by
// description, a process-unique id, the stroke settings of path strokes, and the operations that
// are built from the others (tiling, gradient paint of paths, PNG and BMP output).
//
// Coordinates and sizes are canvas units (device-independent pixels); Scale maps them to device
// pixels. Colours are straight-alpha TQuillonWebColor values; text is UTF-8. Nothing here raises
// for bad input: an operation does nothing, or answers nil, 0 or false.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Base.Classes.h"
#include "Quillon.Borders.h"
#include "Quillon.CanvasHandles.h"
#include "Quillon.FontDescription.h"
#include "Quillon.GradientLayer.h"
#include "Quillon.Types.h"
#include "Quillon.WebColor.h"

class QPainter;
class QPaintDevice;
class QImage;
class TQuillonAnimatedImage;
class TQuillonSvgRendererBase;

// A window's paint target: the painter of the widget's paint event.
using TQuillonDC = QPainter*;
// A window, asked for its device scale.
using TQuillonWindow = const QPaintDevice*;
// Line ends: the 0-based byte offset (exclusive) at which each line of a text ends.
using TQuillonTextEnds = std::vector<int32_t>;

struct TQuillonSharedFont {
  TQuillonFontHandle Handle = 0;
  TQuillonFontMetrics Metrics;
};

// The largest surface or image, in pixels.
constexpr int64_t QuillonMaxPixels = 0x4000000;

// Line styles of DrawLine.
constexpr uint8_t QuillonLineDotted = 2;
constexpr uint8_t QuillonLineDashed = 3;

// 32-bit premultiplied B, G, R, A pixels, rows top-down, Stride = Width × 4.
class TQuillonSurface {
public:
  TQuillonSurface() = default;
  virtual ~TQuillonSurface() = default;
  TQuillonSurface(const TQuillonSurface&) = delete;
  TQuillonSurface& operator=(const TQuillonSurface&) = delete;

  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Stride = 0;

  virtual void* GetBits() = 0;
  // Copies the pixels to the window's painter at the rectangle (device pixels of the target).
  virtual void PaintTo(TQuillonDC dc, int32_t x, int32_t y, int32_t w, int32_t h, bool opaque) = 0;
  // A painter that draws straight onto the pixels; none here.
  virtual TQuillonDC GetDC() { return nullptr; }
  // The implementation's image object over the pixels; none here.
  virtual QImage* GetBitmap() { return nullptr; }
};

class TQuillonCanvas {
public:
  TQuillonCanvas();
  virtual ~TQuillonCanvas();
  TQuillonCanvas(const TQuillonCanvas&) = delete;
  TQuillonCanvas& operator=(const TQuillonCanvas&) = delete;

  // Font handle → (text → width). Bounded at 4096 texts per font.
  std::unordered_map<TQuillonFontHandle, std::unordered_map<std::string, float>> TextWidthCaches;
  // Font description key → the font made for it.
  std::unordered_map<std::string, TQuillonSharedFont> Fonts;
  int32_t Id = 0;
  float Scale = 1.0f;
  uint8_t LineCap = 0;   // 0 butt, 1 round, 2 square
  uint8_t LineJoin = 0;  // 0 miter, 1 round, 2 bevel
  std::vector<float> Dashes;
  float DashOffset = 0;

  // One font per description key for the canvas's lifetime; a failed creation is tried again
  // on the next call. Callers never pass the handle to DeleteFont.
  TQuillonFontHandle GetFont(const TQuillonFontDescription& description, TQuillonFontMetrics& metrics);
  // Drops the font's width cache and releases it; the entry of Fonts stays.
  void DeleteFont(TQuillonFontHandle font);
  float TextWidth(std::string_view text, TQuillonFontHandle font);
  // Nil unless 0 < Width, 0 < Height and Width × Height ≤ QuillonMaxPixels.
  std::unique_ptr<TQuillonSurface> CreateSurface(int32_t width, int32_t height);
  void FillRoundedRect(float x, float y, float w, float h, float radius, const TQuillonWebColor& color);
  void DrawTextAt(std::string_view text, TQuillonFontHandle font, const TQuillonWebColor& color, float x, float y);

  // ---- Operations; "= 0" ones each implementation provides ----

  virtual float MeasureText(std::string_view text, TQuillonFontHandle font) = 0;
  virtual void DoDeleteFont(TQuillonFontHandle font) = 0;
  virtual std::unique_ptr<TQuillonSurface> DoCreateSurface(int32_t width, int32_t height);
  // A copy of the offscreen pixels; the copy is freed by UnlockTargetBits.
  virtual bool LockTargetBits(void*& bits, int32_t& width, int32_t& height, int32_t& stride);
  virtual void UnlockTargetBits(void* bits);
  virtual void BeginPaint(TQuillonDC dc) = 0;
  virtual void EndPaint() = 0;
  virtual float GetDeviceScale(TQuillonWindow window);
  virtual bool BeginDrawSurface(TQuillonSurface* surface, float scale);
  virtual void EndDrawSurface();
  virtual void Clear(const TQuillonWebColor& color);
  virtual void DrawSurface(TQuillonSurface* surface, float x, float y, float w, float h, float opacity);
  virtual void Save() = 0;
  virtual void Restore() = 0;
  virtual void PushOpacity(float opacity);
  // PushOpacity for drawing that stays inside the rectangle (canvas units, current transform):
  // the layer need not reach further. What is drawn outside it may be lost.
  virtual void PushOpacityWithin(float opacity, float x, float y, float w, float h);
  virtual void PopLayer();
  // Masks what follows with the image's red channel, the image stretched over the rectangle.
  virtual void PushClip(TQuillonImageHandle image, float x, float y, float w, float h);
  virtual void PopClip();
  // Modes 1..15: multiply, screen, overlay, darken, lighten, color-dodge, color-burn, hard-light,
  // soft-light, difference, exclusion, hue, saturation, color, luminosity.
  virtual bool BeginBlend(uint8_t mode);
  virtual void EndBlend();
  virtual void SetLineStyle(uint8_t cap, uint8_t join);
  virtual void SetDashes(std::span<const float> dashes, float offset);
  virtual void ClearDashes();
  virtual void PushClipRect(const TQuillonPosition& rect, const TQuillonBorderRadiuses& radii) = 0;
  virtual void FillRect(float x, float y, float w, float h, const TQuillonWebColor& color) = 0;
  virtual void FillBackgroundColor(float x, float y, float w, float h, const TQuillonBorderRadiuses& radii,
                                   const TQuillonWebColor& color) = 0;
  virtual void FillLinearGradient(float x, float y, float w, float h, const TQuillonBorderRadiuses& radii,
                                  const TQuillonLinearGradientLayer* gradient) = 0;
  virtual void FillRadialGradient(float x, float y, float w, float h, const TQuillonBorderRadiuses& radii,
                                  const TQuillonRadialGradientLayer* gradient) = 0;
  virtual void FillConicGradient(float x, float y, float w, float h, const TQuillonBorderRadiuses& radii,
                                 const TQuillonConicGradientLayer* gradient) = 0;
  virtual void DrawBorders(const TQuillonBorders& borders, const TQuillonPosition& box, bool root) = 0;
  virtual TQuillonFontHandle CreateFont(const TQuillonFontDescription& description, TQuillonFontMetrics& metrics) = 0;
  // Makes a font file held in memory usable by its family name.
  virtual bool AddMemoryFont(const void* data, int32_t size, uint64_t& handle);
  virtual void RemoveMemoryFont(uint64_t handle);
  // One line laid out in the box whose top-left is (x, y); never wrapped.
  virtual void DrawText(std::string_view text, TQuillonFontHandle font, const TQuillonWebColor& color, float x, float y,
                        float layoutWidth, float layoutHeight) = 0;
  virtual bool BreakLines(std::string_view text, TQuillonFontHandle font, float maxWidth, bool rightToLeft,
                          TQuillonTextEnds& ends);
  virtual void DrawTextDirected(std::string_view text, TQuillonFontHandle font, const TQuillonWebColor& color, float x,
                                float y, bool rightToLeft);
  virtual void DrawTextAtBaseline(std::string_view text, TQuillonFontHandle font, const TQuillonFontMetrics& metrics,
                                  const TQuillonWebColor& color, float x, float baselineY);
  virtual void StrokeText(std::string_view text, TQuillonFontHandle font, const TQuillonFontMetrics& metrics,
                          const TQuillonWebColor& color, float strokeWidth, float x, float baselineY);
  virtual float PointsToPixels(float points) = 0;
  virtual TQuillonImageHandle LoadImageFromPath(const std::string& fileName) = 0;
  // Copies 32-bit premultiplied B, G, R, A pixels.
  virtual TQuillonImageHandle CreateImageFromBits(int32_t width, int32_t height, const void* bits, int32_t stride) = 0;
  virtual void FreeImage(TQuillonImageHandle image) = 0;
  virtual void GetImageSize(TQuillonImageHandle image, float& width, float& height) = 0;
  virtual bool TryGetImageAspectRatio(TQuillonImageHandle image, float& ratio);
  virtual void DrawImage(TQuillonImageHandle image, float x, float y, float w, float h) = 0;
  // Tiles of TileWidth × TileHeight on a grid through the origin, covering the clip rectangle;
  // tiles may reach past it, clipping is the caller's.
  virtual void DrawImageRect(TQuillonImageHandle image, float originX, float originY, float tileWidth,
                             float tileHeight, float clipX, float clipY, float clipWidth, float clipHeight);
  virtual TQuillonImageHandle LoadImageFromStream(std::istream& stream);
  // Raises EFOpenError when the file cannot be opened.
  virtual TQuillonImageHandle LoadImageFromFile(const std::filesystem::path& fileName);
  virtual TQuillonImageHandle LoadSvgImage(const void* data, int32_t size);
  // The SVG document behind an SVG image; nil for every other image.
  virtual TQuillonSvgRendererBase* GetImageObject(TQuillonImageHandle image);
  // Owned by the caller, who frees its frame images with FreeImage.
  virtual TQuillonAnimatedImage* LoadAnimatedImage(std::istream* stream);
  virtual bool BeginCapture(int32_t width, int32_t height);
  virtual TQuillonImageHandle EndCapture();
  virtual void GetTransformScale(float& sx, float& sy);
  virtual void BeginOffscreen(int32_t width, int32_t height, const TQuillonWebColor& background) = 0;
  virtual void EndOffscreen() = 0;
  virtual void SavePngToStream(TStream& stream);
  // Raises EFCreateError when the file cannot be made.
  virtual void SavePngToFile(const std::filesystem::path& fileName);
  virtual void SaveBmpToStream(TStream& stream);
  virtual void SaveBmpToFile(const std::filesystem::path& fileName);
  virtual void FillEllipse(float x, float y, float w, float h, const TQuillonWebColor& color) = 0;
  virtual void DrawEllipse(float x, float y, float w, float h, const TQuillonWebColor& color, float strokeWidth) = 0;
  virtual void DrawRect(float x, float y, float w, float h, const TQuillonWebColor& color, float strokeWidth) = 0;
  virtual void DrawLine(float x1, float y1, float x2, float y2, const TQuillonWebColor& color, float strokeWidth,
                        uint8_t style) = 0;
  // x, y pairs; an odd last value is ignored.
  virtual void DrawPolyline(std::span<const float> points, const TQuillonWebColor& color, float strokeWidth) = 0;
  virtual void BeginPath();
  virtual void MoveTo(float x, float y);
  virtual void LineTo(float x, float y);
  virtual void CubicTo(float x1, float y1, float x2, float y2, float x3, float y3);
  virtual void ClosePath();
  // Fill rules: 1 even-odd, any other value non-zero. Each of these consumes the path.
  virtual void FillPath(const TQuillonWebColor& color, uint8_t fillRule);
  virtual void StrokePath(const TQuillonWebColor& color, float strokeWidth);
  virtual void FillAndStrokePath(const TQuillonWebColor& fillColor, const TQuillonWebColor& strokeColor,
                                 float strokeWidth, uint8_t fillRule);
  virtual void DiscardPath();
  // Removed by the Restore that matches the enclosing Save.
  virtual void PushPathClip(uint8_t fillRule);
  virtual void FillPathLinear(const TQuillonLinearGradientLayer* gradient, uint8_t fillRule);
  virtual void FillPathRadial(const TQuillonRadialGradientLayer* gradient, uint8_t fillRule);
  virtual void StrokePathLinear(const TQuillonLinearGradientLayer* gradient, float strokeWidth);
  virtual void StrokePathRadial(const TQuillonRadialGradientLayer* gradient, float strokeWidth);
  // Applies the matrix (in TQuillonMatrix order) before the current transform.
  virtual void ConcatTransform(float a, float b, float c, float d, float e, float f);
  virtual bool SupportsTransforms();
  // The size of the window area that BeginPaint draws into.
  virtual void SetViewportSize(int32_t width, int32_t height, float scale);
  virtual void SetScale(float scale);

protected:
  // Deletes every cached font through DoDeleteFont. Each implementation calls it first in its
  // destructor, while its own font records still exist.
  void BeforeDestruction();
};

// Thrown by LoadImageFromFile when the file cannot be opened.
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};
