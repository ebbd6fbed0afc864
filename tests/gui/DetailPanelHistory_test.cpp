// The History tab against the stored history as the program reads it: what each part read costs
// SQLite, a history changed at its newest end brought into the page shown as the rows that changed,
// the hover following the rows that move under a still pointer, and a long page left freed a part
// at a time between events.
#include <gtest/gtest.h>

#include "Quillon.HtmlView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>
#include <QWidget>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "Base.DateUtils.h"
#include "Core.Host.h"
#include "Core.HostManager.h"
#include "Core.Storage.h"
#include "GUI.DetailPanel.h"
#include "GuiTestSupport.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.HtmlTag.h"
#include "Quillon.RenderItem.h"
#include "Quillon.StringId.h"

namespace detail_panel_history_test {

struct AppFirst {
  AppFirst() { guitest::EnsureApp(); }
};

struct PanelPage : AppFirst {
  QWidget page;
  TDetailPanelHelper* panel = nullptr;
  PanelPage()
  {
    page.resize(640, 480);
    panel = new TDetailPanelHelper(&page);
    page.show();
    QApplication::processEvents();
  }
  ~PanelPage() { delete panel; }
  TQuillonDocument* Doc() const { return panel->View()->GetDocument(); }
  void WaitForRows() const
  {
    ASSERT_TRUE(guitest::WaitUntil([this] { return panel->PendingHistoryRows() == 0; }));
  }
};

// A stored host and its snapshot.
struct StoredHost {
  int32_t Id = 0;
  THostSnapshot Snapshot{THost()};
  explicit StoredHost(const std::string& address)
  {
    THostManager& m = HostManager();
    {
      THostManagerLock lock(m);
      Id = m.AddHost(address, 443, "")->ID;
    }
    Snapshot.ID = Id;
    Snapshot.Address = address;
    Snapshot.Status = Snapshot.LastStatus = TCertStatus::csOK;
  }
  ~StoredHost() { HostManager().RemoveHostByID(Id); }
};

TCertificateInfo Certificate(const std::string& subject, const std::string& fingerprint)
{
  TCertificateInfo info;
  info.SubjectCN = subject;
  info.Fingerprint = fingerprint;
  info.TLSVersion = "TLS 1.3";
  return info;
}

// `rows` rows, an hour apart, of a balancer serving two certificates in turn.
void StoreRows(int32_t id, size_t rows, TDateTime from)
{
  for (size_t i = 0; i < rows; ++i)
    HostManager().SaveHistory(id, from + static_cast<double>(i) / 24, TCertStatus::csOK, 'A',
                              Certificate(i % 2 == 0 ? "www.example.com" : "lb-b.example.com", i % 2 == 0 ? "AA" : "BB"),
                              "");
}

std::string TextOf(const TQuillonElement* e)
{
  std::string text;
  if (e != nullptr)
    e->GetTextContent(text);
  return text;
}

// The tree as tags, the attributes that tell rows apart and texts, in document order.
void DumpTree(const TQuillonElement* e, std::string& out)
{
  if (e->IsText()) {
    std::string text;
    e->GetText(text);
    out += text;
    return;
  }
  out += "<" + e->GetTagName() + " " + e->GetAttr("id", "") + " " + e->GetAttr("class", "") + " " +
         e->GetAttr("style", "") + ">";
  for (const TQuillonElement* child : e->GetChildren())
    if (!child->IsAnonymous)
      DumpTree(child, out);
  out += "</>";
}

// SQLite's virtual-machine steps on the program's connection while `read` runs.
template <class Read>
uint64_t VmSteps(Read&& read)
{
  uint64_t steps = 0;
  {
    TSQLiteLock lock(DB());
    sqlite3_progress_handler(
        DB().Handle, 1,
        [](void* count) {
          ++*static_cast<uint64_t*>(count);
          return 0;
        },
        &steps);
  }
  read();
  TSQLiteLock lock(DB());
  sqlite3_progress_handler(DB().Handle, 0, nullptr, nullptr);
  return steps;
}

// Each part of a long stored history, read as the History tab reads it (the panel's own reader,
// a part a step), costs SQLite what its own rows cost: the last part of 4,000 rows no more than
// the first. A part found by skipping the rows before it (OFFSET) would cost the more the further
// it lies.
TEST(DetailPanelHistory, EachPartOfALongStoredHistoryStepsOverItsOwnRowsOnly)
{
  PanelPage p;
  StoredHost host("parts-cost.example");
  constexpr size_t rows = 4000;
  {
    TSQLiteLock lock(DB());
    DB().Exec("BEGIN");
    DB().Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
              ") INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS, GRADE, SUBJECT_CN, "
              "FINGERPRINT) SELECT " + std::to_string(host.Id) + ", datetime('2025-01-01', '+' || i || ' hours'), "
              "datetime('2025-01-01', '+' || i || ' hours', '+30 minutes'), 2, 0, 'A', 'www.example.com', "
              "printf('%064x', i % 2) FROM n");
    DB().Exec("COMMIT");
  }
  THistoryCursor cursor;
  std::vector<uint64_t> costs;
  size_t read = 0;
  for (;;) {
    std::vector<TCheckHistoryRecord> part;
    costs.push_back(VmSteps([&] { part = p.panel->GetHistoryPart(host.Id, cursor, TDetailPanelHelper::HistoryRowsPerStep); }));
    read += part.size();
    if (part.size() < TDetailPanelHelper::HistoryRowsPerStep)
      break;
  }
  ASSERT_EQ(read, rows);
  ASSERT_GE(costs.size(), 40u);
  // The last whole part against the first.
  const uint64_t first = costs.front(), last = costs[costs.size() - 2];
  EXPECT_GT(first, 0u);
  EXPECT_LE(last, first + first / 4) << "the part at row " << rows - 200 << " cost " << last << " steps, the first "
                                     << first;
}

