/*
 * Builds the settings dialog in code, fills it from the settings store and the autostart entry,
 * and writes both back after OK. The four conversion functions at the top tie stored values to
 * list positions and must stay in step with the combo boxes' item order. The constructor loads the
 * values before it makes the preview and connects the signals that redraw it; after that, a change
 * of tile size or scheme lays the preview out again and repaints it. OK merely closes the dialog:
 * ShowSettingsDialog does the saving and opens the same dialog again until the save succeeds or
 * the user cancels.
 */
#include "GUI.Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <initializer_list>

#include "Base.DateUtils.h"
#include "Common.ColorSchemes.h"
#include "Core.AutoStart.h"
#include "Core.Settings.h"
#include "GUI.CanvasUtils.h"
#include "GUI.Commands.h"
#include "GUI.TilesView.h"
#include "Quillon.DrawingCanvas.h"

// Rounds a stored interval up to the next one offered, so a value between two entries still
// selects something: 7 hours (25200000) is past 21600000 and gives index 1, 12 hours. Anything
// above 24 hours gives index 3.
int IntervalToIndex(int64_t ms)
{
  if (ms <= 21600000)
    return 0;
  if (ms <= 43200000)
    return 1;
  if (ms > 86400000)
    return 3;
  return 2;
}

int64_t IndexToInterval(int index)
{
  switch (index) {
    case 0: return 21600000;
    case 1: return 43200000;
    case 3: return 172800000;
    // Covers index 2 and also the -1 of a combo box without a selection, so 24 hours is the
    // fallback.
    default: return 86400000;
  }
}

int RetentionToIndex(int32_t days)
{
  // Zero and below stand for "Forever" and must be tested first: they would also pass the test for
  // 7 days and turn unlimited retention into the shortest one.
  if (days <= 0)
    return 3;
  if (days <= 7)
    return 0;
  if (days <= 30)
    return 1;
  if (days <= 90)
    return 2;
  // Longer than 90 days fits no entry but "Forever": 365 gives index 3, which IndexToRetention
  // turns into 0 on saving.
  return 3;
}

int32_t IndexToRetention(int index)
{
  switch (index) {
    case 0: return 7;
    case 1: return 30;
    case 3: return 0;
    default: return 90;
  }
}

namespace {

// Passes its paint event on to the form, which holds the bitmap and the choices the picture
// depends on. PaintPreview opens a painter on this widget, which Qt allows only while the widget's
// paint event runs.
class TPreviewBox : public QWidget {
public:
  TPreviewBox(TfmSettings& form, QWidget* parent) : QWidget(parent), form_(form) { setObjectName("pbPreview"); }

protected:
  void paintEvent(QPaintEvent*) override { form_.PaintPreview(); }

private:
  TfmSettings& form_;
};

// Leaves the group without a layout of its own: the caller adds one, or places the children by
// hand and sets a minimum height.
QGroupBox* Group(const char* name, const char* caption, QWidget* sheet, QVBoxLayout* sheetLayout)
{
  auto* g = new QGroupBox(caption, sheet);
  g->setObjectName(name);
  sheetLayout->addWidget(g);
  return g;
}

QCheckBox* Check(const char* name, const char* caption, QWidget* parent, QVBoxLayout* layout, int indent = 0)
{
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  if (indent > 0) {
    // A box layout cannot indent a single widget, so the spacing and the box share a row of their
    // own.
    auto* row = new QHBoxLayout;
    row->addSpacing(indent);
    row->addWidget(c);
    layout->addLayout(row);
  } else {
    layout->addWidget(c);
  }
  return c;
}

// A label at the left and a control at x 200, 230 wide.
template <class T>
T* LabelledRow(const char* labelName, const char* caption, QLabel*& label, const char* name, QWidget* parent,
               QVBoxLayout* layout)
{
  auto* row = new QWidget(parent);
  // The label and the control are placed by hand, so the row has no layout to report a size;
  // without this minimum the sheet's layout could squeeze it flat.
  row->setMinimumHeight(27);
  label = new QLabel(caption, row);
  label->setObjectName(labelName);
  label->move(0, 4);
  auto* control = new T(row);
  control->setObjectName(name);
  control->setGeometry(200 - 22, 0, 230, 25);
  layout->addWidget(row);
  return control;
}

QRadioButton* Radio(const char* name, const char* caption, QWidget* parent, int x)
{
  auto* r = new QRadioButton(caption, parent);
  r->setObjectName(name);
  r->move(x, 24);
  // No layout sizes these buttons, so the width has to be taken from the caption here, and again
  // in showEvent once the caption may have changed.
  r->adjustSize();
  return r;
}

}  // namespace

