/*
 * Runs the program's main function inside the test process and drives it with a script. A
 * zero-delay timer starts the script from within the message loop, while a second timer looks for
 * modal windows and hands them to handlers queued beforehand. File dialogs go another way, through
 * a chooser function that takes queued answers. An answer must therefore be queued before the
 * command that needs it is triggered, and one left over at the end fails the case. The remaining
 * functions turn tables, labels and HTML pages into plain text for comparison, or save pictures.
 */
#include "Walkthrough.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <deque>
#include <fstream>
#include <cctype>

#include "Branchwork.Core.h"
#include "Core.CertWorker.h"
#include "Core.HostManager.h"
#include "GUI.CommonTree.h"
#include "GUI.Commands.h"
#include "GUI.Main.h"
#include "GuiTestSupport.h"
#include "Quillon.HtmlView.h"

namespace e2e {

namespace {

// Set by RunProgram and not by SetUp, so a case that ends before the program starts leaves this
// process usable for the next one.
bool programStarted = false;

struct TChooserAnswer {
  fs::path File;
  int FilterIndex;
};
// Kept outside the fixture because the chooser function set in SetUp captures nothing and has to
// reach the queue without a Walkthrough object.
std::deque<TChooserAnswer>& ChooserAnswers()
{
  static std::deque<TChooserAnswer> answers;
  return answers;
}

// White space is only remembered when met and written before the next other character, so none is
// left at the start or the end: " a \n b " becomes "a b".
std::string FoldSpace(const std::string& text)
{
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      space = !out.empty();
      continue;
    }
    if (space)
      out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// A button's caption as the user reads it (without the mnemonic mark).
std::string ButtonText(const QAbstractButton& button)
{
  return button.text().remove('&').toStdString();
}

}  // namespace

// A grade of '-' marks a host that gets no grade; ExpectDetailShows then looks for the check's
// error message instead.
const std::vector<TExpected>& ExpectedHosts()
{
  static const std::vector<TExpected> hosts{
      {Kind::Valid, "Valid site", TCertStatus::csOK, 'A'},
      {Kind::Expiring, "Expiring site", TCertStatus::csExpiring, 'B'},
      {Kind::Expired, "Expired site", TCertStatus::csExpired, 'F'},
      {Kind::SelfSigned, "Self-signed site", TCertStatus::csOK, 'B'},
      {Kind::WrongName, "Wrong name site", TCertStatus::csMismatch, 'F'},
      {Kind::MissingIntermediate, "Missing intermediate", TCertStatus::csOK, 'B'},
      {Kind::PlainHttp, "Plain HTTP", TCertStatus::csTLSError, '-'},
      {Kind::ClosedPort, "Closed port", TCertStatus::csUnreachable, '-'},
      {Kind::Smtp, "Mail server", TCertStatus::csOK, 'A'},
  };
  return hosts;
}

// Prepares the home, the servers and the file chooser. A failed ASSERT or a skip returns from
// here, and the case's body is then not run, though TearDown still is.
void Walkthrough::SetUp()
{
  // The program starts once per process: a case after the first runs again, alone, in a new
  // process of this program, whose result is the case's.
  if (programStarted) {
    guitest::RunsInANewProcess();
    GTEST_SKIP() << "run in a process of its own";
  }
  WL_REQUIRE_STATUS_CERTIFICATES();
  // Comes before anything that could read the program's settings, since the home is given through
  // environment variables of this process.
  home.Enter();
  ASSERT_TRUE(home.TrustTestRoot());
  ASSERT_TRUE(peers.Start(home.Root() / "peers")) << peers.Error();
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Runs under X and other runs write to different folders, so neither replaces the other's
  // pictures.
  shots = ScreenshotDir(std::string(OnX11() ? "e2e-x11/" : "e2e/") + info->name());
  // Each file dialog takes the answer at the front of the queue. With none queued the case fails
  // and false is returned at once, so the run does not stop to wait for a user.
  SetFileChooser([](TFileDialogSpec& spec) {
    if (ChooserAnswers().empty()) {
      ADD_FAILURE() << "an unexpected file dialog: " << spec.Title;
      return false;
    }
    spec.FileName = ChooserAnswers().front().File.string();
    spec.FilterIndex = ChooserAnswers().front().FilterIndex;
    ChooserAnswers().pop_front();
    return true;
  });
}

// The queue of file answers outlives the fixture, so it is emptied even when the check on it
// fails; otherwise a leftover would answer a dialog of a later case. The modal handlers go with
// the fixture and need no clearing.
void Walkthrough::TearDown()
{
  SetFileChooser(nullptr);
  EXPECT_TRUE(ChooserAnswers().empty()) << "a file dialog that was expected did not come";
  ChooserAnswers().clear();
  EXPECT_TRUE(modalHandlers_.empty()) << "a window that was expected did not come";
}

// Blocks until the program has ended. Both timers are set up before WardlightMain is called,
// because nothing after that call runs until its message loop is over.
int Walkthrough::RunProgram(const std::function<void()>& script)
{
  programStarted = true;
  TCheckWorkerOptions options;
  options.ExtraSmtpPort = peers.Port(Kind::Smtp);  // the mail server's port is probed as 25 and 587 are
  SetStartupWorkerOptions(options);

  // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
  // static. The name is an array because argv takes pointers to writable characters.
  static int argc = 1;
  static char name[] = "wardlight";
  static char* argv[] = {name, nullptr};
  // The program's own application, made here so the script's timers exist before the program's
  // message loop runs; it goes when the program has ended, as the program's own would.
  std::unique_ptr<TGuardedApplication> app;
  if (QApplication::instance() == nullptr)
    app = std::make_unique<TGuardedApplication>(argc, argv);
  modalTimer_ = new QTimer(qApp);
  modalTimer_->setInterval(20);
  // The unexpected window and the number of ticks it has been seen. The QPointer turns null when
  // the window is deleted, so a new window at the same address is not taken for the old one.
  auto unexpectedSince = std::make_shared<std::pair<QPointer<QWidget>, int>>();
  QObject::connect(modalTimer_, &QTimer::timeout, [this, unexpectedSince] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible())
      return;
    // Only the handler at the front is asked, so windows must come in the order they were armed.
    // One that returns false stays and is asked again at the next tick.
    if (!modalHandlers_.empty() && modalHandlers_.front()(modal)) {
      modalHandlers_.erase(modalHandlers_.begin());
      return;
    }
    // A window nobody expected: after a while it is recorded and closed, so the run goes on.
    if (unexpectedSince->first != modal)
      *unexpectedSince = {modal, 0};
    // 250 ticks of 20 ms are about five seconds. The count goes on after that, so with == a window
    // that stays open is reported once and not at each later tick.
    if (++unexpectedSince->second == 250) {
      ADD_FAILURE() << "an unexpected window \"" << modal->windowTitle().toStdString() << "\": " << WindowText(modal);
      modal->grab().save(QString::fromStdString((shots / "unexpected-window.png").string()));
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
      else
        modal->close();
    }
  });
  modalTimer_->start();

  // Fires when the message loop first runs, inside the WardlightMain call below. Capturing by
  // reference is sound because this function does not return before that call does.
  QTimer::singleShot(0, [&] {
    if (!QTest::qWaitFor([] { return MainForm() != nullptr && MainForm()->isVisible(); }, 60000)) {
      ADD_FAILURE() << "the main window did not show";
    } else {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(MainForm()));
      // Qt does not support exceptions passing through its event loop. Catching them here also
      // lets the run go on to Ctrl+Q.
      try {
        script();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the script raised: " << e.what();
      }
    }
    // Reached whether the script passed, failed or raised, because WardlightMain returns only once
    // the program ends.
    if (MainForm() != nullptr) {
      Press(Qt::Key_Q, Qt::ControlModifier);
      if (!QTest::qWaitFor([] { return MainForm() == nullptr || !MainForm()->isVisible(); }, 20000)) {
        ADD_FAILURE() << "Ctrl+Q did not end the program";
        // The wait failed, so the main form still exists and is visible, and the pointer can be
        // used.
        MainForm()->acExit->trigger();
      }
    }
  });
  const int code = WardlightMain(argc, argv);
  modalTimer_->stop();
  // The timer is a child of the application, so it is deleted and its pointer cleared before the
  // application goes.
  delete modalTimer_;
  modalTimer_ = nullptr;
  // Does nothing when an application already existed, since app is then empty.
  app.reset();
  return code;
}

