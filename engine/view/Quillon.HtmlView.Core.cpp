/*
 * Runs an HTML or SVG view without a window of its own: the host passes in input, sizes and paint
 * calls, and gets repaints, scroll changes and clicks back through callbacks. Reload turns the
 * text into a Document or an SvgImage, changes set NeedsLayout, and the next Paint lays out,
 * clamps the scroll position and draws. Callbacks may load another page in the middle of a call,
 * so entry points hold a busy guard, ReleaseDocument parks old pages while BusyDepth is above
 * zero, and methods compare Document with a saved pointer before going on. Input arrives in host
 * pixels and is divided by GetZoomFactor.
 */
#include "Quillon.HtmlView.Core.h"

#include "Quillon.CanvasHeaders.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Quillon.DataUri.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.ElementUnits.h"
#include "Quillon.KeyCodes.h"
#include "Quillon.MasterStyleSheet.h"
#include "Quillon.RenderBox.h"
#include "Quillon.RenderItem.h"
#include "Quillon.SvgAnimation.h"
#include "Quillon.SvgSetup.h"
#include "Quillon.Url.h"

namespace {

constexpr double MinZoom = 0.25;
constexpr double MaxZoom = 4.0;
constexpr float LinePixels = 40;     // one arrow key or one wheel notch
constexpr uint64_t AnchorWheelQuietMs = 200;

// Rounds to the nearest integer and saturates instead of overflowing in the cast. With the default
// rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The first test is
// negated so that NaN lands in it too and becomes 0.
int32_t RoundToInt(double v)
{
  if (!(v > -2147483648.0))
    return v != v ? 0 : INT32_MIN;
  if (v > 2147483647.0)
    return INT32_MAX;
  return static_cast<int32_t>(std::nearbyint(v));
}

// Ends the canvas paint however the drawing ends.
class TPaintScope {
public:
  // BeginPaint must already have run on the canvas; the scope does only the ending.
  explicit TPaintScope(TQuillonCanvas& canvas) : canvas_(canvas) {}
  ~TPaintScope() { canvas_.EndPaint(); }
  // A copy would call EndPaint a second time for the same paint.
  TPaintScope(const TPaintScope&) = delete;
  TPaintScope& operator=(const TPaintScope&) = delete;

private:
  TQuillonCanvas& canvas_;
};

}  // namespace

// Runs its registrations once per process, however many views are created and from whichever
// threads. The view's constructor calls it before it creates its container.
void SetUpHtmlEngine()
{
  static std::once_flag once;
  std::call_once(once, [] {
    SetUpSvgEngine();
    RegisterElementUnits();
    RegisterLayoutBoxes();
  });
}

// The view does not own the canvas, but it owns its four timers and the container. The timers
// start switched off and are enabled by the methods that need them. Timer and container callbacks
// capture this, which is why the destructor takes them apart in a fixed order.
TQuillonHtmlViewCore::TQuillonHtmlViewCore(TQuillonCanvas* canvas, TQuillonTimerFactory timers,
                                           std::function<uint64_t()> clock)
    : Canvas(canvas), clock_(std::move(clock))
{
  SetUpHtmlEngine();
  if (!timers)
    timers = [] { return std::make_unique<TQuillonManualTimer>(); };
  AutoScrollTimer = timers();
  AutoScrollTimer->SetInterval(50);
  AutoScrollTimer->SetEnabled(false);
  AutoScrollTimer->OnTimer = [this] { AutoScrollTick(); };
  FadeTimer = timers();
  FadeTimer->SetInterval(50);
  FadeTimer->SetEnabled(false);
  FadeTimer->OnTimer = [this] { FadeTick(); };
  AnimationTimer = timers();
  AnimationTimer->SetInterval(15);
  AnimationTimer->SetEnabled(false);
  AnimationTimer->OnTimer = [this] { AnimationTick(); };
  ReleaseTimer = timers();
  ReleaseTimer->SetInterval(0);
  ReleaseTimer->SetEnabled(false);
  ReleaseTimer->OnTimer = [this] { ReleaseTick(); };
  ScrollbarSettings.OnChange = [this] { Invalidate(); };

  Container = std::make_unique<TQuillonNativeContainer>(canvas);
  // The container's failed-URL rule follows the same clock.
  Container->Now = clock_;
  Container->OnAnchorClickEvent = [this](void*, TQuillonElement* el, const std::string& url) { HandleAnchorClick(el, url); };
  Container->OnElementClickEvent = [this](void*, TQuillonElement* el) { return HandleElementClick(el); };
  Container->OnFetchUrl = [this](void*, const std::string& url, TStream& stream, bool& success) {
    HandleFetchUrl(url, stream, success);
  };
  Container->OnStartAnimation = [this](void*, TQuillonElement* el, TQuillonAnimatedImage* image) {
    return StartImageAnimation(el, image);
  };
  Container->OnIsAnimationInUse = [this](TQuillonAnimatedImage* image) { return IsImageAnimating(image); };
  Container->OnStopAnimation = [this](void*, TQuillonAnimationCursorBase* cursor) { StopAnimation(cursor); };
  Container->OnStartTimedAnimation = [this](void*, TQuillonElement* el, TQuillonSvgAnimTimeline* timeline) {
    return StartTimedAnimation(el, timeline);
  };
}

TQuillonHtmlViewCore::~TQuillonHtmlViewCore()
{
  // These two timers go first, so that no scroll or fade tick can arrive while the page is being
  // taken down.
  AutoScrollTimer.reset();
  FadeTimer.reset();
  // The document's elements stop their animations through the container while they go.
  SvgCursor = nullptr;
  svgHolder_.reset();
  SvgImage = nullptr;
  // The container, its animation callbacks, AnimationCursors and AnimationTimer must all still
  // exist here, since stopping the last cursor ends in StopAnimation switching that timer off.
  documentHolder_.reset();
  Document = nullptr;
  deferredDocuments_.clear();
  deferredSvg_.clear();
  retiring_.clear();
  ReleaseTimer.reset();
  // With the pages gone the callbacks are cut, so nothing the container does while it is destroyed
  // can reach the cursor list cleared below.
  Container->OnStartAnimation = nullptr;
  Container->OnStopAnimation = nullptr;
  Container->OnStartTimedAnimation = nullptr;
  Container->OnIsAnimationInUse = nullptr;
  AnimationTimer.reset();
  AnimationCursors.clear();
  Container.reset();
}

// Cursor start times, animation ticks and the quiet time after an anchor jump all read this one
// clock, so a clock given to the constructor drives them together.
uint64_t TQuillonHtmlViewCore::NowMs() const { return clock_ ? clock_() : GetAnimationTickMs(); }

// ---- busy depth ----

