/*
 * Turns text into URL parts, requests into bytes and response bytes into parsed results, with no
 * I/O of its own. The list and number helpers at the top serve the header queries, which in turn
 * decide how the parser frames a body. A response goes through Reset, then repeated Feed calls,
 * each continuing from State and returning at the first event worth reporting; the caller drops
 * the consumed bytes and feeds the rest again. Finish settles what a closed connection means for
 * the state reached. Any fault goes through Fail, and psError then holds until the next Reset.
 */
#include "Corvane.Http.Protocol.h"

#include <algorithm>
#include <cstring>

#include "Corvane.X509.Windows.h"

namespace {

// The cast matters where char is signed: a byte of 0x80 or above would be negative there and count
// as a control character.
bool IsSpaceOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Replaces CR and LF one for one, so the length stays the same and a CR LF pair becomes two
// spaces.
std::string ReplaceLineBreaks(const std::string& text)
{
  std::string out = text;
  for (char& c : out)
    if (c == '\r' || c == '\n')
      c = ' ';
  return out;
}

}  // namespace

// Decodes in one pass and never rescans its output, so "%2541" gives "%41" and not "A". A '%'
// without two hex digits after it is kept as it stands: "%41%zz" gives "A%zz". A '+' is not turned
// into a space.
std::string PercentDecode(const std::string& text)
{
  if (text.find('%') == std::string::npos)
    return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text; a '%' among the last two characters is copied
    // literally.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = HexDigitValue(text[i + 1]), lo = HexDigitValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Leaves value at 0 on every failure. Signs, spaces and separators are refused, since each
// character must be a digit.
bool TryParseDecimal(std::string_view text, uint64_t& value)
{
  value = 0;
  if (text.empty())
    return false;
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  size_t start = 0;
  // Leading zeros don't count towards the digit limit, but the last digit is kept even when it is
  // zero: "007" leaves "7" and "000" leaves "0".
  while (start + 1 < text.size() && text[start] == '0')
    ++start;
  // Eighteen digits stay below 10^18, so the sum cannot overflow and the result also fits an
  // int64_t, which HeadersComplete relies on when it sets Remaining.
  if (text.size() - start > 18)
    return false;
  uint64_t v = 0;
  for (size_t i = start; i < text.size(); ++i)
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
  value = v;
  return true;
}

// Call repeatedly with the same position, starting at 0. For "a,,b" the calls give "a", then "b",
// then false. An item of blanks only, as in "a, ,b", is still returned, as an empty string, so
// callers must expect one.
bool NextListItem(std::string_view value, size_t& position, std::string& item)
{
  item.clear();
  while (position < value.size() && value[position] == ',')
    ++position;
  if (position >= value.size())
    return false;
  size_t end = value.find(',', position);
  if (end == std::string_view::npos)
    end = value.size();
  item = Trim(value.substr(position, end - position));
  // Stays on the comma rather than after it; the next call's skip loop steps over it.
  position = end;
  return true;
}

// Blank items are passed over, so "gzip, chunked, " still gives "chunked"; the result is empty
// when the list has no real item.
std::string LastListItem(std::string_view value)
{
  std::string last, item;
  size_t pos = 0;
  while (NextListItem(value, pos, item))
    if (!item.empty())
      last = item;
  return last;
}

std::string SanitizeHeaderValue(const std::string& text) { return ReplaceLineBreaks(text); }

// Line breaks become spaces first and are then escaped with the others, so no raw space can split
// the request line: "/a b" becomes "/a%20b". Existing percent escapes are left alone.
std::string SanitizeRequestTarget(const std::string& text)
{
  std::string s = ReplaceLineBreaks(text), out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == ' ')
      out += "%20";
    else
      out += c;
  }
  return out;
}

// Zero stands for an unknown scheme; the comparison ignores case.
uint16_t DefaultPortForScheme(const std::string& scheme)
{
  if (SameText(scheme, "https"))
    return 443;
  if (SameText(scheme, "http"))
    return 80;
  return 0;
}

