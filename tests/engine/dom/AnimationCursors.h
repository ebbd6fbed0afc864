// Timed animation cursors for the DOM's tests, kept behind plain functions because the animation
// headers and the container interface declare their handle types differently.
#pragma once

class TQuillonAnimationCursorBase;
class TQuillonSvgAnimTimeline;

namespace domtest {

// A cursor that owns the timeline and stands still until SetCursorElapsed moves it.
TQuillonAnimationCursorBase* StartTestTimedCursor(void* owner, TQuillonSvgAnimTimeline* timeline);
void SetCursorElapsed(TQuillonAnimationCursorBase* cursor, double milliseconds);
void FreeTestCursor(TQuillonAnimationCursorBase* cursor);

}  // namespace domtest
