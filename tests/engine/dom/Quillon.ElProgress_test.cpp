// Progress bars, meters and range sliders: number attributes, bars, stripes, meter colours,
// range snapping, pointer and keys, and what they paint.
#include <cmath>

#include "ControlFixture.h"
#include "Quillon.ElProgress.h"
#include "Quillon.ElRange.h"
#include "Quillon.KeyCodes.h"
#include "Quillon.StringId.h"

using namespace domtest;

namespace {

// Turns small pieces of markup into controls and compares what they read, hold and draw with
// tables of expected results. The usual path is Load to build the page, Get to find the control by
// its id, Place to give it a content box, and Paint to collect its canvas calls as text. Starting
// narrows that text to the calls with one prefix. Place has to come before painting or pointer
// input, because the expected coordinates are worked out from that box. Key presses and attribute
// reads are checked without a box.
class ElProgress : public ControlFixture {};

}  // namespace

TEST_F(ElProgress, NumberAttributes)
{
  struct Case {
    const char* Text;
    float Value;
    bool Read;
  };
  // The number is read from the front and the rest may be ignored: "50%" gives 50, and "1e3" gives
  // 1 because the exponent is not read. A sign or a second dot refuses the whole text.
  const Case cases[] = {
      {"42", 42, true},     {" \t0.5\n", 0.5f, true}, {"1e3", 1, true},  {"50%", 50, true},
      {"-3", 7, false},     {"1.2.3", 7, false},      {"", 7, false},     {"abc", 7, false},
      {".25", 0.25f, true}, {"3.", 3, true},
      {"9999999999999999999999999999999999999999999999999999", 7, false},  // beyond the float range
  };
  for (const Case& c : cases) {
    Load(std::string("<progress id=p value='") + c.Text + "'></progress>");
    bool read = false;
    // The 7 is the fallback. No readable case has that value, so a 7 here can only mean the
    // attribute was refused.
    EXPECT_EQ(ReadNumberAttr(*Get("p"), "value", 7, &read), c.Value) << c.Text;
    EXPECT_EQ(read, c.Read) << c.Text;
  }
}

TEST_F(ElProgress, ProgressBars)
{
  struct Case {
    const char* Markup;
    std::vector<std::string> Calls;
  };
  // Content box 0,0 160x16: radius 8.
  const std::string track = "FillBackgroundColor 0,0,160,16 r8,8,8,8 E6E6E6";
  // The bar is value / max of the 160 px track: 5 of 20 gives 40. A tiny value above zero is
  // widened to the track's height, so 0.001 draws 16 px rather than 0.16, while zero draws no bar.
  // A value of 3 stops at the full width, and max=0 counts as 1, so 0.5 draws 80.
  const Case cases[] = {
      {"<progress id=p value=0.25></progress>", {track, "FillBackgroundColor 0,0,40,16 r8,8,8,8 0070C9"}},
      {"<progress id=p value=0></progress>", {track}},
      {"<progress id=p value=0.001></progress>", {track, "FillBackgroundColor 0,0,16,16 r8,8,8,8 0070C9"}},
      {"<progress id=p value=3></progress>", {track, "FillBackgroundColor 0,0,160,16 r8,8,8,8 0070C9"}},
      {"<progress id=p value=5 max=20></progress>", {track, "FillBackgroundColor 0,0,40,16 r8,8,8,8 0070C9"}},
      {"<progress id=p value=0.5 max=0></progress>", {track, "FillBackgroundColor 0,0,80,16 r8,8,8,8 0070C9"}},
  };
  for (const Case& c : cases) {
    Load(c.Markup);
    Place(Get("p"), 0, 0, 160, 16);
    // The whole list is compared, so an extra or reordered call fails too.
    EXPECT_EQ(Paint(Get("p")), c.Calls) << c.Markup;
  }
  // Without a value, or with one that is not a number: the static stripes, clipped to the track.
  for (const char* markup : {"<progress id=p></progress>", "<progress id=p value=x></progress>"}) {
    Load(markup);
    Place(Get("p"), 0, 0, 160, 16);
    const auto calls = Paint(Get("p"));
    ASSERT_GE(calls.size(), 5u) << markup;
    EXPECT_EQ(calls[0], track);
    EXPECT_EQ(calls[1], "Save");
    // The clip outline is built before the stripes, so the first MoveTo, four LineTo and four
    // CubicTo calls belong to it. The indexes below skip them.
    EXPECT_EQ(calls[3], "MoveTo 8,0");
    EXPECT_EQ(Starting(calls, "CubicTo").size(), 4u);
    // The top right corner, from 152,0 to 160,8. Its control points lie 0.5523 of the radius along
    // the edges: 152 + 4.418 = 156.418 and 8 - 4.418 = 3.582.
    EXPECT_EQ(Starting(calls, "CubicTo")[0], "CubicTo 156.418,0 160,3.58172 160,8");
    EXPECT_EQ(Starting(calls, "PushPathClip").size(), 1u);
    // Stripes 9.6 px wide every 19.2 px from x -16 up to x 176 (a last one starting on 176 by
    // rounding lies outside the clip).
    const auto fills = Starting(calls, "FillPath");
    ASSERT_GE(fills.size(), 10u);
    EXPECT_LE(fills.size(), 11u);
    EXPECT_EQ(fills[0], "FillPath 0070C9 0");
    const auto moves = Starting(calls, "MoveTo");
    EXPECT_EQ(moves[1], "MoveTo -16,16");
    // The tenth stripe: -16 + 9 * 19.2 = 156.8.
    EXPECT_EQ(moves[10], "MoveTo 156.8,16");
    EXPECT_EQ(Starting(calls, "LineTo")[4], "LineTo 0,0");  // the first stripe's top edge: -16 + 16
    EXPECT_EQ(Starting(calls, "LineTo")[5], "LineTo 9.6,0");
    // The clip must be undone at the end, or it would still cut whatever is drawn next.
    EXPECT_EQ(calls.back(), "Restore");
  }
  TQuillonSizeF size;
  // The width of 10 passed in does not shrink the control's own size.
  Get("p")->GetContentSize(size, 10);
  EXPECT_EQ(size.Width, 160);
  EXPECT_EQ(size.Height, 16);
}

