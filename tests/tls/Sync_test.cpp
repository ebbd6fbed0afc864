#include <gtest/gtest.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "Base.Sync.h"
#include "Corvane.Sync.h"
#include "Corvane.Sys.h"
#include "Corvane.Transport.Sync.h"
#include "LoopbackPeer.h"
#include "TestSupport.h"

namespace {

using wltest::LoopbackListener;

// Milliseconds a call took.
template <class F>
uint64_t Elapsed(F&& f)
{
  uint64_t start = GetTickCount64();
  f();
  return GetTickCount64() - start;
}

// Runs f and returns the exception of class E it raised (failing the test when it raised none
// or another class).
template <class E, class F>
E Catch(F&& f)
{
  try {
    f();
  } catch (const E& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception " << typeid(e).name() << ": " << e.what();
    return E("", 0);
  }
  ADD_FAILURE() << "no exception";
  return E("", 0);
}

std::string WithCode(const std::string& text, int code)
{
  return text + " [" + std::to_string(code) + "]: " + std::strerror(code);
}

TEST(NetworkErrors, MessageCarriesCodeAndSystemText)
{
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
  EXPECT_EQ(resolve.Message(), std::string("cannot resolve a [") + std::to_string(EAI_NONAME) + "]: " + gai_strerror(EAI_NONAME));
}

TEST(NetworkErrors, ClassificationTable)
{
  struct Case {
    int code;
    bool connecting;
    TSysResult kind;
  };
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
  auto t = Catch<ECorvaneTimeoutError>([] { S::RaiseResult<ECorvaneReceiveError>(TSysResult::srTimedOut, ETIMEDOUT, "recv"); });
  EXPECT_EQ(t.Message(), WithCode("recv timed out", ETIMEDOUT));
  auto w = Catch<ECorvaneTimeoutError>([] { S::RaiseResult<ECorvaneSendError>(TSysResult::srWouldBlock, 0, "send"); });
  EXPECT_EQ(w.Message(), "send timed out");
  auto d = Catch<ECorvaneDisconnected>([] { S::RaiseResult<ECorvaneReceiveError>(TSysResult::srConnectionLost, ECONNRESET, "recv"); });
  EXPECT_EQ(d.Message(), WithCode("recv: connection lost", ECONNRESET));
  auto i = Catch<ECorvaneInterrupted>([] { S::RaiseResult<ECorvaneSocketError>(TSysResult::srInterrupted, 0, "poll"); });
  EXPECT_EQ(i.Message(), "poll interrupted");
  for (TSysResult k : {TSysResult::srOk, TSysResult::srInProgress, TSysResult::srFailed}) {
    auto f = Catch<ECorvaneSendError>([k] { S::RaiseResult<ECorvaneSendError>(k, 0, "send"); });
    EXPECT_EQ(f.Message(), "send");
  }
}

TEST(SocketPlatform, PollEventMapping)
{
  EXPECT_EQ(SysPollEventsFromPlatform(POLLERR | POLLHUP), (TPollEvents{TPollEvent::peError, TPollEvent::peHangUp}));
  EXPECT_EQ(SysPollEventsFromPlatform(POLLNVAL), TPollEvents{TPollEvent::peInvalid});
  EXPECT_EQ(SysPollEventsFromPlatform(POLLPRI), TPollEvents{TPollEvent::peRead});
  EXPECT_EQ(SysPollEventsToPlatform({TPollEvent::peRead}), POLLIN | POLLPRI);
  EXPECT_EQ(SysPollEventsToPlatform({TPollEvent::peWrite}), POLLOUT);
  TPollItemArray none;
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
  SysSetLastError(0);
  EXPECT_FALSE(SysEndpointToSockAddr(bad, sa, len));
  EXPECT_EQ(SysLastError(), EINVAL);
  sa.ss_family = AF_UNIX;
  EXPECT_FALSE(SysSockAddrToEndpoint(sa, back));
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
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Address, "127.0.0.1");
  EXPECT_EQ(list[0].ScopeId, 0u);
  EXPECT_EQ(SysResolve("nonexistent.invalid", 80, false, list), TSysResult::srFailed);
  EXPECT_TRUE(list.empty());
  EXPECT_LT(SysLastError(), 0) << "the resolver's own code";
  std::string name;
  EXPECT_EQ(SysGetHostName(name), TSysResult::srOk);
  EXPECT_FALSE(name.empty());
}

