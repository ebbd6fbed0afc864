// A small element tree built from HTML text: tag elements for elements, and minimal text and
// comment nodes, all owned by one document.
#pragma once

#include <string>
#include <vector>

#include "Quillon.Document.h"
#include "Quillon.HtmlParser.h"
#include "Quillon.HtmlTag.h"
#include "Quillon.Stylesheet.h"

namespace domtest {

class TextNode : public TQuillonElement {
public:
  TextNode(TQuillonDocument* d, std::string text) : TQuillonElement(d), Text(std::move(text))
  {
    GetCssForWrite().Display = DisplayInlineText;
  }
  bool IsText() const override { return true; }
  void AppendText(std::string& text) const override { text += Text; }
  std::string Text;
};

class CommentNode : public TQuillonElement {
public:
  using TQuillonElement::TQuillonElement;
  bool IsComment() const override { return true; }
};

// Hands its text to the document while presentational attributes are read, as style elements do.
class StyleNode : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ParseOwnAttributes() override
  {
    std::string text;
    GetTextContent(text);
    Document->AddCssText(text, "", GetAttr("media", ""));
  }
};

inline std::unique_ptr<TQuillonHtmlTag> MakeTag(TQuillonDocument& doc, const std::string& name)
{
  if (name == "style")
    return std::make_unique<StyleNode>(&doc);
  return std::make_unique<TQuillonHtmlTag>(&doc);
}

inline void BuildChildren(TQuillonDocument& doc, const TQuillonHtmlNode& node, TQuillonElement* parent)
{
  for (const TQuillonHtmlNode* c : node.Children) {
    TQuillonElement* e = nullptr;
    if (c->Kind == TQuillonHtmlNodeKind::nkElement) {
      auto tag = MakeTag(doc, c->Name);
      tag->SetTagName(c->Name);
      for (const TQuillonHtmlAttribute& a : c->Attributes)
        tag->SetAttr(a.Name, a.Value);
      e = doc.AddElement(std::move(tag));
      BuildChildren(doc, *c, e);
    } else if (c->Kind == TQuillonHtmlNodeKind::nkComment) {
      e = doc.AddElement(std::make_unique<CommentNode>(&doc));
    } else {
      e = doc.AddElement(std::make_unique<TextNode>(&doc, c->Data));
    }
    if (parent)
      parent->AppendChild(e);
    else
      doc.RootElement = e;
  }
}

// Parses the text into the document; the html element becomes the root.
inline TQuillonElement* Build(TQuillonDocument& doc, const std::string& html)
{
  auto tree = ParseDocument(html);
  doc.QuirksMode = static_cast<uint8_t>(tree->QuirksMode);
  for (const TQuillonHtmlNode* c : tree->Children)
    if (c->Kind == TQuillonHtmlNodeKind::nkElement) {
      auto tag = MakeTag(doc, c->Name);
      tag->SetTagName(c->Name);
      for (const TQuillonHtmlAttribute& a : c->Attributes)
        tag->SetAttr(a.Name, a.Value);
      doc.RootElement = doc.AddElement(std::move(tag));
      BuildChildren(doc, *c, doc.RootElement);
    }
  return doc.RootElement;
}

inline TQuillonHtmlTag* ById(TQuillonDocument& doc, const std::string& id)
{
  std::vector<TQuillonElement*> found;
  doc.RootElement->QuerySelectorAll(ParseSelectorText("#" + id, 0, doc.QuirksMode == 1), found);
  return found.empty() ? nullptr : dynamic_cast<TQuillonHtmlTag*>(found.front());
}

// The ids of the elements the selector list matches, in document order, space-separated; an
// element without an id shows as its tag name.
inline std::string Query(TQuillonDocument& doc, const std::string& selector)
{
  std::vector<TQuillonElement*> found;
  doc.RootElement->QuerySelectorAll(ParseSelectorText(selector, 0, doc.QuirksMode == 1), found);
  std::string r;
  for (TQuillonElement* e : found) {
    if (!r.empty())
      r += ' ';
    const std::string id = e->GetAttr("id", "");
    r += id.empty() ? e->GetTagName() : id;
  }
  return r;
}

}  // namespace domtest
