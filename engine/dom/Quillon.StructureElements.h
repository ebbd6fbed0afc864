// The element classes with document-level duties or presentational attributes but no drawing of
// their own: links and anchors, body, line breaks, div, p, font, title, lists, rules, base, script,
// style, comments and disclosure widgets. Presentational attributes become ordinary declarations
// of the declared style in the element's own presentational step, which every restyle runs again.
#pragma once

#include <string>
#include <vector>

#include "Quillon.HtmlTag.h"

class TQuillonElAnchor : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  bool OnClick() override;
  void ApplyStylesheet(const TQuillonStylesheet& sheet, TQuillonSheetOrigin origin) override;
};

class TQuillonElBody : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ParseOwnAttributes() override;
  void ComputeStyles(bool recursive) override;
  bool IsBody() const override { return true; }
};

class TQuillonElBreak : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  bool IsBreak() const override { return true; }
};

// div and p: align.
class TQuillonElDiv : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ParseOwnAttributes() override;
};
class TQuillonElPara : public TQuillonElDiv {
public:
  using TQuillonElDiv::TQuillonElDiv;
};

class TQuillonElFont : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ParseOwnAttributes() override;
};

class TQuillonElLink : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ParseAttributes() override;
};

class TQuillonElTitle : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ParseAttributes() override;
};

class TQuillonElOl : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ParseOwnAttributes() override;
};

class TQuillonElUl : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ParseOwnAttributes() override;
};

class TQuillonElHr : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ParseOwnAttributes() override;
};

class TQuillonElBase : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ParseAttributes() override;
};

class TQuillonElSummary : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  bool OnClick() override;
};

class TQuillonElDetails : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  bool Open = false;
  void ParseAttributes() override;
  void ComputeStyles(bool recursive) override;
  bool IsChildHidden(const TQuillonElement* child) const override;
  void Toggle();
};

// Keeps the script text to itself; its children never enter the tree.
class TQuillonElScript : public TQuillonElement {
public:
  using TQuillonElement::TQuillonElement;
  std::string ScriptText;
  bool AppendChild(TQuillonElement* child) override;
  int32_t GetTagId() const override;
  std::string GetTagName() const override { return "script"; }
  std::unique_ptr<TQuillonRenderBox> CreateRenderItem(TQuillonRenderBox*) override { return nullptr; }
};

// Hands the text of its text children to the document's style texts.
class TQuillonElStyle : public TQuillonElement {
public:
  using TQuillonElement::TQuillonElement;
  std::vector<TQuillonElement*> TextChildren;  // not owned
  std::string Media;
  bool AppendChild(TQuillonElement* child) override;
  int32_t GetTagId() const override;
  std::string GetTagName() const override { return "style"; }
  void SetAttr(std::string_view name, std::string_view value) override;
  std::string GetAttr(std::string_view name, std::string_view def) const override;
  void ParseAttributes() override;
  void ComputeStyles(bool recursive) override;
  std::unique_ptr<TQuillonRenderBox> CreateRenderItem(TQuillonRenderBox*) override { return nullptr; }
};

// The comment's data stays in its own field: it is not part of any text content.
class TQuillonElComment : public TQuillonElement {
public:
  using TQuillonElement::TQuillonElement;
  std::string Data;
  bool IsComment() const override { return true; }
  void SetData(std::string_view s) override { Data += s; }
  std::unique_ptr<TQuillonRenderBox> CreateRenderItem(TQuillonRenderBox*) override { return nullptr; }
  std::string GetDebugName() const override { return "comment"; }
};

// The keyword of font's size attribute.
std::string FontSizeKeyword(std::string_view value);

void RegisterStructureElements();
