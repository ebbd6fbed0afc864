// Inline layout over the fixed-metrics container: every code point is 1 em wide, ascent 0.8 em,
// descent 0.2 em, so at 10 pixels a word of n letters is 10n wide and a line of normal height is
// 10 high with its baseline 8 below its top.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "InlineFixture.h"
#include "Quillon.FormattingContext.h"
#include "Quillon.LineBox.h"
#include "TestContainer.h"

using namespace layouttest;

namespace {

constexpr const char* PageCss = "body{margin:0;font-size:10px}";

struct Laid {
  std::unique_ptr<wltest::TestContainer> Container;
  std::unique_ptr<TQuillonDocument> Doc;
};

Laid Page(const std::string& body, const std::string& doctype = "<!DOCTYPE html>")
{
  Laid l;
  l.Container = std::make_unique<wltest::TestContainer>();
  l.Doc = Load(doctype + "<html><body>" + body + "</body></html>", PageCss, l.Container.get());
  l.Doc->Render(800);
  return l;
}

struct WordsCase {
  const char* body;
  const char* words;
};

void ExpectWords(const WordsCase* cases, size_t n)
{
  for (size_t i = 0; i < n; ++i) {
    Laid l = Page(cases[i].body);
    EXPECT_EQ(WordsText(*l.Doc), cases[i].words) << cases[i].body;
  }
}

// The boxes of the words as "text@x,y", one for every piece of a word cut by overflow-wrap.
void CollectPieces(const TQuillonRenderBox* box, std::string& s)
{
  const TQuillonElement* e = box->Element;
  if (e && e->IsText() && !e->IsSpace()) {
    std::string text;
    e->GetText(text);
    if (box->TextLength != 0)
      text = text.substr(box->TextStart, box->TextLength);
    const TQuillonPosition r = PageRect(box);
    s += (s.empty() ? "" : " ") + text + "@" + Num(r.X) + "," + Num(r.Y);
  }
  for (const auto& c : box->Children)
    CollectPieces(c.get(), s);
}

std::string PiecesText(const TQuillonDocument& doc)
{
  std::string s;
  CollectPieces(doc.GetRootRenderItem(), s);
  return s;
}

}  // namespace

TEST(InlineLayout, LineBreaking)
{
  const WordsCase cases[] = {
      {"<div style='width:100px'>aaa bbb ccc</div>", "aaa@0,0 bbb@40,0 ccc@0,10"},
      // The first item on an empty line always fits.
      {"<div style='width:20px'>aaaaa bb</div>", "aaaaa@0,0 bb@0,10"},
      // A word that fits to the half pixel stays.
      {"<div style='width:99.5px'>aaaaa bbbb</div>", "aaaaa@0,0 bbbb@60,0"},
      {"<div style='width:100px;white-space:nowrap'>aaaaa bbbbb ccc</div>", "aaaaa@0,0 bbbbb@60,0 ccc@120,0"},
      {"<div style='width:100px;white-space:pre'>aaaaa bbbbb\nccc</div>", "aaaaa@0,0 bbbbb@60,0 ccc@0,10"},
      // Leading, doubled and post-break spaces collapse.
      {"<div> aa   bb<br> cc</div>", "aa@0,0 bb@30,0 cc@0,10"},
      {"<div style='white-space:pre'> aa  bb</div>", "aa@10,0 bb@50,0"},
      {"<div style='white-space:pre-line'>aa   bb\n cc</div>", "aa@0,0 bb@30,0 cc@0,10"},
      // Under pre-wrap a space at the end of a full line stays on it.
      {"<div style='width:50px;white-space:pre-wrap'>aaaaa bb</div>", "aaaaa@0,0 bb@0,10"},
      {"<div>aa<br>bb<br><br>cc</div>", "aa@0,0 bb@0,10 cc@0,30"},
      // A Hangul word and a Latin word stay together: the pair moves whole.
      {"<div style='width:60px'>aa \xED\x95\x9C\xEA\xB8\x80<b>bb</b></div>", "aa@0,0 \xED\x95\x9C@0,10 \xEA\xB8\x80@10,10 bb@20,10"},
      // CJK breaks between characters.
      {"<div style='width:30px'>\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97</div>",
       "\xE6\xBC\xA2@0,0 \xE5\xAD\x97@10,0 \xE6\xBC\xA2@20,0 \xE5\xAD\x97@0,10"},
  };
  ExpectWords(cases, std::size(cases));
}

