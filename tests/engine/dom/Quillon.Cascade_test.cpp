/*
 * Builds small trees, applies parsed sheets to them and checks the computed styles, the recorded
 * selectors and the generated elements that result. The usual order is fixed: ApplyStylesheet
 * records on the elements the selectors that match, ComputeStyles turns the records into Css
 * values, and after a mouse event UpdateStateStyles restyles and answers whether anything changed.
 * The last two tests load whole pages through a container instead, because they look at how
 * siblings are numbered during a style pass.
 */
#include <gtest/gtest.h>

#include "DomFixture.h"
#include "ElementUnits.h"
#include "Quillon.ChildNumbering.h"
#include "Quillon.CssSelector.h"
#include "Quillon.StringId.h"
#include "TestContainer.h"

using namespace domtest;

namespace {

// With sorted false the selectors stay as parsed, which is the unindexed sheet that one test below
// needs; the others want SortSelectors to have run before the sheet is applied.
std::unique_ptr<TQuillonStylesheet> Sheet(const std::string& text, bool sorted = true)
{
  auto sheet = std::make_unique<TQuillonStylesheet>();
  sheet->Parse(text, std::string(), 0, nullptr, true);
  if (sorted)
    sheet->SortSelectors();
  return sheet;
}

// Compares the three colour channels only; alpha is left out.
bool ColorIs(const TQuillonElement* e, uint8_t r, uint8_t g, uint8_t b)
{
  const TQuillonWebColor& c = e->Css->Color;
  return c.R == r && c.G == g && c.B == b;
}

// A cell that declares a default alignment through a presentational attribute.
class AlignedCell : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  // Adds the declaration as not important, and adds nothing when the attribute is missing or
  // empty. It runs from ParseAttributes, so the moment a test calls that decides where the
  // alignment stands among the sheets.
  void ParseOwnAttributes() override
  {
    const std::string align = GetAttr("align", "");
    if (!align.empty())
      DeclaredForWrite().AddPropertyText(qsid_text_align, align, std::string(), false);
  }
};

}  // namespace

TEST(Cascade, SpecificityImportanceOrderInheritanceAndStyleAttribute)
{
  TQuillonDocument doc;
  Build(doc, R"H(<!DOCTYPE html><div id=d class=box><p id=p class=x>t</p><p id=q style="color: rgb(0,0,9)">u</p>
<span id=s class="x x">v</span></div>)H");
  auto sheet = Sheet(R"(
    #p { color: rgb(1,0,0) }
    p.x { color: rgb(2,0,0) }
    p { color: rgb(3,0,0) }
    .box { color: rgb(4,0,0); display: block }
    span { color: rgb(5,0,0) !important }
    span.x { color: rgb(6,0,0) }
    p { font-size: 20px }
    p { font-size: 30px }
    #q { color: rgb(7,0,0) }
  )");
  doc.RootElement->ApplyStylesheet(*sheet, TQuillonSheetOrigin::soDocument);
  doc.RootElement->ComputeStyles(true);

  EXPECT_TRUE(ColorIs(ById(doc, "p"), 1, 0, 0));  // the id beats the class and the tag
  EXPECT_TRUE(ColorIs(ById(doc, "s"), 5, 0, 0));  // !important beats specificity
  EXPECT_TRUE(ColorIs(ById(doc, "q"), 0, 0, 9));  // the style attribute comes last
  EXPECT_TRUE(ColorIs(ById(doc, "d"), 4, 0, 0));
  EXPECT_EQ(ById(doc, "p")->Css->GetFontSize(), 30);  // the later rule wins
  EXPECT_EQ(ById(doc, "d")->Css->Display, DisplayBlock);
  // A class written twice records its selector once.
  ASSERT_TRUE(ById(doc, "s")->UsedSelectors);
  // The two are span and span.x. The class attribute names x twice, so a lookup by class that did
  // not check for repeats would record span.x again and give three.
  EXPECT_EQ(ById(doc, "s")->UsedSelectors->size(), 2u);
}

