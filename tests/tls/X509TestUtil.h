// Helpers of the certificate tests: hexadecimal input, a tiny DER writer for hand-made
// structures, and the committed certificates made by data/make-certs.sh.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "Base.SysUtils.h"
#include "Corvane.Crypto.Functions.h"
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

inline TBytes Cat(std::initializer_list<TBytes> parts)
{
  TBytes out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One DER element with a minimal length.
inline TBytes Tlv(uint8_t tag, const TBytes& content)
{
  TBytes out{tag};
  size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    TBytes len;
    for (size_t v = n; v > 0; v >>= 8)
      len.insert(len.begin(), static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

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
