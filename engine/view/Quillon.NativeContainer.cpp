/*
 * Connects the document engine to a canvas: it makes fonts, resolves addresses, loads and caches
 * pictures, style sheets and font files, and passes drawing calls on. A picture's address first
 * becomes a cache key. LoadImage then looks for that key among animations, still pictures and
 * recent failures before it reads an added stream, a resource, a data URI, the fetch handler or a
 * file. Animations that a cursor still uses are retired when replaced or removed and freed by a
 * later sweep. The canvas is borrowed and may be null, and it must outlive the container because
 * the destructor frees the cached images through it.
 */
#include "Quillon.NativeContainer.h"

#include "Quillon.CanvasHeaders.h"

#include <QGuiApplication>
#include <QPalette>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Base.Resources.h"
#include "Base.SysUtils.h"
#include "Base.Strings.h"
#include "Quillon.Background.h"
#include "Quillon.DataUri.h"
#include "Quillon.Document.h"
#include "Quillon.FontFace.h"
#include "Quillon.SvgAnimation.h"
#include "Quillon.SvgRenderer.h"
#include "Quillon.Url.h"

namespace {

// A failed image is not tried again for this long.
constexpr uint64_t FailedRetryMs = 5000;
// The Bézier handle of a quarter circle, as a fraction of the radius from the corner.
constexpr float CornerHandle = 1.0f - 0.5522848f;

// The canvas's number travels in the bits of the pointer-typed handle and is not an address to
// follow. Zero becomes null, which DeleteFont takes as no font.
TQuillonFontHandle ToContainerFont(uint64_t handle)
{
  return reinterpret_cast<TQuillonFontHandle>(static_cast<uintptr_t>(handle));
}

uint64_t ToCanvasFont(TQuillonFontHandle handle) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)); }

bool StartsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Compares byte by byte. The casts to unsigned char are needed because tolower is undefined for
// negative char values, which UTF-8 bytes can be.
bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Reads the whole stream from its start, wherever its position was, and leaves the position after
// the last byte read. A negative size counts as empty, and a short read shortens the result.
std::string StreamBytes(TStream& stream)
{
  std::string bytes(static_cast<size_t>(std::max<int64_t>(stream.Size(), 0)), '\0');
  stream.SetPosition(0);
  const size_t got = bytes.empty() ? 0 : stream.Read(bytes.data(), bytes.size());
  bytes.resize(got);
  return bytes;
}

// Style-sheet text as lines joined with line feeds, without a leading byte-order mark.
std::string SheetText(std::string_view bytes)
{
  if (bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xEF && static_cast<uint8_t>(bytes[1]) == 0xBB &&
      static_cast<uint8_t>(bytes[2]) == 0xBF)
    bytes.remove_prefix(3);
  TStrings lines;
  lines.SetText(bytes);
  return lines.Text();
}

// Takes the path as UTF-8. A missing file or a directory gives false without an exception and
// leaves bytes as it was. An empty file gives true, so callers that need content test for it
// themselves.
bool ReadFileBytes(const std::string& path, std::string& bytes)
{
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(path), ec))
    return false;
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in)
    return false;
  std::ostringstream out;
  out << in.rdbuf();
  bytes = out.str();
  return true;
}

// White space alone starts a new word, so capitalizing "e-mail box" gives "E-mail Box".
bool IsCapitalizeBreak(uint32_t cp) { return cp == 0x20 || cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x0C; }

}  // namespace

// Turns "a%20b" into "a b" in a single pass, so "%2541" becomes "%41" and is not decoded again. A
// percent sign without two hex digits after it stays as written.
std::string PercentDecodePath(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

TQuillonNativeContainer::TQuillonNativeContainer(TQuillonCanvas* canvas) : Canvas(canvas) {}

TQuillonNativeContainer::~TQuillonNativeContainer()
{
  // Forced, so retired animations go without asking OnIsAnimationInUse.
  SweepRetiredAnimations(true);
  RetiredAnimations.clear();
  FailedUrls.clear();
  for (auto& [key, animation] : AnimatedImages)
    FreeAnimation(*animation);
  AnimatedImages.clear();
  // Images holds no frame of a cached animation (LoadImage sees to that), so no handle is freed
  // twice here.
  if (Canvas)
    for (auto& [key, handle] : Images)
      Canvas->FreeImage(handle);
  Images.clear();
  PendingImages.clear();
  CssCache.clear();
}

// Milliseconds, the unit of FailedRetryMs. An installed Now function replaces the animation clock.
uint64_t TQuillonNativeContainer::NowTick() const { return Now ? Now() : GetAnimationTickMs(); }

// ---- fonts and text ----

TQuillonFontHandle TQuillonNativeContainer::CreateFont(const TQuillonFontDescription& descr, TQuillonDocument* doc,
                                                       TQuillonFontMetrics& metrics)
{
  // Only the family list may change: names that match a registered font face are replaced by the
  // family name inside the loaded font file.
  TQuillonFontDescription copy = descr;
  if (doc && !doc->FontFaceRegistry.Entries.empty()) {
    auto& entries = doc->FontFaceRegistry.Entries;
    std::string families;
    bool replaced = false;
    const std::string& list = descr.Family;
    size_t start = 0;
    // The comparison includes the end so that an empty piece after a last comma is still visited.
    // Such a piece is skipped below, and start then lies past the end, which stops the loop.
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      if (comma == std::string::npos)
        comma = list.size();
      std::string name = list.substr(start, comma - start);
      start = comma + 1;
      while (!name.empty() && static_cast<uint8_t>(name.front()) <= 0x20)
        name.erase(name.begin());
      while (!name.empty() && static_cast<uint8_t>(name.back()) <= 0x20)
        name.pop_back();
      if (name.size() > 1 && (name.front() == '"' || name.front() == '\''))
        name = name.substr(1, name.size() - 2);
      if (name.empty())
        continue;
      // Picks the best face for this name and loads it on first use. A failed load excludes that
      // face and the next round tries the next best. A successful load makes the next round pick
      // among the faces again, now with this one loaded. Each repeat marks one entry as loaded or
      // failed, so the loop ends.
      for (;;) {
        TQuillonFontFaceEntry* pick = nullptr;
        int best = 0;
        for (auto& entry : entries) {
          if (!EqualsIgnoreCase(entry->Family, name) || entry->LoadFailed)
            continue;
          // A loaded font whose family name could not be read cannot be asked for by name, so
          // another face gets its chance.
          if (entry->Loaded && entry->LoadedFamily.empty())
            continue;
          // The weight distance decides within the same slant, and a wrong slant outweighs it. For
          // an upright 700, an upright 400 scores 300 and an italic 700 scores 10000, so the
          // upright 400 wins. On a tie the entry registered first stays.
          const int score = std::abs(entry->Weight - descr.Weight) + (entry->Italic != (descr.Style == 1) ? 10000 : 0);
          if (!pick || score < best) {
            pick = entry.get();
            best = score;
          }
        }
        if (pick && !pick->Loaded) {
          if (!LoadFontFace(*pick))
            pick->LoadFailed = true;
          continue;
        }
        if (pick) {
          name = pick->LoadedFamily;
          replaced = true;
        }
        break;
      }
      // The quotes taken off above go back on for names with spaces, whether the name was replaced
      // or not.
      if (name.find(' ') != std::string::npos)
        name = "\"" + name + "\"";
      if (!families.empty())
        families += ", ";
      families += name;
    }
    // Without a match the list goes to the canvas exactly as it was written.
    if (replaced)
      copy.Family = families;
  }
  if (!Canvas) {
    metrics = TQuillonFontMetrics{};
    return nullptr;
  }
  return ToContainerFont(Canvas->CreateFont(copy, metrics));
}

