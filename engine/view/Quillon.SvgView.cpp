/*
 * Shows one SVG text scaled into a control and plays its animations. A change of the text only
 * marks the document stale; the next paint parses it and starts the player on a new timeline.
 * Timer ticks then advance the player and ask for repaints, and a paint draws the picture at the
 * player's elapsed time. Code that may start or stop the player calls UpdateTimer afterwards, so
 * that the timer follows it.
 */
#include "Quillon.SvgView.h"

#include <QPalette>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "Base.Resources.h"
#include "Quillon.SvgRenderer.Canvas.h"
#include "Quillon.SvgSetup.h"

namespace {

constexpr double MinZoom = 0.25;
constexpr double MaxZoom = 4.0;

// Ends the canvas paint however the drawing ends.
class TPaintScope {
public:
  explicit TPaintScope(TQuillonCanvas& canvas) : canvas_(canvas) {}
  ~TPaintScope() { canvas_.EndPaint(); }
  TPaintScope(const TPaintScope&) = delete;
  TPaintScope& operator=(const TPaintScope&) = delete;

private:
  TQuillonCanvas& canvas_;
};

}  // namespace

TQuillonSvgView::TQuillonSvgView(QWidget* parent) : TQuillonControlBase(parent)
{
  // Comes before the renderer is made, so the hooks are in place before anything is parsed or
  // drawn.
  SetUpSvgEngine();
  resize(100, 100);
  lines_ = std::make_unique<TStrings>();
  lines_->OnChange = [this] { LinesChanged(); };
  renderer_ = std::make_unique<TQuillonSvgCanvasRenderer>(EngineCanvas);
  player_ = std::make_unique<TQuillonAnimationPlayer>();
  timer_ = new QTimer(this);
  timer_->setInterval(15);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_, &QTimer::timeout, this, [this] { TimerTick(); });
}

TQuillonSvgView::~TQuillonSvgView()
{
  // The timer goes first so that no tick reaches a destroyed player; the player, started on the
  // renderer's timeline, goes before the renderer.
  delete timer_;
  timer_ = nullptr;
  player_.reset();
  renderer_.reset();
  lines_.reset();
}

void TQuillonSvgView::SetAlignment(TQuillonSvgAlign value)
{
  if (alignment_ == value)
    return;
  alignment_ = value;
  update();
}

void TQuillonSvgView::SetColorInner(TColor value)
{
  if (colorInner_ == value)
    return;
  colorInner_ = value;
  update();
}

void TQuillonSvgView::SetColorInnerBorder(TColor value)
{
  if (colorInnerBorder_ == value)
    return;
  colorInnerBorder_ = value;
  update();
}

void TQuillonSvgView::SetColorCheckers(TColor value)
{
  if (colorCheckers_ == value)
    return;
  colorCheckers_ = value;
  update();
}

void TQuillonSvgView::SetCheckersSize(int32_t value)
{
  // PaintEngine divides by this size to count cells, so it must stay at least 1.
  value = std::max(value, 1);
  if (checkersSize_ == value)
    return;
  checkersSize_ = value;
  update();
}

void TQuillonSvgView::SetZoom(double value)
{
  // NaN compares false everywhere; it leaves the zoom as it is.
  if (std::isnan(value))
    return;
  // Clamping before the comparison means that asking for 10 when the zoom is already 4 causes no
  // repaint.
  value = std::clamp(value, MinZoom, MaxZoom);
  if (zoom_ == value)
    return;
  zoom_ = value;
  update();
}

bool TQuillonSvgView::GetPaused() const { return player_->Paused; }

void TQuillonSvgView::SetPaused(bool value)
{
  if (player_->Paused == value)
    return;
  player_->SetPaused(value);
  UpdateTimer();
}

void TQuillonSvgView::SetCurrentColor(TColor value)
{
  if (currentColor_ == value)
    return;
  currentColor_ = value;
  update();
}

void TQuillonSvgView::LoadFromResourceName(std::string_view name)
{
  lines_->SetText(ResourceText(name));
}

void TQuillonSvgView::GetPictureRect(float& x, float& y, float& w, float& h) const
{
  x = pictureX_;
  y = pictureY_;
  w = pictureW_;
  h = pictureH_;
}

TQuillonWebColor TQuillonSvgView::EffectiveCurrentColor() const
{
  // An explicitly set colour wins, then a palette colour, then clWindowText.
  TColor color = currentColor_;
  // The font colour is the palette's text colour when one was given to the control (or passed
  // down to it from a parent).
  if (color == clDefault && palette().isBrushSet(QPalette::Active, QPalette::WindowText)) {
    const QColor c = palette().color(QPalette::Active, QPalette::WindowText);
    color = RGBToColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
  }
  if (color == clDefault)
    color = clWindowText;
  return ColorToWebColor(color);
}

void TQuillonSvgView::LinesChanged()
{
  // Parsing waits for the next paint, so several changes in a row cost one parse.
  loaded_ = false;
  update();
}

void TQuillonSvgView::LoadDocument()
{
  // Set before parsing, so a text that fails to parse is not tried again at every paint.
  loaded_ = true;
  intrinsicWidth_ = 0;
  intrinsicHeight_ = 0;
  renderer_->Clear();
  const std::string text = lines_->Text();
  if (!text.empty()) {
    float w = 0, h = 0;
    // A text that does not parse leaves 0 × 0, which draws nothing.
    renderer_->LoadFromString(text, w, h);
    intrinsicWidth_ = w;
    intrinsicHeight_ = h;
  }
  // Runs for an empty text too, which replaces the timeline of the previous document.
  player_->Start(renderer_->CreateAnimationTimeline());
  UpdateTimer();
}

