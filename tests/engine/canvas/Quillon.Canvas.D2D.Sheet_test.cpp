// A sheet of what the Qt canvas draws, for a person to look at: shapes, strokes, dashes,
// gradients, clips, masks and opacity groups. Written to canvas-sheet.png in the working folder.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <filesystem>

#include "GuiApp.h"
#include "PixelHelpers.h"
#include "Quillon.Canvas.D2D.h"
#include "Quillon.DrawingCanvas.h"

namespace {

using wltest::Stops;

// Paints three pictures through the Qt canvas (shapes, text and borders) and saves each as a PNG
// whose path is printed. The only assertion in each test is that the file was saved, so what is
// drawn is left to the eye. Each test wraps a QPainter round a QImage of device pixel ratio 2,
// calls BeginPaint, draws, then calls EndPaint and ends the painter before saving. The shape and
// text tests hand the drawing to a helper, while the border test draws in its own loop. Path, line
// style, clips and layers are state on the canvas, so the order of calls within a helper matters.
TQuillonWebColor Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return TQuillonWebColor::Create(r, g, b, a); }

// Each point is 144 degrees, two fifths of a turn, after the last, so the five lines cross into a
// pentagram. With y pointing down, -90 degrees is the top: for r = 40 at (590, 240) the path
// starts at (590, 200). The path is left as the current one for the caller to paint.
void Star(TQuillonCanvas& c, float cx, float cy, float r)
{
  c.BeginPath();
  for (int i = 0; i < 5; ++i) {
    const double a = (-90 + i * 144) * M_PI / 180;
    const float x = cx + static_cast<float>(r * std::cos(a)), y = cy + static_cast<float>(r * std::sin(a));
    if (i == 0)
      c.MoveTo(x, y);
    else
      c.LineTo(x, y);
  }
  c.ClosePath();
}

