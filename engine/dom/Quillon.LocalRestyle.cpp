// Restyling what a change reaches and no more: the states the pointer and the focus change (hover,
// active, focus), and a table row put in, filled or taken out, whose boxes the table then takes in
// or lets go of without the render tree being built again.
#include <algorithm>
#include <functional>
#include <unordered_set>

#include "Quillon.ChildNumbering.h"
#include "Quillon.Document.h"
#include "Quillon.HtmlTag.h"
#include "Quillon.StringId.h"

namespace {

// Resets a flag on every way out.
struct TLocalFlagGuard {
  bool& Flag;
  bool Was;
  explicit TLocalFlagGuard(bool& flag) : Flag(flag), Was(flag) { Flag = true; }
  ~TLocalFlagGuard() { Flag = Was; }
  TLocalFlagGuard(const TLocalFlagGuard&) = delete;
  TLocalFlagGuard& operator=(const TLocalFlagGuard&) = delete;
};

bool IsRowGroupBox(const TQuillonRenderBox* box)
{
  const uint8_t d = box->GetDisplay();
  return d == DisplayTableRowGroup || d == DisplayTableHeaderGroup || d == DisplayTableFooterGroup;
}

bool HoldsGeneratedElements(const TQuillonElement* element)
{
  std::vector<const TQuillonElement*> stack{element};
  while (!stack.empty()) {
    const TQuillonElement* e = stack.back();
    stack.pop_back();
    if (IsBeforeAfterElement(e))
      return true;
    stack.insert(stack.end(), e->Children.begin(), e->Children.end());
  }
  return false;
}

// The box of the group that holds a box: the box itself, or the anonymous row made around it and
// the boxes beside it that are no rows; null when the box is not in the group.
TQuillonRenderBox* BoxInGroup(TQuillonRenderBox* box, const TQuillonRenderBox* group)
{
  while (box && box->Parent != group)
    box = box->Parent;
  return box;
}

bool IsAnonymousBox(const TQuillonRenderBox* box) { return box->Element && box->Element->IsAnonymous; }

// The position keywords static and relative are the bytes up to this one.
constexpr uint8_t PositionRelativeByte = 1;

}  // namespace

