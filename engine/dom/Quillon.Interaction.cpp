// The document's pointer, wheel, focus and keyboard input, and the selection operations that
// hit-test a point.
#include <algorithm>
#include <cmath>

#include "Quillon.ChildNumbering.h"
#include "Quillon.Container.h"
#include "Quillon.Document.h"
#include "Quillon.StringId.h"

namespace {

// Compares by address. The -1 for an element not in the list is relied on by the focus walk and by
// ExtendWordSelection.
int32_t IndexIn(const std::vector<std::unique_ptr<TQuillonElement>>& elements, const TQuillonElement* e)
{
  for (size_t i = 0; i < elements.size(); ++i)
    if (elements[i].get() == e)
      return static_cast<int32_t>(i);
  return -1;
}

// Counts the bytes of the std::string, not its characters: a letter encoded in two bytes adds 2.
int32_t TextLength(const TQuillonElement* e)
{
  std::string s;
  e->AppendText(s);
  return static_cast<int32_t>(s.size());
}

}  // namespace

// ---- pointer ----

bool TQuillonDocument::MouseMove(float x, float y, float clientX, float clientY)
{
  if (!RootElement || !RootRenderItem)
    return false;
  // Collects the elements whose state changes while it is in scope, so that Finish restyles them
  // together. Leaving the method without Finish drops the record.
  TStateChanges states(*this);
  bool redraw = false;
  TQuillonElement* element = RootRenderItem->ElementAtPoint(x, y, clientX, clientY);
  if (element != HoverElement) {
    if (TQuillonElement* old = HoverElement) {
      // Climbs from the element left and skips those that also hold the new one. Moving between
      // two spans of one div clears only the first span; the div keeps its hover.
      for (TQuillonElement* e = old; e; e = e->Parent) {
        if (e == element || (element && element->IsDescendantOf(e)))
          continue;
        redraw |= e->SetPseudoClass(qsid_hover, false);
        // The pressed state goes too, and coming back does not restore it, since the loop for the
        // new element sets only hover.
        redraw |= e->SetPseudoClass(qsid_active, false);
      }
      if (Container)
        Container->OnHoverChange(old, true);
    }
    if (element) {
      // The mirror of the walk above: only elements that did not already contain the old hover
      // element are newly hovered.
      for (TQuillonElement* e = element; e; e = e->Parent) {
        if (e == HoverElement || (HoverElement && HoverElement->IsDescendantOf(e)))
          continue;
        redraw |= e->SetPseudoClass(qsid_hover, true);
      }
      if (Container)
        Container->OnHoverChange(element, false);
    }
    // Assigned after both walks, because the second still compares against the old hover element.
    HoverElement = element;
  }
  if (Container) {
    // Asked on every move, even within the same element, because the answer may depend on the
    // point. "auto" stands when there is no element under the pointer.
    std::string cursor = "auto";
    if (element)
      element->GetCursor(cursor, x, y);
    Container->SetCursor(cursor);
  }
  if (redraw)
    states.Finish();
  return redraw;
}

// Ends both the hover and a held press without a hit test. The pressed element gets a release that
// is no click, so dragging out of the view does not activate it.
bool TQuillonDocument::MouseLeave()
{
  TStateChanges states(*this);
  bool redraw = false;
  if (TQuillonElement* old = HoverElement) {
    redraw |= old->OnMouseLeave();
    if (Container)
      Container->OnHoverChange(old, true);
    HoverElement = nullptr;
  }
  if (TQuillonElement* pressed = PressedElement) {
    redraw |= pressed->OnLButtonUp(false);
    PressedElement = nullptr;
  }
  redraw |= ClearPressAbove();
  if (Container)
    Container->SetCursor("auto");
  // The root is tested here because, unlike the other pointer methods, this one does not return
  // early without a document tree.
  if (redraw && RootElement)
    states.Finish();
  return redraw;
}

