// Focus: the focused node and column, the events that may refuse a change and report it, and
// what a focus change brings along (expanding, scrolling into view, repainting).
#include "Branchwork.Core.h"

using TS = TBrambleTreeState;
using NS = TBrambleNodeState;
using SO = TBrambleSelectionOption;
using AO = TBrambleAutoOption;

bool TBaseBrambleTree::DoFocusChanging(PBrambleNode oldNode, PBrambleNode newNode, TColumnIndex oldColumn,
                                       TColumnIndex newColumn) {
  bool allowed = oldColumn == newColumn || FHeader->AllowFocus(newColumn);
  if (OnFocusChanging) OnFocusChanging(this, oldNode, newNode, oldColumn, newColumn, allowed);
  return allowed;
}

void TBaseBrambleTree::DoFocusChange(PBrambleNode node, TColumnIndex column) {
  if (OnFocusChanged) OnFocusChanged(this, node, column);
}

void TBaseBrambleTree::DoFocusNode(PBrambleNode node, bool ask) {
  if (node == FRoot) node = nullptr;
  if (node != FFocusedNode && (!ask || DoFocusChanging(FFocusedNode, node, FFocusedColumn, FFocusedColumn))) {
    if (FFocusedNode) {
      if (FOptions->Has(AO::toAutoExpand) && node && node->Parent == FFocusedNode->Parent &&
          FFocusedNode->Has(NS::nsExpanded))
        ToggleNode(FFocusedNode);
      else
        InvalidateNode(FFocusedNode);
    }
    FFocusedNode = node;
  }
  if (FFocusedNode) {
    if (FHeader->UseColumns() && !FHeader->Columns().IsValidColumn(FFocusedColumn))
      FFocusedColumn = FHeader->MainColumn();
    if (FOptions->Has(AO::toAutoExpand) && !FFocusedNode->Has(NS::nsExpanded)) ToggleNode(FFocusedNode);
    InvalidateNode(FFocusedNode);
    if (FUpdateCount == 0) {
      bool buttonDown = InState(TS::tsLeftButtonDown) || InState(TS::tsMiddleButtonDown) ||
                        InState(TS::tsRightButtonDown);
      ScrollIntoView(FFocusedNode, FOptions->Has(SO::toCenterScrollIntoView) && !buttonDown,
                     !FOptions->Has(SO::toFullRowSelect));
    }
  }
  if (FSelection.empty()) ResetRangeAnchor();
}

void TBaseBrambleTree::SetFocusedNode(PBrambleNode value) {
  PBrambleNode was = FFocusedNode;
  DoFocusNode(value, true);
  if (FFocusedNode == value && was != value) DoFocusChange(FFocusedNode, FFocusedColumn);
}

void TBaseBrambleTree::SetFocusedColumn(TColumnIndex value) {
  if (value == FFocusedColumn || !DoFocusChanging(FFocusedNode, FFocusedNode, FFocusedColumn, value)) return;
  InvalidateColumn(FFocusedColumn);
  InvalidateColumn(value);
  FFocusedColumn = value;
  if (FFocusedNode && ScrollIntoView(FFocusedNode, FOptions->Has(SO::toCenterScrollIntoView), true))
    InvalidateNode(FFocusedNode);
  if (FDropTargetNode) InvalidateNode(FDropTargetNode);
  DoFocusChange(FFocusedNode, FFocusedColumn);
}

void TBaseBrambleTree::SetFocusedNodeAndColumn(PBrambleNode node, TColumnIndex column) {
  if (!FHeader->AllowFocus(column)) column = FFocusedColumn;
  TColumnIndex oldColumn = FFocusedColumn;
  PBrambleNode oldNode = FFocusedNode;
  FFocusedColumn = column;
  DoFocusNode(node, true);
  if (FFocusedNode != node) {
    FFocusedColumn = oldColumn;
  } else if (oldNode != node || oldColumn != column) {
    DoFocusChange(FFocusedNode, FFocusedColumn);
  }
}

void TBaseBrambleTree::EnsureNodeFocused() {
  if (!FFocusedNode) SetFocusedNode(GetFirstVisible(nullptr, true));
}

void TBaseBrambleTree::ResetRangeAnchor() {
  FRangeAnchor = FFocusedNode;
  FLastSelectionLevel = -1;
}