void TQuillonNativeContainer::DeleteFont(TQuillonFontHandle font)
{
  if (Canvas && font)
    Canvas->DeleteFont(ToCanvasFont(font));
}

// The handle is the one LoadFontFace stored in the entry's FontHandle, a canvas number in pointer
// form.
void TQuillonNativeContainer::DeleteFontFace(void* handle)
{
  if (Canvas && handle)
    Canvas->RemoveMemoryFont(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)));
}

float TQuillonNativeContainer::TextWidth(const std::string& text, TQuillonFontHandle font)
{
  return Canvas ? Canvas->TextWidth(text, ToCanvasFont(font)) : 0;
}

void TQuillonNativeContainer::DrawText(TQuillonDrawHandle /*hdc*/, const std::string& text, TQuillonFontHandle font,
                                       const TQuillonWebColor& color, const TQuillonPosition& pos)
{
  if (Canvas)
    Canvas->DrawText(text, ToCanvasFont(font), color, pos.X, pos.Y, pos.Width, pos.Height);
}

float TQuillonNativeContainer::PointsToPixels(float pt) { return Canvas ? Canvas->PointsToPixels(pt) : 0; }

void TQuillonNativeContainer::DrawListMarker(TQuillonDrawHandle /*hdc*/, const TQuillonListMarker& marker)
{
  if (!Canvas)
    return;
  const TQuillonPosition& p = marker.Pos;
  // The shorter side keeps circles round and squares square: a box of 12 by 8 gets a marker of 8
  // by 8 at its top left corner.
  const float d = std::min(p.Width, p.Height);
  switch (marker.MarkerType) {
  case ListMarkerCircle:
    Canvas->DrawEllipse(p.X, p.Y, d, d, marker.Color, 1.0f);
    break;
  case ListMarkerDisc:
    Canvas->FillEllipse(p.X, p.Y, d, d, marker.Color);
    break;
  case ListMarkerSquare:
    Canvas->FillRect(p.X, p.Y, d, d, marker.Color);
    break;
  // Every other marker type shows the index as a decimal number with a dot, such as "3.", and
  // nothing at all without a font.
  default:
    if (marker.Font)
      Canvas->DrawText(std::to_string(marker.Index) + ".", ToCanvasFont(marker.Font), marker.Color, p.X, p.Y, p.Width,
                       p.Height);
  }
}

// 1 capitalizes words, 2 gives capitals, 3 small letters, and other values leave the text alone.
// The byte length may change, since "ß" in capitals is "SS".
void TQuillonNativeContainer::TransformText(std::string& text, uint8_t transform)
{
  if (transform == 2 || transform == 3) {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    text = (transform == 2 ? s.toUpper() : s.toLower()).toStdString();
    return;
  }
  if (transform != 1)
    return;
  std::string out;
  out.reserve(text.size());
  bool atStart = true;
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    // The lead byte tells the length of the UTF-8 character: 0xC3 shifted right by 5 is 6, so two
    // bytes. A stray continuation byte counts as one, so the loop moves on in broken text too.
    size_t len = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
    // A character cut off at the end of the text must not reach past it.
    len = std::min(len, text.size() - i);
    const std::string ch = text.substr(i, len);
    i += len;
    const uint32_t cp = len == 1 ? lead : 0x80;  // any multi-byte character lies above U+0020
    // Leading white space is copied and keeps atStart set, so "  ab cd" becomes "  Ab Cd".
    if (atStart && cp > 0x20) {
      const QString s = QString::fromUtf8(ch.data(), static_cast<qsizetype>(ch.size())).toUpper();
      out += s.toStdString();
    } else {
      out += ch;
    }
    atStart = IsCapitalizeBreak(cp);
  }
  text = std::move(out);
}

// ---- URLs ----

