/*
 * Implements the out-of-line byte-order, XOR, comparison and wiping helpers as plain loops over
 * caller-supplied memory, with no range checks of their own.
 */
#include "Corvane.Crypto.ByteUtils.h"

#include <cstring>

#include "Corvane.Crypto.Support.h"

void ByteSwap32Array(const uint32_t* source, uint32_t* dest, int32_t count)
{
  for (int32_t i = 0; i < count; ++i)
    dest[i] = ByteSwap32(source[i]);
}

void ByteSwap64Array(const uint64_t* source, uint64_t* dest, int32_t count)
{
  for (int32_t i = 0; i < count; ++i)
    dest[i] = ByteSwap64(source[i]);
}

void XorBytes(void* dest, int32_t destWordIndex, const void* source, int32_t count)
{
  if (dest == nullptr || count <= 0)
    return;
  // The word index moves the destination alone; source is read from its first byte.
  auto* d = static_cast<uint8_t*>(dest) + 4 * static_cast<ptrdiff_t>(destWordIndex);
  const auto* s = static_cast<const uint8_t*>(source);
  const int32_t words = count / 4;
  // memcpy allows unaligned pointers. For count 10, two words are combined here and the last two
  // bytes in the tail loop.
  for (int32_t i = 0; i < words; ++i) {
    uint32_t a, b;
    std::memcpy(&a, d + 4 * i, 4);
    std::memcpy(&b, s + 4 * i, 4);
    a ^= b;
    std::memcpy(d + 4 * i, &a, 4);
  }
  for (int32_t i = words * 4; i < count; ++i)
    d[i] ^= s[i];
}

int32_t ConstantTimeDiff(const void* a, const void* b, int32_t count)
{
  // The volatile reads keep the compiler from stopping at the first difference. A count of zero or
  // less yields 0, which reads as equal.
  const auto* x = static_cast<const volatile uint8_t*>(a);
  const auto* y = static_cast<const volatile uint8_t*>(b);
  uint32_t diff = 0;
  for (int32_t i = 0; i < count; ++i)
    diff |= static_cast<uint32_t>(x[i] ^ y[i]);
  return static_cast<int32_t>(diff);
}

void PutUInt32BE(uint32_t value, void* dest, int32_t offset)
{
  auto* p = static_cast<uint8_t*>(dest) + offset;
  p[0] = uint8_t(value >> 24);
  p[1] = uint8_t(value >> 16);
  p[2] = uint8_t(value >> 8);
  p[3] = uint8_t(value);
}

void PutUInt64BE(uint64_t value, void* dest, int32_t offset)
{
  PutUInt32BE(static_cast<uint32_t>(value >> 32), dest, offset);
  PutUInt32BE(static_cast<uint32_t>(value), dest, offset + 4);
}

void WipeLongWordArr(TLongWordArr& a)
{
  // Wipe first: after clear() the size is 0 and nothing would be overwritten.
  CryptoWipeMemory(a.data(), a.size() * sizeof(uint32_t));
  a.clear();
  a.shrink_to_fit();
}
