// One loaded HTML page: owns every element, runs the cascade and the computed-style pass, builds
// the render tree the layout engine lays out, and keeps the page's hover, press, focus and
// selection state. It reaches its host only through its container, which may be absent.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Quillon.Element.h"
#include "Quillon.FontDescription.h"
#include "Quillon.FontFace.h"
#include "Quillon.RenderBox.h"
#include "Quillon.Stylesheet.h"

class TQuillonChildNumbering;
class TQuillonContainer;
class TQuillonHtmlNode;
struct TQuillonHtmlAttribute;

// A style text collected from a style or link element.
struct TQuillonCssText {
  std::string Text;
  std::string BaseUrl;  // what relative references resolve against; empty for style elements
  std::string Media;    // the element's media attribute; empty when none
};

class TQuillonDocument {
public:
  explicit TQuillonDocument(TQuillonContainer* container = nullptr);
  ~TQuillonDocument();
  TQuillonDocument(const TQuillonDocument&) = delete;
  TQuillonDocument& operator=(const TQuillonDocument&) = delete;

  // A new, fully styled document with its render tree built. An empty masterCss means the
  // built-in master sheet; userCss may be empty. Whatever a step throws frees the partly built
  // document and reaches the caller.
  static std::unique_ptr<TQuillonDocument> CreateFromString(std::string_view html, TQuillonContainer* container,
                                                            std::string_view masterCss, std::string_view userCss);

  TQuillonElement* RootElement = nullptr;
  std::unique_ptr<TQuillonRenderBox> RootRenderItem;
  TQuillonContainer* Container = nullptr;  // not owned; may be null
  std::vector<TQuillonCssText> CssTexts;
  std::unique_ptr<TQuillonStylesheet> DocumentSheet;
  // The built-in master text is parsed once per process and its sheet shared, read-only, by
  // every document (it has no media conditions, so no document has media features to apply to
  // it); another master text gets a sheet of the document's own, OwnMasterSheet, which keeps
  // the state of its media conditions.
  std::shared_ptr<const TQuillonStylesheet> MasterSheet;
  std::shared_ptr<TQuillonStylesheet> OwnMasterSheet;  // null with the built-in sheet
  // The children's positions for the nth pseudo-classes, numbered once in a style pass; null
  // outside one (TQuillonStylePass).
  std::unique_ptr<TQuillonChildNumbering> ChildNumbering;
  std::unique_ptr<TQuillonStylesheet> UserSheet;
  TQuillonFontFaceRegistry FontFaceRegistry;
  // The elements' computed and declared styles, each kept once for all elements whose styles are
  // the same.
  TQuillonComputedStyles ComputedStyles;
  TQuillonSharedStyles<TQuillonStyle> DeclaredStyles;
  float ContentWidth = 0, ContentHeight = 0;
  std::vector<TQuillonPosition> FixedBoxes;
  TQuillonElement* HoverElement = nullptr;
  TQuillonElement* PressedElement = nullptr;
  TQuillonMediaFeatures MediaFeatures;
  uint8_t QuirksMode = 0;  // 0 no quirks, 1 quirks, 2 limited quirks
  // The table boxes a build of boxes made, for its fixups of the tables; emptied once they are
  // done, so that no box taken out later has to be looked for in it. Not owned.
  std::vector<TQuillonRenderBox*> TableBoxes;
  TQuillonElement* FocusedElement = nullptr;
  float PressX = 0, PressY = 0;
  std::function<void(TQuillonDocument*)> OnChange;  // the render tree must be laid out again
  bool Rebuilding = false;
  bool LayoutPending = false;
  // Counts the changes that can alter the layout of boxes laid out before (a restyle, a rebuilt
  // tree, a style of a pointer or focus state, a new zoom): a layout that keeps results of an
  // earlier one holds them only while it is unchanged.
  uint64_t ChangeCount = 0;
  // Counts the restyles of the whole document.
  uint64_t RestyleCount = 0;
  // What a layout learnt of the whole tree, kept for the next layout while rows appended to a
  // table (AppendHtml) are the only change: that layout then brings it up to date for the new
  // boxes alone instead of walking every box again. Pass is the layout pass whose answers the
  // boxes keep (0: nothing kept); Change and Boxes are the document's ChangeCount and the count
  // of boxes made and freed when it was kept (any other change moves one of them); Positioned
  // whether the tree held absolute or fixed boxes; Appended the rows appended since, read only
  // while Change and Boxes still hold (a freed box moves Boxes).
  struct TKeptTreeFacts {
    uint64_t Pass = 0, Change = 0, Boxes = 0;
    bool Positioned = false;
    std::vector<TQuillonRenderBox*> Appended;  // not owned
    // A row was taken out of a table (RemoveRow) since: the facts hold for what is left.
    bool Removed = false;
  };
  TKeptTreeFacts KeptFacts;
  // How many boxes of the document's elements were made and freed (each freed apart from the
  // tree of a retired document counts no more): with ChangeCount it tells whether the tree
  // changed since the facts were kept. Boxes other documents make or free on the thread leave
  // it, so that a page freed or built beside this one costs it no walk of every box.
  uint64_t BoxChanges = 0;
  // How many layouts took the kept facts (tests).
  uint64_t LayoutsFromKeptFacts = 0;
  // How many places of the element list were looked at for elements taken out of it (tests).
  uint64_t ElementSlotsSearched = 0;
  // How many times an element's rules were matched (a cascade over it, or a check of the rules
  // its pointer or focus state decides) and a tag element's style computed, since the document
  // was made (tests: a change to one row restyles a bounded number of elements).
  uint64_t RulesMatched = 0, StylesComputed = 0;
  // How many changes of the tree were restyled and given boxes on their own, without a restyle of
  // the whole document (tests).
  uint64_t LocalRestyles = 0;
  // Rules of generated content that came to apply or ceased to with a state of an element.
  uint64_t GeneratedStateChanges = 0;
  TQuillonElement* TitleElement = nullptr;
  bool TitleSkip = false;
  TQuillonElement* SelAnchor = nullptr;
  TQuillonElement* SelEnd = nullptr;
  int32_t SelAnchorOffset = 0, SelEndOffset = 0;
  int32_t SelAnchorIndex = -1, SelEndIndex = -1;
  bool Selecting = false;
  std::unordered_set<const TQuillonElement*> SelectedSet;
  TQuillonElement* WordAnchor = nullptr;

