#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "GuiTestSupport.h"
#include "General.Lang.h"
#include "GUI.Translation.h"

namespace {

std::string Translate(const std::string& text)
{
  return Language().Translate(text);
}

struct Form {
  QMainWindow window;
  QMenu* file;
  QMenu* language;
  QAction* add;
  QAction* german;
  QLabel* label;
  QPushButton* button;
  QGroupBox* group;
  QTabWidget* tabs;
  QComboBox* combo;
  QLineEdit* edit;

  Form()
  {
    window.setWindowTitle("Settings");
    file = window.menuBar()->addMenu("File");
    add = new QAction("Add Host", &window);
    add->setToolTip("Add Host");
    file->addAction(add);
    language = window.menuBar()->addMenu("Language");
    language->setObjectName("miLanguage");
    language->addAction("English");
    german = language->addAction("German");
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    label = new QLabel("Refresh", central);
    button = new QPushButton("Cancel", central);
    group = new QGroupBox("General", central);
    tabs = new QTabWidget(central);
    tabs->addTab(new QWidget, "Table");
    tabs->addTab(new QWidget, "Tiles");
    combo = new QComboBox(central);
    combo->addItems({"Valid", "Expired", "Table"});
    combo->setCurrentIndex(2);
    edit = new QLineEdit(central);
    edit->setPlaceholderText("Filter");
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(button), static_cast<QWidget*>(group),
                       static_cast<QWidget*>(tabs), static_cast<QWidget*>(combo), static_cast<QWidget*>(edit)})
      layout->addWidget(w);
    window.setCentralWidget(central);
  }
};

class Translation : public ::testing::Test {
protected:
  void SetUp() override
  {
    guitest::EnsureApp();
    saved_ = Language().CurrentLanguage();
  }
  void TearDown() override { Language().SelectLanguage(saved_); }

private:
  std::string saved_;
};

TEST_F(Translation, GermanThenEnglishAgainWithoutRestart)
{
  Form f;
  Language().SelectLanguage("German");
  TranslateComponentTree(&f.window, Translate);
  EXPECT_EQ(f.window.windowTitle(), "Einstellungen");
  EXPECT_EQ(f.file->title(), "Datei");
  EXPECT_EQ(f.add->text(), "Host hinzufügen");
  EXPECT_EQ(f.add->toolTip(), "Host hinzufügen");
  EXPECT_EQ(f.language->title(), "Language");  // the Language menu stays English
  EXPECT_EQ(f.german->text(), "German");
  EXPECT_EQ(f.label->text(), "Aktualisieren");
  EXPECT_EQ(f.button->text(), "Abbrechen");
  EXPECT_EQ(f.group->title(), "Allgemein");
  EXPECT_EQ(f.tabs->tabText(1), "Kacheln");
  EXPECT_EQ(f.combo->itemText(0), "Gültig");
  EXPECT_EQ(f.combo->currentIndex(), 2);
  EXPECT_EQ(f.edit->placeholderText(), "Filter");

  // A second pass changes nothing; a text the program set since is the new source.
  TranslateComponentTree(&f.window, Translate);
  EXPECT_EQ(f.label->text(), "Aktualisieren");
  f.button->setText("Help");
  TranslateComponentTree(&f.window, Translate);
  EXPECT_EQ(f.button->text(), "Hilfe");

  Language().SelectLanguage("English");
  TranslateComponentTree(&f.window, Translate);
  EXPECT_EQ(f.window.windowTitle(), "Settings");
  EXPECT_EQ(f.add->text(), "Add Host");
  EXPECT_EQ(f.label->text(), "Refresh");
  EXPECT_EQ(f.button->text(), "Help");
  EXPECT_EQ(f.combo->itemText(2), "Table");
  EXPECT_EQ(f.combo->currentIndex(), 2);
}

TEST_F(Translation, WindowsAreTranslatedWhenShown)
{
  TFormTranslator translator(Translate);
  qApp->installEventFilter(&translator);
  Language().SelectLanguage("German");
  QDialog dialog;
  dialog.setWindowTitle("Legend");
  auto* ok = new QPushButton("OK", &dialog);
  auto* cancel = new QPushButton("Cancel", &dialog);
  (void)ok;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Legende");
  EXPECT_EQ(cancel->text(), "Abbrechen");
  dialog.hide();
  Language().SelectLanguage("English");
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Legend");
  EXPECT_EQ(cancel->text(), "Cancel");
  dialog.hide();
  qApp->removeEventFilter(&translator);
}

}  // namespace
