// The host table on the offscreen widget: its columns and cells, the three-state header click,
// dragging rows (the user's order reaches the host manager and the database), a refresh keeping
// selection, focus, scroll position and hidden rows, the filters, and the colours and badges it
// paints (pixel probes and a picture for people).
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Branchwork.ImageList.h"
#include "Common.Types.h"
#include "Core.Host.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "GUI.CanvasUtils.h"
#include "GUI.CommonTree.h"
#include "GUI.Resources.h"
#include "GUI.TableView.h"
#include "GuiTestSupport.h"
#include "Quillon.SvgSetup.h"

namespace {

using DM = TBrambleDropMode;

// The status pictures in the order of the main window's list.
const char* const StatusPictures[7] = {"STATUS_IMAGE_OK",          "STATUS_IMAGE_EXPIRING", "STATUS_IMAGE_PROBLEM",
                                       "STATUS_IMAGE_UNREACHABLE", "STATUS_IMAGE_TLS_ERROR", "STATUS_IMAGE_PENDING",
                                       "STATUS_IMAGE_CHECKING"};

// A table whose row drag runs as Qt runs an in-program drag: the pointer moves over the tree and
// the rows are dropped at DropPoint, the tree being the drag's source.
class TDragTree : public GUI::TBrambleStringTree {
public:
  using GUI::TBrambleStringTree::TBrambleStringTree;
  void StartNodeDrag() override
  {
    ++DragsStarted;
    DragOverTree(this, 0, TDragState::dsDragEnter, DropPoint);
    Accepted = DoDragOver(this, 0, TDragState::dsDragMove, DropPoint, LastDropMode());
    DropMode = LastDropMode();
    DropAt(this, 0, DropPoint);
  }
  // Menus are recorded, not run (a running menu waits for the user).
  void DoPopupMenu(PBrambleNode node, TColumnIndex column, TPoint p) override { Shown = DoGetPopupMenu(node, column, p); }
  QMenu* Shown = nullptr;
  TPoint DropPoint;
  int DragsStarted = 0;
  bool Accepted = false;
  DM DropMode = DM::dmNowhere;
};

struct HostDef {
  int32_t Id;
  const char* Name;
  const char* Address;
  TCertStatus Status;
  char Grade;
  int32_t DaysLeft;  // of a 90-day certificate; no certificate when below -1000
  bool Enabled = true;
};

THostSnapshot Snap(const HostDef& d, int64_t sortOrder)
{
  THost host;
  host.ID = d.Id;
  host.Address = d.Address;
  host.DisplayName = d.Name;
  host.Enabled = d.Enabled;
  host.SortOrder = sortOrder;
  THostSnapshot s(host);
  s.Status = s.LastStatus = d.Status;
  s.Grade = d.Grade;
  if (d.DaysLeft > -1000) {
    // Half a day on top, so the whole days left do not change while the test runs.
    s.CertInfo.NotAfter = NowUTC() + d.DaysLeft + 0.5;
    s.CertInfo.NotBefore = s.CertInfo.NotAfter - 90;
  }
  return s;
}

std::vector<THostSnapshot> Snaps(const std::vector<HostDef>& defs)
{
  std::vector<THostSnapshot> out;
  for (size_t i = 0; i < defs.size(); ++i)
    out.push_back(Snap(defs[i], int32_t(i)));
  return out;
}

const std::vector<HostDef>& SampleHosts()
{
  static const std::vector<HostDef> hosts = {
      {1, "Shop", "shop.example", TCertStatus::csOK, 'A', 80},
      {2, "", "mail.example", TCertStatus::csExpiring, 'B', 20},
      {3, "Intranet", "intra.example", TCertStatus::csExpired, 'F', -3},
      {4, "Legacy", "legacy.example", TCertStatus::csUnreachable, '-', -2000},
      {5, "Build", "ci.example", TCertStatus::csTLSError, '-', -2000, false},
      {6, "Docs", "docs.example", TCertStatus::csPending, '-', -2000},
      {7, "Api", "api.example", TCertStatus::csChecking, 'C', 10},
      {8, "Wiki", "wiki.example", TCertStatus::csMismatch, 'D', 5},
  };
  return hosts;
}

struct TableView : ::testing::Test {
  std::unique_ptr<TCustomImageList> images;
  std::unique_ptr<TDragTree> tree;
  std::unique_ptr<TTableViewHelper> view;

  void SetUp() override
  {
    guitest::EnsureApp();
    SetUpSvgEngine();
    RegisterGuiResources();
    images = std::make_unique<TCustomImageList>(16, 16);
    for (const char* name : StatusPictures) {
      QImage picture = RenderSvgResource(name, 16, 16);
      ASSERT_FALSE(picture.isNull()) << name;
      images->Add(picture);
    }
    tree = std::make_unique<TDragTree>();
    tree->setFont(QFont("DejaVu Sans", 9));
    tree->resize(820, 300);
    view = std::make_unique<TTableViewHelper>(tree.get(), images.get());
    tree->show();
    QApplication::processEvents();
  }
  void TearDown() override
  {
    view.reset();
    tree.reset();
  }