// A socket whose name resolves to the endpoints a test chooses.
class TFixedResolveSocket : public TCorvaneTcpSocket {
public:
  TEndpointArray Endpoints;

protected:
  void Resolve(const std::string&, uint16_t port, TEndpointArray& endpoints) override
  {
    endpoints = Endpoints;
    for (auto& e : endpoints)
      e.Port = port;
  }
};

// A listener that never accepts, with its queue already full: further connects hang in SYN.
struct FullListener {
  LoopbackListener listener{false, 0};
  std::vector<int> fillers;
  bool Filled = false;

  FullListener()
  {
    for (int i = 0; i < 8 && !Filled; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(listener.Port()));
      inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
      connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers.push_back(fd);
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 200) == 0)
        Filled = true;
    }
  }
  ~FullListener()
  {
    for (int fd : fillers)
      close(fd);
  }
};

TEST(TcpSocket, RefusedPort)
{
  int port = wltest::FreeTcpPort();
  for (int timeout : {0, 2000}) {
    TCorvaneTcpSocket s;
    s.SetConnectTimeout(timeout);
    auto e = Catch<ECorvaneConnectError>([&] { s.Connect("127.0.0.1", static_cast<uint16_t>(port)); });
    EXPECT_EQ(e.Message(), WithCode("connect 127.0.0.1:" + std::to_string(port), ECONNREFUSED)) << timeout;
    EXPECT_EQ(e.Code, ECONNREFUSED);
    EXPECT_FALSE(s.IsOpen());
    EXPECT_FALSE(s.Connected);
  }
}

TEST(TcpSocket, ConnectTimeoutOnAFullListener)
{
  FullListener full;
  if (!full.Filled)
    GTEST_SKIP() << "this kernel does not drop connects to a full listen queue";
  TCorvaneTcpSocket s;
  s.SetConnectTimeout(500);
  uint64_t ms = Elapsed([&] {
    auto e = Catch<ECorvaneTimeoutError>([&] { s.Connect("127.0.0.1", static_cast<uint16_t>(full.listener.Port())); });
    EXPECT_EQ(e.Message(), "connect 127.0.0.1:" + std::to_string(full.listener.Port()) + " timed out");
    EXPECT_EQ(e.Code, 0);
  });
  EXPECT_GE(ms, 450u);
  EXPECT_LT(ms, 500u + 2000u);
  EXPECT_FALSE(s.IsOpen());
  // The socket can be connected again afterwards.
  LoopbackListener open;
  s.Connect("127.0.0.1", static_cast<uint16_t>(open.Port()));
  EXPECT_TRUE(s.Connected);
}

TEST(TcpSocket, EarlierCodeSurvivesALaterTimeout)
{
  FullListener full;
  if (!full.Filled)
    GTEST_SKIP() << "this kernel does not drop connects to a full listen queue";
  TFixedResolveSocket s;
  // Nothing listens on 127.0.0.2 (the full listener is bound to 127.0.0.1 only): refused first.
  s.Endpoints = {{TIpAddressFamily::afIPv4, "127.0.0.2", 0, 0}, {TIpAddressFamily::afIPv4, "127.0.0.1", 0, 0}};
  s.SetConnectTimeout(400);
  auto e = Catch<ECorvaneTimeoutError>([&] { s.Connect("two.test", static_cast<uint16_t>(full.listener.Port())); });
  EXPECT_EQ(e.Message(), WithCode("connect two.test:" + std::to_string(full.listener.Port()) + " timed out", ECONNREFUSED));
}

