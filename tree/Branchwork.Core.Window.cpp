// The tree's window: client geometry (the viewport, header strip included), scroll ranges and
// bars, invalidation, and the hand-over of window events to the header.
#include "Branchwork.Core.h"
#include "Branchwork.Painting.h"
#include "Quillon.Canvas.h"
#include "Quillon.DrawingCanvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

using TS = TBrambleTreeState;
using NS = TBrambleNodeState;

int32_t TBaseBrambleTree::ClientWidth() const { return viewport() ? viewport()->width() : width(); }

// Height left for rows under the header. With a 300 pixel viewport and a visible 24 pixel header
// this gives 276; a header taller than the viewport gives 0, not a negative height.
int32_t TBaseBrambleTree::ClientHeight() const {
  int32_t h = viewport() ? viewport()->height() : height();
  if (FHeader && FHeader->Has(TBrambleHeaderOption::hoVisible)) h -= FHeader->Height();
  return std::max(h, 0);
}

// Spans the client width from the top edge. A hidden header keeps that width but has zero height.
// FHeader must exist here, whereas ClientHeight copes without one.
void TBaseBrambleTree::UpdateHeaderRect() {
  int32_t w = ClientWidth();
  FHeaderRect = TRect(0, 0, w, 0);
  if (FHeader->Has(TBrambleHeaderOption::hoVisible)) {
    if (FHeaderRect.Left <= FHeaderRect.Right) FHeaderRect.Bottom = FHeaderRect.Top + FHeader->Height();
    else FHeaderRect = TRect();
  }
}


// Walks visible rows and keeps the widest sum of indent, margin, check box, images and text. If
// operations are already cancelled, the column's present width comes back, or 0 for an invalid
// column; a cancel during the walk yields the maximum of the rows measured so far.
int32_t TBaseBrambleTree::GetMaxColumnWidth(TColumnIndex column, bool useSmartColumnWidth) {
  TBrambleTreeColumns& cols = FHeader->Columns();
  if (OperationCanceled()) return cols.IsValidColumn(column) ? cols[column]->Width() : 0;
  int32_t result = 0;
  StartOperation(TBrambleOperationKind::okGetMaxColumnWidth);
  try {
    if (OnBeforeGetMaxColumnWidth) OnBeforeGetMaxColumnWidth(FHeader.get(), column, useSmartColumnWidth);
    int32_t stateWidth = FStateImages.List() ? GetImageSize(FStateImages.List()).X + 2 : 0;
    int32_t imageWidth = GetImageSize(FImages.List()).X + 2;
    bool imageSeen = false;
    int32_t checkWidth = CheckImageSize().X + 2;
    PBrambleNode node = GetFirstVisible();
    int32_t top = 0;
    PBrambleNode stop = nullptr;
    // The smart variant measures just the rows inside the viewport. When the rows end above the
    // bottom edge, GetNodeAt finds no bottom node, stop stays null and the walk runs to the last
    // row.
    if (useSmartColumnWidth) {
      node = GetNodeAt(0, 0, true, top);
      PBrambleNode bottom = GetNodeAt(0, ClientHeight() - 1, true, top);
      stop = bottom ? GetNextVisible(bottom) : nullptr;
    }
    bool isMain = column == FHeader->MainColumn();
    bool withChecks = isMain && FOptions->Has(TBrambleMiscOption::toCheckSupport);
    int32_t indent = 0;
    // Only the main column is indented. With FIndent 18 and the root shown, a first row at level 0
    // starts at 18, and the loop then adjusts this value from row to row.
    if (isMain && node) {
      indent = FOptions->Has(TBramblePaintOption::toFixedIndent)
                   ? int32_t(FIndent)
                   : int32_t(GetNodeLevel(node) + (FOptions->Has(TBramblePaintOption::toShowRoot) ? 1 : 0)) * int32_t(FIndent);
    }
    while (node && node != stop && !OperationCanceled()) {
      int32_t textLeft = indent + FMargin;
      if (withChecks && node->CheckType != TCheckType::ctNone) textLeft += checkWidth;
      // Once a row had an image, the image column stays reserved.
      if (FImages.List() && (imageSeen || HasImage(node, TBrambleImageKind::ikNormal, column))) {
        imageSeen = true;
        textLeft += imageWidth;
      }
      if (HasImage(node, TBrambleImageKind::ikState, column)) textLeft += stateWidth;
      int32_t w = DoGetNodeWidth(node, column) + DoGetNodeExtraWidth(node, column) +
                  DoGetCellContentMargin(node, column).X;
      result = std::max(result, textLeft + w);
      PBrambleNode next = GetNextVisible(node);
      // Moves the indent by the level difference instead of recomputing it: going from level 2 to
      // level 0 with FIndent 18 takes off 36.
      if (isMain && next && !FOptions->Has(TBramblePaintOption::toFixedIndent))
        indent += (int32_t(GetNodeLevel(next)) - int32_t(GetNodeLevel(node))) * int32_t(FIndent);
      node = next;
    }
    // One extra pixel for the vertical grid line, added once to the final maximum rather than per
    // row.
    if (FOptions->Has(TBramblePaintOption::toShowVertGridLines)) ++result;
    if (OnAfterGetMaxColumnWidth) OnAfterGetMaxColumnWidth(FHeader.get(), column, result);
  } catch (...) {
    // Start and end of the operation must stay paired, so it is closed here before the exception
    // travels on.
    EndOperation(TBrambleOperationKind::okGetMaxColumnWidth);
    throw;
  }
  EndOperation(TBrambleOperationKind::okGetMaxColumnWidth);
  return result;
}

