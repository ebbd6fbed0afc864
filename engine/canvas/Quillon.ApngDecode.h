// Animated PNG files decoded into full-canvas frames with the APNG blend and dispose operations.
// Still PNG files are left to the ordinary image loader. Bad data never raises.
#pragma once

#include <istream>

#include "Quillon.AnimFrames.h"

// True for a PNG whose animation control chunk comes before its image data, within the first
// 32 chunks; the stream position is restored.
bool IsApngStream(std::istream& stream);
// True with every frame; a bad frame fails the whole file. A wrong signature restores the
// stream position.
bool DecodeApng(std::istream* stream, TQuillonRawAnimation& raw);
// zlib-format data: exactly expectedSize bytes when it is at least 1, else all of it (up to
// 256 MiB). Output is empty whenever the result is false.
bool InflateBytes(const std::vector<uint8_t>& compressed, std::vector<uint8_t>& output, int32_t expectedSize);
