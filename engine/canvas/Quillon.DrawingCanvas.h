// Pen, brush and font drawing on top of a canvas, for code that draws controls by hand (the tree,
// the windows' own parts, bitmaps): shapes with the current pen and brush, text in boxes with
// alignment and ellipsis, word-wrapped blocks with line limits, underline and strike-out, and
// rounded rectangles with chosen corners. Also the per-thread shared canvas.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Quillon.Canvas.h"

// A new canvas of the platform's kind, owned by the caller.
std::unique_ptr<TQuillonCanvas> CreateDefaultCanvas();
// The calling thread's own canvas, made on first use; it lives as long as the thread.
TQuillonCanvas* GetSharedCanvas();

constexpr uint8_t QuillonPenSolid = 0;
constexpr uint8_t QuillonPenDashed = 1;
constexpr uint8_t QuillonPenDotted = 2;
constexpr uint8_t QuillonPenClear = 3;
constexpr uint8_t QuillonBrushSolid = 0;
constexpr uint8_t QuillonBrushClear = 1;

constexpr uint8_t QuillonFontBold = 1;
constexpr uint8_t QuillonFontItalic = 2;
constexpr uint8_t QuillonFontUnderline = 4;
constexpr uint8_t QuillonFontStrikeOut = 8;

// Corners of RoundRectEx.
constexpr uint8_t QuillonCornerTopLeft = 1;
constexpr uint8_t QuillonCornerTopRight = 2;
constexpr uint8_t QuillonCornerBottomRight = 4;
constexpr uint8_t QuillonCornerBottomLeft = 8;
constexpr uint8_t QuillonCornersAll = 15;

struct TQuillonPen {
  TQuillonWebColor Color = TQuillonWebColor::Black();
  float Width = 1.0f;
  uint8_t Style = QuillonPenSolid;
};

struct TQuillonBrush {
  TQuillonWebColor Color = TQuillonWebColor::White();
  uint8_t Style = QuillonBrushSolid;
};

struct TQuillonDrawingFont {
  std::string Name = "sans-serif";
  float Size = 13.0f;  // canvas units
  uint8_t Style = 0;   // QuillonFont* flags
  TQuillonWebColor Color = TQuillonWebColor::Black();
};

struct TQuillonUsedFont {
  std::string Name;
  float Size = 0;
  uint8_t Style = 0;  // without underline and strike-out
  TQuillonFontHandle Handle = 0;
  TQuillonFontMetrics Metrics;
};

struct TQuillonTextLayoutLine {
  std::string Text;  // trailing blanks and tabs removed
  float Width = 0;
};
using TQuillonTextLayoutLines = std::vector<TQuillonTextLayoutLine>;

// HorzAlign: 0 left, 1 right, 2 centre. VertAlign: 3 top, 5 middle, 6 bottom, others top.
// Direction 1 is right to left.
struct TQuillonTextStyle {
  bool WordWrap = true;
  uint8_t Direction = 0;
  uint8_t HorzAlign = 0;
  uint8_t VertAlign = 3;
  bool Ellipsis = false;
  bool Clip = true;

  void Init() { *this = TQuillonTextStyle{}; }
};

struct TQuillonTextBlockMetrics {
  float Width = 0, Height = 0, LineHeight = 0, Ascent = 0;
  int32_t LineCount = 0;
  bool Truncated = false;  // lines were dropped or shortened with an ellipsis
  bool Overflows = false;  // no width or height to fit into, or the text does not fit

  void Clear() { *this = TQuillonTextBlockMetrics{}; }
};

class TQuillonDrawingCanvas {
public:
  TQuillonDrawingCanvas() = default;
  TQuillonDrawingCanvas(const TQuillonDrawingCanvas&) = delete;
  TQuillonDrawingCanvas& operator=(const TQuillonDrawingCanvas&) = delete;

  TQuillonCanvas* Canvas = nullptr;  // not owned
  float Width = 0, Height = 0, Scale = 1.0f;
  TQuillonPen Pen;
  TQuillonBrush Brush;
  TQuillonDrawingFont Font;
  TQuillonFontHandle FontHandle = 0;
  TQuillonFontMetrics FontMetrics;

