// Modular exponentiation of public values over 64-bit words in Montgomery form, with the
// reduction data of each odd modulus computed once and kept for the next call (RSA signature
// checks meet the same few moduli again and again). Variable time: public inputs only.
#pragma once

#include "Base.SysUtils.h"

// base^exponent mod modulus, as many bytes as the modulus string, for an odd modulus above 1,
// a base below it and a non-zero exponent; false (result untouched) for anything else, which
// is left to the general routine.
bool MontgomeryPowPublic(const TBytes& base, const TBytes& exponent, const TBytes& modulus, TBytes& result);
