// The tree's window events: the header gets mouse, key and focus events first; then mouse
// buttons, wheel, keys, focus, scroll-bar actions, size, enabled/palette/font/direction changes,
// context menus, tooltips (the tree's own tip window) and drags over the viewport reach the
// tree's handlers with the button and check states kept around them.
#include "Branchwork.Core.h"
#include "Branchwork.Painting.h"
#include "Branchwork.Platform.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

using TS = TBrambleTreeState;
using NS = TBrambleNodeState;
using SS = TShiftStateMember;
using SO = TBrambleSelectionOption;
using PO = TBramblePaintOption;
using AO = TBrambleAutoOption;
using HO = TBrambleHeaderOption;
using HP = THitPosition;

namespace {

// Translates the keyboard modifiers alone; mouse buttons are not part of the result.
TShiftState ShiftOf(Qt::KeyboardModifiers mods) {
  TShiftState s = 0;
  if (mods & Qt::ShiftModifier) s |= TShiftState(Bit(SS::ssShift));
  if (mods & Qt::AltModifier) s |= TShiftState(Bit(SS::ssAlt));
  if (mods & Qt::ControlModifier) s |= TShiftState(Bit(SS::ssCtrl));
  return s;
}

// True while a header drag or a width or height change is running or pending. Middle and right
// clicks and tips stay away from the tree's cells during that time.
bool HeaderInMouseState(const TBrambleHeader& header) {
  for (THeaderState s : {THeaderState::hsDragging, THeaderState::hsDragPending, THeaderState::hsColumnWidthTracking,
                         THeaderState::hsColumnWidthTrackPending, THeaderState::hsHeightTracking,
                         THeaderState::hsHeightTrackPending})
    if (header.InState(s)) return true;
  return false;
}

QPoint ToQ(TPoint p) { return QPoint(p.X, p.Y); }

// The tip window of the tree: plain text in the tooltip colours, or the owner's drawing.
class TBrambleTreeHintWindow : public QWidget {
public:
  // The tip takes neither focus nor mouse input, so the tree below goes on receiving the moves. It
  // has no parent widget, so Qt does not delete it along with the tree, and FTree has to outlive
  // its painting.
  explicit TBrambleTreeHintWindow(TBaseBrambleTree* tree)
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), FTree(tree) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setPalette(QToolTip_palette());
    setAutoFillBackground(true);
  }
  static QPalette QToolTip_palette() { return QApplication::palette("QTipLabel"); }
  // The data is kept as a copy, because painting comes later, when the caller's own THintData is
  // gone.
  void SetData(const TBaseBrambleTree::THintData& data, bool ownerDrawn) {
    FData = data;
    FOwnerDrawn = ownerDrawn;
    update();
  }
  const TBaseBrambleTree::THintData& Data() const { return FData; }
  static constexpr int Padding = 3;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (FOwnerDrawn) {
      FTree->DoDrawHint(&p, FData.Node, TRect(0, 0, width() - 2, height() - 2), FData.Column);
      return;
    }
    p.setPen(palette().color(QPalette::ToolTipText));
    // A one-pixel pen draws the right and bottom lines just outside the given rectangle, so it is
    // made one pixel smaller to keep the frame visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setFont(font());
    // CalcHintRect sizes the window with the same Padding and the same wrapping choice; changing
    // one side alone would cut the text or leave a gap.
    p.drawText(rect().adjusted(Padding, Padding, -Padding, -Padding),
               int(Qt::AlignLeft | Qt::AlignVCenter) | (FData.LineBreakStyle == TBrambleTooltipLineBreakStyle::hlbForceSingleLine ? 0 : int(Qt::TextWordWrap)),
               QString::fromStdString(FData.Text));
  }

private:
  TBaseBrambleTree* FTree;
  TBaseBrambleTree::THintData FData;
  bool FOwnerDrawn = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Routing

bool TBaseBrambleTree::event(QEvent* e) {
  if (!FHasWindow && testAttribute(Qt::WA_WState_Created)) FHasWindow = true;
  switch (e->type()) {
    // The header sees key presses and focus loss first and can end the handling by returning true,
    // which is how it can use a key before the tree does.
    case QEvent::KeyPress:
    case QEvent::FocusOut:
      if (FHeader->HandleMessage(e)) return true;
      break;
    // When the window is deactivated or the mouse grab is lost, the expected release may not
    // arrive, so pending actions are dropped here.
    case QEvent::WindowDeactivate:
      CancelMode();
      break;
    case QEvent::UngrabMouse:
      CancelMode();
      break;
    default:
      // The two posted event types come from function calls and cannot be case labels, so they are
      // compared here.
      if (e->type() == StateChangeEventType()) {
        ApplyQueuedStateMasks();
        return true;
      }
      if (e->type() == TTreeTimerMessage::MessageType()) {
        TimerMessage(static_cast<TTreeTimerMessage*>(e)->Id);
        return true;
      }
  }
  return QAbstractScrollArea::event(e);
}

