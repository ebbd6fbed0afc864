// SHA-256 block compression with the SHA extensions; compiled with -msha -mssse3 -msse4.1.
#include "Corvane.Crypto.Cpu.h"
#include "Corvane.Crypto.ShaConstants.h"

#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
#include <immintrin.h>

// Compresses each 64-byte block into the eight-word SHA-256 state, four rounds per loop pass. The
// state is regrouped once before the first block and restored once after the last, so zero blocks
// leave it unchanged. Within a block, w is a ring of the latest sixteen schedule words, and each
// pass from the fifth on replaces the oldest four before using them.
int CpuSha256Compress(TCpuShaParams* p)
{
  uint32_t* state = static_cast<uint32_t*>(p->State);
  const uint8_t* data = p->Data;
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
  // The instructions work on the pairs (A, B, E, F) and (C, D, G, H).
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);      // CDAB
  __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);  // EFGH
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);   // ABEF
  // This overwrites state1, so state0 has to take E and F from it first.
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);        // CDGH
  for (size_t blk = 0; blk < p->Blocks; ++blk, data += 64) {
    const __m128i save0 = state0;
    const __m128i save1 = state1;
    __m128i w[4];
    for (int i = 0; i < 4; ++i)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      if (g >= 4) {
        // For g = 4 this picks W[9] to W[12], the t - 7 terms of W[16] to W[19].
        const __m128i w7 = _mm_alignr_epi8(w[(g + 3) % 4], w[(g + 2) % 4], 4);
        w[g % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w[g % 4], w[(g + 1) % 4]), w7),
                                        w[(g + 3) % 4]);
      }
      __m128i m = _mm_add_epi32(w[g % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(ShaK256 + 4 * g)));
      // Each call does two rounds with the low two words of m and returns the new ABEF; the old
      // ABEF serves as the new CDGH. After the second call both names hold their usual halves
      // again.
      state1 = _mm_sha256rnds2_epu32(state1, state0, m);
      m = _mm_shuffle_epi32(m, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, m);
    }
    state0 = _mm_add_epi32(state0, save0);
    state1 = _mm_add_epi32(state1, save1);
  }
  tmp = _mm_shuffle_epi32(state0, 0x1B);              // FEBA
  state1 = _mm_shuffle_epi32(state1, 0xB1);           // DCHG
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);        // DCBA
  state1 = _mm_alignr_epi8(state1, tmp, 8);           // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
  return 0;
}

#endif
