/*
 * Checks how a document's elements turn into layout boxes and how a single box computes its
 * spacing, position, transform and extents. The first tests compare the box tree, written as text
 * by BodyTree, with an expected string. The later ones mostly avoid a full layout: they load a
 * small document, fetch a box by id, write its Pos by hand where a size is needed, and call one
 * method. Order matters there, because margins and paddings must be resolved by ComputeBoxSpacing
 * or Render before a method that reads them gives a meaningful result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "LayoutFixture.h"
#include "Quillon.CssProperties.h"
#include "Quillon.FormattingContext.h"

using namespace layouttest;

namespace {

// One short class per display value, so that a test can put any display on any tag and the
// expected tree depends on the style rather than on the element name.
constexpr const char* TableCss = ".t{display:table} .it{display:inline-table} .g{display:table-row-group}"
                                 " .r{display:table-row} .c{display:table-cell} .cap{display:table-caption}"
                                 " .col{display:table-column} .f{display:flex} .gr{display:grid} .n{display:none}"
                                 " .b{display:block} .i{display:inline}";

}  // namespace

// The render-tree construction of the document, now with the layout engine's boxes.
TEST(RenderItem, BoxClassesByDisplay)
{
  auto doc = Load("<!DOCTYPE html><div class=f><span class=gr></span><i class=b></i><b>x</b></div>"
                  "<div class=it><span class=c></span></div><p class=n><span class=b>hidden</span></p>",
                  TableCss);
  // The flex container's children each get a box of their own, even the inline b. The lone cell in
  // the inline table gains an anonymous row and row group, and the display:none paragraph leaves
  // no trace.
  EXPECT_EQ(BodyTree(*doc), "C:body(F:div(G:span X:i X:b(I:'x')) X:anon(T:div(P:anon(R:anon(X:span)))))");
  EXPECT_EQ(doc->GetRootRenderItem()->Children.size(), 1u);
  // Hidden elements are skipped because the span inside the display:none paragraph has no box to
  // count.
  for (const auto& e : doc->Elements())
    if (e->GetTagName() == "span" && !e->IsHidden())
      ASSERT_EQ(e->RenderItems.size(), 1u) << e->GetDebugName();
  // Blocks became block-context or inline-context boxes; the inline table got an anonymous block.
  // Every box of the tree is a layout box whose parent link matches.
  std::vector<const TQuillonRenderBox*> stack{doc->GetRootRenderItem()};
  // Walks the tree with an explicit stack. The visiting order is irrelevant, since each parent
  // link is checked when the child is pushed.
  while (!stack.empty()) {
    const TQuillonRenderBox* box = stack.back();
    stack.pop_back();
    ASSERT_NE(dynamic_cast<const TQuillonRenderItem*>(box), nullptr);
    for (const auto& child : box->Children) {
      EXPECT_EQ(child->Parent, box);
      stack.push_back(child.get());
    }
  }
}

// Covers three repairs: two adjacent rows share one anonymous row group instead of getting one
// each, a lone cell gains a row, row group and table around it, and a plain table gets its tbody
// from the parser.
TEST(RenderItem, TableFixupWithLayoutBoxes)
{
  struct Case {
    const char* html;
    const char* tree;
  } cases[] = {
      {"<div class=t><div class=cap>c</div><div class=r></div><div class=r></div><div class=col></div></div>",
       "C:body(T:div(X:div(I:'c') P:anon(R:div R:div) P:div))"},
      {"<div><span class=c>1</span></div>", "C:body(C:div(T:anon(P:anon(R:anon(X:span(I:'1'))))))"},
      {"<table><tr><td>x</td></tr></table>",
       "C:body(T:table(P:tbody(R:tr(X:td(I:'x')))))"},
  };
  for (const auto& c : cases) {
    auto doc = Load(std::string("<!DOCTYPE html>") + c.html, TableCss);
    EXPECT_EQ(BodyTree(*doc), c.tree) << c.html;
  }
}

TEST(RenderItem, DocumentLayoutRebuildsAfterInvalidation)
{
  auto doc = Load("<!DOCTYPE html><div id=a class=t><div class=r></div></div>", TableCss);
  ASSERT_NE(doc->GetRootRenderItem(), nullptr);
  doc->Render(800);
  // Kept as a string of its own, so the comparison still holds when the invalidation replaces the
  // boxes it was made from.
  const std::string before = BodyTree(*doc);
  doc->InvalidateLayout();
  doc->Render(800);
  EXPECT_EQ(BodyTree(*doc), before);
  EXPECT_NE(BoxOf(*doc, "a"), nullptr);
}

TEST(RenderItem, SpacingResolvesAgainstTheWidth)
{
  auto doc = Load("<!DOCTYPE html><div id=d style='margin:10%;padding:5% 2px;border:3px solid'></div>"
                  "<table><tr><td id=c style='margin:20px;padding:4px'>x</td></tr></table>");
  TQuillonRenderItem* d = BoxOf(*doc, "d");
  ASSERT_NE(d, nullptr);
  // The constructor: percentages against 0, borders in pixels.
  EXPECT_EQ(d->Margins.Left, 0);
  EXPECT_EQ(d->Borders.Top, 3);
  // With a width of 500, the 10% margin gives 50 on all sides and the 5% vertical padding gives
  // 25, while the pixel values stay as they are.
  d->ComputeBoxSpacing(500);
  EXPECT_EQ(d->Margins.Left, 50);
  EXPECT_EQ(d->Margins.Top, 50);  // vertical percentages refer to the width
  EXPECT_EQ(d->Paddings.Top, 25);
  EXPECT_EQ(d->Paddings.Left, 2);
  EXPECT_EQ(d->Borders.Right, 3);
  TQuillonFormattingContext context;
  TQuillonContainingBlock cb = Cb(500);
  // While measuring, percentages count as 0, so the 50 and 25 resolved above must vanish. This
  // also shows that Render resolves the spacing again instead of keeping earlier values.
  cb.SizeMode = SizeModeMeasuring;
  d->Render(0, 0, cb, &context, 0);
  EXPECT_EQ(d->Margins.Left, 0);
  EXPECT_EQ(d->Paddings.Top, 0);
  // Render places the content box inside the margin box.
  d->Render(7, 9, Cb(500), &context, 0);
  EXPECT_EQ(d->Pos.X, 7 + 50 + 2 + 3);
  EXPECT_EQ(d->Pos.Y, 9 + 50 + 25 + 3);
  EXPECT_EQ(context.OffsetX, 0);  // the offset pushed for the box is popped again
  TQuillonRenderItem* cell = BoxOf(*doc, "c");
  ASSERT_NE(cell, nullptr);
  // Table cells take no margins, so the 20px are dropped, but their padding is kept.
  cell->ComputeBoxSpacing(500);
  EXPECT_EQ(cell->Margins.Left, 0);
  EXPECT_EQ(cell->Margins.Top, 0);
  EXPECT_EQ(cell->Paddings.Left, 4);
}

// With a content width of 300 and no edges, the space to share is the available width minus 300
// and any fixed margin: 500 - 300 - 10 leaves 190 for a single auto side. If the box does not fit,
// auto margins become 0, never negative. Floats and inline-blocks get 0 as well.
TEST(RenderItem, AutoMargins)
{
  struct Case {
    const char* parentStyle;
    const char* style;
    float available, left, right, result;
  } cases[] = {
      {"", "margin:0 auto", 500, 100, 100, 100},
      {"", "margin:0 auto", 200, 0, 0, 0},
      {"text-align:-webkit-right", "margin:0 5px", 500, 200, 0, 200},
      {"text-align:-webkit-left", "margin:0 5px", 500, 0, 200, 0},
      {"text-align:-webkit-center", "margin:0", 500, 100, 100, 100},
      {"", "margin:0 10px 0 auto", 500, 190, 10, 190},
      {"", "margin:0 auto 0 10px", 500, 10, 190, 0},
      {"", "margin:0 auto 0 10px", 100, 10, 0, 0},
      {"", "margin:0 auto;float:left", 500, 0, 0, 0},
      {"", "margin:0 auto;display:inline-block", 500, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto doc = Load(std::string("<!DOCTYPE html><div style='") + c.parentStyle + "'><div id=d style='" + c.style +
                    "'></div></div>");
    TQuillonRenderItem* d = BoxOf(*doc, "d");
    ASSERT_NE(d, nullptr) << c.style;
    d->ComputeBoxSpacing(c.available);
    d->Pos.Width = 300;
    // The result is the left margin that this call assigned, and 0 when the left one is fixed: "0
    // auto 0 10px" returns 0 although Margins.Left is 10. The -webkit- alignments of the parent
    // replace even fixed margins, so 5px becomes 200 or 0.
    const float result = d->ComputeAutoMargins(c.available);
    EXPECT_EQ(result, c.result) << c.parentStyle << " / " << c.style << " in " << c.available;
    EXPECT_EQ(d->Margins.Left, c.left) << c.parentStyle << " / " << c.style << " in " << c.available;
    EXPECT_EQ(d->Margins.Right, c.right) << c.parentStyle << " / " << c.style << " in " << c.available;
  }
}

// Left wins over right when both are set, and right or bottom alone move the box the opposite way.
// Percentages use the matching side of the 400 by 200 containing block, so 10% gives 40 and 20. A
// static box ignores all of them.
TEST(RenderItem, RelativeOffsetAppliesOncePerLayout)
{
  struct Case {
    const char* style;
    float dx, dy;
  } cases[] = {
      {"position:relative;left:10px;top:20px", 10, 20},
      {"position:relative;left:10px;right:30px", 10, 0},
      {"position:relative;right:30px;bottom:5px", -30, -5},
      {"position:relative;left:10%;top:10%", 40, 20},
      {"position:static;left:10px;top:20px", 0, 0},
  };
  for (const auto& c : cases) {
    auto doc = Load(std::string("<!DOCTYPE html><div id=d style='") + c.style + "'></div>");
    TQuillonRenderItem* d = BoxOf(*doc, "d");
    ASSERT_NE(d, nullptr);
    TQuillonFormattingContext context;
    const TQuillonContainingBlock cb = Cb(400, 200, 0);
    d->Render(0, 0, cb, &context, 0);
    d->ApplyRelativeOffset(cb);
    // The second call must change nothing: RelativeApplied marks the offset as done, and without
    // it the box would move by twice the distance. Render clears the mark along with the position.
    d->ApplyRelativeOffset(cb);
    EXPECT_EQ(d->Pos.X, c.dx) << c.style;
    EXPECT_EQ(d->Pos.Y, c.dy) << c.style;
    d->Render(0, 0, cb, &context, 0);  // a new layout starts clean
    EXPECT_EQ(d->Pos.X, 0) << c.style;
    EXPECT_FALSE(d->RelativeApplied);
  }
}

TEST(RenderItem, ContainingBlockForTheContent)
{
  auto doc = Load("<!DOCTYPE html><div id=p style='height:50%;width:300px;margin:0 10px'></div>"
                  "<div id=a style='width:300px;aspect-ratio:2'></div>"
                  "<div id=b style='width:300px;max-width:200px;min-width:50px;box-sizing:border-box;padding:10px'></div>"
                  "<div id=h style='height:50%'></div>");
  TQuillonRenderItem* p = BoxOf(*doc, "p");
  p->ComputeBoxSpacing(500);
  TQuillonContainingBlock r = p->ComputeContainingBlock(Cb(500));
  // Half of an auto height cannot be resolved, so the result is auto and not 0.
  EXPECT_EQ(r.Height.Kind, TypedSizeAuto);
  EXPECT_EQ(r.Width.Value, 300);
  EXPECT_EQ(r.Width.Kind, 0);
  EXPECT_EQ(r.ContextIndex, 1);
  EXPECT_EQ(r.MaxWidth.Kind, TypedSizeNone);

  TQuillonRenderItem* a = BoxOf(*doc, "a");
  r = a->ComputeContainingBlock(Cb(500));
  // The height follows from the ratio: 300 / 2 = 150, and counts as a set length.
  EXPECT_EQ(r.Height.Value, 150);
  EXPECT_EQ(r.Height.Kind, 0);

  TQuillonRenderItem* b = BoxOf(*doc, "b");
  b->ComputeBoxSpacing(500);
  r = b->ComputeContainingBlock(Cb(500));
  // Width keeps the styled border-box value, whereas RenderWidth and both limits have the 20
  // pixels of horizontal padding taken off: 280, 180 and 30. The maximum is passed on here, not
  // applied to the width.
  EXPECT_EQ(r.Width.Value, 300);
  EXPECT_EQ(r.RenderWidth.Value, 280);
  EXPECT_EQ(r.MaxWidth.Value, 180);
  EXPECT_EQ(r.MinWidth.Value, 30);

  TQuillonRenderItem* h = BoxOf(*doc, "h");
  r = h->ComputeContainingBlock(Cb(500, 400, 0));
  EXPECT_EQ(r.Height.Value, 200);
  // A resolved percentage carries a different Kind from the 0 of a plain length, so the two can
  // still be told apart.
  EXPECT_EQ(r.Height.Kind, 1);
  // A width imposed by the caller wins over the style.
  TQuillonContainingBlock imposed = Cb(120);
  imposed.SizeMode = SizeModeWidthImposed | SizeModeMeasuring;
  r = p->ComputeContainingBlock(imposed);
  EXPECT_EQ(r.Width.Value, 120);
  // The imposed-width flag is used up by this box and must not reach its content, or the children
  // would take the 120 as their own width. The measuring flag is passed on.
  EXPECT_EQ(r.SizeMode, SizeModeMeasuring);
}

TEST(RenderItem, Transforms)
{
  auto doc = Load("<!DOCTYPE html><div id=r style='transform:rotate(90deg)'></div>"
                  "<div id=z style='transform:scale(0)'></div><div id=n></div>");
  TQuillonRenderItem* r = BoxOf(*doc, "r");
  r->Pos = TQuillonPosition::Create(0, 0, 100, 50);
  TQuillonMatrix m;
  ASSERT_TRUE(r->GetTransformMatrix(0, 0, m));
  // The border box turns about its centre (50, 25): the top-left corner goes to (75, -25).
  float x = 0, y = 0;
  TQuillonMatrix::Apply(m, 0, 0, x, y);
  EXPECT_NEAR(x, 75, 1e-3);
  EXPECT_NEAR(y, -25, 1e-3);
  EXPECT_FALSE(r->HasDegenerateTransform());
  float px = 75, py = -25;
  // Applies the inverse of the matrix in place, so the corner's painted position maps back to (0,
  // 0).
  r->ToLocalPoint(px, py);
  EXPECT_NEAR(px, 0, 1e-3);
  EXPECT_NEAR(py, 0, 1e-3);

  TQuillonRenderItem* z = BoxOf(*doc, "z");
  z->Pos = TQuillonPosition::Create(0, 0, 100, 50);
  EXPECT_TRUE(z->HasDegenerateTransform());
  px = 10, py = 10;
  z->ToLocalPoint(px, py);
  // A scale of 0 has no inverse, so the point is sent far away, where no box can contain it.
  EXPECT_EQ(px, -1e20f);
  EXPECT_FALSE(BoxOf(*doc, "n")->GetTransformMatrix(0, 0, m));
  EXPECT_TRUE(TQuillonRenderItem::IsDegenerateMatrix({NAN, 0, 0, 1, 0, 0}));
  // This matrix could be inverted, but a translation of 2e7 is already too large to be accepted.
  EXPECT_TRUE(TQuillonRenderItem::IsDegenerateMatrix({1, 0, 0, 1, 2e7f, 0}));
}

TEST(RenderItem, ContentSize)
{
  auto doc = Load("<!DOCTYPE html><div id=h style='overflow:hidden'><div id=k></div></div>"
                  "<div id=v><div id=w></div></div><span id=s>x</span>");
  auto* h = BoxOf(*doc, "h");
  auto* k = BoxOf(*doc, "k");
  h->Pos = TQuillonPosition::Create(0, 0, 100, 200);
  k->Pos = TQuillonPosition::Create(0, 0, 100, 1000);
  TQuillonSizeF size;
  h->CalcContentSize(size, 0, 0);
  // Clipped overflow does not count: the child is 1000 tall, yet the box reports its own 200.
  EXPECT_EQ(size.Height, 200);
  auto* v = BoxOf(*doc, "v");
  auto* w = BoxOf(*doc, "w");
  v->Pos = TQuillonPosition::Create(10, 10, 100, 200);
  w->Pos = TQuillonPosition::Create(5, 0, 300, 1000);
  size = {};
  v->CalcContentSize(size, 0, 0);
  // Positions add up from the parent's origin: 10 + 5 + 300 wide and 10 + 0 + 1000 tall. The size
  // is cleared before each further call so that no earlier extent remains in it.
  EXPECT_EQ(size.Width, 315);
  EXPECT_EQ(size.Height, 1010);
  // A skipped box leaves out its children too, although w still has its 1000-pixel height.
  v->Skip = true;
  size = {};
  v->CalcContentSize(size, 0, 0);
  EXPECT_EQ(size.Height, 0);
  auto* s = BoxOf(*doc, "s");
  s->AddBox(TQuillonPosition::Create(0, 0, 40, 10));
  s->AddBox(TQuillonPosition::Create(0, 10, 20, 10));
  size = {};
  s->CalcContentSize(size, 5, 5);
  // An inline box reports the union of its line boxes plus the offset passed in: 5 + 40 wide, and
  // 5 + 10 + 10 tall.
  EXPECT_EQ(size.Width, 45);
  EXPECT_EQ(size.Height, 25);
  s->ShiftY(3);
  std::vector<TQuillonPosition> boxes;
  s->GetBoxes(boxes);
  EXPECT_EQ(boxes.back().Y, 13);
}

TEST(RenderItem, PredicatesForCollapsingAndClipping)
{
  auto doc = Load("<!DOCTYPE html><div id=a><p id=p>x</p><p id=q style='padding-top:1px'>x</p>"
                  "<p id=o style='overflow:hidden'>x</p><p id=f style='float:left'>x</p></div>"
                  "<div class=f><p id=fi>x</p></div><div id=hid style='visibility:hidden'></div>",
                  TableCss);
  auto* p = BoxOf(*doc, "p");
  p->ComputeBoxSpacing(500);
  EXPECT_TRUE(p->CanCollapseTopMargin());
  EXPECT_TRUE(p->CanCollapseBottomMargin());
  auto* q = BoxOf(*doc, "q");
  q->ComputeBoxSpacing(500);
  // A single pixel of top padding separates the margins at the top only, so the bottom margin can
  // still collapse.
  EXPECT_FALSE(q->CanCollapseTopMargin());
  EXPECT_TRUE(q->CanCollapseBottomMargin());
  EXPECT_FALSE(BoxOf(*doc, "o")->CanCollapseTopMargin());
  EXPECT_FALSE(BoxOf(*doc, "f")->CanCollapseBottomMargin());
  auto* fi = BoxOf(*doc, "fi");
  fi->ComputeBoxSpacing(500);
  EXPECT_TRUE(fi->IsFlexItem());
  EXPECT_FALSE(fi->CanCollapseTopMargin());
  EXPECT_FALSE(fi->CanCollapseBottomMargin());  // a flex item keeps its children's margins inside
  EXPECT_FALSE(BoxOf(*doc, "hid")->IsVisible());
  EXPECT_TRUE(p->IsVisible());

  auto* o = BoxOf(*doc, "o");
  o->Pos = TQuillonPosition::Create(10, 10, 100, 50);
  EXPECT_FALSE(o->IsPointClipped(10, 10));
  // The right edge is exclusive: the box covers x from 10 up to but not including 110.
  EXPECT_TRUE(o->IsPointClipped(110, 10));
  EXPECT_TRUE(o->IsPointClipped(50, 61));
  p->Pos = TQuillonPosition::Create(10, 10, 100, 50);
  // With visible overflow nothing is clipped, however far outside the box the point lies.
  EXPECT_FALSE(p->IsPointClipped(500, 500));
}
