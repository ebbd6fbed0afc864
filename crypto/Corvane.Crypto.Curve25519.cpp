/*
 * Performs arithmetic modulo 2^255 - 19 in two separate representations, and builds Diffie-Hellman
 * scalar multiplication and Ed25519 signature checking on it. X25519ScalarMult clamps a private
 * copy of the scalar, runs a Montgomery ladder on five 51-bit limbs, inverts once and encodes.
 * Ed25519Verify decodes points into ten signed limbs, hashes, reduces the digest modulo the group
 * order and compares one double-scalar result with the signature's first half. Additions and
 * subtractions in ten limbs leave their carries undone, so a multiplication or an encoding has to
 * follow before limbs grow too far. Curve constants and base-point multiples are built on first
 * use and then shared read-only.
 */
#include "Corvane.Crypto.Curve25519.h"

#include <cstring>
#include <utility>

#include "Corvane.Crypto.Hash.h"
#include "Corvane.Crypto.Support.h"

namespace {

// Limb i starts at bit 0, 26, 51, 77, 102, 128, 153, 179, 204 or 230; the alternating widths add
// up to exactly 255 bits, which is what makes the wrap from limb 9 to limb 0 a plain factor of 19.
constexpr int LimbWidth[10] = {26, 25, 26, 25, 26, 25, 26, 25, 26, 25};

// One rounding carry out of limb I into the next (2^255 = 19 folds limb 9 into limb 0).
template <int I>
inline void CarryRound(int64_t h[10])
{
  constexpr int w = (I & 1) ? 25 : 26;
  // Adding half the limb's range before the shift rounds to nearest, so the remainder is signed
  // and lies in [-2^(w-1), 2^(w-1)). With w = 26, h = 2^25 gives c = 1 and leaves -2^25.
  const int64_t c = (h[I] + (int64_t(1) << (w - 1))) >> w;
  if constexpr (I == 9)
    h[0] += 19 * c;
  else
    h[I + 1] += c;
  // A multiplication, not a left shift, because c may be negative.
  h[I] -= c * (int64_t(1) << w);
}

// The fold over the comma operator runs from left to right, so the template arguments are the
// order of the carries.
template <int... I>
inline void CarryChain(int64_t h[10])
{
  (CarryRound<I>(h), ...);
}

inline void StoreLimbs(TField25519& out, const int64_t h[10])
{
  for (int i = 0; i < 10; ++i)
    out.v[i] = static_cast<int32_t>(h[i]);
}

// Carry for full products, whose limbs are far wider than 32 bits. Two chains, from limb 0 and
// from limb 4, run interleaved; limb 4 is carried again after limb 3 has reached it, and limb 0
// again after limb 9 has folded 19 * c into it. StoreLimbs narrows to 32 bits, so it must come
// last.
inline void Field25519Carry(TField25519& out, int64_t h[10])
{
  CarryChain<0, 4, 1, 5, 2, 6, 3, 7, 4, 8, 9, 0>(h);
  StoreLimbs(out, h);
}

// A single pass, enough for inputs just moderately wider than a limb, such as freshly loaded bytes
// or a product with a 17-bit constant. Odd limbs go first, so each even limb has received its
// neighbour's carry before it is carried itself.
inline void CarryPassOdd(TField25519& out, int64_t h[10])
{
  CarryChain<9, 1, 3, 5, 7, 0, 2, 4, 6, 8>(h);
  StoreLimbs(out, h);
}

// Assembling from single bytes makes the loads independent of alignment and host byte order.
inline uint64_t Load3(const uint8_t* s) { return uint64_t(s[0]) | (uint64_t(s[1]) << 8) | (uint64_t(s[2]) << 16); }
inline uint64_t Load4(const uint8_t* s) { return Load3(s) | (uint64_t(s[3]) << 24); }

// Raises f to the power 2^times. The first squaring is unconditional, so times must be at least 1.
// out may be the same object as f.
void SquareInto(TField25519& out, const TField25519& f, int times)
{
  Field25519Square(out, f);
  for (int i = 1; i < times; ++i)
    Field25519Square(out, out);
}

// Neutral element encoding and the group order L, little-endian.
constexpr uint8_t NeutralEncoding[32] = {1};
// L = 2^252 + 27742317777372353535851937790883648493, the order of the base point.
constexpr uint8_t OrderL[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
// p = 2^255 - 19, the bound that Field25519IsCanonicalEncoding compares with.
constexpr uint8_t PrimeP[32] = {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
// d = -121665/121666 and sqrt(-1) = 2^((p-1)/4), the constants of RFC 8032, little-endian.
constexpr uint8_t ConstD[32] = {0xa3, 0x78, 0x59, 0x13, 0xca, 0x4d, 0xeb, 0x75, 0xab, 0xd8, 0x41,
                                0x41, 0x4d, 0x0a, 0x70, 0x00, 0x98, 0xe8, 0x79, 0x77, 0x79, 0x40,
                                0xc7, 0x8c, 0x73, 0xfe, 0x6f, 0x2b, 0xee, 0x6c, 0x03, 0x52};
constexpr uint8_t ConstSqrtM1[32] = {0xb0, 0xa0, 0x0e, 0x4a, 0x27, 0x1b, 0xee, 0xc4, 0x78, 0xe4, 0x2f,
                                     0xad, 0x06, 0x18, 0x43, 0x2f, 0xa7, 0xd7, 0xfb, 0x3d, 0x99, 0x00,
                                     0x4d, 0x2b, 0x0b, 0xdf, 0xc1, 0x4f, 0x80, 0x24, 0x83, 0x2b};
// The base point, y = 4/5 with x even.
constexpr uint8_t BasePointEncoding[32] = {0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                           0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                           0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};

struct TEdConstants {
  TField25519 d, d2, sqrtm1;
};
// The entries are affine (Z = 1). An odd digit n finds its multiple at index n / 2: 1 at 0, 3 at
// 1, 15 at 7.
struct TEdBaseTable {
  TEdPrecomputed multiples[8];  // B, 3B, 5B, ..., 15B
};

// Declared ahead because the point routines below use them before their definitions. Reaching the
// tables through functions also makes them independent of the order of static initialisation.
const TEdConstants& EdConstants();
const TEdBaseTable& EdBaseTable();

// Returns true when the 32-byte little-endian a is below b (first differing byte from the top).
bool LessThan32(const uint8_t a[32], const uint8_t b[32])
{
  // The most significant byte is last, so the scan runs downwards and the first difference
  // decides. Equal inputs return false, which makes both range checks strict: a value equal to L
  // or p is refused.
  for (int i = 31; i >= 0; --i) {
    if (a[i] < b[i])
      return true;
    if (a[i] > b[i])
      return false;
  }
  return false;
}

}  // namespace

void Field25519Zero(TField25519& out) { std::memset(out.v, 0, sizeof out.v); }

void Field25519One(TField25519& out)
{
  Field25519Zero(out);
  out.v[0] = 1;
}

// Limbs are added without a carry, so each addition can cost one more bit of magnitude. The
// multiplications accept such sums as operands, but long runs of additions would overflow the
// 32-bit limbs.
void Field25519Add(TField25519& out, const TField25519& f, const TField25519& g)
{
  for (int i = 0; i < 10; ++i)
    out.v[i] = f.v[i] + g.v[i];
}

void Field25519Sub(TField25519& out, const TField25519& f, const TField25519& g)
{
  for (int i = 0; i < 10; ++i)
    out.v[i] = f.v[i] - g.v[i];
}

void Field25519Neg(TField25519& out, const TField25519& f)
{
  for (int i = 0; i < 10; ++i)
    out.v[i] = -f.v[i];
}

namespace {
// The product accumulators: f_i * g_j lands in limb i + j, or (times 19) in limb i + j - 10;
// two odd offsets add up to one bit more than the even offset of their sum, so those products
// are doubled. The index arithmetic is fixed at compile time, so the 100 terms unroll.
template <int I, int J>
inline void MulTerm(int64_t h[10], const int64_t f[10], const int64_t f2[10], const int32_t g[10], const int64_t g19[10])
{
  // For example f[1] * g[1] has weight 2^52 while limb 2 starts at 2^51, hence the doubling. f[9]
  // * g[9] has weight 2^460 = 2^255 * 2^205 and goes to limb 8 at 2^204, so it counts 2 * 19 = 38
  // times.
  constexpr bool bothOdd = (I & 1) && (J & 1);
  const int64_t a = bothOdd ? f2[I] : f[I];
  if constexpr (I + J < 10)
    h[I + J] += a * g[J];
  else
    h[I + J - 10] += a * g19[J];
}

template <int I, int... J>
inline void MulRow(int64_t h[10], const int64_t f[10], const int64_t f2[10], const int32_t g[10], const int64_t g19[10],
                   std::integer_sequence<int, J...>)
{
  (MulTerm<I, J>(h, f, f2, g, g19), ...);
}

template <int... I>
inline void MulRows(int64_t h[10], const int64_t f[10], const int64_t f2[10], const int32_t g[10], const int64_t g19[10],
                    std::integer_sequence<int, I...>)
{
  (MulRow<I>(h, f, f2, g, g19, std::make_integer_sequence<int, 10>{}), ...);
}

// Squares combine the symmetric products: 2 f_i f_j for i < j, with the same doubling for two
// odd offsets and the same 19-fold wrap as the product.
template <int I, int J>
inline void SquareTerm(int64_t h[10], const int64_t f[10])
{
  if constexpr (J >= I) {
    // The largest factor is 76, as for f[1] * f[9]: 2 for symmetry, 2 for two odd offsets and 19
    // for the wrap into limb 0.
    constexpr int64_t m = (I == J ? 1 : 2) * (((I & 1) && (J & 1)) ? 2 : 1) * (I + J >= 10 ? 19 : 1);
    h[(I + J) % 10] += (f[I] * m) * f[J];
  }
}

template <int I, int... J>
inline void SquareRow(int64_t h[10], const int64_t f[10], std::integer_sequence<int, J...>)
{
  (SquareTerm<I, J>(h, f), ...);
}

template <int... I>
inline void SquareRows(int64_t h[10], const int64_t f[10], std::integer_sequence<int, I...>)
{
  (SquareRow<I>(h, f, std::make_integer_sequence<int, 10>{}), ...);
}

// Leaves the sums uncarried in h, so that Field25519SquareDouble can double them first and pay for
// a single carry.
void SquareAccumulate(int64_t h[10], const TField25519& f)
{
  int64_t fl[10];
  for (int i = 0; i < 10; ++i) {
    fl[i] = f.v[i];
    h[i] = 0;
  }
  SquareRows(h, fl, std::make_integer_sequence<int, 10>{});
}
}  // namespace

void Field25519Mul(TField25519& out, const TField25519& f, const TField25519& g)
{
  // The result gathers in h and out is written just at the end, so out may be f, g or both. The
  // factors of 19 are applied in 64 bits because they would not fit the 32-bit limbs.
  int64_t fl[10], f2[10], g19[10], h[10] = {};
  for (int i = 0; i < 10; ++i) {
    fl[i] = f.v[i];
    f2[i] = int64_t(f.v[i]) * 2;
    g19[i] = int64_t(g.v[i]) * 19;
  }
  MulRows(h, fl, f2, g.v, g19, std::make_integer_sequence<int, 10>{});
  Field25519Carry(out, h);
}

void Field25519Square(TField25519& out, const TField25519& f)
{
  int64_t h[10];
  SquareAccumulate(h, f);
  Field25519Carry(out, h);
}

void Field25519SquareDouble(TField25519& out, const TField25519& f)
{
  int64_t h[10];
  SquareAccumulate(h, f);
  for (int i = 0; i < 10; ++i)
    h[i] += h[i];
  Field25519Carry(out, h);
}

// 121666 is below 2^17, so the widened limbs stay small enough for the single carry pass.
void Field25519MulA24(TField25519& out, const TField25519& f)
{
  int64_t h[10];
  for (int i = 0; i < 10; ++i)
    h[i] = int64_t(f.v[i]) * 121666;
  CarryPassOdd(out, h);
}

// Computes z^(p-2), which is the inverse of z for z other than 0; zero yields zero and no error.
// The sequence of operations is fixed and does not depend on z. The temporaries are wiped because
// they are powers of the input.
void Field25519Invert(TField25519& out, const TField25519& z)
{
  TField25519 t0, t1, t2, t3;
  Field25519Square(t0, z);          // z^2
  SquareInto(t1, t0, 2);            // z^8
  Field25519Mul(t1, z, t1);         // z^9
  Field25519Mul(t0, t0, t1);        // z^11
  Field25519Square(t2, t0);         // z^22
  Field25519Mul(t1, t1, t2);        // z^(2^5-1)
  // The doubling step of the chain: five squarings turn 2^5 - 1 into 2^10 - 2^5, and the
  // multiplication by z^(2^5-1) fills the low five bits to give 2^10 - 1. The later steps repeat
  // this with longer runs.
  SquareInto(t2, t1, 5);
  Field25519Mul(t1, t2, t1);        // z^(2^10-1)
  SquareInto(t2, t1, 10);
  Field25519Mul(t2, t2, t1);        // z^(2^20-1)
  SquareInto(t3, t2, 20);
  Field25519Mul(t2, t3, t2);        // z^(2^40-1)
  SquareInto(t2, t2, 10);
  Field25519Mul(t1, t2, t1);        // z^(2^50-1)
  SquareInto(t2, t1, 50);
  Field25519Mul(t2, t2, t1);        // z^(2^100-1)
  SquareInto(t3, t2, 100);
  Field25519Mul(t2, t3, t2);        // z^(2^200-1)
  SquareInto(t2, t2, 50);
  Field25519Mul(t1, t2, t1);        // z^(2^250-1)
  // Five squarings give the exponent 2^255 - 32, and the z^11 kept in t0 raises it to 2^255 - 21.
  SquareInto(t1, t1, 5);
  Field25519Mul(out, t1, t0);       // z^(2^255-21)
  CryptoWipeMemory(&t0, sizeof t0);
  CryptoWipeMemory(&t1, sizeof t1);
  CryptoWipeMemory(&t2, sizeof t2);
  CryptoWipeMemory(&t3, sizeof t3);
}

// The exponent is (p - 5) / 8 = 2^252 - 3, used for square roots in EdDecodeNegated. z is read
// again in the last multiplication, so intermediate results stay in the temporaries; that lets the
// caller pass the same object as out and z.
void Field25519PowP58(TField25519& out, const TField25519& z)
{
  TField25519 t0, t1, t2;
  // The exponents up to the first marked line are 2, 8, 9, 11 and 22; then 9 + 22 = 31.
  Field25519Square(t0, z);
  SquareInto(t1, t0, 2);
  Field25519Mul(t1, z, t1);
  Field25519Mul(t0, t0, t1);
  Field25519Square(t0, t0);
  Field25519Mul(t0, t1, t0);        // z^(2^5-1)
  SquareInto(t1, t0, 5);
  Field25519Mul(t0, t1, t0);        // z^(2^10-1)
  SquareInto(t1, t0, 10);
  Field25519Mul(t1, t1, t0);        // z^(2^20-1)
  SquareInto(t2, t1, 20);
  Field25519Mul(t1, t2, t1);        // z^(2^40-1)
  SquareInto(t1, t1, 10);
  Field25519Mul(t0, t1, t0);        // z^(2^50-1)
  SquareInto(t1, t0, 50);
  Field25519Mul(t1, t1, t0);        // z^(2^100-1)
  SquareInto(t2, t1, 100);
  Field25519Mul(t1, t2, t1);        // z^(2^200-1)
  SquareInto(t1, t1, 50);
  Field25519Mul(t0, t1, t0);        // z^(2^250-1)
  SquareInto(t0, t0, 2);
  Field25519Mul(out, t0, z);        // z^(2^252-3)
}

void Field25519CondSwap(TField25519& f, TField25519& g, uint32_t b)
{
  // b must be 0 or 1. One gives a mask of all ones and swaps, zero gives an empty mask and changes
  // nothing; the same reads and writes happen in both cases. Other values would mix bits of f and
  // g.
  const int32_t mask = -static_cast<int32_t>(b);
  for (int i = 0; i < 10; ++i) {
    const int32_t x = (f.v[i] ^ g.v[i]) & mask;
    f.v[i] ^= x;
    g.v[i] ^= x;
  }
}

void Field25519FromBytes(TField25519& out, const uint8_t s[32])
{
  int64_t h[10];
  // Each load starts at a byte at or above its limb's first bit, and the shift makes up the
  // difference: s + 4 is bit 32 and limb 1 starts at bit 26, hence 6. The limbs come out wider
  // than their nominal size and the carry pass evens them.
  h[0] = int64_t(Load4(s));
  h[1] = int64_t(Load3(s + 4) << 6);
  h[2] = int64_t(Load3(s + 7) << 5);
  h[3] = int64_t(Load3(s + 10) << 3);
  h[4] = int64_t(Load3(s + 13) << 2);
  h[5] = int64_t(Load4(s + 16));
  h[6] = int64_t(Load3(s + 20) << 7);
  h[7] = int64_t(Load3(s + 23) << 5);
  h[8] = int64_t(Load3(s + 26) << 4);
  // The mask keeps 23 bits, 232 to 254, so bit 255 is dropped; point decoding reads it separately
  // as the sign of x. Values from p upwards are accepted here and taken modulo p.
  h[9] = int64_t((Load3(s + 29) & 0x7fffff) << 2);
  CarryPassOdd(out, h);
}

void Field25519ToBytes(uint8_t s[32], const TField25519& f)
{
  int64_t h[10];
  for (int i = 0; i < 10; ++i)
    h[i] = f.v[i];
  // q becomes the number of times p has to be subtracted, found by following the carries through
  // all limbs without storing them. For the value -1 (h[0] = -1, the rest 0) the first line gives
  // 0, the loop ends with q = -1, and the encoding is that of p - 1.
  int64_t q = (19 * h[9] + (int64_t(1) << 24)) >> 25;
  for (int i = 0; i < 10; ++i)
    q = (h[i] + q) >> LimbWidth[i];
  // Adding 19 * q here and discarding the carry out of limb 9 below subtracts q * (2^255 - 19) in
  // total. These carries round down, so the limbs end non-negative, as the packing needs.
  h[0] += 19 * q;
  for (int i = 0; i < 10; ++i) {
    const int64_t c = h[i] >> LimbWidth[i];
    if (i < 9)
      h[i + 1] += c;
    h[i] -= c * (int64_t(1) << LimbWidth[i]);
  }
  uint64_t acc = 0;
  int bits = 0, pos = 0;
  for (int i = 0; i < 10; ++i) {
    // At most seven bits wait in acc when the next limb of up to 26 bits is placed above them.
    acc |= uint64_t(h[i]) << bits;
    bits += LimbWidth[i];
    while (bits >= 8) {
      s[pos++] = static_cast<uint8_t>(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
  s[pos] = static_cast<uint8_t>(acc);  // the last seven bits; bit 255 stays zero
  CryptoWipeMemory(h, sizeof h);
}

// The sign of RFC 8032: the lowest bit of the reduced value. The reduction matters, since the same
// element can have many limb forms with different low bits. Thus 1 counts as negative, while -1,
// encoded as the even number p - 1, does not.
int Field25519IsNegative(const TField25519& f)
{
  uint8_t s[32];
  Field25519ToBytes(s, f);
  const int r = s[0] & 1;
  CryptoWipeMemory(s, sizeof s);
  return r;
}

// Returns -1 for a non-zero element and 0 for zero. Going through the encoding makes each limb
// form of zero, p included, compare equal.
int Field25519IsNonZero(const TField25519& f)
{
  uint8_t s[32];
  static constexpr uint8_t zero[32] = {};
  Field25519ToBytes(s, f);
  const int r = Equal32(s, zero);
  CryptoWipeMemory(s, sizeof s);
  return r;
}

// Returns 0 when the arrays are equal and -1 when they differ, so callers test for == 0. All 32
// bytes are read whatever the contents.
int Equal32(const uint8_t a[32], const uint8_t b[32])
{
  uint32_t d = 0;
  for (int i = 0; i < 32; ++i)
    d |= uint32_t(a[i] ^ b[i]);
  // For d = 0 the subtraction wraps to 0xffffffff and bit 8 is 1, giving 0. For d from 1 to 255, d
  // - 1 stays below 256, bit 8 is 0 and the result is -1.
  return static_cast<int>(((d - 1) >> 8) & 1) - 1;
}

namespace {

// The Montgomery ladder's own field representation: five unsigned limbs of 51 bits with 128-bit
// products, kept apart from the ten-limb form the Edwards code uses.
struct TFe51 {
  // Limb i has weight 2^(51 * i). The 13 spare bits of each word leave room for sums that have not
  // been carried.
  uint64_t v[5];
};

using u128 = unsigned __int128;
constexpr uint64_t Mask51 = (uint64_t(1) << 51) - 1;

inline uint64_t Load64(const uint8_t* s)
{
  uint64_t x = 0;
  for (int i = 7; i >= 0; --i)
    x = (x << 8) | s[i];
  return x;
}

inline void Fe51FromBytes(TFe51& h, const uint8_t s[32])
{
  // The limbs start at bits 0, 51, 102, 153 and 204. Each load begins at the byte holding that bit
  // or an earlier one: s + 6 is bit 48, so the shift is 3. The last load starts at s + 24 and ends
  // exactly with byte 31.
  h.v[0] = Load64(s) & Mask51;
  h.v[1] = (Load64(s + 6) >> 3) & Mask51;
  h.v[2] = (Load64(s + 12) >> 6) & Mask51;
  h.v[3] = (Load64(s + 19) >> 1) & Mask51;
  h.v[4] = (Load64(s + 24) >> 12) & Mask51;  // bit 255 ignored
}

// The five column sums of a product, carried back into limbs below 2^52.
inline void Fe51Carry(TFe51& h, u128 r0, u128 r1, u128 r2, u128 r3, u128 r4)
{
  // The casts keep 64 bits of each carry, so a column must stay below 2^115. Limbs up to 2^53 give
  // column sums below 2^113.
  r1 += static_cast<uint64_t>(r0 >> 51);
  r2 += static_cast<uint64_t>(r1 >> 51);
  r3 += static_cast<uint64_t>(r2 >> 51);
  r4 += static_cast<uint64_t>(r3 >> 51);
  // The carry out of the top limb has weight 2^255 and returns as 19. What overflows limb 0 is
  // added to limb 1 and not carried on, so limb 1 may slightly exceed 51 bits; Fe51ToBytes does
  // the full reduction.
  const u128 h0 = u128(static_cast<uint64_t>(r0) & Mask51) + u128(static_cast<uint64_t>(r4 >> 51)) * 19;
  h.v[0] = static_cast<uint64_t>(h0) & Mask51;
  h.v[1] = (static_cast<uint64_t>(r1) & Mask51) + static_cast<uint64_t>(h0 >> 51);
  h.v[2] = static_cast<uint64_t>(r2) & Mask51;
  h.v[3] = static_cast<uint64_t>(r3) & Mask51;
  h.v[4] = static_cast<uint64_t>(r4) & Mask51;
}

inline void Fe51Mul(TFe51& h, const TFe51& f, const TFe51& g)
{
  // Copying the limbs first allows h to be f or g. A product whose indexes add to 5 or more wraps,
  // and takes its factor 19 from the prepared g values.
  const uint64_t f0 = f.v[0], f1 = f.v[1], f2 = f.v[2], f3 = f.v[3], f4 = f.v[4];
  const uint64_t g0 = g.v[0], g1 = g.v[1], g2 = g.v[2], g3 = g.v[3], g4 = g.v[4];
  const uint64_t g1_19 = 19 * g1, g2_19 = 19 * g2, g3_19 = 19 * g3, g4_19 = 19 * g4;
  const u128 r0 = u128(f0) * g0 + u128(f1) * g4_19 + u128(f2) * g3_19 + u128(f3) * g2_19 + u128(f4) * g1_19;
  const u128 r1 = u128(f0) * g1 + u128(f1) * g0 + u128(f2) * g4_19 + u128(f3) * g3_19 + u128(f4) * g2_19;
  const u128 r2 = u128(f0) * g2 + u128(f1) * g1 + u128(f2) * g0 + u128(f3) * g4_19 + u128(f4) * g3_19;
  const u128 r3 = u128(f0) * g3 + u128(f1) * g2 + u128(f2) * g1 + u128(f3) * g0 + u128(f4) * g4_19;
  const u128 r4 = u128(f0) * g4 + u128(f1) * g3 + u128(f2) * g2 + u128(f3) * g1 + u128(f4) * g0;
  Fe51Carry(h, r0, r1, r2, r3, r4);
}

inline void Fe51Square(TFe51& h, const TFe51& f)
{
  const uint64_t f0 = f.v[0], f1 = f.v[1], f2 = f.v[2], f3 = f.v[3], f4 = f.v[4];
  const uint64_t d0 = 2 * f0, d1 = 2 * f1, d2 = 2 * f2, d3 = 2 * f3;
  const uint64_t f3_19 = 19 * f3, f4_19 = 19 * f4;
  const u128 r0 = u128(f0) * f0 + u128(d1) * f4_19 + u128(d2) * f3_19;
  const u128 r1 = u128(d0) * f1 + u128(d2) * f4_19 + u128(f3) * f3_19;
  const u128 r2 = u128(d0) * f2 + u128(f1) * f1 + u128(d3) * f4_19;
  const u128 r3 = u128(d0) * f3 + u128(d1) * f2 + u128(f4) * f4_19;
  const u128 r4 = u128(d0) * f4 + u128(d1) * f3 + u128(f2) * f2;
  Fe51Carry(h, r0, r1, r2, r3, r4);
}

inline void Fe51SquareTimes(TFe51& h, const TFe51& f, int times)
{
  Fe51Square(h, f);
  for (int i = 1; i < times; ++i)
    Fe51Square(h, h);
}

inline void Fe51MulSmall(TFe51& h, const TFe51& f, uint64_t k)
{
  Fe51Carry(h, u128(f.v[0]) * k, u128(f.v[1]) * k, u128(f.v[2]) * k, u128(f.v[3]) * k, u128(f.v[4]) * k);
}

// No carry follows. Two carried operands below 2^52 give limbs below 2^53, which Fe51Mul and
// Fe51Square can take.
inline void Fe51Add(TFe51& h, const TFe51& f, const TFe51& g)
{
  for (int i = 0; i < 5; ++i)
    h.v[i] = f.v[i] + g.v[i];
}

// f - g + 4p, so that no limb goes below zero for g below 2^53 per limb.
inline void Fe51Sub(TFe51& h, const TFe51& f, const TFe51& g)
{
  static constexpr uint64_t FourP[5] = {4 * (Mask51 - 18), 4 * Mask51, 4 * Mask51, 4 * Mask51, 4 * Mask51};
  for (int i = 0; i < 5; ++i)
    h.v[i] = f.v[i] + FourP[i] - g.v[i];
  // Keep the limbs small for the next additions.
  Fe51Carry(h, h.v[0], h.v[1], h.v[2], h.v[3], h.v[4]);
}

inline void Fe51CondSwap(TFe51& f, TFe51& g, uint64_t b)
{
  const uint64_t mask = uint64_t(0) - b;
  for (int i = 0; i < 5; ++i) {
    const uint64_t x = mask & (f.v[i] ^ g.v[i]);
    f.v[i] ^= x;
    g.v[i] ^= x;
  }
}

// z^(p-2) = z^(2^255 - 21) by a fixed chain of squarings and multiplications.
void Fe51Invert(TFe51& out, const TFe51& z)
{
  TFe51 z2, z9, z11, a, b, c, t;
  Fe51Square(z2, z);                 // z^2
  Fe51SquareTimes(t, z2, 2);         // z^8
  Fe51Mul(z9, t, z);                 // z^9
  Fe51Mul(z11, z9, z2);              // z^11
  Fe51Square(t, z11);                // z^22
  Fe51Mul(a, t, z9);                 // z^(2^5 - 1)
  Fe51SquareTimes(t, a, 5);
  Fe51Mul(b, t, a);                  // z^(2^10 - 1)
  Fe51SquareTimes(t, b, 10);
  Fe51Mul(c, t, b);                  // z^(2^20 - 1)
  Fe51SquareTimes(t, c, 20);
  Fe51Mul(t, t, c);                  // z^(2^40 - 1)
  Fe51SquareTimes(t, t, 10);
  Fe51Mul(a, t, b);                  // z^(2^50 - 1)
  Fe51SquareTimes(t, a, 50);
  Fe51Mul(b, t, a);                  // z^(2^100 - 1)
  Fe51SquareTimes(t, b, 100);
  Fe51Mul(t, t, b);                  // z^(2^200 - 1)
  Fe51SquareTimes(t, t, 50);
  Fe51Mul(t, t, a);                  // z^(2^250 - 1)
  Fe51SquareTimes(t, t, 5);          // z^(2^255 - 32)
  Fe51Mul(out, t, z11);              // z^(2^255 - 21)
  for (TFe51* f : {&z2, &z9, &z11, &a, &b, &c, &t})
    CryptoWipeMemory(f, sizeof *f);
}

// The canonical little-endian encoding.
void Fe51ToBytes(uint8_t s[32], const TFe51& f)
{
  uint64_t h[5] = {f.v[0], f.v[1], f.v[2], f.v[3], f.v[4]};
  // Two rounds are needed because the first may push limb 0 past 51 bits again when the top carry
  // is folded in.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 4; ++i) {
      h[i + 1] += h[i] >> 51;
      h[i] &= Mask51;
    }
    h[0] += 19 * (h[4] >> 51);
    h[4] &= Mask51;
  }
  // Now below 2^255 + small; q = 1 exactly when the value is at least p.
  uint64_t q = (h[0] + 19) >> 51;
  for (int i = 1; i < 5; ++i)
    q = (h[i] + q) >> 51;
  // Adding 19 and dropping bit 255 through the last mask subtracts p once.
  h[0] += 19 * q;
  for (int i = 0; i < 4; ++i) {
    h[i + 1] += h[i] >> 51;
    h[i] &= Mask51;
  }
  h[4] &= Mask51;
  // Repacks 5 * 51 bits into 64-bit words: word 0 takes 51 bits of h[0] and 13 of h[1], word 1 the
  // other 38 bits of h[1] and 26 of h[2], and so on. The top bit of the last word stays zero.
  const uint64_t w[4] = {h[0] | (h[1] << 51), (h[1] >> 13) | (h[2] << 38), (h[2] >> 26) | (h[3] << 25),
                         (h[3] >> 39) | (h[4] << 12)};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j)
      s[8 * i + j] = static_cast<uint8_t>(w[i] >> (8 * j));
  CryptoWipeMemory(h, sizeof h);
}

}  // namespace

// Follows RFC 7748. The inputs are copied or loaded before out is written, so out may overlap
// either of them. If the final z2 is 0, its inverse is 0 as well and out becomes 32 zero bytes;
// the routine reports no status.
void X25519ScalarMult(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32])
{
  uint8_t e[32];
  TFe51 x1, x2{}, z2{}, x3, z3{}, t0, t1;
  uint64_t swap = 0, b = 0;
  std::memcpy(e, scalar, 32);
  // Clamping makes the scalar a multiple of 8, clears bit 255 and sets bit 254, so the ladder has
  // the same length for all scalars.
  e[0] &= 248;
  e[31] &= 127;
  e[31] |= 64;
  Fe51FromBytes(x1, u);
  // The pair starts as the neutral point (1 : 0) and the input (u : 1). The ladder keeps the
  // difference of the two points equal to the input, which is why x1 enters each differential
  // addition.
  x2.v[0] = 1;
  x3 = x1;
  z3.v[0] = 1;
  for (int t = 254; t >= 0; --t) {
    b = (e[t / 8] >> (t & 7)) & 1;
    // Instead of swapping back after each step, the pending swap is combined with the next one:
    // the pair is exchanged just when the current bit differs from the previous one.
    swap ^= b;
    Fe51CondSwap(x2, x3, swap);
    Fe51CondSwap(z2, z3, swap);
    swap = b;
    // The order of the following lines matters, since each variable is reused as soon as its old
    // value has been consumed. Fe51Sub gets operands fresh from a multiplication, a squaring or
    // the set-up, which keeps them inside its 2^53 limit.
    Fe51Sub(t0, x3, z3);
    Fe51Sub(t1, x2, z2);
    Fe51Add(x2, x2, z2);
    Fe51Add(z2, x3, z3);
    Fe51Mul(z3, t0, x2);
    Fe51Mul(z2, z2, t1);
    Fe51Square(t0, t1);
    Fe51Square(t1, x2);
    Fe51Add(x3, z3, z2);
    Fe51Sub(z2, z3, z2);
    Fe51Mul(x2, t1, t0);
    Fe51Sub(t1, t1, t0);
    Fe51Square(z2, z2);
    // With AA = t1 and BB = t0 before the subtraction, and E = AA - BB, RFC 7748's AA + 121665 * E
    // equals BB + 121666 * E, which is what the next additions form.
    Fe51MulSmall(z3, t1, 121666);
    Fe51Square(x3, x3);
    Fe51Add(t0, t0, z3);
    Fe51Mul(z3, x1, z2);
    Fe51Mul(z2, t1, t0);
  }
  Fe51CondSwap(x2, x3, swap);
  Fe51CondSwap(z2, z3, swap);
  Fe51Invert(z2, z2);
  Fe51Mul(x2, x2, z2);
  Fe51ToBytes(out, x2);

  CryptoWipeMemory(e, sizeof e);
  for (TFe51* f : {&x1, &x2, &z2, &x3, &z3, &t0, &t1})
    CryptoWipeMemory(f, sizeof *f);
  CryptoWipeMemory(&b, sizeof b);
  CryptoWipeMemory(&swap, sizeof swap);
}

// ---------------------------------------------------------------------------------------------
// Edwards points (public data only from here on)

void EdDoubleProjective(TEdCompleted& r, const TEdProjective& p)
{
  TField25519 t0;
  Field25519Square(r.X, p.X);
  Field25519Square(r.Z, p.Y);
  Field25519SquareDouble(r.T, p.Z);
  Field25519Add(r.Y, p.X, p.Y);
  Field25519Square(t0, r.Y);
  Field25519Add(r.Y, r.Z, r.X);
  Field25519Sub(r.Z, r.Z, r.X);
  Field25519Sub(r.X, t0, r.Y);
  Field25519Sub(r.T, r.T, r.Z);
}

void EdDoubleExtended(TEdCompleted& r, const TEdExtended& p)
{
  TEdProjective q{p.X, p.Y, p.Z};
  EdDoubleProjective(r, q);
}

namespace {
// Shared addition formula. Subtraction adds the negated point: the caller passes Y+X and Y-X
// exchanged, and subtract flips the sign of the T product. The two must change together. A null z
// means the second point has Z = 1, which saves a multiplication.
void EdAddSub(TEdCompleted& r, const TEdExtended& p, const TField25519& first, const TField25519& second,
              const TField25519& t2d, const TField25519* z, bool subtract)
{
  TField25519 t0;
  Field25519Add(r.X, p.Y, p.X);
  Field25519Sub(r.Y, p.Y, p.X);
  Field25519Mul(r.Z, r.X, first);
  Field25519Mul(r.Y, r.Y, second);
  Field25519Mul(r.T, t2d, p.T);
  if (z) {
    // r.X is free as scratch here because r.Z has already taken its product from it.
    Field25519Mul(r.X, p.Z, *z);
    Field25519Add(t0, r.X, r.X);
  } else {
    Field25519Add(t0, p.Z, p.Z);
  }
  Field25519Sub(r.X, r.Z, r.Y);
  Field25519Add(r.Y, r.Z, r.Y);
  if (subtract) {
    Field25519Sub(r.Z, t0, r.T);
    Field25519Add(r.T, t0, r.T);
  } else {
    Field25519Add(r.Z, t0, r.T);
    Field25519Sub(r.T, t0, r.T);
  }
}
}  // namespace

void EdAddCached(TEdCompleted& r, const TEdExtended& p, const TEdCached& q)
{
  EdAddSub(r, p, q.YplusX, q.YminusX, q.T2d, &q.Z, false);
}

void EdSubCached(TEdCompleted& r, const TEdExtended& p, const TEdCached& q)
{
  EdAddSub(r, p, q.YminusX, q.YplusX, q.T2d, &q.Z, true);
}

void EdAddPrecomputed(TEdCompleted& r, const TEdExtended& p, const TEdPrecomputed& q)
{
  EdAddSub(r, p, q.YplusX, q.YminusX, q.XY2d, nullptr, false);
}

void EdSubPrecomputed(TEdCompleted& r, const TEdExtended& p, const TEdPrecomputed& q)
{
  EdAddSub(r, p, q.YminusX, q.YplusX, q.XY2d, nullptr, true);
}

void EdCompletedToProjective(TEdProjective& r, const TEdCompleted& p)
{
  Field25519Mul(r.X, p.X, p.T);
  Field25519Mul(r.Y, p.Y, p.Z);
  Field25519Mul(r.Z, p.Z, p.T);
}

// Costs one multiplication more than the projective form, for the T that an addition needs and a
// doubling does not.
void EdCompletedToExtended(TEdExtended& r, const TEdCompleted& p)
{
  Field25519Mul(r.X, p.X, p.T);
  Field25519Mul(r.Y, p.Y, p.Z);
  Field25519Mul(r.Z, p.Z, p.T);
  Field25519Mul(r.T, p.X, p.Y);
}

void EdExtendedToCached(TEdCached& r, const TEdExtended& p)
{
  Field25519Add(r.YplusX, p.Y, p.X);
  Field25519Sub(r.YminusX, p.Y, p.X);
  r.Z = p.Z;
  Field25519Mul(r.T2d, p.T, EdConstants().d2);
}

void EdProjectiveIdentity(TEdProjective& r)
{
  Field25519Zero(r.X);
  Field25519One(r.Y);
  Field25519One(r.Z);
}

void EdProjectiveEncode(uint8_t s[32], const TEdProjective& p)
{
  TField25519 recip, x, y;
  Field25519Invert(recip, p.Z);
  Field25519Mul(x, p.X, recip);
  Field25519Mul(y, p.Y, recip);
  Field25519ToBytes(s, y);
  // The encoded y leaves bit 255 zero, so the exclusive-or puts the sign of x there.
  s[31] ^= static_cast<uint8_t>(Field25519IsNegative(x) << 7);
}

// Produces the negative of the encoded point, ready for the subtraction in Ed25519Verify. It
// solves x^2 = u / v without a separate inversion. On false, p is partly written and must not be
// used. It does not check that y is below p; Field25519IsCanonicalEncoding does that.
bool EdDecodeNegated(TEdExtended& p, const uint8_t s[32])
{
  const TEdConstants& k = EdConstants();
  TField25519 u, v, v3, vxx, check, one;
  Field25519One(one);
  Field25519FromBytes(p.Y, s);
  Field25519One(p.Z);
  Field25519Square(u, p.Y);
  Field25519Mul(v, u, k.d);
  Field25519Sub(u, u, one);     // y^2 - 1
  Field25519Add(v, v, one);     // d*y^2 + 1
  Field25519Square(v3, v);
  Field25519Mul(v3, v3, v);     // v^3
  Field25519Square(p.X, v3);
  Field25519Mul(p.X, p.X, v);
  Field25519Mul(p.X, p.X, u);   // u*v^7
  Field25519PowP58(p.X, p.X);
  Field25519Mul(p.X, p.X, v3);
  Field25519Mul(p.X, p.X, u);   // u*v^3*(u*v^7)^((p-5)/8)
  Field25519Square(vxx, p.X);
  Field25519Mul(vxx, vxx, v);
  Field25519Sub(check, vxx, u);
  // The candidate satisfies v * x^2 = u, or -u, or neither. In the second case a factor sqrt(-1)
  // corrects it; in the third there is no such point on the curve.
  if (Field25519IsNonZero(check)) {
    Field25519Add(check, vxx, u);
    if (Field25519IsNonZero(check))
      return false;
    Field25519Mul(p.X, p.X, k.sqrtm1);
  }
  // Negates when the signs agree, the opposite of ordinary decoding, so that the result is -P. T
  // is computed afterwards to match the final X.
  if (Field25519IsNegative(p.X) == (s[31] >> 7))
    Field25519Neg(p.X, p.X);
  Field25519Mul(p.T, p.X, p.Y);
  return true;
}

// Three doublings give 8P, which is the neutral element exactly when the order of P divides 8.
bool EdHasSmallOrder(const TEdExtended& p)
{
  TEdCompleted c;
  TEdExtended q = p;
  for (int i = 0; i < 3; ++i) {
    EdDoubleExtended(c, q);
    EdCompletedToExtended(q, c);
  }
  uint8_t enc[32];
  TEdProjective pr{q.X, q.Y, q.Z};
  EdProjectiveEncode(enc, pr);
  return Equal32(enc, NeutralEncoding) == 0;
}

// Rewrites the scalar as digits that are zero or odd in [-15, 15], with the sum of r[i] * 2^i
// unchanged, so that few additions remain. The value must leave zero bits at the top, as scalars
// below 2^253 do; a carry running past index 255 would be lost.
void EdSlidingDigits(int8_t r[256], const uint8_t a[32])
{
  for (int i = 0; i < 256; ++i)
    r[i] = static_cast<int8_t>((a[i >> 3] >> (i & 7)) & 1);
  for (int i = 0; i < 256; ++i) {
    if (!r[i])
      continue;
    for (int b = 1; b <= 6 && i + b < 256; ++b) {
      if (!r[i + b])
        continue;
      const int shifted = r[i + b] * (1 << b);
      if (r[i] + shifted <= 15) {
        r[i] = static_cast<int8_t>(r[i] + shifted);
        r[i + b] = 0;
      } else if (r[i] - shifted >= -15) {
        // Borrows from above: for the value 31, bits 0 to 3 merge into 15, bit 4 does not fit, so
        // r[0] becomes 15 - 16 = -1 and the carry moves through bit 4 to set bit 5, giving 32 - 1.
        r[i] = static_cast<int8_t>(r[i] - shifted);
        for (int k = i + b; k < 256; ++k) {
          if (!r[k]) {
            r[k] = 1;
            break;
          }
          r[k] = 0;
        }
      } else {
        break;
      }
    }
  }
}

// Computes a * A + b * B with B the base point. Both scalars share one doubling per bit position.
// The time depends on the digits, so the scalars must be public.
void EdDoubleScalarMult(TEdProjective& r, const uint8_t a[32], const TEdExtended& A, const uint8_t b[32])
{
  const TEdBaseTable& bt = EdBaseTable();
  int8_t aslide[256], bslide[256];
  TEdCached Ai[8];
  TEdCompleted t;
  TEdExtended u, A2;
  EdSlidingDigits(aslide, a);
  EdSlidingDigits(bslide, b);
  EdExtendedToCached(Ai[0], A);
  EdDoubleExtended(t, A);
  EdCompletedToExtended(A2, t);
  // Ai[j] holds (2j + 1) * A, each obtained from the one before by adding 2A.
  for (int j = 1; j < 8; ++j) {
    EdAddCached(t, A2, Ai[j - 1]);
    EdCompletedToExtended(u, t);
    EdExtendedToCached(Ai[j], u);
  }
  EdProjectiveIdentity(r);
  int i = 255;
  // Skips leading zeros; if both scalars are zero, r stays the neutral element.
  while (i >= 0 && !aslide[i] && !bslide[i])
    --i;
  for (; i >= 0; --i) {
    EdDoubleProjective(t, r);
    if (aslide[i] > 0) {
      EdCompletedToExtended(u, t);
      // The digit is odd, so halving it selects the table entry: 7 / 2 = 3, and Ai[3] is 7A.
      EdAddCached(t, u, Ai[aslide[i] / 2]);
    } else if (aslide[i] < 0) {
      EdCompletedToExtended(u, t);
      EdSubCached(t, u, Ai[-aslide[i] / 2]);
    }
    if (bslide[i] > 0) {
      EdCompletedToExtended(u, t);
      EdAddPrecomputed(t, u, bt.multiples[bslide[i] / 2]);
    } else if (bslide[i] < 0) {
      EdCompletedToExtended(u, t);
      EdSubPrecomputed(t, u, bt.multiples[-bslide[i] / 2]);
    }
    EdCompletedToProjective(r, t);
  }
}

// Reduces a 64-byte little-endian number modulo L in place. The result fills the first 32 bytes;
// the upper 32 are left as they were.
void Scalar25519Reduce(uint8_t s[64])
{
  int64_t l[24];
  // Limbs of 21 bits; the last takes the 29 bits that remain.
  for (int i = 0; i < 24; ++i) {
    const int bit = 21 * i;
    uint64_t w = 0;
    // The bound stops the last loads at byte 63. Limb 23 starts at bit 483, which is byte 60 and
    // shift 3, and takes the remaining 29 bits.
    for (int j = 0; j < 8 && bit / 8 + j < 64; ++j)
      w |= uint64_t(s[bit / 8 + j]) << (8 * j);
    w >>= bit % 8;
    l[i] = static_cast<int64_t>(i < 23 ? (w & 0x1fffff) : w);
  }
  // Limb 12 starts at 2^252, which modulo L equals a short number; the six factors are its signed
  // 21-bit digits. Removing limb i therefore adds multiples to limbs i - 12 to i - 7.
  auto fold = [&](int i) {
    l[i - 12] += l[i] * 666643;
    l[i - 11] += l[i] * 470296;
    l[i - 10] += l[i] * 654183;
    l[i - 9] -= l[i] * 997805;
    l[i - 8] += l[i] * 136657;
    l[i - 7] -= l[i] * 683901;
    l[i] = 0;
  };
  // Leaves signed limbs in [-2^20, 2^20), which keeps the products of the next folds small.
  auto roundCarry = [&](int i) {
    const int64_t c = (l[i] + (int64_t(1) << 20)) >> 21;
    l[i + 1] += c;
    l[i] -= c * (int64_t(1) << 21);
  };
  // Rounds down, so the remainder is in [0, 2^21). The packing at the end needs such non-negative
  // limbs.
  auto exactCarry = [&](int i) {
    const int64_t c = l[i] >> 21;
    l[i + 1] += c;
    l[i] -= c * (int64_t(1) << 21);
  };
  for (int i = 23; i >= 18; --i)
    fold(i);
  // The six folds changed limbs 6 to 16; they are carried before limbs 12 to 17 are multiplied, to
  // stay within 64 bits.
  for (int i = 6; i <= 16; i += 2)
    roundCarry(i);
  for (int i = 7; i <= 15; i += 2)
    roundCarry(i);
  for (int i = 17; i >= 12; --i)
    fold(i);
  for (int i = 0; i <= 10; i += 2)
    roundCarry(i);
  for (int i = 1; i <= 11; i += 2)
    roundCarry(i);
  fold(12);
  // The carry out of limb 11 lands in limb 12 again, so one more fold and one more exact pass
  // follow.
  for (int i = 0; i <= 11; ++i)
    exactCarry(i);
  fold(12);
  for (int i = 0; i <= 10; ++i)
    exactCarry(i);
  uint64_t acc = 0;
  int bits = 0, pos = 0;
  for (int i = 0; i < 12; ++i) {
    acc |= uint64_t(l[i]) << bits;
    bits += 21;
    while (bits >= 8) {
      s[pos++] = static_cast<uint8_t>(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
  s[pos] = static_cast<uint8_t>(acc);  // pos is 31: 252 bits fill 31.5 bytes
  CryptoWipeMemory(l, sizeof l);
}

// Takes the whole signature and tests its second half. Without the strict bound, S and S + L would
// verify alike, giving one message two signatures.
bool Scalar25519IsCanonical(const uint8_t signature[64]) { return LessThan32(signature + 32, OrderL); }

// The sign bit is cleared in a copy before the comparison. Values y below 19 also fit as y + p in
// 255 bits, and this check refuses that second form.
bool Field25519IsCanonicalEncoding(const uint8_t s[32])
{
  uint8_t t[32];
  std::memcpy(t, s, 32);
  t[31] &= 0x7f;
  return LessThan32(t, PrimeP);
}

namespace {
const TEdConstants& EdConstants()
{
  // Initialised once, on the first call; later calls return the same object. d2 is stored
  // uncarried, which is fine for its use as a factor.
  static const TEdConstants constants = [] {
    TEdConstants k;
    Field25519FromBytes(k.d, ConstD);
    Field25519Add(k.d2, k.d, k.d);
    Field25519FromBytes(k.sqrtm1, ConstSqrtM1);
    return k;
  }();
  return constants;
}

// The odd multiples of the base point, derived once from its encoding.
const TEdBaseTable& EdBaseTable()
{
  static const TEdBaseTable table = [] {
    TEdBaseTable k;
    const TField25519& d2 = EdConstants().d2;
    TEdExtended b, b2, cur;
    TEdCompleted t;
    TEdCached c;
    // Decoding gives -B, so X and T, which both change sign with x, are negated to get B back. The
    // constant encoding makes the return value irrelevant.
    EdDecodeNegated(b, BasePointEncoding);
    Field25519Neg(b.X, b.X);
    Field25519Neg(b.T, b.T);
    EdDoubleExtended(t, b);
    EdCompletedToExtended(b2, t);
    EdExtendedToCached(c, b2);
    cur = b;
    for (int j = 0; j < 8; ++j) {
      TField25519 recip, x, y;
      // Dividing by Z makes each entry affine, as EdAddPrecomputed assumes by passing no Z.
      // Stepping by 2B then leads from B to 3B and on to 15B.
      Field25519Invert(recip, cur.Z);
      Field25519Mul(x, cur.X, recip);
      Field25519Mul(y, cur.Y, recip);
      Field25519Add(k.multiples[j].YplusX, y, x);
      Field25519Sub(k.multiples[j].YminusX, y, x);
      Field25519Mul(k.multiples[j].XY2d, x, y);
      Field25519Mul(k.multiples[j].XY2d, k.multiples[j].XY2d, d2);
      EdAddCached(t, cur, c);
      EdCompletedToExtended(cur, t);
    }
    return k;
  }();
  return table;
}
}  // namespace

// Returns false for each failed check and throws nothing of its own. The length test comes first
// because the later steps read fixed offsets in both arrays.
bool Ed25519Verify(const TBytes& message, const TBytes& signature, const TBytes& publicKey)
{
  if (signature.size() != 64 || publicKey.size() != 32)
    return false;
  const uint8_t* r = signature.data();
  const uint8_t* s = signature.data() + 32;
  if (!Scalar25519IsCanonical(signature.data()))
    return false;
  TEdExtended negA, negR;
  if (!Field25519IsCanonicalEncoding(publicKey.data()) || !EdDecodeNegated(negA, publicKey.data()) ||
      EdHasSmallOrder(negA))
    return false;
  // negR serves just for these checks; the final comparison uses the encoded bytes of R.
  if (!Field25519IsCanonicalEncoding(r) || !EdDecodeNegated(negR, r) || EdHasSmallOrder(negR))
    return false;

  TBytes k;
  {
    CryptoCheckRange(message, 0, static_cast<int32_t>(message.size()));
    THash_SHA2_512 hash;
    // RFC 8032 fixes the order R, public key, message; a change would make valid signatures fail.
    hash.TransformBlock(r, 0, 32);
    hash.TransformBlock(publicKey.data(), 0, static_cast<int32_t>(publicKey.size()));
    hash.TransformBlock(message.data(), 0, static_cast<int32_t>(message.size()));
    hash.TransformFinalBlock(nullptr, 0, 0);
    k = hash.HashValue();
  }
  // Shrinks the 64-byte digest to a scalar in its first 32 bytes, which are the ones
  // EdDoubleScalarMult reads.
  Scalar25519Reduce(k.data());
  TEdProjective check;
  EdDoubleScalarMult(check, k.data(), negA, s);  // [S]B - [k]A
  uint8_t encoded[32];
  EdProjectiveEncode(encoded, check);
  // Equal32 answers 0 for equality. Comparing encodings tests the equation directly, without
  // multiplying both sides by the cofactor 8.
  return Equal32(encoded, r) == 0;
}