bool TBaseBrambleTree::viewportEvent(QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      HideHint();
      // A mouse event the header uses stops here. The others go to ViewportMouseEvent and count as
      // handled, so the scroll area's own mouse handlers are not run.
      if (FHeader->HandleMessage(e)) return true;
      ViewportMouseEvent(static_cast<QMouseEvent*>(e));
      return true;
    }
    case QEvent::Leave: {
      // The header's answer is ignored, because the tree has to drop its own hover, hint and
      // scroll state in either case.
      FHeader->HandleMessage(e);
      HideHint();
      FLastHintRect = TRect();
      StopTimer(BrambleScrollTimer);
      DoStateChange(0, Bits({TS::tsHint, TS::tsScrolling, TS::tsScrollPending}));
      if (FCurrentHotNode) {
        PBrambleNode old = FCurrentHotNode;
        // The node is announced as left while FCurrentHotNode still names it; the field is emptied
        // after the repaint was asked for.
        DoHotChange(old, nullptr);
        if (FOptions->Has(PO::toHotTrack) || FOptions->Has(TBrambleMiscOption::toCheckSupport)) InvalidateNode(old);
        FCurrentHotNode = nullptr;
      }
      TBrambleTreeColumns& cols = FHeader->Columns();
      cols.HoverIndex = NoColumn;
      cols.DownIndex = NoColumn;
      cols.CheckBoxHit = false;
      DoMouseLeave();
      return QAbstractScrollArea::viewportEvent(e);
    }
    case QEvent::Enter:
      DoMouseEnter();
      break;
    case QEvent::ToolTip: {
      auto* he = static_cast<QHelpEvent*>(e);
      if (!ShowHintAt(TPoint{he->pos().x(), he->pos().y()}, TPoint{he->globalPos().x(), he->globalPos().y()}))
        e->ignore();
      return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
      auto* de = static_cast<QDragMoveEvent*>(e);
      QPoint p = de->position().toPoint();
      bool enter = e->type() == QEvent::DragEnter;
      if (enter) DoStateChange(Bit(TS::tsDragging));
      DoAutoScroll(p.x(), p.y());
      DragOverTree(de->source(), ShiftOf(de->modifiers()), enter ? TDragState::dsDragEnter : TDragState::dsDragMove,
                   TPoint{p.x(), p.y()});
      // Comes after DragOverTree, which works out the FLastDropMode passed to the handler here.
      bool accept = DoDragOver(de->source(), ShiftOf(de->modifiers()),
                               enter ? TDragState::dsDragEnter : TDragState::dsDragMove, TPoint{p.x(), p.y()},
                               FLastDropMode);
      // Entering is accepted even if the handler refuses, because Qt sends move events just to a
      // widget that accepted the enter event. Each move then gets the handler's own answer.
      if (accept || enter) de->acceptProposedAction();
      if (!accept && !enter) de->ignore();
      return true;
    }
    case QEvent::DragLeave:
      DragLeft();
      return true;
    case QEvent::Drop: {
      auto* de = static_cast<QDropEvent*>(e);
      QPoint p = de->position().toPoint();
      DropAt(de->source(), ShiftOf(de->modifiers()), TPoint{p.x(), p.y()});
      de->acceptProposedAction();
      return true;
    }
    default: break;
  }
  return QAbstractScrollArea::viewportEvent(e);
}

// ---------------------------------------------------------------------------------------------
// Mouse buttons

namespace {

// The selection changes of one press, release or key reach OnChange as one change, when the
// event has been handled: a click on another row empties the selection before it selects that
// row, and whoever shows the selected row must not see the empty selection in between.
// A handler the event called (a menu's command, say) may have destroyed the tree: then there is
// nothing left to release.
class TChangesHeld {
public:
  // The number of exceptions in flight is noted at the start; a different number in the destructor
  // means the block is being left by an exception.
  explicit TChangesHeld(TBaseBrambleTree& tree) : Tree(&tree), Unwinding(std::uncaught_exceptions()) {
    tree.HoldChanges();
  }
  // Releasing may run OnChange, which can throw. A destructor is noexcept by default and would end
  // the program then, hence noexcept(false). ReleaseChanges gets true just when the block was left
  // normally.
  ~TChangesHeld() noexcept(false) {
    if (Tree) Tree->ReleaseChanges(std::uncaught_exceptions() == Unwinding);
  }
  TChangesHeld(const TChangesHeld&) = delete;
  TChangesHeld& operator=(const TChangesHeld&) = delete;

private:
  QPointer<TBaseBrambleTree> Tree;
  int Unwinding;
};

}  // namespace

// Keeps the button states and decides which events reach the tree's mouse handlers. Left clicks go
// through regardless of options; middle and right ones need their selection option and a header
// that is not busy.
void TBaseBrambleTree::ViewportMouseEvent(QMouseEvent* e) {
  TBrambleMouseMessage message = MouseMessage(*e);
  // Read before anything is handled, so the answer describes the header as it was when the event
  // arrived.
  bool headerState = HeaderInMouseState(*FHeader);
  auto hitAt = [&](THitInfo& hit) { GetHitTestInfoAt(message.XPos, message.YPos, true, hit); };
  switch (e->type()) {
    case QEvent::MouseMove: {
      if (InState(TS::tsDragPending) && (e->buttons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))) {
        QPoint delta = e->position().toPoint() - ToQ(FDragStartPos);
        // The distance is the sum of both directions: with a start distance of 10, a move of 6
        // across and 4 down begins the drag.
        if (delta.manhattanLength() >= QApplication::startDragDistance()) {
          // Switched before StartNodeDrag, which does not return until the drag is over and whose
          // closing DragFinished call needs tsDragging or tsDragFinished to do its work.
          DoStateChange(Bit(TS::tsDragging), Bits({TS::tsClearPending, TS::tsDragPending}));
          StartNodeDrag();
          return;
        }
      }
      HandleMouseMove(message.Keys, message.XPos, message.YPos);
      return;
    }
    case QEvent::MouseButtonPress: {
      TChangesHeld held(*this);
      // Recorded for each button, since a drag that becomes pending is measured from this point on
      // later moves.
      FDragStartPos = TPoint{message.XPos, message.YPos};
      THitInfo hit;
      if (e->button() == Qt::LeftButton) {
        DoStateChange(Bit(TS::tsLeftButtonDown));
        hitAt(hit);
        HandleMouseDown(message, hit);
      } else if (e->button() == Qt::MiddleButton) {
        DoStateChange(Bit(TS::tsMiddleButtonDown));
        if (!headerState && FOptions->Has(SO::toMiddleClickSelect)) {
          hitAt(hit);
          HandleMouseDown(message, hit);
        }
      } else if (e->button() == Qt::RightButton) {
        // The button state is set even when the click selects nothing, because DragOverTree and
        // the menu handling read it.
        DoStateChange(Bit(TS::tsRightButtonDown));
        if (!headerState && FOptions->Has(SO::toRightClickSelect)) {
          hitAt(hit);
          HandleMouseDown(message, hit);
        }
      }
      return;
    }
    case QEvent::MouseButtonRelease: {
      TChangesHeld held(*this);
      // A drag decided at the press starts only while its button is down: released without
      // moving, it is not pending any more.
      if (!(e->buttons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)))
        DoStateChange(0, Bit(TS::tsDragPending));
      THitInfo hit;
      if (e->button() == Qt::LeftButton) {
        // The button and height tracking states end before HandleMouseUp runs, so the handler
        // already finds the button up.
        DoStateChange(0, Bits({TS::tsNodeHeightTracking, TS::tsNodeHeightTrackPending, TS::tsLeftButtonDown}));
        hitAt(hit);
        HandleMouseUp(message.Keys, hit);
      } else if (e->button() == Qt::MiddleButton) {
        DoStateChange(0, Bit(TS::tsMiddleButtonDown));
        if (!headerState && FOptions->Has(SO::toMiddleClickSelect)) {
          hitAt(hit);
          HandleMouseUp(message.Keys, hit);
        }
      } else if (e->button() == Qt::RightButton) {
        DoStateChange(0, Bits({TS::tsRightButtonDown, TS::tsPopupMenuShown}));
        if (headerState) return;
        HideHint();
        // A selection rectangle drawn with the right button gives way to the control's own menu;
        // the repaint removes its outline.
        if ((InState(TS::tsDrawSelPending) || InState(TS::tsDrawSelecting)) && PopupMenu) {
          DoStateChange(0, Bits({TS::tsDrawSelPending, TS::tsDrawSelecting}));
          InvalidateTree();
        }
        hitAt(hit);
        if (FOptions->Has(SO::toRightClickSelect)) HandleMouseUp(message.Keys, hit);
        // With a PopupMenu set, contextMenuEvent shows it. The menu asked for per node is used
        // just when there is none, so one click does not open two.
        if (!PopupMenu) DoPopupMenu(hit.HitNode, hit.HitColumn, TPoint{message.XPos, message.YPos});
      }
      return;
    }
    case QEvent::MouseButtonDblClick: {
      THitInfo hit;
      TS state = e->button() == Qt::RightButton    ? TS::tsRightDblClick
                 : e->button() == Qt::MiddleButton ? TS::tsMiddleDblClick
                                                   : TS::tsLeftDblClick;
      bool allowed = state == TS::tsLeftDblClick ||
                     (state == TS::tsMiddleDblClick && FOptions->Has(SO::toMiddleClickSelect)) ||
                     (state == TS::tsRightDblClick && FOptions->Has(SO::toRightClickSelect));
      // The double-click state is set around the handler and taken back on both the normal and the
      // failing path. For a button whose selection option is off it is set and cleared without a
      // call.
      DoStateChange(Bit(state));
      try {
        if (allowed) {
          hitAt(hit);
          HandleMouseDblClick(message, hit);
        }
      } catch (...) {
        DoStateChange(0, Bit(state));
        throw;
      }
      DoStateChange(0, Bit(state));
      return;
    }
    default: return;
  }
}

