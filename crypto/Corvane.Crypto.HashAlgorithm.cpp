/*
 * Drives a digest through HashCore, HashFinal and Initialize, which the concrete algorithms
 * supply, and keeps the latest result in HashValue_, wiping the previous one.
 */
#include "Corvane.Crypto.HashAlgorithm.h"

#include <cstring>

#include "Corvane.Crypto.Support.h"

THashAlgorithm::~THashAlgorithm() { CryptoWipeBytes(HashValue_); }

void THashAlgorithm::TransformBlock(const uint8_t* data, int32_t offset, int32_t count)
{
  HashCore(data, offset, count);
}

int32_t THashAlgorithm::TransformBlock(const uint8_t* input, int32_t inputOffset, int32_t count, uint8_t* output,
                                       int32_t outputOffset)
{
  // Hashing precedes the copy, so an overlapping output cannot alter the input first.
  HashCore(input, inputOffset, count);
  if (output && input && count > 0 && (output != input || outputOffset != inputOffset))
    std::memmove(output + outputOffset, input + inputOffset, static_cast<size_t>(count));
  return count;
}

void THashAlgorithm::TransformFinalBlock(const uint8_t* data, int32_t offset, int32_t count)
{
  HashCore(data, offset, count);
  // No Initialize follows, unlike in ComputeHash; the caller must run it before another message.
  ReplaceHashValue(HashFinal());
}

TBytes THashAlgorithm::ComputeHash(const TBytes& data)
{
  return ComputeHash(data.data(), 0, static_cast<int32_t>(data.size()));
}

TBytes THashAlgorithm::ComputeHash(const uint8_t* data, int32_t offset, int32_t count)
{
  HashCore(data, offset, count);
  ReplaceHashValue(HashFinal());
  Initialize();
  return HashValue_;
}

void THashAlgorithm::ReplaceHashValue(TBytes digest)
{
  // Wipe first, as the move may release the old storage with its contents intact.
  CryptoWipeBytes(HashValue_);
  HashValue_ = std::move(digest);
}
