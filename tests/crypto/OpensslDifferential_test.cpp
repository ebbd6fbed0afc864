// Differential test against OpenSSL's libcrypto, an independent implementation: random lengths,
// keys, nonces and messages from a fixed seed through the facade and through EVP, the results
// compared byte for byte and the verdicts on damaged inputs compared with OpenSSL's. The
// symmetric cases run with the processor routines on and again forced off. Each case runs a
// bounded count; WARDLIGHT_TEST_OPENSSL_ROUNDS multiplies it for a longer run.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BackendTestHooks.h"
#include "Corvane.Crypto.BigInteger.h"
#include "Corvane.Crypto.Cpu.h"
#include "Corvane.Crypto.NistCurves.h"
#include "Corvane.Crypto.h"

namespace {

using HK = TCorvaneCryptoHashKind;
using CK = TCorvaneCryptoCipherKind;
using CM = TCorvaneCryptoCipherMode;
using EC = TCorvaneCryptoEcCurve;

// Multiplies base by the environment value. Unset, empty, non-numeric or below 1 all give factor
// 1, so a test cannot be turned into an empty loop; with the value 5, Rounds(12) is 60.
int Rounds(int base)
{
  const char* v = std::getenv("WARDLIGHT_TEST_OPENSSL_ROUNDS");
  const int factor = v && *v ? std::max(1, std::atoi(v)) : 1;
  return base * factor;
}

// A fixed seed repeats the same sequence, so a failing input comes back on the next run. Each draw
// moves the generator on, which means that adding, removing or reordering draws changes the inputs
// that follow.
class TRandom {
public:
  explicit TRandom(uint64_t seed) : Gen_(seed) {}
  // The result lies in 0 to n - 1, and is 0 for n = 0. Callers that need at least 1 add it
  // themselves: Below(300) + 1 gives 1 to 300.
  size_t Below(size_t n) { return n ? size_t(Gen_() % n) : 0; }
  TBytes Bytes(size_t n)
  {
    TBytes b(n);
    for (auto& x : b)
      x = static_cast<uint8_t>(Gen_());
    return b;
  }
  // b must hold at least one byte, so callers with possibly empty data append a byte or leave the
  // step out. Bit 13, for example, is mask 0x20 in byte 1.
  void FlipBit(TBytes& b)
  {
    const size_t bit = Below(8 * b.size());
    b[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
  }

private:
  std::mt19937_64 Gen_;
};

// The enum value is the index, so this list must keep the order of TCorvaneCryptoHashKind. The
// names also select the digest in OpenSSL, both in Md and in the HKDF parameters.
const char* HashName(HK kind)
{
  static const char* const names[] = {"MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512"};
  return names[static_cast<int>(kind)];
}

const EVP_MD* Md(HK kind) { return EVP_get_digestbyname(HashName(kind)); }

constexpr HK AllHashes[] = {HK::hkMD5, HK::hkSHA1, HK::hkSHA224, HK::hkSHA256, HK::hkSHA384, HK::hkSHA512};
// The hashes used with signatures, MD5 left out. The signature tests pick an entry with Below(5),
// which must follow the length of this list.
constexpr HK ShaHashes[] = {HK::hkSHA1, HK::hkSHA224, HK::hkSHA256, HK::hkSHA384, HK::hkSHA512};

// ---- the processor profiles ----

class OpensslDifferential : public ::testing::Test {
protected:
  // ForEachProfile ends with the routines forced off. Setting the features again from the
  // environment variable and the detected processor keeps that choice from reaching later tests,
  // and TearDown runs after a failed test too.
  void TearDown() override
  {
    const TCryptoCpuFeatures f = TestFeatureProfile(std::getenv("WARDLIGHT_TEST_CRYPTO_FEATURES"), GetCpuFeatures());
    CryptoBackendTestSetFeatures(&f);
  }
  // The body once with the detected processor routines and once with all of them off.
  template <typename F>
  void ForEachProfile(F body)
  {
    for (const char* profile : {"", "none"}) {
      SCOPED_TRACE(std::string("profile ") + (*profile ? profile : "detected"));
      const TCryptoCpuFeatures f = TestFeatureProfile(profile, GetCpuFeatures());
      CryptoBackendTestSetFeatures(&f);
      // An ASSERT inside the body returns from the body alone, so the second profile still runs
      // after a failure in the first. Bodies create their TRandom themselves, which gives both
      // profiles the same inputs.
      body();
    }
  }
};

// ---- hashes, HMAC, HKDF ----

TBytes OsslDigest(HK kind, const TBytes& data)
{
  // The buffer starts at the largest digest size and is cut to the length OpenSSL reports, so a
  // comparison covers length as well as content.
  TBytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &n, Md(kind), nullptr), 1);
  out.resize(n);
  return out;
}