TfmSettings::TfmSettings(QWidget* owner) : QDialog(owner), bitmap_(GetSharedCanvas())
{
  setObjectName("fmSettings");
  setWindowTitle("Settings");
  setFixedSize(480, 480);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  pcSettings = new QTabWidget(this);
  pcSettings->setObjectName("pcSettings");
  // The stretch gives the tabs all the height the button row leaves: 480 less 50 is 430.
  outer->addWidget(pcSettings, 1);

  // General
  auto* general = new QWidget;
  general->setObjectName("tsGeneral");
  auto* gl = new QVBoxLayout(general);
  gl->setContentsMargins(10, 10, 10, 10);
  gl->setSpacing(10);
  auto* startup = Group("gbStartup", "Startup", general, gl);
  auto* sl = new QVBoxLayout(startup);
  cbStartMinimised = Check("cbStartMinimised", "Start minimised", startup, sl);
  cbStartWithSystem = Check("cbStartWithSystem", "Start with system", startup, sl);
  cbMinimiseToTray = Check("cbMinimiseToTray", "Minimise to tray", startup, sl);
  auto* checks = Group("gbCheckSettings", "Check Settings", general, gl);
  auto* cl = new QVBoxLayout(checks);
  cbCheckInterval =
      LabelledRow<QComboBox>("lbCheckInterval", "Check interval", lbCheckInterval, "cbCheckInterval", checks, cl);
  cbCheckInterval->addItems({"Every 6 hours", "Every 12 hours", "Every 24 hours", "Every 48 hours"});
  seTimeout = LabelledRow<QSpinBox>("lbTimeout", "Timeout (seconds)", lbTimeout, "seTimeout", checks, cl);
  // The spin box clamps what LoadSettings gives it to this range: a stored 2000 ms becomes 2, is
  // shown as 5 and is saved as 5000.
  seTimeout->setRange(5, 120);
  seTimeout->setValue(30);
  auto* data = Group("gbData", "Data", general, gl);
  auto* dl = new QVBoxLayout(data);
  cbRetention = LabelledRow<QComboBox>("lbRetention", "Data retention", lbRetention, "cbRetention", data, dl);
  cbRetention->addItems({"7 days", "30 days", "90 days", "Forever"});
  gl->addStretch(1);
  pcSettings->addTab(general, "General");

  // Notifications
  auto* notes = new QWidget;
  notes->setObjectName("tsNotifications");
  auto* nl = new QVBoxLayout(notes);
  nl->setContentsMargins(10, 10, 10, 10);
  auto* desktop = Group("gbNotifications", "Desktop Notifications", notes, nl);
  auto* dnl = new QVBoxLayout(desktop);
  cbAlertNotifications = Check("cbAlertNotifications", "Show desktop notifications", desktop, dnl);
  cbAlertOnExpiring = Check("cbAlertOnExpiring", "Certificate expiring soon", desktop, dnl, 20);
  cbAlertOnExpired = Check("cbAlertOnExpired", "Certificate expired", desktop, dnl, 20);
  cbAlertOnError = Check("cbAlertOnError", "Connection errors", desktop, dnl, 20);
  cbAlertOnRecovery = Check("cbAlertOnRecovery", "Host recovery", desktop, dnl, 20);
  nl->addStretch(1);
  pcSettings->addTab(notes, "Notifications");

  // Appearance
  auto* look = new QWidget;
  look->setObjectName("tsAppearance");
  auto* al = new QVBoxLayout(look);
  al->setContentsMargins(10, 10, 10, 10);
  al->setSpacing(10);
  auto* tiles = Group("gbTileSize", "Tile Size", look, al);
  // The radio buttons inside are not in a layout, so the group must be told how much height they
  // need.
  tiles->setMinimumHeight(56);
  rbTileSmall = Radio("rbTileSmall", "Small", tiles, 12);
  rbTileMedium = Radio("rbTileMedium", "Medium", tiles, 100);
  rbTileLarge = Radio("rbTileLarge", "Large", tiles, 200);
  rbTileMedium->setChecked(true);
  auto* theme = Group("gbTheme", "Theme", look, al);
  theme->setMinimumHeight(56);
  rbThemeLight = Radio("rbThemeLight", "Light", theme, 12);
  rbThemeDark = Radio("rbThemeDark", "Dark", theme, 100);
  rbThemeSystem = Radio("rbThemeSystem", "System", theme, 200);
  rbThemeSystem->setChecked(true);
  gbColorScheme = Group("gbColorScheme", "Colour Scheme", look, al);
  al->setStretchFactor(gbColorScheme, 1);
  cbColorScheme = new QComboBox(gbColorScheme);
  cbColorScheme->setObjectName("cbColorScheme");
  cbColorScheme->setGeometry(12, 24, 210, 25);
  pcSettings->addTab(look, "Appearance");

  // Buttons
  auto* buttons = new QWidget(this);
  buttons->setObjectName("pnButtons");
  buttons->setFixedHeight(50);
  auto* bl = new QHBoxLayout(buttons);
  bl->setContentsMargins(15, 12, 15, 13);
  bl->setSpacing(15);
  bl->addStretch(1);
  btOK = new QPushButton("OK", buttons);
  btOK->setObjectName("btOK");
  btOK->setMinimumSize(85, 25);
  btOK->setDefault(true);
  btCancel = new QPushButton("Cancel", buttons);
  btCancel->setObjectName("btCancel");
  btCancel->setMinimumSize(85, 25);
  bl->addWidget(btOK);
  bl->addWidget(btCancel);
  outer->addWidget(buttons);
  // Accepting only ends exec(); the values are still unsaved at that point and the dialog object
  // keeps them.
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

  // Added in the order of ColorSchemes(), because SelectedSchemeIndex uses the combo box's
  // position as an index into that list. It has to happen before LoadSettings, which looks for the
  // scheme in use among these items.
  for (const auto& scheme : ColorSchemes())
    cbColorScheme->addItem(QString::fromStdString(scheme->Name));
  LoadSettings();
  pbPreview = new TPreviewBox(*this, gbColorScheme);
  LayoutPreview();
  // Connected last: LoadSettings changes these same controls, and UpdatePreview would then run
  // before pbPreview exists.
  for (QRadioButton* r : {rbTileSmall, rbTileMedium, rbTileLarge})
    connect(r, &QRadioButton::toggled, this, [this] { UpdatePreview(); });
  connect(cbColorScheme, &QComboBox::currentIndexChanged, this, [this] { UpdatePreview(); });
}