TEST(InlineLayout, TextAlign)
{
  const WordsCase cases[] = {
      {"<div style='width:100px;text-align:left'>aa bb</div>", "aa@0,0 bb@30,0"},
      {"<div style='width:100px;text-align:center'>aa bb</div>", "aa@25,0 bb@55,0"},
      {"<div style='width:100px;text-align:right'>aa bb</div>", "aa@50,0 bb@80,0"},
      {"<div style='width:100px;text-align:-webkit-right'>aa bb</div>", "aa@50,0 bb@80,0"},
      {"<div style='width:100px;text-align:-webkit-center'>aa bb</div>", "aa@25,0 bb@55,0"},
      // Justified at 90 %: the gaps widen, the last item ends at the right edge.
      {"<div style='width:100px;text-align:justify'>aaaa bbbb ccc ddd</div>", "aaaa@0,0 bbbb@60,0 ccc@0,10 ddd@40,10"},
      // At 70 % the line is left as it is.
      {"<div style='width:100px;text-align:justify'>aaa bbb cccc</div>", "aaa@0,0 bbb@40,0 cccc@0,10"},
      // text-indent and the marker of an inside list item indent the first line only; blocks inside
      // the item inherit list-style but carry no marker.
      {"<div style='width:100px;text-indent:15px'>aa bb cc dd ee</div>", "aa@15,0 bb@45,0 cc@75,0 dd@0,10 ee@30,10"},
      {"<ul style='margin:0;padding:0;list-style-position:inside'><li>aa<div>bb</div></li></ul>", "aa@10,0 bb@0,10"},
      // Accumulated gaps truncate toward zero: 10 / 6 per item, the last item snapped.
      {"<div style='width:100px;text-align:justify'>aa b cc d e ff</div>", "aa@0,0 b@33,0 cc@56,0 d@90,0 e@0,10 ff@20,10"},
      // A line ended by a break is not justified.
      {"<div style='width:100px;text-align:justify'>aaaa bbbb<br>cc</div>", "aaaa@0,0 bbbb@50,0 cc@0,10"},
  };
  ExpectWords(cases, std::size(cases));
}


namespace {

TQuillonPosition BorderBox(const TQuillonDocument& doc, const char* id)
{
  const TQuillonRenderItem* box = BoxOf(doc, id);
  TQuillonPosition r = box->BorderBox();
  for (const TQuillonRenderBox* p = box->Parent; p; p = p->Parent) {
    r.X += p->Pos.X;
    r.Y += p->Pos.Y;
  }
  return r;
}

}  // namespace

TEST(InlineLayout, FloatsBetweenLines)
{
  struct Case {
    const char* body;
    const char* words;
    float floatX, floatY;
  };
  const Case cases[] = {
      // After a plain break the float goes to that line's bottom.
      {"<div style='width:100px'>aa<br><span id=f style='float:left;width:20px;height:20px'></span>bb</div>",
       "aa@0,0 bb@20,10", 0, 10},
      // Otherwise to the top of the open line, which is laid out again beside it.
      {"<div style='width:100px'>aa <span id=f style='float:left;width:20px;height:20px'></span>bb</div>",
       "aa@20,0 bb@50,0", 0, 0},
      // A right float that leaves the open line room keeps it; the next word breaks.
      {"<div style='width:100px'>aa bb <span id=f style='float:right;width:30px;height:20px'></span>cc dd</div>",
       "aa@0,0 bb@30,0 cc@0,10 dd@30,10", 70, 0},
      // A word that does not fit beside the floats moves the line below them.
      {"<div style='width:100px'><span id=f style='float:left;width:80px;height:20px'></span>aaaaa bb</div>",
       "aaaaa@0,20 bb@60,20", 0, 0},
      // A clearing break opens its line below the floats.
      {"<div style='width:100px'><span id=f style='float:left;width:20px;height:25px'></span>aa<br clear=all>bb</div>",
       "aa@20,0 bb@0,25", 0, 0},
  };
  for (const Case& c : cases) {
    Laid l = Page(c.body);
    EXPECT_EQ(WordsText(*l.Doc), c.words) << c.body;
    const TQuillonPosition f = BorderBox(*l.Doc, "f");
    EXPECT_EQ(Num(f.X) + "," + Num(f.Y), Num(c.floatX) + "," + Num(c.floatY)) << c.body;
  }
}

