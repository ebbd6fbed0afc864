// The cipher classes against the vectors published with their standards.
#include <gtest/gtest.h>

#include <string>

#include "Corvane.Crypto.Cipher.h"
#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.h"
#include "CryptoTestText.h"

namespace {

// Runs the whole input through the in-place engine of a keyed object.
TBytes Crypt(TSymmetricAlgorithm& c, TBytes data, bool encrypt = true)
{
  // data is taken by value, so the in-place call overwrites this function's copy and the caller's
  // plaintext stays intact for later comparisons. The object must already have its key, mode and
  // any IV.
  if (encrypt)
    c.EncryptBuffer(data.data(), static_cast<int32_t>(data.size()));
  else
    c.DecryptBuffer(data.data(), static_cast<int32_t>(data.size()));
  return data;
}

// Builds a new object for each call, so no state passes between calls. ECB has no IV and the input
// is not padded here, so data must be whole blocks: 16 bytes for AES, 8 for DES.
template <typename C>
TBytes Ecb(const TBytes& key, const TBytes& data, bool encrypt = true)
{
  C c;
  c.SetMode(TSymmetricMode::smECB);
  c.SetKey(key);
  return Crypt(c, data, encrypt);
}

// One plaintext block under 16-, 24- and 32-byte keys; the key length alone selects the AES
// variant.
TEST(Aes, Fips197AppendixC)
{
  const TBytes plain = Hex("00112233445566778899aabbccddeeff");
  struct Case {
    const char* key;
    const char* cipher;
  };
  const Case cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ecb<TCipher_Rijndael>(Hex(c.key), plain), Hex(c.cipher)) << c.key;
    EXPECT_EQ(Ecb<TCipher_Rijndael>(Hex(c.key), Hex(c.cipher), false), plain) << c.key;
  }
}

// The GCM submission's test cases with 96-bit IVs (AES-128, -192 and -256).
TEST(Aes, GcmTestCases)
{
  const std::string p64 =
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
  // 120 hex digits are 60 bytes, three whole AES blocks and a 12-byte tail. Cases 4 and 16 use it
  // to reach the partial-block path, and their ciphertext is the 64-byte case's cut to 60 bytes.
  const std::string p60 = p64.substr(0, 120);
  const std::string k128 = "feffe9928665731c6d6a8f9467308308";
  const std::string iv = "cafebabefacedbaddecaf888";
  const std::string aad = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
  // The strings are all hexadecimal, so two characters make one byte: std::string(48, '0') is a
  // 24-byte key and std::string(24, '0') a 12-byte IV. Where plain and aad are both empty, the tag
  // is the only output checked.
  struct Case {
    const char* name;
    std::string key, iv, plain, aad, cipher, tag;
  };
  const Case cases[] = {
      {"1", std::string(32, '0'), std::string(24, '0'), "", "", "", "58e2fccefa7e3061367f1d57a4e7455a"},
      {"2", std::string(32, '0'), std::string(24, '0'), std::string(32, '0'), "", "0388dace60b6a392f328c2b971b2fe78",
       "ab6e47d42cec13bdf53a67b21257bddf"},
      {"3", k128, iv, p64, "",
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
       "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
       "4d5c2af327cd64a62cf35abd2ba6fab4"},
      {"4", k128, iv, p60, aad,
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
       "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091",
       "5bc94fbc3221a5db94fae95ae7121a47"},
      {"7", std::string(48, '0'), std::string(24, '0'), "", "", "", "cd33b28ac773f74ba00ed1f312572435"},
      {"8", std::string(48, '0'), std::string(24, '0'), std::string(32, '0'), "", "98e7247c07f0fe411c267e4384b0f600",
       "2ff58d80033927ab8ef4d4587514f0fb"},
      {"13", std::string(64, '0'), std::string(24, '0'), "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {"14", std::string(64, '0'), std::string(24, '0'), std::string(32, '0'), "", "cea7403d4d606b6e074ec5d3baf39d18",
       "d0d1c8a799996bf0265b98b5d48ab919"},
      {"15", k128 + k128, iv, p64, "",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
       "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
       "b094dac5d93471bdec1a502270e3cc6c"},
      {"16", k128 + k128, iv, p60, aad,
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
       "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
       "76fc6ece0f4e1768cddf8853bb2d551b"},
  };
  for (const auto& c : cases) {
    // The order matters: mode and key first, then IV and additional data for the message, then the
    // text. The tag is read only once the whole text has gone through.
    TCipher_Rijndael gcm;
    gcm.SetMode(TSymmetricMode::smGCM);
    gcm.SetKey(Hex(c.key));
    gcm.SetIVBytes(Hex(c.iv));
    gcm.SetAuthenticatedData(Hex(c.aad));
    EXPECT_EQ(Crypt(gcm, Hex(c.plain)), Hex(c.cipher)) << "case " << c.name;
    EXPECT_EQ(gcm.GetTag(), Hex(c.tag)) << "case " << c.name;
    // The same object, a second message, decrypting.
    gcm.SetIVBytes(Hex(c.iv));
    // The second message sets just the IV and the expected tag; mode, key and additional data stay
    // as the first message left them. The tag is a named local, so it outlives the decrypting
    // call.
    const TBytes tag = Hex(c.tag);
    gcm.SetExpectedTag(tag, 0, 16);
    EXPECT_EQ(Crypt(gcm, Hex(c.cipher), false), Hex(c.plain)) << "case " << c.name;
  }
}

