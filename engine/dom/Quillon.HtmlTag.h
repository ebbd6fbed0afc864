// The element class of every HTML element, and the base of the specialised element classes: its
// tag, attributes, classes, id, declared style and pseudo-class state, selector matching, the
// cascade of a style sheet over the subtree, restyling after state changes and the pointer events
// that set hover and active.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Quillon.Element.h"
#include "Quillon.StringId.h"
#include "Quillon.Style.h"

class TQuillonHtmlTag;

// Makes a generated ::before (before = true) or ::after element for the owner's document and
// registers it there; registered by the generated-content unit at start-up.
using TQuillonGeneratedElementFactory = TQuillonElement* (*)(TQuillonHtmlTag* owner, bool before);
void SetGeneratedElementFactory(TQuillonGeneratedElementFactory factory);

class TQuillonHtmlTag : public TQuillonElement {
public:
  explicit TQuillonHtmlTag(TQuillonDocument* document);
  ~TQuillonHtmlTag() override;
  // The element of an anonymous box under the parent, styled by the style text alone. It is not
  // one of the parent's children (the caller places its box) and the caller registers it with
  // the document.
  static std::unique_ptr<TQuillonHtmlTag> CreateAnonymous(TQuillonElement* parent, std::string_view styleText);

  int32_t TagId = -1;
  int32_t IdNameId = -1;
  std::vector<std::string> ClassNames;
  std::vector<int32_t> ClassIds;  // sorted ascending, duplicates kept
  // The declared style the cascade fills. Elements whose declared styles are the same share one
  // once their styles are computed: it is written only through DeclaredForWrite and ClearDeclared.
  std::shared_ptr<const TQuillonStyle> Declared;
  std::map<std::string, std::string, std::less<>> Attributes;
  std::vector<int32_t> PseudoClasses;
  int32_t SiblingCursor = -1;

  // A shared declared style holds nothing that the style computation resolves in place (Shareable),
  // so the computation only reads it.
  TQuillonStyle* DeclaredStyle() const override { return const_cast<TQuillonStyle*>(Declared.get()); }
  // The element's own declared style, copied first when it is shared.
  TQuillonStyle& DeclaredForWrite();
  // Empties the declared style (keeping its fixed order), without copying a shared one.
  void ClearDeclared();

  void QuerySelectorAll(const TQuillonCssSelectorList& selectors, std::vector<TQuillonElement*>& result) override;
  bool AppendChild(TQuillonElement* element) override;
  bool InsertChild(TQuillonElement* element, TQuillonElement* before) override;
  bool RemoveChild(TQuillonElement* element) override;
  void ClearChildren() override;
  int32_t GetIdStringId() const override { return IdNameId; }
  int32_t GetTagId() const override { return TagId; }
  std::string GetTagName() const override;
  void SetTagName(std::string_view name) override;
  void SetAttr(std::string_view name, std::string_view value) override;
  std::string GetAttr(std::string_view name, std::string_view def) const override;
  bool HasAttr(std::string_view name) const { return Attributes.find(name) != Attributes.end(); }

  void ApplyStylesheet(const TQuillonStylesheet& sheet, TQuillonSheetOrigin origin) override;
  void RefreshStyles() override;
  void ComputeStyles(bool recursive) override;

  int MatchesSelectorList(const TQuillonCssSelectorList* list, bool pseudo) override;
  int MatchesSelector(const TQuillonCssSelector& selector, bool pseudo) override;
  int MatchesSimpleSelector(const TQuillonCompoundSelector& compound, bool pseudo) override;
  bool SetPseudoClass(int32_t id, bool on) override;
  bool IsNthChild(TQuillonElement* child, int32_t a, int32_t b, bool ofType,
                  const TQuillonCssSelectorList* selectors) override;
  bool IsNthLastChild(TQuillonElement* child, int32_t a, int32_t b, bool ofType,
                      const TQuillonCssSelectorList* selectors) override;
  bool IsOnlyChild(TQuillonElement* child, bool ofType) override;

  bool OnMouseOver() override;
  bool OnMouseLeave() override;
  bool OnLButtonDown() override;
  bool OnLButtonUp(bool isClick) override;
  bool OnClick() override;

  void AppendText(std::string& text) const override;
  // Replaces the children by one text element (none for an empty text).
  void AppendTextChild(std::string_view text) override;
  void GetContentSize(TQuillonSizeF& size, float availableWidth) override;

