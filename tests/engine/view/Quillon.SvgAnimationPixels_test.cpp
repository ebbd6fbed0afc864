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

TEST(SvgAnimationPixels, FourAnimationsPerShapeLandOnTheirWrittenInValues)
{
  // Per rectangle a rotation, a colour list, a discrete visibility and an additive opacity, all
  // with a 1 s period. At 0.25 s: rotate(90); three quarters of the way from red to blue
  // (rgb(64,0,191)); still visible; the base 0.5 plus a quarter of 0.5 = 0.625.
  wltest::ViewApp();
  std::string animated = "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>";
  std::string still = animated;
  for (int i = 0; i < 64; ++i) {
    const std::string x = std::to_string(8 * (i % 8) + 1), y = std::to_string(8 * (i / 8) + 2);
    const std::string centre = std::to_string(8 * (i % 8) + 4) + " " + std::to_string(8 * (i / 8) + 4);
    still += "<rect x='" + x + "' y='" + y + "' width='6' height='4' fill='rgb(64,0,191)' opacity='0.625' "
             "transform='rotate(90 " + centre + ")'/>";
    animated += "<rect x='" + x + "' y='" + y + "' width='6' height='4' fill='red' opacity='0.5'>"
                "<animateTransform attributeName='transform' type='rotate' from='0 " + centre + "' to='360 " +
                centre + "' dur='1s' repeatCount='indefinite'/>"
                "<animate attributeName='fill' values='red;#00f;rgb(0,128,0);red' dur='1s' repeatCount='indefinite'/>"
                "<animate attributeName='visibility' values='visible;hidden' dur='1s' calcMode='discrete' "
                "keyTimes='0;0.5' repeatCount='indefinite'/>"
                "<animate attributeName='opacity' from='0' to='0.5' dur='1s' additive='sum' repeatCount='indefinite'/>"
                "</rect>";
  }
  animated += "</svg>";
  still += "</svg>";
  for (double t : {0.25, 3.25}) {
    const QImage frame = Render(animated, 64, t);
    EXPECT_LE(DifferingShare(frame, Render(still, 64)), Tolerance) << t;
    // The values themselves, closer than the picture tolerance: at the centre of a rectangle
    // rgb(64,0,191) at 0.625 over white; turned upright, it covers the pixel above its
    // unturned top edge and leaves the one left of its unturned left edge.
    const QColor centre = frame.pixelColor(8 * 3 + 4, 8 * 5 + 4);
    EXPECT_NEAR(centre.red(), 136, 2) << t;
    EXPECT_NEAR(centre.green(), 96, 2) << t;
    EXPECT_NEAR(centre.blue(), 215, 2) << t;
    EXPECT_EQ(frame.pixelColor(8 * 3 + 4, 8 * 5 + 1), centre) << t;
    EXPECT_EQ(frame.pixel(8 * 3 + 1, 8 * 5 + 4), 0xFFFFFFFFu) << t;
  }
  // In the discrete second half every rectangle is hidden.
  const QImage hidden = Render(animated, 64, 0.75);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(hidden.pixel(x, y), 0xFFFFFFFFu) << x << "," << y;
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