TEST(TcpSocket, TriesTheNextAddress)
{
  LoopbackListener listener;
  ASSERT_TRUE(listener.Ok());
  for (int timeout : {0, 3000}) {
    TFixedResolveSocket s;
    s.Endpoints = {{TIpAddressFamily::afIPv4, "127.0.0.2", 0, 0}, {TIpAddressFamily::afIPv4, "127.0.0.1", 0, 0}};
    s.SetConnectTimeout(timeout);
    s.Connect("two.test", static_cast<uint16_t>(listener.Port()));
    EXPECT_TRUE(s.Connected);
    EXPECT_EQ(s.RemoteEndpoint.Address, "127.0.0.1");
    EXPECT_EQ(s.RemoteEndpoint.Port, listener.Port());
  }
}

TEST(TcpSocket, Literals)
{
  for (bool v6 : {false, true}) {
    LoopbackListener listener(v6);
    if (!listener.Ok()) {
      if (v6)
        GTEST_SKIP() << "this machine has no IPv6 loopback";
      FAIL() << "no loopback listener on 127.0.0.1";
    }
    listener.Serve([](int fd) {
      char buf[16];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0)
        wltest::SendAll(fd, std::string(buf, static_cast<size_t>(n)));
    });
    TCorvaneTcpSocket s;
    s.SetConnectTimeout(2000);
    s.SetIoTimeout(5000);
    s.Connect(v6 ? "::1" : "127.0.0.1", static_cast<uint16_t>(listener.Port()));
    EXPECT_EQ(s.Family, v6 ? TIpAddressFamily::afIPv6 : TIpAddressFamily::afIPv4);
    EXPECT_EQ(s.RemoteEndpoint.Address, v6 ? "::1" : "127.0.0.1");
    EXPECT_EQ(s.Send("ping", 4), 4u);
    char buf[8] = {};
    EXPECT_EQ(s.Receive(buf, 0), 0u);
    EXPECT_TRUE(s.Connected) << "a receive of 0 bytes says nothing about the peer";
    size_t got = 0;
    while (got < 4) {
      size_t n = s.Receive(buf + got, sizeof buf - got);
      ASSERT_GT(n, 0u);
      got += n;
    }
    EXPECT_EQ(std::string(buf, 4), "ping");
    // The peer closes after answering.
    EXPECT_EQ(s.Receive(buf, sizeof buf), 0u);
    EXPECT_FALSE(s.Connected);
    EXPECT_TRUE(s.IsOpen());
  }
}

