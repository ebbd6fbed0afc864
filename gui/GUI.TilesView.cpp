#include "GUI.TilesView.h"

#include <algorithm>
#include <cmath>

#include "Common.ColorSchemes.h"
#include "Core.Snapshot.h"
#include "General.Lang.h"
#include "GUI.CanvasUtils.h"
#include "Quillon.DrawingCanvas.h"

const TTileLayout TileLayouts[3] = {{6, 8, 10, 6, 12}, {6, 8, 10, 6, 13}, {8, 10, 12, 8, 14}};

namespace {

constexpr uint8_t AlignLeft = 0, AlignCentre = 2, AlignMiddle = 5;
const char* const DefaultFamily = "sans-serif";

TQuillonWebColor Opaque(TColor c, uint8_t alpha = 255)
{
  return WebColorFromColor(c, alpha);
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
  return c == 0 ? 0 : static_cast<int32_t>(std::lround(double(a) * b / c));
}

int32_t PaintTileFrame(TQuillonDrawingCanvas& canvas, const TTileRect& r, const TTileDrawData& data,
                       const TGraphColorScheme& scheme, const TTileLayout& l, bool hot, bool selected)
{
  TQuillonWebColor face, outline;
  float width = 1.5f;
  GetTileStyle(scheme, data.Status, hot, face, outline, width);
  canvas.SetStroke(outline, width, QuillonPenSolid);
  canvas.Brush.Style = QuillonBrushSolid;  // filled and outlined
  canvas.Brush.Color = face;
  canvas.RoundRect(r.Left + 0.5f, r.Top + 0.5f, float(r.Right - r.Left), float(r.Bottom - r.Top),
                   float(l.CornerRadius));
  if (selected) {
    int32_t cl, ct, cr, cb;
    canvas.ClientRect(cl, ct, cr, cb);
    canvas.SetStroke(Opaque(clHighlight), 3.0f, QuillonPenSolid);  // no fill
    canvas.RoundRect(1.5f, 1.5f, float(cr - cl - 3), float(cb - ct - 3), float(l.CornerRadius + 2));
  }
  // The status dot.
  canvas.SetFill(Opaque(StatusColor(data.Status)));
  canvas.Circle(r.Left + l.Inset + 0.495f * l.DotSize, r.Top + l.Inset + 0.495f * l.DotSize, 0.4f * l.DotSize);
  canvas.SetFont(DefaultFamily, float(l.NameFontSize), Opaque(scheme.Text), true);
  const int32_t x = r.Left + l.Inset + l.DotSize + l.Gap;
  canvas.TextRectEllipsis(float(x), float(r.Top + l.Inset), float(r.Right - l.Inset - x), float(l.DotSize), data.Name,
                          AlignLeft, AlignMiddle);
  return r.Top + l.Inset + l.DotSize;
}

}  // namespace

void TileBoxSize(uint8_t size, int32_t pixelsPerInch, int32_t& width, int32_t& height)
{
  static const int32_t Sizes[3][2] = {{120, 70}, {180, 110}, {240, 150}};
  const int32_t* s = Sizes[std::min<uint8_t>(size, 2)];
  width = MulDiv(s[0], pixelsPerInch, 96);
  height = MulDiv(s[1], pixelsPerInch, 96);
}

TTileDrawData FillTileDrawData(const THostSnapshot& snapshot, TDateTime nowUtc)
{
  TTileDrawData d;
  d.Name = snapshot.DisplayText();
  d.Host = snapshot.AddressText();
  d.Grade = snapshot.Grade;
  d.Status = snapshot.Status;
  d.NotAfter = snapshot.CertInfo.NotAfter;
  if (d.NotAfter != 0) {
    const int32_t days = snapshot.DaysLeft(nowUtc);
    d.Text = days < 0 ? Language().FormatPlural("Expired %d day ago", "Expired %d days ago", -int64_t(days))
                      : DaysText(days);
  } else {
    d.Text = StatusText(d.Status);
  }
  return d;
}

TTileDrawData SampleTileDrawData(TDateTime nowUtc)
{
  TTileDrawData d;
  d.Name = "www.example.com";
  d.Host = d.Name + ":443";
  d.Grade = 'A';
  d.Status = TCertStatus::csOK;
  d.NotAfter = nowUtc + 48;
  d.Text = DaysText(48);
  return d;
}

