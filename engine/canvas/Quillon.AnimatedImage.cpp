#include "Quillon.AnimatedImage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

#include <sys/mman.h>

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
    for (int64_t cx = x0; cx < x1; ++cx, s += 4, d += 4) {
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
        for (int c = 0; c < 3; ++c) {
          const uint32_t v = (d[c] * da * (255 - sa) / 255 + s[c] * sa + oa / 2) / oa;
          d[c] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
        }
        d[3] = static_cast<uint8_t>(oa);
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
  // One copy, then only the pixels that are not opaque are touched.
  frame.Pixels.assign(canvas.begin(), canvas.end());
  uint8_t* d = frame.Pixels.data();
  const size_t n = frame.Pixels.size() & ~size_t{3};
  for (size_t i = 0; i < n; i += 4) {
    const uint32_t a = d[i + 3];
    if (a == 255)
      continue;
    if (a == 0) {
      d[i] = d[i + 1] = d[i + 2] = 0;
    } else {
      d[i] = static_cast<uint8_t>((d[i] * a + 127) / 255);
      d[i + 1] = static_cast<uint8_t>((d[i + 1] * a + 127) / 255);
      d[i + 2] = static_cast<uint8_t>((d[i + 2] * a + 127) / 255);
    }
  }
  frames.push_back(std::move(frame));
  return true;
}

void TQuillonAnimatedImage::AddFrame(TQuillonImageHandle image, int32_t delay)
{
  Frames.push_back({image, delay < 20 ? 20 : delay});
}

void TQuillonAnimationCursorBase::Pause(uint64_t now)
{
  if (PauseTick == 0)
    PauseTick = now;
}

void TQuillonAnimationCursorBase::Resume(uint64_t now)
{
  if (PauseTick == 0)
    return;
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
    if (Image->LoopCount > 0 && LoopsDone >= Image->LoopCount) {
      Finished = true;
      return false;
    }
    FrameIndex = 0;
  }
  const uint64_t delay = static_cast<uint64_t>(Image->GetFrame(FrameIndex).Delay);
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
  if (NextChangeMs <= ElapsedMs)
    return 0;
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
  if (!Cursor || Paused || !Cursor->IsPaused())
    return false;
  Cursor->Resume(NowTick());
  return true;
}

bool TQuillonAnimationPlayer::Tick(bool visible)
{
  if (!Cursor)
    return false;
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
  if (now + 15 >= due)
    return 15;
  const uint64_t wait = due - now;
  return wait < 2147483647u ? static_cast<uint32_t>(wait) : 2147483647u;
}
