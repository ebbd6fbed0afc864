/*
 * Draws shapes and text on a canvas it doesn't own, using the current Pen, Brush and Font as
 * state; a clear pen or brush style switches the outline or the fill off, and a null canvas turns
 * drawing calls into no-ops. Text calls first go through UpdateFont, which turns Font into a
 * handle and metrics with the help of a small cache. Wrapped text is laid out by LayoutText, which
 * splits paragraphs and hands them to WrapParagraph; that uses the canvas's line breaks or falls
 * back to WrapLines. DrawWrappedText then places the finished lines, so measuring and drawing
 * share one layout.
 */
#include "Quillon.DrawingCanvas.h"

#include <algorithm>
#include <cmath>

#include "Quillon.Canvas.D2D.h"
#include "Quillon.CssLength.h"

namespace {

constexpr std::string_view Ellipsis = "\xE2\x80\xA6";
// Distance of a curve's control points from the box corner, as a share of the radius: with radius
// 10 they lie about 4.48 units from the corner and 5.52 from the ends of the arc.
constexpr float CornerControl = 0.44771525f;

bool IsBlankOrTab(char32_t c) { return c == U' ' || c == U'\t'; }

// Without trailing bytes below 0x21 (blanks and control characters).
std::string_view TrimTrailingControls(std::string_view s)
{
  size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) < 0x21)
    --n;
  return s.substr(0, n);
}

// Narrower than TrimTrailingControls: this one decides what a stored line contains, the other
// mostly what is counted when testing a fit.
std::string_view TrimTrailingBlanks(std::string_view s)
{
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t'))
    --n;
  return s.substr(0, n);
}

// Decodes through a copy of pos, so the caller's position stays where it is; at or past the end
// the result is 0.
char32_t FirstCodePoint(std::string_view s, size_t pos)
{
  size_t p = pos;
  return DecodeUtf8Char(s, p);
}

int32_t CeilToInt(double v)
{
  // Only NaN differs from itself. It must be caught here, as it would pass both range checks below
  // and the cast would then be undefined.
  if (!(v == v))
    return 0;
  v = std::ceil(v);
  // Values outside the int32 range are pinned to its ends, because casting them is undefined
  // behaviour.
  if (v >= 2147483647.0)
    return 2147483647;
  if (v <= -2147483648.0)
    return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

thread_local std::unique_ptr<TQuillonCanvas> t_sharedCanvas;

}  // namespace

std::unique_ptr<TQuillonCanvas> CreateDefaultCanvas() { return std::make_unique<TQuillonD2DCanvas>(); }

TQuillonCanvas* GetSharedCanvas()
{
  // No lock is needed, since each thread tests and fills its own pointer.
  if (!t_sharedCanvas)
    t_sharedCanvas = CreateDefaultCanvas();
  return t_sharedCanvas.get();
}

// ---- Target, pen, brush, font ----

void TQuillonDrawingCanvas::SetTarget(TQuillonCanvas* canvas, float width, float height, float scale)
{
  Canvas = canvas;
  Width = width;
  Height = height;
  Scale = scale;
  // Font handles belong to the canvas that made them, so another Id drops them all. Zeroing
  // FontHandle also defeats the first shortcut in UpdateFont. A null canvas leaves the cache
  // alone, and reattaching the same canvas finds its fonts again.
  if (canvas != nullptr && canvas->Id != CanvasId) {
    FontHandle = 0;
    UsedFontCount = 0;
    NextUsedFont = 0;
    CanvasId = canvas->Id;
  }
}

void TQuillonDrawingCanvas::ClientRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const
{
  left = 0;
  top = 0;
  // The 0.01 keeps rounding noise from adding a unit: 100.004 gives 100, while 100.5 still gives
  // 101.
  right = CeilToInt(double(Width) - 0.01);
  bottom = CeilToInt(double(Height) - 0.01);
}

// Selects fill without outline, as SetStroke selects outline without fill. Each switches the other
// off, so code that wants both has to set Pen and Brush itself after the call.
void TQuillonDrawingCanvas::SetFill(const TQuillonWebColor& color)
{
  Brush.Style = QuillonBrushSolid;
  Brush.Color = color;
  Pen.Style = QuillonPenClear;
}

