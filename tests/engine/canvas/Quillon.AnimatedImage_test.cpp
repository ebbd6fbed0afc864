// Frame composition shared by the decoders, the animated image, frame cursors and the timer rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Quillon.AnimatedImage.h"

namespace {

std::vector<uint8_t> Pixel(int b, int g, int r, int a)
{
  return {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r), static_cast<uint8_t>(a)};
}

TEST(AnimatedImage, CanvasLimits)
{
  std::vector<uint8_t> c;
  EXPECT_FALSE(AllocAnimationCanvas(c, 0, 5));
  EXPECT_FALSE(AllocAnimationCanvas(c, 5, -1));
  EXPECT_FALSE(AllocAnimationCanvas(c, 8193, 8192));
  ASSERT_TRUE(AllocAnimationCanvas(c, 3, 2));
  EXPECT_EQ(c, std::vector<uint8_t>(24, 0));
}

TEST(AnimatedImage, FrameLimits)
{
  const std::vector<uint8_t> canvas(4, 9);
  TQuillonRawAnimFrameArray frames;
  for (int i = 0; i < 4096; ++i)
    ASSERT_TRUE(AppendRawFrame(canvas, 0, frames));
  EXPECT_FALSE(AppendRawFrame(canvas, 0, frames));
  EXPECT_EQ(frames.size(), 4096u);
}

TEST(AnimatedImage, SnapshotsArePremultiplied)
{
  TQuillonRawAnimFrameArray frames;
  std::vector<uint8_t> canvas = Pixel(200, 100, 50, 128);
  const auto more = Pixel(10, 20, 30, 0);
  canvas.insert(canvas.end(), more.begin(), more.end());
  ASSERT_TRUE(AppendRawFrame(canvas, 30, frames));
  EXPECT_EQ(frames[0].Pixels, (std::vector<uint8_t>{100, 50, 25, 128, 0, 0, 0, 0}));
  EXPECT_EQ(frames[0].Delay, 30);
  EXPECT_EQ(canvas[0], 200);  // the working canvas stays straight
}

// Source-over for every pair of alphas against the integer rule written out plainly.
TEST(AnimatedImage, BlendingFollowsTheIntegerRuleForEveryAlphaPair)
{
  std::vector<uint8_t> canvas, frame;
  for (int da = 0; da < 256; ++da)
    for (int sa = 0; sa < 256; ++sa) {
      const uint8_t dc[3] = {static_cast<uint8_t>(da * 7), 255, static_cast<uint8_t>(sa ^ da)};
      const uint8_t sc[3] = {static_cast<uint8_t>(sa * 13), static_cast<uint8_t>(255 - da), 255};
      canvas.insert(canvas.end(), {dc[0], dc[1], dc[2], static_cast<uint8_t>(da)});
      frame.insert(frame.end(), {sc[0], sc[1], sc[2], static_cast<uint8_t>(sa)});
    }
  const std::vector<uint8_t> before = canvas;
  BlendFrameOnto(canvas, 256, frame, 0, 0, 256, 256, true);
  int wrong = 0;
  for (size_t p = 0; p < canvas.size(); p += 4) {
    const uint32_t da = before[p + 3], sa = frame[p + 3];
    uint8_t want[4];
    if (sa == 255) {
      std::copy(&frame[p], &frame[p] + 3, want);
      want[3] = 255;
    } else if (sa == 0) {
      std::copy(&before[p], &before[p] + 4, want);
    } else {
      const uint32_t oa = sa + (da * (255 - sa) + 127) / 255;
      for (int c = 0; c < 3; ++c)
        want[c] = static_cast<uint8_t>(
            std::min<uint32_t>((before[p + c] * da * (255 - sa) / 255 + frame[p + c] * sa + oa / 2) / oa, 255));
      want[3] = static_cast<uint8_t>(oa);
    }
    if (!std::equal(want, want + 4, &canvas[p]) && ++wrong <= 5)
      ADD_FAILURE() << "da " << da << " sa " << sa;
  }
  EXPECT_EQ(wrong, 0);
}

