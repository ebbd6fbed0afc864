// Geometry and value records: rectangles, pixel snapping, containing blocks and matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "CanvasTestValues.h"
#include "Quillon.Types.h"

namespace {

// Checks the geometry and value records by building them from plain numbers, calling an operation
// and comparing the fields. The tests share no state, so each can be read and run alone.
// ExpectMatrix serves the matrix tests at the end: it takes the coefficients in SVG order, where
// x' = A*x + C*y + E and y' = B*x + D*y + F, and allows the translation a wider tolerance than the
// other four.
void ExpectMatrix(const TQuillonMatrix& m, float a, float b, float c, float d, float e, float f)
{
  EXPECT_NEAR(m.A, a, 1e-5);
  EXPECT_NEAR(m.B, b, 1e-5);
  EXPECT_NEAR(m.C, c, 1e-5);
  EXPECT_NEAR(m.D, d, 1e-5);
  EXPECT_NEAR(m.E, e, 1e-4);
  EXPECT_NEAR(m.F, f, 1e-4);
}

}  // namespace

TEST(QuillonTypes, PointInsideKeepsLeftAndTopEdgesOnly)
{
  const TQuillonPosition r = TQuillonPosition::Create(10, 10, 5, 5);
  EXPECT_EQ(r.Right(), 15);
  EXPECT_EQ(r.Bottom(), 15);
  EXPECT_TRUE(r.IsPointInside(10, 10));
  EXPECT_TRUE(r.IsPointInside(14.9f, 14.9f));
  EXPECT_FALSE(r.IsPointInside(15, 12));
  EXPECT_FALSE(r.IsPointInside(12, 15));
  EXPECT_FALSE(r.IsPointInside(9.99f, 12));
  // A comparison with NaN is false, so such a point counts as outside.
  EXPECT_FALSE(r.IsPointInside(NaN, 12));
}

TEST(QuillonTypes, IntersectsCountsTouchingEdges)
{
  const auto P = TQuillonPosition::Create;
  // The first right edge and the second left edge are both 10, and sharing an edge is enough,
  // unlike in IsPointInside.
  EXPECT_TRUE(TQuillonPosition::Intersects(P(0, 0, 10, 10), P(10, 0, 5, 5)));
  EXPECT_TRUE(TQuillonPosition::Intersects(P(0, 0, 10, 10), P(0, 10, 5, 5)));
  EXPECT_FALSE(TQuillonPosition::Intersects(P(0, 0, 10, 10), P(10.5f, 0, 5, 5)));
  EXPECT_FALSE(TQuillonPosition::Intersects(P(0, 0, 10, 10), P(0, -6, 5, 5)));
  // A rectangle lying wholly within the other counts too.
  EXPECT_TRUE(TQuillonPosition::Intersects(P(2, 2, 1, 1), P(0, 0, 10, 10)));
  EXPECT_FALSE(TQuillonPosition::Intersects(P(NaN, 0, 10, 10), P(0, 0, 10, 10)));
  EXPECT_FALSE(TQuillonPosition::Intersects(P(0, 0, 10, 10), P(0, 0, NaN, 10)));
}

// The edges are rounded and the size is taken from the rounded edges, so a size of 1 can become 2
// or 0. In the fourth case x runs from 0.4 to 10.6, which snaps to 0 and 11 and gives a width of
// 11 for 10.2.
TEST(QuillonTypes, RoundToPixelsSnapsEdgesHalfToEven)
{
  struct Case {
    TQuillonPosition in, out;
  } cases[] = {
      {{0.5f, 1.5f, 1.0f, 1.0f}, {0, 2, 2, 0}},   // right 1.5 -> 2, bottom 2.5 -> 2
      {{2.5f, 3.5f, 1.0f, 1.0f}, {2, 4, 2, 0}},   // 2.5 -> 2, 3.5 -> 4, 4.5 -> 4
      {{-0.5f, -1.5f, 2.0f, 3.0f}, {0, -2, 2, 4}},
      {{0.4f, 0.6f, 10.2f, 10.2f}, {0, 1, 11, 10}},
      {{100, 200, 0, 0}, {100, 200, 0, 0}},
  };
  for (const Case& c : cases) {
    TQuillonPosition r = c.in;
    TQuillonPosition& same = r.RoundToPixels();
    // The call changes the rectangle in place and returns a reference to it.
    EXPECT_EQ(&same, &r);
    EXPECT_EQ(r.X, c.out.X);
    EXPECT_EQ(r.Y, c.out.Y);
    EXPECT_EQ(r.Width, c.out.Width) << c.in.X << "," << c.in.Width;
    EXPECT_EQ(r.Height, c.out.Height) << c.in.Y << "," << c.in.Height;
  }
}

