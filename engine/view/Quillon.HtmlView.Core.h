// The window-independent heart of the HTML view: the page text, the current document, the native
// container, zoom, vertical scrolling, the overlay scroll bar, the timers (caret blink is the
// control's; auto-scroll, scroll-bar fade and animations are here) and the running animations.
// It never touches a window: the hosting control supplies size, scale, background, repainting,
// cursor, focus and clipboard through callbacks and forwards painting, sizing, keys, pointer and
// wheel to it. Its timers stand behind a small interface and its clock can be replaced, so every
// timed behaviour can be driven by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base.Classes.h"
#include "Base.Strings.h"
#include "Base.SysUtils.h"
#include "Quillon.NativeContainer.h"
#include "Quillon.Types.h"
#include "Quillon.WebColor.h"

class TQuillonCanvas;
class TQuillonDocument;
class TQuillonElement;
class TQuillonSvgCanvasRenderer;
class TQuillonAnimationCursorBase;
class TQuillonTimedAnimationCursor;

// A repeating timer on the GUI thread: an interval, an enabled flag and a tick.
class TQuillonViewTimer {
public:
  virtual ~TQuillonViewTimer() = default;
  virtual void SetInterval(uint32_t ms) = 0;
  virtual uint32_t GetInterval() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool GetEnabled() const = 0;
  std::function<void()> OnTimer;
};

// A timer that only keeps its settings; whoever owns it calls Tick (tests, and hosts without an
// event loop).
class TQuillonManualTimer : public TQuillonViewTimer {
public:
  void SetInterval(uint32_t ms) override { Interval = ms; }
  uint32_t GetInterval() const override { return Interval; }
  void SetEnabled(bool enabled) override { Enabled = enabled; }
  bool GetEnabled() const override { return Enabled; }
  // Runs the tick when the timer is enabled; answers whether it ran.
  bool Tick()
  {
    if (!Enabled || !OnTimer)
      return false;
    OnTimer();
    return true;
  }
  uint32_t Interval = 1000;
  bool Enabled = false;
};

using TQuillonTimerFactory = std::function<std::unique_ptr<TQuillonViewTimer>()>;

using TQuillonAnchorClickEvent = std::function<void(void* sender, TQuillonElement* el, const std::string& url)>;
using TQuillonElementClickEvent = std::function<bool(void* sender, TQuillonElement* el)>;
using TQuillonNotifyEvent = std::function<void(void* sender)>;

class TQuillonScrollbarSettings {
public:
  int32_t Width = 4;
  int32_t Margin = 2;
  int32_t MinThumbSize = 16;
  TQuillonWebColor ThumbColor = TQuillonWebColor::Create(128, 128, 128, 160);
  TQuillonWebColor TrackColor = TQuillonWebColor::Create(0, 0, 0, 0);
  uint8_t Mode = 2;  // 0 always shown, 1 never, 2 shown while fading
  std::function<void()> OnChange;
};

// Cursor kinds the host shows.
enum TQuillonCursorKind : uint8_t { ckDefault = 0, ckPointer = 1, ckText = 2, ckCross = 3, ckMove = 4 };

class TQuillonHtmlViewCore {
public:
  // Timers come from the factory (hand-ticked timers without one); the clock is the monotonic
  // millisecond clock unless one is given.
  explicit TQuillonHtmlViewCore(TQuillonCanvas* canvas, TQuillonTimerFactory timers = nullptr,
                                std::function<uint64_t()> clock = nullptr);
  ~TQuillonHtmlViewCore();
  TQuillonHtmlViewCore(const TQuillonHtmlViewCore&) = delete;
  TQuillonHtmlViewCore& operator=(const TQuillonHtmlViewCore&) = delete;

