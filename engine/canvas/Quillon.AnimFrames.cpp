#include "Quillon.AnimFrames.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/mman.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr size_t HugePageBytes = size_t{2} << 20;
constexpr size_t PageBytes = 4096;

// 0 for buffers the heap serves; else the mapped length: whole pages, rounded on to the next
// huge page when that wastes at most an eighth.
size_t FrameMappingLength(size_t bytes)
{
  // Sizes no mapping could hold are left to the heap, which refuses them.
  if (bytes < HugePageBytes || bytes > ~size_t{0} / 2)
    return 0;
  const size_t huge = (bytes + HugePageBytes - 1) & ~(HugePageBytes - 1);
  if (huge - bytes <= bytes / 8)
    return huge;
  return (bytes + PageBytes - 1) & ~(PageBytes - 1);
}

// Division by a blended alpha as a multiplication: with m = ceil(2^32 / a), (v · m) >> 32 equals
// v div a for every v below 2^24, far above the largest blend numerator (under 2^17).
struct TBlendInverseTable {
  uint64_t Value[256] = {};
  constexpr TBlendInverseTable()
  {
    for (uint64_t a = 1; a < 256; ++a)
      Value[a] = ((uint64_t{1} << 32) + a - 1) / a;
  }
  constexpr uint64_t operator[](uint32_t a) const { return Value[a]; }
};
constexpr TBlendInverseTable BlendInverse;

#if defined(__x86_64__)
bool HasAvx2()
{
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

// x div 255 for x below 65535.
__attribute__((target("avx2"))) inline __m256i Div255Short(__m256i x)
{
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(x, 8)), _mm256_set1_epi32(1)), 8);
}

// x div 255 for x up to 255 · 65025: the short form, then one step of correction.
__attribute__((target("avx2"))) inline __m256i Div255(__m256i x)
{
  __m256i q = Div255Short(x);
  const __m256i r = _mm256_sub_epi32(x, _mm256_sub_epi32(_mm256_slli_epi32(q, 8), q));
  q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(r, _mm256_set1_epi32(254)));
  return _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), r));
}

// One colour channel of the source-over rule. The numerator stays below 2^18 and the quotient
// near 255, so a single-precision division cut toward zero gives exactly the integer quotient.
__attribute__((target("avx2"))) inline __m256i BlendChannel(__m256i dst, __m256i src, int shift, __m256i sa,
                                                            __m256i keep, __m256i half, __m256 oa)
{
  const __m256i mask = _mm256_set1_epi32(255);
  const __m256i dc = _mm256_and_si256(_mm256_srli_epi32(dst, shift), mask);
  const __m256i sc = _mm256_and_si256(_mm256_srli_epi32(src, shift), mask);
  const __m256i v =
      _mm256_add_epi32(_mm256_add_epi32(Div255(_mm256_mullo_epi32(dc, keep)), _mm256_mullo_epi32(sc, sa)), half);
  const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(v), oa));
  return _mm256_slli_epi32(_mm256_min_epu32(q, mask), shift);
}

// Blends whole groups of eight pixels; returns how many pixels it did. Where the source alpha is
// 0 the destination stays, which also covers the zero result alpha the rule leaves undivided.
__attribute__((target("avx2"))) size_t BlendRowAvx2(uint8_t* d, const uint8_t* s, size_t count)
{
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
    const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i * 4));
    const __m256i sa = _mm256_srli_epi32(src, 24), da = _mm256_srli_epi32(dst, 24);
    const __m256i keep = _mm256_mullo_epi32(da, _mm256_sub_epi32(_mm256_set1_epi32(255), sa));
    const __m256i oa = _mm256_add_epi32(sa, Div255Short(_mm256_add_epi32(keep, _mm256_set1_epi32(127))));
    const __m256i half = _mm256_srli_epi32(oa, 1);
    const __m256 oaf = _mm256_cvtepi32_ps(oa);
    __m256i out = _mm256_or_si256(BlendChannel(dst, src, 0, sa, keep, half, oaf),
                                  BlendChannel(dst, src, 8, sa, keep, half, oaf));
    out = _mm256_or_si256(out, BlendChannel(dst, src, 16, sa, keep, half, oaf));
    out = _mm256_or_si256(out, _mm256_slli_epi32(oa, 24));
    out = _mm256_blendv_epi8(out, dst, _mm256_cmpeq_epi32(sa, _mm256_setzero_si256()));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4), out);
  }
  return i;
}
#endif

}  // namespace