// Dereferences without a check, so it may only be called while the main form exists, as it does
// when the script starts.
TfmMain& Walkthrough::Main() const
{
  return *MainForm();
}

// An open modal window gets the key. Otherwise the main window is activated, with up to a second
// for that to take effect, and the key goes to the widget with the focus, or to the window itself
// if there is none.
void Walkthrough::Press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
  QWidget* target = QApplication::activeModalWidget();
  if (target == nullptr) {
    Main().activateWindow();
    (void)QTest::qWaitForWindowActive(&Main(), 1000);
    target = QApplication::focusWidget() ? QApplication::focusWidget() : &Main();
  }
  QTest::keyClick(target, key, modifiers);
}

// Only queues the handler; the timer in RunProgram calls it. Arming twice expects two windows, one
// after the other.
void Walkthrough::ArmModal(std::function<bool(QWidget*)> handler)
{
  modalHandlers_.push_back(std::move(handler));
}

// Matches a visible button by its caption without the mnemonic mark, so "&OK" is found as "OK". A
// box without such a button leaves the handler queued. The string behind text must live until the
// box has been answered.
void Walkthrough::AnswerBox(const std::string& buttonCaption, std::string* text)
{
  ArmModal([this, buttonCaption, text](QWidget* box) {
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
      if (ButtonText(*button) != buttonCaption || !button->isVisible())
        continue;
      // Text and picture are taken before the click, which may close the box.
      if (text != nullptr)
        *text = WindowText(box);
      Shot(box, "box-" + std::to_string(++boxCount_));
      QTest::mouseClick(button, Qt::LeftButton);
      return true;
    }
    return false;
  });
}