bool TQuillonDocument::MouseDown(float x, float y, float clientX, float clientY)
{
  if (!RootElement || !RootRenderItem)
    return false;
  TStateChanges states(*this);
  bool redraw = false;
  TQuillonElement* element = RootRenderItem->ElementAtPoint(x, y, clientX, clientY);
  PressX = x;
  PressY = y;
  // Runs before the press handler, so that a handler can give the focus afterwards. A focusable
  // element is not focused here; that is left to its handler.
  if (!element || !element->IsFocusable())
    SetFocus(nullptr);
  if (element)
    redraw |= element->OnLButtonDown();
  PressedElement = element;
  pressedAbove_ = nullptr;
  // Also without a redraw: the focus taken away above may have made or dropped generated content.
  states.Finish();
  return redraw;
}

bool TQuillonDocument::MouseUp(float x, float y, float clientX, float clientY)
{
  if (!RootElement || !RootRenderItem)
    return false;
  TStateChanges states(*this);
  bool redraw = false;
  TQuillonElement* element = RootRenderItem->ElementAtPoint(x, y, clientX, clientY);
  TQuillonElement* pressed = PressedElement;
  // Press and release may hit different elements as long as one contains the other: pressing a
  // button's text and releasing on its padding is a click, while releasing on a sibling is not.
  const bool isClick = element && pressed &&
                       (element == pressed || pressed->IsDescendantOf(element) || element->IsDescendantOf(pressed));
  if (element)
    redraw |= element->OnLButtonUp(isClick);
  // The handler may have restyled or changed the tree: the pressed element is read again.
  if (PressedElement && PressedElement != element)
    redraw |= PressedElement->OnLButtonUp(false);
  PressedElement = nullptr;
  redraw |= ClearPressAbove();
  if (redraw && RootElement)
    states.Finish();
  return redraw;
}

bool TQuillonDocument::ClearPressAbove()
{
  // The element pressed went while the button was held, and its release reaches only what is
  // under the pointer: the elements above it that stay would keep the press's state for good.
  bool changed = false;
  for (TQuillonElement* e = pressedAbove_; e; e = e->Parent)
    changed |= e->SetPseudoClass(qsid_active, false);
  pressedAbove_ = nullptr;
  return changed;
}

// Offers the wheel to the element first, then to the scroll views around it from the inside out.
// True means that something took it.
bool TQuillonDocument::MouseWheel(float x, float y, float delta)
{
  if (!RootElement || !RootRenderItem)
    return false;
  TQuillonElement* element = RootRenderItem->ElementAtPoint(x, y, x, y);
  if (!element)
    return false;
  if (element->OnMouseWheel(delta))
    return true;
  // A delta of 120 gives -40, towards the top; -60 gives 20, towards the bottom.
  const float dy = -(delta / 120.0f) * 40.0f;
  if (dy == 0 || !std::isfinite(dy))
    return false;
  // Follows the box tree, starting at the element's first box, since the scroll views belong to
  // boxes.
  for (TQuillonRenderBox* box = element->GetFirstRenderItem(); box; box = box->Parent) {
    TQuillonScrollView* view = box->ScrollView.get();
    if (!view)
      continue;
    if (view->CanScrollYBy(dy)) {
      view->ScrollYBy(dy);
      return true;
    }
    // The view can move vertically but is at its end in this direction: the wheel passes to an
    // outer view instead of turning sideways.
    if (view->CanScrollYBy(-dy))
      continue;
    // Only a view with no vertical room either way gets here, and the same distance moves it
    // horizontally.
    if (view->CanScrollXBy(dy)) {
      view->ScrollXBy(dy);
      return true;
    }
  }
  return false;
}

// ---- focus and keyboard ----

void TQuillonDocument::SetFocus(TQuillonElement* element)
{
  // Focusing the focused element again must not send it a blur and a focus.
  if (element == FocusedElement)
    return;
  // The old element is told while FocusedElement still names it, the new one once it is named
  // there.
  if (TQuillonElement* old = FocusedElement) {
    old->SetPseudoClass(qsid_focus, false);
    old->OnBlur();
  }
  FocusedElement = element;
  if (element) {
    element->SetPseudoClass(qsid_focus, true);
    element->OnFocus();
  }
  if (!RootElement)
    return;
  // Read just before the style pass, so that the comparison below sees only what the pass itself
  // adds.
  const uint64_t generated = GeneratedStateChanges;
  {
    TQuillonStylePass pass(ChildNumbering);
    RootElement->UpdateStateStyles();
  }
  // Generated content that comes or goes with the focus is made or dropped by the whole cascade, as
  // the pointer's is. Given by a press's handler, which goes on to read the field's boxes, the
  // press restyles the document once it is done.
  if (GeneratedStateChanges != generated && !recordingStates_)
    RequestRestyle();
}

