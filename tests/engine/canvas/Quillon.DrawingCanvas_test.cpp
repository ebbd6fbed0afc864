// The drawing canvas: what its pens, brushes, fonts, shapes and text blocks ask of a canvas.
// Text is 10 units per code point and lines are 16 units high on the recording canvas.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "CanvasTestValues.h"
#include "Quillon.DrawingCanvas.h"
#include "RecordingCanvas.h"

using wltest::RecordingCanvas;

namespace {

// One code point in three UTF-8 bytes, so it takes 10 units like any letter here. The widths in
// the cases below count on that.
const std::string Ellipsis = "\xE2\x80\xA6";

// Each test gets its own recording canvas and its own drawing canvas with default pen, brush and
// font, so tests may change either freely. The recording canvas is declared first and so outlives
// the drawing canvas that points to it.
struct Fixture : ::testing::Test {
  RecordingCanvas canvas;
  TQuillonDrawingCanvas dc;
  // Attaching must log nothing: several tests compare the whole log from its first entry without
  // clearing it.
  void SetUp() override { dc.SetTarget(&canvas, 200, 100, 1); }
};

// Keeps only the texts, so that wrapping can be compared without the positions and widths of the
// lines.
std::vector<std::string> LineTexts(const TQuillonTextLayoutLines& lines)
{
  std::vector<std::string> out;
  for (const auto& l : lines)
    out.push_back(l.Text);
  return out;
}

}  // namespace

using DrawingCanvasShapes = Fixture;
using DrawingCanvasText = Fixture;

// A shape is filled first and outlined second. SetFill also turns the pen off, and SetStroke turns
// the brush off: after SetFill the rectangle logs no DrawRect, and after SetStroke the ellipse
// logs no fill. Code that wants both must not expect one setter to leave the other in place.
TEST_F(DrawingCanvasShapes, PenAndBrushDecideWhatIsDrawn)
{
  dc.Rectangle(1, 2, 3, 4);  // white brush, black pen
  dc.SetFill(OpaqueRed);
  dc.Rectangle(1, 2, 3, 4);
  dc.SetStroke(OpaqueRed, 2, QuillonPenSolid);
  dc.Ellipse(0, 0, 10, 20);
  // Centre 5,5 with radius 5 becomes the box 0,0,10,10; the circle has no canvas call of its own.
  dc.Circle(5, 5, 5);
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"FillRect 1,2,3,4 FFFFFF", "DrawRect 1,2,3,4 000000 1",
                                                  "FillRect 1,2,3,4 FF0000", "DrawEllipse 0,0,10,20 FF0000 2",
                                                  "DrawEllipse 0,0,10,10 FF0000 2"}));
}

// With these pens an outline is split into separate DrawLine calls, each carrying the pen style,
// while a solid pen uses one DrawRect or DrawPolyline.
TEST_F(DrawingCanvasShapes, DashedAndDottedPensDrawLines)
{
  struct Case {
    uint8_t pen;
    const char* style;
  } cases[] = {{QuillonPenDashed, "s3"}, {QuillonPenDotted, "s2"}};
  for (const Case& k : cases) {
    canvas.log.clear();
    dc.SetStroke(OpaqueRed, 1, k.pen);
    // Four sides, starting at the top left and going clockwise, each beginning where the last one
    // ended.
    dc.FrameRect(0, 0, 10, 5);
    const std::string s = std::string(" FF0000 1 ") + k.style;
    EXPECT_EQ(canvas.log, (std::vector<std::string>{"DrawLine 0,0-10,0" + s, "DrawLine 10,0-10,5" + s,
                                                    "DrawLine 10,5-0,5" + s, "DrawLine 0,5-0,0" + s}));
    canvas.log.clear();
    const TQuillonPointF pts[] = {{0, 0}, {5, 5}, {10, 0}};
    // Three points give two segments. The polyline is not closed, so no third line leads back to
    // 0,0.
    dc.Polyline(pts);
    EXPECT_EQ(canvas.log.size(), 2u);
  }
  canvas.log.clear();
  // A clear pen stops the call before it reaches the canvas, for frames as well as for single
  // lines.
  dc.SetStroke(OpaqueRed, 1, QuillonPenClear);
  dc.FrameRect(0, 0, 10, 5);
  dc.Line(0, 0, 1, 1);
  EXPECT_TRUE(canvas.log.empty());
}

