/*
 * Gives plain sockets and TLS sessions the same blocking read and write calls. In the TLS
 * transport, received bytes go from the inner transport through inBuffer_ into the engine, and
 * decrypted data leaves through plainBuffer_; whatever the engine queues goes out through
 * outBuffer_. Read and Write finish the handshake first if need be, and each sets one deadline
 * that all its inner calls share. Both use the same buffers and deadline without a lock, so calls
 * on one TLS transport must not overlap.
 */
#include "Corvane.Transport.Sync.h"

#include <algorithm>
#include <cstring>

#include "Base.Sync.h"

void TCorvaneStreamTransport::GetPeerCertificate(TBytes& der, int index)
{
  der.clear();
  throw ERangeError(Format("peer certificate index %d is out of range", {index}));
}

TCorvaneSocketTransport::TCorvaneSocketTransport(std::unique_ptr<TCorvaneTcpSocket> socket)
{
  if (!socket)
    throw EArgumentException("socket");
  socket_ = std::move(socket);
}

TCorvaneSocketTransport::~TCorvaneSocketTransport() = default;

int TCorvaneSocketTransport::Read(void* buffer, int count)
{
  // A negative count becomes 0 here, because the cast to size_t would turn it into a huge length.
  return static_cast<int>(socket_->Receive(buffer, count > 0 ? static_cast<size_t>(count) : 0));
}

void TCorvaneSocketTransport::Write(const void* data, int count)
{
  if (count > 0)
    socket_->Send(data, static_cast<size_t>(count));
}

void TCorvaneSocketTransport::Close() { socket_->Close(); }

bool TCorvaneSocketTransport::GetConnected() { return socket_->Connected; }

void TCorvaneSocketTransport::SetTimeout(int32_t milliseconds) { socket_->SetIoTimeout(milliseconds); }

// ---------------------------------------------------------------------------------------------
// TLS transport

namespace {
constexpr int kTlsIoBufferSize = 32768;
constexpr int kTlsPlainBufferSize = 65536;
}  // namespace

TCorvaneTlsTransport::TCorvaneTlsTransport(std::unique_ptr<TCorvaneStreamTransport>&& inner,
                                           const std::string& serverName)
{
  if (!inner)
    throw EArgumentException("inner transport");
  Init(inner, serverName);
}

TCorvaneTlsTransport::TCorvaneTlsTransport(std::unique_ptr<TCorvaneTcpSocket> socket, const std::string& serverName)
{
  std::unique_ptr<TCorvaneStreamTransport> inner = std::make_unique<TCorvaneSocketTransport>(std::move(socket));
  Init(inner, serverName);
}

// The move of inner comes last: if making the engine or a buffer throws, the caller's pointer
// still owns the transport.
void TCorvaneTlsTransport::Init(std::unique_ptr<TCorvaneStreamTransport>& inner, const std::string& serverName)
{
  client_ = std::make_unique<TCorvaneTlsClient>(serverName);
  inBuffer_.assign(kTlsIoBufferSize, 0);
  outBuffer_.assign(kTlsIoBufferSize, 0);
  plainBuffer_.assign(kTlsPlainBufferSize, 0);
  // ApplyDeadline never computes -1, so the first call after this passes its timeout on.
  appliedTimeout_ = -1;
  inner_ = std::move(inner);
}

TCorvaneTlsTransport::~TCorvaneTlsTransport()
{
  // Close needs both the engine and the inner transport, so it runs before either is released, and
  // nothing it throws may leave a destructor.
  try {
    Close();
  } catch (...) {
  }
  client_.reset();
  inner_.reset();
  CryptoWipeBytes(plainBuffer_);
}

void TCorvaneTlsTransport::SetTimeout(int32_t milliseconds)
{
  if (milliseconds < 0)
    throw EArgumentOutOfRangeException("timeout");
  timeout_ = milliseconds;
  // Forgets the value last handed down, so the next ApplyDeadline sets the inner timeout again.
  appliedTimeout_ = -1;
}