void TQuillonDrawingCanvas::SetStroke(const TQuillonWebColor& color, float width, uint8_t style)
{
  Brush.Style = QuillonBrushClear;
  Pen.Color = color;
  Pen.Width = width;
  Pen.Style = style;
}

// Replaces all style flags, so italic, underline or strike-out must be added through the returned
// reference afterwards. No font is requested until a text call reaches UpdateFont.
TQuillonDrawingFont& TQuillonDrawingCanvas::SetFont(const std::string& name, float size, const TQuillonWebColor& color,
                                                    bool bold)
{
  Font.Name = name.empty() ? "sans-serif" : name;
  Font.Size = size;
  Font.Style = bold ? QuillonFontBold : 0;
  Font.Color = color;
  return Font;
}

void TQuillonDrawingCanvas::UpdateFont()
{
  if (Canvas == nullptr)
    return;
  // Underline and strike-out are drawn as separate lines by DrawTextDecorations, so fonts that
  // differ only in these share one handle.
  const uint8_t styleKey = Font.Style & ~(QuillonFontUnderline | QuillonFontStrikeOut);
  // A zero handle never counts as current, so a font that could not be had is asked for again on
  // the next call.
  if (FontHandle != 0 && Font.Name == CurrentFontName && Font.Size == CurrentFontSize && styleKey == CurrentFontStyle)
    return;
  CurrentFontName = Font.Name;
  CurrentFontSize = Font.Size;
  CurrentFontStyle = styleKey;
  // Switching among a few fonts, as when label and value alternate, is served from here without
  // asking the canvas.
  for (int32_t i = 0; i < UsedFontCount; ++i) {
    const TQuillonUsedFont& used = UsedFonts[i];
    if (used.Size == Font.Size && used.Style == styleKey && used.Name == Font.Name) {
      FontHandle = used.Handle;
      FontMetrics = used.Metrics;
      return;
    }
  }
  TQuillonFontDescription description;
  description.Init();
  description.Family = Font.Name;
  description.Size = Font.Size;
  description.Weight = (Font.Style & QuillonFontBold) != 0 ? 700 : 400;
  if ((Font.Style & QuillonFontItalic) != 0)
    description.Style = 1;
  FontHandle = Canvas->GetFont(description, FontMetrics);
  // Only successful requests are remembered. The four slots are filled in turn and the fifth font
  // overwrites slot 0: the entry stored longest ago goes, however recently it was used.
  if (FontHandle != 0) {
    UsedFonts[NextUsedFont] = TQuillonUsedFont{Font.Name, Font.Size, styleKey, FontHandle, FontMetrics};
    NextUsedFont = (NextUsedFont + 1) % 4;
    UsedFontCount = std::min(UsedFontCount + 1, 4);
  }
}

// ---- Shapes ----

void TQuillonDrawingCanvas::StrokeWithPen(float x1, float y1, float x2, float y2)
{
  // A clear pen would come out as a solid line here, and Canvas is used unchecked, so callers test
  // both before they call.
  const uint8_t style = Pen.Style == QuillonPenDashed   ? QuillonLineDashed
                        : Pen.Style == QuillonPenDotted ? QuillonLineDotted
                                                        : 0;
  Canvas->DrawLine(x1, y1, x2, y2, Pen.Color, Pen.Width, style);
}

void TQuillonDrawingCanvas::Line(float x1, float y1, float x2, float y2)
{
  if (Canvas == nullptr || Pen.Style == QuillonPenClear)
    return;
  StrokeWithPen(x1, y1, x2, y2);
}

void TQuillonDrawingCanvas::FillRect(float x, float y, float w, float h)
{
  if (Canvas == nullptr || Brush.Style == QuillonBrushClear)
    return;
  Canvas->FillRect(x, y, w, h, Brush.Color);
}

