// The public Wycheproof suites for HMAC, HKDF and RSA signature verification, run through the
// facade with every result as the files expect.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.h"
#include "JsonLite.h"
#include "TestSupport.h"
#include "CryptoTestText.h"

namespace {

}  // namespace

// Wycheproof HMAC vectors: every case as the file expects, truncated tags compared by prefix.
TEST(WycheproofTest, Hmac)
{
  WL_REQUIRE_TESTDATA("wycheproof/hmac_sha256_test.json");
  const std::pair<const char*, TCorvaneCryptoHashKind> files[] = {
      {"hmac_sha1_test.json", TCorvaneCryptoHashKind::hkSHA1},
      {"hmac_sha224_test.json", TCorvaneCryptoHashKind::hkSHA224},
      {"hmac_sha256_test.json", TCorvaneCryptoHashKind::hkSHA256},
      {"hmac_sha384_test.json", TCorvaneCryptoHashKind::hkSHA384},
      {"hmac_sha512_test.json", TCorvaneCryptoHashKind::hkSHA512},
  };
  for (const auto& [file, kind] : files) {
    const auto doc = wltest::ParseJson(wltest::ReadFileText(wltest::TestData(std::string("wycheproof/") + file)));
    int run = 0;
    for (const auto& group : doc["testGroups"].Array) {
      // The files give the tag size in bits: 128 means 16 bytes.
      const size_t tagBytes = static_cast<size_t>(group["tagSize"].Number) / 8;
      for (const auto& t : group["tests"].Array) {
        const TBytes tag = Hex(t["tag"].String);
        TBytes mac = CryptoHmac(kind, Hex(t["key"].String), Hex(t["msg"].String));
        // CryptoHmac returns the whole digest, so a 32-byte SHA-256 result is cut to 16 bytes for
        // a 128-bit tag. The min keeps resize from lengthening a short digest with zeros. A tag of
        // any other length then fails the comparison, as unequal lengths never match.
        mac.resize(std::min(mac.size(), tagBytes));
        const bool match = CryptoConstantTimeEquals(mac, tag);
        EXPECT_EQ(match, t["result"].String == "valid")
            << file << " tcId " << t["tcId"].Number << " " << t["comment"].String;
        ++run;
      }
    }
    // Comparing with the file's own total keeps the test from passing when groups or cases were
    // not found and the loops ran too few times.
    EXPECT_EQ(run, static_cast<int>(doc["numberOfTests"].Number)) << file;
  }
}

// Wycheproof HKDF vectors: the extract step is an HMAC with the salt as key.
TEST(WycheproofTest, Hkdf)
{
  WL_REQUIRE_TESTDATA("wycheproof/hkdf_sha256_test.json");
  const std::pair<const char*, TCorvaneCryptoHashKind> files[] = {
      {"hkdf_sha256_test.json", TCorvaneCryptoHashKind::hkSHA256},
      {"hkdf_sha384_test.json", TCorvaneCryptoHashKind::hkSHA384},
      {"hkdf_sha512_test.json", TCorvaneCryptoHashKind::hkSHA512},
  };
  for (const auto& [file, kind] : files) {
    const auto doc = wltest::ParseJson(wltest::ReadFileText(wltest::TestData(std::string("wycheproof/") + file)));
    int run = 0, tooLong = 0;
    for (const auto& group : doc["testGroups"].Array)
      for (const auto& t : group["tests"].Array) {
        ++run;
        const std::string id = std::string(file) + " tcId " + std::to_string(static_cast<int>(t["tcId"].Number));
        // Only the extract step is done here, with the salt as key and the input material as
        // message; the facade function under test gets the resulting key and does the expansion.
        const TBytes prk = CryptoHmac(kind, Hex(t["salt"].String), Hex(t["ikm"].String));
        const int size = static_cast<int>(t["size"].Number);
        if (t["result"].String == "valid") {
          EXPECT_EQ(CryptoHkdfExpand(kind, prk, Hex(t["info"].String), size), Hex(t["okm"].String)) << id;
        } else {
          // Every case not marked valid is taken to ask for too much output. HKDF can give at most
          // 255 digests, so with SHA-256 a size of 8160 bytes is the last one allowed and 8161
          // must throw.
          ++tooLong;
          try {
            CryptoHkdfExpand(kind, prk, Hex(t["info"].String), size);
            ADD_FAILURE() << id << ": no exception";
          } catch (const ECorvaneCryptoError& e) {
            EXPECT_STREQ(e.what(), "HKDF output is too long") << id;
          }
        }
      }
    EXPECT_EQ(run, static_cast<int>(doc["numberOfTests"].Number)) << file;
    // Without at least one such case the length limit would go untested while the test still
    // passed.
    EXPECT_GT(tooLong, 0) << file;
  }
}