// A new check for the shown host that continues its newest row, and one that starts a row of its
// own, come into the History tab as the rows that changed: the page stays (its cards open, moved
// down with their rows), the newest row shows its new count and last sight, and the page is the
// one the changed history loads.
TEST(DetailPanelHistory, AChangedNewestEndComesInAsTheRowsThatChanged)
{
  PanelPage p;
  StoredHost host("newest-end.example");
  const TDateTime from = EncodeDateTime(2026, 2, 1, 8, 0, 0, 0);
  constexpr size_t rows = 150;
  StoreRows(host.Id, rows, from);
  p.panel->ActiveTab = 1;
  p.panel->ShowHost(&host.Snapshot);
  p.WaitForRows();
  TQuillonDocument* doc = p.Doc();
  ASSERT_NE(doc, nullptr);
  const int32_t generation = p.panel->View()->Core().LoadGeneration;
  p.panel->ToggleHistoryRow(5);
  ASSERT_NE(doc->GetElementById("detail-5"), nullptr);
  const TDateTime newest = from + static_cast<double>(rows - 1) / 24;
  ASSERT_EQ(p.panel->History()->front().CheckCount, 1);

  // The newest row continued: its count and last sight change, nothing else.
  const TCertificateInfo same = Certificate("lb-b.example.com", "BB");
  HostManager().SaveHistory(host.Id, newest + 0.5, TCertStatus::csOK, 'A', same, "");
  p.panel->ShowHost(&host.Snapshot);
  EXPECT_EQ(p.panel->View()->Core().LoadGeneration, generation) << "the page was loaded anew";
  ASSERT_EQ(p.Doc(), doc);
  const std::string row = TextOf(doc->GetElementById("hist-0"));
  EXPECT_NE(row.find(DateTimeText(newest + 0.5)), std::string::npos) << row;
  EXPECT_EQ(row.substr(row.size() - 1), "2") << row;
  EXPECT_EQ(p.panel->History()->front().CheckCount, 2);
  EXPECT_NE(doc->GetElementById("detail-5"), nullptr);
  EXPECT_EQ(p.panel->LastPage(), p.panel->BuildPage());

  // Two rows of their own before it: the rows shown move down, the card with its row.
  HostManager().SaveHistory(host.Id, newest + 1, TCertStatus::csOK, 'A', Certificate("www.example.com", "AA"), "");
  HostManager().SaveHistory(host.Id, newest + 2, TCertStatus::csExpiring, 'B', Certificate("next.example.com", "CC"), "");
  p.panel->ShowHost(&host.Snapshot);
  EXPECT_EQ(p.panel->View()->Core().LoadGeneration, generation) << "the page was loaded anew";
  ASSERT_EQ(p.panel->History()->size(), rows + 2);
  EXPECT_NE(TextOf(doc->GetElementById("hist-0")).find("next.example.com"), std::string::npos);
  EXPECT_NE(TextOf(doc->GetElementById("hist-1")).find(DateTimeText(newest + 1)), std::string::npos);
  EXPECT_EQ(TextOf(doc->GetElementById("hist-2")), row);
  EXPECT_EQ(doc->GetElementById("detail-5"), nullptr);
  TQuillonElement* card = doc->GetElementById("detail-7");
  ASSERT_NE(card, nullptr);
  const auto& list = card->GetParent()->GetChildren();
  const auto at = std::find(list.begin(), list.end(), card);
  ASSERT_NE(at, list.begin());
  EXPECT_EQ((*(at - 1))->GetAttr("id", ""), "hist-7");
  EXPECT_EQ(p.panel->LastPage(), p.panel->BuildPage());
  // The card's row is the row it was opened on.
  p.panel->ToggleHistoryRow(7);
  EXPECT_EQ(doc->GetElementById("detail-7"), nullptr);
  // A row that came in at the top opens its card under it and closes it again.
  p.panel->ToggleHistoryRow(0);
  TQuillonElement* top = doc->GetElementById("detail-0");
  ASSERT_NE(top, nullptr);
  const auto& topList = top->GetParent()->GetChildren();
  const auto topAt = std::find(topList.begin(), topList.end(), top);
  ASSERT_NE(topAt, topList.begin());
  EXPECT_EQ((*(topAt - 1))->GetAttr("id", ""), "hist-0");
  p.panel->ToggleHistoryRow(0);
  EXPECT_EQ(doc->GetElementById("detail-0"), nullptr);

  // The page as the changed history loads it.
  p.panel->View()->Core().LayoutIfNeeded();
  PanelPage q;
  q.panel->View()->SetHtml(p.panel->LastPage(), "");
  q.panel->View()->Core().LayoutIfNeeded();
  std::string shown, loaded;
  DumpTree(doc->RootElement, shown);
  DumpTree(q.Doc()->RootElement, loaded);
  EXPECT_EQ(shown, loaded);
  EXPECT_EQ(doc->GetContentHeight(), q.Doc()->GetContentHeight());
}

