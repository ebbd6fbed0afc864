/*
 * Checks arbitrary-size signed integers by feeding in text, bytes, machine integers or fixed-width
 * words and comparing the results, mostly as text. The first tests use hand-picked values for
 * conversions, sign handling, rounding, division corner cases and refused input, where each
 * refusal must carry a given error code. Modular reduction needs a preparation step that stores
 * data with the modulus; the tests check that its users refuse an unprepared modulus, that a new
 * value drops the data, and that threads can share them. The last test has Python generate
 * thousands of cases and replays each through the matching operation.
 */
#include "Corvane.Crypto.BigInteger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.h"
#include "TestSupport.h"

namespace {

using BI = TBigInteger;

// Shorthand for numbers in the tests. Parsing throws on bad text, so ExpectCode can also be given
// a plain Dec call.
BI Dec(const std::string& s) { return BI::CreateFromText(s, 10); }
BI HexNum(const std::string& s) { return BI::CreateFromText(s, 16); }
std::string Str(const BI& x) { return x.ToString(); }

// Passes only if f throws the library's own exception with this code and with exactly the fixed
// message for it. Any other exception type leaves the function, and GoogleTest reports it as a
// failure.
template <typename F>
void ExpectCode(F f, TCorvaneCryptoErrorCode code)
{
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const ECorvaneCryptoError& e) {
    EXPECT_EQ(e.Code, code) << e.what();
    EXPECT_STREQ(e.what(), CorvaneCryptoErrorMessage(code));
  }
}

}  // namespace

TEST(BigIntegerTest, TextInAndOut)
{
  EXPECT_EQ(Str(HexNum("ff")), "255");
  EXPECT_EQ(Str(HexNum("FF")), "255");
  // Whitespace at both ends is dropped, the sign is read and leading zeros vanish.
  EXPECT_EQ(Str(BI::CreateFromText(" \t-0010 \n", 10)), "-10");
  EXPECT_EQ(Str(Dec("000")), "0");
  EXPECT_EQ(BI::ToRadixString(Dec("-255"), 16), "-FF");
  EXPECT_EQ(BI::ToRadixString(Dec("0"), 2), "0");
  EXPECT_EQ(BI::ToRadixString(Dec("35"), 36), "Z");
  // Digits are accepted in either case, while output uses capitals. "zz" is 35 * 36 + 35 = 1295.
  EXPECT_EQ(BI::ToRadixString(BI::CreateFromText("zz", 36), 10), "1295");
  const std::string big = "123456789012345678901234567890123456789012345678901234567890";
  EXPECT_EQ(Str(Dec(big)), big);
  EXPECT_EQ(Str(Dec("-" + big)), "-" + big);
  // This is 2^96, a 1 above three zero limbs. The zeros of the lower limbs must be written out in
  // full, not trimmed as leading ones are.
  EXPECT_EQ(BI::ToRadixString(HexNum("1000000000000000000000000"), 16), "1000000000000000000000000");

  // Zero has no negative form, so a minus sign before any number of zeros is refused instead of
  // being ignored.
  ExpectCode([] { Dec("-0"); }, TCorvaneCryptoErrorCode::seNegativeUnderflow);
  ExpectCode([] { Dec("-000"); }, TCorvaneCryptoErrorCode::seNegativeUnderflow);
  // The digit 2 does not exist in radix 2. The lines after it show the limits of the radix: 1 and
  // 37 are refused, for output as well as input.
  ExpectCode([] { BI::CreateFromText("12", 2); }, TCorvaneCryptoErrorCode::seInvalidInputArgs);
  ExpectCode([] { BI::CreateFromText("1", 1); }, TCorvaneCryptoErrorCode::seInvalidIntegerRadix);
  ExpectCode([] { BI::CreateFromText("1", 37); }, TCorvaneCryptoErrorCode::seInvalidIntegerRadix);
  // At least one digit is required. Whitespace between digits and a leading plus sign are refused
  // too.
  ExpectCode([] { Dec(""); }, TCorvaneCryptoErrorCode::seInvalidInputArgs);
  ExpectCode([] { Dec("  "); }, TCorvaneCryptoErrorCode::seInvalidInputArgs);
  ExpectCode([] { Dec("-"); }, TCorvaneCryptoErrorCode::seInvalidInputArgs);
  ExpectCode([] { Dec("1 2"); }, TCorvaneCryptoErrorCode::seInvalidInputArgs);
  ExpectCode([] { Dec("+5"); }, TCorvaneCryptoErrorCode::seInvalidInputArgs);
  ExpectCode([] { BI::ToRadixString(Dec("5"), 37); }, TCorvaneCryptoErrorCode::seInvalidIntegerRadix);
}

