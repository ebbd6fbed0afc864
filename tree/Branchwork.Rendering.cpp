/*
 * Draws the tree's small glyphs as vector shapes: check and radio marks, expand buttons, sort and
 * edge arrows, and drop marks. Each drawing method first rejects a missing canvas or an empty
 * rectangle, then opens a scope object that clips to the rectangle and puts the canvas back
 * afterwards. Sizes are fractions of the rectangle, so the glyphs scale with it. The renderer's
 * Dark flag and button style choose colours and shapes, and the functions at the end judge whether
 * a colour, or the current window colour, counts as dark.
 */
#include "Branchwork.Rendering.h"

#include <algorithm>
#include <array>

#include "Quillon.Color.h"
#include "Quillon.DrawingCanvas.h"

namespace {

using C = TQuillonWebColor;

C Grey(uint8_t v, uint8_t a = 255) { return C::Create(v, v, v, a); }
const C Accent = C::Create(0, 120, 215, 255);

// The largest square centred in a rectangle: side, top left corner and centre. A 20 by 10
// rectangle at the origin gives side 10, corner (5, 0) and centre (10, 5).
struct TGlyphSquare {
  float M, X0, Y0, Cx, Cy;
};

TGlyphSquare Square(const TRect& r) {
  float w = float(r.Width()), h = float(r.Height());
  float m = std::min(w, h);
  float x0 = float(r.Left) + (w - m) * 0.5f, y0 = float(r.Top) + (h - m) * 0.5f;
  return {m, x0, y0, x0 + m * 0.5f, y0 + m * 0.5f};
}

// Saves pen, brush and canvas state, clips to the rectangle, and restores all of it on every
// way out.
class TGlyphScope {
public:
  TGlyphScope(TQuillonDrawingCanvas* c, const TRect& r) : FCanvas(c), FPen(c->Pen), FBrush(c->Brush) {
    c->SaveState();
    c->SetClipRect(float(r.Left), float(r.Top), float(r.Width()), float(r.Height()));
  }
  // Pen and brush are assigned after RestoreState so that the saved copies have the last word.
  ~TGlyphScope() {
    FCanvas->RestoreState();
    FCanvas->Pen = FPen;
    FCanvas->Brush = FBrush;
  }

private:
  TQuillonDrawingCanvas* FCanvas;
  TQuillonPen FPen;
  TQuillonBrush FBrush;
};

// Has to be checked before a TGlyphScope is made, because its constructor reads the canvas at
// once.
bool Drawable(TQuillonDrawingCanvas* c, const TRect& r) { return c && r.Width() >= 1 && r.Height() >= 1; }

void FillAndFrame(TQuillonDrawingCanvas* c, const C& fill, const C& border, float penWidth) {
  c->SetFill(fill);
  c->SetStroke(border, penWidth, QuillonPenSolid);
  c->Brush.Style = QuillonBrushSolid;
}

void FillOnly(TQuillonDrawingCanvas* c, const C& fill) { c->SetFill(fill); }

// Grey levels in four columns, picked by the position of an image index within its group of four.
struct TCheckPalette {
  uint8_t Fill[4], Border[4], Mark[4];
};
constexpr TCheckPalette LightPalette{{255, 255, 240, 224}, {192, 160, 150, 192}, {44, 0, 44, 160}};
constexpr TCheckPalette DarkPalette{{220, 230, 200, 190}, {160, 180, 170, 150}, {44, 0, 44, 120}};

}  // namespace

