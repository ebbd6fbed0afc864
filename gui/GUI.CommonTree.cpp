#include "GUI.CommonTree.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cstring>

#include "Base.Classes.h"
#include "Base.SysUtils.h"
#include "General.Lang.h"
#include "GUI.Commands.h"

namespace GUI {

namespace {

using CTO = TCommonTreeOption;

constexpr TCommonTreeOptions Flag(CTO o) { return TCommonTreeOptions(1u << unsigned(o)); }

std::string TrimEnd(std::string s)
{
  size_t end = s.size();
  while (end > 0 && static_cast<unsigned char>(s[end - 1]) < 33)
    --end;
  s.resize(end);
  return s;
}

std::string Tr(const char* text) { return Language().Translate(text); }

}  // namespace

TBrambleStringTree::TBrambleStringTree(QWidget* parent) : ::TBrambleStringTree(parent)
{
  // Room for one object pointer per row; a double click on a column divider fits the column.
  SetNodeDataSize(int32_t(sizeof(void*)));
  Header().SetOptions(TBrambleHeaderOptions(Header().Options() | Bit(TBrambleHeaderOption::hoDblClickResize)));
}

TBrambleStringTree::~TBrambleStringTree() = default;

void TBrambleStringTree::SetCommonOptions(TCommonTreeOptions value)
{
  FCommonOptions = value;
  TCustomBrambleTreeOptions& options = TreeOptions();
  auto has = [value](CTO o) { return (value & Flag(o)) != 0; };
  if (has(CTO::ctoDragReorder)) {
    DragMode = TBrambleDragMode::dmAutomatic;
    options.SetAutoOptions(TBrambleAutoOptions(options.AutoOptions() & ~Bit(TBrambleAutoOption::toAutoDeleteMovedNodes)));
    options.SetMiscOptions(TBrambleMiscOptions(options.MiscOptions() | Bit(TBrambleMiscOption::toFullRowDrag)));
  }
  if (has(CTO::ctoSortHeader))
    Header().SetOptions(TBrambleHeaderOptions(Header().Options() | Bit(TBrambleHeaderOption::hoVisible) |
                                              Bit(TBrambleHeaderOption::hoHeaderClickAutoSort)));
  if (!has(CTO::ctoShowRoot))
    options.SetPaintOptions(TBramblePaintOptions(options.PaintOptions() & ~Bit(TBramblePaintOption::toShowRoot)));
  if (has(CTO::ctoCheckBoxes))
    options.SetMiscOptions(TBrambleMiscOptions(options.MiscOptions() | Bit(TBrambleMiscOption::toCheckSupport)));
  if (has(CTO::ctoMultiSelect))
    options.SetSelectionOptions(
        TBrambleSelectionOptions(options.SelectionOptions() | Bit(TBrambleSelectionOption::toMultiSelect)));
  if (has(CTO::ctoHeader))
    Header().SetOptions(TBrambleHeaderOptions(Header().Options() | Bit(TBrambleHeaderOption::hoVisible)));
}

void TBrambleStringTree::SetNodeObject(PBrambleNode node, void* object)
{
  void* data = GetNodeData(node);
  if (data != nullptr)
    std::memcpy(data, &object, sizeof(object));
}

void* TBrambleStringTree::GetNodeObject(PBrambleNode node)
{
  void* data = node != nullptr ? GetNodeData(node) : nullptr;
  if (data == nullptr)
    return nullptr;
  void* object = nullptr;
  std::memcpy(&object, data, sizeof(object));
  return object;
}

void TBrambleStringTree::GetTextLines(bool selectedOnly, std::vector<std::string>& lines, TColumnIndex column)
{
  const std::vector<PBrambleNode> nodes = selectedOnly ? SelectedNodes() : VisibleNodes(nullptr, true, false);
  const int columnCount = Header().Columns().Count();
  for (PBrambleNode node : nodes) {
    std::string line;
    if (column >= 0) {
      line = GetText(node, column);
    } else if (columnCount < 2) {
      line = GetText(node, 0);
    } else {
      for (TColumnIndex c = 0; c < columnCount; ++c) {
        if (c > 0)
          line += '\t';
        line += GetText(node, c);
      }
    }
    lines.push_back(TrimEnd(std::move(line)));
  }
}

void TBrambleStringTree::FitColumns()
{
  TBrambleTreeColumns& columns = Header().Columns();
  if (columns.Count() == 0)
    return;
  int32_t sum = 0;
  for (int i = 0; i < columns.Count(); ++i)
    if (columns[i]->Visible())
      sum += columns[i]->Width();
  const int32_t room = ClientWidth() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  if (sum != room) {
    const TColumnIndex last = columns.GetLastVisibleColumn();
    if (last >= 0)
      Header().ResizeColumns(room - sum, 0, last);
  }
}

void TBrambleStringTree::resizeEvent(QResizeEvent* e)
{
  ::TBrambleStringTree::resizeEvent(e);
  FitColumns();
}

int32_t TBrambleStringTree::DoCompare(PBrambleNode node1, PBrambleNode node2, TColumnIndex column)
{
  if (OnCompareNodes)
    return ::TBrambleStringTree::DoCompare(node1, node2, column);
  return CompareText(GetText(node1, column), GetText(node2, column));
}

QMenu* TBrambleStringTree::DoGetPopupMenu(PBrambleNode node, TColumnIndex column, TPoint p)
{
  QMenu* menu = ::TBrambleStringTree::DoGetPopupMenu(node, column, p);
  // A tree with its own menu shows that one, also when the menu key asks for a node's menu.
  if (menu != nullptr || PopupMenu != nullptr || (FCommonOptions & Flag(CTO::ctoCopyMenu)) == 0)
    return menu;
  if (FCopyMenu == nullptr) {
    FCopyMenu = new QMenu(this);
    QObject::connect(FCopyMenu, &QMenu::aboutToShow, this, [this] { UpdateCopyActions(); });
  }
  BuildCopyMenu(FCopyMenu);
  return FCopyMenu;
}

void TBrambleStringTree::AddCopyAction(QMenu* menu, const std::string& caption, int tag,
                                       void (TBrambleStringTree::*execute)(int),
                                       bool (TBrambleStringTree::*update)() const)
{
  QAction* action = new QAction(QString::fromStdString(caption), this);
  action->setData(tag);
  QObject::connect(action, &QAction::triggered, this, [this, execute, tag] {
    RunGuarded([this, execute, tag] { (this->*execute)(tag); });
  });
  FCopyUpdates.push_back([this, action, update] { action->setEnabled((this->*update)()); });
  FCopyActions.push_back(action);
  menu->addAction(action);
}

void TBrambleStringTree::BuildCopyMenu(QMenu* menu)
{
  if (FCopyMenuBuilt || menu == nullptr)
    return;
  if (!menu->actions().isEmpty())
    menu->addSeparator();
  QMenu* copy = menu->addMenu(QString::fromStdString(Tr("Copy")));
  QAction* copyItem = copy->menuAction();
  copyItem->setData(-1);
  FCopyUpdates.push_back([this, copyItem] { copyItem->setEnabled(HasSelection()); });
  AddCopyAction(copy, Tr("Copy Line"), -1, &TBrambleStringTree::CopySelected, &TBrambleStringTree::HasSelection);
  QAction* copyLine = FCopyActions.back();
  copyLine->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  copyLine->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(copyLine);  // the shortcut works while the tree has the focus
  TBrambleTreeColumns& columns = Header().Columns();
  if (columns.Count() >= 2) {
    copy->addSeparator();
    for (int i = 0; i < columns.Count(); ++i)
      AddCopyAction(copy, columns[i]->Text(), i, &TBrambleStringTree::CopySelected, &TBrambleStringTree::HasSelection);
  }
  AddCopyAction(menu, Tr("Copy All"), 0, &TBrambleStringTree::CopyAll, &TBrambleStringTree::HasRows);
  AddCopyAction(menu, Tr("Save to File") + "...", 0, &TBrambleStringTree::SaveToFile, &TBrambleStringTree::HasRows);
  FCopyMenuBuilt = true;
  UpdateCopyActions();
}

void TBrambleStringTree::UpdateCopyActions()
{
  for (const auto& update : FCopyUpdates)
    update();
}

namespace {

std::string JoinLines(const std::vector<std::string>& lines)
{
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace

void TBrambleStringTree::CopySelected(int tag)
{
  std::vector<std::string> lines;
  GetTextLines(true, lines, tag);
  QGuiApplication::clipboard()->setText(QString::fromStdString(Trim(JoinLines(lines))));
}

void TBrambleStringTree::CopyAll(int)
{
  std::vector<std::string> lines;
  GetTextLines(false, lines, -1);
  QGuiApplication::clipboard()->setText(QString::fromStdString(Trim(JoinLines(lines))));
}

void TBrambleStringTree::SaveToFile(int)
{
  TFileDialogSpec spec;
  spec.Save = true;
  spec.Owner = this;
  spec.Filter = Tr("Text files (*.txt)|*.txt|All files (*.*)|*.*");
  spec.DefaultExt = "txt";
  if (!ChooseFile(spec))
    return;
  std::vector<std::string> lines;
  GetTextLines(false, lines, -1);
  const std::string text = JoinLines(lines);
  TSafeFileStream file(spec.FileName);
  file.WriteBuffer(text.data(), text.size());
  file.Commit();
}

bool TBrambleStringTree::HasSelection() const { return SelectionCount() > 0; }

bool TBrambleStringTree::HasRows() const { return RootNodeCount() != 0; }

}  // namespace GUI
