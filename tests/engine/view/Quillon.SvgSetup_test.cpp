// SVG set-up gives the host interface the means to free the animation timelines it is handed.
#include <gtest/gtest.h>

#include <string>

#include "Quillon.SvgAnimation.h"
#include "Quillon.SvgSetup.h"
#include "TestContainer.h"

namespace {

// Counts the timelines alive, to see that handing one over frees it exactly once.
class TCountedTimeline : public TQuillonSvgAnimTimeline {
public:
  static inline int Live = 0;
  TCountedTimeline() { ++Live; }
  ~TCountedTimeline() override { --Live; }
};

TEST(SvgSetup, TheHostInterfaceFreesTheTimelinesItIsHanded)
{
  SetUpSvgEngine();
  SetUpSvgEngine();  // a second call changes nothing
  wltest::TestContainer container;
  EXPECT_EQ(container.StartTimedAnimation(nullptr, new TCountedTimeline), nullptr);
  EXPECT_EQ(TCountedTimeline::Live, 0);

  // A set's real timeline goes the same way (the leak checker watches it).
  int element = 0;
  TQuillonSvgAnimationSet set;
  TQuillonSvgAnimSource source;
  source.Kind = TQuillonSvgAnimKind::sakSet;
  source.AttributeName = "fill";
  source.To = "red";
  source.Begin = "1s";
  set.Add(reinterpret_cast<const TDOMElement*>(&element), "", source);
  set.Prepare(nullptr, nullptr);
  auto timeline = set.CreateTimeline();
  ASSERT_EQ(timeline->Timings.size(), 1u);
  EXPECT_EQ(container.StartTimedAnimation(nullptr, timeline.release()), nullptr);
}

}  // namespace
