#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "Base.Sync.h"
#include "Corvane.Http.Sync.h"
#include "LoopbackPeer.h"
#include "TestSupport.h"

namespace {

using wltest::LoopbackListener;
using wltest::ReadRequestHead;
using wltest::SendAll;

// The path goes straight after the port, so it must start with a slash.
std::string Url(int port, const std::string& path = "/") { return "http://127.0.0.1:" + std::to_string(port) + path; }
std::string BodyText(const TCorvaneHttpClient& c) { return std::string(c.Body.begin(), c.Body.end()); }

// A folder served by Python's own HTTP server on 127.0.0.1.
class PythonHttpServer {
public:
  PythonHttpServer()
  {
    if (!wltest::HaveProgram("python3"))
      return;
    // The port is known only when StartOnFreePort calls back with it, so the command line is built
    // inside the lambda. A result of 0 means no server came up, and ok_ then stays false.
    port_ = peer_.StartOnFreePort([this](int port) {
      return std::vector<std::string>{"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                      dir_.Path().string(), std::to_string(port)};
    });
    ok_ = port_ != 0;
  }
  bool Ok() const { return ok_; }
  int Port() const { return port_; }
  std::filesystem::path File(const std::string& name) const { return dir_ / name; }

private:
  // Declared before peer_, so the folder is created first and destroyed last.
  wltest::TempDir dir_;
  wltest::PeerProcess peer_;
  int port_ = 0;
  bool ok_ = false;
};

// Size counts the whole file and must be at least 5, the header's length; anything smaller would
// wrap the subtraction. 0x83 announces three length bytes: for 1234 they hold 1229, that is 00 04
// CD, and for 70000 they hold 69995, that is 01 11 6B.
TBytes DerLike(size_t size)
{
  // A DER SEQUENCE with a long-form length around filler bytes.
  TBytes der = {0x30, 0x83, uint8_t((size - 5) >> 16), uint8_t((size - 5) >> 8), uint8_t(size - 5)};
  // The filler depends only on the index, so equal sizes give equal bytes. The cast keeps the low
  // 8 bits: index 5 gives 162, index 9 gives 286 and so 30.
  for (size_t i = der.size(); i < size; ++i)
    der.push_back(static_cast<uint8_t>(i * 31 + 7));
  return der;
}

void WriteFile(const std::filesystem::path& path, const TBytes& data)
{
  // Binary mode keeps the bytes as they are. The stream closes on return, which flushes the file
  // before a request can ask for it.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

TEST(HttpClient, FetchesFromPythonHttpServer)
{
  PythonHttpServer server;
  if (!server.Ok())
    GTEST_SKIP() << "python3 http.server not available";
  const TBytes der = DerLike(1234);
  WriteFile(server.File("issuer.der"), der);
  WriteFile(server.File("big.der"), DerLike(70000));

  // As the certificate checker fetches an issuer: every limit set, 64 KiB at most.
  TCorvaneHttpClient c;
  c.ConnectTimeout = c.IoTimeout = c.TotalTimeout = 10000;
  c.MaxBodySize = 65536;
  ASSERT_TRUE(c.Request("GET", Url(server.Port(), "/issuer.der"))) << c.ErrorMessage;
  EXPECT_EQ(c.GetStatusCode(), 200);
  EXPECT_EQ(c.Body, der);
  EXPECT_EQ(c.ErrorMessage, "");

  // An HTTP error status is still a complete exchange: Request returns true, and the caller has to
  // look at the status code.
  ASSERT_TRUE(c.Request("GET", Url(server.Port(), "/missing.der"))) << c.ErrorMessage;
  EXPECT_EQ(c.GetStatusCode(), 404);
  EXPECT_NE(BodyText(c).find("404"), std::string::npos);

  // 70000 bytes are over the 65536 limit, and the message shows that the declared length alone is
  // enough to refuse. ErrorCode is 0 because no system call failed.
  EXPECT_FALSE(c.Request("GET", Url(server.Port(), "/big.der")));
  EXPECT_EQ(c.ErrorMessage, "Content-Length exceeds 65536 bytes");
  EXPECT_EQ(c.ErrorCode, 0);

  // Credentials in the URL or on the client do not stop the fetch.
  c.Username = "user";
  c.Password = "secret";
  ASSERT_TRUE(c.Request("GET", "http://u:p@127.0.0.1:" + std::to_string(server.Port()) + "/issuer.der")) << c.ErrorMessage;
  EXPECT_EQ(c.Body, der);
}

// Records the request heads a raw peer receives.
struct Recorder {
  // Guards heads, which the listener thread appends to while the test thread may read it.
  std::mutex lock;
  std::vector<std::string> heads;
  void Add(const std::string& h)
  {
    std::lock_guard<std::mutex> g(lock);
    heads.push_back(h);
  }
  // Returns a copy, so the caller can examine it without holding the lock.
  std::vector<std::string> Get()
  {
    std::lock_guard<std::mutex> g(lock);
    return heads;
  }
};

// A test server whose port another process holds ends at once, while the port still answers:
// the other process's server. Waiting for the port takes the wrong server for this one; waiting
// until this process listens does not, and a server started on a free port gets another port.
TEST(LoopbackPeers, AServerWhosePortAnotherHoldsIsNotTakenForUp)
{
  if (!wltest::HaveProgram("python3"))
    GTEST_SKIP() << "python3 not installed";
  // Listens but never accepts. The kernel still completes connections from the backlog, so the
  // port answers although no script serves it.
  wltest::LoopbackListener other;
  ASSERT_TRUE(other.Ok());
  wltest::TempDir dir;
  const auto server = [&](int port) {
    return std::vector<std::string>{"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                    dir.Path().string(), std::to_string(port)};
  };
  wltest::PeerProcess late;
  ASSERT_TRUE(late.Start(server(other.Port())));
  // True even though the new process could not bind: a successful connection says nothing about
  // who listens.
  EXPECT_TRUE(late.WaitForPort(other.Port()));
  // The long limit is only a ceiling. The process ends when its bind fails, and the wait has to
  // notice that instead of running for 60 seconds.
  EXPECT_FALSE(late.WaitUntilListening(other.Port(), 60000));
  EXPECT_FALSE(late.Running());

  wltest::PeerProcess own;
  const int port = own.StartOnFreePort(server);
  ASSERT_NE(port, 0);
  EXPECT_NE(port, other.Port());
  // A zero wait is enough, because StartOnFreePort returns a port only once the server is up on
  // it. The next check uses a port that is open but belongs to another listener, so it must fail.
  EXPECT_TRUE(own.WaitUntilListening(port, 0));
  EXPECT_FALSE(own.WaitUntilListening(other.Port(), 0));
}

TEST(HttpClient, RequestBytesAndConnectionClose)
{
  LoopbackListener peer;
  Recorder rec;
  peer.Serve([&](int fd) {
    rec.Add(ReadRequestHead(fd));
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
  });
  TCorvaneHttpClient c;
  c.Username = "user";
  c.Password = "secret";
  ASSERT_TRUE(c.Request("GET", "http://who:pw@127.0.0.1:" + std::to_string(peer.Port()) + "/p?q")) << c.ErrorMessage;
  EXPECT_EQ(c.GetStatusCode(), 200);
  EXPECT_EQ(BodyText(c), "abc");
  auto heads = rec.Get();
  ASSERT_EQ(heads.size(), 1u);
  // The whole head is compared, so an added, missing or reordered header fails the test. Neither
  // the credentials in the URL nor those on the client may show up as an Authorization header or
  // in Host.
  EXPECT_EQ(heads[0], "GET /p?q HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(peer.Port()) +
                          "\r\nConnection: close\r\nUser-Agent: Corvane\r\n\r\n");
  // Nothing kept open: the next request opens a new connection.
  ASSERT_TRUE(c.Request("GET", Url(peer.Port())));
  EXPECT_EQ(rec.Get().size(), 2u);
}

TEST(HttpClient, KeepAliveReusesAndRetriesAStaleConnection)
{
  LoopbackListener peer;
  // Atomic because the listener thread counts while the test thread reads.
  std::atomic<int> connections{0};
  std::atomic<int> requests{0};
  peer.Serve([&](int fd) {
    int index = ++connections;
    // The first connection answers two requests and then closes silently; later ones answer one.
    int answers = index == 1 ? 2 : 1;
    for (int i = 0; i < answers; ++i) {
      std::string head = ReadRequestHead(fd);
      // An empty head means the client closed the connection or sent nothing for five seconds; it
      // must not count as a request.
      if (head.empty())
        return;
      ++requests;
      // The running number in the body ties each answer to its request. The fixed length of 2
      // holds only while that number has one digit.
      SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nr" + std::to_string(requests.load()));
    }
  });
  TCorvaneHttpClient c;
  c.KeepAlive = true;
  c.IoTimeout = 5000;
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(c.Request("GET", Url(peer.Port()))) << i << ": " << c.ErrorMessage;
    EXPECT_EQ(BodyText(c), "r" + std::to_string(i));
  }
  // Requests 1 and 2 shared a connection; 3 found it closed, was sent again on a new one.
  EXPECT_EQ(connections.load(), 2);
  // Still 3 despite the resend: the attempt on the stale connection was never read by the script,
  // so it was not counted.
  EXPECT_EQ(requests.load(), 3);
}

TEST(HttpClient, RequestBodyWrites)
{
  // Counts the writes the client makes on its transport.
  class TCountingClient : public TCorvaneHttpClient {
  public:
    // Kept in the client, not in the transport, so the test can read the sizes after Request
    // returns.
    std::vector<int> writes;

  protected:
    std::unique_ptr<TCorvaneStreamTransport> CreateTransport(const TCorvaneUrl& url) override
    {
      class TCounting : public TCorvaneSocketTransport {
      public:
        TCounting(std::unique_ptr<TCorvaneTcpSocket> s, std::vector<int>& w) : TCorvaneSocketTransport(std::move(s)), w_(w) {}
        // Notes the size, then passes the data on, so the peer still receives a real request.
        void Write(const void* data, int count) override
        {
          w_.push_back(count);
          TCorvaneSocketTransport::Write(data, count);
        }

      private:
        std::vector<int>& w_;
      };
      return std::make_unique<TCounting>(OpenSocket(url), writes);
    }
  };
  LoopbackListener peer;
  Recorder rec;
  peer.Serve([&](int fd) {
    std::string head = ReadRequestHead(fd);
    // 16 is the length of "Content-Length: ". The header must be present in exactly this spelling
    // for the offset to be right.
    size_t len = std::stoul(head.substr(head.find("Content-Length: ") + 16));
    // ReadRequestHead may return body bytes that arrived together with the head. They start 4
    // bytes after the empty line is found and must count towards the length.
    std::string body = head.substr(head.find("\r\n\r\n") + 4);
    char buf[4096];
    while (body.size() < len) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0)
        break;
      body.append(buf, static_cast<size_t>(n));
    }
    rec.Add(body);
    SendAll(fd, "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
  });
  // The two sizes sit on either side of a boundary: a body of 8192 bytes goes out in one write
  // with the head, while 8193 bytes take one write for the head and one for the body. A new client
  // for each size starts with an empty list of writes.
  for (size_t size : {size_t(8192), size_t(8193)}) {
    TCountingClient c;
    c.ContentType = "application/octet-stream";
    c.Body.assign(size, 'b');
    ASSERT_TRUE(c.Request("POST", Url(peer.Port(), "/up"))) << c.ErrorMessage;
    EXPECT_EQ(c.GetStatusCode(), 201);
    EXPECT_TRUE(c.Body.empty()) << "the response body replaces the request body";
    ASSERT_EQ(c.writes.size(), size == 8192 ? 1u : 2u) << size;
    if (size == 8193) {
      EXPECT_EQ(c.writes[1], 8193);
    }
  }
  auto bodies = rec.Get();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], std::string(8192, 'b'));
  EXPECT_EQ(bodies[1], std::string(8193, 'b'));
}

