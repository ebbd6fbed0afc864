// Every picture of the public resvg suite drawn onto a transparent offscreen canvas of its
// reference's size and compared with the reference: a pixel differs when a premultiplied channel
// is off by more than 32, a picture passes with at most 0.5% of its pixels differing. One test
// per top-level folder. The sub-folders listed as held must pass in full; the others are drawn
// (no crash under the sanitizers) and counted. A table per folder and reference | ours |
// difference sheets of the pictures that differ are written under svg-suite/ in the build tree.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Quillon.Canvas.D2D.h"
#include "Quillon.SvgRenderer.Canvas.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}

namespace {

void EnsureGuiApp()
{
  static int argc = 1;
  static char name[] = "tests_svg";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() == nullptr)
    new QGuiApplication(argc, argv);  // lives until the process ends
}

constexpr int ChannelTolerance = 32;
constexpr double PixelShare = 0.005;

struct Outcome {
  bool passed = false;
  double share = 1;
};

QImage DrawSvg(const std::string& text, int w, int h)
{
  TQuillonD2DCanvas canvas;
  canvas.BeginOffscreen(w, h, TQuillonWebColor::Transparent());
  {
    TQuillonSvgCanvasRenderer r(&canvas);
    float iw, ih;
    if (r.LoadFromString(text, iw, ih))
      r.Draw(0, 0, float(w), float(h));
  }
  void* bits = nullptr;
  int32_t bw = 0, bh = 0, stride = 0;
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  if (canvas.LockTargetBits(bits, bw, bh, stride)) {
    for (int y = 0; y < std::min(h, bh); ++y)
      std::memcpy(out.scanLine(y), static_cast<const uint8_t*>(bits) + size_t(y) * stride,
                  size_t(std::min(w, bw)) * 4);
    canvas.UnlockTargetBits(bits);
  }
  canvas.EndOffscreen();
  return out;
}

Outcome Compare(const QImage& ref, const QImage& ours, QImage* diff)
{
  Outcome o;
  if (ref.size() != ours.size())
    return o;
  int64_t bad = 0;
  if (diff != nullptr) {
    *diff = QImage(ref.size(), QImage::Format_ARGB32_Premultiplied);
    diff->fill(Qt::white);
  }
  for (int y = 0; y < ref.height(); ++y) {
    const auto* a = reinterpret_cast<const uint32_t*>(ref.constScanLine(y));
    const auto* b = reinterpret_cast<const uint32_t*>(ours.constScanLine(y));
    for (int x = 0; x < ref.width(); ++x) {
      bool differs = false;
      for (int s = 0; s < 32; s += 8)
        differs |= std::abs(int((a[x] >> s) & 0xFF) - int((b[x] >> s) & 0xFF)) > ChannelTolerance;
      if (differs) {
        ++bad;
        if (diff != nullptr)
          diff->setPixel(x, y, qRgb(255, 0, 0));
      }
    }
  }
  o.share = double(bad) / double(int64_t(ref.width()) * ref.height());
  o.passed = o.share <= PixelShare;
  return o;
}

void WriteSheet(const fs::path& file, const QImage& ref, const QImage& ours, const QImage& diff)
{
  QImage sheet(ref.width() * 3 + 20, ref.height(), QImage::Format_ARGB32_Premultiplied);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  p.drawImage(0, 0, ref);
  p.drawImage(ref.width() + 10, 0, ours);
  p.drawImage(2 * ref.width() + 20, 0, diff);
  p.end();
  fs::create_directories(file.parent_path());
  sheet.save(QString::fromStdString(file.string()));
}

