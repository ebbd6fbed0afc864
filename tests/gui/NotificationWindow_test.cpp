#include <gtest/gtest.h>

#include "Quillon.HtmlView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "GuiTestSupport.h"
#include "Common.ColorSchemes.h"
#include "Core.Settings.h"
#include "GUI.Notification.h"
#include "Quillon.Document.h"
#include "Quillon.RenderBox.h"

namespace {

using K = TStatusChangeKind;

// Runs the deferred deletions of closed pop-ups.
void Settle()
{
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

struct PopupTest : ::testing::Test {
  void SetUp() override { guitest::EnsureApp(); }
  void TearDown() override
  {
    if (CurrentNotification != nullptr)
      CurrentNotification->close();
    Settle();
    EXPECT_EQ(CurrentNotification, nullptr);
  }
};

TEST_F(PopupTest, WindowFlagsSizeAndPlace)
{
  Settings().SetString("COLOR_SCHEME", "Frost");
  ShowStatusChanges({{"a.example", K::sckExpired}, {"b.example", K::sckRecovery}});
  Settings().SetString("COLOR_SCHEME", "");
  TfmNotification* form = CurrentNotification;
  ASSERT_NE(form, nullptr);
  const Qt::WindowFlags flags = form->windowFlags();
  for (Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus})
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  EXPECT_TRUE(form->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(form->testAttribute(Qt::WA_X11NetWmWindowTypeNotification));
  EXPECT_TRUE(form->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_NEAR(form->windowOpacity(), 230 / 255.0, 0.002);
  EXPECT_EQ(form->size(), QSize(320, 120));
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isActiveWindow());
  // The offscreen screen has no taskbar: off the work area's bottom-right corner.
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(form->pos(), QPoint(work.right() + 1 - 320 - 8, work.bottom() + 1 - 120 - 8));
  // The page is the one built for the changes, in the scheme's colours.
  ASSERT_NE(form->View()->GetDocument(), nullptr);
  EXPECT_EQ(form->View()->GetColor(), FindColorScheme("Frost")->Background);
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xFF));
  EXPECT_TRUE(form->Timer()->isActive());
  EXPECT_EQ(form->Timer()->interval(), 1000);
  std::filesystem::create_directories("screenshots");
  EXPECT_TRUE(form->grab().save("screenshots/notification.png"));
}

TEST_F(PopupTest, ClosesOnTheFifthTick)
{
  ShowStatusChanges({{"a", K::sckError}});
  QPointer<TfmNotification> form = CurrentNotification;
  ASSERT_FALSE(form.isNull());
  // The ticks are driven here; the real timer stays running but cannot fire in between when a
  // loaded machine makes the events below take seconds.
  form->Timer()->setInterval(3600 * 1000);
  for (int tick = 1; tick <= 4; ++tick) {
    form->TimerTick();
    Settle();
    ASSERT_FALSE(form.isNull()) << tick;
    EXPECT_TRUE(form->isVisible()) << tick;
    EXPECT_EQ(CurrentNotification, form.data());
  }
  form->TimerTick();
  EXPECT_EQ(CurrentNotification, nullptr);
  EXPECT_FALSE(form->Timer()->isActive());
  EXPECT_FALSE(form->isVisible());
  Settle();
  EXPECT_TRUE(form.isNull());
}

TEST_F(PopupTest, NewPopupReplacesTheOldAndEmptyListShowsNothing)
{
  ShowStatusChanges({{"a", K::sckExpiring}});
  QPointer<TfmNotification> first = CurrentNotification;
  first->TimerTick();
  first->TimerTick();
  ShowStatusChanges({});
  EXPECT_EQ(CurrentNotification, first.data());
  ShowStatusChanges({{"b", K::sckExpired}});
  QPointer<TfmNotification> second = CurrentNotification;
  ASSERT_FALSE(second.isNull());
  EXPECT_NE(second.data(), first.data());
  Settle();
  EXPECT_TRUE(first.isNull());
  // The new one counts its own five seconds.
  EXPECT_EQ(second->TickCount(), 0);
  EXPECT_TRUE(second->Timer()->isActive());
  EXPECT_EQ(QApplication::topLevelWidgets().count(second.data()), 1);
}

TEST_F(PopupTest, AClickClosesIt)
{
  struct Case {
    const char* Name;
    bool OnView;
  } cases[] = {{"on the page", true}, {"on the form", false}};
  for (const Case& c : cases) {
    ShowStatusChanges({{"a", K::sckRecovery}});
    QPointer<TfmNotification> form = CurrentNotification;
    QWidget* target = c.OnView ? static_cast<QWidget*>(form->View()) : form.data();
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(CurrentNotification, nullptr) << c.Name;
    Settle();
    EXPECT_TRUE(form.isNull()) << c.Name;
  }
}

