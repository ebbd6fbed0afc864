// Byte strings the crypto tests write as text, and the error code a call raises.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.Support.h"

// Hexadecimal digits, spaces between them allowed.
inline TBytes Hex(std::string_view text)
{
  std::string digits;
  for (char ch : text)
    if (ch != ' ')
      digits += ch;
  return HexToBytes(digits);
}

// The bytes of the text as they stand.
inline TBytes Text(std::string_view s) { return TBytes(s.begin(), s.end()); }

// The code of the crypto error the call raises; a failure if it raises none.
inline TCorvaneCryptoErrorCode CodeOf(const std::function<void()>& f)
{
  try {
    f();
  } catch (const ECorvaneCryptoError& e) {
    return e.Code;
  }
  ADD_FAILURE() << "no error raised";
  return TCorvaneCryptoErrorCode::seInternalError;
}

// A self-signed P-256 certificate made with openssl req -x509 for these tests:
// subject and issuer C=DE, O=Brisvale Test, CN=asn1.test; serial 0123456789ABCDEF;
// four extensions (key identifiers, basic constraints, alternative names).
inline constexpr const char* CertificateHex =
    "308201DF30820186A00302010202080123456789ABCDEF300A06082A8648CE3D0403023039310B300906035504061302444531163014060355040A0C0D4272697376616C6520546573743112301006035504030C0961736E312E74657374301E170D3236313231333133353131385A170D3336313231303133353131385A3039310B300906035504061302444531163014060355040A0C0D4272697376616C6520546573743112301006035504030C0961736E312E746573743059301306072A8648CE3D020106082A8648CE3D030107034200044D4A721AD4DA394BA8C8B67F887757A36D0C2B3673BA3C19D80D5899107A923E7DD0F30C7DB6777422B0DFF4F8E1A8BA40FA34DFDFDBAA95004C74ADDBBCD63AA3783076301D0603551D0E0416041413C620B3456122FDBC982D8AE6C2B59EC2696949301F0603551D2304183016801413C620B3456122FDBC982D8AE6C2B59EC2696949300F0603551D130101FF040530030101FF30230603551D11041C301A820961736E312E74657374820D7777772E61736E312E74657374300A06082A8648CE3D040302034700304402200387C9AECA5A07A2D8CE1EFCD28ED7DC6F4FA783A39EAC2091ABA6F533FCF23902207E592791B40F5717EB6F6A0D1B0D4332CF5E7D0D5632E63ECD805272D22F5780";
