/*
 * Implements AES, DES, triple DES and ChaCha20-Poly1305 as block transforms and hooks under a
 * common symmetric base class. InitKey expands the key or lays out the state, picks up accelerated
 * routines where the cipher has them, and ends with FinishKeySetup. Block and bulk calls try such
 * a routine first and use the portable code when it is absent or returns false. For authenticated
 * modes StartAead prepares the tag state and absorbs AuthData, AbsorbAead takes further data, and
 * FinishAead adds the lengths and completes Tag. IV, WorkBlock and Tag are shared between these
 * steps, so their order matters.
 */
#include "Corvane.Crypto.Cipher.h"

#include <array>
#include <cstring>

#include "Corvane.Crypto.ByteUtils.h"
#include "Corvane.Crypto.Rng.h"
#include "Corvane.Crypto.Support.h"

// ---------------------------------------------------------------------------------------------
// AES (FIPS 197). The S-box is computed as the GF(2^8) inverse followed by the affine map, so
// that no memory access depends on key or data; every multiplication selects by mask.

namespace {

// Spreads the low bit of its argument to a whole byte, 0x00 or 0xFF; higher bits are ignored, so
// callers may pass an unmasked shift.
inline uint8_t Mask8(uint32_t bit) { return static_cast<uint8_t>(0u - (bit & 1u)); }

// Shift-and-add multiplication: a is doubled each round and added where b has a bit. For 0x80
// times 2, the first round adds nothing and reduces a to 0x1B, the second adds it, giving 0x1B.
uint8_t GfMul(uint8_t a, uint8_t b)
{
  uint8_t result = 0;
  for (int i = 0; i < 8; ++i) {
    result ^= static_cast<uint8_t>(a & Mask8(b));
    const uint8_t high = Mask8(a >> 7);
    a = static_cast<uint8_t>((a << 1) ^ (0x1B & high));
    b >>= 1;
  }
  return result;
}

// a^254, which is the inverse for every a but 0 (and 0 for 0).
uint8_t GfInverse(uint8_t a)
{
  uint8_t p = GfMul(a, a);  // a^2
  uint8_t result = p;
  // The exponents multiplied together are 2 + 4 + 8 + 16 + 32 + 64 + 128 = 254.
  for (int i = 0; i < 6; ++i) {
    p = GfMul(p, p);  // a^4 ... a^128
    result = GfMul(result, p);
  }
  return result;
}

inline uint8_t Rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

// The affine map XORs the inverse with its rotations by 1 to 4 and a constant. Input 0 has inverse
// 0 and gives 0x63; input 1 gives 0x1F ^ 0x63 = 0x7C. The key schedule uses this byte form, the
// block rounds the 64-bit one.
uint8_t SubByte(uint8_t b)
{
  const uint8_t s = GfInverse(b);
  return static_cast<uint8_t>(s ^ Rotl8(s, 1) ^ Rotl8(s, 2) ^ Rotl8(s, 3) ^ Rotl8(s, 4) ^ 0x63);
}

// The same arithmetic on eight bytes at once, each byte of a 64-bit word its own GF(2^8)
// element: the block's sixteen S-box values cost two inversions instead of sixteen.
constexpr uint64_t Lsb64 = 0x0101010101010101ull;

// Clearing the low bit of every byte after the shift removes what spilled over from its neighbour.
// The product with 0x1B cannot carry between bytes, because each byte of the other factor is 0 or
// 1.
inline uint64_t XTime64(uint64_t a) { return ((a << 1) & ~Lsb64) ^ (((a >> 7) & Lsb64) * 0x1B); }

uint64_t GfMul64(uint64_t a, uint64_t b)
{
  uint64_t result = 0;
  for (int i = 0; i < 8; ++i) {
    // Bit i of every byte of b becomes 0x00 or 0xFF in that byte, so each lane selects its own
    // partial product.
    result ^= a & (((b >> i) & Lsb64) * 0xFF);
    a = XTime64(a);
  }
  return result;
}

uint64_t GfInverse64(uint64_t a)
{
  uint64_t p = GfMul64(a, a);
  uint64_t result = p;
  for (int i = 0; i < 6; ++i) {
    p = GfMul64(p, p);
    result = GfMul64(result, p);
  }
  return result;
}

// Rotates every byte of the word left by n.
inline uint64_t Rotl8x8(uint64_t x, int n)
{
  // Valid for n from 1 to 7. For n = 3 the mask is 0x07 in every byte: those bits come from the
  // right shift, the remaining five from the left shift.
  const uint64_t low = (0xFFull >> (8 - n)) * Lsb64;  // the n low bits of every byte
  return ((x << n) & ~low) | ((x >> (8 - n)) & low);
}

uint64_t SubBytes64(uint64_t b)
{
  const uint64_t s = GfInverse64(b);
  return s ^ Rotl8x8(s, 1) ^ Rotl8x8(s, 2) ^ Rotl8x8(s, 3) ^ Rotl8x8(s, 4) ^ (0x63 * Lsb64);
}

// Undoes the affine map first and inverts afterwards, the reverse order of SubBytes64. For 0x63
// the rotations by 1, 3 and 6 are 0xC6, 0x1B and 0xD8; their XOR is 0x05, the constant cancels it,
// and the result is 0.
uint64_t InvSubBytes64(uint64_t b)
{
  return GfInverse64(Rotl8x8(b, 1) ^ Rotl8x8(b, 3) ^ Rotl8x8(b, 6) ^ (0x05 * Lsb64));
}

// The state is FIPS 197's: byte r + 4c is row r of column c.
void SubBytes(uint8_t* s)
{
  for (int half = 0; half < 2; ++half) {
    uint64_t w;
    // The host's byte order does not matter here, since each byte is substituted on its own and
    // stored back where it came from.
    std::memcpy(&w, s + 8 * half, 8);
    w = SubBytes64(w);
    std::memcpy(s + 8 * half, &w, 8);
    CryptoWipeMemory(&w, sizeof w);
  }
}

void InvSubBytes(uint8_t* s)
{
  for (int half = 0; half < 2; ++half) {
    uint64_t w;
    std::memcpy(&w, s + 8 * half, 8);
    w = InvSubBytes64(w);
    std::memcpy(s + 8 * half, &w, 8);
    CryptoWipeMemory(&w, sizeof w);
  }
}

// Row r moves left by r columns: with r = 1, t[1] takes s[5] and t[13] takes s[1]. The temporary
// is needed because an in-place copy would overwrite bytes still to be read.
void ShiftRows(uint8_t* s)
{
  uint8_t t[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      t[r + 4 * c] = s[r + 4 * ((c + r) % 4)];
  std::memcpy(s, t, 16);
  CryptoWipeMemory(t, sizeof t);
}

void InvShiftRows(uint8_t* s)
{
  uint8_t t[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      t[r + 4 * ((c + r) % 4)] = s[r + 4 * c];
  std::memcpy(s, t, 16);
  CryptoWipeMemory(t, sizeof t);
}

// A column as a 32-bit word with row 0 in the low byte; rotating it right by 8 brings row r+1
// into row r. MixColumns is (2 3 1 1) applied row by row; InvMixColumns first adds
// 4 * (a[r] ^ a[r+2]) to every row, which turns (2 3 1 1) into (14 11 13 9).
inline uint32_t XTime32(uint32_t a) { return ((a << 1) & 0xFEFEFEFEu) ^ (((a >> 7) & 0x01010101u) * 0x1B); }
inline uint32_t Rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// For row r this yields 2(a[r] ^ a[r+1]) ^ a[r+1] ^ a[r+2] ^ a[r+3], so a single doubling provides
// both the factor 2 and the factor 3.
inline uint32_t MixColumnWord(uint32_t a)
{
  const uint32_t r1 = Rotr32(a, 8);
  return XTime32(a ^ r1) ^ r1 ^ Rotr32(a, 16) ^ Rotr32(a, 24);
}

void MixColumns(uint8_t* s)
{
  for (int c = 0; c < 4; ++c)
    PutUInt32LE(MixColumnWord(GetUInt32LE(s + 4 * c)), s + 4 * c);
}

void InvMixColumns(uint8_t* s)
{
  for (int c = 0; c < 4; ++c) {
    uint32_t col = GetUInt32LE(s + 4 * c);
    // Two doublings make the factor 4. For a[r] the total becomes 2 ^ 8 ^ 4 = 14, its own share
    // plus those the correction adds through rows r and r+2.
    col ^= XTime32(XTime32(col ^ Rotr32(col, 16)));
    PutUInt32LE(MixColumnWord(col), s + 4 * c);
  }
}

inline void AddRoundKey(uint8_t* s, const uint8_t* k)
{
  for (int i = 0; i < 16; ++i)
    s[i] ^= k[i];
}

}  // namespace

TCipher_Rijndael::TCipher_Rijndael() : TSymmetricAlgorithm(GetAlgorithmInfo()) {}

TCipher_Rijndael::~TCipher_Rijndael()
{
  CryptoWipeMemory(HashKey, sizeof HashKey);
  CryptoWipeMemory(DecryptionKeys, sizeof DecryptionKeys);
  CryptoWipeMemory(GhashAccumulator.data(), GhashAccumulator.size());
}

// Expands the key into Rounds + 1 round keys of 16 bytes in Context: 176, 208 or 240 bytes for
// keys of 16, 24 or 32 bytes. The length check must come first, since any length other than 16 and
// 24 would be treated as the 14-round case.
void TCipher_Rijndael::InitKey(const TBytes& key, const uint8_t* ivSource)
{
  CheckKeySize(static_cast<int32_t>(key.size()));
  const int32_t keyLength = static_cast<int32_t>(key.size());
  Rounds = keyLength == 16 ? 10 : keyLength == 24 ? 12 : 14;
  uint8_t* w = Context.data();
  std::memset(w, 0, Context.size());
  std::memcpy(w, key.data(), key.size());
  const int32_t total = (Rounds + 1) * 16;
  uint8_t rcon = 1;
  uint8_t temp[4];
  for (int32_t i = keyLength; i < total; i += 4) {
    std::memcpy(temp, w + i - 4, 4);
    // At each multiple of the key length the previous word is rotated by one byte, substituted and
    // combined with rcon. The first byte is saved because temp[0] is overwritten before temp[3]
    // needs it.
    if (i % keyLength == 0) {
      const uint8_t first = temp[0];
      temp[0] = static_cast<uint8_t>(SubByte(temp[1]) ^ rcon);
      temp[1] = SubByte(temp[2]);
      temp[2] = SubByte(temp[3]);
      temp[3] = SubByte(first);
      // Doubling in the field carries rcon past one byte correctly: after 0x80 come 0x1B and 0x36,
      // both of which a 16-byte key uses.
      rcon = GfMul(rcon, 2);
    } else if (keyLength == 32 && i % 32 == 16) {
      for (uint8_t& b : temp)
        b = SubByte(b);
    }
    for (int j = 0; j < 4; ++j)
      w[i + j] = static_cast<uint8_t>(w[i + j - keyLength] ^ temp[j]);
  }
  CryptoWipeMemory(temp, sizeof temp);
  EncryptProc = GetAesEncryptRoutine();
  DecryptProc = GetAesDecryptRoutine();
  GhashProc = GetGhashRoutine();
  CtrProc = GetAesGcmCtrRoutine();
  GhashBlocksProc = GetGhashBlocksRoutine();
  // DecryptionKeys serve the accelerated routine alone; the portable DecryptBlock reads Context.
  // Without such a routine they are cleared, so that nothing derived from an earlier key stays
  // behind.
  if (DecryptProc != nullptr)
    BuildDecryptionKeys();
  else
    CryptoWipeMemory(DecryptionKeys, sizeof DecryptionKeys);
  FinishKeySetup(ivSource);
}

// Stores the round keys in reverse order, the inner ones passed through InvMixColumns. That lets a
// decryption round apply its inverse column mix before adding the key, since the mix is linear;
// the first and last keys have no mix to move past. Context must already be expanded.
void TCipher_Rijndael::BuildDecryptionKeys()
{
  const uint8_t* enc = Context.data();
  std::memcpy(DecryptionKeys, enc + 16 * Rounds, 16);
  for (int32_t i = 1; i < Rounds; ++i) {
    std::memcpy(DecryptionKeys + 16 * i, enc + 16 * (Rounds - i), 16);
    InvMixColumns(DecryptionKeys + 16 * i);
  }
  std::memcpy(DecryptionKeys + 16 * Rounds, enc, 16);
}

void TCipher_Rijndael::EncryptBlock(uint8_t* block)
{
  // When the routine returns false, the portable rounds start again from block, so it must then
  // have left the block unchanged.
  if (EncryptProc && EncryptProc(block, Context.data(), Rounds))
    return;
  uint8_t s[16];
  std::memcpy(s, block, 16);
  const uint8_t* rk = Context.data();
  AddRoundKey(s, rk);
  for (int32_t r = 1; r < Rounds; ++r) {
    SubBytes(s);
    ShiftRows(s);
    MixColumns(s);
    AddRoundKey(s, rk + 16 * r);
  }
  // The last round has no MixColumns, which is why it stands outside the loop.
  SubBytes(s);
  ShiftRows(s);
  AddRoundKey(s, rk + 16 * Rounds);
  std::memcpy(block, s, 16);
  CryptoWipeMemory(s, sizeof s);
}

void TCipher_Rijndael::DecryptBlock(uint8_t* block)
{
  if (DecryptProc && DecryptProc(block, DecryptionKeys, Rounds))
    return;
  uint8_t s[16];
  std::memcpy(s, block, 16);
  const uint8_t* rk = Context.data();
  AddRoundKey(s, rk + 16 * Rounds);
  // Mirrors EncryptBlock with the forward round keys from last to first. The key is added before
  // InvMixColumns here, so the keys need no transformation.
  for (int32_t r = Rounds - 1; r >= 1; --r) {
    InvShiftRows(s);
    InvSubBytes(s);
    AddRoundKey(s, rk + 16 * r);
    InvMixColumns(s);
  }
  InvShiftRows(s);
  InvSubBytes(s);
  AddRoundKey(s, rk);
  std::memcpy(block, s, 16);
  CryptoWipeMemory(s, sizeof s);
}

// In GCM mode the IV block becomes the 12 nonce bytes followed by the big-endian counter 1.
// StartAead encrypts exactly this block for the tag, and the data blocks start with counter 2.
void TCipher_Rijndael::SetIV(const TBytes& source, int32_t offset, int32_t count)
{
  // Only 96-bit GCM IVs: the GHASH derivation of other lengths is not supported.
  if ((Mode == TSymmetricMode::smGCM && count != 12) || count < 1 || count > 16)
    throw ECorvaneCryptoError("The initialization vector is invalid");
  if (Mode != TSymmetricMode::smGCM) {
    TSymmetricAlgorithm::SetIV(source, offset, count);
    return;
  }
  CryptoCheckRange(source, offset, count);
  std::memcpy(IV.data(), source.data() + offset, 12);
  PutUInt32BE(1, IV.data(), 12);
}

void TCipher_Rijndael::IncrementCounter()
{
  if (Mode != TSymmetricMode::smGCM) {
    TSymmetricAlgorithm::IncrementCounter();
    return;
  }
  // In GCM the counter is the last four bytes alone: 0xFFFFFFFF wraps to 0 without a carry into
  // the nonce.
  PutUInt32BE(GetUInt32BE(IV.data() + 12) + 1u, IV.data(), 12);
}

// Derives the hash subkey by encrypting a zero block, so the key must be set up before. A new key
// needs a new call, because HashKey otherwise still belongs to the old one.
void TCipher_Rijndael::InitAead()
{
  CheckInitialized();
  if (GhashAccumulator.empty())
    GhashAccumulator.assign(16, 0);
  else
    CryptoWipeMemory(GhashAccumulator.data(), GhashAccumulator.size());
  std::memset(HashKey, 0, sizeof HashKey);
  EncryptBlock(HashKey);
}

void TCipher_Rijndael::StartAead()
{
  // Authenticate may run outside GCM mode, before any hash subkey exists.
  if (GhashAccumulator.empty())
    InitAead();
  // Tag holds the encrypted initial counter block from here until FinishAead XORs the hash into
  // it. This must happen before the first IncrementCounter, and nothing may use Tag as scratch
  // space in between.
  std::memcpy(Tag, IV.data(), 16);
  EncryptBlock(Tag);
  std::memset(GhashAccumulator.data(), 0, 16);
  const int32_t n = static_cast<int32_t>(AuthData.size());
  for (int32_t done = 0; done < n; done += 16)
    AbsorbAead(AuthData.data() + done, n - done < 16 ? n - done : 16);
}

void TCipher_Rijndael::AbsorbAead(const uint8_t* data, int32_t count)
{
  // The bulk path hands over many whole blocks at once.
  const int32_t whole = count > 16 ? count / 16 : 0;
  // For 40 bytes the routine gets two whole blocks and the loop the remaining 8 bytes. If it is
  // absent or returns false, the pointers stay as they are and the loop absorbs everything.
  if (whole > 0 && GhashBlocksProc && GhashBlocksProc(GhashAccumulator.data(), HashKey, data, whole)) {
    data += 16 * whole;
    count -= 16 * whole;
  }
  for (; count > 0; data += 16, count -= 16) {
    // A short last block is XORed in over its own bytes alone, which equals zero padding. Data
    // split over several calls must therefore be cut at multiples of 16, except at its end.
    const int32_t n = count < 16 ? count : 16;
    for (int32_t i = 0; i < n; ++i)
      GhashAccumulator[static_cast<size_t>(i)] ^= data[i];
    GhashMultiply();
  }
}

int32_t TCipher_Rijndael::GetBulkBlockCount(int32_t blocks)
{
  return Mode == TSymmetricMode::smGCM && CtrProc != nullptr && blocks > 0 ? blocks : 0;
}

// With forAead the counter is advanced before each block, otherwise after it. So IV holds the last
// counter used in the first case and the next one to use in the second.
void TCipher_Rijndael::ProcessBulk(uint8_t* data, int32_t blocks, bool forAead)
{
  // The routine has to advance the counter in IV itself, because a successful call returns without
  // touching it.
  if (forAead && CtrProc && CtrProc(data, IV.data(), Context.data(), Rounds, blocks))
    return;
  for (int32_t i = 0; i < blocks; ++i) {
    if (forAead)
      IncrementCounter();
    std::memcpy(WorkBlock.data(), IV.data(), 16);
    EncryptBlock(WorkBlock.data());
    XorBytes(data + 16 * i, 0, WorkBlock.data(), 16);
    if (!forAead)
      IncrementCounter();
  }
}

void TCipher_Rijndael::FinishAead(int64_t dataLength)
{
  // GHASH closes with both lengths in bits, as big-endian 64-bit numbers: 20 bytes of AuthData are
  // stored as 160. WorkBlock is free for this, since the key stream in it has already been used.
  PutUInt64BE(static_cast<uint64_t>(AuthData.size()) * 8u, WorkBlock.data(), 0);
  PutUInt64BE(static_cast<uint64_t>(dataLength) * 8u, WorkBlock.data(), 8);
  AbsorbAead(WorkBlock.data(), 16);
  for (int i = 0; i < 16; ++i)
    Tag[i] ^= GhashAccumulator[static_cast<size_t>(i)];
}

// Multiplies the accumulator by HashKey in GF(2^128) and leaves the product in the accumulator.
// The portable loop adds shifted copies of the subkey selected by mask, so it takes the same steps
// whatever the bits are.
void TCipher_Rijndael::GhashMultiply()
{
  uint8_t* y = GhashAccumulator.data();
  if (GhashProc && GhashProc(y, HashKey))
    return;
  // The bit-serial multiplication on the block as two big-endian 64-bit halves.
  uint64_t zh = 0, zl = 0;
  uint64_t vh = (uint64_t(GetUInt32BE(HashKey)) << 32) | GetUInt32BE(HashKey + 4);
  uint64_t vl = (uint64_t(GetUInt32BE(HashKey + 8)) << 32) | GetUInt32BE(HashKey + 12);
  for (int i = 0; i < 128; ++i) {
    // GHASH counts bits from the top of the first byte, so i = 0 tests bit 7 of y[0] and i = 127
    // bit 0 of y[15]. y is read throughout the loop and may be overwritten only after it.
    const uint64_t bit = 0ull - static_cast<uint64_t>((y[i / 8] >> (7 - i % 8)) & 1);
    zh ^= vh & bit;
    zl ^= vl & bit;
    // In this bit order multiplying by x is a right shift; the bit leaving at the bottom returns
    // through the reduction constant at the top. It must be taken before vl is shifted.
    const uint64_t carry = 0ull - (vl & 1);
    vl = (vl >> 1) | (vh << 63);
    vh = (vh >> 1) ^ (0xE100000000000000ull & carry);
  }
  PutUInt64BE(zh, y, 0);
  PutUInt64BE(zl, y, 8);
  zh = zl = vh = vl = 0;
  CryptoWipeMemory(&zh, sizeof zh);
  CryptoWipeMemory(&zl, sizeof zl);
  CryptoWipeMemory(&vh, sizeof vh);
  CryptoWipeMemory(&vl, sizeof vl);
}

// ---------------------------------------------------------------------------------------------
// DES (FIPS 46-3) in the SP-table formulation. The tables merge each S-box with the P
// permutation; they are derived at compile time from the standard's own tables, and every
// read visits all 64 entries so that the access pattern does not depend on the key.

namespace {

constexpr uint8_t DesSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4, 2,  11, 6,  7,  12, 0, 5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1, 13, 12, 7,  11, 4,  2,  8, 13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1, 13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8,  11, 5, 6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1, 3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9, 14, 11, 2,  12, 4, 7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7, 8, 15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5, 2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1, 13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7, 1,  15, 13, 8,  10, 3,
     7,  4,  12, 5, 6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8, 2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// P of FIPS 46-3: output bit i (1 = most significant) is input bit DesP[i - 1].
constexpr uint8_t DesP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                              2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// SP table of S-box n (0-based): index = the six E-expansion bits, first bit most significant;
// value = P of the S-box output, rotated left by one as the exchange-based permutation leaves
// the halves.
constexpr std::array<uint32_t, 64> MakeSP(int n)
{
  std::array<uint32_t, 64> table{};
  for (int x = 0; x < 64; ++x) {
    // The outer two of the six bits choose the row, the inner four the column. For n = 0 and x = 2
    // that is row 0, column 1 with value 4; placed is 0x40000000, P moves it to 0x00008000, and
    // the rotation stores 0x00010000.
    const int row = ((x >> 4) & 2) | (x & 1);
    const int col = (x >> 1) & 15;
    const uint32_t s = DesSBox[n][row * 16 + col];
    const uint32_t placed = s << (28 - 4 * n);
    uint32_t p = 0;
    for (int i = 0; i < 32; ++i)
      if (placed & (0x80000000u >> (DesP[i] - 1)))
        p |= 0x80000000u >> i;
    table[static_cast<size_t>(x)] = (p << 1) | (p >> 31);
  }
  return table;
}

// In the order the half-round reads them: SP7, SP5, SP3, SP1, SP8, SP6, SP4, SP2.
constexpr std::array<std::array<uint32_t, 64>, 8> DesSP = {MakeSP(6), MakeSP(4), MakeSP(2), MakeSP(0),
                                                           MakeSP(7), MakeSP(5), MakeSP(3), MakeSP(1)};

// Both values must be below 64. When they are equal, 0 - 1 wraps and sets the top bit, giving a
// full mask; any other difference lies between 1 and 63 and leaves the mask zero.
inline uint32_t CtLookup(const std::array<uint32_t, 64>& table, uint32_t index)
{
  uint32_t result = 0;
  for (uint32_t e = 0; e < 64; ++e) {
    const uint32_t mask = 0u - (((e ^ index) - 1u) >> 31);  // all ones exactly when e == index
    result |= table[e] & mask;
  }
  return result;
}

// Bit positions in this table and in Pc2 count from 0, the most significant bit first. Positions
// 7, 15, 23 and so on do not occur, so the lowest bit of each key byte, the parity bit, has no
// effect.
constexpr uint8_t Pc1[56] = {56, 48, 40, 32, 24, 16, 8,  0,  57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42,
                             34, 26, 18, 10, 2,  59, 51, 43, 35, 62, 54, 46, 38, 30, 22, 14, 6,  61, 53,
                             45, 37, 29, 21, 13, 5,  60, 52, 44, 36, 28, 20, 12, 4,  27, 19, 11, 3};
// Totals since the start, not steps per round: each round rotates the original halves afresh, and
// 28 in the last round brings them back to where they began.
constexpr uint8_t TotalRotations[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};
constexpr uint8_t Pc2[48] = {13, 16, 10, 23, 0,  4,  2,  27, 14, 5,  20, 9,  22, 18, 11, 3,
                             25, 7,  15, 6,  26, 19, 12, 1,  40, 51, 30, 36, 46, 54, 29, 39,
                             50, 44, 32, 47, 43, 48, 38, 55, 33, 52, 45, 41, 49, 35, 28, 31};

}  // namespace

TCipher_1DES::TCipher_1DES() : TSymmetricAlgorithm(GetAlgorithmInfo()) {}

// Builds the 32 schedule words of one DES direction from the eight key bytes at keyOffset. The
// caller must have checked that they exist, as no range is tested here.
void TCipher_1DES::DesKey(const TBytes& key, int32_t keyOffset, uint32_t* schedule, bool decrypt)
{
  uint8_t pc1m[56];
  uint8_t pcr[56];
  uint32_t raw[32];
  for (int j = 0; j < 56; ++j) {
    const int l = Pc1[j];
    // Position 56, the first table entry, is byte 7 and its top bit.
    pc1m[j] = static_cast<uint8_t>((key[static_cast<size_t>(keyOffset + (l >> 3))] >> (7 - (l & 7))) & 1);
  }
  for (int i = 0; i < 16; ++i) {
    // For decryption round i is stored at pair 15 - i. DesCrypt then reads the schedule from front
    // to back in both directions and needs no mode of its own.
    const int m = (decrypt ? 15 - i : i) * 2;
    raw[m] = raw[m + 1] = 0;
    for (int j = 0; j < 28; ++j) {
      const int l = j + TotalRotations[i];
      // The two 28-bit halves rotate separately, each wrapping within itself: with a rotation of
      // 28, l = 28 wraps to 0 here, and l = 56 wraps to 28 in the loop below.
      pcr[j] = pc1m[l < 28 ? l : l - 28];
    }
    for (int j = 28; j < 56; ++j) {
      const int l = j + TotalRotations[i];
      pcr[j] = pc1m[l < 56 ? l : l - 28];
    }
    for (int j = 0; j < 24; ++j) {
      raw[m] |= (0x800000u >> j) & (0u - pcr[Pc2[j]]);
      raw[m + 1] |= (0x800000u >> j) & (0u - pcr[Pc2[j + 24]]);
    }
  }
  // Cook each pair so that every byte of a stored word holds one six-bit S-box input chunk.
  for (int i = 0; i < 16; ++i) {
    const uint32_t a = raw[2 * i], b = raw[2 * i + 1];
    // The first word of a pair collects the chunks for S-boxes 1, 3, 5 and 7 from the top byte
    // down, the second those for 2, 4, 6 and 8. The lookups in DesCrypt and the table order of
    // DesSP depend on this layout.
    schedule[2 * i] = ((a & 0x00FC0000u) << 6) | ((a & 0x00000FC0u) << 10) | ((b & 0x00FC0000u) >> 10) |
                      ((b & 0x00000FC0u) >> 6);
    schedule[2 * i + 1] = ((a & 0x0003F000u) << 12) | ((a & 0x0000003Fu) << 16) | ((b & 0x0003F000u) >> 4) |
                          (b & 0x0000003Fu);
  }
  CryptoWipeMemory(pc1m, sizeof pc1m);
  CryptoWipeMemory(pcr, sizeof pcr);
  CryptoWipeMemory(raw, sizeof raw);
}

// Runs one DES pass over the eight bytes in place; the schedule alone decides whether it encrypts
// or decrypts.
void TCipher_1DES::DesCrypt(uint8_t* block, const uint32_t* keys)
{
  uint32_t left = GetUInt32BE(block);
  uint32_t right = GetUInt32BE(block + 4);
  uint32_t work;
  // Initial permutation as masked bit exchanges between the halves.
  work = ((left >> 4) ^ right) & 0x0F0F0F0Fu;
  // XORing the masked difference into both halves swaps the selected bits without a table. The
  // remaining exchanges work the same way with other distances and masks.
  right ^= work;
  left ^= work << 4;
  work = ((left >> 16) ^ right) & 0x0000FFFFu;
  right ^= work;
  left ^= work << 16;
  work = ((right >> 2) ^ left) & 0x33333333u;
  left ^= work;
  right ^= work << 2;
  work = ((right >> 8) ^ left) & 0x00FF00FFu;
  left ^= work;
  right ^= work << 8;
  // The one-bit rotations leave both halves rotated left by one through all rounds. The table
  // entries are rotated to match, and each six-bit S-box input then lies inside one byte, so the E
  // expansion needs no step of its own.
  right = RotL32(right, 1);
  work = (left ^ right) & 0xAAAAAAAAu;
  left ^= work;
  right ^= work;
  left = RotL32(left, 1);

  auto f = [keys](uint32_t h, int k) {
    // Rotating by 4 lines up the inputs of the odd S-boxes with the byte-wise key chunks; the
    // unrotated half does the same for the even ones. The eight results can be joined with OR
    // because P gives each S-box its own four output bits.
    uint32_t w = Rotr32(h, 4) ^ keys[k];
    uint32_t fval = CtLookup(DesSP[0], w & 0x3F) | CtLookup(DesSP[1], (w >> 8) & 0x3F) |
                    CtLookup(DesSP[2], (w >> 16) & 0x3F) | CtLookup(DesSP[3], (w >> 24) & 0x3F);
    w = h ^ keys[k + 1];
    fval |= CtLookup(DesSP[4], w & 0x3F) | CtLookup(DesSP[5], (w >> 8) & 0x3F) |
            CtLookup(DesSP[6], (w >> 16) & 0x3F) | CtLookup(DesSP[7], (w >> 24) & 0x3F);
    return fval;
  };
  // Each pass performs two rounds with four schedule words. Alternating the roles of left and
  // right replaces the exchange of halves after every round.
  for (int round = 0; round < 8; ++round) {
    left ^= f(right, 4 * round);
    right ^= f(left, 4 * round + 2);
  }

  // Final permutation: the same exchanges undone in reverse order.
  right = Rotr32(right, 1);
  work = (left ^ right) & 0xAAAAAAAAu;
  left ^= work;
  right ^= work;
  left = Rotr32(left, 1);
  work = ((left >> 8) ^ right) & 0x00FF00FFu;
  right ^= work;
  left ^= work << 8;
  work = ((left >> 2) ^ right) & 0x33333333u;
  right ^= work;
  left ^= work << 2;
  work = ((right >> 16) ^ left) & 0x0000FFFFu;
  left ^= work;
  right ^= work << 16;
  work = ((right >> 4) ^ left) & 0x0F0F0F0Fu;
  left ^= work;
  right ^= work << 4;
  // The right half is written first, which is the final exchange of halves in DES.
  PutUInt32BE(right, block, 0);
  PutUInt32BE(left, block, 4);
  work = left = right = 0;
  CryptoWipeMemory(&work, sizeof work);
}

// Schedule 0 encrypts and schedule 1 decrypts; both are built here, so either direction can follow
// without a new key.
void TCipher_1DES::InitKey(const TBytes& key, const uint8_t* ivSource)
{
  CheckKeySize(static_cast<int32_t>(key.size()));
  DesKey(key, 0, Schedule(0), false);
  DesKey(key, 0, Schedule(1), true);
  FinishKeySetup(ivSource);
}

void TCipher_1DES::EncryptBlock(uint8_t* block) { DesCrypt(block, Schedule(0)); }
void TCipher_1DES::DecryptBlock(uint8_t* block) { DesCrypt(block, Schedule(1)); }

TCipher_3DES::TCipher_3DES() : TCipher_1DES(GetAlgorithmInfo()) {}

void TCipher_3DES::InitKey(const TBytes& key, const uint8_t* ivSource)
{
  CheckKeySize(static_cast<int32_t>(key.size()));
  // A 16-byte key reuses its first part as the third, so k3 is 0; a 24-byte key has its own third
  // part at offset 16.
  const int32_t k3 = key.size() == 24 ? 16 : 0;
  // Schedules 0 to 2 hold encrypt, decrypt, encrypt with the first, second and third key part.
  // Schedules 3 to 5 hold the inverse operations in reverse order, starting with the third part,
  // so both block methods simply walk upward.
  DesKey(key, 0, Schedule(0), false);
  DesKey(key, 8, Schedule(1), true);
  DesKey(key, k3, Schedule(2), false);
  DesKey(key, k3, Schedule(3), true);
  DesKey(key, 8, Schedule(4), false);
  DesKey(key, 0, Schedule(5), true);
  FinishKeySetup(ivSource);
}

void TCipher_3DES::EncryptBlock(uint8_t* block)
{
  DesCrypt(block, Schedule(0));
  DesCrypt(block, Schedule(1));
  DesCrypt(block, Schedule(2));
}

void TCipher_3DES::DecryptBlock(uint8_t* block)
{
  DesCrypt(block, Schedule(3));
  DesCrypt(block, Schedule(4));
  DesCrypt(block, Schedule(5));
}

// ---------------------------------------------------------------------------------------------
// ChaCha20-Poly1305 (RFC 8439). The cipher state is the base class's 64-byte IV block.

namespace {

inline void QuarterRound(uint32_t* x, int a, int b, int c, int d)
{
  x[a] += x[b];
  x[d] = RotL32(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = RotL32(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = RotL32(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = RotL32(x[b] ^ x[c], 7);
}

// Constant-time a < b for 32-bit words.
inline uint32_t CtLess(uint32_t a, uint32_t b)
{
  // The 64-bit difference goes below zero exactly when a < b, which sets its top bit: 1 - 2 wraps
  // to all ones and yields 1.
  return static_cast<uint32_t>((static_cast<uint64_t>(a) - static_cast<uint64_t>(b)) >> 63);
}

}  // namespace

TCipher_Chacha20Poly1305::TCipher_Chacha20Poly1305() : TSymmetricAlgorithm(GetAlgorithmInfo()) {}

TCipher_Chacha20Poly1305::~TCipher_Chacha20Poly1305()
{
  CryptoWipeMemory(PolyH, sizeof PolyH);
  CryptoWipeMemory(PolyR, sizeof PolyR);
  CryptoWipeMemory(PolyS, sizeof PolyS);
  CryptoWipeMemory(PolyPowers, sizeof PolyPowers);
}

// The counter is the little-endian word at byte 48 of the state, after 16 constant bytes and 32
// key bytes; the 12 nonce bytes follow at 52.
uint32_t TCipher_Chacha20Poly1305::Counter() const { return GetUInt32LE(IV.data() + 48); }
void TCipher_Chacha20Poly1305::SetCounter(uint32_t value) { PutUInt32LE(value, IV.data() + 48); }

void TCipher_Chacha20Poly1305::InitKey(const TBytes& key, const uint8_t* ivSource)
{
  CheckKeySize(static_cast<int32_t>(key.size()));
  BlockProc = GetChaChaBlockRoutine();
  BulkProc = GetChaChaBulkRoutine(BulkLanes);
  PolyKind = static_cast<uint8_t>(GetPoly1305Kind());
  static constexpr uint32_t Sigma[4] = {0x61707865u, 0x3320646Eu, 0x79622D32u, 0x6B206574u};
  for (int i = 0; i < 4; ++i)
    PutUInt32LE(Sigma[i], IV.data() + 4 * i);
  // The copy has a fixed length of 32 bytes, so the size check above must have passed.
  std::memcpy(IV.data() + 16, key.data(), 32);
  FinishKeySetup(ivSource);
}

void TCipher_Chacha20Poly1305::SetIV(const TBytes& source, int32_t offset, int32_t count)
{
  if (count != 12)
    throw ECorvaneCryptoError("The initialization vector is invalid");
  CryptoCheckRange(source, offset, count);
  // A new nonce restarts the counter at 0, the block that StartAead uses for the Poly1305 key.
  SetCounter(0);
  std::memcpy(IV.data() + 52, source.data() + offset, 12);
}

void TCipher_Chacha20Poly1305::IncrementCounter() { SetCounter(Counter() + 1u); }

void TCipher_Chacha20Poly1305::GenerateIV()
{
  // The nonce is the only IV this class accepts, whatever the mode.
  TBytes nonce(12);
  try {
    SystemRandomFill(nonce.data(), 12);
    SetIVBytes(nonce);
  } catch (...) {
    // The buffer is wiped on failure too, and the exception passes on to the caller.
    CryptoWipeBytes(nonce);
    throw;
  }
  CryptoWipeBytes(nonce);
}

// Computes the block function, not an encryption of arbitrary data: block must arrive as a copy of
// IV, because the final addition uses IV as the starting state. The result is key stream, which
// the caller XORs into the data.
void TCipher_Chacha20Poly1305::EncryptBlock(uint8_t* block)
{
  if (BlockProc && BlockProc(block, IV.data()))
    return;
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = GetUInt32LE(block + 4 * i);
  // Ten passes make 20 rounds: four quarter rounds on the columns, then four on the diagonals.
  for (int i = 0; i < 10; ++i) {
    QuarterRound(x, 0, 4, 8, 12);
    QuarterRound(x, 1, 5, 9, 13);
    QuarterRound(x, 2, 6, 10, 14);
    QuarterRound(x, 3, 7, 11, 15);
    QuarterRound(x, 0, 5, 10, 15);
    QuarterRound(x, 1, 6, 11, 12);
    QuarterRound(x, 2, 7, 8, 13);
    QuarterRound(x, 3, 4, 9, 14);
  }
  for (int i = 0; i < 16; ++i)
    PutUInt32LE(x[i] + GetUInt32LE(IV.data() + 4 * i), block + 4 * i);
  CryptoWipeMemory(x, sizeof x);
}

int32_t TCipher_Chacha20Poly1305::GetBulkBlockCount(int32_t blocks)
{
  if (blocks <= 0 || BulkProc == nullptr || BulkLanes == 0)
    return 0;
  // Rounds down to whole groups of lanes: 10 blocks with 4 lanes give 8, leaving 2 outside the
  // bulk path.
  return blocks - blocks % BulkLanes;
}

void TCipher_Chacha20Poly1305::ProcessBulk(uint8_t* data, int32_t blocks, bool forAead)
{
  // The bulk routine starts at the counter in IV and is expected to leave it one past the last
  // block, whereas the AEAD path keeps the last counter used. From 0, four blocks use 1 to 4; the
  // routine leaves 5, and the decrement restores 4.
  if (forAead)
    IncrementCounter();
  if (BulkProc && BulkProc(data, IV.data(), blocks)) {
    if (forAead)
      SetCounter(Counter() - 1u);
    return;
  }
  // The routine did no work, so the advance is taken back; the loop below does its own stepping.
  if (forAead)
    SetCounter(Counter() - 1u);
  for (int32_t i = 0; i < blocks; ++i) {
    if (forAead)
      IncrementCounter();
    std::memcpy(WorkBlock.data(), IV.data(), 64);
    EncryptBlock(WorkBlock.data());
    XorBytes(data + 64 * i, 0, WorkBlock.data(), 64);
    if (!forAead)
      IncrementCounter();
  }
}

void TCipher_Chacha20Poly1305::StartAead()
{
  // Block 0 yields the one-time Poly1305 key and is not used for data, which starts with counter 1
  // through the increment that precedes each AEAD block.
  SetCounter(0);
  std::memcpy(WorkBlock.data(), IV.data(), 64);
  EncryptBlock(WorkBlock.data());
  const uint8_t* k = WorkBlock.data();
  // The masks clear the bits Poly1305 requires to be zero in r. PolyBlock relies on this: every
  // word stays below 2^28, which keeps its sums within 64 bits, and the last three are multiples
  // of 4.
  PolyR[0] = GetUInt32LE(k) & 0x0FFFFFFFu;
  PolyR[1] = GetUInt32LE(k + 4) & 0x0FFFFFFCu;
  PolyR[2] = GetUInt32LE(k + 8) & 0x0FFFFFFCu;
  PolyR[3] = GetUInt32LE(k + 12) & 0x0FFFFFFCu;
  for (int i = 0; i < 4; ++i)
    PolyS[i] = GetUInt32LE(k + 16 + 4 * i);
  std::memset(PolyH, 0, sizeof PolyH);
  if (PolyKind != 0) {
    TPoly26State radix;
    PolyToRadix26(radix);
    // The powers depend on r, so they are computed anew for each message, before AuthData is
    // absorbed.
    Poly26Precompute(radix, PolyPowers, PolyKind);
    CryptoWipeMemory(&radix, sizeof radix);
  }
  AbsorbAead(AuthData.data(), static_cast<int32_t>(AuthData.size()));
}

// Recuts the 32-bit words into 26-bit limbs starting at bits 0, 26, 52, 78 and 104. The second
// limb, for example, takes the top 6 bits of word 0 and the low 20 of word 1.
void TCipher_Chacha20Poly1305::PolyToRadix26(TPoly26State& state) const
{
  const uint32_t mask = 0x3FFFFFF;
  const uint32_t* h = PolyH;
  state.H[0] = h[0] & mask;
  state.H[1] = ((h[0] >> 26) | (h[1] << 6)) & mask;
  state.H[2] = ((h[1] >> 20) | (h[2] << 12)) & mask;
  state.H[3] = ((h[2] >> 14) | (h[3] << 18)) & mask;
  state.H[4] = (h[3] >> 8) | ((h[4] & 3u) << 24);
  // The bits from 2^130 up come back times 5.
  state.H[0] += (h[4] >> 2) * 5u;
  const uint32_t* r = PolyR;
  state.R[0] = r[0] & mask;
  state.R[1] = ((r[0] >> 26) | (r[1] << 6)) & mask;
  state.R[2] = ((r[1] >> 20) | (r[2] << 12)) & mask;
  state.R[3] = ((r[2] >> 14) | (r[3] << 18)) & mask;
  state.R[4] = r[3] >> 8;
  state.S[0] = 0;
  for (int i = 1; i < 5; ++i)
    state.S[i] = 5u * state.R[i];
}

// Carries the limbs back below 26 bits and packs them into the 32-bit words PolyBlock works with.
// The result is reduced only partially; FinishAead does the final reduction.
void TCipher_Chacha20Poly1305::PolyFromRadix26(const TPoly26State& state)
{
  uint64_t l[5];
  for (int i = 0; i < 5; ++i)
    l[i] = state.H[i];
  uint64_t c;
  for (int i = 0; i < 4; ++i) {
    c = l[i] >> 26;
    l[i] &= 0x3FFFFFF;
    l[i + 1] += c;
  }
  c = l[4] >> 26;
  l[4] &= 0x3FFFFFF;
  // The carry out of the top limb has weight 2^130 and returns at the bottom times 5. It can
  // overflow limb 0 again, hence one more carry into limb 1.
  l[0] += c * 5;
  c = l[0] >> 26;
  l[0] &= 0x3FFFFFF;
  l[1] += c;
  // Adding instead of OR-ing lets a limb 1 slightly above 26 bits carry onward. The shifts 26, 20,
  // 14 and 8 are the limb positions relative to the current word.
  uint64_t t = l[0] + (l[1] << 26);
  PolyH[0] = static_cast<uint32_t>(t);
  t = (t >> 32) + (l[2] << 20);
  PolyH[1] = static_cast<uint32_t>(t);
  t = (t >> 32) + (l[3] << 14);
  PolyH[2] = static_cast<uint32_t>(t);
  t = (t >> 32) + (l[4] << 8);
  PolyH[3] = static_cast<uint32_t>(t);
  PolyH[4] = static_cast<uint32_t>(t >> 32);
  CryptoWipeMemory(l, sizeof l);
  CryptoWipeMemory(&t, sizeof t);
}

// h := (h + block + 2^128) * r, partially reduced modulo 2^130 - 5.
void TCipher_Chacha20Poly1305::PolyBlock(const uint8_t* m)
{
  const uint64_t r0 = PolyR[0], r1 = PolyR[1], r2 = PolyR[2], r3 = PolyR[3];
  // r_i * 2^128 = (r_i / 4) * 2^130 = 5 * r_i / 4 modulo p, exact since r1..r3 end in two zero bits.
  const uint64_t s1 = r1 + (r1 >> 2), s2 = r2 + (r2 >> 2), s3 = r3 + (r3 >> 2);
  uint64_t d0, d1, d2, d3;
  uint32_t h0, h1, h2, h3, h4;
  h0 = static_cast<uint32_t>(d0 = uint64_t(PolyH[0]) + GetUInt32LE(m));
  h1 = static_cast<uint32_t>(d1 = uint64_t(PolyH[1]) + (d0 >> 32) + GetUInt32LE(m + 4));
  h2 = static_cast<uint32_t>(d2 = uint64_t(PolyH[2]) + (d1 >> 32) + GetUInt32LE(m + 8));
  h3 = static_cast<uint32_t>(d3 = uint64_t(PolyH[3]) + (d2 >> 32) + GetUInt32LE(m + 12));
  // The added 1 is the 2^128 bit that marks a full 16-byte block.
  h4 = PolyH[4] + static_cast<uint32_t>(d3 >> 32) + 1u;

  d0 = h0 * r0 + h1 * s3 + h2 * s2 + h3 * s1;
  d1 = h0 * r1 + h1 * r0 + h2 * s3 + h3 * s2 + h4 * s1;
  d2 = h0 * r2 + h1 * r1 + h2 * r0 + h3 * s3 + h4 * s2;
  d3 = h0 * r3 + h1 * r2 + h2 * r1 + h3 * r0 + h4 * s3;
  // This product has weight 2^128 and stays in the top word; its excess above bit 130 is folded
  // back below.
  h4 = static_cast<uint32_t>(h4 * r0);

  h0 = static_cast<uint32_t>(d0);
  h1 = static_cast<uint32_t>(d1 += d0 >> 32);
  h2 = static_cast<uint32_t>(d2 += d1 >> 32);
  h3 = static_cast<uint32_t>(d3 += d2 >> 32);
  h4 += static_cast<uint32_t>(d3 >> 32);

  // Fold everything above bit 130 back in: 2^130 = 5.
  uint32_t c = (h4 >> 2) + (h4 & ~3u);
  // c is five times the excess, as q + 4q: a top word of 7 has q = 1, so c = 1 + 4 = 5 and 3
  // remains.
  h4 &= 3u;
  h0 += c;
  // A sum smaller than the addend has wrapped, so the comparison recovers the carry without a
  // branch.
  c = CtLess(h0, c);
  h1 += c;
  c = CtLess(h1, c);
  h2 += c;
  c = CtLess(h2, c);
  h3 += c;
  h4 += CtLess(h3, c);

  PolyH[0] = h0;
  PolyH[1] = h1;
  PolyH[2] = h2;
  PolyH[3] = h3;
  PolyH[4] = h4;
}

void TCipher_Chacha20Poly1305::AbsorbAead(const uint8_t* data, int32_t count)
{
  int32_t done = 0;
  // Short input stays with PolyBlock; the vector path starts at 32 bytes for kind 1 and 64 for
  // other nonzero kinds. The value it returns is taken as the number of bytes done, and the loops
  // below absorb the rest.
  if (PolyKind != 0 && count >= (PolyKind == 1 ? 32 : 64)) {
    TPoly26State radix;
    PolyToRadix26(radix);
    done = static_cast<int32_t>(Poly26Blocks(radix, PolyPowers, data, static_cast<size_t>(count), PolyKind));
    PolyFromRadix26(radix);
    CryptoWipeMemory(&radix, sizeof radix);
  }
  for (; done + 16 <= count; done += 16)
    PolyBlock(data + done);
  if (done < count) {
    // RFC 8439 pads the data and the ciphertext with zeros to a multiple of 16 bytes.
    std::memset(Tag, 0, sizeof Tag);
    // Tag can serve as scratch here because FinishAead later writes all 16 bytes. As in GCM, a
    // part that is not a multiple of 16 long may only end the AuthData or the ciphertext.
    std::memcpy(Tag, data + done, static_cast<size_t>(count - done));
    PolyBlock(Tag);
    CryptoWipeMemory(Tag, sizeof Tag);
  }
}

void TCipher_Chacha20Poly1305::FinishAead(int64_t dataLength)
{
  uint8_t lengths[16];
  const uint64_t aad = AuthData.size();
  const uint64_t len = static_cast<uint64_t>(dataLength);
  // The lengths are counted in bytes and stored little-endian, unlike the bit lengths of GCM.
  PutUInt32LE(static_cast<uint32_t>(aad), lengths);
  PutUInt32LE(static_cast<uint32_t>(aad >> 32), lengths + 4);
  PutUInt32LE(static_cast<uint32_t>(len), lengths + 8);
  PutUInt32LE(static_cast<uint32_t>(len >> 32), lengths + 12);
  PolyBlock(lengths);

  // g := h + 5; h >= p exactly when g reaches 2^130, then h := g - 2^130.
  uint32_t g[5];
  uint64_t t = uint64_t(PolyH[0]) + 5u;
  g[0] = static_cast<uint32_t>(t);
  for (int i = 1; i < 5; ++i) {
    t = uint64_t(PolyH[i]) + (t >> 32);
    g[i] = static_cast<uint32_t>(t);
  }
  // For h = 2^130 - 5 the sum g is exactly 2^130: bit 2 of its top word is set, the mask is all
  // ones, and the words taken from g are zero. The mask avoids a branch on the hash value.
  const uint32_t mask = 0u - ((g[4] >> 2) & 1u);
  uint32_t h[4];
  for (int i = 0; i < 4; ++i)
    h[i] = (PolyH[i] & ~mask) | (g[i] & mask);
  t = 0;
  for (int i = 0; i < 4; ++i) {
    // Adds s modulo 2^128: the top word of h is left out and the last carry is dropped.
    t = uint64_t(h[i]) + PolyS[i] + (t >> 32);
    PutUInt32LE(static_cast<uint32_t>(t), Tag + 4 * i);
  }
  CryptoWipeMemory(g, sizeof g);
  CryptoWipeMemory(h, sizeof h);
  CryptoWipeMemory(PolyH, sizeof PolyH);
}