void TBaseBrambleTree::DoMouseEnter() { if (OnMouseEnter) OnMouseEnter(this); }
void TBaseBrambleTree::DoMouseLeave() { if (OnMouseLeave) OnMouseLeave(this); }

void TBaseBrambleTree::DoPopupMenu(PBrambleNode node, TColumnIndex column, TPoint p) {
  QMenu* menu = DoGetPopupMenu(node, column, p);
  if (!menu) return;
  // The menu runs an event loop of its own, and its commands act on the selection as it stands:
  // what the action changed so far is told first, and nothing is held while the menu is open.
  // OnChange and the menu's commands may destroy the tree (a command that closes its window).
  const QPointer<TBaseBrambleTree> alive(this);
  // The whole hold count is set aside and one level put back for ReleaseChanges to end. With two
  // levels held, the count goes from 2 to 0, to 1 and back to 0 while the menu is open.
  const int32_t held = std::exchange(FChangeHold, 0);
  if (held > 0) {
    ++FChangeHold;
    ReleaseChanges();
    // From here on members may be touched just while the tree still exists; the same test follows
    // the menu.
    if (!alive) return;
  }
  DoStateChange(Bit(TS::tsPopupMenuShown));
  menu->exec(viewport()->mapToGlobal(ToQ(p)));
  if (!alive) return;
  MenuClosed();
  // Gives the levels back, so that the TChangesHeld objects further up the call chain find the
  // count they will lower.
  FChangeHold += held;
}

void TBaseBrambleTree::MenuClosed() {
  // The menu took the mouse while it was open: the release of the button that opened it may
  // have gone to the menu, and the tree sees no release that would end the menu's state. The
  // next press must find the tree ready to open a menu again.
  TBrambleTreeStates leave = Bit(TS::tsPopupMenuShown);
  if (!(QGuiApplication::mouseButtons() & Qt::RightButton)) leave |= Bit(TS::tsRightButtonDown);
  DoStateChange(0, leave);
}

void TBaseBrambleTree::contextMenuEvent(QContextMenuEvent* e) {
  // The node menus come with the right button's release and the menu key; this event only
  // shows the control's own menu, once.
  DoStateChange(0, Bits({TS::tsClearPending, TS::tsDragPending}));
  // The event arrives at the scroll area, while the header test works in viewport coordinates,
  // hence the way through the global position.
  QPoint p = viewport()->mapFromGlobal(e->globalPos());
  if (FHeader->InHeader(TPoint{p.x(), p.y()}) || InState(TS::tsPopupMenuShown) || !PopupMenu) {
    // Accepting without showing anything keeps the event from going on to the parent widget, which
    // might open a menu of its own.
    e->accept();
    return;
  }
  if (e->reason() == QContextMenuEvent::Keyboard) {
    e->accept();
    return;
  }
  DoStateChange(Bit(TS::tsPopupMenuShown));
  const QPointer<TBaseBrambleTree> alive(this);
  PopupMenu->exec(e->globalPos());
  e->accept();
  if (alive) MenuClosed();
}

// ---------------------------------------------------------------------------------------------
// Wheel and scroll bars

void TBaseBrambleTree::wheelEvent(QWheelEvent* e) {
  QPoint delta = e->angleDelta();
  // The vertical delta is preferred; a purely sideways one is used with Shift added, which sends
  // HandleWheel to the horizontal branch.
  int notches = delta.y() != 0 ? delta.y() : delta.x();
  TShiftState shift = ShiftOf(e->modifiers());
  if (delta.y() == 0 && delta.x() != 0) shift |= TShiftState(Bit(SS::ssShift));  // a sideways wheel
  // Qt reports 120 for one notch of a common wheel, so 240 becomes a factor of 2; finer devices
  // give fractions.
  HandleWheel(double(notches) / 120.0, shift);
  e->accept();
}

