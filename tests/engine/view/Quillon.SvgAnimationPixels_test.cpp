// Animated pictures end to end: the document at a time, drawn by the canvas renderer, equals the
// same picture with the animated values written in; and the player built on the document's
// timeline redraws a turning picture at the shortest interval and sleeps through still stretches.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <string>

#include "Quillon.AnimatedImage.h"
#include "Quillon.Canvas.D2D.h"
#include "Quillon.SvgRenderer.Canvas.h"
#include "ViewTestSupport.h"

namespace {

using wltest::DifferingShare;

// The picture at a document time (negative: no animation time set), drawn at size × size.
QImage Render(const std::string& svg, int size, double seconds = -1)
{
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  TQuillonD2DCanvas canvas;
  TQuillonSvgCanvasRenderer renderer(&canvas);
  float w = 0, h = 0;
  EXPECT_TRUE(renderer.LoadFromString(svg, w, h));
  if (seconds >= 0)
    renderer.SetAnimationTime(seconds);
  QPainter painter(&img);
  canvas.BeginPaint(&painter);
  renderer.Draw(0, 0, static_cast<float>(size), static_cast<float>(size));
  canvas.EndPaint();
  painter.end();
  return img;
}

constexpr double Tolerance = 0.005;

TEST(SvgAnimationPixels, SpinnerAtThreeTimesEqualsItsRotatedTwins)
{
  wltest::ViewApp();
  const std::string spinner = wltest::SpinnerSvg();
  const struct {
    double seconds;
    int degrees;
  } cases[] = {{0.0, 0}, {0.4, 90}, {0.8, 180}, {1.6, 0}, {2.0, 90}};
  for (const auto& c : cases) {
    const QImage animated = Render(spinner, 128, c.seconds);
    const QImage still = Render(wltest::StaticSpinnerSvg(c.degrees), 128);
    EXPECT_LE(DifferingShare(animated, still), Tolerance) << c.seconds << " s against rotate(" << c.degrees << ")";
  }
  // The twins themselves differ, so the comparisons above can fail.
  EXPECT_GT(DifferingShare(Render(wltest::StaticSpinnerSvg(0), 128), Render(wltest::StaticSpinnerSvg(90), 128)), 0.05);
}

TEST(SvgAnimationPixels, SetOfFillAndAnimatedGradientStopEqualTheirStillTwins)
{
  wltest::ViewApp();
  const std::string head = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'>";
  const std::string setFill =
      head + "<rect width='40' height='40' fill='red'><set attributeName='fill' to='blue' begin='1s'/></rect></svg>";
  const std::string gradient = head +
                               "<linearGradient id='g'><stop offset='0' stop-color='red'>"
                               "<animate attributeName='stop-color' from='red' to='blue' dur='2s' fill='freeze'/>"
                               "</stop><stop offset='1' stop-color='white'/></linearGradient>"
                               "<rect width='40' height='40' fill='url(#g)'/></svg>";
  const auto stillGradient = [&](const std::string& colour) {
    return head + "<linearGradient id='g'><stop offset='0' stop-color='" + colour +
           "'/><stop offset='1' stop-color='white'/></linearGradient><rect width='40' height='40' fill='url(#g)'/></svg>";
  };
  const struct {
    std::string animated;
    double seconds;
    std::string still;
  } cases[] = {
      {setFill, 0.5, head + "<rect width='40' height='40' fill='red'/></svg>"},
      {setFill, 1.5, head + "<rect width='40' height='40' fill='blue'/></svg>"},
      {gradient, 0.0, stillGradient("red")},
      {gradient, 1.0, stillGradient("rgb(128,0,128)")},
      {gradient, 5.0, stillGradient("blue")},
  };
  for (const auto& c : cases)
    EXPECT_LE(DifferingShare(Render(c.animated, 40, c.seconds), Render(c.still, 40)), Tolerance)
        << c.seconds << " s: " << c.still;
  // One renderer moved through the times draws each frame anew (cached paint servers follow).
  TQuillonD2DCanvas canvas;
  TQuillonSvgCanvasRenderer renderer(&canvas);
  float w, h;
  ASSERT_TRUE(renderer.LoadFromString(gradient, w, h));
  for (double t : {0.0, 1.0, 5.0}) {
    QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    renderer.SetAnimationTime(t);
    QPainter painter(&img);
    canvas.BeginPaint(&painter);
    renderer.Draw(0, 0, 40, 40);
    canvas.EndPaint();
    painter.end();
    const std::string colour = t == 0 ? "red" : t == 1 ? "rgb(128,0,128)" : "blue";
    EXPECT_LE(DifferingShare(img, Render(stillGradient(colour), 40)), Tolerance) << t << " s in one renderer";
  }
}

// A player on the picture's timeline, driven by the test clock.
struct Played {
  TQuillonD2DCanvas canvas;
  TQuillonSvgCanvasRenderer renderer{&canvas};
  TQuillonAnimationPlayer player;

  explicit Played(const std::string& svg)
  {
    float w, h;
    EXPECT_TRUE(renderer.LoadFromString(svg, w, h));
    player.Now = wltest::FakeClock::Now;
    player.Start(renderer.CreateAnimationTimeline());
  }
  void At(uint64_t ms, uint64_t start)
  {
    wltest::FakeClock::Ms = start + ms;
    player.Tick(true);
  }
};

TEST(SvgAnimationPixels, SpinnerRedrawsEvery15msAndDiscreteStepsSleepUntilTheNextStep)
{
  const uint64_t start = wltest::FakeClock::Ms = 500000;
  Played spinner(wltest::SpinnerSvg());
  ASSERT_TRUE(spinner.player.IsRunning());
  for (uint64_t ms : {0u, 15u, 400u, 1600u, 5000u}) {
    spinner.At(ms, start);
    EXPECT_EQ(spinner.player.GetTimerInterval(), 15u) << ms;
    EXPECT_TRUE(spinner.player.IsRunning());
  }

  const std::string discrete = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                               "<rect width='10' height='10' fill='red'><animate attributeName='fill' "
                               "values='red;lime;blue' dur='3s' calcMode='discrete' fill='freeze'/></rect></svg>";
  const uint64_t start2 = wltest::FakeClock::Ms = 900000;
  Played steps(discrete);
  EXPECT_EQ(steps.player.GetTimerInterval(), 1000u);  // the step at 1 s, less a microsecond
  steps.At(200, start2);
  EXPECT_EQ(steps.player.GetTimerInterval(), 800u);
  steps.At(1000, start2);
  EXPECT_EQ(steps.player.GetTimerInterval(), 1000u);  // on to the step at 2 s
  steps.At(2000, start2);
  EXPECT_EQ(steps.player.GetTimerInterval(), 1000u);  // the end of the active duration
  steps.At(3000, start2);
  EXPECT_FALSE(steps.player.IsRunning());  // frozen: nothing changes any more

  // A still picture has no timeline and never wakes its host.
  Played still("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='5' height='5'/></svg>");
  EXPECT_FALSE(still.player.IsRunning());
}

}  // namespace
