#include <gtest/gtest.h>

#include <filesystem>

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
    port = wltest::FreeTcpPort();
    ASSERT_TRUE(peer.Start({"python3", PeerScript(), std::to_string(port), "26.12"}));
    ASSERT_TRUE(peer.WaitForPort(port));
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

TEST(UrlClient, NoResponseMeansStatusZero)
{
  int port = wltest::FreeTcpPort();  // nothing listens there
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
