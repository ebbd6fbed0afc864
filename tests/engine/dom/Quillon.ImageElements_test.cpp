/*
 * Loads short pages and checks how img and video elements turn attributes into style, work out
 * their size and paint. The fixture lends its recording container to the document, finds elements
 * by id and asks them for their size. Paint tests pass in a box of known geometry and read back
 * what reached the container. Picture sizes go into the container before the load, and the
 * container outlives the documents, which are locals of the tests.
 */
#include <gtest/gtest.h>

#include "DeclaredStyles.h"
#include "ElementUnits.h"
#include "Quillon.Document.h"
#include "Quillon.ImageElements.h"
#include "TestContainer.h"

using namespace domtest;

namespace {

// Keeps the geometry of every picture painted.
class ImageContainer : public wltest::TestContainer {
public:
  // Grows with each DrawImage call and is not reset here, so a test that draws again clears it
  // first.
  std::vector<TQuillonBackgroundLayerPaint> Layers;
  void DrawImage(TQuillonDrawHandle hdc, const TQuillonBackgroundLayerPaint& layer, const std::string& url,
                 const std::string& baseUrl, TQuillonImageHandle image, double time) override
  {
    Layers.push_back(layer);
    TestContainer::DrawImage(hdc, layer, url, baseUrl, image, time);
  }
};

class ImageElements : public ::testing::Test {
protected:
  ElementUnits units;
  ImageContainer container;

  // Puts the standard doctype in front, so callers pass page content alone and get no quirks mode.
  // The document must not outlive the fixture's container.
  std::unique_ptr<TQuillonDocument> Load(const std::string& html, const std::string& master = "")
  {
    return TQuillonDocument::CreateFromString("<!DOCTYPE html>" + html, &container, master, "");
  }
  // Gives null for an unknown id or an element of another class; callers dereference the result at
  // once, so the id must name an image element.
  static TQuillonElImage* Image(const TQuillonDocument& doc, const std::string& id)
  {
    return dynamic_cast<TQuillonElImage*>(doc.GetElementById(id));
  }
  static TQuillonSizeF Size(TQuillonElImage* e, float available = 800)
  {
    TQuillonSizeF size;
    e->GetContentSize(size, available);
    return size;
  }
};

}  // namespace

TEST_F(ImageElements, AttributesBecomeDeclarations)
{
  struct Case {
    const char* html;
    const char* expected;
  };
  const Case cases[] = {
      {"<img id=x width=20 height=50% align=ABSMIDDLE>", "width:20px; height:50%; vertical-align:middle"},
      {"<img id=x align=justify>", ""},
      {"<img id=x align=texttop>", "vertical-align:text-top"},
      {"<img id=x align=Left>", ""},  // float is not among the compared properties; checked below
  };
  for (const Case& c : cases) {
    // The sheet's one rule matches no element on these pages, so it adds nothing to the
    // comparison.
    auto doc = Load(c.html, "unused-element { color: red }");
    EXPECT_EQ(DeclarationDifferences(*Image(*doc, "x"), c.expected), "") << c.html;
  }
  // hspace sets both side margins, and vspace=2x yields 2: the number before the stray letter
  // counts.
  auto doc = Load("<img id=x align=Left hspace=4 vspace=2x>");
  const TQuillonCssProperties& css = Image(*doc, "x")->GetCss();
  EXPECT_EQ(css.Float, 1);  // left
  EXPECT_FLOAT_EQ(css.Margins.Left.GetValue(), 4);
  EXPECT_FLOAT_EQ(css.Margins.Right.GetValue(), 4);
  EXPECT_FLOAT_EQ(css.Margins.Top.GetValue(), 2);
}

