// The scroll state of a box whose overflow is scroll or auto: its viewport (the box's content
// box), the extent of its children and the two offsets, kept inside 0 .. content - viewport.
// The content-size pass creates and updates it; painting and hit testing read the offsets; the
// document scrolls it on wheel input.
#pragma once

#include "Quillon.RenderBox.h"
#include "Quillon.Types.h"

class TQuillonLayoutScrollView final : public TQuillonScrollView {
public:
  TQuillonLayoutScrollView(const TQuillonPosition& viewport, const TQuillonSizeF& contentSize);

  TQuillonPosition Viewport;
  TQuillonSizeF ContentSize;

  float GetScrollX() const override { return ScrollX; }
  float GetScrollY() const override { return ScrollY; }
  float GetMaxScrollX() const;
  float GetMaxScrollY() const;
  // Replaces viewport and content size and pulls the offsets back into the new ranges.
  void Update(const TQuillonPosition& viewport, const TQuillonSizeF& contentSize);
  bool CanScrollXBy(float dx) const override;
  bool CanScrollYBy(float dy) const override;
  // Moves the offset by delta within its range; answers the distance actually moved.
  float ScrollXBy(float dx) override;
  float ScrollYBy(float dy) override;

private:
  float ScrollX = 0, ScrollY = 0;
};
