// A new user's sessions with the program, each from an empty home against a loopback server of
// every kind (valid, expiring, expired, self-signed, wrong name, missing intermediate with its
// issuer server, plain HTTP, closed port, SMTP with STARTTLS).
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <fstream>

#include "Common.ColorSchemes.h"
#include "GUI.CommonTree.h"
#include "Core.HostManager.h"
#include "GUI.HostDialog.h"
#include "GUI.Main.h"
#include "GUI.Settings.h"
#include "GUI.TilesView.h"
#include "Walkthrough.h"

namespace e2e {
namespace {

// The host's row in the table's copied text, or "" when there is none.
std::string RowOf(const std::vector<std::string>& rows, const std::string& name)
{
  for (const std::string& row : rows)
    if (row.rfind(name + "\t", 0) == 0)
      return row;
  return {};
}

std::vector<std::string> Cells(const std::string& row)
{
  std::vector<std::string> cells;
  size_t start = 0;
  for (size_t tab = row.find('\t'); tab != std::string::npos; tab = row.find('\t', start)) {
    cells.push_back(row.substr(start, tab - start));
    start = tab + 1;
  }
  cells.push_back(row.substr(start));
  return cells;
}

// One line per record of a saved report, "name|host|grade|status", read by Python's parsers.
std::vector<std::string> ReadReport(const std::string& kind, const fs::path& file)
{
  const std::string out = wltest::RunCommand("python3 '" +
                                             (wltest::SourceDir() / "tests/gui/e2e/read_report.py").string() +
                                             "' " + kind + " '" + file.string() + "' 2>&1");
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl = out.find('\n'); nl != std::string::npos; nl = out.find('\n', start)) {
    lines.push_back(out.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// The report's records as the user's hosts give them.
std::vector<std::string> ExpectedRecords(const wltest::StatusPeerSet& peers)
{
  std::vector<std::string> records;
  for (const TExpected& h : ExpectedHosts())
    records.push_back(std::string(h.Name) + "|localhost:" + std::to_string(peers.Port(h.Server)) + "|" +
                      std::string(1, h.Grade) + "|" + StatusText(h.Status));
  return records;
}

int HostCount()
{
  THostManagerLock lock(HostManager());
  return HostManager().GetHostCount();
}

// Brings the page of the tab widget that holds the control to the front.
void ShowTabOf(QTabWidget* tabs, QWidget* control)
{
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->widget(i)->isAncestorOf(control))
      tabs->setCurrentIndex(i);
}

}  // namespace

// Hosts added with Ctrl+N and from a file; each status and grade in the table, the tiles and the
// detail panel; a pop-up once a server goes away.
TEST_F(Walkthrough, AddsAndImportsHostsAndSeesEveryStatus)
{
  const std::vector<TExpected>& hosts = ExpectedHosts();
  const int code = RunProgram([&] {
    Shot(&Main(), "01-new-user");

    WhenShown<TfmHostDialog>([&](TfmHostDialog& d) {
      QTest::keyClicks(d.leAddress, "localhost");
      QTest::keyClicks(d.leDisplayName, hosts[0].Name);
      d.sePort->setFocus();
      QTest::keyClick(d.sePort, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(d.sePort, QString::number(peers.Port(hosts[0].Server)));
      Shot(&d, "02-add-host-dialog");
      QTest::mouseClick(d.btOK, Qt::LeftButton);
    });
    Press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(HostCount(), 1);

    std::vector<std::string> lines;
    for (size_t i = 1; i < hosts.size(); ++i)
      lines.push_back(ImportLine(hosts[i]));
    std::string said;
    ImportHosts(lines, &said);
    EXPECT_EQ(said, "Imported 8 hosts.");
    ASSERT_TRUE(WaitForChecks(static_cast<int>(hosts.size())));

    // The tiles (Ctrl+2): one tile per host; clicking one shows its host in the detail panel.
    Press(Qt::Key_2, Qt::ControlModifier);
    TTilesViewHelper* tiles = Main().TilesView();
    ASSERT_NE(tiles, nullptr);
    ASSERT_EQ(tiles->TileCount(), static_cast<int32_t>(hosts.size()));
    Shot(&Main(), "03-tiles");
    for (int32_t i = 0; i < tiles->TileCount(); ++i) {
      QTest::mouseClick(tiles->Panel(), Qt::LeftButton, {}, tiles->TileRect(i).center());
      const THostSnapshot* selected = Main().GetSelectedSnapshot();
      ASSERT_NE(selected, nullptr);
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return DetailText().find(selected->DisplayText()) != std::string::npos; }, 30000))
          << selected->DisplayText() << ": " << DetailText();
      const auto h = std::find_if(hosts.begin(), hosts.end(),
                                  [&](const TExpected& e) { return e.Name == selected->DisplayText(); });
      ASSERT_NE(h, hosts.end());
      EXPECT_EQ(selected->Status, h->Status) << h->Name << ": " << selected->ErrorMessage;
      EXPECT_EQ(selected->Grade, h->Grade) << h->Name;
      ExpectDetailShows(*selected);
      Shot(&Main(), "04-tile-detail-" + std::to_string(i + 1));
    }
    Shot(&Main(), "05-tiles-selected");

    // The table (Ctrl+1): one row per host with its address, expiry and status.
    Press(Qt::Key_1, Qt::ControlModifier);
    ASSERT_NE(Table(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (const TExpected& h : hosts)
            if (Cells(RowOf(TableRows(), h.Name)).back() != StatusText(h.Status))
              return false;
          return true;
        },
        10000))
        << ::testing::PrintToString(TableRows());
    for (const TExpected& h : hosts) {
      const std::vector<std::string> cells = Cells(RowOf(TableRows(), h.Name));
      ASSERT_EQ(cells.size(), 5u) << h.Name;
      EXPECT_EQ(cells[1], "localhost:" + std::to_string(peers.Port(h.Server)));
      EXPECT_EQ(cells[2], "");  // the grade is a drawn badge
      EXPECT_EQ(cells[3] == "-", h.Grade == '-') << h.Name << ": " << cells[3];
    }
    Shot(&Main(), "06-table");

