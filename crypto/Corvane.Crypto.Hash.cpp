/*
 * Computes the digests in three stages: input is absorbed into a block buffer, whole blocks are
 * compressed into the chaining state, and a final padded block carries the message length in bits.
 * AbsorbRange and the total byte count drive the buffering, and the count modulo the block size is
 * also the fill level of the buffer. SHA-1 and SHA-2 first offer blocks to an accelerated routine
 * and fall back to portable code when it is absent or returns false. Initialize must run before
 * each new message, because finishing overwrites both buffer and state.
 */
#include "Corvane.Crypto.Hash.h"

#include <cstring>

#include "Corvane.Crypto.ByteUtils.h"
#include "Corvane.Crypto.ShaConstants.h"
#include "Corvane.Crypto.Support.h"

namespace {

// n must stay within 1..31, since a shift by 32 is undefined in C++; the amounts used below run
// from 2 to 25.
inline uint32_t Ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t Ror64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }
inline uint64_t GetUInt64BE(const uint8_t* p) { return (static_cast<uint64_t>(GetUInt32BE(p)) << 32) | GetUInt32BE(p + 4); }

// MD5 and SHA-1 start from the same first four words; the fifth is used by SHA-1 only, and MD5
// leaves it alone.
constexpr uint32_t Md5Init[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

constexpr uint32_t Sha224Init[8] = {0xC1059ED8, 0x367CD507, 0x3070DD17, 0xF70E5939,
                                    0xFFC00B31, 0x68581511, 0x64F98FA7, 0xBEFA4FA4};
constexpr uint32_t Sha256Init[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                    0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
constexpr uint64_t Sha384Init[8] = {0xCBBB9D5DC1059ED8ULL, 0x629A292A367CD507ULL, 0x9159015A3070DD17ULL,
                                    0x152FECD8F70E5939ULL, 0x67332667FFC00B31ULL, 0x8EB44A8768581511ULL,
                                    0xDB0C2E0D64F98FA7ULL, 0x47B5481DBEFA4FA4ULL};
constexpr uint64_t Sha512Init[8] = {0x6A09E667F3BCC908ULL, 0xBB67AE8584CAA73BULL, 0x3C6EF372FE94F82BULL,
                                    0xA54FF53A5F1D36F1ULL, 0x510E527FADE682D1ULL, 0x9B05688C2B3E6C1FULL,
                                    0x1F83D9ABFB41BD6BULL, 0x5BE0CD19137E2179ULL};

// The word size, round count, constants and the four mixing functions of one SHA-2 width.
struct TSha256Shape {
  using Word = uint32_t;
  static constexpr int Rounds = 64;
  static constexpr const Word* K = ShaK256;
  static Word Load(const uint8_t* p) { return GetUInt32BE(p); }
  static Word Sigma0(Word x) { return Ror(x, 7) ^ Ror(x, 18) ^ (x >> 3); }
  static Word Sigma1(Word x) { return Ror(x, 17) ^ Ror(x, 19) ^ (x >> 10); }
  static Word Sum0(Word x) { return Ror(x, 2) ^ Ror(x, 13) ^ Ror(x, 22); }
  static Word Sum1(Word x) { return Ror(x, 6) ^ Ror(x, 11) ^ Ror(x, 25); }
};

// The 64-bit counterpart; a block is sixteen words in both widths, so it grows from 64 to 128
// bytes here.
struct TSha512Shape {
  using Word = uint64_t;
  static constexpr int Rounds = 80;
  static constexpr const Word* K = ShaK512;
  static Word Load(const uint8_t* p) { return GetUInt64BE(p); }
  static Word Sigma0(Word x) { return Ror64(x, 1) ^ Ror64(x, 8) ^ (x >> 7); }
  static Word Sigma1(Word x) { return Ror64(x, 19) ^ Ror64(x, 61) ^ (x >> 6); }
  static Word Sum0(Word x) { return Ror64(x, 28) ^ Ror64(x, 34) ^ Ror64(x, 39); }
  static Word Sum1(Word x) { return Ror64(x, 14) ^ Ror64(x, 18) ^ Ror64(x, 41); }
};

// The portable compression of whole blocks, the same for both widths.
template <typename Shape>
void Sha2Compress(typename Shape::Word (&state)[8], const uint8_t* data, size_t blocks)
{
  using W = typename Shape::Word;
  W w[Shape::Rounds];
  for (size_t blk = 0; blk < blocks; ++blk, data += 16 * sizeof(W)) {
    for (int i = 0; i < 16; ++i)
      w[i] = Shape::Load(data + sizeof(W) * i);
    // Each further word mixes four earlier ones, so the order must ascend: w[16] = w[0] +
    // Sigma0(w[1]) + w[9] + Sigma1(w[14]). Sums wrap modulo the word size, as the algorithm
    // requires.
    for (int i = 16; i < Shape::Rounds; ++i)
      w[i] = w[i - 16] + Shape::Sigma0(w[i - 15]) + w[i - 7] + Shape::Sigma1(w[i - 2]);
    W a = state[0], b = state[1], c = state[2], d = state[3];
    W e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < Shape::Rounds; ++i) {
      // The bracketed term takes each bit from f where e has a one and from g where it has a zero.
      const W t1 = h + Shape::Sum1(e) + ((e & f) ^ (~e & g)) + Shape::K[i] + w[i];
      // The bracketed term is the bitwise majority of a, b and c.
      const W t2 = Shape::Sum0(a) + ((a & b) ^ (a & c) ^ (b & c));
      // Shifting runs from h down to a so that each variable receives its neighbour's old value;
      // t1 and t2 were taken before anything moved.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // The block's result is added to the state it started from, not stored over it; this chains
    // the blocks and keeps the compression from being simply run backwards.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
  // The schedule is derived directly from the message, so it is cleared from the stack; once is
  // enough, as each block overwrites the one before.
  CryptoWipeMemory(w, sizeof w);
}

// Shared by both block sizes: buffer a partial block, hand whole blocks straight from the
// caller's memory, keep the tail.
template <size_t B, typename CompressOne, typename CompressMany>
void AbsorbRange(uint8_t (&buffer)[B], int64_t& byteCount, const uint8_t* data, size_t count, CompressOne one,
                 CompressMany many)
{
  // Take the fill level before the count grows. With B = 64, 60 bytes already seen and 100
  // arriving: used is 60, 4 bytes complete the buffer, one block goes straight from the caller,
  // and 32 bytes are kept. The new total 160 modulo 64 is again 32.
  size_t used = static_cast<size_t>(byteCount % static_cast<int64_t>(B));
  byteCount += static_cast<int64_t>(count);
  if (used > 0) {
    // Strictly less: input that exactly fills the buffer is compressed at once, so a full buffer
    // is never left waiting and padding has room for its first byte.
    if (count < B - used) {
      std::memcpy(buffer + used, data, count);
      return;
    }
    size_t fill = B - used;
    std::memcpy(buffer + used, data, fill);
    one(buffer);
    data += fill;
    count -= fill;
  }
  if (count >= B) {
    size_t blocks = count / B;
    many(data, blocks);
    data += blocks * B;
    count -= blocks * B;
  }
  // The buffer is empty at this point, either from the start or because it was just compressed, so
  // the tail goes to its beginning.
  if (count > 0)
    std::memcpy(buffer, data, count);
}

}  // namespace

// ---- 64-byte-block base ----

THash_MDBase::~THash_MDBase()
{
  CryptoWipeMemory(Buffer, sizeof Buffer);
  CryptoWipeMemory(State, sizeof State);
  ByteCount = 0;
}

void THash_MDBase::Initialize()
{
  std::memset(Buffer, 0, sizeof Buffer);
  ByteCount = 0;
  std::memset(State, 0, sizeof State);
  // Copies five words and leaves the last three zero; the SHA-2 subclasses overwrite all eight
  // afterwards.
  std::memcpy(State, Md5Init, sizeof Md5Init);
}

void THash_MDBase::HashCore(const uint8_t* data, int32_t offset, int32_t count)
{
  // Null or non-positive input leaves the count unchanged, so an empty message is hashed from
  // padding alone.
  if (data == nullptr || count <= 0)
    return;
  AbsorbRange(
      Buffer, ByteCount, data + offset, static_cast<size_t>(count), [this](const uint8_t* b) { Compress(b); },
      [this](const uint8_t* d, size_t n) { CompressBlocks(d, n); });
}

void THash_MDBase::CompressBlocks(const uint8_t* data, size_t blocks)
{
  for (size_t i = 0; i < blocks; ++i)
    Compress(data + 64 * i);
}

void THash_MDBase::Finish()
{
  // After 3 bytes, 0x80 lands at index 3, zeros follow, and the length 24 goes into the last eight
  // bytes.
  size_t used = static_cast<size_t>(ByteCount % 64);
  Buffer[used] = 0x80;
  std::memset(Buffer + used + 1, 0, 63 - used);
  // The length needs bytes 56..63. If the 0x80 marker sits at 56 or later, this block is
  // compressed without a length and a zeroed one follows to carry it.
  if (used > 55) {
    Compress(Buffer);
    std::memset(Buffer, 0, 64);
  }
  // MD5 stores the bit length least significant byte first: 60 bytes are 480 bits, written as E0
  // 01 and six zeros.
  uint64_t bits = static_cast<uint64_t>(ByteCount) * 8;
  for (int i = 0; i < 8; ++i)
    Buffer[56 + i] = static_cast<uint8_t>(bits >> (8 * i));
  Compress(Buffer);
}

void THash_MDBase::StoreDigest(uint8_t* out, int size) const
{
  // Words are emitted low byte first, so a state word 0x67452301 becomes 01 23 45 67.
  for (int i = 0; i < size; ++i)
    out[i] = static_cast<uint8_t>(State[i / 4] >> (8 * (i % 4)));
}

TBytes THash_MDBase::HashFinal()
{
  // Finish pads and compresses in place, so calling this again without Initialize would hash the
  // padding too and give another digest.
  Finish();
  TBytes digest(static_cast<size_t>(HashSize()));
  StoreDigest(digest.data(), HashSize());
  return digest;
}

// ---- MD5 ----

#define MD5_STEP(f, a, b, c, d, x, s, t) \
  a += f(b, c, d) + (x) + (t);           \
  a = RotL32(a, s) + b

// Selects y where x has ones and z elsewhere, without needing a complement.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The same selection with z as the selector: x where z has ones, y elsewhere.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

void THash_MD5::Compress(const uint8_t* block)
{
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = GetUInt32LE(block + 4 * i);
  uint32_t a = State[0], b = State[1], c = State[2], d = State[3];

  // Each step changes only its first variable, and the argument order rotates so that a, d, c, b
  // are updated in turn. This round reads the message words in order.
  MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xD76AA478);
  MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xE8C7B756);
  MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070DB);
  MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xC1BDCEEE);
  MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xF57C0FAF);
  MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787C62A);
  MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xA8304613);
  MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xFD469501);
  MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098D8);
  MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8B44F7AF);
  MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xFFFF5BB1);
  MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895CD7BE);
  MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6B901122);
  MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xFD987193);
  MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xA679438E);
  MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49B40821);

  // The second round starts at word 1 and advances by 5 modulo 16: 1, 6, 11, 0 and so on.
  MD5_STEP(MD5_G, a, b, c, d, x[1], 5, 0xF61E2562);
  MD5_STEP(MD5_G, d, a, b, c, x[6], 9, 0xC040B340);
  MD5_STEP(MD5_G, c, d, a, b, x[11], 14, 0x265E5A51);
  MD5_STEP(MD5_G, b, c, d, a, x[0], 20, 0xE9B6C7AA);
  MD5_STEP(MD5_G, a, b, c, d, x[5], 5, 0xD62F105D);
  MD5_STEP(MD5_G, d, a, b, c, x[10], 9, 0x02441453);
  MD5_STEP(MD5_G, c, d, a, b, x[15], 14, 0xD8A1E681);
  MD5_STEP(MD5_G, b, c, d, a, x[4], 20, 0xE7D3FBC8);
  MD5_STEP(MD5_G, a, b, c, d, x[9], 5, 0x21E1CDE6);
  MD5_STEP(MD5_G, d, a, b, c, x[14], 9, 0xC33707D6);
  MD5_STEP(MD5_G, c, d, a, b, x[3], 14, 0xF4D50D87);
  MD5_STEP(MD5_G, b, c, d, a, x[8], 20, 0x455A14ED);
  MD5_STEP(MD5_G, a, b, c, d, x[13], 5, 0xA9E3E905);
  MD5_STEP(MD5_G, d, a, b, c, x[2], 9, 0xFCEFA3F8);
  MD5_STEP(MD5_G, c, d, a, b, x[7], 14, 0x676F02D9);
  MD5_STEP(MD5_G, b, c, d, a, x[12], 20, 0x8D2A4C8A);

  // The third round starts at word 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1.
  MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xFFFA3942);
  MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771F681);
  MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6D9D6122);
  MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xFDE5380C);
  MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xA4BEEA44);
  MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4BDECFA9);
  MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xF6BB4B60);
  MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xBEBFBC70);
  MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289B7EC6);
  MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xEAA127FA);
  MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xD4EF3085);
  MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881D05);
  MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xD9D4D039);
  MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xE6DB99E5);
  MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1FA27CF8);
  MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xC4AC5665);

  // The fourth round starts at word 0 and advances by 7 modulo 16: 0, 7, 14, 5.
  MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xF4292244);
  MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432AFF97);
  MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xAB9423A7);
  MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xFC93A039);
  MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655B59C3);
  MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8F0CCC92);
  MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xFFEFF47D);
  MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845DD1);
  MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6FA87E4F);
  MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xFE2CE6E0);
  MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xA3014314);
  MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4E0811A1);
  MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xF7537E82);
  MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xBD3AF235);
  MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2AD7D2BB);
  MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xEB86D391);

  State[0] += a;
  State[1] += b;
  State[2] += c;
  State[3] += d;
  CryptoWipeMemory(x, sizeof x);
}

