/*
 * Checks THMAC over the MD5, SHA-1 and SHA-2 classes against the RFC 2202 and RFC 4231 vectors,
 * then against MACs derived from the plain hash. A THMAC is built from a hash class factory and a
 * key, and computes MACs with the same calls as a hash object: ComputeHash for a whole message, or
 * TransformFinalBlock followed by HashValue. The key stays with the object, so it can serve
 * several messages in turn. Two key rules get their own test: a key of up to one block is used as
 * it is, and a longer one is replaced by its digest.
 */
#include "Corvane.Crypto.Hmac.h"

#include <gtest/gtest.h>

#include <string>

#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.Hash.h"
#include "Corvane.Crypto.h"
#include "CryptoTestText.h"

namespace {

TBytes Fill(uint8_t b, size_t n) { return TBytes(n, b); }
TBytes Counting(uint8_t from, uint8_t to)
{
  // Both ends are included, so Counting(1, 25) gives the 25 bytes 0x01 to 0x19. The int counter
  // lets an upper end of 255 terminate.
  TBytes out;
  for (int i = from; i <= to; ++i)
    out.push_back(static_cast<uint8_t>(i));
  return out;
}

// The length of Mac decides how many leading bytes of the result are compared. Name appears only
// in failure messages.
struct TMacCase {
  THashAlgorithmClass Class;
  TBytes Key;
  TBytes Data;
  const char* Mac;  // may be a prefix (truncated test cases)
  const char* Name;
};

}  // namespace

