// Drawing SVG pictures: every in-scope picture of the resvg suite, loaded and drawn at its
// reference size, by this renderer on the engine canvas and by librsvg on a cairo surface in the
// same run, one pair per sub-folder; and one path of 10,000 segments through the renderer against
// QPainter filling the same path directly. The suite's fonts are registered for both.
#include <benchmark/benchmark.h>

// The C libraries first: Qt's keyword macros clash with GLib's field names.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Quillon.Canvas.D2D.h"
#include "Quillon.FontDescription.h"
#include "Quillon.SvgImages.h"
#include "Quillon.SvgRenderer.Canvas.h"

namespace fs = std::filesystem;

namespace {

// The environment variable wins over the path compiled in and is read on every call. A relative
// value is resolved against the working folder, so paths must be put to use before a
// TWorkingFolder changes it.
fs::path SuiteRoot()
{
  const char* env = std::getenv("WARDLIGHT_TESTDATA");
  return fs::path(env != nullptr ? env : WARDLIGHT_TESTDATA_DEFAULT) / "resvg-test-suite";
}

// A file that can't be opened gives an empty string and no error, so callers see it as a picture
// without text or a list without entries.
std::string ReadFile(const fs::path& p)
{
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets up what the drawing benchmarks share: the Qt application, the image support and the suite's
// fonts for both renderers. The existing application instance serves as the "already done" mark,
// so the fonts are registered once however many benchmarks call this. The argument count and array
// are static because QGuiApplication keeps referring to them for as long as it lives.
void EnsureApp()
{
  static int argc = 1;
  static char name[] = "bench_svg_render";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() != nullptr)
    return;
  // Must come before the application is constructed, which picks its platform then. The final 0
  // keeps a platform the caller has already set.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  new QGuiApplication(argc, argv);  // lives until the process ends
  RegisterSvgImages();
  const fs::path fonts = SuiteRoot() / "fonts";
  if (fs::exists(fonts)) {
    // This canvas serves only to register the fonts. The benchmarks draw on canvases of their own,
    // so they count on the registration outlasting this one.
    TQuillonD2DCanvas canvas;
    for (const auto& e : fs::directory_iterator(fonts)) {
      if (e.path().extension() != ".ttf")
        continue;
      const std::string bytes = ReadFile(e.path());
      uint64_t handle = 0;
      canvas.AddMemoryFont(bytes.data(), static_cast<int32_t>(bytes.size()), handle);
    }
    // librsvg finds its fonts through fontconfig, which knows nothing of the canvas's memory
    // fonts, so the same folder is added to the current fontconfig configuration as well.
    FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(fonts.c_str()));
  }
  // Starting from the current families keeps whatever fields are not assigned below.
  TQuillonGenericFamilies g = GetGenericFamilies();
  g.SansSerif = "Noto Sans";
  g.Serif = "Noto Serif";
  g.Monospace = "Noto Mono";
  g.Cursive = "Yellowtail";
  g.Fantasy = "Sedgwick Ave Display";
  SetGenericFamilies(g);
}

bool OutOfScope(const std::string& sub)
{
  static const std::set<std::string> folders = {
      "painting/mix-blend-mode", "painting/isolation", "masking/clip", "masking/clip-rule",
      "structure/transform-origin", "painting/stroke-miterlimit", "text/textPath", "text/textLength",
      "text/lengthAdjust", "text/writing-mode", "text/direction", "text/unicode-bidi", "text/tref", "text/kerning",
      "text/font-kerning", "text/font-variant", "text/font-stretch", "text/font-size-adjust", "text/word-spacing",
      "text/alignment-baseline",
  };
  // The two prefixes, 8 and 23 characters long, drop whole families of folders, such as
  // text/glyph-orientation-vertical. The set matches complete names only, so masking/clip is out
  // while masking/clipPath stays in.
  return sub.compare(0, 8, "filters/") == 0 || sub.compare(0, 23, "text/glyph-orientation-") == 0 ||
         folders.count(sub) != 0;
}

