// What the canvas's timed animation cursor needs to know of an animation it plays: when its
// picture next changes. The SVG renderer's animation timeline derives from it; the canvas never
// sees more than this.
#pragma once

class TQuillonAnimTimelineBase {
public:
  virtual ~TQuillonAnimTimelineBase() = default;

  // The earliest document time (in seconds) not before Seconds at which the picture may change;
  // Seconds itself while it is changing; +infinity when it never changes again. Never earlier
  // than Seconds.
  virtual double NextChangeTime(double seconds) const = 0;
};
