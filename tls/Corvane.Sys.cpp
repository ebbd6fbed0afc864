/*
 * Wraps the system's socket, poll and resolver calls and translates their outcome into TSysResult.
 * A failed socket call has its errno saved per thread before it is classified, so the returned
 * kind and SysLastError describe the same call until the next failure on that thread. Connecting
 * and resolving go through the endpoint conversions, which hold an address as numeric text on one
 * side and as a sockaddr on the other. Sending and receiving share one check that splits the
 * system's signed result into a count and a kind.
 */
#include "Corvane.Sys.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Success does not reset this value, so it has a meaning only right after a failure.
thread_local int gLastError = 0;

int FdOf(TSocketHandle handle) { return static_cast<int>(handle); }

TSysResult LastErrorKind()
{
  // errno is copied first because later library calls may overwrite it. The fixed false means
  // connect cannot use this helper.
  gLastError = errno;
  return SysErrorToResult(gLastError, false);
}

constexpr size_t kMaxTransfer = 2147483647;

}  // namespace

TSysResult SysErrorToResult(int code, bool connecting)
{
  switch (code) {
  case EINTR:
  case ECANCELED:
    return TSysResult::srInterrupted;
  // The second label is compiled only where the two values differ, because a duplicate case label
  // does not compile.
  case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
  case EAGAIN:
#endif
    return connecting ? TSysResult::srInProgress : TSysResult::srWouldBlock;
  case EINPROGRESS:
    return TSysResult::srInProgress;
  case ECONNABORTED:
  case ECONNRESET:
  case ENOTCONN:
  case ESHUTDOWN:
  case EPIPE:  // what a send after the peer's reset or shutdown reports here
    return TSysResult::srConnectionLost;
  case ETIMEDOUT:
    return TSysResult::srTimedOut;
  case ECONNREFUSED:
    // A refusal while connecting means no connection came about. On a socket already in use, such
    // as a datagram socket told that the peer's port is closed, it counts as a loss.
    return connecting ? TSysResult::srFailed : TSysResult::srConnectionLost;
  default:
    return TSysResult::srFailed;
  }
}

TSysResult SysResultOf(int code, bool connecting)
{
  return code == 0 ? TSysResult::srOk : SysErrorToResult(code, connecting);
}

int SysLastError() { return gLastError; }
void SysSetLastError(int code) { gLastError = code; }