  // Elements and the tree.
  // The element for a tag (the container's hook first, then the class table), registered here.
  TQuillonElement* CreateElement(const std::string& tagName, const std::vector<TQuillonHtmlAttribute>& attributes);
  // Parses html as the content of element and appends what it makes to its children; returns
  // the elements appended.
  std::vector<TQuillonElement*> AppendFragment(TQuillonElement* element, std::string_view html);
  // Builds the elements of a parse-tree node and its subtree and appends the top-level ones to
  // the list; without buildSelf an element node contributes its children only.
  void BuildElements(const TQuillonHtmlNode& node, std::vector<TQuillonElement*>& target, bool splitText,
                     bool buildSelf);
  // Takes the element over; it lives until the document or DeleteElementTree frees it.
  TQuillonElement* AddElement(std::unique_ptr<TQuillonElement> element);
  const std::vector<std::unique_ptr<TQuillonElement>>& Elements() const { return elements_; }
  size_t ElementCount() const { return elements_.size(); }
  // Collects a style text; empty texts are ignored.
  void AddCssText(std::string_view text, std::string_view baseUrl, std::string_view media);
  // The first element, not generated, with the id (lowered in quirks mode); null when none.
  TQuillonElement* GetElementById(std::string_view id) const;
  // By id, else the first element whose name attribute equals the name; null when none.
  TQuillonElement* FindAnchorTarget(std::string_view name) const;
  // Replaces the element's children by the elements of the HTML fragment, then restyles. A table
  // row (one just put into a row group among others too) is restyled with what its rules reach
  // alone and given boxes of its own, the table taking it into its grid; so is a block in the
  // flow outside every table (a page's heading), whose new boxes take the place of its old ones;
  // anything else restyles the whole document.
  void SetInnerHtml(TQuillonElement* element, std::string_view html);
  // Appends the elements of the HTML fragment after the element's children. Rows appended to a
  // table's row group are styled and given boxes on their own, and the next layout lays out only
  // them where the earlier rows keep their columns; anywhere else, or where a rule could match an
  // earlier element differently now, the whole document is restyled as SetInnerHtml does.
  void AppendHtml(TQuillonElement* element, std::string_view html);
  // Detaches and frees the element with its subtree, then restyles; generated elements stay. A
  // table row leaves its table's grid, and only what its rules reach is restyled.
  void RemoveElement(TQuillonElement* element);
  // Frees the element and its descendants, detaching it from its parent first.
  void DeleteElementTree(TQuillonElement* element);
  // Drops every reference the document's state holds to the element. Under the pointer, the
  // element passes the hover to its parent (whose chain keeps the hover state) until the pointer
  // moves again; pressed, it passes the press's active chain to be cleared at the release.
  void ForgetElement(const TQuillonElement* element);
  // Before the element leaves its parent: the hover and the press on it or under it pass to the
  // parent.
  void PassPointerAbove(const TQuillonElement* element);
  // Frees at most `units` of the document's boxes and elements, the render tree first, each box
  // before its children as the destructor frees them, and answers whether any are left; what
  // stays for the destructor then is small. Only for a document that is done with: once begun,
  // nothing may lay it out, paint it or read its elements.
  bool FreeInParts(size_t units);