TEST(BigIntegerTest, BytesInAndOut)
{
  // No bytes at all give a proper zero with one limb, which differs from a default-constructed
  // object with a Count of 0.
  const BI zero = BI::CreateFromBytes(TBytes{});
  EXPECT_EQ(Str(zero), "0");
  EXPECT_EQ(zero.Count(), 1);
  const BI one = BI::CreateFromBytes(TBytes{0, 0, 1});
  EXPECT_EQ(Str(one), "1");
  EXPECT_EQ(one.Count(), 1);
  EXPECT_EQ(BI::ToRadixString(BI::CreateFromBytes(HexToBytes("0102030405060708090A")), 16), "102030405060708090A");
  // Offset 1 and length 2 select the bytes 1 and 2, read with the most significant first: 1 * 256
  // + 2 = 258. The nines around them must have no effect.
  EXPECT_EQ(Str(BI::CreateFromBytes(TBytes{9, 1, 2, 9}, 1, 2)), "258");

  TBytes out;
  // A length of -1 asks for the shortest form, which for zero is still one byte. A larger length
  // pads with zeros on the left.
  BI::ToBytes(one, out, -1);
  EXPECT_EQ(out, (TBytes{1}));
  BI::ToBytes(zero, out, -1);
  EXPECT_EQ(out, (TBytes{0}));
  BI::ToBytes(zero, out, 3);
  EXPECT_EQ(out, (TBytes{0, 0, 0}));
  BI::ToBytes(one, out, 4);
  EXPECT_EQ(out, (TBytes{0, 0, 0, 1}));
  BI::ToBytes(HexNum("ABCDEF0123"), out, -1);
  EXPECT_EQ(out, HexToBytes("ABCDEF0123"));

  // 0x100 needs two bytes and is refused rather than cut. Lengths 0 and -2 are invalid even for a
  // small value.
  ExpectCode([&] { BI::ToBytes(HexNum("100"), out, 1); }, TCorvaneCryptoErrorCode::seInvalidInputArgs);
  ExpectCode([&] { BI::ToBytes(one, out, 0); }, TCorvaneCryptoErrorCode::seInvalidInputArgs);
  ExpectCode([&] { BI::ToBytes(one, out, -2); }, TCorvaneCryptoErrorCode::seInvalidInputArgs);
  ExpectCode([&] { BI::ToBytes(Dec("-1"), out, -1); }, TCorvaneCryptoErrorCode::seNegativeUnderflow);
  // The range must lie inside the array: 1 + 2 runs past the end, and offset 3 is beyond it even
  // with nothing to read.
  ExpectCode([] { BI::CreateFromBytes(TBytes{1, 2}, 1, 2); }, TCorvaneCryptoErrorCode::seInvalidInputArgs);
  ExpectCode([] { BI::CreateFromBytes(TBytes{1, 2}, 3, 0); }, TCorvaneCryptoErrorCode::seInvalidInputArgs);
  ExpectCode([] { BI::CreateFromBytes(TBytes{1, 2}, -1, 1); }, TCorvaneCryptoErrorCode::seInvalidInputArgs);
}