// Does nothing, and fires no event, while loading or before a window handle exists. NoColumn still
// updates the horizontal scroll bar but skips the repainting part.
void TBaseBrambleTree::DoColumnResize(TColumnIndex column) {
  if (FLoading || !HandleAllocated()) return;
  UpdateHorizontalScrollBar(true);
  if (column > NoColumn) {
    InvalidateTree();
    FHeader->Invalidate(FHeader->Columns().IsValidColumn(column) ? FHeader->Columns()[column] : nullptr, true);
    // While the user drags a column edge, repaint() draws at once; a plain invalidation would wait
    // for the event loop and lag behind the mouse.
    if (FHeader->InState(THeaderState::hsColumnWidthTracking) && !FHeader->InState(THeaderState::hsResizing))
      viewport()->repaint();
  }
  if (!FHeader->InState(THeaderState::hsResizing) && OnColumnResize) OnColumnResize(FHeader.get(), column);
}

// An external canvas takes precedence. Otherwise a default one is created on first use and kept by
// the tree, which is why this const getter has to cast constness away. Callers get a pointer they
// must not delete.
TQuillonCanvas* TBaseBrambleTree::CanvasTarget() const {
  if (FExternalCanvas) return FExternalCanvas;
  if (!FCanvasTarget) const_cast<TBaseBrambleTree*>(this)->FCanvasTarget = CreateDefaultCanvas();
  return FCanvasTarget.get();
}

// ---------------------------------------------------------------------------------------------
// Image lists

void TBaseBrambleTree::SetImages(TCustomImageList* value) {
  if (FImages.List() == value) return;
  FImages.Attach(value);
  if (!FLoading) InvalidateTree();
}

void TBaseBrambleTree::SetStateImages(TCustomImageList* value) {
  if (FStateImages.List() == value) return;
  FStateImages.Attach(value);
  if (isVisible()) InvalidateTree();
}

void TBaseBrambleTree::SetImagesWidth(int32_t value) {
  if (FImagesWidth == value) return;
  FImagesWidth = value;
  InvalidateTree();
}

void TBaseBrambleTree::SetStateImagesWidth(int32_t value) {
  if (FStateImagesWidth == value) return;
  FStateImagesWidth = value;
  InvalidateTree();
}

// The requested width depends on which list is passed. If one list serves as both normal and state
// images, FImagesWidth applies. A null list measures 0 by 0.
TPoint TBaseBrambleTree::GetImageSize(const TCustomImageList* list) const {
  if (!list) return {0, 0};
  int32_t width = list == FImages.List() ? FImagesWidth : list == FStateImages.List() ? FStateImagesWidth : 0;
  TScaledImageListResolution r = list->ResolutionForPPI(width, 96, 1.0);
  return {r.Width, r.Height};
}

// The cache is tied to one canvas, so a changed CanvasTarget() replaces it. Don't keep the
// returned reference across such a change, because the old cache is destroyed.
TTreeImageCache& TBaseBrambleTree::ImageCache() {
  if (!FImageCache || FImageCache->Canvas() != CanvasTarget())
    FImageCache = std::make_unique<TTreeImageCache>(CanvasTarget());
  return *FImageCache;
}

