/*
 * Couples the cipher, hash and MAC code to processor-specific routines. Selectors read one cached
 * feature record and hand out adapters; an adapter packs its arguments into a parameter struct,
 * counts the call for the tests and turns the routine's zero status into true. Poly1305 takes
 * another path: the caller gets a kind, builds a powers table for it with Poly26Precompute and
 * passes the same kind and table to Poly26Blocks. Without acceleration the adapters are not
 * compiled, and the selectors answer nullptr or 0.
 */
#include "Corvane.Crypto.Backend.h"

#include <atomic>
#include <cstring>

#include "Corvane.Crypto.ByteUtils.h"
#include "Corvane.Crypto.Support.h"

#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
#define CORVANE_CRYPTO_ACCELERATED 1
#else
#define CORVANE_CRYPTO_ACCELERATED 0
#endif

namespace {

// Copied from the detected record once, before the first selector runs; the tests may replace it
// (see the test hooks at the end), nothing in the program does.
TCryptoCpuFeatures& Features()
{
  // Initialised on the first call, under the language's guard for local statics, so a selector
  // called from another unit's static initialiser still finds it filled. Later writes through the
  // reference take no lock: replace the record only while no other thread selects.
  static TCryptoCpuFeatures copy = GetCpuFeatures();
  return copy;
}

std::atomic<bool> Counting{false};
// Indexed by the enum value, so BackendRoutineCount must grow with TBackendRoutine.
std::atomic<uint64_t> Counts[BackendRoutineCount];

// The adapters count before they run the routine, so a call that ends in false is counted as well.
inline void Count(TBackendRoutine routine)
{
  if (Counting.load(std::memory_order_relaxed))
    Counts[static_cast<int>(routine)].fetch_add(1, std::memory_order_relaxed);
}

#if CORVANE_CRYPTO_ACCELERATED

inline uint64_t LoadBE64(const uint8_t* p)
{
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

bool AesEncryptAdapter(uint8_t* block, const uint8_t* roundKeys, int32_t rounds)
{
  Count(TBackendRoutine::brAesEncrypt);
  TCpuAesParams params{block, roundKeys, rounds};
  return CpuAesEncrypt(&params) == 0;
}

bool AesDecryptAdapter(uint8_t* block, const uint8_t* roundKeys, int32_t rounds)
{
  Count(TBackendRoutine::brAesDecrypt);
  TCpuAesParams params{block, roundKeys, rounds};
  return CpuAesDecrypt(&params) == 0;
}

bool GhashAdapter(uint8_t* y, const uint8_t* h)
{
  Count(TBackendRoutine::brGhash);
  TCpuGhashParams params;
  // Index 0 takes the first eight bytes, the most significant half; Product is read in the same
  // order, p[0] on top.
  params.Y[0] = LoadBE64(y);
  params.Y[1] = LoadBE64(y + 8);
  params.H[0] = LoadBE64(h);
  params.H[1] = LoadBE64(h + 8);
  if (CpuGhashMultiply(&params) != 0) {
    // y has not been written yet, so after a false answer the caller can redo the multiplication
    // from the same block.
    CryptoWipeMemory(&params, sizeof params);
    return false;
  }
  const uint64_t* p = params.Product;
  // GCM numbers its bits from the top, so the product of the integers is the field product
  // shifted right by one: one bit back left, then the upper 128 coefficients (the low integer
  // half) folded twice by x^128 = x^7 + x^2 + x + 1.
  const uint64_t x0 = (p[0] << 1) | (p[1] >> 63);
  const uint64_t x1 = (p[1] << 1) | (p[2] >> 63);
  const uint64_t x2 = (p[2] << 1) | (p[3] >> 63);
  const uint64_t x3 = p[3] << 1;
  // First fold of the bits that would still lie above x^127. Bit 0 of x3 is x^255, which becomes
  // x^134 + x^129 + x^128 + x^127; the first three land in x2 as bits 57, 62 and 63.
  const uint64_t d0 = x2 ^ (x3 << 63) ^ (x3 << 62) ^ (x3 << 57);
  const uint64_t d1 = x3;
  // Second fold: the 128-bit value d0:d1 is XORed in unshifted and shifted right by 1, 2 and 7,
  // with the low bits of d0 moving into the top of d1.
  const uint64_t r0 = x0 ^ d0 ^ (d0 >> 1) ^ (d0 >> 2) ^ (d0 >> 7);
  const uint64_t r1 = x1 ^ d1 ^ ((d1 >> 1) | (d0 << 63)) ^ ((d1 >> 2) | (d0 << 62)) ^ ((d1 >> 7) | (d0 << 57));
  PutUInt64BE(r0, y, 0);
  PutUInt64BE(r1, y, 8);
  CryptoWipeMemory(&params, sizeof params);
  return true;
}

bool AesGcmCtrAdapter(uint8_t* data, uint8_t* counterBlock, const uint8_t* roundKeys, int32_t rounds, int32_t blocks)
{
  // Checked before the cast to size_t, where a negative count would turn into a huge one.
  if (blocks <= 0)
    return false;
  Count(TBackendRoutine::brAesGcmCtr);
  TCpuAesCtrParams params{data, counterBlock, roundKeys, rounds, static_cast<size_t>(blocks)};
  return CpuAesGcmCtr(&params) == 0;
}

bool GhashBlocksAdapter(uint8_t* y, const uint8_t* h, const uint8_t* data, int32_t blocks)
{
  if (blocks <= 0)
    return false;
  Count(TBackendRoutine::brGhashBlocks);
  TCpuGhashBlocksParams params{y, h, data, static_cast<size_t>(blocks)};
  return CpuGhashBlocks(&params) == 0;
}

bool Sha1Adapter(void* state, const uint8_t* data, size_t blocks)
{
  Count(TBackendRoutine::brSha1);
  TCpuShaParams params{state, data, blocks};
  return CpuSha1Compress(&params) == 0;
}

bool Sha256Adapter(void* state, const uint8_t* data, size_t blocks)
{
  Count(TBackendRoutine::brSha256);
  TCpuShaParams params{state, data, blocks};
  return CpuSha256Compress(&params) == 0;
}

bool Sha512Adapter(void* state, const uint8_t* data, size_t blocks)
{
  Count(TBackendRoutine::brSha512);
  TCpuShaParams params{state, data, blocks};
  return CpuSha512Compress(&params) == 0;
}

bool ChaChaBlockAdapter(uint8_t* block, const uint8_t* state)
{
  Count(TBackendRoutine::brChaChaBlock);
  // The struct is shared with the bulk routines, which advance the state, hence its writable
  // pointer and the cast.
  TCpuChaChaParams params{block, const_cast<uint8_t*>(state), 0};
  return CpuChaChaBlockSse2(&params) == 0;
}

template <int Lanes>
bool ChaChaBulkAdapter(uint8_t* data, uint8_t* state, int32_t blocks)
{
  if (blocks <= 0 || blocks % Lanes != 0)
    return false;
  Count(Lanes == 4 ? TBackendRoutine::brChaChaFour : TBackendRoutine::brChaChaEight);
  // The routine is given groups, not blocks: 16 blocks with 8 lanes are passed as 2.
  TCpuChaChaParams params{data, state, static_cast<size_t>(blocks / Lanes)};
  const int result = Lanes == 4 ? CpuChaChaFourSse2(&params) : CpuChaChaEightAvx2(&params);
  CryptoWipeMemory(&params, sizeof params);
  return result == 0;
}

#endif

// Five 64-bit limb sums carried into 26-bit limbs; the carry out of the top comes back times 5.
void Poly26Carry(uint64_t (&d)[5], uint32_t* dest)
{
  uint64_t c;
  c = d[0] >> 26;
  d[0] &= 0x3FFFFFF;
  d[1] += c;
  c = d[1] >> 26;
  d[1] &= 0x3FFFFFF;
  d[2] += c;
  c = d[2] >> 26;
  d[2] &= 0x3FFFFFF;
  d[3] += c;
  c = d[3] >> 26;
  d[3] &= 0x3FFFFFF;
  d[4] += c;
  c = d[4] >> 26;
  d[4] &= 0x3FFFFFF;
  // 2^130 equals 5 modulo 2^130 - 5, so a carry of 1 out of limb 4 is worth 5 in limb 0.
  d[0] += c * 5;
  c = d[0] >> 26;
  d[0] &= 0x3FFFFFF;
  // Limb 1 is not masked again and may end a little above 26 bits. The result is congruent but not
  // fully reduced, so it is no canonical value to compare or output.
  d[1] += c;
  for (int i = 0; i < 5; ++i)
    dest[i] = static_cast<uint32_t>(d[i]);
}

}  // namespace

TCryptoCpuFeatures GetBackendCpuFeatures() { return Features(); }

namespace {
// The unit's initialisation: the copy is taken at start-up, after the detection.
const bool BackendStarted = (Features(), true);
}  // namespace

TAesBlockRoutine GetAesEncryptRoutine()
{
#if CORVANE_CRYPTO_ACCELERATED
  if (Features().HasAESNI)
    return AesEncryptAdapter;
#endif
  return nullptr;
}

TAesBlockRoutine GetAesDecryptRoutine()
{
#if CORVANE_CRYPTO_ACCELERATED
  if (Features().HasAESNI)
    return AesDecryptAdapter;
#endif
  return nullptr;
}

TGhashRoutine GetGhashRoutine()
{
#if CORVANE_CRYPTO_ACCELERATED
  if (Features().HasPCLMULQDQ)
    return GhashAdapter;
#endif
  return nullptr;
}

TAesCtrRoutine GetAesGcmCtrRoutine()
{
#if CORVANE_CRYPTO_ACCELERATED
  if (Features().HasAESNI)
    return AesGcmCtrAdapter;
#endif
  return nullptr;
}

TGhashBlocksRoutine GetGhashBlocksRoutine()
{
#if CORVANE_CRYPTO_ACCELERATED
  if (Features().HasPCLMULQDQ && Features().HasSSSE3)
    return GhashBlocksAdapter;
#endif
  return nullptr;
}

THashBlockRoutine GetSha1Routine()
{
#if CORVANE_CRYPTO_ACCELERATED
  const TCryptoCpuFeatures& f = Features();
  if (f.HasSHA && f.HasSSSE3 && f.HasSSE41)
    return Sha1Adapter;
#endif
  return nullptr;
}

THashBlockRoutine GetSha256Routine()
{
#if CORVANE_CRYPTO_ACCELERATED
  const TCryptoCpuFeatures& f = Features();
  if (f.HasSHA && f.HasSSSE3 && f.HasSSE41)
    return Sha256Adapter;
#endif
  return nullptr;
}

THashBlockRoutine GetSha512Routine()
{
#if CORVANE_CRYPTO_ACCELERATED
  // HasSHA is not consulted: the SHA extensions used above serve SHA-1 and SHA-256, while this
  // routine depends on AVX2 and BMI2.
  const TCryptoCpuFeatures& f = Features();
  if (f.HasAVX2 && f.HasBMI2)
    return Sha512Adapter;
#endif
  return nullptr;
}

int GetChaChaKind()
{
#if CORVANE_CRYPTO_ACCELERATED
  const TCryptoCpuFeatures& f = Features();
  return f.HasAVX2 ? 2 : f.HasSSE2 ? 1 : 0;
#else
  return 0;
#endif
}

// Poly26Precompute and Poly26Blocks rely on this numbering: kind 1 takes two blocks at a time,
// kind 2 four.
int GetPoly1305Kind() { return GetChaChaKind(); }

TChaChaBlockRoutine GetChaChaBlockRoutine()
{
#if CORVANE_CRYPTO_ACCELERATED
  if (GetChaChaKind() != 0)
    return ChaChaBlockAdapter;
#endif
  return nullptr;
}

TChaChaBulkRoutine GetChaChaBulkRoutine(int32_t& lanes)
{
#if CORVANE_CRYPTO_ACCELERATED
  switch (GetChaChaKind()) {
  case 1:
    lanes = 4;
    return ChaChaBulkAdapter<4>;
  case 2:
    lanes = 8;
    return ChaChaBulkAdapter<8>;
  default:
    break;
  }
#endif
  lanes = 0;
  return nullptr;
}

void Poly26Mul(uint32_t* dest, const uint32_t* a, const uint32_t* b)
{
  // All limbs are read before dest is written, so dest may be the same array as a or b.
  const uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];
  const uint64_t b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3], b4 = b[4];
  // Products at 2^130 and above come back times 5.
  const uint64_t s1 = 5 * b1, s2 = 5 * b2, s3 = 5 * b3, s4 = 5 * b4;
  uint64_t d[5];
  // a1 * b4 has weight 2^(26 * 5) = 2^130 and so lands here as a1 * 5 * b4. With limbs below 2^27
  // each sum stays under 2^59, far from overflowing 64 bits.
  d[0] = a0 * b0 + a1 * s4 + a2 * s3 + a3 * s2 + a4 * s1;
  d[1] = a0 * b1 + a1 * b0 + a2 * s4 + a3 * s3 + a4 * s2;
  d[2] = a0 * b2 + a1 * b1 + a2 * b0 + a3 * s4 + a4 * s3;
  d[3] = a0 * b3 + a1 * b2 + a2 * b1 + a3 * b0 + a4 * s4;
  d[4] = a0 * b4 + a1 * b3 + a2 * b2 + a3 * b1 + a4 * b0;
  Poly26Carry(d, dest);
  CryptoWipeMemory(d, sizeof d);
}