  // Styling.
  // Takes the shared built-in master sheet for its mode when the master text is empty or the
  // built-in text, else parses the text into a sheet of the document's own (quirks documents add
  // their table font rule either way), and parses the user text into its sheet, sorted.
  // QuirksMode must be set.
  void LoadMasterAndUserSheets(std::string_view masterCss, std::string_view userCss);
  // The cascade and computed styles of a freshly built tree: master rules, presentational
  // attributes (which collect the style texts), the document sheet built from them, the user
  // sheet, then the computed style of every element. Font-face rules register with the document.
  void CascadeAndCompute();
  // Runs the cascade again on the existing tree, after a media change or a change of the tree,
  // and builds the render tree again.
  void Restyle();
  // Does nothing while a restyle runs.
  void RequestRestyle();
  // Restyles after the pseudo-class states of the elements changed: the rules each of them
  // decides, and those of the elements their state reaches through the rules (descendants,
  // following siblings). A change that layout and the paint bounds do not read (a background, a
  // colour) leaves the layout and the paint bounds as they are.
  void RestyleStates(const std::vector<TQuillonElement*>& changed);
  // Records the states changed (NoteDocumentStateChange) while a pointer operation runs, and
  // restyles them when it ends (Finish); generated content made or dropped by a state that changed
  // meanwhile (the focus a handler gave as well) restyles the whole document then.
  class TStateChanges {
  public:
    explicit TStateChanges(TQuillonDocument& document);
    ~TStateChanges();
    TStateChanges(const TStateChanges&) = delete;
    TStateChanges& operator=(const TStateChanges&) = delete;
    void Finish();

  private:
    TQuillonDocument& document_;
    bool outer_ = false;
    uint64_t generated_ = 0;  // the document's count of generated-content changes at the start
  };
  void NoteStateChange(TQuillonElement* element);
  // Some media list of the sheets evaluates differently under the container's current features.
  bool MediaFeaturesChanged();
  // The root element's lang attribute equals the text, or starts with it followed by "-",
  // ASCII case-insensitively.
  bool MatchesLang(std::string_view lang) const;