// One point has no segment, so both calls must return before BeginPath. Two points are enough,
// even for a polygon: it is still closed, filled with the default white and outlined in the
// default black.
TEST_F(DrawingCanvasShapes, SinglePointPolygonsDrawNothing)
{
  const TQuillonPointF one[] = {{1, 1}};
  dc.Polygon(one);
  dc.Polyline(one);
  EXPECT_TRUE(canvas.log.empty());
  const TQuillonPointF two[] = {{1, 1}, {4, 1}};
  dc.Polygon(two);
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"BeginPath", "MoveTo 1,1", "LineTo 4,1", "ClosePath",
                                                  "FillAndStrokePath FFFFFF 000000 1 0"}));
  canvas.log.clear();
  dc.Polyline(two);
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"DrawPolyline 4"}));
}

// The radius is limited to half the shorter side: a 10 x 30 box asked for 20 gets 5. The four
// logged radii run top left, top right, bottom right, bottom left, so the two chosen corners give
// 4,0,4,0. With no corners or a zero radius the fill falls back to a plain FillRect.
TEST_F(DrawingCanvasShapes, RoundRectExRadiusAndCorners)
{
  struct Case {
    float w, h, radius;
    uint8_t corners;
    std::string fill;
  } cases[] = {
      {10, 30, 20, QuillonCornersAll, "FillBackgroundColor 0,0,10,30 r5,5,5,5 FFFFFF"},
      {40, 30, 4, QuillonCornerTopLeft | QuillonCornerBottomRight, "FillBackgroundColor 0,0,40,30 r4,0,4,0 FFFFFF"},
      {40, 30, 4, 0, "FillRect 0,0,40,30 FFFFFF"},
      {40, 30, 0, QuillonCornersAll, "FillRect 0,0,40,30 FFFFFF"},
  };
  for (const Case& k : cases) {
    canvas.log.clear();
    dc.RoundRectEx(0, 0, k.w, k.h, k.radius, k.corners);
    ASSERT_FALSE(canvas.log.empty());
    EXPECT_EQ(canvas.log.front(), k.fill);
    // The outline comes last, as a stroked path for round corners or a DrawRect for square ones.
    // Comparing rfind at position 0 tests for a prefix.
    EXPECT_TRUE(canvas.log.back() == "StrokePath 000000 1" || canvas.log.back().rfind("DrawRect", 0) == 0)
        << canvas.log.back();
  }
}

// Only the path is built; filling or stroking it is left to the caller. The curve's control points
// lie about 0.5523 of the radius from its ends: with radius 10 the first is at 90 + 5.5229 =
// 95.5229 and the second at 10 - 5.5229 = 4.47715. Corners without a radius get a LineTo and no
// curve.
TEST_F(DrawingCanvasShapes, RoundRectPathBuildsQuarterCircleCorners)
{
  TQuillonBorderRadiuses r;
  r.TopRightX = r.TopRightY = 10;
  dc.RoundRectPath(0, 0, 100, 50, r);
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"BeginPath", "MoveTo 0,0", "LineTo 90,0",
                                                  "CubicTo 95.5229,0 100,4.47715 100,10", "LineTo 100,50",
                                                  "LineTo 0,50", "LineTo 0,0", "ClosePath"}));
}

TEST_F(DrawingCanvasShapes, ClipsAndStatesGoToTheCanvas)
{
  dc.SaveState();
  dc.SetClipRect(1, 2, 3, 4);
  dc.RestoreState();
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"Save", "PushClipRect 1,2,3,4", "Restore"}));
  int32_t l, t, r, b;
  // The size may be fractional but ClientRect gives integers. Cutting off would turn 7.5 into 7,
  // and always rounding up would turn 10.005 into 11; both would fail here.
  dc.SetTarget(&canvas, 10.005f, 7.5f, 1);
  dc.ClientRect(l, t, r, b);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(b, 8);
}

