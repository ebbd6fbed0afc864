#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>

#include "Base.DateUtils.h"
#include "Base.SysUtils.h"
#include "General.OnlineUpdate.h"
#include "TestSupport.h"

namespace {

// Stands in for the GUI thread's queue: the check thread posts, the test runs what was posted.
class GuiQueue {
public:
  TPostToGuiThread Poster()
  {
    return [this](std::function<void()> f) {
      std::lock_guard<std::mutex> g(mutex_);
      queue_.push_back(std::move(f));
      cond_.notify_all();
    };
  }
  bool RunOne(int timeoutMs = 20000)
  {
    std::function<void()> f;
    {
      std::unique_lock<std::mutex> g(mutex_);
      if (!cond_.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return !queue_.empty(); }))
        return false;
      f = std::move(queue_.front());
      queue_.pop_front();
    }
    f();
    return true;
  }

private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<std::function<void()>> queue_;
};

class OnlineUpdateTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    port = wltest::FreeTcpPort();
    auto script = std::filesystem::path(__FILE__).parent_path() / "peers" / "http_peer.py";
    ASSERT_TRUE(peer.Start({"python3", script.string(), std::to_string(port), GetProductVersion()}));
    ASSERT_TRUE(peer.WaitForPort(port));
  }

  // Runs one check against the path and answers the messages and update offers it produced.
  struct Result {
    std::vector<std::pair<int, std::string>> Messages;
    std::vector<std::string> Offers;
    int Outcome = -1;
  };
  Result CheckPath(const std::string& path, bool silent, int portOverride = 0)
  {
    Result r;
    TOnlineUpdate update("http://127.0.0.1:" + std::to_string(portOverride ? portOverride : port) + path,
                         "https://example.invalid/download", gui.Poster());
    update.OnMessage = [&](int kind, const std::string& text) {
      r.Messages.emplace_back(kind, text);
      return true;
    };
    update.OnUpdateFound = [&](const std::string& local, const std::string& remote) {
      r.Offers.push_back(local + "->" + remote);
      return false;
    };
    update.Check(silent);
    auto thread = update.Thread;
    EXPECT_TRUE(gui.RunOne());
    r.Outcome = thread->Outcome;
    EXPECT_FALSE(update.Checking());
    return r;
  }

  int port = 0;
  wltest::PeerProcess peer;
  GuiQueue gui;
};

TEST_F(OnlineUpdateTest, Outcomes)
{
  struct Case {
    std::string path;
    int outcome;
  } cases[] = {{"/same", 0}, {"/older", 1}, {"/missing", 3}, {"/empty", 3}};
  for (const auto& c : cases) {
    Result r = CheckPath(c.path, false);
    EXPECT_EQ(r.Outcome, c.outcome) << c.path;
  }
  int closed = wltest::FreeTcpPort();
  EXPECT_EQ(CheckPath("/same", false, closed).Outcome, 3);
}

TEST_F(OnlineUpdateTest, ManualChecksReportSilentOnesOnlyOfferUpdates)
{
  Result same = CheckPath("/same", false);
  ASSERT_EQ(same.Messages.size(), 1u);
  EXPECT_EQ(same.Messages[0], std::make_pair(0, std::string("No new version is available at this time. You are using the latest version.")));
  EXPECT_TRUE(CheckPath("/same", true).Messages.empty());

  Result missing = CheckPath("/missing", false);
  ASSERT_EQ(missing.Messages.size(), 1u);
  EXPECT_EQ(missing.Messages[0], std::make_pair(1, std::string("Unable to get version information from the server")));
  EXPECT_TRUE(CheckPath("/missing", true).Messages.empty());

  Result older = CheckPath("/older", true);
  ASSERT_EQ(older.Offers.size(), 1u);
  EXPECT_EQ(older.Offers[0], GetProductVersion() + "->1.0");
}

TEST_F(OnlineUpdateTest, AutomaticCheckOnlyAfterAWeek)
{
  TOnlineUpdate update("http://127.0.0.1:" + std::to_string(port) + "/same", "", gui.Poster());
  update.AutoCheck = true;
  update.LastUpdateCheck = 1000;
  update.CheckAutomatically(1007);
  EXPECT_FALSE(update.Checking());
  update.AutoCheck = false;
  update.CheckAutomatically(1008);
  EXPECT_FALSE(update.Checking());
  update.AutoCheck = true;
  bool done = false;
  update.OnCheckDone = [&](TOnlineUpdate&) { done = true; };
  update.CheckAutomatically(1008);
  EXPECT_TRUE(update.Checking());
  ASSERT_TRUE(gui.RunOne());
  EXPECT_TRUE(done);
  EXPECT_EQ(update.LastUpdateCheck, static_cast<int32_t>(Trunc(Now())));

  TOnlineUpdate first("http://127.0.0.1:" + std::to_string(port) + "/same", "", gui.Poster());
  first.AutoCheck = true;
  first.CheckAutomatically(46000);  // never checked before: at once
  EXPECT_TRUE(first.Checking());
  ASSERT_TRUE(gui.RunOne());
}

TEST_F(OnlineUpdateTest, ASecondRequestJoinsTheRunningCheck)
{
  std::vector<std::pair<int, std::string>> messages;
  TOnlineUpdate update("http://127.0.0.1:" + std::to_string(port) + "/slow", "", gui.Poster());
  update.OnMessage = [&](int kind, const std::string& text) {
    messages.emplace_back(kind, text);
    return true;
  };
  update.Check(true);
  auto running = update.Thread;
  update.Check(true);
  EXPECT_EQ(update.Thread, running);
  EXPECT_TRUE(running->Silent);
  update.Check(false);  // the user asks while the automatic check runs: it will report
  EXPECT_EQ(update.Thread, running);
  EXPECT_FALSE(running->Silent);
  ASSERT_TRUE(gui.RunOne());
  EXPECT_FALSE(gui.RunOne(300));  // one thread, one report
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, 0);
}

TEST_F(OnlineUpdateTest, FreeingDuringACheckDetachesIt)
{
  auto update = std::make_unique<TOnlineUpdate>("http://127.0.0.1:" + std::to_string(port) + "/slow", "", gui.Poster());
  bool reported = false;
  update->OnMessage = [&](int, const std::string&) { return reported = true; };
  update->Check(false);
  update.reset();
  ASSERT_TRUE(gui.RunOne());
  EXPECT_FALSE(reported);
}

TEST(OnlineUpdateTexts, LanguagesAndFallback)
{
  TOnlineUpdate update("", "", [](std::function<void()>) {});
  EXPECT_EQ(update.TextFor("Download Now"), "Download Now");
  update.LanguageName = "German";
  EXPECT_EQ(update.TextFor("Download Now"), "Jetzt herunterladen");
  EXPECT_EQ(update.TextFor("Not a key"), "Not a key");
  update.LanguageName = "Klingon";
  EXPECT_EQ(update.TextFor("Update Found"), "Update Found");
  EXPECT_EQ(update.Texts["English"].size(), 11u);
  EXPECT_EQ(update.Texts["German"].size(), 11u);
  EXPECT_FALSE(GetProductVersion().empty());
}

}  // namespace
