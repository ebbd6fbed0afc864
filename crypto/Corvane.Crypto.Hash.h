// The Merkle-Damgard digests: MD5 (RFC 1321), SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512
// (FIPS 180-4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Corvane.Crypto.Backend.h"
#include "Corvane.Crypto.HashAlgorithm.h"

// Block buffering, padding and length field of the 64-byte-block digests.
class THash_MDBase : public THashAlgorithm {
public:
  ~THash_MDBase() override;
  void Initialize() override;

protected:
  void HashCore(const uint8_t* data, int32_t offset, int32_t count) override;
  TBytes HashFinal() override;
  int DigestSize() const override { return 16; }

  virtual void Compress(const uint8_t* block) = 0;
  // The default calls Compress once per block. A subclass whose Compress forwards here must
  // override this too, or the two would call each other without end.
  virtual void CompressBlocks(const uint8_t* data, size_t blocks);
  // Padding, length and last compression; leaves the digest in State as the algorithm's bytes.
  virtual void Finish();
  // The digest bytes of the finished state.
  virtual void StoreDigest(uint8_t* out, int size) const;

  // Total message bytes since Initialize; modulo 64 it is also the number of bytes waiting in
  // Buffer.
  int64_t ByteCount = 0;
  uint8_t Buffer[64] = {};
  // Sized for SHA-256; MD5 uses four words and SHA-1 five.
  uint32_t State[8] = {};
};

// Takes padding, byte order and the 16-byte size from the base and supplies only the block
// function.
class THash_MD5 : public THash_MDBase {
public:
  // A virtual call inside a constructor reaches only the class being built, so every concrete
  // digest calls Initialize in its own constructor.
  THash_MD5() { Initialize(); }
  static std::unique_ptr<THashAlgorithm> Create() { return std::make_unique<THash_MD5>(); }

protected:
  void Compress(const uint8_t* block) override;
};

// The big-endian padding shared by SHA-1, SHA-224 and SHA-256.
class THash_SHA : public THash_MDBase {
protected:
  void Finish() override;
  void StoreDigest(uint8_t* out, int size) const override;
};

// Uses five state words and keeps the base's starting values.
class THash_SHA1 : public THash_SHA {
public:
  THash_SHA1() { Initialize(); }
  static std::unique_ptr<THashAlgorithm> Create() { return std::make_unique<THash_SHA1>(); }
  void Initialize() override;

protected:
  int DigestSize() const override { return 20; }
  void Compress(const uint8_t* block) override;
  void CompressBlocks(const uint8_t* data, size_t blocks) override;

  // Chosen in Initialize; null means that the portable code does the work.
  THashBlockRoutine AcceleratedCompress = nullptr;

private:
  void CompressPortable(const uint8_t* data, size_t blocks);
};

class THash_SHA2_256 : public THash_SHA {
public:
  THash_SHA2_256() { Initialize(); }
  static std::unique_ptr<THashAlgorithm> Create() { return std::make_unique<THash_SHA2_256>(); }
  void Initialize() override;

protected:
  int DigestSize() const override { return 32; }
  void Compress(const uint8_t* block) override;
  void CompressBlocks(const uint8_t* data, size_t blocks) override;

  THashBlockRoutine AcceleratedCompress = nullptr;

private:
  void CompressPortable(const uint8_t* data, size_t blocks);
};

class THash_SHA2_224 : public THash_SHA2_256 {
public:
  // The SHA-256 constructor has already run with its own starting state; this second call replaces
  // it with that of SHA-224.
  THash_SHA2_224() { Initialize(); }
  static std::unique_ptr<THashAlgorithm> Create() { return std::make_unique<THash_SHA2_224>(); }
  void Initialize() override;

protected:
  int DigestSize() const override { return 28; }
};

// Repeats the buffering scheme with 128-byte blocks and 64-bit words, which the fixed arrays of
// THash_MDBase cannot hold.
class THash_SHA2_512 : public THashAlgorithm {
public:
  THash_SHA2_512() { Initialize(); }
  ~THash_SHA2_512() override;
  static std::unique_ptr<THashAlgorithm> Create() { return std::make_unique<THash_SHA2_512>(); }
  void Initialize() override;

protected:
  void HashCore(const uint8_t* data, int32_t offset, int32_t count) override;
  TBytes HashFinal() override;
  int DigestSize() const override { return 64; }

  // The initial state, so that SHA-384 differs only here and in its size.
  void LoadState(const uint64_t (&initial)[8]);

  uint8_t Buffer[128] = {};
  uint64_t State[8] = {};
  // Bytes, not bits; Finish multiplies by 8 for the length field.
  int64_t ByteCount = 0;
  THashBlockRoutine AcceleratedCompress = nullptr;

private:
  void CompressBlocks(const uint8_t* data, size_t blocks);
  void Finish();
};

class THash_SHA2_384 : public THash_SHA2_512 {
public:
  // Needed for the same reason as in SHA-224: the parent constructor leaves the SHA-512 state
  // behind.
  THash_SHA2_384() { Initialize(); }
  static std::unique_ptr<THashAlgorithm> Create() { return std::make_unique<THash_SHA2_384>(); }
  void Initialize() override;

protected:
  int DigestSize() const override { return 48; }
};
