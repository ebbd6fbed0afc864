// The exceptions of the cryptography library.
#pragma once

#include <initializer_list>
#include <string>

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
