// The base of every node of the document tree: tree links, the computed style, the render boxes
// made for the node, the selectors the cascade recorded for it and its CSS counters. Every
// operation answers with a neutral default; the tag element and the content classes refine them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Quillon.CssProperties.h"
#include "Quillon.CssSelector.h"
#include "Quillon.StyleElement.h"

class TQuillonDocument;
class TQuillonStylesheet;
class TQuillonStyle;
#include "Quillon.RenderBox.h"

// Where a style sheet's rules come from; a restyle re-applies recorded rules in this order.
enum class TQuillonSheetOrigin : uint8_t { soMaster, soDocument, soUser };

// A selector the cascade recorded for an element, with the origin of its sheet.
struct TQuillonUsedSelectorRecord : TQuillonUsedSelector {
  TQuillonSheetOrigin Origin = TQuillonSheetOrigin::soDocument;
};

// Match result bits.
constexpr int MatchFound = 1;
constexpr int MatchStateDependent = 2;
constexpr int MatchBefore = 0x10;
constexpr int MatchAfter = 0x20;

class TQuillonBackground;

// What a restyle of part of the tree did: the elements whose rules were matched again, the
// elements whose styles were computed again, and whether a style that layout or the paint bounds
// read changed (colours and backgrounds alone change neither).
struct TQuillonStyleRecord {
  uint64_t Matched = 0;
  uint64_t Computed = 0;
  bool LayoutChanged = false;
};

class TQuillonElement : public TQuillonStyleElement {
public:
  explicit TQuillonElement(TQuillonDocument* document);
  ~TQuillonElement() override;
  TQuillonElement(const TQuillonElement&) = delete;
  TQuillonElement& operator=(const TQuillonElement&) = delete;

  TQuillonElement* Parent = nullptr;
  bool IsAnonymous = false;
  // Where the document's element list held the element when it was added. Elements are only
  // appended to that list or taken out of it, so the element lies there or before.
  uint32_t ListSlot = UINT32_MAX;
  TQuillonDocument* Document = nullptr;
  std::vector<TQuillonElement*> Children;  // not owned: the document owns every element
  // The computed style. Elements whose styles are the same share one record (the document keeps
  // them): it is read through Css and GetCss, and written only through GetCssForWrite.
  std::shared_ptr<const TQuillonCssProperties> Css;
  std::vector<TQuillonRenderBox*> RenderItems;  // not owned
  std::unique_ptr<std::vector<TQuillonUsedSelectorRecord>> UsedSelectors;
  std::unique_ptr<std::map<int32_t, int32_t>> Counters;

  const TQuillonCssProperties& GetCss() const { return *Css; }
  // The element's own record, copied first when it is shared.
  TQuillonCssProperties& GetCssForWrite();
  // Takes the document's record that is the same as the element's style in its place, once the
  // style is computed.
  void ShareComputedStyle();
  TQuillonElement* GetParent() const { return Parent; }
  void SetParent(TQuillonElement* parent) { Parent = parent; }
  TQuillonDocument* GetDocument() const { return Document; }
  const std::vector<TQuillonElement*>& GetChildren() const { return Children; }
  void AddRenderItem(TQuillonRenderBox* box) { RenderItems.push_back(box); }
  TQuillonRenderBox* GetFirstRenderItem() const { return RenderItems.empty() ? nullptr : RenderItems.front(); }

  // The element view the style computation reads.
  TQuillonStyle* DeclaredStyle() const override { return nullptr; }
  TQuillonStyleElement* ParentElement() const override { return Parent; }
  const TQuillonCssProperties* ComputedStyle() const override { return Css.get(); }
  TQuillonContainer* GetContainer() const override;
  bool GetDocumentFont(const TQuillonFontDescription& description, TQuillonFontMetrics& metrics,
                       void*& font) const override;

  // Tree and identity.
  virtual void QuerySelectorAll(const TQuillonCssSelectorList& selectors, std::vector<TQuillonElement*>& result);
  virtual bool AppendChild(TQuillonElement* element);
  virtual bool InsertChild(TQuillonElement* element, TQuillonElement* before);
  virtual bool RemoveChild(TQuillonElement* element);
  virtual void ClearChildren() {}
  virtual int32_t GetIdStringId() const { return -1; }
  virtual int32_t GetTagId() const { return -1; }
  virtual std::string GetTagName() const { return {}; }
  virtual void SetTagName(std::string_view /*name*/) {}
  virtual void SetData(std::string_view /*text*/) {}
  virtual void SetAttr(std::string_view /*name*/, std::string_view /*value*/) {}
  virtual std::string GetAttr(std::string_view /*name*/, std::string_view def) const { return std::string(def); }

  // Cascade and computed style.
  virtual void ApplyStylesheet(const TQuillonStylesheet& /*sheet*/, TQuillonSheetOrigin /*origin*/) {}
  virtual void RefreshStyles() {}
  virtual void ComputeStyles(bool /*recursive*/) {}