TEST(InlineLayout, VerticalAlign)
{
  struct Case {
    const char* body;
    const char* words;
    const char* lines;
    float boxY;  // the border-box top of #b, -1 when none
  };
  const char* ib = "display:inline-block;width:10px;";
  (void)ib;
  const Case cases[] = {
      {"<div id=d>aa<span id=b style='vertical-align:sub'>bb</span></div>", "aa@0,0 bb@20,2", "0+12", -1},
      {"<div id=d>aa<span id=b style='vertical-align:super'>bb</span></div>", "aa@0,2.8 bb@20,0", "0+12.8", -1},
      // Sub and super move by the parent's shifts, not the child's.
      {"<div id=d>aa<span id=b style='vertical-align:sub;font-size:20px'>bb</span></div>", "aa@0,6 bb@20,0",
       "0+20", -1},
      {"<div id=d>aa<span id=b style='display:inline-block;width:10px;height:30px'></span></div>", "aa@0,22", "0+32",
       0},
      {"<div id=d>aa<span id=b style='display:inline-block;width:10px;height:30px;vertical-align:top'></span></div>",
       "aa@0,0", "0+30", 0},
      {"<div id=d>aa<span id=b style='display:inline-block;width:10px;height:30px;vertical-align:bottom'></span></div>",
       "aa@0,20", "0+30", 0},
      {"<div id=d>aa<span id=b style='display:inline-block;width:10px;height:20px;vertical-align:middle'></span></div>",
       "aa@0,6", "0+20", 0},
      {"<div id=d>aa<span id=b style='display:inline-block;width:10px;height:20px;vertical-align:text-top'></span></div>",
       "aa@0,0", "0+20", 0},
      {"<div id=d>aa<span id=b style='display:inline-block;width:10px;height:20px;vertical-align:text-bottom'></span>"
       "</div>",
       "aa@0,10", "0+20", 0},
      // A middle-aligned inline box centres its font box on the baseline raised by half the x-height.
      {"<div id=d>aa<span id=b style='vertical-align:middle;font-size:20px'>bb</span></div>", "aa@0,6 bb@20,0", "0+20",
       -1},
      // An inline-block's baseline is its last line.
      {"<div id=d>aa<span id=b style='display:inline-block;width:30px'>x<br>y</span></div>", "aa@0,10 x@20,0 y@20,10",
       "0+20", 0},
      // Line heights: length, number, and the largest of the items'.
      {"<div id=d style='line-height:20px'>aa</div>", "aa@0,5", "0+20", -1},
      {"<div id=d style='line-height:2'>aa<br>bb</div>", "aa@0,5 bb@0,25", "0+20 20+20", -1},
      {"<div id=d style='line-height:20px'>aa<span style='line-height:30px'>bb</span></div>", "aa@0,10 bb@20,10",
       "0+30", -1},
      // A top-aligned box taller than a line of set height makes the line that tall.
      {"<div id=d style='line-height:20px'>aa<span id=b style='display:inline-block;width:10px;height:40px;"
       "vertical-align:top'></span></div>",
       "aa@0,5", "0+40", 0},
      // A top-aligned inline box: its content's top touches the line's top.
      {"<div id=d>aa<span style='vertical-align:top;font-size:20px'>bb<span style='font-size:10px'>c</span></span></div>",
       "aa@0,0 bb@20,0 c@60,8", "0+20", -1},
  };
  for (const Case& c : cases) {
    Laid l = Page(c.body);
    EXPECT_EQ(WordsText(*l.Doc), c.words) << c.body;
    EXPECT_EQ(LinesText(*l.Doc, "d"), c.lines) << c.body;
    if (c.boxY >= 0)
      EXPECT_EQ(BorderBox(*l.Doc, "b").Y, c.boxY) << c.body;
  }
}

