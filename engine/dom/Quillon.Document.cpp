/*
 * Owns a page's elements and takes them from HTML text to styled, laid-out boxes. CreateFromString
 * builds the elements, cascades the sheets and makes the boxes; Render lays them out and Draw
 * paints them. A change of the tree goes through Restyle, which redoes cascade and boxes, or,
 * where the change is small enough, through a local path that leaves the rest in place.
 * ChangeCount and the count of boxes made and freed tell Render whether the facts kept from its
 * last run still hold. Rebuilding is set during such work, so that requests raised by it are
 * ignored.
 */
#include "Quillon.Document.h"

#include <algorithm>
#include <cmath>

#include "Base.SysUtils.h"
#include "Quillon.ChildNumbering.h"
#include "Quillon.Container.h"
#include "Quillon.ElementClasses.h"
#include "Quillon.HtmlParser.h"
#include "Quillon.HtmlTag.h"
#include "Quillon.MasterStyleSheet.h"
#include "Quillon.MediaQuery.h"
#include "Quillon.OwnerDocument.h"
#include "Quillon.StringId.h"
#include "Quillon.WordBreaks.h"

bool IsAnonymousTag(const TQuillonElement* e) { return e->GetTagId() == -1 && dynamic_cast<const TQuillonHtmlTag*>(e); }

