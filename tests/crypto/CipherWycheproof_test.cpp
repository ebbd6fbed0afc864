// The Wycheproof suites for AES-GCM, AES-CBC with PKCS#5 padding and ChaCha20-Poly1305, run
// through the cipher facade with every result as the files expect. IV sizes the facade refuses
// (GCM and ChaCha20-Poly1305 take 96-bit nonces only) must raise.
#include <gtest/gtest.h>

#include <string>

#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.h"
#include "JsonLite.h"
#include "TestSupport.h"
#include "CryptoTestText.h"

namespace {

using K = TCorvaneCryptoCipherKind;
using M = TCorvaneCryptoCipherMode;

wltest::JsonValue Load(const std::string& file)
{
  return wltest::ParseJson(wltest::ReadFileText(wltest::TestData("wycheproof/" + file)));
}

// Totals for one file. refusedNonce is a part of run, not an addition to it, so run - refusedNonce
// is the number of cases that went through real decryption.
struct Counts {
  int run = 0;
  int refusedNonce = 0;
};

// Opens each vector and compares the outcome with the file's verdict, then seals the valid ones
// and compares ciphertext and tag. A new cipher is built per vector because the key changes.
Counts RunAead(const std::string& file, K kind)
{
  Counts counts;
  const auto doc = Load(file);
  for (const auto& group : doc["testGroups"].Array) {
    for (const auto& t : group["tests"].Array) {
      ++counts.run;
      const std::string id = file + " tcId " + std::to_string(static_cast<int>(t["tcId"].Number)) + " " +
                             t["comment"].String;
      TCorvaneCryptoCipher cipher(kind, M::cmAEAD, Hex(t["key"].String));
      const TBytes iv = Hex(t["iv"].String), aad = Hex(t["aad"].String), msg = Hex(t["msg"].String);
      const TBytes ct = Hex(t["ct"].String), tag = Hex(t["tag"].String);
      const bool valid = t["result"].String == "valid";
      TBytes plain{0xEE}, sealed, sealedTag;
      // For these sizes the file's verdict is not consulted: even a vector marked valid must raise
      // in both directions. Open must also have emptied plain, which went in holding 0xEE, before
      // it threw.
      if (iv.size() != 12) {
        ++counts.refusedNonce;
        EXPECT_THROW(cipher.Open(ct, iv, aad, tag, plain), ECorvaneCryptoError) << id;
        EXPECT_TRUE(plain.empty()) << id;
        EXPECT_THROW(cipher.Seal(msg, iv, aad, sealed, sealedTag), ECorvaneCryptoError) << id;
        continue;
      }
      const bool opened = cipher.Open(ct, iv, aad, tag, plain);
      EXPECT_EQ(opened, valid) << id;
      if (opened) {
        EXPECT_EQ(plain, msg) << id;
      } else {
        EXPECT_TRUE(plain.empty()) << id;
      }
      // Only valid vectors are sealed again, since an invalid one may carry a deliberately altered
      // ciphertext or tag that Seal could not reproduce.
      if (valid) {
        cipher.Seal(msg, iv, aad, sealed, sealedTag);
        EXPECT_EQ(sealed, ct) << id;
        EXPECT_EQ(sealedTag, tag) << id;
      }
    }
  }
  // Guards against cases being lost while the JSON is read, which would otherwise pass unnoticed.
  EXPECT_EQ(counts.run, static_cast<int>(doc["numberOfTests"].Number)) << file;
  return counts;
}

TEST(CipherWycheproof, AesGcm)
{
  WL_REQUIRE_TESTDATA("wycheproof/aes_gcm_test.json");
  const Counts c = RunAead("aes_gcm_test.json", K::ckAES);
  RecordProperty("refused_nonce_sizes", c.refusedNonce);
  // Requires a minimum of fully checked cases, so the test cannot pass on refused nonces alone.
  EXPECT_GT(c.run - c.refusedNonce, 150);
}

TEST(CipherWycheproof, ChaCha20Poly1305)
{
  WL_REQUIRE_TESTDATA("wycheproof/chacha20_poly1305_test.json");
  const Counts c = RunAead("chacha20_poly1305_test.json", K::ckChaCha20Poly1305);
  RecordProperty("refused_nonce_sizes", c.refusedNonce);
  EXPECT_GT(c.run - c.refusedNonce, 300);
}

// The facade never pads: the test strips and adds PKCS#5 padding itself. A ciphertext whose
// padding is malformed after decryption is the file's "invalid".
TEST(CipherWycheproof, AesCbcPkcs5)
{
  WL_REQUIRE_TESTDATA("wycheproof/aes_cbc_pkcs5_test.json");
  const auto doc = Load("aes_cbc_pkcs5_test.json");
  int run = 0;
  for (const auto& group : doc["testGroups"].Array) {
    for (const auto& t : group["tests"].Array) {
      ++run;
      const std::string id = "tcId " + std::to_string(static_cast<int>(t["tcId"].Number)) + " " + t["comment"].String;
      TCorvaneCryptoCipher cipher(K::ckAES, M::cmCBC, Hex(t["key"].String));
      const TBytes iv = Hex(t["iv"].String), msg = Hex(t["msg"].String), ct = Hex(t["ct"].String);
      bool unpadded = false;
      TBytes plain;
      try {
        plain = cipher.Decrypt(ct, iv);
        // The last byte states the padding length. Empty plaintext gives 0, which the range check
        // below rejects before anything is indexed.
        const size_t pad = plain.empty() ? 0 : plain.back();
        unpadded = pad >= 1 && pad <= 16 && pad <= plain.size();
        // Walks back from the end and stops at the first mismatch: an ending of 03 03 03 passes
        // with pad 3, while 02 03 03 fails on the third byte.
        for (size_t i = 0; unpadded && i < pad; ++i)
          unpadded = plain[plain.size() - 1 - i] == pad;
        if (unpadded)
          plain.resize(plain.size() - pad);
      } catch (const ECorvaneCryptoError&) {
        // A refused ciphertext, such as one that is not whole blocks, counts as invalid just like
        // bad padding.
        unpadded = false;
      }
      const bool valid = t["result"].String == "valid";
      EXPECT_EQ(unpadded, valid) << id;
      if (valid) {
        EXPECT_EQ(plain, msg) << id;
        TBytes padded = msg;
        // Adds 1 to 16 bytes, never none: a 13-byte message gets three bytes of 03, and a 16-byte
        // one gets a whole extra block of 0x10.
        padded.insert(padded.end(), 16 - msg.size() % 16, static_cast<uint8_t>(16 - msg.size() % 16));
        EXPECT_EQ(cipher.Encrypt(padded, iv), ct) << id;
      }
    }
  }
  EXPECT_EQ(run, static_cast<int>(doc["numberOfTests"].Number));
}

}  // namespace