// After Detach, drawing calls do nothing and measuring gives 0, so callers need no check of their
// own. The old canvas must not receive anything either.
TEST_F(DrawingCanvasShapes, NothingWithoutACanvas)
{
  dc.Detach();
  dc.Rectangle(0, 0, 1, 1);
  dc.TextOut(0, 0, "x");
  EXPECT_EQ(dc.TextWidth("abc"), 0);
  EXPECT_EQ(dc.TextHeight(), 0);
  EXPECT_TRUE(canvas.log.empty());
}

TEST_F(DrawingCanvasText, SetFontWithoutANameIsSansSerif)
{
  // These flags must not survive SetFont, which replaces the whole style: only bold is left
  // afterwards.
  dc.Font.Style = QuillonFontItalic | QuillonFontUnderline | QuillonFontStrikeOut;
  TQuillonDrawingFont& f = dc.SetFont("", 11, OpaqueRed, true);
  EXPECT_EQ(f.Name, "sans-serif");
  EXPECT_EQ(f.Style, QuillonFontBold);
  EXPECT_EQ(f.Size, 11);
  // SetFont only stores the values. Measuring is what makes the font, and it does so once, with
  // bold passed as weight 700.
  dc.TextWidth("x");
  EXPECT_EQ(canvas.Calls("CreateFont"), (std::vector<std::string>{"CreateFont sans-serif 11 w700 s0"}));
}

// The drawing canvas remembers four fonts. Going round the same four again must find each one
// there without a single canvas call.
TEST_F(DrawingCanvasText, FourRecentFontsCostNoCanvasCall)
{
  const char* names[] = {"A", "B", "C", "D"};
  for (const char* n : names) {
    dc.SetFont(n, 10, OpaqueRed, false);
    dc.TextWidth("x");
  }
  EXPECT_EQ(canvas.createFontCalls, 4);
  // The size of the whole log is compared, not just the number of fonts made, so a lookup in the
  // canvas's own cache would also be noticed.
  const size_t before = canvas.log.size();
  for (const char* n : names) {
    dc.SetFont(n, 10, OpaqueRed, false);
    dc.UpdateFont();
  }
  EXPECT_EQ(canvas.log.size(), before);
  // A fifth font replaces the oldest entry; asking for it again reaches the canvas's own cache.
  dc.SetFont("E", 10, OpaqueRed, false);
  dc.UpdateFont();
  dc.SetFont("A", 10, OpaqueRed, false);
  dc.UpdateFont();
  EXPECT_EQ(canvas.createFontCalls, 5);
  // Underline and strike-out are lines, not fonts.
  dc.Font.Style = QuillonFontUnderline | QuillonFontStrikeOut;
  dc.UpdateFont();
  EXPECT_EQ(canvas.createFontCalls, 5);
  // Italic does belong to the font, so the changed style needs a new one. It keeps family A and
  // size 10 from the last SetFont.
  dc.Font.Style = QuillonFontItalic;
  dc.UpdateFont();
  EXPECT_EQ(canvas.Calls("CreateFont").back(), "CreateFont A 10 w400 s1");
}

// A font handle belongs to the canvas that made it. Detaching keeps it, so the same canvas can go
// on using it, but attaching a different canvas must drop it and create the font there.
TEST_F(DrawingCanvasText, ReattachingKeepsTheFontAndAnotherCanvasMakesItAgain)
{
  dc.TextWidth("x");
  const TQuillonFontHandle h = dc.FontHandle;
  dc.Detach();
  dc.Attach(&canvas);
  dc.TextWidth("x");
  EXPECT_EQ(dc.FontHandle, h);
  EXPECT_EQ(canvas.createFontCalls, 1);
  RecordingCanvas second;
  dc.Attach(&second);
  dc.TextWidth("x");
  EXPECT_EQ(second.createFontCalls, 1);
}

// A failed creation is not remembered as a result. Each measurement asks again and gives 0 until a
// font can be made, hence two calls for two measurements.
TEST_F(DrawingCanvasText, FailedFontIsTriedAgain)
{
  canvas.failFonts = true;
  EXPECT_EQ(dc.TextWidth("x"), 0);
  EXPECT_EQ(dc.TextWidth("x"), 0);
  EXPECT_EQ(canvas.createFontCalls, 2);
}

