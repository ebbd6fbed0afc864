// A string tree in a real window, for the row drag test under a real X server: shows six rows,
// tells where they are, moves the dragged rows where they are dropped and writes the order.
//
//   tree_row_drag_probe <folder>
//
// Writes <folder>/rows.txt once the window is on screen ("<text> <x> <y> <x2> <y2>" per row, in
// the window's coordinates: the middle of the text, and a point right of the text in the lower
// half of the row); <folder>/pressed once a press reached the tree, <folder>/dragging once its
// drag began, <folder>/over-below-echo once the drag is over Echo's lower half and the drop mark
// painted there; and <folder>/order.txt after each drop, painted ("<level> <text>" per node in
// tree order). Each file is written once the X server has what the window painted. Ends when
// <folder>/quit appears, or with its X session.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWindow>

#include <map>
#include <string>

#include "Branchwork.Core.h"

// The X11 platform plugin talks to the session bus; libdbus keeps a buffer of its own for the
// life of the process, and fontconfig its configuration: not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

namespace {

using PO = TBramblePaintOption;

bool WriteText(const QString& path, const QByteArray& text) {
  QString partial = path + ".part";
  QFile f(partial);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size()) return false;
  f.close();
  QFile::remove(path);
  return QFile::rename(partial, path);  // the reader never sees half a file
}

TBrambleNodeAttachMode AttachModeOf(TBrambleDropMode mode) {
  switch (mode) {
    case TBrambleDropMode::dmAbove: return TBrambleNodeAttachMode::amInsertBefore;
    case TBrambleDropMode::dmBelow: return TBrambleNodeAttachMode::amInsertAfter;
    case TBrambleDropMode::dmOnNode: return TBrambleNodeAttachMode::amAddChildLast;
    default: return TBrambleNodeAttachMode::amNoWhere;
  }
}

// Writes the file once the tree has painted and the X server has taken the paint, so that a
// screenshot taken after the file appears shows it.
void WritePainted(QWidget& window, const QString& path, const QByteArray& text) {
  window.repaint();
  QGuiApplication::sync();
  WriteText(path, text);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  const char* const names[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"};

  TBrambleStringTree tree;
  tree.setWindowTitle("Wardlight tree drag");
  tree.setFont(QFont("DejaVu Sans", 11));
  tree.resize(320, 240);
  tree.DragMode = TBrambleDragMode::dmAutomatic;
  tree.TreeOptions().SetPaintOptions(tree.TreeOptions().PaintOptions() | Bit(PO::toShowDropmark));
  // Rows are selected whole: a press anywhere on a row may start its drag.
  tree.TreeOptions().SetMiscOptions(tree.TreeOptions().MiscOptions() | Bit(TBrambleMiscOption::toFullRowDrag));

  std::map<PBrambleNode, std::string> texts;  // nodes keep their text wherever they go
  tree.OnInitNode = [&](TBaseBrambleTree*, PBrambleNode, PBrambleNode n, TBrambleNodeInitStates&) {
    texts[n] = names[n->Index % 6];
  };
  tree.OnGetText = [&](TBaseBrambleTree*, PBrambleNode n, TColumnIndex, TBrambleStringTextType type, std::string& s) {
    if (type == TBrambleStringTextType::ttNormal) s = texts[n];
  };
  bool overEcho = false;
  tree.OnDragOver = [&](TBaseBrambleTree* sender, QObject* source, TShiftState, TDragState, TPoint,
                        TBrambleDropMode mode, bool& accept) {
    accept = source == &tree;
    PBrambleNode target = sender->DropTargetNode();
    if (accept && !overEcho && target && texts[target] == "Echo" && mode == TBrambleDropMode::dmBelow) {
      overEcho = true;
      // Once the tree has painted its drop mark.
      QTimer::singleShot(0, &tree, [&tree, folder] { WritePainted(tree, folder.filePath("over-below-echo"), {}); });
    }
  };
  tree.OnDragDrop = [&](TBaseBrambleTree* sender, QObject*, TShiftState, TPoint, TBrambleDropMode mode) {
    PBrambleNode target = sender->DropTargetNode();
    TBrambleNodeAttachMode attach = AttachModeOf(mode);
    if (target && attach != TBrambleNodeAttachMode::amNoWhere)
      for (PBrambleNode n : sender->GetSortedSelection(true))
        if (n != target) sender->MoveTo(n, target, attach, false);
    QByteArray order;
    for (PBrambleNode n = sender->GetFirst(); n; n = sender->GetNext(n))
      order += QByteArray::number(sender->GetNodeLevel(n)) + ' ' + QByteArray::fromStdString(texts[n]) + '\n';
    // Once the drop has ended and the tree painted the rows where they now are.
    QTimer::singleShot(0, &tree, [&tree, folder, order] { WritePainted(tree, folder.filePath("order.txt"), order); });
  };
  // The drag's states in the log, for a run that goes wrong.
  using TS = TBrambleTreeState;
  tree.OnStateChange = [folder](TBaseBrambleTree*, TBrambleTreeStates enter, TBrambleTreeStates leave) {
    const TBrambleTreeStates watched = Bits({TS::tsLeftButtonDown, TS::tsDragPending, TS::tsDragging, TS::tsDragFinished});
    if ((enter | leave) & watched)
      qInfo("states: enter %llx leave %llx", (unsigned long long)(enter & watched), (unsigned long long)(leave & watched));
    if (enter & Bit(TS::tsLeftButtonDown)) WriteText(folder.filePath("pressed"), {});
    if (enter & Bit(TS::tsDragging)) WriteText(folder.filePath("dragging"), {});
  };
  tree.SetRootNodeCount(6);
  tree.show();

  bool told = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!told && tree.windowHandle() && tree.windowHandle()->isExposed()) {
      QByteArray rows;
      for (PBrambleNode n = tree.GetFirst(); n; n = n->NextSibling) {
        TRect label = tree.GetDisplayRect(n, NoColumn, true);
        TRect row = tree.GetDisplayRect(n, NoColumn, false);
        QPoint text = tree.viewport()->mapTo(&tree, QPoint((label.Left + label.Right) / 2, (row.Top + row.Bottom) / 2));
        QPoint beside = tree.viewport()->mapTo(&tree, QPoint(tree.viewport()->width() - 24, (row.Top + 3 * row.Bottom) / 4));
        rows += QByteArray::fromStdString(texts[n]);
        for (int v : {text.x(), text.y(), beside.x(), beside.y()}) rows += ' ' + QByteArray::number(v);
        rows += '\n';
      }
      told = WriteText(folder.filePath("rows.txt"), rows);
    }
    if (QFile::exists(folder.filePath("quit"))) app.quit();
  });
  poll.start(50);
  return app.exec();
}
