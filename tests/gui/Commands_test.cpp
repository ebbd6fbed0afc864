#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Base.SysUtils.h"
#include "GUI.Commands.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"

namespace {

TEST(Commands, GuardShowsTheMessageAndGoesOn)
{
  std::vector<std::string> shown;
  SetCommandErrorHandler([&](const std::string& m) { shown.push_back(m); });
  EXPECT_TRUE(RunGuarded([] {}));
  EXPECT_FALSE(RunGuarded([] { throw EConvertError("'x' is not a valid integer value"); }));
  EXPECT_FALSE(RunGuarded([] { throw 42; }));
  // A handler that fails itself does not take the program down.
  SetCommandErrorHandler([](const std::string&) { throw std::runtime_error("box failed"); });
  EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("first"); }));
  SetCommandErrorHandler(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"'x' is not a valid integer value", "Unknown error"}));
}

// Commands run through the guard where they are connected; an exception that still escapes an
// event handler is caught by the application's event delivery.
class TThrowingWidget : public QWidget {
public:
  bool event(QEvent* e) override
  {
    if (e->type() == QEvent::User)
      throw std::runtime_error("handler failed");
    return QWidget::event(e);
  }
};

TEST(Commands, ThrowingCommandsLeaveTheProgramRunning)
{
  static int argc = 1;
  static char name[] = "tests_gui";
  static char* argv[] = {name, nullptr};
  // The program's own application, made by this case: in a process of its own.
  if (!guitest::RunsInANewProcess())
    return;
  ASSERT_EQ(QApplication::instance(), nullptr) << "each test runs in its own process";
  TGuardedApplication app(argc, argv);
  std::vector<std::string> shown;
  SetCommandErrorHandler([&](const std::string& m) { shown.push_back(m); });
  QPushButton button("Go");
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] {
    RunGuarded([&] {
      ++clicks;
      throw std::runtime_error("command failed");
    });
  });
  button.show();
  QTest::mouseClick(&button, Qt::LeftButton);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks, 2);
  TThrowingWidget widget;
  QEvent user(QEvent::User);
  EXPECT_FALSE(QCoreApplication::sendEvent(&widget, &user));
  EXPECT_EQ(shown, (std::vector<std::string>{"command failed", "command failed", "handler failed"}));
  SetCommandErrorHandler(nullptr);
}

TEST(Commands, FilterTextsAndTheChosenFilter)
{
  const QStringList filters = NameFiltersFromFilter(
      "Text files (*.txt)|*.txt|CSV files (*.csv)|*.csv|Web pages|*.htm;*.html|All files (*.*)|*.*");
  EXPECT_EQ(filters, (QStringList{"Text files (*.txt)", "CSV files (*.csv)", "Web pages (*.htm *.html)",
                                  "All files (*)"}));
  EXPECT_EQ(FilterIndexOf(filters, "CSV files (*.csv)"), 2);
  EXPECT_EQ(FilterIndexOf(filters, "nothing"), 1);
  EXPECT_TRUE(NameFiltersFromFilter("").isEmpty());
  EXPECT_EQ(NameFiltersFromFilter("Odd|"), QStringList{"Odd ()"});

  struct Case {
    const char* name;
    const char* ext;
    const char* result;
  } cases[] = {{"/tmp/report", "json", "/tmp/report.json"},
               {"/tmp/report.htm", "json", "/tmp/report.htm"},
               {"/tmp/my.dir/report", "csv", "/tmp/my.dir/report.csv"},
               {"/tmp/.hidden", "txt", "/tmp/.hidden.txt"},
               {"report", "", "report"},
               {"", "txt", ""}};
  for (const Case& c : cases)
    EXPECT_EQ(AddDefaultExt(c.name, c.ext), c.result) << c.name;
}

