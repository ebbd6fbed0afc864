// The backend's routine choices and the accelerated routines against the portable code: every
// processor variant this machine can stand for (its own features, without AVX2, without
// anything) must give the same bytes, and each routine the processor can run must have run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "BackendTestHooks.h"
#include "Corvane.Crypto.Cipher.h"
#include "Corvane.Crypto.Hash.h"
#include "Corvane.Crypto.h"

namespace {

// The whole test program runs under the profile of WARDLIGHT_TEST_CRYPTO_FEATURES, so that
// CTest can repeat the vector suites with acceleration forced off (see CMakeLists.txt).
class TFeatureProfileEnvironment : public ::testing::Environment {
public:
  // Runs once before the first test. An unset or empty variable leaves the backend on its own
  // detection. A name that TestFeatureProfile does not know changes no feature, so it gives the
  // detected set.
  void SetUp() override
  {
    const char* name = std::getenv("WARDLIGHT_TEST_CRYPTO_FEATURES");
    if (name != nullptr && *name != '\0') {
      const TCryptoCpuFeatures f = TestFeatureProfile(name, GetCpuFeatures());
      CryptoBackendTestSetFeatures(&f);
      std::cout << "crypto backend features forced to profile \"" << name << "\"\n";
    }
  }
};
// Registration happens during static initialisation, before the tests are run. GoogleTest takes
// ownership of the object, so nothing here deletes it, and the pointer is kept only to give the
// call a place to run.
[[maybe_unused]] ::testing::Environment* const ProfileEnvironment =
    ::testing::AddGlobalTestEnvironment(new TFeatureProfileEnvironment);

// Restores the program-wide profile after a test that changes the features.
class BackendTest : public ::testing::Test {
protected:
  // GoogleTest calls this even after a failed ASSERT, so a test that stops halfway cannot leave
  // counting on or a narrowed feature set for the next one. The profile is worked out again from
  // the variable, because a plain return to the detected features would undo a forced "none" run.
  void TearDown() override
  {
    CryptoBackendTestCounting(false);
    const char* name = std::getenv("WARDLIGHT_TEST_CRYPTO_FEATURES");
    const TCryptoCpuFeatures f = TestFeatureProfile(name, GetCpuFeatures());
    CryptoBackendTestSetFeatures(&f);
  }
  // Must come before the ciphers and hashes under test are created and keyed, since the choice
  // takes effect for objects set up afterwards.
  static void Use(const TCryptoCpuFeatures& f) { CryptoBackendTestSetFeatures(&f); }
};

#if defined(__x86_64__) && !defined(WARDLIGHT_PORTABLE_CRYPTO)
// False in a portable build and on other processors. The tests then expect null routines, kind 0
// and zero run counts whatever the features say.
constexpr bool Accelerated = true;
#else
constexpr bool Accelerated = false;
#endif

// Works on invented feature sets and only compares the returned pointers with null. No routine is
// called, so rows that claim AVX2 can be checked on a processor without it.
TEST_F(BackendTest, SelectorsFollowTheFeatures)
{
  TCryptoCpuFeatures all{};
  all.HasSSE2 = all.HasSSSE3 = all.HasSSE41 = all.HasAESNI = all.HasPCLMULQDQ = all.HasSHA = all.HasAVX2 =
      all.HasBMI2 = true;
  // One row: an edit applied to a copy of the full feature set, and what the selectors should then
  // offer in an accelerated build. The sha1 flag stands for SHA-256 too, as both need the same
  // features. In kind, 2 is the eight-lane AVX2 code, 1 the four-lane SSE2 code and 0 the portable
  // code.
  struct Case {
    const char* name;
    std::function<void(TCryptoCpuFeatures&)> change;
    bool aes, ghash, sha1, sha512;
    int kind;
  };
  // Most rows remove one feature, to show which selectors depend on it. "no SSE2" removes AVX2 as
  // well, so that kind drops to 0, and SHA-512 goes with it because it needs AVX2 and BMI2
  // together.
  const Case cases[] = {
      {"all", [](TCryptoCpuFeatures&) {}, true, true, true, true, 2},
      {"no AVX2", [](TCryptoCpuFeatures& f) { f.HasAVX2 = false; }, true, true, true, false, 1},
      {"no BMI2", [](TCryptoCpuFeatures& f) { f.HasBMI2 = false; }, true, true, true, false, 2},
      {"no SSE2", [](TCryptoCpuFeatures& f) { f.HasSSE2 = f.HasAVX2 = false; }, true, true, true, false, 0},
      {"no SSSE3", [](TCryptoCpuFeatures& f) { f.HasSSSE3 = false; }, true, true, false, true, 2},
      {"no SSE4.1", [](TCryptoCpuFeatures& f) { f.HasSSE41 = false; }, true, true, false, true, 2},
      {"no SHA", [](TCryptoCpuFeatures& f) { f.HasSHA = false; }, true, true, false, true, 2},
      {"no AES-NI", [](TCryptoCpuFeatures& f) { f.HasAESNI = false; }, false, true, true, true, 2},
      {"no PCLMULQDQ", [](TCryptoCpuFeatures& f) { f.HasPCLMULQDQ = false; }, true, false, true, true, 2},
      {"nothing", [](TCryptoCpuFeatures& f) { f = TCryptoCpuFeatures{}; }, false, false, false, false, 0},
  };
  for (const Case& c : cases) {
    TCryptoCpuFeatures f = all;
    c.change(f);
    Use(f);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetBackendCpuFeatures().HasAVX2, f.HasAVX2);
    EXPECT_EQ(GetAesEncryptRoutine() != nullptr, Accelerated && c.aes);
    EXPECT_EQ(GetAesDecryptRoutine() != nullptr, Accelerated && c.aes);
    EXPECT_EQ(GetGhashRoutine() != nullptr, Accelerated && c.ghash);
    EXPECT_EQ(GetAesGcmCtrRoutine() != nullptr, Accelerated && c.aes);
    // The many-block GHASH needs SSSE3 on top of PCLMULQDQ. In the "no SSSE3" row the single-block
    // routine is therefore still offered while this one is null.
    EXPECT_EQ(GetGhashBlocksRoutine() != nullptr, Accelerated && c.ghash && f.HasSSSE3);
    EXPECT_EQ(GetSha1Routine() != nullptr, Accelerated && c.sha1);
    EXPECT_EQ(GetSha256Routine() != nullptr, Accelerated && c.sha1);
    EXPECT_EQ(GetSha512Routine() != nullptr, Accelerated && c.sha512);
    const int kind = Accelerated ? c.kind : 0;
    EXPECT_EQ(GetChaChaKind(), kind);
    EXPECT_EQ(GetPoly1305Kind(), kind);
    EXPECT_EQ(GetChaChaBlockRoutine() != nullptr, kind != 0);
    // Starts at a value no selector should give, so the test notices if lanes is left unwritten
    // when the result is null. Lanes must then be 0.
    int32_t lanes = -1;
    EXPECT_EQ(GetChaChaBulkRoutine(lanes) != nullptr, kind != 0);
    EXPECT_EQ(lanes, kind == 2 ? 8 : kind == 1 ? 4 : 0);
  }
}