void TQuillonHtmlViewCore::LeaveBusy()
{
  // Only the outermost leave goes on to free what ReleaseDocument parked; with a depth of 2 the
  // first leave just makes it 1.
  if (--BusyDepth > 0)
    return;
  BusyDepth = 0;
  // The list is moved to a local first, so documents parked while these are being freed go into a
  // fresh member list and do not disturb this loop.
  std::vector<std::unique_ptr<TQuillonDocument>> left = std::move(deferredDocuments_);
  deferredDocuments_.clear();
  // Large documents go on to the release queue and small ones are freed inside the call.
  for (std::unique_ptr<TQuillonDocument>& document : left)
    RetireDocument(std::move(document));
  deferredSvg_.clear();
  if (Container)
    Container->SweepRetiredAnimations(false);
}

// ---- loading ----

void TQuillonHtmlViewCore::SetHtml(const std::string& html, const std::string& baseUrl)
{
  BaseUrl = baseUrl;
  Container->BaseUrl = baseUrl;
  // Dropped before the reload so that style sheets are not taken from the cache filled for the
  // previous page.
  Container->ClearCssCache();
  // Detached before SetText, so the text change is not reported to a handler and the Reload below
  // does the loading.
  Lines.OnChange = nullptr;
  Lines.SetText(html);
  Reload();
}

void TQuillonHtmlViewCore::SetLines(const TStrings& source)
{
  Lines.Assign(source);
  Reload();
}

void TQuillonHtmlViewCore::SetBaseUrl(const std::string& value)
{
  // The same value is not a change: reloading would lose the scroll position and selection for
  // nothing.
  if (value == BaseUrl)
    return;
  BaseUrl = value;
  Container->BaseUrl = value;
  Reload();
}

void TQuillonHtmlViewCore::SetUserCss(const std::string& value)
{
  if (value == UserCss)
    return;
  UserCss = value;
  Reload();
}

void TQuillonHtmlViewCore::ReloadIfLoaded()
{
  // An empty view has nothing to parse again, so it is left as it is.
  if (Lines.Count() > 0)
    Reload();
}

void TQuillonHtmlViewCore::AddImage(const std::string& name, TStream& stream) { Container->AddImage(name, stream); }

void TQuillonHtmlViewCore::ReleaseDocument()
{
  // The cursor is stopped while the SVG picture it was made from still exists. The member is
  // cleared first, so nothing reached from StopAnimation finds the cursor through it.
  if (SvgCursor) {
    TQuillonAnimationCursorBase* cursor = SvgCursor;
    SvgCursor = nullptr;
    StopAnimation(cursor);
  }
  // When busy, a caller further up the stack may be running inside this very document, so it is
  // parked instead and LeaveBusy lets go of it later.
  if (BusyDepth <= 0) {
    RetireDocument(std::move(documentHolder_));
    svgHolder_.reset();
  } else {
    if (documentHolder_)
      deferredDocuments_.push_back(std::move(documentHolder_));
    if (svgHolder_)
      deferredSvg_.push_back(std::move(svgHolder_));
  }
  // Cleared even when the page is only parked. Callers that saved the old pointer see the
  // difference and stop using the page.
  Document = nullptr;
  SvgImage = nullptr;
  Container->ClearImages();
}

void TQuillonHtmlViewCore::RetireDocument(std::unique_ptr<TQuillonDocument> document)
{
  // The document is held by value, so returning here frees it at once. Only a document with more
  // than FreeAtOnceElements elements is worth spreading over timer ticks.
  if (!document || document->ElementCount() <= FreeAtOnceElements)
    return;
  // A page being taken apart must no longer ask the view for layout or repaints.
  document->OnChange = nullptr;
  retiring_.push_back(std::move(document));
  ReleaseTimer->SetEnabled(true);
}

void TQuillonHtmlViewCore::ReleaseTick()
{
  // Only the front document is worked on, a portion per tick, so input and painting can run in
  // between. A false result from FreeInParts means it can be dropped from the queue.
  if (!retiring_.empty() && !retiring_.front()->FreeInParts(FreedPerTick))
    retiring_.erase(retiring_.begin());
  // The timer would otherwise keep firing at interval 0 with nothing to do.
  if (retiring_.empty())
    ReleaseTimer->SetEnabled(false);
}

void TQuillonHtmlViewCore::Reload()
{
  // Each load takes its own number so that it can tell when a callback has started a newer one. If
  // this load is 5 and a handler calls SetHtml, the nested load becomes 6 and this one gives up at
  // the next check.
  const int32_t generation = ++LoadGeneration;
  // The old page goes before the new text is examined, so empty or binary text leaves the view
  // blank rather than showing the previous page.
  ReleaseDocument();
  // The host hears of the reset only if there was a position or height to reset, and after both
  // values are 0, so a handler reads the new state.
  if (ScrollY != 0 || ContentHeight != 0) {
    ScrollY = 0;
    ContentHeight = 0;
    if (OnScrollChanged)
      OnScrollChanged(Owner);
  }
  NeedsLayout = true;
  StopAutoScroll();
  Selecting = WordSelecting = DraggingThumb = false;
  if (Lines.Count() == 0 || !Canvas) {
    Invalidate();
    return;
  }
  std::string text;
  // The separator goes between lines and not after the last one: "a" and "b" give "a\nb".
  for (int i = 0; i < Lines.Count(); ++i) {
    if (i > 0)
      text += '\n';
    text += Lines[i];
  }
  if (IsBinaryContent(text)) {
    // Asked for before the throw, so the old picture is cleared from the screen although the load
    // fails.
    Invalidate();
    throw EQuillonBinaryContent("Binary content");
  }
  // Text taken for SVG does not go on to the HTML parser. If it fails to load, SvgImage and
  // Document both stay null and Paint shows only the background.
  if (LooksLikeSvg(text)) {
    auto svg = std::make_unique<TQuillonSvgCanvasRenderer>(Canvas);
    float w = 0, h = 0;
    if (svg->LoadFromString(text, w, h)) {
      SvgWidth = w;
      SvgHeight = h;
      svgHolder_ = std::move(svg);
      SvgImage = svgHolder_.get();
      // The timeline's cursor has no owning element, which AnimationTick reads as a request to
      // repaint the whole view.
      if (SvgImage->HasAnimations())
        if (auto timeline = SvgImage->CreateAnimationTimeline())
          SvgCursor = static_cast<TQuillonTimedAnimationCursor*>(StartTimedAnimation(nullptr, timeline.release()));
    }
    Invalidate();
    return;
  }
  if (OnBeforeParse)
    OnBeforeParse(Owner);
  // The handler may have loaded another page. Going on would put this older text in place of it.
  if (LoadGeneration != generation)
    return;
  const double f = GetZoomFactor();
  Container->BaseUrl = BaseUrl;
  // The size is set before parsing so that it is known when the style rules are read. A 1000 pixel
  // wide client at a factor of 1.5 is 666.67, rounded to 667.
  Container->ClientWidth = static_cast<float>(RoundToInt((OnGetClientWidth ? OnGetClientWidth() : 0) / f));
  Container->ClientHeight = static_cast<float>(RoundToInt((OnGetClientHeight ? OnGetClientHeight() : 0) / f));
  std::unique_ptr<TQuillonDocument> doc =
      TQuillonDocument::CreateFromString(text, Container.get(), MasterStyleSheet, UserCss);
  // Parsing can reach host callbacks through the container. If one of them started a newer load,
  // doc is freed on return without ever becoming the current page.
  if (LoadGeneration != generation)
    return;
  documentHolder_ = std::move(doc);
  Document = documentHolder_.get();
  // A parked page can still report changes, so anything that does not come from the current
  // Document is ignored.
  Document->OnChange = [this](TQuillonDocument* changed) {
    if (changed == Document)
      DocumentChanged();
  };
  if (OnAfterParse)
    OnAfterParse(Owner);
  Invalidate();
}