void TCorvaneTlsTransport::StartDeadline()
{
  // A deadline of 0 stands for no limit. With a timeout of 5000 at tick 100000 the deadline is
  // 105000.
  deadline_ = timeout_ > 0 ? GetTickCount64() + static_cast<uint64_t>(timeout_) : 0;
}

// Turns the fixed deadline into a timeout for the next inner call, so many small reads cannot
// stretch the operation. With a deadline of 105000, a call at tick 101200 gets 3800 ms, and one at
// 105000 raises.
void TCorvaneTlsTransport::ApplyDeadline()
{
  int32_t value = 0;
  if (deadline_ != 0) {
    const uint64_t now = GetTickCount64();
    if (now >= deadline_)
      throw ECorvaneTimeoutError("the operation timed out", 0);
    value = static_cast<int32_t>(std::min<uint64_t>(deadline_ - now, 2147483647u));
    value = std::max(value, 1);
  }
  // The inner transport is only told when the value differs from the one it already has.
  if (value != appliedTimeout_) {
    inner_->SetTimeout(value);
    appliedTimeout_ = value;
  }
}

void TCorvaneTlsTransport::FlushOutput()
{
  while (client_->PendingOutputSize() > 0) {
    const int n = client_->ReadOutput(outBuffer_, 0, static_cast<int32_t>(outBuffer_.size()));
    // Output is pending, so an empty read would repeat forever; raising ends the loop.
    if (n <= 0)
      throw ECorvaneException("TLS: outgoing pump stalled", 0);
    ApplyDeadline();
    inner_->Write(outBuffer_.data(), n);
  }
}

void TCorvaneTlsTransport::RaiseSessionError()
{
  const std::string message =
      client_->FailureMessage().empty() ? std::string("the TLS session failed") : client_->FailureMessage();
  throw ECorvaneException("TLS: " + message, 0);
}

// Feeds n received bytes to the engine and sends whatever it answers; a failure still sends
// the engine's alert when the connection allows.
void TCorvaneTlsTransport::Pump(int n)
{
  if (client_->ProcessInput(inBuffer_, 0, n) == TCorvaneTlsInputResult::irFailed) {
    try {
      // An error while sending the alert is dropped, so the caller gets the engine's own failure
      // message.
      FlushOutput();
    } catch (...) {
    }
    RaiseSessionError();
  }
  FlushOutput();
}

void TCorvaneTlsTransport::EnsureHandshake()
{
  if (client_->State() == TCorvaneTlsState::tsFailed)
    RaiseSessionError();
  if (client_->HandshakeComplete())
    return;
  // Only a new engine is started; a call that finds a handshake under way carries on from where it
  // stands.
  if (client_->State() == TCorvaneTlsState::tsNew)
    client_->StartHandshake();
  while (!client_->HandshakeComplete()) {
    // The first pass must send the ClientHello before reading, or both sides would wait for each
    // other.
    FlushOutput();
    const TCorvaneTlsState state = client_->State();
    if (state == TCorvaneTlsState::tsFailed)
      RaiseSessionError();
    if (state == TCorvaneTlsState::tsClosing || state == TCorvaneTlsState::tsClosed)
      throw ECorvaneException("TLS: the peer closed during the handshake", 0);
    ApplyDeadline();
    const int n = inner_->Read(inBuffer_.data(), static_cast<int>(inBuffer_.size()));
    if (n <= 0)
      throw ECorvaneException("TLS: the peer closed during the handshake", 0);
    Pump(n);
  }
}

template <class F>
auto TCorvaneTlsTransport::Converted(F&& f) -> decltype(f())
{
  try {
    return f();
  } catch (const ECorvaneException&) {
    // Caught ahead of the general case and rethrown as is, so a timeout keeps its own type and
    // message.
    throw;
  } catch (const std::exception& e) {
    throw ECorvaneException(std::string("TLS: ") + e.what(), 0);
  }
}