void Poly26Precompute(TPoly26State& state, uint32_t* powers, int kind)
{
  // state.R must already hold the limbs of r. A kind other than 1 or 2 leaves the table all zero.
  std::memset(powers, 0, Poly26PowersBytes);
  state.S[0] = 0;
  for (int i = 1; i < 5; ++i)
    state.S[i] = 5 * state.R[i];
  const uint32_t* r = state.R;
  uint32_t r2[5], r3[5], r4[5];
  Poly26Mul(r2, r, r);
  if (kind == 1) {
    for (int i = 0; i < 5; ++i) {
      uint32_t* row = powers + 4 * i;
      row[0] = row[1] = row[2] = r2[i];
      row[3] = r[i];
    }
    for (int i = 1; i < 5; ++i) {
      // The times-5 rows start at limb 1, because a product with limb 0 never reaches 2^130. Limb
      // 1 goes to words 20..23 and limb 4 to words 32..35.
      uint32_t* row = powers + 20 + 4 * (i - 1);
      row[0] = row[1] = row[2] = 5 * r2[i];
      row[3] = 5 * r[i];
    }
  } else if (kind == 2) {
    Poly26Mul(r3, r2, r);
    Poly26Mul(r4, r2, r2);
    // m is both the factor and the choice of section. Rows are eight words wide: the plain ones
    // fill words 0..39, the times-5 ones words 40..71, which is 288 of the 320 bytes.
    for (int m = 1; m <= 5; m += 4) {  // the plain rows, then the rows times 5
      for (int i = m == 1 ? 0 : 1; i < 5; ++i) {
        uint32_t* row = powers + (m == 1 ? 8 * i : 40 + 8 * (i - 1));
        const uint32_t values[8] = {r4[i], r4[i], r4[i], r3[i], r4[i], r2[i], r4[i], r[i]};
        for (int j = 0; j < 8; ++j)
          row[j] = static_cast<uint32_t>(m) * values[j];
      }
    }
  }
  // The powers derive from the secret r. r3 and r4 are filled only for kind 2, but wiping them is
  // harmless otherwise.
  CryptoWipeMemory(r2, sizeof r2);
  CryptoWipeMemory(r3, sizeof r3);
  CryptoWipeMemory(r4, sizeof r4);
}

