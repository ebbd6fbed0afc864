// Painting of the rows: the window's update rectangle is drawn through the engine's drawing
// canvas into one off-screen bitmap (header strip, fixed columns, scrolled columns) and copied
// onto the window once. Per row: background and bands, cells with their background, selection
// and focus marks, grid lines, tree lines, expand button, check box, images and content.
#include "Base.SysUtils.h"
#include "Branchwork.Core.h"
#include "Branchwork.Painting.h"
#include "Branchwork.Rendering.h"
#include "Quillon.Bitmap.h"
#include "Quillon.Canvas.h"
#include "Quillon.DrawingCanvas.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

using TS = TBrambleTreeState;
using NS = TBrambleNodeState;
using PO = TBramblePaintOption;
using IPO = TBrambleInternalPaintOption;
using LT = TBrambleLineType;
using II = TBrambleImageInfoIndex;
using CI = TBrambleColors;

namespace {

// Combines a TColor with an alpha value into the colour form the canvas takes. Without a second
// argument the result is fully opaque.
TQuillonWebColor WebOf(TColor c, uint8_t alpha = 255) {
  TQuillonWebColor w;
  ColorToWebColor(w, c, alpha);
  return w;
}

// Used for the focus rectangle of a cell and for the frame of the rubber band when it is not drawn
// blended.
constexpr TColor FocusRectGrey = 0x808080;

// Fills R and frames it with a 1-pixel border, the corners rounded by Radius.
void SelectionRectangle(TQuillonDrawingCanvas* c, const TRect& r, TColor fill, TColor border, float radius) {
  // An empty rectangle has to stop here, because the outline below is one pixel smaller than the
  // rectangle and would get a negative size.
  if (r.IsEmpty()) return;
  ColorToWebColor(c->Brush.Color, fill, 255);
  c->Brush.Style = QuillonBrushSolid;
  ColorToWebColor(c->Pen.Color, border, 255);
  c->Pen.Width = 1.0f;
  c->Pen.Style = QuillonPenSolid;
  // A 1-pixel pen is centred on its path, so the path runs through pixel centres. A rectangle from
  // 10 to 30 gives an outline from 10.5 to 29.5, which covers exactly the pixels 10 to 29.
  c->RoundRect(float(r.Left) + 0.5f, float(r.Top) + 0.5f, float(r.Width() - 1), float(r.Height() - 1), radius);
}

// Pen and brush keep their values between drawing calls. PaintTree calls this before handing the
// canvas to an event or to content painting, so that a colour or pen style left by an earlier step
// does not leak in.
void ResetPenAndBrush(TQuillonDrawingCanvas* c) {
  c->Pen = TQuillonPen{};
  c->Brush = TQuillonBrush{};
}

// The shift is added to the transform already in force, so callers wrap it in SaveState and
// RestoreState. Without that pair the offsets of successive rows would add up.
void Translate(TQuillonDrawingCanvas* c, float dx, float dy) {
  if (c->Canvas) c->Canvas->ConcatTransform(1, 0, 0, 1, dx, dy);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Settings

void TBaseBrambleTree::SetColor(TColor value) {
  if (FColor == value) return;
  FColor = value;
  InvalidateTree();
}

// The size is used both to reserve space in PaintTree and to draw in PaintCheckImage, so both have
// to get it from here. The style's indicator metrics apply only to the system kind with themes in
// use; otherwise it is a square of 16 units scaled for the font.
TPoint TBaseBrambleTree::CheckImageSize() const {
  if (FCheckImageKind == TCheckImageKind::ckSystem && InState(TS::tsUseThemes)) {
    QStyle* s = style();
    return {s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
            s->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this)};
  }
  int32_t size = Scale96ToFont(16);
  return {size, size};
}

// Repaints the node that loses the mark and the one that gains it. If only the mode changes, old
// and new node are the same and that row is still repainted, because the mode decides between a
// line above, a line below and a filled cell.
void TBaseBrambleTree::SetDropTarget(PBrambleNode node, TBrambleDropMode mode) {
  if (node == FDropTargetNode && mode == FLastDropMode) return;
  if (FDropTargetNode) InvalidateNode(FDropTargetNode);
  FDropTargetNode = node;
  FLastDropMode = mode;
  if (node) InvalidateNode(node);
}

// The hot node affects the check image, and together with overButton the expand button, so a
// change of either value repaints the rows concerned. The repaint is only queued, which is why the
// old node can be invalidated before the fields change.
void TBaseBrambleTree::SetHotNode(PBrambleNode node, bool overButton) {
  if (node == FCurrentHotNode && overButton == FHotNodeButtonHit) return;
  if (FCurrentHotNode) InvalidateNode(FCurrentHotNode);
  FCurrentHotNode = node;
  FHotNodeButtonHit = overButton;
  if (node) InvalidateNode(node);
}

// Draws nothing at this level. PaintTree calls it for each painted cell after background and
// images, with pen, brush and font reset and ContentRect reduced to the space left for the
// content.
void TBaseBrambleTree::DoPaintNode(TBramblePaintInfo&) {}

// Without a handler a cell counts as filled. With one, the answer starts as true, so a handler
// that leaves the argument untouched reports the cell as empty.
bool TBaseBrambleTree::DoGetCellIsEmpty(PBrambleNode node, TColumnIndex column) {
  if (!OnGetCellIsEmpty) return false;
  bool isEmpty = true;
  OnGetCellIsEmpty(this, node, column, isEmpty);
  return isEmpty;
}

// PaintTree continues the row with the column returned here and ends the row on InvalidColumn. It
// asks before the current cell is drawn.
void TBaseBrambleTree::NextPaintColumn(TBramblePaintInfo& paintInfo, TColumnIndex& nextColumn) {
  nextColumn = FHeader->Columns().GetNextVisibleColumn(paintInfo.Column);
}

// ---------------------------------------------------------------------------------------------
// The paint of the window

void TBaseBrambleTree::paintEvent(QPaintEvent* e) {
  QRect r = e->rect();
  if (!FTogglePicture.isNull()) {
    // A node is opening or closing: the window shows the animation's picture.
    QPainter painter(viewport());
    // The picture is stored in device pixels while the update rectangle is in logical ones, so the
    // source rectangle is scaled. With a ratio of 2, the area at 10, 20 of size 100 by 50 is read
    // from 20, 40 with size 200 by 100.
    const double ratio = FTogglePicture.devicePixelRatio();
    painter.drawImage(QRectF(r), FTogglePicture, QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
    return;
  }
  // QRect::right() and bottom() name the last pixel inside, while TRect ends one past it. A QRect
  // starting at 10 with width 100 has right() 109 and becomes 10 to 110.
  FUpdateRect = TRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
  QPainter painter(viewport());
  Paint(&painter);
}

// Draws the area in FUpdateRect, which paintEvent sets just before. The bitmap is only as large as
// that area, and the whole result reaches the window in a single copy at the end. Renderer
// settings and FScale are refreshed first because the row painting below reads them.
void TBaseBrambleTree::Paint(QPainter* painter) {
  FScale = std::max(1.0f, float(viewport()->devicePixelRatioF()));
  FRenderer->Dark = IsDarkWindowColor();
  FRenderer->ButtonStyle = FButtonStyle;
  TRect update = FUpdateRect;
  if (update.IsEmpty()) return;
  // The bitmap object is kept between paints and replaced only when the canvas target has changed,
  // since it is tied to the target it was created for.
  if (!FPaintBitmap || FPaintBitmap->Canvas != CanvasTarget())
    FPaintBitmap = std::make_unique<TQuillonBitmap>(CanvasTarget());
  TQuillonDrawingCanvas* c =
      FPaintBitmap->BeginDrawScaled(viewport(), update.Width(), update.Height(), WebOf(FColor), 1.0f);
  // Without a canvas there is nothing to draw on, and EndDraw is not called because drawing never
  // began.
  if (!c) return;
  try {
    c->SaveState();
    // Moves the origin so that the code below can work in viewport coordinates although the bitmap
    // begins at the corner of the update rectangle.
    Translate(c, -float(update.Left), -float(update.Top));
    TBrambleTreeColumns& cols = FHeader->Columns();
    bool headerShown = FHeader->Has(TBrambleHeaderOption::hoVisible);
    int32_t headerHeight = headerShown ? FHeader->Height() : 0;
    int32_t clientWidth = ClientWidth();
    // Limited to the client width so that the scrolled part, which starts where the fixed one
    // ends, never gets a negative width in a narrow window.
    int32_t fixedWidth = cols.Count() > 0 ? std::min(cols.GetVisibleFixedWidth(), clientWidth) : 0;
    if (headerShown && update.Top < headerHeight) {
      // The scrolled header section is addressed in header coordinates and placed right after the
      // fixed columns. With a scroll offset of 50, a fixed width of 100 and a client width of 400,
      // the section 150 to 450 is drawn at x = 100. The fixed section follows with no offset.
      int32_t hOffset = -VisibleOffsetX();
      FHeader->PaintHeader(c, TRect(fixedWidth - hOffset, 0, clientWidth - hOffset, headerHeight),
                           TPoint{fixedWidth, 0}, 0);
      if (fixedWidth > 0) FHeader->PaintHeader(c, TRect(0, 0, fixedWidth, headerHeight), TPoint{0, 0}, 0);
    }
    // The options for a normal window paint. poSelectedOnly and poMainColumnOnly are left out, so
    // all rows and all visible columns take part.
    TBrambleInternalPaintOptions options = TBrambleInternalPaintOptions(
        Bits({IPO::poColumnColor, IPO::poDrawFocusRect, IPO::poDrawSelection, IPO::poDrawDropMark, IPO::poGridLines}));
    TRect content(0, headerHeight, clientWidth, viewport()->height());
    // Cuts one horizontal part down to what needs painting, then converts it from viewport to tree
    // coordinates. The target has to be taken before the shift, because it stays in viewport
    // coordinates. With a header of 20 and FOffsetY of -100, a top of 20 becomes 20 - 20 + 100 =
    // 100.
    auto part = [&](int32_t left, int32_t right, bool scrolls) {
      TRect r(std::max({left, update.Left, content.Left}), std::max(update.Top, content.Top),
              std::min({right, update.Right, content.Right}), std::min(update.Bottom, content.Bottom));
      if (r.IsEmpty()) return;
      TPoint target{r.Left, r.Top};
      r.Offset(scrolls ? VisibleOffsetX() : 0, -headerHeight - FOffsetY);
      PaintTree(c, r, target, options);
    };
    // The fixed columns are painted without the horizontal scroll offset and the rest with it.
    // Each part is a separate PaintTree call, so the events before and after painting fire once
    // per part.
    if (fixedWidth > 0) part(0, fixedWidth, false);
    part(fixedWidth, clientWidth, true);
    c->RestoreState();
  } catch (...) {
    // The drawing has to be ended on the failure path too, because the bitmap is kept for the next
    // paint.
    FPaintBitmap->EndDraw();
    throw;
  }
  FPaintBitmap->EndDraw();
  FPaintBitmap->PaintTo(painter, update.Left, update.Top, update.Width(), update.Height(), true);
}

// ---------------------------------------------------------------------------------------------
// One area

void TBaseBrambleTree::PaintTree(TQuillonDrawingCanvas* c, const TRect& window, TPoint target,
                                 TBrambleInternalPaintOptions paintOptions) {
  // The tsPainting state blocks a nested call, for instance from an owner's event that leads back
  // into painting. The inner call returns without drawing.
  if (!c || window.IsEmpty() || InState(TS::tsPainting)) return;
  DoStateChange(Bit(TS::tsPainting));
  // Counts the canvas states saved but not yet restored. Each SaveState in this method is paired
  // with an increment and each RestoreState with a decrement, so that leave can unwind the right
  // number when an event handler throws in the middle of a cell.
  int32_t saved = 0;
  auto leave = [&] {
    while (saved > 0) {
      c->RestoreState();
      --saved;
    }
    DoStateChange(0, Bit(TS::tsPainting));
  };
  try {
    bool selectedOnly = paintOptions & Bit(IPO::poSelectedOnly);
    c->SaveState();
    ++saved;
    // The bitmap was cleared to the tree's colour (or left transparent for SelectedOnly) when
    // drawing began.
    c->SetClipRect(float(target.X), float(target.Y), float(window.Width()), float(window.Height()));
    ResetPenAndBrush(c);
    FontToFontDescription(c, font(), FColors->NodeFontColor());
    DoBeforePaint(c);

    // The rubber band is held in tree coordinates with its corners in any order. It is shown only
    // while a band selection is pending or running and the left mouse button is still down.
    TRect selRect = OrderRect(FNewSelRect);
    bool useSelRect = (InState(TS::tsDrawSelPending) || InState(TS::tsDrawSelecting)) && !selRect.IsEmpty() &&
                      (QApplication::mouseButtons() & Qt::LeftButton);
    int32_t maximumRight = std::max(ClientWidth(), FRangeX);
    // A tree in popup mode uses the focused colours even without the keyboard focus. Hiding the
    // selection below looks at the real focus instead.
    bool focused = hasFocus() || FOptions->Has(PO::toPopupMode);
    if (FOptions->Has(PO::toHideFocusRect)) paintOptions &= ~Bit(IPO::poDrawFocusRect);
    if (FOptions->Has(PO::toAlwaysHideSelection) || (!hasFocus() && FOptions->Has(PO::toHideSelection)))
      paintOptions &= ~Bit(IPO::poDrawSelection);

    // nodeTop receives the top of the row found at the upper edge of the window, which may lie
    // above that edge. With window.Top 105, nodeTop 90 and target.Y 20, rowTop becomes 5, so the
    // row starts 15 pixels above the target.
    int32_t nodeTop = 0;
    PBrambleNode node = GetNodeAt(0, window.Top, false, nodeTop);
    // With no row at this height nodeTop is set to the window's top. That makes rowTop equal
    // target.Y, and the area below the last row then fills the whole window.
    if (!node) nodeTop = window.Top;
    // From here on the band is relative to the top of the current row. It is moved up by each
    // row's height at the end of the loop, so every row draws its own slice of the same rectangle.
    selRect.Offset(0, -nodeTop);
    int32_t rowTop = target.Y + nodeTop - window.Top;
    int32_t targetBottom = target.Y + window.Height();
    TPoint buttonSize = GetGlyphSize();
    int32_t indent = int32_t(FIndent);
    // Centres the button in one indent step. With an indent of 18 and a button 9 wide, 4.5 rounds
    // to 5 and the result is 6. This value stays in force for all levels when the indent is fixed.
    int32_t buttonX = int32_t(std::lround((indent - buttonSize.X) * 0.5)) + 1;
    TBrambleTreeColumns& cols = FHeader->Columns();
    bool useColumns = cols.Count() > 0;
    TColumnIndex mainColumn = FHeader->MainColumn();
    bool fixedIndent = FOptions->Has(PO::toFixedIndent);
    bool fullRow = FOptions->Has(TBrambleSelectionOption::toFullRowSelect);
    std::vector<TBrambleLineType> lineImage;

    while (node && rowTop < targetBottom) {
      // Fills one line entry per indent level and returns how many ancestors are selected. That
      // count matters only with poSelectedOnly, where a row is drawn if it belongs to a selected
      // branch.
      int32_t selectLevel = ComputeLineImages(node, lineImage);
      int32_t indentSize = int32_t(lineImage.size());
      if (!fixedIndent)
        buttonX = indent * (indentSize - 1) + int32_t(std::lround((indent - buttonSize.X) * 0.5)) + 1;
      // Initialization comes before the selected flag and the height are read, since both may be
      // set by it.
      if (!node->Has(NS::nsInitialized)) InitNode(node);
      bool selected = node->Has(NS::nsSelected);
      if (selected && !FOptions->Has(PO::toChildrenAbove)) ++selectLevel;
      // NodeHeight is read only after measuring, because measuring can change it and the clip, the
      // vertical placement and the position of the next row all depend on it.
      MeasureItemHeight(node);
      int32_t nodeHeight = node->NodeHeight;

      // A row left out here still advances rowTop below, so the rows that are drawn keep their
      // vertical distances.
      if (!(selectedOnly && selectLevel == 0)) {
        c->SaveState();
        ++saved;
        // Within a row, x is in tree coordinates and y is 0 at the row's top. Column bounds can
        // therefore be used unchanged: window.Left falls on target.X.
        Translate(c, float(target.X - window.Left), float(rowTop));
        c->SetClipRect(float(window.Left), 0, float(window.Width()), float(nodeHeight));
        ResetPenAndBrush(c);
        FontToFontDescription(c, font(), FColors->NodeFontColor());
        TRect itemRect(0, 0, maximumRight, nodeHeight);

        // Vertical placement of lines, buttons and images.
        int32_t vAlign = 0;
        switch (FNodeAlignment) {
          case TBrambleNodeAlignment::naFromBottom: vAlign = nodeHeight - node->Align; break;
          case TBrambleNodeAlignment::naFromTop: vAlign = node->Align; break;
          default: {
            // The height of the normal images, else of the state images, else of the button is
            // kept inside the row. For a row of 30, images of 16 and Align 50 the result is 14 *
            // 50 / 100 + 8 = 15. Align 0 gives 8, which puts the image flush with the top. With
            // nothing to place, the percentage applies to the full height.
            int32_t h = -1;
            if (Images()) h = GetImageSize(Images()).Y;
            else if (StateImages()) h = GetImageSize(StateImages()).Y;
            else if (FOptions->Has(PO::toShowButtons)) h = buttonSize.Y;
            vAlign = h >= 0 ? MulDiv(nodeHeight - h, node->Align, 100) + h / 2 : MulDiv(nodeHeight, node->Align, 100);
          }
        }
        // For an odd height the extra pixel goes above. A button of 9 with vAlign 9 starts at 4
        // and has its middle row at 8, which is vAlign - 1, the height at which PaintTreeLines
        // draws the horizontal arms.
        int32_t buttonY = vAlign - buttonSize.Y / 2 - (buttonSize.Y % 2);

        // A handler that reports custom drawing takes over background and cells. The event after
        // the row, the drop mark and the rubber band still follow.
        bool customDraw = DoBeforeItemPaint(c, node, itemRect);
        TBramblePaintInfo pi;
        pi.Canvas = c;
        pi.Node = node;
        pi.PaintOptions = paintOptions;
        if (!customDraw) {
          PaintItemBackground(pi, TRect(window.Left, 0, window.Right, nodeHeight));
          pi.CellRect = itemRect;
          TColumnIndex column = NoColumn;
          if (useColumns) {
            // When columns exist but none is visible, column becomes NoColumn and the cell loop is
            // skipped, so the row gets only its background.
            column = cols.GetFirstVisibleColumn();
            if (column == InvalidColumn) column = NoColumn;
            if (column != NoColumn) {
              int32_t l = 0, r = 0;
              cols[column]->GetAbsoluteBounds(l, r);
              pi.CellRect.Left = l;
              pi.CellRect.Right = r;
            }
          }
          if (!useColumns || column != NoColumn) {
            // Cells are visited in display order from the first visible column. Those left of the
            // window are passed over and the loop ends at the first one that starts beyond its
            // right edge.
            while (pi.CellRect.Left < window.Right) {
              TBrambleTreeColumn* col = column >= 0 ? cols[column] : nullptr;
              pi.Column = column;
              pi.Position = col ? col->Position() : 0;
              pi.BidiMode = col ? col->BiDiMode() : TBiDiMode::bdLeftToRight;
              pi.Alignment = col ? col->Alignment() : FAlignment;
              pi.CaptionAlignment = col ? col->CaptionAlignment() : FAlignment;
              // Copied afresh for each cell, because poColumnColor may be removed below and must
              // not stay removed for the next column.
              pi.PaintOptions = paintOptions;
              // The column colour is dropped where it would cover the full-row selection already
              // drawn by PaintItemBackground, where the column takes the tree's colour, and where
              // there are no columns.
              if (!useColumns || (selected && fullRow && (paintOptions & Bit(IPO::poDrawSelection))) ||
                  (col && col->Has(TBrambleColumnOption::coParentColor)))
                pi.PaintOptions &= ~Bit(IPO::poColumnColor);
              bool isMain = column == mainColumn;
              bool rtl = pi.BidiMode != TBiDiMode::bdLeftToRight;
              // In right-to-left cells left and right alignment trade places once here.
              // PaintCellBackground relies on this and applies the alignment without looking at
              // the direction again.
              if (rtl) {
                if (pi.Alignment == TAlignment::taLeftJustify) pi.Alignment = TAlignment::taRightJustify;
                else if (pi.Alignment == TAlignment::taRightJustify) pi.Alignment = TAlignment::taLeftJustify;
              }
              bool skip = (col && !col->Visible()) ||
                          ((paintOptions & Bit(IPO::poMainColumnOnly)) && !isMain);
              // The successor is settled before the cell is drawn. A skipped column goes straight
              // to the next visible one without asking NextPaintColumn.
              TColumnIndex nextColumn = InvalidColumn;
              if (useColumns) {
                pi.Node = node;
                if (skip) nextColumn = cols.GetNextVisibleColumn(column);
                else NextPaintColumn(pi, nextColumn);
              }
              if (!skip && pi.CellRect.Right > window.Left) {
                c->SaveState();
                ++saved;
                // PaintCellBackground uses this width to narrow the selection and focus marks to
                // the content.
                pi.NodeWidth = DoGetNodeWidth(node, column);
                pi.ContentRect = pi.CellRect;
                if (rtl) pi.ContentRect.Right -= FMargin;
                else pi.ContentRect.Left += FMargin;
                // pi is reused for the whole row, so image data of the previous cell has to be
                // cleared, or its images would appear here as well.
                for (auto& info : pi.ImageInfo) info = TBrambleImageInfo{};
                // Leading parts: check box, state image, normal image.
                auto take = [&](TBrambleImageInfo& info, TPoint size) {
                  info.XPos = rtl ? pi.ContentRect.Right - size.X : pi.ContentRect.Left;
                  if (rtl) pi.ContentRect.Right -= size.X + 2;
                  else pi.ContentRect.Left += size.X + 2;
                  info.YPos = pi.ContentRect.Top + vAlign - size.Y / 2;
                };
                TBrambleImageInfo& check = pi.Image(II::iiCheck);
                // Only the main column carries a check box. An index below zero means the node has
                // none, and then no space is reserved.
                if (FOptions->Has(TBrambleMiscOption::toCheckSupport) && isMain) {
                  check.Index = GetCheckImage(node);
                  if (check.Index >= 0) {
                    take(check, CheckImageSize());
                    check.Ghosted = false;
                  }
                }
                if (StateImages()) {
                  GetImageIndex(pi, TBrambleImageKind::ikState, II::iiState, StateImages());
                  TBrambleImageInfo& st = pi.Image(II::iiState);
                  if (st.Index >= 0) take(st, GetImageSize(st.Images));
                }
                if (Images()) {
                  // The kind depends on the selection, so the owner can supply a different picture
                  // for selected nodes. An index that stays below zero reserves no space.
                  GetImageIndex(pi, selected ? TBrambleImageKind::ikSelected : TBrambleImageKind::ikNormal,
                                II::iiNormal, Images());
                  TBrambleImageInfo& im = pi.Image(II::iiNormal);
                  if (im.Index >= 0) take(im, GetImageSize(im.Images));
                }
                // The indentation is applied after the images have been placed, so the content
                // area and all three image positions have to move by the same distance. Three
                // levels with an indent of 18 shift them by 54; a fixed indent shifts by a single
                // step.
                if (isMain) {
                  int32_t shift = (fixedIndent ? 1 : indentSize) * indent;
                  if (rtl) pi.ContentRect.Right -= shift;
                  else pi.ContentRect.Left += shift;
                  for (II slot : {II::iiCheck, II::iiState, II::iiNormal}) pi.Image(slot).XPos += rtl ? -shift : shift;
                }
                // With columns, content that is wider than its cell is cut off at the cell bounds
                // instead of running into the neighbour.
                if (useColumns)
                  c->SetClipRect(float(pi.CellRect.Left), float(pi.CellRect.Top), float(pi.CellRect.Width()),
                                 float(pi.CellRect.Height()));
                bool gridLines = paintOptions & Bit(IPO::poGridLines);
                // The line takes the last pixel row of the cell. Outside the normal line mode it
                // leaves the indentation of the main column free.
                if (gridLines && FOptions->Has(PO::toShowHorzGridLines)) {
                  ColorToWebColor(c->Pen.Color, FColors->GetColor(CI::GridLineColor), 255);
                  int32_t y = pi.CellRect.Bottom - 1;
                  if (!isMain || FLineMode == TBrambleLineMode::lmNormal) {
                    DrawDottedHLine(pi, pi.CellRect.Left, pi.CellRect.Right, y);
                  } else {
                    int32_t l = (fixedIndent ? 1 : indentSize) * indent;
                    if (rtl) DrawDottedHLine(pi, pi.CellRect.Left, pi.CellRect.Right - l - 1, y);
                    else DrawDottedHLine(pi, pi.CellRect.Left + l, pi.CellRect.Right - 1, y);
                  }
                  // The rectangles give up the row just used, so that the cell background drawn
                  // later does not cover the grid line. The vertical line below does the same with
                  // the last pixel column.
                  --pi.CellRect.Bottom;
                  --pi.ContentRect.Bottom;
                }
                if (useColumns && gridLines && FOptions->Has(PO::toShowVertGridLines)) {
                  // No line is drawn at the right edge of the last column when the header resizes
                  // columns automatically, nor in a right-to-left cell that is empty.
                  bool lastAuto = FHeader->Has(TBrambleHeaderOption::hoAutoResize) &&
                                  column == cols.GetLastVisibleColumn();
                  bool emptyRtl = rtl && DoGetCellIsEmpty(node, column);
                  if (!lastAuto && !emptyRtl) {
                    // On a fully selected row with opaque selection the separator takes the
                    // selection colour, so it does not cut through the bar in the grid colour.
                    TColor lineColor = FColors->GetColor(CI::GridLineColor);
                    if ((paintOptions & Bit(IPO::poDrawSelection)) && fullRow && selected &&
                        !FOptions->Has(PO::toUseBlendedSelection))
                      lineColor = FColors->GetColor(focused ? CI::FocusedSelectionColor : CI::UnfocusedSelectionColor);
                    ColorToWebColor(c->Pen.Color, lineColor, 255);
                    DrawDottedVLine(pi, pi.CellRect.Top, pi.CellRect.Bottom, pi.CellRect.Right - 1);
                    --pi.CellRect.Right;
                    --pi.ContentRect.Right;
                  }
                }
                // The order from here matters, as later steps cover earlier ones: cell background
                // and selection, tree lines, button over the lines, check box, state image, normal
                // image, content.
                PaintCellBackground(pi);
                if (isMain) {
                  if (FOptions->Has(PO::toShowTreeLines))
                    PaintTreeLines(pi, vAlign, fixedIndent ? 1 : indentSize, lineImage);
                  // The button needs children, and with toAutoHideButtons at least one child that
                  // is not hidden.
                  if (FOptions->Has(PO::toShowButtons) && node->Has(NS::nsHasChildren) &&
                      !(node->Has(NS::nsAllChildrenHidden) && FOptions->Has(TBrambleAutoOption::toAutoHideButtons)))
                    PaintNodeButton(c, node, column, pi.CellRect, buttonX, buttonY, pi.BidiMode);
                  if (check.Index >= 0) PaintCheckImage(c, check, selected);
                }
                if (pi.Image(II::iiState).Index >= 0) PaintImage(pi, II::iiState, false);
                if (pi.Image(II::iiNormal).Index >= 0) PaintImage(pi, II::iiNormal, true);
                // The image and line drawing above changes pen and brush, so the content painting
                // starts again from defaults and the tree's font.
                ResetPenAndBrush(c);
                FontToFontDescription(c, font(), FColors->NodeFontColor());
                DoPaintNode(pi);
                DoAfterCellPaint(c, node, column, pi.CellRect);
                c->RestoreState();
                --saved;
              }
              // Without columns the row is one single cell.
              if (!useColumns) break;
              if (nextColumn == InvalidColumn) break;
              column = nextColumn;
              int32_t l = 0, r = 0;
              cols[column]->GetAbsoluteBounds(l, r);
              // Built anew from the column bounds, because grid lines may have shortened the
              // previous cell's rectangle.
              pi.CellRect = TRect(l, 0, r, nodeHeight);
            }
          }
        }
        DoAfterItemPaint(c, node, itemRect);
        // Drawn after the cells so that they cannot cover the mark.
        if (node == FDropTargetNode && FOptions->Has(PO::toShowDropmark) && (paintOptions & Bit(IPO::poDrawDropMark)))
          DoPaintDropMark(c, node, itemRect);
        if (useSelRect) PaintBandRectangle(c, selRect);
        c->RestoreState();
        --saved;
      }
      // This runs for rows that were left out as well. Row position and rubber band have to move
      // by the same height to stay in step.
      rowTop += nodeHeight;
      selRect.Offset(0, -nodeHeight);
      node = GetNextVisible(node, true);
    }

    // Below the last row: column colours and full-height grid lines.
    if (rowTop < targetBottom && !selectedOnly) {
      c->SaveState();
      ++saved;
      // Unlike in the rows, x starts at 0 at the window's left edge here. Column bounds and the
      // rubber band are therefore reduced by window.Left before drawing. The background event also
      // gets a rectangle that starts at 0, 0.
      Translate(c, float(target.X), float(rowTop));
      TRect r(0, 0, window.Width(), targetBottom - rowTop);
      c->SetClipRect(0, 0, float(r.Width()), float(r.Height()));
      bool handled = DoPaintBackground(c, r);
      // A handler that reports the background as done suppresses the column colours and the grid
      // lines, but not the rubber band.
      if (!handled && useColumns) {
        TColumnIndex last = cols.GetLastVisibleColumn();
        for (TColumnIndex column = cols.GetFirstVisibleColumn(); column != InvalidColumn;
             column = cols.GetNextVisibleColumn(column)) {
          TBrambleTreeColumn* col = cols[column];
          int32_t left = 0, right = 0;
          col->GetAbsoluteBounds(left, right);
          if (!col->Has(TBrambleColumnOption::coParentColor)) {
            ColorToWebColor(c->Brush.Color, col->Color(), 255);
            c->Brush.Style = QuillonBrushSolid;
            c->FillRect(float(left - window.Left), 0, float(right - left), float(r.Height()));
          }
          // Lines below the rows need both options: the one for vertical lines in general and the
          // one that extends them to the full height.
          if ((paintOptions & Bit(IPO::poGridLines)) && FOptions->Has(PO::toFullVertGridLines) &&
              FOptions->Has(PO::toShowVertGridLines) &&
              !(column == last && FHeader->Has(TBrambleHeaderOption::hoAutoResize))) {
            TBramblePaintInfo pi;
            pi.Canvas = c;
            ColorToWebColor(c->Pen.Color, FColors->GetColor(CI::GridLineColor), 255);
            DrawDottedVLine(pi, 0, r.Height(), right - window.Left - 1);
          }
        }
      }
      if (useSelRect) {
        TRect band = selRect;
        band.Offset(-window.Left, 0);
        PaintBandRectangle(c, band);
      }
      c->RestoreState();
      --saved;
    }

    // The message of an empty tree.
    if (!FRoot->FirstChild && !FEmptyListMessage.empty() && !selectedOnly) {
      c->SaveState();
      ++saved;
      // Puts the origin at the start of the tree's content, so the position of the text does not
      // depend on which area happens to be repainted.
      Translate(c, float(target.X - window.Left), float(target.Y - window.Top));
      FontToFontDescription(c, font(), clGrayText);
      TQuillonTextStyle style;
      style.Init();
      style.WordWrap = false;
      style.HorzAlign = 2;
      style.VertAlign = 5;
      style.Direction = layoutDirection() == Qt::RightToLeft ? 1 : 0;
      TQuillonTextBlockMetrics metrics;
      c->DrawWrappedText(metrics, 0, 0, float(ClientWidth()), float(ClientHeight()), FEmptyListMessage, style);
      c->RestoreState();
      --saved;
    }
    DoAfterPaint(c);
  } catch (...) {
    leave();
    throw;
  }
  leave();
}

// ---------------------------------------------------------------------------------------------
// Rows and cells

void TBaseBrambleTree::PaintItemBackground(TBramblePaintInfo& pi, TRect r) {
  TQuillonDrawingCanvas* c = pi.Canvas;
  PBrambleNode node = pi.Node;
  TColor color = FColor;
  TBrambleEraseAction action = TBrambleEraseAction::eaDefault;
  // The band follows the ancestor on the top level, so a top-level node and everything below it
  // share one row colour.
  PBrambleNode topNode = node;
  while (topNode->Parent && topNode->Parent != FRoot) topNode = topNode->Parent;
  r.Offset(0, -r.Top);
  pi.BrushOrigin = TPoint{-VisibleOffsetX(), r.Top};
  DoBeforeItemErase(c, node, r, color, action);
  // A colour set by the handler wins over the bands. Index 0 takes OddRowColor and index 1 takes
  // EvenRowColor; clNone for a band leaves the tree's colour.
  if (color == FColor) {
    uint32_t band = GetRowBandIndex(topNode);
    TColor bandColor = FColors->GetColor(band % 2 == 1 ? CI::EvenRowColor : CI::OddRowColor);
    if (bandColor != clNone) color = bandColor;
  }
  ResetPenAndBrush(c);
  if (action == TBrambleEraseAction::eaNone) {
  } else {
    // The bitmap starts in the tree's colour, so only other colours need filling.
    if (color != FColor || pi.Has(IPO::poSelectedOnly)) {
      ColorToWebColor(c->Brush.Color, color, 255);
      c->FillRect(float(r.Left), float(r.Top), float(r.Width()), float(r.Height()));
    }
    // Only the default action adds the selection. The other erase actions leave the bar out at
    // this point.
    if (action == TBrambleEraseAction::eaDefault && pi.Has(IPO::poDrawSelection) &&
        FOptions->Has(TBrambleSelectionOption::toFullRowSelect) && node->Has(NS::nsSelected) &&
        !FOptions->Has(PO::toUseBlendedSelection)) {
      TRect sel = r;
      // Leaves the last pixel row free for the horizontal grid line.
      if (FOptions->Has(PO::toShowHorzGridLines)) --sel.Bottom;
      bool focused = hasFocus() || FOptions->Has(PO::toPopupMode);
      SelectionRectangle(c, sel, FColors->GetColor(focused ? CI::FocusedSelectionColor : CI::UnfocusedSelectionColor),
                         FColors->GetColor(focused ? CI::FocusedSelectionBorderColor : CI::UnfocusedSelectionBorderColor),
                         float(FSelectionCurveRadius) / 2);
    }
  }
  ResetPenAndBrush(c);
  DoAfterItemErase(c, node, r);
}

// Works in this order: column colour, owner's event, selection or drop colour, focus rectangle.
// PaintTree has already taken the grid lines off CellRect and ContentRect and resolved the
// alignment for right-to-left cells.
void TBaseBrambleTree::PaintCellBackground(TBramblePaintInfo& pi) {
  TQuillonDrawingCanvas* c = pi.Canvas;
  TBrambleTreeColumns& cols = FHeader->Columns();
  if (pi.Has(IPO::poColumnColor) && cols.IsValidColumn(pi.Column)) {
    ColorToWebColor(c->Brush.Color, cols[pi.Column]->Color(), 255);
    c->Brush.Style = QuillonBrushSolid;
    c->FillRect(float(pi.CellRect.Left), float(pi.CellRect.Top), float(pi.CellRect.Width()),
                float(pi.CellRect.Height()));
  }
  // The event receives ContentRect by reference and can move or shrink the content. For that
  // reason the inner rectangle is worked out only afterwards.
  DoBeforeCellPaint(c, pi.Node, pi.Column, TBrambleCellPaintMode::cpmPaint, pi.CellRect, pi.ContentRect);
  bool gridExtensions = FOptions->Has(TBrambleMiscOption::toGridExtensions);
  bool fullRow = FOptions->Has(TBrambleSelectionOption::toFullRowSelect);
  // The area marked when neither grid extensions nor full-row selection apply: the content area
  // narrowed to the node's width on the aligned side. If the node is wider than the area, the
  // whole area stays.
  TRect inner = pi.ContentRect;
  if (!gridExtensions) {
    switch (pi.Alignment) {
      case TAlignment::taLeftJustify:
        if (inner.Left + pi.NodeWidth < inner.Right) inner.Right = inner.Left + pi.NodeWidth;
        break;
      case TAlignment::taRightJustify:
        if (pi.NodeWidth < inner.Width()) inner.Left = inner.Right - pi.NodeWidth;
        break;
      case TAlignment::taCenter:
        if (pi.NodeWidth < inner.Width()) {
          // With a content area of 20 to 120 and a node width of 40, left moves by 30 to 50 and
          // right becomes 90.
          inner.Left += (inner.Width() - pi.NodeWidth) / 2;
          inner.Right = inner.Left + pi.NodeWidth;
        }
        break;
    }
  }
  bool focused = hasFocus() || FOptions->Has(PO::toPopupMode);
  // Without full-row selection only the cell in the focused column shows selection and drop
  // colours.
  bool ownCell = pi.Column == FFocusedColumn || fullRow;
  if (ownCell && pi.Has(IPO::poDrawSelection)) {
    TColor fill = clNone, border = clNone;
    bool selected = pi.Node->Has(NS::nsSelected);
    // The drop colours take precedence over the selection. They appear when the drop goes onto the
    // node itself, and for a selected target in any drop mode.
    if (pi.Node == FDropTargetNode && (FLastDropMode == TBrambleDropMode::dmOnNode || selected)) {
      fill = FColors->GetColor(CI::DropTargetColor);
      border = FColors->GetColor(CI::DropTargetBorderColor);
    } else if (selected) {
      fill = FColors->GetColor(focused ? CI::FocusedSelectionColor : CI::UnfocusedSelectionColor);
      border = FColors->GetColor(focused ? CI::FocusedSelectionBorderColor : CI::UnfocusedSelectionBorderColor);
    }
    // clNone stands for nothing to mark, so a colour set to clNone also switches the marking off.
    if (fill != clNone) {
      TRect r = gridExtensions || fullRow ? pi.CellRect : inner;
      if (!r.IsEmpty()) {
        if (FOptions->Has(PO::toUseBlendedSelection)) {
          // The blended form lets what is already drawn show through and has no border. The opaque
          // form has a border and rounded corners.
          ColorToWebColor(c->Brush.Color, fill, SelectionBlendFactor);
          c->Brush.Style = QuillonBrushSolid;
          c->FillRect(float(r.Left), float(r.Top), float(r.Width()), float(r.Height()));
        } else {
          SelectionRectangle(c, r, fill, border, float(FSelectionCurveRadius) / 2);
        }
      }
    }
  }
  // Even with full-row selection the focus rectangle stays in the focused column.
  if (ownCell && pi.Has(IPO::poDrawFocusRect) && focused && pi.Node == FFocusedNode && pi.Column == FFocusedColumn)
    FrameCanvasRect(c, gridExtensions ? pi.CellRect : inner, FocusRectGrey, true);
  ResetPenAndBrush(c);
}

// Works out which piece of tree line each indent level of a row shows. Entry 0 is the outermost
// level and the last entry belongs to the node itself. The return value is the number of selected
// ancestors, not counting the node. Siblings are looked up without initializing nodes, so
// calculating lines does not trigger initialization.
int32_t TBaseBrambleTree::ComputeLineImages(PBrambleNode node, std::vector<TBrambleLineType>& lineImage) {
  bool showRoot = FOptions->Has(PO::toShowRoot);
  // There is one entry per ancestor below the hidden root, plus one if the top level is indented.
  // A grandchild of a top-level node has two ancestors and gets 3 entries with toShowRoot and 2
  // without. A top-level node without toShowRoot has none.
  int32_t count = showRoot ? 1 : 0;
  int32_t selectedAncestors = 0;
  // After the loop this is the ancestor on the top level, or the node itself if it is on that
  // level.
  PBrambleNode top = node;
  for (PBrambleNode p = node->Parent; p && p != FRoot; p = p->Parent) {
    ++count;
    if (p->Has(NS::nsSelected)) ++selectedAncestors;
    top = p;
  }
  // The size is set before the early return, because PaintTree derives the indentation from it
  // even when no lines are shown.
  lineImage.assign(size_t(count), LT::ltNone);
  if (!FOptions->Has(PO::toShowTreeLines) || count == 0) return selectedAncestors;
  bool rootLines = showRoot && FOptions->Has(PO::toShowRootTreeLines);
  auto hasNext = [&](PBrambleNode n) { return GetNextVisibleSiblingNoInit(n) != nullptr; };
  auto hasPrevious = [&](PBrambleNode n) { return GetPreviousVisibleSiblingNoInit(n) != nullptr; };
  if (!FOptions->Has(PO::toChildrenAbove)) {
    if (node->Parent != FRoot) {
      int32_t i = count - 1;
      // A child always connects upwards to its parent. The line goes on downwards only if another
      // visible sibling follows.
      lineImage[size_t(i)] = hasNext(node) ? LT::ltTopDownRight : LT::ltTopRight;
      // Each ancestor below the top level passes a vertical line through this row if it has a
      // later visible sibling further down. The top level is handled separately because its lines
      // depend on their own option.
      for (PBrambleNode run = node->Parent; run->Parent != FRoot; run = run->Parent)
        lineImage[size_t(--i)] = hasNext(run) ? LT::ltTopDown : LT::ltNone;
    }
    if (rootLines) {
      if (node->Parent == FRoot) {
        bool first = !hasPrevious(node), last = !hasNext(node);
        // A top-level node has no parent to connect to, so the line goes up or down only where
        // there is a sibling. A single node gets just the horizontal arm.
        lineImage[0] = first && last ? LT::ltRight : last ? LT::ltTopRight : first ? LT::ltBottomRight : LT::ltTopDownRight;
      } else {
        lineImage[0] = hasNext(top) ? LT::ltTopDown : LT::ltNone;
      }
    }
  } else {
    // With children above their parent the directions are reversed: a child always connects down
    // to its parent, and upwards only if a visible sibling precedes it. Top-level nodes look at
    // siblings both ways.
    bool ownEntry = node->Parent != FRoot || rootLines;
    if (ownEntry) {
      bool down = node->Parent != FRoot || hasNext(node);
      lineImage[size_t(count - 1)] = hasPrevious(node) ? (down ? LT::ltTopDownRight : LT::ltTopRight)
                                                       : (down ? LT::ltBottomRight : LT::ltRight);
    }
    int32_t i = count - 1;
    for (PBrambleNode run = node->Parent; run && run != FRoot; run = run->Parent) {
      --i;
      // Without toShowRoot the top level has no entry, so the walk up reaches -1 at the top-level
      // ancestor and must stop before writing.
      if (i < 0) break;
      if (run->Parent == FRoot && !rootLines) break;
      lineImage[size_t(i)] = hasPrevious(run) ? LT::ltTopDown : LT::ltNone;
    }
  }
  return selectedAncestors;
}

// Draws in the colour of the current pen, so callers set that first. Width and style are changed
// only for this line. The half pixel puts the line on the centre of pixel row y.
void TBaseBrambleTree::DrawDottedHLine(TBramblePaintInfo& pi, int32_t left, int32_t right, int32_t y) {
  TQuillonDrawingCanvas* c = pi.Canvas;
  TQuillonPen pen = c->Pen;
  c->Pen.Width = 1.0f;
  c->Pen.Style = QuillonPenDotted;
  c->Line(float(left), float(y) + 0.5f, float(right), float(y) + 0.5f);
  c->Pen = pen;
}

// The vertical counterpart: the colour comes from the current pen and x is moved to the centre of
// its pixel column.
void TBaseBrambleTree::DrawDottedVLine(TBramblePaintInfo& pi, int32_t top, int32_t bottom, int32_t x) {
  TQuillonDrawingCanvas* c = pi.Canvas;
  TQuillonPen pen = c->Pen;
  c->Pen.Width = 1.0f;
  c->Pen.Style = QuillonPenDotted;
  c->Line(float(x) + 0.5f, float(top), float(x) + 0.5f, float(bottom));
  c->Pen = pen;
}

// Draws one indent cell starting at x. The vertical line runs through the middle, for an indent of
// 18 at x + 9, and vAlign is the height of the horizontal arm. With reverse the arm points to the
// left, for right-to-left cells.
void TBaseBrambleTree::DrawLineImage(TBramblePaintInfo& pi, int32_t x, int32_t y, int32_t h, int32_t vAlign,
                                     TBrambleLineType style, bool reverse) {
  int32_t indent = int32_t(FIndent);
  int32_t mid = x + int32_t(std::lround(indent * 0.5));
  auto arm = [&] {
    if (reverse) DrawDottedHLine(pi, x, mid, y + vAlign);
    else DrawDottedHLine(pi, mid, x + indent, y + vAlign);
  };
  switch (style) {
    case LT::ltNone: break;
    case LT::ltTopDown: DrawDottedVLine(pi, y, y + h, mid); break;
    case LT::ltTopDownRight:
      DrawDottedVLine(pi, y, y + h, mid);
      arm();
      break;
    case LT::ltRight: arm(); break;
    case LT::ltTopRight:
      // For the last sibling the vertical line ends at the arm. ltBottomRight below is its mirror,
      // starting at the arm for a first node with nothing above.
      DrawDottedVLine(pi, y, y + vAlign, mid);
      arm();
      break;
    case LT::ltBottomRight:
      DrawDottedVLine(pi, y + vAlign, y + h, mid);
      arm();
      break;
    // The two remaining kinds are used for bands and run along the edge of the indent cell instead
    // of through its middle.
    case LT::ltLeft: DrawDottedVLine(pi, y, y + h, reverse ? x + indent : x); break;
    case LT::ltLeftBottom:
      DrawDottedVLine(pi, y, y + h, reverse ? x + indent : x);
      DrawDottedHLine(pi, x, x + indent, y + h);
      break;
  }
}

void TBaseBrambleTree::PaintTreeLines(TBramblePaintInfo& pi, int32_t vAlign, int32_t indentSize,
                                      const std::vector<TBrambleLineType>& lineImage) {
  TQuillonDrawingCanvas* c = pi.Canvas;
  bool rtl = pi.BidiMode != TBiDiMode::bdLeftToRight;
  int32_t indent = int32_t(FIndent);
  // With a fixed indent the caller passes 1, so only the outermost entry is drawn. An empty list
  // gives 0 and draws nothing.
  int32_t n = std::min(indentSize, int32_t(lineImage.size()));
  std::vector<TBrambleLineType> image(lineImage.begin(), lineImage.begin() + n);
  int32_t height = pi.Node->NodeHeight;
  TColor color = FColors->GetColor(CI::TreeLineColor);
  // In band mode the tree line entries are translated into borders that join up with the grid
  // lines, so nothing is drawn when grid lines are off.
  if (FLineMode == TBrambleLineMode::lmBands) {
    if (!pi.Has(IPO::poGridLines)) return;
    std::vector<TBrambleLineType> band(size_t(n), LT::ltNone);
    if (pi.Node->Has(NS::nsExpanded) && GetFirstVisibleChildNoInit(pi.Node)) {
      // The children's rows follow, so every level keeps an open left border.
      std::fill(band.begin(), band.end(), LT::ltLeft);
    } else {
      // Goes from the innermost level outwards because an outer entry can take over the result of
      // the one inside it. For ltTopDown, ltTopRight the inner entry becomes ltLeftBottom, and the
      // outer one copies it since the branch ends here. With ltTopDownRight inside, the outer
      // entry would be ltLeft.
      for (int32_t i = n - 1; i >= 0; --i) {
        LT next = i + 1 < n ? image[size_t(i + 1)] : LT::ltNone;
        LT nextBand = i + 1 < n ? band[size_t(i + 1)] : LT::ltNone;
        switch (image[size_t(i)]) {
          case LT::ltNone:
          case LT::ltTopDown:
            band[size_t(i)] = (next == LT::ltNone || next == LT::ltTopRight) ? nextBand : LT::ltLeft;
            break;
          case LT::ltLeft:
          case LT::ltLeftBottom: band[size_t(i)] = LT::ltNone; break;
          default: band[size_t(i)] = LT::ltLeftBottom; break;
        }
      }
    }
    image = band;
    color = FColors->GetColor(CI::GridLineColor);
    // The bottom border is drawn at y + h, so one pixel less puts it on the last pixel row of the
    // node, level with the horizontal grid line.
    height -= 1;
  }
  ColorToWebColor(c->Pen.Color, color, 255);
  // In right-to-left cells the outermost level is at the right edge and the following ones go
  // left.
  int32_t x = rtl ? pi.CellRect.Right - indent : pi.CellRect.Left;
  // Without toShowRoot entry 0 belongs to the level below the top one, so the level number given
  // to the event starts at 1.
  uint32_t levelBase = FOptions->Has(PO::toShowRoot) ? 0 : 1;
  for (int32_t i = 0; i < n; ++i) {
    // The handler may move this one line. It works on a copy, so the next level still starts at
    // its regular place.
    int32_t posX = x;
    if (FLineMode == TBrambleLineMode::lmNormal) DoBeforeDrawTreeLine(pi.Node, int32_t(uint32_t(i) + levelBase), posX);
    DrawLineImage(pi, posX, pi.CellRect.Top, height, vAlign - 1, image[size_t(i)], rtl);
    x += rtl ? -indent : indent;
  }
}

void TBaseBrambleTree::PaintNodeButton(TQuillonDrawingCanvas* c, PBrambleNode node, TColumnIndex, const TRect& r,
                                       int32_t buttonX, int32_t buttonY, TBiDiMode bidiMode) {
  TPoint size = GetGlyphSize();
  // buttonX is measured from the leading edge, so it is taken off the right edge in right-to-left
  // cells. In a cell from 0 to 200, a button 9 wide with buttonX 42 then starts at 149.
  int32_t left = bidiMode != TBiDiMode::bdLeftToRight ? r.Right - buttonX - size.X : r.Left + buttonX;
  int32_t top = r.Top + buttonY;
  // The highlight needs the mouse on the button itself, not just on the row.
  bool hot = FOptions->Has(PO::toHotTrack) && node == FCurrentHotNode && FHotNodeButtonHit;
  FRenderer->DrawButton(c, TRect(left, top, left + size.X, top + size.Y), node->Has(NS::nsExpanded), hot);
}

void TBaseBrambleTree::PaintCheckImage(TQuillonDrawingCanvas* c, const TBrambleImageInfo& info, bool) {
  // The light and dark kinds override the renderer's setting for this one drawing. It has to be
  // put back, because Paint sets it once for the window and the buttons of the following rows use
  // it too.
  bool dark = FRenderer->Dark;
  if (FCheckImageKind == TCheckImageKind::ckLight) FRenderer->Dark = false;
  else if (FCheckImageKind == TCheckImageKind::ckDark) FRenderer->Dark = true;
  TPoint size = CheckImageSize();
  FRenderer->DrawCheckImage(c, TRect(info.XPos, info.YPos, info.XPos + size.X, info.YPos + size.Y), info.Index);
  FRenderer->Dark = dark;
}

// Returns the image number for a check box or radio button, or -1 for none. If a node is given,
// its own values replace the other arguments; they count only for a call without a node, which is
// never hot.
int32_t TBaseBrambleTree::GetCheckImage(PBrambleNode node, TCheckType type, TCheckState state, bool enabled) {
  bool hot = false;
  if (node) {
    type = node->CheckType;
    state = node->CheckState;
    enabled = !node->Has(NS::nsDisabled) && isEnabled();
    hot = node == FCurrentHotNode;
  }
  if (type == TCheckType::ctNone) return -1;
  using C = TCheckState;
  // The numbers lie in groups of four: unchecked radio from 1, checked radio from 5, unchecked box
  // from 9, checked box from 13, and the remaining states from 17 for either type.
  int32_t base = 0;
  switch (state) {
    case C::csUncheckedNormal:
    case C::csUncheckedPressed: base = type == TCheckType::ctRadioButton ? 1 : 9; break;
    case C::csCheckedNormal:
    case C::csCheckedPressed: base = type == TCheckType::ctRadioButton ? 5 : 13; break;
    default: base = 17; break;
  }
  bool pressed = state == C::csUncheckedPressed || state == C::csCheckedPressed || state == C::csMixedPressed;
  // Within a group the order is normal, hot, pressed, disabled, and disabled wins over pressed,
  // pressed over hot. A checked box under the mouse gives 13 + 1 = 14, a disabled unchecked radio
  // button 1 + 3 = 4.
  int32_t offset = !enabled ? 3 : pressed ? 2 : hot ? 1 : 0;
  return base + offset;
}

// Index and Ghosted are reset before the question is asked, so an unanswered one leaves -1, which
// callers read as no image. The answer may name another image list; otherwise the default list is
// used.
void TBaseBrambleTree::GetImageIndex(TBramblePaintInfo& pi, TBrambleImageKind kind, II infoIndex,
                                     TCustomImageList* defaultImages) {
  TBrambleImageInfo& info = pi.Image(infoIndex);
  info.Index = -1;
  info.Ghosted = false;
  TCustomImageList* list = DoGetImageIndex(pi.Node, kind, pi.Column, info.Ghosted, info.Index);
  info.Images = list ? list : defaultImages;
}

// Draws an image that PaintTree has already placed and, if asked, an overlay at the same position.
// The caller checks that the image index is not negative.
void TBaseBrambleTree::PaintImage(TBramblePaintInfo& pi, II infoIndex, bool doOverlay) {
  TBrambleImageInfo& overlay = pi.Image(II::iiOverlay);
  TBrambleImageInfo& info = pi.Image(infoIndex);
  // The overlay is looked up in the main image's list by default. Without an overlay the slot is
  // cleared, so that an earlier result is not drawn.
  if (doOverlay) GetImageIndex(pi, TBrambleImageKind::ikOverlay, II::iiOverlay, info.Images);
  else overlay.Index = -1;
  if (!info.Images) return;
  TGraphicsDrawEffect effect = TGraphicsDrawEffect::gdeNormal;
  PBrambleNode node = pi.Node;
  // A disabled node or tree excludes the blended effect. Blending applies to ghosted images, and
  // to selected nodes when neither full-row selection nor grid extensions are on.
  if (node->Has(NS::nsDisabled) || !isEnabled()) {
    effect = TGraphicsDrawEffect::gdeDisabled;
  } else if (FOptions->Has(PO::toUseBlendedImages) && (hasFocus() || FOptions->Has(PO::toGhostedIfUnfocused))) {
    if (info.Ghosted || (node->Has(NS::nsSelected) && !FOptions->Has(TBrambleSelectionOption::toFullRowSelect) &&
                         !FOptions->Has(TBrambleMiscOption::toGridExtensions)))
      effect = TGraphicsDrawEffect::gdeBlended;
  }
  // Only the tree's own two lists have a configured width. Any other list passes 0.
  auto widthFor = [&](const TCustomImageList* list) {
    return list == Images() ? FImagesWidth : list == StateImages() ? FStateImagesWidth : 0;
  };
  TScaledImageListResolution scaled = info.Images->ResolutionForPPI(widthFor(info.Images), 96, FScale);
  ImageCache().Draw(pi.Canvas, info.Images, scaled, info.Index, info.XPos, info.YPos, effect);
  if (overlay.Index >= 0 && overlay.Images) {
    // The overlay may come from a different list than the image, so its resolution is determined
    // separately. It is drawn without the disabled or blended effect.
    TScaledImageListResolution os = overlay.Images->ResolutionForPPI(widthFor(overlay.Images), 96, FScale);
    ImageCache().Draw(pi.Canvas, overlay.Images, os, overlay.Index, info.XPos, info.YPos,
                      TGraphicsDrawEffect::gdeNormal);
  }
}

// Called for each row with the whole band in that row's coordinates, and once more for the area
// below the rows. The blended form, also used with themes, is a translucent fill with a border;
// the other one is only a frame.
void TBaseBrambleTree::PaintBandRectangle(TQuillonDrawingCanvas* c, const TRect& r) {
  if (r.IsEmpty()) return;
  if (DrawSelectionMode == TBrambleDrawSelectionMode::smBlendedRectangle || InState(TS::tsUseThemes)) {
    ColorToWebColor(c->Brush.Color, FColors->GetColor(CI::SelectionRectangleBlendColor), SelectionBlendFactor);
    c->Brush.Style = QuillonBrushSolid;
    c->FillRect(float(r.Left), float(r.Top), float(r.Width()), float(r.Height()));
    FrameCanvasRect(c, r, FColors->GetColor(CI::SelectionRectangleBorderColor), false);
  } else {
    FrameCanvasRect(c, r, FocusRectGrey, true);
  }
}

void TBaseBrambleTree::DoPaintDropMark(TQuillonDrawingCanvas* c, PBrambleNode, const TRect& r) {
  // Only a drop between rows gets a line. A drop onto the node is shown by PaintCellBackground
  // through the drop target colours.
  if (FLastDropMode != TBrambleDropMode::dmAbove && FLastDropMode != TBrambleDropMode::dmBelow) return;
  FRenderer->DrawDropMark(c, r, FLastDropMode == TBrambleDropMode::dmAbove,
                          WebOf(FColors->GetColor(CI::DropMarkColor)));
}

// ---------------------------------------------------------------------------------------------
// The owner's painting events

void TBaseBrambleTree::DoBeforePaint(TQuillonDrawingCanvas* canvas) {
  if (OnBeforePaint) OnBeforePaint(this, canvas);
}

void TBaseBrambleTree::DoAfterPaint(TQuillonDrawingCanvas* canvas) {
  if (OnAfterPaint) OnAfterPaint(this, canvas);
}

bool TBaseBrambleTree::DoBeforeItemPaint(TQuillonDrawingCanvas* canvas, PBrambleNode node, const TRect& itemRect) {
  // Starts as false, so without a handler, or if the handler leaves it alone, the row is painted
  // normally.
  bool customDraw = false;
  if (OnBeforeItemPaint) OnBeforeItemPaint(this, canvas, node, itemRect, customDraw);
  return customDraw;
}

void TBaseBrambleTree::DoAfterItemPaint(TQuillonDrawingCanvas* canvas, PBrambleNode node, const TRect& itemRect) {
  if (OnAfterItemPaint) OnAfterItemPaint(this, canvas, node, itemRect);
}

// Colour and action are passed by reference and carry the handler's decision back to
// PaintItemBackground.
void TBaseBrambleTree::DoBeforeItemErase(TQuillonDrawingCanvas* canvas, PBrambleNode node, const TRect& itemRect,
                                         TColor& itemColor, TBrambleEraseAction& eraseAction) {
  if (OnBeforeItemErase) OnBeforeItemErase(this, canvas, node, itemRect, itemColor, eraseAction);
}

void TBaseBrambleTree::DoAfterItemErase(TQuillonDrawingCanvas* canvas, PBrambleNode node, const TRect& itemRect) {
  if (OnAfterItemErase) OnAfterItemErase(this, canvas, node, itemRect);
}

void TBaseBrambleTree::DoBeforeCellPaint(TQuillonDrawingCanvas* canvas, PBrambleNode node, TColumnIndex column,
                                         TBrambleCellPaintMode cellPaintMode, const TRect& cellRect,
                                         TRect& contentRect) {
  if (OnBeforeCellPaint) OnBeforeCellPaint(this, canvas, node, column, cellPaintMode, cellRect, contentRect);
}

void TBaseBrambleTree::DoAfterCellPaint(TQuillonDrawingCanvas* canvas, PBrambleNode node, TColumnIndex column,
                                        const TRect& cellRect) {
  if (OnAfterCellPaint) OnAfterCellPaint(this, canvas, node, column, cellRect);
}

// The result tells PaintTree whether the area below the rows is done; false lets it draw the
// column colours and lines.
bool TBaseBrambleTree::DoPaintBackground(TQuillonDrawingCanvas* canvas, const TRect& r) {
  bool handled = false;
  if (OnPaintBackground) OnPaintBackground(this, canvas, r, handled);
  return handled;
}

void TBaseBrambleTree::DoBeforeDrawTreeLine(PBrambleNode node, int32_t level, int32_t& posX) {
  if (OnBeforeDrawTreeLine) OnBeforeDrawTreeLine(this, node, level, posX);
}

// ---------------------------------------------------------------------------------------------
// Invalidation

void TBaseBrambleTree::InvalidateNode(PBrambleNode node) {
  if (FUpdateCount != 0 || !HandleAllocated() || !node) return;
  TRect r = GetDisplayRect(node, NoColumn, false);
  if (!r.IsEmpty()) viewport()->update(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

// Repaints from the node's row to the bottom of the window, for changes that move the rows after
// it. No node, or the hidden root, means the whole viewport.
void TBaseBrambleTree::InvalidateBelow(PBrambleNode node) {
  if (FUpdateCount != 0 || !HandleAllocated()) return;
  if (!node || node == FRoot) {
    viewport()->update();
    return;
  }
  // A node that has not been initialized or is not effectively visible occupies no row, so there
  // is nothing to repaint.
  if (!node->Has(NS::nsInitialized) || !IsEffectivelyVisible(node)) return;
  TRect r = GetDisplayRect(node, NoColumn, false);
  int32_t headerHeight = FHeader->Has(TBrambleHeaderOption::hoVisible) ? FHeader->Height() : 0;
  if (r.IsEmpty() || r.Top >= headerHeight + ClientHeight()) return;
  int32_t top = r.Top;
  // With children above the parent, the rows that change lie over the node, so the area is
  // extended upwards by its own and its total height. The limit of 0 below keeps it inside the
  // viewport.
  if (FOptions->Has(PO::toChildrenAbove) && node->Has(NS::nsExpanded))
    top -= int32_t(node->NodeHeight + node->TotalHeight);
  top = std::max(top, 0);
  // ClientHeight does not include the header, so the bottom edge is the sum of both. With a header
  // of 20, a client height of 300 and top 60, the area is 260 high.
  viewport()->update(QRect(0, top, ClientWidth(), headerHeight + ClientHeight() - top));
}

// Covers the column from below the header to the bottom of the window. The header section itself
// is not repainted.
void TBaseBrambleTree::InvalidateColumn(TColumnIndex column) {
  if (FUpdateCount != 0 || !HandleAllocated() || !FHeader->Columns().IsValidColumn(column)) return;
  int32_t left = 0, right = 0;
  FHeader->Columns().GetColumnBounds(column, left, right);
  int32_t headerHeight = FHeader->Has(TBrambleHeaderOption::hoVisible) ? FHeader->Height() : 0;
  viewport()->update(QRect(left, headerHeight, right - left, ClientHeight()));
}

void TBaseBrambleTree::RepaintNode(PBrambleNode node) {
  if (FUpdateCount != 0 || !HandleAllocated() || !node) return;
  TRect r = GetDisplayRect(node, NoColumn, false);
  // repaint draws before it returns, whereas the update calls in the methods above only queue the
  // area for the event loop.
  if (!r.IsEmpty()) viewport()->repaint(QRect(r.Left, r.Top, r.Width(), r.Height()));
}
