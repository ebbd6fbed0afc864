/*
 * Loads HTML strings into documents and checks what creation, styling and later edits leave
 * behind. The tests run pages through one load helper, find elements by tag or id, and read their
 * class, children, text and computed style; several then edit the document, restyle it or change
 * the media features and read again. A test that needs its own title or input classes declares the
 * object that brings them in before the load, because elements get their class while the document
 * is built.
 */
#include <gtest/gtest.h>

#include "ElementMakers.h"
#include "Quillon.Document.h"
#include "Quillon.HtmlTag.h"
#include "Quillon.StringId.h"
#include "TestContainer.h"

using namespace domtest;

namespace {

// The container may be null: the text of a paragraph then stays in one element, where a container
// gets it split into words and spaces.
std::unique_ptr<TQuillonDocument> Load(const std::string& html, TQuillonContainer* container = nullptr,
                                       const std::string& userCss = "")
{
  return TQuillonDocument::CreateFromString(html, container, "", userCss);
}

// nth counts from zero among elements with this tag; it goes down only on a tag match, since &&
// skips the second test otherwise. Null when there are too few.
TQuillonElement* Find(const TQuillonDocument& doc, const std::string& tag, int nth = 0)
{
  for (const auto& e : doc.Elements())
    if (e->GetTagName() == tag && nth-- == 0)
      return e.get();
  return nullptr;
}

std::string Text(const TQuillonElement* e)
{
  std::string t;
  e->GetTextContent(t);
  return t;
}

}  // namespace

TEST(ElementClasses, ByTagAndInputType)
{
  using C = TQuillonElementClass;
  // titleSkip turns a title into a plain tag. The input type, unlike the tag, is matched without
  // regard to case, and an empty type counts as text.
  struct Case {
    const char* tag;
    const char* type;
    bool titleSkip;
    C expected;
  };
  const Case cases[] = {
      {"br", "", false, C::ecBreak},          {"audio", "", false, C::ecVideo},
      {"th", "", false, C::ecTd},             {"title", "", false, C::ecTitle},
      {"title", "", true, C::ecHtmlTag},      {"meter", "", false, C::ecMeter},
      {"span", "", false, C::ecHtmlTag},      {"BR", "", false, C::ecHtmlTag},  // tag names compare exactly
      {"input", "", false, C::ecTextInput},   {"input", "EMAIL", false, C::ecTextInput},
      {"input", "Number", false, C::ecTextInput}, {"input", "hidden", false, C::ecHtmlTag},
      {"input", "CheckBox", false, C::ecCheckbox},
      {"input", "radio", false, C::ecRadio},  {"input", "range", false, C::ecRange},
      {"input", "reset", false, C::ecInputButton}, {"input", "Image", false, C::ecHtmlTag},
      // Types without a control of their own, and unknown ones, are text fields.
      {"input", "file", false, C::ecTextInput}, {"input", "date", false, C::ecTextInput},
      {"input", "TIME", false, C::ecTextInput}, {"input", "color", false, C::ecTextInput},
      {"input", "text;", false, C::ecTextInput}, {"input", "tex", false, C::ecTextInput},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ElementClassForTag(c.tag, c.type, c.titleSkip), c.expected) << c.tag << " " << c.type;
}

TEST(Load, TitleInsideSvgIsAPlainTag)
{
  TestElementClasses classes;
  // Three titles, three outcomes: the one in the svg is plain, the next becomes the page title,
  // and the one after that is plain again.
  auto doc = Load("<!DOCTYPE html><body><svg><title>drawing</title></svg><title>page</title><title>again</title>");
  ASSERT_NE(doc->TitleElement, nullptr);
  EXPECT_EQ(Text(doc->TitleElement), "page");
  EXPECT_NE(dynamic_cast<TestTitle*>(doc->TitleElement), nullptr);
  EXPECT_EQ(dynamic_cast<TestTitle*>(Find(*doc, "title", 0)), nullptr);
  EXPECT_EQ(dynamic_cast<TestTitle*>(Find(*doc, "title", 2)), nullptr);
  EXPECT_FALSE(doc->TitleSkip);
}

