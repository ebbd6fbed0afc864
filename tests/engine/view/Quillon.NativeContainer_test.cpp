// The native container on a real canvas: image sources and their cache keys, the sniff table, the
// failed-URL rule, registered images, style-sheet import, @font-face, text transform, the dark
// test, and background tiles.
#include "Quillon.NativeContainer.h"

#include "Quillon.CanvasHeaders.h"

#include <gtest/gtest.h>

#include <limits>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <fstream>
#include <sstream>

#include "ApngWriter.h"
#include "Base.Resources.h"
#include "GifWriter.h"
#include "Quillon.Background.h"
#include "Quillon.Document.h"
#include "Quillon.DrawingCanvas.h"
#include "Quillon.FontFace.h"
#include "Quillon.HtmlView.Core.h"
#include "TestSupport.h"
#include "ViewTestSupport.h"

// Runs the container through its public calls, mostly on small pictures built in memory, so
// expected sizes, frame counts and pixels follow from the code here. Tests of pure string, byte or
// colour work use the class alone or with a null canvas; those that load pictures, sheets or fonts
// share a fixture with a real canvas and a clock they move by hand. Within a test the steps build
// on each other, since a load leaves a cached picture, a cached sheet or a remembered failure that
// the next check relies on.
void RegisterViewTestResources();

namespace {

using namespace std::string_literals;

// Owns the canvas and the container that works on it through a raw pointer. The canvas must
// therefore be made first and outlive the container.
struct ContainerFixture : ::testing::Test {
  ContainerFixture()
  {
    wltest::ViewApp();
    SetUpHtmlEngine();
    canvas = CreateDefaultCanvas();
    container = std::make_unique<TQuillonNativeContainer>(canvas.get());
    // The container reads time from the test's counter, so a wait can pass without sleeping. The
    // lambda holds the fixture's address, which stays valid because the container dies with the
    // fixture.
    container->Now = [this] { return now; };
  }
  ~ContainerFixture() override
  {
    // The container goes before the canvas it points to; the reverse order would leave it with a
    // dangling pointer while it is being destroyed.
    container.reset();
    canvas.reset();
  }
  // Returns whatever GetImageSize put into a fresh size. A picture that cannot be found is
  // expected to come out with width 0, which the missing-resource check uses.
  TQuillonSizeF Size(const std::string& url, const std::string& base = "")
  {
    TQuillonSizeF s;
    container->GetImageSize(url, base, s);
    return s;
  }
  // Names are registered without a mark and looked up with a leading '#': "anim" here is "#anim"
  // in a URL. The stream is handed over as the write left it, without being rewound.
  void Register(const std::string& name, const std::string& bytes)
  {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), bytes.size());
    container->AddImage(name, s);
  }

  uint64_t now = 5000000;
  std::unique_ptr<TQuillonCanvas> canvas;
  std::unique_ptr<TQuillonNativeContainer> container;
};

// Builds a GIF of 3 × 2 pixels with a red and blue palette. Each frame is six indices of i % 2, so
// three frames are red, blue, red; neighbouring frames differ.
std::string Gif(int frames)
{
  wltest::GifWriter w(3, 2, {255, 0, 0, 0, 0, 255});
  w.Loop(0);
  for (int i = 0; i < frames; ++i) {
    w.Control(0, 5);
    w.Image(0, 0, 3, 2, std::vector<uint8_t>(6, static_cast<uint8_t>(i % 2)));
  }
  w.Trailer();
  return w.Text();
}

// A two-frame 4 × 3 animated PNG.
std::string Apng()
{
  using wltest::ApngWriter;
  // Twelve opaque RGBA pixels make 48 bytes, and 16 is the length of one row: four pixels of four
  // bytes. Both numbers must change with the 4 × 3 size given to the header.
  auto solid = [](int r, int g, int b) {
    std::vector<uint8_t> raw;
    for (int i = 0; i < 12; ++i)
      raw.insert(raw.end(), {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 255});
    return ApngWriter::Compress(raw, 16);
  };
  ApngWriter w;
  w.Ihdr(4, 3);
  w.Actl(2, 0);
  // A frame control ahead of the IDAT makes the default image the first frame of the animation.
  // Without it only the fdAT frame would belong to the animation, and the count of 2 declared
  // above would be wrong.
  w.Fctl(4, 3, 0, 0, 1, 10, 0, 0);
  w.Idat(solid(255, 0, 0));
  w.Fctl(4, 3, 0, 0, 1, 10, 0, 0);
  w.Fdat(solid(0, 0, 255));
  w.Iend();
  return w.Text();
}