// The extended handler wins and the plain one is then not called. Only the extended one can name a
// list; otherwise null is returned. Without handlers, index keeps the caller's value.
TCustomImageList* TBaseBrambleTree::DoGetImageIndex(PBrambleNode node, TBrambleImageKind kind, TColumnIndex column,
                                                    bool& ghosted, int32_t& index) {
  TCustomImageList* list = nullptr;
  if (OnGetImageIndexEx) OnGetImageIndexEx(this, node, kind, column, ghosted, index, list);
  else if (OnGetImageIndex) OnGetImageIndex(this, node, kind, column, ghosted, index);
  return list;
}

void TBaseBrambleTree::DoGetImageText(PBrambleNode node, TBrambleImageKind kind, TColumnIndex column,
                                      std::string& imageText) {
  if (OnGetImageText) OnGetImageText(this, node, kind, column, imageText);
}

// Asks the image handlers with index preset to -1, so a tree without handlers reports no image,
// while index 0 counts as one. An uninitialized node is initialized first, so this query can
// change the node.
bool TBaseBrambleTree::HasImage(PBrambleNode node, TBrambleImageKind kind, TColumnIndex column) {
  if (!node || node == FRoot) return false;
  if (!node->Has(TBrambleNodeState::nsInitialized)) InitNode(node);
  bool ghosted = false;
  int32_t index = -1;
  DoGetImageIndex(node, kind, column, ghosted, index);
  return index >= 0;
}

// ---------------------------------------------------------------------------------------------
// Cell geometry

TQuillonDrawingCanvas* TBaseBrambleTree::MeasuringCanvas() {
  if (!FMeasuringCanvas) FMeasuringCanvas = std::make_unique<TQuillonDrawingCanvas>();
  // The canvas can change between calls, so the wrapper is attached again whenever it points to
  // another one.
  if (FMeasuringCanvas->Canvas != CanvasTarget()) FMeasuringCanvas->Attach(CanvasTarget());
  return FMeasuringCanvas.get();
}

// Finds the margins by running the cell paint handler in measuring mode and comparing the content
// rectangle with the original. If 0..100 becomes 4..97 horizontally, X is 4 for top-left, 3 for
// bottom-right and 7 for the default case.
TPoint TBaseBrambleTree::DoGetCellContentMargin(PBrambleNode node, TColumnIndex column,
                                                TBrambleCellContentMarginType kind, TQuillonDrawingCanvas* canvas) {
  if (!OnBeforeCellPaint) return {0, 0};
  // The tree draws only inside its own paint, so a handler that paints here reaches no screen.
  TRect r = GetDisplayRect(node, column, true);
  TRect content = r;
  DoBeforeCellPaint(canvas ? canvas : MeasuringCanvas(), node, column, TBrambleCellPaintMode::cpmGetContentMargin, r,
                    content);
  switch (kind) {
    case TBrambleCellContentMarginType::ccmtTopLeftOnly:
      return {content.Left - r.Left, content.Top - r.Top};
    case TBrambleCellContentMarginType::ccmtBottomRightOnly:
      return {r.Right - content.Right, r.Bottom - content.Bottom};
    default:
      return {(content.Left - r.Left) + (r.Right - content.Right), (content.Top - r.Top) + (r.Bottom - content.Bottom)};
  }
}