TEST_F(OpensslDifferential, HashesInOnePieceAndInParts)
{
  ForEachProfile([] {
    TRandom rng(0x5157);
    for (int i = 0; i < Rounds(12); ++i) {
      for (HK kind : AllHashes) {
        // Every third round stays below 40 bytes, less than one hash block; the others reach 2999
        // bytes and so run over many blocks.
        const TBytes data = rng.Bytes(rng.Below(i % 3 == 0 ? 40 : 3000));
        const TBytes expected = OsslDigest(kind, data);
        ASSERT_EQ(CryptoHash(kind, data), expected) << HashName(kind) << " length " << data.size();
        TCorvaneCryptoHash h(kind);
        size_t pos = 0;
        // Pieces of 1 to 300 bytes start and end at odd places within the 64- or 128-byte blocks,
        // which exercises the buffering of partial blocks. For empty data the loop does not run
        // and Final must give the digest of nothing.
        while (pos < data.size()) {
          const size_t n = std::min(data.size() - pos, rng.Below(300) + 1);
          h.UpdateBuffer(data.data() + pos, int64_t(n));
          pos += n;
        }
        ASSERT_EQ(h.Final(), expected) << HashName(kind) << " in parts, length " << data.size();
      }
    }
  });
}

TEST_F(OpensslDifferential, HmacAndHkdf)
{
  ForEachProfile([] {
    TRandom rng(0x4d4143);
    for (int i = 0; i < Rounds(10); ++i) {
      for (HK kind : AllHashes) {
        // Lengths from 0 to 199 lie on both sides of the 64- and 128-byte block sizes; HMAC hashes
        // a key longer than the block before using it.
        const TBytes key = rng.Bytes(rng.Below(200));
        const TBytes data = rng.Bytes(rng.Below(1200));
        const uint8_t none = 0;
        TBytes expected(EVP_MAX_MD_SIZE);
        unsigned int n = 0;
        // An empty vector may have a null data pointer, so a key of length 0 is passed with the
        // address of a real byte.
        ASSERT_NE(HMAC(Md(kind), key.empty() ? &none : key.data(), int(key.size()), data.data(), data.size(),
                       expected.data(), &n),
                  nullptr);
        expected.resize(n);
        ASSERT_EQ(CryptoHmac(kind, key, data), expected) << HashName(kind) << " key " << key.size();

        // n still holds the digest size from the HMAC call. HKDF expects a pseudorandom key of at
        // least that many bytes, hence n plus 0 to 19.
        const TBytes prk = rng.Bytes(n + rng.Below(20));
        const TBytes info = rng.Bytes(rng.Below(80));
        // HKDF can give at most 255 digests of output. Even for MD5 that is 255 * 16 = 4080 bytes,
        // so 700 is the bound that takes effect and length runs from 1 to 700.
        const int32_t length = int32_t(1 + rng.Below(std::min<size_t>(255 * n, 700)));
        EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
        EVP_KDF_CTX* kctx = EVP_KDF_CTX_new(kdf);
        // Expand only: prk is used directly as the key, with no salt and no extract step, to match
        // CryptoHkdfExpand.
        int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
        // The entries hold pointers to mode, prk and info, which must stay alive until the derive
        // call. The casts are needed because the constructors take non-const pointers, though
        // these values are only read. Length 0 for the digest name lets OpenSSL measure the
        // string.
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(HashName(kind)), 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(prk.data()), prk.size()),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<uint8_t*>(info.data()), info.size()),
            OSSL_PARAM_construct_end()};
        TBytes okm(static_cast<size_t>(length), 0);
        ASSERT_EQ(EVP_KDF_derive(kctx, okm.data(), okm.size(), params), 1);
        EVP_KDF_CTX_free(kctx);
        EVP_KDF_free(kdf);
        ASSERT_EQ(CryptoHkdfExpand(kind, prk, info, length), okm) << HashName(kind) << " length " << length;
      }
    }
  });
}