void TQuillonHtmlViewCore::DocumentChanged()
{
  NeedsLayout = true;
  Invalidate();
}

// ---- zoom, size, colour scheme ----

double TQuillonHtmlViewCore::GetZoomFactor() const { return OnGetScale ? Zoom * OnGetScale() : Zoom; }

void TQuillonHtmlViewCore::SetZoom(double z)
{
  // std::clamp would hand NaN back unchanged, and NaN never equals the stored zoom, so it is
  // turned away first.
  if (std::isnan(z))
    return;
  z = std::clamp(z, MinZoom, MaxZoom);
  if (z == Zoom)
    return;
  Zoom = z;
  if (Canvas)
    Canvas->SetScale(static_cast<float>(GetZoomFactor()));
  if (Document)
    ++Document->ChangeCount;  // text measures at the new scale
  NeedsLayout = true;
  Invalidate();
}

TQuillonColorScheme TQuillonHtmlViewCore::GetColorScheme() const
{
  return Container ? Container->ColorScheme : TQuillonColorScheme::qcsAuto;
}

void TQuillonHtmlViewCore::SetColorScheme(TQuillonColorScheme scheme)
{
  if (!Container || Container->ColorScheme == scheme)
    return;
  Container->ColorScheme = scheme;
  RefreshMedia();
}

void TQuillonHtmlViewCore::RefreshMedia()
{
  // Restyling is done only if a media feature really has another value, but the layout is always
  // marked stale, since a new size changes line breaks even without media rules.
  if (Document && Document->MediaFeaturesChanged())
    Document->Restyle();
  NeedsLayout = true;
  Invalidate();
}

float TQuillonHtmlViewCore::GetViewWidth() const
{
  // Host pixels divided by the zoom factor give page units: 900 pixels at Zoom 1.5 and a host
  // scale of 2 are 300.
  return static_cast<float>((OnGetClientWidth ? OnGetClientWidth() : 0) / GetZoomFactor());
}

float TQuillonHtmlViewCore::GetViewHeight() const
{
  return static_cast<float>((OnGetClientHeight ? OnGetClientHeight() : 0) / GetZoomFactor());
}

float TQuillonHtmlViewCore::GetMaxScroll() const { return std::max(ContentHeight - GetViewHeight(), 0.0f); }

void TQuillonHtmlViewCore::Resize()
{
  const double f = GetZoomFactor();
  const int32_t w = RoundToInt((OnGetClientWidth ? OnGetClientWidth() : 0) / f);
  const int32_t h = RoundToInt((OnGetClientHeight ? OnGetClientHeight() : 0) / f);
  Container->ClientWidth = static_cast<float>(w);
  Container->ClientHeight = static_cast<float>(h);
  // Different host sizes can round to the same page size: 900 and 901 pixels at a factor of 3 both
  // give 300. No new layout is needed then, but the unrounded height did change, so the scroll
  // limit is applied again.
  if (w == LastWidth && h == LastHeight && f == LastZoom) {
    if (!NeedsLayout) {
      const float before = ScrollY;
      ClampScroll(GetViewHeight());
      if (ScrollY != before)
        RetakeHover();
    }
    return;
  }
  LastWidth = w;
  LastHeight = h;
  LastZoom = f;
  RefreshMedia();
}

// ---- scrolling ----

void TQuillonHtmlViewCore::SetScrollY(float y)
{
  // The lower limit of the page is known only after layout. A position set earlier is kept as it
  // is and LayoutIfNeeded clamps it once ContentHeight is right.
  if (!NeedsLayout && OnGetClientHeight)
    y = std::min(y, ContentHeight - GetViewHeight());
  // Comes after the upper limit, because a page shorter than the view makes that limit negative:
  // 300 minus 500 is -200, and the result must be 0.
  y = std::max(y, 0.0f);
  if (y == ScrollY)
    return;
  ScrollY = y;
  if (OnScrollChanged)
    OnScrollChanged(Owner);
  Invalidate();
  RetakeHover();
}

void TQuillonHtmlViewCore::ClampScroll(float viewHeight)
{
  // Only ever lowers ScrollY, when the page became shorter or the view taller. It neither repaints
  // nor takes the hover again; LayoutIfNeeded and Resize take care of the hover after it.
  const float max = std::max(ContentHeight - viewHeight, 0.0f);
  if (ScrollY > max) {
    ScrollY = max;
    if (OnScrollChanged)
      OnScrollChanged(Owner);
  }
}

void TQuillonHtmlViewCore::ScrollTo(float v)
{
  // In mode 2 the bar appears for the scroll and then starts to fade. This happens even if the
  // position stays the same, so a key pressed at the end of the page still shows where the reader
  // is.
  const bool autoHide = ScrollbarSettings.Mode == 2;
  if (autoHide)
    ShowScrollbar();
  if (v != ScrollY) {
    SetScrollY(v);
    Invalidate();
  }
  if (autoHide)
    StartScrollbarFade();
}

void TQuillonHtmlViewCore::Invalidate()
{
  if (OnInvalidate)
    OnInvalidate();
}

void TQuillonHtmlViewCore::InvalidateDocRect(const TQuillonPosition& rect)
{
  // Page coordinates become view coordinates by taking off the scroll position: a box at 700 with
  // ScrollY 600 is at 100 in the view.
  TQuillonPosition r = rect;
  r.Y -= ScrollY;
  InvalidateViewRect(r);
}

void TQuillonHtmlViewCore::InvalidateViewRect(const TQuillonPosition& rect)
{
  const float f = static_cast<float>(GetZoomFactor());
  // A host without a rectangle callback gets a repaint of the whole view instead, so the change is
  // not lost.
  if (OnInvalidateRect)
    OnInvalidateRect(TQuillonPosition::Create(rect.X * f, rect.Y * f, rect.Width * f, rect.Height * f));
  else
    Invalidate();
}

// ---- the overlay scroll bar ----

bool TQuillonHtmlViewCore::ScrollbarVisibleForMode() const
{
  switch (ScrollbarSettings.Mode) {
  case 0:
    return true;
  case 1:
    return false;
  default:
    return ScrollbarFade > 0;
  }
}