// One run on the real timer: the window goes by itself, and not before its five seconds (the
// moment it goes is taken when it does, however late the test looks). How late a busy machine
// lets it go says nothing of the program: the tick's interval and the count of five are checked
// above with ticks the test makes. The wait's limit, many times the five seconds, only guards
// against a window that never goes, and lets a broken run fail within a minute.
TEST_F(PopupTest, RealTimerClosesAfterFiveSeconds)
{
  QElapsedTimer clock;
  clock.start();
  ShowStatusChanges({{"a", K::sckExpired}});
  QPointer<TfmNotification> form = CurrentNotification;
  ASSERT_FALSE(form.isNull());
  qint64 closedAt = -1;
  QObject::connect(form.data(), &QObject::destroyed, [&] { closedAt = clock.elapsed(); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.isNull(); }, 60000)) << "still open after " << clock.elapsed()
                                                                      << " ms";
  EXPECT_GE(closedAt, 4990);
  EXPECT_EQ(CurrentNotification, nullptr);
}

TEST_F(PopupTest, EveryLineShowsWhenTheLinesWrap)
{
  // The test command's samples and one more kind: every line wraps at 320 pixels.
  ShowStatusChanges({{"shop.example.com", K::sckExpired},
                     {"mail.example.org", K::sckExpiring},
                     {"gateway.example.net", K::sckError},
                     {"intranet.example.net", K::sckRecovery}});
  TfmNotification* form = CurrentNotification;
  ASSERT_NE(form, nullptr);
  Settle();
  std::filesystem::create_directories("screenshots");
  EXPECT_TRUE(form->grab().save("screenshots/notification-wrapped.png"));
  TQuillonDocument* doc = form->View()->GetDocument();
  ASSERT_NE(doc, nullptr);
  doc->Render(320);
  const float page = doc->GetContentHeight();
  EXPECT_GT(page, 120);  // more than the first size holds
  EXPECT_EQ(form->width(), 320);
  EXPECT_GE(form->height(), page);
  // Placed by its real height: 8 pixels off the work area's bottom-right corner.
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(form->pos(), QPoint(work.right() + 1 - 320 - 8, work.bottom() + 1 - form->height() - 8));
  // The last line's text reaches into the window's lowest text rows, not past them: the rows
  // just above the bottom padding hold text pixels of the page's colour.
  const QImage shot = form->grab().toImage();
  const QColor face = shot.pixelColor(2, 2);
  int lastInk = -1;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 40; x < shot.width() - 12; ++x)
      if (shot.pixelColor(x, y) != face)
        lastInk = y;
  EXPECT_GT(lastInk, shot.height() - 30);
  EXPECT_LT(lastInk, shot.height() - 4) << "text cut at the bottom edge";
}

namespace {

// The laid-out text pieces in page order, each with the top of its line: a word cut by the
// line breaker is a piece for each part.
void CollectPieces(const TQuillonRenderBox* box, std::vector<std::pair<std::string, float>>& out)
{
  const TQuillonElement* e = box->Element;
  if (e != nullptr && e->IsText() && !e->IsSpace()) {
    std::string text;
    e->GetText(text);
    if (box->TextLength != 0)
      text = text.substr(box->TextStart, box->TextLength);
    float y = box->Pos.Y;
    for (const TQuillonRenderBox* p = box->Parent; p; p = p->Parent)
      y += p->Pos.Y;
    out.emplace_back(text, y);
  }
  for (const auto& child : box->Children)
    CollectPieces(child.get(), out);
}

}  // namespace

// A name in its "xn--" form is never broken inside its "xn--" prefix on the pop-up: at whatever
// width its lines wrap, no line ends inside the prefix.
TEST_F(PopupTest, ANameInItsAceFormIsNeverBrokenInsideItsPrefix)
{
  ShowStatusChanges({{"xn--80ak6aa92e.example", K::sckError},
                     {"xn--e1argc3h.example", K::sckError},
                     {"mail.xn--pypal-4ve.com", K::sckError},
                     {"shop.example.com", K::sckExpired}});
  TfmNotification* form = CurrentNotification;
  ASSERT_NE(form, nullptr);
  Settle();
  TQuillonDocument* doc = form->View()->GetDocument();
  ASSERT_NE(doc, nullptr);
  size_t lineStartsAtAName = 0;
  for (int width = 120; width <= 420; width += 2) {
    SCOPED_TRACE(width);
    doc->Render(width);
    std::vector<std::pair<std::string, float>> pieces;
    CollectPieces(doc->GetRootRenderItem(), pieces);
    // The page's words, a line break between the lines, hyphens of either kind as "-".
    std::string text;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0)
        text += pieces[i].second != pieces[i - 1].second ? "\n" : "";
      for (size_t at = 0; at < pieces[i].first.size(); ++at)
        if (pieces[i].first.compare(at, 3, "\u2011") == 0) {
          text += '-';
          at += 2;
        } else {
          text += pieces[i].first[at];
        }
    }
    size_t names = 0;
    for (size_t at = text.find("xn--"); at != std::string::npos; at = text.find("xn--", at + 1))
      ++names;
    EXPECT_EQ(names, 3u) << text;
    for (const char* broken : {"x\nn--", "xn\n--", "xn-\n-"})
      EXPECT_EQ(text.find(broken), std::string::npos) << text;
    lineStartsAtAName += text.find("\nxn--") != std::string::npos;
  }
  // Some widths wrap a line just before a name: the case reaches the line's end there.
  EXPECT_GT(lineStartsAtAName, 0u);
  doc->Render(form->width());
  std::filesystem::create_directories("screenshots");
  EXPECT_TRUE(form->grab().save("screenshots/notification-ace-names.png"));
}

}  // namespace
