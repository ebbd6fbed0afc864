// The view's content height against headless Chromium's scroll height over the layout pages
// (recorded by scripts/chromium-expectations layout at 800 × 600): loaded, laid out and painted
// by the view core with the program's own container.
#include "HtmlViewHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "ChromiumExpectations.h"
#include "Quillon.Document.h"
#include "Quillon.ElTextInput.h"
#include "Quillon.RenderBox.h"
#include "JsonLite.h"
#include "TestSupport.h"

namespace {

// The repository's page shown in the harness and laid out, with Chromium's recorded runs of it.
void ShowChromiumPage(viewtest::Harness& h, const std::string& pageName, wltest::JsonValue& runs)
{
  ASSERT_TRUE(wltest::LoadChromiumExpectations(pageName, runs)) << pageName;
  const auto path = wltest::SourceDir() / pageName;
  h.Core->SetHtml(wltest::ReadFileText(path), path.string());
  h.Core->Resize();
}

// The border box of the element with the id, as laid out; an empty box (and a failure) when the
// element or its box is missing.
TQuillonPosition BorderBox(const TQuillonDocument& document, const char* id)
{
  TQuillonPosition r{};
  const TQuillonElement* e = document.GetElementById(id);
  EXPECT_TRUE(e && e->GetFirstRenderItem()) << id;
  if (!e || !e->GetFirstRenderItem())
    return r;
  const TQuillonRenderBox* box = e->GetFirstRenderItem();
  box->GetAbsolutePosition(r);
  r.Inflate(box->Paddings);
  r.Inflate(box->Borders);
  return r;
}

std::vector<std::string> LayoutPages()
{
  std::vector<std::string> pages;
  const auto root = wltest::SourceDir() / "tests/engine/layout/pages";
  if (std::filesystem::is_directory(root))
    for (const auto& feature : std::filesystem::directory_iterator(root))
      if (feature.is_directory())
        for (const auto& file : std::filesystem::directory_iterator(feature.path()))
          if (file.path().extension() == ".html")
            pages.push_back(std::filesystem::relative(file.path(), wltest::SourceDir()).string());
  std::sort(pages.begin(), pages.end());
  return pages;
}

class HtmlViewChromium : public ::testing::TestWithParam<std::string> {};

TEST_P(HtmlViewChromium, ContentHeightIsTheScrollHeight)
{
  wltest::JsonValue runs;
  viewtest::Harness h(800, 600);
  ASSERT_NO_FATAL_FAILURE(ShowChromiumPage(h, GetParam(), runs));
  h.Paint();
  ASSERT_NE(h.Core->Document, nullptr);
  // Chromium's scroll height is at least the viewport's.
  EXPECT_NEAR(std::max(600.0f, h.Core->ContentHeight), runs["default"]["scrollHeight"].Number, 0.5);
}

INSTANTIATE_TEST_SUITE_P(LayoutPages, HtmlViewChromium, ::testing::ValuesIn(LayoutPages()),
                         [](const auto& info) {
                           std::string name = std::filesystem::path(info.param).parent_path().filename().string() + "_" +
                                              std::filesystem::path(info.param).stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return name;
                         });

}  // namespace

namespace {

// A link to a fragment brings the target's content box to the top of the view; Chromium brings
// its border box there. The page's targets have a top border (and padding), so the two differ by
// exactly those: the departure is listed here.
TEST(HtmlViewChromiumAnchors, FragmentJumpLandsOnTheContentBox)
{
  const std::string pageName = "tests/engine/view/chromium/anchors/fragment.html";
  wltest::JsonValue runs;
  viewtest::Harness h(800, 600);
  ASSERT_NO_FATAL_FAILURE(ShowChromiumPage(h, pageName, runs));
  const wltest::JsonValue& chromium = runs["default"];
  h.Paint();
  struct Case {
    std::string Link, Key;
    float BorderAndPadding;
  };
  const Case cases[] = {{"#target", "target", 12 + 8}, {"#%C3%A9", "accented", 6}};
  for (const Case& c : cases) {
    h.Core->HandleAnchorClick(nullptr, c.Link);
    EXPECT_FLOAT_EQ(h.Core->ScrollY, static_cast<float>(chromium[c.Key].Number) + c.BorderAndPadding) << c.Link;
  }
}

}  // namespace