namespace {

// Resets a flag on every way out.
struct FlagGuard {
  bool& Flag;
  // Guards on one flag must not be nested: the inner one sets it to false at its end, not back to
  // what it was, and the outer one's cover would be lost.
  explicit FlagGuard(bool& flag) : Flag(flag) { Flag = true; }
  ~FlagGuard() { Flag = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;
};

// The text's sheet, sorted; a quirks document's has the table font rule as well.
std::shared_ptr<TQuillonStylesheet> ParseMasterSheet(std::string_view master, bool quirks)
{
  auto sheet = std::make_shared<TQuillonStylesheet>();
  const uint8_t mode = quirks ? StylesheetQuirks : 0;
  sheet->Parse(master, std::string(), mode, nullptr, true);
  // Quirks mode resets the table itself, and only the table: its cells and caption inherit the
  // table's size, as browsers keep it. Resetting the cells as well gave
  // <table style="font-size:20px"><td> cells of 16px text instead of the 20px the table asked for.
  if (quirks)
    sheet->Parse("table {  font-size: medium;  font-weight: normal;  font-style: normal;  font-variant: normal;"
                 "  white-space: normal;  line-height: normal;}",
                 std::string(), mode, nullptr, true);
  // Sorted once both texts are in, so that the quirks rule for tables takes its place among the
  // others.
  sheet->SortSelectors();
  return sheet;
}

// The built-in master sheet, parsed on first use (the initialisation is safe on several threads)
// and never changed afterwards: documents only read its selectors, styles and indexes. Only
// quirks mode changes what the text parses into. (A sheet with media conditions keeps their state
// itself, per document, and could not be shared; the built-in text has none.)
std::shared_ptr<const TQuillonStylesheet> BuiltInMasterSheet(bool quirks)
{
  static const std::shared_ptr<const TQuillonStylesheet> standard = ParseMasterSheet(MasterStyleSheet, false);
  static const std::shared_ptr<const TQuillonStylesheet> quirky = ParseMasterSheet(MasterStyleSheet, true);
  return quirks ? quirky : standard;
}

}  // namespace

// Lookups by id and by name pass over these elements, and RemoveElement refuses them.
bool IsGeneratedElement(const TQuillonElement* element)
{
  const int32_t t = element->GetTagId();
  return t == -1 || t == qsid__tag_before || t == qsid__tag_after;
}

// What the elements ask of their document.

TQuillonContainer* GetDocumentContainer(const TQuillonDocument& document) { return document.Container; }
TQuillonComputedStyles& DocumentComputedStyles(TQuillonDocument& document) { return document.ComputedStyles; }
TQuillonSharedStyles<TQuillonStyle>& DocumentDeclaredStyles(TQuillonDocument& document) { return document.DeclaredStyles; }

void* DocumentFont(TQuillonDocument& document, const TQuillonFontDescription& description,
                   TQuillonFontMetrics& metrics)
{
  return document.GetFont(description, metrics);
}

void RegisterDocumentTableBox(TQuillonDocument& document, TQuillonRenderBox* box) { document.RegisterRenderItem(box); }

TQuillonElement* AddDocumentText(TQuillonDocument& document, std::string_view text)
{
  return document.AddElement(MakeElement(TQuillonElementClass::ecText, &document, text));
}

void DeleteDocumentElementTree(TQuillonDocument& document, TQuillonElement* element)
{
  document.DeleteElementTree(element);
}

bool IsQuirksModeDocument(const TQuillonDocument& document) { return document.QuirksMode == StylesheetQuirks; }

bool DocumentMatchesLang(const TQuillonDocument& document, std::string_view lang) { return document.MatchesLang(lang); }

void InvalidateDocumentLayout(TQuillonDocument& document) { document.InvalidateLayout(); }

// The raised count no longer equals the one stored in KeptFacts, so the next Render walks the
// whole tree again.
void NoteDocumentStyleChange(TQuillonDocument& document) { ++document.ChangeCount; }

void NoteDocumentStateChange(TQuillonDocument& document, TQuillonElement* element) { document.NoteStateChange(element); }

void NoteDocumentGeneratedChange(TQuillonDocument& document) { ++document.GeneratedStateChanges; }

void CountDocumentStyleWork(TQuillonDocument& document, bool computed)
{
  ++(computed ? document.StylesComputed : document.RulesMatched);
}

// The slot is filled by a TQuillonStylePass and emptied when that pass ends; expect null outside
// of one.
TQuillonChildNumbering* DocumentChildNumbering(const TQuillonDocument& document)
{
  return document.ChildNumbering.get();
}

TQuillonDocument::TQuillonDocument(TQuillonContainer* container)
    : Container(container), DocumentSheet(std::make_unique<TQuillonStylesheet>()),
      MasterSheet(std::make_shared<TQuillonStylesheet>()), UserSheet(std::make_unique<TQuillonStylesheet>())
{
}

TQuillonDocument::~TQuillonDocument()
{
  // The order is pointers into the tree, boxes, fonts, elements. Boxes point at their elements, so
  // they go while the elements still live.
  HoverElement = PressedElement = FocusedElement = SelAnchor = SelEnd = pressedAbove_ = nullptr;
  RootElement = nullptr;
  RootRenderItem.reset();
  if (Container) {
    // The container made the fonts and has to free them. An entry can hold a null font, which is
    // passed over.
    for (auto& [key, item] : fontCache_)
      if (item.Font)
        Container->DeleteFont(item.Font);
    for (const auto& entry : FontFaceRegistry.Entries)
      if (entry && entry->Loaded && entry->FontHandle)
        Container->DeleteFontFace(entry->FontHandle);
  }
  // Elements refer to the sheets' selectors: they go first.
  elements_.clear();
}

// ---------------------------------------------------------------------------------------------
// Loading

std::unique_ptr<TQuillonDocument> TQuillonDocument::CreateFromString(std::string_view html,
                                                                     TQuillonContainer* container,
                                                                     std::string_view masterCss,
                                                                     std::string_view userCss)
{
  auto doc = std::make_unique<TQuillonDocument>(container);
  {
    // The parsed nodes serve only to build the elements; the block frees them before the cascade
    // starts.
    std::unique_ptr<TQuillonHtmlNode> tree = ParseDocument(std::string(html));
    // Has to be known before the sheets are loaded, since it decides how they are parsed and which
    // built-in sheet is used.
    doc->QuirksMode = static_cast<uint8_t>(tree->QuirksMode);
    std::vector<TQuillonElement*> list;
    for (const TQuillonHtmlNode* child : tree->Children)
      if (child->Kind == TQuillonHtmlNodeKind::nkElement)
        doc->BuildElements(*child, list, true, true);
    // If several elements stand at the top level, the last one becomes the root.
    if (!list.empty())
      doc->RootElement = list.back();
  }
  doc->LoadMasterAndUserSheets(masterCss, userCss);
  // A document without a root is still returned: Render gives 0 for it and Draw does nothing.
  if (!doc->RootElement)
    return doc;
  doc->CascadeAndCompute();
  doc->BuildRenderTree();
  // Styling the new elements may have asked for a layout; the boxes just built already answer
  // that.
  doc->LayoutPending = false;
  return doc;
}

TQuillonElement* TQuillonDocument::CreateElement(const std::string& tagName,
                                                 const std::vector<TQuillonHtmlAttribute>& attributes)
{
  std::unique_ptr<TQuillonElement> element;
  // The container may supply an element of its own. If it returns null, the class is chosen from
  // the tag name and, for an input, its type.
  if (Container)
    element.reset(Container->CreateElement(tagName, attributes, this));
  if (!element) {
    std::string type;
    if (tagName == "input")
      for (const TQuillonHtmlAttribute& a : attributes)
        if (a.Name == "type")
          type = a.Value;
    element = MakeElement(ElementClassForTag(tagName, type, TitleSkip), this, std::string_view());
  }
  element->SetTagName(tagName);
  for (const TQuillonHtmlAttribute& a : attributes)
    element->SetAttr(a.Name, a.Value);
  return AddElement(std::move(element));
}

void TQuillonDocument::BuildText(const std::string& text, bool whitespace, std::vector<TQuillonElement*>& target,
                                 bool splitText)
{
  // With splitting, one text becomes a run of word and space elements. Text inside script, style
  // and title, and text in a document without a container, stays one element.
  if (splitText && Container) {
    Container->SplitText(
        text,
        [this, &target](const std::string& piece, bool isSpace, void*) {
          if (isSpace) {
            target.push_back(AddElement(MakeElement(TQuillonElementClass::ecSpace, this, piece)));
            return;
          }
          // A word that a line may break inside, after a hyphen, becomes a text element for
          // each part.
          SplitAtHyphenBreaks(piece, [this, &target](std::string_view part) {
            target.push_back(AddElement(MakeElement(TQuillonElementClass::ecText, this, part)));
          });
        },
        nullptr);
    return;
  }
  target.push_back(AddElement(
      MakeElement(whitespace ? TQuillonElementClass::ecSpace : TQuillonElementClass::ecText, this, text)));
}

void TQuillonDocument::BuildElements(const TQuillonHtmlNode& node, std::vector<TQuillonElement*>& target,
                                     bool splitText, bool buildSelf)
{
  switch (node.Kind) {
  case TQuillonHtmlNodeKind::nkElement: {
    // AppendFragment passes false for the top nodes of its parsed tree: an element there is taken
    // as a mere wrapper, and its children are built in its place.
    if (!buildSelf) {
      for (const TQuillonHtmlNode* child : node.Children)
        BuildElements(*child, target, splitText, true);
      return;
    }
    // A later duplicate attribute replaces an earlier one.
    std::vector<TQuillonHtmlAttribute> attributes;
    for (const TQuillonHtmlAttribute& a : node.Attributes) {
      auto it = std::find_if(attributes.begin(), attributes.end(),
                             [&](const TQuillonHtmlAttribute& b) { return b.Name == a.Name; });
      if (it != attributes.end())
        it->Value = a.Value;
      else
        attributes.push_back(a);
    }
    const bool isTitle = node.Name == "title";
    if (isTitle) {
      // A title inside svg belongs to the drawing; only the first title outside svg names the page.
      TitleSkip = TitleElement != nullptr;
      for (const TQuillonHtmlNode* p = node.Parent; p && !TitleSkip; p = p->Parent)
        if (p->Name == "svg")
          TitleSkip = true;
    }
    TQuillonElement* element = CreateElement(node.Name, attributes);
    if (isTitle && !TitleSkip)
      TitleElement = element;
    // CreateElement reads TitleSkip when it picks the class, so the flag is set before that call
    // and cleared right after it. Left set, it would carry over to the elements built next.
    TitleSkip = false;
    if (!element)
      return;
    // The flag is handed down to the children, so it holds for the whole subtree.
    if (node.Name == "script" || node.Name == "style" || node.Name == "title")
      splitText = false;
    std::vector<TQuillonElement*> children;
    for (const TQuillonHtmlNode* child : node.Children) {
      // One node can give several elements, such as word, space, word, so they are gathered in a
      // list and appended in order.
      children.clear();
      BuildElements(*child, children, splitText, true);
      for (TQuillonElement* c : children)
        element->AppendChild(c);
    }
    // Controls take their state from the attributes (a text area from its text) now, once the
    // children are in, and never again from a restyle.
    element->ReadInitialState();
    target.push_back(element);
    return;
  }
  case TQuillonHtmlNodeKind::nkText:
    BuildText(node.Data, false, target, splitText);
    return;
  case TQuillonHtmlNodeKind::nkWhitespace:
    BuildText(node.Data, true, target, splitText);
    return;
  case TQuillonHtmlNodeKind::nkComment: {
    TQuillonElement* comment = AddElement(MakeElement(TQuillonElementClass::ecComment, this, node.Data));
    comment->SetData(node.Data);
    target.push_back(comment);
    return;
  }
  default:
    return;
  }
}

// ListSlot records the index at which the element was added. Erasing others can only lower the
// true index, so the slot remains an upper bound, which EraseElements relies on. UINT32_MAX stands
// for a slot that is not known.
TQuillonElement* TQuillonDocument::AddElement(std::unique_ptr<TQuillonElement> element)
{
  element->ListSlot = elements_.size() < UINT32_MAX ? static_cast<uint32_t>(elements_.size()) : UINT32_MAX;
  elements_.push_back(std::move(element));
  return elements_.back().get();
}

void TQuillonDocument::AddCssText(std::string_view text, std::string_view baseUrl, std::string_view media)
{
  if (!text.empty())
    CssTexts.push_back({std::string(text), std::string(baseUrl), std::string(media)});
}

void TQuillonDocument::LoadMasterAndUserSheets(std::string_view masterCss, std::string_view userCss)
{
  const bool quirks = QuirksMode == StylesheetQuirks;
  // OwnMasterSheet is set only for a master text of the caller's own. Media features are applied
  // through this pointer alone, since the built-in sheet is shared between documents and must not
  // change.
  OwnMasterSheet.reset();
  if (masterCss.empty() || masterCss == MasterStyleSheet) {
    MasterSheet = BuiltInMasterSheet(quirks);
  } else {
    OwnMasterSheet = ParseMasterSheet(masterCss, quirks);
    MasterSheet = OwnMasterSheet;
  }
  if (!userCss.empty()) {
    // The user sheet is parsed once. Restyle keeps it and just brings its media state up to date.
    UserSheet->Parse(userCss, std::string(), QuirksMode, nullptr, true);
    UserSheet->SortSelectors();
  }
}

void TQuillonDocument::BuildDocumentSheet(bool registerFontFaces)
{
  // Font faces are registered at the first load; Restyle passes false, so that building the sheet
  // anew does not register the same faces again.
  if (registerFontFaces)
    DocumentSheet->FontFaces = &FontFaceRegistry.Entries;
  for (const TQuillonCssText& css : CssTexts) {
    TQuillonMediaQueryListList* media = nullptr;
    if (!css.Media.empty())
      if (std::unique_ptr<TQuillonMediaQueryList> list = ParseMediaQueryList(css.Media)) {
        media = new TQuillonMediaQueryListList();  // the sheet takes it over
        media->Add(list.release());
      }
    DocumentSheet->Parse(css.Text, css.BaseUrl, QuirksMode, media, true);
  }
  DocumentSheet->FontFaces = nullptr;
  DocumentSheet->SortSelectors();
}

// Runs once, when the document is made. Restyle repeats the same order of sheets after clearing
// away the old styles, so a change to the order here belongs there too.
void TQuillonDocument::CascadeAndCompute()
{
  if (!RootElement)
    return;
  if (Container)
    Container->GetMediaFeatures(MediaFeatures);
  RootElement->SetPseudoClass(qsid_root, true);
  if (OwnMasterSheet)
    OwnMasterSheet->ApplyMediaFeatures(MediaFeatures);
  {
    TQuillonStylePass pass(ChildNumbering);
    RootElement->ApplyStylesheet(*MasterSheet, TQuillonSheetOrigin::soMaster);
  }
  // Comes between master and document sheet, so that attributes override the built-in look and the
  // page's own rules override attributes. BuildDocumentSheet reads CssTexts next: the page's style
  // texts must have been added by the end of this step.
  RootElement->ParseAttributes();
  BuildDocumentSheet(true);
  DocumentSheet->ApplyMediaFeatures(MediaFeatures);
  UserSheet->ApplyMediaFeatures(MediaFeatures);
  {
    // A new pass for each sheet: applying one can add generated children, and numbers stored
    // before that would no longer fit the siblings.
    TQuillonStylePass pass(ChildNumbering);
    RootElement->ApplyStylesheet(*DocumentSheet, TQuillonSheetOrigin::soDocument);
  }
  {
    TQuillonStylePass pass(ChildNumbering);
    RootElement->ApplyStylesheet(*UserSheet, TQuillonSheetOrigin::soUser);
  }
  RootElement->ComputeStyles(true);
}

// ---------------------------------------------------------------------------------------------
// Restyling

void TQuillonDocument::ResetSelection()
{
  SelAnchor = SelEnd = nullptr;
  SelAnchorOffset = SelEndOffset = 0;
  SelAnchorIndex = SelEndIndex = -1;
  Selecting = false;
  WordAnchor = nullptr;
  SelectedSet.clear();
}

void TQuillonDocument::FreeRenderTree()
{
  KeptFacts = {};
  // The elements let go of their boxes before the boxes are freed; the other way round they would
  // point at freed memory for a while.
  for (const auto& e : elements_)
    e->ClearRenderItems();
  RootRenderItem.reset();
  for (const auto& e : elements_)
    e->FreeRetiredChildren();
}

// Frees the given elements in one go. It does not look for descendants: a caller that removes a
// subtree has to put the whole of it into the set and detach its top from the parent first.
void TQuillonDocument::EraseElements(const std::unordered_set<const TQuillonElement*>& doomed)
{
  if (doomed.empty())
    return;
  // The pointer's hover passes to the nearest element above the one it was on that stays (whose
  // chain up to the root holds the hover state still), until the pointer moves again.
  TQuillonElement* hover = HoverElement;
  const bool hoverGoes = hover != nullptr && doomed.count(hover) != 0;
  while (hover != nullptr && doomed.count(hover) != 0)
    hover = hover->Parent;
  // So does the active chain of a press held on an element that goes, to be cleared at the release.
  TQuillonElement* pressed = PressedElement != nullptr ? PressedElement : pressedAbove_;
  const bool pressGoes = pressed != nullptr && doomed.count(pressed) != 0;
  while (pressed != nullptr && doomed.count(pressed) != 0)
    pressed = pressed->Parent;
  // ForgetElement moves the hover and the press just one step up, perhaps onto another element of
  // the set. The targets found above, while the parent links could still be followed, are
  // therefore written after it.
  for (const TQuillonElement* e : doomed)
    ForgetElement(e);
  if (hoverGoes)
    HoverElement = hover;
  if (pressGoes)
    pressedAbove_ = pressed;
  if (RootElement && doomed.count(RootElement))
    RootElement = nullptr;
  // No element that goes lies past the highest slot they were added at: the list is walked back
  // from there until every one of them was seen, only that part is looked through, and the
  // elements after it only move up. The cells of a row made when the page loaded cost what those
  // of a row made a moment ago cost.
  size_t top = 0;
  for (const TQuillonElement* e : doomed)
    top = std::max(top, e->ListSlot == UINT32_MAX ? elements_.size() : static_cast<size_t>(e->ListSlot) + 1);
  // Earlier erasures may have shortened the list below the recorded slot.
  top = std::min(top, elements_.size());
  // With 1000 elements and two doomed ones at 990 and 995, top is 996 and the walk back stops at
  // 990. Six places are looked at, once here and once by remove_if, and the counter grows by 12.
  size_t first = top, seen = 0;
  while (first > 0 && seen < doomed.size())
    if (doomed.count(elements_[--first].get()) != 0)
      ++seen;
  ElementSlotsSearched += 2 * (top - first);
  auto kept = std::remove_if(elements_.begin() + static_cast<ptrdiff_t>(first),
                             elements_.begin() + static_cast<ptrdiff_t>(top),
                             [&](const std::unique_ptr<TQuillonElement>& e) { return doomed.count(e.get()) != 0; });
  // Moves the untouched tail up behind the kept part; the erase then drops what is left over at
  // the end.
  kept = std::move(elements_.begin() + static_cast<ptrdiff_t>(top), elements_.end(), kept);
  elements_.erase(kept, elements_.end());
}

void TQuillonDocument::RemoveAnonymousElements()
{
  // The anonymous cells carry a tag name of their own: they are anonymous all the same, and go
  // with the anonymous rows they belong to.
  std::unordered_set<const TQuillonElement*> anonymous;
  for (const auto& e : elements_)
    if (e->IsAnonymous || IsAnonymousTag(e.get()))
      anonymous.insert(e.get());
  EraseElements(anonymous);
}

void TQuillonDocument::Restyle()
{
  // Rebuilding is also checked here, so a restyle asked for in the middle of another one does
  // nothing.
  if (!RootElement || Rebuilding)
    return;
  FlagGuard rebuilding(Rebuilding);
  ++ChangeCount;
  ++RestyleCount;
  // Boxes go before elements, because they refer to them. The fixed and table lists hold plain
  // pointers to boxes and are emptied along with them.
  FreeRenderTree();
  FixedBoxes.clear();
  TableBoxes.clear();
  ResetSelection();
  // Generated and anonymous elements are made again by the cascade and the layout.
  std::vector<TQuillonElement*> generated;
  for (size_t i = elements_.size(); i-- > 0;)
    if (IsBeforeAfterElement(elements_[i].get()))
      generated.push_back(elements_[i].get());
  // One erase for all of them: erasing each subtree on its own walked the whole element list
  // once per generated element.
  std::unordered_set<const TQuillonElement*> doomed;
  std::vector<const TQuillonElement*> stack;
  for (TQuillonElement* e : generated) {
    // A generated element inside a subtree that was already collected needs no second round.
    if (doomed.count(e))
      continue;
    // Has to run before RemoveChild, as it follows the parent links that the removal cuts.
    PassPointerAbove(e);
    if (e->Parent)
      e->Parent->RemoveChild(e);
    stack.push_back(e);
    while (!stack.empty()) {
      const TQuillonElement* d = stack.back();
      stack.pop_back();
      if (!doomed.insert(d).second)
        continue;
      for (const TQuillonElement* c : d->Children)
        stack.push_back(c);
    }
  }
  EraseElements(doomed);
  RemoveAnonymousElements();
  for (const auto& e : elements_) {
    e->FreeUsedSelectors();
    e->ResetCachedStyles();
    e->FreeCounters();
  }
  // The old selectors are no longer referenced: the sheet can go.
  DocumentSheet = std::make_unique<TQuillonStylesheet>();
  // The texts are gathered again from the tree during the cascade below; keeping the old ones
  // would put each into the new sheet twice.
  CssTexts.clear();
  RootElement->SetPseudoClass(qsid_root, true);
  // The master sheet's media conditions follow the view before the sheet applies.
  if (Container)
    Container->GetMediaFeatures(MediaFeatures);
  if (OwnMasterSheet)
    OwnMasterSheet->ApplyMediaFeatures(MediaFeatures);
  {
    TQuillonStylePass pass(ChildNumbering);
    RootElement->ApplyStylesheet(*MasterSheet, TQuillonSheetOrigin::soMaster);
  }
  RootElement->ParseAttributes();
  BuildDocumentSheet(false);
  DocumentSheet->ApplyMediaFeatures(MediaFeatures);
  UserSheet->ApplyMediaFeatures(MediaFeatures);
  {
    TQuillonStylePass pass(ChildNumbering);
    RootElement->ApplyStylesheet(*DocumentSheet, TQuillonSheetOrigin::soDocument);
  }
  {
    TQuillonStylePass pass(ChildNumbering);
    RootElement->ApplyStylesheet(*UserSheet, TQuillonSheetOrigin::soUser);
  }
  RootElement->ComputeStyles(true);
  BuildRenderTree();
  LayoutPending = false;
  // The Rebuilding guard lasts until this method returns, so a Restyle or InvalidateLayout called
  // from the handler has no effect.
  if (OnChange)
    OnChange(this);
}

void TQuillonDocument::RequestRestyle()
{
  if (!Rebuilding)
    Restyle();
}

// Only compares. The stored features stay as they are until Restyle reads them anew, so the answer
// remains true until then if the view does not change back.
bool TQuillonDocument::MediaFeaturesChanged()
{
  if (!Container)
    return false;
  TQuillonMediaFeatures fresh;
  Container->GetMediaFeatures(fresh);
  return DocumentSheet->IsMediaChanged(MediaFeatures, fresh) || MasterSheet->IsMediaChanged(MediaFeatures, fresh) ||
         UserSheet->IsMediaChanged(MediaFeatures, fresh);
}

// Looks at the root's lang attribute alone. "en-GB" matches "en", but "eng" does not, as a hyphen
// must follow the matched part.
bool TQuillonDocument::MatchesLang(std::string_view lang) const
{
  if (!RootElement)
    return false;
  const std::string root = RootElement->GetAttr("lang", "");
  if (root.empty())
    return false;
  if (SameText(root, lang))
    return true;
  return root.size() > lang.size() && root[lang.size()] == '-' && SameText(root.substr(0, lang.size()), lang);
}

// ---------------------------------------------------------------------------------------------
// Lookups and changes of the tree

TQuillonElement* TQuillonDocument::GetElementById(std::string_view id) const
{
  std::string key(id);
  // In quirks mode the wanted id is lowered (A to Z plus 32), so the ids of the elements must be
  // stored in lower case as well.
  if (QuirksMode == StylesheetQuirks)
    for (char& c : key)
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c + 32);
  const int32_t sid = GetOrAddStringId(key);
  // Of several elements with the same id the one created first wins. That is document order after
  // loading, but content added later stands at the end of the list wherever it sits in the tree.
  for (const auto& e : elements_)
    if (e->GetIdStringId() == sid && !IsGeneratedElement(e.get()))
      return e.get();
  return nullptr;
}

