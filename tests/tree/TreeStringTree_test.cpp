// The string tree: default and static texts, shortening against word wrap, spanning empty
// cells, case-sensitive search, the width cache across font changes, the remembered selection,
// the double click of the published tree, and the owner-drawn draw tree.
#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Branchwork.Core.h"
#include "Quillon.Color.h"
#include "Quillon.DrawingCanvas.h"

namespace {

using PO = TBramblePaintOption;
using SO = TBrambleSelectionOption;
using AO = TBrambleAutoOption;
using NS = TBrambleNodeState;
using HP = THitPosition;

// Exercises the string tree in a real, shown widget by feeding it texts through events and
// observing what it paints. The fixture's OnDrawText handler records each drawn cell as a Drawn
// entry, while UseTexts installs an OnGetText handler that reads the texts and statics maps. The
// maps are consulted when the event fires, so a test may fill them after creating the nodes, as
// long as it does so before painting or measuring. Checks then read the recorded entries after
// Repaint, count dark pixels in a grabbed picture, or call the tree's measuring and search methods
// directly. The default text and the draw tree are tested on trees of their own.
struct Drawn {
  PBrambleNode Node;
  TColumnIndex Column;
  std::string Text;
  TRect Rect;
};

struct StringTree : ::testing::Test {
  TBrambleStringTree t;
  std::map<std::pair<uint32_t, TColumnIndex>, std::string> texts;
  std::map<uint32_t, std::string> statics;
  std::vector<Drawn> drawn;

  void SetUp() override {
    t.setFont(QFont("DejaVu Sans", 9));
    t.resize(400, 240);
    t.show();
    // Handles the pending show and paint events before OnDrawText is set, so that first painting
    // does not end up in drawn.
    QApplication::processEvents();
    // The handler leaves its last argument as it came, so the text is still painted and the pixel
    // counts have something to find.
    t.OnDrawText = [this](TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode n, TColumnIndex c,
                          const std::string& s, const TRect& r, bool&) { drawn.push_back({n, c, s, r}); };
  }
  void UseTexts() {
    t.OnGetText = [this](TBaseBrambleTree*, PBrambleNode n, TColumnIndex c, TBrambleStringTextType type,
                         std::string& s) {
      // A node without a static entry keeps the string it was offered, whereas a missing normal
      // text becomes empty below and so hides the default text.
      if (type == TBrambleStringTextType::ttStatic) {
        auto it = statics.find(n->Index);
        if (it != statics.end()) s = it->second;
        return;
      }
      // The key is the node's index among its siblings, so the map suits top-level nodes. Trees
      // without columns ask with NoColumn, trees with columns from 0 up.
      auto it = texts.find({n->Index, c});
      s = it != texts.end() ? it->second : "";
    };
  }
  void Columns(std::initializer_list<int> widths) {
    for (int w : widths) t.Header().Columns().Add()->SetWidth(w);
    t.Header().SetOptions(t.Header().Options() | Bit(TBrambleHeaderOption::hoVisible));
  }
  void Repaint() {
    // repaint() paints before it returns, so with the list cleared first, drawn holds exactly the
    // cells of this one painting.
    drawn.clear();
    t.viewport()->repaint();
  }
  QImage Grab() { return t.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  static int Ink(const QImage& img, QRect r) {
    int n = 0;
    // Clipping to the picture keeps pixel() within its valid coordinates when a test asks for a
    // strip wider than the viewport.
    r = r.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (qGray(img.pixel(x, y)) < 160) ++n;
    return n;
  }
  PBrambleNode Top(int i) {
    PBrambleNode n = t.GetFirstChild(t.RootNode());
    while (i-- > 0 && n) n = n->NextSibling;
    // Null when there are fewer than i + 1 top-level nodes: with two nodes, Top(2) steps off the
    // end and returns null.
    return n;
  }
  // Adds to the options already set and never clears one, so a test that wants an option off has
  // to mask it out itself.
  void Auto(uint64_t set) { t.TreeOptions().SetAutoOptions(TBrambleAutoOptions(t.TreeOptions().AutoOptions() | set)); }
};

TEST_F(StringTree, WithoutTextEventEveryCellShowsDefaultTextAndNoStaticText) {
  t.SetRootNodeCount(2);
  EXPECT_EQ(t.DefaultText(), "Node");
  EXPECT_EQ(t.GetText(Top(0), NoColumn), "Node");
  EXPECT_EQ(t.GetStaticText(Top(0), NoColumn), "");
  Repaint();
  // Without columns a row is a single cell, so two nodes give two entries.
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].Text, "Node");
  t.SetDefaultText("Host");
  Repaint();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn[0].Text, "Host");
  // The options are the string tree's, static text off by default.
  EXPECT_EQ(t.StringTreeOptions().StringOptions(), Bit(TBrambleStringOption::toAutoAcceptEditChange));
}