// A history held in memory, read as the panel reads the stored one: newest first, a part after the
// cursor; its marker changes with every change and ends in its oldest row's first sight.
struct MemoryHistory {
  std::vector<TCheckHistoryRecord> Rows;
  int Version = 0;
  void Fill(int rows, TDetailPanelHelper& panel);
  void Attach(TDetailPanelHelper& panel)
  {
    panel.GetHistoryPart = [this](int32_t, THistoryCursor& cursor, size_t limit) {
      const size_t from = std::min(cursor.Read, Rows.size()), to = from + std::min(limit, Rows.size() - from);
      cursor.Read = to;
      return std::vector<TCheckHistoryRecord>(Rows.begin() + static_cast<ptrdiff_t>(from),
                                              Rows.begin() + static_cast<ptrdiff_t>(to));
    };
    panel.GetHistoryMarker = [this](int32_t) {
      const std::string oldest = Rows.empty() ? std::string() : std::to_string(Rows.back().FirstSeen);
      return std::to_string(Version) + ";" + oldest + ";";
    };
  }
};

// The check k hours before the newest of a balancer's two certificates, its issuer naming k.
TCheckHistoryRecord CheckBefore(int k)
{
  TCheckHistoryRecord r;
  r.FirstSeen = r.LastSeen = EncodeDateTime(2026, 3, 1, 12, 0, 0, 0) - k / 24.0;
  r.CheckCount = 1;
  r.Status = TCertStatus::csOK;
  r.Grade = 'A';
  r.SubjectCN = k % 2 == 0 ? "www.example.com" : "lb-b.example.com";
  r.Fingerprint = k % 2 == 0 ? "AA" : "BB";
  r.Issuer = "CA " + std::to_string(k);
  return r;
}