// Text that fits exactly (30 units in 30) stays as it is. Otherwise the ellipsis takes 10 units
// and the text gets the rest: at 55 units 45 remain, which is four letters. At 65 units the five
// code points "ab" and three blanks fit, then the blanks are cut. An accented letter here is two
// code points, so 30 units leave room for exactly one.
TEST_F(DrawingCanvasText, Ellipsis)
{
  struct Case {
    std::string text;
    float maxWidth;
    bool force;
    std::string result;
  } cases[] = {
      {"abc", 30, false, "abc"},
      {"abc", 0, false, Ellipsis},
      {"abc   ", 40, true, "abc" + Ellipsis},
      {"abcdefghij", 55, false, "abcd" + Ellipsis},
      {"ab   cdefgh", 65, false, "ab" + Ellipsis},  // blanks before the ellipsis go
      {"e\xCC\x81" "e\xCC\x81" "e\xCC\x81", 30, false, "e\xCC\x81" + Ellipsis},  // whole clusters only
  };
  for (const Case& k : cases)
    EXPECT_EQ(dc.EllipsizeTextEx(k.text, k.maxWidth, k.force), k.result) << k.text;
}

// The result is an index into the whole text, not a length. 1234 units hold 123 characters, and
// halving a range of 4000 takes about 12 steps, so the limit of 14 rules out measuring character
// by character.
TEST_F(DrawingCanvasText, FitTextPrefixMeasuresFewTimes)
{
  std::string text(4000, 'x');
  canvas.measureCalls = 0;
  EXPECT_EQ(dc.FitTextPrefix(text, 0, text.size(), 1234, {}), 123u);
  EXPECT_LE(canvas.measureCalls, 14);
  EXPECT_EQ(dc.FitTextPrefix(text, 5, 5, 1000, {}), 5u);
  // Nothing fits into 5 units, so the start comes back unchanged. A caller that loops over the
  // text must advance by itself in that case.
  EXPECT_EQ(dc.FitTextPrefix(text, 5, 100, 5, {}), 5u);
}

// Lines break at blanks, and the blanks at the break belong to neither line: "aa bb" fills 50
// units exactly and "cc" starts the next. A word that is too wide is cut where it stops fitting,
// three letters at 35 units. The last text has three characters of three bytes each and no blanks;
// it may break between them but not inside one.
TEST_F(DrawingCanvasText, WrapBreaksAtWordsAndInsideLongWords)
{
  struct Case {
    std::string text;
    float width;
    std::vector<std::string> lines;
  } cases[] = {
      {"aa bb cc", 50, {"aa bb", "cc"}},
      {"abcdefgh", 35, {"abc", "def", "gh"}},
      {"abc", 5, {"a", "b", "c"}},  // at least one character per line
      {"aa\t\tbb", 30, {"aa", "bb"}},
      {"\xE8\xA8\xBC\xE6\x98\x8E\xE6\x9B\xB8", 20, {"\xE8\xA8\xBC\xE6\x98\x8E", "\xE6\x9B\xB8"}},
  };
  for (const Case& k : cases) {
    TQuillonTextLayoutLines lines;
    dc.WrapLines(k.text, k.width, lines, 100);
    EXPECT_EQ(LineTexts(lines), k.lines) << k.text;
  }
}

