#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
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
