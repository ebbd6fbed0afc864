/*
 * Checks how a formatting context answers questions about left and right floats: which edges they
 * leave free at a given y, where a box of some width fits, and how far clearing moves it down. The
 * tests place floats through a small helper, then ask for edges, fits and clearances. Answers
 * depend on the floats added so far and on the current offset, so the order of AddFloat,
 * PushOffset and PopOffset within a test matters.
 */
#include <gtest/gtest.h>

#include "Quillon.FormattingContext.h"

namespace {

TQuillonFloatedBox Float(TQuillonElementFloat side, float x, float y, float w, float h,
                         TQuillonElementClear clear = TQuillonElementClear::ecNone, int32_t contextIndex = 0)
{
  TQuillonFloatedBox fb;
  fb.Position = TQuillonPosition::Create(x, y, w, h);
  fb.FloatSide = side;
  fb.ClearSide = clear;
  fb.ContextIndex = contextIndex;
  fb.MinWidth = w;
  return fb;
}

constexpr auto L = TQuillonElementFloat::efLeft;
constexpr auto R = TQuillonElementFloat::efRight;
constexpr auto N = TQuillonElementFloat::efNone;

}  // namespace

TEST(FormattingContext, EdgesWithoutFloats)
{
  TQuillonFormattingContext c;
  for (float y : {-10.0f, 0.0f, 1234.5f}) {
    EXPECT_EQ(c.GetLeftEdge(y), 0);
    EXPECT_EQ(c.GetRightEdge(y, 500), 500);
  }
  EXPECT_EQ(c.FindFitY(7, 300, 400), 7);
  EXPECT_EQ(c.ClearY(TQuillonElementClear::ecBoth, N, 12), 12);
}

TEST(FormattingContext, AFloatCoversItsTopEdgeButNotItsBottomEdge)
{
  TQuillonFormattingContext c;
  c.AddFloat(Float(L, 0, 0, 100, 50));
  EXPECT_EQ(c.GetLeftEdge(0), 100);
  EXPECT_EQ(c.GetLeftEdge(49.99f), 100);
  // The covered range is half-open: a float at y 0 of height 50 covers 0 up to but not including
  // 50, so a box placed exactly at its bottom gets the full width.
  EXPECT_EQ(c.GetLeftEdge(50), 0);
  c.AddFloat(Float(R, 300, 10, 100, 40));
  EXPECT_EQ(c.GetRightEdge(9, 400), 400);
  EXPECT_EQ(c.GetRightEdge(10, 400), 300);
  EXPECT_EQ(c.GetRightEdge(50, 400), 400);
}

TEST(FormattingContext, TheFloatReachingFurthestDecidesWhateverTheOrder)
{
  for (bool wideFirst : {false, true}) {
    TQuillonFormattingContext c;
    const auto narrow = Float(L, 0, 0, 100, 50), wide = Float(L, 100, 0, 150, 50);
    c.AddFloat(wideFirst ? wide : narrow);
    c.AddFloat(wideFirst ? narrow : wide);
    EXPECT_EQ(c.GetLeftEdge(10), 250) << wideFirst;
    const auto near = Float(R, 350, 0, 50, 50), far = Float(R, 200, 0, 100, 50);
    c.AddFloat(wideFirst ? far : near);
    c.AddFloat(wideFirst ? near : far);
    EXPECT_EQ(c.GetRightEdge(10, 400), 200) << wideFirst;
  }
}

TEST(FormattingContext, NestedBoxesSeeFloatsInTheirOwnCoordinates)
{
  TQuillonFormattingContext c;
  c.AddFloat(Float(L, 0, 0, 100, 50));
  c.AddFloat(Float(L, 0, 60, 20, 50));
  c.PushOffset(30, 5);
  // Nested answers subtract the offset: the edge at 100 becomes 100 - 30 = 70. On the next line, y
  // 60 is 65 outside, where the second float reaches 20, and 20 - 30 is held at 0.
  EXPECT_EQ(c.GetLeftEdge(0), 70);
  EXPECT_EQ(c.GetLeftEdge(60), 0);  // the float reaches 20, left of the box
  // A float added while nested is stored in the outer coordinates.
  c.AddFloat(Float(R, 200, 0, 50, 10));
  c.PopOffset(30, 5);
  // The nested x of 200 was stored as 200 + 30 = 230, and its top as 0 + 5 = 5, so y 5 is just
  // covered.
  EXPECT_EQ(c.GetRightEdge(5, 400), 230);
  EXPECT_EQ(c.OffsetX, 0);
  EXPECT_EQ(c.OffsetY, 0);
}