TEST_F(StringTree, TooLongTextIsShortenedButMultiLineNodeWraps) {
  UseTexts();
  Columns({90, 200});
  t.SetRootNodeCount(3);
  const std::string longText = "certificate.example.org expires soon";
  texts[{0, 0}] = longText;
  texts[{1, 0}] = longText;
  texts[{2, 0}] = "short";
  // Rows 0 and 1 hold the same 36 characters in a 90-pixel column. This flag alone decides that
  // one is wrapped and the other shortened.
  Top(1)->Include(NS::nsMultiline);
  Repaint();
  std::map<uint32_t, std::string> firstColumn;
  // Keys the texts 0, 1, 2 in the order they were painted, which relies on rows being painted from
  // top to bottom. The empty cells of column 1 are skipped.
  for (const Drawn& d : drawn)
    if (d.Column == 0) firstColumn[uint32_t(firstColumn.size())] = d.Text;
  ASSERT_EQ(firstColumn.size(), 3u);
  const std::string ellipsis = "\xE2\x80\xA6";
  EXPECT_NE(firstColumn[0], longText);
  // The ellipsis is three bytes in UTF-8, so the last three bytes are compared. On a text shorter
  // than that the subtraction would wrap and substr would throw.
  EXPECT_EQ(firstColumn[0].substr(firstColumn[0].size() - ellipsis.size()), ellipsis);
  EXPECT_EQ(firstColumn[1], longText);  // multi-line: wrapped, never shortened
  EXPECT_EQ(firstColumn[2], "short");
  // The shortening event may supply its own text.
  t.OnShortenString = [](TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, TColumnIndex, const std::string&,
                         int32_t, std::string& result, bool& done) {
    result = "cut";
    // Setting done makes the tree take result as it is, with no ellipsis added. Row 0 is the first
    // cell painted and does not fit, so drawn[0] shows it.
    done = true;
  };
  Repaint();
  EXPECT_EQ(drawn[0].Text, "cut");
}

TEST_F(StringTree, StaticTextFollowsNormalTextExceptCentredOrMultiLine) {
  UseTexts();
  t.SetRootNodeCount(2);
  texts[{0, NoColumn}] = "AB";
  texts[{1, NoColumn}] = "AB";
  statics[0] = "MMMMMM";
  statics[1] = "MMMMMM";
  Top(1)->Include(NS::nsMultiline);
  auto inkOf = [&](int row, int x0, int x1) {
    QImage img = Grab();
    // Rows are 25 pixels high. The strip leaves out 4 pixels at the top and 4 at the bottom, so
    // row 1 is searched from y 29 to 45.
    return Ink(img, QRect(x0, row * 25 + 4, x1 - x0, 17));
  };
  // Off: only the short normal text near the left.
  EXPECT_EQ(inkOf(0, 60, 200), 0);
  t.StringTreeOptions().SetStringOptions(Bit(TBrambleStringOption::toShowStaticText));
  QApplication::processEvents();
  EXPECT_GT(inkOf(0, 60, 200), 40);  // right of the normal text
  EXPECT_EQ(inkOf(1, 60, 200), 0);   // never for a multi-line node
  // The extra width is the room the static text takes beside the normal one, and it drops to 0 as
  // soon as the text is centred.
  EXPECT_GT(t.DoGetNodeExtraWidth(Top(0), NoColumn), 30);
  t.SetAlignment(TAlignment::taCenter);
  QApplication::processEvents();
  EXPECT_EQ(t.DoGetNodeExtraWidth(Top(0), NoColumn), 0);
  // The view is 400 pixels wide, so a centred "AB" lies near x 200 and the ranges 0 to 150 and 250
  // to 400 must stay blank.
  EXPECT_EQ(inkOf(0, 0, 150) + inkOf(0, 250, 400), 0);  // centred: only "AB" in the middle
  t.SetAlignment(TAlignment::taRightJustify);
  QApplication::processEvents();
  EXPECT_GT(inkOf(0, 200, 360), 40);  // left of the right-aligned normal text
  EXPECT_EQ(inkOf(0, 0, 150), 0);
}

