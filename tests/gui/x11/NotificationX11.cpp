// The status-change pop-up on a real X server under a window manager (run by
// tests/support/x-session): a normal window is made active first; the pop-up must then carry the
// "above" and "skip taskbar" states and the notification window type, as xprop reads them, and
// the active window (xdotool) must still be the normal one. Writes a picture of the screen to
// screenshots/notification-x11.png in the working folder. Exit status 0 when all holds, 2
// otherwise, 77 when the tools are missing.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "GUI.Notification.h"
#include "XCheck.h"

namespace {

using namespace xcheck;

QString ActiveWindow() { return Run("xdotool", {"getactivewindow"}); }

// Reads a property of a window, as xprop tells it, until it holds the text or the time is up;
// reading is the last answer.
bool WaitForProperty(const QString& window, const QString& property, const QString& text, int limitMs,
                     QString& reading)
{
  return WaitFor(
      [&] {
        reading = Run("xprop", {"-id", window, property});
        return reading.contains(text);
      },
      limitMs);
}

}  // namespace

int main(int argc, char** argv)
{
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  for (const char* tool : {"xprop", "xdotool", "import"})
    if (QStandardPaths::findExecutable(tool).isEmpty()) {
      std::printf("skipped: %s is not installed\n", tool);
      return 77;
    }
  // Settings and data in a folder of their own.
  QTemporaryDir home;
  setenv("XDG_CONFIG_HOME", qPrintable(home.path()), 1);
  setenv("XDG_DATA_HOME", qPrintable(home.path()), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);

  // The window manager announces itself on the root window.
  Check(WaitFor([] { return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); }, 30000),
        "a window manager runs");

  QWidget main;
  main.setWindowTitle("Host list");
  auto* layout = new QVBoxLayout(&main);
  layout->addWidget(new QLabel("The window that has the focus"));
  main.resize(480, 320);
  main.move(40, 40);
  main.show();
  main.raise();
  main.activateWindow();
  const QString mainId = QString::number(main.winId());
  Check(WaitFor([&] { return ActiveWindow() == mainId; }, 30000), "the normal window is active", ActiveWindow());

  ShowStatusChanges({{"mail.example", TStatusChangeKind::sckExpired},
                     {"shop.example", TStatusChangeKind::sckExpiring},
                     {"api.example", TStatusChangeKind::sckRecovery}});
  TfmNotification* popup = CurrentNotification;
  Check(popup != nullptr, "a pop-up is shown");
  if (popup == nullptr)
    return 2;
  const QString popupId = QString::number(popup->winId());
  QString state;
  Check(WaitForProperty(popupId, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", 30000, state), "the pop-up stays above",
        state);
  Check(state.contains("_NET_WM_STATE_SKIP_TASKBAR"), "the pop-up has no taskbar button", state);
  const QString type = Run("xprop", {"-id", popupId, "_NET_WM_WINDOW_TYPE"});
  Check(type.contains("_NET_WM_WINDOW_TYPE_NOTIFICATION"), "the pop-up is a notification window", type);
  // The window manager has acted on the new window once it manages it (it then tells the
  // window's frame), before asking who is active.
  QString extents;
  Check(WaitForProperty(popupId, "_NET_FRAME_EXTENTS", "=", 30000, extents), "the window manager manages the pop-up",
        extents);
  // And what the X server sent until then (focus changes above all) is handled.
  QGuiApplication::sync();
  QCoreApplication::processEvents();
  const QString active = ActiveWindow();
  Check(active == mainId, "the active window is unchanged", active + " (normal " + mainId + ", pop-up " + popupId + ")");
  Check(QApplication::activeWindow() == &main, "Qt's active window is unchanged");
  Check(popup->isVisible(), "the pop-up is still open");

  std::filesystem::create_directories("screenshots");
  Check(QProcess::execute("import", {"-window", "root", "screenshots/notification-x11.png"}) == 0 &&
            std::filesystem::exists("screenshots/notification-x11.png"),
        "screen picture written");
  popup->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return failures == 0 ? 0 : 2;
}
