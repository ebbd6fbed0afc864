#include <gtest/gtest.h>

#include <type_traits>

#include "ComputedStyleDump.h"
#include "DomFixture.h"
#include "Quillon.MasterStyleSheet.h"
#include "Quillon.StringId.h"
#include "TestContainer.h"

using namespace domtest;

namespace {

bool ColorIs(const TQuillonElement* e, uint8_t r, uint8_t g, uint8_t b)
{
  const TQuillonWebColor& c = e->Css->Color;
  return c.R == r && c.G == g && c.B == b;
}

void Load(TQuillonDocument& doc, const std::string& html, std::string_view userCss = {})
{
  Build(doc, html);
  doc.LoadMasterAndUserSheets({}, userCss);
  doc.CascadeAndCompute();
}

}  // namespace

TEST(MasterSheet, TextIsTheBuiltInConstant)
{
  EXPECT_EQ(MasterStyleSheet.size(), 5466u);
  EXPECT_EQ(MasterStyleSheet.substr(0, 40), "html {  display: block;  color: black;}h");
  EXPECT_TRUE(MasterStyleSheet.ends_with("details[open] > summary::before {  content: \"\\25BE \";}"));
}

// Every input drawn as a text field gets the text field's padding, cursor and vertical alignment:
// the default field (no type, or an empty one), the text-like types, in any letter case, and the
// types that fall back to a text field (an unknown one, a date). Buttons, boxes, sliders, hidden
// fields and image buttons do not.
TEST(MasterSheet, EveryTextFieldGetsTheTextFieldRule)
{
  TQuillonDocument doc;
  Load(doc, R"H(<!DOCTYPE html><body><input id=plain><input id=empty type=""><input id=text type=text>
<input id=upper type=TEXT><input id=password type=password><input id=search type=search>
<input id=email type=email><input id=url type=url><input id=tel type=tel><input id=number type=number>
<input id=submit type=submit><input id=check type=checkbox><input id=range type=range>
<input id=other type=colour><input id=date type=date><input id=image type=image><input id=radio type=RADIO></body>)H");
  for (const char* id :
       {"plain", "empty", "text", "upper", "password", "search", "email", "url", "tel", "number", "other", "date"}) {
    const auto style = wltest::DumpComputedStyle(*ById(doc, id)->Css);
    EXPECT_EQ(style.at("padding-top"), "2px") << id;
    EXPECT_EQ(style.at("padding-left"), "4px") << id;
    EXPECT_EQ(style.at("vertical-align"), "middle") << id;
    EXPECT_EQ(style.at("cursor"), "text") << id;
  }
  for (const char* id : {"submit", "check", "range", "image", "radio"})
    EXPECT_NE(wltest::DumpComputedStyle(*ById(doc, id)->Css).at("cursor"), "text") << id;
  EXPECT_EQ(wltest::DumpComputedStyle(*ById(doc, "image")->Css).at("padding-left"), "0px");
  EXPECT_EQ(wltest::DumpComputedStyle(*ById(doc, "radio")->Css).at("padding-left"), "0px");
}

TEST(Document, MasterDocumentAndUserSheetsCascadeInThatOrder)
{
  TQuillonDocument doc;
  Load(doc, R"H(<!DOCTYPE html><html><head><style>p { color: rgb(1,1,1) } #u { color: rgb(2,2,2) }
h1 { font-size: 10px }</style></head><body><p id=p>x</p><p id=u>y</p><h1 id=h>z</h1><span id=s>s</span>
<input id=hidden type=hidden><ul><li><ul id=inner><li>a</li></ul></li></ul></body></html>)H",
       "#u { color: rgb(3,3,3) }");
  ASSERT_NE(doc.RootElement, nullptr);
  EXPECT_EQ(doc.CssTexts.size(), 1u);
  EXPECT_EQ(doc.RootElement->Css->Display, DisplayBlock);  // from the master sheet
  EXPECT_EQ(ById(doc, "p")->Css->Display, DisplayBlock);
  EXPECT_EQ(ById(doc, "s")->Css->Display, DisplayInline);
  EXPECT_EQ(ById(doc, "hidden")->Css->Display, DisplayNone);
  EXPECT_TRUE(ColorIs(ById(doc, "p"), 1, 1, 1));
  EXPECT_TRUE(ColorIs(ById(doc, "u"), 3, 3, 3));  // the user sheet is applied last
  EXPECT_EQ(ById(doc, "h")->Css->GetFontSize(), 10);  // the author beats the master's 2em
  EXPECT_TRUE(static_cast<TQuillonHtmlTag*>(doc.RootElement)->HasPseudoClass(qsid_root));
  constexpr uint8_t circle = 1;
  EXPECT_EQ(ById(doc, "inner")->Css->ListStyleType, circle);
  std::vector<TQuillonElement*> heads;
  doc.RootElement->QuerySelectorAll(ParseSelectorText("head, style", 0, false), heads);
  ASSERT_EQ(heads.size(), 2u);
  for (TQuillonElement* e : heads)
    EXPECT_EQ(e->Css->Display, DisplayNone);
  EXPECT_EQ(doc.GetElementById("u"), ById(doc, "u"));
  EXPECT_EQ(doc.GetElementById("U"), nullptr);
}

