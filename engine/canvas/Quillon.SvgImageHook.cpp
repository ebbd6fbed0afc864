/*
 * Keeps one process-wide hook pointer, not owned, null until registered.
 */
#include "Quillon.SvgImageHook.h"

namespace {
TQuillonSvgImageHook* installed = nullptr;
}

void RegisterSvgImageHook(TQuillonSvgImageHook* hook) { installed = hook; }
TQuillonSvgImageHook* SvgImageHook() { return installed; }
