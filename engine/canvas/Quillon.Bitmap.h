// An off-screen image drawn with pens and brushes: a canvas surface of a given pixel size and the
// drawing canvas that draws into it, painted afterwards to a window or onto another canvas. The
// pixel rows are open for reading and writing (32-bit premultiplied B, G, R, A, rows top-down).
#pragma once

#include <cstdint>
#include <memory>

#include "Quillon.Canvas.h"
#include "Quillon.DrawingCanvas.h"

class TQuillonBitmap {
public:
  // Without a canvas the calling thread's shared canvas draws. The bitmap goes before its canvas.
  explicit TQuillonBitmap(TQuillonCanvas* canvas = nullptr);
  TQuillonBitmap(TQuillonCanvas* canvas, int32_t width, int32_t height);
  ~TQuillonBitmap();
  TQuillonBitmap(const TQuillonBitmap&) = delete;
  TQuillonBitmap& operator=(const TQuillonBitmap&) = delete;

  TQuillonCanvas* Canvas = nullptr;  // not owned
  std::unique_ptr<TQuillonSurface> Surface;
  std::unique_ptr<TQuillonDrawingCanvas> DrawingCanvas;
  // Device pixels per drawing unit for BeginDraw.
  float Scale = 1.0f;

  // A new size gives a new, uncleared surface; a refused size leaves none.
  void SetSize(int32_t width, int32_t height);
  int32_t GetWidth() const { return Surface ? Surface->Width : 0; }
  int32_t GetHeight() const { return Surface ? Surface->Height : 0; }
  int32_t GetStride() const { return Surface ? Surface->Stride : 0; }
  void* GetBits() const { return Surface ? Surface->GetBits() : nullptr; }
  void* ScanLine(int32_t y) const;

  // The drawing canvas over the surface cleared to the colour; nil while already drawing, without
  // a surface, with a scale not above 0, or when the canvas refuses.
  TQuillonDrawingCanvas* BeginDraw(const TQuillonWebColor& color);
  // Sizes the bitmap to the window's device pixels for a logical size and draws at Zoom.
  TQuillonDrawingCanvas* BeginDrawScaled(TQuillonWindow window, int32_t logicalWidth, int32_t logicalHeight,
                                         const TQuillonWebColor& color, float zoom);
  void EndDraw();
  bool Drawing() const { return DrawingCanvas->Canvas != nullptr; }

  void PaintTo(TQuillonDC dc, int32_t x, int32_t y, int32_t w, int32_t h, bool opaque);
  void EndDrawAndPaint(TQuillonDC dc, int32_t x, int32_t y, int32_t w, int32_t h, bool opaque);
  void DrawOn(TQuillonCanvas* target, float x, float y, float w, float h, float opacity);
};
