/*
 * Checks the word and byte helpers and the bounded block copy with small fixed inputs whose
 * results can be worked out by hand. Units are the thing to watch: PutUInt32BE and BlockCopy take
 * byte offsets, while XorBytes takes its destination index in 32-bit words. The tests share no
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <array>

#include "Corvane.Crypto.Buffer.h"
#include "Corvane.Crypto.ByteUtils.h"

namespace {

TEST(ByteUtils, RotationAndByteOrder)
{
  EXPECT_EQ(RotL32(0x80000001u, 1), 0x00000003u);
  EXPECT_EQ(RotL32(0x12345678u, 0), 0x12345678u);
  EXPECT_EQ(RotL32(0x12345678u, 32), 0x12345678u);
  // The count wraps at 32: 36 acts as 4, which carries the top digit 1 round to the bottom.
  EXPECT_EQ(RotL32(0x12345678u, 36), 0x23456781u);
  EXPECT_EQ(ByteSwap32(0x11223344u), 0x44332211u);
  EXPECT_EQ(ByteSwap64(0x0102030405060708ull), 0x0807060504030201ull);

  uint32_t w[3] = {0x01020304u, 0xA0B0C0D0u, 0xFFFFFFFFu};
  uint32_t w2[3] = {};
  ByteSwap32Array(w, w2, 2);
  EXPECT_EQ(w2[0], 0x04030201u);
  EXPECT_EQ(w2[1], 0xD0C0B0A0u);
  EXPECT_EQ(w2[2], 0u);
  ByteSwap32Array(w, w2, -1);
  uint64_t q[1] = {0x0102030405060708ull};
  ByteSwap64Array(q, q, 1);
  EXPECT_EQ(q[0], 0x0807060504030201ull);

  uint8_t be[12] = {};
  PutUInt32BE(0x0A0B0C0Du, be, 1);
  // The two writes overlap: the first fills bytes 1 to 4, then this one replaces the 0x0D at byte
  // 4.
  PutUInt64BE(0x1122334455667788ull, be, 4);
  const uint8_t expect[12] = {0, 0x0A, 0x0B, 0x0C, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(0, memcmp(be, expect, 12));
}

TEST(ByteUtils, XorBytesTouchesExactlyCountBytesFromTheWordIndex)
{
  for (int count : {0, 1, 3, 4, 7, 8, 9}) {
    std::array<uint8_t, 20> dest{};
    std::array<uint8_t, 16> src;
    src.fill(0xFF);
    XorBytes(dest.data(), 1, src.data(), count);
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(dest[i], (i >= 4 && i < 4 + count) ? 0xFF : 0) << "count " << count << " byte " << i;
  }
  // A null destination must be tolerated even when the count is not zero.
  XorBytes(nullptr, 0, "x", 1);
}

TEST(ByteUtils, ConstantTimeDiff)
{
  uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(ConstantTimeDiff(a, b, 8), 0);
  b[7] ^= 0x40;
  EXPECT_NE(ConstantTimeDiff(a, b, 8), 0);
  EXPECT_EQ(ConstantTimeDiff(a, b, 7), 0);
  EXPECT_EQ(ConstantTimeDiff(a, b, 0), 0);
}

TEST(ByteUtils, WipeLongWordArrEmptiesTheArray)
{
  TLongWordArr a{1, 2, 3};
  WipeLongWordArr(a);
  EXPECT_TRUE(a.empty());
}

TEST(CryptoBuffer, BlockCopyChecksBothRangesAndAllowsOverlap)
{
  TLongWordArr src{0x03020100u, 0x07060504u, 0x0B0A0908u, 0x0F0E0D0Cu};
  TLongWordArr dst(4, 0);
  TCorvaneCryptoBuffer::BlockCopy(src, 12, dst, 0, 4);
  EXPECT_EQ(dst[0], 0x0F0E0D0Cu);
  try {
    // Offset 12 plus 5 bytes ends at 17, one past the 16 bytes that four words hold.
    TCorvaneCryptoBuffer::BlockCopy(src, 12, dst, 0, 5);
    ADD_FAILURE();
  } catch (const ERangeError& e) {
    EXPECT_EQ(e.Message(), "Source buffer range is out of bounds");
  }
  try {
    TCorvaneCryptoBuffer::BlockCopy(src, 0, dst, 13, 4);
    ADD_FAILURE();
  } catch (const ERangeError& e) {
    EXPECT_EQ(e.Message(), "Destination buffer range is out of bounds");
  }
  TCorvaneCryptoBuffer::BlockCopy(src, 0, src, 1, 8);  // overlapping, moves like memmove
  // Seen as little-endian bytes, 00 to 07 move up by one, so word 0 now holds 00 00 01 02.
  EXPECT_EQ(src[0], 0x02010000u);
  EXPECT_EQ(src[1], 0x06050403u);
  EXPECT_EQ(src[2], 0x0B0A0907u);
  TCorvaneCryptoBuffer::CheckBufferRange(16, 16, 0, "Source");
  EXPECT_THROW(TCorvaneCryptoBuffer::CheckBufferRange(16, -1, 0, "Source"), ERangeError);
  EXPECT_THROW(TCorvaneCryptoBuffer::CheckBufferRange(16, 0, -1, "Source"), ERangeError);
}

}  // namespace
