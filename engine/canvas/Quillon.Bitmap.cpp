/*
 * Runs the drawing life of an off-screen bitmap: the canvas makes the surface, a drawing canvas is
 * pointed at it while drawing is open, and the pixels are then painted to a device context or
 * another canvas. BeginDraw sets the target only after the canvas has accepted the surface, and
 * EndDraw detaches it before it ends the surface drawing. SetSize and the destructor end an open
 * drawing before the surface goes.
 */
#include "Quillon.Bitmap.h"

#include <cmath>

namespace {

// NaN and values outside [0.1, 16] count as 1.
float SaneFactor(float v)
{
  return (v >= 0.1f && v <= 16.0f) ? v : 1.0f;
}

}  // namespace

TQuillonBitmap::TQuillonBitmap(TQuillonCanvas* canvas)
    : Canvas(canvas != nullptr ? canvas : GetSharedCanvas()), DrawingCanvas(std::make_unique<TQuillonDrawingCanvas>())
{
}

TQuillonBitmap::TQuillonBitmap(TQuillonCanvas* canvas, int32_t width, int32_t height) : TQuillonBitmap(canvas)
{
  SetSize(width, height);
}

TQuillonBitmap::~TQuillonBitmap()
{
  EndDraw();
  DrawingCanvas.reset();
  Surface.reset();
}

void TQuillonBitmap::SetSize(int32_t width, int32_t height)
{
  // The same size keeps the surface with its pixels, and an open drawing goes on.
  if (width == GetWidth() && height == GetHeight())
    return;
  EndDraw();
  Surface.reset();
  Surface = Canvas->CreateSurface(width, height);
}

void* TQuillonBitmap::ScanLine(int32_t y) const
{
  if (!Surface || y < 0 || y >= Surface->Height || Surface->GetBits() == nullptr)
    return nullptr;
  // The product is taken in size_t so that a late row of a large surface does not overflow 32
  // bits.
  return static_cast<uint8_t*>(Surface->GetBits()) + static_cast<size_t>(y) * static_cast<size_t>(Surface->Stride);
}

TQuillonDrawingCanvas* TQuillonBitmap::BeginDraw(const TQuillonWebColor& color)
{
  if (Drawing() || !Surface || !(Scale > 0))
    return nullptr;
  if (!Canvas->BeginDrawSurface(Surface.get(), Scale))
    return nullptr;
  // The size is given in drawing units: 300 pixels at Scale 1.5 are 200 units.
  DrawingCanvas->SetTarget(Canvas, static_cast<float>(Surface->Width / double(Scale)),
                           static_cast<float>(Surface->Height / double(Scale)), Scale);
  Canvas->Clear(color);
  return DrawingCanvas.get();
}

TQuillonDrawingCanvas* TQuillonBitmap::BeginDrawScaled(TQuillonWindow window, int32_t logicalWidth,
                                                       int32_t logicalHeight, const TQuillonWebColor& color, float zoom)
{
  if (Drawing())
    return nullptr;
  const float s = SaneFactor(Canvas->GetDeviceScale(window));
  const int64_t pw = Round(double(logicalWidth) * s);
  const int64_t ph = Round(double(logicalHeight) * s);
  if (pw <= 0 || ph <= 0 || pw > INT32_MAX || ph > INT32_MAX)
    return nullptr;
  SetSize(static_cast<int32_t>(pw), static_cast<int32_t>(ph));
  const float z = SaneFactor(zoom);
  const float saved = Scale;
  // BeginDraw reads Scale, so it is set for this one call and then put back. Logical width 100 at
  // device scale 1.5 gives 150 pixels; zoom 2 makes Scale 3, so 50 units fill them.
  Scale = z * s;
  TQuillonDrawingCanvas* result = BeginDraw(color);
  Scale = saved;
  return result;
}

void TQuillonBitmap::EndDraw()
{
  if (!Drawing())
    return;
  DrawingCanvas->Detach();
  Canvas->EndDrawSurface();
}

void TQuillonBitmap::PaintTo(TQuillonDC dc, int32_t x, int32_t y, int32_t w, int32_t h, bool opaque)
{
  if (Surface)
    Surface->PaintTo(dc, x, y, w, h, opaque);
}

void TQuillonBitmap::EndDrawAndPaint(TQuillonDC dc, int32_t x, int32_t y, int32_t w, int32_t h, bool opaque)
{
  EndDraw();
  PaintTo(dc, x, y, w, h, opaque);
}

void TQuillonBitmap::DrawOn(TQuillonCanvas* target, float x, float y, float w, float h, float opacity)
{
  if (Surface && target != nullptr)
    target->DrawSurface(Surface.get(), x, y, w, h, opacity);
}
