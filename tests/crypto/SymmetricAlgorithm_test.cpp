// The mode engines of the symmetric base class, seen through AES, triple DES and ChaCha20.
#include <gtest/gtest.h>

#include <functional>

#include "Corvane.Crypto.Cipher.h"
#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.h"
#include "CryptoTestText.h"

namespace {

// Fails when f returns normally, and otherwise compares the exact text and code. The default code
// is seInternalError, so callers that expect seInvalidInputArgs, such as the key size tests, must
// pass it. Exceptions of other types are not caught here.
void ExpectAlgorithmError(const std::function<void()>& f, const std::string& message,
                 TCorvaneCryptoErrorCode code = TCorvaneCryptoErrorCode::seInternalError)
{
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const ECorvaneCryptoError& e) {
    EXPECT_EQ(e.Message(), message);
    EXPECT_EQ(e.Code, code);
  }
}

const TBytes Key128 = HexToBytes("2b7e151628aed2a6abf7158809cf4f3c");

// An AES object keyed and set to a mode, ready for per-message IVs.
std::unique_ptr<TCipher_Rijndael> Aes(TSymmetricMode mode, const TBytes& key = Key128)
{
  auto aes = std::make_unique<TCipher_Rijndael>();
  aes->SetMode(mode);
  aes->SetKey(key);
  return aes;
}

// Gives the bare block cipher output, which the counter tests use as their expected keystream:
// encrypting zeros in a counter mode yields the encrypted counter block itself. The input must be
// a whole number of blocks, since ECB refuses anything else.
TBytes EcbBlock(const TBytes& key, const TBytes& block)
{
  auto aes = Aes(TSymmetricMode::smECB, key);
  TBytes out = block;
  aes->EncryptBuffer(out.data(), static_cast<int32_t>(out.size()));
  return out;
}

TEST(SymmetricAlgorithm, KeySizeErrorsListEveryValidSize)
{
  // SetKey takes bytes while the message lists bits: 20 bytes are 160 bits, between two valid AES
  // sizes. For triple DES, 7 and 32 bytes lie below and above the accepted 16 and 24.
  const TBytes key20(20), key7(7), key32(32), key16(16);
  ExpectAlgorithmError([&] { TCipher_Rijndael().SetKey(key20); },
              "Invalid key size for TCipher_Rijndael: expected 128, 192, 256 bits",
              TCorvaneCryptoErrorCode::seInvalidInputArgs);
  ExpectAlgorithmError([&] { TCipher_3DES().SetKey(key7); }, "Invalid key size for TCipher_3DES: expected 128, 192 bits",
              TCorvaneCryptoErrorCode::seInvalidInputArgs);
  ExpectAlgorithmError([&] { TCipher_3DES().SetKey(key32); }, "Invalid key size for TCipher_3DES: expected 128, 192 bits",
              TCorvaneCryptoErrorCode::seInvalidInputArgs);
  ExpectAlgorithmError([&] { TCipher_1DES().SetKey(key16); }, "Invalid key size for TCipher_1DES: expected 64 bits",
              TCorvaneCryptoErrorCode::seInvalidInputArgs);
  ExpectAlgorithmError([&] { TCipher_Chacha20Poly1305().SetKey(key16); },
              "Invalid key size for TCipher_Chacha20Poly1305: expected 256 bits",
              TCorvaneCryptoErrorCode::seInvalidInputArgs);
}

TEST(SymmetricAlgorithm, FailedKeyLeavesTheObjectUninitialised)
{
  // The object starts with a good key, so this shows that a refused key also discards the earlier
  // one. Callers cannot go on encrypting with the old key after a failed SetKey.
  auto aes = Aes(TSymmetricMode::smECB);
  EXPECT_THROW(aes->SetKey(TBytes(5)), ECorvaneCryptoError);
  EXPECT_FALSE(aes->IsInitialized());
  uint8_t block[16] = {};
  ExpectAlgorithmError([&] { aes->EncryptBuffer(block, 16); }, "TCipher_Rijndael is not initialized; set its key first");
  ExpectAlgorithmError([&] { TCipher_3DES().DecryptBuffer(block, 8); }, "TCipher_3DES is not initialized; set its key first");
}

