// Test-only access to the crypto backend: replace the features the selectors read, and count
// how often each accelerated routine runs. The program has no way to reach these.
#pragma once

#include <cstdint>
#include <string_view>

#include "Corvane.Crypto.Backend.h"

// nullptr returns to the detected features. Objects keyed or initialised afterwards see the
// new choice.
void CryptoBackendTestSetFeatures(const TCryptoCpuFeatures* features);
// Zeroes the counters and turns counting on or off.
void CryptoBackendTestCounting(bool on);
uint64_t CryptoBackendTestRoutineCount(TBackendRoutine routine);

// The features for the run of a whole test program, from WARDLIGHT_TEST_CRYPTO_FEATURES:
// "none" (every feature off: only portable code), "noavx2" (the detected features without AVX2),
// unset or empty for the detected ones.
inline TCryptoCpuFeatures TestFeatureProfile(const char* name, const TCryptoCpuFeatures& detected)
{
  TCryptoCpuFeatures f = detected;
  const std::string_view n = name ? name : "";
  if (n == "none")
    f = TCryptoCpuFeatures{};
  else if (n == "noavx2")
    f.HasAVX2 = false;
  return f;
}