TEST(InlineLayout, InlineBoxFragments)
{
  struct Case {
    const char* body;
    const char* fragments;  // border boxes of #s
  };
  const Case cases[] = {
      {"<div style='width:60px'>aa <span id=s style='padding:0 5px;border:1px solid'>bb cc dd</span></div>",
       "30,-1 26x12 0,9 56x12"},
      // Nested open boxes continue outermost first on the next line.
      {"<div style='width:50px'><span id=s style='margin-left:10px'>aa <b>bb cc</b></span></div>",
       "10,0 20x10 0,10 50x10"},
      // An empty inline box alone leaves no line, so no fragment.
      {"<div style='width:100px'><span id=s></span></div>", ""},
      // A relative inline box carries its words with it, once.
      {"<div style='width:100px'>aa <span id=s style='position:relative;left:5px;top:3px'>bb</span></div>",
       "35,3 20x10"},
      // The last item of a right-aligned line ends at the right edge, its own right edges included.
      {"<div style='width:100px;text-align:right'>aa <span id=s style='padding-right:10px'>bb</span></div>",
       "70,0 30x10"},
  };
  for (const Case& c : cases) {
    Laid l = Page(c.body);
    EXPECT_EQ(RectsText(BorderFragments(BoxOf(*l.Doc, "s"))), c.fragments) << c.body;
  }
  Laid l = Page("<div style='width:100px'>aa <span id=s style='position:relative;left:5px;top:3px'>bb</span></div>");
  EXPECT_EQ(WordsText(*l.Doc), "aa@0,0 bb@35,3");
}

TEST(InlineLayout, EdgeCasesOfTheLines)
{
  struct Case {
    const char* doctype;
    const char* body;
    const char* lines;
  };
  const Case cases[] = {
      // Only collapsible spaces: no line at all.
      {"<!DOCTYPE html>", "<div id=d>   </div>", ""},
      // An empty last line without a break is deleted.
      {"<!DOCTYPE html>", "<div id=d><span></span></div>", ""},
      {"<!DOCTYPE html>", "<div id=d> <span> </span> </div>", ""},
      // A lone break gives one line of the line height.
      {"<!DOCTYPE html>", "<div id=d><br></div>", "0+10"},
      {"<!DOCTYPE html>", "<div id=d style='line-height:14px'><br></div>", "0+14"},
      {"<!DOCTYPE html>", "<div id=d>aa<br></div>", "0+10"},
      // In a quirks-mode cell an empty line is 0 high unless it holds a break, which brings its own
      // line height.
      {"", "<table><tr><td id=d><br style='line-height:14px'></td></tr></table>", "0+14"},
      // (Quirks-mode tables do not inherit the font size: the break's line is 16 high.)
      {"", "<table><tr><td id=d><span style='padding:1px'></span><br></td></tr></table>", "0+16"},
      {"<!DOCTYPE html>", "<table><tr><td id=d style='line-height:14px'><br style='line-height:20px'></td></tr></table>",
       "0+14"},
      {"", "<table><tr><td id=d style='line-height:14px'><span style='line-height:30px'>Â </span></td></tr></table>",
       "0+30"},
  };
  for (const Case& c : cases) {
    Laid l = Page(c.body, c.doctype);
    // Cells are laid out here directly, as their table would.
    if (auto* cell = dynamic_cast<TQuillonRenderInlineContext*>(BoxOf(*l.Doc, "d"));
        cell && cell->GetDisplay() == DisplayTableCell) {
      TQuillonFormattingContext context;
      cell->Render(0, 0, Cb(200), &context, 0);
    }
    EXPECT_EQ(LinesText(*l.Doc, "d"), c.lines) << c.doctype << c.body;
  }
}

