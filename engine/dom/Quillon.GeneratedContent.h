// The ::before and ::after elements: they turn the CSS content property into children: text
// elements for strings, counters and attribute values, image elements for url(). The generated
// element owns the children it makes; children replaced by newer content are kept until the
// document drops its render tree, so no render box points at a freed element.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quillon.HtmlTag.h"

class TQuillonElBeforeAfterBase : public TQuillonHtmlTag {
public:
  TQuillonElBeforeAfterBase(TQuillonDocument* document, bool isBefore);
  ~TQuillonElBeforeAfterBase() override;

  std::string ContentText;  // the content value the current children were built from
  std::vector<std::unique_ptr<TQuillonElement>> RetiredChildren;

  void AddStyle(const TQuillonStyle& style) override;
  // None when the content computes to normal or none: such a ::before or ::after generates no box,
  // whatever else its rules give it.
  std::unique_ptr<TQuillonRenderBox> CreateRenderItem(TQuillonRenderBox* parentBox) override;
  void ClearRenderItems() override;
  void FreeRetiredChildren() override;
  TQuillonElement* GeneratedOwner() const override { return Parent; }
  void GetContentText(std::string& s) const;
  void AddTextChildren(std::string_view text);
  void AddContentFunction(std::string_view name, std::string_view arguments);

private:
  std::vector<std::unique_ptr<TQuillonElement>> owned_;  // the current children
};

class TQuillonElBefore : public TQuillonElBeforeAfterBase {
public:
  explicit TQuillonElBefore(TQuillonDocument* document) : TQuillonElBeforeAfterBase(document, true) {}
};

class TQuillonElAfter : public TQuillonElBeforeAfterBase {
public:
  explicit TQuillonElAfter(TQuillonDocument* document) : TQuillonElBeforeAfterBase(document, false) {}
};

// A CSS string from position (just after the opening quote) to the closing quote, escapes
// decoded; position ends after the quote, or at the end of an unterminated string.
void ParseCssString(std::string& result, std::string_view text, size_t& position, char quote);
// The code point of the hexadecimal digits as UTF-8; U+FFFD for 0, surrogates, values above
// U+10FFFF and unreadable digits.
void HexToUtf8(std::string& result, std::string_view hex);

// The factory of ::before and ::after elements, registered with the tag element.
TQuillonElement* CreateGeneratedElement(TQuillonHtmlTag* owner, bool isBefore);
void RegisterGeneratedContent();
