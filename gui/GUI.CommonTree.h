// The program's lists: the tree control's string tree with a behaviour set that becomes tree and
// header options, one object pointer per row, columns that fill the client width, sorting by
// cell text when the owner gives no comparison, and a built-in menu that copies rows or single
// columns to the clipboard or saves them to a text file.
#pragma once

#include <QMenu>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Branchwork.Core.h"

class QAction;

namespace GUI {

// Bits 0 to 6 of the behaviour set, in this order.
enum class TCommonTreeOption : uint8_t {
  ctoDragReorder, ctoSortHeader, ctoCopyMenu, ctoShowRoot, ctoCheckBoxes, ctoMultiSelect, ctoHeader
};
using TCommonTreeOptions = uint8_t;

class TBrambleStringTree : public ::TBrambleStringTree {
public:
  explicit TBrambleStringTree(QWidget* parent = nullptr);
  ~TBrambleStringTree() override;

  TCommonTreeOptions CommonOptions() const { return FCommonOptions; }
  // Stores the set and adds the options its flags stand for (without ctoShowRoot the root lines
  // go). Clearing a flag later takes nothing back.
  void SetCommonOptions(TCommonTreeOptions value);

  // The row's object (not owned by the tree); null when it has none.
  void SetNodeObject(PBrambleNode node, void* object);
  void* GetNodeObject(PBrambleNode node);
  template <class T> T* GetNodeObject(PBrambleNode node) { return static_cast<T*>(GetNodeObject(node)); }

  // Appends one line per selected row (selectedOnly) or per shown row, in tree order: the
  // column's text, or with column -1 every column's text joined by tabs; each line trimmed at its
  // end.
  void GetTextLines(bool selectedOnly, std::vector<std::string>& lines, TColumnIndex column);
  // Fills the menu with the copy items, once.
  void BuildCopyMenu(QMenu* menu);
  // Spreads the difference between the visible columns' widths and the client width less one
  // vertical scroll bar over the visible columns.
  void FitColumns();

  // The built-in menu (null until it is first asked for) and its actions.
  QMenu* CopyMenu() const { return FCopyMenu; }
  const std::vector<QAction*>& CopyActions() const { return FCopyActions; }
  // Brings every copy action's enabled state up to date (the menu does so before it shows).
  void UpdateCopyActions();

  int32_t DoCompare(PBrambleNode node1, PBrambleNode node2, TColumnIndex column) override;
  bool HasComparison() const override { return true; }
  QMenu* DoGetPopupMenu(PBrambleNode node, TColumnIndex column, TPoint p) override;

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  void AddCopyAction(QMenu* menu, const std::string& caption, int tag, void (TBrambleStringTree::*execute)(int),
                     bool (TBrambleStringTree::*update)() const);
  void CopySelected(int tag);
  void CopyAll(int tag);
  void SaveToFile(int tag);
  bool HasSelection() const;
  bool HasRows() const;

  bool FCopyMenuBuilt = false;
  QPointer<QMenu> FCopyMenu;
  std::vector<QAction*> FCopyActions;  // owned by the tree
  std::vector<std::function<void()>> FCopyUpdates;
  TCommonTreeOptions FCommonOptions = 0;
};

}  // namespace GUI
