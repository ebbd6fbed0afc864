/*
 * Checks how page-structure and table elements turn markup into style declarations, style sheets,
 * container calls and document state. The table-driven cases share one path: markup is loaded with
 * a master sheet that styles nothing, the element with id x is found, and its declarations are
 * compared with an expected list. The other tests load a page or build elements by hand, then look
 * at the container's records, the document's sheets or the computed styles, in some cases again
 * after a click.
 */
#include <gtest/gtest.h>

#include "DeclaredStyles.h"
#include "ElementUnits.h"
#include "Quillon.Document.h"
#include "Quillon.StructureElements.h"
#include "Quillon.TableElements.h"
#include "TestContainer.h"

using namespace domtest;

namespace {

// Both suite names used by the tests are aliases of this one fixture. Its members are public
// because CheckDeclarations, a free function, calls Load and Id on it. Load gives the document a
// pointer to container, so the document must go first, as it does when a test holds it in a local
// variable.
class ElementClassesFixture : public ::testing::Test {
public:
  ElementUnits units;
  wltest::TestContainer container;

  std::unique_ptr<TQuillonDocument> Load(const std::string& html, const std::string& masterCss = "")
  {
    return TQuillonDocument::CreateFromString(html, &container, masterCss, "");
  }
  static TQuillonHtmlTag* Id(const TQuillonDocument& doc, const std::string& id)
  {
    return dynamic_cast<TQuillonHtmlTag*>(doc.GetElementById(id));
  }
  static TQuillonElement* Tag(const TQuillonDocument& doc, const std::string& tag, int nth = 0)
  {
    // The count goes down only on a matching tag, because && skips nth-- for the others. With nth
    // 1 the first match lowers it to 0 and the second is returned; too few matches give null.
    for (const auto& e : doc.Elements())
      if (e->GetTagName() == tag && nth-- == 0)
        return e.get();
    return nullptr;
  }
};

using StructureElements = ElementClassesFixture;
using TableElements = ElementClassesFixture;

struct DeclCase {
  const char* html;  // the element under test has id x
  const char* expected;
};

void CheckDeclarations(ElementClassesFixture& f, const DeclCase* cases, size_t count)
{
  for (size_t i = 0; i < count; ++i) {
    // A master sheet that styles nothing: only the attributes' declarations remain.
    auto doc = f.Load(std::string("<!DOCTYPE html>") + cases[i].html, "unused-element { color: red }");
    TQuillonHtmlTag* x = ElementClassesFixture::Id(*doc, "x");
    // A missing x ends this function, so the remaining cases do not run; a wrong declaration in
    // the next check is only recorded and the loop goes on.
    ASSERT_TRUE(x) << cases[i].html;
    EXPECT_EQ(DeclarationDifferences(*x, cases[i].expected), "") << cases[i].html;
  }
}

}  // namespace

TEST(FontSizeKeyword, FromTheSizeAttribute)
{
  // An unsigned number is an absolute size; a sign makes it an offset from 3, which is medium: +1
  // gives 4, large, and -1 gives 2, small. Results beyond the scale are held at its ends, so +9
  // gives xx-large. Text without a number gives medium. The last two rows are the limits of int,
  // where adding 3 to 2147483647 would overflow.
  const std::pair<const char*, const char*> cases[] = {
      {"+1", "large"}, {"-1", "small"}, {"7", "xx-large"}, {"0", "x-small"}, {"abc", "medium"}, {"+x", "medium"},
      {"", "medium"},  {"2", "small"},  {"5", "x-large"},  {"+9", "xx-large"}, {"-9", "x-small"},
      {"-2147483648", "x-small"}, {"+2147483647", "xx-large"}};
  for (const auto& [value, keyword] : cases)
    EXPECT_EQ(FontSizeKeyword(value), keyword) << value;
}