TEST(TcpSocket, ReceiveTimeoutFromASilentPeer)
{
  LoopbackListener listener;  // connections complete in the queue and nobody ever answers
  TCorvaneTcpSocket s;
  s.SetIoTimeout(300);
  s.Connect("127.0.0.1", static_cast<uint16_t>(listener.Port()));
  char buf[4];
  uint64_t ms = Elapsed([&] {
    auto e = Catch<ECorvaneTimeoutError>([&] { s.Receive(buf, sizeof buf); });
    EXPECT_EQ(e.Message(), WithCode("recv timed out", ETIMEDOUT));
  });
  EXPECT_GE(ms, 250u);
  EXPECT_LT(ms, 300u + 2000u);
  // A negative time-out counts as none and is applied at once.
  s.SetIoTimeout(-5);
  EXPECT_EQ(s.IoTimeout, 0);
  timeval tv{1, 1};
  socklen_t len = sizeof tv;
  ASSERT_EQ(getsockopt(static_cast<int>(s.Handle), SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
  EXPECT_EQ(tv.tv_sec, 0);
  EXPECT_EQ(tv.tv_usec, 0);
}

TEST(TcpSocket, ResetByPeer)
{
  LoopbackListener listener;
  listener.Serve([](int fd) {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  });
  TCorvaneTcpSocket s;
  s.SetIoTimeout(5000);
  s.Connect("127.0.0.1", static_cast<uint16_t>(listener.Port()));
  char buf[4];
  auto e = Catch<ECorvaneDisconnected>([&] { s.Receive(buf, sizeof buf); });
  EXPECT_EQ(e.Message(), WithCode("recv: connection lost", ECONNRESET));
  // Sending on the dead connection does not kill the process with SIGPIPE.
  bool raised = false;
  try {
    for (int i = 0; i < 3; ++i)
      s.Send("x", 1);
  } catch (const ECorvaneDisconnected&) {
    raised = true;
  }
  EXPECT_TRUE(raised);
}

TEST(TcpSocket, UnresolvableName)
{
  TCorvaneTcpSocket s;
  auto e = Catch<ECorvaneResolveError>([&] { s.Connect("nonexistent.invalid", 80); });
  EXPECT_EQ(e.Message().rfind("cannot resolve nonexistent.invalid [", 0), 0u) << e.Message();
  EXPECT_NE(e.Code, 0);
  EXPECT_FALSE(s.IsOpen());
  // A name with a NUL inside must not be cut short and resolve as its first part.
  const std::string cut("127.0.0.1\0.evil.example", 23);
  auto n = Catch<ECorvaneResolveError>([&] { s.Connect(cut, 80); });
  EXPECT_NE(n.Code, 0);
  EXPECT_FALSE(s.Connected);
}

TEST(TcpSocket, PollAndOptions)
{
  TCorvaneTcpSocket s;
  auto e = Catch<ECorvaneSocketError>([&] { s.Poll(TPollEvent::peRead, 0); });
  EXPECT_EQ(e.Message(), "socket is not open");
  s.SetConnectTimeout(-1);
  EXPECT_EQ(s.ConnectTimeout, 0);

  LoopbackListener listener;
  listener.Serve([&listener](int fd) {
    wltest::SendAll(fd, "x");
    listener.Hold(fd);
  });
  s.Connect("127.0.0.1", static_cast<uint16_t>(listener.Port()));
  EXPECT_TRUE(s.Poll(TPollEvent::peWrite, 1000));
  EXPECT_TRUE(s.Poll(TPollEvent::peRead, 2000));
  char c;
  EXPECT_EQ(s.Receive(&c, 1), 1u);
  EXPECT_FALSE(s.Poll(TPollEvent::peRead, 50));
  s.Close();
  EXPECT_FALSE(s.IsOpen());
  s.Close();  // closing twice is harmless
}

TEST(SocketTransport, WrapsTheSocket)
{
  EXPECT_THROW(TCorvaneSocketTransport(nullptr), EArgumentException);
  LoopbackListener listener;
  listener.Serve([](int fd) { wltest::SendAll(fd, "hello"); });
  auto socket = std::make_unique<TCorvaneTcpSocket>();
  socket->Connect("127.0.0.1", static_cast<uint16_t>(listener.Port()));
  TCorvaneSocketTransport t(std::move(socket));
  EXPECT_TRUE(t.GetConnected());
  EXPECT_FALSE(t.IsSecured());
  EXPECT_EQ(t.GetPeerCertificateCount(), 0);
  TBytes der{1, 2, 3};
  try {
    t.GetPeerCertificate(der, 2);
    ADD_FAILURE() << "no range error";
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "peer certificate index 2 is out of range");
  }
  EXPECT_TRUE(der.empty());
  t.SetTimeout(3000);
  EXPECT_EQ(t.Socket().IoTimeout, 3000);
  std::string got;
  char buf[16];
  while (int n = t.Read(buf, sizeof buf))
    got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, "hello");
  EXPECT_FALSE(t.GetConnected());
  t.Close();
  EXPECT_FALSE(t.Socket().IsOpen());
}

}  // namespace
