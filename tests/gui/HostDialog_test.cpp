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

}  // namespace
