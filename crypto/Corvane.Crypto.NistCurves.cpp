/*
 * Provides key derivation, ECDH and ECDSA over three curves of 4, 6 and 9 words, in layers: word
 * arithmetic in Montgomery form, point formulas in Jacobian coordinates, scalar multiplication,
 * and the byte-level operations at the end. NistContext prepares each curve and its scalar field
 * once, and the byte-level operations take their constants from there. Work on private keys and
 * nonces goes through ScalarMult and AddFull, which choose by masks, while verification uses
 * branching routines such as AddPublic. NIST_DISPATCH turns the word count of a record into a
 * template argument, so the loops have fixed lengths.
 */
#include "Corvane.Crypto.NistCurves.h"

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
#include <x86intrin.h>
#endif

#include "Corvane.Crypto.ConstTime.h"
#include "Corvane.Crypto.Rng.h"
#include "Corvane.Crypto.Support.h"

// The row index is the curve index, and rows must stay in step with the Words and Bytes tables of
// NistLoadCurve. NistParseHex refuses an odd number of digits, so values keep their leading zero
// digit, as in the 01FF that opens the third row.
const TNistCurveText NistCurveTexts[3] = {
    {"FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
     "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFC",
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551"},
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFC",
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973"},
    {"01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC",
     "0051953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF073573DF883D2C34F1EF451FD46B503F00",
     "00C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE3348B3C1856A429BF97E7E31C2E5BD66",
     "011839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353C7086A272C24088BE94769FD16650",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D03BB5C9B8899C47AEBB6FB71E91386409"},
};

namespace {

using u128 = unsigned __int128;

// The size comes from the static type, so this works for real arrays and records only. A
// TNistNumber received as a parameter is a pointer, and only the pointer's own bytes would be
// cleared.
template <typename T>
void Wipe(T& value)
{
  CryptoWipeMemory(&value, sizeof value);
}

// Words for the ways a value can leave a constant-time routine: all ones or zero.
inline uint64_t MaskFromBit(uint64_t bit) { return uint64_t(0) - (bit & 1u); }
// For a non-zero v, either v or its negation has bit 63 set; for 0 neither has. So v = 8 gives all
// ones through -8, and v = 0 gives zero, without a comparison.
inline uint64_t MaskNonZero(uint64_t v) { return MaskFromBit((v | (uint64_t(0) - v)) >> 63); }
// The 32-bit masks of the public interface, widened and narrowed.
inline uint64_t Widen(uint32_t mask) { return MaskFromBit(mask); }
// The mask is all ones or zero, so cutting off the upper half keeps its meaning.
inline uint32_t Narrow(uint64_t mask) { return static_cast<uint32_t>(mask); }

int NistHexDigit(char ch)
{
  if (ch >= '0' && ch <= '9')
    return ch - '0';
  if (ch >= 'A' && ch <= 'F')
    return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f')
    return ch - 'a' + 10;
  throw ECorvaneCryptoError("Invalid hexadecimal curve parameter");
}

// Fills all NistMaxWords words, so words above the size of the curve are zero.
void NistParseHex(std::string_view text, TNistNumber out)
{
  std::memset(out, 0, sizeof(TNistNumber));
  if (text.size() % 2 != 0)
    throw ECorvaneCryptoError("Curve parameters must contain complete bytes");
  size_t byteIndex = 0;
  // Digit pairs are taken from the right end, so the least significant byte goes into word 0
  // first. Text longer than NistMaxWords * 8 bytes is refused even when the surplus digits are
  // zeros.
  for (size_t pos = text.size(); pos >= 2; pos -= 2, ++byteIndex) {
    const uint64_t b = uint64_t(NistHexDigit(text[pos - 2]) << 4 | NistHexDigit(text[pos - 1]));
    if (byteIndex / 8 >= NistMaxWords)
      throw ECorvaneCryptoError("Invalid hexadecimal curve parameter");
    out[byteIndex / 8] |= b << (8 * (byteIndex % 8));
  }
}

// Z = 0 is what marks the point at infinity; the tests look at Z alone. Y is set to 1 in
// Montgomery form, so c.One must be prepared before this is called.
void SetInfinity(const TNistCurve& c, TNistPoint& p)
{
  std::memset(&p, 0, sizeof p);
  std::memcpy(p.Y, c.One, sizeof(TNistNumber));
}

// memmove allows r and x to be the same number. All words are copied, not just the ones the curve
// uses.
void Copy(TNistNumber r, const TNistNumber x) { std::memmove(r, x, sizeof(TNistNumber)); }

// ---- field arithmetic with the word count fixed at compile time, so that the loops unroll ----

// Inlined whatever the optimisation level: the field operations are a few dozen instructions
// each and run thousands of times per scalar multiplication.
#define WL_NIST_INLINE inline __attribute__((always_inline))

// The P-256 prime p = 2^256 - 2^224 + 2^192 + 2^96 - 1 in Montgomery form (R = 2^256): the whole
// product first, then its low half folded away one word at a time. Since -p^-1 = 1 modulo 2^64
// the factor of each step is the word itself; adding u p then clears that word, puts u 2^32 into
// the next two words (p's first two words are 2^64 - 1 and 2^32 - 1, its third is zero) and
// u (2^64 - 2^32 + 1) into the two after them. Carries through add-with-carry (128-bit sums in
// the portable build), no branches.
struct TP256 {
  // The third word of p is zero and has no constant; Reduce passes a literal 0 for it.
  static constexpr uint64_t P0 = 0xFFFFFFFFFFFFFFFFull, P1 = 0x00000000FFFFFFFFull, P3 = 0xFFFFFFFF00000001ull;

  // carry goes in and comes out as 0 or 1, so calls can be chained from the lowest word to the
  // highest. A chain must start with carry = 0.
  static WL_NIST_INLINE uint64_t Adc(uint64_t a, uint64_t b, unsigned char& carry)
  {
#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
    unsigned long long sum;
    carry = _addcarry_u64(carry, a, b, &sum);
    return sum;
#else
    const u128 sum = u128(a) + b + carry;
    carry = static_cast<unsigned char>(sum >> 64);
    return static_cast<uint64_t>(sum);
#endif
  }
  static WL_NIST_INLINE uint64_t Sbb(uint64_t a, uint64_t b, unsigned char& borrow)
  {
#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
    unsigned long long diff;
    borrow = _subborrow_u64(borrow, a, b, &diff);
    return diff;
#else
    // On a borrow the 128-bit difference wraps around, which sets bit 64 and all bits above it;
    // one of them is the new borrow.
    const u128 diff = u128(a) - b - borrow;
    borrow = static_cast<unsigned char>((diff >> 64) & 1);
    return static_cast<uint64_t>(diff);
#endif
  }
  static WL_NIST_INLINE void Wide(uint64_t a, uint64_t b, uint64_t& lo, uint64_t& hi)
  {
    const u128 p = u128(a) * b;
    lo = static_cast<uint64_t>(p);
    hi = static_cast<uint64_t>(p >> 64);
  }
  // (w0 w1 w2 w3) := (w0 w1 w2 w3 + w0 p) / 2^64, the new top word in w0's place.
  static WL_NIST_INLINE void Step(uint64_t& w0, uint64_t& w1, uint64_t& w2, uint64_t& w3)
  {
    // For u = 1, adding p gives 2^96 + P3 2^192: the low word clears, 2^32 goes into w1, nothing
    // into w2 and P3 into w3. The old w0 is free afterwards and takes the new top word, which is
    // why Reduce rotates the argument order.
    const uint64_t u = w0;
    uint64_t lo, hi;
    Wide(u, P3, lo, hi);
    unsigned char c = 0;
    w1 = Adc(w1, u << 32, c);
    w2 = Adc(w2, u >> 32, c);
    w3 = Adc(w3, lo, c);
    w0 = hi + c;  // hi < 2^64 - 2^32, no overflow
  }
  // r := t 2^-256 mod p for t = (t0 .. t7) < p^2, fully reduced.
  static WL_NIST_INLINE void Reduce(uint64_t* r, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4,
                            uint64_t t5, uint64_t t6, uint64_t t7)
  {
    Step(t0, t1, t2, t3);  // words now t1 t2 t3 t0
    Step(t1, t2, t3, t0);  // t2 t3 t0 t1
    Step(t2, t3, t0, t1);  // t3 t0 t1 t2
    Step(t3, t0, t1, t2);  // t0 t1 t2 t3: (low half + m p) / 2^256 <= p
    unsigned char c = 0;
    // The additions share one carry and rely on declarators being evaluated from left to right;
    // they must not be reordered.
    const uint64_t s0 = Adc(t0, t4, c), s1 = Adc(t1, t5, c), s2 = Adc(t2, t6, c), s3 = Adc(t3, t7, c);
    const uint64_t over = c;  // s < 2p
    unsigned char b = 0;
    const uint64_t d0 = Sbb(s0, P0, b), d1 = Sbb(s1, P1, b), d2 = Sbb(s2, 0, b), d3 = Sbb(s3, P3, b);
    // The difference is taken when the sum passed 2^256 or when subtracting p did not borrow. With
    // over set, the borrow only cancels the extra bit, so the difference is still the right one.
    const uint64_t mask = MaskNonZero(over) | ~MaskFromBit(b);
    r[0] = (d0 & mask) | (s0 & ~mask);
    r[1] = (d1 & mask) | (s1 & ~mask);
    r[2] = (d2 & mask) | (s2 & ~mask);
    r[3] = (d3 & mask) | (s3 & ~mask);
  }
  static WL_NIST_INLINE void Mul(uint64_t* r, const uint64_t* x, const uint64_t* y)
  {
    // The result is written by Reduce after the last read of x and y, so r may be the same array
    // as either of them. Squarings and products in place depend on this.
    const uint64_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
    uint64_t t[8];
    uint64_t l0, h0, l1, h1, l2, h2, l3, h3;
    unsigned char c = 0;
    const uint64_t y0 = y[0];
    Wide(x0, y0, l0, h0);
    Wide(x1, y0, l1, h1);
    Wide(x2, y0, l2, h2);
    Wide(x3, y0, l3, h3);
    t[0] = l0;
    t[1] = Adc(l1, h0, c);
    t[2] = Adc(l2, h1, c);
    t[3] = Adc(l3, h2, c);
    // No overflow: x times one word of y is below 2^320, so its top word has room for the carry.
    t[4] = h3 + c;
    // Rows 1..3 written out, so that t stays in registers at every optimisation level.
#define WL_P256_ROW(i)                                 \
  {                                                    \
    const uint64_t yi = y[i];                          \
    Wide(x0, yi, l0, h0);                              \
    Wide(x1, yi, l1, h1);                              \
    Wide(x2, yi, l2, h2);                              \
    Wide(x3, yi, l3, h3);                              \
    c = 0;                                             \
    t[i] = Adc(t[i], l0, c);                           \
    t[i + 1] = Adc(t[i + 1], l1, c);                   \
    t[i + 2] = Adc(t[i + 2], l2, c);                   \
    t[i + 3] = Adc(t[i + 3], l3, c);                   \
    t[i + 4] = c;                                      \
    c = 0;                                             \
    t[i + 1] = Adc(t[i + 1], h0, c);                   \
    t[i + 2] = Adc(t[i + 2], h1, c);                   \
    t[i + 3] = Adc(t[i + 3], h2, c);                   \
    t[i + 4] += h3 + c; /* the row fits: no carry */   \
  }
    // Each row adds x y[i] at word i in two carry chains, first the low halves and then the high
    // halves one word further up. Word i + 4 is first set by its own row, from the carry of the
    // first chain, so t needs no clearing beforehand.
    WL_P256_ROW(1)
    WL_P256_ROW(2)
    WL_P256_ROW(3)
#undef WL_P256_ROW
    Reduce(r, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]);
  }
  static WL_NIST_INLINE void Sqr(uint64_t* r, const uint64_t* x)
  {
    // Six products of unequal words and four squares replace the sixteen products of Mul. The
    // local copies also let r be the same array as x.
    const uint64_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
    uint64_t l01, h01, l02, h02, l03, h03, l12, h12, l13, h13, l23, h23;
    Wide(x0, x1, l01, h01);
    Wide(x0, x2, l02, h02);
    Wide(x0, x3, l03, h03);
    Wide(x1, x2, l12, h12);
    Wide(x1, x3, l13, h13);
    Wide(x2, x3, l23, h23);
    // The products of unequal words once, in words 1..6.
    unsigned char c = 0;
    // Word k collects the products whose indices add up to k, low halves in word k and high halves
    // in word k + 1. For example w3 gets the low halves of x0 x3 and x1 x2 and the high half of x0
    // x2.
    uint64_t w1 = l01;
    uint64_t w2 = Adc(l02, h01, c);
    uint64_t w3 = Adc(l03, h02, c);
    uint64_t w4 = h03 + c;
    c = 0;
    const uint64_t v4 = Adc(l13, h12, c);
    const uint64_t v5 = h13 + c;
    c = 0;
    w3 = Adc(w3, l12, c);
    w4 = Adc(w4, v4, c);
    uint64_t w5 = v5 + c;
    c = 0;
    w5 = Adc(w5, l23, c);
    uint64_t w6 = h23 + c;
    // Doubled, then the squares of the words on the diagonal.
    const uint64_t w7 = w6 >> 63;
    // The shifts run from the top word down, because each word needs the top bit of its lower
    // neighbour before that neighbour is shifted.
    w6 = (w6 << 1) | (w5 >> 63);
    w5 = (w5 << 1) | (w4 >> 63);
    w4 = (w4 << 1) | (w3 >> 63);
    w3 = (w3 << 1) | (w2 >> 63);
    w2 = (w2 << 1) | (w1 >> 63);
    w1 <<= 1;
    uint64_t s0l, s0h, s1l, s1h, s2l, s2h, s3l, s3h;
    Wide(x0, x0, s0l, s0h);
    Wide(x1, x1, s1l, s1h);
    Wide(x2, x2, s2l, s2h);
    Wide(x3, x3, s3l, s3h);
    c = 0;
    // The low half of x0^2 is word 0 by itself, so the chain starts at word 1 with the high half.
    // It ends without a carry, as x^2 fits in eight words.
    const uint64_t t1 = Adc(w1, s0h, c), t2 = Adc(w2, s1l, c), t3 = Adc(w3, s1h, c), t4 = Adc(w4, s2l, c);
    const uint64_t t5 = Adc(w5, s2h, c), t6 = Adc(w6, s3l, c), t7 = Adc(w7, s3h, c);
    Reduce(r, s0l, t1, t2, t3, t4, t5, t6, t7);
  }
};

// The four-word case (P-256 and its order) in named locals, so that the words stay in registers.
struct TField4 {
  // r := t - m when t (with the bit over its top) is at least m, else t.
  static WL_NIST_INLINE void Final(uint64_t* r, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t over,
                           const uint64_t* m)
  {
    // t must be below 2m, so that a single subtraction brings it under m. Both candidates are
    // computed in every case and the mask picks one, which keeps the timing independent of the
    // value.
    unsigned char b = 0;
    const uint64_t d0 = TP256::Sbb(t0, m[0], b), d1 = TP256::Sbb(t1, m[1], b);
    const uint64_t d2 = TP256::Sbb(t2, m[2], b), d3 = TP256::Sbb(t3, m[3], b);
    const uint64_t mask = MaskNonZero(over) | ~MaskFromBit(b);
    r[0] = (d0 & mask) | (t0 & ~mask);
    r[1] = (d1 & mask) | (t1 & ~mask);
    r[2] = (d2 & mask) | (t2 & ~mask);
    r[3] = (d3 & mask) | (t3 & ~mask);
  }
  static WL_NIST_INLINE void Add(const uint64_t* m, uint64_t* r, const uint64_t* x, const uint64_t* y)
  {
    // Both inputs must be below m. The sum may need a 257th bit, which is handed to Final as the
    // carry.
    unsigned char c = 0;
    const uint64_t s0 = TP256::Adc(x[0], y[0], c), s1 = TP256::Adc(x[1], y[1], c);
    const uint64_t s2 = TP256::Adc(x[2], y[2], c), s3 = TP256::Adc(x[3], y[3], c);
    Final(r, s0, s1, s2, s3, c, m);
  }
  static WL_NIST_INLINE void Sub(const uint64_t* m, uint64_t* r, const uint64_t* x, const uint64_t* y)
  {
    unsigned char b = 0;
    const uint64_t d0 = TP256::Sbb(x[0], y[0], b), d1 = TP256::Sbb(x[1], y[1], b);
    const uint64_t d2 = TP256::Sbb(x[2], y[2], b), d3 = TP256::Sbb(x[3], y[3], b);
    // A borrow means x < y, and m is then added back. The carry of that addition is dropped,
    // because it cancels the borrow. For m = 7, 2 - 5 wraps to -3 and becomes 4.
    const uint64_t mask = MaskFromBit(b);
    unsigned char c = 0;
    r[0] = TP256::Adc(d0, m[0] & mask, c);
    r[1] = TP256::Adc(d1, m[1] & mask, c);
    r[2] = TP256::Adc(d2, m[2] & mask, c);
    r[3] = TP256::Adc(d3, m[3] & mask, c);
  }
  static WL_NIST_INLINE void Mul(const TNistCurve& c, uint64_t* r, const uint64_t* x, const uint64_t* y)
  {
    const uint64_t* m = c.Modulus;
    const uint64_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
    const uint64_t inv = c.MontInv;
    // Only the P-256 prime has -p^-1 = 1 modulo 2^64 among the four-word moduli.
    if (inv == 1) {
      TP256::Mul(r, x, y);
      return;
    }
    // Each round adds one row of x y, adds the multiple of m that clears the lowest word, and
    // moves everything down by one word. After four rounds the value is x y / 2^256 and below 2m.
    uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
    for (int i = 0; i < 4; ++i) {
      const uint64_t yi = y[i];
      u128 v = u128(x0) * yi + t0;
      t0 = static_cast<uint64_t>(v);
      v = u128(x1) * yi + t1 + static_cast<uint64_t>(v >> 64);
      t1 = static_cast<uint64_t>(v);
      v = u128(x2) * yi + t2 + static_cast<uint64_t>(v >> 64);
      t2 = static_cast<uint64_t>(v);
      v = u128(x3) * yi + t3 + static_cast<uint64_t>(v >> 64);
      t3 = static_cast<uint64_t>(v);
      v = u128(t4) + static_cast<uint64_t>(v >> 64);
      t4 = static_cast<uint64_t>(v);
      const uint64_t t5 = static_cast<uint64_t>(v >> 64);
      const uint64_t u = t0 * inv;
      // The choice of u makes the low 64 bits of this sum zero, so only its upper half is carried
      // on and the following words are stored one place lower.
      u128 w = u128(u) * m[0] + t0;
      w = u128(u) * m[1] + t1 + static_cast<uint64_t>(w >> 64);
      t0 = static_cast<uint64_t>(w);
      w = u128(u) * m[2] + t2 + static_cast<uint64_t>(w >> 64);
      t1 = static_cast<uint64_t>(w);
      w = u128(u) * m[3] + t3 + static_cast<uint64_t>(w >> 64);
      t2 = static_cast<uint64_t>(w);
      w = u128(t4) + static_cast<uint64_t>(w >> 64);
      t3 = static_cast<uint64_t>(w);
      t4 = t5 + static_cast<uint64_t>(w >> 64);
    }
    Final(r, t0, t1, t2, t3, t4, m);
  }
};

// Arithmetic for numbers of n words, used with n = 4, 6 and 9. Words of a TNistNumber above n are
// neither read nor written by the field operations, so they may hold leftovers in temporaries.
// Inputs must be below the modulus, and results are again below it.
template <uint32_t n>
struct TField {
  static uint64_t SubBorrow(uint64_t* r, const uint64_t* x, const uint64_t* y)
  {
    // Answers 1 when x < y, else 0. Each word is read before it is written, so r may be x or y.
    uint64_t borrow = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const u128 d = u128(x[i]) - y[i] - borrow;
      r[i] = static_cast<uint64_t>(d);
      borrow = static_cast<uint64_t>(d >> 64) & 1;
    }
    return borrow;
  }
  // mask ? y : x
  static void Select(uint64_t* r, const uint64_t* x, const uint64_t* y, uint64_t mask)
  {
    for (uint32_t i = 0; i < n; ++i)
      r[i] = (mask & y[i]) | (x[i] & ~mask);
  }
  static uint64_t IsZero(const uint64_t* x)
  {
    uint64_t acc = 0;
    for (uint32_t i = 0; i < n; ++i)
      acc |= x[i];
    // Answers a mask, all ones for zero, and not a bit.
    return ~MaskNonZero(acc);
  }
  static void Add(const TNistCurve& c, uint64_t* r, const uint64_t* x, const uint64_t* y)
  {
    // The four-word case goes to the version in named locals; the generic code below serves n = 6
    // and 9.
    if constexpr (n == 4) {
      TField4::Add(c.Modulus, r, x, y);
      return;
    }
    uint64_t s[n], t[n];
    uint64_t carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const u128 v = u128(x[i]) + y[i] + carry;
      s[i] = static_cast<uint64_t>(v);
      carry = static_cast<uint64_t>(v >> 64);
    }
    const uint64_t borrow = SubBorrow(t, s, c.Modulus);
    // The reduced sum t is taken when the addition carried out of n words or when s was at least
    // the modulus. With nine words the carry stays 0, since a 521-bit modulus leaves spare bits in
    // the top word.
    Select(r, s, t, MaskFromBit(carry) | ~MaskFromBit(borrow));
  }
  static void Sub(const TNistCurve& c, uint64_t* r, const uint64_t* x, const uint64_t* y)
  {
    if constexpr (n == 4) {
      TField4::Sub(c.Modulus, r, x, y);
      return;
    }
    uint64_t d[n];
    // d is computed before r is written, so r may be x or y. The modulus is added back only after
    // a borrow, through the mask.
    const uint64_t mask = MaskFromBit(SubBorrow(d, x, y));
    uint64_t carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const u128 v = u128(d[i]) + (c.Modulus[i] & mask) + carry;
      r[i] = static_cast<uint64_t>(v);
      carry = static_cast<uint64_t>(v >> 64);
    }
  }
  // Montgomery product, operand scanning interleaved with the reduction (one row of x*y, then
  // one row of the reduction), which gives the same result as first forming the whole product.
  static void Mul(const TNistCurve& c, uint64_t* r, const uint64_t* x, const uint64_t* y)
  {
    if constexpr (n == 4) {
      TField4::Mul(c, r, x, y);
      return;
    }
    // t holds the running value in n + 1 words, and one further word catches the carry of the row.
    // It is separate from r, so x and y stay intact when r is the same array.
    uint64_t t[n + 2] = {};
    const uint64_t* m = c.Modulus;
    for (uint32_t i = 0; i < n; ++i) {
      uint64_t carry = 0;
      const uint64_t yi = y[i];
      for (uint32_t j = 0; j < n; ++j) {
        const u128 v = u128(t[j]) + u128(x[j]) * yi + carry;
        t[j] = static_cast<uint64_t>(v);
        carry = static_cast<uint64_t>(v >> 64);
      }
      u128 v = u128(t[n]) + carry;
      t[n] = static_cast<uint64_t>(v);
      t[n + 1] = static_cast<uint64_t>(v >> 64);
      // u is chosen so that t[0] + u m[0] is a multiple of 2^64. That word becomes zero and only
      // its carry is kept, and the loop below stores each word one place lower, which is the
      // division by 2^64.
      const uint64_t u = t[0] * c.MontInv;
      carry = static_cast<uint64_t>((u128(t[0]) + u128(u) * m[0]) >> 64);
      for (uint32_t j = 1; j < n; ++j) {
        const u128 w = u128(t[j]) + u128(u) * m[j] + carry;
        t[j - 1] = static_cast<uint64_t>(w);
        carry = static_cast<uint64_t>(w >> 64);
      }
      v = u128(t[n]) + carry;
      t[n - 1] = static_cast<uint64_t>(v);
      t[n] = t[n + 1] + static_cast<uint64_t>(v >> 64);
    }
    uint64_t diff[n];
    // The value is below 2m. t[n] is the bit above the n words; when it is set the difference is
    // right in spite of the borrow.
    const uint64_t borrow = SubBorrow(diff, t, m);
    Select(r, t, diff, MaskNonZero(t[n]) | ~MaskFromBit(borrow));
  }
  static void Sqr(const TNistCurve& c, uint64_t* r, const uint64_t* x)
  {
    if constexpr (n == 4) {
      // The dedicated squaring is built on the P-256 prime. The other four-word modulus, the order
      // of that curve, has a different MontInv and uses the general product.
      if (c.MontInv == 1) {
        TP256::Sqr(r, x);
        return;
      }
    }
    Mul(c, r, x, x);
  }
  // x^e for a public exponent e, in Montgomery form, four exponent bits at a time. The sequence
  // of operations depends on e only, so x may be secret.
  static void PowPublic(const TNistCurve& c, uint64_t* r, const uint64_t* x, const uint64_t* e)
  {
    // table[i] holds x^i in Montgomery form, with table[0] equal to 1. It lives on the stack and
    // is wiped at the end, because x may be secret.
    uint64_t table[16][n];
    std::memcpy(table[0], c.One, sizeof table[0]);
    std::memcpy(table[1], x, sizeof table[1]);
    for (int i = 2; i < 16; ++i)
      Mul(c, table[i], table[i - 1], x);
    uint64_t acc[n];
    std::memcpy(acc, c.One, sizeof acc);
    // Squaring is skipped until the first non-zero digit, as the accumulator is still 1. An
    // exponent of 0 leaves it at 1.
    bool started = false;
    // A word has sixteen digits of four bits, so n = 4 runs from digit 63 down to 0. Digit 17, for
    // example, is bits 4 to 7 of word 1.
    for (int nibble = int(16 * n) - 1; nibble >= 0; --nibble) {
      const unsigned digit = unsigned(e[nibble / 16] >> (4 * (nibble % 16))) & 15;
      if (started)
        for (int k = 0; k < 4; ++k)
          Sqr(c, acc, acc);
      if (digit) {
        Mul(c, acc, acc, table[digit]);
        started = true;
      }
    }
    std::memcpy(r, acc, sizeof acc);
    CryptoWipeMemory(table, sizeof table);
    CryptoWipeMemory(acc, sizeof acc);
  }
  static void Inverse(const TNistCurve& c, uint64_t* r, const uint64_t* x)
  {
    // By Fermat's little theorem x^(m-2) is the inverse for a prime m, and both the field primes
    // and the group orders are prime. An input of 0 gives 0 and no error, so callers must rule it
    // out themselves. Input and result are in Montgomery form.
    TNistNumber e = {}, two = {2};
    SubBorrow(e, c.Modulus, two);
    PowPublic(c, r, x, e);
  }

  // ---- points in Jacobian coordinates, a = -3 ----

  static void Double(const TNistCurve& c, TNistPoint& r, const TNistPoint& p)
  {
    // With a = -3 the slope 3 X^2 + a Z^4 factors into 3(X - ZZ)(X + ZZ), which saves products. A
    // point with Z = 0 comes out with Z = 0 again, so infinity needs no special case.
    uint64_t zz[n], yy[n], s0[n], m[n], t[n], s[n];
    Sqr(c, zz, p.Z);
    Sqr(c, yy, p.Y);
    Mul(c, s0, p.X, yy);
    Sub(c, t, p.X, zz);
    Add(c, m, p.X, zz);
    Mul(c, m, t, m);
    Add(c, t, m, m);
    Add(c, m, t, m);  // M = 3(X - ZZ)(X + ZZ)
    Add(c, s, s0, s0);
    Add(c, s, s, s);  // S = 4 X YY
    // By now p.X has been used for the last time, and this line takes Y and Z before either is
    // replaced. That order lets r and p be the same point, as in the doubling loops.
    Add(c, r.Z, p.Y, p.Z);
    Sqr(c, r.Z, r.Z);
    Sub(c, r.Z, r.Z, yy);
    Sub(c, r.Z, r.Z, zz);  // Z3 = (Y + Z)^2 - YY - ZZ
    Sqr(c, r.X, m);
    Sub(c, r.X, r.X, s);
    Sub(c, r.X, r.X, s);  // X3 = M^2 - 2S
    Sqr(c, t, yy);
    Add(c, t, t, t);
    Add(c, t, t, t);
    Add(c, t, t, t);  // 8 YY^2
    Sub(c, r.Y, s, r.X);
    Mul(c, r.Y, m, r.Y);
    Sub(c, r.Y, r.Y, t);  // Y3 = M(S - X3) - 8 YY^2
  }

  // The sum without the special cases; h and rr tell whether one applies.
  static void AddCore(const TNistCurve& c, TNistPoint& sum, const TNistPoint& p1, const TNistPoint& p2,
                      uint64_t* h, uint64_t* rr)
  {
    uint64_t z1z1[n], z2z2[n], u1[n], u2[n], s1[n], s2[n], hh[n], hhh[n], v[n], t[n];
    Sqr(c, z1z1, p1.Z);
    Sqr(c, z2z2, p2.Z);
    Mul(c, u1, p1.X, z2z2);
    Mul(c, u2, p2.X, z1z1);
    Mul(c, s1, p1.Y, p2.Z);
    Mul(c, s1, s1, z2z2);
    Mul(c, s2, p2.Y, p1.Z);
    Mul(c, s2, s2, z1z1);
    // Both points are brought to the common denominator, so h is 0 exactly when the x coordinates
    // agree and rr is 0 exactly when the y coordinates agree. This holds only if neither point is
    // at infinity.
    Sub(c, h, u2, u1);
    Sub(c, rr, s2, s1);
    Sqr(c, hh, h);
    Mul(c, hhh, h, hh);
    Mul(c, v, u1, hh);
    Sqr(c, sum.X, rr);
    Sub(c, sum.X, sum.X, hhh);
    Sub(c, sum.X, sum.X, v);
    Sub(c, sum.X, sum.X, v);  // X3 = Rr^2 - HHH - 2V
    Sub(c, t, v, sum.X);
    Mul(c, t, rr, t);
    Mul(c, sum.Y, s1, hhh);
    Sub(c, sum.Y, t, sum.Y);  // Y3 = Rr(V - X3) - S1 HHH
    Mul(c, sum.Z, p1.Z, p2.Z);
    Mul(c, sum.Z, sum.Z, h);  // Z3 = Z1 Z2 H
  }

  // p1 + p2 for public points with p2 affine (Z2 = 1 in Montgomery form): the sum above with
  // Z2 = 1, eleven products instead of sixteen; the special cases as in AddPublic.
  static void AddMixedPublic(const TNistCurve& c, TNistPoint& r, const TNistPoint& p1, const TNistPoint& p2)
  {
    if (IsZero(p1.Z)) {
      r = p2;
      return;
    }
    uint64_t z1z1[n], u2[n], s2[n], h[n], rr[n], hh[n], hhh[n], v[n], t[n];
    Sqr(c, z1z1, p1.Z);
    Mul(c, u2, p2.X, z1z1);
    Mul(c, s2, p2.Y, p1.Z);
    Mul(c, s2, s2, z1z1);
    Sub(c, h, u2, p1.X);
    Sub(c, rr, s2, p1.Y);
    // Equal x leaves two cases: equal y means the same point and needs a doubling, otherwise the
    // points are opposite and cancel. The formula below would give Z3 = 0 in both, which is wrong
    // for the doubling.
    if (IsZero(h)) {
      if (IsZero(rr))
        Double(c, r, p1);
      else
        SetInfinity(c, r);
      return;
    }
    TNistPoint sum;
    Sqr(c, hh, h);
    Mul(c, hhh, h, hh);
    Mul(c, v, p1.X, hh);
    Sqr(c, sum.X, rr);
    Sub(c, sum.X, sum.X, hhh);
    Sub(c, sum.X, sum.X, v);
    Sub(c, sum.X, sum.X, v);  // X3 = Rr^2 - HHH - 2V
    Sub(c, t, v, sum.X);
    Mul(c, t, rr, t);
    Mul(c, sum.Y, p1.Y, hhh);
    Sub(c, sum.Y, t, sum.Y);  // Y3 = Rr(V - X3) - Y1 HHH
    Mul(c, sum.Z, p1.Z, h);   // Z3 = Z1 H
    r = sum;
  }

  // Every point of the list to Z = 1 (none may be the point at infinity), with one inversion:
  // prefix products, the inverse of the whole product, then back down the list.
  static void ToAffineAll(const TNistCurve& c, TNistPoint* points, int count)
  {
    // prefix[i] is Z0 ... Zi. A single zero Z would make the whole product 0 and spoil every point
    // of the list, and count must be at least 1.
    auto prefix = std::make_unique<uint64_t[]>(size_t(count) * n);
    std::memcpy(&prefix[0], points[0].Z, sizeof(uint64_t) * n);
    for (int i = 1; i < count; ++i)
      Mul(c, &prefix[size_t(i) * n], &prefix[size_t(i - 1) * n], points[i].Z);
    uint64_t inv[n], zi[n], zi2[n];
    Inverse(c, inv, &prefix[size_t(count - 1) * n]);  // (Z0 ... Zk)^-1
    for (int i = count - 1; i >= 0; --i) {
      if (i > 0) {
        // With three points, inv starts as (Z0 Z1 Z2)^-1; times Z0 Z1 it gives Z2^-1, and times Z2
        // it gives (Z0 Z1)^-1 for the next round. Zi^-1 must be taken before inv moves on, and
        // points[i].Z is overwritten only after both uses.
        Mul(c, zi, inv, &prefix[size_t(i - 1) * n]);  // Zi^-1
        Mul(c, inv, inv, points[i].Z);               // (Z0 ... Zi-1)^-1
      } else {
        std::memcpy(zi, inv, sizeof zi);
      }
      Sqr(c, zi2, zi);
      // Jacobian coordinates stand for x = X / Z^2 and y = Y / Z^3.
      Mul(c, points[i].X, points[i].X, zi2);
      Mul(c, zi2, zi2, zi);
      Mul(c, points[i].Y, points[i].Y, zi2);
      std::memcpy(points[i].Z, c.One, sizeof(uint64_t) * n);
    }
  }

  static void PointSelect(TNistPoint& r, const TNistPoint& x, const TNistPoint& y, uint64_t mask)
  {
    // A mask of all ones takes y, zero takes x. r may be either of the inputs, since each word is
    // read before it is written.
    Select(r.X, x.X, y.X, mask);
    Select(r.Y, x.Y, y.Y, mask);
    Select(r.Z, x.Z, y.Z, mask);
  }

  // Every case in constant time: equal points, opposite points and the point at infinity.
  static void AddFull(const TNistCurve& c, TNistPoint& r, const TNistPoint& p1, const TNistPoint& p2)
  {
    TNistPoint sum, dbl, inf;
    uint64_t h[n], rr[n];
    // The sum, the doubling and infinity are all computed for any input, and the masks below pick
    // the answer, so the steps do not reveal which case applied.
    AddCore(c, sum, p1, p2, h, rr);
    Double(c, dbl, p1);
    SetInfinity(c, inf);
    const uint64_t hZero = IsZero(h), rZero = IsZero(rr);
    PointSelect(sum, sum, inf, hZero & ~rZero);
    PointSelect(sum, sum, dbl, hZero & rZero);
    // These two selections must come last. When an input is at infinity, h and rr mean nothing: a
    // p1 with X = 0 and Z = 0 gives h = 0 and would pass for an opposite point. If both inputs are
    // at infinity, p1 is chosen, which is right as well.
    PointSelect(sum, sum, p2, IsZero(p1.Z));
    PointSelect(sum, sum, p1, IsZero(p2.Z));
    r = sum;
    Wipe(sum);
    Wipe(dbl);
  }

  // The same for public points, with branches.
  static void AddPublic(const TNistCurve& c, TNistPoint& r, const TNistPoint& p1, const TNistPoint& p2)
  {
    if (IsZero(p1.Z)) {
      r = p2;
      return;
    }
    if (IsZero(p2.Z)) {
      r = p1;
      return;
    }
    // The sum is built apart from r, because the special cases below still need p1 when r is the
    // same point.
    TNistPoint sum;
    uint64_t h[n], rr[n];
    AddCore(c, sum, p1, p2, h, rr);
    if (IsZero(h)) {
      if (IsZero(rr))
        Double(c, r, p1);
      else
        SetInfinity(c, r);
      return;
    }
    r = sum;
  }

  // Four bits of k at a time, the table entry chosen by masks over all sixteen.
  static void ScalarMult(const TNistCurve& c, TNistPoint& r, const TNistPoint& p, const uint8_t* k)
  {
    // k must supply c.ByteLength bytes, most significant first. The digits of k influence only
    // masks, never a branch or an index.
    TNistPoint table[16], q, pick;
    SetInfinity(c, table[0]);
    table[1] = p;  // r may alias p
    // table[i] becomes i times p: even entries double entry i / 2, odd entries add p to the one
    // before. So 7p is 6p + p, and 6p is twice 3p.
    for (int i = 2; i < 16; ++i) {
      if (i % 2 == 0)
        Double(c, table[i], table[i / 2]);
      else
        AddFull(c, table[i], table[i - 1], table[1]);
    }
    SetInfinity(c, q);
    // Two digits per byte, so 64 rounds for 32 bytes. The first round has nothing to double yet.
    for (uint32_t i = 0; i < 2 * c.ByteLength; ++i) {
      if (i != 0)
        for (int d = 0; d < 4; ++d)
          Double(c, q, q);
      // Even i takes the upper half of the byte and odd i the lower half: A7 gives 10, then 7.
      const uint64_t digit = (k[i / 2] >> (i % 2 ? 0 : 4)) & 15;
      pick = table[0];
      // All entries are read whatever the digit is, so memory access does not depend on the
      // scalar. The mask is all ones only for j equal to the digit; a digit of 0 leaves table[0],
      // the point at infinity, which AddFull accepts.
      for (uint64_t j = 1; j < 16; ++j)
        PointSelect(pick, pick, table[j], ~MaskNonZero(j ^ digit));
      AddFull(c, q, q, pick);
    }
    r = q;
    Wipe(table);
    Wipe(q);
    Wipe(pick);
  }
};