TEST(InlineLayout, ASpaceCollapsedAtALinesStartStandsThereWhateverTheLayoutBefore)
{
  // "First" fills the line, and the space after it collapses at the start of the next one. A
  // layout in more room (as a table's measure of its cells) first put the space on one line with
  // both words, centred far to the right; the layout after it puts the space where a first layout
  // at that width does.
  auto space = [](const TQuillonDocument& doc) {
    for (const auto& child : BoxOf(doc, "d")->Children)
      if (child->Element && child->Element->IsSpace())
        return child->Pos;
    return TQuillonPosition::Create(-1, -1, -1, -1);
  };
  for (const char* align : {"left", "center", "right"}) {
    SCOPED_TRACE(align);
    const std::string body = std::string("<div id=d style='width:50px;text-align:") + align + "'>First seen</div>";
    Laid fresh = Page(body);
    Laid again = Page(body);
    auto* box = static_cast<TQuillonRenderInlineContext*>(BoxOf(*again.Doc, "d"));
    TQuillonContainingBlock wide = Cb(100000);
    wide.SizeMode = SizeModeMeasuring;
    {
      TQuillonFormattingContext context;
      box->LayoutContent(0, 0, 0, wide, &context);
    }
    {
      TQuillonFormattingContext context;
      box->LayoutContent(0, 0, 0, Cb(50), &context);
    }
    EXPECT_EQ(LinesText(*again.Doc, "d"), "0+10 10+10");
    const TQuillonPosition was = space(*fresh.Doc), now = space(*again.Doc);
    EXPECT_EQ(now.X, was.X);
    EXPECT_EQ(now.Y, was.Y);
    EXPECT_LE(now.X, 50);
  }
}

TEST(InlineLayout, MeasuringNeverBreaksARunOrMovesBelowFloats)
{
  // A run of Latin and Hangul that fills its line: laid out, the rest breaks; measured, it is
  // appended to the same line.
  wltest::TestContainer container;
  auto doc = Load("<!DOCTYPE html><html><body><div id=d style='width:40px'>aa\xED\x95\x9C\xEA\xB8\x80"
                  "<b>bb</b></div></body></html>",
                  PageCss, &container);
  doc->Render(800);
  auto* box = static_cast<TQuillonRenderInlineContext*>(BoxOf(*doc, "d"));
  EXPECT_EQ(LinesText(*doc, "d"), "0+10 10+10");
  TQuillonContainingBlock cb = Cb(40);
  cb.SizeMode = SizeModeMeasuring;
  {
    TQuillonFormattingContext context;
    EXPECT_EQ(box->LayoutContent(0, 0, 0, cb, &context), 60);
    EXPECT_EQ(LinesText(*doc, "d"), "0+10");
  }
  // Beside a float the line that cannot hold the run moves below it, unless measuring.
  TQuillonFloatedBox fb;
  fb.Position = TQuillonPosition::Create(0, 0, 20, 30);
  fb.FloatSide = TQuillonElementFloat::efLeft;
  {
    TQuillonFormattingContext floats;
    floats.AddFloat(fb);
    box->LayoutContent(0, 0, 0, cb, &floats);
    EXPECT_EQ(LinesText(*doc, "d"), "0+10");
  }
  {
    TQuillonFormattingContext floats;
    floats.AddFloat(fb);
    box->LayoutContent(0, 0, 0, Cb(40), &floats);
    EXPECT_EQ(LinesText(*doc, "d"), "30+10 40+10");
  }
}

TEST(InlineLayout, EarlierWordIsAskedAboutTheNext)
{
  // "a" + halfwidth katakana ends in a breakable class; the Hangul after it may go to the next
  // line. Asked the other way round the Hangul would glue to it and move the pair.
  Laid l = Page("<div style='width:50px'>bb a\xEF\xBD\xB1\xED\x95\x9C</div>");
  EXPECT_EQ(WordsText(*l.Doc), "bb@0,0 a\xEF\xBD\xB1@30,0 \xED\x95\x9C@0,10");
  // A Latin word after a Hangul one stays with it.
  Laid m = Page("<div style='width:50px'>bb \xED\x95\x9C<i>aa</i></div>");
  EXPECT_EQ(WordsText(*m.Doc), "bb@0,0 \xED\x95\x9C@0,10 aa@10,10");
}

