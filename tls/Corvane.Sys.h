// The only code that calls the system's socket interface. Every operation reports a result
// kind instead of raising; the socket classes decide which exception a kind becomes. The last
// error code of a failed call is kept per thread for the caller to read right after the call.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "Corvane.Sys.Types.h"

// Classifies an errno value; connecting is true when the failing call was a connect.
TSysResult SysErrorToResult(int code, bool connecting);
// srOk for code 0, else SysErrorToResult.
TSysResult SysResultOf(int code, bool connecting);

// The error code of the last failed socket call on this thread: an errno value, or the
// resolver's own (negative) code after a failed resolution.
int SysLastError();
void SysSetLastError(int code);

TSysResult SysSocket(TIpAddressFamily family, bool datagram, TSocketHandle& handle);
TSysResult SysConnect(TSocketHandle handle, const TEndpoint& endpoint);
// One send or receive of at most 2147483647 bytes.
TSysResult SysSend(TSocketHandle handle, const void* data, size_t count, size_t& sent);
TSysResult SysRecv(TSocketHandle handle, void* buffer, size_t size, size_t& received);
// A negative count gives 0 and the kind of the last error.
TSysResult SysCheckTransfer(ptrdiff_t transferred, size_t& count);
TSysResult SysClose(TSocketHandle handle);
// Shuts both directions of a socket down: a connect, poll, send or receive waiting on it in
// another thread returns at once.
TSysResult SysShutdown(TSocketHandle handle);
TSysResult SysSetNonBlocking(TSocketHandle handle, bool on);
TSysResult SysSetSockOpt(TSocketHandle handle, int level, int option, const void* value, socklen_t size);
// The socket-level receive time-out, or with send the send time-out; 0 removes it.
TSysResult SysSetTimeout(TSocketHandle handle, bool send, int32_t milliseconds);
TSysResult SysGetSocketError(TSocketHandle handle, int& code);
TSysResult SysPoll(TPollItemArray& items, int32_t timeoutMs, int& count);
// The endpoints of a host and port in the resolver's order (IPv4 and IPv6 only).
TSysResult SysResolve(const std::string& host, uint16_t port, bool datagram, TEndpointArray& endpoints);
// The same, with the failure's code (getaddrinfo's own, or errno for a system failure) handed
// back instead of left as the thread's last error: for a lookup run on a thread of its own.
TSysResult SysResolve(const std::string& host, uint16_t port, bool datagram, TEndpointArray& endpoints, int& code);
TSysResult SysGetHostName(std::string& name);

// Numeric address texts: empty texts and texts over 63 characters are refused.
bool SysParseAddress(bool ipv6, const std::string& text, uint8_t (&address)[16]);
// An IP literal as the resolver reads it, the one reading of literals for the whole program:
// an IPv4 address as four decimal numbers, or an IPv6 address, whose "%zone" is no part of the
// address. False for any other text (names, and the older number forms such as "127.1").
bool SysParseHostLiteral(const std::string& host, bool& ipv6, uint8_t (&address)[16]);
std::string SysFormatAddress(bool ipv6, const uint8_t (&address)[16]);
bool SysEndpointToSockAddr(const TEndpoint& endpoint, sockaddr_storage& address, socklen_t& length);
bool SysSockAddrToEndpoint(const sockaddr_storage& address, TEndpoint& endpoint);

// The mapping between poll events and the system's poll bits.
short SysPollEventsToPlatform(TPollEvents events);
TPollEvents SysPollEventsFromPlatform(short revents);
