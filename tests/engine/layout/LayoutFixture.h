// Documents for layout tests: loaded from text with the layout engine's boxes, and the box tree
// written as text.
#pragma once

#include <memory>
#include <string>

#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.RenderInlineContext.h"
#include "Quillon.RenderItem.h"

namespace layouttest {

inline std::unique_ptr<TQuillonDocument> Load(const std::string& html, const std::string& userCss = "",
                                              TQuillonContainer* container = nullptr)
{
  return TQuillonDocument::CreateFromString(html, container, "", userCss);
}

// The letter of a box's class: Block, Inline, Table, table Part, Row, Flex, Grid, iMage, iNput,
// block Context, inline conteXt.
inline char BoxLetter(const TQuillonRenderBox* box)
{
  if (dynamic_cast<const TQuillonRenderFlex*>(box))
    return 'F';
  if (dynamic_cast<const TQuillonRenderGrid*>(box))
    return 'G';
  if (dynamic_cast<const TQuillonRenderBlockContext*>(box))
    return 'C';
  if (dynamic_cast<const TQuillonRenderInlineContext*>(box))
    return 'X';
  if (dynamic_cast<const TQuillonRenderBlock*>(box))
    return 'B';
  if (dynamic_cast<const TQuillonRenderInline*>(box))
    return 'I';
  if (dynamic_cast<const TQuillonRenderTable*>(box))
    return 'T';
  if (dynamic_cast<const TQuillonRenderTablePart*>(box))
    return 'P';
  if (dynamic_cast<const TQuillonRenderTableRow*>(box))
    return 'R';
  if (dynamic_cast<const TQuillonRenderImage*>(box))
    return 'M';
  if (dynamic_cast<const TQuillonRenderInput*>(box))
    return 'N';
  return '?';
}

// Letter, then the element: tag name, "anon", the quoted text of a text element; children in
// parentheses; space elements left out.
inline std::string BoxTree(const TQuillonRenderBox* box)
{
  if (!box)
    return "-";
  std::string s(1, BoxLetter(box));
  s += ':';
  const TQuillonElement* e = box->Element;
  if (e->IsAnonymous) {
    s += "anon";
  } else if (e->GetTagId() == -1) {
    std::string text;
    e->GetText(text);
    s += "'" + text + "'";
  } else {
    s += e->GetTagName();
  }
  std::string inner;
  for (const auto& child : box->Children) {
    if (child->Element && child->Element->IsSpace())
      continue;
    if (!inner.empty())
      inner += ' ';
    inner += BoxTree(child.get());
  }
  if (!inner.empty())
    s += "(" + inner + ")";
  return s;
}

inline std::string BodyTree(const TQuillonDocument& doc)
{
  const TQuillonRenderBox* root = doc.GetRootRenderItem();
  if (!root)
    return "-";
  for (const auto& child : root->Children)
    if (child->Element->GetTagName() == "body")
      return BoxTree(child.get());
  return "no body in " + BoxTree(root);
}

// The first box of the element with the id.
inline TQuillonRenderItem* BoxOf(const TQuillonDocument& doc, const char* id)
{
  TQuillonElement* e = doc.GetElementById(id);
  if (!e || e->RenderItems.empty())
    return nullptr;
  return static_cast<TQuillonRenderItem*>(e->RenderItems.front());
}

inline TQuillonContainingBlock Cb(float width, float height = 0, uint8_t heightKind = TypedSizeAuto)
{
  TQuillonContainingBlock cb;
  cb.Init();
  cb.Width = cb.RenderWidth = MakeTypedSize(width, 0);
  cb.Height = MakeTypedSize(height, heightKind);
  return cb;
}

}  // namespace layouttest
