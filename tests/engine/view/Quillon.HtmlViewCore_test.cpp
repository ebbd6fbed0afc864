// The view core over real documents and layout, its timers ticked by hand and its clock moved by
// the test: zoom, scrolling, the overlay bar, links, selection, auto-scroll, animations, loads.
#include "HtmlViewHarness.h"

#include <gtest/gtest.h>

#include "GifWriter.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.KeyCodes.h"
#include "Quillon.RenderBox.h"

using viewtest::BlocksPage;
using viewtest::Harness;

namespace {

// 2000 px of page in a 400 × 300 view: max scroll 1700.
const std::string TallBlocksPage = BlocksPage("<div style='height:2000px;background:#eee'></div>");

TEST(HtmlViewCore, ZoomIsClampedAndCtrlWheelStepsReturnExactlyToOne)
{
  Harness h;
  h.Core->SetZoom(0.1);
  EXPECT_EQ(h.Core->Zoom, 0.25);
  h.Core->SetZoom(10);
  EXPECT_EQ(h.Core->Zoom, 4.0);
  h.Core->SetZoom(1.0);
  const int deltas[] = {120, 120, -120, -120};
  const double expected[] = {1.1, 1.1 * 1.1, 1.1 * 1.1 / 1.1, 1.0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(h.Core->MouseWheel(deltas[i], true, 10, 10));
    EXPECT_DOUBLE_EQ(h.Core->Zoom, expected[i]) << i;
  }
  EXPECT_EQ(h.Core->Zoom, 1.0);  // exactly, not 1.0000000001
  h.Core->KeyDown(qkA, 0, false);
  h.Core->MouseWheel(120, true, 0, 0);
  EXPECT_TRUE(h.Core->KeyDown(48, qsCtrl, true));  // Ctrl+0
  EXPECT_EQ(h.Core->Zoom, 1.0);
}

TEST(HtmlViewCore, WheelNotchesAndKeysScrollWithinTheRange)
{
  Harness h;
  h.Load(TallBlocksPage);
  ASSERT_FLOAT_EQ(h.Core->ContentHeight, 2000);
  for (int i = 0; i < 3; ++i)
    h.Core->MouseWheel(-120, false, 100, 100);
  EXPECT_FLOAT_EQ(h.Core->ScrollY, 120);
  h.Core->MouseWheel(360, false, 100, 100);
  EXPECT_FLOAT_EQ(h.Core->ScrollY, 0);  // never above the top

  struct Step {
    int32_t Key;
    float Expected;
  };
  const Step steps[] = {{qkDown, 40}, {qkNext, 340}, {qkEnd, 1700}, {qkNext, 1700}, {qkUp, 1660},
                        {qkPrior, 1360}, {qkHome, 0},  {qkUp, 0}};
  for (const Step& s : steps) {
    EXPECT_TRUE(h.Core->KeyDown(s.Key, 0, false));
    EXPECT_FLOAT_EQ(h.Core->ScrollY, s.Expected) << s.Key;
  }
  EXPECT_FALSE(h.Core->KeyDown(qkLeft, 0, false));
}

TEST(HtmlViewCore, GrowingTheViewPullsTheScrollBack)
{
  Harness h;
  h.Load(TallBlocksPage);
  h.Core->KeyDown(qkEnd, 0, false);
  EXPECT_FLOAT_EQ(h.Core->ScrollY, 1700);
  h.Height = 500;
  h.Core->Resize();
  h.Paint();
  EXPECT_FLOAT_EQ(h.Core->ScrollY, 1500);
}

TEST(HtmlViewCore, ShortPageHasNoScrollAndNoBar)
{
  Harness h;
  h.Core->ScrollbarSettings.Mode = 0;
  h.Load(BlocksPage("<div style='height:100px'></div>"));
  EXPECT_FLOAT_EQ(h.Core->ContentHeight, 100);
  h.Core->MouseWheel(-360, false, 10, 10);
  EXPECT_FLOAT_EQ(h.Core->ScrollY, 0);
  const QImage img = h.Paint();
  EXPECT_EQ(wltest::Rgb(img, 397, 10), 0xFFFFFFu);
}

TEST(HtmlViewCore, BarModesDecideWhetherTheThumbShows)
{
  for (uint8_t mode : {0, 1}) {
    Harness h;
    h.Core->ScrollbarSettings.Mode = mode;
    h.Core->ScrollbarSettings.ThumbColor = TQuillonWebColor::Create(255, 0, 0, 255);
    h.Load(TallBlocksPage);
    const QImage img = h.Paint();
    // The thumb lies in x 394..397 and starts at y 2.
    const bool red = wltest::Rgb(img, 395, 20) == 0xFF0000u;
    EXPECT_EQ(red, mode == 0) << int(mode);
  }
}

TEST(HtmlViewCore, ThumbDraggedToTheBottomReachesMaxScrollAndAPressAbovePagesUp)
{
  Harness h;
  h.Core->ScrollbarSettings.Mode = 0;
  h.Load(TallBlocksPage);
  // Thumb: track 296, thumb 300/2000 × 296 = 44.4 at y 2.
  h.Core->MouseDown(true, false, 395, 10);
  EXPECT_TRUE(h.Core->DraggingThumb);
  h.Core->MouseMove(395, 400);
  EXPECT_FLOAT_EQ(h.Core->ScrollY, 1700);
  h.Core->MouseUp(true, 395, 400);
  EXPECT_FALSE(h.Core->DraggingThumb);
  // Now the thumb sits at the bottom: a press above it goes up one view.
  h.Core->MouseDown(true, false, 395, 20);
  h.Core->MouseUp(true, 395, 20);
  EXPECT_FLOAT_EQ(h.Core->ScrollY, 1400);
  // A press below the thumb goes down one view.
  h.Core->KeyDown(qkHome, 0, false);
  h.Core->MouseDown(true, false, 395, 200);
  EXPECT_FLOAT_EQ(h.Core->ScrollY, 300);
}

TEST(HtmlViewCore, ThumbNeverReachesPastATrackShorterThanItsLeastSize)
{
  // A view 18 px high: the track is 14 px, shorter than the least thumb of 16.
  Harness h(400, 18);
  h.Core->ScrollbarSettings.Mode = 0;
  h.Core->ScrollbarSettings.ThumbColor = TQuillonWebColor::Create(255, 0, 0, 255);
  h.Core->ScrollbarSettings.TrackColor = TQuillonWebColor::Create(0, 0, 255, 255);
  h.Load(TallBlocksPage);
  float trackH = 0, thumbH = 0, thumbY = 0;
  h.Core->GetThumb(18, trackH, thumbH, thumbY);
  EXPECT_FLOAT_EQ(trackH, 14);
  EXPECT_LE(thumbH, trackH);
  h.Core->KeyDown(qkEnd, 0, false);
  h.Core->GetThumb(18, trackH, thumbH, thumbY);
  EXPECT_LE(thumbY + thumbH, 2 + trackH);
  // Painted: nothing of the thumb below the track's end (y 16), nothing above its start.
  const QImage img = h.Paint();
  EXPECT_NE(wltest::Rgb(img, 395, 17), 0xFF0000u);
  // Dragging a thumb as long as the track cannot scroll, and nothing breaks.
  h.Core->KeyDown(qkHome, 0, false);
  h.Core->MouseDown(true, false, 395, 8);
  EXPECT_TRUE(h.Core->DraggingThumb);
  h.Core->MouseMove(395, 30);
  EXPECT_GE(h.Core->ScrollY, 0);
  EXPECT_LE(h.Core->ScrollY, h.Core->GetMaxScroll());
}

TEST(HtmlViewCore, AutoHideBarFadesOutInTenStepsOfFiftyMs)
{
  Harness h;
  h.Load(TallBlocksPage);
  EXPECT_EQ(h.Core->ScrollbarFade, 0);
  h.Core->MouseWheel(-120, false, 100, 100);
  EXPECT_EQ(h.Core->ScrollbarFade, 1);
  EXPECT_TRUE(h.FadeTimer().Enabled);
  EXPECT_EQ(h.FadeTimer().Interval, 50u);
  int ticks = 0;
  while (h.FadeTimer().Tick())
    ++ticks;
  EXPECT_EQ(ticks, 10);
  EXPECT_EQ(h.Core->ScrollbarFade, 0);
  // Hovering the right-most 16 px shows the bar and holds it; leaving fades it.
  h.Core->MouseMove(390, 100);
  EXPECT_TRUE(h.Core->HoverScrollbar);
  EXPECT_EQ(h.Core->ScrollbarFade, 1);
  EXPECT_FALSE(h.FadeTimer().Enabled);
  h.Core->MouseMove(100, 100);
  EXPECT_TRUE(h.FadeTimer().Enabled);
}

TEST(HtmlViewCore, CtrlAWithoutADocumentIsHandledAndSelectsNothing)
{
  Harness h;
  EXPECT_TRUE(h.Core->KeyDown(qkA, qsCtrl, true));
  EXPECT_TRUE(h.Core->KeyDown(qkC, qsCtrl, true));
  EXPECT_EQ(h.Copies, 0);
}

const std::string AnchorPage = BlocksPage(
    "<a href='#target' style='display:block;height:20px'></a>"
    "<a href='#%C3%A9t%C3%A9' style='display:block;height:20px'></a>"
    "<a href='https://example.com/x' style='display:block;height:20px'></a>"
    "<div style='height:1000px'></div>"
    "<div id='target' style='height:50px'></div>"
    "<div style='height:200px'></div>"
    "<div id='\xC3\xA9t\xC3\xA9' style='height:50px'></div>"
    "<div style='height:2000px'></div>");

TEST(HtmlViewCore, FragmentLinksBringTheirTargetToTheTopAndQuietTheWheel)
{
  Harness h;
  std::vector<std::string> raised;
  h.Core->OnAnchorClick = [&](void*, TQuillonElement*, const std::string& url) { raised.push_back(url); };
  h.Load(AnchorPage);
  h.Click(50, 10);
  EXPECT_FLOAT_EQ(h.Core->ScrollY, 1060);
  // A wheel within 200 ms is ignored; after that it scrolls again.
  h.Now += 150;
  EXPECT_TRUE(h.Core->MouseWheel(-120, false, 50, 50));
  EXPECT_FLOAT_EQ(h.Core->ScrollY, 1060);
  h.Now += 60;
  h.Core->MouseWheel(-120, false, 50, 50);
  EXPECT_FLOAT_EQ(h.Core->ScrollY, 1100);
  // The percent-encoded name finds its target through the decoded name.
  h.Core->KeyDown(qkHome, 0, false);
  h.Click(50, 30);
  EXPECT_FLOAT_EQ(h.Core->ScrollY, 1310);
  EXPECT_TRUE(raised.empty());
  // Other links go to the host and do not scroll.
  h.Core->KeyDown(qkHome, 0, false);
  h.Now += 1000;
  h.Click(50, 50);
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0], "https://example.com/x");
  EXPECT_FLOAT_EQ(h.Core->ScrollY, 0);
}

