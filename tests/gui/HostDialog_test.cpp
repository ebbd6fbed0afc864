#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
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
#include "GUI.Translation.h"
#include "General.Lang.h"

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

// Types any text, one key event per character: the test library's own typing knows ASCII only.
void TypeText(QWidget* w, const QString& text)
{
  w->setFocus();
  for (const QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &release);
  }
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
      {QString(63, 'a') + "." + QString(63, 'b') + "." + QString(63, 'c') + "." + QString(61, 'd'),
       "Caf\u00e9 \u540d\u524d", ""},  // 253 bytes in labels of at most 63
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
  guitest::RemoveAllHosts(HostManager());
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

// The address may carry its port as a line of an imported list may: "host:port", "[v6]:port" or
// a URL, whose scheme names the port when the URL does not. The port moves to the spin edit and
// the host alone is stored.
TEST(HostDialog, AnAddressWithAPortOrAURLIsSplitAsTheImportSplitsIt)
{
  guitest::EnsureApp();
  struct Case {
    const char* typed;
    int32_t portBefore;
    const char* address;
    int32_t port;
    const char* preset;
  } cases[] = {
      {"127.0.0.1:24001", 443, "127.0.0.1", 24001, "Custom"},
      {"https://host.example/path", 8443, "host.example", 443, "HTTPS (443)"},
      {"https://host.example:8443/path?q=1", 443, "host.example", 8443, "Alt-HTTPS (8443)"},
      {"smtps://mail.example", 443, "mail.example", 465, "SMTPS (465)"},
      {"[2001:db8::1]:8883", 443, "2001:db8::1", 8883, "MQTTS (8883)"},
      {"2001:db8::1", 993, "2001:db8::1", 993, "IMAPS (993)"},
      {"host.example", 25, "host.example", 25, "SMTP STARTTLS (25)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    WhenShown([&c](TfmHostDialog& d) {
      d.sePort->setValue(c.portBefore);
      TypeText(d.leAddress, QString::fromUtf8(c.typed));
      EXPECT_EQ(d.sePort->value(), c.port);
      EXPECT_EQ(d.cbPortPreset->currentText().toStdString(), c.preset);
      EXPECT_FALSE(d.lbProblem->isVisible());
      QTest::mouseClick(d.btOK, Qt::LeftButton);
    });
    THost* added = ShowAddHostDialog(nullptr);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Address, c.address);
    EXPECT_EQ(added->Port, c.port);
  }

  // A host an older version stored with its port inside the address opens with that port, and
  // is saved split.
  THost* old = HostManager().AddHost("192.0.2.10:8443", 443, "Old");
  WhenShown([](TfmHostDialog& d) {
    EXPECT_EQ(d.sePort->value(), 8443);
    EXPECT_TRUE(d.btOK->isEnabled());
    QTest::mouseClick(d.btOK, Qt::LeftButton);
  });
  EXPECT_TRUE(ShowEditHostDialog(nullptr, old));
  EXPECT_EQ(old->Address, "192.0.2.10");
  EXPECT_EQ(old->Port, 8443);

  // A port the spin edit cannot show is not replaced by the nearest one without a word.
  THost stored;
  stored.Address = "good.example";
  stored.Port = 99999;
  TfmHostDialog edit(nullptr);
  edit.show();
  edit.SetupEdit(stored);
  EXPECT_FALSE(edit.btOK->isEnabled());
  EXPECT_EQ(edit.lbProblem->text().toStdString(), "The port must be a number from 1 to 65535.");
  edit.cbPortPreset->setCurrentIndex(6);
  EXPECT_EQ(edit.GetPort(), 8443);
  EXPECT_TRUE(edit.btOK->isEnabled());
  EXPECT_FALSE(edit.lbProblem->isVisible());
}