// Indexes run from 1 to 24 in groups of four. The group selects the shape: 1 to 4 an empty circle,
// 5 to 8 a circle with a dot, 13 to 16 a box with a tick, 17 to 20 a box with a dash, and the rest
// a bare box. The position in the group selects the palette column, and the last one is drawn half
// transparent. Index 14 gives column 1 and a tick, so in the light palette fill 255, border 160
// and mark 0.
void TTreeRenderer::DrawCheckImage(TQuillonDrawingCanvas* c, const TRect& r, int index) const {
  if (!Drawable(c, r) || index < 1 || index > 24) return;
  TGlyphScope scope(c, r);
  int s = (index - 1) % 4;
  const TCheckPalette& p = Dark ? DarkPalette : LightPalette;
  uint8_t alpha = s == 3 ? 128 : 255;
  C fill = Grey(p.Fill[s], alpha), border = Grey(p.Border[s], alpha), mark = Grey(p.Mark[s], alpha);
  TGlyphSquare g = Square(r);
  FillAndFrame(c, fill, border, g.M * 0.0625f);
  if (index <= 8) c->Circle(g.Cx, g.Cy, g.M * 13 * 0.03125f);
  else c->RoundRect(g.X0 + g.M * 0.125f, g.Y0 + g.M * 0.125f, g.M * 0.75f, g.M * 0.75f, g.M / 5);
  if (index >= 5 && index <= 8) {
    FillOnly(c, mark);
    c->Circle(g.Cx, g.Cy, g.M * 0.25f);
  } else if (index >= 13 && index <= 16) {
    c->SetStroke(mark, g.M / 9, QuillonPenSolid);
    std::array<TQuillonPointF, 3> pts{{{g.X0 + 0.3f * g.M, g.Y0 + 0.49f * g.M},
                                       {g.X0 + 0.45f * g.M, g.Y0 + 0.64f * g.M},
                                       {g.X0 + 0.69f * g.M, g.Y0 + 0.37f * g.M}}};
    c->Polyline(pts);
  } else if (index >= 17 && index <= 20) {
    c->SetStroke(mark, g.M / 10, QuillonPenSolid);
    c->Line(g.X0 + 0.28f * g.M, g.Cy, g.X0 + 0.72f * g.M, g.Cy);
  }
}

void TTreeRenderer::DrawButton(TQuillonDrawingCanvas* c, const TRect& r, bool expanded, bool hot) const {
  if (!Drawable(c, r)) return;
  TGlyphScope scope(c, r);
  TGlyphSquare g = Square(r);
  if (ButtonStyle == TBrambleButtonStyle::bsTriangle) {
    C color = hot ? Accent : (Dark ? Grey(200) : Grey(64));
    // An inset of one eighth on each side. In a 16-pixel square the expanded triangle is (2,2),
    // (14,2), (8,14), pointing down, and the collapsed one is (2,2), (2,14), (14,8), pointing
    // right.
    float k = g.M * 0.125f;
    FillOnly(c, color);
    std::array<TQuillonPointF, 3> pts;
    if (expanded) pts = {{{g.X0 + k, g.Y0 + k}, {g.X0 + g.M - k, g.Y0 + k}, {g.Cx, g.Y0 + g.M - k}}};
    else pts = {{{g.X0 + k, g.Y0 + k}, {g.X0 + k, g.Y0 + g.M - k}, {g.X0 + g.M - k, g.Cy}}};
    c->Polygon(pts);
    return;
  }
  uint8_t fill, border, sign;
  if (Dark) {
    fill = hot ? 60 : 45;
    border = 100;
    sign = hot ? 255 : 200;
  } else {
    fill = hot ? 255 : 240;
    border = 173;
    sign = 0;
  }
  C borderColor = hot ? Accent : Grey(border);
  float e = g.M / 13;
  // The pen is a thirteenth of the square but no thinner than 1 / scale: with side 5 at scale 2 it
  // is 0.5, not 0.38. A scale that is not positive counts as 1, which avoids dividing by zero.
  float scale = c->Scale > 0 ? c->Scale : 1.0f;
  float pen = std::max(e, 1.0f / scale);
  FillAndFrame(c, Grey(fill), borderColor, pen);
  c->RoundRect(g.X0 + e, g.Y0 + e, g.M - 2 * e, g.M - 2 * e, g.M / 6.5f);
  float k = g.M / 3;
  c->SetStroke(Grey(sign), pen, QuillonPenSolid);
  c->Line(g.X0 + k, g.Cy, g.X0 + g.M - k, g.Cy);
  // The horizontal stroke alone is the minus of an expanded node; the vertical one turns it into a
  // plus.
  if (!expanded) c->Line(g.Cx, g.Y0 + k, g.Cx, g.Y0 + g.M - k);
}

