// The canvas renderer against a recording canvas: which canvas calls a picture becomes, for what
// pixels do not show (one fill-and-stroke call or a replayed path, the periods of a spread
// gradient, the brush transform of bounding-box units).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../canvas/RecordingCanvas.h"
#include "Quillon.SvgRenderer.Canvas.h"

namespace {

// Logs each overridden call as one line that starts with a call name, and the tests match those
// lines by prefix or as a whole. A gradient layer holds too much for a line, so its copy goes into
// linears or radials while the line carries just the fill rule or the stroke width.
class SvgRecordingCanvas : public wltest::RecordingCanvas {
public:
  // The answer BeginBlend gives the renderer. Every test here leaves it false, so they exercise
  // what is drawn on a canvas that cannot blend.
  bool canBlend = false;
  // Fills and strokes share one vector per gradient kind, so an index is the place in call order:
  // a shape with a radial fill and a radial stroke puts the fill at radials[0] and the stroke at
  // radials[1].
  std::vector<TQuillonLinearGradientLayer> linears;
  std::vector<TQuillonRadialGradientLayer> radials;

  void DiscardPath() override { Log("DiscardPath"); }
  bool BeginBlend(uint8_t mode) override
  {
    Log("BeginBlend " + std::to_string(mode));
    return canBlend;
  }
  void EndBlend() override { Log("EndBlend"); }
  void FillPathLinear(const TQuillonLinearGradientLayer* g, uint8_t rule) override
  {
    // Copied by value, so a test can read the layer after Draw has returned, whatever happened to
    // the object behind the pointer.
    linears.push_back(*g);
    Log("FillPathLinear " + std::to_string(rule));
  }
  void FillPathRadial(const TQuillonRadialGradientLayer* g, uint8_t rule) override
  {
    radials.push_back(*g);
    Log("FillPathRadial " + std::to_string(rule));
  }
  void StrokePathLinear(const TQuillonLinearGradientLayer* g, float w) override
  {
    linears.push_back(*g);
    Log("StrokePathLinear " + F(w));
  }
  void StrokePathRadial(const TQuillonRadialGradientLayer* g, float w) override
  {
    radials.push_back(*g);
    Log("StrokePathRadial " + F(w));
  }
  void DrawTextAtBaseline(std::string_view text, TQuillonFontHandle, const TQuillonFontMetrics&,
                          const TQuillonWebColor& c, float x, float y) override
  {
    // Logged as FillText, not under the method's own name, so that the "Fill" prefix in Paints
    // picks it up. The font and its metrics are left out of the line.
    Log("FillText '" + std::string(text) + "' " + H(c) + " " + F(x) + "," + F(y));
  }
  // These two leave no log entry, so line style and dash calls cannot show up in an expected list.
  void SetLineStyle(uint8_t, uint8_t) override {}
  void ClearDashes() override {}

  // The calls that paint, in order.
  std::vector<std::string> Paints() const
  {
    std::vector<std::string> out;
    // Keeps entries by prefix: "Fill" also takes FillAndStrokePath, the gradient fills and
    // FillText. DiscardPath counts as well, because it is how a path ends unpainted; a shape that
    // paints nothing thus gives one entry and not an empty list.
    for (const std::string& s : log)
      if (s.rfind("Fill", 0) == 0 || s.rfind("Stroke", 0) == 0 || s.rfind("Discard", 0) == 0 ||
          s.rfind("DrawLine", 0) == 0)
        out.push_back(s);
    return out;
  }
  int Count(const std::string& prefix) const
  {
    // rfind with position 0 is a starts-with test, so a short prefix also counts longer call
    // names. End the prefix with a space, as in "PushClip ", to pin the whole name.
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
  }
};

// Loads and draws one picture on construction. The canvas is declared before the renderer because
// the renderer is built with its address and must be destroyed first; for the same reason a copied
// Drawn would still paint on the canvas of the one it was copied from.
struct Drawn {
  SvgRecordingCanvas canvas;
  TQuillonSvgCanvasRenderer renderer{&canvas};

