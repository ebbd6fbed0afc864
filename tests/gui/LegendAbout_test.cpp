// The legend (its page, its pictures read back from the data addresses by the engine's own image
// loader, Escape and the command that never opens a second one) and the About box (texts, logo,
// growth for a long translation, a program without a version); pictures of both.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <sstream>

#include "Base.Base64.h"
#include "Branchwork.ImageList.h"
#include "General.Lang.h"
#include "General.OnlineUpdate.h"
#include "GUI.About.h"
#include "GUI.CanvasUtils.h"
#include "GUI.HtmlText.h"
#include "GUI.Product.h"
#include "GUI.Legend.h"
#include "GUI.Resources.h"
#include "GuiTestSupport.h"
#include "Quillon.Bitmap.h"
#include "Quillon.DrawingCanvas.h"
#include "Quillon.SvgSetup.h"
#include "Quillon.SvgView.h"

namespace fs = std::filesystem;

namespace {

// The order is the picture number: StatusImages adds them one after another to an empty list, so
// entry 1, used for "Expiring soon" below, is STATUS_IMAGE_EXPIRING.
const char* const StatusPictures[7] = {"STATUS_IMAGE_OK",        "STATUS_IMAGE_EXPIRING", "STATUS_IMAGE_PROBLEM",
                                       "STATUS_IMAGE_UNREACHABLE", "STATUS_IMAGE_TLS_ERROR", "STATUS_IMAGE_PENDING",
                                       "STATUS_IMAGE_CHECKING"};

// The seven status pictures at 16 pixels, with their own drawings at 32.
std::unique_ptr<TCustomImageList> StatusImages()
{
  auto list = std::make_unique<TCustomImageList>(16, 16);
  list->AddResolution(32);
  for (const char* name : StatusPictures) {
    const int32_t i = list->Add(RenderSvgResource(name, 16, 16));
    // Overwrites just the 32-pixel drawing of the entry added above, so both sizes come from the
    // SVG drawn at that size.
    list->Replace(i, RenderSvgResource(name, 32, 32), 32);
  }
  return list;
}

// The PNG of a data address decoded by the engine's image loader and drawn 1:1.
QImage DecodeDataUri(const std::string& uri)
{
  const std::string prefix = "data:image/png;base64,";
  // Searching backwards from position 0 can match only at the start, so this is a "begins with"
  // test. The null picture returned has size 0 by 0, which fails the caller's size assertion.
  if (uri.rfind(prefix, 0) != 0)
    return {};
  const TBytes bytes = Base64DecodeLenient(std::string_view(uri).substr(prefix.size()));
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  TQuillonCanvas* canvas = GetSharedCanvas();
  // The handle belongs to this function until FreeImage below; the one return in between is taken
  // when there is no handle to free.
  const TQuillonImageHandle image = canvas->LoadImageFromStream(in);
  if (!image)
    return {};
  float w = 0, h = 0;
  canvas->GetImageSize(image, w, h);
  QImage out;
  {
    // The inner block ends the bitmap's life before the picture drawn on it is freed. The
    // transparent ground lets the picture's own alpha come through to the result.
    TQuillonBitmap bitmap(canvas, int32_t(w), int32_t(h));
    if (TQuillonDrawingCanvas* dc = bitmap.BeginDraw(TQuillonWebColor::Transparent())) {
      dc->DrawImage(image, 0, 0, w, h);
      bitmap.EndDraw();
      out = BitmapToLclBitmap(bitmap);
    }
  }
  canvas->FreeImage(image);
  return out;
}

// The largest difference in any one channel over all pixels: (200, 10, 20) against (199, 10, 23)
// at equal alpha gives 3. The loops run over the size of `a`, so `b` must be at least as large;
// the caller asserts 32 by 32 first.
int MaxChannelDifference(const QImage& a, const QImage& b)
{
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      // Two fully transparent pixels look the same whatever colour they carry, so their colours
      // are not compared.
      if (qAlpha(p) == 0 && qAlpha(q) == 0)
        continue;
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  return worst;
}

// The selected language is shared by the whole process, so the fixture saves it, starts each case
// in English, which the literal texts need, and puts it back afterwards.
class LegendAbout : public ::testing::Test {
protected:
  void SetUp() override
  {
    guitest::EnsureApp();
    SetUpSvgEngine();
    RegisterGuiResources();
    saved_ = Language().CurrentLanguage();
    Language().SelectLanguage("English");
  }
  void TearDown() override
  {
    Language().SelectLanguage(saved_);
    // A case that stops at a failed assertion can leave the legend from ShowLegend open, and the
    // next case would then be handed that one. The list of widgets is a copy, so deleting while
    // walking it is fine; legends local to a case are already gone here.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (dynamic_cast<TfmLegend*>(w) != nullptr)
        delete w;
  }

private:
  std::string saved_;
};

TEST_F(LegendAbout, LegendIconsRoundTripThroughOwnDecoder)
{
  const auto images = StatusImages();
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(StatusPictures[i]);
    const QImage decoded = DecodeDataUri(LegendIconDataUri(*images, i));
    ASSERT_EQ(decoded.size(), QSize(32, 32)) << "the 16-pixel picture for 192 pixels per inch";
    const QImage want = images->Resolution(32).GetBitmap(i, TGraphicsDrawEffect::gdeNormal).convertToFormat(QImage::Format_ARGB32);
    // Both sides are brought to the same pixel format first. A channel may be off by 2 of 255, so
    // the way through PNG and canvas need not be exact to the bit.
    EXPECT_LE(MaxChannelDifference(decoded.convertToFormat(QImage::Format_ARGB32), want), 2);
  }
}

