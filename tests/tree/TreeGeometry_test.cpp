// Row, cell and text rectangles of the tree, and the content margin a cell-paint handler keeps.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "Branchwork.Core.h"

namespace {

using PO = TBramblePaintOption;
using TS = TBrambleTreeState;

// Compares the tree's rectangles with numbers worked out by hand, using a node width fixed at 40
// so that no font affects them. The fixture opens the first of three top-level nodes, which puts
// a, its two children and b at tops 0, 25, 50 and 75. Tests then change options, columns or
// handlers and ask for the same rows again. A separate test on a plain tree reads row positions
// first with the position cache in use and then without it.
struct FixedWidthTree : TBaseBrambleTree {
  int32_t DoGetNodeWidth(PBrambleNode, TColumnIndex) override { return 40; }
};

struct Geometry : ::testing::Test {
  FixedWidthTree t;
  PBrambleNode a = nullptr, child = nullptr, b = nullptr;
  void SetUp() override {
    t.resize(300, 200);
    t.CreateHandle();
    t.SetRootNodeCount(3);
    a = t.GetFirst();
    // The children are set directly, so the toggle below needs no OnInitChildren handler.
    t.SetChildCountOf(a, 2);
    t.ToggleNode(a);
    child = a->FirstChild;
    b = a->NextSibling;
  }
  // Joins the four edges into one string, so one comparison covers them and a failure shows the
  // whole rectangle.
  static std::string S(const TRect& r) {
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
  }
};

TEST_F(Geometry, RowsCellsAndText) {
  // A whole row spans the client width or the scroll range, whichever is wider.
  int32_t w = std::max(t.ClientWidth(), t.RangeX());
  EXPECT_EQ(S(t.GetDisplayRect(a, NoColumn, false)), S(TRect(0, 0, w, 25)));
  EXPECT_EQ(S(t.GetDisplayRect(child->NextSibling, NoColumn, false)), S(TRect(0, 50, w, 75)));
  EXPECT_EQ(S(t.GetDisplayRect(b, NoColumn, false)), S(TRect(0, 75, w, 100)));
  // Text: level indent 18 + root indent 18 + margin 4, then the node's width.
  EXPECT_EQ(S(t.GetDisplayRect(child, NoColumn, true)), "40,25,80,50");
  // A top-level node has no level indent: 18 + 4 = 22, and 22 + 40 = 62.
  EXPECT_EQ(S(t.GetDisplayRect(b, NoColumn, true)), "22,75,62,100");
  // Unclipped, left: one pixel less on the right.
  EXPECT_EQ(t.GetDisplayRect(b, NoColumn, true, true).Right, 22 + 40 - 1);
  // Fixed indent: one indent for every level.
  t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() | Bit(PO::toFixedIndent));
  // The child started at 40 before; without its level indent of 18 it starts at 22.
  EXPECT_EQ(t.GetDisplayRect(child, NoColumn, true).Left, 22);
  t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() & ~Bit(PO::toFixedIndent));
  // Check boxes count in the main column.
  t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() | Bit(TBrambleMiscOption::toCheckSupport));
  t.SetCheckType(b, TCheckType::ctCheckBox);
  // The text moves right by the check image's width plus 2 pixels.
  EXPECT_EQ(t.GetDisplayRect(b, NoColumn, true).Left, 22 + t.CheckImageSize().X + 2);
  // Rows not shown: collapsed away, hidden.
  t.ToggleNode(a);
  EXPECT_TRUE(t.GetDisplayRect(child, NoColumn, false).IsEmpty());
  // The two child rows above b are gone, so its top drops from 75 to 25.
  EXPECT_EQ(t.GetDisplayRect(b, NoColumn, false).Top, 25);
  t.SetVisible(b, false);
  EXPECT_TRUE(t.GetDisplayRect(b, NoColumn, false).IsEmpty());
  // The header strip is part of the client area.
  t.Header().SetOptions(t.Header().Options() | Bit(TBrambleHeaderOption::hoVisible));
  // The first row starts below the header and no longer at 0.
  EXPECT_EQ(t.GetDisplayRect(a, NoColumn, false).Top, t.Header().Height());
}

TEST_F(Geometry, ColumnsAlignmentAndRightToLeft) {
  TBrambleTreeColumns& cols = t.Header().Columns();
  cols.Add()->SetWidth(100);
  cols.Add()->SetWidth(150);
  // Column 1 (not the main one): from its left edge, right edge one pixel less.
  EXPECT_EQ(S(t.GetDisplayRect(b, 1, false)), "100,75,249,100");
  // No indent outside the main column: 100 + 4 = 104, then 40 wide.
  EXPECT_EQ(S(t.GetDisplayRect(b, 1, true)), "104,75,144,100");
  struct Case { TAlignment a; TBiDiMode bidi; const char* rect; };
  // The right edge is 249. Right-justified text ends there: 249 - 40 = 209. Centred text splits
  // the 105 spare pixels after the margin: 104 + 52 = 156. Right to left swaps the sides, so
  // left-justified text ends at 249 - 4 = 245 and right-justified text starts at 100.
  const Case cases[] = {
      {TAlignment::taRightJustify, TBiDiMode::bdLeftToRight, "209,75,249,100"},
      {TAlignment::taCenter, TBiDiMode::bdLeftToRight, "156,75,196,100"},
      {TAlignment::taLeftJustify, TBiDiMode::bdRightToLeft, "205,75,245,100"},
      {TAlignment::taRightJustify, TBiDiMode::bdRightToLeft, "100,75,140,100"},
  };
  for (const Case& c : cases) {
    cols[1]->SetAlignment(c.a);
    cols[1]->SetBiDiMode(c.bidi);
    EXPECT_EQ(S(t.GetDisplayRect(b, 1, true)), c.rect) << int(c.a) << int(c.bidi);
  }
}