// ---- block ciphers and AEAD ----

// OpenSSL without padding; false when the algorithm is not available.
bool OsslCipher(const char* name, const TBytes& key, const TBytes& iv, const TBytes& in, bool encrypt, TBytes& out)
{
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (!cipher)
    return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  out.assign(in.size() + 32, 0);
  int n = 0, m = 0;
  // The chain stops at the first failing call. Padding is switched off so that the output has the
  // length of the input; ECB and CBC input must therefore be whole blocks. An empty iv, as ECB
  // uses, is passed as null.
  const bool ok = EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.empty() ? nullptr : iv.data(), encrypt, nullptr) &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) &&
                  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size())) &&
                  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  out.resize(size_t(n + m));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  EXPECT_TRUE(ok) << name;
  return ok;
}

struct TCipherCase {
  CK kind;
  CM mode;
  size_t keyLength;
  const char* openssl;
};

// Each case through encryption and decryption against OpenSSL; false when OpenSSL lacks it.
bool RunCipherCases(const std::vector<TCipherCase>& cases, uint64_t seed)
{
  TRandom rng(seed);
  for (int i = 0; i < Rounds(6); ++i) {
    for (const TCipherCase& c : cases) {
      SCOPED_TRACE(c.openssl);
      const TBytes key = rng.Bytes(c.keyLength);
      TCorvaneCryptoCipher cipher(c.kind, c.mode, key);
      const size_t block = size_t(cipher.GetBlockSize());
      // ECB and CBC get whole blocks, including none at all: for AES 0 to 69 blocks, up to 1104
      // bytes. CTR and CFB get any length below 1100, so most end in a partial block.
      const bool whole = c.mode == CM::cmECB || c.mode == CM::cmCBC;
      const size_t length = whole ? block * rng.Below(70) : rng.Below(1100);
      const TBytes plain = rng.Bytes(length);
      TBytes iv = c.mode == CM::cmECB ? TBytes{} : rng.Bytes(block);
      // With FF in the last three bytes, the first step of the counter already carries into the
      // fourth byte from the end.
      if (c.mode == CM::cmCTR && rng.Below(3) == 0)
        std::fill(iv.end() - 3, iv.end(), 0xFF);  // a carry out of the low counter bytes
      TBytes expected, back;
      // Ends the run before our cipher is compared, so the caller can tell a missing algorithm
      // from a wrong result.
      if (!OsslCipher(c.openssl, key, iv, plain, true, expected))
        return false;
      const TBytes ct = cipher.Encrypt(plain, iv);
      EXPECT_EQ(ct, expected) << "length " << length;
      EXPECT_TRUE(OsslCipher(c.openssl, key, iv, ct, false, back));
      EXPECT_EQ(cipher.Decrypt(ct, iv), plain);
      // The failure is already recorded, and stopping here keeps one fault from filling the log.
      // The result is true because OpenSSL does have the algorithm.
      if (::testing::Test::HasFailure())
        return true;
    }
  }
  return true;
}

TEST_F(OpensslDifferential, AesModes)
{
  // Rows follow the key sizes 16, 24 and 32, from 16 + 8 * k, and columns follow the order of
  // modes below. Reordering one without the other would pair a mode with the wrong OpenSSL cipher.
  static const char* const names[3][4] = {{"AES-128-ECB", "AES-128-CBC", "AES-128-CTR", "AES-128-CFB"},
                                          {"AES-192-ECB", "AES-192-CBC", "AES-192-CTR", "AES-192-CFB"},
                                          {"AES-256-ECB", "AES-256-CBC", "AES-256-CTR", "AES-256-CFB"}};
  const CM modes[] = {CM::cmECB, CM::cmCBC, CM::cmCTR, CM::cmCFB128};
  std::vector<TCipherCase> cases;
  for (int k = 0; k < 3; ++k)
    for (int m = 0; m < 4; ++m)
      cases.push_back({CK::ckAES, modes[m], size_t(16 + 8 * k), names[k][m]});
  ForEachProfile([&] { EXPECT_TRUE(RunCipherCases(cases, 0xAE5)); });
}