void TTreeRenderer::DrawSortGlyph(TQuillonDrawingCanvas* c, const TRect& r, bool down) const {
  if (!Drawable(c, r)) return;
  TGlyphScope scope(c, r);
  float cx = float(r.Left) + float(r.Width()) * 0.5f, cy = float(r.Top) + float(r.Height()) * 0.5f;
  float hw = float(r.Width()) / 2.2f;
  float a = float(r.Height()) / 3.5f;
  // Negating the half height swaps tip and base. In an 11 by 7 rectangle the tip is at y 1.5 and
  // the base at 5.5; with down set it is the other way round.
  if (down) a = -a;
  FillOnly(c, Dark ? Grey(180) : Grey(128));
  std::array<TQuillonPointF, 3> pts{{{cx, cy - a}, {cx - hw, cy + a}, {cx + hw, cy + a}}};
  c->Polygon(pts);
}

void TTreeRenderer::DrawEdgeArrow(TQuillonDrawingCanvas* c, const TRect& r, bool pointsLeft) const {
  if (!Drawable(c, r)) return;
  TGlyphScope scope(c, r);
  TGlyphSquare g = Square(r);
  FillAndFrame(c, Dark ? Grey(45, 220) : Grey(240, 220), Accent, g.M / 12);
  c->RoundRect(g.X0 + g.M / 12, g.Y0 + g.M / 12, g.M * 5 / 6, g.M * 5 / 6, g.M / 6);
  float d = g.M / 3.5f;
  // A negative size mirrors the arrow around the centre. With side 14, d is 4 and the tip sits at
  // x 5 with the base at 9; pointing right, the tip is at 9 and the base at 5.
  if (!pointsLeft) d = -d;
  FillOnly(c, Accent);
  std::array<TQuillonPointF, 3> pts{{{g.Cx - d * 0.5f, g.Cy}, {g.Cx + d * 0.5f, g.Cy - d}, {g.Cx + d * 0.5f, g.Cy + d}}};
  c->Polygon(pts);
}

void TTreeRenderer::DrawDropMark(TQuillonDrawingCanvas* c, const TRect& r, bool above, const TQuillonWebColor& color) const {
  if (!Drawable(c, r)) return;
  TGlyphScope scope(c, r);
  float w = float(r.Width()), h = float(r.Height());
  // Depth of the thickened ends, limited to half the width so that the two slopes do not cross. At
  // 100 by 20 the ends are 6 deep and the bar between them is 2.
  float s = std::min(6.0f, std::min(h, w * 0.5f));
  float y = above ? float(r.Top) : float(r.Bottom);
  // The mark grows inwards from its edge, since anything outside the rectangle would be clipped.
  float dir = above ? 1.0f : -1.0f;
  float l = float(r.Left);
  FillOnly(c, color);
  std::array<TQuillonPointF, 6> pts{{{l, y},
                                     {l + w, y},
                                     {l + w, y + dir * s},
                                     {l + w - s, y + dir * s / 3},
                                     {l + s, y + dir * s / 3},
                                     {l, y + dir * s}}};
  c->Polygon(pts);
}

// Weighs the channels by perceived brightness; the weights add up to 1. Grey 127 gives 0.498 and
// is dark, grey 128 gives 0.502 and is not, while pure green at 0.715 counts as light.
bool IsDarkColorRGB(uint8_t r, uint8_t g, uint8_t b) {
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0 < 0.5;
}

// Resolves the window colour on each call, so a changed colour scheme shows up at the next query.
bool IsDarkWindowColor() {
  TColor c = ColorToRGB(clWindow);
  return IsDarkColorRGB(Red(c), Green(c), Blue(c));
}