namespace {

// The default field (an input without a type, or with an empty one) and the text-like types are
// text fields: each stands on the line as high as a field of type text, and at the same height,
// as in Chromium. The engine's own default padding differs from Chromium's, so the sizes are
// compared among the fields, not with Chromium's pixels; Chromium's record shows the same.
TEST(HtmlViewChromiumFields, EveryTextFieldIsAsHighAsATextField)
{
  const std::string pageName = "tests/engine/view/chromium/fields/textfields.html";
  wltest::JsonValue runs;
  viewtest::Harness h(800, 600);
  ASSERT_NO_FATAL_FAILURE(ShowChromiumPage(h, pageName, runs));
  const wltest::JsonValue& chromium = runs["default"];
  // The fields as painted, for a person to look at.
  h.Paint().save(QString::fromStdString(wltest::PictureOut("textfields.png").string()));
  ASSERT_NE(h.Core->Document, nullptr);
  auto borderBox = [&](const char* id) { return BorderBox(*h.Core->Document, id); };
  const TQuillonPosition text = borderBox("text");
  EXPECT_GT(text.Height, 17.0f);  // the font's line and the padding
  for (const char* id : {"plain", "empty", "upper", "password", "search", "email", "url", "tel", "number"}) {
    EXPECT_EQ(chromium[id]["height"].Number, chromium["text"]["height"].Number) << id;
    EXPECT_EQ(chromium[id]["y"].Number, chromium["text"]["y"].Number) << id;
    const TQuillonPosition field = borderBox(id);
    EXPECT_FLOAT_EQ(field.Height, text.Height) << id;
    EXPECT_FLOAT_EQ(field.Y, text.Y) << id;
  }
}

}  // namespace

namespace {

// An input of a type nobody knows is a text field, as in Chromium, where it is one of type text
// as high and as wide as the others. The types Chromium draws as controls of their own (a date,
// a time, a colour swatch, a file button) are text fields here showing their value: of those the
// fields' presence and line are compared with Chromium, and their size among our own fields.
TEST(HtmlViewChromiumFields, EveryOtherTypeIsATextFieldShowingItsValue)
{
  const std::string pageName = "tests/engine/view/chromium/fields/inputtypes.html";
  wltest::JsonValue runs;
  viewtest::Harness h(800, 600);
  ASSERT_NO_FATAL_FAILURE(ShowChromiumPage(h, pageName, runs));
  const wltest::JsonValue& chromium = runs["default"];
  h.Paint().save(QString::fromStdString(wltest::PictureOut("inputtypes.png").string()));
  ASSERT_NE(h.Core->Document, nullptr);
  auto borderBox = [&](const char* id) { return BorderBox(*h.Core->Document, id); };
  const TQuillonPosition text = borderBox("text");
  EXPECT_GT(text.Height, 17.0f);
  const struct {
    const char* id;
    bool textInChromium;
  } cases[] = {{"unknown", true}, {"upper", true}, {"semicolon", true},
               {"date", false},   {"time", false},  {"color", false}, {"file", false}};
  const float secondLine = borderBox("date").Y;
  EXPECT_GT(secondLine, text.Bottom());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const wltest::JsonValue& theirs = chromium[c.id];
    const wltest::JsonValue& theirText = chromium["text"];
    const TQuillonPosition field = borderBox(c.id);
    const auto* input = dynamic_cast<const TQuillonElTextBase*>(h.Core->Document->GetElementById(c.id));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->Value, input->GetAttr("value", "-"));
    EXPECT_FLOAT_EQ(field.Height, text.Height);
    EXPECT_FLOAT_EQ(field.Width, text.Width);
    if (c.textInChromium) {
      EXPECT_EQ(theirs["type"].String, "text");
      EXPECT_EQ(theirs["value"].String, "abc");
      EXPECT_EQ(theirs["width"].Number, theirText["width"].Number);
      EXPECT_EQ(theirs["height"].Number, theirText["height"].Number);
      EXPECT_EQ(theirs["y"].Number, theirText["y"].Number);
      EXPECT_FLOAT_EQ(field.Y, text.Y);
    } else {
      EXPECT_GT(theirs["width"].Number, 0);
      EXPECT_GT(theirs["height"].Number, 0);
      EXPECT_GT(theirs["y"].Number, theirText["y"].Number + theirText["height"].Number - 1);
      EXPECT_FLOAT_EQ(field.Y, secondLine);
    }
  }
}

}  // namespace
