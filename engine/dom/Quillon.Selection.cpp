// The document's text selection: the range of text elements between the anchor and the end, the
// byte ranges the text elements highlight, and the selection as plain text.
#include <algorithm>

#include "Quillon.Document.h"

namespace {

constexpr uint8_t UserSelectNone = 2;
constexpr uint8_t VisibilityVisible = 0;
constexpr uint8_t WhiteSpacePreLine = 3;

// Counts bytes of what AppendText gives, the same text GetSelectedText cuts by the selection
// offsets.
int32_t ElementTextLength(const TQuillonElement* e)
{
  std::string s;
  e->AppendText(s);
  return static_cast<int32_t>(s.size());
}

}  // namespace

void TQuillonDocument::ClearSelection() { ResetSelection(); }

// Selects from the start of the first text element in elements_ to the end of the last. Without a
// text element the earlier selection stays as it was.
void TQuillonDocument::SelectAll()
{
  TQuillonElement* first = nullptr;
  TQuillonElement* last = nullptr;
  for (const auto& e : elements_)
    if (e->IsText()) {
      if (!first)
        first = e.get();
      last = e.get();
    }
  if (!first)
    return;
  SelAnchor = first;
  SelEnd = last;
  SelAnchorOffset = 0;
  SelEndOffset = ElementTextLength(last);
  UpdateSelectedSet();
}

// Must run after SelAnchor or SelEnd changes, since GetSelectionRange relies on both the set and
// the two indexes found here. If either end is not in elements_, the set stays empty and the old
// indexes are not read.
void TQuillonDocument::UpdateSelectedSet()
{
  SelectedSet.clear();
  if (!SelAnchor || !SelEnd)
    return;
  int32_t anchorIndex = -1, endIndex = -1;
  for (size_t i = 0; i < elements_.size() && (anchorIndex < 0 || endIndex < 0); ++i) {
    if (elements_[i].get() == SelAnchor)
      anchorIndex = static_cast<int32_t>(i);
    // Not an else branch: anchor and end may be the same element, and then both indexes come from
    // one step.
    if (elements_[i].get() == SelEnd)
      endIndex = static_cast<int32_t>(i);
  }
  if (anchorIndex < 0 || endIndex < 0)
    return;
  SelAnchorIndex = anchorIndex;
  SelEndIndex = endIndex;
  const size_t from = static_cast<size_t>(std::min(anchorIndex, endIndex));
  const size_t to = static_cast<size_t>(std::max(anchorIndex, endIndex));
  for (size_t i = from; i <= to; ++i) {
    const TQuillonElement* e = elements_[i].get();
    if (!e->IsText() || !e->Parent)
      continue;
    // UserSelect is read from the text element itself, visibility and hiding from its parent.
    // Elements left out here are neither highlighted nor copied, even between two selected ones.
    if (e->GetCss().UserSelect == UserSelectNone || e->Parent->GetCss().Visibility != VisibilityVisible ||
        e->Parent->IsHidden())
      continue;
    SelectedSet.insert(e);
  }
}

bool TQuillonDocument::GetSelectionRange(const TQuillonElement* element, int32_t& start, int32_t& end) const
{
  start = end = 0;
  if (!SelAnchor || !SelEnd || SelectedSet.find(element) == SelectedSet.end())
    return false;
  if (SelAnchor == SelEnd) {
    if (element == SelAnchor) {
      // Within one element the end may lie before the anchor: anchor 7 and end 3 give the range 3
      // to 7.
      start = std::min(SelAnchorOffset, SelEndOffset);
      end = std::max(SelAnchorOffset, SelEndOffset);
      return start != end;
    }
    end = ElementTextLength(element);
    return end > 0;
  }
  // A backward selection swaps the roles: with the anchor at index 9, offset 4, and the end at
  // index 2, offset 1, element 2 is covered from 1 to its end and element 9 from 0 to 4.
  const bool forward = SelAnchorIndex <= SelEndIndex;
  const TQuillonElement* first = forward ? SelAnchor : SelEnd;
  const TQuillonElement* last = forward ? SelEnd : SelAnchor;
  if (element == first) {
    start = forward ? SelAnchorOffset : SelEndOffset;
    end = ElementTextLength(element);
  } else if (element == last) {
    start = 0;
    end = forward ? SelEndOffset : SelAnchorOffset;
  } else {
    start = 0;
    end = ElementTextLength(element);
  }
  // An empty range counts as unselected, as when the selection stops at offset 0 of its last
  // element.
  return start < end;
}

TQuillonElement* TQuillonDocument::FindBlockAncestor(const TQuillonElement* element) const
{
  for (TQuillonElement* e = element ? element->Parent : nullptr; e; e = e->Parent)
    if (e->IsBlockLevel())
      return e;
  return nullptr;
}

void TQuillonDocument::GetSelectedText(std::string& text) const
{
  text.clear();
  if (SelectedSet.empty())
    return;
  int32_t pendingBreaks = 0;
  const TQuillonElement* previousBlock = nullptr;
  std::string own;
  for (const auto& item : elements_) {
    const TQuillonElement* e = item.get();
    // Breaks are held back until more selected text follows, so those after the last selected
    // piece are never written.
    if (e->IsBreak() && !text.empty()) {
      ++pendingBreaks;
      continue;
    }
    if (!e->IsText())
      continue;
    int32_t start = 0, end = 0;
    if (!GetSelectionRange(e, start, end))
      continue;
    text.append(static_cast<size_t>(pendingBreaks), '\n');
    pendingBreaks = 0;
    const TQuillonElement* block = FindBlockAncestor(e);
    // A change of block starts a new line unless a break has just done so.
    if (previousBlock && previousBlock != block && !text.empty() && text.back() != '\n')
      text += '\n';
    previousBlock = block;
    own.clear();
    e->AppendText(own);
    // Collapsible space becomes a single space, and none at the start or after a space or newline.
    // Under pre-line, space holding a newline becomes one newline and replaces a space before it.
    if (e->IsCollapsibleSpace()) {
      if (e->Parent && e->Parent->GetCss().WhiteSpace == WhiteSpacePreLine && own.find('\n') != std::string::npos) {
        if (!text.empty() && text.back() == ' ')
          text.pop_back();
        text += '\n';
      } else if (!text.empty() && text.back() != ' ' && text.back() != '\n') {
        text += ' ';
      }
    } else if (start == 0 && static_cast<size_t>(end) >= own.size()) {
      text += own;
    } else {
      // GetSelectionRange passes the stored offsets on unchecked against the text length, so they
      // are clamped before the cut.
      const size_t from = std::min(static_cast<size_t>(start), own.size());
      const size_t to = std::min(static_cast<size_t>(end), own.size());
      if (to > from)
        text.append(own, from, to - from);
    }
  }
}
