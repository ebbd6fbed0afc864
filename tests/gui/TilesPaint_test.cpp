/*
 * Paints host tiles off screen and checks the result by single pixels, by counts of painted pixels
 * and by a saved picture sheet. DrawInTileBox gives a drawing step a transparent bitmap of the
 * view's tile size and returns the pixels; DrawTile runs the whole PaintTile through it, while the
 * step test passes in single painting functions. Data supplies fixed tile contents, so the painted
 * words do not depend on the clock. The tests that draw call EnsureApp first. The last test paints
 * nothing and checks texts and the scaled box size.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <functional>

#include "GuiTestSupport.h"
#include "Common.ColorSchemes.h"
#include "Core.Host.h"
#include "Core.Snapshot.h"
#include "GUI.CanvasUtils.h"
#include "GUI.TilesView.h"
#include "Quillon.Bitmap.h"

namespace {

// A tile's box of the given size as the view lays it out, with what step draws in the tile
// rectangle (6 in from the top left and 8 from the bottom right).
QImage DrawInTileBox(uint8_t size, const std::function<void(TQuillonDrawingCanvas&, const TTileRect&)>& step)
{
  // The size is taken at 96 dpi, where a medium box is 180 by 110, so its tile rectangle runs from
  // 6,6 to 172,102. The fixed pixel positions in the tests rely on this.
  int32_t w = 0, h = 0;
  TileBoxSize(size, 96, w, h);
  TQuillonBitmap bmp(nullptr, w, h);
  TQuillonDrawingCanvas* dc = bmp.BeginDraw(TQuillonWebColor::Transparent());
  // Without a canvas the step is not run and the caller gets a null image, which the gallery test
  // asserts against.
  if (dc == nullptr)
    return QImage();
  step(*dc, TTileRect{6, 6, w - 8, h - 8});
  // Drawing is closed before the bitmap is converted, so that the image holds the finished tile.
  bmp.EndDraw();
  return BitmapToLclBitmap(bmp);
}

// One tile drawn as the view draws it.
QImage DrawTile(const TTileDrawData& data, const TGraphColorScheme& scheme, uint8_t size, bool hot, bool selected)
{
  return DrawInTileBox(size, [&](TQuillonDrawingCanvas& dc, const TTileRect& r) {
    PaintTile(dc, r, data, scheme, size, hot, selected);
  });
}

TTileDrawData Data(TCertStatus status, char grade, const char* text = "48 days")
{
  TTileDrawData d;
  d.Name = "shop.example";
  d.Host = "shop.example:8443";
  d.Grade = grade;
  d.Status = status;
  d.NotAfter = 46000;
  d.Text = text;
  return d;
}

TEST(TilesPaint, GalleryOfSizesSchemesAndStatuses)
{
  guitest::EnsureApp();
  const TCertStatus statuses[] = {TCertStatus::csOK,         TCertStatus::csExpiring,  TCertStatus::csExpired,
                                  TCertStatus::csChainError, TCertStatus::csMismatch,  TCertStatus::csUnreachable,
                                  TCertStatus::csTLSError,   TCertStatus::csPending,   TCertStatus::csChecking};
  // Paired with statuses by index: both arrays must keep the same length and order.
  const char grades[] = {'A', 'B', 'F', 'C', 'D', '-', 'F', '-', '-'};
  // This first pass must add up the same steps as the drawing loop below, or tiles fall off the
  // sheet. The widest row sets the width: nine large tiles of 240 plus 4 make 2196.
  int sheetW = 0, sheetH = 0;
  for (uint8_t size = 0; size < 3; ++size) {
    int32_t w, h;
    TileBoxSize(size, 96, w, h);
    sheetW = std::max(sheetW, int(std::size(statuses)) * (w + 4));
    sheetH += int(ColorSchemes().size()) * (h + 4) + 12;
  }
  QImage sheet(sheetW, sheetH, QImage::Format_ARGB32);
  // A new QImage has undefined contents, and the tiles have transparent margins, so the sheet is
  // filled first.
  sheet.fill(QColor(0xE8, 0xE8, 0xE8));
  QPainter p(&sheet);
  int y = 0;
  for (uint8_t size = 0; size < 3; ++size) {
    int32_t w, h;
    TileBoxSize(size, 96, w, h);
    for (const auto& scheme : ColorSchemes()) {
      for (size_t i = 0; i < std::size(statuses); ++i) {
        const bool pending = statuses[i] == TCertStatus::csPending || statuses[i] == TCertStatus::csChecking;
        // The text pointer stays valid for the whole DrawTile call, since a temporary lives until
        // the end of the full expression. The first column is drawn selected and the second hot.
        const QImage tile = DrawTile(Data(statuses[i], grades[i], pending ? StatusText(statuses[i]).c_str() : "48 days"),
                                     *scheme, size, i == 1, i == 0);
        ASSERT_FALSE(tile.isNull());
        p.drawImage(int(i) * (w + 4), y, tile);
      }
      y += h + 4;
    }
    y += 12;
  }
  p.end();
  // QImage::save does not create folders; the path is relative to the working directory.
  std::filesystem::create_directories("screenshots");
  EXPECT_TRUE(sheet.save("screenshots/tiles-gallery.png"));
}

TEST(TilesPaint, FaceHoverBadgeAndSelection)
{
  guitest::EnsureApp();
  const TGraphColorScheme& frost = *FindColorScheme("Frost");  // white face
  const QImage plain = DrawTile(Data(TCertStatus::csOK, '-'), frost, 1, false, false);
  const QImage hot = DrawTile(Data(TCertStatus::csOK, '-'), frost, 1, true, false);
  const QImage badge = DrawTile(Data(TCertStatus::csOK, 'A'), frost, 1, false, false);
  const QImage selected = DrawTile(Data(TCertStatus::csOK, '-'), frost, 1, false, true);
  // The middle of a medium tile: the face, or the badge when graded.
  EXPECT_EQ(plain.pixel(30, 50), qRgb(255, 255, 255));
  EXPECT_EQ(hot.pixel(30, 50), qRgb(255, 255, 255));  // white is as light as it gets
  const QRgb mid = badge.pixel(75, 41);  // inside the badge, off its letter
  EXPECT_EQ(mid, qRgb(0x63, 0xBE, 0x1E)) << std::hex << mid;  // grade A's colour
  EXPECT_EQ(plain.pixel(90, 50), qRgb(255, 255, 255));         // no badge for "-"
  // Outside the tile only the selection ring is drawn.
  EXPECT_EQ(qAlpha(plain.pixel(2, 40)), 0);
  // Column 2 lies in the margin left of the tile, which starts at 6. Only strong opacity is asked
  // for, so the ring's colour is left open.
  EXPECT_GT(qAlpha(selected.pixel(2, 40)), 200);

  const TGraphColorScheme& ocean = *FindColorScheme("Ocean");
  TQuillonWebColor face, outline;
  float width = 0;
  GetTileStyle(ocean, TCertStatus::csOK, false, face, outline, width);
  EXPECT_EQ(DrawTile(Data(TCertStatus::csOK, '-'), ocean, 1, false, false).pixel(30, 50), qRgb(face.R, face.G, face.B));
  TQuillonWebColor hotFace;
  GetTileStyle(ocean, TCertStatus::csOK, true, hotFace, outline, width);
  // Needs a face with red at 240 or less; Frost's white has no room to lighten, hence the second
  // scheme.
  EXPECT_EQ(hotFace.R, face.R + 15);
  EXPECT_EQ(DrawTile(Data(TCertStatus::csOK, '-'), ocean, 1, true, false).pixel(30, 50),
            qRgb(hotFace.R, hotFace.G, hotFace.B));
  GetTileStyle(ocean, TCertStatus::csUnreachable, false, face, outline, width);
  EXPECT_EQ(width, 4.0f);
  EXPECT_EQ(outline.R, 0xEF);
}

// Each painting step draws its own part of the tile and nothing else.
TEST(TilesPaint, StepsPaintOnlyTheirPart)
{
  guitest::EnsureApp();
  const TGraphColorScheme& frost = *FindColorScheme("Frost");
  const TTileDrawData data = Data(TCertStatus::csExpiring, 'A');
  // Counts pixels with any opacity; the right and bottom bounds are exclusive.
  auto inked = [](const QImage& image, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        n += qAlpha(image.pixel(x, y)) > 0;
    return n;
  };
  for (uint8_t size : {1, 2}) {
    SCOPED_TRACE(int(size));
    const TTileLayout& l = TileLayouts[size];
    const int32_t nameBottom = 6 + l.Inset + l.DotSize;
    const QImage dot = DrawInTileBox(size, [&](TQuillonDrawingCanvas& dc, const TTileRect& r) {
      DrawStatusDot(dc, r, l, data.Status);
    });
    // Just under half the dot, cut to a whole pixel: a dot 10 wide would give 4.95, so 4. One
    // value serves for both x and y.
    const int centre = int(6 + l.Inset + 0.495f * l.DotSize);
    EXPECT_EQ(dot.pixel(centre, centre) & 0xFFFFFF, qRgb(0xFF, 0xC6, 0x1A) & 0xFFFFFF);  // expiring's colour
    // Equal counts mean nothing was painted outside the dot's corner; one extra pixel is allowed
    // for a soft edge.
    EXPECT_EQ(inked(dot, 0, 0, dot.width(), dot.height()), inked(dot, 0, 0, 6 + l.Inset + l.DotSize + 1, nameBottom + 1));

    const QImage below = DrawInTileBox(size, [&](TQuillonDrawingCanvas& dc, const TTileRect& r) {
      if (size == 1)
        PaintTileMedium(dc, r, data, frost, nameBottom);
      else
        PaintTileLarge(dc, r, data, frost, nameBottom);
    });
    EXPECT_EQ(inked(below, 0, 0, below.width(), nameBottom), 0);  // nothing on the name line
    // Keeps the check above from passing on a blank image.
    EXPECT_GT(inked(below, 0, nameBottom, below.width(), below.height()), 0);
    // The same parts as the whole tile draws below its name line.
    const QImage whole = DrawInTileBox(size, [&](TQuillonDrawingCanvas& dc, const TTileRect& r) {
      PaintTile(dc, r, data, frost, size, false, false);
    });
    // Samples left of the middle to stay off the badge's letter: 78,44 on a medium tile and 108,70
    // on a large one.
    const int badgeX = below.width() / 2, badgeY = size == 1 ? 44 : 70;
    EXPECT_EQ(below.pixel(badgeX - 12, badgeY), whole.pixel(badgeX - 12, badgeY));
  }
}

TEST(TilesPaint, TileTexts)
{
  THost host;
  host.Address = "mail.example";
  host.Port = 587;
  THostSnapshot s(host);
  s.Status = TCertStatus::csUnreachable;
  const TDateTime now = 46000.5;
  TTileDrawData d = FillTileDrawData(s, now);
  EXPECT_EQ(d.Text, StatusText(TCertStatus::csUnreachable));  // no certificate date
  EXPECT_EQ(d.Name, "mail.example");
  EXPECT_EQ(d.Host, "mail.example:587");
  // The status is still unreachable, yet once a date is known the text comes from the date. Part
  // days are dropped: 1.2 days ago reads as 1, in the singular.
  s.CertInfo.NotAfter = now - 1.2;
  EXPECT_EQ(FillTileDrawData(s, now).Text, "Expired 1 day ago");
  s.CertInfo.NotAfter = now - 3.2;
  EXPECT_EQ(FillTileDrawData(s, now).Text, "Expired 3 days ago");
  // Half a day left counts as 0 days, not as expired and not rounded up to 1.
  s.CertInfo.NotAfter = now + 0.5;
  EXPECT_EQ(FillTileDrawData(s, now).Text, DaysText(0));
  const TTileDrawData sample = SampleTileDrawData(now);
  EXPECT_EQ(sample.Host, sample.Name + ":443");
  EXPECT_EQ(sample.Text, DaysText(48));
  int32_t w, h;
  // 144 dpi is 1.5 times 96, so the large box of 240 by 150 becomes 360 by 225.
  TileBoxSize(2, 144, w, h);
  EXPECT_EQ(w, 360);
  EXPECT_EQ(h, 225);
}

}  // namespace
