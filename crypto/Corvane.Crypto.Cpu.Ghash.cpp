// The 256-bit carry-less product of GHASH with PCLMULQDQ, and GHASH over many blocks (byte order
// reversed with PSHUFB); compiled with -mpclmul -mssse3. The reduction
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

#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
#include <cstring>

namespace {

// A block as a 128-bit integer, byte 0 most significant: lane 1 the high half.
inline __m128i LoadBlock(const uint8_t* p)
{
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

inline void StoreBlock(uint8_t* p, __m128i x)
{
  const uint64_t lo = __builtin_bswap64(static_cast<uint64_t>(_mm_cvtsi128_si64(x)));
  const uint64_t hi = __builtin_bswap64(static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x))));
  std::memcpy(p, &hi, 8);
  std::memcpy(p + 8, &lo, 8);
}

// Accumulates the 256-bit carry-less product a * b into (hi, lo).
inline void ClMulAdd(__m128i a, __m128i b, __m128i& hi, __m128i& lo)
{
  const __m128i mid = _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x01), _mm_clmulepi64_si128(a, b, 0x10));
  lo = _mm_xor_si128(lo, _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x00), _mm_slli_si128(mid, 8)));
  hi = _mm_xor_si128(hi, _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x11), _mm_srli_si128(mid, 8)));
}

template <int K>
inline __m128i Shr128(__m128i x)
{
  return _mm_or_si128(_mm_srli_epi64(x, K), _mm_slli_epi64(_mm_srli_si128(x, 8), 64 - K));
}

// The same reduction as the single-multiplication adapter: one bit left, then the upper
// coefficients (the low integer half) folded twice by x^128 = x^7 + x^2 + x + 1.
inline __m128i Reduce(__m128i hi, __m128i lo)
{
  const __m128i hi1 = _mm_or_si128(_mm_or_si128(_mm_slli_epi64(hi, 1), _mm_slli_si128(_mm_srli_epi64(hi, 63), 8)),
                                   _mm_srli_si128(_mm_srli_epi64(lo, 63), 8));
  const __m128i lo1 = _mm_or_si128(_mm_slli_epi64(lo, 1), _mm_slli_si128(_mm_srli_epi64(lo, 63), 8));
  const __m128i over = _mm_slli_si128(
      _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(lo1, 63), _mm_slli_epi64(lo1, 62)), _mm_slli_epi64(lo1, 57)), 8);
  const __m128i d = _mm_xor_si128(lo1, over);
  return _mm_xor_si128(_mm_xor_si128(hi1, d), _mm_xor_si128(_mm_xor_si128(Shr128<1>(d), Shr128<2>(d)), Shr128<7>(d)));
}

inline __m128i Mul(__m128i a, __m128i b)
{
  __m128i hi = _mm_setzero_si128(), lo = _mm_setzero_si128();
  ClMulAdd(a, b, hi, lo);
  return Reduce(hi, lo);
}

}  // namespace

int CpuGhashBlocks(TCpuGhashBlocksParams* p)
{
  __m128i h[8];  // H, H^2, ..., H^8
  h[0] = LoadBlock(p->H);
  for (int i = 1; i < 8; ++i)
    h[i] = Mul(h[i - 1], h[0]);
  __m128i y = LoadBlock(p->Y);
  const uint8_t* data = p->Data;
  size_t left = p->Blocks;
  // The product and the reduction are linear: eight products summed, then one reduction.
  for (; left >= 8; left -= 8, data += 128) {
    __m128i hi = _mm_setzero_si128(), lo = _mm_setzero_si128();
    ClMulAdd(_mm_xor_si128(y, LoadBlock(data)), h[7], hi, lo);
    ClMulAdd(LoadBlock(data + 16), h[6], hi, lo);
    ClMulAdd(LoadBlock(data + 32), h[5], hi, lo);
    ClMulAdd(LoadBlock(data + 48), h[4], hi, lo);
    ClMulAdd(LoadBlock(data + 64), h[3], hi, lo);
    ClMulAdd(LoadBlock(data + 80), h[2], hi, lo);
    ClMulAdd(LoadBlock(data + 96), h[1], hi, lo);
    ClMulAdd(LoadBlock(data + 112), h[0], hi, lo);
    y = Reduce(hi, lo);
  }
  for (; left > 0; --left, data += 16)
    y = Mul(_mm_xor_si128(y, LoadBlock(data)), h[0]);
  StoreBlock(p->Y, y);
  // The powers of the hash key are key material.
  for (__m128i& v : h)
    v = _mm_setzero_si128();
  __asm__ volatile("" : : "r"(h) : "memory");
  return 0;
}

#endif
