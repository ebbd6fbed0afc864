// The image lists of the tree and of its header: attaching and detaching, change links that
// repaint, lists destroyed while attached, copies by Assign, header images in the cell layout
// and their hit tests, and image widths in the widest-cell measurement.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Branchwork.Core.h"
#include "Branchwork.Painting.h"
#include "Quillon.DrawingCanvas.h"
#include "RecordingCanvas.h"

namespace {

using HO = TBrambleHeaderOption;

QImage SolidImage(int w, int h, QRgb color) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

std::unique_ptr<TCustomImageList> MakeList(int size, int count) {
  auto list = std::make_unique<TCustomImageList>(size, size);
  for (int i = 0; i < count; ++i) list->Add(SolidImage(size, size, qRgba(0, 40 * i, 200, 255)));
  return list;
}

// Counts the paints of a widget.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

struct ShownTree : ::testing::Test {
  std::unique_ptr<TBaseBrambleTree> tree = std::make_unique<TBaseBrambleTree>();
  PaintCounter counter;
  void SetUp() override {
    tree->resize(300, 200);
    tree->show();
    tree->CreateHandle();
    QApplication::processEvents();
    tree->viewport()->installEventFilter(&counter);
  }
  int PaintsAfter() {
    counter.paints = 0;
    QApplication::processEvents();
    return counter.paints;
  }
};

TEST_F(ShownTree, ImageListsRepaintTheTreeWhileAttached) {
  auto images = MakeList(16, 2);
  auto state = MakeList(12, 1);
  tree->SetImages(images.get());
  tree->SetStateImages(state.get());
  EXPECT_EQ(tree->Images(), images.get());
  EXPECT_EQ(tree->StateImages(), state.get());
  EXPECT_GT(PaintsAfter(), 0);
  EXPECT_EQ(PaintsAfter(), 0);
  // A change of either list repaints.
  images->Replace(1, SolidImage(16, 16, 0xFFFF0000));
  EXPECT_GT(PaintsAfter(), 0);
  state->Add(SolidImage(12, 12, 0xFF00FF00));
  EXPECT_GT(PaintsAfter(), 0);
  // Widths: stored and repainted only on a change.
  tree->SetImagesWidth(24);
  EXPECT_GT(PaintsAfter(), 0);
  tree->SetImagesWidth(24);
  EXPECT_EQ(PaintsAfter(), 0);
  tree->SetStateImagesWidth(24);
  EXPECT_GT(PaintsAfter(), 0);
  EXPECT_EQ(tree->GetImageSize(images.get()).X, 24);
  EXPECT_EQ(tree->GetImageSize(state.get()).Y, 24);
  EXPECT_EQ(tree->GetImageSize(nullptr).X, 0);
  // Another list: the old one is let go of.
  auto other = MakeList(16, 1);
  tree->SetImages(other.get());
  PaintsAfter();
  images->Replace(0, SolidImage(16, 16, 0xFF000000));
  EXPECT_EQ(PaintsAfter(), 0);
  other->Replace(0, SolidImage(16, 16, 0xFF000000));
  EXPECT_GT(PaintsAfter(), 0);
}

TEST_F(ShownTree, DestroyedListsAndADestroyedTree) {
  auto images = MakeList(16, 1);
  auto state = MakeList(16, 1);
  tree->SetImages(images.get());
  tree->SetStateImages(state.get());
  PaintsAfter();
  images.reset();
  EXPECT_EQ(tree->Images(), nullptr);
  EXPECT_GT(PaintsAfter(), 0);
  tree->SetImages(nullptr);  // nothing left to detach from
  // The tree goes first: the list no longer reaches it.
  tree.reset();
  state->Replace(0, SolidImage(16, 16, 0xFF000000));
  state.reset();
}

TEST(TreeImages, AssignCopiesTheListsAndWidths) {
  auto images = MakeList(16, 1);
  auto state = MakeList(16, 1);
  auto header = MakeList(16, 1);
  TBaseBrambleTree a, b;
  a.SetImages(images.get());
  a.SetStateImages(state.get());
  a.SetImagesWidth(20);
  a.SetStateImagesWidth(32);
  a.Header().SetImages(header.get());
  a.Header().SetImagesWidth(24);
  b.Assign(a);
  EXPECT_EQ(b.Images(), images.get());
  EXPECT_EQ(b.StateImages(), state.get());
  EXPECT_EQ(b.ImagesWidth(), 20);
  EXPECT_EQ(b.StateImagesWidth(), 32);
  EXPECT_EQ(b.Header().Images(), header.get());
  EXPECT_EQ(b.Header().ImagesWidth(), 24);
  // Both trees are attached: freeing the lists empties both.
  images.reset();
  header.reset();
  EXPECT_EQ(a.Images(), nullptr);
  EXPECT_EQ(b.Images(), nullptr);
  EXPECT_EQ(b.Header().Images(), nullptr);
  EXPECT_EQ(b.StateImages(), state.get());
}

// The widest cell of a column counts the state image and, from the first row with an image on,
// the normal image.
TEST(TreeImages, WidestCellCountsImageWidths) {
  struct ImageTree : TBaseBrambleTree {
    int32_t DoGetNodeWidth(PBrambleNode n, TColumnIndex) override { return n->Index == 0 ? 100 : 90; }
  } t;
  auto images = MakeList(16, 2);
  auto state = MakeList(12, 2);
  t.resize(400, 300);
  t.CreateHandle();
  TBrambleHeader& h = t.Header();
  h.Columns().Add();
  h.Columns().Add();
  t.SetRootNodeCount(3);
  // Row 0: no image; row 1: a normal image; row 2: no image (still reserved) and a state image.
  t.OnGetImageIndex = [](TBaseBrambleTree*, PBrambleNode n, TBrambleImageKind kind, TColumnIndex, bool&,
                         int32_t& index) {
    if (kind == TBrambleImageKind::ikNormal && n->Index == 1) index = 0;
    if (kind == TBrambleImageKind::ikState && n->Index == 2) index = 1;
  };
  int32_t indent = int32_t(t.Indent());  // toShowRoot: one level in the main column
  EXPECT_EQ(t.GetMaxColumnWidth(1, false), 4 + 100);  // no lists: nothing counts
  t.SetImages(images.get());
  t.SetStateImages(state.get());
  // Row 0: 4 + 100; row 1: 4 + 18 + 90; row 2: 4 + 18 + 14 + 90.
  EXPECT_EQ(t.GetMaxColumnWidth(1, false), 4 + 18 + 14 + 90);
  EXPECT_EQ(t.GetMaxColumnWidth(0, false), indent + 4 + 18 + 14 + 90);
  t.SetImagesWidth(32);
  EXPECT_EQ(t.GetMaxColumnWidth(1, false), 4 + 34 + 14 + 90);
  // OnGetImageIndexEx takes precedence.
  int exCalls = 0;
  t.OnGetImageIndexEx = [&](TBaseBrambleTree*, PBrambleNode, TBrambleImageKind, TColumnIndex, bool&, int32_t&,
                            TCustomImageList*&) { ++exCalls; };
  EXPECT_EQ(t.GetMaxColumnWidth(1, false), 4 + 100);
  EXPECT_GT(exCalls, 0);
  EXPECT_FALSE(t.HasImage(t.GetFirst(), TBrambleImageKind::ikNormal, 0));
}

struct HeaderImages : ::testing::Test {
  wltest::RecordingCanvas canvas;
  std::unique_ptr<TCustomImageList> images = MakeList(16, 2);
  TBaseBrambleTree t;
  TBrambleHeader& h = t.Header();
  TBrambleTreeColumns& cols = t.Header().Columns();
  void SetUp() override {
    t.SetCanvasTarget(&canvas);
    t.resize(400, 200);
    t.CreateHandle();
    h.SetOptions(h.Options() | Bit(HO::hoVisible) | Bit(HO::hoShowImages));
    for (int i = 0; i < 3; ++i) {
      TBrambleTreeColumn* c = cols.Add();
      c->SetWidth(100);
      c->SetText("C" + std::to_string(i));
    }
    h.SetImages(images.get());
  }
  bool Paint() { return h.PaintHeaderBitmap(TRect(0, 0, 300, 25), t.EffectiveOffsetX()); }
};

TEST_F(HeaderImages, GlyphIsACheckBoxOrAnImageOfTheList) {
  struct Case { bool showImages, checkBox; int32_t index; bool glyph; };
  const Case cases[] = {
      {true, false, 0, true}, {true, false, 1, true}, {true, false, 2, false}, {true, false, -1, false},
      {true, true, -1, true}, {false, false, 0, false}, {false, true, 0, false},
  };
  for (const Case& c : cases) {
    h.SetOptions(c.showImages ? h.Options() | Bit(HO::hoShowImages) : h.Options() & ~Bit(HO::hoShowImages));
    cols[1]->SetCheckBox(c.checkBox);
    cols[1]->SetImageIndex(c.index);
    EXPECT_EQ(h.HasHeaderGlyph(cols[1]), c.glyph) << c.showImages << c.checkBox << c.index;
  }
  h.SetImages(nullptr);
  cols[1]->SetCheckBox(false);
  cols[1]->SetImageIndex(0);
  EXPECT_FALSE(h.HasHeaderGlyph(cols[1]));
  EXPECT_FALSE(h.ImageResolution().Valid());
}

TEST_F(HeaderImages, ImagesAreDrawnInTheLayoutOnceConvertedAndHitAsIcons) {
  cols[1]->SetImageIndex(1);
  ASSERT_TRUE(Paint());
  // Cell 100..200, content from 102, margin 4, moved 2 left (not the main column's image);
  // vertically (21 - 16) / 2 inside the 2-pixel border; the caption follows after Spacing.
  ASSERT_EQ(canvas.Calls("CreateImageFromBits").size(), 1u);
  EXPECT_EQ(canvas.Calls("CreateImageFromBits")[0], "CreateImageFromBits 16x16");
  ASSERT_EQ(canvas.Calls("DrawImage").size(), 1u);
  EXPECT_EQ(canvas.Calls("DrawImage")[0].substr(canvas.Calls("DrawImage")[0].find(' ', 10)), " 104,4,16,16");
  int32_t spacing = cols[1]->Spacing();
  EXPECT_EQ(canvas.Calls("DrawTextDirected 'C1' " + std::to_string(106 + 16 + spacing) + ",").size(), 1u);
  // The next paint draws from the cache.
  canvas.log.clear();
  ASSERT_TRUE(Paint());
  EXPECT_EQ(canvas.Calls("CreateImageFromBits").size(), 0u);
  EXPECT_EQ(canvas.Calls("DrawImage").size(), 1u);
  // A disabled column draws the disabled picture: another conversion.
  cols[1]->SetOptions(cols[1]->Options() & ~Bit(TBrambleColumnOption::coEnabled));
  canvas.log.clear();
  ASSERT_TRUE(Paint());
  EXPECT_EQ(canvas.Calls("CreateImageFromBits").size(), 1u);
  cols[1]->SetOptions(cols[1]->Options() | Bit(TBrambleColumnOption::coEnabled));
  ASSERT_TRUE(Paint());

  // A click on the image is on the column's icon, not on a check box.
  TBrambleHeaderHitInfo hit{};
  t.OnHeaderClick = [&](TBrambleHeader*, const TBrambleHeaderHitInfo& info) { hit = info; };
  QPointF at(110, 12);
  QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  h.HandleMessage(&press);
  h.HandleMessage(&release);
  EXPECT_EQ(hit.Column, 1);
  EXPECT_TRUE(hit.HitPosition & Bit(TBrambleHeaderHitPosition::hhiOnIcon));
  EXPECT_FALSE(hit.HitPosition & Bit(TBrambleHeaderHitPosition::hhiOnCheckbox));

  // Header images at their own width; then the list goes away and nothing is drawn.
  h.SetImagesWidth(20);
  canvas.log.clear();
  ASSERT_TRUE(Paint());
  EXPECT_EQ(canvas.Calls("DrawImage")[0].substr(canvas.Calls("DrawImage")[0].find(' ', 10)), " 104,2,20,20");
  // The list has pictures of 16 only: those are converted under the new size and stretched.
  ASSERT_EQ(canvas.Calls("CreateImageFromBits").size(), 1u);
  EXPECT_EQ(canvas.Calls("CreateImageFromBits")[0], "CreateImageFromBits 16x16");
  images.reset();
  EXPECT_EQ(h.Images(), nullptr);
  EXPECT_EQ(canvas.liveImages, 0);
  canvas.log.clear();
  ASSERT_TRUE(Paint());
  EXPECT_EQ(canvas.Calls("DrawImage").size(), 0u);
}

TEST_F(HeaderImages, PaintingIntoAnotherCanvasUsesAPassingCache) {
  cols[0]->SetImageIndex(0);
  wltest::RecordingCanvas other;
  TQuillonDrawingCanvas dc;
  dc.SetTarget(&other, 300, 25, 1.0f);
  h.PaintHeader(&dc, TRect(0, 0, 300, 25), TPoint{0, 0}, 0);
  EXPECT_EQ(other.Calls("CreateImageFromBits").size(), 1u);
  EXPECT_EQ(other.Calls("DrawImage").size(), 1u);
  EXPECT_EQ(other.liveImages, 0);  // freed with the cache at the end of the paint
  EXPECT_EQ(canvas.liveImages, 0);
}

}  // namespace
