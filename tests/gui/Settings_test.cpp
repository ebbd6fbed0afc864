/*
 * Drives the settings dialog against the program's own settings, database and autostart entry,
 * from the defaults through OK and Cancel to the tile preview and the German captions. These are
 * shared by the whole process, so the fixture puts them back to a known state before and after
 * each test. Stored values are read through a second store on the same database, so a change made
 * in memory alone does not pass for a saved one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "GuiTestSupport.h"
#include "General.Lang.h"
#include "GUI.Translation.h"
#include "Core.AutoStart.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "OSUtil.h"
#include "GUI.Settings.h"

namespace fs = std::filesystem;

namespace {

// A setting that a test changes has to be listed here, or its value is carried into the next test.
const char* const Keys[] = {"START_MINIMISED", "MINIMISE_TO_TRAY", "CHECK_INTERVAL", "TIMEOUT",
                            "DATA_RETENTION_DAYS", "ALERT_NOTIFICATIONS", "ALERT_ON_EXPIRING", "ALERT_ON_EXPIRED",
                            "ALERT_ON_ERROR", "ALERT_ON_RECOVERY", "TILE_SIZE", "DARK_MODE", "COLOR_SCHEME"};

// What the database holds, read by a fresh store.
std::string Stored(const char* key)
{
  TSettingsManager fresh(DB());
  return fresh.GetString(key, "<none>");
}

class SettingsDialog : public ::testing::Test {
protected:
  // Also called inside a test, to start each case of a table from cleared settings.
  void SetUp() override
  {
    guitest::EnsureApp();
    for (const char* key : Keys)
      Settings().SetString(key, "");
    Settings().Save();
    AutoStart().SetEnabled(false);
    // The light colour is what makes Citrus the scheme in use; a dark one such as 0x101010 makes
    // it Sunset.
    SetSystemWindowColor(0xFFFFFF);
  }
  void TearDown() override { SetUp(); }
};

TEST_F(SettingsDialog, DefaultsShown)
{
  TfmSettings d(nullptr);
  EXPECT_FALSE(d.cbStartMinimised->isChecked());
  EXPECT_FALSE(d.cbStartWithSystem->isChecked());
  EXPECT_FALSE(d.cbMinimiseToTray->isChecked());
  EXPECT_EQ(d.cbCheckInterval->currentText(), "Every 24 hours");
  EXPECT_EQ(d.seTimeout->value(), 30);
  EXPECT_EQ(d.cbRetention->currentText(), "90 days");
  EXPECT_TRUE(d.cbAlertNotifications->isChecked());
  EXPECT_TRUE(d.cbAlertOnExpiring->isChecked());
  EXPECT_TRUE(d.cbAlertOnExpired->isChecked());
  EXPECT_TRUE(d.cbAlertOnError->isChecked());
  EXPECT_FALSE(d.cbAlertOnRecovery->isChecked());
  EXPECT_TRUE(d.rbTileMedium->isChecked());
  EXPECT_TRUE(d.rbThemeSystem->isChecked());
  EXPECT_EQ(d.cbColorScheme->currentText(), "Citrus");  // the scheme in use with a light system look
  d.show();
  d.pcSettings->setCurrentIndex(2);
  QApplication::processEvents();
  fs::create_directories("screenshots");
  EXPECT_TRUE(d.grab().save("screenshots/settings-appearance.png"));
  d.pcSettings->setCurrentIndex(0);
  QApplication::processEvents();
  EXPECT_TRUE(d.grab().save("screenshots/settings-general.png"));
}

TEST_F(SettingsDialog, MappingsShownAndStored)
{
  // One hour goes to the first entry, 12 and 24 hours to the second and third, and a single
  // millisecond over 24 hours already to the fourth. Index -1, which a combo box gives with
  // nothing chosen, counts as 24 hours.
  EXPECT_EQ(IntervalToIndex(3600000), 0);
  EXPECT_EQ(IntervalToIndex(43200000), 1);
  EXPECT_EQ(IntervalToIndex(86400000), 2);
  EXPECT_EQ(IntervalToIndex(86400001), 3);
  EXPECT_EQ(IndexToInterval(-1), 86400000);
  // Saving an untouched dialog rewrites a stored value that its controls cannot show. One hour
  // (3600000) falls to the first interval entry and comes back as that entry's six hours
  // (21600000); a time-out of 2500 ms comes back as 5000, and 8 days of retention as 30. Values
  // the controls can show, such as 45000 ms, stay as they are.
  struct Case {
    const char* key;
    const char* stored;
    const char* after;  // what OK stores
  } cases[] = {
      {"CHECK_INTERVAL", "3600000", "21600000"},
      {"CHECK_INTERVAL", "172800000", "172800000"},
      {"TIMEOUT", "2500", "5000"},
      {"TIMEOUT", "45000", "45000"},
      {"DATA_RETENTION_DAYS", "0", "0"},
      {"DATA_RETENTION_DAYS", "365", "0"},
      {"DATA_RETENTION_DAYS", "8", "30"},
      {"TILE_SIZE", "7", "1"},
      {"DARK_MODE", "0", "0"},
      // Names are matched exactly where the tiles look them up: "ocean" is no scheme, the tiles show
      // the default, and so does the dialog.
      {"COLOR_SCHEME", "ocean", "Citrus"},
      {"COLOR_SCHEME", "Ocean", "Ocean"},
      {"COLOR_SCHEME", "Nope", "Citrus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
    SetUp();
    Settings().SetString(c.key, c.stored);
    TfmSettings d(nullptr);
    d.SaveSettings();
    EXPECT_TRUE(d.Saved);
    EXPECT_EQ(Stored(c.key), c.after);
  }
  // With a dark system look and no scheme stored, the scheme in use is Sunset: OK keeps it.
  SetUp();
  // Set before the dialog is made, because the scheme is already chosen when the constructor
  // returns.
  SetSystemWindowColor(0x101010);
  TfmSettings dark(nullptr);
  EXPECT_EQ(dark.cbColorScheme->currentText(), "Sunset");
}

TEST_F(SettingsDialog, OkCancelRestartPromptAndTheAutostartEntry)
{
  int asked = 0;
  auto ask = [&] { ++asked; };
  // ShowSettingsDialog does not return until the dialog is closed, so the click is queued first.
  // The timer fires once the dialog's own event loop runs, when it is the active modal widget.
  QTimer::singleShot(0, [] {
    auto* d = dynamic_cast<TfmSettings*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->cbMinimiseToTray->setChecked(true);
    QTest::mouseClick(d->btCancel, Qt::LeftButton);
  });
  EXPECT_FALSE(ShowSettingsDialog(nullptr, ask));
  EXPECT_EQ(Stored("MINIMISE_TO_TRAY"), "<none>");

  QTimer::singleShot(0, [] {
    auto* d = dynamic_cast<TfmSettings*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->cbStartWithSystem->setChecked(true);
    QTest::mouseClick(d->btOK, Qt::LeftButton);
  });
  EXPECT_TRUE(ShowSettingsDialog(nullptr, ask));
  EXPECT_EQ(asked, 0);  // the theme did not change
  EXPECT_TRUE(fs::exists(TAutoStart::EntryPath()));
  // OK stores the theme even when it was not touched; the system choice, checked by default, is
  // stored as 2.
  EXPECT_EQ(Stored("DARK_MODE"), "2");

  QTimer::singleShot(0, [] {
    auto* d = dynamic_cast<TfmSettings*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    // A changed theme is what makes the callback run, once; the autostart box alone left the count
    // at 0 above.
    d->rbThemeDark->setChecked(true);
    d->cbStartWithSystem->setChecked(false);
    QTest::mouseClick(d->btOK, Qt::LeftButton);
  });
  EXPECT_TRUE(ShowSettingsDialog(nullptr, ask));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(fs::exists(TAutoStart::EntryPath()));
}

TEST_F(SettingsDialog, AFailingAutostartEntrySavesNothing)
{
  // A file where the autostart folder should be: the entry cannot be written.
  const fs::path folder = TAutoStart::EntryPath().parent_path();
  fs::remove_all(folder);
  std::ofstream(folder.string()) << "in the way";
  TfmSettings d(nullptr);
  // Two ordinary settings are changed along with the autostart box, so that there is something to
  // hold back when the entry cannot be written.
  d.cbStartMinimised->setChecked(true);
  d.cbStartWithSystem->setChecked(true);
  d.cbMinimiseToTray->setChecked(true);
  EXPECT_THROW(d.SaveSettings(), EAutoStartError);
  EXPECT_FALSE(d.Saved);
  EXPECT_FALSE(Settings().GetBool("START_MINIMISED", false));  // not left changed in memory
  EXPECT_FALSE(Settings().GetBool("MINIMISE_TO_TRAY", false));
  Settings().Save();  // a later save stores nothing of it
  EXPECT_EQ(Stored("START_MINIMISED"), "<none>");
  // The blocking file has to go before TearDown, which works on the autostart entry again, and
  // before later tests that write one.
  fs::remove(folder);
}

TEST_F(SettingsDialog, PreviewFollowsSchemeAndSize)
{
  TfmSettings d(nullptr);
  d.show();
  d.pcSettings->setCurrentIndex(2);
  QApplication::processEvents();
  EXPECT_EQ(d.pbPreview->size(), QSize(188, 118));
  d.rbTileLarge->setChecked(true);
  // The size follows the radio button at once, with no events processed in between; the repainted
  // picture needs the event loop first.
  EXPECT_EQ(d.pbPreview->size(), QSize(248, 158));
  QApplication::processEvents();
  // Both pictures are taken at the large size, so they differ by the scheme alone and pixel (40,
  // 70) is the same spot in each.
  const QImage citrus = d.pbPreview->grab().toImage();
  d.cbColorScheme->setCurrentText("Sunset");
  QApplication::processEvents();
  const QImage sunset = d.pbPreview->grab().toImage();
  EXPECT_NE(citrus, sunset);
  EXPECT_EQ(sunset.pixelColor(40, 70), QColor(0, 0, 0));  // Sunset's black face
  EXPECT_EQ(citrus.pixelColor(40, 70), QColor(0x80, 0x80, 0x80));
}

TEST_F(SettingsDialog, TranslatedCaptionsAreShownWhole)
{
  // The form is translated as it is shown; the hand-placed labels and radio buttons then carry
  // longer German texts than the English ones they were sized for.
  TFormTranslator translator([](const std::string& text) { return Language().Translate(text); });
  qApp->installEventFilter(&translator);
  const std::string saved = Language().CurrentLanguage();
  Language().SelectLanguage("German");
  // Puts things back even when an ASSERT leaves the test early. Declared after the translator and
  // before the dialog, it runs once the dialog is gone and while the filter it removes still
  // exists.
  struct Restore {
    QObject* filter;
    std::string language;
    ~Restore()
    {
      qApp->removeEventFilter(filter);
      Language().SelectLanguage(language);
    }
  } restore{&translator, saved};

  TfmSettings d(nullptr);
  d.show();
  d.pcSettings->setCurrentIndex(2);
  QApplication::processEvents();
  fs::create_directories("screenshots");
  EXPECT_TRUE(d.grab().save("screenshots/settings-appearance-german.png"));
  d.pcSettings->setCurrentIndex(0);
  QApplication::processEvents();
  EXPECT_TRUE(d.grab().save("screenshots/settings-general-german.png"));

  // Asserted, not just expected: with English texts still in place, the width checks below would
  // say nothing about the longer captions.
  ASSERT_NE(d.lbTimeout->text(), "Timeout (seconds)");  // the German texts are in place
  ASSERT_NE(d.rbThemeDark->text(), "Dark");
  // A widget narrower than its size hint would cut its caption off.
  for (QWidget* w : std::initializer_list<QWidget*>{d.lbCheckInterval, d.lbTimeout, d.lbRetention, d.rbTileSmall,
                                                    d.rbTileMedium, d.rbTileLarge, d.rbThemeLight, d.rbThemeDark,
                                                    d.rbThemeSystem})
    EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
  // The label ends before its control; each radio button before the next column.
  for (auto [label, control] : {std::pair<QWidget*, QWidget*>{d.lbCheckInterval, d.cbCheckInterval},
                                {d.lbTimeout, d.seTimeout}, {d.lbRetention, d.cbRetention}})
    EXPECT_LT(label->geometry().right(), control->x()) << label->objectName().toStdString();
  const QRadioButton* rows[2][3] = {{d.rbTileSmall, d.rbTileMedium, d.rbTileLarge},
                                    {d.rbThemeLight, d.rbThemeDark, d.rbThemeSystem}};
  // QRect::right() is x + width - 1, so neighbours may touch but not overlap: a button at 10 with
  // width 50 ends at 59, and the next may start at 60. The last column has no neighbour to check.
  for (auto& row : rows)
    for (int col = 0; col < 2; ++col)
      EXPECT_LT(row[col]->geometry().right(), row[col + 1]->x()) << row[col]->objectName().toStdString();
}

}  // namespace