TfmSettings::~TfmSettings() = default;

void TfmSettings::LoadSettings()
{
  TSettingsManager& s = Settings();
  cbStartMinimised->setChecked(s.GetBool("START_MINIMISED", false));
  // The autostart state is asked of the system entry itself, not read from a stored flag, so a
  // change made outside the program shows here.
  cbStartWithSystem->setChecked(AutoStart().IsEnabled());
  cbMinimiseToTray->setChecked(s.GetBool("MINIMISE_TO_TRAY", false));
  cbCheckInterval->setCurrentIndex(IntervalToIndex(s.GetInt("CHECK_INTERVAL", 86400000)));
  // Stored in milliseconds but edited in whole seconds: 30000 shows as 30, and SaveSettings
  // multiplies by 1000 again.
  seTimeout->setValue(s.GetInt("TIMEOUT", 30000) / 1000);
  cbRetention->setCurrentIndex(RetentionToIndex(s.GetInt("DATA_RETENTION_DAYS", 90)));
  cbAlertNotifications->setChecked(s.GetBool("ALERT_NOTIFICATIONS", true));
  cbAlertOnExpiring->setChecked(s.GetBool("ALERT_ON_EXPIRING", true));
  cbAlertOnExpired->setChecked(s.GetBool("ALERT_ON_EXPIRED", true));
  cbAlertOnError->setChecked(s.GetBool("ALERT_ON_ERROR", true));
  cbAlertOnRecovery->setChecked(s.GetBool("ALERT_ON_RECOVERY", false));
  // A value outside 0 to 2 leaves the constructor's choice, Medium, checked; the theme below falls
  // back to System in the same way.
  switch (s.GetInt("TILE_SIZE", 1)) {
    case 0: rbTileSmall->setChecked(true); break;
    case 1: rbTileMedium->setChecked(true); break;
    case 2: rbTileLarge->setChecked(true); break;
    default: break;
  }
  // Kept so that SaveSettings can tell whether the theme differs from the one the dialog opened
  // with.
  darkModeRead_ = s.GetInt("DARK_MODE", 2);
  switch (darkModeRead_) {
    case 0: rbThemeLight->setChecked(true); break;
    case 1: rbThemeDark->setChecked(true); break;
    case 2: rbThemeSystem->setChecked(true); break;
    default: break;
  }
  // The scheme the tiles use now: the stored name when it is one, else the system default, so
  // OK without a choice keeps the scheme in use.
  const QString inUse = QString::fromStdString(GetCurrentColorScheme()->Name);
  // Stays 0, the first scheme, when no item bears the name.
  int index = 0;
  for (int i = 0; i < cbColorScheme->count(); ++i)
    if (cbColorScheme->itemText(i).compare(inUse, Qt::CaseInsensitive) == 0) {
      index = i;
      break;
    }
  cbColorScheme->setCurrentIndex(index);
}

