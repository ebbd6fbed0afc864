#include "Corvane.Crypto.NistCurves.h"

#include <cstring>

#include "Corvane.Crypto.ConstTime.h"
#include "Corvane.Crypto.Rng.h"
#include "Corvane.Crypto.h"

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

template <typename T>
void Wipe(T& value)
{
  CryptoWipeMemory(&value, sizeof value);
}

// Words for the ways a value can leave a constant-time routine: all ones or zero.
inline uint32_t MaskFromBit(uint32_t bit) { return 0u - (bit & 1u); }
inline uint32_t MaskNonZero(uint32_t v) { return MaskFromBit((v | (0u - v)) >> 31); }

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

void NistParseHex(std::string_view text, TNistNumber out)
{
  std::memset(out, 0, sizeof(TNistNumber));
  if (text.size() % 2 != 0)
    throw ECorvaneCryptoError("Curve parameters must contain complete bytes");
  size_t byteIndex = 0;
  for (size_t pos = text.size(); pos >= 2; pos -= 2, ++byteIndex) {
    const uint32_t b = uint32_t(NistHexDigit(text[pos - 2]) << 4 | NistHexDigit(text[pos - 1]));
    if (byteIndex / 4 >= NistMaxWords)
      throw ECorvaneCryptoError("Invalid hexadecimal curve parameter");
    out[byteIndex / 4] |= b << (8 * (byteIndex % 4));
  }
}

void SetInfinity(const TNistCurve& c, TNistPoint& p)
{
  std::memset(&p, 0, sizeof p);
  std::memcpy(p.Y, c.One, sizeof(TNistNumber));
}

void Copy(TNistNumber r, const TNistNumber x) { std::memmove(r, x, sizeof(TNistNumber)); }

// The INTEGER content of a non-negative number: minimal big-endian bytes, a 00 before a high bit.
TBytes NistIntegerContent(const TNistCurve& c, const TNistNumber x)
{
  TBytes bytes(c.ByteLength);
  NistWordsToBytes(c, bytes.data(), x);
  size_t start = 0;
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
  TBytes copy(digest.begin(), digest.begin() + static_cast<ptrdiff_t>(std::min<size_t>(digest.size(), field.ByteLength)));
  const int shift = int(8 * copy.size()) - NistBitLength(field, field.Modulus);
  if (shift > 0) {
    // Shift the whole string right by shift bits, keeping its length.
    const int byteShift = shift / 8, bitShift = shift % 8;
    for (int i = int(copy.size()) - 1; i >= 0; --i) {
      const int src = i - byteShift;
      uint32_t v = src >= 0 ? copy[src] : 0;
      uint32_t hi = src - 1 >= 0 ? copy[src - 1] : 0;
      copy[i] = static_cast<uint8_t>(bitShift ? ((v >> bitShift) | (hi << (8 - bitShift))) : v);
    }
  }
  // Right-align the (possibly shorter) digest in ByteLength bytes.
  TBytes padded(field.ByteLength, 0);
  std::memcpy(padded.data() + (field.ByteLength - copy.size()), copy.data(), copy.size());
  TNistNumber t;
  NistBytesToWords(field, t, padded.data());
  NistReduceOnce(field, e, t, field.Modulus);
  Wipe(t);
  CryptoWipeBytes(copy);
  CryptoWipeBytes(padded);
}

// Wipes a set of numbers and records on every way out of the public operations.
struct TNistScratch {
  TNistCurve curve{};
  TNistCurve field{};
  TNistNumber d{}, e{}, k{}, x{}, y{}, r{}, s{}, t{}, u{};
  TNistPoint p{}, q{};
  ~TNistScratch() { CryptoWipeMemory(this, sizeof *this); }
};

void LoadGenerator(const TNistCurve& c, TNistPoint& g)
{
  Copy(g.X, c.Gx);
  Copy(g.Y, c.Gy);
  Copy(g.Z, c.One);
}

}  // namespace