// The canvas can offer its own line ends as offsets into the text. They are used only if they
// reach the end of the text and each line fits; otherwise the canvas's own word wrapping steps in.
TEST_F(DrawingCanvasText, ParagraphsTakeThePlatformLinesWhileTheyFit)
{
  canvas.breakLines = true;
  // The text has five characters. The end at 3 gives "ab" plus a blank that is trimmed, and 6 is
  // taken as the end of the text.
  canvas.breakEnds = {3, 6};
  TQuillonTextLayoutLines lines;
  dc.WrapParagraph("ab cd", 30, false, lines, 100);
  // The platform's last end lies past the text: its lines are taken.
  EXPECT_EQ(LineTexts(lines), (std::vector<std::string>{"ab", "cd"}));

  lines.clear();
  canvas.breakEnds = {2};  // stops before the end: our own wrapping does it all
  dc.WrapParagraph("ab cd", 30, false, lines, 100);
  EXPECT_EQ(LineTexts(lines), (std::vector<std::string>{"ab", "cd"}));

  lines.clear();
  // The first line would be "abcd ef", 70 units in a width of 40, so it cannot be used as offered.
  canvas.breakEnds = {7, 9};  // a line too wide: the rest is wrapped here
  dc.WrapParagraph("abcd efgh", 40, false, lines, 100);
  EXPECT_EQ(LineTexts(lines), (std::vector<std::string>{"abcd", "efgh"}));
}

// CR LF counts as one break, and a lone CR or LF as one each. A break at the very end adds no
// empty line, so "\n\n" gives two lines and not three. Empty text has no lines but still reports
// the line height.
TEST_F(DrawingCanvasText, BlockLayoutSplitsParagraphs)
{
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb", {"a", "b"}}, {"a\n", {"a"}}, {"\n\n", {"", ""}}, {"a\rb\n\nc", {"a", "b", "", "c"}}, {"", {}},
  };
  TQuillonTextStyle style;
  for (const Case& k : cases) {
    TQuillonTextBlockMetrics m;
    TQuillonTextLayoutLines lines;
    // Height 0 sets no limit: the four-line case keeps all its lines.
    dc.LayoutText(m, k.text, 200, 0, style, lines);
    EXPECT_EQ(LineTexts(lines), k.lines) << k.text;
    EXPECT_EQ(m.LineCount, static_cast<int32_t>(k.lines.size()));
    EXPECT_EQ(m.LineHeight, 16);
  }
}

// A height of 40 holds two whole lines of 16, so half a line is never shown. Because text is left
// over, the second line must end in an ellipsis even though "bbb" itself fits: 35 - 10 leaves 25
// units, which is "bb".
TEST_F(DrawingCanvasText, BlockMetricsAndHeightLimit)
{
  TQuillonTextStyle style;
  style.Ellipsis = true;
  TQuillonTextBlockMetrics m;
  TQuillonTextLayoutLines lines;
  dc.LayoutText(m, "aaa bbb ccc ddd", 35, 16 * 2.5f, style, lines);
  EXPECT_EQ(LineTexts(lines), (std::vector<std::string>{"aaa", "bb" + Ellipsis}));
  EXPECT_EQ(m.LineCount, 2);
  EXPECT_EQ(m.Height, 32);
  // The width is that of the widest line, 30, and not the 35 units that were offered.
  EXPECT_EQ(m.Width, 30);
  EXPECT_TRUE(m.Truncated);
  EXPECT_FALSE(m.Overflows);

  style.Ellipsis = false;
  // The same list is passed again without clearing it, and only the new lines are in it
  // afterwards. Without an ellipsis the second line stays whole, yet the block still counts as
  // truncated.
  dc.LayoutText(m, "aaa bbb ccc ddd", 35, 16 * 2.5f, style, lines);
  EXPECT_EQ(LineTexts(lines), (std::vector<std::string>{"aaa", "bbb"}));
  EXPECT_TRUE(m.Truncated);

  dc.LayoutText(m, "aaa", 100, 100, style, lines);
  EXPECT_FALSE(m.Truncated);
  EXPECT_FALSE(m.Overflows);
  EXPECT_EQ(m.Ascent, 12);
  dc.LayoutText(m, "aaa", 0, 100, style, lines);
  EXPECT_TRUE(m.Overflows);  // no width to fit into

  style.WordWrap = false;
  style.Ellipsis = true;
  // Without wrapping, shortening a line that is too wide also counts as truncated, although the
  // height is ample: 45 - 10 leaves 35 units, which is "abc".
  dc.LayoutText(m, "abcdefgh", 45, 100, style, lines);
  EXPECT_EQ(LineTexts(lines), (std::vector<std::string>{"abc" + Ellipsis}));
  EXPECT_TRUE(m.Truncated);
}