TEST_F(OpensslDifferential, DesAndTripleDes)
{
  // Single DES sits in OpenSSL's legacy provider.
  OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  // Once a provider is loaded explicitly, OpenSSL no longer loads the default one by itself, so it
  // has to be named too or the triple DES lookups would find nothing.
  OSSL_PROVIDER* const standard = OSSL_PROVIDER_load(nullptr, "default");
  // A 24-byte key is three DES keys; with 16 bytes the first one serves again as the third, which
  // OpenSSL calls EDE without the 3.
  const std::vector<TCipherCase> triple = {{CK::ckTripleDES, CM::cmECB, 24, "DES-EDE3-ECB"},
                                           {CK::ckTripleDES, CM::cmCBC, 24, "DES-EDE3-CBC"},
                                           {CK::ckTripleDES, CM::cmECB, 16, "DES-EDE-ECB"},
                                           {CK::ckTripleDES, CM::cmCBC, 16, "DES-EDE-CBC"}};
  const std::vector<TCipherCase> single = {{CK::ckDES, CM::cmECB, 8, "DES-ECB"}, {CK::ckDES, CM::cmCBC, 8, "DES-CBC"}};
  bool haveSingle = true;
  ForEachProfile([&] {
    EXPECT_TRUE(RunCipherCases(triple, 0xDE5));
    // The call stands left of && so that it runs in both profiles, even after haveSingle has
    // become false.
    haveSingle = RunCipherCases(single, 0xDE6) && haveSingle;
  });
  if (legacy)
    OSSL_PROVIDER_unload(legacy);
  if (standard)
    OSSL_PROVIDER_unload(standard);
  // The skip comes last, after the triple DES checks have run and the providers are unloaded,
  // because it leaves the test at once.
  if (!haveSingle)
    GTEST_SKIP() << "OpenSSL offers no single DES here (legacy provider missing)";
}

TEST_F(OpensslDifferential, AeadSealOpenAndTampering)
{
  ForEachProfile([] {
    TRandom rng(0xAEAD);
    struct {
      CK kind;
      size_t keyLength;
      const char* openssl;
    } const cases[] = {{CK::ckAES, 16, "AES-128-GCM"},
                       {CK::ckAES, 24, "AES-192-GCM"},
                       {CK::ckAES, 32, "AES-256-GCM"},
                       {CK::ckChaCha20Poly1305, 32, "ChaCha20-Poly1305"}};
    for (int i = 0; i < Rounds(8); ++i) {
      for (const auto& c : cases) {
        SCOPED_TRACE(c.openssl);
        const TBytes key = rng.Bytes(c.keyLength), nonce = rng.Bytes(12);
        const TBytes plain = rng.Bytes(rng.Below(i % 2 ? 2000 : 70)), aad = rng.Bytes(rng.Below(60));
        EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, c.openssl, nullptr);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        TBytes expected(plain.size() + 16), expectedTag(16);
        int n = 0, m = 0;
        // An update with a null output feeds the associated data, which has to come before the
        // plaintext. The tag can be read only after the final call. The second update overwrites
        // n, so it ends as the ciphertext length.
        ASSERT_TRUE(EVP_EncryptInit_ex2(ctx, cipher, key.data(), nonce.data(), nullptr) &&
                    EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), int(aad.size())) &&
                    EVP_EncryptUpdate(ctx, expected.data(), &n, plain.data(), int(plain.size())) &&
                    EVP_EncryptFinal_ex(ctx, expected.data() + n, &m) &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, expectedTag.data()));
        expected.resize(size_t(n + m));
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);

        TCorvaneCryptoCipher aead(c.kind, CM::cmAEAD, key);
        TBytes ct, tag, opened;
        aead.Seal(plain, nonce, aad, ct, tag);
        ASSERT_EQ(ct, expected) << "length " << plain.size();
        ASSERT_EQ(tag, expectedTag);
        ASSERT_TRUE(aead.Open(ct, nonce, aad, tag, opened));
        ASSERT_EQ(opened, plain);

        TBytes badTag = tag, badCt = ct, badAad = aad;
        rng.FlipBit(badTag);
        EXPECT_FALSE(aead.Open(ct, nonce, aad, badTag, opened));
        // opened still held the plaintext from the successful call above, so this shows that a
        // refused tag leaves none of it behind.
        EXPECT_TRUE(opened.empty());
        if (!badCt.empty()) {
          rng.FlipBit(badCt);
          EXPECT_FALSE(aead.Open(badCt, nonce, aad, tag, opened));
        }
        // Empty associated data has no bit to flip, so a zero byte is added; the changed length
        // alone must break the tag.
        if (badAad.empty())
          badAad.push_back(0);
        else
          rng.FlipBit(badAad);
        EXPECT_FALSE(aead.Open(ct, nonce, badAad, tag, opened));
        EXPECT_FALSE(aead.Open(ct, rng.Bytes(12), aad, tag, opened));
      }
    }
  });
}