// The rows checks 0 to rows - 1 hours before the newest (CheckBefore), read by the panel.
void MemoryHistory::Fill(int rows, TDetailPanelHelper& panel)
{
  for (int k = 0; k < rows; ++k)
    Rows.push_back(CheckBefore(k));
  Attach(panel);
}

// A host with a valid certificate whose history is held in memory.
THostSnapshot MemoryHost(int32_t id, const std::string& address)
{
  THostSnapshot snapshot{THost()};
  snapshot.ID = id;
  snapshot.Address = address;
  snapshot.Status = snapshot.LastStatus = TCertStatus::csOK;
  return snapshot;
}

// Whether every row of a row group has its place among the rows as its number ("hist-N") and every
// card its row's ("detail-N"); the first id that has not in `wrong`.
bool IdsAreRowNumbers(const TQuillonElement* group, std::string& wrong)
{
  int32_t row = 0;
  for (const TQuillonElement* child : group->GetChildren()) {
    const std::string id = child->GetAttr("id", "");
    if (id.starts_with("detail-") ? id != "detail-" + std::to_string(row - 1)
                                  : id.starts_with("hist-") && id != "hist-" + std::to_string(row++)) {
      wrong = id + " at row " + std::to_string(row);
      return false;
    }
  }
  return true;
}

// The page shown, its text and its tree, is the one a fresh read of the history loads.
void ExpectAsAFreshRead(PanelPage& p, MemoryHistory& history, const THostSnapshot& snapshot)
{
  PanelPage q;
  history.Attach(*q.panel);
  q.panel->ActiveTab = 1;
  q.panel->ShowHost(&snapshot);
  q.WaitForRows();
  EXPECT_EQ(p.panel->LastPage(), q.panel->LastPage());
  std::string shown, loaded;
  DumpTree(p.Doc()->RootElement, shown);
  DumpTree(q.Doc()->RootElement, loaded);
  EXPECT_EQ(shown, loaded);
}

