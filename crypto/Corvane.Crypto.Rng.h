// The library's only source of random bytes: the operating system's preferred generator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Base.SysUtils.h"

// Fills Count bytes from the system generator, at most 1 MiB per request.
void SystemRandomFill(void* buffer, int64_t count);

class ICorvaneCryptoRandom {
public:
  virtual ~ICorvaneCryptoRandom() = default;
  // Fills Count bytes of the byte string from Offset on.
  virtual void GetBytes(TBytes& buffer, int32_t offset, int32_t count) = 0;
  virtual void GetBytes(void* buffer, int32_t count) = 0;
};

class TCorvaneCryptoSystemRandom : public ICorvaneCryptoRandom {
public:
  void GetBytes(TBytes& buffer, int32_t offset, int32_t count) override;
  void GetBytes(void* buffer, int32_t count) override;
};

// The process-wide instance, created on first use and kept until exit.
ICorvaneCryptoRandom& CorvaneSystemRandom();

namespace CorvaneRngDetail {
// One request to the operating system; true when all Count bytes were filled. Tests swap it to
// watch the chunking and to simulate a failing generator.
using TSystemRandomRequest = bool (*)(void* buffer, size_t count);
TSystemRandomRequest SetSystemRandomRequest(TSystemRandomRequest request);
}  // namespace CorvaneRngDetail
