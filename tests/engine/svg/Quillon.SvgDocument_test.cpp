// Loading an SVG document: size rules, the current colour, the animation clock and hookup, style
// sheets with their cascade order, and computed states.
#include "Quillon.SvgRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Result of one load. Load zeroes it before the call, so a size of 0 here can also mean that the
// loader wrote nothing.
struct TLoaded {
  bool Ok;
  float W, H;
};

TLoaded Load(TQuillonSvgRendererBase& r, const std::string& text)
{
  TLoaded l{};
  l.Ok = r.LoadFromString(text, l.W, l.H);
  return l;
}

// Looks an id up in the renderer's own table and returns nullptr when it is unknown. FIds is
// dereferenced unchecked, so a load must have filled it first. The pointer refers into the loaded
// document and is not for the caller to free.
const TDOMElement* ById(TQuillonSvgRendererBase& r, const std::string& id)
{
  const auto it = r.FIds->find(id);
  return it == r.FIds->end() ? nullptr : it->second;
}

// Computes an element's state the way drawing would inherit it, from the outermost ancestor
// inwards. For the rect r inside g in ComputedStates, g is applied to the root state first, then r
// to g's result. An unknown id gives an empty chain and so returns the root state unchanged.
TQuillonSvgState StateOf(TQuillonSvgRendererBase& r, const std::string& id)
{
  // Parent chain first: states inherit by copying.
  std::vector<const TDOMElement*> chain;
  // The walk stops before the root because FRootState already holds the root's own properties. The
  // cast relies on the ancestors of an element below the root being elements themselves.
  for (const TDOMNode* n = ById(r, id); n != nullptr && n != r.FRoot; n = n->ParentNode)
    chain.push_back(static_cast<const TDOMElement*>(n));
  TQuillonSvgState state = r.FRootState;
  // The chain was gathered from the inside out, so it is read backwards to have each parent's
  // state ready before its child needs it.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // A fresh state per level keeps values that do not inherit, such as opacity, from leaking in
    // from the level above. ApplyStyle writes its first argument and reads the parent from the
    // third.
    TQuillonSvgState child;
    r.ApplyStyle(child, *it, state);
    state = child;
  }
  return state;
}

TEST(SvgDocument, SizeRules)
{
  // A missing side follows from the viewBox ratio: width 100 with a 50 by 20 box gives 100 * 20 /
  // 50 = 40, and height 10 gives 10 * 50 / 20 = 25. Percentages and negative lengths count as
  // missing. Without a viewBox the one usable side serves for both, and with no size at all the
  // result is 300 by 150. An inch is 96 units and a pica 16, hence 192 and 160.
  const struct {
    const char* Root;
    float W, H;
    // True only in the rows where both width and height are usable lengths; a size taken from the
    // viewBox or from the defaults does not count.
    bool Intrinsic;
    // The view box in force after the load. Without a viewBox attribute it equals the resolved
    // size, and a zero side is replaced too: '0 0 0 40' with width 30 ends as 30 by 40.
    float VbW, VbH;
  } cases[] = {
      {"<svg width='200' height='100'/>", 200, 100, true, 200, 100},
      {"<svg viewBox='0 0 50 20'/>", 50, 20, false, 50, 20},
      {"<svg viewBox='0 0 50 20' width='100'/>", 100, 40, false, 50, 20},
      {"<svg viewBox='0 0 50 20' height='10'/>", 25, 10, false, 50, 20},
      {"<svg width='100%' height='50'/>", 50, 50, false, 50, 50},
      {"<svg/>", 300, 150, false, 300, 150},
      {"<svg width='2in' height='10pc'/>", 192, 160, true, 192, 160},
      {"<svg width='-5' height='7'/>", 7, 7, false, 7, 7},
      {"<svg viewBox='0 0 0 40' width='30'/>", 30, 40, false, 30, 40},
      {"<html width='10' height='20'/>", 10, 20, true, 10, 20},  // any root element is accepted
  };
  for (const auto& c : cases) {
    // A new renderer for each row, so no size or flag of the previous document can carry over.
    TQuillonSvgRendererBase r;
    const TLoaded l = Load(r, c.Root);
    ASSERT_TRUE(l.Ok) << c.Root;
    EXPECT_FLOAT_EQ(l.W, c.W) << c.Root;
    EXPECT_FLOAT_EQ(l.H, c.H) << c.Root;
    EXPECT_EQ(r.GetHasIntrinsicSize(), c.Intrinsic) << c.Root;
    EXPECT_FLOAT_EQ(r.FViewBoxWidth, c.VbW) << c.Root;
    EXPECT_FLOAT_EQ(r.FViewBoxHeight, c.VbH) << c.Root;
  }
  TQuillonSvgRendererBase r;
  EXPECT_FALSE(Load(r, "").Ok);
  const TLoaded none = Load(r, "no markup at all");
  EXPECT_FALSE(none.Ok);
  EXPECT_EQ(none.W, 0);
  // Starting from 1 makes the later check for 0 meaningful: a failing load must write the size,
  // not leave the caller's value standing.
  float w = 1, h = 1;
  // A null buffer fails even with a positive length, and a valid buffer fails with length 0.
  EXPECT_FALSE(r.LoadFromBuffer(nullptr, 5, w, h));
  EXPECT_FALSE(r.LoadFromBuffer("<svg/>", 0, w, h));
  EXPECT_EQ(w, 0);
  EXPECT_TRUE(r.LoadFromBuffer("<svg/>", 6, w, h));
  // Width over height of the default size: 300 / 150.
  EXPECT_FLOAT_EQ(r.GetAspectRatio(), 2);
  // The overflow keyword is trimmed and compared without regard to case.
  ASSERT_TRUE(Load(r, "<svg overflow=' Hidden ' width='1' height='1'/>").Ok);
  EXPECT_FALSE(r.FOverflowVisible);
}

