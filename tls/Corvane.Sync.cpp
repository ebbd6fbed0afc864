/*
 * Provides blocking sockets whose waits another thread can end. Connect resolves a name and opens
 * a new socket for each address until one answers; Send and Receive then use that handle and turn
 * failures into exceptions. Open and Resolve pick up the token that a TCorvaneCancelScope set for
 * the thread and register the handle or the lookup with it. Cancel goes through those
 * registrations under the token's lock, shutting sockets down and waking threads that wait for a
 * lookup.
 */
#include "Corvane.Sync.h"

#include <netinet/in.h>

#include <cerrno>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "Base.SysUtils.h"
#include "Corvane.Sys.h"

// ---- Cancellation ----

// One name lookup, shared by the thread that waits for it and the thread that runs it: whichever
// lets go last frees it, so an abandoned lookup's late answer is dropped and nothing stays
// behind. Lock order: the token's lock, then the lookup's.
struct TCorvaneResolveLookup {
  // The three request fields are filled in before the lookup thread starts and only read
  // afterwards, so they need no lock.
  std::string Host;
  uint16_t Port = 0;
  bool Datagram = false;

  // Guards the fields below, which both threads use.
  std::mutex Lock;
  std::condition_variable Changed;
  bool Done = false;       // the answer below is complete
  bool Abandoned = false;  // the waiter's token was cancelled
  TSysResult Kind = TSysResult::srFailed;
  int Code = 0;
  TEndpointArray Endpoints;
};

namespace {

// One pointer per thread, so a scope has no effect on sockets that other threads open.
thread_local TCorvaneCancelToken* tCurrentToken = nullptr;

void RunLookup(const std::shared_ptr<TCorvaneResolveLookup>& lookup)
{
  TEndpointArray endpoints;
  int code = 0;
  // Resolved into locals without the lock. Holding it here would make Cancel, and the waiter it
  // should wake, wait for the name server.
  const TSysResult kind = SysResolve(lookup->Host, lookup->Port, lookup->Datagram, endpoints, code);
  std::lock_guard<std::mutex> guard(lookup->Lock);
  lookup->Kind = kind;
  lookup->Code = code;
  lookup->Endpoints = std::move(endpoints);
  lookup->Done = true;
  lookup->Changed.notify_all();
}

}  // namespace

void TCorvaneCancelToken::Cancel()
{
  // Held for the whole walk: an owner must pass Detach, which needs this lock, before closing its
  // handle, so each handle listed here is still open. Cancel only shuts them down; closing stays
  // with the owner.
  std::lock_guard<std::mutex> guard(lock_);
  cancelled_ = true;
  for (TSocketHandle handle : handles_)
    SysShutdown(handle);
  for (const std::shared_ptr<TCorvaneResolveLookup>& lookup : lookups_) {
    std::lock_guard<std::mutex> lookupGuard(lookup->Lock);
    lookup->Abandoned = true;
    lookup->Changed.notify_all();
  }
}

bool TCorvaneCancelToken::Cancelled() const
{
  std::lock_guard<std::mutex> guard(lock_);
  return cancelled_;
}

bool TCorvaneCancelToken::Attach(TSocketHandle handle)
{
  // The test and the insertion share one lock, so a handle is either seen by Cancel or refused
  // here, with no gap between.
  std::lock_guard<std::mutex> guard(lock_);
  if (cancelled_)
    return false;
  handles_.push_back(handle);
  return true;
}

void TCorvaneCancelToken::Detach(TSocketHandle handle)
{
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = handles_.begin(); it != handles_.end(); ++it)
    if (*it == handle) {
      // The erase invalidates the iterator, so the loop must end here. A handle that is not listed
      // is ignored.
      handles_.erase(it);
      return;
    }
}

TSysResult TCorvaneCancelToken::StartConnect(TSocketHandle handle, const TEndpoint& endpoint)
{
  std::lock_guard<std::mutex> guard(lock_);
  if (cancelled_) {
    // ConnectEndpoint takes its error code from SysLastError, so the code has to be set although
    // no system call was made.
    SysSetLastError(ECANCELED);
    return TSysResult::srInterrupted;
  }
  return SysConnect(handle, endpoint);
}

