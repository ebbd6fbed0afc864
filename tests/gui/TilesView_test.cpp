#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "GuiTestSupport.h"
#include "Core.Host.h"
#include "Core.Settings.h"
#include "GUI.TilesView.h"

namespace {

THostSnapshot TileSnap(int32_t id, const char* address, TCertStatus status, char grade = 'A')
{
  THost host;
  host.ID = id;
  host.Address = address;
  THostSnapshot s(host);
  s.Status = s.LastStatus = status;
  s.Grade = grade;
  s.CertInfo.NotAfter = NowUTC() + 30;
  return s;
}

std::vector<THostSnapshot> TileHosts()
{
  return {TileSnap(1, "a.example", TCertStatus::csOK), TileSnap(2, "b.example", TCertStatus::csExpiring, 'B'),
          TileSnap(3, "c.example", TCertStatus::csUnreachable, '-'), TileSnap(4, "d.example", TCertStatus::csOK, 'C')};
}

struct TilesPage {
  QWidget page;
  QMenu menu;
  TTilesViewHelper view{&page, &menu};
  int changes = 0;
  TilesPage()
  {
    Settings().SetString("COLOR_SCHEME", "Frost");
    view.ReloadColorScheme();
    view.OnSelectionChange = [this] { ++changes; };
    page.resize(640, 400);
    page.show();
  }
  ~TilesPage() { Settings().SetString("COLOR_SCHEME", ""); }
};

// A click of the button on a shown tile, as the mouse gives it.
void ClickTile(TTilesViewHelper& view, int32_t index, Qt::MouseButton button = Qt::LeftButton)
{
  QTest::mouseClick(view.Panel(), button, {}, view.TileRect(index).center());
}

TEST(TilesView, EmptyTextTilesAndTheirFlow)
{
  guitest::EnsureApp();
  TilesPage p;
  EXPECT_TRUE(p.view.EmptyLabel()->isVisible());
  EXPECT_FALSE(p.view.ScrollBox()->isVisible());
  EXPECT_EQ(p.view.EmptyLabel()->text(), "No hosts configured.\r\nClick Add Host to add one.");
  p.view.SetSnapshots(TileHosts());
  QApplication::processEvents();
  EXPECT_FALSE(p.view.EmptyLabel()->isVisible());
  EXPECT_TRUE(p.view.ScrollBox()->isVisible());
  ASSERT_EQ(p.view.TileCount(), 4);
  EXPECT_EQ(p.view.TileRect(0), QRect(4, 4, 180, 110));
  // Three medium tiles fit on a 640-pixel row; the fourth wraps.
  EXPECT_EQ(p.view.TileRect(2).y(), p.view.TileRect(0).y());
  EXPECT_GT(p.view.TileRect(3).y(), p.view.TileRect(0).y());
  EXPECT_TRUE(p.view.TileRect(4).isEmpty());
  // All filtered out: the empty text again, no tiles.
  p.view.SetFilterText("  nothing-matches ");
  EXPECT_EQ(p.view.TileCount(), 0);
  EXPECT_TRUE(p.view.EmptyLabel()->isVisible());
  p.view.SetFilterText("");
  EXPECT_EQ(p.view.TileCount(), 4);
  std::filesystem::create_directories("screenshots");
  QApplication::processEvents();
  EXPECT_TRUE(p.page.grab().save("screenshots/tiles-view.png"));
}

TEST(TilesView, SelectionFollowsItsHostAndHover)
{
  guitest::EnsureApp();
  TilesPage p;
  p.view.SetSnapshots(TileHosts());
  QApplication::processEvents();
  ClickTile(p.view, 1);
  EXPECT_EQ(p.changes, 1);
  ASSERT_NE(p.view.GetSelectedSnapshot(), nullptr);
  EXPECT_EQ(p.view.GetSelectedSnapshot()->ID, 2);
  EXPECT_EQ(p.view.GetSelectedIds(), std::vector<int32_t>{2});
  // A click in the gap between two tiles, or a press on one tile and a release on another,
  // selects nothing.
  const QPoint gap = p.view.TileRect(0).topRight() + QPoint(4, 20);
  ASSERT_EQ(p.view.TileAt(gap.x(), gap.y()), -1);
  QTest::mouseClick(p.view.Panel(), Qt::LeftButton, {}, gap);
  QTest::mousePress(p.view.Panel(), Qt::LeftButton, {}, p.view.TileRect(0).center());
  QTest::mouseRelease(p.view.Panel(), Qt::LeftButton, {}, p.view.TileRect(2).center());
  EXPECT_EQ(p.changes, 1);
  EXPECT_EQ(p.view.GetSelectedSnapshot()->ID, 2);

  // Reordered: the selection follows host 2 to its new place.
  auto reordered = TileHosts();
  std::reverse(reordered.begin(), reordered.end());
  p.view.SetSnapshots(reordered);
  EXPECT_EQ(p.view.SelectedIndex(), 2);
  EXPECT_EQ(p.view.GetSelectedSnapshot()->ID, 2);
  // Filtered to the expiring group it stays; filtered out it is cleared.
  p.view.SetGroupFilter(TStatusGroup::sgExpiring);
  EXPECT_EQ(p.view.TileCount(), 1);
  EXPECT_EQ(p.view.GetSelectedSnapshot()->ID, 2);
  p.view.SetGroupFilter(TStatusGroup::sgUnreachable);
  EXPECT_EQ(p.view.GetSelectedSnapshot(), nullptr);
  p.view.SetGroupFilter(TStatusGroup::sgAll);
  EXPECT_EQ(p.view.GetSelectedSnapshot(), nullptr);

  // A right press selects the tile under it before the menu opens.
  QTest::mousePress(p.view.Panel(), Qt::RightButton, {}, p.view.TileRect(3).center());
  EXPECT_EQ(p.view.GetSelectedSnapshot()->ID, 1);
  EXPECT_EQ(p.changes, 2);
  QTest::mouseRelease(p.view.Panel(), Qt::RightButton, {}, p.view.TileRect(3).center());
  p.menu.hide();

  // The tile size changes without losing the selection.
  p.view.SetTileSize(2);
  EXPECT_EQ(p.view.TileRect(0).size(), QSize(240, 150));
  EXPECT_EQ(p.view.GetSelectedSnapshot()->ID, 1);

  // Hover: the mouse over a tile makes it hot; in a gap or gone, the tile is as it was.
  QApplication::processEvents();
  const QRect tile = p.view.TileRect(0);
  const QImage before = p.view.Panel()->grab(tile).toImage();
  QTest::mouseMove(p.view.Panel(), tile.topLeft() + QPoint(20, 20));
  EXPECT_EQ(p.view.HotIndex(), 0);
  QTest::mouseMove(p.view.Panel(), tile.topRight() + QPoint(4, 20));
  EXPECT_EQ(p.view.HotIndex(), -1);
  QTest::mouseMove(p.view.Panel(), tile.topLeft() + QPoint(20, 20));
  EXPECT_EQ(p.view.HotIndex(), 0);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(p.view.Panel(), &leave);
  EXPECT_EQ(p.view.HotIndex(), -1);
  EXPECT_EQ(p.view.Panel()->grab(tile).toImage(), before);
}

// Tiles come and go on a shown page: every tile shown, in reading order, three to a row.
TEST(TilesView, TilesAddedAndRemovedOnAShownPageFlowInOrder)
{
  guitest::EnsureApp();
  TilesPage p;
  QApplication::processEvents();
  for (const int n : {4, 7, 2, 0, 5, 5}) {
    SCOPED_TRACE(n);
    std::vector<THostSnapshot> hosts;
    for (int i = 0; i < n; ++i)
      hosts.push_back(TileSnap(i + 1, "h.example", TCertStatus::csOK));
    p.view.SetSnapshots(hosts);
    QApplication::processEvents();
    ASSERT_EQ(p.view.TileCount(), n);
    EXPECT_EQ(p.view.ScrollBox()->isVisible(), n > 0);
    for (int i = 0; i < n; ++i) {
      const QRect tile = p.view.TileRect(i);
      EXPECT_TRUE(p.view.Panel()->rect().contains(tile)) << i;
      EXPECT_EQ(p.view.TileAt(tile.center().x(), tile.center().y()), i);
      EXPECT_EQ(tile.topLeft(), QPoint(4 + (i % 3) * (180 + 8), 4 + (i / 3) * (110 + 8))) << i;
    }
  }
}

// Newer copies reach the tiles of their hosts, after a new list as before it; a copy of a host
// the view does not hold is ignored, and one that leaves the group shown takes its tile away.
TEST(TilesView, NewerCopiesReachTheirTilesAndLeaveTheFilter)
{
  guitest::EnsureApp();
  TilesPage p;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The second round's list is in the other order: the hosts' places are not those of before.
    auto hosts = TileHosts();
    if (round == 1)
      std::reverse(hosts.begin(), hosts.end());
    p.view.SetGroupFilter(TStatusGroup::sgAll);
    p.view.SetSnapshots(hosts);
    auto expired = std::make_shared<const THostSnapshot>(TileSnap(2, "b.example", TCertStatus::csExpired, 'F'));
    auto stranger = std::make_shared<const THostSnapshot>(TileSnap(9, "z.example", TCertStatus::csOK));
    p.view.UpdateSnapshots({expired, stranger});
    ASSERT_EQ(p.view.TileCount(), 4);
    std::vector<std::string> shown;
    for (int i = 0; i < p.view.TileCount(); ++i)
      shown.push_back(p.view.TileSnapshot(i)->Address + " " + p.view.TileSnapshot(i)->Grade);
    std::vector<std::string> expected = {"a.example A", "b.example F", "c.example -", "d.example C"};
    if (round == 1)
      std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    p.view.SetGroupFilter(TStatusGroup::sgOK);
    ASSERT_EQ(p.view.TileCount(), 2);
    p.view.UpdateSnapshots({std::make_shared<const THostSnapshot>(TileSnap(4, "d.example", TCertStatus::csUnreachable))});
    ASSERT_EQ(p.view.TileCount(), 1);
    EXPECT_EQ(p.view.TileSnapshot(0)->ID, 1);
  }
}

