#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <stdexcept>

#include "Base.SysUtils.h"
#include "GUI.Commands.h"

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

}  // namespace