void TQuillonDrawingCanvas::FrameRect(float x, float y, float w, float h)
{
  if (Canvas == nullptr || Pen.Style == QuillonPenClear)
    return;
  // DrawRect takes no line style, so a dashed or dotted frame is made of four lines, clockwise
  // from the top left.
  if (Pen.Style == QuillonPenDashed || Pen.Style == QuillonPenDotted) {
    Line(x, y, x + w, y);
    Line(x + w, y, x + w, y + h);
    Line(x + w, y + h, x, y + h);
    Line(x, y + h, x, y);
    return;
  }
  Canvas->DrawRect(x, y, w, h, Pen.Color, Pen.Width);
}

void TQuillonDrawingCanvas::Rectangle(float x, float y, float w, float h)
{
  // The fill goes first, or it would cover the inner half of the outline.
  FillRect(x, y, w, h);
  FrameRect(x, y, w, h);
}

void TQuillonDrawingCanvas::RoundRect(float x, float y, float w, float h, float radius)
{
  RoundRectEx(x, y, w, h, radius, QuillonCornersAll);
}

void TQuillonDrawingCanvas::RoundRectEx(float x, float y, float w, float h, float radius, uint8_t corners)
{
  if (Canvas == nullptr)
    return;
  // The radius is capped at half the shorter side so that opposite arcs can't overlap: a 40 by 10
  // box with radius 8 gets 5.
  const float r = std::min(radius, static_cast<float>(std::min(w, h) * 0.5));
  // Written as a negation so that a NaN radius also ends up as a plain rectangle, along with zero
  // and negative radii and empty boxes.
  if (!(r > 0) || (corners & QuillonCornersAll) == 0) {
    Rectangle(x, y, w, h);
    return;
  }
  TQuillonBorderRadiuses radii;
  if ((corners & QuillonCornerTopLeft) != 0)
    radii.TopLeftX = radii.TopLeftY = r;
  if ((corners & QuillonCornerTopRight) != 0)
    radii.TopRightX = radii.TopRightY = r;
  if ((corners & QuillonCornerBottomRight) != 0)
    radii.BottomRightX = radii.BottomRightY = r;
  if ((corners & QuillonCornerBottomLeft) != 0)
    radii.BottomLeftX = radii.BottomLeftY = r;
  if (Brush.Style != QuillonBrushClear)
    Canvas->FillBackgroundColor(x, y, w, h, radii, Brush.Color);
  if (Pen.Style != QuillonPenClear) {
    RoundRectPath(x, y, w, h, radii);
    Canvas->StrokePath(Pen.Color, Pen.Width);
  }
}

// Builds the outline clockwise from the end of the top left arc and paints nothing; the caller
// strokes or fills it. Radii are not capped here, so they must already fit the box. For x 0, y 0,
// w 100 and a top right radius of 10, the top edge ends at (90, 0) and the curve runs through
// controls (95.52, 0) and (100, 4.48) to (100, 10).
void TQuillonDrawingCanvas::RoundRectPath(float x, float y, float w, float h, const TQuillonBorderRadiuses& r)
{
  if (Canvas == nullptr)
    return;
  const float k = CornerControl;
  TQuillonCanvas& c = *Canvas;
  c.BeginPath();
  c.MoveTo(x + r.TopLeftX, y);
  c.LineTo(x + w - r.TopRightX, y);
  // For a zero radius the preceding LineTo has already reached the corner itself, so no curve is
  // added.
  if (r.TopRightX > 0)
    c.CubicTo(x + w - k * r.TopRightX, y, x + w, y + k * r.TopRightY, x + w, y + r.TopRightY);
  c.LineTo(x + w, y + h - r.BottomRightY);
  if (r.BottomRightX > 0)
    c.CubicTo(x + w, y + h - k * r.BottomRightY, x + w - k * r.BottomRightX, y + h, x + w - r.BottomRightX, y + h);
  c.LineTo(x + r.BottomLeftX, y + h);
  if (r.BottomLeftX > 0)
    c.CubicTo(x + k * r.BottomLeftX, y + h, x, y + h - k * r.BottomLeftY, x, y + h - r.BottomLeftY);
  c.LineTo(x, y + r.TopLeftY);
  if (r.TopLeftX > 0)
    c.CubicTo(x, y + k * r.TopLeftY, x + k * r.TopLeftX, y, x + r.TopLeftX, y);
  c.ClosePath();
}

