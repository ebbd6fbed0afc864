/*
 * Checks how HTML attribute text becomes style declarations, and how CSS counters are kept when
 * elements are restyled. The first tests go from the plain number readers to the Add...Attribute
 * methods, which write into an element's Declared block, and on to the computed Css values. The
 * counter tests parse a sheet, sort its selectors and apply it to the tree, in that order, then
 * flip hover states and read the counter tables. A counter is stored on the element that resets
 * it, while increments come from its descendants or from the element itself.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DomFixture.h"
#include "Quillon.StringId.h"

using namespace domtest;

namespace {

// Gives the position of a keyword in a semicolon-separated list, which is the number a keyword
// property stores in IntValue. In "a;b;c" the keyword "c" gives 2; an unknown one gives -1.
int KeywordIndex(int propertyId, std::string_view keyword)
{
  const std::string_view list = GetKeywordList(propertyId);
  int index = 0;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string_view::npos)
      end = list.size();
    if (list.substr(start, end - start) == keyword)
      return index;
    ++index;
    // After the last entry end is the list's size, so start passes it and the loop ends.
    start = end + 1;
  }
  return -1;
}

// "px 10", "% 50" or "none" for the declared length of a property.
std::string Declared(const TQuillonHtmlTag* e, int propertyId)
{
  // Reads the element's own declaration block and not the computed style, so a property that no
  // attribute set shows up as "none".
  const TQuillonPropertyValue& v = e->Declared->GetProperty(propertyId);
  if (v.Kind != TQuillonValueKind::vkLength)
    return "none";
  const TQuillonCssLength& l = v.LengthValue;
  char buf[64];
  if (l.GetUnits() == TQuillonCssUnits::cssUnitsPercentage)
    std::snprintf(buf, sizeof buf, "%% %g", static_cast<double>(l.GetValue()));
  else if (l.GetUnits() == TQuillonCssUnits::cssUnitsPx)
    std::snprintf(buf, sizeof buf, "px %g", static_cast<double>(l.GetValue()));
  else
    std::snprintf(buf, sizeof buf, "units%d %g", static_cast<int>(l.GetUnits()), static_cast<double>(l.GetValue()));
  return buf;
}

}  // namespace

TEST(Presentational, IntegerAndLengthReading)
{
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Rows that fail expect 7, the value v starts with, because a failed read must leave the
  // caller's variable alone. Leading white space and trailing text are accepted, but a sign is
  // not, and one above INT32_MAX fails instead of wrapping.
  const Case ints[] = {{"10", true, 10},         {" \t10abc\n", true, 10},  {"", false, 7},
                       {"abc", false, 7},        {"-3", false, 7},          {"+3", false, 7},
                       {"2147483647", true, INT32_MAX}, {"2147483648", false, 7}, {"007", true, 7},
                       {"\f12 34", true, 12}};
  for (const Case& c : ints) {
    int32_t v = 7;
    EXPECT_EQ(ParseIntegerAttribute(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }

  struct LengthCase {
    const char* text;
    bool ok;
    float value;
    bool percent;
  };
  // Reading stops at the first character that cannot belong to the number, so "1e3" is 1 and
  // "12.5px" is 12.5, but a second point makes the whole text fail.
  const LengthCase lengths[] = {{"50%", true, 50, true},  {" 12.5 ", true, 12.5f, false}, {"12.5px", true, 12.5f, false},
                                {"1.2.3", false, 0, false}, {".", false, 0, false},       {"%", false, 0, true},
                                {"-5", false, 0, false},   {"0", true, 0, false},         {"1e3", true, 1, false},
                                {"33.%", true, 33, true}};
  for (const LengthCase& c : lengths) {
    // Starts at -1 so that the row for "0" shows that a zero was really written.
    float v = -1;
    bool pct = false;
    EXPECT_EQ(ParseLengthAttribute(c.text, v, pct), c.ok) << c.text;
    // After a failure the outputs are not compared, so the value and percent columns of those rows
    // carry no meaning.
    if (c.ok) {
      EXPECT_FLOAT_EQ(v, c.value) << c.text;
      EXPECT_EQ(pct, c.percent) << c.text;
    }
  }
  float v = 0;
  bool pct = false;
  // Zero is refused with or without a percent sign, while 0.5 passes, so the test for zero must
  // not be made on a truncated integer.
  EXPECT_FALSE(ParseNonZeroLengthAttribute("0", v, pct));
  EXPECT_FALSE(ParseNonZeroLengthAttribute("0.0%", v, pct));
  EXPECT_TRUE(ParseNonZeroLengthAttribute("0.5", v, pct));
}

TEST(Presentational, AttributeOperationsAddOrdinaryDeclarations)
{
  TQuillonDocument doc;
  Build(doc, R"(<!DOCTYPE html><table id=t><tr><td id=c>x</td></tr></table><img id=i><div id=d></div>
<div id=j></div><p id=p></p>)");
  TQuillonHtmlTag* table = ById(doc, "t");
  // The empty text falls back to the default of 1, and the shorthand is spread over the single
  // sides, which is why border-top-width and border-left-width can be read below.
  table->AddPixelAttributeOrDefault(qsid_border_width, "", 1);
  // The same "0" is dropped by the non-zero variant for the width but kept as "px 0" by the plain
  // one for the height.
  table->AddNonZeroLengthAttribute(qsid_width, "0");
  table->AddLengthAttribute(qsid_height, "0");
  table->AddPixelAttribute(qsid_border_spacing, "4.7");
  EXPECT_EQ(Declared(table, qsid_border_top_width), "px 1");
  EXPECT_EQ(Declared(table, qsid_border_left_width), "px 1");
  EXPECT_EQ(Declared(table, qsid_width), "none");
  EXPECT_EQ(Declared(table, qsid_height), "px 0");

  TQuillonHtmlTag* cell = ById(doc, "c");
  cell->AddNonZeroLengthAttribute(qsid_width, "50%");
  cell->AddNonZeroLengthAttribute(qsid_height, "x");
  EXPECT_EQ(Declared(cell, qsid_width), "% 50");
  EXPECT_EQ(Declared(cell, qsid_height), "none");

  TQuillonHtmlTag* img = ById(doc, "i");
  // Pixel attributes follow the integer rules: "10abc" gives 10, and "abc" adds no declaration at
  // all.
  img->AddPixelAttribute(qsid_margin_left, "10abc");
  img->AddPixelAttribute(qsid_margin_right, "10abc");
  img->AddPixelAttribute(qsid_margin_top, "abc");
  img->AddLengthAttribute(qsid_width, "120.5");
  EXPECT_EQ(Declared(img, qsid_margin_left), "px 10");
  EXPECT_EQ(Declared(img, qsid_margin_right), "px 10");
  EXPECT_EQ(Declared(img, qsid_margin_top), "none");
  EXPECT_EQ(Declared(img, qsid_width), "px 120.5");
  EXPECT_FALSE(img->Declared->GetProperty(qsid_width).Important);

  // The value is matched without regard to case. Center and right map to the -webkit- keywords,
  // while justify keeps its plain name.
  ById(doc, "d")->AddAlignAttribute("Center");
  ById(doc, "j")->AddAlignAttribute("justify");
  ById(doc, "p")->AddAlignAttribute("RIGHT");
  EXPECT_EQ(ById(doc, "d")->Declared->GetProperty(qsid_text_align).IntValue,
            KeywordIndex(qsid_text_align, "-webkit-center"));
  EXPECT_EQ(ById(doc, "j")->Declared->GetProperty(qsid_text_align).IntValue, KeywordIndex(qsid_text_align, "justify"));
  EXPECT_EQ(ById(doc, "p")->Declared->GetProperty(qsid_text_align).IntValue,
            KeywordIndex(qsid_text_align, "-webkit-right"));

  // Css holds computed values, so the styles are computed again before the declarations added
  // above can be read from it.
  doc.RootElement->ComputeStyles(true);
  EXPECT_EQ(cell->Css->Width.GetUnits(), TQuillonCssUnits::cssUnitsPercentage);
  EXPECT_FLOAT_EQ(img->Css->Margins.Left.GetValue(), 10);
  EXPECT_FLOAT_EQ(img->Css->Width.GetValue(), 120.5f);
}

// Counter tables follow the declarations an element receives, and a restyle keeps what the
// increments of other elements added.
TEST(Counters, ResetAndIncrementAcrossARestyle)
{
  TQuillonDocument doc;
  Build(doc, R"(<!DOCTYPE html><div id=list><p id=a></p><p id=b></p></div>)");
  auto sheet = std::make_unique<TQuillonStylesheet>();
  sheet->Parse("#list { counter-reset: item 0 } p { counter-increment: item } #list:hover { counter-reset: item 5 }",
               std::string(), 0, nullptr, true);
  sheet->SortSelectors();
  doc.RootElement->ApplyStylesheet(*sheet, TQuillonSheetOrigin::soDocument);
  doc.RootElement->ComputeStyles(true);
  TQuillonHtmlTag* list = ById(doc, "list");
  // Counter tables are keyed by the number of the interned name, not by the text.
  const int32_t item = GetStringId("item");
  ASSERT_TRUE(list->Counters);
  // Two paragraphs add 1 each to the reset value of 0.
  EXPECT_EQ(list->Counters->at(item), 2);
  std::string text;
  // The paragraph has no reset of its own, so the text comes from the counter on its ancestor.
  ById(doc, "b")->GetCounterText(text, "item", "");
  EXPECT_EQ(text, "2");

  // The reset changes from 0 to 5 after the children counted to 2: the counter reads 7.
  ASSERT_TRUE(list->OnMouseOver());
  EXPECT_TRUE(doc.RootElement->UpdateStateStyles());
  EXPECT_EQ(list->Counters->at(item), 7);
  // And back: 2 again, however often the state flips.
  for (int i = 0; i < 3; ++i) {
    // Going back and forth must land on exactly 2 and 7 each time. If a restyle added the
    // children's increments again, or lost them, the values would drift from round to round.
    list->OnMouseLeave();
    doc.RootElement->UpdateStateStyles();
    EXPECT_EQ(list->Counters->at(item), 2);
    list->OnMouseOver();
    doc.RootElement->UpdateStateStyles();
    EXPECT_EQ(list->Counters->at(item), 7);
  }
}

TEST(Counters, RestyleOfAnIncrementingElementUndoesItsOwnIncrements)
{
  TQuillonDocument doc;
  Build(doc, R"(<!DOCTYPE html><div id=list><p id=a></p><p id=b></p></div>)");
  auto sheet = std::make_unique<TQuillonStylesheet>();
  // A name without a number counts 1, so "n 2 n" adds 3 for each paragraph. The rule for #b does
  // not replace the one for p: b still adds 3 to n besides its 3 for m.
  sheet->Parse("#list { counter-reset: n 10 } p { counter-increment: n 2 n } #a:hover { counter-increment: n -4 }"
               " #b { counter-reset: m; counter-increment: m 3 }",
               std::string(), 0, nullptr, true);
  sheet->SortSelectors();
  doc.RootElement->ApplyStylesheet(*sheet, TQuillonSheetOrigin::soDocument);
  doc.RootElement->ComputeStyles(true);
  TQuillonHtmlTag* list = ById(doc, "list");
  TQuillonHtmlTag* b = ById(doc, "b");
  const int32_t n = GetStringId("n"), m = GetStringId("m");
  EXPECT_EQ(list->Counters->at(n), 16);  // 10 + (2 + 1) twice
  EXPECT_EQ(b->Counters->at(m), 3);      // reset on b, then b's own increment
  ASSERT_TRUE(ById(doc, "a")->OnMouseOver());
  // The list is now at 10, plus 3 from b, plus 3-4=-1 from a, which makes 12. The 3 that a had
  // added before must be taken back first, or it would count twice.
  EXPECT_TRUE(doc.RootElement->UpdateStateStyles());
  // Every declaration block the element receives counts: a adds 3 and -4 now.
  EXPECT_EQ(list->Counters->at(n), 12);
  // Leaving a takes its -4 away again. No rule depends on b being hovered, so that change must
  // leave both n and m as they were.
  ById(doc, "a")->OnMouseLeave();
  b->OnMouseOver();
  doc.RootElement->UpdateStateStyles();
  EXPECT_EQ(list->Counters->at(n), 16);
  EXPECT_EQ(b->Counters->at(m), 3);
}

// Reset values that do not parse as an integer start a new counter name; values clamp.
TEST(Counters, WordListsAndLimits)
{
  TQuillonDocument doc;
  Build(doc, R"(<!DOCTYPE html><div id=d><p id=p></p></div>)");
  auto sheet = std::make_unique<TQuillonStylesheet>();
  // In the reset list "a" is followed by another name and starts at 0, while "b" and "c" take the
  // numbers behind them.
  sheet->Parse("#d { counter-reset: a b 3 c 2147483647 } #p { counter-increment: c 5 c 5 }", std::string(), 0,
               nullptr, true);
  sheet->SortSelectors();
  doc.RootElement->ApplyStylesheet(*sheet, TQuillonSheetOrigin::soDocument);
  // The tables are read straight after the sheet was applied, with no ComputeStyles in between:
  // applying the declarations is what fills them.
  TQuillonHtmlTag* d = ById(doc, "d");
  ASSERT_TRUE(d->Counters);
  EXPECT_EQ(d->Counters->at(GetStringId("a")), 0);
  EXPECT_EQ(d->Counters->at(GetStringId("b")), 3);
  // The counter already starts at the largest value, so the two increments of 5 leave it there
  // instead of wrapping to a negative number.
  EXPECT_EQ(d->Counters->at(GetStringId("c")), INT32_MAX);
  // The incrementing element notes the sum of its own steps, 5+5=10, even though the counter
  // itself could not rise.
  EXPECT_EQ(ById(doc, "p")->CounterIncrements->at(GetStringId("c")), 10);
}