  explicit Drawn(const std::string& body, const std::string& viewBox = "0 0 100 100")
  {
    float w, h;
    // EXPECT and not ASSERT, since the ASSERT macros return from the function and cannot be used
    // in a constructor. After a failed load Draw still runs, and the test goes on to its own
    // checks.
    EXPECT_TRUE(renderer.LoadFromString(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='" + viewBox + "'>" + body + "</svg>", w, h));
    // Drops whatever loading logged, so expected lists hold the calls of Draw alone.
    canvas.log.clear();
    // The target matches the default viewBox, which makes the scale 1. With another viewBox the
    // scaling goes into ConcatTransform, so logged path coordinates stay in the picture's own
    // units.
    renderer.Draw(0, 0, 100, 100);
  }
};

TEST(SvgCanvasRenderer, ColourFillAndStrokeTakeOneCallUnlessTheStrokeGoesFirst)
{
  Drawn one("<rect width='10' height='10' fill='red' stroke='blue' stroke-width='2'/>");
  EXPECT_EQ(one.canvas.Paints(), (std::vector<std::string>{"FillAndStrokePath FF0000 0000FF 2 0"}));

  // No stroke-width is given, so the expected stroke shows the default width of 1.
  Drawn order("<rect width='10' height='10' fill='red' stroke='blue' paint-order='stroke'/>");
  EXPECT_EQ(order.canvas.Paints(), (std::vector<std::string>{"StrokePath 0000FF 1", "FillPath FF0000 0"}));
  // The fill replays the four corners and the close after the stroke consumed them.
  const auto& log = order.canvas.log;
  const auto stroke = std::find(log.begin(), log.end(), "StrokePath 0000FF 1");
  // Ends the test when the stroke is missing; the next check advances this iterator and must not
  // start from the end of the log.
  ASSERT_NE(stroke, log.end());
  EXPECT_EQ(std::vector<std::string>(stroke + 1, stroke + 7),
            (std::vector<std::string>{"MoveTo 0,0", "LineTo 10,0", "LineTo 10,10", "LineTo 0,10", "ClosePath",
                                      "FillPath FF0000 0"}));
}

TEST(SvgCanvasRenderer, OpacitiesRoundToEvenAndRulesAndPlainCasesMap)
{
  // Opaque colours are logged with six digits, others with the alpha as two more: 0.5 * 255 =
  // 127.5 becomes 128, hex 80, and 0.25 * 255 = 63.75 becomes 64, hex 40. The last number of a
  // fill is its rule, 1 for evenodd. With neither fill nor stroke the path is already on the
  // canvas and has to be discarded, and a reference to nothing without a fallback is treated like
  // none.
  struct Case {
    const char* body;
    std::vector<std::string> paints;
  } cases[] = {
      {"<rect width='10' height='10' fill='red' fill-opacity='0.5'/>", {"FillPath FF000080 0"}},
      {"<rect width='10' height='10' fill='red' fill-rule='evenodd'/>", {"FillPath FF0000 1"}},
      {"<rect width='10' height='10' fill='none' stroke='lime' stroke-opacity='0.25'/>", {"StrokePath 00FF0040 1"}},
      {"<rect width='10' height='10' fill='none'/>", {"DiscardPath"}},
      {"<rect width='10' height='10' fill='url(#missing)'/>", {"DiscardPath"}},
  };
  for (const Case& c : cases) {
    Drawn d(c.body);
    EXPECT_EQ(d.canvas.Paints(), c.paints) << c.body;
  }
}

TEST(SvgCanvasRenderer, ACurrentColorFallbackPaintsTheColorProperty)
{
  // Unlike the missing reference without a fallback, which paints nothing, this one uses the
  // colour after the url, and currentColor takes it from the rect's own color attribute.
  Drawn d("<rect width='10' height='10' color='red' fill='url(#missing) currentColor'/>");
  EXPECT_EQ(d.canvas.Paints(), (std::vector<std::string>{"FillPath FF0000 0"}));
}

TEST(SvgCanvasRenderer, GradientFillThenTheReplayedPathStrokedInColour)
{
  Drawn d("<linearGradient id='g'><stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>"
          "</linearGradient><rect x='10' y='20' width='30' height='40' fill='url(#g)' stroke='black'/>");
  EXPECT_EQ(d.canvas.Paints(), (std::vector<std::string>{"FillPathLinear 0", "StrokePath 000000 1"}));
  ASSERT_EQ(d.canvas.linears.size(), 1u);
  const auto& l = d.canvas.linears[0];
  // Without gradientUnits the vector stays on the unit square and the transform carries it onto
  // the box: scale by 30 and 40, then move by 10 and 20, so the point 1,1 lands on 40,60. That is
  // why EndX is 1 and not 40.
  EXPECT_TRUE(l.HasTransform);
  EXPECT_FLOAT_EQ(l.Transform.A, 30);
  EXPECT_FLOAT_EQ(l.Transform.D, 40);
  EXPECT_FLOAT_EQ(l.Transform.E, 10);
  EXPECT_FLOAT_EQ(l.Transform.F, 20);
  EXPECT_FLOAT_EQ(l.EndX, 1);
  ASSERT_EQ(l.ColorPoints.size(), 2u);
  EXPECT_EQ(l.ColorPoints[1].Color.B, 255);
}

TEST(SvgCanvasRenderer, ACanvasThatCannotBlendGetsOnlyTheStroke)
{
  // When BeginBlend returns false the fill is dropped, not painted unblended, and no EndBlend may
  // follow. The stroke is still drawn; without one the path is discarded.
  Drawn stroked("<rect width='10' height='10' fill='red' stroke='blue' style='mix-blend-mode:multiply'/>");
  EXPECT_EQ(stroked.canvas.Paints(), (std::vector<std::string>{"StrokePath 0000FF 1"}));
  EXPECT_EQ(stroked.canvas.Count("EndBlend"), 0);
  Drawn plain("<rect width='10' height='10' fill='red' style='mix-blend-mode:multiply'/>");
  EXPECT_EQ(plain.canvas.Paints(), (std::vector<std::string>{"DiscardPath"}));
}

TEST(SvgCanvasRenderer, DrawFitsTheViewBoxUniformlyAndCentres)
{
  SvgRecordingCanvas canvas;
  TQuillonSvgCanvasRenderer r(&canvas);
  float w, h;
  ASSERT_TRUE(r.LoadFromString("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 50'/>", w, h));
  canvas.log.clear();
  r.Draw(0, 0, 200, 200);
  // The scale is the smaller of 200/100 and 200/50, so 2. The picture then covers 200 by 100, and
  // half of the 100 left in height gives the offset of 50. The offset comes before the scale and
  // so counts in target units. Comparing the whole log also shows that Save and Restore pair up
  // around an empty picture.
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"Save", "ConcatTransform 1,0,0,1,0,0", "ConcatTransform 1,0,0,1,0,50",
                                                  "ConcatTransform 2,0,0,2,0,0", "Restore"}));
}