void TQuillonDrawingCanvas::Ellipse(float x, float y, float w, float h)
{
  if (Canvas == nullptr)
    return;
  if (Brush.Style != QuillonBrushClear)
    Canvas->FillEllipse(x, y, w, h, Brush.Color);
  if (Pen.Style != QuillonPenClear)
    Canvas->DrawEllipse(x, y, w, h, Pen.Color, Pen.Width);
}

// Converts centre and radius to a bounding box: centre (50, 50) with radius 10 becomes 40, 40, 20,
// 20.
void TQuillonDrawingCanvas::Circle(float cx, float cy, float r) { Ellipse(cx - r, cy - r, 2 * r, 2 * r); }

void TQuillonDrawingCanvas::Polygon(std::span<const TQuillonPointF> points)
{
  // One point has no extent to fill or stroke; two are accepted and make a line there and back.
  if (Canvas == nullptr || points.size() < 2)
    return;
  Canvas->BeginPath();
  Canvas->MoveTo(points[0].X, points[0].Y);
  for (size_t i = 1; i < points.size(); ++i)
    Canvas->LineTo(points[i].X, points[i].Y);
  Canvas->ClosePath();
  PaintPath();
}

// Paints whatever path was last built on the canvas, so BeginPath and the path steps must come
// first.
void TQuillonDrawingCanvas::PaintPath()
{
  if (Canvas == nullptr)
    return;
  const bool fill = Brush.Style != QuillonBrushClear;
  const bool stroke = Pen.Style != QuillonPenClear;
  // With both pen and brush active, one combined call paints the path instead of two separate
  // ones.
  if (fill && stroke)
    Canvas->FillAndStrokePath(Brush.Color, Pen.Color, Pen.Width, 0);
  else if (fill)
    Canvas->FillPath(Brush.Color, 0);
  else if (stroke)
    Canvas->StrokePath(Pen.Color, Pen.Width);
}

void TQuillonDrawingCanvas::Polyline(std::span<const TQuillonPointF> points)
{
  if (Canvas == nullptr || points.size() < 2 || Pen.Style == QuillonPenClear)
    return;
  // DrawPolyline takes no line style either, so patterned lines go out segment by segment.
  if (Pen.Style == QuillonPenDashed || Pen.Style == QuillonPenDotted) {
    for (size_t i = 1; i < points.size(); ++i)
      StrokeWithPen(points[i - 1].X, points[i - 1].Y, points[i].X, points[i].Y);
    return;
  }
  std::vector<float> xy;
  // The canvas wants flat x, y pairs: three points become six floats.
  xy.reserve(points.size() * 2);
  for (const TQuillonPointF& p : points) {
    xy.push_back(p.X);
    xy.push_back(p.Y);
  }
  Canvas->DrawPolyline(xy, Pen.Color, Pen.Width);
}

void TQuillonDrawingCanvas::DrawImage(TQuillonImageHandle image, float x, float y, float w, float h)
{
  if (Canvas != nullptr)
    Canvas->DrawImage(image, x, y, w, h);
}

void TQuillonDrawingCanvas::SaveState()
{
  if (Canvas != nullptr)
    Canvas->Save();
}

void TQuillonDrawingCanvas::RestoreState()
{
  if (Canvas != nullptr)
    Canvas->Restore();
}

// Nothing here removes the clip again. Put the call between SaveState and RestoreState, as
// DrawWrappedText does.
void TQuillonDrawingCanvas::SetClipRect(float x, float y, float w, float h)
{
  if (Canvas != nullptr)
    Canvas->PushClipRect(TQuillonPosition::Create(x, y, w, h), TQuillonBorderRadiuses{});
}

// ---- Text ----

