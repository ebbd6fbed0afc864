/*
 * Checks how SystemRandomFill and TCorvaneCryptoSystemRandom ask the system for random bytes:
 * chunk sizes, failures, argument checks and the range written. The RngRequests tests install
 * CountingRequest, which records sizes in g_requests, fills with 0xA5 and can refuse its second
 * call. SetUp clears that shared state before the swap, and TearDown puts the previous request
 * back. The plain Rng tests leave the default request in place.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Corvane.Crypto.Rng.h"
#include "Corvane.Crypto.Support.h"

namespace {

std::vector<size_t> g_requests;
bool g_fail_second = false;

bool CountingRequest(void* buffer, size_t count)
{
  g_requests.push_back(count);
  if (g_fail_second && g_requests.size() == 2)
    return false;
  std::fill_n(static_cast<uint8_t*>(buffer), count, uint8_t(0xA5));
  return true;
}

// Swaps the system request for a recording one for the life of the fixture.
class RngRequests : public ::testing::Test {
protected:
  void SetUp() override
  {
    g_requests.clear();
    g_fail_second = false;
    previous_ = CorvaneRngDetail::SetSystemRandomRequest(&CountingRequest);
  }
  void TearDown() override { CorvaneRngDetail::SetSystemRandomRequest(previous_); }
  CorvaneRngDetail::TSystemRandomRequest previous_ = nullptr;
};

void ExpectRngError(const std::function<void()>& f, const char* message)
{
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const ECorvaneCryptoError& e) {
    EXPECT_EQ(e.Message(), message);
    EXPECT_EQ(e.Code, TCorvaneCryptoErrorCode::seInternalError);
  }
}

TEST_F(RngRequests, LargeRequestsAreChunkedAtOneMebibyte)
{
  std::vector<uint8_t> buf(3000000);
  SystemRandomFill(buf.data(), static_cast<int64_t>(buf.size()));
  // Two full chunks cover 2,097,152 bytes, which leaves 3,000,000 - 2,097,152 = 902,848 for the
  // last.
  EXPECT_EQ(g_requests, (std::vector<size_t>{1048576, 1048576, 902848}));
  EXPECT_EQ(buf.back(), 0xA5);
}

TEST_F(RngRequests, ZeroCountNeverAsksTheSystem)
{
  SystemRandomFill(nullptr, 0);
  TBytes empty;
  TCorvaneCryptoSystemRandom rng;
  rng.GetBytes(empty, 0, 0);
  EXPECT_TRUE(g_requests.empty());
}

TEST_F(RngRequests, FailureRaisesAndKeepsEarlierChunks)
{
  g_fail_second = true;
  std::vector<uint8_t> buf(1048576 + 10, 0);
  ExpectRngError([&] { SystemRandomFill(buf.data(), static_cast<int64_t>(buf.size())); },
                    "System entropy request failed");
  EXPECT_EQ(buf[0], 0xA5);
  // The refused second request was for the final 10 bytes, so they keep their zeros.
  EXPECT_EQ(buf.back(), 0);
}

TEST(Rng, ArgumentErrors)
{
  uint8_t b[4];
  ExpectRngError([&] { SystemRandomFill(b, -1); }, "Random byte count must not be negative");
  ExpectRngError([&] { SystemRandomFill(nullptr, 1); }, "Random buffer must not be nil");
  TCorvaneCryptoSystemRandom rng;
  // Both arguments are bad; the message shows that the count is checked before the pointer.
  ExpectRngError([&] { rng.GetBytes(nullptr, -5); }, "Random byte count must not be negative");
  TBytes ten(10);
  // An offset equal to the size is allowed with count 0, while 11 is not. Range {5, 6} would end
  // at 11, one past the buffer.
  rng.GetBytes(ten, 10, 0);
  struct Range { int32_t offset, count; };
  for (Range r : {Range{11, 0}, Range{-1, 1}, Range{0, -1}, Range{5, 6}})
    ExpectRngError([&] { rng.GetBytes(ten, r.offset, r.count); }, "Random buffer range is out of bounds");
}

TEST(Rng, FillsOnlyTheRequestedRangeWithSystemBytes)
{
  TBytes buf(64, 0);
  CorvaneSystemRandom().GetBytes(buf, 8, 48);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(buf[i], 0);
    EXPECT_EQ(buf[56 + i], 0);
  }
  // 48 random bytes are all zero with probability 2^-384.
  EXPECT_NE(std::count(buf.begin() + 8, buf.begin() + 56, 0), 48);
  TBytes again(64, 0);
  CorvaneSystemRandom().GetBytes(again, 8, 48);
  EXPECT_NE(buf, again);
}

}  // namespace
