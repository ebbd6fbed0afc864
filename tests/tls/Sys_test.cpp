/*
 * Checks the system layer without any peer: how error codes become result kinds, how a result kind
 * picks the exception class and its text, and how poll events, addresses and host names pass
 * between the platform's form and the library's. The first three tests follow one path, from a
 * code through its kind to the exception a caller sees. The later ones call the conversion
 * functions directly and look at the last-error value when one refuses its input. The tests share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <netdb.h>
#include <poll.h>

#include <cerrno>

#include "Corvane.Sync.h"
#include "Corvane.Sys.h"
#include "NetExpect.h"

namespace {

using wltest::Catch;
using wltest::WithCode;

TEST(NetworkErrors, MessageCarriesCodeAndSystemText)
{
  // Code 0 means that no system error stands behind the exception, so the text stays bare, with no
  // bracketed suffix.
  ECorvaneException plain("connect example:443 timed out", 0);
  EXPECT_STREQ(plain.what(), "connect example:443 timed out");
  EXPECT_EQ(plain.Code, 0);
  ECorvaneConnectError refused("connect h:1", ECONNREFUSED);
  EXPECT_EQ(refused.Message(), WithCode("connect h:1", ECONNREFUSED));
  EXPECT_EQ(refused.Code, ECONNREFUSED);
  // A code the system has no text for still gets the bracketed code and the colon.
  ECorvaneSocketError odd("x", 98765);
  EXPECT_EQ(odd.Message().rfind("x [98765]: ", 0), 0u) << odd.Message();
  // The resolver's own codes read with the resolver's text.
  ECorvaneResolveError resolve("cannot resolve a", EAI_NONAME);
  // The expected text comes from gai_strerror because resolver codes are numbered apart from
  // errno; strerror would describe an unrelated error.
  EXPECT_EQ(resolve.Message(), std::string("cannot resolve a [") + std::to_string(EAI_NONAME) + "]: " + gai_strerror(EAI_NONAME));
}

TEST(NetworkErrors, ClassificationTable)
{
  struct Case {
    int code;
    bool connecting;
    TSysResult kind;
  };
  // The connecting flag changes the answer for some codes: ECONNREFUSED is a plain failure during
  // a connect but a lost connection on an established one, and EWOULDBLOCK means in progress for a
  // connect but would-block for a transfer.
  const Case cases[] = {
      {EINTR, false, TSysResult::srInterrupted},
      {ECANCELED, true, TSysResult::srInterrupted},
      {EWOULDBLOCK, false, TSysResult::srWouldBlock},
      {EWOULDBLOCK, true, TSysResult::srInProgress},
      {EINPROGRESS, false, TSysResult::srInProgress},
      {ECONNABORTED, false, TSysResult::srConnectionLost},
      {ECONNRESET, true, TSysResult::srConnectionLost},
      {ENOTCONN, false, TSysResult::srConnectionLost},
      {ESHUTDOWN, false, TSysResult::srConnectionLost},
      {EPIPE, false, TSysResult::srConnectionLost},
      {ETIMEDOUT, true, TSysResult::srTimedOut},
      {ECONNREFUSED, true, TSysResult::srFailed},
      {ECONNREFUSED, false, TSysResult::srConnectionLost},
      {EBADF, false, TSysResult::srFailed},
      {123456, true, TSysResult::srFailed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SysErrorToResult(c.code, c.connecting), c.kind) << c.code << " " << c.connecting;
  EXPECT_EQ(SysResultOf(0, true), TSysResult::srOk);
  EXPECT_EQ(SysResultOf(ETIMEDOUT, false), TSysResult::srTimedOut);
}

TEST(NetworkErrors, KindChoosesTheClass)
{
  using S = TCorvaneSocketBase;
  // The template argument is only the fallback class. A time-out, a lost connection or an
  // interruption selects its own class whatever the caller named.
  auto t = Catch<ECorvaneTimeoutError>([] { S::RaiseResult<ECorvaneReceiveError>(TSysResult::srTimedOut, ETIMEDOUT, "recv"); });
  EXPECT_EQ(t.Message(), WithCode("recv timed out", ETIMEDOUT));
  // Would-block counts as a time-out because a blocking socket whose SO_RCVTIMEO or SO_SNDTIMEO
  // runs out reports EWOULDBLOCK.
  auto w = Catch<ECorvaneTimeoutError>([] { S::RaiseResult<ECorvaneSendError>(TSysResult::srWouldBlock, 0, "send"); });
  EXPECT_EQ(w.Message(), "send timed out");
  auto d = Catch<ECorvaneDisconnected>([] { S::RaiseResult<ECorvaneReceiveError>(TSysResult::srConnectionLost, ECONNRESET, "recv"); });
  EXPECT_EQ(d.Message(), WithCode("recv: connection lost", ECONNRESET));
  auto i = Catch<ECorvaneInterrupted>([] { S::RaiseResult<ECorvaneSocketError>(TSysResult::srInterrupted, 0, "poll"); });
  EXPECT_EQ(i.Message(), "poll interrupted");
  // These three kinds have no class of their own, so the caller's class is raised and the message
  // is the operation name alone.
  for (TSysResult k : {TSysResult::srOk, TSysResult::srInProgress, TSysResult::srFailed}) {
    auto f = Catch<ECorvaneSendError>([k] { S::RaiseResult<ECorvaneSendError>(k, 0, "send"); });
    EXPECT_EQ(f.Message(), "send");
  }
}

TEST(SocketPlatform, PollEventMapping)
{
  EXPECT_EQ(SysPollEventsFromPlatform(POLLERR | POLLHUP), (TPollEvents{TPollEvent::peError, TPollEvent::peHangUp}));
  EXPECT_EQ(SysPollEventsFromPlatform(POLLNVAL), TPollEvents{TPollEvent::peInvalid});
  // Urgent data counts as readable, which matches the other direction, where peRead asks for both
  // POLLIN and POLLPRI.
  EXPECT_EQ(SysPollEventsFromPlatform(POLLPRI), TPollEvents{TPollEvent::peRead});
  EXPECT_EQ(SysPollEventsToPlatform({TPollEvent::peRead}), POLLIN | POLLPRI);
  EXPECT_EQ(SysPollEventsToPlatform({TPollEvent::peWrite}), POLLOUT);
  TPollItemArray none;
  // Starts at 5 so that the 0 below proves the count was written for an empty list.
  int count = 5;
  EXPECT_EQ(SysPoll(none, 10, count), TSysResult::srOk);
  EXPECT_EQ(count, 0);
}

TEST(SocketPlatform, AddressTextsAndEndpoints)
{
  uint8_t bin[16];
  EXPECT_TRUE(SysParseAddress(false, "127.0.0.1", bin));
  EXPECT_TRUE(SysParseAddress(true, "fe80::1", bin));
  EXPECT_FALSE(SysParseAddress(true, "", bin));
  EXPECT_FALSE(SysParseAddress(false, "::1", bin));
  // 64 characters: refused before the parser sees it, even though it would parse.
  std::string longText = "0000:0000:0000:0000:0000:0000:0000:0001" + std::string(25, ' ');
  // 39 characters of address plus 25 spaces.
  EXPECT_EQ(longText.size(), 64u);
  EXPECT_FALSE(SysParseAddress(true, longText, bin));

  TEndpoint e{TIpAddressFamily::afIPv6, "fe80::1", 8443, 3};
  sockaddr_storage sa;
  socklen_t len = 0;
  ASSERT_TRUE(SysEndpointToSockAddr(e, sa, len));
  EXPECT_EQ(len, sizeof(sockaddr_in6));
  TEndpoint back;
  ASSERT_TRUE(SysSockAddrToEndpoint(sa, back));
  EXPECT_EQ(back.Address, "fe80::1");
  EXPECT_EQ(back.Port, 8443);
  EXPECT_EQ(back.ScopeId, 3u);
  EXPECT_EQ(back.Family, TIpAddressFamily::afIPv6);

  TEndpoint bad{TIpAddressFamily::afIPv4, "1.2.3", 1, 0};
  // Cleared first, so that an EINVAL left by an earlier call cannot pass for this one.
  SysSetLastError(0);
  EXPECT_FALSE(SysEndpointToSockAddr(bad, sa, len));
  EXPECT_EQ(SysLastError(), EINVAL);
  sa.ss_family = AF_UNIX;
  EXPECT_FALSE(SysSockAddrToEndpoint(sa, back));
  // back still held fe80::1 from the round trip, so a refused conversion must also empty the
  // address.
  EXPECT_EQ(back.Address, "");
}

TEST(SocketPlatform, Resolve)
{
  TEndpointArray list;
  ASSERT_EQ(SysResolve("::1", 443, false, list), TSysResult::srOk);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Family, TIpAddressFamily::afIPv6);
  EXPECT_EQ(list[0].Address, "::1");
  EXPECT_EQ(list[0].Port, 443);
  ASSERT_EQ(SysResolve("127.0.0.1", 80, false, list), TSysResult::srOk);
  // Still one entry: each call replaces the list instead of adding to it.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Address, "127.0.0.1");
  EXPECT_EQ(list[0].ScopeId, 0u);
  EXPECT_EQ(SysResolve("nonexistent.invalid", 80, false, list), TSysResult::srFailed);
  EXPECT_TRUE(list.empty());
  // The resolver's codes are negative in glibc, which keeps them apart from the positive errno
  // values.
  EXPECT_LT(SysLastError(), 0) << "the resolver's own code";
  // The number reader's older forms would reach 127.0.0.1, 8.0.0.1 or 87.0.0.1: refused, where a
  // plain literal and a name that only starts with digits resolve.
  for (const char* number : {"127.1", "0x7f.1", "2130706433", "017700000001", "010.0.0.1", "0127.0.0.1", "127.0.0.1 x"}) {
    // A leading zero means octal in those older forms, so 010 is 8 and 0127 is 87, while
    // 2130706433 is 0x7F000001, the whole address as one number.
    EXPECT_EQ(SysResolve(number, 80, false, list), TSysResult::srFailed) << number;
    EXPECT_TRUE(list.empty()) << number;
    EXPECT_EQ(SysLastError(), EAI_NONAME) << number;
  }
  ASSERT_EQ(SysResolve("fe80::1%1", 80, false, list), TSysResult::srOk);
  EXPECT_EQ(list[0].ScopeId, 1u);
  std::string name;
  EXPECT_EQ(SysGetHostName(name), TSysResult::srOk);
  EXPECT_FALSE(name.empty());
}

}  // namespace