// An entity whose text is markup must expand to real elements that are registered by id, not to
// character data.
TEST(SvgDocument, DoctypeMarkupBecomesDocument)
{
  TQuillonSvgRendererBase r;
  ASSERT_TRUE(Load(r, "<!DOCTYPE svg [<!ENTITY shape \"<rect id='r' width='5'/>\">]><svg>&shape;</svg>").Ok);
  ASSERT_NE(ById(r, "r"), nullptr);
  EXPECT_EQ(ById(r, "r")->TagName, "rect");
}

TEST(SvgDocument, AnimationClockAndColour)
{
  TQuillonSvgRendererBase r;
  // Input and expected clock value. NaN and negative times become 0, and anything above ten
  // million, infinity included, becomes ten million.
  const std::pair<double, double> clamps[] = {
      {std::nan(""), 0}, {-5, 0}, {1e9, 10000000}, {2.5, 2.5}, {std::numeric_limits<double>::infinity(), 10000000}};
  for (const auto& [in, out] : clamps) {
    r.SetAnimationTime(in);
    EXPECT_EQ(r.FAnimationTime, out) << in;
  }
  r.SetAnimationTime(3);
  // Cleared by hand, as UpdateAnimations is not called here; only then can the next call show that
  // an unchanged time leaves the flag alone.
  r.FAnimationDirty = false;
  r.SetAnimationTime(3);
  EXPECT_FALSE(r.FAnimationDirty);  // the same time twice marks it dirty only once

  // Before a load the colour has no lasting effect: a load resets it to black.
  r.SetCurrentColor(TQuillonWebColor::Create(0, 0, 255, 255));
  ASSERT_TRUE(Load(r, "<svg fill='currentColor'><rect id='a'/></svg>").Ok);
  EXPECT_EQ(r.FRootState.FillColor.B, 0);
  // After a load the colour takes effect at once: the root state is resolved again without
  // reloading, and elements that inherit their fill from the root follow.
  r.SetCurrentColor(TQuillonWebColor::Create(0, 128, 0, 255));
  EXPECT_EQ(r.FRootState.FillColor.G, 128);
  EXPECT_EQ(StateOf(r, "a").FillColor.G, 128);
}

