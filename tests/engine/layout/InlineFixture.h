// Inline layout as the tests read it: the words of a document with their page positions, the
// fragments of an inline box and the lines of an inline formatting context.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "LayoutFixture.h"
#include "Quillon.CssProperties.h"
#include "Quillon.TextElements.h"

namespace layouttest {

// The content box of a box in page coordinates.
inline TQuillonPosition PageRect(const TQuillonRenderBox* box)
{
  TQuillonPosition r = box->Pos;
  for (const TQuillonRenderBox* p = box->Parent; p; p = p->Parent) {
    // Cells, rows and row groups lie in their table's content box.
    if (dynamic_cast<const TQuillonRenderTablePart*>(p) || dynamic_cast<const TQuillonRenderTableRow*>(p))
      continue;
    r.X += p->Pos.X;
    r.Y += p->Pos.Y;
  }
  return r;
}

struct Word {
  std::string Text;
  TQuillonPosition Rect;  // page coordinates
  const TQuillonElement* Element = nullptr;
};

inline void CollectWords(const TQuillonRenderBox* box, std::vector<Word>& words)
{
  const auto* item = dynamic_cast<const TQuillonRenderItem*>(box);
  if (item && item->Skip)
    return;
  const TQuillonElement* e = box->Element;
  // A word cut into pieces (overflow-wrap) counts once, where its first piece lies.
  if (e && e->IsText() && !e->IsSpace() && box->TextStart == 0) {
    std::string text;
    e->GetText(text);
    words.push_back({text, PageRect(box), e});
  }
  for (const auto& c : box->Children)
    CollectWords(c.get(), words);
}

// Every word that is laid out, in document order.
inline std::vector<Word> Words(const TQuillonDocument& doc)
{
  std::vector<Word> words;
  if (doc.GetRootRenderItem())
    CollectWords(doc.GetRootRenderItem(), words);
  return words;
}

inline std::string Num(float v)
{
  std::ostringstream s;
  s << v;
  return s.str();
}

// "text@x,y" for every word, separated by blanks.
inline std::string WordsText(const TQuillonDocument& doc)
{
  std::string s;
  for (const Word& w : Words(doc)) {
    if (!s.empty())
      s += ' ';
    s += w.Text + "@" + Num(w.Rect.X) + "," + Num(w.Rect.Y);
  }
  return s;
}

// The fragments of an inline box in page coordinates; they lie in the content box of the inline
// formatting context, the nearest ancestor that is not an inline box.
inline std::vector<TQuillonPosition> PageFragments(const TQuillonRenderItem* box)
{
  std::vector<TQuillonPosition> boxes;
  box->GetBoxes(boxes);
  const TQuillonRenderBox* context = box->Parent;
  while (context && context->GetDisplay() == DisplayInline)
    context = context->Parent;
  if (context) {
    const TQuillonPosition origin = PageRect(context);
    for (auto& b : boxes) {
      b.X += origin.X;
      b.Y += origin.Y;
    }
  }
  return boxes;
}

// The fragments as border boxes: the margins of the opening and closing ends taken off.
inline std::vector<TQuillonPosition> BorderFragments(const TQuillonRenderItem* box)
{
  std::vector<TQuillonPosition> boxes = PageFragments(box);
  for (size_t i = 0; i < boxes.size(); ++i) {
    boxes[i].Y += box->Margins.Top;
    boxes[i].Height -= box->Margins.Top + box->Margins.Bottom;
    if (i == 0) {
      boxes[i].X += box->Margins.Left;
      boxes[i].Width -= box->Margins.Left;
    }
    if (i + 1 == boxes.size())
      boxes[i].Width -= box->Margins.Right;
  }
  return boxes;
}

inline std::string RectsText(const std::vector<TQuillonPosition>& rects)
{
  std::string s;
  for (const auto& r : rects) {
    if (!s.empty())
      s += ' ';
    s += Num(r.X) + "," + Num(r.Y) + " " + Num(r.Width) + "x" + Num(r.Height);
  }
  return s;
}

// "top+height" of every line of the inline formatting context of the element.
inline std::string LinesText(const TQuillonDocument& doc, const char* id)
{
  const auto* box = dynamic_cast<const TQuillonRenderInlineContext*>(BoxOf(doc, id));
  if (!box)
    return "no inline context";
  std::string s;
  for (const auto& line : box->LineBoxes) {
    if (!s.empty())
      s += ' ';
    s += Num(line->Top) + "+" + Num(line->Height);
  }
  return s;
}

}  // namespace layouttest