TEST_F(ElProgress, MeterColours)
{
  struct Case {
    const char* Attributes;
    const char* Color;  // null: no bar
  };
  const char* green = "54B328";
  const char* yellow = "FAC437";
  const char* red = "D9534F";
  // The colour tells how far the value's region is from the optimum's: the same is green, the next
  // yellow, two away red. Without an optimum the middle region is the good one here. A value
  // exactly on low or high goes to the side nearer the optimum: 30 is green for optimum 10 but
  // yellow for optimum 90.
  const Case cases[] = {
      {"min=0 max=100 low=30 high=70 value=50", green},
      {"min=0 max=100 low=30 high=70 value=30", green},
      {"min=0 max=100 low=30 high=70 value=70", green},
      {"min=0 max=100 low=30 high=70 value=29", yellow},
      {"min=0 max=100 low=30 high=70 value=71", yellow},
      {"min=0 max=100 low=30 high=70 optimum=90 value=70", green},
      {"min=0 max=100 low=30 high=70 optimum=90 value=100", green},
      {"min=0 max=100 low=30 high=70 optimum=90 value=30", yellow},
      {"min=0 max=100 low=30 high=70 optimum=90 value=29", red},
      {"min=0 max=100 low=30 high=70 optimum=10 value=30", green},
      {"min=0 max=100 low=30 high=70 optimum=10 value=70", yellow},
      {"min=0 max=100 low=30 high=70 optimum=10 value=71", red},
      {"min=10 max=100 value=10", nullptr},  // at its minimum: no bar
      {"min=50 max=10 value=50", nullptr},   // max raised to min: no fraction
  };
  for (const Case& c : cases) {
    Load(std::string("<meter id=m ") + c.Attributes + "></meter>");
    Place(Get("m"), 0, 0, 100, 10);
    const auto calls = Paint(Get("m"));
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0], "FillBackgroundColor 0,0,100,10 r5,5,5,5 E6E6E6") << c.Attributes;
    if (!c.Color) {
      EXPECT_EQ(calls.size(), 1u) << c.Attributes;
      continue;
    }
    ASSERT_EQ(calls.size(), 2u) << c.Attributes;
    // Only the colour, the last six characters, is compared here; the bar's width is checked once
    // below.
    EXPECT_EQ(calls[1].substr(calls[1].size() - 6), c.Color) << c.Attributes;
  }
  // Without min and max the scale runs from 0 to 1, so 0.5 fills 50 of 100 px.
  Load("<meter id=m value=0.5></meter>");
  Place(Get("m"), 0, 0, 100, 10);
  EXPECT_EQ(Paint(Get("m")).back(), "FillBackgroundColor 0,0,50,10 r5,5,5,5 54B328");
}

