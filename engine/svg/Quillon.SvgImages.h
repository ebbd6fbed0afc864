// SVG pictures as images of the engine canvas: the canvas's SVG-image hook drawn by the canvas
// renderer. RegisterSvgImages is called once at program and test start-up.
#pragma once

#include <cstdint>

class TQuillonSvgRendererBase;

// Installs the hook; calling it again changes nothing.
void RegisterSvgImages();

// How many SVG images this thread is drawing, one inside another.
int32_t SvgImageDrawDepth();

// Nested SVG images deeper than this are not drawn (chains of distinct pictures).
constexpr int32_t MaxSvgImageDepth = 8;
