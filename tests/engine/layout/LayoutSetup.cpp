// Every layout test runs with the engine's element units and the layout engine's boxes installed,
// as the program does at start-up.
#include <gtest/gtest.h>

#include "Quillon.Document.h"
#include "Quillon.ElementClasses.h"
#include "Quillon.ElementUnits.h"
#include "Quillon.HtmlTag.h"
#include "Quillon.RenderItem.h"

namespace {

// Hands its text to the document as a style sheet (the engine's style element is not installed by
// the element units yet).
class StyleElement : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ParseOwnAttributes() override
  {
    std::string text;
    GetTextContent(text);
    Document->AddCssText(text, "", GetAttr("media", ""));
  }
};

std::unique_ptr<TQuillonElement> MakeStyleElement(TQuillonDocument* doc, std::string_view)
{
  return std::make_unique<StyleElement>(doc);
}

class LayoutBoxesEnvironment : public ::testing::Environment {
public:
  void SetUp() override
  {
    RegisterElementUnits();
    SetElementMaker(TQuillonElementClass::ecStyle, MakeStyleElement);
    RegisterLayoutBoxes();
  }
  void TearDown() override
  {
    SetRenderBoxFactory(nullptr);
    UnregisterElementUnits();
  }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new LayoutBoxesEnvironment);

}  // namespace
