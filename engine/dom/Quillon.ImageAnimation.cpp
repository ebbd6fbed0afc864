// Reads an image animation's state for painting: the current frame of a frame-stepped picture,
// the elapsed time of a timed (SVG) one. Kept apart from the container interface, whose handle
// types the canvas headers declare differently.
#include <cstdint>

#include "Quillon.AnimatedImage.h"

void ReadImageAnimation(const TQuillonAnimationCursorBase* animation, uint64_t& frame, double& time)
{
  frame = 0;
  time = 0;
  if (const auto* cursor = dynamic_cast<const TQuillonAnimationCursor*>(animation))
    frame = static_cast<uint64_t>(cursor->GetCurrentFrame());
  else if (const auto* timed = dynamic_cast<const TQuillonTimedAnimationCursor*>(animation))
    time = timed->GetElapsedSeconds();
}