  // Selector matching; results are 0 or a set of Match* bits.
  virtual int MatchesSelectorList(const TQuillonCssSelectorList* /*list*/, bool /*pseudo*/) { return 0; }
  virtual int MatchesSelector(const TQuillonCssSelector& /*selector*/, bool /*pseudo*/) { return 0; }
  virtual int MatchesSimpleSelector(const TQuillonCompoundSelector& /*compound*/, bool /*pseudo*/) { return 0; }
  bool IsDescendantOf(const TQuillonElement* element) const;
  virtual bool SetPseudoClass(int32_t /*id*/, bool /*on*/) { return false; }
  virtual bool IsNthChild(TQuillonElement* /*child*/, int32_t /*a*/, int32_t /*b*/, bool /*ofType*/,
                          const TQuillonCssSelectorList* /*selectors*/)
  {
    return false;
  }
  virtual bool IsNthLastChild(TQuillonElement* /*child*/, int32_t /*a*/, int32_t /*b*/, bool /*ofType*/,
                              const TQuillonCssSelectorList* /*selectors*/)
  {
    return false;
  }
  virtual bool IsOnlyChild(TQuillonElement* /*child*/, bool /*ofType*/) { return false; }

  // Kinds.
  virtual bool IsCollapsibleSpace() const { return false; }
  virtual bool IsSpace() const { return false; }
  virtual bool IsComment() const { return false; }
  virtual bool IsBody() const { return false; }
  virtual bool IsBreak() const { return false; }
  virtual bool IsContinuedBy(const TQuillonElement* /*next*/) const { return false; }
  // The next text goes on with this word without a space between them, whether or not a line may
  // break there (it may after a hyphen); justification opens no gap inside a word.
  virtual bool IsWordContinuedBy(const TQuillonElement* /*next*/) const { return false; }
  // The next text continues this one with no break opportunity at all between them (a line may
  // still break between Hangul and another word that continues it, where one must).
  virtual bool IsUnbreakablyContinuedBy(const TQuillonElement* /*next*/) const { return false; }
  virtual bool IsText() const { return false; }
  bool IsReplaced() const override { return false; }

  // Pointer, focus and keyboard.
  virtual bool OnMouseOver() { return false; }
  virtual bool OnMouseLeave() { return false; }
  virtual bool OnLButtonDown() { return false; }
  virtual bool OnLButtonUp(bool /*isClick*/) { return false; }
  virtual bool OnDoubleClick() { return false; }
  virtual bool OnClick() { return false; }
  virtual void OnFocus() {}
  virtual void OnBlur() {}
  // Key codes are the engine's virtual-key numbers; shift holds the modifier flags.
  virtual bool OnKeyDown(int32_t /*key*/, uint32_t /*shift*/) { return false; }
  virtual bool OnKeyPress(std::string_view /*text*/) { return false; }
  virtual bool IsFocusable() const { return false; }
  virtual bool OnMouseDrag(float /*x*/, float /*y*/) { return false; }
  virtual bool OnMouseWheel(float /*delta*/) { return false; }
  // The caret of an editable control in document coordinates; false for every other element.
  virtual bool GetCaretPosition(float& /*x*/, float& /*y*/, float& /*height*/) const { return false; }
  // The cursor over the point; the computed cursor unless the element knows better.
  virtual void GetCursor(std::string& cursor, float /*x*/, float /*y*/) const;

  // Text.
  virtual void AppendText(std::string& /*text*/) const {}
  virtual void GetText(std::string& text) const { text.clear(); }
  void GetTextContent(std::string& text) const
  {
    text.clear();
    AppendText(text);
  }
  virtual void AppendTextChild(std::string_view /*text*/) {}

