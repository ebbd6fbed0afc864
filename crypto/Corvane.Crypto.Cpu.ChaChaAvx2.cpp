// ChaCha20 eight blocks at a time, each state word in a register of eight lanes; compiled with
// -mavx2.
#include "Corvane.Crypto.Cpu.h"

#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
#include <immintrin.h>

#include <cstring>

namespace {

// Generates ChaCha20 keystream for eight consecutive blocks at once and XORs it over the data in
// place, 512 bytes per group. Each of the 16 state words is spread over a vector, one lane per
// block, so the lanes differ at first only in the block counter. After the rounds the words are
// transposed back into byte order block by block, and the counter in the state is moved past the
// blocks used.
template <int N>
inline __m256i Rotl(__m256i x)
{
  return _mm256_or_si256(_mm256_slli_epi32(x, N), _mm256_srli_epi32(x, 32 - N));
}

// Rotations by whole bytes as byte shuffles.
inline __m256i Rotl16(__m256i x)
{
  // The shuffle works within each 128-bit half, so the index pattern appears twice. It swaps the
  // 16-bit halves of each word: 0x11223344 becomes 0x33441122.
  const __m256i m = _mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2, 13, 12, 15, 14, 9, 8, 11,
                                    10, 5, 4, 7, 6, 1, 0, 3, 2);
  return _mm256_shuffle_epi8(x, m);
}

inline __m256i Rotl8(__m256i x)
{
  const __m256i m = _mm256_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3, 14, 13, 12, 15, 10, 9, 8,
                                    11, 6, 5, 4, 7, 2, 1, 0, 3);
  return _mm256_shuffle_epi8(x, m);
}

inline void Quarter(__m256i& a, __m256i& b, __m256i& c, __m256i& d)
{
  a = _mm256_add_epi32(a, b);
  d = Rotl16(_mm256_xor_si256(d, a));
  c = _mm256_add_epi32(c, d);
  b = Rotl<12>(_mm256_xor_si256(b, c));
  a = _mm256_add_epi32(a, b);
  d = Rotl8(_mm256_xor_si256(d, a));
  c = _mm256_add_epi32(c, d);
  b = Rotl<7>(_mm256_xor_si256(b, c));
}

}  // namespace

int CpuChaChaEightAvx2(TCpuChaChaParams* p)
{
  uint8_t* data = p->Data;
  uint32_t counter;
  std::memcpy(&counter, p->State + 48, 4);
  __m256i input[16];
  for (int i = 0; i < 16; ++i) {
    uint32_t word;
    std::memcpy(&word, p->State + 4 * i, 4);
    input[i] = _mm256_set1_epi32(static_cast<int>(word));
  }
  const __m256i offsets = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  for (size_t group = 0; group < p->Groups; ++group, data += 512, counter += 8) {
    // The first block uses the stored counter itself. Setting the lanes in input, not just in x,
    // lets the final addition use the same per-block counters.
    input[12] = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(counter)), offsets);
    __m256i x[16];
    for (int i = 0; i < 16; ++i)
      x[i] = input[i];
    // Each pass is a column round followed by a diagonal round, so ten passes make the 20 rounds.
    for (int i = 0; i < 10; ++i) {
      Quarter(x[0], x[4], x[8], x[12]);
      Quarter(x[1], x[5], x[9], x[13]);
      Quarter(x[2], x[6], x[10], x[14]);
      Quarter(x[3], x[7], x[11], x[15]);
      Quarter(x[0], x[5], x[10], x[15]);
      Quarter(x[1], x[6], x[11], x[12]);
      Quarter(x[2], x[7], x[8], x[13]);
      Quarter(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; ++i)
      x[i] = _mm256_add_epi32(x[i], input[i]);
    // Words j..j+3 of blocks 0-3 in the low 128-bit halves and of blocks 4-7 in the high ones;
    // two such groups (j and j + 4) make 32 bytes of one block.
    for (int j = 0; j < 16; j += 8) {
      // rows[k][blk] holds four words of block blk in its low half and of block blk + 4 in its
      // high half.
      __m256i rows[2][4];
      for (int k = 0; k < 2; ++k) {
        const int w = j + 4 * k;
        const __m256i t0 = _mm256_unpacklo_epi32(x[w], x[w + 1]);
        const __m256i t1 = _mm256_unpacklo_epi32(x[w + 2], x[w + 3]);
        const __m256i t2 = _mm256_unpackhi_epi32(x[w], x[w + 1]);
        const __m256i t3 = _mm256_unpackhi_epi32(x[w + 2], x[w + 3]);
        rows[k][0] = _mm256_unpacklo_epi64(t0, t1);
        rows[k][1] = _mm256_unpackhi_epi64(t0, t1);
        rows[k][2] = _mm256_unpacklo_epi64(t2, t3);
        rows[k][3] = _mm256_unpackhi_epi64(t2, t3);
      }
      for (int blk = 0; blk < 4; ++blk) {
        __m256i* lo = reinterpret_cast<__m256i*>(data + 64 * blk + 4 * j);
        __m256i* hi = reinterpret_cast<__m256i*>(data + 64 * (blk + 4) + 4 * j);
        // 0x20 joins the two low halves and 0x31 the two high ones. For j = 8 and blk = 1, klo is
        // words 8 to 15 of block 1, at byte 96, and khi those of block 5, at byte 352.
        const __m256i klo = _mm256_permute2x128_si256(rows[0][blk], rows[1][blk], 0x20);
        const __m256i khi = _mm256_permute2x128_si256(rows[0][blk], rows[1][blk], 0x31);
        _mm256_storeu_si256(lo, _mm256_xor_si256(_mm256_loadu_si256(lo), klo));
        _mm256_storeu_si256(hi, _mm256_xor_si256(_mm256_loadu_si256(hi), khi));
      }
    }
  }
  // Leaves the next unused counter; it wraps modulo 2^32 and never carries into word 13.
  std::memcpy(p->State + 48, &counter, 4);
  _mm256_zeroupper();
  return 0;
}

#endif
