// A blocking HTTP/1.1 client for the http scheme over plain TCP: optional persistent
// connections with one retry on a stale one, per-operation and whole-exchange time limits, a
// response body limit and a progress event. It follows no redirects and uses no proxy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Base.SysUtils.h"
#include "Corvane.Http.Protocol.h"
#include "Corvane.Transport.Sync.h"

class TCorvaneHttpClient;

// Called for every piece of the response body; setting cancel ends the request.
using TCorvaneHttpProgressEvent =
    std::function<void(TCorvaneHttpClient* sender, int64_t expectedLength, int64_t received, bool& cancel)>;

class TCorvaneHttpClient {
public:
  TCorvaneHttpClient();
  virtual ~TCorvaneHttpClient();
  TCorvaneHttpClient(const TCorvaneHttpClient&) = delete;
  TCorvaneHttpClient& operator=(const TCorvaneHttpClient&) = delete;

  // True when a complete response arrived, whatever its status; false with ErrorMessage and
  // ErrorCode otherwise. Network faults are reported, not raised.
  bool Request(const std::string& method, const std::string& url);
  int32_t GetStatusCode() const { return parser_.StatusCode; }
  const TCorvaneHttpResponseParser& Response() const { return parser_; }
  void CloseConnection();

  // The request body before Request; the response body (or what arrived of it) afterwards.
  TBytes Body;
  int32_t IoTimeout = 10000;
  int32_t ConnectTimeout = 10000;
  bool KeepAlive = false;
  std::string UserAgent = "Corvane";
  std::string ContentType;
  // Kept for callers that set them, but never sent: this client speaks plain http only, and
  // credentials would cross the network in the clear. The same holds for a URL's userinfo.
  std::string Username;
  std::string Password;
  std::string ErrorMessage;
  int32_t ErrorCode = 0;
  int64_t MaxBodySize = 16777216;  // 0 or less = no limit
  int32_t TotalTimeout = 0;        // for one whole Request; 0 = none
  TCorvaneHttpProgressEvent OnProgress;

protected:
  // The transport for a new connection.
  virtual std::unique_ptr<TCorvaneStreamTransport> CreateTransport(const TCorvaneUrl& url);
  std::unique_ptr<TCorvaneTcpSocket> OpenSocket(const TCorvaneUrl& url);

private:
  bool IsSameEndpoint(const TCorvaneUrl& url) const;
  uint32_t RemainingTime() const;
  bool ApplyTimeout();
  void SendRequest(const std::string& method, const TCorvaneUrl& url);
  bool ReadResponse(const std::string& method, bool& responseStarted);
  void Record(const std::string& message, int32_t code);

  TCorvaneHttpRequest request_;
  TCorvaneHttpResponseParser parser_;
  std::unique_ptr<TCorvaneStreamTransport> transport_;
  TBytes buffer_;
  int bufferPos_ = 0;
  int bufferEnd_ = 0;
  std::string connScheme_;
  std::string connHost_;
  uint16_t connPort_ = 0;
  uint64_t deadline_ = 0;
};
