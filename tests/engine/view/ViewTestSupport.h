// Shared pieces of the view tests: the widget application, a clock the tests move by hand, the
// test pictures and pixel reading.
#pragma once

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace wltest {

inline QApplication& ViewApp()
{
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
    return *app;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "tests_view";
  static char* argv[] = {name, nullptr};
  return *new QApplication(argc, argv);
}

// The animation clock of the tests: milliseconds that move only when a test moves them.
struct FakeClock {
  static inline uint64_t Ms = 100000;
  static uint64_t Now() { return Ms; }
};

inline std::string SpinnerSvg()
{
  return ReadFileText(std::filesystem::path(WL_VIEW_TEST_SOURCE_DIR) / "pictures" / "spinner.svg");
}

// The spinner with its animation replaced by a fixed rotation.
inline std::string StaticSpinnerSvg(int degrees)
{
  std::string text = SpinnerSvg();
  const size_t start = text.find("<animateTransform");
  const size_t end = text.find("/>", start) + 2;
  text.erase(start, end - start);
  const std::string open = "<g>";
  text.replace(text.find(open), open.size(), "<g transform=\"rotate(" + std::to_string(degrees) + " 32 32)\">");
  return text;
}

// The widget as it shows on screen, one image pixel per logical pixel.
inline QImage Grab(QWidget& w)
{
  return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// A pixel as 0xRRGGBB.
inline uint32_t Rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFFu; }

// Pixels whose channels differ by more than 32, as a share of all (the SVG suite's measure).
inline double DifferingShare(const QImage& a, const QImage& b)
{
  if (a.size() != b.size())
    return 1;
  const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  int64_t differing = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* pa = reinterpret_cast<const uint32_t*>(x.constScanLine(row));
    const auto* pb = reinterpret_cast<const uint32_t*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      bool differs = false;
      for (int s = 0; s < 32; s += 8)
        differs |= std::abs(int((pa[col] >> s) & 0xFF) - int((pb[col] >> s) & 0xFF)) > 32;
      differing += differs ? 1 : 0;
    }
  }
  return static_cast<double>(differing) / (static_cast<double>(x.width()) * x.height());
}

// Where the tests write pictures for people to look at: view-pictures/ in the build tree.
inline std::filesystem::path PictureOut(const std::string& name)
{
  const std::filesystem::path dir = std::filesystem::current_path() / "view-pictures";
  std::filesystem::create_directories(dir);
  return dir / name;
}

}  // namespace wltest