// One picture read into memory. W and H come from the reference PNG beside it, not from the SVG's
// own width and height; Dir is where its relative image references start.
struct Picture {
  std::string Name;
  std::string Text;
  std::string Dir;
  int W = 0, H = 0;
};

// Reads a sub-folder, with the folders below it, before any timing starts, so file access stays
// out of the figures. A missing folder gives an empty list, which callers must check before taking
// the first element. The order is that of the directory iterator, which is unspecified.
std::vector<Picture> LoadFolder(const std::string& sub)
{
  std::vector<Picture> out;
  const fs::path dir = SuiteRoot() / "tests" / sub;
  if (!fs::exists(dir))
    return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().extension() != ".svg")
      continue;
    // replace_extension changes the path in place, hence the copy. A missing or unreadable PNG
    // gives an invalid size, and the picture is then left out because there is no reference size
    // to draw it at.
    const QSize size =
        QImageReader(QString::fromStdString(fs::path(e.path()).replace_extension(".png").string())).size();
    if (!size.isValid())
      continue;
    out.push_back({e.path().filename().string(), ReadFile(e.path()), e.path().parent_path().string(), size.width(), size.height()});
  }
  return out;
}

// The pictures are drawn with their folder as the working folder (relative image references).
class TWorkingFolder {
public:
  // The old folder is stored by the member initialiser before the body changes it, and the
  // destructor puts it back on every way out of the scope. The working folder belongs to the whole
  // process, so at most one of these should be in effect at a time unless they are strictly
  // nested.
  explicit TWorkingFolder(const std::string& dir) : before_(fs::current_path()) { fs::current_path(dir); }
  ~TWorkingFolder() { fs::current_path(before_); }

private:
  fs::path before_;
};

void BM_Ours(benchmark::State& state, std::string sub)
{
  EnsureApp();
  const std::vector<Picture> pictures = LoadFolder(sub);
  if (pictures.empty()) {
    state.SkipWithError("suite absent");
    return;
  }
  // Made once, outside the loop, so that changing folders is not measured; the check above
  // guarantees that there is a first picture.
  TWorkingFolder folder(pictures.front().Dir);
  TQuillonD2DCanvas canvas;
  for (auto _ : state) {
    for (const Picture& p : pictures) {
      // Opening and closing the surface is timed with each picture, as creating and destroying the
      // cairo surface is in BM_Librsvg, so the pair compares the same work: surface, loading and
      // drawing.
      canvas.BeginOffscreen(p.W, p.H, TQuillonWebColor::Transparent());
      {
        // The inner block destroys the renderer while the surface it drew on is still open;
        // EndOffscreen comes only afterwards.
        TQuillonSvgCanvasRenderer r(&canvas);
        float w, h;
        if (r.LoadFromString(p.Text, w, h))
          r.Draw(0, 0, float(p.W), float(p.H));
      }
      canvas.EndOffscreen();
    }
  }
  // The number of pictures in one iteration, not multiplied by the iterations; dividing the time
  // by it gives the mean per picture.
  state.counters["files"] = double(pictures.size());
}

