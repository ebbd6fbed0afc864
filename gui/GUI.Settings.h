// The settings dialog: start-up behaviour, the check schedule, the probe time-out, history
// retention, desktop notifications, tile size, theme and colour scheme, with a live preview of a
// tile. Every value is read from the settings store when it opens and written back on OK.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

#include "Quillon.Bitmap.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QWidget;

int IntervalToIndex(int64_t milliseconds);
int64_t IndexToInterval(int index);
int RetentionToIndex(int32_t days);
int32_t IndexToRetention(int index);

class TfmSettings : public QDialog {
public:
  explicit TfmSettings(QWidget* owner);
  ~TfmSettings() override;

  QTabWidget* pcSettings;
  QCheckBox *cbStartMinimised, *cbStartWithSystem, *cbMinimiseToTray;
  QLabel *lbCheckInterval, *lbTimeout, *lbRetention;
  QComboBox *cbCheckInterval, *cbRetention, *cbColorScheme;
  QSpinBox* seTimeout;
  QCheckBox *cbAlertNotifications, *cbAlertOnExpiring, *cbAlertOnExpired, *cbAlertOnError, *cbAlertOnRecovery;
  QGroupBox* gbColorScheme;
  QRadioButton *rbTileSmall, *rbTileMedium, *rbTileLarge;
  QRadioButton *rbThemeLight, *rbThemeDark, *rbThemeSystem;
  QWidget* pbPreview;
  QPushButton *btOK, *btCancel;

  void LoadSettings();
  // Stores every value and only then uses them. Raises the autostart entry's error or the
  // database's; then nothing is saved, the store is as before and so is the autostart entry.
  void SaveSettings();
  uint8_t SelectedTileSize() const;
  int SelectedSchemeIndex() const;
  void AlignRadioColumns();
  void LayoutPreview();
  void UpdatePreview();
  void PaintPreview();

  bool Saved = false;
  bool ThemeChanged = false;

protected:
  void showEvent(QShowEvent* event) override;

private:
  int32_t darkModeRead_ = 2;
  TQuillonBitmap bitmap_;
};

// Shows the dialog modally. After OK the settings are saved and, when the theme changed,
// askRestart runs (the main window's restart question). A save that fails is reported as every
// command's failure is, nothing of it is used, and the dialog comes back with what was entered.
// Answers whether OK saved them.
bool ShowSettingsDialog(QWidget* owner, const std::function<void()>& askRestart = {});