// Runs one TField operation for the word count found in the record. A record that was never loaded
// has another count and ends in the exception.
#define NIST_DISPATCH(c, call)                                  \
  switch ((c).WordCount) {                                      \
  case 4:                                                       \
    TField<4>::call;                                            \
    break;                                                      \
  case 6:                                                       \
    TField<6>::call;                                            \
    break;                                                      \
  case 9:                                                       \
    TField<9>::call;                                            \
    break;                                                      \
  default:                                                      \
    throw ECorvaneCryptoError("Unsupported NIST elliptic curve"); \
  }

// The INTEGER content of a non-negative number: minimal big-endian bytes, a 00 before a high bit.
TBytes NistIntegerContent(const TNistCurve& c, const TNistNumber x)
{
  TBytes bytes(c.ByteLength);
  NistWordsToBytes(c, bytes.data(), x);
  size_t start = 0;
  // The loop stops at the last byte, so zero still yields a single 00. For 00 00 80 the result is
  // 00 80, because a leading 80 alone would read as a negative number.
  while (start + 1 < bytes.size() && bytes[start] == 0)
    ++start;
  TBytes out;
  if (bytes[start] & 0x80)
    out.push_back(0);
  out.insert(out.end(), bytes.begin() + static_cast<ptrdiff_t>(start), bytes.end());
  CryptoWipeBytes(bytes);
  return out;
}

