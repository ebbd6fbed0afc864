/*
 * Answers the engine's questions from fixed settings and writes down what it is told to draw or
 * report, so a test can compare lists of text. Drawing and Events grow in call order, and numbers,
 * colors and rectangles go through the same few helpers so equal values read the same in each
 * line. Fonts belong to fonts_, and a font's address is its handle. LoadImage and GetImageSize
 * share FindImage, which resolves a URL to a path and keeps the sizes it has read. Tests change
 * the public settings before the engine asks, since they are read at the time of the call.
 */
#include "TestContainer.h"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

namespace wltest {

namespace {

// %g keeps six significant digits and drops trailing zeros: 16.0 gives "16", 12.8f gives "12.8" in
// spite of its float error, and 1234.5678 gives "1234.57".
std::string Num(double v)
{
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// A current color is written as the word, without asking ToHex for a value.
std::string ColorText(const TQuillonWebColor& c)
{
  return c.IsCurrentColor ? std::string("currentcolor") : "#" + c.ToHex();
}

size_t CodePointCount(const std::string& text)
{
  // Counts code points, not bytes, so a two-byte character adds one. The decoded value is dropped;
  // the loop needs DecodeUtf8Char only to move pos past the character.
  size_t count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    DecodeUtf8Char(text, pos);
    ++count;
  }
  return count;
}

}  // namespace

std::string RectText(const TQuillonPosition& pos)
{
  return Num(pos.X) + "," + Num(pos.Y) + "," + Num(pos.Width) + "," + Num(pos.Height);
}

bool ReadPngSize(const std::filesystem::path& path, uint32_t& width, uint32_t& height)
{
  // These 24 bytes hold the 8-byte signature, the chunk's length (4), its type (4), then width and
  // height (4 each). A shorter file fails the read, and width and height stay untouched whenever
  // the result is false.
  std::ifstream in(path, std::ios::binary);
  unsigned char h[24];
  if (!in.read(reinterpret_cast<char*>(h), sizeof h))
    return false;
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (int i = 0; i < 8; ++i)
    if (h[i] != signature[i])
      return false;
  if (h[12] != 'I' || h[13] != 'H' || h[14] != 'D' || h[15] != 'R')
    return false;
  // Both numbers are big-endian: bytes 00 00 03 20 give 800. The casts come before the shifts
  // because a plain byte would widen to a signed int, which a high bit shifted by 24 overflows.
  width = (uint32_t(h[16]) << 24) | (uint32_t(h[17]) << 16) | (uint32_t(h[18]) << 8) | h[19];
  height = (uint32_t(h[20]) << 24) | (uint32_t(h[21]) << 16) | (uint32_t(h[22]) << 8) | h[23];
  return true;
}

TestContainer::TestContainer()
{
  MediaFeatures.MediaType = 3;  // screen
  // The size is copied once, from the 800 by 600 default. A test that changes ClientRect later
  // must change MediaFeatures as well.
  MediaFeatures.Width = MediaFeatures.DeviceWidth = ClientRect.Width;
  MediaFeatures.Height = MediaFeatures.DeviceHeight = ClientRect.Height;
  MediaFeatures.Color = 8;
  MediaFeatures.Resolution = 96;
}

TestContainer::~TestContainer() = default;

const TestFont* TestContainer::FontOf(TQuillonFontHandle font) const
{
  // The handle is only compared as a key and never dereferenced, so a deleted or foreign one gives
  // null.
  auto it = fonts_.find(font);
  return it == fonts_.end() ? nullptr : it->second.get();
}

TQuillonFontHandle TestContainer::CreateFont(const TQuillonFontDescription& descr, TQuillonDocument* /*doc*/,
                                             TQuillonFontMetrics& metrics)
{
  auto font = std::make_unique<TestFont>();
  font->Family = descr.Family;
  // A zero or negative size falls back to the container's default, so the metrics below are never
  // built on it.
  font->Size = descr.Size > 0 ? descr.Size : DefaultFontSize;
  font->Weight = descr.Weight;
  font->Style = descr.Style;
  const float em = font->Size;
  metrics = TQuillonFontMetrics{};
  metrics.FontSize = em;
  metrics.Height = em;
  // For a 16 px font the ascent is 12.8 and the descent 3.2, which add up to the height of 16.
  metrics.Ascent = em * 0.8f;
  metrics.Descent = em * 0.2f;
  metrics.XHeight = em * 0.8f;
  metrics.ChWidth = em;
  metrics.InitShifts();
  // The address is taken before the move empties font. Moving the unique_ptr leaves the TestFont
  // where it is, so the handle stays good until DeleteFont. Equal descriptions still get separate
  // fonts, which lets LiveFontCount show each one not yet deleted.
  TQuillonFontHandle handle = font.get();
  fonts_.emplace(handle, std::move(font));
  return handle;
}

void TestContainer::DeleteFont(TQuillonFontHandle font)
{
  // Erasing the entry frees the font. An unknown handle marks the test as failed but lets it run
  // on.
  if (fonts_.erase(font) == 0)
    ADD_FAILURE() << "DeleteFont of a handle this container did not make (or deleted twice)";
}

void TestContainer::DeleteFontFace(void* handle)
{
  // Only whether there was a handle is recorded, since an address would differ from run to run.
  Events.push_back("DeleteFontFace " + std::string(handle ? "handle" : "null"));
}

float TestContainer::TextWidth(const std::string& text, TQuillonFontHandle font)
{
  const TestFont* f = FontOf(font);
  // A handle with no font behind it is measured at the default size.
  const double em = f ? f->Size : DefaultFontSize;
  // Three code points at 16 px measure 48, whatever the letters are.
  return static_cast<float>(static_cast<double>(CodePointCount(text)) * em);
}

void TestContainer::DrawText(TQuillonDrawHandle /*hdc*/, const std::string& text, TQuillonFontHandle font,
                             const TQuillonWebColor& color, const TQuillonPosition& pos)
{
  const TestFont* f = FontOf(font);
  Drawing.push_back("DrawText \"" + text + "\" " + Num(f ? f->Size : 0) + " " + ColorText(color) + " " +
                    RectText(pos));
}

float TestContainer::PointsToPixels(float pt)
{
  // 96 pixels and 72 points to the inch: 12 pt gives 16 px.
  return static_cast<float>(static_cast<double>(pt) * 96.0 / 72.0);
}

float TestContainer::GetDefaultFontSize()
{
  return DefaultFontSize;
}

std::string TestContainer::GetDefaultFontName()
{
  return DefaultFontName;
}

void TestContainer::DrawListMarker(TQuillonDrawHandle /*hdc*/, const TQuillonListMarker& marker)
{
  // The image is added only when there is one, so a plain marker's line ends with its rectangle.
  Drawing.push_back("DrawListMarker " + std::to_string(marker.MarkerType) + " " + std::to_string(marker.Index) + " " +
                    ColorText(marker.Color) + " " + RectText(marker.Pos) +
                    (marker.Image.empty() ? "" : " " + marker.Image));
}

std::filesystem::path TestContainer::Resolve(const std::string& url, const std::string& baseUrl) const
{
  auto stripScheme = [](const std::string& s) { return s.rfind("file://", 0) == 0 ? s.substr(7) : s; };
  std::filesystem::path p = stripScheme(url);
  if (p.is_absolute())
    return p;
  if (!baseUrl.empty()) {
    std::string base = stripScheme(baseUrl);
    // A base ending in a slash is itself the folder; otherwise its last part is taken as a file
    // name. "/p/page.html" and "/p/" both give the folder "/p".
    std::filesystem::path dir = base.back() == '/' ? std::filesystem::path(base) : std::filesystem::path(base).parent_path();
    return dir / p;
  }
  return ImageFolder / p;
}

const TestContainer::Image* TestContainer::FindImage(const std::string& url, const std::string& baseUrl)
{
  const std::filesystem::path path = Resolve(url, baseUrl);
  // The normalized path is the key, so "a/../b.png" and "b.png" in one folder share an entry.
  const std::string key = path.lexically_normal().string();
  for (const Image& image : images_)
    if (image.Key == key)
      return &image;
  uint32_t w = 0, h = 0;
  // A failure is not remembered, so a file written after a failed request is found the next time.
  if (url.empty() || !ReadPngSize(path, w, h))
    return nullptr;
  images_.push_back(Image{key, static_cast<float>(w), static_cast<float>(h)});
  // The pointer leads into the vector and lasts only until the next image is added. Callers use it
  // at once and do not keep it.
  return &images_.back();
}

TQuillonImageHandle TestContainer::LoadImage(const std::string& url, const std::string& baseUrl)
{
  // Recorded before the lookup, so failed and repeated requests are listed too.
  ImageRequests.push_back(url + "|" + baseUrl);
  const Image* image = FindImage(url, baseUrl);
  // The index plus one leaves 0 to mean no image: the first image gets 1. Entries are not removed
  // or reordered, so loading the same file again gives the same handle.
  return image ? static_cast<TQuillonImageHandle>(image - images_.data()) + 1 : 0;
}

void TestContainer::GetImageSize(const std::string& url, const std::string& baseUrl, TQuillonSizeF& size)
{
  // A size set by the test wins over a file, and the base URL plays no part in this lookup.
  if (auto known = ImageSizes.find(url); known != ImageSizes.end()) {
    size = known->second;
    return;
  }
  const Image* image = FindImage(url, baseUrl);
  size = image ? MakeSize(image->Width, image->Height) : TQuillonSizeF{};
}

void TestContainer::GetImageSizeEx(const std::string& url, const std::string& baseUrl, TQuillonSizeF& size,
                                   bool& hasRatio, float& ratio)
{
  // The base class's version goes first so that a ratio from ImageRatios replaces what it
  // reported. The size stays as that call left it.
  TQuillonContainer::GetImageSizeEx(url, baseUrl, size, hasRatio, ratio);
  if (auto known = ImageRatios.find(url); known != ImageRatios.end()) {
    hasRatio = true;
    ratio = known->second;
  }
}

void TestContainer::DrawImage(TQuillonDrawHandle /*hdc*/, const TQuillonBackgroundLayerPaint& /*layer*/,
                              const std::string& url, const std::string& /*baseUrl*/, TQuillonImageHandle image,
                              double time)
{
  Drawing.push_back("DrawImage " + url + " " + std::to_string(image) + " " + Num(time));
}

void TestContainer::DrawSolidFill(TQuillonDrawHandle /*hdc*/, const TQuillonBackgroundLayerPaint& layer,
                                  const TQuillonWebColor& color)
{
  Drawing.push_back("DrawSolidFill " + ColorText(color));
  // One entry per DrawSolidFill line and in the same order, so a test can pair the third fill line
  // with the third geometry.
  SolidFills.push_back(layer);
}

void TestContainer::DrawLinearGradient(TQuillonDrawHandle /*hdc*/, const TQuillonBackgroundLayerPaint& /*layer*/,
                                       const TQuillonGradientBase& /*gradient*/)
{
  Drawing.push_back("DrawLinearGradient");
}

void TestContainer::DrawRadialGradient(TQuillonDrawHandle /*hdc*/, const TQuillonBackgroundLayerPaint& /*layer*/,
                                       const TQuillonGradientBase& /*gradient*/)
{
  Drawing.push_back("DrawRadialGradient");
}

void TestContainer::DrawConicGradient(TQuillonDrawHandle /*hdc*/, const TQuillonBackgroundLayerPaint& /*layer*/,
                                      const TQuillonGradientBase& /*gradient*/)
{
  Drawing.push_back("DrawConicGradient");
}

void TestContainer::DrawBorders(TQuillonDrawHandle /*hdc*/, const TQuillonBorders& b, const TQuillonPosition& pos,
                                bool root)
{
  // The widths go left, top, right, bottom, not in the CSS order that starts at the top.
  Drawing.push_back("DrawBorders " + RectText(pos) + " " + Num(b.Left.Width) + "," + Num(b.Top.Width) + "," +
                    Num(b.Right.Width) + "," + Num(b.Bottom.Width) + (root ? " root" : ""));
}

void TestContainer::SetCaption(const std::string& caption)
{
  Caption = caption;
  Events.push_back("SetCaption " + caption);
}

void TestContainer::SetBaseUrl(const std::string& baseUrl)
{
  BaseUrl = baseUrl;
  Events.push_back("SetBaseUrl " + baseUrl);
}

void TestContainer::OnLink(TQuillonDocument* /*doc*/, TQuillonElement* /*el*/)
{
  Events.push_back("OnLink");
}

void TestContainer::OnAnchorClick(const std::string& url, TQuillonElement* /*el*/)
{
  Events.push_back("OnAnchorClick " + url);
}

void TestContainer::OnHoverChange(TQuillonElement* /*el*/, bool leaving)
{
  Events.push_back(leaving ? "OnHoverChange leave" : "OnHoverChange enter");
}

void TestContainer::SetCursor(const std::string& cursor)
{
  // Only the latest cursor is kept, and no line is added to Events.
  Cursor = cursor;
}

void TestContainer::TransformText(std::string& text, uint8_t transform)
{
  // ASCII only: the tests' texts are ASCII, and the fixed metrics do not depend on case.
  bool atStart = true;
  // 1 raises the first letter of each word, 2 raises all letters, 3 lowers them, and other values
  // change nothing. With 1, "ab c-d" becomes "Ab C-d", since only a blank starts a new word. The
  // start of each text passed in counts as a word start.
  for (char& c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    if (transform == 2 || (transform == 1 && atStart)) {
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 32);
    } else if (transform == 3) {
      c = AsciiLowerChar(c);
    }
    // Uses the test made before the change above, and so describes this character to the next
    // round.
    atStart = blank;
  }
}

