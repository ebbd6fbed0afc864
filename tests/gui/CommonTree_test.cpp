// The program's lists: the behaviour set's options, row objects, the copy menu's clipboard
// texts and file, columns filling the width, sorting by cell text, and a list with its own menu.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "GUI.Commands.h"
#include "GUI.CommonTree.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"

namespace {

using CTO = GUI::TCommonTreeOption;
// Turns an option's position in the enum into its bit, so position 3 gives 8; sets are then joined
// with |.
constexpr GUI::TCommonTreeOptions Flag(CTO o) { return GUI::TCommonTreeOptions(1u << unsigned(o)); }

// Shows the menu a node asks for by recording it instead of running it.
class TRecordingTree : public GUI::TBrambleStringTree {
public:
  using GUI::TBrambleStringTree::TBrambleStringTree;
  void DoPopupMenu(PBrambleNode node, TColumnIndex column, TPoint p) override
  {
    // DoGetPopupMenu still makes the real choice, so Shown becomes null when the tree offers no
    // menu. Nothing is executed, which keeps a modal menu from holding up the test.
    ++PopupRequests;
    Shown = DoGetPopupMenu(node, column, p);
  }
  int PopupRequests = 0;
  QMenu* Shown = nullptr;
};

// A tree whose texts come from a table the tests fill. OnGetText turns a node into its original
// row number through rowOf, then looks up that row and column in texts. Tests call Columns, then
// Rows, and usually ShowAndOpenMenu before they use Choose or Action.
struct CommonTree : ::testing::Test {
  std::unique_ptr<TRecordingTree> t;
  // Keyed by original row and column; a cell with no entry reads as empty text.
  std::map<std::pair<uint32_t, TColumnIndex>, std::string> texts;
  std::map<PBrambleNode, uint32_t> rowOf;  // rows keep their texts when sorting renumbers them