TEST_F(Geometry, ContentMarginFromTheCellPaintHandler) {
  EXPECT_EQ(t.DoGetCellContentMargin(b, NoColumn).X, 0);
  int calls = 0;
  t.OnBeforeCellPaint = [&](TBaseBrambleTree*, TQuillonDrawingCanvas* canvas, PBrambleNode, TColumnIndex,
                            TBrambleCellPaintMode mode, const TRect& cell, TRect& content) {
    ++calls;
    EXPECT_NE(canvas, nullptr);
    EXPECT_EQ(mode, TBrambleCellPaintMode::cpmGetContentMargin);
    // Shrinks the content by 3 on the left, 2 at the top, 5 on the right and 1 at the bottom.
    content = TRect(cell.Left + 3, cell.Top + 2, cell.Right - 5, cell.Bottom - 1);
  };
  struct Case { TBrambleCellContentMarginType kind; int32_t x, y; };
  // Both sides add up to 3 + 5 = 8 and 2 + 1 = 3; the other two kinds report one corner.
  const Case cases[] = {{TBrambleCellContentMarginType::ccmtAllSides, 8, 3},
                        {TBrambleCellContentMarginType::ccmtTopLeftOnly, 3, 2},
                        {TBrambleCellContentMarginType::ccmtBottomRightOnly, 5, 1}};
  for (const Case& c : cases) {
    TPoint m = t.DoGetCellContentMargin(b, NoColumn, c.kind);
    EXPECT_EQ(m.X, c.x);
    EXPECT_EQ(m.Y, c.y);
  }
  // One handler call per margin query.
  EXPECT_EQ(calls, 3);
  // The text rectangle with the margin applied, and the widest cell with the margin counted.
  EXPECT_EQ(t.GetDisplayRect(b, NoColumn, true, false, true).Left, 22 + 3);
  t.Header().Columns().Add()->SetWidth(100);
  t.Header().Columns().Add()->SetWidth(100);
  // Column 1 is not the main column, so no indent counts: margin 4, width 40 and 3 + 5 of content
  // margin make 52.
  EXPECT_EQ(t.GetMaxColumnWidth(1, false), 4 + 40 + 8);
}

// Runs the event loop in turns of up to 5 ms until done() holds. After 20 seconds it returns
// false, so a state that never comes fails the test instead of hanging it. A condition that
// already holds returns at once.
bool WaitUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Rows of varying height: rectangles are the same whether the position cache is used or not.
TEST(TreeGeometryCache, EveryRowEqualWithAndWithoutTheCache) {
  TBaseBrambleTree t;
  t.resize(300, 200);
  t.CreateHandle();
  t.SetRootNodeCount(10000);
  // A fixed seed gives the same heights on each run: about a quarter of the rows get 10 to 39
  // pixels.
  std::mt19937 rng(7);
  for (PBrambleNode n = t.GetFirst(); n; n = n->NextSibling)
    if (rng() % 4 == 0) t.SetNodeHeight(n, 10 + rng() % 30);
  // Without this wait the first pass could run uncached too, and the comparison would prove
  // nothing.
  ASSERT_TRUE(WaitUntil([&] { return t.InState(TS::tsUseCache); }));
  std::vector<int32_t> cached;
  for (PBrambleNode n = t.GetFirst(); n; n = n->NextSibling) cached.push_back(t.GetDisplayRect(n, NoColumn, false).Top);
  t.StopCacheValidation();
  // The first argument is the states to enter, the second those to leave.
  t.DoStateChange(0, Bit(TS::tsUseCache));
  ASSERT_FALSE(t.InState(TS::tsUseCache));
  // Adding up the heights gives a reference that depends on neither way of finding a row.
  int32_t top = 0;
  size_t i = 0;
  for (PBrambleNode n = t.GetFirst(); n; n = n->NextSibling, ++i) {
    ASSERT_EQ(cached[i], top) << i;
    top += int32_t(t.NodeHeight(n));
    int32_t nodeTop = 0;
    // Rows 0, 97, 194 and so on are also looked up by position, which must lead back to the same
    // node.
    if (i % 97 == 0) {
      EXPECT_EQ(t.GetNodeAt(0, cached[i], true, nodeTop), n) << i;
    }
  }
}

}  // namespace