TBytes NistEncodeSignature(const TNistCurve& c, const TNistNumber r, const TNistNumber s)
{
  TBytes rc = NistIntegerContent(c, r), sc = NistIntegerContent(c, s);
  // The 4 counts a tag and a length byte for each INTEGER. With 66-byte numbers the body can reach
  // 136 bytes, which needs the 81 length form; it stays below 256, so one length byte after 81 is
  // enough.
  const size_t body = rc.size() + sc.size() + 4;
  TBytes out{0x30};
  if (body >= 128)
    out.push_back(0x81);
  out.push_back(static_cast<uint8_t>(body));
  out.push_back(0x02);
  out.push_back(static_cast<uint8_t>(rc.size()));
  out.insert(out.end(), rc.begin(), rc.end());
  out.push_back(0x02);
  out.push_back(static_cast<uint8_t>(sc.size()));
  out.insert(out.end(), sc.begin(), sc.end());
  CryptoWipeBytes(rc);
  CryptoWipeBytes(sc);
  return out;
}

// bits2int of the digest followed by one conditional subtraction of n.
void NistDigestToScalar(const TNistCurve& field, const TBytes& digest, TNistNumber e)
{
  // Only the leftmost ByteLength bytes of a longer digest count. field is the scalar field, so its
  // modulus is the group order.
  TBytes copy(digest.begin(), digest.begin() + static_cast<ptrdiff_t>(std::min<size_t>(digest.size(), field.ByteLength)));
  // Positive only when the kept bytes hold more bits than the order. With a 521-bit order, 66
  // bytes give 528 - 521 = 7, while a 64-byte digest gives a negative number and is used
  // unshifted.
  const int shift = int(8 * copy.size()) - NistBitLength(field, field.Modulus);
  if (shift > 0) {
    // Shift the whole string right by shift bits, keeping its length.
    const int byteShift = shift / 8, bitShift = shift % 8;
    // Runs from the last byte to the first, because each byte is built from itself or bytes before
    // it, which must still be unshifted.
    for (int i = int(copy.size()) - 1; i >= 0; --i) {
      const int src = i - byteShift;
      uint32_t v = src >= 0 ? copy[src] : 0;
      uint32_t hi = src - 1 >= 0 ? copy[src - 1] : 0;
      copy[i] = static_cast<uint8_t>(bitShift ? ((v >> bitShift) | (hi << (8 - bitShift))) : v);
    }
  }
  // Right-align the (possibly shorter) digest in ByteLength bytes.
  TBytes padded(field.ByteLength, 0);
  // A digest shorter than the order keeps its numeric value, with zeros in front.
  std::memcpy(padded.data() + (field.ByteLength - copy.size()), copy.data(), copy.size());
  TNistNumber t;
  NistBytesToWords(field, t, padded.data());
  // One subtraction is enough: t has no more bits than the order, whose top bit is set, so t is
  // below twice the order.
  NistReduceOnce(field, e, t, field.Modulus);
  Wipe(t);
  CryptoWipeBytes(copy);
  CryptoWipeBytes(padded);
}