TEST(Document, QuirksModeAddsTheTableFontRuleAndLowersIds)
{
  TQuillonDocument doc;
  Load(doc, R"(<body style="font-size: 30px"><table><tr><td id=Cell>x</td></tr></table></body>)");
  ASSERT_EQ(doc.QuirksMode, 1);
  EXPECT_EQ(ById(doc, "cell")->Css->GetFontSize(), 16);  // medium, not inherited
  EXPECT_EQ(doc.GetElementById("CELL"), ById(doc, "cell"));
}

// The built-in master text is parsed once for standards and limited-quirks documents and once for
// quirks documents, whichever way a caller names it; every later document reads the same sheet
// and still gets its mode's styles. Another master text gets a sheet of the document's own.
TEST(MasterSheet, TheBuiltInSheetIsParsedOncePerQuirksModeAndShared)
{
  struct TCase {
    const char* Name;
    const char* Page;
    std::string_view Master;
    float CellFontSize;  // 16 where the quirks table rule resets the size, 30 where it inherits
  };
  const char* const standards = R"(<!DOCTYPE html><body style="font-size:30px"><table><tr><td id=c>x</table>)";
  const char* const limited = R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN">)"
                              R"(<body style="font-size:30px"><table><tr><td id=c>x</table>)";
  const char* const quirks = R"(<body style="font-size:30px"><table><tr><td id=c>x</table>)";
  const TCase cases[] = {
      {"standards", standards, {}, 30},
      {"standards, the text named", standards, MasterStyleSheet, 30},
      {"limited quirks", limited, {}, 30},
      {"quirks", quirks, {}, 16},
      {"quirks, the text named", quirks, MasterStyleSheet, 16},
  };
  std::vector<std::unique_ptr<TQuillonDocument>> docs;
  for (const TCase& c : cases) {
    auto doc = std::make_unique<TQuillonDocument>();
    Build(*doc, c.Page);
    doc->LoadMasterAndUserSheets(c.Master, {});
    doc->CascadeAndCompute();
    EXPECT_EQ(ById(*doc, "c")->Css->GetFontSize(), c.CellFontSize) << c.Name;
    EXPECT_EQ(ById(*doc, "c")->Css->Display, DisplayTableCell) << c.Name;
    docs.push_back(std::move(doc));
  }
  const TQuillonStylesheet* standardSheet = docs[0]->MasterSheet.get();
  const TQuillonStylesheet* quirksSheet = docs[3]->MasterSheet.get();
  EXPECT_NE(standardSheet, quirksSheet);
  // Media conditions keep their state in the sheet, per document: a shared sheet has none.
  EXPECT_TRUE(standardSheet->MediaListLists.empty());
  EXPECT_TRUE(quirksSheet->MediaListLists.empty());
  EXPECT_EQ(docs[1]->MasterSheet.get(), standardSheet);
  EXPECT_EQ(docs[2]->MasterSheet.get(), standardSheet);
  EXPECT_EQ(docs[4]->MasterSheet.get(), quirksSheet);

  // A document that goes leaves the sheet to the others.
  docs.erase(docs.begin());
  TQuillonDocument later;
  Load(later, standards);
  EXPECT_EQ(later.MasterSheet.get(), standardSheet);
  EXPECT_EQ(ById(later, "c")->Css->Display, DisplayTableCell);

  TQuillonDocument own, other;
  Build(own, standards);
  own.LoadMasterAndUserSheets("td { display: block }", {});
  own.CascadeAndCompute();
  Build(other, standards);
  other.LoadMasterAndUserSheets("td { display: block }", {});
  EXPECT_NE(own.MasterSheet.get(), standardSheet);
  EXPECT_NE(own.MasterSheet.get(), other.MasterSheet.get());
  EXPECT_EQ(ById(own, "c")->Css->Display, DisplayBlock);
  // Documents read the master sheet and never change it.
  static_assert(std::is_const_v<decltype(own.MasterSheet)::element_type>);
}