void TQuillonHtmlViewCore::GetThumb(float viewHeight, float& trackH, float& thumbH, float& thumbY) const
{
  const TQuillonScrollbarSettings& s = ScrollbarSettings;
  trackH = viewHeight - 2.0f * static_cast<float>(s.Margin);
  // The thumb takes the same share of the track as the view takes of the page, but at least
  // MinThumbSize. With a view of 400, a page of 1600 and a margin of 2, the track is 396 and the
  // thumb 99.
  thumbH = std::max(viewHeight / ContentHeight * trackH, static_cast<float>(s.MinThumbSize));
  // A track shorter than the least thumb holds a thumb of the track's length.
  thumbH = std::min(thumbH, std::max(trackH, 0.0f));
  const float range = ContentHeight - viewHeight;
  thumbY = static_cast<float>(s.Margin);
  // The thumb travels only over the track left free by its own length. Continuing those numbers,
  // ScrollY 600 of a range of 1200 gives 2 + 0.5 * 297 = 150.5. MouseMove does the reverse and
  // must keep the same formula.
  if (range > 0)
    thumbY += ScrollY / range * (trackH - thumbH);
}

void TQuillonHtmlViewCore::ShowScrollbar()
{
  // A fade under way is stopped first, or its next tick would dim the bar that is being shown.
  FadeTimer->SetEnabled(false);
  if (ScrollbarFade < 1) {
    ScrollbarFade = 1;
    const float viewW = GetViewWidth();
    const TQuillonScrollbarSettings& s = ScrollbarSettings;
    const float stripW = static_cast<float>(s.Width + 2 * s.Margin);
    InvalidateViewRect(TQuillonPosition::Create(viewW - stripW, 0, stripW, GetViewHeight()));
  }
}

void TQuillonHtmlViewCore::StartScrollbarFade()
{
  // No fade starts while the pointer is on the bar or drags the thumb; leaving the bar and letting
  // go of the thumb call this again.
  if (ScrollbarFade > 0 && !HoverScrollbar && !DraggingThumb) {
    FadeTimer->SetInterval(50);
    FadeTimer->SetEnabled(true);
  }
}

void TQuillonHtmlViewCore::FadeTick()
{
  TBusyGuard busy(*this);
  // The pointer may have come back after the timer was started. The bar then keeps its present
  // strength and the timer stops.
  if (HoverScrollbar || DraggingThumb) {
    FadeTimer->SetEnabled(false);
    return;
  }
  // Ten steps of a tenth; the sum is kept exact so the tenth step ends at 0.
  ScrollbarFade = static_cast<float>(std::nearbyint(ScrollbarFade * 10.0f - 1.0f) / 10.0);
  if (ScrollbarFade <= 0) {
    ScrollbarFade = 0;
    FadeTimer->SetEnabled(false);
  }
  const float viewW = GetViewWidth();
  const TQuillonScrollbarSettings& s = ScrollbarSettings;
  const float stripW = static_cast<float>(s.Width + 2 * s.Margin);
  InvalidateViewRect(TQuillonPosition::Create(viewW - stripW, 0, stripW, GetViewHeight()));
}

// ---- painting ----

void TQuillonHtmlViewCore::LayoutIfNeeded()
{
  if (!NeedsLayout || !Document || SvgImage || !Canvas)
    return;
  TBusyGuard busy(*this);
  const float viewW = GetViewWidth(), viewH = GetViewHeight();
  const int32_t layoutWidth = RoundToInt(viewW);
  // Render and the hover update can run callbacks that load another page. The saved pointer is
  // only compared after that, so the height of a replaced page is not taken.
  TQuillonDocument* doc = Document;
  Container->ClientWidth = static_cast<float>(layoutWidth);
  Container->ClientHeight = static_cast<float>(RoundToInt(viewH));
  const float oldHeight = ContentHeight;
  const auto layOut = [&] {
    doc->Render(static_cast<float>(layoutWidth));
    if (doc != Document)
      return false;
    ContentHeight = Document->GetContentHeight();
    // Cleared before ClampScroll and RetakeHover: SetScrollY called from a scroll handler then
    // limits against the new height, and RetakeHover does nothing while layout is pending.
    NeedsLayout = false;
    ClampScroll(viewH);
    return true;
  };
  if (!layOut())
    return;
  // The layout may have moved other content under a still pointer.
  RetakeHover();
  // Hover rules that change the layout want it once more. That layout does not take the hover
  // again: rules that move the hovered content away from the pointer would pass it back and forth
  // at every paint.
  if (NeedsLayout && Document == doc && !layOut())
    return;
  // The host is told when the height changed even if the position did not, since the scroll range
  // depends on both.
  if (ContentHeight != oldHeight && OnScrollChanged)
    OnScrollChanged(Owner);
}

void TQuillonHtmlViewCore::Paint(void* dc, const TQuillonPosition& clipRect)
{
  TBusyGuard busy(*this);
  if (OnBeforePaint)
    OnBeforePaint(Owner);
  if (!Canvas)
    return;
  const double factor = GetZoomFactor();
  const float f = static_cast<float>(factor);
  Canvas->SetScale(f);
  Canvas->BeginPaint(static_cast<TQuillonDC>(dc));
  {
    TPaintScope scope(*Canvas);
    const float viewW = GetViewWidth(), viewH = GetViewHeight();
    // The clip comes in host pixels while everything drawn below is in page units, so it is
    // divided by the same factor the canvas scales with.
    const TQuillonPosition clip =
        TQuillonPosition::Create(clipRect.X / f, clipRect.Y / f, clipRect.Width / f, clipRect.Height / f);
    TQuillonWebColor background = TQuillonWebColor::Create(255, 255, 255, 255);
    if (OnGetBackgroundColor)
      OnGetBackgroundColor(background);
    if (SvgImage) {
      Canvas->FillRect(0, 0, viewW, viewH, background);
      // The picture is set to the time its cursor has reached, so a late or skipped repaint shows
      // the right moment instead of falling behind.
      if (SvgCursor)
        SvgImage->SetAnimationTime(SvgCursor->GetElapsedSeconds());
      SvgImage->Draw(0, 0, viewW, viewH);
    } else {
      Canvas->FillRect(clip.X, clip.Y, clip.Width, clip.Height, background);
      LayoutIfNeeded();
      // Layout can still be pending here if a callback replaced the page while it was being laid
      // out. The new page is then left for the next paint, which Reload has already asked for.
      if (Document && !NeedsLayout)
        Document->Draw(nullptr, 0, -ScrollY, &clip);
      const TQuillonScrollbarSettings& s = ScrollbarSettings;
      const float stripW = static_cast<float>(s.Width + 2 * s.Margin);
      const TQuillonPosition strip = TQuillonPosition::Create(viewW - stripW, 0, stripW, viewH);
      // The bar is skipped when the page fits, when the mode or the fade hides it, or when the
      // area being repainted does not touch its strip.
      if (ContentHeight > viewH && ScrollbarVisibleForMode() && TQuillonPosition::Intersects(strip, clip)) {
        float trackH = 0, thumbH = 0, thumbY = 0;
        GetThumb(viewH, trackH, thumbH, thumbY);
        const float thumbX = viewW - static_cast<float>(s.Margin + s.Width);
        const bool fading = s.Mode == 2;
        // Only the alpha is scaled, and only in mode 2: an alpha of 200 at a fade of 0.5 is drawn
        // with 100.
        const auto faded = [&](const TQuillonWebColor& c) {
          return fading ? TQuillonWebColor::CreateWithAlpha(
                              c, static_cast<uint8_t>(std::clamp(RoundToInt(c.A * ScrollbarFade), 0, 255)))
                        : c;
        };
        if (s.TrackColor.A != 0)
          Canvas->FillRect(thumbX, static_cast<float>(s.Margin), static_cast<float>(s.Width), trackH,
                           faded(s.TrackColor));
        TQuillonBorderRadiuses radii;
        // A radius of half the width makes the ends of the thumb round.
        const float r = static_cast<float>(s.Width) * 0.5f;
        radii.TopLeftX = radii.TopLeftY = radii.TopRightX = radii.TopRightY = r;
        radii.BottomRightX = radii.BottomRightY = radii.BottomLeftX = radii.BottomLeftY = r;
        Canvas->FillBackgroundColor(thumbX, thumbY, static_cast<float>(s.Width), thumbH, radii, faded(s.ThumbColor));
      }
    }
  }
  // The scope above has closed, so the canvas paint has ended by the time the handler runs.
  if (OnAfterPaint)
    OnAfterPaint(Owner);
}

