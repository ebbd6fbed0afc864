// The engine's canvas on Qt's raster painter: a window paint draws through the painter of the
// widget's paint event; surfaces, layers and captures are premultiplied ARGB images. The canvas
// keeps its own state and layer stacks: rectangle clips clip the painter, while opacity groups,
// path clips and image masks draw into a layer image that is masked (antialiased) and
// composited when the layer is popped.
#pragma once

#include <memory>

#include "Quillon.Canvas.h"

// Only a reference to it appears below, in LoadEncodedImage, so the declaration is enough and Qt's
// header stays out of this one.
class QByteArray;

// Calls not declared here keep the base class behaviour: BeginBlend still returns false, and
// SetLineStyle, SetDashes and ClearDashes store their values in base class fields.
class TQuillonD2DCanvas : public TQuillonCanvas {
public:
  TQuillonD2DCanvas();
  // Defined out of line because TImpl is incomplete in this header, and the unique_ptr can delete
  // it only where the full type is known.
  ~TQuillonD2DCanvas() override;

  // TextWidth calls this on a cache miss and keeps the answer per font and text, so the result
  // must depend on nothing but those two.
  float MeasureText(std::string_view text, TQuillonFontHandle font) override;
  // Reached through DeleteFont, which first drops the cached widths of the handle; a direct call
  // would leave them behind.
  void DoDeleteFont(TQuillonFontHandle font) override;
  // CreateSurface has already rejected sides of zero or less and areas above QuillonMaxPixels, and
  // it turns a surface whose GetBits is null into a null result.
  std::unique_ptr<TQuillonSurface> DoCreateSurface(int32_t width, int32_t height) override;
  void BeginPaint(TQuillonDC dc) override;
  void EndPaint() override;
  // The window's device pixel ratio: back-buffers for it are allocated at that many pixels per
  // logical pixel.
  float GetDeviceScale(TQuillonWindow window) override;
  bool BeginDrawSurface(TQuillonSurface* surface, float scale) override;
  void EndDrawSurface() override;
  void Clear(const TQuillonWebColor& color) override;
  void DrawSurface(TQuillonSurface* surface, float x, float y, float w, float h, float opacity) override;
  void Save() override;
  void Restore() override;
  void PushOpacity(float opacity) override;
  void PushOpacityWithin(float opacity, float x, float y, float w, float h) override;
  void PopLayer() override;
  void PushClip(TQuillonImageHandle image, float x, float y, float w, float h) override;
  void PopClip() override;
  void PushClipRect(const TQuillonPosition& rect, const TQuillonBorderRadiuses& radii) override;
  void FillRect(float x, float y, float w, float h, const TQuillonWebColor& color) override;
  void FillBackgroundColor(float x, float y, float w, float h, const TQuillonBorderRadiuses& radii,
                           const TQuillonWebColor& color) override;
  void FillLinearGradient(float x, float y, float w, float h, const TQuillonBorderRadiuses& radii,
                          const TQuillonLinearGradientLayer* gradient) override;
  void FillRadialGradient(float x, float y, float w, float h, const TQuillonBorderRadiuses& radii,
                          const TQuillonRadialGradientLayer* gradient) override;
  void FillConicGradient(float x, float y, float w, float h, const TQuillonBorderRadiuses& radii,
                         const TQuillonConicGradientLayer* gradient) override;
  void DrawBorders(const TQuillonBorders& borders, const TQuillonPosition& box, bool root) override;
  // GetFont calls this for a description key it does not hold. A handle of 0 means failure and is
  // not stored, so the next GetFont with that key tries again.
  TQuillonFontHandle CreateFont(const TQuillonFontDescription& description, TQuillonFontMetrics& metrics) override;
  bool AddMemoryFont(const void* data, int32_t size, uint64_t& handle) override;
  void RemoveMemoryFont(uint64_t handle) override;
  void DrawText(std::string_view text, TQuillonFontHandle font, const TQuillonWebColor& color, float x, float y,
                float layoutWidth, float layoutHeight) override;
  bool BreakLines(std::string_view text, TQuillonFontHandle font, float maxWidth, bool rightToLeft,
                  TQuillonTextEnds& ends) override;
  void DrawTextDirected(std::string_view text, TQuillonFontHandle font, const TQuillonWebColor& color, float x,
                        float y, bool rightToLeft) override;
  void DrawTextAtBaseline(std::string_view text, TQuillonFontHandle font, const TQuillonFontMetrics& metrics,
                          const TQuillonWebColor& color, float x, float baselineY) override;
  void StrokeText(std::string_view text, TQuillonFontHandle font, const TQuillonFontMetrics& metrics,
                  const TQuillonWebColor& color, float strokeWidth, float x, float baselineY) override;
  float PointsToPixels(float points) override;
  TQuillonImageHandle LoadImageFromPath(const std::string& fileName) override;
  // LoadImageFromFile opens the file and then makes this virtual call, so images loaded by file
  // name take this path too instead of the base class decoding.
  TQuillonImageHandle LoadImageFromStream(std::istream& stream) override;
  TQuillonImageHandle LoadSvgImage(const void* data, int32_t size) override;
  TQuillonSvgRendererBase* GetImageObject(TQuillonImageHandle image) override;
  bool TryGetImageAspectRatio(TQuillonImageHandle image, float& ratio) override;
  void DrawImageRect(TQuillonImageHandle image, float originX, float originY, float tileWidth, float tileHeight,
                     float clipX, float clipY, float clipWidth, float clipHeight) override;
  // LoadAnimatedImage passes rows packed at width * 4 bytes and releases them right after this
  // returns, so the image must not keep pointing into bits.
  TQuillonImageHandle CreateImageFromBits(int32_t width, int32_t height, const void* bits, int32_t stride) override;
  void FreeImage(TQuillonImageHandle image) override;
  void GetImageSize(TQuillonImageHandle image, float& width, float& height) override;
  void DrawImage(TQuillonImageHandle image, float x, float y, float w, float h) override;
  void GetTransformScale(float& sx, float& sy) override;
  // A true result opens a capture that EndCapture must close. After false there is nothing to
  // close, and the base class tiling then draws straight to the target.
  bool BeginCapture(int32_t width, int32_t height) override;
  TQuillonImageHandle EndCapture() override;
  void BeginOffscreen(int32_t width, int32_t height, const TQuillonWebColor& background) override;
  // The PNG writer reads each pixel as blue, green, red, alpha with premultiplied colour, and both
  // file writers give up on a stride below width * 4. Each true result must be matched by one
  // UnlockTargetBits with the same pointer.
  bool LockTargetBits(void*& bits, int32_t& width, int32_t& height, int32_t& stride) override;
  void UnlockTargetBits(void* bits) override;
  void EndOffscreen() override;
  void FillEllipse(float x, float y, float w, float h, const TQuillonWebColor& color) override;
  void DrawEllipse(float x, float y, float w, float h, const TQuillonWebColor& color, float strokeWidth) override;
  void DrawRect(float x, float y, float w, float h, const TQuillonWebColor& color, float strokeWidth) override;
  void DrawLine(float x1, float y1, float x2, float y2, const TQuillonWebColor& color, float strokeWidth,
                uint8_t style) override;
  void DrawPolyline(std::span<const float> points, const TQuillonWebColor& color, float strokeWidth) override;
  void BeginPath() override;
  void MoveTo(float x, float y) override;
  void LineTo(float x, float y) override;
  void CubicTo(float x1, float y1, float x2, float y2, float x3, float y3) override;
  void ClosePath() override;
  void FillPath(const TQuillonWebColor& color, uint8_t fillRule) override;
  void StrokePath(const TQuillonWebColor& color, float strokeWidth) override;
  void FillAndStrokePath(const TQuillonWebColor& fillColor, const TQuillonWebColor& strokeColor, float strokeWidth,
                         uint8_t fillRule) override;
  void DiscardPath() override;
  void PushPathClip(uint8_t fillRule) override;
  void FillPathLinear(const TQuillonLinearGradientLayer* gradient, uint8_t fillRule) override;
  void FillPathRadial(const TQuillonRadialGradientLayer* gradient, uint8_t fillRule) override;
  // The base version only discards the path, so without this override a gradient stroke would draw
  // nothing.
  void StrokePathLinear(const TQuillonLinearGradientLayer* gradient, float strokeWidth) override;
  void StrokePathRadial(const TQuillonRadialGradientLayer* gradient, float strokeWidth) override;
  void ConcatTransform(float a, float b, float c, float d, float e, float f) override;
  void SetViewportSize(int32_t width, int32_t height, float scale) override;

  // For the tests: the depth of the state and layer stacks.
  int32_t StateCount() const;
  int32_t LayerCount() const;
  int32_t LayerFloor() const;

  // Public, so helpers outside the class can name the type, while its members stay out of this
  // header.
  struct TImpl;

private:
  // A picture the image readers know, kept encoded until its first draw.
  TQuillonImageHandle LoadEncodedImage(const QByteArray& bytes);

  // Sole owner of the implementation; being a unique_ptr, it also makes the canvas impossible to
  // copy.
  std::unique_ptr<TImpl> d;
};