// Gx and Gy must already be in Montgomery form, that is, after NistPrepareCurve. Z = 1 makes the
// point affine.
void LoadGenerator(const TNistCurve& c, TNistPoint& g)
{
  Copy(g.X, c.Gx);
  Copy(g.Y, c.Gy);
  Copy(g.Z, c.One);
}

// A curve, its scalar field and the generator's multiples 0..15, prepared once per process.
struct TNistContext {
  TNistCurve Curve;
  // The same record type with the group order as its modulus, so the field routines also calculate
  // modulo the order. Its curve constants stay zero.
  TNistCurve Field;
  TNistPoint GeneratorOdd[64];  // G, 3G, 5G, ..., 127G, affine (Z = 1)
};

const TNistContext& NistContext(int curveIndex)
{
  // A function-local static is initialised once even when several threads arrive together, and is
  // read-only afterwards, so later calls need no lock.
  static const auto contexts = [] {
    auto all = std::make_unique<TNistContext[]>(3);
    for (int i = 0; i < 3; ++i) {
      TNistContext& x = all[i];
      // The order is fixed: loading sets the numbers, preparing converts them to Montgomery form,
      // and the generator's multiples need both.
      NistLoadCurve(i, x.Curve);
      NistPrepareCurve(x.Curve);
      NistScalarField(x.Curve, x.Field);
      TNistPoint twice;
      LoadGenerator(x.Curve, x.GeneratorOdd[0]);
      NistPointDouble(x.Curve, twice, x.GeneratorOdd[0]);
      // Adding 2G each time makes entry j equal to (2j + 1)G, the layout AddSigned indexes with
      // digit / 2.
      for (int j = 1; j < 64; ++j)
        NistPointAdd(x.Curve, x.GeneratorOdd[j], x.GeneratorOdd[j - 1], twice);
      // AddMixedPublic treats these points as having Z = 1, so the conversion is required and not
      // just a saving.
      NIST_DISPATCH(x.Curve, ToAffineAll(x.Curve, x.GeneratorOdd, 64));
    }
    return all;
  }();
  if (curveIndex < 0 || curveIndex > 2)
    throw ECorvaneCryptoError("Unsupported NIST elliptic curve");
  return contexts[curveIndex];
}

