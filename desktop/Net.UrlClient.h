// A small blocking HTTP and HTTPS client for the update check: one call, one request, the whole
// body in memory (up to a limit the caller may set); the caller reads the status afterwards.
#pragma once

#include <cstdint>
#include <string>

class TUrlClient {
public:
  TUrlClient() = default;

  // GET without a request body.
  bool Get(const std::string& url, std::string& body);
  // True when a response arrived (StatusCode above 0) and its body is complete; the status
  // itself is the caller's to judge. Never raises.
  bool Request(const std::string& method, const std::string& url, const std::string& requestBody,
               std::string& response);

  // Seconds, for resolving, connecting, sending and receiving alike; the whole request may take
  // at most four times as long, however its bytes trickle in.
  int32_t Timeout = 15;
  bool IgnoreCertificateErrors = false;
  bool UseProxy = true;
  bool FollowRedirects = true;
  std::string ContentType;
  // The most body bytes a request takes in, 0 for no limit. An answer that announces or brings
  // more ends the request at once: the result is false, the response empty, and nothing more
  // is read or kept.
  int64_t MaxBodySize = 0;
  // The most bytes of header lines a request takes in, over every answer it meets (redirects
  // and interim answers) and the trailer lines after a chunked body. More ends the request at
  // once, as a longer body does.
  int64_t MaxHeaderSize = 256 << 10;
  int32_t StatusCode = 0;
};

// The parts of a URL as the client reads it: "https://" or "http://" (any letter case) picks the
// scheme and default port, anything else is HTTPS on 443; the host runs to the first "/", a
// ":" in it starts a decimal port (ignored when not a number); the path defaults to "/".
struct TUrlParts {
  bool Secure = true;
  std::string Host;
  int32_t Port = 443;
  std::string Path = "/";
};
TUrlParts SplitUrl(const std::string& url);