TEST(BigIntegerTest, MachineIntegersAndTwosComplementForms)
{
  const BI minusOne = BI::CreateFromInt64(-1);
  EXPECT_TRUE(BI::IsNegative(minusOne));
  EXPECT_TRUE(BI::IsEqual(minusOne, BI::Negate(BI::CreateFromInt64(1))));
  // Two limbs are counted, and the word after them reads as all ones, which extends the sign of
  // the two's complement form. Code that reads raw limbs must not take Count as the end of what is
  // stored.
  const BI min64 = BI::CreateFromInt64(INT64_MIN);
  EXPECT_EQ(min64.Count(), 2);
  EXPECT_EQ(min64.Limbs()[2], 0xFFFFFFFFu);
  EXPECT_EQ(Str(min64), "-9223372036854775808");
  EXPECT_EQ(Str(BI::Negate(min64)), "9223372036854775808");
  // With the second argument true the same 64 bits are read as unsigned, so -1 becomes 2^64 - 1.
  EXPECT_EQ(Str(BI::CreateFromInt64(-1, true)), "18446744073709551615");
  EXPECT_EQ(Str(BI::CreateFromInt64(-4294967296LL)), "-4294967296");
  // The low word of -2^32 is zero. Inverting gives all ones there, and adding 1 must carry into
  // the next word to reach 4294967296.
  EXPECT_EQ(Str(BI::Negate(BI::CreateFromInt64(-4294967296LL))), "4294967296");
  EXPECT_EQ(Str(BI::Negate(Dec("0"))), "0");
  EXPECT_FALSE(BI::IsNegative(BI::Negate(Dec("0"))));

  // The empty receiver reads as zero.
  BI empty;
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_TRUE(BI::IsZeroOrNegative(empty));
  EXPECT_FALSE(BI::IsNegative(empty));
  EXPECT_EQ(BI::BitLength(empty), 0);
  EXPECT_EQ(BI::LowLimb(empty), 0);
  EXPECT_FALSE(BI::IsOdd(empty));

  EXPECT_EQ(BI::BitLength(Dec("0")), 0);
  EXPECT_EQ(BI::BitLength(Dec("1")), 1);
  EXPECT_EQ(BI::BitLength(HexNum("100000000")), 33);
  ExpectCode([&] { BI::BitLength(minusOne); }, TCorvaneCryptoErrorCode::seNegativeUnderflow);
  // LowLimb returns a signed 32-bit value, so a low word of 0xFFFFFFFF reads as -1.
  EXPECT_EQ(BI::LowLimb(HexNum("1FFFFFFFF")), -1);
  EXPECT_TRUE(BI::IsOdd(Dec("7")));
  EXPECT_EQ(BI::TestBit(HexNum("100000000"), 32), 1);
  EXPECT_EQ(BI::TestBit(HexNum("100000000"), 31), 0);
  // Bits above the top limb and at negative positions read as 0 without an error.
  EXPECT_EQ(BI::TestBit(HexNum("100000000"), 64), 0);
  EXPECT_EQ(BI::TestBit(Dec("5"), -1), 0);

  // Comparisons keep their meaning for negative numbers in any valid form.
  EXPECT_TRUE(BI::IsLess(min64, minusOne));
  EXPECT_TRUE(BI::IsLess(minusOne, Dec("0")));
  EXPECT_TRUE(BI::IsGreater(Dec("4294967296"), Dec("4294967295")));
  EXPECT_TRUE(BI::IsGreaterOrEqual(Dec("5"), Dec("5")));
  EXPECT_FALSE(BI::IsGreater(Dec("5"), Dec("5")));
  EXPECT_TRUE(BI::IsEqual(Dec("-5"), BI::CreateFromInt64(-5)));
  // A null argument is simply unequal to any number here, not an error.
  EXPECT_FALSE(BI::IsEqual(Dec("5"), nullptr));

  // Copy, Assign, SetZero, Normalize
  BI a = Dec("123456789012345678901234567890");
  BI b = BI::CreateCopy(a);
  EXPECT_TRUE(BI::IsEqual(a, b));
  BI c;
  c.Assign(minusOne);
  EXPECT_TRUE(BI::IsEqual(c, minusOne));
  // SetZero leaves a real zero with one limb, not the empty state.
  BI::SetZero(c);
  EXPECT_EQ(Str(c), "0");
  EXPECT_EQ(c.Count(), 1);
}

