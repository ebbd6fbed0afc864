/*
 * Computes base^exponent modulo an odd modulus on numbers scaled by R = 2^(64 n), n being the word
 * count of the modulus, which replaces long division by word products and shifts.
 * MontgomeryPowPublic checks its input, gets the constants from Context, scales the base with R2,
 * runs one of two exponent scans over Square and Multiply, and unscales by multiplying with 1.
 * Both products build a double-length value in the caller's scratch buffer, which Reduce folds
 * back below the modulus. The cache in Context is the only state shared between calls and is
 * guarded by its own lock.
 */
#include "Corvane.Crypto.MontgomeryPow.h"

#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "Corvane.Crypto.BigInteger.h"

namespace {

using u128 = unsigned __int128;
using TWords = std::vector<uint64_t>;

// Least significant word first, exactly n words; false when the value needs more.
bool BytesToWords(const TBytes& bytes, TWords& out, size_t n)
{
  // The input is big-endian, so the last byte has significance 0: in 01 02 03 the 01 lands at bit
  // 16 of word 0. Zero bytes are skipped before the range test, so leading zeros beyond n words do
  // no harm.
  out.assign(n, 0);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t pos = bytes.size() - 1 - i;  // byte significance
    if (bytes[i] == 0)
      continue;
    if (pos / 8 >= n)
      return false;
    out[pos / 8] |= uint64_t(bytes[i]) << (8 * (pos % 8));
  }
  return true;
}

struct TMontgomery {
  TBytes Key;  // the modulus without leading zeros
  size_t N = 0;
  TWords M, R2, One;
  // -m^-1 modulo 2^64, the factor that lets Reduce clear one word per step.
  uint64_t Inv = 0;
};

int Compare(const uint64_t* a, const uint64_t* b, size_t n)
{
  for (size_t i = n; i-- > 0;)
    if (a[i] != b[i])
      return a[i] < b[i] ? -1 : 1;
  return 0;
}

void SubtractInPlace(uint64_t* a, const uint64_t* b, size_t n)
{
  uint64_t borrow = 0;
  for (size_t i = 0; i < n; ++i) {
    const u128 d = u128(a[i]) - b[i] - borrow;
    a[i] = static_cast<uint64_t>(d);
    borrow = static_cast<uint64_t>(d >> 64) & 1;
  }
}

// r = t / R mod m for the 2n+1 words of t (t below m R); t is used up.
void Reduce(const TMontgomery& c, uint64_t* t, uint64_t* r)
{
  const size_t n = c.N;
  const uint64_t* m = c.M.data();
  for (size_t i = 0; i < n; ++i) {
    // u makes t[i] + u m[0] divisible by 2^64, so each pass zeroes one low word; after n passes
    // the upper words hold the value divided by R.
    const uint64_t u = t[i] * c.Inv;
    uint64_t carry = 0;
    uint64_t* row = t + i;
    for (size_t j = 0; j < n; ++j) {
      const u128 v = u128(u) * m[j] + row[j] + carry;
      row[j] = static_cast<uint64_t>(v);
      carry = static_cast<uint64_t>(v >> 64);
    }
    for (size_t k = i + n; carry && k <= 2 * n; ++k) {
      const u128 v = u128(t[k]) + carry;
      t[k] = static_cast<uint64_t>(v);
      carry = static_cast<uint64_t>(v >> 64);
    }
  }
  uint64_t* hi = t + n;
  // The value is below 2m here, so one subtraction is enough. A set top word means it exceeds m
  // even when the lower n words alone compare smaller.
  if (hi[n] != 0 || Compare(hi, m, n) >= 0)
    SubtractInPlace(hi, m, n);  // below m afterwards: the top word goes
  std::memcpy(r, hi, n * sizeof(uint64_t));
}