void TfmSettings::SaveSettings()
{
  auto flag = [](const QCheckBox* box) { return std::string(box->isChecked() ? "1" : "0"); };
  const int32_t dark = rbThemeLight->isChecked() ? 0 : rbThemeDark->isChecked() ? 1 : 2;
  const std::vector<std::pair<std::string, std::string>> values = {
      {"START_MINIMISED", flag(cbStartMinimised)},
      {"MINIMISE_TO_TRAY", flag(cbMinimiseToTray)},
      {"CHECK_INTERVAL", std::to_string(IndexToInterval(cbCheckInterval->currentIndex()))},
      {"TIMEOUT", std::to_string(seTimeout->value() * 1000)},
      {"DATA_RETENTION_DAYS", std::to_string(IndexToRetention(cbRetention->currentIndex()))},
      {"ALERT_NOTIFICATIONS", flag(cbAlertNotifications)},
      {"ALERT_ON_EXPIRING", flag(cbAlertOnExpiring)},
      {"ALERT_ON_EXPIRED", flag(cbAlertOnExpired)},
      {"ALERT_ON_ERROR", flag(cbAlertOnError)},
      {"ALERT_ON_RECOVERY", flag(cbAlertOnRecovery)},
      {"TILE_SIZE", std::to_string(rbTileSmall->isChecked() ? 0 : rbTileMedium->isChecked() ? 1 : 2)},
      {"DARK_MODE", std::to_string(dark)},
      {"COLOR_SCHEME", cbColorScheme->currentIndex() >= 0 ? cbColorScheme->currentText().toStdString() : ""},
  };
  // Nothing is applied unless all of it is stored: the settings in use change only with the
  // table, and the autostart entry goes back to what it was when the table cannot be written.
  const bool autoStartBefore = AutoStart().IsEnabled();
  // Done outside the try block: if it raises, the values have not been touched and there is
  // nothing to undo.
  AutoStart().SetEnabled(cbStartWithSystem->isChecked());
  try {
    Settings().SaveValues(values);
  } catch (...) {
    // A second failure while putting the entry back is swallowed, so that the caller gets the
    // error that stopped the save.
    try {
      AutoStart().SetEnabled(autoStartBefore);
    } catch (...) {
    }
    throw;
  }
  // Both flags are set only once everything is stored; Saved is what ends the loop in
  // ShowSettingsDialog.
  ThemeChanged = dark != darkModeRead_;
  Saved = true;
}