float TQuillonDrawingCanvas::TextWidth(std::string_view text)
{
  // Syncing on each measurement lets callers change Font's fields directly. Without a canvas or
  // font the width is 0, which the fitting code below takes as fitting any width of zero or more.
  UpdateFont();
  if (Canvas == nullptr || FontHandle == 0)
    return 0;
  return Canvas->TextWidth(text, FontHandle);
}

float TQuillonDrawingCanvas::TextHeight()
{
  // The height is that of a line in the current font, whatever the text.
  UpdateFont();
  return Canvas != nullptr ? FontMetrics.Height : 0;
}

void TQuillonDrawingCanvas::TextOut(float x, float y, std::string_view text)
{
  UpdateFont();
  if (Canvas == nullptr)
    return;
  Canvas->DrawTextAt(text, FontHandle, Font.Color, x, y);
  // The extra measurement is made only when there is a line to draw under or through the text.
  if ((Font.Style & (QuillonFontUnderline | QuillonFontStrikeOut)) != 0)
    DrawTextDecorations(x, y, TextWidth(text));
}

void TQuillonDrawingCanvas::TextRect(float x, float y, float w, float h, std::string_view text, uint8_t horzAlign,
                                     uint8_t vertAlign)
{
  UpdateFont();
  if (Canvas == nullptr)
    return;
  const float e = TextWidth(text);
  // The far edges are fixed before x and y move, so the box handed to DrawText still ends where
  // the caller's box ends. With x 10, w 100 and text 40 wide, right alignment gives x 70 and a
  // remaining width of 40; centring gives x 40 and 70.
  const float right = x + w;
  const float bottom = y + h;
  // Text wider than the box gets a negative offset: right-aligned it sticks out on the left,
  // centred on both sides.
  if (horzAlign == 1)
    x = x + w - e;
  else if (horzAlign == 2)
    x = static_cast<float>(x + (double(w) - e) * 0.5);
  if (vertAlign == 5)
    y = static_cast<float>(y + (double(h) - FontMetrics.Height) * 0.5);
  else if (vertAlign == 6)
    y = y + h - FontMetrics.Height;
  Canvas->DrawText(text, FontHandle, Font.Color, x, y, right - x, bottom - y);
  DrawTextDecorations(x, y, e);
}

void TQuillonDrawingCanvas::DrawTextDecorations(float x, float y, float width)
{
  // The negated test also stops a NaN width.
  if (Canvas == nullptr || !(width > 0))
    return;
  if ((Font.Style & QuillonFontUnderline) != 0) {
    // The baseline is at y plus the ascent; the underline sits 2 units below it and the strike-out
    // half the x-height above. With y 0, ascent 12 and x-height 6 they land at 14 and 9.
    const float ly = y + FontMetrics.Ascent + 2;
    Canvas->DrawLine(x, ly, x + width, ly, Font.Color, 1.0f, 0);
  }
  if ((Font.Style & QuillonFontStrikeOut) != 0) {
    const float ly = static_cast<float>(y + FontMetrics.Ascent - FontMetrics.XHeight * 0.5);
    Canvas->DrawLine(x, ly, x + width, ly, Font.Color, 1.0f, 0);
  }
}

std::string TQuillonDrawingCanvas::EllipsizeText(std::string_view text, float maxWidth)
{
  return EllipsizeTextEx(text, maxWidth, false);
}

// With force the ellipsis is added even to text that fits, which LayoutText uses to show that
// further lines were dropped. If not one character fits beside the ellipsis, the result is the
// ellipsis alone, even where that is wider than maxWidth.
std::string TQuillonDrawingCanvas::EllipsizeTextEx(std::string_view text, float maxWidth, bool force)
{
  std::string r = force ? std::string(TrimTrailingControls(text)) + std::string(Ellipsis) : std::string(text);
  if (TextWidth(r) <= maxWidth)
    return r;
  const size_t p = FitTextPrefix(text, 0, text.size(), maxWidth, Ellipsis);
  // Trimming after the cut puts the ellipsis directly behind the last word instead of behind a
  // blank.
  return std::string(TrimTrailingControls(text.substr(0, p))) + std::string(Ellipsis);
}