// Tab order is the order of elements_. With five elements and the focus at index 3, it tries 4,
// then with wrap 0, 1, 2 and 3. Ending on the focused element itself counts as success though
// nothing moves. Without a focus it starts at index 0 and the wrap loop has nothing left to try.
bool TQuillonDocument::FocusNext(bool wrap)
{
  if (elements_.empty())
    return false;
  const int32_t own = FocusedElement ? IndexIn(elements_, FocusedElement) : -1;
  const size_t start = static_cast<size_t>(own + 1);
  for (size_t i = start; i < elements_.size(); ++i)
    if (elements_[i]->CanReceiveFocus()) {
      SetFocus(elements_[i].get());
      return true;
    }
  if (wrap)
    for (int32_t i = 0; i <= own && i < static_cast<int32_t>(elements_.size()); ++i)
      if (elements_[static_cast<size_t>(i)]->CanReceiveFocus()) {
        SetFocus(elements_[static_cast<size_t>(i)].get());
        return true;
      }
  return false;
}

// The reverse walk: from index 3 of five it tries 2, 1, 0, then with wrap 4 and 3. Without a focus
// it starts at the last element, so one pass already covers the list.
bool TQuillonDocument::FocusPrevious(bool wrap)
{
  if (elements_.empty())
    return false;
  const int32_t count = static_cast<int32_t>(elements_.size());
  const int32_t own = FocusedElement ? IndexIn(elements_, FocusedElement) : -1;
  const int32_t start = own >= 0 ? own - 1 : count - 1;
  for (int32_t i = start; i >= 0; --i)
    if (elements_[static_cast<size_t>(i)]->CanReceiveFocus()) {
      SetFocus(elements_[static_cast<size_t>(i)].get());
      return true;
    }
  if (wrap && own >= 0)
    for (int32_t i = count - 1; i >= own; --i)
      if (elements_[static_cast<size_t>(i)]->CanReceiveFocus()) {
        SetFocus(elements_[static_cast<size_t>(i)].get());
        return true;
      }
  return false;
}

// Goes to the focused element wherever the pointer is; with no focus the answer is false. The
// three forwarding methods below keep the same rule.
bool TQuillonDocument::FocusedKeyDown(int32_t key, uint32_t shift)
{
  return FocusedElement ? FocusedElement->OnKeyDown(key, shift) : false;
}

bool TQuillonDocument::FocusedKeyPress(std::string_view text)
{
  return FocusedElement ? FocusedElement->OnKeyPress(text) : false;
}

bool TQuillonDocument::FocusedDoubleClick() { return FocusedElement ? FocusedElement->OnDoubleClick() : false; }

bool TQuillonDocument::FocusedMouseMove(float x, float y)
{
  return FocusedElement ? FocusedElement->OnMouseDrag(x, y) : false;
}

// The outputs are zeroed first, so they are defined even when nothing has the focus.
bool TQuillonDocument::GetCaretPosition(float& x, float& y, float& height) const
{
  x = y = height = 0;
  return FocusedElement && FocusedElement->GetCaretPosition(x, y, height);
}

// ---- selection by pointer ----

float TQuillonDocument::GetAbsoluteLeft(const TQuillonRenderBox* box) const
{
  float left = 0;
  // The box's own offset always counts, an ancestor's only if it does not place its children in a
  // space of its own. Each counted box's horizontal scroll is taken off: a box at 10 in a parent
  // at 50 scrolled by 20 lies at 40.
  for (const TQuillonRenderBox* b = box; b; b = b->Parent)
    if (b == box || !b->PlacesChildrenInItsOwnSpace())
      left += b->Pos.X - (b->ScrollView ? b->ScrollView->GetScrollX() : 0);
  return left;
}

