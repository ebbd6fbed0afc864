// Hints of the tree: which kind of hint a cell has, its size and painting when the owner draws
// it, and the texts of node hints and tooltips.
#include "Branchwork.Core.h"

TBrambleHintKind TBaseBrambleTree::DoGetHintKind(PBrambleNode node, TColumnIndex column) {
  TBrambleHintKind kind = DefaultHintKind();
  if (OnGetHintKind) OnGetHintKind(this, node, column, kind);
  return kind;
}

void TBaseBrambleTree::DoGetHintSize(PBrambleNode node, TColumnIndex column, TRect& r) {
  if (OnGetHintSize) OnGetHintSize(this, node, column, r);
}

void TBaseBrambleTree::DoDrawHint(QPainter* canvas, PBrambleNode node, const TRect& r, TColumnIndex column) {
  if (OnDrawHint) OnDrawHint(this, canvas, node, r, column);
}

std::string TBaseBrambleTree::DoGetNodeHint(PBrambleNode, TColumnIndex, TBrambleTooltipLineBreakStyle& style) {
  style = TBrambleTooltipLineBreakStyle::hlbDefault;
  return Hint;
}

std::string TBaseBrambleTree::DoGetNodeTooltip(PBrambleNode, TColumnIndex, TBrambleTooltipLineBreakStyle& style) {
  style = TBrambleTooltipLineBreakStyle::hlbDefault;
  return Hint;
}
