// The window-event layer end to end with QTest on the offscreen viewport: mouse clicks and
// double clicks, keys and the search, the wheel, scroll-bar actions, header clicks, focus loss,
// the right-button release and the menu key, F1, Shift+Alt column paging, tooltips for cut
// text, per-tree timers, and the first show.
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Branchwork.Core.h"
#include "Branchwork.Platform.h"

namespace {

using TS = TBrambleTreeState;
using SO = TBrambleSelectionOption;
using HO = TBrambleHeaderOption;
using NS = TBrambleNodeState;

struct PopupRecord {
  PBrambleNode Node;
  TColumnIndex Column;
  TPoint P;
};

struct EventTree : TBrambleStringTree {
  std::vector<PopupRecord> Popups;
  int Created = 0;
  bool RealMenus = false;  // the owner's node menus shown as well
  void DoPopupMenu(PBrambleNode node, TColumnIndex column, TPoint p) override {
    Popups.push_back({node, column, p});
    if (RealMenus) TBrambleStringTree::DoPopupMenu(node, column, p);
  }
  void CreateWnd() override {
    ++Created;
    TBrambleStringTree::CreateWnd();
  }
};

struct Events : ::testing::Test {
  EventTree t;
  std::vector<std::string> names;
  void SetUp() override {
    t.setFont(QFont("DejaVu Sans", 9));
    t.resize(300, 200);
    for (int i = 0; i < 40; ++i) names.push_back("host" + std::to_string(i) + ".example.org");
    t.OnGetText = [this](TBaseBrambleTree*, PBrambleNode n, TColumnIndex, TBrambleStringTextType type,
                         std::string& s) {
      if (type == TBrambleStringTextType::ttNormal) s = names[n->Index % names.size()];
    };
    t.SetRootNodeCount(40);
    t.show();
    QApplication::setActiveWindow(&t);
    t.setFocus();
    QApplication::processEvents();
  }
  PBrambleNode Top(int i) {
    PBrambleNode n = t.GetFirstChild(t.RootNode());
    while (i-- > 0 && n) n = n->NextSibling;
    return n;
  }
  QPoint RowPoint(int row, int x = 40) { return QPoint(x, row * 25 + 12); }
  void Columns(std::initializer_list<int> widths) {
    for (int w : widths) t.Header().Columns().Add()->SetWidth(w);
    t.Header().SetOptions(t.Header().Options() | Bit(HO::hoVisible));
    QApplication::processEvents();
  }
};

TEST_F(Events, ClicksKeysAndDoubleClicksReachTheTree) {
  QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, RowPoint(2));
  EXPECT_EQ(t.FocusedNode(), Top(2));
  EXPECT_TRUE(t.Selected(Top(2)));
  EXPECT_FALSE(t.InState(TS::tsLeftButtonDown));
  QTest::keyClick(&t, Qt::Key_Down);
  EXPECT_EQ(t.FocusedNode(), Top(3));
  // Typing searches the texts.
  t.IncrementalSearch = TBrambleIncrementalSearch::isAll;
  QTest::keyClicks(&t, "host12");
  EXPECT_EQ(t.FocusedNode(), Top(12));
  // A double click goes to the double-click handler (here: the node's event).
  int doubles = 0;
  t.OnNodeDblClick = [&](TBaseBrambleTree*, const THitInfo& hit) {
    ++doubles;
    EXPECT_EQ(hit.HitNode, Top(1));
  };
  t.SetOffsetY(0);
  QTest::mouseDClick(t.viewport(), Qt::LeftButton, {}, RowPoint(1));
  EXPECT_EQ(doubles, 1);
  EXPECT_FALSE(t.InState(TS::tsLeftDblClick));
}

TEST_F(Events, WheelScrollsVerticallyOrSidewaysWithShiftOrWhenRowsFit) {
  auto wheel = [&](int dy, Qt::KeyboardModifiers mods) {
    QPoint p(50, 50);
    QWheelEvent e(p, t.viewport()->mapToGlobal(p), QPoint(), QPoint(0, dy), Qt::NoButton, mods, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(t.viewport(), &e);
  };
  Columns({200, 200, 200});
  wheel(-120, {});
  EXPECT_EQ(t.OffsetY(), -int32_t(t.DefaultNodeHeight()) * QApplication::wheelScrollLines());
  EXPECT_EQ(t.OffsetX(), 0);
  EXPECT_FALSE(t.InState(TS::tsWheelScrolling));
  wheel(-120, Qt::ShiftModifier);
  EXPECT_LT(t.OffsetX(), 0);
  int32_t x = t.OffsetX();
  wheel(120, Qt::ControlModifier | Qt::ShiftModifier);  // a page back
  EXPECT_EQ(t.OffsetX(), std::min(0, x + t.ClientWidth()));
  // Rows that fit: the wheel moves sideways.
  t.SetRootNodeCount(2);
  QApplication::processEvents();
  wheel(-120, {});
  EXPECT_EQ(t.OffsetY(), 0);
  EXPECT_LT(t.OffsetX(), 0);
}

TEST_F(Events, ScrollBarActionsMoveByTheTreesIncrements) {
  QScrollBar* bar = t.verticalScrollBar();
  struct Case { QAbstractSlider::SliderAction action; int32_t expected; };
  int32_t client = t.ClientHeight();
  const Case cases[] = {
      {QAbstractSlider::SliderSingleStepAdd, -20},
      {QAbstractSlider::SliderPageStepAdd, -20 - client},
      {QAbstractSlider::SliderSingleStepSub, -client},
      {QAbstractSlider::SliderToMinimum, 0},
      {QAbstractSlider::SliderToMaximum, -(t.RangeY() - client)},
  };
  for (const Case& c : cases) {
    bar->triggerAction(c.action);
    EXPECT_EQ(t.OffsetY(), c.expected) << c.action;
    EXPECT_EQ(bar->value(), -t.OffsetY());
  }
  // Thumb tracking lasts until the thumb is released.
  bar->setSliderDown(true);
  bar->setSliderPosition(100);
  EXPECT_TRUE(t.InState(TS::tsThumbTracking));
  EXPECT_EQ(t.OffsetY(), -100);
  bar->setSliderDown(false);
  EXPECT_FALSE(t.InState(TS::tsThumbTracking));
}

TEST_F(Events, HeaderGetsItsClicksFirst) {
  Columns({100, 100});
  int headerClicks = 0;
  TColumnIndex clicked = NoColumn;
  t.OnHeaderClick = [&](TBrambleHeader*, const TBrambleHeaderHitInfo& hit) {
    ++headerClicks;
    clicked = hit.Column;
  };
  QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, QPoint(150, 10));
  EXPECT_EQ(headerClicks, 1);
  EXPECT_EQ(clicked, 1);
  EXPECT_EQ(t.FocusedNode(), nullptr);  // the rows did not see the click
}