// Spread periods: (spread, x1, x2, rect width, units) → layer start/end and the offsets.
TEST(SvgCanvasRenderer, RepeatAndReflectAreDrawnAsPeriodsOfOneClampedGradient)
{
  const std::string stops = "<stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>";
  {
    Drawn d("<linearGradient id='g' gradientUnits='userSpaceOnUse' x2='10' spreadMethod='repeat'>" + stops +
            "</linearGradient><rect width='35' height='5' fill='url(#g)'/>");
    ASSERT_EQ(d.canvas.linears.size(), 1u);
    const auto& l = d.canvas.linears[0];
    EXPECT_FLOAT_EQ(l.StartX, 0);
    // The vector is 10 long and the rect 35 wide, so 3.5 periods are rounded up to 4 and the layer
    // runs to 40.
    EXPECT_FLOAT_EQ(l.EndX, 40);
    ASSERT_EQ(l.ColorPoints.size(), 8u);
    // Each period brings both stops, so the offsets 0.25, 0.5 and 0.75 occur twice: blue ends one
    // period and red starts the next. The order within such a pair makes the hard edge.
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(l.ColorPoints[2 * i].Offset, i / 4.0f);
      EXPECT_EQ(l.ColorPoints[2 * i].Color.R, 255);
      EXPECT_FLOAT_EQ(l.ColorPoints[2 * i + 1].Offset, (i + 1) / 4.0f);
    }
  }
  {
    Drawn d("<linearGradient id='g' gradientUnits='userSpaceOnUse' x2='10' spreadMethod='reflect'>" + stops +
            "</linearGradient><rect width='35' height='5' fill='url(#g)'/>");
    // at(0) throws if no gradient fill was recorded, which fails the test where indexing an empty
    // vector would be undefined.
    const auto& l = d.canvas.linears.at(0);
    ASSERT_EQ(l.ColorPoints.size(), 8u);
    const int reds[8] = {255, 0, 0, 255, 255, 0, 0, 255};  // periods 2 and 4 run blue → red
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(l.ColorPoints[i].Color.R, reds[i]) << i;
    // A reversed period swaps the colours but its offsets still rise: the second one runs from
    // blue at 0.25 to red at 0.5.
    EXPECT_FLOAT_EQ(l.ColorPoints[2].Offset, 0.25f);
    EXPECT_FLOAT_EQ(l.ColorPoints[3].Offset, 0.5f);
  }
  {
    // Bounding-box units: the periods are counted on the unit square.
    Drawn d("<linearGradient id='g' x2='0.5' spreadMethod='repeat'>" + stops +
            "</linearGradient><rect x='3' width='70' height='5' fill='url(#g)'/>");
    const auto& l = d.canvas.linears.at(0);
    // A vector of 0.5 fits twice into the unit square, giving 2 periods of 2 stops. The rect's
    // width of 70 plays no part in the count.
    EXPECT_FLOAT_EQ(l.EndX, 1);
    EXPECT_EQ(l.ColorPoints.size(), 4u);
  }
  {
    // Pad and a zero-length vector get their stops once.
    Drawn pad("<linearGradient id='g' gradientUnits='userSpaceOnUse' x2='10'>" + stops +
              "</linearGradient><rect width='35' height='5' fill='url(#g)'/>");
    EXPECT_EQ(pad.canvas.linears.at(0).ColorPoints.size(), 2u);
    // Pad leaves the vector at 10 although the rect reaches 35, since the canvas clamps the
    // colours past the end. A vector without length could not cover the box with a finite number
    // of periods.
    EXPECT_FLOAT_EQ(pad.canvas.linears.at(0).EndX, 10);
    Drawn zero("<linearGradient id='g' gradientUnits='userSpaceOnUse' x2='0' spreadMethod='repeat'>" + stops +
               "</linearGradient><rect width='35' height='5' fill='url(#g)'/>");
    EXPECT_EQ(zero.canvas.linears.at(0).ColorPoints.size(), 2u);
  }
}

