#include <gtest/gtest.h>

#include "Corvane.Crypto.EcCryptography.h"
#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.NistCurves.h"
#include "Corvane.Crypto.Support.h"
#include "CryptoTestText.h"

namespace {

using BI = TBigInteger;

TCorvaneCryptoECParameters Params(int index)
{
  static constexpr uint32_t Sizes[3] = {32, 48, 66};
  const TNistCurveText& t = NistCurveTexts[index];
  TCorvaneCryptoECParameters p;
  p.CurveTag = uint8_t(index + 1);
  p.CryptographyClass = &TCorvaneCryptoECCryptographyFp::CreateFrom;
  p.KeySize = Sizes[index];
  p.P = t.P;
  p.A = t.A;
  p.B = t.B;
  p.Gx = t.Gx;
  p.Gy = t.Gy;
  p.N = t.N;
  return p;
}

// A DER signature with r and s as given (big-endian magnitudes, a sign byte added when needed).
TBytes Signature(const TBytes& r, const TBytes& s)
{
  auto integer = [](TBytes v) {
    while (v.size() > 1 && v[0] == 0)
      v.erase(v.begin());
    if (v[0] & 0x80)
      v.insert(v.begin(), 0);
    TBytes out{0x02, uint8_t(v.size())};
    out.insert(out.end(), v.begin(), v.end());
    return out;
  };
  TBytes body = integer(r), si = integer(s);
  body.insert(body.end(), si.begin(), si.end());
  TBytes out{0x30};
  if (body.size() >= 128)
    out.push_back(0x81);
  out.push_back(uint8_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

TEST(EcCryptography, Wnaf)
{
  EXPECT_TRUE(ComputeWnaf(BI::CreateFromInt64(0)).empty());
  const auto d31 = ComputeWnaf(BI::CreateFromInt64(31));
  ASSERT_EQ(d31.size(), 5u);
  EXPECT_EQ(d31[0], 15);
  EXPECT_EQ(d31[4], 1);
  // Every digit is zero or odd in -15..15 and the digits add back up to the number.
  for (int64_t v : {int64_t(1), int64_t(2), int64_t(17), int64_t(255), int64_t(1000003), int64_t(0x7fffffffffff)}) {
    const auto digits = ComputeWnaf(BI::CreateFromInt64(v));
    int64_t sum = 0;
    for (size_t i = digits.size(); i-- > 0;) {
      EXPECT_TRUE(digits[i] == 0 || (digits[i] & 1)) << v;
      EXPECT_LE(std::abs(digits[i]), 15);
      sum = 2 * sum + digits[i];
    }
    EXPECT_EQ(sum, v);
  }
}

TEST(EcCryptography, SignatureDer)
{
  TBytes r, s;
  EXPECT_TRUE(DecodeEcdsaSignature(Hex("3006020101020102"), r, s));
  EXPECT_EQ(r, TBytes{1});
  EXPECT_TRUE(DecodeEcdsaSignature(Hex("300702020080020102"), r, s));
  EXPECT_EQ(r, TBytes{0x80});
  for (const char* bad : {"308106020101020102",  // long form below 128
                          "30070202000102 0102", "3007020200010201 02",
                          "300702020001020102",  // superfluous 00
                          "3006020181020102",    // negative
                          "300602010102010200",  // trailing byte
                          "3007020101020102 00", "300702010102010200",  // extra byte inside
                          "3006020101", "31060201010201 02", "30", ""}) {
    std::string h;
    for (const char* p = bad; *p; ++p)
      if (*p != ' ')
        h += *p;
    EXPECT_FALSE(DecodeEcdsaSignature(Hex(h), r, s)) << bad;
    EXPECT_TRUE(r.empty() && s.empty());
  }
}

TEST(EcCryptography, PointsAndDecoding)
{
  TCorvaneCryptoECCryptographyFp ec(Params(0));
  EXPECT_EQ(ec.FieldBitLength(), 256);
  const TBytes g = Hex("04" + std::string(NistCurveTexts[0].Gx) + std::string(NistCurveTexts[0].Gy));
  auto point = ec.DecodePoint(g, 0, int32_t(g.size()));
  EXPECT_EQ(ec.EncodePoint(point.get()), g);
  auto& pg = static_cast<TCorvaneCryptoECPointBI&>(*point);

  // Rejected encodings.
  TBytes compressed(g.begin(), g.begin() + 33);
  compressed[0] = 0x02;
  TBytes xIsP = g;
  const TBytes p = Hex(std::string(NistCurveTexts[0].P));
  std::copy(p.begin(), p.end(), xIsP.begin() + 1);
  TBytes off = g;
  off.back() ^= 1;
  TBytes zeros(65, 0);
  zeros[0] = 4;
  for (const TBytes* bad : {&compressed, &xIsP, &off, &zeros})
    EXPECT_EQ(CodeOf([&] { ec.DecodePoint(*bad, 0, int32_t(bad->size())); }),
              TCorvaneCryptoErrorCode::seInvalidEcPointFormat);
  EXPECT_EQ(CodeOf([&] { ec.DecodePoint(g, 0, 64); }), TCorvaneCryptoErrorCode::seInvalidEcPointFormat);
  EXPECT_EQ(CodeOf([&] { ec.DecodePoint(g, 1, 65); }), TCorvaneCryptoErrorCode::seInvalidEcPointFormat);
  auto inf = ec.DecodePoint(TBytes{0}, 0, 1);
  EXPECT_TRUE(static_cast<TCorvaneCryptoECPointBI&>(*inf).IsInfinity());
  EXPECT_EQ(ec.EncodePoint(inf.get()), TBytes{0});
  EXPECT_EQ(CodeOf([&] { ec.MultiplyPoint(inf.get(), nullptr); }), TCorvaneCryptoErrorCode::seInvalidInputArgs);

  // P + (-P) is infinity; P + P is 2P; 3G computed two ways agrees with the constant-time code.
  TCorvaneCryptoECPointBI neg, sum, twice;
  neg.Assign(&pg);
  ec.NegatePoint(neg);
  ec.AddPoints(pg, neg, sum);
  EXPECT_TRUE(sum.IsInfinity());
  ec.AddPoints(pg, pg, twice);
  const BI two = BI::CreateFromInt64(2), three = BI::CreateFromInt64(3);
  auto g2 = ec.MultiplyPoint(&pg, &two);
  ec.NormalizePoint(twice);
  EXPECT_TRUE(twice.IsSamePoint(g2.get()));
  auto g3 = ec.MultiplyPoint(&pg, &three);
  TBytes k3(32, 0);
  k3[31] = 3;
  EXPECT_EQ(ec.EncodePoint(g3.get()), NistPublicKey(0, k3));
  EXPECT_EQ(CodeOf([&] { ec.NormalizePoint(sum); }), TCorvaneCryptoErrorCode::sePointAtInfinity);

  // n * G is infinity; (n - 1) * G is -G.
  const BI n = BI::CreateFromText(std::string(NistCurveTexts[0].N), 16);
  auto ng = ec.MultiplyPoint(&pg, &n);
  EXPECT_TRUE(static_cast<TCorvaneCryptoECPointBI&>(*ng).IsInfinity());
  const BI nm1 = BI::Subtract(n, BI::CreateFromInt64(1));
  auto mg = ec.MultiplyPoint(&pg, &nm1);
  EXPECT_TRUE(static_cast<TCorvaneCryptoECPointBI&>(*mg).IsSamePoint(&neg));
}

TEST(EcCryptography, SignAndVerifyOnAllCurves)
{
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    TCorvaneCryptoECCryptographyFp ec(Params(index));
    const BI d = BI::CreateFromText("1F2E3D4C5B6A79881726354453627180", 16);
    TBytes dBytes;
    BI::ToBytes(d, dBytes, int32_t(ec.KeySize));
    const TBytes pub = NistPublicKey(index, dBytes);
    auto point = ec.DecodePoint(pub, 0, int32_t(pub.size()));
    for (size_t len : {20u, 66u}) {
      TBytes digest(len);
      for (size_t i = 0; i < len; ++i)
        digest[i] = uint8_t(0xA5 ^ (i * 13));
      const TBytes sig = ec.SignDigest(digest, &d);
      EXPECT_TRUE(ec.VerifyDigest(digest, sig, point.get())) << len;
      TBytes other = digest;
      other[0] ^= 0x01;
      EXPECT_FALSE(ec.VerifyDigest(other, sig, point.get())) << len;
    }
  }
}

// The variable-time multiples of the generator agree with the constant-time NIST code on scalars
// that reach every word of the field, including all-ones runs that drive the sums past p.
TEST(EcCryptography, MultiplesAgreeWithConstantTimeCode)
{
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    TCorvaneCryptoECCryptographyFp ec(Params(index));
    const size_t size = ec.KeySize;
    for (int variant = 0; variant < 3; ++variant) {
      TBytes k(size);
      for (size_t i = 0; i < size; ++i)
        k[i] = variant == 0 ? uint8_t(0x3C + 97 * i) : variant == 1 ? uint8_t(0xFF) : uint8_t(i % 7 == 0 ? 0 : 0xF0 ^ i);
      k[0] &= index == 2 ? 0x00 : 0x7F;  // below the order
      const BI scalar = BI::CreateFromBytes(k);
      auto point = ec.MultiplyPoint(ec.G.get(), &scalar);
      EXPECT_EQ(ec.EncodePoint(point.get()), NistPublicKey(index, k)) << variant;
    }
  }
}

TEST(EcCryptography, SignatureRangeAndDigestRules)
{
  TCorvaneCryptoECCryptographyFp ec(Params(0));
  const BI d = BI::CreateFromInt64(123456789);
  TBytes dBytes;
  BI::ToBytes(d, dBytes, 32);
  const TBytes pub = NistPublicKey(0, dBytes);
  auto point = ec.DecodePoint(pub, 0, int32_t(pub.size()));
  const TBytes n = Hex(std::string(NistCurveTexts[0].N));
  TBytes nm1 = n;
  nm1.back() -= 1;
  const TBytes one{1}, zero{0};
  const TBytes digest(32, 0x42);
  // r or s of 0 or N fail; N - 1 passes the range check (and then fails the equation).
  for (const auto& [r, s] : {std::pair{zero, one}, {one, zero}, {n, one}, {one, n}, {nm1, nm1}})
    EXPECT_FALSE(ec.VerifyDigest(digest, Signature(r, s), point.get()));
  // A digest that is a multiple of N (here N itself) makes u1 zero: false, no error.
  const TBytes sig = ec.SignDigest(n, &d);
  EXPECT_FALSE(ec.VerifyDigest(n, sig, point.get()));
  // A 64-byte digest is cut to its first 32 bytes.
  TBytes longDigest(64, 0x17), head(longDigest.begin(), longDigest.begin() + 32);
  longDigest[40] = 0x99;
  EXPECT_TRUE(ec.VerifyDigest(head, ec.SignDigest(longDigest, &d), point.get()));
}

TEST(EcCryptography, RefusedOperations)
{
  TCorvaneCryptoECCryptographyFp ec(Params(1));
  std::unique_ptr<TCorvaneCryptoCustomECPoint> pub;
  TBytes priv;
  try {
    ec.GenerateKeyPair(pub, priv);
    ADD_FAILURE();
  } catch (const ECorvaneCryptoError& e) {
    EXPECT_STREQ(e.what(), "Use the Corvane.Crypto facade to generate NIST EC keys");
  }
  TCorvaneCryptoECParameters odd = Params(0);
  odd.KeySize = 40;
  TCorvaneCryptoECCryptographyFp other(odd);
  const BI d = BI::CreateFromInt64(5);
  try {
    other.SignDigest(TBytes(32, 1), &d);
    ADD_FAILURE();
  } catch (const ECorvaneCryptoError& e) {
    EXPECT_STREQ(e.what(), "Unsupported ECDSA curve size");
  }
  EXPECT_EQ(CodeOf([&] { ec.SignDigest(TBytes(32, 1), nullptr); }), TCorvaneCryptoErrorCode::seInvalidInputArgs);
  // A key too large for the curve's size does not fit its bytes.
  const BI huge = BI::ShiftLeft(BI::CreateFromInt64(1), 400);
  EXPECT_EQ(CodeOf([&] { ec.SignDigest(TBytes(32, 1), &huge); }), TCorvaneCryptoErrorCode::seInvalidInputArgs);
  // Curves compare by their parameters; a copy is the same curve.
  TCorvaneCryptoECCryptographyFp p384(Params(1)), p256(Params(0));
  EXPECT_TRUE(ec.IsSameCurve(&p384));
  EXPECT_FALSE(ec.IsSameCurve(&p256));
  TCorvaneCryptoECCryptographyFp copy;
  copy.Assign(&ec);
  EXPECT_TRUE(copy.IsSameCurve(&ec));
  TCorvaneCryptoECCryptographyFp blank;
  EXPECT_THROW(blank.IsOnCurve(nullptr), ECorvaneCryptoError);
  EXPECT_EQ(CodeOf([&] { blank.PrepareModulus(); }), TCorvaneCryptoErrorCode::seEcNotInitialized);
}

// A textbook curve with a general coefficient a: y^2 = x^3 + 2x + 3 over GF(97), where (3, 6)
// has order 5 with 2P = (80, 10), 3P = (80, 87), 4P = (3, 91).
TEST(EcCryptography, GeneralCoefficientA)
{
  TCorvaneCryptoECParameters toy;
  toy.KeySize = 1;
  toy.P = "61";
  toy.A = "02";
  toy.B = "03";
  toy.Gx = "03";
  toy.Gy = "06";
  toy.N = "05";
  TCorvaneCryptoECCryptographyFp ec(toy);
  const std::pair<int, const char*> multiples[] = {{1, "040306"}, {2, "04500A"}, {3, "045057"}, {4, "04035B"}, {5, "00"},
                                                    {6, "040306"}};
  for (const auto& [k, encoded] : multiples) {
    const BI scalar = BI::CreateFromInt64(k);
    auto point = ec.MultiplyPoint(ec.G.get(), &scalar);
    EXPECT_EQ(BytesToHex(ec.EncodePoint(point.get())), encoded) << k;
  }
  // A caller's point with a coordinate that is not reduced modulo p gives the same multiples from
  // 2 on (1 * P is P itself, as given).
  const TCorvaneCryptoECPointBI unreduced(BI::CreateFromInt64(3 + 97), BI::CreateFromInt64(6), BI::CreateFromInt64(1));
  for (const auto& [k, encoded] : multiples) {
    if (k == 1)
      continue;
    const BI scalar = BI::CreateFromInt64(k);
    auto point = ec.MultiplyPoint(&unreduced, &scalar);
    EXPECT_EQ(BytesToHex(ec.EncodePoint(point.get())), encoded) << k;
  }
}