// Repeatable test bytes, different for each seed. Since 13 * 256 is a multiple of 256, the i * 13
// term alone would repeat every 256 bytes; i >> 8 shifts each later run. With seed 3, byte 0 is 21
// and byte 256 is 22, so a routine that reads the wrong block gives a different result.
TBytes Pattern(size_t n, uint8_t seed)
{
  TBytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>(seed * 7 + i * 13 + (i >> 8));
  return b;
}

// Values on and beside the 16-byte AES block, the 64-byte block of SHA-256 and ChaCha20 and the
// 128-byte block of SHA-512. 111 and 112 lie on either side of the point where SHA-512 padding
// needs another block.
const int Lengths[] = {0, 1, 15, 16, 63, 64, 65, 111, 112, 127, 128, 255, 256, 257, 1000, 4099};
// No associated data, a partial block, one whole block, and a block with one byte over.
const int AadLengths[] = {0, 1, 16, 17};

// Every output of the accelerated consumers for one feature profile, by a readable name.
std::map<std::string, TBytes> Outputs()
{
  // The names must come out the same under every profile, because the caller matches results by
  // name. A second write under one name replaces the first.
  std::map<std::string, TBytes> out;
  // Hashes, whole and in uneven pieces (single buffered blocks and runs of whole blocks).
  for (int k = 0; k <= 5; ++k) {
    const auto kind = static_cast<TCorvaneCryptoHashKind>(k);
    for (int len : Lengths) {
      const TBytes data = Pattern(static_cast<size_t>(len), static_cast<uint8_t>(k));
      const std::string name = "hash" + std::to_string(k) + "/" + std::to_string(len);
      out[name] = CryptoHash(kind, data);
      auto h = CreateHashAlgorithm(kind);
      int done = 0;
      // Piece sizes run 1, 4, 13, 40, 121, 364 and so on, with the last one cut to what is left.
      // For 64 bytes the pieces are 1, 4, 13, 40 and 6, so block boundaries fall inside pieces and
      // later pieces span several blocks.
      for (int piece = 1; done < len; piece = piece * 3 + 1) {
        const int n = std::min(piece, len - done);
        h->TransformBlock(data.data(), done, n);
        done += n;
      }
      // All data has gone in already, so the final call adds none and only completes the hash. For
      // length 0 it is the only call.
      h->TransformFinalBlock(data.data(), 0, 0);
      out[name + "/pieces"] = h->HashValue();
    }
  }
  // AES in every mode and key size; decryption must give the plaintext back.
  for (size_t keyLength : {16u, 24u, 32u}) {
    const TBytes key = Pattern(keyLength, static_cast<uint8_t>(keyLength));
    for (TSymmetricMode mode : {TSymmetricMode::smECB, TSymmetricMode::smCBC, TSymmetricMode::smCTR,
                                TSymmetricMode::smGCM}) {
      for (int len : Lengths) {
        for (int aadLen : AadLengths) {
          if (mode != TSymmetricMode::smGCM && aadLen > 0)
            continue;
          // ECB takes whole blocks only, so 4099 becomes 4096 and 1 becomes 0. Several lengths
          // then share a name, but their plaintext is equal too, so the overwritten entry loses
          // nothing.
          const int n = mode == TSymmetricMode::smECB ? len - len % 16 : len;
          const TBytes plain = Pattern(static_cast<size_t>(n), 3);
          const TBytes iv = Pattern(mode == TSymmetricMode::smGCM ? 12 : 16, 5);
          const TBytes aad = Pattern(static_cast<size_t>(aadLen), 9);
          TCipher_Rijndael aes;
          aes.SetMode(mode);
          aes.SetKey(key);
          aes.SetIVBytes(iv);
          aes.SetAuthenticatedData(aad);
          // The cipher works in place, so the plaintext is kept apart for the comparison after
          // decryption.
          TBytes data = plain;
          aes.EncryptBuffer(data.data(), n);
          const std::string name = "aes" + std::to_string(keyLength) + "/" +
                                   std::to_string(static_cast<int>(mode)) + "/" + std::to_string(n) + "/" +
                                   std::to_string(aadLen);
          out[name] = data;
          if (mode == TSymmetricMode::smGCM) {
            out[name + "/tag"] = aes.GetTag();
            // The tag just made is handed back as the expected one before decryption starts. The
            // associated data is not set again and has to carry over from the encryption.
            aes.SetExpectedTag(aes.GetTag(), 0, 16);
          }
          aes.SetIVBytes(iv);
          aes.DecryptBuffer(data.data(), n);
          EXPECT_EQ(data, plain) << name;
        }
      }
    }
  }
  // ChaCha20-Poly1305 as AEAD and as the raw stream.
  const TBytes key = Pattern(32, 11);
  const TBytes nonce = Pattern(12, 12);
  for (int len : Lengths) {
    for (int aadLen : AadLengths) {
      TCipher_Chacha20Poly1305 c;
      // For this cipher smGCM selects the AEAD form with a tag; smCTR below gives the bare
      // keystream without one.
      c.SetMode(TSymmetricMode::smGCM);
      c.SetKey(key);
      c.SetIVBytes(nonce);
      c.SetAuthenticatedData(Pattern(static_cast<size_t>(aadLen), 13));
      TBytes data = Pattern(static_cast<size_t>(len), 14);
      c.EncryptBuffer(data.data(), len);
      const std::string name = "chacha/" + std::to_string(len) + "/" + std::to_string(aadLen);
      out[name] = data;
      out[name + "/tag"] = c.GetTag();
      c.SetIVBytes(nonce);
      c.SetExpectedTag(c.GetTag(), 0, 16);
      c.DecryptBuffer(data.data(), len);
      EXPECT_EQ(data, Pattern(static_cast<size_t>(len), 14)) << name;
    }
    TCipher_Chacha20Poly1305 stream;
    stream.SetMode(TSymmetricMode::smCTR);
    stream.SetKey(key);
    stream.SetIVBytes(nonce);
    TBytes data = Pattern(static_cast<size_t>(len), 15);
    stream.EncryptBuffer(data.data(), len);
    out["chacha-stream/" + std::to_string(len)] = data;
  }
  // The block function on arbitrary blocks (ECB), not only on the state the engines copy in.
  {
    TCipher_Chacha20Poly1305 ecb;
    ecb.SetMode(TSymmetricMode::smECB);
    ecb.SetKey(key);
    // 192 bytes are three 64-byte ChaCha20 blocks.
    TBytes data = Pattern(192, 18);
    ecb.EncryptBuffer(data.data(), 192);
    out["chacha-ecb"] = data;
  }
  // Long AEAD messages, so that the eight-lane keystream and the four-lane Poly1305 run many
  // steps in one call.
  for (int len : {4096 + 64 * 5 + 7, 16384}) {
    // Eight lanes cover 512 bytes at a time. 4423 bytes are eight such steps, five more blocks and
    // 7 bytes, which brings in the code for the remainder; 16384 is exactly 32 steps.
    TCorvaneCryptoCipher c(TCorvaneCryptoCipherKind::ckChaCha20Poly1305, TCorvaneCryptoCipherMode::cmAEAD, key);
    TBytes ct, tag;
    c.Seal(Pattern(static_cast<size_t>(len), 16), nonce, Pattern(40, 17), ct, tag);
    out["chacha-long/" + std::to_string(len)] = ct;
    out["chacha-long/" + std::to_string(len) + "/tag"] = tag;
  }
  return out;
}

