// RSA signature verification and modular exponentiation of the facade. Keys and signatures come
// from openssl, used as an independent signer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.h"
#include "TestSupport.h"
#include "CryptoTestText.h"

namespace {

const TBytes E65537 = {0x01, 0x00, 0x01};
const auto Sha256 = TCorvaneCryptoHashKind::hkSHA256;
const auto Pkcs1 = TCorvaneCryptoRsaPadding::rpPkcs1v15;
const auto Pss = TCorvaneCryptoRsaPadding::rpPss;

// Returns what the command writes to standard output and drops standard error. A non-zero exit
// status marks the test as failed without stopping it, so the caller goes on with whatever was
// printed.
std::string Run(const std::string& cmd)
{
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p)
    return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  const int rc = pclose(p);
  EXPECT_EQ(rc, 0) << cmd;
  return out;
}

void WriteBytes(const std::filesystem::path& path, const TBytes& b)
{
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before openssl opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TBytes ReadBytes(const std::filesystem::path& path)
{
  const auto v = wltest::ReadFileBytes(path);
  return TBytes(v.begin(), v.end());
}

// An RSA key made by openssl in a temporary folder, with signing helpers.
class OpensslKey {
public:
  // The size is part of the file name, so keys of different sizes can share one folder, as the PSS
  // test does with 2048 and 2049 bits.
  OpensslKey(const wltest::TempDir& dir, int bits) : dir_(dir), key_((dir / ("key" + std::to_string(bits) + ".pem")).string())
  {
    // Two equal primes always give an even bit count; an odd one needs three primes.
    const std::string primes = bits % 2 ? " -pkeyopt rsa_keygen_primes:3" : "";
    Run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) + primes + " -out '" + key_ +
        "'");
    std::string mod = Run("openssl rsa -in '" + key_ + "' -noout -modulus");
    // openssl prints "Modulus=" followed by the hex digits and a line end; both ends are cut off
    // before the conversion.
    mod = mod.substr(mod.find('=') + 1);
    while (!mod.empty() && (mod.back() == '\n' || mod.back() == '\r'))
      mod.pop_back();
    Modulus = HexToBytes(mod);
    // openssl prints the modulus without a leading zero byte; keep the full length k.
    Modulus.insert(Modulus.begin(), static_cast<size_t>((bits + 7) / 8) - Modulus.size(), 0);
    EXPECT_EQ(CryptoBitLength(Modulus), bits);
  }

  // Signature of the message with the given digest and padding options.
  TBytes Sign(const TBytes& message, const std::string& digest, const std::string& options = "") const
  {
    // Each call overwrites the same two files, so the signature is read back into memory before
    // returning.
    const auto msg = dir_ / "msg.bin";
    const auto sig = dir_ / "sig.bin";
    WriteBytes(msg, message);
    Run("openssl dgst -" + digest + " -sign '" + key_ + "' " + options + " -out '" + sig.string() + "' '" + msg.string() + "'");
    return ReadBytes(sig);
  }

  // The private-key operation on a raw block of the modulus's length.
  TBytes RawSign(const TBytes& block) const
  {
    const auto in = dir_ / "raw.bin";
    const auto out = dir_ / "rawsig.bin";
    WriteBytes(in, block);
    // Decrypting with padding mode none is the bare private-key power, which lets a test choose
    // every byte of the block. As a number, the block must be below the modulus or openssl refuses
    // it.
    Run("openssl pkeyutl -decrypt -inkey '" + key_ + "' -pkeyopt rsa_padding_mode:none -in '" + in.string() + "' -out '" +
        out.string() + "'");
    return ReadBytes(out);
  }

  // Big-endian and exactly k bytes long, so tests can compare block sizes with it.
  TBytes Modulus;

private:
  // Not owned: the folder must outlive the key. The tests pass the fixture's dir, which lives
  // longer than their local keys.
  const wltest::TempDir& dir_;
  std::string key_;
};

// Passes only when f throws ECorvaneCryptoError with exactly this text. An exception of another
// type leaves the function and fails the test.
template <typename F>
void ExpectCryptoError(F f, const std::string& message)
{
  try {
    f();
    ADD_FAILURE() << "no exception, expected \"" << message << "\"";
  } catch (const ECorvaneCryptoError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

// A skip in SetUp keeps the test body from running, so the tests can use openssl without checking
// for it themselves. gtest builds a new fixture, and so a new folder, for each test.
class RsaOpensslTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!wltest::HaveProgram("openssl"))
      GTEST_SKIP() << "openssl not installed";
  }
  wltest::TempDir dir;
};

}  // namespace

