// Arbitrary-precision signed integers for RSA and the generic elliptic-curve code: 32-bit words,
// two's-complement negatives, Knuth division, Barrett reduction cached on the modulus.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Base.SysUtils.h"
#include "Corvane.Crypto.Support.h"

// Releases its memory only after overwriting it, so that no copy of a number's words survives in
// freed memory (the numbers hold private scalars as well as public values).
template <typename T>
struct TWipingAllocator {
  using value_type = T;
  TWipingAllocator() = default;
  template <typename U>
  TWipingAllocator(const TWipingAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) noexcept;
  template <typename U>
  bool operator==(const TWipingAllocator<U>&) const noexcept { return true; }
};

template <typename T>
void TWipingAllocator<T>::deallocate(T* p, size_t n) noexcept
{
  CryptoWipeMemory(p, n * sizeof(T));
  std::allocator<T>().deallocate(p, n);
}

// Value words, least significant first, then the sign word (0 or 0xFFFFFFFF), possibly followed
// by further sign-extension words.
using TBigIntegerLimbs = std::vector<uint32_t, TWipingAllocator<uint32_t>>;

class TBigInteger {
public:
  // The empty number (no words, Count 0): only a receiver; it reads as zero.
  TBigInteger();
  ~TBigInteger();
  // Copies the words and Count; the Barrett data of the source stay with the source.
  TBigInteger(const TBigInteger& source);
  TBigInteger(TBigInteger&& source) noexcept;
  TBigInteger& operator=(const TBigInteger& source);
  TBigInteger& operator=(TBigInteger&& source) noexcept;

  // ---- constructors ----
  static TBigInteger CreateFromInt64(int64_t value, bool isUnsigned = false);
  static TBigInteger CreateCopy(const TBigInteger& source);
  // Radix 2..36, letters of either case, an optional leading "-"; blanks and control characters
  // around the text are ignored.
  static TBigInteger CreateFromText(std::string_view text, int radix);
  // Unsigned big-endian magnitude.
  static TBigInteger CreateFromBytes(const TBytes& bytes);
  static TBigInteger CreateFromBytes(const TBytes& bytes, int32_t offset, int32_t byteCount);

  // ---- arithmetic; every result is a new number ----
  static TBigInteger Add(const TBigInteger& a, const TBigInteger& b);
  static TBigInteger Subtract(const TBigInteger& a, const TBigInteger& b);
  static TBigInteger Negate(const TBigInteger& a);
  static TBigInteger Multiply(const TBigInteger& a, const TBigInteger& b);
  static TBigInteger MultiplyInt(const TBigInteger& a, int64_t n);
  // Truncates toward zero.
  static TBigInteger Divide(const TBigInteger& a, const TBigInteger& b);
  // The least non-negative residue modulo |m|.
  static TBigInteger Modulo(const TBigInteger& a, const TBigInteger& m);
  static TBigInteger ModInverse(const TBigInteger& a, const TBigInteger& m);
  static TBigInteger ModPow(const TBigInteger& base, const TBigInteger& exponent, const TBigInteger& m);
  // BarrettReduce(a * b, m); m must be prepared.
  static TBigInteger MulMod(const TBigInteger& a, const TBigInteger& b, const TBigInteger& m);
  // Computes and caches m's Barrett data once; safe from several threads.
  static void PrepareBarrett(const TBigInteger& m);
  // x mod m for 0 <= x < 2^(64k), k the word count of m; m must be prepared.
  static TBigInteger BarrettReduce(const TBigInteger& x, const TBigInteger& m);
  static TBigInteger ShiftLeft(const TBigInteger& a, int32_t n);
  // Arithmetic shift: floor(a / 2^n).
  static TBigInteger ShiftRight(const TBigInteger& a, int32_t n);

  // ---- queries ----
  static bool IsNegative(const TBigInteger& a);
  static bool IsZeroOrNegative(const TBigInteger& a);
  static bool IsOdd(const TBigInteger& a);
  static int32_t LowLimb(const TBigInteger& a);
  static int TestBit(const TBigInteger& a, int32_t n);
  // Significant bits; raises seNegativeUnderflow for a negative number.
  static int32_t BitLength(const TBigInteger& a);
  static bool IsEqual(const TBigInteger& a, const TBigInteger* b);
  static bool IsEqual(const TBigInteger& a, const TBigInteger& b) { return IsEqual(a, &b); }
  static bool IsGreater(const TBigInteger& a, const TBigInteger& b);
  static bool IsLess(const TBigInteger& a, const TBigInteger& b);
  static bool IsGreaterOrEqual(const TBigInteger& a, const TBigInteger& b);

  // ---- conversions ----
  // Length -1: the minimal length (one zero byte for zero); Length >= 1: exactly that many bytes,
  // zero-padded on the left.
  static void ToBytes(const TBigInteger& a, TBytes& bytes, int32_t length);
  static std::string ToRadixString(const TBigInteger& a, int radix);
  std::string ToString() const { return ToRadixString(*this, 10); }
  void Assign(const TBigInteger& source);
  static void SetZero(TBigInteger& a);
  // Drops zero top words of a non-negative number.
  static void Normalize(TBigInteger& a);

  // ---- fixed-width residues, for arithmetic that keeps its values in word arrays ----
  // The value of a non-negative a in exactly n words (zero-padded); false when a is negative or
  // needs more than n words.
  static bool GetWords(const TBigInteger& a, uint32_t* words, size_t n);
  // Makes a the non-negative number given by n words, reusing a's storage where it can.
  static void SetWords(TBigInteger& a, const uint32_t* words, size_t n);
  // r = a * b mod m over n words each, n at least the word count of m and a, b below m; r may be
  // a or b. m must be prepared (PrepareBarrett).
  static void MulModWords(const uint32_t* a, const uint32_t* b, uint32_t* r, size_t n, const TBigInteger& m);
  // The width of a prepared modulus in 64-bit digits (least significant first) for MulModDigits;
  // 0 when m is not prepared or too long for that form (above 576 bits).
  static size_t ModulusDigits(const TBigInteger& m);
  // r = a * b mod m over ModulusDigits(m) digits each, a and b below m; r may be a or b.
  static void MulModDigits(const uint64_t* a, const uint64_t* b, uint64_t* r, const TBigInteger& m);

  const TBigIntegerLimbs& Limbs() const { return Limbs_; }
  int32_t Count() const { return Count_; }

  // The cached reduction data of a modulus (opaque).
  struct TBarrettData;

private:
  friend struct TBigIntegerAccess;

  TBigIntegerLimbs Limbs_;
  int32_t Count_ = 0;
  // Guards the creation of the Barrett data when several computations share one modulus.
  mutable std::mutex Lock_;
  mutable std::atomic<bool> BarrettReady_{false};
  mutable std::shared_ptr<const TBarrettData> Barrett_;
};