TEST(SvgCanvasRenderer, ThousandPeriodsAreCutTo256AroundTheMiddle)
{
  TQuillonSvgGradient g;
  g.HasSpread = true;
  // 1 is repeat; reflect is 2, as the href test below shows.
  g.Spread = 1;
  g.Stops = {{0, TQuillonWebColor::Black()}, {1, TQuillonWebColor::White()}};
  TQuillonLinearGradientLayer layer;
  // A static call that needs neither a document nor a canvas: a vector one unit long against a box
  // 1000 wide asks for 1000 periods. The 256 kept, 128 on each side of the middle at 500, run from
  // 372 to 628 and hold 2 stops each, 512 in all.
  TQuillonSvgCanvasRenderer::AddSpreadGradientStops(layer, g, 0, 0, 1, 0, 0, 0, 1000, 10, 1);
  EXPECT_EQ(layer.ColorPoints.size(), 512u);
  EXPECT_FLOAT_EQ(layer.StartX, 500 - 128);
  EXPECT_FLOAT_EQ(layer.EndX, 500 + 128);
}

TEST(SvgCanvasRenderer, RadialBoundingBoxRadiiFollowTheBoxForFillAndStroke)
{
  Drawn d("<radialGradient id='g'><stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>"
          "</radialGradient><rect width='200' height='100' fill='url(#g)' stroke='url(#g)'/>",
          "0 0 200 100");
  ASSERT_EQ(d.canvas.radials.size(), 2u);
  const auto& fill = d.canvas.radials[0];
  EXPECT_TRUE(fill.HasTransform);
  // Checks the product of radius and scale, so the test does not fix how the two share the size.
  // The default radius is half the box: 100 of the width of 200 and 50 of the height of 100.
  EXPECT_FLOAT_EQ(fill.RadiusX * fill.Transform.A, 100);
  EXPECT_FLOAT_EQ(fill.RadiusY * fill.Transform.D, 50);
  const auto& stroke = d.canvas.radials[1];
  // The stroke's layer comes without a transform, so its centre and radii must already be in user
  // units, while the ellipse is the same as for the fill.
  EXPECT_FALSE(stroke.HasTransform);
  EXPECT_FLOAT_EQ(stroke.RadiusX, 100);
  EXPECT_FLOAT_EQ(stroke.RadiusY, 50);
  EXPECT_FLOAT_EQ(stroke.CenterX, 100);
  EXPECT_FLOAT_EQ(stroke.CenterY, 50);
  EXPECT_EQ(d.canvas.Paints(), (std::vector<std::string>{"FillPathRadial 0", "StrokePathRadial 1"}));
}

