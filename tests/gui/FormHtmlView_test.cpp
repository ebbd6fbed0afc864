// The form HTML pane: its body style from the control's font and the button-text colour, the page
// it wraps around a body, its height fitted to the content, and the wheel that does nothing.
#include "GUI.FormHtmlView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "GUI.SharedStyle.h"
#include "GuiTestSupport.h"
#include "Quillon.Color.h"
#include "Quillon.Document.h"

namespace {

class FormHtmlViewTest : public ::testing::Test {
protected:
  void SetUp() override { guitest::EnsureApp(); }
  void TearDown() override { SetSysColorSource(nullptr); }
};

TEST_F(FormHtmlViewTest, BaseStyleFromFontAndButtonText)
{
  SetSysColorSource([](int index) { return index == 18 ? TColor(0x0A0B0C) : TColor(0xFFFFFF); });  // BGR
  struct Case {
    const char* family;
    int pixels;
    const char* want;
  };
  const Case cases[] = {
      {"default", 13, "font:13px sans-serif;color:#0C0B0A"},
      {"DEFAULT", 16, "font:16px sans-serif;color:#0C0B0A"},
      {"Segoe UI", 12, "font:12px \"Segoe UI\",sans-serif;color:#0C0B0A"},
  };
  for (const Case& c : cases) {
    FormHtmlView::TQuillonHtmlView view;
    QFont font(c.family);
    font.setPixelSize(c.pixels);
    view.setFont(font);
    EXPECT_EQ(view.GetBaseStyle(), c.want) << c.family;
  }
  QWidget plain;
  QFont empty = plain.font();
  empty.setFamily("");
  empty.setPixelSize(11);
  plain.setFont(empty);
  EXPECT_EQ(ControlFontCss(plain, 1.0f), "font:11px sans-serif;color:#0C0B0A");
  EXPECT_EQ(ControlFontCss(plain, 2.0f).substr(0, 10), "font:6px s") << "pixels over the scale, rounded";
}

TEST_F(FormHtmlViewTest, ContentPageAndFittedHeight)
{
  FormHtmlView::TQuillonHtmlView view;
  EXPECT_EQ(view.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(view.GetBorderStyle(), TBorderStyle::bsNone);
  view.resize(300, 10);
  view.FitHeight();  // no document: the height stays
  EXPECT_EQ(view.height(), 10);
  view.SetContent("<span>one row</span>", ".x{}");
  const std::string page = view.Lines().Text();
  EXPECT_EQ(page.rfind("<html><head><style>" + GetSharedStyleSheet() + ".x{}body{" + view.GetBaseStyle() +
                           "}</style></head><body><span>one row</span></body></html>",
                       0),
            0u);
  const int one = view.height();
  EXPECT_GT(one, 5);
  EXPECT_EQ(one, static_cast<int>(std::ceil(view.GetDocument()->GetContentHeight())));
  // Twice the rows, twice the height.
  view.SetContent("<div style=\"height:20px\"></div>", "body{margin:0}");
  EXPECT_EQ(view.height(), 20);
  view.SetContent("<div style=\"height:20px\"></div><div style=\"height:20px\"></div>", "body{margin:0}");
  EXPECT_EQ(view.height(), 40);
  // Narrower: the text wraps and the pane grows after FitHeight.
  view.SetContent("word word word word word word word word word word word word", "");
  const int wide = view.height();
  view.resize(60, view.height());
  view.FitHeight();
  EXPECT_GT(view.height(), 2 * wide - 2);
}

TEST_F(FormHtmlViewTest, FollowsSystemLookAtEachLoad)
{
  FormHtmlView::TQuillonHtmlView view;
  SetSysColorSource([](int index) { return index == 15 ? TColor(0x202020) : TColor(0); });
  view.SetContent("x", "");
  EXPECT_EQ(view.GetColorScheme(), TQuillonColorScheme::qcsDark);
  SetSysColorSource([](int index) { return index == 15 ? TColor(0xF0F0F0) : TColor(0); });
  view.SetContent("x", "");
  EXPECT_EQ(view.GetColorScheme(), TQuillonColorScheme::qcsLight);
}

TEST_F(FormHtmlViewTest, WheelScrollsNeitherPaneNorForm)
{
  QScrollArea area;
  auto* inner = new QWidget;
  inner->resize(200, 2000);
  auto* view = new FormHtmlView::TQuillonHtmlView(inner);
  view->setGeometry(0, 0, 200, 40);
  std::string tall;
  for (int i = 0; i < 50; ++i)
    tall += "<p>row</p>";
  view->SetHtml("<html><body>" + tall + "</body></html>");
  area.setWidget(inner);
  area.resize(220, 200);
  area.show();
  view->grab();
  const QPointF at(10, 10);
  QWheelEvent down(at, view->mapToGlobal(at), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &down);
  EXPECT_TRUE(down.isAccepted());
  EXPECT_EQ(view->Core().ScrollY, 0);
  EXPECT_EQ(area.verticalScrollBar()->value(), 0);
}

}  // namespace
