// Box-font pages painted by the HTML view control against Chromium's screenshots of the same
// pages (scripts/chromium-expectations screenshot): at most 0.5 % of the pixels may differ by more
// than 32 in a channel. Side-by-side and difference pictures are written for a person.
#include "Quillon.HtmlView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>

#include "ChromiumExpectations.h"
#include "JsonLite.h"
#include "TestSupport.h"
#include "ViewTestSupport.h"

namespace {

// Chromium's picture beside ours, and below them the pixels that differ by more than 32 in red.
void WritePictures(const QImage& ours, const QImage& chromium, const std::string& stem)
{
  QImage side(ours.width() * 2, ours.height(), QImage::Format_ARGB32);
  {
    QPainter p(&side);
    p.drawImage(0, 0, chromium);
    p.drawImage(ours.width(), 0, ours);
  }
  side.save(QString::fromStdString(wltest::PictureOut("screenshot-" + stem + "-chromium-ours.png").string()));
  QImage diff(ours.size(), QImage::Format_ARGB32);
  for (int y = 0; y < ours.height(); ++y)
    for (int x = 0; x < ours.width(); ++x) {
      const QRgb a = ours.pixel(x, y), b = chromium.pixel(x, y);
      const bool differs = std::abs(qRed(a) - qRed(b)) > 32 || std::abs(qGreen(a) - qGreen(b)) > 32 ||
                           std::abs(qBlue(a) - qBlue(b)) > 32;
      const int grey = 255 - (255 - qGray(b)) / 4;
      diff.setPixel(x, y, differs ? qRgb(255, 0, 0) : qRgb(grey, grey, grey));
    }
  diff.save(QString::fromStdString(wltest::PictureOut("screenshot-" + stem + "-difference.png").string()));
}

class HtmlViewScreenshots : public ::testing::TestWithParam<std::string> {};

TEST_P(HtmlViewScreenshots, PaintedPageMatchesChromium)
{
  const auto png = wltest::ChromiumScreenshot(GetParam());
  ASSERT_FALSE(png.empty());
  const auto page = wltest::SourceDir() / GetParam();
  QImage chromium(QString::fromStdString(png.string()));
  ASSERT_FALSE(chromium.isNull());
  chromium = chromium.convertToFormat(QImage::Format_ARGB32);

  wltest::ViewApp();
  TQuillonHtmlView view;
  view.SetBorderStyle(TBorderStyle::bsNone);
  view.resize(800, 600);
  view.Core().ScrollbarSettings.Mode = 1;
  view.SetHtml(wltest::ReadFileText(page), page.string());
  const QImage ours = wltest::Grab(view);
  ASSERT_EQ(ours.size(), chromium.size());
  const std::string stem = page.stem().string();
  WritePictures(ours, chromium, stem);
  EXPECT_LE(wltest::DifferingShare(ours, chromium), 0.005) << stem;
}

INSTANTIATE_TEST_SUITE_P(Pages, HtmlViewScreenshots,
                         ::testing::ValuesIn(wltest::ChromiumFixturePages("view", "screenshot")),
                         [](const auto& info) { return std::filesystem::path(info.param).stem().string(); });

}  // namespace