TEST(HmacTest, Rfc2202AndRfc4231)
{
  const std::string keyFirst = "Test Using Larger Than Block-Size Key - Hash Key First";
  const std::string largeData =
      "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be hashed "
      "before being used by the HMAC algorithm.";
  // The order must match the columns of rfc4231 below, because the same index h picks the class
  // and its expected MAC.
  const THashAlgorithmClass sha2[4] = {&THash_SHA2_224::Create, &THash_SHA2_256::Create, &THash_SHA2_384::Create,
                                       &THash_SHA2_512::Create};
  // The list is not const because the RFC 4231 cases are appended further down. In the RFC 2202
  // rows, the 80-byte keys exceed the 64-byte block of MD5 and SHA-1 and so go through key
  // hashing.
  std::vector<TMacCase> cases = {
      // RFC 2202, HMAC-MD5
      {&THash_MD5::Create, Fill(0x0B, 16), Text("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d", "2202 md5 1"},
      {&THash_MD5::Create, Text("Jefe"), Text("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738",
       "2202 md5 2"},
      {&THash_MD5::Create, Fill(0xAA, 16), Fill(0xDD, 50), "56be34521d144c88dbb8c733f0e8b3f6", "2202 md5 3"},
      {&THash_MD5::Create, Counting(1, 25), Fill(0xCD, 50), "697eaf0aca3a3aea3a75164746ffaa79", "2202 md5 4"},
      {&THash_MD5::Create, Fill(0x0C, 16), Text("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c",
       "2202 md5 5"},
      {&THash_MD5::Create, Fill(0xAA, 80), Text(keyFirst), "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd", "2202 md5 6"},
      {&THash_MD5::Create, Fill(0xAA, 80),
       Text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "6f630fad67cda0ee1fb1f562db3aa53e", "2202 md5 7"},
      // RFC 2202, HMAC-SHA-1
      {&THash_SHA1::Create, Fill(0x0B, 20), Text("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00", "2202 sha1 1"},
      {&THash_SHA1::Create, Text("Jefe"), Text("what do ya want for nothing?"),
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79", "2202 sha1 2"},
      {&THash_SHA1::Create, Fill(0xAA, 20), Fill(0xDD, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3", "2202 sha1 3"},
      {&THash_SHA1::Create, Counting(1, 25), Fill(0xCD, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da", "2202 sha1 4"},
      {&THash_SHA1::Create, Fill(0x0C, 20), Text("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04",
       "2202 sha1 5"},
      {&THash_SHA1::Create, Fill(0xAA, 80), Text(keyFirst), "aa4ae5e15272d00e95705637ce8a3b55ed402112", "2202 sha1 6"},
      {&THash_SHA1::Create, Fill(0xAA, 80),
       Text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91", "2202 sha1 7"},
  };
  // RFC 4231 test cases 1 to 7, for SHA-224, -256, -384 and -512 in that order.
  const char* rfc4231[7][4] = {
      {"896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
       "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702"
       "e696c203a126854"},
      {"a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b6"
       "36e070a38bce737"},
      {"7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea",
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
       "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27",
       "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee894267"
       "4278859e13292fb"},
      {"6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a",
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
       "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb",
       "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de"
       "2adebeb10a298dd"},
      {"0e2aea68a90c8d37c988bcdb9fca6fa8", "a3b6167473100ee06e0c796c2955552b", "3abf34c3503b2a23a46efc619baef897",
       "415fad6271580a531d4179bc891d87a6"},
      {"95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
       "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8"
       "b915a985d786598"},
      {"3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
       "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e",
       "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de044606"
       "5c97440fa8c6a58"},
  };
  // Row t of keys, data and rfc4231 together forms one test case. The 131-byte keys are longer
  // than the 128-byte block of SHA-384 and SHA-512 as well as the 64-byte block of the other two,
  // so one key tests key hashing in the four classes.
  const TBytes keys[7] = {Fill(0x0B, 20), Text("Jefe"), Fill(0xAA, 20), Counting(1, 25),
                          Fill(0x0C, 20), Fill(0xAA, 131), Fill(0xAA, 131)};
  const TBytes data[7] = {Text("Hi There"), Text("what do ya want for nothing?"), Fill(0xDD, 50), Fill(0xCD, 50),
                          Text("Test With Truncation"), Text(keyFirst), Text(largeData)};
  // This adds 7 * 4 = 28 cases to the 14 listed above. They share one name, which is why the
  // failure message below also gives the key length.
  for (int t = 0; t < 7; ++t)
    for (int h = 0; h < 4; ++h)
      cases.push_back({sha2[h], keys[t], data[t], rfc4231[t][h], "4231"});

  for (const auto& c : cases) {
    THMAC mac(c.Class, c.Key);
    const TBytes want = HexToBytes(c.Mac);
    TBytes got = mac.ComputeHash(c.Data);
    // Test case 5 of RFC 4231 publishes only 16 bytes, so a 32-byte SHA-256 result is cut to 16
    // before the comparison. Taking the smaller size keeps resize from padding a result that is
    // too short with zeros, and such a result then fails on its length.
    got.resize(std::min(got.size(), want.size()));
    EXPECT_EQ(got, want) << c.Name << " key " << c.Key.size() << " bytes";
  }
}

TEST(HmacTest, MissingHashClassIsRejected)
{
  try {
    // The constructor itself has to raise, before any message is given. FAIL is reached only if it
    // accepts the null class.
    THMAC mac(nullptr, Text("key"));
    FAIL() << "no exception";
  } catch (const ECorvaneCryptoError& e) {
    EXPECT_EQ(e.Code, TCorvaneCryptoErrorCode::seInvalidInputArgs);
    EXPECT_STREQ(e.what(), "One or more input arguments are invalid");
  }
}

TEST(HmacTest, KeyAtTheBlockSizeIsUsedDirectlyOneMoreIsHashed)
{
  // A key of exactly one block and the same key hashed give different MACs; a key one byte
  // longer gives the MAC of its own digest used as key.
  struct Case {
    THashAlgorithmClass Class;
    // Block is the block size of the hash in bytes, not its digest size. SHA-512 has a 128-byte
    // block and the other two have 64.
    size_t Block;
  } cases[] = {{&THash_SHA2_256::Create, 64}, {&THash_SHA2_512::Create, 128}, {&THash_SHA1::Create, 64}};
  const TBytes msg = Text("message");
  for (const auto& c : cases) {
    // The bytes follow i * 7 + 1 modulo 256. As 7 is odd, no value repeats within 128 bytes, so a
    // key that was cut, shifted or reordered would give a different MAC.
    TBytes exact(c.Block);
    for (size_t i = 0; i < exact.size(); ++i)
      exact[i] = static_cast<uint8_t>(i * 7 + 1);
    TBytes longer = exact;
    // One more byte makes the key 65 or 129 bytes long, the shortest that must be hashed.
    longer.push_back(0x55);

    const TBytes macExact = THMAC(c.Class, exact).ComputeHash(msg);
    const TBytes exactDigest = c.Class()->ComputeHash(exact);
    // If a key of exactly one block were hashed too, as happens when the length test uses >= in
    // place of >, both sides would be equal. This line catches that off-by-one error.
    EXPECT_NE(macExact, THMAC(c.Class, exactDigest).ComputeHash(msg));

    const TBytes longerDigest = c.Class()->ComputeHash(longer);
    // The digests have 32, 64 and 20 bytes, each shorter than its block, so the right-hand side
    // uses the digest directly as key. Equality shows that the left-hand side reduced the long key
    // to the same value.
    EXPECT_EQ(THMAC(c.Class, longer).ComputeHash(msg), THMAC(c.Class, longerDigest).ComputeHash(msg));
  }
}

TEST(HmacTest, EmptyKeyEmptyMessageAndReuse)
{
  // The empty key gives pads of 0x36 and 0x5C only: HMAC = H(0x5C*64 || H(0x36*64 || m)).
  auto sha = THash_SHA2_256::Create();
  // The key is padded with zeros to a full block and then XORed with the pad bytes, so an empty
  // key leaves the pads themselves. The message is empty too, which makes these 64 bytes the whole
  // input of the inner hash.
  TBytes inner(64, 0x36);
  const TBytes innerDigest = sha->ComputeHash(inner);
  TBytes outer(64, 0x5C);
  // The outer input is 64 pad bytes followed by the 32-byte inner digest, 96 bytes in total.
  outer.insert(outer.end(), innerDigest.begin(), innerDigest.end());
  const TBytes expectedEmpty = sha->ComputeHash(outer);

  THMAC mac(&THash_SHA2_256::Create, TBytes{});
  EXPECT_EQ(mac.HashSize(), 32);
  // The expected value was built with the plain hash alone, so this does not compare THMAC with
  // itself.
  EXPECT_EQ(mac.ComputeHash(TBytes{}), expectedEmpty);
  // The finishing step alone, straight after Initialize, still absorbs the inner pad.
  mac.TransformFinalBlock(nullptr, 0, 0);
  EXPECT_EQ(mac.HashValue(), expectedEmpty);
  mac.Initialize();

  // Two messages one after the other on one object equal two fresh objects.
  const TBytes key = Text("key");
  THMAC reused(&THash_SHA2_384::Create, key);
  const TBytes a = reused.ComputeHash(Text("first"));
  // No Initialize separates the two messages. The first call must finish the outer hash and
  // prepare the inner one again, or this MAC would differ from that of the fresh object below.
  const TBytes b = reused.ComputeHash(Text("second"));
  EXPECT_EQ(a, THMAC(&THash_SHA2_384::Create, key).ComputeHash(Text("first")));
  EXPECT_EQ(b, THMAC(&THash_SHA2_384::Create, key).ComputeHash(Text("second")));
  // The size is that of the underlying hash, 48 bytes for SHA-384, and does not change after use.
  EXPECT_EQ(reused.HashSize(), 48);
}
