#include "GUI.TableView.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "Base.SysUtils.h"
#include "Branchwork.Painting.h"
#include "Core.HostManager.h"
#include "General.Lang.h"
#include "GUI.CommonTree.h"
#include "GUI.TilesView.h"
#include "GUI.Translation.h"
#include "Quillon.Canvas.h"
#include "Quillon.DrawingCanvas.h"

namespace {

using CTO = GUI::TCommonTreeOption;
using NS = TBrambleNodeState;

constexpr GUI::TCommonTreeOptions Flag(CTO o) { return GUI::TCommonTreeOptions(1u << unsigned(o)); }

// Window-system colours ($00BBGGRR) of the Expires text by how close the date is.
constexpr TColor ExpiryCriticalColor = 0x2953E7;
constexpr TColor ExpiryPenaltyColor = 0x1673F9;
constexpr TColor ExpiryWarningColor = 0x1AC6FF;
constexpr TColor DisabledHostColor = 0x808080;

// The badge's size in the Grade cell, in logical pixels.
constexpr int32_t BadgeWidth = 28;
constexpr int32_t BadgeHeight = 18;

struct TColumnDef {
  const char* Text;
  int32_t Width, MinWidth;
  TAlignment Alignment;
};
constexpr TColumnDef TableColumns[5] = {
    {"Name", 170, 80, TAlignment::taLeftJustify},  {"Host", 160, 80, TAlignment::taLeftJustify},
    {"Grade", 60, 40, TAlignment::taCenter},       {"Expires", 240, 80, TAlignment::taLeftJustify},
    {"Status", 130, 60, TAlignment::taLeftJustify},
};

}  // namespace

int32_t StatusImageIndex(TCertStatus status)
{
  switch (status) {
    case TCertStatus::csOK: return 0;
    case TCertStatus::csExpiring: return 1;
    case TCertStatus::csExpired:
    case TCertStatus::csChainError:
    case TCertStatus::csMismatch: return 2;
    case TCertStatus::csUnreachable: return 3;
    case TCertStatus::csTLSError: return 4;
    case TCertStatus::csChecking: return 6;
    default: return 5;
  }
}

TTableViewHelper::TTableViewHelper(GUI::TBrambleStringTree* tree, TCustomImageList* images) : FTree(tree)
{
  FTree->SetCommonOptions(Flag(CTO::ctoDragReorder) | Flag(CTO::ctoSortHeader) | Flag(CTO::ctoCopyMenu) |
                          Flag(CTO::ctoMultiSelect) | Flag(CTO::ctoHeader));
  FTree->SetEmptyListMessage(Language().Translate("No hosts configured. Click Add Host to add one."));
  TBrambleHeader& header = FTree->Header();
  header.SetOptions(TBrambleHeaderOptions(header.Options() & ~Bit(TBrambleHeaderOption::hoHeaderClickAutoSort)));
  FTree->SetImages(images);
  FTree->OnInitNode = [this](TBaseBrambleTree* s, PBrambleNode p, PBrambleNode n, TBrambleNodeInitStates& st) {
    TreeInitNode(s, p, n, st);
  };
  FTree->OnGetText = [this](TBaseBrambleTree* s, PBrambleNode n, TColumnIndex c, TBrambleStringTextType t,
                            std::string& text) { TreeGetText(s, n, c, t, text); };
  FTree->OnGetImageIndex = [this](TBaseBrambleTree* s, PBrambleNode n, TBrambleImageKind k, TColumnIndex c, bool& g,
                                  int32_t& i) { TreeGetImageIndex(s, n, k, c, g, i); };
  FTree->OnPaintText = [this](TBaseBrambleTree* s, TQuillonDrawingCanvas* cv, PBrambleNode n, TColumnIndex c,
                              TBrambleStringTextType t) { TreePaintText(s, cv, n, c, t); };
  FTree->OnAfterCellPaint = [this](TBaseBrambleTree* s, TQuillonDrawingCanvas* cv, PBrambleNode n, TColumnIndex c,
                                   const TRect& r) { TreeAfterCellPaint(s, cv, n, c, r); };
  FTree->OnCompareNodes = [this](TBaseBrambleTree* s, PBrambleNode a, PBrambleNode b, TColumnIndex c, int32_t& r) {
    TreeCompareNodes(s, a, b, c, r);
  };
  FTree->OnHeaderClick = [this](TBrambleHeader* h, const TBrambleHeaderHitInfo& info) { TreeHeaderClick(h, info); };
  FTree->OnDragOver = [this](TBaseBrambleTree* s, QObject* src, TShiftState sh, TDragState st, TPoint pt,
                             TBrambleDropMode m, bool& accept) { TreeDragOver(s, src, sh, st, pt, m, accept); };
  FTree->OnDragDrop = [this](TBaseBrambleTree* s, QObject* src, TShiftState sh, TPoint pt, TBrambleDropMode m) {
    TreeDragDrop(s, src, sh, pt, m);
  };
  CreateColumns();
}