TEST(SymmetricAlgorithm, GcmNeedsA128BitBlock)
{
  TCipher_3DES des;
  ExpectAlgorithmError([&] { des.SetMode(TSymmetricMode::smGCM); }, "GCM requires a 128-bit block cipher");
  // A refused mode change leaves the previous mode in place, here CBC, which a new object starts
  // with.
  EXPECT_EQ(des.GetMode(), TSymmetricMode::smCBC);
  TCipher_Chacha20Poly1305 chacha;
  // ChaCha20 is exempt from the block size rule and accepts smGCM as its authenticated mode.
  chacha.SetMode(TSymmetricMode::smGCM);
  EXPECT_EQ(chacha.GetMode(), TSymmetricMode::smGCM);
  auto aes = Aes(TSymmetricMode::smCBC);
  ExpectAlgorithmError([&] { aes->GetTag(); }, "This operation requires GCM mode");
}

TEST(SymmetricAlgorithm, IvRules)
{
  auto cbc = Aes(TSymmetricMode::smCBC);
  // 17 bytes are one more than the AES block, and a count of 0 is refused too, so an empty IV
  // cannot stand for a default one.
  ExpectAlgorithmError([&] { cbc->SetIV(TBytes(17), 0, 17); }, "The initialization vector is invalid");
  ExpectAlgorithmError([&] { cbc->SetIV(TBytes(16), 0, 0); }, "The initialization vector is invalid");
  cbc->SetIVBytes(TBytes(12, 1));  // the class takes a short IV outside GCM; the facade does not
  // GCM is stricter than CBC here: 16 bytes, a full block, are refused just like 8. The tests that
  // succeed in this mode use 12.
  auto gcm = Aes(TSymmetricMode::smGCM);
  ExpectAlgorithmError([&] { gcm->SetIVBytes(TBytes(16)); }, "The initialization vector is invalid");
  ExpectAlgorithmError([&] { gcm->SetIVBytes(TBytes(8)); }, "The initialization vector is invalid");
  // No mode is set on this object, so the nonce length rule of ChaCha20 does not depend on smGCM
  // being chosen.
  TCipher_Chacha20Poly1305 chacha;
  chacha.SetKey(TBytes(32));
  for (int n : {8, 16})
    ExpectAlgorithmError([&] { chacha.SetIVBytes(TBytes(static_cast<size_t>(n))); }, "The initialization vector is invalid");
  // The upper limit follows the cipher's own block: 9 bytes would fit AES in CBC but exceed the
  // 8-byte DES block.
  TCipher_1DES des;
  ExpectAlgorithmError([&] { des.SetIVBytes(TBytes(9)); }, "The initialization vector is invalid");
  // A range outside the source is refused rather than read.
  EXPECT_THROW(cbc->SetIV(TBytes(10), 0, 16), ECorvaneCryptoError);
}

TEST(SymmetricAlgorithm, NewKeyLeavesAZeroIv)
{
  // Setting a key, even the same one, clears the IV. Zero data in CTR mode shows the first
  // keystream block, and it matches the encrypted zero block, not the one for 0x55. An IV must
  // therefore be set after the key, or it is lost.
  auto ctr = Aes(TSymmetricMode::smCTR);
  ctr->SetIVBytes(TBytes(16, 0x55));
  ctr->SetKey(Key128);
  TBytes data(16, 0);
  ctr->EncryptBuffer(data.data(), 16);
  EXPECT_EQ(data, EcbBlock(Key128, TBytes(16, 0)));
}

TEST(SymmetricAlgorithm, CtrCounterWrapsAcrossTheWholeBlock)
{
  // Adding one to sixteen 0xFF bytes carries through all of them and ends at zero, so the second
  // block must equal the encryption of a zero counter.
  auto ctr = Aes(TSymmetricMode::smCTR);
  ctr->SetIVBytes(TBytes(16, 0xFF));
  TBytes data(32, 0);
  ctr->EncryptBuffer(data.data(), 32);
  EXPECT_EQ(TBytes(data.begin(), data.begin() + 16), EcbBlock(Key128, TBytes(16, 0xFF)));
  EXPECT_EQ(TBytes(data.begin() + 16, data.end()), EcbBlock(Key128, TBytes(16, 0)));
}