void TestContainer::ImportCss(std::string& text, const std::string& url, std::string& baseUrl)
{
  auto it = Sheets.find(url);
  // An unknown URL gives empty text and leaves baseUrl alone; a known one becomes the new base.
  // Either way the request is recorded, under the URL as written.
  text = it == Sheets.end() ? std::string() : it->second;
  if (it != Sheets.end())
    baseUrl = url;
  Events.push_back("ImportCss " + url);
}

void TestContainer::PushOpacity(float opacity)
{
  Drawing.push_back("PushOpacity " + Num(opacity));
}

void TestContainer::PopOpacity()
{
  Drawing.push_back("PopOpacity");
}

void TestContainer::PushClip(const TQuillonPosition& pos, const TQuillonBorderRadiuses& radii)
{
  // The radii show only as the word "rounded", so a test cannot tell one radius from another by
  // this line.
  Drawing.push_back("PushClip " + RectText(pos) + (radii.IsNonZero() ? " rounded" : ""));
}

void TestContainer::PopClip()
{
  Drawing.push_back("PopClip");
}

void TestContainer::SaveState()
{
  Drawing.push_back("SaveState");
}

void TestContainer::RestoreState()
{
  Drawing.push_back("RestoreState");
}

void TestContainer::ConcatTransform(float a, float b, float c, float d, float e, float f)
{
  Drawing.push_back("ConcatTransform " + Num(a) + "," + Num(b) + "," + Num(c) + "," + Num(d) + "," + Num(e) + "," +
                    Num(f));
}