// Wipes a set of numbers and records on every way out of the public operations.
struct TNistScratch {
  TNistNumber d{}, e{}, k{}, x{}, y{}, r{}, s{}, t{}, u{};
  TNistPoint p{}, q{};
  // Clears the object as raw memory, so every member must remain a plain array or record.
  ~TNistScratch() { CryptoWipeMemory(this, sizeof *this); }
};

// The width-w non-adjacent form of a public number: digits odd or zero, below 2^(w-1) in
// magnitude, least significant first. Answers the digit count.
int NonAdjacentForm(const TNistCurve& c, const TNistNumber k, int w, int8_t* digits)
{
  // One word more than the number itself, because adding back a negative digit can carry out of
  // the top word.
  uint64_t x[NistMaxWords + 1] = {};
  std::memcpy(x, k, sizeof(uint64_t) * c.WordCount);
  const uint32_t words = c.WordCount + 1;
  const int64_t window = int64_t(1) << w, half = window / 2;
  int count = 0;
  for (;;) {
    uint64_t any = 0;
    for (uint32_t i = 0; i < words; ++i)
      any |= x[i];
    if (!any)
      break;
    int64_t d = 0;
    if (x[0] & 1) {
      // The low w bits, moved into the range from -half to half. For w = 5 and x = 27, d becomes
      // 27 - 32 = -5 and x becomes 32, so the digits are -5, 0, 0, 0, 0, 1, which is 32 - 5.
      d = int64_t(x[0] & uint64_t(window - 1));
      if (d >= half)
        d -= window;
      // x -= d
      if (d > 0) {
        u128 borrow = uint64_t(d);
        for (uint32_t i = 0; i < words && borrow; ++i) {
          const u128 v = u128(x[i]) - borrow;
          x[i] = static_cast<uint64_t>(v);
          // A wrapped difference has its upper half set, and exactly 1 is borrowed from the next
          // word.
          borrow = (v >> 64) ? 1 : 0;
        }
      } else {
        u128 carry = uint64_t(-d);
        for (uint32_t i = 0; i < words && carry; ++i) {
          const u128 v = u128(x[i]) + carry;
          x[i] = static_cast<uint64_t>(v);
          carry = v >> 64;
        }
      }
    }
    // After removing d, x is a multiple of 2^w, so at least w - 1 zeros follow each non-zero
    // digit; that is what makes additions rare. The caller's buffer must hold one digit more than
    // the number has bits.
    digits[count++] = static_cast<int8_t>(d);
    for (uint32_t i = 0; i + 1 < words; ++i)
      x[i] = (x[i] >> 1) | (x[i + 1] << 63);
    x[words - 1] >>= 1;
  }
  return count;
}