bool TCorvaneCancelToken::Attach(const std::shared_ptr<TCorvaneResolveLookup>& lookup)
{
  std::lock_guard<std::mutex> guard(lock_);
  if (cancelled_)
    return false;
  lookups_.push_back(lookup);
  return true;
}

void TCorvaneCancelToken::Detach(const std::shared_ptr<TCorvaneResolveLookup>& lookup)
{
  std::lock_guard<std::mutex> guard(lock_);
  // Compares the pointers, not the host names, so two lookups of the same host stay apart.
  for (auto it = lookups_.begin(); it != lookups_.end(); ++it)
    if (*it == lookup) {
      lookups_.erase(it);
      return;
    }
}

TCorvaneCancelScope::TCorvaneCancelScope(TCorvaneCancelToken& token) : outer_(tCurrentToken)
{
  tCurrentToken = &token;
}

// Restores the pointer of the thread it runs on, so a scope must end on the thread that opened it,
// inner scopes first.
TCorvaneCancelScope::~TCorvaneCancelScope() { tCurrentToken = outer_; }

TCorvaneCancelToken* TCorvaneCancelScope::Current() { return tCurrentToken; }

// ---- Sockets ----

TCorvaneSocketBase::TCorvaneSocketBase() : PollItems(1) {}

TCorvaneSocketBase::~TCorvaneSocketBase()
{
  // Derived parts are gone by now, so only the handle is released here.
  TCorvaneSocketBase::Close();
}

void TCorvaneSocketBase::Open(TIpAddressFamily family)
{
  // An open socket of the same family is kept as it is; options changed since then are not applied
  // again.
  if (IsOpen()) {
    if (Family != family)
      throw ECorvaneSocketError("socket already open for a different address family", 0);
    return;
  }
  TSocketHandle handle = INVALID_SOCKET_HANDLE;
  CheckResult<ECorvaneSocketError>(SysSocket(family, SocketKind == 1, handle), "socket");
  if (TCorvaneCancelToken* token = TCorvaneCancelScope::Current()) {
    if (!token->Attach(handle)) {
      // Handle is not set yet, so Close would not release this one; it must be closed here.
      SysClose(handle);
      RaiseResult<ECorvaneSocketError>(TSysResult::srInterrupted, ECANCELED, "socket");
    }
    // Remembered so that Close detaches from this token even when it is called after the scope has
    // ended or from another thread.
    CancelToken = token;
  }
  // Stored before the options are set: if one of them fails, the socket is still owned and a later
  // Close releases it.
  Handle = handle;
  Family = family;
  const int one = 1;
  if (ReuseAddress)
    CheckResult<ECorvaneSocketError>(SysSetSockOpt(Handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one), "setsockopt");
  if (Broadcast)
    CheckResult<ECorvaneSocketError>(SysSetSockOpt(Handle, SOL_SOCKET, SO_BROADCAST, &one, sizeof one), "setsockopt");
  if (V6OnlyMode != 0 && Family == TIpAddressFamily::afIPv6) {
    const int value = V6OnlyMode == 1 ? 1 : 0;
    CheckResult<ECorvaneSocketError>(SysSetSockOpt(Handle, IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof value), "IPV6_V6ONLY");
  }
  if (IoTimeout > 0)
    ApplyIoTimeout();
}

void TCorvaneSocketBase::ApplyIoTimeout()
{
  CheckResult<ECorvaneSocketError>(SysSetTimeout(Handle, false, IoTimeout), "SO_RCVTIMEO");
  CheckResult<ECorvaneSocketError>(SysSetTimeout(Handle, true, IoTimeout), "SO_SNDTIMEO");
}

void TCorvaneSocketBase::SetIoTimeout(int32_t milliseconds)
{
  IoTimeout = milliseconds < 0 ? 0 : milliseconds;
  if (IsOpen())
    ApplyIoTimeout();
}

void TCorvaneSocketBase::Close()
{
  if (!IsOpen())
    return;
  if (CancelToken) {
    CancelToken->Detach(Handle);
    CancelToken = nullptr;
  }
  SysClose(Handle);
  Handle = INVALID_SOCKET_HANDLE;
}