TEST(BigIntegerTest, DivisionModuloAndShifts)
{
  // Divide rounds toward zero, while Modulo uses the size of the divisor and is not negative. The
  // two do not recombine for a negative dividend: -7 gives -3 and 1, but -3 * 2 + 1 is -5.
  EXPECT_EQ(Str(BI::Divide(Dec("-7"), Dec("2"))), "-3");
  EXPECT_EQ(Str(BI::Divide(Dec("7"), Dec("-2"))), "-3");
  EXPECT_EQ(Str(BI::Divide(Dec("-7"), Dec("-2"))), "3");
  EXPECT_EQ(Str(BI::Divide(Dec("3"), Dec("5"))), "0");
  EXPECT_EQ(Str(BI::Modulo(Dec("-7"), Dec("2"))), "1");
  EXPECT_EQ(Str(BI::Modulo(Dec("-4"), Dec("2"))), "0");
  EXPECT_EQ(Str(BI::Modulo(Dec("3"), Dec("-5"))), "3");
  EXPECT_EQ(Str(BI::Modulo(Dec("-3"), Dec("5"))), "2");
  // Shifting right rounds down, unlike Divide: -3 becomes -2, and -1 stays -1 however far it is
  // shifted.
  EXPECT_EQ(Str(BI::ShiftRight(Dec("-3"), 1)), "-2");
  EXPECT_EQ(Str(BI::ShiftRight(Dec("-1"), 5)), "-1");
  EXPECT_EQ(Str(BI::ShiftRight(Dec("-4294967296"), 32)), "-1");
  EXPECT_EQ(Str(BI::ShiftRight(HexNum("123456789ABCDEF"), 100)), "0");
  // 68 is two whole limbs and 4 bits, so both parts of the shift are used.
  EXPECT_EQ(BI::ToRadixString(BI::ShiftLeft(HexNum("F"), 68), 16), "F00000000000000000");
  EXPECT_EQ(Str(BI::MultiplyInt(Dec("-3"), -7)), "21");

  // Knuth D corner cases: the add-back step and a quotient digit estimate of 2^32.
  struct Case {
    // U divided by V gives Q with remainder R, all in hex. In the second row the top digits
    // suggest 8 / 2 = 4, but 4 * V is one more than U, so the digit must be corrected to 3. In the
    // third row the quotient is 2^32, which does not fit one limb.
    const char *U, *V, *Q, *R;
  } cases[] = {
      {"7fffffff800000000000000000000000", "800000000000000000000001", "FFFFFFFE", "7FFFFFFFFFFFFFFF00000002"},
      {"800000000000000000000003", "200000000000000000000001", "3", "200000000000000000000000"},
      {"FFFFFFFFFFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "100000000", "FFFFFFFF"},
      {"8000000000000000FFFFFFFF00000000", "80000000FFFFFFFF", "FFFFFFFE00000007", "7FFFFFF600000007"},
  };
  for (const auto& c : cases) {
    const BI u = HexNum(c.U), v = HexNum(c.V);
    EXPECT_EQ(BI::ToRadixString(BI::Divide(u, v), 16), c.Q) << c.U << " / " << c.V;
    EXPECT_EQ(BI::ToRadixString(BI::Modulo(u, v), 16), c.R) << c.U << " mod " << c.V;
  }
}

TEST(BigIntegerTest, InversePowAndBarrett)
{
  // 3 * 5 = 15 = 2 * 7 + 1. An inverse exists only when the two numbers share no factor, which
  // rules out 2 mod 4, zero and the modulus itself.
  EXPECT_EQ(Str(BI::ModInverse(Dec("3"), Dec("7"))), "5");
  EXPECT_EQ(Str(BI::ModInverse(Dec("1"), Dec("12345"))), "1");
  ExpectCode([] { BI::ModInverse(Dec("2"), Dec("4")); }, TCorvaneCryptoErrorCode::seValueHasNoInverse);
  ExpectCode([] { BI::ModInverse(Dec("0"), Dec("7")); }, TCorvaneCryptoErrorCode::seValueHasNoInverse);
  ExpectCode([] { BI::ModInverse(Dec("7"), Dec("7")); }, TCorvaneCryptoErrorCode::seValueHasNoInverse);

  EXPECT_EQ(Str(BI::ModPow(Dec("12345"), Dec("0"), Dec("97"))), "1");
  // Everything is 0 modulo 1, even a zeroth power, so returning 1 early for exponent 0 would be
  // wrong here.
  EXPECT_EQ(Str(BI::ModPow(Dec("12345"), Dec("0"), Dec("1"))), "0");
  EXPECT_EQ(Str(BI::ModPow(Dec("4"), Dec("13"), Dec("497"))), "445");
  EXPECT_EQ(Str(BI::ModPow(Dec("4"), Dec("13"), Dec("-497"))), "445");
  ExpectCode([] { BI::ModPow(Dec("4"), Dec("-1"), Dec("497")); }, TCorvaneCryptoErrorCode::seNegativeExponent);
  // A negative base is refused with the same code as a negative exponent, while a negative modulus
  // is accepted and used by its size.
  ExpectCode([] { BI::ModPow(Dec("-4"), Dec("1"), Dec("497")); }, TCorvaneCryptoErrorCode::seNegativeExponent);

  // The P-256 prime: reducing products of reduced values agrees with Modulo.
  const BI p = HexNum("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
  ExpectCode([&] { BI::BarrettReduce(Dec("5"), p); }, TCorvaneCryptoErrorCode::seInvalidInputArgs);
  ExpectCode([&] { BI::MulMod(Dec("5"), Dec("6"), p); }, TCorvaneCryptoErrorCode::seInvalidInputArgs);
  // Stores the reduction data with p itself, even though p is const. The two refusals above have
  // to be checked before this line.
  BI::PrepareBarrett(p);
  BI x = HexNum("6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296");
  BI y = HexNum("4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5");
  for (int i = 0; i < 50; ++i) {
    // Each round multiplies the last two values and feeds the result back in. Both factors stay
    // below p because every result is reduced, so 50 different products are tried from two
    // starting numbers.
    const BI prod = BI::Multiply(x, y);
    const BI viaBarrett = BI::BarrettReduce(prod, p);
    ASSERT_TRUE(BI::IsEqual(viaBarrett, BI::Modulo(prod, p))) << i;
    ASSERT_TRUE(BI::IsEqual(BI::MulMod(x, y, p), viaBarrett));
    x = y;
    y = viaBarrett;
  }
  const BI pMinus1 = BI::Subtract(p, Dec("1"));
  // The largest product of two reduced values: p - 1 stands for -1, and its square is 1. Reducing
  // p itself must give 0 and not p.
  EXPECT_TRUE(BI::IsEqual(BI::BarrettReduce(BI::Multiply(pMinus1, pMinus1), p), Dec("1")));
  EXPECT_TRUE(BI::IsEqual(BI::BarrettReduce(p, p), Dec("0")));
}

TEST(BigIntegerTest, FixedWidthWords)
{
  // Filled with sevens so that the zero in the unused top word must have been written by GetWords.
  // Words come lowest first: 0x100000002 gives 2, 1, 0.
  uint32_t w[3] = {7, 7, 7};
  EXPECT_TRUE(BI::GetWords(HexNum("100000002"), w, 3));
  EXPECT_EQ(w[0], 2u);
  EXPECT_EQ(w[1], 1u);
  EXPECT_EQ(w[2], 0u);
  // A negative number has no word form, and 2^96 needs a fourth word. Both are reported by the
  // return value, not by an exception.
  EXPECT_FALSE(BI::GetWords(HexNum("-5"), w, 3));
  EXPECT_FALSE(BI::GetWords(HexNum("1000000000000000000000000"), w, 3));

  // Setting a value drops the reduction data of the old one.
  BI m = Dec("97");
  BI::PrepareBarrett(m);
  const uint32_t zero[2] = {0, 0}, big[2] = {5, 1};
  BI::SetWords(m, zero, 2);
  EXPECT_EQ(Str(m), "0");
  EXPECT_EQ(m.Count(), 1);
  BI::SetWords(m, big, 2);
  EXPECT_EQ(BI::ToRadixString(m, 16), "100000005");
  uint32_t a[2] = {3, 0};
  // m was prepared as 97 and now holds 2^32 + 5. Using the old data would reduce by the wrong
  // modulus, so the call must fail until m is prepared again.
  ExpectCode([&] { BI::MulModWords(a, a, a, 2, m); }, TCorvaneCryptoErrorCode::seInvalidInputArgs);
  BI::PrepareBarrett(m);
  // The result may be written over the operands; here all three pointers are the same array.
  BI::MulModWords(a, a, a, 2, m);
  EXPECT_EQ(a[0], 9u);
  EXPECT_EQ(a[1], 0u);

  // 64-bit digits: only for a prepared modulus, only for residues below it.
  const BI p = Dec("1000003");
  EXPECT_EQ(BI::ModulusDigits(p), 0u);
  BI::PrepareBarrett(p);
  ASSERT_EQ(BI::ModulusDigits(p), 1u);
  // 1000002 is -1 modulo 1000003, so its square is 1. The second value equals the modulus and is
  // therefore not an allowed residue.
  uint64_t d = 1000002, big64 = 1000003;
  BI::MulModDigits(&d, &d, &d, p);
  EXPECT_EQ(d, 1u);
  ExpectCode([&] { BI::MulModDigits(&big64, &d, &d, p); }, TCorvaneCryptoErrorCode::seInvalidInputArgs);
  const BI wide = HexNum("1" + std::string(150, '0'));  // 601 bits
  BI::PrepareBarrett(wide);
  // Preparation succeeds for this modulus, but 0 says that it has no 64-bit digit form. Callers
  // have to check for 0 before they use MulModDigits.
  EXPECT_EQ(BI::ModulusDigits(wide), 0u);
}

// One modulus shared by several threads: the reduction data are made once and used safely.
TEST(BigIntegerTest, SharedModulusAcrossThreads)
{
  const BI m = HexNum("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFF");  // P-192 prime
  // Worked out with plain Modulo before any thread starts, so it does not depend on the shared
  // reduction data.
  const BI expected = BI::Modulo(BI::Multiply(Dec("123456789123456789"), Dec("987654321987654321987")), m);
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // Called again in every round on the same object, so threads may prepare the modulus while
        // others are already multiplying with it.
        BI::PrepareBarrett(m);
        if (!BI::IsEqual(BI::MulMod(Dec("123456789123456789"), Dec("987654321987654321987"), m), expected))
          ++bad;
      }
    });
  // All threads must end before the count is read and before the locals they use by reference go
  // away.
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(bad.load(), 0);
}