TEST(Commands, InjectedChooser)
{
  SetFileChooser([](TFileDialogSpec& spec) {
    EXPECT_EQ(spec.Title, "Save As");
    spec.FileName = "/tmp/out";
    spec.FilterIndex = 3;
    return true;
  });
  TFileDialogSpec spec;
  spec.Save = true;
  spec.Title = "Save As";
  spec.DefaultExt = "csv";
  EXPECT_TRUE(ChooseFile(spec));
  EXPECT_EQ(spec.FileName, "/tmp/out.csv");
  EXPECT_EQ(spec.FilterIndex, 3);
  SetFileChooser([](TFileDialogSpec&) { return false; });
  TFileDialogSpec cancelled;
  EXPECT_FALSE(ChooseFile(cancelled));
  SetFileChooser(nullptr);
}

TEST(Commands, ASavedNameTakesTheChosenFileTypesExtension)
{
  TFileDialogSpec spec;
  spec.Save = true;
  spec.Filter = "HTML (*.htm)|*.htm|CSV (*.csv)|*.csv|All files (*.*)|*.*|Web pages|*.htm;*.html|Odd|*";
  spec.DefaultExt = "htm";
  const std::pair<int, const char*> cases[] = {{1, "htm"}, {2, "csv"}, {3, "htm"}, {4, "htm"},
                                               {5, "htm"}, {0, "htm"}, {9, "htm"}};
  for (auto [index, ext] : cases) {
    spec.FilterIndex = index;
    EXPECT_EQ(SaveExtension(spec), ext) << index;
  }

  // Through the command's chooser: CSV chosen, a name typed without an extension.
  SetFileChooser([](TFileDialogSpec& chosen) {
    chosen.FileName = "/tmp/hosts";
    chosen.FilterIndex = 2;
    return true;
  });
  spec.FileName.clear();
  EXPECT_TRUE(ChooseFile(spec));
  EXPECT_EQ(spec.FileName, "/tmp/hosts.csv");
  SetFileChooser(nullptr);
}

// The program's own file dialog: a name typed without an extension, whose file with the
// extension exists already, is asked about before it is replaced.
TEST(Commands, TheSaveDialogAsksAboutTheFileItWillWrite)
{
  guitest::EnsureApp();
  wltest::TempDir dir;
  std::ofstream(dir / "report.htm") << "old report";
  TFileDialogSpec spec;
  spec.Save = true;
  spec.Title = "Save As";
  spec.Filter = "HTML (*.htm)|*.htm|CSV (*.csv)|*.csv";
  spec.FilterIndex = 1;
  spec.DefaultExt = "htm";
  spec.FileName = (dir / "report").string();

  std::string question;
  int accepts = 0;
  QTimer boxes;  // answers the question, inside the dialog's own check
  QObject::connect(&boxes, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      question = box->text().toStdString();
      box->button(QMessageBox::No)->click();
    }
  });
  QTimer dialogs;  // confirms the typed name once, then cancels
  QObject::connect(&dialogs, &QTimer::timeout, [&] {
    if (auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      auto* types = fd->findChild<QComboBox*>("fileTypeCombo");
      if (accepts == 0 && types != nullptr && spec.FileName.ends_with("fresh")) {
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Down);  // the user picks the second type
        EXPECT_EQ(fd->defaultSuffix(), "csv");
      }
      if (accepts++ == 0)
        QMetaObject::invokeMethod(fd, "accept");
      else
        fd->reject();
    }
  });
  boxes.start(20);
  dialogs.start(20);
  const bool chosen = ChooseFile(spec);
  boxes.stop();
  dialogs.stop();
  EXPECT_NE(question.find("report.htm"), std::string::npos) << question;
  EXPECT_FALSE(chosen);  // "No": nothing chosen, the old report stays
  EXPECT_EQ(wltest::ReadFileText(dir / "report.htm"), "old report");

  // A new name, CSV picked in the dialog: chosen at once, with the CSV extension.
  spec.FilterIndex = 1;
  spec.FileName = (dir / "fresh").string();
  accepts = 0;
  question.clear();
  boxes.start(20);
  dialogs.start(20);
  EXPECT_TRUE(ChooseFile(spec));
  boxes.stop();
  dialogs.stop();
  EXPECT_EQ(question, "");
  EXPECT_EQ(spec.FileName, (dir / "fresh.csv").string());
  EXPECT_EQ(spec.FilterIndex, 2);
}

}  // namespace