// An id goes before a name, and the name has to match exactly, case included.
TQuillonElement* TQuillonDocument::FindAnchorTarget(std::string_view name) const
{
  if (TQuillonElement* e = GetElementById(name))
    return e;
  for (const auto& e : elements_)
    if (const auto* tag = dynamic_cast<const TQuillonHtmlTag*>(e.get()))
      if (!IsGeneratedElement(tag) && tag->HasAttr("name") && tag->GetAttr("name", "") == name)
        return e.get();
  return nullptr;
}

std::vector<TQuillonElement*> TQuillonDocument::AppendFragment(TQuillonElement* element, std::string_view html)
{
  // The tag name is the context for the parser, which decides what may stand at the top: a table
  // row survives inside a row group, but not inside a div. An element without a tag name is parsed
  // for as a div.
  std::string context = element->GetTagName();
  if (context.empty())
    context = "div";
  std::vector<TQuillonElement*> list;
  {
    std::unique_ptr<TQuillonHtmlNode> tree = ParseFragment(std::string(html), context);
    for (const TQuillonHtmlNode* node : tree->Children)
      BuildElements(*node, list, true, false);
  }
  for (TQuillonElement* e : list)
    element->AppendChild(e);
  return list;
}

void TQuillonDocument::SetInnerHtml(TQuillonElement* element, std::string_view html)
{
  if (!element)
    return;
  // The cheapest way comes first: replacing the content in place, then redoing one table row, then
  // restyling the whole document.
  if (ReplaceContentLocally(element, html))
    return;
  // A row of a laid-out table is restyled and given boxes on its own; its boxes leave the table
  // before its content goes.
  bool local = IsLocalRowChange(element);
  // If the boxes cannot be taken out of the table, local turns false and the full restyle below
  // replaces them all.
  if (local && !element->RenderItems.empty())
    local = DropRowBoxes(element);
  element->ClearChildren();
  if (!html.empty())
    AppendFragment(element, html);
  // InsertRowLocally is tried only while the change is still local. When it fails, the restyle
  // makes the boxes that were dropped above again.
  if (!local || !InsertRowLocally(element))
    RequestRestyle();
}