TEST(InlineLayout, WordsArePaintedAndHitWhereTheyLie)
{
  Laid l = Page("<div id=d style='width:60px;margin-left:5px'>aa <span id=s style='position:relative;top:2px'>bb "
                "cc</span></div>");
  const TQuillonPosition clip = TQuillonPosition::Create(0, 0, 800, 600);
  l.Doc->Draw(nullptr, 0, 0, &clip);
  std::vector<std::string> texts;
  for (const std::string& line : l.Container->Drawing)
    if (line.rfind("DrawText", 0) == 0)
      texts.push_back(line.substr(0, line.find(' ', line.find('"', 10))) + " " + line.substr(line.rfind(' ') + 1));
  // Words of a relative box are painted with it, after the others.
  EXPECT_EQ(texts, (std::vector<std::string>{"DrawText \"aa\" 5,0,20,10", "DrawText \"bb\" 35,2,20,10",
                                             "DrawText \"cc\" 5,12,20,10"}));
  auto* root = static_cast<TQuillonRenderItem*>(l.Doc->GetRootRenderItem());
  EXPECT_EQ(root->ElementAtPoint(40, 5, 40, 5), l.Doc->GetElementById("s"));
  EXPECT_EQ(root->ElementAtPoint(10, 5, 10, 5), l.Doc->GetElementById("d"));
  EXPECT_EQ(root->ElementAtPoint(10, 15, 10, 15), l.Doc->GetElementById("s"));
  std::string text;
  root->TextElementAtPoint(12, 15)->GetText(text);
  EXPECT_EQ(text, "cc");
}

// overflow-wrap cuts a word only where it fits on no line of its own, where each line ends: one
// box per line, not per character. A word that fits stays one box.
TEST(InlineLayout, OverflowWrapCutsAWordOnlyWhereALineEnds)
{
  const WordsCase cases[] = {
      {"<div style='width:60px;overflow-wrap:anywhere'>aaaa bbbbbb cc</div>", "aaaa@0,0 bbbbbb@0,10 cc@0,20"},
      {"<div style='width:60px;overflow-wrap:anywhere'>aa bbbbbbbbbbbbbbbb cc</div>",
       "aa@0,0 bbbbbb@0,10 bbbbbb@0,20 bbbb@0,30 cc@0,40"},
      {"<div style='width:60px;overflow-wrap:break-word'>aa bbbbbbbbbbbbbbbb cc</div>",
       "aa@0,0 bbbbbb@0,10 bbbbbb@0,20 bbbb@0,30 cc@0,40"},
      {"<div style='width:60px'>aa bbbbbbbbbbbbbbbb cc</div>", "aa@0,0 bbbbbbbbbbbbbbbb@0,10 cc@0,20"},
      // A word that starts a line inside an inline box; the word after its last piece follows it.
      {"<div style='width:50px;overflow-wrap:anywhere'><b>cccccccccccc</b> y</div>", "ccccc@0,0 ccccc@0,10 cc@0,20 y@30,20"},
      // Beside a float a line ends at the float.
      {"<div style='width:60px;overflow-wrap:anywhere'><span style='float:left;width:20px;height:20px'></span>"
       "bbbbbbbbbb</div>",
       "bbbb@20,0 bbbb@20,10 bb@0,20"},
      // Shrink-to-fit: under anywhere a word's min-content width is its widest character's, under
      // break-word the whole word's.
      {"<div style='width:40px'><div style='float:left;overflow-wrap:anywhere'>aaaaaaaa bb</div></div>",
       "aaaa@0,0 aaaa@0,10 bb@0,20"},
      {"<div style='width:40px'><div style='float:left;overflow-wrap:break-word'>aaaaaaaa bb</div></div>",
       "aaaaaaaa@0,0 bb@0,10"},
      {"<table style='width:10px;border-spacing:0'><tr><td style='padding:0;overflow-wrap:anywhere'>aaa</td></tr></table>",
       "a@0,0 a@0,10 a@0,20"},
  };
  for (const WordsCase& c : cases) {
    Laid l = Page(c.body);
    EXPECT_EQ(PiecesText(*l.Doc), c.words) << c.body;
  }

  // Laid out again, the pieces of a cut word are one box again where the word fits.
  Laid l = Page("<div style='width:50%;overflow-wrap:anywhere'>aa bbbbbbbbbbbb</div>");
  EXPECT_EQ(PiecesText(*l.Doc), "aa@0,0 bbbbbbbbbbbb@30,0");
  l.Doc->Render(100);
  EXPECT_EQ(PiecesText(*l.Doc), "aa@0,0 bbbbb@0,10 bbbbb@0,20 bb@0,30");
  l.Doc->Render(800);
  EXPECT_EQ(PiecesText(*l.Doc), "aa@0,0 bbbbbbbbbbbb@30,0");
}

