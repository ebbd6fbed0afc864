// WebP pictures: still images through libwebp, premultiplied for the canvas; animated files
// taken apart here, each frame decoded by libwebp and composed with the WebP blending and
// disposal rules; and the fallback loader that turns whatever the platform's image readers
// understand (or a WebP file) into premultiplied BGRA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>

#include "Quillon.AnimFrames.h"

// Pixels are premultiplied BGRA, stride width × 4, freed with FreeDecodedPixels.
bool DecodeWebPPremultiplied(const uint8_t* data, int64_t size, int32_t& width, int32_t& height, uint8_t*& pixels);
void FreeDecodedPixels(uint8_t* pixels);

// True for a WebP file whose extended header announces an animation; the position is restored.
bool IsAnimatedWebPStream(std::istream& stream);
// Reads from the current position to the end and restores the position afterwards.
bool DecodeAnimatedWebP(std::istream* stream, TQuillonRawAnimation& raw);
// One animation frame's sub-chunks (length bytes at offset of the file) as straight BGRA.
bool DecodeAnmfFrame(const std::vector<uint8_t>& fileBytes, int64_t offset, int64_t length, int32_t width,
                     int32_t height, std::vector<uint8_t>& pixels);

// The whole stream from its start: a WebP file through libwebp, anything else through the
// platform's image readers; premultiplied BGRA (truncating on the readers' path).
bool LoadImageWithReaders(std::istream* stream, uint8_t*& pixels, int32_t& width, int32_t& height, int32_t& stride);