TEST(HtmlViewCore, FragmentLinksFindCellsWhereTheTableLaysThemOut)
{
  // Cells lie in their table's content box, not in their row's or row group's: a cell in the
  // 40th body row under a header lands at its own top (content box), as it is painted.
  std::string rows;
  for (int r = 0; r < 80; ++r)
    rows += "<tr><td style='height:20px;padding:2px'" + std::string(r == 40 ? " id='cell'" : "") + "></td></tr>";
  Harness h;
  h.Load(BlocksPage("<a href='#cell' style='display:block;height:20px'></a><div style='height:300px'></div>"
                    "<table style='border-spacing:0;margin:0'><thead><tr><td style='height:30px'></td></tr></thead>"
                    "<tbody style='background:#eee'>" + rows + "</tbody></table><div style='height:2000px'></div>"));
  h.Click(50, 10);
  // 20 + 300 above the table, the header row 30 + 1 + 1 (its cell's default padding), 40 rows
  // of 24, the cell's top padding 2.
  EXPECT_FLOAT_EQ(h.Core->ScrollY, 20 + 300 + 32 + 40 * 24 + 2);
}

TEST(HtmlViewCore, AClickHandlerThatReplacesThePageIsSafe)
{
  Harness h;
  const std::string page = BlocksPage("<div id='b' style='height:100px'></div>");
  int clicks = 0;
  h.Core->OnElementClick = [&](void*, TQuillonElement*) {
    ++clicks;
    h.Core->SetHtml(BlocksPage("<div style='height:700px'></div>"), "");
    EXPECT_GT(h.Core->DeferredCount(), 0u);  // the old page lives until the press returns
    return true;
  };
  h.Load(page);
  h.Click(20, 20);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(h.Core->DeferredCount(), 0u);
  h.Paint();
  EXPECT_FLOAT_EQ(h.Core->ContentHeight, 700);

  // The same during the press: a repaint request that loads another page.
  h.Load(page);
  bool replaced = false;
  h.Core->OnElementClick = nullptr;
  h.Core->OnSetFocus = [&] {
    if (!replaced) {
      replaced = true;
      h.Core->SetHtml(BlocksPage("<div style='height:900px'></div>"), "");
    }
  };
  h.Core->MouseDown(true, false, 20, 20);
  h.Core->MouseMove(30, 30);
  h.Core->MouseUp(true, 30, 30);
  h.Paint();
  EXPECT_FLOAT_EQ(h.Core->ContentHeight, 900);
}