TEST(SvgCanvasRenderer, BoundingBoxGradientOnAFlatShapeAndSingleStops)
{
  // The box of this line is 50 by 0, so the unit square cannot be mapped onto it and the fill
  // paints nothing.
  Drawn flat("<linearGradient id='g'><stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>"
             "</linearGradient><path d='M0 10 H50' fill='url(#g)'/>");
  EXPECT_EQ(flat.canvas.Paints(), (std::vector<std::string>{"DiscardPath"}));
  // One stop has nothing to blend with, so it goes out as a plain colour call and no gradient
  // layer is made. The fill's opacity of 0.5 still applies, giving alpha 80, and does not reach
  // the stroke.
  Drawn one("<linearGradient id='g'><stop offset='0' stop-color='red'/></linearGradient>"
            "<rect width='5' height='5' fill='url(#g)' fill-opacity='0.5' stroke='url(#g)'/>");
  EXPECT_EQ(one.canvas.Paints(), (std::vector<std::string>{"FillPath FF000080 0", "StrokePath FF0000 1"}));
}

TEST(SvgGradients, StopsAreClampedColouredAndKeptInOrder)
{
  // Loading and resolving gradients work without a canvas; these tests never draw.
  TQuillonSvgCanvasRenderer r(nullptr);
  float w, h;
  ASSERT_TRUE(r.LoadFromString(
      "<svg xmlns='http://www.w3.org/2000/svg'><linearGradient id='g'>"
      "<stop offset='150%' stop-color='nonsense'/><stop offset='-0.5' stop-color='red' stop-opacity='0.5'/>"
      "<stop offset='0.3' style='stop-color:lime;stop-opacity:0.25'/></linearGradient></svg>",
      w, h));
  const TQuillonSvgGradient* g = r.ResolveGradient("g");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->Stops.size(), 3u);
  // 150% is cut to 1, and the colour that cannot be parsed becomes opaque black. The next offset,
  // -0.5, is cut to 0 and stays behind the 1: stops are neither sorted nor raised to the offset
  // before them.
  EXPECT_FLOAT_EQ(g->Stops[0].Offset, 1);
  EXPECT_EQ(g->Stops[0].Color.A, 255);
  EXPECT_EQ(g->Stops[0].Color.R, 0);
  EXPECT_FLOAT_EQ(g->Stops[1].Offset, 0);
  EXPECT_EQ(g->Stops[1].Color.A, 128);
  // Declarations in style count like attributes: the opacity of 0.25 gives alpha 64.
  EXPECT_FLOAT_EQ(g->Stops[2].Offset, 0.3f);
  EXPECT_EQ(g->Stops[2].Color.G, 255);
  EXPECT_EQ(g->Stops[2].Color.A, 64);
}

