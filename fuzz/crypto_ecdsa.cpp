// A server's ECDSA signature and key as they arrive: the first byte picks the curve, the second
// the key length, then key and DER signature. Verification answers true or false; only an
// unsupported curve may raise, and none is chosen here.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Corvane.Crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2)
    return 0;
  const auto curve = static_cast<TCorvaneCryptoEcCurve>(data[0] % 3);
  const size_t keyLength = std::min<size_t>(data[1], size - 2);
  const TBytes key(data + 2, data + 2 + keyLength);
  const TBytes signature(data + 2 + keyLength, data + size);
  const TBytes digest(32, 0x5A);
  CryptoEcdsaVerify(curve, digest, signature, key);
  TBytes r, s;
  DecodeEcdsaSignature(signature, r, s);
  return 0;
}
