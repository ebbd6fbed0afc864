// The exceptions of the cryptography library, the argument checks and byte helpers every
// primitive calls, and the DER form of ECDSA signatures both curve implementations read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "Base.SysUtils.h"
#include "Corvane.Crypto.Consts.h"

class ECorvaneCryptoError : public Exception {
public:
  // A literal message carries the internal-error code unless another is given.
  explicit ECorvaneCryptoError(std::string message,
                               TCorvaneCryptoErrorCode code = TCorvaneCryptoErrorCode::seInternalError)
      : Exception(std::move(message)), Code(code) {}
  // The table message of the code.
  explicit ECorvaneCryptoError(TCorvaneCryptoErrorCode code) : Exception(CorvaneCryptoErrorMessage(code)), Code(code) {}

  TCorvaneCryptoErrorCode Code;
};

// The one failure meaning the data was altered (a tag that does not match).
class ECorvaneCryptoAuthenticationError : public ECorvaneCryptoError {
public:
  using ECorvaneCryptoError::ECorvaneCryptoError;
};

// The formatted constructors of both classes.
template <typename E = ECorvaneCryptoError>
E CryptoErrorFmt(std::string_view format, std::initializer_list<TVarRec> args)
{
  return E(Format(format, args));
}

template <typename E = ECorvaneCryptoError>
E CryptoErrorFmtCode(std::string_view format, std::initializer_list<TVarRec> args, TCorvaneCryptoErrorCode code)
{
  return E(Format(format, args), code);
}

// "Buffer range is out of bounds" unless 0 <= offset <= length and 0 <= count <= length - offset.
void CryptoCheckRange(const TBytes& bytes, int32_t offset, int32_t count);
// A raw memory range: length not negative, no nil pointer with a length, at most 2^31-1 bytes.
void CryptoCheckBuffer(const void* pointer, int64_t length);
// "%s size exceeds the supported limit" for strings over 2^31-1 bytes.
void CryptoCheckSize(const TBytes& bytes, std::string_view what);
// "%s must be 32 bytes".
void CryptoRequire32Bytes(const TBytes& bytes, std::string_view what);

TBytes CryptoCopyBytes(const TBytes& bytes);
// Overwrites the content with zeros, then releases it.
void CryptoWipeBytes(TBytes& bytes);
// Overwrites memory with zeros in a way the compiler cannot drop.
void CryptoWipeMemory(void* pointer, size_t length);
// Length-dependent only: the time does not depend on where the first difference lies.
bool CryptoConstantTimeEquals(const TBytes& a, const TBytes& b);
// -1 / m0 modulo 2^64 for an odd m0: the constant of Montgomery reduction by a modulus whose
// lowest word is m0.
uint64_t CryptoMontgomeryWordInverse(uint64_t m0);
// Strict DER SEQUENCE { INTEGER r, INTEGER s }; r and s without their sign byte.
bool DecodeEcdsaSignature(const TBytes& signature, TBytes& r, TBytes& s);
