// Text and borders on the Qt canvas against Qt drawing and measuring directly, in the same run.
#include <benchmark/benchmark.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <string>
#include <vector>

#include "Quillon.Canvas.D2D.h"

namespace {

// Compares text measuring, line breaking and border drawing through TQuillonD2DCanvas with Qt
// doing comparable work on the same input. Words, Paragraph and Boxes supply that input, while
// Font and QtFont describe one face and size to the two sides. Each benchmark first calls App,
// because Qt's font code needs a QGuiApplication, and prepares its strings and fonts before the
// timed loop.
void App()
{
  // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so these are
  // static rather than locals of the call.
  static int argc = 1;
  static char name[] = "bench_canvas_fonts";
  static char* argv[] = {name, nullptr};
  // Later calls find the instance and do nothing. The application is not deleted and lasts until
  // the process ends.
  if (QGuiApplication::instance() == nullptr)
    new QGuiApplication(argc, argv);
}

// Returns 128 distinct words: 16 base words in 8 rounds. Round 0 leaves them plain and later
// rounds append their number, so "grade" is followed by "grade1" up to "grade7".
std::vector<std::string> Words()
{
  const char* base[] = {"certificate", "expires", "example.org", "Wardlight", "grade", "issuer", "chain", "TLS",
                        "renewal", "monitoring", "host", "warning", "critical", "days", "revoked", "trusted"};
  std::vector<std::string> words;
  for (int i = 0; i < 8; ++i)
    for (const char* w : base)
      words.push_back(std::string(w) + (i ? std::to_string(i) : ""));
  return words;
}

const std::string Paragraph =
    "The certificate of example.org expires in twelve days; renew it before the warning turns red and every report "
    "marks the host. Wardlight checks each host on its schedule, keeps the history of every check and grades the "
    "chain, the protocol versions and the key.";

// Family and size must stay equal to those in QtFont, or the two sides measure different glyphs.
// The metrics GetFont fills in are not needed here.
TQuillonFontHandle Font(TQuillonD2DCanvas& c)
{
  TQuillonFontDescription d;
  d.Init();
  d.Family = "DejaVu Sans";
  d.Size = 13;
  TQuillonFontMetrics m;
  return c.GetFont(d, m);
}

// setPixelSize rather than a point size keeps the 13 independent of the screen's resolution.
QFont QtFont()
{
  QFont f("DejaVu Sans");
  f.setPixelSize(13);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// An untimed pass asks for every word once, so the timed loop repeats only widths this canvas has
// already been asked for.
void BM_TextWidthWarmCache(benchmark::State& state)
{
  App();
  TQuillonD2DCanvas canvas;
  const TQuillonFontHandle f = Font(canvas);
  const auto words = Words();
  for (const auto& w : words)
    canvas.TextWidth(w, f);
  for (auto _ : state)
    for (const auto& w : words)
      benchmark::DoNotOptimize(canvas.TextWidth(w, f));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_TextWidthWarmCache);

// Conversion to QString happens before timing, so the loop holds nothing but horizontalAdvance.
void BM_QFontMetricsHorizontalAdvance(benchmark::State& state)
{
  App();
  const QFontMetricsF metrics(QtFont());
  std::vector<QString> words;
  for (const auto& w : Words())
    words.push_back(QString::fromStdString(w));
  for (auto _ : state)
    for (const auto& w : words)
      benchmark::DoNotOptimize(metrics.horizontalAdvance(w));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_QFontMetricsHorizontalAdvance);

// Uses MeasureText where the warm benchmark uses TextWidth, and makes no pass over the words
// before timing starts.
void BM_MeasureTextCold(benchmark::State& state)
{
  App();
  TQuillonD2DCanvas canvas;
  const TQuillonFontHandle f = Font(canvas);
  const auto words = Words();
  for (auto _ : state)
    for (const auto& w : words)
      benchmark::DoNotOptimize(canvas.MeasureText(w, f));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_MeasureTextCold);

void BM_BareQTextLayout(benchmark::State& state)
{
  App();
  const QFont font = QtFont();
  std::vector<QString> words;
  for (const auto& w : Words())
    words.push_back(QString::fromStdString(w));
  for (auto _ : state)
    for (const auto& w : words) {
      // A new layout for each word makes Qt shape the text every time instead of reusing a
      // finished layout.
      QTextLayout layout(w, font);
      layout.beginLayout();
      QTextLine line = layout.createLine();
      // The width is far beyond that of any word here, so each stays on one line and
      // naturalTextWidth gives its full advance.
      line.setLineWidth(1e6);
      layout.endLayout();
      benchmark::DoNotOptimize(line.naturalTextWidth());
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_BareQTextLayout);

void BM_BreakLines(benchmark::State& state)
{
  App();
  TQuillonD2DCanvas canvas;
  const TQuillonFontHandle f = Font(canvas);
  // Declared outside the loop, so one container serves every iteration.
  TQuillonTextEnds ends;
  for (auto _ : state) {
    canvas.BreakLines(Paragraph, f, 200, false, ends);
    benchmark::DoNotOptimize(ends.data());
  }
}
BENCHMARK(BM_BreakLines);

void BM_QTextLayoutBreaking(benchmark::State& state)
{
  App();
  const QFont font = QtFont();
  const QString text = QString::fromStdString(Paragraph);
  for (auto _ : state) {
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words where possible and inside a word only when it does not fit the line
    // alone.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int total = 0;
    for (;;) {
      // createLine returns an invalid line once the text is used up, which is the only way out of
      // this loop.
      QTextLine line = layout.createLine();
      if (!line.isValid())
        break;
      // The width must be set before the next createLine, since it decides how much text this line
      // takes and where the next begins. 200 matches BM_BreakLines.
      line.setLineWidth(200);
      total += line.textLength();
    }
    layout.endLayout();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_QTextLayoutBreaking);

struct Box {
  float x, y, w, h, width, radius;
  uint8_t style;
};

std::vector<Box> Boxes()
{
  std::vector<Box> boxes;
  const uint8_t styles[] = {BorderStyleSolid, BorderStyleDashed, BorderStyleDotted, BorderStyleDouble,
                            BorderStyleSolid};
  // Every box stays inside the 1920 × 1080 target: x is at most 1799 plus 60, y at most 999 plus
  // 40. Box 50 lands at x 1850 % 1800 = 50 and y 2650 % 1000 = 650, with width 3, square corners
  // and a solid style.
  for (int i = 0; i < 1000; ++i)
    boxes.push_back(Box{static_cast<float>((i * 37) % 1800), static_cast<float>((i * 53) % 1000), 60, 40,
                        static_cast<float>(1 + i % 4), (i % 3 == 0) ? 8.0f : 0.0f, styles[i % 5]});
  return boxes;
}

void BM_BordersThroughCanvas(benchmark::State& state)
{
  App();
  const auto boxes = Boxes();
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  TQuillonD2DCanvas canvas;
  for (auto _ : state) {
    target.fill(Qt::white);
    QPainter painter(&target);
    // The canvas draws through the painter only between BeginPaint and EndPaint. The painter is
    // made anew in each iteration and ends with it, before the image is filled again.
    canvas.BeginPaint(&painter);
    for (const Box& b : boxes) {
      TQuillonBorders borders;
      borders.Init(b.width, b.style, TQuillonWebColor::Create(40, 90, 160, 255));
      borders.Radius.TopLeftX = borders.Radius.TopLeftY = borders.Radius.BottomRightX = borders.Radius.BottomRightY =
          b.radius;
      canvas.DrawBorders(borders, TQuillonPosition::Create(b.x, b.y, b.w, b.h), false);
    }
    canvas.EndPaint();
  }
}
BENCHMARK(BM_BordersThroughCanvas)->Unit(benchmark::kMillisecond);

// The same rings and dashed lines drawn directly: rings as odd-even fills, dotted and dashed
// sides as stroked lines with the same fitted patterns (rounded ones along the middle line).
void BM_BordersDirectlyWithQPainter(benchmark::State& state)
{
  App();
  const auto boxes = Boxes();
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  const QColor color(40, 90, 160);
  for (auto _ : state) {
    target.fill(Qt::white);
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    for (const Box& b : boxes) {
      const QRectF outer(b.x, b.y, b.w, b.h);
      const QRectF inner = outer.adjusted(b.width, b.width, -b.width, -b.width);
      const double r = b.radius;
      if (b.style == BorderStyleSolid || b.style == BorderStyleDouble) {
        QPainterPath ring;
        // Odd-even filling leaves the inner rectangle empty. Its radius shrinks by the border
        // width and stops at 0: radius 8 with width 3 gives 5.
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRoundedRect(outer, r, r);
        ring.addRoundedRect(inner, std::max(0.0, r - b.width), std::max(0.0, r - b.width));
        p.fillPath(ring, color);
        continue;
      }
      // A stroke is centred on its path, so moving the path in by half the width keeps the line
      // within the outer rectangle.
      const QRectF mid = outer.adjusted(b.width / 2, b.width / 2, -b.width / 2, -b.width / 2);
      QPen pen(color, b.width, Qt::SolidLine, b.style == BorderStyleDotted ? Qt::RoundCap : Qt::FlatCap);
      // Dash lengths count in pen widths. The tiny dash with round caps becomes a dot; at width 3,
      // {2, 1} means 6 pixels drawn and 3 left out.
      if (b.style == BorderStyleDotted)
        pen.setDashPattern({0.01, 2});
      else
        pen.setDashPattern({2, 1});
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      if (r > 0)
        p.drawRoundedRect(mid, r, r);
      else
        p.drawRect(mid);
    }
  }
}
BENCHMARK(BM_BordersDirectlyWithQPainter)->Unit(benchmark::kMillisecond);

}  // namespace
