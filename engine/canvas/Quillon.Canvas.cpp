/*
 * Supplies what a canvas can do without knowing its drawing backend: shared fonts with cached text
 * widths, image tiling, image and animation loading, and saving the target as PNG or BMP. These
 * helpers end in virtual calls that a backend implements, such as CreateFont, MeasureText,
 * DrawImage, CreateImageFromBits and LockTargetBits. The remaining virtual calls get defaults that
 * do nothing, report failure or forward to a simpler call, and the helpers read such a failure as
 * a cue to take another way or to stop.
 */
#include "Quillon.Canvas.h"

#include "Quillon.AnimatedImage.h"
#include "Quillon.ApngDecode.h"
#include "Quillon.GifDecode.h"
#include "Quillon.WebPDecode.h"

#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>

namespace {

// Atomic, so canvases made on different threads still get distinct Ids. The first one gets 1, as
// the constructor increments before reading.
std::atomic<int32_t> g_canvasIds{0};

void PutLe16(TBytes& b, uint32_t v)
{
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void PutLe32(TBytes& b, uint32_t v)
{
  PutLe16(b, v & 0xFFFF);
  PutLe16(b, v >> 16);
}

void PutBe32(TBytes& b, uint32_t v)
{
  b.push_back(static_cast<uint8_t>(v >> 24));
  b.push_back(static_cast<uint8_t>(v >> 16));
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

// The length counts the data alone, while the CRC covers the type and the data but not the length.
// IHDR with its 13 data bytes thus takes 4 + 4 + 13 + 4 = 25 bytes.
void PutPngChunk(TBytes& out, const char type[4], const TBytes& data)
{
  PutBe32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  PutBe32(out, static_cast<uint32_t>(crc));
}

// 8-bit straight RGBA rows, each behind filter byte 0, deflated with zlib framing.
bool EncodePng(const uint8_t* bits, int32_t width, int32_t height, int32_t stride, TBytes& out)
{
  TBytes raw;
  raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 4 + 1));
  for (int32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    const uint8_t* row = bits + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * 4;
      uint8_t b = p[0], g = p[1], r = p[2];
      const uint8_t a = p[3];
      // PNG stores straight alpha, so premultiplied colour is divided back out. Alpha 0 is skipped
      // to avoid dividing by zero, and 255 would change nothing. With a = 128 and c = 64 the
      // result is (64 * 255 + 64) / 128 = 128; the min holds a colour above its alpha at 255.
      if (a != 0 && a != 255) {
        auto straight = [a](uint8_t c) { return static_cast<uint8_t>(std::min(255, (c * 255 + a / 2) / a)); };
        b = straight(b);
        g = straight(g);
        r = straight(r);
      }
      raw.push_back(r);
      raw.push_back(g);
      raw.push_back(b);
      raw.push_back(a);
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  TBytes packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
    return false;
  packed.resize(packedSize);

  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  out.assign(signature, signature + 8);
  TBytes header;
  PutBe32(header, static_cast<uint32_t>(width));
  PutBe32(header, static_cast<uint32_t>(height));
  header.push_back(8);  // bits per sample
  header.push_back(6);  // RGBA
  header.push_back(0);
  header.push_back(0);
  header.push_back(0);
  PutPngChunk(out, "IHDR", header);
  PutPngChunk(out, "IDAT", packed);
  PutPngChunk(out, "IEND", {});
  return true;
}

}  // namespace

TQuillonCanvas::TQuillonCanvas() : Id(++g_canvasIds) {}

TQuillonCanvas::~TQuillonCanvas() = default;

// Must run while the derived canvas is still whole: DeleteFont ends in the virtual DoDeleteFont,
// which no longer reaches the override once the base destructor runs. DeleteFont leaves Fonts
// alone, so the walk over the map stays valid.
void TQuillonCanvas::BeforeDestruction()
{
  for (auto& entry : Fonts)
    DeleteFont(entry.second.Handle);
  Fonts.clear();
}

TQuillonFontHandle TQuillonCanvas::GetFont(const TQuillonFontDescription& description, TQuillonFontMetrics& metrics)
{
  const std::string key = description.GetKey();
  auto it = Fonts.find(key);
  if (it != Fonts.end()) {
    metrics = it->second.Metrics;
    return it->second.Handle;
  }
  TQuillonFontMetrics made;
  const TQuillonFontHandle handle = CreateFont(description, made);
  if (handle != 0)
    Fonts[key] = TQuillonSharedFont{handle, made};
  metrics = made;
  return handle;
}

// The cached widths go with the font, because a later font given the same handle would otherwise
// be measured with them.
void TQuillonCanvas::DeleteFont(TQuillonFontHandle font)
{
  TextWidthCaches.erase(font);
  DoDeleteFont(font);
}

float TQuillonCanvas::TextWidth(std::string_view text, TQuillonFontHandle font)
{
  auto& cache = TextWidthCaches[font];
  std::string key(text);
  auto it = cache.find(key);
  if (it != cache.end())
    return it->second;
  const float w = MeasureText(text, font);
  // A full cache is emptied as a whole, which bounds each font to 4096 texts. The check sits
  // before the insert, so the new width survives the clearing.
  if (cache.size() >= 4096)
    cache.clear();
  cache.emplace(std::move(key), w);
  return w;
}

std::unique_ptr<TQuillonSurface> TQuillonCanvas::CreateSurface(int32_t width, int32_t height)
{
  // One factor is widened to 64 bits first, since 65536 * 65536 would overflow 32 bits and could
  // slip under the limit.
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > QuillonMaxPixels)
    return nullptr;
  std::unique_ptr<TQuillonSurface> surface = DoCreateSurface(width, height);
  if (surface && surface->GetBits() == nullptr)
    surface.reset();
  return surface;
}