TEST(NativeContainer, SniffTable)
{
  struct Case {
    std::string Bytes;
    TQuillonImageKind Kind;
  };
  // The s suffix keeps embedded zero bytes: "BM\0\0"s has four bytes, while a plain literal would
  // end after two. The RIFF rows depend on it too, as their size field is four zeros.
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n"s, ikPng},
      {"\xFF\xD8\xFF\xE0"s, ikJpeg},
      {"BM\0\0"s, ikBmp},
      {"GIF89a"s, ikGif},
      {"<svg xmlns"s, ikSvg},
      {"<?xml ver"s, ikSvg},
      {"\xEF\xBB\xBF<svg"s, ikSvg},
      {"RIFF\0\0\0\0WEBP"s, ikWebP},
      {"RIFF\0\0\0\0WEB"s, ikUnknown},  // eleven bytes only
      {"GIF"s, ikUnknown},                 // fewer than four bytes
      {"<html>"s, ikUnknown},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.Bytes);
    in.seekg(1);
    in.seekg(0);
    EXPECT_EQ(TQuillonNativeContainer::SniffImageKind(in), c.Kind) << c.Bytes;
    // For inputs shorter than the sniffer's read this also checks the stream's state: tellg gives
    // -1 while the fail bit is set, so returning to 0 requires the flags to be cleared as well as
    // the position.
    EXPECT_EQ(in.tellg(), 0) << "position restored";
  }
}