TEST(Load, QuirksTableFontRule)
{
  const std::string body = "<body style='font-size:20px'><table><tr><td id=c>x</td></tr></table>";
  struct Case {
    const char* doctype;
    uint8_t quirks;
    float size;
  };
  // No doctype gives mode 1, where the table does not inherit the body's 20 px and the cell ends
  // at 16. The transitional doctype gives limited quirks, mode 2, which inherits just as standards
  // mode 0 does.
  const Case cases[] = {{"", 1, 16},
                        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
                         2, 20},
                        {"<!DOCTYPE html>", 0, 20}};
  for (const Case& c : cases) {
    auto doc = Load(std::string(c.doctype) + body);
    EXPECT_EQ(doc->QuirksMode, c.quirks) << c.doctype;
    EXPECT_FLOAT_EQ(doc->GetElementById("c")->Css->FontSize.GetValue(), c.size) << c.doctype;
  }
}

TEST(Load, TextSplitsIntoWordsAndSpacesExceptInScriptStyleAndTitle)
{
  wltest::TestContainer container;
  const std::string html = "<title>t u</title><script>a b</script><style>x y</style><p>two words</p>";
  auto doc = Load(html, &container);
  EXPECT_EQ(Find(*doc, "p")->Children.size(), 3u);
  EXPECT_TRUE(Find(*doc, "p")->Children[1]->IsSpace());
  for (const char* tag : {"title", "script", "style"}) {
    ASSERT_EQ(Find(*doc, tag)->Children.size(), 1u) << tag;
    EXPECT_TRUE(Find(*doc, tag)->Children[0]->IsText()) << tag;
  }
  doc = Load(html);
  EXPECT_EQ(Find(*doc, "p")->Children.size(), 1u);
  EXPECT_EQ(Text(Find(*doc, "p")), "two words");
}

TEST(Load, LookupsByIdAndName)
{
  auto quirks = Load("<p id=abc name=n>x</p><a name=top></a><a name=abc></a>");
  EXPECT_EQ(quirks->QuirksMode, 1);
  // In quirks mode ids match in any case, but anchor names stay exact, so "TOP" finds nothing
  // below. "abc" is both the id of p and the name of the second a.
  EXPECT_EQ(quirks->GetElementById("ABC"), Find(*quirks, "p"));
  EXPECT_EQ(quirks->FindAnchorTarget("abc"), Find(*quirks, "p"));  // the id wins
  EXPECT_EQ(quirks->FindAnchorTarget("top"), Find(*quirks, "a"));
  EXPECT_EQ(quirks->FindAnchorTarget("TOP"), nullptr);
  EXPECT_EQ(quirks->FindAnchorTarget(""), nullptr);
  auto strict = Load("<!DOCTYPE html><p id=abc>x</p>");
  EXPECT_EQ(strict->GetElementById("ABC"), nullptr);
  EXPECT_NE(strict->GetElementById("abc"), nullptr);
}

TEST(Load, StyleElementsAndMediaChanges)
{
  TestElementClasses classes;
  wltest::TestContainer container;
  auto doc = Load("<!DOCTYPE html><style media='(min-width: 1000px)'>p { color: rgb(200,0,0) }</style><p id=p>x</p>",
                  &container);
  TQuillonElement* p = doc->GetElementById("p");
  EXPECT_EQ(p->Css->Color.R, 0);
  // Nothing has changed yet, so the answer is false. At 1200 px the (min-width: 1000px) query
  // turns true, which is what the next call reports.
  EXPECT_FALSE(doc->MediaFeaturesChanged());
  container.MediaFeatures.Width = 1200;
  EXPECT_TRUE(doc->MediaFeaturesChanged());
  doc->Restyle();
  EXPECT_EQ(p->Css->Color.R, 200);
  // The sheet's text is kept once; evaluating its media query again adds no copy.
  EXPECT_EQ(doc->CssTexts.size(), 1u);
}