  // Fonts and lengths.
  // The document's font for the description, made by the container on the first request and
  // cached under the description's key (a null handle too). Size 0: null and zero metrics.
  void* GetFont(const TQuillonFontDescription& description, TQuillonFontMetrics& metrics);
  // A computed length in pixels; keywords give 0, percentages resolve against base.
  float CssLengthToPixels(const TQuillonCssLength& length, const TQuillonFontMetrics& metrics, float base) const;

  // The render tree.
  void BuildRenderTree();
  void RebuildRenderTree();
  // Marks the render tree for rebuilding before the next layout and tells the host.
  void InvalidateLayout();
  void RegisterRenderItem(TQuillonRenderBox* box) { TableBoxes.push_back(box); }
  // Lays the tree out in the width; answers the width used (0 without a tree).
  float Render(float maxWidth);
  void Draw(void* hdc, float x, float y, const TQuillonPosition* clip);
  void AddFixedBox(const TQuillonPosition& position) { FixedBoxes.push_back(position); }
  TQuillonRenderBox* GetRootRenderItem() const { return RootRenderItem.get(); }
  float GetContentHeight() const { return ContentHeight; }

  // The text selection: a range of text elements between an anchor and an end, each with a byte
  // offset into its text.
  void SelectAll();
  void ClearSelection();
  bool HasSelection() const { return !SelectedSet.empty(); }
  void UpdateSelectedSet();
  // The selected byte range of a text element; false when none of it is selected.
  bool GetSelectionRange(const TQuillonElement* element, int32_t& start, int32_t& end) const;
  // The selection as plain text, with line feeds between blocks and at line breaks.
  void GetSelectedText(std::string& text) const;
  TQuillonElement* FindBlockAncestor(const TQuillonElement* element) const;
  // The byte offset in a text element's shown text nearest to the document x.
  int32_t CharOffsetAt(const TQuillonElement* element, float x) const;
  float GetAbsoluteLeft(const TQuillonRenderBox* box) const;
  void BeginSelection(float x, float y);
  bool ExtendSelection(float x, float y);
  void EndSelection() { Selecting = false; }
  bool SelectWordAt(float x, float y);
  bool ExtendWordSelection(float x, float y);

