// The glyph renderer and the header painting, through a canvas that writes down its calls, and
// a picture of both drawn by the real canvas for a person to look at.
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Branchwork.Core.h"
#include "Branchwork.Rendering.h"
#include "Quillon.Bitmap.h"
#include "Quillon.DrawingCanvas.h"
#include "RecordingCanvas.h"

namespace {

using HO = TBrambleHeaderOption;

struct Recorded : ::testing::Test {
  wltest::RecordingCanvas canvas;
  TQuillonDrawingCanvas dc;
  void SetUp() override { dc.SetTarget(&canvas, 200, 200, 1.0f); }
  size_t Count(const std::string& prefix) const { return canvas.Calls(prefix).size(); }
};

TEST_F(Recorded, EmptyRectanglesAndBadIndexesDrawNothing) {
  TTreeRenderer r(TBrambleButtonStyle::bsRectangle);
  TQuillonPen pen = dc.Pen;
  r.DrawCheckImage(&dc, TRect(0, 0, 0, 10), 9);
  r.DrawButton(&dc, TRect(0, 0, 10, 0), false, false);
  r.DrawSortGlyph(&dc, TRect(5, 5, 5, 5), true);
  r.DrawCheckImage(&dc, TRect(0, 0, 13, 13), 0);
  r.DrawCheckImage(&dc, TRect(0, 0, 13, 13), 25);
  EXPECT_TRUE(canvas.log.empty());
  EXPECT_EQ(dc.Pen.Width, pen.Width);
}

TEST_F(Recorded, GlyphGeometryAndPalette) {
  TTreeRenderer r(TBrambleButtonStyle::bsRectangle);
  // A wide rectangle gets a centred square of the smaller side: radio circle radius 0.40625 m.
  r.DrawCheckImage(&dc, TRect(0, 0, 40, 16), 4);  // radio, disabled: alpha 128
  auto ellipses = canvas.Calls("FillEllipse");
  ASSERT_EQ(ellipses.size(), 1u);
  EXPECT_EQ(ellipses[0], "FillEllipse 13.5,1.5,13,13 E0E0E080");
  EXPECT_EQ(canvas.Calls("PushClipRect")[0], "PushClipRect 0,0,40,16");
  EXPECT_EQ(Count("Save"), Count("Restore"));
  canvas.log.clear();
  r.Dark = true;
  r.DrawCheckImage(&dc, TRect(0, 0, 16, 16), 13);  // check box, checked, dark
  EXPECT_EQ(canvas.Calls("FillBackgroundColor").size() + canvas.Calls("FillAndStrokePath").size() +
                canvas.Calls("FillPath").size(), 1u);
  EXPECT_EQ(Count("DrawPolyline"), 1u);
  // The rectangle button's pen never drops below one device pixel.
  canvas.log.clear();
  dc.Scale = 2.0f;
  r.Dark = false;
  r.DrawButton(&dc, TRect(0, 0, 4, 4), false, false);
  auto lines = canvas.Calls("DrawLine");
  ASSERT_EQ(lines.size(), 2u);  // a plus when collapsed
  EXPECT_NE(lines[0].find(" 0.5 "), std::string::npos) << lines[0];
  canvas.log.clear();
  r.DrawButton(&dc, TRect(0, 0, 13, 13), true, false);
  EXPECT_EQ(Count("DrawLine"), 1u);  // a minus when expanded
}

TEST(TreeRenderer, DarkTest) {
  EXPECT_FALSE(IsDarkColorRGB(255, 255, 255));
  EXPECT_TRUE(IsDarkColorRGB(0, 0, 0));
  EXPECT_FALSE(IsDarkColorRGB(128, 128, 128));  // 0.502
}

struct HeaderPaint : Recorded {
  TBaseBrambleTree t;
  TBrambleHeader& h = t.Header();
  TBrambleTreeColumns& cols = t.Header().Columns();
  void SetUp() override {
    Recorded::SetUp();
    t.SetCanvasTarget(&canvas);
    t.resize(400, 200);
    t.CreateHandle();
    h.SetOptions(h.Options() | Bit(HO::hoVisible));
  }
  bool Paint(int w, int hgt) { return h.PaintHeaderBitmap(TRect(0, 0, w, hgt), t.EffectiveOffsetX()); }
};

TEST_F(HeaderPaint, NoColumnsOnlyBackgroundAndEmptyRectNothing) {
  EXPECT_FALSE(Paint(0, 25));
  EXPECT_TRUE(canvas.log.empty());
  ASSERT_TRUE(Paint(300, 25));
  EXPECT_EQ(Count("DrawText"), 0u);
  EXPECT_EQ(Count("FillRect 0,0,300,25"), 1u);
  EXPECT_EQ(Count("FillRect 0,24,300,1"), 1u);  // the bottom line
}

TEST_F(HeaderPaint, CellsDividersSortGlyphAndText) {
  for (int i = 0; i < 3; ++i) {
    TBrambleTreeColumn* c = cols.Add();
    c->SetWidth(100);
    c->SetText("Col" + std::to_string(i));
  }
  h.SetSortColumn(1);
  ASSERT_TRUE(Paint(300, 25));
  // Three cells with their dividers (4 below the top, 8 shorter).
  EXPECT_EQ(Count("FillRect 99,4,1,17"), 1u);
  EXPECT_EQ(Count("FillRect 199,4,1,17"), 1u);
  EXPECT_EQ(Count("FillRect 299,4,1,17"), 1u);
  EXPECT_EQ(Count("DrawTextDirected 'Col"), 3u);
  EXPECT_EQ(Count("DrawTextDirected 'Col1' 106,4"), 1u);  // margin 4 inside the 2-pixel border
  EXPECT_GE(Count("MoveTo"), 1u);  // the sort triangle
  // The last column loses its divider with automatic sizing of flat headers; low cells have none.
  canvas.log.clear();
  h.SetOptions(h.Options() | Bit(HO::hoAutoResize));
  ASSERT_TRUE(Paint(300, 25));
  EXPECT_EQ(Count("FillRect 99,4,1,17"), 1u);
  EXPECT_EQ(Count("FillRect 299,4,1,17"), 0u);
  canvas.log.clear();
  h.SetMinHeight(0);
  h.SetHeight(8);
  ASSERT_TRUE(Paint(300, 8));
  for (const auto& call : canvas.Calls("FillRect")) EXPECT_EQ(call.find(",1,0 "), std::string::npos) << call;
  EXPECT_EQ(Count("FillRect 99,4"), 0u);
}

// A picture of the glyphs and of a header strip, drawn by the canvas the program uses.
TEST(TreePicture, GlyphSheetAndHeader) {
  TBaseBrambleTree t;
  t.resize(420, 200);
  t.CreateHandle();
  TBrambleHeader& h = t.Header();
  h.SetOptions(h.Options() | Bit(HO::hoVisible) | Bit(HO::hoShowImages));
  const char* names[] = {"Host", "Expires", "Grade"};
  for (int i = 0; i < 3; ++i) {
    TBrambleTreeColumn* c = h.Columns().Add();
    c->SetWidth(130);
    c->SetText(names[i]);
  }
  h.Columns()[0]->SetCheckBox(true);
  h.Columns()[0]->SetCheckState(TCheckState::csCheckedNormal);
  // A header image: a green disc on a transparent square.
  TCustomImageList images(16, 16);
  QImage disc(16, 16, QImage::Format_ARGB32);
  disc.fill(Qt::transparent);
  {
    QPainter p(&disc);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 160, 60));
    p.drawEllipse(1, 1, 14, 14);
  }
  images.Add(disc);
  h.SetImages(&images);
  h.Columns()[2]->SetImageIndex(0);
  h.SetSortColumn(1);
  h.SetSortDirection(TSortDirection::sdDescending);
  h.Columns().HoverIndex = 2;
  ASSERT_TRUE(h.PaintHeaderBitmap(TRect(0, 0, 400, 25), 0));
  QImage strip(h.Columns().HeaderBitmap()->GetWidth(), h.Columns().HeaderBitmap()->GetHeight(),
               QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < strip.height(); ++y)
    std::memcpy(strip.scanLine(y), h.Columns().HeaderBitmap()->ScanLine(y), size_t(strip.width()) * 4);

  TQuillonBitmap sheet(t.CanvasTarget(), 400, 120);
  TQuillonDrawingCanvas* c = sheet.BeginDraw(TQuillonWebColor::White());
  ASSERT_NE(c, nullptr);
  TTreeRenderer r(TBrambleButtonStyle::bsRectangle);
  for (int i = 1; i <= 24; ++i) r.DrawCheckImage(c, TRect(4 + (i - 1) * 16, 4, 4 + (i - 1) * 16 + 15, 19), i);
  for (int k = 0; k < 4; ++k) {
    r.ButtonStyle = k < 2 ? TBrambleButtonStyle::bsRectangle : TBrambleButtonStyle::bsTriangle;
    r.DrawButton(c, TRect(4 + k * 24, 30, 4 + k * 24 + 18, 48), k % 2 == 1, false);
  }
  r.DrawSortGlyph(c, TRect(110, 34, 141, 43), false);
  r.DrawSortGlyph(c, TRect(150, 34, 181, 43), true);
  r.DrawEdgeArrow(c, TRect(190, 28, 214, 52), true);
  r.DrawEdgeArrow(c, TRect(220, 28, 244, 52), false);
  r.DrawDropMark(c, TRect(4, 60, 200, 84), true, TQuillonWebColor::Create(0, 120, 215, 255));
  r.DrawDropMark(c, TRect(210, 60, 396, 84), false, TQuillonWebColor::Create(0, 120, 215, 255));
  sheet.EndDraw();
  QImage picture(400, 150, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::white);
  {
    QPainter p(&picture);
    QImage glyphs(400, 120, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 120; ++y) std::memcpy(glyphs.scanLine(y), sheet.ScanLine(y), 400 * 4);
    p.drawImage(0, 0, glyphs);
    p.drawImage(0, 120, strip);
  }
  // The tree's own paint copies the strip into the top of its client area.
  t.show();
  QImage window = t.grab().toImage();
  ASSERT_TRUE(window.save(QDir::current().filePath("tree-window.png")));
  QPoint inHeader = t.viewport()->mapTo(&t, QPoint(200, 12));
  QPoint belowHeader = t.viewport()->mapTo(&t, QPoint(200, 80));
  EXPECT_EQ(QColor(window.pixel(inHeader)).rgb(), strip.pixel(200, 12));
  EXPECT_NE(QColor(window.pixel(belowHeader)).rgb(), strip.pixel(200, 12));
  QString path = QDir::current().filePath("tree-glyphs-and-header.png");
  ASSERT_TRUE(picture.save(path));
  // Ink in the row of check boxes and in the header's check box.
  int inked = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 400; ++x) inked += picture.pixel(x, y) != QColor(Qt::white).rgb() ? 1 : 0;
  EXPECT_GT(inked, 500);
  EXPECT_NE(picture.pixel(11, 132), strip.pixel(60, 12));
  // The disc of the third column: its centre is green, its corner the hot background.
  EXPECT_EQ(QColor(strip.pixel(272, 12)).rgb(), QColor(30, 160, 60).rgb());
  EXPECT_NE(QColor(strip.pixel(264, 4)).green(), 160);
}

}  // namespace
