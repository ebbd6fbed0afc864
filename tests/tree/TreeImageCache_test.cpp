// Image lists and the tree's image cache: resolutions, draw effects, change links, conversion
// to premultiplied engine images, and when cached images are dropped.
#include <QApplication>
#include <QFontInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Branchwork.ImageList.h"
#include "Branchwork.Painting.h"
#include "RecordingCanvas.h"

namespace {

// Keeps the bytes handed to CreateImageFromBits; can refuse to make images.
class BitsCanvas : public wltest::RecordingCanvas {
public:
  // Copies of the pixel buffers in order of creation, so a test can inspect them after the
  // caller's buffer is gone.
  std::vector<std::vector<uint8_t>> created;
  bool failImages = false;
  TQuillonImageHandle CreateImageFromBits(int32_t w, int32_t h, const void* bits, int32_t stride) override {
    // Returns 0 before anything is stored, so a refused image leaves no trace in created.
    if (failImages) return 0;
    auto p = static_cast<const uint8_t*>(bits);
    // The stride is in bytes, so stride times height covers the whole picture: 16 * 4 = 64 for a 4
    // x 4 image.
    created.emplace_back(p, p + size_t(stride) * size_t(h));
    return RecordingCanvas::CreateImageFromBits(w, h, bits, stride);
  }
};

// ARGB32 keeps colour and alpha apart, so the pixels hold exactly the values given and any
// premultiplying is done by the tested code.
QImage Solid(int w, int h, QRgb color) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

// Draws pictures of a two-picture list, red at 0 and blue at 1, through the cache. The cache is
// declared last and so destroyed first, while the canvas and the list it is linked to still exist.
struct TreeImageCache : ::testing::Test {
  BitsCanvas canvas;
  TQuillonDrawingCanvas target;
  std::unique_ptr<TCustomImageList> list = std::make_unique<TCustomImageList>(4, 4);
  std::unique_ptr<TTreeImageCache> cache;
  void SetUp() override {
    // The drawing canvas and the cache share one engine canvas, so images made by the cache belong
    // to the canvas they are drawn on.
    target.Attach(&canvas);
    cache = std::make_unique<TTreeImageCache>(&canvas);
    list->Add(Solid(4, 4, qRgba(255, 0, 0, 255)));
    list->Add(Solid(4, 4, qRgba(0, 0, 255, 255)));
  }
  // Draws at position 3,5 in the list's own size, 96 ppi and scale 1. The index is passed on
  // unchecked, so tests can try values out of range.
  void Draw(TCustomImageList* l, int index, TGraphicsDrawEffect effect = TGraphicsDrawEffect::gdeNormal) {
    cache->Draw(&target, l, l->ResolutionForPPI(0, 96, 1.0), index, 3, 5, effect);
  }
};

}  // namespace

