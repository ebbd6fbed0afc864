// The facade's hash, HMAC, HKDF and random-byte entry points.
#include <gtest/gtest.h>

#include <string>

#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.h"
#include "CryptoTestText.h"

namespace {

// The position in this array pairs each kind with the expected digest and size at the same index
// in EmptyDigestsAndSizesByKind, so a kind added or moved here needs the same change in both lists
// and in the loop bound there.
const TCorvaneCryptoHashKind AllKinds[] = {TCorvaneCryptoHashKind::hkMD5,    TCorvaneCryptoHashKind::hkSHA1,
                                          TCorvaneCryptoHashKind::hkSHA224, TCorvaneCryptoHashKind::hkSHA256,
                                          TCorvaneCryptoHashKind::hkSHA384, TCorvaneCryptoHashKind::hkSHA512};

// Requires both the exact message and the code seInternalError. An exception of another type is
// not caught here and fails the calling test through GoogleTest. The failures are non-fatal, so
// one wrong call does not hide the calls after it.
template <typename F>
void ExpectInternalError(F f, const std::string& message)
{
  try {
    f();
    ADD_FAILURE() << "no exception, expected \"" << message << "\"";
  } catch (const ECorvaneCryptoError& e) {
    EXPECT_EQ(std::string(e.what()), message);
    EXPECT_EQ(e.Code, TCorvaneCryptoErrorCode::seInternalError);
  }
}

}  // namespace

TEST(HashFacadeTest, EmptyDigestsAndSizesByKind)
{
  // The digests are in upper case because they are compared directly with the output of
  // BytesToHex. The last entry is two adjacent literals that join into one string.
  const char* empty[] = {
      "D41D8CD98F00B204E9800998ECF8427E",
      "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709",
      "D14A028C2A3A2BC9476102BB288234C415A2B01F828EA62AC5B3E42F",
      "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855",
      "38B060A751AC96384CD9327EB1B1E36A21FDB71114BE07434C0CC7BF63F6E1DA274EDEBFE76F65FBD51AD2F14898B95B",
      "CF83E1357EEFB8BDF1542850D66D8007D620E4050B5715DC83F4A921D36CE9CE47D0D13C5D85F2B0FF8318D2877EEC2F63B931BD47417A81A"
      "538327AF927DA3E",
  };
  const int sizes[] = {16, 20, 28, 32, 48, 64};
  for (int i = 0; i < 6; ++i) {
    const auto kind = AllKinds[i];
    EXPECT_EQ(BytesToHex(CryptoHash(kind, TBytes{})), empty[i]);
    // A null pointer is accepted as long as the size is zero. With a positive size it raises, as
    // RangesAndBuffersAreChecked shows.
    EXPECT_EQ(BytesToHex(CryptoHashBuffer(kind, nullptr, 0)), empty[i]);
    EXPECT_EQ(HashDigestSize(kind), sizes[i]);
    EXPECT_EQ(TCorvaneCryptoHash(kind).GetHashSize(), sizes[i]);
    EXPECT_EQ(TCorvaneCryptoHmac(kind, TBytes{}).GetHashSize(), sizes[i]);
    EXPECT_EQ(CreateHashAlgorithm(kind)->HashSize(), sizes[i]);
    // HashAlgorithmClass returns a factory, so the second pair of parentheses creates the object
    // that is asked for its size.
    EXPECT_EQ(HashAlgorithmClass(kind)()->HashSize(), sizes[i]);

    // Empty updates change nothing; Final starts the next message at once.
    TCorvaneCryptoHash h(kind);
    h.Update(TBytes{}, 0, 0);
    h.UpdateBuffer(nullptr, 0);
    EXPECT_EQ(BytesToHex(h.Final()), empty[i]);
    h.Update(Text("abc"));
    // No reset stands between the messages. If Final left old state behind, "abc" would not match
    // the one-shot digest, and the next Final would not give the empty digest again.
    EXPECT_EQ(h.Final(), CryptoHash(kind, Text("abc")));
    EXPECT_EQ(BytesToHex(h.Final()), empty[i]);
  }
}

