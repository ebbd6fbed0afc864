#include "Corvane.Crypto.BigInteger.h"

#include <algorithm>
#include <cctype>

#include "Corvane.Crypto.Support.h"

// The arithmetic works on magnitudes: word vectors without sign, least significant word first,
// without zero top words (zero is the empty vector). A number is turned into sign and magnitude
// on the way in and back into the two's-complement form on the way out.

namespace {

using TMag = TBigIntegerLimbs;

constexpr uint32_t SignWordNegative = 0xFFFFFFFFu;
const char kDigitChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

[[noreturn]] void Fail(TCorvaneCryptoErrorCode code) { throw ECorvaneCryptoError(code); }

void Trim(TMag& m)
{
  while (!m.empty() && m.back() == 0)
    m.pop_back();
}

int MagCompare(const TMag& a, const TMag& b)
{
  if (a.size() != b.size())
    return a.size() < b.size() ? -1 : 1;
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i])
      return a[i] < b[i] ? -1 : 1;
  return 0;
}

TMag MagAdd(const TMag& a, const TMag& b)
{
  const TMag& longer = a.size() >= b.size() ? a : b;
  const TMag& shorter = a.size() >= b.size() ? b : a;
  TMag r(longer.size() + 1);
  uint64_t carry = 0;
  for (size_t i = 0; i < longer.size(); ++i) {
    uint64_t s = uint64_t(longer[i]) + (i < shorter.size() ? shorter[i] : 0) + carry;
    r[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  r[longer.size()] = static_cast<uint32_t>(carry);
  Trim(r);
  return r;
}

// a - b for a >= b.
TMag MagSub(const TMag& a, const TMag& b)
{
  TMag r(a.size());
  int64_t borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int64_t d = int64_t(a[i]) - (i < b.size() ? int64_t(b[i]) : 0) - borrow;
    borrow = d < 0 ? 1 : 0;
    r[i] = static_cast<uint32_t>(d);
  }
  Trim(r);
  return r;
}

// Schoolbook product, one row per word of the first operand, zero rows skipped.
TMag MagMul(const TMag& a, const TMag& b)
{
  if (a.empty() || b.empty())
    return {};
  TMag r(a.size() + b.size(), 0);
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == 0)
      continue;
    uint64_t carry = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      uint64_t t = uint64_t(a[i]) * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    r[i + b.size()] = static_cast<uint32_t>(carry);
  }
  Trim(r);
  return r;
}

// Only the low `words` words of a * b.
TMag MagMulLow(const TMag& a, const TMag& b, size_t words)
{
  TMag r(words, 0);
  for (size_t i = 0; i < a.size() && i < words; ++i) {
    if (a[i] == 0)
      continue;
    uint64_t carry = 0;
    for (size_t j = 0; j < b.size() && i + j < words; ++j) {
      uint64_t t = uint64_t(a[i]) * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (i + b.size() < words)
      r[i + b.size()] = static_cast<uint32_t>(carry);
  }
  Trim(r);
  return r;
}

uint32_t MagDivSmall(const TMag& a, uint32_t d, TMag& q)
{
  q.assign(a.size(), 0);
  uint64_t rem = 0;
  for (size_t i = a.size(); i-- > 0;) {
    uint64_t cur = (rem << 32) | a[i];
    q[i] = static_cast<uint32_t>(cur / d);
    rem = cur % d;
  }
  Trim(q);
  return static_cast<uint32_t>(rem);
}

void MagMulAddSmall(TMag& a, uint32_t mul, uint32_t add)
{
  uint64_t carry = add;
  for (auto& w : a) {
    uint64_t t = uint64_t(w) * mul + carry;
    w = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  if (carry)
    a.push_back(static_cast<uint32_t>(carry));
}

TMag MagShl(const TMag& a, uint32_t n)
{
  if (a.empty())
    return {};
  const size_t words = n / 32, bits = n % 32;
  TMag r(a.size() + words + 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    uint64_t v = uint64_t(a[i]) << bits;
    r[i + words] |= static_cast<uint32_t>(v);
    r[i + words + 1] |= static_cast<uint32_t>(v >> 32);
  }
  Trim(r);
  return r;
}

TMag MagShr(const TMag& a, uint32_t n)
{
  const size_t words = n / 32, bits = n % 32;
  if (words >= a.size())
    return {};
  TMag r(a.size() - words);
  for (size_t i = 0; i < r.size(); ++i) {
    uint64_t v = a[i + words];
    if (i + words + 1 < a.size())
      v |= uint64_t(a[i + words + 1]) << 32;
    r[i] = static_cast<uint32_t>(v >> bits);
  }
  Trim(r);
  return r;
}

// Knuth's Algorithm D for u (m words) by v (n >= 2 words, top word non-zero, u >= v) in caller
// buffers: vn holds n words and un m + 1 words of scratch; q receives m - n + 1 words and r, when
// given, the n words of the remainder.
void KnuthDivide(const uint32_t* u, size_t m, const uint32_t* v, size_t n, uint32_t* vn, uint32_t* un, uint32_t* q,
                 uint32_t* r)
{
  const int s = __builtin_clz(v[n - 1]);
  for (size_t i = n - 1; i > 0; --i)
    vn[i] = (v[i] << s) | (s ? static_cast<uint32_t>(uint64_t(v[i - 1]) >> (32 - s)) : 0);
  vn[0] = v[0] << s;
  un[m] = s ? static_cast<uint32_t>(uint64_t(u[m - 1]) >> (32 - s)) : 0;
  for (size_t i = m - 1; i > 0; --i)
    un[i] = (u[i] << s) | (s ? static_cast<uint32_t>(uint64_t(u[i - 1]) >> (32 - s)) : 0);
  un[0] = u[0] << s;

  constexpr uint64_t Base = uint64_t(1) << 32;
  for (size_t j = m - n + 1; j-- > 0;) {
    const uint64_t num = (uint64_t(un[j + n]) << 32) | un[j + n - 1];
    uint64_t qhat = num / vn[n - 1];
    uint64_t rhat = num % vn[n - 1];
    while (qhat >= Base || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
      --qhat;
      rhat += vn[n - 1];
      if (rhat >= Base)
        break;
    }
    // Multiply and subtract; a negative window means q-hat was still one too large.
    int64_t k = 0, t;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t p = qhat * vn[i];
      t = int64_t(un[i + j]) - k - int64_t(p & 0xFFFFFFFFu);
      un[i + j] = static_cast<uint32_t>(t);
      k = int64_t(p >> 32) - (t >> 32);
    }
    t = int64_t(un[j + n]) - k;
    un[j + n] = static_cast<uint32_t>(t);
    if (t < 0) {
      --qhat;
      uint64_t c = 0;
      for (size_t i = 0; i < n; ++i) {
        const uint64_t sum = uint64_t(un[i + j]) + vn[i] + c;
        un[i + j] = static_cast<uint32_t>(sum);
        c = sum >> 32;
      }
      un[j + n] = static_cast<uint32_t>(un[j + n] + c);
    }
    q[j] = static_cast<uint32_t>(qhat);
  }
  if (r)
    for (size_t i = 0; i < n; ++i)
      r[i] = (un[i] >> s) | (s ? static_cast<uint32_t>(uint64_t(un[i + 1]) << (32 - s)) : 0);
}

// Quotient and remainder of magnitudes, the divisor non-zero: a single-word divisor divides word by
// word; a longer one runs Knuth's Algorithm D on 32-bit digits.
void MagDivMod(const TMag& u, const TMag& v, TMag* quotient, TMag* remainder)
{
  if (MagCompare(u, v) < 0) {
    if (quotient)
      quotient->clear();
    if (remainder)
      *remainder = u;
    return;
  }
  const size_t n = v.size(), m = u.size();
  if (n == 1) {
    TMag q;
    uint32_t r = MagDivSmall(u, v[0], q);
    if (quotient)
      *quotient = std::move(q);
    if (remainder) {
      remainder->assign(1, r);
      Trim(*remainder);
    }
    return;
  }
  TMag vn(n), un(m + 1), q(m - n + 1, 0), r(remainder ? n : 0);
  KnuthDivide(u.data(), m, v.data(), n, vn.data(), un.data(), q.data(), remainder ? r.data() : nullptr);
  if (quotient) {
    Trim(q);
    *quotient = std::move(q);
  }
  if (remainder) {
    Trim(r);
    *remainder = std::move(r);
  }
}

}  // namespace