void TCorvaneTlsTransport::Handshake()
{
  Converted([this] {
    StartDeadline();
    EnsureHandshake();
  });
}

int TCorvaneTlsTransport::Read(void* buffer, int count)
{
  if (count <= 0)
    return 0;
  return Converted([&]() -> int {
    StartDeadline();
    EnsureHandshake();
    // Loops because received bytes may hold only part of a record or no application data at all.
    while (true) {
      // Buffered data is handed out before PeerClosed is looked at, so data that arrived along
      // with the peer's close is not lost.
      if (client_->ApplicationDataSize() > 0) {
        // One call returns at most 65536 bytes, however large count is, so callers must expect
        // short reads.
        const int n = std::min(count, static_cast<int>(plainBuffer_.size()));
        const int got = client_->ReadApplicationData(plainBuffer_, 0, n);
        if (got > 0) {
          std::memcpy(buffer, plainBuffer_.data(), static_cast<size_t>(got));
          CryptoWipeMemory(plainBuffer_.data(), static_cast<size_t>(got));
          return got;
        }
      }
      if (client_->PeerClosed())
        return 0;
      ApplyDeadline();
      const int n = inner_->Read(inBuffer_.data(), static_cast<int>(inBuffer_.size()));
      // A connection closed without close_notify simply ends the stream here.
      if (n <= 0)
        return 0;
      Pump(n);
    }
  });
}

void TCorvaneTlsTransport::Write(const void* data, int count)
{
  if (count <= 0)
    return;
  Converted([&] {
    StartDeadline();
    EnsureHandshake();
    const auto* bytes = static_cast<const uint8_t*>(data);
    int done = 0;
    // Each chunk is sent before the next is encrypted, which bounds the engine's queue: 150000
    // bytes go as 65536, 65536 and 18928.
    while (done < count) {
      const int chunk = std::min(count - done, static_cast<int>(plainBuffer_.size()));
      std::memcpy(plainBuffer_.data(), bytes + done, static_cast<size_t>(chunk));
      int accepted;
      try {
        accepted = client_->WriteApplicationData(plainBuffer_, 0, chunk);
      } catch (...) {
        // The plaintext copy is wiped on this path as well as after a successful call.
        CryptoWipeMemory(plainBuffer_.data(), static_cast<size_t>(chunk));
        throw;
      }
      CryptoWipeMemory(plainBuffer_.data(), static_cast<size_t>(chunk));
      if (accepted != chunk)
        throw ECorvaneException("TLS: plaintext write stalled", 0);
      FlushOutput();
      done += chunk;
    }
  });
}

// A failed close_notify does not keep the inner transport open, and a repeated call does not send
// a second one.
void TCorvaneTlsTransport::Close()
{
  if (client_ && !client_->CloseNotifySent()) {
    try {
      client_->SendCloseNotify();
      FlushOutput();
    } catch (...) {
    }
  }
  if (inner_)
    inner_->Close();
}

bool TCorvaneTlsTransport::GetConnected()
{
  if (!client_)
    return false;
  // Decrypted data still waiting counts as connected, so a caller looping on this can drain it
  // after the peer has closed.
  if (client_->ApplicationDataSize() > 0)
    return true;
  return inner_->GetConnected() && client_->State() == TCorvaneTlsState::tsOpen && !client_->CloseNotifySent();
}

// Unlike GetConnected, this ignores data left to read, and it is false until the handshake has
// opened the session.
bool TCorvaneTlsTransport::IsSecured() { return client_ && client_->State() == TCorvaneTlsState::tsOpen; }

int TCorvaneTlsTransport::GetPeerCertificateCount() { return client_->GetPeerCertificateCount(); }

void TCorvaneTlsTransport::GetPeerCertificate(TBytes& der, int index) { der = client_->GetPeerCertificate(index); }