// ---- public keys ----

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// With pad the number gets leading zeros up to that width, which private keys need: a P-521 key
// that would fit in 65 bytes still comes out as 66. With pad 0 it takes as few bytes as possible,
// as used for the RSA modulus and exponent. OpenSSL allocates bn here, so it is freed here.
TBytes BnParam(EVP_PKEY* key, const char* name, size_t pad)
{
  BIGNUM* bn = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1) << name;
  TBytes out(pad ? pad : size_t(BN_num_bytes(bn)));
  if (pad)
    BN_bn2binpad(bn, out.data(), int(pad));
  else
    BN_bn2bin(bn, out.data());
  BN_free(bn);
  return out;
}

TBytes OctetParam(EVP_PKEY* key, const char* name)
{
  size_t len = 0;
  // This first call, with no buffer, only asks for the length; the second one fills the vector.
  EVP_PKEY_get_octet_string_param(key, name, nullptr, 0, &len);
  TBytes out(len);
  EXPECT_EQ(EVP_PKEY_get_octet_string_param(key, name, out.data(), len, &len), 1) << name;
  out.resize(len);
  return out;
}

// Returns an empty vector when a step fails, so a failed derivation shows up as a mismatch with a
// 32-, 48- or 66-byte secret.
TBytes OsslDerive(EVP_PKEY* own, EVP_PKEY* peer)
{
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own, nullptr);
  size_t len = 0;
  TBytes out;
  if (EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
      EVP_PKEY_derive(ctx, nullptr, &len) == 1) {
    out.resize(len);
    if (EVP_PKEY_derive(ctx, out.data(), &len) != 1)
      out.clear();
  }
  EVP_PKEY_CTX_free(ctx);
  return out;
}

// Padding 0 is for EC keys, and md and saltLength are then ignored. For RSA the digest type must
// be set, as it takes part in both padding schemes. Just the result 1 counts as verified; 0 for a
// mismatch and negative values for malformed input both become false.
bool OsslVerifyDigest(EVP_PKEY* key, const TBytes& sig, const TBytes& digest, int padding = 0,
                      const EVP_MD* md = nullptr, int saltLength = 0)
{
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  bool ok = EVP_PKEY_verify_init(ctx) == 1;
  if (padding) {
    ok = ok && EVP_PKEY_CTX_set_rsa_padding(ctx, padding) == 1 && EVP_PKEY_CTX_set_signature_md(ctx, md) == 1;
    if (padding == RSA_PKCS1_PSS_PADDING)
      ok = ok && EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, saltLength) == 1;
  }
  ok = ok && EVP_PKEY_verify(ctx, sig.data(), sig.size(), digest.data(), digest.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

TBytes OsslSignDigest(EVP_PKEY* key, const TBytes& digest, int padding = 0, const EVP_MD* md = nullptr,
                      int saltLength = 0)
{
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  EXPECT_EQ(EVP_PKEY_sign_init(ctx), 1);
  if (padding) {
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, padding), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_signature_md(ctx, md), 1);
    if (padding == RSA_PKCS1_PSS_PADDING)
      EXPECT_EQ(EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, saltLength), 1);
  }
  size_t len = 0;
  EXPECT_EQ(EVP_PKEY_sign(ctx, nullptr, &len, digest.data(), digest.size()), 1);
  TBytes sig(len);
  EXPECT_EQ(EVP_PKEY_sign(ctx, sig.data(), &len, digest.data(), digest.size()), 1);
  // The first call gives an upper bound. A DER signature varies in length with r and s, so the
  // vector is cut to what was really written.
  sig.resize(len);
  EVP_PKEY_CTX_free(ctx);
  return sig;
}