// ---- sign and magnitude of a number ----

struct TBigInteger::TBarrettData {
  TMag Modulus;
  TMag Mu;  // floor(2^(64k) / m)
  size_t K;
  // The same reduction on 64-bit digits for the fixed-width products of the curve code (K64 = 0
  // when the modulus is too long for it): mu64 = floor(2^(128 K64) / m).
  size_t K64 = 0;
  std::vector<uint64_t> Modulus64, Mu64;
};

namespace {

struct TSigned {
  bool Negative = false;
  TMag Mag;
};

TSigned SignedOf(const TBigInteger& a)
{
  TSigned r;
  const auto& limbs = a.Limbs();
  const size_t count = static_cast<size_t>(a.Count());
  if (count == 0)
    return r;
  r.Mag.assign(limbs.begin(), limbs.begin() + static_cast<std::ptrdiff_t>(count));
  if (TBigInteger::IsNegative(a)) {
    r.Negative = true;
    uint64_t carry = 1;
    for (auto& w : r.Mag) {
      uint64_t t = uint64_t(static_cast<uint32_t>(~w)) + carry;
      w = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry)
      r.Mag.push_back(static_cast<uint32_t>(carry));
  }
  Trim(r.Mag);
  if (r.Mag.empty())
    r.Negative = false;
  return r;
}

}  // namespace


// ---- lifecycle ----

TBigInteger::TBigInteger() = default;

TBigInteger::~TBigInteger() = default;  // the allocator wipes the words

TBigInteger::TBigInteger(const TBigInteger& source) : Limbs_(source.Limbs_), Count_(source.Count_) {}

TBigInteger::TBigInteger(TBigInteger&& source) noexcept : Limbs_(std::move(source.Limbs_)), Count_(source.Count_)
{
  source.Count_ = 0;
  source.Limbs_.clear();
}

TBigInteger& TBigInteger::operator=(const TBigInteger& source)
{
  if (this != &source)
    Assign(source);
  return *this;
}

TBigInteger& TBigInteger::operator=(TBigInteger&& source) noexcept
{
  if (this != &source) {
    Limbs_ = std::move(source.Limbs_);
    Count_ = source.Count_;
    source.Count_ = 0;
    source.Limbs_.clear();
    std::lock_guard<std::mutex> guard(Lock_);
    BarrettReady_.store(false, std::memory_order_release);
    Barrett_.reset();
  }
  return *this;
}

void TBigInteger::Assign(const TBigInteger& source)
{
  TBigIntegerLimbs copy = source.Limbs_;
  Limbs_.swap(copy);
  Count_ = source.Count_;
  // A changed value must not keep the reduction data of the old one.
  std::lock_guard<std::mutex> guard(Lock_);
  BarrettReady_.store(false, std::memory_order_release);
  Barrett_.reset();
}

// The arithmetic's way into a number's private words.
struct TBigIntegerAccess {
  static TBigInteger FromWords(TBigIntegerLimbs limbs, int32_t count)
  {
    TBigInteger r;
    r.Limbs_ = std::move(limbs);
    r.Count_ = count;
    return r;
  }
  static TBigIntegerLimbs& Limbs(TBigInteger& a) { return a.Limbs_; }
  static int32_t& Count(TBigInteger& a) { return a.Count_; }
  static std::shared_ptr<const TBigInteger::TBarrettData> Barrett(const TBigInteger& m)
  {
    if (!m.BarrettReady_.load(std::memory_order_acquire))
      return nullptr;
    std::lock_guard<std::mutex> guard(m.Lock_);
    return m.Barrett_;
  }
  // The reduction data without taking the lock or a reference: they are written once before
  // BarrettReady_ is published and only replaced together with the value itself.
  static const TBigInteger::TBarrettData* BarrettData(const TBigInteger& m)
  {
    return m.BarrettReady_.load(std::memory_order_acquire) ? m.Barrett_.get() : nullptr;
  }
  static void PrepareBarrett(const TBigInteger& m);
};