void Walkthrough::ChooseNext(const fs::path& file, int filterIndex)
{
  ChooserAnswers().push_back({file, filterIndex});
}

::testing::AssertionResult Walkthrough::WaitForChecks(int hosts, int timeoutMs)
{
  // True when no pass is running and each host has a final result. The host count is compared as
  // well, because an empty or half-filled list would otherwise pass the loop below without a host
  // being missed.
  const auto allChecked = [&] {
    bool checking = false;
    int32_t done = 0, total = 0;
    TDateTime due = 0;
    HostManager().GetProgress(checking, done, total, due);
    if (checking)
      return false;
    const std::vector<THostSnapshot> snapshots = HostManager().GetSnapshots();
    if (static_cast<int>(snapshots.size()) != hosts)
      return false;
    for (const THostSnapshot& s : snapshots)
      if (s.LastCheck == 0 || s.Status == TCertStatus::csPending || s.Status == TCertStatus::csChecking)
        return false;
    return true;
  };
  // A new host is checked when it is asked for and again by the pass that finds it never
  // checked: the results count once nothing has been checked for three seconds.
  QElapsedTimer quiet;
  // The stopwatch starts when all hosts are done and is dropped as soon as one is not. If they are
  // done at second 10, a new check starts at 11 and ends at 14, success comes at about 17. These
  // three seconds count towards the time limit.
  if (QTest::qWaitFor(
          [&] {
            if (!allChecked())
              quiet.invalidate();
            else if (!quiet.isValid())
              quiet.start();
            return quiet.isValid() && quiet.elapsed() >= 3000;
          },
          timeoutMs))
    return ::testing::AssertionSuccess();
  // Read again after the time ran out, so the message tells how far the checks had got.
  bool checking = false;
  int32_t done = 0, total = 0;
  TDateTime due = 0;
  HostManager().GetProgress(checking, done, total, due);
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "the checks did not settle within " << timeoutMs << " ms; " << (checking ? "a pass is running, " : "")
          << done << " of " << total << " checked; hosts:";
  for (const THostSnapshot& s : HostManager().GetSnapshots())
    failure << "\n  " << s.DisplayText() << ": " << StatusText(s.Status) << ", last check " << s.LastCheck;
  return failure;
}

// For port 8443 and the first expected host the line is localhost:8443,"Valid site". The name is
// put in quotes as it stands, so it must not contain a quote itself.
std::string Walkthrough::ImportLine(const TExpected& host) const
{
  return "localhost:" + std::to_string(peers.Port(host.Server)) + ",\"" + host.Name + "\"";
}

// Both answers are queued before the action is triggered, the file for the chooser and then the
// click on the result box.
void Walkthrough::ImportHosts(const std::vector<std::string>& lines, std::string* resultText)
{
  const fs::path file = home.Root() / "hosts.csv";
  {
    // The inner block closes the stream, so the whole file is written before the program reads it.
    // Binary mode keeps the line ends exactly as given.
    std::ofstream out(file, std::ios::binary);
    out << "Address,Name\r\n";
    for (const std::string& line : lines)
      out << line << "\r\n";
  }
  ChooseNext(file, 2);
  AnswerBox("OK", resultText);
  Main().acImportHosts->trigger();
}

// For grade A the panel must contain "A Grade A", the badge followed by the start of its
// explanation.
void Walkthrough::ExpectDetailShows(const THostSnapshot& host) const
{
  const std::string detail = DetailText();
  EXPECT_NE(detail.find(host.DisplayText()), std::string::npos) << detail;
  if (host.Grade != '-') {
    EXPECT_NE(detail.find(std::string(1, host.Grade) + " Grade " + host.Grade), std::string::npos)
        << host.DisplayText() << ": " << detail;
  } else {
    // Checked on its own because an empty message would be found in any text, and the next check
    // would then prove nothing.
    EXPECT_FALSE(host.ErrorMessage.empty()) << host.DisplayText();
    EXPECT_NE(detail.find(host.ErrorMessage), std::string::npos) << host.DisplayText() << ": " << detail;
  }
}