TEST_F(StringTree, SearchIsACaseSensitivePrefixMatch) {
  UseTexts();
  t.SetRootNodeCount(3);
  texts[{0, NoColumn}] = "abc";
  texts[{1, NoColumn}] = "Abc";
  texts[{2, NoColumn}] = "xAb";
  // A result of 0 means a match. "abc" fails on case, "xAb" because the match is not at the start,
  // and "Abcd" because it is longer than the text; an empty search matches.
  struct Case { int node; const char* search; int32_t result; };
  for (const Case& c : {Case{0, "Ab", 1}, Case{1, "Ab", 0}, Case{2, "Ab", 1}, Case{1, "Abcd", 1}, Case{1, "", 0}})
    EXPECT_EQ(t.DoIncrementalSearch(Top(c.node), c.search), c.result) << c.node << " " << c.search;
  // Typing reaches the node through the tree's own search.
  t.IncrementalSearch = TBrambleIncrementalSearch::isAll;
  // The two steps add up to "Ab", which row 1 alone begins with.
  t.IncrementalSearchStep("A");
  t.IncrementalSearchStep("b");
  EXPECT_EQ(t.FocusedNode(), Top(1));
}

TEST_F(StringTree, LongTextSpansFollowingEmptyCells) {
  UseTexts();
  Columns({80, 80, 80, 80});
  t.SetRootNodeCount(2);
  const std::string longText = "a long host name that needs room";
  texts[{0, 0}] = longText;
  texts[{1, 0}] = longText;
  texts[{1, 2}] = "x";  // row 1: column 1 empty, column 2 not
  Auto(Bit(AO::toAutoSpanColumns));
  Repaint();
  std::vector<Drawn> row0, row1;
  // Splits the cells by row. Anything not in the first row goes to row1, which is right because
  // there are just two nodes.
  for (const Drawn& d : drawn) (d.Node == Top(0) ? row0 : row1).push_back(d);
  ASSERT_EQ(row0.size(), 1u);  // columns 1-3 were taken into the first cell
  EXPECT_EQ(row0[0].Text, longText);
  // Four columns of 80 give 320 pixels, and margins and indent come off that. More than 240 can be
  // reached only if the last column was taken in too.
  EXPECT_GT(row0[0].Rect.Width(), 240);
  ASSERT_EQ(row1.size(), 2u);  // spans column 1 and stops at column 2, which takes column 3
  EXPECT_GT(row1[0].Rect.Width(), 100);  // two columns less margins and indent
  EXPECT_LT(row1[0].Rect.Width(), 160);
  EXPECT_EQ(row1[1].Text, "x");
  // Without the option every cell keeps its own width.
  t.TreeOptions().SetAutoOptions(TBrambleAutoOptions(t.TreeOptions().AutoOptions() & ~Bit(AO::toAutoSpanColumns)));
  Repaint();
  // Back to a single column of 80, and less than that because of the margins and the indent.
  EXPECT_LT(drawn[0].Rect.Width(), 80);
}