// Every operation against Python's integers on random operands with long runs of 0 and 1 bits,
// which drive the division's digit estimate into its correction steps.
TEST(BigIntegerTest, AgreesWithPythonIntegers)
{
  if (!wltest::HaveProgram("python3"))
    GTEST_SKIP() << "python3 not installed";
  wltest::TempDir dir;
  const std::string script = (dir / "cases.py").string();
  // The unnamed stream is destroyed at the end of this statement, which closes the file before
  // Python reads it. The fixed seed keeps the cases repeatable. Each output line holds an
  // operation, its operands in signed hex and the expected result last. Python's own // rounds
  // down, so tdiv rebuilds the rounding toward zero that Divide uses, and mod is taken by abs(b).
  std::ofstream(script) << R"PY(
import random
random.seed(20261213)
def word():
    return random.choice([0, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 1, random.getrandbits(32), random.getrandbits(32)])
def num(maxwords, signed=True):
    n = random.randint(0, maxwords)
    v = 0
    for _ in range(n):
        v = (v << 32) | word()
    if random.random() < 0.2:
        v >>= random.randint(0, 31)
    if signed and random.random() < 0.4:
        v = -v
    return v
def h(v):
    return ('-' if v < 0 else '') + format(abs(v), 'X')
def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q
for _ in range(1500):
    a, b = num(12), num(12)
    print('add', h(a), h(b), h(a + b))
    print('sub', h(a), h(b), h(a - b))
    print('mul', h(a), h(b), h(a * b))
    if b != 0:
        print('div', h(a), h(b), h(tdiv(a, b)))
        print('mod', h(a), h(b), h(a % abs(b)))
    s = random.randint(0, 100)
    print('shr', h(a), h(s), h(a >> s))
    if a >= 0:
        print('shl', h(a), h(s), h(a << s))
for _ in range(300):
    a, b = abs(num(40)), abs(num(20))
    if b != 0:
        print('div', h(a), h(b), h(a // b))
        print('mod', h(a), h(b), h(a % b))
for _ in range(120):
    m = abs(num(16))
    if m < 2:
        continue
    b, e = abs(num(20, False)), abs(num(8, False))
    print('pow', h(b), h(e), h(m), h(pow(b, e, m)))
    a = abs(num(16))
    try:
        print('inv', h(a), h(m), h(pow(a, -1, m)))
    except ValueError:
        print('noinv', h(a), h(m), '0')
def below(m, k):
    c = random.random()
    if c < 0.1:
        return m - 1
    if c < 0.15:
        return 0
    if c < 0.35:
        return random.randrange(1 << (32 * k))
    return random.randrange(m)
for _ in range(400):
    m = abs(num(20, False))
    if m < 2:
        continue
    k = (m.bit_length() + 31) // 32
    a, b = below(m, k), below(m, k)
    if a * b < 1 << (64 * k):
        print('mulmod', h(a), h(b), h(m), h(a * b % m))
        print('barrett', h(a * b), h(m), h(a * b % m))
for _ in range(600):
    a = num(10)
    b = random.choice([a, -a, a + 1, a - 1, num(10), abs(a) << 32])
    print('cmp', h(a), h(b), 'LT' if a < b else 'GT' if a > b else 'EQ')
)PY";
  FILE* p = popen(("python3 '" + script + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string all;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    all.append(buf, n);
  // pclose waits for the script and returns its exit status. Without this check a script that
  // stopped early would pass on the lines it had managed to print.
  ASSERT_EQ(pclose(p), 0);

  std::istringstream in(all);
  std::string line;
  int checked = 0, noInverse = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string op;
    std::vector<std::string> args;
    f >> op;
    for (std::string s; f >> s;)
      args.push_back(s);
    // Every kind of line has at least two arguments in hex. For shifts the second is the bit
    // count, which is read again below as a machine integer: "64" means 100 bits.
    const BI a = HexNum(args[0]), b = HexNum(args[1]);
    const std::string& want = args.back();
    std::string got;
    if (op == "add")
      got = BI::ToRadixString(BI::Add(a, b), 16);
    else if (op == "sub")
      got = BI::ToRadixString(BI::Subtract(a, b), 16);
    else if (op == "mul")
      got = BI::ToRadixString(BI::Multiply(a, b), 16);
    else if (op == "div")
      got = BI::ToRadixString(BI::Divide(a, b), 16);
    else if (op == "mod")
      got = BI::ToRadixString(BI::Modulo(a, b), 16);
    else if (op == "shr")
      got = BI::ToRadixString(BI::ShiftRight(a, static_cast<int32_t>(std::stol(args[1], nullptr, 16))), 16);
    else if (op == "shl")
      got = BI::ToRadixString(BI::ShiftLeft(a, static_cast<int32_t>(std::stol(args[1], nullptr, 16))), 16);
    else if (op == "pow")
      got = BI::ToRadixString(BI::ModPow(a, b, HexNum(args[2])), 16);
    else if (op == "inv")
      got = BI::ToRadixString(BI::ModInverse(a, b), 16);
    else if (op == "mulmod") {
      const BI m = HexNum(args[2]);
      // m is a new object for each line, so it has to be prepared each time. The script prints
      // only products below 2^(64k), where k is the number of 32-bit words in the modulus.
      BI::PrepareBarrett(m);
      got = BI::ToRadixString(BI::MulMod(a, b, m), 16);
      // MulMod also accepts operands at or above m as long as the product stays in range, and some
      // lines have them. The fixed-width forms are tried only with reduced values.
      if (BI::IsLess(a, m) && BI::IsLess(b, m)) {
        // The same product on fixed-width words, one spare word, the result over an operand.
        const size_t n = static_cast<size_t>(m.Count()) + 1;
        // The filler makes the spare top word nonzero, so the product is right only if GetWords
        // clears it.
        std::vector<uint32_t> x(n, 0xA5A5A5A5u), y(n, 0x5A5A5A5Au);
        ASSERT_TRUE(BI::GetWords(a, x.data(), n));
        ASSERT_TRUE(BI::GetWords(b, y.data(), n));
        BI::MulModWords(x.data(), y.data(), x.data(), n, m);
        BI words;
        BI::SetWords(words, x.data(), n);
        ASSERT_EQ(BI::ToRadixString(words, 16), want) << line;
        // And on 64-bit digits, where the modulus has that form: the product, and the square of a
        // against the general modular product.
        const size_t k = BI::ModulusDigits(m);
        // The digit form ends at 18 limbs, or 576 bits. The script makes moduli of up to 20 words,
        // so both sides of the limit can occur.
        if (m.Count() > 18) {
          ASSERT_EQ(k, 0u) << line;
        }
        if (k != 0) {
          // Two words for each digit. If the modulus has an odd number of words, GetWords fills
          // the last one with zero.
          std::vector<uint32_t> wa(2 * k), wb(2 * k);
          ASSERT_TRUE(BI::GetWords(a, wa.data(), 2 * k));
          ASSERT_TRUE(BI::GetWords(b, wb.data(), 2 * k));
          std::vector<uint64_t> da(k), db(k), prod(k), square(k);
          for (size_t i = 0; i < k; ++i) {
            // The lower word goes into the lower half of the digit, so words 2 and 3 make up digit
            // 1.
            da[i] = uint64_t(wa[2 * i]) | uint64_t(wa[2 * i + 1]) << 32;
            db[i] = uint64_t(wb[2 * i]) | uint64_t(wb[2 * i + 1]) << 32;
          }
          BI::MulModDigits(da.data(), db.data(), prod.data(), m);
          BI::MulModDigits(da.data(), da.data(), square.data(), m);
          // Takes the digits apart again in the same order: word 3 is the upper half of digit 1.
          // The script gives no value for the square, so MulMod supplies it.
          for (const auto& [digits, expected] : {std::pair{&prod, BI::MulMod(a, b, m)}, std::pair{&square, BI::MulMod(a, a, m)}}) {
            std::vector<uint32_t> w(2 * k);
            for (size_t i = 0; i < 2 * k; ++i)
              w[i] = static_cast<uint32_t>((*digits)[i / 2] >> (32 * (i % 2)));
            BI value;
            BI::SetWords(value, w.data(), w.size());
            ASSERT_TRUE(BI::IsEqual(value, expected)) << line;
          }
        }
      }
    } else if (op == "barrett") {
      // Here a is a product already multiplied out and b is the modulus.
      BI::PrepareBarrett(b);
      got = BI::ToRadixString(BI::BarrettReduce(a, b), 16);
    } else if (op == "cmp") {
      got = BI::IsLess(a, b) ? "LT" : BI::IsGreater(a, b) ? "GT" : "EQ";
      // The other two comparisons must agree with the order just found. The script often picks b
      // as a, its negative, a neighbour, or its size moved up by one limb, where a mistake in sign
      // or length would show.
      ASSERT_EQ(BI::IsGreaterOrEqual(a, b), got != "LT") << line;
      ASSERT_EQ(BI::IsEqual(a, b), got == "EQ") << line;
    } else if (op == "noinv") {
      ++noInverse;
      ExpectCode([&] { BI::ModInverse(a, b); }, TCorvaneCryptoErrorCode::seValueHasNoInverse);
      // The last argument of these lines is only a filler, so the comparison below is skipped and
      // the line is counted separately.
      continue;
    }
    // An operation name that no branch handles leaves got empty and fails here, so a new kind of
    // line in the script cannot pass unnoticed.
    ASSERT_EQ(got, want) << line;
    ++checked;
  }
  // Guards against a run that compares little or nothing, such as one with empty output. The next
  // check makes sure that the case without an inverse came up too.
  EXPECT_GT(checked, 10000);
  EXPECT_GT(noInverse, 0);
}
