// The toggle animation, frame by frame: the bands of rows that slide while a node opens or
// closes (the rows below, the rows above coming down, the rows above and below parting, and
// the same with children shown above their parent), the strips they uncover showing the
// background, and an end state equal to the unanimated one. The frames are driven by hand and
// a strip of them is kept as a picture.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Branchwork.Core.h"

namespace {

using AnimO = TBrambleAnimationOption;
using PO = TBramblePaintOption;

constexpr TColor ToggleRgb(int r, int g, int b) { return TColor(r | (g << 8) | (b << 16)); }

// A string tree whose animation steps are taken by the test, with a picture after each.
struct FrameTree : TBrambleStringTree {
  std::vector<QImage> Frames;  // before the first step, then after each step
  std::vector<int> Moved;      // pixels the first band has moved at each frame
  uint32_t StepSize = 7;
  std::map<uint32_t, uint32_t> ChildCounts;  // children of the top-level nodes that have some

  FrameTree() {
    setFont(QFont("DejaVu Sans", 9));
    SetDefaultNodeHeight(20);
    setFrameShape(QFrame::NoFrame);
    OnInitNode = [this](TBaseBrambleTree* tree, PBrambleNode, PBrambleNode n, TBrambleNodeInitStates& states) {
      if (tree->GetNodeLevel(n) == 0 && ChildCounts.count(n->Index))
        states |= TBrambleNodeInitStates(Bit(TBrambleNodeInitState::ivsHasChildren));
    };
    OnInitChildren = [this](TBaseBrambleTree*, PBrambleNode n, uint32_t& count) { count = ChildCounts[n->Index]; };
    OnGetText = [](TBaseBrambleTree* tree, PBrambleNode n, TColumnIndex, TBrambleStringTextType, std::string& s) {
      s = tree->GetNodeLevel(n) == 0 ? "Row " + std::to_string(n->Index)
                                     : "Row " + std::to_string(n->Parent->Index) + "." + std::to_string(n->Index);
    };
    // Every row its own colour, so a moved row is found by its pixels.
    OnBeforeItemErase = [](TBaseBrambleTree* tree, TQuillonDrawingCanvas*, PBrambleNode n, const TRect&, TColor& color,
                           TBrambleEraseAction& action) {
      static const TColor tops[] = {ToggleRgb(250, 215, 215), ToggleRgb(215, 250, 215), ToggleRgb(215, 215, 250), ToggleRgb(250, 250, 200),
                                    ToggleRgb(250, 215, 250), ToggleRgb(200, 250, 250), ToggleRgb(240, 225, 200), ToggleRgb(225, 200, 240),
                                    ToggleRgb(200, 240, 225), ToggleRgb(245, 235, 235), ToggleRgb(235, 245, 235), ToggleRgb(235, 235, 245)};
      uint32_t i = n->Index;
      color = tree->GetNodeLevel(n) == 0 ? tops[i % 12] : ToggleRgb(180 + int(i % 4) * 12, 190, 230 - int(i % 4) * 12);
      action = TBrambleEraseAction::eaColor;
    };
  }
  ~FrameTree() override {
    OnInitNode = nullptr;
    OnInitChildren = nullptr;
    OnGetText = nullptr;
    OnBeforeItemErase = nullptr;
  }
  QImage Grab() { return viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  void Animate(uint32_t steps, uint32_t, const std::function<bool(uint32_t, uint32_t)>& step) override {
    Frames = {Grab()};
    Moved = {0};
    uint32_t done = 0;
    for (uint32_t i = 0; done < steps; ++i) {
      uint32_t size = std::min(StepSize, steps - done);
      EXPECT_TRUE(step(i, size));
      done += size;
      Frames.push_back(Grab());
      Moved.push_back(int(done));
    }
  }
  PBrambleNode Top(uint32_t i) {
    PBrambleNode n = GetFirst();
    while (i-- > 0 && n) n = n->NextSibling;
    return n;
  }
};

struct Band {
  int top = 0, bottom = 0;  // client rows
  bool down = false;
  int move = 0;             // pixels in all
};

struct Case {
  const char* name;
  bool childrenAbove, advanced, autoScroll;
  uint32_t roots, node, children;
  bool collapse;   // the node is open at the start and closes
  int offsetY;     // the view's offset at the start
  Band first, second;  // the band that moves most, and the other one (move 0: none)
};

// A 300 × 200 client area of 20-pixel rows.
const Case cases[] = {
    {"expand: the rows below slide down", false, false, false, 8, 1, 3, false, 0, {40, 200, true, 60}, {}},
    {"collapse: the rows below slide up", false, false, false, 8, 1, 3, true, 0, {40, 200, false, 60}, {}},
    {"collapse near the end: the rows above come down", false, true, false, 8, 5, 6, true, -80, {0, 200, true, 80}, {}},
    {"expand near the bottom: the rows part", false, true, true, 10, 6, 4, false, 0,
     {141, 200, true, 59}, {0, 141, false, 21}},
    {"children above, expand: the rows above slide up", true, false, false, 8, 5, 2, false, 0, {0, 100, false, 40}, {}},
    {"children above, collapse", true, false, false, 8, 5, 2, true, 0, {0, 140, false, 40}, {}},
    {"children above, collapse with the rows below", true, true, false, 8, 5, 2, true, 0, {160, 200, true, 40}, {}},
    {"children above, expand near the top: the rows part", true, true, true, 10, 2, 4, false, 0,
     {0, 40, false, 40}, {40, 200, true, 40}},
};

QRgb Background(TBaseBrambleTree& t) {
  TColor c = ColorToRGB(t.Color());
  return qRgb(Red(c), Green(c), Blue(c));
}

// Row y of a picture (width w) equal to row from of another.
bool SameRow(const QImage& a, int y, const QImage& b, int from) {
  return std::equal(reinterpret_cast<const QRgb*>(a.constScanLine(y)), reinterpret_cast<const QRgb*>(a.constScanLine(y)) + a.width(),
                    reinterpret_cast<const QRgb*>(b.constScanLine(from)));
}

bool PlainRow(const QImage& a, int y, QRgb colour) {
  const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
  return std::all_of(p, p + a.width(), [&](QRgb v) { return (v | 0xFF000000) == (colour | 0xFF000000); });
}

// The frame against the first one: the band has moved by `moved`, its uncovered strip is plain
// background. Rows are client rows; the pictures may have more device lines per row.
void ExpectBandMoved(const QImage& before, const QImage& frame, const Band& b, int moved, QRgb background,
                     const std::string& what) {
  const int ratio = int(std::lround(frame.devicePixelRatio()));
  const int top = b.top * ratio, bottom = b.bottom * ratio, shift = moved * ratio;
  for (int y = top; y < bottom; ++y) {
    int from = b.down ? y - shift : y + shift;
    bool uncovered = b.down ? y < top + shift : y >= bottom - shift;
    if (uncovered) {
      ASSERT_TRUE(PlainRow(frame, y, background)) << what << ": line " << y << " after " << moved;
    } else {
      ASSERT_TRUE(SameRow(frame, y, before, from)) << what << ": line " << y << " from " << from << " after " << moved;
    }
  }
}

void SetUpTree(FrameTree& t, const Case& c, bool animated) {
  t.ChildCounts[c.node] = c.children;
  auto& o = t.TreeOptions();
  TBramblePaintOptions paint = o.PaintOptions();
  o.SetPaintOptions(c.childrenAbove ? paint | Bit(PO::toChildrenAbove) : paint & ~Bit(PO::toChildrenAbove));
  TBrambleAutoOptions autoOptions = o.AutoOptions();
  o.SetAutoOptions(c.autoScroll ? autoOptions | Bit(TBrambleAutoOption::toAutoScrollOnExpand)
                                : autoOptions & ~Bit(TBrambleAutoOption::toAutoScrollOnExpand));
  t.resize(300, 200);
  t.show();
  QApplication::processEvents();
  t.SetRootNodeCount(c.roots);
  if (c.collapse) t.ToggleNode(t.Top(c.node));
  t.SetOffsetY(c.offsetY);
  QApplication::processEvents();
  if (animated) {
    t.SetAnimationDuration(200);
    if (c.advanced) o.SetAnimationOptions(o.AnimationOptions() | Bit(AnimO::toAdvancedAnimatedToggle));
  }
}

TEST(ToggleAnimation, BandsSlideStepByStepAndEndAsWithoutAnimation) {
  std::vector<std::pair<std::string, std::vector<QImage>>> strip;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameTree t, plain;
    SetUpTree(t, c, true);
    SetUpTree(plain, c, false);
    ASSERT_EQ(t.ClientHeight(), 200);
    ASSERT_EQ(t.OffsetY(), c.offsetY);
    t.ToggleNode(t.Top(c.node));
    plain.ToggleNode(plain.Top(c.node));
    ASSERT_EQ(t.Top(c.node)->Has(TBrambleNodeState::nsExpanded), !c.collapse);

    // Steps of 7 pixels up to the first band's movement, the last one shorter.
    ASSERT_FALSE(t.Moved.empty()) << "no animation";
    ASSERT_EQ(t.Moved.back(), c.first.move);
    ASSERT_EQ(t.Frames.size(), size_t((c.first.move + 6) / 7 + 1));
    const QImage& before = t.Frames.front();
    QRgb background = Background(t);
    for (size_t f = 1; f < t.Frames.size(); ++f) {
      ExpectBandMoved(before, t.Frames[f], c.first, t.Moved[f], background, "first band");
      if (c.second.move > 0 && c.second.move == c.first.move)
        ExpectBandMoved(before, t.Frames[f], c.second, t.Moved[f], background, "second band");
      // Rows in no band stay as they were.
      const int ratio = int(std::lround(before.devicePixelRatio()));
      for (int y = 0; y < 200 * ratio; ++y) {
        bool inBand = (y >= c.first.top * ratio && y < c.first.bottom * ratio) ||
                      (c.second.move > 0 && y >= c.second.top * ratio && y < c.second.bottom * ratio);
        if (!inBand) {
          ASSERT_TRUE(SameRow(t.Frames[f], y, before, y)) << "line " << y;
        }
      }
    }
    if (c.second.move > 0) ExpectBandMoved(before, t.Frames.back(), c.second, c.second.move, background, "second band");
    // The window showed the steps; once the node's rows are painted again it shows what the
    // unanimated tree shows.
    QApplication::processEvents();
    QImage end = t.Grab();
    EXPECT_EQ(end, plain.Grab());
    EXPECT_EQ(t.OffsetY(), plain.OffsetY());
    EXPECT_FALSE(t.InState(TBrambleTreeState::tsInAnimation));

    std::vector<QImage> shown;
    for (size_t f : {size_t(0), t.Frames.size() / 3, 2 * t.Frames.size() / 3, t.Frames.size() - 1})
      shown.push_back(t.Frames[f]);
    shown.push_back(end);
    strip.emplace_back(c.name, shown);
  }