TEST_F(DrawingCanvasText, DrawWrappedTextAlignsAndClips)
{
  // Makes the font beforehand, so that CreateFont does not appear in the logs compared below.
  dc.UpdateFont();
  canvas.log.clear();
  TQuillonTextStyle style;
  style.HorzAlign = 2;
  style.VertAlign = 6;
  TQuillonTextBlockMetrics m;
  // Each line is centred by itself: 50 units in 100 start at 10 + 25, 40 units at 10 + 30. The
  // block is 32 high and sits at the bottom of 50, so it starts at 20 + 18 = 38.
  dc.DrawWrappedText(m, 10, 20, 100, 50, "ab cd\nefgh", style);
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"Save", "PushClipRect 10,20,100,50", "DrawTextDirected 'ab cd' 35,38",
                                                  "DrawTextDirected 'efgh' 40,54", "Restore"}));

  canvas.log.clear();
  dc.DrawWrappedText(m, 10, 20, 0, 50, "ab", style);
  EXPECT_TRUE(canvas.log.empty());  // clipped to nothing

  canvas.log.clear();
  style.Clip = false;
  style.HorzAlign = 1;
  // With clipping off, a zero size means there is no box: the text is split only at its line
  // break, nothing is moved by the alignment, and no state is saved.
  dc.DrawWrappedText(m, 10, 20, 0, 0, "ab\ncd", style);
  EXPECT_EQ(canvas.log,
            (std::vector<std::string>{"DrawTextDirected 'ab' 10,20", "DrawTextDirected 'cd' 10,36"}));

  canvas.log.clear();
  style.Direction = 1;
  style.HorzAlign = 0;
  style.VertAlign = 3;
  style.WordWrap = false;
  // Right to left, alignment 0 holds the text to the right edge: 60 units in 30 start at -30 and
  // run out on the left.
  dc.DrawWrappedText(m, 0, 0, 30, 20, "abcdef", style);
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"DrawTextDirected 'abcdef' -30,0 rtl"}));
}

// The 40 units of text end at the right edge, so x is 60, and 16 units centred in 40 start at 12.
// Underline and strike-out are drawn as separate lines after the text, exactly as wide as it, 14
// and 9 units below its top.
TEST_F(DrawingCanvasText, TextRectAlignsAndDecorates)
{
  dc.Font.Style = QuillonFontUnderline | QuillonFontStrikeOut;
  dc.TextRect(0, 0, 100, 40, "abcd", 1, 5);
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"CreateFont sans-serif 13 w400 s0", "DrawText 'abcd' f1001 60,12 40x28",
                                                  "DrawLine 60,26-100,26 000000 1 s0",
                                                  "DrawLine 60,21-100,21 000000 1 s0"}));
  canvas.log.clear();
  // 25 - 10 leaves 15 units, room for one letter. The text is logged before its decoration, so the
  // first entry is enough.
  dc.TextRectEllipsis(0, 0, 25, 16, "abcd", 0, 3);
  EXPECT_EQ(canvas.log.front(), "DrawText 'a" + Ellipsis + "' f1001 0,0 25x16");
  canvas.log.clear();
  dc.Font.Style = 0;
  // TextOut has no box, so it passes one that is practically unlimited.
  dc.TextOut(3, 4, "x");
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"DrawText 'x' f1001 3,4 1e+06x1e+06"}));
}

// A thread always gets the same shared canvas back, and another thread gets a different one.
// CreateDefaultCanvas makes a new canvas owned by the caller, with an Id of its own.
TEST(DrawingCanvasShared, OneCanvasPerThread)
{
  TQuillonCanvas* mine = GetSharedCanvas();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetSharedCanvas(), mine);
  TQuillonCanvas* other = nullptr;
  std::thread t([&other] { other = GetSharedCanvas(); });
  // The join makes the thread's write to the pointer visible here. Afterwards the pointer is only
  // compared and not followed, since its thread has ended.
  t.join();
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, mine);
  auto own = CreateDefaultCanvas();
  EXPECT_NE(own.get(), mine);
  EXPECT_NE(own->Id, mine->Id);
}
