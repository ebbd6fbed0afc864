// Poly1305 four blocks at a time in 26-bit limbs: each step multiplies every lane by r^4, the end
// multiplies them by (r^4, r^3, r^2, r) and sums them; compiled with -mavx2.
#include "Corvane.Crypto.Cpu.h"

#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
#include <immintrin.h>

namespace {

struct TLimbs {
  __m256i v[5];
};

// d := a * r, the wrapped products taken with the 5 * r rows; no carries yet.
inline void MulLanes(const TLimbs& a, const __m256i (&r)[5], const __m256i (&s)[5], __m256i (&d)[5])
{
  d[0] = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(a.v[0], r[0]), _mm256_mul_epu32(a.v[1], s[4])),
                       _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(a.v[2], s[3]), _mm256_mul_epu32(a.v[3], s[2])),
                                     _mm256_mul_epu32(a.v[4], s[1])));
  d[1] = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(a.v[0], r[1]), _mm256_mul_epu32(a.v[1], r[0])),
                       _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(a.v[2], s[4]), _mm256_mul_epu32(a.v[3], s[3])),
                                     _mm256_mul_epu32(a.v[4], s[2])));
  d[2] = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(a.v[0], r[2]), _mm256_mul_epu32(a.v[1], r[1])),
                       _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(a.v[2], r[0]), _mm256_mul_epu32(a.v[3], s[4])),
                                     _mm256_mul_epu32(a.v[4], s[3])));
  d[3] = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(a.v[0], r[3]), _mm256_mul_epu32(a.v[1], r[2])),
                       _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(a.v[2], r[1]), _mm256_mul_epu32(a.v[3], r[0])),
                                     _mm256_mul_epu32(a.v[4], s[4])));
  d[4] = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(a.v[0], r[4]), _mm256_mul_epu32(a.v[1], r[3])),
                       _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(a.v[2], r[2]), _mm256_mul_epu32(a.v[3], r[1])),
                                     _mm256_mul_epu32(a.v[4], r[0])));
}

inline void Carry(__m256i (&d)[5], TLimbs& a)
{
  const __m256i mask = _mm256_set1_epi64x(0x3FFFFFF);
  __m256i c;
  c = _mm256_srli_epi64(d[0], 26);
  a.v[0] = _mm256_and_si256(d[0], mask);
  d[1] = _mm256_add_epi64(d[1], c);
  c = _mm256_srli_epi64(d[1], 26);
  a.v[1] = _mm256_and_si256(d[1], mask);
  d[2] = _mm256_add_epi64(d[2], c);
  c = _mm256_srli_epi64(d[2], 26);
  a.v[2] = _mm256_and_si256(d[2], mask);
  d[3] = _mm256_add_epi64(d[3], c);
  c = _mm256_srli_epi64(d[3], 26);
  a.v[3] = _mm256_and_si256(d[3], mask);
  d[4] = _mm256_add_epi64(d[4], c);
  c = _mm256_srli_epi64(d[4], 26);
  a.v[4] = _mm256_and_si256(d[4], mask);
  a.v[0] = _mm256_add_epi64(a.v[0], _mm256_add_epi64(c, _mm256_slli_epi64(c, 2)));  // 2^130 = 5
  c = _mm256_srli_epi64(a.v[0], 26);
  a.v[0] = _mm256_and_si256(a.v[0], mask);
  a.v[1] = _mm256_add_epi64(a.v[1], c);
}