namespace {

// The two's-complement form of sign and magnitude: the value words, then the sign word.
TBigInteger FromSigned(bool negative, TMag mag)
{
  Trim(mag);
  if (mag.empty())
    return TBigIntegerAccess::FromWords(TMag{0, 0}, 1);
  const auto n = static_cast<int32_t>(mag.size());
  if (negative) {
    uint64_t carry = 1;
    for (auto& w : mag) {
      uint64_t t = uint64_t(static_cast<uint32_t>(~w)) + carry;
      w = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
  }
  mag.push_back(negative ? SignWordNegative : 0);
  return TBigIntegerAccess::FromWords(std::move(mag), n);
}

TBigInteger FromSigned(const TSigned& s) { return FromSigned(s.Negative, s.Mag); }

// Magnitude and sign of a sum a + (negateB ? -b : b).
TSigned SignedAdd(const TSigned& a, const TSigned& b, bool negateB)
{
  const bool bNeg = negateB ? !b.Negative && !b.Mag.empty() : b.Negative;
  TSigned r;
  if (a.Negative == bNeg) {
    r.Mag = MagAdd(a.Mag, b.Mag);
    r.Negative = a.Negative;
  } else if (MagCompare(a.Mag, b.Mag) >= 0) {
    r.Mag = MagSub(a.Mag, b.Mag);
    r.Negative = a.Negative;
  } else {
    r.Mag = MagSub(b.Mag, a.Mag);
    r.Negative = bNeg;
  }
  if (r.Mag.empty())
    r.Negative = false;
  return r;
}

// Barrett reduction of a magnitude below 2^(64k); larger inputs take the long division.
TMag BarrettReduceMag(const TMag& x, const TBigInteger::TBarrettData& d)
{
  const size_t k = d.K;
  if (x.size() > 2 * k) {
    TMag r;
    MagDivMod(x, d.Modulus, nullptr, &r);
    return r;
  }
  if (MagCompare(x, d.Modulus) < 0)
    return x;
  const TMag q1 = MagShr(x, static_cast<uint32_t>(32 * (k - 1)));
  const TMag q3 = MagShr(MagMul(q1, d.Mu), static_cast<uint32_t>(32 * (k + 1)));
  TMag r1(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(std::min(x.size(), k + 1)));
  Trim(r1);
  const TMag r2 = MagMulLow(q3, d.Modulus, k + 1);
  TMag r;
  if (MagCompare(r1, r2) >= 0) {
    r = MagSub(r1, r2);
  } else {
    TMag big(k + 2, 0);
    big[k + 1] = 1;
    r = MagSub(MagAdd(r1, big), r2);
  }
  while (MagCompare(r, d.Modulus) >= 0)
    r = MagSub(r, d.Modulus);
  return r;
}

// ---- the hot paths of the curve arithmetic: non-negative operands read in place, products and
// reductions in fixed stack buffers, one allocation for the result ----

// Moduli up to this many words (2304 bits) are reduced without heap buffers.
constexpr size_t FastWords = 72;

// The value words of a non-negative number, read in place; zero top words are skipped.
struct TView {
  const uint32_t* W = nullptr;
  size_t N = 0;
};

bool ViewOf(const TBigInteger& a, TView& v)
{
  if (TBigInteger::IsNegative(a))
    return false;
  size_t n = a.Count() > 0 ? static_cast<size_t>(a.Count()) : 0;
  const uint32_t* w = a.Limbs().data();
  while (n > 0 && w[n - 1] == 0)
    --n;
  v.W = w;
  v.N = n;
  return true;
}

size_t TrimWords(const uint32_t* w, size_t n)
{
  while (n > 0 && w[n - 1] == 0)
    --n;
  return n;
}

int CompareWords(const uint32_t* a, size_t na, const uint32_t* b, size_t nb)
{
  if (na != nb)
    return na < nb ? -1 : 1;
  for (size_t i = na; i-- > 0;)
    if (a[i] != b[i])
      return a[i] < b[i] ? -1 : 1;
  return 0;
}

// A non-negative number from trimmed words: the words and the sign word 0.
TBigInteger FromWords(const uint32_t* w, size_t n)
{
  if (n == 0)
    return TBigIntegerAccess::FromWords(TMag{0, 0}, 1);
  TMag mag(n + 1);
  std::copy(w, w + n, mag.begin());
  mag[n] = 0;
  return TBigIntegerAccess::FromWords(std::move(mag), static_cast<int32_t>(n));
}

// r[0 .. na+nb) = a * b; zero rows of a skipped.
void MulWords(const uint32_t* a, size_t na, const uint32_t* b, size_t nb, uint32_t* r)
{
  std::fill(r, r + na + nb, 0u);
  for (size_t i = 0; i < na; ++i) {
    const uint64_t ai = a[i];
    if (ai == 0)
      continue;
    uint64_t carry = 0;
    for (size_t j = 0; j < nb; ++j) {
      const uint64_t t = ai * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    r[i + nb] = static_cast<uint32_t>(carry);
  }
}

// a -= b over n words (b has nb <= n words); returns the final borrow.
uint32_t SubWordsInPlace(uint32_t* a, size_t n, const uint32_t* b, size_t nb)
{
  uint64_t borrow = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t d = uint64_t(a[i]) - (i < nb ? b[i] : 0) - borrow;
    a[i] = static_cast<uint32_t>(d);
    borrow = (d >> 32) & 1;
  }
  return static_cast<uint32_t>(borrow);
}

// Barrett reduction of x (nx <= 2k trimmed words) into r (at least k+1 words); returns the trimmed
// word count of the result, which is below the modulus.
size_t BarrettWords(const uint32_t* x, size_t nx, const TBigInteger::TBarrettData& d, uint32_t* r)
{
  const size_t k = d.K;
  const uint32_t* m = d.Modulus.data();
  if (CompareWords(x, nx, m, k) < 0) {
    std::copy(x, x + nx, r);
    return nx;
  }
  // q3 = floor(floor(x / b^(k-1)) * mu / b^(k+1))
  const size_t n1 = nx - (k - 1);
  const size_t nmu = d.Mu.size();
  uint32_t q2[2 * FastWords + 4];
  MulWords(x + (k - 1), n1, d.Mu.data(), nmu, q2);
  const size_t n2 = n1 + nmu;
  const uint32_t* q3 = q2 + (k + 1);
  const size_t n3 = n2 > k + 1 ? TrimWords(q3, n2 - (k + 1)) : 0;
  // r = (x - q3 * m) mod b^(k+1), then at most a few subtractions of m.
  const size_t w = k + 1;
  std::fill(r, r + w, 0u);
  std::copy(x, x + std::min(nx, w), r);
  uint32_t r2[FastWords + 1];
  std::fill(r2, r2 + w, 0u);
  for (size_t i = 0; i < n3 && i < w; ++i) {
    const uint64_t qi = q3[i];
    if (qi == 0)
      continue;
    uint64_t carry = 0;
    for (size_t j = 0; j < k && i + j < w; ++j) {
      const uint64_t t = qi * m[j] + r2[i + j] + carry;
      r2[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (i + k < w)
      r2[i + k] = static_cast<uint32_t>(carry);
  }
  SubWordsInPlace(r, w, r2, w);
  size_t n = TrimWords(r, w);
  while (CompareWords(r, n, m, k) >= 0) {
    SubWordsInPlace(r, n, m, k);
    n = TrimWords(r, n);
  }
  return n;
}

// Quotient and remainder of u (nu trimmed words) by v (nv trimmed words, non-zero) in caller
// buffers: q gets nu - nv + 1 words (when nu >= nv), r gets nv words; both zero-padded, not trimmed.
// The same single-word division and Algorithm D as MagDivMod, without heap buffers.
void DivModWords(const uint32_t* u, size_t nu, const uint32_t* v, size_t nv, uint32_t* q, uint32_t* r)
{
  if (CompareWords(u, nu, v, nv) < 0) {
    std::copy(u, u + nu, r);
    std::fill(r + nu, r + nv, 0u);
    if (nu >= nv)
      q[0] = 0;
    return;
  }
  if (nv == 1) {
    uint64_t rem = 0;
    for (size_t i = nu; i-- > 0;) {
      const uint64_t cur = (rem << 32) | u[i];
      q[i] = static_cast<uint32_t>(cur / v[0]);
      rem = cur % v[0];
    }
    r[0] = static_cast<uint32_t>(rem);
    return;
  }
  uint32_t vn[FastWords], un[FastWords + 2];
  KnuthDivide(u, nu, v, nv, vn, un, q, r);
}

// The extended Euclid of ModInverse for a non-negative a and m of at most FastWords words, in
// stack buffers. The coefficients alternate in sign and never exceed m in size, so only their
// magnitudes are kept: T(i+1) = T(i-1) + q(i) T(i). Returns false when gcd(a, m) is not 1.
bool ModInverseWords(const TView& a, const TView& m, uint32_t* result, size_t& count)
{
  const size_t n = m.N;
  uint32_t r0[FastWords], r1[FastWords], q[FastWords + 1], rem[FastWords];
  uint32_t t0[FastWords + 1] = {}, t1[FastWords + 1] = {}, t2[FastWords + 1];
  uint32_t scratch[FastWords + 1];
  std::copy(m.W, m.W + n, r0);
  size_t n0 = n;
  DivModWords(a.W, a.N, m.W, n, q, scratch);  // r1 = a mod m
  size_t n1 = TrimWords(scratch, n);
  std::copy(scratch, scratch + n1, r1);
  size_t nt0 = 0, nt1 = 1;
  t1[0] = 1;
  bool t1Negative = false;  // the sign of the coefficient in t1; t0 has the other one
  while (n1 != 0) {
    DivModWords(r0, n0, r1, n1, q, rem);
    const size_t nq = TrimWords(q, n0 - n1 + 1);
    // t2 = t0 + q * t1 (magnitudes; the size bound keeps it within n + 1 words)
    std::fill(t2, t2 + n + 1, 0u);
    std::copy(t0, t0 + nt0, t2);
    for (size_t i = 0; i < nq; ++i) {
      uint64_t carry = 0;
      for (size_t j = 0; j < nt1 && i + j <= n; ++j) {
        const uint64_t x = uint64_t(q[i]) * t1[j] + t2[i + j] + carry;
        t2[i + j] = static_cast<uint32_t>(x);
        carry = x >> 32;
      }
      for (size_t j = i + nt1; carry != 0 && j <= n; ++j) {
        const uint64_t x = uint64_t(t2[j]) + carry;
        t2[j] = static_cast<uint32_t>(x);
        carry = x >> 32;
      }
    }
    std::copy(r1, r1 + n1, r0);
    n0 = n1;
    n1 = TrimWords(rem, n1);
    std::copy(rem, rem + n1, r1);
    std::copy(t1, t1 + nt1, t0);
    std::fill(t0 + nt1, t0 + n + 1, 0u);
    nt0 = nt1;
    nt1 = TrimWords(t2, n + 1);
    std::copy(t2, t2 + n + 1, t1);
    t1Negative = !t1Negative;
  }
  if (!(n0 == 1 && r0[0] == 1))
    return false;
  // x = t0 mod m, taken from m when the coefficient is negative.
  const bool t0Negative = !t1Negative;
  DivModWords(t0, nt0, m.W, n, q, rem);
  size_t nx = TrimWords(rem, n);
  if (t0Negative && nx != 0) {
    std::copy(m.W, m.W + n, scratch);
    SubWordsInPlace(scratch, n, rem, nx);
    std::copy(scratch, scratch + n, rem);
    nx = TrimWords(rem, n);
  }
  std::copy(rem, rem + nx, result);
  count = nx;
  return true;
}

// ---- the fixed-width products of the curve code, on 64-bit digits ----

constexpr size_t Fast64Digits = 9;  // up to 576 bits (P-521)

std::vector<uint64_t> PackDigits(const TMag& w, size_t digits)
{
  std::vector<uint64_t> r(digits, 0);
  for (size_t i = 0; i < w.size() && i / 2 < digits; ++i)
    r[i / 2] |= uint64_t(w[i]) << (32 * (i % 2));
  return r;
}

// r = a * b mod m for a, b < m of k 64-bit digits; Barrett with base 2^64. The digit count is a
// constant of each instance so that the loops unroll.
template <size_t k>
void MulMod64(const uint64_t* a, const uint64_t* b, uint64_t* r, const TBigInteger::TBarrettData& d)
{
  using u128 = unsigned __int128;
  const uint64_t* m = d.Modulus64.data();
  const uint64_t* mu = d.Mu64.data();
  uint64_t x[2 * k];
  for (size_t i = 0; i < 2 * k; ++i)
    x[i] = 0;
  if (a == b) {
    // A square: the products below the diagonal once, doubled, then the squares of the digits.
    for (size_t i = 0; i < k; ++i) {
      uint64_t carry = 0;
      const uint64_t ai = a[i];
      for (size_t j = i + 1; j < k; ++j) {
        const u128 t = u128(ai) * a[j] + x[i + j] + carry;
        x[i + j] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
      }
      x[i + k] = carry;
    }
    for (size_t i = 2 * k; i-- > 1;)
      x[i] = (x[i] << 1) | (x[i - 1] >> 63);
    x[0] <<= 1;
    uint64_t carry = 0;
    for (size_t i = 0; i < k; ++i) {
      const u128 t = u128(a[i]) * a[i] + x[2 * i] + carry;
      x[2 * i] = static_cast<uint64_t>(t);
      const u128 u = u128(x[2 * i + 1]) + static_cast<uint64_t>(t >> 64);
      x[2 * i + 1] = static_cast<uint64_t>(u);
      carry = static_cast<uint64_t>(u >> 64);
    }
  } else {
    for (size_t i = 0; i < k; ++i) {
      uint64_t carry = 0;
      const uint64_t ai = a[i];
      for (size_t j = 0; j < k; ++j) {
        const u128 t = u128(ai) * b[j] + x[i + j] + carry;
        x[i + j] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
      }
      x[i + k] = carry;
    }
  }
  // q3 = floor(floor(x / b^(k-1)) * mu / b^(k+1)); q1 and mu have k+1 digits each. The partial
  // products below digit k-1 are left out: they lower q3 by at most one, which leaves x - q3 m
  // below 4m, still inside k+1 digits, and costs at most one more subtraction at the end.
  const uint64_t* q1 = x + (k - 1);
  uint64_t q2[2 * k + 2];
  for (size_t i = 0; i < 2 * k + 2; ++i)
    q2[i] = 0;
  for (size_t i = 0; i <= k; ++i) {
    uint64_t carry = 0;
    const uint64_t qi = q1[i];
    for (size_t j = i + 1 < k ? k - 1 - i : 0; j <= k; ++j) {
      const u128 t = u128(qi) * mu[j] + q2[i + j] + carry;
      q2[i + j] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    q2[i + k + 1] = carry;
  }
  const uint64_t* q3 = q2 + (k + 1);  // k+1 digits
  // r = (x - q3 * m) mod b^(k+1), below 4m; then the last subtractions of m.
  uint64_t r2[k + 1];
  for (size_t i = 0; i <= k; ++i)
    r2[i] = 0;
  for (size_t i = 0; i <= k; ++i) {
    uint64_t carry = 0;
    const uint64_t qi = q3[i];
    for (size_t j = 0; j < k && i + j <= k; ++j) {
      const u128 t = u128(qi) * m[j] + r2[i + j] + carry;
      r2[i + j] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    if (i + k <= k)
      r2[i + k] = carry;
  }
  uint64_t rr[k + 1];
  uint64_t borrow = 0;
  for (size_t i = 0; i <= k; ++i) {
    const u128 t = u128(x[i]) - r2[i] - borrow;
    rr[i] = static_cast<uint64_t>(t);
    borrow = static_cast<uint64_t>(t >> 64) & 1;
  }
  for (;;) {
    // rr >= m (m has k digits, rr k+1)?
    bool geq = rr[k] != 0;
    if (!geq) {
      geq = true;
      for (size_t i = k; i-- > 0;)
        if (rr[i] != m[i]) {
          geq = rr[i] > m[i];
          break;
        }
    }
    if (!geq)
      break;
    borrow = 0;
    for (size_t i = 0; i <= k; ++i) {
      const u128 t = u128(rr[i]) - (i < k ? m[i] : 0) - borrow;
      rr[i] = static_cast<uint64_t>(t);
      borrow = static_cast<uint64_t>(t >> 64) & 1;
    }
  }
  for (size_t i = 0; i < k; ++i)
    r[i] = rr[i];
}

void MulMod64(const uint64_t* a, const uint64_t* b, uint64_t* r, const TBigInteger::TBarrettData& d)
{
  switch (d.K64) {
    case 1: MulMod64<1>(a, b, r, d); break;
    case 2: MulMod64<2>(a, b, r, d); break;
    case 3: MulMod64<3>(a, b, r, d); break;
    case 4: MulMod64<4>(a, b, r, d); break;
    case 5: MulMod64<5>(a, b, r, d); break;
    case 6: MulMod64<6>(a, b, r, d); break;
    case 7: MulMod64<7>(a, b, r, d); break;
    case 8: MulMod64<8>(a, b, r, d); break;
    case 9: MulMod64<9>(a, b, r, d); break;
    default: Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  }
}

}  // namespace

// ---- constructors ----

TBigInteger TBigInteger::CreateFromInt64(int64_t value, bool isUnsigned)
{
  const bool negative = !isUnsigned && value < 0;
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (negative)
    magnitude = ~magnitude + 1;  // also right for -2^63
  TMag w{static_cast<uint32_t>(magnitude), static_cast<uint32_t>(magnitude >> 32), 0};
  const int32_t count = w[1] != 0 ? 2 : 1;
  if (negative) {
    uint64_t carry = 1;
    for (auto& x : w) {
      uint64_t t = uint64_t(static_cast<uint32_t>(~x)) + carry;
      x = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
  }
  return TBigIntegerAccess::FromWords(std::move(w), count);
}

TBigInteger TBigInteger::CreateCopy(const TBigInteger& source) { return TBigInteger(source); }

TBigInteger TBigInteger::CreateFromText(std::string_view text, int radix)
{
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32)
    ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
    --e;
  text = text.substr(b, e - b);
  if (radix < 2 || radix > 36)
    Fail(TCorvaneCryptoErrorCode::seInvalidIntegerRadix);
  if (text.empty() || text == "-")
    Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  bool negative = false;
  size_t i = 0;
  if (text[0] == '-') {
    negative = true;
    i = 1;
  }
  while (i < text.size() && text[i] == '0')
    ++i;
  TMag mag;
  for (; i < text.size(); ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'Z')
      digit = c - 'A' + 10;
    else
      Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
    if (digit >= radix)
      Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
    MagMulAddSmall(mag, static_cast<uint32_t>(radix), static_cast<uint32_t>(digit));
  }
  Trim(mag);
  // "-" followed by zeros only would read as a negative zero.
  if (negative && mag.empty())
    Fail(TCorvaneCryptoErrorCode::seNegativeUnderflow);
  return FromSigned(negative, std::move(mag));
}

TBigInteger TBigInteger::CreateFromBytes(const TBytes& bytes)
{
  return CreateFromBytes(bytes, 0, static_cast<int32_t>(bytes.size()));
}

TBigInteger TBigInteger::CreateFromBytes(const TBytes& bytes, int32_t offset, int32_t byteCount)
{
  const int64_t length = static_cast<int64_t>(bytes.size());
  if (offset < 0 || byteCount < 0 || offset > length || byteCount > length - offset)
    Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  TMag w(static_cast<size_t>((byteCount + 3) / 4) + 1, 0);
  for (int32_t i = 0; i < byteCount; ++i) {
    const int32_t fromEnd = byteCount - 1 - i;  // byte position counted from the least significant
    w[static_cast<size_t>(fromEnd / 4)] |= uint32_t(bytes[static_cast<size_t>(offset + i)]) << (8 * (fromEnd % 4));
  }
  Trim(w);
  return FromSigned(false, std::move(w));
}

// ---- arithmetic ----

TBigInteger TBigInteger::Add(const TBigInteger& a, const TBigInteger& b)
{
  TView x, y;
  if (ViewOf(a, x) && ViewOf(b, y)) {
    if (x.N < y.N)
      std::swap(x, y);
    TMag r(x.N + 2);
    uint64_t carry = 0;
    for (size_t i = 0; i < x.N; ++i) {
      const uint64_t t = uint64_t(x.W[i]) + (i < y.N ? y.W[i] : 0) + carry;
      r[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    r[x.N] = static_cast<uint32_t>(carry);
    const size_t n = carry ? x.N + 1 : TrimWords(r.data(), x.N);
    if (n == 0)
      return FromWords(nullptr, 0);
    r[n] = 0;
    r.resize(n + 1);
    return TBigIntegerAccess::FromWords(std::move(r), static_cast<int32_t>(n));
  }
  return FromSigned(SignedAdd(SignedOf(a), SignedOf(b), false));
}

TBigInteger TBigInteger::Subtract(const TBigInteger& a, const TBigInteger& b)
{
  TView x, y;
  if (ViewOf(a, x) && ViewOf(b, y) && CompareWords(x.W, x.N, y.W, y.N) >= 0) {
    TMag r(x.N + 1);
    std::copy(x.W, x.W + x.N, r.begin());
    SubWordsInPlace(r.data(), x.N, y.W, y.N);
    const size_t n = TrimWords(r.data(), x.N);
    if (n == 0)
      return FromWords(nullptr, 0);
    r[n] = 0;
    r.resize(n + 1);
    return TBigIntegerAccess::FromWords(std::move(r), static_cast<int32_t>(n));
  }
  return FromSigned(SignedAdd(SignedOf(a), SignedOf(b), true));
}

TBigInteger TBigInteger::Negate(const TBigInteger& a)
{
  TSigned s = SignedOf(a);
  return FromSigned(!s.Negative, std::move(s.Mag));
}

TBigInteger TBigInteger::Multiply(const TBigInteger& a, const TBigInteger& b)
{
  const TSigned x = SignedOf(a), y = SignedOf(b);
  return FromSigned(x.Negative != y.Negative, MagMul(x.Mag, y.Mag));
}

TBigInteger TBigInteger::MultiplyInt(const TBigInteger& a, int64_t n) { return Multiply(a, CreateFromInt64(n)); }

TBigInteger TBigInteger::Divide(const TBigInteger& a, const TBigInteger& b)
{
  const TSigned x = SignedOf(a), y = SignedOf(b);
  if (y.Mag.empty())
    Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  TMag q;
  MagDivMod(x.Mag, y.Mag, &q, nullptr);
  return FromSigned(x.Negative != y.Negative, std::move(q));
}

TBigInteger TBigInteger::Modulo(const TBigInteger& a, const TBigInteger& m)
{
  const TSigned x = SignedOf(a), y = SignedOf(m);
  if (y.Mag.empty())
    Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  TMag r;
  MagDivMod(x.Mag, y.Mag, nullptr, &r);
  if (x.Negative && !r.empty())
    r = MagSub(y.Mag, r);
  return FromSigned(false, std::move(r));
}

TBigInteger TBigInteger::ModInverse(const TBigInteger& a, const TBigInteger& m)
{
  const TSigned mod = SignedOf(m);
  const TSigned value = SignedOf(a);
  if (!value.Negative && value.Mag.size() == 1 && value.Mag[0] == 1)
    return CreateFromInt64(1);
  if (mod.Mag.empty())
    Fail(TCorvaneCryptoErrorCode::seValueHasNoInverse);
  TView va, vm;
  if (ViewOf(a, va) && ViewOf(m, vm) && va.N <= FastWords && vm.N <= FastWords) {
    uint32_t x[FastWords];
    size_t count = 0;
    if (!ModInverseWords(va, vm, x, count))
      Fail(TCorvaneCryptoErrorCode::seValueHasNoInverse);
    return FromWords(x, count);
  }
  // Extended Euclid on (m, a mod m), keeping the Bezout coefficient of a with its sign.
  TMag r0 = mod.Mag, r1;
  MagDivMod(value.Mag, mod.Mag, nullptr, &r1);
  if (value.Negative && !r1.empty())
    r1 = MagSub(mod.Mag, r1);
  TSigned t0, t1;
  t1.Mag = TMag{1};
  while (!r1.empty()) {
    TMag q, r;
    MagDivMod(r0, r1, &q, &r);
    TSigned qt{t1.Negative, MagMul(q, t1.Mag)};
    if (qt.Mag.empty())
      qt.Negative = false;
    TSigned t2 = SignedAdd(t0, qt, true);
    r0 = std::move(r1);
    r1 = std::move(r);
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  if (!(r0.size() == 1 && r0[0] == 1))
    Fail(TCorvaneCryptoErrorCode::seValueHasNoInverse);
  TMag x;
  MagDivMod(t0.Mag, mod.Mag, nullptr, &x);
  if (t0.Negative && !x.empty())
    x = MagSub(mod.Mag, x);
  return FromSigned(false, std::move(x));
}

void TBigIntegerAccess::PrepareBarrett(const TBigInteger& m)
{
  if (m.BarrettReady_.load(std::memory_order_acquire))
    return;
  std::lock_guard<std::mutex> guard(m.Lock_);
  if (m.BarrettReady_.load(std::memory_order_relaxed))
    return;
  TSigned s = SignedOf(m);
  if (s.Mag.empty())
    Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  auto data = std::make_shared<TBigInteger::TBarrettData>();
  data->K = s.Mag.size();
  data->Modulus = s.Mag;
  TMag power(2 * data->K + 1, 0);
  power.back() = 1;
  MagDivMod(power, s.Mag, &data->Mu, nullptr);
  const size_t k64 = (data->K + 1) / 2;
  if (k64 <= Fast64Digits) {
    TMag power64(4 * k64 + 1, 0), mu64;
    power64.back() = 1;
    MagDivMod(power64, s.Mag, &mu64, nullptr);
    // The reduction below takes a mu of at most k+1 digits, true unless m is a power of 2^64.
    if (mu64.size() <= 2 * (k64 + 1)) {
      data->K64 = k64;
      data->Modulus64 = PackDigits(s.Mag, k64);
      data->Mu64 = PackDigits(mu64, k64 + 1);
    }
  }
  m.Barrett_ = std::move(data);
  m.BarrettReady_.store(true, std::memory_order_release);
}

void TBigInteger::PrepareBarrett(const TBigInteger& m) { TBigIntegerAccess::PrepareBarrett(m); }

TBigInteger TBigInteger::BarrettReduce(const TBigInteger& x, const TBigInteger& m)
{
  const TBarrettData* d = TBigIntegerAccess::BarrettData(m);
  if (!d)
    Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  TView v;
  if (d->K <= FastWords && ViewOf(x, v) && v.N <= 2 * d->K) {
    uint32_t r[FastWords + 1];
    return FromWords(r, BarrettWords(v.W, v.N, *d, r));
  }
  const auto data = TBigIntegerAccess::Barrett(m);
  const TSigned s = SignedOf(x);
  if (s.Negative)
    return Modulo(x, m);
  return FromSigned(false, BarrettReduceMag(s.Mag, *data));
}

TBigInteger TBigInteger::MulMod(const TBigInteger& a, const TBigInteger& b, const TBigInteger& m)
{
  const TBarrettData* d = TBigIntegerAccess::BarrettData(m);
  if (!d)
    Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  TView x, y;
  if (d->K <= FastWords && ViewOf(a, x) && ViewOf(b, y) && x.N + y.N <= 2 * d->K) {
    uint32_t product[2 * FastWords], r[FastWords + 1];
    MulWords(x.W, x.N, y.W, y.N, product);
    return FromWords(r, BarrettWords(product, TrimWords(product, x.N + y.N), *d, r));
  }
  return BarrettReduce(Multiply(a, b), m);
}

bool TBigInteger::GetWords(const TBigInteger& a, uint32_t* words, size_t n)
{
  TView v;
  if (!ViewOf(a, v) || v.N > n)
    return false;
  std::copy(v.W, v.W + v.N, words);
  std::fill(words + v.N, words + n, 0u);
  return true;
}

void TBigInteger::SetWords(TBigInteger& a, const uint32_t* words, size_t n)
{
  n = TrimWords(words, n);
  if (n == 0) {
    a.Limbs_.assign(2, 0);
    a.Count_ = 1;
  } else {
    a.Limbs_.resize(n + 1);
    std::copy(words, words + n, a.Limbs_.begin());
    a.Limbs_[n] = 0;
    a.Count_ = static_cast<int32_t>(n);
  }
  if (a.BarrettReady_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(a.Lock_);
    a.BarrettReady_.store(false, std::memory_order_release);
    a.Barrett_.reset();
  }
}

void TBigInteger::MulModWords(const uint32_t* a, const uint32_t* b, uint32_t* r, size_t n, const TBigInteger& m)
{
  const TBarrettData* d = TBigIntegerAccess::BarrettData(m);
  if (!d || d->K > FastWords || n < d->K)
    Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  const size_t na = TrimWords(a, n), nb = TrimWords(b, n);
  if (na > d->K || nb > d->K)
    Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  if (d->K64 != 0 && CompareWords(a, na, d->Modulus.data(), d->K) < 0 &&
      CompareWords(b, nb, d->Modulus.data(), d->K) < 0) {
    const size_t k = d->K64;
    uint64_t x[Fast64Digits], y[Fast64Digits], z[Fast64Digits];
    for (size_t i = 0; i < k; ++i) {
      x[i] = uint64_t(2 * i < na ? a[2 * i] : 0) | uint64_t(2 * i + 1 < na ? a[2 * i + 1] : 0) << 32;
      y[i] = uint64_t(2 * i < nb ? b[2 * i] : 0) | uint64_t(2 * i + 1 < nb ? b[2 * i + 1] : 0) << 32;
    }
    MulMod64(x, a == b ? x : y, z, *d);
    for (size_t i = 0; i < n; ++i)
      r[i] = i / 2 < k ? static_cast<uint32_t>(z[i / 2] >> (32 * (i % 2))) : 0;
    return;
  }
  uint32_t product[2 * FastWords], reduced[FastWords + 1];
  MulWords(a, na, b, nb, product);
  const size_t count = BarrettWords(product, TrimWords(product, na + nb), *d, reduced);
  std::copy(reduced, reduced + count, r);
  std::fill(r + count, r + n, 0u);
}

size_t TBigInteger::ModulusDigits(const TBigInteger& m)
{
  const TBarrettData* d = TBigIntegerAccess::BarrettData(m);
  return d ? d->K64 : 0;
}

void TBigInteger::MulModDigits(const uint64_t* a, const uint64_t* b, uint64_t* r, const TBigInteger& m)
{
  const TBarrettData* d = TBigIntegerAccess::BarrettData(m);
  if (!d || d->K64 == 0)
    Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  const size_t k = d->K64;
  auto below = [&](const uint64_t* v) {
    for (size_t i = k; i-- > 0;)
      if (v[i] != d->Modulus64[i])
        return v[i] < d->Modulus64[i];
    return false;
  };
  if (!below(a) || (b != a && !below(b)))
    Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  MulMod64(a, b, r, *d);
}

TBigInteger TBigInteger::ModPow(const TBigInteger& base, const TBigInteger& exponent, const TBigInteger& m)
{
  if (IsNegative(exponent) || IsNegative(base))
    Fail(TCorvaneCryptoErrorCode::seNegativeExponent);
  const TSigned mod = SignedOf(m);
  if (mod.Mag.empty())
    Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  // Work on |m|; a negative modulus gets a positive copy that carries the reduction data.
  const TBigInteger positive = IsNegative(m) ? FromSigned(false, mod.Mag) : TBigInteger();
  const TBigInteger& modulus = IsNegative(m) ? positive : m;
  PrepareBarrett(modulus);
  const auto data = TBigIntegerAccess::Barrett(modulus);
  const TSigned e = SignedOf(exponent);
  const int32_t bits = e.Mag.empty() ? 0 : static_cast<int32_t>(32 * e.Mag.size() - __builtin_clz(e.Mag.back()));

  TMag b;
  MagDivMod(SignedOf(base).Mag, mod.Mag, nullptr, &b);
  TMag r;
  MagDivMod(TMag{1}, mod.Mag, nullptr, &r);
  auto reduce = [&](const TMag& product) {
    return product.size() < data->K ? product : BarrettReduceMag(product, *data);
  };
  for (int32_t i = 0; i < bits; ++i) {
    if ((e.Mag[static_cast<size_t>(i / 32)] >> (i % 32)) & 1)
      r = reduce(MagMul(r, b));
    if (i == bits - 1)
      break;
    b = reduce(MagMul(b, b));
    if (b.size() == 1 && b[0] == 1)
      break;
  }
  return FromSigned(false, std::move(r));
}

TBigInteger TBigInteger::ShiftLeft(const TBigInteger& a, int32_t n)
{
  TSigned s = SignedOf(a);
  if (n <= 0)
    return FromSigned(s);
  return FromSigned(s.Negative, MagShl(s.Mag, static_cast<uint32_t>(n)));
}

TBigInteger TBigInteger::ShiftRight(const TBigInteger& a, int32_t n)
{
  TView v;
  if (n > 0 && ViewOf(a, v)) {
    const size_t words = static_cast<size_t>(n) / 32, bits = static_cast<size_t>(n) % 32;
    if (words >= v.N)
      return FromWords(nullptr, 0);
    const size_t len = v.N - words;
    TMag r(len + 1);
    for (size_t i = 0; i < len; ++i) {
      uint64_t w = v.W[i + words];
      if (i + words + 1 < v.N)
        w |= uint64_t(v.W[i + words + 1]) << 32;
      r[i] = static_cast<uint32_t>(w >> bits);
    }
    const size_t count = TrimWords(r.data(), len);
    if (count == 0)
      return FromWords(nullptr, 0);
    r[count] = 0;
    r.resize(count + 1);
    return TBigIntegerAccess::FromWords(std::move(r), static_cast<int32_t>(count));
  }
  TSigned s = SignedOf(a);
  if (n <= 0)
    return FromSigned(s);
  if (!s.Negative)
    return FromSigned(false, MagShr(s.Mag, static_cast<uint32_t>(n)));
  // floor(-m / 2^n) = -((m - 1) >> n) - 1
  TMag t = MagShr(MagSub(s.Mag, TMag{1}), static_cast<uint32_t>(n));
  return FromSigned(true, MagAdd(t, TMag{1}));
}

// ---- queries ----

bool TBigInteger::IsNegative(const TBigInteger& a)
{
  const auto c = static_cast<size_t>(a.Count_);
  return a.Count_ >= 0 && c < a.Limbs_.size() && a.Limbs_[c] == SignWordNegative;
}

bool TBigInteger::IsZeroOrNegative(const TBigInteger& a)
{
  if (IsNegative(a) || a.Count_ <= 0)
    return true;
  for (int32_t i = 0; i < a.Count_; ++i)
    if (a.Limbs_[static_cast<size_t>(i)] != 0)
      return false;
  return true;
}

bool TBigInteger::IsOdd(const TBigInteger& a) { return a.Count_ > 0 && (a.Limbs_[0] & 1) != 0; }

int32_t TBigInteger::LowLimb(const TBigInteger& a)
{
  return a.Count_ > 0 ? static_cast<int32_t>(a.Limbs_[0]) : 0;
}

int TBigInteger::TestBit(const TBigInteger& a, int32_t n)
{
  if (n < 0)
    return 0;
  const auto word = static_cast<size_t>(n / 32);
  if (word >= static_cast<size_t>(std::max(a.Count_, 0)) || word >= a.Limbs_.size())
    return 0;
  return static_cast<int>((a.Limbs_[word] >> (n % 32)) & 1);
}

int32_t TBigInteger::BitLength(const TBigInteger& a)
{
  if (IsNegative(a))
    Fail(TCorvaneCryptoErrorCode::seNegativeUnderflow);
  for (int32_t i = a.Count_ - 1; i >= 0; --i) {
    const uint32_t w = a.Limbs_[static_cast<size_t>(i)];
    if (w != 0)
      return 32 * i + (32 - __builtin_clz(w));
  }
  return 0;
}

bool TBigInteger::IsEqual(const TBigInteger& a, const TBigInteger* b)
{
  if (b == nullptr)
    return false;
  TView va, vb;
  if (ViewOf(a, va) && ViewOf(*b, vb))
    return CompareWords(va.W, va.N, vb.W, vb.N) == 0;
  const TSigned x = SignedOf(a), y = SignedOf(*b);
  return x.Negative == y.Negative && MagCompare(x.Mag, y.Mag) == 0;
}

namespace {
int SignedCompare(const TBigInteger& a, const TBigInteger& b)
{
  TView v, w;
  if (ViewOf(a, v) && ViewOf(b, w))
    return CompareWords(v.W, v.N, w.W, w.N);
  const TSigned x = SignedOf(a), y = SignedOf(b);
  if (x.Negative != y.Negative)
    return x.Negative ? -1 : 1;
  const int c = MagCompare(x.Mag, y.Mag);
  return x.Negative ? -c : c;
}
}  // namespace

bool TBigInteger::IsGreater(const TBigInteger& a, const TBigInteger& b) { return SignedCompare(a, b) > 0; }
bool TBigInteger::IsLess(const TBigInteger& a, const TBigInteger& b) { return SignedCompare(a, b) < 0; }
bool TBigInteger::IsGreaterOrEqual(const TBigInteger& a, const TBigInteger& b) { return SignedCompare(a, b) >= 0; }

// ---- conversions ----

void TBigInteger::ToBytes(const TBigInteger& a, TBytes& bytes, int32_t length)
{
  if (length < 1 && length != -1)
    Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  const int32_t bits = BitLength(a);
  const int32_t minimal = (bits + 7) / 8;
  if (length == -1)
    length = std::max(minimal, 1);
  else if (length < minimal)
    Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  TBytes out(static_cast<size_t>(length), 0);
  for (int32_t i = 0; i < minimal; ++i)
    out[static_cast<size_t>(length - 1 - i)] = static_cast<uint8_t>(a.Limbs_[static_cast<size_t>(i / 4)] >> (8 * (i % 4)));
  CryptoWipeBytes(bytes);
  bytes = std::move(out);
}

std::string TBigInteger::ToRadixString(const TBigInteger& a, int radix)
{
  if (radix < 2 || radix > 36)
    Fail(TCorvaneCryptoErrorCode::seInvalidIntegerRadix);
  TSigned s = SignedOf(a);
  if (s.Mag.empty())
    return "0";
  // Divide by the largest power of the radix that fits a word, then split each remainder.
  uint32_t chunk = static_cast<uint32_t>(radix);
  int perChunk = 1;
  while (uint64_t(chunk) * static_cast<uint32_t>(radix) <= 0xFFFFFFFFu) {
    chunk *= static_cast<uint32_t>(radix);
    ++perChunk;
  }
  std::string reversed;
  TMag q;
  while (!s.Mag.empty()) {
    uint32_t rem = MagDivSmall(s.Mag, chunk, q);
    s.Mag.swap(q);
    for (int i = 0; i < perChunk && (rem != 0 || !s.Mag.empty()); ++i) {
      reversed.push_back(kDigitChars[rem % static_cast<uint32_t>(radix)]);
      rem /= static_cast<uint32_t>(radix);
    }
  }
  if (s.Negative)
    reversed.push_back('-');
  return std::string(reversed.rbegin(), reversed.rend());
}

void TBigInteger::SetZero(TBigInteger& a)
{
  a.Limbs_.assign(2, 0);
  a.Count_ = 1;
  std::lock_guard<std::mutex> guard(a.Lock_);
  a.BarrettReady_.store(false, std::memory_order_release);
  a.Barrett_.reset();
}

void TBigInteger::Normalize(TBigInteger& a)
{
  if (IsNegative(a))
    return;
  while (a.Count_ > 1 && a.Limbs_[static_cast<size_t>(a.Count_ - 1)] == 0)
    --a.Count_;
}