std::string ReadFile(const fs::path& p)
{
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sub-folders (relative to the suite's tests/) whose every picture must pass.
const std::set<std::string>& Held()
{
  static const std::set<std::string> held = {
      "shapes/line",        "shapes/polygon",   "shapes/polyline",           "structure/g",
      "structure/transform", "paint-servers/stop-color", "paint-servers/stop-opacity",
  };
  return held;
}

class SvgSuite : public testing::TestWithParam<std::string> {};

TEST_P(SvgSuite, PicturesMatchTheirReferences)
{
  const fs::path root = wltest::TestData("resvg-test-suite/tests");
  if (!fs::exists(root / GetParam()))
    GTEST_SKIP() << "test data absent: " << (root / GetParam()).string();
  EnsureGuiApp();
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root / GetParam()))
    if (e.path().extension() == ".svg")
      files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::map<std::string, std::pair<int, int>> table;  // sub-folder → files, passed
  const fs::path out = fs::path("svg-suite") / GetParam();
  fs::remove_all(out);
  std::ostringstream failing;
  for (const fs::path& file : files) {
    QImage ref(QString::fromStdString(fs::path(file).replace_extension(".png").string()));
    if (ref.isNull())
      continue;
    ref = ref.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage ours = DrawSvg(ReadFile(file), ref.width(), ref.height());
    QImage diff;
    const Outcome o = Compare(ref, ours, &diff);
    const std::string rel = fs::relative(file, root).string();
    const std::string sub = fs::relative(file.parent_path(), root).string();
    auto& row = table[sub];
    ++row.first;
    if (o.passed) {
      ++row.second;
    } else {
      WriteSheet(out / (fs::relative(file, root / GetParam()).replace_extension(".png")), ref, ours, diff);
      failing << rel << " " << int(o.share * 1000) / 10.0 << "%\n";
      if (Held().count(sub) != 0)
        ADD_FAILURE() << rel << " differs in " << o.share * 100 << "% of its pixels";
    }
  }
  std::ostringstream summary;
  summary << "folder files passed\n";
  for (const auto& [sub, row] : table)
    summary << sub << " " << row.first << " " << row.second << "\n";
  fs::create_directories(out);
  std::ofstream(out / "table.txt") << summary.str();
  std::ofstream(out / "failing.txt") << failing.str();
  std::cout << summary.str();
}

// Groups nested deeper than the canvas records saved states: once the deep part closes, a
// sibling at depth 60 is drawn under its own 60 translations, not under leftovers of the deep part.
TEST(SvgDeepNesting, SiblingsAfterAHundredTransformedGroupsDrawRight)
{
  std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='20'>";
  for (int i = 0; i < 100; ++i)
    text += "<g transform='translate(1,0)'>";
  text += "<rect width='1' height='1' fill='blue'/>";
  for (int i = 100; i > 60; --i)
    text += "</g>";
  text += "<rect width='10' height='10' fill='red'/>";
  for (int i = 60; i > 0; --i)
    text += "</g>";
  text += "</svg>";
  const QImage img = DrawSvg(text, 120, 20);
  EXPECT_EQ(img.pixel(65, 5), qRgb(255, 0, 0));
  EXPECT_EQ(qAlpha(img.pixel(58, 5)), 0);
  EXPECT_EQ(qAlpha(img.pixel(72, 5)), 0);
  EXPECT_EQ(img.pixel(100, 0), qRgb(0, 0, 255));
}

// A few pictures side by side with their references, for a person to look at.
TEST(SvgSuiteGallery, WritesReferenceAndOursSideBySide)
{
  const fs::path root = wltest::TestData("resvg-test-suite/tests");
  if (!fs::exists(root))
    GTEST_SKIP() << "test data absent: " << root.string();
  EnsureGuiApp();
  const char* names[] = {"paint-servers/linearGradient/gradientTransform.svg",
                         "paint-servers/linearGradient/many-stops.svg",
                         "paint-servers/radialGradient/default-attributes.svg",
                         "paint-servers/stop-opacity/50percent.svg",
                         "shapes/path/A.svg",
                         "structure/transform/direct-transform.svg"};
  QImage sheet(2 * 210, 6 * 210, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  int row = 0, drawn = 0;
  for (const char* name : names) {
    const fs::path file = root / name;
    QImage ref(QString::fromStdString(fs::path(file).replace_extension(".png").string()));
    if (ref.isNull())
      continue;
    ref = ref.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage ours = DrawSvg(ReadFile(file), ref.width(), ref.height());
    p.drawImage(QRect(0, row * 210, 200, 200), ref);
    p.drawImage(QRect(210, row * 210, 200, 200), ours);
    ++row;
    ++drawn;
  }
  p.end();
  EXPECT_GT(drawn, 0);
  fs::create_directories("svg-suite");
  EXPECT_TRUE(sheet.save("svg-suite/gallery.png"));
}

INSTANTIATE_TEST_SUITE_P(Folders, SvgSuite,
                         testing::Values("shapes", "structure", "paint-servers", "painting", "masking", "text",
                                         "filters"),
                         [](const testing::TestParamInfo<std::string>& i) {
                           std::string n = i.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