    // Every host's details, row by row with the keyboard.
    GUI::TBrambleStringTree* table = Table();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Home);
    for (size_t i = 0; i < hosts.size(); ++i) {
      if (i > 0)
        QTest::keyClick(table, Qt::Key_Down);
      const THostSnapshot* selected = Main().GetSelectedSnapshot();
      ASSERT_NE(selected, nullptr);
      const auto h = std::find_if(hosts.begin(), hosts.end(),
                                  [&](const TExpected& e) { return e.Name == selected->DisplayText(); });
      ASSERT_NE(h, hosts.end());
      EXPECT_EQ(selected->Status, h->Status) << h->Name << ": " << selected->ErrorMessage;
      EXPECT_EQ(selected->Grade, h->Grade) << h->Name;
      ASSERT_TRUE(QTest::qWaitFor([&] { return DetailText().find(h->Name) != std::string::npos; }, 30000))
          << DetailText();
      ExpectDetailShows(*selected);
      Shot(&Main(), "07-table-detail-" + std::to_string(i + 1));
    }

    // The valid site's server goes away: the next check (F5) finds it unreachable and a pop-up
    // says so.
    peers.Stop(Kind::Valid);
    Press(Qt::Key_F5);
    QWidget* popup = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (QWidget* shown : ShownPopups())
            if (WindowText(shown).find(hosts[0].Name) != std::string::npos)
              popup = shown;
          return popup != nullptr;
        },
        60000))
        << "no pop-up names " << hosts[0].Name;
    Shot(popup, "08-pop-up");
    ASSERT_TRUE(WaitForChecks(static_cast<int>(hosts.size())));
    THostManagerLock lock(HostManager());
    const THost* valid = HostManager().FindByAddressPort("localhost", peers.Port(hosts[0].Server));
    ASSERT_NE(valid, nullptr);
    EXPECT_EQ(valid->Status, TCertStatus::csUnreachable);
  });
  EXPECT_EQ(code, 0);
}

// Save As (Ctrl+S) in every format; a JSON report keeps its format under an .htm name.
TEST_F(Walkthrough, SavesTheHostListInEveryFormat)
{
  struct TFormat {
    const char* Kind;
    const char* File;
    int FilterIndex;
  };
  const std::vector<TFormat> formats{{"html", "report.htm", 1}, {"csv", "report.csv", 2},
                                     {"txt", "report.txt", 3},  {"xml", "report.xml", 4},
                                     {"json", "report.json", 5}, {"json", "json-report.htm", 5}};
  const int code = RunProgram([&] {
    std::vector<std::string> lines;
    for (const TExpected& h : ExpectedHosts())
      lines.push_back(ImportLine(h));
    ImportHosts(lines);
    ASSERT_TRUE(WaitForChecks(static_cast<int>(ExpectedHosts().size())));
    for (const TFormat& f : formats) {
      ChooseNext(home.Root() / f.File, f.FilterIndex);
      Press(Qt::Key_S, Qt::ControlModifier);
    }
  });
  EXPECT_EQ(code, 0);
  std::vector<std::string> expected = ExpectedRecords(peers);
  for (const TFormat& f : formats) {
    std::vector<std::string> records = ReadReport(f.Kind, home.Root() / f.File);
    ASSERT_FALSE(records.empty()) << f.File;
    EXPECT_EQ(records.front(), std::string(f.Kind) == "xml" || std::string(f.Kind) == "json"
                                   ? "name|host|grade|status"
                                   : "Name|Host|Grade|Status")
        << f.File;
    records.erase(records.begin());
    EXPECT_EQ(records, expected) << f.File;
  }
}