TEST_F(Events, FocusLossEndsEveryTransientState) {
  t.IncrementalSearch = TBrambleIncrementalSearch::isAll;
  QTest::keyClicks(&t, "host3");
  ASSERT_TRUE(t.InState(TS::tsIncrementalSearching));
  QTest::mousePress(t.viewport(), Qt::LeftButton, {}, RowPoint(1));
  ASSERT_TRUE(t.InState(TS::tsLeftButtonDown));
  QWidget other;
  other.show();
  other.setFocus();
  QApplication::setActiveWindow(&other);
  QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(&t, &out);
  for (TS s : {TS::tsLeftButtonDown, TS::tsIncrementalSearching, TS::tsDragPending, TS::tsDrawSelPending,
               TS::tsClearPending, TS::tsScrolling, TS::tsNodeHeightTracking})
    EXPECT_FALSE(t.InState(s)) << int(s);
  EXPECT_TRUE(t.SearchBuffer().empty());
  EXPECT_FALSE(TreeTimerActive(&t, BrambleSearchTimer));
}

TEST_F(Events, RightReleaseAndMenuKeyAskForTheNodeMenu) {
  Columns({150, 150});
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() & ~Bit(SO::toRightClickSelect));
  // Without a menu of its own and without toRightClickSelect.
  QTest::mouseClick(t.viewport(), Qt::RightButton, {}, QPoint(160, 25 + 2 * 25 + 12));
  ASSERT_EQ(t.Popups.size(), 1u);
  EXPECT_EQ(t.Popups[0].Node, Top(2));
  EXPECT_EQ(t.Popups[0].Column, 1);
  EXPECT_FALSE(t.Selected(Top(2)));
  EXPECT_FALSE(t.InState(TS::tsRightButtonDown));
  // The menu key: at the middle of the focused cell's text.
  t.SetFocusedNodeAndColumn(Top(1), 0);
  QTest::keyClick(&t, Qt::Key_Menu);
  ASSERT_EQ(t.Popups.size(), 2u);
  EXPECT_EQ(t.Popups[1].Node, Top(1));
  TRect text = t.GetDisplayRect(Top(1), 0, true);
  EXPECT_EQ(t.Popups[1].P.Y, (text.Top + text.Bottom) / 2);
  EXPECT_GT(t.Popups[1].P.X, text.Left);
  // No focused node: no node and (-1, -1).
  t.SetFocusedNode(nullptr);
  QTest::keyClick(&t, Qt::Key_Menu);
  ASSERT_EQ(t.Popups.size(), 3u);
  EXPECT_EQ(t.Popups[2].Node, nullptr);
  EXPECT_EQ(t.Popups[2].P, (TPoint{-1, -1}));
}

// Each press, release or key of the user's reaches OnChange as one change with the node it left
// selected, also where the tree empties the selection on the way (a click on another row, a
// release on the only selected row with a drag possible, an arrow key): whoever shows the
// selected row never sees the empty selection in between.
TEST_F(Events, OneClickOrArrowKeyIsOneChangeWithTheNodeSelected) {
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() | Bit(SO::toMultiSelect) |
                                      Bit(SO::toFullRowSelect) | Bit(SO::toRightClickSelect));
  t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() | Bit(TBrambleMiscOption::toFullRowDrag));
  t.DragMode = TBrambleDragMode::dmAutomatic;
  std::vector<std::pair<PBrambleNode, PBrambleNode>> seen;  // the node told, the node selected then
  t.OnChange = [&](TBaseBrambleTree*, PBrambleNode n) { seen.push_back({n, t.GetFirstSelected()}); };
  struct Step {
    const char* name;
    std::function<void()> act;
    int selected;
  };
  const Step steps[] = {
      {"a click on a row", [&] { QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, RowPoint(2)); }, 2},
      {"a click on another row", [&] { QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, RowPoint(4)); }, 4},
      {"a click on the selected row", [&] { QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, RowPoint(4)); }, 4},
      {"Down", [&] { QTest::keyClick(&t, Qt::Key_Down); }, 5},
      {"Up", [&] { QTest::keyClick(&t, Qt::Key_Up); }, 4},
      {"Up again", [&] { QTest::keyClick(&t, Qt::Key_Up); }, 3},
      {"a right click on another row", [&] { QTest::mouseClick(t.viewport(), Qt::RightButton, {}, RowPoint(1)); }, 1},
  };
  for (const Step& step : steps) {
    seen.clear();
    step.act();
    ASSERT_EQ(seen.size(), 1u) << step.name;
    EXPECT_EQ(seen[0].first, Top(step.selected)) << step.name;
    EXPECT_EQ(seen[0].second, Top(step.selected)) << step.name;
    EXPECT_EQ(t.SelectionCount(), 1u) << step.name;
  }
  // Outside an action of the user's a change is told at once, step by step.
  seen.clear();
  t.ClearSelection();
  t.SetSelected(Top(6), true);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, nullptr);
  EXPECT_EQ(seen[1].first, Top(6));
  t.OnChange = nullptr;
}