TTableViewHelper::~TTableViewHelper()
{
  if (FTree == nullptr)
    return;
  // The tree may outlive the table's helper: it must not read the snapshots that go now.
  FTree->OnInitNode = nullptr;
  FTree->OnGetText = nullptr;
  FTree->OnGetImageIndex = nullptr;
  FTree->OnPaintText = nullptr;
  FTree->OnAfterCellPaint = nullptr;
  FTree->OnCompareNodes = nullptr;
  FTree->OnHeaderClick = nullptr;
  FTree->OnDragOver = nullptr;
  FTree->OnDragDrop = nullptr;
  for (PBrambleNode n = FTree->GetFirstNoInit(); n != nullptr; n = FTree->GetNextNoInit(n))
    FTree->SetNodeObject(n, nullptr);
}

void TTableViewHelper::CreateColumns()
{
  TBrambleTreeColumns& columns = FTree->Header().Columns();
  columns.Clear();
  for (const TColumnDef& def : TableColumns) {
    TBrambleTreeColumn* c = columns.Add();
    c->SetText(Language().Translate(def.Text));
    NoteTranslatedText(FTree, HeaderColumnTextKey(columns.Count() - 1), def.Text, c->Text());
    c->SetWidth(def.Width);
    c->SetMinWidth(def.MinWidth);
    c->SetAlignment(def.Alignment);
  }
  FTree->Header().SetAutoSizeIndex(0);
}

const THostSnapshot* TTableViewHelper::RowSnapshot(PBrambleNode node) const
{
  return node != nullptr ? FTree->GetNodeObject<const THostSnapshot>(node) : nullptr;
}

namespace {

// The order of two rows by a column (TreeCompareNodes).
int32_t CompareRows(const THostSnapshot& a, const THostSnapshot& b, TColumnIndex column)
{
  switch (column) {
    case 0: return CompareText(a.DisplayText(), b.DisplayText());
    case 1: return CompareText(a.Address, b.Address);
    case 2: return int32_t(static_cast<unsigned char>(a.Grade)) - int32_t(static_cast<unsigned char>(b.Grade));
    case 3: return a.CertInfo.NotAfter < b.CertInfo.NotAfter ? -1 : (a.CertInfo.NotAfter > b.CertInfo.NotAfter ? 1 : 0);
    case 4: return int32_t(a.Status) - int32_t(b.Status);
    default: return a.SortOrder < b.SortOrder ? -1 : (a.SortOrder > b.SortOrder ? 1 : 0);
  }
}

// Past this many changed rows one repaint of the table is cheaper than one per row.
constexpr size_t RowRepaintLimit = 64;

// Runs the work inside an update bracket of the tree, which is closed also when the work raises.
template <class Tree, class Work>
void WithinUpdate(Tree& tree, Work work)
{
  tree.BeginUpdate();
  try {
    work();
  } catch (...) {
    tree.EndUpdate();
    throw;
  }
  tree.EndUpdate();
}

}  // namespace

void TTableViewHelper::SetSnapshots(std::vector<THostSnapshot> snapshots)
{
  SetSnapshotList(ShareSnapshots(std::move(snapshots)));
}

