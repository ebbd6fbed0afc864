// The message box on a real X server under a window manager (run by x-session), driven
// by xdotool as a user would: a box over the main window is its transient, active and centred on
// it, copies itself to the X clipboard with Ctrl+C and closes with Escape as its cancel button; a
// single validated button has no close button in its frame, and Escape runs the validator; a box
// without a form to belong to has no transient owner and comes to the front. Writes pictures of
// the screen to screenshots/message-box-x11-*.png in the working folder. Exit status 0 when all
// holds, 1 otherwise, 77 when the tools are missing.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "GUI.MessageBox.h"
#include "GUI.Resources.h"
#include "XCheck.h"

namespace {

using namespace xcheck;

// The functions word of _MOTIF_WM_HINTS as xprop prints it ("= flags, functions, …"); 0 when
// absent.
constexpr unsigned MwmFuncClose = 0x20;
unsigned MotifFunctions(const QString& xprop)
{
  const QStringList parts = xprop.section('=', 1).split(',');
  return parts.size() >= 2 ? parts[1].trimmed().toUInt(nullptr, 16) : 0;
}

QString ActiveWindow() { return Run("xdotool", {"getactivewindow"}); }
QString Hex(WId id) { return "0x" + QString::number(id, 16); }

void Screenshot(const char* name)
{
  std::filesystem::create_directories("screenshots");
  const std::string path = std::string("screenshots/message-box-x11-") + name + ".png";
  Check(QProcess::execute("import", {"-window", "root", QString::fromStdString(path)}) == 0 &&
            std::filesystem::exists(path),
        "screen picture written", QString::fromStdString(path));
}

// Runs the steps once ShowBox has its box on the screen and active.
void WhenActive(std::function<void(TfmBox&, const QString& id)> steps)
{
  QTimer::singleShot(0, [steps] {
    auto* box = dynamic_cast<TfmBox*>(QApplication::activeModalWidget());
    Check(box != nullptr, "a box is on the screen");
    if (box == nullptr)
      return;
    const QString id = QString::number(box->winId());
    Check(WaitFor([&] { return ActiveWindow() == id; }, 30000), "the box is the active window", ActiveWindow());
    Check(WaitFor([&] { return box->frameGeometry() != box->geometry(); }, 30000), "the box is framed");
    steps(*box, id);
    if (box->isVisible()) {
      Check(false, "the box was closed by the keys");
      box->done(QDialog::Rejected);
    }
  });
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
  QTemporaryDir home;
  setenv("XDG_CONFIG_HOME", qPrintable(home.path()), 1);
  setenv("XDG_DATA_HOME", qPrintable(home.path()), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  RegisterGuiResources();
  Check(WaitFor([] { return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); }, 30000),
        "a window manager runs");

  QWidget main;
  main.setObjectName("fmMain");
  main.setWindowTitle("Wardlight");
  auto* layout = new QVBoxLayout(&main);
  layout->addWidget(new QLabel("The main window"));
  main.resize(700, 500);
  main.move(60, 60);
  main.show();
  main.raise();
  main.activateWindow();
  const QString mainId = QString::number(main.winId());
  Check(WaitFor([&] { return ActiveWindow() == mainId; }, 30000), "the main window is active", ActiveWindow());
  Check(WaitFor([&] { return main.frameGeometry() != main.geometry(); }, 30000), "the main window is framed");

  // 1. A question over the main window.
  WhenActive([&](TfmBox& box, const QString& id) {
    const QString transient = Run("xprop", {"-id", id, "WM_TRANSIENT_FOR"});
    Check(transient.contains(Hex(main.winId())), "the box is the main window's transient", transient);
    const QRect m = main.frameGeometry(), b = box.frameGeometry();
    Check(std::abs(m.center().x() - b.center().x()) <= 2 && std::abs(m.center().y() - b.center().y()) <= 2,
          "the box is centred on the main window",
          QString("%1,%2 vs %3,%4").arg(m.center().x()).arg(m.center().y()).arg(b.center().x()).arg(b.center().y()));
    const QString hints = Run("xprop", {"-id", id, "_MOTIF_WM_HINTS"});
    Check(MotifFunctions(hints) & MwmFuncClose, "the box asks for a close button", hints);
    Screenshot("question");
    QApplication::clipboard()->clear();
    Run("xdotool", {"key", "--clearmodifiers", "ctrl+c"});
    const QString want = QString::fromStdString(box.GetCopyText());
    Check(WaitFor([&] { return QApplication::clipboard()->text() == want; }, 30000), "Ctrl+C copies the box",
          QApplication::clipboard()->text());
    Run("xdotool", {"key", "--clearmodifiers", "Escape"});
    Check(WaitFor([&] { return !box.isVisible(); }, 30000), "Escape closes the box");
  });
  TBoxSpec question = InitBoxSpec(bkQuestion, "Remove host", "Remove <b>mail.example.org</b> from the list?");
  question.Buttons = {"Remove", "Keep"};
  Check(ShowBox(question).Button == 1, "Escape answers the cancel button");

  // 2. One validated button: no close button, Escape validates.
  int calls = 0;
  WhenActive([&](TfmBox& box, const QString& id) {
    // The window manager may draw a close button anyway; closing then validates too.
    const QString hints = Run("xprop", {"-id", id, "_MOTIF_WM_HINTS"});
    Check(!hints.isEmpty() && !(MotifFunctions(hints) & MwmFuncClose), "the box asks for no close button", hints);
    Run("xdotool", {"key", "--clearmodifiers", "Escape"});
    Check(WaitFor([&] { return calls == 1; }, 30000), "Escape runs the validator");
    Check(box.isVisible() && !box.ErrorText().empty(), "the refused value keeps the box open with its error");
    Run("xdotool", {"key", "--clearmodifiers", "alt+F4"});
    Check(WaitFor([&] { return calls == 2; }, 30000), "closing by the window manager runs the validator");
    // The close the validator refused is over once its call returned; what it queued is handled.
    QCoreApplication::processEvents();
    Check(box.isVisible(), "the refused value keeps the box open");
    Screenshot("refused");
    Run("xdotool", {"type", "--delay", "20", "letmein"});
    Check(WaitFor([&] { return box.Edits[0]->text() == "letmein"; }, 30000), "typed into the edit",
          box.Edits[0]->text());
    Check(box.ErrorText().empty(), "typing brings the body back");
    Run("xdotool", {"key", "--clearmodifiers", "Return"});
    Check(WaitFor([&] { return !box.isVisible(); }, 30000), "Enter accepts the value");
  });
  TBoxSpec password = InitBoxSpec(bkPassword, "Unlock", "Type the password of the key file.");
  password.Inputs = {{"Password", "", true}};
  password.Buttons = {"Unlock"};
  const TBoxResult unlocked = ShowBox(password, [&calls](const TBoxResult& r, std::string& error, int32_t&) {
    ++calls;
    if (r.Values[0] == "letmein")
      return true;
    error = "That password does not open the key file.";
    return false;
  });
  Check(unlocked.Button == 0 && unlocked.Values == TBoxStrings{"letmein"} && calls == 3, "the accepted value returns");

  // 3. No form to belong to: the box stands alone and comes to the front.
  main.hide();
  WhenActive([&](TfmBox& box, const QString& id) {
    Check(box.Owner() == nullptr, "no owner");
    const QString transient = Run("xprop", {"-id", id, "WM_TRANSIENT_FOR"});
    Check(!transient.contains("window id"), "no transient owner", transient);
    const QString state = Run("xprop", {"-id", id, "_NET_WM_STATE"});
    Check(!state.contains("SKIP_TASKBAR"), "a taskbar button of its own", state);
    Screenshot("alone");
    QTest::mouseClick(box.Buttons[0], Qt::LeftButton);
  });
  ShowInfo("The check of all hosts is finished.", "Wardlight");
  return failures == 0 ? 0 : 1;
}
