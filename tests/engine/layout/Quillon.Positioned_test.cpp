/*
 * Checks where positioned boxes end up after layout and which lists record them. Small HTML pages
 * are loaded and rendered at width 800, then looked up by id and compared in page coordinates, so
 * an expected value includes the offsets of the boxes around it. The first tests cover sizes and
 * offsets, the next ones the z-index lists and the fixed boxes kept on the document. The last test
 * lays pages out twice and walks the box tree, because painting and hit tests follow raw pointers
 * in those lists.
 */
#include <gtest/gtest.h>

#include "LayoutFixture.h"
#include "Quillon.CssProperties.h"
#include "TestContainer.h"

using namespace layouttest;

namespace {

// The body margin is 0 so that expected coordinates start at the page's corner. Tests that pass a
// container declare it before the document, so it is destroyed after the document.
std::unique_ptr<TQuillonDocument> Page(const std::string& body, TQuillonContainer* container = nullptr)
{
  auto doc = Load("<!DOCTYPE html><html><body style='margin:0'>" + body + "</body></html>", "", container);
  doc->Render(800);
  return doc;
}

// Border box in page coordinates. An id without a box gives -1 on all four values, so a comparison
// fails instead of reading a null pointer.
TQuillonPosition BorderBoxOf(const TQuillonDocument& doc, const char* id)
{
  TQuillonRenderItem* box = BoxOf(doc, id);
  if (!box)
    return TQuillonPosition::Create(-1, -1, -1, -1);
  TQuillonPosition r = box->BorderBox();
  // Starts at the parent because the box's own position is already part of its border box;
  // starting at the box would count it twice.
  for (const TQuillonRenderBox* p = box->Parent; p; p = p->Parent) {
    r.X += p->Pos.X;
    r.Y += p->Pos.Y;
  }
  return r;
}

}  // namespace

// Each case: an absolutely positioned box #a inside a relative 400 × 100 box at (0, 30).
TEST(Positioned, AbsoluteBoxesOnBothAxes)
{
  // The last four values are the expected border box on the page. With auto margins, a 200 wide
  // box gets (400 - 200) / 2 = 100 on the left, while one of 500 stays at 0. Vertically the
  // overflow is shared: 30 + (100 - 140) / 2 = 10. A bottom offset counts from the lower edge: 30
  // + 100 - 10 - 30 = 90.
  struct Case {
    const char* style;
    const char* content;
    float x, y, width, height;
  } cases[] = {
      {"left:0;right:0;width:200px;margin:0 auto;height:10px", "", 100, 30, 200, 10},
      {"left:0;right:0;width:500px;margin:0 auto;height:10px", "", 0, 30, 500, 10},
      {"top:0;bottom:0;height:60px;margin:auto 0;width:10px", "", 0, 50, 10, 60},
      {"top:0;bottom:0;height:140px;margin:auto 0;width:10px", "", 0, 10, 10, 140},
      {"bottom:10px;height:30px;width:10px", "", 0, 90, 10, 30},
      {"bottom:10px;width:10px", "<div style='height:20px'></div>", 0, 100, 10, 20},
      {"top:5px;left:7px;width:10px", "<div style='height:20px'></div>", 7, 35, 10, 20},
      {"left:0;right:0;max-width:50%;height:1px", "", 0, 30, 200, 1},
      {"left:10px;right:30px;height:1px", "", 10, 30, 360, 1},
      {"right:10px;width:50px;height:1px", "", 340, 30, 50, 1},
      {"top:10px;bottom:20px;width:1px", "", 0, 40, 1, 70},
      {"left:5%;top:10%;width:25%;height:50%", "", 20, 40, 100, 50},
      // Offsets and edges larger than the box leave a content height of 0, not less.
      {"top:10px;bottom:80px;padding:5px;width:1px", "", 0, 40, 11, 10},
      {"left:300px;right:300px;padding:5px;height:1px", "", 300, 30, 10, 11},
  };
  for (const auto& c : cases) {
    // The 30 pixel strip above moves the containing block down, so a box placed against the page
    // instead of its container gets a wrong y.
    auto doc = Page(std::string("<div style='height:30px'></div><div style='position:relative;width:400px;height:100px'>"
                                "<div id=a style='position:absolute;") +
                    c.style + "'>" + c.content + "</div></div>");
    const TQuillonPosition r = BorderBoxOf(*doc, "a");
    EXPECT_NEAR(r.X, c.x, 0.01) << c.style;
    EXPECT_NEAR(r.Y, c.y, 0.01) << c.style;
    EXPECT_NEAR(r.Width, c.width, 0.01) << c.style;
    EXPECT_NEAR(r.Height, c.height, 0.01) << c.style;
  }
}