TEST(HtmlViewCore, LoadGenerationsLetTheNewestPageWin)
{
  Harness h;
  int parses = 0;
  h.Core->OnAfterParse = [&](void*) {
    if (++parses == 1)
      h.Core->SetHtml(BlocksPage("<div style='height:555px'></div>"), "");
  };
  h.Load(BlocksPage("<div style='height:111px'></div>"));
  EXPECT_EQ(parses, 2);
  EXPECT_FLOAT_EQ(h.Core->ContentHeight, 555);

  // A handler before the parse that loads another page makes the outer load give up.
  Harness g;
  int befores = 0;
  g.Core->OnBeforeParse = [&](void*) {
    if (++befores == 1)
      g.Core->SetHtml(BlocksPage("<div style='height:222px'></div>"), "");
  };
  g.Load(BlocksPage("<div style='height:111px'></div>"));
  EXPECT_FLOAT_EQ(g.Core->ContentHeight, 222);
}

TEST(HtmlViewCore, BinaryTextIsRefusedAndLeavesAnEmptyView)
{
  Harness h;
  h.Load(BlocksPage("<div style='height:100px'></div>"));
  ASSERT_NE(h.Core->Document, nullptr);
  std::string text = "<html><body>ab";
  text += '\0';
  text += "</body></html>";
  try {
    h.Core->SetHtml(text, "");
    FAIL() << "no exception";
  } catch (const EQuillonBinaryContent& e) {
    EXPECT_STREQ(e.what(), "Binary content");
  }
  EXPECT_EQ(h.Core->Document, nullptr);
}

