#include "GUI.HostDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "Base.SysUtils.h"
#include "Core.Host.h"
#include "Core.HostManager.h"
#include "Core.Storage.h"
#include "General.Lang.h"
#include "GUI.MessageBox.h"

const int32_t PortPresets[8] = {443, 25, 465, 587, 993, 995, 8443, 8883};

namespace {

QString QTr(const char* text)
{
  return QString::fromStdString(Language().Translate(text));
}

// Shows the dialog until what the user confirmed is stored or the user cancels: a failed write
// is shown and the dialog comes back with the input as it was, so the user can try again.
template <class Store>
bool RunUntilStored(TfmHostDialog& dialog, Store store)
{
  while (dialog.exec() == QDialog::Accepted) {
    try {
      store();
      return true;
    } catch (const ESQLiteWriteRefused&) {
      // Another file was put in the database's place as the edit was stored: the main window
      // tells once what became of it, and the host edited belongs to the list it replaced.
      return false;
    } catch (const std::exception& e) {
      ShowError(StorageFailureText(e));
    } catch (...) {
      ShowError("Unknown error");
    }
  }
  return false;
}

}  // namespace

TfmHostDialog::TfmHostDialog(QWidget* owner) : QDialog(owner)
{
  setObjectName("fmHostDialog");
  setWindowTitle("Add Host");
  setFixedSize(385, 240);
  auto place = [this](QWidget* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(name);
    w->setParent(this);
    w->setGeometry(x, y, width, height);
  };
  lbAddress = new QLabel("Host address");
  place(lbAddress, "lbAddress", 16, 14, 344, 16);
  leAddress = new QLineEdit;
  place(leAddress, "leAddress", 16, 32, 344, 23);
  leAddress->setPlaceholderText("e.g. example.com or 192.168.1.10");
  lbAddress->setBuddy(leAddress);
  lbDisplayName = new QLabel("Display name");
  place(lbDisplayName, "lbDisplayName", 16, 66, 344, 16);
  leDisplayName = new QLineEdit;
  place(leDisplayName, "leDisplayName", 16, 84, 344, 23);
  leDisplayName->setPlaceholderText("Optional");
  lbDisplayName->setBuddy(leDisplayName);
  lbPort = new QLabel("Port");
  place(lbPort, "lbPort", 16, 120, 80, 16);
  sePort = new QSpinBox;
  place(sePort, "sePort", 16, 138, 80, 23);
  sePort->setRange(1, 65535);
  sePort->setValue(443);
  lbPort->setBuddy(sePort);
  cbPortPreset = new QComboBox;
  place(cbPortPreset, "cbPortPreset", 104, 138, 256, 23);
  cbPortPreset->setMinimumWidth(256);
  cbPortPreset->addItems({"HTTPS (443)", "SMTP STARTTLS (25)", "SMTPS (465)", "SMTP STARTTLS (587)", "IMAPS (993)",
                          "POP3S (995)", "Alt-HTTPS (8443)", "MQTTS (8883)", "Custom"});
  lbProblem = new QLabel;
  place(lbProblem, "lbProblem", 16, 166, 344, 34);
  lbProblem->hide();
  pnButtons = new QWidget;
  place(pnButtons, "pnButtons", 0, 240 - 50, 385, 50);
  auto* row = new QHBoxLayout(pnButtons);
  row->setContentsMargins(15, 12, 15, 13);
  row->setSpacing(15);
  row->addStretch(1);
  btOK = new QPushButton("Add Host", pnButtons);
  btOK->setObjectName("btOK");
  btOK->setMinimumSize(85, 25);
  btOK->setDefault(true);
  btOK->setEnabled(false);
  btCancel = new QPushButton("Cancel", pnButtons);
  btCancel->setObjectName("btCancel");
  btCancel->setMinimumSize(85, 25);
  row->addWidget(btOK);
  row->addWidget(btCancel);
  // Some languages need two lines for a reason: the second runs beside the buttons' panel,
  // whose left part is empty, and ends above the buttons.
  lbProblem->setWordWrap(true);
  lbProblem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbProblem->raise();
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(leAddress, &QLineEdit::textChanged, this, [this] { leAddressChange(); });
  connect(leDisplayName, &QLineEdit::textChanged, this, [this] { leDisplayNameChange(); });
  connect(sePort, &QSpinBox::valueChanged, this, [this] { sePortChange(); });
  connect(cbPortPreset, &QComboBox::currentIndexChanged, this, [this] { cbPortPresetChange(); });
  SelectPreset(443);
}