// a^-1 mod m for a public a in [1, m-1] and an odd m, by the binary extended Euclidean
// algorithm (variable time).
template <uint32_t n>
void InversePublic(const uint64_t* m, const uint64_t* a, uint64_t* out)
{
  // Throughout, x1 a = u and x2 a = v modulo m. When u or v reaches 1, its partner is the inverse.
  uint64_t u[n], v[n], x1[n] = {1}, x2[n] = {};
  std::memcpy(u, a, sizeof u);
  std::memcpy(v, m, sizeof v);
  auto isOne = [](const uint64_t* x) {
    uint64_t acc = x[0] ^ 1;
    for (uint32_t i = 1; i < n; ++i)
      acc |= x[i];
    return acc == 0;
  };
  // Shifts right by one bit and puts top in as the new highest bit.
  auto halve = [](uint64_t* x, uint64_t top) {
    for (uint32_t i = 0; i + 1 < n; ++i)
      x[i] = (x[i] >> 1) | (x[i + 1] << 63);
    x[n - 1] = (x[n - 1] >> 1) | (top << 63);
  };
  // x / 2 modulo m: (x + m) / 2 for odd x, the carry of the sum shifted back in.
  auto halveMod = [&](uint64_t* x) {
    // Since m is odd, x + m is even for an odd x, so the halving is exact and the result stays
    // below m. For m = 7, x = 3 gives (3 + 7) / 2 = 5.
    uint64_t carry = 0;
    if (x[0] & 1) {
      for (uint32_t i = 0; i < n; ++i) {
        const u128 t = u128(x[i]) + m[i] + carry;
        x[i] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
      }
    }
    halve(x, carry);
  };
  // x = x - y modulo m, both below m.
  auto subMod = [&](uint64_t* x, const uint64_t* y) {
    if (TField<n>::SubBorrow(x, x, y)) {
      uint64_t carry = 0;
      for (uint32_t i = 0; i < n; ++i) {
        const u128 t = u128(x[i]) + m[i] + carry;
        x[i] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
      }
    }
  };
  // For m = 7 and a = 3, v = 7 - 3 = 4 with x2 = 0 - 1 = 6; halving v twice gives 1 and takes x2
  // through 3 to 5, and 3 * 5 = 15 = 1 modulo 7. With a = 0 the halving loop below would never
  // end.
  while (!isOne(u) && !isOne(v)) {
    while (!(u[0] & 1)) {
      halve(u, 0);
      halveMod(x1);
    }
    while (!(v[0] & 1)) {
      halve(v, 0);
      halveMod(x2);
    }
    uint64_t d[n];
    // u and v are both odd here, so their difference is even and the next round can halve it. The
    // smaller is taken from the larger, so neither goes negative.
    if (!TField<n>::SubBorrow(d, u, v)) {
      std::memcpy(u, d, sizeof u);
      subMod(x1, x2);
    } else {
      TField<n>::SubBorrow(v, v, u);
      subMod(x2, x1);
    }
  }
  std::memcpy(out, isOne(u) ? x1 : x2, sizeof(uint64_t) * n);
}

// Adds digit times a point to q, where odd[i] holds (2i + 1) times that point. The digit must be
// odd: 5 and -5 both use odd[2]. Affine may be true only for a table whose points have Z = 1.
template <uint32_t n, bool Affine>
void AddSigned(const TNistCurve& c, TNistPoint& q, const TNistPoint* odd, int digit)
{
  using F = TField<n>;
  auto add = [&](const TNistPoint& p) {
    if constexpr (Affine)
      F::AddMixedPublic(c, q, q, p);
    else
      F::AddPublic(c, q, q, p);
  };
  if (digit > 0) {
    add(odd[digit / 2]);
  } else {
    // The negative of a point has the same X and Z and the opposite Y, so no negative multiples
    // need storing.
    TNistPoint neg = odd[-digit / 2];
    const TNistNumber zero = {};
    F::Sub(c, neg.Y, zero, neg.Y);
    add(neg);
  }
}

// u1 G + u2 Q by interleaved non-adjacent forms (width 7 over the prepared affine multiples of G,
// width 5 over Q), compared with r without leaving Jacobian coordinates: x = X / Z^2 and
// x mod n = r means X = r Z^2 or, when r + n is below p, X = (r + n) Z^2.
template <uint32_t n>
bool EcdsaVerifyWords(const TNistContext& ctx, const TNistNumber e, const TNistNumber r, const TNistNumber s,
                      const TNistPoint& key)
{
  using F = TField<n>;
  const TNistCurve& c = ctx.Curve;
  const TNistCurve& f = ctx.Field;
  TNistNumber w = {}, u1 = {}, u2 = {};
  // s must lie between 1 and n - 1, which LoadBelow has ensured; InversePublic does not end for 0.
  InversePublic<n>(f.Modulus, s, w);
  F::Mul(f, w, w, f.R2);  // s^-1 in Montgomery form
  F::Mul(f, u1, e, w);  // a plain number times a Montgomery one: the plain product
  F::Mul(f, u2, r, w);
  if (F::IsZero(u1))
    return false;
  TNistPoint odd[8], twice, q;
  // Digits of width 5 reach 15 in magnitude, so Q, 3Q, ..., 15Q are enough. These stay in Jacobian
  // form, because making them affine would cost an inversion for each key.
  odd[0] = key;
  F::Double(c, twice, key);
  for (int i = 1; i < 8; ++i)
    F::AddPublic(c, odd[i], odd[i - 1], twice);
  int8_t na[NistMaxWords * 64 + 2], nb[NistMaxWords * 64 + 2];
  const int la = NonAdjacentForm(c, u1, 7, na), lb = NonAdjacentForm(c, u2, 5, nb);
  SetInfinity(c, q);
  // Both scalars share one run of doublings, from the higher of the two top digits down. Doubling
  // is skipped while q is still at infinity.
  for (int i = std::max(la, lb) - 1; i >= 0; --i) {
    if (!F::IsZero(q.Z))
      F::Double(c, q, q);
    if (i < la && na[i])
      AddSigned<n, true>(c, q, ctx.GeneratorOdd, na[i]);
    if (i < lb && nb[i])
      AddSigned<n, false>(c, q, odd, nb[i]);
  }
  if (F::IsZero(q.Z))
    return false;
  TNistNumber zz = {}, t = {}, rn = {};
  // Multiplying r by Z^2 avoids the inversion that computing X / Z^2 would need.
  F::Sqr(c, zz, q.Z);
  F::Mul(c, t, r, c.R2);  // r < n < p
  F::Mul(c, t, t, zz);
  if (NistEqual(c, t, q.X))
    return true;
  uint64_t carry = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const u128 v = u128(r[i]) + f.Modulus[i] + carry;
    rn[i] = static_cast<uint64_t>(v);
    carry = static_cast<uint64_t>(v >> 64);
  }
  // A carry means r + n is beyond n words and so beyond p. Without this test a value that is no
  // field element would go into the product.
  if (carry || !(NistLess(c, rn, c.Modulus) & 1))
    return false;
  F::Mul(c, t, rn, c.R2);
  F::Mul(c, t, t, zz);
  return NistEqual(c, t, q.X) != 0;
}

// The unsigned big-endian bytes of an INTEGER as a number below the bound; false otherwise.
bool LoadBelow(const TNistCurve& c, const TBytes& bytes, const TNistNumber bound, TNistNumber out)
{
  // Leading zeros do not count towards the length, so the 00 in front of a high bit is accepted
  // for a full-size number.
  size_t start = 0;
  while (start < bytes.size() && bytes[start] == 0)
    ++start;
  if (bytes.size() - start > c.ByteLength)
    return false;
  uint8_t padded[NistMaxWords * 8] = {};
  std::memcpy(padded + c.ByteLength - (bytes.size() - start), bytes.data() + start, bytes.size() - start);
  NistBytesToWords(c, out, padded);
  // Zero is refused too, which covers an empty string. out has been written even when the answer
  // is false.
  return (NistLess(c, out, bound) & 1) && !(NistIsZero(c, out) & 1);
}

}  // namespace

// Answers a mask, all ones for zero, so results can be combined by bit operators without
// branching.
uint32_t NistIsZero(const TNistCurve& c, const TNistNumber x)
{
  uint64_t acc = 0;
  for (uint32_t i = 0; i < c.WordCount; ++i)
    acc |= x[i];
  return Narrow(~MaskNonZero(acc));
}

