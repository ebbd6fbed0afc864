/*
 * Does ECDSA and point arithmetic on short Weierstrass curves over a prime field, with points as
 * Jacobian triples where x = X/Z^2, y = Y/Z^3 and a zero or absent Z is the point at infinity.
 * Verification computes u1*G + u2*Q: MultiplyPoint recodes each scalar into signed digits with
 * ComputeWnaf, then works through DoublePoint and AddPoints. Those two first try fixed arrays of
 * 64-bit digits and fall back to big-number formulas that give the same residues. Signing only
 * converts the key and calls NistEcdsaSign. PrepareModulus has to run whenever a curve object gets
 * a new P, because the reduction data and the a = -3 shortcut derive from it.
 */
#include "Corvane.Crypto.EcCryptography.h"

#include "Corvane.Crypto.NistCurves.h"
#include "Corvane.Crypto.Support.h"

using BI = TBigInteger;
using Code = TCorvaneCryptoErrorCode;

namespace {

bool IsZero(const BI& v) { return BI::BitLength(v) == 0; }
bool IsZeroOrNil(const std::unique_ptr<BI>& v) { return !v || BI::IsZeroOrNegative(*v); }
bool IsOne(const BI& v) { return BI::BitLength(v) == 1; }

std::unique_ptr<BI> Box(BI value) { return std::make_unique<BI>(std::move(value)); }
std::unique_ptr<BI> CopyOf(const std::unique_ptr<BI>& v) { return v ? std::make_unique<BI>(*v) : nullptr; }

// Only Z changes; X and Y keep old values or stay null. Code that gets a point must therefore test
// IsInfinity before it reads the other coordinates.
void SetInfinity(TCorvaneCryptoECPointBI& r)
{
  if (!r.Z)
    r.Z = std::make_unique<BI>();
  BI::SetZero(*r.Z);
}

// Each coordinate is cloned, so the copy can be negated or normalized without changing its source.
// MultiplyPoint relies on this when its accumulator starts as a table entry.
void CopyPoint(const TCorvaneCryptoECPointBI& from, TCorvaneCryptoECPointBI& to)
{
  if (&from == &to)
    return;
  to.X = CopyOf(from.X);
  to.Y = CopyOf(from.Y);
  to.Z = CopyOf(from.Z);
}

// A null pointer and a point of another class both fail the cast and raise the same error.
const TCorvaneCryptoECPointBI& AsPointBI(const TCorvaneCryptoCustomECPoint* point)
{
  auto* p = dynamic_cast<const TCorvaneCryptoECPointBI*>(point);
  if (!p)
    throw ECorvaneCryptoError(Code::seInvalidInputArgs);
  return *p;
}

[[noreturn]] void CannotAssign(const char* source, const char* dest)
{
  throw EConvertError(Format("Cannot assign %s to %s", {std::string(source), std::string(dest)}));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TCorvaneCryptoECPointBI::TCorvaneCryptoECPointBI(const BI& x, const BI& y, const BI& z)
    : X(std::make_unique<BI>(x)), Y(std::make_unique<BI>(y)), Z(std::make_unique<BI>(z))
{
}

void TCorvaneCryptoECPointBI::Assign(const TCorvaneCryptoCustomECPoint* source)
{
  if (!source)
    return;
  auto* s = dynamic_cast<const TCorvaneCryptoECPointBI*>(source);
  if (!s)
    CannotAssign(source->ClassName(), ClassName());
  CopyPoint(*s, *this);
}

// Compares the stored triples, not the points they stand for: the same point with another Z counts
// as different. AddPoints catches that case later, when both x values agree over a common
// denominator.
bool TCorvaneCryptoECPointBI::IsSamePoint(const TCorvaneCryptoCustomECPoint* other) const
{
  auto* o = dynamic_cast<const TCorvaneCryptoECPointBI*>(other);
  if (!o)
    return false;
  auto same = [](const std::unique_ptr<BI>& mine, const std::unique_ptr<BI>& theirs) {
    return !mine || BI::IsEqual(*mine, theirs.get());
  };
  return same(X, o->X) && same(Y, o->Y) && same(Z, o->Z);
}

bool TCorvaneCryptoECPointBI::IsInfinity() const { return IsZeroOrNil(Z); }

TCorvaneCryptoCustomECCryptography::TCorvaneCryptoCustomECCryptography(const TCorvaneCryptoECParameters& params)
    : Initialized(true), KeySize(params.KeySize)
{
}

void TCorvaneCryptoCustomECCryptography::Assign(const TCorvaneCryptoCustomECCryptography* source)
{
  if (!source)
    return;
  if (std::string_view(source->ClassName()) != ClassName())
    CannotAssign(source->ClassName(), ClassName());
  Initialized = source->Initialized;
  KeySize = source->KeySize;
}

// ---------------------------------------------------------------------------------------------

TCorvaneCryptoECCryptographyBI::TCorvaneCryptoECCryptographyBI(const TCorvaneCryptoECParameters& params)
    : TCorvaneCryptoCustomECCryptography(params)
{
  // The parameters are hexadecimal text. PrepareModulus is left to the derived constructor, since
  // a virtual call made here would not reach the derived override.
  P = Box(BI::CreateFromText(params.P, 16));
  A = Box(BI::CreateFromText(params.A, 16));
  B = Box(BI::CreateFromText(params.B, 16));
  N = Box(BI::CreateFromText(params.N, 16));
  G = std::make_unique<TCorvaneCryptoECPointBI>(BI::CreateFromText(params.Gx, 16), BI::CreateFromText(params.Gy, 16),
                                                BI::CreateFromInt64(1));
}

int32_t TCorvaneCryptoECCryptographyBI::FieldBitLength() const
{
  if (!P)
    throw ECorvaneCryptoError(Code::seEcNotInitialized);
  return BI::BitLength(*P);
}

void TCorvaneCryptoECCryptographyBI::Assign(const TCorvaneCryptoCustomECCryptography* source)
{
  if (!source)
    return;
  // Throws when the class names differ, which is what makes the static_cast below valid.
  TCorvaneCryptoCustomECCryptography::Assign(source);
  auto* s = static_cast<const TCorvaneCryptoECCryptographyBI*>(source);
  P = CopyOf(s->P);
  A = CopyOf(s->A);
  B = CopyOf(s->B);
  N = CopyOf(s->N);
  G.reset();
  if (s->G) {
    G = std::make_unique<TCorvaneCryptoECPointBI>();
    G->Assign(s->G.get());
  }
  // P is now a new object and AIsMinus3_ was not copied, so both are set up again. A source
  // without P ends in seEcNotInitialized here.
  PrepareModulus();
}

bool TCorvaneCryptoECCryptographyBI::IsSameCurve(const TCorvaneCryptoCustomECCryptography* other) const
{
  if (!other)
    throw ECorvaneCryptoError(Code::seInvalidInputArgs);
  // The class name is compared before the cast, so a foreign curve class gives false and its
  // fields are not read.
  if (std::string_view(other->ClassName()) != ClassName() || other->KeySize != KeySize)
    return false;
  auto* o = static_cast<const TCorvaneCryptoECCryptographyBI*>(other);
  auto eq = [](const std::unique_ptr<BI>& a, const std::unique_ptr<BI>& b) {
    // Two absent parameters count as equal, one absent does not. The base point is stricter: both
    // curves must have one.
    return a && b ? BI::IsEqual(*a, b.get()) : !a && !b;
  };
  return eq(P, o->P) && eq(A, o->A) && eq(B, o->B) && eq(N, o->N) && G && o->G && G->IsSamePoint(o->G.get());
}

// Signed-digit recoding with a 5-bit window: digits[i] is 0 or odd in -15..15, least significant
// first, and the sum of digits[i] * 2^i is k. For k = 55 the window starts at 23, gives digit -9
// and carries, and a 1 follows at position 6: 64 - 9 = 55. That is why one digit more than the bit
// length may be needed. k = 0 gives an empty vector.
std::vector<int8_t> ComputeWnaf(const BI& k)
{
  const int32_t n = BI::BitLength(k);
  std::vector<int8_t> digits(static_cast<size_t>(n) + 1, 0);
  // c holds the current window of k plus the carry of a negative digit, so it ranges from 0 to 32.
  int32_t c = BI::LowLimb(k) & 31;
  int32_t i = 0;
  while (c != 0 || i + 5 < n) {
    int32_t digit = 0;
    if (c & 1) {
      digit = c;
      // With the window's top bit set, the digit goes negative and leaves 32 as the carry. Once no
      // bits of k remain above the window, the positive digit is taken instead, so the recoding
      // does not grow: k = 31 becomes 15 at position 0 and 1 at position 4, not -1 and a 1 at
      // position 5.
      if (c & 16)
        digit = n <= i + 5 ? (c & 15) : c - 32;
      if (digit < -15 || digit > 15 || !(digit & 1))
        throw ECorvaneCryptoError(Code::seWnafFailure);
      // The low four bits of c are now clear, so at least three zero digits follow each non-zero
      // one; that is what saves additions in MultiplyPoint.
      c -= digit;
      if (c != 0 && c != 16 && c != 32)
        throw ECorvaneCryptoError(Code::seWnafFailure);
    }
    if (i >= n + 1)
      throw ECorvaneCryptoError(Code::seWnafFailure);
    digits[static_cast<size_t>(i)] = static_cast<int8_t>(digit);
    // Moves the window up one place, with bit i+5 of k entering at weight 16. TestBit is asked
    // past the top of k near the end.
    c = c / 2 + 16 * BI::TestBit(k, i + 5);
    ++i;
    if (c > 32)
      throw ECorvaneCryptoError(Code::seWnafFailure);
  }
  digits.resize(static_cast<size_t>(i));
  return digits;
}

// Left-to-right double-and-add over the signed digits. The input must be affine (Z = 1), and the
// result is affine or infinity, so a finite result can be multiplied again or encoded directly.
std::unique_ptr<TCorvaneCryptoCustomECPoint> TCorvaneCryptoECCryptographyBI::MultiplyPoint(
    const TCorvaneCryptoCustomECPoint* point, const BI* k)
{
  const TCorvaneCryptoECPointBI& p = AsPointBI(point);
  if (!k || !p.Z || !IsOne(*p.Z) || !p.X || !p.Y)
    throw ECorvaneCryptoError(Code::seInvalidInputArgs);
  const std::vector<int8_t> digits = ComputeWnaf(*k);

  TCorvaneCryptoECPointBI table[8];
  CopyPoint(p, table[0]);
  TCorvaneCryptoECPointBI twice;
  DoublePoint(p, twice);
  // table[j] becomes (2j+1) * point, the odd multiples 1 to 15, each made by adding twice the
  // point to the previous entry. Normalizing costs an inversion per entry but lets the later
  // additions take the shorter Z = 1 branches; it throws if an entry is infinity.
  for (int j = 1; j < 8; ++j) {
    AddPoints(twice, table[j - 1], table[j]);
    if (PrecomputeAffine())
      NormalizePoint(table[j]);
  }

  auto r = std::make_unique<TCorvaneCryptoECPointBI>();
  bool first = true, negated = false;
  for (size_t idx = digits.size(); idx-- > 0;) {
    // Nothing is doubled until the first non-zero digit has loaded the accumulator.
    if (!first)
      DoublePoint(*r, *r);
    const int d = digits[idx];
    if (d == 0)
      continue;
    // Table entries are not negated; the accumulator flips sign instead, and negated records that
    // it holds minus the true value. For k = 55, r has reached 64P when digit -9 arrives: it
    // becomes -64P, adding 9P gives -55P, and the negation after the loop yields 55P.
    if ((d < 0) != negated) {
      if (!first)
        NegatePoint(*r);
      negated = !negated;
    }
    // Integer halving maps an odd digit to its entry: 9 / 2 = 4, and table[4] holds 9P.
    const TCorvaneCryptoECPointBI& t = table[(d < 0 ? -d : d) / 2];
    if (first) {
      CopyPoint(t, *r);
      first = false;
    } else {
      AddPoints(*r, t, *r);
    }
  }
  if (first)
    SetInfinity(*r);
  else if (negated)
    NegatePoint(*r);
  // NormalizePoint throws at infinity, so that result is returned as it is.
  if (!r->IsInfinity())
    NormalizePoint(*r);
  return r;
}

std::unique_ptr<TCorvaneCryptoCustomECPoint> TCorvaneCryptoECCryptographyBI::DecodePoint(const TBytes& data,
                                                                                         int32_t offset, int32_t count)
{
  auto fail = [] { return ECorvaneCryptoError(Code::seInvalidEcPointFormat); };
  // The sum is formed in 64 bits, so a large offset and count cannot wrap past the check.
  if (offset < 0 || count < 0 || int64_t(offset) + count > int64_t(data.size()))
    throw fail();
  if (count == 1 && data[size_t(offset)] == 0x00)
    return std::make_unique<TCorvaneCryptoECPointBI>(BI::CreateFromInt64(0), BI::CreateFromInt64(0),
                                                     BI::CreateFromInt64(0));
  // Only the uncompressed form 04, X, Y is accepted, 65 bytes when KeySize is 32. The length is
  // tested first, so an empty range fails before its first byte is read.
  if (uint32_t(count) != 2 * KeySize + 1 || data[size_t(offset)] != 0x04)
    throw fail();
  auto point = std::make_unique<TCorvaneCryptoECPointBI>();
  point->X = Box(BI::CreateFromBytes(data, offset + 1, int32_t(KeySize)));
  point->Y = Box(BI::CreateFromBytes(data, offset + 1 + int32_t(KeySize), int32_t(KeySize)));
  point->Z = Box(BI::CreateFromInt64(IsZero(*point->X) && IsZero(*point->Y) ? 0 : 1));
  // The range checks must stay beside the curve test: IsOnCurve reduces the coordinates modulo P,
  // so X + P would satisfy the equation as well as X.
  if (BI::IsGreaterOrEqual(*point->X, *P) || BI::IsGreaterOrEqual(*point->Y, *P) || !IsOnCurve(point.get()))
    throw fail();
  return point;
}

// X and Y are written as stored and Z is consulted only for infinity. A Jacobian result has to
// pass through NormalizePoint first, as MultiplyPoint's results do.
TBytes TCorvaneCryptoECCryptographyBI::EncodePoint(const TCorvaneCryptoCustomECPoint* point)
{
  const TCorvaneCryptoECPointBI& p = AsPointBI(point);
  if (p.IsInfinity())
    return TBytes{0x00};
  if (!p.X || !p.Y)
    throw ECorvaneCryptoError(Code::seInvalidInputArgs);
  TBytes x, y;
  BI::ToBytes(*p.X, x, int32_t(KeySize));
  BI::ToBytes(*p.Y, y, int32_t(KeySize));
  TBytes out{0x04};
  out.insert(out.end(), x.begin(), x.end());
  out.insert(out.end(), y.begin(), y.end());
  return out;
}

void TCorvaneCryptoECCryptographyBI::GenerateKeyPair(std::unique_ptr<TCorvaneCryptoCustomECPoint>&, TBytes&)
{
  throw ECorvaneCryptoError("Use the Corvane.Crypto facade to generate NIST EC keys");
}

TBytes TCorvaneCryptoECCryptographyBI::SignDigest(const TBytes& digest, const BI* privateKey)
{
  if (!privateKey)
    throw ECorvaneCryptoError(Code::seInvalidInputArgs);
  int index;
  // KeySize is the field length in bytes; 66 is 521 bits rounded up.
  switch (KeySize) {
    case 32: index = 0; break;
    case 48: index = 1; break;
    case 66: index = 2; break;
    default: throw ECorvaneCryptoError("Unsupported ECDSA curve size");
  }
  TBytes key;
  // Bound to key before it is filled, so the wipe also runs when ToBytes or NistEcdsaSign throws.
  struct TWipe {
    TBytes& b;
    ~TWipe() { CryptoWipeBytes(b); }
  } wipe{key};
  BI::ToBytes(*privateKey, key, int32_t(KeySize));
  return NistEcdsaSign(index, digest, key);
}

// Accepts when the x coordinate of u1*G + u2*Q, taken modulo N, equals r. Malformed or
// out-of-range signatures return false, but a public key that is null or not affine makes
// MultiplyPoint throw, so callers must expect both outcomes.
bool TCorvaneCryptoECCryptographyBI::VerifyDigest(const TBytes& digest, const TBytes& signature,
                                                  const TCorvaneCryptoCustomECPoint* publicKey)
{
  const size_t l = std::min<size_t>(digest.size(), KeySize);
  BI e = BI::CreateFromBytes(digest, 0, int32_t(l));
  const int32_t nBits = BI::BitLength(*N);
  // Keeps the leftmost nBits of the digest. With a 521-bit N and a digest of 66 bytes or more, 528
  // - 521 = 7 bits are shifted out; a shorter digest with at most nBits bits is used whole.
  if (int32_t(8 * l) > nBits)
    e = BI::ShiftRight(e, int32_t(8 * l) - nBits);
  TBytes rBytes, sBytes;
  if (!DecodeEcdsaSignature(signature, rBytes, sBytes))
    return false;
  const BI r = BI::CreateFromBytes(rBytes), s = BI::CreateFromBytes(sBytes);
  // Both halves must lie in 1..N-1. This also keeps zero away from the inversion of s below.
  if (IsZero(r) || IsZero(s) || BI::IsGreaterOrEqual(r, *N) || BI::IsGreaterOrEqual(s, *N))
    return false;
  const BI w = BI::ModInverse(s, *N);
  const BI u1 = BI::Modulo(BI::Multiply(e, w), *N);
  const BI u2 = BI::Modulo(BI::Multiply(r, w), *N);
  auto p1 = MultiplyPoint(G.get(), &u1);
  if (static_cast<TCorvaneCryptoECPointBI&>(*p1).IsInfinity())
    return false;
  auto p2 = MultiplyPoint(publicKey, &u2);
  if (static_cast<TCorvaneCryptoECPointBI&>(*p2).IsInfinity())
    return false;
  TCorvaneCryptoECPointBI sum;
  AddPoints(static_cast<TCorvaneCryptoECPointBI&>(*p1), static_cast<TCorvaneCryptoECPointBI&>(*p2), sum);
  if (sum.IsInfinity())
    return false;
  // AddPoints returns a Jacobian triple, and only the affine x can be compared with r.
  NormalizePoint(sum);
  // x is reduced modulo P, which may exceed N, hence the second reduction.
  return BI::IsEqual(BI::Modulo(*sum.X, *N), r);
}

// ---------------------------------------------------------------------------------------------

TCorvaneCryptoECCryptographyFp::TCorvaneCryptoECCryptographyFp(const TCorvaneCryptoECParameters& params)
    : TCorvaneCryptoECCryptographyBI(params)
{
  PrepareModulus();
}

std::unique_ptr<TCorvaneCryptoCustomECCryptography> TCorvaneCryptoECCryptographyFp::CreateFrom(
    const TCorvaneCryptoECParameters& params)
{
  return std::make_unique<TCorvaneCryptoECCryptographyFp>(params);
}

void TCorvaneCryptoECCryptographyFp::PrepareModulus()
{
  if (!P)
    throw ECorvaneCryptoError(Code::seEcNotInitialized);
  // Must precede any point arithmetic that wants the digit path: TDigitField::Init declines a
  // modulus that was not prepared.
  BI::PrepareBarrett(*P);
  AIsMinus3_ = A && BI::IsEqual(BI::Add(*A, BI::CreateFromInt64(3)), P.get());
}

// A zero Y stays as it is, because P - 0 would give P, which is not a reduced residue.
void TCorvaneCryptoECCryptographyFp::NegatePoint(TCorvaneCryptoECPointBI& point)
{
  if (!point.Y || IsZero(*point.Y) || point.IsInfinity())
    return;
  point.Y = Box(BI::Subtract(*P, *point.Y));
}

namespace {
// Arithmetic modulo the field prime of one curve object.
struct TFieldOps {
  const BI& p;
  BI Mul(const BI& a, const BI& b) const { return BI::MulMod(a, b, p); }
  BI Sq(const BI& a) const { return BI::MulMod(a, a, p); }
  // Operands are reduced, so one subtraction brings a sum back below p (no division).
  BI Add(const BI& a, const BI& b) const
  {
    BI sum = BI::Add(a, b);
    if (BI::IsGreaterOrEqual(sum, p))
      sum = BI::Subtract(sum, p);
    return sum;
  }
  // a - b + p when a < b, formed without a negative intermediate.
  BI Sub(const BI& a, const BI& b) const
  {
    if (BI::IsGreaterOrEqual(a, b))
      return BI::Subtract(a, b);
    return BI::Subtract(p, BI::Subtract(b, a));
  }
  // k * a for the small factors of the formulas (2, 3, 4, 8), by repeated addition.
  BI Small(int64_t k, const BI& a) const
  {
    if (k == 3)
      return Add(Add(a, a), a);
    BI r = a;
    // Halving m counts the doublings: k = 8 passes through 8, 4 and 2, so a is doubled three
    // times. Apart from 3, only powers of two come out right.
    for (int64_t m = k; m > 1; m /= 2)
      r = Add(r, r);
    return r;
  }
};

// The same arithmetic on residues held in fixed arrays of 64-bit digits, for points whose
// coordinates are already reduced (all the points the curve code itself makes): no number objects,
// no allocation per operation. Every result is the same residue the number-object formulas give.
constexpr size_t MaxFieldDigits = 9;  // P-521

// Little-endian digits, of which only the first K of the current field are meaningful; the rest
// may be uninitialized.
struct TFe {
  uint64_t D[MaxFieldDigits];
};

using u128 = unsigned __int128;

// Every value passed in must be below P, and Add, Sub, Small and Half keep it so. Add and Sub read
// digit i of both inputs before writing digit i of the result, so the output may be one of the
// operands.
class TDigitField {
public:
  // False when the prime has no fixed-width form (not prepared, or too long) or a is not a residue
  // below it; then the caller takes the general path.
  bool Init(const BI& p, const BI* a)
  {
    K = BI::ModulusDigits(p);
    if (K == 0 || !Pack(p, P))
      return false;
    // Only the address is kept, so the prime must outlive this object.
    Modulus = &p;
    // A missing or unreduced a only leaves HasA false and Init still succeeds. Doubling checks the
    // flag itself, while addition has no use for a.
    HasA = a && Load(*a, A);
    return true;
  }
  bool Load(const std::unique_ptr<BI>& v, TFe& out) const { return v && Load(*v, out); }
  // Values at or above P are refused, since the single correction in Add and Sub would not be
  // enough for them.
  bool Load(const BI& v, TFe& out) const { return Pack(v, out) && Compare(out, P) < 0; }
  void Store(const TFe& v, std::unique_ptr<BI>& to) const
  {
    uint32_t words[2 * MaxFieldDigits];
    // Splits each digit into two 32-bit words, low half first; Pack does the reverse.
    for (size_t i = 0; i < 2 * K; ++i)
      words[i] = static_cast<uint32_t>(v.D[i / 2] >> (32 * (i % 2)));
    if (!to)
      to = std::make_unique<BI>();
    BI::SetWords(*to, words, 2 * K);
  }
  int Compare(const TFe& a, const TFe& b) const
  {
    for (size_t i = K; i-- > 0;)
      if (a.D[i] != b.D[i])
        return a.D[i] < b.D[i] ? -1 : 1;
    return 0;
  }
  bool IsZero(const TFe& a) const
  {
    for (size_t i = 0; i < K; ++i)
      if (a.D[i] != 0)
        return false;
    return true;
  }
  bool IsOne(const TFe& a) const
  {
    for (size_t i = 1; i < K; ++i)
      if (a.D[i] != 0)
        return false;
    return a.D[0] == 1;
  }
  void Mul(const TFe& a, const TFe& b, TFe& r) const { BI::MulModDigits(a.D, b.D, r.D, *Modulus); }
  void Sq(const TFe& a, TFe& r) const { BI::MulModDigits(a.D, a.D, r.D, *Modulus); }
  void Add(const TFe& a, const TFe& b, TFe& r) const
  {
    uint64_t carry = 0;
    for (size_t i = 0; i < K; ++i) {
      const u128 t = u128(a.D[i]) + b.D[i] + carry;
      r.D[i] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    // A prime that fills its top digit lets the sum overflow the array, so the carry alone also
    // calls for a subtraction. Scaled down to one 4-bit digit and p = 13: 12 + 11 = 23 is stored
    // as 7 with a carry, and 7 - 13 wraps to 10, which is 23 - 13.
    if (carry || Compare(r, P) >= 0)
      SubP(r);
  }
  void Sub(const TFe& a, const TFe& b, TFe& r) const
  {
    uint64_t borrow = 0;
    for (size_t i = 0; i < K; ++i) {
      const u128 d = u128(a.D[i]) - b.D[i] - borrow;
      r.D[i] = static_cast<uint64_t>(d);
      // A negative difference wraps in 128 bits and sets the whole upper half, so its lowest bit
      // is the borrow.
      borrow = static_cast<uint64_t>(d >> 64) & 1;
    }
    // Adding P overflows the array once, and that dropped carry cancels the borrow. In the same
    // 4-bit scale, 3 - 5 is stored as 14, and 14 + 13 = 27 wraps to 11, which is -2 modulo 13.
    if (borrow) {
      uint64_t carry = 0;
      for (size_t i = 0; i < K; ++i) {
        const u128 t = u128(r.D[i]) + P.D[i] + carry;
        r.D[i] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
      }
    }
  }
  // k * a for the small factors 2, 3, 4 and 8.
  void Small(int k, const TFe& a, TFe& r) const
  {
    if (k == 3) {
      TFe t;
      Add(a, a, t);
      Add(t, a, r);
      return;
    }
    r = a;
    for (int m = k; m > 1; m /= 2)
      Add(r, r, r);
  }
  // a / 2 for a residue: a, or a + p when a is odd, shifted right by one bit.
  void Half(const TFe& a, TFe& r) const
  {
    uint64_t top = 0;
    TFe t = a;
    // P is odd, so adding it makes an odd value even without changing the residue: with p = 13,
    // half of 5 is (5 + 13) / 2 = 9. The carry out of the last digit is kept in top and shifted
    // back in as the highest bit.
    if (t.D[0] & 1) {
      uint64_t carry = 0;
      for (size_t i = 0; i < K; ++i) {
        const u128 s = u128(t.D[i]) + P.D[i] + carry;
        t.D[i] = static_cast<uint64_t>(s);
        carry = static_cast<uint64_t>(s >> 64);
      }
      top = carry;
    }
    for (size_t i = 0; i < K; ++i) {
      const uint64_t next = i + 1 < K ? t.D[i + 1] : top;
      r.D[i] = (t.D[i] >> 1) | (next << 63);
    }
  }

  size_t K = 0;
  TFe P{};
  TFe A{};
  bool HasA = false;

private:
  bool Pack(const BI& v, TFe& out) const
  {
    uint32_t words[2 * MaxFieldDigits];
    if (!BI::GetWords(v, words, 2 * K))
      return false;
    for (size_t i = 0; i < K; ++i)
      out.D[i] = uint64_t(words[2 * i]) | uint64_t(words[2 * i + 1]) << 32;
    return true;
  }
  // The final borrow is dropped. Callers use it only when r, counting any carry from Add, is at
  // least P.
  void SubP(TFe& r) const
  {
    uint64_t borrow = 0;
    for (size_t i = 0; i < K; ++i) {
      const u128 d = u128(r.D[i]) - P.D[i] - borrow;
      r.D[i] = static_cast<uint64_t>(d);
      borrow = static_cast<uint64_t>(d >> 64) & 1;
    }
  }

  const BI* Modulus = nullptr;
};

}  // namespace

// Doubles a finite point on digits, or returns false with r untouched so that the caller uses the
// big-number path. On y^2 = x^3 + 2x + 3 modulo 97, (3, 6, 1) gives m = 29, s = 44 and the triple
// (74, 14, 12), which normalizes to (80, 10). A point with Y = 0 needs no special case: its new Z
// is 0, which is infinity.
bool TCorvaneCryptoECCryptographyFp::DoublePointWords(const TCorvaneCryptoECPointBI& p1, TCorvaneCryptoECPointBI& r)
{
  TDigitField f;
  TFe x, y, z;
  if (!f.Init(*P, A.get()) || !f.HasA || !f.Load(p1.X, x) || !f.Load(p1.Y, y) || !f.Load(p1.Z, z))
    return false;
  const bool zOne = f.IsOne(z);
  TFe m, t1, t2;
  if (zOne) {
    f.Sq(x, t1);
    f.Small(3, t1, t2);
    f.Add(t2, f.A, m);
  } else if (AIsMinus3_) {
    f.Sq(z, t1);
    f.Sub(x, t1, t2);
    f.Add(x, t1, m);
    f.Mul(t2, m, t1);
    f.Small(3, t1, m);
  } else {
    f.Sq(x, t1);
    f.Small(3, t1, m);
    f.Sq(z, t1);
    f.Sq(t1, t2);
    f.Mul(f.A, t2, t1);
    f.Add(m, t1, m);
  }
  TFe z3;
  if (zOne) {
    f.Small(2, y, z3);
  } else {
    f.Mul(y, z, t1);
    f.Small(2, t1, z3);
  }
  TFe yy, s, x3, y3;
  f.Sq(y, yy);
  f.Mul(x, yy, t1);
  f.Small(4, t1, s);
  f.Sq(m, t1);
  f.Small(2, s, t2);
  f.Sub(t1, t2, x3);
  f.Sq(yy, t1);
  f.Small(8, t1, t2);  // t = 8 Y^4
  f.Sub(s, x3, t1);
  f.Mul(m, t1, y3);
  f.Sub(y3, t2, y3);
  // Stored only after all inputs were loaded, so r may be p1, as in MultiplyPoint's doubling step.
  f.Store(x3, r.X);
  f.Store(y3, r.Y);
  f.Store(z3, r.Z);
  return true;
}

// Adds two finite points on digits; false means nothing was written to r.
bool TCorvaneCryptoECCryptographyFp::AddPointsWords(const TCorvaneCryptoECPointBI& p1,
                                                    const TCorvaneCryptoECPointBI& p2, TCorvaneCryptoECPointBI& r)
{
  TDigitField f;
  TFe x1, y1, z1, x2, y2, z2;
  if (!f.Init(*P, A.get()) || !f.Load(p1.X, x1) || !f.Load(p1.Y, y1) || !f.Load(p1.Z, z1) || !f.Load(p2.X, x2) ||
      !f.Load(p2.Y, y2) || !f.Load(p2.Z, z2))
    return false;
  const bool z1One = f.IsOne(z1), z2One = f.IsOne(z2);
  TFe u1 = x1, s1 = y1, u2 = x2, s2 = y2, zz, t;
  // Scales each point by the other's Z^2 and Z^3, so that both x and both y values share a
  // denominator and can be compared and subtracted. A Z of 1 makes its scaling needless.
  if (!z2One) {
    f.Sq(z2, zz);
    f.Mul(u1, zz, u1);
    f.Mul(zz, z2, t);
    f.Mul(s1, t, s1);
  }
  if (!z1One) {
    f.Sq(z1, zz);
    f.Mul(u2, zz, u2);
    f.Mul(zz, z1, t);
    f.Mul(s2, t, s2);
  }
  TFe w, rr;
  f.Sub(u1, u2, w);
  f.Sub(s1, s2, rr);
  // Equal x values mean opposite points, whose sum is infinity, or the same point under different
  // Z values, which has to be doubled. The formula below would give Z = 0 for both.
  if (f.IsZero(w)) {
    if (!f.IsZero(rr))
      SetInfinity(r);
    else
      DoublePoint(p1, r);
    return true;
  }
  TFe tt, m, z3;
  f.Add(u1, u2, tt);
  f.Add(s1, s2, m);
  // The new Z is Z1 * Z2 * w, with factors of 1 left out.
  if (z1One && z2One) {
    z3 = w;
  } else {
    if (z1One)
      zz = z2;
    else if (z2One)
      zz = z1;
    else
      f.Mul(z1, z2, zz);
    f.Mul(zz, w, z3);
  }
  TFe w2, tw2, x3, v, y3;
  f.Sq(w, w2);
  f.Mul(tt, w2, tw2);
  f.Sq(rr, t);
  f.Sub(t, tw2, x3);
  f.Small(2, x3, t);
  f.Sub(tw2, t, v);
  f.Mul(v, rr, y3);
  f.Mul(w2, w, t);
  f.Mul(m, t, t);
  f.Sub(y3, t, y3);
  // The steps above produce twice the new Y, v * rr - m * w^3, so it is halved modulo P.
  f.Half(y3, y3);
  f.Store(x3, r.X);
  f.Store(y3, r.Y);
  f.Store(z3, r.Z);
  return true;
}

void TCorvaneCryptoECCryptographyFp::DoublePoint(const TCorvaneCryptoECPointBI& p1, TCorvaneCryptoECPointBI& r)
{
  // Comes first because the coordinates of an infinite point may be null.
  if (p1.IsInfinity()) {
    SetInfinity(r);
    return;
  }
  if (DoublePointWords(p1, r))
    return;
  const TFieldOps f{*P};
  const BI& x = *p1.X;
  const BI& y = *p1.Y;
  const BI& z = *p1.Z;
  const bool zOne = IsOne(z);
  BI m;
  if (zOne) {
    m = f.Add(f.Small(3, f.Sq(x)), *A);
  } else if (AIsMinus3_) {
    // With a = -3, 3 X^2 + a Z^4 = 3 (X - Z^2)(X + Z^2): one product fewer per doubling.
    const BI zz = f.Sq(z);
    m = f.Small(3, f.Mul(f.Sub(x, zz), f.Add(x, zz)));
  } else {
    m = f.Add(f.Small(3, f.Sq(x)), f.Mul(*A, f.Sq(f.Sq(z))));
  }
  BI z3 = zOne ? f.Small(2, y) : f.Small(2, f.Mul(y, z));
  const BI yy = f.Sq(y);
  const BI s = f.Small(4, f.Mul(x, yy));
  BI x3 = f.Sub(f.Sq(m), f.Small(2, s));
  const BI t = f.Small(8, f.Sq(yy));
  BI y3 = f.Sub(f.Mul(m, f.Sub(s, x3)), t);
  // x, y and z refer into p1, which may be the same object as r, so the results are assigned only
  // once nothing reads them any more.
  r.X = Box(std::move(x3));
  r.Y = Box(std::move(y3));
  r.Z = Box(std::move(z3));
}

void TCorvaneCryptoECCryptographyFp::AddPoints(const TCorvaneCryptoECPointBI& p1, const TCorvaneCryptoECPointBI& p2,
                                               TCorvaneCryptoECPointBI& r)
{
  // Equal triples go to doubling, two infinities included. The infinity tests that follow must
  // precede the arithmetic, which dereferences all six coordinates.
  if (&p1 == &p2 || p1.IsSamePoint(&p2)) {
    DoublePoint(p1, r);
    return;
  }
  if (p1.IsInfinity()) {
    CopyPoint(p2, r);
    return;
  }
  if (p2.IsInfinity()) {
    CopyPoint(p1, r);
    return;
  }
  if (AddPointsWords(p1, p2, r))
    return;
  const TFieldOps f{*P};
  const bool z1One = IsOne(*p1.Z), z2One = IsOne(*p2.Z);
  BI u1 = *p1.X, s1 = *p1.Y, u2 = *p2.X, s2 = *p2.Y;
  if (!z2One) {
    const BI zz = f.Sq(*p2.Z);
    u1 = f.Mul(u1, zz);
    s1 = f.Mul(s1, f.Mul(zz, *p2.Z));
  }
  if (!z1One) {
    const BI zz = f.Sq(*p1.Z);
    u2 = f.Mul(u2, zz);
    s2 = f.Mul(s2, f.Mul(zz, *p1.Z));
  }
  const BI w = f.Sub(u1, u2);
  const BI rr = f.Sub(s1, s2);
  // The same split between opposite and equal points as in AddPointsWords.
  if (IsZero(w)) {
    if (!IsZero(rr))
      SetInfinity(r);
    else
      DoublePoint(p1, r);
    return;
  }
  const BI t = f.Add(u1, u2);
  const BI m = f.Add(s1, s2);
  BI z3 = w;
  if (!(z1One && z2One)) {
    const BI zz = z1One ? *p2.Z : z2One ? *p1.Z : f.Mul(*p1.Z, *p2.Z);
    z3 = f.Mul(zz, w);
  }
  const BI w2 = f.Sq(w);
  const BI tw2 = f.Mul(t, w2);
  BI x3 = f.Sub(f.Sq(rr), tw2);
  const BI v = f.Sub(tw2, f.Small(2, x3));
  BI y2 = f.Sub(f.Mul(v, rr), f.Mul(m, f.Mul(w2, w)));
  // Halves modulo P in the manner of TDigitField::Half, on a number that can grow by the extra
  // bit.
  if (BI::IsOdd(y2))
    y2 = BI::Add(y2, *P);
  BI y3 = BI::ShiftRight(y2, 1);
  r.X = Box(std::move(x3));
  r.Y = Box(std::move(y3));
  r.Z = Box(std::move(z3));
}

// Turns a finite triple into its affine form with a single inversion, taking 1/Z^2 and 1/Z^3 from
// the same inverse. Modulo 97, (74, 14, 12) has 1/Z = 89, hence 74 * 64 = 80 and 14 * 70 = 10.
void TCorvaneCryptoECCryptographyFp::NormalizePoint(TCorvaneCryptoECPointBI& point)
{
  if (point.IsInfinity())
    throw ECorvaneCryptoError(Code::sePointAtInfinity);
  if (IsOne(*point.Z))
    return;
  const TFieldOps f{*P};
  const BI zi = BI::ModInverse(*point.Z, *P);
  const BI zi2 = f.Sq(zi);
  point.X = Box(f.Mul(*point.X, zi2));
  point.Y = Box(f.Mul(*point.Y, f.Mul(zi2, zi)));
  point.Z = Box(BI::CreateFromInt64(1));
}

// Tests y^2 = x^3 + Ax + B on X and Y alone. Z is ignored, so the answer is meaningful only for
// affine coordinates.
bool TCorvaneCryptoECCryptographyFp::IsOnCurve(const TCorvaneCryptoECPointBI* point) const
{
  if (!P || !A || !B)
    throw ECorvaneCryptoError("The EC curve is not initialized");
  if (!point || !point->X || !point->Y)
    return false;
  const TFieldOps f{*P};
  const BI lhs = BI::Modulo(f.Sq(BI::Modulo(*point->Y, *P)), *P);
  const BI x = BI::Modulo(*point->X, *P);
  const BI rhs = f.Add(f.Add(BI::ModPow(x, BI::CreateFromInt64(3), *P), f.Mul(*A, x)), *B);
  return BI::IsEqual(lhs, rhs);
}
