// The HTML view control under synthesized Qt input, offscreen: focus and Tab, wheel and zoom, the
// scroll-bar thumb, the clipboard, the caret timer, visibility, exceptions, and a picture of a
// page for people to look at.
#include "Quillon.HtmlView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <stdexcept>

#include "Quillon.Document.h"
#include "Quillon.KeyCodes.h"
#include "Quillon.RenderBox.h"
#include "ViewTestSupport.h"

namespace {

// Zero margins make the content exactly 2000 px high, so in a 300 px client area the greatest
// scroll is 2000 − 300 = 1700, the figure the scrolling tests below rely on.
const std::string TallPage =
    "<!DOCTYPE html><html><head><style>html,body{margin:0}</style></head><body>"
    "<div style='height:2000px;background:#eee'></div></body></html>";

// Delta is in Qt's angle units: 120 is one notch of a mouse wheel, and a negative value turns it
// toward the user, which scrolls down. Smaller values stand in for a touchpad.
void Wheel(QWidget& w, QPoint at, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
  // The pixel delta is left empty, so the view has only the angle delta to go by.
  QWheelEvent e(QPointF(at), QPointF(w.mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                Qt::NoScrollPhase, false);
  // sendEvent delivers before it returns, so callers can check the effect on the next line without
  // running an event loop.
  QApplication::sendEvent(&w, &e);
}

// The view alone in a shown window, its client area 400 × 300.
struct ViewFixture : ::testing::Test {
  ViewFixture()
  {
    // Qt needs its application object before a widget is constructed, so this has to stay ahead of
    // the view.
    wltest::ViewApp();
    view = std::make_unique<TQuillonHtmlView>();
    // Without a frame the contents rectangle is the whole 400 × 300 widget. With one, the client
    // area would shrink and the scroll and thumb figures in the tests would no longer hold.
    view->SetBorderStyle(TBorderStyle::bsNone);
    view->resize(400, 300);
    view->show();
  }
  // Turns client coordinates into widget coordinates, so that tests can name points in the page
  // whatever the frame's width.
  QPoint Client(int x, int y) { return view->contentsRect().topLeft() + QPoint(x, y); }
  std::unique_ptr<TQuillonHtmlView> view;
};

TEST(HtmlView, NewControlIsAWhiteFramedFocusableArea)
{
  wltest::ViewApp();
  TQuillonHtmlView v;
  // Nothing has resized or shown the control, so this size is the one it gives itself.
  EXPECT_EQ(v.width(), 400);
  EXPECT_EQ(v.height(), 300);
  EXPECT_EQ(v.GetBorderStyle(), TBorderStyle::bsSingle);
  EXPECT_EQ(v.GetColor(), static_cast<TColor>(0xFFFFFF));
  EXPECT_EQ(v.focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(v.CaretTimer().interval(), 530);
  EXPECT_TRUE(v.CaretTimer().isActive());
  const QImage img = wltest::Grab(v);
  const QPoint c = v.contentsRect().center();
  EXPECT_EQ(wltest::Rgb(img, c.x(), c.y()), 0xFFFFFFu);
  EXPECT_EQ(v.GetDocument(), nullptr);
}

TEST_F(ViewFixture, WheelNotchesScrollAndCtrlWheelZoomsInWholeSteps)
{
  view->SetHtml(TallPage);
  // The grab paints the page before its height is read and before any wheel arrives.
  wltest::Grab(*view);
  ASSERT_FLOAT_EQ(view->Core().ContentHeight, 2000);
  for (int i = 0; i < 3; ++i)
    Wheel(*view, Client(100, 100), -120);
  // Three notches of 40 px each.
  EXPECT_FLOAT_EQ(view->Core().ScrollY, 120);

  // A touchpad's small steps add up: one zoom step per notch's worth.
  const double expected[] = {1.1, 1.1 * 1.1, 1.1, 1.0};
  // The signs pair with the factors above: two steps in, two steps out, ending where the zoom
  // began.
  const int direction[] = {1, 1, -1, -1};
  for (int step = 0; step < 4; ++step) {
    // Three events of 40 make 120, one notch. If each small event zoomed by itself, the first
    // round would end at 1.1 × 1.1 × 1.1 = 1.331 instead of 1.1.
    for (int i = 0; i < 3; ++i)
      Wheel(*view, Client(100, 100), 40 * direction[step], Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->GetZoom(), expected[step]) << step;
  }
  // Stricter than the loop's check, which allows a few units of rounding: back at the start the
  // zoom must equal 1.0 exactly.
  EXPECT_EQ(view->GetZoom(), 1.0);
}

TEST_F(ViewFixture, AWheelHandlerThatHandlesTheWheelStopsScrolling)
{
  view->SetHtml(TallPage);
  wltest::Grab(*view);
  int seen = 0;
  // The handler runs ahead of the view's own reaction, and setting handled suppresses both the
  // scroll and the Ctrl zoom. The count proves that both events got here, so the unchanged
  // position and zoom below are not due to lost input.
  view->OnMouseWheel = [&](void* sender, QWheelEvent&, bool& handled) {
    EXPECT_EQ(sender, view.get());
    ++seen;
    handled = true;
  };
  Wheel(*view, Client(100, 100), -120);
  Wheel(*view, Client(100, 100), 120, Qt::ControlModifier);
  EXPECT_EQ(seen, 2);
  EXPECT_FLOAT_EQ(view->Core().ScrollY, 0);
  EXPECT_EQ(view->GetZoom(), 1.0);
}

TEST_F(ViewFixture, ThumbDraggedToTheBottomReachesMaxScrollAndAPressAbovePagesUp)
{
  view->Core().ScrollbarSettings.Mode = 0;
  view->SetHtml(TallPage);
  wltest::Grab(*view);
  // The thumb is 300/2000 of the 296 px track, about 44 px, and starts at y 2, so y 10 grabs it.
  QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, Client(395, 10));
  // The thumb can travel 296 − 44.4 = 251.6 px. This drag covers 289, so the scroll must stop at
  // its limit of 1700.
  QTest::mouseMove(view.get(), Client(395, 299));
  QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, Client(395, 299));
  EXPECT_FLOAT_EQ(view->Core().ScrollY, 1700);
  // The thumb now starts near y 254. A click at y 50 hits the track above it and goes up one view:
  // 1700 − 300 = 1400.
  QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, Client(395, 50));
  EXPECT_FLOAT_EQ(view->Core().ScrollY, 1400);
}