// ---- SHA common ----

void THash_SHA::Finish()
{
  // Same layout as the MD5 padding, but the length is big-endian: 480 bits end the block as 01 E0.
  size_t used = static_cast<size_t>(ByteCount % 64);
  Buffer[used] = 0x80;
  std::memset(Buffer + used + 1, 0, 63 - used);
  if (used > 55) {
    Compress(Buffer);
    std::memset(Buffer, 0, 64);
  }
  PutUInt64BE(static_cast<uint64_t>(ByteCount) * 8, Buffer, 56);
  Compress(Buffer);
}

void THash_SHA::StoreDigest(uint8_t* out, int size) const
{
  // Words are emitted high byte first, so 0x67452301 becomes 67 45 23 01. With size 28, SHA-224
  // stops after State[6] and drops the last word.
  for (int i = 0; i < size; ++i)
    out[i] = static_cast<uint8_t>(State[i / 4] >> (8 * (3 - i % 4)));
}

// ---- SHA-1 ----

void THash_SHA1::Initialize()
{
  // The base already loads the five starting words of SHA-1, so only the routine remains to be
  // chosen.
  THash_MDBase::Initialize();
  AcceleratedCompress = GetSha1Routine();
}

// Going through CompressBlocks lets single buffered and padded blocks use the accelerated routine
// as well.
void THash_SHA1::Compress(const uint8_t* block) { CompressBlocks(block, 1); }