TEST(Load, SetInnerHtmlRemoveElementAndForgottenState)
{
  TestElementClasses classes;
  auto doc = Load("<!DOCTYPE html><style>b { color: rgb(9,0,0) }</style><div id=d><p id=p>old</p></div>");
  int changes = 0;
  doc->OnChange = [&changes](TQuillonDocument*) { ++changes; };
  TQuillonElement* d = doc->GetElementById("d");
  TQuillonElement* p = doc->GetElementById("p");
  // Hover, focus and selection are aimed into the part about to be replaced. Left as they are,
  // they would point at elements no longer in the document.
  doc->HoverElement = p->Children[0];
  doc->FocusedElement = p;
  doc->SelAnchor = p->Children[0];
  doc->SelectedSet.insert(p->Children[0]);
  const size_t before = doc->ElementCount();

  // p must not be used after this call, since its element leaves the document that owns it; d
  // stays.
  doc->SetInnerHtml(d, "<b id=b>new</b> text<td>cell</td>");
  // The pointer's hover passes to the nearest element that stays, until the pointer moves.
  EXPECT_EQ(doc->HoverElement, d);
  EXPECT_EQ(doc->FocusedElement, nullptr);
  EXPECT_EQ(doc->SelAnchor, nullptr);
  EXPECT_TRUE(doc->SelectedSet.empty());
  EXPECT_EQ(doc->GetElementById("p"), nullptr);
  TQuillonElement* b = doc->GetElementById("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Parent, d);
  EXPECT_EQ(b->Css->Color.R, 9);  // restyled
  EXPECT_EQ(Text(d), "new textcell");  // a td start tag means nothing in a div
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(doc->ElementCount(), before + 1);  // p and its text out; b, its text and " textcell" in

  // An element without a tag name parses its fragment as a div would.
  auto* unnamed = static_cast<TQuillonHtmlTag*>(doc->AddElement(std::make_unique<TQuillonHtmlTag>(doc.get())));
  unnamed->SetTagName("");
  d->AppendChild(unnamed);
  doc->SetInnerHtml(unnamed, "<tr><td>x</td></tr>");
  EXPECT_EQ(Text(unnamed), "x");
  EXPECT_EQ(Find(*doc, "td"), nullptr);
  // Empty text only clears the children, and restyles.
  doc->SetInnerHtml(unnamed, "");
  EXPECT_TRUE(unnamed->Children.empty());
  // One notification for each SetInnerHtml so far, the empty one included.
  EXPECT_EQ(changes, 3);

  doc->RemoveElement(nullptr);
  doc->RemoveElement(b->Children[0]);  // a text element has no tag: ignored
  EXPECT_EQ(b->Children.size(), 1u);
  doc->RemoveElement(b);
  EXPECT_EQ(doc->GetElementById("b"), nullptr);
  EXPECT_EQ(Text(d), " textcell");
  // Of the three RemoveElement calls, those with null and with a text element raise no
  // notification, so 3 becomes 4.
  EXPECT_EQ(changes, 4);
}

// A restyle keeps what the user typed; only creation and SetInnerHtml read the attributes.
TEST(Load, FormControlStateIsReadOnceAndSurvivesRestyles)
{
  TestElementClasses classes;
  auto doc = Load("<!DOCTYPE html><div id=d><input id=i value=abc></div>");
  auto* input = dynamic_cast<TestInput*>(doc->GetElementById("i"));
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->Value, "abc");
  // Written straight into the control, as typing would do; the attribute is left alone, and
  // GetAttr still gives "abc" below.
  input->Value = "typed";
  doc->Restyle();
  doc->RootElement->UpdateStateStyles();
  EXPECT_EQ(input->Value, "typed");
  EXPECT_EQ(input->Reads, 1);
  EXPECT_EQ(input->GetAttr("value", ""), "abc");

  doc->SetInnerHtml(doc->GetElementById("d"), "<input id=j value=q><input id=k>");
  auto* j = dynamic_cast<TestInput*>(doc->GetElementById("j"));
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->Value, "q");
  EXPECT_EQ(j->Reads, 1);
  EXPECT_EQ(dynamic_cast<TestInput*>(doc->GetElementById("k"))->Reads, 1);
}

