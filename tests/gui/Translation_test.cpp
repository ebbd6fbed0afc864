/*
 * Builds widgets with English texts, switches the interface language and checks the words they
 * show afterwards. Selecting a language changes no widget by itself: a case selects first and then
 * either runs a pass over a widget tree or shows a window while a translating event filter is
 * installed. The selected language is state shared by the whole process, so the fixture saves it
 * before a case and puts it back after. The words of Qt's own dialogs take another path, a
 * catalogue loaded by language name, which is checked on a file dialog.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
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
#include "General.QtTranslation.h"
#include "GUI.CommonTree.h"
#include "GUI.Translation.h"
#include "TestSupport.h"

namespace {

// A free function, so it can be handed over as the callback of a pass. It asks Language() at each
// call, so the same function gives German or English words depending on the language selected at
// that moment.
std::string Translate(const std::string& text)
{
  return Language().Translate(text);
}

// One window with a sample of each kind of text the first case checks. Only the window is held by
// value; the rest are plain pointers to objects that end up below it as Qt children and are
// deleted with it.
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
  GUI::TBrambleStringTree* tree;

  Form()
  {
    window.setWindowTitle("Settings");
    file = window.menuBar()->addMenu("File");
    add = new QAction("Add Host", &window);
    // An action without a tool tip of its own reports one made from its text. Setting it makes it
    // a separate text that has to be translated too.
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
    // The third entry is selected instead of the default first one, so a pass that lost the
    // selection while changing the entries would be noticed.
    combo->addItems({"Valid", "Expired", "Table"});
    combo->setCurrentIndex(2);
    edit = new QLineEdit(central);
    edit->setPlaceholderText("Filter");
    tree = new GUI::TBrambleStringTree(central);
    for (const char* heading : {"Name", "Grade", "Expires"})
      tree->Header().Columns().Add()->SetText(heading);
    // The casts give the list one element type; pointers to different widget classes would not
    // deduce a common one.
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(button), static_cast<QWidget*>(group),
                       static_cast<QWidget*>(tabs), static_cast<QWidget*>(combo), static_cast<QWidget*>(edit),
                       static_cast<QWidget*>(tree)})
      layout->addWidget(w);
    window.setCentralWidget(central);
  }
};

// Reads the headings in index order, so comparing the result with a list checks the number of
// columns as well as their texts.
std::vector<std::string> Headings(GUI::TBrambleStringTree* tree)
{
  std::vector<std::string> texts;
  TBrambleTreeColumns& columns = tree->Header().Columns();
  for (int i = 0; i < columns.Count(); ++i)
    texts.push_back(columns[i]->Text());
  return texts;
}

class Translation : public ::testing::Test {
protected:
  // Qt widgets need an application object, so it is ensured here, before a case's body creates its
  // first widget.
  void SetUp() override
  {
    guitest::EnsureApp();
    saved_ = Language().CurrentLanguage();
  }
  // Also runs after a failed ASSERT, so a case that stops while German is selected does not pass
  // it on to the next.
  void TearDown() override { Language().SelectLanguage(saved_); }

private:
  std::string saved_;
};

// Takes one form through German, a repeated pass, a text set in between, and back to English.
// Apart from the button, nothing refills the form, so the English words at the end must come from
// the last pass.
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
  EXPECT_EQ(Headings(f.tree), (std::vector<std::string>{"Name", "Note", "Läuft ab"}));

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
  // "Help" and not "Cancel": the text set between the passes has replaced the one the button was
  // built with.
  EXPECT_EQ(f.button->text(), "Help");
  EXPECT_EQ(f.combo->itemText(2), "Table");
  EXPECT_EQ(f.combo->currentIndex(), 2);
  EXPECT_EQ(Headings(f.tree), (std::vector<std::string>{"Name", "Grade", "Expires"}));
}

TEST_F(Translation, HeadingsChangeInOneUpdateAndListsMadeTranslatedFollow)
{
  // A list made while German was chosen notes the English headings it was made from.
  Language().SelectLanguage("German");
  Form f;
  TBrambleTreeColumns& columns = f.tree->Header().Columns();
  for (int i = 0; i < columns.Count(); ++i) {
    // A copy, because the next line overwrites the heading and the English text is still needed
    // for the note.
    const std::string english = columns[i]->Text();
    columns[i]->SetText(Translate(english));
    // Ties the column's key to its English source and to the text now shown. For column 1 these
    // are "Grade" and "Note", the pair that lets the pass below bring back "Grade".
    NoteTranslatedText(f.tree, HeaderColumnTextKey(i), english, columns[i]->Text());
  }
  ASSERT_EQ(Headings(f.tree), (std::vector<std::string>{"Name", "Note", "Läuft ab"}));

  // Every heading changes while the columns are held in one update.
  std::vector<int> updateCounts;
  Language().SelectLanguage("English");
  // Records how deep the columns' update is nested each time the pass asks for a word. Three
  // headings give three entries: 1 means an update was open at that moment, and the 0 checked
  // after the pass means it was closed again.
  const TTranslateFunc counting = [&](const std::string& text) {
    updateCounts.push_back(columns.UpdateCount());
    return Translate(text);
  };
  TranslateComponentTree(f.tree, counting);
  EXPECT_EQ(Headings(f.tree), (std::vector<std::string>{"Name", "Grade", "Expires"}));
  ASSERT_EQ(updateCounts.size(), 3u);
  EXPECT_EQ(updateCounts, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(columns.UpdateCount(), 0);
}

// Qt's own file dialog: its words come from Qt's catalogue of the interface language.
TEST_F(Translation, QtsFileDialogSpeaksTheInterfaceLanguage)
{
  // Builds a new dialog at each call, so its buttons get their words from the catalogue loaded by
  // then. If no button box or accept button is found the text stays empty and the comparison
  // fails.
  auto saveButtonText = [] {
    QFileDialog dialog(nullptr, "Save As");
    // A native dialog would not be made of Qt widgets, and there would be no button box to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    auto* box = dialog.findChild<QDialogButtonBox*>();
    QString text;
    if (box != nullptr)
      for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
          text = b->text();
    text.remove('&');
    return text.toStdString();
  };
  wltest::TempDir empty;
  // The order matters a little: the English row follows the French one, so its "Save" also shows
  // that the catalogue loaded before is no longer in use.
  struct Case {
    const char* language;
    std::string folder;  // empty: the system's Qt catalogues
    bool loaded;
    const char* save;
  } cases[] = {
      {"German", "", true, "Speichern"},
      {"French", "", true, "Enregistrer"},
      {"English", "", false, "Save"},
      {"Swedish", "", false, "Save"},              // Qt has no Swedish catalogue: English, quietly
      {"German", empty.Path().string(), false, "Save"},  // no catalogues at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.folder);
    const bool loaded = c.folder.empty() ? LoadQtTranslation(c.language) : LoadQtTranslation(c.language, c.folder);
    EXPECT_EQ(loaded, c.loaded);
    EXPECT_EQ(saveButtonText(), c.save);
  }
  // TearDown only selects the saved language; the Qt catalogue is loaded by a call of its own and
  // is set back here.
  LoadQtTranslation("English");
}

TEST_F(Translation, WindowsAreTranslatedWhenShown)
{
  TFormTranslator translator(Translate);
  // A filter on the application sees the events of every widget, so the dialog below is translated
  // without being passed to the translator.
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
  // Selected while the dialog is hidden: it keeps its German words until the second show brings
  // the English ones back.
  Language().SelectLanguage("English");
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Legend");
  EXPECT_EQ(cancel->text(), "Cancel");
  dialog.hide();
  qApp->removeEventFilter(&translator);
}

}  // namespace