TEST_F(OpensslDifferential, X25519BothWays)
{
  TRandom rng(0x25519);
  for (int i = 0; i < Rounds(16); ++i) {
    const TBytes a = rng.Bytes(32), b = rng.Bytes(32);
    // X25519 fixes certain bits of the scalar itself, so any 32 random bytes serve as a private
    // key.
    Pkey A(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, a.data(), 32));
    Pkey B(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, b.data(), 32));
    ASSERT_TRUE(A && B);
    TBytes pa(32), pb(32);
    size_t len = 32;
    EVP_PKEY_get_raw_public_key(A.get(), pa.data(), &len);
    EVP_PKEY_get_raw_public_key(B.get(), pb.data(), &len);
    ASSERT_EQ(CryptoX25519PublicKey(a), pa);
    ASSERT_EQ(CryptoX25519PublicKey(b), pb);
    // Our side combines a with B's public key while OpenSSL combines B's private key with A, so
    // one comparison checks both the value and the agreement.
    ASSERT_EQ(CryptoX25519SharedSecret(a, pb), OsslDerive(B.get(), A.get()));
    ASSERT_EQ(CryptoX25519SharedSecret(b, pa), OsslDerive(A.get(), B.get()));
    // Any 32 bytes as the peer's u-coordinate, the top bit included.
    const TBytes u = rng.Bytes(32);
    Pkey U(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, u.data(), 32));
    ASSERT_EQ(CryptoX25519SharedSecret(a, u), OsslDerive(A.get(), U.get()));
  }
}

TEST_F(OpensslDifferential, Ed25519Verification)
{
  TRandom rng(0xED);
  // The group order L, little-endian, for a non-canonical S.
  static const uint8_t L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  for (int i = 0; i < Rounds(12); ++i) {
    const TBytes seed = rng.Bytes(32), msg = rng.Bytes(rng.Below(300));
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), 32));
    ASSERT_TRUE(key);
    TBytes pub(32), sig(64);
    size_t len = 32;
    EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len);
    EVP_MD_CTX* m = EVP_MD_CTX_new();
    len = 64;
    // Ed25519 hashes the message internally, so no digest type is given and the message is signed
    // in a single call.
    ASSERT_TRUE(EVP_DigestSignInit(m, nullptr, nullptr, nullptr, key.get()) == 1 &&
                EVP_DigestSign(m, sig.data(), &len, msg.data(), msg.size()) == 1);
    EVP_MD_CTX_free(m);
    auto osslVerify = [&](const TBytes& s, const TBytes& mm) {
      EVP_MD_CTX* v = EVP_MD_CTX_new();
      const bool ok = EVP_DigestVerifyInit(v, nullptr, nullptr, nullptr, key.get()) == 1 &&
                      EVP_DigestVerify(v, s.data(), s.size(), mm.data(), mm.size()) == 1;
      EVP_MD_CTX_free(v);
      return ok;
    };
    EXPECT_TRUE(CryptoEd25519Verify(msg, sig, pub));
    TBytes badSig = sig, badMsg = msg, highS = sig;
    rng.FlipBit(badSig);
    // Compares verdicts instead of demanding a refusal, so both libraries must judge the damaged
    // signature alike, whether the bit fell in R or in S.
    EXPECT_EQ(CryptoEd25519Verify(msg, badSig, pub), osslVerify(badSig, msg));
    if (badMsg.empty())
      badMsg.push_back(0);
    else
      rng.FlipBit(badMsg);
    EXPECT_FALSE(CryptoEd25519Verify(badMsg, sig, pub));
    unsigned carry = 0;
    // Adds L to S, the second half of the signature, lowest byte first: FF + ED = 1EC writes EC
    // and carries 1. The new S is the same modulo L, so only the rule S < L can refuse it. Both
    // terms are below 2^253, so the sum stays within 32 bytes.
    for (int j = 0; j < 32; ++j) {
      carry += unsigned(highS[32 + j]) + L[j];
      highS[32 + j] = static_cast<uint8_t>(carry);
      carry >>= 8;
    }
    EXPECT_EQ(CryptoEd25519Verify(msg, highS, pub), osslVerify(highS, msg));
    EXPECT_FALSE(CryptoEd25519Verify(msg, highS, pub));
  }
}

// Ties together the ways one curve is addressed: the facade's enum, the index into NistCurveTexts
// and the name OpenSSL knows. keySize is the fixed width of private keys.
struct TCurveCase {
  EC curve;
  int index;
  const char* name;
  size_t keySize;
};
constexpr TCurveCase Curves[] = {{EC::ecP256, 0, "P-256", 32}, {EC::ecP384, 1, "P-384", 48}, {EC::ecP521, 2, "P-521", 66}};

