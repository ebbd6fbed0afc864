// Text on the Qt canvas: fonts and their metrics, measuring, line breaking, drawing, outlines and
// fonts held in memory, with the DejaVu families pinned as the generic ones.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>
#include <fstream>
#include <iterator>

#include "GuiApp.h"
#include "PixelHelpers.h"
#include "Quillon.DrawingCanvas.h"

using namespace wltest;

namespace {

const TQuillonWebColor Black = TQuillonWebColor::Black();

TQuillonFontDescription FontDesc(const std::string& family, float size, int weight = 400, uint8_t variant = 0)
{
  TQuillonFontDescription d;
  d.Init();
  d.Family = family;
  d.Size = size;
  d.Weight = weight;
  d.Variant = variant;
  return d;
}

// The natural width Qt's own layout gives a text at a size: laid out at 100 times the size
// without hinting, so that the 1/64-pixel rounding of each advance vanishes, and scaled back.
double QtWidth(const QString& text, int pixels)
{
  QFont f("DejaVu Sans");
  f.setPixelSize(pixels * 100);
  f.setHintingPreference(QFont::PreferNoHinting);
  QTextLayout layout(text, f);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setUseDesignMetrics(true);
  option.setFlags(QTextOption::IncludeTrailingSpaces);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(1e6);
  layout.endLayout();
  return line.naturalTextWidth() / 100;
}

// The sum of the design advances at the exact size (no kerning, no shaping).
double RawWidth(const QString& text, double pixels)
{
  QFont f("DejaVu Sans");
  f.setPixelSize(16);
  QRawFont raw = QRawFont::fromFont(f);
  raw.setPixelSize(pixels * 100);  // each advance is rounded to 1/64 pixel
  double sum = 0;
  for (const QPointF& a : raw.advancesForGlyphIndexes(raw.glyphIndexesForString(text), QRawFont::UseDesignMetrics))
    sum += a.x();
  return sum / 100;
}

int16_t Be16(const QByteArray& b, int at)
{
  return static_cast<int16_t>((static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]));
}

class CanvasText : public ::testing::Test {
protected:
  void SetUp() override
  {
    EnsureGuiApp();
    canvas = std::make_unique<TQuillonD2DCanvas>();
    SetGenericFamilies(TQuillonGenericFamilies{});  // DejaVu for every generic family
  }
  TQuillonFontHandle Font(const TQuillonFontDescription& d)
  {
    TQuillonFontMetrics m;
    return canvas->GetFont(d, m);
  }
  std::unique_ptr<TQuillonD2DCanvas> canvas;
};

}  // namespace

TEST_F(CanvasText, MeasureTextIsQtsNaturalWidth)
{
  const TQuillonFontHandle f = Font(FontDesc("DejaVu Sans", 13));
  ASSERT_NE(f, 0u);
  for (const char* text : {"Hello, world", "Certificate f\xC3\xBCr example.org", "ab ", "W"})
    EXPECT_NEAR(canvas->MeasureText(text, f), QtWidth(QString::fromUtf8(text), 13), 0.01) << text;
  EXPECT_EQ(canvas->MeasureText("", f), 0);
  EXPECT_GT(canvas->MeasureText("ab ", f), canvas->MeasureText("ab", f));  // a trailing blank counts
  const TQuillonFontHandle f135 = Font(FontDesc("DejaVu Sans", 13.5f));
  EXPECT_NEAR(canvas->MeasureText("iiiiiiiiii", f135), RawWidth("iiiiiiiiii", 13.5), 0.01);
  EXPECT_NEAR(canvas->MeasureText("0123456789", f135), RawWidth("0123456789", 13.5), 0.01);
  EXPECT_EQ(canvas->MeasureText("ab", 0), 0);
}

TEST_F(CanvasText, FractionalSizesMeasureExactly)
{
  const TQuillonFontHandle f13 = Font(FontDesc("DejaVu Sans", 13));
  const TQuillonFontHandle f135 = Font(FontDesc("DejaVu Sans", 13.5f));
  for (const char* text : {"Hello, world", "iiiiiiiiii", "expires in 12 days"})
    EXPECT_NEAR(canvas->MeasureText(text, f135), canvas->MeasureText(text, f13) * 13.5 / 13, 0.01) << text;
}

