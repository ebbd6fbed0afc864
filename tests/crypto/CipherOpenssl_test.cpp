// Differential test of the cipher facade against `openssl enc -nopad` over random keys, IVs
// and lengths of up to a few KiB. The portable AES is slow under the sanitizers, so the case
// count stays small; the generator is seeded so a failure repeats.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.h"
#include "TestSupport.h"

namespace {

using K = TCorvaneCryptoCipherKind;
using M = TCorvaneCryptoCipherMode;

TBytes RandomBytes(std::mt19937& rng, size_t n)
{
  TBytes b(n);
  for (auto& x : b)
    x = static_cast<uint8_t>(rng());
  return b;
}

std::string Lower(const std::string& s)
{
  std::string out = s;
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Encrypts the input with openssl; an empty optional-like flag when the command failed.
bool OpensslEncrypt(const wltest::TempDir& dir, const std::string& cipher, const TBytes& key, const TBytes& iv,
                    const TBytes& input, TBytes& output)
{
  const auto in = dir / "in.bin", out = dir / "out.bin";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  std::string cmd = "openssl enc -" + cipher + " -e -nopad -K " + Lower(BytesToHex(key));
  if (!iv.empty())
    cmd += " -iv " + Lower(BytesToHex(iv));
  cmd += " -in '" + in.string() + "' -out '" + out.string() + "' 2>'" + (dir / "err.txt").string() + "'";
  if (std::system(cmd.c_str()) != 0)
    return false;
  const auto bytes = wltest::ReadFileBytes(out);
  output.assign(bytes.begin(), bytes.end());
  return true;
}

struct Variant {
  const char* openssl;
  K kind;
  M mode;
  size_t keyLength;
  bool wholeBlocks;
};

TEST(CipherOpenssl, EncryptMatchesOpensslEnc)
{
  if (!wltest::HaveProgram("openssl"))
    GTEST_SKIP() << "openssl not installed";
  const Variant variants[] = {
      {"aes-128-ecb", K::ckAES, M::cmECB, 16, true},       {"aes-192-cbc", K::ckAES, M::cmCBC, 24, true},
      {"aes-256-cbc", K::ckAES, M::cmCBC, 32, true},       {"aes-128-ctr", K::ckAES, M::cmCTR, 16, false},
      {"aes-256-ctr", K::ckAES, M::cmCTR, 32, false},      {"aes-128-cfb", K::ckAES, M::cmCFB128, 16, false},
      {"aes-192-cfb", K::ckAES, M::cmCFB128, 24, false},   {"aes-256-cfb", K::ckAES, M::cmCFB128, 32, false},
      {"des-ede3-cbc", K::ckTripleDES, M::cmCBC, 24, true}, {"des-ede3", K::ckTripleDES, M::cmECB, 24, true},
  };
  wltest::TempDir dir;
  std::mt19937 rng(20261213);
  for (const auto& v : variants) {
    for (int round = 0; round < 4; ++round) {
      const TBytes key = RandomBytes(rng, v.keyLength);
      TCorvaneCryptoCipher cipher(v.kind, v.mode, key);
      const size_t block = static_cast<size_t>(cipher.GetBlockSize());
      size_t length = round == 0 ? 0 : rng() % 3000;
      if (v.wholeBlocks)
        length -= length % block;
      const TBytes iv = v.mode == M::cmECB ? TBytes() : RandomBytes(rng, block);
      // CTR counters that are about to carry across bytes exercise the whole-block increment.
      TBytes ivUsed = iv;
      if (v.mode == M::cmCTR && round == 3)
        std::fill(ivUsed.begin() + 10, ivUsed.end(), 0xFF);
      const TBytes plain = RandomBytes(rng, length);
      TBytes expected;
      ASSERT_TRUE(OpensslEncrypt(dir, v.openssl, key, ivUsed, plain, expected))
          << v.openssl << ": " << wltest::ReadFileText(dir / "err.txt");
      const std::string what = std::string(v.openssl) + " length " + std::to_string(length);
      EXPECT_EQ(cipher.Encrypt(plain, ivUsed), expected) << what;
      EXPECT_EQ(cipher.Decrypt(expected, ivUsed), plain) << what;
    }
  }
}

}  // namespace