void TQuillonCanvas::FillRoundedRect(float x, float y, float w, float h, float radius, const TQuillonWebColor& color)
{
  TQuillonBorderRadiuses r;
  r.TopLeftX = r.TopLeftY = r.TopRightX = r.TopRightY = radius;
  r.BottomRightX = r.BottomRightY = r.BottomLeftX = r.BottomLeftY = radius;
  FillBackgroundColor(x, y, w, h, r, color);
}

void TQuillonCanvas::DrawTextAt(std::string_view text, TQuillonFontHandle font, const TQuillonWebColor& color, float x,
                                float y)
{
  DrawText(text, font, color, x, y, 1000000, 1000000);
}

// ---- Defaults ----

std::unique_ptr<TQuillonSurface> TQuillonCanvas::DoCreateSurface(int32_t, int32_t) { return nullptr; }

bool TQuillonCanvas::LockTargetBits(void*& bits, int32_t& width, int32_t& height, int32_t& stride)
{
  bits = nullptr;
  width = height = stride = 0;
  return false;
}

void TQuillonCanvas::UnlockTargetBits(void*) {}
float TQuillonCanvas::GetDeviceScale(TQuillonWindow) { return 1.0f; }
bool TQuillonCanvas::BeginDrawSurface(TQuillonSurface*, float) { return false; }
void TQuillonCanvas::EndDrawSurface() {}
void TQuillonCanvas::Clear(const TQuillonWebColor&) {}
void TQuillonCanvas::DrawSurface(TQuillonSurface*, float, float, float, float, float) {}
void TQuillonCanvas::PushOpacity(float) {}
void TQuillonCanvas::PushOpacityWithin(float opacity, float, float, float, float) { PushOpacity(opacity); }
void TQuillonCanvas::PopLayer() {}
void TQuillonCanvas::PushClip(TQuillonImageHandle, float, float, float, float) {}
void TQuillonCanvas::PopClip() {}
bool TQuillonCanvas::BeginBlend(uint8_t) { return false; }
void TQuillonCanvas::EndBlend() {}