bool TTableViewHelper::TakeListInPlace(std::vector<THostSnapshotPtr>& fresh)
{
  // Rows in the user's order stand in the list's order, row i for the list's host i (a row never
  // looked at takes its host by its place): hosts that left take their rows with them, hosts that
  // came after the last take new rows, and no row is made again.
  if (FSortColumn != NoColumn || fresh.empty() || FSnapshots.size() != FTree->RootNodeCount())
    return false;
  const size_t oldCount = FSnapshots.size();
  std::vector<PBrambleNode> gone;
  std::vector<bool> leaves;
  auto leavesAt = [&](size_t place) { return place < leaves.size() && leaves[place]; };
  if (fresh.size() == oldCount) {
    for (size_t i = 0; i < oldCount; ++i)
      if (fresh[i]->ID != FSnapshots[i]->ID)
        return false;
  } else if (fresh.size() > oldCount) {
    for (size_t i = 0; i < oldCount; ++i)
      if (fresh[i]->ID != FSnapshots[i]->ID)
        return false;
  } else {
    // The hosts that stay, in their order: the rows of the others go.
    leaves.assign(oldCount, false);
    size_t next = 0;
    for (size_t i = 0; i < oldCount; ++i) {
      if (next < fresh.size() && fresh[next]->ID == FSnapshots[i]->ID)
        ++next;
      else
        leaves[i] = true;
    }
    if (next != fresh.size())
      return false;
    for (PBrambleNode n = FTree->GetFirstNoInit(); n != nullptr; n = FTree->GetNextNoInit(n))
      if (n->Index < oldCount && leaves[n->Index])
        gone.push_back(n);
  }
  // Every row bound so far must show the host of its place.
  for (PBrambleNode n = FTree->GetFirstNoInit(); n != nullptr; n = FTree->GetNextNoInit(n)) {
    const THostSnapshot* s = RowSnapshot(n);
    if (s != nullptr && (n->Index >= oldCount || FSnapshots[n->Index].get() != s))
      return false;
  }
  FRowsIndexed = false;
  std::vector<THostSnapshotPtr> old = std::move(FSnapshots);
  // Rows in the user's order need no sort: none when the update bracket closes, which would bind
  // every row of a long list.
  TCustomBrambleTreeOptions& options = FTree->TreeOptions();
  const TBrambleAutoOptions autoOptions = options.AutoOptions();
  if (FTree->Header().SortColumn() == NoColumn)
    options.SetAutoOptions(TBrambleAutoOptions(autoOptions & ~Bit(TBrambleAutoOption::toAutoSort)));
  const auto restore = qScopeGuard([&] { options.SetAutoOptions(autoOptions); });
  // The selection is let go of at once and the rows that stay are selected again, not a row
  // taken out of it at a time (which costs the selection's size for each).
  std::vector<PBrambleNode> reselect;
  if (!gone.empty())
    for (PBrambleNode n : FTree->SelectedNodes())
      if (n->Index >= oldCount || !leavesAt(n->Index))
        reselect.push_back(n);
  WithinUpdate(*FTree, [&] {
    if (!gone.empty())
      FTree->ClearSelection();
    // From the last: the rows after each are numbered again once, by the first.
    for (size_t i = gone.size(); i-- > 0;)
      FTree->DeleteNode(gone[i], i == 0);
    for (PBrambleNode n : reselect)
      FTree->SetSelected(n, true);
    FSnapshots = std::move(fresh);
    // Only the rows there were can be bound: the rows made now for hosts that came take theirs
    // when they are first looked at, so a long list that comes is not walked through.
    const uint32_t made = FTree->RootNodeCount();
    if (FSnapshots.size() > made)
      FTree->SetRootNodeCount(uint32_t(FSnapshots.size()));
    uint32_t walked = 0;
    for (PBrambleNode n = FTree->GetFirstNoInit(); n != nullptr && walked < made; n = FTree->GetNextNoInit(n), ++walked)
      if (const THostSnapshot* s = RowSnapshot(n); s != nullptr && s != FSnapshots[n->Index].get())
        FTree->SetNodeObject(n, const_cast<THostSnapshot*>(FSnapshots[n->Index].get()));
  });
  ReleaseWhole(old);
  if (!FFilterText.empty() || FGroupFilter != TStatusGroup::sgAll)
    ApplyFilter();
  return true;
}