// Large frames live in their own mappings: every byte must survive around the size bounds where
// the storage changes, and when a buffer grows from the heap into a mapping and back.
TEST(AnimatedImage, LargeSnapshotsKeepEveryByte)
{
  constexpr size_t Mi = size_t{1} << 20;
  for (const size_t bytes : {2 * Mi - 4, 2 * Mi, 2 * Mi + 4, 5 * Mi / 2, 4 * Mi - 64 * 1024, 6 * Mi + 4}) {
    std::vector<uint8_t> canvas(bytes);
    for (size_t i = 0; i < bytes; ++i)
      canvas[i] = (i & 3) == 3 ? 255 : static_cast<uint8_t>(i * 7 + i / 4096);
    canvas[bytes - 1] = 0;  // the last pixel is transparent: its colour goes
    TQuillonRawAnimFrameArray frames;
    ASSERT_TRUE(AppendRawFrame(canvas, 10, frames));
    ASSERT_TRUE(AppendRawFrame(canvas, 20, frames));  // the array moves its first frame
    for (const TQuillonRawAnimFrame& f : frames) {
      ASSERT_EQ(f.Pixels.size(), bytes);
      EXPECT_TRUE(std::equal(f.Pixels.begin(), f.Pixels.end() - 4, canvas.begin())) << bytes;
      EXPECT_EQ(f.Pixels[bytes - 4] | f.Pixels[bytes - 3] | f.Pixels[bytes - 2] | f.Pixels[bytes - 1], 0) << bytes;
    }
  }
  TQuillonFramePixels grow(Mi, 1);
  grow.resize(3 * Mi, 2);
  grow.resize(Mi / 2);
  grow.shrink_to_fit();
  grow.resize(5 * Mi, 3);
  EXPECT_EQ(std::count(grow.begin(), grow.end(), 1), static_cast<long>(Mi / 2));
  EXPECT_EQ(std::count(grow.begin(), grow.end(), 3), static_cast<long>(5 * Mi - Mi / 2));
}

