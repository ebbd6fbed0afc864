// Shows the program's tray icon in a real desktop session, for the tray tests: prints
// "<pid> VISIBLE" once the icon is shown and "<pid> CLICK" for each click on it. The tip is the
// first argument. It runs until the test ends it.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>

#include <QApplication>
#include <QImage>
#include <QMenu>

#include "General.TrayIcon.h"

namespace {
void Say(const std::string& line)
{
  const std::string out = std::to_string(getpid()) + " " + line + "\n";
  (void)!write(1, out.data(), out.size());
}
}  // namespace

int main(int argc, char** argv)
{
  // The test ends the probe when it is done; should the test itself die first, the probe goes
  // with it (and not after a time, which a slow test could outlast).
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Wardlight"));
  QMenu menu;
  menu.addAction(QStringLiteral("Show"));
  TTrayIcon tray;
  tray.SetHint(argc > 1 ? QString::fromUtf8(argv[1]) : QString());
  tray.SetPopupMenu(&menu);
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(QColor(42, 130, 218));
  tray.Icon().Assign(image);
  tray.OnClick = [](QObject*) { Say("CLICK"); };
  tray.SetVisible(true);
  Say("VISIBLE");
  return app.exec();
}