  // The picture for people: each case a row, from the start through the steps to the end.
  const int w = 300, h = 200, gap = 8, label = 18;
  const double ratio = strip.front().second.front().devicePixelRatio();
  QImage sheet(int(ratio * (gap + 5 * (w + gap))), int(ratio * (int(strip.size()) * (h + label + gap) + gap)),
               QImage::Format_RGB32);
  sheet.setDevicePixelRatio(ratio);
  sheet.fill(qRgb(90, 90, 96));
  QPainter p(&sheet);
  p.setFont(QFont("DejaVu Sans", 9));
  p.setPen(Qt::white);
  for (size_t i = 0; i < strip.size(); ++i) {
    int y = gap + int(i) * (h + label + gap);
    p.drawText(gap, y + 13, QString::fromStdString(strip[i].first));
    for (size_t f = 0; f < strip[i].second.size(); ++f)
      p.drawImage(gap + int(f) * (w + gap), y + label, strip[i].second[f]);
  }
  p.end();
  ASSERT_TRUE(sheet.save(QDir::current().filePath(ratio > 1 ? "tree-toggle-animation@2x.png" : "tree-toggle-animation.png")));
}

TEST(ToggleAnimation, NoStepsWhenNothingMovesOrTheAnimationIsOff) {
  FrameTree t;
  Case c{"", false, false, false, 8, 7, 3, false, 0, {}, {}};
  SetUpTree(t, c, false);
  t.ToggleNode(t.Top(7));  // not animated: no frames
  EXPECT_TRUE(t.Frames.empty());
  t.ToggleNode(t.Top(7));
  t.SetAnimationDuration(100);
  t.SetOffsetY(-200);  // the node's row above the view: nothing to slide
  t.SetRootNodeCount(30);
  t.SetOffsetY(-300);
  t.ToggleNode(t.Top(7));
  EXPECT_TRUE(t.Frames.empty());
}

}  // namespace
