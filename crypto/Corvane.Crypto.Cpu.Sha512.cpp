// SHA-512 block compression, two blocks at a time: the message schedules of both blocks run in
// AVX2 registers (each 128-bit half holds two words of one block) alongside the rounds of the
// first block, which add the finished schedule words plus round constants from a small table;
// the second block's rounds then only read that table. The rounds use 64-bit general registers
// with BMI2 rotations, all eighty written out. Compiled with -mavx2 -mbmi2.
#include "Corvane.Crypto.Cpu.h"
#include "Corvane.Crypto.ShaConstants.h"

#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
#include <immintrin.h>

namespace {

// Each pair of round constants twice in a 32-byte row, one copy per block.
// (A plain array: no library template may be instantiated under this file's instruction set.)
struct TRows {
  uint64_t K[160];
  constexpr TRows() : K{}
  {
    for (int i = 0; i < 40; ++i) {
      K[4 * i] = K[4 * i + 2] = ShaK512[2 * i];
      K[4 * i + 1] = K[4 * i + 3] = ShaK512[2 * i + 1];
    }
  }
};
alignas(32) constexpr TRows K512Rows;

inline uint64_t Ror(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

inline __m256i RorLanes(__m256i x, int n) { return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n)); }

// sigma0 and sigma1 of the schedule on every 64-bit lane.
inline __m256i SmallSigma0(__m256i x)
{
  return _mm256_xor_si256(_mm256_xor_si256(RorLanes(x, 1), RorLanes(x, 8)), _mm256_srli_epi64(x, 7));
}

inline __m256i SmallSigma1(__m256i x)
{
  return _mm256_xor_si256(_mm256_xor_si256(RorLanes(x, 19), RorLanes(x, 61)), _mm256_srli_epi64(x, 6));
}

// Schedule words plus round constants: WK[b][t] for block b.
struct TScheduled {
  alignas(32) uint64_t WK[2][80];
};

inline void StorePair(TScheduled& s, int t, __m256i w)
{
  const __m256i v = _mm256_add_epi64(w, _mm256_load_si256(reinterpret_cast<const __m256i*>(K512Rows.K + 2 * t)));
  _mm_store_si128(reinterpret_cast<__m128i*>(&s.WK[0][t]), _mm256_castsi256_si128(v));
  _mm_store_si128(reinterpret_cast<__m128i*>(&s.WK[1][t]), _mm256_extracti128_si256(v, 1));
}

// Words 2g and 2g+1 of both blocks from the eight previous pairs (x[g & 7] holds pair g - 8).
inline void SchedulePair(__m256i (&x)[8], TScheduled& s, int g)
{
  const __m256i w16 = x[g & 7];                                      // W[t-16], W[t-15]
  const __m256i w15 = _mm256_alignr_epi8(x[(g + 1) & 7], w16, 8);    // W[t-15], W[t-14]
  const __m256i w7 = _mm256_alignr_epi8(x[(g + 5) & 7], x[(g + 4) & 7], 8);  // W[t-7], W[t-6]
  const __m256i w2 = x[(g + 7) & 7];                                 // W[t-2], W[t-1]
  const __m256i w = _mm256_add_epi64(_mm256_add_epi64(w16, SmallSigma0(w15)),
                                     _mm256_add_epi64(w7, SmallSigma1(w2)));
  x[g & 7] = w;
  StorePair(s, 2 * g, w);
}

}  // namespace

int CpuSha512Compress(TCpuShaParams* p)
{
  uint64_t* state = static_cast<uint64_t*>(p->State);
  const uint8_t* data = p->Data;
  const __m256i byteSwap = _mm256_set_epi64x(0x08090a0b0c0d0e0fll, 0x0001020304050607ll, 0x08090a0b0c0d0e0fll,
                                             0x0001020304050607ll);
  TScheduled s;
  size_t left = p->Blocks;
  while (left > 0) {
    // A lone last block fills both halves; only the first set of rounds is then run.
    const bool pair = left >= 2;
    const uint8_t* second = pair ? data + 128 : data;
    __m256i x[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * i));
      x[i] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), byteSwap);
      StorePair(s, 2 * i, x[i]);
    }
    // The table is written where it is computed and read back from memory by the rounds, rather
    // than kept in vector registers until the second block needs it.
    __asm__("" : "+m"(s));
    uint64_t a, b, c, d, e, f, g, h, bc;
    // One round, the roles of the eight words turning by one each round instead of moving the
    // values. Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), where b ^ c is the previous round's a ^ b; the
    // sums are grouped so that Sigma1(e), the longest path into the next e, is added last (the empty
    // asm keeps the compiler from regrouping them).