void TQuillonDrawingCanvas::TextRectEllipsis(float x, float y, float w, float h, std::string_view text,
                                             uint8_t horzAlign, uint8_t vertAlign)
{
  TextRect(x, y, w, h, EllipsizeText(text, w), horzAlign, vertAlign);
}

// Collects the ends of whole characters, then searches them by halving, which relies on longer
// prefixes not being narrower. If a character straddles stop, the result can lie just beyond stop.
size_t TQuillonDrawingCanvas::FitTextPrefix(std::string_view text, size_t start, size_t stop, float maxWidth,
                                            std::string_view suffix)
{
  stop = std::min(stop, text.size());
  if (start >= stop)
    return start;
  std::vector<size_t> ends;
  // At most 4096 characters are considered, which bounds the search to 13 measurements.
  const size_t limit = std::min<size_t>(stop - start, 4096);
  for (size_t pos = start; pos < stop && ends.size() < limit;) {
    pos = NextGraphemePos(text, pos);
    ends.push_back(pos);
  }
  size_t low = 0, high = ends.size();
  std::string probe;
  while (low < high) {
    // Rounding up is what ends the loop: with low 3 and high 4, rounding down would pick 3 again
    // and low would never move.
    const size_t mid = (low + high + 1) / 2;
    probe.assign(text.substr(start, ends[mid - 1] - start));
    probe.append(suffix);
    if (TextWidth(probe) <= maxWidth)
      low = mid;
    else
      high = mid - 1;
  }
  // low is the count of characters that fit, so its end is one place before it in the list.
  return low > 0 ? ends[low - 1] : start;
}

size_t TQuillonDrawingCanvas::NextWrapPosition(std::string_view text, size_t pos)
{
  if (pos >= text.size())
    return text.size();
  char32_t prev = FirstCodePoint(text, pos);
  size_t p = NextGraphemePos(text, pos);
  size_t passed = 1;
  while (p < text.size()) {
    const char32_t c = FirstCodePoint(text, p);
    const bool prevBlank = IsBlankOrTab(prev), blank = IsBlankOrTab(c);
    // Blanks stay with the word before them, so a break comes after a whole run: in "foo bar" the
    // first one is at 4.
    if (prevBlank && !blank)
      break;
    // Characters of break class 1 allow a break on either side without a blank. Hangul is class 2,
    // so a run of it breaks only at blanks.
    if (!prevBlank && !blank && (GetCjkBreakClass(prev) == 1 || GetCjkBreakClass(c) == 1))
      break;
    // Keeps the scan short in text without breaks by offering one after 4096 characters.
    if (passed >= 4096)
      break;
    prev = c;
    p = NextGraphemePos(text, p);
    ++passed;
  }
  return std::min(p, text.size());
}

void TQuillonDrawingCanvas::AddLayoutLine(TQuillonTextLayoutLines& lines, std::string_view s)
{
  // The width is taken after trimming, so blanks at the end don't shift right-aligned or centred
  // lines.
  const std::string_view trimmed = TrimTrailingBlanks(s);
  lines.push_back(TQuillonTextLayoutLine{std::string(trimmed), TextWidth(trimmed)});
}

void TQuillonDrawingCanvas::WrapLines(std::string_view text, float maxWidth, TQuillonTextLayoutLines& lines,
                                      int32_t maxLines)
{
  size_t start = 0;
  // Runs to one line beyond maxLines on purpose: LayoutText recognises cut text by that surplus
  // line.
  while (start < text.size() && static_cast<int64_t>(lines.size()) <= maxLines) {
    size_t pos = start;
    while (pos < text.size()) {
      const size_t next = NextWrapPosition(text, pos);
      // Blanks at the end of a candidate don't count, so a word isn't pushed to the next line by
      // the blank behind it. With room for seven equal characters, "aaa bbb ccc" gives "aaa bbb"
      // and "ccc".
      if (TextWidth(TrimTrailingControls(text.substr(start, next - start))) <= maxWidth)
        pos = next;
      else
        break;
    }
    // Not even the first word fits, so it is split inside. If no single character fits either, one
    // is taken anyway, because start must advance or the loop would not end.
    if (pos == start) {
      pos = FitTextPrefix(text, start, NextWrapPosition(text, start), maxWidth, {});
      if (pos == start)
        pos = NextGraphemePos(text, start);
    }
    AddLayoutLine(lines, text.substr(start, pos - start));
    start = pos;
    // Blanks at a wrap disappear instead of indenting the next line.
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
      ++start;
  }
}