// A sheet without indexes is applied in source order, still skipping selectors whose first
// condition is a class the element lacks.
TEST(Cascade, UnindexedSheetAppliesInSourceOrder)
{
  TQuillonDocument doc;
  Build(doc, "<!DOCTYPE html><p id=p class=x>t</p><p id=q>u</p>");
  auto sheet = Sheet("#p { color: rgb(1,0,0) } p.x { color: rgb(2,0,0) } .x { font-size: 30px }", false);
  doc.RootElement->ApplyStylesheet(*sheet, TQuillonSheetOrigin::soDocument);
  doc.RootElement->ComputeStyles(true);
  // The class rule wins over the id here only because it comes later: without SortSelectors,
  // specificity does not reorder the rules. The sorted sheet in the test above gives the id's
  // colour instead.
  EXPECT_TRUE(ColorIs(ById(doc, "p"), 2, 0, 0));
  EXPECT_EQ(ById(doc, "p")->Css->GetFontSize(), 30);
  // No selector matches q, so its list is never made and the pointer stays null.
  EXPECT_EQ(ById(doc, "q")->UsedSelectors, nullptr);
}

TEST(Cascade, InheritedValuesComeFromTheParentsComputedStyle)
{
  TQuillonDocument doc;
  Build(doc, R"(<!DOCTYPE html><div id=d><span id=s>x</span><b id=b>y</b></div>)");
  // Colour and font size pass down by themselves, while a border colour does not, so b has to ask
  // for it with inherit.
  auto sheet = Sheet("div { color: rgb(9,8,7); border-left-color: rgb(1,2,3); font-size: 24px }"
                     " b { border-left-color: inherit }");
  doc.RootElement->ApplyStylesheet(*sheet, TQuillonSheetOrigin::soDocument);
  doc.RootElement->ComputeStyles(true);
  EXPECT_TRUE(ColorIs(ById(doc, "s"), 9, 8, 7));
  EXPECT_EQ(ById(doc, "s")->Css->GetFontSize(), 24);
  const TQuillonWebColor& c = ById(doc, "b")->Css->Borders.Left.Color;
  EXPECT_EQ(c.R, 1);
  EXPECT_EQ(c.B, 3);
}

TEST(Cascade, HoverRuleAppliesAfterStateRestyleAndStopsAfterLeaving)
{
  TQuillonDocument doc;
  Build(doc, R"(<!DOCTYPE html><p><a id=a href=#>x</a><b id=b>y</b></p>)");
  auto sheet = Sheet("a { color: rgb(1,1,1) } a:hover { color: rgb(2,2,2) } p:hover b { color: rgb(3,3,3) }");
  doc.RootElement->ApplyStylesheet(*sheet, TQuillonSheetOrigin::soDocument);
  doc.RootElement->ComputeStyles(true);
  auto* a = ById(doc, "a");
  ASSERT_TRUE(a->UsedSelectors);
  // The two are a and a:hover, in that order, so index 1 is the hover rule. It is recorded even
  // while it does not apply, which lets a later restyle switch it on without going through the
  // sheet again.
  ASSERT_EQ(a->UsedSelectors->size(), 2u);
  EXPECT_FALSE((*a->UsedSelectors)[1].Applied);  // recorded, not applied
  EXPECT_TRUE(ColorIs(a, 1, 1, 1));
  EXPECT_FALSE(doc.RootElement->UpdateStateStyles());

  // Only the link is entered, yet p:hover has to match as well, since hovering an element also
  // hovers its ancestors.
  ASSERT_TRUE(a->OnMouseOver());
  EXPECT_TRUE(doc.RootElement->UpdateStateStyles());
  EXPECT_TRUE((*a->UsedSelectors)[1].Applied);
  EXPECT_TRUE(ColorIs(a, 2, 2, 2));
  EXPECT_TRUE(ColorIs(ById(doc, "b"), 3, 3, 3));  // an ancestor's hover restyles the descendant

  ASSERT_TRUE(a->OnMouseLeave());
  EXPECT_TRUE(doc.RootElement->UpdateStateStyles());
  EXPECT_TRUE(ColorIs(a, 1, 1, 1));
  EXPECT_FALSE(ColorIs(ById(doc, "b"), 3, 3, 3));
}

TEST(Cascade, TextElementsAreNotRestyled)
{
  TQuillonDocument doc;
  Build(doc, "<!DOCTYPE html><p>text</p>");
  TQuillonElement* text = nullptr;
  std::vector<TQuillonElement*> ps;
  doc.RootElement->QuerySelectorAll(ParseSelectorText("p", 0, false), ps);
  ASSERT_EQ(ps.size(), 1u);
  text = ps[0]->Children[0];
  ASSERT_TRUE(text->IsText());
  EXPECT_FALSE(text->UpdateStateStyles());
}