// FIPS 81 appendix B with the key 0123456789abcdef and "Now is the time for all ".
TEST(Des, Fips81Examples)
{
  const TBytes key = Hex("0123456789abcdef");
  // The text is 24 bytes, three 8-byte DES blocks, so neither ECB nor CBC needs padding.
  const TBytes plain = Text("Now is the time for all ");
  EXPECT_EQ(Ecb<TCipher_1DES>(key, plain), Hex("3fa40e8a984d4815 6a271787ab8883f9 893d51ec4b563b53"));
  EXPECT_EQ(Ecb<TCipher_1DES>(key, Hex("3fa40e8a984d4815 6a271787ab8883f9 893d51ec4b563b53"), false), plain);

  // SetMode is not called, so these CBC vectors also pin CBC as the mode a new object starts in.
  TCipher_1DES cbc;
  cbc.SetKey(key);
  cbc.SetIVBytes(Hex("1234567890abcdef"));
  EXPECT_EQ(Crypt(cbc, plain), Hex("e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6"));
  // CBC decryption XORs the first block with the IV, so the message's own IV is set again before
  // the same object runs the other way.
  cbc.SetIVBytes(Hex("1234567890abcdef"));
  EXPECT_EQ(Crypt(cbc, Hex("e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6"), false), plain);

  // The textbook example of the standard's worked walk-through.
  EXPECT_EQ(Ecb<TCipher_1DES>(Hex("133457799bbcdff1"), Hex("0123456789abcdef")), Hex("85e813540f0ab405"));
}

