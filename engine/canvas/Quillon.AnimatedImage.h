// Animated pictures: the decoders' shared output and frame composition, the animation as the
// canvas keeps it (one image per frame), playback cursors, the player of animated SVG pictures
// and the millisecond clock all animation hosts use.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "Quillon.AnimTimeline.h"
#include "Quillon.Canvas.h"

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

struct TQuillonAnimFrame {
  TQuillonImageHandle Image = 0;  // owned by the canvas
  int32_t Delay = 20;             // milliseconds, at least 20
};

class TQuillonAnimatedImage {
public:
  std::vector<TQuillonAnimFrame> Frames;  // the images are freed through the canvas by the owner
  int32_t LoopCount = 0;
  int32_t Width = 0;
  int32_t Height = 0;

  void AddFrame(TQuillonImageHandle image, int32_t delay);
  void ClearFrames() { Frames.clear(); }
  int32_t GetFrameCount() const { return static_cast<int32_t>(Frames.size()); }
  const TQuillonAnimFrame& GetFrame(int32_t index) const { return Frames[static_cast<size_t>(index)]; }
};

constexpr uint64_t QuillonAnimNever = ~uint64_t{0};

class TQuillonAnimationCursorBase {
public:
  explicit TQuillonAnimationCursorBase(void* owner) : Owner(owner) {}
  virtual ~TQuillonAnimationCursorBase() = default;
  TQuillonAnimationCursorBase(const TQuillonAnimationCursorBase&) = delete;
  TQuillonAnimationCursorBase& operator=(const TQuillonAnimationCursorBase&) = delete;

  // Moves the schedule later by delta milliseconds.
  virtual void Shift(uint64_t delta) = 0;
  // Advances to the tick now; true when the picture changed.
  virtual bool Update(uint64_t now) = 0;
  // The tick of the next change; 0 = now; QuillonAnimNever = never.
  virtual uint64_t GetNextDueTick() const = 0;

  void Pause(uint64_t now);
  bool IsPaused() const { return PauseTick != 0; }
  void Resume(uint64_t now);

  void* Owner = nullptr;  // never dereferenced here
  bool Finished = false;
  uint64_t PauseTick = 0;  // 0 = running
};

// Steps through the frames of an animated image.
class TQuillonAnimationCursor : public TQuillonAnimationCursorBase {
public:
  TQuillonAnimationCursor(TQuillonAnimatedImage* image, void* owner, uint64_t now);

  void Shift(uint64_t delta) override { NextDue += delta; }
  bool Update(uint64_t now) override;
  uint64_t GetNextDueTick() const override;
  TQuillonImageHandle GetCurrentFrame() const;

  TQuillonAnimatedImage* Image = nullptr;  // not owned
  int32_t FrameIndex = 0;
  uint64_t NextDue = 0;
  int32_t LoopsDone = 0;
};

// Follows the clock of an animation timeline and knows when the picture next changes.
class TQuillonTimedAnimationCursor : public TQuillonAnimationCursorBase {
public:
  // Owns the timeline from here on.
  TQuillonTimedAnimationCursor(void* owner, uint64_t startTick, std::unique_ptr<TQuillonAnimTimelineBase> timeline);

  void Shift(uint64_t delta) override { StartTick += delta; }
  bool Update(uint64_t now) override;
  uint64_t GetNextDueTick() const override;
  double GetElapsedSeconds() const { return ElapsedMs / 1000; }

  std::unique_ptr<TQuillonAnimTimelineBase> Timeline;
  uint64_t StartTick = 0;
  double ElapsedMs = 0;
  double NextChangeMs = 0;  // +infinity when nothing changes any more

private:
  void Reschedule(double ms);
};

// Plays one animated SVG picture for a host: when to redraw and how long it may sleep.
class TQuillonAnimationPlayer {
public:
  void Start(std::unique_ptr<TQuillonAnimTimelineBase> timeline);
  bool ResumeIfSuspended();
  bool Tick(bool visible);
  bool IsRunning() const;
  uint32_t GetTimerInterval() const;
  void SetPaused(bool value);
  double GetElapsedSeconds() const;

  std::unique_ptr<TQuillonTimedAnimationCursor> Cursor;
  bool Paused = false;
  // The clock; the steady clock unless a test sets another.
  uint64_t (*Now)() = nullptr;

private:
  uint64_t NowTick() const;
};

// Milliseconds of a monotonic clock.
uint64_t GetAnimationTickMs();
// How long an animation host may sleep: 15 ms at the least, never beyond 2147483647.
uint32_t ComputeTimerInterval(uint64_t now, uint64_t due);
