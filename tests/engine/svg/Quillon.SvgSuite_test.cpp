// Every picture of the public resvg suite drawn onto a transparent offscreen canvas of its
// reference's size and compared with the reference: a pixel differs when a premultiplied channel
// is off by more than 32, a picture passes with at most 0.5% of its pixels differing (text: a
// wider share, as glyph rasterisation differs between engines). One test per group of sub-folders,
// so that they run in parallel. In the checked sub-folders every picture passes or is a listed
// departure (suite-departures.txt, one reason each); features the renderer leaves out are drawn
// only (no crash under the sanitizers); the remaining sub-folders are drawn and counted. A table
// per sub-folder and reference | ours | difference sheets of the pictures that differ are
// written under svg-suite/ in the build tree. The suite's fonts are registered and stand for
// the generic families.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Quillon.Canvas.D2D.h"
#include "Quillon.FontDescription.h"
#include "Quillon.SvgImages.h"
#include "Quillon.SvgRenderer.Canvas.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}

namespace {

std::string ReadFile(const fs::path& p)
{
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void EnsureGuiApp()
{
  static int argc = 1;
  static char name[] = "tests_svg";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() == nullptr)
    new QGuiApplication(argc, argv);  // lives until the process ends
  RegisterSvgImages();
}

// The suite's fonts, registered once; the generic families map to them.
void EnsureSuiteFonts()
{
  static bool done = false;
  if (done)
    return;
  done = true;
  const fs::path dir = wltest::TestData("resvg-test-suite/fonts");
  if (!fs::exists(dir))
    return;
  TQuillonD2DCanvas canvas;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string ext = e.path().extension().string();
    if (ext != ".ttf" && ext != ".otf")
      continue;
    const std::string bytes = ReadFile(e.path());
    uint64_t handle = 0;
    canvas.AddMemoryFont(bytes.data(), static_cast<int32_t>(bytes.size()), handle);
  }
  TQuillonGenericFamilies g = GetGenericFamilies();
  g.SansSerif = "Noto Sans";
  g.Serif = "Noto Serif";
  g.Monospace = "Noto Mono";
  g.Cursive = "Yellowtail";
  g.Fantasy = "Sedgwick Ave Display";
  SetGenericFamilies(g);
}

constexpr int ChannelTolerance = 32;
constexpr double PixelShare = 0.005;
constexpr double TextPixelShare = 0.03;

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

Outcome Compare(const QImage& ref, const QImage& ours, QImage* diff, double allowed = PixelShare)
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
  o.passed = o.share <= allowed;
  return o;
}

QImage WriteSheet(const fs::path& file, const QImage& ref, const QImage& ours, const QImage& diff)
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
  return sheet.scaledToHeight(std::min(ref.height(), 150), Qt::SmoothTransformation);
}

// Every differing picture of a sub-folder, one under another (at most 40), in one file.
void WriteContactSheet(const fs::path& file, const std::vector<QImage>& sheets)
{
  if (sheets.empty())
    return;
  int w = 0, h = 0;
  const size_t n = std::min<size_t>(sheets.size(), 40);
  for (size_t i = 0; i < n; ++i)
    w = std::max(w, sheets[i].width()), h += sheets[i].height() + 4;
  QImage contact(w, h, QImage::Format_ARGB32_Premultiplied);
  contact.fill(Qt::gray);
  QPainter p(&contact);
  int y = 0;
  for (size_t i = 0; i < n; ++i) {
    p.drawImage(0, y, sheets[i]);
    y += sheets[i].height() + 4;
  }
  p.end();
  contact.save(QString::fromStdString(file.string()));
}

