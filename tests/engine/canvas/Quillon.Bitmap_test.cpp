// Bitmaps: surface sizes, pixel rows, and the drawing phases they ask of the canvas.
#include <gtest/gtest.h>

#include <cmath>

#include "Quillon.Bitmap.h"
#include "RecordingCanvas.h"

using wltest::RecordingCanvas;

// Exercises a bitmap against a canvas that records its calls as text, so tests can check both the
// pixel memory and the exact order of drawing phases. A drawing opens with BeginDraw or
// BeginDrawScaled and stays open until it is ended, the bitmap is resized or it is destroyed;
// until then further begins return null. A bitmap with a zero side has no surface, and so nothing
// to read or draw on.
TEST(QuillonBitmap, SizesAndRows)
{
  RecordingCanvas canvas;
  TQuillonBitmap bmp(&canvas);
  bmp.SetSize(0, 0);
  EXPECT_EQ(bmp.Surface, nullptr);
  EXPECT_EQ(bmp.GetBits(), nullptr);
  EXPECT_EQ(bmp.ScanLine(0), nullptr);

  bmp.SetSize(4, 3);
  ASSERT_NE(bmp.Surface, nullptr);
  EXPECT_EQ(bmp.GetWidth(), 4);
  EXPECT_EQ(bmp.GetHeight(), 3);
  // Four bytes per pixel without padding: 4 × 4 = 16, so row 2 starts at byte 32.
  EXPECT_EQ(bmp.GetStride(), 16);
  EXPECT_EQ(bmp.ScanLine(0), bmp.GetBits());
  EXPECT_EQ(bmp.ScanLine(2), static_cast<uint8_t*>(bmp.GetBits()) + 32);
  EXPECT_EQ(bmp.ScanLine(-1), nullptr);
  EXPECT_EQ(bmp.ScanLine(3), nullptr);

  static_cast<uint32_t*>(bmp.GetBits())[0] = 0x12345678;
  const TQuillonSurface* before = bmp.Surface.get();
  bmp.SetSize(4, 3);  // the same size keeps the pixels
  EXPECT_EQ(bmp.Surface.get(), before);
  EXPECT_EQ(static_cast<uint32_t*>(bmp.GetBits())[0], 0x12345678u);

  // One zero side is enough to drop the surface, and the width then reads 0, not the 10 asked for.
  bmp.SetSize(10, 0);
  EXPECT_EQ(bmp.Surface, nullptr);
  EXPECT_EQ(bmp.GetWidth(), 0);
  EXPECT_EQ(bmp.GetStride(), 0);
  EXPECT_EQ(bmp.BeginDraw(TQuillonWebColor::White()), nullptr);
}

TEST(QuillonBitmap, OneDrawingAtATime)
{
  RecordingCanvas canvas;
  TQuillonBitmap bmp(&canvas, 20, 10);
  bmp.Scale = 2;
  TQuillonDrawingCanvas* dc = bmp.BeginDraw(TQuillonWebColor::Create(1, 2, 3, 255));
  ASSERT_NE(dc, nullptr);
  // The drawing canvas is measured in units, not pixels: 20 × 10 pixels at scale 2 give 10 × 5.
  EXPECT_EQ(dc->Width, 10);
  EXPECT_EQ(dc->Height, 5);
  EXPECT_EQ(dc->Scale, 2);
  EXPECT_EQ(bmp.BeginDraw(TQuillonWebColor::White()), nullptr);
  EXPECT_EQ(dc->Canvas, &canvas);  // the first drawing goes on
  bmp.EndDrawAndPaint(nullptr, 1, 2, 20, 10, true);
  bmp.EndDraw();  // nothing more
  bmp.DrawOn(&canvas, 1, 2, 3, 4, 0.5f);
  // The whole log is compared, so the refused BeginDraw and the extra EndDraw must leave no entry.
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"BeginDrawSurface 20x10 2", "Clear 010203", "EndDrawSurface",
                                                  "PaintTo 1,2,20,10 opaque", "DrawSurface 20 1,2,3,4 0.5"}));
  bmp.Scale = 0;
  EXPECT_EQ(bmp.BeginDraw(TQuillonWebColor::White()), nullptr);
}

TEST(QuillonBitmap, ResizingOrFreeingEndsTheDrawing)
{
  // The canvas is declared outside the block so that its log outlives the bitmap. One end comes
  // from SetSize, the other from the destructor.
  RecordingCanvas canvas;
  {
    TQuillonBitmap bmp(&canvas, 5, 5);
    ASSERT_NE(bmp.BeginDraw(TQuillonWebColor::White()), nullptr);
    bmp.SetSize(6, 6);
    EXPECT_FALSE(bmp.Drawing());
    ASSERT_NE(bmp.BeginDraw(TQuillonWebColor::White()), nullptr);
  }
  EXPECT_EQ(canvas.Calls("EndDrawSurface").size(), 2u);
}

// The pixel size is the given size times the device scale, with halves going to the even number:
// 101 × 1.5 = 151.5 gives 152, but 11 × 1.5 = 16.5 gives 16. Zoom multiplies only the drawing
// scale, so 10 × 10 at zoom 2 stays 10 × 10 pixels. Out-of-range or NaN factors fall back to 1.
TEST(QuillonBitmap, BeginDrawScaledRoundsToEvenAndBoundsTheZoom)
{
  struct Case {
    float deviceScale;
    int32_t w, h;
    float zoom;
    int32_t pw, ph;
    const char* begin;
  } cases[] = {
      {1.5f, 101, 11, 1, 152, 16, "BeginDrawSurface 152x16 1.5"},
      {1.5f, 101, 11, 20, 152, 16, "BeginDrawSurface 152x16 1.5"},  // zoom 20 counts as 1
      {1.0f, 10, 10, 2, 10, 10, "BeginDrawSurface 10x10 2"},
      {40.0f, 10, 10, 1, 10, 10, "BeginDrawSurface 10x10 1"},       // a scale of 40 counts as 1
      {std::nanf(""), 3, 3, std::nanf(""), 3, 3, "BeginDrawSurface 3x3 1"},
  };
  for (const Case& k : cases) {
    RecordingCanvas canvas;
    canvas.deviceScale = k.deviceScale;
    TQuillonBitmap bmp(&canvas);
    TQuillonDrawingCanvas* dc = bmp.BeginDrawScaled(nullptr, k.w, k.h, TQuillonWebColor::White(), k.zoom);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(bmp.GetWidth(), k.pw);
    EXPECT_EQ(bmp.GetHeight(), k.ph);
    EXPECT_EQ(canvas.log.front(), k.begin);
    EXPECT_EQ(bmp.Scale, 1.0f);  // put back after the drawing started
    EXPECT_EQ(bmp.BeginDrawScaled(nullptr, k.w, k.h, TQuillonWebColor::White(), 1), nullptr);
  }
  RecordingCanvas canvas;
  TQuillonBitmap bmp(&canvas);
  EXPECT_EQ(bmp.BeginDrawScaled(nullptr, 0, 5, TQuillonWebColor::White(), 1), nullptr);
}