namespace {

// Looks for an exact name and writes kind only when it finds one. On false the caller's variable
// keeps its old content, which in RunRsaFile is uninitialised, so the result must be checked
// before kind is used.
bool KindOf(const std::string& sha, TCorvaneCryptoHashKind& kind)
{
  static const std::pair<const char*, TCorvaneCryptoHashKind> names[] = {
      {"SHA-1", TCorvaneCryptoHashKind::hkSHA1},     {"SHA-224", TCorvaneCryptoHashKind::hkSHA224},
      {"SHA-256", TCorvaneCryptoHashKind::hkSHA256}, {"SHA-384", TCorvaneCryptoHashKind::hkSHA384},
      {"SHA-512", TCorvaneCryptoHashKind::hkSHA512},
  };
  for (const auto& [name, k] : names)
    if (sha == name) {
      kind = k;
      return true;
    }
  return false;
}

// Runs every case of an RSA signature file. "acceptable" cases may go either way and are counted;
// a group whose parameters the verifier does not offer (another MGF hash, another mask function)
// is counted and reported, never dropped silently.
void RunRsaFile(const std::string& file, TCorvaneCryptoRsaPadding padding)
{
  const auto doc = wltest::ParseJson(wltest::ReadFileText(wltest::TestData("wycheproof/" + file)));
  int run = 0, acceptedAcceptable = 0, rejectedAcceptable = 0, unsupported = 0, valid = 0;
  for (const auto& group : doc["testGroups"].Array) {
    TCorvaneCryptoHashKind kind;
    const bool pss = padding == TCorvaneCryptoRsaPadding::rpPss;
    bool supported = KindOf(group["sha"].String, kind);
    // CryptoRsaVerify takes a single hash kind, so a PSS group fits only if its mask function uses
    // the same hash as the message. PKCS #1 v1.5 has no mask function, and these fields are not
    // looked at for it.
    if (pss)
      supported = supported && group["mgf"].String == "MGF1" && group["mgfSha"].String == group["sha"].String;
    if (!supported) {
      // The whole group is added at once, so that cases run and cases skipped still sum to the
      // file's total at the end.
      unsupported += static_cast<int>(group["tests"].Size());
      continue;
    }
    const TBytes n = Hex(group["publicKey"]["modulus"].String);
    const TBytes e = Hex(group["publicKey"]["publicExponent"].String);
    // The salt length matters only for PSS and is 0 for the other padding.
    const int32_t sLen = pss ? static_cast<int32_t>(group["sLen"].Number) : 0;
    for (const auto& t : group["tests"].Array) {
      ++run;
      // The verifier expects a digest, not the message, so the hash must be the one that kind
      // names in the call below.
      const TBytes digest = CryptoHash(kind, Hex(t["msg"].String));
      const bool ok = CryptoRsaVerify(kind, padding, digest, Hex(t["sig"].String), n, e, sLen);
      const std::string& result = t["result"].String;
      if (result == "acceptable") {
        // The conditional picks one of the two counters and increments that one. The continue then
        // skips the comparison, since either outcome is allowed.
        ++(ok ? acceptedAcceptable : rejectedAcceptable);
        continue;
      }
      valid += result == "valid";
      EXPECT_EQ(ok, result == "valid") << file << " tcId " << t["tcId"].Number << " " << t["comment"].String;
    }
  }
  EXPECT_EQ(run + unsupported, static_cast<int>(doc["numberOfTests"].Number)) << file;
  // Guards against a file whose cases that ran are all meant to fail: a verifier that refuses
  // everything would pass it.
  EXPECT_GT(valid, 0) << file;
  if (unsupported > 0 || acceptedAcceptable + rejectedAcceptable > 0)
    std::printf("%s: %d cases run, %d acceptable accepted, %d acceptable refused, %d in unsupported groups\n",
                file.c_str(), run, acceptedAcceptable, rejectedAcceptable, unsupported);
  // Skipped groups fail the test, but only after the counts above have been printed, so the output
  // shows how many cases were left out.
  EXPECT_EQ(unsupported, 0) << file;
}

}  // namespace

TEST(WycheproofTest, RsaPkcs1v15Signatures)
{
  WL_REQUIRE_TESTDATA("wycheproof/rsa_signature_2048_sha256_test.json");
  // The hash in each file name plays no part in the checks: RunRsaFile reads it from the group's
  // sha field, along with the modulus and exponent.
  for (const char* f : {"rsa_signature_2048_sha256_test.json", "rsa_signature_3072_sha384_test.json",
                        "rsa_signature_4096_sha512_test.json"})
    RunRsaFile(f, TCorvaneCryptoRsaPadding::rpPkcs1v15);
}

TEST(WycheproofTest, RsaPssSignatures)
{
  WL_REQUIRE_TESTDATA("wycheproof/rsa_pss_2048_sha256_mgf1_32_test.json");
  // The salt length comes from each group's sLen field, so another file can be added without code
  // changes as long as its mask hash matches its message hash.
  for (const char* f : {"rsa_pss_2048_sha256_mgf1_32_test.json", "rsa_pss_3072_sha256_mgf1_32_test.json",
                        "rsa_pss_4096_sha512_mgf1_64_test.json"})
    RunRsaFile(f, TCorvaneCryptoRsaPadding::rpPss);
}