// Uses the same numbers as the stored TILE_SIZE: 0 small, 1 medium, 2 large.
uint8_t TfmSettings::SelectedTileSize() const
{
  return rbTileSmall->isChecked() ? 0 : rbTileLarge->isChecked() ? 2 : 1;
}

int TfmSettings::SelectedSchemeIndex() const
{
  const int i = cbColorScheme->currentIndex();
  // With nothing selected the combo box answers -1, which would be no valid index into
  // ColorSchemes(), so the first scheme stands in.
  return i >= 0 && i < static_cast<int>(ColorSchemes().size()) ? i : 0;
}

// Lines up the second and third columns of both radio rows, leaving 16 pixels after the wider
// caption before them. A "Small" 110 wide at x 12 pushes the second column from 100 to 138. The
// columns go left to right because the third is measured from where the second has just been put.
// Buttons never move left, so running it again changes nothing.
void TfmSettings::AlignRadioColumns()
{
  const QRadioButton* rows[2][3] = {{rbTileSmall, rbTileMedium, rbTileLarge}, {rbThemeLight, rbThemeDark, rbThemeSystem}};
  for (int col = 1; col < 3; ++col) {
    int left = std::max(rows[0][col]->x(), rows[1][col]->x());
    for (auto& row : rows)
      left = std::max(left, row[col - 1]->x() + row[col - 1]->sizeHint().width() + 16);
    for (auto& row : rows)
      const_cast<QRadioButton*>(row[col])->move(left, row[col]->y());
  }
}

void TfmSettings::LayoutPreview()
{
  int32_t w = 0, h = 0;
  TileBoxSize(SelectedTileSize(), 96, w, h);
  // The box is 8 larger than the tile both ways, which PaintPreview uses as a margin of 4 on each
  // side. With the combo box at 12, 24 and 25 high, it starts at 16, 61.
  pbPreview->setGeometry(cbColorScheme->x() + 4, cbColorScheme->y() + cbColorScheme->height() + 12, w + 8, h + 8);
}

void TfmSettings::UpdatePreview()
{
  LayoutPreview();
  // Asked for explicitly because a new colour scheme leaves the geometry as it was, and then the
  // layout alone causes no repaint.
  pbPreview->update();
}

void TfmSettings::PaintPreview()
{
  QPainter painter(pbPreview);
  const QRect client = pbPreview->rect();
  TQuillonDrawingCanvas* dc = BeginControlBitmap(bitmap_, painter, client, pbPreview);
  // Without a canvas nothing was begun, so EndControlBitmap is skipped too.
  if (dc == nullptr)
    return;
  int32_t l, t, r, b;
  dc->ClientRect(l, t, r, b);
  PaintTile(*dc, TTileRect{l + 4, t + 4, r - 4, b - 4}, SampleTileDrawData(NowUTC()),
            *ColorSchemes()[size_t(SelectedSchemeIndex())], SelectedTileSize(), false, false);
  EndControlBitmap(bitmap_, painter, client);
}

// Also runs when the dialog comes back after a failed save; the alignment is then already in place
// and stays so.
void TfmSettings::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  // The captions may have been translated just now: the labels and radio buttons placed by hand
  // take the width of their present text before the columns are aligned.
  for (QWidget* w : std::initializer_list<QWidget*>{lbCheckInterval, lbTimeout, lbRetention, rbTileSmall, rbTileMedium,
                                                    rbTileLarge, rbThemeLight, rbThemeDark, rbThemeSystem})
    w->adjustSize();
  AlignRadioColumns();
}

bool ShowSettingsDialog(QWidget* owner, const std::function<void()>& askRestart)
{
  TfmSettings dialog(owner);
  // A failed save is shown and the dialog comes back with what was entered, as the host
  // dialogs do, until the values are stored or the user cancels.
  while (!dialog.Saved) {
    if (dialog.exec() != QDialog::Accepted)
      return false;
    // An exception from SaveSettings ends here, with Saved still false, so the loop opens the
    // dialog again.
    RunGuarded([&dialog] { dialog.SaveSettings(); });  // a failure is shown as every command's
  }
  if (dialog.ThemeChanged && askRestart)
    askRestart();
  return dialog.Saved;
}