TEST(SymmetricAlgorithm, CtrDropsTheRestOfAPartialKeystreamBlock)
{
  const TBytes iv = Hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  auto ctr = Aes(TSymmetricMode::smCTR);
  ctr->SetIVBytes(iv);
  TBytes all(48, 0);
  ctr->EncryptBuffer(all.data(), 48);  // keystream of counters 0, 1, 2

  // Setting the IV again rewinds the counter, so both runs start from the same keystream.
  ctr->SetIVBytes(iv);
  // The 20 bytes use all of block 0 and four bytes of block 1. The other twelve bytes of block 1
  // are discarded, so the next call starts at counter 2, which is offset 32 in the long run.
  // Splitting a message at anything but a multiple of 16 therefore gives a different ciphertext
  // than one call.
  TBytes first(20, 0), second(16, 0);
  ctr->EncryptBuffer(first.data(), 20);
  ctr->EncryptBuffer(second.data(), 16);
  EXPECT_EQ(first, TBytes(all.begin(), all.begin() + 20));
  EXPECT_EQ(second, TBytes(all.begin() + 32, all.end()));
}

TEST(SymmetricAlgorithm, CbcChainsAcrossCalls)
{
  const TBytes iv = Hex("000102030405060708090a0b0c0d0e0f");
  TBytes plain(32);
  for (size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<uint8_t>(i * 7);
  auto cbc = Aes(TSymmetricMode::smCBC);
  cbc->SetIVBytes(iv);
  TBytes once = plain;
  cbc->EncryptBuffer(once.data(), 32);
  // The object keeps the last ciphertext block as the IV of the next call, which makes two calls
  // of 16 bytes equal one of 32. The same state makes it necessary to set the IV again before each
  // new pass, decryption included.
  cbc->SetIVBytes(iv);
  TBytes twice = plain;
  cbc->EncryptBuffer(twice.data(), 16);
  cbc->EncryptBuffer(twice.data() + 16, 16);
  EXPECT_EQ(once, twice);
  cbc->SetIVBytes(iv);
  cbc->DecryptBuffer(twice.data(), 16);
  cbc->DecryptBuffer(twice.data() + 16, 16);
  EXPECT_EQ(twice, plain);

  // Through Encrypt and Decrypt with offsets, and for triple DES's 8-byte blocks.
  TCipher_3DES des;
  des.SetKey(Hex("0123456789abcdef23456789abcdef01456789abcdef0123"));
  des.SetIVBytes(Hex("1234567890abcdef"));
  // The 24 output bytes fill offsets 16 to 39 exactly; the 0xEE filling shows whether anything was
  // written in front of them.
  TBytes out(40, 0xEE);
  des.Encrypt(plain, 8, 24, out, 16);
  EXPECT_EQ(out[15], 0xEE);
  des.SetIVBytes(Hex("1234567890abcdef"));
  // Source and destination are the same range, so decryption must save each ciphertext block
  // before overwriting it, as the next block is chained to it.
  des.Decrypt(out, 16, 24, out, 16);
  EXPECT_EQ(TBytes(out.begin() + 16, out.end()), TBytes(plain.begin() + 8, plain.end()));
  // 16 + 24 = 40 runs past the 32 bytes of plain, so the call must throw before it reads them.
  EXPECT_THROW(des.Encrypt(plain, 16, 24, out, 0), ECorvaneCryptoError);
}

TEST(SymmetricAlgorithm, CbcTailIsItsOwnInverse)
{
  const TBytes iv = Hex("000102030405060708090a0b0c0d0e0f");
  // 21 bytes are one full block and a tail of five. The buffer is rewritten in place and cannot
  // grow, so the tail gets no padding and has to come back from its own five bytes.
  TBytes plain(21, 0x3C);
  auto cbc = Aes(TSymmetricMode::smCBC);
  cbc->SetIVBytes(iv);
  TBytes data = plain;
  cbc->EncryptBuffer(data.data(), 21);
  cbc->SetIVBytes(iv);
  cbc->DecryptBuffer(data.data(), 21);
  EXPECT_EQ(data, plain);
}

TEST(SymmetricAlgorithm, EcbRefusesAPartialBlock)
{
  // 20 bytes leave a rest of four. Unlike CBC and CTR, ECB has no treatment for a partial block
  // and throws in both directions.
  auto ecb = Aes(TSymmetricMode::smECB);
  uint8_t data[20] = {};
  EXPECT_THROW(ecb->EncryptBuffer(data, 20), ECorvaneCryptoError);
  EXPECT_THROW(ecb->DecryptBuffer(data, 20), ECorvaneCryptoError);
}

TEST(SymmetricAlgorithm, AeadTagsAndExpectedTags)
{
  // Test case 2 of the GCM submission: key, IV zero, no data, the tag over nothing at all.
  auto gcm = Aes(TSymmetricMode::smGCM, TBytes(16, 0));
  gcm->SetIVBytes(TBytes(12, 0));
  // A null pointer is accepted with a length of 0, and the call is still needed: it completes the
  // empty message whose tag is read next.
  gcm->EncryptBuffer(nullptr, 0);
  EXPECT_EQ(gcm->GetTag(), Hex("58e2fccefa7e3061367f1d57a4e7455a"));

  // Only additional data: Authenticate agrees with an empty encryption.
  const TBytes aad = Hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  // Each message starts with SetIVBytes, and the additional data follows it. The second IV call,
  // before Authenticate, sets no additional data again and still expects the same tag, so that
  // data outlives a change of IV.
  gcm->SetIVBytes(TBytes(12, 0));
  gcm->SetAuthenticatedData(aad);
  gcm->EncryptBuffer(nullptr, 0);
  const TBytes aadTag = gcm->GetTag();
  EXPECT_NE(aadTag, Hex("58e2fccefa7e3061367f1d57a4e7455a"));
  gcm->SetIVBytes(TBytes(12, 0));
  EXPECT_EQ(gcm->Authenticate(TBytes(), 0, 0), aadTag);

  // Authenticate over data equals the tag of an encryption that produced that ciphertext.
  const TBytes msg(37, 0x42);
  gcm->SetIVBytes(TBytes(12, 9));
  TBytes ct = msg;
  gcm->EncryptBuffer(ct.data(), 37);
  const TBytes tag = gcm->GetTag();
  // Authenticate is given the ciphertext, because GCM computes its tag over that and not over the
  // plaintext. The 37 bytes cover two full blocks and a partial one of five.
  gcm->SetIVBytes(TBytes(12, 9));
  EXPECT_EQ(gcm->Authenticate(ct, 0, 37), tag);

  // A 12-byte prefix of the right tag is no tag.
  gcm->SetIVBytes(TBytes(12, 9));
  gcm->SetExpectedTag(tag, 0, 12);
  TBytes copy = ct;
  EXPECT_THROW(gcm->DecryptBuffer(copy.data(), 37), ECorvaneCryptoAuthenticationError);
  gcm->SetIVBytes(TBytes(12, 9));
  gcm->SetExpectedTag(tag, 0, 16);
  // Decryption works in place, so each attempt needs a fresh copy of the ciphertext; what a failed
  // attempt leaves in the buffer is not checked here.
  copy = ct;
  gcm->DecryptBuffer(copy.data(), 37);
  EXPECT_EQ(copy, msg);
  try {
    gcm->SetIVBytes(TBytes(12, 9));
    gcm->SetExpectedTag(TBytes(16, 0), 0, 16);
    copy = ct;
    gcm->DecryptBuffer(copy.data(), 37);
    ADD_FAILURE();
  } catch (const ECorvaneCryptoAuthenticationError& e) {
    // The code is the general seInternalError, so only the exception type tells a failed tag from
    // other errors. Handlers that care must catch the derived class before ECorvaneCryptoError.
    EXPECT_EQ(e.Message(), "Ciphertext authentication failed");
    EXPECT_EQ(e.Code, TCorvaneCryptoErrorCode::seInternalError);
  }
}

// Exposes the counter block so the wrap can be reached without 2^32 steps.
class AesProbe : public TCipher_Rijndael {
public:
  using TSymmetricAlgorithm::IV;
};

TEST(SymmetricAlgorithm, GcmCounterWrapsInItsLast32Bits)
{
  const TBytes nonce = Hex("cafebabefacedbaddecaf888");
  AesProbe gcm;
  gcm.SetMode(TSymmetricMode::smGCM);
  gcm.SetKey(Key128);
  gcm.SetIVBytes(nonce);
  // A 12-byte nonce is followed by a 32-bit big-endian 1 to form the starting counter block.
  TBytes j0 = nonce;
  j0.insert(j0.end(), {0, 0, 0, 1});
  EXPECT_EQ(gcm.IV, j0);
  // With the last four bytes at 0xFF, one step must give zero there and leave the nonce untouched.
  // A carry into byte 11 would change the nonce part of the block.
  std::fill(gcm.IV.begin() + 12, gcm.IV.end(), 0xFF);
  gcm.IncrementCounter();
  TBytes wrapped = nonce;
  wrapped.insert(wrapped.end(), {0, 0, 0, 0});
  EXPECT_EQ(gcm.IV, wrapped);

  // The first data block of a message uses counter 2.
  gcm.SetIVBytes(nonce);
  // The data is zero, so the ciphertext is the keystream. Counter 1 is kept for masking the tag,
  // which is why data starts at 2.
  TBytes ct(16, 0);
  gcm.EncryptBuffer(ct.data(), 16);
  TBytes c2 = nonce;
  c2.insert(c2.end(), {0, 0, 0, 2});
  EXPECT_EQ(ct, EcbBlock(Key128, c2));

  // Outside GCM the same class carries through the whole block.
  AesProbe ctr;
  ctr.SetMode(TSymmetricMode::smCTR);
  ctr.SetKey(Key128);
  TBytes iv(16, 0);
  // Byte 11 sits just in front of the last 32 bits. With four 0xFF bytes behind it, one step must
  // turn 0x7F into 0x80 and clear the rest, the very carry that GCM has to suppress.
  iv[11] = 0x7F;
  std::fill(iv.begin() + 12, iv.end(), 0xFF);
  ctr.SetIVBytes(iv);
  ctr.IncrementCounter();
  TBytes carried(16, 0);
  carried[11] = 0x80;
  EXPECT_EQ(ctr.IV, carried);
}

}  // namespace