TEST(HashFacadeTest, RangesAndBuffersAreChecked)
{
  TCorvaneCryptoHash h(TCorvaneCryptoHashKind::hkSHA256);
  TCorvaneCryptoHmac m(TCorvaneCryptoHashKind::hkSHA256, Text("k"));
  const TBytes ten(10, 1);
  // Offset 10 in a 10-byte array is the end position and is valid with a count of 0. Offset 11 is
  // refused below even though its count is also 0.
  h.Update(ten, 10, 0);
  h.Update(ten, 0, 10);
  EXPECT_EQ(h.Final(), CryptoHash(TCorvaneCryptoHashKind::hkSHA256, ten));
  h.Update(ten, 3, 4);
  EXPECT_EQ(h.Final(), CryptoHash(TCorvaneCryptoHashKind::hkSHA256, TBytes(4, 1)));

  ExpectInternalError([&] { h.Update(ten, 11, 0); }, "Buffer range is out of bounds");
  // Offset and count each fit in ten bytes, but 5 + 6 = 11 passes the end, so the check has to
  // consider them together.
  ExpectInternalError([&] { h.Update(ten, 5, 6); }, "Buffer range is out of bounds");
  ExpectInternalError([&] { m.Update(ten, -1, 0); }, "Buffer range is out of bounds");
  ExpectInternalError([&] { h.UpdateBuffer(ten.data(), -1); }, "Buffer size must not be negative");
  ExpectInternalError([&] { m.UpdateBuffer(nullptr, 1); }, "Buffer must not be nil");
  // The size is 2^31, one more than a signed 32-bit integer holds, and the cast makes the shift
  // happen in 64 bits. The array has only ten bytes, so the size must be refused before anything
  // is read.
  ExpectInternalError([&] { h.UpdateBuffer(ten.data(), int64_t(1) << 31); }, "Buffer size exceeds the supported limit");
  ExpectInternalError([&] { CryptoHashBuffer(TCorvaneCryptoHashKind::hkSHA1, nullptr, 3); }, "Buffer must not be nil");
}

TEST(HashFacadeTest, UnsupportedKindRaisesEverywhere)
{
  const auto bad = static_cast<TCorvaneCryptoHashKind>(6);
  // 0x83 is 3 with the top bit set, and 3 is the number that selects SHA-256 in the CryptoHmacEx
  // call further down. Code that masked off the high bits would wrongly accept it.
  const auto top = static_cast<TCorvaneCryptoHashKind>(0x83);
  for (auto kind : {bad, top}) {
    const std::string msg = "Unsupported hash algorithm";
    ExpectInternalError([&] { TCorvaneCryptoHash h(kind); }, msg);
    ExpectInternalError([&] { TCorvaneCryptoHmac m(kind, Text("k")); }, msg);
    ExpectInternalError([&] { CryptoHash(kind, TBytes{}); }, msg);
    ExpectInternalError([&] { CryptoHashBuffer(kind, nullptr, 0); }, msg);
    ExpectInternalError([&] { CryptoHmac(kind, TBytes{}, TBytes{}); }, msg);
    ExpectInternalError([&] { CryptoHmacEx(static_cast<uint8_t>(kind), TBytes{}, TBytes{}); }, msg);
    // A request for zero bytes still raises, so the kind has to be checked before the empty result
    // is returned.
    ExpectInternalError([&] { CryptoHkdfExpand(kind, TBytes(32), TBytes{}, 0); }, msg);
    ExpectInternalError([&] { CreateHashAlgorithm(kind); }, msg);
    // The lookup itself must raise. The returned factory is never called here.
    ExpectInternalError([&] { HashAlgorithmClass(kind); }, msg);
    ExpectInternalError([&] { HashDigestSize(kind); }, msg);
  }
}