// Lists, filters and newer copies given to a view on a hidden page, which it lays out only once
// the page shows: shown, it has the tiles and the selection of a view shown all along that was
// given the same, host 2 selected first. A host the filter or the list lost meanwhile is selected
// no more even when it comes back, as on the shown page.
TEST(TilesView, AHiddenPageShownHasWhatAPageShownAllAlongHas)
{
  guitest::EnsureApp();
  using TStep = std::function<void(TTilesViewHelper&)>;
  auto copy = [](int32_t id, TCertStatus status) {
    const THostSnapshot s = TileHosts()[size_t(id - 1)];
    return std::make_shared<const THostSnapshot>(TileSnap(id, s.Address.c_str(), status, s.Grade));
  };
  auto all = [&](TCertStatus second) {
    std::vector<THostSnapshotPtr> list;
    for (const THostSnapshot& s : TileHosts())
      list.push_back(s.ID == 2 ? copy(2, second) : std::make_shared<const THostSnapshot>(s));
    return list;
  };
  const TStep withoutFirst = [](TTilesViewHelper& v) {
    auto hosts = TileHosts();
    std::rotate(hosts.begin(), hosts.begin() + 2, hosts.end());  // 3 4 1 2
    hosts.push_back(TileSnap(5, "e.example", TCertStatus::csOK));
    v.SetSnapshots(hosts);
    hosts.erase(hosts.begin() + 2);  // 3 4 2 5
    v.SetSnapshots(hosts);
  };
  const TStep withoutSecond = [](TTilesViewHelper& v) {
    auto hosts = TileHosts();
    hosts.erase(hosts.begin() + 1);
    v.SetSnapshots(hosts);
    v.SetSnapshots(TileHosts());
  };
  const TStep okOnly = [](TTilesViewHelper& v) { v.SetGroupFilter(TStatusGroup::sgOK); };
  const TStep unreachableOnly = [](TTilesViewHelper& v) { v.SetGroupFilter(TStatusGroup::sgUnreachable); };
  const TStep expiringOnly = [](TTilesViewHelper& v) { v.SetGroupFilter(TStatusGroup::sgExpiring); };
  const TStep anyGroup = [](TTilesViewHelper& v) { v.SetGroupFilter(TStatusGroup::sgAll); };
  const TStep secondOk = [&](TTilesViewHelper& v) { v.UpdateSnapshots({copy(2, TCertStatus::csOK)}); };
  const TStep secondExpiring = [&](TTilesViewHelper& v) { v.UpdateSnapshots({copy(2, TCertStatus::csExpiring)}); };
  const TStep allSecondOk = [&](TTilesViewHelper& v) { v.UpdateAllSnapshots(all(TCertStatus::csOK)); };
  const TStep allSecondExpiring = [&](TTilesViewHelper& v) { v.UpdateAllSnapshots(all(TCertStatus::csExpiring)); };
  const TStep textD = [](TTilesViewHelper& v) { v.SetFilterText("d.ex"); };
  const TStep noText = [](TTilesViewHelper& v) { v.SetFilterText(""); };
  const std::vector<std::pair<const char*, std::vector<TStep>>> cases = {
      {"moved in a new list", {withoutFirst}},
      {"left the list and came back", {withoutSecond}},
      {"left the group and came back", {unreachableOnly, anyGroup}},
      {"left the text filter and came back", {textD, noText}},
      {"its copy left the group and came back", {expiringOnly, secondOk, secondExpiring}},
      {"the whole list's copies", {expiringOnly, allSecondExpiring}},
      {"the whole list's copies left the group and came back", {expiringOnly, allSecondOk, allSecondExpiring}},
      {"a filter, then a new list", {okOnly, withoutFirst, allSecondOk}},
  };
  auto seen = [](TilesPage& p) {
    std::string text = p.view.EmptyLabel()->isVisible() ? "empty;" : "";
    for (int32_t i = 0; i < p.view.TileCount(); ++i)
      text += std::to_string(p.view.TileSnapshot(i)->ID) + (i == p.view.SelectedIndex() ? "* " : " ");
    const THostSnapshot* selected = p.view.GetSelectedSnapshot();
    return text + "selected " + (selected == nullptr ? "none" : std::to_string(selected->ID));
  };
  for (const auto& [name, steps] : cases) {
    SCOPED_TRACE(name);
    TilesPage shown, hidden;
    for (TilesPage* p : {&shown, &hidden}) {
      p->view.SetSnapshots(TileHosts());
      QApplication::processEvents();
      ClickTile(p->view, 1);
      ASSERT_EQ(p->view.GetSelectedIds(), std::vector<int32_t>{2});
    }
    hidden.page.hide();
    for (const TStep& step : steps) {
      step(shown.view);
      step(hidden.view);
    }
    hidden.page.show();
    QApplication::processEvents();
    EXPECT_EQ(seen(hidden), seen(shown));
  }
}

