// The common base of the block and stream ciphers: key sizes, IVs, and the ECB, CBC, CTR and
// AEAD mode engines. A cipher class supplies its block function, key schedule and, for AEAD,
// its authenticator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base.SysUtils.h"

// Valid key sizes in bits: MinSize, MinSize + SkipSize, ... up to MaxSize.
class TKeySizes {
public:
  int32_t MinSize = 0;
  int32_t MaxSize = 0;
  int32_t SkipSize = 0;
};

enum class TSymmetricMode : uint8_t { smECB = 0, smCBC = 1, smCTR = 2, smGCM = 3 };

// What a cipher class declares about itself; the base allocates its buffers from it.
struct TSymmetricAlgorithmInfo {
  int32_t BlockSize;
  int32_t ContextSize;
  int32_t MinKeyBits;
  int32_t MaxKeyBits;
  int32_t SkipKeyBits;
};

class TSymmetricAlgorithm {
public:
  virtual ~TSymmetricAlgorithm();
  TSymmetricAlgorithm(const TSymmetricAlgorithm&) = delete;
  TSymmetricAlgorithm& operator=(const TSymmetricAlgorithm&) = delete;

  // The class name the error messages carry.
  virtual const char* ClassName() const = 0;

  TSymmetricMode GetMode() const { return Mode; }
  void SetMode(TSymmetricMode mode);
  virtual int32_t GetBlockSize() const { return BlockSize; }
  int32_t GetKeySize() const { return KeySize; }
  bool IsInitialized() const { return Initialized; }
  virtual bool SupportsAead() const { return BlockSize == 16; }

  void SetKey(const TBytes& key);
  virtual void SetIV(const TBytes& source, int32_t offset, int32_t count);
  // The whole string from offset 0; an empty string changes nothing.
  void SetIVBytes(const TBytes& iv);
  virtual void GenerateIV();
  virtual void GenerateKey();

  void SetAuthenticatedData(const TBytes& data);
  void SetAuthenticatedData(const TBytes& source, int32_t offset, int32_t count);
  void SetExpectedTag(const TBytes& source, int32_t offset, int32_t count);
  // The tag of the last AEAD operation (16 bytes); only in smGCM.
  TBytes GetTag() const;

  // Copies Count bytes to the output place when it differs from the input place, then
  // transforms the output range in place.
  void Encrypt(const TBytes& input, int32_t inputOffset, int32_t count, TBytes& output, int32_t outputOffset);
  void Decrypt(const TBytes& input, int32_t inputOffset, int32_t count, TBytes& output, int32_t outputOffset);
  // The AEAD tag of the range as if it were ciphertext, without encrypting anything.
  TBytes Authenticate(const TBytes& data, int32_t offset, int32_t count);

  // The counter block as one big-endian integer, plus one.
  virtual void IncrementCounter();
  virtual void Reset();
  // Back to the uninitialised state, every key-dependent buffer zeroed.
  void Clear();

  // The in-place engines.
  void EncryptBuffer(uint8_t* data, int32_t count);
  void DecryptBuffer(uint8_t* data, int32_t count);

protected:
  explicit TSymmetricAlgorithm(const TSymmetricAlgorithmInfo& info);

  virtual void InitAead() {}
  virtual void StartAead() {}
  virtual void AbsorbAead(const uint8_t* /*data*/, int32_t /*count*/) {}
  virtual void FinishAead(int64_t /*dataLength*/) {}
  virtual void EncryptBlock(uint8_t* block) = 0;
  virtual void DecryptBlock(uint8_t* block) = 0;
  // A class that takes bulk blocks must also absorb them in one AbsorbAead call of any length.
  virtual int32_t GetBulkBlockCount(int32_t /*blocks*/) { return 0; }
  virtual void ProcessBulk(uint8_t* /*data*/, int32_t /*blocks*/, bool /*forAead*/) {}
  // Builds the key schedule, then calls FinishKeySetup(ivSource).
  virtual void InitKey(const TBytes& key, const uint8_t* ivSource) = 0;

  void CheckKeySize(int32_t keyLength);
  bool IsValidKeySize(int32_t bits) const;
  // nullptr: IV := its own encryption under the new key; IV.data(): keep; else copy a block.
  void FinishKeySetup(const uint8_t* ivSource);
  void CheckInitialized() const;
  void CheckTransformRange(const TBytes& input, int32_t inputOffset, int32_t count, const TBytes& output,
                           int32_t outputOffset) const;

  TKeySizes KeySizes;
  std::vector<uint8_t> Feedback;
  bool Initialized = false;
  TSymmetricMode Mode = TSymmetricMode::smCBC;
  std::vector<uint8_t> Context;
  int32_t ContextSize;
  int32_t KeySize;
  int32_t BlockSize;
  int32_t BlockWords;
  std::vector<uint8_t> WorkBlock;
  std::vector<uint8_t> IV;
  uint8_t Tag[16] = {};
  TBytes AuthData;
  TBytes ExpectedTag;

private:
  void KeystreamBlock(uint8_t* data, int32_t count);
};
