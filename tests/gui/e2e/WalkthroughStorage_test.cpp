// A new user's session on a data folder that runs out of room: the host list always equals the
// database, the Add Host dialog keeps what was typed for another try, and once there is room
// again a refresh saves everything and no storage warning remains. Sessions whose database is
// written over in place while the window runs: by another user's database, and by bytes that
// are no database.
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "Core.HostManager.h"
#include "Core.Storage.h"
#include "GUI.HostDialog.h"
#include "GUI.Main.h"
#include "Walkthrough.h"

namespace e2e {
namespace {

// "ID address:port" of every host the program shows, and of every row of its database.
std::vector<std::string> ShownHosts()
{
  std::vector<std::string> out;
  for (const THostSnapshot& s : HostManager().GetSnapshots())
    out.push_back(std::to_string(s.ID) + " " + s.Address + ":" + std::to_string(s.Port));
  return out;
}

std::vector<std::string> StoredHosts()
{
  std::vector<std::string> out;
  TSQLiteLock lock(DB());
  DB().Prepare("SELECT ID, ADDRESS, PORT FROM HOST ORDER BY SORT_ORDER");
  while (DB().Step())
    out.push_back(std::to_string(DB().ColumnInt64(0)) + " " + DB().ColumnText(1) + ":" + DB().ColumnText(2));
  DB().Finalize();
  return out;
}

const char* const NotSaving = "Results are not being saved";

// The database's file written over with these bytes, as `cat other.db > Wardlight.db` does: the
// same file (inode), another content.
void WriteOverInPlace(const fs::path& database, const std::string& bytes)
{
  struct stat before {}, after {};
  ASSERT_EQ(stat(database.c_str(), &before), 0);
  std::ofstream(database, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_EQ(stat(database.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
}

std::string BytesOf(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program's checks of two hosts, each on a server of its own.
}  // namespace

TEST_F(Walkthrough, AddsAHostOnAFullDiskAndRecovers)
{
  // The data folder on a small file system of its own (a full disk), or where that cannot be
  // mounted, a data folder without write permission (the same failure of every write).
  wltest::SmallDisk disk(512 * 1024);
  const bool small = disk.Mounted();
  if (!small && geteuid() == 0)
    GTEST_SKIP() << "no small file system can be mounted, and root writes into any folder";
  if (small) {
    for (const auto& entry : fs::directory_iterator(home.ProductData()))
      fs::copy(entry.path(), disk / entry.path().filename().string());
    fs::remove_all(home.ProductData());
    fs::create_directory_symlink(disk.Path(), home.ProductData());
  }
  auto setFull = [&](bool full) {
    if (small)
      full ? disk.Fill() : disk.Free();
    else
      chmod(home.ProductData().c_str(), full ? 0500 : 0700);
  };
  struct TRoom {
    std::function<void(bool)> set;
    ~TRoom() { set(false); }
  } room{setFull};

  const std::vector<TExpected>& hosts = ExpectedHosts();
  const int code = RunProgram([&] {
    // The next Add Host dialog is given the expected host's name and port, and accepted.
    const auto whenHostDialog = [&](const TExpected& host) {
      WhenShown<TfmHostDialog>([&](TfmHostDialog& d) {
        QTest::keyClicks(d.leAddress, "localhost");
        QTest::keyClicks(d.leDisplayName, host.Name);
        d.sePort->setValue(peers.Port(host.Server));
        QTest::mouseClick(d.btOK, Qt::LeftButton);
      });
    };
    whenHostDialog(hosts[0]);
    Press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(WaitForChecks(1));
    ASSERT_EQ(ShownHosts().size(), 1u);

    // Add Host with the disk full: the failure is shown, the dialog comes back with what was
    // typed, and no host appears that the database does not hold.
    setFull(true);
    const std::string secondPort = std::to_string(peers.Port(hosts[1].Server));
    whenHostDialog(hosts[1]);
    std::string failure;
    AnswerBox("OK", &failure);
    WhenShown<TfmHostDialog>([&](TfmHostDialog& d) {
      EXPECT_EQ(d.leAddress->text().toStdString(), "localhost");
      EXPECT_EQ(d.leDisplayName->text().toStdString(), hosts[1].Name);
      EXPECT_EQ(std::to_string(d.sePort->value()), secondPort);
      Shot(&d, "01-add-host-again");
      QTest::mouseClick(d.btCancel, Qt::LeftButton);
    });
    Press(Qt::Key_N, Qt::ControlModifier);
    EXPECT_FALSE(failure.empty());
    EXPECT_EQ(ShownHosts(), StoredHosts());
    EXPECT_EQ(ShownHosts().size(), 1u);

    // A check on the full disk: its result cannot be saved, and the user is told where.
    std::string warning;
    AnswerBox("OK", &warning);
    Press(Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !warning.empty(); }, 60000)) << "no storage warning";
    EXPECT_NE(warning.find(home.ProductData().string()), std::string::npos) << warning;
    EXPECT_NE(Main().LastStatusHtml().find(NotSaving), std::string::npos);
    Shot(&Main(), "02-not-saving");

    // Room again: a refresh saves every result, the warning goes, and the list is the database.
    setFull(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Main().acRefresh->isEnabled(); }, 60000));
    Press(Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return HostManager().GetStorageError().empty() &&
                 Main().LastStatusHtml().find(NotSaving) == std::string::npos;
        },
        60000))
        << HostManager().GetStorageError();
    ASSERT_TRUE(WaitForChecks(1));
    EXPECT_EQ(ShownHosts(), StoredHosts());