bool TQuillonNativeContainer::IsRemoteUrl(const std::string& url)
{
  // A scheme of one letter is taken for a drive letter. Any longer one except data counts as
  // remote, "file" included, and so goes to the fetch handler instead of the disk.
  const TQuillonUrl u = TQuillonUrl::Parse(url);
  return u.Scheme.size() > 1 && !EqualsIgnoreCase(u.Scheme, "data");
}

std::string TQuillonNativeContainer::ResolveResourceUrl(const std::string& url, const std::string& baseUrl) const
{
  // Measures the leading run of characters that may form a scheme: a letter first, then also
  // digits, plus, minus and dot. With "://" right after it the address is absolute and is returned
  // unchanged.
  size_t i = 0;
  while (i < url.size()) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool later = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!(letter || (i > 0 && later)))
      break;
    ++i;
  }
  if (i > 0 && url.compare(i, 3, "://") == 0)
    return url;
  // The caller's base wins, and the container's own BaseUrl stands in when it is empty.
  const std::string& base = baseUrl.empty() ? BaseUrl : baseUrl;
  // With a web base every relative form, a leading slash or double slash included, follows the URL
  // rules. The file path rules below must therefore come after this test.
  if (base.size() > 7 && (StartsWith(base, "http://") || StartsWith(base, "https://"))) {
    TQuillonUrl result;
    ResolveUrl(result, TQuillonUrl::Parse(base), TQuillonUrl::Parse(url));
    return result.Url;
  }
  // There is no web base to take the scheme from, so https is assumed.
  if (StartsWith(url, "//"))
    return "https:" + url;
  // Rooted paths and paths with a drive letter ignore the base. They are percent-decoded because
  // they go to the file system.
  if (StartsWith(url, "/") || StartsWith(url, "\\") || (url.size() > 1 && url[1] == ':'))
    return PercentDecodePath(url);
  if (!base.empty()) {
    // The base names a file or a folder with a closing separator, and what follows the last
    // separator is dropped: "pages/a.html" with "img/x%20y.png" gives "pages/img/x y.png".
    const size_t sep = base.find_last_of("/\\");
    const std::string dir = sep == std::string::npos ? std::string() : base.substr(0, sep + 1);
    return dir + PercentDecodePath(url);
  }
  return PercentDecodePath(url);
}

// Gives the key shared by AnimatedImages, Images and FailedUrls. Names of added images (#) and of
// resources (@) do not depend on the base, so they are kept as written.
std::string TQuillonNativeContainer::ImageKey(const std::string& url, const std::string& baseUrl) const
{
  if (url.size() >= 2 && (url[0] == '#' || url[0] == '@'))
    return url;
  return ResolveResourceUrl(url, baseUrl);
}

// ---- images ----

TQuillonImageKind TQuillonNativeContainer::SniffImageKind(std::istream& stream)
{
  // Looks at the first 12 bytes and goes back to where the stream stood, so the caller can hand it
  // straight to a decoder.
  uint8_t b[12] = {};
  const std::streampos start = stream.tellg();
  stream.read(reinterpret_cast<char*>(b), 12);
  const std::streamsize got = stream.gcount();
  // A file shorter than 12 bytes sets the fail state, and seekg would then do nothing.
  stream.clear();
  if (start != std::streampos(-1))
    stream.seekg(start);
  if (got < 4)
    return ikUnknown;
  if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
    return ikPng;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
    return ikJpeg;
  if (b[0] == 'B' && b[1] == 'M')
    return ikBmp;
  if (std::memcmp(b, "GIF8", 4) == 0)
    return ikGif;
  // An XML declaration, or a byte-order mark followed by "<", is enough to count as SVG. Text that
  // starts with a space or a comment is not recognized.
  if (std::memcmp(b, "<svg", 4) == 0 || std::memcmp(b, "<?xm", 4) == 0 ||
      (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF && b[3] == '<'))
    return ikSvg;
  // RIFF also holds other formats, so the name at offset 8 must match as well, which takes the
  // full 12 bytes.
  if (got == 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0)
    return ikWebP;
  return ikUnknown;
}

// Frees the frames' canvas images and empties the list, so a second call finds nothing left to
// free.
void TQuillonNativeContainer::FreeAnimation(TQuillonAnimatedImage& animation)
{
  if (Canvas)
    for (const TQuillonAnimFrame& frame : animation.Frames)
      if (frame.Image)
        Canvas->FreeImage(frame.Image);
  animation.ClearFrames();
}

// Answers true only if the animation was stored under the key. With false, a handle other than 0
// is a still picture that now belongs to the caller. The callers here go by the handle and ignore
// the answer.
bool TQuillonNativeContainer::DecodeAnimation(std::istream& stream, const std::string& key, TQuillonImageHandle& handle)
{
  handle = 0;
  const std::streampos start = stream.tellg();
  std::unique_ptr<TQuillonAnimatedImage> animation(Canvas->LoadAnimatedImage(&stream));
  if (!animation) {
    // Rewinds so that the caller can still try the stream as a still picture.
    stream.clear();
    stream.seekg(start);
    return false;
  }
  if (animation->GetFrameCount() > 1 && !key.empty()) {
    // The first frame's handle is lent out, and the stored animation goes on owning it.
    handle = animation->GetFrame(0).Image;
    TQuillonAnimatedImage* raw = animation.get();
    if (auto old = AnimatedImages.find(key); old != AnimatedImages.end()) {
      std::unique_ptr<TQuillonAnimatedImage> previous = std::move(old->second);
      AnimatedImages.erase(old);
      // A cursor may still be playing the animation that had this key, so it is not simply
      // deleted.
      RetireOrFree(std::move(previous));
    }
    AnimatedImages[key] = std::move(animation);
    // The event comes after the animation is stored, so a handler that looks the key up already
    // finds it.
    if (OnAnimatedImageLoaded)
      OnAnimatedImageLoaded(this, key, raw);
    return true;
  }
  if (animation->GetFrameCount() > 0)
    handle = animation->GetFrame(0).Image;
  // With one frame or without a key, only the first frame is handed on and the others are freed
  // here.
  for (int32_t i = 1; i < animation->GetFrameCount(); ++i)
    if (animation->GetFrame(i).Image)
      Canvas->FreeImage(animation->GetFrame(i).Image);
  return false;
}

