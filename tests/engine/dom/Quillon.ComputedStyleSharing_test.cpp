// Elements whose computed (and declared) styles are the same hold one record between them: a long table's rows
// cost their elements and boxes, not a style record per element. An element whose style changes
// (a hovered row, a write to its style) gets a record of its own and leaves the others as they
// were.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ElementUnits.h"
#include "Quillon.Document.h"
#include "Quillon.HtmlTag.h"
#include "Quillon.StringId.h"
#include "TestContainer.h"

using namespace domtest;

namespace {

class ComputedStyleSharing : public ::testing::Test {
protected:
  ElementUnits units;
  wltest::TestContainer container;
  std::unique_ptr<TQuillonDocument> doc;

  // A table of `rows` rows as the History tab builds them: the same classes and inline styles in
  // every row, words and dates that differ.
  void LoadRows(int rows, const std::string& body = {})
  {
    std::string html = "<!DOCTYPE html><html><head><style>.history td { padding: 3px 8px; vertical-align: top; }"
                       ".history tr:hover { background: #F0F0F0; } .date-cell { white-space: nowrap; }"
                       ".dot { display: inline-block; width: 8px; height: 8px; }</style></head><body>" +
                       body + "<table class=\"history\">";
    for (int i = 0; i < rows; ++i)
      html += "<tr id=\"r" + std::to_string(i) + "\" style=\"cursor: pointer;\"><td><span class=\"dot\" " +
              "style=\"background: #22C55E;\"></span> A</td><td>Valid</td><td>host-" + std::to_string(i) +
              ".example.com</td><td class=\"date-cell\">" + std::to_string(1 + i % 28) +
              ".12.2026 08:00</td><td style=\"text-align: right;\">" + std::to_string(i % 37) + "</td></tr>";
    html += "</table></body></html>";
    doc = TQuillonDocument::CreateFromString(html, &container, "", "");
    ASSERT_TRUE(doc->RootElement);
  }
  size_t DistinctStyles() const
  {
    std::set<const TQuillonCssProperties*> styles;
    for (const auto& element : doc->Elements())
      styles.insert(element->ComputedStyle());
    return styles.size();
  }
  TQuillonElement* Id(const std::string& id) const { return doc->GetElementById(id); }
  TQuillonElement* Cell(const std::string& row, size_t n) const { return Id(row)->Children.at(n); }
};

}  // namespace

TEST_F(ComputedStyleSharing, RowsOfTheSameStyleShareTheirRecords)
{
  LoadRows(40);
  const size_t forty = DistinctStyles();
  LoadRows(400);
  const size_t fourHundred = DistinctStyles();
  // 400 rows of about sixteen elements each: the records are as many as the kinds of element
  // in a row, whatever the number of rows.
  EXPECT_GT(doc->Elements().size(), 400u * 15);
  EXPECT_EQ(forty, fourHundred);
  EXPECT_LT(fourHundred, 40u);
  EXPECT_EQ(Cell("r3", 1)->ComputedStyle(), Cell("r399", 1)->ComputedStyle());
  EXPECT_EQ(Cell("r3", 3)->Children.at(0)->ComputedStyle(), Cell("r399", 3)->Children.at(0)->ComputedStyle());
  // Their declared styles as well: the cascade gave them the same declarations.
  std::set<const TQuillonStyle*> declared;
  for (const auto& element : doc->Elements())
    if (const auto* tag = dynamic_cast<const TQuillonHtmlTag*>(element.get()))
      declared.insert(tag->Declared.get());
  EXPECT_LT(declared.size(), 40u);
  EXPECT_EQ(dynamic_cast<TQuillonHtmlTag*>(Cell("r3", 0))->Declared,
            dynamic_cast<TQuillonHtmlTag*>(Cell("r399", 0))->Declared);
  // Cells that differ keep records of their own: the right-aligned one, the nowrap one.
  EXPECT_NE(Cell("r3", 1)->ComputedStyle(), Cell("r3", 4)->ComputedStyle());
  EXPECT_NE(Cell("r3", 1)->ComputedStyle(), Cell("r3", 3)->ComputedStyle());
  EXPECT_EQ(Cell("r3", 4)->GetCss().TextAlign, 1);
  EXPECT_EQ(Cell("r3", 3)->GetCss().WhiteSpace, Cell("r399", 3)->GetCss().WhiteSpace);
  EXPECT_NE(Cell("r3", 3)->GetCss().WhiteSpace, Cell("r3", 1)->GetCss().WhiteSpace);
}