  PBrambleNode Row(int shownIndex)
  {
    PBrambleNode n = tree->GetFirstVisible();
    while (shownIndex-- > 0 && n != nullptr)
      n = tree->GetNextVisible(n);
    return n;
  }
  std::vector<int32_t> ShownIds()
  {
    std::vector<int32_t> ids;
    for (PBrambleNode n = tree->GetFirstVisible(); n != nullptr; n = tree->GetNextVisible(n))
      ids.push_back(view->RowSnapshot(n)->ID);
    return ids;
  }
  PBrambleNode RowOf(int32_t id)
  {
    for (PBrambleNode n = tree->GetFirst(); n != nullptr; n = tree->GetNext(n))
      if (view->RowSnapshot(n)->ID == id)
        return n;
    return nullptr;
  }
  // The middle of a row's cell in viewport coordinates.
  QPoint CellPoint(PBrambleNode node, TColumnIndex column, int dy = 0)
  {
    TRect r = tree->GetDisplayRect(node, column, false);
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 + dy);
  }
  void ClickHeader(TColumnIndex column, Qt::MouseButton button = Qt::LeftButton)
  {
    int32_t left = 0, right = 0;
    tree->Header().Columns().GetColumnBounds(column, left, right);
    QTest::mouseClick(tree->viewport(), button, {}, QPoint((left + right) / 2, tree->Header().Height() / 2));
  }
  QImage Grab()
  {
    tree->viewport()->repaint();
    return tree->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // Dark pixels (text) of the rectangle.
  static int Ink(const QImage& img, const TRect& r, int below = 160)
  {
    int n = 0;
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, img.height()); ++y)
      for (int x = std::max(r.Left, 0); x < std::min(r.Right, img.width()); ++x)
        if (qGray(img.pixel(x, y)) < below)
          ++n;
    return n;
  }
  // The darkest pixel of the rectangle.
  static QRgb Darkest(const QImage& img, const TRect& r)
  {
    QRgb best = qRgb(255, 255, 255);
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, img.height()); ++y)
      for (int x = std::max(r.Left, 0); x < std::min(r.Right, img.width()); ++x)
        if (qGray(img.pixel(x, y)) < qGray(best))
          best = img.pixel(x, y);
    return best;
  }
  // Pixels of the rectangle within a small distance of the window-system colour ($00BBGGRR).
  static int Near(const QImage& img, const TRect& r, uint32_t color, int tolerance = 40)
  {
    const int red = int(color & 0xFF), green = int((color >> 8) & 0xFF), blue = int((color >> 16) & 0xFF);
    int n = 0;
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, img.height()); ++y)
      for (int x = std::max(r.Left, 0); x < std::min(r.Right, img.width()); ++x) {
        QRgb p = img.pixel(x, y);
        if (std::abs(qRed(p) - red) <= tolerance && std::abs(qGreen(p) - green) <= tolerance &&
            std::abs(qBlue(p) - blue) <= tolerance)
          ++n;
      }
    return n;
  }
};

TEST_F(TableView, ColumnsCellsPicturesAndTheEmptyMessage)
{
  EXPECT_EQ(tree->EmptyListMessage(), "No hosts configured. Click Add Host to add one.");
  struct Col {
    const char* text;
    int32_t width, minWidth;
    TAlignment alignment;
  };
  const Col expected[5] = {{"Name", 170, 80, TAlignment::taLeftJustify}, {"Host", 160, 80, TAlignment::taLeftJustify},
                           {"Grade", 60, 40, TAlignment::taCenter},      {"Expires", 240, 80, TAlignment::taLeftJustify},
                           {"Status", 130, 60, TAlignment::taLeftJustify}};
  TBrambleTreeColumns& columns = tree->Header().Columns();
  ASSERT_EQ(columns.Count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(columns[i]->Text(), expected[i].text);
    EXPECT_EQ(columns[i]->MinWidth(), expected[i].minWidth) << i;
    EXPECT_EQ(columns[i]->Alignment(), expected[i].alignment) << i;
  }
  EXPECT_EQ(tree->Header().AutoSizeIndex(), 0);
  EXPECT_FALSE(tree->Header().Has(TBrambleHeaderOption::hoHeaderClickAutoSort));
  EXPECT_TRUE(tree->Header().Has(TBrambleHeaderOption::hoVisible));
  EXPECT_TRUE(tree->TreeOptions().Has(TBrambleSelectionOption::toMultiSelect));
  EXPECT_EQ(tree->DragMode, TBrambleDragMode::dmAutomatic);

  // Empty: the message is painted (grey text in the client area below the header).
  QImage empty = Grab();
  const TRect client{0, tree->Header().Height(), empty.width(), empty.height()};
  EXPECT_GT(Ink(empty, client, 220), 100);

  view->SetSnapshots(Snaps(SampleHosts()));
  ASSERT_EQ(tree->RootNodeCount(), SampleHosts().size());
  struct CellCase {
    int32_t id;
    std::vector<std::string> texts;  // columns 0 to 4
  };
  const std::vector<CellCase> cells = {
      {1, {"Shop", "shop.example", "", "", StatusText(TCertStatus::csOK)}},
      {2, {"mail.example", "mail.example", "", "", StatusText(TCertStatus::csExpiring)}},
      {4, {"Legacy", "legacy.example", "", "-", StatusText(TCertStatus::csUnreachable)}},
  };
  for (const CellCase& c : cells) {
    PBrambleNode n = RowOf(c.id);
    ASSERT_NE(n, nullptr);
    for (TColumnIndex col = 0; col < 5; ++col) {
      if (col == 3 && c.texts[3].empty()) {
        EXPECT_EQ(tree->GetText(n, col), view->RowSnapshot(n)->ExpiryText());
        continue;
      }
      EXPECT_EQ(tree->GetText(n, col), c.texts[size_t(col)]) << c.id << "/" << col;
    }
  }
  // The status picture of each status; only column 0 has one.
  const std::vector<std::pair<TCertStatus, int32_t>> pictures = {
      {TCertStatus::csOK, 0},          {TCertStatus::csExpiring, 1}, {TCertStatus::csExpired, 2},
      {TCertStatus::csChainError, 2},  {TCertStatus::csMismatch, 2}, {TCertStatus::csUnreachable, 3},
      {TCertStatus::csTLSError, 4},    {TCertStatus::csPending, 5},  {TCertStatus::csChecking, 6},
  };
  for (const auto& [status, index] : pictures)
    EXPECT_EQ(StatusImageIndex(status), index) << int(status);
  bool ghosted = false;
  int32_t index = 9;
  view->TreeGetImageIndex(tree.get(), RowOf(7), TBrambleImageKind::ikSelected, 0, ghosted, index);
  EXPECT_EQ(index, 6);
  view->TreeGetImageIndex(tree.get(), RowOf(7), TBrambleImageKind::ikNormal, 1, ghosted, index);
  EXPECT_EQ(index, -1);
  view->TreeGetImageIndex(tree.get(), RowOf(7), TBrambleImageKind::ikState, 0, ghosted, index);
  EXPECT_EQ(index, -1);
}