// ---- animations ----

TQuillonAnimationCursorBase* TQuillonHtmlViewCore::StartImageAnimation(TQuillonElement* el, TQuillonAnimatedImage* image)
{
  const uint64_t now = NowMs();
  // AnimationCursors owns the cursor. The plain pointer returned to the container is valid until
  // StopAnimation is called with it.
  AnimationCursors.push_back(std::make_unique<TQuillonAnimationCursor>(image, el, now));
  TQuillonAnimationCursorBase* cursor = AnimationCursors.back().get();
  RescheduleAnimations(now);
  return cursor;
}

TQuillonAnimationCursorBase* TQuillonHtmlViewCore::StartTimedAnimation(TQuillonElement* el,
                                                                       TQuillonSvgAnimTimeline* timeline)
{
  // Ownership is taken at once, so the timeline is freed even if something below throws.
  std::unique_ptr<TQuillonAnimTimelineBase> owned(timeline);
  const uint64_t now = NowMs();
  AnimationCursors.push_back(std::make_unique<TQuillonTimedAnimationCursor>(el, now, std::move(owned)));
  TQuillonAnimationCursorBase* cursor = AnimationCursors.back().get();
  RescheduleAnimations(now);
  return cursor;
}

void TQuillonHtmlViewCore::StopAnimation(TQuillonAnimationCursorBase* cursor)
{
  // The cursor is looked up by address without being read, so one that was already stopped is
  // simply not found.
  const auto it = std::find_if(AnimationCursors.begin(), AnimationCursors.end(),
                               [cursor](const auto& c) { return c.get() == cursor; });
  if (it == AnimationCursors.end())
    return;
  // Cleared before the erase frees the cursor, because Paint reads the elapsed time through
  // SvgCursor.
  if (cursor == SvgCursor)
    SvgCursor = nullptr;
  AnimationCursors.erase(it);
  if (AnimationCursors.empty())
    AnimationTimer->SetEnabled(false);
}

bool TQuillonHtmlViewCore::IsImageAnimating(TQuillonAnimatedImage* image) const
{
  // Only cursors that step through image frames are compared; timed SVG cursors fail the cast and
  // are passed over.
  for (const auto& c : AnimationCursors)
    if (const auto* frames = dynamic_cast<const TQuillonAnimationCursor*>(c.get()); frames && frames->Image == image)
      return true;
  return false;
}

void TQuillonHtmlViewCore::RescheduleAnimations(uint64_t now)
{
  bool any = false;
  uint64_t due = 0;
  for (const auto& c : AnimationCursors) {
    const uint64_t next = c->GetNextDueTick();
    if (next == QuillonAnimNever)
      continue;
    // due starts at 0, so the first cursor with a due time is taken whatever its value, and later
    // ones only if they are earlier: 130 followed by 100 gives 100.
    if (!any || next < due)
      due = next;
    any = true;
  }
  if (!any) {
    AnimationTimer->SetEnabled(false);
    return;
  }
  // One timer serves all cursors and is set for the earliest of them; every tick computes it anew.
  AnimationTimer->SetInterval(ComputeTimerInterval(now, due));
  AnimationTimer->SetEnabled(true);
}

void TQuillonHtmlViewCore::AnimationTick()
{
  TBusyGuard busy(*this);
  if (AnimationCursors.empty()) {
    AnimationTimer->SetEnabled(false);
    return;
  }
  // In page coordinates, starting at ScrollY, so it can be compared with the absolute positions of
  // the boxes.
  const TQuillonPosition visible = TQuillonPosition::Create(0, ScrollY, static_cast<float>(RoundToInt(GetViewWidth())),
                                                            static_cast<float>(RoundToInt(GetViewHeight())));
  const uint64_t now = NowMs();
  // A repaint may stop cursors; walk a copy of the list.
  std::vector<TQuillonAnimationCursorBase*> cursors;
  for (const auto& c : AnimationCursors)
    cursors.push_back(c.get());
  for (TQuillonAnimationCursorBase* c : cursors) {
    // The copied pointer may belong to a cursor freed earlier in this loop. It is compared by
    // address with the live list before it is used.
    if (std::none_of(AnimationCursors.begin(), AnimationCursors.end(), [c](const auto& p) { return p.get() == c; }))
      continue;
    if (!c->Update(now))
      continue;
    auto* el = static_cast<TQuillonElement*>(c->Owner);
    if (!el) {
      Invalidate();
      continue;
    }
    // An element without a box, or with one outside the visible part, still has its cursor
    // advanced but causes no repaint.
    if (TQuillonRenderBox* box = el->GetFirstRenderItem()) {
      TQuillonPosition r;
      box->GetAbsolutePosition(r);
      if (r.Width > 0 && r.Height > 0 && TQuillonPosition::Intersects(r, visible))
        InvalidateDocRect(r);
    }
  }
  RescheduleAnimations(now);
}

void TQuillonHtmlViewCore::PauseAnimations()
{
  // A timer that is off means that nothing is due or that the animations are already paused, so a
  // second pause does not reach the cursors.
  if (!AnimationTimer->GetEnabled())
    return;
  const uint64_t now = NowMs();
  for (const auto& c : AnimationCursors)
    c->Pause(now);
  AnimationTimer->SetEnabled(false);
}