// Cuts the text into scheme, authority and path, then the authority into userinfo, host and port.
// Scheme, Host, Port and Path are assigned only after every check has passed.
bool TryParseUrl(const std::string& text, TCorvaneUrl& url)
{
  url = TCorvaneUrl{};
  try {
    // Control characters, CR and LF among them, are refused anywhere in the URL; bytes of 0x80 and
    // above pass.
    for (char c : text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        return false;
    size_t sep = text.find("://");
    if (sep == std::string::npos || sep == 0)
      return false;
    std::string scheme = LowerCase(text.substr(0, sep));
    if (scheme != "http" && scheme != "https")
      return false;
    const size_t authStart = sep + 3;
    size_t authEnd = text.find_first_of("/?#", authStart);
    if (authEnd == std::string::npos)
      authEnd = text.size();
    std::string authority = text.substr(authStart, authEnd - authStart);
    if (authority.find(' ') != std::string::npos)
      return false;

    std::string path = text.substr(authEnd);
    if (size_t hash = path.find('#'); hash != std::string::npos)
      path.resize(hash);
    if (path.empty() || path[0] == '?')
      path = "/" + path;
    std::string spaced;
    for (char c : path) {
      if (c == ' ')
        spaced += "%20";
      else
        spaced += c;
    }

    std::string hostPort = authority;
    // Splitting at the last '@' lets a password hold one: "u:p@x@host" gives user "u", password
    // "p@x" and host "host". The first colon ends the user name, so later colons belong to the
    // password.
    if (size_t at = authority.rfind('@'); at != std::string::npos) {
      std::string userinfo = authority.substr(0, at);
      hostPort = authority.substr(at + 1);
      if (size_t colon = userinfo.find(':'); colon != std::string::npos) {
        url.Username = PercentDecode(userinfo.substr(0, colon));
        url.Password = PercentDecode(userinfo.substr(colon + 1));
      } else {
        url.Username = PercentDecode(userinfo);
      }
    }

    std::string host, portText;
    bool hasPort = false;
    if (!hostPort.empty() && hostPort[0] == '[') {
      size_t close = hostPort.find(']');
      // A closing bracket at index 1 means "[]", an empty host.
      if (close == std::string::npos || close < 2)
        return false;
      host = hostPort.substr(1, close - 1);
      url.IsIPv6 = true;
      if (close + 1 < hostPort.size()) {
        if (hostPort[close + 1] != ':')
          return false;
        hasPort = true;
        portText = hostPort.substr(close + 2);
      }
    } else {
      // Without brackets the first colon ends the host, so a bare IPv6 address leaves further
      // colons in the port text and fails the number check.
      size_t colon = hostPort.find(':');
      host = hostPort.substr(0, colon);
      if (colon != std::string::npos) {
        hasPort = true;
        portText = hostPort.substr(colon + 1);
      }
    }
    if (host.empty())
      return false;

    uint16_t port = DefaultPortForScheme(scheme);
    // A colon with nothing after it is a fault, not a request for the default port, because
    // TryParseDecimal refuses empty text.
    if (hasPort) {
      uint64_t v = 0;
      if (!TryParseDecimal(portText, v) || v < 1 || v > 65535)
        return false;
      port = static_cast<uint16_t>(v);
    }

    url.Scheme = scheme;
    url.Host = host;
    url.Port = port;
    url.Path = spaced;
    return true;
  } catch (const std::exception&) {
    url = TCorvaneUrl{};
    return false;
  }
}

// For example, host "::1" with port 8443 gives "[::1]:8443", while https on 443 gives the host
// alone.
std::string HostHeaderValue(const TCorvaneUrl& url)
{
  std::string value = url.IsIPv6 ? "[" + url.Host + "]" : url.Host;
  if (url.Port != DefaultPortForScheme(url.Scheme))
    value += ":" + std::to_string(url.Port);
  return value;
}

void TCorvaneHttpHeaders::Add(const std::string& name, const std::string& value) { items_.push_back({name, value}); }

// A linear search that returns the first match, or -1; later fields of the same name are reached
// through GetCombined.
int TCorvaneHttpHeaders::IndexOf(std::string_view name) const
{
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i].Name, name))
      return static_cast<int>(i);
  return -1;
}

// Gives an empty string both for a missing field and for an empty value; Has tells the two apart.
std::string TCorvaneHttpHeaders::Get(std::string_view name) const
{
  int i = IndexOf(name);
  return i < 0 ? std::string() : items_[static_cast<size_t>(i)].Value;
}

std::string TCorvaneHttpHeaders::GetCombined(std::string_view name) const
{
  std::string out;
  // A flag rather than a test for empty output, so that an empty first value still gets its
  // separator.
  bool first = true;
  for (const auto& h : items_) {
    if (!SameText(h.Name, name))
      continue;
    if (!first)
      out += ", ";
    out += h.Value;
    first = false;
  }
  return out;
}