// Where the platform opens the menu at the press (as X11 does), the menu takes the mouse and the
// release goes to it: the tree sees the press and the menu's event only. Each right click still
// opens the tree's menu, and the tree is left as if the button had come up.
TEST_F(Events, AMenuOpenedAtThePressOpensAgainAtEachRightClick) {
  QMenu menu;
  menu.addAction("Check Now");
  t.PopupMenu = &menu;
  int shown = 0;
  QObject::connect(&menu, &QMenu::aboutToShow, [&] {
    ++shown;
    // The button comes up over the open menu; then the user closes it.
    QTimer::singleShot(0, &menu, [&] {
      QTest::mouseRelease(&menu, Qt::RightButton, {}, QPoint(-5, -5));
      QTest::keyClick(&menu, Qt::Key_Escape);
    });
  });
  for (int i = 0; i < 4; ++i) {
    const QPoint at = RowPoint(1 + i % 2);
    QTest::mousePress(t.viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, t.viewport()->mapToGlobal(at));
    QApplication::sendEvent(t.viewport(), &event);
    EXPECT_EQ(shown, i + 1) << "right click " << i + 1;
    EXPECT_FALSE(t.InState(TS::tsPopupMenuShown)) << "right click " << i + 1;
    EXPECT_FALSE(t.InState(TS::tsRightButtonDown)) << "right click " << i + 1;
  }
  t.PopupMenu = nullptr;
}

// An update bracket closed while an action of the user's holds the changes (the owner's handler
// refreshing its rows as the focus moves, or selecting a node in a bracket of its own) tells its
// change with the action's, once, when the action ends: OnChange never sees the selection the
// click emptied on its way.
TEST_F(Events, AnUpdateBracketInsideAnActionIsToldWithTheAction) {
  std::vector<std::pair<PBrambleNode, PBrambleNode>> seen;  // the node told, the node selected then
  t.OnChange = [&](TBaseBrambleTree*, PBrambleNode n) { seen.push_back({n, t.GetFirstSelected()}); };
  t.OnFocusChanging = [&](TBaseBrambleTree*, PBrambleNode, PBrambleNode, TColumnIndex, TColumnIndex, bool&) {
    t.BeginUpdate();
    t.EndUpdate();
  };
  for (int row : {2, 4, 1}) {
    seen.clear();
    QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, RowPoint(row));
    ASSERT_EQ(seen.size(), 1u) << "a click on row " << row;
    EXPECT_EQ(seen[0].first, Top(row)) << "a click on row " << row;
    EXPECT_EQ(seen[0].second, Top(row)) << "a click on row " << row;
  }
  t.OnFocusChanging = nullptr;
  // The owner's own bracket inside a held action: nothing until the hold ends.
  seen.clear();
  t.HoldChanges();
  t.BeginUpdate();
  t.ClearSelection();
  t.SetSelected(Top(6), true);
  t.EndUpdate();
  EXPECT_TRUE(seen.empty());
  t.ReleaseChanges();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second, Top(6));
  t.OnChange = nullptr;
}

// A handler of a press that opens a modal dialog (a message box) runs an event loop of its own
// while the press holds its changes: what the press changed so far is told as the dialog shows,
// and a change made while the dialog is up (by a timer of the owner's) is told as it comes, not
// once the dialog is closed.
TEST_F(Events, ADialogOpenedWhileAnActionHoldsItsChangesDoesNotHoldThemUp) {
  auto box = [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); };
  std::vector<std::pair<PBrambleNode, bool>> seen;  // the node told, whether the box was up then
  t.OnChange = [&](TBaseBrambleTree*, PBrambleNode n) { seen.push_back({n, box() != nullptr}); };
  std::vector<std::pair<PBrambleNode, bool>> beforeTheTimer, afterTheTimer;
  QTimer owner;
  int waits = 0;
  QObject::connect(&owner, &QTimer::timeout, [&] {
    QMessageBox* shown = box();
    if (!shown) return;
    // A guard only: without the press's change told meanwhile, it is closed after thirty seconds.
    if (seen.empty() && ++waits < 3000) return;
    owner.stop();
    beforeTheTimer = seen;
    t.SetSelected(Top(7), true);
    afterTheTimer = seen;
    shown->done(QMessageBox::Ok);
  });
  t.OnFocusChanged = [&](TBaseBrambleTree*, PBrambleNode, TColumnIndex) {
    owner.start(10);
    QMessageBox::information(&t, "Host", "The host is being checked.");
  };
  QTest::mousePress(t.viewport(), Qt::LeftButton, {}, RowPoint(3));
  t.OnFocusChanged = nullptr;
  const std::vector<std::pair<PBrambleNode, bool>> press{{Top(3), true}};
  EXPECT_EQ(beforeTheTimer, press);
  // The timer's selection is told step by step, as any outside an action of the user's.
  const std::vector<std::pair<PBrambleNode, bool>> withTheTimer{{Top(3), true}, {nullptr, true}, {Top(7), true}};
  EXPECT_EQ(afterTheTimer, withTheTimer);
  EXPECT_EQ(seen, withTheTimer);  // nothing more when the press ends
  QTest::mouseRelease(t.viewport(), Qt::LeftButton, {}, RowPoint(3));
  // Without a dialog the press's change is held to its end as before.
  seen.clear();
  QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, RowPoint(5));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, Top(5));
  t.OnChange = nullptr;
}