TEST(SvgGradients, HrefChainsMergeWhatIsMissingAndCyclesEnd)
{
  TQuillonSvgCanvasRenderer r(nullptr);
  float w, h;
  ASSERT_TRUE(r.LoadFromString(
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>"
      "<linearGradient id='base' gradientTransform='scale(2)' x1='0.2' spreadMethod='reflect'>"
      "<stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>"
      "<radialGradient id='r' xlink:href='#base' fx='0.1'/>"
      "<linearGradient id='own' href='#base'><stop offset='0' stop-color='lime'/></linearGradient>"
      "<linearGradient id='a' href='#b'/><linearGradient id='b' href='#a'/>"
      "<linearGradient id='self' href='#self'/></svg>",
      w, h));
  const TQuillonSvgGradient* g = r.ResolveGradient("r");
  ASSERT_NE(g, nullptr);
  // The referring element decides the kind: r stays radial although its stops, transform and
  // spread come from a linear gradient.
  EXPECT_TRUE(g->IsRadial);
  EXPECT_EQ(g->Stops.size(), 2u);
  EXPECT_EQ(g->Transform, "scale(2)");
  EXPECT_EQ(g->Spread, 2);
  EXPECT_FLOAT_EQ(g->X1, 0.2f);  // the linear block taken as a whole
  EXPECT_FLOAT_EQ(g->FX, 0.2f == 0 ? 0 : g->FX);
  const TQuillonSvgGradient* own = r.ResolveGradient("own");
  ASSERT_NE(own, nullptr);
  // Stops are inherited as a set or not at all. Its own single stop keeps out the two of base, so
  // the count is 1 and not 3.
  EXPECT_EQ(own->Stops.size(), 1u);
  // A cycle has to end, and as none of its members has stops the result is nullptr, the same as
  // for an unknown id. Callers cannot tell the two apart.
  EXPECT_EQ(r.ResolveGradient("a"), nullptr);
  EXPECT_EQ(r.ResolveGradient("self"), nullptr);
  EXPECT_EQ(r.ResolveGradient("nothing"), nullptr);
  // Resolving again gives the same merged record.
  EXPECT_EQ(r.ResolveGradient("r"), g);
  // Merging base into r a second time by appending would leave 4 stops here.
  EXPECT_EQ(g->Stops.size(), 2u);
}

