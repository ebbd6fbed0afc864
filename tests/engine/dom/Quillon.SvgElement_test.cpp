#include <gtest/gtest.h>

#include "ElementUnits.h"
#include "Quillon.Document.h"
#include "Quillon.SvgElement.h"
#include "TestContainer.h"

using namespace domtest;

namespace {

class SvgElements : public ::testing::Test {
protected:
  ElementUnits units;
  wltest::TestContainer container;

  std::unique_ptr<TQuillonDocument> Load(const std::string& html)
  {
    return TQuillonDocument::CreateFromString("<!DOCTYPE html>" + html, &container, "", "");
  }
  static TQuillonElSvg* Svg(const TQuillonDocument& doc)
  {
    for (const auto& e : doc.Elements())
      if (auto* svg = dynamic_cast<TQuillonElSvg*>(e.get()))
        return svg;
    return nullptr;
  }
};

}  // namespace

TEST(SvgMarkup, EscapeXml)
{
  std::string s;
  EscapeXml(s, "a<b & \"c\" > 'd'");
  EXPECT_EQ(s, "a&lt;b &amp; &quot;c&quot; &gt; 'd'");
}

// The subtree comes back as markup: attributes escaped, var() resolved, fill and the other
// presentation properties from the element's own style unless an attribute names them, text
// escaped.
TEST_F(SvgElements, SerializesTheSubtree)
{
  auto doc = Load("<style>svg { --c: blue } rect { stroke: green; fill-opacity: 0.5 }</style>"
                  "<svg width=20 height=10><rect width=10 height=10 fill='var(--c)' data-x='a\"b'/>"
                  "<text x=1>1 &lt; 2</text></svg>");
  TQuillonElSvg* svg = Svg(*doc);
  ASSERT_TRUE(svg);
  std::string markup;
  TQuillonElSvg::SerializeNode(svg, markup);
  EXPECT_EQ(markup,
            "<svg height=\"10\" width=\"20\"><rect data-x=\"a&quot;b\" fill=\"blue\" height=\"10\" width=\"10\""
            " stroke=\"green\" fill-opacity=\"0.5\"/><text x=\"1\">1 &lt; 2</text></svg>");
}

// A container without a canvas cannot paint inline SVG: no renderer, size 0 by 0.
TEST_F(SvgElements, NeedsACanvasContainer)
{
  auto doc = Load("<svg width=20 height=10><rect width=10 height=10/></svg>");
  TQuillonElSvg* svg = Svg(*doc);
  ASSERT_TRUE(svg);
  TQuillonSizeF size{5, 5};
  svg->GetContentSize(size, 800);
  EXPECT_EQ(size.Width, 0);
  EXPECT_EQ(size.Height, 0);
  EXPECT_TRUE(svg->Tried);
  EXPECT_FALSE(svg->Renderer);
  EXPECT_TRUE(svg->IsReplaced());
}
