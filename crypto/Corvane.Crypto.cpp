#include "Corvane.Crypto.h"

#include <cstring>
#include <limits>

namespace {
constexpr int64_t MaxBufferSize = std::numeric_limits<int32_t>::max();
}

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
  volatile uint8_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
  return diff == 0;
}