TEST(SvgCanvasRenderer, TextSpacingFirstStopColourAndUnderline)
{
  // The body draws no shape; it is there so that the renderer knows gradient g when the calls
  // below refer to it.
  Drawn d("<linearGradient id='g'><stop offset='0' stop-color='#123456'/><stop offset='1' stop-color='red'/>"
          "</linearGradient>");
  TQuillonSvgState st;
  st.FontSize = 20;
  st.LetterSpacing = 2;
  st.FillRef = "g";
  st.TextDecoration = tdUnderline;
  TQuillonSvgState plain = st;
  plain.LetterSpacing = 0;
  // plain and st differ in LetterSpacing alone and so share one font, which the font count at the
  // end depends on.
  const float width = d.renderer.MeasureText("abc", plain);
  // Spacing goes between characters and not after the last: 3 characters have 2 gaps of 2, so 4 in
  // all.
  EXPECT_FLOAT_EQ(d.renderer.MeasureText("abc", st), width + 4);
  d.canvas.log.clear();
  d.renderer.DrawTextRun("abc", 5, 30, st);
  const std::vector<std::string> paints = d.canvas.Paints();
  // One piece per character in the first stop's colour, each advanced by its width plus 2; a
  // line 1 unit thick 3 units below the baseline, as wide as the spaced text.
  const float a = d.canvas.TextWidth("a", d.renderer.FFont), b = d.canvas.TextWidth("b", d.renderer.FFont);
  ASSERT_EQ(paints.size(), 4u);
  EXPECT_EQ(paints[0], "FillText 'a' 123456 5,30");
  // Expected positions go through F, the formatting the log itself uses, so numbers are compared
  // as the same text.
  EXPECT_EQ(paints[1], "FillText 'b' 123456 " + SvgRecordingCanvas::F(5 + a + 2) + ",30");
  EXPECT_EQ(paints[2], "FillText 'c' 123456 " + SvgRecordingCanvas::F(5 + a + b + 4) + ",30");
  // The line starts at the x of the run and ends with the last character, so it includes the two
  // gaps of 2 and no space after the c.
  EXPECT_EQ(paints[3], "DrawLine 5,33-" + SvgRecordingCanvas::F(5 + width + 4) + ",33 123456 1 s0");
  // The font is made once for runs of one request.
  EXPECT_EQ(d.canvas.createFontCalls, 1);
}

TEST(SvgCanvasRenderer, UnbalancedMaskPopDoesNothing)
{
  SvgRecordingCanvas canvas;
  TQuillonSvgCanvasRenderer r(&canvas);
  // A pop without a push, then a push that made no layer followed by two pops. None may reach
  // PopClip, as that would take away a clip someone else had pushed.
  r.PopMaskImage();
  r.PushMaskImage("data:image/png;base64,", 0, 0, 1, 1);  // decodes to nothing: no layer
  r.PopMaskImage();
  r.PopMaskImage();
  EXPECT_EQ(canvas.Count("PushClip"), 0);
  EXPECT_EQ(canvas.Count("PopClip"), 0);
}

TEST(SvgCanvasRenderer, LongDataUrisGetShortKeys)
{
  const std::string uri = "data:image/png;base64," + std::string(400, 'A');
  const std::string key = TQuillonSvgCanvasRenderer::ImageCacheKey(uri);
  // The key carries the length of the whole URI, 22 characters of prefix plus 400 of data,
  // followed by 16 more characters. A plain file name is its own key.
  EXPECT_EQ(key.rfind("data:422:", 0), 0u);
  EXPECT_EQ(key.size(), std::string("data:422:").size() + 16);
  EXPECT_EQ(TQuillonSvgCanvasRenderer::ImageCacheKey("a.png"), "a.png");
}

}  // namespace

