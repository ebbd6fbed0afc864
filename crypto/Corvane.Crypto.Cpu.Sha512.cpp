// SHA-512 block compression: the message words loaded and byte-reversed with AVX2, the schedule
// and rounds in 64-bit general registers with BMI2 rotations, all eighty rounds written out;
// compiled with -mavx2 -mbmi2.
#include "Corvane.Crypto.Cpu.h"
#include "Corvane.Crypto.ShaConstants.h"

#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
#include <immintrin.h>

namespace {

// Each pair of round constants twice in a 32-byte row, as a vectorised schedule would read it.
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

}  // namespace

int CpuSha512Compress(TCpuShaParams* p)
{
  uint64_t* state = static_cast<uint64_t*>(p->State);
  const uint8_t* data = p->Data;
  const __m256i byteSwap = _mm256_set_epi64x(0x08090a0b0c0d0e0fll, 0x0001020304050607ll, 0x08090a0b0c0d0e0fll,
                                             0x0001020304050607ll);
  alignas(32) uint64_t w[16];
  for (size_t blk = 0; blk < p->Blocks; ++blk, data += 128) {
    for (int i = 0; i < 4; ++i) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * i));
      _mm256_store_si256(reinterpret_cast<__m256i*>(w + 4 * i), _mm256_shuffle_epi8(v, byteSwap));
    }
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Every round written out, the roles of the eight words turning by one each round instead of
    // moving the values, whatever the optimisation level.
#define WL_SHA512_ROUND(a, b, c, d, e, f, g, h, i)                                                       \
  {                                                                                                      \
    if ((i) >= 16) {                                                                                     \
      const uint64_t x = w[((i) + 1) & 15], y = w[((i) + 14) & 15];                                      \
      w[(i) & 15] += (Ror(x, 1) ^ Ror(x, 8) ^ (x >> 7)) + w[((i) + 9) & 15] +                            \
                     (Ror(y, 19) ^ Ror(y, 61) ^ (y >> 6));                                               \
    }                                                                                                    \
    const uint64_t t1 = h + (Ror(e, 14) ^ Ror(e, 18) ^ Ror(e, 41)) + (g ^ (e & (f ^ g))) +               \
                        K512Rows.K[4 * ((i) / 2) + (i) % 2] + w[(i) & 15];                               \
    d += t1;                                                                                             \
    h = t1 + (Ror(a, 28) ^ Ror(a, 34) ^ Ror(a, 39)) + ((a & b) | (c & (a | b)));                         \
  }
    // The message schedule runs along with the rounds in a ring of sixteen words.
#define WL_SHA512_EIGHT(i)                     \
  WL_SHA512_ROUND(a, b, c, d, e, f, g, h, i + 0) \
  WL_SHA512_ROUND(h, a, b, c, d, e, f, g, i + 1) \
  WL_SHA512_ROUND(g, h, a, b, c, d, e, f, i + 2) \
  WL_SHA512_ROUND(f, g, h, a, b, c, d, e, i + 3) \
  WL_SHA512_ROUND(e, f, g, h, a, b, c, d, i + 4) \
  WL_SHA512_ROUND(d, e, f, g, h, a, b, c, i + 5) \
  WL_SHA512_ROUND(c, d, e, f, g, h, a, b, i + 6) \
  WL_SHA512_ROUND(b, c, d, e, f, g, h, a, i + 7)
    WL_SHA512_EIGHT(0)
    WL_SHA512_EIGHT(8)
    WL_SHA512_EIGHT(16)
    WL_SHA512_EIGHT(24)
    WL_SHA512_EIGHT(32)
    WL_SHA512_EIGHT(40)
    WL_SHA512_EIGHT(48)
    WL_SHA512_EIGHT(56)
    WL_SHA512_EIGHT(64)
    WL_SHA512_EIGHT(72)
#undef WL_SHA512_EIGHT
#undef WL_SHA512_ROUND
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
  // The message schedule is derived from the caller's data, which may be secret.
  volatile uint64_t* wipe = w;
  for (int i = 0; i < 16; ++i)
    wipe[i] = 0;
  _mm256_zeroupper();
  return 0;
}

#endif
