#include <gtest/gtest.h>

#include <set>

#include "Quillon.Document.h"
#include "Quillon.HtmlTag.h"
#include "StubBoxes.h"
#include "TestContainer.h"

using namespace domtest;

namespace {

std::unique_ptr<TQuillonDocument> Load(const std::string& html, const std::string& userCss,
                                       TQuillonContainer* container = nullptr)
{
  return TQuillonDocument::CreateFromString(html, container, "", userCss);
}

// The box tree under the body's box.
std::string BodyTree(const TQuillonDocument& doc, bool spaces = false)
{
  const TQuillonRenderBox* root = doc.GetRootRenderItem();
  if (!root)
    return "-";
  for (const auto& child : root->Children)
    if (child->Element->GetTagName() == "body")
      return BoxTree(child.get(), spaces);
  return "no body in " + BoxTree(root, spaces);
}

size_t AnonymousCount(const TQuillonDocument& doc)
{
  size_t n = 0;
  for (const auto& e : doc.Elements())
    n += e->IsAnonymous ? 1 : 0;
  return n;
}

constexpr const char* TableCss = ".t{display:table} .it{display:inline-table} .g{display:table-row-group}"
                                 " .r{display:table-row} .c{display:table-cell} .cap{display:table-caption}"
                                 " .col{display:table-column} .f{display:flex} .gr{display:grid} .n{display:none}"
                                 " .b{display:block} .i{display:inline}";

}  // namespace

TEST(RenderTree, BoxClassByDisplay)
{
  StubBoxFactory factory;
  auto doc = Load("<!DOCTYPE html><div class=f><span class=gr></span><i class=b></i><b>x</b></div>"
                  "<div class=it><span class=c></span></div><p class=n><span class=b>hidden</span></p>",
                  TableCss);
  // Flex items are blockified by the style computation.
  EXPECT_EQ(BodyTree(*doc), "B:body(F:div(G:span B:i B:b(I:'x')) T:div(P:anon(R:anon(B:span))))");
  // head is display none: the root box holds the body's box only.
  EXPECT_EQ(doc->GetRootRenderItem()->Children.size(), 1u);
  // Every box registered itself with its element.
  for (const auto& e : doc->Elements())
    if (e->GetTagName() == "span" && !e->IsHidden())
      ASSERT_EQ(e->RenderItems.size(), 1u) << e->GetDebugName();
}

TEST(RenderTree, RowsDirectlyInATableGetOneRowGroupAndCaptionsStay)
{
  StubBoxFactory factory;
  auto doc = Load("<!DOCTYPE html><div class=t><div class=r>a</div><div class=cap>c</div><div class=r>b</div>"
                  "<div class=col></div></div>",
                  TableCss);
  EXPECT_EQ(BodyTree(*doc), "B:body(T:div(P:anon(R:div(B:anon(I:'a')) R:div(B:anon(I:'b'))) B:div(I:'c') P:div))");
}

TEST(RenderTree, ACellInABlockGetsRowRowGroupAndTable)
{
  StubBoxFactory factory;
  auto doc = Load("<!DOCTYPE html><div><span class=c>x</span></div>", TableCss);
  EXPECT_EQ(BodyTree(*doc), "B:body(B:div(T:anon(P:anon(R:anon(B:span(I:'x'))))))");
  EXPECT_EQ(AnonymousCount(*doc), 3u);
  for (const auto& e : doc->Elements())
    if (e->IsAnonymous)
      EXPECT_EQ(e->Parent->GetTagName().empty() ? std::string("anon") : e->Parent->GetTagName(), "div");
}

TEST(RenderTree, WhitespaceBetweenRowsAndCells)
{
  StubBoxFactory factory;
  wltest::TestContainer container;
  // Spaces before a run stay outside it; spaces inside and after it join it.
  auto doc = Load("<!DOCTYPE html><div class=t> <div class=r>a</div> <div class=r>b</div> </div>", TableCss,
                  &container);
  EXPECT_EQ(BodyTree(*doc, true),
            "B:body(T:div(I:_ P:anon(R:div(B:anon(I:'a')) I:_ R:div(B:anon(I:'b')) I:_)))");
  // Cells separated by white space share one anonymous row.
  doc = Load("<!DOCTYPE html><div><span class=c>a</span> <span class=c>b</span></div>", TableCss, &container);
  EXPECT_EQ(BodyTree(*doc, true), "B:body(B:div(T:anon(P:anon(R:anon(B:span(I:'a') I:_ B:span(I:'b'))))))");
  // Real tables: the parser supplies tbody, so no anonymous box is needed.
  doc = Load("<!DOCTYPE html><table><caption>c</caption><tr><td>x</td></tr></table>", "", &container);
  EXPECT_EQ(BodyTree(*doc), "B:body(T:table(B:caption(I:'c') P:tbody(R:tr(B:td(I:'x')))))");
  EXPECT_EQ(AnonymousCount(*doc), 0u);
}

TEST(RenderTree, DisplayNoneHidesTheSubtree)
{
  StubBoxFactory factory;
  auto doc = Load("<!DOCTYPE html><div class=n><p class=b>x<span class=c>y</span></p></div><p>z</p>", TableCss);
  EXPECT_EQ(BodyTree(*doc), "B:body(B:p(I:'z'))");
  for (const auto& e : doc->Elements())
    if (e->IsHidden())
      EXPECT_TRUE(e->RenderItems.empty()) << e->GetDebugName();
}

