// The cipher classes: AES with its GCM authenticator, DES and triple DES, and the RFC 8439
// ChaCha20-Poly1305 AEAD. The portable code runs in constant time: no table is indexed by
// secret data.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvane.Crypto.Backend.h"
#include "Corvane.Crypto.SymmetricAlgorithm.h"

class TCipher_Rijndael : public TSymmetricAlgorithm {
public:
  TCipher_Rijndael();
  ~TCipher_Rijndael() override;
  const char* ClassName() const override { return "TCipher_Rijndael"; }
  static TSymmetricAlgorithmInfo GetAlgorithmInfo() { return {16, 240, 128, 256, 64}; }
  void SetIV(const TBytes& source, int32_t offset, int32_t count) override;
  void IncrementCounter() override;

protected:
  void InitAead() override;
  void StartAead() override;
  void AbsorbAead(const uint8_t* data, int32_t count) override;
  void FinishAead(int64_t dataLength) override;
  void EncryptBlock(uint8_t* block) override;
  void DecryptBlock(uint8_t* block) override;
  int32_t GetBulkBlockCount(int32_t blocks) override;
  void ProcessBulk(uint8_t* data, int32_t blocks, bool forAead) override;
  void InitKey(const TBytes& key, const uint8_t* ivSource) override;

private:
  void GhashMultiply();
  void BuildDecryptionKeys();

  int32_t Rounds = 0;
  std::vector<uint8_t> GhashAccumulator;
  uint8_t HashKey[16] = {};
  uint8_t DecryptionKeys[240] = {};
  TAesBlockRoutine EncryptProc = nullptr;
  TAesBlockRoutine DecryptProc = nullptr;
  TGhashRoutine GhashProc = nullptr;
  // Many GCM blocks per call where the processor allows it.
  TAesCtrRoutine CtrProc = nullptr;
  TGhashBlocksRoutine GhashBlocksProc = nullptr;
};

class TCipher_1DES : public TSymmetricAlgorithm {
public:
  TCipher_1DES();
  const char* ClassName() const override { return "TCipher_1DES"; }
  static TSymmetricAlgorithmInfo GetAlgorithmInfo() { return {8, 256, 64, 64, 0}; }

  // One schedule of 32 words from the 8 key bytes at keyOffset; decrypt reverses the rounds.
  static void DesKey(const TBytes& key, int32_t keyOffset, uint32_t* schedule, bool decrypt);
  // One DES operation in place; the schedule decides the direction.
  static void DesCrypt(uint8_t* block, const uint32_t* schedule);

protected:
  explicit TCipher_1DES(const TSymmetricAlgorithmInfo& info) : TSymmetricAlgorithm(info) {}
  void EncryptBlock(uint8_t* block) override;
  void DecryptBlock(uint8_t* block) override;
  void InitKey(const TBytes& key, const uint8_t* ivSource) override;
  uint32_t* Schedule(int index) { return reinterpret_cast<uint32_t*>(Context.data()) + 32 * index; }
};

// Encrypt-decrypt-encrypt with two (K3 = K1) or three independent keys.
class TCipher_3DES : public TCipher_1DES {
public:
  TCipher_3DES();
  const char* ClassName() const override { return "TCipher_3DES"; }
  static TSymmetricAlgorithmInfo GetAlgorithmInfo() { return {8, 768, 128, 192, 64}; }

protected:
  void EncryptBlock(uint8_t* block) override;
  void DecryptBlock(uint8_t* block) override;
  void InitKey(const TBytes& key, const uint8_t* ivSource) override;
};

class TCipher_Chacha20Poly1305 : public TSymmetricAlgorithm {
public:
  TCipher_Chacha20Poly1305();
  ~TCipher_Chacha20Poly1305() override;
  const char* ClassName() const override { return "TCipher_Chacha20Poly1305"; }
  static TSymmetricAlgorithmInfo GetAlgorithmInfo() { return {64, 64, 256, 256, 0}; }
  bool SupportsAead() const override { return true; }
  void SetIV(const TBytes& source, int32_t offset, int32_t count) override;
  void IncrementCounter() override;
  void GenerateIV() override;

protected:
  void StartAead() override;
  void AbsorbAead(const uint8_t* data, int32_t count) override;
  void FinishAead(int64_t dataLength) override;
  void EncryptBlock(uint8_t* block) override;
  void DecryptBlock(uint8_t* block) override { EncryptBlock(block); }
  int32_t GetBulkBlockCount(int32_t blocks) override;
  void ProcessBulk(uint8_t* data, int32_t blocks, bool forAead) override;
  void InitKey(const TBytes& key, const uint8_t* ivSource) override;

private:
  uint32_t Counter() const;
  void SetCounter(uint32_t value);
  void PolyBlock(const uint8_t* block);
  // The accumulator and r in 26-bit limbs for the vector routines, and back.
  void PolyToRadix26(TPoly26State& state) const;
  void PolyFromRadix26(const TPoly26State& state);

  uint32_t PolyH[5] = {};
  uint32_t PolyR[4] = {};
  uint32_t PolyS[4] = {};
  TChaChaBlockRoutine BlockProc = nullptr;
  TChaChaBulkRoutine BulkProc = nullptr;
  int32_t BulkLanes = 0;
  uint8_t PolyKind = 0;
  uint32_t PolyPowers[Poly26PowersBytes / 4] = {};
};