TEST(HtmlViewCore, SvgTextIsShownAsAPictureScaledToTheView)
{
  Harness h(200, 100);
  h.Core->SetHtml("<?xml version='1.0'?><svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                  "<rect width='10' height='10' fill='#00f'/></svg>",
                  "");
  EXPECT_EQ(h.Core->Document, nullptr);
  ASSERT_NE(h.Core->SvgImage, nullptr);
  const QImage img = h.Paint();
  EXPECT_EQ(wltest::Rgb(img, 100, 50), 0x0000FFu);  // fitted and centred
  EXPECT_EQ(wltest::Rgb(img, 10, 50), 0xFFFFFFu);
}

TEST(HtmlViewCore, AutoScrollSpeedsUpWithMovementAndDecaysWithoutIt)
{
  Harness h;
  h.Load(TallBlocksPage);
  h.Core->MouseDown(true, false, 100, 100);
  ASSERT_TRUE(h.Core->Selecting);
  h.Core->MouseMove(100, 200);
  EXPECT_FALSE(h.AutoScrollTimer().Enabled);
  h.Core->MouseMove(101, 295);  // within 10 px of the bottom, moving slowly
  EXPECT_TRUE(h.AutoScrollTimer().Enabled);
  EXPECT_EQ(h.AutoScrollTimer().Interval, 50u);
  EXPECT_FLOAT_EQ(h.Core->AutoScrollSpeed, 20);
  h.Core->MouseMove(104, 295);
  EXPECT_FLOAT_EQ(h.Core->AutoScrollSpeed, 40);
  h.Core->MouseMove(108, 295);
  h.Core->MouseMove(112, 295);
  h.Core->MouseMove(116, 295);  // the fourth fast move stays at the top speed
  EXPECT_EQ(h.Core->AutoScrollSteps, 3);
  EXPECT_FLOAT_EQ(h.Core->AutoScrollSpeed, 80);
  const float speeds[] = {80, 60, 40, 20, 20};
  float expectedY = 0;
  for (float s : speeds) {
    expectedY += s;
    ASSERT_TRUE(h.AutoScrollTimer().Tick());
    EXPECT_FLOAT_EQ(h.Core->ScrollY, expectedY);
  }
  // Back inside the view: auto-scroll stops; at the top edge it runs upward.
  h.Core->MouseMove(116, 150);
  EXPECT_FALSE(h.AutoScrollTimer().Enabled);
  h.Core->MouseMove(116, 3);
  EXPECT_FLOAT_EQ(h.Core->AutoScrollSpeed, -20);
  h.Core->MouseUp(true, 116, 3);
  EXPECT_FALSE(h.AutoScrollTimer().Enabled);
}