// Null when the page holds no such tree; TableRows then returns no rows.
GUI::TBrambleStringTree* Walkthrough::Table() const
{
  return Main().pgTable->findChild<GUI::TBrambleStringTree*>();
}

std::vector<std::string> Walkthrough::TableRows() const
{
  std::vector<std::string> rows;
  if (GUI::TBrambleStringTree* tree = Table())
    tree->GetTextLines(false, rows, -1);
  return rows;
}

// Takes the first visible view of the panel, or returns an empty text when none is visible.
std::string Walkthrough::DetailText() const
{
  for (TQuillonHtmlViewBase* view : HtmlViews(Main().pnDetail))
    if (view->isVisible())
      return ViewText(*view);
  return {};
}

// A null widget skips its own picture, but under X the screen is still taken. A failed widget
// picture fails the case; the result of the screen picture is ignored, so a machine without the
// import program still passes.
void Walkthrough::Shot(QWidget* widget, const std::string& name)
{
  if (widget != nullptr) {
    EXPECT_TRUE(widget->grab().save(QString::fromStdString((shots / (name + ".png")).string()))) << name;
  }
  if (OnX11()) {
    // The screen shows what the windows painted once the X server has taken their last paint:
    // each window paints now, and the round trip returns once the server has handled it.
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible())
        window->repaint();
    QGuiApplication::sync();
    GrabRootWindow(shots / (name + "-screen.png"));
  }
}

// Labels are read only when the HTML views gave no text. Hidden labels are left out, while views
// are read whether visible or not.
std::string WindowText(QWidget* window)
{
  std::string text;
  for (TQuillonHtmlViewBase* view : HtmlViews(window))
    text += (text.empty() ? "" : " ") + ViewText(*view);
  if (text.empty())
    for (QLabel* label : window->findChildren<QLabel*>())
      if (label->isVisible() && !label->text().isEmpty())
        text += (text.empty() ? "" : " ") + FoldSpace(label->text().toStdString());
  return text;
}

// Searches the descendants at any depth, but does not look at the parent itself.
std::vector<TQuillonHtmlViewBase*> HtmlViews(QWidget* parent)
{
  std::vector<TQuillonHtmlViewBase*> views;
  for (QWidget* child : parent->findChildren<QWidget*>())
    if (auto* view = dynamic_cast<TQuillonHtmlViewBase*>(child))
      views.push_back(view);
  return views;
}

// Works in three steps: tags become spaces, entities become characters, and white space is folded.
// "<p>Grade <b>A</b></p>" ends as "Grade A". A '<' without a '>' after it ends the text there.
std::string ViewText(TQuillonHtmlViewBase& view)
{
  const std::string html = view.Core().Lines.Text();
  std::string text;
  for (size_t at = 0; at < html.size();) {
    if (html[at] != '<') {
      text += html[at++];
      continue;
    }
    // A tag is a space; style sheets, scripts and pictures are skipped whole.
    const size_t end = html.find('>', at);
    if (end == std::string::npos)
      break;
    // Collects letters only, so a closing tag, which starts with '/', gets an empty name and
    // simply becomes a space.
    std::string name;
    for (size_t i = at + 1; i < end && std::isalpha(static_cast<unsigned char>(html[i])); ++i)
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[i])));
    at = end + 1;
    if (name == "style" || name == "script" || name == "svg") {
      const size_t close = html.find("</" + name, at);
      at = close == std::string::npos ? html.size() : html.find('>', close) + 1;
    }
    text += ' ';
  }
  // &amp; comes last, so "&amp;lt;" ends as the text "&lt;" and is not decoded a second time to
  // "<". The search goes on behind each inserted character for the same reason.
  for (const auto& [entity, plain] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}})
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + plain.size()))
      text.replace(at, entity.size(), plain);
  return FoldSpace(text);
}

// Menus, modal windows and the main form are left out, and of the other visible windows only those
// with an HTML view inside count.
std::vector<QWidget*> ShownPopups()
{
  std::vector<QWidget*> popups;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w != MainForm() && qobject_cast<QMenu*>(w) == nullptr && !w->isModal() &&
        !HtmlViews(w).empty())
      popups.push_back(w);
  return popups;
}

}  // namespace e2e
