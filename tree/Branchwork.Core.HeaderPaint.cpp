// Header painting: the strip is drawn into the column collection's engine bitmap (the scrolling
// part first, then the fixed part over it) and copied to the window at once.
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "Branchwork.Core.h"
#include "Branchwork.Painting.h"
#include "Branchwork.Rendering.h"
#include "Quillon.Bitmap.h"
#include "Quillon.DrawingCanvas.h"

using CO = TBrambleColumnOption;
using HO = TBrambleHeaderOption;
using HS = THeaderState;
using Layout = TBrambleHeaderColumnLayout;

namespace {

// ColorToRGB comes before the channels are split, because system colours such as clHighlight stand
// for a theme entry and carry no red, green and blue of their own. Alpha is opaque unless given;
// DrawBackground passes low values for tints and lines.
TQuillonWebColor Web(TColor c, uint8_t alpha = 255) {
  TColor rgb = ColorToRGB(c);
  return TQuillonWebColor::Create(Red(rgb), Green(rgb), Blue(rgb), alpha);
}

uint8_t AlignmentCode(TAlignment a) {
  switch (a) {
    case TAlignment::taRightJustify: return 1;
    case TAlignment::taCenter: return 2;
    default: return 0;
  }
}

// Edges are half open, so rectangles that only touch do not overlap: one ending at x = 10 and one
// starting at x = 10 give false.
bool Overlap(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

}  // namespace

TBrambleTreeColumns::TBrambleTreeColumns(TBrambleHeader* owner) : FHeader(owner) {
  // Reads the scale through the owner, so the header must already know its tree when it creates
  // its columns.
  FDefaultWidth = owner->Tree()->Scale96ToFont(50);
}

TBrambleTreeColumns::~TBrambleTreeColumns() = default;

// Images lie in runs of four (normal, hot, pressed, disabled), one run per check state. Radio
// buttons start at 1, all other types at 9, and 0 means no image. An enabled, pressed, checked
// check box gives 9 + 4 + 2 = 15.
int CheckImageIndex(TCheckType type, TCheckState state, bool enabled, bool hot) {
  if (type == TCheckType::ctNone) return 0;
  int base = type == TCheckType::ctRadioButton ? 1 : 9;
  int group = 0;
  switch (state) {
    case TCheckState::csCheckedNormal:
    case TCheckState::csCheckedPressed: group = 4; break;
    case TCheckState::csMixedNormal:
    // Radio buttons have no mixed run, so a mixed radio button falls back to the unchecked one.
    // Adding 8 here would lead into the check box images.
    case TCheckState::csMixedPressed: group = type == TCheckType::ctRadioButton ? 0 : 8; break;
    default: break;
  }
  bool pressed = state == TCheckState::csCheckedPressed || state == TCheckState::csUncheckedPressed ||
                 state == TCheckState::csMixedPressed;
  // Disabled wins over pressed, and pressed over hot, so a disabled box shows no reaction to the
  // mouse.
  int s = !enabled ? 3 : pressed ? 2 : hot ? 1 : 0;
  return base + group + s;
}

// Returns false when there is nothing to paint or drawing could not begin. The bitmap belongs to
// the columns and is kept between paints; it is rebuilt only when the tree's canvas target
// changes, and resized only when the size differs.
bool TBrambleHeader::PaintHeaderBitmap(const TRect& r, int32_t hOffset) {
  if (r.IsEmpty()) return false;
  TBrambleTreeColumns& cols = *FColumns;
  if (!cols.FHeaderBitmap || cols.FHeaderBitmap->Canvas != FOwner->CanvasTarget()) {
    // The cached images belong to the old bitmap's canvas, so they go before that bitmap is
    // replaced. PaintHeader makes a new cache when it next needs one.
    cols.FHeaderImageCache.reset();
    cols.FHeaderBitmap = std::make_unique<TQuillonBitmap>(FOwner->CanvasTarget());
  }
  TQuillonBitmap& bitmap = *cols.FHeaderBitmap;
  if (bitmap.GetWidth() != r.Width() || bitmap.GetHeight() != r.Height()) bitmap.SetSize(r.Width(), r.Height());
  bitmap.Scale = 1.0f;
  TQuillonDrawingCanvas* canvas = bitmap.BeginDraw(Web(FBackground));
  if (!canvas) return false;
  // The fixed part can be wider than the window; capping it keeps the second pass inside the
  // bitmap.
  int32_t fw = std::min(cols.GetVisibleFixedWidth(), r.Width());
  int32_t rtl = FOwner->IsVerticalScrollBarOnLeft() ? FOwner->verticalScrollBar()->width() : 0;
  // The source rectangle starts at fw - hOffset but lands at fw, so a column ends up at its Left
  // plus hOffset. With fw = 50 and hOffset = -30, the source starts at 80 and a column at 100 is
  // drawn at 100 - 80 + 50 = 70.
  PaintHeader(canvas, TRect(fw - hOffset, 0, r.Right - hOffset, r.Height()), TPoint{fw, 0}, rtl);
  if (fw > 0) PaintHeader(canvas, TRect(0, 0, fw, r.Height()), TPoint{0, 0}, rtl);
  bitmap.EndDraw();
  return true;
}

void TBrambleHeader::BlitHeader(QPainter& painter, const TRect& target) {
  // Before the first PaintHeaderBitmap there is no bitmap and nothing is copied. Later calls show
  // whatever the last paint left in it.
  if (!FColumns->FHeaderBitmap) return;
  FColumns->FHeaderBitmap->PaintTo(&painter, target.Left, target.Top, target.Width(), target.Height(), true);
}

// Both handlers are needed: one names the elements the owner takes over, the other draws them.
// With just one of them the header falls back to its standard or plain owner drawing.
bool TBrambleHeader::AdvancedOwnerDraw() const {
  return Has(HO::hoOwnerDraw) && FOwner->OnHeaderDrawQueryElements && FOwner->OnAdvancedHeaderDraw;
}

// Draws the part r of the header, in header coordinates, with its top left corner at target. The
// same routine serves the columns' bitmap, the tree's own paint bitmap and any other canvas; which
// one it is decides the image cache.
void TBrambleHeader::PaintHeader(TQuillonDrawingCanvas* c, const TRect& r, TPoint target, int32_t rtlOffset) {
  if (r.IsEmpty() || !c) return;
  TBrambleTreeColumns& cols = *FColumns;
  // Header images come from the collection's cache when drawing into its bitmap, otherwise from
  // a cache made for this target alone.
  std::unique_ptr<TTreeImageCache> temporaryCache;
  FPaintImageCache = nullptr;
  if (Images()) {
    TQuillonBitmap* bitmap = cols.FHeaderBitmap.get();
    TQuillonBitmap* treeBitmap = FOwner->PaintBitmap();
    if (treeBitmap && treeBitmap->DrawingCanvas.get() == c) {
      FPaintImageCache = &FOwner->ImageCache();
    } else if (bitmap && bitmap->DrawingCanvas.get() == c) {
      // A cache is good for one canvas only, so it is replaced when the bitmap has got another
      // one.
      if (!cols.FHeaderImageCache || cols.FHeaderImageCache->Canvas() != bitmap->Canvas)
        cols.FHeaderImageCache = std::make_unique<TTreeImageCache>(bitmap->Canvas);
      FPaintImageCache = cols.FHeaderImageCache.get();
    } else {
      // This cache lives until the end of the method, which covers all PaintColumnHeader calls
      // that reach it through FPaintImageCache.
      temporaryCache = std::make_unique<TTreeImageCache>(c->Canvas);
      FPaintImageCache = temporaryCache.get();
    }
  }
  c->SaveState();
  TRect paint(target.X, target.Y, target.X + r.Width(), target.Y + r.Height());
  // Everything below stays inside this clip, so the scrolling pass cannot draw over the fixed
  // columns and the other way round.
  c->SetClipRect(float(paint.Left), float(paint.Top), float(paint.Width()), float(paint.Height()));
  c->SetFont(FontFamily, FontSize, Web(FontColor), false);
  // Background of the whole strip.
  TRect full(paint.Left, target.Y, paint.Right, target.Y + FHeight);
  // NoColumn tells the owner that this query concerns the strip as a whole; PaintColumnHeader asks
  // again for each column.
  THeaderPaintInfo info{c, full, NoColumn, false, false, false};
  uint8_t elements = 0;
  if (AdvancedOwnerDraw()) FOwner->DoHeaderDrawQueryElements(info, elements);
  if (elements & Bit(THeaderPaintElement::hpeBackground))
    FOwner->DoAdvancedHeaderDraw(info, uint8_t(Bit(THeaderPaintElement::hpeBackground)));
  else DrawBackground(c, full, false, false, false);

  bool band = GroupBandShown();
  int32_t cellTop = target.Y + (band ? FHeight / 2 : 0);
  // The lower half takes the odd pixel: a height of 41 gives a band of 20 and cells of 21, leaving
  // no gap.
  int32_t cellHeight = band ? FHeight - FHeight / 2 : FHeight;
  const auto& order = cols.PositionToIndex();
  if (band) {
    // Consecutive visible columns with the same group text form one cell over the upper half.
    size_t p = 0;
    while (p < order.size()) {
      TBrambleTreeColumn* first = cols[order[p]];
      if (!first->Visible()) { ++p; continue; }
      int32_t left = first->Left() + rtlOffset - r.Left + target.X;
      int32_t width = first->Width();
      size_t q = p + 1;
      for (; q < order.size(); ++q) {
        TBrambleTreeColumn* n = cols[order[q]];
        // Hidden columns neither add width nor end a group. Columns of 60 and 40 with the same
        // text and a hidden one between them form one cell of 100.
        if (!n->Visible()) continue;
        if (n->GroupText != first->GroupText) break;
        width += n->Width();
      }
      TRect cell(left, target.Y, left + width, target.Y + FHeight / 2);
      if (cell.Right > paint.Left && cell.Left < paint.Right) {
        // The cell is cut at the right edge only, so its text is laid out in what remains there,
        // while a group scrolled out to the left keeps its true left edge.
        cell.Right = std::min(cell.Right, paint.Right);
        DrawBackground(c, cell, false, false, true);
        if (!first->GroupText.empty()) {
          c->SetFont(FontFamily, FontSize, Web(FOwner->isEnabled() ? FontColor : clGrayText), true);
          c->TextRect(float(cell.Left + 4), float(cell.Top + 2), float(cell.Width() - 8), float(cell.Height() - 4),
                      first->GroupText, 2, 5);
          // Goes back to the normal header font, since the band's text changed the canvas state
          // that later cells start from.
          c->SetFont(FontFamily, FontSize, Web(FontColor), false);
        }
      }
      // q stands on the first visible column with another text, or at the end, so every step moves
      // forward.
      p = q;
    }
  }
  for (TColumnIndex index : order) {
    TBrambleTreeColumn* column = cols[index];
    if (!column->Visible()) continue;
    int32_t left = column->Left() + rtlOffset - r.Left + target.X;
    // Ending the loop here relies on Left rising with the position; columns left of the painted
    // part are merely skipped below.
    if (left >= paint.Right) break;
    TRect cell(left, cellTop, left + column->Width(), cellTop + cellHeight);
    if (cell.Right <= paint.Left) continue;
    c->SaveState();
    // The clip is the cell cut to the painted strip. Long captions, owner drawing and drop marks
    // therefore cannot reach into a neighbour.
    c->SetClipRect(float(std::max(cell.Left, paint.Left)), float(cell.Top),
                   float(std::min(cell.Right, paint.Right) - std::max(cell.Left, paint.Left)), float(cell.Height()));
    PaintColumnHeader(c, column, cell);
    c->RestoreState();
  }
  c->RestoreState();
  // The pointer may refer to the temporary cache, which ends with this call, so it must not stay
  // set.
  FPaintImageCache = nullptr;
}

void TBrambleHeader::DrawBackground(TQuillonDrawingCanvas* c, const TRect& r, bool hot, bool pressed, bool divider) {
  TQuillonCanvas* canvas = c->Canvas;
  if (!canvas) return;
  canvas->FillRect(float(r.Left), float(r.Top), float(r.Width()), float(r.Height()), Web(FBackground));
  // The tint goes over the plain background, stronger for pressed than for hot; when both hold,
  // pressed decides.
  if (hot || pressed)
    canvas->FillRect(float(r.Left), float(r.Top), float(r.Width()), float(r.Height()), Web(clHighlight, pressed ? 32 : 16));
  TQuillonWebColor line = Web(clBtnShadow, 100);
  canvas->FillRect(float(r.Left), float(r.Bottom - 1), float(r.Width()), 1, line);
  // The divider keeps 4 pixels free above and below. From a height of 9 on, at least one pixel of
  // it is left.
  if (divider && r.Height() >= 9) canvas->FillRect(float(r.Right - 1), float(r.Top + 4), 1, float(r.Height() - 8), line);
}

void TBrambleHeader::PaintColumnHeader(TQuillonDrawingCanvas* c, TBrambleTreeColumn* column, const TRect& r) {
  TBrambleTreeColumns& cols = *FColumns;
  TBaseBrambleTree* tree = FOwner;
  int index = column->Index();
  bool enabled = column->Has(CO::coEnabled) && tree->isEnabled();
  bool hot = enabled && cols.HoverIndex == index && Has(HO::hoHotTrack) && !InState(HS::hsDragging);
  // A press that began on the check box belongs to the box, so the header itself does not look
  // pushed in.
  bool pressed = cols.DownIndex == index && !cols.CheckBoxHit;
  bool dropMark = column->Has(CO::coShowDropMark) && cols.DropTarget == index && cols.DragIndex != index;
  // The last visible column loses its divider when it resizes with the window, except with thick
  // buttons.
  bool divider = !(cols.GetLastVisibleColumn() == index && FStyle != TBrambleHeaderStyle::hsThickButtons && Has(HO::hoAutoResize));
  bool headerGlyph = HasHeaderGlyph(column);
  bool sortGlyph = FSortColumn == index && FSortDirection != TSortDirection::sdNone && Has(HO::hoShowSortGlyphs);
  // Cleared on every paint, so that a glyph which is no longer shown leaves no old rectangle
  // marked as valid. It is set again only once the glyph is known to fit.
  column->FHasImageRect = false;
  bool plainOwnerDraw = Has(HO::hoOwnerDraw) && tree->OnHeaderDraw && !AdvancedOwnerDraw();
  // Plain owner drawing replaces the whole cell, background included, and applies only to
  // owner-drawn columns while the advanced handlers are not in use.
  if (plainOwnerDraw && column->Style() == TBrambleTreeColumnStyle::nsOwnerDraw) {
    tree->DoHeaderDraw(c, column, r, hot, pressed, dropMark);
    return;
  }
  THeaderPaintInfo info{c, r, index, hot, pressed, dropMark};
  uint8_t elements = 0;
  if (AdvancedOwnerDraw()) tree->DoHeaderDrawQueryElements(info, elements);
  auto claimed = [&](THeaderPaintElement e) { return (elements & Bit(e)) != 0; };
  // The background is drawn on its own and first, because it would cover everything else. Other
  // claimed elements are handed over together at the end, on top of the standard parts.
  if (claimed(THeaderPaintElement::hpeBackground))
    tree->DoAdvancedHeaderDraw(info, uint8_t(Bit(THeaderPaintElement::hpeBackground)));
  else DrawBackground(c, r, hot, pressed, divider);

  TRect client(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2);
  TPoint glyphPos, sortPos, sortSize;
  TRect text;
  column->ComputeHeaderLayout(c, client, headerGlyph, sortGlyph, glyphPos, sortPos, sortSize, text);
  // Glyph, sort arrow and text move together by one pixel, which makes the cell look pushed in.
  if (pressed) {
    glyphPos.X += 1; glyphPos.Y += 1;
    sortPos.X += 1; sortPos.Y += 1;
    text.Offset(1, 1);
  }
  if (headerGlyph) {
    TScaledImageListResolution images = ImageResolution(c->Scale);
    TPoint size = column->CheckBox() ? tree->CheckImageSize() : TPoint{images.Width, images.Height};
    TRect g(glyphPos.X, glyphPos.Y, glyphPos.X + size.X, glyphPos.Y + size.Y);
    TRect sortRect(sortPos.X, sortPos.Y, sortPos.X + sortSize.X, sortPos.Y + sortSize.Y);
    bool inside = g.Left >= client.Left && g.Top >= client.Top && g.Right <= client.Right && g.Bottom <= client.Bottom;
    // The glyph is shown whole or not at all: it must lie inside the client area and keep clear of
    // the sort arrow. The rectangle is stored even if the owner draws the glyph.
    if (inside && !(sortGlyph && Overlap(g, sortRect))) {
      column->FImageRect = g;
      column->FHasImageRect = true;
      if (claimed(THeaderPaintElement::hpeHeaderGlyph)) {
      } else if (column->CheckBox()) {
        tree->Renderer().DrawCheckImage(c, g, CheckImageIndex(column->CheckType(), column->CheckState(), enabled, hot));
      } else if (FPaintImageCache) {
        FPaintImageCache->Draw(c, Images(), images, column->ImageIndex(), g.Left, g.Top,
                               enabled ? TGraphicsDrawEffect::gdeNormal : TGraphicsDrawEffect::gdeDisabled);
      }
    }
  }
  if (!claimed(THeaderPaintElement::hpeText) && !column->Text().empty() && !text.IsEmpty()) {
    TColor color = !enabled ? clGrayText : hot ? tree->Colors().GetColor(TBrambleColors::HeaderHotColor) : FontColor;
    // clDefault is no drawable colour and would otherwise reach the text output unresolved.
    if (color == clDefault) color = clWindowText;
    c->SetFont(FontFamily, FontSize, Web(color), false);
    TQuillonTextStyle style;
    style.WordWrap = column->Has(CO::coWrapCaption);
    style.HorzAlign = AlignmentCode(column->CaptionAlignment());
    style.VertAlign = 3;
    style.Clip = true;
    TQuillonTextBlockMetrics metrics;
    c->DrawWrappedText(metrics, float(text.Left), float(text.Top), float(text.Width()), float(text.Height()),
                       column->CaptionText().empty() ? column->Text() : column->CaptionText(), style);
    c->SetFont(FontFamily, FontSize, Web(FontColor), false);
  }
  if (sortGlyph && !claimed(THeaderPaintElement::hpeSortGlyph)) {
    TRect s(sortPos.X, sortPos.Y, sortPos.X + sortSize.X + 2, sortPos.Y + sortSize.Y);
    tree->Renderer().DrawSortGlyph(c, s, FSortDirection == TSortDirection::sdDescending);
  }
  if (dropMark && !claimed(THeaderPaintElement::hpeDropMark)) {
    int32_t side = 24;
    // Centres the 24 pixel box: in a cell of height 40 it starts at 8. In lower cells it sticks
    // out above and below and is cut by the clip set in PaintHeader.
    int32_t top = r.Top + (r.Height() - side) / 2;
    TRect box = cols.DropBefore ? TRect(r.Left, top, r.Left + side, top + side) : TRect(r.Right - side, top, r.Right, top + side);
    tree->Renderer().DrawEdgeArrow(c, box, !cols.DropBefore);
  }
  uint8_t rest = uint8_t(elements & ~Bit(THeaderPaintElement::hpeBackground));
  if (rest) tree->DoAdvancedHeaderDraw(info, rest);
}

// Works in coordinates relative to client and adds its corner only at the end. Glyph, text and
// sort arrow are first placed by alignment, then pushed into the space that is left. Without a
// canvas the text counts as size zero and the image scale as 1.
void TBrambleTreeColumn::ComputeHeaderLayout(TQuillonDrawingCanvas* c, const TRect& client, bool useHeaderGlyph,
                                             bool useSortGlyph, TPoint& glyphPos, TPoint& sortGlyphPos,
                                             TPoint& sortGlyphSize, TRect& textBounds) {
  glyphPos = sortGlyphPos = {client.Left, client.Top};
  sortGlyphSize = {0, 0};
  textBounds = TRect(client.Left, client.Top, client.Left, client.Top);
  bool hasText = !FText.empty();
  // With nothing to show, the outputs stay at the client corner with an empty text rectangle, so
  // the caller draws nothing.
  if (!useHeaderGlyph && !hasText && !useSortGlyph) return;
  sortGlyphPos = {0, 0};
  int32_t cw = client.Width(), ch = client.Height();
  TAlignment alignment = CaptionAlignment();
  TPoint glyphSize{0, 0};
  if (useHeaderGlyph && FCheckBox) {
    glyphSize = Tree()->CheckImageSize();
  } else if (useHeaderGlyph) {
    TScaledImageListResolution images = Header()->ImageResolution(c ? c->Scale : 1.0f);
    if (images.Valid()) glyphSize = {images.Width, images.Height};
  }
  if (useSortGlyph) {
    sortGlyphSize = {29, 9};
    sortGlyphPos.Y = (ch - 9) / 2;
  }
  bool sideGlyph = useHeaderGlyph && (FLayout == Layout::blGlyphLeft || FLayout == Layout::blGlyphRight);
  // Text size.
  FCaptionText = FText;
  // The width left for text never drops below 1. With a client width of 120, margin 4, spacing 4,
  // the sort arrow and a 16 pixel side glyph it is 120 - 8 - 29 = 83, then 79, then 59.
  int32_t avail = std::max(1, cw - 2 * FMargin - sortGlyphSize.X);
  if (useSortGlyph) avail = std::max(1, avail - FSpacing);
  if (sideGlyph) avail = std::max(1, avail - glyphSize.X - FSpacing);
  int32_t tw = 0, th = 0;
  if (hasText && c) {
    if (Has(CO::coWrapCaption)) {
      TQuillonTextStyle style;
      TQuillonTextBlockMetrics m;
      c->MeasureWrappedText(m, FText, float(avail), 0, style);
      tw = int32_t(std::nearbyint(m.Width)) + 2;
      th = int32_t(std::nearbyint(m.Height));
      // Wrapped text keeps to the free width; a single line may measure wider here and is cut when
      // the text bounds are set.
      tw = std::min(tw, avail);
    } else {
      tw = int32_t(std::nearbyint(c->TextWidth(FText))) + 2;
      th = int32_t(std::nearbyint(c->TextHeight()));
    }
  }
  // Vertical.
  int32_t textY, glyphY;
  if (!useHeaderGlyph || sideGlyph) {
    glyphY = (ch - glyphSize.Y) / 2;
    textY = std::max(-5, (ch - th) / 2);
  } else {
    // Glyph, spacing and text are centred as one stack. For height 40, glyph 16, text 13 and
    // spacing 4, y is 7 / 2 = 3; with the glyph on top the text starts at 3 + 16 + 4 = 23.
    int32_t y = (ch - glyphSize.Y - th - FSpacing) / 2;
    if (FLayout == Layout::blGlyphTop) {
      glyphY = y;
      textY = y + glyphSize.Y + FSpacing;
    } else {
      textY = y;
      glyphY = y + th + FSpacing;
    }
  }
  // Horizontal.
  int32_t minLeft = FMargin, maxRight = cw - FMargin;
  int32_t glyphX = 0, textX = 0;
  if (!hasText && !useHeaderGlyph) {
    sortGlyphPos.X = (cw - sortGlyphSize.X) / 2;
  } else if (alignment == TAlignment::taLeftJustify) {
    int32_t x = minLeft;
    if (useHeaderGlyph && FLayout == Layout::blGlyphLeft) {
      glyphX = x;
      x += glyphSize.X + FSpacing;
    }
    textX = x;
    x += tw;
    if (useHeaderGlyph && FLayout == Layout::blGlyphRight) glyphX = x + FSpacing;
    if (useHeaderGlyph && !sideGlyph) glyphX = std::max(textX, textX + (tw - glyphSize.X) / 2);
  } else if (alignment == TAlignment::taRightJustify) {
    // Builds from the right edge inwards, with the sort arrow's room taken off first. Width 120,
    // margin 4, spacing 4 and text 40 give x = 83 and text at 43; a 16 pixel glyph on the left
    // goes to 23.
    int32_t x = maxRight - sortGlyphSize.X - (useSortGlyph ? FSpacing : 0);
    if (useHeaderGlyph && FLayout == Layout::blGlyphRight) {
      x -= glyphSize.X;
      glyphX = x;
      x -= FSpacing;
    }
    textX = x - tw;
    if (useHeaderGlyph && FLayout == Layout::blGlyphLeft) glyphX = textX - FSpacing - glyphSize.X;
    if (useHeaderGlyph && !sideGlyph) glyphX = textX + (tw - glyphSize.X) / 2;
  } else {
    if (sideGlyph) {
      // Glyph and text are centred as a pair: 16 + 4 + 40 = 60 in a width of 100 puts the glyph at
      // 20 and the text at 40.
      int32_t group = glyphSize.X + FSpacing + tw;
      int32_t x = (cw - group) / 2;
      if (FLayout == Layout::blGlyphLeft) {
        glyphX = x;
        textX = x + glyphSize.X + FSpacing;
      } else {
        textX = x;
        glyphX = x + tw + FSpacing;
      }
    } else {
      textX = (cw - tw) / 2 - (useSortGlyph ? sortGlyphSize.X / 2 : 0);
      glyphX = (cw - glyphSize.X) / 2;
    }
  }
  // Final placement.
  if (useSortGlyph) {
    if (FBiDiMode == TBiDiMode::bdLeftToRight) {
      sortGlyphPos.X = std::max(FMargin, maxRight - sortGlyphSize.X);
      // Narrowing the range here keeps glyph and text off the sort arrow, whichever side it takes.
      maxRight -= sortGlyphSize.X + FSpacing;
    } else {
      sortGlyphPos.X = minLeft;
      minLeft += sortGlyphSize.X + FSpacing;
    }
  }
  if (useHeaderGlyph) {
    if (glyphX + glyphSize.X > maxRight) glyphX = maxRight - glyphSize.X;
    // The left limit is applied last and therefore wins when the cell is too narrow for the glyph.
    glyphX = std::max(glyphX, minLeft);
    if (FLayout == Layout::blGlyphRight) maxRight = std::min(maxRight, glyphX - FSpacing);
    else if (FLayout == Layout::blGlyphLeft) minLeft = std::max(minLeft, glyphX + glyphSize.X + FSpacing);
    // The small shift comes after the text limits were taken from glyphX, so it moves the glyph
    // alone.
    if (!(FImageIndex >= 0 && !FCheckBox && FIndex == Header()->MainColumn())) glyphX -= 2;
  }
  textX = std::max(textX, minLeft);
  int32_t textRight = std::min(textX + tw, maxRight);
  int32_t textBottom = std::min(textY + th, ch);
  textY = std::max(textY, 0);
  glyphPos = {client.Left + glyphX, client.Top + glyphY};
  // max keeps the right edge from falling left of the left one; in a cell too narrow for text the
  // rectangle gets width zero and PaintColumnHeader skips the caption.
  sortGlyphPos = {client.Left + sortGlyphPos.X, client.Top + sortGlyphPos.Y};
  textBounds = TRect(client.Left + textX, client.Top + textY, client.Left + std::max(textX, textRight),
                     client.Top + std::max(textY, textBottom));
}
