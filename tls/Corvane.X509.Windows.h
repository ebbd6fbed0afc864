// Services that stood on the Windows certificate interfaces: the trust-anchor loader from the
// system's "Root" stores and the Base64 text helper used for Authorization headers and data
// addresses.
#pragma once

#include <string>

#include "Base.SysUtils.h"

// Base64 of RFC 4648 section 4: the standard alphabet, "=" padding to a multiple of four
// characters, one line.
std::string EncodeBase64(const TBytes& data);
std::string EncodeBase64(const void* data, size_t size);
