// A control that shows one SVG picture fitted into its client area, with an optional inner
// background, checkerboard and frame, and plays the picture's animations. It redraws only when
// the animation's timeline says the picture changes, sleeps while the picture is still, and stops
// its clock while it is hidden.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "Base.Strings.h"
#include "Quillon.AnimatedImage.h"
#include "Quillon.ControlBase.h"

class QTimer;
class TQuillonSvgCanvasRenderer;

enum class TQuillonSvgAlign : uint8_t { saTopLeft, saCenterHorz, saCenterVert, saCenterBoth };

class TQuillonSvgView : public TQuillonControlBase {
public:
  explicit TQuillonSvgView(QWidget* parent = nullptr);
  ~TQuillonSvgView() override;

  // The SVG text. Any change reloads the picture at the next paint (and restarts its animation).
  TStrings& Lines() { return *lines_; }
  void SetLines(const TStrings& value) { lines_->Assign(value); }

  TQuillonSvgAlign GetAlignment() const { return alignment_; }
  void SetAlignment(TQuillonSvgAlign value);
  // Background of the picture rectangle.
  TColor GetColorInner() const { return colorInner_; }
  void SetColorInner(TColor value);
  // A one-pixel frame around the picture rectangle.
  TColor GetColorInnerBorder() const { return colorInnerBorder_; }
  void SetColorInnerBorder(TColor value);
  // The second colour of a checkerboard behind the picture.
  TColor GetColorCheckers() const { return colorCheckers_; }
  void SetColorCheckers(TColor value);
  // The checkerboard's cell size in pixels; values below 1 become 1.
  int32_t GetCheckersSize() const { return checkersSize_; }
  void SetCheckersSize(int32_t value);
  // A factor on the fitted size, kept within [0.25, 4].
  double GetZoom() const { return zoom_; }
  void SetZoom(double value);
  bool GetPaused() const;
  void SetPaused(bool value);
  // The colour "currentColor" means inside the picture; clDefault takes the font colour.
  TColor GetCurrentColor() const { return currentColor_; }
  void SetCurrentColor(TColor value);

  // Reads the named embedded resource into Lines; raises EResNotFound when there is none.
  void LoadFromResourceName(std::string_view name);

  // The picture's own size from the last load (0 × 0 before one, or when it did not parse).
  float IntrinsicWidth() const { return intrinsicWidth_; }
  float IntrinsicHeight() const { return intrinsicHeight_; }
  // Where the last paint put the picture, in client coordinates.
  void GetPictureRect(float& x, float& y, float& w, float& h) const;
  // The colour currentColor stands for now.
  TQuillonWebColor EffectiveCurrentColor() const;

  // The animation and its timer. The timer's tick is TimerTick; tests set the player's clock.
  TQuillonAnimationPlayer& Player() { return *player_; }
  QTimer& Timer() { return *timer_; }
  void TimerTick();

  void PaintEngine() override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void LinesChanged();
  void LoadDocument();
  void UpdateTimer();

  std::unique_ptr<TStrings> lines_;
  std::unique_ptr<TQuillonSvgCanvasRenderer> renderer_;
  std::unique_ptr<TQuillonAnimationPlayer> player_;
  QTimer* timer_ = nullptr;  // a child of the control

  TQuillonSvgAlign alignment_ = TQuillonSvgAlign::saCenterBoth;
  TColor colorInner_ = clNone;
  TColor colorInnerBorder_ = clNone;
  TColor colorCheckers_ = clNone;
  int32_t checkersSize_ = 8;
  double zoom_ = 1.0;
  TColor currentColor_ = clDefault;

  float intrinsicWidth_ = 0;
  float intrinsicHeight_ = 0;
  bool loaded_ = false;
  float pictureX_ = 0, pictureY_ = 0, pictureW_ = 0, pictureH_ = 0;
};