void TQuillonDrawingCanvas::WrapParagraph(std::string_view text, float maxWidth, bool rightToLeft,
                                          TQuillonTextLayoutLines& lines, int32_t maxLines)
{
  if (TextWidth(TrimTrailingControls(text)) <= maxWidth) {
    AddLayoutLine(lines, text);
    return;
  }
  TQuillonTextEnds ends;
  // The canvas's breaks are used only if they reach the end of the text; otherwise its tail would
  // be lost, so WrapLines does the whole paragraph.
  if (Canvas == nullptr || !Canvas->BreakLines(text, FontHandle, maxWidth, rightToLeft, ends) || ends.empty() ||
      ends.back() < 0 || static_cast<size_t>(ends.back()) < text.size()) {
    WrapLines(text, maxWidth, lines, maxLines);
    return;
  }
  size_t start = 0;
  for (const int32_t end : ends) {
    if (static_cast<int64_t>(lines.size()) > maxLines)
      return;
    // Each end is moved up to the next whole character, so a break inside a combining sequence
    // can't split it. Ends that don't pass start are skipped.
    size_t stop = start;
    while (stop < text.size() && stop < static_cast<size_t>(std::max(end, 0)))
      stop = NextGraphemePos(text, stop);
    if (stop <= start)
      continue;
    const std::string_view line = text.substr(start, stop - start);
    // Each proposed line is measured again with TextWidth. The first that is too wide sends
    // everything from its start on to WrapLines.
    if (TextWidth(TrimTrailingControls(line)) <= maxWidth + 0.01) {
      AddLayoutLine(lines, line);
      start = stop;
    } else {
      WrapLines(text.substr(start), maxWidth, lines, maxLines);
      return;
    }
  }
}