TEST(QuillonTypes, InflateAndDeflateAreOpposites)
{
  // The values stand in the order left, right, top, bottom: the width is 1 + 2, the height 3 + 4,
  // and Inflate moves X by 1 and Y by 3.
  TQuillonMargins m{1, 2, 3, 4};
  EXPECT_EQ(m.Width(), 3);
  EXPECT_EQ(m.Height(), 7);
  TQuillonPosition r = TQuillonPosition::Create(10, 20, 30, 40);
  r.Inflate(m);
  EXPECT_EQ(r.X, 9);
  EXPECT_EQ(r.Y, 17);
  EXPECT_EQ(r.Width, 33);
  EXPECT_EQ(r.Height, 47);
  r.Deflate(m);
  EXPECT_EQ(r.X, 10);
  EXPECT_EQ(r.Y, 20);
  EXPECT_EQ(r.Width, 30);
  EXPECT_EQ(r.Height, 40);
  r.MoveTo(1, 2);
  EXPECT_EQ(r.Width, 30);
  m.Clear();
  EXPECT_EQ(m.Width() + m.Height(), 0);
}

TEST(QuillonTypes, FontMetricsShiftsAndBaseline)
{
  TQuillonFontMetrics fm;
  fm.Ascent = 20;
  fm.Descent = 5;
  fm.InitShifts();
  EXPECT_FLOAT_EQ(fm.SubShift, 5);
  EXPECT_FLOAT_EQ(fm.SuperShift, 7);
  EXPECT_EQ(fm.BaseLine(), 5);
}

TEST(QuillonTypes, ContainingBlockNewWidthKeepsTheInheritedFlag)
{
  TQuillonContainingBlock cb;
  cb.Init();
  EXPECT_EQ(cb.Width.Kind, TypedSizeAuto);
  EXPECT_EQ(cb.RenderWidth.Kind, TypedSizeAuto);
  EXPECT_EQ(cb.Height.Kind, TypedSizeAuto);
  EXPECT_EQ(cb.MinWidth.Kind, TypedSizeNone);
  EXPECT_EQ(cb.MaxHeight.Kind, TypedSizeNone);

  cb.Width = MakeTypedSize(100, 0);
  cb.RenderWidth = MakeTypedSize(90, 1);
  // Two flags are set so that the test can tell the inherited one, 4, from the one that stays
  // behind, 1.
  cb.SizeMode = 4 | 1;
  cb.ContextIndex = 3;
  const TQuillonContainingBlock n = cb.NewWidth(50, 2);
  EXPECT_EQ(n.Width.Value, 50);
  // RenderWidth shrinks by as much as Width does: 90 - (100 - 50) = 40.
  EXPECT_EQ(n.RenderWidth.Value, 40);
  EXPECT_EQ(n.Width.Kind, 0);
  EXPECT_EQ(n.RenderWidth.Kind, 1);
  EXPECT_EQ(n.SizeMode, 2u | 4u);  // flag 1 is not passed on, flag 4 is
  EXPECT_EQ(n.ContextIndex, 3);
  EXPECT_EQ(cb.Width.Value, 100);  // the source is unchanged

  cb.SizeMode = 1;
  const TQuillonContainingBlock h = cb.NewWidthHeight(70, 33, 8);
  // With flag 4 absent from the source, only the mode passed in remains.
  EXPECT_EQ(h.SizeMode, 8u);
  EXPECT_EQ(h.Height.Value, 33);
  // Only the value of the height is replaced; its kind is still the one Init set.
  EXPECT_EQ(h.Height.Kind, TypedSizeAuto);
  // The same rule as in NewWidth: 90 - (100 - 70) = 60.
  EXPECT_EQ(h.RenderWidth.Value, 60);
}

