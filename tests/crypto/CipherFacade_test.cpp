// The cipher facade: NIST SP 800-38A modes through Encrypt and Decrypt, AEAD through Seal and
// Open, and every misuse message.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.h"
#include "CryptoTestText.h"

namespace {

using K = TCorvaneCryptoCipherKind;
using M = TCorvaneCryptoCipherMode;

// Passes only if f throws the general crypto error with exactly this message and the code
// seInternalError. The authentication type is caught first so that it is reported as the wrong
// kind of failure. An error carrying another code needs its own try block, as the key size check
// below has.
void ExpectFacadeError(const std::function<void()>& f, const std::string& message)
{
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const ECorvaneCryptoAuthenticationError& e) {
    ADD_FAILURE() << "authentication error instead of: " << message;
  } catch (const ECorvaneCryptoError& e) {
    EXPECT_EQ(e.Message(), message);
    EXPECT_EQ(e.Code, TCorvaneCryptoErrorCode::seInternalError);
  }
}

// SP 800-38A appendix F: the four plaintext blocks shared by every example.
const std::string Plain38A =
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710";
// The keys decode to 16, 24 and 32 bytes, and that length alone selects the AES variant. Iv38A
// serves the CBC and CFB128 rows; the CTR rows use Ctr38A as their first counter block.
const std::string Key128Hex = "2b7e151628aed2a6abf7158809cf4f3c";
const std::string Key192 = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
const std::string Key256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const std::string Iv38A = "000102030405060708090a0b0c0d0e0f";
const std::string Ctr38A = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

// One known answer. The key, iv and cipher fields are hex text that the test decodes, and name
// appears only in failure messages.
struct Sp80038ACase {
  const char* name;
  M mode;
  std::string key, iv, cipher;
};

