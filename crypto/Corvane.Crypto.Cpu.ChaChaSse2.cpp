// ChaCha20 with 128-bit vectors: one block with the state's rows in four registers, and four
// blocks at a time with each state word in a register of four lanes. SSE2 only, which every
// x86-64 processor has.
#include "Corvane.Crypto.Cpu.h"

#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
#include <emmintrin.h>

#include <cstring>

namespace {

template <int N>
inline __m128i Rotl(__m128i x)
{
  return _mm_or_si128(_mm_slli_epi32(x, N), _mm_srli_epi32(x, 32 - N));
}

inline void QuarterRows(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
  a = _mm_add_epi32(a, b);
  d = Rotl<16>(_mm_xor_si128(d, a));
  c = _mm_add_epi32(c, d);
  b = Rotl<12>(_mm_xor_si128(b, c));
  a = _mm_add_epi32(a, b);
  d = Rotl<8>(_mm_xor_si128(d, a));
  c = _mm_add_epi32(c, d);
  b = Rotl<7>(_mm_xor_si128(b, c));
}

inline uint32_t LoadLE(const uint8_t* p)
{
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void StoreLE(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

int CpuChaChaBlockSse2(TCpuChaChaParams* p)
{
  // The rounds run on the block (which the mode engine fills with the state), then the state is
  // added, exactly as the portable block function does.
  const __m128i* in = reinterpret_cast<const __m128i*>(p->Data);
  __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
  __m128i c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
  const __m128i* s = reinterpret_cast<const __m128i*>(p->State);
  const __m128i s0 = _mm_loadu_si128(s), s1 = _mm_loadu_si128(s + 1);
  const __m128i s2 = _mm_loadu_si128(s + 2), s3 = _mm_loadu_si128(s + 3);
  for (int i = 0; i < 10; ++i) {
    QuarterRows(a, b, c, d);
    // Diagonals become columns: rows 1, 2, 3 rotate by one, two and three words.
    b = _mm_shuffle_epi32(b, 0x39);
    c = _mm_shuffle_epi32(c, 0x4E);
    d = _mm_shuffle_epi32(d, 0x93);
    QuarterRows(a, b, c, d);
    b = _mm_shuffle_epi32(b, 0x93);
    c = _mm_shuffle_epi32(c, 0x4E);
    d = _mm_shuffle_epi32(d, 0x39);
  }
  __m128i* out = reinterpret_cast<__m128i*>(p->Data);
  _mm_storeu_si128(out, _mm_add_epi32(a, s0));
  _mm_storeu_si128(out + 1, _mm_add_epi32(b, s1));
  _mm_storeu_si128(out + 2, _mm_add_epi32(c, s2));
  _mm_storeu_si128(out + 3, _mm_add_epi32(d, s3));
  return 0;
}

int CpuChaChaFourSse2(TCpuChaChaParams* p)
{
  uint8_t* data = p->Data;
  uint32_t counter = LoadLE(p->State + 48);
  __m128i input[16];
  for (int i = 0; i < 16; ++i)
    input[i] = _mm_set1_epi32(static_cast<int>(LoadLE(p->State + 4 * i)));
  const __m128i offsets = _mm_set_epi32(3, 2, 1, 0);
  for (size_t group = 0; group < p->Groups; ++group, data += 256, counter += 4) {
    input[12] = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(counter)), offsets);
    __m128i x[16];
    for (int i = 0; i < 16; ++i)
      x[i] = input[i];
    for (int i = 0; i < 10; ++i) {
      QuarterRows(x[0], x[4], x[8], x[12]);
      QuarterRows(x[1], x[5], x[9], x[13]);
      QuarterRows(x[2], x[6], x[10], x[14]);
      QuarterRows(x[3], x[7], x[11], x[15]);
      QuarterRows(x[0], x[5], x[10], x[15]);
      QuarterRows(x[1], x[6], x[11], x[12]);
      QuarterRows(x[2], x[7], x[8], x[13]);
      QuarterRows(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; ++i)
      x[i] = _mm_add_epi32(x[i], input[i]);
    // Four words of four blocks at a time, transposed back to each block's byte order.
    for (int j = 0; j < 16; j += 4) {
      const __m128i t0 = _mm_unpacklo_epi32(x[j], x[j + 1]);      // a0 b0 a1 b1
      const __m128i t1 = _mm_unpacklo_epi32(x[j + 2], x[j + 3]);  // c0 d0 c1 d1
      const __m128i t2 = _mm_unpackhi_epi32(x[j], x[j + 1]);      // a2 b2 a3 b3
      const __m128i t3 = _mm_unpackhi_epi32(x[j + 2], x[j + 3]);  // c2 d2 c3 d3
      const __m128i rows[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1), _mm_unpacklo_epi64(t2, t3),
                               _mm_unpackhi_epi64(t2, t3)};
      for (int blk = 0; blk < 4; ++blk) {
        __m128i* d = reinterpret_cast<__m128i*>(data + 64 * blk + 4 * j);
        _mm_storeu_si128(d, _mm_xor_si128(_mm_loadu_si128(d), rows[blk]));
      }
    }
  }
  StoreLE(p->State + 48, counter);
  return 0;
}

#endif