// A command of the node menu that deletes the node the menu was opened on frees it while the menu
// is open: the tree goes on without it (the sanitizer's build tells any use of the freed node),
// and each right click after it opens the menu of the node clicked.
TEST_F(Events, ANodeMenuWhoseCommandDeletesItsNodeLeavesNoUseOfTheNode) {
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() | Bit(SO::toRightClickSelect));
  t.RealMenus = true;
  QMenu menu;
  QAction* remove = menu.addAction("Remove");
  PBrambleNode menuNode = nullptr;
  std::vector<PBrambleNode> asked;
  t.OnGetNodePopupMenu = [&](TBaseBrambleTree*, PBrambleNode node, TColumnIndex, TPoint, bool&, QMenu*& m) {
    menuNode = node;
    m = &menu;
  };
  QObject::connect(remove, &QAction::triggered, [&] { t.DeleteNode(menuNode); });
  bool removing = false;
  QObject::connect(&menu, &QMenu::aboutToShow, [&] {
    asked.push_back(menuNode);
    QTimer::singleShot(0, &menu, [&] {
      if (removing) {
        menu.setActiveAction(remove);
        QTest::keyClick(&menu, Qt::Key_Return);
      } else {
        QTest::keyClick(&menu, Qt::Key_Escape);
      }
    });
  });
  removing = true;
  const PBrambleNode second = Top(2);
  QTest::mouseClick(t.viewport(), Qt::RightButton, {}, RowPoint(1));
  removing = false;
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(t.RootNodeCount(), 39u);
  EXPECT_EQ(Top(1), second);
  EXPECT_EQ(t.SelectionCount(), 0u);
  for (int row : {1, 2, 1}) {
    QTest::mouseClick(t.viewport(), Qt::RightButton, {}, RowPoint(row));
    EXPECT_EQ(asked.back(), Top(row)) << "a right click on row " << row;
    EXPECT_TRUE(t.Selected(Top(row))) << "a right click on row " << row;
  }
  EXPECT_EQ(asked.size(), 4u);
  EXPECT_FALSE(t.InState(TS::tsPopupMenuShown));
  t.OnGetNodePopupMenu = nullptr;
  t.RealMenus = false;
}

TEST_F(Events, HelpContextComesFromTheNodeItsParentsOrTheWidgets) {
  t.SetChildCountOf(Top(0), 1);
  t.ToggleNode(Top(0));
  PBrambleNode child = t.GetFirstChild(Top(0));
  std::vector<int32_t> shown;
  t.ShowHelp = [&](int32_t c) { shown.push_back(c); };
  QTest::keyClick(&t, Qt::Key_F1);  // no handler: nothing at all
  t.HelpContext = 99;
  QTest::keyClick(&t, Qt::Key_F1);
  EXPECT_TRUE(shown.empty());
  t.OnGetHelpContext = [&](TBaseBrambleTree*, PBrambleNode n, TColumnIndex, int32_t& c) {
    if (n == Top(0)) c = 7;
  };
  t.SetFocusedNode(child);
  QTest::keyClick(&t, Qt::Key_F1);  // the parent answers
  t.SetFocusedNode(Top(2));
  QTest::keyClick(&t, Qt::Key_F1);  // nobody: the tree's own context
  EXPECT_EQ(shown, (std::vector<int32_t>{7, 99}));
}