TEST(TreeImageList, PremultipliesEachPixelAsBlueGreenRedAlpha) {
  struct Case { QRgb in; std::vector<uint8_t> out; };
  // Each colour becomes (colour * alpha + 127) / 255 in whole numbers, and alpha stays as it is.
  // White at alpha 128 gives (32640 + 127) / 255 = 128; at alpha 0 no colour is left.
  const Case cases[] = {
      {qRgba(200, 100, 50, 0), {0, 0, 0, 0}},
      {qRgba(10, 20, 30, 255), {30, 20, 10, 255}},
      {qRgba(255, 255, 255, 128), {128, 128, 128, 128}},
      {qRgba(255, 0, 0, 64), {0, 0, 64, 64}},
      {qRgba(1, 0, 0, 127), {0, 0, 0, 127}},  // (1 * 127 + 127) div 255
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PremultipliedBGRA(Solid(1, 1, c.in)), c.out) << std::hex << c.in;
  }
  // Row by row, left to right.
  QImage two(2, 1, QImage::Format_ARGB32);
  two.setPixel(0, 0, qRgba(1, 2, 3, 255));
  two.setPixel(1, 0, qRgba(4, 5, 6, 255));
  EXPECT_EQ(PremultipliedBGRA(two), (std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
}

TEST(TreeImageList, DrawEffectsAndResolutions) {
  TCustomImageList list(16, 16);
  list.Add(Solid(16, 16, qRgba(255, 0, 0, 200)));
  // The new sizes are added after the picture and out of order, 32 before 24; the checks below
  // still find the picture in each set and the right set for a size.
  list.AddResolution(32);
  list.AddResolution(24);
  const TCustomImageListResolution& base = list.Resolution(16);
  EXPECT_EQ(base.GetBitmap(0, TGraphicsDrawEffect::gdeNormal).pixel(3, 3), qRgba(255, 0, 0, 200));
  // Blended: the colour at half opacity.
  EXPECT_EQ(base.GetBitmap(0, TGraphicsDrawEffect::gdeBlended).pixel(3, 3), qRgba(255, 0, 0, 100));
  // Disabled: luma lifted halfway to white, half opacity; the second style keeps the opacity.
  int grey = (((255 * 77 + 128) >> 8) + 256) / 2;
  // Pure red has a luma of 77, so the grey is (77 + 256) / 2 = 166, and the opacity 200 becomes
  // 100.
  EXPECT_EQ(base.GetBitmap(0, TGraphicsDrawEffect::gdeDisabled).pixel(3, 3), qRgba(grey, grey, grey, 100));
  // The style is a static member shared by all lists, so it is set back to 0 below before other
  // checks run.
  TCustomImageList::DisabledDrawEffectStyle = 1;
  EXPECT_EQ(base.GetBitmap(0, TGraphicsDrawEffect::gdeDisabled).pixel(3, 3), qRgba(grey, grey, grey, 200));
  TCustomImageList::DisabledDrawEffectStyle = 0;
  // The list holds one picture, so 1 is just past the end; an index out of range gives a null
  // image.
  EXPECT_TRUE(base.GetBitmap(1, TGraphicsDrawEffect::gdeNormal).isNull());
  EXPECT_TRUE(base.GetBitmap(-1, TGraphicsDrawEffect::gdeNormal).isNull());

  // (ImagesWidth, ppi, scale) -> drawn width, picture set width.
  struct Case { int32_t width, ppi; double scale; int32_t drawn, picked; };
  // With width 0 the drawn width is 16 * ppi / 96, so 120 ppi gives 20; a given width is used as
  // it is. The scale does not change the drawn width but raises the pixels needed, and the
  // smallest set that is wide enough is picked: 16 * 1.5 = 24 takes 24, and 20 takes 24 as well.
  // When none is wide enough, as for 16 * 3 = 48, the largest serves.
  const Case cases[] = {
      {0, 96, 1.0, 16, 16}, {0, 96, 2.0, 16, 32}, {0, 144, 1.0, 24, 24}, {0, 120, 1.0, 20, 24},
      {24, 96, 1.0, 24, 24}, {0, 96, 3.0, 16, 32}, {8, 96, 1.0, 8, 16}, {0, 96, 1.5, 16, 24},
  };
  for (const Case& c : cases) {
    TScaledImageListResolution r = list.ResolutionForPPI(c.width, c.ppi, c.scale);
    ASSERT_TRUE(r.Valid());
    EXPECT_EQ(r.Width, c.drawn) << c.width << " " << c.ppi << " " << c.scale;
    EXPECT_EQ(r.Height, c.drawn);
    EXPECT_EQ(r.Resolution->Width(), c.picked) << c.width << " " << c.ppi << " " << c.scale;
    // Sets added after the picture hold it too.
    EXPECT_EQ(r.Resolution->Count(), 1);
  }
}

TEST(TreeImageList, ChangeLinksHearEveryChangeOnceAndLetGo) {
  auto list = std::make_unique<TCustomImageList>(8, 8);
  int calls = 0;
  auto link = std::make_unique<TChangeLink>();
  link->OnChange = [&](TChangeLink* l) { ++calls; EXPECT_EQ(l->Sender(), list.get()); };
  list->RegisterChanges(link.get());
  list->Add(Solid(8, 8, 0xFF000000));
  list->Replace(0, Solid(8, 8, 0xFFFFFFFF));
  EXPECT_EQ(calls, 2);
  // Changes between BeginUpdate and EndUpdate are gathered: the add and the delete below lead to
  // one call, made by EndUpdate.
  list->BeginUpdate();
  list->Add(Solid(8, 8, 0xFF000000));
  list->Delete(0);
  EXPECT_EQ(calls, 2);
  list->EndUpdate();
  EXPECT_EQ(calls, 3);
  // A link that goes away unregisters itself; a list that goes away lets go of its links.
  link.reset();
  // Clearing would be a fourth call if the link were still registered.
  list->Clear();
  EXPECT_EQ(calls, 3);
  TChangeLink second;
  list->RegisterChanges(&second);
  list.reset();
  EXPECT_EQ(second.Sender(), nullptr);
}

TEST_F(TreeImageCache, ConvertsOncePerKeyAndDrawsAtTheScaledSize) {
  // Indexes -1 and 2 lie outside the two pictures. Nothing is drawn, and the cache does not even
  // link itself to the list.
  Draw(list.get(), -1);
  Draw(list.get(), 2);
  EXPECT_EQ(cache->LinkCount(), 0u);
  EXPECT_EQ(canvas.drawImageCalls, 0);
  Draw(list.get(), 0);
  Draw(list.get(), 0);
  // The second draw reuses the converted image: one conversion, two draws.
  EXPECT_EQ(canvas.created.size(), 1u);
  EXPECT_EQ(canvas.drawImageCalls, 2);
  EXPECT_EQ(cache->LinkCount(), 1u);
  // Four bytes a pixel and no padding between rows.
  ASSERT_EQ(canvas.created[0].size(), 4u * 4u * 4u);
  // Opaque red in blue, green, red, alpha order.
  EXPECT_EQ(std::vector<uint8_t>(canvas.created[0].begin(), canvas.created[0].begin() + 4),
            (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_NE(std::find(canvas.log.begin(), canvas.log.end(), "DrawImage 5001 3,5,4,4"), canvas.log.end());
  // At scale 2 the wider picture set is converted and drawn at the logical size.
  list->AddResolution(8);  // a change: everything cached goes
  EXPECT_EQ(canvas.liveImages, 0);
  // A picture 4 wide at scale 2 needs 8 pixels, so the set just added is used: 8 * 8 * 4 = 256
  // bytes, still drawn 4 x 4.
  cache->Draw(&target, list.get(), list->ResolutionForPPI(0, 96, 2.0), 1, 0, 0, TGraphicsDrawEffect::gdeNormal);
  ASSERT_EQ(canvas.created.size(), 2u);
  EXPECT_EQ(canvas.created[1].size(), 8u * 8u * 4u);
  EXPECT_EQ(canvas.log.back(), "DrawImage 5001 0,0,4,4");
}

TEST_F(TreeImageCache, EffectIsPartOfTheKey) {
  Draw(list.get(), 0, TGraphicsDrawEffect::gdeNormal);
  Draw(list.get(), 0, TGraphicsDrawEffect::gdeDisabled);
  Draw(list.get(), 0, TGraphicsDrawEffect::gdeDisabled);
  // The normal and the disabled picture are separate entries; the repeated disabled draw adds
  // none.
  EXPECT_EQ(cache->EntryCount(), 2u);
  EXPECT_EQ(canvas.liveImages, 2);
  std::string key = TTreeImageCache::MakeKey(list.get(), 4, 4, 0, TGraphicsDrawEffect::gdeDisabled);
  // A key is 16 characters for the list followed by ten for the rest. The first part is checked
  // for its form and not against a fixed value.
  ASSERT_EQ(key.size(), 16u + 10u) << key;
  EXPECT_EQ(key.substr(16), ":4:4:0:1:0");
  // The first character that is not an upper-case hex digit is the colon at 16, so all those
  // before it are.
  EXPECT_EQ(key.find_first_not_of("0123456789ABCDEF"), 16u) << key;
}

TEST_F(TreeImageCache, AnyListChangeClearsAllListsAndAStaleEntryIsRebuilt) {
  TCustomImageList other(4, 4);
  other.Add(Solid(4, 4, qRgba(0, 255, 0, 255)));
  Draw(list.get(), 0);
  Draw(list.get(), 1);
  Draw(&other, 0);
  EXPECT_EQ(canvas.liveImages, 3);
  other.Replace(0, Solid(4, 4, qRgba(0, 0, 0, 255)));
  // The change was in the second list, yet images of the first are dropped as well.
  EXPECT_EQ(canvas.liveImages, 0);
  EXPECT_EQ(cache->EntryCount(), 0u);
  // Clearing drops the images but keeps both links, so later changes are still heard.
  EXPECT_EQ(cache->LinkCount(), 2u);

  // A change not announced yet: the same key with other pixels is converted again.
  Draw(list.get(), 0);
  // Holds back the announcement, so the cache is not cleared and has to notice the new pixels by
  // itself at the next draw.
  list->BeginUpdate();
  list->Replace(0, Solid(4, 4, qRgba(0, 255, 0, 255)));
  Draw(list.get(), 0);
  // The rebuilt image takes the place of the old one, which is freed: still one entry and one live
  // image.
  EXPECT_EQ(cache->EntryCount(), 1u);
  EXPECT_EQ(canvas.liveImages, 1);
  // Three conversions before the clearing, one after it and one for the changed picture.
  ASSERT_EQ(canvas.created.size(), 5u);
  EXPECT_EQ(canvas.created[4][1], 255);  // green
  Draw(list.get(), 0);
  // Once rebuilt the entry is valid again, even though the update is still open.
  EXPECT_EQ(canvas.created.size(), 5u);
  // Now the delayed change arrives and clears the cache.
  list->EndUpdate();
  EXPECT_EQ(cache->EntryCount(), 0u);
}

TEST_F(TreeImageCache, AFreedListEmptiesTheCacheAndDropsItsLink) {
  TCustomImageList other(4, 4);
  other.Add(Solid(4, 4, qRgba(0, 255, 0, 255)));
  Draw(list.get(), 0);
  Draw(&other, 0);
  list.reset();
  EXPECT_EQ(cache->EntryCount(), 0u);
  // The link to the list that still exists remains.
  EXPECT_EQ(cache->LinkCount(), 1u);
  EXPECT_EQ(canvas.liveImages, 0);
  // Puts an image back in the cache, so that the reset below has one to free.
  Draw(&other, 0);
  cache.reset();  // unregisters from the list still alive
  EXPECT_EQ(canvas.liveImages, 0);
  other.Replace(0, Solid(4, 4, 0xFF000000));  // no link left to call into the freed cache
}

TEST_F(TreeImageCache, NothingIsDrawnWhenTheImageCannotBeMade) {
  canvas.failImages = true;
  Draw(list.get(), 0);
  // A failed conversion leaves no entry, so the next draw tries again and succeeds once images can
  // be made.
  EXPECT_EQ(cache->EntryCount(), 0u);
  EXPECT_EQ(canvas.drawImageCalls, 0);
  canvas.failImages = false;
  Draw(list.get(), 0);
  EXPECT_EQ(canvas.drawImageCalls, 1);
}

TEST(TreePaintingHelpers, TextFormatAndColours) {
  struct Case { TAlignment a; bool rtl, wrap; uint8_t horz; };
  // Left, right and centre map to 0, 1 and 2. Right to left sets just the direction:
  // right-justified text stays at 1.
  const Case cases[] = {{TAlignment::taLeftJustify, false, false, 0}, {TAlignment::taRightJustify, true, true, 1},
                        {TAlignment::taCenter, false, true, 2}};
  for (const Case& c : cases) {
    TQuillonTextStyle s;
    // Starts as false so that the true found below must come from MakeTextFormat.
    s.Clip = false;
    MakeTextFormat(s, c.a, c.rtl, c.wrap);
    EXPECT_EQ(s.HorzAlign, c.horz);
    EXPECT_EQ(s.Direction, c.rtl ? 1 : 0);
    EXPECT_EQ(s.WordWrap, c.wrap);
    EXPECT_TRUE(s.Ellipsis);
    EXPECT_EQ(s.VertAlign, 5);
    EXPECT_TRUE(s.Clip);  // from the default style
  }
  TQuillonWebColor w;
  ColorToWebColor(w, RGBToColor(1, 2, 3), 77);
  EXPECT_TRUE(TQuillonWebColor::Equals(w, TQuillonWebColor::Create(1, 2, 3, 77)));
  // A system colour depends on the palette in use, so the expected parts are resolved at run time.
  TColor rgb = ColorToRGB(clHighlight);
  ColorToWebColor(w, clHighlight, 255);
  EXPECT_TRUE(TQuillonWebColor::Equals(w, TQuillonWebColor::Create(Red(rgb), Green(rgb), Blue(rgb), 255)));
}

TEST(TreePaintingHelpers, FillAndFrameKeepPenAndBrush) {
  wltest::RecordingCanvas canvas;
  TQuillonDrawingCanvas c;
  c.Attach(&canvas);
  // Brush and pen get values of their own here, which the helpers below must leave in place.
  c.SetFill(TQuillonWebColor::Create(1, 2, 3, 255));
  c.Pen.Width = 3;
  FillCanvasRect(&c, TRect(2, 3, 12, 8));
  FrameCanvasRect(&c, TRect(2, 3, 12, 8), RGBToColor(255, 0, 0), false);
  FrameCanvasRect(&c, TRect(5, 5, 5, 5), RGBToColor(255, 0, 0), false);  // empty: a zero-sized frame
  ASSERT_EQ(canvas.log.size(), 3u);
  // Right and bottom are exclusive: 12 - 2 = 10 wide and 8 - 3 = 5 high.
  EXPECT_EQ(canvas.log[0], "FillRect 2,3,10,5 010203");
  // The frame is moved in by half a pixel and made one smaller, so a line of width 1 lies on pixel
  // centres inside the rectangle.
  EXPECT_EQ(canvas.log[1], "DrawRect 2.5,3.5,9,4 FF0000 1");
  // The size stops at 0 where subtracting one would give -1.
  EXPECT_EQ(canvas.log[2], "DrawRect 5.5,5.5,0,0 FF0000 1");
  // The frames were drawn with width 1, so the caller's 3 has been put back.
  EXPECT_EQ(c.Pen.Width, 3.0f);
  EXPECT_EQ(c.Pen.Style, QuillonPenClear);
  EXPECT_EQ(c.Brush.Style, QuillonBrushSolid);
  canvas.log.clear();
  FrameCanvasRect(&c, TRect(0, 0, 4, 4), clBlack, true);  // dotted: four lines
  EXPECT_EQ(canvas.log.size(), 4u);
}

TEST(TreePaintingHelpers, FontsBothWays) {
  wltest::RecordingCanvas canvas;
  TQuillonDrawingCanvas c;
  c.Attach(&canvas);
  QFont font("DejaVu Sans");
  font.setPointSize(9);
  font.setItalic(true);
  font.setUnderline(true);
  FontToFontDescription(&c, font, RGBToColor(10, 20, 30));
  EXPECT_EQ(c.Font.Name, "DejaVu Sans");
  EXPECT_FLOAT_EQ(c.Font.Size, 12.0f);  // 9 pt at 96 dpi
  // Style flags are combined by or.
  EXPECT_EQ(c.Font.Style, QuillonFontItalic | QuillonFontUnderline);
  EXPECT_TRUE(TQuillonWebColor::Equals(c.Font.Color, TQuillonWebColor::Create(10, 20, 30, 255)));
  // "default" is the application's font.
  QFont byName("Default");
  // A size in pixels is taken over without conversion.
  byName.setPixelSize(15);
  byName.setBold(true);
  FontToFontDescription(&c, byName, clBlack);
  EXPECT_EQ(c.Font.Name, QFontInfo(QApplication::font()).family().toStdString());
  EXPECT_FLOAT_EQ(c.Font.Size, 15.0f);
  // Bold alone: the italic and underline of the first font do not linger.
  EXPECT_EQ(c.Font.Style, QuillonFontBold);
  QFont back;
  // Starts as a colour other than the expected black, so the check shows that the call wrote it.
  TColor color = clNone;
  FontDescriptionToFont(back, color, &c);
  EXPECT_EQ(back.family().toStdString(), c.Font.Name);
  EXPECT_EQ(back.pixelSize(), 15);
  EXPECT_TRUE(back.bold());
  EXPECT_EQ(color, RGBToColor(0, 0, 0));
}