TEST(AnimatedImage, Blending)
{
  struct Case {
    std::vector<uint8_t> dst, src;
    bool blend;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {Pixel(1, 2, 3, 4), Pixel(10, 20, 30, 0), false, Pixel(10, 20, 30, 0)},
      {Pixel(1, 2, 3, 4), Pixel(10, 20, 30, 0), true, Pixel(1, 2, 3, 4)},
      {Pixel(1, 2, 3, 4), Pixel(10, 20, 30, 255), true, Pixel(10, 20, 30, 255)},
      {Pixel(0, 0, 0, 0), Pixel(200, 100, 50, 128), true, Pixel(200, 100, 50, 128)},
      // Over opaque white: (255·127 + 200·128 + 127) / 255 etc., opaque.
      {Pixel(255, 255, 255, 255), Pixel(200, 100, 50, 128), true, Pixel(227, 177, 152, 255)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> canvas = c.dst;
    BlendFrameOnto(canvas, 1, c.src, 0, 0, 1, 1, c.blend);
    EXPECT_EQ(canvas, c.want);
  }
}

TEST(AnimatedImage, RectanglesAreClipped)
{
  std::vector<uint8_t> canvas;
  ASSERT_TRUE(AllocAnimationCanvas(canvas, 3, 3));
  const std::vector<uint8_t> frame(4 * 4 * 4, 255);
  BlendFrameOnto(canvas, 3, frame, -2, 1, 4, 4, true);  // covers x 0..1, y 1..2
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(canvas[(y * 3 + x) * 4 + 3], (x <= 1 && y >= 1) ? 255 : 0) << x << "," << y;
  BlendFrameOnto(canvas, 3, frame, 5, 5, 4, 4, false);  // wholly outside
  ClearCanvasRect(canvas, 3, 3, 1, -1, 9, 3);            // x 1..2, y 0..1
  EXPECT_EQ(canvas[(1 * 3 + 0) * 4 + 3], 255);
  EXPECT_EQ(canvas[(1 * 3 + 1) * 4 + 3], 0);
  EXPECT_EQ(canvas[(2 * 3 + 1) * 4 + 3], 255);
  std::vector<uint8_t> saved;
  CopyCanvasBytes(canvas, saved);
  std::fill(canvas.begin(), canvas.end(), 7);
  RestoreCanvasBytes(canvas, std::vector<uint8_t>(5, 0));  // mismatched: nothing
  EXPECT_EQ(canvas[0], 7);
  RestoreCanvasBytes(canvas, saved);
  EXPECT_EQ(canvas, saved);
}

TQuillonAnimatedImage Frames(std::initializer_list<int> delays, int loops)
{
  TQuillonAnimatedImage img;
  TQuillonImageHandle h = 100;
  for (int d : delays)
    img.AddFrame(h++, d);
  img.LoopCount = loops;
  return img;
}

TEST(AnimatedImage, ShortDelaysBecomeTwentyMilliseconds)
{
  const TQuillonAnimatedImage img = Frames({0, 10, -5, 30}, 0);
  EXPECT_EQ(img.GetFrame(0).Delay, 20);
  EXPECT_EQ(img.GetFrame(1).Delay, 20);
  EXPECT_EQ(img.GetFrame(2).Delay, 20);
  EXPECT_EQ(img.GetFrame(3).Delay, 30);
}

TEST(AnimatedImage, CursorPlaysLoopsAndFinishes)
{
  TQuillonAnimatedImage img = Frames({100, 200}, 1);
  TQuillonAnimationCursor cur(&img, nullptr, 1000);
  EXPECT_EQ(cur.GetNextDueTick(), 1100u);
  EXPECT_EQ(cur.GetCurrentFrame(), 100u);
  EXPECT_FALSE(cur.Update(1099));
  EXPECT_TRUE(cur.Update(1100));
  EXPECT_EQ(cur.GetCurrentFrame(), 101u);
  EXPECT_EQ(cur.GetNextDueTick(), 1300u);
  EXPECT_FALSE(cur.Update(1300));  // one pass done: finished, last frame stays
  EXPECT_TRUE(cur.Finished);
  EXPECT_EQ(cur.GetCurrentFrame(), 101u);
  EXPECT_EQ(cur.GetNextDueTick(), QuillonAnimNever);

  img.LoopCount = 0;
  TQuillonAnimationCursor looping(&img, nullptr, 0);
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(looping.Update(looping.GetNextDueTick()));
  EXPECT_FALSE(looping.Finished);
  EXPECT_EQ(looping.FrameIndex, 0);
  EXPECT_EQ(looping.LoopsDone, 5);
}

TEST(AnimatedImage, CursorEdgeCases)
{
  // One frame: never advances, no due tick.
  TQuillonAnimatedImage one = Frames({50}, 0);
  TQuillonAnimationCursor still(&one, nullptr, 0);
  EXPECT_FALSE(still.Update(100000));
  EXPECT_EQ(still.GetNextDueTick(), QuillonAnimNever);
  TQuillonAnimationCursor none(nullptr, nullptr, 0);
  EXPECT_EQ(none.GetCurrentFrame(), 0u);
  EXPECT_FALSE(none.Update(5));
  // A host blocked for several delays moves one frame and waits a full delay from now.
  TQuillonAnimatedImage img = Frames({100, 100, 100}, 0);
  TQuillonAnimationCursor cur(&img, nullptr, 0);
  EXPECT_TRUE(cur.Update(450));
  EXPECT_EQ(cur.FrameIndex, 1);
  EXPECT_EQ(cur.GetNextDueTick(), 550u);
  // Pause at 1000, pause again, resume at 4000: the schedule moves by 3000.
  cur.Pause(1000);
  cur.Pause(2000);
  EXPECT_TRUE(cur.IsPaused());
  EXPECT_EQ(cur.PauseTick, 1000u);
  cur.Resume(4000);
  EXPECT_FALSE(cur.IsPaused());
  EXPECT_EQ(cur.GetNextDueTick(), 3550u);
  cur.Resume(9000);  // not paused: nothing
  EXPECT_EQ(cur.GetNextDueTick(), 3550u);
}

TEST(AnimatedImage, TimerIntervals)
{
  EXPECT_EQ(ComputeTimerInterval(1000, 1010), 15u);
  EXPECT_EQ(ComputeTimerInterval(1000, 1015), 15u);
  EXPECT_EQ(ComputeTimerInterval(1000, 1500), 500u);
  EXPECT_EQ(ComputeTimerInterval(1000, QuillonAnimNever), 2147483647u);
  EXPECT_EQ(ComputeTimerInterval(1000, 0), 15u);
  const uint64_t a = GetAnimationTickMs();
  EXPECT_GE(GetAnimationTickMs(), a);
}

}  // namespace