// Settings (Ctrl+L) changed in the dialog: the views follow at once and the database keeps them.
TEST_F(Walkthrough, ChangesSettingsAndTheyAreKept)
{
  std::string schemeChosen;
  const int code = RunProgram([&] {
    std::vector<std::string> lines;
    for (const TExpected& h : ExpectedHosts())
      lines.push_back(ImportLine(h));
    ImportHosts(lines);
    ASSERT_TRUE(WaitForChecks(static_cast<int>(ExpectedHosts().size())));
    Press(Qt::Key_2, Qt::ControlModifier);
    Shot(&Main(), "01-tiles-before");
    ASSERT_EQ(Main().TilesView()->TileSize(), 1);

    WhenShown<TfmSettings>([&](TfmSettings& d) {
      ShowTabOf(d.pcSettings, d.seTimeout);
      d.seTimeout->setFocus();
      QTest::keyClick(d.seTimeout, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(d.seTimeout, "12");
      Shot(&d, "02-settings-checks");
      ShowTabOf(d.pcSettings, d.cbAlertOnRecovery);
      d.cbAlertOnRecovery->setFocus();
      QTest::keyClick(d.cbAlertOnRecovery, Qt::Key_Space);
      Shot(&d, "03-settings-alerts");
      ShowTabOf(d.pcSettings, d.rbTileLarge);
      d.rbTileLarge->setFocus();
      QTest::keyClick(d.rbTileLarge, Qt::Key_Space);
      d.cbColorScheme->setFocus();
      QTest::keyClick(d.cbColorScheme, Qt::Key_End);
      schemeChosen = d.cbColorScheme->currentText().toStdString();
      Shot(&d, "04-settings-appearance");
      QTest::mouseClick(d.btOK, Qt::LeftButton);
    });
    Press(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(Main().TilesView()->TileSize(), 2);
    EXPECT_EQ(GetCurrentColorScheme()->Name, schemeChosen);
    Shot(&Main(), "05-tiles-after");
  });
  EXPECT_EQ(code, 0);
  // What the program stored, read from its database file after it ended.
  const auto stored = [&](const std::string& name) {
    std::string out = wltest::RunCommand("sqlite3 -batch '" + home.Database().string() +
                                         "' \"SELECT VALUE FROM SETTING WHERE NAME = '" + name + "'\"");
    while (!out.empty() && out.back() == '\n')
      out.pop_back();
    return out;
  };
  EXPECT_EQ(stored("TIMEOUT"), "12000");
  EXPECT_EQ(stored("TILE_SIZE"), "2");
  EXPECT_EQ(stored("ALERT_ON_RECOVERY"), "1");
  EXPECT_EQ(stored("COLOR_SCHEME"), schemeChosen);
  EXPECT_FALSE(schemeChosen.empty());
}

// Export Configuration, remove every host (Del and Yes), Import Configuration: the hosts are
// back, checked again, and no pop-up tells of their statuses.
TEST_F(Walkthrough, ExportsRemovesAndImportsTheConfigurationBack)
{
  const fs::path exported = home.Root() / "wardlight-backup.db";
  const int code = RunProgram([&] {
    std::vector<std::string> lines;
    for (const TExpected& h : ExpectedHosts())
      lines.push_back(ImportLine(h));
    ImportHosts(lines);
    const int count = static_cast<int>(ExpectedHosts().size());
    ASSERT_TRUE(WaitForChecks(count));
    const std::vector<std::string> before = TableRows();
    ASSERT_EQ(before.size(), ExpectedHosts().size());

    ChooseNext(exported, 1);
    Main().acExportConfig->trigger();
    ASSERT_TRUE(fs::exists(exported));

    Press(Qt::Key_1, Qt::ControlModifier);
    GUI::TBrambleStringTree* table = Table();
    ASSERT_NE(table, nullptr);
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Home);
    QTest::keyClick(table, Qt::Key_End, Qt::ShiftModifier);
    ASSERT_EQ(Main().GetSelectedHostIds().size(), ExpectedHosts().size());
    std::string question;
    AnswerBox("Yes", &question);
    Press(Qt::Key_Delete);
    EXPECT_EQ(question, "Remove 9 selected hosts?");
    EXPECT_EQ(HostCount(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return TableRows().empty(); }, 30000));
    Shot(&Main(), "01-hosts-removed");

    ChooseNext(exported, 1);
    Main().acImportConfig->trigger();
    EXPECT_EQ(HostCount(), count);
    ASSERT_TRUE(WaitForChecks(count));
    // Two refresh ticks after the checks, and what they left for the event loop: no pop-up for
    // the loaded statuses. The third tick comes once the loop has handled the second's events.
    int ticks = 0;
    const QMetaObject::Connection counting = QObject::connect(Main().tmRefresh, &QTimer::timeout, [&] { ++ticks; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 60000)) << "the views were refreshed " << ticks << " times";
    QObject::disconnect(counting);
    EXPECT_TRUE(ShownPopups().empty());
    EXPECT_EQ(TableRows(), before);
    Shot(&Main(), "02-hosts-back");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace e2e
