/*
 * Checks the HTML view through its observable results: the base style string built from font and
 * colour, the height it takes from its content, and its response to the wheel. The style test
 * calls a plain function, while the other two show real widgets and process events before
 * measuring. Widgets need the application object, so those tests call EnsureApp first.
 */
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "GUI.FormHtmlView.h"
#include "GUI.Main.h"
#include "GUI.Resources.h"
#include "GUI.SharedStyle.h"
#include "GuiTestSupport.h"

namespace {

TEST(FormHtmlView, BaseStyle)
{
  struct Case {
    int px;
    const char* family;
    double scale;
    uint32_t color;
    const char* expected;
  };
  // An empty family or "default" in either case leaves only sans-serif. The size is divided by the
  // scale, so 30 at 2.0 gives 15px, and a size of 0 gives 12px.
  const Case cases[] = {
      {15, "default", 1.0, 0x000000, "font:15px sans-serif;color:#000000"},
      {15, "DEFAULT", 1.0, 0x000000, "font:15px sans-serif;color:#000000"},
      {15, "", 1.0, 0x000000, "font:15px sans-serif;color:#000000"},
      {16, "Segoe UI", 1.0, 0x0A0BFC, "font:16px \"Segoe UI\",sans-serif;color:#FC0B0A"},  // $BBGGRR in, upper case out
      {0, "Noto Sans", 1.0, 0xFFFFFF, "font:12px \"Noto Sans\",sans-serif;color:#FFFFFF"},
      {30, "x", 2.0, 0x102030, "font:15px \"x\",sans-serif;color:#302010"},
      {25, "x", 2.0, 0x000000, "font:12px \"x\",sans-serif;color:#000000"},  // 12.5 to even
  };
  for (const Case& c : cases)
    EXPECT_EQ(GUI::BaseStyleFor(c.px, c.family, c.scale, c.color), c.expected) << c.family << " " << c.px;
}

TEST(FormHtmlView, PageAndHeightFollowTheContent)
{
  guitest::EnsureApp();
  RegisterGuiResources();
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new GUI::TQuillonHtmlView(&host);
  layout->addWidget(view);
  // The stretch takes the spare height of the 300 px host, so the layout has no need to enlarge
  // the view beyond its content.
  layout->addStretch();
  host.resize(1000, 300);
  host.show();
  QCoreApplication::processEvents();

  TStatusLineData data;
  data.Counts = {12, 9, 2, 1, 0};
  data.NextDue = 46000.1;
  data.Now = 46000;
  TStatusLineIcons icons;
  for (int i = 0; i < 4; ++i)
    icons.Groups[i] = LoadResourceText(StatusGroupItems[i].IconResource);
  icons.Clock = LoadResourceText("STATUS_CLOCK_SVG");
  icons.Checking = LoadResourceText("STATUS_CHECKING_SVG");
  view->SetContent(BuildStatusLineHtml(data, icons), StatusLinePageStyle());
  ASSERT_NE(view->GetDocument(), nullptr);
  const int oneRow = view->height();
  EXPECT_GT(oneRow, 20);
  EXPECT_LT(oneRow, 60);  // one row of 16 px pictures, the padding and the body's margin
  EXPECT_EQ(view->GetBaseStyle().rfind("font:", 0), 0u);

  // Narrow enough for the items to wrap to two rows: twice as high, give or take the padding.
  host.resize(380, 300);
  QCoreApplication::processEvents();
  view->FitHeight();
  const int twoRows = view->height();
  // The bounds are integer arithmetic: a single row of 40 px would require a height above 60 and
  // below 100.
  EXPECT_GT(twoRows, oneRow * 3 / 2);
  EXPECT_LT(twoRows, oneRow * 5 / 2);

  // Back to wide: one row again.
  host.resize(1000, 300);
  QCoreApplication::processEvents();
  view->FitHeight();
  EXPECT_EQ(view->height(), oneRow);
}

TEST(FormHtmlView, WheelScrollsNeitherPaneNorForm)
{
  guitest::EnsureApp();
  QScrollArea area;
  auto* inner = new QWidget;
  // Both levels have room to scroll: 2000 px of widget in a 200 px area, and a hundred paragraphs
  // in a 100 px pane.
  inner->resize(300, 2000);
  auto* view = new GUI::TQuillonHtmlView(inner);
  view->setGeometry(0, 0, 300, 100);
  area.setWidget(inner);
  area.resize(300, 200);
  area.show();
  QCoreApplication::processEvents();
  std::string page = "<html><body>";
  for (int i = 0; i < 100; ++i)
    page += "<p>line</p>";
  view->SetHtml(page + "</body></html>");
  // A delta of -120 is one notch down, the direction that can move a position starting at 0.
  QWheelEvent wheel(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view, &wheel);
  // Qt passes an ignored wheel event on to the parent, so acceptance is what keeps the surrounding
  // area still.
  EXPECT_TRUE(wheel.isAccepted());
  EXPECT_EQ(area.verticalScrollBar()->value(), 0);
  EXPECT_EQ(view->Core().ScrollY, 0.0f);
}

}  // namespace
