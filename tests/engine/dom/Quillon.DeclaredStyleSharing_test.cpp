// Elements whose declared styles are the same hold one block between them once their styles are
// computed. A write to one element's declared style afterwards (its style attribute read again,
// declarations added to it) goes to a copy of its own: the elements that shared the block keep
// the declarations they had, and compute the styles they had.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "DeclaredStyles.h"
#include "Quillon.Document.h"
#include "Quillon.HtmlTag.h"
#include "Quillon.OwnerDocument.h"
#include "Quillon.StringId.h"
#include "Quillon.Style.h"
#include "TestContainer.h"

namespace declaredsharing {

struct TWriteCase {
  const char* Name;
  std::function<void(TQuillonHtmlTag&)> Write;
};

TQuillonHtmlTag* Tag(const TQuillonDocument& doc, const char* id)
{
  return dynamic_cast<TQuillonHtmlTag*>(doc.GetElementById(id));
}

}  // namespace declaredsharing

using namespace declaredsharing;

TEST(DeclaredStyleSharing, AWriteToOneElementsDeclaredStyleReachesNoOther)
{
  const TWriteCase cases[] = {
      {"its style attribute changed and read again",
       [](TQuillonHtmlTag& e) {
         e.SetAttr("style", "cursor: pointer; color: #010203");
         e.ComputeStyles(false);
       }},
      {"declarations added to it",
       [](TQuillonHtmlTag& e) {
         TQuillonStyle added;
         added.Parse("color: #010203", std::string());
         e.AddStyle(added);
         e.ComputeStyles(false);
       }},
  };
  for (const TWriteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    wltest::TestContainer container;
    auto doc = TQuillonDocument::CreateFromString(
        "<!DOCTYPE html><body><p id=a style='cursor: pointer'>a</p><p id=b style='cursor: pointer'>b</p>"
        "<p id=c style='cursor: pointer'>c</p></body>",
        &container, "", "");
    ASSERT_TRUE(doc && doc->RootElement);
    TQuillonHtmlTag *a = Tag(*doc, "a"), *b = Tag(*doc, "b"), *third = Tag(*doc, "c");
    ASSERT_TRUE(a && b && third);
    // The three hold one block: the second and the third were answered with the first's.
    ASSERT_EQ(a->Declared, b->Declared);
    ASSERT_EQ(a->Declared, third->Declared);
    EXPECT_GE(DocumentDeclaredStyles(*doc).SharedCount(), 2u);
    const std::string color = domtest::ValueText(a->Declared->GetProperty(qsid_color));
    const TQuillonWebColor computed = third->GetCss().Color;

    c.Write(*b);

    EXPECT_NE(b->Declared, a->Declared);
    EXPECT_EQ(b->GetCss().Color.R, 1);
    EXPECT_EQ(b->GetCss().Color.B, 3);
    EXPECT_EQ(domtest::ValueText(a->Declared->GetProperty(qsid_color)), color) << "the write reached another element";
    EXPECT_EQ(domtest::ValueText(third->Declared->GetProperty(qsid_color)), color);
    third->ComputeStyles(false);
    EXPECT_EQ(third->GetCss().Color.R, computed.R);
    EXPECT_EQ(third->GetCss().Color.B, computed.B);
  }
}