TEST_F(RsaOpensslTest, Pkcs1v15Sha256)
{
  const OpensslKey key(dir, 2048);
  const TBytes msg = Text("certificate body");
  const TBytes digest = CryptoHash(Sha256, msg);
  const TBytes sig = key.Sign(msg, "sha256");
  ASSERT_EQ(sig.size(), 256u);
  // The last argument is the salt length, which the PSS test varies. PKCS#1 v1.5 has no salt, so 0
  // is passed.
  EXPECT_TRUE(CryptoRsaVerify(Sha256, Pkcs1, digest, sig, key.Modulus, E65537, 0));

  // A modulus given with a leading zero byte, and an exponent with one, verify the same.
  TBytes padded = key.Modulus;
  padded.insert(padded.begin(), 0);
  EXPECT_TRUE(CryptoRsaVerify(Sha256, Pkcs1, digest, sig, padded, TBytes{0, 1, 0, 1}, 0));

  // Each round flips one bit in copies of the signature, digest and modulus, then tries one
  // altered input at a time. For 1000 that is bit 0 of byte 125 in the signature and modulus, and
  // of byte 1000 % 32 = 8 in the digest; 2047 reaches the last byte of all three.
  for (size_t bit : {0u, 7u, 1000u, 2047u}) {
    TBytes s = sig, d = digest, n = key.Modulus;
    s[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    d[bit % d.size()] ^= 0x01;
    n[(bit / 8) % n.size()] ^= static_cast<uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, s, key.Modulus, E65537, 0)) << bit;
    EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, d, sig, key.Modulus, E65537, 0)) << bit;
    EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, sig, n, E65537, 0)) << bit;
  }
  EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, TBytes(sig.begin() + 1, sig.end()), key.Modulus, E65537, 0));
  // The right digest under the wrong kind, a digest of the wrong length, the wrong padding.
  EXPECT_FALSE(CryptoRsaVerify(TCorvaneCryptoHashKind::hkSHA1, Pkcs1, TBytes(digest.begin(), digest.begin() + 20),
                               sig, key.Modulus, E65537, 0));
  EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, TBytes(digest.begin(), digest.end() - 1), sig, key.Modulus, E65537, 0));
  EXPECT_FALSE(CryptoRsaVerify(Sha256, Pss, digest, sig, key.Modulus, E65537, -1));
  EXPECT_FALSE(
      CryptoRsaVerify(Sha256, static_cast<TCorvaneCryptoRsaPadding>(2), digest, sig, key.Modulus, E65537, 0));
  // An unknown padding value answered false above, but an unknown hash kind raises.
  ExpectCryptoError(
      [&] { CryptoRsaVerify(static_cast<TCorvaneCryptoHashKind>(6), Pkcs1, digest, sig, key.Modulus, E65537, 0); },
      "Unsupported hash algorithm");

  // Signature equal to or above the modulus.
  EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, key.Modulus, key.Modulus, E65537, 0));
  TBytes above = key.Modulus;
  // Gives the modulus plus 2, or the modulus itself if that bit is already set. Either way the
  // number is out of range for a signature.
  above.back() |= 0x02;
  EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, above, key.Modulus, E65537, 0));
}

