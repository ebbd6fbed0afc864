/*
 * Runs one blocking HTTP exchange over a connection that may be kept for the next one. Request
 * parses the URL, fixes the deadline and opens or reuses the transport; SendRequest then writes
 * head and body, and ReadResponse feeds received bytes to the parser until it reports completion
 * or an error. Body serves both directions and is cleared only when the first response bytes are
 * at hand, so a retry can still send it. The read buffer belongs to the current connection and is
 * emptied with it. An ECorvaneException raised during the exchange ends up in ErrorMessage and
 * ErrorCode.
 */
#include "Corvane.Http.Sync.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Base.Sync.h"

namespace {
constexpr int kInitialBuffer = 32768;
constexpr size_t kBodyInHeadWrite = 8192;
const char* const kTotalTimeout = "exchange exceeded its total timeout";
}  // namespace

TCorvaneHttpClient::TCorvaneHttpClient() : buffer_(kInitialBuffer) {}

TCorvaneHttpClient::~TCorvaneHttpClient() { CloseConnection(); }

void TCorvaneHttpClient::CloseConnection()
{
  // Unread bytes must go with the transport, or the next connection would parse them as the start
  // of its own response.
  transport_.reset();
  connScheme_.clear();
  connHost_.clear();
  connPort_ = 0;
  bufferPos_ = 0;
  bufferEnd_ = 0;
}

void TCorvaneHttpClient::Record(const std::string& message, int32_t code)
{
  ErrorMessage = message;
  ErrorCode = code;
}

bool TCorvaneHttpClient::IsSameEndpoint(const TCorvaneUrl& url) const
{
  return SameText(connScheme_, url.Scheme) && SameText(connHost_, url.Host) && connPort_ == url.Port;
}

uint32_t TCorvaneHttpClient::RemainingTime() const
{
  uint64_t now = GetTickCount64();
  // Tested before subtracting, because the unsigned difference would wrap to a huge wait once the
  // deadline has passed. The cap below lets callers cast the result to int32_t.
  if (now >= deadline_)
    return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(deadline_ - now, INT32_MAX));
}

bool TCorvaneHttpClient::ApplyTimeout()
{
  if (TotalTimeout <= 0) {
    transport_->SetTimeout(IoTimeout);
    return true;
  }
  // With a total limit the transport gets all the time that is left instead of IoTimeout: 12000 ms
  // into a TotalTimeout of 30000, the next operation may take 18000.
  uint32_t remaining = RemainingTime();
  if (remaining == 0)
    return false;
  transport_->SetTimeout(static_cast<int32_t>(remaining));
  return true;
}

std::unique_ptr<TCorvaneTcpSocket> TCorvaneHttpClient::OpenSocket(const TCorvaneUrl& url)
{
  uint32_t remaining = 0;
  if (TotalTimeout > 0) {
    remaining = RemainingTime();
    if (remaining == 0)
      throw ECorvaneTimeoutError(kTotalTimeout, 0);
  }
  auto socket = std::make_unique<TCorvaneTcpSocket>();
  socket->SetIoTimeout(IoTimeout);
  int32_t connectTimeout = ConnectTimeout;
  // A ConnectTimeout of 0 sets no bound of its own, so the remaining time replaces it. With 4000
  // ms left, both 0 and 10000 become 4000, while 3000 stays.
  if (TotalTimeout > 0 && (connectTimeout == 0 || static_cast<uint32_t>(connectTimeout) > remaining))
    connectTimeout = static_cast<int32_t>(remaining);
  socket->SetConnectTimeout(connectTimeout);
  socket->Connect(url.Host, url.Port);
  return socket;
}

std::unique_ptr<TCorvaneStreamTransport> TCorvaneHttpClient::CreateTransport(const TCorvaneUrl& url)
{
  if (!SameText(url.Scheme, "http"))
    throw ECorvaneException(url.Scheme + " is not supported by this client", 0);
  return std::make_unique<TCorvaneSocketTransport>(OpenSocket(url));
}

void TCorvaneHttpClient::SendRequest(const std::string& method, const TCorvaneUrl& url)
{
  request_.Headers.Clear();
  request_.Method = method;
  request_.Url = url;
  request_.ContentLength = static_cast<int64_t>(Body.size());
  request_.KeepAlive = KeepAlive;
  request_.UserAgent = UserAgent;
  request_.ContentType = ContentType;
  // No Authorization over plain http: neither the URL's userinfo nor Username/Password go out.
  request_.Username.clear();
  request_.Password.clear();
  TBytes head = request_.Build();
  // A body of up to 8192 bytes shares one write with the head; from 8193 on it is written
  // separately, which spares copying it.
  if (!Body.empty() && Body.size() <= kBodyInHeadWrite) {
    head.insert(head.end(), Body.begin(), Body.end());
    transport_->Write(head.data(), static_cast<int>(head.size()));
    return;
  }
  transport_->Write(head.data(), static_cast<int>(head.size()));
  size_t done = 0;
  while (done < Body.size()) {
    // Write takes an int count, so a larger body has to go out in pieces.
    int piece = static_cast<int>(std::min<size_t>(Body.size() - done, INT32_MAX));
    transport_->Write(Body.data() + done, piece);
    done += static_cast<size_t>(piece);
  }
}