void TfmHostDialog::leAddressChange()
{
  // The address may carry its port ("host:8443", "[v6]:8443", a URL) as a line of an imported
  // host list may: the spin edit takes the port, and the host alone is stored. Both texts must
  // be storable as they are; the label says why not. A blank address needs no explanation.
  const std::string text = InputText();
  std::string address;
  int32_t port = sePort->value();
  std::string problem;
  if (!SplitHostInput(text, address, port)) {
    if (!text.empty())
      problem = address.empty() ? NotHostAddressText : PortRangeText;
  } else {
    if (port != sePort->value())
      sePort->setValue(port);
    problem = HostProblem(address, port, GetDisplayName());
    if (problem.empty() && StoredPortRefused)
      problem = PortRangeText;
  }
  std::string shown = problem.empty() ? std::string() : Language().Translate(problem);
  // A name that reads as a listed host with another address would be probed as one host and
  // read as the other.
  if (shown.empty() && !address.empty())
    if (const std::string imitated = HostManager().ImitatedHost(address, EditedID); !imitated.empty())
      shown = Format(Language().Translate(LookalikeText), {imitated});
  lbProblem->setText(QString::fromStdString(shown));
  lbProblem->setVisible(!shown.empty());
  btOK->setEnabled(!text.empty() && shown.empty());
}

void TfmHostDialog::leDisplayNameChange()
{
  leAddressChange();
}

void TfmHostDialog::sePortChange()
{
  SelectPreset(sePort->value());
  if (StoredPortRefused) {
    StoredPortRefused = false;
    leAddressChange();
  }
}

void TfmHostDialog::cbPortPresetChange()
{
  const int index = cbPortPreset->currentIndex();
  if (index >= 0 && index < 8)
    sePort->setValue(PortPresets[index]);
}

void TfmHostDialog::SelectPreset(int32_t port)
{
  // Without the change handler: the spin edit keeps what the user typed.
  const QSignalBlocker quiet(cbPortPreset);
  cbPortPreset->setCurrentIndex(cbPortPreset->count() - 1);
  for (int i = 0; i < 8; ++i)
    if (PortPresets[i] == port) {
      cbPortPreset->setCurrentIndex(i);
      break;
    }
}

std::string TfmHostDialog::AddressText() const
{
  return Trim(leAddress->text().toStdString());
}

std::string TfmHostDialog::InputText() const
{
  const std::string text = AddressText();
  return !FilledAddress.empty() && text == FilledAddress ? Trim(StoredAddress) : text;
}

std::string TfmHostDialog::GetAddress() const
{
  const std::string text = InputText();
  std::string address;
  int32_t port = 443;
  return SplitHostInput(text, address, port) ? address : text;
}

std::string TfmHostDialog::GetDisplayName() const
{
  return Trim(leDisplayName->text().toStdString());
}

int32_t TfmHostDialog::GetPort() const
{
  return sePort->value();
}

void TfmHostDialog::ApplyToHost(THost& host) const
{
  host.Address = GetAddress();
  host.DisplayName = GetDisplayName();
  host.Port = GetPort();
}

void TfmHostDialog::FillFrom(const THost& host)
{
  // The port first: an address stored with its port in it ("192.0.2.10:8443", kept that way by
  // older versions) then puts that port into the spin edit, where the stored port would hide it.
  sePort->setValue(host.Port);
  SelectPreset(host.Port);
  StoredPortRefused = host.Port < 1 || host.Port > 65535;
  // Shown as every view shows it, never in letters that pass for another name; the stored
  // address stays what it is unless the user types another.
  StoredAddress = host.Address;
  FilledAddress = Trim(host.Forms ? host.ShownAddress() : ShownHostAddress(host.Address, host.Refused));
  leAddress->setText(QString::fromStdString(FilledAddress));
  leDisplayName->setText(QString::fromStdString(host.DisplayName));
  leAddressChange();  // a stored address is never empty; its texts are checked like typed ones
}

void TfmHostDialog::SetupEdit(const THost& host)
{
  setWindowTitle(QTr("Edit Host"));
  btOK->setText(QTr("Save"));
  EditedID = host.ID;
  FillFrom(host);
}

void TfmHostDialog::SetupDuplicate(const THost& source)
{
  setWindowTitle(QTr("Duplicate Host"));
  btOK->setText(QTr("Add Host"));
  FillFrom(source);
}

THost* ShowAddHostDialog(QWidget* owner)
{
  TfmHostDialog dialog(owner);
  dialog.setWindowTitle(QTr("Add Host"));
  dialog.btOK->setText(QTr("Add Host"));
  dialog.SelectPreset(443);
  THost* added = nullptr;
  RunUntilStored(dialog,
                 [&] { added = HostManager().AddHost(dialog.GetAddress(), dialog.GetPort(), dialog.GetDisplayName()); });
  return added;
}

bool ShowEditHostDialog(QWidget* owner, THost* host)
{
  if (host == nullptr)
    return false;
  TfmHostDialog dialog(owner);
  dialog.SetupEdit(*host);
  return RunUntilStored(dialog, [&] {
    THostManager& manager = HostManager();
    // The host changes only once its row holds the new values.
    THostManagerLock lock(manager);
    THost values = *host;
    dialog.ApplyToHost(values);
    manager.UpdateHost(host, values);
  });
}

THost* ShowDuplicateHostDialog(QWidget* owner, const THost* source)
{
  if (source == nullptr)
    return nullptr;
  TfmHostDialog dialog(owner);
  dialog.SetupDuplicate(*source);
  THost* added = nullptr;
  RunUntilStored(dialog,
                 [&] { added = HostManager().AddHost(dialog.GetAddress(), dialog.GetPort(), dialog.GetDisplayName()); });
  return added;
}
