#include <gtest/gtest.h>

#include <netdb.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "Corvane.Sync.h"
#include "Corvane.Sys.h"
#include "LoopbackPeer.h"
#include "NetExpect.h"
#include "TestSupport.h"

namespace {

using namespace std::chrono_literals;
using wltest::Catch;
using wltest::Elapsed;
using wltest::WithCode;
using wltest::LoopbackListener;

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
  const wltest::ClosedTcpPort closed;
  const int port = closed.Port();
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
  EXPECT_LT(ms, 500u + 20000u);  // the kernel alone would try for two minutes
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
  EXPECT_LT(ms, 300u + 20000u);  // a silent peer would hold it for ever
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

}  // namespace

// Another thread's Cancel ends a socket's waits at once: a receive from a peer that never
// speaks, and a connect that hangs in SYN, with or without a time-out of its own. The time-outs
// are ten minutes (or none), so only the cancellation lets the waits end; the minute the test
// allows is its own guard against hanging, not a measure of anything.
enum class CancelledWait { Receive, ConnectTimed, ConnectBlocking };

class CancelTokenWait : public ::testing::TestWithParam<CancelledWait> {};

TEST_P(CancelTokenWait, EndsOnAnotherThreadsCancel)
{
  const CancelledWait kind = GetParam();
  auto silent = std::make_unique<LoopbackListener>();
  std::atomic<int> accepted{0};
  silent->Serve([&](int fd) {
    silent->Hold(fd);
    ++accepted;
  });
  auto full = std::make_unique<FullListener>();
  if (kind != CancelledWait::Receive && !full->Filled)
    GTEST_SKIP() << "this kernel does not drop connects to a full listen queue";
  const uint16_t port = static_cast<uint16_t>(kind == CancelledWait::Receive ? silent->Port() : full->listener.Port());

  TCorvaneCancelToken token;
  std::atomic<bool> connected{false};
  std::future<std::string> outcome = std::async(std::launch::async, [&]() -> std::string {
    const TCorvaneCancelScope scope(token);
    TCorvaneTcpSocket s;
    s.SetConnectTimeout(kind == CancelledWait::ConnectBlocking ? 0 : 600000);
    s.SetIoTimeout(600000);
    try {
      s.Connect("127.0.0.1", port);
      connected = true;
      uint8_t byte = 0;
      return "received " + std::to_string(s.Receive(&byte, 1));
    } catch (const ECorvaneException& e) {
      return std::string("raised: ") + e.what();
    }
  });
  // Cancelling before the wait begins is as good, but the case is about a wait under way.
  const auto end = std::chrono::steady_clock::now() + 60s;
  if (kind == CancelledWait::Receive)
    while (accepted == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(5ms);
  else
    std::this_thread::sleep_for(200ms);
  token.Cancel();
  const bool ended = outcome.wait_for(60s) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the wait went on after Cancel";
  silent.reset();  // a wait still going ends with the peers
  full.reset();
  const std::string said = outcome.get();
  if (kind == CancelledWait::Receive) {
    EXPECT_TRUE(connected);
    EXPECT_EQ(said, "received 0");  // the connection reads as closed
  } else {
    EXPECT_FALSE(connected) << said;
    EXPECT_EQ(said.rfind("raised: ", 0), 0u) << said;
  }
  EXPECT_TRUE(token.Cancelled());
}

INSTANTIATE_TEST_SUITE_P(Waits, CancelTokenWait,
                         ::testing::Values(CancelledWait::Receive, CancelledWait::ConnectTimed,
                                           CancelledWait::ConnectBlocking),
                         [](const ::testing::TestParamInfo<CancelledWait>& info) {
                           switch (info.param) {
                             case CancelledWait::Receive: return "Receive";
                             case CancelledWait::ConnectTimed: return "ConnectWithATimeOut";
                             case CancelledWait::ConnectBlocking: return "ConnectWithoutATimeOut";
                           }
                           return "";
                         });

TEST(CancelToken, SocketsOpenedAfterCancelFailAndOthersAreUntouched)
{
  LoopbackListener open;
  TCorvaneCancelToken token;
  token.Cancel();
  {
    const TCorvaneCancelScope scope(token);
    TCorvaneTcpSocket s;
    s.SetConnectTimeout(2000);
    auto e = Catch<ECorvaneInterrupted>([&] { s.Connect("127.0.0.1", static_cast<uint16_t>(open.Port())); });
    EXPECT_EQ(e.Message(), WithCode("socket interrupted", ECANCELED));
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(TCorvaneCancelScope::Current(), &token);
  }
  // Out of the scope, and on other threads, sockets know nothing of the token.
  EXPECT_EQ(TCorvaneCancelScope::Current(), nullptr);
  TCorvaneTcpSocket plain;
  plain.Connect("127.0.0.1", static_cast<uint16_t>(open.Port()));
  EXPECT_TRUE(plain.Connected);
  EXPECT_EQ(plain.CancelToken, nullptr);

  // A token cancelled after its sockets were closed has nothing left to shut down: a socket
  // opened later in another scope, perhaps under the same number, is not touched.
  TCorvaneCancelToken used;
  TSocketHandle number = INVALID_SOCKET_HANDLE;
  {
    const TCorvaneCancelScope scope(used);
    TCorvaneTcpSocket s;
    s.Connect("127.0.0.1", static_cast<uint16_t>(open.Port()));
    number = s.Handle;
  }
  TCorvaneTcpSocket later;
  later.Connect("127.0.0.1", static_cast<uint16_t>(open.Port()));
  used.Cancel();
  EXPECT_EQ(later.Handle, number);  // the system hands the lowest free number out again
  EXPECT_EQ(later.Send("x", 1), 1u);
}