// Sub-folders (relative to the suite's tests/) whose every picture passes or is a listed departure.
const std::set<std::string>& Checked()
{
  static const std::set<std::string> checked = {
      "shapes/line",           "shapes/polygon",       "shapes/polyline",        "shapes/path",
      "shapes/rect",           "shapes/circle",        "shapes/ellipse",         "structure/g",
      "structure/defs",        "structure/transform",  "structure/image",        "structure/svg",
      "structure/style",       "structure/systemLanguage", "structure/symbol", "structure/switch",
      "structure/a",           "structure/style-attribute", "structure/use", "painting/overflow",
      "paint-servers/linearGradient", "paint-servers/radialGradient", "paint-servers/stop",
      "paint-servers/stop-color",
      "paint-servers/stop-opacity", "paint-servers/pattern", "painting/marker",  "text/baseline-shift",
      "painting/color",        "painting/display",     "painting/image-rendering",
      "painting/opacity",      "painting/shape-rendering", "painting/stroke-dasharray", "painting/stroke-dashoffset",
      "painting/visibility", "painting/fill",   "painting/fill-rule",
      "painting/stroke-linejoin", "text/text",
      "text/dominant-baseline", "text/font-family",    "text/font-size",         "text/font-style",
      "text/font-weight",      "text/text-anchor",     "text/text-rendering",    "text/tspan",
      "masking/clipPath",      "masking/mask",         "painting/context",       "painting/fill-opacity",
      "painting/paint-order",  "painting/stroke-linecap", "painting/stroke-opacity", "painting/stroke-width",
      "painting/stroke",       "text/font",            "text/letter-spacing",    "text/text-decoration",
  };
  return checked;
}

// Features the renderer leaves out: drawn only, to show that nothing crashes.
bool OutOfScope(const std::string& sub)
{
  static const std::set<std::string> folders = {
      "painting/mix-blend-mode", "painting/isolation",   "masking/clip",         "masking/clip-rule",
      "structure/transform-origin", "painting/stroke-miterlimit", "text/textPath", "text/textLength",
      "text/lengthAdjust",       "text/writing-mode",    "text/direction",       "text/unicode-bidi",
      "text/tref",               "text/kerning",         "text/font-kerning",    "text/font-variant",
      "text/font-stretch",       "text/font-size-adjust", "text/word-spacing",   "text/alignment-baseline",
  };
  return sub.compare(0, 8, "filters/") == 0 || sub.compare(0, 23, "text/glyph-orientation-") == 0 ||
         folders.count(sub) != 0;
}

// The listed departures: "path<TAB>reason" lines beside this test.
std::map<std::string, std::string> Departures()
{
  std::map<std::string, std::string> reasons;
  std::istringstream in(ReadFile(fs::path(WL_SVG_TEST_SOURCE_DIR) / "suite-departures.txt"));
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos)
      continue;
    reasons[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return reasons;
}

// Draws with the picture's own folder as the working folder, so that relative image references
// resolve as they do beside the file.
QImage DrawSuiteFile(const fs::path& file, int w, int h)
{
  const fs::path before = fs::current_path();
  fs::current_path(file.parent_path());
  QImage out = DrawSvg(ReadFile(file), w, h);
  fs::current_path(before);
  return out;
}

class SvgSuite : public testing::TestWithParam<std::string> {};

void CheckSubFolder(const fs::path& root, const std::string& sub)
{
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root / sub))
    if (e.path().extension() == ".svg")
      files.push_back(e.path());
  std::sort(files.begin(), files.end());
  const bool checked = Checked().count(sub) != 0;
  const bool outOfScope = OutOfScope(sub);
  const double allowed = sub.compare(0, 5, "text/") == 0 ? TextPixelShare : PixelShare;
  wltest::ExpectedFailures departures(Departures());
  const fs::path out = fs::absolute(fs::path("svg-suite") / sub);
  fs::remove_all(out);
  std::ostringstream failing;
  std::vector<QImage> sheets;  // the differing pictures, for one contact sheet per sub-folder
  int count = 0, passed = 0;
  for (const fs::path& file : files) {
    QImage ref(QString::fromStdString(fs::path(file).replace_extension(".png").string()));
    if (ref.isNull())
      continue;
    ref = ref.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage ours = DrawSuiteFile(file, ref.width(), ref.height());
    if (outOfScope) {
      ++count;
      continue;
    }
    QImage diff;
    const Outcome o = Compare(ref, ours, &diff, allowed);
    const std::string rel = fs::relative(file, root).string();
    ++count;
    if (o.passed) {
      ++passed;
    } else {
      sheets.push_back(WriteSheet(out / fs::relative(file, root / sub).replace_extension(".png"), ref, ours, diff));
      failing << rel << " " << int(o.share * 1000) / 10.0 << "%\n";
    }
    if (checked)
      departures.Check(rel, o.passed, std::to_string(o.share * 100) + "% of its pixels differ");
  }
  std::ostringstream summary;
  summary << "folder files passed listed\n"
          << sub << " " << count << " " << (outOfScope ? "-" : std::to_string(passed)) << " "
          << (checked ? std::to_string(departures.ExpectedCount()) : "-") << "\n";
  fs::create_directories(out);
  std::ofstream(out / "table.txt") << summary.str();
  std::ofstream(out / "failing.txt") << failing.str();
  WriteContactSheet(out / "contact.png", sheets);
  std::cout << summary.str();
}