TEST_F(StringTree, WidthIsCachedInTheMainColumnAndMeasuredAgainAfterAFontChange) {
  UseTexts();
  t.SetRootNodeCount(1);
  texts[{0, NoColumn}] = "measured text";
  int measures = 0;
  // Counts the measurements and leaves the width alone, so the values compared below are the
  // tree's own.
  t.OnMeasureTextWidth = [&](TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, TColumnIndex, const std::string&,
                             int32_t&) { ++measures; };
  int32_t w9 = t.DoGetNodeWidth(Top(0), NoColumn);
  EXPECT_EQ(uint32_t(w9), t.CachedTextWidth(Top(0)));
  // The first call had to measure and fill the cache. Starting again from 0 shows that the second
  // call is answered from it.
  measures = 0;
  EXPECT_EQ(t.DoGetNodeWidth(Top(0), NoColumn), w9);
  EXPECT_EQ(measures, 0);
  int32_t ellipsis9 = t.EllipsisWidth();
  t.setFont(QFont("DejaVu Sans", 18));
  // 0 stands for "not measured", and it must be there straight after setFont, before anything asks
  // for the width again.
  EXPECT_EQ(t.CachedTextWidth(Top(0)), 0u);
  EXPECT_GT(t.EllipsisWidth(), ellipsis9);
  int32_t w18 = t.DoGetNodeWidth(Top(0), NoColumn);
  EXPECT_EQ(measures, 1);
  // Twice the font size should give roughly twice the width; asking for one and a half times
  // leaves room for rounding.
  EXPECT_GT(w18, w9 * 3 / 2);
  // Invalidating or reinitialising the node forgets the width as well.
  t.InvalidateNode(Top(0));
  EXPECT_EQ(t.CachedTextWidth(Top(0)), 0u);
  // Fills the cache again. Without this call the width would still be 0 from InvalidateNode and
  // the check after ReinitNode would prove nothing.
  t.DoGetNodeWidth(Top(0), NoColumn);
  t.ReinitNode(Top(0), false);
  EXPECT_EQ(t.CachedTextWidth(Top(0)), 0u);
}

TEST_F(StringTree, RestoredSelectionIsSelectedAgainAndScrolledIntoView) {
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) names.push_back("host" + std::to_string(i));
  t.OnGetText = [&](TBaseBrambleTree*, PBrambleNode n, TColumnIndex, TBrambleStringTextType, std::string& s) {
    // Reads names at the time of the call, so reversing the vector later changes what the new
    // nodes show.
    s = names[n->Index];
  };
  t.TreeOptions().SetSelectionOptions(
      TBrambleSelectionOptions(t.TreeOptions().SelectionOptions() | Bit(SO::toRestoreSelection) | Bit(SO::toMultiSelect)));
  t.SetRootNodeCount(60);
  PBrambleNode a = Top(40), b = Top(45);
  t.SetSelected(a, true);
  t.SetSelected(b, true);
  ASSERT_NE(t.SelectionTexts(), nullptr);
  EXPECT_EQ(t.SelectionTexts()->size(), 2u);
  // The nodes go but their remembered texts must stay. From here on a and b point to nodes that no
  // longer exist and must not be used.
  t.Clear();
  // Puts the view back at the top, so that the new selection can come into view only by scrolling.
  t.SetOffsetY(0);
  // Refill in another order, texts differing only in case still match.
  std::reverse(names.begin(), names.end());
  names[19] = "HOST40";  // index 19 after reversing is host40
  for (int i = 0; i < 60; ++i) t.AddChild(nullptr);
  std::vector<uint32_t> selected;
  for (PBrambleNode n : t.Selection()) selected.push_back(n->Index);
  // The order in which the nodes were selected again is not part of the test, so the indexes are
  // sorted before comparing.
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<uint32_t>{14, 19}));
  // The first selected node is in view.
  TRect r = t.GetDisplayRect(Top(14), NoColumn, false);
  EXPECT_GE(r.Top, 0);
  EXPECT_LE(r.Bottom, t.viewport()->height());
  // Unselecting forgets the text; unselecting the last one empties the list.
  t.SetSelected(Top(14), false);
  EXPECT_EQ(t.SelectionTexts()->size(), 1u);
  t.SetSelected(Top(19), false);
  EXPECT_TRUE(t.SelectionTexts()->empty());
}

TEST_F(StringTree, DoubleClickReachesTheEventOnItemsButNotOnCheckBoxes) {
  t.SetRootNodeCount(1);
  int clicks = 0;
  t.OnNodeDblClick = [&](TBaseBrambleTree*, const THitInfo&) { ++clicks; };
  struct Case { THitPositions positions; bool node; int expected; };
  // The event needs both a node and hiOnItem, and a check box hit suppresses it even with hiOnItem
  // set. The last case has the right position but no node.
  const Case cases[] = {
      {Bit(HP::hiOnItem) | Bit(HP::hiOnItemLabel), true, 1},
      {Bit(HP::hiOnItem) | Bit(HP::hiOnItemCheckbox), true, 0},
      {Bit(HP::hiOnItemRight), true, 0},
      {Bit(HP::hiOnItem), false, 0},
  };
  for (const Case& c : cases) {
    clicks = 0;
    THitInfo hit;
    hit.HitNode = c.node ? Top(0) : nullptr;
    hit.HitPositions = c.positions;
    t.DoNodeDblClick(hit);
    EXPECT_EQ(clicks, c.expected) << c.positions;
  }
}