namespace {

// A rule that could match an element differently once siblings or children follow it. (Counters
// that go on after the rows are the rules' reach.)
bool LooksAtLaterNodes(const TQuillonStylesheet* sheet)
{
  if (!sheet)
    return false;
  // Take a rule for last-child: a row appended at the end takes the match away from the row before
  // it, which the local path would not style again.
  static const char* const names[] = {"last-child",   "only-child",   "nth-last-child", "last-of-type",
                                      "only-of-type", "nth-last-of-type", "empty",      "has"};
  for (const auto& selector : sheet->Selectors)
    for (const char* name : names)
      if (selector->HasCondition(TQuillonSelectorKind::skPseudoClass, name))
        return true;
  return false;
}

}  // namespace

void TQuillonDocument::AppendHtml(TQuillonElement* element, std::string_view html)
{
  if (!element || html.empty())
    return;
  // The facts kept from the last layout go on only while the appended rows are all that changed.
  TKeptTreeFacts& kept = KeptFacts;
  // Compared before the fragment goes in, so that the new content is not mistaken for an earlier
  // change.
  if (!RootRenderItem || kept.Change != ChangeCount || kept.Boxes != RootRenderItem->BoxesMadeAndFreed())
    kept = {};
  const std::vector<TQuillonElement*> list = AppendFragment(element, html);
  // Only rows at the end of a row group of a laid-out table are styled on their own: the rows
  // before them, and the boxes around, stay as they are.
  TQuillonRenderBox* group = element->GetFirstRenderItem();
  TQuillonRenderBox* table = group != nullptr ? group->Parent : nullptr;
  const uint8_t groupDisplay = group != nullptr ? group->GetDisplay() : DisplayNone;
  // The boxes must exist and be up to date, the element must have exactly one box, a row group
  // inside a table, and no rule may make the earlier rows depend on the new ones. Failing one of
  // these, the document is restyled.
  bool alone = RootRenderItem && !LayoutPending && !Rebuilding && table != nullptr && element->RenderItems.size() == 1 &&
               (groupDisplay == DisplayTableRowGroup || groupDisplay == DisplayTableHeaderGroup ||
                groupDisplay == DisplayTableFooterGroup) &&
               !LooksAtLaterNodes(MasterSheet.get()) && !LooksAtLaterNodes(DocumentSheet.get()) &&
               !LooksAtLaterNodes(UserSheet.get()) && !RuleReach().Counters;
  // A style sheet in the rows reaches past them: the whole document is restyled with its rules.
  for (TQuillonElement* e : list)
    if (dynamic_cast<TQuillonHtmlTag*>(e) == nullptr || e->GetTagName() != "tr" || HoldsStyleSheets(e))
      alone = false;
  if (!alone) {
    RequestRestyle();
    return;
  }
  {
    // New elements change their display from the initial one: that is no change of the tree.
    FlagGuard styling(Rebuilding);
    {
      // The order is that of CascadeAndCompute, for the new rows alone. The sheets are already
      // parsed and carry their media state, so they are applied as they stand.
      TQuillonStylePass pass(ChildNumbering);
      for (TQuillonElement* e : list)
        e->ApplyStylesheet(*MasterSheet, TQuillonSheetOrigin::soMaster);
    }
    for (TQuillonElement* e : list)
      e->ParseAttributes();
    {
      TQuillonStylePass pass(ChildNumbering);
      for (TQuillonElement* e : list)
        e->ApplyStylesheet(*DocumentSheet, TQuillonSheetOrigin::soDocument);
    }
    {
      TQuillonStylePass pass(ChildNumbering);
      for (TQuillonElement* e : list)
        e->ApplyStylesheet(*UserSheet, TQuillonSheetOrigin::soUser);
    }
    for (TQuillonElement* e : list)
      e->ComputeStyles(true);
  }
  bool rows = true;
  // A rule can give a row another display, such as none. Such a row does not fit the short way.
  for (TQuillonElement* e : list)
    if (e->Css->Display != DisplayTableRow)
      rows = false;
  // These two sizes mark where the new boxes begin, in the group and in TableBoxes.
  const size_t first = group->Children.size();
  const size_t registered = TableBoxes.size();
  if (rows) {
    FlagGuard building(Rebuilding);
    for (TQuillonElement* e : list)
      group->AddChild(e->CreateRenderItem(group));
    // Rows whose children are cells need nothing more than what FixupTables does to a row; a
    // table nested in a cell needs the whole of it.
    for (size_t i = registered; i < TableBoxes.size() && rows; ++i) {
      const uint8_t d = TableBoxes[i]->GetDisplay();
      if (d == DisplayTableRow)
        WrapChildren(TableBoxes[i], DisplayTableCell, "table-cell");
      else if (d != DisplayTableCell)
        rows = false;
    }
  }
  // The list serves the fixing of new boxes only. Plain pointers left in it could outlive their
  // boxes.
  TableBoxes.resize(registered);
  // Each new row must have given one box and the table must accept them; otherwise the restyle
  // discards this attempt and builds all boxes again.
  if (!rows || group->Children.size() != first + list.size() || !table->AppendRows(group, first)) {
    RequestRestyle();
    return;
  }
  if (kept.Pass != 0) {
    // Render later visits just these boxes. Boxes is brought up to date because the rows made new
    // ones, but Change is left alone: if something raised ChangeCount meanwhile, Render will drop
    // the facts.
    for (size_t i = first; i < group->Children.size(); ++i)
      kept.Appended.push_back(group->Children[i].get());
    kept.Boxes = RootRenderItem->BoxesMadeAndFreed();
  }
  if (OnChange)
    OnChange(this);
}