  void SetUp() override
  {
    // Qt needs the application object before the first widget is made.
    guitest::EnsureApp();
    t = std::make_unique<TRecordingTree>();
    t->setFont(QFont("DejaVu Sans", 9));
    t->resize(520, 260);
    t->OnGetText = [this](TBaseBrambleTree*, PBrambleNode n, TColumnIndex c, TBrambleStringTextType type,
                          std::string& s) {
      // For other text types s keeps the value it came with.
      if (type != TBrambleStringTextType::ttNormal)
        return;
      // A node may be asked for its text before SetRows has recorded it; its Index then serves as
      // the row number.
      auto row = rowOf.find(n);
      auto it = texts.find({row != rowOf.end() ? row->second : n->Index, c});
      s = it != texts.end() ? it->second : "";
    };
  }
  void TearDown() override
  {
    // Chooser and error handler are global, and tests install lambdas that refer to their own
    // local variables. They must not stay installed once the test body has ended.
    SetFileChooser(nullptr);
    SetCommandErrorHandler(nullptr);
  }
  void Columns(std::initializer_list<const char*> names)
  {
    for (const char* name : names) {
      TBrambleTreeColumn* c = t->Header().Columns().Add();
      c->SetText(name);
      c->SetWidth(100);
    }
  }
  // Rows of cells "r<row>c<column>" with the given tails.
  void Rows(int count, int columns)
  {
    // The texts go in before the nodes exist, so a row asked for its text while being made finds
    // it. With 0 columns each row still gets one text, stored under column 0.
    for (int r = 0; r < count; ++r)
      for (int c = 0; c < std::max(columns, 1); ++c)
        texts[{uint32_t(r), columns == 0 ? 0 : c}] = "r" + std::to_string(r) + "c" + std::to_string(c);
    SetRows(count);
  }
  // Rebuilds rowOf after every change of the count made here, since the old node pointers may no
  // longer be valid. Index equals the order of creation at this point, because the new rows have
  // not been sorted yet.
  void SetRows(int count)
  {
    t->SetRootNodeCount(uint32_t(count));
    rowOf.clear();
    for (PBrambleNode n = t->GetFirstChild(t->RootNode()); n != nullptr; n = n->NextSibling)
      rowOf[n] = n->Index;
  }
  // Counts rows by their present place, hidden ones included, so after a sort Row(0) need not be
  // the row whose text starts with "r0". Past the last row the result is null.
  PBrambleNode Row(int i)
  {
    PBrambleNode n = t->GetFirstChild(t->RootNode());
    while (i-- > 0 && n != nullptr)
      n = n->NextSibling;
    return n;
  }
  // Brings the copy menu into being by a real right click, and leaves the tree with no selection.
  // Rows must exist already, as the click aims 5 pixels below the header, at the first one.
  void ShowAndOpenMenu()
  {
    t->SetCommonOptions(Flag(CTO::ctoCopyMenu) | Flag(CTO::ctoMultiSelect) | Flag(CTO::ctoHeader));
    t->show();
    QApplication::processEvents();
    t->Shown = nullptr;
    QPoint p(30, t->Header().Height() + 5);
    QTest::mouseClick(t->viewport(), Qt::RightButton, {}, p);
    // An ASSERT leaves this helper only; the calling test carries on after a failure here.
    ASSERT_NE(t->Shown, nullptr);
    ASSERT_EQ(t->Shown, t->CopyMenu());
    t->ClearSelection();  // the right click selected the row under it
  }
  // As the user does it: the menu opens (updating its items), then the item is chosen.
  void Choose(const std::string& text)
  {
    // The menu is never really opened, so its signal is sent by hand. Without it the items would
    // keep the enabled states of an earlier moment, and Qt ignores a trigger on a disabled action.
    emit t->CopyMenu()->aboutToShow();
    QAction* a = Action(text);
    ASSERT_NE(a, nullptr) << text;
    a->trigger();
  }
  // Searches depth first and returns the first match, or null. An item is compared before its
  // submenu is entered, so "Copy" finds the submenu's own entry and "Host" the column item inside
  // it. Called without a menu it needs the copy menu to exist.
  QAction* Action(const std::string& text, QMenu* menu = nullptr)
  {
    if (menu == nullptr)
      menu = t->CopyMenu();
    for (QAction* a : menu->actions()) {
      if (a->text().toStdString() == text)
        return a;
      if (a->menu() != nullptr)
        if (QAction* inner = Action(text, a->menu()))
          return inner;
    }
    return nullptr;
  }
  static std::string Clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }
  // Binary mode keeps line breaks as they were written. A file that cannot be opened reads as
  // empty text.
  static std::string ReadFile(const std::filesystem::path& path)
  {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(CommonTree, EachFlagAddsItsOptionsAndClearingTakesNothingBack)
{
  using HO = TBrambleHeaderOption;
  // The effect is tested three times on one tree: absent at first, present once the flag is set,
  // and still present after all flags are cleared.
  struct Case {
    CTO flag;
    std::function<bool(TRecordingTree&)> effect;
  };
  const std::vector<Case> cases = {
      {CTO::ctoDragReorder,
       [](TRecordingTree& x) {
         // One flag changes three settings, and one of them is switched off rather than on.
         return x.DragMode == TBrambleDragMode::dmAutomatic &&
                !x.TreeOptions().Has(TBrambleAutoOption::toAutoDeleteMovedNodes) &&
                x.TreeOptions().Has(TBrambleMiscOption::toFullRowDrag);
       }},
      {CTO::ctoSortHeader,
       [](TRecordingTree& x) { return x.Header().Has(HO::hoVisible) && x.Header().Has(HO::hoHeaderClickAutoSort); }},
      {CTO::ctoCheckBoxes, [](TRecordingTree& x) { return x.TreeOptions().Has(TBrambleMiscOption::toCheckSupport); }},
      {CTO::ctoMultiSelect,
       [](TRecordingTree& x) { return x.TreeOptions().Has(TBrambleSelectionOption::toMultiSelect); }},
      {CTO::ctoHeader,
       [](TRecordingTree& x) { return x.Header().Has(HO::hoVisible) && !x.Header().Has(HO::hoHeaderClickAutoSort); }},
  };
  for (const Case& c : cases) {
    TRecordingTree fresh;
    EXPECT_FALSE(c.effect(fresh)) << int(c.flag);
    // ctoShowRoot goes along with each flag because setting options without it removes the root
    // lines.
    fresh.SetCommonOptions(Flag(c.flag) | Flag(CTO::ctoShowRoot));
    EXPECT_EQ(fresh.CommonOptions(), Flag(c.flag) | Flag(CTO::ctoShowRoot));
    EXPECT_TRUE(c.effect(fresh)) << int(c.flag);
    EXPECT_TRUE(fresh.TreeOptions().Has(TBramblePaintOption::toShowRoot)) << int(c.flag);
    fresh.SetCommonOptions(0);
    EXPECT_TRUE(c.effect(fresh)) << "cleared " << int(c.flag);
  }
  // Without ctoShowRoot the root lines go; a double click on a divider fits the column.
  TRecordingTree plain;
  EXPECT_TRUE(plain.TreeOptions().Has(TBramblePaintOption::toShowRoot));
  EXPECT_TRUE(plain.Header().Has(HO::hoDblClickResize));
  plain.SetCommonOptions(Flag(CTO::ctoHeader));
  EXPECT_FALSE(plain.TreeOptions().Has(TBramblePaintOption::toShowRoot));
}

TEST_F(CommonTree, RowsCarryAnObjectPointer)
{
  Rows(3, 0);
  int a = 1, b = 2;
  EXPECT_EQ(t->GetNodeObject(Row(0)), nullptr);
  // The tree stores the bare pointer and does not own the object: a and b are local variables
  // here. Row 1 stays null between its two neighbours.
  t->SetNodeObject(Row(0), &a);
  t->SetNodeObject(Row(2), &b);
  EXPECT_EQ(t->GetNodeObject<int>(Row(0)), &a);
  EXPECT_EQ(t->GetNodeObject(Row(1)), nullptr);
  EXPECT_EQ(t->GetNodeObject<int>(Row(2)), &b);
  EXPECT_EQ(t->GetNodeObject(nullptr), nullptr);
  t->SetNodeObject(Row(0), nullptr);
  EXPECT_EQ(t->GetNodeObject(Row(0)), nullptr);
}

TEST_F(CommonTree, CopyLineAndColumnItemsPutTheSelectedRowsOnTheClipboard)
{
  Columns({"Name", "Host", "Notes"});
  Rows(4, 3);
  texts[{3, 2}] = "";     // an empty last cell leaves no tab behind
  texts[{1, 2}] = "x  ";  // nor do trailing blanks
  ShowAndOpenMenu();
  // The helper cleared the selection, so exactly rows 1 and 3 are copied, in tree order.
  t->SetSelected(Row(1), true);
  t->SetSelected(Row(3), true);
  Choose("Copy Line");
  EXPECT_EQ(Action("Copy Line")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
  // Cells are joined by tabs and rows by line breaks, with none after the last row. Row 3 would be
  // "r3c0", "r3c1" and an empty cell; the tab before the empty cell is trimmed away.
  EXPECT_EQ(Clipboard(), "r1c0\tr1c1\tx\nr3c0\tr3c1");

  // Each column item carries its column's index as data: Host is the second column, hence 1.
  EXPECT_EQ(Action("Host")->data().toInt(), 1);
  Choose("Host");
  EXPECT_EQ(Clipboard(), "r1c1\nr3c1");

  // The shortcut works while the list has the focus.
  QGuiApplication::clipboard()->clear();
  t->setFocus();
  QTest::keyClick(t.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Clipboard(), "r1c0\tr1c1\tx\nr3c0\tr3c1");
}

TEST_F(CommonTree, MenuItemsInOrderAndTheirEnabledStates)
{
  Columns({"Name", "Host"});
  Rows(2, 2);
  ShowAndOpenMenu();
  std::vector<std::string> top, sub;
  for (QAction* a : t->CopyMenu()->actions())
    top.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  EXPECT_EQ(top, (std::vector<std::string>{"Copy", "Copy All", "Save to File..."}));
  for (QAction* a : Action("Copy")->menu()->actions())
    sub.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  EXPECT_EQ(sub, (std::vector<std::string>{"Copy Line", "-", "Name", "Host"}));

  // Rows exist but none is selected, so the items for the selection are off while Copy All is on.
  emit t->CopyMenu()->aboutToShow();
  EXPECT_FALSE(Action("Copy")->isEnabled());  // nothing selected
  EXPECT_FALSE(Action("Copy Line")->isEnabled());
  EXPECT_TRUE(Action("Copy All")->isEnabled());
  t->SetSelected(Row(0), true);
  // Removing all rows shows that Copy All and Save depend on there being rows at all.
  t->SetRootNodeCount(0);
  emit t->CopyMenu()->aboutToShow();
  EXPECT_FALSE(Action("Copy All")->isEnabled());
  EXPECT_FALSE(Action("Save to File...")->isEnabled());

  // The menu is filled once; asking again returns the same menu.
  const int count = int(t->CopyMenu()->actions().size());
  // The menu is offered even with no node and no column, as for a click on empty space.
  QMenu* again = t->DoGetPopupMenu(nullptr, NoColumn, TPoint{});
  EXPECT_EQ(again, t->CopyMenu());
  EXPECT_EQ(int(again->actions().size()), count);
}

TEST_F(CommonTree, CopyAllAndSaveSkipHiddenRows)
{
  Columns({"Name", "Host", "Port"});
  Rows(4, 3);
  ShowAndOpenMenu();
  t->SetVisible(Row(2), false);
  Choose("Copy All");
  EXPECT_EQ(Clipboard(), "r0c0\tr0c1\tr0c2\nr1c0\tr1c1\tr1c2\nr3c0\tr3c1\tr3c2");

  wltest::TempDir dir;
  std::string filter;
  SetFileChooser([&](TFileDialogSpec& spec) {
    EXPECT_TRUE(spec.Save);
    filter = spec.Filter;
    // The name is given without an extension, yet the file read back below is hosts.txt: the
    // extension is added after the chooser returns.
    spec.FileName = (dir / "hosts").string();
    return true;
  });
  Choose("Save to File...");
  EXPECT_EQ(filter, "Text files (*.txt)|*.txt|All files (*.*)|*.*");
  // Every line ends with a line break; no byte-order mark.
  EXPECT_EQ(ReadFile(dir / "hosts.txt"), "r0c0\tr0c1\tr0c2\nr1c0\tr1c1\tr1c2\nr3c0\tr3c1\tr3c2\n");

  // A file that cannot be made is reported and the program goes on.
  std::string error;
  SetCommandErrorHandler([&](const std::string& message) { error = message; });
  SetFileChooser([&](TFileDialogSpec& spec) {
    // The folder does not exist, so opening the file fails; saving must not create the folder
    // either.
    spec.FileName = (dir / "missing" / "out.txt").string();
    return true;
  });
  Choose("Save to File...");
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

  // A cancelled dialog writes nothing.
  SetFileChooser([](TFileDialogSpec&) { return false; });
  // The first save left this file behind, and it would make the check below fail even if the
  // cancelled save wrote nothing.
  std::filesystem::remove(dir / "hosts.txt");
  Choose("Save to File...");
  EXPECT_FALSE(std::filesystem::exists(dir / "hosts.txt"));
}

TEST_F(CommonTree, WithoutColumnsTheMainTextIsCopied)
{
  Rows(3, 0);
  ShowAndOpenMenu();
  // No column items under Copy with fewer than two columns.
  std::vector<std::string> sub;
  for (QAction* a : Action("Copy")->menu()->actions())
    sub.push_back(a->text().toStdString());
  // The exact match also proves that no separator is left under Copy Line.
  EXPECT_EQ(sub, std::vector<std::string>{"Copy Line"});
  t->SetSelected(Row(0), true);
  t->SetSelected(Row(2), true);
  Choose("Copy Line");
  EXPECT_EQ(Clipboard(), "r0c0\nr2c0");
  std::vector<std::string> lines;
  // Rows 0 and 2 are still selected, but row 1 is returned too: false asks for all rows, not just
  // the selected ones.
  t->GetTextLines(false, lines, -1);
  EXPECT_EQ(lines, (std::vector<std::string>{"r0c0", "r1c0", "r2c0"}));
}

TEST_F(CommonTree, VisibleColumnsFillTheClientWidthLessOneScrollBar)
{
  Columns({"Name", "Host", "Hidden", "Grade"});
  t->Header().Columns()[2]->SetVisible(false);
  t->Header().Columns()[3]->SetMinWidth(40);
  t->SetCommonOptions(Flag(CTO::ctoHeader));
  Rows(2, 4);
  t->show();
  // One scroll bar's width is kept free even though two rows need no bar. With a client width of
  // 520 and a bar of 16, the three visible columns would share 504.
  const int bar = t->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, t.get());
  auto visibleSum = [this] {
    int sum = 0;
    for (int i = 0; i < t->Header().Columns().Count(); ++i)
      if (t->Header().Columns()[i]->Visible())
        sum += t->Header().Columns()[i]->Width();
    return sum;
  };
  // Going up to 800 and then down to 400 checks that columns shrink as well as grow.
  for (int width : {520, 800, 400}) {
    t->resize(width, 260);
    QApplication::processEvents();
    EXPECT_EQ(visibleSum(), t->ClientWidth() - bar) << width;
    EXPECT_EQ(t->Header().Columns()[2]->Width(), 100) << width;  // hidden columns keep their width
  }
  // Narrower than the minimum widths: the columns stop at them.
  t->resize(60, 260);
  QApplication::processEvents();
  // Three columns cannot fit into 60 pixels, so the sum no longer matches the client width and
  // only the minimum is checked.
  EXPECT_GE(t->Header().Columns()[3]->Width(), 40);
}

TEST_F(CommonTree, WithoutComparisonRowsSortByCellTextIgnoringAsciiCase)
{
  Columns({"Name"});
  const std::vector<std::string> names = {"beta", "Alpha", "alpha2", "ALPHA", "b", "Beta", "\xC3\xA9t\xC3\xA9"};
  for (size_t i = 0; i < names.size(); ++i)
    texts[{uint32_t(i), 0}] = names[i];
  SetRows(int(names.size()));
  // "beta" (row 0) and "Beta" (row 5) compare as equal and stay in that order, as do "Alpha" (row
  // 1) and "ALPHA" (row 3).
  t->SortTree(0, TSortDirection::sdAscending);
  std::vector<std::string> order;
  // Sorting renumbers Index, so the texts are found through rowOf. Looked up by Index they would
  // read in the original order however the nodes were sorted.
  for (PBrambleNode n = t->GetFirst(); n != nullptr; n = t->GetNext(n))
    order.push_back(t->GetText(n, 0));
  // Equal texts keep their order; a common prefix puts the shorter first; non-ASCII bytes last.
  EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "ALPHA", "alpha2", "b", "beta", "Beta", names[6]}));
  // With a handler, the handler decides.
  t->OnCompareNodes = [this](TBaseBrambleTree*, PBrambleNode a, PBrambleNode b, TColumnIndex, int32_t& result) {
    // A negative result puts a first. Sorting by the original row numbers undoes the first sort,
    // so the texts come back as in names.
    result = int32_t(rowOf[a]) - int32_t(rowOf[b]);  // the order the rows were made in
  };
  t->SortTree(0, TSortDirection::sdAscending);
  order.clear();
  for (PBrambleNode n = t->GetFirst(); n != nullptr; n = t->GetNext(n))
    order.push_back(t->GetText(n, 0));
  EXPECT_EQ(order, names);
}