void TBaseBrambleTree::HandleWheel(double factor, TShiftState shift) {
  {
    // The state word is changed under its lock. The lambda below takes the bit back, and both the
    // normal and the failing path call it.
    std::lock_guard<std::mutex> lock(FStatesLock);
    FStates |= Bit(TS::tsWheelScrolling);
  }
  auto leave = [this] {
    std::lock_guard<std::mutex> lock(FStatesLock);
    FStates &= ~Bit(TS::tsWheelScrolling);
  };
  try {
    bool ctrl = shift & Bit(SS::ssCtrl);
    int lines = QApplication::wheelScrollLines();
    int32_t amount = 0;
    // Scrolls up and down just when the rows do not fit and Shift is not held. A tree that fits in
    // height therefore scrolls sideways with a plain wheel.
    if (ClientHeight() < FRangeY && !(shift & Bit(SS::ssShift))) {
      if (ctrl) amount = int32_t(std::trunc(ClientHeight() * factor));
      else amount = int32_t(std::trunc(double(FDefaultNodeHeight) * lines * factor));
      SetOffsetY(FOffsetY + amount);
    } else {
      int32_t sign = layoutDirection() == Qt::RightToLeft ? -1 : 1;
      // A sideways page leaves out the fixed columns, as they do not move.
      int32_t page = ClientWidth() - FHeader->Columns().GetVisibleFixedWidth();
      if (ctrl) amount = int32_t(std::trunc(page * factor));
      else amount = int32_t(std::trunc(double(FHeader->Columns().GetScrollWidth()) * lines * factor));
      SetOffsetX(FOffsetX + sign * amount);
    }
    // The content moved under a resting mouse, so the remembered tip area no longer fits and the
    // next request has to be worked out anew.
    if (amount != 0 && ShowHint) FLastHintRect = TRect();
  } catch (...) {
    leave();
    throw;
  }
  leave();
}

// Turns scroll bar actions into tree offsets. Offsets are zero or negative, so a step back adds:
// an offset of -100 with an increment of 20 becomes -80. Sideways, the sign is reversed for right
// to left.
void TBaseBrambleTree::ScrollBarAction(Qt::Orientation orientation, int action) {
  QScrollBar* bar = orientation == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
  if (orientation == Qt::Vertical) {
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: SetOffsetY(FOffsetY + FScrollBarOptions->VerticalIncrement); break;
      case QAbstractSlider::SliderSingleStepAdd: SetOffsetY(FOffsetY - FScrollBarOptions->VerticalIncrement); break;
      case QAbstractSlider::SliderPageStepSub: SetOffsetY(FOffsetY + ClientHeight()); break;
      case QAbstractSlider::SliderPageStepAdd: SetOffsetY(FOffsetY - ClientHeight()); break;
      case QAbstractSlider::SliderMove:
        // The state lasts until ScrollBarReleased takes it back and refreshes the scroll bars.
        DoStateChange(Bit(TS::tsThumbTracking));
        SetOffsetY(-bar->sliderPosition());
        break;
      case QAbstractSlider::SliderToMinimum: SetOffsetY(0); break;
      case QAbstractSlider::SliderToMaximum: SetOffsetY(-int32_t(FRoot->TotalHeight)); break;
      default: return;
    }
    // Qt has already moved the slider position for this action but not yet the value. The position
    // is set to the offset the tree really took, with signals blocked so that the bar does not
    // report it as another change.
    QSignalBlocker block(bar);
    bar->setSliderPosition(-FOffsetY);
  } else {
    int32_t sign = layoutDirection() == Qt::RightToLeft ? -1 : 1;
    int32_t page = ClientWidth() - FHeader->Columns().GetVisibleFixedWidth();
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: SetOffsetX(FOffsetX + sign * FScrollBarOptions->HorizontalIncrement); break;
      case QAbstractSlider::SliderSingleStepAdd: SetOffsetX(FOffsetX - sign * FScrollBarOptions->HorizontalIncrement); break;
      case QAbstractSlider::SliderPageStepSub: SetOffsetX(FOffsetX + sign * page); break;
      case QAbstractSlider::SliderPageStepAdd: SetOffsetX(FOffsetX - sign * page); break;
      case QAbstractSlider::SliderMove:
        DoStateChange(Bit(TS::tsThumbTracking));
        // Right to left the bar runs the other way. With a client width of 400 and a range of
        // 1000, position 600 gives offset 0 and position 0 gives -600.
        if (sign < 0) SetOffsetX(ClientWidth() - FRangeX + bar->sliderPosition());
        else SetOffsetX(-bar->sliderPosition());
        break;
      case QAbstractSlider::SliderToMinimum: SetOffsetX(0); break;
      case QAbstractSlider::SliderToMaximum: SetOffsetX(-FRangeX); break;
      default: return;
    }
    QSignalBlocker block(bar);
    // The slider goes back to the bar's present value, so that Qt's own step is not added to the
    // one the tree has made.
    bar->setSliderPosition(bar->value());
  }
}

void TBaseBrambleTree::ScrollBarReleased(Qt::Orientation orientation) {
  DoStateChange(0, Bit(TS::tsThumbTracking));
  if (orientation == Qt::Horizontal) {
    UpdateHorizontalScrollBar(false);
  } else {
    UpdateScrollBars(true);
    update();
  }
}

// ---------------------------------------------------------------------------------------------
// Keys and focus

void TBaseBrambleTree::keyPressEvent(QKeyEvent* e) {
  HideHint();
  TBrambleKeyMessage message = KeyMessage(*e);
  const QPointer<TBaseBrambleTree> alive(this);
  {
    // The inner block ends before the search starts, so the selection change of the key is
    // reported first. That report may destroy the tree, which is why alive is tested afterwards.
    TChangesHeld held(*this);
    HandleKeyDown(message);
  }
  e->accept();
  if (!alive) return;
  // The key's text goes to the incremental search just when handling the key left this state set;
  // it is cleared first, so one key makes one step.
  if (InState(TS::tsIncrementalSearchPending)) {
    DoStateChange(0, Bit(TS::tsIncrementalSearchPending));
    std::string text = message.Text;
    // Backspace is passed on as "\b" whatever text the platform gives for the key. Keys without
    // text make no step.
    if (e->key() == Qt::Key_Backspace) text = "\b";
    if (!text.empty()) IncrementalSearchStep(text);
  }
}

void TBaseBrambleTree::keyReleaseEvent(QKeyEvent* e) {
  HandleKeyUp(KeyMessage(*e));
  e->accept();
}

