// The facade of the cryptography library: argument checks and byte-string routines shared by
// the hash, cipher and public-key entry points.
#pragma once

#include <cstdint>
#include <string_view>

#include "Base.SysUtils.h"
#include "Corvane.Crypto.Support.h"

// "Buffer range is out of bounds" unless 0 <= offset <= length and 0 <= count <= length - offset.
void CryptoCheckRange(const TBytes& bytes, int32_t offset, int32_t count);
// A raw memory range: length not negative, no nil pointer with a length, at most 2^31-1 bytes.
void CryptoCheckBuffer(const void* pointer, int64_t length);
// "%s size exceeds the supported limit" for strings over 2^31-1 bytes.
void CryptoCheckSize(const TBytes& bytes, std::string_view what);
// "%s must be 32 bytes".
void CryptoRequire32Bytes(const TBytes& bytes, std::string_view what);

TBytes CryptoCopyBytes(const TBytes& bytes);
// Overwrites the content with zeros, then releases it.
void CryptoWipeBytes(TBytes& bytes);
// Overwrites memory with zeros in a way the compiler cannot drop.
void CryptoWipeMemory(void* pointer, size_t length);
// Length-dependent only: the time does not depend on where the first difference lies.
bool CryptoConstantTimeEquals(const TBytes& a, const TBytes& b);