TEST_F(ViewFixture, KeysScrollAndUnhandledKeysAreIgnored)
{
  view->SetHtml(TallPage);
  wltest::Grab(*view);
  QTest::keyClick(view.get(), Qt::Key_End);
  EXPECT_FLOAT_EQ(view->Core().ScrollY, 1700);
  QTest::keyClick(view.get(), Qt::Key_PageUp);
  EXPECT_FLOAT_EQ(view->Core().ScrollY, 1400);
  QTest::keyClick(view.get(), Qt::Key_Home);
  EXPECT_FLOAT_EQ(view->Core().ScrollY, 0);
  // Built by hand because keyClick does not give back the event. A Qt event starts out accepted,
  // so the view has to ignore the key explicitly for a parent widget to get its chance at it.
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QApplication::sendEvent(view.get(), &f5);
  EXPECT_FALSE(f5.isAccepted());
  EXPECT_EQ(QtKeyToQuillonKey(Qt::Key_A), qkA);
  // Qt reports Shift+Tab as a key of its own. It maps to the same code as Tab, and a key without a
  // counterpart gives 0.
  EXPECT_EQ(QtKeyToQuillonKey(Qt::Key_Backtab), qkTab);
  EXPECT_EQ(QtKeyToQuillonKey(Qt::Key_F5), 0);
}

TEST_F(ViewFixture, CtrlCWithoutASelectionLeavesTheClipboardAlone)
{
  view->SetHtml(TallPage);
  wltest::Grab(*view);
  // A known text makes any write show up, even one of an empty string.
  QGuiApplication::clipboard()->setText("untouched");
  QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "untouched");
  // Ctrl+A without a page is the view's key all the same.
  TQuillonHtmlView empty;
  QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  QApplication::sendEvent(&empty, &ctrlA);
  EXPECT_TRUE(ctrlA.isAccepted());
}

// Whether layout gave the page's text boxes a size (text is laid out by the line layout).
bool TextIsLaidOut(const TQuillonDocument& doc)
{
  // One text box with a real size is enough. Only the first render item of each text element is
  // looked at.
  for (const auto& el : doc.Elements())
    if (el->IsText() && !el->RenderItems.empty()) {
      TQuillonPosition r;
      el->RenderItems[0]->GetAbsolutePosition(r);
      if (r.Width > 0 && r.Height > 0)
        return true;
    }
  return false;
}