  TQuillonDocument* Document = nullptr;  // owned through documentHolder_
  TQuillonSvgCanvasRenderer* SvgImage = nullptr;
  TQuillonTimedAnimationCursor* SvgCursor = nullptr;
  float SvgWidth = 0, SvgHeight = 0;
  std::unique_ptr<TQuillonNativeContainer> Container;
  TQuillonCanvas* Canvas = nullptr;
  TStrings Lines;
  std::string BaseUrl;
  std::string UserCss;
  bool NeedsLayout = true;
  float ScrollY = 0;
  float ContentHeight = 0;
  double Zoom = 1.0;
  TQuillonAnchorClickEvent OnAnchorClick;
  TQuillonElementClickEvent OnElementClick;
  TQuillonFetchUrlEvent OnFetchUrl;
  TQuillonScrollbarSettings ScrollbarSettings;
  bool Selecting = false, WordSelecting = false, DraggingThumb = false;
  float ThumbDragOffset = 0;
  std::unique_ptr<TQuillonViewTimer> AutoScrollTimer;
  float AutoScrollSpeed = 0;
  int32_t AutoScrollStep = 20;
  int32_t AutoScrollSteps = 0;
  int32_t AutoScrollEdge = 10;
  int32_t AutoScrollAccelDistance = 3;
  int32_t AutoScrollMaxSteps = 3;
  int32_t LastMouseX = 0, LastMouseY = 0;
  // Where the pointer last was over the view (device pixels, as the control gives them), until it
  // leaves the view: content that moves under a still pointer passes the hover to what lies there
  // now (RetakeHover).
  bool PointerOver = false;
  int32_t PointerX = 0, PointerY = 0;
  uint64_t LastAnchorScrollTick = 0;
  int32_t BusyDepth = 0;
  bool PressedOnDocument = false;
  int32_t LastWidth = -1, LastHeight = -1;
  double LastZoom = 0;
  int32_t LoadGeneration = 0;
  float ScrollbarFade = 0;
  bool HoverScrollbar = false;
  std::unique_ptr<TQuillonViewTimer> FadeTimer;
  std::unique_ptr<TQuillonViewTimer> AnimationTimer;
  // Frees the long pages the view left, a part at each tick (see RetiringCount).
  std::unique_ptr<TQuillonViewTimer> ReleaseTimer;
  std::vector<std::unique_ptr<TQuillonAnimationCursorBase>> AnimationCursors;
  TQuillonNotifyEvent OnBeforeParse, OnAfterParse, OnBeforePaint, OnAfterPaint, OnScrollChanged;
  void* Owner = nullptr;

  // Host callbacks.
  std::function<void()> OnInvalidate;
  std::function<void(const TQuillonPosition& rect)> OnInvalidateRect;  // device pixels
  std::function<void(uint8_t kind)> OnSetCursor;
  std::function<void()> OnSetFocus;
  std::function<float()> OnGetClientWidth, OnGetClientHeight;  // device pixels
  std::function<double()> OnGetScale;
  std::function<void(TQuillonWebColor& color)> OnGetBackgroundColor;
  std::function<void(const std::string& text)> OnCopyText;
  std::function<bool()> OnIsFocused;
  std::function<void()> OnResetCaret;
  std::function<void()> OnUpdateImePosition;

  // Loading.
  // Raises EQuillonBinaryContent for binary text (the view is then empty).
  void SetHtml(const std::string& html, const std::string& baseUrl);
  void SetLines(const TStrings& source);
  void SetBaseUrl(const std::string& value);
  void SetUserCss(const std::string& value);
  void ReloadIfLoaded();
  void Reload();
  void SetZoom(double z);
  double GetZoomFactor() const;
  TQuillonColorScheme GetColorScheme() const;
  void SetColorScheme(TQuillonColorScheme scheme);
  void AddImage(const std::string& name, TStream& stream);

  // Lays the document out at the view's width when it needs it, as painting does first; a host
  // that changed the document in steps calls it so that each step pays for its own layout.
  void LayoutIfNeeded();

  // Window events.
  void Resize();
  void Paint(void* dc, const TQuillonPosition& clipRect);
  void CaretTick();
  void PauseAnimations();
  void ResumeAnimations();

  // Input (device pixels).
  bool KeyDown(int32_t key, uint32_t shift, bool ctrl);
  bool KeyPress(const std::string& text);
  void MouseDown(bool left, bool doubleClick, int32_t x, int32_t y);
  void MouseMove(int32_t x, int32_t y);
  void MouseUp(bool left, int32_t x, int32_t y);
  void MouseLeave();
  bool MouseWheel(int32_t wheelDelta, bool ctrl, int32_t x, int32_t y);