TEST_F(CommonTree, AListWithItsOwnMenuNeverShowsTheCopyMenu)
{
  Columns({"Name", "Host"});
  Rows(3, 2);
  QMenu own;
  own.addAction("Own");
  // The menu is a local variable and the fixture's tree outlives it, so the pointer is cleared
  // again before the test ends.
  t->PopupMenu = &own;
  t->SetCommonOptions(Flag(CTO::ctoCopyMenu) | Flag(CTO::ctoHeader));
  t->show();
  QApplication::processEvents();
  QTest::mouseClick(t->viewport(), Qt::RightButton, {}, QPoint(30, t->Header().Height() + 5));
  t->setFocus();
  t->SetFocusedNode(Row(1));
  // The menu key is a second way to ask for a menu, besides the right click.
  QTest::keyClick(t.get(), Qt::Key_Menu);
  EXPECT_EQ(t->Shown, nullptr);
  // The copy menu is not even built while the list has a menu of its own.
  EXPECT_EQ(t->CopyMenu(), nullptr);
  // Without ctoCopyMenu there is no built-in menu either.
  t->PopupMenu = nullptr;
  t->SetCommonOptions(Flag(CTO::ctoHeader));
  EXPECT_EQ(t->DoGetPopupMenu(Row(0), 0, TPoint{}), nullptr);
}

}  // namespace
