#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvane.Http.Protocol.h"

namespace {

std::string Text(const TBytes& b) { return std::string(b.begin(), b.end()); }

TEST(HttpText, SmallOperations)
{
  EXPECT_TRUE(SameText("Content-LENGTH", "content-length"));
  EXPECT_FALSE(SameText("abc", "abcd"));
  EXPECT_FALSE(SameText("\xC4", "\xE4"));  // only A-Z fold
  EXPECT_EQ(PercentDecode("a%40b%3Ac%zz%4"), "a@b:c%zz%4");
  EXPECT_EQ(PercentDecode("a+b%2f"), "a+b/");

  uint64_t v = 0;
  EXPECT_TRUE(TryParseDecimal("00080", v));
  EXPECT_EQ(v, 80u);
  EXPECT_TRUE(TryParseDecimal("0000000000000000000000999999999999999999", v));
  EXPECT_EQ(v, 999999999999999999u);
  EXPECT_FALSE(TryParseDecimal("1000000000000000000", v));  // 19 significant digits
  EXPECT_TRUE(TryParseDecimal("000", v));
  EXPECT_EQ(v, 0u);
  for (const char* bad : {"", "-1", "+1", " 1", "1 ", "8o", "0x10"})
    EXPECT_FALSE(TryParseDecimal(bad, v)) << bad;

  std::string item;
  size_t pos = 0;
  std::vector<std::string> items;
  while (NextListItem(",, a ,\tb,,", pos, item))
    items.push_back(item);
  EXPECT_EQ(items, (std::vector<std::string>{"a", "b"}));
  pos = 0;
  items.clear();
  while (NextListItem("a, ,b", pos, item))
    items.push_back(item);
  EXPECT_EQ(items, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(LastListItem("gzip, chunked ,  , "), "chunked");
  EXPECT_EQ(LastListItem(" , "), "");
  EXPECT_EQ(SanitizeHeaderValue("a\r\nb"), "a  b");
  EXPECT_EQ(SanitizeRequestTarget("/a b\r\nc"), "/a%20b%20%20c");
}

TEST(HttpUrl, Parses)
{
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
    const char* user;
    const char* password;
    bool ipv6;
    const char* hostHeader;
  };
  const Case cases[] = {
      {"http://example.com", "http", "example.com", 80, "/", "", "", false, "example.com"},
      {"HTTP://Example.COM/", "http", "Example.COM", 80, "/", "", "", false, "Example.COM"},
      {"https://h", "https", "h", 443, "/", "", "", false, "h"},
      {"http://h:8080/p", "http", "h", 8080, "/p", "", "", false, "h:8080"},
      {"http://h/a b?q=1 2#frag ment", "http", "h", 80, "/a%20b?q=1%202", "", "", false, "h"},
      {"http://h?x=1", "http", "h", 80, "/?x=1", "", "", false, "h"},
      {"http://h#top", "http", "h", 80, "/", "", "", false, "h"},
      {"http://[::1]:8080/x", "http", "::1", 8080, "/x", "", "", true, "[::1]:8080"},
      {"http://[::1]", "http", "::1", 80, "/", "", "", true, "[::1]"},
      {"https://[fe80::1]:443/", "https", "fe80::1", 443, "/", "", "", true, "[fe80::1]"},
      {"http://h:00080/", "http", "h", 80, "/", "", "", false, "h"},
      {"http://user:pa%3Ass@h/", "http", "h", 80, "/", "user", "pa:ss", false, "h"},
      {"http://us%40er@h/", "http", "h", 80, "/", "us@er", "", false, "h"},
      {"http://a@b@h:81/", "http", "h", 81, "/", "a@b", "", false, "h:81"},
      {"http://u:@h", "http", "h", 80, "/", "u", "", false, "h"},
      {"http://h/%7Euser", "http", "h", 80, "/%7Euser", "", "", false, "h"},
  };
  for (const auto& c : cases) {
    TCorvaneUrl u;
    ASSERT_TRUE(TryParseUrl(c.text, u)) << c.text;
    EXPECT_EQ(u.Scheme, c.scheme) << c.text;
    EXPECT_EQ(u.Host, c.host) << c.text;
    EXPECT_EQ(u.Port, c.port) << c.text;
    EXPECT_EQ(u.Path, c.path) << c.text;
    EXPECT_EQ(u.Username, c.user) << c.text;
    EXPECT_EQ(u.Password, c.password) << c.text;
    EXPECT_EQ(u.IsIPv6, c.ipv6) << c.text;
    EXPECT_EQ(HostHeaderValue(u), c.hostHeader) << c.text;
  }
}

TEST(HttpUrl, Refuses)
{
  const char* cases[] = {
      "", "example.com", "://h", "ftp://h/", "mailto://x", "http:/h", "http://", "http:///p",
      "http://h:0/", "http://h:65536/", "http://h:8o/", "http://h:/", "http://[]/", "http://[::1]x/",
      "http://[::1/", "http://h\x01/", "http://h/\x7f", "http://h\t/", "http://a b/", "http://user@/",
      "http://[::1]:/",
  };
  for (const char* text : cases) {
    TCorvaneUrl u;
    u.Host = "stale";
    EXPECT_FALSE(TryParseUrl(text, u)) << text;
    EXPECT_EQ(u.Host, "") << text;
  }
}

TEST(HttpRequest, BuildsExactBytes)
{
  TCorvaneHttpRequest r;
  ASSERT_TRUE(TryParseUrl("http://host:8080/p", r.Url));
  r.UserAgent = "Corvane";
  EXPECT_EQ(Text(r.Build()), "GET /p HTTP/1.1\r\nHost: host:8080\r\nConnection: close\r\nUser-Agent: Corvane\r\n\r\n");

  TCorvaneHttpRequest post;
  ASSERT_TRUE(TryParseUrl("http://h/form", post.Url));
  post.Method = "post";
  post.KeepAlive = true;
  post.ContentType = "text/plain";  // left out: no body
  EXPECT_EQ(Text(post.Build()), "post /form HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n");

  TCorvaneHttpRequest body;
  ASSERT_TRUE(TryParseUrl("http://h", body.Url));
  body.ContentLength = 5;
  body.ContentType = "application/x";
  EXPECT_EQ(Text(body.Build()),
            "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\nContent-Type: application/x\r\nContent-Length: 5\r\n\r\n");
}

TEST(HttpRequest, ExtraFieldsAuthorizationAndLineBreaks)
{
  TCorvaneHttpRequest r;
  ASSERT_TRUE(TryParseUrl("http://[::1]:81/a", r.Url));
  r.Url.Path = "/a b\r\nX: y";
  r.Method = "GET\r\nEvil: 1";
  r.Username = "Aladdin";
  r.Password = "open sesame";
  r.Headers.Add("host", "other\r\nInjected: 1");
  r.Headers.Add("X-Extra", "v");
  EXPECT_EQ(Text(r.Build()),
            "GET  Evil: 1 /a%20b%20%20X:%20y HTTP/1.1\r\n"
            "Connection: close\r\n"
            "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
            "host: other  Injected: 1\r\n"
            "X-Extra: v\r\n\r\n");
}

TEST(HttpHeaders, ListOperations)
{
  TCorvaneHttpHeaders h;
  EXPECT_FALSE(h.AppendContinuation(" x"));
  h.Add("Connection", "Keep-Alive");
  h.Add("X", "");
  EXPECT_TRUE(h.AppendContinuation("   folded  "));
  EXPECT_EQ(h.Values(1), "folded");
  EXPECT_TRUE(h.AppendContinuation("\tmore"));
  EXPECT_EQ(h.Values(1), "folded more");
  h.Add("connection", "close");
  EXPECT_EQ(h.IndexOf("CONNECTION"), 0);
  EXPECT_EQ(h.Get("connection"), "Keep-Alive");
  EXPECT_EQ(h.GetCombined("Connection"), "Keep-Alive, close");
  EXPECT_TRUE(h.HasToken("connection", "CLOSE"));
  EXPECT_TRUE(h.HasToken("connection", "keep-alive"));
  EXPECT_FALSE(h.HasToken("connection", "clos"));
  EXPECT_EQ(h.Get("missing"), "");
  EXPECT_EQ(h.IndexOf("missing"), -1);
  EXPECT_EQ(h.Count(), 3);
  h.Clear();
  EXPECT_EQ(h.Count(), 0);
}

// ---- response parser ----

using R = TCorvaneHttpFeedResult;

struct Outcome {
  R result = R::frNeedMore;
  int headerEvents = 0;
  std::string body;
  int status = 0;
  std::string reason;
  bool keepAlive = false;
  std::string error;
  TCorvaneHttpBodyMode mode = TCorvaneHttpBodyMode::bmNone;
  std::string trailer;
};

// Feeds the input in pieces of step bytes, the way the client does, and calls Finish at the
// end when the peer is to close.
Outcome Drive(const std::string& input, size_t step, bool closeAtEnd, const std::string& method, int64_t maxBody)
{
  TCorvaneHttpResponseParser p;
  p.Reset(method);
  p.MaxBodySize = maxBody;
  Outcome o;
  std::string buffer;
  size_t fed = 0;
  for (int guard = 0; guard < 1000000; ++guard) {
    int consumed = -1;
    R r = p.Feed(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<int>(buffer.size()), consumed);
    EXPECT_GE(consumed, 0);
    EXPECT_LE(consumed, static_cast<int>(buffer.size()));
    if (r == R::frBody)
      o.body.append(reinterpret_cast<const char*>(p.Data), static_cast<size_t>(p.DataLength));
    buffer.erase(0, static_cast<size_t>(consumed));
    if (r == R::frHeaders) {
      ++o.headerEvents;
      continue;
    }
    if (r == R::frBody)
      continue;
    if (r == R::frNeedMore) {
      if (fed < input.size()) {
        size_t n = std::min(step, input.size() - fed);
        buffer.append(input, fed, n);
        fed += n;
        continue;
      }
      if (closeAtEnd)
        r = p.Finish();
    }
    o.result = r;
    break;
  }
  o.status = p.StatusCode;
  o.reason = p.Reason;
  o.keepAlive = p.KeepAlive;
  o.error = p.ErrorText;
  o.mode = p.BodyMode;
  o.trailer = p.Headers.Get("X-Trailer");
  return o;
}

std::string Repeat(const std::string& s, int n)
{
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

std::string ManyFields(int n)
{
  std::string out;
  for (int i = 0; i < n; ++i)
    out += "X-F" + std::to_string(i) + ": v\r\n";
  return out;
}

struct ParserCase {
  const char* name;
  std::string input;
  bool close;
  R result;
  int status;
  std::string body;
  bool keepAlive;
  std::string error;
  std::string method = "GET";
  int64_t maxBody = 16777216;
};

std::vector<ParserCase> ParserCases()
{
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  return {
      {"content length", ok + "Content-Length: 3\r\n\r\nabc", false, R::frComplete, 200, "abc", true, ""},
      {"stray empty lines first", "\r\n\r\n" + ok + "Content-Length: 0\r\n\r\n", false, R::frComplete, 200, "", true, ""},
      {"interim 100", "HTTP/1.1 100 Continue\r\nX-Trailer: interim\r\n\r\n" + ok + "Content-Length: 1\r\n\r\nz", false,
       R::frComplete, 200, "z", true, ""},
      {"1.0 without keep-alive", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", false, R::frComplete, 200, "x", false, ""},
      {"1.0 with keep-alive", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\nx", false,
       R::frComplete, 200, "x", true, ""},
      {"close among tokens", ok + "Connection: Keep-Alive, close\r\nContent-Length: 1\r\n\r\nx", false, R::frComplete, 200,
       "x", false, ""},
      {"chunked wins over length", ok + "Transfer-Encoding: gzip, chunked\r\nContent-Length: 10\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       false, R::frComplete, 200, "abc", false, ""},
      {"chunk extensions and trailers",
       ok + "Transfer-Encoding: chunked\r\n\r\n4;a=b\r\nWiki\r\n5 ; x\r\npedia\r\n0\r\nX-Trailer: yes\r\n\r\n", false,
       R::frComplete, 200, "Wikipedia", true, ""},
      {"chunk of one with extension", ok + "Transfer-Encoding: chunked\r\n\r\n1;ext=1\r\nq\r\n0\r\n\r\n", false,
       R::frComplete, 200, "q", true, ""},
      {"sixteen hex digits", ok + "Transfer-Encoding: chunked\r\n\r\n0000000000000001\r\nq\r\n0\r\n\r\n", false,
       R::frError, 200, "", false, "malformed chunk size"},
      {"fifteen hex digits", ok + "Transfer-Encoding: chunked\r\n\r\n000000000000001\r\nq\r\n0\r\n\r\n", false,
       R::frComplete, 200, "q", true, ""},
      {"bad chunk size", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", false, R::frError, 200, "", false,
       "malformed chunk size"},
      {"empty chunk size", ok + "Transfer-Encoding: chunked\r\n\r\n;x\r\n", false, R::frError, 200, "", false,
       "malformed chunk size"},
      {"negative chunk size", ok + "Transfer-Encoding: chunked\r\n\r\n-1\r\n", false, R::frError, 200, "", false,
       "malformed chunk size"},
      {"bad chunk terminator", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n", false, R::frError, 200, "abc", false,
       "malformed chunk terminator"},
      {"other coding until close", ok + "Transfer-Encoding: gzip\r\n\r\nraw", true, R::frComplete, 200, "raw", false, ""},
      {"length twice equal", ok + "Content-Length: 5, 5\r\n\r\n12345", false, R::frComplete, 200, "12345", true, ""},
      {"length fields equal", ok + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nab", false, R::frComplete, 200, "ab", true, ""},
      {"conflicting lengths", ok + "Content-Length: 5, 6\r\n\r\n", false, R::frError, 200, "", false,
       "conflicting Content-Length values"},
      {"blank length", ok + "Content-Length:  \r\n\r\n", false, R::frError, 200, "", false, "empty Content-Length"},
      {"malformed length", ok + "Content-Length: 0x10\r\n\r\n", false, R::frError, 200, "", false, "malformed Content-Length"},
      {"negative length", ok + "Content-Length: -1\r\n\r\n", false, R::frError, 200, "", false, "malformed Content-Length"},
      {"huge length", ok + "Content-Length: 99999999999999999999\r\n\r\n", false, R::frError, 200, "", false,
       "malformed Content-Length"},
      {"length over the limit", ok + "Content-Length: 65537\r\n\r\n", false, R::frError, 200, "", false,
       "Content-Length exceeds 65536 bytes", "GET", 65536},
      {"length at the limit", ok + "Content-Length: 4\r\n\r\nabcd", false, R::frComplete, 200, "abcd", true, "", "GET", 4},
      {"until close over the limit", ok + "\r\n" + std::string(11, 'b'), true, R::frError, 200, std::string(10, 'b'), false,
       "body exceeds 10 bytes", "GET", 10},
      {"chunks over the limit", ok + "Transfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n6\r\nghijkl\r\n0\r\n\r\n", false,
       R::frError, 200, "abcdefghij", false, "body exceeds 10 bytes", "GET", 10},
      {"no length, closed after headers", ok + "Server: x\r\n\r\n", true, R::frComplete, 200, "", false, ""},
      {"no length, body until close", ok + "\r\nxyz", true, R::frComplete, 200, "xyz", false, ""},
      {"closed inside the header block", ok + "Server: x\r\nX-Half", true, R::frComplete, 200, "", false, ""},
      {"closed inside the header block with a length", ok + "Content-Length: 3\r\nX-Half", true, R::frError, 200, "", false,
       "connection closed before the response was complete"},
      {"closed inside a length body", ok + "Content-Length: 5\r\n\r\nab", true, R::frError, 200, "ab", false,
       "connection closed before the response was complete"},
      {"closed inside a chunk", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nab", true, R::frError, 200, "ab", false,
       "connection closed before the response was complete"},
      {"closed before any byte", "", true, R::frError, 0, "", false, "connection closed before the response was complete"},
      {"HEAD ignores the length", ok + "Content-Length: 1000\r\n\r\n", false, R::frComplete, 200, "", true, "", "HEAD"},
      {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", false, R::frComplete, 204, "", true, ""},
      {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", false, R::frComplete, 304, "", true, ""},
      {"101 ends the exchange", "HTTP/1.1 101 Switching\r\nUpgrade: x\r\n\r\n", false, R::frComplete, 101, "", false, ""},
      {"HTTP/2", "HTTP/2 200 OK\r\n", false, R::frError, 0, "", false, "not an HTTP/1.x response"},
      {"HTTP/1.2", "HTTP/1.2 200 OK\r\n", false, R::frError, 0, "", false, "unsupported HTTP version"},
      {"no space after version", "HTTP/1.1200 OK\r\n", false, R::frError, 0, "", false, "malformed status line"},
      {"eleven characters", "HTTP/1.1 20\r\n", false, R::frError, 0, "", false, "not an HTTP/1.x response"},
      {"four digits", "HTTP/1.1 2000 OK\r\n", false, R::frError, 0, "", false, "malformed status code"},
      {"letters in status", "HTTP/1.1 2x0 OK\r\n", false, R::frError, 0, "", false, "malformed status code"},
      {"only spaces after version", "HTTP/1.1      \r\n", false, R::frError, 0, "", false, "malformed status line"},
      {"garbage status line", "SSH-2.0-OpenSSH_9.2p1 Debian\r\n", false, R::frError, 0, "", false, "not an HTTP/1.x response"},
      {"status 000 without reason", "HTTP/1.1 000\r\n\r\n", false, R::frComplete, 0, "", true, ""},
      {"continuation first", ok + " folded\r\n\r\n", false, R::frError, 200, "", false, "continuation line before any header"},
      {"continuation appended", ok + "Content-Length:\r\n 2\r\n\r\nab", false, R::frComplete, 200, "ab", true, ""},
      {"space before colon on length", ok + "Content-Length : 3\r\n\r\nabc", false, R::frError, 200, "", false,
       "whitespace before the colon on Content-Length"},
      {"tab before colon on coding", ok + "transfer-encoding\t: chunked\r\n\r\n", false, R::frError, 200, "", false,
       "whitespace before the colon on transfer-encoding"},
      {"space before colon elsewhere", ok + "Server : x\r\nContent-Length: 0\r\n\r\n", false, R::frComplete, 200, "", true, ""},
      {"lines without colon ignored", ok + "nonsense\r\n: empty name\r\nContent-Length: 0\r\n\r\n", false, R::frComplete, 200,
       "", true, ""},
      {"100 fields", ok + ManyFields(99) + "Content-Length: 0\r\n\r\n", false, R::frComplete, 200, "", true, ""},
      {"101 fields", ok + ManyFields(100) + "Content-Length: 0\r\n\r\n", false, R::frError, 200, "", false,
       "more than 100 header fields"},
      {"line at the limit", ok + "X: " + std::string(8191 - 3, 'a') + "\r\nContent-Length: 0\r\n\r\n", false, R::frComplete, 200,
       "", true, ""},
      {"over-long line", ok + "X: " + std::string(8190, 'a') + "\r\n\r\n", false, R::frError, 200, "", false,
       "header line exceeds 8192 bytes"},
      {"endless line", ok + "X: " + std::string(20000, 'a'), false, R::frError, 200, "", false, "header line exceeds 8192 bytes"},
      {"over-long status line", "HTTP/1.1 200 " + std::string(9000, 'r'), false, R::frError, 0, "", false,
       "header line exceeds 8192 bytes"},
      {"header block too big", ok + Repeat("X-Big: " + std::string(1000, 'v') + "\r\n", 70) + "\r\n", false, R::frError, 200, "",
       false, "header block exceeds 65536 bytes"},
      {"trailers have their own block",
       ok + Repeat("X-Big: " + std::string(1000, 'v') + "\r\n", 40) + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n" +
           Repeat("X-T: " + std::string(1000, 't') + "\r\n", 40) + "\r\n",
       false, R::frComplete, 200, "a", true, ""},
  };
}

TEST(HttpResponseParser, CasesAtOnceAndByteByByte)
{
  for (const auto& c : ParserCases()) {
    for (size_t step : {c.input.size() + 1, size_t(1), size_t(7)}) {
      if (step == 1 && c.input.size() > 20000)
        step = 97;  // keep the big inputs quick under the sanitizers
      Outcome o = Drive(c.input, step, c.close, c.method, c.maxBody);
      SCOPED_TRACE(std::string(c.name) + " step " + std::to_string(step));
      EXPECT_EQ(o.result, c.result);
      EXPECT_EQ(o.status, c.status);
      if (c.result == R::frComplete) {
        EXPECT_EQ(o.body, c.body);
      } else {
        // A failing body hands out what came before the fault, never a byte over the limit.
        EXPECT_EQ(o.body, c.body.substr(0, o.body.size()));
        if (c.maxBody > 0) {
          EXPECT_LE(static_cast<int64_t>(o.body.size()), c.maxBody);
        }
      }
      EXPECT_EQ(o.keepAlive, c.keepAlive);
      EXPECT_EQ(o.error, c.error);
      EXPECT_LE(o.headerEvents, 1);
      if (c.result == R::frComplete && c.status >= 200 && !c.close) {
        EXPECT_EQ(o.headerEvents, 1);
      }
    }
  }
}

TEST(HttpResponseParser, DetailsOfAResponse)
{
  Outcome o = Drive("HTTP/1.1 100 Continue\r\nX-Trailer: interim\r\n\r\nHTTP/1.1 404  Not Found \r\nContent-Length: 2\r\n\r\nno",
                    5, false, "GET", 0);
  EXPECT_EQ(o.reason, "Not Found");
  EXPECT_EQ(o.trailer, "") << "the interim response's fields are gone";
  EXPECT_EQ(o.mode, TCorvaneHttpBodyMode::bmContentLength);
  Outcome t = Drive("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-Trailer: yes\r\n\r\n", 3, false, "GET", 0);
  EXPECT_EQ(t.trailer, "yes");
  EXPECT_EQ(t.mode, TCorvaneHttpBodyMode::bmChunked);

  // After the end the parser stays there; bytes after a complete response are left unconsumed.
  TCorvaneHttpResponseParser p;
  const std::string two = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\n";
  int consumed = 0;
  EXPECT_EQ(p.Feed(reinterpret_cast<const uint8_t*>(two.data()), static_cast<int>(two.size()), consumed), R::frHeaders);
  EXPECT_EQ(p.Feed(nullptr, 0, consumed), R::frComplete);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(p.Finish(), R::frComplete);
  p.Reset("GET");
  EXPECT_EQ(p.Feed(reinterpret_cast<const uint8_t*>("junk\r\n"), 6, consumed), R::frError);
  EXPECT_EQ(p.Feed(reinterpret_cast<const uint8_t*>("HTTP/1.1 200 OK\r\n"), 17, consumed), R::frError);
  EXPECT_EQ(p.ErrorText, "not an HTTP/1.x response");
  EXPECT_EQ(p.Finish(), R::frError);
}

}  // namespace
