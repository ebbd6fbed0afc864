// Gradient layers: transparent stops take their neighbours' colours.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CanvasTestValues.h"
#include "Quillon.GradientLayer.h"

namespace {

// Just the two values most cases compare. Hints are not included and have a test of their own
// below.
struct Stop {
  float offset;
  TQuillonWebColor color;
};

// The stops are resolved in place inside the layer, and the list may grow, so the result is read
// back from the layer and can be longer than the input.
std::vector<Stop> Resolve(const std::vector<Stop>& in)
{
  TQuillonLinearGradientLayer layer;
  for (const Stop& s : in)
    layer.ColorPoints.push_back(TQuillonColorPoint::Create(s.offset, s.color));
  layer.ResolveTransparentStops();
  std::vector<Stop> out;
  for (const TQuillonColorPoint& p : layer.ColorPoints)
    out.push_back({p.Offset, p.Color});
  return out;
}

std::string ShowStops(const std::vector<Stop>& stops)
{
  std::string s;
  for (const Stop& p : stops)
    s += "(" + std::to_string(p.offset) + ": " + std::to_string(p.color.R) + "," + std::to_string(p.color.G) + "," +
         std::to_string(p.color.B) + "," + std::to_string(p.color.A) + (p.color.IsCurrentColor ? ",cur" : "") + ") ";
  return s;
}

// Offsets are compared exactly, which works because resolving copies them and does not calculate
// with them.
bool SameStops(const std::vector<Stop>& a, const std::vector<Stop>& b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].offset != b[i].offset || !TQuillonWebColor::Equals(a[i].color, b[i].color) ||
        a[i].color.IsCurrentColor != b[i].color.IsCurrentColor)
      return false;
  return true;
}

}  // namespace

// A stop with alpha 0 still has a colour, and blending towards transparent black would darken the
// edge. So an inner one becomes two stops at the same offset, one in the previous colour and one
// in the next, both with alpha 0. The first and last stops have one neighbour and are just
// recoloured. Alpha 1 already counts as visible.
TEST(GradientLayer, ResolveTransparentStops)
{
  // The pass runs from left to right and sees its own changes. With red, clear, clear, blue, the
  // stop at 0.6 takes as its previous colour what 0.3 has just become, transparent black, and not
  // red.
  const TQuillonWebColor red = C(255, 0, 0, 255), blue = C(0, 0, 255, 255), white = C(255, 255, 255, 255);
  const TQuillonWebColor clear = C(0, 0, 0, 0);
  struct Case {
    const char* name;
    std::vector<Stop> in, out;
  } cases[] = {
      {"inner stop is doubled",
       {{0, red}, {0.5f, clear}, {1, blue}},
       {{0, red}, {0.5f, C(255, 0, 0, 0)}, {0.5f, C(0, 0, 255, 0)}, {1, blue}}},
      {"first stop takes the next colour", {{0, clear}, {1, white}}, {{0, C(255, 255, 255, 0)}, {1, white}}},
      {"last stop takes the previous colour", {{0, red}, {1, clear}}, {{0, red}, {1, C(255, 0, 0, 0)}}},
      {"neighbours are taken as they are at that moment",
       {{0, red}, {0.3f, clear}, {0.6f, clear}, {1, blue}},
       {{0, red}, {0.3f, C(255, 0, 0, 0)}, {0.3f, C(0, 0, 0, 0)}, {0.6f, C(0, 0, 0, 0)}, {0.6f, C(0, 0, 255, 0)}, {1, blue}}},
      {"alpha 1 is not touched", {{0, red}, {0.5f, C(0, 0, 0, 1)}, {1, blue}}, {{0, red}, {0.5f, C(0, 0, 0, 1)}, {1, blue}}},
      {"a single stop is left alone", {{0.5f, clear}}, {{0.5f, clear}}},
      {"all transparent",
       {{0, C(10, 0, 0, 0)}, {0.5f, C(0, 20, 0, 0)}, {1, C(0, 0, 30, 0)}},
       {{0, C(0, 20, 0, 0)}, {0.5f, C(0, 20, 0, 0)}, {0.5f, C(0, 0, 30, 0)}, {1, C(0, 0, 30, 0)}}},
      {"no stops", {}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<Stop> got = Resolve(c.in);
    EXPECT_TRUE(SameStops(got, c.out)) << c.name << ": got " << ShowStops(got) << " want " << ShowStops(c.out);
  }
}

// The stop at 0.4 is doubled. The inserted one stands first and takes the current-colour flag from
// the stop at 0, with alpha 0. It gets no hint, because the hint at 0.2 belongs to the original
// point, which now stands second and is green with alpha 0.
TEST(GradientLayer, TakingAColourCopiesTheCurrentColorFlagAndDropsTheHintOfTheCopy)
{
  TQuillonRadialGradientLayer layer;
  layer.ColorPoints.push_back(TQuillonColorPoint::Create(0, TQuillonWebColor::CurrentColor()));
  TQuillonColorPoint mid = TQuillonColorPoint::Create(0.4f, TQuillonWebColor::Transparent());
  mid.HasHint = true;
  mid.HintOffset = 0.2f;
  layer.ColorPoints.push_back(mid);
  layer.ColorPoints.push_back(TQuillonColorPoint::Create(1, C(0, 128, 0, 255)));
  layer.ResolveTransparentStops();
  ASSERT_EQ(layer.ColorPoints.size(), 4u);
  EXPECT_TRUE(layer.ColorPoints[1].Color.IsCurrentColor);
  EXPECT_EQ(layer.ColorPoints[1].Color.A, 0);
  EXPECT_FALSE(layer.ColorPoints[1].HasHint);
  EXPECT_EQ(layer.ColorPoints[1].HintOffset, 0);
  // The point itself keeps its hint and takes the next colour.
  EXPECT_TRUE(layer.ColorPoints[2].HasHint);
  EXPECT_EQ(layer.ColorPoints[2].HintOffset, 0.2f);
  EXPECT_FALSE(layer.ColorPoints[2].Color.IsCurrentColor);
  EXPECT_EQ(layer.ColorPoints[2].Color.G, 128);
}

// Created as a conic layer but held and deleted through the base type, which therefore needs a
// virtual destructor.
TEST(GradientLayer, LayersStartEmpty)
{
  std::unique_ptr<TQuillonGradientBase> layer = std::make_unique<TQuillonConicGradientLayer>();
  EXPECT_TRUE(layer->ColorPoints.empty());
  EXPECT_EQ(layer->ColorSpace, 0);
  EXPECT_EQ(layer->HueInterpolation, 0);
  EXPECT_FALSE(layer->HasTransform);
  // A is 0, so an unset transform is not the identity. Code has to look at HasTransform before it
  // uses the matrix.
  EXPECT_EQ(layer->Transform.A, 0);
  const TQuillonColorPoint p = TQuillonColorPoint::Create(0.25f, TQuillonWebColor::Black());
  EXPECT_FALSE(p.HasHint);
  EXPECT_EQ(p.HintOffset, 0);
}