namespace {

// Every text box under box, by element: the bytes its boxes show, in tree order, and how many
// boxes there are in all.
void CollectTextBoxes(const TQuillonRenderBox* box, std::map<const TQuillonElement*, std::string>& shown, size_t& boxes)
{
  ++boxes;
  const TQuillonElement* e = box->Element;
  if (e && e->IsText()) {
    std::string text;
    e->GetText(text);
    shown[e] += box->TextLength != 0 ? text.substr(box->TextStart, box->TextLength) : text;
  }
  for (const auto& c : box->Children)
    CollectTextBoxes(c.get(), shown, boxes);
}

}  // namespace

// Laid out again and again at widths that cut words differently (in an inline box, a float
// measured for its width, an inline-block and a table cell), each word's boxes show its text
// exactly once, and at a width where no word is cut the tree has as many boxes as at first; an
// edit of the text rebuilds the boxes from the new text.
TEST(InlineLayout, CutWordsNeitherLeakNorRepeatAcrossLayouts)
{
  Laid l = Page(
      "<div id='d' style='overflow-wrap:anywhere'>aa <b>bbbbbbbbbbbbbbbbbbbb <i>cccccccccccc</i></b> dd"
      "<span style='float:left;max-width:50%'>eeeeeeeeeeeeeeeee ff</span>"
      "<span style='display:inline-block;max-width:40%'>gggggggggggggggg</span>"
      "<table><tr><td style='max-width:30px'>hhhhhhhhhh</td></tr></table></div>");
  auto check = [&](const char* when) {
    std::map<const TQuillonElement*, std::string> shown;
    size_t boxes = 0;
    CollectTextBoxes(l.Doc->GetRootRenderItem(), shown, boxes);
    for (const auto& [e, text] : shown) {
      std::string whole;
      e->GetText(whole);
      EXPECT_EQ(text, whole) << when;
    }
    return boxes;
  };
  const size_t wide = check("at 800");
  for (const float width : {15.0f, 300.0f, 37.0f, 90.0f, 20.0f, 55.0f, 140.0f, 15.0f, 63.0f}) {
    l.Doc->Render(width);
    check(("at " + std::to_string(width)).c_str());
  }
  l.Doc->Render(800);
  EXPECT_EQ(check("at 800 again"), wide);

  l.Doc->Render(20);
  l.Doc->SetInnerHtml(l.Doc->GetElementById("d"), "xxxxxxxxxx <b>yyyyyyyyyy</b>");
  l.Doc->Render(30);
  check("after the edit");
  EXPECT_EQ(PiecesText(*l.Doc), "xxx@0,0 xxx@0,10 xxx@0,20 x@0,30 yyy@0,40 yyy@0,50 yyy@0,60 y@0,70");
}

namespace {

// The fixed-metrics container, counting the bytes of text it measures.
class CountingContainer : public wltest::TestContainer {
public:
  size_t Measured = 0;
  float TextWidth(const std::string& text, TQuillonFontHandle font) override
  {
    Measured += text.size();
    return wltest::TestContainer::TextWidth(text, font);
  }
};

}  // namespace

