// A new user's session on a data folder that runs out of room: the host list always equals the
// database, the Add Host dialog keeps what was typed for another try, and once there is room
// again a refresh saves everything and no storage warning remains.
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace e2e