void Multiply(const TMontgomery& c, const uint64_t* a, const uint64_t* b, uint64_t* r, uint64_t* t)
{
  // r is written only at the end, by Reduce, so it may be the same array as a or b; t needs 2n + 1
  // words and must overlap neither.
  const size_t n = c.N;
  std::memset(t, 0, (2 * n + 1) * sizeof(uint64_t));
  for (size_t i = 0; i < n; ++i) {
    const uint64_t ai = a[i];
    uint64_t carry = 0;
    uint64_t* row = t + i;
    for (size_t j = 0; j < n; ++j) {
      const u128 v = u128(ai) * b[j] + row[j] + carry;
      row[j] = static_cast<uint64_t>(v);
      carry = static_cast<uint64_t>(v >> 64);
    }
    row[n] = carry;
  }
  Reduce(c, t, r);
}

// The cross products once, doubled, then the squares of the words.
void Square(const TMontgomery& c, const uint64_t* a, uint64_t* r, uint64_t* t)
{
  const size_t n = c.N;
  std::memset(t, 0, (2 * n + 1) * sizeof(uint64_t));
  for (size_t i = 0; i + 1 < n; ++i) {
    const uint64_t ai = a[i];
    uint64_t carry = 0;
    uint64_t* row = t + i;
    for (size_t j = i + 1; j < n; ++j) {
      const u128 v = u128(ai) * a[j] + row[j] + carry;
      row[j] = static_cast<uint64_t>(v);
      carry = static_cast<uint64_t>(v >> 64);
    }
    row[n] = carry;
  }
  // Doubling loses no bit: twice the cross products is at most a^2, which fits in 2n words.
  uint64_t top = 0;
  for (size_t k = 0; k < 2 * n; ++k) {
    const uint64_t w = t[k];
    t[k] = (w << 1) | top;
    top = w >> 63;
  }
  uint64_t carry = 0;
  for (size_t i = 0; i < n; ++i) {
    const u128 sq = u128(a[i]) * a[i];
    u128 v = u128(t[2 * i]) + static_cast<uint64_t>(sq) + carry;
    t[2 * i] = static_cast<uint64_t>(v);
    v = u128(t[2 * i + 1]) + static_cast<uint64_t>(sq >> 64) + static_cast<uint64_t>(v >> 64);
    t[2 * i + 1] = static_cast<uint64_t>(v);
    carry = static_cast<uint64_t>(v >> 64);
  }
  t[2 * n] = carry;
  Reduce(c, t, r);
}

// The reduction data of a modulus, from a small cache of the last ones used.
std::shared_ptr<const TMontgomery> Context(const TBytes& modulus)
{
  static std::mutex lock;
  static std::list<std::shared_ptr<const TMontgomery>> cache;
  {
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
      if ((*it)->Key == modulus) {
        auto found = *it;
        // A hit moves to the front, so the entry dropped from the back is the least recently used
        // one.
        cache.splice(cache.begin(), cache, it);
        return found;
      }
    }
  }
  // Built outside the lock, so that a slow setup does not hold up other callers. Two threads that
  // miss on the same modulus each add an entry, which costs only a slot.
  auto c = std::make_shared<TMontgomery>();
  c->Key = modulus;
  c->N = (modulus.size() + 7) / 8;
  BytesToWords(modulus, c->M, c->N);
  c->Inv = CryptoMontgomeryWordInverse(c->M[0]);
  // R mod m and R^2 mod m with R = 2^(64 n).
  const TBigInteger m = TBigInteger::CreateFromBytes(modulus);
  const TBigInteger one = TBigInteger::CreateFromInt64(1);
  const int32_t bits = int32_t(64 * c->N);
  TBytes bytes;
  TBigInteger::ToBytes(TBigInteger::Modulo(TBigInteger::ShiftLeft(one, bits), m), bytes, -1);
  BytesToWords(bytes, c->One, c->N);
  TBigInteger::ToBytes(TBigInteger::Modulo(TBigInteger::ShiftLeft(one, 2 * bits), m), bytes, -1);
  BytesToWords(bytes, c->R2, c->N);
  std::lock_guard<std::mutex> guard(lock);
  cache.push_front(c);
  // Callers hold a shared_ptr, so dropping an entry does not take it away from a running
  // exponentiation.
  if (cache.size() > 8)
    cache.pop_back();
  return c;
}

}  // namespace