void TTableViewHelper::SetSnapshotList(std::vector<THostSnapshotPtr> snapshots)
{
  std::vector<THostSnapshotPtr> fresh = std::move(snapshots);
  if (TakeListInPlace(fresh))
    return;
  const size_t oldCount = FSnapshots.size();
  FRowsIndexed = false;

  // A list of another length is laid out anew; one of the same length only when a row's host
  // is gone from it.
  bool rebuild = fresh.size() != oldCount;
  std::unordered_map<int32_t, const THostSnapshot*> byId;
  if (!rebuild) {
    byId.reserve(fresh.size());
    for (const THostSnapshotPtr& s : fresh)
      byId.emplace(s->ID, s.get());
    for (PBrambleNode n = FTree->GetFirst(); n != nullptr && !rebuild; n = FTree->GetNext(n)) {
      const THostSnapshot* s = RowSnapshot(n);
      rebuild = s != nullptr && byId.find(s->ID) == byId.end();
    }
  }

  if (rebuild) {
    // The selected rows whose hosts stay are selected again (none when no host stays).
    std::unordered_set<int32_t> reselect;
    if (!fresh.empty()) {
      const std::vector<int32_t> taken = GetSelectedIds();
      reselect.insert(taken.begin(), taken.end());
    }
    // The rows point into the old list until the tree is cleared: it goes after that.
    std::vector<THostSnapshotPtr> old = std::move(FSnapshots);
    FSnapshots = std::move(fresh);
    // Shown in the user's order, rows made in that order need no sort: the one that closing the
    // update bracket would make of a long list is left out.
    TCustomBrambleTreeOptions& options = FTree->TreeOptions();
    const TBrambleAutoOptions autoOptions = options.AutoOptions();
    if (FTree->Header().SortColumn() == NoColumn &&
        std::is_sorted(FSnapshots.begin(), FSnapshots.end(),
                       [](const THostSnapshotPtr& a, const THostSnapshotPtr& b) { return a->SortOrder < b->SortOrder; }))
      options.SetAutoOptions(TBrambleAutoOptions(autoOptions & ~Bit(TBrambleAutoOption::toAutoSort)));
    const auto restore = qScopeGuard([&] { options.SetAutoOptions(autoOptions); });
    WithinUpdate(*FTree, [&] {
      FTree->Clear();
      FTree->SetRootNodeCount(uint32_t(FSnapshots.size()));
      // Selected again inside the bracket, so the selection is never seen empty when it ends.
      for (PBrambleNode n = reselect.empty() ? nullptr : FTree->GetFirst(); n != nullptr; n = FTree->GetNext(n)) {
        const THostSnapshot* s = RowSnapshot(n);
        if (s != nullptr && reselect.count(s->ID) != 0)
          FTree->SetSelected(n, true);
      }
    });
    ReleaseWhole(old);
  } else {
    for (PBrambleNode n = FTree->GetFirst(); n != nullptr; n = FTree->GetNext(n)) {
      const THostSnapshot* s = RowSnapshot(n);
      if (s == nullptr)
        continue;
      auto it = byId.find(s->ID);
      FTree->SetNodeObject(n, const_cast<THostSnapshot*>(it->second));
    }
    FSnapshots = std::move(fresh);
    FTree->SortTree(FSortColumn, FTree->Header().SortDirection(), true);
    FTree->InvalidateTree();
  }

  if (!FFilterText.empty() || FGroupFilter != TStatusGroup::sgAll)
    ApplyFilter();
}

namespace {
constexpr size_t NoRow = SIZE_MAX;
}  // namespace

void TTableViewHelper::IndexRows()
{
  ReleaseWhole(FRows);
  ReleaseWhole(FRowsById);
  std::vector<int32_t> ids;
  ids.reserve(FSnapshots.size());
  int64_t lowest = INT64_MAX, highest = INT64_MIN;
  for (const THostSnapshotPtr& s : FSnapshots) {
    ids.push_back(s->ID);
    lowest = std::min<int64_t>(lowest, s->ID);
    highest = std::max<int64_t>(highest, s->ID);
  }
  if (!ids.empty() && highest - lowest < 4 * int64_t(ids.size()) + 1024) {
    FRowsFirstId = lowest;
    FRowsById.assign(size_t(highest - lowest + 1), TRowRef{nullptr, NoRow});
    for (size_t i = 0; i < ids.size(); ++i) {
      TRowRef& row = FRowsById[size_t(ids[i] - lowest)];
      if (row.Index == NoRow)
        row.Index = i;  // the first of two with one id, as the map keeps it
    }
  } else {
    FRows.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
      FRows.emplace(ids[i], TRowRef{nullptr, i});
  }
  // Only the rows bound so far: one never looked at takes the copy in its place when it is.
  for (PBrambleNode n = FTree->GetFirstNoInit(); n != nullptr; n = FTree->GetNextNoInit(n))
    if (const THostSnapshot* s = RowSnapshot(n))
      if (TRowRef* row = FindRow(s->ID); row != nullptr && FSnapshots[row->Index].get() == s)
        row->Node = n;
  FRowsIndexed = true;
}