// After a state restyle of a row, a cell's presentational alignment must not climb over the
// author rule that set it: presentational hints come before the document's rules.
TEST(Cascade, RestyleKeepsAuthorRulesAfterPresentationalDeclarations)
{
  TQuillonDocument doc;
  // The row is put together by hand, because the cell must be an AlignedCell and Build is given
  // only markup.
  auto* root = static_cast<TQuillonHtmlTag*>(doc.AddElement(std::make_unique<TQuillonHtmlTag>(&doc)));
  root->SetTagName("tr");
  doc.RootElement = root;
  auto* cell = static_cast<TQuillonHtmlTag*>(doc.AddElement(std::make_unique<AlignedCell>(&doc)));
  cell->SetTagName("td");
  cell->SetAttr("align", "center");
  root->AppendChild(cell);

  auto master = Sheet("td { text-align: left; color: rgb(0,0,1) }");
  auto author = Sheet("td { text-align: right } tr:hover { color: rgb(5,5,5) }");
  root->ApplyStylesheet(*master, TQuillonSheetOrigin::soMaster);
  // The order of these three calls is what is tested: master sheet, then attributes, then author
  // sheet. The cell collects left, center and right in turn, and the last one stands.
  root->ParseAttributes();
  root->ApplyStylesheet(*author, TQuillonSheetOrigin::soDocument);
  root->ComputeStyles(true);
  constexpr uint8_t right = 1;
  EXPECT_EQ(cell->Css->TextAlign, right);

  // Entering the cell hovers the row too, so tr:hover restyles the root. The cell is then computed
  // again from its declarations, and its center must not end up after the author's right.
  ASSERT_TRUE(cell->OnMouseOver());
  EXPECT_TRUE(root->UpdateStateStyles());
  EXPECT_TRUE(ColorIs(root, 5, 5, 5));
  EXPECT_EQ(cell->Css->TextAlign, right);

  // Presentational declarations still beat the master sheet.
  auto* plain = static_cast<TQuillonHtmlTag*>(doc.AddElement(std::make_unique<AlignedCell>(&doc)));
  plain->SetTagName("td");
  plain->SetAttr("align", "center");
  plain->SetAttr("id", "plain");
  root->AppendChild(plain);
  // Clears both the computed styles and the recorded selectors of the two old elements, so that
  // nothing of the author sheet is left. That sheet is not applied again, which leaves only the
  // master's left for the attribute's center to beat.
  root->ResetCachedStyles();
  cell->ResetCachedStyles();
  root->FreeUsedSelectors();
  cell->FreeUsedSelectors();
  root->ApplyStylesheet(*master, TQuillonSheetOrigin::soMaster);
  root->ParseAttributes();
  root->ComputeStyles(true);
  plain->RefreshStyles();
  plain->ComputeStyles(false);
  constexpr uint8_t center = 2;
  EXPECT_EQ(plain->Css->TextAlign, center);
}

namespace {

// The document takes ownership and the caller gets a plain pointer. The element is not attached to
// its owner here; the tag id is what marks it as the before or the after one.
TQuillonElement* MakeGenerated(TQuillonHtmlTag* owner, bool before)
{
  auto e = std::make_unique<TQuillonHtmlTag>(owner->Document);
  e->TagId = before ? qsid__tag_before : qsid__tag_after;
  return owner->Document->AddElement(std::move(e));
}

}  // namespace

TEST(Cascade, GeneratedElements)
{
  // Must be installed before the sheets are applied, since a rule with content makes its element
  // through this factory while it is being applied.
  SetGeneratedElementFactory(MakeGenerated);
  TQuillonDocument doc;
  Build(doc, R"(<!DOCTYPE html><p id=p>x</p><div id=d>y</div>)");
  auto* p = ById(doc, "p");
  auto* d = ById(doc, "d");

  // A bare ::before styles existing generated elements only and creates none.
  doc.RootElement->ApplyStylesheet(*Sheet("::before { color: red }"), TQuillonSheetOrigin::soDocument);
  EXPECT_EQ(p->GetBeforeElement(false), nullptr);

  auto sheet = Sheet("p::before { content: 'a' } div::after { content: 'b'; color: rgb(1,2,3) }");
  doc.RootElement->ApplyStylesheet(*sheet, TQuillonSheetOrigin::soDocument);
  // Has no content of its own, but the div's after element exists by now, so the bare selector
  // finds it and sets its size.
  doc.RootElement->ApplyStylesheet(*Sheet("::after { font-size: 40px }"), TQuillonSheetOrigin::soUser);
  TQuillonElement* before = p->GetBeforeElement(false);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(p->Children.front(), before);
  TQuillonElement* after = d->GetAfterElement(false);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(d->Children.back(), after);
  doc.RootElement->ComputeStyles(true);
  EXPECT_TRUE(ColorIs(after, 1, 2, 3));
  EXPECT_EQ(after->Css->GetFontSize(), 40);
  EXPECT_EQ(Query(doc, "p:empty"), "");

  // content: none removes the existing element.
  p->ApplyStylesheet(*Sheet("p::before { content: none }"), TQuillonSheetOrigin::soDocument);
  EXPECT_EQ(p->GetBeforeElement(false), nullptr);
  // The pointer can still be read after the removal because the document owns the element; removal
  // only detaches it from the tree.
  EXPECT_EQ(before->Parent, nullptr);
  SetGeneratedElementFactory(nullptr);
}

