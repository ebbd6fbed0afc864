// Marks a value whose outcome is public by design (a key is usable or not, a secret came out
// all-zero, a finished signature) for the constant-time check, which runs the library under
// valgrind memcheck with the secrets marked undefined. Anywhere else this does nothing.
#pragma once

#include <cstddef>

#if defined(WARDLIGHT_CONSTTIME_CHECK) && __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
inline void CryptoDeclassify(const void* pointer, size_t length)
{
  VALGRIND_MAKE_MEM_DEFINED(pointer, length);
}
#else
inline void CryptoDeclassify(const void*, size_t) {}
#endif