TEST(Des, TripleDesVectorsAndKeyingOptions)
{
  // SP 800-67's example: three keys, "The qufck brown fox jump".
  const TBytes k3 = Hex("0123456789abcdef 23456789abcdef01 456789abcdef0123");
  const TBytes plain = Text("The qufck brown fox jump");
  const TBytes cipher = Hex("a826fd8ce53b855f cce21c8112256fe6 68d5c05dd9b6b900");
  EXPECT_EQ(Ecb<TCipher_3DES>(k3, plain), cipher);
  EXPECT_EQ(Ecb<TCipher_3DES>(k3, cipher, false), plain);

  // Keying option 2 equals option 1 with K3 = K1.
  const TBytes k2 = Hex("0123456789abcdef 23456789abcdef01");
  const TBytes k121 = Hex("0123456789abcdef 23456789abcdef01 0123456789abcdef");
  EXPECT_EQ(Ecb<TCipher_3DES>(k2, plain), Ecb<TCipher_3DES>(k121, plain));

  // One key three times is single DES; the parity bits are ignored.
  const TBytes k1 = Hex("0123456789abcdef");
  // Triple DES encrypts, decrypts and encrypts again. With three equal keys the first two steps
  // cancel, which leaves one DES encryption. The key setter must therefore accept equal parts.
  EXPECT_EQ(Ecb<TCipher_3DES>(Hex("0123456789abcdef 0123456789abcdef 0123456789abcdef"), plain),
            Ecb<TCipher_1DES>(k1, plain));
  // DES takes 7 key bits from each byte and leaves the lowest as parity. Flipping bit 0 turns 0x01
  // into 0x00 and 0x23 into 0x22, yet the key schedule must not change.
  TBytes flipped = k3;
  for (auto& b : flipped)
    b ^= 1;
  EXPECT_EQ(Ecb<TCipher_3DES>(flipped, plain), cipher);
  TBytes flipped1 = k1;
  for (auto& b : flipped1)
    b ^= 1;
  EXPECT_EQ(Ecb<TCipher_1DES>(flipped1, plain), Ecb<TCipher_1DES>(k1, plain));
}

// The text is 114 bytes: one whole 64-byte ChaCha20 block and a 50-byte tail.
const std::string Sunscreen =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be "
    "it.";

// Makes count consecutive byte values. The cast wraps them modulo 256, so Range(1000, 2) gives
// 0xe8, 0xe9, and a count of 0 gives an empty array.
TBytes Range(int first, int count)
{
  TBytes b;
  for (int i = 0; i < count; ++i)
    b.push_back(static_cast<uint8_t>(first + i));
  return b;
}

// The raw ChaCha20 keystream is what the base engine's CTR mode yields (counter from 0).
TBytes ChaChaStream(const TBytes& key, const TBytes& nonce, uint32_t counter, TBytes data)
{
  TCipher_Chacha20Poly1305 c;
  c.SetMode(TSymmetricMode::smCTR);
  c.SetKey(key);
  c.SetIVBytes(nonce);
  // The counter is stepped after the nonce is set, because a new nonce starts it at 0. With
  // counter = 1 the loop runs once and the output begins at block 1.
  for (uint32_t i = 0; i < counter; ++i)
    c.IncrementCounter();
  return Crypt(c, std::move(data));
}

// Where the data is all zero bytes, XOR leaves the keystream itself, so the expected values are
// the block function's output. The 32-byte case also checks that a request shorter than a block
// gets the first part of it.
TEST(ChaCha20Poly1305, Rfc8439BlockAndCipher)
{
  // 2.3.2: the block function with counter 1.
  EXPECT_EQ(ChaChaStream(Range(0, 32), Hex("000000090000004a00000000"), 1, TBytes(64)),
            Hex("10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
                "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e"));
  // 2.4.2: encryption of the sunscreen text from counter 1.
  EXPECT_EQ(ChaChaStream(Range(0, 32), Hex("000000000000004a00000000"), 1, Text(Sunscreen)),
            Hex("6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
                "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
                "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
                "5af90bbf74a35be6b40b8eedf2785e42874d"));
  // 2.6.2: the one-time Poly1305 key is the first half of block 0.
  EXPECT_EQ(ChaChaStream(Range(0x80, 32), Hex("000000000001020304050607"), 0, TBytes(32)),
            Hex("8ad5a08b905f81cc815040274ab29471a833b637e3fd0da508dbb8e2fdd1a646"));
  // A.1 test vectors 1 and 2: the all-zero key.
  EXPECT_EQ(ChaChaStream(TBytes(32), TBytes(12), 0, TBytes(64)),
            Hex("76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
                "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"));
  // Same key and nonce as above, one block further on, so only the counter can account for the
  // different output.
  EXPECT_EQ(ChaChaStream(TBytes(32), TBytes(12), 1, TBytes(64)),
            Hex("9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed"
                "29b721769ce64e43d57133b074d839d531ed1f28510afb45ace10a1f4b794d6f"));
}