uint32_t NistEqual(const TNistCurve& c, const TNistNumber x, const TNistNumber y)
{
  // The differences of all words are collected before the test, so the time does not tell where
  // two numbers first differ.
  uint64_t acc = 0;
  for (uint32_t i = 0; i < c.WordCount; ++i)
    acc |= x[i] ^ y[i];
  return Narrow(~MaskNonZero(acc));
}

// Answers a bit, 1 when x < y, unlike the masks of NistIsZero and NistEqual; use MaskFromBit
// before combining them. r is written in either case.
uint32_t NistSubBorrow(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber y)
{
  uint64_t borrow = 0;
  for (uint32_t i = 0; i < c.WordCount; ++i) {
    const u128 d = u128(x[i]) - y[i] - borrow;
    r[i] = static_cast<uint64_t>(d);
    borrow = static_cast<uint64_t>(d >> 64) & 1;
  }
  return static_cast<uint32_t>(borrow);
}

uint32_t NistLess(const TNistCurve& c, const TNistNumber x, const TNistNumber y)
{
  // The difference may give away a secret, so it is wiped; only the borrow is kept.
  TNistNumber t;
  const uint32_t b = NistSubBorrow(c, t, x, y);
  Wipe(t);
  return b;
}

void NistSelect(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber y, uint32_t mask)
{
  // Only the lowest bit of mask counts, so both 1 and all ones select y.
  const uint64_t m = Widen(mask);
  for (uint32_t i = 0; i < c.WordCount; ++i)
    r[i] = (m & y[i]) | (x[i] & ~m);
}

void NistPointSelect(const TNistCurve& c, TNistPoint& r, const TNistPoint& x, const TNistPoint& y, uint32_t mask)
{
  NistSelect(c, r.X, x.X, y.X, mask);
  NistSelect(c, r.Y, x.Y, y.Y, mask);
  NistSelect(c, r.Z, x.Z, y.Z, mask);
}

// Both inputs must be below the modulus, as one subtraction is all the reduction there is.
void NistModAdd(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber y)
{
  NIST_DISPATCH(c, Add(c, r, x, y));
}

void NistModSub(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber y)
{
  NIST_DISPATCH(c, Sub(c, r, x, y));
}

// Answers x y / R modulo the modulus. Two Montgomery numbers give a Montgomery number, while a
// plain number times a Montgomery one gives the plain product.
void NistMontMul(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber y)
{
  NIST_DISPATCH(c, Mul(c, r, x, y));
}

void NistToMont(const TNistCurve& c, TNistNumber r, const TNistNumber x)
{
  // x R^2 / R = x R, the Montgomery form of x.
  NistMontMul(c, r, x, c.R2);
}

void NistFromMont(const TNistCurve& c, TNistNumber r, const TNistNumber x)
{
  // Multiplying by the plain number 1 leaves only the division by R.
  TNistNumber one = {1};
  NistMontMul(c, r, x, one);
}

// Input and result are in Montgomery form, and 0 is answered with 0.
void NistModInverse(const TNistCurve& c, TNistNumber r, const TNistNumber x)
{
  NIST_DISPATCH(c, Inverse(c, r, x));
}

void NistReduceOnce(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber m)
{
  // c supplies only the word count; m is the bound and may differ from the modulus of c. The
  // result is fully reduced only for x below 2m.
  TNistNumber t = {};
  const uint32_t borrow = NistSubBorrow(c, t, x, m);
  // No borrow means x >= m, and the inverted mask then picks the difference t.
  NistSelect(c, r, x, t, Narrow(~MaskFromBit(borrow)));
  Wipe(t);
}

// Reads exactly ByteLength bytes and checks no range. With 66 bytes the first one has significance
// 65 and goes to word 8, shifted by 8 bits.
void NistBytesToWords(const TNistCurve& c, TNistNumber r, const uint8_t* bytes)
{
  std::memset(r, 0, sizeof(TNistNumber));
  for (uint32_t i = 0; i < c.ByteLength; ++i) {
    const uint32_t pos = c.ByteLength - 1 - i;  // byte significance
    r[pos / 8] |= uint64_t(bytes[i]) << (8 * (pos % 8));
  }
}

// Writes exactly ByteLength bytes, leading zeros included, so fixed-length formats need no padding
// afterwards.
void NistWordsToBytes(const TNistCurve& c, uint8_t* bytes, const TNistNumber x)
{
  for (uint32_t i = 0; i < c.ByteLength; ++i) {
    const uint32_t pos = c.ByteLength - 1 - i;
    bytes[i] = static_cast<uint8_t>(x[pos / 8] >> (8 * (pos % 8)));
  }
}

int NistBitLength(const TNistCurve& c, const TNistNumber x)
{
  // Looks at the top word only, so the answer is exact just for numbers whose top word is not
  // zero, such as the moduli. A 521-bit modulus has nine bits there: 576 - 55 = 521. The builtin
  // is undefined for 0, hence the separate 64.
  const uint64_t top = x[c.WordCount - 1];
  return int(64 * c.WordCount) - (top ? __builtin_clzll(top) : 64);
}

uint64_t NistMontConstant(const TNistNumber m)
{
  const uint64_t m0 = m[0];
  // An even number has no inverse modulo 2^64, so no Montgomery constant exists for it.
  if ((m0 & 1) == 0)
    throw ECorvaneCryptoError("Montgomery modulus must be odd");
  return CryptoMontgomeryWordInverse(m0);
}

void NistLoadCurve(int curveIndex, TNistCurve& curve)
{
  // Clearing the record first leaves the Montgomery constants at zero until NistPrepareCurve fills
  // them.
  std::memset(&curve, 0, sizeof curve);
  // 521 bits take 66 bytes but nine whole words, so the byte length is not always eight times the
  // word count.
  static constexpr uint32_t Words[3] = {4, 6, 9}, Bytes[3] = {32, 48, 66};
  if (curveIndex < 0 || curveIndex > 2)
    throw ECorvaneCryptoError("Unsupported NIST elliptic curve");
  const TNistCurveText& t = NistCurveTexts[curveIndex];
  curve.WordCount = Words[curveIndex];
  curve.ByteLength = Bytes[curveIndex];
  NistParseHex(t.P, curve.Modulus);
  NistParseHex(t.N, curve.Order);
  NistParseHex(t.B, curve.B);
  NistParseHex(t.Gx, curve.Gx);
  NistParseHex(t.Gy, curve.Gy);
}

namespace {
// Montgomery constant, R mod m and R^2 mod m (by doublings) for a record whose modulus is set.
void PrepareMontgomery(TNistCurve& c)
{
  c.MontInv = NistMontConstant(c.Modulus);
  // Doubling 1 modulo m 64 times per word gives R mod m, and as many doublings again give R^2 mod
  // m. NistModAdd needs nothing but the modulus, so it works before One and R2 exist.
  TNistNumber t = {1};
  for (uint32_t i = 0; i < 64 * c.WordCount; ++i)
    NistModAdd(c, t, t, t);
  Copy(c.One, t);
  for (uint32_t i = 0; i < 64 * c.WordCount; ++i)
    NistModAdd(c, t, t, t);
  Copy(c.R2, t);
}
}  // namespace

void NistPrepareCurve(TNistCurve& curve)
{
  // The constants must come first, as NistToMont uses R2. The conversion is done in place, so a
  // second call on the same record would scale B and the generator again.
  PrepareMontgomery(curve);
  NistToMont(curve, curve.B, curve.B);
  NistToMont(curve, curve.Gx, curve.Gx);
  NistToMont(curve, curve.Gy, curve.Gy);
}

void NistScalarField(const TNistCurve& curve, TNistCurve& field)
{
  std::memset(&field, 0, sizeof field);
  field.WordCount = curve.WordCount;
  field.ByteLength = curve.ByteLength;
  // The order is a plain number in the curve record, so it can be copied before or after
  // NistPrepareCurve.
  Copy(field.Modulus, curve.Order);
  PrepareMontgomery(field);
}

void NistParsePrivateKey(const TBytes& bytes, const TNistCurve& curve, TNistNumber d)
{
  // Callers pass the same bytes on to NistScalarMult, which reads ByteLength of them, so this
  // check guards that read too.
  if (bytes.size() != curve.ByteLength)
    throw CryptoErrorFmt("EC private key must be %d bytes", {int(curve.ByteLength)});
  NistBytesToWords(curve, d, bytes.data());
  // The one decision on the key: whether it is usable at all.
  uint32_t bad = NistIsZero(curve, d) | ~Narrow(MaskFromBit(NistLess(curve, d, curve.Order)));
  // The range tests are joined by masks into one value, and only that value is branched on. A key
  // of 0 or of at least the order is refused.
  CryptoDeclassify(&bad, sizeof bad);
  if (bad & 1) {
    std::memset(d, 0, sizeof(TNistNumber));
    throw ECorvaneCryptoError("EC private key is outside the valid range");
  }
}