bool TBaseBrambleTree::focusNextPrevChild(bool next) {
  // With WantTabs the Tab key stays in the tree, where it moves the focused column.
  if (WantTabs) return false;
  return QAbstractScrollArea::focusNextPrevChild(next);
}

void TBaseBrambleTree::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  if (SelectionCount() > 0 || !FOptions->Has(PO::toGhostedIfUnfocused)) InvalidateTree();
}

void TBaseBrambleTree::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  HideHint();
  StopTimer(BrambleExpandTimer);
  StopTimer(BrambleScrollTimer);
  StopTimer(BrambleSearchTimer);
  // Buffer and last node are dropped together, so that typing after the focus returns starts a new
  // search.
  FSearchBuffer.clear();
  FLastSearchNode = nullptr;
  // With the focus gone, the matching button releases may go elsewhere, so button, tracking and
  // scroll states are ended here rather than left waiting.
  DoStateChange(0, Bits({TS::tsNodeHeightTracking, TS::tsNodeHeightTrackPending, TS::tsIncrementalSearching,
                         TS::tsLeftButtonDown, TS::tsMiddleButtonDown, TS::tsRightButtonDown, TS::tsScrolling,
                         TS::tsScrollPending, TS::tsDragPending}));
  CancelMode();
  if (SelectionCount() > 0 || !FOptions->Has(PO::toGhostedIfUnfocused)) InvalidateTree();
  else if (FFocusedNode) InvalidateNode(FFocusedNode);
}

void TBaseBrambleTree::CancelMode() {
  StopTimer(BrambleExpandTimer);
  StopTimer(BrambleScrollTimer);
  StopTimer(BrambleSearchTimer);
  FSearchBuffer.clear();
  FLastSearchNode = nullptr;
  // Read before the states are cleared, because the repaint is needed to remove a selection
  // rectangle that was on screen.
  bool band = InState(TS::tsDrawSelPending) || InState(TS::tsDrawSelecting);
  DoStateChange(0, Bits({TS::tsClearPending, TS::tsDrawSelPending, TS::tsDrawSelecting, TS::tsIncrementalSearching,
                         TS::tsDragPending}));
  if (band) InvalidateTree();
}

// ---------------------------------------------------------------------------------------------
// Size, creation, changes

void TBaseBrambleTree::resizeEvent(QResizeEvent* e) {
  // Showing or hiding a scroll bar resizes the viewport and brings a nested resize event. The
  // state marks the outer one, so the nested one gets the base handling alone.
  if (InState(TS::tsSizing)) {
    QAbstractScrollArea::resizeEvent(e);
    return;
  }
  bool entered = HandleAllocated() && !InState(TS::tsWindowCreating);
  if (entered) DoStateChange(Bit(TS::tsSizing));
  try {
    QAbstractScrollArea::resizeEvent(e);
    UpdateHeaderRect();
    if (entered && ClientHeight() > 0) {
      // This event carries a type but no sizes, so the header's handler must not treat it as a
      // QResizeEvent.
      QEvent sizeEvent(QEvent::Resize);
      FHeader->HandleMessage(&sizeEvent);
      // Needs the header rectangle updated above, as it compares that width with the last one. The
      // scroll bars follow because the columns may have changed width.
      FHeader->UpdateSpringColumns();
      UpdateScrollBars(true);
    }
  } catch (...) {
    if (entered) DoStateChange(0, Bit(TS::tsSizing));
    throw;
  }
  if (entered) DoStateChange(0, Bit(TS::tsSizing));
}

void TBaseBrambleTree::showEvent(QShowEvent* e) {
  QAbstractScrollArea::showEvent(e);
  // A widget can be shown many times; the set-up in CreateWnd runs for the first one.
  if (!FWindowCreated) {
    FWindowCreated = true;
    CreateWnd();
  }
}

void TBaseBrambleTree::CreateWnd() {
  DoStateChange(Bit(TS::tsWindowCreating));
  FHasWindow = true;
  DoStateChange(0, Bit(TS::tsWindowCreating));
  bool themes = FOptions->Has(PO::toThemeAware);
  if (themes) DoStateChange(Bit(TS::tsUseThemes));
  else DoStateChange(0, Bit(TS::tsUseThemes));
  AutoScale();
  if (FHeader->RecalculatePending()) {
    // RecalculateHeader returns without doing anything before the window exists, so a pending
    // request is carried out now. The forced auto-size reports the column's width even if it comes
    // out unchanged.
    FHeader->RecalculateHeader();
    if (FHeader->Has(HO::hoAutoResize)) FHeader->Columns().AdjustAutoSize(InvalidColumn, true);
  }
  UpdateScrollBars(true);
  UpdateHeaderRect();
}

void TBaseBrambleTree::DestroyHandle() {
  StopCacheValidation();
  StopTimer(5);
  StopTimer(6);
}

