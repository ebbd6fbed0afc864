// Check boxes and radio buttons of nodes: the one routine that changes a check state, the
// propagation between tri-state parents and their children, radio groups and the click cycle.
#include "Branchwork.Core.h"

using NS = TBrambleNodeState;
using CS = TCheckState;
using CT = TCheckType;

namespace {
// Only these types take part in parent and child tracking; radio buttons and nodes without a box
// are skipped when children are counted.
bool IsBox(CT t) { return t == CT::ctTriStateCheckBox || t == CT::ctCheckBox; }
}  // namespace

// Stores the state, first passing it down to the children of a tri-state node and afterwards up to
// its parent. The result tells DoCheckClick whether to raise OnChecked; it is false for the root,
// an unchanged state or a node already being changed, which stops events from re-entering the same
// node.
bool TBaseBrambleTree::ChangeCheckState(PBrambleNode node, TCheckState value) {
  if (!node || node == FRoot || node->Has(NS::nsChecking)) return false;
  node->Include(NS::nsChecking);
  bool depthRaised = false;
  // Depth, propagation state and the node's guard are restored on every way out, also when an
  // event handler raises.
  struct Restore {
    TBaseBrambleTree* tree;
    PBrambleNode node;
    // A reference, because the flag is set only after this guard exists; an early return leaves it
    // false and the depth untouched.
    bool& raised;
    ~Restore() {
      if (raised && --tree->FCheckPropagationCount == 0)
        tree->DoStateChange(0, Bit(TBrambleTreeState::tsCheckPropagation));
      node->Exclude(NS::nsChecking);
    }
  } restore{this, node, depthRaised};

  // A node initialized just now goes on even if it already has the requested state; only the
  // others stop here.
  if (!node->Has(NS::nsInitialized)) InitNode(node);
  else if (node->CheckState == value) return false;

  if (FCheckPropagationCount == 0) DoStateChange(Bit(TBrambleTreeState::tsCheckPropagation));
  ++FCheckPropagationCount;
  depthRaised = true;

  bool tracking = FOptions->Has(TBrambleAutoOption::toAutoTristateTracking);
  if (node->CheckType == CT::ctTriStateCheckBox && tracking &&
      (value == CS::csUncheckedNormal || value == CS::csCheckedNormal) && node->ChildCount > 0) {
    uint32_t unchecked = 0, checked = 0, mixed = 0;
    for (PBrambleNode child = node->FirstChild; child; child = child->NextSibling) {
      if (!IsBox(child->CheckType)) continue;
      TrySetCheckState(child, value);
      // The child's actual state is counted, not the requested one, since a disabled or refused
      // child keeps its own. Checking a parent of three with one disabled unchecked child gives
      // checked 2, unchecked 1, hence mixed.
      switch (child->CheckState) {
        case CS::csUncheckedNormal: ++unchecked; break;
        case CS::csCheckedNormal: ++checked; break;
        case CS::csMixedNormal: ++mixed; break;
        default: break;
      }
    }
    if (mixed > 0 || (checked > 0 && unchecked > 0)) value = CS::csMixedNormal;
    else if (checked > 0 && unchecked == 0 && mixed == 0) value = CS::csCheckedNormal;
  } else if (node->CheckType == CT::ctRadioButton && value == CS::csCheckedNormal) {
    // This clears the node itself too, so its own state must be stored after the loop. Siblings
    // are set directly and raise no events.
    for (PBrambleNode sibling = node->Parent->FirstChild; sibling; sibling = sibling->NextSibling)
      if (sibling->CheckType == CT::ctRadioButton) sibling->CheckState = CS::csUncheckedNormal;
    InvalidateTree();
  }
  // Stored before the parent is updated: the parent's own pass over its children then finds this
  // node already at the value and leaves it alone.
  node->CheckState = value;

  PBrambleNode parent = node->Parent;
  if (parent != FRoot && !parent->Has(NS::nsInitialized)) InitNode(parent);
  bool result = true;
  // A parent marked nsChecking started this change and is working out its own state from its
  // children, so it must not be updated from below.
  if (tracking && parent != FRoot && !parent->Has(NS::nsChecking) && !parent->Has(NS::nsDisabled) &&
      IsBox(node->CheckType) && parent->CheckType == CT::ctTriStateCheckBox)
    result = ParentAllowsCheck(node, value);
  InvalidateNode(node);
  return result;
}