TEST_F(CanvasText, MetricsComeFromTheFontsTables)
{
  TQuillonFontMetrics m;
  ASSERT_NE(canvas->GetFont(FontDesc("DejaVu Sans", 20), m), 0u);
  QFont qf("DejaVu Sans");
  qf.setPixelSize(20);
  const QRawFont raw = QRawFont::fromFont(qf);
  const QByteArray hhea = raw.fontTable("hhea");
  ASSERT_GE(hhea.size(), 10);
  const double k = 20.0 / raw.unitsPerEm();
  EXPECT_NEAR(m.Ascent, Be16(hhea, 4) * k, 1.0 / 64);
  EXPECT_NEAR(m.Descent, -Be16(hhea, 6) * k, 1.0 / 64);
  EXPECT_NEAR(m.Height, (Be16(hhea, 4) - Be16(hhea, 6) + Be16(hhea, 8)) * k, 1.0 / 64);
  EXPECT_GT(m.XHeight, 0);
  EXPECT_EQ(m.FontSize, 20);
  EXPECT_EQ(m.ChWidth, 12);
  EXPECT_TRUE(m.DrawSpaces);
  EXPECT_FLOAT_EQ(m.SubShift, m.Ascent * 0.25f);
}

TEST_F(CanvasText, WeightsFamiliesAndFailures)
{
  // Weights are clamped to 1..950: 0 draws as 1 and 1000 as 950.
  EXPECT_EQ(canvas->MeasureText("Wardlight", Font(FontDesc("DejaVu Sans", 14, 0))),
            canvas->MeasureText("Wardlight", Font(FontDesc("DejaVu Sans", 14, 1))));
  EXPECT_EQ(canvas->MeasureText("Wardlight", Font(FontDesc("DejaVu Sans", 14, 1000))),
            canvas->MeasureText("Wardlight", Font(FontDesc("DejaVu Sans", 14, 950))));
  EXPECT_GT(canvas->MeasureText("Wardlight", Font(FontDesc("DejaVu Sans", 14, 700))),
            canvas->MeasureText("Wardlight", Font(FontDesc("DejaVu Sans", 14, 400))));
  // An unknown family falls back to the sans-serif family, metrics included.
  TQuillonFontMetrics unknown, sans;
  canvas->GetFont(FontDesc("No Such Family, Neither This", 16), unknown);
  canvas->GetFont(FontDesc("DejaVu Sans", 16), sans);
  EXPECT_EQ(unknown.Ascent, sans.Ascent);
  EXPECT_EQ(unknown.Height, sans.Height);
  // A size that is not above 0 makes no font.
  TQuillonFontMetrics none;
  EXPECT_EQ(canvas->GetFont(FontDesc("DejaVu Sans", 0), none), 0u);
  EXPECT_EQ(canvas->GetFont(FontDesc("DejaVu Sans", std::nanf("")), none), 0u);
  EXPECT_EQ(none.Height, 0);
}

TEST_F(CanvasText, SmallCapitals)
{
  const TQuillonFontHandle caps = Font(FontDesc("DejaVu Sans", 20, 400, 1));
  const TQuillonFontHandle plain = Font(FontDesc("DejaVu Sans", 20));
  const TQuillonFontHandle small = Font(FontDesc("DejaVu Sans", 16));
  // Hello is measured as HELLO with its last four letters at 80 % of the size.
  EXPECT_NEAR(canvas->MeasureText("Hello", caps), canvas->MeasureText("H", plain) + canvas->MeasureText("ELLO", small),
              0.3);
  // Each unit is upper-cased alone: ß has no single capital, stays ß and keeps the full size.
  EXPECT_NEAR(canvas->MeasureText("\xC3\x9F", caps), canvas->MeasureText("\xC3\x9F", plain), 0.01);
  TQuillonTextEnds ends{1};
  EXPECT_FALSE(canvas->BreakLines("Hello world", caps, 30, false, ends));
  EXPECT_TRUE(ends.empty());
}

TEST_F(CanvasText, BreakLinesGivesUtf8Ends)
{
  const TQuillonFontHandle f = Font(FontDesc("DejaVu Sans", 13));
  TQuillonTextEnds ends;
  const float oneWord = canvas->MeasureText("abcd ", f) + 1;
  ASSERT_TRUE(canvas->BreakLines("abcd efgh", f, oneWord, false, ends));
  EXPECT_EQ(ends, (TQuillonTextEnds{5, 9}));
  // é, €, 😀 (two UTF-16 units, four bytes) and x, one per line.
  ASSERT_TRUE(canvas->BreakLines("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x", f, 1, false, ends));
  EXPECT_EQ(ends, (TQuillonTextEnds{2, 5, 9, 10}));
  // A word wider than the width breaks inside.
  const float threeLetters = canvas->MeasureText("abc", f) + 0.5f;
  ASSERT_TRUE(canvas->BreakLines("abcdefghij", f, threeLetters, false, ends));
  ASSERT_GE(ends.size(), 3u);
  EXPECT_EQ(ends.back(), 10);
  int32_t start = 0;
  const std::string word = "abcdefghij";
  for (int32_t end : ends) {
    EXPECT_LE(canvas->MeasureText(word.substr(start, end - start), f), threeLetters);
    start = end;
  }
  ASSERT_TRUE(canvas->BreakLines("abcd efgh", f, oneWord, true, ends));
  EXPECT_EQ(ends, (TQuillonTextEnds{5, 9}));
  EXPECT_FALSE(canvas->BreakLines("abcd", 0, 10, false, ends));
}