// Builds the row rectangle in content coordinates, applies the scroll offset, optionally narrows
// it to the text, and finally moves it below the header. Null, the root and nodes that are not
// effectively visible give an empty rectangle.
TRect TBaseBrambleTree::GetDisplayRect(PBrambleNode node, TColumnIndex column, bool textOnly, bool unclipped,
                                       bool applyCellContentMargin) {
  TRect empty(0, 0, 0, 0);
  if (!node || node == FRoot) return empty;
  bool mainColumn = column == FHeader->MainColumn();
  if (!node->Has(NS::nsInitialized)) InitNode(node);
  if (!IsEffectivelyVisible(node)) return empty;
  bool fixedIndent = FOptions->Has(TBramblePaintOption::toFixedIndent);
  int32_t indent = 0;
  if (!fixedIndent) {
    for (PBrambleNode p = node->Parent; p && p != FRoot; p = p->Parent)
      if (!p->Has(NS::nsVisible) || !p->Has(NS::nsExpanded)) return empty;
    if (mainColumn) indent = int32_t(FIndent) * int32_t(GetNodeLevel(node));
  }
  // GetNodeTop counts from the top of the content. A top of 400 with FOffsetY at -100 lands at
  // 300, and at 324 once a 24 pixel header is added at the end.
  int32_t top = int32_t(GetNodeTop(node));
  TRect r(0, top, std::max(ClientWidth(), FRangeX), top + int32_t(NodeHeight(node)));
  TBrambleTreeColumns& cols = FHeader->Columns();
  if (column >= 0 && cols.IsValidColumn(column)) {
    int32_t left = 0, right = 0;
    cols.GetColumnBounds(column, left, right);
    r.Left = left;
    r.Right = right - 1;
    r.Offset(0, FOffsetY);
  } else {
    r.Offset(-VisibleOffsetX(), FOffsetY);
  }
  if (textOnly) {
    // Collects everything drawn before the text. In the main column, level 1 with FIndent 18,
    // FMargin 4 and the root shown gives 18 + 4 + 18 = 40, before check box and images.
    int32_t offset = indent + FMargin;
    if (mainColumn) {
      if (FOptions->Has(TBramblePaintOption::toShowRoot)) offset += int32_t(FIndent);
      if (FOptions->Has(TBrambleMiscOption::toCheckSupport) && node->CheckType != TCheckType::ctNone)
        offset += CheckImageSize().X + 2;
    }
    if (FStateImages.List() && HasImage(node, TBrambleImageKind::ikState, column))
      offset += GetImageSize(FStateImages.List()).X + 2;
    if (FImages.List() && HasImage(node, TBrambleImageKind::ikNormal, column))
      offset += GetImageSize(FImages.List()).X + 2;
    TAlignment alignment = FAlignment;
    bool rtl = false;
    if (column >= 0 && cols.IsValidColumn(column)) {
      alignment = cols[column]->Alignment();
      rtl = cols[column]->BiDiMode() != TBiDiMode::bdLeftToRight;
    }
    // Right-to-left columns start at the right edge, so the offset comes off that side and left
    // and right alignment swap; centring is unaffected.
    if (rtl) {
      r.Right -= offset;
      if (alignment == TAlignment::taLeftJustify) alignment = TAlignment::taRightJustify;
      else if (alignment == TAlignment::taRightJustify) alignment = TAlignment::taLeftJustify;
    } else {
      r.Left += offset;
    }
    int32_t w = DoGetNodeWidth(node, column);
    // The handler's content rectangle replaces r before alignment, so the text is placed inside
    // the cell's margins.
    if (applyCellContentMargin && OnBeforeCellPaint) {
      TRect content = r;
      DoBeforeCellPaint(MeasuringCanvas(), node, column, TBrambleCellPaintMode::cpmGetContentMargin, r, content);
      r = content;
    }
    // Unclipped rectangles take the text's own width even if it sticks out of the cell. In the
    // clipped branch, text that is too wide simply keeps the available width.
    if (unclipped) {
      // Text wider than its space is anchored at its reading start, so it overflows at the far end
      // whatever the column's alignment.
      if (r.Width() < w - 1) alignment = rtl ? TAlignment::taRightJustify : TAlignment::taLeftJustify;
      TQuillonDrawingCanvas* measure = MeasuringCanvas();
      FontToFontDescription(measure, font(), clWindowText);
      int32_t textHeight = std::min(int32_t(std::lround(measure->TextHeight())), int32_t(NodeHeight(node)));
      // The text height is capped at the node height, so this applies only after the content
      // margin has shrunk r. An odd difference puts the extra pixel below: growing by 3 moves the
      // top 1 and the bottom 2.
      if (textHeight > r.Height()) {
        int32_t grow = textHeight - r.Height();
        r.Top -= grow / 2;
        r.Bottom += grow - grow / 2;
      }
      if (alignment == TAlignment::taRightJustify) r.Left = r.Right - w;
      else if (alignment == TAlignment::taCenter) {
        r.Left += (r.Width() - w) / 2;
        r.Right = r.Left + w;
      } else {
        r.Right = r.Left + w - 1;
      }
    } else if (w < r.Width()) {
      if (alignment == TAlignment::taRightJustify) r.Left = r.Right - w;
      else if (alignment == TAlignment::taCenter) {
        r.Left += (r.Width() - w) / 2;
        r.Right = r.Left + w;
      } else {
        r.Right = r.Left + w;
      }
    }
  }
  if (FHeader->Has(TBrambleHeaderOption::hoVisible)) r.Offset(0, FHeader->Height());
  return r;
}