// A check result for the shown host costs what it changed, however long the history: the newest
// row continued rewrites that row alone, and a row of its own added before it renumbers no row
// inside the update; the rows below take their new numbers a part at a time as the events run.
// A click on a row the renumbering has not reached yet opens the card of the record it now shows;
// once the events ran, every id is its row's number, a click opens the right card, and the page,
// its text and its tree, is the one a fresh read of the history loads.
TEST(DetailPanelHistory, ACheckResultCostsWhatItChangedHoweverLongTheHistory)
{
  using TCosts = std::tuple<uint64_t, uint64_t>;  // ids renumbered, bytes of page text written
  auto run = [](int rows, std::vector<TCosts>& costs) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    MemoryHistory history;
    PanelPage p;
    history.Fill(rows, *p.panel);
    const THostSnapshot snapshot = MemoryHost(41, "counted.example");
    p.panel->ActiveTab = 1;
    p.panel->ShowHost(&snapshot);
    p.WaitForRows();
    TQuillonDocument* doc = p.Doc();
    ASSERT_NE(doc, nullptr);
    TQuillonHtmlViewCore& core = p.panel->View()->Core();
    const int32_t generation = core.LoadGeneration;
    p.panel->ToggleHistoryRow(3);
    TQuillonElement* oldest = doc->GetElementById("hist-" + std::to_string(rows - 1));
    ASSERT_NE(oldest, nullptr);
    TQuillonElement* group = oldest->GetParent();
    auto update = [&] {
      const uint64_t renumbered = p.panel->RowIdsRenumbered, written = p.panel->HistoryTextBytesWritten;
      ++history.Version;
      p.panel->ShowHost(&snapshot);
      costs.emplace_back(p.panel->RowIdsRenumbered - renumbered, p.panel->HistoryTextBytesWritten - written);
    };

    // The newest row continued.
    history.Rows[0].LastSeen += 0.5 / 24;
    history.Rows[0].CheckCount = 2;
    update();
    // A row of its own before it.
    history.Rows.insert(history.Rows.begin(), CheckBefore(-1));
    update();
    EXPECT_EQ(core.LoadGeneration, generation) << "the page was loaded anew";
    EXPECT_GT(p.panel->RowsToRenumber(), 0u);
    // The oldest row, not renumbered yet, clicked: the card of the record it shows.
    EXPECT_TRUE(p.panel->ElementClick(nullptr, oldest));
    EXPECT_EQ(oldest->GetAttr("id", ""), "hist-" + std::to_string(rows));
    {
      const auto& children = group->GetChildren();
      const auto at = std::find(children.begin(), children.end(), oldest);
      ASSERT_NE(at, children.end());
      ASSERT_NE(at + 1, children.end()) << "no card opened under the oldest row";
      EXPECT_EQ((*(at + 1))->GetAttr("id", ""), "detail-" + std::to_string(rows));
      const std::string card = TextOf(*(at + 1));
      EXPECT_NE(card.find("CA " + std::to_string(rows - 1) + "Fingerprint"), std::string::npos) << card;
    }
    EXPECT_TRUE(p.panel->ElementClick(nullptr, oldest));
    EXPECT_EQ(oldest->GetAttr("id", ""), "hist-" + std::to_string(rows));
    std::string wrong;
    EXPECT_TRUE(IdsAreRowNumbers(group, wrong)) << wrong;

    // Two more rows, each a check of its own, one right after the other; then the events run.
    history.Rows.insert(history.Rows.begin(), CheckBefore(-2));
    update();
    history.Rows.insert(history.Rows.begin(), CheckBefore(-3));
    update();
    EXPECT_GT(p.panel->RowsToRenumber(), 0u);
    ASSERT_TRUE(guitest::WaitUntil([&] { return p.panel->RowsToRenumber() == 0; }));
    EXPECT_TRUE(IdsAreRowNumbers(group, wrong)) << wrong;
    EXPECT_EQ(oldest->GetAttr("id", ""), "hist-" + std::to_string(rows + 2));
    // The card opened on row 3 moved with it.
    TQuillonElement* card = nullptr;
    for (TQuillonElement* child : group->GetChildren())
      if (child->GetAttr("id", "").starts_with("detail-"))
        card = child;
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->GetAttr("id", ""), "detail-6");
    EXPECT_NE(TextOf(card).find("CA 3Fingerprint"), std::string::npos) << TextOf(card);
    // A click on a row further down opens its record's card.
    TQuillonElement* row = nullptr;
    for (TQuillonElement* child : group->GetChildren())
      if (child->GetAttr("id", "") == "hist-" + std::to_string(rows / 2))
        row = child;
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(p.panel->ElementClick(nullptr, row));
    TQuillonElement* opened = doc->GetElementById("detail-" + std::to_string(rows / 2));
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(TextOf(opened).find("CA " + std::to_string(rows / 2 - 3) + "Fingerprint"), std::string::npos)
        << TextOf(opened);
    p.panel->ToggleHistoryRow(rows / 2);
    p.panel->ToggleHistoryRow(6);
    EXPECT_EQ(doc->GetElementById("detail-6"), nullptr);

    // The page as a fresh read of the history loads it.
    ExpectAsAFreshRead(p, history, snapshot);
  };
  std::vector<TCosts> small, large;
  run(100, small);
  run(2000, large);
  ASSERT_EQ(small.size(), 4u);
  ASSERT_EQ(large.size(), 4u);
  for (size_t i = 0; i < small.size(); ++i) {
    SCOPED_TRACE("update " + std::to_string(i));
    EXPECT_EQ(small[i], large[i]) << "ids renumbered " << std::get<0>(small[i]) << " and " << std::get<0>(large[i])
                                  << ", bytes written " << std::get<1>(small[i]) << " and " << std::get<1>(large[i]);
    EXPECT_EQ(std::get<0>(large[i]), 0u);
    EXPECT_LT(std::get<1>(large[i]), 4096u);
  }
}

// The widths of the cells of the row with the given id, as laid out.
std::vector<float> CellWidths(TQuillonDocument& doc, const std::string& id)
{
  std::vector<float> widths;
  if (const TQuillonElement* row = doc.GetElementById(id))
    for (const TQuillonElement* cell : row->GetChildren())
      if (const TQuillonRenderBox* box = cell->IsAnonymous ? nullptr : cell->GetFirstRenderItem())
        widths.push_back(box->Pos.Width);
  return widths;
}

