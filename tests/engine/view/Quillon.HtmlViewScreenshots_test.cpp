// Box-font pages painted by the HTML view control against Chromium's screenshots of the same
// pages (scripts/chromium-expectations screenshot): at most 0.5 % of the pixels may differ by more
// than 32 in a channel. Side-by-side and difference pictures are written for a person.
#include "Quillon.HtmlView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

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

// Chromium's recorded picture of a screenshot page and ours of the same page; both null when the
// record is missing (a failure has been added then).
std::pair<QImage, QImage> ChromiumAndOurs(const std::string& pageName)
{
  const auto png = wltest::ChromiumScreenshot(pageName);
  if (png.empty())
    return {};
  const auto page = wltest::SourceDir() / pageName;
  QImage chromium(QString::fromStdString(png.string()));
  if (chromium.isNull())
    return {};
  chromium = chromium.convertToFormat(QImage::Format_ARGB32);

  wltest::ViewApp();
  TQuillonHtmlView view;
  view.SetBorderStyle(TBorderStyle::bsNone);
  view.resize(800, 600);
  view.Core().ScrollbarSettings.Mode = 1;
  view.SetHtml(wltest::ReadFileText(page), page.string());
  return {chromium, wltest::Grab(view)};
}

TEST_P(HtmlViewScreenshots, PaintedPageMatchesChromium)
{
  const auto [chromium, ours] = ChromiumAndOurs(GetParam());
  ASSERT_FALSE(chromium.isNull());
  ASSERT_EQ(ours.size(), chromium.size());
  const std::string stem = std::filesystem::path(GetParam()).stem().string();
  WritePictures(ours, chromium, stem);
  EXPECT_LE(wltest::DifferingShare(ours, chromium), 0.005) << stem;
}

// The rounded corners of roundedborders.html, pixel by pixel. A border on one side only leaves
// the far corners empty (no hairline arcs where the ring has no width), and a background under a
// rounded border reaches the border with no pale seam between them. Compared with Chromium within
// 64 per channel (the two differ by up to about 40 in the antialiasing of the border's inner edge)
// over each corner's square, inside the arc: for an empty corner up to the arc itself, for a
// bordered one up to 2 pixels short of it (the outer edge's antialiasing differs more).
TEST(HtmlViewScreenshotCorners, RoundedCornersMatchChromium)
{
  const auto [chromium, ours] = ChromiumAndOurs("tests/engine/view/chromium/screenshot/roundedborders.html");
  ASSERT_FALSE(chromium.isNull());
  ASSERT_EQ(ours.size(), chromium.size());
  enum Corner { TopLeft, TopRight, BottomRight, BottomLeft };
  struct Case {
    const char* Name;
    int X, Y, W, H;
    Corner Which;
    int Radius;
    bool Empty;  // no border reaches this corner and no background fills it
  };
  const Case cases[] = {
      {"top, bottom left", 20, 20, 160, 80, BottomLeft, 6, true},
      {"top, bottom right", 20, 20, 160, 80, BottomRight, 6, true},
      {"left, top right", 220, 20, 160, 80, TopRight, 12, true},
      {"left, bottom right", 220, 20, 160, 80, BottomRight, 12, true},
      {"bottom, top left", 420, 20, 160, 80, TopLeft, 10, true},
      {"bottom, top right", 420, 20, 160, 80, TopRight, 20, true},
      {"right, top left", 620, 20, 160, 80, TopLeft, 16, true},
      {"right, bottom left", 620, 20, 160, 80, BottomLeft, 16, true},
      {"top over a fill, bottom left", 20, 140, 160, 80, BottomLeft, 6, false},
      {"gradient, top left", 220, 140, 200, 120, TopLeft, 20, false},
      {"gradient, bottom right", 220, 140, 200, 120, BottomRight, 20, false},
      {"solid, top left", 460, 140, 200, 120, TopLeft, 20, false},
      {"solid, bottom right", 460, 140, 200, 120, BottomRight, 20, false},
      {"dark gradient, top left", 20, 300, 300, 200, TopLeft, 40, false},
      {"dark gradient, bottom right", 20, 300, 300, 200, BottomRight, 40, false},
  };
  for (const Case& c : cases) {
    const bool right = c.Which == TopRight || c.Which == BottomRight;
    const bool bottom = c.Which == BottomRight || c.Which == BottomLeft;
    const int x0 = right ? c.X + c.W - c.Radius : c.X, y0 = bottom ? c.Y + c.H - c.Radius : c.Y;
    const double cx = right ? c.X + c.W - c.Radius : c.X + c.Radius;
    const double cy = bottom ? c.Y + c.H - c.Radius : c.Y + c.Radius;
    const double reach = c.Empty ? c.Radius + 2.0 : c.Radius - 2.0;
    int differing = 0;
    std::string first;
    for (int y = y0; y < y0 + c.Radius; ++y)
      for (int x = x0; x < x0 + c.Radius; ++x) {
        if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > reach)
          continue;
        const QRgb a = ours.pixel(x, y), b = chromium.pixel(x, y);
        if (std::abs(qRed(a) - qRed(b)) > 64 || std::abs(qGreen(a) - qGreen(b)) > 64 ||
            std::abs(qBlue(a) - qBlue(b)) > 64) {
          if (differing++ == 0)
            first = std::to_string(x) + "," + std::to_string(y);
        }
      }
    EXPECT_EQ(differing, 0) << c.Name << ": first at " << first;
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, HtmlViewScreenshots,
                         ::testing::ValuesIn(wltest::ChromiumFixturePages("view", "screenshot")),
                         [](const auto& info) { return std::filesystem::path(info.param).stem().string(); });

}  // namespace
