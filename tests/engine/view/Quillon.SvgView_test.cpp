// The SVG view as a window shows it (offscreen, read back with grab()): where the picture goes,
// the inner background, checkerboard and frame, the property clamps, currentColor from the
// palette, the clock with its timer (restart on new text, pause, a hidden view's stopped clock,
// sleeping while still) and the embedded resources.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

#include "Base.Resources.h"
#include "Quillon.SvgView.h"
#include "ViewTestSupport.h"

void RegisterViewTestResources();

namespace {

using wltest::FakeClock;
using wltest::Grab;
using wltest::Rgb;

const std::string Head = "<svg xmlns='http://www.w3.org/2000/svg' ";

// A 100 × 50 picture filled red.
const std::string Wide = Head + "width='100' height='50'><rect width='100' height='50' fill='#ff0000'/></svg>";

class SvgViewTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    wltest::ViewApp();
    FakeClock::Ms = 100000;
  }

  // A shown view of the size, on the test clock.
  std::unique_ptr<TQuillonSvgView> MakeView(int w, int h, const std::string& svg)
  {
    auto view = std::make_unique<TQuillonSvgView>();
    view->Player().Now = FakeClock::Now;
    view->resize(w, h);
    view->SetColor(clWhite);
    view->Lines().SetText(svg);
    view->show();
    return view;
  }
};

TEST_F(SvgViewTest, PlacesThePictureByAlignmentAndZoom)
{
  const struct {
    TQuillonSvgAlign align;
    double zoom;
    float x, y, w, h;
  } cases[] = {
      {TQuillonSvgAlign::saCenterBoth, 1.0, 0, 75, 300, 150},
      {TQuillonSvgAlign::saTopLeft, 1.0, 0, 0, 300, 150},
      {TQuillonSvgAlign::saCenterBoth, 0.5, 75, 112.5f, 150, 75},
      {TQuillonSvgAlign::saCenterHorz, 0.5, 75, 0, 150, 75},
      {TQuillonSvgAlign::saCenterVert, 0.5, 0, 112.5f, 150, 75},
  };
  for (const auto& c : cases) {
    auto view = MakeView(300, 300, Wide);
    view->SetAlignment(c.align);
    view->SetZoom(c.zoom);
    const QImage img = Grab(*view);
    float x, y, w, h;
    view->GetPictureRect(x, y, w, h);
    EXPECT_FLOAT_EQ(x, c.x);
    EXPECT_FLOAT_EQ(y, c.y);
    EXPECT_FLOAT_EQ(w, c.w);
    EXPECT_FLOAT_EQ(h, c.h);
    EXPECT_FLOAT_EQ(view->IntrinsicWidth(), 100);
    EXPECT_FLOAT_EQ(view->IntrinsicHeight(), 50);
    // Red inside the rectangle, the view's white just outside it.
    const int l = static_cast<int>(c.x), t = static_cast<int>(c.y);
    const int r = static_cast<int>(c.x + c.w), b = static_cast<int>(c.y + c.h);
    EXPECT_EQ(Rgb(img, l + 2, t + 2), 0xFF0000u);
    EXPECT_EQ(Rgb(img, r - 3, b - 3), 0xFF0000u);
    if (t > 2) {
      EXPECT_EQ(Rgb(img, l + 2, t - 2), 0xFFFFFFu);
    }
    if (b < 298) {
      EXPECT_EQ(Rgb(img, r - 3, b + 2), 0xFFFFFFu);
    }
    if (r < 298) {
      EXPECT_EQ(Rgb(img, r + 2, t + 2), 0xFFFFFFu);
    }
  }
}