void* AllocFramePixelBytes(size_t bytes)
{
  const size_t length = FrameMappingLength(bytes);
  if (length == 0)
    return ::operator new(bytes);
  // Over-map by one huge page and cut the ends so the block starts on a huge-page boundary.
  void* raw = mmap(nullptr, length + HugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED)
    throw std::bad_alloc();
  const auto at = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = (at + HugePageBytes - 1) & ~uintptr_t{HugePageBytes - 1};
  if (start > at)
    munmap(raw, start - at);
  const uintptr_t tail = start + length, end = at + length + HugePageBytes;
  if (end > tail)
    munmap(reinterpret_cast<void*>(tail), end - tail);
  madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

void FreeFramePixelBytes(void* p, size_t bytes) noexcept
{
  if (p == nullptr)
    return;
  const size_t length = FrameMappingLength(bytes);
  if (length == 0)
    ::operator delete(p);
  else
    munmap(p, length);
}

bool AllocAnimationCanvas(std::vector<uint8_t>& canvas, int32_t width, int32_t height)
{
  if (width < 1 || height < 1 || static_cast<int64_t>(width) * height > QuillonAnimMaxPixels)
    return false;
  canvas.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  return true;
}

void ClearCanvasRect(std::vector<uint8_t>& canvas, int32_t canvasWidth, int32_t canvasHeight, int32_t x, int32_t y,
                     int32_t w, int32_t h)
{
  if (canvasWidth <= 0 || w <= 0 || h <= 0)
    return;
  const int64_t rows = std::min<int64_t>(canvasHeight, static_cast<int64_t>(canvas.size() / 4) / canvasWidth);
  const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(int64_t{x} + w, canvasWidth);
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(int64_t{y} + h, rows);
  if (x0 >= x1)
    return;
  for (int64_t row = y0; row < y1; ++row)
    std::memset(canvas.data() + (row * canvasWidth + x0) * 4, 0, static_cast<size_t>(x1 - x0) * 4);
}

void CopyCanvasBytes(const std::vector<uint8_t>& source, std::vector<uint8_t>& target) { target = source; }

void RestoreCanvasBytes(std::vector<uint8_t>& canvas, const std::vector<uint8_t>& saved)
{
  if (!saved.empty() && saved.size() == canvas.size())
    std::memcpy(canvas.data(), saved.data(), saved.size());
}

void BlendFrameOnto(std::vector<uint8_t>& canvas, int32_t canvasWidth, const std::vector<uint8_t>& frame, int32_t x,
                    int32_t y, int32_t w, int32_t h, bool blend)
{
  if (canvasWidth < 1 || w < 1 || h < 1)
    return;
  const int64_t canvasRows = static_cast<int64_t>(canvas.size() / 4) / canvasWidth;
  const int64_t frameRows = std::min<int64_t>(h, static_cast<int64_t>(frame.size() / 4) / w);
  const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(int64_t{x} + w, canvasWidth);
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(int64_t{y} + frameRows, canvasRows);
  for (int64_t cy = y0; cy < y1; ++cy) {
    const uint8_t* s = frame.data() + ((cy - y) * w + (x0 - x)) * 4;
    uint8_t* d = canvas.data() + (cy * canvasWidth + x0) * 4;
    if (!blend) {
      if (x1 > x0)
        std::memcpy(d, s, static_cast<size_t>(x1 - x0) * 4);
      continue;
    }
    int64_t cx = x0;
#if defined(__x86_64__)
    if (HasAvx2()) {
      const size_t done = BlendRowAvx2(d, s, static_cast<size_t>(x1 - x0));
      cx += static_cast<int64_t>(done);
      s += done * 4;
      d += done * 4;
    }
#endif
    for (; cx < x1; ++cx, s += 4, d += 4) {
      const uint32_t sa = s[3];
      if (sa == 255) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
      } else if (sa != 0) {
        const uint32_t da = d[3];
        const uint32_t oa = sa + (da * (255 - sa) + 127) / 255;
        if (oa == 0) {
          std::memset(d, 0, 4);
          continue;
        }
        const uint32_t keep = da * (255 - sa);
        const uint64_t inverse = BlendInverse[oa];
        const uint32_t d0 = d[0], d1 = d[1], d2 = d[2], s0 = s[0], s1 = s[1], s2 = s[2];
        auto channel = [&](uint32_t dc, uint32_t sc) {
          const uint32_t v = static_cast<uint32_t>((uint64_t{dc * keep / 255 + sc * sa + oa / 2} * inverse) >> 32);
          return static_cast<uint8_t>(std::min<uint32_t>(v, 255));
        };
        d[0] = channel(d0, s0);
        d[1] = channel(d1, s1);
        d[2] = channel(d2, s2);
        d[3] = static_cast<uint8_t>(oa);
      }
    }
  }
}

