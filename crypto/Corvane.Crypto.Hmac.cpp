/*
 * Computes H(outer pad || H(inner pad || message)) with one inner digest object, after the
 * constructor has turned the key into both pads. HashCore feeds the inner digest and puts the
 * inner pad in front of the first range; HashFinal then uses the same object a second time for the
 * outer pass. Started records whether the current message has taken its inner pad, so it is
 * cleared whenever a new message begins.
 */
#include "Corvane.Crypto.Hmac.h"

#include "Corvane.Crypto.Support.h"

THMAC::THMAC(THashAlgorithmClass hashClass, const TBytes& key)
{
  if (hashClass == nullptr)
    throw ECorvaneCryptoError(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  HashAlgorithm = hashClass();
  BlockSizeValue = HashAlgorithm->HashSize() > 32 ? 128 : 64;
  KeyValue = key;
  InnerPad.assign(static_cast<size_t>(BlockSizeValue), 0);
  OuterPad.assign(static_cast<size_t>(BlockSizeValue), 0);

  TBytes k;
  try {
    if (key.size() <= static_cast<size_t>(BlockSizeValue)) {
      k = key;
    } else {
      HashAlgorithm->Initialize();
      k = HashAlgorithm->ComputeHash(key);
    }
    k.resize(static_cast<size_t>(BlockSizeValue), 0);
    for (size_t i = 0; i < k.size(); ++i) {
      InnerPad[i] = static_cast<uint8_t>(k[i] ^ 0x36);
      OuterPad[i] = static_cast<uint8_t>(k[i] ^ 0x5C);
    }
  } catch (...) {
    // A constructor that throws never reaches ~THMAC, so the key material is wiped here.
    CryptoWipeBytes(k);
    CryptoWipeBytes(KeyValue);
    CryptoWipeBytes(InnerPad);
    CryptoWipeBytes(OuterPad);
    throw;
  }
  CryptoWipeBytes(k);
  Initialize();
}

THMAC::~THMAC()
{
  CryptoWipeBytes(KeyValue);
  CryptoWipeBytes(InnerPad);
  CryptoWipeBytes(OuterPad);
  if (HashAlgorithm)
    HashAlgorithm->Initialize();
}

void THMAC::Initialize()
{
  HashAlgorithm->Initialize();
  Started = false;
}

void THMAC::HashCore(const uint8_t* data, int32_t offset, int32_t count)
{
  if (!Started) {
    HashAlgorithm->TransformBlock(InnerPad.data(), 0, BlockSizeValue);
    Started = true;
  }
  // Naming the input as its own output makes TransformBlock absorb without copying, so the
  // const_cast leads to no write.
  HashAlgorithm->TransformBlock(data, offset, count, const_cast<uint8_t*>(data), offset);
}

TBytes THMAC::HashFinal()
{
  // Every way into the final step passes HashCore first, but an object finished straight after
  // Initialize must still have absorbed the inner pad.
  if (!Started)
    HashCore(nullptr, 0, 0);
  HashAlgorithm->TransformFinalBlock(nullptr, 0, 0);
  // This must be a copy: the outer pass below replaces the digest held by the same object.
  TBytes inner = HashAlgorithm->HashValue();
  HashAlgorithm->Initialize();
  HashAlgorithm->TransformBlock(OuterPad.data(), 0, BlockSizeValue);
  HashAlgorithm->TransformFinalBlock(inner.data(), 0, static_cast<int32_t>(inner.size()));
  CryptoWipeBytes(inner);
  Started = false;
  return HashAlgorithm->HashValue();
}

int THMAC::GetHashSize() const { return HashAlgorithm->HashSize(); }
