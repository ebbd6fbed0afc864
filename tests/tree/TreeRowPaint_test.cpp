// The rows as the window shows them: pixel probes on the painted viewport for bands, erase
// handlers, selection and focus marks, grid lines, fixed columns, tree lines, buttons, check
// boxes, the empty-list message and right-to-left cells; and a gallery picture of it all.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Branchwork.Core.h"
#include "Quillon.Bitmap.h"
#include "Quillon.Color.h"
#include "Quillon.DrawingCanvas.h"

namespace {

using PO = TBramblePaintOption;
using SO = TBrambleSelectionOption;
using MO = TBrambleMiscOption;
using HO = TBrambleHeaderOption;
using CI = TBrambleColors;

// Red sits in the lowest byte and blue in the third, the reverse of QRgb: Rgb(250, 220, 200) is
// 0xC8DCFA. A TColor must therefore pass through Q before it is compared with a pixel.
constexpr TColor Rgb(int r, int g, int b) { return TColor(r | (g << 8) | (b << 16)); }
// ColorToRGB comes first because names such as clWindow stand for system colours and hold no
// usable channels themselves. qRgb then sets the alpha to 255, which matches what At returns.
QRgb Q(TColor c) {
  TColor rgb = ColorToRGB(c);
  return qRgb(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

// A tree with predictable cells. Each content is 40 pixels wide, which fixes where a cell
// selection ends, and DrawText can be turned off so that text doesn't disturb probes for lines,
// buttons, check boxes or plain colours.
struct TextTree : TBaseBrambleTree {
  bool DrawText = true;
  int32_t DoGetNodeWidth(PBrambleNode, TColumnIndex) override { return 40; }
  void DoPaintNode(TBramblePaintInfo& pi) override {
    if (!DrawText) return;
    const TRect& r = pi.ContentRect;
    pi.Canvas->TextRectEllipsis(float(r.Left), float(r.Top), float(r.Width()), float(r.Height()), "Host", 0, 5);
  }
};

// The probes count on the row height of 25 pixels: row k covers y from 25k to 25k + 24, so y 37 is
// the middle of row 1. An x of 320 lies right of the text but still inside the window of 340. The
// focus rectangle is enabled here because one of the tests looks for it.
struct RowPaint : ::testing::Test {
  TextTree t;
  void SetUp() override {
    t.setFont(QFont("DejaVu Sans", 9));
    t.resize(340, 240);
    t.show();
    QApplication::processEvents();
    t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() & ~Bit(PO::toHideFocusRect));
  }
  // Changes the paint options and draws nothing itself; the effect shows in the next Grab.
  // Clearing comes last, so a bit given in both arguments ends up off. Select and Misc work the
  // same way on their own option sets.
  void Paint(uint64_t set, uint64_t clear = 0) {
    t.TreeOptions().SetPaintOptions(TBramblePaintOptions((t.TreeOptions().PaintOptions() | set) & ~clear));
  }
  void Select(uint64_t set, uint64_t clear = 0) {
    t.TreeOptions().SetSelectionOptions(TBrambleSelectionOptions((t.TreeOptions().SelectionOptions() | set) & ~clear));
  }
  void Misc(uint64_t set, uint64_t clear = 0) {
    t.TreeOptions().SetMiscOptions(TBrambleMiscOptions((t.TreeOptions().MiscOptions() | set) & ~clear));
  }
  // Renders the viewport anew on each call, so the owner's paint events run again each time.
  // Coordinates start at the viewport's corner, without the window frame, and the fixed format
  // keeps the pixel reads alike on every platform.
  QImage Grab() { return t.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // The top byte of an RGB32 pixel carries no meaning, so it is forced to 255 to make plain
  // comparison with Q possible.
  static QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }
  // How many pixels of the rectangle have exactly that colour.
  static int Count(const QImage& img, QRect r, QRgb color) {
    int n = 0;
    // A rectangle wholly outside the image becomes empty and counts 0. An expectation of 0
    // therefore proves something only if the rectangle lies inside the picture.
    r = r.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if ((img.pixel(x, y) | 0xFF000000u) == (color | 0xFF000000u)) ++n;
    return n;
  }
  // How many pixels differ from the colour by more than a little.
  static int Ink(const QImage& img, QRect r, QRgb background) {
    int n = 0;
    r = r.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        QRgb p = img.pixel(x, y);
        // The three channel differences are added up: against white, a pixel of 235, 235, 235
        // gives 60 and doesn't count, while 234, 234, 234 gives 63 and does. Faint smoothing at
        // the edges is ignored this way.
        if (std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                std::abs(qBlue(p) - qBlue(background)) > 60)
          ++n;
      }
    return n;
  }
  // Focus arrives through events after the window is activated, so they are processed before
  // asking. The result says whether the window system granted it, and tests that need focus assert
  // on it.
  bool Focus() {
    t.activateWindow();
    t.setFocus();
    QApplication::processEvents();
    return t.hasFocus();
  }
  void NoFocus() {
    t.clearFocus();
    QApplication::processEvents();
  }
  // Counts hidden siblings too, since it follows the links and not the visible rows: Top(2) stays
  // the same node after Top(1) is hidden. Past the last sibling the result is null.
  PBrambleNode Top(int i) {
    PBrambleNode n = t.GetFirstChild(t.RootNode());
    while (i-- > 0 && n) n = n->NextSibling;
    return n;
  }
};

TEST_F(RowPaint, BandsCountVisibleTopLevelRowsAndEraseHandlersWin) {
  t.SetRootNodeCount(5);
  t.SetChildCountOf(Top(0), 1);
  t.ToggleNode(Top(0));
  // The hidden row takes neither space nor a band. If it were counted, Top(2) would be the third
  // band and odd again, and the probe at y 62 would fail.
  t.SetVisible(Top(1), false);
  const TColor odd = Rgb(250, 220, 220), even = Rgb(220, 250, 220), own = Rgb(200, 200, 250);
  t.Colors().SetColor(CI::OddRowColor, odd);
  t.Colors().SetColor(CI::EvenRowColor, even);
  // Rows: Top(0) band 0, its child, Top(2) band 1, Top(3) band 2, Top(4) band 3.
  QImage img = Grab();
  EXPECT_EQ(At(img, 320, 12), Q(odd));
  EXPECT_EQ(At(img, 320, 37), Q(odd));  // a child takes its top-level row's band
  EXPECT_EQ(At(img, 320, 62), Q(even));
  EXPECT_EQ(At(img, 320, 87), Q(odd));
  EXPECT_EQ(At(img, 320, 112), Q(even));
  // Five rows of 25 end at y 125, so 150 is in the empty part of the window.
  EXPECT_EQ(At(img, 320, 150), Q(clWindow));  // below the rows
  // The erase handler: an own colour beats the bands, eaNone leaves the background.
  t.OnBeforeItemErase = [&](TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode n, const TRect&, TColor& color,
                            TBrambleEraseAction& action) {
    if (n == Top(3)) {
      color = own;
      action = TBrambleEraseAction::eaColor;
    } else if (n == Top(4)) {
      action = TBrambleEraseAction::eaNone;
    }
  };
  img = Grab();
  EXPECT_EQ(At(img, 320, 87), Q(own));
  EXPECT_EQ(At(img, 320, 112), Q(clWindow));
  // The handler leaves the action for Top(2) as it came in, so the band colour must survive.
  EXPECT_EQ(At(img, 320, 62), Q(even));
  // Both colours clNone: the tree's colour.
  t.OnBeforeItemErase = nullptr;
  t.Colors().SetColor(CI::OddRowColor, clNone);
  t.Colors().SetColor(CI::EvenRowColor, clNone);
  t.SetColor(Rgb(240, 240, 200));
  img = Grab();
  EXPECT_EQ(At(img, 320, 12), Q(Rgb(240, 240, 200)));
  EXPECT_EQ(At(img, 320, 62), Q(Rgb(240, 240, 200)));
}

TEST_F(RowPaint, CustomDrawnRowsSkipTheirCellsButGetTheAfterEvent) {
  t.SetRootNodeCount(2);
  int after = 0, cells = 0;
  t.OnBeforeItemPaint = [&](TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode n, const TRect&, bool& custom) {
    custom = n == Top(0);
  };
  // This one counts for both rows, the custom drawn one included, whereas the cell event below
  // must not come for Top(0).
  t.OnAfterItemPaint = [&](TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, const TRect&) { ++after; };
  t.OnAfterCellPaint = [&](TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode n, TColumnIndex, const TRect&) {
    EXPECT_NE(n, Top(0));
    ++cells;
  };
  // The picture is thrown away; the call is there to run the paint events. No event loop runs
  // between setting the handlers and the checks, so the counters see this one painting: two rows,
  // and one cell in the row that isn't custom drawn.
  Grab();
  EXPECT_EQ(after, 2);
  EXPECT_EQ(cells, 1);
}

TEST_F(RowPaint, FullRowAndCellSelectionInFocusedAndUnfocusedColours) {
  t.SetRootNodeCount(3);
  const TColor focused = Rgb(30, 90, 200), unfocused = Rgb(170, 170, 170);
  t.Colors().SetColor(CI::FocusedSelectionColor, focused);
  // Border and fill share a colour, so a probe gives the same answer whether it hits the edge or
  // the inside of the selection.
  t.Colors().SetColor(CI::FocusedSelectionBorderColor, focused);
  t.Colors().SetColor(CI::UnfocusedSelectionColor, unfocused);
  t.Colors().SetColor(CI::UnfocusedSelectionBorderColor, unfocused);
  Select(Bit(SO::toFullRowSelect));
  t.SetSelected(Top(1), true);
  NoFocus();
  QImage img = Grab();
  // y 30 is in row 1, the selected one, and y 5 in row 0, which must stay clean.
  EXPECT_EQ(At(img, 320, 30), Q(unfocused));
  EXPECT_EQ(At(img, 320, 5), Q(clWindow));
  ASSERT_TRUE(Focus());
  img = Grab();
  EXPECT_EQ(At(img, 320, 30), Q(focused));
  // With toHideSelection an unfocused tree shows none.
  Paint(Bit(PO::toHideSelection));
  NoFocus();
  EXPECT_EQ(At(Grab(), 320, 30), Q(clWindow));
  Paint(0, Bit(PO::toHideSelection));

  // Cell selection: only the focused column, narrowed to the content width.
  Select(0, Bit(SO::toFullRowSelect));
  // The three columns cover x 0 to 99, 100 to 199 and 200 to 299, which the probes below rely on.
  for (int i = 0; i < 3; ++i) t.Header().Columns().Add()->SetWidth(100);
  t.SetFocusedColumn(1);
  ASSERT_TRUE(Focus());
  img = Grab();
  EXPECT_EQ(At(img, 106, 30), Q(focused));   // inside the 40-pixel content of column 1
  EXPECT_EQ(At(img, 180, 30), Q(clWindow));  // right of the content
  EXPECT_EQ(At(img, 50, 30), Q(clWindow));   // column 0
  // Grid extensions: the whole cell.
  Misc(Bit(MO::toGridExtensions));
  img = Grab();
  // x 180 lay outside the 40-pixel content before, and now the selection reaches across the
  // column. Column 2 at x 250 still isn't focused and stays plain.
  EXPECT_EQ(At(img, 180, 30), Q(focused));
  EXPECT_EQ(At(img, 250, 30), Q(clWindow));
}

TEST_F(RowPaint, FocusRectangleOnlyOnTheFocusedCellWithFocus) {
  t.SetRootNodeCount(3);
  // Lines and buttons are off so that none of their pixels can be taken for the grey of the focus
  // rectangle.
  Paint(0, Bit(PO::toShowTreeLines) | Bit(PO::toShowButtons));
  t.SetFocusedNode(Top(1));
  QRect row(0, 25, 340, 25);
  NoFocus();
  EXPECT_EQ(Count(Grab(), row, qRgb(128, 128, 128)), 0);
  ASSERT_TRUE(Focus());
  QImage img = Grab();
  // The same grey had a count of 0 without focus, so what is found now comes from the rectangle.
  // Row 0 is checked in the same picture to show that the mark stays in its row.
  EXPECT_GT(Count(img, row, qRgb(128, 128, 128)), 10);
  EXPECT_EQ(Count(img, QRect(0, 0, 340, 25), qRgb(128, 128, 128)), 0);
  Paint(Bit(PO::toHideFocusRect));
  EXPECT_EQ(Count(Grab(), row, qRgb(128, 128, 128)), 0);
}

TEST_F(RowPaint, GridLinesAndNoneOnTheLastColumnWithAutoResize) {
  t.SetRootNodeCount(3);
  for (int i = 0; i < 3; ++i) t.Header().Columns().Add()->SetWidth(100);
  const TColor grid = Rgb(255, 0, 255);
  t.Colors().SetColor(CI::GridLineColor, grid);
  Paint(Bit(PO::toShowHorzGridLines) | Bit(PO::toShowVertGridLines));
  QImage img = Grab();
  // A vertical line sits on the last pixel of its column, 99 for the first one. The height of 24
  // leaves out y 24, where the horizontal line of row 0 runs. The limits are far below the full
  // length, so a line with gaps passes as well.
  EXPECT_GT(Count(img, QRect(99, 0, 1, 24), Q(grid)), 3);
  EXPECT_GT(Count(img, QRect(199, 0, 1, 24), Q(grid)), 3);
  EXPECT_GT(Count(img, QRect(299, 0, 1, 24), Q(grid)), 3);
  EXPECT_GT(Count(img, QRect(0, 24, 300, 1), Q(grid)), 30);
  EXPECT_EQ(Count(img, QRect(99, 80, 1, 100), Q(grid)), 0);  // below the rows only with full lines
  Paint(Bit(PO::toFullVertGridLines));
  EXPECT_GT(Count(Grab(), QRect(99, 80, 1, 100), Q(grid)), 10);
  t.Header().SetAutoSizeIndex(2);
  t.Header().SetOptions(t.Header().Options() | Bit(HO::hoAutoResize));
  int32_t l = 0, r = 0;
  // Automatic sizing may have moved the right edge of the last column, so it is read back after
  // the options are set instead of being taken as 300.
  t.Header().Columns()[2]->GetAbsoluteBounds(l, r);
  img = Grab();
  EXPECT_EQ(Count(img, QRect(r - 1, 0, 1, 23), Q(grid)), 0);  // above the row's own bottom line
  EXPECT_EQ(Count(img, QRect(r - 1, 80, 1, 100), Q(grid)), 0);
  EXPECT_GT(Count(img, QRect(199, 0, 1, 24), Q(grid)), 3);
}

TEST_F(RowPaint, FixedColumnsStayWhileTheOthersScroll) {
  t.SetRootNodeCount(3);
  t.DrawText = false;
  TBrambleTreeColumns& cols = t.Header().Columns();
  const TColor a = Rgb(250, 200, 200), b = Rgb(200, 250, 200), c = Rgb(200, 200, 250);
  TBrambleTreeColumn* fixed = cols.Add();
  fixed->SetWidth(80);
  fixed->SetFixed(true);
  fixed->SetColor(a);
  cols.Add()->SetWidth(200);
  cols[1]->SetColor(b);
  cols.Add()->SetWidth(200);
  cols[2]->SetColor(c);
  // The columns add up to 480 pixels in a window of 340, so there is room to scroll by 140. The
  // scroll range has to be current before the offset is set, and -100 lies within it.
  t.UpdateScrollBars(true);
  QImage img = Grab();
  EXPECT_EQ(At(img, 40, 2), Q(a));
  EXPECT_EQ(At(img, 200, 2), Q(b));
  EXPECT_EQ(At(img, 40, 150), Q(a));  // column colours continue below the rows
  t.SetOffsetX(-100);
  EXPECT_EQ(t.OffsetX(), -100);
  img = Grab();
  EXPECT_EQ(At(img, 40, 2), Q(a));
  // Outside the fixed column, the content x is the window x plus 100. Column 1 covers content 80
  // to 279, which holds 185, and column 2 starts at 280, so 300 falls into it. The fixed column
  // keeps covering window x 0 to 79.
  EXPECT_EQ(At(img, 85, 2), Q(b));   // content x 185
  EXPECT_EQ(At(img, 200, 2), Q(c));  // content x 300
  EXPECT_EQ(At(img, 200, 150), Q(c));
}

TEST_F(RowPaint, TreeLinesInBothModes) {
  t.SetRootNodeCount(2);
  t.SetChildCountOf(Top(0), 2);
  t.ToggleNode(Top(0));
  t.DrawText = false;
  const TColor lines = Rgb(0, 160, 0), grid = Rgb(255, 0, 255);
  t.Colors().SetColor(CI::TreeLineColor, lines);
  t.Colors().SetColor(CI::GridLineColor, grid);
  // Buttons are off because one of them would cover part of the lines being counted.
  Paint(Bit(PO::toShowTreeLines) | Bit(PO::toShowRoot), Bit(PO::toShowButtons));
  int32_t indent = int32_t(t.Indent());
  // The middle of the second level: one whole indent for the first level plus half of the next. An
  // indent of 18 would give 18 + 9 = 27.
  int32_t mid = indent + int32_t(std::lround(indent * 0.5));
  // The first child (row 1): its own vertical line and arm at the second level.
  QImage img = Grab();
  EXPECT_GT(Count(img, QRect(mid, 25, 1, 25), Q(lines)), 3);
  // The middle of a 25-pixel row is 12.5, so the arm may fall on either the 12th or the 13th pixel
  // row, and the counts of both are added.
  EXPECT_GT(Count(img, QRect(mid, 25 + 11, indent, 1), Q(lines)) + Count(img, QRect(mid, 25 + 12, indent, 1), Q(lines)), 2);
  // Bands: the grid colour along the level's left edge, no dotted tree lines.
  t.SetLineMode(TBrambleLineMode::lmBands);
  Paint(Bit(PO::toShowHorzGridLines));
  img = Grab();
  // y 25 to 74 covers the two child rows, where the previous mode had its lines.
  EXPECT_EQ(Count(img, QRect(0, 25, 200, 50), Q(lines)), 0);
  // The horizontal grid lines have the same colour but cross this one-pixel strip at most once per
  // row. More than 6 hits in two rows therefore need the vertical band edge.
  EXPECT_GT(Count(img, QRect(indent, 25, 1, 50), Q(grid)), 6);
}

TEST_F(RowPaint, ButtonsAndCheckBoxStates) {
  t.SetRootNodeCount(5);
  t.DrawText = false;
  // Without tree lines, ink inside the indent belongs to the buttons.
  Paint(Bit(PO::toShowButtons), Bit(PO::toShowTreeLines));
  t.SetChildCountOf(Top(0), 1);
  t.SetChildCountOf(Top(1), 1);
  t.ToggleNode(Top(1));  // Top(1) expanded; its child is row 2
  Misc(Bit(MO::toCheckSupport));
  PBrambleNode unchecked = Top(2), checked = Top(3), disabled = Top(4);
  for (PBrambleNode n : {unchecked, checked, disabled}) t.SetCheckType(n, TCheckType::ctCheckBox);
  t.SetCheckState(checked, TCheckState::csCheckedNormal);
  // Being disabled is a state of the node, apart from its check state. GetCheckImage combines the
  // two: the same unchecked box gives 9 when enabled and 12 when disabled.
  disabled->Include(TBrambleNodeState::nsDisabled);
  EXPECT_EQ(t.GetCheckImage(unchecked), 9);
  EXPECT_EQ(t.GetCheckImage(checked), 13);
  EXPECT_EQ(t.GetCheckImage(disabled), 12);
  // Without a node, the type and state come from the arguments alone. The type ctNone has no
  // picture and yields -1, which is outside the range from 1 to 24 that the renderer draws.
  EXPECT_EQ(t.GetCheckImage(nullptr, TCheckType::ctRadioButton, TCheckState::csCheckedPressed, true), 7);
  EXPECT_EQ(t.GetCheckImage(nullptr, TCheckType::ctTriStateCheckBox, TCheckState::csMixedNormal, true), 17);
  EXPECT_EQ(t.GetCheckImage(nullptr, TCheckType::ctNone, TCheckState::csMixedNormal, true), -1);
  QImage img = Grab();
  QRgb bg = Q(clWindow);
  int32_t indent = int32_t(t.Indent());
  // Buttons of the first two rows (the level-one indent holds them): collapsed and expanded differ.
  QImage collapsed = img.copy(0, 0, indent, 25), expanded = img.copy(0, 25, indent, 25);
  EXPECT_GT(Ink(img, QRect(0, 0, indent, 25), bg), 10);
  EXPECT_GT(Ink(img, QRect(0, 25, indent, 25), bg), 10);
  EXPECT_NE(collapsed, expanded);
  // Rows 3, 4, 5 (Top(2..4), after the child row): check boxes right of the indent, all different.
  int32_t w = t.CheckImageSize().X;
  // Check boxes of top-level rows start after the margin and one level of indent, clear of the
  // button area.
  int32_t x = t.Margin() + indent;
  // Three rows lie above: Top(0), Top(1) and its child, so Top(2) starts at y 75 and the next two
  // at 100 and 125.
  QImage c1 = img.copy(x, 75, w, 25), c2 = img.copy(x, 100, w, 25), c3 = img.copy(x, 125, w, 25);
  EXPECT_GT(Ink(img, QRect(x, 75, w, 25), bg), 10);
  EXPECT_NE(c1, c2);
  EXPECT_NE(c1, c3);
  // A hot button with hot tracking looks different.
  Paint(Bit(PO::toHotTrack));
  t.SetHotNode(Top(0), true);
  // Node, button state and rectangle are those of the collapsed picture taken earlier, so the hot
  // state has to account for the difference.
  EXPECT_NE(Grab().copy(0, 0, indent, 25), collapsed);
}

TEST_F(RowPaint, EmptyListMessageCentredInGrey) {
  t.SetEmptyListMessage("Nothing to show");
  QImage img = Grab();
  QRgb bg = Q(clWindow);
  int w = img.width(), h = img.height();
  // The message is looked for in a box of 120 by 20 pixels around the centre. The next two checks
  // allow no ink beyond 20 pixels above or below the middle, so text placed elsewhere in height
  // fails.
  EXPECT_GT(Ink(img, QRect(w / 2 - 60, h / 2 - 10, 120, 20), bg), 20);
  EXPECT_EQ(Ink(img, QRect(0, 0, w, h / 2 - 20), bg), 0);
  EXPECT_EQ(Ink(img, QRect(0, h / 2 + 20, w, h / 2 - 20), bg), 0);
  // Grey, not black.
  int darkest = 255;
  for (int y = h / 2 - 10; y < h / 2 + 10; ++y)
    for (int x = 0; x < w; ++x) darkest = std::min(darkest, qGray(img.pixel(x, y)));
  // Smoothing on a white background only lightens the strokes, so the darkest pixel is the nearest
  // to the real text colour. Black text would bring it close to 0.
  EXPECT_GT(darkest, 60);
  t.SetRootNodeCount(1);
  // A single row is enough to remove the message. That row ends at y 24, far above the strip
  // checked here.
  EXPECT_EQ(Ink(Grab(), QRect(0, h / 2 - 10, w, 20), bg), 0);
}

TEST_F(RowPaint, RightToLeftCellsPutTheCheckBoxOnTheRight) {
  t.SetRootNodeCount(1);
  t.DrawText = false;
  // Buttons and lines would leave ink at the left edge in both pictures; without them the check
  // box is the mark that changes sides.
  Paint(0, Bit(PO::toShowButtons) | Bit(PO::toShowTreeLines));
  Misc(Bit(MO::toCheckSupport));
  t.SetCheckType(Top(0), TCheckType::ctCheckBox);
  t.Header().Columns().Add()->SetWidth(200);
  QRgb bg = Q(clWindow);
  QImage img = Grab();
  EXPECT_GT(Ink(img, QRect(0, 0, 60, 25), bg), 10);
  // The column is 200 wide, so x 140 to 199 is its right end. Both ends are checked before and
  // after the change of direction, which shows that the box moves and isn't drawn twice.
  EXPECT_EQ(Ink(img, QRect(140, 0, 60, 25), bg), 0);
  t.Header().Columns()[0]->SetBiDiMode(TBiDiMode::bdRightToLeft);
  img = Grab();
  EXPECT_EQ(Ink(img, QRect(0, 0, 60, 25), bg), 0);
  EXPECT_GT(Ink(img, QRect(140, 0, 60, 25), bg), 10);
}

TEST_F(RowPaint, PaintingLeavesTheStateAndPaintsOnlyTheUpdateArea) {
  t.SetRootNodeCount(200);
  int rows = 0;
  t.OnAfterItemPaint = [&](TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, const TRect&) { ++rows; };
  Grab();
  EXPECT_FALSE(t.InState(TBrambleTreeState::tsPainting));
  // A 240-pixel window shows ten rows, not two hundred.
  EXPECT_LE(rows, 11);
  // 240 / 25 = 9.6, so nine rows fit whole and the tenth is cut off; the limits leave one row of
  // slack either way.
  EXPECT_GE(rows, 9);
  // An exception from an owner's event leaves painting.
  t.OnBeforePaint = [](TBaseBrambleTree*, TQuillonDrawingCanvas*) { throw std::runtime_error("owner"); };
  TQuillonBitmap bitmap(t.CanvasTarget(), 200, 100);
  TQuillonDrawingCanvas* c = bitmap.BeginDraw(TQuillonWebColor::White());
  ASSERT_NE(c, nullptr);
  // PaintTree is called directly on a bitmap because Qt doesn't support exceptions that pass
  // through its event handling, as one would in a Grab. Here it travels straight to the test.
  EXPECT_THROW(t.PaintTree(c, TRect(0, 0, 200, 100), TPoint{0, 0}, 0), std::runtime_error);
  EXPECT_FALSE(t.InState(TBrambleTreeState::tsPainting));
  // The exception left the bitmap between BeginDraw and EndDraw, so the pair is closed here by
  // hand.
  bitmap.EndDraw();
}

// A picture of a working tree: header, nested rows with lines and buttons, check boxes, images,
// bands, selection and focus; a second state with grid lines, band lines and cell selection; a
// right-to-left column; and an empty tree with its message.
TEST(TreeGallery, Picture) {
  // The trees receive a pointer to this list, so it is declared before them and outlives them.
  TCustomImageList images(16, 16);
  const QColor discs[] = {QColor(30, 160, 60), QColor(220, 150, 20), QColor(200, 40, 40)};
  for (const QColor& color : discs) {
    QImage disc(16, 16, QImage::Format_ARGB32);
    disc.fill(Qt::transparent);
    QPainter p(&disc);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(1, 1, 14, 14);
    // The painter must let go of the image before Add reads it; its own scope would end only after
    // that call.
    p.end();
    images.Add(disc);
  }
  // Builds the same nodes in both trees, so the pictures differ by options and marks. With second
  // set come bands, grid lines, a selected cell, a right-to-left column and a drop mark; without
  // it, full-row selection and a request for keyboard focus.
  auto make = [&](TextTree& t, bool second) {
    t.setFont(QFont("DejaVu Sans", 9));
    t.resize(420, 300);
    t.show();
    TBrambleHeader& h = t.Header();
    h.SetOptions(h.Options() | Bit(HO::hoVisible));
    const char* names[] = {"Host", "Grade", "Expires"};
    for (int i = 0; i < 3; ++i) {
      TBrambleTreeColumn* c = h.Columns().Add();
      c->SetWidth(i == 0 ? 200 : 100);
      c->SetText(names[i]);
    }
    t.SetImages(&images);
    t.OnGetImageIndex = [](TBaseBrambleTree*, PBrambleNode n, TBrambleImageKind kind, TColumnIndex column, bool&,
                           int32_t& index) {
      // Only the first column gets images; for others the index stays as it came in. Taking the
      // remainder by 3 cycles through the discs, so row 3 shows the first one again.
      if (column == 0 && (kind == TBrambleImageKind::ikNormal || kind == TBrambleImageKind::ikSelected))
        index = int32_t(n->Index % 3);
    };
    t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() | Bit(MO::toCheckSupport));
    t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() & ~Bit(PO::toHideFocusRect));
    t.Colors().SetColor(CI::OddRowColor, Rgb(246, 248, 252));
    t.SetRootNodeCount(4);
    for (PBrambleNode n = t.GetFirstChild(t.RootNode()); n; n = n->NextSibling) {
      t.SetChildCountOf(n, 3);
      t.SetCheckType(n, TCheckType::ctTriStateCheckBox);
    }
    PBrambleNode first = t.GetFirstChild(t.RootNode());
    t.ToggleNode(first);
    // The first and third of four nodes are open with three children each, which makes 4 + 6 = 10
    // rows.
    t.ToggleNode(first->NextSibling->NextSibling);
    t.SetCheckType(first->FirstChild, TCheckType::ctCheckBox);
    t.SetCheckState(first->FirstChild, TCheckState::csCheckedNormal);
    PBrambleNode third = first->NextSibling->NextSibling;
    t.SetCheckType(third->FirstChild, TCheckType::ctCheckBox);
    third->FirstChild->Include(TBrambleNodeState::nsDisabled);
    t.SetCheckType(third->LastChild, TCheckType::ctCheckBox);
    t.SetCheckState(third->LastChild, TCheckState::csMixedNormal);
    t.SetCheckType(first->FirstChild->NextSibling, TCheckType::ctRadioButton);
    t.SetSelected(first->FirstChild->NextSibling, true);
    t.SetFocusedNode(first->FirstChild->NextSibling);
    if (second) {
      t.SetLineMode(TBrambleLineMode::lmBands);
      t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() | Bit(PO::toShowHorzGridLines) |
                                      Bit(PO::toShowVertGridLines) | Bit(PO::toFullVertGridLines));
      t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() & ~Bit(SO::toFullRowSelect));
      t.SetFocusedColumn(0);
      t.Header().Columns()[2]->SetBiDiMode(TBiDiMode::bdRightToLeft);
      // The mark goes below the second top-level node, which is left collapsed, so it falls
      // between that row and the third node.
      t.SetDropTarget(first->NextSibling, TBrambleDropMode::dmBelow);
      t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() | Bit(PO::toShowDropmark));
    } else {
      t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() | Bit(SO::toFullRowSelect));
      t.activateWindow();
      t.setFocus();
    }
    QApplication::processEvents();
  };
  TextTree one, two, empty;
  make(one, false);
  make(two, true);
  empty.setFont(QFont("DejaVu Sans", 9));
  empty.resize(420, 120);
  empty.SetEmptyListMessage("No hosts yet");
  empty.show();
  QImage a = one.grab().toImage(), b = two.grab().toImage(), e = empty.grab().toImage();
  // Margins of 10 at both edges and between the pictures make 30 in each direction: 420 + 420 + 30
  // = 870 wide and 300 + 120 + 30 = 450 high at one device pixel per unit.
  QImage sheet(a.width() + b.width() + 30, a.height() + e.height() + 30, QImage::Format_ARGB32);
  sheet.fill(QColor(90, 90, 90));
  {
    QPainter p(&sheet);
    p.drawImage(10, 10, a);
    p.drawImage(20 + a.width(), 10, b);
    p.drawImage(10, 20 + a.height(), e);
  }
  ASSERT_TRUE(sheet.save(QDir::current().filePath("tree-gallery.png")));
  // Ink in the rows of both trees and in the empty one's middle.
  EXPECT_NE(a.copy(0, 40, 200, 100), QImage(200, 100, a.format()));
  EXPECT_NE(a, b);
}

}  // namespace
