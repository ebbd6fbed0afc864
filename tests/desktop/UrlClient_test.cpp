#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "DesktopTestSupport.h"
#include "Net.UrlClient.h"
#include "TestSupport.h"

namespace {

std::string PeerScript()
{
  return (std::filesystem::path(__FILE__).parent_path() / "peers" / "http_peer.py").string();
}

class UrlClientTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    port = peer.StartOnFreePort(
        [](int p) { return std::vector<std::string>{"python3", PeerScript(), std::to_string(p), "26.12"}; });
    ASSERT_NE(port, 0);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  int port = 0;
  wltest::PeerProcess peer;
};

TEST_F(UrlClientTest, CompleteAnswersWhateverTheirStatus)
{
  struct Case {
    std::string path;
    bool result;
    int status;
    std::string body;
  } cases[] = {
      {"/same", true, 200, "26.12\r\n"},
      {"/missing", true, 404, "not here"},
      {"/nocontent", true, 204, ""},
      {"/empty", true, 200, ""},
      {"/short", false, 200, ""},  // shorter than its Content-Length
      {"/redirect", true, 200, "26.12\r\n"},
  };
  for (const auto& c : cases) {
    TUrlClient client;
    std::string body = "stale";
    EXPECT_EQ(client.Get(Url(c.path), body), c.result) << c.path;
    EXPECT_EQ(client.StatusCode, c.status) << c.path;
    EXPECT_EQ(body, c.body) << c.path;
  }
}

TEST_F(UrlClientTest, RedirectSwitchAndRequestBody)
{
  TUrlClient client;
  client.FollowRedirects = false;
  std::string body;
  EXPECT_TRUE(client.Get(Url("/redirect"), body));
  EXPECT_EQ(client.StatusCode, 302);

  TUrlClient poster;
  poster.ContentType = "text/plain";
  EXPECT_TRUE(poster.Request("POST", Url("/echo?x=1"), "hello", body));
  EXPECT_EQ(body, "POST|text/plain|hello|x=1");
}

TEST_F(UrlClientTest, ABodyUpToTheLimitIsTakenALongerOneRefused)
{
  // "/same" answers "26.12\r\n", seven bytes with its Content-Length; "/empty" none at all.
  struct Case {
    std::string path;
    int64_t limit;
    bool result;
    std::string body;
  } cases[] = {
      {"/same", 7, true, "26.12\r\n"},
      {"/same", 6, false, ""},
      {"/same", 1, false, ""},
      {"/empty", 1, true, ""},
      {"/same", 0, true, "26.12\r\n"},  // no limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
    TUrlClient client;
    client.MaxBodySize = c.limit;
    std::string body = "stale";
    EXPECT_EQ(client.Get(Url(c.path), body), c.result);
    EXPECT_EQ(client.StatusCode, 200);
    EXPECT_EQ(body, c.body);
  }
}