bool TCorvaneSocketBase::Poll(TPollEvent event, int32_t timeoutMs)
{
  if (!IsOpen())
    throw ECorvaneSocketError("socket is not open", 0);
  // The single slot is reused by each call, so two threads must not poll the same socket object at
  // once.
  TPollItem& item = PollItems[0];
  item.Handle = Handle;
  item.Events = {event};
  item.REvents = {};
  int count = 0;
  CheckResult<ECorvaneSocketError>(SysPoll(PollItems, timeoutMs, count), "poll");
  return count >= 1 && !PollItems[0].REvents.Empty();
}

void TCorvaneSocketBase::Resolve(const std::string& host, uint16_t port, TEndpointArray& endpoints)
{
  TCorvaneCancelToken* token = TCorvaneCancelScope::Current();
  // An address literal never reaches a name server: it needs no thread to wait on.
  uint8_t literal[16];
  bool ipv6 = false;
  // Without a token nobody could cancel the wait, so a direct call loses nothing.
  if (!token || SysParseHostLiteral(host, ipv6, literal)) {
    if (SysResolve(host, port, SocketKind == 1, endpoints) != TSysResult::srOk)
      RaiseLastError<ECorvaneResolveError>("cannot resolve " + host);
    return;
  }
  // getaddrinfo cannot be interrupted and may wait for name servers that never answer for as
  // long as the resolver's configuration allows (attempts times servers times time-out). So it
  // runs on a thread of its own, and this thread waits for its answer or for a Cancel,
  // whichever comes first. An abandoned lookup finishes on its own and frees what it holds.
  auto lookup = std::make_shared<TCorvaneResolveLookup>();
  lookup->Host = host;
  lookup->Port = port;
  lookup->Datagram = SocketKind == 1;
  // Registered before the thread starts; if the token is already cancelled, no lookup is begun.
  if (!token->Attach(lookup))
    RaiseResult<ECorvaneResolveError>(TSysResult::srInterrupted, ECANCELED, "resolve " + host);
  struct TDetach {
    TCorvaneCancelToken& token;
    const std::shared_ptr<TCorvaneResolveLookup>& lookup;
    ~TDetach() { token.Detach(lookup); }
  } detach{*token, lookup};
  try {
    std::thread(RunLookup, lookup).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the lookup runs here, as it would outside a scope.
    RunLookup(lookup);
  }
  // Declared after detach and therefore released before it: the lookup's lock is free when Detach
  // takes the token's lock. The other order would break the lock order and could deadlock with
  // Cancel.
  std::unique_lock<std::mutex> wait(lookup->Lock);
  // The condition is tested before sleeping, so an answer that came before this line is not
  // missed, and a spurious wake-up goes back to waiting.
  lookup->Changed.wait(wait, [&] { return lookup->Done || lookup->Abandoned; });
  // A complete answer is used even if a Cancel came as well; Open then refuses the socket, because
  // the token stays cancelled.
  if (!lookup->Done)
    RaiseResult<ECorvaneResolveError>(TSysResult::srInterrupted, ECANCELED, "resolve " + host);
  if (lookup->Kind != TSysResult::srOk)
    throw ECorvaneResolveError("cannot resolve " + host, lookup->Code);
  endpoints = std::move(lookup->Endpoints);
}

TCorvaneTcpSocket::TCorvaneTcpSocket() { SocketKind = 0; }

TCorvaneTcpSocket::~TCorvaneTcpSocket() { TCorvaneTcpSocket::Close(); }

void TCorvaneTcpSocket::Close()
{
  TCorvaneSocketBase::Close();
  Connected = false;
}

void TCorvaneTcpSocket::SetConnectTimeout(int32_t milliseconds)
{
  ConnectTimeout = milliseconds < 0 ? 0 : milliseconds;
}

