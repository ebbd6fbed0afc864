// SHA-1 block compression with the SHA extensions; compiled with -msha -mssse3 -msse4.1.
#include "Corvane.Crypto.Cpu.h"

#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
#include <immintrin.h>

// Runs the eighty SHA-1 rounds four at a time over each 64-byte block and adds the result to the
// five-word state. A to D share one register with A in the top lane, while E travels in the top
// lane of another, already added to the next message words. The state stays in this layout between
// blocks and is converted back once at the end, so zero blocks leave it unchanged.
#define SHA1_RNDS4(abcd, e, f) _mm_sha1rnds4_epu32(abcd, e, f)

int CpuSha1Compress(TCpuShaParams* p)
{
  uint32_t* state = static_cast<uint32_t*>(p->State);
  const uint8_t* data = p->Data;
  // Big-endian message words, word 0 in the top lane as the instructions expect.
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  // The lower lanes are zero so that adding e0 to w[0] changes only word 0, the one used in the
  // first round.
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (size_t blk = 0; blk < p->Blocks; ++blk, data += 64) {
    const __m128i abcdSave = abcd;
    const __m128i eSave = e0;
    __m128i w[4];
    for (int i = 0; i < 4; ++i)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
    // Rounds 0-3.
    __m128i e = _mm_add_epi32(e0, w[0]);
    // After four rounds the new E is the old A rotated left by 30. _mm_sha1nexte_epu32 derives it
    // from this copy, which therefore has to be taken before the rounds overwrite abcd.
    __m128i previous = abcd;
    abcd = SHA1_RNDS4(abcd, e, 0);
    // Rounds 4 to 79 in groups of four; each group's words come from the four before it.
#define SHA1_GROUP(g, f)                                                                              \
  {                                                                                                   \
    if ((g) >= 4)                                                                                     \
      w[(g) % 4] = _mm_sha1msg2_epu32(                                                                \
          _mm_xor_si128(_mm_sha1msg1_epu32(w[(g) % 4], w[((g) + 1) % 4]), w[((g) + 2) % 4]), w[((g) + 3) % 4]); \
    e = _mm_sha1nexte_epu32(previous, w[(g) % 4]);                                                    \
    previous = abcd;                                                                                  \
    abcd = SHA1_RNDS4(abcd, e, f);                                                                    \
  }
    // Group g covers rounds 4g to 4g + 3, so the round function and constant change at groups 5,
    // 10 and 15, that is rounds 20, 40 and 60.
    SHA1_GROUP(1, 0) SHA1_GROUP(2, 0) SHA1_GROUP(3, 0) SHA1_GROUP(4, 0)
    SHA1_GROUP(5, 1) SHA1_GROUP(6, 1) SHA1_GROUP(7, 1) SHA1_GROUP(8, 1) SHA1_GROUP(9, 1)
    SHA1_GROUP(10, 2) SHA1_GROUP(11, 2) SHA1_GROUP(12, 2) SHA1_GROUP(13, 2) SHA1_GROUP(14, 2)
    SHA1_GROUP(15, 3) SHA1_GROUP(16, 3) SHA1_GROUP(17, 3) SHA1_GROUP(18, 3) SHA1_GROUP(19, 3)
#undef SHA1_GROUP
    e0 = _mm_sha1nexte_epu32(previous, eSave);
    // E needs no separate addition: the instruction before rotates the last saved A and adds eSave
    // in one go.
    abcd = _mm_add_epi32(abcd, abcdSave);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
  return 0;
}

#endif