// Four modes by three key sizes. Each row is used in both directions, so the matching decryption
// examples need no rows of their own.
const Sp80038ACase Sp80038ACases[] = {
    {"F.1.1 ECB-AES128", M::cmECB, Key128Hex, "",
     "3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed030688 7b0c785e27e8ad3f8223207104725dd4"},
    {"F.1.3 ECB-AES192", M::cmECB, Key192, "",
     "bd334f1d6e45f25ff712a214571fa5cc 974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e 9a4b41ba738d6c72fb16691603c18e0e"},
    {"F.1.5 ECB-AES256", M::cmECB, Key256, "",
     "f3eed1bdb5d2a03c064b5a7e3db181f8 591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d 23304b7a39f9f3ff067d8d8f9e24ecc7"},
    {"F.2.1 CBC-AES128", M::cmCBC, Key128Hex, Iv38A,
     "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7"},
    {"F.2.3 CBC-AES192", M::cmCBC, Key192, Iv38A,
     "4f021db243bc633d7178183a9fa071e8 b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e0 08b0e27988598881d920a9e64f5615cd"},
    {"F.2.5 CBC-AES256", M::cmCBC, Key256, Iv38A,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b"},
    {"F.3.13 CFB128-AES128", M::cmCFB128, Key128Hex, Iv38A,
     "3b3fd92eb72dad20333449f8e83cfb4a c8a64537a0b3a93fcde3cdad9f1ce58b"
     "26751f67a3cbb140b1808cf187a4f4df c04b05357c5d1c0eeac4c66f9ff7f2e6"},
    {"F.3.15 CFB128-AES192", M::cmCFB128, Key192, Iv38A,
     "cdc80d6fddf18cab34c25909c99a4174 67ce7f7f81173621961a2b70171d3d7a"
     "2e1e8a1dd59b88b1c8e60fed1efac4c9 c05f9f9ca9834fa042ae8fba584b09ff"},
    {"F.3.17 CFB128-AES256", M::cmCFB128, Key256, Iv38A,
     "dc7e84bfda79164b7ecd8486985d3860 39ffed143b28b1c832113c6331e5407b"
     "df10132415e54b92a13ed0a8267ae2f9 75a385741ab9cef82031623d55b1e471"},
    {"F.5.1 CTR-AES128", M::cmCTR, Key128Hex, Ctr38A,
     "874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab 1e031dda2fbe03d1792170a0f3009cee"},
    {"F.5.3 CTR-AES192", M::cmCTR, Key192, Ctr38A,
     "1abc932417521ca24f2b0459fe7e6e0b 090339ec0aa6faefd5ccc2c6f4ce8e94"
     "1e36b26bd1ebc670d1bd1d665620abf7 4f78a7f6d29809585a97daec58c6b050"},
    {"F.5.5 CTR-AES256", M::cmCTR, Key256, Ctr38A,
     "601ec313775789a5b7a7f504bbf3d228 f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988d dfc9c58db67aada613c2dd08457941a6"},
};

// One cipher object per row does all the calls, so state left behind by an earlier call would show
// up as a mismatch in a later one.
TEST(CipherFacade, Sp80038AExamples)
{
  const TBytes plain = Hex(Plain38A);
  for (const auto& c : Sp80038ACases) {
    TCorvaneCryptoCipher cipher(K::ckAES, c.mode, Hex(c.key));
    const TBytes expected = Hex(c.cipher);
    EXPECT_EQ(cipher.Encrypt(plain, Hex(c.iv)), expected) << c.name;
    EXPECT_EQ(cipher.Decrypt(expected, Hex(c.iv)), plain) << c.name;
    // Every call starts from its own IV: nothing chains over from the call before.
    EXPECT_EQ(cipher.Encrypt(plain, Hex(c.iv)), expected) << c.name << " (again)";
    // ECB and CBC are left out because they refuse a partial block. The lengths sit around the
    // block edges: 1 and 15 stay inside the first block, 17 goes one byte into the second, and 63
    // stops one byte short of the full 64.
    if (c.mode == M::cmCFB128 || c.mode == M::cmCTR) {
      // A short last segment: the output is as long as the input and a prefix of the full one.
      for (size_t len : {1u, 15u, 17u, 63u}) {
        const TBytes part(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(len));
        const TBytes want(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(len));
        EXPECT_EQ(cipher.Encrypt(part, Hex(c.iv)), want) << c.name << " length " << len;
        EXPECT_EQ(cipher.Decrypt(want, Hex(c.iv)), part) << c.name << " length " << len;
      }
    }
  }
}

TEST(CipherFacade, CreateRefusesCombinationsTheAlgorithmsDoNotOffer)
{
  const TBytes key16(16), key8(8), key32(32);
  ExpectFacadeError([&] { TCorvaneCryptoCipher(K::ckDES, M::cmAEAD, key8); }, "AEAD mode is not supported by this cipher");
  ExpectFacadeError([&] { TCorvaneCryptoCipher(K::ckTripleDES, M::cmAEAD, key16); },
              "AEAD mode is not supported by this cipher");
  ExpectFacadeError([&] { TCorvaneCryptoCipher(K::ckChaCha20Poly1305, M::cmCBC, key32); },
              "ChaCha20-Poly1305 requires AEAD mode");
  ExpectFacadeError([&] { TCorvaneCryptoCipher(K::ckTripleDES, M::cmCFB128, key16); }, "CFB128 mode requires AES");
  // Casting a bare number gives a mode outside the supported set, which the constructor must
  // refuse rather than fall through. The next case does the same for the algorithm.
  ExpectFacadeError([&] { TCorvaneCryptoCipher(K::ckAES, static_cast<M>(5), key16); }, "Unsupported cipher mode");
  ExpectFacadeError([&] { TCorvaneCryptoCipher(static_cast<K>(4), M::cmECB, key16); }, "Unsupported cipher algorithm");
  // The same unknown algorithm gives a different message in AEAD mode, which fixes the order of
  // the checks: AEAD support is decided before the algorithm is looked up.
  ExpectFacadeError([&] { TCorvaneCryptoCipher(static_cast<K>(4), M::cmAEAD, key16); },
              "AEAD mode is not supported by this cipher");
  // A bad key length carries seInvalidInputArgs, so ExpectFacadeError would reject it. Here 20
  // bytes is 160 bits, which is none of the three AES sizes.
  try {
    TCorvaneCryptoCipher(K::ckAES, M::cmCBC, TBytes(20));
    ADD_FAILURE();
  } catch (const ECorvaneCryptoError& e) {
    EXPECT_EQ(e.Message(), "Invalid key size for TCipher_Rijndael: expected 128, 192, 256 bits");
    EXPECT_EQ(e.Code, TCorvaneCryptoErrorCode::seInvalidInputArgs);
  }
  // The block size is in bytes and follows the algorithm, not the key or the mode: AES with a
  // 32-byte key in CTR still reports 16.
  EXPECT_EQ(TCorvaneCryptoCipher(K::ckAES, M::cmCTR, key32).GetBlockSize(), 16);
  EXPECT_EQ(TCorvaneCryptoCipher(K::ckDES, M::cmCBC, key8).GetBlockSize(), 8);
  EXPECT_EQ(TCorvaneCryptoCipher(K::ckTripleDES, M::cmECB, TBytes(24)).GetBlockSize(), 8);
}

TEST(CipherFacade, EncryptAndDecryptMisuse)
{
  const TBytes key(16, 1);
  TCorvaneCryptoCipher cbc(K::ckAES, M::cmCBC, key);
  // Each call here breaks one rule and keeps the other argument valid, so the expected message
  // does not depend on which check runs first.
  ExpectFacadeError([&] { cbc.Encrypt(TBytes(15), TBytes(16)); }, "Input length must be a multiple of the block size");
  ExpectFacadeError([&] { cbc.Decrypt(TBytes(17), TBytes(16)); }, "Input length must be a multiple of the block size");
  ExpectFacadeError([&] { cbc.Encrypt(TBytes(16), TBytes(8)); }, "Invalid IV or nonce size: expected 16 bytes, received 8");
  ExpectFacadeError([&] { cbc.Encrypt(TBytes(16), TBytes()); }, "Invalid IV or nonce size: expected 16 bytes, received 0");
  // Zero is a multiple of the block size, so empty input is accepted and gives empty output, here
  // with a full-size IV still passed.
  EXPECT_TRUE(cbc.Encrypt(TBytes(), TBytes(16)).empty());

  // The stream modes lift the whole-block rule for the data but not for the IV: 15 bytes of input
  // pass, while a 12-byte IV is refused even in CTR.
  for (M mode : {M::cmCTR, M::cmCFB128}) {
    TCorvaneCryptoCipher stream(K::ckAES, mode, key);
    EXPECT_EQ(stream.Encrypt(TBytes(15, 7), TBytes(16)).size(), 15u);
    ExpectFacadeError([&] { stream.Encrypt(TBytes(15), TBytes(12)); },
                "Invalid IV or nonce size: expected 16 bytes, received 12");
  }

  TCorvaneCryptoCipher ecb(K::ckAES, M::cmECB, key);
  EXPECT_EQ(ecb.Encrypt(TBytes(32), TBytes()).size(), 32u);
  ExpectFacadeError([&] { ecb.Encrypt(TBytes(16), TBytes(16)); }, "ECB mode does not use an IV");
  // A single IV byte is enough to be refused; ECB takes an empty IV and nothing else.
  ExpectFacadeError([&] { ecb.Decrypt(TBytes(16), TBytes(1)); }, "ECB mode does not use an IV");
  ExpectFacadeError([&] { ecb.Encrypt(TBytes(8), TBytes()); }, "Input length must be a multiple of the block size");

  // The IV size follows the cipher's own block, so Triple DES needs 8 bytes and refuses the 16
  // that AES would take. The 15-byte text covers one full block and a 7-byte remainder.
  TCorvaneCryptoCipher des(K::ckTripleDES, M::cmCTR, TBytes(16, 3));
  const TBytes plain(15, 0x61);
  EXPECT_EQ(des.Decrypt(des.Encrypt(plain, TBytes(8, 9)), TBytes(8, 9)), plain);
  ExpectFacadeError([&] { des.Encrypt(plain, TBytes(16)); }, "Invalid IV or nonce size: expected 8 bytes, received 16");

  TCorvaneCryptoCipher aead(K::ckAES, M::cmAEAD, key);
  ExpectFacadeError([&] { aead.Encrypt(TBytes(16), TBytes(12)); }, "Call Seal or Open when using AEAD mode");
  ExpectFacadeError([&] { aead.Decrypt(TBytes(16), TBytes(12)); }, "Call Seal or Open when using AEAD mode");
  TBytes out, tag;
  ExpectFacadeError([&] { cbc.Seal(TBytes(16), TBytes(12), TBytes(), out, tag); }, "Cipher is not in AEAD mode");
  ExpectFacadeError([&] { cbc.Open(TBytes(16), TBytes(12), TBytes(), TBytes(16), out); }, "Cipher is not in AEAD mode");
  // The AEAD nonce is 12 bytes whatever the block size, so 16 is refused here although CBC
  // requires it.
  ExpectFacadeError([&] { aead.Seal(TBytes(16), TBytes(16), TBytes(), out, tag); },
              "Invalid IV or nonce size: expected 12 bytes, received 16");
  // A wrong nonce size raises from Open, unlike a failed tag check, which returns false. Callers
  // have to handle both outcomes.
  ExpectFacadeError([&] { aead.Open(TBytes(16), TBytes(8), TBytes(), TBytes(16), out); },
              "Invalid IV or nonce size: expected 12 bytes, received 8");
}

// Runs the same test for both AEAD algorithms; the key length is the one thing that differs, 16
// bytes for AES and 32 for ChaCha20-Poly1305.
class AeadFacade : public ::testing::TestWithParam<K> {
protected:
  TBytes Key() const { return TBytes(GetParam() == K::ckAES ? 16 : 32, 0x5A); }
};

TEST_P(AeadFacade, SealOpenAndEveryFlippedBit)
{
  TCorvaneCryptoCipher cipher(GetParam(), M::cmAEAD, Key());
  const TBytes nonce(12, 0x24);
  const TBytes aad = Hex("000102030405060708");
  // 37 bytes is two 16-byte blocks and 5 more, so the short final block is covered too.
  TBytes plain(37);
  for (size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<uint8_t>(i + 100);
  // The outputs start with stale bytes, so Seal has to replace their contents; appending would
  // break the size checks below.
  TBytes ct{1, 2, 3}, tag{4};
  cipher.Seal(plain, nonce, aad, ct, tag);
  ASSERT_EQ(ct.size(), plain.size());
  ASSERT_EQ(tag.size(), 16u);
  TBytes out{9, 9};
  EXPECT_TRUE(cipher.Open(ct, nonce, aad, tag, out));
  EXPECT_EQ(out, plain);

  // A forged or damaged input answers false and leaves no plaintext behind.
  auto expectRefused = [&](const TBytes& c, const TBytes& a, const TBytes& t, const char* what) {
    // Starts non-empty so that the check below proves Open cleared it, not merely that it left it
    // alone.
    TBytes p{1, 2, 3};
    EXPECT_FALSE(cipher.Open(c, nonce, a, t, p)) << what;
    EXPECT_TRUE(p.empty()) << what;
  };
  // Samples the 296 ciphertext bits in steps of 13, which gives 23 flips. As 13 and 8 share no
  // factor, the position within the byte keeps changing: bit 13 is bit 5 of byte 1, bit 26 is bit
  // 2 of byte 3.
  for (size_t bit = 0; bit < 8 * ct.size(); bit += 13) {
    TBytes c = ct;
    c[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    expectRefused(c, aad, tag, "ciphertext");
  }
  for (size_t bit = 0; bit < 128; bit += 7) {
    TBytes t = tag;
    t[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    expectRefused(ct, aad, t, "tag");
  }
  TBytes a = aad;
  a[4] ^= 0x80;
  expectRefused(ct, a, tag, "additional data");
  expectRefused(ct, TBytes(), tag, "missing additional data");
  // A correct but shortened tag must be refused by a false result, not an exception; accepting a
  // prefix would make forging a tag easier.
  expectRefused(ct, aad, TBytes(tag.begin(), tag.begin() + 15), "15-byte tag");
  expectRefused(TBytes(ct.begin(), ct.end() - 1), aad, tag, "truncated ciphertext");

  // Each call reloads its nonce: the same object opens again after a refusal.
  EXPECT_TRUE(cipher.Open(ct, nonce, aad, tag, out));
  EXPECT_EQ(out, plain);

  // Empty plaintext and data.
  cipher.Seal(TBytes(), nonce, TBytes(), ct, tag);
  // ct still held 37 bytes from the first Seal, so this also shows that the old ciphertext is
  // dropped. The tag keeps its full 16 bytes even with nothing to encrypt.
  EXPECT_TRUE(ct.empty());
  EXPECT_EQ(tag.size(), 16u);
  EXPECT_TRUE(cipher.Open(TBytes(), nonce, TBytes(), tag, out));
  EXPECT_TRUE(out.empty());
}

// The lambda supplies the readable end of each test name. GoogleTest allows only letters, digits
// and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Kinds, AeadFacade, ::testing::Values(K::ckAES, K::ckChaCha20Poly1305),
                         [](const auto& info) { return info.param == K::ckAES ? "AesGcm" : "ChaCha20Poly1305"; });

TEST(CipherFacade, AeadMatchesStandardVectors)
{
  TCorvaneCryptoCipher gcm(K::ckAES, M::cmAEAD, Hex("feffe9928665731c6d6a8f9467308308"));
  TBytes ct, tag;
  // The plaintext is 60 bytes and the additional data 20, so neither fills its last 16-byte block
  // and the padding inside the tag computation matters.
  gcm.Seal(Hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
               "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39"),
           Hex("cafebabefacedbaddecaf888"), Hex("feedfacedeadbeeffeedfacedeadbeefabaddad2"), ct, tag);
  EXPECT_EQ(ct, Hex("42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
                    "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091"));
  EXPECT_EQ(tag, Hex("5bc94fbc3221a5db94fae95ae7121a47"));

  TBytes key;
  // Builds the 32-byte key 80 81 up to 9f.
  for (int i = 0x80; i < 0xA0; ++i)
    key.push_back(static_cast<uint8_t>(i));
  TCorvaneCryptoCipher chacha(K::ckChaCha20Poly1305, M::cmAEAD, key);
  const std::string text =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen "
      "would be it.";
  chacha.Seal(TBytes(text.begin(), text.end()), Hex("070000004041424344454647"), Hex("50515253c0c1c2c3c4c5c6c7"),
              ct, tag);
  EXPECT_EQ(tag, Hex("1ae10b594f09e26a7e902ecbd0600691"));
  // Comparing the first 16 bytes is enough here: the tag checked above is computed over the whole
  // ciphertext, so a wrong byte further on would already have changed it.
  EXPECT_EQ(TBytes(ct.begin(), ct.begin() + 16), Hex("d31a8d34648e60db7b86afbc53ef7ec2"));
}

}  // namespace