void TQuillonCanvas::SetLineStyle(uint8_t cap, uint8_t join)
{
  LineCap = cap;
  LineJoin = join;
}

void TQuillonCanvas::SetDashes(std::span<const float> dashes, float offset)
{
  Dashes.assign(dashes.begin(), dashes.end());
  DashOffset = offset;
}

void TQuillonCanvas::ClearDashes()
{
  Dashes.clear();
  DashOffset = 0;
}

bool TQuillonCanvas::AddMemoryFont(const void*, int32_t, uint64_t& handle)
{
  handle = 0;
  return false;
}

void TQuillonCanvas::RemoveMemoryFont(uint64_t) {}

bool TQuillonCanvas::BreakLines(std::string_view, TQuillonFontHandle, float, bool, TQuillonTextEnds& ends)
{
  ends.clear();
  return false;
}

void TQuillonCanvas::DrawTextDirected(std::string_view text, TQuillonFontHandle font, const TQuillonWebColor& color,
                                      float x, float y, bool)
{
  DrawText(text, font, color, x, y, 1000000, 1000000);
}

void TQuillonCanvas::DrawTextAtBaseline(std::string_view text, TQuillonFontHandle font,
                                        const TQuillonFontMetrics& metrics, const TQuillonWebColor& color, float x,
                                        float baselineY)
{
  // Converts a baseline to the top of the text box: with baselineY 20 and Ascent 15, the text
  // starts at y 5.
  DrawText(text, font, color, x, baselineY - metrics.Ascent, 1000000, metrics.Height);
}

void TQuillonCanvas::StrokeText(std::string_view, TQuillonFontHandle, const TQuillonFontMetrics&,
                                const TQuillonWebColor&, float, float, float)
{
}

bool TQuillonCanvas::TryGetImageAspectRatio(TQuillonImageHandle, float& ratio)
{
  ratio = 0;
  return false;
}

