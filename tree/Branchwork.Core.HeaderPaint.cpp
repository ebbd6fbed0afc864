#include "Branchwork.Core.h"
#include <QPainter>
class TQuillonBitmap {};
bool TBrambleHeader::PaintHeaderBitmap(const TRect&, int32_t) { return false; }
void TBrambleHeader::BlitHeader(QPainter&, const TRect&) {}
void TBrambleHeader::PaintHeader(TQuillonDrawingCanvas*, const TRect&, TPoint, int32_t) {}
void TBrambleTreeColumn::ComputeHeaderLayout(TQuillonDrawingCanvas*, const TRect&, bool, bool, TPoint&, TPoint&, TPoint&, TRect&) {}
TBrambleTreeColumns::~TBrambleTreeColumns() = default;
TBrambleTreeColumns::TBrambleTreeColumns(TBrambleHeader* owner) : FHeader(owner) {
  FDefaultWidth = owner->Tree()->Scale96ToFont(50);
}