TEST_F(TableView, HeaderClicksCycleAscendingDescendingAndTheUsersOrder)
{
  std::vector<HostDef> defs = SampleHosts();
  view->SetSnapshots(Snaps(defs));
  const std::vector<int32_t> manual = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(ShownIds(), manual);
  // Expires: no certificate (0) first, then by date.
  const std::vector<int32_t> byExpiry = {4, 5, 6, 3, 8, 7, 2, 1};
  struct Step {
    TColumnIndex sortColumn;
    TSortDirection direction;
    TBrambleDragMode drag;
    std::vector<int32_t> ids;
  };
  const std::vector<Step> steps = {
      {3, TSortDirection::sdAscending, TBrambleDragMode::dmManual, byExpiry},
      {3, TSortDirection::sdDescending, TBrambleDragMode::dmManual, {1, 2, 7, 8, 3, 4, 5, 6}},
      {NoColumn, TSortDirection::sdAscending, TBrambleDragMode::dmAutomatic, manual},
  };
  for (const Step& s : steps) {
    ClickHeader(3);
    EXPECT_EQ(view->SortColumn(), s.sortColumn);
    EXPECT_EQ(tree->Header().SortColumn(), s.sortColumn);
    EXPECT_EQ(tree->Header().SortDirection(), s.direction);
    EXPECT_EQ(tree->DragMode, s.drag);
    EXPECT_EQ(ShownIds(), s.ids);
  }
  // Another column starts ascending; a right click changes nothing.
  ClickHeader(0);
  EXPECT_EQ(ShownIds(), (std::vector<int32_t>{7, 5, 6, 3, 4, 2, 1, 8}));  // Api, Build, Docs, ... Wiki
  ClickHeader(3, Qt::RightButton);
  EXPECT_EQ(view->SortColumn(), 0);
  // The other columns' orders.
  const std::vector<std::pair<TColumnIndex, std::vector<int32_t>>> orders = {
      {1, {7, 5, 6, 3, 4, 2, 1, 8}},  // by address
      {2, {5, 6, 4, 1, 2, 7, 8, 3}},  // "-" before "A", ties as they stood
      {4, {1, 2, 3, 8, 4, 5, 6, 7}},  // by status
  };
  for (const auto& [column, ids] : orders) {
    ClickHeader(column);
    EXPECT_EQ(ShownIds(), ids) << column;
  }
}

// The user's order compares the whole stored positions, which a file another tool wrote may
// hold far apart and beyond 32 bits; no difference of two of them is cut.
TEST_F(TableView, TheUsersOrderComparesWholePositions)
{
  const std::vector<HostDef>& defs = SampleHosts();
  const int64_t orders[] = {-1, 0, 2147483647, 6442450944};
  std::vector<THostSnapshot> snapshots;
  for (size_t i = 0; i < std::size(orders); ++i)
    snapshots.push_back(Snap(defs[i], orders[i]));
  view->SetSnapshots(snapshots);
  const std::vector<int32_t> manual = {1, 2, 3, 4};
  ASSERT_EQ(ShownIds(), manual);
  for (int click = 0; click < 3; ++click)  // ascending, descending, and back to the user's order
    ClickHeader(3);
  ASSERT_EQ(view->SortColumn(), NoColumn);
  EXPECT_EQ(ShownIds(), manual);
}