void TBaseBrambleTree::TrySetCheckState(PBrambleNode node, TCheckState newState) {
  if (node->CheckState == newState || node->Has(NS::nsDisabled)) return;
  // DoChecking takes newState by reference, so the click continues with whatever value it holds
  // afterwards.
  if (DoChecking(node, newState)) DoCheckClick(node, newState);
}

// Derives the parent's state from its boxes and applies it through DoCheckClick, which repeats the
// step for the grandparent and so climbs the tree.
bool TBaseBrambleTree::ParentAllowsCheck(PBrambleNode node, TCheckState newCheckState) {
  PBrambleNode parent = node->Parent;
  uint32_t boxes = 0, checked = 0;
  bool mixed = false;
  for (PBrambleNode run = parent->FirstChild; run; run = run->NextSibling) {
    if (!IsBox(run->CheckType)) continue;
    ++boxes;
    CS state = run == node ? newCheckState : run->CheckState;
    if (state == CS::csCheckedNormal || state == CS::csCheckedPressed) ++checked;
    if (state == CS::csMixedNormal) mixed = true;
  }
  CS parentState;
  // A mixed child is never counted as checked, so it always leaves checked below boxes. With three
  // boxes, two checked give mixed and three give checked.
  if (checked == 0 && !mixed) parentState = CS::csUncheckedNormal;
  else if (checked < boxes) parentState = CS::csMixedNormal;
  else parentState = CS::csCheckedNormal;
  bool allowed = DoChecking(parent, parentState);
  if (allowed) DoCheckClick(parent, parentState);
  return allowed;
}

void TBaseBrambleTree::DoCheckClick(PBrambleNode node, TCheckState newCheckState) {
  // OnChecked comes after the whole propagation, so changed children and parents have reported
  // before this node does.
  if (ChangeCheckState(node, newCheckState)) DoChecked(node);
}

void TBaseBrambleTree::DoChecked(PBrambleNode node) {
  if (OnChecked) OnChecked(this, node);
}

bool TBaseBrambleTree::DoChecking(PBrambleNode node, TCheckState& newCheckState) {
  // A read-only tree refuses without raising OnChecking; without a handler any other change is
  // allowed.
  if (FOptions->Has(TBrambleMiscOption::toReadOnly)) return false;
  bool allowed = true;
  if (OnChecking) OnChecking(this, node, newCheckState, allowed);
  return allowed;
}

// Pressed states advance like their normal counterparts. A tri-state box cycles unchecked,
// checked, mixed, unchecked, while a radio button can only become checked, as it is cleared
// through its siblings.
TCheckState TBaseBrambleTree::NextCheckState(TCheckType checkType, TCheckState checkState) const {
  switch (checkType) {
    case CT::ctTriStateCheckBox:
      switch (checkState) {
        case CS::csUncheckedNormal:
        case CS::csUncheckedPressed: return CS::csCheckedNormal;
        case CS::csCheckedNormal:
        case CS::csCheckedPressed: return CS::csMixedNormal;
        default: return CS::csUncheckedNormal;
      }
    case CT::ctCheckBox:
      return checkState == CS::csCheckedNormal || checkState == CS::csCheckedPressed ? CS::csUncheckedNormal
                                                                                     : CS::csCheckedNormal;
    case CT::ctRadioButton: return CS::csCheckedNormal;
    default: return CS::csMixedNormal;
  }
}