TEST_F(StructureElements, PresentationalAttributes)
{
  // Three colour digits without # are read as three one-digit channels, each padded with a zero in
  // front, so f00 becomes #0f0000. A list type that belongs to the other kind of list yields
  // nothing. The size of an hr includes its top and bottom borders: 3 leaves a height of 1px,
  // while 1 leaves height 0 and drops the bottom border, so that a single line remains.
  const DeclCase cases[] = {
      {"<body id=x bgcolor=f00 text='#00ff00'>", "background-color:#0f0000; color:#00ff00"},
      {"<div id=x align=Center>", "text-align:-webkit-center"},
      {"<p id=x align=justify>", "text-align:justify"},
      {"<font id=x color=red face='Times, serif' size=+1>", "color:red; font-family:Times, serif; font-size:large"},
      {"<ol id=x type=A align=right>", "list-style-type:upper-alpha; text-align:-webkit-right"},
      {"<ol id=x type=i>", "list-style-type:lower-roman"},
      {"<ol id=x type=disc>", ""},
      {"<ul id=x type=DISC>", "list-style-type:disc"},
      {"<ul id=x type=a>", ""},
      {"<hr id=x size=1 noshade>", "border-style:solid; height:0px; border-bottom-width:0px"},
      {"<hr id=x size=3>", "height:1px"},
      {"<hr id=x color=f00>", "border-style:solid; border-color:#0f0000; background-color:#0f0000"},
      {"<hr id=x color=ff0000 size=1 width=50%>",
       "border-style:solid; border-color:#ff0000; background-color:#ff0000; height:0px; border-bottom-width:0px;"
       " width:50%"},
      {"<hr id=x size=x width=abc>", ""},
  };
  CheckDeclarations(*this, cases, std::size(cases));
}

TEST_F(StructureElements, LinksTitleBaseAndStyle)
{
  container.Sheets["a.css"] = "#x { color: blue }";
  // Registered although it must not be loaded: with its text available, the check on sawB can fail
  // if the second link is ever taken as a style sheet.
  container.Sheets["b.css"] = "#y { color: blue }";
  auto doc = Load("<head><title>My  page</title><base href='http://h/dir/'>"
                  "<link rel=StyleSheet href=a.css><link rel='alternate stylesheet' href=b.css>"
                  "<style media=print>#z{color:red}</style></head><p id=x>a</p><p id=y>b</p>");
  EXPECT_EQ(container.Caption, "My  page");
  EXPECT_EQ(container.BaseUrl, "http://h/dir/");
  bool sawA = false, sawB = false, sawStyle = false;
  // The flags gather matches over the whole list, so neither the order nor the number of sheets
  // matters.
  for (const TQuillonCssText& t : doc->CssTexts) {
    sawA |= t.Text == "#x { color: blue }";
    sawB |= t.Text == "#y { color: blue }";
    sawStyle |= t.Text == "#z{color:red}" && t.Media == "print";
  }
  EXPECT_TRUE(sawA);
  EXPECT_FALSE(sawB);  // two words in rel: passed to the host instead
  EXPECT_TRUE(sawStyle);
  bool linkEvent = false;
  for (const std::string& e : container.Events)
    linkEvent |= e == "OnLink";
  EXPECT_TRUE(linkEvent);
}

TEST_F(StructureElements, StyleTextChildrenAreConcatenated)
{
  TQuillonDocument doc(&container);
  TQuillonElStyle style(&doc);
  style.SetAttr("MEDIA", "screen");
  style.SetAttr("type", "text/css");
  // The type is not kept on a style element, so reading it back returns the fallback. The medium,
  // set under an upper-case name, does reach the sheet below.
  EXPECT_EQ(style.GetAttr("type", "none"), "none");
  auto* a = doc.AddElement(MakeElement(TQuillonElementClass::ecText, &doc, "p{color:red}"));
  auto* b = doc.AddElement(MakeElement(TQuillonElementClass::ecText, &doc, " a{color:blue}"));
  TQuillonHtmlTag tag(&doc);
  EXPECT_TRUE(style.AppendChild(a));
  EXPECT_TRUE(style.AppendChild(b));
  EXPECT_FALSE(style.AppendChild(&tag));
  // The children must be in place before this call: the sheet is made of both texts, joined in the
  // order of appending. The blank between the rules comes from the second text, not from the
  // joining.
  style.ParseAttributes();
  ASSERT_EQ(doc.CssTexts.size(), 1u);
  EXPECT_EQ(doc.CssTexts[0].Text, "p{color:red} a{color:blue}");
  EXPECT_EQ(doc.CssTexts[0].Media, "screen");
  EXPECT_EQ(style.CreateRenderItem(nullptr), nullptr);
}