// Whether the flow needs a scroll bar: at 570 pixels three medium tiles fit a row without the
// bar and two with it. Six tiles in two rows need 236 pixels; one pixel less and the bar comes,
// the rows become three and the flow scrolls by the difference. Neither settles back and forth.
TEST(TilesView, TheScrollBarComesExactlyWhenTheFlowIsTallerThanThePage)
{
  guitest::EnsureApp();
  struct Case {
    int height;
    bool bar;
    int columns;
  } cases[] = {{236, false, 3}, {235, true, 2}, {400, false, 3}, {120, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    TilesPage p;
    std::vector<THostSnapshot> hosts;
    for (int i = 0; i < 6; ++i)
      hosts.push_back(TileSnap(i + 1, "h.example", TCertStatus::csOK));
    p.view.SetSnapshots(hosts);
    p.page.resize(570, c.height);
    for (int i = 0; i < 5; ++i)
      QApplication::processEvents();
    QScrollBar* bar = p.view.ScrollBox()->verticalScrollBar();
    EXPECT_EQ(bar->isVisible(), c.bar);
    // The row holds exactly that many tiles: the last of them on the first row, the next below.
    EXPECT_EQ(p.view.TileRect(c.columns - 1).y(), p.view.TileRect(0).y());
    EXPECT_GT(p.view.TileRect(c.columns).y(), p.view.TileRect(0).y());
    const int rows = (6 + c.columns - 1) / c.columns;
    const int flow = 8 + rows * 110 + (rows - 1) * 8;
    EXPECT_EQ(bar->maximum(), std::max(0, flow - p.view.Panel()->height()));
    // Scrolled to the end, the last tile ends a margin above the panel's bottom.
    bar->setValue(bar->maximum());
    if (c.bar) {
      EXPECT_EQ(p.view.TileRect(5).bottom() + 1 + 4, p.view.Panel()->height());
    }
  }
}

// A hundred thousand hosts: no window object per host, only the tiles in sight are drawn, and
// the last tile, scrolled to, is hit and selected like the first.
TEST(TilesView, AHundredThousandTilesCostNoWidgetsAndScrollToTheLast)
{
  guitest::EnsureApp();
  TilesPage p;
  std::vector<THostSnapshot> hosts;
  constexpr int Count = 100000;
  hosts.reserve(Count);
  for (int i = 0; i < Count; ++i)
    hosts.push_back(TileSnap(i + 1, ("h" + std::to_string(i + 1) + ".example").c_str(), TCertStatus::csOK));
  p.view.SetSnapshots(std::move(hosts));
  QApplication::processEvents();
  ASSERT_EQ(p.view.TileCount(), Count);
  EXPECT_TRUE(p.view.Panel()->findChildren<QWidget*>().isEmpty());
  QScrollBar* bar = p.view.ScrollBox()->verticalScrollBar();
  const int columns = (p.view.Panel()->width() - 8 + 8) / (180 + 8);
  const int rows = (Count + columns - 1) / columns;
  EXPECT_EQ(bar->maximum(), 8 + rows * 110 + (rows - 1) * 8 - p.view.Panel()->height());
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  const QRect last = p.view.TileRect(Count - 1);
  ASSERT_TRUE(p.view.Panel()->rect().contains(last));
  ClickTile(p.view, Count - 1);
  ASSERT_NE(p.view.GetSelectedSnapshot(), nullptr);
  EXPECT_EQ(p.view.GetSelectedSnapshot()->ID, Count);
  // The wheel scrolls back toward the first tile.
  const int before = bar->value();
  QWheelEvent wheel(QPointF(50, 50), p.view.Panel()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(p.view.Panel(), &wheel);
  EXPECT_LT(bar->value(), before);
  std::filesystem::create_directories("screenshots");
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  EXPECT_TRUE(p.page.grab().save("screenshots/tiles-view-end-of-100000.png"));
  // Filtered to one host far down the list, that host is the first tile.
  p.view.SetFilterText("h99999.example");
  ASSERT_EQ(p.view.TileCount(), 1);
  EXPECT_EQ(p.view.TileSnapshot(0)->ID, 99999);
  EXPECT_EQ(bar->maximum(), 0);
  EXPECT_EQ(p.view.TileRect(0).topLeft(), QPoint(4, 4));
}
}  // namespace