// Cutting a long word into lines measures each piece, and finds where each line ends, by
// measuring no more than a stretch of the word at a time: the text measured grows as the word
// does (eightfold for a word eight times as long), never as its length times its lines. In a
// block, a float, a table cell (measured for its widths too) and under break-word.
TEST(InlineLayout, CuttingALongWordMeasuresTextInProportionToItsLength)
{
  const char* const places[][2] = {
      {"<div style='width:300px;overflow-wrap:anywhere'>", "</div>"},
      {"<div style='float:left;width:300px;overflow-wrap:anywhere'>", "</div>"},
      {"<table><tr><td style='width:300px;overflow-wrap:anywhere'>", "</td></tr></table>"},
      {"<div style='width:300px;overflow-wrap:break-word'>", "</div>"},
  };
  for (const auto& place : places) {
    size_t measured[2] = {};
    size_t lines[2] = {};
    for (int i = 0; i < 2; ++i) {
      const size_t length = i == 0 ? 2000 : 16000;
      CountingContainer container;
      auto doc = Load(std::string("<!DOCTYPE html><html><body>") + place[0] + std::string(length, 'w') + place[1] +
                          "</body></html>",
                      PageCss, &container);
      container.Measured = 0;
      doc->Render(800);
      measured[i] = container.Measured;
      // Every line holds 30 letters of 10 pixels.
      std::vector<TQuillonRenderItem*> boxes;
      std::function<void(TQuillonRenderBox*)> collect = [&](TQuillonRenderBox* box) {
        for (auto& c : box->Children) {
          if (c->Element && c->Element->IsText())
            boxes.push_back(static_cast<TQuillonRenderItem*>(c.get()));
          collect(c.get());
        }
      };
      collect(doc->GetRootRenderItem());
      lines[i] = boxes.size();
    }
    EXPECT_EQ(lines[0], 2000u / 30 + 1) << place[0];
    EXPECT_EQ(lines[1], 16000u / 30 + 1) << place[0];
    EXPECT_LE(measured[1], measured[0] * 10) << place[0] << ": " << measured[0] << " bytes measured for 2,000 letters, "
                                            << measured[1] << " for 16,000";
  }
}

namespace {

// The slots of child lists passed over or moved under the box, its own included.
uint64_t ChildListSteps(const TQuillonRenderBox* box)
{
  uint64_t steps = box->ChildListSteps;
  for (const auto& c : box->Children)
    steps += ChildListSteps(c.get());
  return steps;
}

// The texts of the words' boxes in tree order, one for every piece of a word.
void PieceTexts(const TQuillonRenderBox* box, std::string& s)
{
  const TQuillonElement* e = box->Element;
  if (e && e->IsText() && !e->IsSpace()) {
    std::string text;
    e->GetText(text);
    s += (s.empty() ? "" : " ") + (box->TextLength != 0 ? text.substr(box->TextStart, box->TextLength) : text);
  }
  for (const auto& c : box->Children)
    PieceTexts(c.get(), s);
}

}  // namespace

// Many words cut under one parent: the pieces of each are put right after it among the parent's
// children, and the work of putting them there (the slots of the child lists searched and moved)
// grows as the words do, fourfold for four times as many, never with their square. Every piece is
// where the words read in order put it. Directly in the block, in one inline box, and beside a
// float.
TEST(InlineLayout, CuttingManySiblingWordsCostsWorkInProportionToTheirNumber)
{
  const char* const places[][2] = {
      {"<div style='width:50px;overflow-wrap:anywhere'>", "</div>"},
      {"<div style='width:50px;overflow-wrap:anywhere'><span>", "</span></div>"},
      {"<div style='width:70px;overflow-wrap:anywhere'><div style='float:left;width:20px;height:90000px'></div>", "</div>"},
  };
  for (const auto& place : places) {
    uint64_t steps[2] = {};
    for (int i = 0; i < 2; ++i) {
      const size_t words = i == 0 ? 500 : 2000;
      std::string text, expected;
      for (size_t w = 0; w < words; ++w) {
        // Twenty letters of 10 pixels: four pieces of five letters a word.
        const char letter = static_cast<char>('a' + w % 26);
        text += std::string(20, letter) + " ";
        for (int p = 0; p < 4; ++p)
          expected += (expected.empty() ? "" : " ") + std::string(5, letter);
      }
      Laid l = Page(place[0] + text + place[1]);
      std::string order;
      PieceTexts(l.Doc->GetRootRenderItem(), order);
      EXPECT_EQ(order, expected) << place[0];
      steps[i] = ChildListSteps(l.Doc->GetRootRenderItem());
    }
    EXPECT_LE(steps[1], steps[0] * 5) << place[0] << ": " << steps[0] << " slots for 500 words, " << steps[1]
                                      << " for 2,000";
  }
}
