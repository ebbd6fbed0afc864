// The host table on the main window's first page: one row per host in a copyable list with five
// columns. Rows are bound to each refresh's snapshots without losing the selection; it draws
// status pictures, coloured texts and grade badges, filters by text and status group, sorts by a
// three-state header click, and lets the user reorder hosts by dragging rows.
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Branchwork.Core.h"
#include "Common.Types.h"
#include "Core.HostManager.h"
#include "Core.Snapshot.h"
#include "GUI.CommonTree.h"

class TCustomImageList;

// The status picture of a status in the main window's status image list.
int32_t StatusImageIndex(TCertStatus status);

class TTableViewHelper {
public:
  // Sets the tree up as the host table showing the pictures of the image list (the main
  // window's ilStatus). The tree stays its page's.
  TTableViewHelper(GUI::TBrambleStringTree* tree, TCustomImageList* images);
  ~TTableViewHelper();
  TTableViewHelper(const TTableViewHelper&) = delete;
  TTableViewHelper& operator=(const TTableViewHelper&) = delete;

  // The table takes the list; rows point into it. With the same hosts the rows are only bound
  // to the new snapshots and sorted again (selection, focus, scroll position and hidden rows
  // stay); otherwise the table is rebuilt in the list's order and the selected hosts are
  // selected again.
  void SetSnapshots(std::vector<THostSnapshot> snapshots);
  // The same with copies the table shares with their other holders.
  void SetSnapshotList(std::vector<THostSnapshotPtr> snapshots);
  // Newer copies of hosts the table shows (others are ignored): only their rows are bound,
  // filtered and repainted, and the rows are sorted again only when a changed host's place in
  // the sort order may have changed.
  void UpdateSnapshots(const std::vector<THostSnapshotPtr>& changed);
  // Newer copies of every host of the list the table holds, in its order (a list of another
  // length is taken as a new list). Rows in the list's order with no filter only point at the
  // copy in their place: no row is made or looked up for it.
  void UpdateAllSnapshots(std::vector<THostSnapshotPtr> all);
  void SetFilterText(const std::string& text);
  void SetGroupFilter(TStatusGroup group);
  void ApplyFilter();
  // The first selected row's snapshot in tree order (the table keeps it); null when none.
  const THostSnapshot* GetSelectedSnapshot();
  // The host ids of the selected rows in tree order.
  std::vector<int32_t> GetSelectedIds();

  GUI::TBrambleStringTree* Tree() const { return FTree; }
  TColumnIndex SortColumn() const { return FSortColumn; }
  bool SortDescending() const { return FSortDescending; }
  const std::string& FilterText() const { return FFilterText; }
  TStatusGroup GroupFilter() const { return FGroupFilter; }
  // The snapshot a row shows; null for a row without one.
  const THostSnapshot* RowSnapshot(PBrambleNode node) const;

  // The tree's events, open for tests.
  void TreeInitNode(TBaseBrambleTree* sender, PBrambleNode parent, PBrambleNode node, TBrambleNodeInitStates& states);
  void TreeGetText(TBaseBrambleTree* sender, PBrambleNode node, TColumnIndex column, TBrambleStringTextType type,
                   std::string& text);
  void TreeGetImageIndex(TBaseBrambleTree* sender, PBrambleNode node, TBrambleImageKind kind, TColumnIndex column,
                         bool& ghosted, int32_t& index);
  void TreePaintText(TBaseBrambleTree* sender, TQuillonDrawingCanvas* canvas, PBrambleNode node, TColumnIndex column,
                     TBrambleStringTextType type);
  void TreeAfterCellPaint(TBaseBrambleTree* sender, TQuillonDrawingCanvas* canvas, PBrambleNode node,
                          TColumnIndex column, const TRect& cellRect);
  void TreeCompareNodes(TBaseBrambleTree* sender, PBrambleNode node1, PBrambleNode node2, TColumnIndex column,
                        int32_t& result);
  void TreeHeaderClick(TBrambleHeader* sender, const TBrambleHeaderHitInfo& hitInfo);
  void TreeDragOver(TBaseBrambleTree* sender, QObject* source, TShiftState shift, TDragState state, TPoint pt,
                    TBrambleDropMode mode, bool& accept);
  void TreeDragDrop(TBaseBrambleTree* sender, QObject* source, TShiftState shift, TPoint pt, TBrambleDropMode mode);
  // Hosts moved within the list the table holds (THostChanges): true when its rows stand so
  // already (the table made the move); false when it must take the list anew.
  bool ApplyMove(const TListMove& move);
  // Runs the storing of a drop's order (the window sets it to run it aside while it answers);
  // unset, it runs at once.
  std::function<void(const std::function<void()>&)> RunAside;

  // What the last drop looked at: the rows moved, the span of places between the two places
  // (0 when the list was not in step with the rows), and whether the whole order was stored.
  struct TDropWork {
    size_t Moved = 0;
    size_t Span = 0;
    bool Whole = false;
  };
  const TDropWork& LastDropWork() const { return LastDrop; }
  // How many times a row has been judged by the filter, all told.
  uint64_t RowsFiltered() const { return FRowsFiltered; }

private:
  void CreateColumns();
  // Puts a list in place through the rows there are, when the rows stand in the list's order and
  // the new list keeps the hosts' order (hosts gone, or new ones after the last): only the rows
  // of hosts that come or go are made or freed. False, and nothing changed, otherwise.
  bool TakeListInPlace(std::vector<THostSnapshotPtr>& fresh);
  // The row and the list position of every host id, made again after a rebuild.
  void IndexRows();
  // Shows or hides the row; a hidden row leaves the selection.
  void ShowRow(PBrambleNode node, bool shown);
  void DrawGradeCell(TQuillonDrawingCanvas* canvas, const TRect& cellRect, char grade);

  QPointer<GUI::TBrambleStringTree> FTree;  // the page's; gone when the page went first
  std::vector<THostSnapshotPtr> FSnapshots;
  struct TRowRef {
    PBrambleNode Node = nullptr;
    size_t Index = 0;
  };
  // The row and list position of a host id; null for one the list does not hold.
  TRowRef* FindRow(int32_t id);
  // By host id. The ids of a list lie close together (the database's row numbers): they are kept
  // in a table from the smallest on, which a long list fills at a fraction of a map's cost; a
  // list whose ids lie far apart gets the map.
  std::vector<TRowRef> FRowsById;
  int64_t FRowsFirstId = 0;
  std::unordered_map<int32_t, TRowRef> FRows;
  bool FRowsIndexed = false;
  TColumnIndex FSortColumn = NoColumn;
  bool FSortDescending = false;
  std::string FFilterText;
  TStatusGroup FGroupFilter = TStatusGroup::sgAll;
  TDropWork LastDrop;
  uint64_t FRowsFiltered = 0;
};