namespace {

// The inked columns and rows of an image: left, top, right, bottom (exclusive); all -1 when blank.
QRect Ink(const QImage& img)
{
  int l = img.width(), t = img.height(), r = -1, b = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (Alpha(Px(img, x, y)) > 60) {
        l = std::min(l, x);
        t = std::min(t, y);
        r = std::max(r, x);
        b = std::max(b, y);
      }
  return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

}  // namespace

TEST_F(CanvasText, DrawingPlacesTheBaselineAtTopPlusAscent)
{
  TQuillonFontMetrics m;
  const TQuillonFontHandle f = canvas->GetFont(FontDesc("DejaVu Sans", 20), m);
  QImage img = BlankImage(200, 60);
  QPainter painter(&img);
  canvas->BeginPaint(&painter);
  canvas->DrawText("HHHH", f, Black, 10, 10, 1000, 1000);
  canvas->EndPaint();
  painter.end();
  const QRect ink = Ink(img);
  ASSERT_FALSE(ink.isNull());
  // H stands on the baseline.
  EXPECT_NEAR(ink.bottom() + 1, 10 + m.Ascent, 1.0);
  EXPECT_NEAR(ink.left(), 10 + 1.5, 1.5);
  EXPECT_NEAR(ink.width(), canvas->MeasureText("HHHH", f) - 3, 3);

  QImage at = BlankImage(200, 60);
  QPainter p2(&at);
  canvas->BeginPaint(&p2);
  canvas->DrawTextAtBaseline("HHHH", f, m, Black, 10, 10 + m.Ascent);
  canvas->EndPaint();
  p2.end();
  EXPECT_LE(MaxChannelDiff(img, at), 1);
}

TEST_F(CanvasText, RightToLeftStaysAtTheLeftEdge)
{
  const TQuillonFontHandle f = Font(FontDesc("DejaVu Sans", 16));
  QImage img = BlankImage(300, 40);
  QPainter painter(&img);
  canvas->BeginPaint(&painter);
  canvas->DrawTextDirected("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc", f, Black, 20, 5, true);
  canvas->EndPaint();
  painter.end();
  const QRect ink = Ink(img);
  ASSERT_FALSE(ink.isNull());
  EXPECT_NEAR(ink.left(), 20, 3);
  EXPECT_LT(ink.right(), 20 + canvas->MeasureText("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc", f) + 3);
}

TEST_F(CanvasText, StrokeTextOutlinesGlyphs)
{
  TQuillonFontMetrics m;
  const TQuillonFontHandle f = canvas->GetFont(FontDesc("DejaVu Sans", 30), m);
  auto draw = [&](const char* text, float width) {
    QImage img = BlankImage(200, 60);
    QPainter painter(&img);
    canvas->BeginPaint(&painter);
    canvas->StrokeText(text, f, m, Black, width, 10, 40);
    canvas->EndPaint();
    painter.end();
    return img;
  };
  EXPECT_TRUE(Ink(draw("O", 0)).isNull());
  const QRect o = Ink(draw("O", 1));
  ASSERT_FALSE(o.isNull());
  EXPECT_NEAR(o.bottom() + 1, 40, 2);  // the baseline origin
  const QImage outlined = draw("O", 1);
  EXPECT_EQ(Alpha(Px(outlined, o.center().x(), o.center().y())), 0);  // outlined, not filled
  // A character the font lacks draws the missing glyph.
  EXPECT_FALSE(Ink(draw("\xEE\x80\x80", 1)).isNull());
}

// The outline of a stroked text lies on its fill: both come from one layout, so a run of kerned
// pairs ends where the filled text ends, not one unkerned advance per glyph further on.
TEST_F(CanvasText, StrokedTextLiesOnItsFilledTextAcrossKernedPairs)
{
  TQuillonFontMetrics m;
  const TQuillonFontHandle f = canvas->GetFont(FontDesc("DejaVu Sans", 30), m);
  for (const char* text : {"AVAVAVAVAV", "Te To Ty Yo", "HHHH"}) {
    QImage filled = BlankImage(400, 60), stroked = BlankImage(400, 60);
    QPainter p1(&filled);
    canvas->BeginPaint(&p1);
    canvas->DrawTextAtBaseline(text, f, m, Black, 10, 40);
    canvas->EndPaint();
    p1.end();
    QPainter p2(&stroked);
    canvas->BeginPaint(&p2);
    canvas->StrokeText(text, f, m, Black, 1, 10, 40);
    canvas->EndPaint();
    p2.end();
    const QRect a = Ink(filled), b = Ink(stroked);
    ASSERT_FALSE(a.isNull()) << text;
    ASSERT_FALSE(b.isNull()) << text;
    EXPECT_NEAR(b.left(), a.left(), 2) << text;
    EXPECT_NEAR(b.right(), a.right(), 2) << text;
  }
}

TEST_F(CanvasText, PointsToPixelsTruncates)
{
  EXPECT_EQ(canvas->PointsToPixels(9), 12);
  EXPECT_EQ(canvas->PointsToPixels(10), 13);
  EXPECT_EQ(canvas->PointsToPixels(7.5f), 10);
}

TEST_F(CanvasText, MemoryFontIsUsableByItsFamilyUntilRemoved)
{
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
  if (!in)
    GTEST_SKIP() << "DejaVu Sans Mono is not installed";
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The same font under a family of its own: the name records renamed in place.
  auto rename = [&data](const std::string& from, const std::string& to) {
    for (size_t at = data.find(from); at != std::string::npos; at = data.find(from, at + 1))
      data.replace(at, from.size(), to);
  };
  auto utf16be = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      out.push_back('\0');
      out.push_back(c);
    }
    return out;
  };
  rename("DejaVu Sans Mono", "Wardlight Test M");
  rename(utf16be("DejaVu Sans Mono"), utf16be("Wardlight Test M"));
  rename("DejaVuSansMono", "WardlightTestMo");
  rename(utf16be("DejaVuSansMono"), utf16be("WardlightTestMo"));
  EXPECT_FALSE(QFontDatabase::families().contains("Wardlight Test M"));
  uint64_t handle = 0;
  ASSERT_TRUE(canvas->AddMemoryFont(data.data(), static_cast<int32_t>(data.size()), handle));
  EXPECT_NE(handle, 0u);
  EXPECT_TRUE(QFontDatabase::families().contains("Wardlight Test M"));
  // It measures like the font it was made from, not like the fallback.
  const TQuillonFontHandle f = Font(FontDesc("Wardlight Test M", 20));
  const TQuillonFontHandle mono = Font(FontDesc("DejaVu Sans Mono", 20));
  const TQuillonFontHandle sans = Font(FontDesc("DejaVu Sans", 20));
  EXPECT_NEAR(canvas->MeasureText("iiii", f), canvas->MeasureText("iiii", mono), 0.01);
  EXPECT_GT(canvas->MeasureText("iiii", f), canvas->MeasureText("iiii", sans) + 10);
  canvas->RemoveMemoryFont(handle);
  EXPECT_FALSE(QFontDatabase::families().contains("Wardlight Test M"));
  uint64_t bad = 7;
  EXPECT_FALSE(canvas->AddMemoryFont("not a font", 10, bad));
  EXPECT_EQ(bad, 0u);
}