struct TableDrag : TableView {
  void SetUp() override
  {
    TableView::SetUp();
    guitest::RemoveAllHosts(HostManager());
    for (const char* name : {"a.example", "b.example", "c.example", "d.example", "e.example"})
      ASSERT_NE(HostManager().AddHost(name, 443, ""), nullptr);
    view->SetSnapshots(HostManager().GetSnapshots());
  }
  void TearDown() override
  {
    TableView::TearDown();
    guitest::RemoveAllHosts(HostManager());
  }
  std::vector<std::string> ManagerOrder()
  {
    std::vector<std::string> names;
    for (const std::string& h : guitest::HostsText(HostManager()))
      names.push_back(h.substr(0, 1));
    return names;
  }
  std::vector<std::string> StoredOrder()
  {
    std::vector<std::string> names;
    for (const std::string& h : guitest::StoredHostsText(DB(), Settings()))
      names.push_back(h.substr(0, 1));
    return names;
  }
  std::vector<std::string> ShownNames()
  {
    std::vector<std::string> names;
    for (PBrambleNode n = tree->GetFirstVisible(); n != nullptr; n = tree->GetNextVisible(n))
      names.push_back(view->RowSnapshot(n)->Address.substr(0, 1));
    return names;
  }
  // Selects the rows by clicks (the first plain, the others with Ctrl), then drags them from the
  // first one to the target row, into its upper or lower half.
  void Drag(const std::vector<int>& rows, int target, bool upper)
  {
    bool first = true;
    for (int r : rows) {
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, first ? Qt::KeyboardModifiers{} : Qt::ControlModifier,
                        CellPoint(Row(r), 0));
      first = false;
    }
    ASSERT_EQ(tree->SelectionCount(), rows.size());
    const int quarter = int(tree->NodeHeight(Row(target))) / 4;
    // Right of the Expires text: above or below the row, not on it.
    QPoint drop = CellPoint(Row(target), 3, upper ? -quarter : quarter);
    drop.setX(tree->GetDisplayRect(Row(target), 3, false).Right - 8);
    tree->DropPoint = TPoint{drop.x(), drop.y()};
    QPoint start = CellPoint(Row(*rows.begin()), 0);
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, start);
    QPoint far = start + QPoint(0, QApplication::startDragDistance() + 4);
    QMouseEvent move(QEvent::MouseMove, QPointF(far), tree->viewport()->mapToGlobal(QPointF(far)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &move);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, far);
  }
};