    // The user's second try stores the host.
    whenHostDialog(hosts[1]);
    Press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(WaitForChecks(2));
    EXPECT_EQ(ShownHosts(), StoredHosts());
    EXPECT_EQ(ShownHosts().size(), 2u);
    EXPECT_EQ(HostManager().GetStorageError(), "");
    Shot(&Main(), "03-saved-again");
  });
  EXPECT_EQ(code, 0);
}

// Another user's database is copied over the program's while its window shows two hosts that
// were checked: a host list of two hosts under the same IDs, on a port where nothing answers.
// The old hosts are checked again at once (F5), and their servers would answer with a valid and
// an expiring certificate. The window shows the new list, and every history row of the file is
// a check of the new hosts: none names an old one.
TEST_F(Walkthrough, AnotherDatabaseCopiedOverTheFileTakesNoResultOfTheOldList)
{
  const std::vector<TExpected>& hosts = ExpectedHosts();
  const int code = RunProgram([&] {
    ImportHosts({ImportLine(hosts[0]), ImportLine(hosts[1])});
    ASSERT_TRUE(WaitForChecks(2));
    std::vector<int32_t> ids;
    for (const THostSnapshot& s : HostManager().GetSnapshots())
      ids.push_back(s.ID);
    ASSERT_EQ(ids.size(), 2u);
    const std::string closed = std::to_string(peers.Port(Kind::ClosedPort));
    const fs::path other = home.Root() / "other.db";
    {
      TLightwardDB db{other.string()};
      TSQLiteLock lock(db);
      db.Exec("INSERT INTO SETTING (NAME, VALUE) VALUES ('AUTO_UPDATE', '0')");
      for (size_t i = 0; i < ids.size(); ++i)
        db.Exec("INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, SORT_ORDER) VALUES (" + std::to_string(ids[i]) +
                ", 'localhost', 'other " + std::to_string(i + 1) + "', " + closed + ", " + std::to_string(i) + ")");
    }
    const std::vector<std::string> otherList{std::to_string(ids[0]) + " localhost:" + closed,
                                             std::to_string(ids[1]) + " localhost:" + closed};
    WriteOverInPlace(home.Database(), BytesOf(other));
    Press(Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownHosts() == otherList; }, 60000))
        << "the window kept the old list";
    ASSERT_TRUE(WaitForChecks(2));
    Press(Qt::Key_F5);
    ASSERT_TRUE(WaitForChecks(2));
    EXPECT_EQ(ShownHosts(), otherList);
    EXPECT_EQ(StoredHosts(), otherList);
    std::vector<std::string> rows;
    {
      TSQLiteLock lock(DB());
      DB().Prepare("SELECT HOST_ID, STATUS, ifnull(SUBJECT_CN, '') FROM CHECK_HISTORY ORDER BY ID");
      while (DB().Step())
        rows.push_back(DB().ColumnText(0) + " " + DB().ColumnText(1) + " " + DB().ColumnText(2));
      DB().Finalize();
    }
    ASSERT_FALSE(rows.empty()) << "the new hosts were not checked";
    const std::string unreachable = std::to_string(static_cast<int>(TCertStatus::csUnreachable));
    for (const std::string& row : rows)
      EXPECT_EQ(row.substr(row.find(' ') + 1), unreachable + " ") << "a result of an old host: " << row;
    Shot(&Main(), "01-other-list");
  });
  EXPECT_EQ(code, 0);
}

// Bytes that are no database are written over the program's file while its window shows two
// checked hosts, and the hosts are checked again: the user is told once, in one box, that the
// file is no database of this program and that no results are saved while it is there. The
// window keeps its hosts, later checks and ticks add no box, the status line keeps saying that
// results are not being saved, and nothing is written into the file.
TEST_F(Walkthrough, BytesWrittenOverTheFileAreToldInOneBox)
{
  const std::vector<TExpected>& hosts = ExpectedHosts();
  const int code = RunProgram([&] {
    ImportHosts({ImportLine(hosts[0]), ImportLine(hosts[1])});
    ASSERT_TRUE(WaitForChecks(2));
    const std::vector<std::string> list = ShownHosts();
    std::string bytes(64 * 1024, '\0');
    std::mt19937 random(76);
    for (char& b : bytes)
      b = static_cast<char>(random());
    std::string told;
    AnswerBox("OK", &told);
    WriteOverInPlace(home.Database(), bytes);
    Press(Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }, 60000)) << "no box";
    EXPECT_NE(told.find("is not a database of this program."), std::string::npos) << told;
    EXPECT_NE(told.find(ReplacementRefusedText), std::string::npos) << told;
    // Checks and ticks go on: a second box would be taken for an unexpected window after five
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Main().acRefresh->isEnabled(); }, 60000));
    Press(Qt::Key_F5);
    ASSERT_TRUE(WaitForChecks(2));
    QTest::qWait(7000);
    EXPECT_EQ(ShownHosts(), list);
    EXPECT_NE(Main().LastStatusHtml().find("<span>Results are not being saved</span>"), std::string::npos)
        << Main().LastStatusHtml();
    EXPECT_TRUE(BytesOf(home.Database()) == bytes) << "written into";
    Shot(&Main(), "01-refused");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace e2e
