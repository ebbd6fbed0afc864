// Raster pictures for the Qt canvas: files read only when they are regular files, the image
// readers' header checked against the pixel limit before anything is decoded, and pixels
// premultiplied with rounding.
#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <optional>

// The whole content of a regular file (a FIFO or a device is never opened); nothing when it is
// not one or cannot be read.
std::optional<QByteArray> ReadRegularFile(const std::filesystem::path& path);

// The picture's size from the image readers' header; false when no reader knows the data, a
// side is 0, or it holds more than 0x4000000 pixels.
bool ReadImageHeader(const QByteArray& data, int32_t& width, int32_t& height);

// Decodes the first frame as premultiplied BGRA (c·a + 127) div 255 from the 16-bit channels'
// high bytes; a null image on failure or beyond the pixel limit.
QImage DecodeImagePremultiplied(const QByteArray& data);

// How a colour channel c is premultiplied by alpha a: rounded, (c·a + 127) div 255, or cut,
// c·a div 255.
enum class TQuillonPremultiplyRounding : uint8_t { Nearest, Down };

// Writes an RGBA64 image as premultiplied BGRA rows, stride bytes apart, from its channels' high
// bytes; a pixel whose alpha is 0 becomes all zero.
void PremultiplyRgba64(const QImage& image, uint8_t* target, qsizetype stride, TQuillonPremultiplyRounding rounding);
