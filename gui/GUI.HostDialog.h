// The dialog that adds, edits and duplicates a host: address, optional display name, and the
// port typed or picked from the common TLS services.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class THost;

class TfmHostDialog : public QDialog {
public:
  explicit TfmHostDialog(QWidget* owner);

  QLabel* lbAddress;
  QLineEdit* leAddress;
  QLabel* lbDisplayName;
  QLineEdit* leDisplayName;
  QLabel* lbPort;
  QSpinBox* sePort;
  QComboBox* cbPortPreset;
  QLabel* lbProblem;  // why OK is disabled for the texts entered (translated); hidden while they can be stored
  QWidget* pnButtons;
  QPushButton* btOK;
  QPushButton* btCancel;

  void SetupEdit(const THost& host);
  void SetupDuplicate(const THost& source);
  void SelectPreset(int32_t port);
  // The trimmed address text as typed, and the host it names (the text itself when it names
  // none); the port it may name is the spin edit's. A stored host's address is shown as every
  // view shows it (a look-alike in its "xn--" form); left as shown, it names the host's address
  // as stored.
  std::string AddressText() const;
  std::string GetAddress() const;
  std::string GetDisplayName() const;
  int32_t GetPort() const;
  void ApplyToHost(THost& host) const;

private:
  void leAddressChange();
  void leDisplayNameChange();
  void sePortChange();
  void cbPortPresetChange();
  void FillFrom(const THost& host);
  // AddressText, or the stored address while the text is still the one shown for it.
  std::string InputText() const;

  // The host being edited was stored with a port the spin edit cannot show (a row another tool
  // wrote); until the user picks a port, the dialog says so instead of saving the nearest one.
  bool StoredPortRefused = false;
  // The host being edited, which its own new address may read as; 0 when adding.
  int32_t EditedID = 0;
  // The address of the host the dialog was filled from, as shown in the field and as stored;
  // both empty when adding.
  std::string FilledAddress;
  std::string StoredAddress;
};

// The ports behind the first eight entries of the preset list; the ninth is "Custom".
extern const int32_t PortPresets[8];

// Each shows the dialog modally and stores what the user confirmed through the host manager.
THost* ShowAddHostDialog(QWidget* owner);
bool ShowEditHostDialog(QWidget* owner, THost* host);
THost* ShowDuplicateHostDialog(QWidget* owner, const THost* source);