TEST_F(OpensslDifferential, EcdhBothWays)
{
  for (const TCurveCase& c : Curves) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < Rounds(4); ++i) {
      // These keys come from OpenSSL's own random source, not from a seeded TRandom, so they
      // differ from run to run.
      Pkey A(EVP_EC_gen(c.name)), B(EVP_EC_gen(c.name));
      ASSERT_TRUE(A && B);
      const TBytes a = BnParam(A.get(), OSSL_PKEY_PARAM_PRIV_KEY, c.keySize);
      const TBytes b = BnParam(B.get(), OSSL_PKEY_PARAM_PRIV_KEY, c.keySize);
      const TBytes pa = OctetParam(A.get(), OSSL_PKEY_PARAM_PUB_KEY), pb = OctetParam(B.get(), OSSL_PKEY_PARAM_PUB_KEY);
      ASSERT_EQ(CryptoEcPublicKey(c.curve, a), pa);
      ASSERT_EQ(CryptoEcPublicKey(c.curve, b), pb);
      ASSERT_EQ(CryptoEcdhSharedSecret(c.curve, a, pb), OsslDerive(B.get(), A.get()));
      ASSERT_EQ(CryptoEcdhSharedSecret(c.curve, b, pa), OsslDerive(A.get(), B.get()));
    }
  }
}

// The DER signature with s replaced by n - s, which verifies just as well.
TBytes HighS(const TBytes& der, int curveIndex)
{
  // d2i_ECDSA_SIG moves the pointer it is given, so it gets a copy. Input that does not parse is
  // returned unchanged.
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, long(der.size()));
  if (!sig)
    return der;
  BIGNUM* n = nullptr;
  BN_hex2bn(&n, std::string(NistCurveTexts[curveIndex].N).c_str());
  // ECDSA_SIG_set0 takes ownership of r and s and frees the old pair. So r must be a copy, n - s
  // must be computed before the call, and neither is freed separately afterwards.
  BIGNUM* r = BN_dup(ECDSA_SIG_get0_r(sig));
  BIGNUM* s = BN_new();
  BN_sub(s, n, ECDSA_SIG_get0_s(sig));
  ECDSA_SIG_set0(sig, r, s);
  unsigned char* out = nullptr;
  const int len = i2d_ECDSA_SIG(sig, &out);
  TBytes result(out, out + len);
  OPENSSL_free(out);
  ECDSA_SIG_free(sig);
  BN_free(n);
  return result;
}

TEST_F(OpensslDifferential, EcdsaAllCurves)
{
  TRandom rng(0xEC);
  for (const TCurveCase& c : Curves) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < Rounds(6); ++i) {
      Pkey key(EVP_EC_gen(c.name));
      ASSERT_TRUE(key);
      const TBytes pub = OctetParam(key.get(), OSSL_PKEY_PARAM_PUB_KEY);
      const TBytes d = BnParam(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, c.keySize);
      const HK hash = ShaHashes[rng.Below(5)];
      TBytes digest = CryptoHash(hash, rng.Bytes(rng.Below(200)));
      SCOPED_TRACE(HashName(hash));
      // OpenSSL's signature through our check, then ours through OpenSSL's.
      const TBytes sig = OsslSignDigest(key.get(), digest);
      EXPECT_TRUE(CryptoEcdsaVerify(c.curve, digest, sig, pub));
      const TBigInteger dd = TBigInteger::CreateFromBytes(d);
      const TBytes ours = CreateEcCurve(c.curve)->SignDigest(digest, &dd);
      EXPECT_TRUE(OsslVerifyDigest(key.get(), ours, digest));
      EXPECT_TRUE(CryptoEcdsaVerify(c.curve, digest, ours, pub));

      TBytes badSig = sig, badDigest = digest;
      rng.FlipBit(badSig);
      // The flipped bit may hit the DER framing or one of the two numbers; either way both
      // libraries must reach the same verdict.
      EXPECT_EQ(CryptoEcdsaVerify(c.curve, digest, badSig, pub), OsslVerifyDigest(key.get(), badSig, digest));
      rng.FlipBit(badDigest);  // beyond the order's length when the digest is longer
      // On P-256 just the first 32 bytes of a SHA-512 digest count, so a flip in the other half
      // leaves the signature valid. That is why the verdicts are compared and no refusal is
      // demanded.
      EXPECT_EQ(CryptoEcdsaVerify(c.curve, badDigest, sig, pub), OsslVerifyDigest(key.get(), sig, badDigest));
      const TBytes high = HighS(sig, c.index);
      EXPECT_EQ(CryptoEcdsaVerify(c.curve, digest, high, pub), OsslVerifyDigest(key.get(), high, digest));
      // Agreement alone would also hold if both sides refused, so acceptance of the larger s is
      // stated separately.
      EXPECT_TRUE(CryptoEcdsaVerify(c.curve, digest, high, pub));
      // Another key's point does not verify.
      Pkey other(EVP_EC_gen(c.name));
      EXPECT_FALSE(CryptoEcdsaVerify(c.curve, digest, sig, OctetParam(other.get(), OSSL_PKEY_PARAM_PUB_KEY)));
    }
  }
}