void PremultiplyBgra(const uint8_t* source, uint8_t* target, size_t bytes)
{
  // One pass: runs of opaque pixels are copied as they are, the rest premultiplied on the way.
  const uint8_t* s = source;
  uint8_t* d = target;
  const size_t n = bytes & ~size_t{3};
  constexpr size_t Run = 64;  // bytes: sixteen pixels
  size_t i = 0;
  while (i < n) {
    if (n - i >= Run) {
      uint8_t opaque = 255;
      for (size_t k = 3; k < Run; k += 4)
        opaque &= s[i + k];
      if (opaque == 255) {
        if (d != s)
          std::memcpy(d + i, s + i, Run);
        i += Run;
        continue;
      }
    }
    const size_t stop = std::min(n, i + Run);
    for (; i < stop; i += 4) {
      const uint32_t a = s[i + 3];
      d[i + 3] = static_cast<uint8_t>(a);
      if (a == 255) {
        d[i] = s[i];
        d[i + 1] = s[i + 1];
        d[i + 2] = s[i + 2];
      } else if (a == 0) {
        d[i] = d[i + 1] = d[i + 2] = 0;
      } else {
        d[i] = static_cast<uint8_t>((s[i] * a + 127) / 255);
        d[i + 1] = static_cast<uint8_t>((s[i + 1] * a + 127) / 255);
        d[i + 2] = static_cast<uint8_t>((s[i + 2] * a + 127) / 255);
      }
    }
  }
}

bool AppendRawFrame(const std::vector<uint8_t>& canvas, int32_t delay, TQuillonRawAnimFrameArray& frames)
{
  if (frames.size() >= QuillonAnimMaxFrames)
    return false;
  if (!frames.empty() &&
      static_cast<int64_t>(frames.size() + 1) * static_cast<int64_t>(canvas.size()) > QuillonAnimMaxFrameBytes)
    return false;
  TQuillonRawAnimFrame frame;
  frame.Delay = delay;
  frame.Pixels.resize(canvas.size());
  const uint8_t* s = canvas.data();
  uint8_t* d = frame.Pixels.data();
  const size_t n = canvas.size() & ~size_t{3};
  PremultiplyBgra(s, d, n);
  // A canvas whose length is not a whole number of pixels keeps its last bytes as they are.
  if (n < canvas.size())
    std::memcpy(d + n, s + n, canvas.size() - n);
  frames.push_back(std::move(frame));
  return true;
}
