#include <gtest/gtest.h>

#include <cstring>

#include "Corvane.Crypto.Curve25519.h"
#include "Corvane.Crypto.Functions.h"

namespace {

TBytes Hex(const char* text) { return HexToBytes(text); }

std::string X25519Hex(const TBytes& scalar, const TBytes& u)
{
  uint8_t out[32];
  X25519ScalarMult(out, scalar.data(), u.data());
  return BytesToHex(TBytes(out, out + 32));
}

std::string Upper(std::string s)
{
  for (char& c : s)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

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
  uHigh[31] |= 0x80;
  EXPECT_EQ(X25519Hex(k, uHigh), expected);
  // u = p + 1 is u = 1.
  TBytes one(32, 0), pPlusOne(32, 0xff);
  one[0] = 1;
  pPlusOne[0] = 0xee;
  pPlusOne[31] = 0x7f;
  EXPECT_EQ(X25519Hex(k, pPlusOne), X25519Hex(k, one));
  // Clamped bits of the scalar do not matter; bit 254 is always set.
  TBytes k2 = k;
  k2[0] ^= 0x07;
  k2[31] ^= 0x80;
  EXPECT_EQ(X25519Hex(k2, u), expected);
  TBytes k3 = k, k4 = k;
  k3[31] &= 0xbf;
  k4[31] |= 0x40;
  EXPECT_EQ(X25519Hex(k3, u), X25519Hex(k4, u));
  // u = 0 gives zeros without error.
  EXPECT_EQ(X25519Hex(k, TBytes(32, 0)), std::string(64, '0'));
}

TEST(Field25519, CanonicalEncodingAtP)
{
  TField25519 f;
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
  Field25519Invert(inv, z);
  EXPECT_EQ(FieldHex(inv), std::string(64, '0'));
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
  EXPECT_EQ(Field25519IsNegative(z), 1);
  uint8_t a[32] = {}, b[32] = {};
  EXPECT_EQ(Equal32(a, b), 0);
  b[31] = 1;
  EXPECT_EQ(Equal32(a, b), -1);
}