void TQuillonSvgView::UpdateTimer()
{
  if (timer_ == nullptr)
    return;
  // QTimer takes a signed int, so larger unsigned intervals are capped at its maximum instead of
  // turning negative.
  const int interval = static_cast<int>(std::min<uint32_t>(player_->GetTimerInterval(), 2147483647u));
  if (player_->IsRunning()) {
    // Starting again restarts the wait with the new interval.
    timer_->start(interval);
  } else {
    // Setting the interval of a running timer restarts it, so the stop has to come second.
    timer_->setInterval(interval);
    timer_->stop();
  }
}

void TQuillonSvgView::TimerTick()
{
  // A hidden view's tick stops the clock; the next paint after showing starts it again.
  if (player_->Tick(isVisible()))
    update();
  UpdateTimer();
}

void TQuillonSvgView::resizeEvent(QResizeEvent* event)
{
  TQuillonControlBase::resizeEvent(event);
  update();
}

void TQuillonSvgView::PaintEngine()
{
  TQuillonCanvas& canvas = *EngineCanvas;
  const float w = static_cast<float>(ClientWidth());
  const float h = static_cast<float>(ClientHeight());
  canvas.SetViewportSize(static_cast<int32_t>(std::nearbyint(w)), static_cast<int32_t>(std::nearbyint(h)),
                         GetScaleFactor());
  canvas.BeginPaint(GetPaintDC());
  TPaintScope scope(canvas);
  TQuillonWebColor clear;
  GetClearColor(clear);
  canvas.FillRect(0, 0, w, h, clear);

  if (!loaded_)
    LoadDocument();
  // Reset before the early return, so GetPictureRect reports an empty rectangle when nothing is
  // drawn.
  pictureX_ = pictureY_ = pictureW_ = pictureH_ = 0;
  if (intrinsicWidth_ < 0.01f || intrinsicHeight_ < 0.01f)
    return;

  // The smaller ratio keeps the whole picture visible at zoom 1. A 50 × 50 picture in a 200 × 100
  // client gets min(4, 2) = 2 and becomes 100 × 100; at zoom 4 it is 400 × 400, and centring both
  // ways puts it at x = -100, y = -150.
  const double s = std::min(w / static_cast<double>(intrinsicWidth_), h / static_cast<double>(intrinsicHeight_)) * zoom_;
  const float dw = static_cast<float>(s * intrinsicWidth_);
  const float dh = static_cast<float>(s * intrinsicHeight_);
  float x = 0, y = 0;
  if (alignment_ == TQuillonSvgAlign::saCenterHorz || alignment_ == TQuillonSvgAlign::saCenterBoth)
    x = (w - dw) / 2;
  if (alignment_ == TQuillonSvgAlign::saCenterVert || alignment_ == TQuillonSvgAlign::saCenterBoth)
    y = (h - dh) / 2;
  pictureX_ = x;
  pictureY_ = y;
  pictureW_ = dw;
  pictureH_ = dh;

  if (colorCheckers_ != clNone) {
    canvas.FillRect(x, y, dw, dh, ColorToWebColor(colorInner_));
    const TQuillonWebColor second = ColorToWebColor(colorCheckers_);
    const float size = static_cast<float>(checkersSize_);
    const int64_t cols = static_cast<int64_t>(std::ceil(dw / size));
    const int64_t rows = static_cast<int64_t>(std::ceil(dh / size));
    // A zoomed picture can reach far past the client area: only the cells that show are filled.
    const auto firstShown = [size](float origin) {
      return std::max<int64_t>(0, static_cast<int64_t>(std::floor(-origin / size)));
    };
    const auto endShown = [size](float origin, float extent, int64_t count) {
      return std::min<int64_t>(count, static_cast<int64_t>(std::ceil((extent - origin) / size)));
    };
    const int64_t firstCol = firstShown(x), endCol = endShown(x, w, cols);
    // Fills the cells whose row and column add up to an odd number, counted from the picture's
    // corner, so the pattern moves with the picture. In the 400 × 400 example with cells of 10,
    // rows 15 to 24 and columns 10 to 29 show; row 15 starts at column 10, row 16 at column 11.
    for (int64_t i = firstShown(y), endRow = endShown(y, h, rows); i < endRow; ++i)
      for (int64_t j = firstCol + ((i + firstCol) % 2 == 0 ? 1 : 0); j < endCol; j += 2) {
        const float cx = static_cast<float>(j) * size;
        const float cy = static_cast<float>(i) * size;
        // The last column and row are cut at the picture's edge: with a width of 25 and cells of
        // 10, the third column is 5 wide.
        canvas.FillRect(x + cx, y + cy, std::min(size, dw - cx), std::min(size, dh - cy), second);
      }
  } else if (colorInner_ != clNone) {
    canvas.FillRect(x, y, dw, dh, ColorToWebColor(colorInner_));
  }

  if (colorInnerBorder_ != clNone) {
    const TQuillonWebColor border = ColorToWebColor(colorInnerBorder_);
    // The four lines lie just inside the picture's rectangle and are painted before the picture,
    // which can cover them.
    canvas.FillRect(x, y, dw, 1, border);
    canvas.FillRect(x, y + dh - 1, dw, 1, border);
    canvas.FillRect(x, y, 1, dh, border);
    canvas.FillRect(x + dw - 1, y, 1, dh, border);
  }

  // Must precede the reading of the elapsed time below, because a tick while hidden may have
  // suspended the clock.
  if (player_->ResumeIfSuspended())
    UpdateTimer();
  renderer_->SetCurrentColor(EffectiveCurrentColor());
  renderer_->SetAnimationTime(player_->GetElapsedSeconds());
  renderer_->Draw(x, y, dw, dh);
}