TEST_F(CanvasText, DrawingCanvasTextWithRealFonts)
{
  TQuillonDrawingCanvas dc;
  dc.Attach(canvas.get());
  dc.SetFont("DejaVu Sans", 13, Black, false);
  const std::string ellipsized = dc.EllipsizeText("Certificate for example.org expires soon", 120);
  EXPECT_EQ(ellipsized.substr(ellipsized.size() - 3), "\xE2\x80\xA6");
  EXPECT_LE(dc.TextWidth(ellipsized), 120);
  EXPECT_GT(dc.TextWidth(ellipsized), 90);

  TQuillonTextStyle style;
  TQuillonTextBlockMetrics m;
  TQuillonTextLayoutLines lines;
  dc.LayoutText(m, "The certificate of example.org expires in twelve days and should be renewed.", 150, 0, style,
                lines);
  ASSERT_GE(lines.size(), 3u);
  for (const auto& l : lines) {
    EXPECT_LE(l.Width, 150.01f) << l.Text;
    EXPECT_NE(l.Text.back(), ' ');
  }
  EXPECT_EQ(m.LineHeight, dc.TextHeight());
  EXPECT_GT(m.LineHeight, 13);

  // Underline: a line 2 units below the baseline.
  dc.Font.Style = QuillonFontUnderline;
  QImage img = BlankImage(200, 40);
  QPainter painter(&img);
  canvas->BeginPaint(&painter);
  dc.TextOut(10, 5, "____");
  dc.TextOut(100, 5, "abc");
  canvas->EndPaint();
  painter.end();
  const int underline = static_cast<int>(std::floor(5 + dc.FontMetrics.Ascent + 2));
  EXPECT_GT(Alpha(Px(img, 120, underline)) + Alpha(Px(img, 120, underline - 1)), 200);
}