TEST(Load, CssLengthToPixels)
{
  wltest::TestContainer container;
  // The bases have different values, so a unit resolved against the wrong one shows: font size 10,
  // root font size 20, viewport 800 x 400, and 200 for percentages.
  container.MediaFeatures.Width = 800;
  container.MediaFeatures.Height = 400;
  auto doc = Load("<!DOCTYPE html><html style='font-size:20px'>", &container);
  TQuillonFontMetrics fm;
  fm.FontSize = 10;
  fm.XHeight = 4;
  fm.ChWidth = 6;
  using U = TQuillonCssUnits;
  struct Case {
    float value;
    U units;
    float px;
  };
  // 2em is 2 x 10 = 20, while 2rem is 2 x 20 = 40. Container units resolve against the viewport
  // here: 10cqi is 80, like 10vw. 1e9 px is cut to 1e7, and an fr value passes through as a bare
  // number.
  const Case cases[] = {{2, U::cssUnitsPx, 2},    {1, U::cssUnitsIn, 96},      {2.54f, U::cssUnitsCm, 96},
                        {72, U::cssUnitsPt, 96},  {1, U::cssUnitsPc, 16},      {25.4f, U::cssUnitsMm, 96},
                        {2, U::cssUnitsEm, 20},   {2, U::cssUnitsEx, 8},       {2, U::cssUnitsCh, 12},
                        {2, U::cssUnitsRem, 40},  {10, U::cssUnitsVw, 80},     {10, U::cssUnitsVh, 40},
                        {10, U::cssUnitsVmin, 40}, {10, U::cssUnitsVmax, 80},  {10, U::cssUnitsCqi, 80},
                        {10, U::cssUnitsCqb, 40}, {50, U::cssUnitsPercentage, 100}, {1e9f, U::cssUnitsPx, 1e7f},
                        {3, U::cssUnitsFr, 3}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(doc->CssLengthToPixels(TQuillonCssLength::Create(c.value, c.units), fm, 200), c.px)
        << static_cast<int>(c.units);
  TQuillonCssLength keyword;
  keyword.FIsPredefined = true;
  // A keyword carries no length, so it gives 0 even with a percentage base of 200.
  EXPECT_FLOAT_EQ(doc->CssLengthToPixels(keyword, fm, 200), 0);
  TQuillonDocument empty;
  // With no root element, rem falls back to 16 px, so 2rem is 32.
  EXPECT_FLOAT_EQ(empty.CssLengthToPixels(TQuillonCssLength::Create(2, U::cssUnitsRem), fm, 0), 32);
}

TEST(Load, AppendTextChildReplacesTheChildren)
{
  auto doc = Load("<!DOCTYPE html><p id=p>a<b>b</b>c</p>");
  auto* p = static_cast<TQuillonHtmlTag*>(doc->GetElementById("p"));
  const size_t before = doc->ElementCount();
  p->AppendTextChild("new");
  ASSERT_EQ(p->Children.size(), 1u);
  EXPECT_TRUE(p->Children[0]->IsText());
  EXPECT_EQ(Text(p), "new");
  // Four elements leave: the texts a and c, the b element and its own text. One text element comes
  // in.
  EXPECT_EQ(doc->ElementCount(), before - 4 + 1);
  p->AppendTextChild("");
  EXPECT_TRUE(p->Children.empty());
  TQuillonSizeF size;
  p->GetContentSize(size, 300);
  EXPECT_FLOAT_EQ(size.Width, 300);  // display block takes the available width
  EXPECT_FLOAT_EQ(size.Height, 0);
}

// Three declarations of the master sheet are dropped when it is parsed: "color: initial" and
// "vertical-align: -0.2em" are values the engine does not read, and text-shadow is no property
// of the engine. Inputs therefore inherit their colour and progress bars sit on the baseline.
TEST(Load, MasterDeclarationsTheEngineDrops)
{
  auto doc = Load("<!DOCTYPE html><body style='color: rgb(1,2,3)'><input id=i><progress id=g></progress>");
  EXPECT_EQ(doc->GetElementById("i")->Css->Color.B, 3);
  EXPECT_EQ(doc->GetElementById("g")->Css->VerticalAlign, 0);
  EXPECT_FALSE(IsPropertyName("text-shadow"));
  int progressVerticalAlign = 0;
  // A computed baseline could also come from an override in the cascade, so the parsed rules
  // themselves are searched: no progress rule may still carry vertical-align. Selectors without a
  // style are passed over.
  for (const auto& selector : doc->MasterSheet->Selectors)
    if (selector->Style && selector->Style->HasProperty(qsid_vertical_align) &&
        selector->Compound->TagId == GetStringId("progress"))
      ++progressVerticalAlign;
  EXPECT_EQ(progressVerticalAlign, 0);
}