// Turns a document x into an offset in the element's text, measured from its first box with the
// parent's font. It falls back to 0 when the container, box or font is missing.
int32_t TQuillonDocument::CharOffsetAt(const TQuillonElement* element, float x) const
{
  if (!element || !Container)
    return 0;
  const TQuillonRenderBox* box = element->GetFirstRenderItem();
  if (!box || !element->Parent || !element->Parent->GetCss().Font)
    return 0;
  std::string text;
  element->GetText(text);
  return Container->GetCharIndexAtX(text, element->Parent->GetCss().Font, x - GetAbsoluteLeft(box));
}

namespace {

// Prefers an exact hit and otherwise takes the nearest text, so a drag through margins still
// selects. The result can be null, which callers test.
TQuillonElement* TextAt(TQuillonRenderBox* root, float x, float y)
{
  TQuillonElement* e = root->TextElementAtPoint(x, y);
  return e ? e : root->NearestTextElement(x, y);
}

}  // namespace

// Leaves SelEnd null until the first extension. If no text was found, SelAnchor is null as well
// and ExtendSelection refuses to go on.
void TQuillonDocument::BeginSelection(float x, float y)
{
  if (!RootElement || !RootRenderItem)
    return;
  TQuillonElement* element = TextAt(RootRenderItem.get(), x, y);
  SelAnchor = element;
  SelEnd = nullptr;
  SelAnchorOffset = SelEndOffset = 0;
  SelectedSet.clear();
  Selecting = true;
  if (element)
    SelAnchorOffset = CharOffsetAt(element, x);
}

bool TQuillonDocument::ExtendSelection(float x, float y)
{
  if (!RootElement || !RootRenderItem || !Selecting || !SelAnchor)
    return false;
  TQuillonElement* element = TextAt(RootRenderItem.get(), x, y);
  if (!element)
    return false;
  const int32_t offset = CharOffsetAt(element, x);
  // The end has not moved, so the set is not rebuilt and the caller learns that nothing changed.
  if (element == SelEnd && offset == SelEndOffset)
    return false;
  SelEnd = element;
  SelEndOffset = offset;
  UpdateSelectedSet();
  return true;
}

// A word is one whole text element, from 0 to its length. Only an exact hit counts, and a miss or
// a blank returns before the old selection is cleared.
bool TQuillonDocument::SelectWordAt(float x, float y)
{
  if (!RootElement || !RootRenderItem)
    return false;
  TQuillonElement* element = RootRenderItem->TextElementAtPoint(x, y);
  if (!element || element->IsSpace())
    return false;
  ClearSelection();
  SelAnchor = SelEnd = element;
  SelAnchorOffset = 0;
  SelEndOffset = TextLength(element);
  WordAnchor = element;
  Selecting = true;
  SelectedSet.insert(element);
  return true;
}

// Grows by whole elements around WordAnchor, which stays fixed. With it at index 8, a pointer over
// 5 selects 5 to 8, and one over 12 selects 8 to 12.
bool TQuillonDocument::ExtendWordSelection(float x, float y)
{
  if (!RootElement || !RootRenderItem || !Selecting || !WordAnchor)
    return false;
  TQuillonElement* element = TextAt(RootRenderItem.get(), x, y);
  if (!element)
    return false;
  const int32_t at = IndexIn(elements_, element);
  const int32_t anchor = IndexIn(elements_, WordAnchor);
  if (at < 0 || anchor < 0)
    return false;
  // The ends are put in document order, so that offset 0 belongs to the first element and the full
  // length to the last.
  if (at < anchor) {
    SelAnchor = element;
    SelEnd = WordAnchor;
  } else if (at > anchor) {
    SelAnchor = WordAnchor;
    SelEnd = element;
  } else {
    SelAnchor = SelEnd = WordAnchor;
  }
  SelAnchorOffset = 0;
  SelEndOffset = TextLength(SelEnd);
  UpdateSelectedSet();
  return true;
}
