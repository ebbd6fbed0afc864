// A string tree in a real window, for the row drag test under a real X server: shows six rows,
// tells where they are, moves the dragged rows where they are dropped and writes the order.
//
//   tree_row_drag_probe <folder>
//
// Writes <folder>/rows.txt once the window is on screen ("<text> <x> <y> <x2> <y2>" per row, in
// the window's coordinates: the middle of the text, and a point right of the text in the lower
// half of the row), and
// <folder>/order.txt after each drop ("<level> <text>" per node in tree order). Ends when
// <folder>/quit appears, or after a minute.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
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
  tree.OnDragOver = [&](TBaseBrambleTree*, QObject* source, TShiftState, TDragState, TPoint, TBrambleDropMode,
                        bool& accept) { accept = source == &tree; };
  tree.OnDragDrop = [&](TBaseBrambleTree* sender, QObject*, TShiftState, TPoint, TBrambleDropMode mode) {
    PBrambleNode target = sender->DropTargetNode();
    TBrambleNodeAttachMode attach = AttachModeOf(mode);
    if (target && attach != TBrambleNodeAttachMode::amNoWhere)
      for (PBrambleNode n : sender->GetSortedSelection(true))
        if (n != target) sender->MoveTo(n, target, attach, false);
    QByteArray order;
    for (PBrambleNode n = sender->GetFirst(); n; n = sender->GetNext(n))
      order += QByteArray::number(sender->GetNodeLevel(n)) + ' ' + QByteArray::fromStdString(texts[n]) + '\n';
    WriteText(folder.filePath("order.txt"), order);
  };
  // The drag's states in the log, for a run that goes wrong.
  using TS = TBrambleTreeState;
  tree.OnStateChange = [](TBaseBrambleTree*, TBrambleTreeStates enter, TBrambleTreeStates leave) {
    const TBrambleTreeStates watched = Bits({TS::tsLeftButtonDown, TS::tsDragPending, TS::tsDragging, TS::tsDragFinished});
    if ((enter | leave) & watched)
      qInfo("states: enter %llx leave %llx", (unsigned long long)(enter & watched), (unsigned long long)(leave & watched));
  };
  tree.SetRootNodeCount(6);
  tree.show();

  QElapsedTimer lifetime;
  lifetime.start();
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
    if (QFile::exists(folder.filePath("quit")) || lifetime.elapsed() > 60000) app.quit();
  });
  poll.start(50);
  return app.exec();
}