TEST(QuillonTypes, SmallRecords)
{
  TQuillonEdgeCache ec;
  ec.Store(3, 4);
  ec.Valid2 = 1;
  EXPECT_TRUE(ec.Valid);
  // Invalidate drops both flags but leaves the key and value in place, while Clear resets the key
  // as well.
  ec.Invalidate();
  EXPECT_FALSE(ec.Valid);
  EXPECT_FALSE(ec.Valid2);
  EXPECT_EQ(ec.Key, 3);
  EXPECT_EQ(ec.Value, 4);
  ec.Clear();
  EXPECT_EQ(ec.Key, 0);

  TQuillonBaseline bl = TQuillonBaseline::CreateFromTop(12);
  EXPECT_EQ(bl.Kind, 1);
  EXPECT_EQ(bl.OffsetFromTop(50), 12);
  // For a baseline measured from the top, Calc stores the first argument negated.
  bl.Calc(3, 9);
  EXPECT_EQ(bl.Value, -3);
  // Kind 2 measures from the bottom, so in a height of 50 the offset from the top is 50 - 10 = 40.
  // Calc then takes its second argument unchanged.
  bl = TQuillonBaseline::Create(10, 2);
  EXPECT_EQ(bl.OffsetFromTop(50), 40);
  bl.Calc(3, 9);
  EXPECT_EQ(bl.Value, 9);
  bl.Clear();
  bl.Value = 5;
  // A cleared baseline has neither kind, so Calc leaves its value alone.
  bl.Calc(3, 9);
  EXPECT_EQ(bl.Value, 5);

  TQuillonMediaFeatures mf;
  mf.Width = 3;
  mf.PrefersDark = 1;
  mf.Clear();
  EXPECT_EQ(mf.Width, 0);
  EXPECT_EQ(mf.PrefersDark, 0);
}

TEST(QuillonTypes, OptionalSingleClampsOnlyOnceAssigned)
{
  TQuillonOptionalSingle o;
  o.FValue = -100;  // whatever it holds, an unassigned maximum does nothing
  float x = 50;
  o.ClampMax(x);
  EXPECT_EQ(x, 50);
  EXPECT_TRUE(o.IsDefault());
  // A maximum of 80 leaves 50 as it is; the later one of 20 lowers it.
  o.Assign(80);
  EXPECT_FALSE(o.IsDefault());
  o.ClampMax(x);
  EXPECT_EQ(x, 50);
  o.Assign(20);
  o.ClampMax(x);
  EXPECT_EQ(x, 20);
}

TEST(QuillonTypes, IsBinaryContentLooksAtTheFirst4096Bytes)
{
  EXPECT_FALSE(IsBinaryContent(""));
  // Tab, line feed, vertical tab, form feed and carriage return count as text, and so do 0x7F and
  // the bytes above it, even when they are not valid UTF-8.
  EXPECT_FALSE(IsBinaryContent("a\tb\nc\vd\fe\rf\x7F\xC3\xA9\xFF"));
  for (int c : {0x00, 0x01, 0x08, 0x0E, 0x1B, 0x1F})
    EXPECT_TRUE(IsBinaryContent(std::string("ab") + static_cast<char>(c))) << c;
  std::string text(6000, 'x');
  text[4999] = '\0';  // position 5000
  EXPECT_FALSE(IsBinaryContent(text));
  text[3999] = '\0';  // position 4000
  EXPECT_TRUE(IsBinaryContent(text));
  // Index 4095 is the last byte examined and 4096 the first one ignored, so the same control
  // character gives opposite answers at the two places.
  std::string edge(4097, 'x');
  edge[4095] = '\x01';
  EXPECT_TRUE(IsBinaryContent(edge));
  edge[4095] = 'x';
  edge[4096] = '\x01';
  EXPECT_FALSE(IsBinaryContent(edge));
  try {
    throw EQuillonBinaryContent("Binary content");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Binary content");
  }
}

