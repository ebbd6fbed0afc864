// Range-checked copies between word arrays with byte offsets, for the big integers.
#pragma once

#include <cstdint>
#include <string_view>

#include "Corvane.Crypto.Types.h"

class TCorvaneCryptoBuffer {
public:
  // ERangeError "%s buffer range is out of bounds" unless the byte range lies inside the buffer.
  static void CheckBufferRange(int64_t sizeInBytes, int32_t offset, int32_t count, std::string_view name);
  // Moves Count bytes; the ranges may overlap.
  static void BlockCopy(const TLongWordArr& source, int32_t sourceOffset, TLongWordArr& dest, int32_t destOffset,
                        int32_t count);
};
