/*
 * Checks byte ranges against the byte size of word arrays before moving bytes between them, so
 * offsets and counts need not be multiples of four.
 */
#include "Corvane.Crypto.Buffer.h"

#include <cstring>

#include "Base.SysUtils.h"

void TCorvaneCryptoBuffer::CheckBufferRange(int64_t sizeInBytes, int32_t offset, int32_t count,
                                            std::string_view name)
{
  // Subtracting the offset, once it is known to fit, avoids overflow in offset + count: with 16
  // bytes and offset 12, count may be at most 4.
  if (offset < 0 || count < 0 || sizeInBytes < offset || count > sizeInBytes - offset)
    throw ERangeError(Format("%s buffer range is out of bounds", {name}));
}

void TCorvaneCryptoBuffer::BlockCopy(const TLongWordArr& source, int32_t sourceOffset, TLongWordArr& dest,
                                     int32_t destOffset, int32_t count)
{
  CheckBufferRange(static_cast<int64_t>(source.size()) * 4, sourceOffset, count, "Source");
  CheckBufferRange(static_cast<int64_t>(dest.size()) * 4, destOffset, count, "Destination");
  if (count > 0)
    std::memmove(reinterpret_cast<uint8_t*>(dest.data()) + destOffset,
                 reinterpret_cast<const uint8_t*>(source.data()) + sourceOffset, static_cast<size_t>(count));
}