TEST(RenderTree, RenderRebuildsAfterInvalidationAndKeepsAnonymousElementsInStep)
{
  StubBoxFactory factory;
  wltest::TestContainer container;
  container.ClientRect = TQuillonPosition::Create(0, 0, 640, 480);
  auto doc = Load("<!DOCTYPE html><div><span class=c>x</span></div>", TableCss, &container);
  int changes = 0;
  doc->OnChange = [&changes](TQuillonDocument*) { ++changes; };
  const size_t elements = doc->ElementCount();
  const std::string tree = BodyTree(*doc);

  auto* root = static_cast<StubBox*>(doc->GetRootRenderItem());
  root->Pos = TQuillonPosition::Create(0, 0, 300, 700);
  EXPECT_FLOAT_EQ(doc->Render(500), 500);
  EXPECT_FLOAT_EQ(doc->GetContentHeight(), 700);
  EXPECT_FLOAT_EQ(doc->ContentWidth, 300);

  doc->InvalidateLayout();
  doc->InvalidateLayout();  // already pending: told once
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(doc->LayoutPending);
  doc->Render(500);
  EXPECT_FALSE(doc->LayoutPending);
  EXPECT_NE(doc->GetRootRenderItem(), nullptr);
  EXPECT_EQ(doc->ElementCount(), elements);  // the old anonymous elements went, new ones came
  EXPECT_EQ(BodyTree(*doc), tree);

  doc->Restyle();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(doc->ElementCount(), elements);
  EXPECT_EQ(BodyTree(*doc), tree);
}

TEST(RenderTree, AnonymousCellsGoWithTheirAnonymousRowsOnARestyle)
{
  // Text straight in a table stands in an anonymous cell of an anonymous row of an anonymous row
  // group. A restyle makes all three again: the old cell goes with the old row it belongs to, and
  // the pointer that rested on it forgets it for an element that stays.
  StubBoxFactory factory;
  wltest::TestContainer container;
  auto doc = Load("<!DOCTYPE html><div class=t>x</div>", TableCss, &container);
  ASSERT_EQ(BodyTree(*doc), "B:body(T:div(P:anon(R:anon(B:anon(I:'x')))))");
  const size_t elements = doc->ElementCount();
  TQuillonElement* cell = nullptr;
  for (const auto& e : doc->Elements())
    if (e->IsAnonymous && e->GetTagName() == "table_cell")
      cell = e.get();
  ASSERT_NE(cell, nullptr);
  doc->HoverElement = cell;
  for (int i = 0; i < 3; ++i) {
    doc->Restyle();
    EXPECT_EQ(doc->ElementCount(), elements);
    EXPECT_EQ(BodyTree(*doc), "B:body(T:div(P:anon(R:anon(B:anon(I:'x')))))");
  }
  // Every element's parent is an element of the document; the pointer's hover passed to the
  // nearest element above the cell that stays (the div the table's boxes stand for).
  std::set<const TQuillonElement*> alive;
  for (const auto& e : doc->Elements())
    alive.insert(e.get());
  ASSERT_NE(doc->HoverElement, nullptr);
  EXPECT_TRUE(alive.count(doc->HoverElement) && !doc->HoverElement->IsAnonymous) << doc->HoverElement->GetDebugName();
  for (const auto& e : doc->Elements())
    EXPECT_TRUE(e->Parent == nullptr || alive.count(e->Parent)) << e->GetDebugName();
}

TEST(RenderTree, WithoutARootOrAFactory)
{
  TQuillonDocument empty;
  empty.ContentHeight = 5;
  EXPECT_FLOAT_EQ(empty.Render(800), 0);
  EXPECT_FLOAT_EQ(empty.GetContentHeight(), 5);
  empty.Draw(nullptr, 0, 0, nullptr);

  // No factory: the document loads and styles, but has no boxes.
  auto doc = Load("<p>x</p>", "");
  ASSERT_NE(doc->RootElement, nullptr);
  EXPECT_EQ(doc->GetRootRenderItem(), nullptr);
  EXPECT_FLOAT_EQ(doc->Render(800), 0);
}

TEST(RenderTree, AnonymousElementsTakeTheirStyleTextAlone)
{
  StubBoxFactory factory;
  auto doc = Load("<!DOCTYPE html><p id=p style='color:red'>x</p>", "* { color: blue; display: inline }");
  TQuillonElement* p = doc->GetElementById("p");
  std::unique_ptr<TQuillonHtmlTag> anon = TQuillonHtmlTag::CreateAnonymous(p, "display:table-row");
  EXPECT_EQ(anon->Css->Display, DisplayTableRow);
  EXPECT_EQ(anon->Parent, p);
  EXPECT_TRUE(std::find(p->Children.begin(), p->Children.end(), anon.get()) == p->Children.end());
  EXPECT_EQ(anon->GetTagId(), -1);
  EXPECT_EQ(anon->GetDebugName(), "anon [html_tag]");
  // The colour is inherited from the paragraph, not taken from the sheets.
  EXPECT_EQ(anon->Css->Color.R, 255);
}

// A state change that changes a display value marks the tree; the next layout builds it again.
TEST(RenderTree, HoverThatChangesDisplayRebuildsBeforeTheNextLayout)
{
  StubBoxFactory factory;
  auto doc = Load("<!DOCTYPE html><div id=d><p id=p>x</p></div>", "#d:hover #p { display: none }");
  int changes = 0;
  doc->OnChange = [&changes](TQuillonDocument*) { ++changes; };
  TQuillonElement* p = doc->GetElementById("p");
  EXPECT_EQ(BodyTree(*doc), "B:body(B:div(B:p(I:'x')))");
  ASSERT_TRUE(p->OnMouseOver());
  EXPECT_TRUE(doc->RootElement->UpdateStateStyles());
  EXPECT_TRUE(doc->LayoutPending);
  EXPECT_EQ(changes, 1);
  doc->Render(400);
  EXPECT_EQ(BodyTree(*doc), "B:body(B:div)");
  EXPECT_TRUE(p->RenderItems.empty());
}