namespace {

// A timeline that changes at fixed document times (seconds) and, between from and to, all the
// time; it records the times it was asked about.
class ScriptedTimeline : public TQuillonAnimTimelineBase {
public:
  ScriptedTimeline(std::vector<double> steps, double movingFrom = -1, double movingTo = -1, int* destroyed = nullptr)
      : steps_(std::move(steps)), from_(movingFrom), to_(movingTo), destroyed_(destroyed)
  {
  }
  ~ScriptedTimeline() override
  {
    if (destroyed_ != nullptr)
      ++*destroyed_;
  }
  double NextChangeTime(double seconds) const override
  {
    if (seconds >= from_ && seconds < to_)
      return seconds;
    for (double s : steps_)
      if (s > seconds)
        return s;
    return INFINITY;
  }

private:
  std::vector<double> steps_;
  double from_, to_;
  int* destroyed_;
};

uint64_t fakeNow = 0;
uint64_t FakeClock() { return fakeNow; }

TEST(AnimationPlayer, TimedCursorSleepsUntilTheNextChange)
{
  TQuillonTimedAnimationCursor cur(nullptr, 1000, std::make_unique<ScriptedTimeline>(std::vector<double>{0.5, 2.0}));
  EXPECT_EQ(cur.GetNextDueTick(), 1500u);
  EXPECT_FALSE(cur.Update(1400));
  EXPECT_DOUBLE_EQ(cur.GetElapsedSeconds(), 0.4);
  EXPECT_TRUE(cur.Update(1600));
  EXPECT_EQ(cur.GetNextDueTick(), 3000u);
  EXPECT_FALSE(cur.Update(2999));
  // Paused: no updates, no due tick; resuming shifts the start.
  cur.Pause(2000);
  EXPECT_FALSE(cur.Update(5000));
  EXPECT_EQ(cur.GetNextDueTick(), QuillonAnimNever);
  cur.Resume(2500);
  EXPECT_EQ(cur.GetNextDueTick(), 3500u);
  EXPECT_TRUE(cur.Update(3500));  // the last change: nothing follows
  EXPECT_TRUE(cur.Finished);
  EXPECT_EQ(cur.GetNextDueTick(), QuillonAnimNever);
  EXPECT_FALSE(cur.Update(9000));
  // A clock before the start counts as time 0.
  TQuillonTimedAnimationCursor early(nullptr, 500, std::make_unique<ScriptedTimeline>(std::vector<double>{1}));
  EXPECT_FALSE(early.Update(100));
  EXPECT_EQ(early.ElapsedMs, 0);
}

TEST(AnimationPlayer, ContinuousMotionIsDueNow)
{
  TQuillonTimedAnimationCursor cur(nullptr, 0, std::make_unique<ScriptedTimeline>(std::vector<double>{}, 0, 1));
  EXPECT_EQ(cur.GetNextDueTick(), 0u);
  EXPECT_TRUE(cur.Update(100));
  EXPECT_EQ(cur.GetNextDueTick(), 0u);
  EXPECT_EQ(ComputeTimerInterval(100, cur.GetNextDueTick()), 15u);
  EXPECT_TRUE(cur.Update(1000));  // past the motion: frozen
  EXPECT_TRUE(cur.Finished);
  // A timeline that never changes finishes at once.
  TQuillonTimedAnimationCursor still(nullptr, 0, std::make_unique<ScriptedTimeline>(std::vector<double>{}));
  EXPECT_TRUE(still.Finished);
}

TEST(AnimationPlayer, PlayerHostsOneCursor)
{
  fakeNow = 10000;
  TQuillonAnimationPlayer player;
  player.Now = FakeClock;
  EXPECT_FALSE(player.Tick(true));
  EXPECT_EQ(player.GetTimerInterval(), 15u);
  EXPECT_EQ(player.GetElapsedSeconds(), 0);
  EXPECT_FALSE(player.IsRunning());
  int destroyed = 0;
  player.Start(std::make_unique<ScriptedTimeline>(std::vector<double>{1, 3}, -1, -1, &destroyed));
  EXPECT_TRUE(player.IsRunning());
  EXPECT_EQ(player.GetTimerInterval(), 1000u);
  fakeNow = 11000;
  EXPECT_TRUE(player.Tick(true));
  EXPECT_DOUBLE_EQ(player.GetElapsedSeconds(), 1.0);
  // Hidden: the cursor pauses; shown again, it resumes where it stood.
  EXPECT_FALSE(player.Tick(false));
  EXPECT_FALSE(player.IsRunning());
  fakeNow = 20000;
  EXPECT_TRUE(player.ResumeIfSuspended());
  EXPECT_FALSE(player.ResumeIfSuspended());
  EXPECT_EQ(player.GetTimerInterval(), 2000u);
  // Paused by the user: not resumed by showing.
  player.SetPaused(true);
  EXPECT_FALSE(player.ResumeIfSuspended());
  EXPECT_EQ(player.GetTimerInterval(), 2147483647u);
  // Starting again while paused: the old timeline goes, the new cursor is paused at once.
  player.Start(std::make_unique<ScriptedTimeline>(std::vector<double>{1}, -1, -1, &destroyed));
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(player.Cursor->IsPaused());
  player.SetPaused(false);
  EXPECT_TRUE(player.IsRunning());
  player.Start(nullptr);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(player.Cursor, nullptr);
}

}  // namespace