// The carries between the steps in two chains side by side (0 -> 1 -> 2 -> 3 and 3 -> 4 -> 0 -> 1),
// which halves the dependent path of each step. Limbs 1 and 4 may end a few bits above 26, well
// within what the next products and the final full carry allow.
inline void CarryPaired(__m256i (&d)[5], TLimbs& a)
{
  const __m256i mask = _mm256_set1_epi64x(0x3FFFFFF);
  __m256i c0 = _mm256_srli_epi64(d[0], 26), c3 = _mm256_srli_epi64(d[3], 26);
  d[0] = _mm256_and_si256(d[0], mask);
  d[3] = _mm256_and_si256(d[3], mask);
  d[1] = _mm256_add_epi64(d[1], c0);
  d[4] = _mm256_add_epi64(d[4], c3);
  const __m256i c1 = _mm256_srli_epi64(d[1], 26), c4 = _mm256_srli_epi64(d[4], 26);
  a.v[1] = _mm256_and_si256(d[1], mask);
  d[4] = _mm256_and_si256(d[4], mask);
  d[2] = _mm256_add_epi64(d[2], c1);
  d[0] = _mm256_add_epi64(d[0], _mm256_add_epi64(c4, _mm256_slli_epi64(c4, 2)));  // 2^130 = 5
  const __m256i c2 = _mm256_srli_epi64(d[2], 26);
  c0 = _mm256_srli_epi64(d[0], 26);
  a.v[2] = _mm256_and_si256(d[2], mask);
  a.v[0] = _mm256_and_si256(d[0], mask);
  d[3] = _mm256_add_epi64(d[3], c2);
  a.v[1] = _mm256_add_epi64(a.v[1], c0);
  c3 = _mm256_srli_epi64(d[3], 26);
  a.v[3] = _mm256_and_si256(d[3], mask);
  a.v[4] = _mm256_add_epi64(d[4], c3);
}

// Adds four message blocks, one per lane, with the 2^128 bit set.
inline void AddBlocks(TLimbs& a, const uint8_t* data)
{
  const __m256i mask = _mm256_set1_epi64x(0x3FFFFFF);
  const __m256i b01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
  const __m256i b23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32));
  // The unpacks work within 128-bit halves (lo0 lo2 lo1 lo3); the permutation restores 0 1 2 3.
  const __m256i lo = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(b01, b23), 0xD8);
  const __m256i hi = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(b01, b23), 0xD8);
  a.v[0] = _mm256_add_epi64(a.v[0], _mm256_and_si256(lo, mask));
  a.v[1] = _mm256_add_epi64(a.v[1], _mm256_and_si256(_mm256_srli_epi64(lo, 26), mask));
  a.v[2] = _mm256_add_epi64(a.v[2], _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(lo, 52), _mm256_slli_epi64(hi, 12)), mask));
  a.v[3] = _mm256_add_epi64(a.v[3], _mm256_and_si256(_mm256_srli_epi64(hi, 14), mask));
  a.v[4] = _mm256_add_epi64(a.v[4], _mm256_or_si256(_mm256_srli_epi64(hi, 40), _mm256_set1_epi64x(1 << 24)));
}

}  // namespace

int CpuPoly1305FourAvx2(TCpuPolyParams* p)
{
  // Rows of eight words (x, x4, x, x3, x, x2, x, x1): the even words are the step power, the odd
  // ones the powers of the final multiplication.
  __m256i r[5], s[5], rf[5], sf[5];
  for (int i = 0; i < 5; ++i) {
    r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p->Powers + 8 * i));
    rf[i] = _mm256_srli_epi64(r[i], 32);
  }
  s[0] = sf[0] = _mm256_setzero_si256();
  for (int i = 1; i < 5; ++i) {
    s[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p->Powers + 40 + 8 * (i - 1)));
    sf[i] = _mm256_srli_epi64(s[i], 32);
  }
  TLimbs a;
  for (int i = 0; i < 5; ++i)
    a.v[i] = _mm256_set_epi64x(0, 0, 0, p->State->H[i]);
  __m256i d[5];
  const uint8_t* data = p->Data;
  const size_t steps = p->Blocks / 4;
  for (size_t step = 0; step < steps; ++step, data += 64) {
    AddBlocks(a, data);
    if (step + 1 < steps) {
      MulLanes(a, r, s, d);
      CarryPaired(d, a);
    }
  }
  MulLanes(a, rf, sf, d);
  for (int i = 0; i < 5; ++i) {
    d[i] = _mm256_add_epi64(d[i], _mm256_permute4x64_epi64(d[i], 0x4E));  // lanes 0+2, 1+3
    d[i] = _mm256_add_epi64(d[i], _mm256_shuffle_epi32(d[i], 0x4E));      // and their sum
  }
  Carry(d, a);
  for (int i = 0; i < 5; ++i)
    p->State->H[i] = static_cast<uint32_t>(_mm256_cvtsi256_si32(a.v[i]));
  _mm256_zeroupper();
  return 0;
}

#endif