bool TestContainer::SupportsTransforms()
{
  return Transforms;
}

void TestContainer::GetClientRect(TQuillonPosition& rect)
{
  rect = ClientRect;
}

void TestContainer::GetMediaFeatures(TQuillonMediaFeatures& features)
{
  features = MediaFeatures;
}

void TestContainer::GetLanguage(std::string& language, std::string& culture)
{
  language = Language;
  culture = Culture;
}

TQuillonElement* TestContainer::CreateElement(const std::string& /*tagName*/,
                                              const std::vector<TQuillonHtmlAttribute>& /*attributes*/,
                                              TQuillonDocument* /*doc*/)
{
  // Null for every tag: this container supplies no elements of its own.
  return nullptr;
}

void TestContainer::FillRect(TQuillonDrawHandle /*hdc*/, const TQuillonPosition& pos, const TQuillonWebColor& color)
{
  Drawing.push_back("FillRect " + RectText(pos) + " " + ColorText(color));
}

void TestContainer::DrawLine(TQuillonDrawHandle /*hdc*/, float x1, float y1, float x2, float y2,
                             const TQuillonWebColor& color, float width, uint8_t style)
{
  // std::to_string writes the style as a number; joined to the string directly, the uint8_t would
  // become a character.
  Drawing.push_back("DrawLine " + Num(x1) + "," + Num(y1) + "," + Num(x2) + "," + Num(y2) + " " + ColorText(color) +
                    " " + Num(width) + " " + std::to_string(style));
}

}  // namespace wltest
