#include "Quillon.SvgSetup.h"

#include "Quillon.Container.h"
#include "Quillon.SvgAnimation.h"

namespace {

void DeleteSvgAnimTimeline(TQuillonSvgAnimTimeline* timeline) { delete timeline; }

}  // namespace

void SetUpSvgEngine() { SetSvgAnimTimelineDeleter(DeleteSvgAnimTimeline); }
