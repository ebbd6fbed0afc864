// Helpers of the certificate tests: hexadecimal input, a tiny DER writer for hand-made
// structures, and the committed certificates made by data/make-certs.sh.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "Base.SysUtils.h"
#include "Corvane.Crypto.Functions.h"
#include "TestBytes.h"
#include "TestSupport.h"

namespace x509test {

// Hexadecimal with optional spaces.
inline TBytes H(const std::string& text)
{
  std::string digits;
  for (char c : text)
    if (c != ' ')
      digits += c;
  return HexToBytes(digits);
}

using wltest::Cat;
using wltest::Tlv;

inline TBytes Seq(std::initializer_list<TBytes> parts) { return Tlv(0x30, Cat(parts)); }
inline TBytes Str(const std::string& s) { return TBytes(s.begin(), s.end()); }

inline std::filesystem::path CertDir() { return std::filesystem::path(__FILE__).parent_path() / "data"; }

// A committed certificate by its base name (data/<name>.der).
inline TBytes Cert(const std::string& name)
{
  auto bytes = wltest::ReadFileBytes(CertDir() / (name + ".der"));
  return TBytes(bytes.begin(), bytes.end());
}

}  // namespace x509test