TEST_F(Events, ShiftAltPagesTheFocusedColumn) {
  Columns({100, 100, 100, 100, 100, 100});
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() | Bit(SO::toExtendedFocus));
  t.SetFocusedNodeAndColumn(Top(0), 0);
  QTest::keyClick(&t, Qt::Key_PageDown, Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_EQ(t.FocusedColumn(), 2);  // under 300 px of client: a third column would pass it
  EXPECT_EQ(t.FocusedNode(), Top(0));
  QTest::keyClick(&t, Qt::Key_PageDown, Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_EQ(t.FocusedColumn(), 4);
  QTest::keyClick(&t, Qt::Key_PageUp, Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_EQ(t.FocusedColumn(), 2);
  // A fixed column stops the page.
  t.Header().Columns()[0]->SetFixed(true);
  t.SetFocusedColumn(2);
  QTest::keyClick(&t, Qt::Key_PageUp, Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_EQ(t.FocusedColumn(), 1);
}

TEST_F(Events, TooltipOnlyForCutTextAndNotAgainInsideTheLastHintRectangle) {
  Columns({90, 200});
  names[0] = "x";
  t.InvalidateNode(Top(0));  // a changed text is measured again
  int asked = 0;
  t.OnGetHint = [&](TBaseBrambleTree*, PBrambleNode n, TColumnIndex c, TBrambleTooltipLineBreakStyle&,
                    std::string& s) {
    ++asked;
    s = names[n->Index] + "/" + std::to_string(c);
  };
  auto tip = [&](QPoint p) {
    QHelpEvent e(QEvent::ToolTip, p, t.viewport()->mapToGlobal(p));
    QApplication::sendEvent(t.viewport(), &e);
    return t.HintWindow() && t.HintWindow()->isVisible();
  };
  int headerH = t.Header().Height();
  EXPECT_FALSE(tip(QPoint(40, headerH + 12)));  // "x" fits
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(tip(QPoint(60, headerH + 25 + 12)));  // "host1.example.org" is cut at 90 px
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(t.HintData().Text, "host1.example.org/0");
  EXPECT_TRUE(t.InState(TS::tsHint));
  EXPECT_TRUE(tip(QPoint(62, headerH + 25 + 13)));  // same rectangle: no new hint
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(tip(QPoint(150, headerH + 25 + 12)));  // fits in the wide column
  // The hint window is a tool tip in the tree's font.
  t.HintWindow()->isWindow();
  EXPECT_TRUE(t.HintWindow()->windowFlags() & Qt::ToolTip);
  // Leaving the window ends hints.
  EXPECT_TRUE(tip(QPoint(60, headerH + 25 + 12)));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(t.viewport(), &leave);
  EXPECT_FALSE(t.HintWindow()->isVisible());
  EXPECT_TRUE(t.LastHintRect().IsEmpty());
}

void MoveMouse(QWidget* viewport, QPoint p) {
  QMouseEvent move(QEvent::MouseMove, QPointF(p), viewport->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
}

TEST_F(Events, EachMouseMoveAsksTheOwnerForTheCursorOnce) {
  Columns({150, 150});
  t.Header().Columns()[0]->SetFixed(true);
  std::vector<Qt::CursorShape> offered;
  t.OnGetCursor = [&](TBaseBrambleTree* sender, Qt::CursorShape& cursor) {
    EXPECT_EQ(sender, &t);
    offered.push_back(cursor);
    cursor = Qt::PointingHandCursor;
  };
  const int headerH = t.Header().Height();
  struct Case {
    const char* what;
    bool heightResize;
    QPoint at;
    Qt::CursorShape offered;
  };
  const Case cases[] = {
      {"inside a row", false, QPoint(60, headerH + 25 + 12), Qt::ArrowCursor},
      {"on a row's lower edge, heights fixed", false, QPoint(60, headerH + 25 + 23), Qt::ArrowCursor},
      {"on a row's lower edge, heights resizable", true, QPoint(60, headerH + 25 + 23), Qt::SplitVCursor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBrambleMiscOptions misc = t.TreeOptions().MiscOptions() & ~Bit(TBrambleMiscOption::toNodeHeightResize);
    if (c.heightResize) misc |= Bit(TBrambleMiscOption::toNodeHeightResize);
    t.TreeOptions().SetMiscOptions(misc);
    t.viewport()->unsetCursor();
    offered.clear();
    MoveMouse(t.viewport(), c.at);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], c.offered);
    EXPECT_EQ(t.viewport()->cursor().shape(), Qt::PointingHandCursor);  // the owner's answer is shown
  }
  // While the application shows a cursor of its own, the tree leaves the cursor alone.
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  offered.clear();
  MoveMouse(t.viewport(), QPoint(60, headerH + 12));
  QGuiApplication::restoreOverrideCursor();
  EXPECT_TRUE(offered.empty());
}

TEST_F(Events, ImageTextAndNodeCopyEventsAreRaisedByTheirOperations) {
  // Without handlers: the text stays as given and a copy is allowed.
  std::string text = "as given";
  t.DoGetImageText(Top(1), TBrambleImageKind::ikState, 0, text);
  EXPECT_EQ(text, "as given");
  EXPECT_TRUE(t.DoNodeCopying(Top(1), Top(2)));
  t.DoNodeCopied(Top(1));

  int imageTexts = 0;
  t.OnGetImageText = [&](TBaseBrambleTree* sender, PBrambleNode n, TBrambleImageKind kind, TColumnIndex c,
                         std::string& s) {
    ++imageTexts;
    EXPECT_EQ(sender, &t);
    EXPECT_EQ(n, Top(1));
    EXPECT_EQ(kind, TBrambleImageKind::ikState);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(s, "");
    s = "certificate valid";
  };
  text.clear();
  t.DoGetImageText(Top(1), TBrambleImageKind::ikState, 0, text);
  EXPECT_EQ(imageTexts, 1);
  EXPECT_EQ(text, "certificate valid");

  std::vector<std::pair<PBrambleNode, PBrambleNode>> copying;
  std::vector<PBrambleNode> copied;
  t.OnNodeCopying = [&](TBaseBrambleTree* sender, PBrambleNode n, PBrambleNode target, bool& allowed) {
    EXPECT_EQ(sender, &t);
    EXPECT_TRUE(allowed);  // allowed unless the owner objects
    copying.push_back({n, target});
    allowed = target != nullptr;  // this owner refuses copies to the top level
  };
  t.OnNodeCopied = [&](TBaseBrambleTree* sender, PBrambleNode n) {
    EXPECT_EQ(sender, &t);
    copied.push_back(n);
  };
  EXPECT_TRUE(t.DoNodeCopying(Top(1), Top(2)));
  EXPECT_FALSE(t.DoNodeCopying(Top(3), nullptr));
  t.DoNodeCopied(Top(1));
  EXPECT_EQ(copying, (std::vector<std::pair<PBrambleNode, PBrambleNode>>{{Top(1), Top(2)}, {Top(3), nullptr}}));
  EXPECT_EQ(copied, (std::vector<PBrambleNode>{Top(1)}));
}

// A descendant that takes part in painting and header clicks by overriding the operations.
struct OverridingTree : TBrambleStringTree {
  PBrambleNode OwnerDrawnRow = nullptr;
  std::vector<PBrambleNode> ItemPaints;
  std::vector<TColumnIndex> HeaderClicks;
  bool DoBeforeItemPaint(TQuillonDrawingCanvas* canvas, PBrambleNode node, const TRect& itemRect) override {
    ItemPaints.push_back(node);
    bool inherited = TBrambleStringTree::DoBeforeItemPaint(canvas, node, itemRect);
    return inherited || node == OwnerDrawnRow;
  }
  void DoHeaderClick(const TBrambleHeaderHitInfo& hitInfo) override {
    HeaderClicks.push_back(hitInfo.Column);
    TBrambleStringTree::DoHeaderClick(hitInfo);
  }
};

TEST(EventOverrides, ADescendantsOverridesOfTheOperationsAreCalled) {
  OverridingTree t;
  t.setFont(QFont("DejaVu Sans", 9));
  t.resize(300, 200);
  for (int w : {150, 150}) t.Header().Columns().Add()->SetWidth(w);
  t.Header().SetOptions(t.Header().Options() | Bit(HO::hoVisible));
  std::vector<std::pair<PBrambleNode, TColumnIndex>> drawn;
  t.OnDrawText = [&](TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode n, TColumnIndex c, const std::string&,
                     const TRect&, bool&) { drawn.push_back({n, c}); };
  int itemEvents = 0, headerEvents = 0;
  t.OnBeforeItemPaint = [&](TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, const TRect&, bool&) {
    ++itemEvents;
  };
  t.OnHeaderClick = [&](TBrambleHeader*, const TBrambleHeaderHitInfo&) { ++headerEvents; };
  t.SetRootNodeCount(3);
  t.show();
  QApplication::processEvents();
  PBrambleNode row1 = t.GetFirst()->NextSibling;
  t.OwnerDrawnRow = row1;
  t.ItemPaints.clear();
  itemEvents = 0;
  drawn.clear();
  t.viewport()->repaint();
  // Every row went through the override, which still raised the event; row 1's cells were left
  // to the descendant.
  ASSERT_EQ(t.ItemPaints.size(), 3u);
  EXPECT_EQ(t.ItemPaints[1], row1);
  EXPECT_EQ(itemEvents, 3);
  ASSERT_EQ(drawn.size(), 4u);
  for (const auto& d : drawn) EXPECT_NE(d.first, row1);

  QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, QPoint(200, 10));
  EXPECT_EQ(t.HeaderClicks, (std::vector<TColumnIndex>{1}));
  EXPECT_EQ(headerEvents, 1);
}

// Notes every operation of painting, sorting and the header that the tree calls; each override
// hands on to the tree's own operation, so the events still arrive.
struct RecordingTree : TBrambleStringTree {
  std::set<std::string> Called;
  using C = TQuillonDrawingCanvas;
  using Base = TBrambleStringTree;
  void DoBeforePaint(C* c) override {
    Note("BeforePaint");
    Base::DoBeforePaint(c);
  }
  void DoAfterPaint(C* c) override {
    Note("AfterPaint");
    Base::DoAfterPaint(c);
  }
  bool DoBeforeItemPaint(C* c, PBrambleNode n, const TRect& r) override {
    Note("BeforeItemPaint");
    return Base::DoBeforeItemPaint(c, n, r);
  }
  void DoAfterItemPaint(C* c, PBrambleNode n, const TRect& r) override {
    Note("AfterItemPaint");
    Base::DoAfterItemPaint(c, n, r);
  }
  void DoBeforeItemErase(C* c, PBrambleNode n, const TRect& r, TColor& color, TBrambleEraseAction& a) override {
    Note("BeforeItemErase");
    Base::DoBeforeItemErase(c, n, r, color, a);
  }
  void DoAfterItemErase(C* c, PBrambleNode n, const TRect& r) override {
    Note("AfterItemErase");
    Base::DoAfterItemErase(c, n, r);
  }
  void DoBeforeCellPaint(C* c, PBrambleNode n, TColumnIndex col, TBrambleCellPaintMode m, const TRect& r,
                         TRect& content) override {
    Note("BeforeCellPaint");
    Base::DoBeforeCellPaint(c, n, col, m, r, content);
  }
  void DoAfterCellPaint(C* c, PBrambleNode n, TColumnIndex col, const TRect& r) override {
    Note("AfterCellPaint");
    Base::DoAfterCellPaint(c, n, col, r);
  }
  bool DoPaintBackground(C* c, const TRect& r) override {
    Note("PaintBackground");
    return Base::DoPaintBackground(c, r);
  }
  void DoBeforeDrawTreeLine(PBrambleNode n, int32_t level, int32_t& x) override {
    Note("BeforeDrawTreeLine");
    Base::DoBeforeDrawTreeLine(n, level, x);
  }
  void DoStartOperation(TBrambleOperationKind k) override {
    Note("StartOperation");
    Base::DoStartOperation(k);
  }
  void DoEndOperation(TBrambleOperationKind k) override {
    Note("EndOperation");
    Base::DoEndOperation(k);
  }
  void DoHeaderMouseDown(TMouseButton b, TShiftState s, int32_t x, int32_t y) override {
    Note("HeaderMouseDown");
    Base::DoHeaderMouseDown(b, s, x, y);
  }
  void DoHeaderMouseUp(TMouseButton b, TShiftState s, int32_t x, int32_t y) override {
    Note("HeaderMouseUp");
    Base::DoHeaderMouseUp(b, s, x, y);
  }
  void DoHeaderMouseMove(TShiftState s, int32_t x, int32_t y) override {
    Note("HeaderMouseMove");
    Base::DoHeaderMouseMove(s, x, y);
  }
  void DoHeaderClick(const TBrambleHeaderHitInfo& h) override {
    Note("HeaderClick");
    Base::DoHeaderClick(h);
  }
  void DoHeaderDblClick(const TBrambleHeaderHitInfo& h) override {
    Note("HeaderDblClick");
    Base::DoHeaderDblClick(h);
  }
  void DoGetHeaderCursor(Qt::CursorShape& cursor) override {
    Note("GetHeaderCursor");
    Base::DoGetHeaderCursor(cursor);
  }
  void DoGetCursor(Qt::CursorShape& cursor) override {
    Note("GetCursor");
    Base::DoGetCursor(cursor);
  }
  bool DoCanSplitterResizeNode(TPoint p, PBrambleNode n, TColumnIndex col) override {
    Note("CanSplitterResizeNode");
    return Base::DoCanSplitterResizeNode(p, n, col);
  }
  void Note(const char* name) { Called.insert(name); }
};

TEST(EventOverrides, PaintingSortingTheHeaderAndTheCursorGoThroughTheOperations) {
  RecordingTree t;
  t.setFont(QFont("DejaVu Sans", 9));
  t.resize(300, 200);
  for (int w : {150, 150}) t.Header().Columns().Add()->SetWidth(w);
  t.Header().Columns()[0]->SetFixed(true);
  t.Header().SetOptions(t.Header().Options() | Bit(HO::hoVisible));
  t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() | Bit(TBramblePaintOption::toShowTreeLines));
  t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() | Bit(TBrambleMiscOption::toNodeHeightResize));
  t.OnCompareNodes = [](TBaseBrambleTree*, PBrambleNode a, PBrambleNode b, TColumnIndex, int32_t& result) {
    result = int32_t(a->Index) - int32_t(b->Index);
  };
  t.SetRootNodeCount(3);
  t.show();
  QApplication::processEvents();
  const int headerH = t.Header().Height();
  const std::set<std::string> painting = {"BeforePaint",     "AfterPaint",     "BeforeItemPaint", "AfterItemPaint",
                                          "BeforeItemErase", "AfterItemErase", "BeforeCellPaint", "AfterCellPaint",
                                          "PaintBackground", "BeforeDrawTreeLine"};
  struct Step {
    const char* what;
    std::function<void()> act;
    std::set<std::string> expected;
  };
  const Step steps[] = {
      {"a paint", [&] { t.viewport()->repaint(); }, painting},
      {"a sort", [&] { t.SortTree(0, TSortDirection::sdDescending); }, {"StartOperation", "EndOperation"}},
      {"a header click",
       [&] { QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, QPoint(200, headerH / 2)); },
       {"HeaderMouseDown", "HeaderMouseUp", "HeaderClick"}},
      {"a header double click",
       [&] { QTest::mouseDClick(t.viewport(), Qt::RightButton, {}, QPoint(200, headerH / 2)); },
       {"HeaderDblClick"}},
      {"a move over the header",
       [&] { MoveMouse(t.viewport(), QPoint(60, headerH / 2)); },
       {"HeaderMouseMove", "GetHeaderCursor"}},
      {"a move onto a row's lower edge",
       [&] { MoveMouse(t.viewport(), QPoint(60, headerH + 23)); },
       {"GetCursor", "CanSplitterResizeNode"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    t.Called.clear();
    step.act();
    for (const std::string& name : step.expected) EXPECT_TRUE(t.Called.count(name)) << name;
  }
}

// A handler the tree calls while it handles an event may destroy the tree, as a menu command that
// closes its window does: the tree touches nothing of itself after that (the sanitizer's build
// tells any read of the freed tree).
TEST(EventHandlers, AHandlerMayDestroyTheTreeWhoseEventCalledIt) {
  struct Case {
    const char* name;
    bool ownMenu;        // the tree's own menu instead of the node menu
    bool closeByChange;  // OnChange destroys the tree instead of the menu's command
    int menus;           // the menus shown
    std::function<void(TBrambleStringTree&)> act;
  };
  const auto rowPoint = [](int row) { return QPoint(40, row * 25 + 12); };
  const Case cases[] = {
      {"a command of the node menu the right button's release opened", false, false, 1,
       [&](TBrambleStringTree& t) {
         QTest::mousePress(t.viewport(), Qt::RightButton, {}, rowPoint(1));
         QTest::mouseRelease(t.viewport(), Qt::RightButton, {}, rowPoint(1));
       }},
      {"a command of the node menu the menu key opened", false, false, 1,
       [&](TBrambleStringTree& t) { QTest::keyPress(&t, Qt::Key_Menu); }},
      {"a command of the tree's own menu", true, false, 1,
       [&](TBrambleStringTree& t) {
         const QPoint at = rowPoint(1);
         QContextMenuEvent event(QContextMenuEvent::Mouse, at, t.viewport()->mapToGlobal(at));
         QApplication::sendEvent(t.viewport(), &event);
       }},
      {"OnChange told as a press ends", false, true, 0,
       [&](TBrambleStringTree& t) { QTest::mousePress(t.viewport(), Qt::LeftButton, {}, rowPoint(2)); }},
      {"OnChange told as a key ends", false, true, 0,
       [&](TBrambleStringTree& t) { QTest::keyPress(&t, Qt::Key_Down); }},
      {"OnChange told before the node menu opens", false, true, 0,
       [&](TBrambleStringTree& t) { QTest::keyPress(&t, Qt::Key_Menu); }},
  };
  for (const Case& c : cases) {
    QMenu menu;
    QAction* close = menu.addAction("Close");
    QPointer<TBrambleStringTree> tree = new TBrambleStringTree;
    tree->setFont(QFont("DejaVu Sans", 9));
    tree->resize(300, 200);
    tree->SetRootNodeCount(8);
    tree->show();
    QApplication::setActiveWindow(tree);
    tree->setFocus();
    tree->SetFocusedNode(tree->GetFirst());
    QApplication::processEvents();
    TBrambleStringTree* doomed = tree;
    int shown = 0;
    QObject::connect(close, &QAction::triggered, [doomed] { delete doomed; });
    QObject::connect(&menu, &QMenu::aboutToShow, [&] {
      ++shown;
      QTimer::singleShot(0, &menu, [&] {
        if (c.closeByChange) {
          menu.close();
        } else {
          menu.setActiveAction(close);
          QTest::keyClick(&menu, Qt::Key_Return);
        }
      });
    });
    if (c.ownMenu) tree->PopupMenu = &menu;
    // The owner selects the node whose menu it is asked for.
    tree->OnGetNodePopupMenu = [&menu, doomed](TBaseBrambleTree*, PBrambleNode node, TColumnIndex, TPoint, bool&,
                                               QMenu*& m) {
      if (node) doomed->SetSelected(node->NextSibling, true);
      m = &menu;
    };
    if (c.closeByChange)
      tree->OnChange = [doomed](TBaseBrambleTree*, PBrambleNode) { delete doomed; };
    c.act(*tree);
    EXPECT_TRUE(tree.isNull()) << c.name;
    EXPECT_EQ(shown, c.menus) << c.name;
    delete tree.data();
    QApplication::processEvents();
  }
}

TEST(EventTimers, TwoTreesWithTheSameIdsGetOnlyTheirOwnChanges) {
  auto a = std::make_unique<TBaseBrambleTree>();
  auto b = std::make_unique<TBaseBrambleTree>();
  for (TBaseBrambleTree* t : {a.get(), b.get()}) {
    t->show();
    t->SetRootNodeCount(3);
  }
  QApplication::processEvents();
  a->ChangeDelay = 30;
  b->ChangeDelay = 60;
  std::vector<std::pair<TBaseBrambleTree*, PBrambleNode>> seen;
  for (TBaseBrambleTree* t : {a.get(), b.get()})
    t->OnChange = [&](TBaseBrambleTree* sender, PBrambleNode n) { seen.push_back({sender, n}); };
  PBrambleNode na = a->GetFirst(), nb = b->GetFirst()->NextSibling;
  a->Change(na);
  b->Change(nb);
  // On a loaded machine timers fire late: wait for both, then a little longer for any extra.
  EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 2; }, 30000));
  QTest::qWait(30);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(a.get(), na));
  EXPECT_EQ(seen[1], std::make_pair(b.get(), nb));
  // A tree destroyed with running timers leaves nothing that could fire.
  a->ChangeDelay = 20;
  a->Change(na);
  b->Change(nb);
  TreeSetTimer(a.get(), BrambleSearchTimer, 10);
  a.reset();
  seen.clear();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, 30000));
  QTest::qWait(60);  // the destroyed tree's timers were due before b's
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, b.get());
}