// Encrypts one message with an object that already has its key and smGCM mode. Nonce and
// additional data must be set before the text, and the tag, returned through the last parameter,
// is read after it.
TBytes Seal(TCipher_Chacha20Poly1305& c, const TBytes& nonce, const TBytes& aad, const TBytes& plain, TBytes& tag)
{
  c.SetIVBytes(nonce);
  c.SetAuthenticatedData(aad);
  TBytes out = Crypt(c, plain);
  tag = c.GetTag();
  return out;
}

TEST(ChaCha20Poly1305, Rfc8439Aead)
{
  TCipher_Chacha20Poly1305 c;
  // For this class smGCM selects the RFC 8439 construction with a Poly1305 tag, not AES's GHASH.
  // Block 0 supplies the one-time authentication key and the text is encrypted from block 1.
  c.SetMode(TSymmetricMode::smGCM);
  c.SetKey(Range(0x80, 32));
  TBytes tag;
  const TBytes nonce = Hex("070000004041424344454647");
  const TBytes aad = Hex("50515253c0c1c2c3c4c5c6c7");
  const TBytes cipher = Hex(
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d6"
      "3dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b36"
      "92ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
      "3ff4def08e4b7a9de576d26586cec64b6116");
  EXPECT_EQ(Seal(c, nonce, aad, Text(Sunscreen), tag), cipher);
  EXPECT_EQ(tag, Hex("1ae10b594f09e26a7e902ecbd0600691"));
  // Encryption has used up the keystream position, so the nonce is set again. The expected tag has
  // to be in place before the ciphertext is processed.
  c.SetIVBytes(nonce);
  c.SetExpectedTag(tag, 0, 16);
  EXPECT_EQ(Crypt(c, cipher, false), Text(Sunscreen));

  // A.5: the tag of the Internet-Draft boilerplate under the appendix's key, nonce and data.
  const std::string draft =
      "Internet-Drafts are draft documents valid for a maximum of six months and may be updated, replaced, or "
      "obsoleted by other documents at any time. It is inappropriate to use Internet-Drafts as reference material "
      "or to cite them other than as /\xE2\x80\x9Cwork in progress./\xE2\x80\x9D";
  // The curly quotes take three UTF-8 bytes each. A changed byte count would alter the tag, so the
  // length is asserted first; 265 bytes also leave a 9-byte tail after sixteen 16-byte Poly1305
  // blocks.
  ASSERT_EQ(draft.size(), 265u);
  // The same object gets a new key, so nothing of the previous message may carry over. The space
  // falls inside a byte, which is harmless because Hex drops spaces before the digits are paired.
  c.SetKey(Hex("1c9240a5eb55d38af333888604f6b5f047391 7c1402b80099dca5cbc207075c0"));
  const TBytes draftCipher =
      Seal(c, Hex("000000000102030405060708"), Hex("f33388860000000000004e91"), Text(draft), tag);
  EXPECT_EQ(tag, Hex("eead9d67890cbb22392336fea1851f38"));
  // Only the first 16 ciphertext bytes are compared directly. The rest is covered by the tag,
  // which is computed over the whole ciphertext, and by the round trip below.
  EXPECT_EQ(TBytes(draftCipher.begin(), draftCipher.begin() + 16), Hex("64a0861575861af460f062c79be643bd"));
  c.SetIVBytes(Hex("000000000102030405060708"));
  c.SetExpectedTag(tag, 0, 16);
  EXPECT_EQ(Crypt(c, draftCipher, false), Text(draft));
}