void TQuillonDocument::RemoveElement(TQuillonElement* element)
{
  if (!element || IsGeneratedElement(element))
    return;
  if (RemoveRowLocally(element))
    return;
  // Passes the hover and the press above the element before the element leaves its parent.
  DeleteElementTree(element);
  RequestRestyle();
}

// Must be called while the element still hangs in the tree. If it has no parent, the hover becomes
// null.
void TQuillonDocument::PassPointerAbove(const TQuillonElement* element)
{
  if (!element)
    return;
  if (HoverElement && (HoverElement == element || HoverElement->IsDescendantOf(element)))
    HoverElement = element->Parent;
  // pressedAbove_ stands in once the pressed element is gone, so removals can follow one another:
  // after a pressed button goes its parent is kept, and when that goes too, the parent above it.
  TQuillonElement* pressed = PressedElement != nullptr ? PressedElement : pressedAbove_;
  if (pressed && (pressed == element || pressed->IsDescendantOf(element))) {
    PressedElement = nullptr;
    pressedAbove_ = element->Parent;
  }
}

void TQuillonDocument::DeleteElementTree(TQuillonElement* element)
{
  if (!element)
    return;
  PassPointerAbove(element);
  if (element->Parent)
    element->Parent->RemoveChild(element);
  // Children are plain pointers, as elements_ owns the elements, so the subtree has to be
  // collected by hand. An explicit stack keeps a deep tree from using up the call stack.
  std::unordered_set<const TQuillonElement*> doomed;
  std::vector<const TQuillonElement*> stack{element};
  while (!stack.empty()) {
    const TQuillonElement* e = stack.back();
    stack.pop_back();
    if (!doomed.insert(e).second)
      continue;
    for (const TQuillonElement* c : e->Children)
      stack.push_back(c);
  }
  EraseElements(doomed);
}

