// Rotation, byte order, XOR and comparison primitives of the hashes, ciphers and big integers.
#pragma once

#include <cstdint>

#include "Corvane.Crypto.Types.h"

inline uint32_t RotL32(uint32_t x, int32_t n)
{
  const unsigned s = static_cast<unsigned>(n) & 31u;
  return (x << s) | (x >> ((32u - s) & 31u));
}

inline uint32_t ByteSwap32(uint32_t x) { return __builtin_bswap32(x); }
inline uint64_t ByteSwap64(uint64_t x) { return __builtin_bswap64(x); }

// Dest[i] := ByteSwap(Source[i]) for i < Count; Source and Dest may be the same array.
void ByteSwap32Array(const uint32_t* source, uint32_t* dest, int32_t count);
void ByteSwap64Array(const uint64_t* source, uint64_t* dest, int32_t count);

// XORs Count bytes of Source into Dest from byte 4 * DestWordIndex on; nothing when Dest is nil.
void XorBytes(void* dest, int32_t destWordIndex, const void* source, int32_t count);

// OR of the XOR of every byte pair, without early exit: 0 means equal.
int32_t ConstantTimeDiff(const void* a, const void* b, int32_t count);

void PutUInt32BE(uint32_t value, void* dest, int32_t offset);
void PutUInt64BE(uint64_t value, void* dest, int32_t offset);

inline uint32_t GetUInt32BE(const uint8_t* p)
{
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint32_t GetUInt32LE(const uint8_t* p)
{
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void PutUInt32LE(uint32_t value, uint8_t* p)
{
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
  p[2] = uint8_t(value >> 16);
  p[3] = uint8_t(value >> 24);
}

// Zeroes every word, then empties the array.
void WipeLongWordArr(TLongWordArr& a);