TSysResult SysSocket(TIpAddressFamily family, bool datagram, TSocketHandle& handle)
{
  // Set before the call, so a failure leaves the caller no stale handle.
  handle = INVALID_SOCKET_HANDLE;
  // SOCK_CLOEXEC marks the descriptor as it is created, leaving no gap in which a fork and exec on
  // another thread could inherit it.
  int fd = socket(family == TIpAddressFamily::afIPv6 ? AF_INET6 : AF_INET,
                  (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC,
                  datagram ? IPPROTO_UDP : IPPROTO_TCP);
  if (fd < 0)
    return LastErrorKind();
  handle = static_cast<TSocketHandle>(fd);
  return TSysResult::srOk;
}

TSysResult SysConnect(TSocketHandle handle, const TEndpoint& endpoint)
{
  sockaddr_storage address;
  socklen_t length = 0;
  // The conversion stores EINVAL itself, so srFailed has a matching last error although connect
  // was not called.
  if (!SysEndpointToSockAddr(endpoint, address, length))
    return TSysResult::srFailed;
  if (connect(FdOf(handle), reinterpret_cast<const sockaddr*>(&address), length) == 0)
    return TSysResult::srOk;
  // Classified with connecting set, unlike LastErrorKind: ECONNREFUSED gives srFailed here, not
  // srConnectionLost.
  gLastError = errno;
  return SysErrorToResult(gLastError, true);
}

TSysResult SysCheckTransfer(ptrdiff_t transferred, size_t& count)
{
  if (transferred < 0) {
    count = 0;
    return LastErrorKind();
  }
  // Zero is a success too. After a stream receive into a non-empty buffer it means the peer has
  // finished sending.
  count = static_cast<size_t>(transferred);
  return TSysResult::srOk;
}

namespace {

// A blocking socket whose send or receive time-out elapses reports EAGAIN here, where the
// program's error model expects a time-out; the sockets are blocking whenever they send or
// receive, so the two mean the same.
void MapBlockingTimeout()
{
  if (errno == EAGAIN || errno == EWOULDBLOCK)
    errno = ETIMEDOUT;
}

}  // namespace

TSysResult SysSend(TSocketHandle handle, const void* data, size_t count, size_t& sent)
{
  // A larger request is cut, not refused, so the caller must go by the count in sent and pass the
  // rest again.
  if (count > kMaxTransfer)
    count = kMaxTransfer;
  // Without MSG_NOSIGNAL, writing to a broken stream would raise SIGPIPE, which by default ends
  // the process; with it the call fails with EPIPE.
  ssize_t n = send(FdOf(handle), data, count, MSG_NOSIGNAL);
  // errno has to be rewritten before SysCheckTransfer reads it; EAGAIN then ends as srTimedOut
  // instead of srWouldBlock.
  if (n < 0)
    MapBlockingTimeout();
  return SysCheckTransfer(n, sent);
}

TSysResult SysRecv(TSocketHandle handle, void* buffer, size_t size, size_t& received)
{
  if (size > kMaxTransfer)
    size = kMaxTransfer;
  ssize_t n = recv(FdOf(handle), buffer, size, 0);
  if (n < 0)
    MapBlockingTimeout();
  return SysCheckTransfer(n, received);
}

TSysResult SysClose(TSocketHandle handle)
{
  if (close(FdOf(handle)) == 0)
    return TSysResult::srOk;
  TSysResult kind = LastErrorKind();
  // Linux has released the descriptor even when close reports EINTR. Reporting success keeps
  // callers from closing again, which could hit a descriptor just reused by another thread.
  return kind == TSysResult::srInterrupted ? TSysResult::srOk : kind;
}

TSysResult SysShutdown(TSocketHandle handle)
{
  if (shutdown(FdOf(handle), SHUT_RDWR) == 0)
    return TSysResult::srOk;
  return LastErrorKind();
}

TSysResult SysSetNonBlocking(TSocketHandle handle, bool on)
{
  // The current flags are read first because F_SETFL replaces the whole set; only O_NONBLOCK may
  // change.
  int flags = fcntl(FdOf(handle), F_GETFL, 0);
  if (flags < 0)
    return LastErrorKind();
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (fcntl(FdOf(handle), F_SETFL, flags) < 0)
    return LastErrorKind();
  return TSysResult::srOk;
}

TSysResult SysSetSockOpt(TSocketHandle handle, int level, int option, const void* value, socklen_t size)
{
  if (setsockopt(FdOf(handle), level, option, value, size) != 0)
    return LastErrorKind();
  return TSysResult::srOk;
}

TSysResult SysSetTimeout(TSocketHandle handle, bool send, int32_t milliseconds)
{
  // A zero timeval means no time-out, so a negative value also waits without limit.
  if (milliseconds < 0)
    milliseconds = 0;
  timeval tv{};
  // Split into seconds and microseconds: 1500 ms becomes tv_sec 1 and tv_usec 500000.
  tv.tv_sec = milliseconds / 1000;
  tv.tv_usec = (milliseconds % 1000) * 1000;
  return SysSetSockOpt(handle, SOL_SOCKET, send ? SO_SNDTIMEO : SO_RCVTIMEO, &tv, sizeof tv);
}

TSysResult SysGetSocketError(TSocketHandle handle, int& code)
{
  code = 0;
  socklen_t len = sizeof code;
  // Reading SO_ERROR also clears it, so the pending error can be fetched once. srOk only says that
  // the query worked; the socket's own error, as after a non-blocking connect, is in code.
  if (getsockopt(FdOf(handle), SOL_SOCKET, SO_ERROR, &code, &len) != 0) {
    code = 0;
    return LastErrorKind();
  }
  return TSysResult::srOk;
}

short SysPollEventsToPlatform(TPollEvents events)
{
  // Errors, hang-ups and invalid descriptors are not requested, because poll reports them unasked.
  short bits = 0;
  if (events.Has(TPollEvent::peRead))
    bits |= POLLIN | POLLPRI;
  if (events.Has(TPollEvent::peWrite))
    bits |= POLLOUT;
  return bits;
}

TPollEvents SysPollEventsFromPlatform(short revents)
{
  TPollEvents events;
  if (revents & (POLLIN | POLLPRI))
    events.Include(TPollEvent::peRead);
  if (revents & POLLOUT)
    events.Include(TPollEvent::peWrite);
  if (revents & POLLERR)
    events.Include(TPollEvent::peError);
  if (revents & POLLHUP)
    events.Include(TPollEvent::peHangUp);
  if (revents & POLLNVAL)
    events.Include(TPollEvent::peInvalid);
  return events;
}

TSysResult SysPoll(TPollItemArray& items, int32_t timeoutMs, int& count)
{
  count = 0;
  // With nothing to watch this returns at once, without waiting for the time-out.
  if (items.empty())
    return TSysResult::srOk;
  std::vector<pollfd> fds(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    // INVALID_SOCKET_HANDLE narrows to -1, and poll skips negative descriptors, so such an item
    // stays in the array with no events.
    fds[i].fd = FdOf(items[i].Handle);
    fds[i].events = SysPollEventsToPlatform(items[i].Events);
    fds[i].revents = 0;
    // Cleared before the call so that a failed poll leaves no events of an earlier round.
    items[i].REvents = {};
  }
  // Any negative time-out becomes -1, which waits without limit. When the time runs out the result
  // is srOk with a count of 0.
  int n = poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
  if (n < 0)
    return LastErrorKind();
  count = n;
  for (size_t i = 0; i < items.size(); ++i)
    items[i].REvents = SysPollEventsFromPlatform(fds[i].revents);
  return TSysResult::srOk;
}

TSysResult SysResolve(const std::string& host, uint16_t port, bool datagram, TEndpointArray& endpoints)
{
  int code = 0;
  const TSysResult kind = SysResolve(host, port, datagram, endpoints, code);
  // Only a failure touches the thread's last error, here on the calling thread.
  if (kind != TSysResult::srOk)
    gLastError = code;
  return kind;
}

TSysResult SysResolve(const std::string& host, uint16_t port, bool datagram, TEndpointArray& endpoints, int& code)
{
  code = 0;
  endpoints.clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Fixing type and protocol keeps getaddrinfo from listing the same address once per socket type.
  hints.ai_socktype = datagram ? SOCK_DGRAM : SOCK_STREAM;
  hints.ai_protocol = datagram ? IPPROTO_UDP : IPPROTO_TCP;
  // The resolver reads a C string: a name with a NUL inside would resolve as its first part.
  if (host.find('\0') != std::string::npos) {
    code = EAI_NONAME;
    return TSysResult::srFailed;
  }
  // A literal is read as one and never looked up. A text the system's number reader takes in one
  // of its older forms ("127.1", "0x7f.1", "2130706433", the octal "0127.0.0.1") is no name: it
  // would connect to another address than the one it reads as, so it is refused.
  in_addr v4{};
  bool ipv6 = false;
  uint8_t literal[16];
  if (SysParseHostLiteral(host, ipv6, literal)) {
    // AI_NUMERICHOST rules out a name lookup. The host is still passed on whole, so a zone as in
    // "fe80::1%eth0" reaches the resolver and comes back as the scope id.
    hints.ai_flags |= AI_NUMERICHOST;
  } else if (inet_aton(host.c_str(), &v4) != 0) {
    code = EAI_NONAME;
    return TSysResult::srFailed;
  }
  const std::string service = std::to_string(port);
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    // The resolver's own code and text say more than a generic "invalid argument" would.
    code = rc == EAI_SYSTEM && errno != 0 ? errno : rc;
    return TSysResult::srFailed;
  }
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    // The length check guards the copy into the fixed-size storage below.
    if (!ai->ai_addr || ai->ai_addrlen > sizeof(sockaddr_storage))
      continue;
    sockaddr_storage address;
    std::memset(&address, 0, sizeof address);
    std::memcpy(&address, ai->ai_addr, ai->ai_addrlen);
    TEndpoint endpoint;
    if (SysSockAddrToEndpoint(address, endpoint))
      endpoints.push_back(endpoint);
  }
  freeaddrinfo(list);
  // Entries of other families were dropped above, so the list can end up empty although the
  // resolver succeeded; srOk promises at least one endpoint.
  if (endpoints.empty()) {
#ifdef EAI_NODATA
    code = EAI_NODATA;
#else
    code = EAI_NONAME;
#endif
    return TSysResult::srFailed;
  }
  return TSysResult::srOk;
}

