// Poly1305 two blocks at a time in 26-bit limbs: each step multiplies both lanes by r^2, the end
// multiplies them by (r^2, r) and sums them. SSE2 only.
#include "Corvane.Crypto.Cpu.h"

#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
#include <emmintrin.h>

namespace {

// Folds pairs of 16-byte blocks into the Poly1305 accumulator H, each lane carrying its own
// partial sum. CpuPoly1305TwoSse2 starts with H in lane 0, then runs AddBlocks, MulLanes and Carry
// for each pair; the last pair skips the step multiplication, because the closing one gives each
// lane its own power. The lanes are then summed and carried once more into H. Limbs have to be
// back near 26 bits before a multiplication, since _mm_mul_epu32 reads only the low 32 bits of a
// lane.
struct TLimbs {
  __m128i v[5];
};

// d := a * r, the wrapped products taken with the 5 * r rows; no carries yet.
inline void MulLanes(const TLimbs& a, const __m128i (&r)[5], const __m128i (&s)[5], __m128i (&d)[5])
{
  // Limbs i and j multiply to weight 2^(26 * (i + j)). So a.v[1] * r[4] weighs 2^130, which is 5
  // modulo 2^130 - 5, and s[4] stands in for r[4].
  d[0] = _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(a.v[0], r[0]), _mm_mul_epu32(a.v[1], s[4])),
                       _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(a.v[2], s[3]), _mm_mul_epu32(a.v[3], s[2])),
                                     _mm_mul_epu32(a.v[4], s[1])));
  d[1] = _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(a.v[0], r[1]), _mm_mul_epu32(a.v[1], r[0])),
                       _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(a.v[2], s[4]), _mm_mul_epu32(a.v[3], s[3])),
                                     _mm_mul_epu32(a.v[4], s[2])));
  d[2] = _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(a.v[0], r[2]), _mm_mul_epu32(a.v[1], r[1])),
                       _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(a.v[2], r[0]), _mm_mul_epu32(a.v[3], s[4])),
                                     _mm_mul_epu32(a.v[4], s[3])));
  d[3] = _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(a.v[0], r[3]), _mm_mul_epu32(a.v[1], r[2])),
                       _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(a.v[2], r[1]), _mm_mul_epu32(a.v[3], r[0])),
                                     _mm_mul_epu32(a.v[4], s[4])));
  d[4] = _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(a.v[0], r[4]), _mm_mul_epu32(a.v[1], r[3])),
                       _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(a.v[2], r[2]), _mm_mul_epu32(a.v[3], r[1])),
                                     _mm_mul_epu32(a.v[4], r[0])));
}

inline void Carry(__m128i (&d)[5], TLimbs& a)
{
  const __m128i mask = _mm_set1_epi64x(0x3FFFFFF);
  __m128i c;
  c = _mm_srli_epi64(d[0], 26);
  a.v[0] = _mm_and_si128(d[0], mask);
  d[1] = _mm_add_epi64(d[1], c);
  c = _mm_srli_epi64(d[1], 26);
  a.v[1] = _mm_and_si128(d[1], mask);
  d[2] = _mm_add_epi64(d[2], c);
  c = _mm_srli_epi64(d[2], 26);
  a.v[2] = _mm_and_si128(d[2], mask);
  d[3] = _mm_add_epi64(d[3], c);
  c = _mm_srli_epi64(d[3], 26);
  a.v[3] = _mm_and_si128(d[3], mask);
  d[4] = _mm_add_epi64(d[4], c);
  c = _mm_srli_epi64(d[4], 26);
  a.v[4] = _mm_and_si128(d[4], mask);
  a.v[0] = _mm_add_epi64(a.v[0], _mm_add_epi64(c, _mm_slli_epi64(c, 2)));  // 2^130 = 5
  // Folding 5 * c can push limb 0 past 26 bits again. This extra carry ends in limb 1, which may
  // stay slightly above 26 bits; the next addition and multiplication have room for it.
  c = _mm_srli_epi64(a.v[0], 26);
  a.v[0] = _mm_and_si128(a.v[0], mask);
  a.v[1] = _mm_add_epi64(a.v[1], c);
}

// Adds two message blocks, one per lane, with the 2^128 bit set.
inline void AddBlocks(TLimbs& a, const uint8_t* data)
{
  const __m128i mask = _mm_set1_epi64x(0x3FFFFFF);
  const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16));
  const __m128i lo = _mm_unpacklo_epi64(b0, b1);
  const __m128i hi = _mm_unpackhi_epi64(b0, b1);
  a.v[0] = _mm_add_epi64(a.v[0], _mm_and_si128(lo, mask));
  a.v[1] = _mm_add_epi64(a.v[1], _mm_and_si128(_mm_srli_epi64(lo, 26), mask));
  // Limb 2 spans bits 52 to 77: 12 bits from the top of lo and 14 from hi, which starts at bit 64
  // and so moves up by 12.
  a.v[2] = _mm_add_epi64(a.v[2], _mm_and_si128(_mm_or_si128(_mm_srli_epi64(lo, 52), _mm_slli_epi64(hi, 12)), mask));
  a.v[3] = _mm_add_epi64(a.v[3], _mm_and_si128(_mm_srli_epi64(hi, 14), mask));
  // The top limb starts at bit 104 and holds 24 message bits, so it needs no mask, and 1 << 24
  // lands on bit 128.
  a.v[4] = _mm_add_epi64(a.v[4], _mm_or_si128(_mm_srli_epi64(hi, 40), _mm_set1_epi64x(1 << 24)));
}

}  // namespace

int CpuPoly1305TwoSse2(TCpuPolyParams* p)
{
  // Rows of four words (x, x, x, y): the even words are the step power, the odd ones the powers
  // of the final multiplication.
  __m128i r[5], s[5], rf[5], sf[5];
  for (int i = 0; i < 5; ++i) {
    r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p->Powers + 4 * i));
    // The multiplication ignores odd words, so the shift brings them into the even places.
    rf[i] = _mm_srli_epi64(r[i], 32);
  }
  s[0] = sf[0] = _mm_setzero_si128();
  for (int i = 1; i < 5; ++i) {
    s[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p->Powers + 20 + 4 * (i - 1)));
    sf[i] = _mm_srli_epi64(s[i], 32);
  }
  TLimbs a;
  for (int i = 0; i < 5; ++i)
    a.v[i] = _mm_set_epi64x(0, p->State->H[i]);
  __m128i d[5];
  const uint8_t* data = p->Data;
  const size_t steps = p->Blocks / 2;
  // With four blocks, lane 0 ends as ((H + m0) * r^2 + m2) * r^2 and lane 1 as (m1 * r^2 + m3) *
  // r. An odd last block is not read, and at least two blocks are needed because the
  // multiplication after the loop runs regardless.
  for (size_t step = 0; step < steps; ++step, data += 32) {
    AddBlocks(a, data);
    if (step + 1 < steps) {
      MulLanes(a, r, s, d);
      Carry(d, a);
    }
  }
  MulLanes(a, rf, sf, d);
  // Only lane 0 holds the full sum from here on.
  for (int i = 0; i < 5; ++i)
    d[i] = _mm_add_epi64(d[i], _mm_unpackhi_epi64(d[i], d[i]));
  Carry(d, a);
  for (int i = 0; i < 5; ++i)
    p->State->H[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(a.v[i]));
  return 0;
}

#endif