  // Painting: background layers, borders and outline (on every line fragment for inline boxes,
  // with text decorations), and the list marker of a list item.
  void Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box) override;
  void DrawBackground(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box) override;
  // The root answers its body's background when its own is transparent, and the body then paints
  // none.
  const TQuillonBackground* GetBackground(bool forRoot) const override;
  void DrawListMarker(void* hdc, const TQuillonPosition& content, TQuillonRenderBox* box);
  void GetListMarkerText(std::string& text, int32_t index) const;
  // Presentational attributes of this element alone, then the children's.
  void ParseAttributes() override;
  // Presentational attributes of this element alone; subclasses that read some refine it.
  virtual void ParseOwnAttributes() {}
  void AddStyle(const TQuillonStyle& style) override;
  void ResetCachedStyles() override;
  std::string GetDebugName() const override;

  bool IsQuirksDocument() const;
  bool IsDisableableControl() const;
  bool IsDisabled() const;
  bool IsEmptyElement() const;
  bool MatchesAttribute(const TQuillonAttrSelector& condition) const;
  bool MatchesPseudoClass(const TQuillonAttrSelector& condition);
  bool MatchesLang(std::string_view lang) const;
  int32_t IndexOfChildCached(const TQuillonElement* child);
  bool HasPseudoClass(int32_t id) const;

  // The existing generated element, or a new one when create is set and a factory is registered.
  TQuillonElement* GetBeforeElement(bool create);
  TQuillonElement* GetAfterElement(bool create);

  // Counters declared by the element: resets instantiate them on the element, increments act on
  // the counter in scope. A restyle undoes the increments and keeps what later increments of
  // other elements added to a counter whose reset value changed.
  std::unique_ptr<std::map<int32_t, int32_t>> CounterIncrements;
  std::unique_ptr<std::map<int32_t, int32_t>> CounterResets;
  std::unique_ptr<std::map<int32_t, int32_t>> SavedCounterResets;
  bool Restyling = false;
  void ApplyCounterProperties(const TQuillonStyle& style);
  void BeginCounterRestyle();
  void EndCounterRestyle();

  // Presentational attributes as ordinary declarations of the declared style.
  void AddPixelAttribute(int propertyId, std::string_view text);
  void AddPixelAttributeOrDefault(int propertyId, std::string_view text, int32_t def);
  void AddLengthAttribute(int propertyId, std::string_view text);
  void AddNonZeroLengthAttribute(int propertyId, std::string_view text);
  void AddAlignAttribute(std::string_view text);

private:
  void DrawBlockBackground(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box);
  void DrawInlineBackground(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box);
  void ApplySelector(TQuillonCssSelector& selector, TQuillonSheetOrigin origin);
  TQuillonElement* GeneratedTarget(int match, bool create);
  void ApplyRecorded(TQuillonUsedSelectorRecord& used);
  bool SetPseudoClassOnChain(int32_t id, bool on);
  bool NthMatch(TQuillonElement* child, int32_t a, int32_t b, bool ofType, const TQuillonCssSelectorList* selectors,
                bool fromEnd);

  // How a selector chain answered at one element: besides a match or a failure at that element
  // alone, a failure that no earlier sibling can mend, or one that no element further up can.
  // The walks over ancestors and siblings stop on those, so that a chain's cost stays within the
  // tree's size times its steps instead of trying every combination of candidates.
  enum class TChainResult : uint8_t { Matches, FailsHere, FailsAllSiblings, FailsEverywhere };
  // The chain at this element; index is the element's index among its parent's children when
  // the caller knows it, else -1.
  int MatchChain(const TQuillonCssSelector& selector, bool pseudo, int32_t index, TChainResult& result);
  // The same at an element of any class: one that is not a tag element answers through its own
  // matching, which knows no more than match or no match.
  static int MatchChainAt(TQuillonElement* e, const TQuillonCssSelector& selector, bool pseudo, int32_t index,
                          TChainResult& result);
};

// Presentational attribute values, read the same whatever the locale. An integer is the leading
// run of digits after trimming; a length the leading run of digits and ".", with a "%" at the end
// making it a percentage; negative and unreadable values are refused.
bool ParseIntegerAttribute(std::string_view text, int32_t& value);
bool ParseLengthAttribute(std::string_view text, float& value, bool& percent);
bool ParseNonZeroLengthAttribute(std::string_view text, float& value, bool& percent);

// Generated ::before and ::after elements carry these tag ids.
inline bool IsBeforeAfterElement(const TQuillonElement* e)
{
  const int32_t t = e->GetTagId();
  return t == qsid__tag_before || t == qsid__tag_after;
}