// Decodes from the start of the stream whatever its position, and answers 0 for an empty stream or
// without a canvas. The key matters only for animations, which are stored under it.
TQuillonImageHandle TQuillonNativeContainer::DecodeImageStream(std::istream& stream, const std::string& key)
{
  if (!Canvas || !stream)
    return 0;
  stream.clear();
  stream.seekg(0, std::ios::end);
  const std::streamoff size = stream.tellg();
  stream.seekg(0);
  if (size <= 0)
    return 0;
  if (SniffImageKind(stream) != ikSvg) {
    // Each probe reads ahead and may hit the end, so the state is cleared and the stream rewound
    // before the next one.
    const bool animated = IsGifStream(stream) || (stream.clear(), stream.seekg(0), IsApngStream(stream)) ||
                          (stream.clear(), stream.seekg(0), IsAnimatedWebPStream(stream));
    stream.clear();
    stream.seekg(0);
    if (animated) {
      TQuillonImageHandle handle = 0;
      DecodeAnimation(stream, key, handle);
      // If the animation decoder gives nothing, the same bytes are tried as a still picture below.
      if (handle)
        return handle;
    }
    stream.clear();
    stream.seekg(0);
    return Canvas->LoadImageFromStream(stream);
  }
  std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  return Canvas->LoadSvgImage(bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool TQuillonNativeContainer::ReadResource(const std::string& name, TMemoryStream& stream)
{
  // Resource names are matched without regard to case: as written, then in capitals, then in
  // small letters (the program's resources are entered in capitals).
  std::span<const uint8_t> bytes;
  if (!FindResourceBytes(name, bytes) && !FindResourceBytes(UpperCase(name), bytes) &&
      !FindResourceBytes(LowerCase(name), bytes))
    return false;
  // A resource that exists but is empty still counts as found, and the stream then stays empty.
  if (!bytes.empty())
    stream.WriteBuffer(bytes.data(), bytes.size());
  return true;
}

// The handler has to fill the stream before it returns, because the result is read right after the
// call. Success without any bytes counts as failure.
bool TQuillonNativeContainer::FetchInto(const std::string& url, TMemoryStream& stream)
{
  if (!OnFetchUrl)
    return false;
  bool success = false;
  OnFetchUrl(this, url, stream, success);
  return success && stream.Size() > 0;
}

// The handle belongs to the container: it stays valid until the image is removed, replaced or
// cleared or the container goes, and callers must not free it. 0 means there is no picture now,
// and a later call may try again.
TQuillonImageHandle TQuillonNativeContainer::LoadImage(const std::string& url, const std::string& baseUrl)
{
  const std::string key = ImageKey(url, baseUrl);
  if (auto a = AnimatedImages.find(key); a != AnimatedImages.end() && a->second->GetFrameCount() > 0)
    return a->second->GetFrame(0).Image;
  if (auto i = Images.find(key); i != Images.end())
    return i->second;
  const uint64_t now = NowTick();
  if (auto f = FailedUrls.find(key); f != FailedUrls.end()) {
    // The distance is taken in both directions because an unsigned difference would wrap if the
    // clock stepped back. After a failure at 10000, a call at 12000 gives up at once and one at
    // 15000 tries again.
    const uint64_t since = now >= f->second ? now - f->second : f->second - now;
    if (since < FailedRetryMs)
      return 0;
  }
  // Leaves before a failure is noted, so the image can load as soon as there is a canvas.
  if (!Canvas)
    return 0;
  TQuillonImageHandle handle = 0;
  if (url.size() >= 2 && url[0] == '#') {
    if (auto p = PendingImages.find(key); p != PendingImages.end()) {
      std::istringstream in(StreamBytes(*p->second));
      handle = DecodeImageStream(in, key);
      // The bytes are dropped after the first attempt, even a failed one. From then on the decoded
      // picture is the only copy, which is why ClearImages spares these names.
      PendingImages.erase(p);
    }
  } else if (url.size() >= 2 && url[0] == '@') {
    TMemoryStream bytes;
    if (ReadResource(url.substr(1), bytes)) {
      std::istringstream in(StreamBytes(bytes));
      // The empty key keeps an animated resource out of AnimatedImages, so it shows as a still of
      // its first frame.
      handle = DecodeImageStream(in, "");
    }
  } else if (url.size() >= 6 && StartsWith(url, "data:")) {
    std::unique_ptr<TMemoryStream> data;
    // Decodes the address as given, because the key may have been percent-decoded or joined to the
    // base folder.
    if (DecodeDataUri(url, data) && data) {
      std::istringstream in(StreamBytes(*data));
      handle = DecodeImageStream(in, key);
    }
  } else if (IsRemoteUrl(key)) {
    TMemoryStream bytes;
    if (FetchInto(key, bytes)) {
      std::istringstream in(StreamBytes(bytes));
      handle = DecodeImageStream(in, key);
    }
  } else {
    try {
      std::string bytes;
      if (ReadFileBytes(key, bytes) && !bytes.empty()) {
        std::istringstream in(bytes);
        // Only animations and WebP files are decoded from the bytes read here. Other files leave
        // the handle at 0 and go to the canvas's path loader below.
        const bool animated = IsGifStream(in) || (in.clear(), in.seekg(0), IsApngStream(in)) ||
                              (in.clear(), in.seekg(0), IsAnimatedWebPStream(in));
        in.clear();
        in.seekg(0);
        if (animated)
          DecodeAnimation(in, key, handle);
        else if (SniffImageKind(in) == ikWebP)
          handle = DecodeImageStream(in, key);
      }
    } catch (...) {
      // An unreadable or undecodable file gets the canvas's own loader below.
      handle = 0;
    }
    if (!handle)
      handle = Canvas->LoadImageFromPath(key);
  }
  if (handle) {
    FailedUrls.erase(key);
    // A cached animation already owns its first frame. Listing the handle in Images too would free
    // it twice.
    if (!AnimatedImages.contains(key))
      Images[key] = handle;
  } else {
    // The time was taken before the attempt, so a slow fetch uses up part of the waiting time.
    FailedUrls[key] = now;
  }
  return handle;
}

void TQuillonNativeContainer::GetImageSize(const std::string& url, const std::string& baseUrl, TQuillonSizeF& size)
{
  size = TQuillonSizeF{};
  if (const TQuillonImageHandle image = LoadImage(url, baseUrl))
    Canvas->GetImageSize(image, size.Width, size.Height);
}

// Without a picture the size and ratio are 0 and hasRatio is false.
void TQuillonNativeContainer::GetImageSizeEx(const std::string& url, const std::string& baseUrl, TQuillonSizeF& size,
                                             bool& hasRatio, float& ratio)
{
  size = TQuillonSizeF{};
  hasRatio = false;
  ratio = 0;
  if (const TQuillonImageHandle image = LoadImage(url, baseUrl)) {
    Canvas->GetImageSize(image, size.Width, size.Height);
    hasRatio = Canvas->TryGetImageAspectRatio(image, ratio);
  }
}

void TQuillonNativeContainer::DrawImage(TQuillonDrawHandle /*hdc*/, const TQuillonBackgroundLayerPaint& layer,
                                        const std::string& url, const std::string& baseUrl, TQuillonImageHandle image,
                                        double time)
{
  if (!Canvas)
    return;
  // Callers may pass a handle they already hold, and 0 means load by address.
  if (image == 0)
    image = LoadImage(url, baseUrl);
  if (image == 0)
    return;
  // One cached SVG serves every element that shows the same address, so its time has to be set
  // anew before each drawing.
  if (TQuillonSvgRendererBase* svg = Canvas->GetImageObject(image))
    svg->SetAnimationTime(time);
  // The layer's tile: one copy of the picture at its painted position and size.
  const TQuillonPosition& tile = layer.Box;
  if (tile.Width <= 0 || tile.Height <= 0)
    return;
  // 0 repeats both ways, 1 only across, 2 only down, and other values draw a single tile.
  const bool repeatX = layer.Repeat == 0 || layer.Repeat == 1;
  const bool repeatY = layer.Repeat == 0 || layer.Repeat == 2;
  const TQuillonPosition& clip = layer.ClipBox;
  const TQuillonBorderRadiuses& r = layer.Radii;
  Canvas->Save();
  Canvas->PushClipRect(clip, r);
  // Rounded corners get a path clip on top of the rectangle clip. The path runs clockwise from the
  // top left.
  if (r.TopLeftX != 0 || r.TopLeftY != 0 || r.TopRightX != 0 || r.TopRightY != 0 || r.BottomRightX != 0 ||
      r.BottomRightY != 0 || r.BottomLeftX != 0 || r.BottomLeftY != 0) {
    const float x0 = clip.X, y0 = clip.Y, x1 = clip.Right(), y1 = clip.Bottom();
    // For a radius of 10 the control points lie about 4.48 from the corner, which brings the curve
    // very close to a quarter circle.
    const float k = CornerHandle;
    Canvas->BeginPath();
    Canvas->MoveTo(x0 + r.TopLeftX, y0);
    Canvas->LineTo(x1 - r.TopRightX, y0);
    Canvas->CubicTo(x1 - r.TopRightX * k, y0, x1, y0 + r.TopRightY * k, x1, y0 + r.TopRightY);
    Canvas->LineTo(x1, y1 - r.BottomRightY);
    Canvas->CubicTo(x1, y1 - r.BottomRightY * k, x1 - r.BottomRightX * k, y1, x1 - r.BottomRightX, y1);
    Canvas->LineTo(x0 + r.BottomLeftX, y1);
    Canvas->CubicTo(x0 + r.BottomLeftX * k, y1, x0, y1 - r.BottomLeftY * k, x0, y1 - r.BottomLeftY);
    Canvas->LineTo(x0, y0 + r.TopLeftY);
    Canvas->CubicTo(x0, y0 + r.TopLeftY * k, x0 + r.TopLeftX * k, y0, x0 + r.TopLeftX, y0);
    Canvas->ClosePath();
    Canvas->PushPathClip(0);
  }
  if (!repeatX && !repeatY) {
    Canvas->DrawImage(image, tile.X, tile.Y, tile.Width, tile.Height);
  } else {
    // An axis that repeats is filled across the clip box, the other keeps the tile's extent. With
    // Repeat 1, a 20 by 20 tile at (5, 5) and a clip box of 100 by 50 at (0, 0), the area starts
    // at (0, 5) and measures 100 by 20.
    const float ax = repeatX ? clip.X : tile.X, aw = repeatX ? clip.Width : tile.Width;
    const float ay = repeatY ? clip.Y : tile.Y, ah = repeatY ? clip.Height : tile.Height;
    Canvas->DrawImageRect(image, tile.X, tile.Y, tile.Width, tile.Height, ax, ay, aw, ah);
  }
  Canvas->Restore();
}

// Only looks the animation up and does not load it, so the answer is null until LoadImage has
// decoded one under this key. The container keeps ownership.
TQuillonAnimatedImage* TQuillonNativeContainer::GetAnimatedImage(const std::string& url, const std::string& baseUrl)
{
  const auto a = AnimatedImages.find(ImageKey(url, baseUrl));
  return a == AnimatedImages.end() ? nullptr : a->second.get();
}

TQuillonAnimationCursorBase* TQuillonNativeContainer::StartAnimation(TQuillonElement* el, TQuillonAnimatedImage* image)
{
  return image && OnStartAnimation ? OnStartAnimation(this, el, image) : nullptr;
}

void TQuillonNativeContainer::StopAnimation(TQuillonAnimationCursorBase* cursor)
{
  if (cursor && OnStopAnimation)
    OnStopAnimation(this, cursor);
}

// Without a handler the base class decides, unlike StartAnimation, which answers null.
TQuillonAnimationCursorBase* TQuillonNativeContainer::StartTimedAnimation(TQuillonElement* el,
                                                                          TQuillonSvgAnimTimeline* timeline)
{
  if (OnStartTimedAnimation)
    return OnStartTimedAnimation(this, el, timeline);
  return TQuillonContainer::StartTimedAnimation(el, timeline);
}

// Loads the picture if needed. The caller owns the returned timeline, and pictures without an SVG
// renderer give null.
TQuillonSvgAnimTimeline* TQuillonNativeContainer::GetSvgAnimationTimeline(const std::string& url,
                                                                          const std::string& baseUrl)
{
  const TQuillonImageHandle image = LoadImage(url, baseUrl);
  if (!image)
    return nullptr;
  if (TQuillonSvgRendererBase* svg = Canvas->GetImageObject(image))
    return svg->CreateAnimationTimeline().release();
  return nullptr;
}

// Takes ownership. An animation in use waits in RetiredAnimations so that its cursor keeps valid
// frames, and without a handler to ask it is freed at once.
void TQuillonNativeContainer::RetireOrFree(std::unique_ptr<TQuillonAnimatedImage> animation)
{
  if (!animation)
    return;
  if (OnIsAnimationInUse && OnIsAnimationInUse(animation.get())) {
    RetiredAnimations.push_back(std::move(animation));
    return;
  }
  FreeAnimation(*animation);
}

// Runs from RemoveImage, ClearImages and the destructor, so a retired animation can outlast its
// last use until one of those is called.
void TQuillonNativeContainer::SweepRetiredAnimations(bool force)
{
  // Going backwards keeps the indexes still to be visited right when an entry is erased.
  for (size_t i = RetiredAnimations.size(); i-- > 0;) {
    TQuillonAnimatedImage* a = RetiredAnimations[i].get();
    if (force || !OnIsAnimationInUse || !OnIsAnimationInUse(a)) {
      FreeAnimation(*a);
      RetiredAnimations.erase(RetiredAnimations.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

// Copies the bytes, so the caller may drop the stream afterwards. Decoding waits until LoadImage
// first needs the picture.
void TQuillonNativeContainer::AddImage(const std::string& name, TStream& stream)
{
  // Without this a picture already decoded under the same name would still be found first and hide
  // the new one.
  RemoveImage(name);
  auto copy = std::make_unique<TMemoryStream>();
  const std::string bytes = StreamBytes(stream);
  if (!bytes.empty())
    copy->WriteBuffer(bytes.data(), bytes.size());
  copy->SetPosition(0);
  PendingImages["#" + name] = std::move(copy);
  // A document may have asked for this name before it was added, and the noted failure would keep
  // the image away for up to five seconds. All other failed addresses may be tried again as well.
  FailedUrls.clear();
}

void TQuillonNativeContainer::RemoveImage(const std::string& name)
{
  const std::string key = "#" + name;
  SweepRetiredAnimations(false);
  if (auto a = AnimatedImages.find(key); a != AnimatedImages.end()) {
    // The entry leaves the map before the in-use handler runs, so a lookup during that call no
    // longer finds it.
    std::unique_ptr<TQuillonAnimatedImage> animation = std::move(a->second);
    AnimatedImages.erase(a);
    RetireOrFree(std::move(animation));
  }
  if (auto i = Images.find(key); i != Images.end()) {
    if (Canvas)
      Canvas->FreeImage(i->second);
    Images.erase(i);
  }
  PendingImages.erase(key);
}

// Drops what can be loaded again from its address. Added images (#) stay, because their source
// bytes are gone once decoded. Cached style sheets are not touched.
void TQuillonNativeContainer::ClearImages()
{
  FailedUrls.clear();
  for (auto i = Images.begin(); i != Images.end();) {
    if (StartsWith(i->first, "#")) {
      ++i;
      continue;
    }
    if (Canvas)
      Canvas->FreeImage(i->second);
    i = Images.erase(i);
  }
  for (auto a = AnimatedImages.begin(); a != AnimatedImages.end();) {
    if (StartsWith(a->first, "#")) {
      ++a;
      continue;
    }
    std::unique_ptr<TQuillonAnimatedImage> animation = std::move(a->second);
    a = AnimatedImages.erase(a);
    // Elements may still be playing these, so they are retired where needed instead of being freed
    // outright.
    RetireOrFree(std::move(animation));
  }
  SweepRetiredAnimations(false);
}

// ---- style sheets and fonts ----

void TQuillonNativeContainer::ImportCss(std::string& text, const std::string& url, std::string& baseUrl)
{
  // baseUrl goes in as the base of the importing sheet and comes out as the base for addresses
  // inside the imported one. If loading fails, text is empty and baseUrl keeps its value.
  const std::string key = ResolveResourceUrl(url, baseUrl);
  if (auto c = CssCache.find(key); c != CssCache.end()) {
    text = c->second.Text;
    baseUrl = c->second.BaseUrl;
    return;
  }
  text.clear();
  if (IsRemoteUrl(key)) {
    TMemoryStream bytes;
    if (FetchInto(key, bytes)) {
      text = SheetText(StreamBytes(bytes));
      const TQuillonUrl u = TQuillonUrl::Parse(key);
      std::string dir;
      // The new base keeps scheme, authority and the directory of the path, and drops the file
      // name, query and fragment.
      ExtractUrlDirectory(dir, u.Path);
      TQuillonUrl base;
      TQuillonUrl::FromParts(base, u.Scheme, u.Authority, dir, "", "");
      baseUrl = base.Url;
      // An empty answer is not cached, so the next import asks the handler again. A local file is
      // cached even when empty.
      if (!text.empty())
        CssCache[key] = {text, baseUrl};
    }
    return;
  }
  std::string bytes;
  if (ReadFileBytes(key, bytes)) {
    text = SheetText(bytes);
    const size_t sep = key.find_last_of("/\\");
    // Keeps the closing separator, as ResolveResourceUrl expects of a folder. A bare file name
    // gives an empty base, for which that method uses BaseUrl.
    baseUrl = sep == std::string::npos ? std::string() : key.substr(0, sep + 1);
    CssCache[key] = {text, baseUrl};
  }
}

// Tries the sources in their order and stops at the first one the canvas accepts.
bool TQuillonNativeContainer::LoadFontFace(TQuillonFontFaceEntry& entry)
{
  for (const TQuillonFontFaceSrc& src : entry.Sources) {
    // Sources that name another format are passed over without being fetched, and those without a
    // format are tried.
    if (!src.Format.empty() && src.Format != "truetype")
      continue;
    const std::string url = ResolveResourceUrl(src.Url, entry.BaseUrl);
    std::string bytes;
    bool ok = false;
    try {
      if (IsRemoteUrl(url) && OnFetchUrl) {
        TMemoryStream stream;
        ok = FetchInto(url, stream);
        if (ok)
          bytes = StreamBytes(stream);
      } else {
        ok = ReadFileBytes(url, bytes) && !bytes.empty();
      }
    } catch (const std::exception&) {
      // A source that raises an error counts as failed, and the next one gets its turn.
      ok = false;
    }
    if (!ok || bytes.empty() || !Canvas)
      continue;
    uint64_t handle = 0;
    if (Canvas->AddMemoryFont(bytes.data(), static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX)), handle)) {
      entry.Loaded = true;
      entry.FontHandle = reinterpret_cast<void*>(static_cast<uintptr_t>(handle));
      // The canvas knows the font by the name in its own data, which may differ from the family
      // the style sheet gives it. CreateFont puts this name into the family list.
      entry.LoadedFamily = ReadFontFamilyName(bytes.data(), bytes.size());
      return true;
    }
  }
  // This lasts: CreateFont passes over the entry from now on, so its sources are not fetched for
  // every font.
  entry.LoadFailed = true;
  return false;
}

// ---- drawing ----

void TQuillonNativeContainer::DrawSolidFill(TQuillonDrawHandle /*hdc*/, const TQuillonBackgroundLayerPaint& layer,
                                            const TQuillonWebColor& color)
{
  // A fully transparent colour would leave no trace, so the clip work is saved.
  if (!Canvas || color.A == 0)
    return;
  Canvas->Save();
  Canvas->PushClipRect(layer.ClipBox, layer.Radii);
  Canvas->FillBackgroundColor(layer.Box.X, layer.Box.Y, layer.Box.Width, layer.Box.Height, layer.Radii, color);
  Canvas->Restore();
}

namespace {

// The area a gradient layer covers: its origin box, run on over the whole clip box in the
// directions it repeats in, so that the background reaches under the border up to the clip's
// (rounded) edge. Beyond the origin box the gradient keeps its end colours.
TQuillonPosition GradientArea(const TQuillonBackgroundLayerPaint& layer)
{
  // With repetition only across, the area takes its left edge and width from the clip box and its
  // top and height from the origin box.
  const TQuillonPosition& o = layer.OriginBox;
  const TQuillonPosition& clip = layer.ClipBox;
  const bool repeatX = layer.Repeat == 0 || layer.Repeat == 1;
  const bool repeatY = layer.Repeat == 0 || layer.Repeat == 2;
  return TQuillonPosition::Create(repeatX ? clip.X : o.X, repeatY ? clip.Y : o.Y, repeatX ? clip.Width : o.Width,
                                  repeatY ? clip.Height : o.Height);
}

}  // namespace

void TQuillonNativeContainer::DrawLinearGradient(TQuillonDrawHandle /*hdc*/, const TQuillonBackgroundLayerPaint& layer,
                                                 const TQuillonGradientBase& gradient)
{
  // The cast gives null for a gradient of another kind, and nothing is painted then.
  const auto* g = dynamic_cast<const TQuillonLinearGradientLayer*>(&gradient);
  if (!Canvas || !g)
    return;
  // The clip rounds the corners; the area itself is square.
  const TQuillonPosition a = GradientArea(layer);
  Canvas->Save();
  Canvas->PushClipRect(layer.ClipBox, layer.Radii);
  Canvas->FillLinearGradient(a.X, a.Y, a.Width, a.Height, TQuillonBorderRadiuses{}, g);
  Canvas->Restore();
}

void TQuillonNativeContainer::DrawRadialGradient(TQuillonDrawHandle /*hdc*/, const TQuillonBackgroundLayerPaint& layer,
                                                 const TQuillonGradientBase& gradient)
{
  const auto* g = dynamic_cast<const TQuillonRadialGradientLayer*>(&gradient);
  if (!Canvas || !g)
    return;
  // The clip rounds the corners; the area itself is square.
  const TQuillonPosition a = GradientArea(layer);
  Canvas->Save();
  Canvas->PushClipRect(layer.ClipBox, layer.Radii);
  Canvas->FillRadialGradient(a.X, a.Y, a.Width, a.Height, TQuillonBorderRadiuses{}, g);
  Canvas->Restore();
}

void TQuillonNativeContainer::DrawConicGradient(TQuillonDrawHandle /*hdc*/, const TQuillonBackgroundLayerPaint& layer,
                                                const TQuillonGradientBase& gradient)
{
  const auto* g = dynamic_cast<const TQuillonConicGradientLayer*>(&gradient);
  if (!Canvas || !g)
    return;
  // The clip rounds the corners; the area itself is square.
  const TQuillonPosition a = GradientArea(layer);
  Canvas->Save();
  Canvas->PushClipRect(layer.ClipBox, layer.Radii);
  Canvas->FillConicGradient(a.X, a.Y, a.Width, a.Height, TQuillonBorderRadiuses{}, g);
  Canvas->Restore();
}

void TQuillonNativeContainer::DrawBorders(TQuillonDrawHandle /*hdc*/, const TQuillonBorders& borders,
                                          const TQuillonPosition& pos, bool root)
{
  if (Canvas)
    Canvas->DrawBorders(borders, pos, root);
}

void TQuillonNativeContainer::SetCaption(const std::string& caption)
{
  // Stored before the event, so a handler that reads Caption sees the new text.
  Caption = caption;
  if (OnCaptionChange)
    OnCaptionChange(this);
}

void TQuillonNativeContainer::OnAnchorClick(const std::string& url, TQuillonElement* el)
{
  if (OnAnchorClickEvent)
    OnAnchorClickEvent(this, el, url);
}

bool TQuillonNativeContainer::OnElementClick(TQuillonElement* el)
{
  return OnElementClickEvent ? OnElementClickEvent(this, el) : false;
}

void TQuillonNativeContainer::PushOpacity(float opacity)
{
  if (Canvas)
    Canvas->PushOpacity(opacity);
}

// Closes the layer that PushOpacity opened, so the two calls must come in pairs.
void TQuillonNativeContainer::PopOpacity()
{
  if (Canvas)
    Canvas->PopLayer();
}

// The state is saved before the clip is set because PopClip restores it. SaveState and
// RestoreState use the same canvas calls, so all these pairs must be nested properly and not
// overlap.
void TQuillonNativeContainer::PushClip(const TQuillonPosition& pos, const TQuillonBorderRadiuses& radii)
{
  if (!Canvas)
    return;
  Canvas->Save();
  Canvas->PushClipRect(pos, radii);
}

void TQuillonNativeContainer::PopClip()
{
  if (Canvas)
    Canvas->Restore();
}

void TQuillonNativeContainer::SaveState()
{
  if (Canvas)
    Canvas->Save();
}

void TQuillonNativeContainer::RestoreState()
{
  if (Canvas)
    Canvas->Restore();
}

void TQuillonNativeContainer::ConcatTransform(float a, float b, float c, float d, float e, float f)
{
  if (Canvas)
    Canvas->ConcatTransform(a, b, c, d, e, f);
}

// Without a canvas the answer is false.
bool TQuillonNativeContainer::SupportsTransforms() { return Canvas && Canvas->SupportsTransforms(); }

void TQuillonNativeContainer::FillRect(TQuillonDrawHandle /*hdc*/, const TQuillonPosition& pos,
                                       const TQuillonWebColor& color)
{
  if (Canvas)
    Canvas->FillRect(pos.X, pos.Y, pos.Width, pos.Height, color);
}

void TQuillonNativeContainer::DrawLine(TQuillonDrawHandle /*hdc*/, float x1, float y1, float x2, float y2,
                                       const TQuillonWebColor& color, float width, uint8_t style)
{
  if (Canvas)
    Canvas->DrawLine(x1, y1, x2, y2, color, width, style);
}

// ---- viewport and media ----

void TQuillonNativeContainer::GetClientRect(TQuillonPosition& rect)
{
  rect = TQuillonPosition::Create(0, 0, ClientWidth, ClientHeight);
}

bool TQuillonNativeContainer::IsDarkColor(uint8_t r, uint8_t g, uint8_t b)
{
  // Weighs the channels by how bright they look. Pure green gives 0.72 and is light, pure red
  // gives 0.21 and is dark, and among greys 127 is still dark and 128 is light.
  const double l = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0;
  return l < 0.5;
}

bool TQuillonNativeContainer::IsDarkDesktop()
{
  // Without a graphical session (no application, or a platform that shows nothing) the answer is
  // light, so offscreen pictures do not depend on the desktop's theme.
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // The cast also gives null for a console application, which has no palette to ask.
  if (!app)
    return false;
  const QString platform = QGuiApplication::platformName();
  if (platform == "offscreen" || platform == "minimal")
    return false;
  // The window background stands for the whole theme: a dark one means a dark desktop.
  const QColor c = QGuiApplication::palette().color(QPalette::Window);
  return IsDarkColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

void TQuillonNativeContainer::GetMediaFeatures(TQuillonMediaFeatures& features)
{
  features.Clear();
  features.MediaType = 3;
  // The device size is reported as the client area too, so queries on either follow the view and
  // not the screen.
  features.Width = features.DeviceWidth = ClientWidth;
  features.Height = features.DeviceHeight = ClientHeight;
  features.Color = 8;
  features.ColorIndex = 0;
  features.Monochrome = 0;
  // Fixed, whatever the real density of the screen or canvas.
  features.Resolution = 96.0f;
  switch (ColorScheme) {
  case TQuillonColorScheme::qcsLight:
    features.PrefersDark = 0;
    break;
  case TQuillonColorScheme::qcsDark:
    features.PrefersDark = 1;
    break;
  default:
    // Only without an explicit light or dark scheme is the desktop asked, and it is asked anew on
    // each call, so a changed theme shows at the next query.
    features.PrefersDark = IsDarkDesktop() ? 1 : 0;
  }
}

void TQuillonNativeContainer::GetLanguage(std::string& language, std::string& culture)
{
  // Fixed to English without a culture. The system's locale is not consulted.
  language = "en";
  culture.clear();
}