void TQuillonHtmlViewCore::ResumeAnimations()
{
  if (AnimationCursors.empty())
    return;
  const uint64_t now = NowMs();
  for (const auto& c : AnimationCursors)
    c->Resume(now);
  // The timer is set from the due times the cursors give after resuming, not from those they had
  // before the pause.
  RescheduleAnimations(now);
}

// ---- caret ----

void TQuillonHtmlViewCore::CaretTick()
{
  TBusyGuard busy(*this);
  Container->CaretVisible = !Container->CaretVisible;
  // The caret flag flips on every tick, but a repaint is asked for only when a focusable element
  // has the focus and the view does too. Without an OnIsFocused callback the view counts as
  // focused.
  if (Document && Document->GetFocusedElement() && Document->GetFocusedElement()->IsFocusable() &&
      (!OnIsFocused || OnIsFocused()))
    Invalidate();
}

void TQuillonHtmlViewCore::ResetCaret()
{
  // Shown at once after a key or click, so the caret does not vanish in mid-blink just as the user
  // acts.
  Container->CaretVisible = true;
  if (OnResetCaret)
    OnResetCaret();
}

// ---- keyboard ----

bool TQuillonHtmlViewCore::KeyDown(int32_t key, uint32_t shift, bool ctrl)
{
  TBusyGuard busy(*this);
  // Keys are offered in a fixed order: Tab moves the focus, then the focused element may take the
  // key, then come the view's shortcuts, and scrolling is last. An arrow key used inside a text
  // field therefore does not scroll the page too.
  if (key == qkTab && Document) {
    const bool moved = (shift & qsShift) != 0 ? Document->FocusPrevious(false) : Document->FocusNext(false);
    // False tells the caller that the focus found no next element here and the key was not used.
    if (!moved)
      return false;
    ResetCaret();
    Invalidate();
    return true;
  }
  if (Document && Document->FocusedKeyDown(key, shift)) {
    ResetCaret();
    if (OnUpdateImePosition)
      OnUpdateImePosition();
    Invalidate();
    return true;
  }
  if (ctrl && key == qkA) {
    // Without a page there is nothing to select, but the key is still the view's.
    if (Document) {
      Document->SelectAll();
      Invalidate();
    }
    return true;
  }
  if (ctrl && key == qkC) {
    // With nothing selected the host's copy callback is not called, so it is not handed an empty
    // text, but the key still counts as handled.
    if (Document && Document->HasSelection() && OnCopyText) {
      std::string text;
      Document->GetSelectedText(text);
      OnCopyText(text);
    }
    return true;
  }
  if (ctrl && key == 48) {
    SetZoom(1.0);
    return true;
  }
  const float viewH = GetViewHeight();
  const float max = GetMaxScroll();
  float target = ScrollY;
  switch (key) {
  case qkEnd:
    target = max;
    break;
  case qkHome:
    target = 0;
    break;
  case qkPrior:
    target = ScrollY - viewH;
    break;
  case qkNext:
    target = ScrollY + viewH;
    break;
  case qkUp:
    target = ScrollY - LinePixels;
    break;
  case qkDown:
    target = ScrollY + LinePixels;
    break;
  default:
    return false;
  }
  // The target is limited to the page: at 900 with a view of 400 and a maximum of 1200, a page
  // down asks for 1300 and stops at 1200. The key counts as handled even if nothing moves.
  ScrollTo(std::clamp(target, 0.0f, max));
  return true;
}

bool TQuillonHtmlViewCore::KeyPress(const std::string& text)
{
  TBusyGuard busy(*this);
  if (text.empty() || !Document)
    return false;
  if (!Document->FocusedKeyPress(text))
    return false;
  ResetCaret();
  if (OnUpdateImePosition)
    OnUpdateImePosition();
  Invalidate();
  return true;
}

// ---- pointer ----

void TQuillonHtmlViewCore::MouseDown(bool left, bool doubleClick, int32_t x, int32_t y)
{
  TBusyGuard busy(*this);
  NotePointer(x, y);
  if (OnSetFocus)
    OnSetFocus();
  if (!left || !Document)
    return;
  const double f = GetZoomFactor();
  const int32_t dx = RoundToInt(x / f), dy = RoundToInt(y / f);
  const float viewW = GetViewWidth(), viewH = GetViewHeight();
  const TQuillonScrollbarSettings& s = ScrollbarSettings;
  // The bar lies over the page, so a press in its strip is handled here and does not reach the
  // document beneath it.
  if (ScrollbarVisibleForMode() && viewH < ContentHeight && dx >= RoundToInt(viewW) - s.Width - 2 * s.Margin) {
    float trackH = 0, thumbH = 0, thumbY = 0;
    GetThumb(viewH, trackH, thumbH, thumbY);
    if (dy < thumbY || dy >= thumbY + thumbH) {
      // A press on the track beside the thumb moves one view height towards the pointer.
      const float target = dy >= thumbY + thumbH ? ScrollY + viewH : ScrollY - viewH;
      const float v = std::clamp(target, 0.0f, GetMaxScroll());
      if (v != ScrollY)
        SetScrollY(v);
    } else {
      DraggingThumb = true;
      // Remembers where on the thumb it was taken, so the first move does not make it jump to the
      // pointer.
      ThumbDragOffset = static_cast<float>(dy) - thumbY;
    }
    Invalidate();
    return;
  }
  // Stays false until the press is known to be on plain page content; MouseUp uses it to tell a
  // finished selection from a click.
  PressedOnDocument = false;
  TQuillonDocument* doc = Document;
  // The document takes both page and view coordinates; only the vertical one differs, by ScrollY.
  const float docX = static_cast<float>(dx), docY = static_cast<float>(dy) + ScrollY;
  if (doc->MouseDown(docX, docY, static_cast<float>(dx), static_cast<float>(dy)))
    Invalidate();
  // A handler that loaded another page ends the press here.
  if (Document != doc)
    return;
  TQuillonElement* focused = Document->GetFocusedElement();
  // A focused element that takes input handles its own caret and selection, so no page selection
  // is started. Selecting is still set, so moves are passed on to it.
  if (focused && focused->IsFocusable()) {
    if (doubleClick)
      Document->FocusedDoubleClick();
    Selecting = true;
    ResetCaret();
    if (OnUpdateImePosition)
      OnUpdateImePosition();
    Invalidate();
    return;
  }
  if (Document->HasSelection()) {
    Document->ClearSelection();
    Invalidate();
  }
  // A press on a replaced element starts no page selection, and PressedOnDocument stays false so
  // that MouseUp treats it as a click.
  if (Document->PressedElement && Document->PressedElement->IsReplaced())
    return;
  PressedOnDocument = true;
  if (doubleClick) {
    if (Document->SelectWordAt(docX, docY)) {
      WordSelecting = true;
      Selecting = true;
      Invalidate();
    }
  } else {
    WordSelecting = false;
    Document->BeginSelection(docX, docY);
    Selecting = true;
  }
}

