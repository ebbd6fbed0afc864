/*
 * Exercises the support layer under the ciphers: error codes and their messages, hex and UTF-16
 * conversion, argument checks, byte routines and an owning object list. The facade checks run
 * through FacadeErrorOf, which turns a thrown ECorvaneCryptoError into its message and a normal
 * return into "", so one table can hold passing and failing cases side by side. Tracked counts
 * destructor calls, which lets the list test tell deletion from extraction. The tests share no
 * state and need no particular order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.Types.h"
#include "Corvane.Crypto.h"

namespace {

using Code = TCorvaneCryptoErrorCode;

TEST(CryptoErrors, CodesCarryTheirTableMessages)
{
  const std::pair<Code, const char*> cases[] = {
      {Code::seInternalError, "An internal cryptographic operation failed"},
      {Code::seInvalidIntegerRadix, "Radix must be in the range 2..36"},
      {Code::seInvalidEcPointFormat, "The elliptic-curve point has an invalid format"},
      {Code::seElementNotFound, "ASN.1 element was not found"},
  };
  for (const auto& [code, text] : cases) {
    ECorvaneCryptoError e(code);
    EXPECT_EQ(e.Message(), text);
    EXPECT_EQ(e.Code, code);
  }
  // An error built from text alone carries seInternalError, so its code says nothing about the
  // cause; a caller who wants a specific code has to pass one, as the next case does.
  ECorvaneCryptoError literal("custom");
  EXPECT_EQ(literal.Code, Code::seInternalError);
  auto fmt = CryptoErrorFmtCode("Key of %d bytes", {7}, Code::seInvalidInputArgs);
  EXPECT_EQ(fmt.Message(), "Key of 7 bytes");
  EXPECT_EQ(fmt.Code, Code::seInvalidInputArgs);
  ECorvaneCryptoAuthenticationError auth("Ciphertext authentication failed");
  const ECorvaneCryptoError& base = auth;
  EXPECT_EQ(base.Code, Code::seInternalError);
  // Walks the codes by number from 0, so a code added without a message fails here as long as the
  // enum stays contiguous and the count is kept in step.
  for (int i = 0; i < CorvaneCryptoErrorCodeCount; ++i)
    EXPECT_STRNE(CorvaneCryptoErrorMessage(static_cast<Code>(i)), "");
}

TEST(CryptoFunctions, Hex)
{
  // An odd number of digits is read as if a zero stood in front: "ABC" gives 0A BC, not AB 0C.
  EXPECT_EQ(HexToBytes("ABC"), (TBytes{0x0A, 0xBC}));
  EXPECT_EQ(HexToBytes("00ff10"), (TBytes{0x00, 0xFF, 0x10}));
  EXPECT_TRUE(HexToBytes("").empty());
  try {
    HexToBytes("0G");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Invalid hexadecimal character: G");
  }
  EXPECT_EQ(BytesToHex({0x01, 0xAB, 0xFF}), "01ABFF");
  EXPECT_EQ(BytesToHex({}), "");
  EXPECT_EQ(BytesToHexWithSeparator({0x01, 0xAB}, ":"), "01:AB");
  EXPECT_EQ(BytesToHexWithSeparator({0x7F}, ":"), "7F");
  EXPECT_EQ(BytesToHexWithSeparator({}, ":"), "");
  // The separator is checked even when none would be written: zero bytes and a single byte both
  // throw for "" and for "::".
  for (const char* bad : {"", "::"}) {
    for (const TBytes& bytes : {TBytes{}, TBytes{1}}) {
      try {
        BytesToHexWithSeparator(bytes, bad);
        FAIL() << bad;
      } catch (const EArgumentException& e) {
        EXPECT_EQ(e.Message(), "Hexadecimal separator must be one character");
      }
    }
  }
}

TEST(CryptoFunctions, WideConversions)
{
  EXPECT_EQ(WideToUtf8(u""), "");
  EXPECT_EQ(WideToUtf8(u"Zürich"), "Zürich");
  // One code point above U+FFFF: four UTF-8 bytes must become a surrogate pair, two UTF-16 units.
  EXPECT_EQ(Utf8ToWide("\xF0\x9F\x94\x92"), u"\U0001F512");
}

// An empty result means that nothing was thrown. Exceptions of other types pass through and fail
// the calling test, and a caught error must also carry seInternalError.
std::string FacadeErrorOf(const std::function<void()>& f)
{
  try {
    f();
  } catch (const ECorvaneCryptoError& e) {
    EXPECT_EQ(e.Code, Code::seInternalError);
    return e.Message();
  }
  return "";
}

TEST(CryptoFacade, RangeChecks)
{
  const TBytes ten(10);
  // An offset equal to the length is valid with a count of 0, while 11 is not. 5 + 6 = 11 runs one
  // past the ten bytes. The INT32_MAX pair would overflow if the two were added in 32 bits, so the
  // check must not wrap to a small sum.
  struct Case {
    int32_t offset, count;
    bool ok;
  } cases[] = {{10, 0, true}, {0, 10, true}, {3, 7, true}, {11, 0, false}, {5, 6, false},
               {-1, 0, false}, {0, -1, false}, {INT32_MAX, INT32_MAX, false}};
  for (const auto& c : cases) {
    std::string m = FacadeErrorOf([&] { CryptoCheckRange(ten, c.offset, c.count); });
    EXPECT_EQ(m, c.ok ? "" : "Buffer range is out of bounds") << c.offset << "," << c.count;
  }
  EXPECT_EQ(FacadeErrorOf([] { CryptoCheckRange({}, 0, 0); }), "");

  int x = 0;
  // The rows with two faults fix the order of the checks: a null pointer with -1 reports the
  // negative size, but a null pointer with 2147483648 reports the pointer. So sign comes first,
  // then null, then the upper limit of 2147483647.
  struct BufferCase {
    const void* p;
    int64_t length;
    const char* message;
  } buffers[] = {
      {nullptr, 0, ""},
      {&x, 0, ""},
      {nullptr, 1, "Buffer must not be nil"},
      {&x, -1, "Buffer size must not be negative"},
      {nullptr, -1, "Buffer size must not be negative"},
      {&x, 2147483647LL, ""},
      {&x, 2147483648LL, "Buffer size exceeds the supported limit"},
      {nullptr, 2147483648LL, "Buffer must not be nil"},
  };
  for (const auto& b : buffers)
    EXPECT_EQ(FacadeErrorOf([&] { CryptoCheckBuffer(b.p, b.length); }), b.message) << b.length;

  EXPECT_EQ(FacadeErrorOf([] { CryptoRequire32Bytes(TBytes(31), "X25519 public key"); }),
            "X25519 public key must be 32 bytes");
  EXPECT_EQ(FacadeErrorOf([] { CryptoRequire32Bytes(TBytes(32), "X25519 public key"); }), "");
  EXPECT_EQ(FacadeErrorOf([] { CryptoCheckSize(TBytes(16), "Ciphertext"); }), "");
}

TEST(CryptoFacade, ByteRoutines)
{
  TBytes secret{1, 2, 3};
  TBytes copy = CryptoCopyBytes(secret);
  EXPECT_EQ(copy, secret);
  CryptoWipeBytes(secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_TRUE(CryptoConstantTimeEquals({}, {}));
  EXPECT_TRUE(CryptoConstantTimeEquals({1, 2}, {1, 2}));
  EXPECT_FALSE(CryptoConstantTimeEquals({1, 2}, {1, 3}));
  // A length mismatch is plain inequality, even when the shorter array is a prefix of the longer.
  EXPECT_FALSE(CryptoConstantTimeEquals({1, 2}, {1, 2, 3}));
}

// Adds one to the caller's counter on destruction, so the counter must outlive each object; the
// test declares it outside the block that holds the list.
struct Tracked {
  explicit Tracked(int* counter) : counter_(counter) {}
  ~Tracked() { ++*counter_; }
  int* counter_;
};

TEST(CryptoObjectList, DeletionDestroysExtractionDoesNot)
{
  int destroyed = 0;
  {
    TCorvaneCryptoObjectList<Tracked> list;
    Tracked* a = list.Add(new Tracked(&destroyed));
    list.Add(new Tracked(&destroyed));
    list.Add(new Tracked(&destroyed));
    list.Delete(1);
    EXPECT_EQ(destroyed, 1);
    // Extract hands ownership back to the caller, so the count stays at 1 and the pointer a
    // remains valid while kept holds it. Extracting it a second time gives null instead of an
    // exception.
    auto kept = list.Extract(a);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Extract(a), nullptr);
    EXPECT_THROW(list.Get(5), EListError);
    kept.reset();
    EXPECT_EQ(destroyed, 2);
  }
  // Leaving the block destroys the list and the one item still in it. The object held by kept was
  // already counted at the reset, so 3 also rules out a double delete.
  EXPECT_EQ(destroyed, 3);
}

}  // namespace