TEST_F(ElProgress, RangeSnapping)
{
  struct Case {
    const char* Attributes;
    float Min, Max, Step, Value;
  };
  // A missing or unreadable value starts at the middle of the range, so -4 gives 5. Values are
  // rounded to whole steps from min, and the result stays on a step: 10.5 with step 3 gives 9, not
  // 10 or 12.
  const Case cases[] = {
      {"", 0, 100, 1, 50},
      {"min=0 max=10 step=3 value=10", 0, 10, 3, 9},
      {"min=0 max=10 step=3 value=10.5", 0, 10, 3, 9},
      {"min=0 max=10 step=any value=5", 0, 10, 1, 5},
      {"min=0 max=10 step=2 value=1", 0, 10, 2, 0},  // 0.5 rounds to even 0
      {"min=0 max=10 step=2 value=3", 0, 10, 2, 4},  // 1.5 rounds to even 2
      {"min=0 max=10 step=2 value=5", 0, 10, 2, 4},  // 2.5 rounds to even 2
      {"min=20 max=10", 20, 20, 1, 20},
      {"min=0 max=10 step=0 value=4.4", 0, 10, 1, 4},
      {"min=0 max=10 step=-2 value=3", 0, 10, 1, 3},  // a minus ends the number: the default
      {"min=0 max=10 value=-4", 0, 10, 1, 5},
      {"min=0 max=10 value=15", 0, 10, 1, 10},
  };
  for (const Case& c : cases) {
    Load(std::string("<input id=r type=range ") + c.Attributes + ">");
    auto* r = Get<TQuillonElRange>("r");
    ASSERT_TRUE(r) << c.Attributes;
    EXPECT_EQ(r->Min, c.Min) << c.Attributes;
    EXPECT_EQ(r->Max, c.Max) << c.Attributes;
    EXPECT_EQ(r->Step, c.Step) << c.Attributes;
    EXPECT_FLOAT_EQ(r->Value, c.Value) << c.Attributes;
  }
}

TEST_F(ElProgress, RangesWithHugeBounds)
{
  // 400 nines are far beyond the float range. The mixed cases further down stay readable but would
  // overflow once a huge range is divided by a tiny step.
  const std::string digits(400, '9');
  for (const std::string& attributes : std::vector<std::string>{"max=" + digits, "max=" + digits + " value=" + digits, "min=" + digits, "step=" + digits,
        std::string("max=340000000000000000000000000000000000000 step=0.0000000000000000000000000000000000000000001 "
                    "value=7"),
        std::string("max=340000000000000000000000000000000000000 value=300000000000000000000000000000000000000")}) {
    Load("<input id=r type=range " + attributes + ">");
    auto* r = Get<TQuillonElRange>("r");
    EXPECT_TRUE(std::isfinite(r->Min) && std::isfinite(r->Max) && std::isfinite(r->Value)) << attributes;
    // Values are counted in steps, so a zero or infinite step would spoil the division.
    EXPECT_TRUE(r->Step > 0 && std::isfinite(r->Step)) << attributes;
    EXPECT_LE(r->Min, r->Value) << attributes;
    EXPECT_LE(r->Value, r->Max) << attributes;
    for (int32_t key : {qkPrior, qkNext, qkUp, qkDown, qkEnd, qkHome}) {
      r->OnKeyDown(key, 0);
      EXPECT_TRUE(std::isfinite(r->Value) && r->Min <= r->Value && r->Value <= r->Max) << attributes;
    }
    Place(r, 0, 0, 160, 16);
    r->SetValueFromX(100);
    EXPECT_TRUE(std::isfinite(r->Value)) << attributes;
    // Nothing is compared: painting only has to get through these bounds.
    Paint(r);
  }
}

