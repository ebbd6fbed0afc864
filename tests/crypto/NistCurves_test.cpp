/*
 * Checks the arithmetic of the NIST curves P-256, P-384 and P-521, addressed as curve indexes 0, 1
 * and 2. Known key agreement vectors and refused inputs exercise public keys and shared secrets,
 * signatures go to the openssl program through files, and Montgomery products and inverses are
 * compared with OpenSSL's BIGNUM results. Keys and coordinates travel as fixed-width big-endian
 * bytes, while field numbers are arrays of 64-bit words with the lowest word first, so helpers
 * convert between the two.
 */
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.NistCurves.h"
#include "Corvane.Crypto.Support.h"
#include "TestBytes.h"
#include "TestSupport.h"
#include "CryptoTestText.h"

namespace {

// Turns the expected exception into its text so that exact messages can be compared. A call that
// does not throw gives "(no error)", which matches none of the expected messages; an exception of
// another type passes through and fails the test.
std::string CurveErrorOf(const std::function<void()>& f)
{
  try {
    f();
  } catch (const ECorvaneCryptoError& e) {
    return e.what();
  }
  return "(no error)";
}

// RFC 5903 section 8: i is the initiator's key, r the responder's, girx the shared x.
struct TRfc5903 {
  int curve;
  // Full-width hex with leading zeros kept, because the strings are compared with BytesToHex
  // output. For the responder only x is held, so its y is not compared directly.
  const char *i, *gix, *giy, *r, *grx, *girx;
};
const TRfc5903 Rfc5903[] = {
    {0, "C88F01F510D9AC3F70A292DAA2316DE544E9AAB8AFE84049C62A9C57862D1433",
     "DAD0B65394221CF9B051E1FECA5787D098DFE637FC90B9EF945D0C3772581180",
     "5271A0461CDB8252D61F1C456FA3E59AB1F45B33ACCF5F58389E0577B8990BB3",
     "C6EF9C5D78AE012A011164ACB397CE2088685D8F06BF9BE0B283AB46476BEE53",
     "D12DFB5289C8D4F81208B70270398C342296970A0BCCB74C736FC7554494BF63",
     "D6840F6B42F6EDAFD13116E0E12565202FEF8E9ECE7DCE03812464D04B9442DE"},
    {1, "099F3C7034D4A2C699884D73A375A67F7624EF7C6B3C0F160647B67414DCE655E35B538041E649EE3FAEF896783AB194",
     "667842D7D180AC2CDE6F74F37551F55755C7645C20EF73E31634FE72B4C55EE6DE3AC808ACB4BDB4C88732AEE95F41AA",
     "9482ED1FC0EEB9CAFC4984625CCFC23F65032149E0E144ADA024181535A0F38EEB9FCFF3C2C947DAE69B4C634573A81C",
     "41CB0779B4BDB85D47846725FBEC3C9430FAB46CC8DC5060855CC9BDA0AA2942E0308312916B8ED2960E4BD55A7448FC",
     "E558DBEF53EECDE3D3FCCFC1AEA08A89A987475D12FD950D83CFA41732BC509D0D1AC43A0336DEF96FDA41D0774A3571",
     "11187331C279962D93D604243FD592CB9D0A926F422E47187521287E7156C5C4D603135569B9E9D09CF5D4A270F59746"},
    {2, "0037ADE9319A89F4DABDB3EF411AACCCA5123C61ACAB57B5393DCE47608172A095AA85A30FE1C2952C6771D937BA9777F5957B2639BAB072462F68C27A57382D4A52",
     "0015417E84DBF28C0AD3C278713349DC7DF153C897A1891BD98BAB4357C9ECBEE1E3BF42E00B8E380AEAE57C2D107564941885942AF5A7F4601723C4195D176CED3E",
     "017CAE20B6641D2EEB695786D8C946146239D099E18E1D5A514C739D7CB4A10AD8A788015AC405D7799DC75E7B7D5B6CF2261A6A7F1507438BF01BEB6CA3926F9582",
     "0145BA99A847AF43793FDD0E872E7CDFA16BE30FDC780F97BCCC3F078380201E9C677D600B343757A3BDBF2A3163E4C2F869CCA7458AA4A4EFFC311F5CB151685EB9",
     "00D0B3975AC4B799F5BEA16D5E13E9AF971D5E9B984C9F39728B5E5739735A219B97C356436ADC6E95BB0352F6BE64A6C2912D4EF2D0433CED2B6171640012D9460F",
     "01144C7D79AE6956BC8EDB8E7C787C4521CB086FA64407F97894E5E6B2D79B04D1427E73CA4BAA240A34786859810C06B3C715A3A8CC3151F2BEE417996D19F3DDEA"},
};

using wltest::Cat;
TBytes Der(uint8_t tag, const TBytes& content) { return wltest::Tlv(tag, content); }

// SubjectPublicKeyInfo of an uncompressed point, for openssl.
TBytes Spki(int curve, const TBytes& point)
{
  static const char* CurveOids[3] = {"2A8648CE3D030107", "2B81040022", "2B81040023"};
  // A SEQUENCE (0x30) of two object identifiers (0x06): first EC public key, then the curve.
  // CurveOids holds bare contents, since Der adds tag and length.
  const TBytes alg = Der(0x30, Cat({Der(0x06, Hex("2A8648CE3D0201")), Der(0x06, Hex(CurveOids[curve]))}));
  // The first content byte of a BIT STRING (0x03) counts the unused bits at its end, here 0.
  return Der(0x30, Cat({alg, Der(0x03, Cat({TBytes{0}, point}))}));
}

void WriteFile(const std::filesystem::path& path, const TBytes& bytes)
{
  // The temporary stream is destroyed at the end of the statement, which closes the file before
  // the openssl program opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

TEST(NistCurves, Rfc5903KeysAndSharedSecrets)
{
  for (const TRfc5903& v : Rfc5903) {
    SCOPED_TRACE(v.curve);
    const std::string pubI = BytesToHex(NistPublicKey(v.curve, Hex(v.i)));
    EXPECT_EQ(pubI, std::string("04") + v.gix + v.giy);
    const TBytes pubR = NistPublicKey(v.curve, Hex(v.r));
    // A point is 04, x, y, so on P-256 the (65 - 1) / 2 = 32 bytes from index 1 are x.
    EXPECT_EQ(BytesToHex(TBytes(pubR.begin() + 1, pubR.begin() + 1 + (pubR.size() - 1) / 2)), v.grx);
    EXPECT_EQ(BytesToHex(NistSharedSecret(v.curve, Hex(v.i), pubR)), v.girx);
    EXPECT_EQ(BytesToHex(NistSharedSecret(v.curve, Hex(v.r), Hex(pubI))), v.girx);
  }
}

TEST(NistCurves, PrivateKeyChecks)
{
  for (int curve = 0; curve < 3; ++curve) {
    SCOPED_TRACE(curve);
    const size_t len = curve == 0 ? 32 : curve == 1 ? 48 : 66;
    const std::string sizeMsg = "EC private key must be " + std::to_string(len) + " bytes";
    EXPECT_EQ(CurveErrorOf([&] { NistPublicKey(curve, TBytes(len - 1, 1)); }), sizeMsg);
    EXPECT_EQ(CurveErrorOf([&] { NistPublicKey(curve, TBytes(len + 1, 1)); }), sizeMsg);
    // Valid keys run from 1 to n - 1; zero and n itself are the nearest values outside on either
    // side.
    EXPECT_EQ(CurveErrorOf([&] { NistPublicKey(curve, TBytes(len, 0)); }), "EC private key is outside the valid range");
    const TBytes n = Hex(std::string(NistCurveTexts[curve].N));
    EXPECT_EQ(CurveErrorOf([&] { NistPublicKey(curve, n); }), "EC private key is outside the valid range");
    // n - 1 is the largest key; its public key is G with y negated.
    TBytes nMinus1 = n;
    // The order n is an odd prime, so its last byte is at least 1 and the subtraction needs no
    // borrow.
    nMinus1.back() -= 1;
    const TBytes pub = NistPublicKey(curve, nMinus1);
    const TBytes p = Hex(std::string(NistCurveTexts[curve].P));
    EXPECT_EQ(BytesToHex(TBytes(pub.begin() + 1, pub.begin() + 1 + len)), NistCurveTexts[curve].Gx);
    TBytes one(len, 0);
    one.back() = 1;
    const TBytes g = NistPublicKey(curve, one);
    EXPECT_EQ(BytesToHex(g), "04" + std::string(NistCurveTexts[curve].Gx) + std::string(NistCurveTexts[curve].Gy));
    // y(-G) + y(G) = p
    unsigned carry = 0;
    TBytes sum(len);
    // Adds the two y coordinates from the last byte to the first; 1 + len skips the 04 and x.
    // Testing i-- > 0 ends the unsigned countdown after index 0. No carry may be left over,
    // because p fits in len bytes.
    for (size_t i = len; i-- > 0;) {
      unsigned v = pub[1 + len + i] + g[1 + len + i] + carry;
      sum[i] = uint8_t(v);
      carry = v >> 8;
    }
    EXPECT_EQ(sum, p);
  }
  // A P-521 key starting with 02 is out of range.
  TBytes big(66, 0);
  // The order of P-521 lies below 2^521, while 02 at the top of 66 bytes makes the key 2 * 2^520 =
  // 2^521.
  big[0] = 0x02;
  EXPECT_EQ(CurveErrorOf([&] { NistPublicKey(2, big); }), "EC private key is outside the valid range");
  EXPECT_EQ(CurveErrorOf([&] { NistPublicKey(3, TBytes(32, 1)); }), "Unsupported NIST elliptic curve");
}

TEST(NistCurves, PeerKeyChecks)
{
  TBytes key(32, 0);
  key.back() = 7;
  const TBytes good = NistPublicKey(0, key);
  TBytes compressed(good.begin(), good.begin() + 33);
  compressed[0] = 0x02;
  TBytes noPrefix(good.begin() + 1, good.end());
  TBytes xIsP = good;
  const TBytes p = Hex(std::string(NistCurveTexts[0].P));
  std::copy(p.begin(), p.end(), xIsP.begin() + 1);
  TBytes zeros(65, 0);
  // (0, 0) lies within the field, but y^2 = x^3 - 3x + b would then need b to be 0.
  zeros[0] = 0x04;
  TBytes offCurve = good;
  offCurve.back() ^= 1;
  struct Case {
    const TBytes& peer;
    const char* message;
  } cases[] = {
      {compressed, "EC public key must be an uncompressed point"},
      {noPrefix, "EC public key must be an uncompressed point"},
      {xIsP, "EC public key coordinates are outside the field"},
      {zeros, "EC public key is not on the selected curve"},
      {offCurve, "EC public key is not on the selected curve"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CurveErrorOf([&] { NistSharedSecret(0, key, c.peer); }), c.message);
}

TEST(NistCurves, SharedSecretKeepsLeadingZeros)
{
  // Find a P-521 pair whose shared x starts with a zero byte; the secret still has 66 bytes.
  TBytes a(66, 0), b(66, 0);
  a[65] = 3;
  bool seen = false;
  // The secret is the x of 3j times G. The top byte of a P-521 coordinate holds a single bit, so
  // about half of the secrets start with zero and the search ends early. j is split over the last
  // two key bytes: 300 becomes 1 and 44.
  for (int j = 1; j < 400 && !seen; ++j) {
    b[64] = uint8_t(j >> 8);
    b[65] = uint8_t(j);
    const TBytes s = NistSharedSecret(2, a, NistPublicKey(2, b));
    ASSERT_EQ(s.size(), 66u);
    seen = s[0] == 0;
  }
  EXPECT_TRUE(seen);
}

TEST(NistCurves, SignaturesVerifyWithOpenssl)
{
  if (!wltest::HaveProgram("openssl"))
    GTEST_SKIP() << "openssl absent";
  wltest::TempDir dir;
  const size_t lens[3] = {32, 48, 66};
  // Digests longer than the order are cut (and, on P-521, shifted); shorter ones are used whole.
  const std::pair<int, size_t> cases[] = {{0, 32}, {0, 64}, {1, 48}, {1, 32}, {2, 64}, {2, 66}};
  // openssl takes at most 64 bytes; a 66-byte digest on P-521 is checked as the 64-byte value
  // it must be shifted down to (the digest is that value times 128).
  for (const auto& [curve, digestLen] : cases) {
    SCOPED_TRACE(curve);
    SCOPED_TRACE(digestLen);
    // Top bytes of 3C, or 01 5A on P-521, keep the keys below orders that begin with FF and 01 FF.
    TBytes key(lens[curve], 0x5A);
    key[0] = curve == 2 ? 0x01 : 0x3C;
    TBytes digest(digestLen);
    for (size_t i = 0; i < digest.size(); ++i)
      digest[i] = uint8_t(i * 37 + curve);
    TBytes signedDigest = digest;
    if (digestLen == 66) {
      digest.assign(64, 0);
      for (size_t i = 0; i < 64; ++i)
        digest[i] = uint8_t(i * 37 + 11);
      signedDigest.assign(66, 0);
      for (size_t i = 0; i < 64; ++i) {  // (digest << 7) in 66 bytes
        // The shift spreads each byte over two: the first, 11, gives 5 in byte 1 and 0x80 in byte
        // 2. Since 528 - 521 = 7, the signer must drop just these seven zero bits to get digest
        // back.
        signedDigest[i + 1] |= uint8_t(digest[i] >> 1);
        signedDigest[i + 2] |= uint8_t(digest[i] << 7);
      }
    }
    const TBytes sig = NistEcdsaSign(curve, signedDigest, key);
    ASSERT_EQ(sig[0], 0x30);
    // On P-521 r and s take about 66 bytes each plus two-byte headers, some 136 in all. That is
    // beyond the 127 a single length byte can tell, so 0x81 announces one more. The other curves
    // need at most 2 * (49 + 2) = 102.
    if (curve == 2)
      EXPECT_EQ(sig[1], 0x81);  // the long length form
    else
      EXPECT_EQ(size_t(sig[1]) + 2, sig.size());
    WriteFile(dir / "pub.der", Spki(curve, NistPublicKey(curve, key)));
    WriteFile(dir / "digest.bin", digest);
    WriteFile(dir / "sig.der", sig);
    const std::string cmd = "openssl pkeyutl -verify -pubin -keyform DER -inkey " + (dir / "pub.der").string() +
                            " -in " + (dir / "digest.bin").string() + " -sigfile " + (dir / "sig.der").string() +
                            " >/dev/null 2>&1";
    // pkeyutl takes its input as the digest itself, without hashing it, and exit status 0 means
    // the signature fits.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // A damaged digest must not verify.
    digest[0] ^= 1;
    WriteFile(dir / "digest.bin", digest);
    EXPECT_NE(std::system(cmd.c_str()), 0);
  }
}

TEST(NistCurves, MontgomeryConstant)
{
  TNistNumber even = {2};
  EXPECT_EQ(CurveErrorOf([&] { NistMontConstant(even); }), "Montgomery modulus must be odd");
  TNistCurve c;
  NistLoadCurve(0, c);
  const uint32_t inv = NistMontConstant(c.Modulus);
  // For P-256 the low 32 bits of the modulus are FFFFFFFF, that is -1, so the constant is 1 and
  // the product FFFFFFFF.
  EXPECT_EQ(uint32_t(inv * c.Modulus[0]), 0xFFFFFFFFu);  // -m^-1 * m = -1 mod 2^32
}

namespace {

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Turns words, lowest first, into the big-endian bytes BN_bin2bn reads. With four words the low
// byte of x[0] lands in bytes[31] and the high byte of x[3] in bytes[0]. words must not exceed
// NistMaxWords, which sizes the buffer.
Bn BnOfWords(const uint64_t* x, int words)
{
  uint8_t bytes[8 * NistMaxWords];
  for (int i = 0; i < words; ++i)
    for (int j = 0; j < 8; ++j)
      bytes[8 * (words - 1 - i) + (7 - j)] = static_cast<uint8_t>(x[i] >> (8 * j));
  return Bn(BN_bin2bn(bytes, 8 * words, nullptr));
}

}  // namespace

// The four-word Montgomery arithmetic (the P-256 prime's own product, square and reduction, and
// the general product over the P-256 order) against OpenSSL's big numbers: x y 2^-256 mod m for
// values with long carry runs and random ones, and x^-1 through the inverse, whose chain of
// squarings runs through the square.
TEST(NistCurves, FourWordMontgomeryArithmeticAgreesWithOpenssl)
{
  TNistCurve curve, order;
  NistLoadCurve(0, curve);
  NistPrepareCurve(curve);
  NistScalarField(curve, order);
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
  for (const TNistCurve* c : {&curve, &order}) {
    SCOPED_TRACE(c == &curve ? "P-256 prime" : "P-256 order");
    const uint64_t* m = c->Modulus;
    // With R = 2^256, rInv is R^-1 for the expected products and r2 is R^2 for the expected
    // inverses.
    const Bn mod = BnOfWords(m, 4), rInv(BN_new()), r2(BN_new()), twoTo256(BN_new());
    BN_set_bit(twoTo256.get(), 256);
    ASSERT_TRUE(BN_mod_inverse(rInv.get(), twoTo256.get(), mod.get(), ctx.get()));
    ASSERT_TRUE(BN_mod_sqr(r2.get(), twoTo256.get(), mod.get(), ctx.get()));
    // Edge values: 0, 1, 2, m - 1, m - 2, single-word and half-word patterns, powers of two at the
    // prime's own word boundaries, then random values below m.
    std::vector<std::array<uint64_t, 4>> values = {
        {0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {m[0] - 1, m[1], m[2], m[3]}, {m[0] - 2, m[1], m[2], m[3]},
        {~0ull, 0, 0, 0}, {~0ull, ~0ull, 0, 0}, {~0ull, ~0ull, ~0ull, 0}, {0, 0, 0, 1ull << 63},
        {0, 0, 0, 1ull << 32}, {0, 0, 1, 0}, {0, 1ull << 32, 0, 0}, {0xFFFFFFFFull, 0, 0, 0},
        {0, 0, ~0ull, 0xFFFFFFFEull}, {~0ull, 0xFFFFFFFFull, 0, 0xFFFFFFFF00000000ull}};
    std::mt19937_64 gen(256);
    while (values.size() < 60) {
      // The shift by 0, 1 or 2 bits varies the size of the top word. Comparing that word alone is
      // stricter than needed, but it guarantees v < m.
      std::array<uint64_t, 4> v = {gen(), gen(), gen(), gen() >> (values.size() % 3)};
      if (v[3] < m[3])
        values.push_back(v);
    }
    for (const auto& x : values) {
      const Bn bx = BnOfWords(x.data(), 4);
      for (const auto& y : values) {
        TNistNumber a = {}, b = {}, r = {};
        std::copy(x.begin(), x.end(), a);
        std::copy(y.begin(), y.end(), b);
        NistMontMul(*c, r, a, b);
        const Bn by = BnOfWords(y.data(), 4), want(BN_new());
        ASSERT_TRUE(BN_mod_mul(want.get(), bx.get(), by.get(), mod.get(), ctx.get()));
        ASSERT_TRUE(BN_mod_mul(want.get(), want.get(), rInv.get(), mod.get(), ctx.get()));
        ASSERT_EQ(BN_cmp(BnOfWords(r, 4).get(), want.get()), 0)
            << std::hex << x[3] << " " << x[2] << " " << x[1] << " " << x[0] << " times " << y[3] << " " << y[2]
            << " " << y[1] << " " << y[0];
      }
      if (BN_is_zero(bx.get()))
        continue;
      // In Montgomery form the inverse of x R^-1 is x^-1 R, so the answer is x^-1 R^2.
      TNistNumber a = {}, r = {};
      std::copy(x.begin(), x.end(), a);
      NistModInverse(*c, r, a);
      const Bn want(BN_new());
      ASSERT_TRUE(BN_mod_inverse(want.get(), bx.get(), mod.get(), ctx.get()));
      ASSERT_TRUE(BN_mod_mul(want.get(), want.get(), r2.get(), mod.get(), ctx.get()));
      ASSERT_EQ(BN_cmp(BnOfWords(r, 4).get(), want.get()), 0) << "inverse of " << std::hex << x[3] << " " << x[2]
                                                               << " " << x[1] << " " << x[0];
    }
  }
}
