/*
 * Checks the six hash classes against published digests, against the openssl program and against
 * themselves when the same message arrives in different pieces. The table HashClasses drives the
 * tests, which create objects through its factories and use them through the common THashAlgorithm
 * interface. Input takes one of two paths: ComputeHash for a whole message, or TransformBlock
 * calls closed by TransformFinalBlock, after which HashValue is read. An object finished by the
 * second path needs Initialize before its next message, while ComputeHash leaves it ready.
 */
#include "Corvane.Crypto.Hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Corvane.Crypto.Functions.h"
#include "TestSupport.h"
#include "CryptoTestText.h"

namespace {

// Name is also used to build the openssl option, for example "-sha256", so it must be a digest
// name that openssl knows. Size is in bytes.
struct THashClassCase {
  const char* Name;  // openssl dgst name
  THashAlgorithmClass Class;
  int Size;
};

// The order matters: StandardVectors refers to the rows by number (0 is MD5, 5 is SHA-512) and
// OneMillionLettersA lists its digests in the same order. A row inserted in the middle would pair
// digests with the wrong class.
const THashClassCase HashClasses[] = {
    {"md5", &THash_MD5::Create, 16},         {"sha1", &THash_SHA1::Create, 20},
    {"sha224", &THash_SHA2_224::Create, 28}, {"sha256", &THash_SHA2_256::Create, 32},
    {"sha384", &THash_SHA2_384::Create, 48}, {"sha512", &THash_SHA2_512::Create, 64},
};

// BytesToHex writes upper case, whereas the vectors in this file and the output of openssl are in
// lower case.
std::string LowerHex(const TBytes& b)
{
  std::string s = BytesToHex(b);
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A message whose bytes depend on their position and on its length, so that messages of
// neighbouring lengths share no prefix.
TBytes PatternMessage(size_t length)
{
  TBytes m(length);
  // The length goes into the starting value, so the messages for 55 and 56 bytes differ from the
  // beginning and a digest computed over the wrong length cannot match by chance of a shared
  // prefix.
  uint32_t x = 0x9E3779B9u ^ static_cast<uint32_t>(length);
  for (size_t i = 0; i < length; ++i) {
    x = x * 1664525u + 1013904223u;
    // The unsigned product wraps modulo 2^32, which is well defined. The top byte is taken because
    // the low bits of such a generator repeat after short periods.
    m[i] = static_cast<uint8_t>(x >> 24);
  }
  return m;
}

// Feeds the message in pieces whose sizes cycle through the given list.
TBytes DigestInPieces(THashAlgorithm& h, const TBytes& m, const std::vector<int>& sizes)
{
  // pos counts bytes and k counts pieces. The list must not be empty, because k is reduced modulo
  // its size, and its entries must be positive for pos to advance.
  size_t pos = 0, k = 0;
  while (pos < m.size()) {
    // The last piece is cut to what remains: 10 bytes fed with {7, 64} go in as 7 and then 3.
    size_t n = std::min<size_t>(static_cast<size_t>(sizes[k++ % sizes.size()]), m.size() - pos);
    h.TransformBlock(m.data(), static_cast<int32_t>(pos), static_cast<int32_t>(n));
    pos += n;
  }
  // The message has already been absorbed, so this call only adds the padding. For an empty
  // message the loop is skipped and this is the sole step.
  h.TransformFinalBlock(nullptr, 0, 0);
  // The digest is copied out before Initialize clears the state. Resetting here lets callers pass
  // the same object again and again.
  TBytes out = h.HashValue();
  h.Initialize();
  return out;
}

}  // namespace

TEST(HashTest, StandardVectors)
{
  struct Case {
    int Class;
    std::string Message;
    const char* Digest;
  };
  // This message has 56 bytes. With the 0x80 byte and the 8-byte length it needs 65, one more than
  // a 64-byte block, so the padding spills into a second block.
  const std::string twoBlock256 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // The counterpart for 128-byte blocks: 112 bytes plus 1 plus a 16-byte length makes 129.
  const std::string twoBlock512 =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
  const Case cases[] = {
      // FIPS 180-4 examples
      {1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {1, twoBlock256, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {2, "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
      {2, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {2, twoBlock256, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
      {3, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {3, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {3, twoBlock256, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {4, "", "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
      {4, "abc", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {4, twoBlock512, "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
      {5, "",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a"
       "538327af927da3e"},
      {5, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2"
       "a9ac94fa54ca49f"},
      {5, twoBlock512,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545"
       "e96e55b874be909"},
      // RFC 1321 A.5
      {0, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {0, "a", "0cc175b9c0f1b6a831c399e269772661"},
      {0, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {0, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {0, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {0, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {0, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    auto h = HashClasses[c.Class].Class();
    EXPECT_EQ(LowerHex(h->ComputeHash(Text(c.Message))), c.Digest) << HashClasses[c.Class].Name << " of \"" << c.Message << "\"";
  }
}

TEST(HashTest, OneMillionLettersA)
{
  const char* expected[] = {
      "7707d6ae4e027c70eea2a935c2296f21",
      "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
      "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67",
      "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
      "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985",
      "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4"
      "eadb217ad8cc09b",
  };
  const TBytes million(1000000, 'a');
  for (int i = 0; i < 6; ++i) {
    auto h = HashClasses[i].Class();
    EXPECT_EQ(LowerHex(h->ComputeHash(million)), expected[i]) << HashClasses[i].Name;
    // The same message fed in odd pieces crosses every buffer position.
    EXPECT_EQ(LowerHex(DigestInPieces(*h, million, {997, 1, 63, 129})), expected[i]) << HashClasses[i].Name;
  }
}

TEST(HashTest, SizesAndObjectProtocol)
{
  for (const auto& c : HashClasses) {
    auto h = c.Class();
    EXPECT_EQ(h->HashSize(), c.Size) << c.Name;
    const TBytes empty = h->ComputeHash(TBytes{});
    const TBytes abc = h->ComputeHash(Text("abc"));

    // A nil pointer with a positive count, or a non-positive count, changes nothing.
    h->TransformBlock(nullptr, 0, 5);
    h->TransformBlock(reinterpret_cast<const uint8_t*>("xyz"), 0, 0);
    h->TransformBlock(reinterpret_cast<const uint8_t*>("xyz"), 0, -3);
    h->TransformFinalBlock(nullptr, 0, 0);
    // Had one of the ignored calls absorbed a byte, this would not be the digest of the empty
    // message.
    EXPECT_EQ(h->HashValue(), empty) << c.Name;

    // A finished object needs Initialize; ComputeHash leaves the object ready.
    h->Initialize();
    EXPECT_EQ(h->ComputeHash(Text("abc")), abc) << c.Name;
    // The repeat has no Initialize before it, so it passes only if the first ComputeHash reset the
    // object itself.
    EXPECT_EQ(h->ComputeHash(Text("abc")), abc) << c.Name;

    // The copying form hands the input on and answers the count.
    const uint8_t in[4] = {'x', 'a', 'b', 'c'};
    uint8_t out[4] = {};
    h->Initialize();
    // Offset 1 skips the 'x' and the three bytes land at the start of out. The digest check below
    // shows that they were hashed as well as copied.
    EXPECT_EQ(h->TransformBlock(in, 1, 3, out, 0), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
    h->TransformFinalBlock(nullptr, 0, 0);
    EXPECT_EQ(h->HashValue(), abc) << c.Name;
  }
}

// The padding boundaries of both block sizes and pieces of every size from 1 byte up.
TEST(HashTest, PaddingBoundariesAndPieceSizes)
{
  for (const auto& c : HashClasses) {
    auto h = c.Class();
    // 55 is the longest message whose padding fits one 64-byte block (55 + 1 + 8 = 64), and 111 is
    // the longest for 128-byte blocks (111 + 1 + 16 = 128). The values next to them fall on the
    // other side of each boundary.
    for (size_t len : {55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 200}) {
      const TBytes m = PatternMessage(len);
      const TBytes whole = h->ComputeHash(m);
      // The largest piece is one byte longer than the message, which covers a piece size that is
      // never filled.
      for (int piece = 1; piece <= static_cast<int>(len) + 1; ++piece)
        ASSERT_EQ(DigestInPieces(*h, m, {piece}), whole) << c.Name << " length " << len << " pieces " << piece;
    }
  }
}

// Every digest against openssl for messages of 0 to 300 bytes, whole and fed in uneven pieces.
TEST(HashTest, AgreesWithOpensslDgst)
{
  if (!wltest::HaveProgram("openssl"))
    GTEST_SKIP() << "openssl not installed";
  wltest::TempDir dir;
  std::vector<std::string> files;
  std::vector<TBytes> messages;
  for (size_t len = 0; len <= 300; ++len) {
    messages.push_back(PatternMessage(len));
    std::string name = (dir / ("m" + std::to_string(len))).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before openssl reads it.
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(messages.back().data()), static_cast<std::streamsize>(len));
    files.push_back(name);
  }
  for (const auto& c : HashClasses) {
    // With -r, openssl prints one line per file, the digest followed by the file name, so a single
    // process can handle the whole set for a class.
    std::string cmd = std::string("openssl dgst -") + c.Name + " -r";
    for (const auto& f : files)
      cmd += " '" + f + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::map<std::string, std::string> digests;  // file -> hex
    char line[1024];
    while (fgets(line, sizeof line, p)) {
      std::istringstream in(line);
      std::string hex, file;
      in >> hex >> file;
      // The -r format puts an asterisk before the name. It has to go, or the key would not match
      // the path stored in files.
      if (!file.empty() && file[0] == '*')
        file.erase(0, 1);
      digests[file] = hex;
    }
    // The pipe is read to its end first, so the exit status is that of a finished run. A digest
    // that openssl refuses shows up here.
    ASSERT_EQ(pclose(p), 0) << cmd;
    auto h = c.Class();
    for (size_t len = 0; len < messages.size(); ++len) {
      // If openssl printed no line for a file, the map yields an empty string, and the comparison
      // fails instead of passing unnoticed.
      const std::string& want = digests[files[len]];
      ASSERT_EQ(LowerHex(h->ComputeHash(messages[len])), want) << c.Name << " length " << len;
      // The 130-byte piece is longer than either block size, so one call must finish a partly
      // filled buffer and go on. A 300-byte message arrives as 7, 64, 1, 130, 3, 7, 64 and 24.
      ASSERT_EQ(LowerHex(DigestInPieces(*h, messages[len], {7, 64, 1, 130, 3})), want) << c.Name << " length " << len;
    }
  }
}