void TCorvaneTcpSocket::Connect(const std::string& host, uint16_t port)
{
  TEndpointArray endpoints;
  Resolve(host, port, endpoints);
  // These values stand when the resolver returned no address: the loop is skipped and
  // ECorvaneConnectError is raised with code 0.
  TSysResult lastKind = TSysResult::srFailed;
  int lastCode = 0;
  try {
    for (const TEndpoint& endpoint : endpoints) {
      // Each address gets a new socket. Without this close, Open would keep the failed one, or
      // raise when the next address is of the other family.
      Close();
      // After a Cancel this raises ECorvaneInterrupted, which ends the loop instead of trying the
      // remaining addresses.
      Open(endpoint.Family);
      int code = 0;
      TSysResult kind = ConnectEndpoint(endpoint, code);
      if (kind == TSysResult::srOk) {
        Connected = true;
        RemoteEndpoint = endpoint;
        return;
      }
      lastKind = kind;
      if (code != 0)
        lastCode = code;
    }
  } catch (...) {
    Close();
    throw;
  }
  Close();
  RaiseResult<ECorvaneConnectError>(lastKind, lastCode, Format("connect %s:%d", {host, int(port)}));
}

TSysResult TCorvaneTcpSocket::ConnectEndpoint(const TEndpoint& endpoint, int& code)
{
  code = 0;
  // A socket that can be cancelled always connects without blocking, so that the connect is
  // started under the token's lock (see StartConnect); it then waits without a limit.
  if (ConnectTimeout == 0 && !CancelToken) {
    TSysResult kind = SysConnect(Handle, endpoint);
    if (kind != TSysResult::srOk)
      code = SysLastError();
    return kind;
  }
  TSysResult kind = SysSetNonBlocking(Handle, true);
  if (kind != TSysResult::srOk) {
    code = SysLastError();
    return kind;
  }
  // Send and Receive rely on a blocking socket, so the mode is restored on each way out, including
  // an exception from Poll.
  struct BackToBlocking {
    TSocketHandle handle;
    ~BackToBlocking() { SysSetNonBlocking(handle, false); }
  } restore{Handle};

  kind = CancelToken ? CancelToken->StartConnect(Handle, endpoint) : SysConnect(Handle, endpoint);
  if (kind == TSysResult::srInProgress) {
    // Here -1 waits without a limit; it is reached when ConnectTimeout is 0 and a token can still
    // end the wait.
    if (!Poll(TPollEvent::peWrite, ConnectTimeout > 0 ? ConnectTimeout : -1)) {
      int error = 0;
      // The connect may fail just as the wait runs out; a pending socket error is then reported in
      // place of a time-out.
      if (SysGetSocketError(Handle, error) == TSysResult::srOk && error != 0) {
        code = error;
        kind = SysErrorToResult(error, true);
      } else {
        kind = TSysResult::srTimedOut;
      }
    } else {
      // Readiness does not yet mean connected, since a refused connect also ends the wait. The
      // pending socket error decides: 0 is success, ECONNREFUSED a failure.
      int error = 0;
      if (SysGetSocketError(Handle, error) != TSysResult::srOk) {
        code = SysLastError();
        kind = TSysResult::srFailed;
      } else {
        code = error;
        kind = error == 0 ? TSysResult::srOk : SysErrorToResult(error, true);
      }
    }
  } else if (kind != TSysResult::srOk) {
    // The connect failed at once or the token was cancelled. An immediate srOk passes both
    // branches and keeps code 0.
    code = SysLastError();
  }
  return kind;
}

size_t TCorvaneTcpSocket::Send(const void* data, size_t count)
{
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  // One send may take only part of the data: if 6000 of 10000 bytes go out, the next call offers
  // the other 4000. The I/O time-out applies to each call, not to the whole loop.
  while (done < count) {
    size_t sent = 0;
    CheckResult<ECorvaneSendError>(SysSend(Handle, p + done, count - done, sent), "send");
    done += sent;
  }
  return count;
}

size_t TCorvaneTcpSocket::Receive(void* buffer, size_t size)
{
  size_t received = 0;
  CheckResult<ECorvaneReceiveError>(SysRecv(Handle, buffer, size, received), "recv");
  // Zero bytes mean the peer has closed only if some were asked for; a request of size 0 says
  // nothing. The handle stays open until Close.
  if (received == 0 && size > 0)
    Connected = false;
  return received;
}