TEST(HttpClient, RefusalsBeforeAnyConnection)
{
  TCorvaneHttpClient c;
  c.Body = {1, 2, 3};
  // Body serves as both request and response, so a refusal that comes before any answer has to
  // leave the caller's bytes in place.
  EXPECT_FALSE(c.Request("GET", "https://127.0.0.1/"));
  EXPECT_EQ(c.ErrorMessage, "https is not supported by this client");
  EXPECT_EQ(c.ErrorCode, 0);
  EXPECT_EQ(c.Body, (TBytes{1, 2, 3})) << "no response byte: the request body stays";
  EXPECT_FALSE(c.Request("GET", "http://h/\x01"));
  EXPECT_EQ(c.ErrorMessage, "malformed or unsupported URL: http://h/\x01");
  EXPECT_FALSE(c.Request("GET", "ftp://h/"));
  EXPECT_EQ(c.ErrorMessage, "malformed or unsupported URL: ftp://h/");

  // Must stay in scope until the request below has been refused.
  const wltest::ClosedTcpPort closed;
  const int port = closed.Port();
  EXPECT_FALSE(c.Request("GET", Url(port)));
  EXPECT_EQ(c.ErrorCode, ECONNREFUSED);
  EXPECT_EQ(c.ErrorMessage, "connect 127.0.0.1:" + std::to_string(port) + " [" + std::to_string(ECONNREFUSED) +
                                "]: " + std::strerror(ECONNREFUSED));
  // The .invalid domain is reserved and never resolves. Only the start of the message is compared,
  // since the code and text after it depend on the resolver.
  EXPECT_FALSE(c.Request("GET", "http://nonexistent.invalid/"));
  EXPECT_EQ(c.ErrorMessage.rfind("cannot resolve nonexistent.invalid [", 0), 0u) << c.ErrorMessage;
  EXPECT_NE(c.ErrorCode, 0);
}