  virtual void ParseAttributes() {}
  // The intrinsic or content size layout uses where the computed width or height is auto.
  virtual void GetContentSize(TQuillonSizeF& /*size*/, float /*availableWidth*/) {}
  // The size of the box that holds the given piece of the element's text (TQuillonRenderBox's
  // TextStart and TextLength); the content size for a box of the whole element.
  virtual void GetPieceSize(TQuillonSizeF& size, uint32_t /*start*/, uint32_t /*length*/) { GetContentSize(size, 0); }
  // Where a line may break inside the element's word (overflow-wrap other than normal): the byte
  // offsets in its shown text at which its grapheme clusters end, in order, the last one the
  // text's length. Null where no line breaks inside it, and for a word of one cluster.
  virtual const std::vector<uint32_t>* InsideWordBreaks() { return nullptr; }
  // The width of the word's widest grapheme cluster, each cluster measured on its own.
  virtual float WidestClusterWidth() { return 0; }
  virtual void AddStyle(const TQuillonStyle& /*style*/) {}
  // Painting of the element's own decorations for one of its boxes; x and y are the offset of
  // the box's parent, clip is null when nothing is clipped.
  virtual void Draw(void* /*hdc*/, float /*x*/, float /*y*/, const TQuillonPosition* /*clip*/,
                    TQuillonRenderBox* /*box*/)
  {
  }
  virtual void DrawBackground(void* /*hdc*/, float /*x*/, float /*y*/, const TQuillonPosition* /*clip*/,
                              TQuillonRenderBox* /*box*/)
  {
  }
  // The background the element paints; null when it paints none.
  virtual const TQuillonBackground* GetBackground(bool /*forRoot*/) const { return nullptr; }
  // The element's box by its computed display, with the boxes of its children; null for display
  // none (and then the children get none either) or while no box factory is installed.
  virtual std::unique_ptr<TQuillonRenderBox> CreateRenderItem(TQuillonRenderBox* parentBox);
  // Appends the element's boxes to its parent's box: one, or none for display none.
  virtual void AddRenderItems(TQuillonRenderBox& parentBox);
  // Form controls read the state their attributes give (value, checked, selection) once, when
  // the document creates them or SetInnerHtml builds them; restyles never read it again.
  virtual void ReadInitialState() {}
  virtual void ClearRenderItems() { RenderItems.clear(); }
  // Frees elements kept alive only for render boxes of the old render tree.
  virtual void FreeRetiredChildren() {}
  virtual void ResetCachedStyles() {}
  virtual bool IsChildHidden(const TQuillonElement* /*child*/) const { return false; }
  virtual std::string GetDebugName() const { return "element"; }

  // Display predicates over the computed style.
  bool IsInFlow() const;
  bool IsInlineLevel() const;
  bool IsAtomicInline() const;
  bool IsBlockLevel() const;
  bool IsPositioned() const;
  bool IsFloating() const;
  bool IsRoot() const { return Parent == nullptr; }
  bool EstablishesFormattingContext() const;
  bool IsIgnorable() const;
  bool IsHidden() const;
  bool CanReceiveFocus() const { return IsFocusable() && !IsHidden(); }

  // CSS counters. Values and sums stay within 32 bits (clamped).
  void ResetCounter(int32_t id, int32_t value);
  void IncrementCounter(int32_t id, int32_t delta);
  bool FindCounter(int32_t id, TQuillonElement*& owner, int32_t& value) const;
  TQuillonElement* FindCounterInSiblings(int32_t id, int32_t& value) const;
  // Some child may hold counters of its own. Remembered until a counter map is made anywhere or
  // the number of children changes, so that long lists of items without counter resets of their
  // own look their counters up without scanning all earlier siblings.
  bool ChildMayHoldCounters() const;
  // The text of counter(name, style) and of counters(name, separator[, style]).
  void GetCounterText(std::string& text, std::string_view name, std::string_view style) const;
  void GetCountersText(std::string& text, const std::vector<std::string>& arguments) const;
  // The generated element's owner; nullptr for every other element.
  virtual TQuillonElement* GeneratedOwner() const { return nullptr; }

  // Restyling after hover, focus or press changes; true when some computed style changed.
  // Without a record every change counts as one that layout reads and the document is told;
  // with one, what changed is recorded there and the caller tells the document. Without
  // recursive only the element's own rules are matched again (its descendants' styles are still
  // computed again when its own changed).
  bool StateRulesChanged();
  bool UpdateStateStyles(TQuillonStyleRecord* record = nullptr, bool recursive = true);
  void FreeUsedSelectors() { UsedSelectors.reset(); }
  void FreeCounters() { Counters.reset(); }

private:
  mutable uint64_t counterHolderGeneration_ = 0;
  mutable size_t counterHolderChildCount_ = 0;
  mutable bool counterHolderAmongChildren_ = true;
};

// What layout and the paint bounds read of the computed styles of the element and its
// descendants, in document order, as bytes that compare equal when those styles are equal.
void AppendLayoutStyleKeys(const TQuillonElement& element, std::string& keys);
// The same of the element's own computed style alone.
void AppendOwnLayoutStyleKey(const TQuillonElement& element, std::string& keys);

// Tells the child counter-holder caches that they may be out of date.
void InvalidateCounterHolders();

// The list-marker text of a value in a list-style-type (its keyword index); installed by the list
// numbering unit at start-up. Until then every style numbers in decimal.
using TQuillonListNumberFormatter = std::string (*)(int32_t value, uint8_t listStyleType);
void SetListNumberFormatter(TQuillonListNumberFormatter formatter);
std::string FormatListNumberText(int32_t value, uint8_t listStyleType);
// The counter value in the style: a list-style-type keyword formats as a list marker; every other
// style gives decimal.
std::string FormatCounterValue(int32_t value, std::string_view style);

// The current media apply to a selector's rule.
bool SelectorMediaApplies(const TQuillonCssSelector& selector);