TSysResult SysGetHostName(std::string& name)
{
  char buffer[256];
  std::memset(buffer, 0, sizeof buffer);
  // One byte less than the buffer is offered, so the last zero stays as terminator even if a long
  // name is cut without one.
  if (gethostname(buffer, 255) != 0) {
    name.clear();
    return LastErrorKind();
  }
  name = buffer;
  return TSysResult::srOk;
}

bool SysParseAddress(bool ipv6, const std::string& text, uint8_t (&address)[16])
{
  std::memset(address, 0, sizeof address);
  if (text.empty() || text.size() > 63 || text.find('\0') != std::string::npos)
    return false;
  // IPv4 fills the first 4 bytes and the other 12 stay zero. inet_pton returns 1 only for a valid
  // text.
  return inet_pton(ipv6 ? AF_INET6 : AF_INET, text.c_str(), address) == 1;
}

bool SysParseHostLiteral(const std::string& host, bool& ipv6, uint8_t (&address)[16])
{
  ipv6 = false;
  if (SysParseAddress(false, host, address))
    return true;
  // Stays true when the IPv6 reading fails as well, so the flag counts only if the function
  // returns true.
  ipv6 = true;
  // The zone is cut off for parsing: "fe80::1%eth0" is read as "fe80::1". Without a '%' the whole
  // text is kept.
  return SysParseAddress(true, host.substr(0, host.find('%')), address);
}