void NistParsePublicKey(const TBytes& bytes, const TNistCurve& curve, TNistPoint& point)
{
  // The byte 04 marks an uncompressed point, followed by x and y at full length: 65 bytes for the
  // four-word curve.
  if (bytes.size() != 2 * curve.ByteLength + 1 || bytes[0] != 0x04)
    throw ECorvaneCryptoError("EC public key must be an uncompressed point");
  TNistNumber x, y;
  NistBytesToWords(curve, x, bytes.data() + 1);
  NistBytesToWords(curve, y, bytes.data() + 1 + curve.ByteLength);
  // Values of p or more are refused instead of being reduced, so a point has only one accepted
  // encoding.
  if (!NistLess(curve, x, curve.Modulus) || !NistLess(curve, y, curve.Modulus)) {
    Wipe(x);
    Wipe(y);
    throw ECorvaneCryptoError("EC public key coordinates are outside the field");
  }
  NistToMont(curve, point.X, x);
  NistToMont(curve, point.Y, y);
  Copy(point.Z, curve.One);
  Wipe(x);
  Wipe(y);
  // A point off the curve would lie on another one, possibly with a small group, and a
  // multiplication with a private key could then give away part of the key. point is already
  // filled when this throws.
  if (!NistIsOnCurve(curve, point.X, point.Y))
    throw ECorvaneCryptoError("EC public key is not on the selected curve");
}

void NistPointDouble(const TNistCurve& c, TNistPoint& r, const TNistPoint& p)
{
  NIST_DISPATCH(c, Double(c, r, p));
}

void NistPointAdd(const TNistCurve& c, TNistPoint& r, const TNistPoint& p1, const TNistPoint& p2)
{
  NIST_DISPATCH(c, AddFull(c, r, p1, p2));
}

// k must hold ByteLength big-endian bytes. r may be the same point as p.
void NistScalarMult(const TNistCurve& c, TNistPoint& r, const TNistPoint& p, const uint8_t* k)
{
  NIST_DISPATCH(c, ScalarMult(c, r, p, k));
}

void NistToAffine(const TNistCurve& c, TNistNumber x, TNistNumber y, const TNistPoint& p)
{
  // The results stay in Montgomery form. For the point at infinity the inverse of Z is 0 and both
  // coordinates come out as 0, so callers test for it first.
  TNistNumber z, z2, z3;
  NistModInverse(c, z, p.Z);
  NistMontMul(c, z2, z, z);
  NistMontMul(c, z3, z2, z);
  NistMontMul(c, x, p.X, z2);
  NistMontMul(c, y, p.Y, z3);
  Wipe(z);
  Wipe(z2);
  Wipe(z3);
}

uint32_t NistIsOnCurve(const TNistCurve& c, const TNistNumber x, const TNistNumber y)
{
  // Checks y^2 = x^3 - 3x + b with x and y in Montgomery form, so the curve must be prepared.
  // Answers a mask, all ones when the point fits.
  TNistNumber lhs, rhs, t;
  NistMontMul(c, lhs, y, y);
  NistMontMul(c, rhs, x, x);
  NistMontMul(c, rhs, rhs, x);
  NistModAdd(c, t, x, x);
  NistModAdd(c, t, t, x);
  NistModSub(c, rhs, rhs, t);
  NistModAdd(c, rhs, rhs, c.B);
  return NistEqual(c, lhs, rhs);
}

TBytes NistPublicKey(int curveIndex, const TBytes& privateKey)
{
  const TNistCurve& c = NistContext(curveIndex).Curve;
  TNistScratch w;
  // w.d serves the range check only; the multiplication below takes the key bytes themselves.
  NistParsePrivateKey(privateKey, c, w.d);
  LoadGenerator(c, w.p);
  NistScalarMult(c, w.q, w.p, privateKey.data());
  uint32_t atInfinity = NistIsZero(c, w.q.Z);
  CryptoDeclassify(&atInfinity, sizeof atInfinity);
  if (atInfinity)
    throw ECorvaneCryptoError("EC public-key derivation produced the point at infinity");
  NistToAffine(c, w.x, w.y, w.q);
  // Two steps lead to plain coordinates: NistToAffine removes Z, and this removes the factor R.
  NistFromMont(c, w.x, w.x);
  NistFromMont(c, w.y, w.y);
  const uint32_t len = c.ByteLength;
  TBytes out(2 * len + 1);
  out[0] = 0x04;
  NistWordsToBytes(c, out.data() + 1, w.x);
  NistWordsToBytes(c, out.data() + 1 + len, w.y);
  return out;
}

TBytes NistSharedSecret(int curveIndex, const TBytes& privateKey, const TBytes& peerPublicKey)
{
  const TNistCurve& c = NistContext(curveIndex).Curve;
  TNistScratch w;
  NistParsePrivateKey(privateKey, c, w.d);
  // The peer's point is checked before the private key is used with it.
  NistParsePublicKey(peerPublicKey, c, w.p);
  NistScalarMult(c, w.q, w.p, privateKey.data());
  uint32_t atInfinity = NistIsZero(c, w.q.Z);
  CryptoDeclassify(&atInfinity, sizeof atInfinity);
  if (atInfinity)
    throw ECorvaneCryptoError("ECDH produced the point at infinity");
  NistToAffine(c, w.x, w.y, w.q);
  NistFromMont(c, w.x, w.x);
  // The secret is the x coordinate alone, at full length; leading zeros are kept, so both sides
  // get the same bytes.
  TBytes out(c.ByteLength);
  NistWordsToBytes(c, out.data(), w.x);
  return out;
}

TBytes NistEcdsaSign(int curveIndex, const TBytes& digest, const TBytes& privateKey)
{
  const TNistContext& ctx = NistContext(curveIndex);
  const TNistCurve& c = ctx.Curve;
  const TNistCurve& f = ctx.Field;
  TNistScratch w;
  NistParsePrivateKey(privateKey, c, w.d);
  NistDigestToScalar(f, digest, w.e);
  // The key and the digest are converted once, before the loop, since each attempt uses the same
  // two values.
  NistToMont(f, w.d, w.d);
  NistToMont(f, w.e, w.e);
  const int nbits = NistBitLength(f, f.Modulus);
  TBytes nonce(c.ByteLength);
  // Wipes the nonce on return, on a failed attempt limit and on an exception, because anyone who
  // knows the nonce can work out the private key from the signature.
  struct TNonceWipe {
    TBytes& b;
    ~TNonceWipe() { CryptoWipeBytes(b); }
  } nonceWipe{nonce};
  LoadGenerator(c, w.p);
  for (int attempt = 0; attempt < 128; ++attempt) {
    SystemRandomFill(nonce.data(), static_cast<int64_t>(nonce.size()));
    // Drops the bits above the order's length. For 66 bytes and 521 bits the shift is 7 and a
    // single bit of the first byte stays; for the other two curves nothing is cut.
    nonce[0] &= static_cast<uint8_t>(0xFF >> (8 * c.ByteLength - nbits));
    NistBytesToWords(f, w.k, nonce.data());
    // A nonce of 0 or of at least the order is drawn again and not reduced, since reducing would
    // make small values more likely.
    if ((NistIsZero(f, w.k) | ~Narrow(MaskFromBit(NistLess(f, w.k, f.Modulus)))) & 1)
      continue;
    NistScalarMult(c, w.q, w.p, nonce.data());
    NistToAffine(c, w.x, w.y, w.q);
    NistFromMont(c, w.x, w.x);
    // r is the x coordinate modulo the order. The field prime is below twice the order on these
    // curves, so one subtraction is enough.
    NistReduceOnce(f, w.r, w.x, f.Modulus);
    if (NistIsZero(f, w.r) & 1)
      continue;
    NistToMont(f, w.k, w.k);
    NistModInverse(f, w.k, w.k);     // k^-1, Montgomery form
    NistToMont(f, w.t, w.r);
    NistMontMul(f, w.t, w.t, w.d);   // r d
    NistModAdd(f, w.t, w.t, w.e);    // e + r d
    // s = k^-1 (e + r d). Both factors are in Montgomery form, so the product is too, and the next
    // line makes it plain.
    NistMontMul(f, w.s, w.k, w.t);
    NistFromMont(f, w.s, w.s);
    // r and s are the signature itself, public from here on.
    CryptoDeclassify(w.r, sizeof w.r);
    CryptoDeclassify(w.s, sizeof w.s);
    // With s = 0 a verifier could not invert it, so a new nonce is drawn.
    if (NistIsZero(f, w.s) & 1)
      continue;
    return NistEncodeSignature(c, w.r, w.s);
  }
  throw ECorvaneCryptoError("Unable to generate an ECDSA nonce");
}

bool NistEcdsaVerify(int curveIndex, const TBytes& digest, const TBytes& signature, const TBytes& publicKey)
{
  const TNistContext& ctx = NistContext(curveIndex);
  const TNistCurve& c = ctx.Curve;
  const TNistCurve& f = ctx.Field;
  TNistPoint key;
  try {
    // A malformed public key is answered with false like a wrong signature. An unknown curve index
    // still throws, because NistContext is called before this block.
    NistParsePublicKey(publicKey, c, key);
  } catch (const ECorvaneCryptoError&) {
    return false;
  }
  TBytes rBytes, sBytes;
  if (!DecodeEcdsaSignature(signature, rBytes, sBytes))
    return false;
  TNistNumber r, s, e;
  // Both numbers must lie between 1 and n - 1. EcdsaVerifyWords depends on that for its inversion
  // of s.
  if (!LoadBelow(f, rBytes, f.Modulus, r) || !LoadBelow(f, sBytes, f.Modulus, s))
    return false;
  NistDigestToScalar(f, digest, e);
  // The word count picks the template for the whole verification at once, instead of dispatching
  // on every field operation.
  switch (c.WordCount) {
  case 4:
    return EcdsaVerifyWords<4>(ctx, e, r, s, key);
  case 6:
    return EcdsaVerifyWords<6>(ctx, e, r, s, key);
  default:
    return EcdsaVerifyWords<9>(ctx, e, r, s, key);
  }
}
