// Error codes of the cryptography library and their fixed messages.
#pragma once

#include <cstdint>

enum class TCorvaneCryptoErrorCode : uint8_t {
  seInternalError,
  seInvalidInputArgs,
  seNegativeUnderflow,
  sePositiveOverflow,
  seValueHasNoInverse,
  seInvalidIntegerRadix,
  seNegativeExponent,
  seWnafFailure,
  sePointAtInfinity,
  seEcNotInitialized,
  seInvalidEcPointFormat,
  seInvalidEllipticCurveParameters,
  seUnsupportedPreHashType,
  seInvalidDataFormat,
  seCannotConvert,
  seChoiceElementNotDefined,
  seDataTypeAlreadySet,
  seElementNotFound,
};

constexpr int CorvaneCryptoErrorCodeCount = 18;

// The message of a code; codes outside the table give the internal-error message.
const char* CorvaneCryptoErrorMessage(TCorvaneCryptoErrorCode code);