// Covers the clip rectangle with copies of the image on a grid that passes through the origin. A
// few tiles are drawn one by one; many are first gathered into a bigger image, which a recursive
// call then tiles. Tiles are drawn whole, so edge ones can reach past the clip rectangle.
void TQuillonCanvas::DrawImageRect(TQuillonImageHandle image, float originX, float originY, float tileWidth,
                                   float tileHeight, float clipX, float clipY, float clipWidth, float clipHeight)
{
  if (image == 0)
    return;
  double tw = tileWidth, th = tileHeight;
  const double cw = clipWidth, ch = clipHeight;
  // A tile side of 0 or infinity would tile forever (or enlarge into itself); a clip side that is
  // not finite has no tile count. Neither draws anything.
  if (!std::isfinite(tw) || !std::isfinite(th) || tw <= 0 || th <= 0 || !std::isfinite(cw) || !std::isfinite(ch))
    return;
  const double nx = cw / tw + 2;
  const double ny = ch / th + 2;
  if (nx * ny > 4096) {
    // Tiles per side of the gathered cell: at most 256, and about 256 units across. A 1 x 1 tile
    // over a 1000 x 1000 clip gives nx = ny = 1002, so kx = ky = 256, and the recursive call sees
    // 256 x 256 tiles with nx near 5.9.
    const double kx = std::ceil(std::max(1.0, std::min({nx, 256.0, 256.0 / tw})));
    const double ky = std::ceil(std::max(1.0, std::min({ny, 256.0, 256.0 / th})));
    float sx = 1, sy = 1;
    GetTransformScale(sx, sy);
    // The cell is captured at the current transform's scale so that it keeps its detail when
    // enlarged, but at no less than 1, and with each side held between 1 and 4096 pixels.
    const double pw = std::ceil(std::min(4096.0, std::max(1.0, std::max(1.0, double(sx)) * kx * tw)));
    const double ph = std::ceil(std::min(4096.0, std::max(1.0, std::max(1.0, double(sy)) * ky * th)));
    // A cell of a single tile would hand the recursive call the same tile size again, and it would
    // not end.
    if (kx * ky > 1 && BeginCapture(static_cast<int32_t>(pw), static_cast<int32_t>(ph))) {
      // The size was rounded up to whole pixels, so the scale is taken from the rounded value and
      // the tiles fill the capture to its edge: 256 tiles of 0.3 span 76.8 units in 77 pixels, a
      // scale of about 1.0026.
      ConcatTransform(static_cast<float>(pw / (kx * tw)), 0, 0, static_cast<float>(ph / (ky * th)), 0, 0);
      for (int i = 0; i < static_cast<int>(ky); ++i)
        for (int j = 0; j < static_cast<int>(kx); ++j)
          DrawImage(image, static_cast<float>(j * tw), static_cast<float>(i * th), static_cast<float>(tw),
                    static_cast<float>(th));
      const TQuillonImageHandle big = EndCapture();
      if (big != 0) {
        DrawImageRect(big, originX, originY, static_cast<float>(kx * tw), static_cast<float>(ky * th), clipX, clipY,
                      clipWidth, clipHeight);
        FreeImage(big);
      }
      return;
    }
    // Reached when no capture was made. Tiles are stretched on a side that needs more than 1000 of
    // them: tw = cw / 998 makes cw / tw + 2 equal 1000. The pattern gets coarser, but the loop
    // stays bounded.
    if (nx * ny > 1000000) {
      if (nx > 1000)
        tw = cw / 998;
      if (ny > 1000)
        th = ch / 998;
      // A clip side of 0 leaves nothing to cover.
      if (!(tw > 0) || !(th > 0))
        return;
    }
  }
  // The clip's left edge as a fraction of a tile. fmod keeps the sign of its first argument, so a
  // negative phase is moved up by 1: clipX 10, originX 25 and tw 20 give -0.75, then 0.25, and the
  // first tile starts at 10 - 5 = 5.
  double fx = std::fmod((double(clipX) - originX) / tw, 1.0);
  if (fx < 0)
    fx += 1;
  double fy = std::fmod((double(clipY) - originY) / th, 1.0);
  if (fy < 0)
    fy += 1;
  const double startX = clipX - fx * tw;
  const double startY = clipY - fy * th;
  // Counted from startX, not clipX, so the part of the first tile left of the clip is included. In
  // the same example with cw 30, ceil(35 / 20) = 2 tiles cover 5 to 45.
  const int64_t cx = static_cast<int64_t>(std::ceil((cw + clipX - startX) / tw));
  const int64_t cy = static_cast<int64_t>(std::ceil((ch + clipY - startY) / th));
  for (int64_t i = 0; i < cy; ++i)
    for (int64_t j = 0; j < cx; ++j)
      DrawImage(image, static_cast<float>(startX + j * tw), static_cast<float>(startY + i * th),
                static_cast<float>(tw), static_cast<float>(th));
}

TQuillonImageHandle TQuillonCanvas::LoadImageFromStream(std::istream& stream)
{
  uint8_t* pixels = nullptr;
  int32_t w = 0, h = 0, stride = 0;
  if (!LoadImageWithReaders(&stream, pixels, w, h, stride))
    return 0;
  const TQuillonImageHandle image = CreateImageFromBits(w, h, pixels, stride);
  FreeDecodedPixels(pixels);
  return image;
}

TQuillonImageHandle TQuillonCanvas::LoadImageFromFile(const std::filesystem::path& fileName)
{
  // Only regular files: a FIFO or a device would block or never end.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec)) {
    const std::string why = ec ? ec.message() : std::string("Not a regular file");
    throw EFOpenError("Cannot open file \"" + fileName.string() + "\". " + why);
  }
  std::ifstream in(fileName, std::ios::binary);
  if (!in)
    throw EFOpenError("Cannot open file \"" + fileName.string() + "\". " + std::strerror(errno));
  return LoadImageFromStream(in);
}