uint32_t NistIsZero(const TNistCurve& c, const TNistNumber x)
{
  uint32_t acc = 0;
  for (uint32_t i = 0; i < c.WordCount; ++i)
    acc |= x[i];
  return ~MaskNonZero(acc);
}

uint32_t NistEqual(const TNistCurve& c, const TNistNumber x, const TNistNumber y)
{
  uint32_t acc = 0;
  for (uint32_t i = 0; i < c.WordCount; ++i)
    acc |= x[i] ^ y[i];
  return ~MaskNonZero(acc);
}

uint32_t NistSubBorrow(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber y)
{
  uint64_t borrow = 0;
  for (uint32_t i = 0; i < c.WordCount; ++i) {
    const uint64_t d = uint64_t(x[i]) - y[i] - borrow;
    r[i] = static_cast<uint32_t>(d);
    borrow = (d >> 63) & 1;
  }
  return static_cast<uint32_t>(borrow);
}

uint32_t NistLess(const TNistCurve& c, const TNistNumber x, const TNistNumber y)
{
  TNistNumber t;
  const uint32_t b = NistSubBorrow(c, t, x, y);
  Wipe(t);
  return b;
}

void NistSelect(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber y, uint32_t mask)
{
  for (uint32_t i = 0; i < c.WordCount; ++i)
    r[i] = (mask & y[i]) | (x[i] & ~mask);
}

void NistPointSelect(const TNistCurve& c, TNistPoint& r, const TNistPoint& x, const TNistPoint& y, uint32_t mask)
{
  NistSelect(c, r.X, x.X, y.X, mask);
  NistSelect(c, r.Y, x.Y, y.Y, mask);
  NistSelect(c, r.Z, x.Z, y.Z, mask);
}

void NistModAdd(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber y)
{
  TNistNumber s = {}, t = {};
  uint64_t carry = 0;
  for (uint32_t i = 0; i < c.WordCount; ++i) {
    const uint64_t v = uint64_t(x[i]) + y[i] + carry;
    s[i] = static_cast<uint32_t>(v);
    carry = v >> 32;
  }
  const uint32_t borrow = NistSubBorrow(c, t, s, c.Modulus);
  NistSelect(c, r, s, t, MaskFromBit(static_cast<uint32_t>(carry)) | ~MaskFromBit(borrow));
  Wipe(s);
  Wipe(t);
}

void NistModSub(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber y)
{
  TNistNumber d = {};
  const uint32_t mask = MaskFromBit(NistSubBorrow(c, d, x, y));
  uint64_t carry = 0;
  for (uint32_t i = 0; i < c.WordCount; ++i) {
    const uint64_t v = uint64_t(d[i]) + (c.Modulus[i] & mask) + carry;
    r[i] = static_cast<uint32_t>(v);
    carry = v >> 32;
  }
  Wipe(d);
}

namespace {
// Montgomery product with the word count fixed at compile time, so that the inner loops unroll.
// The operand scanning is interleaved (one row of x*y, then one row of the reduction), which
// gives the same result as first forming the whole product.
template <uint32_t n>
void MontMulFixed(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber y)
{
  uint32_t t[n + 2] = {};
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t carry = 0;
    const uint64_t yi = y[i];
    for (uint32_t j = 0; j < n; ++j) {
      const uint64_t v = uint64_t(t[j]) + uint64_t(x[j]) * yi + carry;
      t[j] = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
    uint64_t v = uint64_t(t[n]) + carry;
    t[n] = static_cast<uint32_t>(v);
    t[n + 1] = static_cast<uint32_t>(v >> 32);
    const uint64_t u = static_cast<uint32_t>(t[0] * c.MontInv);
    carry = (uint64_t(t[0]) + u * c.Modulus[0]) >> 32;
    for (uint32_t j = 1; j < n; ++j) {
      const uint64_t w = uint64_t(t[j]) + u * c.Modulus[j] + carry;
      t[j - 1] = static_cast<uint32_t>(w);
      carry = w >> 32;
    }
    v = uint64_t(t[n]) + carry;
    t[n - 1] = static_cast<uint32_t>(v);
    t[n] = t[n + 1] + static_cast<uint32_t>(v >> 32);
  }
  TNistNumber diff = {};
  const uint32_t borrow = NistSubBorrow(c, diff, t, c.Modulus);
  NistSelect(c, r, t, diff, MaskNonZero(t[n]) | ~MaskFromBit(borrow));
  CryptoWipeMemory(t, sizeof t);
  Wipe(diff);
}
}  // namespace