// Each picture of a sub-folder drawn 20 times by both, the five where this renderer is slowest
// against librsvg printed first: what a folder's ratio comes from.
void BM_SlowestFiles(benchmark::State& state, std::string sub)
{
  EnsureApp();
  std::vector<Picture> pictures = LoadFolder(sub);
  TQuillonD2DCanvas canvas;
  // Milliseconds for one load and draw, each the mean of 20.
  struct Row {
    double ours, peer;
    std::string name;
  };
  std::vector<Row> rows;
  for (auto _ : state) {
    rows.clear();
    for (size_t i = 0; i < pictures.size(); ++i) {
      const Picture& p = pictures[i];
      // Declared inside the loop, so the old folder is back before the next picture's folder,
      // which may be a relative path, is entered.
      TWorkingFolder folder(p.Dir);
      // Three time stamps bound two spans: t0 to t1 is this renderer, t1 to t2 librsvg. Each round
      // includes surface, parsing and drawing, so 50 ms for 20 rounds is recorded as 2.5 ms.
      const auto t0 = std::chrono::steady_clock::now();
      for (int k = 0; k < 20; ++k) {
        canvas.BeginOffscreen(p.W, p.H, TQuillonWebColor::Transparent());
        {
          TQuillonSvgCanvasRenderer r(&canvas);
          float w, h;
          if (r.LoadFromString(p.Text, w, h))
            r.Draw(0, 0, float(p.W), float(p.H));
        }
        canvas.EndOffscreen();
      }
      const auto t1 = std::chrono::steady_clock::now();
      for (int k = 0; k < 20; ++k) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.W, p.H);
        cairo_t* cr = cairo_create(surface);
        RsvgHandle* handle =
            rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(p.Text.data()), p.Text.size(), nullptr);
        if (handle != nullptr) {
          const RsvgRectangle viewport{0, 0, double(p.W), double(p.H)};
          rsvg_handle_render_document(handle, cr, &viewport, nullptr);
          g_object_unref(handle);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
      }
      const auto t2 = std::chrono::steady_clock::now();
      rows.push_back({std::chrono::duration<double, std::milli>(t1 - t0).count() / 20,
                      std::chrono::duration<double, std::milli>(t2 - t1).count() / 20,
                      p.Name});
    }
  }
  // Sorted by the difference in milliseconds, not by the ratio: 3.0 against 1.0 (2.0 apart) comes
  // before 0.5 against 0.1 (0.4 apart), although the second is five times slower. These are the
  // pictures that weigh most in the folder's total.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.ours - a.peer > b.ours - b.peer; });
  for (size_t i = 0; i < rows.size() && i < 5; ++i)
    std::fprintf(stderr, "%s %s: ours %.2f ms, librsvg %.2f ms\n", sub.c_str(), rows[i].name.c_str(), rows[i].ours,
                 rows[i].peer);
}

