// Scroll offsets and bars: clamping, ScrollIntoView (centred, inside collapsed parents, columns),
// bars shown, hidden and always visible with the show event, and bars moved by the user.
#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <vector>

#include "Branchwork.Core.h"

namespace {

struct Scrolling : ::testing::Test {
  TBaseBrambleTree t;
  std::vector<std::pair<TBrambleScrollBar, bool>> shown;
  void SetUp() override {
    t.OnShowScrollBar = [&](TBaseBrambleTree*, TBrambleScrollBar bar, bool show) { shown.emplace_back(bar, show); };
    t.resize(300, 200);
    t.show();
    QApplication::processEvents();
  }
  void TearDown() override {
    t.OnShowScrollBar = nullptr;
    t.OnScroll = nullptr;
  }
};

TEST_F(Scrolling, OffsetsAreClampedAndScrollEventsReportTheMove) {
  t.SetRootNodeCount(100);
  int32_t page = t.ClientHeight();
  int dy = 0;
  t.OnScroll = [&](TBaseBrambleTree*, int32_t, int32_t y) { dy += y; };
  t.SetOffsetY(10);
  EXPECT_EQ(t.OffsetY(), 0);
  t.SetOffsetY(-100000);
  EXPECT_EQ(t.OffsetY(), page - t.RangeY());
  EXPECT_EQ(dy, page - t.RangeY());
  EXPECT_EQ(t.verticalScrollBar()->value(), -t.OffsetY());
  // A tree shorter than its window keeps the offset at 0.
  t.SetRootNodeCount(2);
  EXPECT_EQ(t.OffsetY(), 0);
  t.SetOffsetY(-50);
  EXPECT_EQ(t.OffsetY(), 0);
}

TEST_F(Scrolling, BarsFollowTheRangeAndAlwaysVisibleKeepsThemDisabled) {
  t.SetRootNodeCount(2);
  EXPECT_FALSE(t.verticalScrollBar()->isVisible());
  t.SetRootNodeCount(100);
  QApplication::processEvents();
  EXPECT_TRUE(t.verticalScrollBar()->isVisible());
  EXPECT_EQ(t.ScrollBarState(TBrambleScrollBar::sbVertical), 2);
  EXPECT_EQ(t.verticalScrollBar()->pageStep(), t.ClientHeight());
  EXPECT_EQ(t.verticalScrollBar()->maximum(), t.RangeY() - t.ClientHeight());
  // The event fires once per change of state.
  size_t events = shown.size();
  t.UpdateScrollBars(true);
  EXPECT_EQ(shown.size(), events);
  t.SetRootNodeCount(2);
  QApplication::processEvents();
  EXPECT_FALSE(t.verticalScrollBar()->isVisible());
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), std::make_pair(TBrambleScrollBar::sbVertical, false));
  t.ScrollBarOptions().SetAlwaysVisible(true);
  QApplication::processEvents();
  EXPECT_TRUE(t.verticalScrollBar()->isVisible());
  EXPECT_FALSE(t.verticalScrollBar()->isEnabled());
  EXPECT_TRUE(t.horizontalScrollBar()->isVisible());
  // Without the vertical bar in the style the bar stays hidden.
  t.ScrollBarOptions().SetScrollBars(TScrollStyle::ssHorizontal);
  QApplication::processEvents();
  EXPECT_FALSE(t.verticalScrollBar()->isVisible());
}

TEST_F(Scrolling, TheUserMovingTheBarScrollsTheRows) {
  t.SetRootNodeCount(100);
  t.verticalScrollBar()->setValue(75);
  EXPECT_EQ(t.OffsetY(), -75);
  EXPECT_EQ(t.TopNode(), t.GetFirst()->NextSibling->NextSibling->NextSibling);
}

TEST_F(Scrolling, ScrollIntoViewCentresAndOpensCollapsedParents) {
  t.SetRootNodeCount(100);
  PBrambleNode fiftieth = t.GetFirst();
  for (int i = 0; i < 49; ++i) fiftieth = fiftieth->NextSibling;
  int32_t h = int32_t(t.DefaultNodeHeight());
  int32_t client = t.ClientHeight();
  // Below the window: its bottom comes to the bottom edge.
  EXPECT_TRUE(t.ScrollIntoView(fiftieth, false));
  EXPECT_EQ(t.OffsetY(), client - 50 * h);
  // Already on screen and centred: still centred.
  EXPECT_TRUE(t.ScrollIntoView(fiftieth, true));
  TRect r = t.GetDisplayRect(fiftieth, NoColumn, false);
  EXPECT_EQ(r.Bottom, client / 2);
  // Above the window: its top comes to the top edge.
  EXPECT_TRUE(t.ScrollIntoView(t.GetFirst(), false));
  EXPECT_EQ(t.OffsetY(), 0);
  // Inside collapsed parents: they open first.
  PBrambleNode parent = fiftieth;
  t.SetChildCountOf(parent, 2);
  PBrambleNode child = parent->FirstChild;
  PBrambleNode grandchild = t.AddChild(child);
  EXPECT_FALSE(t.Expanded(parent));
  // (Expanding with toAutoScrollOnExpand already brings the new rows into view.)
  t.ScrollIntoView(grandchild, false);
  EXPECT_TRUE(t.Expanded(parent));
  EXPECT_TRUE(t.Expanded(child));
  r = t.GetDisplayRect(grandchild, NoColumn, false);
  EXPECT_GE(r.Top, 0);
  EXPECT_LE(r.Bottom, client);
  EXPECT_FALSE(t.ScrollIntoView(nullptr, false));
}

TEST_F(Scrolling, ColumnsScrollIntoViewBesideTheFixedOnes) {
  t.SetRootNodeCount(3);
  TBrambleTreeColumns& cols = t.Header().Columns();
  TBrambleTreeColumn* fixed = cols.Add();
  fixed->SetWidth(80);
  fixed->SetFixed(true);
  for (int i = 0; i < 4; ++i) cols.Add()->SetWidth(150);
  t.UpdateScrollBars(true);
  int32_t client = t.ClientWidth();
  EXPECT_TRUE(t.ScrollIntoView(4, false));  // the last column: its right edge at the client's
  EXPECT_EQ(t.VisibleOffsetX(), 80 + 4 * 150 - client);
  EXPECT_TRUE(t.ScrollIntoView(1, false));  // back: its left edge right of the fixed column
  EXPECT_EQ(t.VisibleOffsetX(), 0);
  EXPECT_TRUE(t.ScrollIntoView(0, false));  // fixed: nothing to do
  EXPECT_FALSE(t.ScrollIntoView(7, false));
  EXPECT_TRUE(t.ScrollIntoView(2, true));
  int32_t left = cols[2]->GetLeft();
  EXPECT_NEAR(left + 75, 80 / 2 + client / 2, 1);
}

}  // namespace
