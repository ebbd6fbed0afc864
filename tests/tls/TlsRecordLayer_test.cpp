/*
 * Checks how the TLS record layer seals and opens single records, from TLS 1.0 with CBC to TLS 1.3
 * with AEAD. Round trips run between two protection objects under the same keys; each keeps its
 * own sequence number, so a record opens only while both counters agree. Records that Protect
 * would not produce are assembled by hand from raw cipher and HMAC calls and given to Unprotect.
 * Expected failures are matched on message text and alert number together, which also pins down
 * which check fires first. The comparison with openssl is skipped where that program is absent.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Corvane.Tls.RecordLayer.h"
#include "TestSupport.h"
#include "TlsTestUtil.h"

namespace {

using tlstest::Hex;
using tlstest::Seq;
using tlstest::ToHex;
using V = TCorvaneTlsVersion;

TCorvaneTlsSuiteParams Params(uint16_t suite, V version)
{
  TCorvaneTlsSuiteParams p;
  // EXPECT is used because a googletest ASSERT cannot return from a function with a result. A
  // suite that is not found therefore marks the test as failed, but the caller still carries on
  // with p.
  EXPECT_TRUE(GetTlsSuiteParams(suite, version, p));
  return p;
}

// Reaches the sequence number and the running IV that the engine never needs to see.
class TProbe : public TCorvaneTlsRecordProtection {
public:
  using TCorvaneTlsRecordProtection::TCorvaneTlsRecordProtection;
  // Lets a test jump close to the end of the 64-bit counter. Sender and receiver must be set to
  // the same value, or their records no longer authenticate.
  void SetSequence(uint64_t value) { Sequence_ = value; }
  const TBytes& Iv() const { return Iv_; }
};

// A sender and a receiver under the same keys.
struct TPair {
  TPair(uint16_t suite, V version)
  {
    const TCorvaneTlsSuiteParams p = Params(suite, version);
    // The three runs start far enough apart not to share a byte value: a 32-byte key covers 0x10
    // to 0x2F and a 48-byte MAC key 0x80 to 0xAF.
    const TBytes key = Seq(p.KeyLength, 0x10), iv = Seq(p.FixedIvLength, 0x40), mac = Seq(p.MacKeyLength, 0x80);
    Out = std::make_unique<TProbe>(version, p, key, iv, mac);
    In = std::make_unique<TProbe>(version, p, key, iv, mac);
  }
  std::unique_ptr<TProbe> Out, In;
};

struct TRecord {
  uint8_t Type;
  uint16_t Version;
  TBytes Fragment;
};

// Takes the five header bytes apart, with version and length in big-endian order. For example, 17
// 03 03 00 25 gives type 23, version 0x0303 and a fragment of 37 bytes. The length has to match
// the rest of the record exactly, so trailing bytes count as a failure too.
TRecord Split(const TBytes& record)
{
  EXPECT_GE(record.size(), 5u);
  const size_t length = (static_cast<size_t>(record[3]) << 8) | record[4];
  EXPECT_EQ(length, record.size() - 5);
  return {record[0], static_cast<uint16_t>((record[1] << 8) | record[2]), TBytes(record.begin() + 5, record.end())};
}

// Each call spoils one argument and keeps the others valid, so the message shows which check
// fired. The alert is 80, internal error, because these are mistakes of the local caller and not
// of the peer.
TEST(TlsRecordLayer, CreateChecksKeysAndVersion)
{
  const TCorvaneTlsSuiteParams gcm = Params(0xC02F, V::tvTls12);
  const TCorvaneTlsSuiteParams cbc = Params(0xC013, V::tvTls12);
  EXPECT_TLS_ERROR(TCorvaneTlsRecordProtection(V::tvTls11, gcm, Seq(16), Seq(4), {}), "TLS cipher version mismatch", 80);
  EXPECT_TLS_ERROR(TCorvaneTlsRecordProtection(V::tvTls12, gcm, Seq(32), Seq(4), {}), "TLS traffic key has the wrong size", 80);
  // Twelve bytes is the full GCM nonce, but in TLS 1.2 only four of them come from the key block.
  // The other eight travel in each record.
  EXPECT_TLS_ERROR(TCorvaneTlsRecordProtection(V::tvTls12, gcm, Seq(16), Seq(12), {}), "TLS traffic IV has the wrong size", 80);
  EXPECT_TLS_ERROR(TCorvaneTlsRecordProtection(V::tvTls12, gcm, Seq(16), Seq(4), Seq(1)),
                   "TLS AEAD traffic has an unexpected MAC key", 80);
  EXPECT_TLS_ERROR(TCorvaneTlsRecordProtection(V::tvTls12, cbc, Seq(16), {}, Seq(32)),
                   "TLS traffic MAC key has the wrong size", 80);
  TCorvaneTlsSuiteParams odd = cbc;
  // The cipher is AES with 16-byte blocks, so a record IV of 8 bytes contradicts it. The MAC key
  // below has the right 20 bytes and cannot be the cause of the error.
  odd.RecordIvLength = 8;
  EXPECT_TLS_ERROR(TCorvaneTlsRecordProtection(V::tvTls12, odd, Seq(16), {}, Seq(20)), "TLS CBC block size mismatch", 80);
}

// Every CBC combination the engine negotiates: each version, each MAC hash, AES and 3DES, and
// plaintext sizes around the block and MAC boundaries.
TEST(TlsRecordLayer, CbcRoundTrips)
{
  struct Case {
    uint16_t suite;
    V version;
  };
  const Case cases[] = {{0x002F, V::tvTls10}, {0x000A, V::tvTls10}, {0x0035, V::tvTls11}, {0xC012, V::tvTls11},
                        {0xC013, V::tvTls12}, {0xC027, V::tvTls12}, {0xC028, V::tvTls12}, {0x003D, V::tvTls12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(TlsCipherSuiteName(c.suite) + " " + TlsVersionName(c.version));
    // One pair serves all sizes of a case, so later records also depend on the state left by
    // earlier ones: the sequence number and, in TLS 1.0, the chained IV.
    TPair pair(c.suite, c.version);
    const size_t block = static_cast<size_t>(Params(c.suite, c.version).RecordIvLength);
    const size_t mac = static_cast<size_t>(Params(c.suite, c.version).MacKeyLength);
    for (size_t size : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{1000}, size_t{16384}}) {
      const TBytes plaintext = Seq(size, 3);
      const TBytes record = pair.Out->Protect(23, plaintext);
      const TRecord r = Split(record);
      EXPECT_EQ(r.Type, 23);
      EXPECT_EQ(r.Version, TlsVersionCode(c.version));
      // TLS 1.0 takes the IV from the previous record and sends none. Later versions put one block
      // of IV in front of the ciphertext.
      const size_t explicitIv = c.version == V::tvTls10 ? 0 : block;
      // CBC padding is at least one byte, so a full block is added when the data already ends on a
      // boundary. With size 16, a 32-byte MAC and 16-byte blocks, 48 becomes 64; with a 20-byte
      // MAC, 36 becomes 48.
      const size_t padded = (size + mac) / block * block + block;
      EXPECT_EQ(r.Fragment.size(), explicitIv + padded) << size;
      TBytes out;
      EXPECT_EQ(pair.In->Unprotect(r.Type, r.Version, r.Fragment, out), 23);
      EXPECT_EQ(out, plaintext) << size;
    }
    // Seven sizes mean seven records, and each successful call moves its own side's counter by
    // one.
    EXPECT_EQ(pair.Out->Sequence(), 7u);
    EXPECT_EQ(pair.In->Sequence(), 7u);
  }
}

// The same fragment decrypted by openssl and authenticated with its HMAC: the layout (MAC over
// the sequence number and header, padding bytes of the padding length, explicit IV) is checked
// by an implementation other than ours.
TEST(TlsRecordLayer, CbcRecordsCheckedWithOpenssl)
{
  if (!wltest::HaveProgram("openssl"))
    GTEST_SKIP() << "openssl absent";
  struct Case {
    uint16_t suite;
    V version;
    const char* cipher;
    const char* digest;
  };
  const Case cases[] = {{0x002F, V::tvTls10, "aes-128-cbc", "sha1"},
                        {0x0035, V::tvTls11, "aes-256-cbc", "sha1"},
                        {0xC027, V::tvTls12, "aes-128-cbc", "sha256"},
                        {0xC028, V::tvTls12, "aes-256-cbc", "sha384"},
                        {0x000A, V::tvTls12, "des-ede3-cbc", "sha1"}};
  wltest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(TlsCipherSuiteName(c.suite));
    const TCorvaneTlsSuiteParams p = Params(c.suite, c.version);
    const TBytes key = Seq(p.KeyLength, 0x21), iv = Seq(p.FixedIvLength, 0x51), macKey = Seq(p.MacKeyLength, 0x91);
    TCorvaneTlsRecordProtection out(c.version, p, key, iv, macKey);
    // With a nonzero sequence number, the HMAC comparison below also notices a counter that does
    // not advance.
    out.Protect(22, Seq(5));  // sequence 1 for the record under test
    const TBytes plaintext = Seq(37, 0x30);
    const TRecord r = Split(out.Protect(23, plaintext));
    const size_t block = static_cast<size_t>(p.RecordIvLength);
    const TBytes recordIv = c.version == V::tvTls10 ? iv : TBytes(r.Fragment.begin(), r.Fragment.begin() + block);
    const TBytes body(r.Fragment.begin() + (c.version == V::tvTls10 ? 0 : block), r.Fragment.end());
    // In TLS 1.0 the second record's IV is the first record's last block, which only the sender knows here.
    if (c.version == V::tvTls10)
      continue;
    {
      std::ofstream f(dir / "ct", std::ios::binary);
      f.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    }
    // The option -nopad makes openssl leave the padding in its output, where the test can inspect
    // it. The od step turns the binary output into hex text, and Hex skips the spaces and line
    // breaks in it.
    const std::string decrypted =
        tlstest::RunCommand(std::string("openssl enc -d -") + c.cipher + " -nopad -K " + ToHex(key) + " -iv " +
                            ToHex(recordIv) + " -in " + (dir / "ct").string() + " | od -An -v -tx1");
    const TBytes clear = Hex(decrypted);
    ASSERT_EQ(clear.size(), body.size());
    // The last byte gives the padding length without counting itself, so pad + 1 bytes carry the
    // value. For 0xC027, 37 + 32 = 69 bytes are filled up to 80 with 11 bytes of value 10.
    const uint8_t pad = clear.back();
    for (size_t i = 0; i <= pad; ++i)
      EXPECT_EQ(clear[clear.size() - 1 - i], pad);
    const size_t macLength = static_cast<size_t>(p.MacKeyLength);
    // This has to stop the test on a mismatch, since the slices below take 37 and then macLength
    // bytes without checking the range again.
    ASSERT_EQ(clear.size(), plaintext.size() + macLength + pad + 1u);
    EXPECT_EQ(TBytes(clear.begin(), clear.begin() + 37), plaintext);
    const TBytes mac(clear.begin() + 37, clear.begin() + 37 + static_cast<std::ptrdiff_t>(macLength));
    // The MAC input starts with the sequence number in eight bytes and the content type 0x17.
    // Version and length follow, and the length is that of the plaintext, 00 25, not that of the
    // encrypted fragment.
    TBytes macInput = Hex("0000000000000001 17");
    macInput.push_back(static_cast<uint8_t>(r.Version >> 8));
    macInput.push_back(static_cast<uint8_t>(r.Version));
    macInput.push_back(0);
    macInput.push_back(37);
    macInput.insert(macInput.end(), plaintext.begin(), plaintext.end());
    {
      std::ofstream f(dir / "mac", std::ios::binary);
      f.write(reinterpret_cast<const char*>(macInput.data()), static_cast<std::streamsize>(macInput.size()));
    }
    // With -r openssl prints the digest first and the file name after it, so the first two hex
    // digits per MAC byte are the whole HMAC.
    const std::string hmac = tlstest::RunCommand(std::string("openssl dgst -") + c.digest + " -mac HMAC -macopt hexkey:" +
                                                 ToHex(macKey) + " -r " + (dir / "mac").string());
    EXPECT_EQ(hmac.substr(0, macLength * 2), ToHex(mac));
  }
}

// In TLS 1.0 the last ciphertext block of a record is the IV of the next one. The receiver has to
// take it over even when authentication fails, while its sequence number moves on only after
// success.
TEST(TlsRecordLayer, Tls10ChainsTheIvThroughFailedRecords)
{
  TPair pair(0x002F, V::tvTls10);
  const TRecord first = Split(pair.Out->Protect(23, Seq(40)));
  const TBytes lastBlock(first.Fragment.end() - 16, first.Fragment.end());
  EXPECT_EQ(pair.Out->Iv(), lastBlock);
  TBytes tampered = first.Fragment;
  // 40 + 20 bytes are padded to 64, so this flips a bit in the first of four blocks. The last
  // block stays as sent, and both sides can be compared against it.
  tampered[0] ^= 1;
  TBytes out;
  EXPECT_TLS_ERROR(pair.In->Unprotect(23, 0x0301, tampered, out), "TLS record authentication failed", 20);
  EXPECT_EQ(pair.In->Iv(), lastBlock);
  EXPECT_EQ(pair.In->Sequence(), 0u);
  // One block passes the TLS 1.0 shape check and fails on authentication instead.
  EXPECT_TLS_ERROR(pair.In->Unprotect(23, 0x0301, Seq(16), out), "TLS record authentication failed", 20);
  // 15 bytes are not a whole number of blocks and an empty fragment has no block at all, so both
  // are refused for their shape before any MAC is compared.
  EXPECT_TLS_ERROR(pair.In->Unprotect(23, 0x0301, Seq(15), out), "Malformed TLS CBC record", 20);
  EXPECT_TLS_ERROR(pair.In->Unprotect(23, 0x0301, {}, out), "Malformed TLS CBC record", 20);
}

// Builds a TLS 1.2 CBC record by hand so that padding and MAC can be broken one at a time.
TBytes CbcFragment(const TCorvaneTlsSuiteParams& p, const TBytes& key, const TBytes& macKey, const TBytes& plaintext,
                   const TBytes& padding, bool breakMac)
{
  // Sequence number 0, type 23 and version 0x0303 are fixed here. The fragment therefore opens
  // only at a TLS 1.2 receiver that has not yet accepted a record.
  TBytes macInput = Hex("0000000000000000 17 0303");
  macInput.push_back(static_cast<uint8_t>(plaintext.size() >> 8));
  macInput.push_back(static_cast<uint8_t>(plaintext.size()));
  macInput.insert(macInput.end(), plaintext.begin(), plaintext.end());
  TBytes mac = CryptoHmac(p.MacHash, macKey, macInput);
  // A single flipped bit spoils the MAC and leaves the padding valid, so the two faults can be
  // tested apart.
  if (breakMac)
    mac[3] ^= 0x40;
  TBytes block = plaintext;
  block.insert(block.end(), mac.begin(), mac.end());
  // The padding argument includes the final length byte. Callers choose its size so that
  // plaintext, MAC and padding together fill whole blocks.
  block.insert(block.end(), padding.begin(), padding.end());
  TCorvaneCryptoCipher cipher(p.Cipher, TCorvaneCryptoCipherMode::cmCBC, key);
  const TBytes iv = Seq(16, 0xC0);
  return TlsConcatBytes(iv, cipher.Encrypt(block, iv));
}

// Bad padding and a bad MAC must give the same message and alert, because a visible difference
// would tell the peer something about the decrypted bytes.
TEST(TlsRecordLayer, CbcFailuresReadAlike)
{
  const TCorvaneTlsSuiteParams p = Params(0xC013, V::tvTls12);
  const TBytes key = Seq(16, 1), macKey = Seq(20, 2);
  TCorvaneTlsRecordProtection in(V::tvTls12, p, key, {}, macKey);
  TBytes out;
  // 12 + 20 + 16 = 48 bytes: a padding of 16 bytes of value 15.
  const TBytes goodPadding(16, 15);
  TBytes badPadding = goodPadding;
  // The final length byte stays 15 and the MAC stays correct, so only a check of every padding
  // byte can find this one.
  badPadding[2] = 14;
  // A padding length that reaches into the MAC and beyond the record.
  TBytes longPadding(16, 15);
  // A length of 200 points far outside the 48 decrypted bytes, so the receiver must not use it as
  // an offset unchecked.
  longPadding.back() = 200;
  const TBytes plaintext = Seq(12);
  struct Case {
    const char* what;
    TBytes fragment;
  };
  const Case failures[] = {
      {"bad MAC", CbcFragment(p, key, macKey, plaintext, goodPadding, true)},
      {"bad padding", CbcFragment(p, key, macKey, plaintext, badPadding, false)},
      {"padding longer than the record", CbcFragment(p, key, macKey, plaintext, longPadding, false)},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.what);
    EXPECT_TLS_ERROR(in.Unprotect(23, 0x0303, c.fragment, out), "TLS record authentication failed", 20);
    EXPECT_TRUE(out.empty());
  }
  // The failures used up no sequence number. That is why the good fragment, which was also made
  // for sequence 0, still opens on the same object.
  EXPECT_EQ(in.Sequence(), 0u);
  EXPECT_EQ(in.Unprotect(23, 0x0303, CbcFragment(p, key, macKey, plaintext, goodPadding, false), out), 23);
  EXPECT_EQ(out, plaintext);

  TCorvaneTlsRecordProtection in11(V::tvTls11, Params(0xC013, V::tvTls11), key, {}, macKey);
  // In TLS 1.1 the first 16 bytes are the explicit IV, so this fragment has no ciphertext. The 40
  // bytes of the next call are not a multiple of the block size.
  EXPECT_TLS_ERROR(in11.Unprotect(23, 0x0302, Seq(16), out), "Malformed TLS CBC record", 20);
  EXPECT_TLS_ERROR(in11.Unprotect(23, 0x0302, Seq(40), out), "Malformed TLS CBC record", 20);
  EXPECT_TLS_ERROR(in11.Unprotect(23, 0x0303, Seq(32), out), "Invalid protected TLS record version", 70);
  EXPECT_TLS_ERROR(in11.Unprotect(20, 0x0302, Seq(32), out), "Invalid protected TLS content type", 10);
  // One block above 18432, which is 16384 + 2048. The size is still a multiple of 16, so the limit
  // is what rejects it and not the shape.
  EXPECT_TLS_ERROR(in11.Unprotect(23, 0x0302, TBytes(18432 + 16), out), "TLS CBC record overflow", 22);
  // 18432 bytes pass the size check; this one then fails authentication.
  EXPECT_TLS_ERROR(in11.Unprotect(23, 0x0302, TBytes(18432), out), "TLS record authentication failed", 20);
}

// The MAC and padding here are valid and the fragment of 16448 bytes is below the 18432 limit, so
// only the check on the plaintext length can refuse it.
TEST(TlsRecordLayer, CbcPlaintextOverflowAfterAuthentication)
{
  // A peer may pad less than it could and still send more than 16384 bytes of plaintext.
  const TCorvaneTlsSuiteParams p = Params(0xC013, V::tvTls12);
  const TBytes key = Seq(16, 1), macKey = Seq(20, 2);
  TCorvaneTlsRecordProtection in(V::tvTls12, p, key, {}, macKey);
  const TBytes plaintext(16385 + 11, 7);  // 16396 + 20 = 16416, padding of 16
  TBytes out;
  EXPECT_TLS_ERROR(in.Unprotect(23, 0x0303, CbcFragment(p, key, macKey, plaintext, TBytes(16, 15), false), out),
                   "TLS CBC plaintext overflow", 22);
}

TEST(TlsRecordLayer, AeadRoundTripsAndHeaders)
{
  struct Case {
    uint16_t suite;
    V version;
    size_t overhead;
  };
  // The overhead is the 16-byte tag plus what each version adds: one byte of inner content type in
  // TLS 1.3, eight bytes of explicit nonce for TLS 1.2 GCM, and nothing for 0xCCA8.
  const Case cases[] = {{0x1301, V::tvTls13, 17}, {0x1302, V::tvTls13, 17}, {0x1303, V::tvTls13, 17},
                        {0xC02F, V::tvTls12, 24}, {0xC030, V::tvTls12, 24}, {0xCCA8, V::tvTls12, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(TlsCipherSuiteName(c.suite));
    TPair pair(c.suite, c.version);
    for (uint8_t type : {uint8_t{22}, uint8_t{23}, uint8_t{21}}) {
      for (size_t size : {size_t{0}, size_t{1}, size_t{16384}}) {
        const TBytes plaintext = Seq(size, type);
        const TRecord r = Split(pair.Out->Protect(type, plaintext));
        // TLS 1.3 shows 23 on the outside whatever is sent, and the real type comes back only from
        // Unprotect. The version field likewise stays at 0x0303.
        EXPECT_EQ(r.Type, c.version == V::tvTls13 ? 23 : type);
        EXPECT_EQ(r.Version, 0x0303);
        EXPECT_EQ(r.Fragment.size(), size + c.overhead);
        TBytes out;
        EXPECT_EQ(pair.In->Unprotect(r.Type, r.Version, r.Fragment, out), type);
        EXPECT_EQ(out, plaintext);
      }
    }
    // A record replayed under the next sequence number does not authenticate.
    const TRecord r = Split(pair.Out->Protect(23, Seq(3)));
    TBytes out;
    // Nine records went before, so this one was sealed under sequence 9. Opening it moves the
    // receiver to 10, and the second attempt then fails.
    EXPECT_EQ(pair.In->Unprotect(r.Type, r.Version, r.Fragment, out), 23);
    EXPECT_TLS_ERROR(pair.In->Unprotect(r.Type, r.Version, r.Fragment, out), "TLS record authentication failed", 20);
  }
  // Decrypting a fragment into the buffer that holds it.
  for (uint16_t suite : {uint16_t{0x1301}, uint16_t{0xC013}}) {
    const V version = suite == 0x1301 ? V::tvTls13 : V::tvTls12;
    TPair same(suite, version);
    const TRecord r = Split(same.Out->Protect(23, Seq(40)));
    TBytes buffer = r.Fragment;
    // Input and output are the same object, so Unprotect must not clear or resize the output while
    // it still needs the fragment.
    EXPECT_EQ(same.In->Unprotect(r.Type, r.Version, buffer, buffer), 23);
    EXPECT_EQ(buffer, Seq(40));
  }
  TPair pair(0x1301, V::tvTls13);
  EXPECT_TLS_ERROR(pair.Out->Protect(20, {}), "Invalid protected TLS content type", 80);
  EXPECT_TLS_ERROR(pair.Out->Protect(23, TBytes(16385)), "TLS plaintext record is too large", 22);
  // Refused calls leave the counter alone; otherwise the peer would be out of step from the next
  // record on.
  EXPECT_EQ(pair.Out->Sequence(), 0u);
}

// Seals a TLS 1.3 record of our own making: inner plaintext with any padding.
TBytes Seal13(const TBytes& key, const TBytes& iv, const TBytes& inner)
{
  TCorvaneCryptoCipher cipher(TCorvaneCryptoCipherKind::ckAES, TCorvaneCryptoCipherMode::cmAEAD, key);
  // The additional data is the record header, whose length field counts the tag as well. An inner
  // plaintext of 10 bytes gives 26, so the header reads 17 03 03 00 1A.
  const size_t length = inner.size() + 16;
  const TBytes aad{23, 3, 3, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  TBytes ciphertext, tag;
  cipher.Seal(inner, iv, aad, ciphertext, tag);  // sequence 0: the nonce is the IV
  return TlsConcatBytes(ciphertext, tag);
}

// The content type is the last nonzero byte of the inner plaintext, and zeros behind it are
// padding. In the first case six zeros are dropped, 0x16 gives type 22 and three bytes of content
// remain. An inner plaintext without a nonzero byte has no type.
TEST(TlsRecordLayer, Tls13InnerPlaintext)
{
  const TCorvaneTlsSuiteParams p = Params(0x1301, V::tvTls13);
  const TBytes key = Seq(16, 9), iv = Seq(12, 0x33);
  struct Case {
    const char* what;
    TBytes inner;
    int type;  // -1: fails
    const char* message;
    int alert;
  };
  const Case cases[] = {
      {"padded", Hex("616263 16 000000000000"), 22, "", 0},
      {"no padding", Hex("15"), 21, "", 0},
      {"all zeros", TBytes(20, 0), -1, "TLS 1.3 inner plaintext has no content type", 10},
      {"empty", {}, -1, "TLS 1.3 inner plaintext has no content type", 10},
      {"change cipher spec inside", Hex("01 14"), -1, "Invalid TLS 1.3 inner content type", 10},
      {"oversized", TlsConcatBytes(TBytes(16385, 1), Hex("17")), -1, "TLS 1.3 plaintext overflow", 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Seal13 works for sequence 0 only, so each case needs a receiver whose counter has not moved.
    TCorvaneTlsRecordProtection in(V::tvTls13, p, key, iv, {});
    const TBytes fragment = Seal13(key, iv, c.inner);
    TBytes out;
    if (c.type >= 0) {
      EXPECT_EQ(in.Unprotect(23, 0x0303, fragment, out), c.type);
      // Only the padded case has type 22 and it carries three bytes; the other accepted case
      // consists of the type byte alone.
      EXPECT_EQ(out, TBytes(c.inner.begin(), c.inner.begin() + (c.type == 22 ? 3 : 0)));
    } else {
      EXPECT_TLS_ERROR(in.Unprotect(23, 0x0303, fragment, out), c.message, c.alert);
      EXPECT_TRUE(out.empty());
    }
  }
  TCorvaneTlsRecordProtection in(V::tvTls13, p, key, iv, {});
  TBytes out;
  EXPECT_TLS_ERROR(in.Unprotect(23, 0x0303, TBytes(15), out), "Truncated protected TLS record", 20);
  EXPECT_TLS_ERROR(in.Unprotect(22, 0x0303, TBytes(16), out), "Invalid TLS 1.3 outer content type", 10);
  EXPECT_TLS_ERROR(in.Unprotect(23, 0x0304, TBytes(16), out), "Invalid protected TLS record version", 70);
  // The TLS 1.3 limit is 16384 + 256 = 16640 bytes. One more is refused by size, while exactly
  // 16640 gets as far as authentication.
  EXPECT_TLS_ERROR(in.Unprotect(23, 0x0303, TBytes(16641), out), "TLS 1.3 record overflow", 22);
  EXPECT_TLS_ERROR(in.Unprotect(23, 0x0303, TBytes(16640), out), "TLS record authentication failed", 20);
}

TEST(TlsRecordLayer, Tls12AeadShapes)
{
  TPair gcm(0xC02F, V::tvTls12);
  TBytes out;
  // 23 bytes would hold a tag but not the 8-byte nonce and the 16-byte tag together. The 15 bytes
  // of the next call are too short for the tag alone and give the more general message.
  EXPECT_TLS_ERROR(gcm.In->Unprotect(23, 0x0303, TBytes(23), out), "Truncated TLS 1.2 GCM record", 20);
  EXPECT_TLS_ERROR(gcm.In->Unprotect(23, 0x0303, TBytes(15), out), "Truncated protected TLS record", 20);
  EXPECT_TLS_ERROR(gcm.In->Unprotect(24, 0x0303, TBytes(24), out), "Invalid protected TLS content type", 10);
  EXPECT_TLS_ERROR(gcm.In->Unprotect(23, 0x0303, TBytes(18433), out), "TLS 1.2 record overflow", 22);
  EXPECT_TLS_ERROR(gcm.In->Unprotect(23, 0x0303, TBytes(18432), out), "TLS record authentication failed", 20);
  // 24 bytes: explicit nonce, no ciphertext, a valid tag.
  const TRecord empty = Split(gcm.Out->Protect(23, {}));
  ASSERT_EQ(empty.Fragment.size(), 24u);
  EXPECT_EQ(TBytes(empty.Fragment.begin(), empty.Fragment.begin() + 8), Hex("0000000000000000"));
  // Starts with a byte in the output, so an Unprotect that leaves the buffer untouched for an
  // empty plaintext would be noticed.
  out = {1};
  EXPECT_EQ(gcm.In->Unprotect(23, 0x0303, empty.Fragment, out), 23);
  EXPECT_TRUE(out.empty());
  // The content type is authenticated.
  const TRecord r = Split(gcm.Out->Protect(23, Seq(5)));
  EXPECT_TLS_ERROR(gcm.In->Unprotect(22, 0x0303, r.Fragment, out), "TLS record authentication failed", 20);
  // The same record opens under its true type, because the failed attempt did not move the
  // receiver's counter.
  EXPECT_EQ(gcm.In->Unprotect(23, 0x0303, r.Fragment, out), 23);
}

// The highest sequence number may still be used once. After that both directions must refuse,
// since a counter wrapping to 0 would repeat nonces under the same key.
TEST(TlsRecordLayer, SequenceExhaustion)
{
  TPair pair(0x1303, V::tvTls13);
  pair.Out->SetSequence(UINT64_MAX);
  pair.In->SetSequence(UINT64_MAX);
  const TRecord r = Split(pair.Out->Protect(23, Seq(4)));
  TBytes out;
  EXPECT_EQ(pair.In->Unprotect(r.Type, r.Version, r.Fragment, out), 23);
  EXPECT_EQ(out, Seq(4));
  EXPECT_TLS_ERROR(pair.Out->Protect(23, Seq(4)), "TLS record sequence exhausted", 80);
  // The exhausted counter is reported before any authentication; otherwise this repeated record
  // would give the authentication error.
  EXPECT_TLS_ERROR(pair.In->Unprotect(r.Type, r.Version, r.Fragment, out), "TLS record sequence exhausted", 80);

  // The nonce takes the sequence number into its last eight bytes.
  TPair late(0xC02F, V::tvTls12);
  // Eight different byte values make the byte order visible. GCM in TLS 1.2 sends this part of the
  // nonce in the clear, so it can be read from the front of the fragment.
  late.Out->SetSequence(0x0102030405060708ull);
  const TRecord g = Split(late.Out->Protect(23, {}));
  EXPECT_EQ(TBytes(g.Fragment.begin(), g.Fragment.begin() + 8), Hex("0102030405060708"));
}

}  // namespace
