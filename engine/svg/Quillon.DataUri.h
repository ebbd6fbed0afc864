// "data:" URIs as images embed them (SVG href, HTML src, CSS url()), and the test that tells SVG
// text from other image data.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "Base.Classes.h"

// True when the URI gave at least one byte; stream then holds them, positioned at 0. Base64 after
// ";base64,", anywhere in the URI; otherwise "data:" and the percent-decoded text after the first
// comma.
bool DecodeDataUri(std::string_view uri, std::unique_ptr<TMemoryStream>& stream);
// Percent-decodes the URI from the 1-based index on into the stream. "+" stays "+": payloads are
// URL-escaped, not form-encoded.
void PercentDecodeToStream(TStream& stream, std::string_view uri, size_t startIndex);
// The first thing after an optional byte-order mark, blanks, processing instructions, comments
// and declarations is an element whose name starts with "svg" in any case.
bool LooksLikeSvg(std::string_view text);
// LooksLikeSvg of the first 4096 bytes at most.
bool LooksLikeSvgData(const void* data, int64_t count);