void DrawSheet(TQuillonD2DCanvas& c)
{
  c.FillRect(0, 0, 640, 480, Rgba(250, 250, 245));
  // Row 1: shapes.
  c.FillRect(20, 20, 80, 60, Rgba(200, 40, 40));
  c.DrawRect(120, 20, 80, 60, Rgba(40, 40, 200), 3);
  c.FillEllipse(220, 20, 80, 60, Rgba(40, 160, 60));
  c.DrawEllipse(320, 20, 80, 60, Rgba(120, 40, 160), 4);
  TQuillonBorderRadiuses r;
  // These radii are used again by the radial and conic fills of row 3, so a change here alters
  // three shapes.
  r.TopLeftX = r.TopLeftY = r.BottomRightX = r.BottomRightY = 18;
  r.TopRightX = r.TopRightY = 6;
  c.FillBackgroundColor(420, 20, 90, 60, r, Rgba(230, 150, 20));
  const float poly[] = {530, 80, 550, 25, 570, 70, 590, 30, 615, 80};
  c.DrawPolyline(poly, Rgba(20, 120, 160), 5);

  // Row 2: caps, joins and dashes; line styles.
  const char caps[] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) {
    // One number goes to both arguments, so the three chevrons show matching pairs and not each
    // combination. The 10-unit stroke is wide enough for the ends and the corner to be told apart.
    c.SetLineStyle(caps[i], caps[i]);
    c.BeginPath();
    c.MoveTo(30 + i * 90.0f, 160);
    c.LineTo(60 + i * 90.0f, 110);
    c.LineTo(90 + i * 90.0f, 160);
    c.StrokePath(Rgba(30, 30, 30), 10);
  }
  c.SetLineStyle(1, 1);
  // The third entry is a dash of length zero: it has no body, so whatever shows of it comes from
  // the line caps.
  const float dashes[] = {12, 6, 0, 6};
  c.SetDashes(dashes, 0);
  c.BeginPath();
  c.MoveTo(300, 150);
  c.CubicTo(340, 90, 400, 190, 440, 120);
  c.StrokePath(Rgba(180, 30, 90), 4);
  c.ClearDashes();
  c.SetLineStyle(0, 0);
  c.DrawLine(460, 110, 620, 110, Rgba(0, 0, 0), 2, 2);
  c.DrawLine(460, 130, 620, 130, Rgba(0, 0, 0), 2, 3);
  c.DrawLine(460, 150, 620, 150, Rgba(0, 0, 0), 2, 0);
  Star(c, 560, 175, 0);  // nothing

  // Row 3: gradients.
  TQuillonLinearGradientLayer lin;
  // The line runs from the top-left to the bottom-right corner of the 120 × 80 box at (20, 200),
  // in canvas coordinates and not the box's own.
  lin.StartX = 20;
  lin.StartY = 200;
  lin.EndX = 140;
  lin.EndY = 280;
  Stops(lin, {{0, Rgba(255, 0, 0)}, {0.5f, Rgba(255, 255, 0)}, {1, Rgba(0, 0, 255)}});
  c.FillLinearGradient(20, 200, 120, 80, {}, &lin);
  TQuillonRadialGradientLayer rad;
  rad.CenterX = 220;
  rad.CenterY = 240;
  // The ellipse spans the box from side to side (160 to 280) but only 210 to 270 of its 200 to 280
  // height, so the strips beyond it show what is painted past the last stop.
  rad.RadiusX = 60;
  rad.RadiusY = 30;
  Stops(rad, {{0, Rgba(255, 255, 255)}, {1, Rgba(0, 100, 0)}});
  c.FillRadialGradient(160, 200, 120, 80, r, &rad);
  TQuillonConicGradientLayer con;
  con.CenterX = 350;
  con.CenterY = 240;
  // Red stands at both 0 and 1, so the sweep closes without a seam.
  Stops(con, {{0, Rgba(255, 0, 0)}, {0.33f, Rgba(0, 255, 0)}, {0.66f, Rgba(0, 0, 255)}, {1, Rgba(255, 0, 0)}});
  c.FillConicGradient(300, 200, 100, 80, r, &con);
  TQuillonLinearGradientLayer fade;
  fade.StartX = 420;
  fade.EndX = 540;
  // The far end is transparent black. Blending premultiplied colours keeps the middle a pure red
  // at half alpha, while blending plain ones would darken it to about (128, 0, 0).
  Stops(fade, {{0, Rgba(255, 0, 0)}, {1, Rgba(0, 0, 0, 0)}});
  c.FillLinearGradient(420, 200, 120, 80, {}, &fade);
  Star(c, 590, 240, 40);
  TQuillonRadialGradientLayer starFill;
  starFill.HasTransform = true;
  // Maps the unit square to 550..630 by 200..280, the square round the star. The centre (0.5, 0.5)
  // lands on (590, 240), the star's own centre, and the radius 0.5 becomes 40, its outer radius.
  starFill.Transform = TQuillonMatrix{80, 0, 0, 80, 550, 200};
  starFill.CenterX = 0.5f;
  starFill.CenterY = 0.5f;
  starFill.RadiusX = starFill.RadiusY = 0.5f;
  Stops(starFill, {{0, Rgba(255, 230, 0)}, {1, Rgba(200, 60, 0)}});
  // Fills the path that Star left behind, so no other path may be begun between the two calls.
  c.FillPathRadial(&starFill, 0);

  // Row 4: clips and layers.
  c.Save();
  c.BeginPath();
  c.MoveTo(80, 300);
  // Four curves make a circle of radius 60 round (80, 360). The control points lie 33 units along
  // the tangents, about 0.55 of the radius, the usual Bézier approximation of a quarter circle.
  c.CubicTo(113, 300, 140, 327, 140, 360);
  c.CubicTo(140, 393, 113, 420, 80, 420);
  c.CubicTo(47, 420, 20, 393, 20, 360);
  c.CubicTo(20, 327, 47, 300, 80, 300);
  c.ClosePath();
  // Save and Restore bracket this clip, so no PopClip follows the stripes.
  c.PushPathClip(0);
  for (int i = 0; i < 12; ++i)
    c.FillRect(20 + i * 10.0f, 300, 5, 120, Rgba(20, 20, 140));
  c.Restore();

  // The squares overlap at 200..240 by 340..380. As one group at half opacity the overlap has the
  // same shade as the rest; opacity given to each square would make it 0.75 there.
  c.PushOpacity(0.5f);
  c.FillRect(170, 310, 70, 70, Rgba(220, 0, 0));
  c.FillRect(200, 340, 70, 70, Rgba(220, 0, 0));
  c.PopLayer();

  TQuillonBorderRadiuses round;
  round.TopLeftX = round.TopLeftY = round.TopRightX = round.TopRightY = 25;
  round.BottomRightX = round.BottomRightY = round.BottomLeftX = round.BottomLeftY = 25;
  c.PushClipRect(TQuillonPosition::Create(300, 300, 120, 120), round);
  // The layers nest as rounded clip, opacity group, inner clip, and must be popped in the reverse
  // order. The white fill is cut to the inner 60 × 60 square, then fades to 70 % together with the
  // conic fill under it.
  c.PushOpacity(0.7f);
  c.FillConicGradient(300, 300, 120, 120, {}, &con);
  c.PushClipRect(TQuillonPosition::Create(330, 330, 60, 60), {});
  c.FillRect(300, 300, 120, 120, Rgba(255, 255, 255, 200));
  c.PopClip();
  c.PopLayer();
  c.PopClip();

  // A checkerboard of 8-pixel squares, with 60 or 255 in the red byte. Alpha is 255 throughout, so
  // a mask read from alpha would show no squares.
  std::vector<uint32_t> mask(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      mask[y * 64 + x] = 0xFF000000u | (uint32_t(((x / 8 + y / 8) % 2) ? 255 : 60) << 16);
  const TQuillonImageHandle m = c.CreateImageFromBits(64, 64, mask.data(), 256);
  c.Save();
  // Turns by about 18 degrees and shrinks to about 0.95. It comes before PushClip so that the mask
  // and the gradient turn together; the 64-pixel mask is stretched to 120 units, making each
  // square 15 units wide.
  c.ConcatTransform(0.9f, 0.3f, -0.3f, 0.9f, 480, 290);
  c.PushClip(m, 0, 0, 120, 120);
  c.FillLinearGradient(0, 0, 120, 120, {}, &lin);
  c.PopClip();
  c.Restore();
  // Freed only after PopClip, when the clip no longer needs the image.
  c.FreeImage(m);
}

}  // namespace

