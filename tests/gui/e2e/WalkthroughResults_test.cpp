// A new user's session in which a host is removed while its check hangs on a slow server and
// another host is added in its place: what the slow server answers at last belongs to nobody.
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>

#include "../../tls/LoopbackPeer.h"
#include "Core.HostManager.h"
#include "Core.Storage.h"
#include "GUI.CommonTree.h"
#include "GUI.HostDialog.h"
#include "GUI.Main.h"
#include "Walkthrough.h"

namespace e2e {
namespace {

// A server that takes every connection and holds it, saying nothing, until released; from then
// on it passes each connection on to the real server at the given port, both ways, as a slow
// front end of that server would.
class HeldServer {
public:
  explicit HeldServer(int upstream) : upstream_(upstream)
  {
    listener_.Serve([this](int fd) {
      ++accepted_;
      while (!released_ && !listener_.Stopping()) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 20);  // not read: the client's hello waits for the server
      }
      if (!listener_.Stopping())
        Relay(fd);
    });
  }
  bool Ok() const { return listener_.Ok(); }
  int Port() const { return listener_.Port(); }
  int Accepted() const { return accepted_.load(); }
  void Release() { released_ = true; }

private:
  void Relay(int client)
  {
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(upstream_));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      char buffer[16384];
      for (bool open = true; open && !listener_.Stopping();) {
        if (poll(p, 2, 50) <= 0)
          continue;
        for (int i = 0; i < 2 && open; ++i) {
          if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
          const ssize_t n = recv(p[i].fd, buffer, sizeof buffer, 0);
          if (n <= 0) {
            open = false;
          } else {
            SendAllBytes(p[1 - i].fd, buffer, static_cast<size_t>(n));
          }
        }
      }
    }
    close(server);
  }
  static void SendAllBytes(int fd, const char* data, size_t size)
  {
    for (size_t done = 0; done < size;) {
      const ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
      if (n <= 0)
        return;
      done += static_cast<size_t>(n);
    }
  }

  const int upstream_;
  std::atomic<int> accepted_{0};
  std::atomic<bool> released_{false};
  wltest::LoopbackListener listener_;  // last: its thread ends before the members it uses go
};

std::vector<std::string> HistoryRows()
{
  std::vector<std::string> rows;
  TSQLiteLock lock(DB());
  DB().Prepare(
      "SELECT HOST_ID, STATUS, ifnull(SUBJECT_CN, ''), ifnull(FINGERPRINT, ''), ifnull(NOT_AFTER, '') FROM "
      "CHECK_HISTORY ORDER BY ID");
  while (DB().Step())
    rows.push_back(DB().ColumnText(0) + "|" + DB().ColumnText(1) + "|" + DB().ColumnText(2) + "|" +
                   DB().ColumnText(3) + "|" + DB().ColumnText(4));
  DB().Finalize();
  return rows;
}

}  // namespace

// The user adds a host whose server holds the check, sees it being checked, removes it, and adds
// a host on a port where nothing answers; then the slow server answers (with an expiring
// certificate). The new host shows and stores only its own check: unreachable, no grade, no
// expiry, every history row its own and without a certificate. It never shares the removed
// host's ID.
TEST_F(Walkthrough, AHostRemovedDuringItsCheckGivesItsResultToNoOtherHost)
{
  HeldServer slow(peers.Port(Kind::Expiring));
  ASSERT_TRUE(slow.Ok());
  const int closed = peers.Port(Kind::ClosedPort);
  // Ctrl+N, the dialog filled in and confirmed.
  const auto addHost = [this](const char* name, int port) {
    WhenShown<TfmHostDialog>([name, port](TfmHostDialog& d) {
      QTest::keyClicks(d.leAddress, "localhost");
      QTest::keyClicks(d.leDisplayName, name);
      d.sePort->setFocus();
      QTest::keyClick(d.sePort, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(d.sePort, QString::number(port));
      QTest::mouseClick(d.btOK, Qt::LeftButton);
    });
    Press(Qt::Key_N, Qt::ControlModifier);
  };
  const auto statusLine = [this] { return Main().LastStatusHtml(); };
  const int code = RunProgram([&] {
    addHost("Slow site", slow.Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.Accepted() >= 1; }, 120000)) << "the check never reached the server";
    std::vector<THostSnapshot> listed = HostManager().GetSnapshots();
    ASSERT_EQ(listed.size(), 1u);
    const int32_t removedID = listed[0].ID;
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusLine().find("Checking 1 of 1") != std::string::npos; },
                                30000))
        << statusLine();
    Shot(&Main(), "01-slow-host-checking");

    // Del on the selected row, and Yes.
    Press(Qt::Key_1, Qt::ControlModifier);
    GUI::TBrambleStringTree* table = Table();
    ASSERT_NE(table, nullptr);
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Home);
    ASSERT_EQ(Main().GetSelectedHostIds().size(), 1u);
    std::string question;
    AnswerBox("Yes", &question);
    Press(Qt::Key_Delete);
    ASSERT_TRUE(HostManager().GetSnapshots().empty()) << question;
    // The removed host left the pass at once, and the pass does not wait for its server (whose
    // hold outlasts this wait, though not the probe's time-out): it ends, and the window says so.
    bool checking = false;
    int32_t done = 0, total = 0;
    TDateTime due = 0;
    HostManager().GetProgress(checking, done, total, due);
    EXPECT_EQ(total, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusLine().find("Checking") == std::string::npos; }, 15000))
        << statusLine();

    addHost("New site", closed);
    listed = HostManager().GetSnapshots();
    ASSERT_EQ(listed.size(), 1u);
    const int32_t newID = listed[0].ID;
    EXPECT_NE(newID, removedID);
    slow.Release();
    ASSERT_TRUE(WaitForChecks(1));

    listed = HostManager().GetSnapshots();
    ASSERT_EQ(listed.size(), 1u);
    const THostSnapshot& shown = listed[0];
    EXPECT_EQ(shown.Status, TCertStatus::csUnreachable) << shown.ErrorMessage;
    EXPECT_EQ(shown.Grade, '-');
    EXPECT_EQ(shown.CertInfo.Fingerprint, "");
    EXPECT_EQ(shown.CertInfo.NotAfter, 0);
    const THost never;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return TableRows() == std::vector<std::string>{"New site\tlocalhost:" + std::to_string(closed) + "\t\t" +
                                                         THostSnapshot(never).ExpiryText() + "\t" +
                                                         StatusText(TCertStatus::csUnreachable)};
        },
        30000))
        << (TableRows().empty() ? "" : TableRows()[0]);
    const std::vector<std::string> rows = HistoryRows();
    ASSERT_FALSE(rows.empty()) << "the new host's check was not stored";
    const std::string own = std::to_string(newID) + "|" + std::to_string(static_cast<int>(TCertStatus::csUnreachable)) +
                            "|||";
    for (const std::string& row : rows)
      EXPECT_EQ(row, own) << "a row that is not the new host's own check";
    Shot(&Main(), "02-new-host-alone");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace e2e
