// Painting only a part of the view passes by the boxes that cannot touch it. Whatever a part
// shows must be exactly what a whole paint shows there, also where boxes paint outside their
// own boxes: outlines, list markers, positioned and floating descendants, overflowing text,
// transforms, scrolled boxes and tables with spanning cells.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <string>

#include "HtmlViewHarness.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"

using namespace viewtest;

namespace {

constexpr float ViewW = 400, ViewH = 300;

const char* const OverflowPage = R"(<!DOCTYPE html><html><head><style>
html,body{margin:0;padding:0;font:13px sans-serif}
.o{outline:9px solid #c00;width:40px;height:20px;margin:12px 0 0 20px;background:#0a0}
ul{margin:0 0 0 60px;padding:0;list-style:square outside;color:#00f}
ol{margin:0 0 0 70px;padding:0;color:#a0a}
.rel{position:relative;height:10px;background:#eee}
.far{position:absolute;left:250px;top:70px;width:30px;height:30px;background:#f80}
.low{height:12px;background:#ccc}
.low .spill{float:left;width:25px;height:60px;background:#08f;margin-left:300px}
.short{height:14px;width:80px;font-size:20px;color:#060;margin-left:150px}
.tr{transform:translate(180px,40px) rotate(20deg);width:40px;height:10px;background:#606}
.sc{overflow:auto;height:40px;width:120px;margin-left:240px;background:#ffd}
.sc div{height:30px;border-bottom:3px solid #333}
table{border-collapse:collapse;margin-left:20px}
td{border:3px solid #369;padding:1px 4px;background:#def}
td.span{background:#fc9}
</style></head><body>
<div class=o></div>
<ul><li>square</li><li>marker</li></ul>
<ol><li>one</li><li>two</li></ol>
<div class=rel><div class=far></div></div>
<div class=low><div class=spill></div></div>
<div class=short>text that overflows its short box and wraps below</div>
<div class=tr></div>
<div class=sc><div>a</div><div>b</div><div>c</div><div>d</div></div>
<table><tr><td rowspan=4 class=span>tall</td><td>a</td><td colspan=2>wide</td></tr>
<tr><td>b</td><td>c</td><td>d</td></tr><tr><td>e</td><td>f</td><td>g</td></tr>
<tr><td>h</td><td>i</td><td>j</td></tr></table>
<p style='margin:4px 0 0 10px'><span style='background:#fcf;border:2px solid #909'>an inline box that runs over
two lines of the paragraph at this width of the view, and more words to wrap it</span></p>
</body></html>)";

QImage PaintPart(Harness& h, const TQuillonPosition& part)
{
  QImage image(static_cast<int>(ViewW), static_cast<int>(ViewH), QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(1, 2, 3));
  QPainter painter(&image);
  h.Canvas->SetViewportSize(static_cast<int32_t>(ViewW), static_cast<int32_t>(ViewH), 1.0f);
  h.Core->Paint(&painter, part);
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

// The pixels of the part that differ between a part's paint and the whole paint.
int DifferingPixels(const QImage& whole, const QImage& part, const TQuillonPosition& rect)
{
  int differ = 0;
  for (int y = static_cast<int>(rect.Y); y < static_cast<int>(rect.Bottom()); ++y)
    for (int x = static_cast<int>(rect.X); x < static_cast<int>(rect.Right()); ++x)
      if (whole.pixel(x, y) != part.pixel(x, y))
        ++differ;
  return differ;
}

}  // namespace

TEST(PaintCulling, PartsPaintWhatTheWholePaintShowsThere)
{
  Harness h(ViewW, ViewH);
  h.Core->ScrollbarSettings.Mode = 0;
  h.Load(OverflowPage);
  // The scrolling box scrolled halfway, then the page by one notch: both offsets take part.
  h.Core->MouseWheel(-120, false, 300, 200);
  for (int scroll : {0, 1}) {
    if (scroll == 1)
      h.Core->SetScrollY(37);
    const QImage whole = h.Paint();
    ASSERT_FALSE(whole.isNull());
    struct Grid {
      int W, H;
    };
    // Tiles of several sizes, and thin strips that cut through every box edge.
    for (Grid g : {Grid{100, 75}, Grid{37, 29}, Grid{400, 7}, Grid{9, 300}}) {
      for (int y = 0; y < static_cast<int>(ViewH); y += g.H)
        for (int x = 0; x < static_cast<int>(ViewW); x += g.W) {
          const TQuillonPosition part = TQuillonPosition::Create(
              static_cast<float>(x), static_cast<float>(y), static_cast<float>(std::min(g.W, static_cast<int>(ViewW) - x)),
              static_cast<float>(std::min(g.H, static_cast<int>(ViewH) - y)));
          const QImage painted = PaintPart(h, part);
          EXPECT_EQ(DifferingPixels(whole, painted, part), 0)
              << "scroll " << h.Core->ScrollY << ", part " << x << "," << y << " " << part.Width << "x" << part.Height;
        }
    }
  }
}

TEST(PaintCulling, SpanningCellsAreHitAndPaintedBelowTheirFirstRow)
{
  // Thousands of rows, a cell spanning ten of them in the middle, and one whose content spills
  // far below its row: a point and a part far below where each starts still find them.
  std::string html = "<!DOCTYPE html><html><head><style>html,body{margin:0}table{border-spacing:0}"
                     "td{height:10px;padding:0;font:10px sans-serif}#s{background:#f00}"
                     "#p{position:relative}#p div{position:absolute;top:95px;left:0;width:20px;height:10px;"
                     "background:#00f}</style></head><body><table>";
  for (int r = 0; r < 3000; ++r) {
    html += "<tr>";
    if (r == 1234)
      html += "<td id=s rowspan=10 style='width:30px'></td>";
    else if (r < 1234 || r >= 1244)
      html += "<td style='width:30px'></td>";
    html += r == 2222 ? "<td id=p><div></div></td>" : "<td style='width:30px'></td>";
    html += "</tr>";
  }
  html += "</table></body></html>";
  Harness h(ViewW, ViewH);
  h.Core->ScrollbarSettings.Mode = 0;
  h.Load(html);
  // The spanning cell covers y 12340..12440, the absolute box 22315..22325.
  h.Core->SetScrollY(12340 + 90 - 50);
  const QImage whole = h.Paint();
  EXPECT_EQ(wltest::Rgb(whole, 10, 55), 0xFF0000u);
  const TQuillonPosition part = TQuillonPosition::Create(0, 50, 40, 10);
  EXPECT_EQ(DifferingPixels(whole, PaintPart(h, part), part), 0);
  TQuillonElement* hit = h.Core->Document->GetRootRenderItem()->ElementAtPoint(10, 12435, 10, 55);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->GetAttr("id", ""), "s");

  h.Core->SetScrollY(22220 + 95 - 100);
  const QImage second = h.Paint();
  EXPECT_EQ(wltest::Rgb(second, 40, 105), 0x0000FFu);
  const TQuillonPosition blue = TQuillonPosition::Create(30, 98, 30, 14);
  EXPECT_EQ(DifferingPixels(second, PaintPart(h, blue), blue), 0);
}