// The tag depends only on the bytes, not on how blocks and tails split them; a reused object
// after a new nonce equals a fresh one.
TEST(ChaCha20Poly1305, LengthsAndReuse)
{
  const TBytes key = Range(7, 32);
  TCipher_Chacha20Poly1305 reused;
  reused.SetMode(TSymmetricMode::smGCM);
  reused.SetKey(key);
  // The lengths sit on and beside the 16-byte Poly1305 block, the 64-byte ChaCha20 block and four
  // such blocks (256). An aadLen of 17 gives one whole authentication block and one padded byte.
  for (int len : {0, 1, 15, 16, 63, 64, 65, 255, 256, 257, 1000}) {
    for (int aadLen : {0, 1, 16, 17}) {
      const TBytes plain = Range(len, len);
      const TBytes aad = Range(3, aadLen);
      const TBytes nonce = Range(len + aadLen, 12);
      TBytes tagReused, tagFresh;
      const TBytes a = Seal(reused, nonce, aad, plain, tagReused);
      // A new object for each pair of lengths is the reference. Whatever the reused one kept from
      // an earlier message would show as a different ciphertext or tag.
      TCipher_Chacha20Poly1305 fresh;
      fresh.SetMode(TSymmetricMode::smGCM);
      fresh.SetKey(key);
      const TBytes b = Seal(fresh, nonce, aad, plain, tagFresh);
      EXPECT_EQ(a, b);
      EXPECT_EQ(tagReused, tagFresh);
      // Decrypting in uneven pieces of the same message is not possible for AEAD, but the
      // keystream must agree with the raw stream from counter 1.
      EXPECT_EQ(a, ChaChaStream(key, nonce, 1, plain)) << len;
      // Authenticate computes the tag without decrypting. It gets the ciphertext a, not plain,
      // because the tag covers the encrypted bytes; nonce and additional data are set first as for
      // any message.
      reused.SetIVBytes(nonce);
      reused.SetAuthenticatedData(aad);
      EXPECT_EQ(reused.Authenticate(a, 0, len), tagReused) << len << "/" << aadLen;
    }
  }
}

}  // namespace

namespace {

// Routes every other whole block through the bulk hook (the portable per-block fallback, as
// when a vector routine answers "not handled"), so the hand-over between the bulk path and the
// single-block path is checked for counters and authentication order.
class ChaChaBulkProbe : public TCipher_Chacha20Poly1305 {
protected:
  // Rounds down to an even count: 5 blocks give 4, 1 gives 0. An odd last block is thus left to
  // the single-block path, which must go on from the counter the bulk path reached.
  int32_t GetBulkBlockCount(int32_t blocks) override { return blocks - blocks % 2; }
};

TEST(ChaCha20Poly1305, BulkHandOverGivesTheSameResults)
{
  const TBytes key = Range(40, 32), nonce = Range(1, 12), aad = Range(9, 17);
  for (TSymmetricMode mode : {TSymmetricMode::smGCM, TSymmetricMode::smCTR}) {
    // 64 bytes are one block, so the hook takes none; 128 are two and it can take both; 192 leave
    // one over. 191, 300 and 1000 add a partial block at the end.
    for (int len : {0, 64, 65, 128, 191, 192, 300, 1000}) {
      TCipher_Chacha20Poly1305 plain;
      ChaChaBulkProbe bulk;
      TBytes out[2], tags[2];
      int i = 0;
      // Both objects go through base-class pointers and identical calls, so the override is the
      // only difference. Index 0 holds the plain object's results and index 1 the probe's.
      for (TSymmetricAlgorithm* c : {static_cast<TSymmetricAlgorithm*>(&plain), static_cast<TSymmetricAlgorithm*>(&bulk)}) {
        c->SetMode(mode);
        c->SetKey(key);
        c->SetIVBytes(nonce);
        c->SetAuthenticatedData(aad);
        out[i] = Crypt(*c, Range(len, len));
        if (mode == TSymmetricMode::smGCM) {
          tags[i] = c->GetTag();
          c->SetIVBytes(nonce);
          c->SetExpectedTag(tags[i], 0, 16);
          // Decryption overwrites the ciphertext in place while the tag is computed over that
          // ciphertext, so the bulk path has to authenticate the blocks before it replaces them.
          EXPECT_EQ(Crypt(*c, out[i], false), Range(len, len)) << len;
        }
        ++i;
      }
      EXPECT_EQ(out[0], out[1]) << len;
      // In CTR mode no tag is read, so both entries are still empty and compare equal; the check
      // has weight in smGCM.
      EXPECT_EQ(tags[0], tags[1]) << len;
    }
  }
}

}  // namespace