TEST_F(TableDrag, TwoRowsDroppedBelowOrAboveAThirdKeepTheOrderShownAndIsStored)
{
  ASSERT_EQ(ShownNames(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  struct Case {
    std::vector<int> rows;
    int target;
    bool upper;
    DM mode;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {{0, 2}, 3, false, DM::dmBelow, {"b", "d", "a", "c", "e"}},  // a and c below d
      {{3, 4}, 0, true, DM::dmAbove, {"c", "e", "b", "d", "a"}},   // c and e above b
      {{4, 1}, 2, false, DM::dmBelow, {"c", "b", "e", "a", "d"}},  // e then a (as shown) below b
  };
  for (const Case& c : cases) {
    const int before = tree->DragsStarted;
    Drag(c.rows, c.target, c.upper);
    ASSERT_EQ(tree->DragsStarted, before + 1);
    EXPECT_TRUE(tree->Accepted);
    EXPECT_EQ(tree->DropMode, c.mode);
    EXPECT_EQ(ShownNames(), c.order);
    EXPECT_EQ(ManagerOrder(), c.order);
    EXPECT_EQ(StoredOrder(), c.order);  // what the next start reads
  }
}

// Rows far from the view were never looked at, so they have no host bound yet: dropped past
// them, a row moves alone, every row shows its own host, and the order stored is the one shown.
// Hosts that then leave, or come after the last, take only their own rows with them.
TEST_F(TableDrag, ARowDroppedPastRowsNeverLookedAtMovesAlone)
{
  std::vector<THostManager::TNewHost> rows;
  for (int i = 0; i < 3000; ++i)
    rows.push_back({"far-" + std::to_string(i) + ".example", 443, ""});
  HostManager().AdoptHosts(HostManager().StoreNewHosts(rows, 5));
  view->SetSnapshotList(ShareSnapshots(HostManager().GetSnapshots()));
  auto shown = [&] {
    std::vector<std::string> names;
    for (PBrambleNode n = tree->GetFirst(); n != nullptr; n = tree->GetNext(n))
      names.push_back(view->RowSnapshot(n)->Address);
    return names;
  };
  auto listed = [&] {
    std::vector<std::string> names;
    for (const THostSnapshot& s : HostManager().GetSnapshots())
      names.push_back(s.Address);
    return names;
  };
  std::vector<std::string> expected = listed();
  ASSERT_EQ(expected.size(), 3005u);
  // b.example (row 1) dropped below row 2500.
  tree->ClearSelection();
  tree->SetSelected(Row(1), true);
  PBrambleNode target = Row(2500);
  tree->ScrollIntoView(target, true);
  QApplication::processEvents();
  const TRect rect = tree->GetDisplayRect(target, 3, false);
  const TPoint pt{rect.Right - 8, rect.Top + int(tree->NodeHeight(target)) * 3 / 4};
  tree->DragOverTree(tree.get(), 0, TDragState::dsDragEnter, pt);
  ASSERT_EQ(tree->LastDropMode(), DM::dmBelow);
  tree->DropAt(tree.get(), 0, pt);
  const std::string moved = expected[1];
  expected.erase(expected.begin() + 1);
  expected.insert(expected.begin() + 2500, moved);
  EXPECT_EQ(listed(), expected);
  EXPECT_EQ(shown(), expected);
  // The drop looked at the row it moved and the rows between its two places, and stored only them.
  EXPECT_EQ(view->LastDropWork().Moved, 1u);
  EXPECT_EQ(view->LastDropWork().Span, 2500u);
  EXPECT_FALSE(view->LastDropWork().Whole);
  uint32_t place = 0;
  for (PBrambleNode n = tree->GetFirst(); n != nullptr; n = tree->GetNext(n))
    ASSERT_EQ(n->Index, place++);
  // A row near the end dropped two rows further up: two rows passed, the span three places.
  tree->ClearSelection();
  tree->SetSelected(Row(3000), true);
  target = Row(2998);
  tree->ScrollIntoView(target, true);
  QApplication::processEvents();
  const TRect near = tree->GetDisplayRect(target, 3, false);
  const TPoint above{near.Right - 8, near.Top + int(tree->NodeHeight(target)) / 4};
  tree->DragOverTree(tree.get(), 0, TDragState::dsDragEnter, above);
  ASSERT_EQ(tree->LastDropMode(), DM::dmAbove);
  tree->DropAt(tree.get(), 0, above);
  EXPECT_EQ(view->LastDropWork().Span, 3u);
  EXPECT_FALSE(view->LastDropWork().Whole);
  const std::string late = expected[3000];
  expected.erase(expected.begin() + 3000);
  expected.insert(expected.begin() + 2998, late);
  EXPECT_EQ(listed(), expected);
  EXPECT_EQ(shown(), expected);
  place = 0;
  for (PBrambleNode n = tree->GetFirst(); n != nullptr; n = tree->GetNext(n))
    ASSERT_EQ(n->Index, place++);
  std::vector<std::string> stored;  // what the next start reads
  for (const std::string& h : guitest::StoredHostsText(DB(), Settings()))
    stored.push_back(h.substr(0, h.find(':')));
  EXPECT_EQ(stored, expected);
  // The list as the window takes it after the drop, then with hosts gone and hosts added.
  view->SetSnapshotList(ShareSnapshots(HostManager().GetSnapshots()));
  EXPECT_EQ(shown(), expected);
  std::vector<int32_t> leaving;
  for (const THostSnapshot& s : HostManager().GetSnapshots())
    if (s.ID % 7 == 0)
      leaving.push_back(s.ID);
  HostManager().RemoveHosts(leaving);
  HostManager().AdoptHosts(HostManager().StoreNewHosts({{"last.example", 443, ""}}, 100000));
  view->SetSnapshotList(ShareSnapshots(HostManager().GetSnapshots()));
  EXPECT_EQ(shown(), listed());
  EXPECT_EQ(shown().back(), "last.example");
}

TEST_F(TableDrag, NoReorderWhileSortedOrFromElsewhere)
{
  ClickHeader(1);
  ClickHeader(1);  // descending by address
  ASSERT_EQ(ShownNames(), (std::vector<std::string>{"e", "d", "c", "b", "a"}));
  Drag({0, 1}, 3, false);
  EXPECT_EQ(tree->DragsStarted, 0);
  EXPECT_EQ(ManagerOrder(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  // Back in the user's order: a drop whose source is not this table is refused and ignored.
  ClickHeader(1);
  ASSERT_EQ(tree->DragMode, TBrambleDragMode::dmAutomatic);
  tree->SetSelected(Row(0), true);
  QPoint p = CellPoint(Row(3), 3, 6);
  p.setX(tree->GetDisplayRect(Row(3), 3, false).Right - 8);
  TPoint pt{p.x(), p.y()};
  tree->DragOverTree(nullptr, 0, TDragState::dsDragEnter, pt);
  ASSERT_EQ(tree->LastDropMode(), DM::dmBelow);
  EXPECT_FALSE(tree->DoDragOver(nullptr, 0, TDragState::dsDragMove, pt, tree->LastDropMode()));
  tree->DropAt(nullptr, 0, pt);
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  // Nowhere (below the last row) is refused too.
  QPoint below(p.x(), tree->viewport()->height() - 3);
  tree->DragOverTree(tree.get(), 0, TDragState::dsDragEnter, TPoint{below.x(), below.y()});
  EXPECT_FALSE(tree->DoDragOver(tree.get(), 0, TDragState::dsDragMove, TPoint{below.x(), below.y()},
                                tree->LastDropMode()));
}

// A drop whose order cannot be stored: the rows show the order that is stored and listed.
TEST_F(TableDrag, AnOrderThatCannotBeStoredIsNotShown)
{
  {
    TSQLiteLock lock(DB());
    DB().Exec("CREATE TRIGGER NO_ORDER BEFORE UPDATE ON HOST BEGIN SELECT RAISE(ABORT, 'no new order'); END");
  }
  tree->SetSelected(Row(0), true);
  QPoint p = CellPoint(Row(3), 3, 6);
  p.setX(tree->GetDisplayRect(Row(3), 3, false).Right - 8);
  const TPoint pt{p.x(), p.y()};
  tree->DragOverTree(tree.get(), 0, TDragState::dsDragEnter, pt);
  ASSERT_EQ(tree->LastDropMode(), DM::dmBelow);
  EXPECT_THROW(tree->DropAt(tree.get(), 0, pt), ESQLiteException);
  {
    TSQLiteLock lock(DB());
    DB().Exec("DROP TRIGGER NO_ORDER");
  }
  const std::vector<std::string> order = {"a", "b", "c", "d", "e"};
  EXPECT_EQ(ShownNames(), order);
  EXPECT_EQ(ManagerOrder(), order);
  EXPECT_EQ(StoredOrder(), order);
}

std::vector<HostDef> ManyHosts(int count)
{
  static std::vector<std::string> names;
  names.clear();
  names.reserve(size_t(count) * 2);
  for (int i = 0; i < count; ++i) {
    names.push_back("Host " + std::to_string(i));
    names.push_back("h" + std::to_string(i) + ".example");
  }
  std::vector<HostDef> defs;
  for (int i = 0; i < count; ++i)
    defs.push_back({i + 1, names[size_t(2 * i)].c_str(), names[size_t(2 * i + 1)].c_str(),
                    i % 3 == 0 ? TCertStatus::csOK : TCertStatus::csExpiring, 'A', 30 + i});
  return defs;
}

TEST_F(TableView, ARefreshWithTheSameHostsKeepsSelectionFocusScrollAndHiddenRows)
{
  std::vector<HostDef> defs = ManyHosts(40);
  view->SetSnapshots(Snaps(defs));
  view->SetFilterText("Host 1");  // Host 1, Host 10 to Host 19
  ASSERT_EQ(tree->VisibleCount(), 11u);
  view->SetFilterText("");
  ASSERT_EQ(tree->VisibleCount(), 40u);
  tree->SetVisible(RowOf(3), false);  // hidden by hand: only a filter shows rows again
  tree->SetSelected(RowOf(20), true);
  tree->SetSelected(RowOf(25), true);
  tree->SetFocusedNode(RowOf(25));
  tree->SetOffsetY(-200);
  const int32_t offset = tree->OffsetY();
  ASSERT_LT(offset, 0);
  PBrambleNode focusedBefore = tree->FocusedNode();

  // The next refresh: same hosts, the list in another order, changed statuses.
  std::vector<THostSnapshot> next = Snaps(defs);
  std::reverse(next.begin(), next.end());
  for (THostSnapshot& s : next)
    s.Status = TCertStatus::csChecking;
  view->SetSnapshots(std::move(next));
  EXPECT_EQ(view->GetSelectedIds(), (std::vector<int32_t>{20, 25}));
  EXPECT_EQ(tree->FocusedNode(), focusedBefore);
  EXPECT_EQ(view->RowSnapshot(tree->FocusedNode())->ID, 25);
  EXPECT_EQ(tree->OffsetY(), offset);
  EXPECT_FALSE(tree->IsVisible(RowOf(3)));
  EXPECT_EQ(view->GetSelectedSnapshot()->Status, TCertStatus::csChecking);  // bound to the new list
  // Rows keep the user's order (their sort order), not the list's.
  std::vector<int32_t> ids;
  for (PBrambleNode n = tree->GetFirst(); n != nullptr; n = tree->GetNext(n))
    ids.push_back(view->RowSnapshot(n)->ID);
  EXPECT_EQ(ids.front(), 1);
  EXPECT_EQ(ids.back(), 40);
}

TEST_F(TableView, ARebuildSelectsTheHostsAgainBeforeTheUpdateEnds)
{
  std::vector<HostDef> defs = ManyHosts(6);
  view->SetSnapshots(Snaps(defs));
  tree->SetSelected(RowOf(4), true);
  tree->SetSelected(RowOf(2), true);
  std::vector<uint32_t> selectedAtEnd;
  tree->OnUpdating = [&](TBaseBrambleTree* t, TBrambleUpdateState state) {
    if (state == TBrambleUpdateState::usEnd)
      selectedAtEnd.push_back(t->SelectionCount());
  };
  // A host added; the selected ones moved within the list.
  defs.insert(defs.begin(), HostDef{99, "New", "new.example", TCertStatus::csPending, '-', -2000});
  std::swap(defs[2], defs[5]);
  view->SetSnapshots(Snaps(defs));
  ASSERT_FALSE(selectedAtEnd.empty());
  EXPECT_EQ(selectedAtEnd.front(), 2u);
  EXPECT_EQ(view->GetSelectedIds(), (std::vector<int32_t>{4, 2}));  // tree order: the list's order
  EXPECT_EQ(ShownIds(), (std::vector<int32_t>{99, 1, 5, 3, 4, 2, 6}));
  // A host removed.
  defs.erase(defs.begin() + 4);
  view->SetSnapshots(Snaps(defs));
  EXPECT_EQ(view->GetSelectedIds(), (std::vector<int32_t>{2}));
  EXPECT_EQ(view->GetSelectedSnapshot()->ID, 2);
  // All gone: an empty table, nothing selected.
  view->SetSnapshots({});
  EXPECT_EQ(tree->RootNodeCount(), 0u);
  EXPECT_EQ(view->GetSelectedSnapshot(), nullptr);
}

TEST_F(TableView, TextAndGroupFiltersHideAndDeselectRows)
{
  view->SetSnapshots(Snaps(SampleHosts()));
  for (int id : {1, 3, 7})
    tree->SetSelected(RowOf(id), true);
  struct Case {
    const char* text;
    TStatusGroup group;
    std::vector<int32_t> shown;
  };
  const std::vector<Case> cases = {
      {"  EXAMPLE ", TStatusGroup::sgAll, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"shop", TStatusGroup::sgAll, {1}},
      {"", TStatusGroup::sgProblem, {3, 5, 8}},
      {"i", TStatusGroup::sgProblem, {3, 5, 8}},  // Intranet, ci.example, Wiki
      {"", TStatusGroup::sgAll, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    view->SetGroupFilter(c.group);
    view->SetFilterText(c.text);
    EXPECT_EQ(ShownIds(), c.shown) << c.text;
  }
  EXPECT_EQ(view->FilterText(), "");
  // Selected rows that were hidden stay deselected when shown again.
  EXPECT_EQ(view->GetSelectedIds(), std::vector<int32_t>{});
  // The filter holds through a refresh.
  view->SetFilterText("docs");
  view->SetSnapshots(Snaps(SampleHosts()));
  EXPECT_EQ(ShownIds(), std::vector<int32_t>{6});
  std::vector<HostDef> more = SampleHosts();
  more.push_back({9, "Docs mirror", "docs2.example", TCertStatus::csOK, 'A', 50});
  view->SetSnapshots(Snaps(more));
  EXPECT_EQ(ShownIds(), (std::vector<int32_t>{6, 9}));
}

TEST_F(TableView, ChangedHostsMoveOnlyTheirRowsAndFollowSortAndFilter)
{
  const std::vector<HostDef> defs = SampleHosts();
  view->SetSnapshots(Snaps(defs));
  ClickHeader(4);  // by status, ascending
  tree->SetSelected(RowOf(1), true);
  const THostSnapshot* untouched = view->RowSnapshot(RowOf(3));
  auto changed = [&](int32_t id, TCertStatus status) {
    const HostDef gone{id, "Gone", "gone.example", status, '-', -2000};  // a host the table does not show
    THostSnapshot s = Snap(size_t(id) <= defs.size() ? defs[size_t(id - 1)] : gone, id - 1);
    s.Status = s.LastStatus = status;
    return std::make_shared<const THostSnapshot>(std::move(s));
  };
  struct Step {
    const char* name;
    std::vector<THostSnapshotPtr> changed;
    TStatusGroup group;
    std::vector<int32_t> shown;
    std::vector<int32_t> selected;
  };
  const std::vector<Step> steps = {
      {"a host moves to its status's place", {changed(1, TCertStatus::csChainError), changed(42, TCertStatus::csOK)},
       TStatusGroup::sgAll, {2, 3, 1, 8, 4, 5, 6, 7}, {1}},
      {"only problems shown", {}, TStatusGroup::sgProblem, {3, 1, 8, 5}, {1}},
      {"a host leaves the filter", {changed(1, TCertStatus::csOK)}, TStatusGroup::sgProblem, {3, 8, 5}, {}},
      {"and shows again in its new place", {}, TStatusGroup::sgAll, {1, 2, 3, 8, 4, 5, 6, 7}, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    view->SetGroupFilter(step.group);
    view->UpdateSnapshots(step.changed);
    EXPECT_EQ(ShownIds(), step.shown);
    EXPECT_EQ(view->GetSelectedIds(), step.selected);
  }
  EXPECT_EQ(view->RowSnapshot(RowOf(1))->Status, TCertStatus::csOK);
  // A row whose host did not change still shows the copy it had.
  EXPECT_EQ(view->RowSnapshot(RowOf(3)), untouched);
}

// A long list binds only the rows looked at. Newer copies of hosts whose rows were never looked
// at reach them when they are, and those looked at later follow the copies after that; newer
// copies of the whole list reach every row. The table holds the only copies (a row left on a
// copy let go of reads freed memory).
TEST_F(TableView, RowsLookedAtLateShowTheNewestCopies)
{
  const std::vector<HostDef> defs = ManyHosts(2000);
  // Host ids one after the other, as the database numbers them, and far apart.
  for (const int32_t spread : {1, 100000}) {
    SCOPED_TRACE(spread);
    view->SetSnapshotList({});
    // The host of the row at id - 1.
    auto copyOf = [&](int32_t id, TCertStatus status) {
      THostSnapshot s = Snap(defs[size_t(id - 1)], id - 1);
      s.ID = (id - 1) * spread + 1;
      s.Status = s.LastStatus = status;
      return std::make_shared<const THostSnapshot>(std::move(s));
    };
    auto allAs = [&](TCertStatus status) {
      std::vector<THostSnapshotPtr> all;
      for (const HostDef& d : defs)
        all.push_back(copyOf(d.Id, status));
      return all;
    };
    // Looks at the rows up to the host's (which binds them).
    auto statusOf = [&](int32_t id) {
      for (PBrambleNode n = tree->GetFirst(); n != nullptr; n = tree->GetNext(n))
        if (n->Index == uint32_t(id - 1))
          return view->RowSnapshot(n)->Status;
      return TCertStatus::csPending;
    };
    auto bound = [&](int32_t id) {
      for (PBrambleNode n = tree->GetFirstNoInit(); n != nullptr; n = tree->GetNextNoInit(n))
        if (n->Index == uint32_t(id - 1))
          return view->RowSnapshot(n) != nullptr;
      return false;
    };
    view->SetSnapshotList(allAs(TCertStatus::csOK));
    QApplication::processEvents();
    ASSERT_TRUE(bound(2));
    ASSERT_FALSE(bound(1500));

    view->UpdateSnapshots({copyOf(2, TCertStatus::csExpired), copyOf(1500, TCertStatus::csExpired)});
    EXPECT_FALSE(bound(1500)) << "a newer copy binds no row";
    EXPECT_EQ(statusOf(2), TCertStatus::csExpired);
    EXPECT_EQ(statusOf(1500), TCertStatus::csExpired);
    view->UpdateSnapshots({copyOf(1500, TCertStatus::csTLSError)});
    EXPECT_EQ(statusOf(1500), TCertStatus::csTLSError);

    // A new list (after none), then newer copies of all of it in its order: rows bound and rows
    // never bound.
    view->SetSnapshotList({});
    view->SetSnapshotList(allAs(TCertStatus::csOK));
    QApplication::processEvents();
    view->UpdateAllSnapshots(allAs(TCertStatus::csChecking));
    EXPECT_FALSE(bound(1500)) << "newer copies of every host bind no row";
    view->UpdateSnapshots({copyOf(1999, TCertStatus::csUnreachable)});
    for (PBrambleNode n = tree->GetFirst(); n != nullptr; n = tree->GetNext(n))
      ASSERT_EQ(view->RowSnapshot(n)->Status, n->Index == 1998 ? TCertStatus::csUnreachable : TCertStatus::csChecking)
          << n->Index;
    view->UpdateAllSnapshots(allAs(TCertStatus::csExpiring));
    for (PBrambleNode n = tree->GetFirst(); n != nullptr; n = tree->GetNext(n))
      ASSERT_EQ(view->RowSnapshot(n)->Status, TCertStatus::csExpiring) << n->Index;
  }
}

TEST_F(TableView, ExpiresColoursGreyDisabledRowsAndGradeBadges)
{
  const std::vector<HostDef> defs = {
      {1, "Five", "five.example", TCertStatus::csExpiring, 'A', 5},
      {2, "Ten", "ten.example", TCertStatus::csExpiring, 'B', 10},
      {3, "Twenty", "twenty.example", TCertStatus::csExpiring, 'C', 20},
      {4, "Forty", "forty.example", TCertStatus::csOK, 'D', 40},
      {5, "Off", "off.example", TCertStatus::csOK, 'F', 40, false},
      {6, "None", "none.example", TCertStatus::csUnreachable, '-', -2000},
  };
  view->SetSnapshots(Snaps(defs));
  const uint32_t critical = 0x2953E7, penalty = 0x1673F9, warning = 0x1AC6FF;
  const uint32_t colours[3] = {critical, penalty, warning};
  QImage img = Grab();
  auto cell = [&](int32_t id, TColumnIndex column) { return tree->GetDisplayRect(RowOf(id), column, false); };
  struct Case {
    int32_t id;
    int colour;  // index into colours, -1 for none of them
  };
  for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{4, -1}}) {
    for (int k = 0; k < 3; ++k) {
      const int n = Near(img, cell(c.id, 3), colours[k], 24);
      if (k == c.colour)
        EXPECT_GT(n, 10) << "host " << c.id << " colour " << k;
      else
        EXPECT_EQ(n, 0) << "host " << c.id << " colour " << k;
    }
  }
  // The disabled host's text is grey in every column: its darkest pixels are; an enabled
  // host's default text goes down to near black.
  for (TColumnIndex column : {0, 1, 3, 4}) {
    const QRgb d = Darkest(img, cell(5, column));
    EXPECT_NEAR(qRed(d), 0x80, 24) << column;
    EXPECT_NEAR(qGreen(d), 0x80, 24) << column;
    EXPECT_NEAR(qBlue(d), 0x80, 24) << column;
  }
  for (TColumnIndex column : {0, 1, 3})
    EXPECT_LT(qGray(Darkest(img, cell(4, column))), 60) << column;
  // Badges: the grade's colour left of the letter, none without a grade.
  for (const HostDef& d : defs) {
    TRect r = cell(d.Id, 2);
    const int cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
    TRect probe{cx - 12, cy - 6, cx - 8, cy + 6};
    if (d.Grade == '-')
      for (char g : std::string("ABCDF"))
        EXPECT_EQ(Near(img, r, GradeColor(g), 30), 0) << g;
    else
      EXPECT_EQ(Near(img, probe, GradeColor(d.Grade), 8), probe.Width() * probe.Height()) << d.Grade;
  }
  // A selected row keeps the tree's colours: no expiry colour.
  tree->setFocus();
  tree->SetSelected(RowOf(1), true);
  tree->SetFocusedNode(RowOf(1));
  tree->SetFocusedColumn(3);
  img = Grab();
  EXPECT_EQ(Near(img, cell(1, 3), critical, 24), 0);
}

TEST_F(TableView, PictureForPeople)
{
  tree->resize(820, 290);
  view->SetSnapshots(Snaps(SampleHosts()));
  tree->SetSelected(RowOf(2), true);
  tree->SetFocusedNode(RowOf(2));
  QImage img = tree->grab().toImage();
  std::filesystem::create_directories("screenshots");
  EXPECT_TRUE(img.save("screenshots/table-view.png"));
  EXPECT_FALSE(img.isNull());
}

}  // namespace