void TQuillonDocument::ForgetElement(const TQuillonElement* element)
{
  // An element freed on its own passes the hover to its parent; one freed with its subtree is
  // seen to by EraseElements.
  if (HoverElement == element)
    HoverElement = element->Parent;
  if (PressedElement == element || pressedAbove_ == element)
    pressedAbove_ = element->Parent;
  for (TQuillonElement** field : {&PressedElement, &FocusedElement, &SelAnchor, &SelEnd, &WordAnchor,
                                  &TitleElement})
    if (*field == element)
      *field = nullptr;
  SelectedSet.erase(element);
  // Entries are blanked, not erased, so the list keeps its length and order; whoever walks it has
  // to expect null.
  if (!stateChanged_.empty())
    std::replace(stateChanged_.begin(), stateChanged_.end(), const_cast<TQuillonElement*>(element),
                 static_cast<TQuillonElement*>(nullptr));
}

// Frees up to units boxes or elements per call and returns true while some remain. With 3 boxes
// and 5 elements, a call with 4 frees the boxes and one element; the next frees the last 4
// elements and returns false. After the first call the document can no longer be laid out or
// drawn.
bool TQuillonDocument::FreeInParts(size_t units)
{
  if (RootRenderItem) {
    HoverElement = PressedElement = FocusedElement = SelAnchor = SelEnd = WordAnchor = TitleElement = nullptr;
    pressedAbove_ = nullptr;
    RootElement = nullptr;
    SelectedSet.clear();
    TableBoxes.clear();
    KeptFacts = {};
    // Resetting the root here would free the whole tree at once; it becomes the first entry of a
    // work list instead.
    boxesToFree_.push_back(std::move(RootRenderItem));
  }
  for (; units > 0 && !boxesToFree_.empty(); --units) {
    std::unique_ptr<TQuillonRenderBox> box = std::move(boxesToFree_.back());
    boxesToFree_.pop_back();
    // The children are moved out first, so that the end of this block frees one box and not its
    // whole subtree.
    for (std::unique_ptr<TQuillonRenderBox>& child : box->Children)
      boxesToFree_.push_back(std::move(child));
    box->Children.clear();
    box->FreedApart = true;
  }
  if (!boxesToFree_.empty())
    return true;
  RootElement = nullptr;
  // Elements go only after the last box, since boxes refer to them.
  for (; units > 0 && !elements_.empty(); --units)
    elements_.pop_back();
  return !elements_.empty();
}

// ---------------------------------------------------------------------------------------------
// Fonts and lengths

void* TQuillonDocument::GetFont(const TQuillonFontDescription& description, TQuillonFontMetrics& metrics)
{
  // Size 0 gives no font and empty metrics, and nothing is cached for it.
  if (description.Size == 0) {
    metrics = TQuillonFontMetrics{};
    return nullptr;
  }
  const std::string key = description.GetKey();
  auto it = fontCache_.find(key);
  // Descriptions with the same key share one font, which the document keeps until its end. A null
  // font is cached too, so the container is not asked again for one it could not make.
  if (it == fontCache_.end()) {
    FontItem item;
    if (Container)
      item.Font = Container->CreateFont(description, this, item.Metrics);
    it = fontCache_.emplace(key, item).first;
  }
  metrics = it->second.Metrics;
  return it->second.Font;
}

// Predefined lengths, which are keywords and not numbers, give 0: a caller that must tell them
// from a true 0 has to check beforehand. View units use the media features as last read by the
// cascade.
float TQuillonDocument::CssLengthToPixels(const TQuillonCssLength& length, const TQuillonFontMetrics& metrics,
                                          float base) const
{
  if (length.IsPredefined())
    return 0;
  using U = TQuillonCssUnits;
  const double v = length.GetValue();
  const double vw = MediaFeatures.Width, vh = MediaFeatures.Height;
  double px = 0;
  switch (length.GetUnits()) {
  case U::cssUnitsPercentage:
    px = length.CalcPercent(base);
    break;
  case U::cssUnitsIn:
    // An inch is 96 px, and the other absolute units follow from it: 72pt and 2.54cm both give 96.
    px = v * 96;
    break;
  case U::cssUnitsCm:
    px = v * 96 / 2.54;
    break;
  case U::cssUnitsMm:
    px = v * 96 / 25.4;
    break;
  case U::cssUnitsPt:
    px = v * 96 / 72;
    break;
  case U::cssUnitsPc:
    px = v * 16;
    break;
  case U::cssUnitsEm:
    px = v * metrics.FontSize;
    break;
  case U::cssUnitsEx:
    px = v * metrics.XHeight;
    break;
  case U::cssUnitsCh:
    px = v * metrics.ChWidth;
    break;
  case U::cssUnitsRem:
    // Without a styled root element, 1rem counts as 16 px.
    px = v * (RootElement && RootElement->Css ? RootElement->Css->FontSize.GetValue() : 16.0f);
    break;
  case U::cssUnitsVw:
  case U::cssUnitsCqw:
  case U::cssUnitsCqi:
    // Container units are measured against the view, just like view units: with a width of 800,
    // both 50vw and 50cqw give 400.
    px = v * vw / 100;
    break;
  case U::cssUnitsVh:
  case U::cssUnitsCqh:
  case U::cssUnitsCqb:
    px = v * vh / 100;
    break;
  case U::cssUnitsVmin:
  case U::cssUnitsCqmin:
    px = v * std::min(vw, vh) / 100;
    break;
  case U::cssUnitsVmax:
  case U::cssUnitsCqmax:
    px = v * std::max(vw, vh) / 100;
    break;
  default:
    px = v;
    break;
  }
  return ClampLengthValue(static_cast<float>(px));
}

