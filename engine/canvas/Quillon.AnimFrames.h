// Frames as the animation decoders make them: the pixel buffers of whole frames, the decoded
// animation every decoder gives back, the limits on its size, and the straight-alpha working
// canvas the decoders compose frames on before each is premultiplied.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <new>
#include <utility>
#include <vector>

// Reads the next n bytes of an encoded animation into out; false when the stream ends first.
inline bool ReadAnimationBytes(std::istream& s, void* out, size_t n)
{
  s.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
  return static_cast<size_t>(s.gcount()) == n;
}

// Frame pixels. A decoded animation keeps every frame whole, often tens of megabytes written
// once, so large buffers come straight from the system in huge-page-aligned blocks: the kernel can
// then back them with huge pages and the first write costs a few faults instead of one per 4 KiB.
// Small buffers use the ordinary heap.
void* AllocFramePixelBytes(size_t bytes);
void FreeFramePixelBytes(void* p, size_t bytes) noexcept;

template <typename T>
struct TQuillonFramePixelAllocator {
  using value_type = T;
  TQuillonFramePixelAllocator() noexcept = default;
  template <typename U>
  TQuillonFramePixelAllocator(const TQuillonFramePixelAllocator<U>&) noexcept
  {
  }
  T* allocate(size_t n) { return static_cast<T*>(AllocFramePixelBytes(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { FreeFramePixelBytes(p, n * sizeof(T)); }
  // Growing without a value leaves the new bytes unset: whoever sizes a frame writes all of it,
  // and filling it first would be one more pass over the whole frame.
  template <typename U>
  void construct(U* p) noexcept
  {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args)
  {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const TQuillonFramePixelAllocator<U>&) const noexcept
  {
    return true;
  }
};

using TQuillonFramePixels = std::vector<uint8_t, TQuillonFramePixelAllocator<uint8_t>>;

inline bool operator==(const TQuillonFramePixels& a, const std::vector<uint8_t>& b)
{
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// One full-canvas frame: premultiplied BGRA, width × height × 4 bytes.
struct TQuillonRawAnimFrame {
  TQuillonFramePixels Pixels;
  int32_t Delay = 0;  // milliseconds as the file gave them; may be 0
};
using TQuillonRawAnimFrameArray = std::vector<TQuillonRawAnimFrame>;

// What every decoder gives back.
struct TQuillonRawAnimation {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t LoopCount = 0;  // passes to play; 0 = forever
  TQuillonRawAnimFrameArray Frames;

  void Clear()
  {
    Width = Height = LoopCount = 0;
    Frames.clear();
  }
};

// The largest canvas, in pixels, and the limits on the frames of one animation.
constexpr int64_t QuillonAnimMaxPixels = 67108864;
constexpr size_t QuillonAnimMaxFrames = 4096;
constexpr int64_t QuillonAnimMaxFrameBytes = 1073741824;

// The decoders' working canvas holds straight-alpha BGRA.
bool AllocAnimationCanvas(std::vector<uint8_t>& canvas, int32_t width, int32_t height);
void ClearCanvasRect(std::vector<uint8_t>& canvas, int32_t canvasWidth, int32_t canvasHeight, int32_t x, int32_t y,
                     int32_t w, int32_t h);
void CopyCanvasBytes(const std::vector<uint8_t>& source, std::vector<uint8_t>& target);
void RestoreCanvasBytes(std::vector<uint8_t>& canvas, const std::vector<uint8_t>& saved);
// Writes a w × h straight-alpha frame at (x, y), clipped to the canvas; with blend, source-over.
void BlendFrameOnto(std::vector<uint8_t>& canvas, int32_t canvasWidth, const std::vector<uint8_t>& frame, int32_t x,
                    int32_t y, int32_t w, int32_t h, bool blend);
// Appends a premultiplied snapshot of the canvas; false when the frame limits refuse it.
bool AppendRawFrame(const std::vector<uint8_t>& canvas, int32_t delay, TQuillonRawAnimFrameArray& frames);

// Premultiplies bytes / 4 straight-alpha BGRA pixels from source into target, each colour channel
// (c·a + 127) div 255; opaque pixels are copied as they are. Target may be source itself.
void PremultiplyBgra(const uint8_t* source, uint8_t* target, size_t bytes);
