/*
 * Checks the pop-up that announces certificate status changes, in two halves: the HTML page built
 * from a list of changes, and the window's place beside the taskbar. The page is compared whole
 * once, so the table of cases can cut out just its text and dot colour with BodyOf and DotOf. The
 * placement cases pass the edge and rectangle found by GetTaskbarEdge on to NotificationPosition.
 */
#include <gtest/gtest.h>

#include "Common.ColorSchemes.h"
#include "GUI.Notification.h"

namespace {

using K = TStatusChangeKind;

// Both markers must match the page to the character. Where one is missing the result is "?", which
// no case expects, so a changed layout fails the comparison instead of making substr throw.
std::string BodyOf(const std::string& page)
{
  const std::string open = "<div style=\"margin-top: 4px; padding-left: 20px;\">";
  const size_t a = page.find(open);
  const size_t b = page.find("</div></div></body>");
  if (a == std::string::npos || b == std::string::npos)
    return "?";
  return page.substr(a + open.size(), b - a - open.size());
}

std::string DotOf(const std::string& page)
{
  // The 7 characters after this tag are a # and six hex digits, so the page has to write colours
  // in the long form.
  const std::string open = "<span class=\"dot\" style=\"background: ";
  const size_t a = page.find(open);
  return a == std::string::npos ? "?" : page.substr(a + open.size(), 7);
}

const TGraphColorScheme& Frost()
{
  return *FindColorScheme("Frost");
}

TEST(Notification, OneExpiredHostWholePage)
{
  EXPECT_EQ(BuildNotificationPage({{"a", K::sckExpired}}, Frost()),
            "<html><head><style>html, body { height: 100%; margin: 0; padding: 0; font-family: system-ui, "
            "sans-serif; background: #FFFFFF; color: #888888; }.dot { width: 12px; height: 12px; border-radius: "
            "50%; display: inline-block; vertical-align: middle; }</style></head><body><div style=\"padding: 10px "
            "12px;\"><div style=\"font-weight: bold;\"><span class=\"dot\" style=\"background: #E75329;\"></span> "
            "Certificate Status Change</div><div style=\"margin-top: 4px; padding-left: 20px;\">a certificate "
            "expired</div></div></body></html>");
}

TEST(Notification, LinesPluralsAndDotPriority)
{
  // Lines come out as expired, expiring, error, recovery, whatever the order of the changes, and
  // the dot takes the first line's colour. From two hosts of a kind on, a count leads and three
  // names at most follow: five hosts give "a, b, c... and 2 more".
  struct Case {
    std::vector<TStatusChangeInfo> changes;
    const char* body;
    const char* dot;
  } cases[] = {
      {{{"a", K::sckExpiring}, {"b", K::sckExpiring}, {"c", K::sckExpiring}, {"d", K::sckExpiring},
        {"e", K::sckExpiring}},
       "5 certificates expiring: a, b, c... and 2 more",
       "#FFC61A"},
      {{{"a", K::sckRecovery}, {"b", K::sckRecovery}}, "2 hosts recovered: a, b", "#63BE1E"},
      {{{"r", K::sckRecovery}, {"x", K::sckError}}, "x has an error<br>r recovered", "#EF4444"},
      {{{"r", K::sckRecovery}, {"x", K::sckError}, {"y", K::sckExpiring}, {"z", K::sckExpired}},
       "z certificate expired<br>y certificate expiring soon<br>x has an error<br>r recovered",
       "#E75329"},
      {{{"<b>&", K::sckError}, {"q\"", K::sckError}}, "2 hosts have errors: &lt;b&gt;&amp;, q&quot;", "#EF4444"},
      {{{"a", K::sckError}, {"b", K::sckError}, {"c", K::sckError}, {"d", K::sckError}},
       "4 hosts have errors: a, b, c... and 1 more",
       "#EF4444"},
  };
  for (const Case& c : cases) {
    const std::string page = BuildNotificationPage(c.changes, Frost());
    EXPECT_EQ(BodyOf(page), c.body);
    EXPECT_EQ(DotOf(page), c.dot) << c.body;
  }
  EXPECT_EQ(CollectNames({{"a", K::sckError}, {"b", K::sckExpired}, {"c", K::sckError}}, K::sckError), "a, c");
  EXPECT_EQ(CollectNames({}, K::sckError), "");
}

TEST(Notification, TaskbarEdgeAndPlacement)
{
  // The taskbar is the strip of the screen that the available area leaves out; the pop-up keeps 8
  // pixels from it and from the screen's edges. With no strip it goes to the bottom right: 1920 -
  // 320 - 8 = 1592, 1080 - 120 - 8 = 952.
  const QRect screen(0, 0, 1920, 1080);
  struct Case {
    QRect available;
    TTaskbarEdge edge;
    QRect taskbar;
    QPoint at;  // for a 320 x 120 pop-up
  } cases[] = {
      {QRect(0, 40, 1920, 1040), TTaskbarEdge::teTop, QRect(0, 0, 1920, 40), QPoint(1920 - 320 - 8, 48)},
      {QRect(0, 0, 1920, 1032), TTaskbarEdge::teBottom, QRect(0, 1032, 1920, 48), QPoint(1592, 1032 - 120 - 8)},
      {QRect(60, 0, 1860, 1080), TTaskbarEdge::teLeft, QRect(0, 0, 60, 1080), QPoint(68, 1080 - 128)},
      {QRect(0, 0, 1850, 1080), TTaskbarEdge::teRight, QRect(1850, 0, 70, 1080), QPoint(1850 - 328, 952)},
      {screen, TTaskbarEdge::teNone, QRect(), QPoint(1592, 952)},
  };
  for (const Case& c : cases) {
    QRect taskbar;
    EXPECT_EQ(GetTaskbarEdge(screen, c.available, taskbar), c.edge);
    EXPECT_EQ(taskbar, c.taskbar);
    EXPECT_EQ(NotificationPosition(c.edge, taskbar, c.available, 320, 120), c.at);
  }
  // A second screen to the right: the same rules in its own coordinates.
  QRect taskbar;
  const QRect right(1920, 0, 1280, 1024);
  EXPECT_EQ(GetTaskbarEdge(right, QRect(1920, 30, 1280, 994), taskbar), TTaskbarEdge::teTop);
  // The whole screen is passed as the available area, so the offset comes from the taskbar
  // rectangle filled in just before: 30 + 8 = 38.
  EXPECT_EQ(NotificationPosition(TTaskbarEdge::teTop, taskbar, right, 320, 120), QPoint(3200 - 328, 38));
}

}  // namespace