// Comments keep their data to themselves: text content never includes it.
TEST_F(StructureElements, CommentsAddNothingToTextContent)
{
  auto doc = Load("<button id=x>OK<!-- x --></button><script>var a = 1;</script>");
  std::string text;
  Id(*doc, "x")->GetTextContent(text);
  EXPECT_EQ(text, "OK");
  const TQuillonElComment* comment = nullptr;
  for (const auto& e : doc->Elements())
    if (auto* c = dynamic_cast<const TQuillonElComment*>(e.get()))
      comment = c;
  ASSERT_TRUE(comment);
  EXPECT_EQ(comment->Data, " x ");
  EXPECT_TRUE(comment->IsComment());
  auto* script = dynamic_cast<TQuillonElScript*>(Tag(*doc, "script"));
  ASSERT_TRUE(script);
  EXPECT_EQ(script->ScriptText, "var a = 1;");
  EXPECT_TRUE(script->Children.empty());
}

TEST_F(StructureElements, DetailsShowOnlyTheSummaryUntilOpened)
{
  auto doc = Load("<style>details[open] { color: red }</style>"
                  "<details id=d>text<summary id=s>More</summary><p id=p>body</p></details>");
  auto* details = dynamic_cast<TQuillonElDetails*>(Id(*doc, "d"));
  ASSERT_TRUE(details);
  EXPECT_FALSE(details->Open);
  EXPECT_EQ(Id(*doc, "p")->GetCss().Display, DisplayNone);
  EXPECT_EQ(details->Children.front()->GetCss().Display, DisplayNone);  // the text child
  EXPECT_NE(Id(*doc, "s")->GetCss().Display, DisplayNone);

  // A click on the summary toggles its parent. The flag, the attribute and the computed styles
  // must change together: the details[open] rule can give red only if styles are computed again
  // after the attribute is set.
  EXPECT_TRUE(Id(*doc, "s")->OnClick());
  details = dynamic_cast<TQuillonElDetails*>(Id(*doc, "d"));
  EXPECT_TRUE(details->Open);
  EXPECT_TRUE(details->HasAttr("open"));
  EXPECT_NE(Id(*doc, "p")->GetCss().Display, DisplayNone);
  EXPECT_EQ(details->GetCss().Color.R, 255);  // the attribute selector sees the new state

  Id(*doc, "s")->OnClick();
  EXPECT_FALSE(details->HasAttr("open"));
  EXPECT_EQ(Id(*doc, "p")->GetCss().Display, DisplayNone);
}

TEST_F(StructureElements, AnchorsAndBody)
{
  auto doc = Load("<body style='overflow:hidden'><a id=x href='next.html'>go</a><a id=y>no link</a></body>");
  TQuillonHtmlTag* link = Id(*doc, "x");
  TQuillonHtmlTag* plain = Id(*doc, "y");
  EXPECT_TRUE(link->HasPseudoClass(qsid_link));
  EXPECT_FALSE(plain->HasPseudoClass(qsid_link));
  EXPECT_TRUE(link->GetCss().TextDecorationLine & 1);  // the master sheet's link rule
  EXPECT_FALSE(plain->GetCss().TextDecorationLine & 1);
  // Empties the record so that events from loading cannot satisfy the search for the link's
  // address.
  container.Events.clear();
  link->OnClick();
  bool clicked = false;
  for (const std::string& e : container.Events)
    clicked |= e.find("next.html") != std::string::npos;
  EXPECT_TRUE(clicked);
  container.Events.clear();
  plain->OnClick();
  for (const std::string& e : container.Events)
    EXPECT_EQ(e.find("AnchorClick"), std::string::npos) << e;
  TQuillonElement* body = Tag(*doc, "body");
  EXPECT_TRUE(body->IsBody());
  EXPECT_EQ(body->GetCss().Overflow, 0);  // the root's overflow is visible: the body's becomes visible
  EXPECT_TRUE(Tag(*doc, "html") != nullptr);
}