#define WL_SHA512_ROUND(a, b, c, d, e, f, g, h, wk)                                                \
  {                                                                                                \
    const uint64_t t = h + (wk) + (g ^ (e & (f ^ g)));                                             \
    const uint64_t s1 = Ror(e, 14) ^ Ror(e, 18) ^ Ror(e, 41);                                      \
    const uint64_t ab = a ^ b;                                                                     \
    uint64_t dt = d + t;                                                                           \
    __asm__("" : "+r"(dt));                                                                        \
    d = dt + s1;                                                                                   \
    h = (t + (b ^ (ab & bc))) + (Ror(a, 28) ^ Ror(a, 34) ^ Ror(a, 39)) + s1;                       \
    bc = ab;                                                                                       \
  }
#define WL_SHA512_EIGHT(row, i)                                      \
  WL_SHA512_ROUND(a, b, c, d, e, f, g, h, s.WK[row][(i) + 0])        \
  WL_SHA512_ROUND(h, a, b, c, d, e, f, g, s.WK[row][(i) + 1])        \
  WL_SHA512_ROUND(g, h, a, b, c, d, e, f, s.WK[row][(i) + 2])        \
  WL_SHA512_ROUND(f, g, h, a, b, c, d, e, s.WK[row][(i) + 3])        \
  WL_SHA512_ROUND(e, f, g, h, a, b, c, d, s.WK[row][(i) + 4])        \
  WL_SHA512_ROUND(d, e, f, g, h, a, b, c, s.WK[row][(i) + 5])        \
  WL_SHA512_ROUND(c, d, e, f, g, h, a, b, s.WK[row][(i) + 6])        \
  WL_SHA512_ROUND(b, c, d, e, f, g, h, a, s.WK[row][(i) + 7])
    a = state[0], b = state[1], c = state[2], d = state[3];
    e = state[4], f = state[5], g = state[6], h = state[7];
    bc = b ^ c;
    // The first block's rounds 0..63, each eight of them next to four steps of the schedule
    // (words 16 rounds ahead), then its last sixteen rounds.
#define WL_SHA512_STEP(r)            \
  SchedulePair(x, s, (r) / 2 + 8);  \
  SchedulePair(x, s, (r) / 2 + 9);  \
  SchedulePair(x, s, (r) / 2 + 10); \
  SchedulePair(x, s, (r) / 2 + 11); \
  __asm__("" : "+m"(s));            \
  WL_SHA512_EIGHT(0, r)
    WL_SHA512_STEP(0)
    WL_SHA512_STEP(8)
    WL_SHA512_STEP(16)
    WL_SHA512_STEP(24)
    WL_SHA512_STEP(32)
    WL_SHA512_STEP(40)
    WL_SHA512_STEP(48)
    WL_SHA512_STEP(56)
#undef WL_SHA512_STEP
    WL_SHA512_EIGHT(0, 64)
    WL_SHA512_EIGHT(0, 72)
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
    if (pair) {
      a = state[0], b = state[1], c = state[2], d = state[3];
      e = state[4], f = state[5], g = state[6], h = state[7];
      bc = b ^ c;
      WL_SHA512_EIGHT(1, 0)
      WL_SHA512_EIGHT(1, 8)
      WL_SHA512_EIGHT(1, 16)
      WL_SHA512_EIGHT(1, 24)
      WL_SHA512_EIGHT(1, 32)
      WL_SHA512_EIGHT(1, 40)
      WL_SHA512_EIGHT(1, 48)
      WL_SHA512_EIGHT(1, 56)
      WL_SHA512_EIGHT(1, 64)
      WL_SHA512_EIGHT(1, 72)
      state[0] += a;
      state[1] += b;
      state[2] += c;
      state[3] += d;
      state[4] += e;
      state[5] += f;
      state[6] += g;
      state[7] += h;
    }
#undef WL_SHA512_EIGHT
#undef WL_SHA512_ROUND
    const size_t used = pair ? 2 : 1;
    data += 128 * used;
    left -= used;
  }
  // The schedule is derived from the caller's data, which may be secret.
  volatile uint64_t* wipe = &s.WK[0][0];
  for (int i = 0; i < 160; ++i)
    wipe[i] = 0;
  _mm256_zeroupper();
  return 0;
}

#endif
