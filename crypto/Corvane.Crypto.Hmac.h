// HMAC (RFC 2104) over any digest class, streaming exactly like a digest.
#pragma once

#include <cstdint>
#include <memory>

#include "Corvane.Crypto.HashAlgorithm.h"

class TKeyedHashAlgorithm : public THashAlgorithm {
protected:
  // A private copy of the key.
  TBytes KeyValue;
};

class THMAC : public TKeyedHashAlgorithm {
public:
  // Raises seInvalidInputArgs when the hash class is missing. Keys longer than the block are
  // hashed first; any key is accepted, the empty one included.
  THMAC(THashAlgorithmClass hashClass, const TBytes& key);
  ~THMAC() override;

  void Initialize() override;

protected:
  void HashCore(const uint8_t* data, int32_t offset, int32_t count) override;
  TBytes HashFinal() override;
  int GetHashSize() const override;

private:
  std::unique_ptr<THashAlgorithm> HashAlgorithm;
  bool Started = false;
  TBytes InnerPad;
  TBytes OuterPad;
  int32_t BlockSizeValue = 64;
};