TEST(ElementPredicates, FormattingContexts)
{
  TQuillonDocument doc;
  Build(doc, R"(<!DOCTYPE html><div id=flex><div id=item></div></div><div id=block><div id=plain></div>
<div id=floated></div><div id=abs></div><div id=clip></div></div><div id=gone><span id=hidden></span></div>)");
  auto sheet = Sheet("div { display: block } #flex { display: flex } #floated { float: left }"
                     " #abs { position: absolute } #clip { overflow: hidden } #gone { display: none }");
  doc.RootElement->ApplyStylesheet(*sheet, TQuillonSheetOrigin::soDocument);
  doc.RootElement->ComputeStyles(true);
  // The item has no special style of its own and counts because its parent is a flex container,
  // whereas plain is an ordinary block in a block.
  EXPECT_TRUE(ById(doc, "item")->EstablishesFormattingContext());
  EXPECT_FALSE(ById(doc, "plain")->EstablishesFormattingContext());
  EXPECT_TRUE(ById(doc, "floated")->EstablishesFormattingContext());
  EXPECT_TRUE(ById(doc, "abs")->EstablishesFormattingContext());
  EXPECT_TRUE(ById(doc, "clip")->EstablishesFormattingContext());
  EXPECT_TRUE(doc.RootElement->EstablishesFormattingContext());
  EXPECT_FALSE(ById(doc, "abs")->IsInFlow());
  EXPECT_TRUE(ById(doc, "plain")->IsBlockLevel());
  // The span itself does not set display; it is hidden through its parent, so the check has to
  // look at ancestors.
  EXPECT_TRUE(ById(doc, "hidden")->IsHidden());
  EXPECT_FALSE(ById(doc, "plain")->IsHidden());
  EXPECT_TRUE(ById(doc, "gone")->IsIgnorable());
}

TEST(Cascade, GeneratedContentRulesDoNotKeepReportingStateChanges)
{
  SetGeneratedElementFactory(MakeGenerated);
  TQuillonDocument doc;
  Build(doc, R"(<!DOCTYPE html><p id=p>x</p>)");
  auto sheet = Sheet("p::before { content: 'a' } p:hover { color: rgb(1,1,1) }");
  doc.RootElement->ApplyStylesheet(*sheet, TQuillonSheetOrigin::soDocument);
  doc.RootElement->ComputeStyles(true);
  auto* p = ById(doc, "p");
  ASSERT_TRUE(p->OnMouseOver());
  EXPECT_TRUE(doc.RootElement->UpdateStateStyles());
  EXPECT_TRUE(ColorIs(p, 1, 1, 1));
  // The p::before rule stays recorded on p beside the hover rule. If it were taken for a rule
  // whose state had just changed, each further call would answer true and restyle for nothing.
  EXPECT_FALSE(doc.RootElement->UpdateStateStyles());  // nothing changed since
  SetGeneratedElementFactory(nullptr);
}

namespace {

// A list item that counts the selector lists it is matched against.
class CountingItem : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  // Shared by all items, so it adds up over the whole list and has to be set to zero before a
  // measured pass.
  static inline int64_t ListMatches = 0;
  int MatchesSelectorList(const TQuillonCssSelectorList* list, bool pseudo) override
  {
    ++ListMatches;
    return TQuillonHtmlTag::MatchesSelectorList(list, pseudo);
  }
};

class CountingContainer : public wltest::TestContainer {
public:
  TQuillonElement* CreateElement(const std::string& tagName, const std::vector<TQuillonHtmlAttribute>&,
                                 TQuillonDocument* doc) override
  {
    // Only list items are replaced by the counting class; null for other tags leaves their class
    // to the engine.
    return tagName == "li" ? new CountingItem(doc) : nullptr;
  }
};

}  // namespace