// A server whose answer never ends, over TLS as the update check meets it: the client stops at
// its limit, reports the request failed, and its memory never grows with the answer. The peer
// would write 64 MiB before giving up.
TEST(UrlClientEndless, AnEndlessHttpsAnswerEndsAtTheLimitWithBoundedMemory)
{
  wltest::TempDir dir;
  const auto [cert, key] = wltest::MakeLoopbackCertificate(dir.Path());
  ASSERT_FALSE(cert.empty()) << "openssl could not make a certificate";
  wltest::PeerProcess peer;
  const int port = peer.StartOnFreePort([&](int p) {
    return std::vector<std::string>{"python3", PeerScript(), std::to_string(p), "26.12", cert, key};
  });
  ASSERT_NE(port, 0);
  const std::string base = "https://127.0.0.1:" + std::to_string(port);

  // The first request over TLS sets up what every later one shares.
  TUrlClient warm;
  warm.IgnoreCertificateErrors = true;
  std::string body;
  ASSERT_TRUE(warm.Get(base + "/same", body));
  ASSERT_EQ(body, "26.12\r\n");

  constexpr long AllowedGrowthKiB = 8 << 10;  // far below the 64 MiB the peer would send
  for (const char* path : {"/endless", "/huge"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(wltest::ResetPeakResident());
    const long before = wltest::ResidentKiB("VmRSS");
    TUrlClient client;
    client.IgnoreCertificateErrors = true;  // the peer's certificate is its own
    client.MaxBodySize = 4096;
    body = "stale";
    EXPECT_FALSE(client.Get(base + path, body));
    EXPECT_EQ(client.StatusCode, 200);
    EXPECT_TRUE(body.empty()) << body.size() << " bytes kept";
    const long peak = wltest::ResidentKiB("VmHWM");
    ASSERT_GT(before, 0);
    RecordProperty(std::string("peak_growth_kib") + path, std::to_string(peak - before));
    EXPECT_LT(peak - before, AllowedGrowthKiB) << "resident memory grew from " << before << " KiB to " << peak << " KiB";
  }
}

// Answers that never end in other ways than a long body: trailer lines after the last chunk
// that keep coming, and a body dripped in just fast enough for the low-speed limit. Each ends
// the request as failed, with memory bounded by the header limit and within the total time of
// four time-outs; the peer would go on with its trailers for 64 MiB and its drip for two
// minutes.
TEST_F(UrlClientTest, EndlessTrailersAndADrippedAnswerEndInBoundedMemoryAndTime)
{
  TUrlClient warm;
  std::string body;
  ASSERT_TRUE(warm.Get(Url("/same"), body));

  constexpr long AllowedGrowthKiB = 8 << 10;
  for (const char* path : {"/trailers", "/drip"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(wltest::ResetPeakResident());
    const long before = wltest::ResidentKiB("VmRSS");
    ASSERT_GT(before, 0);
    const auto start = std::chrono::steady_clock::now();
    TUrlClient client;
    client.Timeout = 1;
    client.MaxBodySize = 4096;
    body = "stale";
    EXPECT_FALSE(client.Get(Url(path), body));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(client.StatusCode, 200);
    EXPECT_TRUE(body.empty()) << body.size() << " bytes kept";
    const long peak = wltest::ResidentKiB("VmHWM");
    RecordProperty(std::string("peak_growth_kib") + path, std::to_string(peak - before));
    RecordProperty(std::string("seconds") + path, std::to_string(seconds));
    EXPECT_LT(peak - before, AllowedGrowthKiB) << "resident memory grew from " << before << " KiB to " << peak << " KiB";
    // The total time is four seconds here; the ceiling only tells an ended request from one
    // that ran until the peer gave up.
    EXPECT_LT(seconds, 60);
  }
}

TEST(UrlClient, NoResponseMeansStatusZero)
{
  const wltest::ClosedTcpPort closed;  // nothing listens there
  const int port = closed.Port();
  TUrlClient client;
  client.Timeout = 2;
  std::string body = "stale";
  EXPECT_FALSE(client.Get("http://127.0.0.1:" + std::to_string(port) + "/", body));
  EXPECT_EQ(client.StatusCode, 0);
  EXPECT_EQ(body, "");
}

TEST(UrlClient, SplittingAddresses)
{
  struct Case {
    const char* url;
    bool secure;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"example.com", true, "example.com", 443, "/"},
      {"HTTP://example.com/v.txt", false, "example.com", 80, "/v.txt"},
      {"https://example.com:8443/a/b?c", true, "example.com", 8443, "/a/b?c"},
      {"http://example.com:abc/x", false, "example.com", 80, "/x"},
      {"ftp://example.com/x", true, "ftp", 443, "//example.com/x"},
  };
  for (const auto& c : cases) {
    TUrlParts p = SplitUrl(c.url);
    EXPECT_EQ(p.Secure, c.secure) << c.url;
    EXPECT_EQ(p.Host, c.host) << c.url;
    EXPECT_EQ(p.Port, c.port) << c.url;
    EXPECT_EQ(p.Path, c.path) << c.url;
  }
}

}  // namespace