void TQuillonHtmlViewCore::ExtendSelectionAt(float docX, float docY)
{
  bool changed = false;
  TQuillonElement* focused = Document->GetFocusedElement();
  // Follows the order used in MouseDown: the focused field first, then whole words after a double
  // click, otherwise single positions.
  if (focused && focused->IsFocusable())
    changed = Document->FocusedMouseMove(docX, docY);
  else if (WordSelecting)
    changed = Document->ExtendWordSelection(docX, docY);
  else
    changed = Document->ExtendSelection(docX, docY);
  if (changed)
    Invalidate();
}

void TQuillonHtmlViewCore::MouseMove(int32_t x, int32_t y)
{
  TBusyGuard busy(*this);
  NotePointer(x, y);
  const double f = GetZoomFactor();
  const int32_t dx = RoundToInt(x / f), dy = RoundToInt(y / f);
  const float viewW = GetViewWidth(), viewH = GetViewHeight();
  const TQuillonScrollbarSettings& s = ScrollbarSettings;
  if (DraggingThumb) {
    const float trackH = viewH - 2.0f * static_cast<float>(s.Margin);
    // The page may have become short enough to fit during the drag. There is nothing left to
    // scroll, and the drag ends.
    if (viewH >= ContentHeight) {
      DraggingThumb = false;
      return;
    }
    const float margin = static_cast<float>(s.Margin);
    float thumbH = std::max(viewH / ContentHeight * trackH, static_cast<float>(s.MinThumbSize));
    thumbH = std::min(thumbH, std::max(trackH, 0.0f));
    const float top = std::clamp(static_cast<float>(dy) - ThumbDragOffset, margin,
                                 std::max(margin, margin + trackH - thumbH));
    const float max = GetMaxScroll();
    // Turns the thumb position back into a scroll position: with a track of 396, a thumb of 99 and
    // a margin of 2, a top of 150.5 gives 1200 * 148.5 / 297 = 600. A thumb that fills the track
    // would divide by zero and gives 0 instead.
    float v = thumbH >= trackH ? 0.0f : max * (top - margin) / (trackH - thumbH);
    v = std::clamp(v, 0.0f, max);
    if (v != ScrollY) {
      SetScrollY(v);
      Invalidate();
    }
    return;
  }
  if (!Document)
    return;
  if (s.Mode == 2) {
    // The zone that brings the bar back is at least 16 wide, so a thin bar can still be found: a
    // width of 8 with margins of 2 would give only 12.
    const bool near =
        viewH < ContentHeight && dx >= RoundToInt(viewW) - std::max(2 * s.Margin + s.Width, int32_t{16});
    if (near && !HoverScrollbar) {
      HoverScrollbar = true;
      ShowScrollbar();
    } else if (!near && HoverScrollbar) {
      HoverScrollbar = false;
      StartScrollbarFade();
    }
  }
  TQuillonDocument* doc = Document;
  if (doc->MouseMove(static_cast<float>(dx), static_cast<float>(dy) + ScrollY, static_cast<float>(dx),
                     static_cast<float>(dy)))
    Invalidate();
  // A hover handler loaded another page; the cursor and the selection belong to the old one.
  if (Document != doc)
    return;
  ApplyCursor();
  if (Selecting) {
    // Horizontal travel since the previous move. UpdateAutoScroll uses it to speed up, so moving
    // sideways at the edge scrolls faster.
    const int32_t dist = std::abs(LastMouseX - dx);
    LastMouseX = dx;
    LastMouseY = dy;
    UpdateAutoScroll(dy, viewH, dist);
    ExtendSelectionAt(static_cast<float>(dx), static_cast<float>(dy) + ScrollY);
  }
}

void TQuillonHtmlViewCore::NotePointer(int32_t x, int32_t y)
{
  // Kept in host pixels, so RetakeHover can convert the position with whatever zoom is in force by
  // then.
  PointerOver = true;
  PointerX = x;
  PointerY = y;
}

void TQuillonHtmlViewCore::RetakeHover()
{
  // Brings the hover up to date when the page moves under a pointer that stays still. It does
  // nothing during a thumb drag, which MouseUp makes up for, or while layout is pending, since box
  // positions are then out of date.
  if (!PointerOver || DraggingThumb || NeedsLayout || !Document || SvgImage)
    return;
  TBusyGuard busy(*this);
  const double f = GetZoomFactor();
  const int32_t dx = RoundToInt(PointerX / f), dy = RoundToInt(PointerY / f);
  if (dx < 0 || dy < 0 || dx >= RoundToInt(GetViewWidth()) || dy >= RoundToInt(GetViewHeight()))
    return;
  TQuillonDocument* doc = Document;
  // A copy, because MouseMove can change the container's cursor name; the host is called only if
  // the name really changed.
  const std::string cursor = Container->Cursor;
  if (doc->MouseMove(static_cast<float>(dx), static_cast<float>(dy) + ScrollY, static_cast<float>(dx),
                     static_cast<float>(dy)))
    Invalidate();
  if (Document == doc && Container->Cursor != cursor)
    ApplyCursor();
}

void TQuillonHtmlViewCore::ApplyCursor()
{
  if (!OnSetCursor)
    return;
  const std::string& name = Container->Cursor;
  // Names not listed below, and an empty one, keep the default cursor.
  uint8_t kind = ckDefault;
  if (name == "pointer")
    kind = ckPointer;
  else if (name == "text")
    kind = ckText;
  else if (name == "crosshair")
    kind = ckCross;
  else if (name == "move")
    kind = ckMove;
  OnSetCursor(kind);
}

void TQuillonHtmlViewCore::MouseUp(bool left, int32_t x, int32_t y)
{
  TBusyGuard busy(*this);
  NotePointer(x, y);
  // The end of a thumb drag is not passed to the document, so letting go over a link does not
  // click it.
  if (left && DraggingThumb) {
    DraggingThumb = false;
    if (ScrollbarSettings.Mode == 2)
      StartScrollbarFade();
    // The hover stood still while the thumb moved the page.
    RetakeHover();
    return;
  }
  if (!left || !Document)
    return;
  StopAutoScroll();
  Selecting = WordSelecting = false;
  Document->EndSelection();
  // A press that ended with text selected is not a click, so the document's MouseUp, which could
  // follow a link, is left out.
  if (PressedOnDocument && Document->HasSelection()) {
    Invalidate();
    return;
  }
  const double f = GetZoomFactor();
  const int32_t dx = RoundToInt(x / f), dy = RoundToInt(y / f);
  if (Document->MouseUp(static_cast<float>(dx), static_cast<float>(dy) + ScrollY, static_cast<float>(dx),
                        static_cast<float>(dy)))
    Invalidate();
}