// With no offsets the box stays where the flow had reached: 3 of padding plus 30 of the block
// before it. The next block has the same y of 33, which shows that the 50 pixel high box took no
// room.
TEST(Positioned, StaticPositionAndNoRoomTaken)
{
  auto doc = Page("<div style='position:relative;padding:3px'><div style='height:30px'></div>"
                  "<div id=a style='position:absolute;width:10px;height:50px'></div><div id=n style='height:5px'></div>"
                  "</div>");
  EXPECT_EQ(BorderBoxOf(*doc, "a").Y, 33);
  EXPECT_EQ(BorderBoxOf(*doc, "a").X, 3);
  EXPECT_EQ(BorderBoxOf(*doc, "n").Y, 33);
}

// The width comes from the offsets, 400 - 50 - 50 = 300, and the child must fill that final width,
// not one from an earlier measure.
TEST(Positioned, RelaidOutAtTheNewSize)
{
  auto doc = Page("<div style='position:relative;width:400px;height:100px'>"
                  "<div id=a style='position:absolute;left:50px;right:50px;top:0;bottom:0'><div id=c></div></div></div>");
  EXPECT_EQ(BorderBoxOf(*doc, "a").Width, 300);
  EXPECT_EQ(BorderBoxOf(*doc, "a").Height, 100);
  EXPECT_EQ(BorderBoxOf(*doc, "c").Width, 300);
  EXPECT_EQ(BorderBoxOf(*doc, "c").X, 50);
}

// Lists are sorted by z-index, and equal values keep document order: b at -1, then a and c, both
// at 2.
TEST(Positioned, ListsInZIndexOrder)
{
  auto doc = Page("<div id=p style='position:relative'><div id=a style='position:absolute;z-index:2'></div>"
                  "<div id=b style='position:relative;z-index:-1'></div><div id=c style='position:absolute;z-index:2'>"
                  "<div id=d style='position:absolute'></div></div></div>");
  TQuillonRenderItem* p = BoxOf(*doc, "p");
  ASSERT_TRUE(p->PositionedBoxes);
  std::string order;
  for (const TQuillonRenderItem* box : *p->PositionedBoxes)
    order += box->Element->GetAttr("id", "?");
  EXPECT_EQ(order, "bac");
  // The list of p has no d, because c is itself positioned and so is the container that lists it.
  TQuillonRenderItem* c = BoxOf(*doc, "c");
  ASSERT_TRUE(c->PositionedBoxes);
  EXPECT_EQ(c->PositionedBoxes->size(), 1u);
  EXPECT_TRUE(BoxOf(*doc, "d")->IsPositionedBox);
  EXPECT_FALSE(BoxOf(*doc, "p")->Parent == nullptr);
}

// The relative parent's left:30px must not shift the box: its position counts from the view's
// edges.
TEST(Positioned, FixedBoxesAgainstTheView)
{
  wltest::TestContainer container;
  auto doc = Page("<div style='height:2000px'></div><div style='position:relative;left:30px'>"
                  "<div id=f style='position:fixed;right:10px;bottom:20px;width:50px;height:40px'>"
                  "<div style='position:relative;width:80px;height:10px'></div></div></div>",
                  &container);
  TQuillonPosition client;
  container.GetClientRect(client);
  // Expected values are computed from the container's view size, so the view must be wide enough
  // to hold the box.
  ASSERT_GT(client.Width, 100);
  TQuillonRenderItem* f = BoxOf(*doc, "f");
  EXPECT_EQ(f->Pos.X, client.Width - 10 - 50);
  EXPECT_EQ(f->Pos.Y, client.Height - 20 - 40);
  ASSERT_EQ(doc->FixedBoxes.size(), 1u);
  EXPECT_EQ(doc->FixedBoxes[0].X, client.Width - 60);
  EXPECT_EQ(doc->FixedBoxes[0].Width, 80);  // the child reaches out of the box
  // A fixed box adds nothing to the content size.
  EXPECT_EQ(doc->GetContentHeight(), 2000);
}