// Not a timing: for every listed departure of the suite runner, whether librsvg draws the picture
// as this renderer does (the runner's measure: a channel off by more than 32 in at most 0.5% of
// the pixels). The list is read from the source tree (WL_SVG_DEPARTURES names another).
void BM_DeparturesAgainstLibrsvg(benchmark::State& state)
{
  EnsureApp();
  const char* env = std::getenv("WL_SVG_DEPARTURES");
  const fs::path list = env != nullptr ? fs::path(env)
                                        : fs::path(WARDLIGHT_SOURCE_DIR) / "tests/engine/svg/suite-departures.txt";
  // Opened once, before the loop, and read to its end by the first iteration; a second would find
  // no lines and add nothing. The benchmark is therefore registered with a single iteration.
  std::istringstream in(ReadFile(list));
  TQuillonD2DCanvas canvas;
  int same = 0, differ = 0;
  for (auto _ : state) {
    std::string line;
    while (std::getline(in, line)) {
      // An entry is a picture's path below the suite's tests folder, then a tab; what follows the
      // tab is not used. Empty lines, lines starting with # and lines without a tab are passed
      // over.
      const size_t tab = line.find('\t');
      if (line.empty() || line[0] == '#' || tab == std::string::npos)
        continue;
      const fs::path file = SuiteRoot() / "tests" / line.substr(0, tab);
      const QSize size = QImageReader(QString::fromStdString(fs::path(file).replace_extension(".png").string())).size();
      if (!size.isValid())
        continue;
      const std::string text = ReadFile(file);
      TWorkingFolder folder(file.parent_path().string());
      QImage ours(size, QImage::Format_ARGB32_Premultiplied);
      canvas.BeginOffscreen(size.width(), size.height(), TQuillonWebColor::Transparent());
      {
        TQuillonSvgCanvasRenderer r(&canvas);
        float w, h;
        if (r.LoadFromString(text, w, h))
          r.Draw(0, 0, float(size.width()), float(size.height()));
      }
      void* bits = nullptr;
      int32_t bw = 0, bh = 0, stride = 0;
      // The pixels have to be copied while the offscreen target is still open. Copying goes row by
      // row because the two strides may differ, and is limited to the smaller width and height so
      // that neither buffer is overrun; a pixel takes 4 bytes.
      if (canvas.LockTargetBits(bits, bw, bh, stride)) {
        for (int y = 0; y < std::min(size.height(), bh); ++y)
          std::memcpy(ours.scanLine(y), static_cast<const uint8_t*>(bits) + size_t(y) * stride,
                      size_t(std::min(size.width(), bw)) * 4);
        canvas.UnlockTargetBits(bits);
      }
      canvas.EndOffscreen();
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width(), size.height());
      cairo_t* cr = cairo_create(surface);
      if (RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(),
                                                         nullptr)) {
        const RsvgRectangle viewport{0, 0, double(size.width()), double(size.height())};
        rsvg_handle_render_document(handle, cr, &viewport, nullptr);
        g_object_unref(handle);
      }
      // cairo requires a flush before the pixels are read directly, so that pending drawing
      // reaches the memory.
      cairo_surface_flush(surface);
      const unsigned char* peer = cairo_image_surface_get_data(surface);
      const int peerStride = cairo_image_surface_get_stride(surface);
      int64_t bad = 0;
      for (int y = 0; y < size.height(); ++y) {
        // Both buffers hold premultiplied ARGB as 32-bit words in native byte order, so the same
        // shift picks the same channel in each, alpha included. A channel at 0x40 against 0x60 is
        // 32 apart and still passes; against 0x61 it is 33 apart and fails. A pixel counts once,
        // however many of its channels fail.
        const auto* a = reinterpret_cast<const uint32_t*>(ours.constScanLine(y));
        const auto* b = reinterpret_cast<const uint32_t*>(peer + size_t(y) * peerStride);
        for (int x = 0; x < size.width(); ++x) {
          bool differs = false;
          for (int sh = 0; sh < 32; sh += 8)
            differs |= std::abs(int((a[x] >> sh) & 0xFF) - int((b[x] >> sh) & 0xFF)) > 32;
          bad += differs ? 1 : 0;
        }
      }
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
      // The limit is inclusive: of a 200 x 200 picture's 40,000 pixels, 200 may differ and the two
      // are still alike, but 201 make them different.
      const bool alike = double(bad) <= 0.005 * size.width() * size.height();
      (alike ? same : differ) += 1;
      std::printf("%s %s\n", alike ? "SAME  " : "DIFFER", line.substr(0, tab).c_str());
    }
  }
  state.counters["same"] = same;
  state.counters["differ"] = differ;
}

// The counterpart of BM_Ours: the same list from LoadFolder, the same sizes and the same span of
// work, so that the two figures of a sub-folder can be set side by side.
void BM_Librsvg(benchmark::State& state, std::string sub)
{
  EnsureApp();
  const std::vector<Picture> pictures = LoadFolder(sub);
  if (pictures.empty()) {
    state.SkipWithError("suite absent");
    return;
  }
  TWorkingFolder folder(pictures.front().Dir);
  for (auto _ : state) {
    for (const Picture& p : pictures) {
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.W, p.H);
      cairo_t* cr = cairo_create(surface);
      // GLib wants the error pointer null before each call that may set it. A failed load sets it
      // and leaves the handle null, so the render call is skipped and never receives an error
      // already set. It is declared per picture and released below.
      GError* error = nullptr;
      RsvgHandle* handle =
          rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(p.Text.data()), p.Text.size(), &error);
      if (handle != nullptr) {
        // The viewport covers the whole surface, which makes librsvg fit the document to the
        // reference size, as the Draw call does in BM_Ours.
        const RsvgRectangle viewport{0, 0, double(p.W), double(p.H)};
        rsvg_handle_render_document(handle, cr, &viewport, &error);
        g_object_unref(handle);
      }
      if (error != nullptr)
        g_error_free(error);
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
    }
  }
  state.counters["files"] = double(pictures.size());
}