TEST_F(SvgViewTest, CheckerboardInnerColourAndInnerBorder)
{
  // An empty 100 × 100 picture in a 200 × 100 view: the picture rectangle is (50, 0, 100, 100).
  auto view = MakeView(200, 100, Head + "width='100' height='100'/>");
  view->SetColor(clWhite);
  view->SetColorInner(clYellow);
  view->SetColorCheckers(clBlue);
  view->SetCheckersSize(10);
  view->SetColorInnerBorder(clRed);
  QImage img = Grab(*view);
  EXPECT_EQ(Rgb(img, 20, 50), 0xFFFFFFu);  // outside the picture
  EXPECT_EQ(Rgb(img, 55, 0), 0xFF0000u);   // the frame's top row
  EXPECT_EQ(Rgb(img, 50, 50), 0xFF0000u);  // its left column
  EXPECT_EQ(Rgb(img, 149, 50), 0xFF0000u); // its right column
  EXPECT_EQ(Rgb(img, 100, 99), 0xFF0000u); // its bottom row
  EXPECT_EQ(Rgb(img, 55, 5), 0xFFFF00u);   // cell (0, 0): the inner colour
  EXPECT_EQ(Rgb(img, 65, 5), 0x0000FFu);   // cell (0, 1): the checker colour
  EXPECT_EQ(Rgb(img, 55, 15), 0x0000FFu);  // cell (1, 0)
  EXPECT_EQ(Rgb(img, 65, 15), 0xFFFF00u);  // cell (1, 1)
  EXPECT_EQ(Rgb(img, 145, 95), 0xFFFF00u); // cell (9, 9)
  img.save(QString::fromStdString(wltest::PictureOut("checkers.png").string()));

  // Without a checker colour the inner colour fills the rectangle; without either nothing does.
  view->SetColorCheckers(clNone);
  view->SetColorInnerBorder(clNone);
  img = Grab(*view);
  EXPECT_EQ(Rgb(img, 65, 5), 0xFFFF00u);
  EXPECT_EQ(Rgb(img, 50, 50), 0xFFFF00u);
  view->SetColorInner(clNone);
  img = Grab(*view);
  EXPECT_EQ(Rgb(img, 65, 5), 0xFFFFFFu);

  // Under a checkerboard an inner colour of clNone is white.
  view->SetColor(clBlack);
  view->SetColorCheckers(clBlue);
  img = Grab(*view);
  EXPECT_EQ(Rgb(img, 55, 5), 0xFFFFFFu);
  EXPECT_EQ(Rgb(img, 20, 50), 0x000000u);
}

TEST_F(SvgViewTest, SettersClampAndKeepEqualValues)
{
  TQuillonSvgView view;
  EXPECT_EQ(view.width(), 100);
  EXPECT_EQ(view.height(), 100);
  EXPECT_EQ(view.GetAlignment(), TQuillonSvgAlign::saCenterBoth);
  EXPECT_EQ(view.GetColorInner(), clNone);
  EXPECT_EQ(view.GetCheckersSize(), 8);
  EXPECT_EQ(view.GetCurrentColor(), clDefault);
  EXPECT_FALSE(view.GetPaused());
  EXPECT_FALSE(view.Timer().isActive());

  const struct {
    double zoom, stored;
  } zooms[] = {{10, 4}, {0.1, 0.25}, {4, 4}, {0.25, 0.25}, {1.5, 1.5}, {-1, 0.25}};
  for (const auto& z : zooms) {
    view.SetZoom(z.zoom);
    EXPECT_DOUBLE_EQ(view.GetZoom(), z.stored) << z.zoom;
  }
  const struct {
    int32_t size, stored;
  } sizes[] = {{-3, 1}, {0, 1}, {1, 1}, {12, 12}};
  for (const auto& s : sizes) {
    view.SetCheckersSize(s.size);
    EXPECT_EQ(view.GetCheckersSize(), s.stored) << s.size;
  }
}

TEST_F(SvgViewTest, CurrentColorComesFromThePropertyThePaletteOrTheWindowText)
{
  auto view = MakeView(40, 40, Head + "width='40' height='40'><rect width='40' height='40' fill='currentColor'/></svg>");
  QPalette red = view->palette();
  red.setColor(QPalette::WindowText, QColor(255, 0, 0));
  view->setPalette(red);
  EXPECT_EQ(Rgb(Grab(*view), 20, 20), 0xFF0000u);

  view->SetCurrentColor(clLime);
  EXPECT_EQ(Rgb(Grab(*view), 20, 20), 0x00FF00u);

  // With nothing set, the system's window-text colour.
  auto plain = MakeView(40, 40, Head + "width='40' height='40'><rect width='40' height='40' fill='currentColor'/></svg>");
  const TColor text = ColorToRGB(clWindowText);
  EXPECT_EQ(Rgb(Grab(*plain), 20, 20), (uint32_t{Red(text)} << 16) | (uint32_t{Green(text)} << 8) | Blue(text));
}