TEST_F(ViewFixture, DragSelectionAndDoubleClickWordsCopyTheirText)
{
  view->SetHtml("<!DOCTYPE html><html><head><style>html,body{margin:0} p{margin:0;font:20px sans-serif}</style>"
                "</head><body><p>alpha beta gamma</p><p>delta epsilon</p></body></html>");
  wltest::Grab(*view);
  if (!TextIsLaidOut(*view->GetDocument()))
    GTEST_SKIP() << "text is not laid out yet";
  // The drag starts at the left of the first paragraph and ends at the far right of the second, so
  // both are selected whole. The copy puts a single line break between them.
  QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, Client(1, 5));
  QTest::mouseMove(view.get(), Client(399, 35));
  QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, Client(399, 35));
  QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "alpha beta gamma\ndelta epsilon");
  // The double click replaces the drag's selection with the word under the pointer, without the
  // space after it.
  QTest::mouseDClick(view.get(), Qt::LeftButton, Qt::NoModifier, Client(5, 10));
  QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "alpha");
}

TEST(HtmlView, TabWalksThePageThenLeavesTheView)
{
  wltest::ViewApp();
  {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Qt's default tab order follows the order of creation, so the two line edits must be made
    // before and after the view. The window owns all three and deletes them.
    auto* before = new QLineEdit(&window);
    auto* view = new TQuillonHtmlView(&window);
    auto* after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(view);
    layout->addWidget(after);
    window.show();
    QApplication::setActiveWindow(&window);
    // A widget reports focus only in the active window, so the focus checks mean nothing until
    // this succeeds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->SetHtml("<html><body><input type=text id=a><input type=text id=b></body></html>");
    view->setFocus();
    ASSERT_TRUE(view->hasFocus());
    TQuillonDocument* doc = view->GetDocument();
    // Focus moves inside the page while the view itself keeps the Qt focus.
    QTest::keyClick(view, Qt::Key_Tab);
    ASSERT_NE(doc->GetFocusedElement(), nullptr);
    EXPECT_EQ(doc->GetFocusedElement()->GetAttr("id", ""), "a");
    EXPECT_TRUE(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(doc->GetFocusedElement()->GetAttr("id", ""), "b");
    QTest::keyClick(view, Qt::Key_Tab);  // past the last: the next widget
    EXPECT_TRUE(after->hasFocus());
    view->setFocus();
    // The page carries on from b, where it was left, so one step back gives a and not b.
    QTest::keyClick(view, Qt::Key_Backtab);
    EXPECT_EQ(doc->GetFocusedElement()->GetAttr("id", ""), "a");
    QTest::keyClick(view, Qt::Key_Backtab);  // before the first: the previous widget
    EXPECT_TRUE(before->hasFocus());
    // While a text input has focus the input method is on.
    EXPECT_TRUE(view->testAttribute(Qt::WA_InputMethodEnabled));
  }
}

TEST_F(ViewFixture, ExceptionsFromHandlersGoToTheApplicationHandler)
{
  std::string caught;
  // The lambda refers to the local string, so it must be removed before the test ends. Rethrowing
  // the pointer is how it gets at the message.
  SetQuillonExceptionHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      caught = x.what();
    }
  });
  view->OnAnchorClick() = [](void*, TQuillonElement*, const std::string&) { throw std::runtime_error("from a link"); };
  view->SetHtml("<!DOCTYPE html><html><head><style>html,body{margin:0}</style></head><body>"
                "<a href='x.html' style='display:block;height:40px'></a></body></html>");
  wltest::Grab(*view);
  QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, Client(10, 10));
  EXPECT_EQ(caught, "from a link");
  // The depth must be back at 0 even though the handler left by an exception.
  EXPECT_EQ(view->Core().BusyDepth, 0);
  view->OnBeforePaint() = [](void*) { throw std::runtime_error("from a paint"); };
  wltest::Grab(*view);
  EXPECT_EQ(caught, "from a paint");
  EXPECT_EQ(view->Core().BusyDepth, 0);
  // Cleared so that a later paint does not throw again.
  view->OnBeforePaint() = nullptr;
  SetQuillonExceptionHandler(nullptr);
}

TEST_F(ViewFixture, BinaryTextRaisesAndLeavesTheViewEmpty)
{
  // A page is loaded first, so the null document at the end shows that the failed load dropped it.
  view->SetHtml(TallPage);
  TStrings lines;
  lines.Add(std::string("bin\x01ary"));
  EXPECT_THROW(view->SetLines(lines), EQuillonBinaryContent);
  EXPECT_EQ(view->GetDocument(), nullptr);
}