// A card whose values are far wider than the panel (an unbreakable fingerprint, a long error text)
// leaves every column as wide as the rows alone make it: opened and closed again, it lays out the
// card and no more boxes however long the history, the same at 200 rows as at 3,000.
TEST(DetailPanelHistory, ACardWiderThanThePanelLeavesTheColumnsAsTheyAre)
{
  auto run = [](int rows, std::vector<uint64_t>& laidOut) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    MemoryHistory history;
    PanelPage p;
    history.Fill(rows, *p.panel);
    for (size_t k = 0; k < history.Rows.size(); ++k) {
      history.Rows[k].Fingerprint = std::string(160, k % 2 == 0 ? 'a' : 'b');
      history.Rows[k].ErrorMessage = "The handshake waited for the server hello " + std::string(20 + k % 7 * 30, 'x');
    }
    const THostSnapshot snapshot = MemoryHost(42, "wide-card.example");
    p.panel->ActiveTab = 1;
    p.panel->ShowHost(&snapshot);
    p.WaitForRows();
    TQuillonDocument* doc = p.Doc();
    ASSERT_NE(doc, nullptr);
    TQuillonHtmlViewCore& core = p.panel->View()->Core();
    core.LayoutIfNeeded();
    const std::vector<float> columns = CellWidths(*doc, "hist-1");
    ASSERT_EQ(columns.size(), 6u);
    for (const int32_t n : {2, 5, 9}) {
      SCOPED_TRACE("the card of row " + std::to_string(n));
      const uint64_t before = TQuillonRenderItem::LayoutsBegun();
      p.panel->ToggleHistoryRow(n);
      core.LayoutIfNeeded();
      laidOut.push_back(TQuillonRenderItem::LayoutsBegun() - before);
      ASSERT_NE(doc->GetElementById("detail-" + std::to_string(n)), nullptr);
      EXPECT_EQ(CellWidths(*doc, "hist-1"), columns) << "the open card changed the columns";
      // The card fills its cell and no more.
      const TQuillonElement* cell = doc->GetElementById("detail-" + std::to_string(n))->GetChildren().front();
      const TQuillonElement* card = cell->GetChildren().front();
      ASSERT_EQ(card->GetAttr("class", ""), "detail-card");
      ASSERT_NE(cell->GetFirstRenderItem(), nullptr);
      ASSERT_NE(card->GetFirstRenderItem(), nullptr);
      const auto* cellBox = dynamic_cast<const TQuillonRenderItem*>(cell->GetFirstRenderItem());
      const auto* cardBox = dynamic_cast<const TQuillonRenderItem*>(card->GetFirstRenderItem());
      ASSERT_NE(cellBox, nullptr);
      ASSERT_NE(cardBox, nullptr);
      const TQuillonPosition inCell = cellBox->BorderBox(), box = cardBox->BorderBox();
      EXPECT_NEAR(box.Width, inCell.Width - 52, 1) << "the card does not fill its cell";  // the cell's padding
      const uint64_t open = TQuillonRenderItem::LayoutsBegun();
      p.panel->ToggleHistoryRow(n);
      core.LayoutIfNeeded();
      laidOut.push_back(TQuillonRenderItem::LayoutsBegun() - open);
      EXPECT_EQ(doc->GetElementById("detail-" + std::to_string(n)), nullptr);
      EXPECT_EQ(CellWidths(*doc, "hist-1"), columns) << "the closed card changed the columns";
    }
  };
  std::vector<uint64_t> small, large;
  run(200, small);
  run(3000, large);
  ASSERT_EQ(small.size(), 6u);
  ASSERT_EQ(large.size(), 6u);
  EXPECT_EQ(small, large);
  for (const uint64_t boxes : large)
    EXPECT_LT(boxes, 150u);
}