TEST(EventTimers, ATimerEventOfAnotherTimerIsNotTheChangeTimer) {
  TBaseBrambleTree t;
  t.show();
  QApplication::processEvents();
  t.SetRootNodeCount(2);
  t.ChangeDelay = 60000;
  int changes = 0;
  t.OnChange = [&](TBaseBrambleTree*, PBrambleNode) { ++changes; };
  t.Change(t.GetFirst());
  ASSERT_TRUE(t.InState(TBrambleTreeState::tsChangePending));
  const uintptr_t changeTimer = 5;  // the change notification's timer id
  QTimerEvent stray{int(changeTimer)};  // same number, but not the tree's timer
  QApplication::sendEvent(&t, &stray);
  EXPECT_EQ(changes, 0);
  TreeTimerProc(&t, changeTimer);  // the tree's own timer firing
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(t.InState(TBrambleTreeState::tsChangePending));
}

TEST(EventWindow, CreateWndRunsOnceAtTheFirstShow) {
  EventTree t;
  EXPECT_EQ(t.Created, 0);
  t.show();
  QApplication::processEvents();
  EXPECT_EQ(t.Created, 1);
  t.hide();
  t.show();
  QApplication::processEvents();
  EXPECT_EQ(t.Created, 1);
}

TEST(EventWindow, DestroyedMenusAreForgottenAndBordersComeFromTheFrame) {
  TBaseBrambleTree t;
  auto* own = new QMenu;
  auto* header = new QMenu;
  t.PopupMenu = own;
  t.Header().PopupMenu = header;
  delete own;
  delete header;
  EXPECT_EQ(t.PopupMenu, nullptr);
  EXPECT_EQ(t.Header().PopupMenu, nullptr);
  EXPECT_EQ(t.GetBorderDimensions(), (TPoint{-t.frameWidth(), -t.frameWidth()}));
  t.setFrameShape(QFrame::NoFrame);
  EXPECT_EQ(t.GetBorderDimensions(), (TPoint{0, 0}));
  // Scaling by 144/96 with toAutoChangeScale (on by default) multiplies the row height.
  t.ChangeScale(144, 96);
  EXPECT_EQ(t.DefaultNodeHeight(), 38u);
}

}  // namespace