// Compares whole list items across all fields of the name, ignoring case: "Keep-Alive, Upgrade"
// has the token "upgrade" but not "keep".
bool TCorvaneHttpHeaders::HasToken(std::string_view name, std::string_view token) const
{
  const std::string combined = GetCombined(name);
  size_t pos = 0;
  std::string item;
  while (NextListItem(combined, pos, item))
    if (SameText(item, token))
      return true;
  return false;
}

bool TCorvaneHttpHeaders::AppendContinuation(const std::string& line)
{
  if (items_.empty())
    return false;
  std::string& value = items_.back().Value;
  std::string trimmed = Trim(line);
  // An empty value takes the text without a leading space; otherwise one space replaces the fold.
  if (value.empty())
    value = trimmed;
  else
    value += " " + trimmed;
  return true;
}

// Writes the default fields first and the caller's Headers after them. The body is not included:
// ContentLength only announces it, and the caller sends it separately.
TBytes TCorvaneHttpRequest::Build() const
{
  const std::string method = Method.empty() ? std::string("GET") : Method;
  std::string out = ReplaceLineBreaks(method) + " " + SanitizeRequestTarget(Url.Path.empty() ? "/" : Url.Path) +
                    " HTTP/1.1\r\n";
  // Skips a default whose name is in Headers, since the loop below writes that one; otherwise the
  // field would go out twice.
  auto field = [&](const char* name, const std::string& value) {
    if (!Headers.Has(name))
      out += std::string(name) + ": " + SanitizeHeaderValue(value) + "\r\n";
  };
  field("Host", HostHeaderValue(Url));
  field("Connection", KeepAlive ? "keep-alive" : "close");
  if (!UserAgent.empty())
    field("User-Agent", UserAgent);
  if (!ContentType.empty() && ContentLength > 0)
    field("Content-Type", ContentType);
  // These methods announce a length even when it is zero, so the server knows that no body
  // follows.
  if (ContentLength > 0 || SameText(method, "POST") || SameText(method, "PUT") || SameText(method, "PATCH"))
    field("Content-Length", std::to_string(ContentLength));
  // Uses the request's own Username and Password; the ones TryParseUrl stores in Url are not read
  // here.
  if (!Username.empty()) {
    const std::string credentials = Username + ":" + Password;
    field("Authorization", "Basic " + EncodeBase64(credentials.data(), credentials.size()));
  }
  for (int i = 0; i < Headers.Count(); ++i)
    out += SanitizeHeaderValue(Headers.Names(i)) + ": " + SanitizeHeaderValue(Headers.Values(i)) + "\r\n";
  out += "\r\n";
  return TBytes(out.begin(), out.end());
}

// ---- response parser ----

TCorvaneHttpResponseParser::TCorvaneHttpResponseParser() { Reset("GET"); }

// Call before each response on a reused parser. The Max limits are kept. The request's method is
// needed because the answer to HEAD has no body whatever its fields say.
void TCorvaneHttpResponseParser::Reset(const std::string& method)
{
  State = TCorvaneHttpParserState::psStatusLine;
  Headers.Clear();
  partial_.clear();
  Version = TCorvaneHttpVersion::hvNone;
  StatusCode = 0;
  Reason.clear();
  BodyMode = TCorvaneHttpBodyMode::bmNone;
  Remaining = 0;
  BodyReceived = 0;
  headerBlockBytes_ = 0;
  KeepAlive = false;
  ErrorText.clear();
  Data = nullptr;
  DataLength = 0;
  Method = method;
}

// The first message wins. Clearing Data makes sure that no body bytes are handed out along with an
// error.
void TCorvaneHttpResponseParser::Fail(const std::string& message)
{
  if (ErrorText.empty())
    ErrorText = message;
  State = TCorvaneHttpParserState::psError;
  KeepAlive = false;
  Data = nullptr;
  DataLength = 0;
}