TEST_F(RsaOpensslTest, PssSaltLengthsAnd2049BitModulus)
{
  const TBytes msg = Text("server key exchange");
  const TBytes digest = CryptoHash(Sha256, msg);
  for (int bits : {2048, 2049}) {
    const OpensslKey key(dir, bits);
    // Ends at the equals sign of the salt length, so each call appends its own number.
    const std::string pss = "-sigopt rsa_padding_mode:pss -sigopt rsa_mgf1_md:sha256 -sigopt rsa_pss_saltlen:";
    const TBytes sig32 = key.Sign(msg, "sha256", pss + "32");
    const TBytes sig0 = key.Sign(msg, "sha256", pss + "0");
    const TBytes sig20 = key.Sign(msg, "sha256", pss + "20");
    // -1 asks for a salt as long as the digest: the 32-byte salt passes, and the empty salt is
    // refused below.
    EXPECT_TRUE(CryptoRsaVerify(Sha256, Pss, digest, sig32, key.Modulus, E65537, -1)) << bits;
    EXPECT_TRUE(CryptoRsaVerify(Sha256, Pss, digest, sig32, key.Modulus, E65537, 32)) << bits;
    EXPECT_FALSE(CryptoRsaVerify(Sha256, Pss, digest, sig32, key.Modulus, E65537, 0)) << bits;
    EXPECT_TRUE(CryptoRsaVerify(Sha256, Pss, digest, sig0, key.Modulus, E65537, 0)) << bits;
    EXPECT_FALSE(CryptoRsaVerify(Sha256, Pss, digest, sig0, key.Modulus, E65537, -1)) << bits;
    EXPECT_TRUE(CryptoRsaVerify(Sha256, Pss, digest, sig20, key.Modulus, E65537, 20)) << bits;
    // The stated length must match exactly; a salt of 20 bytes does not pass as 21.
    EXPECT_FALSE(CryptoRsaVerify(Sha256, Pss, digest, sig20, key.Modulus, E65537, 21)) << bits;
    // Below zero only -1 has a meaning, so -2 is refused even for a good signature.
    EXPECT_FALSE(CryptoRsaVerify(Sha256, Pss, digest, sig32, key.Modulus, E65537, -2)) << bits;
    EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, sig32, key.Modulus, E65537, 0)) << bits;
    TBytes wrong = digest;
    wrong[5] ^= 0x40;
    EXPECT_FALSE(CryptoRsaVerify(Sha256, Pss, wrong, sig32, key.Modulus, E65537, -1)) << bits;

    if (bits == 2049) {
      // emBits is a multiple of 8 here: EM has the modulus's length with a leading zero byte,
      // and a block whose first byte is not zero must be refused. The altered block must stay
      // below the modulus (whose first byte is 1) to be signed, so look for a message whose
      // block allows it.
      bool tried = false;
      for (int attempt = 0; attempt < 40 && !tried; ++attempt) {
        const TBytes m2 = Text("server key exchange " + std::to_string(attempt));
        const TBytes sig = key.Sign(m2, "sha256", pss + "32");
        // The public-key power turns the signature back into its encoded block. CryptoModPow keeps
        // the modulus's full 257 bytes, so em[0] is the leading zero byte.
        TBytes em = CryptoModPow(sig, E65537, key.Modulus);
        ASSERT_EQ(em.size(), key.Modulus.size());
        ASSERT_EQ(em[0], 0);
        // Once em[0] becomes 1 it equals the modulus's first byte, so the other 256 bytes decide
        // whether the altered block is below the modulus.
        if (!CryptoBytesLess(TBytes(em.begin() + 1, em.end()), TBytes(key.Modulus.begin() + 1, key.Modulus.end())))
          continue;
        const TBytes d2 = CryptoHash(Sha256, m2);
        // The untouched signature must pass first, so that the refusal after it can come only from
        // the changed first byte.
        EXPECT_TRUE(CryptoRsaVerify(Sha256, Pss, d2, sig, key.Modulus, E65537, -1));
        em[0] = 0x01;
        EXPECT_FALSE(CryptoRsaVerify(Sha256, Pss, d2, key.RawSign(em), key.Modulus, E65537, -1));
        tried = true;
      }
      // Fails if none of the 40 messages fitted, so the check cannot be left out unnoticed.
      EXPECT_TRUE(tried);
    }
  }
}

TEST_F(RsaOpensslTest, Pkcs1NeedsEightPaddingBytes)
{
  // SHA-512 with a 752-bit modulus leaves exactly eight 0xFF bytes; 744 bits would leave seven.
  const TBytes msg = Text("short key");
  const auto sha512 = TCorvaneCryptoHashKind::hkSHA512;
  const TBytes digest = CryptoHash(sha512, msg);
  // 752 bits are 94 bytes: 3 fixed bytes, 8 of 0xFF, the 19-byte prefix and the 64-byte digest.
  const OpensslKey key752(dir, 752);
  EXPECT_TRUE(CryptoRsaVerify(sha512, Pkcs1, digest, key752.Sign(msg, "sha512"), key752.Modulus, E65537, 0));

  const OpensslKey key744(dir, 744);
  // The same layout built by hand with seven 0xFF bytes: 3 + 7 + 19 + 64 = 93 bytes, the length of
  // a 744-bit modulus.
  TBytes block = {0x00, 0x01};
  block.insert(block.end(), 7, 0xFF);
  block.push_back(0x00);
  // The DER header that goes before a SHA-512 digest; its last two bytes, 04 40, open an octet
  // string of 64 bytes.
  const TBytes prefix = HexToBytes("3051300D060960864801650304020305000440");
  block.insert(block.end(), prefix.begin(), prefix.end());
  block.insert(block.end(), digest.begin(), digest.end());
  ASSERT_EQ(block.size(), key744.Modulus.size());
  const TBytes sig = key744.RawSign(block);
  // Shows that the signature opens to exactly this block, so the refusal below is due to the short
  // padding and not to a bad signature.
  EXPECT_EQ(CryptoModPow(sig, E65537, key744.Modulus), block);
  EXPECT_FALSE(CryptoRsaVerify(sha512, Pkcs1, digest, sig, key744.Modulus, E65537, 0));
}