TEST_F(BackendTest, AcceleratedAndPortableGiveTheSameBytes)
{
  const TCryptoCpuFeatures detected = GetCpuFeatures();
  // The portable results are the reference and are made first. Each pass sets its own profile, so
  // one forced for the whole program has no influence here.
  Use(TestFeatureProfile("none", detected));
  const auto portable = Outputs();
  for (const char* profile : {"", "noavx2"}) {
    Use(TestFeatureProfile(profile, detected));
    const auto accelerated = Outputs();
    // Equal sizes, together with finding each portable name below, show that both maps hold the
    // same names. The at() call would throw on a missing one.
    ASSERT_EQ(accelerated.size(), portable.size());
    for (const auto& [name, bytes] : portable)
      EXPECT_EQ(accelerated.at(name), bytes) << name << " with profile \"" << profile << "\"";
  }
}

// Each accelerated routine whose features the processor reports must actually run; the ones
// it cannot run are named.
TEST_F(BackendTest, EveryAvailableRoutineRuns)
{
  const TCryptoCpuFeatures d = GetCpuFeatures();
  const TBytes data = Pattern(1000, 1);
  const TBytes key = Pattern(32, 2), nonce = Pattern(12, 3);
  // Drives the public classes rather than the routines themselves, so a count above zero also
  // shows that the selectors' choice is really used. The objects are created inside, after the
  // profile has been set.
  auto work = [&] {
    for (auto kind : {TCorvaneCryptoHashKind::hkSHA1, TCorvaneCryptoHashKind::hkSHA256,
                      TCorvaneCryptoHashKind::hkSHA512})
      CryptoHash(kind, data);
    for (auto kind : {TCorvaneCryptoCipherKind::ckAES, TCorvaneCryptoCipherKind::ckChaCha20Poly1305}) {
      TCorvaneCryptoCipher c(kind, TCorvaneCryptoCipherMode::cmAEAD,
                             TBytes(key.begin(), key.begin() + (kind == TCorvaneCryptoCipherKind::ckAES ? 16 : 32)));
      TBytes ct, tag, back;
      c.Seal(data, nonce, key, ct, tag);
      EXPECT_TRUE(c.Open(ct, nonce, key, tag, back));
    }
    TCorvaneCryptoCipher cbc(TCorvaneCryptoCipherKind::ckAES, TCorvaneCryptoCipherMode::cmCBC, key);
    // GCM uses only the forward direction of AES, so CBC decryption is needed to reach the AES-NI
    // decryption routine. 992 bytes are 62 whole blocks. The output is ignored because only the
    // count matters.
    cbc.Decrypt(TBytes(data.begin(), data.begin() + 992), Pattern(16, 4));
  };
  struct Routine {
    TBackendRoutine id;
    const char* name;
    bool available;
    const char* needs;
  };
  const Routine routines[] = {
      {TBackendRoutine::brAesEncrypt, "AES-NI encryption", d.HasAESNI, "AESNI"},
      {TBackendRoutine::brAesDecrypt, "AES-NI decryption", d.HasAESNI, "AESNI"},
      {TBackendRoutine::brGhash, "PCLMULQDQ GHASH", d.HasPCLMULQDQ, "PCLMULQDQ"},
      {TBackendRoutine::brAesGcmCtr, "AES-NI GCM counter mode", d.HasAESNI, "AESNI"},
      {TBackendRoutine::brGhashBlocks, "PCLMULQDQ GHASH over many blocks", d.HasPCLMULQDQ && d.HasSSSE3,
       "PCLMULQDQ, SSSE3"},
      {TBackendRoutine::brSha1, "SHA-1 (SHA extensions)", d.HasSHA && d.HasSSSE3 && d.HasSSE41, "SHA, SSSE3, SSE4.1"},
      {TBackendRoutine::brSha256, "SHA-256 (SHA extensions)", d.HasSHA && d.HasSSSE3 && d.HasSSE41,
       "SHA, SSSE3, SSE4.1"},
      {TBackendRoutine::brSha512, "SHA-512 (AVX2, BMI2)", d.HasAVX2 && d.HasBMI2, "AVX2, BMI2"},
      {TBackendRoutine::brChaChaBlock, "ChaCha20 block (SSE2)", d.HasSSE2, "SSE2"},
      {TBackendRoutine::brChaChaFour, "ChaCha20 four lanes (SSE2)", d.HasSSE2, "SSE2"},
      {TBackendRoutine::brChaChaEight, "ChaCha20 eight lanes (AVX2)", d.HasAVX2, "AVX2"},
      {TBackendRoutine::brPolyTwo, "Poly1305 two lanes (SSE2)", d.HasSSE2, "SSE2"},
      {TBackendRoutine::brPolyFour, "Poly1305 four lanes (AVX2)", d.HasAVX2, "AVX2"},
  };
  // Sums over both passes. Turning counting on clears the counters, so each pass must be added
  // here before the next begins.
  std::map<TBackendRoutine, uint64_t> counts;
  // The SSE2 ChaCha20 and Poly1305 routines run only where AVX2 is absent: a second pass stands
  // for such a processor.
  for (const char* profile : {"", "noavx2"}) {
    Use(TestFeatureProfile(profile, d));
    CryptoBackendTestCounting(true);
    work();
    for (const Routine& r : routines)
      counts[r.id] += CryptoBackendTestRoutineCount(r.id);
    CryptoBackendTestCounting(false);
  }
  for (const Routine& r : routines) {
    const bool expected = Accelerated && r.available;
    if (!expected)
      std::cout << "not run: " << r.name << " ("
                << (Accelerated ? std::string("processor lacks ") + r.needs : "portable build") << ")\n";
    // Checks both directions: an available routine must have run at least once, and one that is
    // unavailable must not have run at all.
    EXPECT_EQ(counts[r.id] > 0, expected) << r.name << " ran " << counts[r.id] << " times";
  }
}

}  // namespace