// A name whose letters read as another is edited as every view shows it, in its "xn--" form;
// left as shown, the stored address stays as it was typed. Beside the name it reads as, the
// dialog says so and keeps OK disabled until the address names another host.
TEST(HostDialog, ALookAlikeIsEditedAsShown)
{
  guitest::EnsureApp();
  const std::string typed = "\u0455\u0441\u043E\u0440\u0435.example";  // Cyrillic
  THost* lookalike = HostManager().AddHost(typed, 443, "");
  WhenShown([](TfmHostDialog& d) {
    EXPECT_EQ(d.leAddress->text().toStdString(), "xn--e1argc3h.example");
    EXPECT_TRUE(d.btOK->isEnabled());
    d.leDisplayName->setText("Scope");
    QTest::mouseClick(d.btOK, Qt::LeftButton);
  });
  EXPECT_TRUE(ShowEditHostDialog(nullptr, lookalike));
  EXPECT_EQ(lookalike->Address, typed);
  EXPECT_EQ(lookalike->DisplayName, "Scope");

  THost* ascii = HostManager().AddHost("scope.example", 443, "");
  WhenShown([](TfmHostDialog& d) {
    EXPECT_EQ(d.leAddress->text().toStdString(), "xn--e1argc3h.example");
    EXPECT_FALSE(d.btOK->isEnabled());
    EXPECT_EQ(d.lbProblem->text().toStdString(), "The address reads as scope.example, a host already in the list.");
    d.leAddress->setText("scope2.example");
    EXPECT_TRUE(d.btOK->isEnabled());
    d.leAddress->setText("xn--e1argc3h.example");  // as shown: the stored address again
    EXPECT_FALSE(d.btOK->isEnabled());
    QTest::mouseClick(d.btCancel, Qt::LeftButton);
  });
  EXPECT_FALSE(ShowEditHostDialog(nullptr, lookalike));
  EXPECT_EQ(lookalike->Address, typed);
  HostManager().RemoveHosts({lookalike->ID, ascii->ID});
}

// The dialog's texts, as the form translation gives them when it is shown in German: the
// address's example too, whose English text must be the table's key.
TEST(HostDialog, ShownInGerman)
{
  guitest::EnsureApp();
  Language().SelectLanguage("German");
  TfmHostDialog d(nullptr);
  TranslateComponentTree(&d, [](const std::string& text) { return Language().Translate(text); });
  Language().SelectLanguage("English");
  EXPECT_EQ(d.lbAddress->text().toStdString(), "Hostadresse");
  EXPECT_EQ(d.leAddress->placeholderText().toStdString(), "z. B. example.com oder 192.168.1.10");
  EXPECT_EQ(d.lbDisplayName->text().toStdString(), "Anzeigename");
}

// What is refused keeps OK disabled with a line that says why, in the interface language.
TEST(HostDialog, AddressesAndNamesThatPassForOthersAreRefusedInTheInterfaceLanguage)
{
  guitest::EnsureApp();
  Language().SelectLanguage("German");
  TfmHostDialog d(nullptr);
  d.show();
  struct Case {
    QString address, name;
    const char* problem;  // "" when OK is enabled
  } cases[] = {
      {QString::fromUtf8("\u202Eelpmaxe.live"), "", "Die Adresse enthält ein unsichtbares Zeichen oder ein Textrichtungszeichen."},
      {QString::fromUtf8("good\u200B.example"), "", "Die Adresse enthält ein unsichtbares Zeichen oder ein Textrichtungszeichen."},
      {"good.example", QString::fromUtf8("Shop \u202Eevil"), "Der Anzeigename enthält ein unsichtbares Zeichen oder ein Textrichtungszeichen."},
      {"good example", "", "Die Adresse ist weder ein Hostname noch eine IP-Adresse."},
      {"<img src=x>", "", "Die Adresse ist weder ein Hostname noch eine IP-Adresse."},
      {".", "", "Die Adresse ist weder ein Hostname noch eine IP-Adresse."},
      {"u:p@host", "", "Der Port muss eine Zahl von 1 bis 65535 sein."},
      {"user@host.example", "", "Die Adresse ist weder ein Hostname noch eine IP-Adresse."},
      {"https:///path", "", "Die Adresse ist weder ein Hostname noch eine IP-Adresse."},
      {"host.example:99999", "", "Der Port muss eine Zahl von 1 bis 65535 sein."},
      {"host.example:+443", "", "Der Port muss eine Zahl von 1 bis 65535 sein."},
      {QString::fromUtf8("bücher.example."), QString::fromUtf8("Bücher"), ""},
      {"   ", "", ""},  // blank: OK stays disabled without a word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    d.leAddress->clear();
    d.leDisplayName->clear();
    TypeText(d.leDisplayName, c.name);
    TypeText(d.leAddress, c.address);
    EXPECT_EQ(d.lbProblem->isVisible(), *c.problem != 0);
    EXPECT_EQ(d.lbProblem->text().toStdString(), c.problem);
    EXPECT_EQ(d.btOK->isEnabled(), *c.problem == 0 && !c.address.trimmed().isEmpty());
  }
  d.leAddress->setText(QString::fromUtf8("\u202Eelpmaxe.live"));
  std::filesystem::create_directories("screenshots");
  EXPECT_TRUE(d.grab().save("screenshots/host-dialog-refused-german.png"));
  Language().SelectLanguage("English");
}

}  // namespace