// ---------------------------------------------------------------------------------------------
// The render tree

void TQuillonDocument::InvalidateLayout()
{
  // While a layout is pending, further calls do nothing, so OnChange is raised once for a whole
  // series of changes.
  if (Rebuilding || LayoutPending)
    return;
  ++ChangeCount;
  LayoutPending = true;
  if (OnChange)
    OnChange(this);
}

void TQuillonDocument::BuildRenderTree()
{
  ++ChangeCount;
  // Table boxes register themselves in this list while the tree is made, and FixupTables works
  // through it. It is emptied again before FixupBoxes, which may replace boxes.
  TableBoxes.clear();
  RootRenderItem = RootElement ? RootElement->CreateRenderItem(nullptr) : nullptr;
  FixupTables();
  TableBoxes.clear();
  if (RootRenderItem) {
    TQuillonRenderBox* replacement = RootRenderItem->FixupBoxes();
    // The document takes over the box returned here and frees the former root.
    if (replacement && replacement != RootRenderItem.get())
      RootRenderItem.reset(replacement);
  }
}

// Makes the boxes anew and keeps the styles, unlike Restyle. The anonymous elements belonged to
// the old boxes and go with them. BuildRenderTree raises ChangeCount, which ends the kept facts.
void TQuillonDocument::RebuildRenderTree()
{
  LayoutPending = false;
  if (!RootElement)
    return;
  FlagGuard rebuilding(Rebuilding);
  FreeRenderTree();
  FixedBoxes.clear();
  TableBoxes.clear();
  RemoveAnonymousElements();
  BuildRenderTree();
}

float TQuillonDocument::Render(float maxWidth)
{
  if (!RootElement)
    return 0;
  if (LayoutPending)
    RebuildRenderTree();
  if (!RootRenderItem)
    return 0;
  TQuillonPosition client;
  if (Container)
    Container->GetClientRect(client);
  TQuillonContainingBlock cb;
  cb.Init();
  cb.Width = MakeTypedSize(maxWidth, 0);
  cb.Height = MakeTypedSize(client.Height, 0);
  // Rows appended since the last layout, and nothing else: what it learnt of the tree holds but
  // for them.
  TKeptTreeFacts& kept = KeptFacts;
  // The facts hold if rows were added or removed and neither count has moved since. KeepTreeFacts
  // stands last because it acts on the boxes, and so runs only when the tests before it have
  // passed.
  const bool keeps = kept.Pass != 0 && (!kept.Appended.empty() || kept.Removed) && kept.Change == ChangeCount &&
                     kept.Boxes == RootRenderItem->BoxesMadeAndFreed() &&
                     RootRenderItem->KeepTreeFacts(kept.Appended, kept.Pass);
  if (keeps)
    ++LayoutsFromKeptFacts;
  const float width = RootRenderItem->Render(0, 0, cb, nullptr, 0);
  bool positioned = kept.Positioned;
  // With kept facts, looking through the appended boxes is enough; if that fails, the whole tree
  // is walked as usual.
  if (!keeps || !RootRenderItem->CollectAppendedPositionedBoxes(kept.Appended, positioned))
    positioned = RootRenderItem->CollectPositionedBoxes();
  if (positioned) {
    FixedBoxes.clear();
    RootRenderItem->LayoutPositionedBoxes(nullptr);
  }
  // Facts carried over stay tied to the pass they were learnt in; a full layout begins with its
  // own number.
  const uint64_t pass = keeps ? kept.Pass : RootRenderItem->LatestLayoutPass();
  TQuillonSizeF size;
  RootRenderItem->CalcContentSize(size, 0, 0);
  // Ends what the earlier call with kept.Appended began, so that a later layout does not lean on
  // it unasked.
  RootRenderItem->KeepTreeFacts({}, 0);
  ContentWidth = size.Width;
  ContentHeight = size.Height;
  kept.Appended.clear();
  kept.Removed = false;
  kept.Pass = pass;
  // Stored after the layout, since the layout itself may make boxes or raise the count. Values
  // taken before it would fail the comparison next time.
  kept.Change = ChangeCount;
  kept.Boxes = RootRenderItem->BoxesMadeAndFreed();
  kept.Positioned = positioned;
  return width;
}

// Paints the boxes as they stand. A pending layout is not carried out here but by Render.
void TQuillonDocument::Draw(void* hdc, float x, float y, const TQuillonPosition* clip)
{
  if (!RootElement || !RootRenderItem)
    return;
  RootElement->Draw(hdc, x, y, clip, RootRenderItem.get());
  RootRenderItem->DrawStacked(hdc, x, y, clip, true);
}

namespace {

// Header and footer groups pass as row groups, so a table does not wrap them once more.
bool IsProperChild(uint8_t display, uint8_t wanted)
{
  return display == wanted || (wanted == DisplayTableRowGroup &&
                               (display == DisplayTableFooterGroup || display == DisplayTableHeaderGroup));
}

bool IsIgnorableBox(const TQuillonRenderBox* box) { return !box->Element || box->Element->IsIgnorable(); }

}  // namespace

TQuillonElement* TQuillonDocument::MakeAnonymous(TQuillonElement* parent, std::string_view displayName)
{
  std::unique_ptr<TQuillonHtmlTag> anonymous =
      TQuillonHtmlTag::CreateAnonymous(parent, "display:" + std::string(displayName));
  // The flag lets RemoveAnonymousElements find the element later. The tag id is not enough for
  // that, as WrapChildren gives anonymous cells a tag name.
  anonymous->IsAnonymous = true;
  return AddElement(std::move(anonymous));
}

