#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "GuiTestSupport.h"
#include "Core.Host.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "GUI.HostDialog.h"
#include "GUI.MessageBox.h"

namespace {

// Runs the user's part on the modal dialog once it is up.
void WhenShown(std::function<void(TfmHostDialog&)> user)
{
  QTimer::singleShot(0, [user] {
    auto* dialog = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    user(*dialog);
  });
}

void Type(QWidget* w, const QString& text)
{
  w->setFocus();
  QTest::keyClicks(w, text);
}

TEST(HostDialog, FieldRules)
{
  guitest::EnsureApp();
  TfmHostDialog d(nullptr);
  d.show();
  EXPECT_EQ(d.sePort->value(), 443);
  EXPECT_EQ(d.cbPortPreset->currentText(), "HTTPS (443)");
  EXPECT_FALSE(d.btOK->isEnabled());
  Type(d.leAddress, "   ");
  EXPECT_FALSE(d.btOK->isEnabled());
  Type(d.leAddress, "x");
  EXPECT_TRUE(d.btOK->isEnabled());

  struct Case {
    const char* typed;
    const char* preset;
  } cases[] = {{"587", "SMTP STARTTLS (587)"}, {"8080", "Custom"}, {"25", "SMTP STARTTLS (25)"},
               {"99999", "Custom"}};
  for (const Case& c : cases) {
    d.sePort->selectAll();
    Type(d.sePort, c.typed);
    EXPECT_EQ(d.cbPortPreset->currentText(), c.preset) << c.typed;
  }
  EXPECT_EQ(d.GetPort(), 9999);  // the spin edit keeps its range
  d.sePort->setValue(8080);
  d.cbPortPreset->setCurrentIndex(8);  // "Custom" keeps the port
  EXPECT_EQ(d.GetPort(), 8080);
  d.cbPortPreset->setCurrentIndex(4);
  EXPECT_EQ(d.GetPort(), 993);
  d.leAddress->setText("shop.example");
  std::filesystem::create_directories("screenshots");
  EXPECT_TRUE(d.grab().save("screenshots/host-dialog.png"));
}

// Texts that cannot be stored as they are keep OK disabled, and a line above the buttons says
// why; it goes when the text is mended. A host stored with such a text by an older version opens
// the same way.
TEST(HostDialog, TextsThatCannotBeStoredKeepOKDisabledAndSayWhy)
{
  guitest::EnsureApp();
  TfmHostDialog d(nullptr);
  d.show();
  struct Case {
    QString address, name;
    const char* problem;  // "" when OK is enabled
  } cases[] = {
      {"shop.example", "Shop", ""},
      {QString("shop") + QChar(0) + ".example", "", "The address holds a control character."},
      {"shop.example", "Shop\tfront", "The display name holds a control character."},
      {"shop.example", QString(1025, 'n'), "The display name is longer than 1024 bytes."},
      {"shop.example", QString(1024, 'n'), ""},
      {QString(254, 'a'), "", "The address is longer than 253 bytes."},
      {QString(253, 'a'), "Caf\u00e9 \u540d\u524d", ""},
      {"shop.example", QString(512, QChar(0x540d)), "The display name is longer than 1024 bytes."},  // 1536 bytes
      {"shop.example", QString("line") + QChar(0x85), "The display name holds a control character."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    d.leAddress->setText(c.address);
    d.leDisplayName->setText(c.name);
    EXPECT_EQ(d.btOK->isEnabled(), std::string(c.problem).empty());
    EXPECT_EQ(d.lbProblem->isVisible(), !std::string(c.problem).empty());
    if (*c.problem)
      EXPECT_EQ(d.lbProblem->text().toStdString(), c.problem);
  }
  d.leAddress->setText(QString("shop") + QChar(9) + ".example");
  std::filesystem::create_directories("screenshots");
  EXPECT_TRUE(d.grab().save("screenshots/host-dialog-refused.png"));

  THost stored;
  stored.Address = "tab\there.example";
  TfmHostDialog edit(nullptr);
  edit.show();
  edit.SetupEdit(stored);
  EXPECT_FALSE(edit.btOK->isEnabled());
  EXPECT_EQ(edit.lbProblem->text().toStdString(), "The address holds a control character.");
}

TEST(HostDialog, AddEditAndDuplicateStoreTrimmedValues)
{
  guitest::EnsureApp();
  WhenShown([](TfmHostDialog& d) {
    Type(d.leAddress, "  shop.example \t");
    Type(d.leDisplayName, " Shop ");
    d.sePort->setValue(8443);
    QTest::mouseClick(d.btOK, Qt::LeftButton);
  });
  THost* added = ShowAddHostDialog(nullptr);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Address, "shop.example");
  EXPECT_EQ(added->DisplayName, "Shop");
  EXPECT_EQ(added->Port, 8443);
  EXPECT_GT(added->ID, 0);

  WhenShown([](TfmHostDialog& d) { QTest::mouseClick(d.btCancel, Qt::LeftButton); });
  EXPECT_EQ(ShowAddHostDialog(nullptr), nullptr);

  THost* mail = HostManager().AddHost("mail.example", 25, "");
  WhenShown([](TfmHostDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Edit Host");
    EXPECT_EQ(d.btOK->text(), "Save");
    EXPECT_TRUE(d.btOK->isEnabled());
    EXPECT_EQ(d.cbPortPreset->currentText(), "SMTP STARTTLS (25)");
    d.leDisplayName->setText("Mail relay ");
    QTest::mouseClick(d.btOK, Qt::LeftButton);
  });
  EXPECT_TRUE(ShowEditHostDialog(nullptr, mail));
  EXPECT_EQ(mail->DisplayName, "Mail relay");

  WhenShown([](TfmHostDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Duplicate Host");
    EXPECT_EQ(d.btOK->text(), "Add Host");
    QTest::mouseClick(d.btOK, Qt::LeftButton);
  });
  THost* copy = ShowDuplicateHostDialog(nullptr, mail);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, mail);
  EXPECT_EQ(guitest::StoredHostsText(DB(), Settings()), (std::vector<std::string>{"shop.example:8443=Shop", "mail.example:25=Mail relay",
                                                     "mail.example:25=Mail relay"}));
}

