/*
 * Creates, moves and frees timed cursors through their base-class pointer, so callers need no
 * animation header.
 */
#include "AnimationCursors.h"

#include "Quillon.AnimatedImage.h"
#include "Quillon.SvgAnimation.h"

namespace domtest {

TQuillonAnimationCursorBase* StartTestTimedCursor(void* owner, TQuillonSvgAnimTimeline* timeline)
{
  return new TQuillonTimedAnimationCursor(owner, 0, std::unique_ptr<TQuillonAnimTimelineBase>(timeline));
}

void SetCursorElapsed(TQuillonAnimationCursorBase* cursor, double milliseconds)
{
  // The cast is unchecked: pass only cursors from StartTestTimedCursor.
  static_cast<TQuillonTimedAnimationCursor*>(cursor)->ElapsedMs = milliseconds;
}

void FreeTestCursor(TQuillonAnimationCursorBase* cursor) { delete cursor; }

}  // namespace domtest