TEST_F(SvgViewTest, BackgroundWalksUpToAParentColourOrPalette)
{
  QWidget window;
  QPalette green = window.palette();
  green.setColor(QPalette::Window, QColor(0, 128, 0));
  window.setPalette(green);
  window.resize(100, 100);
  auto* outer = new TQuillonSvgView(&window);
  auto* inner = new TQuillonSvgView(outer);
  outer->resize(100, 100);
  inner->resize(50, 50);
  window.show();
  // Both have no colour of their own: the palette of the window.
  EXPECT_EQ(Rgb(Grab(*inner), 10, 10), 0x008000u);
  outer->SetColor(clBlue);
  EXPECT_EQ(Rgb(Grab(*inner), 10, 10), 0x0000FFu);
  inner->SetColor(clNone);
  EXPECT_EQ(Rgb(Grab(*inner), 10, 10), 0x0000FFu);
  inner->SetColor(clYellow);
  EXPECT_EQ(Rgb(Grab(*inner), 10, 10), 0xFFFF00u);

  // Alone, the form colour.
  TQuillonSvgView alone;
  TQuillonWebColor c;
  alone.GetBackgroundColor(c);
  const TQuillonWebColor form = TQuillonSvgView::ColorToWebColor(clForm);
  EXPECT_TRUE(c.R == form.R && c.G == form.G && c.B == form.B);
  EXPECT_EQ(c.A, 255);
  EXPECT_FLOAT_EQ(alone.GetScaleFactor(), 1.0f);

  // A single border leaves the client area inside it.
  alone.resize(100, 100);
  alone.SetBorderStyle(TBorderStyle::bsSingle);
  EXPECT_LT(alone.ClientWidth(), 100);
  EXPECT_EQ(alone.contentsRect().width(), alone.ClientWidth());
}

TEST_F(SvgViewTest, EmptyOrBrokenTextDrawsOnlyTheBackground)
{
  for (const std::string& text : {std::string(), std::string("not svg at all"), std::string("\x01\x02")}) {
    auto view = MakeView(50, 50, text);
    view->SetColor(clAqua);
    const QImage img = Grab(*view);
    EXPECT_EQ(Rgb(img, 25, 25), 0x00FFFFu) << text;
    EXPECT_FLOAT_EQ(view->IntrinsicWidth(), 0);
    EXPECT_FALSE(view->Timer().isActive());
  }
}

TEST_F(SvgViewTest, StillPictureSleepsAndAnimationKeepsTheTimer)
{
  auto still = MakeView(64, 64, Wide);
  Grab(*still);
  EXPECT_FALSE(still->Timer().isActive());

  auto spinner = MakeView(64, 64, wltest::SpinnerSvg());
  EXPECT_FALSE(spinner->Timer().isActive());  // nothing loaded before the first paint
  Grab(*spinner);
  EXPECT_TRUE(spinner->Timer().isActive());
  EXPECT_EQ(spinner->Timer().interval(), 15);
}

TEST_F(SvgViewTest, NewLinesRestartTheAnimationAtZero)
{
  auto view = MakeView(64, 64, wltest::SpinnerSvg());
  QImage first = Grab(*view);
  FakeClock::Ms += 400;
  view->TimerTick();
  EXPECT_DOUBLE_EQ(view->Player().GetElapsedSeconds(), 0.4);
  const QImage turned = Grab(*view);
  EXPECT_GT(wltest::DifferingShare(first, turned), 0.05);

  // The same text again is still a change: the next paint loads it and starts from 0 s.
  view->Lines().SetText(wltest::SpinnerSvg());
  const QImage restarted = Grab(*view);
  EXPECT_DOUBLE_EQ(view->Player().GetElapsedSeconds(), 0);
  EXPECT_LE(wltest::DifferingShare(first, restarted), 0.005);
  FakeClock::Ms += 800;
  view->TimerTick();
  EXPECT_DOUBLE_EQ(view->Player().GetElapsedSeconds(), 0.8);
}

TEST_F(SvgViewTest, PausedStopsTheTimerAndUnpausingRestartsIt)
{
  auto view = MakeView(64, 64, wltest::SpinnerSvg());
  Grab(*view);
  ASSERT_TRUE(view->Timer().isActive());
  FakeClock::Ms += 100;
  view->TimerTick();
  view->SetPaused(true);
  EXPECT_TRUE(view->GetPaused());
  EXPECT_FALSE(view->Timer().isActive());
  FakeClock::Ms += 3000;  // paused time does not count
  view->SetPaused(false);
  EXPECT_TRUE(view->Timer().isActive());
  EXPECT_EQ(view->Timer().interval(), 15);
  FakeClock::Ms += 100;
  view->TimerTick();
  EXPECT_DOUBLE_EQ(view->Player().GetElapsedSeconds(), 0.2);

  // A discrete animation's timer waits for its next step.
  auto steps = MakeView(20, 20, Head + "width='20' height='20'><rect width='20' height='20' fill='red'>"
                                        "<set attributeName='fill' to='blue' begin='2s'/></rect></svg>");
  Grab(*steps);
  EXPECT_TRUE(steps->Timer().isActive());
  EXPECT_EQ(steps->Timer().interval(), 2000);
  EXPECT_EQ(Rgb(Grab(*steps), 10, 10), 0xFF0000u);
  FakeClock::Ms += 2000;
  steps->TimerTick();
  EXPECT_EQ(Rgb(Grab(*steps), 10, 10), 0x0000FFu);
  EXPECT_FALSE(steps->Timer().isActive());  // a set without an end never changes again
}