void NistMontMul(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber y)
{
  switch (c.WordCount) {
    case 8:
      MontMulFixed<8>(c, r, x, y);
      return;
    case 12:
      MontMulFixed<12>(c, r, x, y);
      return;
    case 17:
      MontMulFixed<17>(c, r, x, y);
      return;
    default:
      throw ECorvaneCryptoError("Unsupported NIST elliptic curve");
  }
}

void NistToMont(const TNistCurve& c, TNistNumber r, const TNistNumber x)
{
  TNistNumber t;
  Copy(t, x);
  for (uint32_t i = 0; i < 32 * c.WordCount; ++i)
    NistModAdd(c, t, t, t);
  Copy(r, t);
  Wipe(t);
}

void NistFromMont(const TNistCurve& c, TNistNumber r, const TNistNumber x)
{
  TNistNumber one = {1};
  NistMontMul(c, r, x, one);
}

void NistModInverse(const TNistCurve& c, TNistNumber r, const TNistNumber x)
{
  TNistNumber e = {}, two = {2}, acc, t;
  NistSubBorrow(c, e, c.Modulus, two);
  Copy(acc, c.One);
  for (int bit = int(32 * c.WordCount) - 1; bit >= 0; --bit) {
    NistMontMul(c, acc, acc, acc);
    NistMontMul(c, t, acc, x);
    NistSelect(c, acc, acc, t, MaskFromBit(e[bit / 32] >> (bit % 32)));
  }
  Copy(r, acc);
  Wipe(acc);
  Wipe(t);
}

void NistReduceOnce(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber m)
{
  TNistNumber t = {};
  const uint32_t borrow = NistSubBorrow(c, t, x, m);
  NistSelect(c, r, x, t, ~MaskFromBit(borrow));
  Wipe(t);
}

void NistBytesToWords(const TNistCurve& c, TNistNumber r, const uint8_t* bytes)
{
  std::memset(r, 0, sizeof(TNistNumber));
  for (uint32_t i = 0; i < c.ByteLength; ++i) {
    const uint32_t pos = c.ByteLength - 1 - i;  // byte significance
    r[pos / 4] |= uint32_t(bytes[i]) << (8 * (pos % 4));
  }
}

void NistWordsToBytes(const TNistCurve& c, uint8_t* bytes, const TNistNumber x)
{
  for (uint32_t i = 0; i < c.ByteLength; ++i) {
    const uint32_t pos = c.ByteLength - 1 - i;
    bytes[i] = static_cast<uint8_t>(x[pos / 4] >> (8 * (pos % 4)));
  }
}

int NistBitLength(const TNistCurve& c, const TNistNumber x)
{
  const uint32_t top = x[c.WordCount - 1];
  return int(32 * c.WordCount) - (top ? __builtin_clz(top) : 32);
}

uint32_t NistMontConstant(const TNistNumber m)
{
  const uint32_t m0 = m[0];
  if ((m0 & 1) == 0)
    throw ECorvaneCryptoError("Montgomery modulus must be odd");
  uint32_t x = 1;
  for (int i = 0; i < 5; ++i)
    x = x * (2 - m0 * x);
  return 0u - x;
}