TEST(RsaTest, KeysRefusedWithoutComputing)
{
  const TBytes digest(32, 0xAB);
  TBytes n(256, 0xC3), sig(256, 0x11);
  n.back() = 0xC5;  // odd
  // Exponents refused in turn: 1, with and without leading zeros; 0x010000, which is even; the
  // empty string; and 0. With exponent 1 the power returns the signature itself, so a match would
  // prove nothing.
  EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, sig, n, TBytes{1}, 0));
  EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, sig, n, TBytes{0, 0, 1}, 0));
  EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, sig, n, TBytes{1, 0, 0}, 0));
  EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, sig, n, TBytes{}, 0));
  EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, sig, n, TBytes{0}, 0));
  EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, sig, TBytes(256, 0), E65537, 0));
  TBytes even = n;
  even.back() = 0xC4;
  EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, sig, even, E65537, 0));
  // The signature is one byte longer than the modulus.
  EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, TBytes(257, 0x11), n, E65537, 0));

  // A hostile key: a 4-megabit modulus or a 9-byte exponent answers false at once instead of
  // starting an exponentiation that would take hours.
  TBytes huge(512 * 1024, 0xFF);
  // Bytes of 0x7F keep the signature below the modulus and of equal length, so neither its range
  // nor its size explains the refusal.
  TBytes hugeSig(huge.size(), 0x7F);
  EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, hugeSig, huge, E65537, 0));
  TBytes over(2049, 0xFF);
  over[0] = 0x01;  // 16,385 bits
  EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, TBytes(2049, 0x00), over, E65537, 0));
  EXPECT_FALSE(CryptoRsaVerify(Sha256, Pkcs1, digest, sig, n, TBytes{1, 0, 0, 0, 0, 0, 0, 0, 1}, 0));
}

TEST(RsaTest, ByteStringHelpers)
{
  EXPECT_EQ(CryptoStripLeadingZeros(TBytes{0, 0, 5, 0}), (TBytes{5, 0}));
  // Zero strips down to the empty string, not to a single zero byte.
  EXPECT_TRUE(CryptoStripLeadingZeros(TBytes{0, 0}).empty());
  // The order is that of big-endian numbers, not of the first bytes: 0xFF is 255 and so less than
  // 0x0100, which is 256.
  EXPECT_TRUE(CryptoBytesLess(TBytes{0xFF}, TBytes{1, 0}));
  EXPECT_TRUE(CryptoBytesLess(TBytes{1, 2}, TBytes{1, 3}));
  EXPECT_FALSE(CryptoBytesLess(TBytes{1, 3}, TBytes{1, 3}));
  EXPECT_FALSE(CryptoBytesLess(TBytes{2, 0}, TBytes{1, 0xFF}));
  EXPECT_EQ(CryptoBitLength(TBytes{}), 0);
  EXPECT_EQ(CryptoBitLength(TBytes{1}), 1);
  EXPECT_EQ(CryptoBitLength(TBytes{0x80, 0}), 16);
  // The top byte 01 adds one bit to the two whole bytes below it: 1 + 16 = 17.
  EXPECT_EQ(CryptoBitLength(TBytes{0x01, 0, 0}), 17);
}

TEST(RsaTest, ModPowPublic)
{
  EXPECT_EQ(CryptoModPow(TBytes{4}, TBytes{13}, TBytes{0x01, 0xF1}), (TBytes{0x01, 0xBD}));  // 4^13 mod 497 = 445
  // The result keeps the modulus's length, leading zeros included.
  EXPECT_EQ(CryptoModPow(TBytes{2}, TBytes{3}, TBytes{0, 0, 0x64}), (TBytes{0, 0, 8}));
  // An empty base counts as 0, so 0^5 gives 0. With exponent 0 the answer is 1, even for base 0.
  EXPECT_EQ(CryptoModPow(TBytes{}, TBytes{5}, TBytes{0x10, 0x01}), (TBytes{0, 0}));
  EXPECT_EQ(CryptoModPow(TBytes{}, TBytes{0}, TBytes{0x10, 0x01}), (TBytes{0, 1}));
  ExpectCryptoError([] { CryptoModPow(TBytes{2}, TBytes{}, TBytes{7}); }, "Exponent and modulus must not be empty");
  ExpectCryptoError([] { CryptoModPow(TBytes{2}, TBytes{3}, TBytes{}); }, "Exponent and modulus must not be empty");
  ExpectCryptoError([] { CryptoModPow(TBytes{2}, TBytes{3}, TBytes{0, 0}); }, "Modulus must be positive");
}

