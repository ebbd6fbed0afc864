// Helpers of the TLS building-block tests: hex byte strings, the alert and text a call fails
// with, and openssl as an independent reference.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Base.SysUtils.h"
#include "Corvane.Tls.Types.h"
#include "TestSupport.h"

namespace tlstest {

// Hex digits; spaces, colons and line breaks are ignored.
inline TBytes Hex(std::string_view text)
{
  TBytes out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

inline std::string ToHex(const TBytes& bytes)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

inline TBytes Seq(size_t n, uint8_t start = 0)
{
  TBytes out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(start + i);
  return out;
}

struct TlsFailure {
  bool Raised = false;
  std::string Message;
  int Alert = -1;
};

// What a call raised as an ECorvaneTlsError ("" and -1 when it raised nothing).
template <class F>
TlsFailure FailureOf(F&& f)
{
  TlsFailure failure;
  try {
    f();
  } catch (const ECorvaneTlsError& e) {
    failure.Raised = true;
    failure.Message = e.Message();
    failure.Alert = e.Alert;
  }
  return failure;
}

#define EXPECT_TLS_ERROR(call, message, alert)                                   \
  do {                                                                           \
    ::tlstest::TlsFailure failure_ = ::tlstest::FailureOf([&] { (void)(call); }); \
    EXPECT_TRUE(failure_.Raised) << #call;                                       \
    EXPECT_EQ(failure_.Message, message) << #call;                               \
    EXPECT_EQ(failure_.Alert, alert) << #call;                                   \
  } while (0)

using wltest::RunCommand;

}  // namespace tlstest
