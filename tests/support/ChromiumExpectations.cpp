/*
 * Ties recorded browser results to the exact bytes of the page they were made from. A page name is
 * resolved against the source root, the page and the JSON beside it are read, and the results are
 * handed out only when the page's SHA-256 equals the recorded one. The screenshot lookup goes
 * through that same check first and then verifies the picture's own digest. Failures are reported
 * to GoogleTest where they are found, so a caller only has to stop on false or an empty path.
 */
#include "ChromiumExpectations.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace wltest {

namespace {

// A plain SHA-256 so that the test support needs no library of the program.
class Sha256 {
public:
  // Bytes gather in block_, and each full 64 are compressed at once, so fill_ is below 64 between
  // calls and the data may arrive in pieces of any size.
  void Update(const unsigned char* data, size_t size)
  {
    for (size_t i = 0; i < size; ++i) {
      block_[fill_++] = data[i];
      if (fill_ == 64) {
        Compress();
        fill_ = 0;
      }
    }
    length_ += size;
  }

  // Pads the message and returns the digest. The padding runs through Update and changes the
  // state, so an object serves for one digest only.
  std::array<unsigned char, 32> Final()
  {
    // Taken before the padding, because Update adds the padding bytes to length_ too.
    uint64_t bits = length_ * 8;
    unsigned char pad = 0x80;
    Update(&pad, 1);
    unsigned char zero = 0;
    // Leaves exactly 8 bytes of the block for the bit length. A 3-byte message gets the 0x80 and
    // 52 zeros; with 60 bytes in the block the zeros first fill it, and go on to position 56 of
    // the next one.
    while (fill_ != 56)
      Update(&zero, 1);
    // The eighth length byte fills the block, so Update compresses it and h_ is final after this
    // loop.
    for (int i = 7; i >= 0; --i) {
      unsigned char b = static_cast<unsigned char>(bits >> (i * 8));
      Update(&b, 1);
    }
    std::array<unsigned char, 32> out{};
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 4; ++j)
        out[static_cast<size_t>(i * 4 + j)] = static_cast<unsigned char>(h_[i] >> (24 - j * 8));
    return out;
  }

private:
  static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

  // Mixes the full block_ into h_: the 16 big-endian words are stretched to 64, one for each
  // round.
  void Compress()
  {
    static constexpr uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (uint32_t(block_[i * 4]) << 24) | (uint32_t(block_[i * 4 + 1]) << 16) |
             (uint32_t(block_[i * 4 + 2]) << 8) | uint32_t(block_[i * 4 + 3]);
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // The rounds' result is added to the old state, not put in its place, which chains each block
    // to those before it.
    h_[0] += a; h_[1] += b; h_[2] += c; h_[3] += d;
    h_[4] += e; h_[5] += f; h_[6] += g; h_[7] += h;
  }

  uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  unsigned char block_[64] = {};
  size_t fill_ = 0;
  uint64_t length_ = 0;
};

// False only when the file can't be opened; an empty file gives true and no bytes. The stream
// buffer iterators take each byte as it is, where formatted reading would skip white space.
bool ReadAll(const std::filesystem::path& path, std::vector<unsigned char>& bytes)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

#ifndef WARDLIGHT_SOURCE_DIR_DEFAULT
// Without a path from the build, the source root is the working folder.
#define WARDLIGHT_SOURCE_DIR_DEFAULT "."
#endif

std::filesystem::path SourceDir() { return PathFromEnvironment("WARDLIGHT_SOURCE_DIR", WARDLIGHT_SOURCE_DIR_DEFAULT); }

// Two digits a byte, high half first, so 0xab gives "ab" and the result is always 64 characters.
// It must stay lower case, as it is compared with recorded text character by character.
std::string Sha256Hex(const std::vector<unsigned char>& data)
{
  Sha256 sha;
  sha.Update(data.data(), data.size());
  auto digest = sha.Final();
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// runs is assigned only at the very end, so it keeps its old value on each failure.
bool LoadChromiumExpectations(const std::string& page, JsonValue& runs)
{
  std::filesystem::path pagePath = SourceDir() / page;
  std::filesystem::path jsonPath = pagePath;
  // box.html leads to box.json in the same folder.
  jsonPath.replace_extension(".json");
  std::vector<unsigned char> pageBytes, jsonBytes;
  if (!ReadAll(pagePath, pageBytes)) {
    ADD_FAILURE() << "fixture page missing: " << pagePath.string();
    return false;
  }
  if (!ReadAll(jsonPath, jsonBytes)) {
    ADD_FAILURE() << "expectations missing: " << jsonPath.string()
                  << " (run scripts/chromium-expectations and commit the JSON)";
    return false;
  }
  JsonValue root;
  try {
    root = ParseJson(std::string(jsonBytes.begin(), jsonBytes.end()));
  } catch (const std::exception& e) {
    ADD_FAILURE() << "malformed expectations " << jsonPath.string() << ": " << e.what();
    return false;
  }
  // Both members are checked for presence and type before use, so JSON that parses but has another
  // shape ends as a test failure too.
  const JsonValue* sha = root.Find("sha256");
  const JsonValue* found = root.Find("runs");
  if (!sha || !sha->IsString() || !found || !found->IsObject()) {
    ADD_FAILURE() << "expectations without sha256 and runs: " << jsonPath.string();
    return false;
  }
  std::string actual = Sha256Hex(pageBytes);
  if (actual != sha->String) {
    ADD_FAILURE() << "fixture page " << page << " changed since its expectations were recorded (page "
                  << actual << ", recorded " << sha->String
                  << "): run scripts/chromium-expectations and commit the JSON";
    return false;
  }
  runs = *found;
  return true;
}

// No failure is added when loading fails, since LoadChromiumExpectations has already reported it.
std::filesystem::path ChromiumScreenshot(const std::string& page)
{
  JsonValue runs;
  if (!LoadChromiumExpectations(page, runs)) {
    return {};
  }
  const JsonValue* run = runs.Find("default");
  const JsonValue* name = run ? run->Find("png") : nullptr;
  const JsonValue* digest = run ? run->Find("png_sha256") : nullptr;
  if (!name || !name->IsString() || !digest || !digest->IsString()) {
    ADD_FAILURE() << "expectations of " << page << " name no screenshot";
    return {};
  }
  // The recorded name is relative to the page's folder, not to the source root.
  const std::filesystem::path png = (SourceDir() / page).parent_path() / name->String;
  std::vector<unsigned char> bytes;
  if (!ReadAll(png, bytes)) {
    ADD_FAILURE() << "screenshot missing: " << png.string();
    return {};
  }
  if (Sha256Hex(bytes) != digest->String) {
    ADD_FAILURE() << "the screenshot changed since it was recorded: " << png.string();
    return {};
  }
  return png;
}

// The paths leave out the source root because LoadChromiumExpectations puts it in front itself.
// Subfolders are not searched.
std::vector<std::string> ChromiumFixturePages(const std::string& library, const std::string& mode)
{
  std::vector<std::string> pages;
  std::filesystem::path relative = std::filesystem::path("tests") / "engine" / library / "chromium" / mode;
  std::error_code ec;
  // With the error code, a folder that can't be opened gives an empty list and no exception; no
  // test failure is added either, so a caller that needs pages must check for an empty result.
  for (const auto& entry : std::filesystem::directory_iterator(SourceDir() / relative, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".html")
      pages.push_back((relative / entry.path().filename()).string());
  // Directory order is unspecified; sorting gives the same order on each run.
  std::sort(pages.begin(), pages.end());
  return pages;
}

}  // namespace wltest