// Rows added at the top while the rest of a long history still comes in steps: the rows appended
// after them take their numbers, those shown before are renumbered between the steps, and the page
// that ends is the one a fresh read loads.
TEST(DetailPanelHistory, RowsAddedWhileTheRestStillComesAreNumberedAsTheHistory)
{
  MemoryHistory history;
  PanelPage p;
  constexpr int rows = 1500;
  history.Fill(rows, *p.panel);
  const THostSnapshot snapshot = MemoryHost(42, "coming.example");
  p.panel->ActiveTab = 1;
  p.panel->ShowHost(&snapshot);
  p.panel->AppendHistoryStep();
  ASSERT_GT(p.panel->PendingHistoryRows(), 0u);
  TQuillonHtmlViewCore& core = p.panel->View()->Core();
  const int32_t generation = core.LoadGeneration;
  for (int added = 1; added <= 2; ++added) {
    history.Rows.insert(history.Rows.begin(), CheckBefore(-added));
    ++history.Version;
    p.panel->ShowHost(&snapshot);
    EXPECT_EQ(core.LoadGeneration, generation) << "the page was loaded anew";
    ASSERT_GT(p.panel->PendingHistoryRows(), 0u);
    p.panel->AppendHistoryStep();
  }
  p.WaitForRows();
  ASSERT_TRUE(guitest::WaitUntil([&] { return p.panel->RowsToRenumber() == 0; }));
  TQuillonDocument* doc = p.Doc();
  ASSERT_EQ(core.LoadGeneration, generation);
  TQuillonElement* first = doc->GetElementById("hist-0");
  ASSERT_NE(first, nullptr);
  std::string wrong;
  EXPECT_TRUE(IdsAreRowNumbers(first->GetParent(), wrong)) << wrong;
  EXPECT_EQ(first->GetParent()->GetChildren().size(), size_t{rows} + 3);
  ExpectAsAFreshRead(p, history, snapshot);
}

// The elements of the panel's page in the hover state, by tag and id, in document order.
void CollectHovered(const TQuillonElement* e, std::string& out)
{
  const auto* tag = dynamic_cast<const TQuillonHtmlTag*>(e);
  if (tag != nullptr && tag->HasPseudoClass(qsid_hover))
    out += e->GetTagName() + "#" + e->GetAttr("id", "") + " ";
  for (const TQuillonElement* child : e->GetChildren())
    CollectHovered(child, out);
}

std::string Hovered(PanelPage& p)
{
  std::string out;
  // The view's accessor has the rows' renumbering finished first: the ids are the rows' numbers.
  if (TQuillonDocument* doc = p.panel->View()->GetDocument(); doc != nullptr && doc->RootElement != nullptr)
    CollectHovered(doc->RootElement, out);
  return out;
}