TEST_P(SvgSuite, PicturesMatchTheirReferences)
{
  const fs::path root = fs::absolute(wltest::TestData("resvg-test-suite/tests"));
  if (!fs::exists(root))
    GTEST_SKIP() << "test data absent: " << root.string();
  EnsureGuiApp();
  EnsureSuiteFonts();
  std::istringstream subs(GetParam());
  std::string sub;
  while (std::getline(subs, sub, ','))
    if (fs::exists(root / sub))
      CheckSubFolder(root, sub);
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

// A clip path whose children give no outline (none at all, only text, a line, a group of nothing)
// hides the element on the real canvas; one with a shape clips to it.
TEST(SvgClips, AClipPathWithoutAnOutlineHidesTheElement)
{
  EnsureGuiApp();
  struct Case {
    const char* clip;
    bool shown;
  } cases[] = {
      {"<clipPath id='c'/>", false},
      {"<clipPath id='c'><text x='5' y='30' font-size='30'>Text</text></clipPath>", false},
      {"<clipPath id='c'><line x1='0' y1='0' x2='40' y2='40'/></clipPath>", false},
      {"<clipPath id='c'><path d=''/></clipPath>", false},
      {"<clipPath id='c'><rect width='0' height='40'/></clipPath>", false},
      {"<clipPath id='c'><rect x='10' y='10' width='20' height='20'/></clipPath>", true},
  };
  for (const Case& c : cases) {
    const QImage img = DrawSvg(std::string("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'>") +
                                   c.clip + "<rect width='40' height='40' fill='blue' clip-path='url(#c)'/></svg>",
                               40, 40);
    EXPECT_EQ(qAlpha(img.pixel(20, 20)), c.shown ? 255 : 0) << c.clip;
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << c.clip;
    EXPECT_EQ(qAlpha(img.pixel(39, 39)), 0) << c.clip;
  }
}

// A picture that shows itself is drawn nested once and empty inside; a chain of distinct pictures
// stops after eight levels of images.
TEST(SvgImages, SelfShowingPicturesAndLongChainsEnd)
{
  EnsureGuiApp();
  const fs::path dir = fs::absolute("svg-images-test");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string head = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' ";
  std::ofstream(dir / "self.svg") << head << "viewBox='0 0 80 80'><rect width='80' height='80' fill='none' "
                                  << "stroke='black' stroke-width='4'/><image x='20' y='20' width='40' height='40' "
                                  << "xlink:href='" << (dir / "self.svg").string() << "'/></svg>";
  const QImage self = DrawSvg(ReadFile(dir / "self.svg"), 80, 80);
  EXPECT_GT(qAlpha(self.pixel(1, 40)), 200);   // the picture's own frame
  EXPECT_GT(qAlpha(self.pixel(20, 40)), 200);  // drawn once more inside
  EXPECT_EQ(qAlpha(self.pixel(40, 40)), 0);    // and empty inside that
  // Twelve distinct pictures, each a column of its own and an image of the next.
  for (int i = 0; i < 12; ++i)
    std::ofstream(dir / ("c" + std::to_string(i) + ".svg"))
        << head << "viewBox='0 0 20 20'><rect x='" << i << "' width='1' height='20' fill='red'/>"
        << "<image width='20' height='20' xlink:href='" << (dir / ("c" + std::to_string(i + 1) + ".svg")).string()
        << "'/></svg>";
  const QImage chain = DrawSvg(ReadFile(dir / "c0.svg"), 20, 20);
  for (int i = 0; i <= MaxSvgImageDepth; ++i)
    EXPECT_GT(qAlpha(chain.pixel(i, 10)), 200) << i;
  EXPECT_EQ(qAlpha(chain.pixel(MaxSvgImageDepth + 1, 10)), 0);
  EXPECT_EQ(SvgImageDrawDepth(), 0);
}

// Input made to cost as much as the limits allow draws in bounded time and without a fault.
TEST(SvgBadInput, DeepNestsCyclesHugeTileCountsAndRepeatedBrokenData)
{
  EnsureGuiApp();
  const std::string head = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                           "viewBox='0 0 100 100'>";
  // The 256 levels of the reader: 250 groups around ten chained uses of a path with four nested markers and three
  // nested patterns.
  std::string deep = head +
                     "<defs><pattern id='p3' width='0.5' height='0.5'><rect width='9' height='9' fill='red'/>"
                     "</pattern><pattern id='p2' width='0.5' height='0.5'><rect width='9' height='9' "
                     "fill='url(#p3)'/></pattern><pattern id='p1' width='0.5' height='0.5'><rect width='9' "
                     "height='9' fill='url(#p2)'/></pattern>"
                     "<marker id='m'><path d='M0,0 L3,3' stroke='blue' fill='url(#p1)' marker-start='url(#m)' "
                     "marker-end='url(#m)'/></marker>"
                     "<path id='u0' d='M0,0 L50,50 L0,50 z' fill='url(#p1)' marker-start='url(#m)' "
                     "marker-end='url(#m)'/>";
  for (int i = 1; i <= 10; ++i)
    deep += "<g id='u" + std::to_string(i) + "'><use xlink:href='#u" + std::to_string(i - 1) +
            "'/><use xlink:href='#u" + std::to_string(i - 1) + "' x='1'/></g>";
  deep += "</defs>";
  for (int i = 0; i < 250; ++i)
    deep += "<g>";
  deep += "<use xlink:href='#u10'/>";
  for (int i = 0; i < 250; ++i)
    deep += "</g>";
  deep += "</svg>";
  DrawSvg(deep, 100, 100);

  // href cycles of gradients and patterns.
  const QImage cycles = DrawSvg(
      head + "<linearGradient id='g1' xlink:href='#g2'/><linearGradient id='g2' xlink:href='#g1'/>"
             "<pattern id='p1' xlink:href='#p2'/><pattern id='p2' xlink:href='#p1'/>"
             "<rect width='50' height='50' fill='url(#g1)'/><rect y='50' width='50' height='50' fill='url(#p1)'/>"
             "<rect x='50' width='50' height='50' fill='green'/></svg>",
      100, 100);
  EXPECT_EQ(qAlpha(cycles.pixel(25, 25)), 0);
  EXPECT_EQ(cycles.pixel(75, 25), qRgb(0, 128, 0));

  // A pattern of 10^9 tiles over the shape: captured once and repeated.
  const QImage tiles = DrawSvg(head + "<pattern id='p' patternUnits='userSpaceOnUse' width='0.003162' "
                                      "height='0.003162'><rect width='0.002' height='0.002' fill='red'/>"
                                      "</pattern><rect width='100' height='100' fill='url(#p)'/></svg>",
                               100, 100);
  EXPECT_EQ(tiles.width(), 100);

  // One broken data URI used a thousand times.
  std::string broken = head;
  for (int i = 0; i < 1000; ++i)
    broken += "<image width='10' height='10' xlink:href='data:image/png;base64,!!not base64!!'/>";
  broken += "<rect width='5' height='5' fill='blue'/></svg>";
  const QImage shown = DrawSvg(broken, 100, 100);
  EXPECT_EQ(shown.pixel(2, 2), qRgb(0, 0, 255));
}

// A few pictures side by side with their references, for a person to look at.
TEST(SvgSuiteGallery, WritesReferenceAndOursSideBySide)
{
  const fs::path root = wltest::TestData("resvg-test-suite/tests");
  if (!fs::exists(root))
    GTEST_SKIP() << "test data absent: " << root.string();
  EnsureGuiApp();
  const char* names[] = {"paint-servers/linearGradient/gradientTransform.svg",
                         "paint-servers/radialGradient/default-attributes.svg",
                         "paint-servers/pattern/nested-objectBoundingBox.svg",
                         "paint-servers/pattern/pattern-on-child.svg",
                         "painting/marker/with-viewBox-1.svg",
                         "painting/marker/orient=auto-on-M-C-C-4.svg",
                         "text/text-anchor/middle-on-text.svg",
                         "text/tspan/tspan-bbox-1.svg",
                         "structure/image/embedded-svg.svg"};
  QImage sheet(2 * 210, 9 * 210, QImage::Format_ARGB32_Premultiplied);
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

// Sub-folders in groups of about 45 pictures, one CTest case each, so that they run in parallel
// without a process start per small folder.
INSTANTIATE_TEST_SUITE_P(Folders, SvgSuite,
                         testing::Values(
                             "filters/enable-background,filters/feBlend",
                             "filters/feColorMatrix,filters/feComponentTransfer",
                             "filters/feComposite,filters/feConvolveMatrix",
                             "filters/feDiffuseLighting,filters/feDisplacementMap,filters/feDistantLight,filters/feDropShadow,filters/feFlood",
                             "filters/feGaussianBlur,filters/feImage,filters/feMerge",
                             "filters/feMorphology,filters/feOffset,filters/fePointLight,filters/feSpecularLighting",
                             "filters/feSpotLight,filters/feTile,filters/feTurbulence",
                             "filters/filter",
                             "filters/filter-functions",
                             "filters/flood-color,filters/flood-opacity",
                             "masking/clip,masking/clip-rule",
                             "masking/clipPath",
                             "masking/mask",
                             "paint-servers/linearGradient",
                             "paint-servers/pattern",
                             "paint-servers/radialGradient",
                             "paint-servers/stop,paint-servers/stop-color,paint-servers/stop-opacity",
                             "painting/color,painting/context,painting/display",
                             "painting/fill",
                             "painting/fill-opacity,painting/fill-rule,painting/image-rendering,painting/isolation",
                             "painting/marker",
                             "painting/mix-blend-mode,painting/opacity,painting/overflow",
                             "painting/paint-order,painting/shape-rendering,painting/stroke",
                             "painting/stroke-dasharray,painting/stroke-dashoffset,painting/stroke-linecap,painting/stroke-linejoin,painting/stroke-miterlimit",
                             "painting/stroke-opacity,painting/stroke-width,painting/visibility",
                             "shapes/circle,shapes/ellipse,shapes/line",
                             "shapes/path",
                             "shapes/polygon,shapes/polyline",
                             "shapes/rect",
                             "structure/a,structure/defs,structure/g",
                             "structure/image",
                             "structure/style,structure/style-attribute",
                             "structure/svg",
                             "structure/switch,structure/symbol,structure/systemLanguage",
                             "structure/transform,structure/transform-origin",
                             "structure/use",
                             "text/alignment-baseline,text/baseline-shift,text/direction",
                             "text/dominant-baseline,text/font,text/font-family,text/font-kerning",
                             "text/font-size,text/font-size-adjust,text/font-stretch,text/font-style,text/font-variant,text/font-weight,text/glyph-orientation-horizontal,text/glyph-orientation-vertical,text/kerning",
                             "text/lengthAdjust,text/letter-spacing",
                             "text/text",
                             "text/text-anchor,text/text-decoration,text/text-rendering",
                             "text/textLength",
                             "text/textPath",
                             "text/tref,text/tspan,text/unicode-bidi",
                             "text/word-spacing,text/writing-mode"),
                         [](const testing::TestParamInfo<std::string>& i) {
                           std::string n = i.param.substr(0, i.param.find(','));
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return n;
                         });

}  // namespace