// The right edge cached for one y must not leak the smaller right of an earlier question.
TEST(FormattingContext, RightEdgeCacheKeepsTheFloatEdgeAlone)
{
  TQuillonFormattingContext c;
  c.AddFloat(Float(R, 300, 0, 100, 50));
  EXPECT_EQ(c.GetRightEdge(10, 250), 250);
  EXPECT_EQ(c.GetRightEdge(10, 500), 300);
  EXPECT_EQ(c.GetRightEdge(10, 200), 200);
  // Without a float at the y the answer is the right given, each time.
  EXPECT_EQ(c.GetRightEdge(60, 250), 250);
  EXPECT_EQ(c.GetRightEdge(60, 500), 500);
}

TEST(FormattingContext, FindFitY)
{
  TQuillonFormattingContext c;
  c.AddFloat(Float(L, 0, 0, 200, 100));
  // At y 0 only 400 - 200 = 200 is free, too little for 300, so the answer moves to the float's
  // bottom.
  EXPECT_EQ(c.FindFitY(0, 300, 400), 100);
  EXPECT_EQ(c.FindFitY(0, 150, 400), 0);
  c.AddFloat(Float(R, 250, 100, 150, 80));
  // Nowhere between 0 and the last bottom leaves 300: the lowest bottom.
  EXPECT_EQ(c.FindFitY(0, 300, 400), 180);
  // A width of 500 exceeds even the whole 400, yet the search still ends, at the lowest bottom.
  EXPECT_EQ(c.FindFitY(0, 500, 400), 180);
  c.PushOffset(0, 50);
  EXPECT_EQ(c.FindFitY(0, 300, 400), 130);
}

TEST(FormattingContext, Clearance)
{
  TQuillonFormattingContext c;
  c.AddFloat(Float(L, 0, 0, 100, 120));
  c.AddFloat(Float(R, 300, 0, 100, 80, TQuillonElementClear::ecRight));
  EXPECT_EQ(c.ClearY(TQuillonElementClear::ecLeft, N, 10), 120);
  EXPECT_EQ(c.ClearY(TQuillonElementClear::ecRight, N, 10), 80);
  EXPECT_EQ(c.ClearY(TQuillonElementClear::ecBoth, N, 10), 120);
  EXPECT_EQ(c.ClearY(TQuillonElementClear::ecNone, N, 10), 10);
  // Clearing only moves down: a y already below the float's bottom of 120 is kept.
  EXPECT_EQ(c.ClearY(TQuillonElementClear::ecLeft, N, 130), 130);
  c.AddFloat(Float(R, 200, 40, 100, 10, TQuillonElementClear::ecRight));
  // A right float may not go above an earlier one that cleared the right side.
  EXPECT_EQ(c.ClearY(TQuillonElementClear::ecNone, R, 10), 40);
  EXPECT_EQ(c.ClearY(TQuillonElementClear::ecNone, L, 10), 10);
  c.PushOffset(0, 100);
  EXPECT_EQ(c.GetLeftFloatsBottom(), 20);
  EXPECT_EQ(c.GetClearBottom(0), 20);
  EXPECT_EQ(c.ClearY(TQuillonElementClear::ecLeft, N, 0), 20);
}

TEST(FormattingContext, FloatWidthsAndRemoval)
{
  TQuillonFormattingContext c;
  c.AddFloat(Float(L, 0, 0, 100, 50, TQuillonElementClear::ecNone, 1));
  c.AddFloat(Float(L, 100, 0, 40, 50, TQuillonElementClear::ecNone, 2));
  c.AddFloat(Float(R, 350, 0, 50, 50, TQuillonElementClear::ecNone, 1));
  EXPECT_EQ(c.GetLeftFloatsWidth(10, 1), 100);
  EXPECT_EQ(c.GetLeftFloatsWidth(10, 2), 40);
  // The widths are taken off the given right: 400 - 50 = 350. With a right of 30 the result would
  // be negative and is held at 0.
  EXPECT_EQ(c.GetRightFloatsWidth(10, 400, 1), 350);
  EXPECT_EQ(c.GetRightFloatsWidth(10, 30, 1), 0);
  EXPECT_EQ(c.GetLeftEdge(10), 140);
  c.ClearFloatsFrom(2);
  // The same y gave 140 just before the removal, so an edge remembered from that question must not
  // survive it.
  EXPECT_EQ(c.GetLeftEdge(10), 100);
  EXPECT_EQ(c.RightFloats.size(), 1u);
  // Floats with an index at or above the argument are removed, so -1 empties both lists.
  c.ClearFloatsFrom(-1);
  EXPECT_TRUE(c.LeftFloats.empty() && c.RightFloats.empty());
  EXPECT_EQ(c.GetLeftEdge(10), 0);
  EXPECT_EQ(c.GetRightEdge(10, 400), 400);
}
