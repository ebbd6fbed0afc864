/*
 * Checks the HTML of the status line, the duration texts and link targets it uses, and the rules
 * that turn a changed host status into a notification. The first group fills a TStatusLineData and
 * compares the string built from it. The second passes snapshots to CollectStatusChanges several
 * times with one map, which carries each host's last recorded status from call to call. The alert
 * settings are shared by the whole process, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include "Core.Host.h"
#include "Core.Settings.h"
#include "GUI.Main.h"

namespace {

// Each picture has its own id, so an exact comparison also shows that the right icon stands at the
// right place.
TStatusLineIcons Icons()
{
  return {{"<svg id=ok/>", "<svg id=exp/>", "<svg id=prob/>", "<svg id=unr/>"}, "<svg id=clock/>", "<svg id=spin/>"};
}

TEST(StatusLine, NoHosts)
{
  // Default data must still give all four links: a group without hosts gets the class "zero" and
  // is not left out.
  TStatusLineData d;
  EXPECT_EQ(BuildStatusLineHtml(d, Icons()),
            "<div class=\"line\"><span class=\"chip\">Idle</span>"
            "<a class=\"item ok zero\" href=\"cm:ok\"><svg id=ok/><span>Valid: 0</span></a>"
            "<a class=\"item expiring zero\" href=\"cm:expiring\"><svg id=exp/><span>Expiring: 0</span></a>"
            "<a class=\"item problem zero\" href=\"cm:problem\"><svg id=prob/><span>Problems: 0</span></a>"
            "<a class=\"item unreachable zero\" href=\"cm:unreachable\"><svg id=unr/><span>Unreachable: 0</span></a>"
            "</div>");
}

TEST(StatusLine, PassInProgressCapsTheCount)
{
  TStatusLineData d;
  // The total comes first, then valid, expiring, problem and unreachable: 3 = 2 + 1 + 0 + 0.
  d.Counts = {3, 2, 1, 0, 0};
  d.Checking = true;
  // With all 3 of 3 hosts done the text must stay at "3 of 3" and not run on to a fourth.
  d.Checked = 3;
  d.Total = 3;
  d.NextDue = 100;  // no "next check" while a pass runs
  d.Now = 99;
  EXPECT_EQ(BuildStatusLineHtml(d, Icons()),
            "<div class=\"line\"><span class=\"chip scan\"><svg id=spin/><span>Checking 3 of 3</span></span>"
            "<a class=\"item ok\" href=\"cm:ok\"><svg id=ok/><span>Valid: 2</span></a>"
            "<a class=\"item expiring\" href=\"cm:expiring\"><svg id=exp/><span>Expiring: 1</span></a>"
            "<a class=\"item problem zero\" href=\"cm:problem\"><svg id=prob/><span>Problems: 0</span></a>"
            "<a class=\"item unreachable zero\" href=\"cm:unreachable\"><svg id=unr/><span>Unreachable: 0</span></a>"
            "</div>");
}

TEST(StatusLine, FilterAndNextCheck)
{
  TStatusLineData d;
  d.Counts = {4, 0, 0, 3, 1};
  d.GroupFilter = TStatusGroup::sgOK;
  d.Now = 46000;
  // Times are in days, so 61.0 / 1440 is 61 minutes, shown as "1h 1m".
  d.NextDue = d.Now + 61.0 / 1440;
  const std::string html = BuildStatusLineHtml(d, Icons());
  EXPECT_NE(html.find("<a class=\"item ok on\" href=\"cm:ok\">"), std::string::npos);  // "on" beats "zero"
  EXPECT_NE(html.find("<a class=\"item problem\" href=\"cm:problem\">"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"item end\"><svg id=clock/><span>Next check in 1h 1m</span></span></div>"),
            std::string::npos);
  // One minute overdue still reads "1m", never zero or a negative time.
  d.NextDue = d.Now - 1.0 / 1440;  // already past
  EXPECT_NE(BuildStatusLineHtml(d, Icons()).find("Next check in 1m<"), std::string::npos);
  // NextDue is still set here; with no hosts there is nothing to check, so the text must go.
  d.Counts = {0, 0, 0, 0, 0};
  EXPECT_EQ(BuildStatusLineHtml(d, Icons()).find("Next check"), std::string::npos);
}

TEST(StatusLine, ResultsNotBeingSavedFollowTheChip)
{
  TStatusLineData d;
  d.Counts = {1, 1, 0, 0, 0};
  d.NotSaving = true;
  // rfind from position 0 can match only at the start, so this is a "starts with" test. The notice
  // is a span, not a link, and stands between the chip and the first group.
  EXPECT_EQ(BuildStatusLineHtml(d, Icons()).rfind(
                "<div class=\"line\"><span class=\"chip\">Idle</span>"
                "<span class=\"item problem\"><svg id=prob/><span>Results are not being saved</span></span>"
                "<a class=\"item ok\" href=\"cm:ok\">",
                0),
            0u);
}

TEST(StatusLine, Durations)
{
  // Part minutes round up (59.01 gives 60, so "1h"), and the least is "1m", for zero and negative
  // input too. A zero minute part is dropped, and hours do not turn into days: 1441 minutes is
  // "24h 1m".
  struct Case {
    double minutes;
    const char* text;
  } cases[] = {{0.5, "1m"}, {0, "1m"}, {-5, "1m"}, {1, "1m"}, {59, "59m"}, {60, "1h"}, {61, "1h 1m"},
               {59.01, "1h"}, {120, "2h"}, {1441, "24h 1m"}};
  for (const Case& c : cases)
    EXPECT_EQ(FormatDuration(c.minutes / 1440), c.text) << c.minutes;
  // Real date-time differences: an hour ahead of a day's time of day.
  const TDateTime now = 46000 + 13.0 / 24 + 7.0 / 1440;
  // Subtracting two numbers near 46000 loses low bits, so the result can be a hair over 60
  // minutes; rounding up must not make that "1h 1m".
  EXPECT_EQ(FormatDuration((now + 1.0 / 24) - now), "1h");
}

TEST(StatusLine, PageStyleAndLinks)
{
  const std::string& style = StatusLinePageStyle();
  EXPECT_EQ(style.rfind(".line{display:flex;flex-wrap:wrap;", 0), 0u);
  EXPECT_NE(style.find(".end{margin-left:auto}.ok svg{color:#63BE1E}.expiring svg{color:#FFC61A}"
                       ".problem svg,.unreachable svg{color:#EF4444}"),
            std::string::npos);
  EXPECT_EQ(StatusGroupOfLink("cm:expiring"), TStatusGroup::sgExpiring);
  EXPECT_EQ(StatusGroupOfLink("cm:unreachable"), TStatusGroup::sgUnreachable);
  // Link names are matched with their case, and a link that names no group gives sgAll.
  EXPECT_EQ(StatusGroupOfLink("cm:Expiring"), TStatusGroup::sgAll);
  EXPECT_EQ(StatusGroupOfLink("https://example.com"), TStatusGroup::sgAll);
}

class Notifications : public ::testing::Test {
protected:
  // Also called inside the tests, to clear what an earlier table row switched on.
  void SetUp() override
  {
    for (const char* key : {"ALERT_NOTIFICATIONS", "ALERT_ON_RECOVERY", "ALERT_ON_EXPIRING", "ALERT_ON_EXPIRED",
                            "ALERT_ON_ERROR"})
      Settings().SetString(key, "");  // the defaults
  }
  // Settings outlive the fixture, so they are reset here for the tests that run later.
  void TearDown() override { SetUp(); }

  static THostSnapshot Snap(int32_t id, TCertStatus status)
  {
    THost host;
    host.ID = id;
    host.Address = "host" + std::to_string(id) + ".example";
    THostSnapshot s(host);
    s.LastStatus = status;
    return s;
  }
};

TEST_F(Notifications, RulesByOldAndNewStatus)
{
  using S = TCertStatus;
  using K = TStatusChangeKind;
  // The kind is compared only in rows that raise a change; in the quiet rows it has no effect.
  struct Case {
    S before, now;
    const char* setting;  // turned on for the row, or null for the defaults
    bool raised;
    K kind;
  } cases[] = {
      {S::csExpiring, S::csExpired, nullptr, true, K::sckExpired},
      {S::csOK, S::csExpiring, nullptr, true, K::sckExpiring},
      {S::csOK, S::csChainError, nullptr, true, K::sckError},
      {S::csChainError, S::csUnreachable, nullptr, true, K::sckError},
      // A host without a status yet (as every host is when loaded) gets its first one quietly.
      {S::csPending, S::csTLSError, nullptr, false, K::sckError},
      {S::csPending, S::csUnreachable, nullptr, false, K::sckError},
      {S::csPending, S::csExpiring, nullptr, false, K::sckExpiring},
      {S::csPending, S::csExpired, nullptr, false, K::sckExpired},
      {S::csExpired, S::csOK, nullptr, false, K::sckRecovery},
      {S::csExpired, S::csOK, "ALERT_ON_RECOVERY", true, K::sckRecovery},
      {S::csMismatch, S::csOK, "ALERT_ON_RECOVERY", true, K::sckRecovery},
      {S::csExpiring, S::csOK, "ALERT_ON_RECOVERY", false, K::sckRecovery},
      {S::csPending, S::csOK, "ALERT_ON_RECOVERY", false, K::sckRecovery},
      {S::csOK, S::csPending, nullptr, false, K::sckError},
      {S::csOK, S::csOK, nullptr, false, K::sckError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.before)) + " -> " + std::to_string(int(c.now)));
    SetUp();
    if (c.setting)
      Settings().SetBool(c.setting, true);
    // A fresh map for each row, so no status recorded by the row before takes part.
    std::map<int32_t, TCertStatus> notified;
    EXPECT_TRUE(CollectStatusChanges(notified, {Snap(7, c.before)}).empty());  // first sight: recorded only
    const auto changes = CollectStatusChanges(notified, {Snap(7, c.now)});
    // Stops the test on a wrong size, since changes[0] is read next.
    ASSERT_EQ(changes.size(), c.raised ? 1u : 0u);
    if (c.raised) {
      EXPECT_EQ(changes[0].Kind, c.kind);
      EXPECT_EQ(changes[0].Name, "host7.example");
    }
    // The new status is recorded even when no change is raised, so the next comparison starts from
    // it.
    EXPECT_EQ(notified[7], c.now);
  }
  // Each kind's setting turned off silences it.
  for (const char* key : {"ALERT_ON_EXPIRING", "ALERT_ON_EXPIRED", "ALERT_ON_ERROR"}) {
    SetUp();
    Settings().SetBool(key, false);
    // Filling the map by hand replaces the first, recording call.
    std::map<int32_t, TCertStatus> notified{{1, S::csOK}, {2, S::csOK}, {3, S::csOK}};
    const auto changes =
        CollectStatusChanges(notified, {Snap(1, S::csExpiring), Snap(2, S::csExpired), Snap(3, S::csUnreachable)});
    // The three hosts change in three different ways, so silencing one kind leaves two.
    EXPECT_EQ(changes.size(), 2u) << key;
  }
}

TEST_F(Notifications, ThreeHostsInOneTickAndTheMasterSwitch)
{
  using S = TCertStatus;
  std::map<int32_t, TCertStatus> notified;
  CollectStatusChanges(notified, {Snap(1, S::csOK), Snap(2, S::csOK), Snap(3, S::csOK)});
  const auto three = CollectStatusChanges(notified, {Snap(1, S::csExpired), Snap(2, S::csExpiring), Snap(3, S::csMismatch)});
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].Name, "host1.example");
  EXPECT_EQ(three[2].Kind, TStatusChangeKind::sckError);

  // Off: nothing recorded; on again, the statuses are compared with those seen before.
  Settings().SetBool("ALERT_NOTIFICATIONS", false);
  EXPECT_TRUE(CollectStatusChanges(notified, {Snap(1, S::csOK), Snap(4, S::csOK)}).empty());
  EXPECT_EQ(notified[1], S::csExpired);
  // count is used because notified[4] would itself insert the host.
  EXPECT_EQ(notified.count(4), 0u);
  Settings().SetBool("ALERT_NOTIFICATIONS", true);
  // Host 1 is still recorded as expired, so seeing it expired again is no change.
  EXPECT_TRUE(CollectStatusChanges(notified, {Snap(1, S::csExpired)}).empty());
  const auto again = CollectStatusChanges(notified, {Snap(1, S::csUnreachable)});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].Kind, TStatusChangeKind::sckError);
}

}  // namespace
