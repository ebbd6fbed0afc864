// Block layout against headless Chromium: every page under tests/engine/layout/pages/<feature>/
// is laid out at 800 pixels with the test container, and the border box of every element with an
// id must agree with the one Chromium recorded (scripts/chromium-expectations layout) within half
// a pixel; so must the document's scroll height.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "ApngWriter.h"
#include "ChromiumExpectations.h"
#include "TestSupport.h"
#include "InlineFixture.h"
#include "RealTextContainer.h"
#include "LayoutFixture.h"
#include "Quillon.ScrollView.h"
#include "TestContainer.h"

using namespace layouttest;

namespace {

// Looks exactly two levels deep, pages/<feature>/<page>.html, and returns paths relative to the
// source folder. These strings are the test parameters, so the tests join them to SourceDir()
// again before opening a page.
std::vector<std::string> LayoutPages()
{
  std::vector<std::string> pages;
  const auto root = wltest::SourceDir() / "tests/engine/layout/pages";
  // directory_iterator throws for a folder that does not exist; with this check a missing pages
  // folder gives an empty list instead.
  if (std::filesystem::is_directory(root))
    for (const auto& feature : std::filesystem::directory_iterator(root))
      if (feature.is_directory())
        for (const auto& file : std::filesystem::directory_iterator(feature.path()))
          if (file.path().extension() == ".html")
            pages.push_back(std::filesystem::relative(file.path(), wltest::SourceDir()).string());
  // The order in which a directory is iterated is unspecified, so sorting keeps the order of the
  // tests the same on every machine.
  std::sort(pages.begin(), pages.end());
  return pages;
}

// Reads the bytes unchanged, without translating line ends. A file that cannot be opened gives an
// empty string and no error.
std::string ReadText(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The border box in page coordinates; for a transformed box the bounds of the transformed box,
// as the browser reports them.
TQuillonPosition PageBorderBox(const TQuillonRenderItem* box)
{
  // BorderBox is relative to the parent, so the positions of the ancestors have to be added to
  // reach page coordinates. The sum is kept apart in ox and oy because GetTransformMatrix needs
  // the same offset below.
  TQuillonPosition r = box->BorderBox();
  float ox = 0, oy = 0;
  for (const TQuillonRenderBox* p = box->Parent; p; p = p->Parent) {
    // Cells, rows and row groups lie in their table's content box.
    if (dynamic_cast<const TQuillonRenderTablePart*>(p) || dynamic_cast<const TQuillonRenderTableRow*>(p))
      continue;
    ox += p->Pos.X;
    oy += p->Pos.Y;
  }
  r.X += ox;
  r.Y += oy;
  TQuillonMatrix m;
  // Without a transform there is no matrix to apply, and the plain rectangle is already the
  // answer.
  if (!box->GetTransformMatrix(ox, oy, m))
    return r;
  // The infinite start values let the first corner replace all four bounds, wherever on the page
  // it lies.
  float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  // The extremes of a transformed rectangle lie at its corners, so four points are enough. A
  // 100x20 box at 0,0 turned a quarter about its centre 50,10 covers x 40 to 60 and y -40 to 60,
  // which gives 40,-40 20x100.
  for (const auto& [cx, cy] : {std::pair{r.X, r.Y}, {r.Right(), r.Y}, {r.X, r.Bottom()}, {r.Right(), r.Bottom()}}) {
    float tx = 0, ty = 0;
    TQuillonMatrix::Apply(m, cx, cy, tx, ty);
    left = std::min(left, tx);
    top = std::min(top, ty);
    right = std::max(right, tx);
    bottom = std::max(bottom, ty);
  }
  return TQuillonPosition::Create(left, top, right - left, bottom - top);
}

// A picture of a page's border boxes for a person to compare: Chromium's edges take out green
// and blue, ours red and green, so edges that agree come out black, Chromium's alone red and ours
// alone blue. Written as layout_<page>.png into the folder the test runs in.
class BoxPicture {
public:
  // Three bytes per pixel in the order red, green, blue, all 255 at first: the picture starts
  // white and Mark only ever takes colour away.
  BoxPicture(int width, int height) : width_(width), height_(height), rgb_(static_cast<size_t>(width * height) * 3, 255)
  {
  }
  // Rounds the edges to whole pixels and draws a line one pixel wide just inside the box. The two
  // colours may be drawn in either order, since marking only clears channels.
  void Outline(const TQuillonPosition& r, bool chromium)
  {
    const int x0 = static_cast<int>(std::lround(r.X)), y0 = static_cast<int>(std::lround(r.Y));
    // Right and bottom are the first pixels outside the box, hence the -1: a box from 0 to 800
    // ends in column 799, the last one of an 800 pixel picture. For a box of no width x1 is x0 -
    // 1, so the horizontal loop draws nothing.
    const int x1 = static_cast<int>(std::lround(r.Right())) - 1, y1 = static_cast<int>(std::lround(r.Bottom())) - 1;
    for (int x = x0; x <= x1; ++x) {
      Mark(x, y0, chromium);
      Mark(x, y1, chromium);
    }
    // The corners are marked a second time here, which changes nothing because the channels are
    // already zero.
    for (int y = y0; y <= y1; ++y) {
      Mark(x0, y, chromium);
      Mark(x1, y, chromium);
    }
  }
  // Eight bits per channel and colour type 2, plain RGB, match the layout of rgb_; the row length
  // handed to Compress must stay width times three. A file that cannot be written does not fail
  // the test.
  void Save(const std::string& path) const
  {
    wltest::ApngWriter png;
    png.Ihdr(static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), 8, 2);
    png.Idat(wltest::ApngWriter::Compress(rgb_, static_cast<size_t>(width_) * 3));
    png.Iend();
    std::ofstream(path, std::ios::binary) << png.Text();
  }

private:
  // Green goes for both sides, then blue for Chromium or red for ours. A white pixel marked once
  // becomes 255,0,0 or 0,0,255, and one marked by both 0,0,0.
  void Mark(int x, int y, bool chromium)
  {
    // Boxes may start at negative coordinates or reach past the picture, whose height is limited,
    // so points outside are dropped before the index is computed.
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
      return;
    uint8_t* p = &rgb_[(static_cast<size_t>(y) * width_ + x) * 3];
    p[1] = 0;
    p[chromium ? 2 : 0] = 0;
  }
  int width_, height_;
  std::vector<uint8_t> rgb_;
};

// Where the engine's layout knowingly differs from Chromium's: page file name and id.
wltest::ExpectedFailures Departures(std::map<std::string, std::string>{
    {"clearance.html#c1", "clearance still collapses with the sibling's margin (130 - 20 below the float)"},
    {"clearance.html#c2", "follows c1"},
    {"clearance.html#s2", "follows c1"},
    {"clearance.html#c3", "follows c1"},
    {"clearance.html@grid", "the boxes from c1 on lie 30 pixels lower"},
    {"keywordwrap.html@grid", "words after a block in an absolute box answer a hit test with the anonymous block "
                              "that holds them; Chromium answers the absolute box (15 points, the boxes agree)"},
    // Lines.
    {"textalign.html@word18", "justify widens only lines at least 80 % full (this one is half full)"},
    {"textalign.html@word23", "justify widens only lines at least 80 % full (this one is 70 % full)"},
    {"textalign.html@word55", "an inside list marker indents the first line by 1 em (Chromium: the marker's width)"},
    {"textalign.html@word56", "follows word55"},
    {"textalign.html@word57", "follows word55"},
    {"breaking.html#hangul", "a Hangul word and the Latin word after it stay together; Chromium breaks between them"},
    {"breaking.html#hb", "follows #hangul"},
    {"breaking.html@fragments#hb", "follows #hangul"},
    {"breaking.html@word7", "follows #hangul"},
    {"breaking.html@word8", "follows #hangul"},
    {"breaking.html@word9", "follows #hangul"},
    {"breaking.html@word10", "follows #hangul"},
    {"breaking.html@grid", "follows #hangul: its third line"},
    {"floatlines.html#f7", "a float that does not fit beside the open line's words goes to the line's top and moves "
                           "the words aside; Chromium places it below the line"},
    {"floatlines.html@word24", "follows #f7"},
    {"floatlines.html@word25", "follows #f7"},
    {"floatlines.html@word26", "follows #f7"},
    {"floatlines.html@grid", "follows #f7"},
    {"valign.html#sub", "sub moves the baseline down by 0.25 x the parent's ascent (Chromium: a fifth of the font size "
                        "and a pixel)"},
    {"valign.html#s1", "follows #sub"},
    {"valign.html@word1", "follows #sub"},
    {"valign.html@fragments#s1", "follows #sub"},
    {"valign.html#super", "super moves the baseline up by 0.35 x the parent's ascent (Chromium: a third of the font "
                          "size)"},
    {"valign.html@word3", "follows #super"},
    {"valign.html@word5", "follows #super"},
    {"whitespace.html#s4", "of two collapsible spaces on both sides of an inline box's end the first, inside the box, "
                           "stays; Chromium keeps the one after the box"},
    {"whitespace.html@fragments#s4", "follows #s4"},
    {"floatlines.html@fragments#fb", "an inline box holding a float has one fragment per line; Chromium reports the "
                                     "pieces before and after the float as two (their union is ours)"},
    {"valign.html#l4", "a set line height applies to the line as a whole (the largest, centred on the items' font "
                       "boxes); an inline box with a smaller line height still brings its whole font box, where "
                       "Chromium gives every box its own half-leading"},
    {"valign.html@fragments#l4", "follows #l4"},
    {"valign.html@word56", "follows #l4"},
    {"valign.html@word57", "follows #l4"},
    {"valign.html@word58", "follows #l4"},
    {"quirks_lines.html#t2", "a line holding only an empty inline box is deleted, also when the box has padding; "
                             "Chromium keeps the line (10 px here)"},
    {"quirks_lines.html#c3", "follows #t2"},
    {"quirks_lines.html#c4", "follows #t2"},
    {"quirks_lines.html@grid", "follows #t2; and below the content a quirks-mode body fills the view in Chromium, "
                               "as on quirks.html"},
    {"textalign.html@word70", "an inside list marker indents the first line by 1 em (Chromium: the marker's width)"},
    {"textalign.html@word68", "justify widens only lines at least 80 % full (this one is 60 % full)"},
    {"valign.html#vlen", "vertical-align lengths and percentages act as baseline"},
    {"valign.html#v2", "follows #vlen"},
    {"valign.html@fragments#v2", "follows #vlen"},
    {"valign.html@word46", "follows #vlen"},
    {"valign.html@word48", "follows #vlen"},
    {"valign.html#ibover", "an inline-block's baseline is its last line whatever its overflow (Chromium: the bottom "
                           "margin edge when overflow is not visible)"},
    {"valign.html@word49", "follows #ibover"},
    {"valign.html@word52", "follows #ibover"},
    {"valign.html#nest2", "sub and super move by 0.25 and 0.35 x the parent's ascent"},
    {"valign.html#n3", "follows #nest2"},
    {"valign.html#i9", "follows #nest2"},
    {"valign.html@fragments#n3", "follows #nest2"},
    {"valign.html@word53", "follows #nest2"},
    {"valign.html@word54", "follows #nest2"},
    {"mixed.html#m5", "the block's white-space decides where its lines break; a nowrap inline box inside a normal "
                      "block still breaks"},
    {"mixed.html@fragments#m5", "follows #m5"},
    {"mixed.html@grid", "follows #m5"},
    {"mixed.html@word17", "follows #m5"},
    {"mixed.html@word18", "follows #m5"},
    {"mixed.html@word19", "follows #m5"},
    {"mixed.html@word20", "follows #m5"},
    {"mixed.html#ibline", "a line of atomic inline boxes only is as high as the boxes (Chromium adds the block font's "
                          "descent below the baseline)"},
    {"mixed.html#ibtwo", "follows #ibline, on two lines"},
    {"mixed.html#m9", "follows #ibtwo"},
    {"dejavu_article.html#c1", "the canvas measures DejaVu Sans Mono at 14 px with 8.54 px advances (Chromium 8.43): "
                               "28 characters end 3 px further"},
    {"dejavu_article.html@fragments#c1", "follows #c1"},
    {"dejavu_article.html@word61", "follows #c1"},
    {"dejavu_article.html@grid", "font boxes are the canvas's unrounded ascent plus descent (16.3 px at 14 px), "
                                 "Chromium rounds both (16 px): a point 0.2 px below a word hits it"},
    {"dejavu_mono.html#s1", "a word wider than the room left by less than half a pixel stays on its line ('a' ends "
                            "0.3 px past the edge); Chromium breaks before it"},
    {"dejavu_mono.html@fragments#s1", "follows #s1"},
    {"dejavu_mono.html@grid", "follows #s1"},
    {"dejavu_mono.html@word30", "follows #s1"},
    {"dejavu_mono.html@word31", "follows #s1"},
    {"dejavu_mono.html@word32", "follows #s1"},
    {"dejavu_mono.html@word33", "follows #s1"},
    {"dejavu_mono.html@word34", "follows #s1"},
    {"dejavu_mono.html@word35", "follows #s1"},
    {"dejavu_mono.html@word36", "follows #s1"},
    {"dejavu_mono.html@word37", "follows #s1"},
    {"dejavu_mono.html@word38", "follows #s1"},
    // Tables, flex and grid.
    {"widths.html#f3", "a row-spanning cell's extra height goes to the last row it spans"},
    {"widths.html#f4", "a row-spanning cell's extra height goes to the last row it spans"},
    {"widths.html#f6", "a row-spanning cell's extra height goes to the last row it spans"},
    {"widths.html@grid", "follows f6"},
    {"columntablesizes.html#m2d", "collapsed borders overlap whole: the columns under the spanning cell are 27.5 "
                                  "wide and end on whole pixels (28; Chromium 26.5 between half borders)"},
    {"collapse.html#t3", "the thinner collapsed border wins"},
    {"collapse.html#c1", "the thinner collapsed border wins"},
    {"collapse.html#c2", "the thinner collapsed border wins"},
    {"collapse.html#c3", "the thinner collapsed border wins"},
    {"collapse.html#c4", "the thinner collapsed border wins"},
    {"collapse.html@grid", "the thinner collapsed border wins"},
    {"structure.html#t8", "a table's definite width includes its margins"},
    {"structure.html#h1", "a table's definite width includes its margins"},
    {"structure.html@grid", "row edges are whole pixels: the middle-aligned block in e1 ends at 200, not 200.25"},
    {"align.html#a1g", "self-start and self-end stretch"},
    {"align.html#a2c", "self-start and self-end stretch"},
    {"automargins.html#g3b", "percentage gaps are bare pixels (10% is 10 px)"},
    {"automargins.html@grid", "percentage gaps are bare pixels"},
    {"automargins.html#b1", "a line break ends the flex line"},
    {"automargins.html#b1b", "a line break ends the flex line and is no item"},
    {"automargins.html#b1c", "a line break ends the flex line"},
    {"patterns.html#l1", "a spanning cell's minimum is shared by max-content width, fixed-width columns included"},
    {"patterns.html#v1", "follows l1"},
    {"patterns.html#v6", "follows l1"},
    {"patterns.html@grid", "follows l1"},
    {"text.html@grid", "a point on a text run between flex items answers the run's anonymous block"},
    {"percentpadding.html@grid", "a point on a text run between flex items answers the run's anonymous block"},
    {"shrinktofit.html@grid", "a point on a text run between flex items answers the run's anonymous block"},
    {"staticposition.html@grid", "a point on a text run between flex items answers the run's anonymous block"},
    {"breaks.html#r11", "a line break ends the flex line and is no item (Chromium keeps it in the text run's item)"},
    {"breaks.html#r11a", "follows r11"},
    {"breaks.html@word44", "follows r11"},
    {"breaks.html#r12", "a line break ends the flex line and is no item"},
    {"breaks.html#r12b", "follows r12"},
    {"breaks.html#r13", "a line break ends the flex line, in a column container too: the next line is a new column"},
    {"breaks.html#r13a", "follows r13"},
    {"breaks.html@word46", "follows r13"},
    {"breaks.html#r14", "a line break ends the flex line and is no item"},
    {"breaks.html#r14b", "follows r14"},
    {"breaks.html@word48", "follows r14"},
    {"breaks.html@grid", "a point on a text run between flex items answers the run's anonymous block"},
    {"frtext.html@grid", "grid items are painted and hit in their container's phases, not each as one unit: the "
                         "word of e1 that overflows into e2 answers e1 (Chromium: e2, painted after it)"},
    {"frminzero.html@grid", "follows frtext.html@grid: the clipped-free host name of d2 that overflows into d3 "
                            "answers d2"},
    {"departures.html@grid", "follows the listed grid departures"},
    {"departures.html#b1", "no named lines: the template with names is not read"},
    {"departures.html#b2", "no named lines: the template with names is not read"},
    {"departures.html#g3", "no grid-auto-rows: implicit rows are auto"},
    {"departures.html#c3", "no grid-auto-rows: implicit rows are auto"},
    {"departures.html#g4", "no auto-fill or auto-fit: the repeat is not read"},
    {"departures.html#d1", "no auto-fill or auto-fit"},
    {"departures.html#d2", "no auto-fill or auto-fit"},
    {"departures.html#d3", "no auto-fill or auto-fit"},
    {"departures.html#d4", "no auto-fill or auto-fit"},
    {"departures.html#g5", "rows are sized against max-height"},
    {"departures.html#e2", "rows are sized against max-height"},
    {"departures.html#f1", "no align-content on rows"},
    {"departures.html#h3", "no dense packing"},
    {"quirks.html@grid", "in quirks mode the body does not fill the view's height"},
    // Block layout.
    {"floats2.html#fl", "a box beside floats narrows by its margin on the floats' side although its border box "
                        "already starts at the floats' edge (480 wide, not 500)"},
    {"floats2.html#fit", "a float-avoiding box that does not fit goes below the floats at x = 0 (Chromium places it "
                         "at y 20 beside the left float, where 500 pixels are free)"},
    {"floats2.html#aft", "follows fit"},
    {"floats2.html@grid", "follows fit"},
    {"margins2.html#t2", "a min-height on the parent does not keep the last child's bottom margin inside it"},
    {"margins2.html@grid", "follows t2"},
    {"negative.html#n4", "negative margins do not collapse with their neighbours: they add up"},
    {"negative.html#z1", "follows n4"},
    {"negative.html#z2", "the negative margins of an empty box add up instead of collapsing through it"},
    {"negative.html#m1", "follows z2"},
    {"negative.html#m2", "a negative bottom margin and a positive top margin add up (and follows z2)"},
    {"negative.html#k1", "a negative top margin does not collapse with the first child's margin"},
    {"negative.html#k2", "follows k1"},
    {"negative.html@grid", "follows n4"},
    {"root.html#root", "the root's definite size includes its margins"},
    {"root.html#body", "its percentage height follows the root's"},
    {"root.html@grid", "follows the root's and the body's height"},
    {"fit.html#wm", "-webkit alignment replaces the box's own horizontal margins"},
    {"fit.html#wl", "-webkit alignment wins over auto margins"},
    {"fit.html@grid", "follows wl"},
    {"sticky.html#sb", "sticky offsets are against the view, not against the scrolling box"},
    {"keywords.html@grid", "a point on the line of k1 and k2, which an absolute block after them wraps in an "
                           "anonymous block, answers that block, not the section"},
});

// Holds no state of its own; the parameter is the page's path as LayoutPages returns it, so each
// page is a separate test that can be run and can fail alone.
class ChromiumLayout : public ::testing::TestWithParam<std::string> {};

// Pages in the box font agree to the half pixel; pages in real fonts (file names starting with
// "dejavu") within 2 pixels.
double Tolerance(const std::string& page)
{
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  // BorderBoxesAgree also picks the container by this result, so a value above 1 means real fonts
  // there.
  return std::filesystem::path(page).filename().string().rfind("dejavu", 0) == 0 ? 2.0 : 0.5;
}

// The border box Chromium reports for an element: for an inline box the union of its fragments.
TQuillonPosition MeasuredBorderBox(const TQuillonRenderItem* box)
{
  // Blocks, cells, atomic inline boxes and the like have one rectangle; only a true inline box can
  // be split over several lines and needs the union below.
  if (box->GetDisplay() != DisplayInline)
    return PageBorderBox(box);
  const std::vector<TQuillonPosition> f = BorderFragments(box);
  // An inline box without fragments has no rectangle to start the union from, and f[0] would be
  // out of range; it counts as an empty box at the origin.
  if (f.empty())
    return TQuillonPosition::Create(0, 0, 0, 0);
  // Starts with the first fragment and widens to take in the others. Fragments 700,0 100x10 and
  // 0,10 50x10 give 0,0 800x20, a box wider than either of them.
  double x1 = f[0].X, y1 = f[0].Y, x2 = f[0].Right(), y2 = f[0].Bottom();
  for (const auto& r : f) {
    x1 = std::min<double>(x1, r.X);
    y1 = std::min<double>(y1, r.Y);
    x2 = std::max<double>(x2, r.Right());
    y2 = std::max<double>(y2, r.Bottom());
  }
  return TQuillonPosition::Create(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2 - x1),
                                  static_cast<float>(y2 - y1));
}

