// The blocking client socket every network probe runs on: name resolution, a connect with a
// time-out per resolved address, and sends and receives under an I/O time-out. Platform failures
// arrive as result kinds and leave here as one exception class and message each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Corvane.Sys.Types.h"

class TCorvaneSocketBase {
public:
  TCorvaneSocketBase();
  virtual ~TCorvaneSocketBase();
  TCorvaneSocketBase(const TCorvaneSocketBase&) = delete;
  TCorvaneSocketBase& operator=(const TCorvaneSocketBase&) = delete;

  bool IsOpen() const { return Handle != INVALID_SOCKET_HANDLE; }
  // Negative values count as 0; an open socket gets both time-outs at once (0 removes them).
  void SetIoTimeout(int32_t milliseconds);
  // Never raises.
  virtual void Close();
  // True when the event, or an error, hang-up or invalid condition, came within the time-out.
  bool Poll(TPollEvent event, int32_t timeoutMs);

  // Raises the class the kind calls for: time-outs, lost connections and interruptions have
  // their own classes, everything else raises the default class E.
  template <class E>
  [[noreturn]] static void RaiseResult(TSysResult kind, int code, const std::string& operation);
  // Nothing for srOk; otherwise RaiseResult with the last error code.
  template <class E>
  static void CheckResult(TSysResult kind, const std::string& operation);

  TSocketHandle Handle = INVALID_SOCKET_HANDLE;
  TIpAddressFamily Family = TIpAddressFamily::afIPv4;
  int32_t IoTimeout = 0;
  bool ReuseAddress = false;
  bool Broadcast = false;
  uint8_t V6OnlyMode = 0;  // 0 platform default, 1 on, anything else off
  TPollItemArray PollItems;
  uint8_t SocketKind = 0;  // 0 stream, 1 datagram
  TEndpoint RemoteEndpoint;

protected:
  void Open(TIpAddressFamily family);
  // Resolution is virtual so that a test can stand in for a name with several addresses.
  virtual void Resolve(const std::string& host, uint16_t port, TEndpointArray& endpoints);
  template <class E>
  [[noreturn]] static void RaiseLastError(const std::string& message);

private:
  void ApplyIoTimeout();
};

class TCorvaneTcpSocket : public TCorvaneSocketBase {
public:
  TCorvaneTcpSocket();
  ~TCorvaneTcpSocket() override;

  void SetConnectTimeout(int32_t milliseconds);
  // Resolves and tries each address in the resolver's order, each with the whole connect
  // time-out; returns only when connected.
  void Connect(const std::string& host, uint16_t port);
  // Sends every byte; returns the count.
  size_t Send(const void* data, size_t count);
  // One receive; 0 when the peer closed the connection.
  size_t Receive(void* buffer, size_t size);
  void Close() override;
  TSysResult ConnectEndpoint(const TEndpoint& endpoint, int& code);

  bool Connected = false;
  int32_t ConnectTimeout = 0;  // per address; 0 = a plain blocking connect
};

template <class E>
void TCorvaneSocketBase::RaiseResult(TSysResult kind, int code, const std::string& operation)
{
  switch (kind) {
  case TSysResult::srWouldBlock:
  case TSysResult::srTimedOut:
    throw ECorvaneTimeoutError(operation + " timed out", code);
  case TSysResult::srConnectionLost:
    throw ECorvaneDisconnected(operation + ": connection lost", code);
  case TSysResult::srInterrupted:
    throw ECorvaneInterrupted(operation + " interrupted", code);
  default:
    throw E(operation, code);
  }
}

int SysLastError();

template <class E>
void TCorvaneSocketBase::CheckResult(TSysResult kind, const std::string& operation)
{
  if (kind != TSysResult::srOk)
    RaiseResult<E>(kind, SysLastError(), operation);
}

template <class E>
void TCorvaneSocketBase::RaiseLastError(const std::string& message)
{
  throw E(message, SysLastError());
}