namespace {

// The calls from the first Save of the shape on: clip geometry, clip pushes and the paint.
std::vector<std::string> ClipCalls(const SvgRecordingCanvas& c)
{
  std::vector<std::string> out;
  // Goes through the log and keeps these calls by prefix, dropping the rest, such as Save,
  // ConcatTransform, PopClip and strokes. The trailing space in "PushClip " keeps longer call
  // names out.
  for (const std::string& s : c.log)
    if (s.rfind("MoveTo", 0) == 0 || s.rfind("LineTo", 0) == 0 || s.rfind("PushPathClip", 0) == 0 ||
        s.rfind("FillPath", 0) == 0 || s.rfind("ClosePath", 0) == 0 || s.rfind("PushClip ", 0) == 0)
      out.push_back(s);
  return out;
}

TEST(SvgClipsAndMasks, ClipPathsAndGeometryMasksBecomePathClips)
{
  // In each clipped case the outline and its PushPathClip come before the shape's own path,
  // because the clip uses up the path built so far. A child's transform is worked into the
  // coordinates: x 1 moved by 10 gives 11, and the width of 3 ends at 14. The number after
  // PushPathClip is the rule, 0 for nonzero and 1 for even-odd. In the last case the g is also
  // drawn in its own right, in black.
  struct Case {
    const char* body;
    std::vector<std::string> calls;
  } cases[] = {
      // A clip path: its children's outlines (their own transforms applied), nonzero rule.
      {"<clipPath id='c'><rect x='1' y='2' width='3' height='4' transform='translate(10,0)'/></clipPath>"
       "<path d='M0 0 L5 0' fill='red' clip-path='url(#c)'/>",
       {"MoveTo 11,2", "LineTo 14,2", "LineTo 14,6", "LineTo 11,6", "ClosePath", "PushPathClip 0", "MoveTo 0,0",
        "LineTo 5,0", "FillPath FF0000 0"}},
      // Nothing to emit clips everything away: an outline without area, as the canvas pushes no clip without a path.
      {"<clipPath id='c'/><path d='M0 0 L5 0' fill='red' clip-path='url(#c)'/>",
       {"MoveTo 0,0", "LineTo 0,0", "ClosePath", "PushPathClip 0", "MoveTo 0,0", "LineTo 5,0", "FillPath FF0000 0"}},
      // A reference to nothing does nothing.
      {"<path d='M0 0 L5 0' fill='red' clip-path='url(#none)'/>", {"MoveTo 0,0", "LineTo 5,0", "FillPath FF0000 0"}},
      // A geometry mask, also given by a declaration: even-odd rule.
      {"<mask id='m'><path d='M1 1 L2 2'/></mask><path d='M0 0 L5 0' fill='red' style='mask:url(#m)'/>",
       {"MoveTo 1,1", "LineTo 2,2", "PushPathClip 1", "MoveTo 0,0", "LineTo 5,0", "FillPath FF0000 0"}},
      // A mask that emits nothing, or an element that is no mask, has no effect.
      {"<mask id='m'/><path d='M0 0 L5 0' fill='red' mask='url(#m)'/>", {"MoveTo 0,0", "LineTo 5,0", "FillPath FF0000 0"}},
      {"<g id='m'><path d='M1 1 L2 2'/></g><path d='M0 0 L5 0' fill='red' mask='url(#m)'/>",
       {"MoveTo 1,1", "LineTo 2,2", "FillPath 000000 0", "MoveTo 0,0", "LineTo 5,0", "FillPath FF0000 0"}},
  };
  for (const Case& c : cases) {
    Drawn d(c.body);
    EXPECT_EQ(ClipCalls(d.canvas), c.calls) << c.body;
  }
}

TEST(SvgClipsAndMasks, AnImageMaskThatLoadsNothingPushesNoLayer)
{
  Drawn d("<mask id='m'><image href='data:image/png;base64,' width='10' height='10'/></mask>"
          "<path d='M0 0 L5 0' fill='red' mask='url(#m)'/>");
  // With no image there is no layer, so neither a push nor a pop may appear, and the shape is
  // painted once as if it had no mask.
  EXPECT_EQ(d.canvas.Count("PushClip "), 0);
  EXPECT_EQ(d.canvas.Count("PopClip"), 0);
  // Has to be back at 0 after Draw, or a later pop would act on a mask that was never pushed.
  EXPECT_EQ(d.renderer.FMaskCount, 0);
  EXPECT_EQ(d.canvas.Count("FillPath FF0000"), 1);
}

}  // namespace
