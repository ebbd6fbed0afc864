/*
 * Checks the Curve25519 code from the field arithmetic up to X25519 key agreement and Ed25519
 * signature verification. Published RFC 7748 and RFC 8032 vectors fix the normal results, and
 * hand-made inputs at the edges of the field prime p = 2^255 - 19 and the group order L fix what
 * is reduced, ignored or refused. Values are little-endian byte strings, so byte 31 is the most
 * significant of 32. Most results are compared as upper-case hex, which is why lower-case vectors
 * pass through Upper first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Corvane.Crypto.Curve25519.h"
#include "Corvane.Crypto.Functions.h"
#include "CryptoTestText.h"

namespace {

// The scalar multiplication gets bare pointers and no lengths, so both arguments must hold at
// least 32 bytes.
std::string X25519Hex(const TBytes& scalar, const TBytes& u)
{
  uint8_t out[32];
  X25519ScalarMult(out, scalar.data(), u.data());
  return BytesToHex(TBytes(out, out + 32));
}

std::string Upper(std::string s)
{
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : s)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// One field value can have several limb forms, so tests compare the encoded bytes and not the
// limbs.
std::string FieldHex(const TField25519& f)
{
  uint8_t s[32];
  Field25519ToBytes(s, f);
  return BytesToHex(TBytes(s, s + 32));
}

}  // namespace

// RFC 7748 section 5.2.
TEST(X25519, Rfc7748SingleCalls)
{
  struct Case {
    const char *scalar, *u, *out;
  } cases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(X25519Hex(Hex(c.scalar), Hex(c.u)), Upper(c.out));
}

TEST(X25519, Rfc7748Iterations)
{
  TBytes k = Hex("0900000000000000000000000000000000000000000000000000000000000000");
  TBytes u = k;
  for (int i = 1; i <= 1000; ++i) {
    uint8_t out[32];
    X25519ScalarMult(out, k.data(), u.data());
    // The old scalar becomes the next u and the result the next scalar. u must be copied before k
    // is overwritten, or both would hold the new value.
    u = k;
    k.assign(out, out + 32);
    if (i == 1) {
      EXPECT_EQ(BytesToHex(k), Upper("422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079"));
    }
  }
  EXPECT_EQ(BytesToHex(k), Upper("684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51"));
}

// RFC 7748 section 6.1, both directions.
TEST(X25519, Rfc7748DiffieHellman)
{
  const TBytes alice = Hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const TBytes bob = Hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  // 9 is the u-coordinate of the base point, so multiplying it by a private scalar gives the
  // public key.
  const TBytes nine = Hex("0900000000000000000000000000000000000000000000000000000000000000");
  const std::string alicePub = X25519Hex(alice, nine), bobPub = X25519Hex(bob, nine);
  EXPECT_EQ(alicePub, Upper("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
  EXPECT_EQ(bobPub, Upper("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
  const std::string shared = Upper("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(X25519Hex(alice, HexToBytes(bobPub)), shared);
  EXPECT_EQ(X25519Hex(bob, HexToBytes(alicePub)), shared);
}

TEST(X25519, InputDecodingRules)
{
  const TBytes k = Hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
  TBytes u = Hex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
  const std::string expected = X25519Hex(k, u);
  // Bit 255 of u is ignored.
  TBytes uHigh = u;
  // 0x80 in byte 31 is bit 255, which lies outside the 255-bit field element.
  uHigh[31] |= 0x80;
  EXPECT_EQ(X25519Hex(k, uHigh), expected);
  // u = p + 1 is u = 1.
  TBytes one(32, 0), pPlusOne(32, 0xff);
  one[0] = 1;
  // p is encoded as ed, thirty bytes of ff, then 7f, so ee in the first byte makes p + 1.
  pPlusOne[0] = 0xee;
  pPlusOne[31] = 0x7f;
  EXPECT_EQ(X25519Hex(k, pPlusOne), X25519Hex(k, one));
  // Clamped bits of the scalar do not matter; bit 254 is always set.
  TBytes k2 = k;
  // Clamping clears bits 0 to 2 and bit 255. The first byte a5 becomes a2 here, and both clamp to
  // a0.
  k2[0] ^= 0x07;
  k2[31] ^= 0x80;
  EXPECT_EQ(X25519Hex(k2, u), expected);
  TBytes k3 = k, k4 = k;
  // k3 has bit 254 cleared and k4 has it set. Clamping sets it in both, so the last bytes 84 and
  // c4 both end as 44.
  k3[31] &= 0xbf;
  k4[31] |= 0x40;
  EXPECT_EQ(X25519Hex(k3, u), X25519Hex(k4, u));
  // u = 0 gives zeros without error.
  EXPECT_EQ(X25519Hex(k, TBytes(32, 0)), std::string(64, '0'));
}

TEST(Field25519, CanonicalEncodingAtP)
{
  TField25519 f;
  // Limbs alternate between 26 and 25 bits. All of them full is 2^255 - 1, and lowering limb 0 by
  // 18 gives p. Encoding must reduce that to zero, while p - 1 stays as it is.
  for (int i = 0; i < 10; ++i)
    f.v[i] = (i & 1) ? (1 << 25) - 1 : (1 << 26) - 1;
  f.v[0] = (1 << 26) - 19;  // the value p itself
  EXPECT_EQ(FieldHex(f), std::string(64, '0'));
  f.v[0] -= 1;  // p - 1
  EXPECT_EQ(FieldHex(f), "EC" + std::string(60, 'F') + "7F");
}

TEST(Field25519, InvertAndFlags)
{
  TField25519 z, inv, prod;
  Field25519Zero(z);
  // Zero has no inverse; the function is expected to return zero for it.
  Field25519Invert(inv, z);
  EXPECT_EQ(FieldHex(inv), std::string(64, '0'));
  // The flag is a mask, 0 for zero and -1 (all bits set) for anything else, not 0 and 1.
  EXPECT_EQ(Field25519IsNonZero(z), 0);
  const TBytes bytes = Hex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
  Field25519FromBytes(z, bytes.data());
  Field25519Invert(inv, z);
  Field25519Mul(prod, inv, z);
  EXPECT_EQ(FieldHex(prod), "01" + std::string(62, '0'));
  EXPECT_EQ(Field25519IsNonZero(z), -1);
  // A non-canonical input (p + 1) still decodes to 1, whose encoding is even.
  TBytes pPlusOne(32, 0xff);
  pPlusOne[0] = 0xee;
  pPlusOne[31] = 0x7f;
  Field25519FromBytes(z, pPlusOne.data());
  EXPECT_EQ(FieldHex(z), "01" + std::string(62, '0'));
  // The sign is the low bit of the reduced value, here 01. The low bit of the raw input byte ee is
  // 0, so this result shows that reduction comes first.
  EXPECT_EQ(Field25519IsNegative(z), 1);
  uint8_t a[32] = {}, b[32] = {};
  // Equal32 returns 0 for equal input and -1 for different input, so its result cannot be used as
  // a plain truth value. The difference is put in the last byte to show that the comparison
  // reaches the end.
  EXPECT_EQ(Equal32(a, b), 0);
  b[31] = 1;
  EXPECT_EQ(Equal32(a, b), -1);
}

namespace {

// RFC 8032 section 7.1.
struct TEd25519Vector {
  const char *publicKey, *message, *signature;
};
const TEd25519Vector Rfc8032[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
};

// The group order L, little-endian like the S half of a signature.
const char* const OrderLHex = "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010";

}  // namespace

TEST(Ed25519, Rfc8032VectorsAndSingleBitChanges)
{
  for (const TEd25519Vector& v : Rfc8032) {
    SCOPED_TRACE(v.publicKey);
    const TBytes pk = Hex(v.publicKey), msg = HexToBytes(v.message), sig = Hex(v.signature);
    EXPECT_TRUE(Ed25519Verify(msg, sig, pk));
    // Bits 0 to 255 lie in R and 256 to 511 in S. Bit 300, for instance, is mask 0x10 in byte 37.
    for (size_t bit : {0u, 7u, 255u, 256u, 300u, 511u}) {  // R and S
      TBytes bad = sig;
      bad[bit / 8] ^= uint8_t(1 << (bit % 8));
      EXPECT_FALSE(Ed25519Verify(msg, bad, pk)) << "signature bit " << bit;
    }
    TBytes badKey = pk;
    badKey[3] ^= 0x10;
    EXPECT_FALSE(Ed25519Verify(msg, sig, badKey));
    TBytes badMsg = msg;
    // The first vector's message is empty and has no bit to flip, so it gets a byte added.
    if (badMsg.empty())
      badMsg.push_back(0);
    else
      badMsg[0] ^= 1;
    EXPECT_FALSE(Ed25519Verify(badMsg, sig, pk));
    TBytes shortSig(sig.begin(), sig.end() - 1), longSig = sig;
    longSig.push_back(0);
    EXPECT_FALSE(Ed25519Verify(msg, shortSig, pk));
    EXPECT_FALSE(Ed25519Verify(msg, longSig, pk));
  }
}

TEST(Ed25519, StrictChecks)
{
  const TEd25519Vector& v = Rfc8032[1];
  const TBytes pk = Hex(v.publicKey), msg = HexToBytes(v.message), sig = Hex(v.signature);
  // S = L and S = 2^256 - 1 are out of range; L - 1 passes the range check.
  TBytes sig2 = sig;
  const TBytes l = Hex(OrderLHex);
  // S fills bytes 32 to 63. Scalar25519IsCanonical is given the start of the whole signature, so
  // the value under test is written at offset 32.
  std::copy(l.begin(), l.end(), sig2.begin() + 32);
  EXPECT_FALSE(Scalar25519IsCanonical(sig2.data()));
  std::fill(sig2.begin() + 32, sig2.end(), 0xff);
  EXPECT_FALSE(Scalar25519IsCanonical(sig2.data()));
  std::copy(l.begin(), l.end(), sig2.begin() + 32);
  // The low byte of L is ed, so subtracting 1 gives ec with no borrow.
  sig2[32] -= 1;
  EXPECT_TRUE(Scalar25519IsCanonical(sig2.data()));
  // S + L names the same scalar but is refused.
  TBytes malleable = sig;
  // Adds L to S byte by byte: ff + ed is 1ec, which stores ec and carries 1. Both numbers are far
  // below 2^255, so no carry is left at the end. The base point has order L, so the curve equation
  // would still hold and only the range check can refuse this signature.
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned s = malleable[32 + i] + l[i] + carry;
    malleable[32 + i] = uint8_t(s);
    carry = s >> 8;
  }
  EXPECT_FALSE(Ed25519Verify(msg, malleable, pk));

  // Small-order keys: the neutral element and the point of order 2 (y = -1).
  TBytes neutral(32, 0);
  neutral[0] = 1;
  TBytes order2 = Hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  TEdExtended p;
  // Decoding is asserted because p is used next. The function yields the negated point, which has
  // the same order as the point itself.
  ASSERT_TRUE(EdDecodeNegated(p, neutral.data()));
  EXPECT_TRUE(EdHasSmallOrder(p));
  ASSERT_TRUE(EdDecodeNegated(p, order2.data()));
  EXPECT_TRUE(EdHasSmallOrder(p));
  ASSERT_TRUE(EdDecodeNegated(p, pk.data()));
  EXPECT_FALSE(EdHasSmallOrder(p));
  EXPECT_FALSE(Ed25519Verify(msg, sig, neutral));
  // A signature whose R is the neutral element.
  TBytes smallR = sig;
  std::copy(neutral.begin(), neutral.end(), smallR.begin());
  EXPECT_FALSE(Ed25519Verify(msg, smallR, pk));

  // y = p + 1 reads as 1 modulo p but is not a canonical encoding.
  TBytes pPlusOne = Hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  EXPECT_FALSE(Field25519IsCanonicalEncoding(pPlusOne.data()));
  // order2 encodes p - 1, the largest canonical value, so the accepted and refused sides of the
  // limit are both covered.
  EXPECT_TRUE(Field25519IsCanonicalEncoding(order2.data()));
  EXPECT_FALSE(Ed25519Verify(msg, sig, pPlusOne));
  // y = 2 gives no x on the curve.
  TBytes noRoot(32, 0);
  noRoot[0] = 2;
  EXPECT_FALSE(EdDecodeNegated(p, noRoot.data()));
  EXPECT_FALSE(Ed25519Verify(msg, sig, noRoot));
}

TEST(Ed25519, ScalarReductionModuloL)
{
  // L itself reduces to zero, L + 5 to 5, and 2^512 - 1 to its residue (computed independently).
  uint8_t s[64] = {};
  // The 64-byte input is reduced in place and the result is read from the low 32 bytes. The buffer
  // is refilled completely before each further case, so nothing from the previous reduction gets
  // in.
  const TBytes l = Hex(OrderLHex);
  std::copy(l.begin(), l.end(), s);
  Scalar25519Reduce(s);
  EXPECT_EQ(BytesToHex(TBytes(s, s + 32)), std::string(64, '0'));
  std::fill(std::begin(s), std::end(s), 0);
  std::copy(l.begin(), l.end(), s);
  s[0] += 5;
  Scalar25519Reduce(s);
  EXPECT_EQ(BytesToHex(TBytes(s, s + 32)), "05" + std::string(62, '0'));
  std::fill(std::begin(s), std::end(s), 0xff);
  Scalar25519Reduce(s);
  EXPECT_EQ(BytesToHex(TBytes(s, s + 32)), Upper("000f9c44e31106a447938568a71b0ed065bef517d273ecce3d9a307c1b419903"));
}
