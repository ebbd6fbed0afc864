// SHA-512 block compression: the message words loaded and byte-reversed with AVX2, the schedule
// and rounds in 64-bit general registers with BMI2 rotations; compiled with -mavx2 -mbmi2.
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
  alignas(32) uint64_t w[80];
  for (size_t blk = 0; blk < p->Blocks; ++blk, data += 128) {
    for (int i = 0; i < 4; ++i) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * i));
      _mm256_store_si256(reinterpret_cast<__m256i*>(w + 4 * i), _mm256_shuffle_epi8(v, byteSwap));
    }
    for (int i = 16; i < 80; ++i) {
      const uint64_t s0 = Ror(w[i - 15], 1) ^ Ror(w[i - 15], 8) ^ (w[i - 15] >> 7);
      const uint64_t s1 = Ror(w[i - 2], 19) ^ Ror(w[i - 2], 61) ^ (w[i - 2] >> 6);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 8
    for (int i = 0; i < 80; ++i) {
      const uint64_t k = K512Rows.K[4 * (i / 2) + i % 2];
      const uint64_t t1 = h + (Ror(e, 14) ^ Ror(e, 18) ^ Ror(e, 41)) + ((e & f) ^ (~e & g)) + k + w[i];
      const uint64_t t2 = (Ror(a, 28) ^ Ror(a, 34) ^ Ror(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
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
  for (int i = 0; i < 80; ++i)
    wipe[i] = 0;
  _mm256_zeroupper();
  return 0;
}

#endif