TTableViewHelper::TRowRef* TTableViewHelper::FindRow(int32_t id)
{
  if (!FRowsById.empty()) {
    const int64_t at = int64_t(id) - FRowsFirstId;
    if (at < 0 || at >= int64_t(FRowsById.size()) || FRowsById[size_t(at)].Index == NoRow)
      return nullptr;
    return &FRowsById[size_t(at)];
  }
  const auto it = FRows.find(id);
  return it == FRows.end() ? nullptr : &it->second;
}

void TTableViewHelper::UpdateSnapshots(const std::vector<THostSnapshotPtr>& changed)
{
  if (changed.empty())
    return;
  if (!FRowsIndexed)
    IndexRows();
  const bool filtering = !FFilterText.empty() || FGroupFilter != TStatusGroup::sgAll;
  bool resort = false;
  std::vector<PBrambleNode> repaint, toggle;
  for (const THostSnapshotPtr& s : changed) {
    const TRowRef* row = FindRow(s->ID);
    if (row == nullptr)
      continue;
    PBrambleNode n = row->Node;
    if (n == nullptr) {
      FSnapshots[row->Index] = s;  // a row not bound yet takes it when it is
      continue;
    }
    // The row lets go of the old copy only after it points at the new one.
    THostSnapshotPtr old = std::move(FSnapshots[row->Index]);
    FSnapshots[row->Index] = s;
    FTree->SetNodeObject(n, const_cast<THostSnapshot*>(s.get()));
    if (FSortColumn != NoColumn && CompareRows(*old, *s, FSortColumn) != 0)
      resort = true;
    if (filtering && (++FRowsFiltered, FTree->IsVisible(n) != s->MatchesFilter(FFilterText, FGroupFilter)))
      toggle.push_back(n);
    if (repaint.size() <= RowRepaintLimit)
      repaint.push_back(n);
  }
  // An update bracket lays out every row again when it ends: only for rows that come or go.
  if (!toggle.empty())
    WithinUpdate(*FTree, [&] {
      for (PBrambleNode n : toggle)
        ShowRow(n, !FTree->IsVisible(n));
    });
  if (resort)
    FTree->SortTree(FSortColumn, FTree->Header().SortDirection(), true);
  if (resort || !toggle.empty() || repaint.size() > RowRepaintLimit)
    FTree->InvalidateTree();
  else
    for (PBrambleNode n : repaint)
      FTree->InvalidateNode(n);
}

void TTableViewHelper::UpdateAllSnapshots(std::vector<THostSnapshotPtr> all)
{
  if (all.size() != FSnapshots.size()) {
    SetSnapshotList(std::move(all));
    return;
  }
  // Every row bound so far shows the copy in its own place of the list: the rows that were never
  // looked at take theirs when they are.
  bool inPlace = FSortColumn == NoColumn && FFilterText.empty() && FGroupFilter == TStatusGroup::sgAll;
  for (PBrambleNode n = inPlace ? FTree->GetFirstNoInit() : nullptr; n != nullptr; n = FTree->GetNextNoInit(n)) {
    const THostSnapshot* s = RowSnapshot(n);
    if (s != nullptr && (n->Index >= FSnapshots.size() || FSnapshots[n->Index].get() != s)) {
      inPlace = false;
      break;
    }
  }
  if (!inPlace) {
    UpdateSnapshots(all);
    return;
  }
  for (PBrambleNode n = FTree->GetFirstNoInit(); n != nullptr; n = FTree->GetNextNoInit(n))
    if (RowSnapshot(n) != nullptr)
      FTree->SetNodeObject(n, const_cast<THostSnapshot*>(all[n->Index].get()));
  // The rows' places by host id stay as they were.
  std::vector<THostSnapshotPtr> old = std::move(FSnapshots);
  FSnapshots = std::move(all);
  FTree->InvalidateTree();
  ReleaseWhole(old);
}

void TTableViewHelper::SetFilterText(const std::string& text)
{
  FFilterText = Trim(text);
  ApplyFilter();
}

void TTableViewHelper::SetGroupFilter(TStatusGroup group)
{
  FGroupFilter = group;
  ApplyFilter();
}