// Gathers a line across Feed calls: "HTTP/1.1 2" waits in partial_ until "00 OK" and its line end
// arrive. A CR that came in an earlier call than its LF is removed too, as it is then the last
// character of the joined line.
bool TCorvaneHttpResponseParser::ReadLine(const uint8_t* data, int count, int& pos, std::string& line)
{
  const uint8_t* start = data + pos;
  const int available = count - pos;
  const void* lf = available > 0 ? std::memchr(start, '\n', static_cast<size_t>(available)) : nullptr;
  const int64_t lineBytes = lf ? static_cast<const uint8_t*>(lf) - start : available;
  // Checked before anything is appended, so partial_ cannot grow past the limit while no LF comes.
  // A CR counts towards the length.
  if (static_cast<int64_t>(partial_.size()) + lineBytes > MaxLineLength) {
    Fail("header line exceeds " + std::to_string(MaxLineLength) + " bytes");
    return false;
  }
  // Counts in 64 bits, LF included, so the sum cannot overflow before it is compared with the
  // limit.
  const int64_t blockBytes = int64_t(headerBlockBytes_) + lineBytes + (lf ? 1 : 0);
  headerBlockBytes_ = static_cast<int32_t>(std::min<int64_t>(blockBytes, INT32_MAX));
  if (!lf) {
    partial_.append(reinterpret_cast<const char*>(start), static_cast<size_t>(available));
    pos = count;
  } else {
    line = partial_;
    partial_.clear();
    line.append(reinterpret_cast<const char*>(start), static_cast<size_t>(lineBytes));
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    pos += static_cast<int>(lineBytes) + 1;
  }
  if (blockBytes > MaxHeaderBlock) {
    Fail("header block exceeds " + std::to_string(MaxHeaderBlock) + " bytes");
    return false;
  }
  return lf != nullptr;
}

void TCorvaneHttpResponseParser::ParseStatusLine(const std::string& line)
{
  // The shortest line accepted is 12 characters, such as "HTTP/1.1 200" with no reason.
  if (line.size() <= 11 || line.compare(0, 7, "HTTP/1.") != 0)
    return Fail("not an HTTP/1.x response");
  if (line[7] == '0')
    Version = TCorvaneHttpVersion::hv10;
  else if (line[7] == '1')
    Version = TCorvaneHttpVersion::hv11;
  else
    return Fail("unsupported HTTP version");
  size_t i = 8;
  while (i < line.size() && line[i] == ' ')
    ++i;
  // An index still at 8 means that no space followed the version.
  if (i == 8 || line.size() - i < 3)
    return Fail("malformed status line");
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Exactly three digits are required; a fourth, as in "2000", is a fault, while the end of the
  // line or another character may follow.
  if (!digit(line[i]) || !digit(line[i + 1]) || !digit(line[i + 2]) || (i + 3 < line.size() && digit(line[i + 3])))
    return Fail("malformed status code");
  StatusCode = (line[i] - '0') * 100 + (line[i + 1] - '0') * 10 + (line[i + 2] - '0');
  Reason = Trim(std::string_view(line).substr(i + 3));
  State = TCorvaneHttpParserState::psHeaders;
}

// The line must not be empty, as its first character is read unchecked; Feed handles empty lines
// itself. Trailer fields come through here too, so they join the same Headers and count towards
// the same limit.
void TCorvaneHttpResponseParser::ParseHeaderLine(const std::string& line)
{
  if (line[0] == ' ' || line[0] == '\t') {
    if (!Headers.AppendContinuation(line))
      Fail("continuation line before any header");
    return;
  }
  if (Headers.Count() >= MaxHeaderFields)
    return Fail("more than " + std::to_string(MaxHeaderFields) + " header fields");
  size_t colon = line.find(':');
  // A line without a colon, or with nothing before it, is dropped and parsing goes on.
  if (colon == std::string::npos || colon == 0)
    return;
  std::string name = Trim(std::string_view(line).substr(0, colon));
  if (name.empty())
    return;
  // Whitespace before the colon on a framing field is how responses are smuggled past
  // intermediaries that read the field differently.
  if (IsSpaceOrControl(line[colon - 1]) && (SameText(name, "Content-Length") || SameText(name, "Transfer-Encoding")))
    return Fail("whitespace before the colon on " + name);
  Headers.Add(name, Trim(std::string_view(line).substr(colon + 1)));
}