TQuillonImageHandle TQuillonCanvas::LoadSvgImage(const void*, int32_t) { return 0; }
TQuillonSvgRendererBase* TQuillonCanvas::GetImageObject(TQuillonImageHandle) { return nullptr; }
// Returns null for a stream that matches none of the three formats, fails to decode or yields no
// usable frame; otherwise the caller owns the returned object. The format checks share one stream,
// so each must leave it where the next check or the decoder can start.
TQuillonAnimatedImage* TQuillonCanvas::LoadAnimatedImage(std::istream* stream)
{
  if (stream == nullptr)
    return nullptr;
  TQuillonRawAnimation raw;
  bool ok = false;
  if (IsGifStream(*stream))
    ok = DecodeGif(stream, raw);
  else if (IsApngStream(*stream))
    ok = DecodeApng(stream, raw);
  else if (IsAnimatedWebPStream(*stream))
    ok = DecodeAnimatedWebP(stream, raw);
  if (!ok)
    return nullptr;
  auto anim = std::make_unique<TQuillonAnimatedImage>();
  anim->Width = raw.Width;
  anim->Height = raw.Height;
  anim->LoopCount = raw.LoopCount;
  for (TQuillonRawAnimFrame& frame : raw.Frames) {
    const TQuillonImageHandle image = CreateImageFromBits(raw.Width, raw.Height, frame.Pixels.data(), raw.Width * 4);
    // Each frame's pixels go as soon as its image exists.
    TQuillonFramePixels().swap(frame.Pixels);
    // Frames after the first failure are dropped, and the animation keeps those already added.
    if (image == 0)
      break;
    anim->AddFrame(image, frame.Delay);
  }
  if (anim->GetFrameCount() == 0)
    return nullptr;
  return anim.release();
}
bool TQuillonCanvas::BeginCapture(int32_t, int32_t) { return false; }
TQuillonImageHandle TQuillonCanvas::EndCapture() { return 0; }

void TQuillonCanvas::GetTransformScale(float& sx, float& sy)
{
  sx = 1;
  sy = 1;
}

namespace {

// Hands the target's pixels to the writer while they are locked, and unlocks them on every way
// out. A target that gives no pixels, or a row shorter than its width, writes nothing.
template <typename Writer>
void WithTargetPixels(TQuillonCanvas& canvas, Writer write)
{
  void* bits = nullptr;
  int32_t width = 0, height = 0, stride = 0;
  if (!canvas.LockTargetBits(bits, width, height, stride))
    return;
  // Set up before the check below, so a lock that yields unusable pixels is still released; a
  // refused lock has returned earlier and needs no unlock.
  struct Unlock {
    TQuillonCanvas& canvas;
    void* bits;
    ~Unlock() { canvas.UnlockTargetBits(bits); }
  } unlock{canvas, bits};
  if (bits == nullptr || width <= 0 || height <= 0 || stride < width * 4)
    return;
  write(static_cast<const uint8_t*>(bits), width, height, stride);
}

}  // namespace

void TQuillonCanvas::SavePngToStream(TStream& stream)
{
  WithTargetPixels(*this, [&](const uint8_t* bits, int32_t width, int32_t height, int32_t stride) {
    TBytes png;
    if (EncodePng(bits, width, height, stride, png))
      stream.WriteBuffer(png.data(), png.size());
  });
}

void TQuillonCanvas::SavePngToFile(const std::filesystem::path& fileName)
{
  TSafeFileStream file(fileName);
  SavePngToStream(file);
  file.Commit();
}

