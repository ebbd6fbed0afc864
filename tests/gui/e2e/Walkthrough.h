// The program's start-up function run in this process and driven as a user drives it: keys
// through QTest, dialogs answered by clicking their buttons, files picked through the program's
// file chooser. Each case starts the program in a new user's home (one start per process: the
// settings store and the database live as long as the process) with a loopback server of every
// kind, runs its script from inside the program's message loop and ends it with Ctrl+Q.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common.Types.h"
#include "Core.Snapshot.h"
#include "E2eSupport.h"
#include "StatusPeers.h"

class TfmMain;
class TQuillonHtmlViewBase;
namespace GUI {
class TBrambleStringTree;
}

namespace e2e {

using Kind = wltest::StatusPeerSet::TKind;

// What a user should see for each server once it was checked.
struct TExpected {
  Kind Server;
  const char* Name;  // the display name the host gets
  TCertStatus Status;
  char Grade;
};
const std::vector<TExpected>& ExpectedHosts();

class Walkthrough : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program; the script runs once its message loop runs. The program's exit code
  // comes back.
  int RunProgram(const std::function<void()>& script);

  TfmMain& Main() const;
  // Presses a key (with modifiers) in the main window, as the user does.
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // The next modal window of the given type is handed to the action once it shows; the action
  // closes it. Call before the command that opens it.
  template <class T>
  void WhenShown(std::function<void(T&)> action)
  {
    ArmModal([action](QWidget* w) {
      if (T* t = dynamic_cast<T*>(w)) {
        action(*t);
        return true;
      }
      return false;
    });
  }
  // The next message box: its text is recorded and the button with this caption clicked.
  void AnswerBox(const std::string& buttonCaption, std::string* text = nullptr);
  // The next file dialog answers with this file and filter index (1-based).
  void ChooseNext(const fs::path& file, int filterIndex = 1);

  // Waits while the program runs until every host has been checked (no check running, every
  // host with a result); when the time runs out, a failure that tells what each host was left at.
  // The nine hosts are checked by the sanitized program, often twice (see WaitForChecks): on a
  // saturated machine that has outlasted two minutes, so the limit is five, well inside the
  // test's own ten.
  ::testing::AssertionResult WaitForChecks(int hosts, int timeoutMs = 300000);
  // Writes the lines to a file of the home and answers the import's file dialog and result box.
  void ImportHosts(const std::vector<std::string>& lines, std::string* resultText = nullptr);
  // The import file's line for an expected host.
  std::string ImportLine(const TExpected& host) const;

  // What the views show.
  GUI::TBrambleStringTree* Table() const;
  std::vector<std::string> TableRows() const;  // each row's cells joined by tabs
  std::string DetailText() const;               // the detail panel's text without markup
  // The detail panel names the host and shows its grade badge with the grade's explanation, or
  // for a host without a grade the check's error.
  void ExpectDetailShows(const THostSnapshot& host) const;
  // A picture of a widget for people, in the case's screenshot folder; under X also the screen.
  void Shot(QWidget* widget, const std::string& name);

  UserHome home;
  wltest::StatusPeerSet peers;
  fs::path shots;

private:
  void ArmModal(std::function<bool(QWidget*)> handler);
  std::vector<std::function<bool(QWidget*)>> modalHandlers_;
  QTimer* modalTimer_ = nullptr;
  int boxCount_ = 0;
};

// What a window says: its HTML views' text, else its labels' text.
std::string WindowText(QWidget* window);
// The HTML views inside a window, in creation order.
std::vector<TQuillonHtmlViewBase*> HtmlViews(QWidget* parent);
// The text of an HTML view's page without its markup, white space folded.
std::string ViewText(TQuillonHtmlViewBase& view);
// The HTML view windows other than the main window that are shown now (pop-ups).
std::vector<QWidget*> ShownPopups();

}  // namespace e2e