TEST_F(StringTree, ComputedHeightOfAMultiLineNodeGrowsWithNarrowerColumns) {
  UseTexts();
  Columns({300});
  t.SetRootNodeCount(1);
  texts[{0, 0}] = "one two three four five six seven eight nine ten eleven twelve";
  int32_t wide = t.ComputeNodeHeight(nullptr, Top(0), 0);
  t.Header().Columns()[0]->SetWidth(80);
  int32_t narrow = t.ComputeNodeHeight(nullptr, Top(0), 0);
  // Only the column width differs between the two calls. Going from 300 to 80 leaves little more
  // than a quarter of the room, so the wrapped text needs well over twice the height.
  EXPECT_GT(narrow, wide * 2);
}

TEST(StringTreeDefaultText, EmptyOnAFormAndNodeWithoutOne) {
  QWidget form;
  struct Case {
    const char* what;
    QWidget* owner;
    std::string expected;
  };
  const Case cases[] = {{"placed on a form", &form, ""}, {"free-standing", nullptr, "Node"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* t = new TBrambleStringTree(c.owner);  // the form deletes its own
    // Owns the tree only when it has no parent. Otherwise it holds null, and the form, declared
    // outside the loop, destroys the tree as its Qt child.
    std::unique_ptr<TBrambleStringTree> freeStanding(c.owner ? nullptr : t);
    EXPECT_EQ(t->DefaultText(), c.expected);
    t->SetRootNodeCount(1);
    EXPECT_EQ(t->GetText(t->GetFirst(), NoColumn), c.expected);  // no OnGetText: the default text
    // The text event starts from the default text.
    std::string offered = "(not asked)";
    t->OnGetText = [&](TBaseBrambleTree*, PBrambleNode, TColumnIndex, TBrambleStringTextType, std::string& s) {
      // Records the string as it arrives and leaves it unchanged. The starting value matches
      // neither expected text, so an event that never fires fails the check.
      offered = s;
    };
    t->GetText(t->GetFirst(), 0);
    EXPECT_EQ(offered, c.expected);
  }
}

TEST(DrawTree, CellsArePaintedByTheOwnerAndHintsAreOwnerDrawnByDefault) {
  TBrambleDrawTree t;
  t.resize(200, 100);
  t.show();
  QApplication::processEvents();
  t.SetRootNodeCount(2);
  int cells = 0;
  t.OnDrawNodeCell = [&](TBaseBrambleTree*, TBramblePaintInfo& pi) {
    ++cells;
    TQuillonWebColor red;
    red.R = 255; red.G = 0; red.B = 0; red.A = 255;
    pi.Canvas->SetFill(red);
    pi.Canvas->FillRect(float(pi.ContentRect.Left), float(pi.ContentRect.Top), 10, 10);
  };
  t.OnGetNodeWidthValue = [](TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, TColumnIndex, int32_t& w) {
    w = 77;
  };
  t.viewport()->repaint();
  // Has to be read before the grab below, which paints the cells once more and raises the count.
  EXPECT_EQ(cells, 2);
  QImage img = t.viewport()->grab().toImage();
  bool red = false;
  for (int x = 0; x < 40 && !red; ++x) red = img.pixel(x, 5) == qRgb(255, 0, 0);
  EXPECT_TRUE(red);
  EXPECT_EQ(t.DoGetNodeWidth(t.GetFirst(), NoColumn), 77);
  EXPECT_EQ(t.DoGetHintKind(t.GetFirst(), NoColumn), TBrambleHintKind::vhkOwnerDraw);
  EXPECT_EQ(t.DoGetCellMargin(t.GetFirst(), NoColumn, TBrambleCellContentMarginType::ccmtAllSides), (TPoint{0, 0}));
}

}  // namespace
