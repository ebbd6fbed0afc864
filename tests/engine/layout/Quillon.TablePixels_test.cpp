// Tables painted by the program's own container on a real canvas, pixel for pixel against
// Chromium's screenshots of the same pages (scripts/chromium-expectations screenshot): column,
// column-group, row-group and row backgrounds under their cells, and the borders a table part
// may not paint. The pages hold no text, so every pixel can be compared; Chromium's picture,
// ours and the pixels that differ are written to layout-pictures/ for a person to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ChromiumExpectations.h"
#include "JsonLite.h"
#include "Quillon.Document.h"
#include "Quillon.NativeContainer.h"
#include "PixelPainting.h"
#include "TestSupport.h"

namespace {

bool Differs(QRgb a, QRgb b)
{
  return std::abs(qRed(a) - qRed(b)) > 32 || std::abs(qGreen(a) - qGreen(b)) > 32 ||
         std::abs(qBlue(a) - qBlue(b)) > 32;
}

// Chromium's picture, ours, and below them the differing pixels in red over Chromium's, faded.
void WritePictures(const QImage& ours, const QImage& chromium, const std::string& stem)
{
  QImage sheet(ours.width() * 2, ours.height() * 2, QImage::Format_ARGB32);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  p.drawImage(0, 0, chromium);
  p.drawImage(ours.width(), 0, ours);
  for (int y = 0; y < ours.height(); ++y)
    for (int x = 0; x < ours.width(); ++x) {
      const QRgb a = ours.pixel(x, y), b = chromium.pixel(x, y);
      const int grey = 255 - (255 - qGray(b)) / 4;
      sheet.setPixel(x, ours.height() + y, Differs(a, b) ? qRgb(255, 0, 0) : qRgb(grey, grey, grey));
    }
  p.setPen(QColor(0, 0, 0));
  p.drawLine(ours.width(), 0, ours.width(), ours.height() * 2);
  p.drawLine(0, ours.height(), ours.width() * 2, ours.height());
  p.end();
  std::filesystem::create_directories("layout-pictures");
  sheet.save(QString::fromStdString("layout-pictures/screenshot_" + stem + ".png"));
}

class TablePixels : public ::testing::TestWithParam<std::string> {};

TEST_P(TablePixels, PaintedLikeChromium)
{
  const auto png = wltest::ChromiumScreenshot(GetParam());
  ASSERT_FALSE(png.empty());
  const auto page = wltest::SourceDir() / GetParam();
  QImage chromium(QString::fromStdString(png.string()));
  ASSERT_FALSE(chromium.isNull());
  chromium = chromium.convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(chromium.size(), QSize(800, 600));

  std::unique_ptr<TQuillonCanvas, void (*)(TQuillonCanvas*)> canvas(layouttest::CreatePaintCanvas(),
                                                                     layouttest::FreePaintCanvas);
  TQuillonNativeContainer container(canvas.get());
  container.ClientWidth = 800;
  container.ClientHeight = 600;
  auto doc = TQuillonDocument::CreateFromString(wltest::ReadFileText(page), &container, "", "");
  ASSERT_TRUE(doc);
  doc->Render(800);
  const QImage ours = layouttest::PaintPicture(canvas.get(), 800, 600, [&] {
    const TQuillonPosition clip = TQuillonPosition::Create(0, 0, 800, 600);
    doc->Draw(nullptr, 0, 0, &clip);
  });
  const std::string stem = page.stem().string();
  WritePictures(ours, chromium, stem);
  // Column edges are whole pixels as in Chromium and nothing is antialiased: a part's border
  // alone would change hundreds of pixels.
  int differing = 0;
  for (int y = 0; y < ours.height(); ++y)
    for (int x = 0; x < ours.width(); ++x)
      differing += Differs(ours.pixel(x, y), chromium.pixel(x, y)) ? 1 : 0;
  EXPECT_EQ(differing, 0) << stem << ": see layout-pictures/screenshot_" << stem << ".png";
}

INSTANTIATE_TEST_SUITE_P(Pages, TablePixels, ::testing::ValuesIn(wltest::ChromiumFixturePages("layout", "screenshot")),
                         [](const auto& info) { return std::filesystem::path(info.param).stem().string(); });

}  // namespace