namespace {

// Every box a positioned list holds is a box of the tree: lists that pointed at a box freed since
// would be read by the pass, by painting and by hit tests.
void ExpectListsHoldTreeBoxes(const TQuillonRenderBox* box, const TQuillonRenderBox* root, const std::string& page)
{
  if (const auto* item = dynamic_cast<const TQuillonRenderItem*>(box); item && item->PositionedBoxes)
    for (const TQuillonRenderItem* listed : *item->PositionedBoxes) {
      // Climbing the parents must end at the root; a box cut off from the tree ends at null
      // instead.
      const TQuillonRenderBox* p = listed;
      while (p && p != root)
        p = p->Parent;
      EXPECT_EQ(p, root) << page;
      const TQuillonRenderBox* parent = listed->Parent;
      ASSERT_NE(parent, nullptr) << page;
      // A parent pointer alone proves little, as a removed box could still carry one. The parent
      // must also hold the box among its children.
      EXPECT_GE(parent->IndexOfChild(listed), 0) << page;
    }
  for (const auto& child : box->Children)
    ExpectListsHoldTreeBoxes(child.get(), root, page);
}

}  // namespace

TEST(Positioned, AWordCutAgainInsideAPositionedBoxLeavesNoListPointingAtItsOldPieces)
{
  // The absolute box is laid out again at its final width, which cuts the relative box's word
  // into other pieces: the pieces of the first layout (positioned like the box whose text they
  // hold) are freed, and no list of positioned boxes may still hold them.
  const char* const wraps[] = {"overflow-wrap:anywhere", "overflow-wrap:break-word", "word-wrap:break-word"};
  const char* const outers[] = {"position:absolute;width:10%", "position:fixed;width:10%",
                                "position:absolute;width:10%;left:3px", "position:absolute;right:0;width:12%"};
  const char* const inners[] = {"position:relative", "position:relative;top:2px", "position:relative;left:1px;z-index:1"};
  // Runs 3 × 4 × 3 × 2 = 72 pages.
  for (const char* wrap : wraps)
    for (const char* outer : outers)
      for (const char* inner : inners)
        for (const char* word : {"longwordlongword", "longwordlongword <b>andmorewordsinbold</b> end"}) {
          const std::string page = std::string("<div style='") + wrap + ";width:150px'><div style='" + outer +
                                   "'><div style='" + inner + "'>" + word + "</div></div>x</div>";
          wltest::TestContainer container;
          auto doc = Page(page, &container);
          const TQuillonRenderBox* root = doc->GetRootRenderItem();
          ASSERT_NE(root, nullptr);
          ExpectListsHoldTreeBoxes(root, root, page);
          const TQuillonPosition clip = TQuillonPosition::Create(0, 0, 800, 600);
          // Nothing is compared here or in the hit tests below: they make the engine read the
          // lists, so that a freed box shows up as a bad read.
          doc->Draw(nullptr, 0, 0, &clip);
          auto* rootItem = static_cast<TQuillonRenderItem*>(doc->GetRootRenderItem());
          for (float y = 0; y < 100; y += 5)
            for (float x = 0; x < 40; x += 5)
              rootItem->ElementAtPoint(x, y, x, y);
          // A second layout at another width cuts the word once more.
          doc->InvalidateLayout();
          doc->Render(400);
          // The root is asked for again, so the check does not depend on a pointer taken before
          // the second layout.
          ExpectListsHoldTreeBoxes(doc->GetRootRenderItem(), doc->GetRootRenderItem(), page);
          doc->Draw(nullptr, 0, 0, &clip);
        }
}