// A write the database refuses (here a trigger stands for a full disk or a read-only file):
// the failure is shown, the dialog comes back with what the user typed, and the list keeps what
// it had, in memory as in the database. The next try, once the database takes writes, stores.
TEST(HostDialog, AFailedWriteKeepsTheInputAndTheList)
{
  guitest::EnsureApp();
  auto exec = [](const std::string& sql) {
    TSQLiteLock lock(DB());
    DB().Exec(sql);
  };
  THost* kept = HostManager().AddHost("kept.example", 443, "Kept");
  const std::vector<std::string> before = guitest::HostsText(HostManager());
  exec("CREATE TRIGGER REFUSE_INSERT BEFORE INSERT ON HOST BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  exec("CREATE TRIGGER REFUSE_UPDATE BEFORE UPDATE ON HOST BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  std::vector<std::string> errors;
  std::function<void()> onError;
  SetBoxTestHandler([&](const TBoxSpec& spec) {
    errors.push_back(spec.Html);
    if (onError)
      onError();
    return TBoxResult{0};
  });
  struct TCleanUp {
    ~TCleanUp() { SetBoxTestHandler({}); }
  } cleanUp;

  // Add: refused, shown, and the dialog back with the input; the second try succeeds.
  WhenShown([](TfmHostDialog& d) {
    Type(d.leAddress, "new.example");
    Type(d.leDisplayName, "New");
    d.sePort->setValue(8443);
    QTest::mouseClick(d.btOK, Qt::LeftButton);
  });
  onError = [&] {
    EXPECT_EQ(guitest::HostsText(HostManager()), before);
    exec("DROP TRIGGER REFUSE_INSERT");
    WhenShown([](TfmHostDialog& d) {
      EXPECT_EQ(d.leAddress->text(), "new.example");
      EXPECT_EQ(d.leDisplayName->text(), "New");
      EXPECT_EQ(d.sePort->value(), 8443);
      QTest::mouseClick(d.btOK, Qt::LeftButton);
    });
  };
  THost* added = ShowAddHostDialog(nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("disk full"), std::string::npos) << errors[0];
  ASSERT_NE(added, nullptr);
  EXPECT_GT(added->ID, 0);
  EXPECT_EQ(guitest::HostsText(HostManager()), guitest::StoredHostsText(DB(), Settings()));

  // Edit: refused; the host keeps its values, in the list and in the database.
  const std::vector<std::string> beforeEdit = guitest::HostsText(HostManager());
  WhenShown([](TfmHostDialog& d) {
    d.leDisplayName->setText("Renamed");
    QTest::mouseClick(d.btOK, Qt::LeftButton);
  });
  onError = [] { WhenShown([](TfmHostDialog& d) {
                   EXPECT_EQ(d.leDisplayName->text(), "Renamed");
                   QTest::mouseClick(d.btCancel, Qt::LeftButton);
                 }); };
  EXPECT_FALSE(ShowEditHostDialog(nullptr, kept));
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(kept->DisplayName, "Kept");
  EXPECT_EQ(guitest::HostsText(HostManager()), beforeEdit);
  EXPECT_EQ(guitest::HostsText(HostManager()), guitest::StoredHostsText(DB(), Settings()));

  // Duplicate: refused and given up; no host without an ID appears.
  exec("CREATE TRIGGER REFUSE_INSERT BEFORE INSERT ON HOST BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  WhenShown([](TfmHostDialog& d) { QTest::mouseClick(d.btOK, Qt::LeftButton); });
  onError = [] { WhenShown([](TfmHostDialog& d) { QTest::mouseClick(d.btCancel, Qt::LeftButton); }); };
  EXPECT_EQ(ShowDuplicateHostDialog(nullptr, kept), nullptr);
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_EQ(guitest::HostsText(HostManager()), beforeEdit);
  for (const THostSnapshot& s : HostManager().GetSnapshots())
    EXPECT_NE(s.ID, 0) << s.Address;
  exec("DROP TRIGGER REFUSE_INSERT");
  exec("DROP TRIGGER REFUSE_UPDATE");
  HostManager().RemoveHostByID(kept->ID);
  HostManager().RemoveHostByID(added->ID);
}

}  // namespace
