/*
 * Pins the small building blocks under the TLS engine: the version and suite tables, the
 * byte-string helpers and the byte queue. The suite test crosses each row with five version values
 * and compares the filled parameters, since keys are later cut to these lengths. The queue tests
 * follow Head, Tail and Capacity through append, read, discard and clear. Errors are matched by
 * exact text and by alert 80, TLS internal_error, so rewording a message in the library breaks
 * these tests.
 */
#include <gtest/gtest.h>

#include "Corvane.Sys.Types.h"
#include "Corvane.Tls.Types.h"
#include "TlsTestUtil.h"

namespace {

using tlstest::Seq;
using V = TCorvaneTlsVersion;
using H = TCorvaneCryptoHashKind;

// The alert number travels inside the exception, here 47 (illegal_parameter). The cast goes
// through an Exception reference because it tests the run-time type, as a catch site further up
// would.
TEST(TlsTypes, ErrorStandsOutsideTheNetworkFamily)
{
  ECorvaneTlsError error("bad", 47);
  EXPECT_EQ(error.Alert, 47);
  EXPECT_STREQ(error.what(), "bad");
  const Exception& base = error;
  // The transport re-raises whatever is not an ECorvaneException with its "TLS: " prefix.
  EXPECT_EQ(dynamic_cast<const ECorvaneException*>(&base), nullptr);
}

// A value outside the enumeration, here 9, must give the same answer as tvNone: code 0 and an
// empty name. The last line pins the number behind tvTls10, which does not follow protocol age, so
// versions must not be ordered by comparing enumerators.
TEST(TlsTypes, VersionCodesAndNames)
{
  struct Case {
    V version;
    uint16_t code;
    const char* name;
  };
  const Case cases[] = {{V::tvNone, 0, ""},
                        {V::tvTls12, 0x0303, "TLS 1.2"},
                        {V::tvTls13, 0x0304, "TLS 1.3"},
                        {V::tvTls11, 0x0302, "TLS 1.1"},
                        {V::tvTls10, 0x0301, "TLS 1.0"},
                        {static_cast<V>(9), 0, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(TlsVersionCode(c.version), c.code);
    EXPECT_EQ(TlsVersionName(c.version), c.name);
  }
  EXPECT_EQ(static_cast<int>(V::tvTls10), 4);
}

TEST(TlsTypes, SuiteNames)
{
  // A listed code gives its name without the TLS_ prefix; any other code tested here gives 0x and
  // four upper-case hex digits, padded with zeros. 0x00FF is a signalling value and not a cipher,
  // so it takes the number form too.
  EXPECT_EQ(TlsCipherSuiteName(0xC02F), "ECDHE_RSA_AES_128_GCM_SHA256");
  EXPECT_EQ(TlsCipherSuiteName(0x1303), "CHACHA20_POLY1305_SHA256");
  EXPECT_EQ(TlsCipherSuiteName(0x000A), "RSA_3DES_168_CBC_SHA");
  EXPECT_EQ(TlsCipherSuiteName(0x00FF), "0x00FF");
  EXPECT_EQ(TlsCipherSuiteName(0xABCD), "0xABCD");
  EXPECT_EQ(TlsCipherSuiteName(0x0000), "0x0000");
}

TEST(TlsTypes, EverySuiteOfTheTableWithItsVersions)
{
  // Lengths are in bytes. fixedIv10 is the fixed IV length, which for CBC rows holds under TLS 1.0
  // only. A recIv above 0 marks a CBC row; the AEAD rows have no MAC key and expect hkMD5 as an
  // idle MAC hash.
  struct Case {
    uint16_t code;
    int versions;  // 13, 12 or 10 (1.0 to 1.2)
    int key, fixedIv10, recIv, macKey;
    H prf, mac;
    TCorvaneCryptoCipherKind cipher;
    TCorvaneTlsKeyExchange kx;
    TCorvaneTlsCertificateKey cert;
  };
  using K = TCorvaneCryptoCipherKind;
  using X = TCorvaneTlsKeyExchange;
  using C = TCorvaneTlsCertificateKey;
  const Case cases[] = {
      {0x1301, 13, 16, 12, 0, 0, H::hkSHA256, H::hkMD5, K::ckAES, X::tkxNone, C::tckAny},
      {0x1302, 13, 32, 12, 0, 0, H::hkSHA384, H::hkMD5, K::ckAES, X::tkxNone, C::tckAny},
      {0x1303, 13, 32, 12, 0, 0, H::hkSHA256, H::hkMD5, K::ckChaCha20Poly1305, X::tkxNone, C::tckAny},
      {0xC02F, 12, 16, 4, 0, 0, H::hkSHA256, H::hkMD5, K::ckAES, X::tkxEcdhe, C::tckRsa},
      {0xC030, 12, 32, 4, 0, 0, H::hkSHA384, H::hkMD5, K::ckAES, X::tkxEcdhe, C::tckRsa},
      {0xC02B, 12, 16, 4, 0, 0, H::hkSHA256, H::hkMD5, K::ckAES, X::tkxEcdhe, C::tckEcdsa},
      {0xC02C, 12, 32, 4, 0, 0, H::hkSHA384, H::hkMD5, K::ckAES, X::tkxEcdhe, C::tckEcdsa},
      {0xCCA8, 12, 32, 12, 0, 0, H::hkSHA256, H::hkMD5, K::ckChaCha20Poly1305, X::tkxEcdhe, C::tckRsa},
      {0xCCA9, 12, 32, 12, 0, 0, H::hkSHA256, H::hkMD5, K::ckChaCha20Poly1305, X::tkxEcdhe, C::tckEcdsa},
      {0x009E, 12, 16, 4, 0, 0, H::hkSHA256, H::hkMD5, K::ckAES, X::tkxDhe, C::tckRsa},
      {0x009F, 12, 32, 4, 0, 0, H::hkSHA384, H::hkMD5, K::ckAES, X::tkxDhe, C::tckRsa},
      {0x009C, 12, 16, 4, 0, 0, H::hkSHA256, H::hkMD5, K::ckAES, X::tkxRsa, C::tckRsa},
      {0x009D, 12, 32, 4, 0, 0, H::hkSHA384, H::hkMD5, K::ckAES, X::tkxRsa, C::tckRsa},
      {0xC027, 12, 16, 0, 16, 32, H::hkSHA256, H::hkSHA256, K::ckAES, X::tkxEcdhe, C::tckRsa},
      {0xC028, 12, 32, 0, 16, 48, H::hkSHA384, H::hkSHA384, K::ckAES, X::tkxEcdhe, C::tckRsa},
      {0xC023, 12, 16, 0, 16, 32, H::hkSHA256, H::hkSHA256, K::ckAES, X::tkxEcdhe, C::tckEcdsa},
      {0xC024, 12, 32, 0, 16, 48, H::hkSHA384, H::hkSHA384, K::ckAES, X::tkxEcdhe, C::tckEcdsa},
      {0x0067, 12, 16, 0, 16, 32, H::hkSHA256, H::hkSHA256, K::ckAES, X::tkxDhe, C::tckRsa},
      {0x006B, 12, 32, 0, 16, 32, H::hkSHA256, H::hkSHA256, K::ckAES, X::tkxDhe, C::tckRsa},
      {0x003C, 12, 16, 0, 16, 32, H::hkSHA256, H::hkSHA256, K::ckAES, X::tkxRsa, C::tckRsa},
      {0x003D, 12, 32, 0, 16, 32, H::hkSHA256, H::hkSHA256, K::ckAES, X::tkxRsa, C::tckRsa},
      {0xC013, 10, 16, 16, 16, 20, H::hkSHA256, H::hkSHA1, K::ckAES, X::tkxEcdhe, C::tckRsa},
      {0xC014, 10, 32, 16, 16, 20, H::hkSHA256, H::hkSHA1, K::ckAES, X::tkxEcdhe, C::tckRsa},
      {0xC012, 10, 24, 8, 8, 20, H::hkSHA256, H::hkSHA1, K::ckTripleDES, X::tkxEcdhe, C::tckRsa},
      {0xC009, 10, 16, 16, 16, 20, H::hkSHA256, H::hkSHA1, K::ckAES, X::tkxEcdhe, C::tckEcdsa},
      {0xC00A, 10, 32, 16, 16, 20, H::hkSHA256, H::hkSHA1, K::ckAES, X::tkxEcdhe, C::tckEcdsa},
      {0xC008, 10, 24, 8, 8, 20, H::hkSHA256, H::hkSHA1, K::ckTripleDES, X::tkxEcdhe, C::tckEcdsa},
      {0x0033, 10, 16, 16, 16, 20, H::hkSHA256, H::hkSHA1, K::ckAES, X::tkxDhe, C::tckRsa},
      {0x0039, 10, 32, 16, 16, 20, H::hkSHA256, H::hkSHA1, K::ckAES, X::tkxDhe, C::tckRsa},
      {0x0016, 10, 24, 8, 8, 20, H::hkSHA256, H::hkSHA1, K::ckTripleDES, X::tkxDhe, C::tckRsa},
      {0x002F, 10, 16, 16, 16, 20, H::hkSHA256, H::hkSHA1, K::ckAES, X::tkxRsa, C::tckRsa},
      {0x0035, 10, 32, 16, 16, 20, H::hkSHA256, H::hkSHA1, K::ckAES, X::tkxRsa, C::tckRsa},
      {0x000A, 10, 24, 8, 8, 20, H::hkSHA256, H::hkSHA1, K::ckTripleDES, X::tkxRsa, C::tckRsa},
  };
  // A row dropped or added by accident changes the count, so the loop cannot quietly cover fewer
  // suites.
  EXPECT_EQ(std::size(cases), 33u);
  for (const Case& c : cases) {
    SCOPED_TRACE(TlsCipherSuiteName(c.code));
    // rfind with position 0 looks only at the start of the text. A result of 0 would mean the
    // numeric fallback, so each listed suite must have a real name.
    EXPECT_NE(TlsCipherSuiteName(c.code).rfind("0x", 0), 0u);
    for (V version : {V::tvNone, V::tvTls10, V::tvTls11, V::tvTls12, V::tvTls13}) {
      // A 1.3 suite is valid for 1.3 alone and an AEAD or SHA-2 CBC suite for 1.2 alone, while the
      // SHA-1 suites run from 1.0 to 1.2. tvNone matches no row.
      const bool allowed = (c.versions == 13 && version == V::tvTls13) ||
                           (c.versions == 12 && version == V::tvTls12) ||
                           (c.versions == 10 && (version == V::tvTls10 || version == V::tvTls11 || version == V::tvTls12));
      TCorvaneTlsSuiteParams p;
      // A leftover value such as a caller's reused struct would hold. After a refusal the length
      // must read 0, which shows that the function clears the output and not just returns false.
      p.KeyLength = 99;
      ASSERT_EQ(GetTlsSuiteParams(c.code, version, p), allowed) << static_cast<int>(version);
      EXPECT_EQ(IsTlsSuiteAllowed(c.code, version), allowed);
      // Suite and Version are filled in on refusal as well, so these two checks stand before the
      // branch.
      EXPECT_EQ(p.Suite, c.code);
      EXPECT_EQ(p.Version, version);
      if (!allowed) {
        EXPECT_EQ(p.KeyLength, 0);
        EXPECT_EQ(p.FixedIvLength, 0);
        EXPECT_FALSE(p.Cbc);
        continue;
      }
      const bool cbc = c.recIv > 0;
      EXPECT_EQ(p.Cipher, c.cipher);
      // The PRF hash is the same for all versions of a row. For 0xC013 it reads SHA-256 even under
      // TLS 1.0 and 1.1, whose PRF is fixed to MD5 with SHA-1, so it matters from TLS 1.2 on.
      EXPECT_EQ(p.Hash, c.prf);
      EXPECT_EQ(p.KeyLength, c.key);
      // TLS 1.0 takes the first CBC IV from the key block; later versions send one with each
      // record. 0xC013 therefore expects 16 under 1.0 and 0 under 1.1 and 1.2, while the AEAD
      // suite 0xC02F keeps its 4 bytes.
      EXPECT_EQ(p.FixedIvLength, cbc && version != V::tvTls10 ? 0 : c.fixedIv10);
      EXPECT_EQ(p.RecordIvLength, c.recIv);
      EXPECT_EQ(p.MacHash, c.mac);
      EXPECT_EQ(p.MacKeyLength, c.macKey);
      EXPECT_EQ(p.KeyExchange, c.kx);
      EXPECT_EQ(p.Cbc, cbc);
      EXPECT_EQ(p.CertificateKey, c.cert);
    }
  }
  // Neither code is in the table: being unknown is a plain false and raises nothing.
  EXPECT_FALSE(IsTlsSuiteAllowed(0x00FF, V::tvTls12));
  EXPECT_FALSE(IsTlsSuiteAllowed(0x0005, V::tvTls10));
}

TEST(TlsTypes, ByteStringRoutines)
{
  EXPECT_TRUE(TlsConstantTimeEquals({}, {}));
  // Both arrays are all zeros, so only the length can tell them apart.
  EXPECT_FALSE(TlsConstantTimeEquals(TBytes(31), TBytes(32)));
  TBytes a = Seq(32), b = Seq(32);
  EXPECT_TRUE(TlsConstantTimeEquals(a, b));
  // Flips just the top bit of the last byte, 0x1F to 0x9F. A comparison that stopped early or
  // dropped high bits would miss it.
  b[31] ^= 0x80;
  EXPECT_FALSE(TlsConstantTimeEquals(a, b));

  TlsWipeBytes(a);
  EXPECT_TRUE(a.empty());

  const TBytes source = Seq(10);
  EXPECT_EQ(TlsCopyBytes(source, 2, 3), (TBytes{2, 3, 4}));
  // A start equal to the size is valid with a count of 0; the next loop shows that start 11 on 10
  // bytes is not, even for 0 bytes.
  EXPECT_EQ(TlsCopyBytes(source, 10, 0), TBytes());
  // In the last pair start plus count exceeds a 32-bit integer. The check has to compare the count
  // with what is left, 10 - 1 = 9, because a wrapped sum would look small.
  for (auto [start, count] : {std::pair{-1, 1}, {0, -1}, {8, 3}, {11, 0}, {1, 2147483647}})
    EXPECT_TLS_ERROR(TlsCopyBytes(source, start, count), "TLS byte range is out of bounds", 80);

  EXPECT_EQ(TlsConcatBytes({1, 2}, {3}), (TBytes{1, 2, 3}));
  EXPECT_EQ(TlsConcatBytes({}, {}), TBytes());
  EXPECT_EQ(TlsStringToBytes("h\xC3\xA9"), (TBytes{'h', 0xC3, 0xA9}));

  EXPECT_TRUE(TlsSameTextAscii("mail.example.org", "MAIL.Example.ORG"));
  EXPECT_FALSE(TlsSameTextAscii("mail.example.org", "MAIL.EXAMPLE.ORG "));
  // Only ASCII letters fold: '@' (0x40) and '`' (0x60) differ by the case bit but are no letters.
  EXPECT_FALSE(TlsSameTextAscii("@", "`"));
  // The two strings are the UTF-8 forms of a small and a capital accented e. They differ only in
  // bit 0x20 of the second byte, which must not fold outside ASCII.
  EXPECT_FALSE(TlsSameTextAscii("\xC3\xA9", "\xC3\x89"));
  EXPECT_TRUE(TlsSameTextAscii("", ""));
}

TEST(TlsByteQueue, GrowsByDoublingAndResetsWhenEmpty)
{
  TCorvaneTlsByteQueue q;
  EXPECT_EQ(q.Capacity(), 0);
  const TBytes data = Seq(300);
  q.Append(data, 0, 300);
  // 300 bytes do not fit in 256, so the storage becomes 512.
  EXPECT_EQ(q.Capacity(), 512);
  EXPECT_EQ(q.Count(), 300);
  EXPECT_EQ(q.PeekByte(299), static_cast<uint8_t>(299));
  EXPECT_EQ(q.Peek(1, 3), (TBytes{1, 2, 3}));
  // Room for 305 bytes from offset 5, but 300 are queued: Read returns the smaller number and
  // leaves the bytes around them at 0xEE.
  TBytes out(310, 0xEE);
  EXPECT_EQ(q.Read(out, 5, 305), 300);
  EXPECT_EQ(TBytes(out.begin() + 5, out.end() - 5), data);
  EXPECT_EQ(out[4], 0xEE);
  // Once drained, the queue moves both offsets back to 0 and keeps its 512 bytes for reuse; only
  // Clear gives the storage up.
  EXPECT_EQ(q.Head(), 0);
  EXPECT_EQ(q.Tail(), 0);
  EXPECT_EQ(q.Read(out, 0, 10), 0);
  EXPECT_EQ(q.Capacity(), 512);
  q.Clear();
  EXPECT_EQ(q.Capacity(), 0);
}

TEST(TlsByteQueue, CompactsInsteadOfGrowing)
{
  TCorvaneTlsByteQueue q;
  const TBytes data = Seq(256);
  q.Append(data, 0, 256);
  ASSERT_EQ(q.Capacity(), 256);
  q.Discard(100);
  EXPECT_EQ(q.Head(), 100);
  // 156 bytes are live and the end of the storage is reached, but 100 bytes are free at the front.
  // The live bytes move to offset 0 and the 10 new ones follow, giving 166.
  q.Append(Seq(10, 0xA0), 0, 10);
  EXPECT_EQ(q.Capacity(), 256);
  EXPECT_EQ(q.Head(), 0);
  EXPECT_EQ(q.Count(), 166);
  EXPECT_EQ(q.Peek(0, 2), (TBytes{100, 101}));
  EXPECT_EQ(q.Peek(155, 11), (TBytes{255, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9}));
  // More than compaction frees: the storage doubles.
  q.Append(Seq(100), 0, 100);
  // 166 + 100 = 266 is more than 256 even after compaction.
  EXPECT_EQ(q.Capacity(), 512);
  EXPECT_EQ(q.Count(), 266);
  EXPECT_EQ(q.PeekByte(0), 100);
}

TEST(TlsByteQueue, RangeChecksLeaveTheQueueUnchanged)
{
  TCorvaneTlsByteQueue q;
  const TBytes data = Seq(8);
  // Queues 2, 3, 4, 5. The failing calls below must leave exactly these four bytes, because a
  // caller may go on using the queue after catching the error.
  q.Append(data, 2, 4);
  TBytes buffer(4);
  EXPECT_TLS_ERROR(q.EnsureFree(-1), "Negative TLS buffer growth", 80);
  // With 4 bytes queued the sum would be 2147483648, one more than a 32-bit signed count can hold.
  EXPECT_TLS_ERROR(q.EnsureFree(2147483647 - 3), "TLS buffer size overflow", 80);
  EXPECT_TLS_ERROR(q.Append(data, -1, 1), "TLS input range is out of bounds", 80);
  EXPECT_TLS_ERROR(q.Append(data, 4, 5), "TLS input range is out of bounds", 80);
  EXPECT_TLS_ERROR(q.Append(data, 0, -1), "TLS input range is out of bounds", 80);
  EXPECT_TLS_ERROR(q.Read(buffer, 1, 4), "TLS output range is out of bounds", 80);
  EXPECT_TLS_ERROR(q.Read(buffer, -1, 1), "TLS output range is out of bounds", 80);
  EXPECT_TLS_ERROR(q.Peek(1, 4), "TLS buffer range is out of bounds", 80);
  EXPECT_TLS_ERROR(q.Peek(-1, 1), "TLS buffer range is out of bounds", 80);
  EXPECT_TLS_ERROR(q.PeekByte(4), "TLS buffer offset is out of bounds", 80);
  EXPECT_TLS_ERROR(q.PeekByte(-1), "TLS buffer offset is out of bounds", 80);
  EXPECT_TLS_ERROR(q.Discard(5), "TLS discard range is out of bounds", 80);
  EXPECT_TLS_ERROR(q.Discard(-1), "TLS discard range is out of bounds", 80);
  EXPECT_EQ(q.Count(), 4);
  EXPECT_EQ(q.Peek(0, 4), (TBytes{2, 3, 4, 5}));
  // An empty range at the very end of the input is allowed and adds nothing.
  q.Append(data, 8, 0);
  EXPECT_EQ(q.Count(), 4);
  EXPECT_EQ(q.Read(buffer, 0, 3), 3);
  EXPECT_EQ(q.Count(), 1);
  EXPECT_EQ(q.PeekByte(0), 5);
}

}  // namespace