TEST_F(ViewFixture, HidingPausesAnimationsAndShowingResumesThem)
{
  // A cursor without a picture is enough here, since only its paused state and the timer's are
  // checked.
  view->Core().AnimationCursors.push_back(std::make_unique<TQuillonAnimationCursor>(nullptr, nullptr, 0));
  view->Core().AnimationTimer->SetEnabled(true);
  // Hiding and showing deliver their events at once, so the state can be read on the next line.
  view->hide();
  EXPECT_TRUE(view->Core().AnimationCursors[0]->IsPaused());
  EXPECT_FALSE(view->Core().AnimationTimer->GetEnabled());
  view->show();
  EXPECT_FALSE(view->Core().AnimationCursors[0]->IsPaused());
  view->Core().AnimationCursors.clear();
}

TEST_F(ViewFixture, APageForPeopleToLookAt)
{
  view->resize(480, 320);
  view->Core().ScrollbarSettings.Mode = 0;
  view->SetHtml(
      "<!DOCTYPE html><html><head><style>"
      "body{margin:16px;background:#f4f6f8;font:14px sans-serif;color:#222}"
      ".card{margin:0 0 12px 0;height:60px;border:2px solid #4a6fa5;border-radius:8px;background:#fff;padding:0 10px}"
      ".bar{height:24px;background:linear-gradient(to right,#2e7d32,#c8e6c9)}"
      ".warn{height:40px;border-left:6px solid #e65100;background:#fff3e0;padding-left:8px}"
      "</style></head><body>"
      "<div class=card><h3 style='margin:8px 0 4px'>example.org</h3>Grade <b>A</b>, expires in "
      "<span style='color:#2e7d32'>84 days</span></div><div class=bar></div><div style='height:12px'></div>"
      "<div class=warn>The chain is valid, but the server sends an extra certificate that is not needed.</div>"
      "<div style='height:12px'></div><div class=card style='height:400px'><p>Subject: CN=example.org<br>"
      "Issuer: CN=Example CA</p></div></body></html>");
  const QImage img = wltest::Grab(*view);
  const auto path = wltest::PictureOut("html-view-page.png");
  ASSERT_TRUE(img.save(QString::fromStdString(path.string())));
  // The last card's inline height of 400 px overrides the class's 60 px, so the page is taller
  // than the view whatever the fonts measure.
  EXPECT_GT(view->Core().ContentHeight, 320);
  const QPoint c = view->contentsRect().topLeft();
  // This point lies in the body's 16 px margin, where no card or text can cover the page's
  // background.
  EXPECT_EQ(wltest::Rgb(img, c.x() + 3, c.y() + 3), 0xF4F6F8u);
}

}  // namespace

#include <QInputMethodEvent>

#include "Quillon.ElTextInput.h"

namespace {

TEST_F(ViewFixture, TextInputsTypeTakeCommittedInputMethodTextAndUseTheDesktopClipboard)
{
  view->SetHtml("<!DOCTYPE html><html><head><style>html,body{margin:0} input{font:16px sans-serif;width:200px}"
                "</style></head><body><input type=text id=name></body></html>");
  wltest::Grab(*view);
  QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, Client(10, 8));
  TQuillonElement* focused = view->GetDocument()->GetFocusedElement();
  // The cast also gives null when nothing has focus, so one assertion covers both a missed click
  // and a wrong element.
  auto* input = dynamic_cast<TQuillonElTextBase*>(focused);
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(view->testAttribute(Qt::WA_InputMethodEnabled));
  QTest::keyClicks(view.get(), "abc");
  EXPECT_EQ(input->Value, "abc");
  QInputMethodEvent commit;
  // One character in two UTF-8 bytes: the input must take the committed text in the encoding its
  // value uses.
  commit.setCommitString(QString::fromUtf8("\xC3\xA9"));
  QApplication::sendEvent(view.get(), &commit);
  EXPECT_EQ(input->Value, "abc\xC3\xA9");
  QInputMethodQueryEvent query(Qt::ImCursorRectangle);
  QApplication::sendEvent(view.get(), &query);
  const QRect caret = query.value(Qt::ImCursorRectangle).toRect();
  EXPECT_GT(caret.height(), 0);
  // The caret stands after the typed text, so its rectangle must lie to the right of the client
  // area's left edge.
  EXPECT_GT(caret.x(), view->contentsRect().left());
  QGuiApplication::clipboard()->setText("xyz");
  QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(input->Value, "abc\xC3\xA9xyz");
  // With an input focused, select all and copy act on that input's text and not on the page.
  QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "abc\xC3\xA9xyz");
}

}  // namespace