// A curve that crosses itself many times, flattened into 10,000 line segments. Its points stay
// between 6 and 506 on both axes, inside the 512-pixel square; the first one, at t = 0, is (256,
// 256), reached by a line from the origin.
std::string TenThousandSegmentPath()
{
  std::string d = "M 0 0";
  for (int i = 0; i < 10000; ++i) {
    const double t = i * 0.0137;
    d += " L " + std::to_string(256 + 250 * std::cos(t * 7.3) * std::sin(t)) + " " +
         std::to_string(256 + 250 * std::sin(t * 5.1));
  }
  return d + " Z";
}

void BM_PathThroughRenderer(benchmark::State& state)
{
  EnsureApp();
  const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 512 512'><path fill='#3366cc' d='" +
                           TenThousandSegmentPath() + "'/></svg>";
  TQuillonD2DCanvas canvas;
  TQuillonSvgCanvasRenderer r(&canvas);
  float w, h;
  r.LoadFromString(text, w, h);
  // Loading and opening the surface lie outside the loop, so only Draw is measured, each time over
  // the result of the one before.
  canvas.BeginOffscreen(512, 512, TQuillonWebColor::Transparent());
  for (auto _ : state)
    r.Draw(0, 0, 512, 512);
  canvas.EndOffscreen();
}

void BM_PathThroughQPainter(benchmark::State& state)
{
  EnsureApp();
  std::vector<QPointF> points;
  {
    // Taking the points from the engine's own parser gives QPainter the same coordinates, and
    // doing it here keeps parsing out of the timing. The numbers are read in pairs; a command
    // without any, such as the closing one, adds no point. The first point is the M, which moveTo
    // needs below.
    const TQuillonSvgPathCmdList cmds = TQuillonSvgRendererBase::ParsePathData(TenThousandSegmentPath());
    for (const TQuillonSvgPathCmd& c : cmds)
      for (size_t i = 0; i + 1 < c.Numbers.size(); i += 2)
        points.emplace_back(c.Numbers[i], c.Numbers[i + 1]);
  }
  QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // QPainter draws without antialiasing unless asked, which would make its fill cheaper.
  painter.setRenderHint(QPainter::Antialiasing);
  for (auto _ : state) {
    // The path is rebuilt in every iteration, so its construction counts along with the fill.
    QPainterPath path;
    path.moveTo(points[0]);
    for (size_t i = 1; i < points.size(); ++i)
      path.lineTo(points[i]);
    path.closeSubpath();
    // SVG fills by the nonzero rule unless told otherwise, while QPainterPath starts with
    // odd-even. On a path that crosses itself the two cover different areas, so the rule is set to
    // match the SVG picture.
    path.setFillRule(Qt::WindingFill);
    painter.fillPath(path, QColor(0x33, 0x66, 0xcc));
  }
}

// The cost of one picture: a 500 × 500 surface alone (0), with one thin stroked triangle (1), with
// the same triangle filled (2).
std::string TrianglePicture(int64_t kind)
{
  // Kinds 0 and 1 give the same text; for 0 the callers leave out the drawing. The 200-unit view
  // box on a 500-pixel surface scales by 2.5, so the default stroke of 1 unit is 2.5 pixels wide.
  return std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 200'><path d='M 20 40 L 160 180 "
                     "L 30 150 Z' ") +
         (kind == 2 ? "fill='green'" : "fill='none' stroke='green'") + "/></svg>";
}

