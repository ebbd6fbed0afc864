// AES rounds with AES-NI; compiled with -maes.
#include "Corvane.Crypto.Cpu.h"

#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
#include <immintrin.h>

int CpuAesEncrypt(TCpuAesParams* p)
{
  const __m128i* rk = reinterpret_cast<const __m128i*>(p->RoundKeys);
  __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p->Block)), _mm_loadu_si128(rk));
  for (int32_t r = 1; r < p->Rounds; ++r)
    b = _mm_aesenc_si128(b, _mm_loadu_si128(rk + r));
  b = _mm_aesenclast_si128(b, _mm_loadu_si128(rk + p->Rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p->Block), b);
  return 0;
}

int CpuAesDecrypt(TCpuAesParams* p)
{
  const __m128i* rk = reinterpret_cast<const __m128i*>(p->RoundKeys);
  __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p->Block)), _mm_loadu_si128(rk));
  for (int32_t r = 1; r < p->Rounds; ++r)
    b = _mm_aesdec_si128(b, _mm_loadu_si128(rk + r));
  b = _mm_aesdeclast_si128(b, _mm_loadu_si128(rk + p->Rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p->Block), b);
  return 0;
}

#endif

#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)

namespace {

// N counter blocks through all rounds side by side, so the AES units stay busy.
template <int N>
inline void CtrGroup(uint8_t* data, __m128i fixed, uint32_t counter, const __m128i* rk, int32_t rounds)
{
  __m128i b[N];
  const __m128i k0 = _mm_loadu_si128(rk);
  for (int i = 0; i < N; ++i) {
    const uint32_t n = counter + 1u + static_cast<uint32_t>(i);
    b[i] = _mm_xor_si128(_mm_or_si128(fixed, _mm_set_epi32(static_cast<int>(__builtin_bswap32(n)), 0, 0, 0)), k0);
  }
  for (int32_t r = 1; r < rounds; ++r) {
    const __m128i k = _mm_loadu_si128(rk + r);
    for (int i = 0; i < N; ++i)
      b[i] = _mm_aesenc_si128(b[i], k);
  }
  const __m128i kl = _mm_loadu_si128(rk + rounds);
  for (int i = 0; i < N; ++i) {
    __m128i* d = reinterpret_cast<__m128i*>(data + 16 * i);
    _mm_storeu_si128(d, _mm_xor_si128(_mm_loadu_si128(d), _mm_aesenclast_si128(b[i], kl)));
  }
}

}  // namespace

int CpuAesGcmCtr(TCpuAesCtrParams* p)
{
  const __m128i* rk = reinterpret_cast<const __m128i*>(p->RoundKeys);
  uint8_t* data = p->Data;
  size_t left = p->Blocks;
  const uint8_t* c = p->Counter;
  uint32_t counter = (uint32_t(c[12]) << 24) | (uint32_t(c[13]) << 16) | (uint32_t(c[14]) << 8) | uint32_t(c[15]);
  // Bytes 0..11 of the counter block never change; the last four carry the big-endian count.
  const __m128i fixed = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)),
                                      _mm_set_epi32(0, -1, -1, -1));
  for (; left >= 8; left -= 8, data += 128, counter += 8)
    CtrGroup<8>(data, fixed, counter, rk, p->Rounds);
  for (; left > 0; --left, data += 16, ++counter)
    CtrGroup<1>(data, fixed, counter, rk, p->Rounds);
  uint8_t* out = p->Counter;
  out[12] = static_cast<uint8_t>(counter >> 24);
  out[13] = static_cast<uint8_t>(counter >> 16);
  out[14] = static_cast<uint8_t>(counter >> 8);
  out[15] = static_cast<uint8_t>(counter);
  return 0;
}

#endif