// nth-child with nested "of" lists: in a style pass each list is matched once against each
// sibling, however deep the lists nest and however many siblings ask, and the children it
// numbers so match as they match one by one outside a pass.
TEST(Cascade, NthChildOfListsAreMatchedOncePerSiblingInAPass)
{
  ElementUnits units;
  constexpr int Siblings = 24;
  for (int depth = 1; depth <= 4; ++depth) {
    SCOPED_TRACE(depth);
    std::string selector = ".a";
    // Wraps the selector once per level, alternating the two pseudo-classes. Depth 2 gives
    // :nth-last-child(2n+1 of :nth-child(odd of .a)).
    for (int level = 0; level < depth; ++level)
      selector = level % 2 ? ":nth-last-child(2n+1 of " + selector + ")" : ":nth-child(odd of " + selector + ")";
    std::string page = "<!DOCTYPE html><style>li" + selector + " { color: rgb(9,9,9) }</style><ul>";
    // Marks 10 of the 24 items: 0, 3, 6, 7, 9, 12, 14, 15, 18 and 21. At depth 1 the odd ones
    // among them match, which are items 0, 6, 9, 14 and 18.
    for (int i = 0; i < Siblings; ++i)
      page += i % 3 == 0 || i % 7 == 0 ? "<li class=a>x</li>" : "<li>x</li>";
    page += "</ul>";
    CountingContainer container;
    auto doc = TQuillonDocument::CreateFromString(page, &container, "", "");
    // Reset after loading, so that only the matching done by Restyle is counted.
    CountingItem::ListMatches = 0;
    doc->Restyle();
    // One match per sibling and list would be 24 at depth 1, and the limit of 48 leaves room for
    // twice that. If each item numbered its siblings anew, it could reach 24 times 24, or 576.
    EXPECT_LE(CountingItem::ListMatches, 2 * Siblings * depth);

    // Outside a pass every child numbers its siblings itself: the answers agree.
    const TQuillonCssSelectorList list = ParseSelectorText("li" + selector, 0, false);
    ASSERT_EQ(list.size(), 1u);
    int matched = 0;
    for (const auto& e : doc->Elements())
      if (e->GetTagName() == "li") {
        const bool matches = e->MatchesSelector(*list[0], true) != 0;
        EXPECT_EQ(ColorIs(e.get(), 9, 9, 9), matches) << e->Parent->Children.size();
        matched += matches ? 1 : 0;
      }
    // Guards the comparison above, which would also hold if neither side matched anything.
    EXPECT_GT(matched, 0);
  }
}

// tr:nth-child(odd) over many rows: the rows are numbered once, in the cascade and at a hover.
TEST(Cascade, StructuralPseudoClassesAfterAHoverMatchAsInTheCascade)
{
  std::string page = "<!DOCTYPE html><style>tr:nth-child(odd) { color: rgb(1,2,3) } tr:hover:nth-last-child(2) "
                     "{ color: rgb(4,5,6) } tr:nth-of-type(3n) td:first-child { color: rgb(7,8,9) }</style><table>";
  for (int i = 0; i < 50; ++i)
    page += "<tr id=r" + std::to_string(i) + "><td id=c" + std::to_string(i) + ">x</td><td>y</td></tr>";
  page += "</table>";
  ElementUnits units;
  wltest::TestContainer container;
  auto doc = TQuillonDocument::CreateFromString(page, &container, "", "");
  EXPECT_TRUE(ColorIs(ById(*doc, "r0"), 1, 2, 3));
  EXPECT_FALSE(ColorIs(ById(*doc, "r1"), 1, 2, 3));
  // Ids count from 0 and children from 1, so c2 lies in the third row, which 3n selects, and c3 in
  // the fourth.
  EXPECT_TRUE(ColorIs(ById(*doc, "c2"), 7, 8, 9));
  EXPECT_FALSE(ColorIs(ById(*doc, "c3"), 7, 8, 9));
  // Row r48 is the 49th of 50: odd, and second from the end. Once hovered it matches both row
  // rules, and the hover rule wins by its extra pseudo-class.
  TQuillonElement* row = ById(*doc, "r48");
  ASSERT_TRUE(row->OnMouseOver());
  {
    // The pass works on the document's ChildNumbering, and the block ends it before the pointer is
    // checked.
    TQuillonStylePass pass(doc->ChildNumbering);
    EXPECT_TRUE(doc->RootElement->UpdateStateStyles());
  }
  EXPECT_EQ(doc->ChildNumbering, nullptr);  // the numbering lasts for the pass only
  EXPECT_TRUE(ColorIs(row, 4, 5, 6));
  EXPECT_TRUE(ColorIs(ById(*doc, "r46"), 1, 2, 3));
}