void BM_TriangleOurs(benchmark::State& state)
{
  EnsureApp();
  TQuillonD2DCanvas canvas;
  for (auto _ : state) {
    canvas.BeginOffscreen(500, 500, TQuillonWebColor::Transparent());
    {
      TQuillonSvgCanvasRenderer r(&canvas);
      float w, h;
      // Loading comes first in the condition, so kind 0 still parses the picture: its figure is
      // surface plus loading, and the step from 0 to 1 or 2 is the drawing alone.
      if (r.LoadFromString(TrianglePicture(state.range(0)), w, h) && state.range(0) != 0)
        r.Draw(0, 0, 500, 500);
    }
    canvas.EndOffscreen();
  }
}

// Needs no EnsureApp: cairo and librsvg work without Qt, and the triangle has no text that would
// call for the suite's fonts.
void BM_TriangleLibrsvg(benchmark::State& state)
{
  const std::string text = TrianglePicture(state.range(0));
  for (auto _ : state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 500, 500);
    cairo_t* cr = cairo_create(surface);
    if (RsvgHandle* handle =
            rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), nullptr)) {
      const RsvgRectangle viewport{0, 0, 500, 500};
      // As in BM_TriangleOurs, kind 0 parses the document but does not render it.
      if (state.range(0) != 0)
        rsvg_handle_render_document(handle, cr, &viewport, nullptr);
      g_object_unref(handle);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
}

BENCHMARK(BM_TriangleOurs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TriangleLibrsvg)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeparturesAgainstLibrsvg)->Iterations(1);
BENCHMARK(BM_PathThroughRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathThroughQPainter)->Unit(benchmark::kMillisecond);

// One pair per in-scope sub-folder of the suite.
const int registered = [] {
  // This runs while the program's static objects are initialised, before main, so the benchmarks
  // are known by the time the library selects which to run. No file is touched here; an absent
  // suite shows only when a benchmark runs. Each name ends in the sub-folder, so a filter such as
  // shapes/rect picks its whole group.
  const char* subs[] = {"masking/clipPath", "masking/mask", "paint-servers/linearGradient", "paint-servers/pattern",
                        "paint-servers/radialGradient", "paint-servers/stop", "paint-servers/stop-color",
                        "paint-servers/stop-opacity", "painting/color", "painting/context", "painting/display",
                        "painting/fill", "painting/fill-opacity", "painting/fill-rule", "painting/image-rendering",
                        "painting/marker", "painting/opacity", "painting/overflow", "painting/paint-order",
                        "painting/shape-rendering", "painting/stroke", "painting/stroke-dasharray",
                        "painting/stroke-dashoffset", "painting/stroke-linecap", "painting/stroke-linejoin",
                        "painting/stroke-opacity", "painting/stroke-width", "painting/visibility", "shapes/circle",
                        "shapes/ellipse", "shapes/line", "shapes/path", "shapes/polygon", "shapes/polyline",
                        "shapes/rect", "structure/a", "structure/defs", "structure/g", "structure/image",
                        "structure/style", "structure/style-attribute", "structure/svg", "structure/switch",
                        "structure/symbol", "structure/systemLanguage", "structure/transform", "structure/use",
                        "text/baseline-shift", "text/dominant-baseline", "text/font", "text/font-family",
                        "text/font-size", "text/font-style", "text/font-weight", "text/letter-spacing",
                        "text/text", "text/text-anchor", "text/text-decoration", "text/text-rendering",
                        "text/tspan"};
  for (const char* sub : subs) {
    if (OutOfScope(sub))
      continue;
    benchmark::RegisterBenchmark((std::string("Ours/") + sub).c_str(), BM_Ours, std::string(sub))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Librsvg/") + sub).c_str(), BM_Librsvg, std::string(sub))
        ->Unit(benchmark::kMillisecond);
    // One iteration is enough, as it already draws every picture 20 times with each renderer, and
    // more would print the list again only for the last.
    benchmark::RegisterBenchmark((std::string("SlowestFiles/") + sub).c_str(), BM_SlowestFiles, std::string(sub))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  // The value means nothing; initialising the constant is what makes the registration run.
  return 0;
}();

}  // namespace