bool HoldsStyleSheets(const TQuillonElement* element)
{
  std::vector<const TQuillonElement*> stack(element->Children.begin(), element->Children.end());
  while (!stack.empty()) {
    const TQuillonElement* e = stack.back();
    stack.pop_back();
    if (e->GetTagId() == qsid_style || (dynamic_cast<const TQuillonHtmlTag*>(e) && e->GetTagName() == "link"))
      return true;
    stack.insert(stack.end(), e->Children.begin(), e->Children.end());
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// What the rules reach

const TQuillonDocument::TRuleReach& TQuillonDocument::RuleReach()
{
  const TQuillonStylesheet* sheets[3] = {MasterSheet.get(), DocumentSheet.get(), UserSheet.get()};
  bool same = ruleReach_.Known;
  for (int i = 0; i < 3 && same; ++i)
    same = ruleReach_.Sheets[i] == sheets[i] && ruleReach_.Counts[i] == (sheets[i] ? sheets[i]->Selectors.size() : 0);
  if (same)
    return ruleReach_;
  TRuleReach r;
  r.Known = true;
  for (int i = 0; i < 3; ++i) {
    r.Sheets[i] = sheets[i];
    r.Counts[i] = sheets[i] ? sheets[i]->Selectors.size() : 0;
  }
  const int32_t hasId = GetOrAddStringId("has");
  std::function<bool(const TQuillonCssSelector&, bool)> scanChain;
  // Whether the compound holds a pseudo-class of a state (one that the pointer, the focus or a
  // control sets), directly or in the subject of a nested list.
  auto scanCompound = [&](const TQuillonCompoundSelector& compound) {
    bool state = false;
    for (const TQuillonAttrSelector& c : compound.Conditions) {
      if (c.Kind != TQuillonSelectorKind::skPseudoClass)
        continue;
      const int32_t id = c.NameId;
      if (id == hasId) {
        r.Everything = true;
      } else {
        switch (id) {
        case qsid_first_child: case qsid_first_of_type: case qsid_nth_child: case qsid_nth_of_type:
          r.Following = true;
          break;
        case qsid_last_child: case qsid_last_of_type: case qsid_nth_last_child: case qsid_nth_last_of_type:
          r.Preceding = true;
          break;
        case qsid_only_child: case qsid_only_of_type:
          r.Following = r.Preceding = true;
          break;
        case qsid_empty:
          r.Empty = true;
          break;
        case qsid_root: case qsid_lang: case qsid_is: case qsid_not:
          break;
        default:
          state = true;
          break;
        }
      }
      if (c.Selectors)
        for (const auto& nested : *c.Selectors)
          if (nested && scanChain(*nested, true))
            state = true;
    }
    return state;
  };
  // Scans a complex selector; answers whether its subject compound holds a state.
  scanChain = [&](const TQuillonCssSelector& subject, bool nested) {
    std::vector<const TQuillonCssSelector*> steps;  // from the subject leftwards
    for (const TQuillonCssSelector* step = &subject; step; step = step->Left.get())
      steps.push_back(step);
    bool subjectState = false;
    for (size_t i = 0; i < steps.size(); ++i) {
      if (steps[i]->Left && (steps[i]->Combinator == '+' || steps[i]->Combinator == '~'))
        r.Following = true;
      if (!steps[i]->Compound || !scanCompound(*steps[i]->Compound))
        continue;
      if (i == 0) {
        subjectState = true;
        continue;
      }
      if (nested) {
        r.Everything = true;
        continue;
      }
      // The combinators from this step towards the subject: siblings first, then descendants.
      int32_t plus = 0;
      bool all = false;
      for (size_t k = i; k-- > 0;) {
        const int32_t combinator = steps[k]->Combinator;
        if (combinator == '+') {
          ++plus;
        } else if (combinator == '~') {
          all = true;
        } else {
          r.StateDescendants = true;
          break;
        }
      }
      if (all)
        r.StateSiblings = -1;
      else if (r.StateSiblings >= 0)
        r.StateSiblings = std::max(r.StateSiblings, plus);
    }
    return subjectState;
  };
  for (const TQuillonStylesheet* sheet : sheets) {
    if (!sheet)
      continue;
    for (const auto& selector : sheet->Selectors) {
      if (!selector)
        continue;
      scanChain(*selector, false);
      if (selector->Style && (selector->Style->GetProperty(qsid_counter_reset).Kind != TQuillonValueKind::vkNone ||
                              selector->Style->GetProperty(qsid_counter_increment).Kind != TQuillonValueKind::vkNone))
        r.Counters = true;
    }
  }
  ruleReach_ = r;
  return ruleReach_;
}

// ---------------------------------------------------------------------------------------------
// States

TQuillonDocument::TStateChanges::TStateChanges(TQuillonDocument& document) : document_(document)
{
  outer_ = !document.recordingStates_;
  if (outer_) {
    document.recordingStates_ = true;
    document.stateChanged_.clear();
    generated_ = document.GeneratedStateChanges;
  }
}

TQuillonDocument::TStateChanges::~TStateChanges()
{
  if (outer_) {
    document_.recordingStates_ = false;
    document_.stateChanged_.clear();
  }
}

void TQuillonDocument::TStateChanges::Finish()
{
  if (!outer_ || !document_.recordingStates_)
    return;
  document_.recordingStates_ = false;
  std::vector<TQuillonElement*> changed;
  changed.swap(document_.stateChanged_);
  changed.erase(std::remove(changed.begin(), changed.end(), nullptr), changed.end());
  if (!document_.RootElement)
    return;
  if (!changed.empty())
    document_.RestyleStates(changed);
  // Generated content that comes or goes with the state is made or dropped by the whole cascade:
  // a state the restyle above applied, or one the focus given by a handler applied before it.
  if (document_.GeneratedStateChanges != generated_)
    document_.RequestRestyle();
}

void TQuillonDocument::NoteStateChange(TQuillonElement* element)
{
  if (recordingStates_ && element && std::find(stateChanged_.begin(), stateChanged_.end(), element) == stateChanged_.end())
    stateChanged_.push_back(element);
}

void TQuillonDocument::RestyleStates(const std::vector<TQuillonElement*>& changed)
{
  if (!RootElement)
    return;
  TQuillonStylePass pass(ChildNumbering);
  const TRuleReach& reach = RuleReach();
  if (reach.Everything) {
    RootElement->UpdateStateStyles();
    return;
  }
  const bool down = reach.StateDescendants;
  const std::unordered_set<const TQuillonElement*> changedSet(changed.begin(), changed.end());
  // With descendants reached, an element under another changed one is restyled with it.
  auto covered = [&](const TQuillonElement* e) {
    if (!down)
      return false;
    for (const TQuillonElement* p = e->Parent; p; p = p->Parent)
      if (changedSet.count(p))
        return true;
    return false;
  };
  TQuillonStyleRecord record;
  {
    TQuillonPaintGeometryHold hold;
    for (TQuillonElement* e : changed) {
      if (!covered(e))
        e->UpdateStateStyles(&record, down);
      if (reach.StateSiblings == 0 || !e->Parent)
        continue;
      const std::vector<TQuillonElement*> siblings = e->Parent->Children;
      auto at = std::find(siblings.begin(), siblings.end(), e);
      int32_t left = reach.StateSiblings;
      for (auto it = at == siblings.end() ? at : at + 1; it != siblings.end() && left != 0; ++it) {
        TQuillonElement* s = *it;
        if (s->Css->Display == DisplayInlineText)
          continue;
        if (!changedSet.count(s) && !covered(s))
          s->UpdateStateStyles(&record, down);
        if (left > 0)
          --left;
      }
    }
  }
  // A style that layout reads changed: the boxes are made again from the styles (they take some of
  // them, borders, when they are made) and laid out.
  if (record.LayoutChanged) {
    InvalidatePaintGeometry();
    InvalidateLayout();
  }
}

// ---------------------------------------------------------------------------------------------
// Rows

void TQuillonDocument::CascadeSubtree(TQuillonElement* element)
{
  std::vector<TQuillonElement*> stack{element};
  while (!stack.empty()) {
    TQuillonElement* e = stack.back();
    stack.pop_back();
    e->FreeUsedSelectors();
    e->ResetCachedStyles();
    e->FreeCounters();
    stack.insert(stack.end(), e->Children.begin(), e->Children.end());
  }
  {
    TQuillonStylePass pass(ChildNumbering);
    element->ApplyStylesheet(*MasterSheet, TQuillonSheetOrigin::soMaster);
  }
  element->ParseAttributes();
  {
    TQuillonStylePass pass(ChildNumbering);
    element->ApplyStylesheet(*DocumentSheet, TQuillonSheetOrigin::soDocument);
  }
  {
    TQuillonStylePass pass(ChildNumbering);
    element->ApplyStylesheet(*UserSheet, TQuillonSheetOrigin::soUser);
  }
  element->ComputeStyles(true);
}

bool TQuillonDocument::RestyleSiblingsAround(TQuillonElement* parent, size_t beforeEnd, size_t afterBegin)
{
  const TRuleReach& reach = RuleReach();
  std::vector<TQuillonElement*> targets;
  const std::vector<TQuillonElement*>& children = parent->Children;
  auto take = [&](size_t i) {
    TQuillonElement* e = children[i];
    if (e->Css->Display != DisplayInlineText && !IsBeforeAfterElement(e) && !e->IsComment())
      targets.push_back(e);
  };
  if (reach.Preceding)
    for (size_t i = 0; i < beforeEnd && i < children.size(); ++i)
      take(i);
  if (reach.Following)
    for (size_t i = afterBegin; i < children.size(); ++i)
      take(i);
  if (targets.empty())
    return true;
  // Generated content made or dropped would change the boxes of the row.
  for (const TQuillonElement* e : targets)
    if (HoldsGeneratedElements(e))
      return false;
  TQuillonPaintGeometryHold hold;
  const size_t texts = CssTexts.size();
  for (TQuillonElement* e : targets) {
    std::string before, after;
    AppendLayoutStyleKeys(*e, before);
    CascadeSubtree(e);
    AppendLayoutStyleKeys(*e, after);
    // A sibling's boxes took some of its old styles (borders) when they were made: a change that
    // layout reads makes them again, with the whole tree.
    if (before != after || HoldsGeneratedElements(e))
      return false;
  }
  return CssTexts.size() == texts;
}

bool TQuillonDocument::IsLocalRowChange(TQuillonElement* row)
{
  if (!RootElement || !RootRenderItem || LayoutPending || Rebuilding || !row || row->GetTagId() != qsid_tr ||
      !dynamic_cast<TQuillonHtmlTag*>(row))
    return false;
  TQuillonElement* parent = row->Parent;
  if (!parent || parent->RenderItems.size() != 1)
    return false;
  TQuillonRenderBox* group = parent->GetFirstRenderItem();
  if (!IsRowGroupBox(group) || !group->Parent || group->Element != parent)
    return false;
  const uint8_t table = group->Parent->GetDisplay();
  if (table != DisplayTable && table != DisplayInlineTable)
    return false;
  if (!row->RenderItems.empty()) {
    const TQuillonRenderBox* box = row->GetFirstRenderItem();
    if (row->RenderItems.size() != 1 || box->Parent != group || box->GetDisplay() != DisplayTableRow)
      return false;
  }
  // A style sheet in the row, the content that goes or the content that came: its rules reach past
  // the row, and the whole document is restyled.
  if (HoldsStyleSheets(row))
    return false;
  const TRuleReach& reach = RuleReach();
  return !reach.Everything && !reach.Empty && !reach.Counters;
}

bool TQuillonDocument::DropRowBoxes(TQuillonElement* row)
{
  TQuillonRenderBox* box = row->GetFirstRenderItem();
  TQuillonRenderBox* group = box ? box->Parent : nullptr;
  TQuillonRenderBox* table = group ? group->Parent : nullptr;
  if (!table)
    return false;
  // What the layout kept of the tree holds after the row is gone only while nothing else changed.
  TKeptTreeFacts& kept = KeptFacts;
  if (kept.Change != ChangeCount || kept.Boxes != RootRenderItem->BoxesMadeAndFreed())
    kept = {};
  std::unordered_set<const TQuillonRenderBox*> boxes;
  std::unordered_set<const TQuillonElement*> anonymous;
  std::vector<const TQuillonRenderBox*> stack{box};
  while (!stack.empty()) {
    const TQuillonRenderBox* b = stack.back();
    stack.pop_back();
    boxes.insert(b);
    if (b->Element && b->Element->IsAnonymous)
      anonymous.insert(b->Element);
    for (const auto& child : b->Children)
      stack.push_back(child.get());
  }
  if (!table->RemoveRow(group, box))
    return false;
  // The elements of the row no longer have boxes; the anonymous ones made for them go.
  std::vector<TQuillonElement*> elements{row};
  while (!elements.empty()) {
    TQuillonElement* e = elements.back();
    elements.pop_back();
    e->ClearRenderItems();
    elements.insert(elements.end(), e->Children.begin(), e->Children.end());
  }
  kept.Appended.erase(std::remove_if(kept.Appended.begin(), kept.Appended.end(),
                                     [&](const TQuillonRenderBox* b) { return boxes.count(b) != 0; }),
                      kept.Appended.end());
  EraseElements(anonymous);
  if (kept.Pass != 0) {
    kept.Removed = true;
    kept.Boxes = RootRenderItem->BoxesMadeAndFreed();
  }
  return true;
}

bool TQuillonDocument::InsertRowLocally(TQuillonElement* row)
{
  if (!IsLocalRowChange(row) || !row->RenderItems.empty())
    return false;
  TQuillonElement* parent = row->Parent;
  TQuillonRenderBox* group = parent->GetFirstRenderItem();
  TQuillonRenderBox* table = group->Parent;
  TKeptTreeFacts& kept = KeptFacts;
  if (kept.Change != ChangeCount || kept.Boxes != RootRenderItem->BoxesMadeAndFreed())
    kept = {};
  const size_t texts = CssTexts.size();
  {
    // The row's elements change their display from the initial one: that is no change of the
    // tree.
    TLocalFlagGuard styling(Rebuilding);
    CascadeSubtree(row);
  }
  if (row->Css->Display != DisplayTableRow || CssTexts.size() != texts)
    return false;
  const auto at = std::find(parent->Children.begin(), parent->Children.end(), row);
  if (at == parent->Children.end())
    return false;
  const size_t index = static_cast<size_t>(at - parent->Children.begin());
  if (!RestyleSiblingsAround(parent, index, index + 1))
    return false;
  if (LayoutPending) {
    // A sibling's display changed: the tree is built again before the next layout.
    ++LocalRestyles;
    return true;
  }
  // The new row's box goes after the group's box that holds the nearest box before it (an
  // anonymous row holds the boxes beside the rows that are no rows), or else before the one that
  // holds the nearest box after it. Put between two boxes of one anonymous row, it would part them
  // into two: the tree is built again.
  TQuillonRenderBox* before = nullptr;
  TQuillonRenderBox* after = nullptr;
  for (size_t i = index; i-- > 0 && !before;)
    if (!parent->Children[i]->RenderItems.empty() &&
        !(before = BoxInGroup(parent->Children[i]->RenderItems.back(), group)))
      return false;
  for (size_t i = index + 1; i < parent->Children.size() && !after; ++i)
    if (!parent->Children[i]->RenderItems.empty() &&
        !(after = BoxInGroup(parent->Children[i]->RenderItems.front(), group)))
      return false;
  if (before && before == after)
    return false;
  size_t slot = group->Children.size();
  if (TQuillonRenderBox* near = before ? before : after) {
    const int32_t k = group->IndexOfChild(near);
    if (k < 0)
      return false;
    slot = static_cast<size_t>(k) + (before ? 1 : 0);
  }
  const size_t registered = TableBoxes.size();
  TQuillonRenderBox* rowBox = nullptr;
  {
    TLocalFlagGuard building(Rebuilding);
    std::unique_ptr<TQuillonRenderBox> box = row->CreateRenderItem(group);
    if (!box)
      return false;
    rowBox = box.get();
    group->InsertChild(slot, std::move(box));
    FixupTablesFrom(registered);
    TableBoxes.resize(registered);
  }
  if (rowBox->Parent != group || !table->InsertRow(group, rowBox))
    return false;
  if (kept.Pass != 0) {
    kept.Appended.push_back(rowBox);
    kept.Boxes = RootRenderItem->BoxesMadeAndFreed();
  }
  ++LocalRestyles;
  if (OnChange)
    OnChange(this);
  return true;
}

bool TQuillonDocument::RemoveRowLocally(TQuillonElement* row)
{
  if (!IsLocalRowChange(row) || row->RenderItems.empty())
    return false;
  TQuillonElement* parent = row->Parent;
  const auto at = std::find(parent->Children.begin(), parent->Children.end(), row);
  if (at == parent->Children.end())
    return false;
  const size_t index = static_cast<size_t>(at - parent->Children.begin());
  // After an anonymous row, the boxes that follow the row would join that anonymous row once the
  // row is gone: the tree is built again.
  TQuillonRenderBox* box = row->GetFirstRenderItem();
  TQuillonRenderBox* group = box->Parent;
  const int32_t k = group->IndexOfChild(box);
  if (k < 0)
    return false;
  const size_t slot = static_cast<size_t>(k);
  if (slot > 0 && slot + 1 < group->Children.size() && IsAnonymousBox(group->Children[slot - 1].get())) {
    const TQuillonRenderBox* next = group->Children[slot + 1].get();
    if (IsAnonymousBox(next) || next->GetDisplay() != DisplayTableRow)
      return false;
  }
  if (!DropRowBoxes(row))
    return false;
  // Passes the hover and the press above the row before the row leaves its parent.
  DeleteElementTree(row);
  if (!RestyleSiblingsAround(parent, index, index)) {
    RequestRestyle();
    return true;
  }
  ++LocalRestyles;
  if (OnChange)
    OnChange(this);
  return true;
}

// ---------------------------------------------------------------------------------------------
// A block's content

bool TQuillonDocument::IsLocalContentChange(TQuillonElement* element)
{
  if (!RootElement || !RootRenderItem || LayoutPending || Rebuilding || !element || element == RootElement ||
      !element->Parent || element->IsAnonymous || IsGeneratedElement(element) ||
      !dynamic_cast<TQuillonHtmlTag*>(element) || !element->Css || element->RenderItems.size() != 1)
    return false;
  const TQuillonCssProperties& css = *element->Css;
  // A block of its own in the flow: its boxes are its own, and a box around it only places them.
  // (A list item is numbered by the box around it.)
  if ((css.Display != DisplayBlock && css.Display != DisplayFlex && css.Display != DisplayGrid &&
       css.Display != DisplayFlowRoot) ||
      css.Float != 0 || css.Position > PositionRelativeByte)
    return false;
  const TQuillonRenderBox* box = element->GetFirstRenderItem();
  const TQuillonRenderBox* parentBox = box->Parent;
  if (box->Element != element || !parentBox || parentBox->Element != element->Parent)
    return false;
  // A table keeps its rows' layout from one layout to the next: content changed in one of its
  // cells would not be laid out.
  for (const TQuillonRenderBox* b = parentBox; b; b = b->Parent) {
    const uint8_t d = b->GetDisplay();
    if (d == DisplayInlineTable || (d >= DisplayTable && d <= DisplayTableRowGroup))
      return false;
  }
  // A style sheet in the old content: its rules go with it, and the whole document is restyled.
  if (HoldsStyleSheets(element))
    return false;
  // Rules that look at the content from outside it (:has, :empty), or counters that go on after it.
  const TRuleReach& reach = RuleReach();
  return !reach.Everything && !reach.Empty && !reach.Counters;
}

bool TQuillonDocument::ReplaceContentLocally(TQuillonElement* element, std::string_view html)
{
  if (!IsLocalContentChange(element))
    return false;
  TQuillonRenderBox* old = element->GetFirstRenderItem();
  TQuillonRenderBox* parentBox = old->Parent;
  const int32_t slot = parentBox->IndexOfChild(old);
  if (slot < 0)
    return false;
  TKeptTreeFacts& kept = KeptFacts;
  if (kept.Change != ChangeCount || kept.Boxes != RootRenderItem->BoxesMadeAndFreed())
    kept = {};
  std::string before;
  AppendOwnLayoutStyleKey(*element, before);
  // The old boxes go before the elements they name, with the anonymous elements made for them.
  {
    std::unordered_set<const TQuillonRenderBox*> boxes;
    std::unordered_set<const TQuillonElement*> anonymous;
    std::vector<const TQuillonRenderBox*> stack{old};
    while (!stack.empty()) {
      const TQuillonRenderBox* b = stack.back();
      stack.pop_back();
      boxes.insert(b);
      if (b->Element && b->Element != element && (b->Element->IsAnonymous || IsAnonymousTag(b->Element)))
        anonymous.insert(b->Element);
      for (const auto& child : b->Children)
        stack.push_back(child.get());
    }
    std::vector<TQuillonElement*> elements{element};
    while (!elements.empty()) {
      TQuillonElement* e = elements.back();
      elements.pop_back();
      e->ClearRenderItems();
      elements.insert(elements.end(), e->Children.begin(), e->Children.end());
    }
    parentBox->TakeChild(old).reset();
    kept.Appended.erase(std::remove_if(kept.Appended.begin(), kept.Appended.end(),
                                       [&](const TQuillonRenderBox* b) { return boxes.count(b) != 0; }),
                        kept.Appended.end());
    EraseElements(anonymous);
  }
  element->ClearChildren();
  if (!html.empty())
    AppendFragment(element, html);
  const size_t texts = CssTexts.size();
  {
    // The new elements change their display from the initial one: that is no change of the tree.
    TLocalFlagGuard styling(Rebuilding);
    CascadeSubtree(element);
  }
  std::string after;
  AppendOwnLayoutStyleKey(*element, after);
  // A style text in the content, or a style of the element's own that changed with it: the whole
  // document (whose tree lacks the element's boxes now) is restyled.
  if (after != before || CssTexts.size() != texts) {
    RequestRestyle();
    return true;
  }
  TQuillonRenderBox* fresh = nullptr;
  {
    TLocalFlagGuard building(Rebuilding);
    const size_t registered = TableBoxes.size();
    std::unique_ptr<TQuillonRenderBox> box = element->CreateRenderItem(parentBox);
    FixupTablesFrom(registered);
    TableBoxes.resize(registered);
    if (box) {
      box->Parent = parentBox;
      TQuillonRenderBox* replacement = box->FixupBoxes();
      if (replacement && replacement != box.get())
        box.reset(replacement);
      fresh = box.get();
      parentBox->InsertChild(static_cast<size_t>(slot), std::move(box));
    }
  }
  if (!fresh || element->RenderItems.size() != 1 || element->GetFirstRenderItem() != fresh) {
    RequestRestyle();
    return true;
  }
  // What the last layout learnt of the tree holds but for the new boxes.
  if (kept.Pass != 0) {
    kept.Appended.push_back(fresh);
    kept.Removed = true;
    kept.Boxes = RootRenderItem->BoxesMadeAndFreed();
  }
  ++LocalRestyles;
  if (OnChange)
    OnChange(this);
  return true;
}
