// AES rounds with AES-NI; compiled with -maes.
#include "Corvane.Crypto.Cpu.h"

#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
#include <immintrin.h>

// Runs AES on the processor's round instructions, with a round key schedule the caller has already
// expanded. Two entry points transform one 16-byte block in place. The third XORs a counter
// keystream over whole blocks, taking eight at a time while it can and then single ones, and
// stores the advanced counter so that the next call continues the stream. Blocks, keys and data
// are loaded unaligned, so no buffer needs 16-byte alignment.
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

// Reads the round keys upwards from RoundKeys, so they must already be in decryption order, last
// encryption key first. aesdec also expects the middle keys to have been through InvMixColumns;
// the encryption schedule merely reversed gives wrong plaintext.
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

// The OR works only because the top lane of fixed is zero. The byte swap puts n big-endian into
// bytes 12 to 15, and the XOR with k0 is already round zero, so callers start at round 1.
inline __m128i CounterBlock(__m128i fixed, uint32_t n, __m128i k0)
{
  return _mm_xor_si128(_mm_or_si128(fixed, _mm_set_epi32(static_cast<int>(__builtin_bswap32(n)), 0, 0, 0)), k0);
}

inline void XorInto(uint8_t* data, __m128i keystream)
{
  __m128i* d = reinterpret_cast<__m128i*>(data);
  _mm_storeu_si128(d, _mm_xor_si128(_mm_loadu_si128(d), keystream));
}

// One counter block through all rounds.
inline void CtrOne(uint8_t* data, __m128i fixed, uint32_t counter, const __m128i* rk, int32_t rounds)
{
  // The counter passed in is the last one used, hence the + 1; CtrEight likewise covers counter +
  // 1 to counter + 8.
  __m128i b = CounterBlock(fixed, counter + 1u, _mm_loadu_si128(rk));
  for (int32_t r = 1; r < rounds; ++r)
    b = _mm_aesenc_si128(b, _mm_loadu_si128(rk + r));
  XorInto(data, _mm_aesenclast_si128(b, _mm_loadu_si128(rk + rounds)));
}

// Eight counter blocks through all rounds side by side, so the AES units stay busy; written out
// block by block so that the eight stay in registers whatever the optimisation level.
inline void CtrEight(uint8_t* data, __m128i fixed, uint32_t counter, const __m128i* rk, int32_t rounds)
{
  const __m128i k0 = _mm_loadu_si128(rk);
  __m128i b0 = CounterBlock(fixed, counter + 1u, k0), b1 = CounterBlock(fixed, counter + 2u, k0);
  __m128i b2 = CounterBlock(fixed, counter + 3u, k0), b3 = CounterBlock(fixed, counter + 4u, k0);
  __m128i b4 = CounterBlock(fixed, counter + 5u, k0), b5 = CounterBlock(fixed, counter + 6u, k0);
  __m128i b6 = CounterBlock(fixed, counter + 7u, k0), b7 = CounterBlock(fixed, counter + 8u, k0);
  for (int32_t r = 1; r < rounds; ++r) {
    const __m128i k = _mm_loadu_si128(rk + r);
    b0 = _mm_aesenc_si128(b0, k);
    b1 = _mm_aesenc_si128(b1, k);
    b2 = _mm_aesenc_si128(b2, k);
    b3 = _mm_aesenc_si128(b3, k);
    b4 = _mm_aesenc_si128(b4, k);
    b5 = _mm_aesenc_si128(b5, k);
    b6 = _mm_aesenc_si128(b6, k);
    b7 = _mm_aesenc_si128(b7, k);
  }
  const __m128i kl = _mm_loadu_si128(rk + rounds);
  XorInto(data, _mm_aesenclast_si128(b0, kl));
  XorInto(data + 16, _mm_aesenclast_si128(b1, kl));
  XorInto(data + 32, _mm_aesenclast_si128(b2, kl));
  XorInto(data + 48, _mm_aesenclast_si128(b3, kl));
  XorInto(data + 64, _mm_aesenclast_si128(b4, kl));
  XorInto(data + 80, _mm_aesenclast_si128(b5, kl));
  XorInto(data + 96, _mm_aesenclast_si128(b6, kl));
  XorInto(data + 112, _mm_aesenclast_si128(b7, kl));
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
  // With 19 blocks and a stored count of 1, two passes of eight use counts 2 to 17, the single
  // loop uses 18 to 20, and 20 is written back. The count wraps modulo 2^32 without a carry into
  // byte 11, as GCM requires.
  for (; left >= 8; left -= 8, data += 128, counter += 8)
    CtrEight(data, fixed, counter, rk, p->Rounds);
  for (; left > 0; --left, data += 16, ++counter)
    CtrOne(data, fixed, counter, rk, p->Rounds);
  // Stores the last count used, not the next one; with zero blocks the counter stays as it was.
  uint8_t* out = p->Counter;
  out[12] = static_cast<uint8_t>(counter >> 24);
  out[13] = static_cast<uint8_t>(counter >> 16);
  out[14] = static_cast<uint8_t>(counter >> 8);
  out[15] = static_cast<uint8_t>(counter);
  return 0;
}

#endif