TEST_F(ElProgress, RangeKeysAndPointer)
{
  Load("<input id=r type=range min=0 max=10 step=any value=5><input id=s type=range value=50>"
       "<input id=d type=range disabled>");
  auto* r = Get<TQuillonElRange>("r");
  EXPECT_TRUE(r->IsFocusable());
  EXPECT_TRUE(r->OnKeyDown(qkUp, 0));
  // With step=any an arrow key moves by 0.1 and the result is not rounded to a whole number,
  // although Step itself reads 1.
  EXPECT_FLOAT_EQ(r->Value, 5.1f);
  struct Case {
    int32_t Key;
    float Value;
  };
  auto* s = Get<TQuillonElRange>("s");
  // The rows run in order on one slider, each starting from the value the last one left. Page keys
  // move by 10, and a key that cannot move past an end is still handled.
  const Case cases[] = {{qkRight, 51}, {qkLeft, 50}, {qkDown, 49}, {qkPrior, 59}, {qkNext, 49},
                        {qkEnd, 100},  {qkUp, 100},  {qkHome, 0},  {qkDown, 0}};
  for (const Case& c : cases) {
    EXPECT_TRUE(s->OnKeyDown(c.Key, qsShift)) << c.Key;
    EXPECT_EQ(s->Value, c.Value) << c.Key;
  }
  EXPECT_FALSE(s->OnKeyDown(qkA, 0));
  auto* d = Get<TQuillonElRange>("d");
  // A disabled slider refuses focus, keys and pointer alike, and returns false.
  EXPECT_FALSE(d->IsFocusable());
  EXPECT_FALSE(d->OnKeyDown(qkUp, 0));
  EXPECT_FALSE(d->OnLButtonDown());
  EXPECT_FALSE(d->OnMouseDrag(0, 0));

  // A 160 x 16 box at x 20: the thumb's centre travels from 28 to 172.
  Place(s, 20, 0, 160, 16);
  // OnLButtonDown takes no position, so the press is read from the document. (100 - 28) / 144 is
  // 0.5, which moves the value from the 0 left by the keys to 50.
  doc->PressX = 100;  // half way
  EXPECT_TRUE(s->OnLButtonDown());
  EXPECT_EQ(doc->GetFocusedElement(), s);
  EXPECT_EQ(s->Value, 50);
  // Positions beyond the thumb's travel are held to its ends: 0 lies left of 28, and 500 lies
  // right of 172.
  EXPECT_TRUE(s->OnMouseDrag(0, 0));
  EXPECT_EQ(s->Value, 0);
  EXPECT_TRUE(s->OnMouseDrag(0, 0));  // no change, still handled
  s->OnMouseDrag(500, 0);
  EXPECT_EQ(s->Value, 100);
  // 28 + 36 = 64 is a quarter of the way, hence 25.
  s->OnMouseDrag(28 + 144 * 0.25f, 0);
  EXPECT_EQ(s->Value, 25);
}

TEST_F(ElProgress, RangePainting)
{
  Load("<input id=r type=range value=25><input id=d type=range disabled value=0>"
       "<input id=i type=range min=10 max=5>");
  // 160 x 16: a 4 px track, a thumb of radius 8 travelling from 8 to 152, a rim of 1 px.
  Place(Get("r"), 0, 0, 160, 16);
  // The thumb's centre is 8 + 144 * 0.25 = 44, so the filled part is 44 px wide and the thumb
  // starts at 44 - 8 = 36.
  EXPECT_EQ(Paint(Get("r")), std::vector<std::string>({"FillBackgroundColor 0,6,160,4 r2,2,2,2 C8C8C8",
                                                        "FillBackgroundColor 0,6,44,4 r2,2,2,2 0070C9",
                                                        "FillEllipse 36,0,16,16 969696",
                                                        "FillEllipse 37,1,14,14 FFFFFF"}));
  Place(Get("d"), 0, 0, 160, 16);
  // At value 0 the filled part still reaches the thumb's centre, 8 px in.
  EXPECT_EQ(Paint(Get("d")), std::vector<std::string>({"FillBackgroundColor 0,6,160,4 r2,2,2,2 DCDCDC",
                                                        "FillBackgroundColor 0,6,8,4 r2,2,2,2 BEBEBE",
                                                        "FillEllipse 0,0,16,16 BEBEBE",
                                                        "FillEllipse 1,1,14,14 EBEBEB"}));
  // Max below min: max = min, the thumb at the left end.
  Place(Get("i"), 0, 0, 160, 16);
  EXPECT_EQ(Starting(Paint(Get("i")), "FillEllipse")[0], "FillEllipse 0,0,16,16 969696");
  Place(Get("r"), 0, 0, 160, 4);  // a thin box: the track is at least 2 px high
  // The track is centred in the box: (4 - 2) / 2 puts it at y 1.
  EXPECT_EQ(Paint(Get("r"))[0], "FillBackgroundColor 0,1,160,2 r1,1,1,1 C8C8C8");
}
