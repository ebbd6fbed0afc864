// Animated pictures: the animation as the canvas keeps it (one image per frame), playback
// cursors, the player of animated SVG pictures and the millisecond clock all animation hosts use.
// The decoders' shared output and frame composition are in Quillon.AnimFrames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Quillon.AnimFrames.h"
#include "Quillon.AnimTimeline.h"
#include "Quillon.CanvasHandles.h"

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