void TQuillonHtmlViewCore::MouseLeave()
{
  TBusyGuard busy(*this);
  PointerOver = false;
  // Scrolling stops but Selecting stays set, so the selection carries on if the pointer returns
  // before the button is released.
  StopAutoScroll();
  if (HoverScrollbar) {
    HoverScrollbar = false;
    if (ScrollbarSettings.Mode == 2)
      StartScrollbarFade();
  }
  if (Document && Document->MouseLeave())
    Invalidate();
  if (OnSetCursor)
    OnSetCursor(ckDefault);
}

bool TQuillonHtmlViewCore::MouseWheel(int32_t wheelDelta, bool ctrl, int32_t x, int32_t y)
{
  TBusyGuard busy(*this);
  // The wheel turns where the pointer is.
  NotePointer(x, y);
  // Wheel turns shortly after a jump to an anchor are swallowed, so leftover wheel motion does not
  // carry the page away from the target. After a jump at 5000, a turn at 5150 is dropped; one at
  // 5200 passes and clears the mark.
  if (LastAnchorScrollTick != 0) {
    const uint64_t now = NowMs();
    if (now != 0 && now >= LastAnchorScrollTick && now - LastAnchorScrollTick < AnchorWheelQuietMs)
      return true;
    LastAnchorScrollTick = 0;
  }
  if (ctrl) {
    double z = wheelDelta > 0 ? Zoom * 1.1 : Zoom / 1.1;
    // Steps of 1.1 that start from a limit would miss 1 exactly. Coming down from 4.0 the
    // fifteenth step gives about 0.958, which is inside this range and becomes 1.0. A step away
    // from 1.0 lands outside it, so the zoom does not get stuck.
    if (z > 0.9523809523809523 && z < 1.05)
      z = 1.0;
    SetZoom(z);
    return true;
  }
  const double f = GetZoomFactor();
  // The page is offered the wheel before the view scrolls, so a scrolling box under the pointer
  // moves first.
  if (Document &&
      Document->MouseWheel(static_cast<float>(x / f), static_cast<float>(ScrollY + y / f), static_cast<float>(wheelDelta))) {
    Invalidate();
    // A box inside the page scrolled under the pointer.
    RetakeHover();
    return true;
  }
  // A positive delta scrolls towards the top: 120 takes 40 off ScrollY, and -120 adds 40.
  const float target = ScrollY - static_cast<float>(wheelDelta) / 120.0f * LinePixels;
  ScrollTo(std::clamp(target, 0.0f, GetMaxScroll()));
  return true;
}

// ---- auto-scroll ----

void TQuillonHtmlViewCore::UpdateAutoScroll(int32_t y, float viewHeight, int32_t dist)
{
  // In a view no taller than two edge zones they would meet or overlap and every position would
  // scroll, so auto-scroll is left out.
  if (2.0f * static_cast<float>(AutoScrollEdge) >= viewHeight)
    return;
  int direction = 0;
  if (y < AutoScrollEdge)
    direction = -1;
  else if (y > RoundToInt(viewHeight) - AutoScrollEdge)
    direction = 1;
  else {
    StopAutoScroll();
    return;
  }
  if (dist >= AutoScrollAccelDistance && AutoScrollSteps < AutoScrollMaxSteps)
    ++AutoScrollSteps;
  // Speed is a whole number of AutoScrollStep and the sign gives the direction: with 2 extra steps
  // at the upper edge it is -3 * AutoScrollStep per tick.
  AutoScrollSpeed = static_cast<float>((AutoScrollSteps + 1) * AutoScrollStep * direction);
  if (!AutoScrollTimer->GetEnabled())
    AutoScrollTimer->SetEnabled(true);
}

void TQuillonHtmlViewCore::AutoScrollTick()
{
  TBusyGuard busy(*this);
  if (!Document || !Selecting) {
    StopAutoScroll();
    return;
  }
  const float v = std::clamp(ScrollY + AutoScrollSpeed, 0.0f, GetMaxScroll());
  // The end of the page is reached, so the timer has nothing more to do until the next move starts
  // it again.
  if (v == ScrollY) {
    StopAutoScroll();
    return;
  }
  SetScrollY(v);
  // Each tick takes one extra step away, so the speed falls back to a single AutoScrollStep unless
  // quick moves keep adding to it. The sign is kept.
  if (AutoScrollSteps > 0) {
    --AutoScrollSteps;
    const float sign = AutoScrollSpeed < 0 ? -1.0f : 1.0f;
    AutoScrollSpeed = static_cast<float>((AutoScrollSteps + 1) * AutoScrollStep) * sign;
  }
  // The pointer has not moved, but the page has: the last view position plus the new ScrollY is
  // the text now under it.
  ExtendSelectionAt(static_cast<float>(LastMouseX), static_cast<float>(LastMouseY) + ScrollY);
  Invalidate();
}

void TQuillonHtmlViewCore::StopAutoScroll()
{
  if (AutoScrollTimer)
    AutoScrollTimer->SetEnabled(false);
  // Both are reset, so the next auto-scroll starts at the lowest speed instead of the one reached
  // last time.
  AutoScrollSpeed = 0;
  AutoScrollSteps = 0;
}

// ---- links and clicks ----

void TQuillonHtmlViewCore::HandleAnchorClick(TQuillonElement* el, const std::string& url)
{
  // Links within the page are settled here and do not reach the host, even if the target is not
  // found. A lone "#" is too short for this and goes to the host like other links.
  if (url.size() >= 2 && url[0] == '#' && Document) {
    const std::string name = url.substr(1);
    TQuillonElement* target = Document->FindAnchorTarget(name);
    // The name is tried as written first and decoded only if that fails: "#a%20b" looks for
    // "a%20b" and then for "a b".
    if (!target) {
      std::string decoded;
      UrlDecode(decoded, name);
      target = Document->FindAnchorTarget(decoded);
    }
    if (target)
      if (TQuillonRenderBox* box = target->GetFirstRenderItem()) {
        TQuillonPosition r;
        box->GetAbsolutePosition(r);
        // A target near the end cannot be brought to the top of the view, so the position is held
        // between 0 and the maximum scroll.
        ScrollTo(std::max(std::min(r.Y, GetMaxScroll()), 0.0f));
        // Starts the quiet time in which MouseWheel drops wheel turns.
        LastAnchorScrollTick = NowMs();
        Invalidate();
      }
    return;
  }
  if (OnAnchorClick)
    OnAnchorClick(Owner, el, url);
}

bool TQuillonHtmlViewCore::HandleElementClick(TQuillonElement* el)
{
  // Without a handler the click is reported as not handled.
  return OnElementClick ? OnElementClick(Owner, el) : false;
}

void TQuillonHtmlViewCore::HandleFetchUrl(const std::string& url, TStream& stream, bool& success)
{
  // Without a handler stream and success stay as the container passed them in.
  if (OnFetchUrl)
    OnFetchUrl(Owner, url, stream, success);
}