TEST_F(LegendAbout, LegendPageInGroupsTranslated)
{
  const auto images = StatusImages();
  const std::string group = LegendGroupHtml("A & <B>", {{1, "Expiring soon"}}, *images);
  EXPECT_EQ(group.rfind("<div class=\"group\">A &amp; &lt;B&gt;</div><div class=\"entry\"><img src=\"data:image/png;base64,", 0), 0u);
  // 39 is the length of the expected ending: 9 characters up to the image tag's end, 5 for the
  // opening div, 13 for the text and 12 for the two closing tags. Another text needs another
  // number.
  EXPECT_EQ(group.substr(group.size() - 39), "\" alt=\"\"><div>Expiring soon</div></div>");

  Language().SelectLanguage("German");
  TfmLegend legend(nullptr, *images);
  const std::string& body = legend.Body();
  const std::string headings[] = {Language().Translate("Certificate"), Language().Translate("Connection"),
                                  Language().Translate("Monitoring")};
  // Each search starts where the last heading was found, so the headings must also stand in this
  // order, not merely be present.
  size_t at = 0;
  for (const std::string& h : headings) {
    const size_t found = body.find("<div class=\"group\">" + HtmlEscape(h) + "</div>", at);
    ASSERT_NE(found, std::string::npos) << h;
    at = found;
  }
  size_t entries = 0;
  for (size_t p = body.find("class=\"entry\""); p != std::string::npos; p = body.find("class=\"entry\"", p + 1))
    ++entries;
  EXPECT_EQ(entries, 7u);
  EXPECT_NE(body.find(HtmlEscape(Language().Translate("TLS handshake failed"))), std::string::npos);
  // Without a real German translation the check above would also pass on an untranslated page.
  EXPECT_NE(Language().Translate("TLS handshake failed"), "TLS handshake failed");
  // The form sits around the pane with 18 pixels on every side; the pane is 300 wide.
  EXPECT_EQ(legend.hvLegend->geometry(), QRect(18, 18, 300, legend.hvLegend->height()));
  // 336 is the pane's 300 plus 18 on the left and right; the height gains the same 36.
  EXPECT_EQ(legend.size(), QSize(336, legend.hvLegend->height() + 36));
  EXPECT_GT(legend.hvLegend->height(), 7 * 16);
}