// A picture for people: our words drawn where we laid them out, Chromium's word boxes outlined
// in red; written to layout-pictures/<page>.png in the test's working folder.
void DrawWordsPicture(const TQuillonDocument& doc, RealTextContainer& container, const wltest::JsonValue& result,
                      const std::string& page)
{
  // Gathers our words with their fonts and rectangles. Words whose element has no parent are left
  // out, as there is no font to take for them.
  std::vector<RealText::Placed> placed;
  for (const Word& w : Words(doc))
    if (w.Element && w.Element->Parent)  // a word is drawn in its parent's font
      placed.push_back({w.Text, w.Element->Parent->Css->Font, w.Rect});
  std::vector<TQuillonPosition> outlines;
  // Pages recorded without words get a picture with our text and no outlines.
  if (const wltest::JsonValue* words = result.Find("words"))
    for (size_t i = 0; i < words->Size(); ++i) {
      // A recorded word is an array: its text at index 0, then x, y, width and height at 1 to 4.
      const wltest::JsonValue& w = (*words)[i];
      outlines.push_back(TQuillonPosition::Create(static_cast<float>(w[1].Number), static_cast<float>(w[2].Number),
                                                  static_cast<float>(w[3].Number), static_cast<float>(w[4].Number)));
    }
  container.Text.DrawPicture(placed, outlines, "layout-pictures/" + std::filesystem::path(page).stem().string() + ".png");
}