void THash_SHA1::CompressBlocks(const uint8_t* data, size_t blocks)
{
  // A false result sends the same blocks through the portable code, so a routine that declines
  // must leave State untouched.
  if (AcceleratedCompress && AcceleratedCompress(State, data, blocks))
    return;
  CompressPortable(data, blocks);
}

void THash_SHA1::CompressPortable(const uint8_t* data, size_t blocks)
{
  uint32_t w[80];
  for (size_t blk = 0; blk < blocks; ++blk, data += 64) {
    for (int i = 0; i < 16; ++i)
      w[i] = GetUInt32BE(data + 4 * i);
    // The rotation by one bit is part of SHA-1; w[16] is w[13] ^ w[8] ^ w[2] ^ w[0] rotated left
    // once.
    for (int i = 16; i < 80; ++i)
      w[i] = RotL32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = State[0], b = State[1], c = State[2], d = State[3], e = State[4];
#define SHA1_ROUND(f, k, i)                               \
  {                                                       \
    uint32_t t = RotL32(a, 5) + (f) + e + (k) + w[i];        \
    e = d;                                                \
    d = c;                                                \
    c = RotL32(b, 30);                                       \
    b = a;                                                \
    a = t;                                                \
  }
#pragma GCC unroll 20
    // Four groups of twenty rounds differ only in mixing function and constant: selection by b,
    // parity, majority, then parity again.
    for (int i = 0; i < 20; ++i)
      SHA1_ROUND((b & c) | (~b & d), 0x5A827999u, i);
#pragma GCC unroll 20
    for (int i = 20; i < 40; ++i)
      SHA1_ROUND(b ^ c ^ d, 0x6ED9EBA1u, i);
#pragma GCC unroll 20
    for (int i = 40; i < 60; ++i)
      SHA1_ROUND((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, i);
#pragma GCC unroll 20
    for (int i = 60; i < 80; ++i)
      SHA1_ROUND(b ^ c ^ d, 0xCA62C1D6u, i);
#undef SHA1_ROUND
    State[0] += a;
    State[1] += b;
    State[2] += c;
    State[3] += d;
    State[4] += e;
  }
  CryptoWipeMemory(w, sizeof w);
}

// ---- SHA-256 / SHA-224 ----

void THash_SHA2_256::Initialize()
{
  // The base call must come first, because it writes the MD5 and SHA-1 words into State.
  THash_MDBase::Initialize();
  std::memcpy(State, Sha256Init, sizeof Sha256Init);
  AcceleratedCompress = GetSha256Routine();
}

void THash_SHA2_224::Initialize()
{
  // SHA-224 is SHA-256 with another starting state and a shorter output, so the parent's routine
  // stays valid and only State is replaced, after the parent has set it.
  THash_SHA2_256::Initialize();
  std::memcpy(State, Sha224Init, sizeof Sha224Init);
}

void THash_SHA2_256::Compress(const uint8_t* block) { CompressBlocks(block, 1); }

void THash_SHA2_256::CompressBlocks(const uint8_t* data, size_t blocks)
{
  if (AcceleratedCompress && AcceleratedCompress(State, data, blocks))
    return;
  CompressPortable(data, blocks);
}

void THash_SHA2_256::CompressPortable(const uint8_t* data, size_t blocks)
{
  Sha2Compress<TSha256Shape>(State, data, blocks);
}

// ---- SHA-512 / SHA-384 ----

THash_SHA2_512::~THash_SHA2_512()
{
  // This class does not derive from THash_MDBase, so it clears its own buffer and state.
  CryptoWipeMemory(Buffer, sizeof Buffer);
  CryptoWipeMemory(State, sizeof State);
  ByteCount = 0;
}

void THash_SHA2_512::LoadState(const uint64_t (&initial)[8])
{
  std::memset(Buffer, 0, sizeof Buffer);
  ByteCount = 0;
  std::memcpy(State, initial, sizeof State);
  AcceleratedCompress = GetSha512Routine();
}

void THash_SHA2_512::Initialize() { LoadState(Sha512Init); }

void THash_SHA2_384::Initialize() { LoadState(Sha384Init); }

void THash_SHA2_512::HashCore(const uint8_t* data, int32_t offset, int32_t count)
{
  if (data == nullptr || count <= 0)
    return;
  AbsorbRange(
      Buffer, ByteCount, data + offset, static_cast<size_t>(count), [this](const uint8_t* b) { CompressBlocks(b, 1); },
      [this](const uint8_t* d, size_t n) { CompressBlocks(d, n); });
}

void THash_SHA2_512::CompressBlocks(const uint8_t* data, size_t blocks)
{
  if (AcceleratedCompress && AcceleratedCompress(State, data, blocks))
    return;
  Sha2Compress<TSha512Shape>(State, data, blocks);
}

void THash_SHA2_512::Finish()
{
  // The 128-byte form of the padding: the length field takes 16 bytes, so the marker must lie at
  // index 111 or lower to share the block with it.
  size_t used = static_cast<size_t>(ByteCount % 128);
  Buffer[used] = 0x80;
  std::memset(Buffer + used + 1, 0, 127 - used);
  if (used > 111) {
    CompressBlocks(Buffer, 1);
    std::memset(Buffer, 0, 128);
  }
  // The upper half of the 128-bit length is written as zero; the bit count is held in 64 bits and
  // fills only the lower half.
  std::memset(Buffer + 112, 0, 8);
  PutUInt64BE(static_cast<uint64_t>(ByteCount) * 8, Buffer, 120);
  CompressBlocks(Buffer, 1);
}

TBytes THash_SHA2_512::HashFinal()
{
  Finish();
  int size = HashSize();
  TBytes digest(static_cast<size_t>(size));
  // Eight bytes per word, high byte first; SHA-384's 48 bytes come from the first six words.
  for (int i = 0; i < size; ++i)
    digest[static_cast<size_t>(i)] = static_cast<uint8_t>(State[i / 8] >> (8 * (7 - i % 8)));
  return digest;
}