TEST_F(LegendAbout, EscapeFreesLegendAndCommandNeverOpensSecond)
{
  const auto images = StatusImages();
  QWidget owner;
  owner.setGeometry(50, 50, 800, 600);
  owner.show();
  // A QPointer turns null when its widget is deleted, which is what the checks after Escape rely
  // on; a plain pointer would dangle.
  QPointer<TfmLegend> first = ShowLegend(&owner, *images);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(first->isModal());
  EXPECT_LE((first->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 6)
      << "centred on its owner";
  // Declared after its parent, the box is destroyed before it, so the parent never deletes an
  // object on the stack.
  TfmAbout about(&owner);
  EXPECT_LE((about.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 6)
      << "centred on the main form";
  EXPECT_EQ(ShowLegend(&owner, *images), first.data()) << "the open legend comes to the front";
  int legends = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    legends += dynamic_cast<TfmLegend*>(w) != nullptr;
  EXPECT_EQ(legends, 1);
  QTest::keyClick(first.data(), Qt::Key_Escape);
  // A deferred delete waits for an event loop, and this case runs none, so it is delivered by hand
  // before the pointer is checked.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull()) << "closing frees the legend";
  QPointer<TfmLegend> second = ShowLegend(&owner, *images);
  EXPECT_TRUE(second);
  EXPECT_TRUE(second->isVisible());
  second->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(second.isNull());
}

TEST_F(LegendAbout, AboutTexts)
{
  TfmAbout about(nullptr);
  EXPECT_EQ(about.windowTitle(), "About Brisvale Wardlight");
  EXPECT_EQ(about.lbAppName->text(), "Brisvale Wardlight");
  EXPECT_TRUE(about.lbAppName->font().bold());
  EXPECT_EQ(about.lbVersion->text().toStdString(), "Version " + GetProductVersion());
  EXPECT_FALSE(GetProductVersion().empty());
  EXPECT_EQ(about.lbCopyright->text().toStdString(), std::string(CopyrightNotice) + " All rights reserved.");
  EXPECT_NE(about.lbCopyright->text().indexOf(CompanyName), -1);
  EXPECT_EQ(about.lbWebsite->text(), WebSiteUrl);
  EXPECT_TRUE(about.lbWebsite->font().underline());
  EXPECT_EQ(about.lbWebsite->cursor().shape(), Qt::PointingHandCursor);
  // Paints the logo once before its width is read.
  about.pbLogo->grab();
  EXPECT_GT(about.pbLogo->IntrinsicWidth(), 0.0f) << "the logo is the program's icon";
  EXPECT_EQ(about.pbLogo->geometry(), QRect(15, 15, 64, 64));
  EXPECT_TRUE(about.btOK->isDefault());
  about.show();
  QTest::keyClick(&about, Qt::Key_Escape);
  EXPECT_FALSE(about.isVisible());
  // QDialog by itself answers Escape with Rejected, so Accepted shows that the key went through
  // the button.
  EXPECT_EQ(about.result(), QDialog::Accepted) << "Escape clicks OK";
  EXPECT_NE(about.hvFeedback->Lines().Text().find("Your feedback shapes this app"), std::string::npos);
  EXPECT_EQ(AboutVersionText(""), "Version ") << "a program without a version";
  Language().SelectLanguage("German");
  EXPECT_EQ(AboutVersionText(""), Language().Translate("Version") + " ");
  // The copyright line speaks every language the program offers.
  TfmAbout german(nullptr);
  EXPECT_EQ(german.lbCopyright->text().toStdString(), std::string(CopyrightNotice) + " Alle Rechte vorbehalten.");
  std::vector<std::string> languages;
  Language().GetLanguageNames(languages);
  // A language added to or dropped from the program needs this number changed.
  EXPECT_EQ(languages.size(), 26u);
  for (const std::string& language : languages) {
    const TLanguage::TTextTable* table = Language().Section(language);
    ASSERT_NE(table, nullptr) << language;
    const auto text = table->find("All rights reserved.");
    ASSERT_NE(text, table->end()) << language;
    // English maps the sentence to itself; in another language an unchanged text counts as
    // untranslated.
    if (language != "English")
      EXPECT_NE(text->second, "All rights reserved.") << language;
  }
}

TEST_F(LegendAbout, AboutGrowsForLongTranslation)
{
  TfmAbout english(nullptr);
  // Despite its name this is the height of the whole English text, two lines of it, so more than
  // twice this means more than four lines.
  const int lineHeight = english.hvFeedback->height();
  EXPECT_EQ(english.size(), QSize(450, 220)) << "the English text fits";
  EXPECT_EQ(english.btOK->geometry(), QRect(352, 175, 80, 30));
  EXPECT_EQ(english.lbWebsite->pos(), QPoint(15, 182));

  // A translation three times as long as the English text.
  const std::string feedback = "\xF0\x9F\x92\xAC Questions? \xF0\x9F\x92\xA1 Ideas? \xF0\x9F\x90\x9B Bugs? Your "
                               "feedback shapes this app \xE2\x80\x94 we read every message and love hearing from you.";
  // The key must equal the box's English feedback text byte for byte, or the lookup would miss and
  // the box would not grow.
  Language().LoadFromStrings({"[English]", "[Long]", feedback + " = " + feedback + " " + feedback + " " + feedback});
  Language().SelectLanguage("Long");
  TfmAbout longer(nullptr);
  // The real translations come back right after the box has been built, before any check, so later
  // cases do not meet the two made-up sections.
  Language().LoadFromResource();
  EXPECT_GT(longer.hvFeedback->height(), 2 * lineHeight) << "two lines in English, more than four here";
  // QRect's bottom is top + height - 1, so 1 is added to get the first row below the text.
  const int feedbackBottom = longer.hvFeedback->geometry().bottom() + 1;
  EXPECT_GT(feedbackBottom + 12, 175);
  EXPECT_EQ(longer.btOK->geometry().top(), feedbackBottom + 12) << "the button stays below the text";
  // Button, link and lower edge all move down by the same amount. Were the text to end at 200, the
  // button would start at 212 instead of 175, and the height would be 220 + 37 = 257.
  EXPECT_EQ(longer.height(), 220 + feedbackBottom + 12 - 175);
  EXPECT_EQ(longer.lbWebsite->y() - longer.btOK->y(), 182 - 175);
  // In English the button ends at 175 + 30 = 205, which leaves 15 below it; that margin must stay.
  EXPECT_EQ(longer.height() - longer.btOK->geometry().bottom() - 1, 220 - 205);
  longer.grab().save("screenshots/about-long.png");
}

TEST_F(LegendAbout, Pictures)
{
  const auto images = StatusImages();
  TfmLegend legend(nullptr, *images);
  TfmAbout about(nullptr);
  // Chosen after the first two forms are built, so those stay English and only the third is Greek.
  Language().SelectLanguage("Greek");
  TfmAbout greek(nullptr);
  const QImage shots[] = {legend.grab().toImage(), about.grab().toImage(), greek.grab().toImage()};
  int width = 0, height = 0;
  for (const QImage& s : shots) {
    // A gap of 10 follows each picture, the last one too; the drawing loop below must advance by
    // the same step.
    width += s.width() + 10;
    height = std::max(height, s.height());
  }
  QImage sheet(width, height, QImage::Format_ARGB32);
  sheet.fill(QColor(128, 128, 128));
  {
    // The painter must end before the sheet is saved, hence the inner block.
    QPainter p(&sheet);
    int x = 0;
    for (const QImage& s : shots) {
      p.drawImage(x, 0, s);
      x += s.width() + 10;
    }
  }
  fs::create_directories("screenshots");
  EXPECT_TRUE(sheet.save("screenshots/legend-about.png"));
  // The legend's pictures are painted: some pixel left of the first entry's text is coloured.
  const QImage& l = shots[0];
  // Looks through the 16 columns right of the 18-pixel margin, where the pictures stand, and stops
  // at the first clearly coloured pixel; greys, black and white have a saturation near 0 and do
  // not count.
  bool coloured = false;
  for (int y = 18; y < l.height() - 18 && !coloured; ++y)
    for (int x = 18; x < 18 + 16 && !coloured; ++x) {
      const QColor c = l.pixelColor(x, y);
      coloured = c.saturation() > 80;
    }
  EXPECT_TRUE(coloured);
}

}  // namespace