// Formats four floats, x, y, width and height, as "x,y wxh" for the messages about fragments.
std::string RectText(const float* r) { return Num(r[0]) + "," + Num(r[1]) + " " + Num(r[2]) + "x" + Num(r[3]); }

}  // namespace

// Lays the page out once and compares that single layout in turn by boxes, scroll ranges, hit
// grid, words and inline fragments. Most outcomes go to Departures under a key made of the page's
// file name and the kind of comparison, so a known difference is listed in that table and not
// coded here. The ASSERT lines end the test at once, which skips every later comparison and the
// recorded counts.
TEST_P(ChromiumLayout, BorderBoxesAgree)
{
  wltest::JsonValue runs;
  // Without recorded values there is nothing to compare, so the test stops here before anything is
  // laid out.
  ASSERT_TRUE(wltest::LoadChromiumExpectations(GetParam(), runs));
  const wltest::JsonValue& result = runs["default"];
  // Pages in real fonts measure their text on the canvas; the others with the fixed metrics of
  // the box font.
  const bool realText = Tolerance(GetParam()) > 1;
  // Declared before the document, which is loaded with a raw pointer to it: locals are destroyed
  // in reverse order, so the container outlives the document.
  std::unique_ptr<TQuillonContainer> container;
  if (realText) {
    // The GUI application has to exist before the container that measures real text is made, the
    // same order CreatePaintCanvas keeps for its canvas.
    EnsureGuiApp();
    container = std::make_unique<RealTextContainer>();
  } else {
    auto boxes = std::make_unique<wltest::TestContainer>();
    // Set to the page's own folder while the pointer still has its concrete type; after the move
    // below only the base class is visible.
    boxes->ImageFolder = (wltest::SourceDir() / GetParam()).parent_path();
    container = std::move(boxes);
  }
  auto doc = Load(ReadText(wltest::SourceDir() / GetParam()), "", container.get());
  // The width must be the one the expectations were recorded at, since line breaks and percentage
  // widths depend on it.
  doc->Render(800);
  // The cast is unchecked and relies on realText having chosen a RealTextContainer above; both
  // places must keep using the same condition.
  if (realText)
    DrawWordsPicture(*doc, static_cast<RealTextContainer&>(*container), result, GetParam());
  // Maps each id to an array of x, y, width and height. The loop follows Chromium's ids, so
  // whatever it recorded must also have a box here.
  const wltest::JsonValue& boxes = result["boxes"];
  // The picture is between 600 and 2000 pixels high: a page of 120 gets 600, one of 3500 gets 2000
  // and its lower boxes are cut off by Mark. This affects the picture only, not the comparison.
  BoxPicture picture(800, static_cast<int>(std::clamp(result["scrollHeight"].Number, 600.0, 2000.0)));
  size_t equal = 0;
  for (const auto& [id, expected] : boxes.Object) {
    const TQuillonRenderItem* box = BoxOf(*doc, id.c_str());
    // An element that Chromium gave a box but that has none here ends the test for this page,
    // since the lines below dereference the pointer.
    ASSERT_NE(box, nullptr) << id;
    const TQuillonPosition r = MeasuredBorderBox(box);
    const float got[4] = {r.X, r.Y, r.Width, r.Height};
    // Table columns and rows start and end on whole pixels: the edges of cells, rows and column
    // boxes may differ by one pixel.
    const uint8_t d = box->GetDisplay();
    const bool wholePixels = d == DisplayTableCell || d == DisplayTableColumn || d == DisplayTableColumnGroup ||
                             d == DisplayTableRow;
    // The document's absolute position of a table's part (which anchors, scrolling into view and
    // repaints use) is where the part is laid out and painted, the box compared with Chromium's.
    if (wholePixels && !box->Css().HasTransform()) {
      TQuillonPosition absolute;
      box->GetAbsolutePosition(absolute);
      // Growing the content box by the padding and then by the border gives the border box that r
      // describes. With content at x 20, a padding of 5 and a border of 1 the left edge comes to
      // 14.
      absolute.Inflate(box->Paddings);
      absolute.Inflate(box->Borders);
      // Both values come from the same layout, so they must agree almost exactly, without the
      // allowance made for Chromium's rounding. The check does not pass through Departures, so no
      // entry can excuse it.
      EXPECT_NEAR(absolute.X, r.X, 0.01) << id;
      EXPECT_NEAR(absolute.Y, r.Y, 0.01) << id;
    }
    // Both outlines are drawn whether or not the boxes agree, so the saved picture shows the whole
    // page and not just its differences.
    picture.Outline(r, false);
    picture.Outline(TQuillonPosition::Create(static_cast<float>(expected[0].Number), static_cast<float>(expected[1].Number),
                                             static_cast<float>(expected[2].Number), static_cast<float>(expected[3].Number)),
                    true);
    // All four numbers must be within the limit. A table cell at 10.8 where Chromium has 10
    // passes, as its limit is 1 pixel; a block with the same numbers fails at 0.5. On dejavu pages
    // the limit is 2 for both.
    bool same = true;
    for (size_t i = 0; i < 4; ++i)
      same = same && std::fabs(got[i] - expected[i].Number) <= (wholePixels ? std::max(1.0, Tolerance(GetParam())) : Tolerance(GetParam()));
    // Gives keys such as "clearance.html#c1". The feature folder is not part of the key, so an
    // entry in Departures applies to a page of that name in any folder.
    const std::string key = std::filesystem::path(GetParam()).filename().string() + "#" + id;
    std::ostringstream detail;
    detail << "ours " << got[0] << "," << got[1] << " " << got[2] << "x"
                      << got[3] << ", Chromium " << expected[0].Number << "," << expected[1].Number << " "
                      << expected[2].Number << "x" << expected[3].Number;
    Departures.Check(key, same, detail.str());
    // Counts only real agreement; a listed departure still counts as unequal in the recorded
    // numbers.
    equal += same ? 1 : 0;
  }
  const std::filesystem::path pagePath(GetParam());
  // Feature folder and page name both go into the file name, so pages of the same name in two
  // folders do not overwrite each other's picture.
  picture.Save("layout_" + pagePath.parent_path().filename().string() + "_" + pagePath.stem().string() + ".png");
  // A browser's scroll height is never less than the height of the view, so content of 120 pixels
  // counts as 600 here. The limit is half a pixel for pages in real fonts too, and a difference
  // cannot be listed in Departures.
  EXPECT_NEAR(std::max(600.0f, doc->GetContentHeight()), result["scrollHeight"].Number, 0.5) << GetParam();
  // Scroll ranges of the boxes whose overflow scrolls.
  if (const wltest::JsonValue* scroll = result.Find("scroll"))
    for (const auto& [id, expected] : scroll->Object) {
      const TQuillonRenderItem* box = BoxOf(*doc, id.c_str());
      ASSERT_NE(box, nullptr) << id;
      // The cast gives null both for a box without a scroll view and for a scroll view of another
      // type. Such a box counts as having a range of 0,0, which still has to match what Chromium
      // recorded.
      const auto* view = dynamic_cast<const TQuillonLayoutScrollView*>(box->ScrollView.get());
      const float x = view ? view->GetMaxScrollX() : 0, y = view ? view->GetMaxScrollY() : 0;
      // Ranges are compared at half a pixel on every page; the wider tolerance for real fonts is
      // not used.
      const bool same = std::fabs(x - expected[0].Number) <= 0.5 && std::fabs(y - expected[1].Number) <= 0.5;
      std::ostringstream detail;
      detail << "ours " << x << "," << y << ", Chromium " << expected[0].Number << "," << expected[1].Number;
      // The "@scroll#" part keeps this key apart from the "#" key of the same element's border
      // box, so one can be listed without the other.
      Departures.Check(std::filesystem::path(GetParam()).filename().string() + "@scroll#" + id, same, detail.str());
    }
  // The hit grid: the id (or tag name) of the element under every 20-pixel point of the view;
  // below the content Chromium answers the root element.
  auto* root = static_cast<TQuillonRenderItem*>(doc->GetRootRenderItem());
  // Rows run down and columns across, 20 pixels apart: the entry in row 3, column 5 is the point
  // 100,60.
  const wltest::JsonValue& grid = result["grid"];
  size_t hits = 0, hitsEqual = 0;
  std::string firstMiss;
  for (size_t row = 0; row < grid.Size(); ++row)
    for (size_t col = 0; col < grid[row].Size(); ++col) {
      const float x = static_cast<float>(col * 20), y = static_cast<float>(row * 20);
      // No box at the point gives null, which is replaced by the root's element just below.
      TQuillonElement* e = root->ElementAtPoint(x, y, x, y);
      // Outside every box Chromium answers the root element.
      if (!e)
        e = root->Element;
      // Stays in place only if there is no element at all, not even for the root.
      std::string name = "html";
      // A point over a word hits the word's element.
      if (e && e->IsText() && e->Parent)
        e = e->Parent;
      // Names an element as the recording does, by its id if it has one and otherwise by its tag.
      // Elements of the same tag without ids therefore count as equal, so a page needs ids
      // wherever a hit must tell them apart.
      if (e)
        name = e->GetAttr("id", "").empty() ? e->GetTagName() : e->GetAttr("id", "");
      ++hits;
      hitsEqual += name == grid[row][col].String ? 1 : 0;
      // Only the first differing point in reading order is described; a shifted box usually
      // changes many points at once, and the total is added after the loop.
      if (name != grid[row][col].String && firstMiss.empty())
        firstMiss = "at " + std::to_string(col * 20) + "," + std::to_string(row * 20) + ": ours " + name +
                    ", Chromium " + grid[row][col].String;
    }
  // The text stays empty when every point agrees, so the count is added only to a real difference.
  if (!firstMiss.empty())
    firstMiss += " (" + std::to_string(hitsEqual) + " of " + std::to_string(hits) + " points equal)";
  // The whole grid is one comparison under one key, and a single differing point is enough to make
  // it unequal.
  Departures.Check(std::filesystem::path(GetParam()).filename().string() + "@grid", hitsEqual == hits, firstMiss);

  // Words: the same words in document order, each on Chromium's line and at its x.
  const std::string pageName = std::filesystem::path(GetParam()).filename().string();
  const double tolerance = Tolerance(GetParam());
  size_t words = 0, wordsEqual = 0;
  // Pages recorded without words skip this part and record zero for both counts.
  if (result.Find("words")) {
    const wltest::JsonValue& expectedWords = result["words"];
    const std::vector<Word> ours = Words(*doc);
    // Reports a different number of words but goes on, and the loop then stops at the shorter
    // list, so the words both sides have are still compared.
    EXPECT_EQ(ours.size(), expectedWords.Size()) << GetParam();
    for (size_t i = 0; i < expectedWords.Size() && i < ours.size(); ++i) {
      const wltest::JsonValue& w = expectedWords[i];
      const Word& o = ours[i];
      // The width and height of a word are not compared, only its text and its top left corner.
      // Words are paired by position in the list, so one that is missing on our side makes the
      // ones after it differ as well.
      const bool same = o.Text == w[0].String && std::fabs(o.Rect.X - w[1].Number) <= tolerance &&
                        std::fabs(o.Rect.Y - w[2].Number) <= tolerance;
      ++words;
      wordsEqual += same ? 1 : 0;
      // The number in the key counts from 0, so "@word0" is the page's first word. Adding or
      // removing a word in a page shifts the numbers of all later ones, and their entries in
      // Departures must be renumbered with them.
      Departures.Check(pageName + "@word" + std::to_string(i), same,
                       "'" + o.Text + "' ours " + Num(o.Rect.X) + "," + Num(o.Rect.Y) + ", Chromium '" + w[0].String +
                           "' " + Num(static_cast<float>(w[1].Number)) + "," + Num(static_cast<float>(w[2].Number)));
    }
  }
  // Inline boxes: one border box per line.
  size_t fragments = 0, fragmentsEqual = 0;
  // Compares the pieces one by one, which finds a wrong break that the union in MeasuredBorderBox
  // can hide: two different splits may cover the same outer rectangle.
  if (result.Find("fragments")) {
    for (const auto& [id, expected] : result["fragments"].Object) {
      const TQuillonRenderItem* box = BoxOf(*doc, id.c_str());
      ASSERT_NE(box, nullptr) << id;
      // A replaced element is inline to Chromium's style but an atomic box here, compared by its
      // border box above.
      if (box->GetDisplay() != DisplayInline)
        continue;
      const std::vector<TQuillonPosition> ours = BorderFragments(box);
      // A different number of fragments is already a difference, whatever their positions.
      bool same = ours.size() == expected.Size();
      std::string detail = "ours " + RectsText(ours) + ", Chromium";
      // Runs over all of Chromium's fragments, also those without a counterpart, so that the
      // message lists both sides in full.
      for (size_t i = 0; i < expected.Size(); ++i) {
        const float e[4] = {static_cast<float>(expected[i][0].Number), static_cast<float>(expected[i][1].Number),
                            static_cast<float>(expected[i][2].Number), static_cast<float>(expected[i][3].Number)};
        detail += " " + RectText(e);
        // Chromium may have more fragments than we do; without this check the access to ours would
        // run past the end.
        if (i < ours.size()) {
          const float o[4] = {ours[i].X, ours[i].Y, ours[i].Width, ours[i].Height};
          for (size_t k = 0; k < 4; ++k)
            same = same && std::fabs(o[k] - e[k]) <= tolerance;
        }
      }
      ++fragments;
      fragmentsEqual += same ? 1 : 0;
      Departures.Check(pageName + "@fragments#" + id, same, detail);
    }
  }
  // These counts go into the test report as properties and decide nothing about passing. They show
  // how far a page agrees even where its differences are listed in Departures.
  RecordProperty("words", static_cast<int>(words));
  RecordProperty("wordsEqual", static_cast<int>(wordsEqual));
  RecordProperty("fragments", static_cast<int>(fragments));
  RecordProperty("fragmentsEqual", static_cast<int>(fragmentsEqual));
  RecordProperty("hits", static_cast<int>(hits));
  RecordProperty("hitsEqual", static_cast<int>(hitsEqual));
  RecordProperty("boxes", static_cast<int>(boxes.Size()));
  RecordProperty("equal", static_cast<int>(equal));
}

// Runs the suite once per page. The function turns a path into a test name, which googletest
// requires to be unique and to consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pages, ChromiumLayout, ::testing::ValuesIn(LayoutPages()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           const std::filesystem::path page(info.param);
                           const std::string feature = page.parent_path().filename().string();
                           const std::string stem = page.stem().string();
                           std::string name = stem == feature ? feature : feature + "_" + stem;
                           // Only hyphens are replaced, so file and folder names should hold no
                           // other special characters, and two names that differ only in "-" and
                           // "_" would collide.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });
