// The canvas and the host interface both name a font handle TQuillonFontHandle: the canvas's is
// its own 64-bit number, the host interface's an opaque pointer. The view's units work with both,
// so they include the canvas headers through this one first, where the canvas's handle is spelled
// TQuillonCanvasFontHandle. Only the spelling differs: the canvas's functions are the same ones.
#pragma once

#define TQuillonFontHandle TQuillonCanvasFontHandle
#include "Quillon.AnimatedImage.h"
#include "Quillon.ApngDecode.h"
#include "Quillon.Canvas.h"
#include "Quillon.GifDecode.h"
#include "Quillon.SvgRenderer.Canvas.h"
#include "Quillon.WebPDecode.h"
#undef TQuillonFontHandle
