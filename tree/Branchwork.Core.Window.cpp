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

using TS = TBrambleTreeState;

int32_t TBaseBrambleTree::ClientWidth() const { return viewport() ? viewport()->width() : width(); }

int32_t TBaseBrambleTree::ClientHeight() const {
  int32_t h = viewport() ? viewport()->height() : height();
  if (FHeader && FHeader->Has(TBrambleHeaderOption::hoVisible)) h -= FHeader->Height();
  return std::max(h, 0);
}

void TBaseBrambleTree::UpdateHeaderRect() {
  int32_t w = ClientWidth();
  FHeaderRect = TRect(0, 0, w, 0);
  if (FHeader->Has(TBrambleHeaderOption::hoVisible)) {
    if (FHeaderRect.Left <= FHeaderRect.Right) FHeaderRect.Bottom = FHeaderRect.Top + FHeader->Height();
    else FHeaderRect = TRect();
  }
}

void TBaseBrambleTree::UpdateVerticalRange() {
  if (FRoot->TotalHeight < FDefaultNodeHeight) FRoot->TotalHeight = FDefaultNodeHeight;
  FRangeY = int32_t(int64_t(FRoot->TotalHeight) + FBottomSpace - FRoot->NodeHeight);
}

void TBaseBrambleTree::UpdateHorizontalRange() {
  if (!HandleAllocated()) return;
  FRangeX = FHeader->UseColumns() ? FHeader->Columns().TotalWidth() : 0;
}

void TBaseBrambleTree::UpdateVerticalScrollBar(bool) {
  UpdateVerticalRange();
  if (!HandleAllocated()) return;
  int32_t page = ClientHeight();
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(std::max(page, 1));
  bar->setSingleStep(FScrollBarOptions->VerticalIncrement);
  bar->setRange(0, std::max(0, FRangeY - page));
  FOffsetY = std::clamp(FOffsetY, std::min(0, page - FRangeY), 0);
  bar->setValue(-FOffsetY);
}

void TBaseBrambleTree::UpdateHorizontalScrollBar(bool) {
  UpdateHorizontalRange();
  if (!HandleAllocated()) return;
  int32_t page = ClientWidth();
  QScrollBar* bar = horizontalScrollBar();
  bar->setPageStep(std::max(page, 1));
  bar->setSingleStep(FScrollBarOptions->HorizontalIncrement);
  bar->setRange(0, std::max(0, FRangeX - page));
  FOffsetX = std::clamp(FOffsetX, std::min(0, page - FRangeX), 0);
  bar->setValue(-FOffsetX);
}

void TBaseBrambleTree::UpdateScrollBars(bool doRepaint) {
  if (!HandleAllocated()) return;
  UpdateVerticalScrollBar(doRepaint);
  UpdateHorizontalScrollBar(doRepaint);
}

void TBaseBrambleTree::InvalidateNode(PBrambleNode) {
  if (FUpdateCount == 0 && HandleAllocated()) viewport()->update();
}

void TBaseBrambleTree::InvalidateBelow(PBrambleNode) {
  if (FUpdateCount == 0 && HandleAllocated()) viewport()->update();
}

void TBaseBrambleTree::InvalidateColumn(TColumnIndex) {
  if (FUpdateCount == 0 && HandleAllocated()) viewport()->update();
}

void TBaseBrambleTree::SetFocusedColumn(TColumnIndex value) {
  if (value == FFocusedColumn) return;
  FFocusedColumn = value;
  InvalidateTree();
}

bool TBaseBrambleTree::event(QEvent* e) {
  if (!FHasWindow && testAttribute(Qt::WA_WState_Created)) FHasWindow = true;
  if (e->type() == StateChangeEventType()) {
    ApplyQueuedStateMasks();
    return true;
  }
  if (e->type() == QEvent::KeyPress || e->type() == QEvent::FocusOut) {
    if (FHeader->HandleMessage(e)) return true;
  }
  return QAbstractScrollArea::event(e);
}

bool TBaseBrambleTree::viewportEvent(QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Leave:
      if (FHeader->HandleMessage(e)) return true;
      break;
    default: break;
  }
  return QAbstractScrollArea::viewportEvent(e);
}

void TBaseBrambleTree::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  DoStateChange(Bit(TS::tsSizing));
  UpdateHeaderRect();
  QEvent sizeEvent(QEvent::Resize);
  FHeader->HandleMessage(&sizeEvent);
  FHeader->UpdateSpringColumns();
  UpdateScrollBars(true);
  DoStateChange(0, Bit(TS::tsSizing));
}

void TBaseBrambleTree::paintEvent(QPaintEvent* e) {
  QPainter painter(viewport());
  painter.fillRect(e->rect(), palette().base());
  if (FHeader->Has(TBrambleHeaderOption::hoVisible) && !FHeaderRect.IsEmpty()) {
    TRect r(0, 0, FHeaderRect.Width(), FHeaderRect.Height());
    if (FHeader->PaintHeaderBitmap(r, EffectiveOffsetX())) FHeader->BlitHeader(painter, FHeaderRect);
  }
}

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
    int32_t checkWidth = GetGlyphSize().X + 2;
    PBrambleNode node = GetFirstVisible();
    int32_t top = 0;
    PBrambleNode stop = nullptr;
    if (useSmartColumnWidth) {
      node = GetNodeAt(0, 0, true, top);
      PBrambleNode bottom = GetNodeAt(0, ClientHeight() - 1, true, top);
      stop = bottom ? GetNextVisible(bottom) : nullptr;
    }
    bool isMain = column == FHeader->MainColumn();
    bool withChecks = isMain && FOptions->Has(TBrambleMiscOption::toCheckSupport);
    int32_t indent = 0;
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
      int32_t w = DoGetNodeWidth(node, column) + DoGetNodeExtraWidth(node, column);
      result = std::max(result, textLeft + w);
      PBrambleNode next = GetNextVisible(node);
      if (isMain && next && !FOptions->Has(TBramblePaintOption::toFixedIndent))
        indent += (int32_t(GetNodeLevel(next)) - int32_t(GetNodeLevel(node))) * int32_t(FIndent);
      node = next;
    }
    if (FOptions->Has(TBramblePaintOption::toShowVertGridLines)) ++result;
    if (OnAfterGetMaxColumnWidth) OnAfterGetMaxColumnWidth(FHeader.get(), column, result);
  } catch (...) {
    EndOperation(TBrambleOperationKind::okGetMaxColumnWidth);
    throw;
  }
  EndOperation(TBrambleOperationKind::okGetMaxColumnWidth);
  return result;
}

void TBaseBrambleTree::DoColumnResize(TColumnIndex column) {
  if (FLoading || !HandleAllocated()) return;
  UpdateHorizontalScrollBar(true);
  if (column > NoColumn) {
    InvalidateTree();
    FHeader->Invalidate(FHeader->Columns().IsValidColumn(column) ? FHeader->Columns()[column] : nullptr, true);
    if (FHeader->InState(THeaderState::hsColumnWidthTracking) && !FHeader->InState(THeaderState::hsResizing))
      viewport()->repaint();
  }
  if (!FHeader->InState(THeaderState::hsResizing) && OnColumnResize) OnColumnResize(FHeader.get(), column);
}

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

TPoint TBaseBrambleTree::GetImageSize(const TCustomImageList* list) const {
  if (!list) return {0, 0};
  int32_t width = list == FImages.List() ? FImagesWidth : list == FStateImages.List() ? FStateImagesWidth : 0;
  TScaledImageListResolution r = list->ResolutionForPPI(width, 96, 1.0);
  return {r.Width, r.Height};
}

TTreeImageCache& TBaseBrambleTree::ImageCache() {
  if (!FImageCache || FImageCache->Canvas() != CanvasTarget())
    FImageCache = std::make_unique<TTreeImageCache>(CanvasTarget());
  return *FImageCache;
}

TCustomImageList* TBaseBrambleTree::DoGetImageIndex(PBrambleNode node, TBrambleImageKind kind, TColumnIndex column,
                                                    bool& ghosted, int32_t& index) {
  TCustomImageList* list = nullptr;
  if (OnGetImageIndexEx) OnGetImageIndexEx(this, node, kind, column, ghosted, index, list);
  else if (OnGetImageIndex) OnGetImageIndex(this, node, kind, column, ghosted, index);
  return list;
}

bool TBaseBrambleTree::HasImage(PBrambleNode node, TBrambleImageKind kind, TColumnIndex column) {
  if (!node || node == FRoot) return false;
  if (!node->Has(TBrambleNodeState::nsInitialized)) InitNode(node);
  bool ghosted = false;
  int32_t index = -1;
  DoGetImageIndex(node, kind, column, ghosted, index);
  return index >= 0;
}