bool MontgomeryPowPublic(const TBytes& base, const TBytes& exponent, const TBytes& modulus, TBytes& result)
{
  size_t start = 0;
  while (start < modulus.size() && modulus[start] == 0)
    ++start;
  // The size test comes first, so back() is not read on an empty string. An even modulus has no
  // inverse modulo 2^64, which Reduce depends on.
  if (modulus.size() - start < 2 || (modulus.back() & 1) == 0)
    return false;
  size_t eStart = 0;
  while (eStart < exponent.size() && exponent[eStart] == 0)
    ++eStart;
  if (eStart == exponent.size())
    return false;
  const TBytes key(modulus.begin() + static_cast<ptrdiff_t>(start), modulus.end());
  const auto c = Context(key);
  const size_t n = c->N;
  TWords b;
  if (!BytesToWords(base, b, n) || Compare(b.data(), c->M.data(), n) >= 0)
    return false;

  std::vector<uint64_t> scratch(2 * n + 2), x(n), acc(n);
  uint64_t* t = scratch.data();
  Multiply(*c, b.data(), c->R2.data(), x.data(), t);  // base in Montgomery form
  const size_t eBits = 8 * (exponent.size() - eStart);
  auto bit = [&](size_t i) {  // bit i of the exponent, 0 the least significant
    return (exponent[exponent.size() - 1 - i / 8] >> (i % 8)) & 1;
  };
  if (eBits <= 64) {
    // Short exponents (RSA's 65537): square and multiply.
    acc = x;
    // The leading byte is non-zero, so a set bit is found. For 65537 the bytes 01 00 01 give eBits
    // = 24 and top = 16: sixteen squarings and one multiplication, at bit 0.
    size_t top = eBits - 1;
    while (!bit(top))
      --top;
    for (size_t i = top; i-- > 0;) {
      Square(*c, acc.data(), acc.data(), t);
      if (bit(i))
        Multiply(*c, acc.data(), x.data(), acc.data(), t);
    }
  } else {
    // Four bits at a time over a table of the first sixteen powers.
    std::vector<uint64_t> table(16 * n);
    std::memcpy(&table[0], c->One.data(), n * sizeof(uint64_t));
    std::memcpy(&table[n], x.data(), n * sizeof(uint64_t));
    for (size_t i = 2; i < 16; ++i)
      Multiply(*c, &table[(i - 1) * n], x.data(), &table[i * n], t);
    acc = c->One;
    const size_t digits = (eBits + 3) / 4;
    for (size_t d = digits; d-- > 0;) {
      for (int k = 0; k < 4; ++k)
        Square(*c, acc.data(), acc.data(), t);
      unsigned digit = 0;
      for (int k = 3; k >= 0; --k)
        digit = (digit << 1) | (4 * d + size_t(k) < eBits ? unsigned(bit(4 * d + size_t(k))) : 0u);
      if (digit)
        Multiply(*c, acc.data(), &table[digit * n], acc.data(), t);
    }
  }
  // Out of Montgomery form: multiply by 1.
  TWords one(n, 0);
  one[0] = 1;
  Multiply(*c, acc.data(), one.data(), acc.data(), t);
  // The result keeps the length of the modulus as passed, leading zeros included; bytes beyond the
  // n words stay 0.
  result.assign(modulus.size(), 0);
  for (size_t i = 0; i < modulus.size(); ++i) {
    const size_t pos = modulus.size() - 1 - i;
    if (pos / 8 < n)
      result[i] = static_cast<uint8_t>(acc[pos / 8] >> (8 * (pos % 8)));
  }
  return true;
}
