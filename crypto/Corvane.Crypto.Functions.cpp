/*
 * Thin text helpers: the UTF conversions forward to the base library, while the hexadecimal ones
 * use a shared digit table for output and HexValue, which throws on a bad character, for input.
 */
#include "Corvane.Crypto.Functions.h"

#include "Base.Unicode.h"

std::string WideToUtf8(std::u16string_view text) { return Utf16ToUtf8(text); }

std::u16string Utf8ToWide(std::string_view text) { return Utf8ToUtf16(text); }

namespace {
const char HexDigits[] = "0123456789ABCDEF";

int HexValue(char c)
{
  const int value = HexDigitValue(c);
  if (value >= 0)
    return value;
  throw EConvertError(Format("Invalid hexadecimal character: %s", {std::string(1, c)}));
}
}  // namespace

std::string BytesToHex(const TBytes& bytes)
{
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += HexDigits[b >> 4];
    out += HexDigits[b & 15];
  }
  return out;
}

std::string BytesToHexWithSeparator(const TBytes& bytes, std::string_view separator)
{
  if (separator.size() != 1)
    throw EArgumentException("Hexadecimal separator must be one character");
  std::string out;
  if (bytes.empty())
    return out;
  // Empty input has returned by now, so the subtraction cannot wrap; three bytes give 3 * 3 - 1 =
  // 8 characters.
  out.reserve(bytes.size() * 3 - 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0)
      out += separator[0];
    out += HexDigits[bytes[i] >> 4];
    out += HexDigits[bytes[i] & 15];
  }
  return out;
}

TBytes HexToBytes(std::string_view text)
{
  // "ABC" gets (3 + 1) / 2 = 2 bytes: the lone first digit gives 0A, then the pair gives BC. After
  // that first digit an even number remains, so text[i + 1] stays in range.
  TBytes out((text.size() + 1) / 2);
  size_t i = 0, o = 0;
  if (text.size() % 2 == 1) {
    out[o++] = static_cast<uint8_t>(HexValue(text[0]));
    i = 1;
  }
  for (; i < text.size(); i += 2)
    out[o++] = static_cast<uint8_t>(HexValue(text[i]) << 4 | HexValue(text[i + 1]));
  return out;
}