namespace {

// Generated keys and IVs are installed and usable in every mode, GCM and ChaCha20 included.
TEST(SymmetricAlgorithm, GeneratedKeysAndIvs)
{
  for (TSymmetricMode mode : {TSymmetricMode::smCBC, TSymmetricMode::smCTR, TSymmetricMode::smGCM}) {
    TCipher_Rijndael a, b;
    a.SetMode(mode);
    b.SetMode(mode);
    // The mode is set first because it decides which IV lengths are valid, and the IV comes after
    // the key because setting a key clears it.
    a.GenerateKey();
    b.GenerateKey();
    EXPECT_TRUE(a.IsInitialized());
    // A generated AES key has the largest size, 32 bytes, whatever the mode.
    EXPECT_EQ(a.GetKeySize(), 32);
    a.GenerateIV();
    b.GenerateIV();
    // Both objects encrypt the same zeros, so equal outputs would mean that they had been given
    // the same key and IV.
    TBytes x(32, 0), y(32, 0);
    a.EncryptBuffer(x.data(), 32);
    b.EncryptBuffer(y.data(), 32);
    EXPECT_NE(x, y);
  }
  TCipher_Chacha20Poly1305 c;
  c.SetMode(TSymmetricMode::smGCM);
  c.GenerateKey();
  c.GenerateIV();
  // Ten bytes are no whole block, yet the tag keeps its full 16 bytes.
  TBytes data(10, 0);
  c.EncryptBuffer(data.data(), 10);
  EXPECT_EQ(c.GetTag().size(), 16u);
}

}  // namespace
