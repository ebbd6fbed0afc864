#include "Net.UrlClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "Base.SysUtils.h"

TUrlParts SplitUrl(const std::string& url)
{
  TUrlParts parts;
  std::string rest = url;
  if (rest.size() >= 8 && SameText(rest.substr(0, 8), "https://")) {
    rest.erase(0, 8);
  } else if (rest.size() >= 7 && SameText(rest.substr(0, 7), "http://")) {
    parts.Secure = false;
    parts.Port = 80;
    rest.erase(0, 7);
  }
  const size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    parts.Path = rest.substr(slash);
    rest.erase(slash);
  }
  const size_t colon = rest.find(':');
  if (colon != std::string::npos) {
    int32_t port;
    if (TryStrToInt(rest.substr(colon + 1), port) && port > 0 && port < 65536)
      parts.Port = port;
    rest.erase(colon);
  }
  parts.Host = rest;
  return parts;
}

namespace {

void GlobalInit()
{
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BodySink {
  std::string Body;
  size_t Limit = 0;  // 0: none
  bool Exceeded = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user)
{
  auto* sink = static_cast<BodySink*>(user);
  const size_t bytes = size * count;
  // Taking fewer bytes than were handed over makes libcurl end the transfer with an error.
  if (sink->Limit > 0 && bytes > sink->Limit - sink->Body.size()) {
    sink->Exceeded = true;
    return 0;
  }
  sink->Body.append(data, bytes);
  return bytes;
}

struct HeaderCount {
  size_t Bytes = 0;
  size_t Limit = 0;
  bool Exceeded = false;
};

// libcurl hands every header line here, the trailers of a chunked body too, and keeps them all
// for its own header interface; only the count ends an answer whose lines do not.
size_t CountHeader(char*, size_t size, size_t count, void* user)
{
  auto* headers = static_cast<HeaderCount*>(user);
  const size_t bytes = size * count;
  if (bytes > headers->Limit - headers->Bytes) {
    headers->Exceeded = true;
    return 0;
  }
  headers->Bytes += bytes;
  return bytes;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

bool TUrlClient::Get(const std::string& url, std::string& body) { return Request("GET", url, {}, body); }

bool TUrlClient::Request(const std::string& method, const std::string& url, const std::string& requestBody,
                         std::string& response)
{
  StatusCode = 0;
  response.clear();
  try {
    GlobalInit();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
      return false;
    const TUrlParts parts = SplitUrl(url);
    // The host goes in brackets when it is an IPv6 literal.
    std::string host = parts.Host.find(':') != std::string::npos ? "[" + parts.Host + "]" : parts.Host;
    const std::string target =
        std::string(parts.Secure ? "https://" : "http://") + host + ":" + std::to_string(parts.Port) + parts.Path;
    CURL* c = curl.get();
    BodySink sink;
    sink.Limit = MaxBodySize > 0 ? static_cast<size_t>(MaxBodySize) : 0;
    std::string& body = sink.Body;
    curl_easy_setopt(c, CURLOPT_URL, target.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "HEAD")
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    // Resolving and connecting are bounded by the connect time-out; sending and receiving by a
    // stall of the same length. A peer that sends just enough never stalls, so the whole
    // request has a time of its own: one time-out for each of the four steps.
    const long seconds = Timeout > 0 ? Timeout : 1;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, seconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 4L * seconds * 1000L);
    // With a proxy the environment's proxy settings apply (libcurl reads them itself).
    if (!UseProxy)
      curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, FollowRedirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    if (IgnoreCertificateErrors && parts.Secure) {
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (!ContentType.empty()) {
      headers.reset(curl_slist_append(nullptr, ("Content-Type: " + ContentType).c_str()));
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    }
    if (!requestBody.empty()) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, requestBody.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestBody.size()));
    }
    // An answer that announces a longer body is refused before any of it is read.
    if (MaxBodySize > 0)
      curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxBodySize));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    HeaderCount headerCount;
    headerCount.Limit = static_cast<size_t>(std::max<int64_t>(MaxHeaderSize, 0));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, CountHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &headerCount);

    const CURLcode result = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    StatusCode = static_cast<int32_t>(status);
    if (StatusCode <= 0)
      return false;
    // The body is complete when the transfer ended cleanly, or, where the answer announces
    // its length, when at least that many bytes arrived.
    bool complete = result == CURLE_OK;
    curl_off_t expected = -1;
    if (StatusCode >= 200 && StatusCode != 204 && StatusCode != 304 && method != "HEAD")
      curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    if (expected >= 0)
      complete = static_cast<curl_off_t>(body.size()) >= expected;
    if (!complete || sink.Exceeded || headerCount.Exceeded || result == CURLE_FILESIZE_EXCEEDED)
      return false;
    if (!body.empty())
      response = std::move(body);
    return true;
  } catch (...) {
    StatusCode = 0;
    response.clear();
    return false;
  }
}
