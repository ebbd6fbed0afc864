// The connection-free half of the HTTP/1.1 client: absolute http and https URLs, the ordered
// header-field list, the request writer with its exact bytes, and the incremental response
// parser with its limits. Nothing here touches a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base.SysUtils.h"

struct TCorvaneUrl {
  std::string Scheme;    // "http" or "https", lower case
  std::string Host;      // as written, brackets removed
  uint16_t Port = 0;     // explicit, else the scheme's default
  std::string Path;      // path and query, no fragment, always starting with "/"
  std::string Username;  // percent-decoded
  std::string Password;  // percent-decoded
  bool IsIPv6 = false;   // the host was written in brackets
};

// Never raises; false on any fault.
bool TryParseUrl(const std::string& text, TCorvaneUrl& url);
uint16_t DefaultPortForScheme(const std::string& scheme);
// The Host field: the host (in brackets for IPv6), with ":port" when not the default.
std::string HostHeaderValue(const TCorvaneUrl& url);

std::string PercentDecode(const std::string& text);
// Non-empty, ASCII digits only, at most 18 significant digits.
bool TryParseDecimal(std::string_view text, uint64_t& value);
// The next comma-separated item from position (commas skipped first), trimmed of spaces and
// control characters; false when only commas remain.
bool NextListItem(std::string_view value, size_t& position, std::string& item);
std::string LastListItem(std::string_view value);
std::string SanitizeHeaderValue(const std::string& text);
std::string SanitizeRequestTarget(const std::string& text);

struct TCorvaneHttpHeader {
  std::string Name;
  std::string Value;
};

// Header fields in arrival order; names compare ASCII case-insensitively and repeated fields
// all stay.
class TCorvaneHttpHeaders {
public:
  void Add(const std::string& name, const std::string& value);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  int IndexOf(std::string_view name) const;
  bool Has(std::string_view name) const { return IndexOf(name) >= 0; }
  std::string Get(std::string_view name) const;
  // Every value of the name in order, joined by ", ".
  std::string GetCombined(std::string_view name) const;
  bool HasToken(std::string_view name, std::string_view token) const;
  // An obsolete folded line: appended to the last field's value; false with no field yet.
  bool AppendContinuation(const std::string& line);
  const std::string& Names(int index) const { return items_.at(static_cast<size_t>(index)).Name; }
  const std::string& Values(int index) const { return items_.at(static_cast<size_t>(index)).Value; }

private:
  std::vector<TCorvaneHttpHeader> items_;
};

class TCorvaneHttpRequest {
public:
  TCorvaneHttpHeaders Headers;  // extra fields; one named like a default field replaces it
  std::string Method;           // empty = "GET"
  TCorvaneUrl Url;
  int64_t ContentLength = 0;
  bool KeepAlive = false;
  std::string UserAgent;
  std::string ContentType;
  std::string Username;
  std::string Password;

  // The request line and header block; CR and LF anywhere become spaces, so every line stays
  // one line.
  TBytes Build() const;
};

enum class TCorvaneHttpParserState : uint8_t {
  psStatusLine = 0,
  psHeaders = 1,
  psBody = 2,
  psBodyUntilClose = 3,
  psChunkSize = 4,
  psChunkData = 5,
  psChunkEnd = 6,
  psTrailers = 7,
  psComplete = 8,
  psError = 9,
};

enum class TCorvaneHttpFeedResult : uint8_t { frNeedMore = 0, frHeaders = 1, frBody = 2, frComplete = 3, frError = 4 };
enum class TCorvaneHttpVersion : uint8_t { hvNone = 0, hv10 = 1, hv11 = 2 };
enum class TCorvaneHttpBodyMode : uint8_t { bmNone = 0, bmContentLength = 1, bmChunked = 2, bmUntilClose = 3 };

// Incremental HTTP/1.0 and 1.1 response parser. Faults never raise: they end in psError with
// ErrorText. Body bytes are handed out as pointers into the caller's buffer.
class TCorvaneHttpResponseParser {
public:
  TCorvaneHttpResponseParser();

  void Reset(const std::string& method);
  // Feeds the caller's unconsumed bytes (possibly none); consumed tells how many were used.
  TCorvaneHttpFeedResult Feed(const uint8_t* data, int count, int& consumed);
  // The peer closed the connection.
  TCorvaneHttpFeedResult Finish();

  TCorvaneHttpParserState State = TCorvaneHttpParserState::psStatusLine;
  TCorvaneHttpHeaders Headers;
  TCorvaneHttpVersion Version = TCorvaneHttpVersion::hvNone;
  int32_t StatusCode = 0;
  std::string Reason;
  std::string Method;
  TCorvaneHttpBodyMode BodyMode = TCorvaneHttpBodyMode::bmNone;
  int64_t Remaining = 0;
  int64_t BodyReceived = 0;
  bool KeepAlive = false;
  std::string ErrorText;
  const uint8_t* Data = nullptr;
  int DataLength = 0;

  int32_t MaxLineLength = 8192;
  int32_t MaxHeaderFields = 100;
  int32_t MaxHeaderBlock = 65536;
  int64_t MaxBodySize = 16777216;  // 0 or less = no limit

private:
  // One complete line into line (CR before LF removed); false when no LF came yet or on a fault.
  bool ReadLine(const uint8_t* data, int count, int& pos, std::string& line);
  void ParseStatusLine(const std::string& line);
  void ParseHeaderLine(const std::string& line);
  void HeadersComplete();
  void ParseChunkSize(const std::string& line);
  bool TakeBody(const uint8_t* data, int count, int& pos, bool limited);
  void Fail(const std::string& message);

  std::string partial_;
  int32_t headerBlockBytes_ = 0;
};
