/*
 * Installs two hooks; timelines are deleted here, where Quillon.SvgAnimation.h is included,
 * through a plain function.
 */
#include "Quillon.SvgSetup.h"

#include "Quillon.Container.h"
#include "Quillon.SvgAnimation.h"
#include "Quillon.SvgImages.h"

namespace {

void DeleteSvgAnimTimeline(TQuillonSvgAnimTimeline* timeline) { delete timeline; }

}  // namespace

void SetUpSvgEngine()
{
  RegisterSvgImages();
  SetSvgAnimTimelineDeleter(DeleteSvgAnimTimeline);
}
