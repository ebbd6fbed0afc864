#include "Corvane.Crypto.BigInteger.h"

#include <algorithm>
#include <cctype>

#include "Corvane.Crypto.h"

// The arithmetic works on magnitudes: word vectors without sign, least significant word first,
// without zero top words (zero is the empty vector). A number is turned into sign and magnitude
// on the way in and back into the two's-complement form on the way out.

namespace {

using TMag = TBigIntegerLimbs;

constexpr uint32_t SignWordNegative = 0xFFFFFFFFu;
const char Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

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
  const int s = __builtin_clz(v[n - 1]);
  TMag vn(n), un(m + 1);
  for (size_t i = n - 1; i > 0; --i)
    vn[i] = (v[i] << s) | (s ? static_cast<uint32_t>(uint64_t(v[i - 1]) >> (32 - s)) : 0);
  vn[0] = v[0] << s;
  un[m] = s ? static_cast<uint32_t>(uint64_t(u[m - 1]) >> (32 - s)) : 0;
  for (size_t i = m - 1; i > 0; --i)
    un[i] = (u[i] << s) | (s ? static_cast<uint32_t>(uint64_t(u[i - 1]) >> (32 - s)) : 0);
  un[0] = u[0] << s;

  TMag q(m - n + 1, 0);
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
  if (quotient) {
    Trim(q);
    *quotient = std::move(q);
  }
  if (remainder) {
    TMag r(n);
    for (size_t i = 0; i < n; ++i)
      r[i] = (un[i] >> s) | (s ? static_cast<uint32_t>(uint64_t(un[i + 1]) << (32 - s)) : 0);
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
  return FromSigned(SignedAdd(SignedOf(a), SignedOf(b), false));
}

TBigInteger TBigInteger::Subtract(const TBigInteger& a, const TBigInteger& b)
{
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
  m.Barrett_ = std::move(data);
  m.BarrettReady_.store(true, std::memory_order_release);
}

void TBigInteger::PrepareBarrett(const TBigInteger& m) { TBigIntegerAccess::PrepareBarrett(m); }

TBigInteger TBigInteger::BarrettReduce(const TBigInteger& x, const TBigInteger& m)
{
  const auto data = TBigIntegerAccess::Barrett(m);
  if (!data)
    Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  const TSigned s = SignedOf(x);
  if (s.Negative)
    return Modulo(x, m);
  return FromSigned(false, BarrettReduceMag(s.Mag, *data));
}

TBigInteger TBigInteger::MulMod(const TBigInteger& a, const TBigInteger& b, const TBigInteger& m)
{
  if (!TBigIntegerAccess::Barrett(m))
    Fail(TCorvaneCryptoErrorCode::seInvalidInputArgs);
  return BarrettReduce(Multiply(a, b), m);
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
  const TSigned x = SignedOf(a), y = SignedOf(*b);
  return x.Negative == y.Negative && MagCompare(x.Mag, y.Mag) == 0;
}

namespace {
int SignedCompare(const TBigInteger& a, const TBigInteger& b)
{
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
      reversed.push_back(Digits[rem % static_cast<uint32_t>(radix)]);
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
