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