TEST(NativeContainer, UrlResolutionAndRemoteness)
{
  TQuillonNativeContainer c(nullptr);
  struct Case {
    std::string Url, Base, Expected;
  };
  const Case cases[] = {
      {"a%20b.png", "", "a b.png"},                    // relative, no base: percent-decoded
      {"50%.png", "", "50%.png"},                      // a lone percent stays
      {"//cdn.example/x.png", "/tmp/page.html", "https://cdn.example/x.png"},
      {"img/x.png", "/tmp/pages/page.html", "/tmp/pages/img/x.png"},
      {"/abs/x%41.png", "/tmp/page.html", "/abs/xA.png"},
      {"C:/pics/x.png", "/tmp/page.html", "C:/pics/x.png"},
      {"x.png", "https://example.com/a/b.html", "https://example.com/a/x.png"},
      {"../x.png", "https://example.com/a/b/c.html", "https://example.com/a/x.png"},
      {"ftp://host/x.png", "/tmp/", "ftp://host/x.png"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(c.ResolveResourceUrl(k.Url, k.Base), k.Expected) << k.Url << " on " << k.Base;
  c.BaseUrl = "/srv/site/index.html";
  EXPECT_EQ(c.ResolveResourceUrl("p.png", ""), "/srv/site/p.png");  // the container's base
  // Names marked '#' or '@' are keys already: the base is not put in front of them and their case
  // is kept.
  EXPECT_EQ(c.ImageKey("#logo", "/x/"), "#logo");
  EXPECT_EQ(c.ImageKey("@ICON", "/x/"), "@ICON");

  EXPECT_TRUE(TQuillonNativeContainer::IsRemoteUrl("https://a/b"));
  // A file: URL counts as remote and so needs the host's handler, whereas a plain path does not.
  // The colon after a drive letter must not be taken for a scheme.
  EXPECT_TRUE(TQuillonNativeContainer::IsRemoteUrl("file:///tmp/x.png"));
  EXPECT_FALSE(TQuillonNativeContainer::IsRemoteUrl("C:/x.png"));
  EXPECT_FALSE(TQuillonNativeContainer::IsRemoteUrl("data:image/png;base64,AAAA"));
  EXPECT_FALSE(TQuillonNativeContainer::IsRemoteUrl("/tmp/x.png"));
}

TEST_F(ContainerFixture, StillAndAnimatedPicturesFromTheTestSuites)
{
  WL_REQUIRE_TESTDATA("gif-test-suite/gifs");
  WL_REQUIRE_TESTDATA("pngsuite/png");
  WL_REQUIRE_TESTDATA("libwebp-test-data");
  const std::string still = wltest::TestData("gif-test-suite/gifs/static_nontransparent.gif").string();
  const std::string animated = wltest::TestData("gif-test-suite/gifs/animated_loop.gif").string();
  const std::string png = wltest::TestData("pngsuite/png/basn6a08.png").string();
  const std::string webp = wltest::TestData("libwebp-test-data/lossy_alpha1.webp").string();
  EXPECT_GT(Size(still).Width, 0);
  EXPECT_EQ(container->GetAnimatedImage(still, ""), nullptr);
  EXPECT_GT(Size(animated).Width, 0);
  TQuillonAnimatedImage* a = container->GetAnimatedImage(animated, "");
  ASSERT_NE(a, nullptr);
  EXPECT_GT(a->GetFrameCount(), 1);
  EXPECT_EQ(Size(png).Width, 32);
  EXPECT_GT(Size(webp).Width, 0);
  // Relative to a page in the suite's folder, percent-encoded.
  const std::string page = wltest::TestData("pngsuite/png/page.html").string();
  EXPECT_EQ(Size("basn6a08%2Epng", page).Width, 32);
}

TEST_F(ContainerFixture, RegisteredDataAndResourcePictures)
{
  Register("anim", Gif(3));
  Register("one", Gif(1));
  Register("apng", Apng());
  EXPECT_EQ(Size("#anim").Width, 3);
  ASSERT_NE(container->GetAnimatedImage("#anim", ""), nullptr);
  EXPECT_EQ(container->GetAnimatedImage("#anim", "")->GetFrameCount(), 3);
  EXPECT_EQ(Size("#one").Width, 3);
  EXPECT_EQ(container->GetAnimatedImage("#one", ""), nullptr);  // one frame: a still image
  EXPECT_EQ(Size("#apng").Width, 4);
  ASSERT_NE(container->GetAnimatedImage("#apng", ""), nullptr);
  EXPECT_EQ(container->GetAnimatedImage("#apng", "")->GetFrameCount(), 2);

  // data: URIs, base64 and percent-encoded SVG.
  const std::string svg = "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='7' height='5'/%3E";
  EXPECT_EQ(Size(svg).Width, 7);
  // A size beyond the pixel range is held at the largest one, not wrapped round to a negative.
  const std::string huge = "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='3e9' height='-3e9'/%3E";
  // 3e9 exceeds the int32 maximum of 2147483647. As a float that maximum rounds to 2147483648, so
  // both sides must be compared after the same conversion.
  EXPECT_EQ(Size(huge).Width, static_cast<float>(std::numeric_limits<int32_t>::max()));
  EXPECT_EQ(Size("data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=").Width, 1);

  // Program resources by name, in any case; an animation from a resource keeps its first frame.
  static const std::string animatedResource = Gif(4);
  // The registration gets a bare pointer and length, so the string is static and its bytes outlive
  // this test.
  RegisterResource("VIEW_TEST_ANIMATED_GIF", animatedResource.data(), animatedResource.size());
  EXPECT_EQ(Size("@VIEW_TEST_ANIMATED_GIF").Width, 3);
  EXPECT_EQ(container->GetAnimatedImage("@VIEW_TEST_ANIMATED_GIF", ""), nullptr);
  RegisterViewTestResources();
  EXPECT_GT(Size("@view_test_spinner").Width, 0);
  EXPECT_EQ(Size("@NO_SUCH_RESOURCE").Width, 0);
}

TEST_F(ContainerFixture, FailedUrlsWaitFiveSecondsAndRegisteredImagesSurviveAPage)
{
  int fetches = 0;
  container->OnFetchUrl = [&](void*, const std::string&, TStream&, bool& success) {
    ++fetches;
    success = false;
  };
  EXPECT_EQ(container->LoadImage("https://example.com/x.png", ""), 0u);
  // The first failure is at 5000000. At 5004999 the answer comes without a fetch, and at 5005000
  // the handler runs again. The refused try in between must not restart the wait, or the second
  // fetch would not happen.
  now += 4999;
  EXPECT_EQ(container->LoadImage("https://example.com/x.png", ""), 0u);
  EXPECT_EQ(fetches, 1);
  now += 1;
  EXPECT_EQ(container->LoadImage("https://example.com/x.png", ""), 0u);
  EXPECT_EQ(fetches, 2);
  // Without a handler remote pictures and file: URLs fail.
  container->OnFetchUrl = nullptr;
  EXPECT_EQ(container->LoadImage("file:///etc/hostname", ""), 0u);

  Register("logo", Gif(1));
  const std::string png = wltest::TestData("pngsuite/png/basn6a08.png").string();
  EXPECT_NE(container->LoadImage("#logo", ""), 0u);
  container->LoadImage(png, "");
  // Clearing drops pictures loaded from paths and every remembered failure, but keeps those
  // registered by name, since their bytes came from the caller.
  container->ClearImages();
  EXPECT_TRUE(container->Images.contains("#logo"));
  EXPECT_FALSE(container->Images.contains(png));
  EXPECT_TRUE(container->FailedUrls.empty());

  // Registering again replaces the bytes and forgets failures.
  EXPECT_EQ(container->LoadImage("#later", ""), 0u);
  EXPECT_TRUE(container->FailedUrls.contains("#later"));
  Register("logo", Apng());
  EXPECT_TRUE(container->FailedUrls.empty());
  // The width goes from the GIF's 3 to the PNG's 4, so the picture already decoded under this key
  // was dropped together with the old bytes.
  EXPECT_EQ(Size("#logo").Width, 4);
}

TEST_F(ContainerFixture, StyleSheetsDropTheByteOrderMarkAndAreCached)
{
  wltest::TempDir dir;
  const auto path = dir.Path() / "site.css";
  {
    // Binary mode writes the \r\n below unchanged on every platform.
    std::ofstream out(path, std::ios::binary);
    out << "\xEF\xBB\xBF" << "p { color: red }\r\nb { color: blue }";
  }
  std::string text, base;
  container->ImportCss(text, path.string(), base);
  EXPECT_EQ(text, "p { color: red }\nb { color: blue }\n");
  EXPECT_EQ(base, dir.Path().string() + "/");
  // With the file gone, the next import can only succeed from the cache. After the cache is
  // cleared the import must also empty the text passed in, which still holds the earlier sheet.
  std::filesystem::remove(path);
  std::string again, base2;
  container->ImportCss(again, path.string(), base2);
  EXPECT_EQ(again, text);  // from the cache
  container->ClearCssCache();
  container->ImportCss(again, path.string(), base2);
  EXPECT_EQ(again, "");

  // Remote sheets come through the host's handler; their base is the sheet's folder.
  container->OnFetchUrl = [](void*, const std::string& url, TStream& s, bool& ok) {
    // The literal is split because a hex escape takes every hex digit that follows; unsplit, the
    // 'a' of the rule would become part of \xBF.
    const std::string body = "\xEF\xBB\xBF" "a{}";
    s.WriteBuffer(body.data(), body.size());
    ok = url == "https://example.com/css/site.css?v=2";
  };
  // The base is read and written: it goes in as the page's URL and comes back as the sheet's
  // folder, without file name or query.
  std::string remote, remoteBase = "https://example.com/index.html";
  container->ImportCss(remote, "css/site.css?v=2", remoteBase);
  EXPECT_EQ(remote, "a{}\n");
  EXPECT_EQ(remoteBase, "https://example.com/css/");
}

TEST_F(ContainerFixture, FontFacesLoadIntoTheCanvasOrFailOnce)
{
  WL_REQUIRE_TESTDATA("resvg-test-suite/fonts/NotoSans-Thin.ttf");
  TQuillonDocument doc(container.get());
  auto good = std::make_unique<TQuillonFontFaceEntry>();
  good->Family = "Page Face";
  good->Sources.push_back({wltest::TestData("resvg-test-suite/fonts/NotoSans-Thin.ttf").string(), "truetype"});
  auto bad = std::make_unique<TQuillonFontFaceEntry>();
  bad->Family = "Missing";
  bad->Sources.push_back({"/nonexistent/font.ttf", ""});
  // The raw pointers are taken before the entries move into the registry, which then owns them.
  // They remain valid because moving a unique_ptr leaves its object in place.
  TQuillonFontFaceEntry* g = good.get();
  TQuillonFontFaceEntry* b = bad.get();
  doc.FontFaceRegistry.Entries.push_back(std::move(good));
  doc.FontFaceRegistry.Entries.push_back(std::move(bad));

  TQuillonFontDescription d;
  d.Family = "'Page Face', Missing, serif";
  d.Size = 16;
  TQuillonFontMetrics m;
  TQuillonFontHandle f = container->CreateFont(d, &doc, m);
  EXPECT_NE(f, nullptr);
  EXPECT_TRUE(g->Loaded);
  EXPECT_NE(g->FontHandle, nullptr);
  EXPECT_FALSE(g->LoadedFamily.empty());
  EXPECT_TRUE(b->LoadFailed);
  EXPECT_FALSE(b->Loaded);
  // The font is released before the face it was created from.
  container->DeleteFont(f);
  container->DeleteFontFace(g->FontHandle);
}

TEST(NativeContainer, TextTransform)
{
  TQuillonNativeContainer c(nullptr);
  struct Case {
    uint8_t Transform;
    std::string In, Out;
  };
  // Mode 1 raises the first letter of each word, with space, tab and hyphen starting a new one,
  // and leaves the rest alone. Mode 2 may lengthen the text, as one ß becomes SS, so it cannot
  // work in place letter by letter.
  const Case cases[] = {
      {1, "hello w\xC3\xB6rld\tx-y", "Hello W\xC3\xB6rld\tX-y"},
      {1, "\xC3\xA9t\xC3\xA9 ok", "\xC3\x89t\xC3\xA9 Ok"},
      {2, "stra\xC3\x9F" "e \xC3\xB6", "STRASSE \xC3\x96"},
      {3, "\xC3\x96L ABC", "\xC3\xB6l abc"},
      {0, "As Is", "As Is"},
  };
  for (const Case& k : cases) {
    std::string t = k.In;
    c.TransformText(t, k.Transform);
    EXPECT_EQ(t, k.Out) << int(k.Transform) << " " << k.In;
  }
}

TEST(NativeContainer, DarkTestAndMediaFeatures)
{
  EXPECT_TRUE(TQuillonNativeContainer::IsDarkColor(32, 32, 32));
  EXPECT_FALSE(TQuillonNativeContainer::IsDarkColor(128, 128, 128));  // L ≈ 0.502
  wltest::ViewApp();
  TQuillonNativeContainer c(nullptr);
  c.ClientWidth = 640;
  c.ClientHeight = 480;
  TQuillonMediaFeatures f;
  c.GetMediaFeatures(f);
  EXPECT_EQ(f.MediaType, 3);
  EXPECT_EQ(f.Width, 640);
  EXPECT_EQ(f.DeviceHeight, 480);
  EXPECT_EQ(f.Color, 8);
  EXPECT_EQ(f.Resolution, 96);
  EXPECT_EQ(f.PrefersDark, 0);  // the offscreen platform is light
  // The container's own scheme wins over the platform's. The same struct is passed again, so the
  // earlier 0 has to be overwritten.
  c.ColorScheme = TQuillonColorScheme::qcsDark;
  c.GetMediaFeatures(f);
  EXPECT_EQ(f.PrefersDark, 1);
}

// A 4 × 4 picture, left half red, right half blue.
std::string HalfAndHalfPng()
{
  QImage img(4, 4, QImage::Format_ARGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      img.setPixel(x, y, x < 2 ? 0xFFFF0000u : 0xFF0000FFu);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return bytes.toStdString();
}

TEST_F(ContainerFixture, BackgroundTilesAreDrawnAtTheirBoxAndRepeatedOverTheClip)
{
  Register("tile", HalfAndHalfPng());
  struct Case {
    // As the cases show, 0 repeats both ways, 1 only across, 2 only down and 3 not at all.
    uint8_t Repeat;
    int X, Y;
    uint32_t Expected;
  };
  // The tile sits at (10, 10); the origin box is the whole 40 × 40 area, the clip (0, 0, 30, 30).
  const Case cases[] = {
      {3, 10, 10, 0xFF0000}, {3, 12, 10, 0x0000FF}, {3, 16, 10, 0xFFFFFF}, {3, 2, 2, 0xFFFFFF},
      {0, 12, 10, 0x0000FF}, {0, 14, 20, 0xFF0000}, {0, 2, 2, 0xFF0000},   {0, 4, 2, 0x0000FF},
      {0, 33, 33, 0xFFFFFF}, {1, 4, 11, 0x0000FF}, {1, 4, 20, 0xFFFFFF},  {2, 11, 2, 0xFF0000},
      {2, 20, 11, 0xFFFFFF},
  };
  // Tiles run in both directions from the box at 10. With repeat 0, x = 2 lies eight pixels before
  // it, two whole tiles, so it is red; x = 4 lies six before, which is column 2 of a tile and
  // blue. The point at 33 is inside the origin box but past the clip's edge at 30, so it stays
  // white.
  for (const Case& k : cases) {
    QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
      // The inner block ends the painter before the image is read; the canvas lets go of it first,
      // in EndPaint.
      QPainter p(&img);
      canvas->SetViewportSize(40, 40, 1);
      canvas->BeginPaint(&p);
      TQuillonBackgroundLayerPaint layer;
      // The box has the picture's own 4 × 4 size, so nothing is scaled and the colour edges stay
      // sharp.
      layer.Box = TQuillonPosition::Create(10, 10, 4, 4);
      layer.OriginBox = TQuillonPosition::Create(0, 0, 40, 40);
      layer.ClipBox = TQuillonPosition::Create(0, 0, 30, 30);
      layer.Repeat = k.Repeat;
      container->DrawImage(nullptr, layer, "#tile", "", 0, 0);
      canvas->EndPaint();
    }
    EXPECT_EQ(wltest::Rgb(img.convertToFormat(QImage::Format_ARGB32), k.X, k.Y), k.Expected)
        << "repeat " << int(k.Repeat) << " at " << k.X << "," << k.Y;
  }
}

}  // namespace
