#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstring>

#include "GUI.CanvasUtils.h"

namespace {

void EnsureGuiApp()
{
  static int argc = 1;
  static char name[] = "tests_gui";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() == nullptr)
    new QGuiApplication(argc, argv);  // lives until the process ends
}

TEST(CanvasUtils, WebColorFromColor)
{
  const TQuillonWebColor c = WebColorFromColor(0x00332211, 200);
  EXPECT_EQ(c.R, 0x11);
  EXPECT_EQ(c.G, 0x22);
  EXPECT_EQ(c.B, 0x33);
  EXPECT_EQ(c.A, 200);
  EXPECT_FALSE(c.IsCurrentColor);
  SetSysColorSource([](int index) { return index == 15 ? TColor(0x00102030) : TColor(0); });
  const TQuillonWebColor face = WebColorFromColor(clBtnFace, 255);
  SetSysColorSource(nullptr);
  EXPECT_EQ(face.R, 0x30);
  EXPECT_EQ(face.G, 0x20);
  EXPECT_EQ(face.B, 0x10);
}

TEST(CanvasUtils, BitmapToImageUnpremultiplies)
{
  EnsureGuiApp();
  TQuillonBitmap empty;
  EXPECT_TRUE(BitmapToLclBitmap(empty).isNull());

  TQuillonBitmap bmp(nullptr, 4, 2);
  ASSERT_EQ(bmp.GetWidth(), 4);
  // B, G, R, A premultiplied.
  const uint8_t row0[16] = {64, 64, 64, 128, 10, 20, 30, 0, 1, 2, 3, 255, 255, 0, 0, 1};
  const uint8_t row1[16] = {0, 0, 0, 0, 50, 100, 150, 200, 127, 127, 127, 254, 3, 3, 3, 3};
  std::memcpy(bmp.ScanLine(0), row0, 16);
  std::memcpy(bmp.ScanLine(1), row1, 16);
  const QImage img = BitmapToLclBitmap(bmp);
  ASSERT_EQ(img.format(), QImage::Format_ARGB32);
  ASSERT_EQ(img.size(), QSize(4, 2));
  EXPECT_EQ(img.pixel(0, 0), 0x80808080u);  // (64,64,64,128) → (128,128,128,128)
  EXPECT_EQ(img.pixel(1, 0), 0x001E140Au);  // alpha 0: copied as it is
  EXPECT_EQ(img.pixel(2, 0), 0xFF030201u);  // opaque: unchanged
  EXPECT_EQ(img.pixel(3, 0), qRgba(0, 0, 255, 1));  // 255 * 255 / 1, limited to 255
  EXPECT_EQ(img.pixel(1, 1), qRgba(191, 128, 64, 200));
  EXPECT_EQ(img.pixel(2, 1), qRgba(128, 128, 128, 254));
  EXPECT_EQ(img.pixel(3, 1), qRgba(255, 255, 255, 3));
}

}  // namespace
