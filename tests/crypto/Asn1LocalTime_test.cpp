// A certificate time whose conversion to local time fails is an error, not the UTC time passed
// off as local. The system's conversion cannot be made to fail for a real certificate time, so
// this test program puts its own localtime_r before the system's: it hands every call on to the
// system's unless a test asks it to fail the way the system reports a failure.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "Base.DateUtils.h"
#include "Corvane.Crypto.Asn1.h"
#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.Support.h"

namespace {

std::atomic<bool> gLocalTimeFails{false};

}  // namespace

extern "C" struct tm* localtime_r(const time_t* __restrict timer, struct tm* __restrict result) noexcept
{
  if (gLocalTimeFails) {
    errno = EOVERFLOW;
    return nullptr;
  }
  using TLocaltime = struct tm* (*)(const time_t*, struct tm*);
  static const auto system = reinterpret_cast<TLocaltime>(dlsym(RTLD_NEXT, "localtime_r"));
  return system(timer, result);
}

namespace {

using D = TCorvaneCryptoASN1Description;
using Code = TCorvaneCryptoErrorCode;

TEST(Asn1LocalTime, AFailedConversionRaisesTheConversionError)
{
  TCorvaneCryptoASN1Compiler c;
  // UTCTime 500101000000Z and 491231235959Z.
  const struct {
    const char* hex;
    TDateTime utc;
  } cases[] = {
      {"300F170D3530303130313030303030305A", EncodeDate(1950, 1, 1)},
      {"300F170D3439313233313233353935395A", EncodeDateTime(2049, 12, 31, 23, 59, 59, 0)},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.hex);
    ASSERT_TRUE(c.Load(D::asn1_UTC_TIME_DESC, HexToBytes(t.hex)));
    EXPECT_EQ(c.FindElement("Value")->ReadDateTime(), UniversalToLocal(t.utc));

    gLocalTimeFails = true;
    Code code = Code::seInternalError;
    std::string message;
    try {
      c.FindElement("Value")->ReadDateTime();
      ADD_FAILURE() << "the UTC time came back";
    } catch (const ECorvaneCryptoError& e) {
      code = e.Code;
      message = e.what();
    }
    gLocalTimeFails = false;
    EXPECT_EQ(code, Code::seCannotConvert);
    EXPECT_EQ(message, std::string("Failed to convert ASN.1 UTC time to local time: ") + std::strerror(EOVERFLOW));
  }
}

}  // namespace