TEST(CanvasSheet, WritesAPictureOfEverythingTheCanvasDraws)
{
  wltest::EnsureGuiApp();
  QImage img(1280, 960, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(2);
  // A new QImage holds uninitialised pixels, so it is filled before anything is blended onto it.
  img.fill(Qt::transparent);
  QPainter painter(&img);
  TQuillonD2DCanvas canvas;
  canvas.BeginPaint(&painter);
  DrawSheet(canvas);
  canvas.EndPaint();
  painter.end();
  const std::filesystem::path out = std::filesystem::current_path() / "canvas-sheet.png";
  ASSERT_TRUE(img.save(QString::fromStdString(out.string()), "PNG"));
  std::printf("sheet: %s\n", out.string().c_str());
}

namespace {

// Returns the handle and drops the metrics, so a caller that needs them must call GetFont itself.
TQuillonFontHandle SheetFont(TQuillonCanvas& c, float size, int weight = 400, uint8_t style = 0, uint8_t variant = 0,
                             const char* family = "DejaVu Sans")
{
  TQuillonFontDescription d;
  d.Init();
  d.Family = family;
  d.Size = size;
  d.Weight = weight;
  d.Style = style;
  d.Variant = variant;
  TQuillonFontMetrics m;
  return c.GetFont(d, m);
}

void DrawTextSheet(TQuillonD2DCanvas& c)
{
  const TQuillonWebColor ink = Rgba(20, 20, 30);
  c.FillRect(0, 0, 640, 480, Rgba(255, 255, 255));
  float y = 10;
  for (float size : {9.0f, 11.0f, 13.0f, 13.5f, 16.0f, 24.0f, 36.0f}) {
    const TQuillonFontHandle f = SheetFont(c, size);
    // Four characters of the number are kept: 13.5 prints as 13.5 and 9 as 9.00.
    c.DrawText("Certificate for example.org \xE2\x80\x94 " + std::to_string(size).substr(0, 4) + " px", f, ink, 10, y,
               1000, 1000);
    // The measured width, as a thin bar under the text.
    c.FillRect(10, y + size * 1.2f, c.MeasureText("Certificate for example.org", f), 1, Rgba(200, 60, 60));
    y += size * 1.35f;
  }
  c.DrawText("Bold 700", SheetFont(c, 16, 700), ink, 10, y, 1000, 1000);
  c.DrawText("Italic", SheetFont(c, 16, 400, 1), ink, 110, y, 1000, 1000);
  c.DrawText("Small Caps Hello", SheetFont(c, 16, 400, 0, 1), ink, 180, y, 1000, 1000);
  c.DrawText("Mono 0123", SheetFont(c, 16, 400, 0, 0, "monospace"), ink, 350, y, 1000, 1000);
  c.DrawText("Serif Text", SheetFont(c, 16, 400, 0, 0, "serif"), ink, 470, y, 1000, 1000);
  y += 28;
  c.DrawTextDirected("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D (RTL)",
                     SheetFont(c, 16), ink, 10, y, true);
  TQuillonFontMetrics m;
  const TQuillonFontHandle big = SheetFont(c, 40, 700);
  // Asks for the same font as big a second time, only to fill m, which StrokeText takes beside the
  // handle.
  c.GetFont([] {
    TQuillonFontDescription d;
    d.Init();
    d.Family = "DejaVu Sans";
    d.Size = 40;
    d.Weight = 700;
    return d;
  }(), m);
  // The last argument is the baseline, not the top edge as in DrawText, hence the 36 added for a
  // 40-pixel font.
  c.StrokeText("Outline", big, m, Rgba(30, 90, 200), 1.2f, 300, y + 36);

  TQuillonDrawingCanvas dc;
  dc.Attach(&c);
  dc.SetFont("DejaVu Sans", 13, ink, false);
  y += 60;
  TQuillonTextStyle style;
  style.Ellipsis = true;
  TQuillonTextBlockMetrics bm;
  // The grey frame has the same bounds as the text box, so text that runs over shows at once.
  c.DrawRect(10, y, 200, 64, Rgba(180, 180, 180), 1);
  dc.DrawWrappedText(bm, 10, y, 200, 64,
                     "The certificate of example.org expires in twelve days; renew it before the warning turns red "
                     "and every report marks the host.",
                     style);
  style.HorzAlign = 2;
  style.VertAlign = 5;
  c.DrawRect(230, y, 180, 64, Rgba(180, 180, 180), 1);
  dc.DrawWrappedText(bm, 230, y, 180, 64, "Centred in both directions", style);
  c.DrawRect(430, y, 190, 20, Rgba(180, 180, 180), 1);
  dc.TextRectEllipsis(430, y, 190, 20, "A long host name that does not fit: very-long-host.example.org", 0, 5);
  dc.Font.Style = QuillonFontUnderline;
  dc.TextOut(430, y + 30, "Underlined");
  dc.Font.Style = QuillonFontStrikeOut;
  dc.TextOut(530, y + 30, "Struck out");
}

}  // namespace

TEST(CanvasSheet, WritesAPictureOfText)
{
  wltest::EnsureGuiApp();
  QImage img(1280, 960, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(2);
  img.fill(Qt::transparent);
  QPainter painter(&img);
  TQuillonD2DCanvas canvas;
  // Set before a font is requested, because the sheet asks for the generic names monospace and
  // serif.
  SetGenericFamilies(TQuillonGenericFamilies{});
  canvas.BeginPaint(&painter);
  DrawTextSheet(canvas);
  canvas.EndPaint();
  painter.end();
  const std::filesystem::path out = std::filesystem::current_path() / "canvas-text-sheet.png";
  ASSERT_TRUE(img.save(QString::fromStdString(out.string()), "PNG"));
  std::printf("sheet: %s\n", out.string().c_str());
}

TEST(CanvasSheet, WritesAPictureOfBorders)
{
  wltest::EnsureGuiApp();
  QImage img(1280, 640, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(2);
  img.fill(Qt::white);
  QPainter painter(&img);
  TQuillonD2DCanvas canvas;
  canvas.BeginPaint(&painter);
  const uint8_t styles[] = {BorderStyleNone,   BorderStyleHidden, BorderStyleDotted, BorderStyleDashed,
                            BorderStyleSolid,  BorderStyleDouble, BorderStyleGroove, BorderStyleRidge,
                            BorderStyleInset,  BorderStyleOutset};
  // Row 0 has plain borders, row 1 rounded corners and row 2 sides that differ. The inner loop's
  // 10 must match the length of styles.
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i < 10; ++i) {
      // Built anew for each box, so the radii of row 1 do not carry over into row 2.
      TQuillonBorders b;
      b.Init(row == 2 ? 4.0f : 6.0f, styles[i], Rgba(40, 90, 160));
      if (row == 1) {
        b.Radius.TopLeftX = b.Radius.TopLeftY = b.Radius.BottomRightX = b.Radius.BottomRightY = 16;
        b.Radius.TopRightX = b.Radius.TopRightY = 6;
      }
      if (row == 2) {  // mixed sides
        b.Top.Color = Rgba(200, 40, 40);
        b.Right.Width = 10;
        b.Bottom.Color = Rgba(40, 160, 60);
        // The left side is solid in each column of this row, even where the other three take the
        // none or hidden style.
        b.Left.Style = BorderStyleSolid;
      }
      canvas.DrawBorders(b, TQuillonPosition::Create(12 + i * 62.0f, 20 + row * 100.0f, 52, 70), false);
    }
  }
  canvas.EndPaint();
  painter.end();
  const std::filesystem::path out = std::filesystem::current_path() / "canvas-border-sheet.png";
  ASSERT_TRUE(img.save(QString::fromStdString(out.string()), "PNG"));
  std::printf("sheet: %s\n", out.string().c_str());
}