void TBaseBrambleTree::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  switch (e->type()) {
    case QEvent::EnabledChange:
      // The frame and the viewport are separate widgets, so each needs its own update.
      update();
      viewport()->update();
      break;
    case QEvent::PaletteChange:
      if (!FLoading && HandleAllocated()) InvalidateTree();
      break;
    case QEvent::FontChange:
      if (!FLoading) {
        AutoScale();
        if (HandleAllocated()) InvalidateTree();
      }
      if (FHeader->ParentFont()) {
        // QFontInfo describes the font really in use after matching, which can differ from the one
        // asked for, so the header follows what the tree paints with.
        QFontInfo info(font());
        FHeader->FontFamily = info.family().toStdString();
        FHeader->FontSize = float(info.pixelSize());
        FHeader->Invalidate();
      }
      break;
    case QEvent::LayoutDirectionChange: {
      // ReorderColumns starts from index order, so an arrangement made by moving columns is lost
      // when the direction changes.
      if (FOptions->Has(AO::toAutoBidiColumnOrdering))
        FHeader->Columns().ReorderColumns(layoutDirection() == Qt::RightToLeft);
      FHeader->Invalidate();
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// Hints

QWidget* TBaseBrambleTree::HintWindow() const { return FHintWindow; }

void TBaseBrambleTree::HideHint() {
  if (FHintWindow && FHintWindow->isVisible()) FHintWindow->hide();
  // During destruction the state is left alone, so that no state change is announced by a tree
  // that is going away.
  if (!FDestroying && InState(TS::tsHint)) DoStateChange(0, Bit(TS::tsHint));
}

// Decides whether a tip belongs at the point, then fills, measures and shows it. The result is
// true while a tip is up; refusals go through noHint, which hides the tip and forgets its area.
bool TBaseBrambleTree::ShowHintAt(TPoint client, TPoint global) {
  auto noHint = [&] {
    HideHint();
    FLastHintRect = TRect();
    return false;
  };
  // As long as the pointer stays in the area the visible tip was made for, the tip remains as it
  // is and is not rebuilt.
  if (FLastHintRect.Contains(client.X, client.Y) && FHintWindow && FHintWindow->isVisible()) return true;
  THitInfo hit;
  GetHitTestInfoAt(client.X, client.Y, true, hit);
  bool focusOk = hasFocus() || (window() && window()->isActiveWindow()) || QApplication::activeWindow() != nullptr ||
                 QGuiApplication::applicationState() == Qt::ApplicationActive;
  if (QWidget::mouseGrabber() || !ShowHint || InState(TS::tsDragging) || InState(TS::tsDrawSelPending) ||
      InState(TS::tsDrawSelecting) || InState(TS::tsPainting) || InState(TS::tsScrolling) ||
      HeaderInMouseState(*FHeader) || !focusOk)
    return noHint();

  THintData data;
  TRect cursorRect;
  TPoint hintPos = global;
  TBrambleTreeColumns& cols = FHeader->Columns();
  bool hintSet = false;
  if (cols.Count() > 0 && FHeader->Has(HO::hoShowHint) && FHeader->InHeader(client)) {
    int32_t left = 0, right = 0;
    TColumnIndex column = cols.GetColumnAndBounds(client, left, right, true);
    if (column < 0 || (QApplication::mouseButtons() & Qt::LeftButton)) return noHint();
    data.DefaultHint = cols[column]->Hint;
    if (data.DefaultHint.empty()) return noHint();
    cursorRect = TRect(left, 0, right, FHeader->Height());
    // The tip is kept below the header's bottom edge, so it does not cover the captions.
    hintPos.Y = std::max(hintPos.Y, viewport()->mapToGlobal(QPoint(0, cursorRect.Bottom)).y());
    data.Column = column;
    hintSet = true;
  } else if (HintMode == TBrambleHintMode::hmDefault) {
    // Just the part before the first '|' is shown. Without one, find returns npos and substr takes
    // the whole text.
    std::string text = Hint.substr(0, Hint.find('|'));
    if (text.empty()) return noHint();
    data.DefaultHint = text;
    cursorRect = TRect(0, 0, ClientWidth(), viewport()->height());
    hintSet = true;
  } else if (hit.HitNode && hit.HitColumn > InvalidColumn) {
    data.Node = hit.HitNode;
    data.Column = hit.HitColumn;
    data.Kind = DoGetHintKind(hit.HitNode, hit.HitColumn);
    if (data.Kind == TBrambleHintKind::vhkOwnerDraw) {
      DoGetHintSize(hit.HitNode, hit.HitColumn, data.HintRect);
      // An empty size from the owner means there is nothing to draw, and no tip appears.
      hintSet = !data.HintRect.IsEmpty();
    } else {
      hintSet = true;
    }
    if (hintSet) {
      int32_t left = 0, right = ClientWidth();
      if (cols.IsValidColumn(hit.HitColumn)) {
        TRect cell = GetDisplayRect(hit.HitNode, hit.HitColumn, false);
        left = cell.Left;
        right = cell.Right + 1;
        // A cell may run on over empty cells to its right, so their widths count as its own: 80
        // with an empty neighbour of 60 makes 140. The first cell with content ends the span.
        if (FOptions->Has(AO::toAutoSpanColumns))
          for (TColumnIndex c = cols.GetNextVisibleColumn(hit.HitColumn);
               c != InvalidColumn && DoGetCellIsEmpty(hit.HitNode, c); c = cols.GetNextVisibleColumn(c))
            right += cols[c]->Width();
      }
      if (HintMode != TBrambleHintMode::hmTooltip) {
        cursorRect = GetDisplayRect(hit.HitNode, hit.HitColumn, false);
        cursorRect.Left = left;
        cursorRect.Right = right;
        hintPos.Y = std::max(hintPos.Y, viewport()->mapToGlobal(QPoint(0, cursorRect.Bottom)).y()) + 2;
      } else {
        TRect r;
        bool shown = false;
        // A multiline node shows its tooltip whenever the pointer is on the label; a single line
        // just when part of its text is cut off.
        if (hit.HitNode->Has(NS::nsMultiline)) {
          if (hit.Has(HP::hiOnItemLabel)) {
            r = GetDisplayRect(hit.HitNode, hit.HitColumn, true);
            shown = true;
          }
        } else {
          r = GetDisplayRect(hit.HitNode, hit.HitColumn, true, true, true);
          TPoint margin = DoGetCellContentMargin(hit.HitNode, hit.HitColumn,
                                                 TBrambleCellContentMarginType::ccmtAllSides);
          bool inside = r.Contains(client.X, client.Y) && client.X >= left && client.X < right;
          // Cut off means past the cell or client edge on any side. With a client width of 300,
          // right at 201, a text ending at 205 and a margin of 4, 209 exceeds 200 and the tooltip
          // appears.
          shown = inside && (r.Right + margin.X > std::min(ClientWidth(), right - 1) || std::max(0, left) > r.Left ||
                             r.Bottom + margin.Y > viewport()->height() || r.Top < 0);
        }
        if (!shown) return noHint();
        // The tooltip is laid over the text's own place, so the full text seems to continue the
        // clipped one.
        QPoint topLeft = viewport()->mapToGlobal(QPoint(r.Left, r.Top));
        hintPos = TPoint{topLeft.x(), topLeft.y()};
        cursorRect = r;
      }
    }
  } else if (HintMode == TBrambleHintMode::hmHintAndDefault) {
    std::string text = Hint.substr(0, Hint.find('|'));
    if (text.empty()) return noHint();
    data.DefaultHint = text;
    cursorRect = TRect(0, 0, ClientWidth(), viewport()->height());
    hintSet = true;
  } else {
    return noHint();
  }
  if (!hintSet) return noHint();

  FLastHintRect = cursorRect;
  int maxWidth = 0;
  if (!data.DefaultHint.empty()) {
    data.Text = data.DefaultHint;
  } else {
    data.Text = HintMode == TBrambleHintMode::hmTooltip
                    ? DoGetNodeTooltip(data.Node, data.Column, data.LineBreakStyle)
                    : DoGetNodeHint(data.Node, data.Column, data.LineBreakStyle);
    if (data.LineBreakStyle == TBrambleTooltipLineBreakStyle::hlbDefault && data.Node &&
        data.Node->Has(NS::nsMultiline))
      data.LineBreakStyle = TBrambleTooltipLineBreakStyle::hlbForceMultiLine;
    // Forced wrapping uses the width of the node's label; in the other cases maxWidth stays 0 and
    // CalcHintRect picks the limit.
    if (data.LineBreakStyle == TBrambleTooltipLineBreakStyle::hlbForceMultiLine && data.Node)
      maxWidth = GetDisplayRect(data.Node, data.Column, true).Width();
  }
  bool ownerDrawn = data.Kind == TBrambleHintKind::vhkOwnerDraw && data.Node;
  if (data.Text.empty() && !ownerDrawn) return noHint();
  FHintData = data;
  // Made at the first tip and reused after that. The cast below relies on FHintWindow holding this
  // type.
  if (!FHintWindow) FHintWindow = new TBrambleTreeHintWindow(this);
  auto* window = static_cast<TBrambleTreeHintWindow*>(FHintWindow);
  // Node tooltips use the tree font (as the cell paints it); other hints the tooltip font.
  QFont hintFont = (data.Node && HintMode == TBrambleHintMode::hmTooltip) ? font() : QApplication::font("QTipLabel");
  window->setFont(hintFont);
  window->SetData(data, ownerDrawn);
  QRect geometry = CalcHintRect(maxWidth, data, hintPos, cursorRect);
  window->setGeometry(geometry);
  window->show();
  window->raise();
  DoStateChange(Bit(TS::tsHint));
  return true;
}

QRect TBaseBrambleTree::CalcHintRect(int maxWidth, const THintData& data, TPoint hintPos, const TRect& cursorRect) {
  // The owner's size is used just when the default kind is owner drawing as well; otherwise the
  // size comes from the text.
  if (data.Kind == TBrambleHintKind::vhkOwnerDraw && data.Node && DefaultHintKind() == TBrambleHintKind::vhkOwnerDraw)
    return QRect(hintPos.X, hintPos.Y, data.HintRect.Width(), data.HintRect.Height());
  QFont hintFont = (data.Node && HintMode == TBrambleHintMode::hmTooltip) ? font() : QApplication::font("QTipLabel");
  QFontMetrics metrics(hintFont);
  const int pad = 2 * TBrambleTreeHintWindow::Padding;
  QScreen* screen = QGuiApplication::screenAt(QPoint(hintPos.X, hintPos.Y));
  // The text wraps at the given width, else at half the screen, else at 600 when the point lies on
  // no screen.
  int limit = maxWidth > 0 ? maxWidth : (screen ? screen->availableGeometry().width() / 2 : 600);
  int flags = data.LineBreakStyle == TBrambleTooltipLineBreakStyle::hlbForceSingleLine ? 0 : int(Qt::TextWordWrap);
  QRect text = metrics.boundingRect(QRect(0, 0, limit, 100000), flags, QString::fromStdString(data.Text));
  // Room for the padding on both sides and the frame: a text of 100 by 14 gives a window of 107 by
  // 21.
  QRect r(hintPos.X, hintPos.Y, text.width() + pad + 1, text.height() + pad + 1);
  bool tooltip = data.Node && HintMode == TBrambleHintMode::hmTooltip;
  bool rtl = layoutDirection() == Qt::RightToLeft;
  {
    // A tooltip as wide as the tree or wider keeps its place, so that it still starts over the
    // text it completes.
    if (!tooltip || r.width() < width()) {
      QPoint origin = viewport()->mapToGlobal(QPoint(0, 0));
      if (!rtl) {
        if (r.left() < origin.x()) r.moveLeft(origin.x());
      } else if (tooltip) {
        int right = viewport()->mapToGlobal(QPoint(std::min(ClientWidth(), cursorRect.Right), 0)).x();
        if (r.left() < right - r.width()) r.moveLeft(right - r.width());
      } else {
        // Right to left the tip opens to the left of the pointer, reaching 20 pixels past it on
        // the right.
        r.moveLeft(r.left() - (r.width() - 20));
      }
    }
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Drag and drop

const char* TBaseBrambleTree::DragMimeType() { return "application/x-wardlight-tree-nodes"; }

void TBaseBrambleTree::StartNodeDrag() {
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  QByteArray payload;
  // The nodes travel as their addresses in hexadecimal, one per line, so the data means something
  // just inside this process and while those nodes exist.
  for (PBrambleNode n : GetSortedSelection(true)) payload += QByteArray::number(quintptr(n), 16) + '\n';
  mime->setData(DragMimeType(), payload);
  drag->setMimeData(mime);
  // Returns when the drag has ended. Qt disposes of the QDrag object, which owns the mime data.
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  // Covers a drag that ended outside the tree; if DropAt or DragLeft has finished it already, the
  // call returns at once.
  DragFinished();
}

TBrambleDropMode TBaseBrambleTree::ChooseDropMode(TPoint p, const THitInfo& hitInfo, const TRect& nodeRect) {
  if (!hitInfo.HitNode) return TBrambleDropMode::dmNowhere;
  if (hitInfo.Has(HP::hiOnItemLabel) || hitInfo.Has(HP::hiOnNormalIcon) || hitInfo.Has(HP::hiOnStateIcon) ||
      !FOptions->Has(PO::toShowDropmark))
    return TBrambleDropMode::dmOnNode;
  // The upper half means above, and the exact middle counts as below: for a row from 40 to 60, y =
  // 45 gives above and y = 50 gives below.
  return (nodeRect.Top + nodeRect.Bottom) / 2 > p.Y ? TBrambleDropMode::dmAbove : TBrambleDropMode::dmBelow;
}

// One step of a drag over the tree: scroll near an edge, find the node now under the pointer, then
// update the drop target, its marking and the expand timer.
void TBaseBrambleTree::DragOverTree(QObject* source, TShiftState keyState, TDragState dragState, TPoint pt) {
  FScrollDirections = AutoScrollDirections(pt.X, pt.Y);
  if (FScrollDirections) {
    auto has = [&](TScrollDirection d) { return (FScrollDirections & Bit(d)) != 0; };
    auto drop = [&](TScrollDirection d) { FScrollDirections = TScrollDirections(FScrollDirections & ~Bit(d)); };
    TPoint offsets{FOffsetX, FOffsetY};
    int32_t vStep = std::min<int32_t>(ClientHeight(), FScrollBarOptions->VerticalIncrement);
    if (has(TScrollDirection::sdUp)) {
      // At the end of the range a direction is removed instead of followed, so the scroll
      // directions do not ask for movement that is no longer possible.
      if (FOffsetY == 0) drop(TScrollDirection::sdUp);
      else offsets.Y += vStep;
    }
    if (has(TScrollDirection::sdDown)) {
      // The last row is in view when the visible bottom reaches the range: a client height of 300
      // at offset -700 meets a range of 1000.
      if (ClientHeight() - FOffsetY >= FRangeY) drop(TScrollDirection::sdDown);
      else offsets.Y -= vStep;
    }
    if (has(TScrollDirection::sdLeft)) {
      if (EffectiveOffsetX() == 0) drop(TScrollDirection::sdLeft);
      else offsets.X += FScrollBarOptions->HorizontalIncrement;
    }
    if (has(TScrollDirection::sdRight)) {
      if (ClientWidth() - EffectiveOffsetX() >= FRangeX) drop(TScrollDirection::sdRight);
      else offsets.X -= FScrollBarOptions->HorizontalIncrement;
    }
    // Scrolling comes before the hit test, so the target is the node under the pointer after the
    // move.
    ApplyOffsets(offsets, DefaultScrollUpdateFlags);
  }
  TShiftState shift = keyState;
  if (InState(TS::tsLeftButtonDown)) shift |= TShiftState(Bit(SS::ssLeft));
  if (InState(TS::tsMiddleButtonDown)) shift |= TShiftState(Bit(SS::ssMiddle));
  if (InState(TS::tsRightButtonDown)) shift |= TShiftState(Bit(SS::ssRight));
  THitInfo hit;
  GetHitTestInfoAt(pt.X, pt.Y, true, hit);
  TRect nodeRect = hit.HitNode ? GetDisplayRect(hit.HitNode, NoColumn, false) : TRect();
  TBrambleDropMode mode = ChooseDropMode(pt, hit, nodeRect);
  if (hit.HitNode != FDropTargetNode || mode != FLastDropMode) {
    FLastDropMode = mode;
    if (hit.HitNode == FDropTargetNode) {
      if (hit.HitNode) InvalidateNode(hit.HitNode);
    } else {
      // A new target restarts the wait, so a node opens just when the drag has rested on it for
      // AutoExpandDelay.
      StopTimer(BrambleExpandTimer);
      PBrambleNode old = FDropTargetNode;
      FDropTargetNode = hit.HitNode;
      if (FFocusedColumn == NoColumn) FFocusedColumn = FHeader->MainColumn();
      if (old) InvalidateNode(old);
      if (FDropTargetNode) {
        InvalidateNode(FDropTargetNode);
        if (FOptions->Has(AO::toAutoDropExpand) && FDropTargetNode->Has(NS::nsHasChildren))
          TreeSetTimer(this, BrambleExpandTimer, AutoExpandDelay);
      }
    }
  }
  viewport()->update();
  if (dragState == TDragState::dsDragLeave) return;
  (void)source;
  (void)shift;
}

void TBaseBrambleTree::DoDragExpand() {
  // Stopped first, so that the timer expands once per target. ToggleNode would close an open node,
  // hence the test for nsExpanded.
  StopTimer(BrambleExpandTimer);
  if (FDropTargetNode && FDropTargetNode->Has(NS::nsHasChildren) && !FDropTargetNode->Has(NS::nsExpanded)) {
    ToggleNode(FDropTargetNode);
    viewport()->update();
  }
}

bool TBaseBrambleTree::DoDragOver(QObject* source, TShiftState shift, TDragState state, TPoint pt,
                                  TBrambleDropMode mode) {
  // Without a handler the answer stays false, so a tree nobody prepared for drops refuses them.
  bool accept = false;
  if (OnDragOver) OnDragOver(this, source, shift, state, pt, mode, accept);
  return accept;
}

void TBaseBrambleTree::DoDragDrop(QObject* source, TShiftState shift, TPoint pt, TBrambleDropMode mode) {
  if (OnDragDrop) OnDragDrop(this, source, shift, pt, mode);
}

void TBaseBrambleTree::DragLeft() {
  // tsDragFinished takes over from tsDragging, so that DragFinished below still passes its opening
  // test and clears the button states.
  DoStateChange(Bit(TS::tsDragFinished), Bit(TS::tsDragging));
  StopTimer(BrambleExpandTimer);
  if (FDropTargetNode) InvalidateNode(FDropTargetNode);
  FDropTargetNode = nullptr;
  DoDragOver(nullptr, 0, TDragState::dsDragLeave, TPoint{}, FLastDropMode);
  DragFinished();
}

void TBaseBrambleTree::DropAt(QObject* source, TShiftState keyState, TPoint pt) {
  // Runs the move step once more, so that target and drop mode belong to the drop point and not to
  // the last move.
  DragOverTree(source, keyState, TDragState::dsDragMove, pt);
  StopTimer(BrambleExpandTimer);
  PBrambleNode target = FDropTargetNode;
  if (target) InvalidateNode(target);
  TShiftState shift = keyState;
  DoDragDrop(source, shift, pt, FLastDropMode);
  // The field is read again instead of using target, because the drop handler may have changed the
  // tree and its drop target.
  if (FDropTargetNode) InvalidateNode(FDropTargetNode);
  FDropTargetNode = nullptr;
  DoStateChange(Bit(TS::tsDragFinished));
  DragFinished();
}

void TBaseBrambleTree::DragFinished() {
  // Several paths end the same drag; after the first has cleared these states, later calls do
  // nothing.
  if (!InState(TS::tsDragging) && !InState(TS::tsDragFinished)) return;
  // The button that started the drag is released by the drag itself: its state ends here.
  DoStateChange(0, Bits({TS::tsUserDragObject, TS::tsDragging, TS::tsDragFinished, TS::tsLeftButtonDown,
                         TS::tsMiddleButtonDown, TS::tsRightButtonDown, TS::tsNodeHeightTracking,
                         TS::tsNodeHeightTrackPending}));
}