std::string SysFormatAddress(bool ipv6, const uint8_t (&address)[16])
{
  char buffer[64];
  std::memset(buffer, 0, sizeof buffer);
  if (!inet_ntop(ipv6 ? AF_INET6 : AF_INET, address, buffer, sizeof buffer))
    return {};
  return buffer;
}

bool SysEndpointToSockAddr(const TEndpoint& endpoint, sockaddr_storage& address, socklen_t& length)
{
  std::memset(&address, 0, sizeof address);
  length = 0;
  uint8_t binary[16];
  const bool ipv6 = endpoint.Family == TIpAddressFamily::afIPv6;
  if (!SysParseAddress(ipv6, endpoint.Address, binary)) {
    // No system call has failed at this point, so the error is set by hand for SysLastError.
    gLastError = EINVAL;
    return false;
  }
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(endpoint.Port);
    a->sin6_flowinfo = 0;
    std::memcpy(&a->sin6_addr, binary, 16);
    a->sin6_scope_id = endpoint.ScopeId;
    length = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_port = htons(endpoint.Port);
    std::memcpy(&a->sin_addr, binary, 4);
    length = sizeof(sockaddr_in);
  }
  return true;
}

bool SysSockAddrToEndpoint(const sockaddr_storage& address, TEndpoint& endpoint)
{
  // Reset first, so an unsupported family returns false with a default endpoint and no leftovers.
  endpoint = TEndpoint{};
  uint8_t binary[16] = {};
  if (address.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
    std::memcpy(binary, &a->sin_addr, 4);
    endpoint.Family = TIpAddressFamily::afIPv4;
    endpoint.Port = ntohs(a->sin_port);
    endpoint.ScopeId = 0;
    endpoint.Address = SysFormatAddress(false, binary);
    return true;
  }
  if (address.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
    std::memcpy(binary, &a->sin6_addr, 16);
    endpoint.Family = TIpAddressFamily::afIPv6;
    endpoint.Port = ntohs(a->sin6_port);
    endpoint.ScopeId = a->sin6_scope_id;
    endpoint.Address = SysFormatAddress(true, binary);
    return true;
  }
  return false;
}