// Decides how the body ends, and the order of the tests matters: statuses and methods without a
// body come first, then Transfer-Encoding, then Content-Length, and reading until close is what
// remains.
void TCorvaneHttpResponseParser::HeadersComplete()
{
  using S = TCorvaneHttpParserState;
  // An interim response is discarded and the parser waits for the next status line. 101 is
  // excluded because it is the final answer in HTTP before the protocol changes.
  if (StatusCode >= 100 && StatusCode <= 199 && StatusCode != 101) {
    Headers.Clear();
    headerBlockBytes_ = 0;
    State = S::psStatusLine;
    return;
  }
  // HTTP/1.0 closes unless keep-alive is stated, and HTTP/1.1 stays open unless close is stated.
  if (Version == TCorvaneHttpVersion::hv10)
    KeepAlive = Headers.HasToken("Connection", "keep-alive");
  else
    KeepAlive = !Headers.HasToken("Connection", "close");

  if (SameText(Method, "HEAD") || StatusCode == 204 || StatusCode == 304 || StatusCode < 200) {
    BodyMode = TCorvaneHttpBodyMode::bmNone;
    State = S::psComplete;
    if (StatusCode == 101)
      KeepAlive = false;
    return;
  }
  if (Headers.Has("Transfer-Encoding")) {
    // Only a final "chunked" marks its own end: "gzip, chunked" is read as chunks, "chunked, gzip"
    // until the connection closes.
    if (SameText(LastListItem(Headers.GetCombined("Transfer-Encoding")), "chunked")) {
      BodyMode = TCorvaneHttpBodyMode::bmChunked;
      State = S::psChunkSize;
      if (Headers.Has("Content-Length"))
        KeepAlive = false;
    } else {
      BodyMode = TCorvaneHttpBodyMode::bmUntilClose;
      KeepAlive = false;
      State = S::psBodyUntilClose;
    }
    return;
  }
  if (Headers.Has("Content-Length")) {
    const std::string combined = Headers.GetCombined("Content-Length");
    size_t pos = 0;
    std::string item;
    bool any = false;
    uint64_t length = 0;
    // Repeated fields and lists are checked alike: "5, 5" is accepted as 5, while "5, 6" fails.
    while (NextListItem(combined, pos, item)) {
      uint64_t v = 0;
      if (!TryParseDecimal(item, v))
        return Fail("malformed Content-Length");
      if (any && v != length)
        return Fail("conflicting Content-Length values");
      length = v;
      any = true;
    }
    if (!any)
      return Fail("empty Content-Length");
    if (MaxBodySize > 0 && length > static_cast<uint64_t>(MaxBodySize))
      return Fail("Content-Length exceeds " + std::to_string(MaxBodySize) + " bytes");
    BodyMode = TCorvaneHttpBodyMode::bmContentLength;
    Remaining = static_cast<int64_t>(length);
    // A zero length completes at once, because psBody would wait for a byte that never comes.
    State = length == 0 ? S::psComplete : S::psBody;
    return;
  }
  BodyMode = TCorvaneHttpBodyMode::bmUntilClose;
  KeepAlive = false;
  State = S::psBodyUntilClose;
}

// Drops any extension after ';' and reads the rest as hex: "1A;x=y" gives 26. Size zero is the
// last chunk and leads to the trailers.
void TCorvaneHttpResponseParser::ParseChunkSize(const std::string& line)
{
  std::string size = Trim(std::string_view(line).substr(0, line.find(';')));
  // Fifteen hex digits stay below 2^60, so the sum cannot overflow an int64_t.
  if (size.empty() || size.size() > 15)
    return Fail("malformed chunk size");
  int64_t v = 0;
  for (char c : size) {
    int h = HexDigitValue(c);
    if (h < 0)
      return Fail("malformed chunk size");
    v = v * 16 + h;
  }
  Remaining = v;
  State = v == 0 ? TCorvaneHttpParserState::psTrailers : TCorvaneHttpParserState::psChunkData;
}

// Points Data at the caller's bytes without copying, so they are valid only as long as that buffer
// is. With limited set, it stops at Remaining: with 5 left and 8 bytes given, it takes 5 and
// leaves 3. It returns true even when the size limit failed, so callers must check State.
bool TCorvaneHttpResponseParser::TakeBody(const uint8_t* data, int count, int& pos, bool limited)
{
  if (pos >= count)
    return false;
  int64_t n = count - pos;
  if (limited && n > Remaining)
    n = Remaining;
  Data = data + pos;
  DataLength = static_cast<int>(n);
  pos += static_cast<int>(n);
  BodyReceived += n;
  // Chunked and until-close bodies announce no total, so their size can only be checked as they
  // arrive.
  if (MaxBodySize > 0 && BodyReceived > MaxBodySize)
    Fail("body exceeds " + std::to_string(MaxBodySize) + " bytes");
  return true;
}

