// The 256-bit carry-less product of GHASH with PCLMULQDQ; compiled with -mpclmul. The reduction
// modulo the GCM polynomial is done by the backend's adapter in general registers.
#include "Corvane.Crypto.Cpu.h"

#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
#include <immintrin.h>

int CpuGhashMultiply(TCpuGhashParams* p)
{
  // Lane 0 holds the low half, lane 1 the high half of each operand.
  const __m128i y = _mm_set_epi64x(static_cast<long long>(p->Y[0]), static_cast<long long>(p->Y[1]));
  const __m128i h = _mm_set_epi64x(static_cast<long long>(p->H[0]), static_cast<long long>(p->H[1]));
  const __m128i lo = _mm_clmulepi64_si128(y, h, 0x00);
  const __m128i mid1 = _mm_clmulepi64_si128(y, h, 0x01);  // high(y) * low(h)
  const __m128i mid2 = _mm_clmulepi64_si128(y, h, 0x10);  // low(y) * high(h)
  const __m128i hi = _mm_clmulepi64_si128(y, h, 0x11);
  const __m128i mid = _mm_xor_si128(mid1, mid2);
  const __m128i low128 = _mm_xor_si128(lo, _mm_slli_si128(mid, 8));
  const __m128i high128 = _mm_xor_si128(hi, _mm_srli_si128(mid, 8));
  p->Product[0] = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(high128, high128)));
  p->Product[1] = static_cast<uint64_t>(_mm_cvtsi128_si64(high128));
  p->Product[2] = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(low128, low128)));
  p->Product[3] = static_cast<uint64_t>(_mm_cvtsi128_si64(low128));
  return 0;
}

#endif
