/*
 * Plays animations against a millisecond clock. The frame cursor steps by stored delays, while the
 * timed cursor asks its timeline when the picture next changes. The player wraps one timed cursor
 * for a host, which ticks it and sleeps for the interval it returns. A pause records its tick, and
 * resuming shifts the schedule by the time away, so playback goes on where it stopped.
 */
#include "Quillon.AnimatedImage.h"

#include <algorithm>
#include <chrono>
#include <cmath>

void TQuillonAnimatedImage::AddFrame(TQuillonImageHandle image, int32_t delay)
{
  Frames.push_back({image, delay < 20 ? 20 : delay});
}

void TQuillonAnimationCursorBase::Pause(uint64_t now)
{
  // A repeated pause keeps the first tick; Tick(false) pauses on each call, and the whole hidden
  // time must count.
  if (PauseTick == 0)
    PauseTick = now;
}

void TQuillonAnimationCursorBase::Resume(uint64_t now)
{
  if (PauseTick == 0)
    return;
  // Paused at 1000 and resumed at 1500, the schedule moves 500 later.
  if (PauseTick < now)
    Shift(now - PauseTick);
  PauseTick = 0;
}

TQuillonAnimationCursor::TQuillonAnimationCursor(TQuillonAnimatedImage* image, void* owner, uint64_t now)
    : TQuillonAnimationCursorBase(owner), Image(image)
{
  if (image != nullptr && image->GetFrameCount() > 0)
    NextDue = now + static_cast<uint64_t>(image->GetFrame(0).Delay);
}

bool TQuillonAnimationCursor::Update(uint64_t now)
{
  if (Finished || Image == nullptr || Image->GetFrameCount() <= 1 || now < NextDue)
    return false;
  if (FrameIndex < Image->GetFrameCount() - 1) {
    ++FrameIndex;
  } else {
    ++LoopsDone;
    // With LoopCount 2 the second pass ends here, and FrameIndex stays on the last frame.
    if (Image->LoopCount > 0 && LoopsDone >= Image->LoopCount) {
      Finished = true;
      return false;
    }
    FrameIndex = 0;
  }
  const uint64_t delay = static_cast<uint64_t>(Image->GetFrame(FrameIndex).Delay);
  // Counting from the old due tick keeps the rhythm: due 100, delay 40, now 130 gives 140. At now
  // 150 that has passed, so the schedule restarts at 190 instead of rushing through frames.
  NextDue += delay;
  if (NextDue <= now)
    NextDue = now + delay;
  return true;
}

uint64_t TQuillonAnimationCursor::GetNextDueTick() const
{
  if (Finished || Image == nullptr || Image->GetFrameCount() <= 1)
    return QuillonAnimNever;
  return NextDue;
}

TQuillonImageHandle TQuillonAnimationCursor::GetCurrentFrame() const
{
  if (Image == nullptr || FrameIndex < 0 || FrameIndex >= Image->GetFrameCount())
    return 0;
  return Image->GetFrame(FrameIndex).Image;
}

TQuillonTimedAnimationCursor::TQuillonTimedAnimationCursor(void* owner, uint64_t startTick,
                                                           std::unique_ptr<TQuillonAnimTimelineBase> timeline)
    : TQuillonAnimationCursorBase(owner), Timeline(std::move(timeline)), StartTick(startTick)
{
  Reschedule(0);
}

void TQuillonTimedAnimationCursor::Reschedule(double ms)
{
  const double t = Timeline ? Timeline->NextChangeTime(ms / 1000) : INFINITY;
  NextChangeMs = t * 1000;
  Finished = std::isinf(NextChangeMs);
}

bool TQuillonTimedAnimationCursor::Update(uint64_t now)
{
  if (Finished || IsPaused())
    return false;
  ElapsedMs = StartTick < now ? static_cast<double>(now - StartTick) : 0;
  // Comparisons with NaN are false, so without these tests a NaN would stop the updates for good.
  if (ElapsedMs >= NextChangeMs || std::isnan(ElapsedMs) || std::isnan(NextChangeMs)) {
    Reschedule(ElapsedMs);
    return true;
  }
  return false;
}

uint64_t TQuillonTimedAnimationCursor::GetNextDueTick() const
{
  if (Finished || IsPaused())
    return QuillonAnimNever;
  // A timeline in constant change returns the time it was asked about, which lands here.
  if (NextChangeMs <= ElapsedMs)
    return 0;
  // Rounded up so the host does not wake before the change: 16.2 becomes 17.
  const double ahead = std::ceil(NextChangeMs);
  // A change further away than the clock can count never comes.
  if (!(ahead < 1.8e19) || static_cast<double>(StartTick) + ahead >= 1.8e19)
    return QuillonAnimNever;
  return StartTick + static_cast<uint64_t>(ahead);
}

uint64_t TQuillonAnimationPlayer::NowTick() const { return Now != nullptr ? Now() : GetAnimationTickMs(); }

void TQuillonAnimationPlayer::Start(std::unique_ptr<TQuillonAnimTimelineBase> timeline)
{
  Cursor.reset();
  if (!timeline)
    return;
  const uint64_t now = NowTick();
  Cursor = std::make_unique<TQuillonTimedAnimationCursor>(nullptr, now, std::move(timeline));
  if (Paused)
    Cursor->Pause(now);
}

bool TQuillonAnimationPlayer::ResumeIfSuspended()
{
  // Undoes only the pause made by a hidden Tick; one made through SetPaused stays.
  if (!Cursor || Paused || !Cursor->IsPaused())
    return false;
  Cursor->Resume(NowTick());
  return true;
}

bool TQuillonAnimationPlayer::Tick(bool visible)
{
  if (!Cursor)
    return false;
  // A visible tick does not end a pause by itself; ResumeIfSuspended has to come first.
  if (visible)
    return Cursor->Update(NowTick());
  Cursor->Pause(NowTick());
  return false;
}

bool TQuillonAnimationPlayer::IsRunning() const { return Cursor && !Cursor->IsPaused() && !Cursor->Finished; }

uint32_t TQuillonAnimationPlayer::GetTimerInterval() const
{
  if (!Cursor)
    return 15;
  return ComputeTimerInterval(NowTick(), Cursor->GetNextDueTick());
}

void TQuillonAnimationPlayer::SetPaused(bool value)
{
  Paused = value;
  if (!Cursor)
    return;
  if (value)
    Cursor->Pause(NowTick());
  else
    Cursor->Resume(NowTick());
}

double TQuillonAnimationPlayer::GetElapsedSeconds() const { return Cursor ? Cursor->GetElapsedSeconds() : 0; }

uint64_t GetAnimationTickMs()
{
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

uint32_t ComputeTimerInterval(uint64_t now, uint64_t due)
{
  // Also catches due ticks already past, including 0, so the subtraction below cannot wrap.
  if (now + 15 >= due)
    return 15;
  const uint64_t wait = due - now;
  return wait < 2147483647u ? static_cast<uint32_t>(wait) : 2147483647u;
}
