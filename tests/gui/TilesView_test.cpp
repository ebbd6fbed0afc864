#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTest>

#include <filesystem>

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
  EXPECT_EQ(p.view.Tile(0)->size(), QSize(180, 110));
  // Three medium tiles fit on a 640-pixel row; the fourth wraps.
  EXPECT_EQ(p.view.Tile(2)->y(), p.view.Tile(0)->y());
  EXPECT_GT(p.view.Tile(3)->y(), p.view.Tile(0)->y());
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
  QTest::mouseClick(p.view.Tile(1), Qt::LeftButton);
  EXPECT_EQ(p.changes, 1);
  ASSERT_NE(p.view.GetSelectedSnapshot(), nullptr);
  EXPECT_EQ(p.view.GetSelectedSnapshot()->ID, 2);
  EXPECT_EQ(p.view.GetSelectedIds(), std::vector<int32_t>{2});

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
  QTest::mousePress(p.view.Tile(3), Qt::RightButton);
  EXPECT_EQ(p.view.GetSelectedSnapshot()->ID, 1);
  EXPECT_EQ(p.changes, 2);
  QTest::mouseRelease(p.view.Tile(3), Qt::RightButton);
  p.menu.hide();

  // The tile size changes without losing the selection.
  p.view.SetTileSize(2);
  EXPECT_EQ(p.view.Tile(0)->size(), QSize(240, 150));
  EXPECT_EQ(p.view.GetSelectedSnapshot()->ID, 1);

  // Hover: entering makes a tile hot and lightens it, leaving restores it.
  QWidget* tile = p.view.Tile(0);
  QApplication::processEvents();
  const QImage before = tile->grab().toImage();
  QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
  QApplication::sendEvent(tile, &enter);
  EXPECT_EQ(p.view.HotIndex(), 0);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(tile, &leave);
  EXPECT_EQ(p.view.HotIndex(), -1);
  EXPECT_EQ(tile->grab().toImage(), before);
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
      QWidget* tile = p.view.Tile(i);
      EXPECT_TRUE(tile->isVisible()) << i;
      const QPoint expected = p.view.Tile(0)->pos() + QPoint((i % 3) * (180 + 8), (i / 3) * (110 + 8));
      EXPECT_EQ(tile->pos(), expected) << i;
    }
  }
}
}  // namespace