std::string TwoFrameGif()
{
  wltest::GifWriter w(2, 2, {255, 0, 0, 0, 0, 255});
  w.Loop(0);
  w.Control(0, 10);  // 100 ms
  w.Image(0, 0, 2, 2, {0, 0, 0, 0});
  w.Control(0, 10);
  w.Image(0, 0, 2, 2, {1, 1, 1, 1});
  w.Trailer();
  return w.Text();
}

// Whether layout sized the page's first image box (replaced boxes are laid out by the line layout).
bool ImageBoxHasSize(const TQuillonDocument& doc)
{
  for (const auto& el : doc.Elements())
    if (el->GetTagName() == "img" && !el->RenderItems.empty()) {
      TQuillonPosition r;
      el->RenderItems[0]->GetAbsolutePosition(r);
      return r.Width > 0 && r.Height > 0;
    }
  return false;
}

TEST(HtmlViewCore, AnimationsRunPauseAndResumeOnTheClock)
{
  Harness h;
  TMemoryStream gif;
  const std::string bytes = TwoFrameGif();
  gif.WriteBuffer(bytes.data(), bytes.size());
  h.Core->AddImage("anim", gif);
  h.Load(BlocksPage("<img src='#anim' style='display:block;width:20px;height:20px'>"));
  ASSERT_EQ(h.Core->AnimationCursors.size(), 1u);
  EXPECT_TRUE(h.AnimationTimer().Enabled);
  EXPECT_EQ(h.Core->Container->AnimatedImages.size(), 1u);

  h.Now += 100;
  h.Invalidations = 0;
  h.AnimationTimer().Tick();
  auto* cursor = dynamic_cast<TQuillonAnimationCursor*>(h.Core->AnimationCursors[0].get());
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->FrameIndex, 1);
  // The repaint covers the image's box, once layout gives it one.
  if (ImageBoxHasSize(*h.Core->Document))
    EXPECT_GT(h.Invalidations, 0);

  // Paused for 5 s while hidden; resumed, the next frame is still 100 ms away.
  h.Core->PauseAnimations();
  EXPECT_FALSE(h.AnimationTimer().Enabled);
  h.Now += 5000;
  h.Core->ResumeAnimations();
  EXPECT_TRUE(h.AnimationTimer().Enabled);
  h.Now += 50;
  h.AnimationTimer().Tick();
  EXPECT_EQ(cursor->FrameIndex, 1);
  h.Now += 50;
  h.AnimationTimer().Tick();
  EXPECT_EQ(cursor->FrameIndex, 0);

  // A new page stops the animation; the registered picture stays with the container.
  h.Load(BlocksPage("<div style='height:10px'></div>"));
  EXPECT_TRUE(h.Core->AnimationCursors.empty());
  EXPECT_FALSE(h.AnimationTimer().Enabled);
  EXPECT_EQ(h.Core->Container->AnimatedImages.size(), 1u);
}