  // Container events.
  void HandleAnchorClick(TQuillonElement* el, const std::string& url);
  bool HandleElementClick(TQuillonElement* el);
  void HandleFetchUrl(const std::string& url, TStream& stream, bool& success);

  // Scrolling and painting helpers.
  void SetScrollY(float y);
  void ClampScroll(float viewHeight);
  float GetViewWidth() const;
  float GetViewHeight() const;
  float GetMaxScroll() const;
  void Invalidate();
  void InvalidateDocRect(const TQuillonPosition& rect);
  void InvalidateViewRect(const TQuillonPosition& rect);
  void ShowScrollbar();
  void StartScrollbarFade();
  void FadeTick();
  // The track and thumb of the overlay bar in view coordinates; the thumb never reaches past a
  // short track.
  void GetThumb(float viewHeight, float& trackH, float& thumbH, float& thumbY) const;
  bool ScrollbarVisibleForMode() const;

  // Animations.
  TQuillonAnimationCursorBase* StartImageAnimation(TQuillonElement* el, TQuillonAnimatedImage* image);
  TQuillonAnimationCursorBase* StartTimedAnimation(TQuillonElement* el, TQuillonSvgAnimTimeline* timeline);
  void StopAnimation(TQuillonAnimationCursorBase* cursor);
  bool IsImageAnimating(TQuillonAnimatedImage* image) const;
  void RescheduleAnimations(uint64_t now);
  void AnimationTick();

  // Auto-scroll while selecting.
  void UpdateAutoScroll(int32_t y, float viewHeight, int32_t dist);
  void AutoScrollTick();
  void StopAutoScroll();

  void ResetCaret();
  void ApplyCursor();
  // The view scrolled, or a layout moved the content, under a pointer that stayed where it was:
  // the hover and the cursor are taken anew at the pointer, as a move to the same place takes
  // them (one hit test). Nothing while the pointer is outside the view or drags the scroll bar's
  // thumb, or before the content is laid out (the layout takes them then).
  void RetakeHover();
  uint64_t NowMs() const;

  // Counts one entry point for as long as it lives.
  class TBusyGuard {
  public:
    explicit TBusyGuard(TQuillonHtmlViewCore& core) : core_(core) { ++core_.BusyDepth; }
    ~TBusyGuard() { core_.LeaveBusy(); }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

  private:
    TQuillonHtmlViewCore& core_;
  };
  void LeaveBusy();
  // Documents and SVG pages replaced while an entry point was running.
  size_t DeferredCount() const { return deferredDocuments_.size() + deferredSvg_.size(); }
  // A page the view leaves goes at once when it is small. A long one is freed a part at a time
  // between events (ReleaseTimer), so that leaving it costs the window no more than a step of
  // building one: the pages still being freed so.
  size_t RetiringCount() const { return retiring_.size(); }
  static constexpr size_t FreeAtOnceElements = 4096;
  static constexpr size_t FreedPerTick = 4096;

private:
  void ReleaseDocument();
  void RetireDocument(std::unique_ptr<TQuillonDocument> document);
  void ReleaseTick();
  void RefreshMedia();
  void DocumentChanged();
  void ScrollTo(float v);
  void ExtendSelectionAt(float docX, float docY);
  void NotePointer(int32_t x, int32_t y);

  std::unique_ptr<TQuillonDocument> documentHolder_;
  std::unique_ptr<TQuillonSvgCanvasRenderer> svgHolder_;
  std::vector<std::unique_ptr<TQuillonDocument>> deferredDocuments_;
  std::vector<std::unique_ptr<TQuillonDocument>> retiring_;
  std::vector<std::unique_ptr<TQuillonSvgCanvasRenderer>> deferredSvg_;
  std::function<uint64_t()> clock_;
};

// The engine's registration calls (SVG images, element classes, generated elements, layout
// boxes), made once; the view core makes them when it is created.
void SetUpHtmlEngine();