TEST_F(ComputedStyleSharing, StylesDifferingInAnyValueAreNotMerged)
{
  // Each pair differs in one value the cascade computes; every one keeps a record of its own.
  LoadRows(2, "<p id=a style=\"margin-left: 1px\">x</p><p id=b style=\"margin-left: 2px\">x</p>"
              "<p id=c style=\"color: #000001\">x</p><p id=d style=\"color: #000002\">x</p>"
              "<p id=e style=\"font-size: 15px\">x</p><p id=f style=\"font-size: 16px\">x</p>"
              "<p id=g style=\"border-top: 1px solid red\">x</p><p id=h style=\"border-top: 1px dashed red\">x</p>"
              "<p id=i style=\"transform: rotate(1deg)\">x</p><p id=j style=\"transform: rotate(2deg)\">x</p>"
              "<p id=k style=\"background-position: 1px 0\">x</p><p id=l style=\"background-position: 2px 0\">x</p>"
              "<p id=m>x</p><p id=n>x</p>");
  for (const char* pair : {"ab", "cd", "ef", "gh", "ij", "kl"}) {
    SCOPED_TRACE(pair);
    EXPECT_NE(Id(std::string(1, pair[0]))->ComputedStyle(), Id(std::string(1, pair[1]))->ComputedStyle());
    EXPECT_FALSE(Id(std::string(1, pair[0]))->GetCss().SameAs(Id(std::string(1, pair[1]))->GetCss()));
  }
  EXPECT_EQ(Id("m")->ComputedStyle(), Id("n")->ComputedStyle());
  EXPECT_FLOAT_EQ(Id("a")->GetCss().Margins.Left.GetValue(), 1);
  EXPECT_FLOAT_EQ(Id("b")->GetCss().Margins.Left.GetValue(), 2);
}

TEST_F(ComputedStyleSharing, AChangedElementGetsARecordOfItsOwn)
{
  LoadRows(3);
  auto* row = dynamic_cast<TQuillonHtmlTag*>(Id("r1"));
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(Id("r0")->ComputedStyle(), row->ComputedStyle());
  // The pointer over a row: its style alone changes.
  row->SetPseudoClass(qsid_hover, true);
  doc->RootElement->UpdateStateStyles();
  EXPECT_NE(Id("r0")->ComputedStyle(), row->ComputedStyle());
  EXPECT_EQ(row->GetCss().Background->Color.R, 0xF0);
  EXPECT_EQ(Id("r0")->GetCss().Background->Color.A, 0);
  EXPECT_EQ(Id("r2")->GetCss().Background->Color.A, 0);
  // Left again, it reads as the others do and shares their record.
  row->SetPseudoClass(qsid_hover, false);
  doc->RootElement->UpdateStateStyles();
  EXPECT_EQ(Id("r0")->ComputedStyle(), row->ComputedStyle());
  // A write to one element's style reaches no other element.
  TQuillonElement* cell = Cell("r1", 1);
  ASSERT_EQ(cell->ComputedStyle(), Cell("r2", 1)->ComputedStyle());
  cell->GetCssForWrite().Display = DisplayNone;
  EXPECT_EQ(cell->GetCss().Display, DisplayNone);
  EXPECT_EQ(Cell("r2", 1)->GetCss().Display, DisplayTableCell);
  EXPECT_EQ(Cell("r0", 1)->GetCss().Display, DisplayTableCell);
}

TEST_F(ComputedStyleSharing, RowsAppendedLaterShareTheRecordsOfTheFirst)
{
  LoadRows(2);
  const size_t before = DistinctStyles();
  TQuillonElement* group = Id("r0")->GetParent();
  std::string more;
  for (int i = 2; i < 60; ++i)
    more += "<tr id=\"r" + std::to_string(i) + "\" style=\"cursor: pointer;\"><td><span class=\"dot\" " +
            "style=\"background: #22C55E;\"></span> A</td><td>Valid</td><td>host.example.com</td>" +
            "<td class=\"date-cell\">1.12.2026 08:00</td><td style=\"text-align: right;\">5</td></tr>";
  doc->AppendHtml(group, more);
  ASSERT_NE(Id("r59"), nullptr);
  EXPECT_EQ(DistinctStyles(), before);
  EXPECT_EQ(Cell("r59", 2)->ComputedStyle(), Cell("r0", 2)->ComputedStyle());
}