TEST(RsaTest, ModPowSecretMatchesPublicAndChecksItsInput)
{
  // The fixed seed gives the same numbers on each run, so a reported length and round can be
  // repeated.
  std::mt19937 rng(4242);
  auto randomBytes = [&](size_t n) {
    TBytes b(n);
    for (auto& x : b)
      x = static_cast<uint8_t>(rng());
    return b;
  };
  // Lengths on and beside multiples of 4 and 8 bytes, where a number just fills its words or
  // spills into the next.
  for (size_t len : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 16u, 31u, 33u, 64u, 65u, 128u, 256u}) {
    for (int round = 0; round < 4; ++round) {
      TBytes m = randomBytes(len);
      // CryptoModPowSecret refuses even moduli, so the low bit is forced on.
      m.back() |= 1;
      if (round == 1)
        m[0] |= 0x80;  // top bit set: the reduction's final subtraction is busy
      // Modulus 1, under which each result is 0, has its own check below.
      if (m.size() == 1 && m[0] == 1)
        m[0] = 3;
      TBytes b = randomBytes(len);
      // CryptoModPowSecret wants a base below the modulus. Raising to the power 1 with the public
      // function reduces it.
      if (!CryptoBytesLess(b, m))
        b = CryptoModPow(b, TBytes{1}, m);
      // The exponent takes from 1 byte up to the modulus's length rounded up to a multiple of 4,
      // so a 5-byte modulus gets 1 to 8. Anything wider is refused, as the last checks show.
      const TBytes e = randomBytes(1 + rng() % ((len + 3) / 4 * 4));
      ASSERT_EQ(CryptoModPowSecret(b, e, m), CryptoModPow(b, e, m)) << "length " << len << " round " << round;
    }
  }
  // m - 1 squared and the largest exponent the width allows.
  const TBytes m = HexToBytes("F123456789ABCDEF0123456789ABCDEF");
  const TBytes mMinus1 = HexToBytes("F123456789ABCDEF0123456789ABCDEE");
  EXPECT_EQ(CryptoModPowSecret(mMinus1, TBytes(16, 0xFF), m), CryptoModPow(mMinus1, TBytes(16, 0xFF), m));

  // A zero exponent gives 1, written in the modulus's two bytes with its leading zero kept.
  EXPECT_EQ(CryptoModPowSecret(TBytes{5}, TBytes{0, 0, 0}, TBytes{0, 0x0B}), (TBytes{0, 1}));
  EXPECT_EQ(CryptoModPowSecret(TBytes{0}, TBytes{7}, TBytes{1}), (TBytes{0}));
  ExpectCryptoError([] { CryptoModPowSecret(TBytes{2}, TBytes{3}, TBytes{0x10}); }, "Modulus must be odd");
  ExpectCryptoError([] { CryptoModPowSecret(TBytes{2}, TBytes{}, TBytes{0x11}); }, "Secret exponent must not be empty");
  ExpectCryptoError([] { CryptoModPowSecret(TBytes{2}, TBytes{3}, TBytes{}); }, "Modulus must not be empty");
  // A base equal to the modulus is already too large.
  ExpectCryptoError([] { CryptoModPowSecret(TBytes{0x11}, TBytes{3}, TBytes{0x11}); },
                    "Base must be smaller than the modulus");
  // A 1-byte modulus has room for 4 bytes, so five are too wide. The same five bytes as a base
  // give this message too, so the width is checked before the base is compared with the modulus.
  ExpectCryptoError([] { CryptoModPowSecret(TBytes{2}, TBytes{1, 2, 3, 4, 5}, TBytes{0x11}); },
                    "Integer is wider than the modulus");
  ExpectCryptoError([] { CryptoModPowSecret(TBytes{1, 2, 3, 4, 5}, TBytes{3}, TBytes{0x11}); },
                    "Integer is wider than the modulus");
}