void TQuillonDrawingCanvas::LayoutText(TQuillonTextBlockMetrics& metrics, std::string_view text, float maxWidth,
                                       float maxHeight, const TQuillonTextStyle& style, TQuillonTextLayoutLines& lines)
{
  // Outputs are reset before any return, so a missing canvas or font yields zeros and no lines.
  // Empty text still reports line height and ascent.
  metrics.Clear();
  lines.clear();
  if (Canvas == nullptr)
    return;
  UpdateFont();
  if (FontHandle == 0)
    return;
  metrics.LineHeight = FontMetrics.Height;
  metrics.Ascent = FontMetrics.Ascent;
  if (text.empty())
    return;
  const float w = ClampLengthValue(maxWidth);
  const float h = ClampLengthValue(maxHeight);
  const bool hasWidth = w > 0, hasHeight = h > 0;
  int32_t maxLines = 10000;
  // Counts the whole lines that fit, at least one and at most 10000: height 50 with lines of 20
  // gives 2. The 0.01 lets 59.995 still hold three.
  if (hasHeight && metrics.LineHeight > 0)
    maxLines = static_cast<int32_t>(
        std::min<int64_t>(10000, std::max<int64_t>(1, Trunc((double(h) + 0.01) / metrics.LineHeight))));

  size_t start = 0;
  while (start < text.size() && static_cast<int64_t>(lines.size()) <= maxLines) {
    size_t stop = start;
    while (stop < text.size() && text[stop] != '\n' && text[stop] != '\r')
      ++stop;
    const std::string_view paragraph = text.substr(start, stop - start);
    if (style.WordWrap && hasWidth && !paragraph.empty())
      WrapParagraph(paragraph, w, style.Direction == 1, lines, maxLines);
    else
      AddLayoutLine(lines, paragraph);
    // A CR LF pair ends one line, not two. A break at the very end adds no empty line, whereas
    // "a", two breaks and "b" give three lines.
    if (stop < text.size() && text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n')
      ++stop;
    start = stop + 1;
  }

  const bool cut = static_cast<int64_t>(lines.size()) > maxLines;
  if (cut) {
    lines.resize(static_cast<size_t>(maxLines));
    metrics.Truncated = true;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    TQuillonTextLayoutLine& line = lines[i];
    const bool lastOfCut = cut && i + 1 == lines.size();
    // An ellipsis goes on the last kept line of cut text, and on any line that is too wide when
    // wrapping is off.
    if (style.Ellipsis && (lastOfCut || (hasWidth && !style.WordWrap && line.Width > w + 0.01))) {
      if (hasWidth)
        line.Text = EllipsizeTextEx(line.Text, w, lastOfCut);
      else
        line.Text += Ellipsis;
      line.Width = TextWidth(line.Text);
      metrics.Truncated = true;
    }
    metrics.Width = std::max(metrics.Width, line.Width);
  }
  metrics.LineCount = static_cast<int32_t>(lines.size());
  metrics.Height = static_cast<float>(double(metrics.LineCount) * metrics.LineHeight);
  // Uses the sizes left after cutting and shortening, so dropped lines show in Truncated and need
  // not show here.
  metrics.Overflows = !hasWidth || !hasHeight || metrics.Width > w + 0.01 || metrics.Height > h + 0.01;
}

void TQuillonDrawingCanvas::MeasureWrappedText(TQuillonTextBlockMetrics& metrics, std::string_view text,
                                               float maxWidth, float maxHeight, const TQuillonTextStyle& style)
{
  TQuillonTextLayoutLines lines;
  // The same layout as in DrawWrappedText with the lines thrown away, so equal font, box and style
  // give equal metrics.
  LayoutText(metrics, text, maxWidth, maxHeight, style, lines);
}

void TQuillonDrawingCanvas::DrawWrappedText(TQuillonTextBlockMetrics& metrics, float x, float y, float w, float h,
                                            std::string_view text, const TQuillonTextStyle& style)
{
  TQuillonTextLayoutLines lines;
  LayoutText(metrics, text, w, h, style, lines);
  // Also covers a null canvas, for which LayoutText returns no lines; the loop below uses Canvas
  // without a check.
  if (lines.empty())
    return;
  const float bw = w > 0 ? ClampLengthValue(w) : 0;
  const float bh = h > 0 ? ClampLengthValue(h) : 0;
  // Clipping to an empty box would leave nothing visible, but metrics are already filled in for
  // the caller.
  if (style.Clip && (bw == 0 || bh == 0))
    return;
  if (style.Clip) {
    SaveState();
    SetClipRect(x, y, bw, bh);
  }
  if (bh > 0) {
    // A block taller than its box moves above it: height 60 centred in 40 starts 10 units higher.
    if (style.VertAlign == 5)
      y = static_cast<float>(y + (double(bh) - metrics.Height) * 0.5);
    else if (style.VertAlign == 6)
      y = y + bh - metrics.Height;
  }
  const bool rightToLeft = style.Direction == 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const TQuillonTextLayoutLine& line = lines[i];
    float lx = x;
    // Alignment applies only to lines that fit. Wider ones start at the left edge, or end at the
    // right edge for right-to-left text, so that their beginning stays in view.
    if (line.Width <= bw) {
      if (style.HorzAlign == 1)
        lx = x + bw - line.Width;
      else if (style.HorzAlign == 2)
        lx = static_cast<float>(x + (double(bw) - line.Width) * 0.5);
    } else if (rightToLeft && bw > 0) {
      lx = x + bw - line.Width;
    }
    // Computed from the index instead of adding up, so rounding errors don't grow down the block.
    const float ly = static_cast<float>(y + double(i) * metrics.LineHeight);
    Canvas->DrawTextDirected(line.Text, FontHandle, Font.Color, lx, ly, rightToLeft);
    DrawTextDecorations(lx, ly, line.Width);
  }
  // Pairs with the SaveState above; a return added in between would leave the clip in force.
  if (style.Clip)
    RestoreState();
}
