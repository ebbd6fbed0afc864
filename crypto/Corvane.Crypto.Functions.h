// Text conversions of the cryptography library: UTF-16/UTF-8 and hexadecimal.
#pragma once

#include <string>
#include <string_view>

#include "Base.SysUtils.h"

std::string WideToUtf8(std::u16string_view text);
std::u16string Utf8ToWide(std::string_view text);

// Two upper-case digits per byte, no separator.
std::string BytesToHex(const TBytes& bytes);
// The same with a one-character separator between bytes; raises EArgumentException
// "Hexadecimal separator must be one character" otherwise (also for empty bytes).
std::string BytesToHexWithSeparator(const TBytes& bytes, std::string_view separator);
// Digits 0-9, A-F, a-f; an odd-length text reads as if a zero stood in front. Any other
// character raises EConvertError "Invalid hexadecimal character: %s".
TBytes HexToBytes(std::string_view text);
