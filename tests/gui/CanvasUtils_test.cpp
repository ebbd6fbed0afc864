#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QPainter>

#include <cstring>

#include "GuiTestSupport.h"
#include "GUI.CanvasUtils.h"
#include "GUI.Resources.h"
#include "Quillon.SvgSetup.h"

namespace {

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
  guitest::EnsureApp();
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

namespace {

TEST(CanvasUtils, SvgResourceThatDoesNotExist)
{
  guitest::EnsureApp();
  EXPECT_FALSE(LoadSvgResource("NO_SUCH_PICTURE"));
  EXPECT_TRUE(RenderSvgResource("NO_SUCH_PICTURE", 16, 16).isNull());
}

}  // namespace

namespace {

// A control's picture drawn through an engine bitmap lands at the rectangle, blended over what
// the painter's device already holds; at a device pixel ratio of 2 the bitmap has twice the
// pixels and the picture keeps its logical place.
TEST(CanvasUtils, ControlBitmapPaintsAtTheRectangle)
{
  guitest::EnsureApp();
  for (qreal ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    QImage target(int(40 * ratio), int(30 * ratio), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    target.fill(Qt::white);
    QPainter painter(&target);
    TQuillonBitmap bmp;
    const QRect rect(10, 5, 20, 10);
    TQuillonDrawingCanvas* dc = BeginControlBitmap(bmp, painter, rect, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(bmp.GetWidth(), int(20 * ratio));
    dc->SetFill(TQuillonWebColor::Create(0, 0, 255, 255));
    dc->FillRect(0, 0, 10, 10);  // the left half; the right half stays transparent
    EndControlBitmap(bmp, painter, rect);
    painter.end();
    auto at = [&](int x, int y) { return target.pixel(int(x * ratio), int(y * ratio)); };
    EXPECT_EQ(at(12, 8), qRgb(0, 0, 255));
    EXPECT_EQ(at(25, 8), qRgb(255, 255, 255));  // transparent part: the white shows through
    EXPECT_EQ(at(5, 8), qRgb(255, 255, 255));
    EXPECT_EQ(at(12, 20), qRgb(255, 255, 255));
  }
  TQuillonBitmap refused;
  QImage small(4, 4, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&small);
  EXPECT_EQ(BeginControlBitmap(refused, painter, QRect(0, 0, 0, 4), nullptr), nullptr);
}

}  // namespace

namespace {

// The program's pictures come from the resource table through the canvas's SVG images.
TEST(CanvasUtils, SvgResourcesDrawnToImagesAndTheProgramIcon)
{
  guitest::EnsureApp();
  SetUpSvgEngine();
  RegisterGuiResources();
  const QImage ok = RenderSvgResource("STATUS_IMAGE_OK", 32, 32);
  ASSERT_FALSE(ok.isNull());
  EXPECT_EQ(ok.size(), QSize(32, 32));
  EXPECT_EQ(ok.format(), QImage::Format_ARGB32);
  EXPECT_EQ(ok.pixel(6, 16), qRgb(0x63, 0xBE, 0x1E));  // the green disc, off the tick
  EXPECT_EQ(qAlpha(ok.pixel(0, 0)), 0);               // the corner stays transparent
  const QIcon icon = RenderSvgIcon("MAIN_ICON");
  EXPECT_EQ(icon.availableSizes().size(), 6);
  EXPECT_TRUE(RenderSvgIcon("NO_SUCH_PICTURE").isNull());
}

}  // namespace