TEST_F(OpensslDifferential, RsaPkcs1AndPss)
{
  TRandom rng(0x85A);
  for (unsigned bits : {2048u, 3072u, 4096u}) {
    SCOPED_TRACE(bits);
    Pkey key(EVP_RSA_gen(bits));
    ASSERT_TRUE(key);
    const TBytes n = BnParam(key.get(), OSSL_PKEY_PARAM_RSA_N, 0);
    const TBytes e = BnParam(key.get(), OSSL_PKEY_PARAM_RSA_E, 0);
    for (int i = 0; i < Rounds(3); ++i) {
      for (TCorvaneCryptoRsaPadding padding : {TCorvaneCryptoRsaPadding::rpPkcs1v15, TCorvaneCryptoRsaPadding::rpPss}) {
        const bool pss = padding == TCorvaneCryptoRsaPadding::rpPss;
        const int osslPadding = pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING;
        const HK hash = ShaHashes[rng.Below(5)];
        const int hLen = HashDigestSize(hash);
        // PSS needs room for the digest, the salt and two more bytes: 256 - 32 - 2 = 222 for a
        // 2048-bit key with SHA-256.
        const int maxSalt = int(n.size()) - hLen - 2;
        // About a third of the PSS cases use no salt, a third the digest length and a third any
        // length from 0 to the maximum. PKCS #1 v1.5 has no salt and makes no draw here.
        const int salt = pss ? (rng.Below(3) == 0 ? 0 : rng.Below(2) ? hLen : int(rng.Below(size_t(maxSalt) + 1))) : 0;
        SCOPED_TRACE(std::string(HashName(hash)) + (pss ? " PSS salt " + std::to_string(salt) : " v1.5"));
        const TBytes digest = CryptoHash(hash, rng.Bytes(rng.Below(100)));
        const TBytes sig = OsslSignDigest(key.get(), digest, osslPadding, Md(hash), salt);
        EXPECT_TRUE(CryptoRsaVerify(hash, padding, digest, sig, n, e, salt));
        // Salt length -1 must accept this signature too; it is tried just when the salt is as long
        // as the digest.
        if (pss && salt == hLen)
          EXPECT_TRUE(CryptoRsaVerify(hash, padding, digest, sig, n, e, -1));
        auto same = [&](const TBytes& s, const TBytes& dg) {
          EXPECT_EQ(CryptoRsaVerify(hash, padding, dg, s, n, e, salt),
                    OsslVerifyDigest(key.get(), s, dg, osslPadding, Md(hash), salt));
        };
        TBytes badSig = sig, badDigest = digest;
        rng.FlipBit(badSig);
        same(badSig, digest);
        rng.FlipBit(badDigest);
        same(sig, badDigest);
        // The signature plus the modulus: the same residue, but not below the modulus.
        TBytes high = sig;
        unsigned carry = 0;
        // Adds from the last byte to the first; the signature has as many bytes as the modulus, so
        // one index serves both.
        for (size_t j = high.size(); j-- > 0;) {
          carry += unsigned(high[j]) + n[j];
          high[j] = static_cast<uint8_t>(carry);
          carry >>= 8;
        }
        // A carry left over means the sum needs one byte more than the modulus has, so there is no
        // such signature to test and the case is passed over.
        if (carry == 0) {
          same(high, digest);
          EXPECT_FALSE(CryptoRsaVerify(hash, padding, digest, high, n, e, salt));
        }
      }
    }
  }
}

}  // namespace
