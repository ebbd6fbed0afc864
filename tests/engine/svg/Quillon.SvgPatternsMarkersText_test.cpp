// Patterns, markers and text layout: the pattern tiles on a recording canvas (captured once or
// drawn tile by tile, nesting bounded), the pattern href chain, where a marker's content lands,
// and where text runs start.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../canvas/RecordingCanvas.h"
#include "Quillon.SvgRenderer.Canvas.h"

namespace {

// Feeds small SVG documents to the renderer and compares what comes out with positions and counts
// worked out by hand. Pattern and image tests draw through the canvas renderer onto a canvas that
// logs its calls as text, and then count log entries by prefix. Marker and text tests use a
// renderer subclass that keeps its own matrix stack and stores mapped points and text runs, so no
// canvas is needed. Pattern lookup and the static helpers are called directly. The bodies are
// wrapped in the same 100 by 100 root element.
constexpr const char* Head = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                             "viewBox='0 0 100 100'>";

// Turns the calls that matter for patterns into log lines. Line style and dash changes are
// swallowed, so they leave no entries between the ones being counted.
class PatternCanvas : public wltest::RecordingCanvas {
public:
  void DiscardPath() override { Log("DiscardPath"); }
  void SetLineStyle(uint8_t, uint8_t) override {}
  void ClearDashes() override {}
  void DrawImageRect(TQuillonImageHandle, float ox, float oy, float tw, float th, float cx, float cy, float cw,
                     float ch) override
  {
    // The entry holds the tile's origin and size first and the covered area last, so a test can
    // pin both with one prefix such as "DrawImageRect 0,0 10x10 0,0,30,30".
    Log("DrawImageRect " + F(ox) + "," + F(oy) + " " + F(tw) + "x" + F(th) + " " + F(cx) + "," + F(cy) + "," +
        F(cw) + "," + F(ch));
  }
  // With position 0, rfind matches only at the start of an entry. A short prefix therefore counts
  // entries of every size: "BeginCapture" also finds "BeginCapture 10x10".
  int Count(const std::string& prefix) const
  {
    int n = 0;
    for (const std::string& s : log)
      n += s.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

// Loads and draws in its constructor, so a test only has to read the canvas. The canvas must stay
// declared before the renderer, which holds its address and is destroyed first.
struct PatternDrawn {
  PatternCanvas canvas;
  TQuillonSvgCanvasRenderer renderer{&canvas};
  explicit PatternDrawn(const std::string& body, bool capture)
  {
    // Has to be set before Draw, because it decides whether the pattern can be captured into an
    // image or must be drawn tile by tile.
    canvas.allowCapture = capture;
    float w, h;
    EXPECT_TRUE(renderer.LoadFromString(std::string(Head) + body + "</svg>", w, h));
    // Drops whatever loading logged, so the counts cover the drawing alone.
    canvas.log.clear();
    renderer.Draw(0, 0, 100, 100);
  }
};

// A box 25 wide needs three tiles of 10 in each direction, so nine tiles cover 30 by 30, a little
// more than the box.
TEST(SvgPatterns, NineTilesAreCapturedOnceAndRepeatedOverTheBox)
{
  const std::string body = "<pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10'>"
                           "<circle cx='5' cy='5' r='4' fill='red'/></pattern>"
                           "<rect width='25' height='25' fill='url(#p)'/>";
  PatternDrawn captured(body, true);
  EXPECT_EQ(captured.canvas.Count("BeginCapture 10x10"), 1);
  EXPECT_EQ(captured.canvas.Count("DrawImageRect 0,0 10x10 0,0,30,30"), 1);
  EXPECT_EQ(captured.canvas.Count("FillPath FF0000"), 1);  // the circle, once, into the capture
  // The renderer is still alive here, so the captured image must have been released by the draw
  // itself and not by the destructor.
  EXPECT_EQ(captured.canvas.liveImages, 0);

  // Without a capture the nine tiles are drawn one by one, each clipped to its tile.
  PatternDrawn tiled(body, false);
  EXPECT_EQ(tiled.canvas.Count("FillPath FF0000"), 9);
  EXPECT_EQ(tiled.canvas.Count("PushPathClip 0"), 10);  // the shape, then each tile
}

// Without patternUnits the tile size is a fraction of the shape's box: half of 40 by 60 gives
// tiles of 20 by 30, two in each direction. Four tiles are drawn directly even though capturing is
// allowed.
TEST(SvgPatterns, FewTilesAreDrawnOneByOneAndBoundingBoxTilesFollowTheShape)
{
  PatternDrawn few("<pattern id='p' width='0.5' height='0.5'><rect width='3' height='3' fill='red'/></pattern>"
                   "<rect x='10' y='20' width='40' height='60' fill='url(#p)'/>",
                   true);
  EXPECT_EQ(few.canvas.Count("BeginCapture"), 0);
  EXPECT_EQ(few.canvas.Count("FillPath FF0000"), 4);
  // The second column's tile is placed at 10 + 20, the second row's at 20 + 30.
  EXPECT_EQ(few.canvas.Count("ConcatTransform 30,50") + few.canvas.Count("ConcatTransform 1,0,0,1,30,50"), 1);
}

TEST(SvgPatterns, HrefChainsInheritAndCyclesEnd)
{
  // Only loading and lookups run here, so the renderer gets by without a canvas.
  TQuillonSvgCanvasRenderer r(nullptr);
  float w, h;
  ASSERT_TRUE(r.LoadFromString(
      std::string(Head) +
          "<pattern id='a' patternUnits='userSpaceOnUse' width='10' height='20' patternTransform='scale(2)'>"
          "<circle r='3'/></pattern><pattern id='b' xlink:href='#a' x='5'/>"
          "<pattern id='nosize' height='10'><rect width='1' height='1'/></pattern>"
          "<pattern id='c1' xlink:href='#c2' width='4' height='4'><rect width='1' height='1'/></pattern>"
          "<pattern id='c2' xlink:href='#c1'/></svg>",
      w, h));
  TQuillonSvgPatternInfo info;
  // The element b has only its own x. Size, units, transform and content are all taken from a
  // through the link.
  ASSERT_TRUE(r.GetPatternInfo("b", info));
  EXPECT_EQ(info.TileX, 5);
  EXPECT_EQ(info.TileWidth, 10);
  EXPECT_EQ(info.TileHeight, 20);
  EXPECT_TRUE(info.UserSpaceUnits);
  EXPECT_TRUE(info.HasTransform);
  EXPECT_EQ(info.PatternTransform.A, 2);
  ASSERT_TRUE(info.HasContent);
  // The content stays with the element that holds the children, so the inherited pattern points at
  // a, not at b.
  EXPECT_EQ(info.ContentElement->GetAttribute("id"), "a");

  // A height without a width anywhere in the chain makes the pattern invalid.
  EXPECT_FALSE(r.GetPatternInfo("nosize", info));
  EXPECT_EQ(r.FPatterns->count("nosize"), 1u);  // cached as not valid
  EXPECT_FALSE(r.GetPatternInfo("nosize", info));
  EXPECT_TRUE(r.GetPatternInfo("c2", info));  // the loop stops after ten links
  EXPECT_EQ(info.TileWidth, 4);
  EXPECT_FALSE(r.GetPatternInfo("missing", info));
  EXPECT_FALSE(r.IsPatternRef("missing"));
}

// The outer rectangle starts level one, and each level's rectangle asks for the pattern again.
// Levels one to three stroke their rectangle in blue, and the fourth request is refused. The outer
// rectangle has no stroke and adds nothing to the count.
TEST(SvgPatterns, APatternThatFillsWithItselfStopsThreeLevelsDown)
{
  PatternDrawn d("<pattern id='p' patternUnits='userSpaceOnUse' width='100' height='100'>"
                 "<rect width='100' height='100' fill='url(#p)' stroke='blue'/></pattern>"
                 "<rect width='100' height='100' fill='url(#p)'/>",
                 false);
  EXPECT_EQ(d.canvas.Count("StrokePath 0000FF"), 3);
  EXPECT_EQ(d.canvas.Count("DiscardPath"), 1);  // the fourth level has no image to fall back on
}

// The box is changed in place: undoing a scale of 2 by 4 turns 10 by 20 into 5 by 5.
TEST(SvgPatterns, InverseTransformBoundsCoverTheMappedCorners)
{
  float x = 0, y = 0, w = 10, h = 20;
  TQuillonSvgCanvasRenderer::InverseTransformBounds(TQuillonMatrix::Scale(2, 4), x, y, w, h);
  EXPECT_FLOAT_EQ(w, 5);
  EXPECT_FLOAT_EQ(h, 5);
  float sx = 1, sy = 2, sw = 3, sh = 4;
  TQuillonSvgCanvasRenderer::InverseTransformBounds(TQuillonMatrix::Scale(0, 0), sx, sy, sw, sh);
  EXPECT_EQ(sw, 3);  // a singular transform leaves the box
}

// Records the points the geometry reaches in the picture's space and the text runs.
class PlacingRenderer : public TQuillonSvgRendererBase {
public:
  // The bottom identity matrix must stay, since back() is called without a check for an empty
  // stack.
  std::vector<TQuillonMatrix> stack{TQuillonMatrix::Identity()};
  std::vector<std::pair<float, float>> moves;
  std::vector<std::string> runs;
  void SaveState() override { stack.push_back(stack.back()); }
  void RestoreState() override
  {
    // An unmatched restore is ignored; popping the last matrix would make the next back()
    // undefined.
    if (stack.size() > 1)
      stack.pop_back();
  }
  void ConcatTransform(const TQuillonMatrix& m) override { stack.back() = TQuillonMatrix::Multiply(stack.back(), m); }
  void MoveTo(float x, float y) override
  {
    float px, py;
    TQuillonMatrix::Apply(stack.back(), x, y, px, py);
    // Rounding to two decimals lets the points be compared exactly: a whole number divided by 100
    // gives the same float as a literal such as 17.07f.
    moves.emplace_back(std::round(px * 100) / 100, std::round(py * 100) / 100);
  }
  float MeasureText(const std::string& text, const TQuillonSvgState&) override
  {
    // Each byte is 10 units wide whatever the font, which makes run positions easy to work out by
    // hand.
    return 10.0f * static_cast<float>(text.size());
  }
  void DrawTextRun(const std::string& text, float x, float y, const TQuillonSvgState&) override
  {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %g,%g", x, y);
    runs.push_back("'" + text + "'" + buf);
  }
  void Load(const std::string& body)
  {
    float w, h;
    // A failed load leaves only this method, so the test goes on and then fails on its empty lists
    // too.
    ASSERT_TRUE(LoadFromString(std::string(Head) + body + "</svg>", w, h));
    RenderDocument();
  }
};

// The reference point is (0,5), so the path's first point lies 10 units along the marker's x axis.
// Turned by the line's 45 degrees it lands at 10 + 7.07 = 17.07; reversed at the start it lands at
// -7.07. A stroke width of 4 moves it to 10 + 4 * 10 = 50 unless the units are userSpaceOnUse.
// With the viewBox it is 10 + (10 - 5) * 5 / 10 = 12.5. A line has no middle vertex, so marker-mid
// adds nothing.
TEST(SvgMarkers, ContentIsPlacedTurnedAndScaledAtTheEnds)
{
  const std::string marker = "<marker id='m' refY='5' %s><path d='M10,5 L0,0 L0,10 z'/></marker>";
  struct Case {
    std::string markerAttrs, lineAttrs;
    std::vector<std::pair<float, float>> expected;  // the line's own move, then each marker's
  } cases[] = {
      {"", "marker-end='url(#m)'", {{0, 0}, {17.07f, 17.07f}}},
      {"orient='auto'", "marker-end='url(#m)'", {{0, 0}, {17.07f, 17.07f}}},
      {"orient='30'", "marker-end='url(#m)'", {{0, 0}, {20, 10}}},
      {"orient='30'", "marker-end='url(#m)' stroke-width='4'", {{0, 0}, {50, 10}}},
      {"orient='30' markerUnits='userSpaceOnUse'", "marker-end='url(#m)' stroke-width='4'", {{0, 0}, {20, 10}}},
      {"orient='auto-start-reverse'", "marker-start='url(#m)' marker-end='url(#m)'",
       {{0, 0}, {-7.07f, -7.07f}, {17.07f, 17.07f}}},
      {"viewBox='0 0 10 10' markerWidth='5' orient='0' refX='5'", "marker-end='url(#m)'", {{0, 0}, {12.5f, 10}}},
      {"", "marker-mid='url(#m)'", {{0, 0}}},
  };
  for (const Case& c : cases) {
    char m[512];
    // The marker text is itself the format string, so it may hold no percent sign besides its one
    // %s.
    std::snprintf(m, sizeof m, marker.c_str(), c.markerAttrs.c_str());
    PlacingRenderer r;
    r.Load(std::string(m) + "<line x2='10' y2='10' stroke='black' " + c.lineAttrs + "/>");
    EXPECT_EQ(r.moves, c.expected) << c.markerAttrs << " | " << c.lineAttrs;
  }
}

TEST(SvgMarkers, ContextPaintAndSelfReferenceStopAtFourLevels)
{
  PlacingRenderer r;
  r.Load("<marker id='m' orient='0' markerUnits='userSpaceOnUse'>"
         "<line x2='1' stroke='red' marker-end='url(#m)'/></marker>"
         "<line x2='10' stroke='black' marker-end='url(#m)'/>");
  EXPECT_EQ(r.moves.size(), 5u);  // the line and four nested markers
  // The depth counter must be back at zero, or later markers in the same document would hit the
  // limit too early.
  EXPECT_EQ(r.FMarkerDepth, 0);
}

// A middle anchor shifts a run by half its width: 100 - 40 / 2 = 80. An absolute x starts a new
// anchored chunk, so "ab" and "cd" are centred separately at 90 and 40. Characters beyond an x
// list simply follow on, as "d" does at 30 + 10. A superscript rises by 0.4 of the font size, 50 -
// 4 = 46, and hidden text still takes up its width.
TEST(SvgTextLayout, RunsStartWhereAnchorsSpacesAndPositionsPutThem)
{
  struct Case {
    std::string body;
    // Written as DrawTextRun formats them: the quoted text, then x and y.
    std::vector<std::string> runs;
  } cases[] = {
      {"<text x='10' y='20'>  \n  </text>", {}},
      {"<text x='100' y='20' text-anchor='middle'>abcd</text>", {"'abcd' 80,20"}},
      {"<text y='5'><tspan>a </tspan><tspan> b</tspan></text>", {"'a ' 0,5", "'b' 20,5"}},
      {"<text y='5'>a\n  b</text>", {"'a b' 0,5"}},
      {"<text y='5' xml:space='preserve'>a  b\nc</text>", {"'a  b c' 0,5"}},
      {"<text y='5'><tspan x='10 20 30'>abcd</tspan></text>", {"'a' 10,5", "'b' 20,5", "'c' 30,5", "'d' 40,5"}},
      {"<text y='5'><tspan x='10 20' y='7'>ab</tspan></text>", {"'a' 10,7", "'b' 20,7"}},
      {"<text x='100' y='5' text-anchor='middle'>ab<tspan x='50'>cd</tspan></text>",
       {"'ab' 90,5", "'cd' 40,5"}},
      {"<text y='50' font-size='10'>a<tspan baseline-shift='super'>b</tspan>c</text>",
       {"'a' 0,50", "'b' 10,46", "'c' 20,50"}},
      // A shift is the tspan's own: a tspan inside it is not shifted a second time.
      {"<text y='50' font-size='10' baseline-shift='sub'><tspan baseline-shift='super'><tspan>a</tspan></tspan>b</text>",
       {"'a' 0,46", "'b' 10,50"}},
      {"<text y='5'><tspan visibility='hidden'>ab</tspan>c</text>", {"'c' 20,5"}},
      {"<text y='5'>a<a>link</a>b</text>", {"'a' 0,5", "'b' 10,5"}},
      {"<text y='5'>a<tspan dx='5' dy='1'>b</tspan></text>", {"'a' 0,5", "'b' 15,6"}},
  };
  for (const Case& c : cases) {
    PlacingRenderer r;
    r.Load(c.body);
    EXPECT_EQ(r.runs, c.runs) << c.body;
  }
}

// Collapsing leaves one blank for the mixed run and nothing for the final carriage return. Keeping
// replaces the five whitespace characters one for one, so the length stays seven.
TEST(SvgTextLayout, NormalizeSpaceCollapsesOrKeeps)
{
  EXPECT_EQ(TQuillonSvgRendererBase::NormalizeSpace("a \t\n b\r", false), "a b");
  EXPECT_EQ(TQuillonSvgRendererBase::NormalizeSpace("a \t\n b\r", true), "a    b ");
}

}  // namespace

namespace {

// Counts how often image bytes reach the canvas.
class LoadCountingCanvas : public PatternCanvas {
public:
  int streamLoads = 0, svgLoads = 0;
  TQuillonImageHandle LoadImageFromStream(std::istream&) override
  {
    ++streamLoads;
    // The bytes are not looked at, so the few in the test are enough to get a usable image handle.
    return CreateImageFromBits(1, 1, nullptr, 4);
  }
  TQuillonImageHandle LoadSvgImage(const void*, int32_t) override
  {
    ++svgLoads;
    return CreateImageFromBits(1, 1, nullptr, 4);
  }
};

TEST(SvgImagesOnTheCanvas, EachDataUriReachesTheCanvasOnceAndABrokenOneDrawsNothing)
{
  LoadCountingCanvas canvas;
  {
    // Lives in an inner block so that its destructor has run before liveImages is checked.
    TQuillonSvgCanvasRenderer r(&canvas);
    std::string body;
    for (int i = 0; i < 3; ++i)
      body += "<image width='10' height='10' xlink:href='data:image/png;base64,iVBORw0KGgo='/>"
              "<image width='10' height='10' xlink:href='data:image/svg+xml;utf8,<svg/>'/>"
              "<image width='10' height='10' xlink:href='data:image/png;base64'/>";
    float w, h;
    ASSERT_TRUE(r.LoadFromString(std::string(Head) + body + "</svg>", w, h));
    r.Draw(0, 0, 100, 100);
    // The second draw has to reuse the loaded images, or the load counts below would rise to two.
    r.Draw(0, 0, 100, 100);
    EXPECT_EQ(canvas.streamLoads, 1);
    EXPECT_EQ(canvas.svgLoads, 1);
    EXPECT_EQ(canvas.drawImageCalls, 12);  // two good images, three uses each, two draws
  }
  EXPECT_EQ(canvas.liveImages, 0);  // the renderer frees what it loaded
}

}  // namespace
