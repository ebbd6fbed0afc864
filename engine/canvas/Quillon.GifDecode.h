// GIF pictures, still or animated, decoded into full-canvas frames with the GIF disposal rules.
// Bad data never raises: decoding stops and keeps the frames it has.
#pragma once

#include <istream>

#include "Quillon.AnimFrames.h"

// True for "GIF87a" and "GIF89a"; the stream position is restored.
bool IsGifStream(std::istream& stream);
// True when at least one frame was decoded. A wrong signature restores the position; otherwise
// the stream is left where decoding stopped.
bool DecodeGif(std::istream* stream, TQuillonRawAnimation& raw);
