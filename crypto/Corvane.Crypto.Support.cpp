/*
 * Checks arguments, wipes and compares byte strings, and parses ECDSA signatures. The checks
 * return nothing and throw ECorvaneCryptoError, whereas DecodeEcdsaSignature reports bad input by
 * returning false with both outputs empty. It reads the outer length with ReadDerLength and then
 * calls ReadDerInteger twice, all of them moving one shared position forward through the
 * signature.
 */
#include "Corvane.Crypto.Support.h"

#include <cstring>
#include <limits>

namespace {

constexpr int64_t MaxBufferSize = std::numeric_limits<int32_t>::max();

bool ReadDerLength(const TBytes& d, size_t& pos, size_t& length)
{
  if (pos >= d.size())
    return false;
  const uint8_t first = d[pos++];
  if (first < 0x80) {
    length = first;
    return true;
  }
  if (first != 0x81 && first != 0x82)
    return false;
  const size_t n = first & 0x7F;
  // A zero first length byte or a value under 128 has a shorter encoding, so both are refused;
  // 0x81 0x80 gives 128, the smallest long form.
  if (pos + n > d.size() || d[pos] == 0)
    return false;
  size_t v = 0;
  for (size_t i = 0; i < n; ++i)
    v = (v << 8) | d[pos++];
  if (v < 128)
    return false;
  length = v;
  return true;
}

bool ReadDerInteger(const TBytes& d, size_t& pos, size_t end, TBytes& out)
{
  if (pos >= end || d[pos++] != 0x02)
    return false;
  size_t len;
  if (!ReadDerLength(d, pos, len) || len < 1 || len > end - pos)
    return false;
  if (d[pos] & 0x80)
    return false;
  // A leading zero is allowed only to keep the next byte's top bit from reading as a sign: 00 80
  // passes and yields 80, 00 7F fails, and a lone 00 passes as zero.
  if (d[pos] == 0 && (len < 2 || !(d[pos + 1] & 0x80)) && len != 1)
    return false;
  size_t start = pos;
  if (len >= 2 && d[pos] == 0)
    ++start;
  out.assign(d.begin() + static_cast<ptrdiff_t>(start), d.begin() + static_cast<ptrdiff_t>(pos + len));
  pos += len;
  return true;
}

}  // namespace

void CryptoCheckRange(const TBytes& bytes, int32_t offset, int32_t count)
{
  const int64_t length = static_cast<int64_t>(bytes.size());
  if (offset < 0 || count < 0 || offset > length || count > length - offset)
    throw ECorvaneCryptoError("Buffer range is out of bounds");
}

void CryptoCheckBuffer(const void* pointer, int64_t length)
{
  if (length < 0)
    throw ECorvaneCryptoError("Buffer size must not be negative");
  if (length > 0 && pointer == nullptr)
    throw ECorvaneCryptoError("Buffer must not be nil");
  if (length > MaxBufferSize)
    throw ECorvaneCryptoError("Buffer size exceeds the supported limit");
}

void CryptoCheckSize(const TBytes& bytes, std::string_view what)
{
  if (static_cast<uint64_t>(bytes.size()) > static_cast<uint64_t>(MaxBufferSize))
    throw CryptoErrorFmt("%s size exceeds the supported limit", {what});
}

void CryptoRequire32Bytes(const TBytes& bytes, std::string_view what)
{
  if (bytes.size() != 32)
    throw CryptoErrorFmt("%s must be 32 bytes", {what});
}

TBytes CryptoCopyBytes(const TBytes& bytes) { return bytes; }

void CryptoWipeMemory(void* pointer, size_t length)
{
  if (pointer && length)
    explicit_bzero(pointer, length);
}

void CryptoWipeBytes(TBytes& bytes)
{
  CryptoWipeMemory(bytes.data(), bytes.size());
  bytes.clear();
  bytes.shrink_to_fit();
}

bool CryptoConstantTimeEquals(const TBytes& a, const TBytes& b)
{
  if (a.size() != b.size())
    return false;
  // The volatile accumulator makes each step a real read and write, so the loop cannot be cut
  // short at the first difference.
  volatile uint8_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

bool DecodeEcdsaSignature(const TBytes& signature, TBytes& r, TBytes& s)
{
  auto fail = [&] {
    r.clear();
    s.clear();
    return false;
  };
  if (signature.size() < 2 || signature[0] != 0x30)
    return fail();
  size_t pos = 1, len;
  // The declared length must equal what is left, so bytes after the sequence are refused.
  if (!ReadDerLength(signature, pos, len) || len != signature.size() - pos)
    return fail();
  const size_t end = signature.size();
  if (!ReadDerInteger(signature, pos, end, r) || !ReadDerInteger(signature, pos, end, s) || pos != end)
    return fail();
  return true;
}

uint64_t CryptoMontgomeryWordInverse(uint64_t m0)
{
  // Newton's iteration doubles the correct low bits each step: 1, 2, 4, ..., 64 after six.
  uint64_t x = 1;
  // Starting from 1 works because m0 is odd: m0 * 1 is 1 modulo 2.
  for (int i = 0; i < 6; ++i)
    x *= 2 - m0 * x;
  return uint64_t(0) - x;
}