// Puts each run of children that do not fit into an anonymous wrapper. For a row holding text,
// cell, text, text the first text gets a cell, the cell stays, and the last two share another:
// four children become three.
void TQuillonDocument::WrapChildren(TQuillonRenderBox* box, uint8_t wanted, std::string_view displayName)
{
  std::vector<TQuillonRenderBox*> run;
  size_t runStart = 0;
  size_t i = 0;
  auto closeRun = [&]() {
    TQuillonElement* anonymous = MakeAnonymous(box->Element, displayName);
    TQuillonRenderBoxClass boxClass = TQuillonRenderBoxClass::rbTablePart;
    // The kind of box follows the display the anonymous element came out with, not the wanted
    // argument.
    const uint8_t display = anonymous->Css->Display;
    if (display == DisplayTableCell) {
      boxClass = TQuillonRenderBoxClass::rbBlock;
      anonymous->SetTagName("table_cell");
    } else if (display == DisplayTableRow) {
      boxClass = TQuillonRenderBoxClass::rbTableRow;
    }
    std::unique_ptr<TQuillonRenderBox> wrapper = CreateRenderBox(boxClass, anonymous);
    if (!wrapper) {
      run.clear();
      // Without a wrapper the children stay where they are, and moving i to the end stops the
      // outer loop.
      i = box->Children.size();
      return;
    }
    // Move, do not free: the run's boxes leave box's list in one pass, in order.
    const std::unordered_set<const TQuillonRenderBox*> inRun(run.begin(), run.end());
    std::vector<std::unique_ptr<TQuillonRenderBox>> kept;
    kept.reserve(box->Children.size());
    for (auto& child : box->Children)
      if (inRun.count(child.get()))
        wrapper->AddChild(std::move(child));
      else
        kept.push_back(std::move(child));
    box->Children = std::move(kept);
    // A registered wrapper is itself checked in the next round of FixupTablesFrom.
    RegisterRenderItem(wrapper.get());
    runStart = std::min(runStart, box->Children.size());
    box->InsertChild(runStart, std::move(wrapper));
    // Goes on right behind the wrapper. The children of the run have left the list, so the old
    // value of i would skip some.
    i = runStart + 1;
    runStart = i;
    run.clear();
  };
  while (i < box->Children.size()) {
    TQuillonRenderBox* child = box->Children[i].get();
    const uint8_t display = child->GetDisplay();
    if (IsProperChild(display, wanted)) {
      if (!run.empty())
        closeRun();
      else
        ++i;
    } else if (IsIgnorableBox(child) && run.empty()) {
      // Ignorable boxes before a run stay outside, so that blank space alone makes no wrapper.
      // Inside a run they are taken along.
      ++i;
    } else if (wanted == DisplayTableRowGroup && (display == DisplayTableCaption || display == DisplayTableColumn ||
                                                  display == DisplayTableColumnGroup)) {
      // Captions and columns stay directly in the table and do not end a run: row, caption, row
      // becomes one group with both rows, followed by the caption.
      ++i;
    } else {
      if (run.empty())
        runStart = i;
      run.push_back(child);
      ++i;
    }
  }
  if (!run.empty())
    closeRun();
}

// Wraps the box, together with fitting neighbours, when its parent is of the wrong kind. A root
// box has no parent and is left alone.
void TQuillonDocument::EnsureParent(TQuillonRenderBox* box, uint8_t wanted, std::string_view displayName)
{
  TQuillonRenderBox* parent = box->Parent;
  if (!parent)
    return;
  const uint8_t pd = parent->GetDisplay();
  if (pd == wanted ||
      (wanted == DisplayTableRowGroup && (pd == DisplayTableFooterGroup || pd == DisplayTableHeaderGroup)))
    return;
  const int32_t idx = parent->IndexOfChild(box);
  if (idx < 0)
    return;
  const uint8_t d = box->GetDisplay();
  // Neighbours with the same display, and ignorable boxes between them, share the wrapper. Two
  // stray cells get one row, and the visit to the second finds that row as its parent and returns.
  auto joins = [&](const TQuillonRenderBox* b) { return IsIgnorableBox(b) || b->GetDisplay() == d; };
  size_t first = static_cast<size_t>(idx), last = static_cast<size_t>(idx);
  while (first > 0 && joins(parent->Children[first - 1].get()))
    --first;
  while (last + 1 < parent->Children.size() && joins(parent->Children[last + 1].get()))
    ++last;
  TQuillonElement* anonymous = MakeAnonymous(parent->Element, displayName);
  TQuillonRenderBoxClass boxClass = TQuillonRenderBoxClass::rbTablePart;
  const uint8_t display = anonymous->Css->Display;
  if (display == DisplayInlineTable || display == DisplayTable)
    boxClass = TQuillonRenderBoxClass::rbTable;
  else if (display == DisplayTableRow)
    boxClass = TQuillonRenderBoxClass::rbTableRow;
  std::unique_ptr<TQuillonRenderBox> wrapper = CreateRenderBox(boxClass, anonymous);
  // Nothing has been moved yet, so the parent's children are unchanged on this way out.
  if (!wrapper)
    return;
  // Moving leaves null entries behind, which the erase below removes before the wrapper takes
  // their place.
  for (size_t k = first; k <= last; ++k)
    wrapper->AddChild(std::move(parent->Children[k]));
  parent->Children.erase(parent->Children.begin() + static_cast<std::ptrdiff_t>(first),
                         parent->Children.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  RegisterRenderItem(wrapper.get());
  parent->InsertChild(first, std::move(wrapper));
}

// Repeats four passes, from tables inward to cells, until a round registers no new box. A stray
// cell in a block gets a row in round one, a row group in round two and a table in round three;
// round four adds nothing and ends the loop. Boxes before first are left out.
void TQuillonDocument::FixupTablesFrom(size_t first)
{
  for (;;) {
    const size_t before = TableBoxes.size();
    auto pass = [&](auto&& visit) {
      // Boxes registered during a pass wait for the next one.
      const std::vector<TQuillonRenderBox*> boxes(TableBoxes.begin() + static_cast<std::ptrdiff_t>(
                                                                           std::min(first, TableBoxes.size())),
                                                  TableBoxes.end());
      for (TQuillonRenderBox* box : boxes)
        visit(box, box->GetDisplay());
    };
    pass([&](TQuillonRenderBox* box, uint8_t d) {
      if (d == DisplayInlineTable || d == DisplayTable)
        WrapChildren(box, DisplayTableRowGroup, "table-row-group");
    });
    pass([&](TQuillonRenderBox* box, uint8_t d) {
      if (d == DisplayTableFooterGroup || d == DisplayTableHeaderGroup || d == DisplayTableRowGroup) {
        // EnsureParent accepts the exact display alone and would put a second table inside an
        // inline one, so that case is kept from it.
        if (box->Parent && box->Parent->GetDisplay() != DisplayInlineTable)
          EnsureParent(box, DisplayTable, "table");
        WrapChildren(box, DisplayTableRow, "table-row");
      }
    });
    pass([&](TQuillonRenderBox* box, uint8_t d) {
      if (d == DisplayTableRow) {
        EnsureParent(box, DisplayTableRowGroup, "table-row-group");
        WrapChildren(box, DisplayTableCell, "table-cell");
      }
    });
    pass([&](TQuillonRenderBox* box, uint8_t d) {
      if (d == DisplayTableCell)
        EnsureParent(box, DisplayTableRow, "table-row");
    });
    if (TableBoxes.size() == before)
      break;
  }
}