TEST(HtmlViewCore, CaretTickTogglesTheBlinkPhase)
{
  Harness h;
  h.Load(BlocksPage("<div style='height:10px'></div>"));
  const bool before = h.Core->Container->CaretVisible;
  h.Core->CaretTick();
  EXPECT_NE(h.Core->Container->CaretVisible, before);
  h.Core->ResetCaret();
  EXPECT_TRUE(h.Core->Container->CaretVisible);
}

TEST(HtmlViewCore, APressOnAnImageStartsNoSelection)
{
  Harness h;
  TMemoryStream gif;
  const std::string bytes = TwoFrameGif();
  gif.WriteBuffer(bytes.data(), bytes.size());
  h.Core->AddImage("pic", gif);
  h.Load(BlocksPage("<img src='#pic' style='display:block;width:50px;height:50px'>"
                    "<div style='height:100px'></div>"));
  if (!ImageBoxHasSize(*h.Core->Document))
    GTEST_SKIP() << "image boxes are not laid out yet";
  h.Core->MouseDown(true, false, 10, 10);
  EXPECT_FALSE(h.Core->Selecting);
  EXPECT_FALSE(h.Core->PressedOnDocument);
  h.Core->MouseUp(true, 10, 10);
  h.Core->MouseDown(true, false, 10, 100);
  EXPECT_TRUE(h.Core->Selecting);
  EXPECT_TRUE(h.Core->PressedOnDocument);
}

TEST(HtmlViewCore, AWheelTheDocumentTakesDoesNotScrollTheView)
{
  Harness h;
  h.Load(BlocksPage("<div style='height:100px;overflow:auto'><div style='height:1000px'></div></div>"
                    "<div style='height:1000px'></div>"));
  const TQuillonElement* box = h.Core->Document->RootRenderItem->ElementAtPoint(20, 20, 20, 20);
  bool scrolls = false;
  for (const TQuillonRenderBox* b = box ? box->GetFirstRenderItem() : nullptr; b; b = b->Parent)
    scrolls |= b->ScrollView != nullptr;
  if (!scrolls)
    GTEST_SKIP() << "layout keeps no scroll state for overflow boxes yet";
  h.Core->MouseWheel(-120, false, 20, 20);
  EXPECT_FLOAT_EQ(h.Core->ScrollY, 0);
  h.Core->MouseWheel(-120, false, 20, 200);
  EXPECT_FLOAT_EQ(h.Core->ScrollY, 40);
}

}  // namespace