// One misbehaving peer and the errors it may lead to. The script also gets the listener, so that
// long loops can poll Stopping; otherwise the listener's destructor would wait for them in its
// join. A maxBody of 0 leaves the client's default limit in place.
struct BadPeerCase {
  const char* name;
  std::function<void(int fd, const LoopbackListener& l)> script;
  int64_t maxBody;
  std::vector<std::string> messages;  // any of these
};

TEST(HttpClient, BadPeersEndWithinTheDeadline)
{
  // Sends one character per interval. The slow drip case has 40 characters at 300 ms, about 12
  // seconds, far over its 1.5 second total limit, yet each byte comes soon enough that a limit on
  // single reads would never end it.
  auto drip = [](const std::string& text, int everyMs) {
    return [text, everyMs](int fd, const LoopbackListener& l) {
      ReadRequestHead(fd);
      for (char ch : text) {
        if (l.Stopping())
          return;
        SendAll(fd, std::string(1, ch));
        std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
      }
    };
  };
  // Sends the head, then up to 200 blocks of at least 16384 bytes, about 3.2 MB. That is enough
  // for every limit tested: with one body byte per 6-byte chunk, passing 65536 takes 65537 chunks,
  // about 393 KB.
  auto flood = [](const std::string& head, const std::string& unit) {
    return [head, unit](int fd, const LoopbackListener& l) {
      ReadRequestHead(fd);
      SendAll(fd, head);
      std::string block;
      while (block.size() < 16384)
        block += unit;
      for (int i = 0; i < 200 && !l.Stopping(); ++i) {
        // Calls send directly because SendAll hides failures, and a failed send is how the loop
        // learns that the client has hung up.
        if (send(fd, block.data(), block.size(), MSG_NOSIGNAL) <= 0)
          return;
      }
    };
  };
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  // The stalling cases accept this text too, since the total limit can also run out during a recv.
  // With IoTimeout at 60 seconds, a recv that times out within the bound can only be due to the
  // total limit.
  const std::string timeout = std::string("recv timed out [") + std::to_string(ETIMEDOUT) + "]: " + std::strerror(ETIMEDOUT);
  const BadPeerCase cases[] = {
      {"garbage status line", [](int fd, const LoopbackListener&) { ReadRequestHead(fd); SendAll(fd, "220 smtp.example ESMTP ready\r\n"); },
       0, {"not an HTTP/1.x response"}},
      {"endless header line", flood(ok + "X-Long: ", "a"), 0, {"header line exceeds 8192 bytes"}},
      {"endless header block", flood(ok, "X-A: 1\r\n"), 0, {"more than 100 header fields"}},
      {"endless status line", flood("", "HTTP"), 0, {"header line exceeds 8192 bytes"}},
      {"body over the limit without a length", flood(ok + "\r\n", "z"), 65536, {"body exceeds 65536 bytes"}},
      {"chunked body over the limit", flood(ok + "Transfer-Encoding: chunked\r\n\r\n", "1\r\nz\r\n"), 65536,
       {"body exceeds 65536 bytes"}},
      {"closed inside the body", [&](int fd, const LoopbackListener&) { ReadRequestHead(fd); SendAll(fd, ok + "Content-Length: 10\r\n\r\nabc"); },
       0, {"connection closed before the response was complete"}},
      {"closed before answering", [](int fd, const LoopbackListener&) { ReadRequestHead(fd); }, 0,
       {"connection closed before the response was complete"}},
      {"slow drip", drip(ok + "Content-Length: 100\r\n\r\n", 300), 0, {"exchange exceeded its total timeout", timeout}},
      {"silent peer", [](int fd, const LoopbackListener& l) { ReadRequestHead(fd); while (!l.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(20)); },
       0, {"exchange exceeded its total timeout", timeout}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackListener peer;
    // Capturing by reference works because the listener is destroyed at the end of each round, and
    // its destructor joins the thread that runs the script.
    peer.Serve([&](int fd) { c.script(fd, peer); });
    TCorvaneHttpClient client;
    // A peer that stalls is ended by the total time-out; one that floods or closes must be ended by
    // its own rule well within the bound below, even on a busy machine where a flood of a few
    // megabytes through the sanitizers takes seconds.
    bool endsByTimeOut = std::find(c.messages.begin(), c.messages.end(), "exchange exceeded its total timeout") !=
                         c.messages.end();
    client.TotalTimeout = endsByTimeOut ? 1500 : 15000;
    client.IoTimeout = 60000;  // far beyond the bound below: only the total time-out can end these in time
    if (c.maxBody > 0)
      client.MaxBodySize = c.maxBody;
    uint64_t start = GetTickCount64();
    EXPECT_FALSE(client.Request("GET", Url(peer.Port())));
    uint64_t elapsed = GetTickCount64() - start;
    // The bound is the short limit plus 20 seconds of slack. It also lies above the 15 second
    // limit, so a flood stopped only by that limit fails on its message, not on time.
    EXPECT_LT(elapsed, 1500u + 20000u);
    bool known = false;
    for (const auto& m : c.messages)
      known = known || client.ErrorMessage == m;
    EXPECT_TRUE(known) << client.ErrorMessage;
  }
}

TEST(HttpClient, ProgressAndCancel)
{
  LoopbackListener peer;
  peer.Serve([](int fd) {
    ReadRequestHead(fd);
    // The body comes in two halves 100 ms apart, so the client has progress to report before the
    // body is complete.
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SendAll(fd, "def");
  });
  TCorvaneHttpClient c;
  std::vector<std::pair<int64_t, int64_t>> seen;
  c.OnProgress = [&](TCorvaneHttpClient* sender, int64_t expected, int64_t received, bool&) {
    EXPECT_EQ(sender, &c);
    seen.push_back({expected, received});
  };
  ASSERT_TRUE(c.Request("GET", Url(peer.Port()))) << c.ErrorMessage;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), (std::pair<int64_t, int64_t>{6, 6}));
  EXPECT_EQ(seen.front().first, 6);

  // Cancels at the first report, when only "abc" has been sent. The script's later send of "def"
  // may fail, which SendAll ignores.
  c.OnProgress = [](TCorvaneHttpClient*, int64_t, int64_t, bool& cancel) { cancel = true; };
  EXPECT_FALSE(c.Request("GET", Url(peer.Port())));
  EXPECT_EQ(c.ErrorMessage, "request cancelled");
  EXPECT_EQ(BodyText(c), "abc") << "what arrived before the cancel";
}

TEST(HttpClient, ChunkedAndUntilCloseBodies)
{
  LoopbackListener peer;
  std::atomic<int> n{0};
  peer.Serve([&](int fd) {
    ReadRequestHead(fd);
    // The first connection gets a chunked answer: the extension after 5 must be skipped, the 6
    // counts the space before "world", and X-T is a trailer after the final chunk, expected among
    // the response headers. The second gets no length at all, so its body ends when the script
    // returns and the listener closes the connection.
    if (++n == 1)
      SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n0\r\nX-T: 1\r\n\r\n");
    else
      SendAll(fd, "HTTP/1.0 500 Oops\r\n\r\nuntil close");
  });
  TCorvaneHttpClient c;
  ASSERT_TRUE(c.Request("GET", Url(peer.Port()))) << c.ErrorMessage;
  EXPECT_EQ(BodyText(c), "hello world");
  EXPECT_EQ(c.Response().Headers.Get("X-T"), "1");
  ASSERT_TRUE(c.Request("GET", Url(peer.Port()))) << c.ErrorMessage;
  EXPECT_EQ(c.GetStatusCode(), 500);
  EXPECT_EQ(BodyText(c), "until close");
}

}  // namespace
