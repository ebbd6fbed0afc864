// The program's artwork: every picture in resources/ is drawn by our own SVG renderer at the
// sizes the program uses, and keeps the rules the pages and image lists rely on. A contact sheet
// of every picture at every size is written to artwork/contact-sheet.png in the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "GuiTestSupport.h"
#include "Quillon.Canvas.D2D.h"
#include "Quillon.SvgRenderer.Canvas.h"

namespace fs = std::filesystem;

extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}

namespace {

enum class Kind { StatusLine, MessageBox, Program, Toolbar, StatusImage };

struct Art {
  const char* Name;
  Kind Type;
};

// Names as the program looks them up; the file is the name with ".svg".
const Art Artwork[] = {
    {"STATUS_OK_SVG", Kind::StatusLine},        {"STATUS_EXPIRING_SVG", Kind::StatusLine},
    {"STATUS_PROBLEM_SVG", Kind::StatusLine},   {"STATUS_UNREACHABLE_SVG", Kind::StatusLine},
    {"STATUS_CLOCK_SVG", Kind::StatusLine},     {"STATUS_CHECKING_SVG", Kind::StatusLine},
    {"MAIN_ICON", Kind::Program},
    {"msgbox-information", Kind::MessageBox},   {"msgbox-warning", Kind::MessageBox},
    {"msgbox-error", Kind::MessageBox},         {"msgbox-question", Kind::MessageBox},
    {"msgbox-success", Kind::MessageBox},       {"msgbox-security", Kind::MessageBox},
    {"msgbox-password", Kind::MessageBox},      {"msgbox-delete", Kind::MessageBox},
    {"msgbox-update", Kind::MessageBox},        {"msgbox-stop", Kind::MessageBox},
    {"msgbox-tip", Kind::MessageBox},           {"msgbox-notification", Kind::MessageBox},
    {"msgbox-save", Kind::MessageBox},          {"msgbox-settings", Kind::MessageBox},
    {"msgbox-add", Kind::MessageBox},
    {"TOOLBAR_ADD_HOST", Kind::Toolbar},        {"TOOLBAR_SETTINGS", Kind::Toolbar},
    {"TOOLBAR_TABLE", Kind::Toolbar},           {"TOOLBAR_TILES", Kind::Toolbar},
    {"TOOLBAR_REFRESH", Kind::Toolbar},         {"TOOLBAR_DETAILS", Kind::Toolbar},
    {"STATUS_IMAGE_OK", Kind::StatusImage},     {"STATUS_IMAGE_EXPIRING", Kind::StatusImage},
    {"STATUS_IMAGE_PROBLEM", Kind::StatusImage}, {"STATUS_IMAGE_UNREACHABLE", Kind::StatusImage},
    {"STATUS_IMAGE_TLS_ERROR", Kind::StatusImage}, {"STATUS_IMAGE_PENDING", Kind::StatusImage},
    {"STATUS_IMAGE_CHECKING", Kind::StatusImage},
};

// Image lists are made at these sizes; the tray icon goes up to 64.
const int Sizes[] = {16, 24, 32, 48, 64};

std::string ReadArt(const std::string& name)
{
  std::ifstream in(fs::path(WL_RESOURCES_DIR) / (name + ".svg"), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Drawn {
  bool Loaded = false;
  float Width = 0, Height = 0;
  QImage Image;
};

Drawn DrawArt(const std::string& text, int size, double seconds = 0,
              const TQuillonWebColor& current = TQuillonWebColor::Black())
{
  guitest::EnsureApp();
  Drawn d;
  TQuillonD2DCanvas canvas;
  canvas.BeginOffscreen(size, size, TQuillonWebColor::Transparent());
  {
    TQuillonSvgCanvasRenderer r(&canvas);
    d.Loaded = r.LoadFromString(text, d.Width, d.Height);
    if (d.Loaded) {
      r.SetCurrentColor(current);  // a load starts from black
      if (seconds > 0)
        r.SetAnimationTime(seconds);
      r.Draw(0, 0, float(size), float(size));
    }
  }
  void* bits = nullptr;
  int32_t bw = 0, bh = 0, stride = 0;
  d.Image = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
  d.Image.fill(Qt::transparent);
  if (canvas.LockTargetBits(bits, bw, bh, stride)) {
    for (int y = 0; y < std::min(size, bh); ++y)
      std::memcpy(d.Image.scanLine(y), static_cast<const uint8_t*>(bits) + size_t(y) * stride,
                  size_t(std::min(size, bw)) * 4);
    canvas.UnlockTargetBits(bits);
  }
  canvas.EndOffscreen();
  return d;
}

double CoveredShare(const QImage& img)
{
  int64_t covered = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      covered += qAlpha(img.pixel(x, y)) > 0;
  return double(covered) / double(img.width() * img.height());
}

TEST(Artwork, EveryPictureDrawsAtEverySizeAndLandsOnAContactSheet)
{
  const int cell = 72;
  QImage sheet(cell * int(std::size(Sizes)) + 8, cell * int(std::size(Artwork)), QImage::Format_ARGB32);
  sheet.fill(QColor(0xF4, 0xF4, 0xF4));
  QPainter p(&sheet);
  int row = 0;
  for (const Art& art : Artwork) {
    SCOPED_TRACE(art.Name);
    const std::string text = ReadArt(art.Name);
    ASSERT_FALSE(text.empty()) << "missing resources/" << art.Name << ".svg";
    int col = 0;
    for (int size : Sizes) {
      // The status line colours its icons through currentColor; draw them in a mid grey.
      const Drawn d = DrawArt(text, size, 0, TQuillonWebColor::Create(0x40, 0x40, 0x40, 255));
      ASSERT_TRUE(d.Loaded);
      const double share = CoveredShare(d.Image);
      EXPECT_GT(share, 0.08) << "size " << size;
      EXPECT_LT(share, 0.995) << "size " << size;
      p.drawImage(4 + col * cell + (cell - size) / 2, row * cell + (cell - size) / 2, d.Image);
      ++col;
    }
    ++row;
  }
  p.end();
  fs::create_directories("artwork");
  EXPECT_TRUE(sheet.save("artwork/contact-sheet.png"));
}

TEST(Artwork, PicturesHaveTheirUnitSquares)
{
  for (const Art& art : Artwork) {
    SCOPED_TRACE(art.Name);
    const Drawn d = DrawArt(ReadArt(art.Name), 16);
    ASSERT_TRUE(d.Loaded);
    const float units = art.Type == Kind::MessageBox ? 512
                      : art.Type == Kind::Program    ? 256
                      : art.Type == Kind::StatusImage ? 16
                                                      : 24;
    EXPECT_EQ(d.Width, units);
    EXPECT_EQ(d.Height, units);
  }
}

// The status line's style colours its icons: they must be strokes of currentColor, width 2,
// round caps and joins, and nothing filled.
TEST(Artwork, StatusLineIconsAreCurrentColorStrokesOnly)
{
  for (const Art& art : Artwork) {
    if (art.Type != Kind::StatusLine)
      continue;
    SCOPED_TRACE(art.Name);
    const std::string text = ReadArt(art.Name);
    const std::regex root(R"(<svg [^>]*fill="none" stroke="currentColor" stroke-width="2" )"
                          R"(stroke-linecap="round" stroke-linejoin="round">)");
    EXPECT_TRUE(std::regex_search(text, root));
    for (const char* banned : {"fill=\"#", "stroke=\"#", "stroke-width=", "<text", "<image"}) {
      const size_t first = text.find(banned);
      if (std::string(banned) == "stroke-width=")
        EXPECT_EQ(text.find(banned, first + 1), std::string::npos) << banned;
      else
        EXPECT_EQ(first, std::string::npos) << banned;
    }
    // Drawn in two colours, each pixel takes the colour given.
    for (const TQuillonWebColor& c :
         {TQuillonWebColor::Create(0x63, 0xBE, 0x1E, 255), TQuillonWebColor::Create(0xEF, 0x44, 0x44, 255)}) {
      const Drawn d = DrawArt(text, 48, 0, c);
      int opaque = 0;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
          const QColor px = QColor::fromRgba(d.Image.pixel(x, y));
          if (px.alpha() < 255)
            continue;
          ++opaque;
          EXPECT_NEAR(px.red(), c.R, 3);
          EXPECT_NEAR(px.green(), c.G, 3);
          EXPECT_NEAR(px.blue(), c.B, 3);
        }
      EXPECT_GT(opaque, 20);
    }
  }
}

// The spinner turns about its centre once every 1.6 s, forever: a quarter turn later the
// picture is the first one turned by 90 degrees, and a whole turn later it is the first again.
TEST(Artwork, CheckingSpinnerTurnsOnceEveryOnePointSixSeconds)
{
  const std::string text = ReadArt("STATUS_CHECKING_SVG");
  const int n = 48;
  const QImage start = DrawArt(text, n, 0).Image;
  const QImage quarter = DrawArt(text, n, 0.4).Image;
  const QImage later = DrawArt(text, n, 1.6 * 7).Image;
  const QImage turned = start.transformed(QTransform().rotate(90), Qt::FastTransformation);
  auto differing = [&](const QImage& a, const QImage& b) {
    int bad = 0;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        bad += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 64;
    return bad;
  };
  EXPECT_GT(differing(start, quarter), 20);
  EXPECT_LT(differing(turned, quarter), n * n / 100);
  EXPECT_LT(differing(start, later), n * n / 100);
}

}  // namespace