TEST(SvgDocument, AnimationHookup)
{
  {
    // An animation whose target id does not exist is not hooked up, so the document counts as
    // static and gets no timeline.
    TQuillonSvgRendererBase r;
    ASSERT_TRUE(Load(r, "<svg><animate href='#missing' attributeName='x' values='0;10' dur='1s'/></svg>").Ok);
    EXPECT_FALSE(r.HasAnimations());
    EXPECT_EQ(r.CreateAnimationTimeline(), nullptr);
  }
  TQuillonSvgRendererBase r;
  // An animation without href acts on its parent; one with href acts on the element of that id.
  // The animate for b stands before the circle it names, so targets can only be resolved once the
  // ids of the whole document are known.
  ASSERT_TRUE(Load(r, R"(<svg>
      <rect id='a' x='1' fill='red' style='opacity:0.5'>
        <animate attributeName='x' values='0;10' dur='2s'/>
        <animate attributeName='opacity' from='0' to='0.5' dur='1s' additive='sum'/>
        <set attributeName='fill' to='blue' begin='1s'/>
      </rect>
      <animate xlink:href='#b' attributeName='width' to='20' dur='2s'/>
      <g fill='green'><circle id='b' width='10'/></g>
      <animateTransform href='elsewhere#x' attributeName='transform' type='rotate' from='0' to='90' dur='1s'/>
    </svg>)").Ok);
  ASSERT_TRUE(r.HasAnimations());
  // Loading leaves the clock marked dirty so that the first update has work to do, even at time 0.
  EXPECT_TRUE(r.FAnimationDirty);
  const TDOMElement* a = ById(r, "a");
  const TDOMElement* b = ById(r, "b");
  EXPECT_EQ(r.GetAttr(a, "x"), "1");  // no time applied yet
  r.SetAnimationTime(1.5);
  r.UpdateAnimations();
  // Three quarters of the 2 s duration have passed: 0 + 10 * 0.75. For b it is 10 + (20 - 10) *
  // 0.75.
  EXPECT_EQ(r.GetAttr(a, "x"), "7.5");
  EXPECT_EQ(r.GetAttr(b, "width"), "17.5");  // to-animation from the attribute's 10
  const TQuillonSvgState s = StateOf(r, "a");
  EXPECT_EQ(s.FillColor.B, 255);  // set wins over the attribute
  EXPECT_FLOAT_EQ(s.Opacity, 0.5f);  // the additive animation ended at 1 s: the style's value
  auto timeline = r.CreateAnimationTimeline();
  ASSERT_NE(timeline, nullptr);
  // The animations of x and width run until 2 s and change continuously, so the next change is the
  // very time asked about.
  EXPECT_EQ(timeline->NextChangeTime(1.5), 1.5);

  // One string is reused for all lookups, so GetBaseValue must overwrite it each time; the unknown
  // property at the end proves that it is emptied as well.
  std::string base;
  r.GetBaseValue(base, a, "opacity");
  EXPECT_EQ(base, "0.5");  // from the style attribute
  r.GetBaseValue(base, b, "fill");
  EXPECT_EQ(base, "green");  // inherited from the group
  r.GetBaseValue(base, b, "opacity");
  EXPECT_EQ(base, "1");  // not inherited: the default
  // Property names are matched without regard to case. No element sets a colour, so the black that
  // a load starts from comes back as text.
  r.GetBaseValue(base, b, "COLOR");
  EXPECT_EQ(base, "rgb(0,0,0)");
  r.GetBaseValue(base, b, "unknown-property");
  EXPECT_EQ(base, "");
}

TEST(SvgDocument, StyleSheetsAndCascade)
{
  TQuillonSvgRendererBase r;
  // The sheet mixes rules that must be kept with ones that must be skipped. A skipped rule has to
  // be passed over whole, including the nested braces of @media and the braces inside the comment,
  // or the rules after it would be misread.
  ASSERT_TRUE(Load(r, R"(<svg>
      <style><![CDATA[
        /* comment { } */
        @import url(x.css);
        @media print { rect { fill: yellow } }
        rect { fill: red; stroke: black !important }
        g .warn, .Warn2 { fill: orange }
        rect.warn { stroke-width: 3 }
        #one { fill: purple }
        rect:hover, [x] { fill: pink }
        * { fill: gray }
        circle { }
      ]]></style>
      <rect id='plain'/>
      <rect id='classed' class='warn other'/>
      <rect id='one' class='warn' fill='lime'/>
      <rect id='styled' class='warn' style='fill: teal; stroke-width: 5 !important'/>
      <circle id='c' class='warn2' fill='lime'/>
    </svg>)").Ok);
  ASSERT_TRUE(r.FCssRules);
  // The key tells the kind of selector: '@' before a type, '#' before an id, a bare lower-cased
  // name for a class, and '@type.class' for both together. A selector list adds one entry per
  // selector, so '.warn' and '.Warn2' have their own.
  EXPECT_EQ(r.FCssRules->count("@rect"), 1u);
  EXPECT_EQ(r.FCssRules->count("warn"), 1u);
  EXPECT_EQ(r.FCssRules->count("warn2"), 1u);
  EXPECT_EQ(r.FCssRules->count("@rect.warn"), 1u);
  EXPECT_EQ(r.FCssRules->count("#one"), 1u);
  EXPECT_EQ(r.FCssRules->count("@circle"), 0u);  // empty declarations
  EXPECT_EQ(r.FCssRules->size(), 5u);            // media, pseudo, attribute and universal rules dropped

  // Channels are returned as int so that a failed comparison prints numbers, not characters. Alpha
  // is left out.
  auto fill = [&](const char* id) {
    const TQuillonSvgState s = StateOf(r, id);
    return std::vector<int>{s.FillColor.R, s.FillColor.G, s.FillColor.B};
  };
  // The universal rule comes later in the sheet and would turn this gray if it were kept.
  EXPECT_EQ(fill("plain"), (std::vector<int>{255, 0, 0}));       // type rule
  // The rule is written 'g .warn', yet this rect has no g above it: only the last part of the
  // selector is matched.
  EXPECT_EQ(fill("classed"), (std::vector<int>{255, 165, 0}));   // class beats type
  EXPECT_EQ(fill("one"), (std::vector<int>{128, 0, 128}));       // id beats class, sheet beats attribute
  EXPECT_EQ(fill("styled"), (std::vector<int>{0, 128, 128}));    // style attribute beats all
  EXPECT_EQ(fill("c"), (std::vector<int>{255, 165, 0}));         // class names compare lower-cased
  EXPECT_FLOAT_EQ(StateOf(r, "classed").StrokeWidth, 3);
  // A style attribute keeps "!important", which leaves no readable number: 0.
  EXPECT_FLOAT_EQ(StateOf(r, "styled").StrokeWidth, 0);
  EXPECT_TRUE(StateOf(r, "plain").HasStroke);            // !important removed from sheets

  // The last declaration of a name wins, names ignore case, blanks around the value are trimmed,
  // and a piece without a colon is ignored.
  EXPECT_EQ(TQuillonSvgRendererBase::GetStyleProperty("fill:red; FILL : blue ;x", "fill"), "blue");
  // Only the first family of the list is returned, without its quotes.
  EXPECT_EQ(TQuillonSvgRendererBase::ParseFontFamily("'Open Sans', serif"), "Open Sans");
}

TEST(SvgDocument, ComputedStates)
{
  TQuillonSvgRendererBase r;
  // The group sets nearly everything, so each check on its children shows whether a property is
  // inherited, replaced or reset to its default.
  ASSERT_TRUE(Load(r, R"(<svg color='#123456' font-size='20'>
      <g id='g' opacity='0.5' fill='url(#nothing) #00ff00' stroke='url(#grad)' stroke-width='2'
         stroke-dasharray='4 2 1' stroke-linecap='round' visibility='hidden' text-anchor='middle'
         fill-rule='evenodd' paint-order='stroke fill' marker='url(#m)' marker-end='none'
         style='font: italic bold 10px Georgia, serif; text-decoration: underline line-through'>
        <rect id='r' fill='currentColor' fill-opacity='2' baseline-shift='super' font-weight='650'
              xml:space='preserve' mix-blend-mode='multiply' dominant-baseline='Text-Top'/>
        <rect id='f' fill='url(#nothing)' stroke='none' font-size='2em' opacity='x'/>
        <linearGradient id='grad'/>
      </g>
    </svg>)").Ok);
  const TQuillonSvgState g = StateOf(r, "g");
  EXPECT_FLOAT_EQ(g.Opacity, 0.5f);
  EXPECT_EQ(g.FillRef, "");  // the fallback wins: no element has that id
  EXPECT_EQ(g.FillColor.G, 255);
  // The gradient comes later in the document than its use, so references are checked against the
  // complete set of ids.
  EXPECT_EQ(g.StrokeRef, "grad");
  EXPECT_TRUE(g.HasStroke);
  // A dash list of odd length is repeated once, so that dashes and gaps pair up.
  EXPECT_EQ(g.DashArray, (TQuillonSingleArray{4, 2, 1, 4, 2, 1}));
  EXPECT_EQ(g.LineCap, TQuillonSvgLineCap::slcRound);
  EXPECT_TRUE(g.Hidden);
  EXPECT_EQ(g.TextAnchor, TQuillonSvgTextAnchor::staMiddle);
  EXPECT_TRUE(g.EvenOdd);
  EXPECT_TRUE(g.StrokeFirst);
  // The marker shorthand sets the start marker, while the longhand 'none' clears just the end.
  EXPECT_EQ(g.MarkerStart, "url(#m)");
  EXPECT_EQ(g.MarkerEnd, "");
  // The font shorthand is split into its parts: italic, bold as weight 700, the size, and the
  // first family. It also replaces the font size of 20 inherited from the root.
  EXPECT_TRUE(g.Italic);
  EXPECT_EQ(g.FontWeight, 700);
  EXPECT_FLOAT_EQ(g.FontSize, 10);
  EXPECT_EQ(g.FontFamily, "Georgia");
  EXPECT_EQ(g.TextDecoration, tdUnderline | tdLineThrough);

  const TQuillonSvgState rect = StateOf(r, "r");
  EXPECT_EQ(rect.FillColor.R, 0x12);  // currentColor: the inherited color property
  // Opacities above 1 are clamped.
  EXPECT_FLOAT_EQ(rect.FillOpacity, 1);
  EXPECT_FLOAT_EQ(rect.Opacity, 1);  // not inherited
  // Four tenths of the font size of 10 inherited from g; negative because y grows downwards.
  EXPECT_FLOAT_EQ(rect.BaselineShift, -4);
  EXPECT_EQ(rect.FontWeight, 650);
  EXPECT_TRUE(rect.PreserveSpace);
  EXPECT_EQ(rect.BlendMode, TQuillonSvgBlendMode::sbmMultiply);
  // The old name text-top is read as text-before-edge, in any letter case.
  EXPECT_EQ(rect.DominantBaseline, TQuillonSvgDominantBaseline::sdbTextBeforeEdge);

  const TQuillonSvgState f = StateOf(r, "f");
  EXPECT_EQ(f.FillRef, "nothing");  // no fallback: the reference stays
  // 'none' must also drop the gradient reference inherited from g.
  EXPECT_FALSE(f.HasStroke);
  // An em in font-size refers to the parent's size: 2 * 10.
  EXPECT_FLOAT_EQ(f.FontSize, 20);
  // An unreadable opacity falls back to the default of 1, not to the group's 0.5.
  EXPECT_FLOAT_EQ(f.Opacity, 1);
}

// Stands in for a drawing backend: it overrides the path callbacks and records each call with its
// coordinates in order, so that emitted geometry can be compared number by number.
class TPathRecorder : public TQuillonSvgRendererBase {
public:
  // Coordinates are stored as x, y pairs; a close has none. Calls are appended, so a test must
  // clear the list between shapes.
  std::vector<std::pair<char, std::vector<float>>> Ops;
  void MoveTo(float x, float y) override { Ops.push_back({'M', {x, y}}); }
  void LineTo(float x, float y) override { Ops.push_back({'L', {x, y}}); }
  void CubicTo(float a, float b, float c, float d, float e, float f) override { Ops.push_back({'C', {a, b, c, d, e, f}}); }
  void ClosePath() override { Ops.push_back({'Z', {}}); }
};

TEST(SvgGeometry, ClipGeometryUnderAMatrix)
{
  TPathRecorder r;
  ASSERT_TRUE(Load(r, R"(<svg width='100' height='100'>
      <path id='rel' d='m 10 10 l 20 0 v 10 h -5 c 1 2 3 4 5 6 q 5 5 10 0 a 10 5 30 0 1 10 10 z'/>
      <path id='abs'/>
      <rect id='round' width='50' height='20' rx='100'/>
      <rect id='ry-from-rx' width='50' height='40' rx='5'/>
      <circle id='zero' r='0'/>
      <rect id='empty' width='0' height='5'/>
      <use id='loop' href='#loop'/>
      <g id='grp' transform='translate(5 0)'><rect width='1' height='1' transform='scale(2)'/></g>
      <g id='tiny' transform='translate(0.00005, 0)'/>
    </svg>)").Ok);
  // Turning combined with unequal scaling skews the arc's ellipse, so scaling its radii alone
  // would not be enough. The shift reveals relative commands that wrongly apply the translation to
  // an offset.
  const TQuillonMatrix m = TQuillonMatrix::Multiply(TQuillonMatrix::Translate(7, -2),
                                                    TQuillonMatrix::Multiply(TQuillonMatrix::Rotate(40), TQuillonMatrix::Scale(3, 0.5f)));
  // The path under m must be exactly the path drawn plainly and mapped afterwards, arc included.
  r.EmitClipGeometry(ById(r, "rel"), TQuillonMatrix::Identity());
  const auto plain = r.Ops;
  r.Ops.clear();
  r.EmitClipGeometry(ById(r, "rel"), m);
  // Checked first because the loop below indexes both lists together.
  ASSERT_EQ(r.Ops.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(r.Ops[i].first, plain[i].first);
    // Steps over points, not single numbers. Writing k + 1 < size also copes with the empty list
    // of a close, where size - 1 would wrap around.
    for (size_t k = 0; k + 1 < plain[i].second.size(); k += 2) {
      float x, y;
      TQuillonMatrix::Apply(m, plain[i].second[k], plain[i].second[k + 1], x, y);
      EXPECT_NEAR(r.Ops[i].second[k], x, 2e-3) << i;
      EXPECT_NEAR(r.Ops[i].second[k + 1], y, 2e-3) << i;
    }
  }

  r.Ops.clear();
  r.EmitClipGeometry(ById(r, "round"), TQuillonMatrix::Identity());
  ASSERT_FALSE(r.Ops.empty());
  // The top edge runs from rx to width - rx. With both at 25 it shrinks to a line of no length, so
  // the move and the first line share a point.
  EXPECT_EQ(r.Ops[0].second, (std::vector<float>{25, 0}));  // rx 100 limited to 25
  EXPECT_EQ(r.Ops[1].second, (std::vector<float>{25, 0}));
  // Element 5 is the end y of the first corner curve, which is ry. It is taken from the given rx
  // of 100 and limited to half the height separately; with a height of 40 and rx 5 it stays 5.
  EXPECT_FLOAT_EQ(r.Ops[2].second[5], 10);  // ry (from rx) limited to 10
  r.Ops.clear();
  r.EmitClipGeometry(ById(r, "ry-from-rx"), TQuillonMatrix::Identity());
  EXPECT_FLOAT_EQ(r.Ops[2].second[5], 5);

  r.Ops.clear();
  // Emitting geometry sets this flag, so it is cleared before the shapes that must leave it false.
  r.FGeometryEmitted = false;
  r.EmitClipGeometry(ById(r, "zero"), TQuillonMatrix::Identity());
  r.EmitClipGeometry(ById(r, "empty"), TQuillonMatrix::Identity());
  r.EmitClipGeometry(ById(r, "loop"), TQuillonMatrix::Identity());  // stops after ten levels
  EXPECT_TRUE(r.Ops.empty());
  EXPECT_FALSE(r.FGeometryEmitted);
  // Each level of use must give its depth back, also when the limit ends the recursion; otherwise
  // later clips would have fewer levels left.
  EXPECT_EQ(r.FClipUseDepth, 0);

  r.EmitClipGeometry(ById(r, "grp"), TQuillonMatrix::Identity());
  ASSERT_EQ(r.Ops.size(), 5u);
  // The far corner (1, 1) scaled by 2. Applying the group's translation here as well would give
  // (7, 2) and shift the clip twice once the caller applies it.
  EXPECT_EQ(r.Ops[2].second, (std::vector<float>{2, 2}));  // the child's own transform; the group's is the caller's
  EXPECT_TRUE(r.FGeometryEmitted);

  TQuillonMatrix t;
  // A shift this small counts as identity, for which the function returns false.
  EXPECT_FALSE(r.GetElementTransform(ById(r, "tiny"), t));
  EXPECT_TRUE(r.GetElementTransform(ById(r, "grp"), t));
  TQuillonSvgState s;
  // Set to true beforehand so that the false can only come from the call.
  bool pushed = true;
  s.Opacity = 1;
  r.PushGroupOpacity(s, pushed);
  EXPECT_FALSE(pushed);
  // NaN compares unequal to 1, so it does not pass for fully opaque and a group is pushed.
  s.Opacity = std::nanf("");
  r.PushGroupOpacity(s, pushed);
  EXPECT_TRUE(pushed);
}

TEST(SvgDocument, AnimatedPaintServersAreParsedAgain)
{
  TQuillonSvgRendererBase r;
  ASSERT_TRUE(Load(r, "<svg><linearGradient id='g'><stop offset='0'><animate attributeName='offset' "
                      "values='0;1' dur='1s'/></stop></linearGradient><rect id='x'/></svg>").Ok);
  EXPECT_TRUE(r.FAnimatesPaintServers);
  // Puts an empty cache in place by hand; that it is gone after the update shows that gradients
  // are dropped for parsing anew once an animated stop changes.
  r.FGradients = std::make_unique<std::unordered_map<std::string, std::unique_ptr<TQuillonSvgGradient>>>();
  r.SetAnimationTime(0.5);
  r.UpdateAnimations();
  EXPECT_EQ(r.FGradients, nullptr);
  r.Clear();
  EXPECT_EQ(r.FRoot, nullptr);
  EXPECT_FALSE(r.HasAnimations());
  EXPECT_FALSE(r.FAnimatesPaintServers);
}

TEST(SvgDocument, TextContent)
{
  // Title, desc and metadata add nothing to the text, text inside tspan does, and the blank
  // between the elements does not appear.
  auto doc = ParseXmlDocument("<text>a<title>t</title> <tspan>b<desc>d</desc></tspan><metadata>m</metadata>c</text>");
  EXPECT_EQ(TQuillonSvgRendererBase::GetTextContent(doc->DocumentElement), "abc");
}

// An animated transform read as a matrix is bit for bit the matrix its value text parses to, for
// every transform type, at many times; animated style values come out as through the declarations.
TEST(SvgDocument, AnimatedValuesReadInPlaceEqualTheirText)
{
  TQuillonSvgRendererBase r;
  ASSERT_TRUE(Load(r, R"(<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>
      <rect id='r' width='9' height='9' transform='translate(3 4)'>
        <animateTransform attributeName='transform' type='rotate' from='0 50 50' to='360 50 50' dur='1.7s' repeatCount='indefinite'/></rect>
      <rect id='s' width='9' height='9'>
        <animateTransform attributeName='transform' type='scale' values='0.3 2;1.7 0.1' dur='0.9s' repeatCount='indefinite'/></rect>
      <rect id='t' width='9' height='9'>
        <animateTransform attributeName='transform' type='translate' values='-3.3 7;11.1 -0.7' dur='1.3s' repeatCount='indefinite'/></rect>
      <rect id='x' width='9' height='9'>
        <animateTransform attributeName='transform' type='skewX' values='-40;40' dur='1.1s' repeatCount='indefinite'/></rect>
      <rect id='y' width='9' height='9'>
        <animateTransform attributeName='transform' type='skewY' values='-40;40' dur='0.7s' repeatCount='indefinite'/>
        <animateTransform attributeName='transform' type='rotate' values='0;33' dur='0.3s' additive='sum' repeatCount='indefinite'/></rect>
      <rect id='a' width='9' height='9' transform='scale(2)' style='fill:green;opacity:0.9'>
        <animateTransform attributeName='transform' type='translate' values='0;10' dur='1s' additive='sum' repeatCount='indefinite'/>
        <animate attributeName='fill' values='red;blue' dur='0.6s' repeatCount='indefinite'/>
        <animate attributeName='opacity' values='0.2;0.8' dur='0.6s' repeatCount='indefinite'/></rect>
    </svg>)").Ok);
  // Times within the first cycle, around the ends of the short cycles and many cycles later, since
  // the durations all differ.
  for (double t : {0.0, 0.013, 0.1, 0.25, 0.333, 0.5, 0.61, 0.77, 0.99, 1.3, 2.71, 12.345}) {
    r.SetAnimationTime(t);
    r.UpdateAnimations();
    for (const char* id : {"r", "s", "t", "x", "y", "a"}) {
      const TDOMElement* e = ById(r, id);
      TQuillonMatrix read, parsed;
      // The result is not checked because the transform can be the identity, as rotate(0 50 50) is
      // at time 0; the matrices are compared either way.
      r.GetElementTransform(e, read);
      TQuillonSvgRendererBase::ParseTransformList(parsed, r.GetAttr(e, "transform"));
      const float a[] = {read.A, read.B, read.C, read.D, read.E, read.F};
      const float b[] = {parsed.A, parsed.B, parsed.C, parsed.D, parsed.E, parsed.F};
      // Comparing bytes is stricter than comparing values: it also tells 0 from -0.
      for (int i = 0; i < 6; ++i)
        EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(float)), 0) << id << " at " << t << " #" << i << ": " << a[i] << " vs " << b[i];
    }
    // Element a carries fill and opacity in its style, not as attributes; the state must still
    // agree with the text GetAttr gives for the animated values.
    const TQuillonSvgState s = StateOf(r, "a");
    TQuillonWebColor c;
    ASSERT_TRUE(r.ParseColor(r.GetAttr(ById(r, "a"), "fill"), c));
    EXPECT_EQ(s.FillColor.R, c.R) << t;
    EXPECT_EQ(s.FillColor.B, c.B) << t;
    float opacity = 0;
    ASSERT_TRUE(r.TryParseLength(r.GetAttr(ById(r, "a"), "opacity"), opacity));
    EXPECT_EQ(s.Opacity, opacity) << t;
  }
}

// Animated colours and plain numbers reach the computed state without their text; they must be
// what the text reads back as. Numbers: values next to the boundaries between two Singles (where
// the text's nine digits could round the other way), tiny, clamped and ordinary values, and a
// spread of pseudo-random ones. Colours: every alpha over several colours.
TEST(SvgDocument, AnimatedValuesTakenTypedAreWhatTheirTextReads)
{
  TQuillonSvgRendererBase r;
  auto textRead = [&r](double x) { return r.ParseLength(FormatAnimNumber(x)); };
  std::vector<double> values = {0,     0.625, 1.0 / 3, 0.1,    -0.1,  9.99e-10, 1e-9,   -1.5e-9, 2.5e-7, 1e15,
                                -2e15, 1e300, 3.4e38, 123456.789, 16777217, 0.49999999999, 1 - 1e-12};
  for (const float f : {0.1f, 0.3f, 1.0f, 0.625f, 123.456f, -7.77f, 1e-7f, 16777216.0f, 3e14f}) {
    // The exact midpoint of two neighbouring Singles; the sum is done in double, where it loses
    // nothing. For 1.0 it is about 1.0000000596046. A hair below that, a direct conversion gives
    // 1.0, but the text 1.00000006 lies above the midpoint and reads as the next Single.
    const double mid = (double(f) + std::nextafter(f, std::numeric_limits<float>::infinity())) / 2;
    // Relative nudges to both sides, small enough to stay between the two neighbours.
    for (const double k : {-1e-8, -3e-9, -1e-12, 0.0, 1e-12, 3e-9, 1e-8})
      values.push_back(mid + mid * k);
  }
  // A fixed seed gives the same values on every run, so a failure can be repeated.
  uint64_t seed = 12345;
  for (int i = 0; i < 2000; ++i) {
    // Unsigned overflow wraps by definition, which this generator relies on.
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    // The top 53 bits divided by 2 to the 53rd give an exact double from 0 up to but not including
    // 1.
    const double unit = static_cast<double>(seed >> 11) / 9007199254740992.0;
    // Both signs, scaled by powers of ten from -9 to 9.
    values.push_back((unit - 0.5) * std::pow(10.0, static_cast<int>(seed % 19) - 9));
  }
  for (const double x : values) {
    const float typed = r.AnimatedNumber(x), read = textRead(x);
    EXPECT_EQ(std::memcmp(&typed, &read, sizeof(float)), 0) << x << ": " << typed << " vs " << read;
  }

  for (const TQuillonWebColor base : {TQuillonWebColor::Create(0, 0, 0, 0), TQuillonWebColor::Create(255, 128, 7, 0),
                                      TQuillonWebColor::Create(64, 0, 191, 0)}) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int a = 0; a < 256; ++a) {
      TQuillonSvgAnimValue v;
      v.Color = base;
      v.Color.A = static_cast<uint8_t>(a);
      TQuillonWebColor read;
      // The alpha written as text must have enough digits to come back as the same byte for each
      // of the 256 values.
      ASSERT_TRUE(r.ParseColor(FormatAnimValue(v, TQuillonSvgValueKind::svkColor), read));
      EXPECT_TRUE(TQuillonWebColor::Equals(read, v.Color)) << "alpha " << a;
    }
  }
}

}  // namespace