TEST(QuillonTypes, MatrixConstructorsInSvgOrder)
{
  ExpectMatrix(TQuillonMatrix::Identity(), 1, 0, 0, 1, 0, 0);
  ExpectMatrix(TQuillonMatrix::Translate(5, -7), 1, 0, 0, 1, 5, -7);
  ExpectMatrix(TQuillonMatrix::Scale(2, 3), 2, 0, 0, 3, 0, 0);
  ExpectMatrix(TQuillonMatrix::Rotate(90), 0, 1, -1, 0, 0, 0);
  // The tangent of 45 degrees is 1. A skew along x lands in C, which adds y to x, and a skew along
  // y lands in B.
  ExpectMatrix(TQuillonMatrix::Skew(45, 0), 1, 0, 1, 1, 0, 0);
  ExpectMatrix(TQuillonMatrix::Skew(0, 45), 1, 1, 0, 1, 0, 0);

  float x, y;
  TQuillonMatrix::Apply(TQuillonMatrix::Rotate(90), 1, 0, x, y);
  EXPECT_NEAR(x, 0, 1e-6);
  EXPECT_NEAR(y, 1, 1e-6);
  // Rotating about (10, 10) keeps the centre where it is.
  TQuillonMatrix::Apply(TQuillonMatrix::RotateAround(90, 10, 10), 10, 10, x, y);
  EXPECT_NEAR(x, 10, 1e-5);
  EXPECT_NEAR(y, 10, 1e-5);
  // The point lies 10 to the right of the centre, and the quarter turn takes it to 10 below, since
  // y grows downwards.
  TQuillonMatrix::Apply(TQuillonMatrix::RotateAround(90, 10, 10), 20, 10, x, y);
  EXPECT_NEAR(x, 10, 1e-5);
  EXPECT_NEAR(y, 20, 1e-5);
}

TEST(QuillonTypes, MultiplyAppliesTheRightMatrixFirst)
{
  const TQuillonMatrix t = TQuillonMatrix::Translate(10, 0);
  const TQuillonMatrix s = TQuillonMatrix::Scale(2, 2);
  float x, y;
  // (1, 1) is scaled to (2, 2) and then moved to (12, 2). In the other order it moves to (11, 1)
  // first and ends at (22, 2).
  TQuillonMatrix::Apply(TQuillonMatrix::Multiply(t, s), 1, 1, x, y);  // scale, then translate
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 2);
  TQuillonMatrix::Apply(TQuillonMatrix::Multiply(s, t), 1, 1, x, y);  // translate, then scale
  EXPECT_EQ(x, 22);
  EXPECT_EQ(y, 2);
  const TQuillonMatrix m1{1, 2, 3, 4, 5, 6}, m2{7, 8, 9, 10, 11, 12};
  // A is 1*7 + 3*8 = 31, and E is 1*11 + 3*12 + 5 = 52, where the left matrix adds its own
  // translation last.
  ExpectMatrix(TQuillonMatrix::Multiply(m1, m2), 31, 46, 39, 58, 52, 76);
}

TEST(QuillonTypes, InvertRefusesNearSingularMatrices)
{
  TQuillonMatrix r{9, 9, 9, 9, 9, 9};
  // The determinant here is about 1e-10, which is refused, while the 1e-8 of the scale by 1e-4
  // below is accepted.
  EXPECT_FALSE(TQuillonMatrix::Invert(TQuillonMatrix::Scale(1e-5f, 1e-5f), r));
  ExpectMatrix(r, 9, 9, 9, 9, 9, 9);  // left unwritten
  EXPECT_TRUE(TQuillonMatrix::Invert(TQuillonMatrix::Scale(1e-4f, 1e-4f), r));
  EXPECT_NEAR(r.A, 1e4, 1);
  // The determinant is 1*4 - 2*2 = 0.
  EXPECT_FALSE(TQuillonMatrix::Invert({1, 2, 2, 4, 0, 0}, r));
  EXPECT_FALSE(TQuillonMatrix::Invert({NaN, 0, 0, 1, 0, 0}, r));

  // The determinant is 2*3 - 1*(-1) = 7. The point (7, -2) maps to (21, -3), and the inverse has
  // to bring it back.
  const TQuillonMatrix m{2, 1, -1, 3, 5, -4};
  ASSERT_TRUE(TQuillonMatrix::Invert(m, r));
  float x, y, bx, by;
  TQuillonMatrix::Apply(m, 7, -2, x, y);
  TQuillonMatrix::Apply(r, x, y, bx, by);
  EXPECT_NEAR(bx, 7, 1e-5);
  EXPECT_NEAR(by, -2, 1e-5);
  ExpectMatrix(TQuillonMatrix::Multiply(m, r), 1, 0, 0, 1, 0, 0);
}