TEST_F(TableElements, PresentationalAttributes)
{
  // A width of 0 is ignored on tables and cells, while a table's height of 0 is kept. A frame
  // value names the sides that stay, so above switches off the other three. Cells read border,
  // rules and cellpadding from their table: with border=2 and rules=rows they get an inset style
  // and lines above and below. Alignment comes from the cell's own align, then the row's, then
  // left for td and center for th.
  const DeclCase cases[] = {
      {"<table id=x width=0 height=0><tr><td>a</table>", "height:0px"},
      {"<table id=x width=50% cellspacing=4 bgcolor=abc align=CENTER><tr><td>a</table>",
       "width:50%; border-spacing:4px; background-color:#0a0b0c; margin-left:auto; margin-right:auto"},
      {"<table id=x border=0 rules=ALL><tr><td>a</table>", "border-width:0px; border-collapse:collapse"},
      {"<table id=x border><tr><td>a</table>", "border-width:1px"},
      {"<table id=x frame=BOX><tr><td>a</table>", "border-style:solid"},
      {"<table id=x frame=void><tr><td>a</table>", "border-style:none"},
      {"<table id=x frame=above><tr><td>a</table>",
       "border-right-style:none; border-bottom-style:none; border-left-style:none"},
      {"<table id=x frame=hsides><tr><td>a</table>", "border-left-style:none; border-right-style:none"},
      {"<table id=x frame=lhs><tr><td>a</table>", ""},
      {"<table><tr id=x height=20 align=right valign=top bgcolor=red><td>a</table>",
       "height:20px; text-align:-webkit-right; vertical-align:top; background-color:red"},
      {"<table border=0 rules=all><tr><td id=x>a</table>", "text-align:left; border-style:none; border:1px solid"},
      {"<table border=2 rules=rows cellpadding=4px><tr><td id=x>a</table>",
       "text-align:left; padding:4px; border-style:inset; border-top:1px solid; border-bottom:1px solid"},
      {"<table rules=cols cellpadding=abc><tr><th id=x>a</table>",
       "text-align:center; border-left:1px solid; border-right:1px solid"},
      {"<table border><tr align=right><th id=x>a</table>", "text-align:-webkit-right"},
      {"<table><tr align=right><td id=x align=center>a</table>", "text-align:-webkit-center"},
      {"<table><tr><td id=x width=0 height=10% background=bg.png bgcolor=f00 valign=bottom>a</table>",
       "height:10%; background-image:url('bg.png'); background-color:#0f0000; text-align:left;"
       " vertical-align:bottom"},
  };
  CheckDeclarations(*this, cases, std::size(cases));
}

TEST_F(TableElements, TablesKeepOnlySections)
{
  auto doc = Load("<table id=t>\n <tr><td id=c>a</td></tr>\n</table>");
  auto* table = dynamic_cast<TQuillonElTable*>(Id(*doc, "t"));
  ASSERT_TRUE(table);
  ASSERT_EQ(table->Children.size(), 1u);  // the tree builder's tbody; white space dropped
  EXPECT_EQ(table->Children[0]->GetTagId(), qsid_tbody);
  TQuillonElement* row = Tag(*doc, "tr");
  // A row is not a section, so the table refuses it as a direct child; rows get in through a
  // section such as the tbody.
  EXPECT_FALSE(table->AppendChild(row));
  auto* cell = dynamic_cast<TQuillonElTd*>(Id(*doc, "c"));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->FindTable(), table);
}