// Returns after at most one header block or one run of body bytes, so call again with what is
// left. When the last counted byte is taken, frBody comes first; the next call, even with no
// bytes, gives frComplete for a Content-Length body.
TCorvaneHttpFeedResult TCorvaneHttpResponseParser::Feed(const uint8_t* data, int count, int& consumed)
{
  using S = TCorvaneHttpParserState;
  using R = TCorvaneHttpFeedResult;
  Data = nullptr;
  DataLength = 0;
  consumed = 0;
  // Null data counts as an empty feed, which can still report frComplete or frError.
  if (!data || count < 0)
    count = 0;
  int pos = 0;
  std::string line;
  // Every return goes through here, so consumed is set each time and a fault found on the way
  // overrides the intended result.
  auto finish = [&](R r) {
    consumed = pos;
    return State == S::psError ? R::frError : r;
  };
  // A body of known length and a chunk's data are taken alike; only the state after the last
  // byte differs.
  auto takeCounted = [&](S whenDone) {
    if (!TakeBody(data, count, pos, true))
      return finish(R::frNeedMore);
    if (State == S::psError)
      return finish(R::frError);
    Remaining -= DataLength;
    if (Remaining == 0)
      State = whenDone;
    return finish(R::frBody);
  };
  for (;;) {
    switch (State) {
    case S::psStatusLine:
      if (!ReadLine(data, count, pos, line))
        return finish(R::frNeedMore);
      // Empty lines before the status line are skipped, though their bytes count towards the
      // header block limit.
      if (!line.empty())
        ParseStatusLine(line);
      if (State == S::psError)
        return finish(R::frError);
      break;
    case S::psHeaders:
      if (!ReadLine(data, count, pos, line))
        return finish(R::frNeedMore);
      if (!line.empty()) {
        ParseHeaderLine(line);
        if (State == S::psError)
          return finish(R::frError);
        break;
      }
      HeadersComplete();
      if (State == S::psError)
        return finish(R::frError);
      // After an interim response the loop goes on to the next status line, so the caller gets
      // frHeaders only for the final one.
      if (State == S::psStatusLine)
        break;
      return finish(R::frHeaders);
    case S::psBody:
      return takeCounted(S::psComplete);
    case S::psBodyUntilClose:
      if (!TakeBody(data, count, pos, false))
        return finish(R::frNeedMore);
      return finish(R::frBody);
    case S::psChunkSize:
      if (!ReadLine(data, count, pos, line))
        return finish(R::frNeedMore);
      // Starts the count afresh for each chunk; otherwise a long body of many small chunks would
      // reach the header block limit. The trailers begin from zero for the same reason.
      headerBlockBytes_ = 0;
      ParseChunkSize(line);
      if (State == S::psError)
        return finish(R::frError);
      break;
    case S::psChunkData:
      return takeCounted(S::psChunkEnd);
    case S::psChunkEnd:
      if (!ReadLine(data, count, pos, line))
        return finish(R::frNeedMore);
      headerBlockBytes_ = 0;
      // Only a line end may follow a chunk's data; anything else means that the announced size and
      // the data disagree.
      if (!line.empty()) {
        Fail("malformed chunk terminator");
        return finish(R::frError);
      }
      State = S::psChunkSize;
      break;
    case S::psTrailers:
      if (!ReadLine(data, count, pos, line))
        return finish(R::frNeedMore);
      if (line.empty()) {
        State = S::psComplete;
      } else {
        ParseHeaderLine(line);
        if (State == S::psError)
          return finish(R::frError);
      }
      break;
    case S::psComplete:
      return finish(R::frComplete);
    case S::psError:
      return finish(R::frError);
    }
  }
}

TCorvaneHttpFeedResult TCorvaneHttpResponseParser::Finish()
{
  using S = TCorvaneHttpParserState;
  Data = nullptr;
  DataLength = 0;
  if (State == S::psHeaders) {
    partial_.clear();
    HeadersComplete();
    // Set after HeadersComplete, which may have turned it on from the fields, though the
    // connection is already gone.
    KeepAlive = false;
  }
  // Closing is the normal end only for a body read until close. With counted bytes or chunks
  // outstanding, or no final status line yet, the default branch reports a cut-off response.
  switch (State) {
  case S::psBodyUntilClose:
    State = S::psComplete;
    KeepAlive = false;
    return TCorvaneHttpFeedResult::frComplete;
  case S::psComplete:
    return TCorvaneHttpFeedResult::frComplete;
  case S::psError:
    return TCorvaneHttpFeedResult::frError;
  default:
    Fail("connection closed before the response was complete");
    return TCorvaneHttpFeedResult::frError;
  }
}
