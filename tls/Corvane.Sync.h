// The blocking client socket every network probe runs on: name resolution, a connect with a
// time-out per resolved address, and sends and receives under an I/O time-out. Platform failures
// arrive as result kinds and leave here as one exception class and message each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Corvane.Sys.Types.h"

struct TCorvaneResolveLookup;

// Lets one thread end at once the network calls another thread is waiting in. While a
// TCorvaneCancelScope of the token is open on a thread, every socket that thread opens is known
// to the token until it is closed. Cancel shuts them all down, which wakes a connect, poll, send
// or receive waiting on them; a socket opened after Cancel fails at once with
// ECorvaneInterrupted. Name resolution in such a scope runs on a thread of its own, which the
// waiting thread leaves at once on Cancel (the late answer is dropped). A cancelled token stays
// cancelled.
class TCorvaneCancelToken {
public:
  TCorvaneCancelToken() = default;
  TCorvaneCancelToken(const TCorvaneCancelToken&) = delete;
  TCorvaneCancelToken& operator=(const TCorvaneCancelToken&) = delete;

  void Cancel();
  bool Cancelled() const;

private:
  friend class TCorvaneSocketBase;
  friend class TCorvaneTcpSocket;
  // False (and nothing kept) once cancelled.
  bool Attach(TSocketHandle handle);
  // Before the handle is closed, so that Cancel never reaches a number the system gave out again.
  void Detach(TSocketHandle handle);
  // Starts a non-blocking connect unless cancelled (srInterrupted then). Under the token's lock,
  // so that a Cancel either comes first or finds the connect under way, where shutting the
  // socket down ends it.
  TSysResult StartConnect(TSocketHandle handle, const TEndpoint& endpoint);
  // A lookup being waited for, so that Cancel can wake its waiter; false once cancelled.
  bool Attach(const std::shared_ptr<TCorvaneResolveLookup>& lookup);
  void Detach(const std::shared_ptr<TCorvaneResolveLookup>& lookup);

  mutable std::mutex lock_;
  std::vector<TSocketHandle> handles_;
  std::vector<std::shared_ptr<TCorvaneResolveLookup>> lookups_;
  bool cancelled_ = false;
};

// Makes a token the current thread's for the sockets it opens, until the scope ends (scopes
// nest; the outer token is current again afterwards). The token outlives the scope and every
// socket opened in it.
class TCorvaneCancelScope {
public:
  explicit TCorvaneCancelScope(TCorvaneCancelToken& token);
  ~TCorvaneCancelScope();
  TCorvaneCancelScope(const TCorvaneCancelScope&) = delete;
  TCorvaneCancelScope& operator=(const TCorvaneCancelScope&) = delete;

  // The current thread's token, or nullptr.
  static TCorvaneCancelToken* Current();

private:
  TCorvaneCancelToken* outer_;
};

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
  // The token the open socket is known to (the opening thread's), or nullptr.
  TCorvaneCancelToken* CancelToken = nullptr;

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