void GetTileStyle(const TGraphColorScheme& scheme, TCertStatus status, bool hot, TQuillonWebColor& face,
                  TQuillonWebColor& outline, float& width)
{
  face = Opaque(scheme.Background);
  width = 1.5f;
  switch (status) {
    case TCertStatus::csOK:
      outline = Opaque(0x1EBE63, 120);
      break;
    case TCertStatus::csExpiring:
      face = MixWebColors(face, Opaque(0x1AC6FF), 40.0f / 255.0f);
      outline = Opaque(0x1AC6FF);
      width = 2.0f;
      break;
    case TCertStatus::csExpired:
    case TCertStatus::csChainError:
    case TCertStatus::csMismatch:
    case TCertStatus::csUnreachable:
    case TCertStatus::csTLSError:
      face = MixWebColors(face, Opaque(0x4444EF), 50.0f / 255.0f);
      outline = Opaque(0x4444EF);
      width = 4.0f;
      break;
    default:
      outline = Opaque(scheme.Grid, 100);
      break;
  }
  if (hot) {
    face.R = uint8_t(std::min(255, face.R + 15));
    face.G = uint8_t(std::min(255, face.G + 15));
    face.B = uint8_t(std::min(255, face.B + 15));
    face.A = 255;
  }
}

void DrawGradeBadge(TQuillonDrawingCanvas& canvas, float x, float y, float w, float h, char grade)
{
  canvas.SetFill(Opaque(GradeColor(grade)));
  canvas.RoundRect(x, y, w, h, 4.0f);
  canvas.SetFont(DefaultFamily, float(std::lround(h * 0.7f)), TQuillonWebColor::White(), true);
  canvas.TextRect(x, y, w, h, std::string(1, grade), AlignCentre, AlignMiddle);
}

void DrawCenteredGradeBadge(TQuillonDrawingCanvas& canvas, const TTileRect& r, int32_t top, int32_t bottom,
                            char grade)
{
  if (grade == '-')
    return;
  const int32_t h = bottom - top;
  const int32_t w = static_cast<int32_t>(std::lround(h * 1.3));
  const int32_t x = (r.Left + r.Right - w) / 2;
  DrawGradeBadge(canvas, float(x), float(top), float(w), float(h), grade);
}

void PaintTile(TQuillonDrawingCanvas& canvas, const TTileRect& r, const TTileDrawData& data,
               const TGraphColorScheme& scheme, uint8_t size, bool hot, bool selected)
{
  const TTileLayout& l = TileLayouts[std::min<uint8_t>(size, 2)];
  const int32_t y = PaintTileFrame(canvas, r, data, scheme, l, hot, selected);
  const TQuillonWebColor text = Opaque(scheme.Text);
  switch (size) {
    case 0:
      DrawCenteredGradeBadge(canvas, r, y + 11, r.Bottom - 11, data.Grade);
      break;
    case 1:
      DrawCenteredGradeBadge(canvas, r, y + 13, r.Bottom - 37, data.Grade);
      canvas.SetFont(DefaultFamily, 14, text, false);
      canvas.TextRect(float(r.Left), float(r.Bottom - 26), float(r.Right - r.Left), 22, data.Text, AlignCentre,
                      AlignMiddle);
      break;
    default: {
      const int32_t p = TileLayouts[2].Inset;
      int32_t line = y + 4;
      if (!data.Name.empty() && data.Host != data.Name) {
        canvas.SetFont(DefaultFamily, 11, Opaque(scheme.Text, 180), false);
        canvas.TextOut(float(r.Left + p), float(line), data.Host);
        line += 16;
      }
      canvas.SetFont(DefaultFamily, 14, text, false);
      canvas.TextRect(float(r.Left), float(r.Bottom - 48), float(r.Right - r.Left), 24, data.Text, AlignCentre,
                      AlignMiddle);
      const std::string status = StatusText(data.Status);
      if (data.Text != status) {
        canvas.SetFont(DefaultFamily, 12, Opaque(scheme.Text, 200), false);
        canvas.TextRect(float(r.Left), float(r.Bottom - 24), float(r.Right - r.Left), 20, status, AlignCentre,
                        AlignMiddle);
      }
      DrawCenteredGradeBadge(canvas, r, line + 11, r.Bottom - 59, data.Grade);
      break;
    }
  }
}