// The pointer moved to (or turned at) a point of the panel's view, as the window system tells it.
void PointerTo(PanelPage& p, QPoint at)
{
  QWidget* view = p.panel->View();
  QMouseEvent move(QEvent::MouseMove, QPointF(at), view->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(view, &move);
}

void WheelAt(PanelPage& p, QPoint at, int notches)
{
  QWidget* view = p.panel->View();
  for (int i = 0; i < std::abs(notches); ++i) {
    QWheelEvent wheel(QPointF(at), view->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, notches > 0 ? 120 : -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
  }
}

// The view's picture without the strip of its overlay scroll bar, which shows for a while after a
// scroll.
QImage ViewPicture(PanelPage& p)
{
  QWidget* view = p.panel->View();
  const QImage image = view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  return image.copy(0, 0, image.width() - 12, image.height());
}

// With the pointer held still over the History tab's rows, the wheel turned three notches up, then
// ten down, then a check adding a row above the rows: after each step the elements in the hover
// state, and the picture, are those of a fresh read of the history shown at the same scroll with
// the pointer moved to the same place; the hover is on the row under the pointer, at 300 rows and
// at 3,000.
TEST(DetailPanelHistory, TheHoverFollowsContentMovedUnderAStillPointer)
{
  const QPoint pointer(300, 291);
  for (const int rows : {300, 3000}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    MemoryHistory history;
    PanelPage p;
    history.Fill(rows, *p.panel);
    const THostSnapshot snapshot = MemoryHost(43, "hover.example");
    p.panel->ActiveTab = 1;
    p.panel->ShowHost(&snapshot);
    p.WaitForRows();
    QWidget* view = p.panel->View();
    view->repaint();
    p.panel->View()->Core().SetScrollY(600);
    view->repaint();
    PointerTo(p, pointer);
    view->repaint();
    ASSERT_NE(Hovered(p).find("tr#hist-"), std::string::npos) << "no row under the pointer";

    struct TStep {
      const char* Name;
      std::function<void()> Run;
    };
    const TStep steps[] = {
        {"wheel-up", [&] { WheelAt(p, pointer, 3); }},
        {"wheel-down", [&] { WheelAt(p, pointer, -10); }},
        {"row-added", [&] {
           history.Rows.insert(history.Rows.begin(), CheckBefore(-1 - history.Version));
           ++history.Version;
           p.panel->ShowHost(&snapshot);
         }},
    };
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.Name);
      // Each step starts from the hover a move to the pointer's place gives.
      PointerTo(p, pointer);
      const std::string before = Hovered(p);
      step.Run();
      view->repaint();
      const std::string hovered = Hovered(p);
      const QImage picture = ViewPicture(p);
      {
        // For a person to look at: the pointer's place marked by a red cross.
        QImage marked = picture;
        QPainter painter(&marked);
        painter.setPen(QPen(Qt::red, 2));
        painter.drawLine(pointer.x() - 8, pointer.y(), pointer.x() + 8, pointer.y());
        painter.drawLine(pointer.x(), pointer.y() - 8, pointer.x(), pointer.y() + 8);
        painter.end();
        std::filesystem::create_directories("screenshots");
        marked.save(QString::fromStdString("screenshots/history-hover-" + std::to_string(rows) + "-" + step.Name +
                                           ".png"));
      }

      PanelPage q;
      history.Attach(*q.panel);
      q.panel->ActiveTab = 1;
      q.panel->ShowHost(&snapshot);
      q.WaitForRows();
      QWidget* fresh = q.panel->View();
      fresh->repaint();
      q.panel->View()->Core().SetScrollY(p.panel->View()->Core().ScrollY);
      fresh->repaint();
      PointerTo(q, pointer);
      fresh->repaint();
      EXPECT_NE(Hovered(q).find("tr#hist-"), std::string::npos) << "no row under the pointer";
      EXPECT_EQ(hovered, Hovered(q)) << "hovered before the step: " << before;
      EXPECT_TRUE(picture == ViewPicture(q)) << "the picture differs from the fresh read's";
    }
  }
}

// A long page left for another host is not freed on the spot: the view frees it a part at a time
// between events, and the other host's page is shown meanwhile.
TEST(DetailPanelHistory, ALongPageLeftIsFreedInPartsBetweenEvents)
{
  PanelPage p;
  StoredHost other("left-other.example");
  StoreRows(other.Id, 3, EncodeDateTime(2025, 6, 1, 0, 0, 0, 0));
  // A long page, as a long history's ends.
  std::string page = "<html><body><table class=\"history\">";
  for (int n = 0; n < 2500; ++n)
    page += "<tr id=\"hist-" + std::to_string(n) + "\"><td><span>A</span></td><td>Valid</td><td>www.example.com</td>"
            "<td>1 March 2026 10:00</td><td>2 March 2026 10:00</td><td>3</td></tr>";
  p.panel->SetHtmlIfChanged(page + "</table></body></html>");
  TQuillonHtmlViewCore& core = p.panel->View()->Core();
  ASSERT_GT(p.Doc()->ElementCount(), 2 * TQuillonHtmlViewCore::FreedPerTick);
  ASSERT_EQ(core.RetiringCount(), 0u);
  p.panel->ActiveTab = 1;
  p.panel->ShowHost(&other.Snapshot);
  EXPECT_EQ(core.RetiringCount(), 1u) << "the long page was freed at once";
  EXPECT_NE(p.Doc()->GetElementById("hist-2"), nullptr);
  EXPECT_EQ(p.Doc()->GetElementById("hist-3"), nullptr);
  int turns = 0;
  while (core.RetiringCount() > 0 && turns < 1000) {
    QApplication::processEvents();
    ++turns;
  }
  EXPECT_EQ(core.RetiringCount(), 0u);
  EXPECT_GE(turns, 3);
  EXPECT_NE(p.Doc()->GetElementById("hist-2"), nullptr);
}

}  // namespace detail_panel_history_test