TEST(HashFacadeTest, HmacObjectResetsAndFollowsOn)
{
  const TBytes key = Text("Jefe");
  const TBytes want = Hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");  // RFC 4231 case 2
  TCorvaneCryptoHmac m(TCorvaneCryptoHashKind::hkSHA256, key);
  m.Update(Text("abandoned part"));
  // Reset drops the absorbed text but keeps the key, since the next MAC must equal the published
  // value without the key being given again.
  m.Reset();
  m.Update(Text("what do ya "));
  // 17 is the length of the text without its terminating zero. Together with the Update before it,
  // this makes up the full message of the one-shot calls below.
  m.UpdateBuffer("want for nothing?", 17);
  EXPECT_EQ(m.Final(), want);
  m.Update(Text("what do ya want for nothing?"));
  EXPECT_EQ(m.Final(), want);
  EXPECT_EQ(CryptoHmac(TCorvaneCryptoHashKind::hkSHA256, key, Text("what do ya want for nothing?")), want);
  // CryptoHmacEx takes the kind as a plain number: 3 selects SHA-256 and 0 selects MD5, so the
  // numeric order of the kinds is part of its contract.
  EXPECT_EQ(CryptoHmacEx(3, key, Text("what do ya want for nothing?")), want);
  EXPECT_EQ(BytesToHex(CryptoHmacEx(0, key, Text("what do ya want for nothing?"))),
            "750C783E6AB0B503EAA86E310A5DB738");
}

TEST(HashFacadeTest, HkdfRfc5869AndLimits)
{
  struct Case {
    TBytes Ikm, Salt, Info;
    int L;
    const char* Prk;
    const char* Okm;
  };
  // Both ends are included, so range(0, 12) gives 13 bytes. The counter is an int because a
  // uint8_t would wrap from 255 to 0 and range(0xB0, 0xFF) would never end.
  auto range = [](int from, int to) {
    TBytes b;
    for (int i = from; i <= to; ++i)
      b.push_back(static_cast<uint8_t>(i));
    return b;
  };
  // The lengths are not multiples of the 32-byte digest: 42 takes one full block and 10 bytes of a
  // second, while 82 takes two full blocks and 18 bytes of a third.
  const Case cases[] = {
      {TBytes(22, 0x0B), range(0, 12), range(0xF0, 0xF9), 42,
       "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {range(0, 0x4F), range(0x60, 0xAF), range(0xB0, 0xFF), 82,
       "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f09b8"
       "367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {TBytes(22, 0x0B), TBytes{}, TBytes{}, 42, "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  const auto sha256 = TCorvaneCryptoHashKind::hkSHA256;
  for (const auto& c : cases) {
    // The extract step of HKDF is an HMAC with the salt as key and the input key material as
    // message. An empty salt needs no special case, because HMAC pads a short key with zeros.
    const TBytes prk = CryptoHmac(sha256, c.Salt, c.Ikm);
    EXPECT_EQ(prk, Hex(c.Prk));
    EXPECT_EQ(CryptoHkdfExpand(sha256, prk, c.Info, c.L), Hex(c.Okm));
  }

  const TBytes prk(32, 7);
  EXPECT_TRUE(CryptoHkdfExpand(sha256, prk, TBytes{}, 0).empty());
  // HKDF numbers its blocks with one byte starting at 1, so the longest output is 255 blocks, here
  // 255 * 32 = 8160 bytes.
  const TBytes longest = CryptoHkdfExpand(sha256, prk, Text("info"), 8160);
  ASSERT_EQ(longest.size(), 8160u);
  // The output is a prefix-stable stream: a shorter request is a prefix of a longer one.
  EXPECT_EQ(TBytes(longest.begin(), longest.begin() + 100), CryptoHkdfExpand(sha256, prk, Text("info"), 100));
  ExpectInternalError([&] { CryptoHkdfExpand(sha256, prk, TBytes{}, 8161); }, "HKDF output is too long");
  // The limit follows the digest size: SHA-512 allows 255 * 64 = 16320 bytes, and this asks for
  // one more.
  ExpectInternalError([&] { CryptoHkdfExpand(TCorvaneCryptoHashKind::hkSHA512, prk, TBytes{}, 255 * 64 + 1); },
                    "HKDF output is too long");
  ExpectInternalError([&] { CryptoHkdfExpand(sha256, prk, TBytes{}, -1); }, "HKDF output length must not be negative");
}

TEST(HashFacadeTest, RandomBytes)
{
  EXPECT_TRUE(CryptoRandomBytes(0).empty());
  ExpectInternalError([] { CryptoRandomBytes(-1); }, "Random byte count must not be negative");
  const TBytes a = CryptoRandomBytes(32), b = CryptoRandomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  // Two independent 32-byte draws are equal with a chance of 1 in 2^256, so a failure here means
  // that the generator repeats itself.
  EXPECT_NE(a, b);
}