  // A canvas with another id than the last one empties the font cache.
  void SetTarget(TQuillonCanvas* canvas, float width, float height, float scale);
  void Attach(TQuillonCanvas* canvas) { SetTarget(canvas, 0, 0, 1.0f); }
  void Detach() { Canvas = nullptr; }
  // (Left, Top, Right, Bottom) in whole units.
  void ClientRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const;

  void SetFill(const TQuillonWebColor& color);
  void SetStroke(const TQuillonWebColor& color, float width, uint8_t style);
  TQuillonDrawingFont& SetFont(const std::string& name, float size, const TQuillonWebColor& color, bool bold);
  void UpdateFont();

  void Line(float x1, float y1, float x2, float y2);
  void FillRect(float x, float y, float w, float h);
  void FrameRect(float x, float y, float w, float h);
  void Rectangle(float x, float y, float w, float h);
  void RoundRect(float x, float y, float w, float h, float radius);
  void RoundRectEx(float x, float y, float w, float h, float radius, uint8_t corners);
  void RoundRectPath(float x, float y, float w, float h, const TQuillonBorderRadiuses& radii);
  void Ellipse(float x, float y, float w, float h);
  void Circle(float cx, float cy, float r);
  void Polygon(std::span<const TQuillonPointF> points);
  void PaintPath();
  void Polyline(std::span<const TQuillonPointF> points);
  void DrawImage(TQuillonImageHandle image, float x, float y, float w, float h);
  void SaveState();
  void RestoreState();
  void SetClipRect(float x, float y, float w, float h);

  float TextWidth(std::string_view text);
  float TextHeight();
  void TextOut(float x, float y, std::string_view text);
  void TextRect(float x, float y, float w, float h, std::string_view text, uint8_t horzAlign, uint8_t vertAlign);
  void DrawTextDecorations(float x, float y, float width);
  std::string EllipsizeText(std::string_view text, float maxWidth);
  std::string EllipsizeTextEx(std::string_view text, float maxWidth, bool force);
  void TextRectEllipsis(float x, float y, float w, float h, std::string_view text, uint8_t horzAlign,
                        uint8_t vertAlign);
  void MeasureWrappedText(TQuillonTextBlockMetrics& metrics, std::string_view text, float maxWidth, float maxHeight,
                          const TQuillonTextStyle& style);
  void DrawWrappedText(TQuillonTextBlockMetrics& metrics, float x, float y, float w, float h, std::string_view text,
                       const TQuillonTextStyle& style);

  // Text layout steps, open for the tests; positions are 0-based bytes, Stop exclusive.
  // The end of the longest prefix of whole characters from Start that, followed by the suffix,
  // fits into MaxWidth; Start when none does.
  size_t FitTextPrefix(std::string_view text, size_t start, size_t stop, float maxWidth, std::string_view suffix);
  // Where the next line may break after pos.
  static size_t NextWrapPosition(std::string_view text, size_t pos);
  void WrapLines(std::string_view text, float maxWidth, TQuillonTextLayoutLines& lines, int32_t maxLines);
  void WrapParagraph(std::string_view text, float maxWidth, bool rightToLeft, TQuillonTextLayoutLines& lines,
                     int32_t maxLines);
  void LayoutText(TQuillonTextBlockMetrics& metrics, std::string_view text, float maxWidth, float maxHeight,
                  const TQuillonTextStyle& style, TQuillonTextLayoutLines& lines);

private:
  void AddLayoutLine(TQuillonTextLayoutLines& lines, std::string_view s);
  void StrokeWithPen(float x1, float y1, float x2, float y2);

  std::string CurrentFontName;
  float CurrentFontSize = 0;
  uint8_t CurrentFontStyle = 0;
  TQuillonUsedFont UsedFonts[4];
  int32_t UsedFontCount = 0;
  int32_t NextUsedFont = 0;
  int32_t CanvasId = 0;
};