void TTableViewHelper::ApplyFilter()
{
  WithinUpdate(*FTree, [&] {
    for (PBrambleNode n = FTree->GetFirst(); n != nullptr; n = FTree->GetNext(n)) {
      const THostSnapshot* s = RowSnapshot(n);
      ++FRowsFiltered;
      ShowRow(n, s != nullptr && s->MatchesFilter(FFilterText, FGroupFilter));
    }
  });
}

void TTableViewHelper::ShowRow(PBrambleNode node, bool shown)
{
  if (FTree->IsVisible(node) != shown)
    FTree->SetVisible(node, shown);
  if (!shown && FTree->Selected(node))
    FTree->SetSelected(node, false);
}

const THostSnapshot* TTableViewHelper::GetSelectedSnapshot()
{
  // The first selected row in tree order: of rows that all hang from the root, the one of the
  // lowest place, found among the selected rows rather than by a walk from the top.
  PBrambleNode first = nullptr;
  for (PBrambleNode n : FTree->Selection()) {
    if (n->Parent != FTree->RootNode()) {
      first = nullptr;
      break;
    }
    if (first == nullptr || n->Index < first->Index)
      first = n;
  }
  if (first == nullptr || !first->Has(TBrambleNodeState::nsInitialized))
    return RowSnapshot(FTree->GetFirstSelected());
  return RowSnapshot(first);
}

std::vector<int32_t> TTableViewHelper::GetSelectedIds()
{
  std::vector<int32_t> ids;
  for (PBrambleNode n : FTree->SelectedNodes())
    if (const THostSnapshot* s = RowSnapshot(n))
      ids.push_back(s->ID);
  return ids;
}

void TTableViewHelper::TreeInitNode(TBaseBrambleTree*, PBrambleNode, PBrambleNode node, TBrambleNodeInitStates&)
{
  if (node->Index >= FSnapshots.size())
    return;
  const THostSnapshot* s = FSnapshots[node->Index].get();
  FTree->SetNodeObject(node, const_cast<THostSnapshot*>(s));
  // Indexed before it was bound: newer copies of its host now reach the row itself.
  if (FRowsIndexed)
    if (TRowRef* row = FindRow(s->ID); row != nullptr && row->Index == node->Index)
      row->Node = node;
}

void TTableViewHelper::TreeGetText(TBaseBrambleTree*, PBrambleNode node, TColumnIndex column, TBrambleStringTextType,
                                   std::string& text)
{
  text.clear();
  const THostSnapshot* s = RowSnapshot(node);
  if (s == nullptr || column < 0)
    return;
  switch (column) {
    case 0: text = s->DisplayText(); break;
    case 1: text = s->AddressText(); break;
    case 3: text = s->ExpiryText(); break;
    case 4: text = StatusText(s->Status); break;
    default: break;
  }
}

void TTableViewHelper::TreeGetImageIndex(TBaseBrambleTree*, PBrambleNode node, TBrambleImageKind kind,
                                         TColumnIndex column, bool&, int32_t& index)
{
  index = -1;
  if (column != 0 || (kind != TBrambleImageKind::ikNormal && kind != TBrambleImageKind::ikSelected))
    return;
  if (const THostSnapshot* s = RowSnapshot(node))
    index = StatusImageIndex(s->Status);
}

void TTableViewHelper::TreePaintText(TBaseBrambleTree*, TQuillonDrawingCanvas* canvas, PBrambleNode node,
                                     TColumnIndex column, TBrambleStringTextType)
{
  const THostSnapshot* s = RowSnapshot(node);
  if (s == nullptr || FTree->Selected(node))
    return;
  if (!s->Enabled) {
    ColorToWebColor(canvas->Font.Color, DisabledHostColor, 255);
    return;
  }
  if (column == 3 && s->CertInfo.NotAfter != 0) {
    const TExpiryThresholds t = GetExpiryThresholds(s->ValidityDays());
    const int32_t days = s->DaysLeft();
    if (days < 0 || days <= t.CriticalDays)
      ColorToWebColor(canvas->Font.Color, ExpiryCriticalColor, 255);
    else if (days <= t.PenaltyDays)
      ColorToWebColor(canvas->Font.Color, ExpiryPenaltyColor, 255);
    else if (days <= t.WarnDays)
      ColorToWebColor(canvas->Font.Color, ExpiryWarningColor, 255);
  } else if (column == 4) {
    ColorToWebColor(canvas->Font.Color, StatusColor(s->Status), 255);
  }
}