size_t Poly26Blocks(TPoly26State& state, const uint32_t* powers, const uint8_t* data, size_t length, int kind)
{
#if CORVANE_CRYPTO_ACCELERATED
  const size_t step = kind == 1 ? 32 : kind == 2 ? 64 : 0;
  if (step == 0)
    return 0;
  // For length 200 and kind 2 this gives 192 bytes, passed on as 12 blocks; the last 8 bytes stay
  // with the caller.
  const size_t bytes = length - length % step;
  if (bytes == 0)
    return 0;
  TCpuPolyParams params{&state, powers, data, bytes / 16};
  int result;
  if (kind == 1) {
    Count(TBackendRoutine::brPolyTwo);
    result = CpuPoly1305TwoSse2(&params);
  } else {
    Count(TBackendRoutine::brPolyFour);
    result = CpuPoly1305FourAvx2(&params);
  }
  CryptoWipeMemory(&params, sizeof params);
  // A failed routine reports 0 bytes, so the caller must process the whole input itself.
  return result == 0 ? bytes : 0;
#else
  (void)state;
  (void)powers;
  (void)data;
  (void)length;
  (void)kind;
  return 0;
#endif
}

// ---- Test hooks: declared only in the tests, so the program has no switch to turn
// acceleration off. ----

void CryptoBackendTestSetFeatures(const TCryptoCpuFeatures* features)
{
  // Affects later selector calls only; an adapter pointer already handed out keeps working as
  // before.
  Features() = features != nullptr ? *features : GetCpuFeatures();
}

void CryptoBackendTestCounting(bool on)
{
  // Switching off clears the counts too, so read them before stopping.
  for (auto& c : Counts)
    c.store(0, std::memory_order_relaxed);
  Counting.store(on, std::memory_order_relaxed);
}

uint64_t CryptoBackendTestRoutineCount(TBackendRoutine routine)
{
  return Counts[static_cast<int>(routine)].load(std::memory_order_relaxed);
}
