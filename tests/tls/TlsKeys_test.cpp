/*
 * Checks the TLS key derivation, handshake transcript, record protection and peer-key code against
 * three kinds of reference: the openssl program, the RFC 8448 trace, and values or DER built by
 * hand. The derivation tests compute the same output twice and compare bytes, while the RFC test
 * carries one handshake from the first secret to encrypted records, each step feeding the next.
 * The peer-key tests build certificates with chosen keys to probe limits, then use keys made by
 * openssl to check signatures and RSA encryption. The openssl fixtures skip their tests when the
 * program is absent, and the peer-key one shares a temporary folder and a signed message among its
 * tests.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Corvane.Tls.Keys.h"
#include "Corvane.Tls.Messages.h"
#include "Corvane.Tls.RecordLayer.h"
#include "TestSupport.h"
#include "TlsTestUtil.h"
#include "X509TestUtil.h"

namespace {

using tlstest::Hex;
using tlstest::RunCommand;
using tlstest::Seq;
using tlstest::ToHex;
using H = TCorvaneCryptoHashKind;

// ---- openssl as the reference for the PRFs and HKDF-Expand-Label ----

class TlsKdfOpenssl : public ::testing::Test {
protected:
  void SetUp() override
  {
    // GTEST_SKIP in SetUp also keeps the test body from running, so no test compares against the
    // output of a program that is not there.
    if (!wltest::HaveProgram("openssl"))
      GTEST_SKIP() << "openssl absent";
  }
  // openssl kdf prints "AA:BB:...".
  static TBytes Kdf(const std::string& args) { return Hex(RunCommand("openssl kdf " + args + " 2>/dev/null")); }
  // The TLS PRF feeds label and seed to the hash as one string, and openssl's TLS1-PRF has no
  // label option of its own, so the two are joined here and passed as a single hexseed.
  static TBytes Tls1Prf(const char* digest, const TBytes& secret, const std::string& label, const TBytes& seed,
                        int length)
  {
    return Kdf("-keylen " + std::to_string(length) + " -kdfopt digest:" + digest + " -kdfopt hexsecret:" +
               ToHex(secret) + " -kdfopt hexseed:" + ToHex(TlsConcatBytes(TlsStringToBytes(label), seed)) +
               " TLS1-PRF");
  }
};

TEST_F(TlsKdfOpenssl, Tls12PrfWithSha256AndSha384)
{
  // A premaster secret is 48 bytes: two version bytes, here 03 03, and 46 further bytes.
  const TBytes premaster = TlsConcatBytes(Hex("0303"), Seq(46, 0x70));
  const TBytes clientRandom = Seq(32, 0x01), serverRandom = Seq(32, 0xA0);
  const TBytes sessionHash = CryptoHash(H::hkSHA256, Hex("0102030405"));
  // Both TLS 1.2 PRF hashes go through the same steps. They differ in block size, 32 bytes against
  // 48, so the lengths below end at different places within a block.
  for (auto [hash, name] : {std::pair{H::hkSHA256, "SHA256"}, std::pair{H::hkSHA384, "SHA384"}}) {
    SCOPED_TRACE(name);
    // The master secret with and without the extended master secret, then a key block longer
    // than one HMAC block and one that ends inside a block.
    const TBytes master = TlsPHash(hash, premaster, "master secret", TlsConcatBytes(clientRandom, serverRandom), 48);
    // The master secret is always 48 bytes whatever the hash: two SHA-256 blocks cut at 48, or
    // exactly one SHA-384 block. The later derivations use it as their key, so a wrong size ends
    // the test here.
    ASSERT_EQ(master.size(), 48u);
    EXPECT_EQ(master, Tls1Prf(name, premaster, "master secret", TlsConcatBytes(clientRandom, serverRandom), 48));
    // The extended form replaces the two randoms with a hash of the handshake so far, under its
    // own label. The sessionHash here is just a hash of sample bytes, as the PRF treats the seed
    // as opaque.
    const TBytes extended = TlsPHash(hash, premaster, "extended master secret", sessionHash, 48);
    EXPECT_EQ(extended, Tls1Prf(name, premaster, "extended master secret", sessionHash, 48));
    EXPECT_NE(extended, master);
    // With SHA-256 the lengths 104 and 136 are 3 and 4 full blocks plus 8 bytes. With SHA-384, 40
    // stays inside the first block and 136 is 2 blocks plus 40 bytes.
    for (int length : {1, 40, 104, 136}) {
      // Key expansion takes the server random first, the reverse of the master secret's order.
      // Swapping them would still give plausible bytes, but the two ends of a connection would not
      // agree.
      const TBytes seed = TlsConcatBytes(serverRandom, clientRandom);
      EXPECT_EQ(TlsPHash(hash, master, "key expansion", seed, length),
                Tls1Prf(name, master, "key expansion", seed, length))
          << length;
    }
    // Twelve bytes is the size of the verify data in a TLS 1.2 Finished message, well short of one
    // block for either hash.
    EXPECT_EQ(TlsPHash(hash, master, "client finished", Seq(32), 12), Tls1Prf(name, master, "client finished", Seq(32), 12));
  }
}

TEST_F(TlsKdfOpenssl, Tls10PrfWithMd5AndSha1)
{
  const TBytes clientRandom = Seq(32, 0x11), serverRandom = Seq(32, 0xB0);
  const TBytes premaster = TlsConcatBytes(Hex("0301"), Seq(46, 0x33));
  const TBytes master = TlsPrf10(premaster, "master secret", TlsConcatBytes(clientRandom, serverRandom), 48);
  // Given the digest name MD5-SHA1, openssl splits the secret in two, runs one half through
  // HMAC-MD5 and the other through HMAC-SHA1 and XORs the results, which is what TlsPrf10 must
  // reproduce.
  EXPECT_EQ(master, Tls1Prf("MD5-SHA1", premaster, "master secret", TlsConcatBytes(clientRandom, serverRandom), 48));
  EXPECT_EQ(TlsPrf10(master, "key expansion", TlsConcatBytes(serverRandom, clientRandom), 104),
            Tls1Prf("MD5-SHA1", master, "key expansion", TlsConcatBytes(serverRandom, clientRandom), 104));
  // An odd secret: both halves share the middle byte.
  const TBytes odd = Seq(47, 5);
  // Each half of the 47-byte secret is rounded up to 24 bytes, so the halves cover indexes 0 to 23
  // and 23 to 46.
  EXPECT_EQ(TlsPrf10(odd, "extended master secret", Seq(36), 48),
            Tls1Prf("MD5-SHA1", odd, "extended master secret", Seq(36), 48));
}

TEST_F(TlsKdfOpenssl, HkdfExpandLabel)
{
  const TBytes secret = Seq(32, 0x42), secret384 = Seq(48, 0x24);
  struct Case {
    H hash;
    const char* digest;
    // Points at one of the two local secrets above, which must therefore outlive the table.
    const TBytes* secret;
    const char* label;
    TBytes context;
    int length;
  };
  // Lengths of 12, 16 and 32 stop within or at the end of the first block, while 100 bytes of
  // SHA-256 output need four blocks, 3 * 32 + 4, and so exercise the chaining between blocks.
  const Case cases[] = {{H::hkSHA256, "SHA256", &secret, "key", {}, 16},
                        {H::hkSHA256, "SHA256", &secret, "iv", {}, 12},
                        {H::hkSHA256, "SHA256", &secret, "c hs traffic", Seq(32), 32},
                        {H::hkSHA256, "SHA256", &secret, "finished", {}, 32},
                        {H::hkSHA384, "SHA384", &secret384, "s ap traffic", Seq(48, 9), 48},
                        {H::hkSHA384, "SHA384", &secret384, "key", {}, 32},
                        {H::hkSHA256, "SHA256", &secret, "long output", Seq(3), 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // EXPAND_ONLY leaves out the extract step, as TlsHkdfExpandLabel starts from a finished
    // secret. The single quotes keep the shell from dropping the trailing space of the "tls13 "
    // prefix and from splitting labels such as "c hs traffic", and either would change the derived
    // bytes.
    const TBytes expected = Kdf("-keylen " + std::to_string(c.length) + " -kdfopt mode:EXPAND_ONLY -kdfopt digest:" +
                                c.digest + " -kdfopt hexkey:" + ToHex(*c.secret) + " -kdfopt 'prefix:tls13 '" +
                                " -kdfopt label:'" + c.label + "' -kdfopt hexdata:" + ToHex(c.context) + " TLS13-KDF");
    EXPECT_EQ(TlsHkdfExpandLabel(c.hash, *c.secret, c.label, c.context, c.length), expected);
  }
}

TEST(TlsKeySchedule, PrfEdgeCases)
{
  // A 3-byte secret: bytes 0-1 key the MD5 half, bytes 1-2 the SHA-1 half.
  const TBytes secret{1, 2, 3};
  // Thirty bytes need two blocks of MD5 (16 each) and two of SHA-1 (20 each), cut at different
  // points, so the XOR below also checks that each stream is truncated by itself.
  const TBytes md5 = TlsPHash(H::hkMD5, {1, 2}, "label", Seq(4), 30);
  const TBytes sha1 = TlsPHash(H::hkSHA1, {2, 3}, "label", Seq(4), 30);
  TBytes expected(30);
  for (size_t i = 0; i < 30; ++i)
    expected[i] = md5[i] ^ sha1[i];
  EXPECT_EQ(TlsPrf10(secret, "label", Seq(4), 30), expected);
  // Zero is a valid length and gives an empty result, whereas a negative length is an error in
  // both PRF functions.
  EXPECT_EQ(TlsPrf10(secret, "label", Seq(4), 0), TBytes());
  EXPECT_TLS_ERROR(TlsPHash(H::hkSHA256, secret, "x", {}, -1), "Negative TLS PRF output size", 80);
  EXPECT_TLS_ERROR(TlsPrf10(secret, "x", {}, -1), "Negative TLS PRF output size", 80);
  // The bytes C3 A9 are a UTF-8 letter outside ASCII. The label is rejected as a whole, not
  // converted or cut.
  EXPECT_TLS_ERROR(TlsPHash(H::hkSHA256, secret, "caf\xC3\xA9", {}, 4), "TLS label is not ASCII", 80);
}

TEST(TlsKeySchedule, ExpandLabelInfoAndLimits)
{
  const TBytes secret = Seq(32);
  // "finished" with an empty context: length, 14, "tls13 finished", 0.
  const TBytes info = TlsConcatBytes(Hex("0020 0e"), TlsConcatBytes(TlsStringToBytes("tls13 finished"), Hex("00")));
  // Building the info block by hand checks the label encoding without openssl. The 14 is the
  // length of "tls13 " (6) plus "finished" (8), and 0020 is the output length of 32.
  EXPECT_EQ(TlsHkdfExpandLabel(H::hkSHA256, secret, "finished", {}, 32), CryptoHkdfExpand(H::hkSHA256, secret, info, 32));

  struct Case {
    const char* what;
    std::string label;
    size_t context;
    int length;
    const char* message;  // nullptr: accepted
  };
  // The limits come from the encoding: the output length has a 16-bit field, the label and context
  // have one-byte lengths, and HKDF-Expand stops at 255 blocks, 255 * 32 = 8160 bytes for SHA-256.
  // A label of 249 characters plus the 6-byte prefix is exactly 255. The 65536 row also exceeds
  // 8160 but must report the range error, so that check comes first.
  const Case cases[] = {
      {"empty output", "key", 0, 0, nullptr},
      {"negative output", "key", 0, -1, "TLS 1.3 HKDF output size is out of range"},
      {"output over 16 bits", "key", 0, 65536, "TLS 1.3 HKDF output size is out of range"},
      {"255 hash blocks", "key", 0, 255 * 32, nullptr},
      {"one byte more", "key", 0, 255 * 32 + 1, "TLS 1.3 HKDF output is too long"},
      {"255-byte context", "key", 255, 32, nullptr},
      {"256-byte context", "key", 256, 32, "TLS 1.3 HKDF context is too long"},
      {"255-byte full label", std::string(249, 'a'), 0, 32, nullptr},
      {"256-byte full label", std::string(250, 'a'), 0, 32, "TLS 1.3 HKDF label is too long"},
      {"non-ASCII label", "cl\xC3\xA9", 0, 32, "TLS label is not ASCII"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Accepted rows check just the output size, because the openssl test already compares the
    // bytes.
    if (c.message == nullptr)
      EXPECT_EQ(TlsHkdfExpandLabel(H::hkSHA256, secret, c.label, TBytes(c.context), c.length).size(),
                static_cast<size_t>(c.length));
    else
      EXPECT_TLS_ERROR(TlsHkdfExpandLabel(H::hkSHA256, secret, c.label, TBytes(c.context), c.length), c.message, 80);
  }
  // The block limit follows the hash: 255 * 48 = 12240 bytes is allowed for SHA-384, although
  // SHA-256 stops at 8160.
  EXPECT_EQ(TlsHkdfExpandLabel(H::hkSHA384, Seq(48), "key", {}, 255 * 48).size(), 255u * 48);

  // Secrets and transcript hashes must be exactly as long as the chosen hash's output. This
  // catches a mix-up of suites, such as a 32-byte SHA-256 transcript hash passed with a SHA-384
  // secret, which would otherwise yield a wrong key without any error.
  EXPECT_TLS_ERROR(TlsDeriveSecret(H::hkSHA256, Seq(31), "derived", Seq(32)), "TLS 1.3 secret has the wrong size", 80);
  EXPECT_TLS_ERROR(TlsDeriveSecret(H::hkSHA384, Seq(48), "derived", Seq(32)),
                   "TLS 1.3 transcript hash has the wrong size", 80);
  EXPECT_TLS_ERROR(Tls13FinishedVerifyData(H::hkSHA256, Seq(48), Seq(32)), "TLS 1.3 traffic secret has the wrong size", 80);
  EXPECT_TLS_ERROR(Tls13FinishedVerifyData(H::hkSHA256, Seq(32), Seq(33)),
                   "TLS 1.3 transcript hash has the wrong size", 80);
  // The Finished value is an HMAC under the "finished" key.
  const TBytes base = Seq(32, 7), transcript = Seq(32, 9);
  EXPECT_EQ(Tls13FinishedVerifyData(H::hkSHA256, base, transcript),
            CryptoHmac(H::hkSHA256, TlsHkdfExpandLabel(H::hkSHA256, base, "finished", {}, 32), transcript));
}

// ---- RFC 8448, section 3: a simple 1-RTT handshake ----

const char* const kRfc8448ClientHello =
    "010000c00303cb34ecb1e78163ba1c38c6dacb196a6dffa21a8d9912ec18a2ef6283024dece7000006130113031302010000910000000b"
    "0009000006736572766572ff01000100000a00140012001d0017001800190100010101020103010400230000003300260024001d002099"
    "381de560e4bd43d23d8e435a7dbafeb3c06e51c13cae4d5413691e529aaf2c002b0003020304000d0020001e0403050306030203080408"
    "05080604010501060102010402050206020202002d00020101001c00024001";
// Both hellos keep their 4-byte handshake header of type and length, because the transcript hashes
// whole handshake messages. The 5-byte record header is not part of it.
const char* const kRfc8448ServerHello =
    "020000560303a6af06a4121860dc5e6e60249cd34c95930c8ac5cb1434dac155772ed3e2692800130100002e00330024001d0020c98288"
    "76112095fe66762bdbf7c672e156d6cc253b833df1dd69b1b04e751f0f002b00020304";

TEST(TlsRfc8448, SimpleHandshakeSecretsAndKeys)
{
  const H h = H::hkSHA256;
  const TBytes zeros(32, 0);
  const TBytes emptyHash = CryptoHash(h, {});
  // HKDF-Extract is HMAC with the salt as key and the input secret as data. There is no salt yet
  // and no pre-shared key, so the key is empty and the data is 32 zero bytes. HMAC pads a short
  // key with zeros, so an empty key equals a zero salt.
  const TBytes early = CryptoHmac(h, {}, zeros);
  EXPECT_EQ(ToHex(early), "33ad0a1c607ec03b09e6cd9893680ce210adf300aa1f2660e1b22e10f170f92a");
  // Between two extract steps the secret passes through "derived" with the hash of an empty
  // transcript, and the result becomes the salt of the next extract.
  const TBytes derived = TlsDeriveSecret(h, early, "derived", emptyHash);
  EXPECT_EQ(ToHex(derived), "6f2615a108c702c5678f54fc9dbab69716c076189c48250cebeac3576c3611ba");

  // The shared secret of the trace's two x25519 keys.
  const TBytes shared = CryptoX25519SharedSecret(
      Hex("49af42ba7f7994852d713ef2784bcbcaa7911de26adc5642cb634540e7ea5005"),
      Hex("c9828876112095fe66762bdbf7c672e156d6cc253b833df1dd69b1b04e751f0f"));
  EXPECT_EQ(ToHex(shared), "8bd4054fb55b9d63fdfbacf9f04b9f0d35e6d63f537563efd46272900f89492d");
  const TBytes handshake = CryptoHmac(h, derived, shared);
  EXPECT_EQ(ToHex(handshake), "1dc826e93606aa6fdc0aadc12f741b01046aa6b99f691ed221a9f0ca043fbeac");

  TCorvaneTlsTranscript transcript;
  transcript.Add(Hex(kRfc8448ClientHello));
  transcript.Add(Hex(kRfc8448ServerHello));
  // The handshake traffic secrets cover the transcript up to and including the ServerHello, so the
  // hash is taken after exactly these two messages.
  const TBytes helloHash = transcript.Hash(h);
  // Client and server secrets differ only in their label. Each direction then gets its own 16-byte
  // key, 12-byte IV and 32-byte Finished key from its own secret.
  const TBytes clientHs = TlsDeriveSecret(h, handshake, "c hs traffic", helloHash);
  const TBytes serverHs = TlsDeriveSecret(h, handshake, "s hs traffic", helloHash);
  EXPECT_EQ(ToHex(clientHs), "b3eddb126e067f35a780b3abf45e2d8f3b1a950738f52e9600746a0e27a55a21");
  EXPECT_EQ(ToHex(serverHs), "b67b7d690cc16c4e75e54213cb2d37b4e9c912bcded9105d42befd59d391ad38");
  EXPECT_EQ(ToHex(TlsHkdfExpandLabel(h, serverHs, "key", {}, 16)), "3fce516009c21727d0f2e4e86ee403bc");
  EXPECT_EQ(ToHex(TlsHkdfExpandLabel(h, serverHs, "iv", {}, 12)), "5d313eb2671276ee13000b30");
  EXPECT_EQ(ToHex(TlsHkdfExpandLabel(h, clientHs, "key", {}, 16)), "dbfaa693d1762c5b666af5d950258d01");
  EXPECT_EQ(ToHex(TlsHkdfExpandLabel(h, clientHs, "iv", {}, 12)), "5bd3c71b836e0b76bb73265f");
  EXPECT_EQ(ToHex(TlsHkdfExpandLabel(h, serverHs, "finished", {}, 32)),
            "008d3b66f816ea559f96b537e885c31fc068bf492c652f01f288a1d8cdc19fc8");
  EXPECT_EQ(ToHex(TlsHkdfExpandLabel(h, clientHs, "finished", {}, 32)),
            "b80ad01015fb2f0bd65ff7d4da5d6bf83f84821d1f87fdc7d3c75b5a7b42d9c4");

  // The same step as before, now from the handshake secret. The master secret takes zeros as input
  // because no further key exchange feeds it.
  const TBytes derived2 = TlsDeriveSecret(h, handshake, "derived", emptyHash);
  EXPECT_EQ(ToHex(derived2), "43de77e0c77713859a944db9db2590b53190a65b3ee2e4f12dd7a0bb7ce254b4");
  const TBytes master = CryptoHmac(h, derived2, zeros);
  EXPECT_EQ(ToHex(master), "18df06843d13a08bf2a449844c5f8a478001bc4d4c627984d5a41da8d0402919");

  // Application traffic keys from the trace's application secrets.
  const TBytes clientAp = Hex("9e40646ce79a7f9dc05af8889bce6552875afa0b06df0087f792ebb7c17504a5");
  const TBytes serverAp = Hex("a11af9f05531f856ad47116b45a950328204b4f44bfb6b3a4b4f1f3fcb631643");
  EXPECT_EQ(ToHex(TlsHkdfExpandLabel(h, serverAp, "key", {}, 16)), "9f02283b6c9c07efc26bb9f2ac92e356");
  EXPECT_EQ(ToHex(TlsHkdfExpandLabel(h, serverAp, "iv", {}, 12)), "cf782b88dd83549aadf1e984");
  EXPECT_EQ(ToHex(TlsHkdfExpandLabel(h, clientAp, "key", {}, 16)), "17422dda596ed5d9acd890e3c63f5051");
  EXPECT_EQ(ToHex(TlsHkdfExpandLabel(h, clientAp, "iv", {}, 12)), "5b78923dee08579033e523d9");
  // The client's protected records of the trace: its Finished under the handshake keys and
  // 50 bytes of application data under the application keys, each the first of its epoch.
  TCorvaneTlsSuiteParams params;
  // Suite 0x1301 is AES-128-GCM with SHA-256, which matches the key size and the hash used above.
  ASSERT_TRUE(GetTlsSuiteParams(0x1301, TCorvaneTlsVersion::tvTls13, params));
  TCorvaneTlsRecordProtection clientHandshake(TCorvaneTlsVersion::tvTls13, params,
                                              TlsHkdfExpandLabel(h, clientHs, "key", {}, 16),
                                              TlsHkdfExpandLabel(h, clientHs, "iv", {}, 12), {});
  TBytes plaintext;
  // A protected TLS 1.3 record always shows outer type 23. The true type is the last byte inside
  // the encryption, and Unprotect returns it: 22 for this handshake message. The plaintext is the
  // Finished message, a 4-byte header and 32 bytes of verify data.
  EXPECT_EQ(clientHandshake.Unprotect(23, 0x0303,
                                      Hex("75ec4dc238cce60b298044a71e219c56cc77b0517fe9b93c7a4bfc44d87f38f80338ac98fc46de"
                                          "b384bd1caeacab6867d726c40546"),
                                      plaintext),
            22);
  EXPECT_EQ(ToHex(plaintext), "14000020a8ec436d677634ae525ac1fcebe11a039ec17694fac6e98527b642f2edd5ce61");
  TCorvaneTlsRecordProtection clientApplication(TCorvaneTlsVersion::tvTls13, params,
                                                TlsHkdfExpandLabel(h, clientAp, "key", {}, 16),
                                                TlsHkdfExpandLabel(h, clientAp, "iv", {}, 12), {});
  EXPECT_EQ(clientApplication.Unprotect(23, 0x0303,
                                        Hex("a23f7054b62c94d0affafe8228ba55cbefacea42f914aa66bcab3f2b9819a8a5b46b395bd54a"
                                            "9a20441e2b62974e1f5a6292a2977014bd1e3deae63aeebb21694915e4"),
                                        plaintext),
            23);
  EXPECT_EQ(plaintext, Seq(50));
  // The same records come out of Protect byte for byte.
  TCorvaneTlsRecordProtection sender(TCorvaneTlsVersion::tvTls13, params, TlsHkdfExpandLabel(h, clientAp, "key", {}, 16),
                                     TlsHkdfExpandLabel(h, clientAp, "iv", {}, 12), {});
  // Protect also writes the 5-byte record header. Its length 0043 is 67: 50 bytes of data, 1 byte
  // of inner type and a 16-byte tag.
  EXPECT_EQ(ToHex(sender.Protect(23, Seq(50))),
            "1703030043a23f7054b62c94d0affafe8228ba55cbefacea42f914aa66bcab3f2b9819a8a5b46b395bd54a9a20441e2b62974e1f5a62"
            "92a2977014bd1e3deae63aeebb21694915e4");
  // The resumption PSK of the first ticket (nonce 00 00).
  const TBytes resumption = Hex("7df235f2031d2a051287d02b0241b0bfdaf86cc856231f2d5aba46c434ec196c");
  EXPECT_EQ(ToHex(TlsHkdfExpandLabel(h, resumption, "resumption", Hex("0000"), 32)),
            "4ecd0eb6ec3b4d87f5d6028f922ca4c5851a277fd41311c9e62d2c9492e1c4f3");
}

// ---- Transcript ----

TBytes Message(uint8_t type, size_t bodySize)
{
  // The result is bodySize + 4 bytes long because of the handshake header. Seeding the body with
  // the type gives messages of different types different contents.
  TBytes message;
  TlsBuildHandshakeMessage(message, type, Seq(bodySize, type));
  return message;
}

TEST(TlsTranscript, AddHashAndMessageHash)
{
  TCorvaneTlsTranscript t;
  // An empty transcript can be hashed and gives the hash of no data, not an error.
  EXPECT_EQ(t.Hash(H::hkSHA256), CryptoHash(H::hkSHA256, {}));
  const TBytes a = Message(1, 100), b = Message(2, 2000);
  t.Add(a);
  // The buffer grows in steps instead of to the exact size: 104 bytes give a capacity of 1024, and
  // the total of 104 + 2004 = 2108 no longer fits 2048, so it becomes 4096.
  EXPECT_EQ(t.Capacity(), 1024);
  t.Add(b);
  EXPECT_EQ(t.Capacity(), 4096);
  const TBytes all = TlsConcatBytes(a, b);
  EXPECT_EQ(t.Hash(H::hkSHA384), CryptoHash(H::hkSHA384, all));
  // MD5 comes first, then SHA-1, 16 + 20 = 36 bytes. VerifyMd5Sha1Signature relies on the same
  // order for RSA keys.
  EXPECT_EQ(t.HashMd5Sha1(), TlsConcatBytes(CryptoHash(H::hkMD5, all), CryptoHash(H::hkSHA1, all)));
  // After a HelloRetryRequest, TLS 1.3 replaces the first ClientHello by a synthetic message: type
  // fe, length 000020 and the 32-byte hash of what was there, 36 bytes in all. The earlier
  // contents are gone afterwards, so any hash of them must be taken before this call.
  t.ReplaceWithMessageHash(H::hkSHA256);
  EXPECT_EQ(t.Length(), 36);
  EXPECT_EQ(t.Hash(H::hkSHA256), CryptoHash(H::hkSHA256, TlsConcatBytes(Hex("fe000020"), CryptoHash(H::hkSHA256, all))));
  t.Clear();
  EXPECT_EQ(t.Length(), 0);
  EXPECT_EQ(t.Capacity(), 0);

  // Add takes exactly one complete message. The three inputs lack a full header, declare 2 body
  // bytes but carry 1, and declare none but carry 1. The length check that follows shows that a
  // refused message leaves nothing behind.
  EXPECT_TLS_ERROR(t.Add(Hex("010000")), "Truncated TLS handshake header", 50);
  EXPECT_TLS_ERROR(t.Add(Hex("01000002 00")), "Invalid TLS handshake message length", 50);
  EXPECT_TLS_ERROR(t.Add(Hex("01000000 00")), "Invalid TLS handshake message length", 50);
  EXPECT_EQ(t.Length(), 0);
}

TEST(TlsTranscript, SizeLimit)
{
  // 32 MiB in two messages fits exactly; one byte more does not.
  TCorvaneTlsTranscript t;
  // A body of 16777215 bytes is the largest its 24-bit length field can state, 16777219 with the
  // header. The second message fills the remaining 16777213 bytes, of which 4 are its header.
  t.Add(Message(11, 16777215));
  t.Add(Message(11, 33554432 - 16777219 - 4));
  EXPECT_EQ(t.Length(), 33554432);
  EXPECT_EQ(t.Capacity(), 33554432);
  // The smallest possible message, a bare 4-byte header, is already refused at the limit, and the
  // transcript keeps its old length.
  EXPECT_TLS_ERROR(t.Add(Message(20, 0)), "TLS handshake transcript is too large", 50);
  EXPECT_EQ(t.Length(), 33554432);
}

}  // namespace

namespace {

// ---- The server's certificate key ----

// DER pieces for certificates whose key the test chooses freely.
using x509test::Cat;
using x509test::Tlv;

// DER integers are signed, so a magnitude with its top bit set needs a leading zero byte to stay
// positive: C5 becomes 00 C5, while 01 00 01 is left as it is. An empty magnitude is encoded as
// zero. The parameter is taken by value because it is changed here.
TBytes Integer(TBytes magnitude)
{
  if (magnitude.empty() || magnitude[0] >= 0x80)
    magnitude.insert(magnitude.begin(), 0);
  return Tlv(0x02, magnitude);
}

// A certificate with the given key algorithm (DER of the AlgorithmIdentifier's content) and key bytes.
TBytes Certificate(const TBytes& algorithm, const TBytes& key)
{
  // The algorithm is SHA-256 with RSA whatever the subject key is. It appears twice in a
  // certificate, inside the signed part and next to the signature, and both places use this value.
  const TBytes sigAlg = Tlv(0x30, Cat({Tlv(0x06, Hex("2a864886f70d01010b")), Hex("0500")}));
  const TBytes name = Tlv(0x30, Tlv(0x31, Tlv(0x30, Cat({Tlv(0x06, Hex("550403")), Tlv(0x0c, TlsStringToBytes("t"))}))));
  const TBytes validity =
      Tlv(0x30, Cat({Tlv(0x17, TlsStringToBytes("250101000000Z")), Tlv(0x17, TlsStringToBytes("350101000000Z"))}));
  // A BIT STRING starts with the count of unused bits in its last byte, which is 0 for keys made
  // of whole bytes.
  const TBytes spki = Tlv(0x30, Cat({Tlv(0x30, algorithm), Tlv(0x03, Cat({Hex("00"), key}))}));
  // The field order is fixed by X.509. The explicit [0] tag holds version 2, meaning v3, followed
  // by serial number 1. The one name serves as both issuer and subject.
  const TBytes tbs = Tlv(0x30, Cat({Tlv(0xa0, Integer({2})), Integer({1}), sigAlg, name, validity, name, spki}));
  // The signature is a single placeholder byte, enough for these tests because they look at the
  // key and the certificate structure.
  return Tlv(0x30, Cat({tbs, sigAlg, Tlv(0x03, Hex("00 01"))}));
}

TBytes RsaCertificate(const TBytes& modulus, const TBytes& exponent)
{
  return Certificate(Cat({Tlv(0x06, Hex("2a864886f70d010101")), Hex("0500")}),
                     Tlv(0x30, Cat({Integer(modulus), Integer(exponent)})));
}

// For EC keys the curve is the algorithm's parameter and the point goes into the BIT STRING
// directly, unlike an RSA key, which is itself a DER sequence.
TBytes EcCertificate(const char* curveOid, const TBytes& point)
{
  return Certificate(Cat({Tlv(0x06, Hex("2a8648ce3d0201")), Tlv(0x06, Hex(curveOid))}), point);
}

// The first byte C5 has its top bit set, so for two bytes or more the bit length is exactly size *
// 8, and the last byte 01 makes the number odd. It has no known factors and serves size checks
// only. The size must not be zero, because back() needs an element.
TBytes OddModulus(size_t size)
{
  TBytes n(size, 0xC5);
  n.back() = 0x01;
  return n;
}

TEST(TlsPeerKey, CertificateKeyLimits)
{
  const char* const p256 = "2a8648ce3d030107";
  const char* const p384 = "2b81040022";
  const char* const p521 = "2b81040023";
  struct Case {
    const char* what;
    TBytes der;
    const char* message;  // nullptr: accepted
  };
  TBytes even = OddModulus(256);
  even.back() = 0x02;
  // It has the right length for an uncompressed P-256 point, 1 + 64 bytes, so only the prefix 03
  // in place of 04 can cause the rejection.
  TBytes compressed(65, 0x11);
  compressed[0] = 0x03;
  // RSA rows sit on both sides of each limit: 64 and 1024 modulus bytes pass, 63 and 1025 fail.
  // The exponent must be odd, greater than 1 and at most 8 bytes. Uncompressed points are 1 + 64,
  // 1 + 96 and 1 + 132 bytes for the three curves, with coordinates that are plain byte sequences
  // chosen for their length.
  const Case cases[] = {
      {"RSA 512 bits", RsaCertificate(OddModulus(64), {1, 0, 1}), nullptr},
      {"RSA 8192 bits", RsaCertificate(OddModulus(1024), {3}), nullptr},
      {"RSA 504 bits", RsaCertificate(OddModulus(63), {1, 0, 1}), "Unsupported RSA certificate public key"},
      {"RSA 8200 bits", RsaCertificate(OddModulus(1025), {1, 0, 1}), "Unsupported RSA certificate public key"},
      {"even modulus", RsaCertificate(even, {1, 0, 1}), "Unsupported RSA certificate public key"},
      {"exponent 1", RsaCertificate(OddModulus(256), {1}), "Unsupported RSA certificate public key"},
      {"even exponent", RsaCertificate(OddModulus(256), {1, 0, 2}), "Unsupported RSA certificate public key"},
      {"8-byte exponent", RsaCertificate(OddModulus(256), Hex("7fffffffffffffff")), nullptr},
      {"9-byte exponent", RsaCertificate(OddModulus(256), Hex("010000000000000001")),
       "Unsupported RSA certificate public key"},
      {"P-256", EcCertificate(p256, TlsConcatBytes({4}, Seq(64))), nullptr},
      {"P-384", EcCertificate(p384, TlsConcatBytes({4}, Seq(96))), nullptr},
      {"P-521", EcCertificate(p521, TlsConcatBytes({4}, Seq(132))), nullptr},
      {"P-256 point of P-384 size", EcCertificate(p256, TlsConcatBytes({4}, Seq(96))), "Invalid P-256 certificate public key"},
      {"short P-384 point", EcCertificate(p384, TlsConcatBytes({4}, Seq(95))), "Invalid P-384 certificate public key"},
      {"short P-521 point", EcCertificate(p521, TlsConcatBytes({4}, Seq(64))), "Invalid P-521 certificate public key"},
      {"compressed P-256 point", EcCertificate(p256, compressed), "Compressed EC certificate key is unsupported"},
      {"secp256k1", EcCertificate("2b8104000a", TlsConcatBytes({4}, Seq(64))), "Unsupported EC certificate curve"},
      {"Ed25519", Certificate(Tlv(0x06, Hex("2b6570")), Seq(32)), "Unsupported certificate public-key algorithm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.message == nullptr) {
      std::unique_ptr<TCorvaneTlsPeerKey> key;
      ASSERT_NO_THROW(key = TCorvaneTlsPeerKey::FromCertificate(c.der));
      EXPECT_TRUE(key->Kind == TCorvaneTlsPeerKey::kRsa || key->Kind == TCorvaneTlsPeerKey::kEc);
    } else {
      EXPECT_TLS_ERROR(TCorvaneTlsPeerKey::FromCertificate(c.der), c.message, 42);
    }
  }
  const auto rsa = TCorvaneTlsPeerKey::FromCertificate(RsaCertificate(OddModulus(64), {1, 0, 1}));
  EXPECT_EQ(rsa->Kind, TCorvaneTlsPeerKey::kRsa);
  // The encoded modulus begins with 00 because C5 has its top bit set. The parsed value must drop
  // that byte, as the size of RSA signatures and ciphertexts follows from the modulus length.
  EXPECT_EQ(rsa->Modulus, OddModulus(64));  // no leading zero byte
  EXPECT_EQ(rsa->Exponent, (TBytes{1, 0, 1}));
  const auto ec = TCorvaneTlsPeerKey::FromCertificate(EcCertificate(p384, TlsConcatBytes({4}, Seq(96))));
  EXPECT_EQ(ec->Kind, TCorvaneTlsPeerKey::kEc);
  // Curve numbers start at 0 for P-256, and P-384 is 1. The scheme table uses the same numbering.
  EXPECT_EQ(ec->Curve, 1);
  EXPECT_EQ(ec->Point, TlsConcatBytes({4}, Seq(96)));
  // Malformed DER is the decoder's error, not a TLS one.
  EXPECT_THROW(TCorvaneTlsPeerKey::FromCertificate(Hex("3003020101")), ECorvaneCryptoError);
}

TEST(TlsPeerKey, SchemeTable)
{
  struct Case {
    uint16_t code;
    TTlsSignatureSchemeInfo info;
  };
  // The Tls13 flag is set for the PSS codes and for ECDSA with SHA-256 or stronger. It is clear
  // for the PKCS#1 codes and for SHA-1, which TLS 1.3 does not accept in handshake signatures.
  const Case cases[] = {{0x0201, {1, 1, 0, 0, 0}}, {0x0203, {2, 1, 0, 0, 0}}, {0x0401, {1, 3, 0, 0, 0}},
                        {0x0403, {2, 3, 0, 0, 1}}, {0x0501, {1, 4, 0, 0, 0}}, {0x0503, {2, 4, 1, 0, 1}},
                        {0x0601, {1, 5, 0, 0, 0}}, {0x0603, {2, 5, 2, 0, 1}}, {0x0804, {1, 3, 0, 1, 1}},
                        {0x0805, {1, 4, 0, 1, 1}}, {0x0806, {1, 5, 0, 1, 1}}};
  for (const Case& c : cases) {
    TTlsSignatureSchemeInfo info;
    ASSERT_TRUE(TlsSignatureSchemeInfo(c.code, info)) << c.code;
    EXPECT_EQ(info.KeyKind, c.info.KeyKind);
    EXPECT_EQ(info.Hash, c.info.Hash);
    EXPECT_EQ(info.Curve, c.info.Curve);
    EXPECT_EQ(info.Pss, c.info.Pss);
    EXPECT_EQ(info.Tls13, c.info.Tls13);
  }
  for (uint16_t unknown : {0x0000, 0x0807, 0x0808, 0x0809, 0x0402}) {
    // Filling the structure with ones first proves that a failed lookup resets KeyKind to 0 and
    // does not leave an earlier result in place.
    TTlsSignatureSchemeInfo info{1, 1, 1, 1, 1};
    EXPECT_FALSE(TlsSignatureSchemeInfo(unknown, info));
    EXPECT_EQ(info.KeyKind, 0);
  }
}

// Keys, certificates and signatures made by openssl.
class TlsPeerKeyOpenssl : public ::testing::Test {
protected:
  // Runs once for the whole suite, so the slow RSA key generation happens a single time. Without
  // openssl it returns with Dir still null, and SetUp then skips each test.
  static void SetUpTestSuite()
  {
    if (!wltest::HaveProgram("openssl"))
      return;
    Dir = new wltest::TempDir();
    const std::string d = Dir->Path().string();
    // The commands are joined by &&, so a failed step stops the later ones. Each key gets a
    // self-signed certificate under the same base name, which is how Key and Sign find the
    // matching pair.
    RunCommand("cd " + d +
               " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.pem 2>/dev/null"
               " && openssl ecparam -name prime256v1 -genkey -noout -out p256.pem 2>/dev/null"
               " && openssl ecparam -name secp384r1 -genkey -noout -out p384.pem 2>/dev/null"
               " && for k in rsa p256 p384; do openssl req -x509 -new -key $k.pem -subj /CN=peer -days 2"
               " -outform DER -out $k.der 2>/dev/null; done");
    Message = TlsStringToBytes("server key exchange parameters");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // openssl reads the file.
    std::ofstream(Dir->Path() / "msg", std::ios::binary)
        .write(reinterpret_cast<const char*>(Message.data()), static_cast<std::streamsize>(Message.size()));
  }
  static void TearDownTestSuite()
  {
    delete Dir;
    Dir = nullptr;
  }
  void SetUp() override
  {
    if (Dir == nullptr)
      GTEST_SKIP() << "openssl absent";
  }
  static std::unique_ptr<TCorvaneTlsPeerKey> Key(const std::string& name)
  {
    return TCorvaneTlsPeerKey::FromCertificate(wltest::ReadFileBytes(Dir->Path() / (name + ".der")));
  }
  // Runs openssl in the folder and returns what it wrote to "out".
  static TBytes Output(const std::string& command)
  {
    // Deleting "out" first keeps a failed command from handing back the result of an earlier one
    // as if it were new.
    RunCommand("cd " + Dir->Path().string() + " && rm -f out && " + command + " 2>/dev/null");
    return wltest::ReadFileBytes(Dir->Path() / "out");
  }
  // The dgst command hashes and signs "msg", which holds the same bytes as Message, so results can
  // be checked against Message. The key is a base name such as "rsa", and options carries extra
  // settings such as PSS padding.
  static TBytes Sign(const std::string& key, const std::string& digest, const std::string& options = "")
  {
    return Output("openssl dgst -" + digest + " -sign " + key + ".pem " + options + " -out out msg");
  }

  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite. A null value
  // also means that openssl was not found.
  static wltest::TempDir* Dir;
  // Within the fixture's tests this name hides the Message function defined above.
  static TBytes Message;
};

wltest::TempDir* TlsPeerKeyOpenssl::Dir = nullptr;
TBytes TlsPeerKeyOpenssl::Message;

TEST_F(TlsPeerKeyOpenssl, HandshakeSignatures)
{
  const auto rsa = Key("rsa");
  const auto p256 = Key("p256");
  const auto p384 = Key("p384");
  ASSERT_EQ(rsa->Kind, TCorvaneTlsPeerKey::kRsa);
  ASSERT_EQ(p256->Curve, 0);
  ASSERT_EQ(p384->Curve, 1);
  // TLS requires the PSS salt to be as long as the digest, so the length is set explicitly.
  const std::string pss = "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest";
  const TBytes rsa256 = Sign("rsa", "sha256"), rsa1 = Sign("rsa", "sha1"), rsa512 = Sign("rsa", "sha512");
  const TBytes pss256 = Sign("rsa", "sha256", pss), pss384 = Sign("rsa", "sha384", pss);
  const TBytes ec256 = Sign("p256", "sha256"), ec384on256 = Sign("p256", "sha384");
  const TBytes p384sha256 = Sign("p384", "sha256"), p384sha384 = Sign("p384", "sha384");
  // Keys and signatures are borrowed from the locals above, which live until the end of the test.
  struct Case {
    const char* what;
    const TCorvaneTlsPeerKey* key;
    uint16_t scheme;
    const TBytes* signature;
    // The expected results with VerifySignature's last argument false and true, in that order.
    bool tls12, tls13;
  };
  // In TLS 1.2 an ECDSA code fixes only the hash, so a P-256 key may sign under 0x0503. TLS 1.3
  // ties the code to a curve as well, so the same signature is refused there. PKCS#1 codes pass
  // for 1.2 only. Mismatched keys and unknown codes return false instead of throwing.
  const Case cases[] = {
      {"RSA PKCS#1 SHA-256", rsa.get(), 0x0401, &rsa256, true, false},
      {"RSA PKCS#1 SHA-1", rsa.get(), 0x0201, &rsa1, true, false},
      {"RSA PKCS#1 SHA-512", rsa.get(), 0x0601, &rsa512, true, false},
      {"RSA PKCS#1 under the wrong hash", rsa.get(), 0x0501, &rsa256, false, false},
      {"RSA PSS SHA-256", rsa.get(), 0x0804, &pss256, true, true},
      {"RSA PSS SHA-384", rsa.get(), 0x0805, &pss384, true, true},
      {"PKCS#1 signature as PSS", rsa.get(), 0x0804, &rsa256, false, false},
      {"PSS signature as PKCS#1", rsa.get(), 0x0401, &pss256, false, false},
      {"ECDSA P-256 SHA-256", p256.get(), 0x0403, &ec256, true, true},
      {"ECDSA P-256 SHA-384", p256.get(), 0x0503, &ec384on256, true, false},
      {"ECDSA P-384 key under 0x0403", p384.get(), 0x0403, &p384sha256, true, false},
      {"ECDSA P-384 SHA-384", p384.get(), 0x0503, &p384sha384, true, true},
      {"EC signature with an RSA key", rsa.get(), 0x0403, &ec256, false, false},
      {"RSA scheme with an EC key", p256.get(), 0x0401, &rsa256, false, false},
      {"unknown scheme", rsa.get(), 0x0402, &rsa256, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty signature would mean that openssl failed, and the rows expecting false would then
    // pass for the wrong reason.
    ASSERT_FALSE(c.signature->empty());
    EXPECT_EQ(c.key->VerifySignature(c.scheme, Message, *c.signature, false), c.tls12);
    EXPECT_EQ(c.key->VerifySignature(c.scheme, Message, *c.signature, true), c.tls13);
  }
  TBytes other = Message;
  // Flipping one bit of the message must be enough to break the RSA and the ECDSA check.
  other.back() ^= 1;
  EXPECT_FALSE(rsa->VerifySignature(0x0804, other, pss256, false));
  EXPECT_FALSE(p256->VerifySignature(0x0403, other, ec256, false));
  // An empty DER sequence lacks both ECDSA numbers. Like the empty RSA signature below, it must
  // give false and not an exception.
  EXPECT_FALSE(p256->VerifySignature(0x0403, Message, Hex("3000"), false));
  EXPECT_FALSE(rsa->VerifySignature(0x0401, Message, {}, false));
}

TEST_F(TlsPeerKeyOpenssl, Md5Sha1SignatureOfOlderVersions)
{
  const auto rsa = Key("rsa");
  const TBytes digest = TlsConcatBytes(CryptoHash(H::hkMD5, Message), CryptoHash(H::hkSHA1, Message));
  {
    // The inner block closes the stream, so the data is on disk before openssl opens the file.
    std::ofstream f(Dir->Path() / "digest", std::ios::binary);
    f.write(reinterpret_cast<const char*>(digest.data()), static_cast<std::streamsize>(digest.size()));
  }
  // A raw PKCS#1 type 1 block around the 36 bytes, as TLS 1.0 and 1.1 sign.
  const TBytes signature = Output("openssl pkeyutl -sign -inkey rsa.pem -in digest -out out");
  // A signature is as long as the modulus: 2048 bits, or 256 bytes.
  ASSERT_EQ(signature.size(), 256u);
  EXPECT_TRUE(rsa->VerifyMd5Sha1Signature(Message, signature));
  TBytes other = Message;
  other[0] ^= 1;
  EXPECT_FALSE(rsa->VerifyMd5Sha1Signature(other, signature));
  // Dropping the first byte leaves 255 bytes. The length must match the modulus exactly.
  EXPECT_FALSE(rsa->VerifyMd5Sha1Signature(Message, TBytes(signature.begin() + 1, signature.end())));
  // The modulus has the right length, but an RSA signature must be a number smaller than the
  // modulus.
  EXPECT_FALSE(rsa->VerifyMd5Sha1Signature(Message, rsa->Modulus));
  // A DigestInfo-wrapped signature is not the TLS 1.0 form.
  EXPECT_FALSE(rsa->VerifyMd5Sha1Signature(Message, Sign("rsa", "sha1")));

  const auto p256 = Key("p256");
  // For EC keys the older versions sign SHA-1 alone, without MD5, so an ordinary SHA-1 signature
  // from openssl is valid here while one over SHA-256 is not.
  EXPECT_TRUE(p256->VerifyMd5Sha1Signature(Message, Sign("p256", "sha1")));
  EXPECT_FALSE(p256->VerifyMd5Sha1Signature(other, Sign("p256", "sha1")));
  EXPECT_FALSE(p256->VerifyMd5Sha1Signature(Message, Sign("p256", "sha256")));
}

TEST_F(TlsPeerKeyOpenssl, PremasterEncryptedForTheServer)
{
  const auto rsa = Key("rsa");
  const TBytes premaster = TlsConcatBytes(Hex("0303"), Seq(46, 0x5A));
  const TBytes encrypted = rsa->EncryptPremaster(premaster);
  ASSERT_EQ(encrypted.size(), 256u);
  EXPECT_NE(encrypted, rsa->EncryptPremaster(premaster));  // fresh padding each time
  {
    std::ofstream f(Dir->Path() / "enc", std::ios::binary);
    f.write(reinterpret_cast<const char*>(encrypted.data()), static_cast<std::streamsize>(encrypted.size()));
  }
  // Decrypting with the private key, using openssl's default PKCS#1 v1.5 padding, must return the
  // exact premaster, which checks the padding and byte order by an independent program.
  EXPECT_EQ(Output("openssl pkeyutl -decrypt -inkey rsa.pem -in enc -out out"), premaster);
  // PKCS#1 v1.5 encryption padding takes at least 11 bytes, so a 256-byte modulus leaves 256 - 11
  // = 245 for the plaintext, and 246 is refused.
  EXPECT_EQ(rsa->EncryptPremaster(TBytes(245, 1)).size(), 256u);
  EXPECT_TLS_ERROR(rsa->EncryptPremaster(TBytes(246, 1)), "RSA key-exchange plaintext is too long", 80);
  EXPECT_TLS_ERROR(Key("p256")->EncryptPremaster(premaster), "RSA key exchange requires an RSA key", 47);
}

}  // namespace