bool TCorvaneHttpClient::ReadResponse(const std::string& method, bool& responseStarted)
{
  using R = TCorvaneHttpFeedResult;
  parser_.Reset(method);
  parser_.MaxBodySize = MaxBodySize;
  int64_t expected = -1;
  for (;;) {
    // Bytes at hand mean the response has begun, which rules out a retry in Request. Body still
    // holds the request until this point.
    if (bufferEnd_ > bufferPos_ && !responseStarted) {
      responseStarted = true;
      Body.clear();
    }
    int consumed = 0;
    R r = parser_.Feed(buffer_.data() + bufferPos_, bufferEnd_ - bufferPos_, consumed);
    bufferPos_ += consumed;
    if (r == R::frBody && parser_.DataLength > 0)
      Body.insert(Body.end(), parser_.Data, parser_.Data + parser_.DataLength);
    if (bufferPos_ >= bufferEnd_)
      bufferPos_ = bufferEnd_ = 0;

    switch (r) {
    case R::frHeaders:
      // Without a declared length, expected stays -1 and the progress event receives that.
      if (parser_.BodyMode == TCorvaneHttpBodyMode::bmContentLength) {
        std::string first;
        size_t pos = 0;
        uint64_t v = 0;
        if (NextListItem(parser_.Headers.Get("Content-Length"), pos, first) && TryParseDecimal(first, v))
          expected = static_cast<int64_t>(v);
      }
      // Goes back to Feed without reading, since the buffer may already hold the next part; only
      // frNeedMore leads on to the socket.
      continue;
    case R::frBody:
      if (OnProgress) {
        bool cancel = false;
        OnProgress(this, expected, static_cast<int64_t>(Body.size()), cancel);
        if (cancel) {
          CloseConnection();
          Record("request cancelled", 0);
          return false;
        }
      }
      continue;
    case R::frComplete:
      return true;
    case R::frError:
      Record(parser_.ErrorText, 0);
      return false;
    case R::frNeedMore:
      break;
    }

    // Moves the unparsed tail to the front to free room for the read. If the buffer is still full,
    // the parser needs more than it can hold, so it doubles, first from 32768 to 65536.
    if (bufferPos_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + bufferPos_, static_cast<size_t>(bufferEnd_ - bufferPos_));
      bufferEnd_ -= bufferPos_;
      bufferPos_ = 0;
    }
    if (bufferEnd_ == static_cast<int>(buffer_.size()))
      buffer_.resize(buffer_.size() * 2);
    if (TotalTimeout > 0 && !ApplyTimeout()) {
      Record(kTotalTimeout, 0);
      return false;
    }
    int n = transport_->Read(buffer_.data() + bufferEnd_, static_cast<int>(buffer_.size()) - bufferEnd_);
    if (n <= 0) {
      // The peer's close can be the proper end of a body, so the parser decides whether the
      // response is complete.
      if (parser_.Finish() == R::frComplete)
        return true;
      Record(parser_.ErrorText, 0);
      return false;
    }
    bufferEnd_ += n;
  }
}

bool TCorvaneHttpClient::Request(const std::string& method, const std::string& url)
{
  ErrorMessage.clear();
  ErrorCode = 0;
  parser_.Reset(method);
  TCorvaneUrl parsed;
  if (!TryParseUrl(url, parsed)) {
    Record("malformed or unsupported URL: " + url, 0);
    return false;
  }
  // Set once, ahead of the loop, so a retry shares the same time budget.
  if (TotalTimeout > 0)
    deadline_ = GetTickCount64() + static_cast<uint64_t>(TotalTimeout);

  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool reuse = transport_ && transport_->GetConnected() && IsSameEndpoint(parsed);
    if (!reuse)
      CloseConnection();
    bool responseStarted = false;
    bool ok = false;
    try {
      if (!transport_) {
        transport_ = CreateTransport(parsed);
        connScheme_ = parsed.Scheme;
        connHost_ = parsed.Host;
        connPort_ = parsed.Port;
      }
      // Connecting has used part of the total, and a reused transport still carries the timeout of
      // its previous request.
      if (!ApplyTimeout()) {
        Record(kTotalTimeout, 0);
      } else {
        SendRequest(method, parsed);
        ok = ReadResponse(method, responseStarted);
      }
    } catch (const ECorvaneException& e) {
      Record(e.Message(), e.Code);
      ok = false;
    }
    if (ok) {
      if (!(KeepAlive && parser_.KeepAlive))
        CloseConnection();
      return true;
    }
    CloseConnection();
    // Retries only when a kept connection failed before any response byte, as happens when the
    // server has closed it while idle. The second attempt starts with no transport, so reuse is
    // false and it cannot lead to a third.
    if (!(reuse && !responseStarted))
      return false;
  }
  return false;
}