namespace {

// A picture for a person: the finished string tree with a header, columns, check boxes, a
// selected row, a static text, an ellipsis and a tooltip over a cut cell.
TEST(StringTreePicture, ColumnsHeaderChecksAndHint) {
  TBrambleStringTree t;
  t.setFont(QFont("DejaVu Sans", 9));
  t.resize(460, 230);
  const char* hosts[] = {"mail.example.org", "www.example.org", "intranet.corp.example.net", "api.example.org",
                         "legacy.example.com", "vpn.example.org"};
  const char* grades[] = {"A+", "A", "B", "A+", "F", "A"};
  const char* expires[] = {"2027-03-01", "2027-01-15", "2026-12-20", "2027-06-30", "2025-11-02", "2027-02-11"};
  const char* names[] = {"Host", "Grade", "Expires"};
  for (int i = 0; i < 3; ++i) {
    TBrambleTreeColumn* c = t.Header().Columns().Add();
    c->SetText(names[i]);
    c->SetWidth(i == 0 ? 170 : i == 1 ? 70 : 110);
  }
  t.Header().SetOptions(t.Header().Options() | Bit(HO::hoVisible) | Bit(HO::hoShowSortGlyphs));
  t.Header().FontFamily = "DejaVu Sans";
  t.Header().SetSortColumn(0);
  t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() | Bit(TBrambleMiscOption::toCheckSupport));
  t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() | Bit(TBramblePaintOption::toShowHorzGridLines) |
                                  Bit(TBramblePaintOption::toShowVertGridLines));
  t.StringTreeOptions().SetStringOptions(Bit(TBrambleStringOption::toShowStaticText));
  t.OnInitNode = [](TBaseBrambleTree* tree, PBrambleNode, PBrambleNode n, TBrambleNodeInitStates&) {
    tree->SetCheckType(n, TCheckType::ctCheckBox);
    if (n->Index % 2 == 0) n->CheckState = TCheckState::csCheckedNormal;
  };
  t.OnGetText = [&](TBaseBrambleTree*, PBrambleNode n, TColumnIndex c, TBrambleStringTextType type, std::string& s) {
    uint32_t i = n->Index;
    if (type == TBrambleStringTextType::ttStatic) {
      if (c == 1 && i == 4) s = "(expired)";
      return;
    }
    s = c == 0 ? hosts[i] : c == 1 ? grades[i] : expires[i];
  };
  t.SetRootNodeCount(6);
  t.show();
  QApplication::setActiveWindow(&t);
  t.setFocus();
  QApplication::processEvents();
  t.SetSelected(t.GetFirst()->NextSibling, true);
  t.SetFocusedNode(t.GetFirst()->NextSibling);
  // The tooltip over the cut host name of row 2.
  TRect cut = t.GetDisplayRect(t.GetFirst()->NextSibling->NextSibling, 0, true);
  QPoint p(std::min(cut.Left + 20, 160), (cut.Top + cut.Bottom) / 2);
  QHelpEvent help(QEvent::ToolTip, p, t.viewport()->mapToGlobal(p));
  QApplication::sendEvent(t.viewport(), &help);
  ASSERT_TRUE(t.HintWindow() && t.HintWindow()->isVisible());
  EXPECT_EQ(t.HintData().Text, "intranet.corp.example.net");
  QApplication::processEvents();
  QImage picture(t.width(), t.height() + 40, QImage::Format_RGB32);
  picture.fill(Qt::white);
  {
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, t.grab());
    QPoint at = t.mapFromGlobal(t.HintWindow()->pos());
    painter.drawPixmap(at, t.HintWindow()->grab());
  }
  ASSERT_TRUE(picture.save(QDir::current().filePath("tree-string-tree.png")));
}

}  // namespace