TEST_F(SvgViewTest, HiddenViewStopsItsClock)
{
  auto view = MakeView(64, 64, wltest::SpinnerSvg());
  Grab(*view);
  FakeClock::Ms += 1000;
  view->TimerTick();
  EXPECT_DOUBLE_EQ(view->Player().GetElapsedSeconds(), 1.0);

  view->hide();
  FakeClock::Ms += 15;
  view->TimerTick();  // the tick that finds the view hidden stops the clock and the timer
  EXPECT_FALSE(view->Timer().isActive());
  FakeClock::Ms += 5000;

  view->show();
  Grab(*view);  // the first paint after showing starts the clock again
  EXPECT_TRUE(view->Timer().isActive());
  FakeClock::Ms += 15;
  view->TimerTick();
  const double elapsed = view->Player().GetElapsedSeconds();
  EXPECT_GE(elapsed, 1.0);
  EXPECT_LE(elapsed, 1.0 + 0.015 + 0.015 + 1e-9);  // within one timer interval of where it stopped
}

TEST_F(SvgViewTest, PicturesInsideThePictureDrawThroughTheSetUpImageHook)
{
  // The view's set-up installs the canvas's SVG-image hook: an SVG image inside the picture shows.
  auto view = MakeView(40, 40, Head + "width='40' height='40'><image width='40' height='40' href=\"data:image/svg+xml,"
                                      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                                      "<rect width='10' height='10' fill='lime'/></svg>\"/></svg>");
  EXPECT_EQ(Rgb(Grab(*view), 20, 20), 0x00FF00u);
}

TEST_F(SvgViewTest, LoadsFromTheResourceTableAndAMissingNameRaises)
{
  RegisterViewTestResources();
  auto view = MakeView(64, 64, "");
  view->LoadFromResourceName("VIEW_TEST_SPINNER");
  EXPECT_EQ(view->Lines().Text(), wltest::SpinnerSvg());
  const QImage img = Grab(*view);
  EXPECT_FLOAT_EQ(view->IntrinsicWidth(), 64);
  EXPECT_TRUE(view->Timer().isActive());
  img.save(QString::fromStdString(wltest::PictureOut("spinner.png").string()));

  try {
    view->LoadFromResourceName("NO_SUCH_PICTURE");
    FAIL() << "no exception";
  } catch (const EResNotFound& e) {
    EXPECT_STREQ(e.what(), "Resource NO_SUCH_PICTURE not found");
  }
  EXPECT_EQ(view->Lines().Text(), wltest::SpinnerSvg());  // the failed load changed nothing
}

TEST_F(SvgViewTest, SpinnerSheetAtThreeTimes)
{
  // For people to look at: the spinner at 0, 0.4 and 0.8 s in one view, zoomed and centred.
  auto view = MakeView(160, 160, wltest::SpinnerSvg());
  view->SetColorInner(clWhite);
  view->SetColorInnerBorder(clGray);
  view->SetColor(RGBToColor(230, 230, 230));
  QImage sheet(3 * 160, 160, QImage::Format_ARGB32);
  QPainter painter(&sheet);
  // The first ray (#c0392b) points up at 0 s, right after 0.4 s and down after 0.8 s.
  const QPoint firstRay[] = {{80, 20}, {140, 80}, {80, 140}};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      FakeClock::Ms += 400;
      view->TimerTick();
    }
    const QImage frame = Grab(*view);
    EXPECT_EQ(Rgb(frame, firstRay[i].x(), firstRay[i].y()), 0xC0392Bu) << i;
    painter.drawImage(160 * i, 0, frame);
  }
  painter.end();
  sheet.save(QString::fromStdString(wltest::PictureOut("spinner-sheet.png").string()));
}

}  // namespace