void TTableViewHelper::TreeAfterCellPaint(TBaseBrambleTree*, TQuillonDrawingCanvas* canvas, PBrambleNode node,
                                          TColumnIndex column, const TRect& cellRect)
{
  if (column != 2)
    return;
  const THostSnapshot* s = RowSnapshot(node);
  if (s != nullptr && s->Grade != '-')
    DrawGradeCell(canvas, cellRect, s->Grade);
}

void TTableViewHelper::DrawGradeCell(TQuillonDrawingCanvas* canvas, const TRect& cellRect, char grade)
{
  if (canvas == nullptr || canvas->Canvas == nullptr)
    return;
  // Qt lays the tree out in logical pixels, which the canvas maps to the device: one logical
  // unit is one pixel of the cell.
  const float scale = 1.0f;
  canvas->SaveState();
  try {
    canvas->SetClipRect(float(cellRect.Left), float(cellRect.Top), float(cellRect.Width()), float(cellRect.Height()));
    canvas->Canvas->ConcatTransform(scale, 0, 0, scale, float(cellRect.Left), float(cellRect.Top));
    const int32_t x = (int32_t(std::lround(cellRect.Width() / scale)) - BadgeWidth) / 2;
    const int32_t y = (int32_t(std::lround(cellRect.Height() / scale)) - BadgeHeight) / 2;
    DrawGradeBadge(*canvas, float(x), float(y), float(BadgeWidth), float(BadgeHeight), grade);
  } catch (...) {
    canvas->RestoreState();
    throw;
  }
  canvas->RestoreState();
}

void TTableViewHelper::TreeCompareNodes(TBaseBrambleTree*, PBrambleNode node1, PBrambleNode node2,
                                        TColumnIndex column, int32_t& result)
{
  result = 0;
  const THostSnapshot* a = RowSnapshot(node1);
  const THostSnapshot* b = RowSnapshot(node2);
  if (a == nullptr || b == nullptr)
    return;
  result = CompareRows(*a, *b, column);
}

void TTableViewHelper::TreeHeaderClick(TBrambleHeader*, const TBrambleHeaderHitInfo& hitInfo)
{
  TBrambleTreeColumns& columns = FTree->Header().Columns();
  if (hitInfo.Button != TMouseButton::mbLeft || !columns.IsValidColumn(hitInfo.Column) ||
      !columns[hitInfo.Column]->Has(TBrambleColumnOption::coAllowClick))
    return;
  if (hitInfo.Column != FSortColumn) {
    FSortColumn = hitInfo.Column;
    FSortDescending = false;
  } else if (!FSortDescending) {
    FSortDescending = true;
  } else {
    FSortColumn = NoColumn;
    FSortDescending = false;
  }
  TBrambleHeader& header = FTree->Header();
  if (FSortColumn != NoColumn) {
    header.SetSortColumn(FSortColumn);
    header.SetSortDirection(FSortDescending ? TSortDirection::sdDescending : TSortDirection::sdAscending);
    FTree->DragMode = TBrambleDragMode::dmManual;
  } else {
    header.SetSortColumn(NoColumn);
    header.SetSortDirection(TSortDirection::sdAscending);
    FTree->DragMode = TBrambleDragMode::dmAutomatic;
  }
  FTree->SortTree(FSortColumn, header.SortDirection(), true);
  FTree->InvalidateTree();
}

void TTableViewHelper::TreeDragOver(TBaseBrambleTree*, QObject* source, TShiftState, TDragState, TPoint,
                                    TBrambleDropMode mode, bool& accept)
{
  accept = source == FTree && mode != TBrambleDropMode::dmNowhere;
}