TEST_F(ImageElements, SizingWithAndWithoutAPicture)
{
  // pic.png alone is given a size; b to f have no picture and are sized by their alt text, if any.
  container.ImageSizes["pic.png"] = TQuillonSizeF{40, 30};
  auto doc = Load("<img id=a src=pic.png alt='never shown'>"
                  "<img id=b src=missing.png>"
                  "<img id=c src=missing.png alt='two words' style='max-width:100px'>"
                  "<img id=d src=missing.png alt='hello' width=50>"
                  "<img id=e src=missing.png alt='hello' style='height:40px'>"
                  "<img id=f src=missing.png alt='hi' style='width:10px; height:10px'>");
  EXPECT_EQ(Size(Image(*doc, "a")).Width, 40);
  EXPECT_EQ(Size(Image(*doc, "a")).Height, 30);
  EXPECT_EQ(Size(Image(*doc, "b")).Width, 0);
  EXPECT_EQ(Size(Image(*doc, "b")).Height, 0);
  // "two words" is 144 px wide with the 16 px fixed font: wrapped at 100 px into two lines.
  EXPECT_EQ(Size(Image(*doc, "c")).Width, 100);
  EXPECT_EQ(Size(Image(*doc, "c")).Height, 32);
  // "hello" is 5 x 16 = 80 px wide. In d the declared width wins and the single word cannot wrap,
  // leaving one 16 px line; in e the width comes from the text.
  EXPECT_EQ(Size(Image(*doc, "d")).Width, 50);
  EXPECT_EQ(Size(Image(*doc, "d")).Height, 16);
  EXPECT_EQ(Size(Image(*doc, "e")).Width, 80);
  EXPECT_EQ(Size(Image(*doc, "e")).Height, 40);
  EXPECT_EQ(Size(Image(*doc, "f")).Width, 32);  // both set: the text size; layout applies the CSS sizes
  EXPECT_NE(std::find(container.ImageRequests.begin(), container.ImageRequests.end(), "pic.png|"),
            container.ImageRequests.end());

  std::string wrapped;
  int32_t lines = 0;
  // Two 16 px characters fit into 40 px. The long word needs 12 x 16 = 192 px, yet stays whole on
  // its own line, and the double space leaves no empty line.
  Image(*doc, "c")->AltText = "a  verylongword b";
  Image(*doc, "c")->WrapAltText(wrapped, container, 40, lines);
  EXPECT_EQ(wrapped, "a\nverylongword\nb");
  EXPECT_EQ(lines, 3);
}

// The picture is painted into the content box (padding and border stay clear of it); alt text is
// drawn line by line inside a clip.
TEST_F(ImageElements, DrawsPictureOrAltText)
{
  container.ImageSizes["pic.png"] = TQuillonSizeF{40, 30};
  auto doc = Load("<img id=a src=pic.png style='padding:5px; border:2px solid; border-radius:10%'>"
                  "<img id=c src=missing.png alt='two words'>");
  TQuillonRenderBox box(Image(*doc, "a"));
  // Pos is the content box: 7 is 2 px border plus 5 px padding, so drawing at 100, 200 puts the
  // picture at 107, 207. The border box is 40 + 10 + 4 = 54 px wide.
  box.Pos = TQuillonPosition::Create(7, 7, 40, 30);
  box.Paddings = {5, 5, 5, 5};
  box.Borders = {2, 2, 2, 2};
  container.Drawing.clear();
  Image(*doc, "a")->Draw(nullptr, 100, 200, nullptr, &box);
  ASSERT_EQ(container.Layers.size(), 1u);
  const TQuillonBackgroundLayerPaint& layer = container.Layers[0];
  EXPECT_EQ(layer.Box.X, 107);
  EXPECT_EQ(layer.Box.Y, 207);
  EXPECT_EQ(layer.Box.Width, 40);
  EXPECT_EQ(layer.ClipBox.Width, 40);
  EXPECT_EQ(layer.OriginBox.Height, 30);
  EXPECT_EQ(layer.Repeat, 3);
  EXPECT_FLOAT_EQ(layer.Radii.TopLeftX, 5.4f);  // 10% of the 54 px wide border box

  TQuillonRenderBox altBox(Image(*doc, "c"));
  altBox.Pos = TQuillonPosition::Create(0, 0, 100, 32);
  container.Drawing.clear();
  Image(*doc, "c")->Draw(nullptr, 0, 0, nullptr, &altBox);
  std::vector<std::string> texts;
  // Index 10 is the first letter after DrawText and its opening quote, so the space found ends the
  // quoted word. PopClip is shorter, nothing is found, and the entry is kept whole.
  for (const std::string& line : container.Drawing)
    if (line.rfind("DrawText", 0) == 0 || line.rfind("PushClip", 0) == 0 || line.rfind("PopClip", 0) == 0)
      texts.push_back(line.substr(0, line.find(' ', 10)));
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].rfind("PushClip", 0), 0u);
  EXPECT_EQ(texts[1], "DrawText \"two\"");
  EXPECT_EQ(texts[2], "DrawText \"words\"");
  EXPECT_EQ(texts[3], "PopClip");

  // Outside the clip nothing of the picture is painted.
  container.Layers.clear();
  const TQuillonPosition clip = TQuillonPosition::Create(0, 0, 10, 10);
  Image(*doc, "a")->Draw(nullptr, 100, 200, &clip, &box);
  EXPECT_TRUE(container.Layers.empty());
}

TEST_F(ImageElements, VideoShowsThePoster)
{
  // v has no src and falls back to its poster; w has both, and src wins.
  auto doc = Load("<video id=v poster=still.png></video><video id=w src=clip.png poster=still.png></video>");
  EXPECT_EQ(Image(*doc, "v")->Source, "still.png");
  EXPECT_EQ(Image(*doc, "v")->GetDebugName(), "video poster=\"still.png\"");
  EXPECT_EQ(Image(*doc, "w")->Source, "clip.png");
  EXPECT_TRUE(Image(*doc, "w")->IsReplaced());
}