// A master text of a caller's own may hold media conditions: its sheet is the document's, which
// keeps their state and follows a change of the view's width.
TEST(MasterSheet, AnOwnMasterTextFollowsItsMediaConditions)
{
  wltest::TestContainer container;
  container.MediaFeatures.Width = 400;
  TQuillonDocument doc;
  doc.Container = &container;
  Build(doc, "<!DOCTYPE html><p id=p>x</p>");
  doc.LoadMasterAndUserSheets("p { display: block } @media (min-width: 500px) { p { display: none } }", {});
  doc.CascadeAndCompute();
  EXPECT_EQ(ById(doc, "p")->Css->Display, DisplayBlock);
  container.MediaFeatures.Width = 600;
  EXPECT_TRUE(doc.MediaFeaturesChanged());
  doc.Restyle();
  EXPECT_EQ(ById(doc, "p")->Css->Display, DisplayNone);
}

TEST(Document, StyleMediaAttributeAndRestyleAfterMediaChange)
{
  wltest::TestContainer container;
  container.MediaFeatures.Width = 400;
  TQuillonDocument doc;
  doc.Container = &container;
  Load(doc, R"H(<!DOCTYPE html><style media="(min-width: 500px)">p { color: rgb(7,7,7) }</style>
<style>@media (max-width: 450px) { p { font-size: 12px } }</style><p id=p>x</p>)H");
  auto* p = ById(doc, "p");
  EXPECT_FALSE(ColorIs(p, 7, 7, 7));
  EXPECT_EQ(p->Css->GetFontSize(), 12);
  EXPECT_FALSE(doc.MediaFeaturesChanged());

  container.MediaFeatures.Width = 600;
  EXPECT_TRUE(doc.MediaFeaturesChanged());
  doc.Restyle();
  EXPECT_EQ(doc.CssTexts.size(), 2u);  // collected again
  EXPECT_TRUE(ColorIs(p, 7, 7, 7));
  EXPECT_EQ(p->Css->GetFontSize(), 16);
  EXPECT_FALSE(doc.MediaFeaturesChanged());
}

TEST(Document, RestyleDropsGeneratedElementsAndMakesThemAgain)
{
  SetGeneratedElementFactory([](TQuillonHtmlTag* owner, bool before) -> TQuillonElement* {
    auto e = std::make_unique<TQuillonHtmlTag>(owner->Document);
    e->TagId = before ? qsid__tag_before : qsid__tag_after;
    return owner->Document->AddElement(std::move(e));
  });
  TQuillonDocument doc;
  Load(doc, R"(<!DOCTYPE html><q id=q>x</q>)");
  auto* q = ById(doc, "q");
  ASSERT_NE(q->GetBeforeElement(false), nullptr);  // from the master sheet's quotes
  ASSERT_NE(q->GetAfterElement(false), nullptr);
  const size_t count = doc.ElementCount();
  doc.Restyle();
  EXPECT_EQ(doc.ElementCount(), count);
  EXPECT_EQ(q->Children.size(), 3u);
  SetGeneratedElementFactory(nullptr);
}

TEST(Document, FontsComeFromTheContainerOnceAndAreReleased)
{
  wltest::TestContainer container;
  {
    TQuillonDocument doc;
    doc.Container = &container;
    Load(doc, R"(<!DOCTYPE html><p id=a>x</p><p id=b>y</p><h1 id=h>z</h1>)");
    auto* a = ById(doc, "a");
    auto* b = ById(doc, "b");
    ASSERT_NE(a->Css->Font, nullptr);
    EXPECT_EQ(a->Css->Font, b->Css->Font);  // one font per distinct description
    EXPECT_NE(ById(doc, "h")->Css->Font, a->Css->Font);
    EXPECT_EQ(ById(doc, "h")->Css->FontMetrics.Height, 32);  // the container's 1 em line
    TQuillonFontDescription none;
    TQuillonFontMetrics metrics;
    metrics.Height = 5;
    EXPECT_EQ(doc.GetFont(none, metrics), nullptr);
    EXPECT_EQ(metrics.Height, 0);
    EXPECT_EQ(container.LiveFontCount(), 2u);
  }  // the test container fails the test on a font it did not make or one freed twice
  EXPECT_EQ(container.LiveFontCount(), 0u);
}