  // Pointer, wheel, focus and keyboard input in document coordinates; true when the view must
  // be drawn again. Wheel deltas are 120 per notch; a notch scrolls 40 pixels.
  bool MouseMove(float x, float y, float clientX, float clientY);
  bool MouseLeave();
  bool MouseDown(float x, float y, float clientX, float clientY);
  bool MouseUp(float x, float y, float clientX, float clientY);
  bool MouseWheel(float x, float y, float delta);
  void SetFocus(TQuillonElement* element);
  TQuillonElement* GetFocusedElement() const { return FocusedElement; }
  bool FocusNext(bool wrap);
  bool FocusPrevious(bool wrap);
  bool FocusedKeyDown(int32_t key, uint32_t shift);
  bool FocusedKeyPress(std::string_view text);
  bool FocusedDoubleClick();
  bool FocusedMouseMove(float x, float y);
  // The caret of the focused text control in document coordinates, for the host's input method;
  // false when no text control has the focus or it cannot tell.
  bool GetCaretPosition(float& x, float& y, float& height) const;

private:
  struct FontItem {
    void* Font = nullptr;
    TQuillonFontMetrics Metrics;
  };
  std::map<std::string, FontItem> fontCache_;
  std::vector<std::unique_ptr<TQuillonElement>> elements_;
  // The elements whose states changed during the pointer operation under way; freed ones leave.
  std::vector<TQuillonElement*> stateChanged_;
  bool recordingStates_ = false;
  // The nearest element that stays above a pressed element removed while the button is held: the
  // press made its chain active, and the release (or the pointer leaving the view) must clear it
  // wherever it happens. It is no pressed element: a release over it makes no click.
  TQuillonElement* pressedAbove_ = nullptr;
  bool ClearPressAbove();
  // What the rules of the three sheets can reach, worked out once for the sheets as they are.
  struct TRuleReach {
    const TQuillonStylesheet* Sheets[3] = {nullptr, nullptr, nullptr};
    size_t Counts[3] = {0, 0, 0};
    bool Known = false;
    // :has(), or a state inside a nested list away from its subject: anything may change.
    bool Everything = false;
    // A state pseudo-class left of a descendant or child combinator: the descendants.
    bool StateDescendants = false;
    // How many following siblings a state change reaches through + and ~ (-1: all of them).
    int32_t StateSiblings = 0;
    // Rules that count or look at siblings (nth and first/only pseudo-classes, + and ~): a child
    // put in or taken out reaches the siblings after it; last/nth-last/only ones, those before.
    bool Following = false, Preceding = false;
    // :empty, and counters declared by a rule.
    bool Empty = false, Counters = false;
  };
  TRuleReach ruleReach_;
  const TRuleReach& RuleReach();
  // The row a SetInnerHtml or RemoveElement changes, restyled and given boxes on its own; false
  // when the whole document must be restyled.
  bool InsertRowLocally(TQuillonElement* row);
  // The element is a block in the flow of a laid-out block, flex or grid container outside every
  // table, and nothing its content's rules do reaches past it: its content can be replaced,
  // restyled and given boxes on its own.
  bool IsLocalContentChange(TQuillonElement* element);
  // SetInnerHtml of such an element: its boxes are freed before its content goes, the new content
  // is cascaded alone and its boxes take their place. False (and nothing changed) when the element
  // is no such block.
  bool ReplaceContentLocally(TQuillonElement* element, std::string_view html);
  bool RemoveRowLocally(TQuillonElement* row);
  // The element is a row of a row group of a laid-out table, and nothing the rules do reaches
  // further than its siblings: a change to it can be restyled and laid out on its own.
  bool IsLocalRowChange(TQuillonElement* row);
  // Takes the row's boxes out of its table and frees them, with the anonymous elements made for
  // them; false (and nothing changed) when the table cannot let go of them.
  bool DropRowBoxes(TQuillonElement* row);
  // Cascades the rules over the element's subtree afresh, as a restyle of the document does.
  void CascadeSubtree(TQuillonElement* element);
  // The siblings of a child put in or taken out that rules counting or looking at siblings reach
  // (those before beforeEnd, those from afterBegin on), cascaded afresh; false when that changed
  // what layout reads of them or what the tree of boxes is made of.
  bool RestyleSiblingsAround(TQuillonElement* parent, size_t beforeEnd, size_t afterBegin);
  void FixupTablesFrom(size_t first);
  // The boxes FreeInParts has taken from the tree and not freed yet.
  std::vector<std::unique_ptr<TQuillonRenderBox>> boxesToFree_;

  void BuildDocumentSheet(bool registerFontFaces);
  void BuildText(const std::string& text, bool whitespace, std::vector<TQuillonElement*>& target, bool splitText);
  void ResetSelection();
  void FreeRenderTree();
  void RemoveAnonymousElements();
  void EraseElements(const std::unordered_set<const TQuillonElement*>& doomed);
  void FixupTables() { FixupTablesFrom(0); }
  void WrapChildren(TQuillonRenderBox* box, uint8_t wanted, std::string_view displayName);
  void EnsureParent(TQuillonRenderBox* box, uint8_t wanted, std::string_view displayName);
  TQuillonElement* MakeAnonymous(TQuillonElement* parent, std::string_view displayName);
};

// Generated ::before and ::after elements and the elements of anonymous boxes; lookups and
// removal skip them.
bool IsGeneratedElement(const TQuillonElement* element);
// A tag element of no tag: one made for an anonymous box.
bool IsAnonymousTag(const TQuillonElement* element);
// Whether an element's content holds a style sheet (a style element, a linked sheet), whose rules
// the document's sheet took in when it was built: content that brings or takes away one restyles
// the whole document.
bool HoldsStyleSheets(const TQuillonElement* element);
