// A long table whose rows change one at a time after it was laid out and painted: a card opened
// under a row (a new row with one cell across the table, filled through SetInnerHtml), the card
// closed again (RemoveElement), and the pointer moving over the rows under a tr:hover rule. Each
// change restyles and lays out the same number of elements and boxes whatever the number of rows
// (counted, not timed), and works out the paint bounds of the same number of boxes; and what it
// leaves is what the same document restyled and laid out whole gives: the same computed styles,
// the same boxes at the same places, the same picture.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "HistoryPanelRows.h"
#include "HtmlViewHarness.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.HtmlParser.h"
#include "Quillon.RenderItem.h"

using namespace viewtest;

namespace {

std::string Row(int n)
{
  static const char* const grades[] = {"A", "B", "A+", "F", "C"};
  static const char* const statuses[] = {"Valid", "Expiring Soon", "TLS Error", "Unreachable"};
  char text[200];
  std::snprintf(text, sizeof text,
                "<tr id=hist-%d><td>%s</td><td>%s</td><td>host%d.example.com</td><td>17. %s 2025</td><td>%d</td></tr>",
                n, grades[n % 5], statuses[n % 4], n % 97, n % 3 == 0 ? "September" : "Mai", n % 50 + 1);
  return text;
}

const char* const BaseStyle =
    "html,body{margin:0;font:13px sans-serif}table.history{width:100%;border-collapse:collapse}"
    ".history th{text-align:left;padding:4px 8px;border-bottom:1px solid #888}"
    ".history td{padding:3px 8px;vertical-align:top}.history tr:hover{background:#dde}"
    ".card{border:1px solid #888;padding:6px 10px;margin:4px 8px 4px 28px;position:relative}.fields td.label{width:100px}";

std::string Page(int rows, const std::string& style)
{
  std::string html = std::string("<!DOCTYPE html><html><head><style>") + BaseStyle + style +
                     "</style></head><body><div class=head>host.example.com</div><table class=history><tbody id=b>"
                     "<tr><th>Grade</th><th>Status</th><th>Subject</th><th>First seen</th><th>Checks</th></tr>";
  for (int n = 0; n < rows; ++n)
    html += Row(n);
  return html + "</tbody></table><p>end</p></body></html>";
}

std::string Card(int n)
{
  return "<td colspan=\"5\"><div class=card><table class=fields><tr><td class=label>Issuer</td><td>R1" +
         std::to_string(n) + "</td></tr><tr><td class=label>Serial</td><td>04:a3:" + std::to_string(n) +
         "</td></tr></table></div></td>";
}

// What a change to the document cost: rules matched, tag styles computed, boxes laid out, restyles
// of the whole document, boxes that worked out their paint bounds.
struct TWork {
  uint64_t Matched = 0, Computed = 0, LaidOut = 0, Restyles = 0, Bounded = 0;
  bool operator==(const TWork&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TWork& w)
{
  return out << "rules matched " << w.Matched << ", styles computed " << w.Computed << ", boxes laid out "
             << w.LaidOut << ", whole restyles " << w.Restyles << ", paint bounds worked out " << w.Bounded;
}

TWork Measure(TQuillonDocument& doc)
{
  return {doc.RulesMatched, doc.StylesComputed, TQuillonRenderItem::LayoutsBegun(), doc.RestyleCount,
          TQuillonRenderItem::PaintBoundsWalks()};
}

TWork Since(const TWork& before, TQuillonDocument& doc)
{
  const TWork now = Measure(doc);
  return {now.Matched - before.Matched, now.Computed - before.Computed, now.LaidOut - before.LaidOut,
          now.Restyles - before.Restyles, now.Bounded - before.Bounded};
}

// The test's own table of `rows` rows, loaded without a scroll bar.
void LoadRows(Harness& h, int rows)
{
  h.Core->ScrollbarSettings.Mode = 0;
  h.Load(Page(rows, ""));
}

// The table of the history rows: the table around the first row's group.
TQuillonRenderTable* HistoryTable(TQuillonDocument& doc)
{
  return dynamic_cast<TQuillonRenderTable*>(doc.GetElementById("hist-0")->GetFirstRenderItem()->Parent->Parent);
}

// A change laid out and painted as the view does it.
void LayOutAndPaint(Harness& h)
{
  h.Core->LayoutIfNeeded();
  h.Paint();
}

// Every box of the tree in order: its element (by tag for anonymous ones, which a restyle makes
// anew), its place and size.
struct TBoxFacts {
  const TQuillonElement* Element = nullptr;
  std::string Tag;
  float X = 0, Y = 0, Width = 0, Height = 0;
  size_t Children = 0;
  bool operator==(const TBoxFacts&) const = default;
};

void CollectBoxes(const TQuillonRenderBox* box, std::vector<TBoxFacts>& out)
{
  TBoxFacts f;
  const bool anonymous = !box->Element || box->Element->IsAnonymous;
  f.Element = anonymous ? nullptr : box->Element;
  f.Tag = box->Element ? box->Element->GetTagName() : std::string("?");
  f.X = box->Pos.X;
  f.Y = box->Pos.Y;
  f.Width = box->Pos.Width;
  f.Height = box->Pos.Height;
  f.Children = box->Children.size();
  out.push_back(f);
  for (const auto& child : box->Children)
    CollectBoxes(child.get(), out);
}

std::vector<TBoxFacts> Boxes(TQuillonDocument& doc)
{
  std::vector<TBoxFacts> out;
  CollectBoxes(doc.GetRootRenderItem(), out);
  return out;
}

std::string StyleKeys(TQuillonDocument& doc)
{
  std::string keys;
  AppendLayoutStyleKeys(*doc.RootElement, keys);
  return keys;
}

// What the harness shows now equals what the same document shows once restyled, laid out and
// painted whole: the styles layout reads, every box, and the picture (which shows the colours).
void ExpectAsRestyledWhole(Harness& h, const std::string& what)
{
  SCOPED_TRACE(what);
  TQuillonDocument& doc = *h.Core->Document;
  h.Core->LayoutIfNeeded();
  const std::string keys = StyleKeys(doc);
  const std::vector<TBoxFacts> boxes = Boxes(doc);
  const float height = doc.GetContentHeight();
  std::vector<QImage> pictures;
  for (const float y : {0.0f, std::max(0.0f, height / 2 - h.Height / 2), std::max(0.0f, height - h.Height)}) {
    h.Core->SetScrollY(y);
    pictures.push_back(h.Paint());
  }
  doc.Restyle();
  h.Core->LayoutIfNeeded();
  EXPECT_EQ(doc.GetContentHeight(), height);
  EXPECT_TRUE(StyleKeys(doc) == keys) << "a computed style differs from the whole restyle's";
  const std::vector<TBoxFacts> whole = Boxes(doc);
  ASSERT_EQ(whole.size(), boxes.size());
  for (size_t i = 0; i < whole.size(); ++i)
    if (!(whole[i] == boxes[i])) {
      ADD_FAILURE() << "box " << i << " <" << boxes[i].Tag << "> at " << boxes[i].X << "," << boxes[i].Y << " "
                    << boxes[i].Width << "x" << boxes[i].Height << " (" << boxes[i].Children
                    << " children); laid out whole <" << whole[i].Tag << "> at " << whole[i].X << "," << whole[i].Y
                    << " " << whole[i].Width << "x" << whole[i].Height << " (" << whole[i].Children << ")";
      break;
    }
  int k = 0;
  for (const float y : {0.0f, std::max(0.0f, height / 2 - h.Height / 2), std::max(0.0f, height - h.Height)}) {
    h.Core->SetScrollY(y);
    EXPECT_TRUE(h.Paint() == pictures[static_cast<size_t>(k++)]) << "painted differently scrolled to " << y;
  }
}

// Opens a card as the History tab does: a new row with the given cells after row n, filled.
TQuillonElement* OpenCardWith(TQuillonDocument& doc, int n, const std::string& cells)
{
  TQuillonElement* row = doc.GetElementById("hist-" + std::to_string(n));
  TQuillonElement* parent = row->GetParent();
  TQuillonElement* tr = doc.CreateElement("tr", {TQuillonHtmlAttribute{"id", "detail-" + std::to_string(n)}});
  const auto& siblings = parent->GetChildren();
  TQuillonElement* next = nullptr;
  for (size_t i = 0; i + 1 < siblings.size(); ++i)
    if (siblings[i] == row)
      next = siblings[i + 1];
  if (next)
    parent->InsertChild(tr, next);
  else
    parent->AppendChild(tr);
  doc.SetInnerHtml(tr, cells);
  return tr;
}

// The card of row n of the test's own table.
TQuillonElement* OpenCard(TQuillonDocument& doc, int n) { return OpenCardWith(doc, n, Card(n)); }

void CloseCard(TQuillonDocument& doc, int n) { doc.RemoveElement(doc.GetElementById("detail-" + std::to_string(n))); }

// The centre of row n's box in the document.
void RowCentre(TQuillonDocument& doc, int n, float& x, float& y)
{
  TQuillonPosition p;
  doc.GetElementById("hist-" + std::to_string(n))->GetFirstRenderItem()->GetAbsolutePosition(p);
  x = p.X + 20;
  y = p.Y + p.Height / 2;
}

}  // namespace

TEST(RowChanges, ACardOpenedAndClosedCostsTheSameWhateverTheRows)
{
  // The card of the fifth row, opened and closed in a table of 100 rows and of 2,000: the rows
  // after it only move.
  std::vector<TWork> opened, closed;
  for (const int rows : {100, 2000}) {
    SCOPED_TRACE(rows);
    Harness h(500, 300);
    LoadRows(h, rows);
    TQuillonDocument& doc = *h.Core->Document;
    auto step = [&](const std::function<void()>& change) {
      const TWork before = Measure(doc);
      change();
      LayOutAndPaint(h);
      return Since(before, doc);
    };
    auto* table = HistoryTable(doc);
    ASSERT_NE(table, nullptr);
    const uint64_t kept = doc.LayoutsFromKeptFacts;
    opened.push_back(step([&] { OpenCard(doc, 4); }));
    ASSERT_NE(doc.GetElementById("detail-4"), nullptr);
    closed.push_back(step([&] { CloseCard(doc, 4); }));
    EXPECT_EQ(doc.GetElementById("detail-4"), nullptr);
    // Both laid out the card's row alone in the table's boxes as they were, and kept what the
    // layout before knew of the tree.
    auto* now = HistoryTable(doc);
    ASSERT_EQ(now, table) << "the table's boxes were made again";
    EXPECT_EQ(now->ChangedRowLayouts, 2);
    EXPECT_EQ(doc.LayoutsFromKeptFacts, kept + 2);
    RecordProperty("opened" + std::to_string(rows), ::testing::PrintToString(opened.back()));
    RecordProperty("closed" + std::to_string(rows), ::testing::PrintToString(closed.back()));
    for (const TWork& w : {opened.back(), closed.back()}) {
      EXPECT_EQ(w.Restyles, 0u) << w;
      // The card's row holds a cell, a card, a table of two rows of two cells and their words.
      EXPECT_LT(w.Computed, 40u) << w;
      EXPECT_LT(w.LaidOut, 120u) << w;
    }
  }
  EXPECT_EQ(opened[0], opened[1]) << "opening the card cost more with more rows";
  EXPECT_EQ(closed[0], closed[1]) << "closing the card cost more with more rows";
}

TEST(RowChanges, ACardAfterRowsAppendedUnseenCostsTheSameWhateverTheRows)
{
  // Rows appended and laid out below the view, not painted (as the History tab's last steps
  // are), then a card opened: the rows laid out before keep their paint bounds, moved; only the
  // appended rows and the card's are bounded.
  std::vector<TWork> opened;
  for (const int rows : {100, 2000}) {
    SCOPED_TRACE(rows);
    Harness h(500, 300);
    LoadRows(h, rows);
    TQuillonDocument& doc = *h.Core->Document;
    std::string more;
    for (int n = rows; n < rows + 100; ++n)
      more += Row(n);
    doc.AppendHtml(doc.GetElementById("b"), more);
    h.Core->LayoutIfNeeded();
    const TWork before = Measure(doc);
    OpenCard(doc, 4);
    LayOutAndPaint(h);
    opened.push_back(Since(before, doc));
    RecordProperty("opened" + std::to_string(rows), ::testing::PrintToString(opened.back()));
    EXPECT_EQ(opened.back().Restyles, 0u) << opened.back();
    if (rows == 100)
      ExpectAsRestyledWhole(h, "a card after rows appended unseen");
  }
  EXPECT_EQ(opened[0], opened[1]) << "opening the card cost more with more rows";
}

namespace {

// What a check result does to the History tab, each change a step of its own: the newest row,
// made when the page loaded, gets new cells (its date `newest`); then a row of its own comes in
// above it; then a card opens and closes.
void CheckResultAndCard(TQuillonDocument& doc, const std::string& newest,
                        const std::function<void(const std::function<void()>&)>& step)
{
  step([&] {
    doc.SetInnerHtml(doc.GetElementById("hist-0"),
                     "<td>A</td><td>Valid</td><td>host0.example.com</td><td>" + newest + "</td><td>2</td>");
  });
  step([&] {
    TQuillonElement* first = doc.GetElementById("hist-0");
    TQuillonElement* tr = doc.CreateElement("tr", {TQuillonHtmlAttribute{"id", "hist-new"}});
    first->GetParent()->InsertChild(tr, first);
    doc.SetInnerHtml(tr, "<td>B</td><td>Valid</td><td>host1.example.com</td><td>19. Mai 2025</td><td>1</td>");
  });
  step([&] { OpenCard(doc, 7); });
  step([&] { CloseCard(doc, 7); });
}

}  // namespace

// What a step cost beside its work: rows a table's grid took in, places of the element list
// looked at for elements taken out.
struct TCost {
  TWork Work;
  uint64_t GridRows = 0, SlotsSearched = 0;
};

TEST(RowChanges, TheNewestRowContinuedAndOneAddedAboveItCostTheSameWhateverTheRows)
{
  // What a check result does to the History tab: the newest row, made when the page loaded,
  // gets new cells; then a row of its own comes in above it; then a card opens and closes. The
  // elements that go are found without looking through those made after them, and the table's
  // grid takes in the changed rows alone.
  std::vector<std::vector<TCost>> costs;
  for (const int rows : {100, 2000}) {
    SCOPED_TRACE(rows);
    Harness h(500, 300);
    LoadRows(h, rows);
    TQuillonDocument& doc = *h.Core->Document;
    auto* table = HistoryTable(doc);
    ASSERT_NE(table, nullptr);
    std::vector<TCost>& steps = costs.emplace_back();
    auto step = [&](const std::function<void()>& change) {
      const TWork before = Measure(doc);
      const uint64_t grid = table->GridRowsMade, searched = doc.ElementSlotsSearched;
      change();
      LayOutAndPaint(h);
      steps.push_back({Since(before, doc), table->GridRowsMade - grid, doc.ElementSlotsSearched - searched});
      // A row taken out is looked for in no list of every table box the page's build made.
      EXPECT_EQ(doc.TableBoxes.size(), 0u) << "step " << steps.size() - 1;
    };
    EXPECT_EQ(doc.TableBoxes.size(), 0u) << "once the page was built";
    CheckResultAndCard(doc, "18. Mai 2025", step);
    ASSERT_EQ(HistoryTable(doc), table)
        << "the table's boxes were made again";
    for (size_t i = 0; i < steps.size(); ++i) {
      RecordProperty("step" + std::to_string(i) + "_" + std::to_string(rows),
                     ::testing::PrintToString(steps[i].Work) + ", grid rows " + std::to_string(steps[i].GridRows) +
                         ", slots " + std::to_string(steps[i].SlotsSearched));
      EXPECT_EQ(steps[i].Work.Restyles, 0u) << "step " << i << ": " << steps[i].Work;
      EXPECT_LE(steps[i].GridRows, 2u) << "step " << i;
    }
    if (rows == 100)
      ExpectAsRestyledWhole(h, "the newest row continued, a row above it, a card");
  }
  for (size_t i = 0; i < costs[0].size(); ++i) {
    EXPECT_EQ(costs[0][i].Work, costs[1][i].Work) << "step " << i << " cost more with more rows";
    EXPECT_EQ(costs[0][i].GridRows, costs[1][i].GridRows) << "step " << i << ": the grid took in more rows";
    EXPECT_EQ(costs[0][i].SlotsSearched, costs[1][i].SlotsSearched)
        << "step " << i << ": more of the element list was looked through";
  }
}

TEST(RowChanges, AChangedRowIsAllTheTableReadsOfItsCells)
{
  // Once the rows are in and laid out, a step reads the cells of the rows it changes and of the
  // rows holding a card, and no others: for the columns' measures, for the borders the boxes
  // have, for the columns' borders. The newest row continued at its height leaves every other
  // row where it was; a row put in above it moves them, and nothing else of theirs is read.
  struct TRead {
    uint64_t Measured = 0, BorderRows = 0, WholeFinishes = 0, Placed = 0;
  };
  std::vector<std::vector<TRead>> reads;
  for (const int rows : {100, 2000}) {
    SCOPED_TRACE(rows);
    Harness h(500, 300);
    LoadRows(h, rows);
    TQuillonDocument& doc = *h.Core->Document;
    auto* table = HistoryTable(doc);
    ASSERT_NE(table, nullptr);
    std::vector<TRead>& steps = reads.emplace_back();
    auto step = [&](const std::function<void()>& change) {
      const TRead before{table->CellsMeasuredForColumns, table->RowsBordersRead, table->WholeGridFinishes,
                         table->CellsPlacedForChangedRows};
      change();
      LayOutAndPaint(h);
      steps.push_back({table->CellsMeasuredForColumns - before.Measured, table->RowsBordersRead - before.BorderRows,
                       table->WholeGridFinishes - before.WholeFinishes,
                       table->CellsPlacedForChangedRows - before.Placed});
    };
    // The first edit after the rows came and were laid out reads no more than the later ones.
    step([&] { OpenCard(doc, 1); });
    CheckResultAndCard(doc, "17. September 2025", step);
    step([&] { CloseCard(doc, 1); });
    ASSERT_EQ(HistoryTable(doc), table)
        << "the table's boxes were made again";
    for (size_t i = 0; i < steps.size(); ++i) {
      RecordProperty("step" + std::to_string(i) + "_" + std::to_string(rows),
                     "measured " + std::to_string(steps[i].Measured) + ", border rows " +
                         std::to_string(steps[i].BorderRows) + ", whole finishes " +
                         std::to_string(steps[i].WholeFinishes) + ", placed " + std::to_string(steps[i].Placed));
      EXPECT_EQ(steps[i].WholeFinishes, 0u) << "step " << i << ": the columns' borders were worked out over every row";
    }
    // The newest row continued at its height: its own cells placed, no other row moved.
    EXPECT_LE(steps[1].Placed, 5u);
    if (rows == 100)
      ExpectAsRestyledWhole(h, "the newest row continued, a row above it, cards opened and closed");
  }
  for (size_t i = 0; i < reads[0].size(); ++i) {
    EXPECT_EQ(reads[0][i].Measured, reads[1][i].Measured) << "step " << i << ": more cells measured for the columns";
    EXPECT_EQ(reads[0][i].BorderRows, reads[1][i].BorderRows) << "step " << i << ": more rows' borders read";
  }
}

TEST(RowChanges, BordersALayoutGaveOtherWidthsAreReadAgainAtTheNextRowChange)
{
  // A row put in reads no other row's borders while no box's borders changed since the grid took
  // them; once a layout gave a cell's box other borders, the next row put in reads every row's.
  Harness h(500, 300);
  LoadRows(h, 100);
  TQuillonDocument& doc = *h.Core->Document;
  auto* table = HistoryTable(doc);
  ASSERT_NE(table, nullptr);
  auto rowsRead = [&](const std::function<void()>& change) {
    const uint64_t before = table->RowsBordersRead;
    change();
    LayOutAndPaint(h);
    return table->RowsBordersRead - before;
  };
  EXPECT_EQ(rowsRead([&] { OpenCard(doc, 1); }), 1u);
  TQuillonRenderBox* cell = doc.GetElementById("hist-50")->GetChildren().front()->GetFirstRenderItem();
  ASSERT_NE(cell, nullptr);
  TQuillonMargins wider = cell->Borders;
  wider.Left += 3;
  SetBoxBorders(cell->Borders, wider);
  EXPECT_GE(rowsRead([&] { OpenCard(doc, 3); }), 100u) << "the changed borders were not read";
  ASSERT_EQ(HistoryTable(doc), table);
}

TEST(RowChanges, MoreCardsOpenCostTheSameWhateverTheRows)
{
  // Cards (relatively positioned) opened while another is open, after it and before it: each is
  // listed among the positioned boxes where a walk of the whole tree lists it, without that walk.
  std::vector<uint64_t> visits;
  for (const int rows : {100, 2000}) {
    SCOPED_TRACE(rows);
    Harness h(500, 300);
    LoadRows(h, rows);
    TQuillonDocument& doc = *h.Core->Document;
    OpenCard(doc, 40);
    LayOutAndPaint(h);
    const uint64_t before = TQuillonRenderItem::PositionedWalkVisits();
    for (const int n : {60, 4}) {
      OpenCard(doc, n);
      LayOutAndPaint(h);
    }
    visits.push_back(TQuillonRenderItem::PositionedWalkVisits() - before);
    RecordProperty("visits" + std::to_string(rows), static_cast<int>(visits.back()));
    if (rows == 100)
      ExpectAsRestyledWhole(h, "three cards open");
  }
  EXPECT_EQ(visits[0], visits[1]) << "listing the positioned boxes walked more with more rows";
}

TEST(RowChanges, ThePointerOverTheRowsCostsTheSameWhateverTheRows)
{
  // The pointer enters row 40, goes on to row 41 and leaves the view, in a table of 100 rows and of
  // 2,000; the rows are painted after each move. A background that follows the pointer changes no
  // box and no paint bounds; and the rows appended after it are laid out alone.
  std::vector<TWork> moves;
  std::vector<uint64_t> bounded;
  for (const int rows : {100, 2000}) {
    SCOPED_TRACE(rows);
    Harness h(500, 300);
    LoadRows(h, rows);
    TQuillonDocument& doc = *h.Core->Document;
    float x = 0, y = 0;
    RowCentre(doc, 40, x, y);
    h.Core->SetScrollY(y - 100);
    h.Paint();
    const uint64_t change = doc.ChangeCount;
    const TWork before = Measure(doc);
    const uint64_t boundsBefore = TQuillonRenderItem::PaintBoundsWalks();
    for (const int n : {40, 41}) {
      RowCentre(doc, n, x, y);
      EXPECT_TRUE(doc.MouseMove(x, y, x, y - h.Core->ScrollY));
      EXPECT_TRUE(doc.GetElementById("hist-" + std::to_string(n))->GetFirstRenderItem() != nullptr);
      LayOutAndPaint(h);
    }
    EXPECT_TRUE(doc.MouseLeave());
    h.Paint();
    moves.push_back(Since(before, doc));
    bounded.push_back(TQuillonRenderItem::PaintBoundsWalks() - boundsBefore);
    RecordProperty("pointer" + std::to_string(rows), ::testing::PrintToString(moves.back()));
    EXPECT_EQ(doc.ChangeCount, change) << "a background following the pointer counted as a change of the layout";
    EXPECT_LT(moves.back().Matched, 60u) << moves.back();
    EXPECT_EQ(moves.back().LaidOut, 0u) << moves.back();
    EXPECT_EQ(bounded.back(), 0u);
    // Rows appended after the pointer passed are laid out on their own.
    auto* table = HistoryTable(doc);
    ASSERT_NE(table, nullptr);
    const int32_t appended = table->AppendLayouts;
    std::string more;
    for (int n = rows; n < rows + 20; ++n)
      more += Row(n);
    doc.AppendHtml(doc.GetElementById("b"), more);
    h.Core->LayoutIfNeeded();
    EXPECT_EQ(table->AppendLayouts, appended + 1) << "the step after the pointer laid out the whole table";
  }
  EXPECT_EQ(moves[0], moves[1]) << "the pointer cost more with more rows";
}

TEST(RowChanges, ChangedRowsLeaveWhatTheWholeRestyleLeaves)
{
  // Rules that reach past the row that changed: the next row, every later one, odd and even rows
  // counted from the first, and rules that change sizes. After each change (a card opened, a card
  // closed, the pointer over a row, another row, and out) the document shows what it shows when
  // restyled and laid out whole.
  struct TCase {
    const char* Name;
    std::string Style;
  };
  const TCase cases[] = {
      {"plain", ""},
      {"next row", ".history tr:hover + tr{background:#fdd}.history tr:hover + tr td{padding-top:5px}"},
      {"later rows", ".history tr:hover ~ tr{color:#a00}[id^=detail] ~ tr td{padding-bottom:2px}"},
      {"odd rows", ".history tr:nth-child(odd){background:#eef}.history tr:nth-child(3n) td{padding-top:4px}"},
      {"from the end", ".history tr:last-child td{border-bottom:2px solid red}"
                       ".history tr:nth-last-child(2) td{padding-bottom:6px}"},
      {"sizes on hover", ".history tr:hover td{padding:6px 8px;font-weight:bold}"},
      // The pointer gives the cells of its row other borders: the rows' borders a change reads.
      {"borders on hover", ".history tr:hover td{border-bottom:3px solid #00a;border-left:2px solid #00a}"},
      {"collapsed borders on hover", "table.history td{border:1px solid #888}"
                                     ".history tr:hover td{border-top:4px solid #00a;border-right:2px solid #00a}"},
      {"cells after the card", "[id^=detail] + tr td{font-size:20px}"},
      // A card wider than the columns' own needs widens them; the one row taken out held the
      // widest subject.
      {"wide card", ".card{min-width:560px}#hist-20 td{white-space:nowrap}"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h(500, 300);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(Page(60, c.Style));
    TQuillonDocument& doc = *h.Core->Document;
    OpenCard(doc, 7);
    ExpectAsRestyledWhole(h, "card 7 opened");
    OpenCard(doc, 3);
    ExpectAsRestyledWhole(h, "card 3 opened as well");
    h.Core->SetScrollY(0);
    h.Paint();
    float x = 0, y = 0;
    for (const int n : {5, 6, 9}) {
      RowCentre(doc, n, x, y);
      doc.MouseMove(x, y, x, y);
      ExpectAsRestyledWhole(h, "pointer over row " + std::to_string(n));
      h.Core->SetScrollY(0);
      h.Paint();
    }
    CloseCard(doc, 7);
    ExpectAsRestyledWhole(h, "card 7 closed");
    h.Core->SetScrollY(0);
    h.Paint();
    doc.MouseLeave();
    ExpectAsRestyledWhole(h, "pointer gone");
    CloseCard(doc, 3);
    ExpectAsRestyledWhole(h, "card 3 closed");
    OpenCard(doc, 59);
    ExpectAsRestyledWhole(h, "card of the last row opened");
    TQuillonElement* subject = doc.GetElementById("hist-20")->GetChildren()[2];
    subject->AppendTextChild("a-subject-much-longer-than-every-other-one.example.com");
    doc.Restyle();
    LayOutAndPaint(h);
    doc.RemoveElement(doc.GetElementById("hist-20"));
    ExpectAsRestyledWhole(h, "the row of the widest subject taken out");
    doc.RemoveElement(doc.GetElementById("hist-30"));
    ExpectAsRestyledWhole(h, "another row taken out");
    CloseCard(doc, 59);
    ExpectAsRestyledWhole(h, "card of the last row closed");
  }
}

namespace {

// The History tab as the detail panel writes it: its style sheet (default colours), its rows (two
// certificates in turn, failures with texts of different lengths, dates in German) in the table's
// own row group, and its card.
const char* const PanelStyle =
    "body { font-family: system-ui, sans-serif; font-size: 14px; margin: 0; padding: 0; overflow-wrap: anywhere; "
    "background: #FFFFFF; color: #000000; }.header { padding: 6px 8px; display: flex; align-items: center; gap: 6px; "
    "border-bottom: 1px solid #A0A0A0; }.dot { width: 10px; height: 10px; border-radius: 50%; display: inline-block; "
    "vertical-align: middle; }.hostname { font-weight: bold; vertical-align: middle; }.tabs { display: flex; "
    "border-bottom: 1px solid #A0A0A0; }.tab { padding: 6px 16px; cursor: pointer; color: #6D6D6D; }.tab.active { "
    "border-bottom: 2px solid #0078D7; color: #0078D7; font-weight: bold; }.fields { width: 100%; border-collapse: "
    "collapse; margin-top: 4px; font-size: 13px; }.fields td { padding: 3px 8px; vertical-align: top; }.fields "
    "td.label { font-weight: bold; width: 120px; white-space: nowrap; }.history { width: 100%; border-collapse: "
    "collapse; margin-top: 4px; font-size: 13px; }.history th { padding: 4px 8px; text-align: left; font-weight: "
    "bold; border-bottom: 1px solid #A0A0A0; }.history td { padding: 3px 8px; vertical-align: top; }.history "
    "tr:hover { background: #F0F0F0; }.grade-cell { white-space: nowrap; }.date-cell { color: #6D6D6D; "
    "}.detail-card { border: 1px solid #A0A0A0; border-radius: 6px; background: #F0F0F0; padding: 6px 10px; margin: "
    "4px 8px 4px 28px; position: relative; }.detail-card .fields td.label { width: 100px; }.san { display: "
    "inline-block; max-width: 100%; }";

using historyrows::PanelDate;
using historyrows::PanelRow;

std::string PanelPage(int rows, const std::string& style = "")
{
  std::string html = std::string("<!DOCTYPE html><html><head><style>") + PanelStyle + style +
                     "</style></head><body><div class=\"header\"><span class=\"hostname\">www.example.com</span></div>"
                     "<div class=\"tabs\"><div id=\"tab-cert\" class=\"tab\">Zertifikat</div><div id=\"tab-history\" "
                     "class=\"tab active\">Verlauf</div></div><table class=\"history\"><tr><th>Note</th><th>Status</th>"
                     "<th>Betreff</th><th>Zuerst gesehen</th><th>Zuletzt gesehen</th><th>Prüfungen</th></tr>";
  for (int n = 0; n < rows; ++n)
    html += PanelRow(n);
  return html + "</table></body></html>";
}

std::string PanelCard(int n)
{
  auto field = [](const std::string& label, const std::string& value) {
    return "<tr><td class=\"label\">" + label + "</td><td>" + value + "</td></tr>";
  };
  return "<td colspan=\"6\"><div class=\"detail-card\"><table class=\"fields\">" +
         field("Aussteller", "CN=R11, O=Let's Encrypt, C=US") +
         field("SANs", "<span class=\"san\">www.example.com,</span> <span class=\"san\">example.com,</span> "
                       "<span class=\"san\">lb-" + std::to_string(n % 3) + ".www.example.com</span>") +
         field("Seriennummer", "04:A3:9F:11:2C:" + std::to_string(10 + n % 80)) + field("Gültig ab", PanelDate(n)) +
         field("Gültig bis", PanelDate(n + 90)) +
         field("Fingerabdruck", "3F:A1:9C:44:0B:7E:52:D8:11:6A:C0:93:2F:E4:75:18:BB:06:9D:41:E2:37:5C:A8:"
                                "F0:1D:66:C3:89:24:7B:5E") +
         field("Schlüssel", "EC 256 bit") + field("Signatur", "ecdsa-with-SHA384") + field("TLS-Version", "TLS 1.3") +
         field("Cipher", "TLS_AES_256_GCM_SHA384") + "</table></div></td>";
}

// The left edges of the history table's columns and its right edge.
std::vector<float> ColumnEdges(TQuillonDocument& doc)
{
  std::vector<float> edges;
  for (const TQuillonTableColumn& c : HistoryTable(doc)->Grid->Columns)
    edges.push_back(c.Left);
  edges.push_back(HistoryTable(doc)->Grid->Columns.back().Right);
  return edges;
}

// Opens the panel's card of row n as the History tab does.
void OpenPanelCard(TQuillonDocument& doc, int n) { OpenCardWith(doc, n, PanelCard(n)); }

}  // namespace

TEST(RowChanges, ThePanelsOwnCardCostsTheSameWhateverTheRows)
{
  // The panel's card asks for more room than the columns' own cells give (its label's 100 px
  // beside 36 px of margins): the columns' widths are worked out again with it. In a view wide
  // enough for every column's widest content they come out as they were, and the rows after the
  // card only move, opened or closed, in a table of 100 rows and of 2,000.
  std::vector<TWork> opened, closed;
  for (const int rows : {100, 2000}) {
    SCOPED_TRACE(rows);
    Harness h(1200, 400);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(PanelPage(rows));
    TQuillonDocument& doc = *h.Core->Document;
    TQuillonRenderTable* table = HistoryTable(doc);
    ASSERT_NE(table, nullptr);
    const std::vector<float> edges = ColumnEdges(doc);
    auto step = [&](const std::function<void()>& change) {
      const TWork before = Measure(doc);
      change();
      LayOutAndPaint(h);
      return Since(before, doc);
    };
    opened.push_back(step([&] { OpenPanelCard(doc, 2); }));
    ASSERT_NE(doc.GetElementById("detail-2"), nullptr);
    EXPECT_EQ(ColumnEdges(doc), edges) << "the card moved the columns";
    closed.push_back(step([&] { CloseCard(doc, 2); }));
    EXPECT_EQ(doc.GetElementById("detail-2"), nullptr);
    ASSERT_EQ(HistoryTable(doc), table) << "the table's boxes were made again";
    EXPECT_EQ(table->ChangedRowLayouts, 2) << "a step laid out the whole table";
    RecordProperty("opened" + std::to_string(rows), ::testing::PrintToString(opened.back()));
    RecordProperty("closed" + std::to_string(rows), ::testing::PrintToString(closed.back()));
    for (const TWork& w : {opened.back(), closed.back()}) {
      EXPECT_EQ(w.Restyles, 0u) << w;
      // The card's row holds a cell, a card, a table of ten rows of two cells and their words;
      // the rows moved keep their paint bounds, moved with them, and the view shows a few dozen.
      EXPECT_LT(w.Computed, 120u) << w;
      EXPECT_LT(w.LaidOut, 400u) << w;
      EXPECT_LT(w.Bounded, 1500u) << w;
    }
    OpenPanelCard(doc, 2);
    ExpectAsRestyledWhole(h, "card opened");
    CloseCard(doc, 2);
    ExpectAsRestyledWhole(h, "card closed");
  }
  EXPECT_EQ(opened[0], opened[1]) << "opening the card cost more with more rows";
  EXPECT_EQ(closed[0], closed[1]) << "closing the card cost more with more rows";
}

TEST(RowChanges, ThePanelsOwnCardInANarrowerViewLeavesWhatAWholeLayoutLeaves)
{
  // Where the columns share less room than their widest content asks for, the card's least width
  // shifts the columns' widths by a fraction of a pixel: every row is laid out again at the new
  // widths, each cell at the measures it kept, and the table ends as a whole layout leaves it.
  for (const float width : {800.0f, 1000.0f}) {
    SCOPED_TRACE(width);
    Harness h(width, 400);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(PanelPage(100));
    TQuillonDocument& doc = *h.Core->Document;
    TQuillonRenderTable* table = HistoryTable(doc);
    std::vector<float> widths;
    for (const TQuillonTableColumn& c : table->Grid->Columns)
      widths.push_back(c.Width);
    const uint64_t laidOut = TQuillonRenderItem::LayoutsBegun();
    OpenPanelCard(doc, 2);
    h.Core->LayoutIfNeeded();
    RecordProperty("opened" + std::to_string(static_cast<int>(width)),
                   static_cast<int>(TQuillonRenderItem::LayoutsBegun() - laidOut));
    std::vector<float> now;
    for (const TQuillonTableColumn& c : table->Grid->Columns)
      now.push_back(c.Width);
    EXPECT_NE(now, widths) << "the card left the columns' widths as they were";
    ExpectAsRestyledWhole(h, "card opened");
    CloseCard(doc, 2);
    ExpectAsRestyledWhole(h, "card closed");
  }
}

TEST(RowChanges, ACardThatWidensTheColumnsLeavesWhatAWholeLayoutLeaves)
{
  // A card whose least width is more than the columns give widens them: every row is laid out
  // again at the new widths, and closing the card gives the columns back their widths.
  for (const std::string style : {".detail-card { min-width: 900px; }",
                                   ".detail-card .fields td { white-space: nowrap; } .detail-card { margin-left: 400px; }"}) {
    SCOPED_TRACE(style);
    Harness h(800, 400);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(PanelPage(100, style));
    TQuillonDocument& doc = *h.Core->Document;
    const std::vector<float> edges = ColumnEdges(doc);
    OpenPanelCard(doc, 40);
    ExpectAsRestyledWhole(h, "card opened");
    EXPECT_NE(ColumnEdges(doc), edges) << "the card left the columns as they were";
    h.Core->SetScrollY(0);
    h.Paint();
    CloseCard(doc, 40);
    ExpectAsRestyledWhole(h, "card closed");
    EXPECT_EQ(ColumnEdges(doc), edges);
    // A row taken out that held the widest status of its column, and one more card.
    doc.RemoveElement(doc.GetElementById("hist-3"));
    ExpectAsRestyledWhole(h, "the row of a widest status taken out");
    OpenPanelCard(doc, 0);
    ExpectAsRestyledWhole(h, "the first row's card opened");
  }
}

namespace {

// The row group of the table of fields in the card of row n.
TQuillonElement* CardFields(TQuillonDocument& doc, int n)
{
  TQuillonElement* e = doc.GetElementById("detail-" + std::to_string(n));
  for (const char* tag : {"td", "div", "table", "tbody"}) {
    TQuillonElement* next = nullptr;
    for (TQuillonElement* child : e->GetChildren())
      if (!next && child->GetTagName() == tag)
        next = child;
    if (!next)
      return nullptr;
    e = next;
  }
  return e;
}

}  // namespace

TEST(RowChanges, ARowChangedInACardsTableAndARowOfTheOuterTableLeaveWhatAWholeLayoutLeaves)
{
  // The table of fields in an open card gets a row more or one less, and before the next layout
  // the outer table gets a card more above it, a row less or rows appended: the row holding the
  // card was changed within, and is laid out again with the rows the outer table changed.
  struct TCase {
    const char* Name;
    std::function<void(TQuillonDocument&)> Inner, Outer;
  };
  auto dropFirstField = [](TQuillonDocument& doc) {
    TQuillonElement* fields = CardFields(doc, 20);
    doc.RemoveElement(fields->GetChildren().front());
  };
  auto addField = [](TQuillonDocument& doc) {
    doc.AppendHtml(CardFields(doc, 20), "<tr><td class=label>Key</td><td>EC 256 bit, a longer value</td></tr>");
  };
  auto putFieldFirst = [](TQuillonDocument& doc) {
    TQuillonElement* fields = CardFields(doc, 20);
    TQuillonElement* tr = doc.CreateElement("tr", {});
    fields->InsertChild(tr, fields->GetChildren().front());
    doc.SetInnerHtml(tr, "<td class=label>Subject</td><td>CN=host20.example.com</td>");
  };
  const TCase cases[] = {
      {"a field taken out, a card opened above", dropFirstField, [](TQuillonDocument& doc) { OpenCard(doc, 3); }},
      {"a field put in first, a card opened above", putFieldFirst, [](TQuillonDocument& doc) { OpenCard(doc, 3); }},
      {"a field appended, a row above taken out", addField,
       [](TQuillonDocument& doc) { doc.RemoveElement(doc.GetElementById("hist-5")); }},
      {"a field taken out, rows appended", dropFirstField,
       [](TQuillonDocument& doc) { doc.AppendHtml(doc.GetElementById("b"), Row(60) + Row(61)); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h(500, 300);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(Page(60, ""));
    TQuillonDocument& doc = *h.Core->Document;
    OpenCard(doc, 20);
    h.Core->LayoutIfNeeded();
    h.Paint();
    c.Inner(doc);
    c.Outer(doc);
    ExpectAsRestyledWhole(h, c.Name);
  }
}

TEST(RowChanges, AFixedBoxInARowKeptLeavesWhatAWholeLayoutLeaves)
{
  // A fixed box in a row that a step keeps as it was laid out (a row before or after the one
  // changed, or a card left open): it stays where a whole layout puts it, against the view at its
  // offsets and at its place in the flow where it has none, as the rows around it are refilled,
  // put in, taken out, opened as cards, closed and appended.
  // A fixed box outside the table, in a block laid out before it or after it, is kept by the
  // layout around the table in the same way.
  enum TWhere { InRow, InCard, BeforeTable, AfterTable };
  struct TCase {
    const char* Name;
    std::string Box;
    TWhere Where;
  };
  const TCase cases[] = {
      {"at the top of the view", "<div style='position:fixed;top:0;width:12%'>fixed</div>", InRow},
      {"where the flow puts it", "<div style='position:fixed'>fixed</div>", InRow},
      {"in an open card", "<div style='position:fixed;top:10px'>fixed</div>", InCard},
      {"in the block before the table", "<div style='position:fixed;top:5px;left:30%'>fixed</div>", BeforeTable},
      {"in the block after the table, where the flow puts it", "<span style='position:fixed'>fixed</span>",
       AfterTable},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h(500, 300);
    h.Core->ScrollbarSettings.Mode = 0;
    std::string page = Page(30, "");
    const std::string at = c.Where == InRow         ? "<td>host12.example.com</td>"
                           : c.Where == BeforeTable ? "<div class=head>host.example.com</div>"
                           : c.Where == AfterTable  ? "<p>end</p>"
                                                    : "";
    if (!at.empty())
      page.replace(page.find(at), at.size(), at.substr(0, at.size() - at.substr(at.rfind("</")).size()) + c.Box +
                                                 at.substr(at.rfind("</")));
    h.Load(page);
    TQuillonDocument& doc = *h.Core->Document;
    if (c.Where == InCard)
      OpenCardWith(doc, 12, "<td colspan=5><div class=card>card " + c.Box + "</div></td>");
    LayOutAndPaint(h);
    ExpectAsRestyledWhole(h, "loaded");
    doc.SetInnerHtml(doc.GetElementById("hist-0"),
                     "<td>A</td><td>Valid</td><td>host0.example.com</td><td>18. Mai 2025</td><td>2</td>");
    ExpectAsRestyledWhole(h, "the first row refilled");
    TQuillonElement* first = doc.GetElementById("hist-0");
    TQuillonElement* tr = doc.CreateElement("tr", {TQuillonHtmlAttribute{"id", "hist-new"}});
    first->GetParent()->InsertChild(tr, first);
    doc.SetInnerHtml(tr, "<td>B</td><td>Valid</td><td>host1.example.com</td><td>19. Mai 2025</td><td>1</td>");
    ExpectAsRestyledWhole(h, "a row put in first");
    OpenCard(doc, 2);
    ExpectAsRestyledWhole(h, "a card opened above");
    CloseCard(doc, 2);
    ExpectAsRestyledWhole(h, "the card closed");
    OpenCard(doc, 20);
    ExpectAsRestyledWhole(h, "a card opened below");
    doc.RemoveElement(doc.GetElementById("hist-3"));
    ExpectAsRestyledWhole(h, "a row above taken out");
    doc.AppendHtml(doc.GetElementById("b"), Row(30) + Row(31));
    ExpectAsRestyledWhole(h, "rows appended");
  }
}
