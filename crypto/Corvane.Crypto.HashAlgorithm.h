// The streaming protocol shared by every digest and MAC of the library: absorb ranges, finish,
// read the digest.
#pragma once

#include <cstdint>
#include <memory>

#include "Base.SysUtils.h"

class THashAlgorithm;

// A class reference: makes a fresh, initialised object of one hash class. HMAC and the facade
// keep these to build their inner hashes.
using THashAlgorithmClass = std::unique_ptr<THashAlgorithm> (*)();

class THashAlgorithm {
public:
  THashAlgorithm() = default;
  THashAlgorithm(const THashAlgorithm&) = delete;
  THashAlgorithm& operator=(const THashAlgorithm&) = delete;
  // Wipes the last digest.
  virtual ~THashAlgorithm();

  // Starts a new message.
  virtual void Initialize() = 0;

  // Absorbs count bytes from data + offset; a nil pointer or a count <= 0 changes nothing.
  void TransformBlock(const uint8_t* data, int32_t offset, int32_t count);
  // Absorbs the input range and copies it to output + outputOffset unless that is the same place;
  // answers count.
  int32_t TransformBlock(const uint8_t* input, int32_t inputOffset, int32_t count, uint8_t* output,
                         int32_t outputOffset);
  // Absorbs the range and finishes the message; the object stays finished until Initialize.
  void TransformFinalBlock(const uint8_t* data, int32_t offset, int32_t count);

  // Digest of a whole message; the object is ready for the next message afterwards.
  TBytes ComputeHash(const TBytes& data);
  TBytes ComputeHash(const uint8_t* data, int32_t offset, int32_t count);

  int HashSize() const { return GetHashSize(); }
  // The digest of the last finished message.
  const TBytes& HashValue() const { return HashValue_; }

protected:
  virtual void HashCore(const uint8_t* data, int32_t offset, int32_t count) = 0;
  virtual TBytes HashFinal() = 0;
  virtual int GetHashSize() const { return DigestSize(); }
  // The class's digest size in bytes; 0 for classes (HMAC) whose size depends on the object.
  virtual int DigestSize() const { return 0; }

private:
  void ReplaceHashValue(TBytes digest);

  TBytes HashValue_;
};