void TQuillonCanvas::SaveBmpToStream(TStream& stream)
{
  WithTargetPixels(*this, [&](const uint8_t* base, int32_t width, int32_t height, int32_t stride) {
    const uint32_t imageSize = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;
    TBytes out;
    out.reserve(54 + imageSize);
    out.push_back('B');
    out.push_back('M');
    PutLe32(out, 54 + imageSize);
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe32(out, 54);
    PutLe32(out, 40);
    PutLe32(out, static_cast<uint32_t>(width));
    PutLe32(out, static_cast<uint32_t>(height));
    PutLe16(out, 1);
    PutLe16(out, 32);
    PutLe32(out, 0);
    PutLe32(out, imageSize);
    for (int i = 0; i < 4; ++i)
      PutLe32(out, 0);
    // A positive height in the header means that the bottom row comes first. Rows are copied by
    // width, which leaves out any bytes the stride adds at the end.
    for (int32_t y = height - 1; y >= 0; --y) {
      const uint8_t* row = base + static_cast<size_t>(y) * static_cast<size_t>(stride);
      out.insert(out.end(), row, row + static_cast<size_t>(width) * 4);
    }
    stream.WriteBuffer(out.data(), out.size());
  });
}

void TQuillonCanvas::SaveBmpToFile(const std::filesystem::path& fileName)
{
  TSafeFileStream file(fileName);
  SaveBmpToStream(file);
  file.Commit();
}

void TQuillonCanvas::BeginPath() {}
void TQuillonCanvas::MoveTo(float, float) {}
void TQuillonCanvas::LineTo(float, float) {}
void TQuillonCanvas::CubicTo(float, float, float, float, float, float) {}
void TQuillonCanvas::ClosePath() {}
void TQuillonCanvas::FillPath(const TQuillonWebColor&, uint8_t) {}
void TQuillonCanvas::StrokePath(const TQuillonWebColor&, float) {}
void TQuillonCanvas::FillAndStrokePath(const TQuillonWebColor&, const TQuillonWebColor&, float, uint8_t) {}
// Starting a new path is how the old one is dropped.
void TQuillonCanvas::DiscardPath() { BeginPath(); }
void TQuillonCanvas::PushPathClip(uint8_t) {}

namespace {

// Paints a gradient by clipping to the current path and filling a large rectangle. The clip is
// pushed before the gradient's transform, so the transform moves the gradient and not the path.
// Restore has to undo both, as there is no PopClip here.
template <typename Fill>
void FillGradientThroughClip(TQuillonCanvas& canvas, const TQuillonGradientBase* gradient, uint8_t fillRule, Fill fill)
{
  canvas.Save();
  canvas.PushPathClip(fillRule);
  const TQuillonBorderRadiuses none;
  if (gradient != nullptr && gradient->HasTransform) {
    const TQuillonMatrix& m = gradient->Transform;
    canvas.ConcatTransform(m.A, m.B, m.C, m.D, m.E, m.F);
    fill(-1, -1, 3, 3, none);
  } else {
    fill(-1000000, -1000000, 2000000, 2000000, none);
  }
  canvas.Restore();
}

}  // namespace

void TQuillonCanvas::FillPathLinear(const TQuillonLinearGradientLayer* gradient, uint8_t fillRule)
{
  FillGradientThroughClip(*this, gradient, fillRule,
                          [&](float x, float y, float w, float h, const TQuillonBorderRadiuses& r) {
                            FillLinearGradient(x, y, w, h, r, gradient);
                          });
}

void TQuillonCanvas::FillPathRadial(const TQuillonRadialGradientLayer* gradient, uint8_t fillRule)
{
  FillGradientThroughClip(*this, gradient, fillRule,
                          [&](float x, float y, float w, float h, const TQuillonBorderRadiuses& r) {
                            FillRadialGradient(x, y, w, h, r, gradient);
                          });
}

// Nothing is drawn, but the path is still dropped so that it does not run into the next one.
void TQuillonCanvas::StrokePathLinear(const TQuillonLinearGradientLayer*, float) { DiscardPath(); }
void TQuillonCanvas::StrokePathRadial(const TQuillonRadialGradientLayer*, float) { DiscardPath(); }
void TQuillonCanvas::ConcatTransform(float, float, float, float, float, float) {}
bool TQuillonCanvas::SupportsTransforms() { return true; }
void TQuillonCanvas::SetViewportSize(int32_t, int32_t, float) {}
void TQuillonCanvas::SetScale(float scale) { Scale = scale; }