void NistLoadCurve(int curveIndex, TNistCurve& curve)
{
  std::memset(&curve, 0, sizeof curve);
  static constexpr uint32_t Words[3] = {8, 12, 17}, Bytes[3] = {32, 48, 66};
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

void NistPrepareCurve(TNistCurve& curve)
{
  curve.MontInv = NistMontConstant(curve.Modulus);
  TNistNumber one = {1};
  NistToMont(curve, curve.One, one);
  NistToMont(curve, curve.B, curve.B);
  NistToMont(curve, curve.Gx, curve.Gx);
  NistToMont(curve, curve.Gy, curve.Gy);
}

void NistScalarField(const TNistCurve& curve, TNistCurve& field)
{
  std::memset(&field, 0, sizeof field);
  field.WordCount = curve.WordCount;
  field.ByteLength = curve.ByteLength;
  Copy(field.Modulus, curve.Order);
  field.MontInv = NistMontConstant(field.Modulus);
  TNistNumber one = {1};
  NistToMont(field, field.One, one);
}

void NistParsePrivateKey(const TBytes& bytes, const TNistCurve& curve, TNistNumber d)
{
  if (bytes.size() != curve.ByteLength)
    throw CryptoErrorFmt("EC private key must be %d bytes", {int(curve.ByteLength)});
  NistBytesToWords(curve, d, bytes.data());
  // The one decision on the key: whether it is usable at all.
  uint32_t bad = NistIsZero(curve, d) | ~MaskFromBit(NistLess(curve, d, curve.Order));
  CryptoDeclassify(&bad, sizeof bad);
  if (bad & 1) {
    std::memset(d, 0, sizeof(TNistNumber));
    throw ECorvaneCryptoError("EC private key is outside the valid range");
  }
}

void NistParsePublicKey(const TBytes& bytes, const TNistCurve& curve, TNistPoint& point)
{
  if (bytes.size() != 2 * curve.ByteLength + 1 || bytes[0] != 0x04)
    throw ECorvaneCryptoError("EC public key must be an uncompressed point");
  TNistNumber x, y;
  NistBytesToWords(curve, x, bytes.data() + 1);
  NistBytesToWords(curve, y, bytes.data() + 1 + curve.ByteLength);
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
  if (!NistIsOnCurve(curve, point.X, point.Y))
    throw ECorvaneCryptoError("EC public key is not on the selected curve");
}

void NistPointDouble(const TNistCurve& c, TNistPoint& r, const TNistPoint& p)
{
  TNistNumber zz, yy, s0, m, t, s, x3, y3, z3;
  NistMontMul(c, zz, p.Z, p.Z);
  NistMontMul(c, yy, p.Y, p.Y);
  NistMontMul(c, s0, p.X, yy);
  NistModSub(c, t, p.X, zz);
  NistModAdd(c, m, p.X, zz);
  NistMontMul(c, m, t, m);
  NistModAdd(c, t, m, m);
  NistModAdd(c, m, t, m);          // M = 3(X - ZZ)(X + ZZ)
  NistModAdd(c, s, s0, s0);
  NistModAdd(c, s, s, s);          // S = 4 X YY
  NistMontMul(c, x3, m, m);
  NistModSub(c, x3, x3, s);
  NistModSub(c, x3, x3, s);        // X3 = M^2 - 2S
  NistModAdd(c, z3, p.Y, p.Z);
  NistMontMul(c, z3, z3, z3);
  NistModSub(c, z3, z3, yy);
  NistModSub(c, z3, z3, zz);       // Z3 = (Y + Z)^2 - YY - ZZ
  NistMontMul(c, t, yy, yy);
  NistModAdd(c, t, t, t);
  NistModAdd(c, t, t, t);
  NistModAdd(c, t, t, t);          // 8 YY^2
  NistModSub(c, y3, s, x3);
  NistMontMul(c, y3, m, y3);
  NistModSub(c, y3, y3, t);        // Y3 = M(S - X3) - 8 YY^2
  Copy(r.X, x3);
  Copy(r.Y, y3);
  Copy(r.Z, z3);
  for (uint32_t* w : {zz, yy, s0, m, t, s, x3, y3, z3})
    CryptoWipeMemory(w, sizeof(TNistNumber));
}

void NistPointAdd(const TNistCurve& c, TNistPoint& r, const TNistPoint& p1, const TNistPoint& p2)
{
  TNistNumber z1z1, z2z2, u1, u2, s1, s2, h, rr, hh, hhh, v, t;
  TNistPoint sum, dbl, inf;
  NistMontMul(c, z1z1, p1.Z, p1.Z);
  NistMontMul(c, z2z2, p2.Z, p2.Z);
  NistMontMul(c, u1, p1.X, z2z2);
  NistMontMul(c, u2, p2.X, z1z1);
  NistMontMul(c, s1, p1.Y, p2.Z);
  NistMontMul(c, s1, s1, z2z2);
  NistMontMul(c, s2, p2.Y, p1.Z);
  NistMontMul(c, s2, s2, z1z1);
  NistModSub(c, h, u2, u1);
  NistModSub(c, rr, s2, s1);
  NistMontMul(c, hh, h, h);
  NistMontMul(c, hhh, h, hh);
  NistMontMul(c, v, u1, hh);
  NistMontMul(c, sum.X, rr, rr);
  NistModSub(c, sum.X, sum.X, hhh);
  NistModSub(c, sum.X, sum.X, v);
  NistModSub(c, sum.X, sum.X, v);   // X3 = Rr^2 - HHH - 2V
  NistModSub(c, t, v, sum.X);
  NistMontMul(c, t, rr, t);
  NistMontMul(c, sum.Y, s1, hhh);
  NistModSub(c, sum.Y, t, sum.Y);   // Y3 = Rr(V - X3) - S1 HHH
  NistMontMul(c, sum.Z, p1.Z, p2.Z);
  NistMontMul(c, sum.Z, sum.Z, h);  // Z3 = Z1 Z2 H
  NistPointDouble(c, dbl, p1);
  SetInfinity(c, inf);

  const uint32_t hZero = NistIsZero(c, h), rZero = NistIsZero(c, rr);
  TNistPoint out = sum;
  NistPointSelect(c, out, out, inf, hZero & ~rZero);
  NistPointSelect(c, out, out, dbl, hZero & rZero);
  NistPointSelect(c, out, out, p2, NistIsZero(c, p1.Z));
  NistPointSelect(c, out, out, p1, NistIsZero(c, p2.Z));
  r = out;
  for (uint32_t* w : {z1z1, z2z2, u1, u2, s1, s2, h, rr, hh, hhh, v, t})
    CryptoWipeMemory(w, sizeof(TNistNumber));
  Wipe(sum);
  Wipe(dbl);
  Wipe(out);
}

void NistScalarMult(const TNistCurve& c, TNistPoint& r, const TNistPoint& p, const uint8_t* k)
{
  TNistPoint q, d, s;
  const TNistPoint base = p;  // r may alias p
  SetInfinity(c, q);
  for (uint32_t i = 0; i < 8 * c.ByteLength; ++i) {
    const uint32_t bit = (k[i / 8] >> (7 - i % 8)) & 1;
    NistPointDouble(c, d, q);
    NistPointAdd(c, s, d, base);
    NistPointSelect(c, q, d, s, MaskFromBit(bit));
  }
  r = q;
  Wipe(q);
  Wipe(d);
  Wipe(s);
}

void NistToAffine(const TNistCurve& c, TNistNumber x, TNistNumber y, const TNistPoint& p)
{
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
  TNistScratch w;
  NistLoadCurve(curveIndex, w.curve);
  NistPrepareCurve(w.curve);
  NistParsePrivateKey(privateKey, w.curve, w.d);
  LoadGenerator(w.curve, w.p);
  NistScalarMult(w.curve, w.q, w.p, privateKey.data());
  uint32_t atInfinity = NistIsZero(w.curve, w.q.Z);
  CryptoDeclassify(&atInfinity, sizeof atInfinity);
  if (atInfinity)
    throw ECorvaneCryptoError("EC public-key derivation produced the point at infinity");
  NistToAffine(w.curve, w.x, w.y, w.q);
  NistFromMont(w.curve, w.x, w.x);
  NistFromMont(w.curve, w.y, w.y);
  const uint32_t len = w.curve.ByteLength;
  TBytes out(2 * len + 1);
  out[0] = 0x04;
  NistWordsToBytes(w.curve, out.data() + 1, w.x);
  NistWordsToBytes(w.curve, out.data() + 1 + len, w.y);
  return out;
}

TBytes NistSharedSecret(int curveIndex, const TBytes& privateKey, const TBytes& peerPublicKey)
{
  TNistScratch w;
  NistLoadCurve(curveIndex, w.curve);
  NistPrepareCurve(w.curve);
  NistParsePrivateKey(privateKey, w.curve, w.d);
  NistParsePublicKey(peerPublicKey, w.curve, w.p);
  NistScalarMult(w.curve, w.q, w.p, privateKey.data());
  uint32_t atInfinity = NistIsZero(w.curve, w.q.Z);
  CryptoDeclassify(&atInfinity, sizeof atInfinity);
  if (atInfinity)
    throw ECorvaneCryptoError("ECDH produced the point at infinity");
  NistToAffine(w.curve, w.x, w.y, w.q);
  NistFromMont(w.curve, w.x, w.x);
  TBytes out(w.curve.ByteLength);
  NistWordsToBytes(w.curve, out.data(), w.x);
  return out;
}

TBytes NistEcdsaSign(int curveIndex, const TBytes& digest, const TBytes& privateKey)
{
  TNistScratch w;
  NistLoadCurve(curveIndex, w.curve);
  NistPrepareCurve(w.curve);
  NistScalarField(w.curve, w.field);
  const TNistCurve& c = w.curve;
  const TNistCurve& f = w.field;
  NistParsePrivateKey(privateKey, c, w.d);
  NistDigestToScalar(f, digest, w.e);
  NistToMont(f, w.d, w.d);
  NistToMont(f, w.e, w.e);
  const int nbits = NistBitLength(f, f.Modulus);
  TBytes nonce(c.ByteLength);
  struct TNonceWipe {
    TBytes& b;
    ~TNonceWipe() { CryptoWipeBytes(b); }
  } nonceWipe{nonce};
  LoadGenerator(c, w.p);
  for (int attempt = 0; attempt < 128; ++attempt) {
    SystemRandomFill(nonce.data(), static_cast<int64_t>(nonce.size()));
    nonce[0] &= static_cast<uint8_t>(0xFF >> (8 * c.ByteLength - nbits));
    NistBytesToWords(f, w.k, nonce.data());
    if ((NistIsZero(f, w.k) | ~MaskFromBit(NistLess(f, w.k, f.Modulus))) & 1)
      continue;
    NistScalarMult(c, w.q, w.p, nonce.data());
    NistToAffine(c, w.x, w.y, w.q);
    NistFromMont(c, w.x, w.x);
    NistReduceOnce(f, w.r, w.x, f.Modulus);
    if (NistIsZero(f, w.r) & 1)
      continue;
    NistToMont(f, w.k, w.k);
    NistModInverse(f, w.k, w.k);     // k^-1, Montgomery form
    NistToMont(f, w.t, w.r);
    NistMontMul(f, w.t, w.t, w.d);   // r d
    NistModAdd(f, w.t, w.t, w.e);    // e + r d
    NistMontMul(f, w.s, w.k, w.t);
    NistFromMont(f, w.s, w.s);
    // r and s are the signature itself, public from here on.
    CryptoDeclassify(w.r, sizeof w.r);
    CryptoDeclassify(w.s, sizeof w.s);
    if (NistIsZero(f, w.s) & 1)
      continue;
    return NistEncodeSignature(c, w.r, w.s);
  }
  throw ECorvaneCryptoError("Unable to generate an ECDSA nonce");
}