void TTableViewHelper::TreeDragDrop(TBaseBrambleTree*, QObject* source, TShiftState, TPoint, TBrambleDropMode mode)
{
  PBrambleNode target = FTree->DropTargetNode();
  if (source != FTree || target == nullptr)
    return;
  const TBrambleNodeAttachMode attach =
      mode == TBrambleDropMode::dmAbove ? TBrambleNodeAttachMode::amInsertBefore : TBrambleNodeAttachMode::amInsertAfter;
  // The moved rows are taken first, in the order the user sees them, and keep that order: after
  // the target each goes behind the one moved before it. The rows of the table all hang from
  // the root, so their order is their places: the selection is put in order by place, not found
  // by a walk through every row.
  std::vector<PBrambleNode> moving;
  bool flat = target->Parent == FTree->RootNode();
  for (PBrambleNode n : FTree->Selection())
    if (n != target) {
      moving.push_back(n);
      flat = flat && n->Parent == FTree->RootNode();
    }
  if (flat)
    std::sort(moving.begin(), moving.end(), [](PBrambleNode a, PBrambleNode b) { return a->Index < b->Index; });
  else {
    moving = FTree->SelectedNodes();
    moving.erase(std::remove(moving.begin(), moving.end(), target), moving.end());
  }
  LastDrop = {};
  // A row never looked at takes its host by its place: the list moves with the rows, so that
  // every row keeps its host, and the order stored is read from the list, not from rows that
  // would first have to be bound. Only the span between the first place that changes and the
  // last is looked at: the rows that moved and those they pass.
  const bool inStep = flat && FSortColumn == NoColumn && FSnapshots.size() == FTree->RootNodeCount();
  TListMove move;
  if (inStep && !moving.empty()) {
    const size_t insert = target->Index + (attach == TBrambleNodeAttachMode::amInsertAfter ? 1 : 0);
    const size_t lo = std::min<size_t>(moving.front()->Index, insert);
    const size_t hi = std::max<size_t>(moving.back()->Index + 1, insert);
    move.Lo = lo;
    move.From.reserve(hi - lo);
    size_t next = 0;  // the next moved row's place in `moving`
    auto putMoved = [&] {
      for (PBrambleNode n : moving)
        move.From.push_back(n->Index);
    };
    for (size_t place = lo; place < hi; ++place) {
      if (place == insert)
        putMoved();
      if (next < moving.size() && moving[next]->Index == place)
        ++next;
      else
        move.From.push_back(place);
    }
    if (insert == hi)
      putMoved();
    move.Ids.reserve(move.From.size());
    std::vector<THostSnapshotPtr> span;
    span.reserve(move.From.size());
    for (size_t place : move.From) {
      span.push_back(FSnapshots[place]);
      move.Ids.push_back(FSnapshots[place]->ID);
    }
    for (size_t j = 0; j < span.size(); ++j) {
      FSnapshots[lo + j] = std::move(span[j]);
      if (FRowsIndexed)
        if (TRowRef* row = FindRow(FSnapshots[lo + j]->ID))
          row->Index = lo + j;
    }
    LastDrop.Span = hi - lo;
  }
  PBrambleNode anchor = target;
  for (PBrambleNode n : moving) {
    FTree->MoveTo(n, anchor, attach, false);
    if (attach == TBrambleNodeAttachMode::amInsertAfter)
      anchor = n;
  }
  LastDrop.Moved = moving.size();
  try {
    bool stored = move.From.empty();
    if (inStep && !stored) {
      auto store = [&] { stored = HostManager().ReorderSpan(move); };
      if (RunAside)
        RunAside(store);
      else
        store();
    }
    if (inStep && stored)
      return;
    // The list is not as the rows show it (or its values do not ascend): the whole order is
    // stored, every host given its place.
    std::vector<int32_t> ids;
    if (inStep) {
      ids.reserve(FSnapshots.size());
      for (const THostSnapshotPtr& s : FSnapshots)
        ids.push_back(s->ID);
    } else {
      for (PBrambleNode n = FTree->GetFirst(); n != nullptr; n = FTree->GetNext(n))
        if (const THostSnapshot* s = RowSnapshot(n))
          ids.push_back(s->ID);
    }
    LastDrop.Whole = true;
    HostManager().Reorder(ids);
  } catch (...) {
    // Nothing was stored and the list kept its order: the rows show that order again.
    SetSnapshots(HostManager().GetSnapshots());
    throw;
  }
}

bool TTableViewHelper::ApplyMove(const TListMove& move)
{
  // A move the table made itself (a drop) is there already; any other is taken as a new list.
  if (move.Lo + move.Ids.size() > FSnapshots.size() || FSortColumn != NoColumn)
    return false;
  for (size_t j = 0; j < move.Ids.size(); ++j)
    if (FSnapshots[move.Lo + j]->ID != move.Ids[j])
      return false;
  return true;
}
